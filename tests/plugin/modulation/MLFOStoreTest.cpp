// A modulator's stored item: which items and keys each mode and each plug-in kind writes, the load defaults, the
// blocks a load returns to their defaults, the older and the textual forms, clamping, hostile items, round trips,
// and the saved text XML read back by Python's xml.etree.

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace MParameterTesting;

namespace
{
  // The number of input buses picks the kind of plug-in under test: 0 has no audio input, 1 has a
  // main input, 2 adds a side-chain. Both counts are assigned before InitializePlugin, so a test
  // that needs another kind constructs a new Plugin instead of changing the count on an existing
  // one.
  struct Plugin : MAudioPlugin
  {
    explicit Plugin(int inputs = 1) : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 1;
      InputBuses = inputs;
      InitializePlugin();
      SampleRate = 44100.0;
    }
    MAudioPlugin::MLFO& LFO() { return LFOs.GetItem(0); }
  };

  // The two store methods serve both directions; the flag given to MXmlStore decides whether they
  // write or read. Save and Load call them in the same order on the same item, so keep the two
  // helpers in step when one changes.
  void Save(MAudioPlugin::MLFO& lfo, MXmlItem& item)
  {
    MXmlStore store(MXmlStore::Saving, item);
    lfo.StoreSettings(store);
    lfo.StoreParameters(store);
  }

  // A flag of 0 makes the store read. The item is taken as non-const because MXmlStore is built on
  // it, yet a load is expected to leave the tree as it was, which DefaultsFreshStateAndEmptyItem
  // checks on an empty item.
  void Load(MAudioPlugin::MLFO& lfo, MXmlItem& item)
  {
    MXmlStore store(0, item);
    lfo.StoreSettings(store);
    lfo.StoreParameters(store);
  }

  std::string Attribute(MXmlItem const& item, char const* name)
  {
    MXmlItem& i = const_cast<MXmlItem&>(item);
    return i.HasAttribute(MStringT<60>(name)) ? Text(i.GetAttribute().GetString()) : std::string("<none>");
  }

  // Walks one path segment at a time with GetExistingSubItem, so asking for an item never creates
  // it, unlike the GetSubItem calls that build items in these tests. The result is null as soon as
  // one segment is missing, and an empty path gives the item itself.
  MXmlItem* Sub(MXmlItem& item, char const* path)
  {
    MXmlItem* at = &item;
    std::string rest(path);
    while (at && !rest.empty())
    {
      std::size_t const slash = rest.find('/');
      at = at->GetExistingSubItem(MStringT<60>(rest.substr(0, slash).c_str()));
      // Drops the segment just used. "Envelope/Advanced" leaves "Advanced" after the first turn;
      // the last segment has no slash, so the rest becomes empty and ends the loop.
      rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    }
    return at;
  }

  // Keeps the names in stored order and keeps duplicates, so comparing the result with an expected
  // vector checks the order of the sub-items as well as their presence.
  std::vector<std::string> SubItemNames(MXmlItem const& item)
  {
    std::vector<std::string> names;
    for (MXmlItem* s = item.GetFirstSubItem(); s; s = s->GetNext())
      names.push_back(Text(s->GetName()));
    return names;
  }

  // Returns a set because only the presence of the keys matters to the callers; the order in which
  // a save writes attributes is not checked through it.
  std::set<std::string> AttributeNames(MXmlItem const& item)
  {
    std::set<std::string> names;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      names.insert(Text(MStringT<60>(a->GetName().GetString())));
    return names;
  }

  std::string TextXml(MXmlItem const& item)
  {
    MMemoryStream stream;
    item.SaveXML(stream, 0, 0);
    return Bytes(stream);
  }

  /// Every setting of every block away from its stored default and its load default.
  void SetAllAway(MAudioPlugin::MLFO& lfo)
  {
    // Enabled, Mode, ParameterRangesEnabled and the ADSR inside lfo.Envelope are not touched here.
    // Tests that depend on them set them separately, after this call. A setting added to one of
    // the tables belongs here too: a save leaves out values equal to their stored default, so the
    // key counts and key sets expected below would miss it.
    lfo.Frequency.Value.SetValue(2.5);
    lfo.RestoreWhenDisabled = true;
    lfo.PhaseSyncGroup = 3;
    lfo.SideChain.SetState(1);
    lfo.ArpReset = true;
    lfo.FeedbackChannel = 2;
    lfo.PitchModulation.SetEditedAndProcessing(0.25);
    lfo.TransientModulation.SetEditedAndProcessing(0.5);
    lfo.TransientMode = MLFOTransientMode::BasicAttackOnly;
    MLFOFollowerSettings& f = lfo.Follower;
    f.LFOModulation.SetEditedAndProcessing(0.3);
    f.Attack.SetEditedAndProcessing(0.2);
    f.Release.SetEditedAndProcessing(1.5);
    // The last valid index: HostileItemsLoadSafely accepts 0 to 5 for this mode.
    f.ReleaseTimeMode = 5;
    f.Hold.SetEditedAndProcessing(0.05);
    f.RMSLength.SetEditedAndProcessing(0.04);
    f.Delay.SetEditedAndProcessing(0.5);
    f.Project = false;
    f.PhaseShift.SetEditedAndProcessing(0.1);
    f.IntervalSize.SetEditedAndProcessing(1.5);
    f.Maximize = true;
    f.FollowerMode = MLFOFollowerMode::Direct;
    f.LevelMin.SetEditedAndProcessing(-70.0);
    f.LevelMax.SetEditedAndProcessing(-6.0);
    f.Threshold.SetEditedAndProcessing(0.5);
    f.BandPassMin.SetEditedAndProcessing(100.0);
    f.BandPassMax.SetEditedAndProcessing(5000.0);
    f.BandPassQ.SetEditedAndProcessing(2.0);
    MLFOEnvelopeSettings& e = lfo.Envelope;
    e.LFOModulation.SetEditedAndProcessing(0.4);
    e.Trigger.SetState(1);
    // This source is stored as a keyword under the key "Threshold" of the "AudioEnvelope" item,
    // while the follower's own Threshold is a number under the same key of the "Envelope" item.
    e.TriggerSource = MLFOEnvelopeMode::MIDI;
    e.ThresholdOn.SetEditedAndProcessing(-20.0);
    e.ThresholdOff.SetEditedAndProcessing(-30.0);
    e.Attack.SetEditedAndProcessing(0.3);
    e.Release.SetEditedAndProcessing(0.7);
    e.ReleaseTimeMode = 2;
    e.Hold.SetEditedAndProcessing(0.5);
    e.RMSLength.SetEditedAndProcessing(0.1);
    e.BandPassMin.SetEditedAndProcessing(200.0);
    e.BandPassMax.SetEditedAndProcessing(8000.0);
    e.BandPassQ.SetEditedAndProcessing(3.0);
    e.Project = false;
    e.PhaseShift.SetEditedAndProcessing(0.2);
    e.IntervalSize.SetEditedAndProcessing(1.0);
    e.ActionOn = MLFOEnvelopeAction::StartLegato;
    e.ActionOff = MLFOEnvelopeAction::Ignore;
    e.MIDIChannel = 5;
    e.MIDINoteMin = 10;
    e.MIDINoteMax = 100;
    MLFORandomSettings& r = lfo.Random;
    r.LFOModulation.SetEditedAndProcessing(0.6);
    r.Speed.SetEditedAndProcessing(2.0);
    r.Smoothness.SetEditedAndProcessing(0.3);
    r.Mode = MLFORandomMode::ChangeOnMIDINote;
    r.SyncToLFO = true;
    r.EachTargetDifferent = true;
    r.Project = false;
    r.PhaseShift.SetEditedAndProcessing(0.3);
    r.IntervalSize.SetEditedAndProcessing(0.9);
    r.TrueRandom = true;
    MLFOPitchSettings& p = lfo.Pitch;
    p.LFOModulation.SetEditedAndProcessing(0.7);
    p.ShiftOctaves.Value.SetValue(-2);
    p.ShiftSemitones.Value.SetValue(7);
    p.ShiftCents.SetEditedAndProcessing(-25.0);
    // The pitch limits are base-10 logarithms: the range check in LegacyKeywordsClampingAndText
    // runs from log10(20) to log10(20000). So 2.0 means 100 and 3.5 about 3162, whereas the
    // band-pass limits above are given as plain frequencies.
    p.MinFrequency.SetEditedAndProcessing(2.0);
    p.MaxFrequency.SetEditedAndProcessing(3.5);
    p.MinFrequencyRec.SetEditedAndProcessing(2.1);
    p.MaxFrequencyRec.SetEditedAndProcessing(3.2);
    p.PitchDetectionMode.Value.SetIndex(MPitchDetectionMode::LoudestFrequency);
    p.Stabilization.SetEditedAndProcessing(0.2);
    p.Speed.SetEditedAndProcessing(0.4);
    p.Threshold.SetEditedAndProcessing(0.3);
    p.Accuracy.SetEditedAndProcessing(0.5);
    p.FFTSize.Value.SetValue(10);
    p.AutoTuneEnable = true;
    p.AutoTuneSpeed.SetEditedAndProcessing(0.9);
    p.AutoTuneDepth.SetEditedAndProcessing(0.1);
  }

  // The keywords stored under "Mode", indexed by the value of MLFOMode::Enum. The tests cast the
  // loop index straight to the enum, so the order here must follow it: 1 and 2 are the two
  // envelope modes, 3 is the randomizer, 4 the pitch detector.
  std::string const Modes[5] = {"Normal", "Envelope", "MIDI Envelope", "Random", "Pitch"};
}

