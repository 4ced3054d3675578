// The GPU drawer's painting pass, scissor boxes, blend table and guards, checked against a recording GL table.

#include "gui/opengl/MDrawerOpenGL.h"

#include "gui/bitmaps/MAlphaMask.h"
#include "gui/controls/MWindows.h"

#include "../support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"
#include "support/MRecordingGl.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace Gl = MPlatform::Gl;
using MTest::GlCall;
using MTest::RecordingGl;
using Args = std::vector<double>;

namespace
{
  // The table is declared before the drawer that is built on it. Members are destroyed in reverse
  // order, so the drawer goes first and never outlives the table. A fresh Pass per case also keeps
  // cached textures and clips from leaking between cases.
  struct Pass
  {
    RecordingGl gl;
    MDrawerOpenGL drawer{gl};
  };
} // namespace

// Device sizes are the logical ones times the scale: 300 × 2 = 600 and 200 × 2 = 400. The
// projection stays logical with y running down (bottom 200, top 0), so primitives pass unscaled
// coordinates and GL does the scaling.
TEST(MDrawerOpenGL, APassAtScaleTwoHasADeviceViewportUnderALogicalProjection)
{
  Pass p;
  p.drawer.StartPainting({300, 200}, {2.0, 2.0});
  EXPECT_EQ(p.drawer.GetWidth(), 600);
  EXPECT_EQ(p.drawer.GetHeight(), 400);
  EXPECT_TRUE(p.drawer.IsScaled());
  EXPECT_EQ(p.gl.Args("Viewport"), std::vector<Args>({{0, 0, 600, 400}}));
  EXPECT_EQ(p.gl.Args("Ortho"), std::vector<Args>({{0, 300, 200, 0, 0, 1}}));
  // The whole surface first (the clip of the full size), then the pass's own box.
  EXPECT_EQ(p.gl.Args("Scissor"), std::vector<Args>({{0, 1, 599, 399}, {0, 0, 600, 400}}));
  EXPECT_EQ(p.gl.Args("ClearColor"), std::vector<Args>({{0, 0, 0, 1}}));
  EXPECT_EQ(p.gl.Args("Clear"), std::vector<Args>({{double(Gl::ColorBufferBit)}}));
  // Half a logical pixel of translation puts whole coordinates on pixel centres at scale 1. This
  // is why lines pass plain integers while fills reach half a pixel beyond their first and last
  // pixel.
  EXPECT_EQ(p.gl.Args("Translatef"), std::vector<Args>({{0.5, 0.5, 0}}));
  EXPECT_EQ(p.gl.Args("Enable"), std::vector<Args>({{double(Gl::ScissorTest)}, {double(Gl::Blend)},
                                                    {double(Gl::PointSmooth)}, {double(Gl::LineSmooth)},
                                                    {double(Gl::Texture2D)}}));
  EXPECT_EQ(p.gl.Args("Disable"), std::vector<Args>({{double(Gl::DepthTest)}, {double(Gl::StencilTest)},
                                                     {double(Gl::PolygonSmooth)}}));
  // This is the resting state between primitives: the vertex array on, the colour array off. A
  // strip with colours per vertex is the exception, and the others take the current colour.
  EXPECT_EQ(p.gl.Args("EnableClientState"), std::vector<Args>({{double(Gl::VertexArray)}}));
  EXPECT_EQ(p.gl.Args("DisableClientState"), std::vector<Args>({{double(Gl::ColorArray)}}));
  // Modulate multiplies the texel by the current colour, which is what lets one alpha mask serve
  // for any colour it is drawn in.
  EXPECT_EQ(p.gl.Args("TexEnvi"),
            std::vector<Args>({{double(Gl::TextureEnv), double(Gl::TextureEnvMode), double(Gl::Modulate)}}));
  // The clip is kept in logical, inclusive coordinates, and the setup has already sent its box. A
  // flag still set here would make the first primitive send a redundant one.
  EXPECT_FALSE(p.drawer.IsClipChanged());
  EXPECT_EQ(p.drawer.GetClipRect(), MRectT<int>(0, 0, 299, 199));

  // The scale is compared with a tolerance, since a computed factor may miss 1 by rounding. The
  // two axes are off in opposite directions to cover both signs.
  Pass q;
  q.drawer.StartPainting({300, 200}, {1.0 + 1e-11, 1.0 - 1e-11});
  EXPECT_FALSE(q.drawer.IsScaled()) << "closer to 1 than 1e-10";
  EXPECT_EQ(q.drawer.GetWidth(), 300);
}

TEST(MDrawerOpenGL, TheScissorBoxFollowsTheClipOnlyWhenItChanged)
{
  struct Case
  {
    MVector2DT<int> size;
    double scale;
    MRectT<int> clip;
    // The expected box is x, y, width, height in device pixels, with y counted from the bottom as
    // GL does, whereas the clip counts from the top.
    Args box;
  };
  // Unscaled, the first case gives width 29 - 10 + 1 + 1 = 21 and y = 100 - 39 - 2 = 59. At scale
  // 2 the corners become 20 and 58, so the width is 58 - 20 + 1 = 39 and y = 200 - 78 - 1 = 121.
  Case const cases[] = {
    {{50, 100}, 1.0, {10, 20, 29, 39}, {10, 59, 21, 21}},  // one pixel beyond at the right and the bottom
    {{50, 100}, 2.0, {10, 20, 29, 39}, {20, 121, 39, 39}}, // Height 200: scaled corners, no extra pixel
    {{50, 100}, 1.0, {0, 0, 0, 0}, {0, 98, 2, 2}},
    {{64, 64}, 1.5, {1, 1, 2, 2}, {2, 92, 2, 2}}, // round(1.5) = 2, round(3) = 3
  };
  for (Case const& c : cases)
  {
    Pass p;
    p.drawer.StartPainting(c.size, {c.scale, c.scale});
    // The boxes sent by StartPainting are dropped from the record, so what is counted below comes
    // from SetClipRect and the fills alone.
    p.gl.calls.clear();
    p.drawer.SetClipRect(c.clip);
    EXPECT_TRUE(p.drawer.IsClipChanged());
    EXPECT_TRUE(p.gl.calls.empty()) << "the box waits for the next primitive";
    p.drawer.FillRectangle({0, 0, 5, 5}, MColor(1, 2, 3, 255), MColorOp::Copy);
    // The second fill shows that the first one consumed the changed flag: two primitives, one
    // scissor call.
    p.drawer.FillRectangle({0, 0, 5, 5}, MColor(1, 2, 3, 255), MColorOp::Copy);
    EXPECT_EQ(p.gl.Args("Scissor"), std::vector<Args>({c.box})) << "once, before the first primitive";
    // The box must be in place before the primitive opens with Begin, because GL does not accept a
    // scissor change between Begin and End. Here it comes ahead of even the colour.
    EXPECT_EQ(p.gl.Names().front(), "Scissor");

    p.gl.calls.clear();
    // Setting an equal clip again is recognised by value, so controls that share a clip cost no
    // extra scissor call.
    p.drawer.SetClipRect(c.clip);
    EXPECT_FALSE(p.drawer.IsClipChanged()) << "an unchanged clip";
    p.drawer.FillRectangle({0, 0, 5, 5}, MColor(1, 2, 3, 255), MColorOp::Copy);
    EXPECT_TRUE(p.gl.Named("Scissor").empty());
  }
}

TEST(MDrawerOpenGL, EveryColourOperationHasItsBlendFunction)
{
  // The list is built in the order of the fills below and compared as a whole. Most neighbouring
  // entries are equal, so it also shows that a blend function is sent for each fill, even when it
  // repeats the last one.
  std::vector<Args> expected;
  for (int op = 0; op <= 27; ++op)
  {
    switch (op)
    {
    // With factors (Zero, SrcColor) the target is multiplied by the source. (One, Zero) replaces
    // it, (OneMinusDstColor, Zero) gives source × (1 - target), (SrcAlpha, One) adds the source
    // weighted by its alpha, and (Zero, OneMinusSrcColor) gives target × (1 - source).
    case 3: expected.push_back({Gl::Zero, Gl::SrcColor}); break;
    case 12: expected.push_back({Gl::One, Gl::Zero}); break;
    case 14: expected.push_back({Gl::OneMinusDstColor, Gl::Zero}); break;
    case 15: expected.push_back({Gl::SrcAlpha, Gl::One}); break;
    case 16: expected.push_back({Gl::Zero, Gl::OneMinusSrcColor}); break;
    default: expected.push_back({Gl::SrcAlpha, Gl::OneMinusSrcAlpha}); break;
    }
  }
  Pass p;
  p.drawer.StartPainting({20, 20}, {1.0, 1.0});
  p.gl.calls.clear();
  // The cast deliberately covers values at both ends that have no blend of their own. They must
  // fall back to alpha blending and still draw.
  for (int op = 0; op <= 27; ++op)
    p.drawer.FillRectangle({1, 1, 2, 2}, MColor(9, 8, 7, 6), static_cast<MColorOp::Enum>(op));
  EXPECT_EQ(p.gl.Args("BlendFunc"), expected) << "0 and 27 included: plain blending";
}

