// The edit field: lines in both wrapping modes (against a Python model), text, cursor and selection, keys, the
// clipboard over the in-process board, the edit menu, the masked field that never hands its text out, help, state
// and definitions.

#include "gui/controls/MEdit.h"
#include "gui/controls/MScrollBar.h"

#include "gui/controls/MMenu.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MClipboard.h"
#include "gui/MControlXmlLoader.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // All widths the tests compute come from this one face, so expected positions are measured with
  // the font at run time rather than written down as pixel numbers.
  char const* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }
  // Decodes to characters, so positions in the tests count characters and not bytes: "\xc3\xa9" is
  // two bytes here but one position in a field.
  MStringT<60> Str(std::string const& s) { return MStringDetail::DecodeUtf8Lenient(s.data(), s.size()); }

  // A handler that only counts. The same type listens to OnChange, OnEnter and OnStateLoaded, and
  // the first two need the bed drained before the count is up to date.
  struct Counter : MEventTarget
  {
    int Count = 0;
    void On(MOnNotifyParams&) { ++Count; }
  };

  /// A headless window measuring with DejaVu Sans at 14 px, holding one field that fills it.
  class EditFixture : public ::testing::Test
  {
  protected:
    // A failed ASSERT here skips the test body, but TearDown still runs. Init therefore comes
    // before the first check, so that Close has its counterpart, and the pointers may still be
    // null when they are reset.
    void SetUp() override
    {
      MFont::Init();
      // Opened only to see whether the font is there, so that a machine without it fails with the
      // path in the message instead of with odd text widths later.
      std::FILE* file = std::fopen(DejaVu, "rb");
      ASSERT_NE(file, nullptr) << "the test font (fonts-dejavu-core) is missing: " << DejaVu;
      std::fclose(file);
      MFontDescriptor d;
      d.SetPath(MString(DejaVu));
      d.SetFaceName(MString("DejaVu Sans Book"));
      font.Load(d, -14, 0);
      ASSERT_NE(font.GetProcessor(), nullptr);
      bed = std::make_unique<MGuiTestBed>();
      // The bed keeps a pointer to the fixture's own font, so the font has to outlive the bed and
      // every window drawn with it.
      bed->Style.FontForAll = &font;
      MClipboard::ClearInProcessBoard();
    }
    void TearDown() override
    {
      // The order matters: the window goes before the bed it was made by, and both before the font
      // they measure and draw with is cleared. The board is emptied so that no text reaches the
      // next test.
      window.reset();
      bed.reset();
      MClipboard::ClearInProcessBoard();
      font.Clear();
      MFont::Close();
    }

    /// What a multi-line field's vertical bar takes of its width: 16 pixels and the layout's space of 1.
    static constexpr int VBarShare = 17;
    /// A window `width` × `height` whose client is one field (multi-line when asked).
    MEdit& Make(bool multiLine, int width = 300, int height = 120, char const* text = "")
    {
      // Each call replaces the window, so a field returned by an earlier call must not be used any
      // more. The counters are not reset: a test that calls Make more than once sees the running
      // total.
      window = bed->NewWindow(MVector2DT<int>(width, height));
      auto* edit = new MEdit(*window, MStringT<60>("Field"), Str(text), 0);
      edit->SetMultiLine(multiLine);
      // Over the whole window: a single-line field keeps its own height in a layout.
      edit->LayoutRatio.y = 100;
      window->SetClientLayout(edit);
      bed->Open(*window);
      // Attached after the text and the mode are set, so that a fresh field starts without counted
      // changes. The paste test relies on this when it expects exactly 1.
      edit->OnChange.Add(&changes, &Counter::On);
      edit->OnEnter.Add(&enters, &Counter::On);
      return *edit;
    }

    // Hands the key straight to the field, past the window and its focus handling. The result
    // tells whether the field took the key: Return gives 1 with an OnEnter handler and 0 without
    // one.
    int Key(MEdit& e, int code, std::uint8_t flags = 0)
    {
      MSystemEventParams p;
      p.Kind = 13;
      p.KeyCode = code;
      p.Flags = flags;
      return e.Event(p);
    }
    // Typed characters arrive as their own kind of event, apart from Key: shortcuts such as Ctrl +
    // V go through Key, while text has to come through here to reach the character filter and the
    // length limit.
    int Char(MEdit& e, char16_t c)
    {
      MSystemEventParams p;
      p.Kind = 15;
      p.Character = std::uint16_t(c);
      return e.Event(p);
    }
    void TypeText(MEdit& e, std::string const& s)
    {
      // Decoded before the loop so that an accented letter is sent as one event and not as its
      // separate bytes.
      MStringT<60> const t = Str(s);
      for (int i = 0; i < t.GetLength(); ++i)
        Char(e, char16_t(t[i].Code));
    }
    // Change events are queued, so the count is stale until the bed has drained them. The number
    // covers the whole test; compare it with an earlier reading where other edits came before.
    int Changes()
    {
      bed->Drain();
      return changes.Count;
    }
    // Writes each line as start:length with a blank between, the form the Python model answers in.
    // The line feed belongs to no line: "ab\ncd" gives "0:2 3:2", with position 2 left out.
    static std::string Lines(MEdit const& e)
    {
      std::string out;
      for (auto const& l : e.GetLines())
        out += (out.empty() ? "" : " ") + std::to_string(l.Start) + ":" + std::to_string(l.Length);
      return out;
    }
    // Both ends are inclusive here, while SetSelection and GetSelectionEnd use an end that lies
    // after the last character. SetSelection(5, 2) is put in order as 2 to 5 and comes back as {2,
    // 4}.
    static std::pair<int, int> Selection(MEdit const& e)
    {
      int first, last;
      e.GetSelection(first, last);
      return {first, last};
    }

    MFont font;
    std::unique_ptr<MGuiTestBed> bed;
    std::unique_ptr<MControl> window;
    Counter changes, enters;
  };

  constexpr std::uint8_t Shift = MSystemEventParams::ShiftKey;
  constexpr std::uint8_t Ctrl = MSystemEventParams::CommandKey;
}