// One save table: mode × audio input (none, main, main and side-chain) × arpeggiator and feedback channels, with
// every setting away from its default, listing the items and the decisive keys that appear.
TEST(MLFOStore, SaveTableOverModesAndPluginKinds)
{
  // Runs 3 × 2 × 5 = 30 combinations, each on a fresh plug-in so that nothing carries over from
  // one to the next.
  for (int inputs : {0, 1, 2})
    for (bool extras : {false, true})
      for (int mode = 0; mode < 5; ++mode)
      {
        SCOPED_TRACE("inputs " + std::to_string(inputs) + (extras ? " arp+feedback" : "") + " mode " + Modes[mode]);
        Plugin plugin(inputs);
        MAudioPlugin::MLFO& lfo = plugin.LFO();
        lfo.HasArpeggiator = lfo.HasFeedbackChannels = extras;
        SetAllAway(lfo);
        lfo.Mode = static_cast<MLFOMode::Enum>(mode);
        MXmlItem item("LFO0");
        Save(lfo, item);
        bool const input = inputs > 0;
        // The transient and pitch modulation keys and the "Advanced" item depend on this pair of
        // conditions together: an envelope mode and an audio input to follow. In the MIDI envelope
        // mode without input they are all absent.
        bool const follows = input && (mode == 1 || mode == 2);

        // Built in the order in which the items are written, because the comparison is ordered.
        // With one input, extras and mode 2 it becomes MIDIReset, Envelope, MIDIEnvelope,
        // AudioEnvelope, Signal, Sync; with no input, no extras and mode 4 only Signal and Sync
        // remain, although the mode is Pitch.
        std::vector<std::string> expected;
        if (extras)
          expected.push_back("MIDIReset");
        if (input)
          expected.push_back("Envelope");
        if (mode == 2)
        {
          expected.push_back("MIDIEnvelope");
          expected.push_back("AudioEnvelope");
        }
        if (mode == 3)
          expected.push_back("Random");
        if (input && mode == 4)
          expected.push_back("Pitch");
        expected.push_back("Signal");
        expected.push_back("Sync");
        EXPECT_EQ(SubItemNames(item), expected);

        EXPECT_EQ(Attribute(item, "Mode"), Modes[mode]) << "the mode names are kept without audio input too";
        EXPECT_EQ(Attribute(item, "Frequency"), "2.5");
        EXPECT_EQ(Attribute(item, "PhaseSyncGroup"), "3");
        EXPECT_EQ(Attribute(item, "RestoreWhenDisabled"), "1");
        // SetAllAway switches the side-chain on in every case, but the key is written only when a
        // second bus exists; with one input the setting is left out of the item.
        EXPECT_EQ(Attribute(item, "SideChain"), inputs == 2 ? "1" : "<none>");
        EXPECT_EQ(Attribute(item, "TransientMode"), follows ? "Basic (attack only)" : "<none>");
        EXPECT_EQ(Attribute(item, "PitchModulation"), follows ? "0.25" : "<none>");
        if (extras)
        {
          EXPECT_EQ(Attribute(*Sub(item, "MIDIReset"), "ArpReset"), "1");
        }
        if (input)
        {
          // With an audio input this item exists in every mode, but its content varies. The
          // follower's keys appear in mode 1 only, "Advanced" in both envelope modes, and the
          // feedback channel in any mode as long as the modulator has feedback channels.
          MXmlItem& envelope = *Sub(item, "Envelope");
          std::vector<std::string> inner;
          if (mode == 1)
            inner.push_back("Meters2");
          if (follows)
            inner.push_back("Advanced");
          EXPECT_EQ(SubItemNames(envelope), inner);
          EXPECT_EQ(Attribute(envelope, "FeedbackChannel"), extras ? "2" : "<none>");
          EXPECT_EQ(Attribute(envelope, "FollowerMode"), mode == 1 ? "Direct" : "<none>");
          EXPECT_EQ(Attribute(envelope, "Threshold"), mode == 1 ? "0.5" : "<none>") << "a level in the follower";
        }
        if (mode == 2)
        {
          // This item is written in the MIDI envelope mode even without audio input. Then only the
          // detector's keys, such as the threshold and its source, drop out, while Trigger and
          // Project stay because they also apply to notes.
          MXmlItem& audio = *Sub(item, "AudioEnvelope");
          EXPECT_EQ(Attribute(audio, "Threshold"), input ? "MIDI" : "<none>") << "the trigger source's keyword";
          EXPECT_EQ(Attribute(audio, "ThresholdOn"), input ? "-20" : "<none>");
          EXPECT_EQ(Attribute(audio, "Trigger"), "1");
          EXPECT_EQ(Attribute(audio, "Project"), "0");
          EXPECT_EQ(SubItemNames(audio), std::vector<std::string>{"Meters2"});
          EXPECT_EQ(Attribute(*Sub(item, "MIDIEnvelope"), "ActionOff"), "Ignore");
          EXPECT_EQ(Attribute(*Sub(item, "MIDIEnvelope"), "MIDINoteMax"), "100");
        }
        if (input && mode == 4)
        {
          MXmlItem& pitch = *Sub(item, "Pitch");
          EXPECT_EQ(Attribute(pitch, "PitchDetectionMode"), "Loudest frequency") << "stored by name";
          EXPECT_EQ(Attribute(pitch, "FFTSize"), "10");
          EXPECT_EQ(Attribute(pitch, "ShiftOctaves"), "-2");
          // The count works because SetAllAway moves all 17 pitch settings off their defaults. One
          // setting left at its default would not be written and would lower the count. The 10
          // keys of the randomizer below rest on the same condition.
          EXPECT_EQ(AttributeNames(pitch).size(), 17u) << "every key of the pitch table";
        }
        if (mode == 3)
        {
          EXPECT_EQ(AttributeNames(*Sub(item, "Random")).size(), 10u) << "every key of the randomizer's table";
        }
      }
}

