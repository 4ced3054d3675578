// Modulators: creation among the plug-in's features (MIDI processors, the side-chain bus), registration, the
// settings and their defaults, the LFO's shape lookup against numpy, tempo sync, phase groups, MIDI and parameter
// restarts, single shots, the backup and restore of the targets, and the stored settings item.

#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace MParameterTesting;

namespace
{
  // The shared fixture. The default form leaves the plug-in uninitialised, so a test can set
  // LFOCount or call CreateLFOs itself; the other form gives a ready plug-in with the wanted
  // modulators.
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) {}
    explicit Plugin(int lfos, int inputs = 1) : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      // The counts must be in place before InitializePlugin, which makes as many modulators as
      // LFOCount says and sets them up according to the audio input. The rate is assigned
      // afterwards, so a modulator's own set-up sees 44100 once Initialize or Process runs.
      LFOCount = lfos;
      InputBuses = inputs;
      InitializePlugin();
      SampleRate = 44100.0;
    }
  };

  std::string Attribute(MXmlItem& item, char const* name)
  {
    return item.HasAttribute(MStringT<60>(name)) ? Text(item.GetAttribute().GetString()) : std::string("<none>");
  }

  /// A target of `lfo` naming the registry entry `id`, range mode 4 from `value` to `maxValue`.
  MPluginLFOParameter& AddTarget(MAudioPlugin::MLFO& lfo, char const* id, double value = 0.0, double maxValue = 1.0)
  {
    // The name has to be set before UpdateParameterAssociation, which looks the parameter up by
    // it; an unknown name leaves a target without a parameter, which the backup test uses on
    // purpose. The raw pointer is handed to the modulator, and the tests keep just the returned
    // reference.
    auto* target = new MPluginLFOParameter(&lfo.GetPlugin());
    target->ParameterName = MStringT<60>(id);
    target->UpdateParameterAssociation();
    target->Value.SetEditedAndProcessing(value);
    target->MaxValue.SetEditedAndProcessing(maxValue);
    target->FullRange = 4;
    return lfo.AddTarget(target);
  }

  MParameter& Registered(MAudioPlugin& plugin, char const* id)
  {
    // An unknown name gives a negative index. The expectation records the failure but does not
    // stop the test, so index 0 stands in to keep the returned reference usable.
    int const index = plugin.GetParameterByIDIfExists(MStringT<60>(id));
    EXPECT_GE(index, 0) << id;
    return *plugin.GetAutomationParameter(index < 0 ? 0 : index);
  }

  /// The shape the default straight mapping sends a target at position p: the range 0..1 over the table value.
  double TargetRatio(MAudioPlugin::MLFO& lfo, double p)
  {
    // Turns a table value of -1..1 into a ratio of 0..1: -1 gives 0, 0 gives 0.5 and 1 gives 1.
    return 0.5 * MAudioPlugin::MLFO::LookupShape(lfo.Signal.Interpolator.Table, p) + 0.5;
  }
}

TEST(MLFO, CreatedModulatorsJoinTheMIDIProcessorsAndRegister)
{
  // The default constructor is needed here, so that LFOCount can still be changed before
  // InitializePlugin reads it.
  Plugin plugin;
  plugin.LFOCount = 2;
  plugin.InitializePlugin();
  ASSERT_EQ(plugin.LFOs.GetCount(), 2);
  EXPECT_EQ(plugin.LFOs.GetItem(1).Index, 1);
  EXPECT_EQ(plugin.subProcessors.GetCount(), 2);
  // The processor list holds the address of the modulator itself, in modulator order, not a copy
  // of it.
  EXPECT_EQ(plugin.subProcessors[1], &plugin.LFOs.GetItem(1));
  // Registry names count from one while the list counts from zero, so "Mod 2" is item 1.
  int const enabled = plugin.GetParameterByIDIfExists(MStringT<60>("Modulators - Mod 2 - Enabled"));
  ASSERT_GE(enabled, 0);
  EXPECT_EQ(plugin.GetAutomationParameter(enabled), &plugin.LFOs.GetItem(1).Enabled);
  EXPECT_FALSE(plugin.LFOs.GetItem(1).Enabled.HasFlag(MParameter::HostAutomatable)) << "never a host parameter";
  EXPECT_GE(plugin.GetParameterByIDIfExists(MStringT<60>("Modulators - Mod 1 - Frequency")), 0);
  EXPECT_TRUE(plugin.ModulatorsCreated);

  // Without targets no modulator needs processing, switched on or not.
  plugin.LFOs.GetItem(0).Enabled.SetParameterEdited(1.0);
  // The switch alone is not enough: the flag needs a switched-on modulator that also has a target,
  // as the next test shows case by case.
  EXPECT_FALSE(plugin.AnyLFOProcessing.load());
}

TEST(MLFO, ActivityFlagNeedsAModulatorThatIsOnAndHasATarget)
{
  Plugin plugin(2);
  MAudioPlugin::MLFO& first = plugin.LFOs.GetItem(0);
  MAudioPlugin::MLFO& second = plugin.LFOs.GetItem(1);
  AddTarget(first, "Param 3");
  // Recomputed by hand, so that the expectation checks the rule itself and not a value left over
  // from before the target was added.
  plugin.UpdateAnyLFOProcessing();
  EXPECT_FALSE(plugin.AnyLFOProcessing.load()) << "a target but off";
  // The target sits on the first modulator and the switch on the second. The flag must stay off,
  // since both conditions have to hold for the same modulator.
  second.Enabled.SetParameterEdited(1.0);
  EXPECT_FALSE(plugin.AnyLFOProcessing.load()) << "on but no target";
  first.Enabled.SetParameterEdited(1.0);
  EXPECT_TRUE(plugin.AnyLFOProcessing.load()) << "the handler recomputes the flag at once";
  first.Enabled.SetParameterEdited(0.0);
  EXPECT_FALSE(plugin.AnyLFOProcessing.load());

  // A load without the modulator's item resets it: the handlers stay attached once, so one switch still works.
  first.SetUndefined();
  // The reset drops the target list, so the target has to be added again before the switch can
  // raise the flag.
  EXPECT_EQ(first.GetTargetCount(), 0);
  AddTarget(first, "Param 3");
  first.Enabled.SetParameterEdited(1.0);
  EXPECT_TRUE(plugin.AnyLFOProcessing.load());
}

