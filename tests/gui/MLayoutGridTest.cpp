// The grid layout: cells filled row by row, spans, fixed and ratio columns, vertical fill, plastic rows, the size
// pass before the layout pass, hostile definition values, and a painted scene.

#include "data/xml/MXmlItem.h"
#include "gui/MControl.h"
#include "gui/MLayout.h"
#include "gui/controls/MStyle.h"
#include "gui/support/MGuiTestBed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
  std::string Str(MRectT<int> const& r)
  {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
  }

  /// Height × width = 1000, as text that wraps.
  struct Plastic : MControl
  {
    using MControl::MControl;
    // max keeps a size of 0 or less from dividing by zero. A width of 100 gives a height of 10,
    // the number the size-pass test relies on. The direction argument is ignored, so the same
    // formula answers both ways.
    int GetPlasticClientSize(char, int size) override { return 1000 / std::max(1, size); }
  };

  // Fixture with one grid of the given column count in a 400 x 300 window. Child adds controls in
  // call order, and that order decides both the cell a control gets and its index among the
  // window's children.
  struct Grid
  {
    explicit Grid(int columns) : window(bed.NewWindow({400, 300})), grid(&MLayoutGrid::Create(*window, columns)) {}
    /// A child of `size` and `ratio` (minimal size `minimal`), added to the grid.
    MControl& Child(MVector2DT<int> size, MVector2DT<int> ratio = {0, 0}, MVector2DT<int> minimal = {0, 0},
                    int placement = 16)
    {
      auto* c = new MControl(*window, MStringT<60>(("K" + std::to_string(made++)).c_str()));
      c->InitializeState();
      c->SetSize(size);
      c->SetMinimalSize(minimal);
      c->LayoutRatio = ratio;
      c->Placement = placement;
      grid->Add(*c);
      return *c;
    }
    MGuiTestBed bed;
    std::unique_ptr<MControl> window;
    MLayoutGrid* grid;
    int made = 0;
  };

  // Goes through the definition call, as a loaded attribute would, so the value is clamped. The
  // tests add the child first, since the limit for "hspan" is the number of columns left in its
  // row.
  void LoadSpan(MLayoutGrid& grid, MControl& child, char const* name, int value)
  {
    MXmlItem item(MStringT<60>("child"));
    item.SetAttribute(MStringAndHashT<24>(name), MVariant(value));
    grid.LoadControlDefinition(child, item);
  }
} // namespace

TEST(MLayoutGrid, CellsFillRowByRowWithSpansAndOmittedFields)
{
  Grid g(2);
  MControl& a = g.Child({10, 10});
  MControl& b = g.Child({10, 10});
  EXPECT_EQ(g.grid->GetRowCount(), 1) << "the next row comes only with the next child";
  MControl& c = g.Child({10, 10});
  EXPECT_EQ(g.grid->GetRowCount(), 2);
  EXPECT_EQ(g.grid->GetCell(0, 0), &a);
  EXPECT_EQ(g.grid->GetCell(0, 1), &b);
  EXPECT_EQ(g.grid->GetCell(1, 0), &c);
  EXPECT_EQ(MLayoutGrid::GetHSpan(c), 1);
  EXPECT_EQ(MLayoutGrid::GetVSpan(c), 1);
  g.grid->OmitOneField();
  MControl& d = g.Child({10, 10});
  // Set between the two Child calls, because the span moves the place of the next child: with span
  // 2 of 2 columns d fills row 2, and e goes to row 3 instead of (2, 1).
  LoadSpan(*g.grid, d, "hspan", 2);
  MControl& e = g.Child({10, 10});
  EXPECT_EQ(g.grid->GetCell(1, 1), nullptr) << "omitted";
  EXPECT_EQ(g.grid->GetCell(2, 0), &d);
  EXPECT_EQ(g.grid->GetCell(2, 1), nullptr) << "covered by the span";
  EXPECT_EQ(g.grid->GetCell(3, 0), &e) << "after a whole-row span the next child starts the next row";
  EXPECT_EQ(MLayoutGrid::GetHSpan(d), 2);
  // Delete only empties the cell: nothing moves up, and flag 17, which these tests read as
  // membership in a layout, is cleared.
  g.grid->Delete(b);
  EXPECT_EQ(g.grid->GetCell(0, 1), nullptr);
  EXPECT_EQ(g.grid->GetRowCount(), 4) << "rows stay";
  EXPECT_FALSE(b.GetFlag(17));
}

