// The list box: layout and geometry, keys and clicks, the multi-selection rules and drag moves against a Python
// model, check boxes, drag events, saved state by row identifiers, help texts, a provider of 100000 rows, pixels of a
// three-column list, the provider over an owned list and the "listbox" definition element.

#include "gui/controls/MListBox.h"
#include "gui/controls/MListBoxContent.h"
#include "gui/controls/MListBoxWithList.h"
#include "gui/controls/MScrollBar.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MDrawer.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "runtime/MGlobals.h"
#include "support/MPythonOracle.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
  /// A row of a fixed height named by a number; identifiers only when asked.
  struct Row : MListBoxItemWithFeatures
  {
    explicit Row(int name, int height = 20) : Name(name), Height(height) {}
    int GetItemHeight(MListBox&, int, MListItemState::Set) override
    {
      // Counts how often the list measures a row. The test with 100000 rows relies on it to show
      // that each row is measured once.
      ++HeightQuestions;
      return Height;
    }
    MContent GetContent(MListBox&, MListItemState::Set) override { return MContent(); }
    // Off by default, so that the state test can first save a list whose rows have no identifiers
    // and then switch them on.
    bool CanGenerateID() const override { return Ids; }
    // Row 3 answers "row3". The identifier follows the name and not the position, so it stays with
    // the row when the row is moved.
    MStringT<60> GetItemID() const override { return MStringT<60>(("row" + std::to_string(Name)).c_str()); }
    int Name;
    int Height;
    bool Ids = false;
    int HeightQuestions = 0;
  };

  using RowList = MListBoxWithListT<MListBoxItemProvider_FromList<MList<Row, 0>>>;

  // Counts the events that carry nothing of interest and keeps the values of the two move events,
  // which hold the start row in x and the target row in y.
  struct Events : MEventTarget
  {
    int SelChanges = 0, DblClicks = 0, Checks = 0;
    std::vector<MVector2DT<int>> Moving, Moved;
    void OnSel(MOnNotifyParams&) { ++SelChanges; }
    void OnDbl(MOnNotifyParams&) { ++DblClicks; }
    void OnCheck(MOnItemParams<MListBoxItem*>&) { ++Checks; }
    void OnMoving(MOnItemParams<MVector2DT<int>>& p) { Moving.push_back(p.Value); }
    void OnMoved(MOnItemParams<MVector2DT<int>>& p) { Moved.push_back(p.Value); }
  };

  /// A window of 400 × 400 with a list of `rows` rows at (10, 10), 200 × `height`.
  struct Scene
  {
    // Must come before the window, whose initialiser calls it. It is also destroyed after the
    // window for the same reason of order.
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window = Bed.NewWindow({400, 400});
    RowList* List = nullptr;
    Events E;

    explicit Scene(int rows, int height = 100, int columns = 1, bool multi = false)
    {
      List = new RowList(*Window, MStringT<60>("List"));
      List->SetPosition(MVector2DT<int>(10, 10));
      List->SetSize(MVector2DT<int>(200, height));
      List->ColumnCount = columns;
      List->SetListFlag(MListBox::MultiSelect, multi);
      // A row's name is its first index, so any later difference between name and position shows a
      // move.
      for (int i = 0; i < rows; ++i)
        List->GetList().Add(new Row(i));
      // The double-click event deliberately gets no handler here, because the list treats Return
      // differently without one and the key test checks both cases.
      List->OnSelChange.Add(&E, &Events::OnSel);
      List->OnItemCheck.Add(&E, &Events::OnCheck);
      List->OnItemMoving.Add(&E, &Events::OnMoving);
      List->OnItemMove.Add(&E, &Events::OnMoved);
      Bed.Open(*Window);
    }
    // Finds a row by its present position. After a drag the same index can return a different row,
    // so tests that follow a row compare names.
    Row& R(int i) { return *List->GetList()[i]; }
    /// The window position of the middle of row `index`'s rectangle.
    MVector2DT<int> At(int index)
    {
      // The rectangle is relative to the list, which sits at (10, 10) in the window, hence the two
      // tens. Row 3 of a one-column list is (0, 60, 182, 79); its middle (91, 69) becomes (101,
      // 79).
      MRectT<int> const r = List->GetItemRect(index);
      return MVector2DT<int>(10 + (r.left + r.right) / 2, 10 + (r.top + r.bottom) / 2);
    }
    // Passes the event straight to the list without going through the window. A result of 1 means
    // that the list consumed the key, 0 that it was left to the base. The default kind is a press;
    // the tests pass 14 for a release.
    int Key(int key, std::uint8_t flags = 0, int kind = 13)
    {
      MSystemEventParams e;
      e.Kind = kind;
      e.KeyCode = key;
      e.Flags = flags;
      return List->Event(e);
    }
    std::string Order()
    {
      // Names in list order, such as "0,2,3,1,4,5" after row 1 was dragged behind row 3.
      std::string s;
      for (int i = 0; i < List->GetCount(); ++i)
        s += (i ? "," : "") + std::to_string(R(i).Name);
      return s;
    }
    std::string SelectedNames()
    {
      // The names are sorted, so the same selection reads the same wherever a drag has put its
      // rows. An empty selection gives "-", which keeps the field present in the blank-separated
      // lines compared with the model.
      std::vector<int> names;
      for (int i = 0; i < List->GetCount(); ++i)
        if (R(i).IsSelected())
          names.push_back(R(i).Name);
      std::sort(names.begin(), names.end());
      std::string s;
      for (std::size_t i = 0; i < names.size(); ++i)
        s += (i ? "," : "") + std::to_string(names[i]);
      return s.empty() ? "-" : s;
    }
  };
}