// A switched-off Normal modulator whose settings equal the stored defaults writes only its mode and the items that
// are always there; a fresh one writes its construction state; an empty item loads the load defaults.
TEST(MLFOStore, DefaultsFreshStateAndEmptyItem)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFO();
  {
    MXmlItem fresh("LFO0");
    Save(lfo, fresh);
    // Construction values are not the same as stored defaults. A new modulator has Frequency 1
    // where the default is 0.1, and ParameterRangesEnabled off where the value that goes unwritten
    // is on, so both keys are saved beside Mode.
    EXPECT_EQ(AttributeNames(fresh), (std::set<std::string>{"Frequency", "Mode", "ParameterRangesEnabled"}));
    EXPECT_EQ(Attribute(fresh, "Frequency"), "1");
    EXPECT_EQ(Attribute(fresh, "ParameterRangesEnabled"), "0");
  }
  // Everything is moved away first, so that the values found after loading the empty item must
  // come from the load and not from construction.
  SetAllAway(lfo);
  lfo.Mode = MLFOMode::Pitch;
  lfo.Enabled.SetState(1);
  lfo.ParameterRangesEnabled = true;
  MXmlItem empty("LFO0");
  Load(lfo, empty);
  EXPECT_EQ(lfo.Mode, MLFOMode::Normal);
  EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 0.1);
  EXPECT_FALSE(lfo.ParameterRangesEnabled) << "no \"Parameter\" items";
  EXPECT_FALSE(lfo.Enabled.GetState());
  EXPECT_EQ(lfo.PhaseSyncGroup, 0);
  EXPECT_FALSE(lfo.RestoreWhenDisabled);
  EXPECT_EQ(empty.GetSubItemCount(), 0) << "a load adds nothing to the tree";

  // An empty item loads this switch as off, but on is the value a save leaves out. Without this
  // line the key would be written and the expected set would not be just "Mode".
  lfo.ParameterRangesEnabled = true;
  MXmlItem defaults("LFO0");
  Save(lfo, defaults);
  EXPECT_EQ(AttributeNames(defaults), std::set<std::string>{"Mode"});
  EXPECT_EQ(SubItemNames(defaults), (std::vector<std::string>{"Envelope", "Signal", "Sync"}));
  EXPECT_EQ(Sub(defaults, "Envelope")->GetAttributeCount(), 0);
  EXPECT_EQ(Sub(defaults, "Envelope")->GetSubItemCount(), 0);
}

// The loaded mode decides which blocks go back to their defaults: an item saved in each mode (its own blocks away
// from their defaults) is loaded into a modulator whose every block is away from its defaults too. The ADSR, the
// MIDI filters, the FFT size and the feedback channel (outside the pitch mode) keep their values.
TEST(MLFOStore, LoadResetTable)
{
  for (int mode = 0; mode < 5; ++mode)
  {
    SCOPED_TRACE("loaded mode " + Modes[mode]);
    Plugin sourcePlugin(1);
    MAudioPlugin::MLFO& source = sourcePlugin.LFO();
    SetAllAway(source);
    source.Mode = static_cast<MLFOMode::Enum>(mode);
    MXmlItem item("LFO0");
    Save(source, item);

    Plugin plugin(1);
    MAudioPlugin::MLFO& lfo = plugin.LFO();
    SetAllAway(lfo);
    // Source and target both went through SetAllAway, so for most settings a loaded value equals a
    // kept one. These three get values that differ from the source to tell the cases apart: a
    // MIDIChannel of 6 afterwards was kept, 5 was loaded.
    lfo.Envelope.Envelope.EditedParameters.Attack = 0.5;
    lfo.Envelope.MIDIChannel = 6;
    lfo.Pitch.FFTSize.Value.SetValue(9);
    // Cleared just before the load, so that finding the flag set at the end proves that the load
    // itself raised it.
    plugin.SetBaseFlag(MAudioPluginBase::InterpolationResetRequest, false);
    Load(lfo, item);
    EXPECT_EQ(int(lfo.Mode), mode);
    bool const follows = mode == 1 || mode == 2;
    // This and the following checks read as a table: the loaded mode's own block shows the
    // source's value, and a block of another mode shows its default. For Attack that is 0.2 after
    // loading mode 1, and 0.01 after any other.
    EXPECT_EQ(lfo.Follower.Attack.GetEditedValue(), mode == 1 ? 0.2 : 0.01);
    EXPECT_EQ(lfo.Follower.FollowerMode, mode == 1 ? MLFOFollowerMode::Direct : MLFOFollowerMode::Linear);
    // Inverted against the other flags because the default is on and SetAllAway switches it off:
    // only mode 1 brings the stored "off" back.
    EXPECT_EQ(lfo.Follower.Project, mode != 1);
    EXPECT_EQ(lfo.PitchModulation.GetEditedValue(), follows ? 0.25 : 0.0);
    EXPECT_EQ(lfo.TransientMode, follows ? MLFOTransientMode::BasicAttackOnly : MLFOTransientMode::Enhanced);
    EXPECT_EQ(lfo.Envelope.ActionOn, mode == 2 ? MLFOEnvelopeAction::StartLegato : MLFOEnvelopeAction::StartSingle);
    EXPECT_EQ(lfo.Envelope.ThresholdOn.GetEditedValue(), mode == 2 ? -20.0 : -40.0);
    EXPECT_EQ(lfo.Envelope.TriggerSource, mode == 2 ? MLFOEnvelopeMode::MIDI : MLFOEnvelopeMode::Audio);
    EXPECT_EQ(lfo.Envelope.Trigger.GetState(), mode == 2 ? 1 : 0);
    EXPECT_EQ(lfo.Random.Speed.GetEditedValue(), mode == 3 ? 2.0 : 0.0);
    EXPECT_EQ(lfo.Random.TrueRandom, mode == 3);
    EXPECT_EQ(lfo.Pitch.Speed.GetEditedValue(), mode == 4 ? 0.4 : 0.75) << "reset to the parameter's own default";
    EXPECT_EQ(lfo.Pitch.ShiftOctaves.Value.GetValue(), mode == 4 ? -2 : 0);
    EXPECT_EQ(lfo.Pitch.AutoTuneEnable, mode == 4);
    EXPECT_EQ(lfo.Pitch.FFTSize.Value.GetValue(), mode == 4 ? 10 : 9) << "kept outside the pitch mode";
    EXPECT_EQ(lfo.Envelope.Envelope.EditedParameters.Attack,
              mode == 2 ? source.Envelope.Envelope.EditedParameters.Attack : 0.5)
        << "the ADSR is loaded in its mode and kept otherwise";
    EXPECT_EQ(lfo.Envelope.MIDIChannel, mode == 2 ? 5 : 6);
    // The 2 is the target's own value from SetAllAway, which the load leaves alone; a load in the
    // pitch mode puts the channel back to 0.
    EXPECT_EQ(lfo.FeedbackChannel, mode == 4 ? 0 : 2);
    // Dynamics stays null in the Normal and Random modes, so code that reads it has to check the
    // pointer first.
    EXPECT_EQ(lfo.Dynamics != nullptr, follows || mode == 4) << "made by a load in a detector mode";
    EXPECT_TRUE(plugin.HasBaseFlag(MAudioPluginBase::InterpolationResetRequest)) << "loaded values jump";
  }
}