TEST(MLayoutGrid, LayoutPassTable)
{
  // Each row builds a grid, lays it out in a rectangle and compares every child's rectangle and the rest; the
  // style's spacings are vs = 1 and hs = 8.
  MRectT<int> const unmoved(0, 0, 19, 9); // a hidden child keeps the rectangle it was made with
  // Build is a plain function pointer, so the lambdas below may not capture; they get the Grid as
  // an argument. Expected is indexed like the window's children, which is the order of the Child
  // calls.
  struct Row
  {
    char const* Name;
    int Columns;
    void (*Build)(Grid&);
    MRectT<int> Rect;
    std::vector<MRectT<int>> Expected;
    MRectT<int> Rest;
  };
  Row const rows[] = {
      {"fixed 50 beside a ratio column in 200 with hs = 8",
       2,
       [](Grid& g)
       {
         // The fixed column takes 10 to 59, the spacing 8 more, and the ratio column the remaining
         // 200 - 50 - 8 = 142, from 68 to 209. The rest starts one spacing below the 10-high row:
         // 5 + 10 + 1 = 16.
         g.Child({50, 10});
         g.Child({5, 10}, {100, 100});
       },
       {10, 5, 209, 104},
       {{10, 5, 59, 14}, {68, 5, 209, 14}},
       {10, 16, 209, 104}},
      {"an unused column adds neither width nor spacing",
       3,
       [](Grid& g)
       {
         // The third column starts at 20 + 8 = 28; counting the empty middle one would have put it
         // at 36.
         g.Child({20, 10});
         g.grid->OmitOneField();
         g.Child({20, 10});
       },
       {0, 0, 199, 99},
       {{0, 0, 19, 9}, {28, 0, 47, 9}},
       {0, 11, 199, 99}},
      {"a spanning child of 100 over 30 and 10: the layout pass makes 60 and 40",
       2,
       [](Grid& g)
       {
         g.Child({30, 10});
         g.Child({10, 10});
         // The columns hold 30 + 10 and need 100, so 60 are missing; each column gets 30 of them.
         // The spacing comes on top, which makes z 60 + 8 + 40 = 108 wide. The size pass splits
         // differently, see SizePassThenLayoutPass.
         MControl& z = g.Child({100, 10}, {0, 0}, {100, 10});
         LoadSpan(*g.grid, z, "hspan", 2);
       },
       {0, 0, 199, 99},
       {{0, 0, 59, 9}, {68, 0, 107, 9}, {0, 11, 107, 20}},
       {0, 22, 199, 99}},
      {"vertical fill: ratios 1 and 3 share 100 spare pixels as 25 and 75",
       1,
       [](Grid& g)
       {
         // 101 rows less one spacing leave 100. The first row ends at 24, the second runs from 26
         // to 100, and the rest comes back with its top past its bottom, that is, with no height.
         g.grid->VerticalFill = true;
         g.Child({20, 10}, {0, 1});
         g.Child({20, 10}, {0, 3});
       },
       {0, 0, 49, 100},
       {{0, 0, 19, 24}, {0, 26, 19, 100}},
       {0, 102, 49, 100}},
      {"without vertical fill rows keep their tallest child's height",
       1,
       [](Grid& g)
       {
         g.Child({20, 10}, {0, 1});
         g.Child({20, 12}, {0, 3});
       },
       {0, 0, 49, 100},
       {{0, 0, 19, 9}, {0, 11, 19, 22}},
       {0, 24, 49, 100}},
      {"a row of invisible children takes no height and no spacing",
       1,
       [](Grid& g)
       {
         // Hidden after it was sized, so it still holds its 20 x 10 rectangle at the origin; the
         // second child starts at top 0 because row 0 counts for nothing.
         g.Child({20, 10}).SetFlag(MControl::Flag::Visible, false);
         g.Child({20, 10});
       },
       {0, 0, 49, 100},
       {unmoved, {0, 0, 19, 9}},
       {0, 11, 49, 100}},
      {"a vertical span of 2 in the last row is cut to one row",
       2,
       [](Grid& g)
       {
         MControl& a = g.Child({20, 30});
         // The height of 30 does not raise the row: the 10 of the other child decides, and the
         // spanning child is cut down to it.
         MLayoutGrid::SetVSpan(a, 2);
         g.Child({20, 10});
       },
       {0, 0, 99, 99},
       {{0, 0, 19, 9}, {28, 0, 47, 9}},
       {0, 11, 99, 99}},
      {"a vertical span of 2 covers both rows and the spacing between",
       2,
       [](Grid& g)
       {
         MControl& a = g.Child({20, 30});
         MLayoutGrid::SetVSpan(a, 2);
         g.Child({20, 10});
         // Leaves the cell under the spanning child empty and puts the next child in (1, 1). The
         // span is then 10 + 1 + 12 = 23 rows, 0 to 22, and its own height of 30 is not used.
         g.grid->OmitOneField();
         g.Child({20, 12});
       },
       {0, 0, 99, 99},
       {{0, 0, 19, 22}, {28, 0, 47, 9}, {28, 11, 47, 22}},
       {0, 24, 99, 99}},
      {"an empty grid returns its rectangle", 1, [](Grid&) {}, {3, 4, 50, 60}, {}, {3, 4, 50, 60}},
      {"an inverted rectangle: fixed children keep their widths",
       1,
       [](Grid& g) {
         g.Child({20, 10});
       },
       {50, 60, 3, 4},
       {{50, 60, 69, 69}},
       {50, 71, 3, 4}},
  };
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.Name);
    Grid g(row.Columns);
    row.Build(g);
    MRectT<int> const rest = g.grid->ExecuteLayout(*g.window, row.Rect);
    EXPECT_EQ(rest, row.Rest) << Str(rest);
    // A fatal assertion, because the loop below indexes Expected by child number and a shorter
    // list would be read past its end.
    ASSERT_EQ(g.window->GetChildCount(), int(row.Expected.size()));
    for (int i = 0; i < g.window->GetChildCount(); ++i)
    {
      MRectT<int> const got = g.window->GetChild(i).GetRect();
      EXPECT_EQ(got, row.Expected[std::size_t(i)]) << "child " << i << ": " << Str(got);
    }
  }
}

