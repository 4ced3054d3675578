/*
 * Checks the clip scope MClipRect and the way a plain MDrawer passes calls on to the drawer in its
 * Drawer field, shifted by its Origin. The scope tests use a small drawer that stores a clip and
 * counts the changes. The forwarding tests put a recording drawer innermost, which turns each
 * drawing call into a line of text. One table of calls and expected lines drives the forwarding
 * test, and its calls are run again on a drawer with nothing behind it. Further tests cover
 * stacked origins, saturation near the int limits and destruction.
 */
#include "gui/MDrawer.h"

#include "gui/MFont.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/system/MDebugCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
  // A drawer that only keeps a clip rectangle and counts how often it is set.
  class ClipDrawer : public MDrawer
  {
  public:
    MRectT<int> GetClipRect() const override { return Clip; }
    void SetClipRect(MRectT<int> const& clip) override
    {
      // Stores the rectangle exactly as given, so the tests see what MClipRect computed and not
      // something the drawer corrected.
      Clip = clip;
      ++Sets;
    }

    // Right and bottom are inclusive: 0..99 by 0..79 covers 100 by 80 pixels.
    MRectT<int> Clip{0, 0, 99, 79};
    int Sets = 0;
  };
} // namespace

TEST(MClipRect, NarrowsForTheScopeAndRestores)
{
  // `inside` is the clip expected while the scope is alive, and `empty` the expected IsEmpty().
  // For an empty request `inside` repeats the starting clip, because such a scope must leave the
  // drawer alone.
  struct Case
  {
    MRectT<int> r;
    char intersect;
    MRectT<int> inside;
    bool empty;
    char const* what;
  };
  // In the first row the right edge becomes min(200, 99) = 99 and the other edges stay. In the
  // third, left 200 lies beyond the clip's right edge 99, so no column is left. The last three
  // rows fix the boundary of emptiness: with inclusive edges a rectangle is empty only once right
  // < left or bottom < top.
  Case const cases[] = {
    {{10, 10, 200, 50}, 1, {10, 10, 99, 50}, false, "intersected with the clip"},
    {{-20, -20, 300, 300}, 0, {-20, -20, 300, 300}, false, "without intersecting it may widen the clip"},
    {{200, 10, 300, 50}, 1, {0, 0, 99, 79}, true, "outside the clip: empty, nothing changes"},
    {{5, 5, 4, 9}, 0, {0, 0, 99, 79}, true, "right = left - 1 is empty"},
    {{5, 5, 5, 9}, 0, {5, 5, 5, 9}, false, "right = left is one column"},
    {{5, 5, 9, 4}, 1, {0, 0, 99, 79}, true, "bottom = top - 1 is empty"},
  };
  for (Case const& c : cases)
  {
    // A new drawer for each row starts the clip and the counter afresh, so the counts below belong
    // to one scope alone.
    ClipDrawer d;
    {
      MClipRect scope(d, c.r, c.intersect);
      EXPECT_EQ(d.Clip, c.inside) << c.what;
      EXPECT_EQ(scope.IsEmpty(), c.empty) << c.what;
      // One set on entry here and a second on exit below: 1, then 2. Counting catches a needless
      // set that writes back the same rectangle, which comparing clips alone would miss.
      EXPECT_EQ(d.Sets, c.empty ? 0 : 1) << c.what;
    }
    // Stands after the inner block because the restore happens in the scope's destructor.
    EXPECT_EQ(d.Clip, (MRectT<int>(0, 0, 99, 79))) << c.what;
    EXPECT_EQ(d.Sets, c.empty ? 0 : 2) << c.what << ": an empty scope's destructor sets nothing";
  }
}

TEST(MClipRect, SetWorksAgainstTheSavedClip)
{
  ClipDrawer d;
  {
    MClipRect scope(d, MRectT<int>(10, 10, 50, 50), 1);
    scope.Set(MRectT<int>(40, 40, 90, 90), 1);
    // Cutting {40,40,90,90} with the saved {0,0,99,79} lowers only the bottom, to 79. Cutting it
    // with the current {10,10,50,50} would give {40,40,50,50}, so this value tells the two apart.
    EXPECT_EQ(d.Clip, (MRectT<int>(40, 40, 90, 79))) << "against the saved clip, not the current one";
    scope.Set(MRectT<int>(500, 500, 600, 600), 1);
    EXPECT_TRUE(scope.IsEmpty());
    EXPECT_EQ(d.Clip, (MRectT<int>(40, 40, 90, 79))) << "an empty Set keeps the earlier Set's clip";
    // Emptiness describes the latest Set and is not sticky: a Set that leaves some area makes the
    // same scope usable again.
    scope.Set(MRectT<int>(1, 1, 2, 2), 1);
    EXPECT_FALSE(scope.IsEmpty());
  }
  EXPECT_EQ(d.Clip, (MRectT<int>(0, 0, 99, 79)));

  // An empty constructor and a later Set: the Set's clip is restored at the end too.
  {
    // Left 500 is past the clip's right edge 99, so the constructor sets nothing and IsChanged()
    // stays false. The scope must still remember the original clip, since the Set below changes
    // the drawer and the destructor then has something to undo.
    MClipRect scope(d, MRectT<int>(500, 0, 600, 10), 1);
    EXPECT_FALSE(scope.IsChanged());
    scope.Set(MRectT<int>(3, 3, 4, 4), 0);
    EXPECT_TRUE(scope.IsChanged());
  }
  EXPECT_EQ(d.Clip, (MRectT<int>(0, 0, 99, 79)));
}