// ---- Lines -------------------------------------------------------------------------------------------------------

TEST_F(EditFixture, LinesWithoutWrappingEndAtLineFeedsOnly)
{
  MEdit& e = Make(true);
  // An empty text still has one line of length 0. The bar's maximum is the index of the last line,
  // hence 0, and its page never drops to 0; with nothing to scroll it stays visible but disabled.
  EXPECT_EQ(Lines(e), "0:0");
  EXPECT_EQ(e.GetVScrollBar().Maximum, 0);
  EXPECT_EQ(e.GetVScrollBar().PageSize, 1);
  EXPECT_FALSE(e.GetVScrollBar().IsEnabled());
  EXPECT_TRUE(e.GetVScrollBar().IsVisible());
  // Setting this member alone is not shown to rebuild the lines. Here the SetText that follows
  // does it; tests that keep their text call ActualiseLineList instead.
  e.WrapLines = false;
  struct Case
  {
    char const* text;
    char const* lines;
  } const cases[] = {{"ab\n", "0:2 3:0"}, {"ab\ncd", "0:2 3:2"}, {"\n", "0:0 1:0"}, {"a\n\nb", "0:1 2:0 3:1"}};
  for (Case const& c : cases)
  {
    e.SetText(Str(c.text));
    EXPECT_EQ(Lines(e), c.lines) << c.text;
  }
  e.SetText(Str("ab\n"));
  e.SetTextCursorPos(3);
  EXPECT_EQ(e.GetTextCursorLine(), 1);
  EXPECT_TRUE(e.GetHScrollBar().IsVisible());
}

TEST_F(EditFixture, TheScrollBarsAreChildrenAtTheEdgesThatTheTextFollows)
{
  // Twenty short lines in a field of 120 pixels: the vertical bar at the right edge narrows the text, its page is the
  // visible lines, and moving it (a drag, the wheel) moves the first line.
  std::string text;
  // The last line gets no line feed, as it would add an empty twenty-first line and move the
  // maximum from 19 to 20.
  for (int i = 0; i < 20; ++i)
    text += "line " + std::to_string(i) + (i < 19 ? "\n" : "");
  MEdit& e = Make(true, 300, 120, text.c_str());
  MScrollBar& v = e.GetVScrollBar();
  MScrollBar& h = e.GetHScrollBar();
  EXPECT_EQ(v.GetID(), MStringT<60>("VScrollBar"));
  EXPECT_EQ(h.GetID(), MStringT<60>("HScrollBar"));
  EXPECT_EQ(v.GetParent(), &e);
  ASSERT_TRUE(v.IsVisible());
  EXPECT_FALSE(h.IsVisible()); // wrapped lines need no horizontal bar
  EXPECT_EQ(v.GetPosition().x + v.GetSize().x, e.GetSize().x);
  EXPECT_EQ(v.GetSize().x, 16);
  // The right side of the client rectangle is the last pixel inside it. In 300 pixels the bar
  // starts at 284, pixel 283 is the space, and the text ends at 282, which is 284 - 2.
  EXPECT_EQ(e.GetClientRect().right, v.GetPosition().x - 2); // the layout's space of 1 pixel between
  EXPECT_EQ(int(e.GetLines().size()), 20);
  EXPECT_GT(e.GetVisibleLines(), 1);
  EXPECT_EQ(v.Maximum, 19);
  EXPECT_EQ(v.PageSize, e.GetVisibleLines());
  EXPECT_TRUE(v.IsEnabled());
  int const changesBefore = changes.Count;
  // Nothing is drained between the move and the check: the field has to follow its bar at once.
  v.SetPosition(5, 1);
  EXPECT_EQ(e.GetFirstLine(), 5);
  MSystemEventParams wheel;
  wheel.Kind = 10;
  // One line per 120 units, upwards when positive: 240 takes the first line from 5 to 3.
  wheel.WheelDelta = 240;
  EXPECT_NE(e.Event(wheel), 0);
  EXPECT_EQ(e.GetFirstLine(), 3);
  EXPECT_EQ(v.GetScrollPosition(), 3);
  wheel.WheelDelta = -120 * 100;
  e.Event(wheel);
  EXPECT_EQ(e.GetFirstLine(), 20 - e.GetVisibleLines());
  // Scrolling is no edit.
  EXPECT_EQ(changes.Count, changesBefore);
  // The cursor moved to the top brings the bar along.
  e.SetTextCursorPos(0);
  e.EnsureTextCursorVisible();
  EXPECT_EQ(v.GetScrollPosition(), 0);
  // A click on the bar's track below its locator reaches the bar, not the field: it pages down.
  int const cursorBefore = e.GetTextCursorPos();
  // Sent through the window and not through the field's Event, so that hit testing has to pick the
  // child under the point. The 8 is the middle of the 16-pixel bar.
  bed->Click(*window, {v.GetPosition().x + 8, v.GetPosition().y + v.GetSize().y - 20});
  EXPECT_EQ(e.GetFirstLine(), v.GetScrollPosition());
  EXPECT_GT(e.GetFirstLine(), 0);
  EXPECT_EQ(e.GetTextCursorPos(), cursorBefore);

  // Without wrapping a long line shows the horizontal bar at the bottom; moving it scrolls the text sideways.
  e.WrapLines = false;
  e.SetText(Str("a rather long line that does not fit into three hundred pixels of the field at all\nb"));
  e.ActualiseLineList();
  ASSERT_TRUE(h.IsVisible());
  EXPECT_EQ(h.GetPosition().y + h.GetSize().y, e.GetSize().y);
  EXPECT_TRUE(h.IsEnabled());
  EXPECT_EQ(h.Maximum, e.GetMaxLineWidth());
  h.SetPosition(40, 1);
  EXPECT_EQ(e.GetHScroll(), 40);
  EXPECT_FALSE(v.IsEnabled()); // two lines fit

  // A single-line field hides both.
  e.SetMultiLine(false);
  // The bars' visibility is read after the line list has been rebuilt for the new mode.
  e.ActualiseLineList();
  EXPECT_FALSE(v.IsVisible());
  EXPECT_FALSE(h.IsVisible());
}

