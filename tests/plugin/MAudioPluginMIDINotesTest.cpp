// The plug-in's notes reaching its MIDI mappings: the key and pitch forms of a note mapping, the controller
// mappings on the note sources, every note mode on note-ons and note-offs, and pitch bend moving the pitch modes
// while notes are held.

#include "kernel/events/MRealtimeThread.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      ControllerCount = 40;
      gain.SetD(this, "Gain", "Gain", "");
    }
    MParameterDoubleT<MValuePercents> gain;
  };

  /// A plug-in whose first note mapping drives "Gain" from 0.2 to 0.9 on any channel, key 60, notes 48..72; the
  /// controller and note mappings are switched on and the gain starts at 0.5.
  struct MIDINotes : testing::Test
  {
    void SetUp() override
    {
      plugin.InitializePlugin();
      plugin.ControllersEnabled = true;
      plugin.NoteControllersEnabled = true;
      plugin.gain.SetEditedAndProcessing(0.5);
      MAudioPlugin::MNoteController& n = NoteMapping();
      n.ParameterName = MStringT<60>("Gain");
      n.ResolveTarget();
      ASSERT_GE(n.TargetIndex, 0);
      n.Enabled.SetParameterEdited(1.0);
      n.Value.SetEditedAndProcessing(0.2);
      n.MaxValue.SetEditedAndProcessing(0.9);
      n.Note = 60;
      n.NoteMin = 48;
      n.NoteMax = 72;
    }
    MAudioPlugin::MNoteController& NoteMapping(int i = 0) { return plugin.NoteControllers.GetItem(i); }
    MAudioPlugin::MController& Mapping(int i = 0) { return plugin.Controllers.GetItem(i); }
    void Send(int status, int data1, int data2)
    {
      char const message[4] = {char(status), char(data1), char(data2), 0};
      plugin.ProcessMIDIEvent(0, message);
    }
    double Edited() const { return plugin.gain.GetParameterEdited(); }

    Plugin plugin;
  };

  /// Each line of the oracle's output as a number (−1 for no value).
  std::vector<double> Numbers(std::string const& text)
  {
    std::vector<double> values;
    std::istringstream in(text);
    double x;
    while (in >> x)
      values.push_back(x);
    return values;
  }
} // namespace