TEST(MLFO, SettingsAndDefaultsFollowTheAudioInput)
{
  // Runs once with an audio input and once without, because the input decides which detector
  // settings exist and where the envelope's trigger comes from.
  for (int inputs : {1, 0})
  {
    Plugin plugin(1, inputs);
    MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
    SCOPED_TRACE(inputs);
    EXPECT_EQ(Text(lfo.Frequency.GetParameterName(0)), "Frequency");
    EXPECT_EQ(Text(lfo.Frequency.Help), "<name>Frequency</name> defines the modulation speed.");
    EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetMinimum()), 0.001);
    EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetMaximum()), 100.0);
    // Two defaults exist for the frequency: a new or reset modulator runs at 1.0, whereas loading
    // an item without the attribute gives 0.1, as the StoredSettings test shows.
    EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 1.0) << "fresh defaults, not the stored 0.1";
    EXPECT_EQ(Text(lfo.SideChain.GetParameterName(0)), "Side-chain");
    EXPECT_FALSE(lfo.MIDIResetParameter.HasFlag(MParameter::HostAutomatable));
    EXPECT_EQ(Text(lfo.Envelope.Trigger.GetParameterName(0)), "Trigger");
    EXPECT_EQ(Text(lfo.Random.Smoothness.GetParameterName(0)), "Smoothness");
    EXPECT_DOUBLE_EQ(double(lfo.Random.Smoothness.Value.GetValue()), 1.0);
    EXPECT_DOUBLE_EQ(double(lfo.Random.Speed.Value.GetMinimum()), -10.0);
    EXPECT_DOUBLE_EQ(double(lfo.Envelope.PhaseShift.Value.GetValue()), 0.75);
    EXPECT_DOUBLE_EQ(double(lfo.Envelope.IntervalSize.Value.GetMaximum()), 2.0);
    EXPECT_DOUBLE_EQ(lfo.Envelope.Envelope.EditedParameters.Attack, 0.02);
    EXPECT_DOUBLE_EQ(lfo.Envelope.Envelope.EditedParameters.Release, 0.2);
    EXPECT_DOUBLE_EQ(lfo.Envelope.Envelope.EditedParameters.Sustain, 1.0);
    EXPECT_EQ(lfo.Mode, MLFOMode::Normal);
    EXPECT_FALSE(lfo.Enabled.GetState());
    // The phase starts at 1.0 and not 0.0. The shape lookup wraps it, so it still reads the first
    // table entry.
    EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 1.0);
    EXPECT_FALSE(lfo.FollowerReinit);
    EXPECT_FALSE(lfo.Signal.Assignable);
    if (inputs)
    {
      EXPECT_EQ(lfo.Envelope.TriggerSource, MLFOEnvelopeMode::Audio);
      EXPECT_EQ(Text(lfo.Follower.LevelMin.GetParameterName(0)), "Level min");
      EXPECT_DOUBLE_EQ(double(lfo.Follower.LevelMin.Value.GetValue()), -50.0);
      EXPECT_DOUBLE_EQ(double(lfo.Follower.Threshold.Value.GetValue()), 0.025);
      EXPECT_DOUBLE_EQ(double(lfo.Follower.BandPassQ.Value.GetValue()), 0.7071067811865476);
      EXPECT_TRUE(lfo.Follower.Delay.HasFlag(MParameter::Stepped));
      EXPECT_EQ(Text(lfo.Envelope.Attack.GetParameterName(0)), "Detector Attack");
      EXPECT_DOUBLE_EQ(double(lfo.Envelope.ThresholdOff.Value.GetValue()), -60.0);
      EXPECT_EQ(Text(lfo.Pitch.PitchDetectionMode.GetParameterName(0)), "Pitch detection mode");
      EXPECT_EQ(lfo.Pitch.FFTSize.Value.GetValue(), 12);
      EXPECT_DOUBLE_EQ(double(lfo.Pitch.MaxFrequencyRec.Value.GetValue()), 3.0);
      EXPECT_DOUBLE_EQ(double(lfo.Pitch.Speed.Value.GetValue()), 0.75);
    }
    else
    {
      EXPECT_EQ(lfo.Envelope.TriggerSource, MLFOEnvelopeMode::MIDI);
      // An empty name shows that the parameter was never set up. The members exist in both cases,
      // but without an input they carry no name.
      EXPECT_EQ(Text(lfo.Follower.LevelMin.GetParameterName(0)), "") << "no follower without input";
      EXPECT_EQ(Text(lfo.Envelope.Attack.GetParameterName(0)), "") << "no envelope detector";
      EXPECT_EQ(Text(lfo.Pitch.PitchDetectionMode.GetParameterName(0)), "") << "no pitch settings";
    }
    // A reset after use clears the targets, mode, switch and phase.
    AddTarget(lfo, "Param 3");
    lfo.Mode = MLFOMode::Random;
    // Each value set here differs from its default, so a reset that skipped one of them would show
    // up below.
    lfo.OscillatorPhase = 0.3;
    lfo.FollowerReinit = true;
    lfo.Frequency.SetParameterEdited(0.9);
    lfo.SetUndefined();
    EXPECT_EQ(lfo.GetTargetCount(), 0);
    EXPECT_EQ(lfo.Mode, MLFOMode::Normal);
    EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 1.0);
    EXPECT_FALSE(lfo.FollowerReinit);
    EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 1.0);
  }
}

// The detectors' machinery is made by a set-up of a plug-in with audio input in a mode that runs it (never in the
// plain LFO or "Random"), kept across set-ups and modes, and reset (not made) by a reset to defaults. The meter sets
// follow the mode the same way: a set-up makes the follower's in "Envelope" and the audio trigger's in "MIDI
// Envelope".
TEST(MLFO, DynamicsAreMadeAtSetUpInTheModesThatRunThem)
{
  // One row a mode. The three flags say what a set-up must make when there is an audio input;
  // without one the expectations below combine them with the input count, so nothing may be made.
  struct Case
  {
    MLFOMode::Enum mode;
    bool detector, followerMeters, envelopeMeters;
  };
  Case const cases[] = {{MLFOMode::Normal, false, false, false},      {MLFOMode::Random, false, false, false},
                        {MLFOMode::Envelope, true, true, false},      {MLFOMode::MIDIEnvelope, true, false, true},
                        {MLFOMode::Pitch, true, false, false}};
  for (int inputs : {1, 0})
    for (Case const& c : cases)
    {
      SCOPED_TRACE(testing::Message() << "inputs " << inputs << ", mode " << MLFOMode::Names[c.mode]);
      Plugin plugin(1, inputs);
      MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
      // The plug-in's own initialisation has already run in the default mode, so the checks after
      // this reset show that neither step made any machinery.
      lfo.SetUndefined();
      EXPECT_EQ(lfo.Dynamics, nullptr) << "a reset makes none";
      EXPECT_EQ(lfo.Follower.Meters2, nullptr) << "nor meters";
      EXPECT_EQ(lfo.Envelope.Meters2, nullptr);
      // The mode has to be chosen before Initialize, because that call decides from it which
      // detector and meter set to make.
      lfo.Mode = c.mode;
      lfo.Initialize();
      EXPECT_EQ(lfo.Dynamics != nullptr, inputs > 0 && c.detector);
      EXPECT_EQ(lfo.Follower.Meters2 != nullptr, inputs > 0 && c.followerMeters);
      EXPECT_EQ(lfo.Envelope.Meters2 != nullptr, inputs > 0 && c.envelopeMeters);
      // Without a detector there is nothing to keep or reset, and the lines below would
      // dereference a null pointer.
      if (!lfo.Dynamics)
        continue;
      MLFODynamics* made = lfo.Dynamics.get();
      EXPECT_DOUBLE_EQ(made->FollowerSettings.SampleRate, 44100.0);
      // A value that differs from the default, so that the last check can tell a reset of the
      // settings from settings left alone.
      made->FollowerSettings.Attack = 0.5;
      // Normal mode would not make the detector, yet the next set-up must keep the existing one
      // and still pass it the new sample rate.
      lfo.Mode = MLFOMode::Normal;
      plugin.SampleRate = 96000.0;
      lfo.Initialize();
      EXPECT_EQ(lfo.Dynamics.get(), made) << "kept across set-ups, in any mode";
      EXPECT_DOUBLE_EQ(made->FollowerSettings.SampleRate, 96000.0);
      lfo.SetUndefined();
      // Comparing addresses shows that the object is the same one; the next check shows that its
      // settings were put back in place.
      EXPECT_EQ(lfo.Dynamics.get(), made);
      EXPECT_DOUBLE_EQ(made->FollowerSettings.Attack, MDynamicsProcessorFollower::Settings().Attack)
          << "defaults again";
    }
}

