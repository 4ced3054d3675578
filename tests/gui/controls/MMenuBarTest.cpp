// Menu bars and menus from definitions: entries, icons, ids and sub-menus of their own, separators; the bar's
// geometry, menu mode with choices and cancels through the modal layer, entries without menus, keys and painting.

#include "gui/controls/MMenuBar.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MControlXmlLoader.h"
#include "gui/MSTML.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "runtime/MGlobals.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
  std::string Text(MStringT<60> const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  struct Counter : MEventTarget
  {
    std::vector<MOnMenuParams> Menus;
    int Clicks = 0;
    void OnMenu(MOnMenuParams& p) { Menus.push_back(p); }
    void OnClick(MOnNotifyParams&) { ++Clicks; }
  };

  char const* const Definition =
      "<window><menubar><item text=\"File\" itemheight=\"25\"><item text=\"Open\" icon=\"save\" id=\"12\"/>"
      "<item text=\"Recent\" icon=\"\" minvisiblerows=\"7\"><item text=\"A\" id=\"5\"/><item text=\"B\" "
      "icon=\"nosuchicon\"/></item><item text=\"Quit\" icon=\"LEFT\" id=\"-3\"/></item><item text=\"Help\"/>"
      "</menubar></window>";
} // namespace

TEST(MMenuBar, TheDefinitionMakesEntriesMenusAndSubMenusOfTheirOwn)
{
  MGuiTestBed bed;
  MGlobalsInstance.CreateControlXmlLoader();
  auto window = bed.MakeWindow({300, 200});
  window->LoadDefinition(*MTest::ParseXml(Definition));
  auto* bar = dynamic_cast<MMenuBar*>(&window->GetChild(0));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->ControlType, MControlType::Menubar);
  EXPECT_EQ(bar->LayoutRatio.y, 0);
  EXPECT_TRUE(bar->GetFlag(MControl::Flag::HoverLook));
  EXPECT_EQ(bar->Selected, -1);
  ASSERT_EQ(bar->GetCount(), 2);
  EXPECT_EQ(Text(bar->Entries[0]->Content.GetText()), "File");
  EXPECT_EQ(bar->Entries[1]->Menu, nullptr) << "an entry without nested items has no menu";
  EXPECT_FALSE(bar->Entries[1]->HasMenu());
  MMenu* file = bar->Entries[0]->Menu;
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(bar->Entries[0]->Flags & MMenuBar::Item::DeleteMenu);
  EXPECT_EQ(&file->GetOwner(), bar);
  EXPECT_EQ(file->FixedItemHeight, 25) << "the bar entry's list-box attributes are its menu's";
  ASSERT_EQ(file->GetCount(), 3) << "the menu keeps only its own entries";

  struct Entry
  {
    MMenu const* Menu;
    int Index;
    char const* Text;
    int Icon;
    long long Id;
  };
  MMenu const* recent = static_cast<MMenu const*>(file->GetItem(1).SubMenu);
  ASSERT_NE(recent, nullptr);
  Entry const entries[] = {
      {file, 0, "Open", int(MStdIcon::Save), 12},
      {file, 1, "Recent", 0, 0},
      {file, 2, "Quit", 0, -3},
      {recent, 0, "A", -1, 5},
      {recent, 1, "B", 0, 0},
  };
  for (Entry const& e : entries)
  {
    MMenuItem const& item = e.Menu->GetItem(e.Index);
    EXPECT_EQ(Text(item.Title), e.Text);
    EXPECT_EQ(item.Icon, e.Icon) << e.Text;
    EXPECT_EQ(item.Id, e.Id) << e.Text;
    EXPECT_FALSE(item.Bold) << e.Text;
  }
  EXPECT_EQ(file->GetItem(0).SubMenu, nullptr);
  EXPECT_TRUE(file->GetItem(1).DeleteSubMenu);
  ASSERT_EQ(recent->GetCount(), 2);
  EXPECT_NE(&const_cast<MMenu*>(recent)->GetList(), &file->GetList());
  EXPECT_NE(const_cast<MMenu*>(recent)->Provider, file->Provider);
  EXPECT_EQ(recent->MinVisibleRows, 7) << "a sub-menu reads its own attributes";
  EXPECT_EQ(recent->FixedItemHeight, 25) << "and takes its parent's settings";
  EXPECT_EQ(file->MinVisibleRows, 2);
  EXPECT_TRUE(const_cast<MMenu*>(recent)->GetListFlag(MListBox::SkipDisabled));
  EXPECT_TRUE(const_cast<MMenu*>(recent)->GetListFlag(MListBox::OwnsProvider));
}