TEST(MListBox, ActualiseNormalisesTheCurrentRowAndLaysOutTheBar)
{
  Scene s(5);
  EXPECT_EQ(s.List->ItemHeight, 20);
  // 200 less 16 for the bar and 1 for the gap leaves 183 pixels, whose last one is 182 because the
  // right edge is inclusive.
  EXPECT_EQ(s.List->GetClientRect().right, 200 - 16 - 1 - 1) << "the bar takes the right edge, one pixel apart";
  EXPECT_EQ(s.List->ScrollBar->GetRect().right - s.List->ScrollBar->GetRect().left + 1, 16);
  struct Case
  {
    // An index outside the rows is first brought into range: -3 gives 0 and 12 gives 4. With
    // skipping on, a disabled row then gives way to the next enabled one, so 1 ends at 3 and -1
    // passes through 0 to 3.
    int current;
    bool skipDisabled;
    int want;
  } const cases[] = {{-3, false, 0}, {12, false, 4}, {2, false, 2}, {1, true, 3}, {4, true, 4}, {-1, true, 3}};
  // Rows 0 to 2 are disabled for the whole table. Without skipping that makes no difference, which
  // the case that stays on row 2 shows.
  s.R(1).SetEnabled(0);
  s.R(2).SetEnabled(0);
  s.R(0).SetEnabled(0);
  for (Case const& c : cases)
  {
    s.List->SetListFlag(MListBox::SkipDisabled, c.skipDisabled);
    *s.List->Selected.Pointer = c.current;
    // The index was written straight into the storage, past SetSelected, so Actualise alone has to
    // correct it.
    s.List->Actualise();
    EXPECT_EQ(s.List->GetCurrent(), c.want) << c.current << " " << c.skipDisabled;
  }
  // Five rows of 20 pixels fit the 100-pixel page: the bar is disabled.
  EXPECT_FALSE(s.List->ScrollBar->IsEnabled());
  EXPECT_EQ(s.List->ScrollBar->PageSize, 100);
  // A point a few pixels above the top answers row 0; the rectangles of rows and their check boxes.
  EXPECT_EQ(s.List->GetItemAtPos(MVector2DT<int>(5, -3)), 0);
  // Row 4 covers the pixels 80 to 99. The next pixel lies below the last row and answers -1,
  // unlike the one above the top.
  EXPECT_EQ(s.List->GetItemAtPos(MVector2DT<int>(5, 99)), 4);
  EXPECT_EQ(s.List->GetItemAtPos(MVector2DT<int>(5, 100)), -1);
  EXPECT_EQ(s.List->GetItemRect(2), MRectT<int>(0, 40, 182, 59));
  // An index equal to the count has no row and gives the default rectangle.
  EXPECT_EQ(s.List->GetItemRect(5), MRectT<int>());
  // The box is 8 pixels wide and high and starts 4 from the left. In a row of 20 that leaves 6
  // pixels above it: 40 + 6 = 46, up to 53.
  EXPECT_EQ(s.List->GetCheckRect(s.List->GetItemRect(2)), MRectT<int>(4, 46, 11, 53));
  int w = 0, h = 0;
  s.List->GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 40);

  // Without a provider the bar is disabled and every event goes to the base.
  s.List->SetProvider(nullptr, false);
  s.List->Actualise();
  EXPECT_FALSE(s.List->ScrollBar->IsEnabled());
  EXPECT_EQ(s.List->GetItemAtPos(MVector2DT<int>(5, 5)), -1);
  // Nothing is compared after this paint; it has to get through without a provider to ask for
  // rows.
  s.Window->Invalidate();
  s.Bed.Paint(*s.Window);
}

TEST(MListBox, EnsureVisibleBeforeTheFirstActualiseTakesEffectThere)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({400, 400});
  auto* list = new RowList(*window, MStringT<60>("List"));
  list->SetPosition(MVector2DT<int>(10, 10));
  list->SetSize(MVector2DT<int>(200, 100));
  for (int i = 0; i < 30; ++i)
    list->GetList().Add(new Row(i));
  // The list was not laid out yet, so the wish cannot be carried out and is kept in PendingVisible
  // until the window opens. The value -1 means that nothing is waiting.
  list->EnsureVisible(20);
  EXPECT_EQ(list->PendingVisible, 20);
  bed.Open(*window);
  EXPECT_EQ(list->PendingVisible, -1);
  // Row 20 spans 400 .. 419: the page of 100 ends with it.
  EXPECT_EQ(list->ScrollBar->Position, 320);
  EXPECT_TRUE(list->ScrollBar->IsEnabled());
  // Going up, the wanted row is placed at the top of the page: row 2 begins at 2 * 20 = 40. Going
  // down, as with row 20 before, it is placed at the bottom.
  list->EnsureVisible(2);
  EXPECT_EQ(list->ScrollBar->Position, 40);
  list->EnsureVisible(29);
  EXPECT_EQ(list->ScrollBar->Position, 500) << "the last page: 30 rows of 20 less the page";
}