// Save then load into a second plug-in reproduces every setting of the saved mode's blocks: the second save is the
// same text, and the values compare equal.
TEST(MLFOStore, RoundTripsEveryMode)
{
  for (int inputs : {0, 1, 2})
    for (int mode = 0; mode < 5; ++mode)
    {
      SCOPED_TRACE("inputs " + std::to_string(inputs) + " mode " + Modes[mode]);
      Plugin source(inputs);
      // Set on both sides because these switches decide whether the "MIDIReset" item and the
      // feedback channel take part. The ArpReset check below relies on them.
      source.LFO().HasArpeggiator = source.LFO().HasFeedbackChannels = true;
      SetAllAway(source.LFO());
      source.LFO().Mode = static_cast<MLFOMode::Enum>(mode);
      // The source has never been loaded, so the test makes its Dynamics object itself to have
      // settings to store. AttackMode 6 is the custom curve, which is what makes the
      // "CustomAttackShape" item appear; the release mode is left alone and so has no shape item.
      source.LFO().Dynamics = std::make_unique<MLFODynamics>(source);
      source.LFO().Dynamics->FollowerSettings.AttackMode = 6;
      source.LFO().Dynamics->FollowerSettings.Attack = 0.125;
      MXmlItem first("LFO0");
      Save(source.LFO(), first);

      Plugin target(inputs);
      target.LFO().HasArpeggiator = target.LFO().HasFeedbackChannels = true;
      Load(target.LFO(), first);
      MXmlItem second("LFO0");
      Save(target.LFO(), second);
      // Equal texts show that the load lost nothing that was written. A setting the save itself
      // leaves out would be missing from both texts without a difference, so the values are
      // compared directly as well.
      EXPECT_EQ(TextXml(second), TextXml(first));

      MAudioPlugin::MLFO& a = source.LFO();
      MAudioPlugin::MLFO& b = target.LFO();
      EXPECT_EQ(b.Mode, a.Mode);
      EXPECT_EQ(double(b.Frequency.Value.GetValue()), 2.5);
      EXPECT_EQ(b.ArpReset, true);
      EXPECT_EQ(b.SideChain.GetState(), inputs == 2 ? 1 : 0);
      if (inputs > 0 && mode == 1)
      {
        EXPECT_EQ(b.Follower.Release.GetEditedValue(), 1.5);
        EXPECT_EQ(b.Follower.ReleaseTimeMode, 5);
        EXPECT_EQ(b.Follower.BandPassMin.GetEditedValue(), a.Follower.BandPassMin.GetEditedValue());
      }
      if (inputs > 0 && (mode == 1 || mode == 2))
      {
        // An assertion rather than an expectation, because the next lines dereference the pointer.
        // The load has to have created the target's Dynamics, as the test does so for the source
        // only.
        ASSERT_NE(b.Dynamics, nullptr);
        EXPECT_EQ(b.Dynamics->FollowerSettings.AttackMode, 6);
        EXPECT_EQ(b.Dynamics->FollowerSettings.Attack, 0.125);
        EXPECT_NE(Sub(first, "Envelope/Advanced/CustomAttackShape"), nullptr);
        EXPECT_EQ(Sub(first, "Envelope/Advanced/CustomReleaseShape"), nullptr) << "the release curve is not custom";
        EXPECT_EQ(b.TransientMode, MLFOTransientMode::BasicAttackOnly);
      }
      if (mode == 2)
      {
        EXPECT_EQ(b.Envelope.ActionOn, MLFOEnvelopeAction::StartLegato);
        EXPECT_EQ(b.Envelope.MIDINoteMax, 100);
        // Without audio input the source's keyword is not stored, so the target's own value is
        // used as the expected one and nothing is required of it.
        EXPECT_EQ(b.Envelope.TriggerSource, inputs > 0 ? MLFOEnvelopeMode::MIDI : b.Envelope.TriggerSource);
        EXPECT_EQ(b.Envelope.Trigger.GetState(), 1);
      }
      if (mode == 3)
      {
        EXPECT_EQ(b.Random.Mode, MLFORandomMode::ChangeOnMIDINote);
        EXPECT_EQ(b.Random.Speed.GetEditedValue(), 2.0);
      }
      if (inputs > 0 && mode == 4)
      {
        EXPECT_EQ(int(b.Pitch.PitchDetectionMode.Value.GetIndex()), int(MPitchDetectionMode::LoudestFrequency));
        EXPECT_EQ(b.Pitch.ShiftSemitones.Value.GetValue(), 7);
        EXPECT_EQ(b.Pitch.MaxFrequencyRec.GetEditedValue(), 3.2);
        EXPECT_TRUE(b.Pitch.AutoTuneEnable);
      }
    }
}

