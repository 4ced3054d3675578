// The corner layout: border stacks and corner controls placed by "target", the spacing rules of placement and
// size, replaced and invalid targets, and a painted scene.

#include "data/xml/MXmlItem.h"
#include "gui/MControl.h"
#include "gui/MLayout.h"
#include "gui/controls/MStyle.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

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

  // Fixture: a window with one corner layout. Child makes a control and hands it to Place, which
  // sends the target through the definition call, so the tests exercise reading the attribute as
  // well as placing the control.
  struct Corner
  {
    Corner() : window(bed.NewWindow({400, 300})), corner(&MLayoutCorner::Create(*window)) {}
    MControl& Child(char const* target, MVector2DT<int> minimal, MVector2DT<int> ratio = {100, 100})
    {
      auto* c = new MControl(*window, MStringT<60>(("K" + std::to_string(made++)).c_str()));
      c->InitializeState();
      c->SetMinimalSize(minimal);
      c->SetSize(minimal);
      c->LayoutRatio = ratio;
      Place(*c, target);
      return *c;
    }
    // A null target leaves the attribute out altogether, which is how the missing-target case is
    // reached. Add comes first, yet after a failed target the control has no parent layout, as
    // TargetsReplaceAndFail checks.
    void Place(MControl& c, char const* target)
    {
      corner->Add(c);
      MXmlItem item(MStringT<60>("child"));
      if (target)
        item.SetAttribute(MStringAndHashT<24>("target"), MVariant(MStringT<60>(target)));
      corner->LoadControlDefinition(c, item);
    }
    // Declaration order matters: the window is built from the bed and the layout from the window,
    // and destruction in reverse takes the window down before the bed it came from.
    MGuiTestBed bed;
    std::unique_ptr<MControl> window;
    MLayoutCorner* corner;
    int made = 0;
  };
} // namespace

