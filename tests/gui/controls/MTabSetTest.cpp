// The tab set: the tabs' rectangles in each fitting mode, scrolling that never goes below 0, the scroll buttons,
// selection with its storage and notifications, keys, pages, the context menu, definitions, state and painting;
// enable flags with their buttons, containers and events, and Ctrl presses.

#include "gui/controls/MTabSet.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MContainer.h"
#include "gui/controls/MMenu.h"
#include "gui/controls/MPanel.h"
#include "gui/controls/MRepeaterButton.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  MSystemEventParams Key(int kind, int code)
  {
    MSystemEventParams e;
    e.Kind = kind;
    e.KeyCode = code;
    return e;
  }

  /// The test style with the tab colours told apart: "shape" red, "blue" blue.
  class TabStyle : public MTestStyle
  {
  public:
    MColor GetColor(MStdColor::Enum color, MControl*, int) override
    {
      if (color == MStdColor::Shape)
        return MColor(255, 0, 0);
      if (color == MStdColor::Blue)
        return MColor(0, 0, 255);
      return MColor(0, 0, 0);
    }
  };

  /// A tab set of `width` × 20 at (0, 0) with tabs whose measured widths are given (the window has a constant size,
  /// so nothing measures them again), and a change counter.
  struct Scene : MEventTarget
  {
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window = Bed.NewWindow({400, 100});
    MTabSet* Tabs = nullptr;
    int Changes = 0;

    Scene(std::vector<int> widths, int width, int fit = 1)
    {
      Tabs = new MTabSet(*Window, MStringT<60>("Tabs"), fit);
      Tabs->SetPosition(MVector2DT<int>(0, 0));
      Tabs->SetSize(MVector2DT<int>(width, 20));
      for (int w : widths)
        Tabs->AddButton(MContent(MStringT<60>("T"), MContent::TextOptions()), nullptr).MeasuredWidth = w;
      Tabs->OnChange.Add(this, &Scene::Changed);
      Bed.Open(*Window);
    }
    void Changed(MOnNotifyParams&) { ++Changes; }
  };
}

TEST(MTabSet, WithoutTabsNothingShowsAndNothingSelects)
{
  Scene s({}, 200, 0);
  int w = 5, h = 5;
  s.Tabs->GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_FALSE(s.Tabs->GetLeftButton()->IsVisible());
  EXPECT_FALSE(s.Tabs->GetRightButton()->IsVisible());
  s.Tabs->SetSelected(MTypeStorage<int, int>(2), 1);
  s.Bed.Drain();
  EXPECT_EQ(s.Changes, 0);
  EXPECT_EQ(s.Tabs->GetSelected(), 0);
  // Only the style's background: no tab is painted.
  s.Window->Invalidate();
  s.Bed.Paint(*s.Window);
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 10, 10), MTestStyle::ColorOf(MControlType::Tabset));
}

TEST(MTabSet, TabRectanglesInEachFittingMode)
{
  // Left 4, right 4, overlap 2: a tab is 8 wider than its content and neighbours step by 6 beyond it.
  struct Case
  {
    int width;  // of the tab set (and its client area)
    int fit;
    bool equal;
    std::vector<int> lefts, rights;
  } const cases[] = {
      // Proportional: 10, 20, 30 with 9 spare pixels get 3 each.
      {88, 1, false, {0, 19, 48}, {21, 50, 87 + 2}},
      // With 10 spare pixels 3, 3 and 4.
      {89, 1, false, {0, 19, 48}, {21, 50, 88 + 2}},
      // No spare width: the tabs' own widths, the last ending the overlap beyond the edge.
      {79, 1, false, {0, 16, 42}, {18, 44, 78 + 2}},
      // Equal widths: V = 87 - 12 - 8 = 67 shared as 22, 22, 23; the last ends on the edge.
      {88, 1, true, {0, 6 + 22, 12 + 44}, {8 + 22, 8 + 6 + 44, 87}},
      // Scrolling: neighbours overlap by one pixel less.
      {300, 0, false, {0, 16, 42}, {17, 43, 79}},
  };
  for (Case const& c : cases)
  {
    Scene s({10, 20, 30}, c.width, c.fit);
    s.Tabs->SetEqualWidths(c.equal);
    for (int p = 0; p < 3; ++p)
    {
      MRectT<int> const r = s.Tabs->GetButtonRect(p);
      EXPECT_EQ(r.left, c.lefts[std::size_t(p)]) << "width " << c.width << " tab " << p;
      EXPECT_EQ(r.right, c.rights[std::size_t(p)]) << "width " << c.width << " tab " << p;
      EXPECT_EQ(r.top, 0);
      EXPECT_EQ(r.bottom, 19);
      // Neighbours overlap by the overlap size, by one pixel less while scrolling.
      if (p < 2)
      {
        EXPECT_EQ(r.right - s.Tabs->GetButtonRect(p + 1).left, c.fit ? 2 : 1);
      }
    }
  }
}