TEST(MDrawerOpenGL, FillsCoverThePixelsOfTheOrderedRectangle)
{
  Pass p;
  p.drawer.StartPainting({20, 20}, {1.0, 1.0});
  p.gl.calls.clear();
  // The corners are given in reverse and come out ordered as x 3..7 and y 4..9. Both ends are
  // inclusive, so the quad runs from 2.5 to 7.5 and from 3.5 to 9.5, which is 5 by 6 pixels.
  p.drawer.FillRectangle({7, 9, 3, 4}, MColor(10, 20, 30, 40), MColorOp::AlphaBlend);
  EXPECT_EQ(p.gl.Names(), std::vector<std::string>({"Color4ub", "BlendFunc", "Begin", "Vertex2f", "Vertex2f",
                                                    "Vertex2f", "Vertex2f", "End"}));
  EXPECT_EQ(p.gl.Args("Color4ub"), std::vector<Args>({{10, 20, 30, 40}}));
  EXPECT_EQ(p.gl.Args("Begin"), std::vector<Args>({{double(Gl::Quads)}}));
  EXPECT_EQ(p.gl.Args("Vertex2f"), std::vector<Args>({{2.5, 3.5}, {7.5, 3.5}, {7.5, 9.5}, {2.5, 9.5}}));

  // Gradients: reversed rectangles draw nothing; the colour changes after the first edge's two corners.
  p.gl.calls.clear();
  // Unlike FillRectangle, the gradient does not swap reversed corners. Swapping would leave it
  // open which end gets which colour, and a caller must pass an ordered rectangle to see anything.
  p.drawer.FillRectangleGradient({7, 9, 3, 4}, MColor(1, 1, 1, 1), MColor(2, 2, 2, 2), MOrientation::Vertical,
                                 MColorOp::Copy);
  EXPECT_TRUE(p.gl.calls.empty());
  struct Case
  {
    MOrientation::Enum orientation;
    std::vector<std::string> order;
    std::vector<Args> vertices;
  };
  // Each quad starts with the edge that carries the first colour: the left edge for Horizontal,
  // the top edge for Vertical. The second edge is then walked in the opposite direction, since
  // otherwise the quad would cross itself.
  Case const cases[] = {
    {MOrientation::Horizontal, {"Color4ub", "Vertex2f", "Vertex2f", "Color4ub", "Vertex2f", "Vertex2f"},
     {{2.5, 3.5}, {2.5, 9.5}, {7.5, 9.5}, {7.5, 3.5}}},
    {MOrientation::Vertical, {"Color4ub", "Vertex2f", "Vertex2f", "Color4ub", "Vertex2f", "Vertex2f"},
     {{2.5, 3.5}, {7.5, 3.5}, {7.5, 9.5}, {2.5, 9.5}}},
  };
  for (Case const& c : cases)
  {
    p.gl.calls.clear();
    p.drawer.FillRectangleGradient({3, 4, 7, 9}, MColor(1, 1, 1, 1), MColor(2, 2, 2, 2), c.orientation,
                                   MColorOp::Copy);
    std::vector<std::string> names = p.gl.Names();
    EXPECT_EQ(names.front(), "BlendFunc");
    // BlendFunc and Begin are skipped at the front and End at the back, leaving just the order of
    // colours and corners.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end() - 1), c.order);
    EXPECT_EQ(p.gl.Args("Vertex2f"), c.vertices);
    EXPECT_EQ(p.gl.Args("Color4ub"), std::vector<Args>({{1, 1, 1, 1}, {2, 2, 2, 2}}));
  }
}

TEST(MDrawerOpenGL, EveryPassLeavesTheFullRepaintFlagSet)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({64, 48});
  Pass p;
  p.drawer.Control = window.get();
  // The flag is cleared first, so finding it set afterwards can only be the work of StartPainting.
  window->SetFlag(MControl::Flag::PaintedAsWhole, false);
  p.drawer.StartPainting({64, 48}, {1.0, 1.0});
  EXPECT_TRUE(window->GetFlag(MControl::Flag::PaintedAsWhole)) << "no frame buffer: the whole window repaints";
  p.drawer.FinishPainting();
  EXPECT_EQ(p.gl.Args("Clear").size(), 1u);
}

namespace
{
  // The fatal exception hook is a plain function with no context argument, so what Record receives
  // has to go into storage that both it and the test can reach.
  std::vector<std::string>& Reports()
  {
    static std::vector<std::string> reports;
    return reports;
  }
  void Record(MStringT<60> const& report) { Reports().push_back(MStringDetail::EncodeUtf8(report)); }
  int hookCalls = 0;
} // namespace

// The first primitive meets an MException and the second a std::exception, while the third runs
// normally. Neither exception may reach the caller, because one failing primitive would otherwise
// end the paint of the whole window.
TEST(MDrawerOpenGL, APrimitiveDropsItsExceptionsAndPaintingGoesOn)
{
  // The hook is process-wide. The previous one is kept and put back further down so that later
  // tests report as before.
  MFatalExceptionHook const previous = MSetFatalExceptionHook(&Record);
  Reports().clear();
  Pass p;
  p.drawer.StartPainting({20, 20}, {1.0, 1.0});
  p.gl.calls.clear();
  // The lambda captures nothing, as its counter has namespace scope. From the third call on it
  // returns quietly, and the drawer carries on with the primitive.
  MDrawerOpenGL::TestFaultHook = [](char const* name) {
    ++hookCalls;
    if (hookCalls == 1)
      throw MException("", "dropped", 0);
    if (hookCalls == 2)
      throw std::runtime_error(name);
  };
  p.drawer.FillRectangle({1, 1, 2, 2}, MColor(1, 2, 3, 4), MColorOp::Copy);
  p.drawer.FillRectangleGradient({1, 1, 2, 2}, MColor(1, 2, 3, 4), MColor(), MOrientation::Vertical,
                                 MColorOp::Copy);
  // The hook fires before the primitive's first GL call. A failed primitive thus leaves no colour,
  // no blend function and above all no Begin without its End.
  EXPECT_TRUE(p.gl.calls.empty());
  p.drawer.FillRectangle({1, 1, 2, 2}, MColor(1, 2, 3, 4), MColorOp::Copy);
  EXPECT_EQ(p.gl.Named("End").size(), 1u) << "the next primitive draws";
  // The fault hook is a static member, so left in place it would be called by drawers in later
  // tests too.
  MDrawerOpenGL::TestFaultHook = nullptr;
  MSetFatalExceptionHook(previous);
  // This is an ASSERT because the next lines index the first report, which would be out of bounds
  // in an empty list.
  ASSERT_EQ(Reports().size(), 1u) << "the MException is dropped silently";
  EXPECT_NE(Reports()[0].find("SYSTEM EXCEPTION!"), std::string::npos);
  EXPECT_NE(Reports()[0].find("MDrawerOpenGL::FillRectangleGradient"), std::string::npos);
}

TEST(MDrawerOpenGL, ADrawerWithoutATableAndItsDestructionMakeNoCall)
{
  RecordingGl gl;
  {
    MDrawerOpenGL drawer(gl);
    drawer.FrameBuffer = 3;
    // Clear only forgets the names. Deleting them would take GL calls, and those need a current
    // context, which need not exist any more when a drawer is cleared or destroyed.
    drawer.Clear();
    EXPECT_EQ(drawer.FrameBuffer, 0u);
  }
  // The check stands after the inner block on purpose, so that calls made by the destructor would
  // be recorded as well.
  EXPECT_TRUE(gl.calls.empty());
  // A drawer on its default table still keeps its own state, such as the size of the pass,
  // although nothing is drawn.
  MDrawerOpenGL bare; // the no-op table
  bare.StartPainting({10, 10}, {1.0, 1.0});
  bare.FillRectangle({0, 0, 3, 3}, MColor(1, 1, 1, 1), MColorOp::Copy);
  EXPECT_EQ(bare.GetWidth(), 10);
}

