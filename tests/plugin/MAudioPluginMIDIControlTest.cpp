// The plug-in's controller messages reaching its MIDI controller mappings: the continuous mapping of a value onto
// the target's range, which messages reach no mapping, toggles and momentary buttons, and the audio thread's rules.

#include "kernel/events/MRealtimeThread.h"
#include "kernel/threads/MSynchronizer.h"
#include "parameters/MParameterDouble.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
  // Holds two percent parameters so that two mappings can run side by side: most tests drive the
  // gain, while the allocation test also maps a second controller to the mix.
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      // A later test asserts more than 32 mappings and uses the last one, so the count is set
      // here, before SetUp calls InitializePlugin.
      ControllerCount = 40;
      mix.SetD(this, "Mix", "Mix", "");
      gain.SetD(this, "Gain", "Gain", "");
    }
    MParameterDoubleT<MValuePercents> mix;
    MParameterDoubleT<MValuePercents> gain;
  };

  /// A plug-in whose first mapping drives "Gain" from controller 20 on any channel, continuous and direct, from
  /// 0.2 to 0.9; the gain starts at 0.5.
  struct MIDIControl : testing::Test
  {
    // The order matters: the plug-in is initialized before its parameters and mappings are looked
    // up, and the mapping gets its name before ResolveTarget turns that name into TargetIndex. The
    // fatal assertions stop a test whose target was not found, since it would otherwise pass
    // wherever no change is expected.
    void SetUp() override
    {
      plugin.InitializePlugin();
      plugin.ControllersEnabled = true;
      gainIndex = plugin.GetParameterByIDIfExists(MStringT<60>("Gain"));
      ASSERT_GE(gainIndex, 0);
      plugin.gain.SetEditedAndProcessing(0.5);
      MAudioPlugin::MController& c = Mapping();
      c.ParameterName = MStringT<60>("Gain");
      c.ResolveTarget();
      ASSERT_EQ(c.TargetIndex, gainIndex);
      c.Enabled.SetParameterEdited(1.0);
      c.Controller.Value.SetIndex(20);
      // Makes a message reach the processing value at once, so a test can check the result without
      // running an audio block.
      c.Interpolated = false;
      c.Value.SetEditedAndProcessing(0.2);
      c.MaxValue.SetEditedAndProcessing(0.9);
    }
    MAudioPlugin::MController& Mapping(int i = 0) { return plugin.Controllers.GetItem(i); }
    // Packs the raw bytes and goes through the message decoder. The low four bits of the status
    // are the channel counted from 0, so 0xB3 is a control change on channel index 3. Tests that
    // need an exact source value call ProcessMIDIController instead.
    void Send(int status, int data1, int data2)
    {
      char const message[4] = {char(status), char(data1), char(data2), 0};
      plugin.ProcessMIDIEvent(0, message);
    }
    double Edited() const { return plugin.gain.GetParameterEdited(); }
    double Processing() const { return plugin.gain.GetParameterProcessing(); }

    Plugin plugin;
    int gainIndex = -1;
  };
}

TEST_F(MIDIControl, AControllerValueMovesTheTargetAcrossTheMappedRange)
{
  // Controller data v reads as (max(v, 1) − 1) / 126, so 64 is the middle.
  struct Case
  {
    int data;
    // The result is 0.2 + 0.7 · ratio: data 64 gives (64 − 1) / 126 = 0.5 and so 0.55. Data 0 and
    // 1 both give ratio 0 and end at 0.2.
    double expected;
  } const cases[] = {{127, 0.9}, {0, 0.2}, {1, 0.2}, {64, 0.55}};
  for (Case const& c : cases)
  {
    Send(0xB3, 20, c.data);
    EXPECT_NEAR(Edited(), c.expected, 1e-9) << c.data;
    EXPECT_NEAR(Processing(), c.expected, 1e-9) << "direct: the processing value follows at once; " << c.data;
  }

  // Value 1 and MaxValue 0 invert the controller.
  Mapping().Value.SetEditedAndProcessing(1.0);
  // With the ends swapped the span is −1, so data 127 gives 1 − 1 = 0 and data 0 leaves 1.
  Mapping().MaxValue.SetEditedAndProcessing(0.0);
  Send(0xB0, 20, 127);
  EXPECT_NEAR(Edited(), 0.0, 1e-9);
  Send(0xB0, 20, 0);
  EXPECT_NEAR(Edited(), 1.0, 1e-9);
}

