// The spectrum analyzer, per second of 48 kHz stereo audio (mixed to one signal): N = 4096, OverlapPow 2, all four
// kinds, log averaging, single stage and with SuperResolution, beside a plain FFTW r2c + magnitude loop over the
// same frames (target: at most 3× the reference). Block-time statistics of 10,000 blocks of 256 and 1024 samples
// (median, worst as per block index the least of several passes from a fresh analyzer, the raw worst beside it;
// single stage at 1024: worst ≤ 2× median) with the SuperResolution stage pattern as the label; one
// editor GetResults; the longest block that ran a frame (an upper bound of the state-lock hold); allocations per
// block after Initialize; the longest state-lock hold (one stage-0 frame with its nested stages).

#include "MBlockSpread.h"
#include "audio/spectral/MSpectralAnalyzer.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using Advanced = MSpectralAnalyzerAdvancedT<float, 1024>;
using Engine = MSpectralAnalyzerT<float, 1024>;

namespace
{
constexpr double Rate = 48000;

struct Signal
{
  std::vector<float> L, R;
  explicit Signal(int n) : L(std::size_t(n)), R(std::size_t(n))
  {
    for (int i = 0; i < n; ++i)
    {
      L[std::size_t(i)] = float(0.5 * std::sin(i * 0.0613) + 0.1 * std::sin(i * 0.71));
      R[std::size_t(i)] = float(0.4 * std::sin(i * 0.0377) + 0.1 * std::sin(i * 1.3));
    }
  }
};

void Configure(Advanced& a, bool super)
{
  a.Features = Engine::InputCapability;
  a.Source = 0;
  a.FFTSizePow = 12;
  a.OverlapPow = 2;
  a.LogAveraging = true;
  a.SuperResolution = super;
  for (bool& k : a.KindEnabled)
    k = true;
  a.SetAttachedEditorCount(1);
  a.Initialize(Rate, 1);
}

void AnalyzerSecond(benchmark::State& state)
{
  bool const super = state.range(0) != 0;
  Advanced a;
  Configure(a, super);
  int const block = 1024;
  Signal s(48000);
  long long allocations = 0;
  for (auto _ : state)
  {
    MAllocationCounter counter;
    for (int done = 0; done + block <= 48000; done += block)
    {
      float* ch[2] = {s.L.data() + done, s.R.data() + done};
      a.Process(ch, ch, ch, block, 2);
    }
    allocations += counter.GetCount();
  }
  state.counters["allocations"] = double(allocations);
  state.SetLabel(super ? "SuperResolution" : "N=4096");
}

// The same frames by hand: Hann window, FFTW r2c, magnitudes.
void FFTWReferenceSecond(benchmark::State& state)
{
  int const n = 4096, advance = 1024;
  std::vector<float> window(n), frame(n);
  for (int i = 0; i < n; ++i)
    window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * i / (n - 1)));
  fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, frame.data(), spectrum, FFTW_ESTIMATE);
  std::vector<float> magnitudes(n / 2);
  Signal s(48000);
  std::vector<float> mix(s.L.size());
  for (auto _ : state)
  {
    for (std::size_t i = 0; i < mix.size(); ++i)
      mix[i] = 0.5f * s.L[i] + 0.5f * s.R[i];
    for (int start = 0; start + n <= 48000; start += advance)
    {
      for (int i = 0; i < n; ++i)
        frame[std::size_t(i)] = mix[std::size_t(start + i)] * window[std::size_t(i)];
      fftwf_execute(plan);
      for (int k = 0; k < n / 2; ++k)
        magnitudes[std::size_t(k)] = std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
      benchmark::DoNotOptimize(magnitudes[1]);
    }
  }
  fftwf_destroy_plan(plan);
  fftwf_free(spectrum);
  state.SetLabel("FFTW r2c + magnitude, same frames");
}

