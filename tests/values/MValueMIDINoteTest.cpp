// The MIDI note value with an "Off" text: note texts, the list of available values, typed texts (the word "Off"
// keeps a confirmed dialog off), hostile list indexes and ranges.
#include "values/MValueMIDINote.h"

#include "ValueTestSupport.h"
#include "values/MContent.h"

#include <gtest/gtest.h>

#include <climits>

using MValueTesting::Text;

namespace
{
  MValueMIDINoteMinOff Note(int value, int minimum = -1, int maximum = 127)
  {
    MValueMIDINoteMinOff note(MValueMIDINoteMinOff::Storage(value), minimum, maximum);
    return note;
  }
}

TEST(MValueMIDINoteMinOff, NoteTexts)
{
  struct Row
  {
    int value;
    char const* text;
  };
  Row const rows[] = {{-5, "Off"}, {-1, "Off"}, {0, "0 (C-1)"}, {1, "1 (C#-1)"}, {21, "21 (A0)"},
                      {60, "60 (C4)"}, {69, "69 (A4)"}, {127, "127 (G9)"}};
  for (Row const& row : rows)
  {
    MValueMIDINoteMinOff note(MValueMIDINoteMinOff::Storage(0), -1, 127);
    note.SetValue(row.value); // unclamped, so −5 shows as it is
    EXPECT_EQ(Text(note.GetText()), row.text) << row.value;
    EXPECT_EQ(Text(note.GetContent().GetText()), row.text);
  }
  MValueMIDINoteMinOff note = Note(60);
  EXPECT_EQ(Text(note.GetRatioText(note.ValueToRatio(60))), "60") << "ratio texts are the plain number";
  EXPECT_EQ(Text(note.GetRatioText(0)), "-1");
}

TEST(MValueMIDINoteMinOff, TheListOfAvailableValues)
{
  MValueMIDINoteMinOff note = Note(-1);
  ASSERT_EQ(note.GetAvailableValueCount(), 129);
  EXPECT_EQ(Text(note.GetAvailableValueContent(0).GetText()), "Off");
  EXPECT_EQ(Text(note.GetAvailableValueContent(1).GetText()), "0 (C-1)");
  EXPECT_EQ(Text(note.GetAvailableValueContent(61).GetText()), "60 (C4)");
  EXPECT_EQ(Text(note.GetAvailableValueContent(128).GetText()), "127 (G9)");
  for (int outside : {-1, 129, INT_MIN, INT_MAX})
    EXPECT_EQ(Text(note.GetAvailableValueContent(outside).GetText()), "") << outside;

  EXPECT_TRUE(note.SetAvailableValue(61));
  EXPECT_EQ(note.GetValue(), 60);
  EXPECT_TRUE(note.SetAvailableValue(0));
  EXPECT_EQ(note.GetValue(), -1);
  note.SetAvailableValue(INT_MAX); // minimum + i in 64 bits, limited to the range
  EXPECT_EQ(note.GetValue(), 127);
  note.SetAvailableValue(INT_MIN);
  EXPECT_EQ(note.GetValue(), -1);

  // A range at the ends of int: the entries still stand for minimum + i.
  MValueMIDINoteMinOff wide = Note(0, INT_MAX - 2, INT_MAX);
  EXPECT_EQ(wide.GetAvailableValueCount(), 3);
  EXPECT_EQ(Text(wide.GetAvailableValueContent(2).GetText()).substr(0, 10), "2147483647");
}

TEST(MValueMIDINoteMinOff, TypedTexts)
{
  struct Row
  {
    char const* text;
    int before;
    int after;
  };
  Row const rows[] = {
      {"60 (C4)", -1, 60}, {"127 (G9)", 0, 127}, {"200", 0, 127}, {"-7", 5, -1},
      {"Off", 60, -1},     {"  oFF ", 60, -1},   {"Offset", 60, 0}, {"", 60, 0}, {"words", 60, 0},
  };
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.text);
    MValueMIDINoteMinOff note = Note(row.before);
    EXPECT_EQ(note.SetText_(MStringT<60>(row.text)), row.before != row.after);
    EXPECT_EQ(note.GetValue(), row.after);
    MValueMIDINoteMinOff fresh = Note(row.before);
    EXPECT_DOUBLE_EQ(fresh.ParseRatioText(MStringT<60>(row.text)), fresh.ValueToRatio(row.after));
    EXPECT_EQ(fresh.GetValue(), row.before) << "ParseRatioText stores nothing";
  }
  // A dialog confirmed unchanged gives the value its own text back: an off note stays off.
  MValueMIDINoteMinOff off = Note(-1);
  EXPECT_FALSE(off.SetText_(off.GetText()));
  EXPECT_EQ(off.GetValue(), -1);
  // Without a negative range "Off" is limited to the minimum.
  MValueMIDINoteMinOff notesOnly = Note(64, 0, 127);
  notesOnly.SetText_("Off");
  EXPECT_EQ(notesOnly.GetValue(), 0);
  EXPECT_DOUBLE_EQ(notesOnly.ParseRatioText("off"), 0.0);
  // The stored text round-trips.
  MValueMIDINoteMinOff stored = Note(69);
  MValueMIDINoteMinOff loaded = Note(-1);
  loaded.ParseString(stored.GetString());
  EXPECT_EQ(loaded.GetValue(), 69);
}