// The older "Envelope"/"Enabled" switch, keyword spellings, missing and unknown keywords, clamping and numbers
// held as text.
TEST(MLFOStore, LegacyKeywordsClampingAndText)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFO();
  // A stored "Envelope/Enabled" decides over the mode keyword in both rows that have one: "random"
  // with 1 loads as Envelope, and "Envelope" with 0 loads as Normal. The remaining rows show that
  // keywords ignore case and that an empty or unknown one means Normal.
  struct ModeCase
  {
    char const* mode;
    int legacy; // -1: none
    MLFOMode::Enum expected;
  };
  for (ModeCase const& c : {ModeCase{"pItCh", -1, MLFOMode::Pitch}, ModeCase{"", -1, MLFOMode::Normal},
                            ModeCase{"Sawtooth", -1, MLFOMode::Normal}, ModeCase{"random", 1, MLFOMode::Envelope},
                            ModeCase{"Envelope", 0, MLFOMode::Normal}, ModeCase{"midi envelope", -1, MLFOMode::MIDIEnvelope}})
  {
    MXmlItem item("LFO0");
    item.SetAttribute("Mode", MVariant(MStringT<60>(c.mode)));
    // GetSubItem creates the "Envelope" item here; rows with -1 skip the line and so have no such
    // item at all.
    if (c.legacy >= 0)
      item.GetSubItem(MStringT<60>("Envelope"))->SetAttribute("Enabled", MVariant(static_cast<signed char>(c.legacy)));
    Load(lfo, item);
    EXPECT_EQ(lfo.Mode, c.expected) << "\"" << c.mode << "\" legacy " << c.legacy;
  }
  {
    Plugin none(0);
    MXmlItem item("LFO0");
    item.SetAttribute("Mode", MVariant(MStringT<60>("Pitch")));
    item.GetSubItem(MStringT<60>("Envelope"))->SetAttribute("Enabled", MVariant(static_cast<signed char>(1)));
    Load(none.LFO(), item);
    EXPECT_EQ(none.LFO().Mode, MLFOMode::Pitch) << "without audio input the older switch is not read";
  }

  MXmlItem item("LFO0");
  item.SetAttribute("Mode", MVariant(MStringT<60>("MIDI Envelope")));
  MXmlItem& midi = *item.GetSubItem(MStringT<60>("MIDIEnvelope"));
  midi.SetAttribute("ActionOn", MVariant(MStringT<60>("Jump")));
  MXmlItem& audio = *item.GetSubItem(MStringT<60>("AudioEnvelope"));
  audio.SetAttribute("Threshold", MVariant(MStringT<60>("midi")));
  audio.SetAttribute("ThresholdOn", MVariant(-500.0));
  audio.SetAttribute("PhaseShift", MVariant(MStringT<60>("0.375")));
  // Not a number compares false with both ends of a range, so plain clamping does not settle it.
  // The expected result is the default 0.1, unlike the -500 above, which ends at the lower bound
  // -80, and the 7 below, which ends at the upper bound 1.
  item.SetAttribute("Frequency", MVariant(std::numeric_limits<double>::quiet_NaN()));
  item.SetAttribute("TransientModulation", MVariant(7.0));
  Load(lfo, item);
  EXPECT_EQ(lfo.Envelope.ActionOn, MLFOEnvelopeAction::StartSingle) << "an unknown name: entry 0";
  EXPECT_EQ(lfo.Envelope.ActionOff, MLFOEnvelopeAction::StopSingle) << "missing: \"Stop single\"";
  EXPECT_EQ(lfo.Envelope.TriggerSource, MLFOEnvelopeMode::MIDI);
  EXPECT_EQ(lfo.Envelope.ThresholdOn.GetEditedValue(), -80.0) << "clamped to the range";
  EXPECT_EQ(lfo.Envelope.PhaseShift.GetEditedValue(), 0.375) << "a number held as text";
  EXPECT_EQ(lfo.TransientModulation.GetEditedValue(), 1.0);
  EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 0.1) << "not a number: the default";

  MXmlItem pitch("LFO0");
  pitch.SetAttribute("Mode", MVariant(MStringT<60>("Pitch")));
  MXmlItem& p = *pitch.GetSubItem(MStringT<60>("Pitch"));
  // Covers both ways of being out of range: the number 99 comes down to 14, and the text "-1000"
  // is first read as a number and then raised to -10. The unknown keyword for the detection mode
  // falls back to Robust.
  p.SetAttribute("FFTSize", MVariant(99));
  p.SetAttribute("ShiftOctaves", MVariant(MStringT<60>("-1000")));
  p.SetAttribute("PitchDetectionMode", MVariant(MStringT<60>("Psychic")));
  p.SetAttribute("MinFrequency", MVariant(MStringT<60>("garbage")));
  Load(lfo, pitch);
  EXPECT_EQ(lfo.Pitch.FFTSize.Value.GetValue(), 14) << "bounded to the detector's sizes";
  EXPECT_EQ(lfo.Pitch.ShiftOctaves.Value.GetValue(), -10);
  EXPECT_EQ(int(lfo.Pitch.PitchDetectionMode.Value.GetIndex()), int(MPitchDetectionMode::Robust));
  // For a text that is no number the test fixes only the range, from log10(20), about 1.301, to
  // log10(20000), about 4.301, and not the exact result. The 1e-12 allows for rounding in the
  // logarithms.
  double const minimum = lfo.Pitch.MinFrequency.GetEditedValue();
  EXPECT_TRUE(minimum >= std::log10(20.0) - 1e-12 && minimum <= std::log10(20000.0) + 1e-12) << minimum;

  // The "MIDIEnvelope" item is only written in this mode. 127 is the stored default of the highest
  // note, so its key is left out, while the 100 set by SetAllAway is written in the save table.
  lfo.Mode = MLFOMode::MIDIEnvelope;
  lfo.Envelope.MIDINoteMax = 127;
  MXmlItem saved("LFO0");
  Save(lfo, saved);
  EXPECT_EQ(Attribute(*Sub(saved, "MIDIEnvelope"), "MIDINoteMax"), "<none>");
}