// 10,000 blocks timed one by one, several passes from a fresh analyzer (MBlockSpread.h: per block index the least
// time over the passes; the raw worst of the first pass beside it).
void BlockTimes(benchmark::State& state)
{
  int const block = int(state.range(0));
  bool const super = state.range(1) != 0;
  Signal s(block);
  std::unique_ptr<Advanced> a;
  // The stages that ran a frame in each block of the first pass (read before the next block, untimed).
  std::vector<std::string> stages(10000);
  long long before[5] = {};
  bool first = true;
  auto noteStages = [&](int b)
  {
    std::string ran;
    for (int st = 0; st < 5; ++st)
    {
      long long const now = a->States[0].FrameCounts[st];
      if (now != before[st])
        ran += char('0' + st);
      before[st] = now;
    }
    if (first && b >= 0)
      stages[std::size_t(b)] = ran;
  };
  MBench::SpreadOptions const o;
  MBench::SpreadFigures f;
  for (auto _ : state)
  {
    int pass = 0;
    f = MBench::MeasureSpreadPrepared<MAllocationCounter>(
        [&]
        {
          if (a)
            noteStages(9999); // the last block of the pass before
          first = pass++ == 0;
          a = std::make_unique<Advanced>();
          Configure(*a, super);
          noteStages(-1);
        },
        [&](int b) { noteStages(b - 1); },
        [&]
        {
          float* ch[2] = {s.L.data(), s.R.data()};
          a->Process(ch, ch, ch, block, 2);
        },
        o);
  }
  double worstFrame = 0;
  std::string pattern;
  for (int b = 0; b < 10000; ++b)
  {
    if (!stages[std::size_t(b)].empty())
      worstFrame = std::max(worstFrame, f.Least[std::size_t(b)] / 1000.0);
    if (super && b >= 64 && b < 96)
      pattern += (stages[std::size_t(b)].empty() ? std::string("-") : stages[std::size_t(b)]) + " ";
  }
  std::vector<double> raw = f.First;
  std::sort(raw.begin(), raw.end());
  state.counters["median_us"] = f.Median / 1000.0;
  state.counters["worst_us"] = f.Worst / 1000.0;
  state.counters["worst_raw_us"] = f.RawWorst / 1000.0;
  state.counters["raw_median_us"] = f.RawMedian / 1000.0;
  state.counters["p999_raw_us"] = raw[9990] / 1000.0;
  state.counters["worst_over_median"] = f.Median > 0 ? f.Worst / f.Median : 0;
  state.counters["worst_block"] = f.WorstIndex;
  state.counters["worst_block_stages"] = double(stages[std::size_t(f.WorstIndex)].size());
  state.counters["longest_frame_block_us"] = worstFrame;
  state.counters["allocations"] = double(f.Allocations);
  if (super)
    state.SetLabel("stages per block 64..95: " + pattern);
}

// One stage-0 frame with its nested stages is what holds a state's lock longest on the audio thread.
void StateLockHold(benchmark::State& state)
{
  bool const super = state.range(0) != 0;
  Advanced a;
  Configure(a, super);
  Signal s(48000);
  for (int done = 0; done + 1024 <= 48000; done += 1024)
  {
    float* ch[2] = {s.L.data() + done, s.R.data() + done};
    a.Process(ch, ch, ch, 1024, 2);
  }
  double longest = 0;
  std::vector<double> times;
  times.reserve(10000);
  for (auto _ : state)
  {
    auto const t0 = std::chrono::steady_clock::now();
    a.ProcessBuffer(a.States[0], 0);
    double const us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    longest = std::max(longest, us);
    if (times.size() < 10000)
      times.push_back(us);
  }
  std::sort(times.begin(), times.end());
  state.counters["longest_hold_us"] = longest;
  state.counters["median_hold_us"] = times.empty() ? 0 : times[times.size() / 2];
}

void EditorGetResults(benchmark::State& state)
{
  bool const super = state.range(0) != 0;
  Advanced a;
  Configure(a, super);
  Signal s(48000);
  for (int done = 0; done + 1024 <= 48000; done += 1024)
  {
    float* ch[2] = {s.L.data() + done, s.R.data() + done};
    a.Process(ch, ch, ch, 1024, 2);
  }
  Engine::Result r;
  for (auto _ : state)
  {
    a.GetResults(a.States[0], r, MSpectralAnalyzerBlockProcessorType::BlockProcessorAverage, 0);
    benchmark::DoNotOptimize(r.Values[500]);
  }
}
} // namespace

BENCHMARK(AnalyzerSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(FFTWReferenceSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BlockTimes)->Args({256, 0})->Args({1024, 0})->Args({256, 1})->Args({1024, 1})->Iterations(1)
  ->Unit(benchmark::kMillisecond);
BENCHMARK(StateLockHold)->Arg(0)->Arg(1)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditorGetResults)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