TEST(MTabSet, ScrollingNeverGoesBelowZero)
{
  // Five tabs of 50 in 100 pixels (the scroll buttons take their part).
  Scene s({50, 50, 50, 50, 50}, 100, 0);
  EXPECT_TRUE(s.Tabs->GetLeftButton()->IsVisible());
  EXPECT_TRUE(s.Tabs->GetRightButton()->IsVisible());
  EXPECT_EQ(s.Tabs->GetScrollOffset(), 0);
  MOnClickParams click;
  s.Tabs->OnLeftButtonClick(click);
  EXPECT_EQ(s.Tabs->GetScrollOffset(), 0);
  s.Tabs->EnsureVisible(4);
  EXPECT_GT(s.Tabs->GetScrollOffset(), 0);
  EXPECT_EQ(s.Tabs->GetButtonRect(4).right, s.Tabs->GetClientRect().right);
  EXPECT_TRUE(s.Tabs->GetLeftButton()->IsEnabled());
  EXPECT_FALSE(s.Tabs->GetRightButton()->IsEnabled());
  s.Tabs->EnsureVisible(0);
  EXPECT_EQ(s.Tabs->GetScrollOffset(), 0);
  s.Tabs->OnRightButtonClick(click);
  EXPECT_GT(s.Tabs->GetScrollOffset(), 0);
  for (int i = 0; i < 10; ++i)
    s.Tabs->OnLeftButtonClick(click);
  EXPECT_EQ(s.Tabs->GetScrollOffset(), 0);
  // Fitting all tabs hides the scroll buttons.
  Scene fit({50, 50}, 100, 1);
  EXPECT_FALSE(fit.Tabs->GetLeftButton()->IsVisible());
  EXPECT_FALSE(fit.Tabs->GetRightButton()->IsVisible());
}

TEST(MTabSet, SelectionByMouseKeysStorageAndState)
{
  Scene s({10, 20, 30}, 88, 1);
  s.Bed.Click(*s.Window, {25, 10});
  s.Bed.Drain();
  EXPECT_EQ(s.Tabs->GetSelected(), 1);
  EXPECT_EQ(s.Changes, 1);
  // Reselecting sends nothing.
  s.Bed.Click(*s.Window, {30, 10});
  s.Bed.Drain();
  EXPECT_EQ(s.Changes, 1);
  // Right on the last tab and Left on the first are consumed and change nothing.
  EXPECT_EQ(s.Tabs->Event(Key(13, MSystemEventParams::KeyRight)), 1);
  EXPECT_EQ(s.Tabs->GetSelected(), 2);
  EXPECT_EQ(s.Tabs->Event(Key(13, MSystemEventParams::KeyRight)), 1);
  EXPECT_EQ(s.Tabs->Event(Key(14, MSystemEventParams::KeyRight)), 1);
  EXPECT_EQ(s.Tabs->GetSelected(), 2);
  s.Tabs->SetSelected(MTypeStorage<int, int>(0), 0);
  EXPECT_EQ(s.Tabs->Event(Key(13, MSystemEventParams::KeyLeft)), 1);
  EXPECT_EQ(s.Tabs->GetSelected(), 0);
  s.Bed.Drain();
  EXPECT_EQ(s.Changes, 2);

  // Saved state: 7 among three tabs selects the third, a negative one the first.
  MXmlItem state;
  state.SetAttribute("selected", MVariant(7));
  s.Tabs->LoadState(state);
  EXPECT_EQ(s.Tabs->GetSelected(), 2);
  state.SetAttribute("selected", MVariant(-4));
  s.Tabs->LoadState(state);
  EXPECT_EQ(s.Tabs->GetSelected(), 0);
  MXmlItem saved;
  s.Tabs->SetSelected(MTypeStorage<int, int>(1), 0);
  ASSERT_TRUE(s.Tabs->SaveState(saved));
  ASSERT_TRUE(saved.HasAttribute("selected"));
  EXPECT_EQ(saved.GetAttribute().GetInt32(), 1);

  // A bound selection: the outside integer is read clamped and receives the clamped value.
  int outside = 9;
  s.Tabs->SetSelected(MTypeStorage<int, int>::Bind(outside), 0);
  EXPECT_EQ(s.Tabs->GetSelected(), 2);
  EXPECT_EQ(outside, 2);
  s.Tabs->SetSelected(MTypeStorage<int, int>(0), 0);
  EXPECT_EQ(outside, 0);
}