TEST(MLFO, SubSystemSetsTakeTheModulatorsOptions)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  MParameterExtOscillator const& shape = lfo.ShapeParameters;
  EXPECT_EQ(shape.InheritedNumber, 5) << "the generator's parameters are never older than version 5";
  EXPECT_GE(shape.Shape.Number, 5);
  // The parameter set works on the modulator's own generator through a pointer, so edits to these
  // parameters land in lfo.Signal.
  EXPECT_EQ(shape.Oscillator, &lfo.Signal);
  // The whole mask must come out as 0, so one of the three options being set is enough to fail.
  EXPECT_EQ(shape.Options & (MParameterExtOscillator::WithGenerator | MParameterExtOscillator::EnvelopesVisible |
                             MParameterExtOscillator::ShapeHarmonicsVisible),
            0);
  // Both sides are reduced to true or false first, since the option bit and the definition's field
  // need not hold the same number.
  EXPECT_EQ((shape.Options & MParameterExtOscillator::RegisterEnvelopes) != 0,
            plugin.GetRootRecord().Definition.ModulatorAutomateShape != 0)
      << "bit 1 follows the definition";
  MParameterExtADSR const& envelope = lfo.Envelope.EnvelopeParameters;
  // Compares the full option value and not one bit, so an additional option would fail here too.
  EXPECT_EQ(envelope.Options, MParameterExtADSR::WithTremolo) << "tremolo settings on, no placeholders";
  EXPECT_TRUE(envelope.HostVisible);
}

TEST(MLFO, DetectorSettingChangesMarkTheirReinitialisation)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  // A processing change runs the setting's handler, which marks the detector it belongs to. The
  // two marks are independent: this one must not touch the envelope's.
  lfo.Follower.Release.SetParameterProcessing(0.5);
  EXPECT_TRUE(lfo.FollowerReinit);
  EXPECT_FALSE(lfo.EnvelopeReinit);
  lfo.Envelope.RMSLength.SetParameterProcessing(0.5);
  EXPECT_TRUE(lfo.EnvelopeReinit);
  // The set-up takes in the changed settings and clears both marks; if one stayed set, the
  // detector would count as still waiting to be reinitialised.
  lfo.Initialize();
  EXPECT_FALSE(lfo.FollowerReinit);
  EXPECT_FALSE(lfo.EnvelopeReinit);
}

// The shape lookup against numpy.interp over the 8193 entries (the period and its wrap guard) at the position's
// place in the period, the default sine and a saw; p = 1.0 reads entry 0; hostile positions read 0 or wrap.
TEST(MLFO, ShapeLookupMatchesNumpyInterpolationOverTheWrappedTable)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  // The positions cover the table's edges. 1 - 0.5/8192 lies at 8191.5 and needs the guard entry
  // after the period; -1/16384 wraps to the same place. 2.375 wraps to 0.375 and -3.6 to 0.4.
  std::vector<double> const positions = {0.0, 1.0, 0.25, 0.5, 0.75, 0.123456789, 0.99999, 1.0 - 1.0 / 8192,
                                         1.0 - 0.5 / 8192, 2.375, 1e6 + 0.1, -0.25, -1.0 / 16384, -3.6};
  for (double shape : {MOscillator::Sine, MOscillator::Saw})
  {
    lfo.Signal.EditedNormal.value = shape;
    // The edited shape must be taken over before Initialize, which renders the table from it; in
    // the other order the table would still show the previous shape.
    lfo.Signal.InitializeByEdited();
    lfo.Signal.Initialize();
    float const* table = lfo.Signal.Interpolator.Table;
    // 8192 entries of the period plus the guard entry, which lets the last interval interpolate
    // without a wrap of its own.
    std::vector<float> entries(table, table + 8193);
    std::ostringstream text;
    // The bit pattern is passed on rather than decimal text, so numpy works on exactly the same
    // double and the difference measured is that of the interpolation alone.
    for (double p : positions)
      text << MOracleFormat::BitsHex(p) << "\n";
    MPythonOracle oracle = MPythonOracle::Inline(
        "import sys, struct, numpy as np\n"
        "t = np.fromfile(sys.argv[1], dtype='<f4').astype(np.float64)\n"
        "for line in sys.stdin.read().split():\n"
        "    p = struct.unpack('<d', int(line, 16).to_bytes(8, 'little'))[0]\n"
        "    x = np.mod(8192.0 * p, 8192.0)\n"
        "    print(repr(float(np.interp(x, np.arange(8193), t))))\n");
    oracle.FileArgument(MOracleFormat::RawBytes(entries)).Input(text.str());
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream answers(oracle.Output());
    for (double p : positions)
    {
      double expected = 0.0;
      answers >> expected;
      // Single-precision interpolation against numpy's double: a few float steps of the table's scale.
      EXPECT_NEAR(MAudioPlugin::MLFO::LookupShape(table, p), expected, 2e-7) << shape << " at " << p;
    }
    EXPECT_EQ(MAudioPlugin::MLFO::LookupShape(table, 1.0), double(table[0])) << "p = 1.0 reads the first value";
  }
  // 1e308 is finite, but multiplied by the 8192 entries it overflows to infinity, so it has to be
  // caught along with the values that are not finite to begin with.
  float const* table = lfo.Signal.Interpolator.Table;
  for (double p : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), 1e308})
    EXPECT_EQ(MAudioPlugin::MLFO::LookupShape(table, p), 0.0) << p << ": nothing finite to read";
}

