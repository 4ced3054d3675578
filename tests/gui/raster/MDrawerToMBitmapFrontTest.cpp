// The software drawer's front: dispatch and guard over every drawing slot, size and clip, single pixels, and the
// filled rectangles and gradients of all 26 colour operations (the dispatcher's own loops against the generic
// member, bit for bit).

#include "data/streams/MFileStream.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/MDrawingTypes.h"
#include "gui/MFont.h"
#include "gui/MRectangleDrawParams.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterFill.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "MRasterTestOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  using MRasterTest::Filled;
  // The report hook is a plain function pointer and cannot capture anything, so the reports are
  // collected in this namespace variable.
  std::vector<std::string> Reports;
  void CollectReport(MStringT<60> const& report) { Reports.push_back(MStringDetail::EncodeUtf8(report)); }

  /// Collects the fatal reports and sets the test fault hook for the scope.
  struct Faults
  {
    // Installing the collector returns the hook that was active before, which is kept for the
    // destructor. Nested or successive scopes therefore unwind to the state they found.
    explicit Faults(void (*hook)(char const*)) : previous(MSetFatalExceptionHook(CollectReport))
    {
      // Clearing on entry, not on exit, lets each scope count from zero while its reports can
      // still be read after it ends.
      Reports.clear();
      MDrawerToMBitmap::TestFaultHook = hook;
    }
    ~Faults()
    {
      // The fault hook is static and shared by every drawer. Left set, it would make the later
      // tests throw instead of draw.
      MDrawerToMBitmap::TestFaultHook = nullptr;
      MSetFatalExceptionHook(previous);
    }
    MFatalExceptionHook previous;
  };
  // A standard exception stands for the kind the guard has to report.
  void ThrowOther(char const*) { throw std::runtime_error("member failed"); }
  // The drawer's own exception type stands for the kind the guard has to swallow without a report.
  void ThrowMException(char const*) { throw MException("test", "member failed", 0); }

  // The smallest colour source for the graph entry of the table: it declares itself constant,
  // returns one colour for every argument and ignores alpha changes.
  struct ConstantColors : MGraphColors
  {
    bool IsConstant() const override { return true; }
    MColor GetColor(float) const override { return MColor(1, 2, 3); }
    MColor GetColorBase(float) const override { return MColor(1, 2, 3); }
    void SetAlpha(float) override {}
  };

  // Built on first use and then shared by all blit entries. Its 4 x 4 pixels match the inclusive
  // source rectangle {0, 0, 3, 3} used by the table.
  MBitmap& Source()
  {
    static MBitmap source = [] {
      MBitmap b(MVector2DT<int>(4, 4));
      b.Fill(MColor(10, 200, 30, 180));
      return b;
    }();
    return source;
  }

  struct Dispatcher
  {
    // The name the guard puts in its report, which is not always the method called: StretchBltF
    // reports as StretchBlt, LineF as Line and PaintHorizontalPolyLine as PolyLineF. Such names
    // appear twice in the table.
    char const* report;
    // Draws once on the given drawer with the given operation; the operation is the only thing the
    // tests vary.
    std::function<void(MDrawerToMBitmap&, MColorOp::Enum)> call;
  };

  // Every dispatcher with arguments that reach its member step.
  std::vector<Dispatcher> const& Dispatchers()
  {
    // Static storage lets the graph lambda use the object without capturing it, and keeps it alive
    // as long as the table.
    static ConstantColors colors;
    static std::vector<Dispatcher> const table = {
      {"PatBlt", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.PatBltFromRect({0, 0, 9, 9}, Source(), {0, 0, 3, 3}, 200, op); }},
      {"BitBlt", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.BitBlt({0, 0, 9, 9}, Source(), {0, 0}, 200, op); }},
      {"AlphaMask", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.AlphaMask({0, 0, 9, 9}, MDrawer::EmptyMask(), {0, 0}, MColor(1, 2, 3), op); }},
      {"StretchBlt", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.StretchBlt({0, 0, 9, 9}, Source(), {0, 0, 3, 3}, 200, op); }},
      {"StretchBlt", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.StretchBltF({0.4, 0.4, 9.2, 9.2}, Source(), {0, 0, 3, 3}, 200, op); }},
      {"StretchBltH", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.StretchBltH({0, 0, 9, 9}, Source(), {0, 0, 3, 3}, 200, op); }},
      {"StretchBltV", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.StretchBltV({0, 0, 9, 9}, Source(), {0, 0, 3, 3}, 200, op); }},
      {"RotatedBlt", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.RotatedBlt({0, 0, 9, 9}, Source(), {0, 0, 3, 3}, 0.5f, 200, op); }},
      {"StretchBltArc", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.StretchBltArc({0, 0, 9, 9}, Source(), {0, 0, 3, 3}, 0, 3, 200, op); }},
      {"AlignedTextOut", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.AlignedTextOutCore(MDrawer::PlainFont(), {0, 0, 9, 9}, "ab", {}, MColor(1, 2, 3), op); }},
      // The first LineTo or LineToF after LineFinish only records its point (outside the guard): the second draws.
      {"LineTo", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.LineTo({0, 0}, MLineParams{MColor(1, 2, 3), 1, MColorOp::None}); d.LineTo({3, 3}, MLineParams{MColor(1, 2, 3), 1, op}); }},
      {"Line", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.Line({0, 0}, {5, 5}, MLineParams{MColor(1, 2, 3), 1, op}); }},
      {"LineToF", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.LineToF({0.5, 0.5}, MLineParams{MColor(1, 2, 3), 1, MColorOp::None}); d.LineToF({3.5, 3.5}, MLineParams{MColor(1, 2, 3), 1, op}); }},
      {"Line", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.LineF({0.5, 0.5}, {5.5, 5.5}, MLineParams{MColor(1, 2, 3), 1, op}); }},
      {"Rectangle", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.Rectangle({1, 1, 8, 8}, MColor(1, 2, 3), op); }},
      {"FillRectangle", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.FillRectangle({1, 1, 8, 8}, MColor(1, 2, 3, 99), op); }},
      {"FillRectangleGradient", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.FillRectangleGradient({1, 1, 8, 8}, MColor(1, 2, 3), MColor(200, 100, 0), MOrientation::Horizontal, op); }},
      {"RoundRectangle", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.RoundRectangle({1, 1, 8, 8}, 3, MColor(1, 2, 3), op); }},
      {"FillRoundRectangle", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.FillRoundRectangle({1, 1, 8, 8}, 3, MColor(1, 2, 3), op); }},
      {"Circle", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.Circle({5, 5}, 3, MColor(1, 2, 3), op); }},
      {"FillCircle", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.FillCircle({5, 5}, 3, MColor(1, 2, 3), op); }},
      {"FillTriangle", [](MDrawerToMBitmap& d, MColorOp::Enum op) { d.FillTriangle({0, 0}, {9, 0}, {0, 9}, MColor(1, 2, 3), op); }},
      {"PolyLine", [](MDrawerToMBitmap& d, MColorOp::Enum op) {
         MPolygonT<MVector2DT<int>> p;
         p.Add({0, 0});
         p.Add({5, 5});
         d.PolyLine(p, MLineParams{MColor(1, 2, 3), 1, op}, {1, 1});
       }},
      {"PolyLineF", [](MDrawerToMBitmap& d, MColorOp::Enum op) {
         MPolygonT<MVector2DT<double>> p;
         p.Add({0, 0});
         p.Add({5, 5});
         d.PolyLineF(p, MLineParams{MColor(1, 2, 3), 1, op}, {1, 1});
       }},
      {"PolyLineF", [](MDrawerToMBitmap& d, MColorOp::Enum op) {
         MPolygonT<MVector2DT<double>> p;
         p.Add({0, 0});
         p.Add({5, 5});
         d.PaintHorizontalPolyLine(p, MLineParams{MColor(1, 2, 3), 1, op}, {1, 1});
       }},
      {"FillPolygon", [](MDrawerToMBitmap& d, MColorOp::Enum op) {
         MPolygonT<MVector2DT<int>> p;
         p.Add({0, 0});
         p.Add({5, 0});
         p.Add({0, 5});
         d.FillPolygon(p, MColor(1, 2, 3), op, {1, 1});
       }},
      {"FillPolygonF", [](MDrawerToMBitmap& d, MColorOp::Enum op) {
         MPolygonT<MVector2DT<double>> p;
         p.Add({0, 0});
         p.Add({5, 0});
         p.Add({0, 5});
         d.FillPolygonF(p, MColor(1, 2, 3), op, {1, 1});
       }},
      {"PaintHorizontalGraph", [](MDrawerToMBitmap& d, MColorOp::Enum op) {
         MPolygonT<MVector2DT<double>> p;
         p.Add({0, 5});
         p.Add({9, 2});
         d.PaintHorizontalGraph(p, 0, colors, op, {0, 0});
       }},
      {"PaintHorizontalIntervalGraph", [](MDrawerToMBitmap& d, MColorOp::Enum op) {
         // The two curves run over the same x range, 0 to 9, at heights 2 and 7, so there is a
         // band five units high between them.
         MPolygonT<MVector2DT<double>> up, down;
         up.Add({0, 2});
         up.Add({9, 2});
         down.Add({0, 7});
         down.Add({9, 7});
         d.PaintHorizontalIntervalGraph(up, down, MColor(1, 2, 3), op, {0, 0});
       }},
    };
    return table;
  }


  // Compares all four bytes of each pixel. The loops run over a's size, so b must be at least as
  // large.
  bool Same(MBitmap const& a, MBitmap const& b)
  {
    for (int y = 0; y < a.GetHeight(); ++y)
      for (int x = 0; x < a.GetWidth(); ++x)
        if (!(a.GetPixel(x, y) == b.GetPixel(x, y)))
          return false;
    return true;
  }
} // namespace

