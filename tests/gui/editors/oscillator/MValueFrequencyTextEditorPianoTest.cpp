// The frequency panel of the text-entry dialog: note frequencies and keys against Python's math module, the edit
// field's frequency (kHz, limits, words), clicks and octave buttons, state restores, and the octave buttons, which
// sit outside the panel, losing their handlers when the panel dies.
#include "gui/editors/oscillator/MValueFrequencyTextEditorPiano.h"

#include "data/xml/MXmlItem.h"
#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MEdit.h"
#include "gui/controls/MValueControls.h"
#include "gui/editors/oscillator/MPiano.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }
  using Panel = MValueFrequencyTextEditorPiano;

  // Panel 0 is the frequency panel once the dialog is customised. A missing or different panel
  // throws, because gtest's ASSERT macros cannot be used in a function that returns a value; the
  // exception fails the calling test.
  Panel& FrequencyPanel(MEditTextDialog& dialog)
  {
    auto* panel = dynamic_cast<Panel*>(dialog.GetPanelControl(0));
    if (!panel)
      throw std::runtime_error("no frequency panel");
    return *panel;
  }

  /// A dialog of a linear frequency value over 20..20000 Hz with `text` in its field.
  struct FrequencyDialog
  {
    // The text goes in before Customize(), so the panel starts from the frequency in the field.
    // Tests that open a real window pass the test bed's root; the others leave it null.
    explicit FrequencyDialog(char const* text, MControl* root = nullptr) : dialog(&value, root)
    {
      dialog.SetText(MStringT<60>(text));
      dialog.Customize();
    }
    // Declared ahead of the dialog, which is constructed with its address: members are built in
    // this order and destroyed in reverse, so the value outlives the dialog.
    MValueFrequencyLinear value;
    MEditTextDialog dialog;
  };
}

// Python's math with '%.4f' for tuning × 2^((n − 69)/12), every key at the tunings 400, 440 and 480.
TEST(MValueFrequencyTextEditorPiano, NoteFrequenciesAgainstPython)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  MPythonOracle oracle = MPythonOracle::Inline("import math\n"
                                               "for t in (400, 440, 480):\n"
                                               "    for n in range(128):\n"
                                               "        print('%.4f' % (t * 2 ** ((n - 69) / 12)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  // The loops must run in the script's order, tunings outside and keys inside, because each pass
  // consumes the next line of its output.
  for (double tuning : {400.0, 440.0, 480.0})
    for (int key = 0; key < 128; ++key)
    {
      std::string expected;
      ASSERT_TRUE(std::getline(lines, expected));
      EXPECT_EQ(Text(Panel::FrequencyText(Panel::FrequencyOf(key, tuning))), expected) << tuning << " " << key;
      // The way back uses the unrounded frequency, so every key must return to itself at each
      // tuning.
      EXPECT_EQ(Panel::KeyOf(Panel::FrequencyOf(key, tuning), tuning), key);
    }
  // The equal-tempered table.
  EXPECT_EQ(Panel::KeyOf(27.5, 440), 21);
  // Key 60 lies nine semitones below 69: 440 × 2^(-9/12) = 261.6256. The next check shows that the
  // four decimals still lead back to the same key.
  EXPECT_EQ(Text(Panel::FrequencyText(Panel::FrequencyOf(60, 440))), "261.6256");
  EXPECT_EQ(Panel::KeyOf(261.6256, 440), 60);
  EXPECT_EQ(Text(Panel::FrequencyText(Panel::FrequencyOf(69, 440))), "440.0000");
}

// Keys of frequencies half-way between keys: round() (ties to even) of the same expression in Python, on the very
// doubles Python made (written with 17 significant digits).
TEST(MValueFrequencyTextEditorPiano, HalfWayFrequenciesRoundAsPythonDoes)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  MPythonOracle oracle = MPythonOracle::Inline(
      "import math\n"
      "for t in (400.0, 440.0, 480.0):\n"
      "    for n in range(127):\n"
      "        f = t * 2 ** ((n + 0.5 - 69) / 12)\n"
      "        k = round(math.log(f / t) * 17.31234049066756 + 69)\n"
      "        print('%r %r %d' % (t, f, min(max(k, 0), 127)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  int count = 0;
  double tuning, frequency;
  int key;
  while (lines >> tuning >> frequency >> key)
  {
    EXPECT_EQ(Panel::KeyOf(frequency, tuning), key) << tuning << " " << frequency;
    ++count;
  }
  // A line that fails to parse ends the loop silently, so the count of 381 proves that every
  // border was compared.
  EXPECT_EQ(count, 3 * 127);
  // Zero and negative frequencies have no usable logarithm and give key 0; a huge one stops at key
  // 127.
  EXPECT_EQ(Panel::KeyOf(0, 440), 0);
  EXPECT_EQ(Panel::KeyOf(-5, 440), 0);
  EXPECT_EQ(Panel::KeyOf(1e300, 440), 127);
}

