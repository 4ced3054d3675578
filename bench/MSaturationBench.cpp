// Saturation block kernels per build at 256 samples: each shape's kernel without threshold or fold beside a plain
// loop of the same curve over the same block (the library sine, tanh or arctangent for the shapes that call it),
// and the anti-aliased kernels' cost per sample.
#include "MKernelBenchSupport.h"
#include "audio/MSaturation.h"
#include "audio/kernels/MKernels.h"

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

  void Run(benchmark::State& state, MSaturation const& saturation, MSaturationProcessSamplesFunction f)
  {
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

  void Kernel(benchmark::State& state, int type, Selector select, int minimumLevel)
  {
    if (!MKernelBench::CanRun(state, minimumLevel))
      return;
    MSaturation saturation;
    saturation.Initialize(type, 0.0, 1, 0);
    Run(state, saturation, select(0, 0, 0, type));
  }

  void AntiAliased(benchmark::State& state, int type, Selector select, int minimumLevel)
  {
    if (!MKernelBench::CanRun(state, minimumLevel))
      return;
    MSaturation saturation;
    saturation.Initialize(type, 0.0, 1, 1);
    if (!saturation.AntiAliasActive)
    {
      state.SkipWithError("anti-aliasing switched off");
      return;
    }
    Run(state, saturation, select(1, 0, 0, type));
    state.counters["per_sample"] = benchmark::Counter(double(state.iterations()) * BlockSize,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  // The reference: the curve over the block in a plain loop, magnitude clipped at 1 and the sign restored, as a
  // compiler gives it at -O3 (the library call is the whole cost for Soft1, Clip1 and Clip3).
  template<float (*curve)(float)>
  void PlainLoop(benchmark::State& state)
  {
    std::vector<float> in = Signal(), out(BlockSize);
    for (auto _ : state)
    {
      for (int i = 0; i < BlockSize; ++i)
      {
        float a = std::fabs(in[i]);
        out[i] = std::copysign(a < 1.0f ? curve(a) : 1.0f, in[i]);
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BlockSize);
  }

  float Soft1(float a)
  {
    return std::sin(a * 1.57079637f);
  }
  float Soft2(float a)
  {
    float c = a * 1.19419193f;
    return (c - 0.15f * c * c - 0.15f * c * c * c) * 1.37966f;
  }
  float Soft3(float a)
  {
    return 2.0f * a - a * a;
  }
  float Soft4(float a)
  {
    return 2.0f * a / (a * a + 1.0f);
  }
  float Clip1(float a)
  {
    return std::tanh(a * 3.14159274f) * 1.00374f;
  }
  float Clip2(float a)
  {
    float y = 3.0f * a;
    return y * (y * y + 27.0f) / (9.0f * y * y + 27.0f);
  }
  float Clip3(float a)
  {
    return std::atan(a * 6.28318548f) * 0.71216f;
  }
} // namespace

#define SATURATION_BENCH(name, type, reference)                                                                      \
  BENCHMARK_CAPTURE(Kernel, name##_Default, type, &MGetSaturationProcessSamplesFn_Default, 0);                       \
  BENCHMARK_CAPTURE(Kernel, name##_AVX2, type, &MGetSaturationProcessSamplesFn_AVX2, 8);                             \
  BENCHMARK_CAPTURE(Kernel, name##_AVX512, type, &MGetSaturationProcessSamplesFn_AVX512, 8);                         \
  BENCHMARK(PlainLoop<&reference>)->Name("Reference_" #name "_plain_loop");

SATURATION_BENCH(Soft1, 0, Soft1)
SATURATION_BENCH(Soft2, 1, Soft2)
SATURATION_BENCH(Soft3, 2, Soft3)
SATURATION_BENCH(Soft4, 3, Soft4)
SATURATION_BENCH(Clip1, 4, Clip1)
SATURATION_BENCH(Clip2, 5, Clip2)
SATURATION_BENCH(Clip3, 6, Clip3)

#define ANTIALIASED_BENCH(name, type)                                                                                \
  BENCHMARK_CAPTURE(AntiAliased, name##_Default, type, &MGetSaturationProcessSamplesFn_Default, 0);                  \
  BENCHMARK_CAPTURE(AntiAliased, name##_AVX2, type, &MGetSaturationProcessSamplesFn_AVX2, 8);                        \
  BENCHMARK_CAPTURE(AntiAliased, name##_AVX512, type, &MGetSaturationProcessSamplesFn_AVX512, 8);

ANTIALIASED_BENCH(Soft1AA, 0)
ANTIALIASED_BENCH(Soft2AA, 1)
ANTIALIASED_BENCH(Soft3AA, 2)
ANTIALIASED_BENCH(Soft4AA, 3)
ANTIALIASED_BENCH(Clip1AA, 4)
ANTIALIASED_BENCH(Clip2AA, 5)
ANTIALIASED_BENCH(Clip3AA, 6)