TEST_F(MIDINotes, TheKeyAndPitchFormsOfANoteMapping)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  using Mode = MNoteControllerMode;
  struct Case
  {
    Mode::Enum mode;
    int note, noteMin, noteMax, shift;
    double bend;
    bool fonr;
    char const* ratio; // the expected ratio r in Python (f(n) is 440·2^((n − 69)/12)), or None for no value
  } const cases[] = {
      {Mode::Logarithmic, 69, 0, 127, 0, 0.0, false, "math.log10(22) / 3"},
      // Over the whole range the ratio is not clamped, only the value: about 8.2 Hz reads below 0.
      {Mode::Logarithmic, 0, 0, 127, 0, 0.0, false, "math.log10(f(0) / 20) / 3"},
      {Mode::Logarithmic, 127, 0, 127, 0, 0.0, false, "math.log10(f(127) / 20) / 3"},
      {Mode::Logarithmic, 60, 0, 127, 12, 0.5, false, "math.log10(f(72.5) / 20) / 3"},
      {Mode::Linear, 100, 0, 127, 0, 0.0, false, "(f(100) - 20) / 19980"},
      {Mode::Linear, 100, 0, 127, -7, -1.0, false, "(f(92) - 20) / 19980"},
      {Mode::Linear, 60, 48, 72, 0, 0.0, false, "(f(60) - f(48)) / (f(72) - f(48))"},
      {Mode::Linear, 60, 48, 72, 5, 0.25, false, "(f(65.25) - f(48)) / (f(72) - f(48))"},
      {Mode::Logarithmic, 54, 48, 72, 0, 0.0, false, "0.25"},
      {Mode::Logarithmic, 80, 48, 72, 0, 0.0, true, "1"},
      {Mode::Logarithmic, 80, 48, 72, 0, 0.0, false, "None"},
      {Mode::Key, 30, 36, 84, 0, 0.0, false, "None"},
      {Mode::Key, 30, 36, 84, 0, 0.0, true, "0"},
      {Mode::Key, 60, 36, 84, 0, 0.9, false, "0.5"}, // the key forms ignore bend and shift
      {Mode::Key, 90, 36, 84, 0, 0.0, true, "1"},
      {Mode::KeyInOctave, 62, 0, 127, 0, 0.0, false, "2 / 11"},
      {Mode::KeyInOctave, 71, 0, 127, 0, 0.0, false, "1"},
      // A range of zero width: 0 at or below its note, 1 above it.
      {Mode::Key, 60, 60, 60, 0, 0.0, false, "0"},
      {Mode::Key, 61, 60, 60, 0, 0.0, true, "1"},
      {Mode::Key, 59, 60, 60, 0, 0.0, true, "0"},
      {Mode::Logarithmic, 60, 60, 60, 0, 0.5, false, "1"},
      {Mode::Linear, 60, 60, 60, 0, 0.0, false, "0"},
  };
  std::string code = "import math\nf = lambda n: 440 * 2 ** ((n - 69) / 12)\n";
  for (Case const& c : cases)
    code += std::string("r = ") + c.ratio + "\nprint(-1 if r is None else min(max(0.2 + 0.7 * r, 0), 1))\n";
  MPythonOracle oracle = MPythonOracle::Inline(code);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<double> const expected = Numbers(oracle.Output());
  ASSERT_EQ(expected.size(), std::size(cases));

  MAudioPlugin::MNoteController& n = NoteMapping();
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    Case const& c = cases[i];
    n.Mode = c.mode;
    n.NoteMin = c.noteMin;
    n.NoteMax = c.noteMax;
    n.Shift.Value.SetValue(c.shift);
    n.FONR = c.fonr;
    double v = -1.0;
    bool const yields = n.GetValue(char(c.note), c.bend, v);
    EXPECT_EQ(yields, expected[i] >= 0.0) << "case " << i;
    if (yields)
    {
      EXPECT_NEAR(v, expected[i], 1e-12) << "case " << i;
    }
  }

  // Value 0 and MaxValue 1 read the ratio itself: note 69 over the whole range is log10(22)/3.
  n.Value.SetEditedAndProcessing(0.0);
  n.MaxValue.SetEditedAndProcessing(1.0);
  n.Mode = Mode::Logarithmic;
  n.NoteMin = 0;
  n.NoteMax = 127;
  n.Shift.Value.SetValue(0);
  double v = -1.0;
  ASSERT_TRUE(n.GetValue(69, 0.0, v));
  EXPECT_NEAR(v, std::log10(22.0) / 3.0, 1e-12);
  ASSERT_TRUE(n.GetValue(0, 0.0, v));
  EXPECT_EQ(v, 0.0) << "a negative ratio ends at 0";
}