TEST(MMenuBar, SeparatorsNeverStartAMenu)
{
  MControl owner;
  MMenu menu(owner, MStringT<60>("M"));
  menu.AddSeparator();
  EXPECT_EQ(menu.GetCount(), 0);
  menu.Add(new MMenuItem(MStringT<60>("A"), MStdIcon::Enum(-1), 1, 0));
  menu.Add(new MMenuItem(MStringT<60>("B"), MStdIcon::Enum(-1), 2, 0));
  menu.AddSeparator();
  ASSERT_EQ(menu.GetCount(), 3);
  MMenuItem const& line = menu.GetItem(2);
  EXPECT_FALSE(line.IsEnabled());
  EXPECT_TRUE(line.Separator);
  EXPECT_EQ(line.SubMenu, nullptr);
  ASSERT_NE(line.Content.GetSTML(), nullptr);
  EXPECT_EQ(Text(line.Content.GetSTML()->GetText()), "<hline>");
  EXPECT_EQ(line.Content.GetAlignment(), 1);
}

namespace
{
  /// Placeholder colours told apart (the selected entry's fill is blue), and an overlap of entries to choose.
  class BarStyle : public MTestStyle
  {
  public:
    int Overlap = 0;
    MColor GetColor(MStdColor::Enum color, MControl*, int) override
    {
      return color == MStdColor::Blue ? MColor(0, 0, 200) : MColor(200, 0, 0);
    }
    int GetMetrics(MStyleMetrics::Enum metric) const override
    {
      return metric == MStyleMetrics::MenuBarOverlapSize ? Overlap : MTestStyle::GetMetrics(metric);
    }
  };

  /// A bar at the top of a 300 × 100 window with three image entries 20, 30 and 40 pixels wide and 10 high; the
  /// first two have menus of two entries (ids 1, 2 and 3, 4).
  struct Bar
  {
    BarStyle Style;
    // Before the window: the entries' contents borrow them.
    MBitmap Images[3] = {MBitmap({20, 10}), MBitmap({30, 10}), MBitmap({40, 10})};
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window = Bed.NewWindow({300, 100});
    MMenuBar* B = new MMenuBar(*Window, MStringT<60>("Bar"));
    Counter Events;

    explicit Bar(int overlap = 0)
    {
      Style.Overlap = overlap;
      Window->SetStyle(&Style);
      for (int i = 0; i < 3; ++i)
      {
        MContent content;
        content.SetBitmap(Images[i]);
        MMenu* menu = nullptr;
        if (i < 2)
        {
          menu = new MMenu(*B, MStringT<60>(i ? "Edit" : "File"));
          menu->Add(new MMenuItem(MStringT<60>("X"), MStdIcon::Enum(-1), 2 * i + 1, 0));
          menu->Add(new MMenuItem(MStringT<60>("Y"), MStdIcon::Enum(-1), 2 * i + 2, 0));
        }
        B->Add(std::make_unique<MMenuBar::Item>(content, menu, 1, 1)).OnClick.Add(&Events, &Counter::OnClick);
      }
      B->OnMenu.Add(&Events, &Counter::OnMenu);
      B->SetPosition(MVector2DT<int>(0, 0));
      B->SetSize(MVector2DT<int>(300, 20));
      Bed.Open(*Window);
    }
    MVector2DT<int> On(int entry) { return MVector2DT<int>(B->GetItemLeft(entry) + 5, 10); }
  };
} // namespace

