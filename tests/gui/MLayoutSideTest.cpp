// Side and stacking layouts: placement along one axis with ratio sharing, caps, keep-ratio and part-of-parent
// children, reversed order, the size accumulators, and a painted scene checked pixel by pixel.

#include "gui/MControl.h"
#include "gui/MLayout.h"
#include "gui/controls/MStyle.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
  // BadSide is the only entry without a real layout: MakeLayout's default branch turns it into a
  // side number one past Bottom for the error test.
  enum class Kind
  {
    Left,
    Right,
    Top,
    Bottom,
    Vertical,
    Horizontal,
    BadSide
  };

  MLayoutSideBase& MakeLayout(MControl& owner, Kind kind)
  {
    switch (kind)
    {
    case Kind::Left:
      return MLayoutLeft::Create(owner);
    case Kind::Right:
      return MLayoutRight::Create(owner);
    case Kind::Top:
      return MLayoutTop::Create(owner);
    case Kind::Bottom:
      return MLayoutBottom::Create(owner);
    case Kind::Vertical:
      return MLayoutVertical::Create(owner);
    case Kind::Horizontal:
      return MLayoutHorizontal::Create(owner);
    default:
      return MLayoutSide::Create(owner, static_cast<MSide::Enum>(4));
    }
  }

  // Describes one child. The tables name only the fields they need; designated initialisers have
  // to follow the declaration order here, so moving a field can break the tables' compilation.
  struct Kid
  {
    MVector2DT<int> Size;
    MVector2DT<int> Minimal{0, 0};
    // Shares come one after the other from what is left: ratios 1, 1, 1 in 100 with two gaps have
    // 98, so 98 / 3 = 32, then 66 / 2 = 33, then 33. No pixel is lost to rounding.
    MVector2DT<int> Ratio{0, 0};
    // INT_MAX means no cap. A cap is scaled by the style's factor, 14 x 1.5 = 21, and what it
    // frees goes to the others: 98 - 21 = 77, split into 38 and 39.
    MVector2DT<int> Maximal{INT_MAX, INT_MAX};
    int Placement = 1;
    // Added to the normal spacing after this child: height 10 + 5 + spacing 1 puts the next child
    // at 16.
    int Space = 0;
    bool Hidden = false;
    bool Collapsed = false;
    // Caps the child at its minimal height even with a ratio: it gets 15 rows, then comes a gap,
    // and the other ratio child takes the remaining 100 - 15 - 1 = 84.
    bool FixedHeight = false; // not resizable vertically
    bool PartOfParent = false;
    // Sets flags 18 and 19 together. In the keep-ratio row the following minimal widths 30 and 50
    // leave 200 - 80 = 120; the 40 x 20 shape then gives a height of 60, placed in rows 19 to 78.
    // The hidden child's 50 columns stay empty.
    bool KeepRatio = false;
    // Edges are inclusive, so a width of 0 reads as right = left - 1: the squeezed ratio child
    // ends up as (61, 0, 60, 9).
    MRectT<int> Expected{0, 0, -1, -1};
    bool Check = true; // hidden children are checked to keep their rectangle instead
  };

  // The fields after Rest have defaults and are given by position, so a row that sets Flip must
  // spell out all five.
  struct Row
  {
    char const* Name;
    Kind Layout;
    std::vector<Kid> Kids;
    MRectT<int> Rect;
    // Stacking layouts use up the area and return (0, 0, -1, -1); the side layouts return what
    // lies beyond their column or row, or the whole input when no child is visible.
    MRectT<int> Rest;
    // The spacing is this metric plus the layout's own Space: 2 and -1 make 1 in the row that sets
    // both. With 0 the children touch, and the rest ends at 87 right above a row that starts at
    // 88.
    int Metric = 1;
    int Space = 0;
    double ResizeFactor = 1.0;
    bool Reversed = false;
    // With both children collapsed, the vertical stack puts them side by side, each 30 wide and
    // without height: the bottom edge is -1.
    bool Flip = false;
  };

  std::string Str(MRectT<int> const& r)
  {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
  }

  /// A bed with a window and a layout of `kind` over children made from `kids`.
  struct Scene
  {
    Scene(Kind kind, std::vector<Kid> const& kids) : window(bed.NewWindow({400, 300}))
    {
      layout = &MakeLayout(*window, kind);
      for (std::size_t i = 0; i < kids.size(); ++i)
      {
        Kid const& k = kids[i];
        auto* c = new MControl(*window, MStringT<60>(("K" + std::to_string(i)).c_str()));
        c->InitializeState();
        c->SetSize(k.Size);
        c->SetMinimalSize(k.Minimal);
        c->LayoutRatio = k.Ratio;
        c->MaximalSize = k.Maximal;
        c->Placement = k.Placement;
        c->SetFlag(MControl::Flag::PartOfParent, k.PartOfParent);
        c->SetFlag(18, k.KeepRatio);
        c->SetFlag(19, k.KeepRatio);
        if (k.FixedHeight)
          c->SetFlag2(MControl::Flag2::ResizableY, false);
        layout->Add(*c);
        // LayoutValue has to be set after Add, which resets it to 0; the other way round the Space
        // given in the table would be lost.
        c->LayoutValue = k.Space;
        if (k.Collapsed)
          c->SetCollapsedValue(1);
        if (k.Hidden)
          c->SetFlag(MControl::Flag::Visible, false);
        // Plain pointers in table order: the children belong to the window, and index i here
        // matches Kids[i] when results are compared.
        kidsMade.push_back(c);
      }
    }
    MGuiTestBed bed;
    std::unique_ptr<MControl> window;
    MLayoutSideBase* layout = nullptr;
    std::vector<MControl*> kidsMade;
  };
} // namespace

