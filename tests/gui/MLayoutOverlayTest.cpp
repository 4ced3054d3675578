// The overlay and border-reserving layouts (placement, sizes with and without hidden children, extents scaled by
// the style, a painted scene) and the resizability every kind reports.

#include "data/xml/MXmlItem.h"
#include "gui/MControl.h"
#include "gui/MLayout.h"
#include "gui/controls/MStyle.h"
#include "gui/support/MGuiTestBed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
  std::string Str(MRectT<int> const& r)
  {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
  }
} // namespace

TEST(MLayoutOccupyBorder, ExtentsTable)
{
  struct Row
  {
    char const* Name;
    int X1, Y1, X2, Y2;
    // Placement scales each extent on its own, so two extents of 3 use 4 + 4 = 8 pixels at factor
    // 1.5, while the size pass scales their sum and asks for 9. The two passes can differ by a
    // pixel.
    double Factor;
    MRectT<int> Rect;
    // The left and top edges win when nothing is left between: with 8 on both sides of 0 to 9 the
    // right edge would be 1 and is raised to 8. The inverted rectangle gives 52 for all four edges
    // the same way.
    MRectT<int> Rest;
    // In the first row the content 50 x 50 shrinks by 10 + 10 and 5 + 5 to 30 x 40, while fw and
    // fh grow to 20 and 10. In the second, cw starts at 0 and stays there instead of turning into
    // -16.
    int Start[8];
    int Expected[8]; // fw, fh, cw, ch, sl, st, sr, sb
  } const rows[] = {
      {"extents 10, 5, 10, 5",
       10,
       5,
       10,
       5,
       1.0,
       {0, 0, 99, 49},
       {10, 5, 89, 44},
       {0, 0, 50, 50, 1, 1, 1, 1},
       {20, 10, 30, 40, 0, 0, 0, 0}},
      {"extents wider than the rectangle leave one column, never an inverted one",
       8,
       0,
       8,
       0,
       1.0,
       {0, 0, 9, 9},
       {8, 0, 8, 9},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {16, 0, 0, 0, 0, 0, 0, 0}},
      {"at 1.5, extents of 3 place as 4 (ties to even) but the sum 6 sizes as 9",
       3,
       3,
       3,
       3,
       1.5,
       {0, 0, 99, 99},
       {4, 4, 95, 95},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {9, 9, 0, 9, 0, 0, 0, 0}},
      {"an inverted rectangle stays put",
       2,
       2,
       2,
       2,
       1.0,
       {50, 50, 10, 10},
       {52, 52, 52, 52},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {4, 4, 0, 4, 0, 0, 0, 0}},
  };
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.Name);
    MGuiTestBed bed;
    bed.Style.SetResizeFactor(row.Factor);
    auto window = bed.NewWindow({200, 100});
    MLayoutOccupyBorder& border = MLayoutOccupyBorder::Create(*window, row.X1, row.Y1, row.X2, row.Y2);
    border.Add(*new MControl(*window, MStringT<60>("Ignored")));
    EXPECT_EQ(border.GetCount(), 0) << "holds no children";
    MRectT<int> const rest = border.ExecuteLayout(*window, row.Rect);
    EXPECT_EQ(rest, row.Rest) << Str(rest);
    int a[8];
    for (int i = 0; i < 8; ++i)
      a[i] = row.Start[i];
    border.GetMinSize(*window, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(a[i], row.Expected[i]) << "accumulator " << i;
  }
}