TEST(MListBox, KeysMoveTheCurrentRow)
{
  Scene s(30);
  EXPECT_EQ(s.List->ScrollBar->PageSize, 100);
  // The step is the page divided by the row height, 100 / 20 = 5 rows.
  EXPECT_EQ(s.Key(MSystemEventParams::KeyPageDown), 1);
  EXPECT_EQ(s.List->GetCurrent(), 5) << "100-pixel page, 20-pixel rows";
  EXPECT_EQ(s.Key(MSystemEventParams::KeyPageUp), 1);
  EXPECT_EQ(s.List->GetCurrent(), 0);
  EXPECT_EQ(s.Key(MSystemEventParams::KeyUp), 1) << "Up on row 0 is consumed";
  EXPECT_EQ(s.List->GetCurrent(), 0);
  EXPECT_EQ(s.Key(MSystemEventParams::KeyLeft), 1);
  EXPECT_EQ(s.Key(MSystemEventParams::KeyRight), 1);
  EXPECT_EQ(s.List->GetCurrent(), 0) << "one column: Left and Right do nothing";
  EXPECT_EQ(s.Key(MSystemEventParams::KeyEnd), 1);
  EXPECT_EQ(s.List->GetCurrent(), 29);
  EXPECT_EQ(s.Key(MSystemEventParams::KeyDown), 1);
  EXPECT_EQ(s.List->GetCurrent(), 29);
  EXPECT_EQ(s.List->ScrollBar->Position, 500) << "the current row scrolls into view";
  EXPECT_EQ(s.Key(MSystemEventParams::KeyHome), 1);
  EXPECT_EQ(s.List->GetCurrent(), 0);
  EXPECT_EQ(s.Key(MSystemEventParams::KeyHome, 0, 14), 1) << "the release is consumed too";
  // Before the rows are measured paging and painting divide by nothing: they do nothing.
  s.List->ItemHeight = 0;
  EXPECT_EQ(s.Key(MSystemEventParams::KeyPageDown), 1);
  EXPECT_EQ(s.List->GetCurrent(), 0);
  EXPECT_EQ(s.List->GetItemAtPos(MVector2DT<int>(5, 5)), -1);
  s.Window->Invalidate();
  s.Bed.Paint(*s.Window);
  // Measures the rows again; the checks that follow need the real height of 20.
  s.List->ActualiseItemHeight();
  EXPECT_EQ(s.List->ItemHeight, 20);

  // Return: the double-click event only with a handler, else the base.
  EXPECT_EQ(s.Key(MSystemEventParams::KeyReturn), 0);
  EXPECT_EQ(s.Key(MSystemEventParams::KeyReturn, 0, 14), 0);
  // From here on Return belongs to the list, the press as well as the release, where both were
  // left to the base a moment ago.
  s.List->OnListDblClick.Add(&s.E, &Events::OnDbl);
  EXPECT_EQ(s.Key(MSystemEventParams::KeyReturn), 1);
  EXPECT_EQ(s.Key(MSystemEventParams::KeyReturn, 0, 14), 1);
  // The event is queued, so the counter is read only after the queue has run.
  s.Bed.Drain();
  EXPECT_EQ(s.E.DblClicks, 1);
  // The check key is Return, not Space.
  s.List->ItemChecks = true;
  EXPECT_EQ(s.Key(MSystemEventParams::KeyReturn), 1);
  EXPECT_EQ(s.R(0).GetCheck(), 1);
  EXPECT_EQ(s.Key(MSystemEventParams::KeySpace), 0);
  EXPECT_EQ(s.R(0).GetCheck(), 1);
  s.Bed.Drain();
  EXPECT_EQ(s.E.DblClicks, 1);
  EXPECT_EQ(s.E.Checks, 1);

  // Three columns: Down moves three rows on, Left and Right one; Page Down five rows of three.
  Scene g(40, 100, 3);
  EXPECT_EQ(g.Key(MSystemEventParams::KeyDown), 1);
  EXPECT_EQ(g.List->GetCurrent(), 3);
  EXPECT_EQ(g.Key(MSystemEventParams::KeyRight), 1);
  EXPECT_EQ(g.List->GetCurrent(), 4);
  EXPECT_EQ(g.Key(MSystemEventParams::KeyLeft), 1);
  EXPECT_EQ(g.List->GetCurrent(), 3);
  // Five visible lines of three rows make a step of 15, from row 3 to row 18.
  EXPECT_EQ(g.Key(MSystemEventParams::KeyPageDown), 1);
  EXPECT_EQ(g.List->GetCurrent(), 18);
  // Row 4 is in the second column of the second line; 183 pixels over three columns give a width
  // of 61, hence 61 to 121. Row 18 lies in the seventh line, at 120 to 139, below a page of 100.
  // The list has scrolled to show it, and the expected rectangle moves up by that amount.
  EXPECT_EQ(g.List->GetItemRect(4), MRectT<int>(61, 20 - g.List->GetScrollPixels(), 121, 39 - g.List->GetScrollPixels()));
}

