// The splitter: space sharing against a Python model, cells from definitions, laying out, bars under the pointer,
// drags that stop at the neighbour's minimum, the cursor, painted bars and the saved sizes.

#include "gui/controls/MSplitter.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/support/MGuiTestBed.h"
#include "support/MPythonOracle.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  /// A splitter of 510 × 100 at (0, 0) in a window, two columns of panels whose least width is 30 (so each column's
  /// minimum is 31) with ratios 100 and 100; the column-bar zone is the default 6 + 2 × 2.
  struct Scene
  {
    // Declared before the window, so it is destroyed after it: members go in reverse order of
    // declaration.
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window = Bed.NewWindow({600, 120});
    MSplitter* Splitter = nullptr;
    MPanel* Left = nullptr;
    MPanel* Right = nullptr;

    Scene()
    {
      Splitter = new MSplitter(*Window, MStringT<60>("Split"));
      Splitter->SetPosition({0, 0});
      Splitter->SetSize({510, 100});
      Left = new MPanel(*Splitter, MStringT<60>("L"));
      Right = new MPanel(*Splitter, MStringT<60>("R"));
      // The window has a constant size, so its controls' minimal sizes are not detected: set them.
      Left->SetMinimalSize({30, 20});
      Right->SetMinimalSize({30, 20});
      // The grid must have its size before the cells are set, because a cell outside the current
      // count is ignored.
      Splitter->SetCount({2, 1});
      Splitter->SetCell({0, 0}, Left);
      Splitter->SetCell({1, 0}, Right);
      // Opened last, with sizes, minima and cells in place. The tests read the laid-out result
      // without asking for another layout.
      Bed.Open(*Window);
    }
  };
}