TEST(MTabSet, PagesFollowTheSelection)
{
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.NewWindow({200, 100});
  auto* tabs = new MTabSet(*window, MStringT<60>("Tabs"), 1);
  auto* first = new MPanel(*window, MStringT<60>("P1"));
  auto* second = new MPanel(*window, MStringT<60>("P2"));
  tabs->AddButton(MContent(MStringT<60>("A"), MContent::TextOptions()), first);
  tabs->AddButton(MContent(MStringT<60>("B"), MContent::TextOptions()), second);
  EXPECT_TRUE(first->IsVisible());
  EXPECT_FALSE(second->IsVisible());
  bed.Open(*window);
  tabs->SetSelected(MTypeStorage<int, int>(1), 0);
  EXPECT_FALSE(first->IsVisible());
  EXPECT_TRUE(second->IsVisible());
}

TEST(MTabSet, RightClicksOpenTheMenuOnlyWithoutFitting)
{
  Scene fit({10, 20, 30}, 88, 1);
  fit.Bed.Down(*fit.Window, {25, 10}, 1);
  fit.Bed.Up(*fit.Window, {25, 10}, 1);
  EXPECT_EQ(fit.Tabs->GetContextMenu(), nullptr);

  Scene s({10, 20, 30}, 300, 0);
  s.Bed.AnswerMenus({2});
  s.Bed.Down(*s.Window, {25, 10}, 1);
  s.Bed.Up(*s.Window, {25, 10}, 1);
  ASSERT_NE(s.Tabs->GetContextMenu(), nullptr);
  EXPECT_EQ(MStringDetail::EncodeUtf8(s.Tabs->GetContextMenu()->GetName()), "MTabSetContextMenu");
  EXPECT_EQ(s.Tabs->GetContextMenu()->GetCount(), 3);
  s.Bed.Drain();
  s.Bed.Drain();
  EXPECT_EQ(s.Tabs->GetSelected(), 2);
  EXPECT_GE(s.Changes, 1);
}

TEST(MTabSet, DefinitionsAndHelp)
{
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.MakeWindow({300, 200});
  std::unique_ptr<MXmlItem> item = MTest::ParseXml("<window><tabset fitallbuttons=\"false\"><items><item text=\"One\"/>"
                                         "<item text=\"Two\"/><other/></items></tabset><tabset/></window>");
  window->LoadDefinition(*item);
  ASSERT_EQ(window->GetChildCount(), 2);
  auto* tabs = dynamic_cast<MTabSet*>(&window->GetChild(0));
  ASSERT_NE(tabs, nullptr);
  EXPECT_FALSE(tabs->FitAllButtons);
  ASSERT_EQ(tabs->GetCount(), 2);
  EXPECT_EQ(MStringDetail::EncodeUtf8(tabs->GetButton(1).Content.GetText()), "Two");
  auto* plain = dynamic_cast<MTabSet*>(&window->GetChild(1));
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->FitAllButtons);
  EXPECT_EQ(plain->GetCount(), 0);
  MXmlItem help;
  tabs->GetHelpInfo(help);
  ASSERT_TRUE(help.HasAttribute("controlname"));
  EXPECT_EQ(MStringDetail::EncodeUtf8(help.GetAttribute().GetString()), "Tab-set");
  EXPECT_EQ(help.GetSubItemCount(), 4);
}

TEST(MTabSet, PaintsTheSelectedTabLast)
{
  TabStyle style;
  Scene s({10, 20, 30}, 88, 1);
  s.Window->SetStyle(&style);
  s.Tabs->SetSelected(MTypeStorage<int, int>(1), 0);
  s.Window->Invalidate();
  s.Bed.Paint(*s.Window);
  MColor const red(255, 0, 0), blue(0, 0, 255);
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 5, 10), blue);
  // The selected tab covers its neighbours' overlaps.
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 19, 10), red);
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 21, 0), red);
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 50, 19), red);
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 51, 10), blue);
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 87, 10), blue);
  s.Window->SetStyle(nullptr);
}