TEST(MListBox, MultiSelectionFollowsThePythonModel)
{
  // `selected` lists rows separated by commas, or "-" for none. `action` is a kind, a target row
  // and, for clicks, a modifier: "s" for Shift, "c" for Command and "-" for neither. The same
  // strings go to the model unchanged, so both sides must read this format alike.
  struct Case
  {
    int count, current, anchor;
    char const* selected;
    char const* action;
  } const cases[] = {
      {10, 2, 2, "2,5", "click 7 s"},  {10, 7, 7, "7", "click 2 s"},    {10, 3, 1, "-", "click 3 s"},
      {10, 2, 2, "2,5", "click 5 c"},  {10, 2, 2, "2,5", "click 8 c"},  {10, 4, 4, "-", "click 4 -"},
      {10, 4, 4, "4,6", "click 4 -"},  {4, 1, 1, "0,1,2,3", "click 1 -"}, {10, 1, 1, "1,3", "click 6 -"},
      {10, 1, 1, "1,3", "click 3 -"},  {6, 1, 1, "1,3", "drag 3"},       {6, 3, 3, "1,3", "drag 0"},
      {6, 1, 1, "1,3", "drag 5"},      {6, 3, 3, "1,3,4", "drag 1"},     {6, 0, 0, "0,5", "drag 2"},
      {6, 2, 2, "-", "drag 4"},        {8, 4, 4, "0,4,7", "drag 6"},
  };
  std::ostringstream requests;
  std::vector<std::string> got;
  for (Case const& c : cases)
  {
    // At a height of 240 ten rows of 20 fit without scrolling, so every click and drag target is
    // visible.
    Scene s(c.count, 240, 1, true);
    s.List->SetListFlag(MListBox::ItemMovable, true);
    // Clears the selection the list has made on opening, where the current row is selected if
    // nothing else is. Otherwise row 0 would slip into cases that do not name it.
    s.List->SelectAll(0, 0);
    std::string const selected = c.selected;
    // For "2,5" the first pass reads "2" and moves on behind the comma. The second finds no
    // further comma, reads the rest and sets the position to the length, which ends the loop. The
    // text "-" skips it altogether.
    for (std::size_t at = 0; at < selected.size() && selected != "-";)
    {
      std::size_t const comma = selected.find(',', at);
      s.R(std::stoi(selected.substr(at, comma - at))).SetSelected(1);
      at = comma == std::string::npos ? selected.size() : comma + 1;
    }
    *s.List->Selected.Pointer = c.current;
    // Current row and anchor are set directly once the list is open, so the case starts from
    // exactly these values, even a combination such as current 3 with anchor 1.
    s.List->Anchor = c.anchor;
    std::istringstream action(c.action);
    std::string kind, mods;
    int target = 0;
    // A drag has no third word. Reading it fails and leaves `mods` empty, which counts as no
    // modifier.
    action >> kind >> target >> mods;
    if (kind == "click")
    {
      std::uint8_t const flags = mods == "s" ? MSystemEventParams::ShiftKey
                                 : mods == "c" ? MSystemEventParams::CommandKey
                                               : 0;
      s.Bed.Click(*s.Window, s.At(target), 0, flags);
    }
    else
    {
      // The target point is taken before the press. The rows change places during the drag, while
      // this point stays the middle of the target position.
      MVector2DT<int> const to = s.At(target);
      s.Bed.Down(*s.Window, s.At(c.current));
      s.Bed.Send(*s.Window, 9, to, 0x01);
      s.Bed.Up(*s.Window, to);
    }
    // One line holds the selected names, the current row, the anchor and the order of the rows. It
    // is compared as text, so the model has to print the same fields with the same separators.
    got.push_back(s.SelectedNames() + " " + std::to_string(s.List->GetCurrent()) + " " +
                  std::to_string(s.List->Anchor) + " " + s.Order());
    requests << c.count << " " << c.current << " " << c.anchor << " " << c.selected << " " << c.action
             << (kind == "drag" ? "" : "") << "\n";
  }
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  MPythonOracle oracle("tests/gui/controls/listbox_oracle.py");
  oracle.Input(requests.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  std::string line;
  for (std::size_t i = 0; i < got.size(); ++i)
  {
    std::getline(answers, line);
    EXPECT_EQ(got[i], line) << "case " << i << ": " << cases[i].selected << " " << cases[i].action;
  }
}

TEST(MListBox, MultiSelectionKeys)
{
  Scene s(10, 240, 1, true);
  // KeepSelection: with nothing selected the current row is.
  EXPECT_EQ(s.SelectedNames(), "0");
  // Selecting everything needs the Command flag; the last check of this test sends the same key
  // without it and is refused.
  EXPECT_EQ(s.Key('A', MSystemEventParams::CommandKey), 1);
  EXPECT_TRUE(s.List->IsSelectedAll());
  // Escape empties the selection and leaves it empty, although the list had selected the current
  // row by itself on opening. Return then selects that row again.
  EXPECT_EQ(s.Key(MSystemEventParams::KeyEscape), 1);
  EXPECT_EQ(s.SelectedNames(), "-");
  EXPECT_EQ(s.Key(MSystemEventParams::KeyReturn), 1);
  EXPECT_EQ(s.SelectedNames(), "0");
  EXPECT_EQ(s.Key(MSystemEventParams::KeyDown, MSystemEventParams::ShiftKey), 1);
  EXPECT_EQ(s.Key(MSystemEventParams::KeyDown, MSystemEventParams::ShiftKey), 1);
  EXPECT_EQ(s.SelectedNames(), "0,1,2") << "Shift+Down extends the range from the anchor";
  EXPECT_EQ(s.List->Anchor, 0);
  EXPECT_EQ(s.Key('A'), 0) << "A without Ctrl goes to the base";
}

TEST(MListBox, DragMovesReportTheirSteps)
{
  Scene s(6, 240);
  s.List->SetListFlag(MListBox::ItemMovable, true);
  s.Bed.Down(*s.Window, s.At(1));
  EXPECT_EQ(s.List->GetCurrent(), 1);
  // The row moves during the drag and not on release: with the pointer over row 3, rows 2 and 3
  // have already moved up.
  s.Bed.Send(*s.Window, 9, s.At(3), 0x01);
  EXPECT_EQ(s.Order(), "0,2,3,1,4,5");
  ASSERT_EQ(s.E.Moving.size(), 1u) << "OnItemMoving runs at once";
  EXPECT_EQ(s.E.Moving[0], MVector2DT<int>(1, 3));
  s.Bed.Send(*s.Window, 9, s.At(4), 0x01);
  // The second step still reports 1 as its origin and not 3, the place the row had reached by
  // then. The value describes the drag as a whole so far.
  EXPECT_EQ(s.E.Moving.back(), MVector2DT<int>(1, 4));
  EXPECT_TRUE(s.E.Moved.empty());
  // Released outside the client area, the move is still reported, queued.
  s.Bed.Up(*s.Window, MVector2DT<int>(300, 300));
  EXPECT_TRUE(s.E.Moved.empty());
  s.Bed.Drain();
  ASSERT_EQ(s.E.Moved.size(), 1u);
  // One report covers the complete drag from 1 to 4, however many steps it took.
  EXPECT_EQ(s.E.Moved[0], MVector2DT<int>(1, 4));
  EXPECT_EQ(s.Order(), "0,2,3,4,1,5");

  // A drop started by the list reports no move.
  s.Bed.Down(*s.Window, s.At(0));
  s.Bed.Send(*s.Window, 9, s.At(2), 0x01);
  // The call comes while a drag is under way that has already moved a row, so there would be
  // something to report on release. The count must stay at 1 even so.
  s.List->AfterDragDrop(*s.Window, MStringT<60>("preset"), MVector2DT<int>(), 1);
  s.Bed.Drain();
  EXPECT_EQ(s.E.Moved.size(), 1u);
  s.Bed.Up(*s.Window, s.At(2));
  // A new press drops an unreported move.
  s.Bed.Down(*s.Window, s.At(s.List->GetCurrent()));
  s.Bed.Send(*s.Window, 9, s.At(4), 0x01);
  // Makes sure that a move is really pending. Without this the -1 expected after the next press
  // would prove nothing.
  ASSERT_GE(s.List->MoveStart, 0);
  // A double click counts as a new press and resets MoveStart to -1, the value for no move under
  // way.
  s.Bed.Send(*s.Window, MSystemEventParams::LeftDoubleClick, s.At(4), 0x01);
  EXPECT_EQ(s.List->MoveStart, -1);
  s.Bed.Up(*s.Window, s.At(4));
  s.Bed.Drain();
  EXPECT_EQ(s.E.Moved.size(), 1u) << "the new press reported no move";
}

TEST(MListBox, CheckBoxesToggleWithoutMovingTheCurrentRow)
{
  Scene s(5);
  s.List->ItemChecks = true;
  s.List->Invalidate();
  // Row 3 starts at 60, so its box is (4, 66, 11, 73). Two pixels inside it and with the list's
  // offset of 10 the click lands at (16, 78) in the window.
  MRectT<int> const box = s.List->GetCheckRect(s.List->GetItemRect(3));
  MVector2DT<int> const inBox(10 + box.left + 2, 10 + box.top + 2);
  s.Bed.Click(*s.Window, inBox);
  EXPECT_EQ(s.R(3).GetCheck(), 1);
  EXPECT_EQ(s.List->GetCurrent(), 0);
  // The check event is queued like the double-click event. Drained before both counters are read,
  // the queue also shows that no selection change was waiting in it.
  s.Bed.Drain();
  EXPECT_EQ(s.E.Checks, 1);
  EXPECT_EQ(s.E.SelChanges, 0);
  // A double click there does not toggle.
  s.Bed.Send(*s.Window, MSystemEventParams::LeftDoubleClick, inBox, 0x01);
  s.Bed.Up(*s.Window, inBox);
  EXPECT_EQ(s.R(3).GetCheck(), 1);
  // Beside the box the row becomes current.
  s.Bed.Click(*s.Window, s.At(3));
  EXPECT_EQ(s.List->GetCurrent(), 3);
  EXPECT_EQ(s.R(3).GetCheck(), 1);
  // A disabled row's box shows the "no" cursor.
  s.R(3).SetEnabled(0);
  // GetCursor takes a point relative to the list, which is why the offset of 10 is missing here.
  EXPECT_EQ(s.List->GetCursor(MVector2DT<int>(box.left + 1, box.top + 1), nullptr), MStdCursor::No);
  s.R(3).SetEnabled(1);
  EXPECT_EQ(s.List->GetCursor(MVector2DT<int>(box.left + 1, box.top + 1), nullptr), MStdCursor::Link);
}

TEST(MListBox, StateByRowIdentifiersAndHelp)
{
  Scene s(5, 100, 1, true);
  s.List->ItemChecks = true;
  MXmlItem plain;
  s.List->SaveState(plain);
  EXPECT_FALSE(plain.HasAttribute("selected")) << "rows without identifiers: only the base state";
  EXPECT_FALSE(plain.HasSubItem("item"));
  // Not found although the row's GetItemID would answer "row1": a row that cannot generate an
  // identifier is not matched.
  EXPECT_EQ(s.List->GetItemByID(MStringT<60>("row1")), -1);

  for (int i = 0; i < 5; ++i)
    s.R(i).Ids = true;
  // The comparison ignores upper and lower case. An empty identifier matches no row.
  EXPECT_EQ(s.List->GetItemByID(MStringT<60>("ROW3")), 3);
  EXPECT_EQ(s.List->GetItemByID(MStringT<60>()), -1);
  // Makes row 2 the current and sole selected row; the next call adds row 4 to the selection
  // without moving the current row, as the saved "row2" shows.
  s.List->SetSelectedOnly(2, 0);
  s.List->SetSelected(4, 1, 0);
  // A check mark can have the value 2 besides 0 and 1, and the state has to bring back that value
  // and not merely "checked".
  s.R(1).SetCheck(2);
  MXmlItem state;
  EXPECT_TRUE(s.List->SaveState(state));
  ASSERT_TRUE(state.HasAttribute("selected"));
  EXPECT_EQ(state.GetAttribute().GetString(), MStringT<60>("row2"));
  int rows = 0;
  // Counts only the elements named "item", since the base control's state may share the same
  // parent element.
  for (MXmlItem* sub = state.GetFirstSubItem(); sub; sub = sub->GetNext())
    rows += sub->GetName().Compare("item") == 0;
  EXPECT_EQ(rows, 3) << "the checked row 1 and the selected rows 2 and 4";

  Scene t(5, 100, 1, true);
  t.List->ItemChecks = true;
  for (int i = 0; i < 5; ++i)
    t.R(i).Ids = true;
  // Row 0 is checked here but absent from the saved state. Loading has to clear it, so a state
  // replaces the old marks and is not added to them.
  t.R(0).SetCheck(1);
  t.List->LoadState(state);
  EXPECT_EQ(t.List->GetCurrent(), 2);
  EXPECT_EQ(t.SelectedNames(), "2,4");
  EXPECT_EQ(t.R(0).GetCheck(), 0);
  EXPECT_EQ(t.R(1).GetCheck(), 2);

  MXmlItem help;
  t.List->GetHelpInfo(help);
  ASSERT_TRUE(help.HasAttribute("controlname"));
  EXPECT_EQ(help.GetAttribute().GetString(), MStringT<60>("Multi-selection listbox"));
  EXPECT_EQ(help.GetSubItemCount(), 7);
  std::vector<std::string> texts;
  for (MXmlItem* sub = help.GetFirstSubItem(); sub; sub = sub->GetNext())
    texts.push_back(MStringDetail::EncodeUtf8(sub->GetValue().GetString()));
  EXPECT_EQ(texts[2], "<control>Arrow keys</control>, <control>Page Up</control> and <control> Page Down</control> "
                      "move the selection.");
  EXPECT_EQ(texts[3], "<control>Space</control> checks or unchecks the selected item(s).");
}

namespace
{
  /// A provider of `count` rows of one shared row that counts the questions asked of it.
  struct CountingProvider : MListBoxItemProvider
  {
    explicit CountingProvider(int count) : Count(count) {}
    int GetCount() override { return Count; }
    // Every index gets the same row, so a list of any length costs no memory, and the height
    // questions of all rows add up in one counter.
    MListBoxItem* GetItem(int) override
    {
      ++Gets;
      return &Shared;
    }
    int GetIndexOf(MListBoxItem&) override { return -1; }
    bool Move(int, int) override { return true; }
    int Count;
    long long Gets = 0;
    Row Shared{0, 20};
  };
}

TEST(MListBox, AHundredThousandRowsAreAskedOnlyWhatIsNeeded)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({400, 400});
  auto* list = new MListBox(*window, MStringT<60>("List"));
  list->SetPosition(MVector2DT<int>(10, 10));
  list->SetSize(MVector2DT<int>(200, 100));
  auto* provider = new CountingProvider(100000);
  // The flag hands the provider over to the list. The test keeps the plain pointer to read the
  // counters while the list lives.
  list->SetProvider(provider, true);
  bed.Open(*window);
  EXPECT_EQ(provider->Shared.HeightQuestions, 100000) << "Actualise asks every row for its height once";
  EXPECT_EQ(list->ScrollBar->Maximum, 100000 * 20 - 1);
  // Reset so that the requests made while opening and measuring do not count towards the paint.
  provider->Gets = 0;
  window->Invalidate();
  bed.Paint(*window);
  EXPECT_GE(provider->Gets, 5);
  // The page of 100 pixels shows five rows, six when one is cut off at the edge. Two requests for
  // each give the limit of 12, however long the list is.
  EXPECT_LE(provider->Gets, 2 * 6) << "one paint asks about as often as rows are visible";
  // The end of the list: the scroll position in pixels stays exact.
  list->EnsureVisible(99999);
  // 2000000 pixels less the page of 100 give 1999900. The last row then fills the lowest 20 pixels
  // of the page, 80 to 99.
  EXPECT_EQ(list->ScrollBar->Position, 100000 * 20 - 100);
  EXPECT_EQ(list->GetItemRect(99999), MRectT<int>(0, 80, 182, 99));
  EXPECT_EQ(list->GetItemAtPos(MVector2DT<int>(3, 99)), 99999);
  provider->Gets = 0;
  window->Invalidate();
  bed.Paint(*window);
  EXPECT_LE(provider->Gets, 2 * 6);
  // Rows of millions of pixels in total: the height is kept to the int range.
  provider->Count = 200000000;
  list->FixedItemHeight = 20;
  list->PixelItemHeight = true;
  list->Actualise();
  EXPECT_EQ(list->ScrollBar->Maximum, 2147483647 - 1);
}

