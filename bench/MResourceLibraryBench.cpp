// Resource libraries: loading the built-in blob in place (the index parsed from the program's data, the data area
// attached) against loading the same block by copy from a stream, with a plain copy of the block's bytes beside
// them as the floor any copying load pays.
#include "data/MBuiltInResources.h"
#include "data/MResourceLibrary.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
  void Load_InPlace(benchmark::State& state)
  {
    MResourceLibrary library;
    for (auto _ : state)
    {
      MMemoryStream source;
      source.Attach(const_cast<unsigned char*>(MModuleResourceBuffer), MModuleResourceBufferSize);
      library.Load(source);
      benchmark::DoNotOptimize(library.GetItemCount());
    }
    state.SetBytesProcessed(state.iterations() * MModuleResourceBufferSize);
  }
  BENCHMARK(Load_InPlace);

  void Load_ByCopy(benchmark::State& state)
  {
    MResourceLibrary library;
    for (auto _ : state)
    {
      MMemoryStream source;
      source.Attach(const_cast<unsigned char*>(MModuleResourceBuffer), MModuleResourceBufferSize);
      library.Load(static_cast<MStream&>(source));
      benchmark::DoNotOptimize(library.GetItemCount());
    }
    state.SetBytesProcessed(state.iterations() * MModuleResourceBufferSize);
  }
  BENCHMARK(Load_ByCopy);

  void Reference_CopyOfTheBlock(benchmark::State& state)
  {
    for (auto _ : state)
    {
      std::vector<unsigned char> copy(static_cast<std::size_t>(MModuleResourceBufferSize));
      std::memcpy(copy.data(), MModuleResourceBuffer, copy.size());
      benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * MModuleResourceBufferSize);
  }
  BENCHMARK(Reference_CopyOfTheBlock);
} // namespace