TEST(MLayoutCorner, PlacementAndSizes)
{
  {
    SCOPED_TRACE("a left child of minimal width 30: the border is 31 wide, and s is 0 without corner controls");
    Corner g;
    MControl& left = g.Child("left", {30, 0});
    EXPECT_EQ(g.corner->GetCount(), 0) << "border children belong to the border stacks";
    EXPECT_EQ(left.GetParentLayout(), &g.corner->GetBorder(0));
    // Right and bottom edges are inclusive: columns 0 to 30 are 31 wide, one more than the minimal
    // width, and the rest starts at 31 without a gap.
    EXPECT_EQ(g.corner->ExecuteLayout(*g.window, MRectT<int>(0, 0, 199, 99)), (MRectT<int>(31, 0, 199, 99)));
    EXPECT_EQ(left.GetRect(), (MRectT<int>(0, 0, 30, 99)));
  }
  {
    SCOPED_TRACE("a top-left corner control of 20 x 10 is centred in its cell; the rest starts past it and s");
    Corner g;
    MControl& c0 = g.Child("corner0", {20, 10}, {0, 0});
    // The size is made smaller than the minimal 20 x 10 that sets the cell, so centring shows: (20
    // - 10) / 2 = 5 and (10 - 4) / 2 = 3. The rest starts at 20 + 1 and 10 + 1.
    c0.SetSize({10, 4});
    EXPECT_EQ(c0.Placement, 0);
    EXPECT_EQ(g.corner->ExecuteLayout(*g.window, MRectT<int>(0, 0, 199, 99)), (MRectT<int>(21, 11, 199, 99)));
    EXPECT_EQ(c0.GetRect(), (MRectT<int>(5, 3, 14, 6))) << Str(c0.GetRect());
    // The last four start at 1 and must come out 0, which tells a cleared value from one never
    // touched.
    int a[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    g.corner->GetMinSize(*g.window, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    int const expected[8] = {21, 11, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(a[i], expected[i]) << "accumulator " << i;
  }
  {
    SCOPED_TRACE("layout space 4 without corner controls: the rest moves by 4 at each border, the size does not");
    Corner g;
    g.corner->LayoutSpace = 4;
    MControl& left = g.Child("left", {30, 0});
    MControl& top = g.Child("top", {0, 10});
    // Left takes 30 + 1 columns and top 10 + 1 rows; the 4 is added after them, giving 35 and 15.
    // Each border child starts past the other's thickness, so the 31 x 11 cell at the top left
    // stays empty.
    EXPECT_EQ(g.corner->ExecuteLayout(*g.window, MRectT<int>(0, 0, 199, 99)), (MRectT<int>(35, 15, 199, 99)));
    EXPECT_EQ(left.GetRect(), (MRectT<int>(0, 11, 30, 99)));
    EXPECT_EQ(top.GetRect(), (MRectT<int>(31, 0, 199, 10)));
    int a[8] = {};
    g.corner->GetMinSize(*g.window, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    int const expected[8] = {31, 11, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(a[i], expected[i]) << "accumulator " << i;
  }
  {
    SCOPED_TRACE("an empty corner layout returns its rectangle");
    Corner g;
    EXPECT_EQ(g.corner->ExecuteLayout(*g.window, MRectT<int>(3, 4, 50, 60)), (MRectT<int>(3, 4, 50, 60)));
  }
}

TEST(MLayoutCorner, TargetsReplaceAndFail)
{
  Corner g;
  MControl& first = g.Child("corner2", {5, 5});
  MControl& second = g.Child("corner2", {6, 6});
  EXPECT_EQ(g.corner->GetCorner(2), &second);
  EXPECT_FALSE(first.GetFlag(17)) << "the first leaves the layout";
  EXPECT_EQ(first.GetParentLayout(), nullptr);
  EXPECT_EQ(first.GetParent(), g.window.get()) << "and stays a child";
  g.corner->Delete(second);
  EXPECT_EQ(g.corner->GetCorner(2), nullptr);
  auto* stray = new MControl(*g.window, MStringT<60>("Stray"));
  // Caught by hand instead of with EXPECT_THROW, since the message is compared too. ADD_FAILURE is
  // reached only if Place returns normally.
  try
  {
    g.Place(*stray, "middle");
    ADD_FAILURE() << "no exception";
  }
  catch (MException const& e)
  {
    std::string text;
    for (int i = 0; i < e.GetMessage().GetLength(); ++i)
      text += static_cast<char>(e.GetMessage()[i]);
    EXPECT_EQ(text, "Invalid target for corner layout.");
  }
  EXPECT_THROW(g.Place(*stray, nullptr), MException) << "\"target\" is required";
  EXPECT_EQ(stray->GetParentLayout(), nullptr);
}

TEST(MLayoutCorner, PaintedSceneOfAFrame)
{
  // A top-left corner control, a left column, a top row and a bottom row; the window's own colour shows in the
  // rest the frame leaves (one spacing inside each non-empty border), the gaps keep the buffer's transparent
  // black. The left column runs down to the bottom row, as no bottom-left corner control is there.
  MGuiTestBed bed;
  auto window = bed.NewWindow({80, 60});
  MLayoutCorner& corner = MLayoutCorner::Create(*window);
  auto child = [&](char const* id, int type, MVector2DT<int> size, char const* target)
  {
    auto* c = new MControl(*window, MStringT<60>(id));
    c->ControlType = type;
    // A constant size is not resizable, so the two flags are set after it; they let the borders
    // stretch the child past that size.
    c->SetConstantSize(size);
    c->SetFlag2(MControl::Flag2::ResizableX, true);
    c->SetFlag2(MControl::Flag2::ResizableY, true);
    MXmlItem item(MStringT<60>("child"));
    item.SetAttribute(MStringAndHashT<24>("target"), MVariant(MStringT<60>(target)));
    // No Add before this call: the target alone puts the control in its corner or border.
    corner.LoadControlDefinition(*c, item);
  };
  child("TopLeft", 3, {10, 8}, "corner0");
  child("Left", 5, {9, 1}, "left");
  child("Top", 6, {1, 7}, "top");
  child("Bottom", 7, {1, 5}, "bottom");
  bed.Open(*window);
  window->Invalidate();
  bed.Paint(*window);
  // The bottom row starts at column 10 and row 54, directly past the left column, and the cell
  // below that column stays unpainted. The rest keeps one pixel from both: it starts at column 11
  // and ends at row 52.
  int const wrong = bed.CountWrongPixels(*window, 80, 60,
                                         {{{0, 0, 9, 7}, MTestStyle::ColorOf(3).GetWord()},
                                          {{0, 9, 9, 53}, MTestStyle::ColorOf(5).GetWord()},
                                          {{11, 0, 79, 7}, MTestStyle::ColorOf(6).GetWord()},
                                          {{10, 54, 79, 59}, MTestStyle::ColorOf(7).GetWord()},
                                          {{11, 9, 79, 52}, MTestStyle::ColorOf(window->ControlType).GetWord()}});
  // Streamed text is evaluated only when the comparison fails, so a passing run never asks for a
  // screenshot.
  EXPECT_EQ(wrong, 0) << "written for a look: " << bed.SaveScreenshotIfAsked(*window, "layout-corner-scene");
}