TEST(MDrawerToMBitmapFront, BadOperationsDrawAndReportNothingUnderEveryDispatcher)
{
  Faults faults(ThrowOther); // any member step reached would report
  for (Dispatcher const& d : Dispatchers())
    for (int op : {0, 27, -1})
    {
      // The valid operations are 1 to 26, so 0 and 27 are the nearest values on either side and -1
      // covers a negative one. A fresh target for each value keeps one failure from spoiling the
      // next check.
      MBitmap target = Filled(10, 10, MColor(50, 60, 70, 80));
      MDrawerToMBitmap drawer(target);
      d.call(drawer, static_cast<MColorOp::Enum>(op));
      EXPECT_TRUE(Same(target, Filled(10, 10, MColor(50, 60, 70, 80)))) << d.report << " op " << op;
      // The change flag has to stay clear as well: the operation must be rejected before the
      // bitmap is marked, not merely before a pixel is written.
      EXPECT_FALSE(target.IsChanged()) << d.report << " op " << op;
    }
  // Checked once after the loops, because a report from any entry would still be in the list.
  EXPECT_TRUE(Reports.empty());
}

TEST(MDrawerToMBitmapFront, TheGuardSwallowsMExceptionsAndReportsOthersOnceByName)
{
  for (Dispatcher const& d : Dispatchers())
  {
    {
      // Each kind of exception gets its own block, so the destructor takes the first hook down
      // before the second is installed and the list starts empty again.
      Faults faults(ThrowOther);
      MBitmap target = Filled(10, 10, MColor(50, 60, 70, 80));
      MDrawerToMBitmap drawer(target);
      d.call(drawer, MColorOp::Add);
      // The size is asserted before the first element is read. Exactly one report is expected even
      // from the LineTo entries, which call the drawer twice, since their first call only records
      // a point.
      ASSERT_EQ(Reports.size(), 1u) << d.report;
      EXPECT_EQ(Reports[0], std::string("SYSTEM EXCEPTION! MDrawerToMBitmap::") + d.report);
    }
    {
      // The same calls fail at the same place, only with the other exception type, so an empty
      // list here shows that the type decides and not the dispatcher.
      Faults faults(ThrowMException);
      MBitmap target = Filled(10, 10, MColor(50, 60, 70, 80));
      MDrawerToMBitmap drawer(target);
      d.call(drawer, MColorOp::Add);
      EXPECT_TRUE(Reports.empty()) << d.report;
    }
  }
}

