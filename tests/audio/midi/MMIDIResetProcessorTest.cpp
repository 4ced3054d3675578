/*
 * Checks which notes make a MIDI reset processor call its MIDIReset hook, and how its settings are
 * saved and loaded. The trigger tests drive a small counting subclass: its helper sends one note
 * and answers how many resets that note alone caused, so an expectation does not depend on earlier
 * triggers. Held notes do carry over within a test, because the first-note and last-note rules
 * read the running counts. Settings pass through one Store method in both directions, and the mode
 * of the XML store decides whether it saves or loads.
 */
#include "audio/midi/MMIDIResetProcessor.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  class Counting : public MMIDIResetProcessor
  {
  public:
    int resets = 0;
    void MIDIReset() override { ++resets; }

    // Sends one raw note message through the whole processor (counters first, then the hook).
    int Note(bool on, int note, double velocity, int channel = 0)
    {
      MMIDINoteParams params;
      params.kind = on ? 1 : 0;
      params.note = static_cast<signed char>(note);
      params.velocity = velocity;
      params.channel = static_cast<char>(channel);
      // The difference is returned rather than the total, so 0 means this note was ignored and 1
      // that it triggered once.
      int before = resets;
      ProcessNotePerform(params, true);
      return resets - before;
    }
  };

  std::vector<std::string> AttributeNames(MXmlItem const& item)
  {
    std::vector<std::string> names;
    // Names are collected in list order, so comparing the result with a vector checks the order of
    // the attributes as well as their presence.
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      names.push_back(MStringDetail::EncodeUtf8(a->GetName().GetString()));
    return names;
  }
} // namespace

TEST(MIDIResetProcessor, DefaultsNeverTriggerAndEnabledNoteOnsDo)
{
  Counting r;
  EXPECT_EQ(MStringDetail::EncodeUtf8(r.name), "MIDI reset - (Re)Trigger");
  EXPECT_EQ(r.Note(true, 60, 1.0), 0);
  EXPECT_EQ(r.Note(false, 60, 0), 0);
  // noteOn is true and noteOff false by default, so this one switch is enough to let note-ons
  // trigger while note-offs still give 0.
  r.resetEnabled = true;
  EXPECT_EQ(r.Note(true, 60, 1.0), 1);
  EXPECT_EQ(r.Note(true, 62, 0.2), 1);
  EXPECT_EQ(r.Note(false, 60, 0), 0);
  EXPECT_EQ(r.Note(false, 62, 0), 0);
}

TEST(MIDIResetProcessor, FirstAndLastNoteRules)
{
  Counting r;
  r.resetEnabled = true;
  r.noteOnOnlyFirst = true;
  EXPECT_EQ(r.Note(true, 60, 1), 1);
  EXPECT_EQ(r.Note(true, 64, 1), 0) << "held together with the first";
  EXPECT_EQ(r.Note(true, 65, 1, 1), 1) << "first on its own channel";

  r.noteOn = false;
  r.noteOff = true;
  r.noteOffOnlyLast = true;
  EXPECT_EQ(r.Note(false, 60, 0), 0) << "one of two released";
  EXPECT_EQ(r.Note(false, 64, 0), 1) << "the last one released";
  r.noteOffOnlyLast = false;
  // With noteOn off these two only fill the held counts. Releasing 70 then resets although 71 is
  // still down, because the last-note rule was lifted just above.
  EXPECT_EQ(r.Note(true, 70, 1) + r.Note(true, 71, 1), 0);
  EXPECT_EQ(r.Note(false, 70, 0), 1);
}

TEST(MIDIResetProcessor, ChannelNoteAndVelocityWindows)
{
  Counting r;
  r.resetEnabled = true;
  // The setting counts channels from 1 and keeps 0 for all of them, while note parameters count
  // from 0: setting 1 matches channel 0 and setting 16 matches channel 15.
  r.channel = 1;
  EXPECT_EQ(r.Note(true, 60, 1, 0), 1);
  EXPECT_EQ(r.Note(true, 60, 1, 1), 0);
  r.channel = 16;
  EXPECT_EQ(r.Note(true, 60, 1, 15), 1);
  r.channel = 0;

  r.minNote = 40;
  r.maxNote = 50;
  EXPECT_EQ(r.Note(true, 39, 1) + r.Note(true, 51, 1), 0);
  // Both ends belong to the window: 40 and 50 trigger, 39 and 51 do not.
  EXPECT_EQ(r.Note(true, 40, 1) + r.Note(true, 50, 1), 2);
  r.minNote = 0;
  r.maxNote = 127;

  r.minVelocity = 0.25;
  r.maxVelocity = 0.75;
  EXPECT_EQ(r.Note(true, 60, 0.75), 1) << "exactly the maximum";
  // The limits are compared with a small tolerance. An excess of 1e-9 is refused and one of 5e-11
  // accepted, so the tolerance lies between the two.
  EXPECT_EQ(r.Note(true, 60, 0.75 + 1e-9), 0);
  EXPECT_EQ(r.Note(true, 60, 0.75 + 5e-11), 1) << "within the tolerance";
  EXPECT_EQ(r.Note(true, 60, 0.25), 1);
  EXPECT_EQ(r.Note(true, 60, 0.25 - 1e-9), 0);
}

