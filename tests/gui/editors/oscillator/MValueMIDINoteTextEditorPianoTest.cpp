// The MIDI note panel of the text-entry dialog and the least piano under it: the edit field's note selects the
// key (saturating, limited, words read as 0), a click on a key writes its note, a state restore re-selects the
// field's key, a panel added to a live dialog is initialised at once, and closing the dialog leaves no handler or
// queued call behind.
#include "gui/editors/oscillator/MValueMIDINoteTextEditorPiano.h"

#include "data/xml/MXmlItem.h"
#include "gui/MLayout.h"
#include "gui/controls/MEdit.h"
#include "gui/editors/oscillator/MPiano.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MStringUtf8.h"
#include "gui/support/MGuiTestBed.h"
#include "values/MValueMIDINote.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace
{
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  MValueMIDINoteTextEditorPiano& NotePanel(MEditTextDialog& dialog)
  {
    auto* panel = dynamic_cast<MValueMIDINoteTextEditorPiano*>(dialog.GetPanelControl(0));
    if (!panel)
      throw std::runtime_error("no note panel");
    return *panel;
  }

  /// The middle of a key's rectangle, in the window's coordinates.
  MVector2DT<int> KeyPoint(MPiano& piano, int key)
  {
    MRectT<int> r = piano.GetKeyRect(key);
    return MVector2DT<int>(piano.GetAbsoluteOrigin().x + (r.left + r.right) / 2,
                           piano.GetAbsoluteOrigin().y + (r.top + r.bottom) / 2);
  }

  /// A dialog window of the test bed for a note value, opened with the value's text.
  struct NoteDialog
  {
    NoteDialog(MGuiTestBed& bed, int note, bool open = true)
        : value(MValueMIDINoteMinOff::Storage(note), -1, 127), dialog(&value, &bed.Root())
    {
      dialog.CreateSystemWindow();
      dialog.SetText(value.GetText());
      dialog.Customize();
      if (open)
        bed.Open(dialog);
    }
    MValueMIDINoteMinOff value;
    MEditTextDialog dialog;
  };
}

TEST(MValueMIDINoteTextEditorPiano, TheFieldsNoteSelectsTheKey)
{
  struct Row
  {
    char const* text;
    int key;
  };
  Row const rows[] = {{"64 (E4)", 64}, {"200", 127}, {"Off", 0}, {"", 0}, {"-5", 0}, {"12abc", 12},
                      {"99999999999999999999999", 127}, {"nan", 0}, {"127 (G9)", 127}, {" 60", 0}};
  for (Row const& row : rows)
    EXPECT_EQ(MValueMIDINoteTextEditorPiano::ReadKey(MStringT<60>(row.text)), row.key) << row.text;

  MEditTextDialog dialog;
  dialog.SetText("64 (E4)");
  dialog.AddPanel(MEditTextDialog::Panel{MEditTextDialog::Panel::Note, 0, 0});
  ASSERT_EQ(dialog.GetPanelCount(), 1);
  EXPECT_EQ(dialog.GetPanel(0).kind, MEditTextDialog::Panel::Note);
  MValueMIDINoteTextEditorPiano& panel = NotePanel(dialog);
  EXPECT_EQ(Text(panel.GetName()), "NoteToFrequency");
  EXPECT_EQ(panel.ControlType, 0) << "no background of its own";
  EXPECT_FALSE(panel.GetFlag(MControl::Flag::TabStop));
  EXPECT_EQ(panel.GetParent(), &dialog.GetExtension());
  EXPECT_EQ(&panel.GetParentLayout()->GetOwner(), &dialog.GetExtension());
  MPiano& piano = panel.GetPiano();
  EXPECT_EQ(Text(piano.GetName()), "Piano");
  EXPECT_EQ(piano.GetScrollMode(), 2);
  EXPECT_EQ(panel.GetClientLayout(), &piano);
  EXPECT_EQ(piano.GetSelected(), 64);
  EXPECT_EQ(piano.GetScrolledKey(), 64);
  EXPECT_TRUE(piano.PianoFlags & MPiano::ScrollSelectedOnInitialize);
  EXPECT_FALSE(piano.GetFlag2(MControl::StateFlag2::EnableSaveState)) << "the piano saves no state";
}

TEST(MValueMIDINoteTextEditorPiano, AClickWritesTheNoteAndAStateRestoreFollowsTheField)
{
  MGuiTestBed bed;
  NoteDialog d(bed, 60);
  MValueMIDINoteTextEditorPiano& panel = NotePanel(d.dialog);
  MPiano& piano = panel.GetPiano();
  ASSERT_GT(piano.GetSize().x, 0);
  ASSERT_GT(piano.GetSize().y, 0);
  EXPECT_EQ(piano.GetSelected(), 60);

  bed.Click(d.dialog, KeyPoint(piano, 69));
  EXPECT_EQ(piano.GetSelected(), 69);
  EXPECT_EQ(Text(d.dialog.GetText()), "60 (C4)") << "the click event is queued";
  bed.Drain();
  EXPECT_EQ(Text(d.dialog.GetText()), "69 (A4)");
  bed.Click(d.dialog, KeyPoint(piano, 61)); // a black key over its white neighbours
  bed.Drain();
  EXPECT_EQ(Text(d.dialog.GetText()), "61 (C#4)");

  // Confirming the text hands it to the value's reading.
  EXPECT_TRUE(d.value.SetText_(d.dialog.GetText()));
  EXPECT_EQ(d.value.GetValue(), 61);

  // A saved state selecting another key is overruled by the edit field.
  d.dialog.GetEditor().SetText("72 (C5)");
  MXmlItem state("ControlState");
  panel.LoadState(state);
  EXPECT_EQ(piano.GetSelected(), 72);
  EXPECT_EQ(piano.GetScrolledKey(), 72);
}

