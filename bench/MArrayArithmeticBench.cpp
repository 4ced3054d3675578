// The float arithmetic and ramp kernels, every build at 16, 64, 256 and 4096 elements and at 1 MiB and 64 MiB per
// array, each beside a plain -O3 loop of the same formula and a memcpy of the bytes it writes, measured in the same
// run; then a call through the kernel pointer against a direct call of the build it selects.
#include "MArrayArithmeticPlainLoops.h"
#include "MKernelBenchSupport.h"
#include "audio/kernels/MKernels.h"
#include "kernel/system/MSystemInformation.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
  constexpr int MaxCount = 4096;

  struct Arrays
  {
    float* dstA;
    float* dstB;
    float* srcA;
    float* srcB;
  };

  // Beyond the caches: 1 MiB per array (L2 and L3) and 64 MiB per array (main memory).
  constexpr int OneMiB = (1 << 20) / static_cast<int>(sizeof(float));
  constexpr int SixtyFourMiB = 64 * OneMiB;

  Arrays MakeArrays(std::vector<float>& storage, std::size_t count)
  {
    return {storage.data(), storage.data() + count, storage.data() + 2 * count, storage.data() + 3 * count};
  }

  /// Four arrays of at least n elements, made once per size class (the large ones only when measured).
  Arrays const& Data(int n = MaxCount)
  {
    if (n > OneMiB)
    {
      static std::vector<float> storage = MKernelBench::UniformFloats(4u * SixtyFourMiB, -1.0f, 1.0f, 1);
      static Arrays const arrays = MakeArrays(storage, SixtyFourMiB);
      return arrays;
    }
    if (n > MaxCount)
    {
      static std::vector<float> storage = MKernelBench::UniformFloats(4u * OneMiB, -1.0f, 1.0f, 1);
      static Arrays const arrays = MakeArrays(storage, OneMiB);
      return arrays;
    }
    static std::vector<float> storage = MKernelBench::UniformFloats(4 * MaxCount, -1.0f, 1.0f, 1);
    static Arrays const arrays = MakeArrays(storage, MaxCount);
    return arrays;
  }

  using Run = void (*)(Arrays const&, int);

  struct Kernel
  {
    char const* name;
    int outputs; ///< arrays written, for the memcpy of the same bytes
    Run builds[3];
    Run plain;
  };

  // Ramps run from 0 to 1 over the largest block; the accumulating kernels add half of their input.
