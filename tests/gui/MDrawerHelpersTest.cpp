// The compound drawing helpers of MDrawer, as the calls they make on a drawer that records its operations, and the
// keyword tables of their fill modes and gradient types.

#include "gui/MDrawer.h"
#include "gui/MDrawerFillModes.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Right and bottom are inclusive here: a picture 5 wide that starts at column 8 is logged as 8
  // to 12, and a right edge one below the left means no columns at all.
  std::string R(MRectT<int> const& r)
  {
    std::ostringstream s;
    s << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
    return s.str();
  }
  // The casts make the stream print each channel as a number, where a character-sized value would
  // come out as a character.
  std::string C(MColor c)
  {
    std::ostringstream s;
    s << int(c.R) << ',' << int(c.G) << ',' << int(c.B) << ',' << int(c.A);
    return s.str();
  }

  /// Logs the operations the helpers call, one line each: name, destination, source, alpha or colour, operation.
  class MRecordingDrawer : public MDrawer
  {
  public:
    // Entries stay in call order, so comparing this vector with a list checks the sequence as well
    // as the arguments.
    std::vector<std::string> Log;
    // Wide enough to hold each rectangle the tests pass, so the clip matters only where a test
    // narrows it.
    MRectT<int> Clip = MRectT<int>(-1000, -1000, 1000, 1000);
    // Handed out for whichever standard colour is asked. DrawSelection is expected to keep its R,
    // G and B and to set the alpha itself: 50 for the fill, 255 for the outline.
    MColor Style = MColor(0, 200, 0, 255);

    MRectT<int> GetClipRect() const override { return Clip; }
    void SetClipRect(MRectT<int> const& clip) override { Clip = clip; }
    MColor GetColor(MStdColor::Enum) override { return Style; }
    // The bitmap argument goes unlogged in the blit overrides, so a case tells its source apart by
    // the source rectangle alone.
    void PatBltFromRect(MRectT<int> r, MBitmap&, MRectT<int> from, unsigned char a, MColorOp::Enum op) override
    {
      Add("PatBlt " + R(r) + " from " + R(from), a, op);
    }
    // The source is only a point because nothing is scaled; the destination's extent gives the
    // size of the copied part.
    void BitBlt(MRectT<int> r, MBitmap&, MVector2DT<int> from, unsigned char a, MColorOp::Enum op) override
    {
      Add("BitBlt " + R(r) + " from " + std::to_string(from.x) + ',' + std::to_string(from.y), a, op);
    }
    void StretchBlt(MRectT<int> r, MBitmap&, MRectT<int> from, unsigned char a, MColorOp::Enum op) override
    {
      Add("StretchBlt " + R(r) + " from " + R(from), a, op);
    }
    void StretchBltH(MRectT<int> r, MBitmap&, MRectT<int> from, unsigned char a, MColorOp::Enum op) override
    {
      Add("StretchBltH " + R(r) + " from " + R(from), a, op);
    }
    void StretchBltV(MRectT<int> r, MBitmap&, MRectT<int> from, unsigned char a, MColorOp::Enum op) override
    {
      Add("StretchBltV " + R(r) + " from " + R(from), a, op);
    }
    void Rectangle(MRectT<int> r, MColor c, MColorOp::Enum op) override
    {
      Log.push_back("Rectangle " + R(r) + " " + C(c) + " op " + std::to_string(op));
    }
    void FillRectangle(MRectT<int> r, MColor c, MColorOp::Enum op) override
    {
      Log.push_back("FillRectangle " + R(r) + " " + C(c) + " op " + std::to_string(op));
    }
    void FillRectangleGradient(MRectT<int> r, MColor a, MColor b, MOrientation::Enum o, MColorOp::Enum op) override
    {
      Log.push_back("Gradient " + R(r) + " " + C(a) + " to " + C(b) + " o " + std::to_string(o) + " op " +
                    std::to_string(op));
    }

  private:
    // The operation is logged as its enum value, which is why MColorOp::Add reads as "op 15" in
    // the expected lines.
    void Add(std::string const& what, unsigned char a, MColorOp::Enum op)
    {
      Log.push_back(what + " a " + std::to_string(a) + " op " + std::to_string(op));
    }
  };

  // The pixels are left unset, since the recorder never reads them and the helpers' calls depend
  // on the extents.
  MBitmap Image(int w, int h) { return w > 0 && h > 0 ? MBitmap(MVector2DT<int>(w, h)) : MBitmap(); }
  // Packs the raw bits FillBlt decides on. The cases below show 0 giving StretchBlt, 1
  // StretchBltV, 2 StretchBltH and 3 PatBlt, with 4 and 12 drawing nothing.
  MSet<char> Mode(int bits) { return MSet<char>::FromBits(static_cast<char>(bits)); }

  struct Case
  {
    char const* name;
    // The lambdas capture the test's bitmaps by reference, so a case may run only while those
    // locals are alive.
    std::function<void(MRecordingDrawer&)> call;
    std::vector<std::string> calls;
  };
} // namespace

