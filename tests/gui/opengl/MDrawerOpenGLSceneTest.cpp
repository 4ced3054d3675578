// A 200-call scene through the GPU drawer over a GL table that does nothing but hand out texture names and count
// uploads: once the sources are uploaded and the scratch lists have grown, a second identical paint allocates
// nothing and uploads nothing; a changed source uploads once at the next paint, under its old name.

#include "gui/opengl/MDrawerOpenGL.h"

#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "platform/opengl/MGlApi.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
  /// No GL at all: names from 1 upwards, uploads counted.
  class CountingGl : public MPlatform::GlApi
  {
  public:
    // Names count up from 1, as in GL, where 0 means no texture. Since nothing is ever given back,
    // lastName is also the total number of names handed out, which lets the test tell a reused
    // texture from a new one.
    void GenTextures(int count, unsigned* names) override
    {
      for (int i = 0; i < count; ++i)
        names[i] = ++lastName;
    }
    void TexImage2D(unsigned, int, int, int, int, int, unsigned, unsigned, void const*) override { ++uploads; }
    unsigned lastName = 0;
    int uploads = 0;
  };

  // The pattern has to fit a byte at the sizes used here: with width up to 64 and height up to 40
  // the largest values are 3 * 63 = 189 and 5 * 39 = 195, so neither cast wraps.
  MBitmap Image(int width, int height, unsigned char alpha)
  {
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        bitmap.GetPixels()[y * width + x] =
          MColor(static_cast<unsigned char>(3 * x), static_cast<unsigned char>(5 * y), 90, alpha);
    return bitmap;
  }

  struct Scene
  {
    // The sources are members, not locals of Paint, so each paint passes the same objects. A
    // bitmap rebuilt per paint would be a new source and would defeat the check that textures are
    // kept.
    MBitmap background = Image(64, 40, 255), tile = Image(16, 16, 255), knob = Image(32, 32, 200);
    MAlphaMask mask;
    MPolygonT<MVector2DT<int>> zigzag;
    MPolygonT<MVector2DT<double>> curve, lower, quad;
    MGraphColorsConstant colors{MColor(200, 120, 40, 128), MColor(200, 120, 40, 128)};

    Scene()
    {
      mask.Create({12, 12});
      mask.Fill(180);
      for (int i = 0; i < 6; ++i)
        zigzag.Add(MVector2DT<int>(10 + 20 * i, 100 + (i % 2) * 15));
      // The points lie exactly one pixel apart, the spacing at which PaintHorizontalPolyLine
      // widens its spans. The curve stays between y 130 and 170 and the lower one between 170 and
      // 190, so the interval graph never crosses over.
      for (int i = 0; i < 120; ++i)
      {
        curve.Add(MVector2DT<double>(20 + i, 150 + 20 * std::sin(i * 0.1)));
        lower.Add(MVector2DT<double>(20 + i, 180 + 10 * std::sin(i * 0.07)));
      }
      for (MVector2DT<double> p : {MVector2DT<double>(200, 20), {260, 30}, {250, 80}, {205, 70}})
        quad.Add(p);
    }

    /// 200 drawing calls of every kind the drawer builds.
    void Paint(MDrawerOpenGL& d)
    {
      MColor const ink(220, 200, 180, 255), half(90, 200, 120, 128);
      MLineParams const thin{ink, 1, MColorOp::AlphaBlend}, thick{ink, 3, MColorOp::AlphaBlend};
      d.StartPainting({300, 200}, {1.0, 1.0});
      d.StretchBlt({0, 0, 299, 199}, background, {0, 0, 63, 39}, 255, MColorOp::Copy);
      for (int k = 0; k < 10; ++k)
        d.PatBltFromRect({10 * k, 0, 10 * k + 24, 11}, tile, {0, 0, 15, 15}, 255, MColorOp::Copy);
      for (int k = 0; k < 20; ++k)
        d.BitBlt({12 * k, 20, 12 * k + 31, 51}, knob, {0, 0}, 255, MColorOp::AlphaBlend);
      for (int k = 0; k < 20; ++k)
        d.RotatedBlt({12 * k, 60, 12 * k + 31, 91}, knob, {0, 0, 31, 31}, 0.2f * k, 255, MColorOp::AlphaBlend);
      for (int k = 0; k < 5; ++k)
        d.StretchBltArc({40 * k, 100, 40 * k + 31, 131}, knob, {0, 0, 31, 31}, 0.3, 1.0 + k, 255, MColorOp::AlphaBlend);
      for (int k = 0; k < 2; ++k)
      {
        d.StretchBltH({0, 140 + 10 * k, 99, 147 + 10 * k}, tile, {0, 0, 15, 15}, 255, MColorOp::Copy);
        d.StretchBltV({110 + 10 * k, 140, 117 + 10 * k, 199}, tile, {0, 0, 15, 15}, 255, MColorOp::Copy);
      }
      for (int k = 0; k < 10; ++k)
        d.AlphaMask({14 * k, 180, 14 * k + 11, 191}, mask, {0, 0}, ink, MColorOp::AlphaBlend);
      for (int k = 0; k < 30; ++k)
        d.FillRectangle({9 * k, 5, 9 * k + 6, 15}, half, MColorOp::AlphaBlend);
      for (int k = 0; k < 10; ++k)
        d.FillRectangleGradient({25 * k, 30, 25 * k + 20, 40}, ink, half, MOrientation::Vertical, MColorOp::AlphaBlend);
      // Even k asks for radius 80 and odd k for 4. The rectangles are 14 by 11 pixels, so 80 is
      // cut down to 5 and the loop needs two corner masks.
      for (int k = 0; k < 20; ++k)
        d.FillRoundRectangle({15 * k, 50, 15 * k + 13, 60}, k % 2 ? 4 : 80, ink, MColorOp::AlphaBlend);
      for (int k = 0; k < 10; ++k)
        d.RoundRectangle({30 * k, 70, 30 * k + 25, 85}, 5, ink, MColorOp::AlphaBlend);
      // Radius 70 is above the limit of 64 for mask discs and is drawn as geometry without a
      // texture. Only the radius 4 discs add an upload.
      for (int k = 0; k < 10; ++k)
        d.FillCircle({30 * k + 10, 120}, k % 2 ? 4 : 70, half, MColorOp::AlphaBlend);
      for (int k = 0; k < 5; ++k)
        d.Circle({50 * k + 20, 160}, 8 + k, ink, MColorOp::AlphaBlend);
      for (int k = 0; k < 10; ++k)
        d.Line({0, 2 * k}, {299, 2 * k + 40}, thin);
      for (int k = 0; k < 5; ++k)
        d.PolyLine(zigzag, thin, {0, 5 * k});
      for (int k = 0; k < 5; ++k)
        d.PolyLineF(curve, thick, {0, 4 * k});
      for (int k = 0; k < 3; ++k)
        d.PaintHorizontalPolyLine(curve, thick, {100, 3 * k});
      for (int k = 0; k < 3; ++k)
        d.PaintHorizontalGraph(curve, 199, colors, MColorOp::AlphaBlend, {0, k});
      for (int k = 0; k < 2; ++k)
        d.PaintHorizontalIntervalGraph(curve, lower, half, MColorOp::AlphaBlend, {150, k});
      for (int k = 0; k < 5; ++k)
        d.FillTriangle({20 * k, 190}, {20 * k + 15, 190}, {20 * k + 7, 175}, ink, MColorOp::AlphaBlend);
      for (int k = 0; k < 2; ++k)
        d.FillPolygonF(quad, half, MColorOp::AlphaBlend, {0, 10 * k});
      for (int k = 0; k < 10; ++k)
        d.SetPixel({k, 199}, ink);
      d.FinishPainting();
    }
  };
} // namespace

