// The signal generator's render (Initialize) for the default Normal shape, Normal with full smoothing and a time
// transform, and Harmonics with 256 harmonics regenerated first, beside a bare 8192-point r2c and c2r pair of
// FFTW's single-precision transforms in the same run. The budget is one 64-sample block at 48 kHz (1.333 ms);
// "allocations" counts heap allocations per render after set-up (0 expected). The rows *BesideFFTW time the render
// and the pair in turn in one benchmark and print "ratio" (the pair's time ÷ the render's); no goal is set.

#include "audio/generators/MOscillator.h"
#include "support/MAllocationCounter.h"

#include "MReferenceTiming.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <vector>

namespace
{
  constexpr double BudgetMilliseconds = 64.0 / 48000.0 * 1000.0;

  template<class Configure>
  void RenderBench(benchmark::State& state, Configure configure)
  {
    MOscillator osc;
    configure(osc);
    osc.InitializeByEdited();
    osc.Initialize(); // set-up
    long long allocations = 0;
    long long renders = 0;
    for (auto _ : state)
    {
      MAllocationCounter counter;
      if (osc.Mode == MOscillatorMode::Harmonics)
        osc.RegenerateHarmonics = true;
      osc.Initialize();
      benchmark::DoNotOptimize(osc.PeriodBuffer[100]);
      allocations += counter.GetCount();
      ++renders;
    }
    state.counters["allocations"] = renders ? double(allocations) / double(renders) : 0.0;
    state.counters["budget_ms"] = BudgetMilliseconds;
    MEventProcessor::Global.ExecuteEvents();
  }

  void BM_OscillatorInitialize_DefaultNormal(benchmark::State& state)
  {
    RenderBench(state, [](MOscillator&) {});
  }

  void BM_OscillatorInitialize_NormalSmoothTransform(benchmark::State& state)
  {
    RenderBench(state, [](MOscillator& osc) {
      osc.EditedNormal.Smoothness = 1.0;
      osc.Normal.TransformEnable = true;
    });
  }

  void BM_OscillatorInitialize_Harmonics256Regenerated(benchmark::State& state)
  {
    RenderBench(state, [](MOscillator& osc) {
      osc.Mode = MOscillatorMode::Harmonics;
      osc.Generator.Count = 256;
    });
  }

  void BM_FFTW_8192_R2C_C2R(benchmark::State& state)
  {
    constexpr int N = 8192;
    float* data = fftwf_alloc_real(N);
    fftwf_complex* spectrum = fftwf_alloc_complex(N / 2 + 1);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(N, data, spectrum, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(N, spectrum, data, FFTW_MEASURE);
    for (int i = 0; i < N; ++i)
      data[i] = float(i % 97) * 0.01f;
    for (auto _ : state)
    {
      fftwf_execute(forward);
      fftwf_execute(inverse);
      benchmark::DoNotOptimize(data[7]);
    }
    state.counters["budget_ms"] = BudgetMilliseconds;
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
    fftwf_free(data);
  }
}

BENCHMARK(BM_OscillatorInitialize_DefaultNormal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OscillatorInitialize_NormalSmoothTransform)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OscillatorInitialize_Harmonics256Regenerated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTW_8192_R2C_C2R)->Unit(benchmark::kMicrosecond);

namespace
{
  // 0 the default Normal shape, 1 Normal with full smoothing and the time transform, 2 256 harmonics regenerated.
  void RenderBesideFFTW(benchmark::State& state)
  {
    MOscillator osc;
    int const kind = int(state.range(0));
    if (kind == 1)
    {
      osc.EditedNormal.Smoothness = 1.0;
      osc.Normal.TransformEnable = true;
    }
    else if (kind == 2)
    {
      osc.Mode = MOscillatorMode::Harmonics;
      osc.Generator.Count = 256;
    }
    osc.InitializeByEdited();
    osc.Initialize();
    constexpr int N = 8192;
    float* data = fftwf_alloc_real(N);
    fftwf_complex* spectrum = fftwf_alloc_complex(N / 2 + 1);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(N, data, spectrum, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(N, spectrum, data, FFTW_MEASURE);
    for (int i = 0; i < N; ++i)
      data[i] = float(i % 97) * 0.01f;
    auto const [ours, reference] = MBench::TimeInTurn(
      state,
      [&] {
        if (osc.Mode == MOscillatorMode::Harmonics)
          osc.RegenerateHarmonics = true;
        osc.Initialize();
        benchmark::DoNotOptimize(osc.PeriodBuffer[100]);
      },
      [&] {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        benchmark::DoNotOptimize(data[7]);
      });
    MBench::ReportBeside(state, "ours_ns", ours, "fftw_ns", reference, 1, 0);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
    fftwf_free(data);
    MEventProcessor::Global.ExecuteEvents();
  }
} // namespace
BENCHMARK(RenderBesideFFTW)->Arg(0)->Arg(1)->Arg(2);