// StretchBltBottomStretch scales by the width: a 10 x 20 bitmap in a box 20 wide doubles to 40
// rows, 0 to 39. With n = 0 the remaining rows 40 to 99 are filled, the fill's alpha scaled by the
// call's: 128 × 200 / 255 = 100. With n = 5 the upper 15 source rows become rows 0 to 29 and the
// last 5 stretch over 30 to 99.
TEST(MDrawerHelpers, CallListsOfThePlacementHelpers)
{
  // The bitmap "empty" is default constructed; the helpers must return before drawing or checking
  // a mode when they get it.
  MBitmap b3x2 = Image(3, 2), b10x20 = Image(10, 20), empty, b9 = Image(9, 9), b20x10 = Image(20, 10);
  MColorOp::Enum const add = MColorOp::Add;
  // StretchBltCenter halves the size with integer division: centre 10 and size 5 x 4 give left 10
  // - 2 = 8, right 8 + 5 - 1 = 12, top 10 - 2 = 8 and bottom 11. When n reaches the bitmap's
  // height, the upper part has no rows and is still sent, as 0,0,19,-1.
  std::vector<Case> const cases = {
    {"StretchBltCenter", [&](MRecordingDrawer& d) { d.StretchBltCenter({10, 10}, b3x2, {5, 4}, 200, add); },
     {"StretchBlt 8,8,12,11 from 0,0,2,1 a 200 op 15"}},
    {"BottomStretch n = 0 fills the rest",
     [&](MRecordingDrawer& d) { d.StretchBltBottomStretch({0, 0, 19, 99}, b10x20, 0, MColor(1, 2, 3, 128), 200, add); },
     {"StretchBlt 0,0,19,39 from 0,0,9,19 a 200 op 15", "FillRectangle 0,40,19,99 1,2,3,100 op 15"}},
    {"BottomStretch n = 0, transparent fill",
     [&](MRecordingDrawer& d) { d.StretchBltBottomStretch({0, 0, 19, 99}, b10x20, 0, MColor(1, 2, 3, 0), 200, add); },
     {"StretchBlt 0,0,19,39 from 0,0,9,19 a 200 op 15"}},
    {"BottomStretch n = 5",
     [&](MRecordingDrawer& d) { d.StretchBltBottomStretch({0, 0, 19, 99}, b10x20, 5, MColor(1, 2, 3, 128), 200, add); },
     {"StretchBlt 0,0,19,29 from 0,0,9,14 a 200 op 15", "StretchBlt 0,30,19,99 from 0,15,9,19 a 200 op 15"}},
    {"BottomStretch n beyond the height is the height",
     [&](MRecordingDrawer& d) { d.StretchBltBottomStretch({0, 0, 19, 99}, b10x20, 50, MColor(), 200, add); },
     {"StretchBlt 0,0,19,-1 from 0,0,9,-1 a 200 op 15", "StretchBlt 0,0,19,99 from 0,0,9,19 a 200 op 15"}},
    {"BottomStretch of an empty bitmap",
     [&](MRecordingDrawer& d) { d.StretchBltBottomStretch({0, 0, 19, 99}, empty, 5, MColor(1, 2, 3, 128), 200, add); },
     {}},
    {"FillBlt Stretch", [&](MRecordingDrawer& d) { d.FillBlt({0, 0, 9, 9}, b3x2, {0, 0, 2, 1}, Mode(0), 9, add); },
     {"StretchBlt 0,0,9,9 from 0,0,2,1 a 9 op 15"}},
    {"FillBlt HPattern", [&](MRecordingDrawer& d) { d.FillBlt({0, 0, 9, 9}, b3x2, {0, 0, 2, 1}, Mode(1), 9, add); },
     {"StretchBltV 0,0,9,9 from 0,0,2,1 a 9 op 15"}},
    {"FillBlt VPattern", [&](MRecordingDrawer& d) { d.FillBlt({0, 0, 9, 9}, b3x2, {0, 0, 2, 1}, Mode(2), 9, add); },
     {"StretchBltH 0,0,9,9 from 0,0,2,1 a 9 op 15"}},
    {"FillBlt Pattern", [&](MRecordingDrawer& d) { d.FillBlt({0, 0, 9, 9}, b3x2, {0, 0, 2, 1}, Mode(3), 9, add); },
     {"PatBlt 0,0,9,9 from 0,0,2,1 a 9 op 15"}},
    {"FillBlt Disabled", [&](MRecordingDrawer& d) { d.FillBlt({0, 0, 9, 9}, b3x2, {0, 0, 2, 1}, Mode(4), 9, add); },
     {}},
    {"FillBlt 12", [&](MRecordingDrawer& d) { d.FillBlt({0, 0, 9, 9}, b3x2, {0, 0, 2, 1}, Mode(12), 9, add); }, {}},
    {"FillBlt 8 on an empty bitmap",
     [&](MRecordingDrawer& d) { d.FillBlt({0, 0, 9, 9}, empty, {0, 0, 2, 1}, Mode(8), 9, add); }, {}},
    {"nine-patch of equal extents",
     [&](MRecordingDrawer& d) {
       // Source and destination are both 9 x 9, so one unscaled BitBlt replaces the nine regions.
       EXPECT_EQ(d.StretchBltWithCorners({5, 5, 13, 13}, b9, {0, 0, 8, 8}, {3, 3}, Mode(0), Mode(0), Mode(0), 7, add, 1.0), 1.0);
     },
     {"BitBlt 5,5,13,13 from 0,0 a 7 op 15"}},
    {"nine-patch corners limited to 4 x 4",
     [&](MRecordingDrawer& d) {
       // A corner of 10 is cut to (9 - 1) / 2 = 4, which leaves source column and row 4 as the
       // middle. Corners keep their size and go through BitBlt; edges and centre stretch over 4 to
       // 15.
       EXPECT_EQ(d.StretchBltWithCorners({0, 0, 19, 19}, b9, {0, 0, 8, 8}, {10, 10}, Mode(0), Mode(0), Mode(0), 7, add, 1.0), 1.0);
     },
     {"StretchBlt 4,0,15,3 from 4,0,4,3 a 7 op 15", "StretchBlt 4,16,15,19 from 4,5,4,8 a 7 op 15",
      "BitBlt 0,0,3,3 from 0,0 a 7 op 15", "BitBlt 0,16,3,19 from 0,5 a 7 op 15", "BitBlt 16,0,19,3 from 5,0 a 7 op 15",
      "BitBlt 16,16,19,19 from 5,5 a 7 op 15", "StretchBlt 0,4,3,15 from 0,4,3,4 a 7 op 15",
      "StretchBlt 16,4,19,15 from 5,4,8,4 a 7 op 15", "StretchBlt 4,4,15,15 from 4,4,4,4 a 7 op 15"}},
    {"nine-patch in a narrow destination scales both axes",
     [&](MRecordingDrawer& d) {
       // The returned factor shrinks the corners: 4 × 0.625 = 2.5, cut to 2. It applies to the
       // height too, although 20 rows would hold full corners, so the corners keep their
       // proportions and need StretchBlt.
       EXPECT_EQ(d.StretchBltWithCorners({0, 0, 5, 19}, b9, {0, 0, 8, 8}, {4, 4}, Mode(0), Mode(0), Mode(0), 7, add, 1.0), 0.625);
     },
     {"StretchBlt 2,0,3,1 from 4,0,4,3 a 7 op 15", "StretchBlt 2,18,3,19 from 4,5,4,8 a 7 op 15",
      "StretchBlt 0,0,1,1 from 0,0,3,3 a 7 op 15", "StretchBlt 0,18,1,19 from 0,5,3,8 a 7 op 15",
      "StretchBlt 4,0,5,1 from 5,0,8,3 a 7 op 15", "StretchBlt 4,18,5,19 from 5,5,8,8 a 7 op 15",
      "StretchBlt 0,2,1,17 from 0,4,3,4 a 7 op 15", "StretchBlt 4,2,5,17 from 5,4,8,4 a 7 op 15",
      "StretchBlt 2,2,3,17 from 4,4,4,4 a 7 op 15"}},
    {"nine-patch with corner (6, 0): full-height sides",
     [&](MRecordingDrawer& d) {
       // The three modes are for the centre, the top and bottom edges, and the left and right
       // edges, in that order. A corner height of 0 leaves no rows for top, bottom or corners, so
       // just three calls remain.
       d.StretchBltWithCorners({0, 0, 29, 29}, b20x10, {0, 0, 19, 9}, {6, 0}, Mode(3), Mode(0), Mode(1), 7, add, 1.0);
     },
     {"StretchBltV 0,0,5,29 from 0,0,5,9 a 7 op 15", "StretchBltV 24,0,29,29 from 14,0,19,9 a 7 op 15",
      "PatBlt 6,0,23,29 from 6,0,13,9 a 7 op 15"}},
    {"nine-patch with negative corners fills once",
     [&](MRecordingDrawer& d) {
       // With no corners there is a single region, drawn in the centre's mode, here 2.
       EXPECT_EQ(d.StretchBltWithCorners({0, 0, 29, 29}, b20x10, {0, 0, 19, 9}, {-3, -5}, Mode(2), Mode(0), Mode(1), 7, add, 1.0), 1.0);
     },
     {"StretchBltH 0,0,29,29 from 0,0,19,9 a 7 op 15"}},
    {"nine-patch of an empty bitmap",
     [&](MRecordingDrawer& d) {
       // Returns 1.0 and not the 2.0 passed in, and the invalid mode 8 does not throw because no
       // region is drawn.
       EXPECT_EQ(d.StretchBltWithCorners({0, 0, 29, 29}, empty, {0, 0, 19, 9}, {3, 3}, Mode(8), Mode(8), Mode(8), 7, add, 2.0), 1.0);
     },
     {}},
    {"DrawSelection", [&](MRecordingDrawer& d) { d.DrawSelection({9, 9, 2, 3}, MStdColor::Enum(1)); },
     {"FillRectangle 2,3,9,9 0,200,0,50 op 1", "Rectangle 2,3,9,9 0,200,0,255 op 1"}},
  };
  for (Case const& c : cases)
  {
    // A new recorder for each case keeps earlier calls, or a changed clip, out of the comparison.
    MRecordingDrawer drawer;
    c.call(drawer);
    EXPECT_EQ(drawer.Log, c.calls) << c.name;
  }
}