TEST(MDrawerOpenGLScene, ASecondIdenticalPaintAllocatesAndUploadsNothing)
{
  // If allocations could not be counted, the zero expected below would hold without proving
  // anything, so the test stops here.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  CountingGl gl;
  MDrawerOpenGL drawer(gl);
  Scene scene;
  scene.Paint(drawer);
  int const first = gl.uploads;
  std::printf("first paint: %d uploads\n", first);
  // The background, the tile, the knob, the mask, the disc mask of radius 4 and the corner masks of radius 4 and 5
  // (radius 80 on an 11-pixel height).
  EXPECT_EQ(first, 7);
  {
    // The counter lives in its own block around the second paint, after the first has filled the
    // texture cache and grown the lists. GetLargest is only there to help find the culprit when
    // the count is not 0.
    MAllocationCounter counter;
    scene.Paint(drawer);
    EXPECT_EQ(counter.GetCount(), 0) << "largest " << counter.GetLargest();
  }
  EXPECT_EQ(gl.uploads, first) << "every source is drawn from its cached texture";

  // A changed source uploads once, under the name it had.
  unsigned const names = gl.lastName;
  // One paint draws the knob 45 times (20 blits, 20 rotated, 5 arcs), yet the change may cost a
  // single upload. An unchanged lastName shows that the existing texture was refilled instead of a
  // new one being generated.
  scene.knob.Fill(MColor(1, 2, 3, 255));
  scene.Paint(drawer);
  EXPECT_EQ(gl.uploads, first + 1);
  EXPECT_EQ(gl.lastName, names);
  // One more paint without a change shows that the upload also settled the change. A source that
  // stayed marked as changed would be uploaded again here.
  scene.Paint(drawer);
  EXPECT_EQ(gl.uploads, first + 1);
}