TEST(MDrawerToMBitmapFront, TargetsWithoutThirtyTwoBitPixelsAreNeverDrawnInto)
{
  Faults faults(ThrowOther);
  // One bitmap has no pixels at all; the other has a size but palette indices in place of colour
  // words.
  MBitmap empty, palettised;
  palettised.CreatePalletized(MVector2DT<int>(10, 10));
  // This drawer is never given a target and serves the size and clip checks after the loop.
  MDrawerToMBitmap none;
  for (Dispatcher const& d : Dispatchers())
    for (MBitmap* target : {&empty, &palettised, static_cast<MBitmap*>(nullptr)})
    {
      // A new drawer for each pair keeps the line counter and pen state of one entry from reaching
      // the next. The null target goes through the same SetTarget path as the two bitmaps.
      MDrawerToMBitmap drawer;
      drawer.SetTarget(target);
      d.call(drawer, MColorOp::Copy);
      // SetPixel is not in the dispatcher table, so it is tried here by itself; it must return
      // quietly for all three targets.
      drawer.SetPixel({1, 1}, MColor(1, 2, 3));
    }
  EXPECT_TRUE(Reports.empty()) << "the guard returns before any member step";
  EXPECT_EQ(none.GetWidth(), 0);
  EXPECT_EQ(none.GetHeight(), 0);
  // With inclusive edges an empty rectangle has its right edge one below its left: 0 and -1 give a
  // width of 0.
  EXPECT_EQ(none.GetClipRect(), (MRectT<int>(0, 0, -1, -1)));
  // Without a target the request is ignored and the clip stays empty, so no later drawing can pass
  // it.
  none.SetClipRect({0, 0, 5, 5});
  EXPECT_EQ(none.GetClipRect(), (MRectT<int>(0, 0, -1, -1)));
  MDrawerToMBitmap onPalette(palettised);
  EXPECT_EQ(onPalette.GetWidth(), 10) << "the size is the target's, pixels or not";
}

TEST(MDrawerToMBitmapFront, SizeClipLineCounterAndSinglePixels)
{
  MBitmap target = Filled(100, 50, MColor(1, 2, 3, 4));
  MDrawerToMBitmap drawer(target);
  // Origin and Size are set to values unlike the bitmap's, to show that the reported width and
  // height come from the target and not from these fields.
  drawer.Origin = {7, 9};
  drawer.Size = {3, 3};
  EXPECT_EQ(drawer.GetWidth(), 100);
  EXPECT_EQ(drawer.GetHeight(), 50);
  // The request is cut to the bitmap, whose last column is 99 and last row 49.
  drawer.SetClipRect({-5, -5, 1000, 1000});
  EXPECT_EQ(drawer.GetClipRect(), (MRectT<int>(0, 0, 99, 49)));
  EXPECT_EQ(target.GetClipRect(), (MRectT<int>(0, 0, 99, 49))) << "the clip is the bitmap's";

  MLineParams const line{MColor(9, 9, 9), 1, MColorOp::Copy};
  // LineTo and LineToF share one counter, so one call of each makes 2.
  drawer.LineTo({1, 1}, line);
  drawer.LineToF({1.5, 1.5}, line);
  EXPECT_EQ(drawer.GetLineCounter(), 2);
  drawer.LineFinish();
  EXPECT_EQ(drawer.GetLineCounter(), 0);
  // The counter must move before the operation is checked, otherwise the next call would be taken
  // for the first point of a line again.
  drawer.LineTo({4, 4}, MLineParams{MColor(9, 9, 9), 1, MColorOp::None});
  EXPECT_EQ(drawer.GetLineCounter(), 1) << "a line call counts also with a bad operation";
  drawer.LineFinish();
  drawer.LineTo({6, 7}, line);
  EXPECT_EQ(target.GetPenPosition(), (MVector2DT<int>(6, 7))) << "the first call after LineFinish sets the point";

  // Clip edges are inclusive: columns and rows 10 to 20 can be painted. The points below lie one
  // column to the left, one column to the right and on the lower left corner.
  drawer.SetClipRect({10, 10, 20, 20});
  // The flag is cleared first so that the next check sees only what the two outside pixels do.
  target.SetChanged(false);
  drawer.SetPixel({9, 10}, MColor(200, 100, 50, 0));
  drawer.SetPixel({21, 20}, MColor(200, 100, 50, 0));
  EXPECT_FALSE(target.IsChanged()) << "outside the clip nothing happens";
  EXPECT_EQ(target.GetPixel(9, 10), MColor(1, 2, 3, 4));
  // SetPixel stores the colour as it is and does not blend, so even alpha 0 replaces what was
  // there.
  drawer.SetPixel({10, 20}, MColor(200, 100, 50, 0));
  EXPECT_EQ(target.GetPixel(10, 20), MColor(200, 100, 50, 0)) << "all four bytes, alpha 0 too";
  EXPECT_TRUE(target.IsChanged());
}