TEST(MSplitter, DistributeSpaceAgreesWithPython)
{
  using R = MSplitter::RowCol;
  double const huge = std::numeric_limits<double>::max() / 2;
  struct Case
  {
    int space;
    std::vector<R> records;
  } const cases[] = {
      {500, {{100, 31}, {100, 31}}},     // 250 and 250
      {300, {{1, 100}, {1000, 1}}},      // about 27.3 and 272.7, repaired to 100 and 200.7
      {100, {{1, 80}, {1, 80}}},         // the deficit exceeds the surplus: nothing repaired
      {300, {{50, 10}, {250, 10}}},      // already the space
      {0, {{5, 1}, {7, 1}}},             // no space: unchanged
      {-4, {{5, 1}}},                    // negative space: unchanged
      {1, {{10, 1}, {10, 1}, {10, 1}}},  // less than a pixel each: raised to 1
      {997, {{1, 1}, {2, 1}, {3, 300}, {0, 1}}},
      {640, {{0.25, 1}, {0.75, 200}, {3, 1}}},
      {300, {{huge, 1}, {huge, 1}}},     // sums beyond the double range
      {2147483647, {{1, 1}, {1e300, 2000000000}}},
  };
  std::ostringstream requests;
  // 17 significant digits bring any double back unchanged, so the model works on exactly the same
  // inputs. The exact comparison at the end depends on it.
  requests << std::setprecision(17);
  std::vector<std::vector<double>> got;
  for (Case const& c : cases)
  {
    // DistributeSpace changes its list in place. The copy keeps the original records for the
    // request to the model.
    std::vector<R> list = c.records;
    MSplitter::DistributeSpace(c.space, list);
    std::vector<double> sizes;
    for (R const& r : list)
    {
      // Multiplying a size of half the largest double by a space of 300 overflows to infinity, so
      // a plain size × space / sum would fail here.
      EXPECT_TRUE(std::isfinite(r.Size));
      sizes.push_back(r.Size);
    }
    got.push_back(sizes);
    // One line per case: the space, the record count, then size and minimum of each record. The
    // first case reads "distribute 500 2 100 31 100 31".
    requests << "distribute " << c.space << " " << c.records.size();
    for (R const& r : c.records)
      requests << " " << r.Size << " " << r.MinimalSize;
    requests << "\n";
  }
  // The issue's two numeric cases, independently of the model.
  EXPECT_DOUBLE_EQ(got[0][0], 250.0);
  EXPECT_DOUBLE_EQ(got[0][1], 250.0);
  EXPECT_DOUBLE_EQ(got[1][0], 100.0);
  // 1100 is 100 + 1000, so the first record weighs in with its minimum, not its size of 1. 300 ×
  // 1000 / 1100 is about 272.727, less 72 leaves 200.727. With the first at 100 the two add up to
  // 300.727: a repaired list need not sum exactly to the space.
  EXPECT_NEAR(got[1][1], 300.0 * 1000.0 / 1100.0 - 72.0, 1e-9);
  // Two minima of 80 need 160 pixels and only 100 are there, so a size below its minimum is a
  // valid result.
  EXPECT_LT(got[2][0], 80.0);

  // Without an interpreter the test fails here instead of being skipped, but the numeric checks
  // above have already run.
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  MPythonOracle oracle("tests/gui/controls/arranging_oracle.py");
  oracle.Input(requests.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  for (std::size_t i = 0; i < got.size(); ++i)
    for (std::size_t k = 0; k < got[i].size(); ++k)
    {
      // Fresh for each answer: if the model prints too few numbers the text stays empty and
      // std::stod throws, which fails the test.
      std::string text;
      answers >> text;
      // Equality is exact, with no tolerance, so a change in the order of the floating-point steps
      // on either side can break it.
      EXPECT_EQ(got[i][k], std::stod(text)) << "case " << i << " record " << k;
    }
}

TEST(MSplitter, LaysOutColumnsByTheirShareAndMinimum)
{
  Scene s;
  EXPECT_EQ(s.Splitter->GetColumnBarZone(), 10);
  EXPECT_EQ(s.Splitter->Columns[0].MinimalSize, 31);
  EXPECT_EQ(s.Splitter->Columns[1].MinimalSize, 31);
  // 510 less the bar zone of 10 leaves 500, shared 100 : 100.
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[0].Size, 250.0);
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[1].Size, 250.0);
  EXPECT_EQ(s.Left->GetPosition().x, 0);
  EXPECT_EQ(s.Left->GetSize().x, 250);
  // The right column starts after the left one and the bar zone: 250 + 10.
  EXPECT_EQ(s.Right->GetPosition().x, 260);
  EXPECT_EQ(s.Right->GetSize().x, 250);
  EXPECT_EQ(s.Left->GetSize().y, 100);
  int w = 0, h = 0;
  s.Splitter->GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(w, 31 + 10 + 31);
  EXPECT_EQ(h, s.Splitter->Rows[0].MinimalSize);
  EXPECT_EQ(s.Splitter->DetectResizability(), 3);
}

TEST(MSplitter, BarsUnderThePointerAndTheirCursor)
{
  Scene s;
  struct Case
  {
    // The zone takes x from 250 to 259 and y from 0 to 99, and the cases sit on both sides of its
    // borders. A single row has no bar, so the row is -1 throughout.
    int x, y, column, row;
  } const cases[] = {{249, 5, -1, -1}, {250, 5, 0, -1}, {259, 5, 0, -1}, {260, 5, -1, -1},
                     {255, 99, 0, -1}, {255, 100, -1, -1}, {-1, 5, -1, -1}, {509, 5, -1, -1}};
  for (Case const& c : cases)
  {
    // 7 is no possible answer here, so the checks also prove that both results are written when no
    // bar is hit.
    int column = 7, row = 7;
    s.Splitter->GetSplitterIndices(c.x, c.y, column, row, 0);
    EXPECT_EQ(column, c.column) << c.x << "," << c.y;
    EXPECT_EQ(row, c.row) << c.x << "," << c.y;
  }
  MCursor* cursor = nullptr;
  EXPECT_EQ(s.Splitter->GetCursor({254, 10}, &cursor), MStdCursor::Arrowlr);
  EXPECT_NE(s.Splitter->GetCursor({100, 10}, &cursor), MStdCursor::Arrowlr);
}