namespace
{
  /// Counts the enable events: the tab set's (with the positions) and one tab's own.
  struct EnableCounter : MEventTarget
  {
    std::vector<int> Positions;
    int Own = 0;
    void Changed(MOnItemParams<int>& params) { Positions.push_back(params.Value); }
    void OwnChanged(MOnNotifyParams&) { ++Own; }
  };
}

TEST(MTabSet, DoubleClickOnADisabledTabEnablesIt)
{
  Scene s({10, 20, 30}, 88, 1);
  EnableCounter counter;
  s.Tabs->OnEnableChange.Add(&counter, &EnableCounter::Changed);
  s.Tabs->GetButton(1).OnEnable.Add(&counter, &EnableCounter::OwnChanged);
  char flag = 0;
  s.Tabs->SetEnableFlag(1, &flag);
  // Tab 1 spans 19..50 with no container width measured; its right end holds the enable button's container.
  s.Bed.Send(*s.Window, MSystemEventParams::LeftDoubleClick, {25, 10});
  EXPECT_EQ(flag, 1);
  s.Bed.Drain();
  EXPECT_EQ(counter.Positions, std::vector<int>{1});
  EXPECT_EQ(counter.Own, 1);
  // Anything but 0 becomes 0.
  flag = 7;
  s.Bed.Send(*s.Window, MSystemEventParams::LeftDoubleClick, {25, 10});
  EXPECT_EQ(flag, 0);
  s.Bed.Drain();
  EXPECT_EQ(counter.Positions, (std::vector<int>{1, 1}));
  EXPECT_EQ(counter.Own, 2);
  EXPECT_EQ(s.Tabs->GetSelected(), 0);
  // A tab without an enable flag: a double click selects like a press, and no enable event.
  s.Bed.Send(*s.Window, MSystemEventParams::LeftDoubleClick, {70, 10});
  s.Bed.Drain();
  EXPECT_EQ(s.Tabs->GetSelected(), 2);
  EXPECT_EQ(counter.Positions.size(), 2u);
  EXPECT_EQ(s.Changes, 1);
}

TEST(MTabSet, DisabledTabsShowTheirContentDimmed)
{
  Scene s({10}, 88, 1);
  MTabSet::Button const& tab = s.Tabs->GetButton(0);
  EXPECT_EQ(tab.DimmedContent.GetTextAlpha(), 80);
  EXPECT_EQ(tab.DimmedContent.GetImageAlpha(), 80);
  EXPECT_EQ(tab.Content.GetTextAlpha(), 255);
  EXPECT_EQ(MStringDetail::EncodeUtf8(tab.DimmedContent.GetText()), "T");
}

