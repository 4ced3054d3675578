// Styled boxes (MDrawer::PaintRectangle): the calls each corner type makes on a drawer that records them with the
// clip in force, the clip and point list after an exception, no heap use, the pixels the software drawer paints
// (each painted once, none outside the box), and the corner-type keywords.

#include "gui/MDrawer.h"
#include "gui/MRectangleDrawParams.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "kernel/system/MException.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  // The three colours differ from one another so that C can name them and a log line shows which
  // one a call received.
  MColor const BorderColor(200, 10, 10, 255);
  // Half-transparent, so a background painted over twice ends in different pixels when the calls
  // are replayed on a bitmap.
  MColor const FillColor(10, 10, 200, 128);
  MColor const FillColor2(10, 200, 10, 128);

  std::string R(MRectT<int> const& r)
  {
    std::ostringstream s;
    s << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
    return s.str();
  }
  // The comparison includes alpha: (10, 10, 200, 127) is not "fill" and is logged as numbers,
  // which the case with equal R, G, B relies on.
  std::string C(MColor c)
  {
    if (c == BorderColor)
      return "border";
    if (c == FillColor)
      return "fill";
    if (c == FillColor2)
      return "fill2";
    std::ostringstream s;
    s << int(c.R) << ',' << int(c.G) << ',' << int(c.B) << ',' << int(c.A);
    return s.str();
  }
  // The offset is logged apart from the points and not added, so a list already moved by its
  // caller reads differently from one moved by the drawer.
  std::string Points(MPolygonT<MVector2DT<int>> const& p, MVector2DT<int> const& offset)
  {
    std::ostringstream s;
    for (int i = 0; i < p.GetCount(); ++i)
      s << (i ? " " : "") << '(' << p[i].x << ',' << p[i].y << ')';
    s << " + " << offset.x << ',' << offset.y;
    return s.str();
  }

  // Serves as the default clip and as the value Add compares with; a line without "@" was drawn
  // under exactly this rectangle.
  MRectT<int> const WideClip(-1000, -1000, 1000, 1000);

  /// Logs every drawing call and clip change, one line each (with "@ clip" when the clip is not the wide default),
  /// and keeps a replay of each for another drawer. Throws once at the call named in ThrowAt.
  class MRecordingDrawer : public MDrawer
  {
  public:
    std::vector<std::string> Log;
    // Holds one closure for each clip change and each call logged through Add, in the same order
    // as Log; the overrides that log a bare name add none.
    std::vector<std::function<void(MDrawer&)>> Replay;
    MRectT<int> Clip = WideClip;
    // The first word of a log line, such as "FillCircle"; empty means that nothing throws.
    std::string ThrowAt;

    MRectT<int> GetClipRect() const override { return Clip; }
    // Does not go through Add, so a clip change can't be made to throw, and restoring the clip
    // while an exception passes always succeeds here. The line holds the new clip, so it needs no
    // "@" suffix.
    void SetClipRect(MRectT<int> const& clip) override
    {
      Clip = clip;
      Log.push_back("SetClip " + R(clip));
      Replay.push_back([clip](MDrawer& d) { d.SetClipRect(clip); });
    }
    void Rectangle(MRectT<int> r, MColor c, MColorOp::Enum op) override
    {
      // The closure captures by value, since it runs after the arguments of this call are gone.
      Add("Rectangle " + R(r) + " " + C(c) + " op " + std::to_string(op),
          [=](MDrawer& d) { d.Rectangle(r, c, op); });
    }
    void FillRectangle(MRectT<int> r, MColor c, MColorOp::Enum op) override
    {
      Add("FillRectangle " + R(r) + " " + C(c) + " op " + std::to_string(op),
          [=](MDrawer& d) { d.FillRectangle(r, c, op); });
    }
    void FillRectangleGradient(MRectT<int> r, MColor a, MColor b, MOrientation::Enum o, MColorOp::Enum op) override
    {
      Add("Gradient " + R(r) + " " + C(a) + " to " + C(b) + " o " + std::to_string(o) + " op " + std::to_string(op),
          [=](MDrawer& d) { d.FillRectangleGradient(r, a, b, o, op); });
    }
    void RoundRectangle(MRectT<int> r, int radius, MColor c, MColorOp::Enum op) override
    {
      Add("RoundRectangle " + R(r) + " r " + std::to_string(radius) + " " + C(c) + " op " + std::to_string(op),
          [=](MDrawer& d) { d.RoundRectangle(r, radius, c, op); });
    }
    void FillRoundRectangle(MRectT<int> r, int radius, MColor c, MColorOp::Enum op) override
    {
      Add("FillRoundRectangle " + R(r) + " r " + std::to_string(radius) + " " + C(c) + " op " + std::to_string(op),
          [=](MDrawer& d) { d.FillRoundRectangle(r, radius, c, op); });
    }
    void FillCircle(MVector2DT<int> centre, int radius, MColor c, MColorOp::Enum op) override
    {
      Add("FillCircle " + std::to_string(centre.x) + ',' + std::to_string(centre.y) + " r " +
              std::to_string(radius) + " " + C(c) + " op " + std::to_string(op),
          [=](MDrawer& d) { d.FillCircle(centre, radius, c, op); });
    }
    void Circle(MVector2DT<int> centre, int radius, MColor c, MColorOp::Enum op) override
    {
      Add("Circle " + std::to_string(centre.x) + ',' + std::to_string(centre.y) + " r " + std::to_string(radius) +
              " " + C(c) + " op " + std::to_string(op),
          [=](MDrawer& d) { d.Circle(centre, radius, c, op); });
    }
    void PolyLine(MPolygonT<MVector2DT<int>>& points, MLineParams const& params,
                  MVector2DT<int> const& offset) override
    {
      // The list arrives by non-const reference and belongs to the caller, who may refill it for
      // the next shape; the replay needs the points as they were now. The closure is mutable
      // because PolyLine wants a list it could change.
      MPolygonT<MVector2DT<int>> copy(points);
      Add("PolyLine " + Points(points, offset) + " " + C(params.Color) + " w " + std::to_string(params.Width) +
              " op " + std::to_string(params.Operation),
          [=](MDrawer& d) mutable { d.PolyLine(copy, params, offset); });
    }
    void FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor c, MColorOp::Enum op,
                     MVector2DT<int> const& offset) override
    {
      // Copied for the same reason as in PolyLine: one box can fill several polygons in a row.
      MPolygonT<MVector2DT<int>> copy(points);
      Add("FillPolygon " + Points(points, offset) + " " + C(c) + " op " + std::to_string(op),
          [=](MDrawer& d) mutable { d.FillPolygon(copy, c, op, offset); });
    }
    void FillTriangle(MVector2DT<int>, MVector2DT<int>, MVector2DT<int>, MColor, MColorOp::Enum) override
    {
      // No expected list contains this or the other bare names below, so a styled box that starts
      // using one of them fails its comparison.
      Log.push_back("FillTriangle");
    }
    void LineTo(MVector2DT<int> const&, MLineParams const&) override { Log.push_back("LineTo"); }
    void Line(MVector2DT<int> const&, MVector2DT<int> const&, MLineParams const&) override { Log.push_back("Line"); }
    void LineFinish() override { Log.push_back("LineFinish"); }
    void SetPixel(MVector2DT<int> const&, MColor) override { Log.push_back("SetPixel"); }

  private:
    void Add(std::string line, std::function<void(MDrawer&)> replay)
    {
      // Taken before the clip suffix is added, and without the arguments, so ThrowAt matches
      // whatever the coordinates are.
      std::string const name = line.substr(0, line.find(' '));
      if (!(Clip == WideClip))
        line += " @ " + R(Clip);
      Log.push_back(line);
      Replay.push_back(std::move(replay));
      // The call is recorded before the throw, so the failing primitive is itself in the log.
      if (!ThrowAt.empty() && name == ThrowAt)
      {
        // Cleared first, so that only the first matching call fails and the recorder works
        // normally afterwards.
        ThrowAt.clear();
        throw std::runtime_error("primitive failed");
      }
    }
  };

  // Builds a visible box with a solid background; the cases then change single fields of it. A
  // corner size of 0 turns the corner types that depend on it into the plain box.
  MRectangleDrawParams Params(MRectT<int> rect, int type, int w, int c = 0)
  {
    MRectangleDrawParams p;
    p.rect = rect;
    // Two different operations, logged as 15 for the border and 12 for the fill, so that a mix-up
    // shows in the lines.
    p.borderOp = MColorOp::Add;
    p.fillOp = MColorOp::Copy;
    p.borderWidth = w;
    p.cornerSize = c;
    p.borderColor = BorderColor;
    p.fillColor = FillColor;
    // Equal fill colours select FillRectangle; a second colour that differs, even in alpha alone,
    // selects the gradient.
    p.fillColor2 = FillColor;
    // Cast from a plain int so that values without a named type, such as 11 and -1, can be passed
    // too.
    p.cornerType = MCornerType::Enum(type);
    return p;
  }
  MRectangleDrawParams Gradient(MRectangleDrawParams p, MColor second, MGradientType::Enum type)
  {
    p.fillColor2 = second;
    p.gradientType = type;
    return p;
  }
  MRectangleDrawParams NoBorder(MRectangleDrawParams p)
  {
    // Alpha 0 is what switches the border off. The width stays set, and the background must then
    // ignore it and cover the whole box.
    p.borderColor.A = 0;
    return p;
  }

  struct Case
  {
    char const* name;
    MRectangleDrawParams params;
    std::vector<std::string> expected;
    // The clip in force before the call, which must also be in force after it.
    MRectT<int> clip = WideClip;
  };

  // The common endings of the expected lines, each starting with the space that follows the
  // coordinates.
  std::string const B = " border op 15", F = " fill op 12";

  // Shared by the call-list, allocation and replay tests, so a case added here is run by all
  // three. Boxes have to start at 0,0 and stay within 26 x 26, the size of the bitmaps in the
  // replay test.
  std::vector<Case> Cases()
  {
    MRectT<int> const box10(0, 0, 9, 9), box20x10(0, 0, 19, 9), box20(0, 0, 19, 19);
    // The first fill colour's alpha alone decides whether there is a background; a visible second
    // colour doesn't bring it back.
    auto invisible = Params(box10, 0, 1);
    invisible.borderColor.A = 0;
    invisible.fillColor.A = 0;
    invisible.fillColor2 = FillColor2;
    // Width 3 in a box 20 x 10: the background is 3,3 to 19 - 3 = 16 and 9 - 3 = 6. The side bars
    // take the full height, and the top and bottom bars only columns 3 to 16, so that no corner
    // pixel is painted twice.
    auto const frame3 = std::vector<std::string>{"FillRectangle 3,3,16,6" + F, "FillRectangle 0,0,2,9" + B,
                                                 "FillRectangle 17,0,19,9" + B, "FillRectangle 3,0,16,2" + B,
                                                 "FillRectangle 3,7,16,9" + B};
    // Width 1 uses a single Rectangle in place of four bars, with the background shrunk by one
    // pixel.
    auto const outline10 = std::vector<std::string>{"FillRectangle 1,1,8,8" + F, "Rectangle 0,0,9,9" + B};
    // Width 0 still draws the one-pixel outline but doesn't shrink the background, so the edge
    // pixels get both.
    auto const outline10w0 = std::vector<std::string>{"FillRectangle 0,0,9,9" + F, "Rectangle 0,0,9,9" + B};
    // Round exterior, width 3: each circle has radius 3 and its centre at the inner corner, such
    // as 3,3, and is clipped to the 3 x 3 corner square so that only the outer quarter shows. The
    // old clip returns before the bars are drawn. With a clip starting at column 5, the squares at
    // columns 0 to 2 don't meet it and are skipped, while the bars are still sent. A cut corner
    // (type 9) needs a size above the border width: 5 with width 3 is cut, 2 with width 3 gives
    // the square frame.
    return {
        {"both alphas 0, a visible second fill colour", invisible, {}},
        {"Normal w 1", Params(box10, 0, 1), outline10},
        {"Normal w 3", Params(box20x10, 0, 3), frame3},
        {"Normal w 0: the outline over an unshrunk background", Params(box10, 0, 0), outline10w0},
        {"Normal w -2 counts as 0", Params(box10, 0, -2), outline10w0},
        {"no border, w 5: the background covers the box", NoBorder(Params(box20x10, 0, 5)),
         {"FillRectangle 0,0,19,9" + F}},
        {"no background", [&] { auto p = Params(box10, 0, 1); p.fillColor.A = 0; return p; }(),
         {"Rectangle 0,0,9,9" + B}},
        {"equal R, G, B but not alpha: a gradient",
         Gradient(Params(box10, 0, 1), MColor(10, 10, 200, 127), MGradientType::Vertical),
         {"Gradient 1,1,8,8 fill to 10,10,200,127 o 2 op 12", "Rectangle 0,0,9,9" + B}},
        {"horizontal inverted gradient", Gradient(Params(box10, 0, 1), FillColor2, MGradientType::HorizontalInverted),
         {"Gradient 1,1,8,8 fill2 to fill o 1 op 12", "Rectangle 0,0,9,9" + B}},
        {"Round c 0 as Normal", Params(box10, 1, 1, 0), outline10},
        {"Round c -3 as Normal", Params(box10, 1, 1, -3), outline10},
        {"Round c 4: width, second colour and gradient unused",
         Gradient(Params(box10, 1, 3, 4), FillColor2, MGradientType::Horizontal),
         {"FillRoundRectangle 0,0,9,9 r 4" + F, "RoundRectangle 0,0,9,9 r 4" + B}},
        {"Round top line w 4", Params(box20, 6, 4), {"FillRectangle 4,4,15,15" + F, "FillRectangle 4,0,15,3" + B}},
        {"Round bottom line w 2", Params(box20, 7, 2),
         {"FillRectangle 2,2,17,17" + F, "FillRectangle 2,18,17,19" + B}},
        {"Round top & bottom line w 2", Params(box20x10, 8, 2),
         {"FillRectangle 2,2,17,7" + F, "FillRectangle 2,0,17,1" + B, "FillRectangle 2,8,17,9" + B}},
        {"Round left line w 1", Params(box10, 3, 1), {"FillRectangle 1,1,8,8" + F, "FillRectangle 0,1,0,8" + B}},
        {"Round right line w 3", Params(box20x10, 4, 3),
         {"FillRectangle 3,3,16,6" + F, "FillRectangle 17,3,19,6" + B}},
        {"Round left & right line w 2", Params(box20x10, 5, 2),
         {"FillRectangle 2,2,17,7" + F, "FillRectangle 0,2,1,7" + B, "FillRectangle 18,2,19,7" + B}},
        {"Round top line w 0: no inverted bar", Params(box10, 6, 0), {"FillRectangle 0,0,9,9" + F}},
        {"Round left & right line w 0: no inverted bars", Params(box10, 5, 0), {"FillRectangle 0,0,9,9" + F}},
        {"Round exterior w 1: plain path", Params(box10, 2, 1), outline10},
        {"Triangle exterior w 1: plain path", Params(box10, 10, 1), outline10},
        {"Round exterior w 3",
         Params(box20x10, 2, 3),
         {"FillRectangle 3,3,16,6" + F, "SetClip 0,0,2,2", "FillCircle 3,3 r 3" + B + " @ 0,0,2,2",
          "SetClip 0,7,2,9", "FillCircle 3,6 r 3" + B + " @ 0,7,2,9", "SetClip 17,7,19,9",
          "FillCircle 16,6 r 3" + B + " @ 17,7,19,9", "SetClip 17,0,19,2", "FillCircle 16,3 r 3" + B + " @ 17,0,19,2",
          "SetClip -1000,-1000,1000,1000", "FillRectangle 0,3,2,6" + B, "FillRectangle 17,3,19,6" + B,
          "FillRectangle 3,0,16,2" + B, "FillRectangle 3,7,16,9" + B}},
        {"Round exterior w 3, the left corners outside the clip",
         Params(box20x10, 2, 3),
         {"FillRectangle 3,3,16,6" + F + " @ 5,0,100,100", "SetClip 17,7,19,9",
          "FillCircle 16,6 r 3" + B + " @ 17,7,19,9", "SetClip 17,0,19,2", "FillCircle 16,3 r 3" + B + " @ 17,0,19,2",
          "SetClip 5,0,100,100", "FillRectangle 0,3,2,6" + B + " @ 5,0,100,100",
          "FillRectangle 17,3,19,6" + B + " @ 5,0,100,100", "FillRectangle 3,0,16,2" + B + " @ 5,0,100,100",
          "FillRectangle 3,7,16,9" + B + " @ 5,0,100,100"},
         MRectT<int>(5, 0, 100, 100)},
        {"Triangle exterior w 3",
         Params(box20x10, 10, 3),
         {"FillRectangle 3,3,16,6" + F, "FillRectangle 2,0,16,0" + B, "FillRectangle 2,9,16,9" + B,
          "FillRectangle 1,1,17,1" + B, "FillRectangle 1,8,17,8" + B, "FillRectangle 0,2,18,2" + B,
          "FillRectangle 0,7,18,7" + B, "FillRectangle 0,3,2,6" + B, "FillRectangle 17,3,19,6" + B}},
        {"Triangle c 5 w 1",
         Params(box20, 9, 1, 5),
         {"FillPolygon (0,5) (0,14) (5,19) (14,19) (19,14) (19,5) (14,0) (5,0) + 0,0" + F,
          "PolyLine (0,5) (0,14) (5,19) (14,19) (19,14) (19,5) (14,0) (5,0) (0,5) + 0,0 border w 1 op 15"}},
        {"Triangle c 5 w 0, no background", [&] { auto p = Params(box20, 9, 0, 5); p.fillColor.A = 0; return p; }(),
         {"PolyLine (0,5) (0,14) (5,19) (14,19) (19,14) (19,5) (14,0) (5,0) (0,5) + 0,0 border w 1 op 15"}},
        {"Triangle c 5 w 3",
         Params(box20, 9, 3, 5),
         {"FillPolygon (3,5) (3,14) (5,16) (14,16) (17,14) (17,5) (14,2) (5,2) + 0,0" + F,
          "FillPolygon (0,5) (3,5) (6,3) (6,0) + 0,0" + B, "FillPolygon (0,13) (3,13) (6,16) (6,19) + 0,0" + B,
          "FillPolygon (19,13) (16,13) (14,16) (14,19) + 0,0" + B, "FillPolygon (19,5) (16,5) (14,3) (14,0) + 0,0" + B,
          "FillRectangle 0,6,2,13" + B, "FillRectangle 17,6,19,13" + B, "FillRectangle 6,0,13,2" + B,
          "FillRectangle 6,17,13,19" + B}},
        {"Triangle c 5 w 3, no border", NoBorder(Params(box20, 9, 3, 5)),
         {"FillPolygon (3,5) (3,14) (5,16) (14,16) (17,14) (17,5) (14,2) (5,2) + 0,0" + F}},
        {"Triangle c 0 as Normal", Params(box20x10, 9, 3, 0), frame3},
        {"Triangle c 2 w 3: the square frame of width 3", Params(box20x10, 9, 3, 2), frame3},
        {"Triangle c 1 w 1: the one-pixel outline", Params(box10, 9, 1, 1), outline10},
        {"corner type 11: the square frame", Params(box20x10, 11, 3), frame3},
        {"corner type -1: the square frame", Params(box20x10, -1, 3), frame3},
        {"Normal w 3 in a box 5 wide: no inverted background or bar, no pixel twice", Params({0, 0, 4, 9}, 0, 3),
         {"FillRectangle 0,0,2,9" + B, "FillRectangle 3,0,4,9" + B}},
    };
  }
} // namespace

