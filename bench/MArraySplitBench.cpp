// Decimation and de-interleaving kernels per build, beside the plain strided loop they replace.
#include "MKernelBenchSupport.h"
#include "audio/kernels/MKernels.h"

using namespace MKernelBench;

namespace
{
  // Output count is fixed and the input grows with the factor: factor 8 reads from 2048 floats to
  // produce 256.
  constexpr int outputs = 256;

  // The factor is a template argument, so the compiler knows the stride of the plain loop, while
  // the kernels receive theirs as a run-time argument.
  template <int factor>
  void PlainStridedLoop(benchmark::State& state)
  {
    auto src = UniformFloats(outputs * factor, -1.0f, 1.0f);
    std::vector<float> dst(outputs);
    for (auto _ : state)
    {
      for (int i = 0; i < outputs; ++i)
        dst[i] = src[i * factor];
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * outputs);
  }

  // One harness for all builds: the kernel comes in as a pointer, and level decides through CanRun
  // whether it is run at all.
  void Unpad(benchmark::State& state, void (*kernel)(float*, float const*, int, int), int level, int factor)
  {
    if (!CanRun(state, level))
      return;
    auto src = UniformFloats(outputs * factor, -1.0f, 1.0f);
    std::vector<float> dst(outputs);
    for (auto _ : state)
    {
      kernel(dst.data(), src.data(), outputs, factor);
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * outputs);
  }

  void PlainSplitLoop(benchmark::State& state)
  {
    auto src = UniformFloats(2 * outputs, -1.0f, 1.0f);
    std::vector<float> even(outputs), odd(outputs);
    for (auto _ : state)
    {
      for (int i = 0; i < outputs; ++i)
      {
        // Even positions go to one array and odd ones to the other: input 0, 1, 2, 3 gives 0, 2
        // and 1, 3.
        even[i] = src[2 * i];
        odd[i] = src[2 * i + 1];
      }
      benchmark::DoNotOptimize(even.data());
      benchmark::DoNotOptimize(odd.data());
      benchmark::ClobberMemory();
    }
    // An item is one even/odd pair, so 256 items stand for 512 floats. Split counts the same way,
    // which keeps the rates comparable.
    state.SetItemsProcessed(state.iterations() * outputs);
  }

  void Split(benchmark::State& state, void (*kernel)(float*, float*, float const*, int), int level)
  {
    if (!CanRun(state, level))
      return;
    auto src = UniformFloats(2 * outputs, -1.0f, 1.0f);
    std::vector<float> even(outputs), odd(outputs);
    for (auto _ : state)
    {
      // The count passed is the length of src, 512, which is twice what each destination holds.
      kernel(even.data(), odd.data(), src.data(), 2 * outputs);
      benchmark::DoNotOptimize(even.data());
      benchmark::DoNotOptimize(odd.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * outputs);
  }
}

// Registers the plain loop and three kernel builds for one factor. The plain loop is named
// explicitly because its template name would not match; with f = 2 the rows read
// Unpad/factor2/PlainLoop, Unpad/factor2/Default and so on. The expansion ends in a semicolon, so
// the uses need none.
#define UNPAD_FACTOR(f)                                                                                                \
  BENCHMARK_TEMPLATE(PlainStridedLoop, f)->Name("Unpad/factor" #f "/PlainLoop");                                      \
  BENCHMARK_CAPTURE(Unpad, factor##f/Default, &MArray_Unpad_Float_Default, 0, f);                                    \
  BENCHMARK_CAPTURE(Unpad, factor##f/AVX2, &MArray_Unpad_Float_AVX2, 8, f);                                          \
  BENCHMARK_CAPTURE(Unpad, factor##f/AVX512, &MArray_Unpad_Float_AVX512, 8, f);

UNPAD_FACTOR(2)
UNPAD_FACTOR(4)
UNPAD_FACTOR(8)

BENCHMARK(PlainSplitLoop)->Name("Split/PlainLoop");
// The case names follow the Split/ prefix given to the plain loop, so all four rows group
// together.
BENCHMARK_CAPTURE(Split, Default, &MArray_Split_Float_Default, 0);
BENCHMARK_CAPTURE(Split, AVX2, &MArray_Split_Float_AVX2, 8);
BENCHMARK_CAPTURE(Split, AVX512, &MArray_Split_Float_AVX512, 8);