// The fixture's mapping would answer controller 20, and each case breaks that match in one way,
// either in the message or in the plug-in's state. The gain is not reset between cases, so a case
// that moves it makes the later ones fail too.
TEST_F(MIDIControl, MessagesThatMatchNoMappingChangeNothing)
{
  struct Case
  {
    char const* what;
    // In the third case data1 is 148, whose low seven bits are 20; masking the byte instead of
    // rejecting it would hit the mapping.
    int status, data1, data2;
    // Changes the state before the message is sent; null means that the message alone is what
    // fails to match.
    void (*prepare)(Plugin&, MAudioPlugin::MController&);
  } const cases[] = {
      {"another controller", 0xB0, 21, 127, nullptr},
      {"a note-on", 0x90, 20, 127, nullptr},
      {"controller number byte above 127", 0xB0, 20 + 128, 127, nullptr},
      {"mappings switched off", 0xB0, 20, 127, [](Plugin& p, MAudioPlugin::MController&) { p.ControllersEnabled = false; }},
      {"mapping disabled", 0xB0, 20, 127,
       [](Plugin&, MAudioPlugin::MController& c) { c.Enabled.SetParameterEdited(0.0); }},
      {"other channel", 0xB3, 20, 127, [](Plugin&, MAudioPlugin::MController& c) { c.Channel = 5; }},
      {"source beyond the table", 0xB0, 20, 127,
       [](Plugin&, MAudioPlugin::MController& c) { c.Controller.Value.SetIndex(500); }},
      {"main controller naming a main controller", 0xB0, 20, 127,
       [](Plugin& p, MAudioPlugin::MController& c)
       {
         // Main slot 3 is made to name main slot 0, so its table entry is itself a main controller
         // and not a plain controller number.
         c.Controller.Value.SetIndex(MMIDIControllerID::FirstMain + 3);
         p.MainControllers[3] = MMIDIControllerID::FirstMain;
       }},
  };
  for (Case const& c : cases)
  {
    Plugin& p = plugin;
    MAudioPlugin::MController& mapping = Mapping();
    // The settings are saved before prepare runs and put back after the checks, so the next case
    // again starts from a mapping that would match.
    bool const enabled = p.ControllersEnabled;
    int const channel = mapping.Channel;
    int const source = mapping.Controller.Value.GetIndex();
    double const mappingEnabled = mapping.Enabled.GetParameterEdited();
    if (c.prepare)
      c.prepare(p, mapping);
    Send(c.status, c.data1, c.data2);
    EXPECT_DOUBLE_EQ(Edited(), 0.5) << c.what;
    EXPECT_DOUBLE_EQ(Processing(), 0.5) << c.what;
    p.ControllersEnabled = enabled;
    mapping.Channel = channel;
    mapping.Controller.Value.SetIndex(source);
    mapping.Enabled.SetParameterEdited(mappingEnabled);
    p.MainControllers = MMIDIControllerID::MainControllerDefaults;
  }

  // A value that is not a number reaches no mapping either.
  plugin.ProcessMIDIController(0, 0.0, 0, 20, std::nan(""));
  EXPECT_DOUBLE_EQ(Edited(), 0.5);
  // A mapping without a valid target is harmless.
  Mapping().TargetIndex = 1 << 20;
  // The message matches the mapping here, so the out-of-range target index is what keeps the gain
  // at 0.5.
  Send(0xB0, 20, 127);
  EXPECT_DOUBLE_EQ(Edited(), 0.5);
}

