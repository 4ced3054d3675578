// The Audio Unit adapter core across threads: a render thread renders slices while a host thread queues notes and
// MIDI and another sets and reads parameters, and the plug-in sends MIDI out from the render. Run under the thread
// sanitizer: the queues meet only under their locks, and the render never waits for them.

#include "hosts/au/MAudioPluginAUAdapter.h"

#include "parameters/MParameterBool.h"
#include "plugin/MAudioPlugin.h"
#include "kernel/events/MRealtimeThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace MAU;

namespace
{
  class NotePlugin : public MAudioPlugin
  {
  public:
    NotePlugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      InputBuses = 1;
      CurrentInputBuses = 1;
      MaxChannels = 2;
      MultiParameterCount = 0;
      ControllerCount = 0;
      Switch.SetB(this, "Switch", "Switch", "An on/off switch", 0, MParameterButtonType::Default, 0);
    }
    void AfterInitializePlugin() override { StructureFlags |= MAudioPluginAUAdapter::ProducesMIDIOutput; }
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      for (int c = 0; c < BaseChannelCount && c < 2; ++c)
        for (int i = 0; i < n; ++i)
          out[c][i] = in && in[c] ? in[c][i] : 0.0f;
    }
    void ProcessNote(MMIDINoteParams& params) override
    {
      char message[4] = {char(params.kind ? 0x90 : 0x80), char(params.note), 64, 0};
      GenerateMIDIEvent(params.offset, message);
      notes.fetch_add(1, std::memory_order_relaxed);
      MAudioPlugin::ProcessNote(params);
    }
    int GetTailSamples() override { return 0; }
    MParameterBool Switch;
    std::atomic<int> notes{0};
  };

  std::vector<float> Silence(4096);

  OSStatus Supply(void*, std::uint32_t&, TimeStamp const&, std::uint32_t, std::uint32_t, BufferList& list)
  {
    for (std::uint32_t k = 0; k < list.Count; ++k)
      list.Buffers[k].Data = Silence.data();
    return NoErr;
  }

  struct Counter
  {
    static OSStatus Receive(void* user, TimeStamp const&, std::uint32_t, std::uint8_t const* list, std::uint32_t)
    {
      std::uint32_t packets = 0;
      std::memcpy(&packets, list, 4);
      static_cast<Counter*>(user)->packets.fetch_add(int(packets), std::memory_order_relaxed);
      return NoErr;
    }
    std::atomic<int> packets{0};
  };
} // namespace

TEST(MAudioPluginAUAdapterRace, NotesParametersAndMIDIOutMeetOnlyUnderTheirLocks)
{
  auto* plugin = new NotePlugin;
  MAudioPluginAUAdapter adapter(*plugin, nullptr, false, FourCC("Test"));
  adapter.SetInputCallback(0, &Supply, nullptr);
  Counter counter;
  MIDIOutputCallbackStruct callback{&Counter::Receive, &counter};
  ASSERT_EQ(adapter.SetProperty(MIDIOutputCallbackProperty, GlobalScope, 0, &callback, sizeof callback), NoErr);
  ASSERT_EQ(adapter.Initialize(), NoErr);
  std::atomic<bool> stop{false};
  int const sent = 2000;
  // Only the audio thread is marked real-time (the render call marks it): it never waits on a held lock.
  std::uint64_t const waits = MRealtimeThread::GetWaits();
  std::thread render([&] {
    TimeStamp time;
    while (!stop.load())
    {
      std::uint32_t flags = 0;
      adapter.Render(flags, time, 128);
      time.SampleTime += 128;
    }
  });
  std::thread notes([&] {
    for (int i = 0; i < sent / 2; ++i)
    {
      std::uint32_t id = 0;
      adapter.StartNote(0, 0, &id, std::uint32_t(i % 128), {2, float(40 + i % 40), 100.0f});
      adapter.StopNote(0, id, std::uint32_t(i % 128));
      if (i % 64 == 0)
        std::this_thread::yield();
    }
  });
  for (int i = 0; i < 500; ++i)
  {
    adapter.SetParameter(0, GlobalScope, 0, float(i % 2), std::uint32_t(i % 128));
    float value = 0.0f;
    adapter.GetParameter(0, GlobalScope, 0, value);
    EXPECT_TRUE(value == 0.0f || value == 1.0f);
    adapter.GetQueuedNoteCount();
  }
  notes.join();
  while (adapter.GetQueuedNoteCount() > 0)
    std::this_thread::yield();
  // Two more slices: the last notes' MIDI is sent at the end of the slice that played them.
  std::uint32_t flags = 0;
  stop = true;
  render.join();
  EXPECT_EQ(MRealtimeThread::GetWaits(), waits) << "the audio thread waited on a held lock";
  TimeStamp time;
  adapter.Render(flags, time, 128);
  adapter.Render(flags, time, 128);
  // A render thread starved of the plug-in's lock for many slices lets the plug-in's own queue overflow: those
  // events are counted too, never lost unseen.
  EXPECT_EQ(plugin->notes.load() + int(adapter.GetDroppedNoteCount()) + int(plugin->GetDroppedMIDIEventCount()),
            sent);
  EXPECT_EQ(counter.packets.load() + int(adapter.GetDroppedMIDIOutCount()), plugin->notes.load());
}

TEST(MAudioPluginAUAdapterRace, HostChangesFromAnotherThreadNeverMakeASlicePassDryAndNoneIsLost)
{
  auto* plugin = new NotePlugin;
  MAudioPluginAUAdapter adapter(*plugin, nullptr, false, FourCC("Test"));
  adapter.SetInputCallback(0, &Supply, nullptr);
  ASSERT_EQ(adapter.Initialize(), NoErr);
  TimeStamp time;
  std::uint32_t flags = 0;
  adapter.Render(flags, time, 128); // slices run from here on
  std::uint64_t const dryBefore = plugin->BusyBlocks.load();
  std::atomic<bool> stop{false};
  std::atomic<int> slices{0};
  std::thread render([&] {
    TimeStamp at;
    while (!stop.load())
    {
      std::uint32_t f = 0;
      adapter.Render(f, at, 128);
      at.SampleTime += 128;
      slices.fetch_add(1);
    }
  });
  int mismatches = 0;
  float last = 0.0f;
  for (int i = 0; i < 20000 || slices.load() < 500; ++i)
  {
    last = float(i % 2);
    adapter.SetParameter(0, GlobalScope, 0, last, 0);
    float value = -1.0f;
    adapter.GetParameter(0, GlobalScope, 0, value);
    mismatches += value == last ? 0 : 1;
  }
  stop = true;
  render.join();
  adapter.Render(flags, time, 128);
  EXPECT_EQ(plugin->BusyBlocks.load(), dryBefore) << "a slice passed dry while a host thread set a value";
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(plugin->Switch.GetParameterEdited(), double(last)) << "the last change reached the parameter";
}