TEST(MValueMIDINoteTextEditorPiano, APanelAddedToALiveDialogIsInitialisedAtOnce)
{
  MGuiTestBed bed;
  NoteDialog d(bed, 64, false);
  MPiano& before = NotePanel(d.dialog).GetPiano();
  EXPECT_EQ(before.GetSize().x, 0) << "not laid out before the dialog opens";
  bed.Open(d.dialog);
  EXPECT_GT(before.GetSize().x, 0);

  d.dialog.AddPanel(MEditTextDialog::Panel{MEditTextDialog::Panel::Note, 0, 0});
  ASSERT_EQ(d.dialog.GetPanelCount(), 2);
  auto* added = dynamic_cast<MValueMIDINoteTextEditorPiano*>(d.dialog.GetPanelControl(1));
  ASSERT_NE(added, nullptr);
  EXPECT_GT(added->GetPiano().GetSize().x, 0) << "laid out at once";
  EXPECT_EQ(added->GetPiano().GetScrolledKey(), 64) << "initialised: the selected key scrolled into view";
}

// Closing the dialog with a click still queued leaves nothing behind: the queued call goes with the piano's event
// and the panel's handlers with the panel (the sanitizer build watches the drain).
TEST(MValueMIDINoteTextEditorPiano, ClosingTheDialogLeavesNoHandlerOrQueuedCall)
{
  MGuiTestBed bed;
  int queuedBefore = MEventProcessor::Global.GetQueuedCount();
  {
    NoteDialog d(bed, 60);
    MPiano& piano = NotePanel(d.dialog).GetPiano();
    bed.Click(d.dialog, KeyPoint(piano, 69));
    EXPECT_GT(MEventProcessor::Global.GetQueuedCount(), queuedBefore);
  }
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), queuedBefore);
  bed.Drain();
}

// A panel whose construction fails after it joined the extension container and its layout leaves both again.
TEST(MValueMIDINoteTextEditorPiano, AFailedConstructionLeavesTheContainer)
{
  struct Failing : MValueMIDINoteTextEditorPiano
  {
    explicit Failing(MEditTextDialog& dialog) : MValueMIDINoteTextEditorPiano(dialog)
    {
      throw std::runtime_error("injected");
    }
  };
  MEditTextDialog dialog;
  EXPECT_THROW(new Failing(dialog), std::runtime_error);
  EXPECT_EQ(dialog.GetExtension().GetChildCount(), 0);
  EXPECT_EQ(dialog.GetPanelCount(), 0);
  ASSERT_EQ(dialog.GetExtension().GetLayouts().size(), 1u) << "the layout it made stays, empty";
  EXPECT_EQ(dialog.GetExtension().GetLayouts()[0]->GetCount(), 0);
  dialog.AddPanel(MEditTextDialog::Panel{MEditTextDialog::Panel::Note, 0, 0});
  EXPECT_EQ(dialog.GetPanelCount(), 1) << "the dialog is still usable";
}

TEST(MPiano, KeysAreLaidOutAsInFitMode)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  MPiano piano(window, MStringT<60>("Piano"), 0);
  piano.SetConstantSize(MVector2DT<int>(750, 60));
  EXPECT_EQ(piano.GetSize().x, 750);
  int white = 0;
  for (int key = 0; key < MPiano::KeyCount; ++key)
  {
    MRectT<int> r = piano.GetKeyRect(key);
    MVector2DT<int> middle((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(piano.KeyAt(middle), key) << key;
    if (!MPiano::IsBlack(key))
    {
      EXPECT_EQ(r.left, white * 10) << key;
      EXPECT_EQ(r.right, white * 10 + 9) << key;
      ++white;
    }
  }
  EXPECT_EQ(white, MPiano::WhiteKeyCount);
  EXPECT_EQ(piano.KeyAt(MVector2DT<int>(-1, 10)), -1);
  EXPECT_EQ(piano.KeyAt(MVector2DT<int>(750, 10)), -1);
  EXPECT_EQ(piano.KeyAt(MVector2DT<int>(5, 59)), 0);
  EXPECT_EQ(piano.KeyAt(MVector2DT<int>(5, 60)), -1);
  EXPECT_TRUE(piano.GetKeyRect(128).left > piano.GetKeyRect(128).right) << "no key 128";

  // A bound storage: a selection is written into the variable.
  int note = 5;
  piano.SetSelected(MTypeStorage<int, int>::Bind(note), false);
  EXPECT_EQ(piano.GetSelected(), 5);
  EXPECT_EQ(piano.GetScrolledKey(), -1);
  note = 7;
  EXPECT_EQ(piano.GetSelected(), 7);
}