// The steps build on each other: where a message should be ignored, the expected value is the one
// left by the step before, so their order cannot be changed freely.
TEST_F(MIDIControl, SourcesAndChannelsThatMatch)
{
  // A main controller stands for its table entry (main 1 defaults to controller 1, the modulation wheel).
  Mapping().Controller.Value.SetIndex(MMIDIControllerID::FirstMain);
  Send(0xB0, 1, 127);
  EXPECT_NEAR(Edited(), 0.9, 1e-9);
  Mapping().Controller.Value.SetIndex(20);

  // Channel 5 listens to channel 4 only.
  Mapping().Channel = 5;
  // Channel counts from 1 with 0 for any, while the status counts from 0. Status 0xB3 is therefore
  // channel 4 and 0xB4 is channel 5.
  Send(0xB3, 20, 0);
  EXPECT_NEAR(Edited(), 0.9, 1e-9);
  Send(0xB4, 20, 0);
  EXPECT_NEAR(Edited(), 0.2, 1e-9);

  // Any channel with SingleChannel: every channel before a note-on, then only the selected one.
  Mapping().Channel = 0;
  Send(0xBF, 20, 127);
  EXPECT_NEAR(Edited(), 0.9, 1e-9);
  // Sets directly what a note-on would select. The index counts from 0, so 0xB3 passes and 0xB5
  // does not.
  plugin.SelectedChannel = 3;
  Send(0xB5, 20, 0);
  EXPECT_NEAR(Edited(), 0.9, 1e-9);
  Send(0xB3, 20, 0);
  EXPECT_NEAR(Edited(), 0.2, 1e-9);
  // SingleChannel was on up to here. Once it is off, the selected channel no longer filters and
  // 0xB5 gets through.
  plugin.SingleChannel = false;
  Send(0xB5, 20, 127);
  EXPECT_NEAR(Edited(), 0.9, 1e-9);

  // Mappings beyond the 32nd work.
  ASSERT_GT(plugin.Controllers.GetCount(), 32);
  // The first mapping also listens to controller 20 and would write 0.2. With it off, the 0.0
  // below can come only from the last mapping, whose range was left at its defaults.
  Mapping().Enabled.SetParameterEdited(0.0);
  MAudioPlugin::MController& last = Mapping(plugin.Controllers.GetCount() - 1);
  last.ParameterName = MStringT<60>("Gain");
  last.ResolveTarget();
  last.Enabled.SetParameterEdited(1.0);
  last.Controller.Value.SetIndex(20);
  last.Interpolated = false;
  Send(0xB0, 20, 0);
  EXPECT_NEAR(Edited(), 0.0, 1e-9);
}

// Unlike controllers, pressure v reads as (max(v, 1) − 1) / 127, so 127 stays just below 1. Pitch
// bend joins two seven-bit bytes, low one first: 0x00, 0x40 is 64 · 128 = 8192, the centre, and
// 0x7F, 0x7F is 16383, which lies 8191 steps above it.
TEST_F(MIDIControl, AftertouchAndPitchBendDriveTheirSpecialSources)
{
  struct Case
  {
    char const* what;
    // Channel pressure has one data byte, so data2 is padding there; key pressure carries the note
    // in data1 and the pressure in data2.
    int source, status, data1, data2;
    double ratio; // the source value by hand from the message bytes
  } const cases[] = {
      {"channel pressure 127", MMIDIControllerID::FirstSpecial, 0xD2, 127, 0, 126.0 / 127.0},
      {"channel pressure 0", MMIDIControllerID::FirstSpecial, 0xD2, 0, 0, 0.0},
      {"key pressure 64", MMIDIControllerID::FirstSpecial, 0xA2, 60, 64, 63.0 / 127.0},
      {"pitch bend centre", MMIDIControllerID::FirstSpecial + 1, 0xE2, 0x00, 0x40, 0.5},
      {"pitch bend top", MMIDIControllerID::FirstSpecial + 1, 0xE2, 0x7F, 0x7F, 0.5 + 0.5 * 8191.0 / 8192.0},
      {"pitch bend bottom", MMIDIControllerID::FirstSpecial + 1, 0xE2, 0x00, 0x00, 0.0},
  };
  for (Case const& c : cases)
  {
    // None of the expected results is 0.5, so a message that was not handled shows up as a
    // failure.
    plugin.gain.SetEditedAndProcessing(0.5);
    Mapping().Controller.Value.SetIndex(c.source);
    Send(c.status, c.data1, c.data2);
    EXPECT_NEAR(Edited(), 0.2 + 0.7 * c.ratio, 1e-9) << c.what;
  }

  // The other source does not answer, and a momentary button on either queues no release (no controller number).
  Mapping().Controller.Value.SetIndex(MMIDIControllerID::FirstSpecial);
  plugin.gain.SetEditedAndProcessing(0.5);
  Send(0xE0, 0x7F, 0x7F);
  EXPECT_DOUBLE_EQ(Edited(), 0.5);
  // A press with Trigger writes the top of the range instead of scaling: pressure 127 gives 0.9
  // below, where the continuous form would give 0.2 + 0.7 · 126 / 127, about 0.894.
  Mapping().Trigger = true;
  Send(0xD0, 127, 0);
  EXPECT_NEAR(Edited(), 0.9, 1e-9);
  Mapping().Controller.Value.SetIndex(MMIDIControllerID::FirstSpecial + 1);
  Send(0xE0, 0x7F, 0x7F);
  EXPECT_EQ(plugin.GetMIDIQueue().GetCount(), 0);
}