TEST_F(EditFixture, AWrappedLineKeepsItsTrailingBlankAndANarrowFieldStillEnds)
{
  MFont& f = font;
  // The width includes the trailing blank. The client gets this plus 4 pixels, which leaves a text
  // width of 3 more than the word needs: enough for "hello " and too little for the "w" after it.
  int const word = f.GetTextWidth(Str("hello "));
  MEdit& e = Make(true, word + 4 + VBarShare, 200, "hello world");
  ASSERT_EQ(e.GetLines().size(), 2u);
  EXPECT_EQ(Lines(e), "0:6 6:5") << "the blank stays at the end of the first line";
  // A field narrower than any character: each line takes one character instead of looping.
  MEdit& narrow = Make(true, 3 + VBarShare, 200, "abc");
  EXPECT_EQ(Lines(narrow), "0:1 1:1 2:1");
}

// Both wrapping modes against the Python model over texts and widths; the model gets the font's advances.
TEST_F(EditFixture, TheLineListAgreesWithTheModel)
{
  // Without a configured oracle the test fails instead of being skipped, so the comparison cannot
  // quietly drop out of a run.
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  std::vector<std::string> const texts = {"",           "a",          "ab\n",        "ab\ncd",  "\n\n",
                                          "one two three four five six",         "  lead and trail  ",
                                          "tab\there and\nbreaks\n", "longwordwithoutanyblanks here", "a b c d e f g"};
  std::vector<int> const widths = {20, 45, 80, 200};
  std::ostringstream q;
  q << "{\"advances\":{";
  // The advances cover the codes 9 to 127. A text with other characters would need its advance
  // added here, or the model would have no width for it.
  for (int c = 9; c < 128; ++c)
    q << (c == 9 ? "" : ",") << "\"" << c << "\":" << font.GetCharacterAdvance(MChar(char16_t(c)));
  q << "},\"lines\":[";
  bool firstCase = true;
  for (std::string const& t : texts)
    for (int w : widths)
      for (int wrap = 0; wrap < 2; ++wrap)
      {
        std::string escaped;
        // Only line feed and tab are escaped. A quote or a backslash in a new text would break the
        // hand-made JSON.
        for (char ch : t)
          escaped += ch == '\n' ? std::string("\\n") : ch == '\t' ? std::string("\\t") : std::string(1, ch);
        q << (firstCase ? "" : ",") << "[\"" << escaped << "\"," << w << "," << (wrap ? "true" : "false") << "]";
        firstCase = false;
      }
  q << "]}";
  MPythonOracle oracle("tests/gui/controls/edit_oracle.py");
  oracle.Input(q.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  // The model answers one line per case with no key in it, so these three loops must nest exactly
  // like those that wrote the question.
  for (std::string const& t : texts)
    for (int w : widths)
      for (int wrap = 0; wrap < 2; ++wrap)
      {
        // The field's text width is its client width minus one (right − left).
        MEdit& e = Make(true, w + 1 + VBarShare, 60, t.c_str());
        e.WrapLines = wrap != 0;
        e.ActualiseLineList();
        std::string line;
        ASSERT_TRUE(std::getline(answers, line));
        EXPECT_EQ("L " + Lines(e), line) << "text \"" << t << "\" width " << w << " wrap " << wrap;
      }
}

// ---- Text, cursor and selection ----------------------------------------------------------------------------------

TEST_F(EditFixture, TextCursorAndSelectionStayInsideTheText)
{
  MEdit& e = Make(false, 300, 40, "Hello");
  // Serves as a marker: the selection survives setting an equal text but is dropped, with its end
  // at -1, when the text is really replaced. The comparison must respect case, or "hello" would be
  // taken for "Hello".
  e.SetSelection(1, 3);
  e.SetText(Str("Hello"));
  EXPECT_EQ(e.GetSelectionEnd(), 3) << "the same text changes nothing";
  e.SetText(Str("hello"));
  EXPECT_EQ(Text(e.GetText()), "hello") << "a change of letter case replaces";
  EXPECT_EQ(e.GetSelectionEnd(), -1);

  e.SetText(Str("0123456789"));
  e.SetSelection(5, 2);
  EXPECT_EQ(Selection(e), std::make_pair(2, 4));
  // An end past the text is cut to its length, 10, so the last selected character is 9. Tests use
  // INT_MAX to select everything.
  e.SetSelection(0, INT_MAX);
  EXPECT_EQ(Selection(e), std::make_pair(0, 9));
  e.SetTextCursorPos(-4);
  EXPECT_EQ(e.GetTextCursorPos(), 0);
  e.SetTextCursorPos(99);
  EXPECT_EQ(e.GetTextCursorPos(), 10);

  // The length limit keeps the cursor and the selection inside the shortened text.
  e.SetText(Str("abcdef"));
  e.SetTextCursorPos(6);
  e.SetSelection(4, 6);
  // SetMaxLength cuts a text that is already in the field, so a cursor at 6 and a selection of 4
  // to 6 would point past the end unless they are moved too.
  e.SetMaxLength(3);
  EXPECT_EQ(Text(e.GetText()), "abc");
  EXPECT_EQ(e.GetTextCursorPos(), 3);
  EXPECT_LE(e.GetSelectionStart(), 3);
  EXPECT_LE(e.GetSelectionEnd(), 3);
  MClipboard::Set(Str("xyz"));
  e.SetSelection(1, 3);
  // The text is full before the paste. The selected "bc" goes, yet nothing from the board fills
  // the room it leaves; typing afterwards takes "b" and "c" and drops "d" and "e".
  Key(e, 'V', Ctrl);
  EXPECT_EQ(Text(e.GetText()), "a") << "the selection is deleted, nothing is inserted past the limit";
  TypeText(e, "bcde");
  EXPECT_EQ(Text(e.GetText()), "abc") << "typing stops at the limit";
}

TEST_F(EditFixture, MaskedFieldsShowTheMaskAndNeverHandOutTheirText)
{
  MEdit& e = Make(false, 300, 40, "secret");
  e.ShowChar = MChar(char16_t('*'));
  EXPECT_EQ(Text(e.GetDisplayedText()), "******");
  MClipboard::Set(Str("board"));
  // Everything is selected, so that the mask alone can be the reason why Copy and Cut are refused.
  // The numbers 0 and 2 below are their places in the menu.
  e.SetSelection(0, INT_MAX);
  Key(e, 'C', Ctrl);
  EXPECT_EQ(Text(MClipboard::Get()), "board") << "Ctrl + C does nothing";
  EXPECT_FALSE(e.IsEditMenuItemEnabled(0));
  EXPECT_FALSE(e.IsEditMenuItemEnabled(2));
  // The bed picks Cut although it is disabled. The field therefore has to refuse the choice itself
  // and cannot rely on the menu to hold it back.
  bed->AnswerMenus({2});
  bed->Up(*window, MVector2DT<int>(5, 5), 1);
  EXPECT_EQ(Text(e.GetText()), "secret") << "a disabled Cut does nothing";
  EXPECT_EQ(Text(MClipboard::Get()), "board");
  MXmlItem state;
  e.SaveState(state);
  EXPECT_FALSE(state.HasAttribute("text")) << "the state file never holds the secret";
  // Typing and pasting are unchanged.
  e.SetTextCursorPos(6);
  // An end of -1 means no selection. Without this the whole text would still be selected and the
  // typed "!" would replace it.
  e.SetSelection(6, -1);
  TypeText(e, "!");
  Key(e, 'V', Ctrl);
  EXPECT_EQ(Text(e.GetText()), "secret!board");
  // A multi-line field ignores the mask.
  e.SetMultiLine(true);
  EXPECT_EQ(Text(e.GetDisplayedText()), "secret!board");
}

// ---- Keys --------------------------------------------------------------------------------------------------------

TEST_F(EditFixture, ArrowsMoveAndExtendTheSelection)
{
  // The selection grows from the place where Shift was first held: from 3 two steps left reach 1,
  // giving characters 1 and 2. Left without Shift then drops it and stays at 1 instead of stepping
  // on to 0.
  MEdit& e = Make(false, 300, 40, "abc");
  Key(e, MSystemEventParams::KeyEnd);
  Key(e, MSystemEventParams::KeyLeft, Shift);
  Key(e, MSystemEventParams::KeyLeft, Shift);
  EXPECT_EQ(Selection(e), std::make_pair(1, 2));
  Key(e, MSystemEventParams::KeyLeft);
  EXPECT_EQ(e.GetTextCursorPos(), 1) << "the cursor goes to the selection's left end";
  EXPECT_FALSE(e.HasSelection());
  Key(e, MSystemEventParams::KeyEnd, Shift);
  EXPECT_EQ(Selection(e), std::make_pair(1, 2));
  Key(e, MSystemEventParams::KeyHome);
  EXPECT_EQ(e.GetTextCursorPos(), 0);
  Key(e, 'A', Ctrl);
  EXPECT_EQ(Selection(e), std::make_pair(0, 2));
}

// Ctrl + Left and Ctrl + Right against the Python model over blanks, tabs, line breaks and accented letters.
TEST_F(EditFixture, WordMovesAgreeWithTheModel)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  std::vector<std::string> const texts = {"one two  three", "  lead", "trail  ", "tab\tand\nbreak", "\xc3\xa9t\xc3\xa9 ici",
                                          "x", ""};
  std::ostringstream q;
  q << "{\"words\":[";
  bool firstCase = true;
  std::vector<std::pair<std::string, int>> cases;
  for (std::string const& t : texts)
  {
    MStringT<60> const s = Str(t);
    // The position after the last character is a case too, so an empty text still adds one, at 0.
    for (int c = 0; c <= s.GetLength(); ++c)
    {
      std::string escaped;
      for (int i = 0; i < s.GetLength(); ++i)
      {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(s[i].Code));
        escaped += buffer;
      }
      q << (firstCase ? "" : ",") << "[\"" << escaped << "\"," << c << "]";
      firstCase = false;
      cases.emplace_back(t, c);
    }
  }
  q << "]}";
  MPythonOracle oracle("tests/gui/controls/edit_oracle.py");
  oracle.Input(q.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  MEdit& e = Make(false);
  for (auto const& [t, c] : cases)
  {
    e.SetText(Str(t));
    e.SetTextCursorPos(c);
    Key(e, MSystemEventParams::KeyLeft, Ctrl);
    int const left = e.GetTextCursorPos();
    // The move to the left has shifted the cursor, so it is put back before the move to the right
    // is measured from the same place.
    e.SetTextCursorPos(c);
    Key(e, MSystemEventParams::KeyRight, Ctrl);
    int const right = e.GetTextCursorPos();
    std::string line;
    ASSERT_TRUE(std::getline(answers, line));
    EXPECT_EQ("W " + std::to_string(left) + " " + std::to_string(right), line) << "\"" << t << "\" at " << c;
  }
  // Blanks are at 2, 3 and 4, and "cd" starts at 5. From 3 the next blank at 4 is the target, not
  // the word; from 5 there is no further word, so the cursor goes to the end at 7.
  e.SetText(Str("ab   cd"));
  e.SetTextCursorPos(3);
  Key(e, MSystemEventParams::KeyRight, Ctrl);
  EXPECT_EQ(e.GetTextCursorPos(), 4) << "inside a run of blanks one position";
  e.SetTextCursorPos(5);
  Key(e, MSystemEventParams::KeyRight, Ctrl);
  EXPECT_EQ(e.GetTextCursorPos(), 7) << "at the last word to the end";
}