TEST(MLFO, PhaseRunsAtTheFrequencyAndRestartsOnANote)
{
  Plugin plugin;
  plugin.CreateLFOs(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  plugin.SampleRate = 48000.0;
  lfo.Initialize();
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 1.0);
  // A piece of zero samples works out the increment without moving the phase. Other tests use this
  // to place the phase by hand and read the result at exactly that spot.
  lfo.Process(nullptr, 0, 0);
  EXPECT_DOUBLE_EQ(lfo.PhaseIncrement, 1.0 / 48000.0) << "priming sets the increment only";
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 1.0);
  lfo.Process(nullptr, 480, 2);
  // 480 samples at 48000 Hz and 1 Hz are 0.01 cycles. From 1.0 that makes 1.01, which must be
  // stored reduced to 0.01.
  EXPECT_NEAR(lfo.OscillatorPhase, 0.01, 1e-12);
  // This is the restart position, not the running one; it takes effect when a restart copies it
  // into OscillatorPhase.
  lfo.phase = 0.25;
  lfo.MIDIReset();
  EXPECT_NEAR(lfo.OscillatorPhase, 0.01, 1e-12) << "a switched-off modulator keeps its phase";
  lfo.Enabled.SetParameterEdited(1.0);
  lfo.MIDIReset();
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 0.25);
  // With a rate of zero the increment cannot be worked out, so the phase has to stay at 0.25
  // although 480 samples are asked for.
  plugin.SampleRate = 0.0;
  lfo.Process(nullptr, 480, 2);
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 0.25) << "no rate yet: no movement, no division by zero";

  plugin.SampleRate = 44100.0;
  lfo.Frequency.SetEditedAndProcessing(0.001);
  lfo.Process(nullptr, 64, 2);
  // 0.001 / 44100. The tolerance is far below the spacing of single-precision numbers at this
  // size, about 1.8e-15, so the increment has to be kept in double precision.
  EXPECT_NEAR(lfo.PhaseIncrement, 2.2675736961451248e-8, 1e-20);
}

// Tempo sync at 1/4: one cycle per beat, the phase from the song position (rate × position ÷ 4 + Phase, reckoned
// here by hand) while the transport plays, the increment alone while it stops; with MIDI reset on, only the
// increment follows the tempo.
TEST(MLFO, TempoSyncSetsIncrementAndPhaseFromTheTransport)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  lfo.Sync.Enabled.SetState(1);
  lfo.Sync.Phase.SetEditedAndProcessing(0.1);
  plugin.transport.tempo = 90.0;
  // The phase of -1.0 in the last row is not used: with the transport stopped the expected value
  // is the one set before the piece.
  struct Case
  {
    double position;
    bool playing;
    double phase; // by hand: 4 × position ÷ 4 + 0.1, reduced to the cycle
  } const cases[] = {{0.0, true, 0.1}, {2.5, true, 0.6}, {7.25, true, 0.35}, {9.0, false, -1.0}};
  for (Case const& c : cases)
  {
    // 0.9 is none of the phases expected from the transport, so a phase that was overwritten can
    // be told from one that was kept.
    lfo.OscillatorPhase = 0.9;
    plugin.transport.position = c.position;
    plugin.transport.flags = c.playing ? 1 : 0;
    // Zero samples: the phase is placed by the song position and not advanced, so it can be
    // compared directly.
    lfo.Process(nullptr, 0, 2);
    EXPECT_NEAR(lfo.PhaseIncrement * 44100.0, 1.5, 1e-12) << "90 bpm: 1.5 beats a second";
    double const expected = c.playing ? c.phase : 0.9;
    // Just the fraction counts, because whole cycles read the same table entry. Position 2.5 gives
    // 2.5 + 0.1 = 2.6, so 0.6.
    EXPECT_NEAR(lfo.OscillatorPhase - std::floor(lfo.OscillatorPhase), expected, 1e-12) << c.position;
  }
  plugin.transport.tempo = 150.0;
  plugin.transport.flags = 1;
  lfo.resetEnabled = true;
  lfo.OscillatorPhase = 0.9;
  lfo.Process(nullptr, 0, 2);
  // 150 / 60 = 2.5 beats a second, with one cycle to a beat.
  EXPECT_NEAR(lfo.PhaseIncrement * 44100.0, 2.5, 1e-12);
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 0.9) << "notes restart the phase: the song position never overrides it";

  // Stored as the "Sync" item: Length "1 / 4" is 2 above "1".
  MXmlItem item("LFO0");
  {
    MXmlStore store(MXmlStore::Saving, item);
    lfo.StoreSettings(store);
  }
  MXmlItem* sync = item.GetExistingSubItem(MStringT<60>("Sync"));
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(Attribute(*sync, "Enabled"), "1");
  EXPECT_EQ(Attribute(*sync, "Length"), "2");
  // Both settings are moved away from what was saved, so the load has to bring them back for the
  // checks to hold.
  lfo.Sync.Enabled.SetState(0);
  lfo.Sync.Length = 0;
  {
    MXmlStore store(0, item);
    lfo.StoreSettings(store);
  }
  EXPECT_TRUE(lfo.Sync.Enabled.GetState());
  // The stored number counts from "1", which is index 7: 7 + 2 = 9. Rate is not stored here but
  // follows from the loaded length.
  EXPECT_EQ(lfo.Sync.Length, 9);
  EXPECT_DOUBLE_EQ(lfo.Sync.Rate, 4.0);
}

// Groups 1 to 4 share one phase: the first member with an increment leads each block, later ones take its phase
// and increment. Tempo sync turns the sharing off; groups outside 1..4 run free.
TEST(MLFO, PhaseGroupsShareOnePhaseUnlessTempoSynchronised)
{
  Plugin plugin(2);
  MAudioPlugin::MLFO& leader = plugin.LFOs.GetItem(0);
  MAudioPlugin::MLFO& member = plugin.LFOs.GetItem(1);
  // Groups 1 and 4 are the ends of the valid range, while 0, 5 and -3 lie outside it. The last row
  // takes a valid group and shows that tempo sync alone ends the sharing.
  struct Case
  {
    int group;
    bool sync;
    bool shared;
  } const cases[] = {{1, false, true}, {4, false, true}, {0, false, false}, {5, false, false}, {-3, false, false},
                     {2, true, false}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.group);
    // The shared phases live in the root record and outlast a case. Clearing them keeps the phase
    // and increment of the previous case out of this one.
    for (MPluginPhaseRecord& record : plugin.GetRootRecord().Phases)
      record = MPluginPhaseRecord();
    for (MAudioPlugin::MLFO* lfo : {&leader, &member})
    {
      lfo->PhaseSyncGroup = c.group;
      lfo->Sync.Enabled.SetState(c.sync ? 1 : 0);
    }
    // A playing transport would give both synchronised modulators the same phase from the song
    // position. Stopped, they keep their own and stay 0.5 apart.
    plugin.transport.flags = 0;
    // Running free, 441 samples are 0.01 seconds: the leader goes from 0.2 to 0.22 at 2 Hz and the
    // member from 0.7 to 0.75 at 5 Hz, well over the 0.1 checked below. When shared, the member
    // must end at the leader's phase with the leader's increment.
    leader.OscillatorPhase = 0.2;
    member.OscillatorPhase = 0.7;
    leader.Frequency.SetEditedAndProcessing(2.0);
    member.Frequency.SetEditedAndProcessing(5.0);
    // The order matters: the modulator processed first leads the group for this block, and the
    // second takes over its result.
    leader.Process(nullptr, 441, 2);
    member.Process(nullptr, 441, 2);
    if (c.shared)
    {
      EXPECT_NEAR(member.OscillatorPhase, leader.OscillatorPhase, 1e-12);
      EXPECT_DOUBLE_EQ(member.PhaseIncrement, leader.PhaseIncrement);
    }
    else
      EXPECT_GT(std::fabs(member.OscillatorPhase - leader.OscillatorPhase), 0.1);
  }
}