TEST(MClipRect, AnExceptionLeavingTheScopeRestoresTheClip)
{
  ClipDrawer d;
  // Unwinding destroys the scope before EXPECT_THROW catches the exception, so the clip can be
  // checked right after the macro.
  EXPECT_THROW(
    {
      MClipRect scope(d, MRectT<int>(1, 2, 3, 4), 1);
      throw std::runtime_error("painting failed");
    },
    std::runtime_error);
  EXPECT_EQ(d.Clip, (MRectT<int>(0, 0, 99, 79)));
}

namespace
{
  // Recording side of the forwarding tests: every operation appends its name and its arguments as text. The objects
  // passed by reference are named by which fixture object they are.
  struct Objects
  {
    // These objects are recognised by address and not by content, which shows that the forwarding
    // drawer hands on the very object it was given and no copy.
    MBitmap Bitmap;
    MAlphaMask Mask;
    MFont Font;
    MPolygonT<MVector2DT<int>> Points;
    MPolygonT<MVector2DT<double>> PointsF, PointsF2;
    // The colours returned here don't matter to the expected text: the recorder compares only the
    // address of this object and writes "G".
    struct : MGraphColors
    {
      bool IsConstant() const override { return true; }
      MColor GetColor(float) const override { return MColor(); }
      MColor GetColorBase(float) const override { return MColor(); }
      void SetAlpha(float) override {}
    } Colors;
  };

  // The Text overloads mark the argument's type as well as its value: an int has no prefix, a byte
  // gets "a", a double "d", a float "f". An argument that changed type on the way would thus alter
  // the line. The overloads for built-in types must be declared before RecordingDrawer::Name,
  // because argument-dependent lookup can't find them later.
  std::string Text(int v) { return std::to_string(v); }
  std::string Text(unsigned char v) { return "a" + std::to_string(int(v)); }
  std::string Text(double v)
  {
    // A stream drops trailing zeros, so 9.0 becomes "d9" and 0.5 becomes "d0.5". std::to_string
    // would write six decimals, and the expected lines rely on the short form.
    std::ostringstream out;
    out << "d" << v;
    return out.str();
  }
  std::string Text(float v)
  {
    std::ostringstream out;
    out << "f" << v;
    return out.str();
  }
  std::string Text(MRectT<int> const& r)
  {
    return "{" + Text(r.left) + "," + Text(r.top) + "," + Text(r.right) + "," + Text(r.bottom) + "}";
  }
  std::string Text(MRectT<double> const& r)
  {
    return "{" + Text(r.left) + "," + Text(r.top) + "," + Text(r.right) + "," + Text(r.bottom) + "}";
  }
  std::string Text(MVector2DT<int> const& p) { return "(" + Text(p.x) + "," + Text(p.y) + ")"; }
  std::string Text(MVector2DT<double> const& p) { return "(" + Text(p.x) + "," + Text(p.y) + ")"; }
  std::string Text(MColor c)
  {
    char buffer[16];
    // Two hex digits per channel in the order R, G, B, A: (10, 20, 30, 40) becomes #0A141E28. With
    // the '#' and the terminating zero that takes 10 of the 16 bytes.
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", c.R, c.G, c.B, c.A);
    return buffer;
  }
  std::string Text(MColorOp::Enum op) { return MColorOp::Names[op]; }
  // The three parts are joined without separators: colour (1, 1, 1), width 3 and Min give
  // "line#010101FF3Min", where FF is the alpha that the three-argument colour has.
  std::string Text(MLineParams const& p) { return "line" + Text(p.Color) + Text(p.Width) + Text(p.Operation); }
  // Prints the bit mask as a number: the set {0, 4} has bits 1 and 16, hence "set17".
  std::string Text(MSet<char> s) { return "set" + std::to_string(int(s.GetBits())); }
  std::string Text(MStringT<60> const& s)
  {
    std::string out = "'";
    for (int i = 0; i < s.GetLength(); ++i)
      out += static_cast<char>(s[i]);
    return out + "'";
  }
  // Each enum type has a prefix of its own, so equal numbers from different enums can't be
  // mistaken for each other in the log.
  std::string Text(MOrientation::Enum o) { return "o" + std::to_string(int(o)); }
  std::string Text(MStdIcon::Enum v) { return "icon" + std::to_string(int(v)); }
  std::string Text(MStdBitmap::Enum v) { return "bitmap" + std::to_string(int(v)); }
  std::string Text(MStdFont::Enum v) { return "font" + std::to_string(int(v)); }
  std::string Text(MStdColor::Enum v) { return "color" + std::to_string(int(v)); }
  std::string Text(MStyleMetrics::Enum v) { return "metric" + std::to_string(int(v)); }

