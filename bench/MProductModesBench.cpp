// The product on its default graph with each blend mode selected in turn (as vornhelm-host --mode does: the "Mode"
// host parameter), stereo at 48 kHz, 10,000 blocks each of 64, 256 and 1024 samples of pink noise with transients
// on both inputs: the median and the worst block (thread CPU time) and their ratio (worst_over_median: ≤ 2), with
// the spectral modules' staggered frame schedules and with every one of them on the plain schedule (stagger 0).
// Beside them, modules_sum_ns: the sum of the standalone medians of the modules the mode runs, each module taken
// out of a second product set to the same mode and run on its own over the same blocks (its own Full_Process on
// the bench's buffers, nothing else), measured in the same run as the product, each less the median of an empty
// timed region (timer_ns, also in the product's own median). The label lists the modules with their medians (µs)
// and every frame-scheduled module of the mode with its start offset into its hop ("@s/H").
//
// The timing thread is pinned to its core while blocks are timed, and its involuntary context switches
// (getrusage(RUSAGE_THREAD), read outside the timed region) are counted around every block: a block the scheduler
// took the core from still pays, in thread CPU time, for the caches the other process evicted. worst_unswitched_ns
// is the worst of the blocks without such a switch (switched_blocks counts the others), unswitched_over_median its
// ratio to the median; blocks_over_2x counts the blocks above twice the median. On a loaded machine the worst single
// block stays far above the median even without a switch (interrupts and cache loss are charged to the thread).
// The frame schedules repeat every pattern_blocks blocks (the least common multiple of the frame-scheduled modules'
// hops and the block, over the block; 1 without such modules): heaviest_phase_ns is the largest over the pattern's
// phases of the median of the blocks at that phase (about 10,000 / pattern_blocks each), phase_over_median its ratio
// to the median: the spread the modules' own schedule makes, without what the machine adds to single blocks.
// Beside them, fixed_worst_over_median (with fixed_p999_over_median and fixed_unswitched_over_median): the same
// ratios for a fixed piece of arithmetic of the product block's median length timed the same way in the same run,
// which is what the machine alone adds to a block whose work never changes.