TEST(MListBox, AThreeColumnListPaintsRowsChecksAndTheCurrentRow)
{
  // Declared before the test bed and the window, so that it outlives the window that holds its
  // address.
  MColouredTestStyle style;
  MGuiTestBed bed;
  auto window = bed.NewWindow({200, 100});
  window->SetStyle(&style);
  auto* list = new RowList(*window, MStringT<60>("List"));
  list->SetPosition(MVector2DT<int>(0, 0));
  // 197 less 16 for the bar and 1 for the gap is 180, which divides into three columns of 60
  // without a remainder.
  list->SetSize(MVector2DT<int>(197, 100));
  list->ColumnCount = 3;
  list->ItemChecks = true;
  for (int i = 0; i < 7; ++i)
    list->GetList().Add(new Row(i));
  bed.Open(*window);
  list->GetList()[1]->SetCheck(1);
  list->GetList()[2]->SetCheck(2);
  list->GetList()[4]->SetHasCheckBox(0);
  // This storage holds the value 4 itself; the copy test binds one to an outside variable instead.
  list->SetSelected(MTypeStorage<int, int>(4), 0);
  window->Invalidate();
  bed.Paint(*window);
  // Client width 180 (the bar takes 16 and a pixel of space): columns of 60; rows of 20; check boxes of 8 at 4
  // pixels, centred.
  ASSERT_EQ(list->ColumnWidth, 60);
  std::uint32_t const back = MTestStyle::ColorOf(MControlType::Window).GetWord();
  std::uint32_t const listBack = MTestStyle::ColorOf(MControlType::Control).GetWord();
  std::uint32_t const bar = MTestStyle::ColorOf(MControlType::Vscrollbar).GetWord();
  std::uint32_t const red = MColor(200, 0, 0).GetWord();
  std::uint32_t const green = MColor(0, 200, 0).GetWord();
  std::uint32_t const blue = MColor(0, 0, 200).GetWord();
  // The blocks are listed from back to front, later ones covering earlier ones. Pixel column 180,
  // between list and bar, is in neither of their blocks and keeps the window's colour.
  std::vector<MGuiTestBed::ColorBlock> scene = {{MRectT<int>(0, 0, 199, 99), back},
                                                {MRectT<int>(0, 0, 179, 99), listBack},
                                                {MRectT<int>(181, 0, 196, 99), bar}};
  for (int i = 0; i < 7; ++i)
  {
    int const left = (i % 3) * 60;
    int const top = (i / 3) * 20;
    if (i == 4)
      scene.push_back({MRectT<int>(left, top, left + 59, top + 19), blue});
    if (i == 4)
      continue;
    // The box is drawn as a filled red square with a smaller one in the list's colour over it,
    // which leaves a frame one pixel wide. A mark lies one pixel further in, red for the value 1
    // and green for 2.
    MRectT<int> const box(left + 4, top + 6, left + 11, top + 13);
    scene.push_back({box, red});
    scene.push_back({MRectT<int>(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1), listBack});
    if (i == 1 || i == 2)
      scene.push_back({MRectT<int>(box.left + 2, box.top + 2, box.right - 2, box.bottom - 2), i == 1 ? red : green});
  }
  EXPECT_EQ(bed.CountWrongPixels(*window, 200, 100, scene), 0);
  bed.SaveScreenshotIfAsked(*window, "ListBoxThreeColumns");
}