TEST_F(MIDINotes, EveryNoteModeOnNoteOnsAndNoteOffs)
{
  using Mode = MNoteControllerMode;
  double const none = -1.0;
  struct Case
  {
    int mode;
    int status, note, velocity;
    double gainBefore;
    double expected; // none: the gain stays
  } const cases[] = {
      {Mode::Key, 0x90, 60, 100, 0.5, 0.2 + 0.7 * 0.5},
      {Mode::Key, 0x80, 60, 100, 0.5, none},
      {Mode::Key, 0x90, 30, 100, 0.5, none}, // outside 48..72
      {Mode::KeyInOctave, 0x92, 62, 100, 0.5, 0.2 + 0.7 * 2.0 / 11.0},
      {Mode::Logarithmic, 0x90, 60, 100, 0.5, 0.2 + 0.7 * 0.5},
      {Mode::Linear, 0x90, 48, 100, 0.5, 0.2},
      {Mode::OnOff, 0x90, 60, 100, 0.5, 0.9},
      {Mode::OnOff, 0x80, 60, 0, 0.5, 0.2},
      {Mode::OnOff, 0x90, 60, 0, 0.5, 0.2}, // a note-on with velocity 0 is a note-off
      {Mode::OnOff, 0x90, 72, 100, 0.5, none},
      {Mode::OnOffAllOctaves, 0x90, 72, 100, 0.5, 0.9},
      {Mode::OnOffAllOctaves, 0x80, 48, 100, 0.5, 0.2},
      {Mode::OnOffAllOctaves, 0x90, 61, 100, 0.5, none},
      {Mode::Switch, 0x90, 60, 100, 0.5, 0.2},
      {Mode::Switch, 0x90, 60, 100, 0.3, 0.9},
      {Mode::Switch, 0x80, 60, 100, 0.3, none},
      {Mode::Switch, 0x90, 72, 100, 0.3, none},
      {Mode::SwitchAllOctaves, 0x90, 72, 100, 0.7, 0.2},
      {Mode::SwitchAllOctaves, 0x90, 36, 100, 0.1, 0.9},
      {Mode::Velocity, 0x90, 60, 127, 0.5, 0.9},
      {Mode::Velocity, 0x80, 60, 0, 0.5, 0.2},
      {Mode::Velocity, 0x90, 30, 127, 0.5, none},
      {Mode::VelocityOn, 0x90, 50, 64, 0.5, 0.2 + 0.7 * 64.0 / 127.0},
      {Mode::VelocityOn, 0x80, 50, 64, 0.5, none},
      {Mode::VelocityOff, 0x90, 50, 64, 0.5, none},
      {Mode::VelocityOff, 0x80, 50, 64, 0.5, 0.2 + 0.7 * 64.0 / 127.0},
      {11, 0x90, 60, 100, 0.5, none},
  };
  for (Case const& c : cases)
  {
    NoteMapping().Mode = static_cast<Mode::Enum>(c.mode);
    plugin.gain.SetEditedAndProcessing(c.gainBefore);
    Send(c.status, c.note, c.velocity);
    double const expected = c.expected == none ? c.gainBefore : c.expected;
    EXPECT_NEAR(Edited(), expected, 1e-9) << "mode " << c.mode << " status " << c.status << " note " << c.note;
  }

  // Mode 6 flips on every note-on of its key; without a target it reads and writes nothing.
  NoteMapping().Mode = Mode::Switch;
  plugin.gain.SetEditedAndProcessing(0.5);
  Send(0x90, 60, 100);
  Send(0x90, 60, 100);
  Send(0x90, 60, 100);
  EXPECT_NEAR(Edited(), 0.2, 1e-9);
  NoteMapping().TargetIndex = 1 << 20;
  Send(0x90, 60, 100);
  EXPECT_NEAR(Edited(), 0.2, 1e-9);
}

TEST_F(MIDINotes, MappingsThatDoNotListenChangeNothing)
{
  NoteMapping().Mode = MNoteControllerMode::OnOff;
  struct Case
  {
    char const* what;
    void (*prepare)(Plugin&, MAudioPlugin::MNoteController&);
    void (*undo)(Plugin&, MAudioPlugin::MNoteController&);
  } const cases[] = {
      {"note mappings switched off",
       [](Plugin& p, MAudioPlugin::MNoteController&) { p.NoteControllersEnabled = false; },
       [](Plugin& p, MAudioPlugin::MNoteController&) { p.NoteControllersEnabled = true; }},
      {"mapping disabled", [](Plugin&, MAudioPlugin::MNoteController& n) { n.Enabled.SetParameterEdited(0.0); },
       [](Plugin&, MAudioPlugin::MNoteController& n) { n.Enabled.SetParameterEdited(1.0); }},
      {"other channel", [](Plugin&, MAudioPlugin::MNoteController& n) { n.Channel = 4; },
       [](Plugin&, MAudioPlugin::MNoteController& n) { n.Channel = 0; }},
  };
  for (Case const& c : cases)
  {
    c.prepare(plugin, NoteMapping());
    Send(0x92, 60, 100);
    EXPECT_DOUBLE_EQ(Edited(), 0.5) << c.what;
    c.undo(plugin, NoteMapping());
  }
  // Channel 3 listens to channel 2; mappings beyond the 32nd work.
  NoteMapping().Channel = 3;
  Send(0x92, 60, 100);
  EXPECT_NEAR(Edited(), 0.9, 1e-9);
  NoteMapping().Enabled.SetParameterEdited(0.0);
  ASSERT_GT(plugin.NoteControllers.GetCount(), 32);
  MAudioPlugin::MNoteController& last = NoteMapping(plugin.NoteControllers.GetCount() - 1);
  last.ParameterName = MStringT<60>("Gain");
  last.ResolveTarget();
  last.Enabled.SetParameterEdited(1.0);
  last.Mode = MNoteControllerMode::OnOff;
  last.Note = 60;
  Send(0x82, 60, 0);
  EXPECT_NEAR(Edited(), 0.0, 1e-9) << "the last mapping's Value is its default 0";
}

