// The warping transformations per build, each rendering one 8192-sample period with one amount per sample. Beside
// the per-build runs, "<kernel>/AVX2-over-Default" times both builds alternately in the same run and prints the
// factor Default time / AVX2 time. Where the 8-wide lanes replace library calls (PWMSmooth, the four windows,
// SyncAM, Bend, MirrorSmooth) the factor is expected at 1.8 or more ("needed" counter); the others are a few
// operations around a gathered table read and are printed for information. Their plain reference is the same
// program's "MOsc_GetFrom01ByIndices/plain-O3" row: the -O3 linear read of the same table at as many positions, the
// floor every warping stands on.
#include "MKernelBenchSupport.h"
#include "audio/generators/MOscillatorInterpolator.h"
#include "audio/kernels/MKernels.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{
  constexpr int Period = MOscillatorInterpolator::TableSize;
  using Transform = void (*)(MOscillatorInterpolator const&, float*, float const*, float const*, int, int, char);

  struct Setup
  {
    std::vector<float> storage = std::vector<float>(MOscillatorInterpolator::GuardedSize);
    MOscillatorInterpolator record;
    std::vector<float> positions = MKernelBench::UniformFloats(Period, 0.0f, 1.0f, 7);
    std::vector<float> amounts = MKernelBench::UniformFloats(Period, 0.0f, 1.0f, 8);
    std::vector<float> out = std::vector<float>(Period);
    Setup()
    {
      record.Table = storage.data() + 1;
      for (int i = -1; i < Period + 2; ++i)
        record.Table[i] = float(std::sin(2.0 * M_PI * ((i + Period) % Period) / Period));
    }
    void Run(Transform f) { f(record, out.data(), positions.data(), amounts.data(), 0, Period, 0); }
  };

  struct Kernel
  {
    char const* name;
    std::array<MKernelTest::Build<Transform>, 3> builds;
    bool computeBound; ///< lanes replace library calls: AVX2 expected at 1.8 × Default or more
  };

  std::vector<Kernel> const& Kernels()
  {
    static std::vector<Kernel> const kernels = {
        {"MOscTransform_PWM", MKERNEL_TEST_BUILDS(MOscTransform_PWM), false},
        {"MOscTransform_PWMSmooth", MKERNEL_TEST_BUILDS(MOscTransform_PWMSmooth), true},
        {"MOscTransform_PWMPadded", MKERNEL_TEST_BUILDS(MOscTransform_PWMPadded), false},
        {"MOscTransform_Sync", MKERNEL_TEST_BUILDS(MOscTransform_Sync), false},
        {"MOscTransform_SyncWindow", MKERNEL_TEST_BUILDS(MOscTransform_SyncWindow), true},
        {"MOscTransform_SyncWindowFull", MKERNEL_TEST_BUILDS(MOscTransform_SyncWindowFull), true},
        {"MOscTransform_SyncAM", MKERNEL_TEST_BUILDS(MOscTransform_SyncAM), true},
        {"MOscTransform_ASync", MKERNEL_TEST_BUILDS(MOscTransform_ASync), false},
        {"MOscTransform_ASyncWindow", MKERNEL_TEST_BUILDS(MOscTransform_ASyncWindow), true},
        {"MOscTransform_ASyncWindowFull", MKERNEL_TEST_BUILDS(MOscTransform_ASyncWindowFull), true},
        {"MOscTransform_Bend", MKERNEL_TEST_BUILDS(MOscTransform_Bend), true},
        {"MOscTransform_Phase", MKERNEL_TEST_BUILDS(MOscTransform_Phase), false},
        {"MOscTransform_MirrorDouble", MKERNEL_TEST_BUILDS(MOscTransform_MirrorDouble), false},
        {"MOscTransform_MirrorPWM", MKERNEL_TEST_BUILDS(MOscTransform_MirrorPWM), false},
        {"MOscTransform_MirrorSmooth", MKERNEL_TEST_BUILDS(MOscTransform_MirrorSmooth), true},
    };
    return kernels;
  }

  void OnePeriod(benchmark::State& state, Transform f, int level)
  {
    if (!MKernelBench::CanRun(state, level))
      return;
    Setup s;
    for (auto _ : state)
    {
      s.Run(f);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Period);
  }

  /// Default and AVX2 alternately, each period timed on its own; the factor of the summed times.
  void Factor(benchmark::State& state, Kernel const* k)
  {
    if (!MKernelBench::CanRun(state, 8))
      return;
    Setup s;
    using Clock = std::chrono::steady_clock;
    Clock::duration plain{}, wide{};
    for (auto _ : state)
    {
      auto const t0 = Clock::now();
      s.Run(k->builds[0].function);
      benchmark::ClobberMemory();
      auto const t1 = Clock::now();
      s.Run(k->builds[1].function);
      benchmark::ClobberMemory();
      auto const t2 = Clock::now();
      plain += t1 - t0;
      wide += t2 - t1;
    }
    double const n = double(state.iterations());
    state.counters["Default_us"] = std::chrono::duration<double, std::micro>(plain).count() / n;
    state.counters["AVX2_us"] = std::chrono::duration<double, std::micro>(wide).count() / n;
    state.counters["factor"] = double(plain.count()) / double(wide.count());
    state.counters["needed"] = k->computeBound ? 1.8 : 0.0;
  }

  int Register()
  {
    for (Kernel const& k : Kernels())
    {
      for (auto const& b : k.builds)
        benchmark::RegisterBenchmark((std::string(k.name) + "/" + b.name).c_str(), OnePeriod, b.function,
                                     b.minimumLevel);
      benchmark::RegisterBenchmark((std::string(k.name) + "/AVX2-over-Default").c_str(), Factor, &k);
    }
    return 0;
  }
  int const registered = Register();
} // namespace
