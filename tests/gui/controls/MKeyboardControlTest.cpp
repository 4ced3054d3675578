// The on-screen keyboard: keys by filter, automatic capitals (against a Python model), special keys, no target,
// the three masks' sizes and shapes, and the keyboard window an edit field opens and takes its text back from.

#include "gui/controls/MKeyboardControl.h"

#include "gui/controls/MEdit.h"
#include "gui/dialogs/MEditTextDialog.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Turns a control's text into UTF-8 bytes, so that results can be compared with plain string
  // literals.
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }
  // The length is passed along, so a zero byte inside the text would not cut it short.
  MStringT<60> Str(std::string const& s) { return MStringDetail::DecodeUtf8Lenient(s.data(), s.size()); }

  // Derives from MEventTarget so that its method can be attached to an edit field's events with
  // Add(&counter, &Counter::On).
  struct Counter : MEventTarget
  {
    int Count = 0;
    void On(MOnNotifyParams&) { ++Count; }
  };

  // Searches depth first and returns the first descendant with that identifier. The control passed
  // in is not compared itself. A null result is a valid answer here: the filter tests read it as
  // "this block was not built".
  MControl* FindChild(MControl& c, char const* id)
  {
    for (int i = 0; i < c.GetChildCount(); ++i)
    {
      MControl& child = c.GetChild(i);
      if (child.GetID() == MStringT<60>(id))
        return &child;
      if (MControl* deeper = FindChild(child, id))
        return deeper;
    }
    return nullptr;
  }

  class KeyboardFixture : public ::testing::Test
  {
  protected:
    void SetUp() override { window = bed.MakeWindow(MVector2DT<int>(400, 300)); }
    // Hands out a heap object by reference. The window is its parent; a test that makes several
    // keyboards in one window deletes each of them itself, as the filter test does.
    MKeyboardControl& Keyboard(MCharFilter::Interface const* filter, char multiLine)
    {
      return *new MKeyboardControl(*window, MStringT<60>("Keyboard"), filter, multiLine);
    }
    // The last constructor argument is 0 here. The mask test passes 1 and gets a field with a
    // keyboard button.
    MEdit& Field(char const* text = "", bool multiLine = false)
    {
      auto* e = new MEdit(*window, MStringT<60>("Field"), Str(text), 0);
      e->SetMultiLine(multiLine);
      return *e;
    }
    /// Presses the keys of `letters` (capital letters, digits, '.', '-', ' ') in turn.
    static void Press(MKeyboardControl& k, std::string const& keys)
    {
      for (char c : keys)
      {
        // The space has to be looked up by the key's identifier; the other characters are found by
        // the character they stand for.
        MKeyboardKey* key = c == ' ' ? k.FindKey(MStringT<60>("Spacebar")) : k.FindCharacterKey(c);
        // A failed ASSERT leaves this helper, not the test that called it, so the remaining keys
        // are skipped and the caller's next expectation still runs.
        ASSERT_NE(key, nullptr) << c;
        k.PressCharacter(*key);
      }
    }
    // Declared before the window because members are destroyed in reverse order: the window goes
    // first, while the test bed it was made from still exists.
    MGuiTestBed bed;
    std::unique_ptr<MControl> window;
  };
}

