// The scroll bar: range arithmetic, steps, keys and wheel, the locator's geometry through the style (against a
// Python model), dragging, definitions and saved state, and the mends for extreme numbers and tracks of no pixels.

#include "gui/controls/MScrollBar.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/support/MGuiTestBed.h"
#include "runtime/MGlobals.h"
#include "support/MPythonOracle.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Drives a scroll bar in a test window through direct calls, raw event records and simulated
  // mouse input, then checks its position, page, locator and change count. The Scene fixture
  // supplies the bar, and its final notify arguments decide whether a call may raise OnChange. The
  // locator's pixels are placed by painting, so tests that use them paint first. Geometry and
  // wheel results are collected, sent to a Python model in one batch and compared in the same
  // order. The last test covers definitions and saved state.
  MSystemEventParams Record(int kind, MVector2DT<int> position = {}, int key = 0, int wheel = 0)
  {
    MSystemEventParams e;
    e.Kind = kind;
    e.Position = position;
    e.KeyCode = key;
    e.WheelDelta = wheel;
    return e;
  }

  /// A window of 300 × 300 with a vertical bar of 16 × 200 at (10, 20) and a change counter.
  struct Scene : MEventTarget
  {
    // The bed is declared first because it makes the window, and it is destroyed after it. Bar is
    // a plain pointer to a control created on that window, and the fixture never deletes it.
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window = Bed.NewWindow({300, 300});
    MScrollBar* Bar = nullptr;
    int Changes = 0;

    explicit Scene(MOrientation::Enum orientation = MOrientation::Vertical)
    {
      Bar = new MScrollBar(*Window, MStringT<60>("Bar"), orientation, 0, 99, 0, 10);
      Bar->SetPosition(MVector2DT<int>(10, 20));
      Bar->SetSize(orientation == MOrientation::Horizontal ? MVector2DT<int>(200, 16) : MVector2DT<int>(16, 200));
      Bar->OnChange.Add(this, &Scene::Changed);
      Bed.Open(*Window);
    }
    void Changed(MOnNotifyParams&) { ++Changes; }
    /// Paints the window, which places the locator through the style.
    void Paint()
    {
      // LocatorStart and LocatorEnd keep their old pixels until the style places them again, so a
      // test paints after moving the bar and before it aims at the locator.
      Window->Invalidate();
      Bed.Paint(*Window);
    }
    MStyle& Style() { return Bar->GetMainStyle()->GetStyleForWindow(*Window); }
  };
}

TEST(MScrollBar, SetAllKeepsPageAndPositionInsideTheRange)
{
  Scene s;
  struct Case
  {
    // The last possible position is max − page + 1: for 0 to 99 and page 10 that is 90, so 95
    // becomes 90. A page below 1 becomes 1. The bar is enabled only while the range holds more
    // units than the page, so page 100 on 0 to 99 disables it. When max is not above min, the
    // position is min and the page 1.
    int min, max, pos, page;
    int wantPos, wantPage;
    bool enabled;
  } const cases[] = {
      {0, 99, 95, 10, 90, 10, true},   {0, 9, 0, 20, 0, 10, false},  {0, 99, -5, 10, 0, 10, true},
      {0, 99, 50, 0, 50, 1, true},     {0, 99, 50, -7, 50, 1, true}, {5, 5, 9, 3, 5, 1, false},
      {10, 0, 3, 4, 10, 1, false},     {0, 99, 0, 100, 0, 100, false},
      // Extreme numbers: the range's length and the position's end are computed in 64 bits.
      {INT_MIN, INT_MAX, INT_MAX, INT_MAX, 1, INT_MAX, true},
      {INT_MIN, INT_MAX, 0, 1, 0, 1, true},
      {0, INT_MAX, INT_MAX, 10, INT_MAX - 9, 10, true},
  };
  for (Case const& c : cases)
  {
    s.Bar->SetAll(c.min, c.max, c.pos, c.page, 0);
    EXPECT_EQ(s.Bar->Position, c.wantPos) << c.min << " " << c.max << " " << c.pos << " " << c.page;
    EXPECT_EQ(s.Bar->PageSize, c.wantPage) << c.min << " " << c.max << " " << c.pos << " " << c.page;
    EXPECT_EQ(s.Bar->IsEnabled(), c.enabled) << c.min << " " << c.max << " " << c.pos << " " << c.page;
  }
  // All calls above passed 0 as the last argument, so positions changed without a notification.
  EXPECT_EQ(s.Changes, 0);
  s.Bar->SetAll(0, 99, 0, 10, 1);
  EXPECT_EQ(s.Changes, 1);
  // Hiding instead of disabling.
  s.Bar->HideWhenFull = true;
  // The range has 10 units and the page 20, so there is nothing to scroll. With 100 units below,
  // the bar shows itself again.
  s.Bar->SetAll(0, 9, 0, 20, 0);
  EXPECT_FALSE(s.Bar->IsVisible());
  s.Bar->SetAll(0, 99, 0, 20, 0);
  EXPECT_TRUE(s.Bar->IsVisible());
}