TEST_F(MIDINotes, ControllerMappingsOnTheNoteSources)
{
  NoteMapping().Enabled.SetParameterEdited(0.0);
  MAudioPlugin::MController& c = Mapping();
  c.ParameterName = MStringT<60>("Gain");
  c.ResolveTarget();
  c.Enabled.SetParameterEdited(1.0);
  c.Interpolated = false;
  c.Value.SetEditedAndProcessing(0.0);
  c.MaxValue.SetEditedAndProcessing(1.0);
  double const none = -1.0;
  struct Case
  {
    int source;
    int status, note, velocity;
    double expected; // the source value, which Value 0 and MaxValue 1 hand on unchanged
  } const cases[] = {
      {130, 0x90, 60, 100, 100.0 / 127.0}, {130, 0x80, 60, 40, 40.0 / 127.0}, {131, 0x90, 60, 100, 100.0 / 127.0},
      {131, 0x80, 60, 40, none},           {132, 0x90, 60, 100, 1.0},         {132, 0x80, 60, 40, 0.0},
      {133, 0x90, 64, 100, 64.0 / 127.0},  {133, 0x80, 127, 40, 1.0},         {134, 0x90, 0, 100, 0.0},
      {134, 0x80, 64, 40, none},           {129, 0x90, 60, 100, none}, // pitch bend is no note source
  };
  for (Case const& k : cases)
  {
    c.Controller.Value.SetIndex(k.source);
    plugin.gain.SetEditedAndProcessing(0.5);
    Send(k.status, k.note, k.velocity);
    EXPECT_NEAR(Edited(), k.expected == none ? 0.5 : k.expected, 1e-9)
        << "source " << k.source << " status " << k.status;
  }

  // A main controller may stand for a note source.
  plugin.MainControllers[5] = 132;
  c.Controller.Value.SetIndex(MMIDIControllerID::FirstMain + 5);
  plugin.gain.SetEditedAndProcessing(0.5);
  Send(0x90, 60, 100);
  EXPECT_NEAR(Edited(), 1.0, 1e-9);

  // The note sources ignore SingleChannel, but a mapping's own channel holds; a momentary button on a note source
  // queues no release.
  c.Controller.Value.SetIndex(132);
  plugin.SingleChannel = true;
  Send(0x93, 60, 100);
  EXPECT_EQ(plugin.SelectedChannel, 3);
  Send(0x85, 60, 0);
  EXPECT_NEAR(Edited(), 0.0, 1e-9);
  c.Channel = 3; // channel index 2
  Send(0x92, 60, 100);
  EXPECT_NEAR(Edited(), 1.0, 1e-9);
  Send(0x83, 60, 0);
  EXPECT_NEAR(Edited(), 1.0, 1e-9);
  c.Channel = 0;
  c.Trigger = true;
  Send(0x90, 60, 100);
  EXPECT_EQ(plugin.GetMIDIQueue().GetCount(), 0);

  // A note-on selects its channel for the controller messages; a note-off does not.
  c.Trigger = false;
  c.Controller.Value.SetIndex(20);
  plugin.gain.SetEditedAndProcessing(0.5);
  Send(0x87, 60, 0);
  EXPECT_EQ(plugin.SelectedChannel, 0);
  Send(0xB3, 20, 127);
  EXPECT_DOUBLE_EQ(Edited(), 0.5);
  Send(0xB0, 20, 127);
  EXPECT_NEAR(Edited(), 1.0, 1e-9);
}

