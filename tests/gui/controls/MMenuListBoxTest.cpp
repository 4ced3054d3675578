// Menus as list boxes: their settings, hovering selects, disabled entries are skipped, a release chooses, many entries
// start in columns, scripted answers through the modal layer, and entries' click events and sub-menus.

#include "gui/controls/MMenu.h"

#include "gui/MSystemEventParams.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MScrollBar.h"
#include "gui/support/MGuiTestBed.h"

#include <gtest/gtest.h>

namespace
{
  // Exercises a menu in its role as a list box, along two paths: mouse records sent straight to
  // the control, and answers queued in the test bed for its modal runs. Most checks share one
  // small menu whose entries report to a counter. A choice is readable at once, but the click and
  // close handlers run only when the bed drains its queue, so the counts are read after that. The
  // last two tests build their own objects to check the column count and who deletes a sub-menu.
  struct Counter : MEventTarget
  {
    int Clicks = 0, Closes = 0;
    void OnClick(MOnNotifyParams&) { ++Clicks; }
    void OnClose(MOnNotifyParams&) { ++Closes; }
  };

  MSystemEventParams Record(int kind, MVector2DT<int> position)
  {
    MSystemEventParams e;
    e.Kind = kind;
    e.Position = position;
    return e;
  }

  /// A menu of "A", a separator, "B", a disabled "C" and "D" (ids 10, -, 20, 30, 40), laid out 200 × 200 with
  /// rows of 20 pixels.
  struct Menu
  {
    // The order of these members matters: the bed makes the owner and the menu is built on the
    // owner. They are destroyed in reverse, so the menu goes first and the bed after both.
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Owner = Bed.MakeWindow({300, 300});
    MMenu M{*Owner, MStringT<60>("Choices")};
    Counter Events;

    Menu()
    {
      M.Add(new MMenuItem(MStringT<60>("A"), MStringT<60>(), MStdIcon::Enum(0), 10));
      M.AddSeparator();
      M.Add(new MMenuItem(MStringT<60>("B"), MStdIcon::Enum(0), 20, 1));
      M.Add(new MMenuItem(MStringT<60>("C"), MStdIcon::Enum(0), 30, 0));
      M.Add(new MMenuItem(MStringT<60>("D"), MStdIcon::Enum(0), 40, 0));
      // List indices count the separator: A is 0, the separator 1, B 2, C 3 and D 4. Index 3 is
      // therefore "C", whose id is 30.
      M.GetList()[3]->SetEnabled(0);
      for (int i = 0; i < M.GetCount(); ++i)
        M.GetList()[i]->OnClick.Add(&Events, &Counter::OnClick);
      M.OnClose.Add(&Events, &Counter::OnClose);
      M.FixedItemHeight = 20;
      M.SetSize(MVector2DT<int>(200, 200));
      M.ExecuteLayout();
      M.Actualise();
    }
    // The middle of a row, so that a position never lies on a border: row 2 gives y = 50, inside
    // 40 to 59.
    MVector2DT<int> Row(int i) { return MVector2DT<int>(20, i * 20 + 10); }
  };
}

TEST(MMenuListBox, AMenuIsAListBoxThatSkipsDisabledEntriesAndHidesItsBar)
{
  Menu m;
  EXPECT_TRUE(m.M.GetListFlag(MListBox::OwnsProvider));
  EXPECT_TRUE(m.M.GetListFlag(MListBox::SkipDisabled));
  EXPECT_TRUE(m.M.GetListFlag(MListBox::SelectOnMove));
  EXPECT_TRUE(m.M.PixelItemHeight);
  EXPECT_FALSE(m.M.ScrollBar->IsVisible());
  ASSERT_NE(m.M.GetCloseButton(), nullptr);
  EXPECT_EQ(m.M.GetCloseButton()->GetID(), MStringT<60>("Close"));
  EXPECT_TRUE(m.M.IsTopLevel()) << "a pop-up window of its own";
  EXPECT_EQ(m.M.GetChosen(), -1);
  EXPECT_EQ(m.M.ItemHeight, 20);
  EXPECT_FALSE(m.M.GetItem(1).IsEnabled()) << "a separator is a disabled row";

  // The current entry moves off disabled entries.
  *m.M.Selected.Pointer = 1;
  // The selection was written behind the menu's back, and Actualise corrects it forwards to the
  // next enabled entry: 1 becomes 2, and below 3 becomes 4.
  m.M.Actualise();
  EXPECT_EQ(m.M.GetCurrent(), 2);
  *m.M.Selected.Pointer = 3;
  m.M.Actualise();
  EXPECT_EQ(m.M.GetCurrent(), 4);

  // Hovering selects; hovering a disabled entry does not.
  EXPECT_EQ(m.M.Event(Record(9, m.Row(0))), 1);
  EXPECT_EQ(m.M.GetCurrent(), 0);
  m.M.Event(Record(9, m.Row(3)));
  EXPECT_EQ(m.M.GetCurrent(), 0);
  m.M.Event(Record(9, m.Row(2)));
  EXPECT_EQ(m.M.GetCurrent(), 2);
  // The wheel is ignored while hovering selects.
  MSystemEventParams wheel = Record(10, m.Row(2));
  wheel.WheelDelta = -120;
  EXPECT_EQ(m.M.Event(wheel), 1);

  // A release on the current entry chooses it: its click and the menu's close are queued.
  m.M.Event(Record(MSystemEventParams::LeftUp, m.Row(2)));
  // GetChosen gives the entry's id, 20, and not its index 2.
  EXPECT_EQ(m.M.GetChosen(), 20);
  EXPECT_EQ(m.Events.Clicks, 0);
  m.Bed.Drain();
  EXPECT_EQ(m.Events.Clicks, 1);
  EXPECT_EQ(m.Events.Closes, 1);
}

