// The mixing modules per stereo sample (items: samples × 2 channels) at 64 and 512 samples, each beside its reference
// timed in the same run: the dynamics module with amp, plate and compressor (two of them, as the product holds)
// beside the landed convolution alone plus a plain -O3 one-pole compressor loop; the mixer in every merge mode beside the signal merger alone (and a plain -O3 mix loop);
// the band-pass with held settings beside the multi-filter kernel chain alone, and gliding at "HP 120" beside a plain
// -O3 direct-form-I loop. Each reports the median and the worst of 10,000 single blocks (per block index the least of
// several passes, the raw worst beside it: MBlockSpread.h), the reference's median, their ratio, the means and their
// ratio, the medians of even and odd blocks with each one's worst over its median, the median of block pairs with its
// ratio and the pairs' worst over their median, and the heap allocations of those blocks. The dynamics passes start
// 16 untimed blocks after their fresh set-up; those first blocks are timed apart ("first_blocks_worst_ns"). Within
// each dynamics pass the module's blocks and the reference's alternate in runs of 100 on one core, so that both see
// the machine's slow spells alike.

#include "MBlockSpread.h"
#include "MMixingModulesPlain.h"
#include "audio/kernels/MKernels.h"
#include "modules/bandpass/MBandPass2Plugin.h"
#include "modules/dynamics/MBrovanePlugin.h"
#include "modules/mixer/MMixerPlugin.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
  /// Two stereo input buses and one stereo output of n samples.
  struct Buffers
  {
    explicit Buffers(int n)
    {
      for (int c = 0; c < 4; ++c)
      {
        ch[c].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          ch[c][std::size_t(i)] = 0.5f * std::sin(float(i) * 0.01f * float(c + 1));
        in[c] = ch[c].data();
      }
      for (int c = 0; c < 2; ++c)
      {
        out[c].resize(std::size_t(n));
        outs[c] = out[c].data();
      }
    }
    std::vector<float> ch[4], out[2];
    float* in[4] = {};
    float* outs[2] = {};
  };

  template<class T>
  std::unique_ptr<T> Module(MAudioPlugin& (*creator)(MPluginCreateParams&), int inputBuses)
  {
    MPluginCreateParams params("BenchModule", "");
    std::unique_ptr<T> module(static_cast<T*>(&creator(params)));
    module->InitializePlugin();
    module->ChannelsPerBus = 2;
    module->BaseChannelCount = 2;
    module->HostMaxBlockSize = 512;
    module->SampleRate = 44100.0;
    module->InputBuses = module->CurrentInputBuses = inputBuses;
    module->SetupBasicPlugin();
    module->AnyChangeNotify();
    return module;
  }

  /// Times `block` per iteration (items: stereo samples of n), then the spreads of it and of `reference`, their passes
  /// in turn (MBlockSpread.h: per block index the least of several passes, `reset` before each pass of the module when
  /// given; the raw worst beside it).
  void TimeAgainst(benchmark::State& state, int n, std::function<void()> const& block,
                   std::function<void()> const& reference, std::function<void()> const& reset = {},
                   bool realTime = false, int warmUp = -1, std::function<void()> const& referenceReset = {},
                   MBench::SpreadOptions o = {}, std::function<void()> const& referenceAfterRun = {})
  {
    for (auto _ : state)
      block();
    state.SetItemsProcessed(state.iterations() * 2 * n);
    o.RealTime = realTime;
    o.WarmUp = warmUp >= 0 ? warmUp : reset ? 0 : 16;
    MBench::SpreadOptions referenceOptions = o;
    referenceOptions.WarmUp = 16;
    referenceOptions.AfterRun = referenceAfterRun;
    // The module's passes and the reference's in turn: a load change on the shared machine reaches both.
    auto const [module, base] = MBench::MeasureSpreadInTurn<MAllocationCounter>(
        [&]
        {
          if (reset)
            reset();
        },
        block, o,
        [&]
        {
          if (referenceReset)
            referenceReset();
        },
        reference, referenceOptions);
    MBench::ReportSpread(state, module, o);
    state.counters["worst_to_median"] = module.Worst / module.Median;
    state.counters["reference_median_ns"] = base.Median;
    state.counters["reference_worst_over_median"] = base.Worst / base.Median;
    state.counters["ratio_to_reference"] = module.Median / base.Median;
    state.counters["allocations"] = double(module.Allocations);
    // Blocks that alternate between two kinds of work (the convolution's caller-side work differs between the two
    // halves of its 128-sample blocks) put the median on the edge between the kinds when their costs differ: the mean
    // and the median of each parity show it.
    auto const parityMedian = [](MBench::SpreadFigures const& f, std::size_t parity)
    {
      std::vector<double> v;
      for (std::size_t i = parity; i < f.Least.size(); i += 2)
        v.push_back(f.Least[i]);
      return v.empty() ? 0.0 : MBench::Detail::MedianOf(v);
    };
    auto const mean = [](MBench::SpreadFigures const& f)
    {
      double sum = 0;
      for (double t : f.Least)
        sum += t;
      return f.Least.empty() ? 0.0 : sum / double(f.Least.size());
    };
    state.counters["mean_ns"] = mean(module);
    state.counters["reference_mean_ns"] = mean(base);
    state.counters["mean_ratio_to_reference"] = mean(module) / mean(base);
    state.counters["even_blocks_median_ns"] = parityMedian(module, 0);
    state.counters["odd_blocks_median_ns"] = parityMedian(module, 1);
    // Each kind's worst against its own median: a block slower than the blocks doing the same work.
    auto const parityWorst = [](MBench::SpreadFigures const& f, std::size_t parity)
    {
      double worst = 0;
      for (std::size_t i = parity; i < f.Least.size(); i += 2)
        worst = std::max(worst, f.Least[i]);
      return worst;
    };
    for (std::size_t parity : {0u, 1u})
    {
      double const median = parityMedian(module, parity);
      state.counters[parity == 0 ? "even_blocks_worst_over_median" : "odd_blocks_worst_over_median"] =
          median > 0 ? parityWorst(module, parity) / median : 0.0;
    }
    state.counters["reference_even_blocks_median_ns"] = parityMedian(base, 0);
    state.counters["reference_odd_blocks_median_ns"] = parityMedian(base, 1);
    // The median of such a set lies in the gap between the two kinds, where a few blocks on either side decide it,
    // so its ratio jumps between runs. Two consecutive blocks hold one of each kind: the median of the pairs (per
    // block, half a pair) is a figure of one kind of work, and its ratio is what the module's cost adds.
    auto const pairs = [](MBench::SpreadFigures const& f)
    {
      std::vector<double> v;
      for (std::size_t i = 0; i + 1 < f.Least.size(); i += 2)
        v.push_back(0.5 * (f.Least[i] + f.Least[i + 1]));
      return v;
    };
    auto const medianOf = [](std::vector<double> const& v) { return v.empty() ? 0.0 : MBench::Detail::MedianOf(v); };
    auto const worstOf = [](std::vector<double> const& v)
    { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    auto const modulePairs = pairs(module), basePairs = pairs(base);
    double const pairMedian = medianOf(modulePairs), basePairMedian = medianOf(basePairs);
    state.counters["pair_median_ns"] = pairMedian;
    state.counters["reference_pair_median_ns"] = basePairMedian;
    state.counters["pair_ratio_to_reference"] = pairMedian / basePairMedian;
    // The spread in the same unit: a block slower than its kind raises its pair by what it adds, against the
    // pairs' median instead of the edge between the kinds (with one kind, as at 512 samples, the block figures).
    state.counters["pair_worst_ns"] = worstOf(modulePairs);
    state.counters["pair_worst_over_median"] = pairMedian > 0 ? worstOf(modulePairs) / pairMedian : 0.0;
    state.counters["reference_pair_worst_over_median"] =
        basePairMedian > 0 ? worstOf(basePairs) / basePairMedian : 0.0;
    if (module.Worst > 2 * module.Median)
      state.SetLabel("blocks 0..127: " + MBench::SpreadPattern(module, 0, 128) +
                     ", reference: " + MBench::SpreadPattern(base, 0, 128));
  }

  template<class M>
  std::function<void()> ModuleBlock(M& m, Buffers& b, int n)
  {
    return [&m, &b, n]
    {
      m.ProcessBasicPlugin(b.in, b.outs, n);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    };
  }

  void BM_Mixer(benchmark::State& state)
  {
    int const n = int(state.range(0));
    int const mode = int(state.range(1));
    auto m = Module<MMixerPlugin>(MMixerPluginBasicInterface, 2);
    m->InputSets[1]->Mode.Value.SetIndex(mode);
    Buffers b(n);
    MSignalMerger merger;
    merger.Prepare(2, 44100.0, MSignalMergerMode::Enum(mode), MSignalMerger::GetDefaultMaxVibratoSize(44100.0), 0);
    Buffers r(n);
    TimeAgainst(state, n, ModuleBlock(*m, b, n),
                [&]
                {
                  merger.Process(r.in + 2, r.outs, n, 1.0, 0.0, 0, 0.5, 0.0, 0);
                  benchmark::DoNotOptimize(r.out[0].data());
                  benchmark::ClobberMemory();
                });
  }

  void BM_PlainMix(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Buffers b(n);
    for (auto _ : state)
    {
      MixingPlain::Mix(b.out[0].data(), b.ch[2].data(), n, 0.7f);
      MixingPlain::Mix(b.out[1].data(), b.ch[3].data(), n, 0.7f);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  /// A band-pass with only its high-pass panel on at `slope`, 632 Hz.
  std::unique_ptr<MBandPass2Plugin> HighPass(int slope)
  {
    auto m = Module<MBandPass2Plugin>(MBandPass2PluginBasicInterface, 1);
    m->HighPass.SetState(1);
    m->HighPassSlope.Value.SetIndex(slope);
    double const x = std::log10(632.4);
    m->HighPassFrequency.SetEditedAndProcessing(x);
    m->HighPassFrequency.SetPreviousValue(x);
    m->AnyChangeNotify();
    return m;
  }

  void BM_BandPassHeld(benchmark::State& state)
  {
    int const n = int(state.range(0));
    auto m = HighPass(int(state.range(1)));
    Buffers b(n);
    // The kernel chain alone over a copy of the module's sections.
    MMultiFilter<10> chain = {};
    MBandPass2Plugin::Design(chain, true, int(state.range(1)), 632.4, 0.7071067811865476, 44100.0, false);
    MMultiFilter<10>::State states[2] = {};
    Buffers r(n);
    TimeAgainst(state, n, ModuleBlock(*m, b, n),
                [&]
                {
                  for (int c = 0; c < 2; ++c)
                    MFilterMultiProcessSamplesPtr(chain.Filters, states[c].States, chain.Count, r.in[c], r.outs[c], n,
                                                  0);
                  benchmark::DoNotOptimize(r.out[0].data());
                  benchmark::ClobberMemory();
                });
  }

  void BM_BandPassGlide(benchmark::State& state)
  {
    int const n = int(state.range(0));
    auto m = HighPass(MHighPassType::HP120);
    Buffers b(n);
    bool up = false;
    auto const process = ModuleBlock(*m, b, n);
    // A plain cascade of ten biquads on both channels.
    MMultiFilter<10> chain = {};
    MBandPass2Plugin::Design(chain, true, MHighPassType::HP120, 632.4, 0.7071067811865476, 44100.0, false);
    double coefficients[50];
    for (int s = 0; s < 10; ++s)
    {
      MFilter const& f = chain.Filters[s];
      double const k[5] = {f.B0, f.B1, f.B2, f.A1, f.A2};
      std::copy(k, k + 5, coefficients + 5 * s);
    }
    double history[2][40] = {};
    Buffers r(n);
    TimeAgainst(
        state, n,
        [&]
        {
          up = !up;
          m->HighPassFrequency.SetEditedAndProcessing(std::log10(up ? 700.0 : 600.0));
          process();
        },
        [&]
        {
          for (int c = 0; c < 2; ++c)
          {
            std::copy(r.ch[c].begin(), r.ch[c].end(), r.out[c].begin());
            MixingPlain::Biquads(r.out[c].data(), n, coefficients, history[c], 10);
          }
          benchmark::DoNotOptimize(r.out[0].data());
          benchmark::ClobberMemory();
        },
        [&] { up = false; });
  }
  /// A dynamics module with its defaults (amp, the library's plate, compressor) set up for stereo at 44.1 kHz.
  std::unique_ptr<MBrovanePlugin> Dynamics()
  {
    MPluginCreateParams params("BenchModule", "");
    std::unique_ptr<MBrovanePlugin> m(static_cast<MBrovanePlugin*>(&MBrovanePluginBasicInterface(params)));
    m->InitializePlugin();
    m->ChannelsPerBus = 2;
    m->BaseChannelCount = 2;
    m->HostMaxBlockSize = 512;
    m->SampleRate = 44100.0;
    m->File.SetTextAndCustomPath(MStringT<60>(VH_BENCH_PLATE), true);
    MOnNotifyParams none;
    m->OnSampleChange(none);
    m->SetupBasicPlugin();
    m->AnyChangeNotify();
    return m;
  }

  /// `paced`: the blocks at the pace of real time at 44.1 kHz, fewer of them and fewer passes.
  void DynamicsBlocks(benchmark::State& state, bool paced)
  {
    int const n = int(state.range(0));
    auto first = Dynamics();
    auto second = Dynamics();
    if (first->Holder.Response.length <= 0)
    {
      state.SkipWithError("the impulse-response library is missing: build vh_impulse_responses");
      return;
    }
    Buffers b(n);
    Buffers b2(n);
    // The references: one convolution engine per channel with the same response, and the plain compressor loop, for
    // each of the two modules: each module's engines keep their own state, so both sets reach their transform blocks
    // on the same calls, as the modules' do.
    MAudioBuffer const& h = first->Holder.Response;
    MConvolution<float, 6> engines[2][2];
    MConvolution<float, 6>::State states[2][2];
    for (int pass = 0; pass < 2; ++pass)
      for (int c = 0; c < 2; ++c)
      {
        engines[pass][c].Initialize(h.samples[c % h.channelCount], h.length, 1);
        engines[pass][c].InitializeState(states[pass][c]);
      }
    Buffers r(n);
    float envelopes[2] = {0.0f, 0.0f};
    // From zeroed states before every pass, as the modules start fresh: the partitions fall on the same blocks.
    auto const freshReference = [&]
    {
      for (int pass = 0; pass < 2; ++pass)
      {
        for (int c = 0; c < 2; ++c)
          engines[pass][c].InitializeState(states[pass][c]);
        envelopes[pass] = 0.0f;
      }
    };
    auto const modules = [&]
    {
      first->ProcessBasicPlugin(b.in, b.outs, n);
      second->ProcessBasicPlugin(b2.in, b2.outs, n);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    };
    auto const fresh = [&]
    {
      first = Dynamics();
      second = Dynamics();
    };
    // The first blocks after a set-up read state the response's loading and partitioning pushed out of the caches:
    // timed apart (from fresh modules, every pass), the passes below start after WarmUpBlocks untimed blocks.
    constexpr int WarmUpBlocks = 16;
    MBench::SpreadOptions cold;
    cold.Count = WarmUpBlocks;
    cold.RealTime = state.range(1) != 0;
    auto const coldFigures = MBench::MeasureSpread(fresh, modules, cold);
    using Convolution = MConvolution<float, 6>;
    // Every convolution state of the modules' current processors, and of the reference.
    auto const moduleStates = [&](auto const& f)
    {
      for (auto* m : {first.get(), second.get()})
        for (int c = 0; c < m->Holder.GetCurrentProcessor().GetChannelCount(); ++c)
          f(m->Holder.GetCurrentProcessor().GetState(c));
    };
    auto const referenceStates = [&](auto const& f)
    {
      for (auto& pass : states)
        for (auto& s : pass)
          f(s);
    };
    // After each run of a side's blocks its pool tasks finish (untimed): the other side's blocks then share the
    // pool only with their own tasks, as in passes of one side alone.
    auto const settle = [](Convolution::State& s)
    {
      for (int k = Convolution::CallerLevel + 1; k < s.GetStageCount(); ++k)
        s.GetStage(k).TaskWait();
    };
    MBench::SpreadOptions pace;
    // The module's blocks and the reference's alternate in runs of 100 within each pass (about 1 ms at 64
    // samples, 9 ms at 512): the machine's slow spells then reach both sides alike.
    pace.InTurnChunk = 100;
    pace.AfterRun = [&] { moduleStates(settle); };
    if (paced)
    {
      // About 3 s of sound a pass (the plate's length), 5 passes.
      pace.PeriodNs = 1e9 * n / 44100.0;
      pace.Count = std::max(16, 131072 / n);
      pace.Repetitions = 5;
      state.counters["period_ns"] = pace.PeriodNs;
    }
    TimeAgainst(
        state, n, modules,
        [&]
        {
          for (int pass = 0; pass < 2; ++pass)
          {
            for (int c = 0; c < 2; ++c)
              engines[pass][c].ProcessSamples(states[pass][c], r.in[c], r.outs[c], n);
            MixingPlain::Compressor(r.outs[0], r.outs[1], n, 0.01f, 0.001f, 0.1f, 20.0f, envelopes[pass]);
          }
          benchmark::DoNotOptimize(r.out[0].data());
          benchmark::ClobberMemory();
        },
        // Fresh modules for every pass: the convolution's partitions then fall on the same blocks.
        fresh, state.range(1) != 0, WarmUpBlocks, freshReference, pace, [&] { referenceStates(settle); });
    state.counters["first_blocks_worst_ns"] = coldFigures.Worst;
    state.counters["first_blocks_worst_over_median"] =
        coldFigures.Worst / std::max(1.0, state.counters["median_ns"].value);
    // The last pass's block boundaries that found a level's pool task unfinished when its result was due (waited
    // for or taken back and run here), over both modules' channels and over the reference's states: the pool waits
    // each spread includes (their difference, not the module's count alone, is what the pool's lateness adds to the
    // ratio). Per pool level (2 and up), which task came late tells the waker's interval (a level-2 task has four
    // blocks of 512 samples and the plate's lead of 1280 samples, about 0.55 ms back to back) from a queue behind
    // long tasks (the top level's).
    auto const poolCounters = [&](std::string const& prefix, auto const& forEachState)
    {
      long long waits = 0, takenBack = 0, late[6] = {};
      forEachState(
          [&](Convolution::State const& s)
          {
            waits += s.GetBoundaryWaits();
            takenBack += s.GetTakenBackCount();
            for (int k = Convolution::CallerLevel + 1; k < 6; ++k)
              late[k] += s.GetLateCount(k);
          });
      state.counters[prefix + "boundary_waits"] = double(waits);
      state.counters[prefix + "taken_back"] = double(takenBack);
      for (int k = Convolution::CallerLevel + 1; k < 6; ++k)
        state.counters[prefix + "late_level" + std::to_string(k)] = double(late[k]);
    };
    poolCounters("", moduleStates);
    poolCounters("reference_", referenceStates);
  }

  void BM_Dynamics(benchmark::State& state) { DynamicsBlocks(state, false); }
  void BM_PacedDynamics(benchmark::State& state) { DynamicsBlocks(state, true); }
} // namespace

// The second argument: the blocks timed on a real-time thread, as a host's audio thread runs them (the convolution's
// pool workers then cannot preempt it).
// A fixed count of timed iterations: the function runs once, and so does its spread (Google Benchmark would
// otherwise call it again for each iteration count it tries, timing every pass of the spread each time).
BENCHMARK(BM_Dynamics)->ArgsProduct({{64, 512}, {0, 1}})->Iterations(2000);
// The same blocks at the pace of real time (the pool's workers then have a block's time for their tasks), beside
// the figures above, which run the blocks back to back.
BENCHMARK(BM_PacedDynamics)->ArgsProduct({{64, 512}, {0, 1}})->Iterations(2000);
BENCHMARK(BM_Mixer)->ArgsProduct({{64, 512}, {0, 1, 2, 3, 4, 5, 6, 7}});
BENCHMARK(BM_PlainMix)->Arg(64)->Arg(512);
BENCHMARK(BM_BandPassHeld)->ArgsProduct({{64, 512}, {MHighPassType::HP12, MHighPassType::HP48, MHighPassType::HP120}});
BENCHMARK(BM_BandPassGlide)->Arg(64)->Arg(512);
