// Oscillator readers and transformations per build, each rendering one 8192-sample period, beside plain scalar -O3
// reads (information: the editor's path, bound by table loads, which the 8-wide builds gather). Power and Quantize are
// the compute-bound transformations: their Default and AVX2 builds run side by side, AVX2 expected at 1.8x or better.
// MOsc_GeneratePositions is memory-bound: at 16 Mi samples, past the caches, it is printed beside a memcpy of its
// output bytes in the same run (bytes_per_second of both; the generator is expected within 80% of the copy).
#include "MKernelBenchSupport.h"
#include "MOscKernelsPlain.h"
#include "audio/generators/MOscillatorInterpolator.h"
#include "audio/kernels/MKernels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
  constexpr int Period = MOscillatorInterpolator::TableSize;
  constexpr int BigCount = 16 * 1024 * 1024;

  struct Setup
  {
    std::vector<float> storage = std::vector<float>(MOscillatorInterpolator::GuardedSize);
    MOscillatorInterpolator record;
    std::vector<float> positions = MKernelBench::UniformFloats(Period, 0.0f, 1.0f, 5);
    std::vector<float> amounts = MKernelBench::UniformFloats(Period, 0.0f, 1.0f, 6);
    std::vector<float> out = std::vector<float>(Period);
    Setup()
    {
      record.Table = storage.data() + 1;
      for (int i = -1; i < Period + 2; ++i)
        record.Table[i] = float(std::sin(2.0 * M_PI * ((i + Period) % Period) / Period));
    }
  };

  int const levels[] = {0, 8, 8};
  char const* const buildNames[] = {"Default", "AVX2", "AVX512"};

  void OnePeriod(benchmark::State& state, int build, int kernel)
  {
    if (!MKernelBench::CanRun(state, levels[build]))
      return;
    Setup s;
    auto g01 = MKERNEL_TEST_BUILDS(MOsc_GetFrom01)[build].function;
    auto g01c = MKERNEL_TEST_BUILDS(MOsc_GetFrom01Cubic)[build].function;
    auto byIdx = MKERNEL_TEST_BUILDS(MOsc_GetFrom01ByIndices)[build].function;
    auto byIdxC = MKERNEL_TEST_BUILDS(MOsc_GetFrom01CubicByIndices)[build].function;
    auto gen = MKERNEL_TEST_BUILDS(MOsc_GeneratePositions)[build].function;
    auto inv = MKERNEL_TEST_BUILDS(MOscTransform_Invert)[build].function;
    auto invV = MKERNEL_TEST_BUILDS(MOscTransform_InvertVertical)[build].function;
    for (auto _ : state)
    {
      switch (kernel)
      {
      case 0:
        benchmark::DoNotOptimize(g01(s.record, s.out.data(), 0.1, 1.0 / Period, Period));
        break;
      case 1:
        benchmark::DoNotOptimize(g01c(s.record, s.out.data(), 0.1, 1.0 / Period, Period));
        break;
      case 2:
        byIdx(s.record, s.out.data(), s.positions.data(), Period);
        break;
      case 3:
        byIdxC(s.record, s.out.data(), s.positions.data(), Period);
        break;
      case 4:
        benchmark::DoNotOptimize(gen(s.out.data(), 0.1, 1.0 / Period, Period));
        break;
      case 5:
        inv(s.record, s.out.data(), s.positions.data(), s.amounts.data(), 0, Period, 1);
        break;
      default:
        invV(s.record, s.out.data(), s.positions.data(), s.amounts.data(), 0, Period, 1);
        break;
      }
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Period);
  }

  using Transform = void (*)(MOscillatorInterpolator const&, float*, float const*, float const*, int, int, char);

  /// The shaping, reversal, self-modulating and recursive transformations: {name, Default, AVX2, AVX512}.
  // clang-format off