TEST_F(EditFixture, TabReturnAndBackspace)
{
  MEdit& e = Make(false, 300, 40, "ab");
  e.SetTextCursorPos(2);
  Key(e, MSystemEventParams::KeyTab);
  EXPECT_EQ(Text(e.GetText()), "ab") << "Tab alone goes to the base (the focus moves on)";
  Key(e, MSystemEventParams::KeyTab, Ctrl);
  EXPECT_EQ(Text(e.GetText()), "ab\t");

  // Return: queued with an OnEnter handler, else the base's.
  EXPECT_EQ(Key(e, MSystemEventParams::KeyReturn), 1);
  EXPECT_EQ(enters.Count, 0) << "queued, not run at once";
  bed->Drain();
  EXPECT_EQ(enters.Count, 1);
  // The answer to Return depends on the handler: without one the field does not claim the key and
  // leaves it to the base.
  e.OnEnter.Delete(&enters);
  EXPECT_EQ(Key(e, MSystemEventParams::KeyReturn), 0);

  // Backspace at 0 changes nothing but still notifies.
  int const before = Changes();
  e.SetTextCursorPos(0);
  EXPECT_EQ(Key(e, MSystemEventParams::KeyBackspace), 1);
  EXPECT_EQ(Text(e.GetText()), "ab\t");
  EXPECT_EQ(Changes(), before + 1);
  e.SetTextCursorPos(1);
  Key(e, MSystemEventParams::KeyDelete);
  EXPECT_EQ(Text(e.GetText()), "a\t");

  // A multi-line field takes Return as a line break.
  MEdit& m = Make(true, 300, 120, "ab");
  m.SetTextCursorPos(1);
  Key(m, MSystemEventParams::KeyReturn);
  EXPECT_EQ(Text(m.GetText()), "a\nb");
  Key(m, MSystemEventParams::KeyUp);
  EXPECT_EQ(m.GetTextCursorPos(), 0);
  Key(m, MSystemEventParams::KeyDown);
  EXPECT_EQ(m.GetTextCursorPos(), 2);
}