TEST(MListBox, TheProviderOverAListMovesAndOwnsItsRows)
{
  auto* list = new MList<Row, 0>();
  for (int i = 0; i < 5; ++i)
    list->Add(new Row(i));
  // The provider owns the list because of the second argument, so the test does not delete it and
  // uses its own pointer only for reading.
  MListBoxItemProvider_FromList<MList<Row, 0>> provider(list, true);
  // Gives each row a letter by its name, 0 as A and 3 as D, and lists them in their present order.
  auto names = [&] {
    std::string s;
    for (int i = 0; i < provider.GetCount(); ++i)
      s += char('A' + (*list)[i]->Name);
    return s;
  };
  // The index is that of the row afterwards: D leaves place 3 and stands at 1, with B and C moving
  // up by one.
  EXPECT_TRUE(provider.Move(3, 1));
  EXPECT_EQ(names(), "ADBCE");
  // A target behind the end counts as the last place, so D goes from 1 to the end.
  EXPECT_TRUE(provider.Move(1, 9));
  EXPECT_EQ(names(), "ABCED");
  EXPECT_TRUE(provider.Move(2, 2));
  EXPECT_EQ(names(), "ABCED");
  // This row was never added to the list, and the provider answers -1 for it.
  Row stranger(9);
  EXPECT_EQ(provider.GetIndexOf(stranger), -1);
  EXPECT_EQ(provider.GetIndexOf(*(*list)[4]), 4);
  // Without a list the provider counts no rows, and Move still answers true although there is
  // nothing to move.
  MListBoxItemProvider_FromList<MList<Row, 0>> none;
  EXPECT_EQ(none.GetCount(), 0);
  EXPECT_TRUE(none.Move(0, 3));
}