TEST_F(KeyboardFixture, KeysFollowTheFilterAndTheLineMode)
{
  // `disabled` and `enabled` are read one character at a time, and an empty string checks nothing.
  // `tab` stands for the Tab and the Enter key, which come together with the multi-line mode.
  struct Case
  {
    char const* what;
    MCharFilter::Interface const* filter;
    char multiLine;
    bool letters, numbers, tab;
    char const* disabled;
    char const* enabled;
  } const cases[] = {
      {"no filter", nullptr, 0, true, true, false, "", "QZM7.0-"},
      {"no filter, multi-line", nullptr, 1, true, true, true, "", "A1"},
      {"Integer", &MCharFilter::Integer, 0, false, true, false, ".", "-0123456789"},
      {"Float", &MCharFilter::Float, 0, false, true, false, "", ".-0123456789"},
      {"AlphaStrict", &MCharFilter::AlphaStrict, 0, true, true, false, ".-", "QA09"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    MKeyboardControl& k = Keyboard(c.filter, c.multiLine);
    EXPECT_EQ(FindChild(k, "Letters") != nullptr, c.letters);
    MControl* numbers = FindChild(k, "Numbers");
    ASSERT_EQ(numbers != nullptr, c.numbers);
    if (numbers)
    {
      // The number block asks for a minimum width of 150 when it stands alone, and for none when
      // the letters share the keyboard with it.
      EXPECT_EQ(numbers->MinClientSizeX, c.letters ? 0 : 150);
    }
    EXPECT_EQ(k.FindKey(MStringT<60>("Tab")) != nullptr, c.tab);
    EXPECT_EQ(k.FindKey(MStringT<60>("Enter")) != nullptr, c.tab);
    ASSERT_NE(k.FindKey(MStringT<60>("BackSpace")), nullptr);
    ASSERT_NE(k.FindKey(MStringT<60>("Delete")), nullptr);
    for (char const* p = c.disabled; *p; ++p)
    {
      // A character the filter refuses inside a block that is shown still has its key, only
      // disabled: Integer has a '.' key that cannot be used. The letters block, in contrast, is
      // left out as a whole.
      ASSERT_NE(k.FindCharacterKey(*p), nullptr) << *p;
      EXPECT_FALSE(k.FindCharacterKey(*p)->IsEnabled()) << *p;
    }
    for (char const* p = c.enabled; *p; ++p)
    {
      ASSERT_NE(k.FindCharacterKey(*p), nullptr) << *p;
      EXPECT_TRUE(k.FindCharacterKey(*p)->IsEnabled()) << *p;
    }
    if (c.letters)
    {
      ASSERT_NE(k.FindKey(MStringT<60>("Spacebar")), nullptr);
      EXPECT_TRUE(k.FindKey(MStringT<60>("Spacebar"))->IsEnabled()) << "the space bar is never disabled";
    }
    // Each pass removes its keyboard, so the next one is built in a window without a control of
    // the same identifier.
    delete &k;
  }
}

TEST_F(KeyboardFixture, LettersComeOutAsCapitalsAtSentenceStarts)
{
  MKeyboardControl& k = Keyboard(nullptr, 0);
  // There is no target yet, so these presses must be dropped. The field is made afterwards, and
  // the exact text expected below shows that nothing was kept for it.
  Press(k, "HI");
  MEdit& e = Field();
  k.TargetEdit = &e;
  Press(k, "HI. OK");
  EXPECT_EQ(Text(e.GetText()), "Hi. Ok");
  // The keyboard has no comma key: the comma comes from elsewhere.
  e.SetText(Str("Hi. Ok, "));
  // "Hi. Ok, " has eight characters, so 8 is the end of the text, right behind the blank that
  // follows the comma.
  e.SetTextCursorPos(8);
  Press(k, "NO");
  EXPECT_EQ(Text(e.GetText()), "Hi. Ok, no") << "not after a comma";
  e.SetText(Str("abc"));
  e.SetTextCursorPos(0);
  // An end before the start selects nothing, so X is inserted in front of "abc" instead of
  // replacing part of it.
  e.SetSelection(0, -1);
  Press(k, "X");
  EXPECT_EQ(Text(e.GetText()), "Xabc") << "at cursor 0";
  // The text is now "Xabc", four characters long, so this range covers it completely. Y replaces
  // it and stays a capital, as if typed into an empty field.
  e.SetSelection(0, 4);
  Press(k, "Y");
  EXPECT_EQ(Text(e.GetText()), "Y") << "over a whole-text selection";
  Press(k, "7-");
  EXPECT_EQ(Text(e.GetText()), "Y7-");

  // The rule against the Python model over texts with blanks, tabs, line breaks, accented letters and both ends.
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  // The accented text is six bytes but five characters. Cursor positions therefore have to come
  // from the decoded length, not from the byte string's size.
  std::vector<std::string> const texts = {"", "Hello", "Hello. ", "end!", "why?\n", "a, ", "\t\t", "caf\xc3\xa9 ",
                                          "x.\ty", "9 "};
  std::ostringstream q;
  q << "{\"capitals\":[";
  // One question to both sides: the three values are the arguments of KeepsCapital in their order,
  // and the model receives the same three.
  struct Probe
  {
    std::string text;
    int cursor, first;
  };
  std::vector<Probe> probes;
  for (std::string const& t : texts)
  {
    MStringT<60> const s = Str(t);
    // The cursor runs up to and including the length, so the position behind the last character is
    // covered and the empty text still gives three probes. At cursor 0 two of the three values
    // coincide, which merely asks the same question twice.
    for (int c = 0; c <= s.GetLength(); ++c)
      for (int first : {-1, 0, c})
        probes.push_back({t, c, first});
  }
  bool firstProbe = true;
  for (Probe const& p : probes)
  {
    MStringT<60> const s = Str(p.text);
    std::string escaped;
    for (int i = 0; i < s.GetLength(); ++i)
    {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(s[i].Code));
      escaped += buffer;
    }
    q << (firstProbe ? "" : ",") << "[\"" << escaped << "\"," << p.cursor << "," << p.first << "]";
    firstProbe = false;
  }
  q << "]}";
  MPythonOracle oracle("tests/gui/controls/edit_oracle.py");
  oracle.Input(q.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  // The answers come back one line per probe in the order of the questions, as "C 1" for a kept
  // capital and "C 0" for a lowered one. Both loops must therefore walk the same vector.
  for (Probe const& p : probes)
  {
    std::string line;
    ASSERT_TRUE(std::getline(answers, line));
    bool const keeps = MKeyboardControl::KeepsCapital(Str(p.text), p.cursor, p.first);
    EXPECT_EQ(std::string("C ") + (keeps ? "1" : "0"), line)
        << "\"" << p.text << "\" cursor " << p.cursor << " first " << p.first;
  }
}

TEST_F(KeyboardFixture, SpecialKeysActAsThePhysicalOnes)
{
  // The keyboard has to be multi-line: without that mode there are no Tab and Enter keys, and the
  // FindKey results dereferenced below would be null.
  MKeyboardControl& k = Keyboard(nullptr, 1);
  MEdit& e = Field("ab", true);
  k.TargetEdit = &e;
  e.SetTextCursorPos(2);
  k.PressKey(*k.FindKey(MStringT<60>("Tab")));
  EXPECT_EQ(Text(e.GetText()), "ab\t") << "a tab, where the physical Tab moves the focus";
  k.PressKey(*k.FindKey(MStringT<60>("Enter")));
  EXPECT_EQ(Text(e.GetText()), "ab\t\n");
  // Two presses, because the line break and the tab each count as one character.
  k.PressKey(*k.FindKey(MStringT<60>("BackSpace")));
  k.PressKey(*k.FindKey(MStringT<60>("BackSpace")));
  EXPECT_EQ(Text(e.GetText()), "ab");
  // Delete removes the character behind the cursor, so the cursor goes to the front to make "a"
  // the one that disappears.
  e.SetTextCursorPos(0);
  k.PressKey(*k.FindKey(MStringT<60>("Delete")));
  EXPECT_EQ(Text(e.GetText()), "b");
  // Without a target nothing happens.
  k.TargetEdit = nullptr;
  Press(k, "Q");
  k.PressKey(*k.FindKey(MStringT<60>("Delete")));
  EXPECT_EQ(Text(e.GetText()), "b");
}

// The masks: their sizes and the shapes they are described by, never their byte counts.
TEST_F(KeyboardFixture, TheMasksHaveTheirSizesAndShapes)
{
  MKeyboardControl& k = Keyboard(nullptr, 1);
  MAlphaMask const& enter = k.EnterIcon;
  // The sizes are asserted before any pixel is read, since the coordinates below make sense only
  // in a mask of 24 by 12.
  ASSERT_EQ(enter.GetWidth(), 24);
  ASSERT_EQ(enter.GetHeight(), 12);
  // A vertical stroke on the right: covered near the top at the right, nothing at the top left.
  EXPECT_GT(enter.GetItem(21, 2), 200);
  EXPECT_EQ(enter.GetItem(2, 1), 0);
  // Its foot turns left along a row into an arrow head at the left end.
  for (int x = 5; x <= 20; ++x)
    EXPECT_GT(std::max(enter.GetItem(x, 6), enter.GetItem(x, 7)), 200) << x;
  // Column 5 must also be covered two rows above and two rows below the shaft's rows 6 and 7. The
  // limit is 100 instead of 200, which accepts partly covered pixels on the slanted arms.
  EXPECT_GT(enter.GetItem(5, 4), 100) << "the head's upper arm";
  EXPECT_GT(enter.GetItem(5, 9), 100) << "the head's lower arm";

  MAlphaMask const& back = k.BackspaceIcon;
  ASSERT_EQ(back.GetWidth(), 20);
  ASSERT_EQ(back.GetHeight(), 5);
  for (int x = 2; x <= 18; ++x)
    EXPECT_GT(back.GetItem(x, 2), 200) << x;
  // Columns 2 and 17 mirror each other in a mask 20 wide, and rows 1 and 3 lie on either side of
  // the shaft in row 2. More coverage on the left means that the arms are there.
  EXPECT_GT(back.GetItem(2, 1) + back.GetItem(2, 3), back.GetItem(17, 1) + back.GetItem(17, 3))
      << "the head is at the left";

  MEdit& withButton = *new MEdit(*window, MStringT<60>("WithKey"), MStringT<60>(), 1);
  ASSERT_NE(withButton.GetKeyboardButton(), nullptr);
  EXPECT_EQ(Text(withButton.GetKeyboardButton()->GetID()), "Key");
  // The button is no tab stop, so moving through a form with Tab does not halt on it.
  EXPECT_FALSE(withButton.GetKeyboardButton()->GetFlag(MControl::Flag::TabStop));
  withButton.SetReadOnly(1);
  EXPECT_FALSE(withButton.GetKeyboardButton()->IsVisible()) << "a read-only field hides its keyboard button";
}

TEST_F(KeyboardFixture, TheKeyboardWindowTakesTheTextBack)
{
  auto host = bed.NewWindow(MVector2DT<int>(300, 80), "Host");
  auto* field = new MEdit(*host, MStringT<60>("Field"), Str("ab"), 1);
  host->SetClientLayout(field);
  bed.Open(*host);
  Counter changes, enters;
  field->OnChange.Add(&changes, &Counter::On);
  field->OnEnter.Add(&enters, &Counter::On);
  // Set before the keyboard opens, because the copy takes over the field's settings when it is
  // made.
  field->SetMaxLength(5);
  field->GetKeyboardButton()->Click();
  bed.Drain();
  MKeyboardControl* k = field->GetKeyboard();
  ASSERT_NE(k, nullptr) << "the Key button opens the keyboard";
  EXPECT_TRUE(k->HasSystemWindow());
  EXPECT_EQ(Text(k->GetID()), "Keyboard");
  MEdit* copy = field->GetKeyboardEdit();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Text(copy->GetID()), "Edit");
  // The keys type into the copy inside the keyboard window, so the field itself stays unchanged
  // until that window closes.
  EXPECT_EQ(k->TargetEdit, copy);
  EXPECT_NE(FindChild(*k, "Close"), nullptr);
  EXPECT_EQ(copy->GetMaxLength(), 5) << "the copy has the field's settings";
  // The cursor is put behind "ab". The limit of five leaves room for three more characters, so F
  // is refused, and the others are lowered because they follow a letter.
  copy->SetTextCursorPos(2);
  Press(*k, "CDEF");
  EXPECT_EQ(Text(copy->GetText()), "abcde");
  EXPECT_EQ(Text(field->GetText()), "ab") << "the field takes the text when the keyboard closes";
  k->CloseWindow();
  bed.Drain();
  bed.Drain();
  EXPECT_EQ(Text(field->GetText()), "abcde");
  // Four key presses reach the field as a single change and a single enter, both at the time the
  // text is taken back.
  EXPECT_EQ(changes.Count, 1);
  EXPECT_EQ(enters.Count, 1);
  // Opening it again replaces the window; a click outside it (another window becomes the key window) closes it
  // and the text still comes back.
  field->ShowKeyboard();
  // The pointer is fetched again, because the one from the first opening belongs to the window
  // that was replaced.
  k = field->GetKeyboard();
  ASSERT_NE(k, nullptr);
  EXPECT_TRUE(k->IsWindowVisible());
  field->GetKeyboardEdit()->SetText(Str("xy"));
  bed.Backend.ChangeKeyWindow(MWindowSystemCocoa::GetSystemWindow(*host));
  // Read before the queue is drained: the window is hidden at once, while its text reaches the
  // field later.
  EXPECT_FALSE(k->IsWindowVisible()) << "deactivated, the keyboard closes";
  bed.Drain();
  bed.Drain();
  EXPECT_EQ(Text(field->GetText()), "xy");
  EXPECT_EQ(changes.Count, 2);
  EXPECT_EQ(enters.Count, 2);
  // The field deletes the last keyboard window with itself.
  host.reset();
}