TEST_F(EditFixture, CharactersFollowTheFilterAndReadOnly)
{
  MEdit& e = Make(false);
  e.SetCharFilter(MCharFilter::Integer);
  // The filter judges single characters and not the number as a whole: "a" and "." are dropped,
  // while the minus is taken even after a digit.
  TypeText(e, "1a-2.");
  EXPECT_EQ(Text(e.GetText()), "1-2");
  Char(e, 7);
  EXPECT_EQ(Text(e.GetText()), "1-2") << "control characters are not typed";
  e.SetReadOnly(1);
  TypeText(e, "3");
  Key(e, MSystemEventParams::KeyBackspace);
  EXPECT_EQ(Text(e.GetText()), "1-2");
}

TEST_F(EditFixture, ADoubleClickSelectsTheWordUnderIt)
{
  MEdit& e = Make(false, 400, 40, "d\xc3\xa9j\xc3\xa0 vu ici");
  MSystemEventParams p;
  p.Kind = MSystemEventParams::LeftDoubleClick;
  // One pixel past "d\xc3\xa9" lies on the "j", inside the word. The expected end of 4 lies after
  // its last letter and leaves the blank out.
  int const x = font.GetTextWidth(Str("d\xc3\xa9")) + 1;
  p.Position = MVector2DT<int>(x, 5);
  e.Event(p);
  EXPECT_EQ(e.GetSelectionStart(), 0);
  EXPECT_EQ(e.GetSelectionEnd(), 4) << "the accented word as a whole";
  p.Position.x = font.GetTextWidth(Str("d\xc3\xa9j\xc3\xa0 vu ")) + 1;
  e.SetText(Str("ab   cd"));
  p.Position.x = font.GetTextWidth(Str("ab ")) + 1;
  e.Event(p);
  EXPECT_EQ(e.GetSelectionStart(), e.GetSelectionEnd()) << "a blank selects nothing";
  // With CenterText a click does not move the cursor.
  e.CenterText = true;
  e.SetTextCursorPos(1);
  MSystemEventParams down;
  down.Kind = MSystemEventParams::LeftDown;
  // Far to the right of the short text, where a click in a field that is not centred would put the
  // cursor at its end. It has to stay at 1.
  down.Position = MVector2DT<int>(200, 5);
  e.Event(down);
  EXPECT_EQ(e.GetTextCursorPos(), 1);
}

// ---- Clipboard and menu ------------------------------------------------------------------------------------------