  class RecordingDrawer : public MDrawer
  {
  public:
    // Keeps a reference, so the Objects must outlive the drawer. The tests declare them first for
    // that reason.
    explicit RecordingDrawer(Objects& o) : O(o) {}
    ~RecordingDrawer() override = default;

    // Builds one log line: the name, then a space and the text of each argument. The fold over the
    // comma operator runs from left to right, so the arguments appear in the order passed. Without
    // arguments, as for LineFinish, the line is the bare name.
    template<class... A>
    void Record(char const* name, A const&... a)
    {
      std::string line = name;
      ((line += " " + Name(a)), ...);
      Log.push_back(line);
    }
    // Picks the text by the static type of the argument. `if constexpr` is needed here: the
    // branches not taken are discarded, so Text(v) is not instantiated for bitmaps, masks, fonts
    // or polygons, which have no Text overload. Two double polygons are told apart as Q and Q2, so
    // swapping the two arguments of PaintHorizontalIntervalGraph would show.
    template<class T>
    std::string Name(T const& v)
    {
      if constexpr (std::is_same_v<T, MBitmap>)
        return &v == &O.Bitmap ? "B" : "other bitmap";
      else if constexpr (std::is_same_v<T, MAlphaMask>)
        return &v == &O.Mask ? "M" : "other mask";
      else if constexpr (std::is_same_v<T, MFont>)
        return &v == &O.Font ? "F" : "other font";
      else if constexpr (std::is_same_v<T, MPolygonT<MVector2DT<int>>>)
        return &v == &O.Points ? "P" : "other points";
      else if constexpr (std::is_same_v<T, MPolygonT<MVector2DT<double>>>)
        return &v == &O.PointsF ? "Q" : &v == &O.PointsF2 ? "Q2" : "other points";
      else if constexpr (std::is_base_of_v<MGraphColors, T>)
        return &v == &O.Colors ? "G" : "other colours";
      else
        return Text(v);
    }