TEST(MValueFrequencyTextEditorPiano, TheFieldsFrequencySelectsTheKey)
{
  struct Row
  {
    char const* text;
    double frequency;
    int key;
  };
  // The unit is read in either case, and a comma works as the decimal point. Too large a number
  // stops at the value's maximum of 20000, but empty, negative or unreadable text gives 0.00001,
  // not the minimum of 20. Keys are rounded: 1000 Hz is 69 + 12 × log2(1000 / 440) = 83.21, so 83,
  // and 20000 Hz would be about 135, so it is held at 127.
  Row const rows[] = {{"440", 440, 69},         {"1 kHz", 1000, 83},      {"1 KHZ", 1000, 83},
                      {"25000", 20000, 127},    {"", 0.00001, 0},         {"nan", 0.00001, 0},
                      {"words", 0.00001, 0},    {"-300", 0.00001, 0},     {"1e999", 20000, 127},
                      {"261,6256 Hz", 261.6256, 60}, {"0.5khz", 500, 71}};
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.text);
    FrequencyDialog d(row.text);
    ASSERT_EQ(d.dialog.GetPanelCount(), 1);
    Panel& panel = FrequencyPanel(d.dialog);
    EXPECT_DOUBLE_EQ(panel.GetFrequency(), row.frequency);
    EXPECT_EQ(panel.GetPiano().GetSelected(), row.key);
    EXPECT_EQ(panel.GetPiano().GetScrolledKey(), row.key);
  }
  FrequencyDialog d("440");
  Panel& panel = FrequencyPanel(d.dialog);
  EXPECT_EQ(panel.GetRecord().kind, MEditTextDialog::Panel::Piano);
  EXPECT_EQ(panel.GetRecord().minimum, 20);
  EXPECT_EQ(panel.GetRecord().maximum, 20000);
  EXPECT_EQ(Text(panel.GetName()), "NoteToFrequency");
  EXPECT_EQ(panel.GetClientLayout(), &panel.GetPiano());
  EXPECT_FALSE(panel.GetPiano().GetFlag2(MControl::StateFlag2::EnableSaveState));
  EXPECT_EQ(panel.GetTuning().GetValue(), 440);
  EXPECT_EQ(panel.GetTuning().GetMinimum(), 400);
  EXPECT_EQ(panel.GetTuning().GetMaximum(), 480);

  // The labelled tuning button and the octave buttons are the extension container's, in its second layout.
  EXPECT_EQ(panel.GetOctaveUp().GetParent(), &d.dialog.GetExtension());
  // The size is asserted first because the next line takes the layout at index 1.
  ASSERT_EQ(d.dialog.GetExtension().GetLayouts().size(), 2u);
  MLayout& second = *d.dialog.GetExtension().GetLayouts()[1];
  ASSERT_NE(panel.GetTuningButton(), nullptr);
  MValueButton& tuning = *panel.GetTuningButton();
  EXPECT_EQ(Text(tuning.GetID()), "Tuning");
  EXPECT_EQ(tuning.GetParent(), &d.dialog.GetExtension());
  EXPECT_EQ(tuning.GetValue(), &panel.GetTuning());
  ASSERT_NE(tuning.GetLabel(), nullptr);
  EXPECT_EQ(Text(tuning.GetLabel()->GetID()), "TuningLabel");
  EXPECT_EQ(second.IndexOf(*tuning.GetLabel()), 0);
  EXPECT_EQ(second.IndexOf(tuning), 1);
  EXPECT_EQ(second.IndexOf(panel.GetOctaveDown()), 2);
  EXPECT_EQ(second.IndexOf(panel.GetOctaveUp()), 3);
  EXPECT_EQ(Text(panel.GetOctaveUp().GetContent().GetText()), "Octave up");

  // A saved state is overruled by the field's frequency.
  d.dialog.GetEditor().SetText("1 kHz");
  MXmlItem state("ControlState");
  panel.LoadState(state);
  EXPECT_EQ(panel.GetPiano().GetSelected(), 83);
}

TEST(MValueFrequencyTextEditorPiano, OctaveButtonsHalveAndDouble)
{
  struct Row
  {
    char const* text;
    bool up;
    char const* written;
  };
  // The result is written in plain Hz with four decimals, whatever unit was typed. Doubling is not
  // held to the maximum: 15000 becomes 30000. An empty field counts as 0.00001, and half of that
  // prints as 0.0000.
  Row const rows[] = {{"440", true, "880.0000"},
                      {"1 kHz", false, "500.0000"},
                      {"15000", true, "30000.0000"},
                      {"", false, "0.0000"}};
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.text);
    FrequencyDialog d(row.text);
    Panel& panel = FrequencyPanel(d.dialog);
    // Taken before the click for comparison: 880 Hz would be key 81, yet the selection stays on
    // 69.
    int key = panel.GetPiano().GetSelected();
    (row.up ? panel.GetOctaveUp() : panel.GetOctaveDown()).Click();
    EXPECT_EQ(Text(d.dialog.GetText()), row.written);
    EXPECT_EQ(panel.GetPiano().GetSelected(), key) << "the key does not move";
  }
}