TEST(MDrawerToMBitmapFront, FilledRectanglesFollowTheRuleAtFullCoverage)
{
  // The alpha of 77 differs from every alpha painted below, which shows whether an operation keeps
  // the old alpha or writes its own.
  MColor const start(100, 150, 200, 77);
  struct Case
  {
    char const* name;
    MRectT<int> rect;
    MColor color;
    MColorOp::Enum op;
    // The inclusive area that should change after sorting the corners and clipping; a right edge
    // of -1 stands for no pixel at all.
    MRectT<int> filled;
    // The values follow from start (100, 150, 200). Add gives 100 + 128 = 228, and Subtract stops
    // at 0 because 100 - 128 is negative. Invert gives 255 - 100 = 155, 105 and 55. AlphaBlend at
    // 254 leaves the old colour a weight of 1, and (100 * 1) >> 8 is 0.
    MColor expected;
  } const cases[] = {
    {"corners in any order", {9, 9, 0, 0}, MColor(1, 2, 3, 255), MColorOp::Copy, {0, 0, 9, 9}, MColor(1, 2, 3, 255)},
    {"one pixel", {5, 5, 5, 5}, MColor(1, 2, 3, 255), MColorOp::Copy, {5, 5, 5, 5}, MColor(1, 2, 3, 255)},
    {"Copy keeps its alpha", {2, 3, 4, 5}, MColor(1, 2, 3, 100), MColorOp::Copy, {2, 3, 4, 5}, MColor(1, 2, 3, 100)},
    {"opaque AlphaBlend overwrites the alpha", {0, 0, 3, 3}, MColor(9, 8, 7, 255), MColorOp::AlphaBlend,
     {0, 0, 3, 3}, MColor(9, 8, 7, 255)},
    {"AlphaBlend 254 keeps the alpha", {0, 0, 3, 3}, MColor(0, 0, 0, 254), MColorOp::AlphaBlend, {0, 0, 3, 3},
     MColor(100 / 256, 150 / 256, 200 / 256, 77)},
    {"AlphaBlend 0 changes nothing", {0, 0, 3, 3}, MColor(0, 0, 0, 0), MColorOp::AlphaBlend, {0, 0, 3, 3}, start},
    {"Add raises R by 128", {0, 0, 3, 3}, MColor(255, 0, 0, 128), MColorOp::Add, {0, 0, 3, 3},
     MColor(228, 150, 200, 77)},
    {"Subtract lowers R by 128", {0, 0, 3, 3}, MColor(255, 0, 0, 128), MColorOp::Subtract, {0, 0, 3, 3},
     MColor(0, 150, 200, 77)},
    {"Invert at 255", {0, 0, 3, 3}, MColor(0, 0, 0, 255), MColorOp::Invert, {0, 0, 3, 3}, MColor(155, 105, 55, 77)},
    {"Invert at 0", {0, 0, 3, 3}, MColor(0, 0, 0, 0), MColorOp::Invert, {0, 0, 3, 3}, start},
    {"Overlay blends and adds the alpha", {0, 0, 3, 3}, MColor(0, 0, 0, 255), MColorOp::Overlay, {0, 0, 3, 3},
     MColor(0, 0, 0, 255)},
    {"partly outside the clip", {-5, -5, 2, 2}, MColor(1, 2, 3, 255), MColorOp::Copy, {0, 0, 2, 2},
     MColor(1, 2, 3, 255)},
    {"wholly outside the clip", {30, 30, 40, 40}, MColor(1, 2, 3, 255), MColorOp::Copy, {0, 0, -1, -1}, start},
  };
  for (Case const& c : cases)
  {
    MBitmap target = Filled(20, 20, start);
    MDrawerToMBitmap drawer(target);
    drawer.FillRectangle(c.rect, c.color, c.op);
    // Wrong pixels are counted, so a failing case yields one message with its name instead of
    // hundreds.
    int wrong = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
      {
        // For the empty area no x satisfies x <= -1, so every pixel is expected to keep the start
        // colour.
        bool const in = x >= c.filled.left && x <= c.filled.right && y >= c.filled.top && y <= c.filled.bottom;
        wrong += !(target.GetPixel(x, y) == (in ? c.expected : start));
      }
    EXPECT_EQ(wrong, 0) << c.name;
    // The flag says that a drawing step was called, not that a pixel differs: it is set even for
    // the rectangle wholly outside the clip and for the fills that change nothing.
    EXPECT_EQ(target.IsChanged(), true) << c.name << ": a dispatcher that calls a member marks the bitmap";
  }
  // Overlay over transparent pixels takes the colour with the colour's alpha.
  MBitmap clear = Filled(4, 4, MColor(5, 5, 5, 0));
  // The temporary drawer writes straight into the bitmap, so the result stays after the drawer is
  // gone.
  MDrawerToMBitmap(clear).FillRectangle({0, 0, 3, 3}, MColor(40, 50, 60, 90), MColorOp::Overlay);
  EXPECT_EQ(clear.GetPixel(2, 2), MColor(40, 50, 60, 90));
}