// The MIDI reset: notes through the reset filters and the reset parameter's rising edge restart at "Phase".
TEST(MLFO, MIDIResetsThroughTheFiltersAndTheParameter)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  lfo.Enabled.SetParameterEdited(1.0);
  lfo.resetEnabled = true;
  lfo.phase = 0.5;
  // One row is a note, the filter settings and whether the note may restart the phase. held is the
  // number of notes down after the event: a first note arrives with 1 and the last release leaves
  // 0.
  struct Case
  {
    char const* what;
    bool on;
    int note, channel;
    double velocity;
    int held;
    bool noteOn, noteOff, onlyFirst, onlyLast;
    double minVelocity;
    int channelFilter, minNote, maxNote;
    bool resets;
  } const cases[] = {
      {"note on", true, 60, 0, 0.8, 1, true, false, false, false, 0.0, 0, 0, 127, true},
      {"note off ignored", false, 60, 0, 0.8, 0, true, false, false, false, 0.0, 0, 0, 127, false},
      {"note off wanted", false, 60, 0, 0.8, 0, false, true, false, false, 0.0, 0, 0, 127, true},
      {"not the first", true, 62, 0, 0.8, 2, true, false, true, false, 0.0, 0, 0, 127, false},
      {"the first", true, 62, 0, 0.8, 1, true, false, true, false, 0.0, 0, 0, 127, true},
      {"not the last", false, 62, 0, 0.8, 1, false, true, false, true, 0.0, 0, 0, 127, false},
      {"the last", false, 62, 0, 0.8, 0, false, true, false, true, 0.0, 0, 0, 127, true},
      {"too soft", true, 60, 0, 0.2, 1, true, false, false, false, 0.5, 0, 0, 127, false},
      {"other channel", true, 60, 3, 0.8, 1, true, false, false, false, 0.0, 1, 0, 127, false},
      {"its channel", true, 60, 0, 0.8, 1, true, false, false, false, 0.0, 1, 0, 127, true},
      {"below the range", true, 40, 0, 0.8, 1, true, false, false, false, 0.0, 0, 48, 72, false},
  };
  for (Case const& c : cases)
  {
    lfo.noteOn = c.noteOn;
    lfo.noteOff = c.noteOff;
    lfo.noteOnOnlyFirst = c.onlyFirst;
    lfo.noteOffOnlyLast = c.onlyLast;
    lfo.minVelocity = c.minVelocity;
    // Filter 0 lets every channel through and 1 stands for the note's channel 0, so the filter
    // counts from one while the notes count from zero.
    lfo.channel = c.channelFilter;
    lfo.minNote = c.minNote;
    lfo.maxNote = c.maxNote;
    // Away from the restart position 0.5, so that a restart and an ignored note give different
    // results.
    lfo.OscillatorPhase = 0.125;
    MMIDINoteParams note{};
    note.kind = c.on ? 1 : 0;
    note.note = static_cast<signed char>(c.note);
    note.channel = static_cast<char>(c.channel);
    note.velocity = c.velocity;
    note.channelCount = c.held;
    lfo.ProcessNote(note);
    EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, c.resets ? 0.5 : 0.125) << c.what;
  }

  // The parameter restarts on its rising edge only, also while the transport would say otherwise.
  lfo.OscillatorPhase = 0.125;
  lfo.MIDIResetParameter.SetState(1);
  // The edge is found in Process, not when the parameter is set, and a piece of zero samples is
  // enough for it.
  lfo.Process(nullptr, 0, 2);
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 0.5);
  lfo.OscillatorPhase = 0.125;
  lfo.Process(nullptr, 0, 2);
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 0.125) << "held on: no second restart";
  lfo.MIDIResetParameter.SetState(0);
  // This piece lets the modulator see the parameter switched off. Without it the state seen last
  // would still be on, and the following switch-on would not count as an edge.
  lfo.Process(nullptr, 0, 2);
  lfo.MIDIResetParameter.SetState(1);
  lfo.Process(nullptr, 0, 2);
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 0.5) << "off and on again restarts";
}

// A single shot runs one cycle and then holds the first value (SingleShotReset on) or the last (off).
TEST(MLFO, SingleShotHoldsItsEnd)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  AddTarget(lfo, "Param 3");
  lfo.Enabled.SetParameterEdited(1.0);
  lfo.resetEnabled = true;
  lfo.singleShot = true;
  // A saw is chosen because its first and last values lie far apart; with a sine they nearly meet,
  // and holding the wrong end could go unnoticed.
  lfo.Signal.EditedNormal.value = MOscillator::Saw;
  lfo.Signal.InitializeByEdited();
  lfo.Signal.Initialize();
  lfo.Frequency.SetEditedAndProcessing(10.0);
  for (bool reset : {true, false})
  {
    lfo.singleShotReset = reset;
    // 0.9998779296875 is 8191 / 8192, the last entry of the period, while 1.0 wraps round to the
    // first.
    double const end = reset ? 1.0 : 0.9998779296875;
    // Starts a new shot for the second round, since the first round has left the phase held at its
    // end.
    lfo.OscillatorPhase = 0.0;
    // At 10 Hz, 4410 of 44100 samples are one full cycle. Eight pieces would give eight cycles, so
    // a shot that did not stop would have run far past its end.
    for (int piece = 0; piece < 8; ++piece)
      lfo.Process(nullptr, 4410, 2); // 1.0 cycle a piece
    EXPECT_DOUBLE_EQ(lfo.Signal.HighlightPosition, end) << reset;
    EXPECT_NEAR(Registered(plugin, "Param 3").GetParameterEdited(), TargetRatio(lfo, end), 1e-12) << reset;
  }
  // Guards the test itself: if both ends gave about the same ratio, the checks above could not
  // tell which one was held.
  EXPECT_GT(std::fabs(TargetRatio(lfo, 1.0) - TargetRatio(lfo, 0.9998779296875)), 0.5) << "a saw's two ends differ";
}

TEST(MLFO, StraightShapeEqualsNoShape)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  // Both targets have the same range and differ just in ShapeEnabled, so a difference between the
  // two parameters can come from the shape alone.
  AddTarget(lfo, "Param 3", 0.1, 0.9);
  MPluginLFOParameter& shaped = AddTarget(lfo, "Param 4", 0.1, 0.9);
  shaped.ShapeEnabled = true;
  for (double p : {0.0, 0.1, 0.3, 0.62, 0.8})
  {
    lfo.OscillatorPhase = p;
    // Process does not consult the switch: the modulator is off here and its targets are still
    // written.
    lfo.Process(nullptr, 0, 2);
    EXPECT_NEAR(Registered(plugin, "Param 4").GetParameterEdited(), Registered(plugin, "Param 3").GetParameterEdited(),
                1e-12)
        << p;
  }
}