TEST(MDrawerHelpers, InvalidFillModesThrowFromTheRegionThatUsesThem)
{
  MBitmap b3x2 = Image(3, 2), b9 = Image(9, 9);
  MRecordingDrawer d;
  try
  {
    d.FillBlt({0, 0, 9, 9}, b3x2, {0, 0, 2, 1}, Mode(8), 9, MColorOp::Add);
    // Reached only when FillBlt returns normally; otherwise the test would pass without an
    // exception.
    ADD_FAILURE() << "mode 8 throws";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(MStringDetail::EncodeUtf8(e.GetMessage()), "Invalid bitmap layout flags specified for processing.");
    EXPECT_EQ(e.GetCode(), 0);
  }
  // The mode is rejected before the first blit, so the failed call has drawn nothing.
  EXPECT_TRUE(d.Log.empty());
  // The left and right edges' mode is bad: the top and bottom edges and the corners are drawn first.
  EXPECT_THROW(d.StretchBltWithCorners({0, 0, 19, 19}, b9, {0, 0, 8, 8}, {2, 2}, Mode(0), Mode(0), Mode(8), 7,
                                       MColorOp::Add, 1.0),
               MException);
  // Two edges and four corners make 6; the seventh region, the left edge, is the one that throws.
  EXPECT_EQ(d.Log.size(), 6u);
}