TEST(MTabSet, EnableButtonsSitInTheTabsContainer)
{
  Scene s({10, 20, 30}, 88, 1);
  EnableCounter counter;
  s.Tabs->OnEnableChange.Add(&counter, &EnableCounter::Changed);
  char flag = 0;
  s.Tabs->SetEnableFlag(2, &flag);
  MTabSet::Button& tab = s.Tabs->GetButton(2);
  ASSERT_NE(tab.Container, nullptr);
  ASSERT_NE(tab.EnableButton, nullptr);
  EXPECT_EQ(s.Tabs->GetButton(0).Container, nullptr);
  EXPECT_EQ(MStringDetail::EncodeUtf8(tab.Container->GetName()), "TabContainer");
  EXPECT_EQ(MStringDetail::EncodeUtf8(tab.EnableButton->GetName()), "Enable");
  EXPECT_TRUE(tab.Container->GetFlag(MControl::Flag::OverlayControl));
  EXPECT_EQ(tab.Container->ControlType, MControlType::Empty);
  EXPECT_EQ(tab.EnableButton->ControlType, MControlType::Nobackground);
  EXPECT_EQ(tab.EnableButton->ClickedAlpha, 0);
  EXPECT_EQ(tab.EnableButton->LayoutRatio.x, 0);
  EXPECT_TRUE(tab.EnableButton->GetButtonFlag(MButton::ButtonFlag::Switchable));
  EXPECT_EQ(tab.EnableButton->Switched.Pointer, &flag);
  ASSERT_EQ(tab.ContainerButtons.size(), 1u);
  // The first button of an empty container gets no spacer before it.
  MLayout& layout = *tab.Container->GetLayouts().front();
  EXPECT_EQ(layout.GetCount(), 1);
  // The container sits at the tab's right end, inside the tab's right size.
  MRectT<int> const r = s.Tabs->GetButtonRect(2);
  int const w = tab.Container->GetMinimalSize().x;
  EXPECT_EQ(tab.Container->GetPosition().x, r.right - s.Tabs->GetRightSize() - w);
  EXPECT_EQ(tab.Container->GetPosition().y, r.top);
  EXPECT_EQ(tab.Container->GetSize().y, r.bottom - r.top + 1);

  // A later button: a spacer first only when asked and the container already holds a control.
  auto* plain =
      new MButton(*tab.Container, MStringT<60>("Other"), MContent(MStringT<60>("x"), MContent::TextOptions()));
  s.Tabs->AddTabContainerButton(tab, *plain, 0);
  EXPECT_EQ(layout.GetCount(), 2);
  auto* spaced =
      new MButton(*tab.Container, MStringT<60>("More"), MContent(MStringT<60>("y"), MContent::TextOptions()));
  s.Tabs->AddTabContainerButton(tab, *spaced, 1);
  EXPECT_EQ(layout.GetCount(), 4);
  EXPECT_EQ(tab.ContainerButtons.size(), 3u);
  // An empty tab's container takes a first button without a spacer even when asked for one.
  auto* first = new MButton(*s.Tabs, MStringT<60>("First"), MContent(MStringT<60>("z"), MContent::TextOptions()));
  s.Tabs->AddTabContainerButton(s.Tabs->GetButton(0), *first, 1);
  EXPECT_EQ(s.Tabs->GetButton(0).Container->GetLayouts().front()->GetCount(), 1);

  // Clicking the enable button toggles the flag and queues the tab set's event with the tab's position.
  tab.EnableButton->Click();
  EXPECT_EQ(flag, 1);
  s.Bed.Drain();
  EXPECT_EQ(counter.Positions, std::vector<int>{2});

  // Without the flag the button hides; with the option off too.
  s.Tabs->SetEnableFlag(2, nullptr);
  EXPECT_FALSE(tab.EnableButton->IsVisible());
  s.Tabs->SetEnableFlag(2, &flag);
  EXPECT_TRUE(tab.EnableButton->IsVisible());
  s.Tabs->SetEnableButtons(false);
  s.Tabs->ActualiseSubControls();
  EXPECT_FALSE(tab.EnableButton->IsVisible());
}

TEST(MTabSet, CtrlPressSelectsOnlyTabsWithoutPages)
{
  Scene s({10, 20, 30}, 88, 1);
  auto* page = new MPanel(*s.Window, MStringT<60>("Page"));
  s.Tabs->GetButton(2).Page = page;
  // Without a page: selected like a plain press.
  s.Bed.Click(*s.Window, {25, 10}, 0, MSystemEventParams::CommandKey);
  s.Bed.Drain();
  EXPECT_EQ(s.Tabs->GetSelected(), 1);
  EXPECT_EQ(s.Changes, 1);
  // With a page and pop-ups off: consumed, nothing changes.
  EXPECT_FALSE(s.Tabs->GetPopUps());
  MSystemEventParams press;
  press.Kind = MSystemEventParams::LeftDown;
  press.Flags = MSystemEventParams::CommandKey;
  press.Position = MVector2DT<int>(70, 10);
  EXPECT_EQ(s.Tabs->Event(press), 1);
  s.Bed.Drain();
  EXPECT_EQ(s.Tabs->GetSelected(), 1);
  EXPECT_EQ(s.Changes, 1);
  // Without Ctrl the paged tab selects.
  press.Flags = 0;
  EXPECT_EQ(s.Tabs->Event(press), 1);
  EXPECT_EQ(s.Tabs->GetSelected(), 2);
}

namespace
{
  struct ReorderCounter : MEventTarget
  {
    std::vector<std::pair<int, int>> Moves;
    void Moved(MOnItemParams<MVector2DT<int>>& params) { Moves.emplace_back(params.Value.x, params.Value.y); }
  };

