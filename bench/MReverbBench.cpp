// Reverb settings generation: Generate for two channels of a network that takes 256 delays and 256 + 256
// coefficients, with every pool ordered and the second channel drawn afresh and blended (the most work a
// regeneration does), beside the 64-sample block period at 48 kHz it must fit in and a plain -O3 loop of as many
// draws with a std::stable_sort of 256 ints (/1), and the same loop sorting as many pools as Generate orders (/6:
// three pools on each channel). "allocations" counts heap allocations per regeneration after Reserve (0 expected).
// Target: under 50 µs, at most 3 × the plain loop.
//
// The network "r" (the module's reverberator), stereo at 48 kHz, module default settings, at Complexity 1, 8 and 64
// and blocks of 32, 64, 512 and 4096 samples, with the damping shelves off, on at step 1 and on at step 2: ns per
// sample per channel as the median and the worst of 10,000 single blocks (1,000 of 4096 samples; per block index the
// least of several passes from the same reset state, the raw worst beside it: MBlockSpread.h), beside the block
// period, and, in the same run, the plain sample loop of the same lines, gains and ring (MReverbPlain, -O3, no
// shelves: plain_ns) and libsox's "reverb" at its defaults over the same stereo input block by block (sox_ns).
// Targets: at Complexity 8 and 64 with blocks of 64 or more, at most the plain loop's time (times_plain <= 1); worst
// block within 2 × the median at 64 and 512 (worst_over_median).
//
// The reverb module's block path (ProcessBasicPlugin), stereo at 48 kHz, blocks of 64 and 512: at the product's
// settings (Dry/Wet 0.5, damping off), at the module's defaults, and at the defaults modulated with both cuts moving
// every block; ns per sample per channel, median and worst of 10,000 blocks, beside the plain loop of the same lines
// and libsox's reverb in the same run. Goals at the product's settings: at most 1.25 × the plain loop, worst within
// 2 × the median. Regeneration blocks (Length, Size or Seed changed before every 64-sample block, then the block) at
// Complexity 8 and 64: the first (to Size 1), the median and the worst in µs beside the block period; goal below
// it at Complexity 8.

