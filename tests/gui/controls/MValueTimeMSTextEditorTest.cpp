// The time panel of the text-entry dialog: the 39 sync entries and their lengths at the host tempo (against Python),
// no text without a usable tempo, tap series, and a dialog closed with a tap still queued.
#include "gui/controls/MValueTimeMSTextEditor.h"

#include "audio/midi/MMIDI.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MEdit.h"
#include "gui/controls/MSelector.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/clock/MPlatformClock.h"
#include "support/MPythonOracle.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{
  // Drives the time panel through a whole dialog: a test builds the dialog over its own time
  // value, fetches the panel from it, picks sync entries or clicks the tap button, and reads the
  // outcome from the dialog's text. The sync lengths depend on the global tempo, which a scope
  // object sets and puts back, and the taps on a test clock that is moved by hand. Feeding the
  // text back into the value shows that what the panel writes can be read.
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  // Throws instead of returning null, so a dialog without the panel fails the running test and
  // callers can use the reference unchecked.
  MValueTimeMSTextEditor& TimePanel(MEditTextDialog& dialog)
  {
    auto* panel = dynamic_cast<MValueTimeMSTextEditor*>(dialog.GetPanelControl(0));
    if (!panel)
      throw std::runtime_error("no time panel");
    return *panel;
  }

  // The dialog is given the value's address, hence the member order: the value is built first and
  // destroyed last.
  struct TimeDialog
  {
    explicit TimeDialog(MControl* root = nullptr) : dialog(&value, root)
    {
      dialog.SetText(value.GetText());
      dialog.Customize();
    }
    MValueTimeMS value;
    MEditTextDialog dialog;
  };

  /// Sets the global tempo for a scope.
  struct Tempo
  {
    explicit Tempo(double bpm) : before(MMIDIState::GlobalTempo.load()) { MMIDIState::GlobalTempo.store(bpm); }
    // Also runs when a failed ASSERT leaves the test early, so a changed tempo does not reach the
    // next test.
    ~Tempo() { MMIDIState::GlobalTempo.store(before); }
    double before;
  };
}

TEST(MValueTimeMSTextEditor, TheSyncListAndThePanelsControls)
{
  TimeDialog d;
  ASSERT_EQ(d.dialog.GetPanelCount(), 1);
  MValueTimeMSTextEditor& panel = TimePanel(d.dialog);
  EXPECT_EQ(panel.GetRecord().kind, MEditTextDialog::Panel::Tempo);
  EXPECT_EQ(Text(panel.GetName()), "NoteToFrequency");
  MSelector& sync = panel.GetSync();
  EXPECT_EQ(Text(sync.GetName()), "Sync");
  ASSERT_EQ(sync.GetItemCount(), 39);
  EXPECT_EQ(Text(sync.GetItem(0).GetText()), "1/128 T");
  EXPECT_EQ(Text(sync.GetItem(16).GetText()), "1/4");
  EXPECT_EQ(Text(sync.GetItem(38).GetText()), "32 D");
  // Entries come in threes, triplet, plain and dotted, from the shortest note up: 16 = 3 · 5 + 1
  // is the plain form of the sixth length, 1/4.
  EXPECT_EQ(panel.GetSyncList().GetIndex(), 16);
  EXPECT_TRUE(panel.GetSyncList().SetDefault() == false) << "the default is \"1/4\" too";
  EXPECT_EQ(sync.ColumnCount, 3);
  EXPECT_TRUE(sync.Grid);
  MButton& tap = panel.GetTap();
  EXPECT_EQ(Text(tap.GetContent().GetText()), "Tap");
  EXPECT_EQ(tap.MinClientSizeX, 150);
  EXPECT_EQ(tap.LayoutRatio.x, 0);
  EXPECT_EQ(tap.Font, MStdFont::Large1);
  EXPECT_EQ(tap.GetParent(), &panel);

  // A wrapped time value gets the panel too.
  MValueMinOffT<MValueTimeMS> wrapped(MValueTimeMS::Storage(0.5), 0.0, 2.0);
  MEditTextDialog other(&wrapped);
  other.Customize();
  EXPECT_NE(dynamic_cast<MValueTimeMSTextEditor*>(other.GetPanelControl(0)), nullptr);
}