TEST(MLayoutSide, PlacementTable)
{
  // The first row as a sample: the column is as wide as the wider child, 60, and ratio x 100
  // stretches the narrower one from 40 to 60. The second child starts at 10 + 1 = 11, and the rest
  // at 60 + 1 = 61.
  Row const rows[] = {
      {"left: a column as wide as the widest child, both span it",
       Kind::Left,
       {{.Size = {40, 10}, .Ratio = {100, 0}, .Expected = {0, 0, 59, 9}},
        {.Size = {60, 20}, .Ratio = {100, 0}, .Expected = {0, 11, 59, 30}}},
       {0, 0, 199, 99},
       {61, 0, 199, 99}},
      {"ratios 1, 1, 1 in 100 with s = 1 give 32, 33, 33",
       Kind::Left,
       {{.Size = {10, 0}, .Ratio = {100, 1}, .Expected = {0, 0, 9, 31}},
        {.Size = {10, 0}, .Ratio = {100, 1}, .Expected = {0, 33, 9, 65}},
        {.Size = {10, 0}, .Ratio = {100, 1}, .Expected = {0, 67, 9, 99}}},
       {0, 0, 99, 99},
       {11, 0, 99, 99}},
      {"a maximal height of 14 at factor 1.5 caps at 21; the others share the rest",
       Kind::Left,
       {{.Size = {10, 0}, .Ratio = {100, 1}, .Maximal = {INT_MAX, 14}, .Expected = {0, 0, 9, 20}},
        {.Size = {10, 0}, .Ratio = {100, 1}, .Expected = {0, 22, 9, 59}},
        {.Size = {10, 0}, .Ratio = {100, 1}, .Expected = {0, 61, 9, 99}}},
       {0, 0, 99, 99},
       {11, 0, 99, 99},
       1,
       0,
       1.5},
      {"not resizable vertically: at most the minimal height",
       Kind::Right,
       {{.Size = {10, 0}, .Minimal = {0, 15}, .Ratio = {100, 100}, .FixedHeight = true, .Expected = {90, 0, 99, 14}},
        {.Size = {10, 0}, .Ratio = {100, 100}, .Expected = {90, 16, 99, 99}}},
       {0, 0, 99, 99},
       {0, 0, 88, 99}},
      {"reversed caption row: the part-of-parent first child takes the left edge to the last button",
       Kind::Top,
       {{.Size = {10, 20}, .Ratio = {100, 0}, .PartOfParent = true, .Expected = {0, 0, 165, 19}},
        {.Size = {16, 20}, .Expected = {167, 0, 182, 19}},
        {.Size = {16, 20}, .Expected = {184, 0, 199, 19}}},
       {0, 0, 199, 19},
       {0, 21, 199, 19},
       1,
       0,
       1.0,
       true},
      {"per-child spacing after a child; metric 2 and layout space -1",
       Kind::Right,
       {{.Size = {20, 10}, .Ratio = {100, 0}, .Space = 5, .Expected = {70, 0, 99, 9}},
        {.Size = {30, 10}, .Ratio = {100, 0}, .Expected = {70, 16, 99, 25}}},
       {0, 0, 99, 99},
       {0, 0, 68, 99},
       2,
       -1},
      {"bottom: a row as high as the tallest child; no spacing with metric 0",
       Kind::Bottom,
       {{.Size = {30, 8}, .Ratio = {0, 100}, .Expected = {0, 88, 29, 99}},
        {.Size = {10, 12}, .Ratio = {100, 100}, .Expected = {30, 88, 99, 99}}},
       {0, 0, 99, 99},
       {0, 0, 99, 87},
       0},
      {"fixed children longer than the row: the ratio child gets 0 and nothing is clipped",
       Kind::Top,
       {{.Size = {60, 10}, .Placement = 16, .Expected = {0, 0, 59, 9}},
        {.Size = {5, 10}, .Ratio = {100, 100}, .Expected = {61, 0, 60, 9}}},
       {0, 0, 49, 99},
       {0, 11, 49, 99}},
      {"keep-ratio: the minimal widths of following children count, hidden ones too",
       Kind::Horizontal,
       {{.Size = {40, 20}, .Minimal = {40, 20}, .KeepRatio = true, .Expected = {0, 19, 119, 78}},
        {.Size = {30, 10}, .Minimal = {30, 0}, .Placement = 16, .Expected = {120, 0, 149, 99}},
        {.Size = {5, 5}, .Minimal = {50, 0}, .Hidden = true, .Check = false}},
       {0, 0, 199, 99},
       {0, 0, -1, -1},
       0},
      {"a single visible child of a stacking layout gets the whole rectangle whatever its ratio",
       Kind::Vertical,
       {{.Size = {10, 10}, .Placement = 16, .Expected = {5, 5, 50, 60}},
        {.Size = {10, 10}, .Hidden = true, .Check = false}},
       {5, 5, 50, 60},
       {0, 0, -1, -1}},
      {"vertical with flip: all-collapsed children side by side",
       Kind::Vertical,
       {{.Size = {30, 10}, .Placement = 16, .Collapsed = true, .Expected = {0, 0, 29, -1}},
        {.Size = {30, 10}, .Placement = 16, .Collapsed = true, .Expected = {31, 0, 60, -1}}},
       {0, 0, 99, 49},
       {0, 0, -1, -1},
       1,
       0,
       1.0,
       false,
       true},
      {"vertical: fixed and ratio children top to bottom",
       Kind::Vertical,
       {{.Size = {10, 10}, .Ratio = {100, 0}, .Expected = {0, 0, 99, 9}},
        {.Size = {10, 10}, .Ratio = {100, 1}, .Expected = {0, 11, 99, 49}}},
       {0, 0, 99, 49},
       {0, 0, -1, -1}},
      {"empty left returns its rectangle", Kind::Left, {}, {3, 4, 50, 60}, {3, 4, 50, 60}},
      {"left with only hidden children returns its rectangle",
       Kind::Left,
       {{.Size = {10, 10}, .Hidden = true, .Check = false}},
       {3, 4, 50, 60},
       {3, 4, 50, 60}},
      {"empty vertical uses up everything", Kind::Vertical, {}, {3, 4, 50, 60}, {0, 0, -1, -1}},
      {"empty horizontal, inverted rectangle", Kind::Horizontal, {}, {50, 60, 3, 4}, {0, 0, -1, -1}},
      {"left on an inverted rectangle still takes its column",
       Kind::Left,
       {{.Size = {20, 10}, .Check = false}},
       {10, 10, 5, 5},
       {31, 10, 5, 5}},
  };
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.Name);
    Scene scene(row.Layout, row.Kids);
    scene.bed.Style.SetMetrics(MStyleMetrics::DefLayoutSpace, row.Metric);
    scene.bed.Style.SetResizeFactor(row.ResizeFactor);
    scene.layout->LayoutSpace = row.Space;
    scene.layout->Reversed = row.Reversed;
    // The setting is reached through MLayoutClient and not through the common base; for a layout
    // of another type the cast gives null and Flip is ignored.
    if (auto* client = dynamic_cast<MLayoutClient*>(scene.layout))
      client->FlipWhenCollapsed = row.Flip;
    std::vector<MRectT<int>> before;
    for (MControl* c : scene.kidsMade)
      before.push_back(c->GetRect());
    MRectT<int> const rest = scene.layout->ExecuteLayout(*scene.window, row.Rect);
    EXPECT_EQ(rest, row.Rest) << Str(rest);
    for (std::size_t i = 0; i < row.Kids.size(); ++i)
    {
      MRectT<int> const got = scene.kidsMade[i]->GetRect();
      // A visible child with Check off is not compared at all; in the row that does this only the
      // rest matters.
      if (row.Kids[i].Check)
      {
        EXPECT_EQ(got, row.Kids[i].Expected) << "child " << i << ": " << Str(got);
      }
      else if (row.Kids[i].Hidden)
      {
        EXPECT_EQ(got, before[i]) << "a hidden child is not moved: " << Str(got);
      }
    }
  }
}

