// Automation of a bound parameter set on the audio thread: the 64 harmonic levels of a signal generator's set
// written once per block (value, render request, the update event kept pending once), beside a plain -O3 loop of 64
// relaxed stores and one atomic flag store in the same run ("plain_ns"). The block's levels go through 64 calls of
// each level's SetParameterProcessing, as host automation writes them ("ns_per_write" and "ratio", which should
// stay within 3) and, in the same run, through the set's run write SetHarmonicLevelsProcessing
// ("run_ns_per_write", "run_ratio"); and the shape envelope set's writes, each holding the envelope's lock, with the
// longest write of the run ("longest_ns"). "allocations" counts allocations over all measured writes.

#include "MParameterExtPlain.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/modulation/MParameterExtOscillator.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
  constexpr int Harmonics = MParameterExtOscillator::ExposedHarmonics;

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("BenchExtModule", ""))
    {
      MPluginShared::DefinitionFlags& d = GetRootRecord().Definition;
      d.OscAutomateHarmonics = d.OscAutomateCustomShape = 1;
    }
  };

  struct Listener : MEventTarget
  {
    void On(MOnNotifyParams&) {}
  };

  struct Fixture
  {
    Fixture()
    {
      MOscillator::InitializeEssentialShapes();
      oscillator.Assignable = true;
      oscillator.Normal.CustomShape.Assignable = true;
      set.Create(plugin, oscillator, MStringT<60>("Osc"), 0);
      oscillator.OnChanged.Add(&listener, &Listener::On);
    }
    ~Fixture() { MEventProcessor::Global.ExecuteEvents(); }
    Plugin plugin;
    MOscillator oscillator;
    MParameterExtOscillator set;
    Listener listener;
  };

  double Nanoseconds(std::chrono::steady_clock::time_point since)
  {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - since).count();
  }

  /// Nanoseconds once the stores made since `since` have left the store buffer: without the fence a section's last
  /// stores would drain inside the next section's timing (the plain loop's closing flag store waits for them).
  double NanosecondsDrained(std::chrono::steady_clock::time_point since)
  {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return Nanoseconds(since);
  }
} // namespace

static void BM_HarmonicLevelsPerBlock(benchmark::State& state)
{
  // Each clock pair spans 16 blocks: one pair costs about as much as 25 plain stores, which would otherwise be a
  // third of the reference's time.
  constexpr int BlocksPerTiming = 16;
  // The automation's values arrive as the host's list for the block: 16 blocks of them, made before the clock runs.
  constexpr int RatioBlocks = 16;
  Fixture f;
  MParameterExtOscillator::MAdvanced& a = *f.set.Advanced;
  MRealtimeThread::Scope realtime;
  alignas(64) float plain[Harmonics] = {};
  alignas(64) static double ratios[RatioBlocks][Harmonics];
  for (int b = 0; b < RatioBlocks; ++b)
    for (int k = 0; k < Harmonics; ++k)
      ratios[b][k] = double((7 * b) % 97) / 97.0 + 0.001 * k;
  std::atomic<bool> flag{false};
  double runNs = 0.0, eachNs = 0.0, plainNs = 0.0;
  long long blocks = 0;
  int allocations = 0;
  a.HarmonicLevels[0].SetParameterProcessing(0.5); // the first queued call may set up the queue
  for (auto _ : state)
  {
    MAllocationCounter counter;
    auto const eachStart = std::chrono::steady_clock::now();
    for (int b = 0; b < BlocksPerTiming; ++b)
    {
      double const* const block = ratios[b % RatioBlocks];
      for (int k = 0; k < Harmonics; ++k)
        a.HarmonicLevels[k].SetParameterProcessing(block[k]);
    }
    eachNs += NanosecondsDrained(eachStart);
    auto const runStart = std::chrono::steady_clock::now();
    for (int b = 0; b < BlocksPerTiming; ++b)
      // Another block's values than the loop above wrote last, so no write finds its value in place.
      f.set.SetHarmonicLevelsProcessing(0, ratios[(b + 5) % RatioBlocks], Harmonics);
    runNs += NanosecondsDrained(runStart);
    allocations += counter.GetCount();
    auto const plainStart = std::chrono::steady_clock::now();
    for (int b = 0; b < BlocksPerTiming; ++b)
    {
      ParameterExtPlain::StoreBlock(plain, Harmonics, float((blocks + b) % 97) / 97.0f, 0.001f, flag);
      benchmark::DoNotOptimize(plain);
      benchmark::ClobberMemory();
    }
    plainNs += NanosecondsDrained(plainStart);
    blocks += BlocksPerTiming;
  }
  double const writes = double(std::max<long long>(blocks, 1)) * Harmonics;
  state.counters["ns_per_write"] = eachNs / writes;
  state.counters["run_ns_per_write"] = runNs / writes;
  state.counters["plain_ns"] = plainNs / writes;
  state.counters["ratio"] = plainNs > 0.0 ? eachNs / plainNs : 0.0;
  state.counters["run_ratio"] = plainNs > 0.0 ? runNs / plainNs : 0.0;
  state.counters["allocations"] = allocations;
  state.SetItemsProcessed(static_cast<long long>(writes));
}
BENCHMARK(BM_HarmonicLevelsPerBlock);

static void BM_EnvelopePointWrites(benchmark::State& state)
{
  Fixture f;
  MParameterExtOscillator::MParameterOscillatorEnvelope& envelope = f.set.Advanced->CustomShape;
  MRealtimeThread::Scope realtime;
  int const subParameters = envelope.SubParameters.GetCount();
  double total = 0.0, longest = 0.0;
  long long writes = 0;
  int allocations = 0;
  for (auto _ : state)
  {
    int const k = int(writes % std::max(subParameters, 1));
    MAllocationCounter counter;
    auto const start = std::chrono::steady_clock::now();
    envelope.SetParameterProcessing(k, double(writes % 89) / 89.0);
    double const ns = Nanoseconds(start);
    allocations += counter.GetCount();
    total += ns;
    longest = std::max(longest, ns);
    ++writes;
  }
  state.counters["ns_per_write"] = writes > 0 ? total / double(writes) : 0.0;
  state.counters["longest_ns"] = longest;
  state.counters["allocations"] = allocations;
  state.SetItemsProcessed(writes);
}
BENCHMARK(BM_EnvelopePointWrites);