// Every entry at 120 and 97.5 beats per minute against Python's '%.4f' of 240000 ÷ (notes × tempo).
TEST(MValueTimeMSTextEditor, SyncLengthsAtTheHostTempo)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  // A triplet counts 1.5 times as many notes and a dotted note two thirds: entry 15 at tempo 120
  // is 240000 ÷ (4 · 1.5 · 120) = 333.3333 ms, entry 17 is 240000 ÷ (2.6667 · 120) = 750 ms.
  MPythonOracle oracle = MPythonOracle::Inline(
      "g = [128, 64, 32, 16, 8, 4, 2, 1, 0.5, 0.25, 0.125, 0.0625, 0.03125]\n"
      "for t in (120.0, 97.5):\n"
      "    for i in range(39):\n"
      "        v = g[i // 3] * (1.5 if i % 3 == 0 else 0.6666666666666666 if i % 3 == 2 else 1)\n"
      "        print('%.4f' % (240000 / (v * t)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  TimeDialog d;
  MValueTimeMSTextEditor& panel = TimePanel(d.dialog);
  // The tempos must come in the script's order, because the 78 output lines are read one after the
  // other.
  for (double bpm : {120.0, 97.5})
  {
    Tempo tempo(bpm);
    for (int i = 0; i < 39; ++i)
    {
      std::string expected;
      ASSERT_TRUE(std::getline(lines, expected));
      ASSERT_TRUE(panel.GetSync().Pick(i));
      EXPECT_EQ(Text(d.dialog.GetText()), expected) << bpm << " " << i;
    }
  }
  Tempo tempo(120);
  struct Row
  {
    int index;
    char const* text;
  };
  for (Row row : {Row{16, "500.0000"}, Row{15, "333.3333"}, Row{17, "750.0000"}, Row{38, "96000.0000"},
                  Row{0, "10.4167"}})
  {
    panel.GetSync().Pick(row.index);
    EXPECT_EQ(Text(d.dialog.GetText()), row.text);
  }
  // Confirmed, the text reaches the value through its own reading.
  panel.GetSync().Pick(16);
  // "500.0000" carries no unit and is read as milliseconds, while the value itself holds seconds.
  d.value.SetText_(d.dialog.GetText());
  EXPECT_NEAR(d.value.GetValue(), 0.5, 1e-12);
}

TEST(MValueTimeMSTextEditor, NoTextWithoutAUsableTempo)
{
  TimeDialog d;
  MValueTimeMSTextEditor& panel = TimePanel(d.dialog);
  for (double bpm : {0.0, -120.0, std::nan(""), std::numeric_limits<double>::infinity()})
  {
    Tempo tempo(bpm);
    // Written afresh for each tempo, so a pick that did write a text shows up in its own round
    // only.
    d.dialog.SetText("kept");
    panel.GetSync().Pick(16);
    EXPECT_EQ(Text(d.dialog.GetText()), "kept") << bpm;
    EXPECT_TRUE(std::isnan(MValueTimeMSTextEditor::SyncMilliseconds(16, bpm)));
  }
  EXPECT_TRUE(std::isnan(MValueTimeMSTextEditor::SyncMilliseconds(-1, 120)));
  EXPECT_TRUE(std::isnan(MValueTimeMSTextEditor::SyncMilliseconds(39, 120)));
  EXPECT_FALSE(panel.GetSync().Pick(39));
}

TEST(MValueTimeMSTextEditor, TapsWriteTheMeanInterval)
{
  MPlatform::MTestClock clock(700000000.0);
  TimeDialog d;
  MValueTimeMSTextEditor& panel = TimePanel(d.dialog);
  d.dialog.SetText("");
  panel.GetTap().Click();
  EXPECT_EQ(Text(d.dialog.GetText()), "") << "the first tap writes nothing";
  for (int i = 0; i < 3; ++i)
  {
    clock.AdvanceMilliseconds(500);
    panel.GetTap().Click();
    EXPECT_EQ(Text(d.dialog.GetText()), "500 ms");
  }
  d.value.SetText_(d.dialog.GetText());
  EXPECT_NEAR(d.value.GetValue(), 0.5, 1e-12);

  // A pause over two seconds starts a new series; taps at 0, 500 and 505 ms write 500 and then 505.
  clock.AdvanceMilliseconds(2500);
  d.dialog.SetText("");
  panel.GetTap().Click();
  EXPECT_EQ(Text(d.dialog.GetText()), "");
  clock.AdvanceMilliseconds(500);
  panel.GetTap().Click();
  EXPECT_EQ(Text(d.dialog.GetText()), "500 ms");
  // A plain mean of 500 and 5 would be 252.5; the tap after 5 ms is instead not counted as an
  // interval of its own, which leaves one interval of 505.
  clock.AdvanceMilliseconds(5);
  panel.GetTap().Click();
  EXPECT_EQ(Text(d.dialog.GetText()), "505 ms");
}

TEST(MValueTimeMSTextEditor, ClosingTheDialogWithATapQueued)
{
  MGuiTestBed bed;
  int queued = MEventProcessor::Global.GetQueuedCount();
  {
    // The dialog lives in this inner scope, within the bed's lifetime, so it is destroyed while
    // the click is still in the queue.
    TimeDialog d(&bed.Root());
    d.dialog.CreateSystemWindow();
    MButton& tap = TimePanel(d.dialog).GetTap();
    tap.MinClientSizeY = 30; // the headless test style measures no text
    bed.Open(d.dialog);
    ASSERT_GT(tap.GetSize().x, 0);
    MVector2DT<int> middle(tap.GetAbsoluteOrigin().x + tap.GetSize().x / 2,
                           tap.GetAbsoluteOrigin().y + tap.GetSize().y / 2);
    bed.Click(d.dialog, middle);
    EXPECT_GT(MEventProcessor::Global.GetQueuedCount(), queued);
  }
  // Destroying the dialog has to take its events out of the queue; Drain would otherwise deliver
  // one to a button that no longer exists.
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), queued);
  bed.Drain();
}