// The product's example item, every attribute held as text, loads like numbers; the follower's advanced settings
// and the tempo sync come along.
TEST(MLFOStore, ProductExampleItemAsText)
{
  MXmlItem item("LFO0");
  // Stores each value as a string, even numbers and switches, so the load has to convert them
  // itself.
  auto text = [](MXmlItem& at, char const* key, char const* value) { at.SetAttribute(MStringT<60>(key), MVariant(MStringT<60>(value))); };
  text(item, "Enabled", "1");
  text(item, "Frequency", "1");
  text(item, "Mode", "Envelope");
  text(item, "ParameterRangesEnabled", "0");
  text(item, "TransientMode", "Enhanced");
  MXmlItem& envelope = *item.GetSubItem(MStringT<60>("Envelope"));
  text(envelope, "FollowerMode", "Logarithmic");
  text(envelope, "Project", "0");
  text(envelope, "ReleaseTimeMode", "Manual");
  // Called only for its effect: GetSubItem creates an empty "Meters2" item, which the load has to
  // accept without any attributes.
  envelope.GetSubItem(MStringT<60>("Meters2"));
  MXmlItem& advanced = *envelope.GetSubItem(MStringT<60>("Advanced"));
  text(advanced, "Attack", "0.002");
  text(advanced, "Release", "0.25");
  text(advanced, "RMSLength", "0.01");
  text(advanced, "TrueHold", "1");
  MXmlItem& sync = *item.GetSubItem(MStringT<60>("Sync"));
  text(sync, "Length", "2");

  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFO();
  Load(lfo, item);
  EXPECT_EQ(lfo.Mode, MLFOMode::Envelope);
  EXPECT_TRUE(lfo.Enabled.GetState());
  EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 1.0);
  EXPECT_EQ(lfo.Follower.FollowerMode, MLFOFollowerMode::Logarithmic);
  EXPECT_FALSE(lfo.Follower.Project);
  // Loading in the Envelope mode creates the Dynamics object, and the three checks after this one
  // read through it.
  ASSERT_NE(lfo.Dynamics, nullptr);
  EXPECT_DOUBLE_EQ(lfo.Dynamics->FollowerSettings.Attack, 0.002);
  EXPECT_DOUBLE_EQ(lfo.Dynamics->FollowerSettings.Release, 0.25);
  EXPECT_TRUE(lfo.Dynamics->FollowerSettings.TrueHold);
  // The stored length is not copied as it is: the text "2" ends up as 9 in Sync.Length.
  EXPECT_EQ(lfo.Sync.Length, 9);
  EXPECT_FALSE(lfo.ParameterRangesEnabled);
}

// Hostile values under every key the modulator reads (texts, huge and negative numbers, NaN, infinities, wrong
// types, truncated sub-items): each load finishes, every parameter stays within its range and never NaN, and the
// item can be saved again.
TEST(MLFOStore, HostileItemsLoadSafely)
{
  // The keys of all blocks in one list. Each is written into every block, also where it does not
  // belong, so a key shared by several blocks, such as "Threshold" or "Mode", meets the wrong type
  // in each of them.
  char const* const keys[] = {
      "Frequency", "RestoreWhenDisabled", "PhaseSyncGroup", "SideChain", "PitchModulation", "TransientModulation",
      "TransientMode", "LFOModulation", "Attack", "Release", "ReleaseTimeMode", "Hold", "RMSLength", "Delay",
      "Project", "PhaseShift", "IntervalSize", "Maximize", "FollowerMode", "LevelMin", "LevelMax", "Threshold",
      "BandPassMin", "BandPassMax", "BandPassQ", "FeedbackChannel", "ActionOn", "ActionOff", "MIDIChannel",
      "MIDINoteMin", "MIDINoteMax", "Trigger", "ThresholdOn", "ThresholdOff", "Speed", "Smoothness", "Mode",
      "SyncToLFO", "EachTargetDifferent", "TrueRandom", "ShiftOctaves", "ShiftSemitones", "ShiftCents",
      "MinFrequency", "MaxFrequency", "MinFrequencyRec", "MaxFrequencyRec", "PitchDetectionMode", "Stabilization",
      "Accuracy", "FFTSize", "AutoTuneEnable", "AutoTuneSpeed", "AutoTuneDepth", "Length", "Type", "Count"};
  // The 5000 nines exceed what a double can represent, whose largest value is about 1.8e308, and
  // are also a very long text for a keyword or a small integer. Adding a value here adds five
  // loads, one for each mode.
  std::vector<MVariant> const values = {
      MVariant(std::numeric_limits<double>::quiet_NaN()), MVariant(std::numeric_limits<double>::infinity()),
      MVariant(-std::numeric_limits<double>::infinity()), MVariant(1e300), MVariant(-1e300),
      MVariant(std::numeric_limits<int>::min()), MVariant(std::numeric_limits<int>::max()),
      MVariant(MStringT<60>("")), MVariant(MStringT<60>("\xff\xfe garbage \x01")),
      MVariant(MStringT<60>(std::string(5000, '9').c_str())), MVariant(static_cast<signed char>(-128))};
  // The empty first entry stands for the modulator's item itself.
  char const* const blocks[] = {"", "Envelope", "Envelope/Advanced", "MIDIEnvelope", "AudioEnvelope", "Random",
                                "Pitch", "Sync", "MIDIReset"};
  // Two inputs and both switches open all the optional blocks. The same plug-in takes all the
  // loads one after another, so each load also starts from whatever the previous one left behind.
  Plugin plugin(2);
  MAudioPlugin::MLFO& lfo = plugin.LFO();
  lfo.HasArpeggiator = lfo.HasFeedbackChannels = true;
  int loads = 0;
  for (int mode = 0; mode < 5; ++mode)
    for (std::size_t v = 0; v < values.size(); ++v)
    {
      MXmlItem item("LFO0");
      item.SetAttribute("Mode", MVariant(MStringT<60>(Modes[mode].c_str())));
      for (char const* block : blocks)
      {
        MXmlItem* at = &item;
        std::string path(block);
        // Creates the nested items along the path. For "Envelope/Advanced" the first turn takes
        // characters 0 to 7 and moves start to 9; the second finds no slash, takes the rest and
        // sets start to 18, past the length of 17, which ends the loop. An empty path skips the
        // loop and leaves the root selected.
        for (std::size_t start = 0; !path.empty() && start <= path.size();)
        {
          std::size_t const slash = path.find('/', start);
          at = at->GetSubItem(MStringT<60>(path.substr(start, slash - start).c_str()));
          start = slash == std::string::npos ? path.size() + 1 : slash + 1;
        }
        for (char const* key : keys)
          if (!(at == &item && std::string(key) == "Mode"))
            at->SetAttribute(MStringT<60>(key), values[v]);
      }
      // A truncated sub-item: a shape item without its points.
      item.GetSubItem(MStringT<60>("Envelope"))->GetSubItem(MStringT<60>("Advanced"))->GetSubItem(
          MStringT<60>("CustomAttackShape"));
      item.GetSubItem(MStringT<60>("Signal"))->SetAttribute("Mode", values[v]);
      Load(lfo, item);
      ++loads;
      // Generic because the parameters differ in value type; everything is compared as double, and
      // both bounds count as inside. Testing for finiteness also rejects an infinity in a
      // parameter whose own bounds might be infinite.
      auto inRange = [](auto& p) {
        double const x = double(p.GetEditedValue());
        return std::isfinite(x) && x >= double(p.Value.GetMinimum()) && x <= double(p.Value.GetMaximum());
      };
      SCOPED_TRACE("mode " + Modes[mode] + " value " + std::to_string(v));
      EXPECT_TRUE(inRange(lfo.Frequency));
      EXPECT_TRUE(inRange(lfo.Follower.Attack) && inRange(lfo.Follower.LevelMin) && inRange(lfo.Follower.BandPassMin));
      EXPECT_TRUE(inRange(lfo.Envelope.ThresholdOn) && inRange(lfo.Envelope.PhaseShift));
      EXPECT_TRUE(inRange(lfo.Random.Speed) && inRange(lfo.Pitch.MinFrequency) && inRange(lfo.Pitch.Speed));
      EXPECT_TRUE(lfo.Pitch.FFTSize.Value.GetValue() >= 8 && lfo.Pitch.FFTSize.Value.GetValue() <= 14);
      // The mode settings are plain choices without a parameter's minimum and maximum, so their
      // limits are spelled out: 6 release time modes, 7 actions, 3 randomizer modes and 5
      // modulator modes. Raise the number here when a choice is added.
      EXPECT_TRUE(lfo.Follower.ReleaseTimeMode >= 0 && lfo.Follower.ReleaseTimeMode < 6);
      EXPECT_TRUE(lfo.Envelope.ActionOff >= 0 && lfo.Envelope.ActionOff < 7);
      EXPECT_TRUE(lfo.Random.Mode >= 0 && lfo.Random.Mode < 3);
      EXPECT_TRUE(int(lfo.Mode) >= 0 && int(lfo.Mode) < 5);
      // Saving what was just loaded has to finish too; the content of the second item is not
      // compared.
      MXmlItem again("LFO0");
      Save(lfo, again);
    }
  // Confirms that no combination was skipped: 5 modes × 11 values = 55 loads.
  EXPECT_EQ(loads, 5 * int(values.size()));
}