TEST(MScrollBar, StepsPagesAndEnsureVisible)
{
  Scene s;
  s.Bar->SetAll(0, 99, 0, 10, 0);
  EXPECT_EQ(s.Bar->GetStep(), 1);
  s.Bar->SetAll(0, 999, 0, 64, 0);
  // Both results fit a sixteenth of the page with a floor of 1: 64 gives 4, and 10 gives 1.
  EXPECT_EQ(s.Bar->GetStep(), 4);

  s.Bar->SetAll(0, 99, 0, 10, 0);
  s.Bar->EnsureVisible(40, 45, 0);
  // The bar scrolls forward no further than needed: 45 − 10 = 35, so the page covers 35 to 44 and
  // ends just before 45.
  EXPECT_EQ(s.Bar->Position, 35);
  s.Bar->SetAll(0, 99, 20, 10, 0);
  s.Bar->EnsureVisible(5, 8, 0);
  EXPECT_EQ(s.Bar->Position, 5);
  s.Bar->EnsureVisible(6, 12, 1);
  EXPECT_EQ(s.Bar->Position, 5) << "already visible";
  EXPECT_EQ(s.Changes, 0);
  s.Bar->EnsureVisible(80, 200, 1);
  // Aligning the far end would give 200 − 10 = 190 and hide the start, so the start takes
  // precedence.
  EXPECT_EQ(s.Bar->Position, 80) << "a range longer than the page starts the page";
  // The call for 6 to 12 also asked for a notification, but it moved nothing and raised none.
  EXPECT_EQ(s.Changes, 1);

  s.Bar->PageDown(0);
  EXPECT_EQ(s.Bar->Position, 90);
  s.Bar->PageUp(0);
  EXPECT_EQ(s.Bar->Position, 80);
  s.Bar->ScrollHome(0);
  EXPECT_EQ(s.Bar->Position, 0);
  s.Bar->ScrollEnd(0);
  EXPECT_EQ(s.Bar->Position, 90);
  // The result tells whether the position really changed after clamping. Only then is OnChange
  // raised, so of these three calls just the last one counts.
  EXPECT_EQ(s.Bar->SetPosition(90, 1), 0);
  EXPECT_EQ(s.Bar->SetPosition(1000, 1), 0) << "clamped to where it is";
  EXPECT_EQ(s.Bar->SetPosition(10, 1), 1);
  EXPECT_EQ(s.Bar->Position, 10);
  EXPECT_EQ(s.Changes, 2);

  s.Bar->SetFullSize(1);
  EXPECT_EQ(s.Changes, 3);
  EXPECT_FALSE(s.Bar->IsEnabled());
  // The page now equals the range's 100 units, which is why the bar is disabled.
  EXPECT_EQ(s.Bar->PageSize, 100);
}