TEST(MListBox, TheListboxElementBuildsItsRows)
{
  MGuiTestBed bed;
  MGlobalsInstance.CreateControlXmlLoader();
  auto window = bed.MakeWindow({300, 200});
  std::unique_ptr<MXmlItem> item = MTest::ParseXml(
      "<window><listbox columncount=\"0\" selected=\"2\" checkboxes=\"1\" multiselect=\"1\" itemheight=\"30\">"
      "<item text=\"One\" check=\"1\"/><item text=\"Two\" hascheckbox=\"0\" enabled=\"0\"/>"
      "<item text=\"Three\" selected=\"1\"/></listbox><listbox selected=\"5\"><item text=\"A\"/></listbox></window>");
  window->LoadDefinition(*item);
  ASSERT_EQ(window->GetChildCount(), 2);
  auto* a = dynamic_cast<MListBoxContent*>(&window->GetChild(0));
  // Both casts are checked before use; a null here means that the element built some other kind of
  // control.
  auto* b = dynamic_cast<MListBoxContent*>(&window->GetChild(1));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->GetCount(), 3);
  EXPECT_EQ(a->GetCurrent(), 2);
  EXPECT_EQ(a->ColumnCount, 1) << "a column count of 0 counts as 1";
  EXPECT_TRUE(a->ItemChecks);
  EXPECT_TRUE(a->GetListFlag(MListBox::MultiSelect));
  EXPECT_TRUE(a->GetListFlag(MListBox::OwnsProvider));
  EXPECT_EQ(a->FixedItemHeight, 30);
  // The state packs the check value into the lowest bits next to the flags: row 0 is enabled, has
  // a box and is checked with 1. Row 1 is disabled and has no box, so nothing is set at all.
  EXPECT_EQ(a->GetItemState(0), MListItemState::EnabledBit | MListItemState::HasCheckBoxBit | 1);
  EXPECT_EQ(a->GetItemState(1), 0);
  EXPECT_EQ(a->GetItemState(2), MListItemState::EnabledBit | MListItemState::HasCheckBoxBit |
                                    MListItemState::SelectedBit);
  // Rows built from a definition are found by their text, again without regard to upper and lower
  // case.
  EXPECT_EQ(a->GetItemByID(MStringT<60>("three")), 2);
  // The element asks for row 5 but has a single row, so the current row falls back to 0.
  EXPECT_EQ(b->GetCurrent(), 0);
  a->Actualise();
  // The height of 30 from the definition shows up in ItemHeight, the value used for the layout,
  // once Actualise has run.
  EXPECT_EQ(a->ItemHeight, 30);
}