TEST(MLayoutOccupyBorder, DefinitionExtents)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({200, 100});
  MLayoutOccupyBorder& border = MLayoutOccupyBorder::Create(*window, 0, 0, 0, 7);
  MXmlItem item(MStringT<60>("occupyborder"));
  item.SetAttribute(MStringAndHashT<24>("x1"), MVariant(1));
  item.SetAttribute(MStringAndHashT<24>("y1"), MVariant(2));
  item.SetAttribute(MStringAndHashT<24>("x2"), MVariant(3));
  border.LoadDefinition(item);
  // Left 1, top 2, right 99 - 3 = 96 and bottom 99 - 7 = 92, where 7 is the value given to Create.
  // The second load, with "y2" present, replaces it.
  EXPECT_EQ(border.ExecuteLayout(*window, MRectT<int>(0, 0, 99, 99)), (MRectT<int>(1, 2, 96, 92)))
      << "an absent bottom extent keeps its value";
  item.SetAttribute(MStringAndHashT<24>("y2"), MVariant(4));
  border.LoadDefinition(item);
  EXPECT_EQ(border.Y2, 4);
}

TEST(MLayoutSwitch, PlacesTheFirstVisibleChildAndSizesPages)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({400, 300});
  MLayoutSwitch& overlay = MLayoutSwitch::Create(*window);
  EXPECT_EQ(overlay.ExecuteLayout(*window, MRectT<int>(1, 2, 3, 4)), (MRectT<int>(1, 2, 3, 4))) << "empty";
  auto* a = new MControl(*window, MStringT<60>("A"));
  auto* b = new MControl(*window, MStringT<60>("B"));
  for (MControl* c : {a, b})
  {
    c->InitializeState();
    overlay.Add(*c);
  }
  // Gives the page to be hidden a rectangle of its own, 7 to 15 by 8 to 17, so the later check can
  // tell that it was not moved.
  a->SetPosition({7, 8});
  a->SetSize({9, 10});
  a->SetMinimalSize({300, 200});
  b->SetMinimalSize({100, 50});
  a->SetFlag(MControl::Flag::Visible, false);
  // b is second in the list but the first visible, so it gets the full rectangle. The returned (0,
  // 0, -1, -1) has no width or height: nothing is left for a further layout.
  MRectT<int> const rest = overlay.ExecuteLayout(*window, MRectT<int>(10, 20, 109, 69));
  EXPECT_EQ(rest, (MRectT<int>(0, 0, -1, -1)));
  EXPECT_EQ(b->GetRect(), (MRectT<int>(10, 20, 109, 69)));
  EXPECT_EQ(a->GetRect(), (MRectT<int>(7, 8, 15, 17))) << "a hidden page is left where it was";

  // fw and fh keep their 5 and 6; the page size goes to cw and ch, and the four spacings are
  // cleared. Counting the hidden a would have raised the size to 300 x 200.
  int v[8] = {5, 6, 0, 0, 1, 1, 1, 1};
  overlay.GetMinSize(*window, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  int const visibleOnly[8] = {5, 6, 100, 50, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(v[i], visibleOnly[i]) << "accumulator " << i;
  // With true, the size pass takes the larger minimal width and height of both pages although a is
  // still hidden: 300 over 100, and 200 over 50.
  MLayoutSwitch& fromDefinition = MLayoutSwitch::Create(*window, true);
  fromDefinition.Add(*a);
  fromDefinition.Add(*b);
  int w[8] = {};
  fromDefinition.GetMinSize(*window, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  EXPECT_EQ(w[2], 300) << "hidden pages count: the area keeps its size when pages switch";
  EXPECT_EQ(w[3], 200);

  b->SetFlag(MControl::Flag::Visible, false);
  EXPECT_EQ(fromDefinition.ExecuteLayout(*window, MRectT<int>(1, 2, 3, 4)), (MRectT<int>(1, 2, 3, 4)))
      << "no visible child leaves the rectangle to the next layout";
}

TEST(MLayoutSwitch, PaintedSceneOfAPageInsideAReservedBorder)
{
  // A border of 5 and 4 reserved, then an overlay whose visible page fills the inside. The overlay leaves the
  // window no content, so the window paints no background: the border keeps the buffer's transparent black.
  MGuiTestBed bed;
  auto window = bed.NewWindow({60, 40});
  // Created before the overlay, because the layouts take their share in creation order: the border
  // first cuts 60 x 40 down to columns 5 to 54 and rows 4 to 35, and the page then fills that.
  MLayoutOccupyBorder::Create(*window, 5, 4, 5, 4);
  MLayoutSwitch& overlay = MLayoutSwitch::Create(*window, true);
  auto page = [&](char const* id, int type, bool visible)
  {
    auto* c = new MControl(*window, MStringT<60>(id));
    c->ControlType = type;
    c->SetConstantSize({10, 10});
    c->SetFlag2(MControl::Flag2::ResizableX, true);
    c->SetFlag2(MControl::Flag2::ResizableY, true);
    overlay.Add(*c);
    if (!visible)
      c->SetVisible(0);
  };
  // The hidden page comes first, so the layout has to skip it, and its colour would count as wrong
  // pixels if it were painted.
  page("Hidden", 3, false);
  page("Shown", 5, true);
  bed.Open(*window);
  window->Invalidate();
  bed.Paint(*window);
  int const wrong = bed.CountWrongPixels(*window, 60, 40, {{{5, 4, 54, 35}, MTestStyle::ColorOf(5).GetWord()}});
  EXPECT_EQ(wrong, 0) << "written for a look: " << bed.SaveScreenshotIfAsked(*window, "layout-overlay-scene");
}

namespace
{
  /// Reports itself resizable both ways.
  struct Stretchy : MControl
  {
    using MControl::MControl;
    // Bit 1 stands for x and bit 2 for y. Answering 3 lets the test below see which directions
    // each layout passes on.
    unsigned char DetectResizability() override { return 3; }
  };
} // namespace

TEST(MLayoutKinds, ResizabilityFollowsTheRatiosOfVisibleChildren)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({200, 100});
  auto stretchy = [&](MVector2DT<int> ratio) -> MControl&
  {
    auto* c = new Stretchy(*window, MStringT<60>("S"));
    c->LayoutRatio = ratio;
    return *c;
  };
  MLayoutLeft& left = MLayoutLeft::Create(*window);
  // The child reports 3, but its ratio y is 0, so the column has nothing to grow; ratio x does not
  // count here. The next child, with ratio y 1, brings in the 2.
  left.Add(stretchy({100, 0}));
  EXPECT_EQ(left.DetectResizability(), 0) << "a column grows only with a child of ratio y";
  left.Add(stretchy({0, 1}));
  EXPECT_EQ(left.DetectResizability(), 2);
  MLayoutTop& top = MLayoutTop::Create(*window);
  top.Add(stretchy({1, 1}));
  EXPECT_EQ(top.DetectResizability(), 1);
  top.GetControl(0).SetFlag(MControl::Flag::Visible, false);
  EXPECT_EQ(top.DetectResizability(), 0) << "hidden children are not asked";
  // A stack can pass on both directions and joins its children's answers: 2 from the first, 1 from
  // the second, together 3.
  MLayoutHorizontal& stack = MLayoutHorizontal::Create(*window);
  stack.Add(stretchy({0, 1}));
  EXPECT_EQ(stack.DetectResizability(), 2);
  stack.Add(stretchy({1, 0}));
  EXPECT_EQ(stack.DetectResizability(), 3);
  MLayoutGrid& grid = MLayoutGrid::Create(*window, 1);
  grid.Add(stretchy({0, 1}));
  EXPECT_EQ(grid.DetectResizability(), 0) << "rows share height only with vertical fill";
  grid.VerticalFill = true;
  EXPECT_EQ(grid.DetectResizability(), 2);
  MLayoutSwitch& overlay = MLayoutSwitch::Create(*window);
  overlay.Add(stretchy({0, 0}));
  overlay.GetControl(0).SetFlag(MControl::Flag::Visible, false);
  EXPECT_EQ(overlay.DetectResizability(), 3) << "every page, visible or not, whatever its ratio";
  MLayoutOccupyBorder& border = MLayoutOccupyBorder::Create(*window, 1, 1, 1, 1);
  EXPECT_EQ(border.DetectResizability(), 0);
}
