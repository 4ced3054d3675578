// Saturation block kernels, Soft1 and Clip1 without threshold or fold, per build at 256 samples, beside a plain
// loop of the library sine or tanh over the same block.
#include "audio/MSaturation.h"
#include "audio/kernels/MKernels.h"
#include "kernel/MSystemInformation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
  constexpr int BlockSize = 256;

  using Selector = MSaturationProcessSamplesFunction (*)(char, char, char, int);

  std::vector<float> Signal()
  {
    std::vector<float> x(BlockSize);
    for (int i = 0; i < BlockSize; ++i)
      x[i] = 1.2f * std::sin(0.05f * float(i)); // mostly inside full scale, some beyond
    return x;
  }

  void Kernel(benchmark::State& state, int type, Selector select, int minimumLevel)
  {
    if (MSystemInformationBase::GetDetectedInstructionSet() < minimumLevel)
    {
      state.SkipWithError("build not supported by this processor");
      return;
    }
    MSaturation saturation;
    saturation.Initialize(type, 0.0, 1, 0);
    MSaturationProcessSamplesFunction f = select(0, 0, 0, type);
    MSaturationState channel;
    std::vector<float> in = Signal(), out(BlockSize);
    for (auto _ : state)
    {
      f(saturation, channel, in.data(), out.data(), BlockSize);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BlockSize);
  }

  // The reference: the library function over the block, nothing else.
  template<float (*f)(float)>
  void PlainLoop(benchmark::State& state)
  {
    std::vector<float> in = Signal(), out(BlockSize);
    for (auto _ : state)
    {
      for (int i = 0; i < BlockSize; ++i)
        out[i] = f(in[i] * 1.57079637f);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BlockSize);
  }

  float Sinf(float x)
  {
    return std::sin(x);
  }
  float Tanhf(float x)
  {
    return std::tanh(x);
  }
} // namespace

BENCHMARK_CAPTURE(Kernel, Soft1_Default, 0, &MGetSaturationProcessSamplesFn_Default, 0);
BENCHMARK_CAPTURE(Kernel, Soft1_AVX2, 0, &MGetSaturationProcessSamplesFn_AVX2, 8);
BENCHMARK_CAPTURE(Kernel, Soft1_AVX512, 0, &MGetSaturationProcessSamplesFn_AVX512, 8);
BENCHMARK(PlainLoop<&Sinf>)->Name("Reference_sinf_loop");
BENCHMARK_CAPTURE(Kernel, Clip1_Default, 4, &MGetSaturationProcessSamplesFn_Default, 0);
BENCHMARK_CAPTURE(Kernel, Clip1_AVX2, 4, &MGetSaturationProcessSamplesFn_AVX2, 8);
BENCHMARK_CAPTURE(Kernel, Clip1_AVX512, 4, &MGetSaturationProcessSamplesFn_AVX512, 8);
BENCHMARK(PlainLoop<&Tanhf>)->Name("Reference_tanhf_loop");
