// Saturation block kernels per build at 256 samples: each shape's kernel without threshold or fold beside a plain
// loop of the same curve over the same block (the library sine, tanh or arctangent for the shapes that call it),
// and the anti-aliased kernels' cost per sample beside a plain loop of the same antiderivative step.
#include "MKernelBenchSupport.h"
#include "audio/kernels/MKernels.h"
#include "audio/saturation/MSaturation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
  constexpr int BlockSize = 256;
  // The argument scale of each shape: full scale of the input is this argument.
  constexpr double Scales[] = {1.5707963267948966, 1.1941918983186133, 1.0, 1.0, 3.141592653589793, 3.0,
                               6.2831853071795862};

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

  // The anti-aliased kernels' reference: the same first-order antiderivative step written as a plain loop (one
  // sample after the other in double, as a compiler gives it at -O3), the shape's mean over each step beside the
  // kernels' own.
  template<int shape>
  double PlainIntegral(double u)
  {
    double const a = std::fabs(u), u2 = u * u;
    bool const inside = a <= Scales[shape];
    switch (shape)
    {
    case 0:
      return inside ? 1.0 - std::cos(u) : a - 0.5707963267948966;
    case 1:
      return inside ? u2 * (a * -0.05 + (u2 * -0.0375 + 0.5)) : a * 0.72482321771191827 - 0.31394781631824953;
    case 2:
      return inside ? a * -0.3333333333333333 * u2 + u2 : a - 0.33333333333333326;
    case 3:
      return inside ? 0.5 * std::log(u * u + 1.0) : 0.5 * a - 0.15342640972002736;
    case 4:
      return inside ? std::log(std::cosh(a)) : a * 0.99627207622074998 - 0.67956986137361275;
    case 5:
      return inside ? 1.3333333333333333 * std::log(9.0 * u * u + 27.0) + (u2 * 0.055555555555555552 - 4.394449155)
                    : a - 0.65160751883437396;
    default:
      return inside ? a * std::atan(a) - 0.5 * std::log(u * u + 1.0) : a * 1.4129651365067377 - 1.8503844667068492;
    }
  }

  template<int shape>
  void AntiAliasedPlainLoop(benchmark::State& state)
  {
    MSaturation saturation;
    saturation.Initialize(shape, 0.0, 1, 1);
    float const mix = saturation.Mix, asymmetry = saturation.Asymmetry, gain = saturation.OutputScale;
    std::vector<float> in = Signal(), out(BlockSize);
    double previousArgument = 0.0, previousIntegral = 0.0, previousQuotient = 0.0;
    for (auto _ : state)
    {
      for (int i = 0; i < BlockSize; ++i)
      {
        float const x = in[i];
        double const u = double(x) * Scales[shape];
        double const integral = PlainIntegral<shape>(u);
        double const d = u - previousArgument;
        // Repeated inputs take the previous mean: the signal has none, so the cost is the division's.
        double const q = std::fabs(d) > 1e-10 ? (integral - previousIntegral) / d : previousQuotient;
        previousArgument = u;
        previousIntegral = integral;
        previousQuotient = q;
        float const s = float(q) * gain;
        float const dry = s - x;
        float const e = std::min(std::fabs(dry), std::fabs(s));
        out[i] = x + mix * (dry + asymmetry * (e * e));
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BlockSize);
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
  BENCHMARK_CAPTURE(AntiAliased, name##_AVX512, type, &MGetSaturationProcessSamplesFn_AVX512, 8);                     \
  BENCHMARK(AntiAliasedPlainLoop<type>)->Name("Reference_" #name "_plain_loop");

ANTIALIASED_BENCH(Soft1AA, 0)
ANTIALIASED_BENCH(Soft2AA, 1)
ANTIALIASED_BENCH(Soft3AA, 2)
ANTIALIASED_BENCH(Soft4AA, 3)
ANTIALIASED_BENCH(Clip1AA, 4)
ANTIALIASED_BENCH(Clip2AA, 5)
ANTIALIASED_BENCH(Clip3AA, 6)