TEST(MDrawerToMBitmapFront, TheGenericMemberVisitsTheClippedRectangleRowByRow)
{
  MBitmap target = Filled(8, 6, MColor());
  // The surface is described by hand: 8 by 6 pixels, 8 pixels from row to row, and a clip of
  // columns 2 to 4 and rows 1 to 3.
  MRasterSurface const s{target.GetPixels(), 8, 6, 8, MRectT<int>(2, 1, 4, 3)};
  std::vector<MRasterTest::Touch> log;
  MRasterTest::RecordingOp op;
  // The recorder needs the first pixel's address and the row length to express each visited pixel
  // as x and y.
  op.Base = target.GetPixels();
  op.Stride = 8;
  op.Log = &log;
  // Columns 3 to 9 meet the clip in 3 and 4, rows -2 to 2 meet it in 1 and 2. The four visits must
  // come in that order, left to right and then down.
  MRaster::FillRectangle(s, MRectT<int>(3, -2, 9, 2), op);
  std::vector<MRasterTest::Touch> const expected = {{3, 1, 255}, {4, 1, 255}, {3, 2, 255}, {4, 2, 255}};
  EXPECT_EQ(log, expected);
  // The log only grows, so it has to be emptied before the second call can prove that nothing was
  // visited.
  log.clear();
  // The rectangle starts at column 5, one past the last column of the clip.
  MRaster::FillRectangle(s, MRectT<int>(5, 0, 9, 9), op);
  EXPECT_TRUE(log.empty()) << "wholly outside the clip";
}

// Every operation through the dispatcher (plain fill, its own loops, the members) equals the generic member on
// seeded random bitmaps, rectangles and colours, also on a pixel surface with a stride of its own.
TEST(MDrawerToMBitmapFront, EveryFillPathEqualsTheGenericMember)
{
  std::mt19937 random(121);
  // The helper passes an object of each operation type. Only its type is used: Op::Value selects
  // the operation by number in the dispatcher, and Op itself is run by the generic member.
  MRasterTest::ForEachOperation([&](auto prototype) {
    using Op = decltype(prototype);
    for (int round = 0; round < 40; ++round)
    {
      // Sizes start at a single pixel, so rows shorter than any block a loop may work in are
      // covered along with longer ones.
      int const w = 1 + int(random() % 40), h = 1 + int(random() % 12);
      MBitmap ours(MVector2DT<int>(w, h));
      MRasterTest::Randomise(ours.GetPixels(), w * h, random);
      // Copied before anything is drawn, so both ways start from identical pixels.
      MBitmap reference(ours);
      // Three extra pixels at the end of each row make the stride differ from the width. A loop
      // that steps by the width would drift from the second row on and fail the comparison.
      int const stride = w + 3;
      std::vector<MColor> surface(std::size_t(stride) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          surface[std::size_t(y) * stride + x] = ours.GetPixel(x, y);
      // Left and top can be negative and the bottom lies past the last row, so the clip itself
      // must be cut to the bitmap. For narrow bitmaps it can miss every column: with w = 1 the
      // right edge may be -2.
      MRectT<int> const clip(int(random() % w) - 2, int(random() % h) - 2, w - 1 - int(random() % 3), h + 1);
      // The fixed alphas are the ends, their neighbours and the two values around the middle,
      // where shortcuts and rounding tend to differ; the seventh is random.
      unsigned char const alphas[] = {0, 1, 127, 128, 254, 255, static_cast<unsigned char>(random())};
      MColor color = MColor::FromWord(random());
      color.A = alphas[random() % 7];
      // The corners are drawn independently from 3 pixels before the bitmap to 3 pixels past its
      // last column or row, so they can be in either order and partly or wholly outside.
      MRectT<int> const rect(int(random() % (w + 6)) - 3, int(random() % (h + 6)) - 3, int(random() % (w + 6)) - 3,
                             int(random() % (h + 6)) - 3);

      MDrawerToMBitmap drawer(ours);
      drawer.SetClipRect(clip);
      drawer.FillRectangle(rect, color, Op::Value);
      // The second drawer works on plain memory with its own stride and gets the same clip and
      // fill.
      MDrawerToMBitmap onSurface(surface.data(), w, h, stride);
      onSurface.SetClipRect(clip);
      onSurface.FillRectangle(rect, color, Op::Value);

      // The clip is set on the reference bitmap and read back, so the generic member receives it
      // already cut to the pixels that exist.
      reference.SetClipRect(clip);
      MRasterSurface const s{reference.GetPixels(), w, h, w, reference.GetClipRect()};
      // FillRectangle sorts the corners on the drawer's side; the generic member is called
      // directly, so they are sorted here first.
      MRectT<int> const n(std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                          std::max(rect.left, rect.right), std::max(rect.top, rect.bottom));
      // The one intended difference: opaque AlphaBlend is the plain fill, which overwrites the alpha too.
      if (Op::Value == MColorOp::AlphaBlend && color.A == 255)
        MRaster::FillRectangle(s, n, MColorOp::CopyOp(color));
      else
        MRaster::FillRectangle(s, n, Op(color));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
          // Both results are measured against the same reference. A failed ASSERT leaves only this
          // lambda, which ends the rounds of one operation and not those of the others.
          ASSERT_EQ(ours.GetPixel(x, y), reference.GetPixel(x, y))
              << MColorOp::Names[Op::Value] << " alpha " << int(color.A) << " at " << x << "," << y;
          ASSERT_EQ(surface[std::size_t(y) * stride + x], reference.GetPixel(x, y)) << MColorOp::Names[Op::Value];
        }
    }
  });
}

