// The product's block through the host interface's ProcessAudio (as every adapter calls it), stereo at 48 kHz with
// a sine input, beside a plain chain of the same buffer copies (one stereo copy per module slot of the product's
// graph, nested slots counted) timed in the same run: the default product at 1, 32, 64, 512 and 4096 samples; at 512
// (and 64) samples with 1, 8 and 32 automation points on its host parameters and with 32 MIDI notes; the full 6 × 16
// grid of pass-through modules inside its host's block; 64 instances in turn beside one; and the worst and median
// block over 10,000 blocks (thread CPU time) at 64 and 512 samples. Counters: ns per block, the plain chain's ns per
// block and their ratio (plain_over_product: 1 would be the plain chain's speed); with events also the same
// instance's eventless block of that length, timed in the same run, and the ratio to it (over_eventless).

#include "MAdapterBenchSupport.h"
#include "MModularBenchSupport.h"
#include "kernel/events/MRealtimeThread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
  constexpr int MaxBlock = 4096;

  double ThreadNanoseconds()
  {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
  }

  /// Module slots of a graph, nested grids' slots counted.
  int CountSlots(MAudioPlugin& plugin)
  {
    auto* grid = dynamic_cast<MAudioPluginModular*>(&plugin);
    if (!grid)
      return 0;
    int count = 0;
    for (int l = 0; l < grid->GetGridLineCount(); ++l)
      for (int c = 0; c < MAudioPluginModular::SlotsPerLine; ++c)
        if (auto* cell = grid->GetCell(l, c); cell && cell->plugin)
          count += 1 + CountSlots(*cell->plugin);
    return count;
  }

  /// Stereo sine input and two outputs of MaxBlock samples.
  struct HostBuffers
  {
    HostBuffers() : in(2, std::vector<float>(MaxBlock)), out(2, std::vector<float>(MaxBlock))
    {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < MaxBlock; ++i)
          in[std::size_t(c)][std::size_t(i)] = 0.25f * std::sin(0.01f * float(i + 100 * c));
      for (int c = 0; c < 2; ++c)
      {
        inPointers[c] = in[std::size_t(c)].data();
        outPointers[c] = out[std::size_t(c)].data();
      }
    }
    std::vector<std::vector<float>> in, out;
    float* inPointers[2] = {};
    float* outPointers[2] = {};
  };

  /// The plain chain's median ns per block of `n` samples over `slots` copies (21 runs of enough blocks for 2 ms).
  double PlainChainNanoseconds(int slots, int n)
  {
    MModularBench::Buffers lines(n), out(n);
    int reps = 1;
    for (double t0 = ThreadNanoseconds(); ThreadNanoseconds() - t0 < 2e6; reps *= 2)
      for (int i = 0; i < reps; ++i)
        MModularBench::PlainChain(lines, out, slots, n);
    std::vector<double> runs;
    for (int k = 0; k < 21; ++k)
    {
      double const t0 = ThreadNanoseconds();
      for (int i = 0; i < reps; ++i)
        MModularBench::PlainChain(lines, out, slots, n);
      runs.push_back((ThreadNanoseconds() - t0) / reps);
    }
    std::nth_element(runs.begin(), runs.begin() + 10, runs.end());
    return runs[10];
  }

  /// `spent`: the thread CPU time of the measured loop.
  void ReportAgainstPlain(benchmark::State& state, double spent, int slots, int n)
  {
    double const perBlock = spent / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    double const plain = PlainChainNanoseconds(std::max(slots, 1), n);
    state.counters["ns_per_block"] = perBlock;
    state.counters["plain_ns"] = plain;
    state.counters["plain_over_product"] = plain / perBlock;
    state.counters["slots"] = slots;
  }

  /// What a block carries besides audio: automation points spread evenly over the continuous host parameters, or
  /// MIDI notes (on and off in turn) spread evenly over the block.
  struct Events
  {
    int automationPoints = 0;
    int midiNotes = 0;
    void Schedule(MAudioPlugin& plugin, int n, long long block) const
    {
      // Dry/Wet and the three gains; the stepped switches would take their values at once.
      static constexpr int continuous[] = {2, 4, 5, 6};
      for (int k = 0; k < automationPoints; ++k)
      {
        int const index = continuous[k % 4];
        double const value = ((block + k / 4) & 1) ? 0.7 : 0.3;
        plugin.ProcessHostAutomationRequest(int((long long)(k + 1) * n / automationPoints) - 1, index, value);
      }
      for (int k = 0; k < midiNotes; ++k)
      {
        char message[4] = {char(k & 1 ? 0x80 : 0x90), char(60 + (k / 2) % 12), char(k & 1 ? 0 : 100), 0};
        plugin.ScheduleMIDIEvent(int((long long)k * n / midiNotes), message);
      }
    }
  };

  /// The median ns per eventless block of `n` samples of `product` (21 runs of enough blocks for 2 ms).
  double EventlessNanoseconds(MAdapterBench::Product& product, HostBuffers& buffers, int n)
  {
    for (int i = 0; i < 64; ++i)
      product.iface.ProcessAudio(buffers.inPointers, buffers.outPointers, n);
    int reps = 1;
    for (double t0 = ThreadNanoseconds(); ThreadNanoseconds() - t0 < 2e6; reps *= 2)
      for (int i = 0; i < reps; ++i)
        product.iface.ProcessAudio(buffers.inPointers, buffers.outPointers, n);
    std::vector<double> runs;
    for (int k = 0; k < 21; ++k)
    {
      double const t0 = ThreadNanoseconds();
      for (int i = 0; i < reps; ++i)
      {
        product.iface.ProcessAudio(buffers.inPointers, buffers.outPointers, n);
        benchmark::ClobberMemory();
      }
      runs.push_back((ThreadNanoseconds() - t0) / reps);
    }
    std::nth_element(runs.begin(), runs.begin() + 10, runs.end());
    return runs[10];
  }

  void RunProduct(benchmark::State& state, int n, Events events)
  {
    MAdapterBench::Product product(MaxBlock);
    HostBuffers buffers;
    MAudioPlugin& plugin = product.Plugin();
    int const slots = CountSlots(plugin);
    MRealtimeThread::Scope realtime;
    long long block = 0;
    // Awake and settled: the first blocks leave the sleep and run the set-up's first changes.
    for (int i = 0; i < 64; ++i)
      product.iface.ProcessAudio(buffers.inPointers, buffers.outPointers, n);
    double const t0 = ThreadNanoseconds();
    for (auto _ : state)
    {
      events.Schedule(plugin, n, block++);
      product.iface.ProcessAudio(buffers.inPointers, buffers.outPointers, n);
      benchmark::DoNotOptimize(buffers.out[0][0]);
      benchmark::ClobberMemory();
    }
    double const spent = ThreadNanoseconds() - t0;
    ReportAgainstPlain(state, spent, slots, n);
    if (events.automationPoints > 0 || events.midiNotes > 0)
    {
      // The same instance's eventless block in the same run: the reference of the events' goal.
      double const eventless = EventlessNanoseconds(product, buffers, n);
      state.counters["eventless_ns"] = eventless;
      state.counters["over_eventless"] = state.counters["ns_per_block"] / eventless;
    }
  }

  void BM_ProductBlock(benchmark::State& state)
  {
    RunProduct(state, int(state.range(0)), {});
    state.SetLabel("default product");
  }

  void BM_ProductBlockAutomation(benchmark::State& state)
  {
    int const points = int(state.range(1));
    RunProduct(state, int(state.range(0)), {points, 0});
    state.SetLabel(std::to_string(points) + " automation points");
  }

  void BM_ProductBlockMIDI(benchmark::State& state)
  {
    int const notes = int(state.range(1));
    RunProduct(state, int(state.range(0)), {0, notes});
    state.SetLabel(std::to_string(notes) + " MIDI notes");
  }

  /// The full grid of pass-through modules inside its host's own block (locks, transport, guard), as a host runs
  /// it, beside the plain chain of its 96 copies.
  void BM_FullGridBlock(benchmark::State& state)
  {
    int const n = int(state.range(0));
    MModularBench::Grid grid(6, 1, false, MaxBlock);
    MModularBench::Full(grid);
    grid.host.Setup();
    grid.host.Sleeping = 0;
    HostBuffers buffers;
    MMIDIState record = MModularBench::PlayingRecord();
    MRealtimeThread::Scope realtime;
    double const t0 = ThreadNanoseconds();
    for (auto _ : state)
    {
      grid.host.Full_Process(buffers.inPointers, buffers.outPointers, n, record);
      record.samplePosition += n;
      benchmark::ClobberMemory();
    }
    ReportAgainstPlain(state, ThreadNanoseconds() - t0, CountSlots(grid.host), n);
    state.SetLabel("full 6x16 grid");
  }

  /// `range(0)` instances processed in turn at 256 samples on one thread, as a host with many instances runs them:
  /// ns per instance and block, beside the single instance's in the same run.
  void BM_ProductInstances(benchmark::State& state)
  {
    int const count = int(state.range(0));
    int const n = 256;
    std::vector<std::unique_ptr<MAdapterBench::Product>> products;
    for (int i = 0; i < count; ++i)
      products.push_back(std::make_unique<MAdapterBench::Product>(n));
    HostBuffers buffers;
    MRealtimeThread::Scope realtime;
    for (int i = 0; i < 16; ++i)
      for (auto& p : products)
        p->iface.ProcessAudio(buffers.inPointers, buffers.outPointers, n);
    double const t0 = ThreadNanoseconds();
    for (auto _ : state)
      for (auto& p : products)
      {
        p->iface.ProcessAudio(buffers.inPointers, buffers.outPointers, n);
        benchmark::ClobberMemory();
      }
    double const perInstance =
        (ThreadNanoseconds() - t0) / double(std::max<benchmark::IterationCount>(state.iterations(), 1)) / count;
    // The single instance in the same run: the reference for the per-instance goal.
    MAdapterBench::Product& one = *products.front();
    double best = 1e300;
    for (int k = 0; k < 5; ++k)
    {
      double const t = ThreadNanoseconds();
      for (int i = 0; i < 200; ++i)
        one.iface.ProcessAudio(buffers.inPointers, buffers.outPointers, n);
      best = std::min(best, (ThreadNanoseconds() - t) / 200.0);
    }
    state.counters["ns_per_instance_block"] = perInstance;
    state.counters["single_instance_ns"] = best;
    state.counters["over_single"] = perInstance / best;
    state.SetLabel(std::to_string(count) + " instances, 256 samples");
  }

  /// 10,000 blocks each timed alone (thread CPU time): the median and the worst, beside the plain chain's.
  template<class Block>
  void WorstAndMedian(benchmark::State& state, Block&& block, char const* prefix)
  {
    std::vector<double> times(10000);
    for (double& t : times)
    {
      double const t0 = ThreadNanoseconds();
      block();
      t = ThreadNanoseconds() - t0;
    }
    std::sort(times.begin(), times.end());
    std::string const p(prefix);
    state.counters[p + "median_ns"] = times[times.size() / 2];
    state.counters[p + "worst_ns"] = times.back();
    state.counters[p + "p999_ns"] = times[times.size() * 999 / 1000];
    state.counters[p + "worst_over_median"] = times.back() / times[times.size() / 2];
  }

  void BM_ProductWorstAndMedian(benchmark::State& state)
  {
    int const n = int(state.range(0));
    MAdapterBench::Product product(MaxBlock);
    HostBuffers buffers;
    int const slots = CountSlots(product.Plugin());
    MRealtimeThread::Scope realtime;
    for (int i = 0; i < 64; ++i)
      product.iface.ProcessAudio(buffers.inPointers, buffers.outPointers, n);
    MModularBench::Buffers lines(n), out(n);
    for (auto _ : state)
    {
      WorstAndMedian(state, [&] { product.iface.ProcessAudio(buffers.inPointers, buffers.outPointers, n); }, "");
      WorstAndMedian(state, [&] { MModularBench::PlainChain(lines, out, slots, n); }, "plain_");
    }
    state.SetLabel("default product, 10000 blocks");
  }
} // namespace

BENCHMARK(BM_ProductBlock)->Arg(1)->Arg(32)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_ProductBlockAutomation)->Args({512, 1})->Args({512, 8})->Args({512, 32})->Args({64, 8});
BENCHMARK(BM_ProductBlockMIDI)->Args({512, 32});
BENCHMARK(BM_FullGridBlock)->Arg(64)->Arg(512);
BENCHMARK(BM_ProductInstances)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductWorstAndMedian)->Arg(64)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);