    // The size matches the initial clip 0..99 by 0..79. The const queries are not recorded: Record
    // changes Log and so can't be called from them.
    int GetWidth() const override { return 100; }
    int GetHeight() const override { return 80; }
    // The comma operator records first and then yields the result. In the reference-returning
    // queries it yields the fixture object itself, so a caller can compare addresses.
    MAlphaMask& GetIcon(MStdIcon::Enum id) override { return Record("GetIcon", id), O.Mask; }
    MBitmap& GetBitmap(MStdBitmap::Enum id) override { return Record("GetBitmap", id), O.Bitmap; }
    MFont& GetFont(MStdFont::Enum id) override { return Record("GetFont", id), O.Font; }
    MColor GetColor(MStdColor::Enum id) override { return Record("GetColor", id), MColor(1, 2, 3); }
    MColor AdjustColor(MColor c) override { return Record("AdjustColor", c), MColor(4, 5, 6); }
    int GetMetrics(MStyleMetrics::Enum m) override { return Record("GetMetrics", m), 17; }
    // The factors differ, 2 for X and 3 for Y, so a forwarding drawer that mixed up the axes would
    // return a wrong number.
    int ConvertStandardX(int v) override { return Record("ConvertStandardX", v), 2 * v; }
    int ConvertStandardY(int v) override { return Record("ConvertStandardY", v), 3 * v; }
    MControlState::Set GetControlState() const override { return 9; }
    void SetControlState(MControlState::Set s) override { Record("SetControlState", int(s)); }
    MRectT<int> GetClipRect() const override { return Clip; }
    // Also stores the rectangle, in this drawer's own coordinates, so that a later GetClipRect
    // through a forwarding drawer has to shift it back.
    void SetClipRect(MRectT<int> const& r) override { Record("SetClipRect", r), Clip = r; }
    void PatBltFromRect(MRectT<int> r, MBitmap& s, MRectT<int> f, unsigned char a, MColorOp::Enum op) override
    {
      Record("PatBltFromRect", r, s, f, a, op);
    }
    void BitBlt(MRectT<int> r, MBitmap& s, MVector2DT<int> f, unsigned char a, MColorOp::Enum op) override
    {
      Record("BitBlt", r, s, f, a, op);
    }
    void AlphaMask(MRectT<int> r, MAlphaMask& m, MVector2DT<int> f, MColor c, MColorOp::Enum op) override
    {
      Record("AlphaMask", r, m, f, c, op);
    }
    void StretchBlt(MRectT<int> r, MBitmap& s, MRectT<int> f, unsigned char a, MColorOp::Enum op) override
    {
      Record("StretchBlt", r, s, f, a, op);
    }
    void StretchBltF(MRectT<double> r, MBitmap& s, MRectT<int> f, unsigned char a, MColorOp::Enum op) override
    {
      Record("StretchBltF", r, s, f, a, op);
    }
    // Both BitBltImage overloads are recorded under their own name. The table expects "BitBlt" and
    // "AlphaMask" instead, which proves that the forwarding drawer turns the call into one of its
    // own before it reaches this one.
    void BitBltImage(MRectT<int> r, MBitmap& s, MVector2DT<int> f, unsigned char a, MColorOp::Enum op) override
    {
      Record("BitBltImage", r, s, f, a, op);
    }
    void BitBltImage(MRectT<int> r, MAlphaMask& m, MVector2DT<int> f, MColor c, MColorOp::Enum op) override
    {
      Record("BitBltImage", r, m, f, c, op);
    }
    void StretchBltH(MRectT<int> r, MBitmap& s, MRectT<int> f, unsigned char a, MColorOp::Enum op) override
    {
      Record("StretchBltH", r, s, f, a, op);
    }
    void StretchBltV(MRectT<int> r, MBitmap& s, MRectT<int> f, unsigned char a, MColorOp::Enum op) override
    {
      Record("StretchBltV", r, s, f, a, op);
    }
    void RotatedBlt(MRectT<int> r, MBitmap& s, MRectT<int> f, float angle, unsigned char a, MColorOp::Enum op) override
    {
      Record("RotatedBlt", r, s, f, angle, a, op);
    }
    void StretchBltArc(MRectT<int> r, MBitmap& s, MRectT<int> f, double l1, double l2, unsigned char a,
                       MColorOp::Enum op) override
    {
      Record("StretchBltArc", r, s, f, l1, l2, a, op);
    }
    void AlignedTextOutCore(MFont& font, MRectT<int> r, MStringT<60> const& t, MSet<char> al, MColor c,
                            MColorOp::Enum op) override
    {
      Record("AlignedTextOutCore", font, r, t, al, c, op);
    }
    void LineTo(MVector2DT<int> const& p, MLineParams const& l) override { Record("LineTo", p, l); }
    void Line(MVector2DT<int> const& a, MVector2DT<int> const& b, MLineParams const& l) override
    {
      Record("Line", a, b, l);
    }
    void LineToF(MVector2DT<double> const& p, MLineParams const& l) override { Record("LineToF", p, l); }
    void LineF(MVector2DT<double> const& a, MVector2DT<double> const& b, MLineParams const& l) override
    {
      Record("LineF", a, b, l);
    }
    void LineFinish() override { Record("LineFinish"); }
    void Rectangle(MRectT<int> r, MColor c, MColorOp::Enum op) override { Record("Rectangle", r, c, op); }
    void FillRectangle(MRectT<int> r, MColor c, MColorOp::Enum op) override { Record("FillRectangle", r, c, op); }
    void FillRectangleGradient(MRectT<int> r, MColor a, MColor b, MOrientation::Enum o, MColorOp::Enum op) override
    {
      Record("FillRectangleGradient", r, a, b, o, op);
    }
    void RoundRectangle(MRectT<int> r, int radius, MColor c, MColorOp::Enum op) override
    {
      Record("RoundRectangle", r, radius, c, op);
    }
    void FillRoundRectangle(MRectT<int> r, int radius, MColor c, MColorOp::Enum op) override
    {
      Record("FillRoundRectangle", r, radius, c, op);
    }
    void Circle(MVector2DT<int> p, int radius, MColor c, MColorOp::Enum op) override
    {
      Record("Circle", p, radius, c, op);
    }
    void FillCircle(MVector2DT<int> p, int radius, MColor c, MColorOp::Enum op) override
    {
      Record("FillCircle", p, radius, c, op);
    }
    void FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color, MColorOp::Enum op) override
    {
      Record("FillTriangle", a, b, c, color, op);
    }
    void PolyLine(MPolygonT<MVector2DT<int>>& p, MLineParams const& l, MVector2DT<int> const& o) override
    {
      Record("PolyLine", p, l, o);
    }
    void PolyLineF(MPolygonT<MVector2DT<double>>& p, MLineParams const& l, MVector2DT<int> const& o) override
    {
      Record("PolyLineF", p, l, o);
    }
    void FillPolygon(MPolygonT<MVector2DT<int>>& p, MColor c, MColorOp::Enum op, MVector2DT<int> const& o) override
    {
      Record("FillPolygon", p, c, op, o);
    }
    void FillPolygonF(MPolygonT<MVector2DT<double>>& p, MColor c, MColorOp::Enum op, MVector2DT<int> const& o) override
    {
      Record("FillPolygonF", p, c, op, o);
    }
    void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& p, MLineParams const& l,
                                 MVector2DT<int> const& o) override
    {
      Record("PaintHorizontalPolyLine", p, l, o);
    }
    void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& p, int mode, MGraphColors& g, MColorOp::Enum op,
                              MVector2DT<int> const& o) override
    {
      Record("PaintHorizontalGraph", p, mode, g, op, o);
    }
    void PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& a, MPolygonT<MVector2DT<double>>& b, MColor c,
                                      MColorOp::Enum op, MVector2DT<int> const& o) override
    {
      Record("PaintHorizontalIntervalGraph", a, b, c, op, o);
    }
    void SetPixel(MVector2DT<int> const& p, MColor c) override { Record("SetPixel", p, c); }

    Objects& O;
    MRectT<int> Clip{0, 0, 99, 79};
    // One entry per recorded call, oldest first. Tests clear it where they need to count the calls
    // of a single step.
    std::vector<std::string> Log;
  };

  // The four channels differ, so a reordered or dropped one changes the text. For the same reason
  // Op is Add while the line parameters carry Min: an operation taken from the wrong place would
  // be visible.
  MColor const C(10, 20, 30, 40);
  MColorOp::Enum const Op = MColorOp::Add;
  MLineParams const L{MColor(1, 1, 1), 3, MColorOp::Min};

  // One row per slot: the call on a forwarding drawer at origin (10, 5), and what reaches the inner drawer.
  struct Slot
  {
    // `call` labels failures and also says what is special about a row. `run` makes exactly one
    // call, and `arrives` is the complete log line, compared character by character.
    char const* call;
    std::function<void(MDrawer&, Objects&)> run;
    char const* arrives;
  };
  std::vector<Slot> Slots()
  {
    // With origin (10, 5) the target r becomes {10,5,19,14}, while `from` stays {1,2,3,4} because
    // it is a position in the source bitmap. Likewise p becomes (11,7) as a drawing position but
    // stays (1,2) as the source position of BitBlt.
    MRectT<int> const r(0, 0, 9, 9), from(1, 2, 3, 4);
    // These fractions are exact in binary, so adding the origin gives exact sums such as 9.75 + 5
    // = 14.75 and the text comparison is reliable.
    MRectT<double> const rd(0.5, 0.25, 9.5, 9.75);
    MVector2DT<int> const p(1, 2), q(3, 4), s(5, 6);
    MVector2DT<double> const pd(1.5, 2.5), qd(-3.5, 4.0);
    using D = MDrawer&;
    using O = Objects&;
    // The lambdas capture by value because r, p and the other locals are gone once the table is
    // returned. C, Op and L live at namespace scope and need no capture. A new row needs a
    // matching override in RecordingDrawer, or nothing is logged for it.
    return {
      {"GetIcon", [](D d, O) { d.GetIcon(MStdIcon::Enum(7)); }, "GetIcon icon7"},
      {"GetBitmap", [](D d, O) { d.GetBitmap(MStdBitmap::Enum(2)); }, "GetBitmap bitmap2"},
      {"GetFont", [](D d, O) { d.GetFont(MStdFont::Enum(-1)); }, "GetFont font-1"},
      {"GetColor", [](D d, O) { d.GetColor(MStdColor::Enum(3)); }, "GetColor color3"},
      {"AdjustColor", [](D d, O) { d.AdjustColor(C); }, "AdjustColor #0A141E28"},
      {"GetMetrics", [](D d, O) { d.GetMetrics(MStyleMetrics::DefLayoutSpace); }, "GetMetrics metric4"},
      {"ConvertStandardX", [](D d, O) { d.ConvertStandardX(7); }, "ConvertStandardX 7"},
      {"ConvertStandardY", [](D d, O) { d.ConvertStandardY(8); }, "ConvertStandardY 8"},
      {"SetControlState", [](D d, O) { d.SetControlState(5); }, "SetControlState 5"},
      {"SetClipRect", [=](D d, O) { d.SetClipRect(r); }, "SetClipRect {10,5,19,14}"},
      {"PatBltFromRect", [=](D d, O o) { d.PatBltFromRect(r, o.Bitmap, from, 200, Op); },
       "PatBltFromRect {10,5,19,14} B {1,2,3,4} a200 Add"},
      {"BitBlt", [=](D d, O o) { d.BitBlt(r, o.Bitmap, p, 200, Op); }, "BitBlt {10,5,19,14} B (1,2) a200 Add"},
      {"AlphaMask", [=](D d, O o) { d.AlphaMask(r, o.Mask, p, C, Op); },
       "AlphaMask {10,5,19,14} M (1,2) #0A141E28 Add"},
      {"StretchBlt", [=](D d, O o) { d.StretchBlt(r, o.Bitmap, from, 200, Op); },
       "StretchBlt {10,5,19,14} B {1,2,3,4} a200 Add"},
      {"StretchBltF", [=](D d, O o) { d.StretchBltF(rd, o.Bitmap, from, 200, Op); },
       "StretchBltF {d10.5,d5.25,d19.5,d14.75} B {1,2,3,4} a200 Add"},
      {"BitBltImage (bitmap): its own BitBlt", [=](D d, O o) { d.BitBltImage(r, o.Bitmap, p, 200, Op); },
       "BitBlt {10,5,19,14} B (1,2) a200 Add"},
      {"BitBltImage (mask): its own AlphaMask", [=](D d, O o) { d.BitBltImage(r, o.Mask, p, C, Op); },
       "AlphaMask {10,5,19,14} M (1,2) #0A141E28 Add"},
      {"StretchBltH", [=](D d, O o) { d.StretchBltH(r, o.Bitmap, from, 200, Op); },
       "StretchBltH {10,5,19,14} B {1,2,3,4} a200 Add"},
      {"StretchBltV", [=](D d, O o) { d.StretchBltV(r, o.Bitmap, from, 200, Op); },
       "StretchBltV {10,5,19,14} B {1,2,3,4} a200 Add"},
      {"RotatedBlt: the angle unchanged", [=](D d, O o) { d.RotatedBlt(r, o.Bitmap, from, 0.5f, 200, Op); },
       "RotatedBlt {10,5,19,14} B {1,2,3,4} f0.5 a200 Add"},
      {"StretchBltArc: the limits unchanged", [=](D d, O o) { d.StretchBltArc(r, o.Bitmap, from, 1.5, 4.25, 9, Op); },
       "StretchBltArc {10,5,19,14} B {1,2,3,4} d1.5 d4.25 a9 Add"},
      {"AlignedTextOutCore: unshifted",
       [](D d, O o) { d.AlignedTextOutCore(o.Font, MRectT<int>(0, 0, 50, 20), MStringT<60>("Hi"), MSet<char>{0, 4}, C, Op); },
       "AlignedTextOutCore F {0,0,50,20} 'Hi' set17 #0A141E28 Add"},
      {"LineTo", [=](D d, O) { d.LineTo(p, L); }, "LineTo (11,7) line#010101FF3Min"},
      {"Line", [=](D d, O) { d.Line(p, q, L); }, "Line (11,7) (13,9) line#010101FF3Min"},
      {"LineToF", [=](D d, O) { d.LineToF(pd, L); }, "LineToF (d11.5,d7.5) line#010101FF3Min"},
      {"LineF", [=](D d, O) { d.LineF(pd, qd, L); }, "LineF (d11.5,d7.5) (d6.5,d9) line#010101FF3Min"},
      {"LineFinish", [](D d, O) { d.LineFinish(); }, "LineFinish"},
      {"Rectangle", [=](D d, O) { d.Rectangle(r, C, Op); }, "Rectangle {10,5,19,14} #0A141E28 Add"},
      {"FillRectangle", [=](D d, O) { d.FillRectangle(r, C, Op); }, "FillRectangle {10,5,19,14} #0A141E28 Add"},
      {"FillRectangleGradient", [=](D d, O) { d.FillRectangleGradient(r, C, MColor(), MOrientation::Vertical, Op); },
       "FillRectangleGradient {10,5,19,14} #0A141E28 #00000000 o2 Add"},
      {"RoundRectangle: the radius unchanged", [=](D d, O) { d.RoundRectangle(r, 4, C, Op); },
       "RoundRectangle {10,5,19,14} 4 #0A141E28 Add"},
      {"FillRoundRectangle", [=](D d, O) { d.FillRoundRectangle(r, 4, C, Op); },
       "FillRoundRectangle {10,5,19,14} 4 #0A141E28 Add"},
      {"Circle", [=](D d, O) { d.Circle(p, 4, C, Op); }, "Circle (11,7) 4 #0A141E28 Add"},
      {"FillCircle", [=](D d, O) { d.FillCircle(p, 4, C, Op); }, "FillCircle (11,7) 4 #0A141E28 Add"},
      {"FillTriangle", [=](D d, O) { d.FillTriangle(p, q, s, C, Op); },
       "FillTriangle (11,7) (13,9) (15,11) #0A141E28 Add"},
      {"PolyLine: the offset moves, the points not", [=](D d, O o) { d.PolyLine(o.Points, L, p); },
       "PolyLine P line#010101FF3Min (11,7)"},
      {"PolyLineF", [=](D d, O o) { d.PolyLineF(o.PointsF, L, p); }, "PolyLineF Q line#010101FF3Min (11,7)"},
      {"FillPolygon", [=](D d, O o) { d.FillPolygon(o.Points, C, Op, p); }, "FillPolygon P #0A141E28 Add (11,7)"},
      {"FillPolygonF", [=](D d, O o) { d.FillPolygonF(o.PointsF, C, Op, p); }, "FillPolygonF Q #0A141E28 Add (11,7)"},
      {"PaintHorizontalPolyLine", [=](D d, O o) { d.PaintHorizontalPolyLine(o.PointsF, L, p); },
       "PaintHorizontalPolyLine Q line#010101FF3Min (11,7)"},
      {"PaintHorizontalGraph", [=](D d, O o) { d.PaintHorizontalGraph(o.PointsF, 3, o.Colors, Op, p); },
       "PaintHorizontalGraph Q 3 G Add (11,7)"},
      {"PaintHorizontalIntervalGraph",
       [=](D d, O o) { d.PaintHorizontalIntervalGraph(o.PointsF, o.PointsF2, C, Op, p); },
       "PaintHorizontalIntervalGraph Q Q2 #0A141E28 Add (11,7)"},
      {"SetPixel", [=](D d, O) { d.SetPixel(p, C); }, "SetPixel (11,7) #0A141E28"},
    };
  }
} // namespace