TEST(MDrawerOpenGL, LineStripsTakeTheFirstCallsWidthAndEveryCallsColour)
{
  Pass p;
  p.drawer.StartPainting({40, 40}, {1.0, 1.0});
  p.gl.calls.clear();
  p.drawer.LineFinish();
  EXPECT_EQ(p.drawer.GetLineToCount(), 0);
  EXPECT_EQ(p.gl.Names(), std::vector<std::string>({"End"})) << "ends the primitive, open or not";
  p.gl.calls.clear();
  // The first LineTo opens the strip and fixes width 3 and the Copy blend for all of it. The
  // widths 7 and 9 and the operations Add and Invert of the later calls are dropped, as GL takes
  // neither setting between Begin and End. Colour may change there, so each point sends its own.
  p.drawer.LineTo({0, 0}, {MColor(1, 1, 1, 255), 3, MColorOp::Copy});
  p.drawer.LineTo({10, 0}, {MColor(2, 2, 2, 255), 7, MColorOp::Add});
  // Whole and fractional points can be mixed in one strip. Only this one goes out as Vertex2f,
  // with its fractions intact.
  p.drawer.LineToF({10.25, 10.5}, {MColor(3, 3, 3, 255), 9, MColorOp::Invert});
  EXPECT_EQ(p.drawer.GetLineToCount(), 3);
  p.drawer.LineFinish();
  EXPECT_EQ(p.drawer.GetLineToCount(), 0);
  EXPECT_EQ(p.gl.Names(), std::vector<std::string>({"Color4ub", "BlendFunc", "LineWidth", "Begin", "Vertex2i",
                                                    "Color4ub", "Vertex2i", "Color4ub", "Vertex2f", "End"}));
  EXPECT_EQ(p.gl.Args("LineWidth"), std::vector<Args>({{3}}));
  EXPECT_EQ(p.gl.Args("BlendFunc"), std::vector<Args>({{Gl::One, Gl::Zero}}));
  EXPECT_EQ(p.gl.Args("Begin"), std::vector<Args>({{double(Gl::LineStrip)}}));
  EXPECT_EQ(p.gl.Args("Vertex2f"), std::vector<Args>({{10.25, 10.5}}));

  // Segments, poly-lines (three points at least) and the outline loop.
  struct Case
  {
    char const* name;
    std::function<void(MDrawerOpenGL&)> draw;
    double mode;
    std::vector<Args> vertices;
  };
  // The shared parameters let the loop below check one colour call per shape, whatever the number
  // of its points.
  MLineParams const params{MColor(5, 6, 7, 8), 2, MColorOp::AlphaBlend};
  MPolygonT<MVector2DT<int>> three;
  three.Add({1, 2});
  three.Add({3, 4});
  three.Add({5, 2});
  // The poly-line adds its offset to each point, so (1, 2) becomes (11, 22). The outline orders
  // its reversed corners like a fill but runs through pixel centres, 2..8 and 3..9, with no half
  // pixel added.
  Case const cases[] = {
    {"Line", [&](MDrawerOpenGL& d) { d.Line({1, 2}, {3, 4}, params); }, Gl::Lines, {{1, 2}, {3, 4}}},
    {"PolyLine", [&](MDrawerOpenGL& d) { d.PolyLine(three, params, {10, 20}); }, Gl::LineStrip,
     {{11, 22}, {13, 24}, {15, 22}}},
    {"Rectangle", [&](MDrawerOpenGL& d) { d.Rectangle({8, 9, 2, 3}, MColor(5, 6, 7, 8), MColorOp::AlphaBlend); },
     Gl::LineLoop, {{2, 3}, {8, 3}, {8, 9}, {2, 9}}},
  };
  for (Case const& c : cases)
  {
    p.gl.calls.clear();
    c.draw(p.drawer);
    EXPECT_EQ(p.gl.Args("Begin"), std::vector<Args>({{c.mode}})) << c.name;
    EXPECT_EQ(p.gl.Args("Vertex2i"), c.vertices) << c.name;
    EXPECT_EQ(p.gl.Args("Color4ub"), std::vector<Args>({{5, 6, 7, 8}})) << c.name;
  }
  p.gl.calls.clear();
  MPolygonT<MVector2DT<int>> two;
  two.Add({1, 2});
  two.Add({3, 4});
  // Below three points PolyLine returns before its first GL call. A single segment has to go
  // through Line or LineF.
  p.drawer.PolyLine(two, params, {0, 0});
  EXPECT_TRUE(p.gl.calls.empty()) << "two points draw nothing";
  p.drawer.LineF({0.5, 1.5}, {2.5, 3.5}, params);
  EXPECT_EQ(p.gl.Args("Vertex2f"), std::vector<Args>({{0.5, 1.5}, {2.5, 3.5}}));
  EXPECT_EQ(p.gl.Args("LineWidth"), std::vector<Args>({{2}}));
}

TEST(MDrawerOpenGL, CirclesAreRingsOfFourRPlusFourPointsAndLargeDiscsAFeatheredPolygon)
{
  Pass p;
  p.drawer.StartPainting({400, 400}, {1.0, 1.0});
  p.gl.calls.clear();
  p.drawer.Circle({10, 20}, 1, MColor(1, 2, 3, 255), MColorOp::Copy);
  ASSERT_EQ(p.gl.drawnVertices.size(), 1u);
  // The value is rounded to float because vertices are stored that way and the comparison below is
  // exact. With a double sine the expected numbers would differ in their last digits.
  float const d = static_cast<float>(std::sin(3.14159265358979323846 / 4));
  EXPECT_EQ(p.gl.drawnVertices[0], std::vector<double>({10, 19, 10 + d, 20 - d, 11, 20, 10 + d, 20 + d, 10, 21,
                                                        10 - d, 20 + d, 9, 20, 10 - d, 20 - d}))
    << "top, the 45° point, right, and on clockwise";
  EXPECT_EQ(p.gl.Args("DrawArrays"), std::vector<Args>({{double(Gl::LineLoop), 0, 8}}));

  // Radius 0 or less: the centre pixel, alpha-blended whatever the operation.
  for (int radius : {0, -3})
  {
    p.gl.calls.clear();
    p.drawer.FillCircle({4, 5}, radius, MColor(1, 2, 3, 4), MColorOp::Copy);
    p.drawer.Circle({4, 5}, radius, MColor(1, 2, 3, 4), MColorOp::Copy);
    EXPECT_EQ(p.gl.Args("Begin"), std::vector<Args>({{double(Gl::Points)}, {double(Gl::Points)}}));
    EXPECT_EQ(p.gl.Args("BlendFunc"), std::vector<Args>({{Gl::SrcAlpha, Gl::OneMinusSrcAlpha}, {Gl::SrcAlpha, Gl::OneMinusSrcAlpha}}));
  }

  // Up to radius 64 a mask, made once per radius; 65 the polygon of 264 points and the strip of 530.
  p.gl.calls.clear();
  // The mask spans 2 × 64 + 1 = 129 pixels, and the next power of two is 256. The second disc has
  // another centre but the same radius, so it reuses the texture and adds just its quad.
  p.drawer.FillCircle({100, 100}, 64, MColor(1, 2, 3, 255), MColorOp::AlphaBlend);
  p.drawer.FillCircle({200, 200}, 64, MColor(1, 2, 3, 255), MColorOp::AlphaBlend);
  EXPECT_EQ(p.gl.Named("GenTextures").size(), 1u);
  EXPECT_EQ(p.gl.Args("TexImage2D").at(0)[3], 256) << "the 129 × 129 mask padded";
  EXPECT_EQ(p.gl.Named("Vertex2f").size(), 8u) << "two textured quads";
  p.gl.calls.clear();
  p.gl.drawnVertices.clear();
  p.gl.drawnColors.clear();
  p.drawer.FillCircle({200, 200}, 65, MColor(1, 2, 3, 200), MColorOp::AlphaBlend);
  // The ring has 4 × 65 + 4 = 264 points. The strip pairs each of them with a point on the outer
  // ring and repeats the first pair to close, which makes 2 × 264 + 2 = 530 vertices.
  EXPECT_EQ(p.gl.Args("DrawArrays"), std::vector<Args>({{double(Gl::Polygon), 0, 264},
                                                         {double(Gl::TriangleStrip), 0, 530}}));
  ASSERT_EQ(p.gl.drawnVertices.size(), 2u);
  std::vector<double> const& strip = p.gl.drawnVertices[1];
  EXPECT_EQ(strip[0], 200);
  EXPECT_FLOAT_EQ(static_cast<float>(strip[1]), 200 - 64.5f) << "inner ring at r - 0.5";
  EXPECT_FLOAT_EQ(static_cast<float>(strip[3]), 200 - 65.5f) << "outer ring at r + 0.5";
  EXPECT_EQ(std::vector<double>(strip.end() - 4, strip.end()), std::vector<double>(strip.begin(), strip.begin() + 4))
    << "closed";
  // A pair in the strip takes four numbers, inner x and y, then outer x and y. Picking the first
  // two of each four rebuilds the inner ring, which shows that the solid part and the feathered
  // edge share their points and leave no gap.
  EXPECT_EQ(p.gl.drawnVertices[0], [&] {
    std::vector<double> even;
    for (std::size_t i = 0; i < 264; ++i)
    {
      even.push_back(strip[4 * i]);
      even.push_back(strip[4 * i + 1]);
    }
    return even;
  }()) << "the polygon reads the inner ring";
  ASSERT_EQ(p.gl.drawnColors[1].size(), 530u * 4);
  // Colours take four bytes per vertex: index 3 is the alpha of the first inner vertex, index 7
  // that of the outer one next to it. GL blends from 200 to 0 across the one-pixel ring, which
  // smooths the edge without polygon smoothing.
  EXPECT_EQ(p.gl.drawnColors[1][3], 200);
  EXPECT_EQ(p.gl.drawnColors[1][7], 0) << "the outer ring transparent";
  EXPECT_TRUE(p.gl.drawnColors[0].empty()) << "the polygon in the current colour";

  // A radius beyond the sample limit keeps its size with a bounded count.
  p.gl.calls.clear();
  // At this radius 4r + 4 would be about eight billion, more than a 32-bit int can hold. The
  // number of samples has to be limited before the count is computed, while the radius itself
  // stays as given.
  p.drawer.Circle({0, 0}, 2000000000, MColor(1, 2, 3, 255), MColorOp::AlphaBlend);
  EXPECT_EQ(p.gl.Args("DrawArrays"), std::vector<Args>({{double(Gl::LineLoop), 0, 4.0 * MDrawerOpenGL::MaxArcSamples + 4}}));
}