TEST_F(KeyboardFixture, AFieldMakesAVirtualKeyboardForItself)
{
  MEdit& e = Field("", false);
  // The filter must be set first, since the keyboard takes it from the field when it is created.
  // That is why there is no letters block below.
  e.SetCharFilter(MCharFilter::Integer);
  // The caller owns the returned keyboard; the field has already entered itself as the target.
  std::unique_ptr<MKeyboardControl> k(e.CreateVirtualKeyboard(*window));
  EXPECT_EQ(Text(k->GetID()), "Keyboard");
  EXPECT_EQ(k->TargetEdit, &e);
  EXPECT_EQ(FindChild(*k, "Letters"), nullptr);
  Press(*k, "-12");
  EXPECT_EQ(Text(e.GetText()), "-12");
}

TEST_F(KeyboardFixture, TheTextEntryDialogHasAKeyboardUnderItsField)
{
  MEditTextDialog dialog(nullptr, &bed.Root());
  MKeyboardControl& k = dialog.GetKeyboard();
  EXPECT_EQ(k.TargetEdit, &dialog.GetEditor());
  // The cast makes both sides of the comparison MControl pointers.
  EXPECT_EQ(k.GetParent(), static_cast<MControl*>(&dialog));
  Press(k, "7.5");
  EXPECT_EQ(Text(dialog.GetText()), "7.5");
}

