// The values' text-editor panels: which values add which panel to their text-entry dialog through the add-on table
// the GUI installs at load, and that an empty table adds nothing.
#include "gui/dialogs/MEditTextDialog.h"

#include "gui/MControl.h"

#include "values/MValueMIDINote.h"
#include "values/MValueScales.h"
#include "values/MValueTextEditorAddOns.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
  using Panel = MMultiParameterTextEditorPanel;

  /// The panels the value adds to a fresh dialog.
  struct Opened
  {
    explicit Opened(MValue& value) : dialog(&value) { dialog.Customize(); }
    MEditTextDialog dialog;
  };
}

TEST(MValueTextEditorAddOns, EachKindAddsItsPanel)
{
  MControl root; // the table is installed by the controls' unit, as in every program with a dialog
  ASSERT_NE(MValueTextEditorAddOns::Get().notePiano, nullptr) << "installed with the controls";

  MValueMIDINoteMinOff note(MValueMIDINoteMinOff::Storage(-1), -1, 127);
  Opened notes(note);
  ASSERT_EQ(notes.dialog.GetPanelCount(), 1);
  EXPECT_EQ(notes.dialog.GetPanel(0).kind, Panel::Note);

  MValueTimeMS time;
  MValueMinOffT<MValueTimeMS> wrappedTime(MValueTimeMS::Storage(0.1), 0.0, 2.0);
  for (MValue* value : {static_cast<MValue*>(&time), static_cast<MValue*>(&wrappedTime)})
  {
    Opened opened(*value);
    ASSERT_EQ(opened.dialog.GetPanelCount(), 1);
    EXPECT_EQ(opened.dialog.GetPanel(0).kind, Panel::Tempo);
  }

  MValuePercents percents;
  EXPECT_EQ(Opened(percents).dialog.GetPanelCount(), 0) << "other kinds add nothing";
}

// The frequency piano comes only when the range in hertz reaches into 20..20000.
TEST(MValueTextEditorAddOns, TheFrequencyPianoNeedsTheAudibleRange)
{
  struct Row
  {
    double minimum, maximum;
    bool piano;
  };
  Row const rows[] = {{20, 20000, true}, {0, 20, false}, {0, 20.5, true}, {20000, 22000, false},
                      {19999, 22000, true}, {100, 200, true}, {1, 10, false}, {10, 20, false}};
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.minimum);
    SCOPED_TRACE(row.maximum);
    MValueFrequencyLinear linear(MValueFrequencyLinear::Storage(row.minimum), row.minimum, row.maximum);
    MValueScaleLogT<MValueFrequencyLinear> logKnob(MValueFrequencyLinear::Storage(row.maximum),
                                                   row.minimum > 0 ? row.minimum : 1, row.maximum);
    MValueFrequencyLog log(MValueFrequencyLog::Storage(std::log10(row.maximum)),
                           row.minimum > 0 ? std::log10(row.minimum) : -1, std::log10(row.maximum));
    for (MValue* value : {static_cast<MValue*>(&linear), static_cast<MValue*>(&logKnob), static_cast<MValue*>(&log)})
    {
      Opened opened(*value);
      ASSERT_EQ(opened.dialog.GetPanelCount(), row.piano ? 1 : 0);
      if (row.piano)
      {
        EXPECT_EQ(opened.dialog.GetPanel(0).kind, Panel::Piano);
        EXPECT_NEAR(opened.dialog.GetPanel(0).maximum, row.maximum, 1e-9 * row.maximum);
      }
    }
  }
  MValueFrequencyLog defaultLog; // 20..20000 in log10 of hertz
  Opened opened(defaultLog);
  ASSERT_EQ(opened.dialog.GetPanelCount(), 1);
  EXPECT_NEAR(opened.dialog.GetPanel(0).minimum, 20, 1e-9);
  EXPECT_NEAR(opened.dialog.GetPanel(0).maximum, 20000, 1e-8);
}

TEST(MValueTextEditorAddOns, AnEmptyTableAddsNothing)
{
  MValueTextEditorAddOns installed = MValueTextEditorAddOns::Install(MValueTextEditorAddOns());
  MValueMIDINoteMinOff note;
  MValueTimeMS time;
  MValueFrequencyLinear frequency;
  for (MValue* value : {static_cast<MValue*>(&note), static_cast<MValue*>(&time), static_cast<MValue*>(&frequency)})
    EXPECT_EQ(Opened(*value).dialog.GetPanelCount(), 0);
  MValueTextEditorAddOns empty = MValueTextEditorAddOns::Install(installed);
  EXPECT_EQ(empty.notePiano, nullptr);
  EXPECT_EQ(MValueTextEditorAddOns::Get().timePanel, installed.timePanel);
}
