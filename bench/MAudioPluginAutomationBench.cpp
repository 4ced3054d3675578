// The plug-in core's per-block automation and MIDI work: interpolating 100 parameters with pending host events
// through one sub-block, beside a plain loop that ramps 100 doubles; and ordering a queue of 1024 MIDI events
// (reversed, and already in order) with the queue's stable insertion sort, beside std::stable_sort over the same
// entries. Each measurement includes restoring its input.
#include "parameters/MParameter.h"
#include "plugin/MAudioPluginBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
  constexpr int StateCount = 100;

  // Stores and returns a bare double, so the time measured is that of the interpolation and not of
  // a parameter's own conversion.
  struct PlainParameter : MParameterWithGUI
  {
    double processing = 0.0;
    void SetParameterProcessing(double ratio) override { processing = ratio; }
    double GetParameterProcessing() const override { return processing; }
  };

  // The parameters are members, so they exist by the time the constructor body registers them and
  // live as long as the plug-in. Registration order gives the indexes 0 to 99 used below, and
  // initialisation follows once they have all been added.
  struct Plugin : MAudioPluginBase
  {
    Plugin() : MAudioPluginBase(MPluginCreateParams("TestModule", ""))
    {
      for (auto& p : parameters)
        AddParameter(p, MStringT<60>());
      InitializeParameters(0);
    }
    PlainParameter parameters[StateCount];
  };

  void BM_InterpolationProcess100(benchmark::State& state)
  {
    Plugin plugin;
    int step = 64;
    for (auto _ : state)
    {
      state.PauseTiming();
      // Targets far ahead keep all 100 states pending.
      for (int i = 0; i < StateCount; ++i)
      {
        // Drops what the last pass left pending, so the new event is the sole one for this
        // parameter and the events do not pile up.
        plugin.RemoveAutomationEventsForParameter(i);
        plugin.parameters[i].processing = 0.0;
        plugin.ScheduleAutomationEvent(1 << 20, i, 1.0);
      }
      state.ResumeTiming();
      // 64 sub-blocks of 16 advance 1024 samples, far short of the target at 1048576, so no ramp
      // finishes within a pass.
      for (int k = 0; k < 64; ++k)
        benchmark::DoNotOptimize(plugin.InterpolationProcess(16, step));
    }
    state.SetItemsProcessed(state.iterations() * 64 * StateCount);
  }

  // Start and target both move back by 16 per step, so the length stays 1048576 and -start is the
  // time elapsed. After the first step a value is 16 / 1048576, about 0.000015.
  void BM_PlainRamp100(benchmark::State& state)
  {
    std::vector<double> from(StateCount, 0.0), to(StateCount, 1.0), values(StateCount);
    std::vector<long long> start(StateCount), target(StateCount, 1 << 20);
    for (auto _ : state)
    {
      std::fill(start.begin(), start.end(), 0);
      for (int k = 0; k < 64; ++k)
      {
        for (int i = 0; i < StateCount; ++i)
        {
          start[i] -= 16;
          target[i] -= 16;
          long long length = target[i] - start[i];
          values[i] = from[i] + double(-start[i]) * (to[i] - from[i]) / double(length);
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
      }
      // Puts the targets back for the next pass, as the fill at its top does for the starts.
      // Otherwise they would drift lower with each pass.
      std::fill(target.begin(), target.end(), 1 << 20);
    }
    state.SetItemsProcessed(state.iterations() * 64 * StateCount);
  }

  // Positions 0 to 1023 occur once each. Reversed, an insertion sort has its worst case of 1024 ×
  // 1023 / 2 = 523776 moves; in order it makes one pass without moving anything.
  std::vector<MAudioPluginBase::MIDIEvent> Events(bool reversed)
  {
    std::vector<MAudioPluginBase::MIDIEvent> events(1024);
    for (int i = 0; i < 1024; ++i)
      events[std::size_t(i)] = {reversed ? 1023 - i : i, 0x90, std::uint8_t(i & 127), 100, 0};
    return events;
  }

  void BM_MIDIQueueSort(benchmark::State& state)
  {
    auto events = Events(state.range(0) != 0);
    Plugin plugin;
    char data[4] = {char(0x90), 60, 100, 0};
    // Brings the queue to its length of 1024. The contents do not matter, because the loop
    // overwrites them before each sort.
    for (int i = 0; i < 1024; ++i)
      plugin.ScheduleMIDIEvent(0, data);
    auto& queue = plugin.GetMIDIQueue();
    for (auto _ : state)
    {
      // Sorting changes the queue, so its input is restored on each pass. The entries are copied
      // as raw bytes, which requires MIDIEvent to stay trivially copyable.
      std::memcpy(queue.GetData(), events.data(), events.size() * sizeof(events[0]));
      plugin.SortMIDIQueue();
      benchmark::DoNotOptimize(queue.GetData());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
  }

  void BM_StdStableSort(benchmark::State& state)
  {
    auto events = Events(state.range(0) != 0);
    std::vector<MAudioPluginBase::MIDIEvent> work(events.size());
    for (auto _ : state)
    {
      std::memcpy(work.data(), events.data(), events.size() * sizeof(events[0]));
      // Compares positions alone. Stability keeps events at the same position in their order of
      // arrival, which matters for MIDI.
      std::stable_sort(work.begin(), work.end(),
                       [](auto const& a, auto const& b) { return a.position < b.position; });
      benchmark::DoNotOptimize(work.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
  }
}

BENCHMARK(BM_InterpolationProcess100);
BENCHMARK(BM_PlainRamp100);
// Argument 1: reversed; 0: already in order.
BENCHMARK(BM_MIDIQueueSort)->Arg(1)->Arg(0);
BENCHMARK(BM_StdStableSort)->Arg(1)->Arg(0);