TEST(MDrawer, ForwardsEverySlotShiftedByItsOrigin)
{
  Objects objects;
  RecordingDrawer inner(objects);
  for (Slot const& slot : Slots())
  {
    // Clearing here, together with a new outer drawer per row, ties the log to this row alone.
    inner.Log.clear();
    MDrawer outer;
    outer.Drawer = &inner;
    outer.Origin = MVector2DT<int>(10, 5);
    slot.run(outer, objects);
    // ASSERT and not EXPECT, because the next line reads Log[0], which must exist. The count also
    // rules out a call that is forwarded twice.
    ASSERT_EQ(inner.Log.size(), 1u) << slot.call;
    EXPECT_EQ(inner.Log[0], slot.arrives) << slot.call;
  }
  // The queries with results: what the inner drawer answers comes back unchanged.
  MDrawer outer;
  outer.Drawer = &inner;
  outer.Origin = MVector2DT<int>(10, 5);
  EXPECT_EQ(&outer.GetIcon(MStdIcon::Enum(0)), &objects.Mask);
  EXPECT_EQ(&outer.GetBitmap(MStdBitmap::Enum(0)), &objects.Bitmap);
  EXPECT_EQ(&outer.GetFont(MStdFont::Enum(0)), &objects.Font);
  EXPECT_EQ(outer.GetColor(MStdColor::Enum(0)), MColor(1, 2, 3));
  EXPECT_EQ(outer.AdjustColor(C), MColor(4, 5, 6));
  EXPECT_EQ(outer.GetMetrics(MStyleMetrics::Enum(0)), 17);
  EXPECT_EQ(outer.ConvertStandardX(4), 8);
  EXPECT_EQ(outer.ConvertStandardY(4), 12);
  EXPECT_EQ(outer.GetControlState(), 9);
  // Size: the inner size less the origin, or the override; an origin beyond the inner size gives a negative size.
  EXPECT_EQ(outer.GetWidth(), 90);
  // The origin is taken off each axis: 100 - 10 = 90 and 80 - 5 = 75.
  EXPECT_EQ(outer.GetHeight(), 75);
  // Each axis of Size works by itself, and 0 means no override: the width is now 40, while the
  // height is still derived from the inner drawer.
  outer.Size = MVector2DT<int>(40, 0);
  EXPECT_EQ(outer.GetWidth(), 40);
  EXPECT_EQ(outer.GetHeight(), 75);
  outer.Origin = MVector2DT<int>(130, 5);
  EXPECT_EQ(outer.GetHeight(), 75);
  // Removing the override makes the far origin count again: 100 - 130 = -30, not clamped to 0.
  outer.Size = MVector2DT<int>();
  EXPECT_EQ(outer.GetWidth(), -30);
  // The clip: set shifted, read back unshifted; not checked against the size.
  outer.Origin = MVector2DT<int>(10, 5);
  outer.SetClipRect(MRectT<int>(0, 0, 9, 9));
  EXPECT_EQ(inner.Clip, (MRectT<int>(10, 5, 19, 14)));
  // Reading subtracts what setting added: {10,5,19,14} less (10, 5) is {0,0,9,9} again.
  EXPECT_EQ(outer.GetClipRect(), (MRectT<int>(0, 0, 9, 9)));
  outer.SetClipRect(MRectT<int>(-50, -50, 500, 500));
  EXPECT_EQ(outer.GetClipRect(), (MRectT<int>(-50, -50, 500, 500)));
}