#include "MBlockSpread.h"
#include "MReverbPlain.h"
#include "modules/reverb/MRSFDNSparse.h"
#include "modules/reverb/MRSProcessor.h"
#include "modules/reverb/MTassidorPlugin.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>
#include <sox.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
  constexpr int Lines = 256;
  constexpr double BlockPeriodMicroseconds = 64.0 / 48000.0 * 1e6;

  class Needing final : public MRS::Processor
  {
  public:
    void UpdateRequirements(MRS::GeneratorSettings const&, MRS::Requirements& r) override
    {
      r.delayCount += Lines;
      r.coefficientACount += Lines;
      r.coefficientBCount += Lines;
    }
    void ProcessChannel(int, float*, float*, int) override {}
    void ProcessMultiChannel(float**, float**, int, int) override {}
  };

  void BM_Generate(benchmark::State& state)
  {
    Needing network;
    MRS::Settings channels[2];
    for (MRS::Settings& s : channels)
      s.Reserve(Lines, Lines, Lines);
    MRS::GeneratorSettings gs;
    gs.sampleRate = 48000;
    gs.size = 0.6;
    gs.spareValue = 0;
    gs.independentDelays = 1;
    gs.delayWidth = gs.coefficientAWidth = gs.coefficientBWidth = 0.5;
    gs.delayOrder = MRS::Order::Up2Sets;
    gs.coefficientAOrder = MRS::Order::Down;
    gs.coefficientBOrder = MRS::Order::Up4Sets;
    long long allocations = 0;
    int seed = 0;
    for (auto _ : state)
    {
      gs.seed = ++seed & 1; // a changed seed: every call regenerates
      MAllocationCounter counter;
      benchmark::DoNotOptimize(channels[0].Generate(network, gs, 0, nullptr));
      benchmark::DoNotOptimize(channels[1].Generate(network, gs, 1024, &channels[0]));
      allocations += counter.GetCount();
    }
    state.counters["allocations"] = double(allocations) / double(state.iterations());
    state.counters["block_period_us"] = BlockPeriodMicroseconds;
  }

  void BM_PlainDrawsAndStableSort(benchmark::State& state)
  {
    std::vector<int> values(Lines);
    unsigned seed = 0;
    int const sorts = int(state.range(0));
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(ReverbPlain::DrawsAndSort(++seed, 2 * 3 * Lines, values.data(), Lines, sorts));
      benchmark::ClobberMemory();
    }
    state.counters["block_period_us"] = BlockPeriodMicroseconds;
  }

  using Clock = std::chrono::steady_clock;

  MRS::GeneratorSettings NetworkSettings(int complexity, int shelves)
  {
    MRS::GeneratorSettings gs;
    gs.sampleRate = 48000;
    gs.channelCount = 2;
    gs.complexity = complexity;
    gs.length = 2.0;
    gs.seed = 12345678;
    gs.delayMin = 0.05;
    gs.delayMax = 0.5;
    gs.delayShape = -1;
    gs.delayWidth = 0.2;
    gs.dampLow = gs.dampHigh = shelves > 0;
    gs.dampLowFrequency = 200, gs.dampLowGain = -3, gs.dampLowQ = 0.7;
    gs.dampHighFrequency = 6000, gs.dampHighGain = -6, gs.dampHighQ = 0.7;
    gs.dampLowStep = gs.dampHighStep = shelves > 1 ? 2 : 1;
    return gs;
  }

  std::vector<float> Input(int n, int channel)
  {
    std::vector<float> v(static_cast<std::size_t>(n));
    std::uint32_t state = 1u + unsigned(channel);
    for (float& x : v)
    {
      state = state * 1664525u + 1013904223u;
      x = 0.25f * (float(state >> 8) / 16777216.0f - 0.5f);
    }
    return v;
  }

  /// ns per sample of libsox's reverb at its defaults over stereo blocks of n samples, total samples per channel.
  double SoxReverb(std::vector<float> const (&in)[2], int n, int total)
  {
    static bool const initialised = sox_init() == SOX_SUCCESS;
    if (!initialised)
      return -1;
    sox_effect_t* e = sox_create_effect(sox_find_effect("reverb"));
    if (!e)
      return -1;
    sox_effect_options(e, 0, nullptr);
    e->in_signal.rate = 48000;
    e->in_signal.channels = 2;
    e->in_signal.precision = 32;
    e->in_signal.length = 0;
    e->out_signal = e->in_signal;
    if (e->handler.start(e) != SOX_SUCCESS)
    {
      std::free(e);
      return -1;
    }
    std::vector<sox_sample_t> interleaved(std::size_t(2 * n)), output(std::size_t(2 * n));
    double ns = 0;
    for (int start = 0; start + n <= total; start += n)
    {
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
          interleaved[std::size_t(2 * i + c)] = sox_sample_t(in[c][std::size_t(start + i) % in[c].size()] * 2.0e9f);
      auto const t0 = Clock::now();
      std::size_t done = 0;
      while (done < std::size_t(2 * n))
      {
        std::size_t isamp = std::size_t(2 * n) - done, osamp = std::size_t(2 * n);
        e->handler.flow(e, interleaved.data() + done, output.data(), &isamp, &osamp);
        if (isamp == 0)
          break;
        done += isamp;
      }
      ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(output.data());
    }
    e->handler.stop(e);
    e->handler.kill(e);
    std::free(e->priv);
    std::free(e);
    return ns / (double(total / n * n) * 2);
  }

  void BM_Network(benchmark::State& state)
  {
    int const complexity = int(state.range(0));
    int const n = int(state.range(1));
    int const shelves = int(state.range(2));
    MRS::GeneratorSettings const gs = NetworkSettings(complexity, shelves);
    MRS::Reverb network;
    MRS::Settings records[2];
    for (int c = 0; c < 2; ++c)
    {
      records[c].Reserve(4 * 64, 4 * 64, 4 * 64);
      records[c].Generate(network, gs, 1024 * c, c ? &records[0] : nullptr);
    }
    int longest = 1;
    for (auto const& r : records)
      for (auto d : r.delays)
        longest = std::max(longest, int(d));
    network.Reserve(2, complexity, longest);
    for (int c = 0; c < 2; ++c)
    {
      MRS::Settings s = records[c];
      network.Initialize(c, s);
    }

    int const blocks = n >= 4096 ? 1000 : 10000;
    int const span = std::min(blocks * n, 1 << 20);
    std::vector<float> const in[2] = {Input(span, 0), Input(span, 1)};
    std::vector<float> buffer[2] = {std::vector<float>(std::size_t(n)), std::vector<float>(std::size_t(n))};
    float* io[2] = {buffer[0].data(), buffer[1].data()};
    auto fill = [&](int block) {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
          buffer[c][std::size_t(i)] = in[c][std::size_t(block * n + i) % in[c].size()];
    };

    // Every pass from the same state: the network reset and initialised again (its lines silent, nothing staged),
    // then a second of warm-up (every line read and written once, the kernels chosen).
    auto reset = [&]
    {
      network.Reset();
      for (int c = 0; c < 2; ++c)
      {
        MRS::Settings s = records[c];
        network.Initialize(c, s);
      }
      for (int b = 0; b * n < 48000; ++b)
      {
        fill(b);
        network.ProcessMultiChannel(io, io, n, 2);
      }
    };
    MBench::SpreadOptions o;
    o.Count = blocks;
    MBench::SpreadFigures f;
    for (auto _ : state)
      f = MBench::MeasureSpreadPrepared<MAllocationCounter>(
          reset, fill,
          [&]
          {
            network.ProcessMultiChannel(io, io, n, 2);
            benchmark::DoNotOptimize(io[0]);
          },
          o);
    long long const allocations = f.Allocations;
    double const median = f.Median / (2.0 * n);

    // The plain loop over as many samples, per channel.
    ReverbPlain::Network plain[2] = {ReverbPlain::Network(records[0], complexity),
                                     ReverbPlain::Network(records[1], complexity)};
    std::vector<float> out(static_cast<std::size_t>(n));
    double plainNs = 0;
    for (int b = 0; b < blocks; ++b)
    {
      fill(b);
      auto const t0 = Clock::now();
      for (int c = 0; c < 2; ++c)
        plain[c].Process(buffer[c].data(), out.data(), n);
      plainNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(out.data());
    }
    plainNs /= double(blocks) * n * 2;

    MBench::ReportSpread(state, f, o, "", 1.0 / (2.0 * n));
    state.counters["block_period_ns"] = 1e9 / 48000.0;
    state.counters["plain_ns"] = plainNs;
    state.counters["times_plain"] = median / plainNs;
    state.counters["sox_ns"] = SoxReverb(in, n, std::min(blocks, 2000) * n);
    state.counters["allocations"] = double(allocations);
  }

  /// A stereo reverb module at 48 kHz for blocks of n: kind 0 the product's settings, 1 the module's defaults, 2 the
  /// defaults modulated (the cuts move in the loop).
  struct ReverbModule
  {
    MPluginCreateParams params{"Bench", ""};
    std::unique_ptr<MAudioPlugin> owned{&MTassidorPluginBasicInterface(params)};
    MTassidorPlugin& p = static_cast<MTassidorPlugin&>(*owned);
    ReverbModule(int kind, int n, int complexity = 8)
    {
      p.InitializePlugin();
      p.ChannelsPerBus = 2;
      p.BaseChannelCount = 2;
      p.SampleRate = 48000.0;
      p.HostMaxBlockSize = n;
      if (kind == 0)
      {
        p.DampLow.SetState(0);
        p.DampHigh.SetState(0);
        Hold(p.DryWet, 0.5);
      }
      if (kind == 2)
        Hold(p.Modulation, 0.5);
      p.Complexity.Value.SetValue(complexity);
      p.SetupBasicPlugin();
      p.AnyChangeNotify();
    }
    template<class P>
    static void Hold(P& parameter, double value)
    {
      parameter.SetEditedAndProcessing(value);
      parameter.SetPreviousValue(value);
    }
  };

  void BM_Module(benchmark::State& state)
  {
    int const kind = int(state.range(0));
    int const n = int(state.range(1));
    auto module = std::make_unique<ReverbModule>(kind, n);
    int const blocks = 10000;
    int const span = std::min(blocks * n, 1 << 20);
    std::vector<float> const in[2] = {Input(span, 0), Input(span, 1)};
    std::vector<float> input[2] = {std::vector<float>(std::size_t(n)), std::vector<float>(std::size_t(n))};
    std::vector<float> output[2] = {std::vector<float>(std::size_t(n)), std::vector<float>(std::size_t(n))};
    float* ins[2] = {input[0].data(), input[1].data()};
    float* outs[2] = {output[0].data(), output[1].data()};
    auto fill = [&](int block) {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
          input[c][std::size_t(i)] = in[c][std::size_t(block * n + i) % in[c].size()];
      if (kind == 2)
      {
        module->p.LowCut.SetEditedAndProcessing(std::log10(block % 2 ? 80.0 : 120.0));
        module->p.HighCut.SetEditedAndProcessing(std::log10(block % 2 ? 8000.0 : 9000.0));
      }
    };
    // Every pass from a fresh module and the same second of warm-up.
    auto reset = [&]
    {
      module = std::make_unique<ReverbModule>(kind, n);
      for (int b = 0; b * n < 48000; ++b)
      {
        fill(b);
        module->p.ProcessBasicPlugin(ins, outs, n);
      }
    };
    MBench::SpreadOptions o;
    o.Count = blocks;
    MBench::SpreadFigures f;
    for (auto _ : state)
      f = MBench::MeasureSpreadPrepared<MAllocationCounter>(
          reset, fill,
          [&]
          {
            module->p.ProcessBasicPlugin(ins, outs, n);
            benchmark::DoNotOptimize(outs[0]);
          },
          o);
    long long const allocations = f.Allocations;
    double const median = f.Median / (2.0 * n);
    MTassidorPlugin& p = module->p;

    // The plain loop of the module's own lines.
    auto& voice = p.OwnVoice;
    ReverbPlain::Network plain[2] = {ReverbPlain::Network(*voice.ChannelSettings[0], p.Complexity.Value.GetValue()),
                                     ReverbPlain::Network(*voice.ChannelSettings[1], p.Complexity.Value.GetValue())};
    std::vector<float> out(static_cast<std::size_t>(n));
    double plainNs = 0;
    for (int b = 0; b < blocks; ++b)
    {
      fill(b);
      auto const t0 = Clock::now();
      for (int c = 0; c < 2; ++c)
        plain[c].Process(input[c].data(), out.data(), n);
      plainNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(out.data());
    }
    plainNs /= double(blocks) * n * 2;

    MBench::ReportSpread(state, f, o, "", 1.0 / (2.0 * n));
    state.counters["plain_ns"] = plainNs;
    state.counters["times_plain"] = median / plainNs;
    state.counters["sox_ns"] = SoxReverb(in, n, 2000 * n);
    state.counters["allocations"] = double(allocations);
  }

  void ModuleCases(benchmark::internal::Benchmark* b)
  {
    for (int kind : {0, 1, 2})
      for (int n : {64, 512})
        b->Args({kind, n});
    b->ArgNames({"settings", "block"});
  }

  void BM_Regeneration(benchmark::State& state)
  {
    int const which = int(state.range(0));
    int const complexity = int(state.range(1));
    int const n = 64;
    auto module = std::make_unique<ReverbModule>(0, n, complexity);
    int const blocks = 2000;
    std::vector<float> const in[2] = {Input(blocks * n, 0), Input(blocks * n, 1)};
    std::vector<float> output[2] = {std::vector<float>(std::size_t(n)), std::vector<float>(std::size_t(n))};
    float* outs[2] = {output[0].data(), output[1].data()};
    float* ins[2] = {};
    // Regenerations take up to milliseconds each: three passes.
    // Each block: the setting changed (untimed), then the change notification and the block (timed).
    auto change = [&](int b)
    {
      MTassidorPlugin& p = module->p;
      ins[0] = const_cast<float*>(in[0].data()) + b * n;
      ins[1] = const_cast<float*>(in[1].data()) + b * n;
      if (which == 0)
        p.Length.SetEditedAndProcessing(b % 2 ? 2.0 : 2.5);
      else if (which == 1)
        p.Size.SetEditedAndProcessing(b % 2 ? 0.5 : 1.0);
      else
        p.Seed.Value.SetValue(1000 + b);
    };
    MBench::SpreadOptions o;
    o.Count = blocks;
    o.Repetitions = 3;
    MBench::SpreadFigures f;
    for (auto _ : state)
      f = MBench::MeasureSpreadPrepared<MAllocationCounter>(
          [&] { module = std::make_unique<ReverbModule>(0, n, complexity); }, change,
          [&]
          {
            module->p.AnyChangeNotify();
            module->p.ProcessBasicPlugin(ins, outs, n);
            benchmark::DoNotOptimize(outs[0]);
          },
          o);
    state.counters["first_us"] = f.Least[0] / 1000.0;
    state.counters["median_us"] = f.Median / 1000.0;
    state.counters["worst_us"] = f.Worst / 1000.0;
    state.counters["worst_raw_us"] = f.RawWorst / 1000.0;
    state.counters["block_period_us"] = BlockPeriodMicroseconds;
    state.counters["allocations"] = double(f.Allocations);
  }

  void NetworkCases(benchmark::internal::Benchmark* b)
  {
    for (int complexity : {1, 8, 64})
      for (int n : {32, 64, 512, 4096})
        for (int shelves : {0, 1, 2})
          b->Args({complexity, n, shelves});
    b->ArgNames({"complexity", "block", "shelves"});
  }
} // namespace

BENCHMARK(BM_Network)->Apply(NetworkCases)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Module)->Apply(ModuleCases)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Regeneration)
    ->ArgsProduct({{0, 1, 2}, {8, 64}})
    ->ArgNames({"length_size_seed", "complexity"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainDrawsAndStableSort)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