TEST(MSplitter, DragsStopAtTheNeighboursMinimum)
{
  Scene s;
  // The splitter lies at the window's origin, so window and splitter coordinates agree. The zone
  // starts at 250, hence a grab offset of 2.
  s.Bed.Down(*s.Window, {252, 50});
  EXPECT_EQ(s.Splitter->ActiveColumnBar, 0);
  EXPECT_EQ(s.Splitter->GrabOffsetX, 2);
  s.Bed.Move(*s.Window, {352, 50});
  // The pointer less the grab offset gives the left size, 352 - 2 = 350, and the right column gets
  // the rest of the 500.
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[0].Size, 350.0);
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[1].Size, 150.0);
  EXPECT_EQ(s.Right->GetPosition().x, 360);
  // Far left: the left column keeps its minimum; far right: the right column keeps its own.
  s.Bed.Move(*s.Window, {5, 50});
  // 5 - 2 = 3 is below the minimum of 31, so the left column stops there and the right one gets
  // 500 - 31 = 469.
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[0].Size, 31.0);
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[1].Size, 469.0);
  // 590 is outside the splitter, which ends at 509, yet the drag still follows the pointer until
  // the button is released.
  s.Bed.Move(*s.Window, {590, 50});
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[0].Size, 469.0);
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[1].Size, 31.0);
  EXPECT_EQ(s.Right->GetPosition().x, 479);
  s.Bed.Up(*s.Window, {590, 50});
  EXPECT_EQ(s.Splitter->ActiveColumnBar, -1);
  // A press beside the bars starts no drag.
  s.Bed.Down(*s.Window, {100, 50});
  EXPECT_EQ(s.Splitter->ActiveColumnBar, -1);
  s.Bed.Move(*s.Window, {200, 50});
  // The sizes are still those the finished drag left behind.
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[0].Size, 469.0);
  s.Bed.Up(*s.Window, {200, 50});
}

TEST(MSplitter, PaintsTheBarBetweenItsMargins)
{
  Scene s;
  s.Window->Invalidate();
  s.Bed.Paint(*s.Window);
  // The placeholder bar in the style's shape colour (black) from 252 to 257; the margins show the window.
  MColor const panel = MTestStyle::ColorOf(MControlType::Panel);
  MColor const window = MTestStyle::ColorOf(s.Window->ControlType);
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 249, 50), panel);
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 251, 50), window);
  // The top row here and the bottom row at 257 show that the bar runs over the full height, with
  // margins only at its sides.
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 252, 0), MColor(0, 0, 0));
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 257, 99), MColor(0, 0, 0));
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 258, 50), window);
  EXPECT_EQ(s.Bed.Pixel(*s.Window, 260, 50), panel);
}

TEST(MSplitter, CellsOutsideTheGridAndNegativeCountsAreIgnored)
{
  Scene s;
  MPanel* extra = new MPanel(*s.Splitter, MStringT<60>("X"));
  // Cells are given as column, row. Each call has just one index out of range: a column too far, a
  // row too far, a negative column.
  s.Splitter->SetCell({2, 0}, extra);
  s.Splitter->SetCell({0, 1}, extra);
  s.Splitter->SetCell({-1, 0}, extra);
  EXPECT_EQ(s.Splitter->GetCell({0, 0}), s.Left);
  EXPECT_EQ(s.Splitter->GetCell({1, 0}), s.Right);
  s.Splitter->SetCount({-3, -1});
  // Negative counts give an empty grid; the former 2 × 1 does not stay.
  EXPECT_EQ(s.Splitter->GetCount(), MVector2DT<int>(0, 0));
  // Started away from 0, so the zeros below must have been written by the call.
  int w = 5, h = 5;
  s.Splitter->GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s.Splitter->DetectResizability(), 0);
}