TEST_F(EditFixture, PastingFollowsTheFieldsForm)
{
  MEdit& single = Make(false);
  MClipboard::Set(Str("one\ntwo\tthree"));
  // Line feed and tab each become one blank in a single-line field, so the 13 characters stay 13.
  // The paste counts as one change, not as one per character.
  Key(single, 'V', Ctrl);
  EXPECT_EQ(Text(single.GetText()), "one two three");
  EXPECT_EQ(single.GetTextCursorPos(), 13);
  EXPECT_EQ(Changes(), 1);

  MEdit& multi = Make(true);
  Key(multi, 'V', Ctrl);
  EXPECT_EQ(Text(multi.GetText()), "one\ntwo\tthree");

  MEdit& big = Make(false);
  // No maximum length is set here; a paste is still cut to 65536 characters.
  MClipboard::Set(MStringT<60>(std::string(70000, 'x').c_str()));
  Key(big, 'V', Ctrl);
  EXPECT_EQ(big.GetText().GetLength(), 65536);

  // An empty board pastes nothing and shows no error.
  MClipboard::ClearInProcessBoard();
  bed->AnswerDialogs({});
  MEdit& none = Make(false, 300, 40, "keep");
  // The counter still holds the changes of the fields made before, so only the difference says
  // whether the empty paste notified.
  int const before = Changes();
  Key(none, 'V', Ctrl);
  EXPECT_EQ(Text(none.GetText()), "keep");
  EXPECT_TRUE(bed->Dialogs.empty());
  EXPECT_EQ(Changes(), before);
}

TEST_F(EditFixture, ClipboardRoundTripsUtf16AndTypedData)
{
  MStringT<60> withZero = Str("ab");
  // The zero unit goes onto the board with the text, but reading stops there: "cd" is lost
  // although the string is five units long.
  withZero.AppendCharacters(MChar(char16_t(0)), 1);
  withZero << Str("cd");
  MClipboard::Set(withZero);
  EXPECT_EQ(Text(MClipboard::Get()), "ab") << "cut at the zero unit";
  MClipboard::Set(Str("\xc3\xa9t\xc3\xa9 \xe2\x82\xac"));
  EXPECT_EQ(Text(MClipboard::Get()), "\xc3\xa9t\xc3\xa9 \xe2\x82\xac");
  MBuffer raw;
  MClipboard::Get(MStringT<60>(MClipboard::TextType), raw);
  // Three letters, a blank and the euro sign are five units; with the closing zero that makes six
  // units of two bytes. The sign is the unit at index 4.
  ASSERT_EQ(raw.GetSize(), 12) << "five units and the zero unit";
  EXPECT_EQ(static_cast<unsigned short const*>(raw.GetData())[4], 0x20AC);
  // Returns the message of the exception, or an empty string when nothing was thrown, so a call
  // that wrongly succeeds shows up as a failed comparison.
  auto message = [](auto&& call) {
    try
    {
      call();
    }
    catch (MException const& e)
    {
      return Text(e.GetMessage());
    }
    return std::string();
  };
  MBuffer other;
  // The board holds text at this moment. A type that is not on it gives a different message from
  // the one for a board without anything on it, which is why the clearing comes after this check.
  EXPECT_EQ(message([&] { MClipboard::Get(MStringT<60>("public.png"), other); }), "Clipboard is empty.");
  MClipboard::ClearInProcessBoard();
  EXPECT_EQ(message([] { MClipboard::Get(); }), "System clipboard is empty.");
  EXPECT_FALSE(MClipboard::HasText());

  // Copy puts the selection; line breaks travel as they are.
  MEdit& e = Make(true, 300, 120, "one\ntwo");
  // Positions 2, 3 and 4, so the line feed at 3 is copied with its neighbours.
  e.SetSelection(2, 5);
  Key(e, 'C', Ctrl);
  EXPECT_EQ(Text(MClipboard::Get()), "e\nt");
}

TEST_F(EditFixture, ClipboardFailuresShowAnErrorWindow)
{
  // Copying fails in Put and pasting already in GetItemCount, each with its own message, so the
  // two error windows can be told apart.
  struct FailingBoard : MClipboard::Board
  {
    void Put(std::string const&, std::string const&) override
    {
      throw MException(MStringT<60>(), MStringT<60>("Error opening system clipboard."), 0);
    }
    int GetItemCount() override { throw MException(MStringT<60>(), MStringT<60>("Error accessing system clipboard."), 0); }
    bool Take(std::string const&, std::string&) override { return false; }
  } failing;
  MClipboard::Board* previous = MClipboard::SetBoard(&failing);
  MEdit& e = Make(false, 300, 40, "text");
  bed->AnswerDialogs({1, 1});
  e.SetSelection(0, 2);
  Key(e, 'C', Ctrl);
  Key(e, 'V', Ctrl);
  // The previous board goes back before the first ASSERT, which may leave the function: the
  // failing one is a local object, and TearDown still uses the clipboard.
  MClipboard::SetBoard(previous);
  ASSERT_EQ(bed->Dialogs.size(), 2u);
  EXPECT_NE(bed->Dialogs[0].find("Error opening system clipboard."), std::string::npos) << bed->Dialogs[0];
  EXPECT_NE(bed->Dialogs[1].find("Error accessing system clipboard."), std::string::npos) << bed->Dialogs[1];
  // A paste that cannot read the board must fail before it deletes the selection, or "te" would be
  // gone with nothing in its place.
  EXPECT_EQ(Text(e.GetText()), "text");
  EXPECT_EQ(e.GetSelectionEnd(), 2) << "the selection stays";
}