TEST(MDrawerStyledRect, EachCornerTypeMakesItsCalls)
{
  for (Case const& c : Cases())
  {
    SCOPED_TRACE(c.name);
    MRecordingDrawer d;
    // Set directly and not through SetClipRect, so that the preparation leaves no line in the log.
    d.Clip = c.clip;
    d.PaintRectangle(c.params);
    EXPECT_EQ(d.Log, c.expected);
    // Checked apart from the log, since a path that changes the clip must put it back whatever it
    // draws.
    EXPECT_EQ(d.Clip, c.clip);
  }
}

TEST(MDrawerStyledRect, CornerTypeKeywordsResolveToTheirPositions)
{
  // Ties each keyword's position to its enum value, so a name inserted in the wrong place is
  // caught.
  for (int i = 0; i < MCornerType::Count; ++i)
    EXPECT_EQ(MCornerType::IndexOf(MStringT<60>(MCornerType::Names[i])), i) << MCornerType::Names[i];
  // The table ends with a null pointer directly after the last name, for code that walks it
  // without a count.
  EXPECT_EQ(MCornerType::Names[MCornerType::Count], nullptr);
  // Case is ignored, but the rest must match exactly: "and" in place of "&" gives -1.
  EXPECT_EQ(MCornerType::IndexOf(MStringT<60>("ROUND LEFT & RIGHT LINE")), MCornerType::RoundLeftRightLine);
  EXPECT_EQ(MCornerType::IndexOf(MStringT<60>("triangle exterior")), MCornerType::TriangleExterior);
  EXPECT_EQ(MCornerType::IndexOf(MStringT<60>("Round left and right line")), -1);
  EXPECT_EQ(MCornerType::IndexOf(MStringT<60>("")), -1);
}