TEST(MDrawerToMBitmapFront, GradientsWeighEachColumnFromTheUnclippedRectangle)
{
  MColor const black(0, 0, 0, 255), white(255, 255, 255, 255);
  // With 256 columns the weight equals the column number, so every possible weight is seen once.
  MBitmap wide = Filled(256, 2, MColor(9, 9, 9, 9));
  MDrawerToMBitmap drawer(wide);
  drawer.FillRectangleGradient({0, 0, 255, 1}, black, white, MOrientation::Horizontal, MColorOp::Copy);
  for (int k = 0; k < 256; ++k)
  {
    // Weight k: (255 × k) >> 8 per channel, the ends exact; the alpha is mixed too ((255 × 255) >> 8 = 254).
    auto const v = static_cast<unsigned char>(k == 255 ? 255 : (255 * k) >> 8);
    // Column 128, for example, gives (255 * 128) >> 8 = 127, while both end columns must carry the
    // given colours unchanged.
    ASSERT_EQ(wide.GetPixel(k, 1), MColor(v, v, v, k == 0 || k == 255 ? 255 : 254)) << "column " << k;
  }

  MBitmap small = Filled(4, 4, MColor(9, 9, 9, 9));
  MDrawerToMBitmap s(small);
  MColor const c1(10, 20, 30, 40), c2(200, 100, 50, 250);
  // A single column leaves no distance to spread the colours over, so the first colour is expected
  // as it stands.
  s.FillRectangleGradient({1, 0, 1, 3}, c1, c2, MOrientation::Horizontal, MColorOp::Copy);
  EXPECT_EQ(small.GetPixel(1, 2), c1) << "one column is c1";
  // The rows are given as 3 and then 2. They are sorted before the colours are assigned, so c1
  // belongs to row 2.
  s.FillRectangleGradient({0, 3, 3, 2}, c1, c2, MOrientation::Vertical, MColorOp::Copy);
  EXPECT_EQ(small.GetPixel(0, 2), c1);
  EXPECT_EQ(small.GetPixel(0, 3), c2) << "two rows are c1 then c2, corners in any order";
  MBitmap before(small);
  s.FillRectangleGradient({0, 0, 3, 3}, c1, c2, MOrientation::Vertical, MColorOp::None);
  EXPECT_TRUE(Same(small, before)) << "operation 0 draws nothing";

  // Half outside the clip: the visible half keeps the colours it has when fully visible.
  MBitmap full = Filled(64, 3, MColor());
  // The rectangle is 128 columns wide and only its second half, columns 64 to 127 counted from its
  // own left edge, falls on the bitmap.
  MDrawerToMBitmap(full).FillRectangleGradient({-64, 0, 63, 2}, black, white, MOrientation::Horizontal,
                                               MColorOp::AlphaBlend);
  MBitmap big = Filled(128, 3, MColor());
  MDrawerToMBitmap(big).FillRectangleGradient({0, 0, 127, 2}, black, white, MOrientation::Horizontal,
                                              MColorOp::AlphaBlend);
  // Column x of the cut gradient must match column x + 64 of the whole one. Weights counted from
  // the clipped edge would start again at black.
  for (int x = 0; x < 64; ++x)
    ASSERT_EQ(full.GetPixel(x, 1), big.GetPixel(x + 64, 1)) << x;
}