TEST_F(MIDIControl, TogglesFlipOnRisingEdgesOrOnEveryMessage)
{
  double const values[] = {0.7, 0.8, 0.2, 0.9};
  struct Case
  {
    bool trigger;
    std::vector<double> after;
  } const cases[] = {{false, {1, 1, 1, 0}}, {true, {1, 0, 1, 0}}};
  for (Case const& c : cases)
  {
    plugin.gain.SetEditedAndProcessing(0.0);
    Mapping().Toggle = true;
    Mapping().Trigger = c.trigger;
    // The edge state outlives a message, and the closing 0.9 can leave it set, so each case starts
    // again from a low source.
    Mapping().ToggleEdge = false;
    for (std::size_t i = 0; i < 4; ++i)
    {
      plugin.ProcessMIDIController(0, 0.0, 0, 20, values[i]);
      EXPECT_DOUBLE_EQ(Edited(), c.after[i]) << c.trigger << " " << i;
    }
    EXPECT_EQ(plugin.GetMIDIQueue().GetCount(), 0) << "a toggle queues no release";
  }

  // Without a target the edge still follows the source.
  Mapping().Trigger = false;
  Mapping().TargetIndex = -1;
  plugin.ProcessMIDIController(0, 0.0, 0, 20, 0.2);
  EXPECT_FALSE(Mapping().ToggleEdge);
  plugin.ProcessMIDIController(0, 0.0, 0, 20, 0.9);
  EXPECT_TRUE(Mapping().ToggleEdge);
}

TEST_F(MIDIControl, AMomentaryButtonQueuesItsOwnRelease)
{
  Mapping().Trigger = true;
  Send(0xB2, 20, 127);
  EXPECT_NEAR(Edited(), 0.9, 1e-9);
  MAudioPlugin::MIDIQueue& queue = plugin.GetMIDIQueue();
  ASSERT_EQ(queue.GetCount(), 1);
  // By hand: control change on channel 3 is B2, then the number, data 0, and the fourth byte 1.
  EXPECT_EQ(queue[0].position, 1024);
  EXPECT_EQ(queue[0].status, 0xB2);
  EXPECT_EQ(queue[0].data1, 20);
  EXPECT_EQ(queue[0].data2, 0);
  EXPECT_EQ(queue[0].extra, 1);

  // The release comes back as an ordinary controller message and sets the bottom of the range.
  char const release[4] = {char(queue[0].status), char(queue[0].data1), char(queue[0].data2), char(queue[0].extra)};
  // Emptied before the release is played back, so that a count of 0 afterwards shows that the
  // release added nothing.
  queue.Clear(false, false);
  plugin.ProcessMIDIEvent(0, release);
  EXPECT_NEAR(Edited(), 0.2, 1e-9);
  EXPECT_EQ(queue.GetCount(), 0) << "a release queues nothing";

  // At the queue's bound the press still moves the parameter; its release is dropped and counted, and the events
  // already queued stay.
  char const other[4] = {char(0x90), 60, 100, 0};
  // Fills the queue to its limit with unrelated notes, leaving no room for the release of the next
  // press.
  while (queue.GetCount() < MAudioPlugin::MIDIQueueLimit)
    plugin.ScheduleMIDIEvent(2000, const_cast<char*>(other));
  // Read after the filling, so the difference of one below belongs to the press alone.
  std::uint64_t const dropped = plugin.GetDroppedMIDIEventCount();
  Send(0xB2, 20, 127);
  EXPECT_NEAR(Edited(), 0.9, 1e-9);
  EXPECT_EQ(queue.GetCount(), MAudioPlugin::MIDIQueueLimit);
  EXPECT_EQ(plugin.GetDroppedMIDIEventCount(), dropped + 1);
}