TEST_F(MIDINotes, PitchBendMovesThePitchModesWhileNotesAreHeld)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MPythonOracle oracle = MPythonOracle::Inline("f = lambda n: 440 * 2 ** ((n - 69) / 12)\n"
                                               "r = lambda n: (f(n) - f(48)) / (f(72) - f(48))\n"
                                               "for n in (60, 60 + 8191 / 8192, 60 - 1, 62):\n"
                                               "    print(0.2 + 0.7 * r(n))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<double> const expected = Numbers(oracle.Output());
  ASSERT_EQ(expected.size(), 4u);

  NoteMapping().Mode = MNoteControllerMode::Linear;
  // With no note held pitch bend changes no note mapping; nor do note-offs of notes held before.
  Send(0xE0, 0x7F, 0x7F);
  Send(0x80, 60, 0);
  Send(0x80, 61, 0);
  Send(0xE0, 0x00, 0x40);
  EXPECT_DOUBLE_EQ(Edited(), 0.5);
  EXPECT_EQ(plugin.HeldNoteCount, 0) << "the count stays at 0";

  Send(0x90, 60, 100);
  EXPECT_NEAR(Edited(), expected[0], 1e-12);
  Send(0xE0, 0x7F, 0x7F); // up by 8191/8192 of a semitone
  EXPECT_NEAR(Edited(), expected[1], 1e-12);
  Send(0xE0, 0x00, 0x00); // down by one
  EXPECT_NEAR(Edited(), expected[2], 1e-12);
  // Another channel's bend re-evaluates only the mappings listening there.
  NoteMapping().Channel = 1;
  Send(0xE5, 0x00, 0x40);
  EXPECT_NEAR(Edited(), expected[2], 1e-12);
  NoteMapping().Channel = 0;
  // A note-on evaluates with the current bend and becomes the last note.
  Send(0xE0, 0x00, 0x40);
  Send(0x90, 62, 100);
  EXPECT_NEAR(Edited(), expected[3], 1e-12);
  EXPECT_EQ(plugin.LastNote, 62);
  // The key modes follow no bend; once every note is released the bend changes nothing.
  Send(0x80, 60, 0);
  Send(0x80, 62, 0);
  EXPECT_EQ(plugin.HeldNoteCount, 0);
  Send(0xE0, 0x7F, 0x7F);
  EXPECT_NEAR(Edited(), expected[3], 1e-12);
}

TEST_F(MIDINotes, NotesDriveTheirMappingsOnTheAudioThreadWithoutAllocatingOrWaiting)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  NoteMapping().Mode = MNoteControllerMode::Logarithmic;
  MAudioPlugin::MController& c = Mapping();
  c.ParameterName = MStringT<60>("Gain");
  c.ResolveTarget();
  c.Enabled.SetParameterEdited(1.0);
  c.Controller.Value.SetIndex(133);
  // Warm the paths once (first sends and undo set-up), as a host's first blocks would.
  Send(0x90, 60, 100);
  Send(0x80, 60, 0);
  std::uint64_t const waits = MRealtimeThread::GetWaits();
  {
    MRealtimeThread::Scope marked;
    MLockerT<1> processing(plugin.GetProcessingLock(), true, 1);
    MAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
      Send(0x90 + (i & 15), 48 + (i % 24), 1 + i);
      Send(0xE0 + (i & 15), i & 127, 0x40);
      Send(0x80 + (i & 15), 48 + (i % 24), 0);
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(MRealtimeThread::GetWaits(), waits);
  EXPECT_EQ(plugin.HeldNoteCount, 0);
}

TEST_F(MIDINotes, SetUpForgetsTheSelectedChannelAndTheHeldNotes)
{
  NoteMapping().Mode = MNoteControllerMode::Linear;
  Send(0x93, 60, 100);
  ASSERT_EQ(plugin.SelectedChannel, 3);
  ASSERT_EQ(plugin.HeldNoteCount, 1);
  plugin.HostSampleRate = 48000.0;
  plugin.Setup();
  EXPECT_EQ(plugin.SelectedChannel, -1);
  EXPECT_EQ(plugin.HeldNoteCount, 0);
  EXPECT_EQ(plugin.LastNote, -1);
  // Every channel drives an any-channel mapping under SingleChannel again, and a bend moves no note mapping.
  plugin.SingleChannel = true;
  MAudioPlugin::MController& c = Mapping();
  c.ParameterName = MStringT<60>("Gain");
  c.ResolveTarget();
  c.Enabled.SetParameterEdited(1.0);
  c.Controller.Value.SetIndex(20);
  c.Interpolated = false;
  plugin.gain.SetEditedAndProcessing(0.5);
  Send(0xE0, 0x7F, 0x7F);
  EXPECT_DOUBLE_EQ(Edited(), 0.5);
  Send(0xB5, 20, 127);
  EXPECT_NEAR(Edited(), 1.0, 1e-9);
}

namespace
{
  std::vector<std::string> Reports;
  void Collect(MStringT<60> const& report)
  {
    Reports.push_back(MStringDetail::EncodeUtf8(report));
  }

  /// A target whose edits fail with an exception that is no MException.
  struct Failing : MParameterDoubleT<MValuePercents>
  {
    bool SetParameterEdited(double) override { throw std::logic_error("broken target"); }
  };

