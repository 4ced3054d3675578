// Virtual memory: reserving and releasing a 64 MB audio buffer with MVirtualReserve and MVirtualFree, beside calloc
// and free of the same size; then the same with every page touched once, which is where zero-filling is paid.
#include "kernel/system/MVirtualMemory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
  constexpr long long Size = 64ll << 20;

  void Touch(void* p, benchmark::State& state)
  {
    if (state.range(0) == 0)
      return;
    long page = sysconf(_SC_PAGESIZE);
    auto* bytes = static_cast<unsigned char*>(p);
    for (long long i = 0; i < Size; i += page)
      bytes[i] = 1;
  }

  void ReserveFree_MVirtual(benchmark::State& state)
  {
    for (auto _ : state)
    {
      void* p = MVirtualReserve(Size);
      benchmark::DoNotOptimize(p);
      Touch(p, state);
      MVirtualFree(p, Size);
    }
  }

  void ReserveFree_calloc(benchmark::State& state)
  {
    for (auto _ : state)
    {
      void* p = std::calloc(1, std::size_t(Size));
      benchmark::DoNotOptimize(p);
      Touch(p, state);
      std::free(p);
    }
  }
} // namespace

BENCHMARK(ReserveFree_MVirtual)->ArgName("touch")->Arg(0)->Arg(1);
BENCHMARK(ReserveFree_calloc)->ArgName("touch")->Arg(0)->Arg(1);