// A target whose ratio equals its edited value gets no processing write and no processing event.
TEST(MLFO, AnUnchangedTargetFiresNoProcessingEvent)
{
  // Counts how often the parameter's processing event reaches it.
  struct Counter : MEventTarget
  {
    int calls = 0;
    void Count(MOnNotifyParams&) { ++calls; }
  } counter;
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  AddTarget(lfo, "Param 3");
  MParameter& target = Registered(plugin, "Param 3");
  target.OnProcessingChange.Add(&counter, &Counter::Count);
  // The peak of the default sine, which gives the target a ratio of 1.0. The second piece has zero
  // samples too, so it arrives at the same ratio and must stay silent.
  lfo.OscillatorPhase = 0.25;
  lfo.Process(nullptr, 0, 2);
  EXPECT_EQ(counter.calls, 1);
  lfo.Process(nullptr, 0, 2);
  EXPECT_EQ(counter.calls, 1) << "same ratio: nothing processed again";
  // Half way through the sine the table value is about 0, so the ratio falls to about 0.5 and the
  // event has to fire again.
  lfo.OscillatorPhase = 0.5;
  lfo.Process(nullptr, 0, 2);
  EXPECT_EQ(counter.calls, 2);
}

// RestoreWhenDisabled: switching on backs up every target (0 for a target naming no parameter), switching off
// restores enabled targets with a backup; a repeated on or off changes nothing.
TEST(MLFO, RestoreWhenDisabledBacksUpAndRestores)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  MPluginLFOParameter& a = AddTarget(lfo, "Param 3");
  MPluginLFOParameter& b = AddTarget(lfo, "Param 4");
  MPluginLFOParameter& missing = AddTarget(lfo, "No such parameter");
  MPluginLFOParameter& off = AddTarget(lfo, "Param 2");
  off.ParameterEnabled = false;
  MParameter& pa = Registered(plugin, "Param 3");
  MParameter& pb = Registered(plugin, "Param 4");
  MParameter& pOff = Registered(plugin, "Param 2");
  pa.SetParameterEdited(0.3);
  pb.SetParameterEdited(0.6);
  pOff.SetParameterEdited(0.2);

  // The rows are run in order and each builds on the state left by the one before. A backup of
  // -1.0 means that none was taken, and a backup stays in place after it was restored.
  struct Step
  {
    char const* what;
    bool restore;
    double enabled;
    double backupA, backupMissing, backupOff, afterA, afterOff;
  } const steps[] = {
      {"on without restore", false, 1.0, -1.0, -1.0, -1.0, 0.3, 0.2},
      {"off without restore", false, 0.0, -1.0, -1.0, -1.0, 0.3, 0.2},
      {"on backs up all", true, 1.0, 0.3, 0.0, 0.2, 0.3, 0.2},
      {"on again: nothing", true, 1.0, 0.3, 0.0, 0.2, 0.9, 0.7},
      {"off restores the enabled ones", true, 0.0, 0.3, 0.0, 0.2, 0.3, 0.7},
      {"off again: nothing", true, 0.0, 0.3, 0.0, 0.2, 0.9, 0.7},
  };
  for (Step const& s : steps)
  {
    lfo.RestoreWhenDisabled = s.restore;
    // The step's text steers the test: rows with "again" in it first move the parameters to 0.9
    // and 0.7. A repeated switch that backed up or restored once more would then show, so
    // rewording a row can change what it checks.
    if (std::string(s.what).find("again") != std::string::npos)
    {
      pa.SetParameterEdited(0.9);
      pOff.SetParameterEdited(0.7);
    }
    lfo.Enabled.SetParameterEdited(s.enabled);
    EXPECT_DOUBLE_EQ(a.ValueBackup, s.backupA) << s.what;
    EXPECT_DOUBLE_EQ(missing.ValueBackup, s.backupMissing) << s.what;
    EXPECT_DOUBLE_EQ(off.ValueBackup, s.backupOff) << s.what;
    // In the row that restores, this parameter returns to 0.3 from 0.9, while the disabled
    // target's stays at 0.7 although it has a backup of 0.2.
    EXPECT_NEAR(pa.GetParameterEdited(), s.afterA, 1e-12) << s.what;
    EXPECT_NEAR(pOff.GetParameterEdited(), s.afterOff, 1e-12) << s.what << ": a disabled target is not restored";
  }
  EXPECT_NEAR(pb.GetParameterEdited(), 0.6, 1e-12);

  // A backup of −1 (none) is left alone.
  b.ValueBackup = -1.0;
  // Changed before switching on, so the backup about to be taken would be 0.45.
  pb.SetParameterEdited(0.45);
  lfo.Enabled.SetState(1);
  // SetState changes the switch without running its handler, so the handler is called directly
  // here.
  MOnNotifyParams none{};
  lfo.OnLFOEnableChanged(none); // the last seen state becomes on, backing up
  // Removes the backup just taken. Switching off must then leave the 0.55 set next as it is and
  // not restore -1 or the earlier 0.45.
  b.ValueBackup = -1.0;
  pb.SetParameterEdited(0.55);
  lfo.Enabled.SetParameterEdited(0.0);
  EXPECT_NEAR(pb.GetParameterEdited(), 0.55, 1e-12);
}

// On the audio thread a target list another thread holds is not waited for: the backup happens at the next piece.
TEST(MLFO, ABusyTargetListDefersTheBackupToTheNextPiece)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  // Both ends of the range are 0.4, so the piece writes 0.4 at any phase. With the parameter at
  // 0.3 beforehand, the backup shows whether it was taken before or after that write.
  MPluginLFOParameter& a = AddTarget(lfo, "Param 3", 0.4, 0.4);
  Registered(plugin, "Param 3").SetParameterEdited(0.3);
  lfo.RestoreWhenDisabled = true;
  // The handshake between the threads: 1 says that the lock is held, 2 tells the holder to let go.
  std::atomic<int> stage{0};
  std::thread holder([&] {
    lfo.GetLock().Enter(true, 1, false);
    stage = 1;
    while (stage.load() != 2)
      std::this_thread::yield();
    lfo.GetLock().Exit(1);
  });
  // The switch must not be thrown before the other thread really has the lock, or the backup would
  // be taken at once and the test would check nothing.
  while (stage.load() != 1)
    std::this_thread::yield();
  {
    // Marks this thread as real-time until the block ends, which makes the switch's handler skip a
    // busy list instead of waiting for it.
    MRealtimeThread::Scope realtime;
    lfo.Enabled.SetParameterEdited(1.0);
    // The holder lets go at stage 2, set below. A handler that waited for the list would therefore
    // never return.
    EXPECT_DOUBLE_EQ(a.ValueBackup, -1.0) << "not waited for";
    stage = 2;
    // Joining before the piece makes sure the lock is free again, so the postponed backup cannot
    // be postponed a second time.
    holder.join();
    lfo.Process(nullptr, 64, 2);
  }
  EXPECT_DOUBLE_EQ(a.ValueBackup, 0.3) << "taken before the piece wrote its value";
  EXPECT_NEAR(Registered(plugin, "Param 3").GetParameterEdited(), 0.4, 1e-12);
}