// One scene for people to look at, written as PNG into VH_GUI_SCREENSHOTS (else TMPDIR): gradients, a nine-patch,
// a selection, a turned and a stretched knob, AlphaBlend and Add fills, text (one line shadowed), discs and graph
// areas over a checkerboard. The file must read back as the same pixels.
TEST(MDrawerToMBitmapFront, WritesTheSceneAsPNG)
{
  MBitmap scene(MVector2DT<int>(240, 260));
  MDrawerToMBitmap d(scene);
  // The tiles cover the bitmap completely and use Copy, so every later blend works on known
  // pixels. Tile (20, 20) has the even sum 4 and is dark, which the pixel check at the end relies
  // on.
  for (int y = 0; y < 260; y += 10)
    for (int x = 0; x < 240; x += 10)
      d.FillRectangle({x, y, x + 9, y + 9}, ((x + y) / 10) % 2 ? MColor(230, 230, 230) : MColor(60, 60, 60),
                      MColorOp::Copy);
  // Pixel (20, 20) lies in this rectangle alone; the Add and Invert fills begin further right.
  d.FillRectangle({10, 10, 70, 70}, MColor(255, 0, 0, 128), MColorOp::AlphaBlend);
  d.FillRectangle({40, 40, 100, 100}, MColor(0, 160, 255, 200), MColorOp::Add);
  d.FillRectangle({70, 20, 110, 60}, MColor(0, 0, 0, 255), MColorOp::Invert);
  // Rounded fills: translucent blend and inversion with antialiased corners.
  d.FillRoundRectangle({120, 84, 172, 97}, 6, MColor(250, 120, 0, 220), MColorOp::AlphaBlend);
  d.FillRoundRectangle({180, 84, 230, 97}, 6, MColor(0, 0, 0, 255), MColorOp::Invert);
  d.FillRectangleGradientFull({120, 10, 230, 40}, MColor(255, 200, 0), MColor(0, 40, 160), MGradientType::Horizontal,
                              MColorOp::Copy);
  d.FillRectangleGradientFull({120, 50, 230, 80}, MColor(255, 255, 255), MColor(20, 120, 20),
                              MGradientType::VerticalDouble, MColorOp::AlphaBlend);
  // The patch has 3 x 3 red corners, blue edges and a pale centre, matching the corner size {3, 3}
  // passed below, so a wrongly cut part shows up as a wrong colour.
  MBitmap patch(MVector2DT<int>(9, 9));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      patch.GetPixels()[y * 9 + x] = (x < 3 || x > 5) && (y < 3 || y > 5) ? MColor(200, 40, 40)
                                     : x < 3 || x > 5 || y < 3 || y > 5 ? MColor(40, 40, 200)
                                                                        : MColor(240, 240, 160);
  d.StretchBltWithCorners({10, 110, 110, 150}, patch, {0, 0, 8, 8}, {3, 3}, MSet<char>(), MSet<char>(), MSet<char>(),
                          255, MColorOp::AlphaBlend, 1.0);
  // The override fixes the selection colour whatever standard colour is asked for, so the picture
  // does not depend on any colour settings.
  struct Styled : MDrawerToMBitmap
  {
    using MDrawerToMBitmap::MDrawerToMBitmap;
    MColor GetColor(MStdColor::Enum) override { return MColor(40, 90, 255); }
  } selection(scene);
  selection.DrawSelection({130, 100, 220, 150}, MStdColor::Enum(1));
  // Circle outlines of several radii between the nine-patch and the selection, and one cut by the bitmap's corner.
  d.Circle({120, 106}, 3, MColor(255, 255, 255, 255), MColorOp::AlphaBlend);
  d.Circle({120, 120}, 6, MColor(255, 60, 0, 255), MColorOp::AlphaBlend);
  d.Circle({120, 141}, 8, MColor(0, 0, 0, 255), MColorOp::Invert);
  // The centre is the top right pixel, so only about a quarter of the outline lies on the bitmap.
  d.Circle({239, 0}, 30, MColor(0, 200, 255, 200), MColorOp::AlphaBlend);
  // A block transfer at partial alpha and a disc mask painted through the mask blit.
  d.BitBlt({112, 110, 120, 118}, patch, {0, 0}, 180, MColorOp::AlphaBlend);
  MAlphaMask disc;
  disc.Create(MVector2DT<int>(11, 11));
  // The mask is cleared first because the disc is added to the values already there.
  disc.Fill(0);
  disc.FillCircle(MVector2DT<int>(5, 5), 4, MAlphaOp::Add{255});
  // The mask's origin lands on (111, 128), which puts the disc's centre (5, 5) on pixel (116,
  // 133), the one checked at the end.
  d.AlphaMask({111, 128, 121, 138}, disc, {0, 0}, MColor(255, 230, 0, 255), MColorOp::AlphaBlend);
  // The golden scenes' knob, turned and scaled down to 28 x 28, and stretched bilinearly below it.
  if (char const* root = std::getenv("VH_SOURCE_DIR"); root && *root)
  {
    // The knob is drawn only when the source folder is known. No later check depends on its
    // pixels, so the test also works without it.
    MBitmap knob;
    knob.LoadPNG(MStringT<60>((std::string(root) + "/tests/gui/raster/golden/knob.png").c_str()));
    d.RotatedBlt({208, 102, 235, 129}, knob, {0, 0, 63, 63}, 0.8f, 255, MColorOp::AlphaBlend);
    d.StretchBlt({212, 131, 227, 146}, knob, {0, 0, 63, 63}, 255, MColorOp::AlphaBlend);
  }
  // Styled boxes of the eleven corner types along the bottom, translucent borders over gradient and plain fills.
  for (int type = 0; type < MCornerType::Count; ++type)
  {
    MRectangleDrawParams box;
    // Each box is 20 pixels wide with a gap of 1. The last one, type 10, spans columns 214 to 233
    // and still fits into the 240.
    box.rect = MRectT<int>(4 + 21 * type, 164, 4 + 21 * type + 19, 195);
    box.cornerType = MCornerType::Enum(type);
    box.borderWidth = 3;
    box.cornerSize = 5;
    box.borderColor = MColor(255, 255, 255, 200);
    box.fillColor = MColor(30, 90, 200, 230);
    // Odd types get two different colours and show a gradient; even types get the same colour
    // twice and look plain.
    box.fillColor2 = type % 2 ? MColor(200, 60, 30, 230) : box.fillColor;
    box.gradientType = MGradientType::Vertical;
    d.PaintRectangle(box);
  }
  // Text in four operations along the bottom (DejaVu Sans, 10 px).
  MFont::Init();
  {
    // The inner block makes the fonts and their streams end before MFont::Close is called after
    // it.
    MFont font;
    MFileStream file(MString("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                     MSet<unsigned char>{MFileStream::ModeRead});
    font.LoadFile(file, 0, 0, -10, 0);
    d.AlignedTextOutCore(font, {4, 147, 63, 159}, "Blend", {}, MColor(255, 40, 40, 255), MColorOp::AlphaBlend);
    d.AlignedTextOutCore(font, {64, 147, 123, 159}, "Add", {}, MColor(0, 120, 255, 255), MColorOp::Add);
    d.AlignedTextOutCore(font, {124, 147, 183, 159}, "Invert", {}, MColor(0, 0, 0, 255), MColorOp::Invert);
    d.AlignedTextOutCore(font, {184, 147, 239, 159}, "Copy", {}, MColor(255, 255, 0, 255), MColorOp::Copy);
    // Shadowed text through the drawer's text entry (a 13 px font, so the line is tall enough for a shadow).
    MFont large;
    MFileStream again(MString("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                      MSet<unsigned char>{MFileStream::ModeRead});
    large.LoadFile(again, 0, 0, -13, 0);
    // The shadow is a setting of the drawer and not of the call, so it is switched on for this one
    // line and off again afterwards.
    d.TextShadowAlpha = 255;
    d.AlignedTextOut(large, {4, 242, 235, 257}, "Shadowed text, white over black", {},
                     MColor(255, 255, 255, 255), MColorOp::AlphaBlend);
    d.TextShadowAlpha = 0;
  }
  // Font support is closed only now, when no font object is left and no more text follows.
  MFont::Close();
  // Along the bottom: discs of radii 1 to 8 blended and added, one cut by the bitmap's left edge, and a graph: the
  // band between two curves, the area under a curve down to its base line and the curve itself on top.
  d.FillCircle({0, 220}, 9, MColor(255, 255, 255, 160), MColorOp::AlphaBlend);
  // The step is taken before r grows, so neighbouring discs keep two free columns between them:
  // radius 1 at 14 ends at 15 and radius 2 at 20 starts at 18. The last disc, at 98, ends at 106,
  // clear of the graph.
  for (int r = 1, x = 14; r <= 8; x += 2 * r + 4, ++r)
  {
    d.FillCircle({x, 211}, r, MColor(250, 200, 40, 255), MColorOp::AlphaBlend);
    d.FillCircle({x, 230}, r, MColor(0, 90, 200, 255), MColorOp::Add);
  }
  MPolygonT<MVector2DT<double>> upper, lower, curve;
  // 25 points at a spacing of 4.5 run from x = 130 to 238, just inside the right edge.
  for (int i = 0; i <= 24; ++i)
  {
    double const x = 130 + i * 4.5;
    upper.Add({x, 214 + 9 * std::sin(i * 0.45)});
    lower.Add({x, 226 + 6 * std::cos(i * 0.3)});
    // The squared sine keeps the curve between 208 and 222, always above the base line at 237,
    // since y grows downwards.
    curve.Add({x, 222 - 14 * std::sin(i * 0.26) * std::sin(i * 0.26)});
  }
  d.PaintHorizontalIntervalGraph(upper, lower, MColor(40, 200, 120, 120), MColorOp::AlphaBlend, {0, 0});
  // Both colours are the same, so the area has one even tint.
  MGraphColorsConstant area(MColor(255, 120, 0, 110), MColor(255, 120, 0, 110));
  d.PaintHorizontalGraph(curve, 237, area, MColorOp::AlphaBlend, {0, 0});
  d.PolyLineF(curve, MLineParams{MColor(255, 240, 200, 255), 1, MColorOp::AlphaBlend}, {0, 0});

  char const* folder = std::getenv("VH_GUI_SCREENSHOTS");
  // An empty variable counts as unset, here and in the path below, which ends with /tmp as the
  // last choice.
  if (!folder || !*folder)
    folder = std::getenv("TMPDIR");
  std::string const path = std::string(folder && *folder ? folder : "/tmp") + "/MDrawerToMBitmap-scene.png";
  scene.SavePNG(MStringT<60>(path.c_str()));
  MBitmap back;
  back.LoadPNG(MStringT<60>(path.c_str()));
  // The width is asserted first because the comparison takes its loop limits from the bitmap read
  // back.
  ASSERT_EQ(back.GetWidth(), 240);
  EXPECT_TRUE(Same(back, scene)) << path;
  EXPECT_EQ(scene.GetPixel(20, 20), MColor(157, 29, 29, 255)) // (60 × 127 + 255 × 128) >> 8, (60 × 127) >> 8
      << "AlphaBlend at 128 over the dark square";
  // The mask is full there and the colour opaque, so the blend leaves exactly the given colour.
  EXPECT_EQ(scene.GetPixel(116, 133), MColor(255, 230, 0, 255)) << "the disc's full centre";
}

// The blits apply each operation's source form with white at the blit's alpha as the operation value (BitBlt's Copy
// copies the pixels outright), cut to the clip and to the source; StretchBltF rounds its destination to the nearest
// integers.
TEST(MDrawerToMBitmapFront, BlitsApplyTheSourceFormOfEveryOperation)
{
  std::mt19937 random(23103);
  MBitmap source(MVector2DT<int>(6, 5));
  MRasterTest::Randomise(source.GetPixels(), 30, random);
  MRasterTest::ForEachOperation([&](auto prototype) {
    using Op = decltype(prototype);
    // The generator runs on from one operation to the next, so each gets a different target while
    // the source stays the same.
    MBitmap target(MVector2DT<int>(12, 10));
    MRasterTest::Randomise(target.GetPixels(), 120, random);
    MBitmap expected(target);
    MDrawerToMBitmap drawer(target);
    // The clip ends at row 8, one row beyond what the source can supply, so below it is the source
    // that limits the blit.
    drawer.SetClipRect({0, 0, 11, 8});
    // Source column 1 lands on column 4 and the last one, 5, on column 8; source rows 2 to 4 land
    // on rows 5 to 7. The remainder of the large destination has no source and must stay
    // untouched.
    drawer.BitBlt({4, 5, 20, 20}, source, {1, 2}, 180, Op::Value);
    // The expected pixels are computed with the operation's own ProcessPixel, so this checks which
    // pixels are paired and what value is passed, not the colour formula.
    Op const op(MColor(255, 255, 255, 180));
    for (int y = 5; y <= 7; ++y) // source rows 2 … 4; row 8 would be source row 5, past the source
      for (int x = 4; x <= 8; ++x)
        if (Op::Value == MColorOp::Copy) // the block copy: all four bytes, the blit's alpha ignored
          expected.GetPixels()[y * 12 + x] = source.GetPixel(x - 3, y - 3);
        else
          op.ProcessPixel(expected.GetPixels()[y * 12 + x], source.GetPixel(x - 3, y - 3));
    // The whole bitmap is compared, so pixels painted outside the 5 by 3 block fail as well.
    ASSERT_TRUE(Same(target, expected)) << MColorOp::Names[Op::Value];
  });
  MBitmap a(MVector2DT<int>(12, 10)), b(MVector2DT<int>(12, 10));
  a.Fill(MColor(1, 2, 3, 4));
  b.Fill(MColor(1, 2, 3, 4));
  // The edges round to 0, 2, 8 and 8: 0.4 goes down, 1.6 up, 7.5 up and 8.2 down. The result must
  // therefore equal the integer stretch on the next line, pixel by pixel.
  MDrawerToMBitmap(a).StretchBltF({0.4, 1.6, 7.5, 8.2}, source, {0, 0, 5, 4}, 255, MColorOp::Copy);
  MDrawerToMBitmap(b).StretchBlt({0, 2, 8, 8}, source, {0, 0, 5, 4}, 255, MColorOp::Copy);
  EXPECT_TRUE(Same(a, b));
}