  MVector2DT<int> CentreOf(MTabSet& tabs, int position)
  {
    MRectT<int> const r = tabs.GetButtonRect(position);
    return MVector2DT<int>((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  std::string Texts(MTabSet& tabs)
  {
    std::string texts;
    for (int i = 0; i < tabs.GetCount(); ++i)
      texts += MStringDetail::EncodeUtf8(tabs.GetButton(i).Content.GetText());
    return texts;
  }
}

TEST(MTabSet, DraggingReordersOnlyWithADisplayOrderList)
{
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.NewWindow({400, 100});
  auto* tabs = new MTabSet(*window, MStringT<60>("Tabs"), 1);
  tabs->SetPosition(MVector2DT<int>(0, 0));
  tabs->SetSize(MVector2DT<int>(300, 20));
  std::vector<MPanel*> pages;
  for (char const* text : {"A", "B", "C", "D"})
  {
    pages.push_back(new MPanel(*window, MStringT<60>(text)));
    tabs->AddButton(MContent(MStringT<60>(text), MContent::TextOptions()), pages.back()).MeasuredWidth = 40;
  }
  ReorderCounter counter;
  tabs->OnReorder.Add(&counter, &ReorderCounter::Moved);
  bed.Open(*window);

  // Without the list a drag only selects where it was pressed.
  bed.Down(*window, CentreOf(*tabs, 0));
  bed.Move(*window, CentreOf(*tabs, 2));
  bed.Up(*window, CentreOf(*tabs, 2));
  EXPECT_EQ(Texts(*tabs), "ABCD");
  EXPECT_EQ(tabs->GetSelected(), 0);
  EXPECT_TRUE(counter.Moves.empty());
  EXPECT_EQ(tabs->GetDisplayOrder(), nullptr);

  tabs->CreateDisplayOrder();
  ASSERT_NE(tabs->GetDisplayOrder(), nullptr);
  EXPECT_EQ(*tabs->GetDisplayOrder(), (std::vector<int>{0, 1, 2, 3}));
  // Over the selected tab the cursor says the tab can be moved.
  MCursor* cursor = nullptr;
  EXPECT_EQ(tabs->GetCursor(CentreOf(*tabs, 0), &cursor), MStdCursor::Move);
  // Dragging A over C moves it there (B and C shift left), then back over the first place.
  bed.Down(*window, CentreOf(*tabs, 0));
  EXPECT_EQ(tabs->GetPressedTab(), 0);
  bed.Move(*window, CentreOf(*tabs, 2));
  EXPECT_EQ(Texts(*tabs), "BCAD");
  EXPECT_EQ(*tabs->GetDisplayOrder(), (std::vector<int>{1, 2, 0, 3}));
  EXPECT_EQ(tabs->GetSelected(), 2);
  EXPECT_EQ(tabs->GetPressedTab(), 2);
  EXPECT_TRUE(pages[0]->IsVisible());
  EXPECT_FALSE(pages[2]->IsVisible());
  bed.Move(*window, CentreOf(*tabs, 0));
  EXPECT_EQ(Texts(*tabs), "ABCD");
  EXPECT_EQ(tabs->GetSelected(), 0);
  bed.Move(*window, CentreOf(*tabs, 3));
  EXPECT_EQ(Texts(*tabs), "BCDA");
  bed.Up(*window, CentreOf(*tabs, 3));
  EXPECT_EQ(tabs->GetPressedTab(), -1);
  EXPECT_EQ((counter.Moves), (std::vector<std::pair<int, int>>{{0, 2}, {2, 0}, {0, 3}}));
  // After the release moves drag nothing.
  bed.Move(*window, CentreOf(*tabs, 0));
  EXPECT_EQ(Texts(*tabs), "BCDA");
  EXPECT_EQ(*tabs->GetDisplayOrder(), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(counter.Moves.size(), 3u);
  // A tab added later takes the next index at the end.
  tabs->AddButton(MContent(MStringT<60>("E"), MContent::TextOptions()), nullptr);
  EXPECT_EQ(*tabs->GetDisplayOrder(), (std::vector<int>{1, 2, 3, 0, 4}));
  bed.Drain();
}

TEST(MTabSet, PagesShowAsPopUpWindowsOnlyWithTheOption)
{
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.NewWindow({400, 100});
  auto* tabs = new MTabSet(*window, MStringT<60>("Tabs"), 1);
  tabs->SetPosition(MVector2DT<int>(0, 0));
  tabs->SetSize(MVector2DT<int>(300, 20));
  auto* first = new MPanel(*window, MStringT<60>("P1"));
  auto* second = new MPanel(*window, MStringT<60>("P2"));
  tabs->AddButton(MContent(MStringT<60>("A"), MContent::TextOptions()), first).MeasuredWidth = 40;
  tabs->AddButton(MContent(MStringT<60>("B"), MContent::TextOptions()), second).MeasuredWidth = 40;
  tabs->AddButton(MContent(MStringT<60>("C"), MContent::TextOptions()), nullptr).MeasuredWidth = 40;
  bed.Open(*window);
  EXPECT_FALSE(tabs->ShowTabPopup(1));
  EXPECT_FALSE(tabs->IsTabPopupShown(1));

  tabs->SetPopUps(true);
  EXPECT_FALSE(tabs->ShowTabPopup(2)); // no page
  EXPECT_FALSE(tabs->ShowTabPopup(7));
  // Ctrl with a press shows the page as a window captioned with the tab's text; the selection stays.
  bed.Click(*window, CentreOf(*tabs, 1), 0, MSystemEventParams::CommandKey);
  ASSERT_TRUE(tabs->IsTabPopupShown(1));
  EXPECT_TRUE(second->IsTopLevel());
  EXPECT_EQ(MStringDetail::EncodeUtf8(second->GetCaption()), "B");
  EXPECT_EQ(tabs->GetSelected(), 0);
  EXPECT_TRUE(first->IsVisible());
  // Selecting the tab brings its window back instead.
  tabs->SetSelected(MTypeStorage<int, int>(1), 1);
  EXPECT_EQ(tabs->GetSelected(), 0);
  EXPECT_TRUE(tabs->IsTabPopupShown(1));
  // Ctrl again puts the page back.
  bed.Click(*window, CentreOf(*tabs, 1), 0, MSystemEventParams::CommandKey);
  EXPECT_FALSE(tabs->IsTabPopupShown(1));
  EXPECT_EQ(second->GetParent(), window.get());
  EXPECT_FALSE(second->IsVisible());

  // With fitting a right release shows the pop-up; the page's close puts it back.
  bed.Down(*window, CentreOf(*tabs, 1), 1);
  bed.Up(*window, CentreOf(*tabs, 1), 1);
  ASSERT_TRUE(tabs->IsTabPopupShown(1));
  MOnNotifyParams closed;
  closed.Sender = static_cast<MControl*>(second);
  tabs->OnPopupCloseHandler(closed);
  EXPECT_FALSE(tabs->IsTabPopupShown(1));
  EXPECT_EQ(second->GetParent(), window.get());

  // A tab set going away returns its pages first.
  EXPECT_TRUE(tabs->ShowTabPopup(0));
  EXPECT_TRUE(first->IsTopLevel());
  delete tabs;
  EXPECT_EQ(first->GetParent(), window.get());
  EXPECT_FALSE(first->IsTopLevel());
  bed.Drain();
}

namespace
{
  struct ShortcutCounter : MEventTarget
  {
    std::vector<int> Identifiers;
    void Fired(MOnKeyboardShortcutParams& params) { Identifiers.push_back(params.Identifier); }
  };
}

TEST(MTabSet, TheSelectedPagesShortcutsTakeKeysFirst)
{
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.NewWindow({400, 100});
  auto* tabs = new MTabSet(*window, MStringT<60>("Tabs"), 1);
  tabs->SetPosition(MVector2DT<int>(0, 0));
  tabs->SetSize(MVector2DT<int>(300, 20));
  auto* first = new MPanel(*window, MStringT<60>("P1"));
  auto* second = new MPanel(*window, MStringT<60>("P2"));
  tabs->AddButton(MContent(MStringT<60>("A"), MContent::TextOptions()), first);
  tabs->AddButton(MContent(MStringT<60>("B"), MContent::TextOptions()), second);
  tabs->AddButton(MContent(MStringT<60>("C"), MContent::TextOptions()), nullptr);
  ShortcutCounter counter;
  first->OnKeyboardShortcut.Add(&counter, &ShortcutCounter::Fired,
                                MKeyboardShortcut{'K', MSystemEventParams::CommandKey, 0, 0, 5, 0});
  first->OnKeyboardShortcut.Add(&counter, &ShortcutCounter::Fired, MKeyboardShortcut{'E', 0, 0, 1, 6, 0});
  second->OnKeyboardShortcut.Add(&counter, &ShortcutCounter::Fired,
                                 MKeyboardShortcut{MSystemEventParams::KeyRight, 0, 0, 0, 9, 0});
  bed.Open(*window);
  tabs->SetFocus();

  // The first page's shortcut runs; its release goes no further; other modifiers do not match.
  EXPECT_EQ(tabs->PreEvent(nullptr, Key(13, 'K')), 0);
  MSystemEventParams press = Key(13, 'K');
  press.Flags = MSystemEventParams::CommandKey | 0x01;
  EXPECT_EQ(tabs->PreEvent(nullptr, press), 1);
  press.Kind = 14;
  EXPECT_EQ(tabs->PreEvent(nullptr, press), 1);
  // A shortcut marked for pre-processing is not the page's to run here.
  EXPECT_EQ(tabs->PreEvent(nullptr, Key(13, 'E')), 0);
  bed.Drain();
  EXPECT_EQ(counter.Identifiers, std::vector<int>{5});

  // Through the window: the second page's Right takes the key before the tab set moves the selection.
  tabs->SetSelected(MTypeStorage<int, int>(1), 0);
  bed.KeyDown(*window, MSystemEventParams::KeyRight);
  bed.KeyUp(*window, MSystemEventParams::KeyRight);
  bed.Drain();
  EXPECT_EQ(counter.Identifiers, (std::vector<int>{5, 9}));
  EXPECT_EQ(tabs->GetSelected(), 1);
  // A tab without a page: keys go to the tab set.
  tabs->SetSelected(MTypeStorage<int, int>(2), 0);
  EXPECT_EQ(tabs->PreEvent(nullptr, press), 0);
  bed.KeyDown(*window, MSystemEventParams::KeyLeft);
  EXPECT_EQ(tabs->GetSelected(), 1);
}

TEST(MTabSet, ContainersWidenTheirTabs)
{
  for (int fit : {1, 0})
  {
    Scene s({10, 20}, 200, fit);
    s.Tabs->DetectMinimalSize();
    MVector2DT<int> const before = s.Tabs->GetMinimalSize();
    int const plain = s.Tabs->GetButton(1).MeasuredWidth;
    int const other = s.Tabs->GetButton(0).MeasuredWidth;
    char flag = 1;
    s.Tabs->SetEnableFlag(1, &flag);
    // The test style draws no icons: the switch is given a size of its own, taller than the tabs.
    MButton& button = *s.Tabs->GetButton(1).EnableButton;
    button.MinClientSizeX = 12;
    button.MinClientSizeY = before.y + 30;
    s.Tabs->DetectMinimalSize();
    MVector2DT<int> const own = s.Tabs->GetButton(1).Container->GetMinimalSize();
    ASSERT_GE(own.x, 12);
    // The container's width, and a gap of 8 while the tabs scroll; the other tab stays as it was.
    int const gap = fit ? 0 : 8;
    EXPECT_EQ(s.Tabs->GetButton(1).MeasuredWidth, plain + own.x + gap) << "fit " << fit;
    EXPECT_EQ(s.Tabs->GetButton(0).MeasuredWidth, other);
    MVector2DT<int> const after = s.Tabs->GetMinimalSize();
    if (fit)
    {
      EXPECT_EQ(after.x, before.x + own.x);
    }
    EXPECT_GE(after.y, own.y);
  }
}

TEST(MTabSet, LosingTheFocusEndsADrag)
{
  Scene s({40, 40, 40}, 200, 1);
  s.Tabs->CreateDisplayOrder();
  s.Bed.Down(*s.Window, CentreOf(*s.Tabs, 0));
  EXPECT_EQ(s.Tabs->GetPressedTab(), 0);
  MSystemEventParams lost;
  lost.Kind = 17;
  s.Tabs->Event(lost);
  EXPECT_EQ(s.Tabs->GetPressedTab(), -1);
  s.Bed.Move(*s.Window, CentreOf(*s.Tabs, 2));
  EXPECT_EQ(Texts(*s.Tabs), "TTT");
  EXPECT_EQ(*s.Tabs->GetDisplayOrder(), (std::vector<int>{0, 1, 2}));
  s.Bed.Up(*s.Window, CentreOf(*s.Tabs, 2));
}