#include "MAdapterBenchSupport.h"
#include "kernel/events/MEvent.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/strings/MStringUtf8.h"
#include "modular/MAudioPluginModular.h"
#include "modules/crossover/MCrossoverPlugin.h"
#include "modules/eqsplit/MEqSplitPlugin.h"
#include "modules/spectral/MSpectralPlugins.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
  constexpr int MaxBlock = 1024;
  constexpr int ModeCount = 16;

  double ThreadNanoseconds()
  {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
  }

  /// The calling thread's involuntary context switches so far (the voluntary ones are the product's own waits, on
  /// its worker pool, and part of its cost).
  long ThreadSwitches()
  {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nivcsw;
  }

  /// Pins the calling thread to the core it runs on while it lives (a migration costs the caches as a switch does).
  class PinnedToCore
  {
  public:
    PinnedToCore()
    {
      if (pthread_getaffinity_np(pthread_self(), sizeof m_old, &m_old) != 0)
        return;
      int const cpu = sched_getcpu();
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      m_pinned = cpu >= 0 && pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    }
    ~PinnedToCore()
    {
      if (m_pinned)
        pthread_setaffinity_np(pthread_self(), sizeof m_old, &m_old);
    }
    PinnedToCore(PinnedToCore const&) = delete;
    PinnedToCore& operator=(PinnedToCore const&) = delete;

  private:
    cpu_set_t m_old{};
    bool m_pinned = false;
  };

  /// One second of pink noise (Paul Kellet's filter over white noise) with a decaying burst every 250 ms, per
  /// channel, read in a loop.
  struct Input
  {
    Input() : samples(4, std::vector<float>(48000 + MaxBlock))
    {
      std::mt19937 random(17);
      std::normal_distribution<float> white(0.0f, 1.0f);
      for (std::size_t c = 0; c < samples.size(); ++c)
      {
        float b0 = 0, b1 = 0, b2 = 0;
        for (std::size_t i = 0; i < samples[c].size(); ++i)
        {
          float const w = white(random);
          b0 = 0.99765f * b0 + w * 0.0990460f;
          b1 = 0.96300f * b1 + w * 0.2965164f;
          b2 = 0.57000f * b2 + w * 1.0526913f;
          float const burst = (i % 12000) < 600 ? 2.0f * std::exp(-float(i % 12000) / 120.0f) * w : 0.0f;
          samples[c][i] = 0.05f * (b0 + b1 + b2 + 0.1848f * w) + 0.2f * burst;
        }
      }
    }
    std::vector<std::vector<float>> samples;
  };

  /// The stagger index of every spectral module in the graph, nested grids included, set to 0.
  void PlainSchedules(MAudioPlugin& plugin)
  {
    auto* grid = dynamic_cast<MAudioPluginModular*>(&plugin);
    if (!grid)
      return;
    for (int l = 0; l < grid->GetGridLineCount(); ++l)
      for (int c = 0; c < MAudioPluginModular::SlotsPerLine; ++c)
        if (auto* cell = grid->GetCell(l, c); cell && cell->plugin)
        {
          if (auto* t = dynamic_cast<MAudioPluginSpectralT<MS_TransformerPlugin, 1, 11, 25>*>(cell->plugin))
            t->StaggerIndex = 0;
          if (auto* m = dynamic_cast<MAudioPluginSpectralT<MS_MorphPlugin, 0, 11, 25>*>(cell->plugin))
            m->StaggerIndex = 0;
          if (auto* e = dynamic_cast<MEqSplitPlugin*>(cell->plugin))
            e->StaggerIndex = 0;
          PlainSchedules(*cell->plugin);
        }
  }

  /// "Mode" is the product's second host parameter; its banks enable one mode.
  void SelectMode(MAudioPlugin& plugin, int mode)
  {
    plugin.ProcessHostAutomationRequest(0, 1, double(mode) / double(ModeCount - 1));
  }

  /// Blocks until awake and settled past the longest latency (8192 samples), the main thread's queue served as a
  /// host's idle time does (the mode's change reaches its grid from there, and the set-ups it runs are main-thread
  /// work: the thread is unmarked meanwhile).
  template<class Next>
  void Settle(int n, Next const& next)
  {
    for (int i = 0; i < 16384 / n + 64; ++i)
    {
      next();
      MRealtimeThread::Scope mainThread(false);
      MEventProcessor::Global.ExecuteEvents();
    }
  }

  /// A module the compiled program runs (nested grids opened), with its grid and its bus counts.
  struct RunModule
  {
    MAudioPluginModular* grid;
    MAudioPlugin* plugin;
    int inputs;
    int outputs;
    std::string name;
  };

  void CollectModules(MAudioPluginModular& grid, std::vector<RunModule>& list)
  {
    for (MAudioPluginModular::Processor* processor : grid.processors)
    {
      MAudioPluginModular::Processor& p = *processor;
      if (MAudioPluginModular* nested = p.NestedGrid())
      {
        CollectModules(*nested, list);
        continue;
      }
      MAudioPlugin& plugin = *p.module->plugin;
      if (p.module->DWB && plugin.Bypass.GetState() != 0)
        continue; // skipped by the program
      list.push_back({&grid, &plugin, p.inputBufferBase.GetCount(), p.outputBufferBase.GetCount(),
                      MStringDetail::EncodeUtf8(p.module->descriptor->name)});
    }
  }

  /// "name@s/H" for every module of `modules` that runs frames (spectral base, EQ split, spectral crossover): s its
  /// start offset into the hop H, the state its frame schedule starts from.
  std::string FrameOffsets(std::vector<RunModule> const& modules, std::vector<int>* hops = nullptr)
  {
    std::string list;
    auto add = [&](std::string const& name, int offset, int hop)
    {
      if (hops && hop > 0)
        hops->push_back(hop);
      char text[48];
      std::snprintf(text, sizeof text, "@%d/%d", hop > 0 ? offset % hop : 0, hop);
      list += (list.empty() ? "" : ", ") + name + text;
    };
    for (RunModule const& m : modules)
    {
      if (auto* t = dynamic_cast<MAudioPluginSpectralT<MS_TransformerPlugin, 1, 11, 25>*>(m.plugin))
        add(m.name, t->FFTProcessor.StartOffset, t->FFTProcessor.GetHop());
      else if (auto* morph = dynamic_cast<MAudioPluginSpectralT<MS_MorphPlugin, 0, 11, 25>*>(m.plugin))
        add(m.name, morph->FFTProcessor.StartOffset, morph->FFTProcessor.GetHop());
      else if (auto* e = dynamic_cast<MEqSplitPlugin*>(m.plugin); e && !e->Processors.empty())
        add(m.name, e->Processors[0]->StartOffset, e->Processors[0]->GetHop());
      else if (auto* x = dynamic_cast<MCrossoverPlugin*>(m.plugin); x && x->SpectralCrossover.Size > 0)
        add(m.name, x->SpectralCrossover.StartOffset, x->SpectralCrossover.GetHop());
    }
    return list;
  }

  double Median(std::vector<double>& times)
  {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

  /// The median of an empty timed region: the thread clock is read through a system call, a sizeable part of a
  /// small module's block, so each standalone median is taken less this (a sum of many would add it many times).
  double TimerMedian()
  {
    std::vector<double> times(10000);
    for (double& t : times)
    {
      double const t0 = ThreadNanoseconds();
      benchmark::ClobberMemory();
      t = ThreadNanoseconds() - t0;
    }
    return Median(times);
  }

  /// The machine's own spread: a fixed piece of arithmetic on data in the first-level cache, of about the product
  /// block's median length, timed 10,000 times as the blocks are (pinned, thread CPU time, switched runs counted).
  /// Its worst and 99.9th percentile over its median are what interrupts and the sharing of the core add to a block
  /// whose work never changes: the floor under the product's own worst_over_median on this machine.
  struct MachineSpread
  {
    double worstOverMedian = 0;
    double p999OverMedian = 0;
    double unswitchedOverMedian = 0;
  };

  MachineSpread FixedWorkSpread(double targetNs)
  {
    std::vector<float> data(512, 1.0f);
    auto work = [&](int rounds) {
      for (int r = 0; r < rounds; ++r)
        for (float& v : data)
          v = v * 0.999f + 0.001f;
      benchmark::DoNotOptimize(data.data());
      benchmark::ClobberMemory();
    };
    std::vector<double> times(200);
    for (double& t : times)
    {
      double const t0 = ThreadNanoseconds();
      work(64);
      t = ThreadNanoseconds() - t0;
    }
    int const rounds = std::max(1, int(std::lround(64.0 * targetNs / std::max(Median(times), 1.0))));
    times.assign(10000, 0.0);
    double unswitchedWorst = 0;
    {
      PinnedToCore pinned;
      for (double& t : times)
      {
        long const before = ThreadSwitches();
        double const t0 = ThreadNanoseconds();
        work(rounds);
        t = ThreadNanoseconds() - t0;
        if (ThreadSwitches() == before)
          unswitchedWorst = std::max(unswitchedWorst, t);
      }
    }
    double const median = Median(times);
    return {times.back() / median, times[times.size() * 999 / 1000] / median, unswitchedWorst / median};
  }

  struct ModulesMeasure
  {
    double sum = 0;
    int count = 0;
    /// The median of an empty timed region, taken off each module's median.
    double timer = 0;
    /// The modules with their standalone medians in µs, "name 1.2" each.
    std::string list;
  };

  /// The sum of the standalone medians of the modules mode `mode` runs, over 10,000 blocks of n samples each; once
  /// per mode and size.
  ModulesMeasure const& ModulesSum(int mode, int n)
  {
    static std::map<std::pair<int, int>, ModulesMeasure> known;
    if (auto const found = known.find({mode, n}); found != known.end())
      return found->second;
    MAdapterBench::Product product(MaxBlock);
    MAudioPlugin& plugin = product.Plugin();
    Input input;
    std::vector<std::vector<float>> out(2, std::vector<float>(MaxBlock));
    float* outs[2] = {out[0].data(), out[1].data()};
    int at = 0;
    SelectMode(plugin, mode);
    {
      MRealtimeThread::Scope realtime;
      Settle(n, [&] {
        float* ins[4] = {input.samples[0].data() + at, input.samples[1].data() + at, input.samples[2].data() + at,
                         input.samples[3].data() + at};
        product.iface.ProcessAudio(ins, outs, n);
        at = (at + n) % 48000;
      });
    }
    std::vector<RunModule> modules;
    if (auto* grid = dynamic_cast<MAudioPluginModular*>(&plugin))
      CollectModules(*grid, modules);
    // The grid no longer runs: each module is driven alone, its input buses reading the noise channels in turn.
    constexpr int Slots = 12;
    std::vector<std::vector<float>> moduleOut(Slots, std::vector<float>(MaxBlock));
    ModulesMeasure measure;
    measure.timer = TimerMedian();
    std::vector<double> times(10000);
    for (RunModule const& m : modules)
    {
      int const stride = std::max(int(m.plugin->ChannelsPerBus), 2);
      float* ins[Slots] = {};
      float* mouts[Slots] = {};
      auto block = [&] {
        for (int i = 0; i < std::min(m.inputs * stride, Slots); ++i)
          ins[i] = input.samples[std::size_t(i % 4)].data() + at;
        for (int i = 0; i < std::min(std::max(m.outputs, 1) * stride, Slots); ++i)
          mouts[i] = moduleOut[std::size_t(i)].data();
        m.plugin->Full_Process(m.inputs > 0 ? ins : nullptr, mouts, n, m.grid->transport);
        at = (at + n) % 48000;
        benchmark::DoNotOptimize(moduleOut[0][0]);
        benchmark::ClobberMemory();
      };
      {
        MRealtimeThread::Scope realtime;
        for (int i = 0; i < 16384 / n + 64; ++i)
          block();
        for (double& t : times)
        {
          double const t0 = ThreadNanoseconds();
          block();
          t = ThreadNanoseconds() - t0;
        }
      }
      double const median = std::max(Median(times) - measure.timer, 0.0);
      measure.sum += median;
      char text[32];
      std::snprintf(text, sizeof text, " %.1f", median * 1e-3);
      measure.list += (measure.list.empty() ? "" : ", ") + m.name + text;
    }
    measure.count = int(modules.size());
    return known[{mode, n}] = measure;
  }

  void BM_ProductModes(benchmark::State& state)
  {
    int const mode = int(state.range(0));
    int const n = int(state.range(1));
    bool const staggered = state.range(2) != 0;
    MAdapterBench::Product product(MaxBlock);
    MAudioPlugin& plugin = product.Plugin();
    if (!staggered)
    {
      PlainSchedules(plugin);
      product.iface.Setup(false);
    }
    Input input;
    std::vector<std::vector<float>> out(2, std::vector<float>(MaxBlock));
    float* outs[2] = {out[0].data(), out[1].data()};
    // The modules' standalone medians first, on a product of their own.
    ModulesMeasure const modules = ModulesSum(mode, n);
    SelectMode(plugin, mode);
    MRealtimeThread::Scope realtime;
    int at = 0;
    auto next = [&] {
      float* ins[4] = {input.samples[0].data() + at, input.samples[1].data() + at, input.samples[2].data() + at,
                       input.samples[3].data() + at};
      product.iface.ProcessAudio(ins, outs, n);
      at = (at + n) % 48000;
      benchmark::DoNotOptimize(out[0][0]);
      benchmark::ClobberMemory();
    };
    Settle(n, next);
    std::vector<RunModule> running;
    if (auto* grid = dynamic_cast<MAudioPluginModular*>(&plugin))
      CollectModules(*grid, running);
    std::vector<double> times(10000);
    std::vector<char> switched(times.size());
    for (auto _ : state)
    {
      PinnedToCore pinned;
      for (std::size_t i = 0; i < times.size(); ++i)
      {
        long const before = ThreadSwitches();
        double const t0 = ThreadNanoseconds();
        next();
        times[i] = ThreadNanoseconds() - t0;
        switched[i] = ThreadSwitches() != before;
      }
    }
    double unswitchedWorst = 0;
    int switchedBlocks = 0;
    for (std::size_t i = 0; i < times.size(); ++i)
      if (switched[i])
        ++switchedBlocks;
      else
        unswitchedWorst = std::max(unswitchedWorst, times[i]);
    std::vector<int> hops;
    FrameOffsets(running, &hops);
    long long period = n;
    for (int h : hops)
      period = std::lcm(period, (long long)h);
    int const pattern = int(std::min<long long>(period / n, 1000));
    double heaviest = 0;
    for (int phase = 0; phase < pattern; ++phase)
    {
      std::vector<double> at;
      for (std::size_t i = std::size_t(phase); i < times.size(); i += std::size_t(pattern))
        at.push_back(times[i]);
      heaviest = std::max(heaviest, Median(at));
    }
    double const median = Median(times);
    state.counters["pattern_blocks"] = pattern;
    state.counters["heaviest_phase_ns"] = heaviest;
    state.counters["phase_over_median"] = heaviest / median;
    state.counters["median_ns"] = median;
    state.counters["p999_ns"] = times[times.size() * 999 / 1000];
    state.counters["worst_ns"] = times.back();
    state.counters["worst_over_median"] = times.back() / median;
    state.counters["worst_unswitched_ns"] = unswitchedWorst;
    state.counters["unswitched_over_median"] = unswitchedWorst / median;
    state.counters["switched_blocks"] = switchedBlocks;
    state.counters["blocks_over_2x"] =
        double(std::count_if(times.begin(), times.end(), [&](double t) { return t > 2 * median; }));
    state.counters["modules_sum_ns"] = modules.sum;
    state.counters["modules"] = modules.count;
    state.counters["timer_ns"] = modules.timer;
    state.counters["median_over_modules"] = modules.sum > 0 ? median / modules.sum : 0.0;
    MachineSpread const machine = FixedWorkSpread(median);
    state.counters["fixed_worst_over_median"] = machine.worstOverMedian;
    state.counters["fixed_p999_over_median"] = machine.p999OverMedian;
    state.counters["fixed_unswitched_over_median"] = machine.unswitchedOverMedian;
    static char const* const names[ModeCount] = {"Filter", "Spectrum", "Morph", "Stereo", "Pan", "Transients",
                                                 "Dynamics", "Follower", "Liquid", "Multi", "Diffuser", "Wash",
                                                 "Blur", "Pitch", "Shift", "Redux"};
    state.SetLabel(std::string(names[mode]) + (staggered ? ", staggered" : ", plain schedules") + " [modules, µs: " +
                   modules.list + "] [frames: " + FrameOffsets(running) + "]");
  }

  void Modes(benchmark::internal::Benchmark* b)
  {
    for (int mode = 0; mode < ModeCount; ++mode)
      for (int n : {64, 256, 1024})
        for (int staggered : {1, 0})
          b->Args({mode, n, staggered});
  }
} // namespace

BENCHMARK(BM_ProductModes)->Apply(Modes)->Iterations(1);