TEST(MListBox, ACopyTakesTheSettingsButNeitherTheProviderNorTheHandlers)
{
  Scene s(5, 100, 3, true);
  s.List->ItemChecks = true;
  s.List->FixedItemHeight = 17;
  s.List->DragText = MStringT<60>("preset");
  int outside = 2;
  // The current row now lives in this variable and not in the list. The copy must take over the
  // binding itself, which the pointer comparison below checks.
  s.List->SetSelected(MTypeStorage<int, int>::Bind(outside), 0);
  auto* copy = new MListBox(*s.Window, MStringT<60>("Copy"), *s.List);
  // The rows stay with the source list alone. The copy starts without any and has to be given a
  // provider of its own.
  EXPECT_EQ(copy->Provider, nullptr);
  EXPECT_TRUE(copy->ItemChecks);
  EXPECT_EQ(copy->FixedItemHeight, 17);
  EXPECT_EQ(copy->ColumnCount, 3);
  EXPECT_TRUE(copy->GetListFlag(MListBox::MultiSelect));
  EXPECT_EQ(copy->DragText, MStringT<60>("preset"));
  EXPECT_EQ(copy->Selected.Pointer, &outside) << "the current-row storage is shared";
  EXPECT_EQ(copy->OnSelChange.GetHandlerCount(), 0);
  // The copy has to cope with being laid out while it has no provider; its bar is disabled, as it
  // is for a list whose provider was taken away.
  copy->Actualise();
  EXPECT_FALSE(copy->ScrollBar->IsEnabled());
}