TEST(MLayoutGrid, SizePassThenLayoutPass)
{
  {
    SCOPED_TRACE("a spanning child of 100 over 30 and 10: the size pass grows them in proportion, 75 and 25");
    Grid g(2);
    g.Child({30, 10});
    g.Child({10, 10});
    MControl& z = g.Child({100, 10}, {0, 0}, {100, 10});
    LoadSpan(*g.grid, z, "hspan", 2);
    // The accumulators are fw, fh, cw, ch, sl, st, sr, sb. The grid adds two rows with their
    // spacings to fh (10 + 1 + 10 + 1), clears sl and sr, sets st to 1 and leaves sb, so the
    // starting 5 survives only there.
    int a[8] = {0, 0, 0, 0, 5, 5, 5, 5};
    g.grid->GetMinSize(*g.window, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    int const expected[8] = {0, 22, 75 + 8 + 25, 0, 0, 1, 0, 5};
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(a[i], expected[i]) << "accumulator " << i;
  }
  {
    SCOPED_TRACE("rows of plastic children only add nothing; their marks carry into the layout pass");
    Grid g(1);
    auto* p = new Plastic(*g.window, MStringT<60>("P"));
    p->InitializeState();
    p->SetFlag(MControl::Flag::Plastic, true);
    p->SetMinimalSize({0, 7});
    g.grid->Add(*p);
    int a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    g.grid->GetMinSize(*g.window, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    int const unchanged[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(a[i], unchanged[i]) << "accumulator " << i;
    EXPECT_TRUE(g.grid->IsRowPlasticOnly(0));
    EXPECT_EQ(g.grid->GetRowHeight(0), 7);
  }
  {
    SCOPED_TRACE("a plastic row under a fixed one is measured against the column's width");
    Grid g(1);
    g.Child({100, 10});
    auto* p = new Plastic(*g.window, MStringT<60>("P"));
    p->InitializeState();
    p->SetFlag(MControl::Flag::Plastic, true);
    p->Placement = 16;
    g.grid->Add(*p);
    int a[8] = {};
    // The column width has to be known before the plastic row can be measured: the fixed child
    // makes it 100, and 1000 / 100 gives the height 10. At layout the column stays 100 wide
    // although 200 are offered, so the measured height still fits.
    g.grid->GetMinSize(*g.window, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    EXPECT_EQ(a[2], 100);
    EXPECT_EQ(a[1], 10 + 1 + 10 + 1) << "the plastic row is 1000 / 100 high";
    EXPECT_EQ(g.grid->GetRowHeight(1), 10);
    MRectT<int> const rest = g.grid->ExecuteLayout(*g.window, MRectT<int>(0, 0, 199, 99));
    EXPECT_EQ(p->GetRect(), (MRectT<int>(0, 11, 99, 20))) << Str(p->GetRect());
    EXPECT_EQ(rest, (MRectT<int>(0, 22, 199, 99)));
  }
  {
    SCOPED_TRACE("an unused column adds neither width nor spacing to the size");
    Grid g(3);
    g.Child({20, 10});
    g.grid->OmitOneField();
    g.Child({20, 10});
    int a[8] = {};
    g.grid->GetMinSize(*g.window, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    EXPECT_EQ(a[2], 20 + 8 + 20);
  }
}

TEST(MLayoutGrid, HostileDefinitionsLoadAtOnceAndPlaceSensibly)
{
  auto columns = [](MLayoutGrid& grid, int value)
  {
    MXmlItem item(MStringT<60>("grid"));
    item.SetAttribute(MStringAndHashT<24>("columns"), MVariant(value));
    grid.LoadDefinition(item);
  };
  Grid g(1);
  // Column counts are clamped at load: -3 becomes 1 and a billion becomes MaxColumns. The final 3
  // is set before children are added, because changing the count later empties the cells, as the
  // end of this test shows.
  columns(*g.grid, -3);
  EXPECT_EQ(g.grid->GetColumns(), 1);
  columns(*g.grid, 1000000000);
  EXPECT_EQ(g.grid->GetColumns(), MLayoutGrid::MaxColumns);
  columns(*g.grid, 3);
  MControl& a = g.Child({20, 10});
  LoadSpan(*g.grid, a, "hspan", INT_MAX);
  EXPECT_EQ(MLayoutGrid::GetHSpan(a), 3) << "kept to the columns left in its row";
  MControl& b = g.Child({20, 10});
  EXPECT_EQ(g.grid->GetCell(1, 0), &b);
  LoadSpan(*g.grid, b, "hspan", -5);
  EXPECT_EQ(MLayoutGrid::GetHSpan(b), 1);
  // 32767 is the largest signed 16-bit value. The span is kept that large and cut to the existing
  // rows only when the layout runs.
  LoadSpan(*g.grid, b, "vspan", 70000);
  EXPECT_EQ(MLayoutGrid::GetVSpan(b), 32767);
  MControl& c = g.Child({20, 10});
  LoadSpan(*g.grid, c, "hspan", 5);
  EXPECT_EQ(MLayoutGrid::GetHSpan(c), 2) << "column 1 of 3: two columns left";
  EXPECT_EQ(g.grid->GetRowCount(), 2);
  g.grid->ExecuteLayout(*g.window, MRectT<int>(0, 0, 199, 99));
  // Columns 20, 0 and 0 wide (the spanning children need no width), all three used: edges 28, 36 and 44.
  EXPECT_EQ(a.GetRect(), (MRectT<int>(0, 0, 35, 9))) << "the whole row";
  EXPECT_EQ(b.GetRect(), (MRectT<int>(0, 11, 19, 20))) << "the vertical span is cut to the last row";
  // Its two columns are 0 wide, so all it gets is the spacing between them: 28 to 35 is 8 pixels,
  // whatever its own size of 20.
  EXPECT_EQ(c.GetRect(), (MRectT<int>(28, 11, 35, 20)));

  // "columns" after children were added empties every cell; the children stay registered and are not placed.
  columns(*g.grid, 2);
  EXPECT_EQ(g.grid->GetCount(), 3);
  EXPECT_EQ(g.grid->GetCell(0, 0), nullptr);
  EXPECT_EQ(g.grid->GetCell(1, 0), nullptr);
  EXPECT_TRUE(a.GetFlag(17));
  MRectT<int> const rest = g.grid->ExecuteLayout(*g.window, MRectT<int>(50, 50, 99, 99));
  EXPECT_EQ(rest, (MRectT<int>(50, 50, 99, 99)));
  EXPECT_EQ(a.GetRect(), (MRectT<int>(0, 0, 35, 9))) << "not moved";
}

TEST(MLayoutGrid, DefinitionAttributesOfTheBaseAndTheSideLayouts)
{
  Grid g(1);
  MXmlItem item(MStringT<60>("left"));
  item.SetAttribute(MStringAndHashT<24>("layoutspace"), MVariant(3));
  item.SetAttribute(MStringAndHashT<24>("deflayoutborderx"), MVariant(2));
  MLayoutLeft& left = MLayoutLeft::Create(*g.window);
  left.LoadDefinition(item);
  EXPECT_EQ(left.LayoutSpace, 3);
  EXPECT_EQ(left.DefaultLayoutBorderX, 2);
  EXPECT_EQ(left.DefaultLayoutBorderY, -1) << "absent: unchanged";
  auto* child = new MControl(*g.window, MStringT<60>("C"));
  // Set before Add to show that Add resets it. Values for a child therefore have to be loaded
  // after Add, as the "space" below is; a negative one is kept.
  child->LayoutValue = 9;
  left.Add(*child);
  EXPECT_EQ(child->LayoutValue, 0);
  MXmlItem space(MStringT<60>("child"));
  space.SetAttribute(MStringAndHashT<24>("space"), MVariant(-4));
  left.LoadControlDefinition(*child, space);
  EXPECT_EQ(child->LayoutValue, -4);
  EXPECT_EQ(child->LayoutBorder.x, 2);
  MXmlItem fill(MStringT<60>("grid"));
  fill.SetAttribute(MStringAndHashT<24>("verticalfill"), MVariant(1));
  g.grid->LoadDefinition(fill);
  EXPECT_TRUE(g.grid->VerticalFill);
}

TEST(MLayoutGrid, PaintedSceneOfAGrid)
{
  // Two columns (fixed 30, ratio) over a spanning row; each child a solid colour of its control type. The window
  // paints its own colour only in the band the grid leaves below itself; the gaps keep the buffer's transparent
  // black.
  MGuiTestBed bed;
  auto window = bed.NewWindow({120, 60});
  MLayoutGrid& grid = MLayoutGrid::Create(*window, 2);
  auto child = [&](char const* id, int type, MVector2DT<int> size, MVector2DT<int> ratio) -> MControl&
  {
    auto* c = new MControl(*window, MStringT<60>(id));
    c->ControlType = type;
    c->SetConstantSize(size);
    c->LayoutRatio = ratio;
    grid.Add(*c);
    return *c;
  };
  child("A", 3, {30, 20}, {0, 0});
  child("B", 5, {10, 20}, {100, 100});
  grid.SetHSpan(child("C", 6, {10, 15}, {100, 100}), 2, 1);
  bed.Open(*window);
  window->Invalidate();
  bed.Paint(*window);

  // Row 0 has 30 fixed, 8 spacing and 82 for the ratio column. Row 1 starts at 20 + 1 = 21 and is
  // 15 high, so the window's own colour begins at 36 + 1 = 37.
  int const wrong = bed.CountWrongPixels(*window, 120, 60,
                                         {{{0, 0, 29, 19}, MTestStyle::ColorOf(3).GetWord()},
                                          {{38, 0, 119, 19}, MTestStyle::ColorOf(5).GetWord()},
                                          {{0, 21, 119, 35}, MTestStyle::ColorOf(6).GetWord()},
                                          {{0, 37, 119, 59}, MTestStyle::ColorOf(window->ControlType).GetWord()}});
  EXPECT_EQ(wrong, 0) << "written for a look: " << bed.SaveScreenshotIfAsked(*window, "layout-grid-scene");
}