// ComputeTempSinCos splits a quarter circle at the angles (i + 1) × 90° / (n + 1), so both end
// points are left out. With corner set, the tables hold r - cos and r - sin instead, the distances
// from the rectangle's corner that a rounded outline needs.
TEST(MDrawerOpenGL, TheAngleTablesMatchPython)
{
  if (!MPythonOracle::IsConfigured())
  {
    VH_SKIP_OR_FAIL("python oracle not configured");
    return;
  }
  // Python prints its doubles in hexadecimal form, which loses no digits and which strtod reads
  // back exactly. The tolerance then covers only the difference between the two sine functions.
  MPythonOracle oracle = MPythonOracle::Inline(
    "import math\n"
    "for r, n, corner in ((10.0, 1, 0), (10.0, 1, 1), (3.5, 4, 0), (7.0, 6, 1)):\n"
    "    for i in range(n):\n"
    "        t = (i + 1) * (math.pi / 2) / (n + 1)\n"
    "        s, c = r * math.sin(t), r * math.cos(t)\n"
    "        print((r - c).hex() if corner else s.hex(), (r - s).hex() if corner else c.hex())\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  Pass p;
  struct Case
  {
    double radius;
    int count;
    char corner;
  };
  // The cases must stay in the same order as the tuples in the script, since the results are read
  // from one stream with nothing to say which case a line belongs to.
  for (Case c : {Case{10.0, 1, 0}, Case{10.0, 1, 1}, Case{3.5, 4, 0}, Case{7.0, 6, 1}})
  {
    p.drawer.ComputeTempSinCos(c.radius, c.count, c.corner);
    for (int i = 0; i < c.count; ++i)
    {
      std::string s, co;
      lines >> s >> co;
      EXPECT_NEAR(p.drawer.GetTempSin()[std::size_t(i)], std::strtod(s.c_str(), nullptr), 1e-12);
      EXPECT_NEAR(p.drawer.GetTempCos()[std::size_t(i)], std::strtod(co.c_str(), nullptr), 1e-12);
    }
  }
  // These two checks need no Python. One sample at radius 10 lies at 45°, giving 10 × sin 45° =
  // 7.07, or 10 - 7.07 = 2.93 when measured from the corner.
  p.drawer.ComputeTempSinCos(10.0, 1, 0);
  EXPECT_NEAR(p.drawer.GetTempSin()[0], 7.07, 0.005);
  p.drawer.ComputeTempSinCos(10.0, 1, 1);
  EXPECT_NEAR(p.drawer.GetTempCos()[0], 2.93, 0.005);
}

TEST(MDrawerOpenGL, RoundedRectanglesPickTheirCornerRadiusAndPath)
{
  Pass p;
  p.drawer.StartPainting({400, 400}, {1.0, 1.0});
  MColor const c(9, 8, 7, 255);
  // 10 × 10 with radius 100: k = 4, an 8 × 8 mask drawn in four quarters plus three fills.
  p.gl.calls.clear();
  // The reversed corners give a square of 10 pixels. The radius is limited to (10 - 1) / 2 = 4 in
  // whole numbers, and the mask holds just the four corners at 2 × 4 = 8 pixels a side.
  p.drawer.FillRoundRectangle({19, 29, 10, 20}, 100, c, MColorOp::AlphaBlend);
  EXPECT_EQ(p.gl.Args("TexImage2D"), std::vector<Args>({{Gl::Texture2D, 0, Gl::Alpha, 8, 8, 0, Gl::Alpha,
                                                        Gl::UnsignedByte}}));
  EXPECT_EQ(p.gl.Named("Begin").size(), 7u);
  // Four quarters bind and unbind once each, and the first use adds one pair for the upload, so 4
  // × 2 + 2 = 10. The three plain fills bind nothing.
  EXPECT_EQ(p.gl.Named("BindTexture").size(), 4u * 2 + 2) << "four textured quarters (upload bind + unbind too)";
  // 2 × 20: k = 0, one plain fill.
  p.gl.calls.clear();
  // The width of 2 leaves (2 - 1) / 2 = 0 for the radius, so there is no corner to mask and the
  // shape falls back to a single fill.
  p.drawer.FillRoundRectangle({0, 0, 1, 19}, 8, c, MColorOp::AlphaBlend);
  EXPECT_EQ(p.gl.Named("Begin").size(), 1u);
  EXPECT_TRUE(p.gl.Named("BindTexture").empty());
  // k = 65: the unsmoothed strip of 264 vertices from the left edge to the right.
  p.gl.calls.clear();
  p.gl.drawnVertices.clear();
  // The width of 131 allows a radius of 65, above the mask limit. The strip has 4 × 65 + 4 = 264
  // vertices, a top and a bottom one per column, and its first column spans 65 - 0.5 = 64.5 to 140
  // - 65 + 0.5 = 75.5.
  p.drawer.FillRoundRectangle({0, 0, 130, 140}, 70, c, MColorOp::AlphaBlend);
  EXPECT_EQ(p.gl.Args("DrawArrays"), std::vector<Args>({{double(Gl::TriangleStrip), 0, 264}}));
  ASSERT_EQ(p.gl.drawnVertices.size(), 1u);
  std::vector<double> const& strip = p.gl.drawnVertices[0];
  EXPECT_EQ(std::vector<double>(strip.begin(), strip.begin() + 4), std::vector<double>({-0.5, 64.5, -0.5, 75.5}));
  EXPECT_EQ(std::vector<double>(strip.end() - 4, strip.end()), std::vector<double>({130.5, 64.5, 130.5, 75.5}));

  // Outlines: radius 0 is Rectangle; radius 1 a loop of 12 with one 45° point per corner.
  p.gl.calls.clear();
  p.drawer.RoundRectangle({1, 2, 8, 9}, 0, c, MColorOp::AlphaBlend);
  EXPECT_EQ(p.gl.Args("Begin"), std::vector<Args>({{double(Gl::LineLoop)}}));
  p.gl.calls.clear();
  p.gl.drawnVertices.clear();
  p.drawer.RoundRectangle({10, 20, 30, 40}, 1, c, MColorOp::AlphaBlend);
  EXPECT_EQ(p.gl.Args("DrawArrays"), std::vector<Args>({{double(Gl::LineLoop), 0, 12}}));
  // The 45° point lies 1 - cos 45° ≈ 0.29 in from both sides of the corner. Each corner has its
  // two arc ends and this point, so the loop has 4 × 3 = 12. It begins with the top edge, (11, 20)
  // to (29, 20), and goes on clockwise.
  float const e = static_cast<float>(1 - std::cos(3.14159265358979323846 / 4));
  ASSERT_EQ(p.gl.drawnVertices.size(), 1u);
  EXPECT_EQ(std::vector<double>(p.gl.drawnVertices[0].begin(), p.gl.drawnVertices[0].begin() + 6),
            std::vector<double>({11, 20, 29, 20, 30 - e, 20 + e}));
}

TEST(MDrawerOpenGL, TheCornerMaskOfRadiusFiveMatchesPython)
{
  if (!MPythonOracle::IsConfigured())
  {
    VH_SKIP_OR_FAIL("python oracle not configured");
    return;
  }
  // The arcs of radius 4 reach 4.5 pixels from their centres at 50 %: coverage clamp(5 - distance, 0, 1).
  MPythonOracle oracle = MPythonOracle::Inline(
    "import math\n"
    "print(' '.join(str(round(255 * min(1.0, max(0.0, 5 - math.hypot(dx, 4))))) for dx in (2, 1, 0)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream values(oracle.Output());
  int far = 0, near = 0, centre = 0;
  values >> far >> near >> centre;
  MAlphaMask mask;
  mask.Create({10, 10});
  // The pixels outside the rounded corners are expected to read 0, so the background is set before
  // the shape is drawn into it.
  mask.Fill(0);
  mask.FillRoundRectangle({0, 0, 9, 9}, 5, MAlphaOp::Set{255});
  std::vector<int> top, second;
  for (int x = 0; x < 10; ++x)
  {
    top.push_back(mask.GetBytes()[x]);
    second.push_back(mask.GetBytes()[10 + x]);
  }
  EXPECT_EQ(top, std::vector<int>({0, 0, far, near, centre, centre, near, far, 0, 0}));
  // The same row in plain numbers guards against a mistake shared by the script and the mask. For
  // dx = 2 the distance is √20 ≈ 4.47, so the coverage is 0.53 and 0.53 × 255 rounds to 135. For
  // dx = 1 it is 0.877, hence 224.
  EXPECT_EQ(top, std::vector<int>({0, 0, 135, 224, 255, 255, 224, 135, 0, 0}));
  EXPECT_EQ(second, std::vector<int>({0, 255, 255, 255, 255, 255, 255, 255, 255, 0}));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
    {
      ASSERT_EQ(mask.GetBytes()[y * 10 + x], mask.GetBytes()[(9 - y) * 10 + x]) << "symmetric top to bottom";
      ASSERT_EQ(mask.GetBytes()[y * 10 + x], mask.GetBytes()[y * 10 + 9 - x]) << "and left to right";
    }
  // This is the smallest rounded rectangle. Radius 1 leaves arcs of radius 0, so each pixel is its
  // own corner centre and is fully covered.
  MAlphaMask two;
  two.Create({2, 2});
  two.Fill(0);
  two.FillRoundRectangle({0, 0, 1, 1}, 1, MAlphaOp::Set{255});
  EXPECT_EQ(std::vector<int>(two.GetBytes(), two.GetBytes() + 4), std::vector<int>({255, 255, 255, 255}));
}

namespace
{
  /// A colour source whose colour records the position asked for.
  class PositionColors : public MGraphColors
  {
  public:
    // It reports itself as constant although its colour follows the position. The graph test still
    // expects one request per column.
    bool IsConstant() const override { return true; }
    MColor GetColor(float value) const override
    {
      asked.push_back(value);
      return MColor(static_cast<unsigned char>(value * 255), 1, 2, 255);
    }
    MColor GetColorBase(float) const override { return MColor(0, 0, 0, 255); }
    void SetAlpha(float) override {}
    // The list is mutable because GetColor is const in the interface, and the record has to grow
    // while the drawer reads colours.
    mutable std::vector<float> asked;
  };
} // namespace

TEST(MDrawerOpenGL, TrianglesGrowHalfAPixelAndPolygonsAndGraphsKeepTheirRules)
{
  Pass p;
  p.drawer.StartPainting({100, 100}, {1.0, 1.0});
  MColor const c(9, 8, 7, 255);
  // A right angle at a: that corner moves outward along its bisector by about 0.71.
  p.gl.calls.clear();
  // Each corner moves by half the sum of the unit vectors that point to it from the other two. At
  // a these are (-1, 0) and (0, -1), so it moves by (-0.5, -0.5), a length of 0.71. The growth
  // makes the triangle cover its border pixels.
  p.drawer.FillTriangle({10, 10}, {20, 10}, {10, 20}, c, MColorOp::AlphaBlend);
  std::vector<Args> const corners = p.gl.Args("Vertex2f");
  ASSERT_EQ(corners.size(), 3u);
  EXPECT_NEAR(corners[0][0], 9.5, 1e-6);
  EXPECT_NEAR(corners[0][1], 9.5, 1e-6);
  EXPECT_NEAR(std::hypot(corners[0][0] - 10, corners[0][1] - 10), 0.7071, 1e-4);
  // The vectors arriving at b are (1, 0) from a and (1, -1)/√2 from c. Half their sum is (0.854,
  // -0.354), so b ends at about (20.854, 9.646).
  double const s = 0.5 * (1 + std::sqrt(0.5)); // b: from (1, 0) in, out along (-1, 1)/√2
  EXPECT_NEAR(corners[1][0], 20 + s, 1e-5);
  EXPECT_NEAR(corners[1][1], 10 - 0.5 * std::sqrt(0.5), 1e-5);
  p.gl.calls.clear();
  // Edges of length zero have no direction. They must count as no movement, since dividing by
  // their length would turn the vertices into NaN.
  p.drawer.FillTriangle({5, 5}, {5, 5}, {5, 5}, c, MColorOp::AlphaBlend);
  EXPECT_EQ(p.gl.Args("Vertex2f"), std::vector<Args>({{5, 5}, {5, 5}, {5, 5}})) << "degenerate: unmoved";

  // Polygons: four points at least, one GL polygon through offset + point.
  MPolygonT<MVector2DT<int>> three, four;
  for (MVector2DT<int> q : {MVector2DT<int>(0, 0), MVector2DT<int>(10, 0), MVector2DT<int>(10, 10)})
    three.Add(q);
  four = three;
  four.Add({0, 10});
  p.gl.calls.clear();
  p.drawer.FillPolygon(three, c, MColorOp::AlphaBlend, {0, 0});
  EXPECT_TRUE(p.gl.calls.empty());
  p.drawer.FillPolygon(four, c, MColorOp::AlphaBlend, {3, 4});
  EXPECT_EQ(p.gl.Args("Begin"), std::vector<Args>({{double(Gl::Polygon)}}));
  EXPECT_EQ(p.gl.Args("Vertex2i"), std::vector<Args>({{3, 4}, {13, 4}, {13, 14}, {3, 14}}));

  // Graph: 3 points fill two quads, colours at 0, 1/3, 2/3; the baseline offset too.
  MPolygonT<MVector2DT<double>> curve;
  for (MVector2DT<double> q : {MVector2DT<double>(0, 5), MVector2DT<double>(1, 6.5), MVector2DT<double>(2, 4)})
    curve.Add(q);
  PositionColors colours;
  p.gl.calls.clear();
  p.gl.drawnVertices.clear();
  p.gl.drawnColors.clear();
  // Each point becomes a pair, the curve above and the baseline below, both moved by the offset.
  // The first point (0, 5) goes to (10, 6), and the baseline 20 goes to 21.
  p.drawer.PaintHorizontalGraph(curve, 20, colours, MColorOp::AlphaBlend, {10, 1});
  EXPECT_EQ(p.gl.Args("DrawArrays"), std::vector<Args>({{double(Gl::TriangleStrip), 0, 6}}));
  ASSERT_EQ(p.gl.drawnVertices.size(), 1u);
  EXPECT_EQ(p.gl.drawnVertices[0], std::vector<double>({10, 6, 10, 21, 11, 7.5, 11, 21, 12, 5, 12, 21}));
  // The position is index / number of points, so for three points it stops at 2/3 and never
  // reaches 1. A colour source should not count on being asked for its end colour.
  ASSERT_EQ(colours.asked.size(), 3u);
  EXPECT_FLOAT_EQ(colours.asked[1], 1.0f / 3);
  EXPECT_FLOAT_EQ(colours.asked[2], 2 * (1.0f / 3));
  // Index 0 is the red of the first vertex and index 4 that of the second, the upper and lower end
  // of the first column.
  EXPECT_EQ(p.gl.drawnColors[0][0], p.gl.drawnColors[0][4]) << "a column takes one colour";
  p.gl.calls.clear();
  MPolygonT<MVector2DT<double>> two;
  two.Add({0, 0});
  two.Add({1, 1});
  p.drawer.PaintHorizontalGraph(two, 5, colours, MColorOp::AlphaBlend, {0, 0});
  EXPECT_TRUE(p.gl.calls.empty());

  // Interval: paired point by point, only as far as both curves go.
  MPolygonT<MVector2DT<double>> lower;
  // The lower curve is one point shorter, so the third point of the upper one has no partner and
  // is dropped: 2 pairs, 4 vertices.
  lower.Add({0, 9});
  lower.Add({1, 9});
  p.gl.calls.clear();
  p.gl.drawnVertices.clear();
  p.drawer.PaintHorizontalIntervalGraph(curve, lower, c, MColorOp::AlphaBlend, {0, 0});
  EXPECT_EQ(p.gl.Args("DrawArrays"), std::vector<Args>({{double(Gl::TriangleStrip), 0, 4}}));
  EXPECT_EQ(p.gl.drawnVertices[0], std::vector<double>({0, 5, 0, 9, 1, 6.5, 1, 9}));
}

namespace
{
  MPolygonT<MVector2DT<double>> Points(std::vector<MVector2DT<double>> const& points)
  {
    MPolygonT<MVector2DT<double>> polygon;
    for (MVector2DT<double> const& p : points)
      polygon.Add(p);
    return polygon;
  }
} // namespace

// The result is a flat list of x and y per point. For an edge with direction (dx, dy) the normal
// is (-dy, dx) scaled to the given length, so an edge to the right points to +y, which is down on
// the screen.
TEST(MDrawerOpenGL, LineShiftsAreEdgeNormalsAtTheEndsAndBisectorsInside)
{
  struct Case
  {
    char const* name;
    std::vector<MVector2DT<double>> points;
    double length;
    std::vector<double> shift;
  };
  double const h = std::sqrt(0.5);
  // At the right angle the normals (0, 1) and (-1, 0) sum to (-1, 1), which is scaled back to
  // length 1, so a joint is not stretched into a point. Folding back makes the sum zero, and the
  // arriving normal is kept instead. A repeated point yields a zero normal, which adds nothing to
  // its neighbour's.
  Case const cases[] = {
    {"straight, width 2", {{0, 0}, {10, 0}, {20, 0}}, 0.5, {0, 0.5, 0, 0.5, 0, 0.5}},
    {"a right angle", {{0, 0}, {10, 0}, {10, 10}}, 1.0, {0, 1, -h, h, -1, 0}},
    {"folding back keeps the arriving normal", {{0, 0}, {10, 0}, {0, 0}}, 1.0, {0, 1, 0, 1, 0, -1}},
    {"a repeated first point pinches the end", {{0, 0}, {0, 0}, {10, 0}}, 2.0, {0, 0, 0, 2, 0, 2}},
    {"upwards to the right", {{0, 0}, {3, -4}, {6, -8}}, 5.0, {4, 3, 4, 3, 4, 3}},
  };
  for (Case const& c : cases)
  {
    std::vector<double> shift;
    MDrawerOpenGLGenerateLineShift(shift, Points(c.points), c.length);
    ASSERT_EQ(shift.size(), c.shift.size()) << c.name;
    for (std::size_t i = 0; i < shift.size(); ++i)
      EXPECT_NEAR(shift[i], c.shift[i], 1e-12) << c.name << " entry " << i;
  }
}

TEST(MDrawerOpenGL, ThickPolyLinesAreAFeatheredBandOfThreeStrips)
{
  Pass p;
  p.drawer.StartPainting({40, 20}, {1.0, 1.0});
  MPolygonT<MVector2DT<double>> line = Points({{0, 5}, {10, 5}, {20, 5}});
  // The transparent colour keeps red, green and blue and differs in alpha alone. Fading towards
  // black instead would darken the edge of the line.
  MColor const colour(10, 20, 30, 200), clear(10, 20, 30, 0);
  auto const rgba = [](MColor c) { return Args({double(c.R), double(c.G), double(c.B), double(c.A)}); };

  // Width 2: the core one pixel wide (shift 0.5), the ramps out to 1.5 (k = 3), transparent outside.
  p.gl.calls.clear();
  // For width w the core is shifted by (w - 1) / 2 and the ramps end at (w + 1) / 2, here 0.5 and
  // 1.5. Around y = 5 this puts the core at 4.5..5.5 and the outer edges at 3.5 and 6.5. The
  // offset moves x by 1.
  p.drawer.PolyLineF(line, {colour, 2, MColorOp::Add}, {1, 0});
  EXPECT_EQ(p.gl.Args("DrawArrays"), std::vector<Args>({{Gl::TriangleStrip, 0, 6}, {Gl::TriangleStrip, 0, 6},
                                                         {Gl::TriangleStrip, 0, 6}}));
  ASSERT_EQ(p.gl.drawnVertices.size(), 3u);
  EXPECT_EQ(p.gl.drawnVertices[0], Args({1, 6.5, 1, 5.5, 11, 6.5, 11, 5.5, 21, 6.5, 21, 5.5}));
  EXPECT_EQ(p.gl.drawnVertices[1], Args({1, 3.5, 1, 4.5, 11, 3.5, 11, 4.5, 21, 3.5, 21, 4.5}));
  EXPECT_EQ(p.gl.drawnVertices[2], Args({1, 5.5, 1, 4.5, 11, 5.5, 11, 4.5, 21, 5.5, 21, 4.5}));
  // The expected bytes alternate between transparent and full colour, as each point puts its outer
  // vertex before the inner one. Three points with two vertices of four bytes each make 24 values.
  Args fringeColours;
  for (int i = 0; i < 3; ++i)
    for (MColor c : {clear, colour})
      for (double v : rgba(c))
        fringeColours.push_back(v);
  EXPECT_EQ(p.gl.drawnColors[0], fringeColours);
  EXPECT_EQ(p.gl.drawnColors[1], fringeColours);
  EXPECT_TRUE(p.gl.drawnColors[2].empty()) << "the core has one colour";
  EXPECT_EQ(p.gl.Args("Color4ub"), std::vector<Args>({rgba(colour)}));
  EXPECT_EQ(p.gl.Args("BlendFunc"), std::vector<Args>({{Gl::SrcAlpha, Gl::One}}));
  // The band is built from triangles, so its thickness does not depend on the line width GL
  // supports.
  EXPECT_TRUE(p.gl.Named("LineWidth").empty());

  // Width 3: shift exactly 1, ramps to 2.
  p.gl.calls.clear();
  p.gl.drawnVertices.clear();
  p.gl.drawnColors.clear();
  p.drawer.PolyLineF(line, {colour, 3, MColorOp::AlphaBlend}, {0, 0});
  ASSERT_EQ(p.gl.drawnVertices.size(), 3u);
  EXPECT_EQ(p.gl.drawnVertices[0], Args({0, 7, 0, 6, 10, 7, 10, 6, 20, 7, 20, 6}));

  // Width 1: one smoothed line strip from the vertex array.
  p.gl.calls.clear();
  // At width 1 the core would have no thickness at all, (1 - 1) / 2 = 0. GL's own smoothed line
  // takes over, and the offset lifts y from 5 to 7.
  p.drawer.PolyLineF(line, {colour, 1, MColorOp::AlphaBlend}, {0, 2});
  EXPECT_EQ(p.gl.Args("LineWidth"), std::vector<Args>({{1}}));
  EXPECT_EQ(p.gl.Args("DrawArrays"), std::vector<Args>({{Gl::LineStrip, 0, 3}}));
  EXPECT_EQ(p.gl.drawnVertices.back(), Args({0, 7, 10, 7, 20, 7}));

  // Two points, as written (the software drawer draws them): nothing.
  MPolygonT<MVector2DT<double>> two = Points({{0, 5}, {10, 5}});
  p.gl.calls.clear();
  p.drawer.PolyLineF(two, {colour, 4, MColorOp::AlphaBlend}, {0, 0});
  p.drawer.PaintHorizontalPolyLine(two, {colour, 4, MColorOp::AlphaBlend}, {0, 0});
  EXPECT_TRUE(p.gl.calls.empty());
}

TEST(MDrawerOpenGL, GraphCurvesWidenPixelSpacedSpansByAlternateNeighbours)
{
  Pass p;
  p.drawer.StartPainting({40, 40}, {1.0, 1.0});
  MColor const colour(200, 100, 50, 255);
  struct Case
  {
    char const* name;
    double spacing;
    Args core; ///< (x, top), (x, bottom) per point
  };
  // A spike at the middle point of five, width 4: spans of height 3 (m = 1.5); three passes (backward, forward,
  // backward) on points one pixel apart spread the spike's span one neighbour left, one right, one left again.
  Case const cases[] = {
    {"one pixel apart", 1.0,
     {0, -1.5, 0, 1.5, 1, -1.5, 1, 11.5, 2, -1.5, 2, 11.5, 3, -1.5, 3, 11.5, 4, -1.5, 4, 11.5}},
    {"two pixels apart: no passes", 2.0,
     {0, -1.5, 0, 1.5, 2, -1.5, 2, 1.5, 4, 8.5, 4, 11.5, 6, -1.5, 6, 1.5, 8, -1.5, 8, 1.5}},
  };
  for (Case const& c : cases)
  {
    MPolygonT<MVector2DT<double>> curve =
      Points({{0, 0}, {c.spacing, 0}, {2 * c.spacing, 10}, {3 * c.spacing, 0}, {4 * c.spacing, 0}});
    p.gl.calls.clear();
    p.gl.drawnVertices.clear();
    p.gl.drawnColors.clear();
    p.drawer.PaintHorizontalPolyLine(curve, {colour, 4, MColorOp::AlphaBlend}, {0, 0});
    ASSERT_EQ(p.gl.drawnVertices.size(), 3u) << c.name;
    EXPECT_EQ(p.gl.drawnVertices[2], c.core) << c.name;
    // The fringes start on the spans' tops and bottoms and ramp out to transparent along the unit normals.
    for (int i = 0; i < 5; ++i)
    {
      // The core stores x, top, x, bottom per point. Its entries 4i + 1 and 4i + 3 are therefore
      // the y values at which the upper and lower fringe must start for the strips to join without
      // a gap.
      EXPECT_EQ(p.gl.drawnVertices[0][4 * i + 1], c.core[4 * i + 1]) << c.name;
      EXPECT_EQ(p.gl.drawnVertices[1][4 * i + 1], c.core[4 * i + 3]) << c.name;
      // Here the inner, opaque vertex comes first in each pair, the reverse of the order in
      // PolyLineF's fringes.
      EXPECT_EQ(p.gl.drawnColors[0][8 * i + 3], 255) << c.name;
      EXPECT_EQ(p.gl.drawnColors[0][8 * i + 7], 0) << c.name;
    }
    EXPECT_EQ(p.gl.drawnVertices[0][3], -2.5f) << "the flat stretch's top ramps one pixel up";
    EXPECT_EQ(p.gl.drawnVertices[1][3], 2.5f) << "and its bottom one pixel down";
  }

  // Width 1 is PolyLineF's one-pixel strip, call for call.
  MPolygonT<MVector2DT<double>> curve = Points({{0, 3}, {1, 4}, {2, 6}});
  p.gl.calls.clear();
  p.drawer.PaintHorizontalPolyLine(curve, {colour, 1, MColorOp::AlphaBlend}, {2, 1});
  // The names are copied before the record is cleared, so that both ways of drawing the thin curve
  // can be compared in full.
  std::vector<std::string> const graph = p.gl.Names();
  std::vector<Args> const graphVertices = {p.gl.drawnVertices.back()};
  p.gl.calls.clear();
  p.drawer.PolyLineF(curve, {colour, 1, MColorOp::AlphaBlend}, {2, 1});
  EXPECT_EQ(p.gl.Names(), graph);
  EXPECT_EQ(p.gl.drawnVertices.back(), graphVertices[0]);
}

TEST(MDrawerOpenGL, AnAttachedFrameBufferGetsItsTextureAtTheLogicalSizeAndIsCopiedToTheWindow)
{
  Pass p;
  p.drawer.FrameBuffer = 7;
  p.drawer.FrameBufferTexture = 9;
  struct Step
  {
    MVector2DT<int> size;
    char npot;
    // A result of 2 means that the texture was defined anew and attached, 1 that the existing one
    // was kept.
    int result; ///< of the pass's UpdateFrameBuffer
    std::vector<Args> defined; ///< TexImage2D calls
  };
  // The steps share one drawer and depend on their order. The second repeats the size of the first
  // and must define nothing. The last asks for 300 by 200 again, but without NPOT support it has
  // to grow to 512 by 256.
  Step const steps[] = {
    {{300, 200}, 1, 2, {{Gl::Texture2D, 0, Gl::Rgb, 300, 200, 0, Gl::Rgb, Gl::UnsignedByte}}},
    {{300, 200}, 1, 1, {}},
    // Without NPOT textures: powers of two, at least 64.
    {{40, 2}, 0, 2, {{Gl::Texture2D, 0, Gl::Rgb, 64, 64, 0, Gl::Rgb, Gl::UnsignedByte}}},
    {{300, 200}, 0, 2, {{Gl::Texture2D, 0, Gl::Rgb, 512, 256, 0, Gl::Rgb, Gl::UnsignedByte}}},
  };
  for (Step const& s : steps)
  {
    // The switch is static and applies to all drawers, so it is set back to 1 after the loop.
    MDrawerOpenGL::NPOTTexturesSupported = s.npot;
    p.gl.calls.clear();
    p.drawer.StartPainting(s.size, {1.0, 1.0});
    EXPECT_EQ(p.gl.Args("TexImage2D"), s.defined) << s.size.x;
    EXPECT_EQ(p.gl.Args("BindFramebuffer").front(), Args({Gl::Framebuffer, 7}));
    EXPECT_TRUE(p.gl.Named("Clear").empty()) << "the frame buffer keeps what it holds";
    EXPECT_EQ(p.gl.Args("Viewport"), std::vector<Args>({{0, 0, double(s.size.x), double(s.size.y)}}));
    if (s.result == 2)
    {
      EXPECT_EQ(p.gl.Args("FramebufferTexture2D"), std::vector<Args>({{Gl::Framebuffer, Gl::ColorAttachment0,
                                                                       Gl::Texture2D, 9, 0}}));
      EXPECT_EQ(p.gl.Args("DrawBuffers"), std::vector<Args>({{1, Gl::ColorAttachment0}}));
    }
    // Asking again right after the pass confirms that the size just defined was remembered.
    EXPECT_EQ(p.drawer.UpdateFrameBuffer(), 1) << "kept at its size";
  }
  MDrawerOpenGL::NPOTTexturesSupported = 1;

  // The copy: the default frame buffer, the texture's bottom-up rows turned, nearest texels when unscaled.
  p.gl.calls.clear();
  p.drawer.FinishPainting();
  EXPECT_EQ(p.gl.Args("BindFramebuffer"), std::vector<Args>({{Gl::Framebuffer, 0}}));
  EXPECT_EQ(p.gl.Args("BlendFunc"), std::vector<Args>({{Gl::One, Gl::Zero}}));
  EXPECT_EQ(p.gl.Args("Vertex2f"), std::vector<Args>({{0, 0}, {300, 0}, {300, 200}, {0, 200}}));
  // The picture fills 300 × 200 texels of a 512 × 256 texture, so coordinates end at 300/512 and
  // 200/256, and the padding is never shown. The top of the window reads the highest row, because
  // GL stores the texture from the bottom up.
  EXPECT_EQ(p.gl.Args("TexCoord2f"),
            std::vector<Args>({{0, 200 / 256.0f}, {300 / 512.0f, 200 / 256.0f}, {300 / 512.0f, 0}, {0, 0}}));
  // At scale 1 texels and pixels match one to one, so nearest sampling copies them exactly, where
  // linear sampling could blur.
  EXPECT_EQ(p.gl.Args("TexParameteri").back(), Args({Gl::Texture2D, Gl::TextureMinFilter, Gl::Nearest}));

  // An incomplete buffer is abandoned: its names forgotten, frame buffer 0 bound, the pass painted directly.
  p.drawer.Clear();
  p.drawer.FrameBuffer = 7;
  p.drawer.FrameBufferTexture = 9;
  p.gl.framebufferStatus = 0x8CD6;
  p.gl.calls.clear();
  // The failed attempt must not cost the pass: the drawer unbinds the buffer, clears the window
  // itself and goes on. With the names forgotten, later passes do not try the same buffer again.
  p.drawer.StartPainting({50, 40}, {1.0, 1.0});
  EXPECT_EQ(p.drawer.FrameBuffer, 0u);
  EXPECT_EQ(p.drawer.FrameBufferTexture, 0u);
  EXPECT_EQ(p.gl.Args("BindFramebuffer"), std::vector<Args>({{Gl::Framebuffer, 7}, {Gl::Framebuffer, 0}}));
  EXPECT_EQ(p.gl.Named("Clear").size(), 1u);
  EXPECT_TRUE(p.gl.Named("DeleteTextures").empty());
  p.gl.calls.clear();
  // No buffer is attached any more, so the end of the pass has nothing to copy.
  p.drawer.FinishPainting();
  EXPECT_TRUE(p.gl.calls.empty());
}

// Mask discs and rounded corners under a blend that ignores the source alpha switch the alpha test on around each
// of their mask quads (and off after it), so only covered pixels change; the other operations blend the coverage
// and draw as before, and a masked blit of its own never tests (Copy replaces its whole rectangle, as in software).
TEST(MDrawerOpenGL, MaskShapesTestTheCoverageOnlyUnderBlendsWithoutSourceAlpha)
{
  struct Case
  {
    // A blend that ignores source alpha would write the mask's uncovered corners as well, turning
    // a disc into a square. For these operations the alpha test has to cut the shape out.
    MColorOp::Enum op;
    bool tested;
  };
  Case const cases[] = {{MColorOp::Copy, true},        {MColorOp::Modulate, true},  {MColorOp::Invert, true},
                        {MColorOp::Subtract, true},    {MColorOp::AlphaBlend, false}, {MColorOp::Add, false},
                        {MColorOp::Enum(0), false}};
  for (Case const& c : cases)
    for (int pieces : {1, 4})
    {
      Pass p;
      p.drawer.StartPainting({100, 100}, {1.0, 1.0});
      p.gl.calls.clear();
      if (pieces == 1)
        p.drawer.FillCircle({50, 50}, 5, MColor(10, 20, 30, 255), c.op);
      else
        p.drawer.FillRoundRectangle({10, 10, 60, 50}, 4, MColor(10, 20, 30, 255), c.op);
      int on = 0, off = 0, quadsTested = 0;
      bool testing = false;
      // The calls are replayed in order with the state of the alpha test tracked. Counting Enable
      // and Disable alone would not notice a test left on across the plain fills between the
      // corners.
      for (GlCall const& call : p.gl.calls)
      {
        if (call.name == "Enable" && call.args == Args{double(Gl::AlphaTest)})
        {
          EXPECT_FALSE(testing);
          testing = true;
          ++on;
        }
        if (call.name == "Disable" && call.args == Args{double(Gl::AlphaTest)})
        {
          EXPECT_TRUE(testing);
          testing = false;
          ++off;
        }
        if (call.name == "Begin" && testing)
          ++quadsTested;
      }
      int const expected = c.tested ? pieces : 0;
      EXPECT_EQ(on, expected) << int(c.op) << " " << pieces;
      EXPECT_EQ(off, expected) << int(c.op) << " " << pieces;
      EXPECT_EQ(quadsTested, expected) << "only the mask quads, not the rectangle's plain middle parts";
      EXPECT_EQ(p.gl.Args("AlphaFunc").size(), std::size_t(expected));
      for (Args const& a : p.gl.Args("AlphaFunc"))
        EXPECT_EQ(a, (Args{double(Gl::Greater), 0.0}));
    }
  // A transparent Copy colour still marks the disc: alpha 1 passes the test where the mask covers.
  Pass p;
  p.drawer.StartPainting({100, 100}, {1.0, 1.0});
  p.gl.calls.clear();
  // The test sees coverage multiplied by the colour's alpha. With alpha 0 the product is 0
  // everywhere and the disc would vanish, so the drawer raises it to 1. Copy does not blend by
  // alpha, so the colour written is unaffected.
  p.drawer.FillCircle({50, 50}, 5, MColor(10, 20, 30, 0), MColorOp::Copy);
  EXPECT_EQ(p.gl.Args("Color4ub"), std::vector<Args>({{10, 20, 30, 1}}));
  // A masked blit of its own keeps Copy's meaning: the rectangle becomes the coloured mask, untested.
  MAlphaMask mask;
  mask.Create({8, 8});
  // With a mask of zeros a coverage test would discard the whole rectangle. Here it must still be
  // drawn, because Copy replaces it with the mask's result.
  mask.Fill(0);
  p.gl.calls.clear();
  p.drawer.AlphaMask({0, 0, 7, 7}, mask, {0, 0}, MColor(10, 20, 30, 255), MColorOp::Copy);
  EXPECT_TRUE(p.gl.Args("AlphaFunc").empty());
  EXPECT_FALSE(p.gl.Named("Begin").empty());
}

namespace
{
  /// The test style with an inactive colour of its own.
  struct InactiveStyle : MTestStyle
  {
    MColor Inactive;
    MColor GetInactiveColor(MControl*) override { return Inactive; }
  };
} // namespace

// The end of a pass lays the style's inactive colour over the whole window, alpha blended, where the window wants
// it: an inactive window, or any with a modal child open; not an active one, not an inactive embedded one while
// embedded windows take no keyboard, and never a colour of alpha 0. The overlay covers the whole surface whatever
// clip the last control left.
TEST(MDrawerOpenGL, AnInactiveWindowGetsTheStylesInactiveColourOverItAtTheEndOfAPass)
{
  struct Case
  {
    char const* name;
    bool active;
    bool embedded;
    bool keyboard;
    bool modalChild;
    unsigned char alpha;
    bool overlay;
  };
  Case const cases[] = {
    {"inactive", false, false, true, false, 96, true},
    {"active", true, false, true, false, 96, false},
    {"active with a modal child", true, false, true, true, 96, true},
    {"inactive, colour of alpha 0", false, false, true, false, 0, false},
    {"embedded, keyboard off", false, true, false, false, 96, false},
    {"embedded, keyboard on", false, true, true, false, 96, true},
    {"embedded, keyboard off, modal child", false, true, false, true, 96, true},
    {"not embedded, keyboard off", false, false, false, false, 96, true},
  };
  for (Case const& c : cases)
  {
    MGuiTestBed bed;
    // The style is declared before the window and so outlives it. The window holds a plain pointer
    // to it.
    InactiveStyle style;
    style.Inactive = MColor(10, 20, 30, c.alpha);
    auto window = bed.MakeWindow({64, 48});
    window->SetStyle(&style);
    window->SetFlag(MControl::Flag::WindowActive, c.active);
    window->SetFlag2(MControl::Flag2::Embedded, c.embedded);
    MWindows::EnablePluginKeyboardInput = c.keyboard;
    // The dialog is declared after its owner window and is therefore destroyed before it.
    std::unique_ptr<MControl> dialog;
    if (c.modalChild)
    {
      dialog = bed.MakeWindow({20, 20}, "Dialog");
      dialog->SetOwnerWindow(window.get());
      dialog->SetFlag(MControl::Flag::Modal, true);
      // The dialog has to be shown before it counts as the window's modal child, which the next
      // line confirms before the case goes on.
      bed.System.Show(*dialog);
      ASSERT_EQ(window->GetModalChild(), dialog.get()) << c.name;
    }
    // WantsInactiveOverlay decides from the state of the window alone. It still says yes in the
    // case with alpha 0, where FinishPainting then finds nothing visible to draw.
    EXPECT_EQ(MDrawerOpenGL::WantsInactiveOverlay(*window), c.overlay || c.alpha == 0) << c.name;
    Pass p;
    p.drawer.Control = window.get();
    p.drawer.StartPainting({64, 48}, {1.0, 1.0});
    p.drawer.SetClipRect({5, 5, 9, 9}); // the last control's clip
    // This fill sends the small clip to GL. Without a new scissor box at the end of the pass, the
    // overlay would be confined to those 5 by 5 pixels.
    p.drawer.FillRectangle({5, 5, 9, 9}, MColor(1, 2, 3, 255), MColorOp::Copy);
    p.gl.calls.clear();
    p.drawer.FinishPainting();
    if (c.overlay)
    {
      EXPECT_EQ(p.gl.Args("Scissor"), std::vector<Args>({{0, 0, 64, 48}})) << c.name;
      EXPECT_EQ(p.gl.Args("Color4ub"), std::vector<Args>({{10, 20, 30, double(c.alpha)}})) << c.name;
      EXPECT_EQ(p.gl.Args("BlendFunc"), std::vector<Args>({{double(Gl::SrcAlpha), double(Gl::OneMinusSrcAlpha)}}))
        << c.name;
      // The overlay is an ordinary fill of 0..63 by 0..47, half a pixel larger on each side, so it
      // reaches the edges of the surface exactly.
      EXPECT_EQ(p.gl.Args("Vertex2f"), std::vector<Args>({{-0.5, -0.5}, {63.5, -0.5}, {63.5, 47.5}, {-0.5, 47.5}}))
        << c.name;
    }
    else
    {
      EXPECT_TRUE(p.gl.calls.empty()) << c.name;
    }
    window->SetStyle(nullptr);
  }
  // The keyboard switch is static and was changed by each case, so it is put back for the tests
  // that follow.
  MWindows::EnablePluginKeyboardInput = 1;
}