// On a thread marked real-time, pieces with restarts, tempo sync, a phase group and a shape render allocate nothing.
TEST(MLFO, ProcessingAllocatesNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation counter";
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  // Every parameter is named twice, so targets writing to the same parameter are covered as well.
  for (char const* id : {"Param 1", "Param 2", "Param 3", "Param 4", "Param 1", "Param 2", "Param 3", "Param 4"})
    AddTarget(lfo, id, 0.1, 0.9);
  lfo.Enabled.SetParameterEdited(1.0);
  lfo.resetEnabled = true;
  lfo.Sync.Enabled.SetState(1);
  lfo.PhaseSyncGroup = 2;
  // One piece runs before counting starts, which keeps any work done just on the first piece out
  // of the result.
  lfo.Process(nullptr, 64, 2);
  lfo.Signal.EditedNormal.value = MOscillator::Triangle;
  lfo.Signal.InitializeByEdited();
  // Asks for the changed shape to be rendered by the next piece, which puts the rendering inside
  // the counted part.
  lfo.Signal.UpdatePending = true;
  MRealtimeThread::Scope realtime;
  MAllocationCounter counter;
  for (int piece = 0; piece < 200; ++piece)
  {
    // Off on even pieces and on at odd ones, which makes a rising edge, and so a restart, on every
    // second piece: 100 in all.
    lfo.MIDIResetParameter.SetState(piece % 2 ? 1 : 0);
    lfo.Process(nullptr, 64, 2);
  }
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_FALSE(lfo.Signal.UpdatePending.load()) << "the changed shape was rendered in a piece";
}

TEST(MLFO, GeneratorsGetTheirSmoothersWithThePluginsFirstTarget)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // Three modulators, of which just the first gets a target, so the others show that the
  // preparation covers the whole plug-in.
  Plugin plugin(3);
  MAudioPlugin::MLFO& first = plugin.LFOs.GetItem(0);
  MAudioPlugin::MLFO& second = plugin.LFOs.GetItem(1);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(plugin.LFOs.GetItem(i).Signal.IsSmoothingPrepared()) << "no target yet: modulator " << i;
  AddTarget(first, "Param 3");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(plugin.LFOs.GetItem(i).Signal.IsSmoothingPrepared()) << "every modulator of the plug-in: " << i;

  // Until the plug-in's generators are prepared no modulator counts as processing, target or not.
  first.Enabled.SetParameterEdited(1.0);
  EXPECT_TRUE(plugin.AnyLFOProcessing.load());
  // Cleared by hand to separate this condition from the other two: the modulator is still on and
  // has its target, yet the recomputed flag must be off.
  plugin.ModulatorSmoothingReady = false;
  plugin.UpdateAnyLFOProcessing();
  EXPECT_FALSE(plugin.AnyLFOProcessing.load());
  plugin.ModulatorSmoothingReady = true;

  // The second modulator, without a target of its own, runs on the audio thread beside the first: its smoothed
  // shape (FFT form and direct form) renders there without allocating.
  second.Enabled.SetParameterEdited(1.0);
  first.Process(nullptr, 64, 2);
  second.Process(nullptr, 64, 2);
  {
    MRealtimeThread::Scope realtime;
    MAllocationCounter counter;
    for (double smoothness : {0.8, 0.05, 1.0})
    {
      // Written straight into the copy used for rendering, so the value takes effect with the
      // pending update and without the path for edited settings.
      second.Signal.ProcessingNormal.Smoothness = smoothness;
      second.Signal.UpdatePending = true;
      second.Process(nullptr, 64, 2);
      EXPECT_FALSE(second.Signal.UpdatePending.load()) << smoothness;
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }

  // A loaded target list prepares a fresh plug-in's generators too, and modulators made later get theirs at once.
  MXmlItem item("Targets");
  {
    MXmlStore store(MXmlStore::Saving, item);
    first.StoreParameterList(store);
  }
  Plugin loaded(2);
  {
    MXmlStore store(0, item);
    loaded.LFOs.GetItem(0).StoreParameterList(store);
  }
  // Just the first modulator received the stored list; the next check looks at the second, which
  // has no target.
  ASSERT_EQ(loaded.LFOs.GetItem(0).GetTargetCount(), 1);
  EXPECT_TRUE(loaded.LFOs.GetItem(1).Signal.IsSmoothingPrepared());
  // CreateLFOs adds to the existing modulators instead of replacing them: 2 + 1 = 3.
  loaded.CreateLFOs(1);
  ASSERT_EQ(loaded.LFOs.GetCount(), 3);
  EXPECT_TRUE(loaded.LFOs.GetItem(2).Signal.IsSmoothingPrepared());
}

TEST(MLFO, StoredSettings)
{
  Plugin plugin;
  plugin.CreateLFOs(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  {
    MXmlItem item("LFO0");
    MXmlStore store(MXmlStore::Saving, item);
    lfo.StoreSettings(store);
    lfo.StoreParameters(store);
    // A parameter is left out when it equals its stored default. 1 differs from 0.1 and is
    // written; the switch is off, which is its default, so it is missing below.
    EXPECT_EQ(Attribute(item, "Frequency"), "1") << "a fresh modulator runs at 1 Hz, stored against 0.1";
    EXPECT_EQ(Attribute(item, "Mode"), "Normal");
    EXPECT_EQ(Attribute(item, "Enabled"), "<none>");
    EXPECT_EQ(Attribute(item, "ParameterRangesEnabled"), "0") << "off from construction, stored against on";
    EXPECT_EQ(item.GetExistingSubItem(MStringT<60>("MIDIReset")), nullptr) << "all retrigger settings at defaults";
  }
  {
    // Mode and switch are moved off their defaults first, so loading the empty item has something
    // to put back.
    lfo.Mode = MLFOMode::Pitch;
    lfo.Enabled.SetParameterEdited(1.0);
    MXmlItem empty("LFO0");
    MXmlStore store(0, empty);
    lfo.StoreSettings(store);
    lfo.StoreParameters(store);
    EXPECT_EQ(lfo.Mode, MLFOMode::Normal);
    // Missing attributes do not keep the current value. They take the stored default, which for
    // the frequency is not the 1.0 of a fresh modulator.
    EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 0.1);
    EXPECT_FALSE(lfo.ParameterRangesEnabled);
    EXPECT_FALSE(lfo.Enabled.GetState());
    EXPECT_FALSE(lfo.Sync.Enabled.GetState());
    EXPECT_EQ(lfo.Sync.Length, 7) << "a missing Length is \"1\"";
  }
  for (int legacy : {1, 0})
  {
    MXmlItem item("LFO0");
    item.SetAttribute("Mode", MVariant(MStringT<60>("random")));
    // The "Envelope" item's older "Enabled" wins over the "Mode" attribute in both directions: 1
    // gives Envelope and 0 gives Normal, so "random" is used in neither round.
    item.GetSubItem(MStringT<60>("Envelope"))->SetAttribute("Enabled", MVariant(static_cast<signed char>(legacy)));
    item.GetSubItem(MStringT<60>("MIDIReset"))->SetAttribute("Phase", MVariant(0.5));
    item.SetAttribute("Frequency", MVariant(500.0));
    MXmlStore store(0, item);
    lfo.StoreSettings(store);
    EXPECT_EQ(lfo.Mode, legacy ? MLFOMode::Envelope : MLFOMode::Normal) << "the older switch decides";
    EXPECT_DOUBLE_EQ(lfo.phase, 0.5);
    EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 100.0) << "limited to the range";
  }
}