TEST(MMenuBar, EntriesSitSideBySideWithTheirMarginsAndOverlap)
{
  struct Case
  {
    int Overlap, Width, Second, Third;
  };
  // L = R = 4: entries of 28, 38 and 48 pixels.
  Case const cases[] = {{0, 114, 28, 66}, {2, 110, 26, 62}};
  for (Case const& c : cases)
  {
    Bar b(c.Overlap);
    int w = -1, h = -1;
    b.B->GetMinimalClientAreaSize(w, h);
    EXPECT_EQ(b.B->Entries[2]->Width, 40);
    EXPECT_EQ(w, c.Width) << c.Overlap;
    EXPECT_EQ(h, 10);
    EXPECT_EQ(b.B->GetItemLeft(1), c.Second);
    EXPECT_EQ(b.B->GetItemLeft(2), c.Third);
    // Where entries overlap the first one is hit.
    EXPECT_EQ(b.B->GetItemAtPos(c.Second, 5), c.Overlap ? 0 : 1);
    EXPECT_EQ(b.B->GetItemAtPos(c.Second + c.Overlap, 5), 1);
    EXPECT_EQ(b.B->GetItemAtPos(c.Second - 1, 5), 0);
    EXPECT_EQ(b.B->GetItemAtPos(c.Third + 47, 5), 2);
    EXPECT_EQ(b.B->GetItemAtPos(c.Third + 48, 5), -1);
    EXPECT_EQ(b.B->GetItemAtPos(5, 25), -1) << "below the bar";
    MCursor* cursor = nullptr;
    EXPECT_EQ(b.B->GetCursor(MVector2DT<int>(5, 5), &cursor), MStdCursor::Link);
    EXPECT_NE(b.B->GetCursor(MVector2DT<int>(c.Third + 5, 5), &cursor), MStdCursor::Link) << "no menu";
  }
  MGuiTestBed bed;
  auto window = bed.MakeWindow({100, 50});
  MMenuBar empty(*window, MStringT<60>("Empty"));
  int w = -1, h = -1;
  empty.GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(MMenuBar, APressOpensTheMenuAndAChoiceIsReported)
{
  Bar b;
  // A choice: reported with the menu and its entry, the highlight goes and menu mode ends.
  b.Bed.AnswerMenus({2});
  b.Bed.Down(*b.Window, b.On(0));
  EXPECT_EQ(b.B->Selected, 0);
  EXPECT_EQ(b.Bed.MenuTitles, (std::vector<std::string>{"File"}));
  b.Bed.Move(*b.Window, MVector2DT<int>(b.On(0).x + 2, 10));
  EXPECT_EQ(b.Bed.MenuTitles.size(), 1u) << "moving over the open entry does not run its menu again";
  b.Bed.Up(*b.Window, b.On(0));
  b.Bed.Drain();
  EXPECT_EQ(b.B->Selected, -1) << "the menu's close ran";
  EXPECT_TRUE(b.Events.Menus.empty()) << "and queued the report for the next tick";
  b.Bed.Drain();
  ASSERT_EQ(b.Events.Menus.size(), 1u);
  EXPECT_EQ(b.Events.Menus[0].Menu, b.B->Entries[0]->Menu);
  EXPECT_EQ(static_cast<MMenuItem*>(b.Events.Menus[0].Entry)->Id, 2);
  EXPECT_EQ(b.B->Selected, -1);
  EXPECT_EQ(b.B->MenuMode, 0);
  // A cancel: the entry stays highlighted, menu mode ends, nothing is reported.
  b.Bed.AnswerMenus({});
  b.Bed.Down(*b.Window, b.On(1));
  b.Bed.Up(*b.Window, b.On(1));
  b.Bed.Drain();
  EXPECT_EQ(b.Events.Menus.size(), 1u);
  EXPECT_EQ(b.B->Selected, 1);
  EXPECT_EQ(b.B->MenuMode, 0);
  EXPECT_FALSE(b.B->GetFlag(62));
  // Out of menu mode the pointer only highlights.
  b.Bed.Move(*b.Window, b.On(0));
  EXPECT_EQ(b.B->Selected, 0);
  EXPECT_EQ(b.Bed.MenuTitles.size(), 2u);
  // An entry without a menu: its click and the bar's report without a menu; menu mode stays off.
  b.Bed.Down(*b.Window, b.On(2));
  b.Bed.Drain();
  EXPECT_EQ(b.Events.Clicks, 1);
  ASSERT_EQ(b.Events.Menus.size(), 2u);
  EXPECT_EQ(b.Events.Menus[1].Menu, nullptr);
  EXPECT_EQ(b.Events.Menus[1].Entry, b.B->Entries[2].get());
  EXPECT_EQ(b.B->Selected, -1);
  EXPECT_EQ(b.B->MenuMode, 0);
}

TEST(MMenuBar, KeysMoveAlongTheBarWithoutWrapping)
{
  Bar b;
  auto key = [&](int code, int kind = 13)
  {
    MSystemEventParams e;
    e.Kind = kind;
    e.KeyCode = code;
    return b.B->Event(e);
  };
  struct Step
  {
    int Key, Selected;
  };
  Step const steps[] = {{MSystemEventParams::KeyLeft, 0},  {MSystemEventParams::KeyLeft, 0},
                        {MSystemEventParams::KeyRight, 1}, {MSystemEventParams::KeyRight, 2},
                        {MSystemEventParams::KeyRight, 2}, {MSystemEventParams::KeyLeft, 1}};
  for (Step const& s : steps)
  {
    EXPECT_EQ(key(s.Key), 1);
    EXPECT_EQ(key(s.Key, 14), 1) << "released arrows are swallowed";
    EXPECT_EQ(b.B->Selected, s.Selected);
  }
  EXPECT_TRUE(b.Bed.MenuTitles.empty()) << "out of menu mode no menu opens";
  // Enter switches menu mode on and shows the highlighted entry's menu; Right then moves to the neighbour's.
  b.Bed.AnswerMenus({});
  EXPECT_EQ(key(MSystemEventParams::KeyReturn), 1);
  EXPECT_EQ(b.Bed.MenuTitles, (std::vector<std::string>{"Edit"}));
  EXPECT_EQ(key(MSystemEventParams::KeyLeft), 1);
  EXPECT_EQ(b.Bed.MenuTitles, (std::vector<std::string>{"Edit", "File"}));
  // Losing the focus removes the highlight.
  key(0, 17);
  EXPECT_EQ(b.B->Selected, -1);
}

TEST(MMenuBar, TheSelectedEntryIsPaintedInItsFrame)
{
  Bar b;
  b.B->Selected = 1;
  b.Window->Invalidate();
  b.Bed.Paint(*b.Window);
  std::uint32_t const blue = MColor(0, 0, 200).GetWord();
  EXPECT_EQ(b.Bed.Pixel(*b.Window, 28, 19).GetWord(), blue);
  EXPECT_EQ(b.Bed.Pixel(*b.Window, 65, 0).GetWord(), blue);
  EXPECT_NE(b.Bed.Pixel(*b.Window, 27, 19).GetWord(), blue);
  EXPECT_NE(b.Bed.Pixel(*b.Window, 66, 0).GetWord(), blue);
}

TEST(MMenuBar, AnEntryForgetsAMenuDestroyedElsewhere)
{
  Bar b;
  delete b.B->Entries[1]->Menu;
  EXPECT_EQ(b.B->Entries[1]->Menu, nullptr);
  EXPECT_FALSE(b.B->Entries[1]->HasMenu());
  // A press is now a click of an entry without a menu.
  b.Bed.Down(*b.Window, b.On(1));
  b.Bed.Drain();
  ASSERT_EQ(b.Events.Menus.size(), 1u);
  EXPECT_EQ(b.Events.Menus[0].Menu, nullptr);
  EXPECT_EQ(b.Events.Menus[0].Entry, b.B->Entries[1].get());
  EXPECT_TRUE(b.Bed.MenuTitles.empty());
}
