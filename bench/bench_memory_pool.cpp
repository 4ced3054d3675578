// Memory pools without contention: one Alloc and one release of an object, the global buffer pool through
// MBuffer's new and delete, and malloc + free of the same size beside them. Also a burst of 64 allocations
// followed by their 64 releases, which walks the free list instead of reusing one object. The thread-cached pool
// (the pools of XML items and attributes) also on 8 threads at once and in bursts of 100,000 160-byte objects (an
// attribute's size; 16 MB, past what a thread keeps), each beside malloc and free of the same objects.
#include "data/buffers/MBuffer.h"
#include "data/buffers/MMemoryPool.h"
#include "kernel/threads/MThreadCachedPool.h"
#include "runtime/MGlobals.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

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

  struct Attribute
  {
    void* Words[20];
  };
  using ThreadCachedPool = MThreadCachedPoolT<Attribute, 1048576>;
  ThreadCachedPool& TheThreadCachedPool()
  {
    static ThreadCachedPool pool;
    return pool;
  }

  void ThreadCachedPool_AllocRelease(benchmark::State& state)
  {
    ThreadCachedPool& pool = TheThreadCachedPool();
    for (auto _ : state)
    {
      void* object = pool.Alloc();
      benchmark::DoNotOptimize(object);
      pool.Release(object);
    }
  }
  BENCHMARK(ThreadCachedPool_AllocRelease);
  BENCHMARK(ThreadCachedPool_AllocRelease)->Threads(8);

  void Reference_MallocFree160(benchmark::State& state)
  {
    for (auto _ : state)
    {
      void* object = std::malloc(sizeof(Attribute));
      benchmark::DoNotOptimize(object);
      std::free(object);
    }
  }
  BENCHMARK(Reference_MallocFree160);
  BENCHMARK(Reference_MallocFree160)->Threads(8);

  constexpr int LargeBurst = 100000;

  void ThreadCachedPool_Burst100k(benchmark::State& state)
  {
    ThreadCachedPool& pool = TheThreadCachedPool();
    std::vector<void*> objects(LargeBurst);
    for (auto _ : state)
    {
      for (void*& object : objects)
        static_cast<Attribute*>(object = pool.Alloc())->Words[1] = nullptr;
      benchmark::DoNotOptimize(objects.data());
      for (void* object : objects)
        pool.Release(object);
    }
    state.SetItemsProcessed(state.iterations() * LargeBurst);
  }
  BENCHMARK(ThreadCachedPool_Burst100k)->Unit(benchmark::kMillisecond);

  void Reference_MallocBurst100k(benchmark::State& state)
  {
    std::vector<void*> objects(LargeBurst);
    for (auto _ : state)
    {
      for (void*& object : objects)
        static_cast<Attribute*>(object = std::malloc(sizeof(Attribute)))->Words[1] = nullptr;
      benchmark::DoNotOptimize(objects.data());
      for (void* object : objects)
        std::free(object);
    }
    state.SetItemsProcessed(state.iterations() * LargeBurst);
  }
  BENCHMARK(Reference_MallocBurst100k)->Unit(benchmark::kMillisecond);
} // namespace