TEST(MDrawer, StackedDrawersComposeTheirOriginsAndSaturateAtTheLimits)
{
  Objects objects;
  RecordingDrawer inner(objects);
  MDrawer middle, outer;
  middle.Drawer = &inner;
  middle.Origin = MVector2DT<int>(100, 200);
  outer.Drawer = &middle;
  outer.Origin = MVector2DT<int>(10, 5);
  // Each level adds its own origin: 10 + 100 = 110 and 5 + 200 = 205 for the top left corner, 119
  // and 214 for the bottom right.
  outer.FillRectangle(MRectT<int>(0, 0, 9, 9), C, Op);
  // The text call passes through both levels with its rectangle unshifted, so stacking must not
  // add any origin either.
  outer.AlignedTextOutCore(objects.Font, MRectT<int>(1, 2, 3, 4), MStringT<60>(), MSet<char>(), C, Op);
  ASSERT_EQ(inner.Log.size(), 2u);
  EXPECT_EQ(inner.Log[0], "FillRectangle {110,205,119,214} #0A141E28 Add");
  EXPECT_EQ(inner.Log[1], "AlignedTextOutCore F {1,2,3,4} '' set0 #0A141E28 Add");
  // The middle drawer reports 100 - 100 = 0, and the outer one takes off its 10.
  EXPECT_EQ(outer.GetWidth(), -10);

  // Near the int limits the sums saturate instead of wrapping.
  inner.Log.clear();
  MDrawer far;
  far.Drawer = &inner;
  far.Origin = MVector2DT<int>(2147483600, -2147483600);
  // Left and top still fit: -100 + 2147483600 = 2147483500, and 100 - 2147483600 = -2147483500.
  // Right would be 2147483700 and bottom -2147483700, so they stop at the largest and smallest
  // int.
  far.FillRectangle(MRectT<int>(-100, 100, 100, -100), C, Op);
  // The smallest int is written as -2147483647 - 1 because the literal 2147483648 doesn't fit a
  // 32-bit int.
  far.SetPixel(MVector2DT<int>(2147483647, -2147483647 - 1), C);
  ASSERT_EQ(inner.Log.size(), 2u);
  EXPECT_EQ(inner.Log[0], "FillRectangle {2147483500,-2147483500,2147483647,-2147483648} #0A141E28 Add");
  EXPECT_EQ(inner.Log[1], "SetPixel (2147483647,-2147483648) #0A141E28");
  inner.Clip = MRectT<int>(-2147483647 - 1, 0, 2147483647, 10);
  // The way back saturates too. Left, the smallest int less 2147483600, stays at the smallest int,
  // while right is 2147483647 - 2147483600 = 47. On the vertical axis subtracting the negative
  // origin adds 2147483600 to 0 and 10.
  EXPECT_EQ(far.GetClipRect(), (MRectT<int>(-2147483647 - 1, 2147483600, 47, 2147483610)));
}