TEST(MSplitter, DefinitionsFillTheCellsRowByRow)
{
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.MakeWindow({300, 200});
  std::unique_ptr<MXmlItem> item = MTest::ParseXml(
      "<window><splitter columns=\"2\" rows=\"1\"><panel id=\"a\" layoutratiox=\"3\"/><panel id=\"b\"/>"
      "<panel id=\"c\"/></splitter><splitter background=\"true\" columns=\"2\" rows=\"2\"><panel/><panel/><panel/>"
      "</splitter><splitter columns=\"-2\" rows=\"-5\"><panel/></splitter><splitter/></window>");
  window->LoadDefinition(*item);
  ASSERT_EQ(window->GetChildCount(), 4);
  auto* first = dynamic_cast<MSplitter*>(&window->GetChild(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ControlType, MControlType::Nobackground);
  EXPECT_EQ(first->GetCount(), MVector2DT<int>(2, 1));
  EXPECT_EQ(first->GetCell({0, 0}), &first->GetChild(0));
  EXPECT_EQ(first->GetCell({1, 0}), &first->GetChild(1));
  // The third panel finds no free cell in a 2 × 1 grid but is still a child of the splitter.
  EXPECT_EQ(first->GetChildCount(), 3);
  // No layout has run yet, so the sizes are still plain ratios: 3 from the first panel's
  // layoutratiox, and 100 where none is given.
  EXPECT_DOUBLE_EQ(first->Columns[0].Size, 3.0);
  EXPECT_DOUBLE_EQ(first->Columns[1].Size, 100.0);
  auto* second = dynamic_cast<MSplitter*>(&window->GetChild(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->ControlType, MControlType::Control);
  // Rows fill from left to right, so in two columns the third panel opens the second row, and the
  // cell left over stays null.
  EXPECT_EQ(second->GetCell({0, 1}), &second->GetChild(2));
  EXPECT_EQ(second->GetCell({1, 1}), nullptr);
  auto* third = dynamic_cast<MSplitter*>(&window->GetChild(2));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->GetCount(), MVector2DT<int>(0, 0));
  auto* fourth = dynamic_cast<MSplitter*>(&window->GetChild(3));
  ASSERT_NE(fourth, nullptr);
  // Without attributes the grid is a single cell.
  EXPECT_EQ(fourth->GetCount(), MVector2DT<int>(1, 1));
}

TEST(MSplitter, SavedSizesReturnAndNonFiniteOnesAreIgnored)
{
  Scene s;
  MXmlItem saved;
  ASSERT_TRUE(s.Splitter->SaveState(saved));
  // HasAttribute also selects the attribute that the following GetAttribute returns, so the two
  // calls must stay paired in this order.
  ASSERT_TRUE(saved.HasAttribute("row0"));
  EXPECT_DOUBLE_EQ(saved.GetAttribute().GetDouble(), 100.0);
  ASSERT_TRUE(saved.HasAttribute("columns0"));
  EXPECT_DOUBLE_EQ(saved.GetAttribute().GetDouble(), 250.0);
  ASSERT_TRUE(saved.HasAttribute("columns1"));
  EXPECT_FALSE(saved.HasAttribute("row1"));
  EXPECT_FALSE(saved.HasAttribute("columns2"));

  MXmlItem state;
  state.SetAttribute("columns0", MVariant(std::numeric_limits<double>::quiet_NaN()));
  state.SetAttribute("columns1", MVariant(123.5));
  state.SetAttribute("row0", MVariant(std::numeric_limits<double>::infinity()));
  // Each value is judged by itself: the NaN and the infinity leave their old sizes, while 123.5 is
  // taken. Loading does not share the space anew, so the columns now add up to 373.5, not 500.
  s.Splitter->LoadState(state);
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[0].Size, 250.0);
  EXPECT_DOUBLE_EQ(s.Splitter->Columns[1].Size, 123.5);
  EXPECT_DOUBLE_EQ(s.Splitter->Rows[0].Size, 100.0);
  // A huge saved size still lays out inside the splitter.
  MXmlItem big;
  // 1e300 is finite and so passes the check that stops NaN and infinity. It is far beyond the
  // range of int, so the layout has to bring it down to the splitter's width before it becomes a
  // pixel position.
  big.SetAttribute("columns0", MVariant(1e300));
  s.Splitter->LoadState(big);
  s.Splitter->InitializeAllControls();
  EXPECT_GE(s.Right->GetPosition().x, 0);
  EXPECT_LE(s.Right->GetPosition().x, 510);
}
