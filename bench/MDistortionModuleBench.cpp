// The distortion module per stereo sample (items: samples × 2 channels) at 64 and 512 samples: all panels on (gate,
// amp simulator with "Deep 2", every destroyer, equalizer) beside a plain -O3 tanh waveshaper loop over the same
// samples, timed in the same run (counters floor_ns_per_sample and times_floor); the chain with the amp simulator
// off; the per-block rebuild of the two channels' shapers (8 Hermite segments each). Each module benchmark also
// reports the median and the worst of 10,000 single blocks from a fresh set-up (per block index the least of several
// passes, the raw worst beside it: MBlockSpread.h), so the blocks from the 257th on,
// where the shapers are rebuilt every block, are among them (worst_over_median, and the median from block 257 on
// over the median before it), and the allocations over those blocks (must be 0). The multiband distortion module
// with 1, 3 and 6 analog bands, every band with all panels on, the same way (its floor: the tanh loop once per band).

#include "MBlockSpread.h"
#include "MDistortionPlain.h"
#include "modules/distortion/MDistortionPlugin.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
  using Clock = std::chrono::steady_clock;

  struct Buffers
  {
    explicit Buffers(int n)
    {
      for (int c = 0; c < 2; ++c)
      {
        ch[c].resize(std::size_t(n));
        out[c].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          ch[c][std::size_t(i)] = 0.4f * std::sin(float(i) * 0.013f * float(c + 1));
        in[c] = ch[c].data();
        outs[c] = out[c].data();
      }
    }
    std::vector<float> ch[2], out[2];
    float* in[2] = {};
    float* outs[2] = {};
  };

  template<class P>
  void Hold(P& p, double value)
  {
    p.SetEditedAndProcessing(value);
    p.SetPreviousValue(value);
  }

  std::unique_ptr<MDistortionPlugin> Module(bool ampOn)
  {
    MPluginCreateParams params("BenchModule", "");
    std::unique_ptr<MDistortionPlugin> m(static_cast<MDistortionPlugin*>(&MDistortionPluginBasicInterface(params)));
    m->InitializePlugin();
    m->ChannelsPerBus = 2;
    m->BaseChannelCount = 2;
    m->HostMaxBlockSize = 512;
    m->SampleRate = 48000.0;
    m->AmpSimulator.SetState(ampOn ? 1 : 0);
    m->Destroyer.SetState(1);
    m->Equalizer.SetState(1);
    m->Style.Value.SetIndex(2);
    for (auto* q : {&m->Devastator, &m->Fatalizer, &m->Annihilator, &m->Demolisher, &m->SampleHold, &m->Crusher})
      Hold(*q, 0.3);
    Hold(m->Reducer, 8000.0);
    Hold(m->GateThreshold, -70.0);
    m->SetupBasicPlugin();
    m->AnyChangeNotify();
    return m;
  }

  /// ns per stereo sample of the plain tanh loop over both channels of `b`, measured now.
  double TanhFloor(Buffers& b, int n)
  {
    int const reps = std::max(1, 2000000 / n);
    auto const start = Clock::now();
    for (int r = 0; r < reps; ++r)
    {
      DistortionPlain::Tanh(b.ch[0].data(), b.out[0].data(), n, 3.0f);
      DistortionPlain::Tanh(b.ch[1].data(), b.out[1].data(), n, 3.0f);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    double const ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return ns / (double(reps) * n);
  }

  /// p999 of the first pass's raw times.
  double RawP999(MBench::SpreadFigures const& f)
  {
    std::vector<double> v = f.First;
    std::sort(v.begin(), v.end());
    return v[v.size() * 999 / 1000];
  }

  /// Median, worst and allocations of 10,000 single blocks of a freshly set-up module (MBlockSpread.h: per block
  /// index the least time of several passes, each from a fresh set-up; the raw worst beside it).
  void BlockSpread(benchmark::State& state, MDistortionPlugin& m, Buffers& b, int n)
  {
    MBench::SpreadOptions const o;
    auto const f = MBench::MeasureSpread<MAllocationCounter>(
        [&]
        {
          m.SetupBasicPlugin();
          m.AnyChangeNotify();
        },
        [&]
        {
          m.ProcessBasicPlugin(b.in, b.outs, n);
          benchmark::DoNotOptimize(b.out[0].data());
        },
        o);
    // Across block 257: the median of the blocks from then on (the shapers rebuilt every block) over the median of
    // the 256 before it.
    double const before = MBench::Detail::MedianOf(std::vector<double>(f.Least.begin(), f.Least.begin() + 256));
    double const after = MBench::Detail::MedianOf(std::vector<double>(f.Least.begin() + 256, f.Least.end()));
    state.counters["rebuild_median_over_before"] = after / before;
    state.counters["p999_raw_ns"] = RawP999(f);
    MBench::ReportSpread(state, f, o);
    state.counters["allocations"] = double(f.Allocations);
  }

  void Chain(benchmark::State& state, bool ampOn)
  {
    int const n = int(state.range(0));
    auto m = Module(ampOn);
    Buffers b(n);
    auto const start = Clock::now();
    for (auto _ : state)
    {
      m->ProcessBasicPlugin(b.in, b.outs, n);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    double const ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    double const perSample = ns / (double(state.iterations()) * n);
    state.SetItemsProcessed(state.iterations() * 2 * n);
    double const floor = TanhFloor(b, n);
    state.counters["ns_per_sample"] = perSample;
    state.counters["floor_ns_per_sample"] = floor;
    state.counters["times_floor"] = perSample / floor;
    BlockSpread(state, *m, b, n);
  }

  /// The multiband module with `bands` active bands, each band as Module(true) sets it up.
  std::unique_ptr<MDistortionMBPlugin> Multiband(int bands)
  {
    MPluginCreateParams params("BenchModule", "");
    std::unique_ptr<MDistortionMBPlugin> m(static_cast<MDistortionMBPlugin*>(&MDistortionMBPluginInterface(params)));
    m->InitializePlugin();
    m->ChannelsPerBus = 2;
    m->HostChannels = 2;
    m->HostMaxBlockSize = 512;
    m->HostSampleRate = 48000.0;
    for (int i = 0; i < m->GetBandPluginCount(); ++i)
    {
      MDistortionPlugin& d = m->GetDistortionBand(i);
      d.Destroyer.SetState(1);
      d.Equalizer.SetState(1);
      d.Style.Value.SetIndex(2);
      for (auto* q : {&d.Devastator, &d.Fatalizer, &d.Annihilator, &d.Demolisher, &d.SampleHold, &d.Crusher})
        Hold(*q, 0.3);
      Hold(d.Reducer, 8000.0);
      Hold(d.GateThreshold, -70.0);
    }
    m->CreateDefaultBands(bands, false);
    m->Setup();
    for (int i = 0; i < m->GetBandPluginCount(); ++i)
      m->GetDistortionBand(i).AnyChangeNotify();
    m->PreProcessAudioInitial(512);
    return m;
  }

  void BM_DistortionMB(benchmark::State& state)
  {
    int const bands = int(state.range(0));
    int const n = int(state.range(1));
    auto m = Multiband(bands);
    Buffers b(n);
    // Main input and a silent side-chain.
    std::vector<float> side(std::size_t(n), 0.0f);
    float* in[4] = {b.in[0], b.in[1], side.data(), side.data()};
    auto const start = Clock::now();
    for (auto _ : state)
    {
      m->ProcessBasicPlugin(in, b.outs, n);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    double const ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    double const perSample = ns / (double(state.iterations()) * n);
    state.SetItemsProcessed(state.iterations() * 2 * n);
    double const floor = TanhFloor(b, n) * bands;
    state.counters["ns_per_sample"] = perSample;
    state.counters["floor_ns_per_sample"] = floor;
    state.counters["times_floor"] = perSample / floor;

    MBench::SpreadOptions const o;
    auto const f = MBench::MeasureSpread<MAllocationCounter>(
        [&]
        {
          m->Setup();
          m->PreProcessAudioInitial(n);
        },
        [&]
        {
          m->ProcessBasicPlugin(in, b.outs, n);
          benchmark::DoNotOptimize(b.out[0].data());
        },
        o);
    state.counters["p999_raw_ns"] = RawP999(f);
    MBench::ReportSpread(state, f, o);
    state.counters["allocations"] = double(f.Allocations);
  }

  void BM_DistortionAllPanels(benchmark::State& state)
  {
    Chain(state, true);
  }

  void BM_DistortionAmpOff(benchmark::State& state)
  {
    Chain(state, false);
  }

  void BM_PlainTanh(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Buffers b(n);
    for (auto _ : state)
    {
      DistortionPlain::Tanh(b.ch[0].data(), b.out[0].data(), n, 3.0f);
      DistortionPlain::Tanh(b.ch[1].data(), b.out[1].data(), n, 3.0f);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  void BM_ShaperRebuild(benchmark::State& state)
  {
    auto m = Module(true);
    for (auto _ : state)
    {
      m->OwnVoice.BuildShapers(*m);
      benchmark::DoNotOptimize(m->OwnVoice.Shapers.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(m->OwnVoice.Shapers.size()));
  }
} // namespace

BENCHMARK(BM_DistortionAllPanels)->Arg(64)->Arg(512);
BENCHMARK(BM_DistortionAmpOff)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainTanh)->Arg(64)->Arg(512);
BENCHMARK(BM_ShaperRebuild);
BENCHMARK(BM_DistortionMB)->Args({1, 64})->Args({1, 512})->Args({3, 64})->Args({3, 512})->Args({6, 64})->Args({6, 512});