namespace
{
  // At namespace scope because the hook is a plain function that receives only the reason and has
  // no other way to reach a test's locals. The text is copied, so it remains readable after the
  // hook returns.
  std::vector<std::string> Reports;
  void Report(char const* reason) { Reports.emplace_back(reason); }
} // namespace

TEST(MDrawer, WithoutAnInnerDrawerDrawsNothingAndAnswersNeutrally)
{
  Reports.clear();
  // The hook is shared state outside this test, so the previous one is put back below. Use only
  // EXPECT between the two calls: a failing ASSERT would return early and leave Report installed.
  MDebugCheckHook const previous = MSetDebugCheckHook(&Report);
  Objects objects;
  MDrawer alone;
  alone.Origin = MVector2DT<int>(10, 5);
  for (Slot const& slot : Slots())
    slot.run(alone, objects); // nothing to reach: no crash
  // The origin is not subtracted without an inner drawer: the answer is 0, not -10. Once Size is
  // set, it alone gives the result.
  EXPECT_EQ(alone.GetWidth(), 0);
  EXPECT_EQ(alone.GetHeight(), 0);
  alone.Size = MVector2DT<int>(40, 30);
  EXPECT_EQ(alone.GetWidth(), 40);
  EXPECT_EQ(alone.GetHeight(), 30);
  // An empty rectangle, as right = left - 1 and bottom = top - 1, and again not shifted by the
  // origin.
  EXPECT_EQ(alone.GetClipRect(), MRectT<int>(0, 0, -1, -1));
  EXPECT_EQ(alone.GetColor(MStdColor::Enum(1)), MColor());
  // The conversions fall back to the identity: a colour or coordinate comes back as it went in.
  EXPECT_EQ(alone.AdjustColor(C), C);
  EXPECT_EQ(alone.GetMetrics(MStyleMetrics::Enum(4)), 0);
  EXPECT_EQ(alone.ConvertStandardX(7), 7);
  EXPECT_EQ(alone.ConvertStandardY(-7), -7);
  EXPECT_EQ(alone.GetControlState(), 0);
  // The reference-returning queries still need an object to refer to, so they hand out shared
  // fallbacks. Comparing addresses shows that it is the same object as the static accessor
  // returns.
  EXPECT_EQ(&alone.GetIcon(MStdIcon::Enum(3)), &MDrawer::EmptyMask());
  EXPECT_EQ(alone.GetIcon(MStdIcon::Enum(3)).GetWidth(), 0);
  EXPECT_EQ(&alone.GetBitmap(MStdBitmap::Enum(3)), &MDrawer::EmptyBitmap());
  EXPECT_EQ(&alone.GetFont(MStdFont::Enum(3)), &MDrawer::PlainFont());
  MSetDebugCheckHook(previous);
  if (VH_DEBUG_CHECKS)
  {
    // At least one report per table row. The bound is not exact because the single queries above
    // may add reports of their own.
    EXPECT_GE(Reports.size(), Slots().size()) << "every call is reported as a usage error";
    ASSERT_FALSE(Reports.empty());
    EXPECT_NE(Reports[0].find("no inner drawer"), std::string::npos) << Reports[0];
  }
  else
  {
    EXPECT_TRUE(Reports.empty());
  }
}

TEST(MDrawer, DestroyingAForwardingDrawerLeavesTheInnerOne)
{
  Objects objects;
  RecordingDrawer inner(objects);
  {
    // Covers both ways a drawer can end, through delete and by leaving a scope. The inner drawer
    // lives on the stack, so a forwarding drawer must not delete it: Drawer is a borrowed pointer.
    auto* outer = new MDrawer;
    outer->Drawer = &inner;
    delete outer; // the deleting destructor
    MDrawer onStack;
    onStack.Drawer = &inner;
  }
  // Destruction must not draw or set anything on the inner drawer either. The call after it shows
  // that the inner drawer still works and records.
  EXPECT_TRUE(inner.Log.empty());
  inner.FillRectangle(MRectT<int>(0, 0, 1, 1), C, Op);
  EXPECT_EQ(inner.Log.size(), 1u);
}