#define KERNEL(name, outputs, ...)                                                                                     \
  {                                                                                                                    \
    #name, outputs,                                                                                                    \
      {[](Arrays const& a, int n) { (void)a, (void)MArray_##name##_Float_Default(__VA_ARGS__); },                      \
       [](Arrays const& a, int n) { (void)a, (void)MArray_##name##_Float_AVX2(__VA_ARGS__); },                         \
       [](Arrays const& a, int n) { (void)a, (void)MArray_##name##_Float_AVX512(__VA_ARGS__); }},                      \
      [](Arrays const& a, int n) { (void)a, (void)PlainLoops::name(__VA_ARGS__); }                                     \
  }

  Kernel const kernels[] = {
    KERNEL(IsAboveThresholdAbs, 0, a.srcA, n, 2.0f),
    KERNEL(NegI, 1, a.dstA, n),
    KERNEL(CopyIncreasing, 1, a.dstA, n, 0.0, 1.0 / MaxCount),
    KERNEL(Mod1, 1, a.dstA, a.srcA, n),
    KERNEL(SubtractFrom, 1, a.dstA, a.srcA, n, 1.0f),
    KERNEL(Limit, 1, a.dstA, a.srcA, n, -0.5f, 0.5f),
    KERNEL(MultiplyIncreasing, 1, a.dstA, a.srcA, n, 0.0, 1.0 / MaxCount),
    KERNEL(MultiplyAdd, 1, a.dstA, a.srcA, n, 0.5f),
    KERNEL(MultiplyAddIncreasing, 1, a.dstA, a.srcA, n, 0.0, 1.0 / MaxCount),
    KERNEL(AddThenMultiply, 1, a.dstA, a.srcA, n, 0.25f, 3.0f),
    KERNEL(AddThenMultiplyAndLimit, 1, a.dstA, a.srcA, n, 0.25f, 3.0f, -1.0f, 1.0f),
    KERNEL(MultiplyThenAdd, 1, a.dstA, a.srcA, n, 3.0f, 0.25f),
    KERNEL(Multiply2Dst, 2, a.dstA, a.dstB, a.srcA, n, 0.5f),
    KERNEL(Multiply2DstAdd, 2, a.dstA, a.dstB, a.srcA, n, 0.5f),
    KERNEL(MultiplyArrays2Dst, 2, a.dstA, a.dstB, a.srcA, a.srcB, n),
    KERNEL(MultiplyArrays2DstAdd, 2, a.dstA, a.dstB, a.srcA, a.srcB, n),
    KERNEL(MultiplyArraysMul, 1, a.dstA, a.srcA, a.srcB, n, 0.5f),
    KERNEL(MultiplyArraysMulAdd, 1, a.dstA, a.srcA, a.srcB, n, 0.5f),
    // One channel of the meters' peak and of the output guard noting it (in place; the values stay inside).
    KERNEL(PeakMagnitudeChannels, 0, &a.srcA, 1, n),
    KERNEL(LimitNaNToZeroChannelsPeak, 1, &a.dstA, 1, n, -100000.0f, 100000.0f),
  };
#undef KERNEL

  char const* const BuildNames[] = {"Default", "AVX2", "AVX512"};

  void Measure(benchmark::State& state, Run run)
  {
    int n = static_cast<int>(state.range(0));
    Arrays const& arrays = Data(n);
    for (auto _ : state)
    {
      run(arrays, n);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  void Copy(benchmark::State& state, int outputs)
  {
    std::size_t bytes = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(outputs) * sizeof(float);
    std::vector<float> from(bytes / sizeof(float), 1.0f), to(bytes / sizeof(float));
    for (auto _ : state)
    {
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
  }

  void Sizes(benchmark::internal::Benchmark* b)
  {
    for (int n : {16, 64, 256, 4096, OneMiB, SixtyFourMiB})
      b->Arg(n);
  }

  int const registered = [] {
    bool wide = MKernelTest::Runnable(8);
    for (Kernel const& k : kernels)
    {
      std::string stem = std::string("MArray_") + k.name + "_Float";
      for (int b = 0; b < 3; ++b)
        if (b == 0 || wide)
          Sizes(benchmark::RegisterBenchmark((stem + "/" + BuildNames[b]).c_str(), Measure, k.builds[b]));
      Sizes(benchmark::RegisterBenchmark((stem + "/plain-O3").c_str(), Measure, k.plain));
      if (k.outputs > 0)
        Sizes(benchmark::RegisterBenchmark((stem + "/memcpy").c_str(), Copy, k.outputs));
    }
    return 0;
  }();
}

// The cost of the pointer: an indirect call per block, against a direct call of the build it holds.
static void PointerCall(benchmark::State& state)
{
  Arrays const& a = Data();
  int n = static_cast<int>(state.range(0));
  MArray_MultiplyAdd_FloatPtr(a.dstA, a.srcA, n, 0.5f); // the first call selects
  for (auto _ : state)
  {
    MArray_MultiplyAdd_FloatPtr(a.dstA, a.srcA, n, 0.5f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PointerCall)->Arg(1)->Arg(16)->Name("MArray_MultiplyAdd_FloatPtr/through the pointer");

static void DirectCall(benchmark::State& state)
{
  Arrays const& a = Data();
  int n = static_cast<int>(state.range(0));
  int level = MSystemInformationBase::GetInstructionSet();
  for (auto _ : state)
  {
    if (level > 8)
      MArray_MultiplyAdd_Float_AVX512(a.dstA, a.srcA, n, 0.5f);
    else if (level == 8)
      MArray_MultiplyAdd_Float_AVX2(a.dstA, a.srcA, n, 0.5f);
    else
      MArray_MultiplyAdd_Float_Default(a.dstA, a.srcA, n, 0.5f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(DirectCall)->Arg(1)->Arg(16)->Name("MArray_MultiplyAdd_FloatPtr/direct call of the selected build");