TEST(MDrawerHelpers, GradientTypesAndTheLineByLineGradient)
{
  MColor const a(1, 2, 3, 4), b(200, 100, 50, 250);
  std::string const A = C(a), B = C(b);
  // Indexed by the gradient type's value. Odd entries swap the two colours of the entry before.
  // The double types cut 0 to 9 at (0 + 9) / 2 = 4, so the halves are 0 to 4 and 5 to 9 and share
  // no line. Type 8 draws nothing.
  std::vector<std::vector<std::string>> const expected = {
    {"Gradient 0,0,9,9 " + A + " to " + B + " o 2 op 15"},
    {"Gradient 0,0,9,9 " + B + " to " + A + " o 2 op 15"},
    {"Gradient 0,0,9,4 " + A + " to " + B + " o 2 op 15", "Gradient 0,5,9,9 " + B + " to " + A + " o 2 op 15"},
    {"Gradient 0,0,9,4 " + B + " to " + A + " o 2 op 15", "Gradient 0,5,9,9 " + A + " to " + B + " o 2 op 15"},
    {"Gradient 0,0,9,9 " + A + " to " + B + " o 1 op 15"},
    {"Gradient 0,0,9,9 " + B + " to " + A + " o 1 op 15"},
    {"Gradient 0,0,4,9 " + A + " to " + B + " o 1 op 15", "Gradient 5,0,9,9 " + B + " to " + A + " o 1 op 15"},
    {"Gradient 0,0,4,9 " + B + " to " + A + " o 1 op 15", "Gradient 5,0,9,9 " + A + " to " + B + " o 1 op 15"},
    {},
  };
  for (int type = 0; type <= 8; ++type)
  {
    MRecordingDrawer d;
    d.FillRectangleGradientFull({0, 0, 9, 9}, a, b, MGradientType::Enum(type), MColorOp::Add);
    EXPECT_EQ(d.Log, expected[std::size_t(type)]) << "type " << type;
  }
  MRecordingDrawer split;
  // The middle is (-3 + 2) / 2, which integer division brings to 0; rounding down would give -1
  // and move the seam by one row.
  split.FillRectangleGradientFull({0, -3, 9, 2}, a, b, MGradientType::VerticalDouble, MColorOp::Add);
  EXPECT_EQ(split.Log.at(0), "Gradient 0,-3,9,0 " + A + " to " + B + " o 2 op 15") << "the middle truncates to 0";

  // Lines along the axis only within the clip; the weights from the unclipped rectangle: 255 × (x − l) / 3.
  MRecordingDrawer lines;
  // Columns 2 to 50 and rows 5 to 6, so each orientation has a different part of the rectangle cut
  // away.
  lines.Clip = MRectT<int>(2, 5, 50, 6);
  lines.FillRectangleGradientDefault({0, 0, 3, 9}, MColor(0, 0, 0, 0), MColor(255, 255, 255, 255),
                                     MOrientation::Horizontal, MColorOp::Add);
  // The columns still run from row 0 to row 9: the clip limits which lines are sent, not their
  // length. At column 2 the weight 255 × 2 / 3 = 170 blends to 169, while the full weight 255
  // gives the second colour exactly.
  std::vector<std::string> const columns = {"FillRectangle 2,0,2,9 169,169,169,169 op 15",
                                            "FillRectangle 3,0,3,9 255,255,255,255 op 15"};
  EXPECT_EQ(lines.Log, columns);
  lines.Log.clear();
  lines.FillRectangleGradientDefault({0, 0, 3, 9}, MColor(0, 0, 0, 0), MColor(255, 255, 255, 255),
                                     MOrientation::Vertical, MColorOp::Add);
  // Row 5 has the weight 255 × 5 / 9 = 141, blended to 140; row 6 has 170, blended to 169.
  std::vector<std::string> const rows = {"FillRectangle 0,5,3,5 140,140,140,140 op 15",
                                         "FillRectangle 0,6,3,6 169,169,169,169 op 15"};
  EXPECT_EQ(lines.Log, rows);
  lines.Log.clear();
  // Rows 5 and 6 lie within the clip, so it is the inverted width, left 3 and right 0, that must
  // stop the drawing.
  lines.FillRectangleGradientDefault({3, 0, 0, 9}, MColor(), MColor(), MOrientation::Vertical, MColorOp::Add);
  EXPECT_TRUE(lines.Log.empty()) << "an inverted rectangle draws nothing";
}

// The index found is used as the enum value, so reordering a table would change what a keyword
// means. Case is ignored, and an unknown or empty word gives -1.
TEST(MDrawerHelpers, KeywordTablesResolveByPosition)
{
  EXPECT_EQ(MBitmapFill::IndexOf("Stretch"), 0);
  EXPECT_EQ(MBitmapFill::IndexOf("pattern"), 3);
  EXPECT_EQ(MBitmapFill::IndexOf("Disabled"), 4);
  EXPECT_EQ(MBitmapFill::IndexOf("Tiled"), -1);
  EXPECT_EQ(MGradientType::IndexOf("Vertical double inverted"), 3);
  EXPECT_EQ(MGradientType::IndexOf("horizontal double"), 6);
  EXPECT_EQ(MGradientType::IndexOf(""), -1);
}