// The saved text XML read by Python's xml.etree holds exactly the keys of the follower and pitch tables.
TEST(MLFOStore, SavedTextXmlReadByXmlEtree)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFO();
  SetAllAway(lfo);
  // Compared as whole sets, so a surplus key fails just like a missing one. "FeedbackChannel" is
  // not listed for the envelope because this modulator has no feedback channels switched on.
  std::map<std::string, std::set<std::string>> const expected = {
      {"LFO0/Envelope",
       {"LFOModulation", "Attack", "Release", "ReleaseTimeMode", "Hold", "RMSLength", "Delay", "Project", "PhaseShift",
        "IntervalSize", "Maximize", "FollowerMode", "LevelMin", "LevelMax", "Threshold", "BandPassMin", "BandPassMax",
        "BandPassQ"}},
      {"LFO0/Pitch",
       {"LFOModulation", "ShiftOctaves", "ShiftSemitones", "ShiftCents", "MinFrequency", "MaxFrequency",
        "MinFrequencyRec", "MaxFrequencyRec", "PitchDetectionMode", "Stabilization", "Speed", "Threshold", "Accuracy",
        "FFTSize", "AutoTuneEnable", "AutoTuneSpeed", "AutoTuneDepth"}},
  };
  for (auto mode : {MLFOMode::Envelope, MLFOMode::Pitch})
  {
    lfo.Mode = mode;
    MXmlItem item("LFO0");
    Save(lfo, item);
    MMemoryStream stream;
    item.SaveXML(stream, 0, 0);
    // The script reads the document with a parser independent of MXmlItem, so an error made alike
    // in writing and reading XML cannot cancel itself out.
    MPythonOracle oracle("tests/parameters/xml_etree_oracle.py");
    oracle.FileArgument(Bytes(stream));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::map<std::string, std::map<std::string, std::string>> seen;
    std::istringstream lines(oracle.Output());
    std::string kind, path, name, value;
    // Each line starts with a kind and a path. An "attr" line goes on with a name and a value;
    // other kinds only enter the path into the map, so an element without attributes can still be
    // found by count.
    while (lines >> kind >> path)
      if (kind == "attr")
      {
        lines >> name;
        // Reads to the end of the line because a value may contain spaces, as "Loudest frequency"
        // does; the stream operator would stop after the first word. The separator before the
        // value is still in front of it and is cut off below, unless the value is empty.
        std::getline(lines, value);
        seen[path][name] = value.empty() ? value : value.substr(1);
      }
      else
        seen[path];
    std::string const block = mode == MLFOMode::Envelope ? "LFO0/Envelope" : "LFO0/Pitch";
    std::set<std::string> keys;
    for (auto const& [key, text] : seen[block])
      keys.insert(key);
    EXPECT_EQ(keys, expected.at(block)) << oracle.Output();
    EXPECT_EQ(seen["LFO0"]["Mode"], mode == MLFOMode::Envelope ? "Envelope" : "Pitch");
    if (mode == MLFOMode::Envelope)
    {
      EXPECT_EQ(seen[block]["FollowerMode"], "Direct");
      // Compared as a number, so the test does not depend on how many digits the save writes.
      EXPECT_DOUBLE_EQ(std::stod(seen[block]["BandPassQ"]), 2.0);
      EXPECT_TRUE(seen.count("LFO0/Envelope/Advanced")) << "the follower dynamics' item";
      EXPECT_EQ(seen["LFO0"]["TransientMode"], "Basic (attack only)");
    }
    else
    {
      EXPECT_EQ(seen[block]["PitchDetectionMode"], "Loudest frequency");
      EXPECT_DOUBLE_EQ(std::stod(seen[block]["MaxFrequencyRec"]), 3.2);
      // Uses count because the index operator of a map would insert the path it asks for.
      EXPECT_FALSE(seen.count("LFO0/Envelope/Advanced"));
    }
  }
}

