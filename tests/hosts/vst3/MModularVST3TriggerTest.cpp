// A modular host behind the VST3 adapter in process: host note events travel the adapter's process call, the
// plug-in's MIDI queue and the host's forwarding into a slot whose note-offs trigger, and the module plays the
// retriggered note with the velocity the note's length gives, then its note-off one second later.

#include "hosts/vst3/MAudioPluginVST3Adapter.h"
#include "modular/RoutingTestGrid.h"
#include "platform/clock/MPlatformClock.h"
#include "platform/vst3/MVst3Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace MVst3;
using namespace RoutingTesting;

namespace
{
  Event Note(bool on, int pitch, float velocity, int offset)
  {
    Event e;
    std::memset(&e, 0, sizeof e);
    e.sampleOffset = offset;
    if (on)
    {
      e.type = Event::kNoteOnEvent;
      e.noteOn.pitch = std::int16_t(pitch);
      e.noteOn.velocity = velocity;
    }
    else
    {
      e.type = Event::kNoteOffEvent;
      e.noteOff.pitch = std::int16_t(pitch);
      e.noteOff.velocity = velocity;
    }
    return e;
  }
} // namespace

TEST(MModularVST3Trigger, NoteOffRetriggersThroughTheAdapter)
{
  MPlatform::MTestClock clock(1000.0);
  auto* grid = new RoutingGrid();
  auto* slot = grid->Put(0, 0, "G1");
  slot->EnableMIDIInput = 1;
  slot->TNoteOn = 0;
  slot->TNoteOff = 1;
  slot->TVOOverride = 1;
  slot->TVOBy = MVelocityOffBy::Length;
  slot->TVOIncPerSec = -0.1;
  grid->ProcessGrid(false);
  TestModule& module = ModuleOf(*slot);

  auto* adapter = new MAudioPluginVST3Adapter(*grid);
  MHostApplication application{"Test Host"};
  ASSERT_EQ(adapter->initialize(&application), kResultOk);
  ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
  ASSERT_EQ(adapter->setupProcessing(&setup), kResultOk);
  ASSERT_EQ(adapter->setActive(1), kResultOk);
  ASSERT_EQ(adapter->setProcessing(1), kResultOk);

  int const n = 512;
  MGuardedBuffers in(2, n), out(2, n);
  AudioBusBuffers ins[1], outs[1];
  std::memset(ins, 0, sizeof ins);
  std::memset(outs, 0, sizeof outs);
  ins[0].numChannels = 2;
  ins[0].channelBuffers32 = in.Pointers();
  outs[0].numChannels = 2;
  outs[0].channelBuffers32 = out.Pointers();
  MEventList events;
  events.Events.reserve(4);
  ProcessData data;
  std::memset(&data, 0, sizeof data);
  data.numSamples = n;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = ins;
  data.outputs = outs;
  data.inputEvents = &events;

  Event on = Note(true, 60, 0.5f, 10);
  events.addEvent(on);
  ASSERT_EQ(adapter->process(&data), kResultOk);
  events.Events.clear();
  EXPECT_TRUE(module.NoteRecords.empty());                     // note-ons are not forwarded, only recorded
  EXPECT_FLOAT_EQ(grid->noteOnVelocities[60], 64.0f / 127.0f); // through a MIDI data byte

  clock.AdvanceMilliseconds(2500.0);
  Event off = Note(false, 60, 0.0f, 20);
  events.addEvent(off);
  ASSERT_EQ(adapter->process(&data), kResultOk);
  events.Events.clear();
  ASSERT_EQ(module.NoteRecords.size(), 1u);
  EXPECT_EQ(module.NoteRecords[0].kind, 1);
  EXPECT_EQ(module.NoteRecords[0].note, 60);
  EXPECT_NEAR(module.NoteRecords[0].velocity, 0.75, 1e-9);

  // The module's note-off comes one second (48000 samples) after the note-off reached the slot.
  int endedInBlock = -1;
  for (int block = 2; block < 120 && endedInBlock < 0; ++block)
  {
    ASSERT_EQ(adapter->process(&data), kResultOk);
    if (module.NoteRecords.size() > 1)
      endedInBlock = block;
  }
  ASSERT_EQ(module.NoteRecords.size(), 2u);
  EXPECT_EQ(module.NoteRecords[1].kind, 0);
  EXPECT_EQ(module.NoteRecords[1].note, 60);
  EXPECT_EQ(endedInBlock, (n + 20 + 48000) / n);
  EXPECT_EQ(module.GetHeldTotal(), 0);
  EXPECT_TRUE(in.Check());
  EXPECT_TRUE(out.Check());

  adapter->setProcessing(0);
  adapter->setActive(0);
  adapter->terminate();
  EXPECT_EQ(adapter->release(), 0u);
}