TEST_F(MIDIControl, TheAudioThreadNeitherAllocatesNorWaits)
{
  // Without a working counter the zero count below would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Mapping(1).ParameterName = MStringT<60>("Mix");
  Mapping(1).ResolveTarget();
  Mapping(1).Enabled.SetParameterEdited(1.0);
  Mapping(1).Controller.Value.SetIndex(21); // interpolated: through the sample-accurate automation
  // Warm the paths once (first sends and undo set-up), as a host's first blocks would.
  Send(0xB0, 20, 1);
  Send(0xB0, 21, 1);
  std::uint64_t const waits = MRealtimeThread::GetWaits();
  {
    // The thread is marked first, then the lock is taken as for an audio block, and the counter is
    // created last, so that it covers the messages and not the set-up. The sends run while this
    // thread already holds the lock.
    MRealtimeThread::Scope marked;
    MLockerT<1> processing(plugin.GetProcessingLock(), true, 1);
    MAllocationCounter counter;
    for (int i = 0; i < 200; ++i)
    {
      // The low bits of i walk through all 16 channels and all 128 data values, while the second
      // controller runs in the opposite direction.
      Send(0xB0 + (i & 15), 20, i & 127);
      Send(0xB0 + (i & 15), 21, 127 - (i & 127));
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(MRealtimeThread::GetWaits(), waits);
  // Shows that the messages were applied and not dropped. The last i is 199, whose data is 199 −
  // 128 = 71, so the ratio is 70 / 126 and the gain about 0.589.
  EXPECT_NEAR(Edited(), 0.2 + 0.7 * ((199 & 127) - 1) / 126.0, 1e-9);
}

namespace
{
  /// A plug-in whose output is its input times its "Gain" parameter, run through the plug-in interface as an
  /// adapter does.
  struct GainPlugin : MAudioPlugin
  {
    GainPlugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { gain.SetD(this, "Gain", "Gain", ""); }
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      // The gain is read once per call, so a step inside a block's output can appear only if the
      // block is processed in several calls.
      float const g = float(gain.GetParameterProcessing());
      for (int c = 0; c < BaseChannelCount; ++c)
        if (out[c])
          for (int i = 0; i < n; ++i)
            out[c][i] = (in && in[c] ? in[c][i] : 0.0f) * g;
    }
    MParameterDoubleT<MValuePercents> gain;
  };

  // Ignores the callbacks to the host, as the test looks only at the audio output and the wait
  // count.
  struct QuietInterface : MAudioPluginInterface
  {
    void StartAutomation(int) override {}
    void PerformAutomation(int, double) override {}
    void FinishAutomation(int) override {}
    void GenerateMIDIEvent(int, char*) override {}
  };
}

TEST(MIDIControlThroughABlock, AControllerEventMovesTheGainFromItsOffsetWithoutWaiting)
{
  QuietInterface host;
  GainPlugin& plugin = *new GainPlugin; // owned by the interface
  host.SetPlugin(plugin, "Test");
  host.SetSampleRate(48000.0);
  host.SetChannels(2, 2);
  host.Setup(false);
  plugin.Sleeping = 0;
  plugin.ControllersEnabled = true;
  // The mapping's range keeps its defaults, so data 127 leads to 1.0, well apart from this
  // starting value.
  plugin.gain.SetEditedAndProcessing(0.25);
  MAudioPlugin::MController& c = plugin.Controllers.GetItem(0);
  c.ParameterName = MStringT<60>("Gain");
  c.ResolveTarget();
  ASSERT_GE(c.TargetIndex, 0);
  c.Enabled.SetParameterEdited(1.0);
  c.Controller.Value.SetIndex(20);
  c.Interpolated = false;

  int const n = 256;
  // The input is a constant 1, so each output sample is the gain that was in force for it.
  std::vector<float> l(n, 1.0f), r(n, 1.0f), ol(n), orr(n);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  // Run before the wait count is taken, which keeps first-block work out of the measurement.
  host.ProcessAudio(in, out, n); // the first block after set-up
  char const cc[4] = {char(0xB0), 20, 127, 0};
  plugin.ScheduleMIDIEvent(100, const_cast<char*>(cc));
  std::uint64_t const waits = MRealtimeThread::GetWaits();
  {
    MRealtimeThread::Scope marked;
    host.ProcessAudio(in, out, n);
  }
  EXPECT_EQ(MRealtimeThread::GetWaits(), waits);
  // Samples 0 and 99 are the two ends of the part before the event; 100 and 255 are the ends of
  // the part from the event on.
  for (int i : {0, 99})
  {
    EXPECT_FLOAT_EQ(ol[std::size_t(i)], 0.25f) << i;
  }
  for (int i : {100, 255})
  {
    EXPECT_FLOAT_EQ(ol[std::size_t(i)], 1.0f) << "the block is cut at the event; " << i;
    EXPECT_FLOAT_EQ(orr[std::size_t(i)], 1.0f) << i;
  }
}

namespace
{
  /// A sub-processor that counts the aftertouch reaching it.
  struct PressureCounter : MMIDIProcessorBase
  {
    void ProcessAftertouch(MMIDINoteParams& params) override
    {
      ++count;
      MMIDIProcessorBase::ProcessAftertouch(params);
    }
    int count = 0;
  };
} // namespace

// Each case sends its event twice from a marked thread: first while another thread holds the
// processing lock, where it must vanish without a wait, then while the sender holds the lock,
// where it must reach the gain. The second pass shows that the event itself would have worked.
TEST_F(MIDIControl, WithTheLockHeldElsewhereAMarkedCallerDropsEveryEntryPointsEvent)
{
  PressureCounter sub;
  plugin.AddSubProcessor(sub);
  plugin.synchronizer = &plugin.GetProcessingLock();
  struct Case
  {
    char const* what;
    int source;
    // Each event carries a source value of 1, so the mapping gives 0.9 once it gets through.
    void (*send)(Plugin&);
  } const cases[] = {
      {"controller message", 20, [](Plugin& p) { p.ProcessMIDIController(0, 0.0, 2, 20, 1.0); }},
      {"decoded controller", 20,
       [](Plugin& p)
       {
         char const m[4] = {char(0xB2), 20, 127, 0};
         p.ProcessMIDIEvent(0, m);
       }},
      {"aftertouch", MMIDIControllerID::FirstSpecial,
       [](Plugin& p)
       {
         MMIDINoteParams pressure;
         pressure.channel = 2;
         pressure.note = -1;
         pressure.kind = 2;
         pressure.velocity = 1.0;
         p.ProcessAftertouch(pressure);
       }},
      {"pitch bend", MMIDIControllerID::FirstSpecial + 1, [](Plugin& p) { p.ProcessPitchBend(0, 0.0, 2, 1.0); }},
      {"decoded note", MMIDIControllerID::FirstSpecial + 4,
       [](Plugin& p)
       {
         char const m[4] = {char(0x92), 60, 127, 0};
         p.ProcessMIDIEvent(0, m);
       }},
  };
  for (Case const& c : cases)
  {
    Mapping().Controller.Value.SetIndex(c.source);
    plugin.gain.SetEditedAndProcessing(0.5);
    // Hands control between the threads: 1 means that the holder has the lock, 2 tells it to let
    // go.
    std::atomic<int> stage{0};
    std::thread holder(
        [&]
        {
          MLockerT<1> held(plugin.GetProcessingLock(), true, 1);
          // Set only after the lock is taken; otherwise the event could be sent while the lock is
          // still free.
          stage = 1;
          while (stage.load() != 2)
            std::this_thread::yield();
        });
    // Waits outside the marked scope and before the counts are read, so the handshake is not part
    // of what is measured.
    while (stage.load() != 1)
      std::this_thread::yield();
    std::uint64_t const waits = MRealtimeThread::GetWaits();
    int const pressures = sub.count;
    {
      MRealtimeThread::Scope marked;
      c.send(plugin);
    }
    // These checks must not return early: leaving the loop with the holder unjoined would end the
    // program when the thread object is destroyed.
    EXPECT_EQ(MRealtimeThread::GetWaits(), waits) << c.what;
    EXPECT_DOUBLE_EQ(Edited(), 0.5) << "dropped, mappings included: " << c.what;
    EXPECT_EQ(sub.count, pressures) << c.what;
    EXPECT_EQ(plugin.SelectedChannel, -1) << c.what;
    // Must come before the join, as the holder spins until it sees 2 and the join would never
    // return.
    stage = 2;
    holder.join();

    // The same event from the lock's holder goes through.
    {
      MRealtimeThread::Scope marked;
      MLockerT<1> processing(plugin.GetProcessingLock(), true, 1);
      c.send(plugin);
    }
    EXPECT_NEAR(Edited(), 0.9, 1e-9) << c.what;
    // The note case selects channel index 2 when it gets through; the reset keeps the selection
    // from filtering or failing a later case.
    plugin.SelectedChannel = -1;
  }
  EXPECT_EQ(sub.count, 1) << "the held aftertouch reached the sub-processor once";
}