  struct FailingPlugin : MAudioPlugin
  {
    FailingPlugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { bomb.SetD(this, "Bomb", "Bomb", ""); }
    Failing bomb;
  };
} // namespace

TEST(MIDINotesFailures, AForeignExceptionReachesTheReporterWithTheHandlersName)
{
  FailingPlugin plugin;
  plugin.InitializePlugin();
  plugin.ControllersEnabled = true;
  MAudioPlugin::MController& c = plugin.Controllers.GetItem(0);
  c.ParameterName = MStringT<60>("Bomb");
  c.ResolveTarget();
  ASSERT_GE(c.TargetIndex, 0);
  c.Enabled.SetParameterEdited(1.0);
  c.Interpolated = false;
  struct Case
  {
    int source;
    unsigned char status, data1, data2;
    char const* report;
  } const cases[] = {
      {20, 0xB0, 20, 127, "SYSTEM EXCEPTION! MAudioPlugin::ProcessMIDIController"},
      {128, 0xD0, 100, 0, "SYSTEM EXCEPTION! MAudioPlugin::ProcessAftertouch"},
      {129, 0xE0, 0, 100, "SYSTEM EXCEPTION! MAudioPlugin::ProcessPitchBend"},
      {132, 0x90, 60, 100, "SYSTEM EXCEPTION! MAudioPlugin::ProcessNote"},
  };
  MFatalExceptionHook const previous = MSetFatalExceptionHook(Collect);
  for (Case const& k : cases)
  {
    Reports.clear();
    c.Controller.Value.SetIndex(k.source);
    char const message[4] = {char(k.status), char(k.data1), char(k.data2), 0};
    plugin.ProcessMIDIEvent(0, message);
    ASSERT_EQ(Reports.size(), 1u) << k.report;
    EXPECT_EQ(Reports[0], k.report);
  }
  MSetFatalExceptionHook(previous);
}

namespace
{
  struct RecordingInterface : MAudioPluginInterface
  {
    void StartAutomation(int) override {}
    void PerformAutomation(int index, double value) override { Performed.emplace_back(index, value); }
    void FinishAutomation(int) override {}
    void GenerateMIDIEvent(int, char*) override {}
    std::vector<std::pair<int, double>> Performed;
  };
} // namespace

TEST(MIDINotesHost, EveryMappedWriteIsReportedToTheHost)
{
  RecordingInterface host;
  Plugin& plugin = *new Plugin; // owned by the interface
  host.SetPlugin(plugin, "Test");
  host.SetSampleRate(48000.0);
  host.SetChannels(2, 2);
  host.Setup(false);
  plugin.ControllersEnabled = true;
  plugin.NoteControllersEnabled = true;
  MAudioPlugin::MNoteController& n = plugin.NoteControllers.GetItem(0);
  n.ParameterName = MStringT<60>("Gain");
  n.ResolveTarget();
  int const t = n.TargetIndex;
  ASSERT_GE(t, 0);
  ASSERT_LT(t, plugin.GetHostParameterCount());
  n.Enabled.SetParameterEdited(1.0);
  n.Mode = MNoteControllerMode::OnOff;
  n.Note = 60;
  n.Value.SetEditedAndProcessing(0.2);
  n.MaxValue.SetEditedAndProcessing(0.9);
  MAudioPlugin::MController& c = plugin.Controllers.GetItem(0);
  c.ParameterName = MStringT<60>("Gain");
  c.ResolveTarget();
  c.Enabled.SetParameterEdited(1.0);
  c.Controller.Value.SetIndex(133); // the note index
  plugin.gain.SetEditedAndProcessing(0.5);
  char const on[4] = {char(0x90), 60, 100, 0};
  char const off[4] = {char(0x80), 60, 0, 0};
  plugin.ProcessMIDIEvent(0, on);
  plugin.ProcessMIDIEvent(0, off);
  // Per note: the controller mapping (60/127) first, then the note mapping.
  std::vector<std::pair<int, double>> const expected = {{t, 60.0 / 127.0}, {t, 0.9}, {t, 60.0 / 127.0}, {t, 0.2}};
  ASSERT_EQ(host.Performed.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    EXPECT_EQ(host.Performed[i].first, expected[i].first) << i;
    EXPECT_NEAR(host.Performed[i].second, expected[i].second, 1e-9) << i;
  }
}