// The editor's timer queues the generator's highlight event once however often it runs before the queue is served.
TEST(MLFO, ProcessUpdateQueuesOneHighlightEvent)
{
  struct Counter : MEventTarget
  {
    int calls = 0;
    void Count(MOnNotifyParams&) { ++calls; }
  } counter;
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  // The queue is global, so it is emptied before the counter is attached; events left from earlier
  // would otherwise be served during the test.
  MEventProcessor::Global.ExecuteEvents();
  lfo.Signal.OnPositionChange.Add(&counter, &Counter::Count);
  // The handler is not called from here. Both calls just queue the event, and the count moves when
  // ExecuteEvents serves it.
  lfo.ProcessUpdate();
  lfo.ProcessUpdate();
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(counter.calls, 1);
  MOscillator::ShowHighlightPosition = false;
  lfo.ProcessUpdate();
  MEventProcessor::Global.ExecuteEvents();
  // The switch is static and outlives the test, so it is turned on again before the check for the
  // sake of tests that run later.
  MOscillator::ShowHighlightPosition = true;
  EXPECT_EQ(counter.calls, 1) << "the global switch off: no event";
}

// Without the GUI library the meter sets are plain: inactive, and a loaded "Meters2" item is saved back verbatim
// (the envelope's meters are stored in the envelope mode).
TEST(MLFO, PlainMeterSetsKeepALoadedItemVerbatim)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  // FollowerMeters provides a set even though the modulator is in Normal mode. The next line
  // dereferences Meters2 and depends on this call having come first.
  EXPECT_NE(dynamic_cast<MPlainModulatorMeters*>(&lfo.FollowerMeters()), nullptr);
  EXPECT_FALSE(lfo.Follower.Meters2->IsActive());
  {
    MXmlItem item("LFO0");
    MXmlStore store(MXmlStore::Saving, item);
    lfo.StoreSettings(store);
    MXmlItem* envelope = item.GetExistingSubItem(MStringT<60>("Envelope"));
    ASSERT_NE(envelope, nullptr) << "the follower's item is there with audio input";
    EXPECT_EQ(envelope->GetSubItemCount(), 0) << "no meters outside the follower mode";
  }
  MXmlItem item("LFO0");
  // The mode belongs to the item: the "AudioEnvelope" meters are stored in this mode, so without
  // it neither the load nor the save would handle them.
  item.SetAttribute("Mode", MVariant(MStringT<60>("MIDI Envelope")));
  // GetSubItem creates what is missing and can be chained; GetExistingSubItem gives null instead,
  // which is why its results are checked before use.
  MXmlItem* meters = item.GetSubItem(MStringT<60>("AudioEnvelope"))->GetSubItem(MStringT<60>("Meters2"));
  meters->SetAttribute("TimeScale", MVariant(2.5));
  meters->GetSubItem(MStringT<60>("Graph0"))->SetAttribute("Shown", MVariant(1));
  {
    MXmlStore store(0, item);
    lfo.StoreSettings(store);
  }
  // Saving goes to a new item, so whatever is found in it must have been kept by the modulator and
  // cannot be left from the loaded one.
  MXmlItem saved("LFO0");
  {
    MXmlStore store(MXmlStore::Saving, saved);
    lfo.StoreSettings(store);
  }
  MXmlItem* kept = saved.GetExistingSubItem(MStringT<60>("AudioEnvelope"));
  ASSERT_NE(kept, nullptr);
  kept = kept->GetExistingSubItem(MStringT<60>("Meters2"));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Attribute(*kept, "TimeScale"), "2.5");
  MXmlItem* graph = kept->GetExistingSubItem(MStringT<60>("Graph0"));
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(Attribute(*graph, "Shown"), "1");
}

TEST(MLFO, WithoutInputTheDetectorModesRunAsNormal)
{
  Plugin plugin(1, 0);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  AddTarget(lfo, "Param 3");
  for (MLFOMode::Enum mode : {MLFOMode::Envelope, MLFOMode::Pitch})
  {
    lfo.Mode = mode;
    // At a quarter of the default sine the plain LFO yields 1.0, so the value checked below shows
    // that the piece really ran as Normal.
    lfo.OscillatorPhase = 0.25;
    lfo.Process(nullptr, 0, 2);
    // Process changes the mode itself and does not merely treat it as Normal for one piece.
    EXPECT_EQ(lfo.Mode, MLFOMode::Normal) << "for good";
    EXPECT_NEAR(lfo.ModulatorValue, 1.0, 1e-6);
  }
  lfo.Mode = MLFOMode::MIDIEnvelope;
  lfo.Process(nullptr, 0, 2);
  EXPECT_EQ(lfo.Mode, MLFOMode::MIDIEnvelope) << "the MIDI envelope needs no input";
}

// Host automation of a modulator's listed shape parameter, on a thread marked real-time, reaches the generator's
// rendered copy, and the modulator's next piece renders the new shape.
TEST(MLFO, ShapeAutomationRendersInTheNextPiece)
{
  Plugin plugin(1);
  plugin.InitializeParameters(false);
  // The audio thread runs modulators only once the plug-in prepared their generators (its first target does).
  plugin.PrepareModulatorSmoothing();
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  // The first piece renders whatever was still pending, so a pending update seen later must come
  // from the automation.
  lfo.Process(nullptr, 64, 2);
  ASSERT_FALSE(lfo.Signal.UpdatePending.load());
  MParameter* shape = nullptr;
  // The parameter is looked up by its listed name, as its index depends on what else is
  // registered.
  for (int i = 0; i < plugin.GetAutomationCount(); ++i)
    if (Text(plugin.GetAutomationName(i)) == "Modulators - Mod 1 - Shape - Shape")
      shape = plugin.GetAutomationParameter(i);
  ASSERT_NE(shape, nullptr);
  // If the generator already had this shape, the change would prove nothing.
  ASSERT_NE(lfo.Signal.ProcessingNormal.value, double(MOscillator::Triangle));

  // A separate generator given the same shape through the edited path; the automated one has to
  // end with the same table.
  MOscillator reference;
  reference.EditedNormal.value = MOscillator::Triangle;
  reference.InitializeByEdited();
  reference.Initialize();
  {
    MRealtimeThread::Scope realtime;
    // Automation works with ratios, so the shape's number is divided by 15 to get the ratio that
    // the parameter turns back into that number, as the next check confirms.
    shape->SetParameterProcessing(double(MOscillator::Triangle) / 15.0);
    EXPECT_DOUBLE_EQ(lfo.Signal.ProcessingNormal.value, double(MOscillator::Triangle));
    // The change marks the shape as pending and leaves the rendering to the next piece.
    EXPECT_TRUE(lfo.Signal.UpdatePending.load());
    lfo.Process(nullptr, 64, 2);
  }
  EXPECT_FALSE(lfo.Signal.UpdatePending.load());
  // Sixteen entries, spread evenly over the period, are enough to tell the shapes apart.
  for (int k = 0; k < MOscillator::PeriodSize; k += 512)
    ASSERT_FLOAT_EQ(lfo.Signal.Interpolator.Table[k], reference.Interpolator.Table[k]) << k;
  // Serves what the change has queued while the plug-in still exists, since the global queue
  // outlives it.
  MEventProcessor::Global.ExecuteEvents();
}