TEST(MScrollBar, KeysAndWheelStepTheBar)
{
  Scene s(MOrientation::Horizontal);
  s.Bar->SetAll(0, 99, 50, 10, 0);
  struct Case
  {
    int kind, key, wheel;
    // The rows run on one bar without a reset, so each position builds on the row before and
    // reordering them breaks the expectations. With page 10 a step is 1: a wheel delta of 240
    // takes 1 to 3, and −120 takes it back to 2. A delta of 0 is consumed without a move.
    int wantPos;
    int consumed;
  } const cases[] = {
      {13, MSystemEventParams::KeyLeft, 0, 51, 1},     {13, MSystemEventParams::KeyDown, 0, 52, 1},
      {13, MSystemEventParams::KeyRight, 0, 51, 1},    {13, MSystemEventParams::KeyUp, 0, 50, 1},
      {13, MSystemEventParams::KeyPageDown, 0, 60, 1}, {13, MSystemEventParams::KeyPageUp, 0, 50, 1},
      {13, MSystemEventParams::KeyEnd, 0, 90, 1},      {13, MSystemEventParams::KeyHome, 0, 0, 1},
      {14, MSystemEventParams::KeyHome, 0, 0, 1},      {13, 'X', 0, 0, 0},
      {14, 'X', 0, 0, 0},
      // A horizontal bar moves forward with a positive delta.
      {10, 0, 60, 1, 1},                               {10, 0, 240, 3, 1},
      {10, 0, -120, 2, 1},                             {10, 0, 0, 2, 1},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(s.Bar->Event(Record(c.kind, {}, c.key, c.wheel)) != 0, c.consumed != 0) << c.kind << " " << c.key;
    EXPECT_EQ(s.Bar->Position, c.wantPos) << c.kind << " " << c.key << " " << c.wheel;
  }

  // A vertical bar moves up (back) with a positive delta: 60 is one step, 240 two.
  Scene v;
  // Page 64 makes a step of 4, so the position goes from 500 to 496 and then, by two steps, to
  // 488.
  v.Bar->SetAll(0, 999, 500, 64, 0);
  v.Bar->Event(Record(10, {}, 0, 60));
  EXPECT_EQ(v.Bar->Position, 496);
  v.Bar->Event(Record(10, {}, 0, 240));
  EXPECT_EQ(v.Bar->Position, 488);
  EXPECT_EQ(v.Changes, 2);
}