TEST_F(EditFixture, TheEditMenuOffersWhatTheFieldAllows)
{
  std::vector<std::vector<std::string>> shown;
  // Records what each menu offers and answers -1, no choice, so the field stays as it was between
  // the calls.
  auto previous = MPlatform::SetMenuHandler([&](std::string_view, std::vector<MPlatform::MenuEntry> const& entries) {
    shown.emplace_back();
    for (auto const& entry : entries)
      shown.back().push_back(entry.Title + (entry.Enabled ? "" : " (off)"));
    return -1LL;
  });
  MEdit& e = Make(false, 300, 40, "text");
  e.ShowEditMenu();
  e.SetSelection(0, 2);
  e.ShowEditMenu();
  e.ShowChar = MChar(char16_t('*'));
  e.ShowEditMenu();
  e.ShowChar = MChar(char16_t(0));
  // Taking the mask off alone would let Copy be enabled by the selection; with the selection gone
  // too, the read-only menu shows it disabled.
  e.SetSelection(0, -1);
  e.SetReadOnly(1);
  e.ShowEditMenu();
  // The handler refers to a local vector and would answer -1 for ever. It has to go before the
  // menus below can be answered with real choices, and before an ASSERT can end the test.
  MPlatform::SetMenuHandler(std::move(previous));
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], (std::vector<std::string>{"Copy (off)", "Paste", "Cut (off)", "Clear", "Select all"}));
  EXPECT_EQ(shown[1], (std::vector<std::string>{"Copy", "Paste", "Cut", "Clear", "Select all"}));
  EXPECT_EQ(shown[2], (std::vector<std::string>{"Copy (off)", "Paste", "Cut (off)", "Clear", "Select all"}))
      << "a masked field never copies";
  EXPECT_EQ(shown[3], (std::vector<std::string>{"Copy (off)", "Select all"}));
  ASSERT_NE(e.GetEditMenu(), nullptr);
  // The read-only menu has two entries, so "Select all" is item 1 here and item 4 in an editable
  // field. An index is valid only for the menu that was last built.
  EXPECT_TRUE(e.GetEditMenu()->GetItem(1).IsEnabled()) << "Select all";
  EXPECT_FALSE(e.GetEditMenu()->GetItem(0).IsEnabled()) << "Copy without a selection";

  // Select all, Cut and Clear through the menu.
  e.SetReadOnly(0);
  // The first menu gets 4, "Select all", and the second 2, "Cut". Selecting is no edit, so a
  // single change is counted for the whole test.
  bed->AnswerMenus({4, 2});
  e.ShowEditMenu();
  EXPECT_EQ(Selection(e), std::make_pair(0, 3));
  e.ShowEditMenu();
  EXPECT_EQ(Text(e.GetText()), "");
  EXPECT_EQ(Text(MClipboard::Get()), "text");
  EXPECT_EQ(Changes(), 1);
}

// ---- Help, state and definitions ---------------------------------------------------------------------------------

TEST_F(EditFixture, HelpStateAndDefinition)
{
  MEdit& e = Make(false, 300, 40, "text");
  MXmlItem help;
  e.GetHelpInfo(help);
  EXPECT_EQ(Text(help.GetAttribute("controlname", MStringT<60>())), "Edit");
  ASSERT_EQ(help.GetSubItemCount(), 5);
  EXPECT_EQ(Text(help.GetSubItems().GetFirst()->GetValue().GetString()),
            "<control>Shift+arrows/Home/End</control> modifies selection.");

  MXmlItem state;
  e.SaveState(state);
  EXPECT_EQ(Text(state.GetAttribute("text", MStringT<60>())), "text");
  // The cursor is left at 4 before a text of two characters is loaded, so the load has to bring it
  // back inside. OnStateLoaded is counted without draining: it runs during the call.
  e.SetTextCursorPos(4);
  state.SetAttribute("text", MStringT<60>("ab"));
  Counter loaded;
  e.OnStateLoaded.Add(&loaded, &Counter::On);
  e.LoadState(state);
  EXPECT_EQ(Text(e.GetText()), "ab");
  EXPECT_EQ(loaded.Count, 1);
  EXPECT_LE(e.GetTextCursorPos(), 2) << "the cursor stays inside the loaded text";

  // Nearly every number lies outside its range on purpose: the cursor 99 becomes 7, the selection
  // -5 to 40 becomes 0 to 7. The seven characters stay although the limit is 4, unlike with
  // SetMaxLength, which cuts the text it finds.
  auto def = MTest::ParseXml("<edit readonly=\"1\" maxlength=\"4\" text=\"abcdefg\" cursorpos=\"99\" showchar=\"#\" "
                   "selectionstart=\"-5\" selectionend=\"40\" filter=\"INT\"/>");
  e.LoadDefinition(*def);
  EXPECT_TRUE(e.IsReadOnly());
  EXPECT_EQ(Text(e.GetText()), "abcdefg") << "the length limit binds typing and pasting, not the set text";
  EXPECT_EQ(e.GetMaxLength(), 4);
  EXPECT_EQ(e.GetTextCursorPos(), 7);
  EXPECT_EQ(e.ShowChar.Code, '#');
  EXPECT_EQ(e.GetSelectionStart(), 0) << "selection ends from a definition are kept to the text";
  EXPECT_EQ(e.GetSelectionEnd(), 7);
  // Compares addresses: the definition's filter name must lead to the shared filter object itself
  // and not to a copy.
  EXPECT_EQ(&e.GetCharFilter(), &MCharFilter::Integer);
}

TEST_F(EditFixture, TheLoaderMakesBothFields)
{
  // Built without Make, as the loader is to create the fields from the elements, in their order.
  // The layout ratio and the minimal lines checked below are what the multi-line element gets
  // without any attributes for them.
  window = bed->NewWindow(MVector2DT<int>(300, 300));
  auto def = MTest::ParseXml("<window><edit text=\"a\"/><multilineedit text=\"b\"/></window>");
  window->LoadDefinition(*def);
  ASSERT_EQ(window->GetChildCount(), 2);
  auto* single = dynamic_cast<MEdit*>(&window->GetChild(0));
  auto* multi = dynamic_cast<MEditMultiLine*>(&window->GetChild(1));
  ASSERT_NE(single, nullptr);
  ASSERT_NE(multi, nullptr);
  EXPECT_FALSE(single->IsMultiLine());
  EXPECT_TRUE(multi->IsMultiLine());
  EXPECT_EQ(multi->LayoutRatio.y, 100);
  EXPECT_EQ(multi->MinimalLines, 5);
  EXPECT_EQ(Text(multi->GetText()), "b");
}

// ---- Painting ----------------------------------------------------------------------------------------------------

