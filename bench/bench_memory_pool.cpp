// Memory pools without contention: one Alloc and one release of an object, the global buffer pool through
// MBuffer's new and delete, and malloc + free of the same size beside them. Also a burst of 64 allocations
// followed by their 64 releases, which walks the free list instead of reusing one object.
#include "data/MBuffer.h"
#include "data/MMemoryPool.h"
#include "runtime/MGlobals.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
  struct Object
  {
    void* Words[3];
  };
  using Pool = MMemoryPoolT<Object, 1, 4096>;

  void Pool_AllocRelease(benchmark::State& state)
  {
    Pool pool;
    for (auto _ : state)
    {
      void* object = pool.Alloc();
      benchmark::DoNotOptimize(object);
      pool.Release(object);
    }
  }
  BENCHMARK(Pool_AllocRelease);

  void Pool_MBufferNewDelete(benchmark::State& state)
  {
    for (auto _ : state)
    {
      MBuffer* buffer = new MBuffer;
      benchmark::DoNotOptimize(buffer);
      delete buffer;
    }
  }
  BENCHMARK(Pool_MBufferNewDelete);

  void Reference_MallocFree(benchmark::State& state)
  {
    for (auto _ : state)
    {
      void* object = std::malloc(sizeof(Object));
      benchmark::DoNotOptimize(object);
      std::free(object);
    }
  }
  BENCHMARK(Reference_MallocFree);

  void Pool_Burst64(benchmark::State& state)
  {
    Pool pool;
    void* objects[64];
    for (auto _ : state)
    {
      for (void*& object : objects)
        object = pool.Alloc();
      benchmark::DoNotOptimize(objects);
      for (void* object : objects)
        pool.Release(object);
    }
    state.SetItemsProcessed(state.iterations() * 64);
  }
  BENCHMARK(Pool_Burst64);

  void Reference_MallocBurst64(benchmark::State& state)
  {
    void* objects[64];
    for (auto _ : state)
    {
      for (void*& object : objects)
        object = std::malloc(sizeof(Object));
      benchmark::DoNotOptimize(objects);
      for (void* object : objects)
        std::free(object);
    }
    state.SetItemsProcessed(state.iterations() * 64);
  }
  BENCHMARK(Reference_MallocBurst64);
} // namespace