TEST(MValueFrequencyTextEditorPiano, AKeyClickWritesItsFrequency)
{
  // Declared before the dialog so that the root it is given outlives it.
  MGuiTestBed bed;
  FrequencyDialog d("100", &bed.Root());
  d.dialog.CreateSystemWindow();
  bed.Open(d.dialog);
  Panel& panel = FrequencyPanel(d.dialog);
  MPiano& piano = panel.GetPiano();
  // The click points come from key rectangles, which are of no use until the opened window has
  // given the piano a size.
  ASSERT_GT(piano.GetSize().x, 0);
  // Key rectangles are relative to the piano, so its absolute origin is added to reach the key's
  // centre in the window. Drain() runs the queued calls, and the text is compared only after that.
  auto click = [&](int key) {
    MRectT<int> r = piano.GetKeyRect(key);
    bed.Click(d.dialog, MVector2DT<int>(piano.GetAbsoluteOrigin().x + (r.left + r.right) / 2,
                                        piano.GetAbsoluteOrigin().y + (r.top + r.bottom) / 2));
    bed.Drain();
  };
  click(69);
  EXPECT_EQ(Text(d.dialog.GetText()), "440.0000");
  click(60);
  EXPECT_EQ(Text(d.dialog.GetText()), "261.6256");
  // Key 69 sounds at the tuning itself, as 2^0 is 1, so the new tuning shows up unchanged in the
  // text.
  panel.GetTuning().SetValue(432);
  click(69);
  EXPECT_EQ(Text(d.dialog.GetText()), "432.0000");

  // Closing the dialog with a click queued leaves no queued call (the sanitizer build watches the drain).
  int queued = MEventProcessor::Global.GetQueuedCount();
  {
    FrequencyDialog other("440", &bed.Root());
    other.dialog.CreateSystemWindow();
    bed.Open(other.dialog);
    MPiano& p = FrequencyPanel(other.dialog).GetPiano();
    MRectT<int> r = p.GetKeyRect(40);
    bed.Click(other.dialog, MVector2DT<int>(p.GetAbsoluteOrigin().x + (r.left + r.right) / 2,
                                            p.GetAbsoluteOrigin().y + (r.top + r.bottom) / 2));
    // Something must be waiting when the dialog goes out of scope, or the equality below would
    // prove nothing. That equality is checked before the drain, so it is the dialog's destruction
    // that removed the call.
    EXPECT_GT(MEventProcessor::Global.GetQueuedCount(), queued);
  }
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), queued);
  bed.Drain();
}

TEST(MValueFrequencyTextEditorPiano, TheOctaveButtonsHoldNoHandlerOnceThePanelDies)
{
  FrequencyDialog d("440");
  Panel* panel = &FrequencyPanel(d.dialog);
  // Both buttons belong to the dialog's extension container, so these references stay valid after
  // the panel is deleted.
  MButton& up = panel->GetOctaveUp();
  MButton& down = panel->GetOctaveDown();
  EXPECT_EQ(up.OnClick.GetHandlerCount(), 1);
  delete panel;
  // Deleting the panel also takes it off the dialog's list, so the dialog keeps no pointer to it.
  EXPECT_EQ(d.dialog.GetPanelCount(), 0);
  EXPECT_EQ(up.OnClick.GetHandlerCount(), 0);
  EXPECT_EQ(down.OnClick.GetHandlerCount(), 0);
  // With a handler still attached this would have written 880.0000; the text stays as typed.
  up.Click(); // nothing left to call
  EXPECT_EQ(Text(d.dialog.GetText()), "440");
}

TEST(MValueFrequencyTextEditorPiano, TheTuningButtonNeverKeepsAGoneTuning)
{
  // The panel goes first: the button stays in the container without a value (the sanitizer build watches).
  {
    FrequencyDialog d("440");
    Panel& panel = FrequencyPanel(d.dialog);
    // Fetched while the panel is alive, since it cannot be asked for its button after the delete.
    MValueButton* tuning = panel.GetTuningButton();
    delete &panel;
    EXPECT_EQ(tuning->GetValue(), nullptr);
  }
  // The button goes first: the panel forgets it.
  {
    FrequencyDialog d("440");
    Panel& panel = FrequencyPanel(d.dialog);
    delete panel.GetTuningButton();
    // The panel's pointer must be cleared when the button dies, because the panel lives on until
    // the dialog is destroyed at the end of this scope.
    EXPECT_EQ(panel.GetTuningButton(), nullptr);
  }
}