TEST(MScrollBar, LocatorGeometryThroughTheStyleMatchesPython)
{
  Scene s;
  struct Case
  {
    int min, max, pos, page, length;
  } const cases[] = {
      {0, 99, 0, 10, 200},     {0, 99, 90, 10, 200},  {0, 99, 45, 10, 200},  {0, 99, 33, 17, 151},
      {0, 9, 0, 10, 120},      {0, 999, 0, 1, 200},   {0, 999, 999, 1, 200}, {0, 999, 500, 1, 200},
      {0, 99999, 0, 3, 77},    {0, 99999, 99997, 3, 77}, {-50, 50, -50, 5, 90}, {0, 3, 1, 1, 101},
      {7, 3, 0, 1, 200},       {0, 99, 12, 10, 48},   {0, 99, 99, 1, 47},    {0, 1, 0, 1, 64},
      {0, 99, 40, 10, 30},     {0, 9, 5, 1, 8},
  };
  std::ostringstream requests;
  std::vector<std::pair<int, int>> got;
  for (Case const& c : cases)
  {
    s.Bar->SetSize(MVector2DT<int>(16, c.length));
    s.Bar->SetAll(c.min, c.max, c.pos, c.page, 0);
    s.Paint();
    int const arrow = s.Style().GetScrollBarArrowSize(*s.Bar);
    int const minimal = s.Style().GetScrollBarMinimalLocatorSize(*s.Bar);
    // The model gets the values the bar holds after SetAll, not those of the case, since SetAll
    // may have clamped them. The style's arrow and minimal locator sizes go along, so the model
    // does not repeat them.
    requests << "locator " << s.Bar->Minimum << " " << s.Bar->Maximum << " " << s.Bar->Position << " "
             << s.Bar->PageSize << " " << c.length << " " << arrow << " " << minimal << "\n";
    got.emplace_back(s.Bar->LocatorStart, s.Bar->LocatorEnd);
    EXPECT_GE(s.Bar->LocatorStart, arrow) << "never before the first arrow";
  }
  // Wheel arithmetic over ranges, pages and deltas, both orientations.
  struct Wheel
  {
    int min, max, pos, page, delta, horizontal;
  } const wheels[] = {
      {0, 99, 50, 10, 60, 0},  {0, 99, 50, 10, 240, 0},  {0, 999, 500, 64, 180, 0}, {0, 999, 500, 64, 300, 1},
      {0, 999, 500, 64, -119, 1}, {0, 999, 500, 64, -121, 0}, {0, 9999, 10, 200, 420, 0}, {0, 9999, 10, 200, 420, 1},
      {0, 99, 95, 10, -600, 1}, {0, 999, 500, 40, 150, 1}, {0, 999, 500, 40, 30, 0},
  };
  std::vector<int> wheelGot;
  for (Wheel const& w : wheels)
  {
    // A new scene per case, because the orientation is fixed at construction and decides the
    // wheel's direction.
    Scene b(w.horizontal ? MOrientation::Horizontal : MOrientation::Vertical);
    b.Bar->SetAll(w.min, w.max, w.pos, w.page, 0);
    b.Bar->Event(Record(10, {}, 0, w.delta));
    wheelGot.push_back(b.Bar->Position);
    // These are the raw numbers of the case: position 95 with page 10 is sent as 95 although the
    // bar clamps it to 90, so the model has to clamp as well.
    requests << "wheel " << w.min << " " << w.max << " " << w.pos << " " << w.page << " " << w.delta << " "
             << w.horizontal << "\n";
  }
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  MPythonOracle oracle("tests/gui/controls/scrollbar_oracle.py");
  oracle.Input(requests.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  // The answers carry no labels. They must be read in the order the requests were written, all
  // locator pairs first and then the wheel positions.
  for (std::size_t i = 0; i < got.size(); ++i)
  {
    int start = 0, end = 0;
    answers >> start >> end;
    EXPECT_EQ(got[i].first, start) << "case " << i;
    EXPECT_EQ(got[i].second, end) << "case " << i;
  }
  for (std::size_t i = 0; i < wheelGot.size(); ++i)
  {
    int position = 0;
    answers >> position;
    EXPECT_EQ(wheelGot[i], position) << "wheel case " << i;
  }
}

TEST(MScrollBar, TheLocatorIsPaintedWhereItLies)
{
  Scene s;
  s.Bar->SetAll(0, 99, 50, 10, 0);
  s.Paint();
  // The test style's background of a vertical bar, the placeholder's locator in the style's shape colour (black).
  MColor const back = MTestStyle::ColorOf(MControlType::Vscrollbar);
  // The middle of the bar's width: it starts at x = 10 and is 16 wide. The 20 added below is its
  // top edge.
  int const x = 10 + 8;
  EXPECT_EQ(s.Bed.Pixel(*s.Window, x, 20 + s.Bar->LocatorStart - 1), back);
  EXPECT_EQ(s.Bed.Pixel(*s.Window, x, 20 + s.Bar->LocatorStart), MColor(0, 0, 0));
  // LocatorEnd is inclusive: this pixel still belongs to the locator and the next one shows the
  // background.
  EXPECT_EQ(s.Bed.Pixel(*s.Window, x, 20 + s.Bar->LocatorEnd), MColor(0, 0, 0));
  EXPECT_EQ(s.Bed.Pixel(*s.Window, x, 20 + s.Bar->LocatorEnd + 1), back);
}

TEST(MScrollBar, MouseArrowsTrackAndDrag)
{
  Scene s;
  s.Bar->SetAll(0, 99, 50, 10, 0);
  s.Paint();
  int const arrow = s.Style().GetScrollBarArrowSize(*s.Bar);
  // The clicks below rely on this size: the arrows cover 0 to 15 and 184 to 199 along the bar.
  ASSERT_EQ(arrow, 16);
  int const x = 18;
  // Turns a distance along the bar into a window position, as the bar's top lies at y = 20.
  auto at = [&](int c) { return MVector2DT<int>(x, 20 + c); };

  s.Bed.Click(*s.Window, at(2));
  EXPECT_EQ(s.Bar->Position, 49) << "first arrow";
  s.Bed.Click(*s.Window, at(199));
  EXPECT_EQ(s.Bar->Position, 50) << "second arrow";
  s.Paint();
  s.Bed.Click(*s.Window, at(s.Bar->LocatorStart - 3));
  // A click on the track moves by a whole page of 10, towards the side that was clicked.
  EXPECT_EQ(s.Bar->Position, 40) << "track before the locator";
  s.Paint();
  s.Bed.Click(*s.Window, at(s.Bar->LocatorEnd + 3));
  EXPECT_EQ(s.Bar->Position, 50) << "track after the locator";
  EXPECT_EQ(s.Changes, 4);

  // Grab the locator at its middle and move by pixels: the position moves by range / track units, truncated.
  s.Paint();
  int const grab = (s.Bar->LocatorStart + s.Bar->LocatorEnd) / 2;
  int const offset = grab - s.Bar->LocatorStart;
  s.Window->SetFlag(MControl::Flag::WindowActive, true);
  s.Bed.Move(*s.Window, at(grab));
  EXPECT_EQ(s.Bed.Cursor(*s.Window), MStdCursor::Move);
  s.Bed.Down(*s.Window, at(grab));
  EXPECT_EQ(s.Bar->Dragging, 1);
  // The distance from the locator's start to the grabbed pixel is kept for the whole drag, so the
  // locator does not jump under the pointer.
  EXPECT_EQ(s.Bar->DragOffset, offset);
  double const track = 200 - 2 * arrow;
  for (int d : {1, 7, -20, 400, -400})
  {
    // The 0x01 marks the left button as held. Each position follows from the pointer alone and not
    // from the previous move, so the offsets can jump back and forth.
    s.Bed.Send(*s.Window, 9, at(grab + d), 0x01);
    int c = std::clamp(grab + d, 0, 199);
    // The track is 200 − 32 = 168 pixels for 100 units, so 84 pixels past its start mean position
    // 50. The pointer is first held inside the bar, and the result then stays within 0 and the
    // last position, 90.
    int const want = std::clamp(int((c - arrow - offset) * 100.0 / track), 0, 90);
    EXPECT_EQ(s.Bar->Position, want) << d;
  }
  s.Bed.Up(*s.Window, at(grab));
  EXPECT_EQ(s.Bar->Dragging, 0);
  // −1 stands for no drag, as 0 is a valid offset when the locator is grabbed at its first pixel.
  EXPECT_EQ(s.Bar->DragOffset, -1);
  // A move without the button is the base's.
  int const before = s.Bar->Position;
  s.Bed.Move(*s.Window, at(grab + 30));
  EXPECT_EQ(s.Bar->Position, before);
  EXPECT_EQ(s.Bed.Cursor(*s.Window), MStdCursor::Arrow);
  s.Bed.Move(*s.Window, at(3));
  EXPECT_EQ(s.Bed.Cursor(*s.Window), MStdCursor::Link);
}

TEST(MScrollBar, ABarNoLongerThanItsArrowsIgnoresDrags)
{
  Scene s;
  s.Bar->SetAll(0, 99, 50, 10, 0);
  // The mouse handler with an arrow as long as half the bar: the track has no pixels.
  s.Bar->Dragging = 1;
  s.Bar->DragOffset = 0;
  MSystemEventParams move = Record(9, MVector2DT<int>(18, 20 + 150));
  // Two arrows of 100 leave 200 − 200 = 0 track pixels, and arrows of 150 leave −100. The position
  // cannot be derived from such a track, so the move is consumed and the position stays at 50.
  EXPECT_EQ(s.Bar->DefaultProcessScrollBarMouseEvent(100, move), 1);
  EXPECT_EQ(s.Bar->DefaultProcessScrollBarMouseEvent(150, move), 1);
  EXPECT_EQ(s.Bar->Position, 50);
  s.Bar->CalculateLocatorPosition(150, 8);
  EXPECT_GE(s.Bar->LocatorStart, 150);
}

TEST(MScrollBar, DefinitionAndSavedState)
{
  MGuiTestBed bed;
  MGlobalsInstance.CreateControlXmlLoader();
  auto window = bed.MakeWindow({300, 200});
  std::unique_ptr<MXmlItem> item = MTest::ParseXml("<window><scrollbar id=\"a\" mmin=\"5\" mmax=\"50\" pagesize=\"7\" "
                                         "position=\"99\"/><scrollbar id=\"b\" vertical=\"0\"/>"
                                         "<scrollbar id=\"c\" vertical=\"true\" position=\"2147483647\" "
                                         "mmax=\"2147483647\" mmin=\"-2147483648\" pagesize=\"2147483647\"/></window>");
  window->LoadDefinition(*item);
  ASSERT_EQ(window->GetChildCount(), 3);
  auto* a = dynamic_cast<MScrollBar*>(&window->GetChild(0));
  auto* b = dynamic_cast<MScrollBar*>(&window->GetChild(1));
  auto* c = dynamic_cast<MScrollBar*>(&window->GetChild(2));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->ControlType, MControlType::Vscrollbar);
  EXPECT_EQ(a->LayoutRatio, MVector2DT<int>(0, 100));
  EXPECT_EQ(a->Minimum, 5);
  EXPECT_EQ(a->Maximum, 50);
  EXPECT_EQ(a->PageSize, 7);
  EXPECT_EQ(a->Position, 99) << "stored as given";
  // The last start is 50 − 7 + 1 = 44, while the stored 99 is left as it is.
  EXPECT_EQ(a->GetScrollPosition(), 44) << "and clamped where it is used";
  EXPECT_EQ(b->ControlType, MControlType::Hscrollbar);
  EXPECT_EQ(b->LayoutRatio, MVector2DT<int>(100, 0));
  // The second bar gives neither number, so these are the definition's defaults.
  EXPECT_EQ(b->Maximum, 100);
  EXPECT_EQ(b->PageSize, 10);
  EXPECT_EQ(c->ControlType, MControlType::Vscrollbar);
  EXPECT_EQ(c->GetScrollPosition(), 1);
  c->CalculateLocatorPosition(4, 8);
  c->Event(Record(13, {}, MSystemEventParams::KeyDown));
  // The last position is INT_MAX − INT_MAX + 1 = 1. The key cannot go beyond it, but handling the
  // key replaces the stored INT_MAX with the clamped value.
  EXPECT_EQ(c->Position, 1);

  // Without "vertical", a bar made horizontal in code becomes vertical.
  auto* made = new MScrollBar(*window, MStringT<60>("m"), MOrientation::Horizontal, 0, 10, 0, 1);
  EXPECT_EQ(made->ControlType, MControlType::Hscrollbar);
  std::unique_ptr<MXmlItem> plain = MTest::ParseXml("<scrollbar/>");
  made->LoadDefinition(*plain);
  EXPECT_EQ(made->ControlType, MControlType::Vscrollbar);

  // State: "mmin", "mmax", "pos", "pagesize", in that order; loading applies them as SetAll without notification.
  a->SetAll(0, 99, 30, 10, 0);
  MXmlItem state;
  EXPECT_TRUE(a->SaveState(state));
  ASSERT_TRUE(state.HasAttribute("mmin"));
  // GetAttribute takes no name and reads the attribute HasAttribute has just found, so each lookup
  // must come directly before its read.
  EXPECT_EQ(state.GetAttribute().GetInt32(), 0);
  ASSERT_TRUE(state.HasAttribute("pos"));
  EXPECT_EQ(state.GetAttribute().GetInt32(), 30);
  // The saved state says "pos" where the definition says "position", so the two forms cannot be
  // exchanged.
  EXPECT_FALSE(state.HasAttribute("position"));
  std::unique_ptr<MXmlItem> stored = MTest::ParseXml("<state mmin=\"0\" mmax=\"999\" pos=\"995\" pagesize=\"20\"/>");
  b->LoadState(*stored);
  EXPECT_EQ(b->Maximum, 999);
  EXPECT_EQ(b->PageSize, 20);
  // 995 is clamped to 999 − 20 + 1 = 980.
  EXPECT_EQ(b->Position, 980);
  std::unique_ptr<MXmlItem> partial = MTest::ParseXml("<state pos=\"5\"/>");
  b->LoadState(*partial);
  // Attributes absent from the state keep the bar's current values, and only the position changes.
  EXPECT_EQ(b->Maximum, 999);
  EXPECT_EQ(b->Position, 5);
  std::unique_ptr<MXmlItem> hostile =
      MTest::ParseXml("<state mmin=\"-99999999999\" mmax=\"99999999999\" pos=\"99999999999\" pagesize=\"-5\"/>");
  b->LoadState(*hostile);
  EXPECT_EQ(b->PageSize, 1);
  // Numbers too large for an int end at its limits. With the page raised from −5 to 1, the last
  // position is INT_MAX itself.
  EXPECT_EQ(b->Position, INT_MAX);
}
