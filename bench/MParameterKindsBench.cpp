// The gain ramps of the linear volume and of the gain with an "Off" minimum (the minimum ramps as −24 dB), one call
// per block with the value moving every block, beside two std::exp calls: the most a ramp may cost.
#include "parameters/MParameterGain.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
  template<class P>
  void Ramp(benchmark::State& state, P& p, double a, double b)
  {
    bool up = false;
    double start = 0, step = 0;
    for (auto _ : state)
    {
      *p.Processing.Pointer = up ? a : b;
      up = !up;
      benchmark::DoNotOptimize(p.ProcessGainParameter(512, start, step, 1.0));
      benchmark::DoNotOptimize(start);
      benchmark::DoNotOptimize(step);
    }
  }

  void BM_VolumeRamp(benchmark::State& state)
  {
    MParameterVolumeT<MValueVolume> p;
    Ramp(state, p, 0.25, 0.75);
  }
  void BM_OffGainRamp(benchmark::State& state)
  {
    MParameterGainT<MValueMinOffT<MValueGain>> p;
    Ramp(state, p, -24.0, -6.0);
  }
  void BM_TwoExpCalls(benchmark::State& state)
  {
    double a = -24.0, b = -6.0;
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
      double x = std::exp(a * 0.11512925464970228);
      double y = std::exp(b * 0.11512925464970228);
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
    }
  }
}

BENCHMARK(BM_VolumeRamp);
BENCHMARK(BM_OffGainRamp);
BENCHMARK(BM_TwoExpCalls);