TEST(MIDIResetProcessor, OscillatorMaximum)
{
  Counting r;
  EXPECT_EQ(r.GetOscillatorMax(), 1.0);
  r.singleShotReset = false;
  // Without the single-shot reset the maximum stays one step of 1/8192 below 1, which is
  // 8191/8192.
  EXPECT_EQ(r.GetOscillatorMax(), 1.0 - 1.0 / 8192);
}

TEST(MIDIResetProcessor, StoreWritesOnlyWhatDiffersAndLoadsDefaultsForTheRest)
{
  Counting defaults;
  MXmlItem empty("LFO");
  {
    MXmlStore store(MXmlStore::Saving, empty);
    defaults.Store(store);
  }
  EXPECT_EQ(empty.GetAttributeCount(), 0);

  Counting changed;
  changed.resetEnabled = true;
  changed.noteOn = false;
  changed.noteOnOnlyFirst = true;
  changed.noteOff = true;
  changed.noteOffOnlyLast = true;
  // The fractions used here are exact in binary, so the loaded values can be compared for
  // equality.
  changed.minVelocity = 0.125;
  changed.maxVelocity = 0.875;
  changed.channel = 3;
  changed.minNote = 12;
  changed.maxNote = 96;
  changed.phase = 0.25;
  changed.singleShot = true;
  changed.singleShotReset = false;
  MXmlItem item("LFO");
  {
    MXmlStore store(MXmlStore::Saving, item);
    changed.Store(store);
  }
  EXPECT_EQ(AttributeNames(item),
            (std::vector<std::string>{"Enabled", "NoteOn", "NoteOnOnlyFirst", "NoteOff", "NoteOffOnlyLast",
                                      "MinVelocity", "MaxVelocity", "Channel", "MinNote", "MaxNote", "Phase",
                                      "SingleShot", "SingleShotReset"}));

  Counting loaded;
  {
    MXmlStore store(0, item);
    loaded.Store(store);
  }
  EXPECT_TRUE(loaded.resetEnabled);
  EXPECT_FALSE(loaded.noteOn);
  EXPECT_TRUE(loaded.noteOnOnlyFirst && loaded.noteOff && loaded.noteOffOnlyLast && loaded.singleShot);
  EXPECT_FALSE(loaded.singleShotReset);
  EXPECT_EQ(loaded.minVelocity, 0.125);
  EXPECT_EQ(loaded.maxVelocity, 0.875);
  EXPECT_EQ(loaded.channel, 3);
  EXPECT_EQ(loaded.minNote, 12);
  EXPECT_EQ(loaded.maxNote, 96);
  EXPECT_EQ(loaded.phase, 0.25);

  // Loading an item without attributes restores every default.
  {
    // Each setting of this object differs from its default after the first load, so one that
    // loading left untouched would show up below.
    MXmlStore store(0, empty);
    loaded.Store(store);
  }
  EXPECT_FALSE(loaded.resetEnabled);
  EXPECT_TRUE(loaded.noteOn);
  EXPECT_FALSE(loaded.noteOff || loaded.noteOnOnlyFirst || loaded.noteOffOnlyLast || loaded.singleShot);
  EXPECT_TRUE(loaded.singleShotReset);
  EXPECT_EQ(loaded.minVelocity, 0.0);
  EXPECT_EQ(loaded.maxVelocity, 1.0);
  EXPECT_EQ(loaded.channel, 0);
  EXPECT_EQ(loaded.minNote, 0);
  EXPECT_EQ(loaded.maxNote, 127);
  EXPECT_EQ(loaded.phase, 0.0);

  // A change below 1e-10 counts as the default.
  Counting tiny;
  // A double can tell this value from 1.0, so an exact comparison would have written MaxVelocity.
  tiny.maxVelocity = 1.0 + 1e-12;
  MXmlItem tinyItem("LFO");
  {
    MXmlStore store(MXmlStore::Saving, tinyItem);
    tiny.Store(store);
  }
  EXPECT_EQ(tinyItem.GetAttributeCount(), 0);
}