// Pixels of the software drawer compared between fields: the mask is painted once per character, a read-only field
// shows its selection but no cursor, and a field wider than its text scrolls back to its start.
TEST_F(EditFixture, PaintingShowsTheMaskTheSelectionAndTheCursor)
{
  // Every shot is a new window of the same size with the cursor at 1, so two pictures can differ
  // only through the arguments. A mask of 0 means none, and a selection end of -1 means no
  // selection.
  auto shot = [this](char const* text, char mask, bool readOnly, bool cursor, int selectionEnd) {
    MEdit& e = Make(false, 200, 80, text);
    e.ShowChar = MChar(char16_t(mask));
    e.SetReadOnly(readOnly ? 1 : 0);
    MSystemEventParams focus;
    focus.Kind = cursor ? 16 : 17;
    e.Event(focus);
    // Stops the blinking, so that the cursor stays in the state the focus event gave it however
    // long the painting takes.
    e.Stop();
    e.SetTextCursorPos(1);
    e.SetSelection(0, selectionEnd);
    window->Invalidate();
    bed->Paint(*window);
    return bed->Snapshot(*window);
  };
  auto const masked = shot("abc", '*', false, false, -1);

  EXPECT_EQ(masked, shot("***", 0, false, false, -1)) << "three mask characters";
  EXPECT_NE(masked, shot("abc", 0, false, false, -1)) << "the text itself is not shown";

  auto const readOnlyWithCursor = shot("abc", 0, true, true, 2);
  // Compares a read-only field that has the focus with an editable one that has not. They match
  // only if the cursor is missing from the first and the selection looks the same in both.
  EXPECT_EQ(readOnlyWithCursor, shot("abc", 0, false, false, 2)) << "no cursor in a read-only field";
  EXPECT_NE(readOnlyWithCursor, shot("abc", 0, true, true, -1)) << "but the selection is drawn";
  EXPECT_NE(shot("abc", 0, false, true, -1), shot("abc", 0, false, false, -1)) << "the cursor of an editable one";

  MEdit& e = Make(false, 60, 80, "a long text that is wider than the field");
  // The text has 40 characters, so this is its end. The scroll position is read only after
  // painting, which is when the field has brought the cursor into view.
  e.SetTextCursorPos(40);
  window->Invalidate();
  bed->Paint(*window);
  EXPECT_GT(e.GetHScroll(), 0) << "the cursor at the end is kept in view";
  e.SetText(Str("ab"));
  window->Invalidate();
  bed->Paint(*window);
  EXPECT_EQ(e.GetHScroll(), 0) << "back to the start when the text fits";
}

TEST_F(EditFixture, TheCursorBlinksWhileTheFieldHasTheFocus)
{
  MEdit& e = Make(false, 300, 40, "text");
  MSystemEventParams focus;
  focus.Kind = 16;
  e.Event(focus);
  EXPECT_TRUE(e.IsCursorShown());
  EXPECT_EQ(e.GetPeriod(), 200);
  // Each 200 ms flips the cursor once. After two flips it is shown again, so its disappearance
  // below comes from losing the focus and not from the blinking.
  bed->AdvanceTime(200);
  EXPECT_FALSE(e.IsCursorShown());
  bed->AdvanceTime(200);
  EXPECT_TRUE(e.IsCursorShown());
  focus.Kind = 17;
  e.Event(focus);
  EXPECT_FALSE(e.IsCursorShown());
  EXPECT_FALSE(e.IsRunning());
}

TEST_F(EditFixture, DraggingAndVerticalKeysMoveThroughTheText)
{
  MEdit& e = Make(true, 300, 120, "first line\nsecond line\nthird");
  e.WrapLines = false;
  e.ActualiseLineList();
  ASSERT_EQ(e.GetLines().size(), 3u);
  int const h = font.GetProcessor()->GetLineHeight();
  // A point in the second line, after "sec".
  int const x = font.GetTextWidth(Str("sec")) + 1;
  // The first line has 10 characters and a break, so the second starts at 11, and the third at 11
  // + 11 + 1 = 23. The height h + h / 2 is the middle of the second line.
  EXPECT_EQ(e.GetXYIndex(x, h + h / 2), 11 + 3);
  EXPECT_EQ(e.GetXYIndex(x, 100 * h), 23 + 3) << "below the last line: the last line";
  // Down and Page keys keep the x: into the other line as far as the width before the cursor reaches.
  auto fit = [this](char const* line, char const* before) {
    return font.GetTextLengthToFitNWA(Str(line), font.GetTextWidth(Str(before)), nullptr);
  };
  e.SetTextCursorPos(4);
  Key(e, MSystemEventParams::KeyDown);
  int const second = 11 + fit("second line", "firs");
  EXPECT_EQ(e.GetTextCursorPos(), second);
  Key(e, MSystemEventParams::KeyPageDown, Shift);
  // The second move measures from the column the first one reached, not from the original 4. The
  // expectation is therefore chained from step to step, and so is the one for Page Up.
  std::string const head = std::string("second line").substr(0, std::size_t(second - 11));
  int const third = 23 + fit("third", head.c_str());
  EXPECT_EQ(e.GetTextCursorPos(), third) << "onto the last line";
  EXPECT_EQ(Selection(e), std::make_pair(second, third - 1));
  Key(e, MSystemEventParams::KeyPageUp);
  EXPECT_EQ(e.GetTextCursorPos(), fit("first line", std::string("third").substr(0, std::size_t(third - 23)).c_str()));
  // A drag with the left button held extends the selection from the press.
  bed->Down(*window, MVector2DT<int>(1, h / 2));
  bed->Move(*window, MVector2DT<int>(x, h + h / 2));
  bed->Up(*window, MVector2DT<int>(x, h + h / 2));
  EXPECT_EQ(e.GetSelectionStart(), 0);
  EXPECT_EQ(e.GetSelectionEnd(), 14);
}