// The host registration: the order of a modulator's entries with their version numbers, with and without audio
// input, in the third modulator's section and tabs; hidden from the host.
TEST(MLFOHostParameters, RegistrationOrderVersionsAndSections)
{
  // One expected entry: its name without the section prefix, the version number held in the
  // parameter's Number, and whether it is registered only when the plug-in has an audio input.
  struct Row
  {
    char const* name;
    int version;
    bool needsInput;
  };
  // The order of the rows is part of the test, because the names are compared as an ordered list.
  // A new parameter has to be entered at its place of registration.
  std::vector<Row> rows = {
      {"Enabled", 0, false}, {"Frequency", 0, false}, {"Synchronization", 110000, false}, {"Length", 75, false},
      {"Type", 75, false}, {"Phase", 75, false}, {"Count", 100200, false},
      {"MIDI reset parameter", 120000, false}, {"Shape - Shape", 5, false}, {"Shape - Custom morph", 5, false},
      {"Shape - Step sequencer", 5, false}, {"Shape - Smoothness", 5, false}, {"Side-chain", 120000, true},
      {"Follower - LFO modulation", 10, true}, {"Follower - Attack", 5, true}, {"Follower - Release", 5, true},
      {"Follower - Hold", 62, true}, {"Follower - RMS length", 62, true}, {"Follower - Delay", 100300, true},
      {"Follower - Phase", 5, true}, {"Follower - Interval size", 5, true}, {"Follower - Threshold", 5, true},
      {"Follower - Level min", 9, true}, {"Follower - Level max", 9, true}, {"Follower - Bandpass min", 6, true},
      {"Follower - Bandpass max", 6, true}, {"Follower - Bandpass Q", 6, true}, {"Pitch modulation", 90000, true},
      {"Transient modulation", 90000, true}, {"Envelope - LFO modulation", 10, false},
      {"Envelope - Trigger", 140000, false}, {"Envelope - Threshold on", 5, true},
      {"Envelope - Threshold off", 5, true}, {"Envelope - Detector Attack", 90000, true},
      {"Envelope - Detector Release", 90000, true}, {"Envelope - Detector Hold", 90000, true},
      {"Envelope - RMS length", 5, true}, {"Envelope - Bandpass min", 90000, true},
      {"Envelope - Bandpass max", 90000, true}, {"Envelope - Bandpass Q", 90000, true},
      {"Envelope - Phase", 5, false}, {"Envelope - Interval size", 5, false}};
  // Remembers where the ADSR's entries belong, after "Envelope - Interval size" and before the
  // first randomizer row. It must be taken before the second batch of rows is appended.
  std::size_t const adsrAt = rows.size();
  for (Row const& r : std::vector<Row>{{"Randomizer - LFO modulation", 10, false}, {"Randomizer - Speed", 10, false},
                                       {"Randomizer - Smoothness", 10, false}, {"Randomizer - Phase", 10, false},
                                       {"Randomizer - Interval size", 10, false}, {"Pitch - LFO modulation", 50, true},
                                       {"Pitch - Shift octaves", 50, true}, {"Pitch - Shift semitones", 50, true},
                                       {"Pitch - Shift cents", 50, true}, {"Pitch - Min frequency", 50, true},
                                       {"Pitch - Max frequency", 50, true}, {"Pitch - Min recognized frequency", 54, true},
                                       {"Pitch - Max recognized frequency", 54, true},
                                       {"Pitch - Pitch detection mode", 160500, true}, {"Pitch - Stabilization", 55, true},
                                       {"Pitch - Speed", 74, true}, {"Pitch - Threshold", 51, true},
                                       {"Pitch - Detection accuracy", 51, true}, {"Pitch - FFT size", 150000, true},
                                       {"Pitch - Auto-tune speed", 50, true}, {"Pitch - Auto-tune depth", 50, true}})
    rows.push_back(r);

  for (int inputs : {1, 0})
  {
    SCOPED_TRACE("inputs " + std::to_string(inputs));
    // Three modulators are made so that the section name is checked on a number other than the
    // first.
    struct Three : MAudioPlugin
    {
      explicit Three(int in) : MAudioPlugin(MPluginCreateParams("TestModule", ""))
      {
        LFOCount = 3;
        InputBuses = in;
        InitializePlugin();
      }
    } plugin(inputs);
    // Has to come before the loop, which goes through the parameters registered so far.
    plugin.InitializeParameters(false);
    std::vector<std::string> names;
    std::vector<int> versions;
    std::string const prefix = "Modulators - Mod 3 - ";
    for (int i = 0; i < plugin.GetAutomationCount(); ++i)
    {
      std::string const name = Text(plugin.GetAutomationName(i));
      // Keeps names that start with the prefix, and drops those where "Parameter " follows
      // directly, which are the entries of the modulator's targets. "MIDI reset parameter" stays,
      // since the word is neither at that place nor spelled with a capital.
      if (name.rfind(prefix, 0) != 0 || name.find("Parameter ") == prefix.size())
        continue;
      names.push_back(name.substr(prefix.size()));
      versions.push_back(plugin.GetAutomationParameter(i)->Number);
      EXPECT_FALSE(plugin.GetAutomationParameter(i)->HasFlag(MParameter::HostAutomatable)) << name;
    }
    std::vector<std::string> expectedNames;
    std::vector<int> expectedVersions;
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
      // Checked before the filter for audio input, so the ADSR's names are expected with and
      // without it. They come from MParameterExtADSR::DisplayNames and therefore follow a change
      // there.
      if (r == adsrAt)
        for (char const* adsr : MParameterExtADSR::DisplayNames)
        {
          expectedNames.push_back(std::string("Envelope - ") + adsr);
          // A marker for "do not compare": the ADSR's entries are checked for name and order, but
          // not for their version number.
          expectedVersions.push_back(-999);
        }
      if (rows[r].needsInput && inputs == 0)
        continue;
      expectedNames.push_back(rows[r].name);
      expectedVersions.push_back(rows[r].version);
    }
    EXPECT_EQ(names, expectedNames);
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    // names grows together with versions, so the index fits it as well.
    ASSERT_EQ(versions.size(), expectedVersions.size());
    for (std::size_t i = 0; i < versions.size(); ++i)
      if (expectedVersions[i] != -999)
      {
        EXPECT_EQ(versions[i], expectedVersions[i]) << names[i];
      }
  }
}

// The plug-in's own path: after set-up the shape renders under the plug-in's processing lock, which a state load
// already holds; a loaded "Signal" item renders the loaded shape at once, without waiting on that lock.
TEST(MLFOStore, SignalLoadsUnderTheProcessingLockAfterSetUp)
{
  Plugin source(1);
  source.LFO().Initialize();
  // A value equal to the stored default would be left out of the item, and the load would then
  // have no different shape to render. The check on the attribute below makes sure that it was
  // written.
  source.LFO().Signal.EditedNormal.value = 1.0; // a shape other than the stored default
  MXmlItem item("LFO0");
  Save(source.LFO(), item);
  ASSERT_NE(Sub(item, "Signal"), nullptr);
  EXPECT_EQ(Attribute(*Sub(item, "Signal"), "value"), "1");

  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFO();
  // Set-up runs before the lock is taken. It puts the plug-in into the state where rendering goes
  // through that lock, and it fills the table with the default shape that serves as the
  // comparison.
  lfo.Initialize();
  // A copy and not a pointer, because the load renders into the same table. The first 64 entries
  // are enough as long as the two shapes differ somewhere within them.
  std::vector<float> const before(lfo.Signal.Interpolator.Table, lfo.Signal.Interpolator.Table + 64);
  {
    // The scope holds the lock for the load alone, as a caller restoring the plug-in's state
    // would, and releases it before the results are read.
    MLockerT<1> processing(plugin.GetProcessingLock());
    Load(lfo, item);
  }
  EXPECT_EQ(lfo.Signal.EditedNormal.value, 1.0);
  std::vector<float> const after(lfo.Signal.Interpolator.Table, lfo.Signal.Interpolator.Table + 64);
  EXPECT_NE(after, before) << "the loaded shape is rendered";
}
