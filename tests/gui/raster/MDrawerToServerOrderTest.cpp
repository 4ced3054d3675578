// The drawer over B, G, R, A pixels paints exactly the software drawer's picture with R and B swapped: every
// drawing call of a table, in each of the 26 operations, over a busy translucent background, with a clip, blits
// sampling near and past their source's edges, text, lines, graphs and gradients.
#include "data/streams/MFileStream.h"
#include "gui/MDrawingTypes.h"
#include "gui/MFont.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MDrawerToServerOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
  // Size of both pictures. The coordinates in the call table are chosen for it, so a smaller size
  // would push more of each call outside the clip.
  constexpr int W = 96;
  constexpr int H = 72;

  // One 32-bit random number supplies all four channels, so alpha varies as much as the colours
  // do. The same seed gives the same pixels on every run, which keeps a failure repeatable.
  std::vector<MColor> Noise(int count, unsigned seed)
  {
    std::mt19937 random(seed);
    std::vector<MColor> pixels(static_cast<std::size_t>(count));
    for (MColor& p : pixels)
    {
      std::uint32_t const v = random();
      p = MColor(std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24));
    }
    return pixels;
  }

  // Built on first use and then shared by all calls, so the reference and the drawer under test
  // sample identical pixels. The calls only read it; a call that wrote to it would upset every
  // later comparison.
  MBitmap& Source()
  {
    static MBitmap* source = [] {
      auto* b = new MBitmap;
      b->Create(MVector2DT<int>(40, 30));
      std::vector<MColor> const noise = Noise(40 * 30, 7);
      std::copy(noise.begin(), noise.end(), b->GetPixels());
      return b;
    }();
    return *source;
  }

  MAlphaMask& Mask()
  {
    static MAlphaMask* mask = [] {
      auto* m = new MAlphaMask;
      m->Create(MVector2DT<int>(20, 16));
      // 37 is odd, so any 256 consecutive bytes hold each value from 0 to 255 once; the 320 bytes
      // of the mask therefore include full, zero and every partial coverage. Byte 7, for example,
      // is 259 - 256 = 3.
      for (int i = 0; i < 20 * 16; ++i)
        m->GetBytes()[i] = std::uint8_t(i * 37);
      return m;
    }();
    return *mask;
  }

  MFont* Font()
  {
    // The static initialiser runs once, which keeps MFont::Init to one call here and ahead of the
    // font it prepares for. The Text entry depends on this font file being present on the machine.
    static MFont* font = [] {
      MFont::Init();
      auto* f = new MFont;
      MFileStream file(MString("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                       MSet<unsigned char>{MFileStream::ModeRead});
      f->LoadFile(file, 0, 0, -12, 0);
      return f;
    }();
    return font;
  }

  using Call = std::function<void(MDrawer&, MColorOp::Enum)>;
  // Red and blue are far apart, so a missed or doubled channel swap changes the picture, and alpha
  // 180 makes the blending operations mix in the background.
  MColor const Paint(200, 60, 20, 180);

  // Each entry draws through the MDrawer base class, so the same lambda serves both drawers and
  // the two receive identical arguments. The name appears in the failure message; a new drawing
  // call is covered by adding an entry.
  std::vector<std::pair<std::string, Call>> const& Calls()
  {
    static std::vector<std::pair<std::string, Call>> const calls = {
      {"FillRectangle", [](MDrawer& d, MColorOp::Enum op) { d.FillRectangle({3, 4, 80, 60}, Paint, op); }},
      {"Rectangle", [](MDrawer& d, MColorOp::Enum op) { d.Rectangle({3, 4, 80, 60}, Paint, op); }},
      {"Gradient", [](MDrawer& d, MColorOp::Enum op) {
         d.FillRectangleGradient({2, 2, 90, 50}, Paint, MColor(10, 220, 90, 250), MOrientation::Horizontal, op);
       }},
      {"RoundRectangles", [](MDrawer& d, MColorOp::Enum op) {
         d.FillRoundRectangle({5, 5, 70, 50}, 9, Paint, op);
         d.RoundRectangle({10, 8, 90, 66}, 7, MColor(30, 200, 250, 200), op);
       }},
      {"Circles", [](MDrawer& d, MColorOp::Enum op) {
         d.FillCircle({40, 30}, 17, Paint, op);
         d.Circle({60, 40}, 20, MColor(30, 200, 250, 200), op);
       }},
      {"Polygons", [](MDrawer& d, MColorOp::Enum op) {
         d.FillTriangle({2, 2}, {90, 20}, {30, 70}, Paint, op);
         // Fractional corners put the polygon's edges between pixels, unlike the integer triangle
         // above and the integer polygon below.
         MPolygonT<MVector2DT<double>> p;
         p.Add({10.5, 60.25});
         p.Add({50.75, 5.5});
         p.Add({85.0, 66.0});
         d.FillPolygonF(p, MColor(20, 90, 240, 220), op, {1, 2});
         MPolygonT<MVector2DT<int>> q;
         q.Add({0, 0});
         q.Add({60, 10});
         q.Add({20, 50});
         d.FillPolygon(q, MColor(240, 240, 10, 120), op, {3, 0});
       }},
      {"Lines", [](MDrawer& d, MColorOp::Enum op) {
         MLineParams line{Paint, 1, op};
         d.Line({1, 1}, {90, 70}, line);
         d.LineF({2.5, 60.25}, {93.75, 3.5}, line);
         // LineTo is given only an end point, so where each segment starts is state kept by the
         // drawer. The chain mixes integer and fractional points, and LineFinish ends it before
         // the polylines begin.
         d.LineTo({10, 10}, line);
         d.LineTo({80, 20}, line);
         d.LineToF({15.5, 66.5}, line);
         d.LineFinish();
         MPolygonT<MVector2DT<double>> p;
         // A zigzag of slanting segments: i % 3 - 1 runs through -1, 0, 1, so the points begin (4,
         // 16), (11.5, 36.3), (19, 56.6) and then jump back up.
         for (int i = 0; i < 12; ++i)
           p.Add({4.0 + i * 7.5, 36 + 20 * ((i % 3) - 1) + 0.3 * i});
         d.PolyLineF(p, line, {0, 0});
         d.PaintHorizontalPolyLine(p, MLineParams{MColor(20, 240, 200, 255), 1, op}, {0, 5});
         MPolygonT<MVector2DT<int>> q;
         q.Add({5, 60});
         q.Add({45, 5});
         q.Add({90, 60});
         d.PolyLine(q, line, {0, 0});
       }},
      {"Graphs", [](MDrawer& d, MColorOp::Enum op) {
         MPolygonT<MVector2DT<double>> upper, lower;
         // Both curves share their x positions. Upper stays within 20 to 38 and lower within 50 to
         // 59, so they never cross and the interval between them has some height at every point.
         for (int i = 0; i <= 10; ++i)
         {
           upper.Add({3.0 + i * 8.5, 20 + 9 * ((i * 7) % 5) * 0.5});
           lower.Add({3.0 + i * 8.5, 50.0 + 3 * ((i * 3) % 4)});
         }
         MGraphColorsConstant colors(Paint, MColor(40, 160, 250, 150));
         d.PaintHorizontalGraph(upper, 65, colors, op, {0, 0});
         d.PaintHorizontalIntervalGraph(upper, lower, MColor(250, 250, 40, 140), op, {1, 1});
       }},
      {"BitBlt", [](MDrawer& d, MColorOp::Enum op) {
         d.BitBlt({5, 6, 44, 35}, Source(), {0, 0}, 200, op);
         // The rectangle is 46 × 42, so from (-6, 12) it asks for source columns -6 to 39 and rows
         // 12 to 53 of a bitmap that has columns 0 to 39 and rows 0 to 29.
         d.BitBlt({50, 30, 95, 71}, Source(), {-6, 12}, 255, op); // partly past the source's edges
       }},
      {"PatBlt", [](MDrawer& d, MColorOp::Enum op) { d.PatBltFromRect({1, 1, 94, 70}, Source(), {3, 4, 14, 12}, 230, op); }},
      {"StretchBlt", [](MDrawer& d, MColorOp::Enum op) {
         d.StretchBlt({2, 3, 90, 68}, Source(), {4, 3, 20, 14}, 220, op);    // enlarged from inside the source
         d.StretchBlt({10, 10, 25, 22}, Source(), {0, 0, 39, 29}, 255, op);  // reduced from all of it
         d.StretchBltF({30.4, 40.6, 70.5, 70.2}, Source(), {30, 20, 39, 29}, 200, op); // at its corner
       }},
      {"BandBlits", [](MDrawer& d, MColorOp::Enum op) {
         d.StretchBltH({2, 3, 90, 20}, Source(), {5, 2, 20, 19}, 220, op);
         d.StretchBltV({2, 25, 30, 70}, Source(), {10, 3, 38, 11}, 220, op);
       }},
      {"RotatedBlt", [](MDrawer& d, MColorOp::Enum op) {
         // The two angles have opposite signs, and the second is more than a quarter turn, so the
         // source is walked in different directions.
         d.RotatedBlt({8, 6, 60, 58}, Source(), {2, 1, 29, 28}, 0.7f, 230, op);
         d.RotatedBlt({50, 20, 90, 60}, Source(), {0, 0, 39, 29}, -2.1f, 255, op);
       }},
      {"StretchBltArc", [](MDrawer& d, MColorOp::Enum op) {
         d.StretchBltArc({4, 4, 70, 70}, Source(), {0, 0, 39, 29}, 0.3, 4.0, 240, op);
       }},
      {"AlphaMask", [](MDrawer& d, MColorOp::Enum op) {
         // The first rectangle is exactly the mask's 20 × 16. The second is 26 × 22 from offset
         // (4, 3), where only 16 × 13 of the mask remain.
         d.AlphaMask({10, 10, 29, 25}, Mask(), {0, 0}, Paint, op);
         d.AlphaMask({70, 50, 95, 71}, Mask(), {4, 3}, MColor(20, 250, 90, 255), op);
       }},
      {"Text", [](MDrawer& d, MColorOp::Enum op) {
         d.AlignedTextOutCore(*Font(), {2, 2, 93, 40}, MStringT<60>("Quartz Wij"), {}, Paint, op);
       }},
      {"SetPixel", [](MDrawer& d, MColorOp::Enum) {
         // SetPixel takes no operation. Both points lie inside the clip used by the test.
         d.SetPixel({5, 5}, Paint);
         d.SetPixel({40, 60}, MColor(1, 2, 3, 4));
       }},
    };
    return calls;
  }
} // namespace

TEST(MDrawerToServerOrder, EveryCallInEveryOperationPaintsTheSwappedPictureOfTheSoftwareDrawer)
{
  std::vector<MColor> const background = Noise(W * H, 3);
  int differing = 0;
  for (auto const& [name, call] : Calls())
    for (int op = MColorOp::AlphaBlend; op <= MColorOp::DarkenByContrast; ++op)
    {
      // Fresh copies for each call and operation, so a difference in one combination can't spread
      // into the next.
      std::vector<MColor> expected = background;
      std::vector<MColor> swapped = background;
      // Puts the background itself into B, G, R, A order: from here the R member of `swapped`
      // holds blue, and both drawers start from the same visible picture.
      for (MColor& p : swapped)
        std::swap(p.R, p.B);
      MDrawerToMBitmap reference(expected.data(), W, H, W);
      MDrawerToServerOrder drawer(swapped.data(), W, H, W);
      // A clip that cuts every call, the same for both.
      reference.SetClipRect({1, 2, W - 4, H - 3});
      drawer.SetClipRect({1, 2, W - 4, H - 3});
      call(reference, MColorOp::Enum(op));
      call(drawer, MColorOp::Enum(op));
      // Differences are counted and reported once per combination; a check on each of the 6912
      // pixels would bury the name of the failing call.
      int bad = 0;
      for (std::size_t i = 0; i < expected.size(); ++i)
      {
        // Swaps R and B back before comparing; alpha has the same place in both orders and is
        // compared as it stands.
        MColor const got(swapped[i].B, swapped[i].G, swapped[i].R, swapped[i].A);
        if (!(got == expected[i]))
          ++bad;
      }
      EXPECT_EQ(bad, 0) << name << " in " << MColorOp::Names[op];
      differing += bad;
      // Something was drawn, so the comparison means something (SetPixel draws in every operation alike).
      if (op == MColorOp::Copy)
      {
        EXPECT_NE(expected, background) << name;
      }
    }
  EXPECT_EQ(differing, 0);
}