#define TRANSFORM_ROW(stem) TransformRow{#stem, {&stem##_Default, &stem##_AVX2, &stem##_AVX512}}
  // clang-format on
  struct TransformRow
  {
    char const* name;
    Transform builds[3];
  };
  TransformRow const transforms[] = {
      TRANSFORM_ROW(MOscTransform_Power),          TRANSFORM_ROW(MOscTransform_Quantize),
      TRANSFORM_ROW(MOscTransform_Reverse),        TRANSFORM_ROW(MOscTransform_ReverseBlend),
      TRANSFORM_ROW(MOscTransform_Maximize),       TRANSFORM_ROW(MOscTransform_ZeroUnder),
      TRANSFORM_ROW(MOscTransform_SelfAM),         TRANSFORM_ROW(MOscTransform_ReversedAM),
      TRANSFORM_ROW(MOscTransform_Recurse1),       TRANSFORM_ROW(MOscTransform_Recurse2),
      TRANSFORM_ROW(MOscTransform_RecurseSynced1), TRANSFORM_ROW(MOscTransform_RecurseSynced2),
  };
#undef TRANSFORM_ROW

  /// One period through one transformation and build, linear reads, one amount per sample.
  void TransformPeriod(benchmark::State& state, int build, int index)
  {
    if (!MKernelBench::CanRun(state, levels[build]))
      return;
    Setup s;
    Transform const f = transforms[index].builds[build];
    for (auto _ : state)
    {
      f(s.record, s.out.data(), s.positions.data(), s.amounts.data(), 0, Period, 0);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Period);
  }

  void PlainRead(benchmark::State& state, bool cubic)
  {
    Setup s;
    for (auto _ : state)
    {
      if (cubic)
        MOscKernelsPlain::CubicAtPositions(s.record.Table, s.out.data(), s.positions.data(), Period);
      else
        MOscKernelsPlain::LinearAtPositions(s.record.Table, s.out.data(), s.positions.data(), Period);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Period);
  }

  void GenerateBig(benchmark::State& state, int build)
  {
    if (!MKernelBench::CanRun(state, levels[build]))
      return;
    auto gen = MKERNEL_TEST_BUILDS(MOsc_GeneratePositions)[build].function;
    std::vector<float> out(BigCount);
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(gen(out.data(), 0.1, 1e-7, BigCount));
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(BigCount) * 4);
  }

  void CopyBig(benchmark::State& state)
  {
    std::vector<float> from(BigCount, 0.5f), to(BigCount);
    for (auto _ : state)
    {
      std::memcpy(to.data(), from.data(), std::size_t(BigCount) * 4);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(BigCount) * 4);
  }

  int Register()
  {
    char const* const kernels[] = {
        "MOsc_GetFrom01",         "MOsc_GetFrom01Cubic",  "MOsc_GetFrom01ByIndices",     "MOsc_GetFrom01CubicByIndices",
        "MOsc_GeneratePositions", "MOscTransform_Invert", "MOscTransform_InvertVertical"};
    for (int k = 0; k < 7; ++k)
      for (int b = 0; b < 3; ++b)
        benchmark::RegisterBenchmark((std::string(kernels[k]) + "/" + buildNames[b]).c_str(), OnePeriod, b, k);
    // Default beside AVX2 (and AVX512) for each transformation, in one run: Power and Quantize are compute-bound
    // (lanes replace exp2f, powf and a division), where AVX2 is expected at 1.8x Default or better; the others are
    // bound by the gathered table reads and printed for information.
    for (int t = 0; t < int(std::size(transforms)); ++t)
      for (int b = 0; b < 3; ++b)
        benchmark::RegisterBenchmark((std::string(transforms[t].name) + "/" + buildNames[b]).c_str(), TransformPeriod,
                                     b, t);
    benchmark::RegisterBenchmark("MOsc_GetFrom01ByIndices/plain-O3", PlainRead, false);
    benchmark::RegisterBenchmark("MOsc_GetFrom01CubicByIndices/plain-O3", PlainRead, true);
    for (int b = 0; b < 3; ++b)
      benchmark::RegisterBenchmark((std::string("MOsc_GeneratePositions/16Mi/") + buildNames[b]).c_str(), GenerateBig,
                                   b);
    benchmark::RegisterBenchmark("memcpy/16Mi", CopyBig);
    return 0;
  }
  int const registered = Register();
} // namespace