TEST(MDrawerStyledRect, AnExceptionPassesWithTheClipRestored)
{
  struct Throwing
  {
    char const* name;
    MRectangleDrawParams params;
    // Compared with the first word of the log line, so it must be spelt as the recorder logs it.
    char const* at;
  };
  // One failure in each kind of path: within a narrowed clip, between polygons, at the closing
  // outline, and at the very first call.
  Throwing const cases[] = {
      {"Round exterior, the second corner's circle", Params({0, 0, 19, 9}, 2, 3), "FillCircle"},
      {"Triangle w 3, a corner quadrilateral", Params({0, 0, 19, 19}, 9, 3, 5), "FillPolygon"},
      {"Triangle w 1, the outline", Params({0, 0, 19, 19}, 9, 1, 5), "PolyLine"},
      {"Normal, the background", Params({0, 0, 19, 9}, 0, 3), "FillRectangle"},
  };
  for (Throwing const& c : cases)
  {
    SCOPED_TRACE(c.name);
    MRecordingDrawer d;
    // Different from the recorder's default, so that resetting to a fixed wide rectangle would not
    // pass for restoring the caller's.
    d.Clip = MRectT<int>(-5, -5, 50, 50);
    d.ThrowAt = c.at;
    EXPECT_THROW(d.PaintRectangle(c.params), std::runtime_error);
    EXPECT_EQ(d.Clip, MRectT<int>(-5, -5, 50, 50));
  }
  // The clip of the first corner is set and given back when its circle fails.
  MRecordingDrawer d;
  // The log then runs: background, the corner's clip, the failing circle, the restored clip. Index
  // 1 and the last entry are the two clip changes.
  d.ThrowAt = "FillCircle";
  EXPECT_THROW(d.PaintRectangle(Params({0, 0, 19, 9}, 2, 3)), std::runtime_error);
  EXPECT_EQ(d.Log.back(), "SetClip -1000,-1000,1000,1000");
  EXPECT_EQ(d.Log[1], "SetClip 0,0,2,2");
}