TEST(MLayoutSide, SizeAccumulatorTable)
{
  struct SizeRow
  {
    char const* Name;
    Kind Layout;
    std::vector<Kid> Kids;
    // Non-zero starts show which values are added to, reduced, cleared or left: bottom turns fh 3
    // into 3 + 20 + 1 = 24, sets sb to 1, clears sl and sr and leaves st at 9.
    int Start[8];
    int Expected[8]; // fw, fh, cw, ch, sl, st, sr, sb
  };
  // The needs along the axis are 10 x 4 / 1 = 40 for the first and 12 x 4 / 3 = 16 for the second.
  // The larger wins, and one gap makes 41.
  std::vector<Kid> const ratioKids = {{.Size = {10, 0}, .Minimal = {10, 10}, .Ratio = {100, 1}},
                                      {.Size = {10, 0}, .Minimal = {10, 12}, .Ratio = {100, 3}}};
  // With 50 x 60 of content already counted, left takes its 11 out of cw (39), ch stays at 60
  // because 41 fits, and sl becomes 0; without content sl becomes 1. A vertical stack with only
  // hidden children clears the spacings, while one with no children touches nothing.
  SizeRow const rows[] = {
      {"top in an empty control: fh grows by H + s and st = s",
       Kind::Top,
       {{.Size = {30, 20}}},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {0, 21, 30, 0, 0, 1, 0, 0}},
      {"left: ratio children need length × R / ratio (10 × 4 / 1)",
       Kind::Left,
       ratioKids,
       {0, 0, 0, 0, 0, 0, 0, 0},
       {11, 0, 0, 41, 1, 0, 0, 0}},
      {"left with content width to spare keeps its spacing",
       Kind::Left,
       ratioKids,
       {0, 0, 50, 60, 0, 7, 0, 7},
       {11, 0, 39, 60, 0, 0, 0, 0}},
      {"right sets sr only", Kind::Right, ratioKids, {5, 0, 0, 0, 9, 9, 9, 9}, {16, 0, 0, 41, 9, 0, 1, 0}},
      {"bottom sets sb and clears sl and sr",
       Kind::Bottom,
       {{.Size = {30, 20}}, {.Size = {25, 14}}},
       {0, 3, 0, 0, 9, 9, 9, 9},
       {0, 24, 56, 0, 0, 9, 0, 1}},
      {"vertical: fixed and ratio children, every spacing cleared",
       Kind::Vertical,
       {{.Size = {10, 10}}, {.Size = {0, 0}, .Minimal = {20, 5}, .Ratio = {100, 1}}},
       {0, 0, 0, 0, 9, 9, 9, 9},
       {21, 0, 0, 16, 0, 0, 0, 0}},
      {"horizontal: the width need goes to cw",
       Kind::Horizontal,
       {{.Size = {10, 10}}, {.Size = {10, 30}}},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {0, 31, 21, 0, 0, 0, 0, 0}},
      {"vertical with only hidden children: the spacings go, nothing else",
       Kind::Vertical,
       {{.Size = {10, 10}, .Hidden = true}},
       {1, 2, 3, 4, 5, 6, 7, 8},
       {1, 2, 3, 4, 0, 0, 0, 0}},
      {"empty side: nothing changes", Kind::Left, {}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"empty vertical: nothing changes", Kind::Vertical, {}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (SizeRow const& row : rows)
  {
    SCOPED_TRACE(row.Name);
    Scene scene(row.Layout, row.Kids);
    int a[8];
    for (int i = 0; i < 8; ++i)
      a[i] = row.Start[i];
    scene.layout->GetMinSize(*scene.window, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(a[i], row.Expected[i]) << "accumulator " << i;
  }
}

TEST(MLayoutSide, InvalidSideIsRaisedByBothPasses)
{
  // Creating the layout with the bad side does not raise; the error comes only when a pass needs
  // the direction.
  Scene scene(Kind::BadSide, {{.Size = {10, 10}}});
  int a[8] = {};
  for (int pass = 0; pass < 2; ++pass)
  {
    try
    {
      if (pass == 0)
        scene.layout->ExecuteLayout(*scene.window, MRectT<int>(0, 0, 9, 9));
      else
        scene.layout->GetMinSize(*scene.window, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      ADD_FAILURE() << "pass " << pass << " did not raise";
    }
    catch (MException const& e)
    {
      std::string text;
      for (int i = 0; i < e.GetMessage().GetLength(); ++i)
        text += static_cast<char>(e.GetMessage()[i]);
      EXPECT_EQ(text, "Invalid side-layout direction.");
    }
  }
}

TEST(MLayoutSide, HiddenChildKeepsItsLastRectangleAndSidesKeepTheirNumbers)
{
  // The numbers are fixed here; MakeLayout relies on 4 lying outside them.
  EXPECT_EQ(int(MSide::Left), 0);
  EXPECT_EQ(int(MSide::Right), 1);
  EXPECT_EQ(int(MSide::Top), 2);
  EXPECT_EQ(int(MSide::Bottom), 3);
  // Ratio x 0 keeps the first child at 10 columns; the second takes the other 90, from column 10
  // on, as the spacing is set to 0.
  Scene scene(Kind::Top, {{.Size = {10, 10}, .Ratio = {0, 100}}, {.Size = {10, 10}, .Ratio = {100, 100}}});
  scene.bed.Style.SetMetrics(MStyleMetrics::DefLayoutSpace, 0);
  scene.layout->ExecuteLayout(*scene.window, MRectT<int>(0, 0, 99, 99));
  MRectT<int> const last = scene.kidsMade[1]->GetRect();
  EXPECT_EQ(last, (MRectT<int>(10, 0, 99, 9)));
  scene.kidsMade[1]->SetFlag(MControl::Flag::Visible, false);
  scene.layout->ExecuteLayout(*scene.window, MRectT<int>(20, 20, 59, 59));
  EXPECT_EQ(scene.kidsMade[1]->GetRect(), last);
  EXPECT_EQ(scene.kidsMade[0]->GetRect(), (MRectT<int>(20, 20, 29, 29))) << "alone, it gets the whole row";
}

TEST(MLayoutSide, PaintedSceneOfAChainOfLayouts)
{
  // Left column, then a top row in what it leaves, then a vertical stack filling the rest; each child is a solid
  // colour (its control type). The stack leaves the window no content rectangle, so the window paints no
  // background: the gaps keep the new buffer's transparent black.
  MGuiTestBed bed;
  auto window = bed.NewWindow({120, 80});
  auto child = [&](char const* id, int type, MVector2DT<int> size, MVector2DT<int> ratio)
  {
    auto* c = new MControl(*window, MStringT<60>(id));
    c->ControlType = type;
    c->SetConstantSize(size);
    c->LayoutRatio = ratio;
    // A constant size is not resizable; ratio children are, so that they may grow past it.
    c->SetFlag2(MControl::Flag2::ResizableX, ratio.x != 0);
    c->SetFlag2(MControl::Flag2::ResizableY, ratio.y != 0);
    return c;
  };
  // Creation order is the order in which the layouts cut the area: the column takes 30 + 1
  // columns, the row 15 + 1 rows of what is left, and the stack the remaining 89 x 64.
  MLayoutLeft& left = MLayoutLeft::Create(*window);
  left.Add(*child("A", 3, {30, 20}, {100, 0}));
  left.Add(*child("B", 5, {20, 30}, {100, 0}));
  MLayoutTop& top = MLayoutTop::Create(*window);
  top.Add(*child("C", 6, {40, 15}, {0, 100}));
  top.Add(*child("D", 7, {10, 15}, {100, 100}));
  MLayoutVertical& rest = MLayoutVertical::Create(*window);
  rest.Add(*child("E", 8, {10, 10}, {100, 1}));
  rest.Add(*child("F", 9, {10, 10}, {100, 3}));
  bed.Open(*window);
  window->Invalidate();
  bed.Paint(*window);

  // B is widened from 20 to 30. D gets 89 - 40 - 1 = 48 columns. E and F share 64 - 1 = 63 rows by
  // 1 to 3: 63 / 4 = 15 for E, and F takes the remaining 48.
  int const wrong = bed.CountWrongPixels(*window, 120, 80,
                                         {{{0, 0, 29, 19}, MTestStyle::ColorOf(3).GetWord()},
                                          {{0, 21, 29, 50}, MTestStyle::ColorOf(5).GetWord()},
                                          {{31, 0, 70, 14}, MTestStyle::ColorOf(6).GetWord()},
                                          {{72, 0, 119, 14}, MTestStyle::ColorOf(7).GetWord()},
                                          {{31, 16, 119, 30}, MTestStyle::ColorOf(8).GetWord()},
                                          {{31, 32, 119, 79}, MTestStyle::ColorOf(9).GetWord()}});
  EXPECT_EQ(wrong, 0) << "written for a look: " << bed.SaveScreenshotIfAsked(*window, "layout-side-scene");
}