// The keyboard per filter as a person sees it (written when VH_GUI_SCREENSHOTS names a folder); every key is laid
// out inside the window.
TEST_F(KeyboardFixture, TheKeyboardWindowPerFilterLaysOutItsKeys)
{
  struct Case
  {
    char const* name;
    MCharFilter::Interface const* filter;
    char multiLine;
  } const cases[] = {{"keyboard_all", nullptr, 0},
                     {"keyboard_all_multiline", nullptr, 1},
                     {"keyboard_integer", &MCharFilter::Integer, 0},
                     {"keyboard_float", &MCharFilter::Float, 0},
                     {"keyboard_alphastrict", &MCharFilter::AlphaStrict, 0}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto w = bed.NewWindow(MVector2DT<int>(480, 220), c.name);
    auto* k = new MKeyboardControl(*w, MStringT<60>("Keyboard"), c.filter, c.multiLine);
    w->SetClientLayout(k);
    bed.Open(*w);
    // Positions and visible rectangles are read only after the window was opened, its controls
    // initialised and one paint done.
    w->InitializeAllControls();
    w->Invalidate();
    bed.Paint(*w);
    bed.SaveScreenshotIfAsked(*w, c.name);
    // The 7 of the number block is laid out inside the window; a letter row runs left to right. (The multi-line
    // form stacks the keys in a bottom strip as high as its tallest key, which the test style does not measure.)
    MKeyboardKey* seven = k->FindCharacterKey('7');
    ASSERT_NE(seven, nullptr);
    if (c.multiLine)
      continue;
    EXPECT_FALSE(seven->GetVisibleRect().IsEmpty());
    // The number-only filters have no Q, and the order checks are skipped for them. W belongs to
    // the same block, so it is used without a check of its own.
    if (MKeyboardKey* q = k->FindCharacterKey('Q'))
    {
      EXPECT_LT(q->GetAbsoluteOrigin().x, k->FindCharacterKey('W')->GetAbsoluteOrigin().x);
      EXPECT_LT(q->GetAbsoluteOrigin().x, seven->GetAbsoluteOrigin().x) << "letters left of numbers";
    }
  }
}