TEST(MDrawerStyledRect, NoPathAllocates)
{
  // Stops the test where allocations can't be counted, since a count of 0 would then prove
  // nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // A drawer whose operations do nothing: only PaintRectangle's own work is counted.
  struct Quiet : MDrawer
  {
    MRectT<int> clip = WideClip;
    // Counts drawing calls but not clip changes, as proof that the cases really reach the
    // primitives.
    int calls = 0;
    // Returns the stored clip, so that the paths which narrow and restore it do their real work.
    MRectT<int> GetClipRect() const override { return clip; }
    void SetClipRect(MRectT<int> const& c) override { clip = c; }
    void Rectangle(MRectT<int>, MColor, MColorOp::Enum) override { ++calls; }
    void FillRectangle(MRectT<int>, MColor, MColorOp::Enum) override { ++calls; }
    void FillRectangleGradient(MRectT<int>, MColor, MColor, MOrientation::Enum, MColorOp::Enum) override { ++calls; }
    void RoundRectangle(MRectT<int>, int, MColor, MColorOp::Enum) override { ++calls; }
    void FillRoundRectangle(MRectT<int>, int, MColor, MColorOp::Enum) override { ++calls; }
    void FillCircle(MVector2DT<int>, int, MColor, MColorOp::Enum) override { ++calls; }
    void PolyLine(MPolygonT<MVector2DT<int>>&, MLineParams const&, MVector2DT<int> const&) override { ++calls; }
    void FillPolygon(MPolygonT<MVector2DT<int>>&, MColor, MColorOp::Enum, MVector2DT<int> const&) override
    {
      ++calls;
    }
  } quiet;
  // Larger than the biggest box, 20 x 20, and allocated before a counter exists.
  MBitmap target(MVector2DT<int>(64, 40));
  MDrawerToMBitmap software(target);
  // The case list is full of strings and vectors; it is built once, before a counter starts.
  for (Case const& c : Cases())
  {
    SCOPED_TRACE(c.name);
    quiet.clip = c.clip;
    {
      // In a block of its own, so this counter is gone before the one for the software drawer is
      // made.
      MAllocationCounter counter;
      quiet.PaintRectangle(c.params);
      EXPECT_EQ(counter.GetCount(), 0);
    }
    // Through the software drawer too, except where the polygon filler is reached: it allocates its edge lists.
    if (c.params.cornerType == MCornerType::Triangle && c.params.cornerSize > c.params.borderWidth)
      continue;
    // The whole bitmap is used here and not the case's clip; it is set before the counter so that
    // only PaintRectangle is measured.
    software.SetClipRect(MRectT<int>(0, 0, 63, 39));
    MAllocationCounter counter;
    software.PaintRectangle(c.params);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  // Guards against passing emptily: a PaintRectangle that returned at once would allocate nothing
  // either.
  EXPECT_GT(quiet.calls, 50);
}

namespace
{
  /// Each pixel's paint count: the software drawer adds 1 to green for each background pixel and 1 to red for each
  /// border pixel, on a black bitmap with a margin around the box.
  struct Counts
  {
    int width, height;
    // Both in row order, the pixel x, y at y × width + x, and kept apart so that border over
    // background can be told from either one painted twice.
    std::vector<int> border, fill;
  };

  // Takes the parameters by value because it moves the box and replaces colours and operations;
  // type, width, corner size and visibility stay as the caller set them.
  Counts Paint(MRectangleDrawParams p, int margin)
  {
    // The edges are inclusive, hence the + 1: a box from 0 to 19 with margin 3 gives 20 + 6 = 26
    // columns.
    int const w = p.rect.right - p.rect.left + 1 + 2 * margin, h = p.rect.bottom - p.rect.top + 1 + 2 * margin;
    MBitmap bitmap(MVector2DT<int>(w, h));
    bitmap.Fill(MColor(0, 0, 0, 255));
    MDrawerToMBitmap d(bitmap);
    // The same size as before, moved to start at the margin, so that paint on any side of the box
    // lands in the bitmap and is seen.
    p.rect = MRectT<int>(margin, margin, w - 1 - margin, h - 1 - margin);
    // Alpha becomes 255 so that a painted pixel adds exactly 1, but an alpha of 0 is kept, as it
    // means no border.
    p.borderColor = MColor(1, 0, 0, p.borderColor.A ? 255 : 0);
    // Both fill colours are made equal, which forces the solid background; a gradient would not
    // add 1 everywhere.
    p.fillColor = p.fillColor2 = MColor(0, 1, 0, p.fillColor.A ? 255 : 0);
    // Adding is what makes this a count: a pixel painted twice reads 2, where copying would leave
    // 1 and hide it.
    p.borderOp = p.fillOp = MColorOp::Add;
    d.PaintRectangle(p);
    Counts c{w, h, std::vector<int>(std::size_t(w * h)), std::vector<int>(std::size_t(w * h))};
    for (int i = 0; i < w * h; ++i)
    {
      c.border[std::size_t(i)] = bitmap.GetPixels()[i].R;
      c.fill[std::size_t(i)] = bitmap.GetPixels()[i].G;
    }
    return c;
  }

  /// Where the border of a box (0, 0, W - 1, H - 1) lies, worked out from the shape rather than the calls.
  bool InBorder(int type, int w, int x, int y, int W, int H)
  {
    // Rr and Bb are the last column and row inside the box, not one past them.
    int const L = 0, T = 0, Rr = W - 1, Bb = H - 1;
    // Bands of w pixels along each edge. For w = 3 and W = 20 the left band is columns 0 to 2 and
    // the right one 17 to 19; for w = 0 all four are empty.
    bool const left = x < w, right = x > Rr - w, top = y < w, bottom = y > Bb - w;
    // The rows and columns between the bands. The single-line types are limited to them, which
    // leaves their corner squares unpainted.
    bool const midRows = y >= T + w && y <= Bb - w, midCols = x >= L + w && x <= Rr - w;
    switch (type)
    {
    case MCornerType::RoundLeftLine:
      return left && midRows;
    case MCornerType::RoundRightLine:
      return right && midRows;
    case MCornerType::RoundLeftRightLine:
      return (left || right) && midRows;
    case MCornerType::RoundTopLine:
      return top && midCols;
    case MCornerType::RoundBottomLine:
      return bottom && midCols;
    case MCornerType::RoundTopBottomLine:
      return (top || bottom) && midCols;
    case MCornerType::TriangleExterior:
      if (w >= 2)
      {
        if (midRows)
          return left || right;
        // The distance from the nearer horizontal edge, so the top and bottom bands mirror each
        // other.
        int const i = top ? y - T : Bb - y;
        // For w = 3 and W = 20 the rows at distance 0, 1 and 2 cover columns 2 to 16, 1 to 17 and
        // 0 to 18: one pixel longer at both ends for each step inwards.
        return x >= L + w - 1 - i && x <= Rr - w + i;
      }
      // Below width 2 there is no slope to draw and the shape is the one-pixel outline, also for
      // width 0.
      return x == L || x == Rr || y == T || y == Bb;
    default:
      // The same rule for the square frame: a width of 0 still has an outline, though left, right,
      // top and bottom are all empty then.
      if (w <= 1)
        return x == L || x == Rr || y == T || y == Bb;
      return left || right || top || bottom;
    }
  }
} // namespace

TEST(MDrawerStyledRect, TheSoftwareDrawerPaintsEachPixelOnceInsideTheBox)
{
  // A fixed seed, so every run checks the same boxes and a failure can be repeated.
  std::mt19937 random(126);
  // Types 1, 2 and 9 are not in the list, as InBorder has no shape of their own for them.
  int const types[] = {0, 3, 4, 5, 6, 7, 8, 10, 11};
  for (int round = 0; round < 200; ++round)
  {
    int const type = types[round % 9];
    int const w = int(random() % 6);
    // At least 2w + 1 each way, so one background pixel always remains between the borders: w = 5
    // gives 11 to 30 columns and 11 to 22 rows.
    int const W = 2 * w + 1 + int(random() % 20), H = 2 * w + 1 + int(random() % 12);
    auto p = Params({0, 0, W - 1, H - 1}, type, w);
    // Every seventh round has no border. As 7 and 9 share no factor, each type meets this within
    // 63 rounds.
    if (round % 7 == 3)
      p.borderColor.A = 0;
    int const margin = 3;
    Counts const c = Paint(p, margin);
    SCOPED_TRACE("type " + std::to_string(type) + " w " + std::to_string(w) + " box " + std::to_string(W) + "x" +
                 std::to_string(H) + (round % 7 == 3 ? " no border" : ""));
    bool const border = round % 7 != 3;
    // Without a border the background fills the whole box, whatever the width says.
    int const shrink = border ? w : 0;
    // Counted and checked once for each box, so that a broken shape gives one failure and not
    // hundreds.
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
      {
        int const bx = x - margin, by = y - margin;
        bool const inside = bx >= 0 && by >= 0 && bx < W && by < H;
        // Worked out in box coordinates, that is, with the margin taken off; pixels in the margin
        // must have neither paint.
        bool const wantBorder = border && inside && InBorder(type, w, bx, by, W, H);
        bool const wantFill = inside && bx >= shrink && by >= shrink && bx < W - shrink && by < H - shrink;
        std::size_t const i = std::size_t(y * c.width + x);
        // The counts are compared exactly, so a pixel left out is as wrong as one painted twice.
        // At width 0 the outline lies on the background, and both counts are 1 there.
        if (c.border[i] != int(wantBorder) || c.fill[i] != int(wantFill))
          ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(MDrawerStyledRect, BoxesTooSmallForTheirBorderPaintNothingTwiceOrOutside)
{
  // Widths from style files that exceed half the box: every painted pixel lies in the box, none is painted twice.
  for (int type : {0, 2, 3, 5, 6, 8, 9, 10})
    for (int w : {2, 3, 7, 1000000})
      for (MVector2DT<int> size : {MVector2DT<int>(1, 1), MVector2DT<int>(3, 8), MVector2DT<int>(9, 2)})
      {
        SCOPED_TRACE("type " + std::to_string(type) + " w " + std::to_string(w) + " " + std::to_string(size.x) + "x" +
                     std::to_string(size.y));
        // Type 9 gets corner size 1, below every width in the list, so it takes the square frame's
        // path and not the polygons.
        auto p = Params({0, 0, size.x - 1, size.y - 1}, type, w, type == 9 ? 1 : 0);
        Counts const c = Paint(p, 2);
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x)
          {
            std::size_t const i = std::size_t(y * c.width + x);
            // The 2 is the margin passed to Paint above; the two must change together.
            bool const inside = x >= 2 && y >= 2 && x < c.width - 2 && y < c.height - 2;
            if (type != 2)
            {
              // Only an upper limit, since in so small a box a shape may leave pixels unpainted.
              // Border and fill are summed: one over the other counts as twice.
              EXPECT_LE(c.border[i] + c.fill[i], inside ? 1 : 0) << x << ',' << y;
            }
            else
            {
              // The corner discs are clipped to their squares, which overlap in a box this small.
              EXPECT_EQ(c.fill[i], 0) << x << ',' << y;
              if (!inside)
              {
                // The overlap is allowed only within the box; the margin must stay untouched here
                // too.
                EXPECT_EQ(c.border[i], 0) << x << ',' << y;
              }
            }
          }
      }
}

// Two bitmaps start out equal; one is painted by PaintRectangle directly, the other by the calls a
// recorder took down. Equal pixels show that the recorded calls are all that PaintRectangle does
// to the software drawer.
TEST(MDrawerStyledRect, TheRecordedCallsReplayToTheSamePixels)
{
  std::mt19937 random(7);
  for (Case const& c : Cases())
  {
    SCOPED_TRACE(c.name);
    MBitmap direct(MVector2DT<int>(26, 26)), replayed(MVector2DT<int>(26, 26));
    // One random word goes to both bitmaps. A noisy ground makes a wrong operation or a doubled
    // call visible, which a plain colour could hide.
    for (int i = 0; i < 26 * 26; ++i)
      direct.GetPixels()[i] = replayed.GetPixels()[i] = MColor::FromWord(random() | 0xFF000000u);
    // The wide clip reaches beyond the bitmap, so it is cut to 0; the case with a clip from column
    // 5 keeps its 5.
    MRectT<int> const clip(c.clip.left < 0 ? 0 : c.clip.left, 0, 25, 25);
    MDrawerToMBitmap software(direct);
    software.SetClipRect(clip);
    software.PaintRectangle(c.params);
    MRecordingDrawer recorder;
    // The recorder needs the clip the software drawer had, because the clip decides which corners
    // are skipped and which rectangle is restored.
    recorder.Clip = clip;
    recorder.PaintRectangle(c.params);
    MDrawerToMBitmap other(replayed);
    other.SetClipRect(clip);
    // Run in recorded order with the clip changes among them; a corner circle replayed without its
    // clip would paint the full disc.
    for (auto const& call : recorder.Replay)
      call(other);
    // The direct run must leave the clip as it was set, as the recorder's run does.
    EXPECT_EQ(software.GetClipRect(), clip);
    int differences = 0;
    for (int i = 0; i < 26 * 26; ++i)
      differences += direct.GetPixels()[i] == replayed.GetPixels()[i] ? 0 : 1;
    EXPECT_EQ(differences, 0);
  }
}

// The two bar helpers are called on their own with values PaintRectangle may not pass, such as
// negative widths and insets.
TEST(MDrawerStyledRect, BorderBarsCalledDirectly)
{
  struct Bars
  {
    char const* name;
    bool sides; // LR, else UD
    // The inset shortens the bars at both ends. A negative one counts as 0, and a negative width
    // draws nothing.
    int w, inset;
    // Flags for the left and right bar, or for the top and bottom one; 0 leaves that bar out.
    char first, second;
    std::vector<std::string> expected;
  };
  // The box is 20 x 10. An inset of 3 leaves rows 3 to 9 - 3 = 6; an inset of 5 would give 5 to 4,
  // so nothing is drawn. Top and bottom bars of 7 rows don't both fit: the top one takes 0 to 6,
  // and the bottom one starts at 7 and not at 3, so no row is painted twice.
  Bars const cases[] = {
      {"LR both", true, 2, 3, 1, 1, {"FillRectangle 0,3,1,6" + B, "FillRectangle 18,3,19,6" + B}},
      {"LR right only", true, 2, 0, 0, 1, {"FillRectangle 18,0,19,9" + B}},
      {"LR neither", true, 2, 0, 0, 0, {}},
      {"LR inset past the middle", true, 2, 5, 1, 1, {}},
      {"LR negative inset stays in the box", true, 2, -4, 1, 0, {"FillRectangle 0,0,1,9" + B}},
      {"LR negative width", true, -3, 0, 1, 1, {}},
      {"UD both", false, 3, 4, 1, 1, {"FillRectangle 4,0,15,2" + B, "FillRectangle 4,7,15,9" + B}},
      {"UD bottom only", false, 1, 0, 0, 1, {"FillRectangle 0,9,19,9" + B}},
      {"UD width over the height: the bottom bar after the top one", false, 7, 0, 1, 1,
       {"FillRectangle 0,0,19,6" + B, "FillRectangle 0,7,19,9" + B}},
  };
  for (Bars const& c : cases)
  {
    SCOPED_TRACE(c.name);
    MRecordingDrawer d;
    // The corner type is left at 0, as the helpers are told by their arguments which bars to draw.
    auto const p = Params({0, 0, 19, 9}, 0, c.w);
    if (c.sides)
      d.PaintRectangleBordersLR(p, c.inset, c.first, c.second);
    else
      d.PaintRectangleBordersUD(p, c.inset, c.first, c.second);
    EXPECT_EQ(d.Log, c.expected);
  }
}