TEST(MMenuListBox, ScriptedAnswersChooseEnabledEntriesOnly)
{
  Menu m;
  // Each modal run takes the next answer, and answers are entry ids. 40 is "D" at index 4, 30 is
  // the disabled "C", 99 belongs to no entry and 10 is "A".
  m.Bed.AnswerMenus({40, 30, 99, 10});
  EXPECT_EQ(m.M.DoModal(), 40);
  EXPECT_EQ(m.M.GetCurrent(), 4);
  EXPECT_EQ(m.M.DoModal(), -1) << "a disabled entry is never chosen";
  EXPECT_EQ(m.M.DoModal(), -1) << "no entry has the number";
  m.M.ShowModal();
  EXPECT_EQ(m.M.GetChosen(), 10);
  ASSERT_EQ(m.Bed.MenuTitles.size(), 4u);
  EXPECT_EQ(m.Bed.MenuTitles[0], "Choices");
  m.Bed.Drain();
  EXPECT_EQ(m.Events.Clicks, 2);
  // All four runs closed the menu, but only the answers 40 and 10 chose an entry, hence two
  // clicks.
  EXPECT_EQ(m.Events.Closes, 4);
}

TEST(MMenuListBox, MoreThanThirtyTwoEntriesStartInColumns)
{
  MGuiTestBed bed;
  auto owner = bed.MakeWindow({300, 300});
  struct Case
  {
    // The wanted counts fit entries / 32 truncated, with 70 giving 2 and 100 giving 3, so a second
    // column first appears at 64 here.
    int entries, columns;
  } const cases[] = {{32, 1}, {33, 1}, {64, 2}, {70, 2}, {100, 3}};
  for (Case const& c : cases)
  {
    MMenu menu(*owner, MStringT<60>("Many"));
    for (int i = 0; i < c.entries; ++i)
      menu.Add(new MMenuItem(MStringT<60>("x"), MStringT<60>(), MStdIcon::Enum(0), i));
    bed.AnswerMenus({-1});
    menu.DoModal();
    EXPECT_EQ(menu.ColumnCount, c.columns) << c.entries;
  }
}

TEST(MMenuListBox, EntriesQueueTheirClicksAndOwnTheirSubMenus)
{
  MGuiTestBed bed;
  auto owner = bed.MakeWindow({300, 300});
  MMenuItem lonely(MStringT<60>("Lonely"), MStdIcon::Enum(0), 77, 0);
  EXPECT_EQ(lonely.ExecuteMenuItem(nullptr), 77) << "no handler: nothing queued, the id still answered";
  EXPECT_EQ(lonely.GetState(), MListItemState::EnabledBit | MListItemState::HasCheckBoxBit);

  struct Tracked : MMenu
  {
    Tracked(MControl& owner, bool& gone) : MMenu(owner, MStringT<60>("Kept")), Gone(gone) {}
    ~Tracked() override { Gone = true; }
    // A reference to a flag outside the object, because the flag is read after the destructor has
    // run.
    bool& Gone;
  };
  bool gone = false;
  auto* kept = new Tracked(*owner, gone);
  {
    MMenuItem item(MStringT<60>("Sub"), MStdIcon::Enum(0), 1, 0);
    item.SubMenu = kept;
  }
  EXPECT_FALSE(gone) << "a sub-menu the entry does not own stays";
  {
    MMenuItem item(MStringT<60>("Sub"), MStdIcon::Enum(0), 1, 0);
    // The same object as in the block above, which left it alive. This entry deletes it, so the
    // test needs no delete of its own.
    item.SubMenu = kept;
    item.DeleteSubMenu = 1;
  }
  EXPECT_TRUE(gone) << "an owned sub-menu goes with its entry";
}
