// The dynamics gain computer. ProcessChannels on a stereo pair, linked and unlinked, with a moving-window RMS and a
// true hold, at 64, 512 and 4096 samples and 48 kHz, in ns per sample (counter "ns/sample") beside a plain scalar
// one-pole follower loop (square, one-pole smoothing, square root, per channel) in the same run. The counter
// "core %" is the share of one core a 48 kHz stereo instance takes (ns/sample · 48000 / 1e9 · 100); expected well
// under 1 %. Also the settings path: CreateShape plus Initialize for one compression item, beside the same curve and
// time constants computed in a plain loop.
#include "audio/dynamics/MDynamicsProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
  constexpr double Rate = 48000.0;

  void Fill(std::vector<float>& v, double frequency)
  {
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = float(0.5 * std::sin(double(i) * frequency) * (0.6 + 0.4 * std::sin(double(i) * 0.0007)));
  }

  void MakeSettings(MDynamicsProcessor::Settings& s)
  {
    s.SampleRate = Rate;
    s.RMSLength = 0.005;
    s.PeakHold = 0.002;
    s.TrueHold = true;
    MDynamicsProcessor::ItemSettings item;
    item.threshold = 0.1;
    item.ratio = 4;
    item.smoothing = 0.5;
    MDynamicsProcessor::CreateShape(&item, 1, nullptr, s.Shape, 20, false);
  }

  /// Samples are stereo frames: "ns/sample" is the time of one frame of both channels.
  void Report(benchmark::State& state, int n)
  {
    double const samples = double(state.iterations()) * n;
    state.counters["ns/sample"] = benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate |
                                                                         benchmark::Counter::kInvert);
    state.counters["core %"] = benchmark::Counter(samples / (Rate * 100),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(samples));
  }

  void ProcessChannels(benchmark::State& state)
  {
    int const n = int(state.range(0));
    double const link = double(state.range(1));
    MDynamicsProcessor::Settings s;
    MakeSettings(s);
    MDynamicsProcessor dp;
    dp.Initialize(s);
    MDynamicsProcessor::State a, b;
    for (auto* st : {&a, &b})
    {
      dp.ResetState(*st);
      dp.InitializeState(*st);
      dp.Reserve(*st, n);
    }
    MDynamicsProcessor::State* states[2] = {&a, &b};
    std::size_t const count = static_cast<std::size_t>(n);
    std::vector<float> l(count), r(count), ol(count), orr(count);
    Fill(l, 0.03);
    Fill(r, 0.021);
    float* det[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    for (auto _ : state)
    {
      dp.ProcessChannels(det, out, n, 2, states, link, true);
      benchmark::DoNotOptimize(ol.data());
      benchmark::ClobberMemory();
    }
    Report(state, n);
  }

  /// The reference: per channel y = g·x² + c·y in double, then √y smoothed by a one-pole, written as plainly as
  /// a hand-rolled follower would be.
  void ScalarFollower(benchmark::State& state)
  {
    int const n = int(state.range(0));
    std::size_t const count = static_cast<std::size_t>(n);
    std::vector<float> l(count), r(count), ol(count), orr(count);
    Fill(l, 0.03);
    Fill(r, 0.021);
    double const c = std::exp(-1.0 / (0.005 * Rate)), ca = std::exp(-1.0 / (0.001 * Rate));
    double const cr = std::exp(-1.0 / (0.01 * Rate));
    double power[2] = {0, 0}, envelope[2] = {0, 0};
    float const* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    for (auto _ : state)
    {
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
          double const x = in[ch][i];
          power[ch] = (1 - c) * x * x + c * power[ch];
          double const level = std::sqrt(power[ch]);
          double const k = level > envelope[ch] ? ca : cr;
          envelope[ch] = level + (envelope[ch] - level) * k;
          out[ch][i] = float(envelope[ch]);
        }
      benchmark::DoNotOptimize(ol.data());
      benchmark::ClobberMemory();
    }
    Report(state, n);
  }

  void SettingsPath(benchmark::State& state)
  {
    MDynamicsProcessor dp;
    for (auto _ : state)
    {
      MDynamicsProcessor::Settings s;
      MakeSettings(s);
      dp.Initialize(s);
      benchmark::DoNotOptimize(dp.outputGain);
    }
  }
}

namespace
{
  // The settings path's arithmetic in a plain loop: the soft-knee gain curve of the same item (threshold 0.1,
  // ratio 4, smoothing 0.5) at 20 points in decibels, the window and hold lengths in samples and the follower's
  // coefficient.
  void PlainSettings(benchmark::State& state)
  {
    std::vector<double> curve(20);
    for (auto _ : state)
    {
      double const threshold = 20.0 * std::log10(0.1);
      double const knee = 0.5 * 24.0;
      for (std::size_t i = 0; i < curve.size(); ++i)
      {
        double const x = -60.0 + 3.0 * double(i);
        double const over = x - threshold;
        double y = x;
        if (2.0 * over > knee)
          y = threshold + over / 4.0;
        else if (2.0 * over > -knee)
          y = x + (1.0 / 4.0 - 1.0) * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
        curve[i] = std::pow(10.0, (y - x) / 20.0);
      }
      double const window = std::round(0.005 * Rate);
      double const hold = std::round(0.002 * Rate);
      double const coefficient = std::exp(-1.0 / (0.005 * Rate));
      benchmark::DoNotOptimize(curve.data());
      benchmark::DoNotOptimize(window + hold + coefficient);
    }
  }
} // namespace

BENCHMARK(ProcessChannels)->ArgNames({"n", "link"})->ArgsProduct({{64, 512, 4096}, {0, 1}});
BENCHMARK(ScalarFollower)->ArgName("n")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(SettingsPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainSettings)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
