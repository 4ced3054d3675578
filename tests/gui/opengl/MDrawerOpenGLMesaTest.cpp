// The GPU drawer on Mesa's software rasterizer through an EGL pbuffer (no display or GPU), read back and compared
// exactly where GL's rules are exact, against the software drawer pixel for pixel, and against numpy's model of the
// blend functions. EGL and Mesa come with the project's set-up: without them these tests fail.

#include "gui/opengl/MDrawerOpenGL.h"

#include "data/streams/MFileStream.h"
#include "gui/MFont.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "platform/opengl/MGlContext.h"
#include "support/MPythonOracle.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace
{
  /// A pbuffer of the process-wide context, current for the fixture's life, and a drawer over it.
  class MesaPass : public ::testing::Test
  {
  protected:
    /// Opens a `width` × `height` surface; a missing EGL or driver fails the test.
    bool Open(int width, int height)
    {
      std::string why;
      MPlatform::GlContext* context = MPlatform::GlContext::Global(&why);
      if (!context)
      {
        ADD_FAILURE() << "no EGL context on Mesa (scripts/setup installs libegl-mesa0 and libgl1-mesa-dri): " << why;
        return false;
      }
      surface = std::make_unique<MPlatform::GlPbuffer>(*context, width, height);
      if (!surface->IsValid())
      {
        ADD_FAILURE() << "no pbuffer of " << width << " x " << height;
        return false;
      }
      current = std::make_unique<MPlatform::GlCurrent>(*context, surface.get());
      if (!current->IsCurrent())
      {
        ADD_FAILURE() << "the context cannot be made current";
        return false;
      }
      drawer = std::make_unique<MDrawerOpenGL>(context->Api());
      return true;
    }
    /// The surface read back, top row first.
    MBitmap ReadBack()
    {
      MBitmap image(MVector2DT<int>(surface->GetWidth(), surface->GetHeight()));
      MPlatform::ReadPixelsTopDown(drawer->GetGl(), surface->GetWidth(), surface->GetHeight(),
                                   reinterpret_cast<unsigned char*>(image.GetPixels()));
      return image;
    }
    void TearDown() override
    {
      drawer.reset();
      current.reset();
      surface.reset();
    }

    std::unique_ptr<MPlatform::GlPbuffer> surface;
    std::unique_ptr<MPlatform::GlCurrent> current;
    std::unique_ptr<MDrawerOpenGL> drawer;
  };

  MColor const Black(0, 0, 0, 255);

  MColor At(MBitmap const& image, int x, int y) { return image.GetPixels()[y * image.GetWidth() + x]; }

  bool Same(MColor a, MColor b) { return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A; }

  std::string Text(MColor c)
  {
    std::ostringstream out;
    out << "(" << int(c.R) << ", " << int(c.G) << ", " << int(c.B) << ", " << int(c.A) << ")";
    return out.str();
  }

  /// Writes both images and their difference (scaled ×16) as PNG beside the test, for a failed comparison.
  void WriteFailureImages(std::string const& name, MBitmap const& gl, MBitmap const& software)
  {
    MBitmap difference(gl.GetSize());
    for (int i = 0; i < gl.GetWidth() * gl.GetHeight(); ++i)
    {
      MColor const a = gl.GetPixels()[i], b = software.GetPixels()[i];
      auto d = [](int x, int y) { return static_cast<unsigned char>(std::min(255, std::abs(x - y) * 16)); };
      difference.GetPixels()[i] = MColor(d(a.R, b.R), d(a.G, b.G), d(a.B, b.B), 255);
    }
    gl.SavePNG(MStringT<60>((name + "_gl.png").c_str()));
    software.SavePNG(MStringT<60>((name + "_software.png").c_str()));
    difference.SavePNG(MStringT<60>((name + "_difference.png").c_str()));
  }
} // namespace

TEST_F(MesaPass, TheContextIsMesasSoftwareRasterizer)
{
  ASSERT_TRUE(Open(8, 8));
  MPlatform::GlContext* context = MPlatform::GlContext::GlobalIfAny();
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->IsSoftwareRasterizer()) << context->Renderer();
  EXPECT_GE(context->MaxTextureSize(), 4096);
}

TEST_F(MesaPass, APassClearsToOpaqueBlackAndAOnePixelFillColoursExactlyThatPixel)
{
  ASSERT_TRUE(Open(12, 10));
  drawer->StartPainting({12, 10}, {1.0, 1.0});
  drawer->FillRectangle({3, 4, 3, 4}, MColor(200, 100, 50, 255), MColorOp::Copy);
  drawer->FinishPainting();
  MBitmap const image = ReadBack();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
    {
      MColor const expected = (x == 3 && y == 4) ? MColor(200, 100, 50, 255) : Black;
      ASSERT_TRUE(Same(At(image, x, y), expected)) << x << ", " << y << ": " << Text(At(image, x, y));
    }
}

TEST_F(MesaPass, TheUnscaledScissorBoxPassesOnePixelMoreAtTheRightAndTheBottom)
{
  ASSERT_TRUE(Open(50, 100));
  drawer->StartPainting({50, 100}, {1.0, 1.0});
  drawer->SetClipRect({10, 20, 29, 39});
  drawer->FillRectangle({0, 0, 49, 99}, MColor(255, 255, 255, 255), MColorOp::Copy);
  MBitmap const image = ReadBack();
  int count = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 50; ++x)
    {
      bool const inside = x >= 10 && x <= 30 && y >= 20 && y <= 40;
      EXPECT_TRUE(Same(At(image, x, y), inside ? MColor(255, 255, 255, 255) : Black)) << x << ", " << y;
      count += At(image, x, y).R == 255;
    }
  EXPECT_EQ(count, 441);
}

namespace
{
  struct Fill
  {
    MRectT<int> r;
    MColor color;
    MColorOp::Enum op;
  };

  /// A background of opaque fills with differing channels, for the operations that read the destination.
  std::vector<Fill> Background()
  {
    return {{{0, 0, 63, 47}, MColor(40, 90, 200, 255), MColorOp::Copy},
            {{8, 4, 40, 30}, MColor(250, 30, 120, 255), MColorOp::Copy},
            {{30, 20, 60, 44}, MColor(128, 255, 0, 255), MColorOp::Copy},
            {{2, 36, 20, 46}, MColor(255, 255, 255, 255), MColorOp::Copy}};
  }

  void Paint(MDrawer& drawer, std::vector<Fill> const& fills)
  {
    for (Fill const& f : fills)
      drawer.FillRectangle(f.r, f.color, f.op);
  }
} // namespace

// The operations whose GL blend function is the software drawer's operation at opaque colours (Copy, Modulate,
// Invert, Add) and AlphaBlend at α 128, in red, green and blue (a window shows no alpha; GL blends it like the
// colour, the software drawer keeps it opaque). Subtract is GL's destination × (1 − source), not a difference: it is
// checked against numpy's model below.
TEST_F(MesaPass, FillsMatchTheSoftwareDrawer)
{
  struct Case
  {
    char const* name;
    std::vector<Fill> fills;
    int tolerance;
  };
  Case const cases[] = {
    {"copy", {{{5, 5, 20, 20}, MColor(10, 200, 30, 255), MColorOp::Copy}, {{18, 3, 25, 40}, MColor(7, 7, 7, 255),
                                                                            MColorOp::Copy}},
     1},
    // The software blend divides by 256 and truncates where GL divides by 255 and rounds: up to 2 apart.
    {"alpha_blend", {{{5, 5, 50, 8}, MColor(200, 10, 90, 128), MColorOp::AlphaBlend},
                     {{-5, 10, 70, 12}, MColor(0, 250, 250, 128), MColorOp::AlphaBlend},
                     {{40, 40, 30, 14}, MColor(255, 255, 0, 128), MColorOp::AlphaBlend}},
     2},
    {"alpha_blend_layered", {{{5, 5, 50, 40}, MColor(200, 10, 90, 128), MColorOp::AlphaBlend},
                             {{-5, 10, 70, 12}, MColor(0, 250, 250, 128), MColorOp::AlphaBlend},
                             {{40, 40, 30, 2}, MColor(255, 255, 0, 128), MColorOp::AlphaBlend}},
     2},
    {"reversed_and_outside", {{{70, 60, -4, -3}, MColor(1, 2, 3, 255), MColorOp::Copy},
                              {{100, 100, 120, 120}, MColor(255, 0, 0, 255), MColorOp::Copy}},
     1},
    {"modulate", {{{5, 5, 50, 40}, MColor(200, 128, 60, 255), MColorOp::Modulate}}, 1},
    {"invert", {{{5, 5, 50, 40}, MColor(255, 255, 255, 255), MColorOp::Invert}}, 1},
    {"add", {{{5, 5, 50, 40}, MColor(100, 50, 200, 255), MColorOp::Add}}, 1},
  };
  ASSERT_TRUE(Open(64, 48));
  for (Case const& c : cases)
  {
    std::vector<Fill> scene = Background();
    scene.insert(scene.end(), c.fills.begin(), c.fills.end());
    drawer->StartPainting({64, 48}, {1.0, 1.0});
    Paint(*drawer, scene);
    drawer->FinishPainting();
    MBitmap const gl = ReadBack();

    MBitmap software(MVector2DT<int>(64, 48));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    Paint(reference, scene);

    int worst = 0;
    for (int i = 0; i < 64 * 48; ++i)
    {
      MColor const a = gl.GetPixels()[i], b = software.GetPixels()[i];
      worst = std::max({worst, std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B)});
    }
    std::printf("%s: largest difference %d\n", c.name, worst);
    EXPECT_LE(worst, c.tolerance) << c.name;
    if (worst > c.tolerance)
      WriteFailureImages(std::string("MDrawerOpenGL_fills_") + c.name, gl, software);
  }
}

// Copy, Add, Subtract, Invert, Modulate and AlphaBlend over a layered scene, against numpy's model of GL's blend
// functions: every channel, alpha included, within 1.
TEST_F(MesaPass, BlendFunctionsMatchNumpysModelOfGlBlending)
{
  if (!MPythonOracle::IsConfigured())
  {
    VH_SKIP_OR_FAIL("numpy oracle not configured");
    return;
  }
  std::vector<Fill> scene = Background();
  std::vector<Fill> const ops = {
    {{5, 5, 50, 20}, MColor(200, 128, 60, 255), MColorOp::Modulate},
    {{10, 15, 30, 40}, MColor(255, 255, 255, 255), MColorOp::Invert},
    {{25, 2, 60, 25}, MColor(100, 50, 200, 90), MColorOp::Add},
    {{0, 30, 63, 45}, MColor(100, 50, 200, 255), MColorOp::Subtract},
    {{35, 10, 45, 47}, MColor(30, 60, 90, 128), MColorOp::AlphaBlend},
    {{50, 0, 55, 47}, MColor(9, 99, 199, 255), MColorOp::Copy},
    {{12, 12, 20, 20}, MColor(255, 0, 0, 77), MColorOp::Subtract},
  };
  scene.insert(scene.end(), ops.begin(), ops.end());
  ASSERT_TRUE(Open(64, 48));
  drawer->StartPainting({64, 48}, {1.0, 1.0});
  Paint(*drawer, scene);
  drawer->FinishPainting();
  MBitmap const gl = ReadBack();

  std::ostringstream input;
  input << "64 48\n";
  for (Fill const& f : scene)
    input << f.r.left << ' ' << f.r.top << ' ' << f.r.right << ' ' << f.r.bottom << ' ' << int(f.color.R) << ' '
          << int(f.color.G) << ' ' << int(f.color.B) << ' ' << int(f.color.A) << ' ' << int(f.op) << '\n';
  MPythonOracle oracle("tests/gui/opengl/blend_oracle.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const hex = oracle.Output();
  ASSERT_EQ(hex.size(), std::size_t(64 * 48 * 4 * 2));
  unsigned char const* bytes = reinterpret_cast<unsigned char const*>(gl.GetPixels());
  int worst = 0;
  for (std::size_t i = 0; i < std::size_t(64 * 48 * 4); ++i)
  {
    int const expected = std::stoi(hex.substr(i * 2, 2), nullptr, 16);
    worst = std::max(worst, std::abs(int(bytes[i]) - expected));
  }
  std::printf("largest difference to numpy: %d\n", worst);
  EXPECT_LE(worst, 1);
}

namespace
{
  /// A bitmap with varied colours and alphas: pixel (x, y) is (7x, 11y, 5(x + y), 40 + 3x + 2y) (bytes wrap).
  MBitmap Pattern(int width, int height)
  {
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        bitmap.GetPixels()[y * width + x] =
          MColor(static_cast<unsigned char>(7 * x), static_cast<unsigned char>(11 * y),
                 static_cast<unsigned char>(5 * (x + y)), static_cast<unsigned char>(std::min(255, 40 + 3 * x + 2 * y)));
    return bitmap;
  }
} // namespace

// One-to-one blits against the software drawer in red, green and blue: copies exact, blending within 2 (the software
// blend divides by 256 and truncates where GL divides by 255 and rounds). Copied sources are opaque: a copy carries
// the texel's alpha into GL's surface, which a window does not show.
TEST_F(MesaPass, OneToOneBlitsMatchTheSoftwareDrawer)
{
  struct Case
  {
    char const* name;
    MRectT<int> dest;
    MVector2DT<int> origin;
    unsigned char alpha;
    MColorOp::Enum op;
    bool opaque;
    int tolerance;
  };
  Case const cases[] = {
    {"copy", {4, 3, 40, 30}, {0, 0}, 255, MColorOp::Copy, true, 0},
    {"copy_cut", {20, 10, 90, 90}, {10, 5}, 255, MColorOp::Copy, true, 0},
    {"alpha_blend_per_pixel", {4, 3, 40, 30}, {2, 1}, 255, MColorOp::AlphaBlend, false, 2},
    {"alpha_blend_128", {10, 10, 50, 40}, {0, 0}, 128, MColorOp::AlphaBlend, false, 2},
  };
  ASSERT_TRUE(Open(64, 48));
  for (Case const& c : cases)
  {
    MBitmap source = Pattern(36, 30);
    if (c.opaque)
      for (int i = 0; i < 36 * 30; ++i)
        source.GetPixels()[i].A = 255;
    drawer->StartPainting({64, 48}, {1.0, 1.0});
    Paint(*drawer, Background());
    drawer->BitBlt(c.dest, source, c.origin, c.alpha, c.op);
    drawer->FinishPainting();
    MBitmap const gl = ReadBack();

    MBitmap software(MVector2DT<int>(64, 48));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    Paint(reference, Background());
    reference.BitBlt(c.dest, source, c.origin, c.alpha, c.op);

    int worst = 0;
    for (int i = 0; i < 64 * 48; ++i)
    {
      MColor const a = gl.GetPixels()[i], b = software.GetPixels()[i];
      worst = std::max({worst, std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B)});
    }
    std::printf("%s: largest difference %d\n", c.name, worst);
    EXPECT_LE(worst, c.tolerance) << c.name;
    if (worst > c.tolerance)
      WriteFailureImages(std::string("MDrawerOpenGL_blit_") + c.name, gl, software);
  }
}

TEST_F(MesaPass, TilingStartsAtTheDestinationsTopLeft)
{
  ASSERT_TRUE(Open(40, 30));
  MBitmap source = Pattern(10, 10);
  for (int i = 0; i < 100; ++i)
    source.GetPixels()[i].A = 255;
  MRectT<int> const from(2, 3, 4, 4); // a 3 × 2 tile
  MRectT<int> const dest(5, 6, 25, 20);
  drawer->StartPainting({40, 30}, {1.0, 1.0});
  drawer->PatBltFromRect(dest, source, from, 255, MColorOp::Copy);
  MBitmap const image = ReadBack();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
    {
      bool const inside = x >= dest.left && x <= dest.right && y >= dest.top && y <= dest.bottom;
      MColor const expected =
        inside ? source.GetPixels()[(from.top + (y - dest.top) % 2) * 10 + from.left + (x - dest.left) % 3] : Black;
      ASSERT_TRUE(Same(At(image, x, y), expected)) << x << ", " << y << ": " << Text(At(image, x, y)) << " for "
                                                   << Text(expected);
    }
}

namespace
{
  int LargestDifference(MBitmap const& a, MBitmap const& b)
  {
    int worst = 0;
    for (int i = 0; i < a.GetWidth() * a.GetHeight(); ++i)
    {
      MColor const p = a.GetPixels()[i], q = b.GetPixels()[i];
      worst = std::max({worst, std::abs(p.R - q.R), std::abs(p.G - q.G), std::abs(p.B - q.B)});
    }
    return worst;
  }
  /// A w × h mask whose coverage runs through every value along both axes.
  void FillRampMask(MAlphaMask& mask, int w, int h)
  {
    mask.Create({w, h});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        mask.GetBytes()[y * w + x] = static_cast<unsigned char>((x * 37 + y * 91) % 256);
  }

  /// DejaVu Sans at 16 px (the set-up installs it); the caller checks it loaded.
  void LoadDejaVuSans(MFont& font)
  {
    MFont::Init();
    MFileStream file(MString("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                     MSet<unsigned char>{MFileStream::ModeRead});
    font.LoadFile(file, 0, 0, -16, 0);
  }
} // namespace

// Masks and text in a colour against the software drawer: within 1 at opaque Copy (the coverage alone), within 2
// where the coverage blends (the software blend's rounding, as for the fills).
TEST_F(MesaPass, MasksAndTextMatchTheSoftwareDrawer)
{
  MAlphaMask mask;
  FillRampMask(mask, 23, 17);
  MFont font;
  LoadDejaVuSans(font);
  ASSERT_NE(font.GetProcessor(), nullptr) << "DejaVu Sans comes with the set-up";
  struct Case
  {
    char const* name;
    MColor color;
    MColorOp::Enum op;
    int tolerance;
  };
  Case const cases[] = {
    {"opaque", MColor(250, 240, 10, 255), MColorOp::AlphaBlend, 2},
    {"alpha_128", MColor(20, 240, 200, 128), MColorOp::AlphaBlend, 2},
  };
  ASSERT_TRUE(Open(96, 48));
  for (Case const& c : cases)
  {
    auto paint = [&](MDrawer& d) {
      Paint(d, Background());
      d.AlphaMask({3, 2, 40, 40}, mask, {0, 0}, c.color, c.op);
      d.AlphaMask({30, 20, 45, 30}, mask, {5, 3}, c.color, c.op);
      d.AlignedTextOutCore(font, {40, 4, 95, 40}, MStringT<60>("Vh gQ"), MSet<char>{}, c.color, c.op);
    };
    drawer->StartPainting({96, 48}, {1.0, 1.0});
    paint(*drawer);
    MBitmap const gl = ReadBack();
    MBitmap software(MVector2DT<int>(96, 48));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    paint(reference);
    MBitmap plain(MVector2DT<int>(96, 48));
    plain.Fill(Black);
    MDrawerToMBitmap background(plain);
    Paint(background, Background());
    int inked = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 46; x < 96; ++x)
        inked += !Same(gl.GetPixels()[y * 96 + x], plain.GetPixels()[y * 96 + x]);
    EXPECT_GT(inked, 60) << c.name << ": the text was drawn";
    int const worst = LargestDifference(gl, software);
    std::printf("%s: largest difference %d\n", c.name, worst);
    EXPECT_LE(worst, c.tolerance) << c.name;
    if (worst > c.tolerance)
      WriteFailureImages(std::string("MDrawerOpenGL_masks_") + c.name, gl, software);
  }
  font.Clear();
  MFont::Close();
}

// Smoothed one-pixel lines and outlines against the software drawer, white on black: every pixel lies within 1.5
// pixels of an edge, so each is within 128, and the ink of each shape (its summed coverage) within 4 %. GL's smoothed
// line is one pixel wide across its direction, the software line one pixel per step along its major axis: a slanted
// GL line carries more ink by its length over its major-axis extent, which the comparison allows for.
TEST_F(MesaPass, LinesAndOutlinesMatchTheSoftwareDrawersCoverage)
{
  MLineParams const white{MColor(255, 255, 255, 255), 1, MColorOp::AlphaBlend};
  MPolygonT<MVector2DT<int>> zigzag;
  for (MVector2DT<int> point : {MVector2DT<int>(4, 40), MVector2DT<int>(20, 30), MVector2DT<int>(36, 40),
                                MVector2DT<int>(52, 30)})
    zigzag.Add(point);
  struct Case
  {
    char const* name;
    std::function<void(MDrawer&)> draw;
    double slant; ///< length over major-axis extent
  };
  Case const cases[] = {
    {"horizontal", [&](MDrawer& d) { d.Line({5, 10}, {50, 10}, white); }, 1.0},
    {"vertical", [&](MDrawer& d) { d.Line({30, 3}, {30, 44}, white); }, 1.0},
    {"diagonal", [&](MDrawer& d) { d.Line({3, 3}, {43, 33}, white); }, 50.0 / 40.0},
    {"strip",
     [&](MDrawer& d) {
       d.LineTo({5, 5}, white);
       d.LineTo({40, 5}, white);
       d.LineTo({40, 40}, white);
       d.LineFinish();
     },
     1.0},
    {"polyline", [&](MDrawer& d) { d.PolyLine(zigzag, white, {0, 0}); }, std::hypot(16.0, 10.0) / 16.0},
    {"rectangle", [&](MDrawer& d) { d.Rectangle({6, 7, 50, 40}, MColor(255, 255, 255, 255), MColorOp::AlphaBlend); },
     1.0},
  };
  ASSERT_TRUE(Open(64, 48));
  for (Case const& c : cases)
  {
    drawer->StartPainting({64, 48}, {1.0, 1.0});
    c.draw(*drawer);
    MBitmap const gl = ReadBack();
    MBitmap software(MVector2DT<int>(64, 48));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    c.draw(reference);
    long long inkGl = 0, inkSoftware = 0;
    for (int i = 0; i < 64 * 48; ++i)
    {
      inkGl += gl.GetPixels()[i].R;
      inkSoftware += software.GetPixels()[i].R;
    }
    int const worst = LargestDifference(gl, software);
    double const inkRatio = double(inkGl) / double(std::max(1LL, inkSoftware)) / c.slant;
    std::printf("%s: largest difference %d, ink ratio %.4f\n", c.name, worst, inkRatio);
    EXPECT_LE(worst, 128) << c.name;
    EXPECT_NEAR(inkRatio, 1.0, 0.04) << c.name;
    if (worst > 128 || std::fabs(inkRatio - 1.0) > 0.04)
      WriteFailureImages(std::string("MDrawerOpenGL_lines_") + c.name, gl, software);
  }
}

// Discs and rings, white on black. Mask discs (radius up to 64) against the software drawer: within 2 farther than
// 1.5 pixels from the radius, within 128 nearer, the ink within 4 %. Larger discs are the feathered polygon, solid to
// r - 0.5 and transparent from r + 0.5: against that model's coverage clamp(r + 0.5 - d, 0, 1) and its area
// (pi r squared), and against the software drawer away from the edge. (The software drawer's and the masks' 50 %
// edge lies half a pixel farther out, at about r + 0.5: its discs hold about (r + 0.5)² / r² of the polygon's ink.)
// Rings: GL's smoothed one-pixel line loop, within 128 of the software ring on the edge; its ink, less than 2 pi r
// where the smoothed segments overlap at their joins, within 6 % of the software ring's (a ring of 44 points at
// radius 10 holds about 5 % more).
TEST_F(MesaPass, CirclesMatchTheSoftwareDrawerAndTheirGeometry)
{
  struct Case
  {
    char const* name;
    int radius;
    bool filled;
    MColor color;
  };
  Case const cases[] = {
    {"disc_1", 1, true, MColor(255, 255, 255, 255)},     {"disc_5", 5, true, MColor(255, 255, 255, 255)},
    {"disc_30", 30, true, MColor(255, 255, 255, 255)},   {"disc_64", 64, true, MColor(255, 255, 255, 255)},
    {"disc_65", 65, true, MColor(255, 255, 255, 255)},   {"disc_80", 80, true, MColor(255, 255, 255, 255)},
    {"disc_30_a128", 30, true, MColor(255, 255, 255, 128)}, {"ring_10", 10, false, MColor(255, 255, 255, 255)},
    {"ring_70", 70, false, MColor(255, 255, 255, 255)},
  };
  int const side = 180;
  MVector2DT<int> const centre(90, 88);
  constexpr double Pi = 3.14159265358979323846;
  ASSERT_TRUE(Open(side, side));
  for (Case const& c : cases)
  {
    auto draw = [&](MDrawer& d) {
      if (c.filled)
        d.FillCircle(centre, c.radius, c.color, MColorOp::AlphaBlend);
      else
        d.Circle(centre, c.radius, c.color, MColorOp::AlphaBlend);
    };
    drawer->StartPainting({side, side}, {1.0, 1.0});
    draw(*drawer);
    MBitmap const gl = ReadBack();
    MBitmap software(MVector2DT<int>(side, side));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    draw(reference);
    bool const polygon = c.filled && c.radius > 64;
    int inner = 0, edge = 0;
    long long inkGl = 0, inkSoftware = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
      {
        int const a = gl.GetPixels()[y * side + x].R, b = software.GetPixels()[y * side + x].R;
        inkGl += a;
        inkSoftware += b;
        double const d = std::hypot(x - centre.x, y - centre.y);
        if (std::fabs(d - c.radius) > 1.5)
          inner = std::max(inner, std::abs(a - b));
        else
        {
          int const model = static_cast<int>(std::lround(255.0 * std::clamp(c.radius + 0.5 - d, 0.0, 1.0)));
          edge = std::max(edge, std::abs(a - (polygon ? model : b)));
        }
      }
    double const expectedInk = polygon ? Pi * c.radius * c.radius * 255 : double(inkSoftware);
    double const ratio = double(inkGl) / expectedInk;
    std::printf("%s: largest difference %d away from the edge, %d on it, ink ratio %.4f\n", c.name, inner, edge,
                ratio);
    EXPECT_LE(inner, 2) << c.name;
    EXPECT_LE(edge, 128) << c.name;
    double const inkTolerance = c.filled ? 0.04 : 0.06;
    EXPECT_NEAR(ratio, 1.0, inkTolerance) << c.name;
    if (inner > 2 || edge > 128 || std::fabs(ratio - 1.0) > inkTolerance)
      WriteFailureImages(std::string("MDrawerOpenGL_circles_") + c.name, gl, software);
  }
}

// Filled rounded rectangles against the software drawer, white (opaque and at alpha 128) on black: within 2 away from
// the corners' arcs, within 128 near them, the ink within 4 %; the outline against it within 128, ink within 6 %.
TEST_F(MesaPass, RoundedRectanglesMatchTheSoftwareDrawer)
{
  struct Case
  {
    char const* name;
    MRectT<int> r;
    int radius;
    bool filled;
    MColor color;
    double inkTolerance;
  };
  Case const cases[] = {
    {"fill_r4", {10, 8, 60, 40}, 4, true, MColor(255, 255, 255, 255), 0.04},
    {"fill_r12_a128", {10, 8, 90, 60}, 12, true, MColor(255, 255, 255, 128), 0.04},
    // The GPU rule limits the corners of a 10 × 10 rectangle to k = 4, a mask with arcs of radius 3; the software
    // drawer rounds it further: about 8 % more ink here, by design.
    {"fill_r100_small", {20, 20, 29, 29}, 100, true, MColor(255, 255, 255, 255), 0.09},
    {"fill_r1", {5, 5, 30, 30}, 1, true, MColor(255, 255, 255, 255), 0.04},
    {"outline_r6", {10, 8, 60, 40}, 6, false, MColor(255, 255, 255, 255), 0.06},
  };
  int const side = 100;
  ASSERT_TRUE(Open(side, side));
  for (Case const& c : cases)
  {
    auto draw = [&](MDrawer& d) {
      if (c.filled)
        d.FillRoundRectangle(c.r, c.radius, c.color, MColorOp::AlphaBlend);
      else
        d.RoundRectangle(c.r, c.radius, c.color, MColorOp::AlphaBlend);
    };
    drawer->StartPainting({side, side}, {1.0, 1.0});
    draw(*drawer);
    MBitmap const gl = ReadBack();
    MBitmap software(MVector2DT<int>(side, side));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    draw(reference);
    int const k = std::min((std::min(c.r.right - c.r.left, c.r.bottom - c.r.top)) / 2, c.radius);
    int inner = 0, edge = 0;
    long long inkGl = 0, inkSoftware = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
      {
        int const a = gl.GetPixels()[y * side + x].R, b = software.GetPixels()[y * side + x].R;
        inkGl += a;
        inkSoftware += b;
        // Near an edge: within 1.5 of the outline of the rectangle (corner arcs included, boxed generously).
        bool const nearX = std::abs(x - c.r.left) <= 1 || std::abs(x - c.r.right) <= 1;
        bool const nearY = std::abs(y - c.r.top) <= 1 || std::abs(y - c.r.bottom) <= 1;
        bool const inCorner = (x < c.r.left + k + 2 || x > c.r.right - k - 2) &&
                              (y < c.r.top + k + 2 || y > c.r.bottom - k - 2);
        bool const nearEdge = nearX || nearY || inCorner || !c.filled;
        (nearEdge ? edge : inner) = std::max(nearEdge ? edge : inner, std::abs(a - b));
      }
    double const ratio = double(inkGl) / double(std::max(1LL, inkSoftware));
    std::printf("%s: largest difference %d away from the edge, %d on it, ink ratio %.4f\n", c.name, inner, edge, ratio);
    double const inkTolerance = c.inkTolerance;
    EXPECT_LE(inner, 2) << c.name;
    EXPECT_LE(edge, 128) << c.name;
    EXPECT_NEAR(ratio, 1.0, inkTolerance) << c.name;
    if (inner > 2 || edge > 128 || std::fabs(ratio - 1.0) > inkTolerance)
      WriteFailureImages(std::string("MDrawerOpenGL_rounded_") + c.name, gl, software);
  }
}

// Unsmoothed polygon fills, white on black, against the software drawer within 2 away from the outline (GL's
// rasterization decides the edge pixels); the ink within 4 % of the software's for the polygon, and of the GPU
// rule's own geometry where it differs: the triangle grown by up to half a pixel (its corners moved out along their
// bisectors), the graph's strip between the curve's points and the baseline on pixel centres (the software graph
// covers its edge pixels whole, about 5 % more here).
TEST_F(MesaPass, PolygonsAndGraphsMatchTheSoftwareDrawersArea)
{
  MPolygonT<MVector2DT<int>> quad;
  for (MVector2DT<int> q : {MVector2DT<int>(10, 10), MVector2DT<int>(70, 14), MVector2DT<int>(60, 50),
                            MVector2DT<int>(14, 44)})
    quad.Add(q);
  MPolygonT<MVector2DT<double>> curve;
  for (int i = 0; i <= 60; ++i)
    curve.Add({5.0 + i, 30.0 + 12.0 * std::sin(i / 9.0)});
  MGraphColorsConstant colours(MColor(255, 255, 255, 255), MColor(255, 255, 255, 255));
  MColor const white(255, 255, 255, 255);
  // The grown triangle's area (shoelace) and the area under the graph's polyline (trapezoids).
  auto grown = [](std::vector<MVector2DT<double>> p) {
    std::vector<MVector2DT<double>> out;
    for (std::size_t i = 0; i < 3; ++i)
    {
      MVector2DT<double> const q = p[i], before = p[(i + 2) % 3], after = p[(i + 1) % 3];
      double const li = std::hypot(q.x - before.x, q.y - before.y), lo = std::hypot(after.x - q.x, after.y - q.y);
      out.push_back({q.x + 0.5 * ((q.x - before.x) / li - (after.x - q.x) / lo),
                     q.y + 0.5 * ((q.y - before.y) / li - (after.y - q.y) / lo)});
    }
    return std::fabs((out[1].x - out[0].x) * (out[2].y - out[0].y) - (out[2].x - out[0].x) * (out[1].y - out[0].y)) /
           2;
  };
  double const triangleArea = grown({{10, 10}, {70, 20}, {25, 55}});
  double graphArea = 0;
  for (int i = 1; i < curve.GetCount(); ++i)
    graphArea += (curve[i].x - curve[i - 1].x) * ((55 - curve[i].y) + (55 - curve[i - 1].y)) / 2;
  struct Case
  {
    char const* name;
    std::function<void(MDrawer&)> draw;
    double area; ///< 0: the software drawer's ink
  };
  Case const cases[] = {
    {"triangle", [&](MDrawer& d) { d.FillTriangle({10, 10}, {70, 20}, {25, 55}, white, MColorOp::AlphaBlend); },
     triangleArea},
    {"quad", [&](MDrawer& d) { d.FillPolygon(quad, white, MColorOp::AlphaBlend, {2, 1}); }, 0},
    {"graph", [&](MDrawer& d) { d.PaintHorizontalGraph(curve, 55, colours, MColorOp::AlphaBlend, {0, 0}); },
     graphArea},
  };
  int const side = 80;
  ASSERT_TRUE(Open(side, side));
  for (Case const& c : cases)
  {
    drawer->StartPainting({side, side}, {1.0, 1.0});
    c.draw(*drawer);
    MBitmap const gl = ReadBack();
    MBitmap software(MVector2DT<int>(side, side));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    c.draw(reference);
    // A pixel lies on the outline when its 5 × 5 neighbourhood in either image is not uniform.
    auto uniform = [&](MBitmap const& image, int x, int y) {
      int const v = image.GetPixels()[y * side + x].R;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
        {
          int const xx = std::clamp(x + dx, 0, side - 1), yy = std::clamp(y + dy, 0, side - 1);
          if (image.GetPixels()[yy * side + xx].R != v)
            return false;
        }
      return true;
    };
    int inner = 0;
    long long inkGl = 0, inkSoftware = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
      {
        int const a = gl.GetPixels()[y * side + x].R, b = software.GetPixels()[y * side + x].R;
        inkGl += a;
        inkSoftware += b;
        if (uniform(gl, x, y) && uniform(software, x, y))
          inner = std::max(inner, std::abs(a - b));
      }
    double const ratio = double(inkGl) / (c.area > 0 ? c.area * 255 : double(std::max(1LL, inkSoftware)));
    std::printf("%s: largest difference %d away from the outline, ink ratio %.4f\n", c.name, inner, ratio);
    EXPECT_LE(inner, 2) << c.name;
    EXPECT_NEAR(ratio, 1.0, 0.04) << c.name;
    if (inner > 2 || std::fabs(ratio - 1.0) > 0.04)
      WriteFailureImages(std::string("MDrawerOpenGL_polygons_") + c.name, gl, software);
  }
}

namespace
{
  /// An opaque bitmap of gentle ramps, (40 + 4x, 40 + 5y, 90 + 2x + y, 255): bilinear samples a little apart differ
  /// little, and no drawn pixel is black.
  MBitmap SmoothPattern(int width, int height)
  {
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        bitmap.GetPixels()[y * width + x] =
          MColor(static_cast<unsigned char>(std::min(255, 40 + 4 * x)), static_cast<unsigned char>(std::min(255, 40 + 5 * y)),
                 static_cast<unsigned char>(std::min(255, 90 + 2 * x + y)), 255);
    return bitmap;
  }

  bool Drawn(MColor c) { return c.R != 0 || c.G != 0 || c.B != 0; }
} // namespace

// Rotated blits, 1:1, against the software drawer. Inside the turned rectangle and the destination rectangle (the
// software drawer cuts its picture to the destination, the GPU quad turns out of it), farther than 1.5 pixels from
// their edges, both sample the same source positions bilinearly: within 4 (Copy) and 5 (AlphaBlend at 128). The software
// drawer's bilinear sampler loses up to 1 % between texels (an opaque source comes out at alpha 253, its colours 2 or
// 3 below GL's at 150), measured 4 at most; GL is the closer to the exact interpolation. The edges are not
// antialiased by either. The GPU quad covers the destination's pixel area, (w + 1) × (h + 1) turned, and the pixels
// it draws are that area within 3 %; the software drawer spans its pixel centres only, w × h turned, half a pixel less
// on each side. At angle 0 both are the plain stretched copy, exactly.
TEST_F(MesaPass, RotatedBlitsMatchTheSoftwareDrawerInsideTheirEdges)
{
  struct Case
  {
    float angle;
    MColorOp::Enum op;
    unsigned char alpha;
    int tolerance;
  };
  Case const cases[] = {{0.0f, MColorOp::Copy, 255, 0},        {0.3f, MColorOp::Copy, 255, 4},
                        {1.5707964f, MColorOp::Copy, 255, 4}, {2.5f, MColorOp::Copy, 255, 4},
                        {-0.7f, MColorOp::AlphaBlend, 128, 5}};
  MRectT<int> const dest(12, 14, 47, 37); // 36 × 24 about (29.5, 25.5)
  MBitmap source = SmoothPattern(36, 24);
  ASSERT_TRUE(Open(64, 56));
  for (Case const& c : cases)
  {
    drawer->StartPainting({64, 56}, {1.0, 1.0});
    drawer->RotatedBlt(dest, source, {0, 0, 35, 23}, c.angle, c.alpha, c.op);
    drawer->FinishPainting();
    MBitmap const gl = ReadBack();
    MBitmap software(MVector2DT<int>(64, 56));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    reference.RotatedBlt(dest, source, {0, 0, 35, 23}, c.angle, c.alpha, c.op);

    double const s = std::sin(double(c.angle)), co = std::cos(double(c.angle));
    int worst = 0, drawn = 0;
    for (int y = 0; y < 56; ++y)
      for (int x = 0; x < 64; ++x)
      {
        drawn += Drawn(At(gl, x, y)) ? 1 : 0;
        // Back into the rectangle's frame: a corner offset (dx, dy) went to (dx c + dy s, -dx s + dy c).
        double const px = x - 29.5, py = y - 25.5;
        double const dx = px * co - py * s, dy = px * s + py * co;
        if (std::fabs(dx) > 18.0 - 2.0 || std::fabs(dy) > 12.0 - 2.0)
          continue;
        // The software drawer draws only inside the destination rectangle; the GPU quad turns out of it.
        if (x < dest.left + 2 || x > dest.right - 2 || y < dest.top + 2 || y > dest.bottom - 2)
          continue;
        MColor const a = At(gl, x, y), b = At(software, x, y);
        worst = std::max({worst, std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B)});
      }
    double const coverage = drawn / (36.0 * 24.0);
    std::printf("rotated %.3f: largest inner difference %d, drawn %.4f of the area\n", double(c.angle), worst,
                coverage);
    EXPECT_LE(worst, c.tolerance) << c.angle;
    EXPECT_NEAR(coverage, 1.0, 0.03) << c.angle;
    if (c.angle == 0.0f)
    {
      EXPECT_EQ(LargestDifference(gl, software), 0) << "angle 0 copies everywhere";
    }
    if (worst > c.tolerance)
      WriteFailureImages("MDrawerOpenGL_rotated_" + std::to_string(int(c.angle * 1000)), gl, software);
  }
}

// Arc blits, 1:1 into a 40 × 40 square, against the software drawer's per-pixel angle test. Farther than 1.5 pixels
// from the two limits' rays both copy the same pixels: within 1 (Copy) and 2 (AlphaBlend at 128) wherever the software
// drawer draws, and nothing drawn by one only; the drawn pixels within 4 % of the software drawer's. Half a turn from
// 0 is exactly the left half, a whole turn exactly the square.
TEST_F(MesaPass, ArcBlitsMatchTheSoftwareDrawersSector)
{
  struct Case
  {
    double from, to;
    MColorOp::Enum op;
    unsigned char alpha;
    int tolerance;
  };
  Case const cases[] = {{0.0, M_PI, MColorOp::Copy, 255, 0},      {0.0, 2 * M_PI, MColorOp::Copy, 255, 0},
                        {0.4, 2.2, MColorOp::Copy, 255, 1},       {5.9, 1.0, MColorOp::Copy, 255, 1},
                        {0.1, 0.3, MColorOp::Copy, 255, 1},       {3.5, 6.0, MColorOp::AlphaBlend, 128, 2}};
  MRectT<int> const dest(4, 6, 43, 45); // centre (23.5, 25.5)
  MBitmap source = SmoothPattern(40, 40);
  ASSERT_TRUE(Open(52, 52));
  for (Case const& c : cases)
  {
    drawer->StartPainting({52, 52}, {1.0, 1.0});
    drawer->StretchBltArc(dest, source, {0, 0, 39, 39}, c.from, c.to, c.alpha, c.op);
    drawer->FinishPainting();
    MBitmap const gl = ReadBack();
    MBitmap software(MVector2DT<int>(52, 52));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    reference.StretchBltArc(dest, source, {0, 0, 39, 39}, c.from, c.to, c.alpha, c.op);

    // Distance of a pixel centre from the ray of direction `a` (0 down, clockwise on screen: (-sin a, cos a)).
    auto const nearRay = [](double px, double py, double a) {
      double const ux = -std::sin(a), uy = std::cos(a);
      double const along = px * ux + py * uy;
      double const across = std::fabs(px * uy - py * ux);
      return along > -1.5 && across < 1.5;
    };
    int worst = 0, onlyOne = 0, drawnGl = 0, drawnSoftware = 0;
    for (int y = 0; y < 52; ++y)
      for (int x = 0; x < 52; ++x)
      {
        MColor const a = At(gl, x, y), b = At(software, x, y);
        drawnGl += Drawn(a) ? 1 : 0;
        drawnSoftware += Drawn(b) ? 1 : 0;
        double const px = x - 23.5, py = y - 25.5;
        if (nearRay(px, py, c.from) || nearRay(px, py, c.to))
          continue;
        if (Drawn(a) != Drawn(b))
          ++onlyOne;
        else
          worst = std::max({worst, std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B)});
      }
    double const ratio = double(drawnGl) / double(std::max(1, drawnSoftware));
    std::printf("arc %.2f … %.2f: largest difference %d, %d pixels drawn by one only, drawn %.4f of the software's\n",
                c.from, c.to, worst, onlyOne, ratio);
    EXPECT_LE(worst, c.tolerance) << c.from << " " << c.to;
    EXPECT_EQ(onlyOne, 0) << c.from << " " << c.to;
    EXPECT_NEAR(ratio, 1.0, 0.04) << c.from << " " << c.to;
    if (worst > c.tolerance || onlyOne > 0)
      WriteFailureImages("MDrawerOpenGL_arc_" + std::to_string(int(c.from * 100)) + "_" +
                           std::to_string(int(c.to * 100)),
                         gl, software);
  }

  // The exact cases: half a turn is the left half, a whole turn the square, pixel for pixel.
  for (double const to : {M_PI, 2 * M_PI})
  {
    drawer->StartPainting({52, 52}, {1.0, 1.0});
    drawer->StretchBltArc(dest, source, {0, 0, 39, 39}, 0.0, to, 255, MColorOp::Copy);
    drawer->FinishPainting();
    MBitmap const gl = ReadBack();
    int wrong = 0;
    for (int y = 0; y < 52; ++y)
      for (int x = 0; x < 52; ++x)
      {
        bool const inside = x >= 4 && y >= 6 && y <= 45 && x <= (to < 4 ? 23 : 43);
        MColor const expected = inside ? source.GetPixels()[(y - 6) * 40 + (x - 4)] : Black;
        wrong += Same(At(gl, x, y), expected) ? 0 : 1;
      }
    EXPECT_EQ(wrong, 0) << "0 … " << to;
  }
}

namespace
{
  /// Cairo's antialiased stroke of the polyline through the pixel centres, `width` wide, butt caps and mitred
  /// joins, or (`vertical`) its fill of the band reaching width / 2 above and below the polyline, as coverage 0 …
  /// 255 (an A8 surface).
  std::vector<int> CairoStroke(int width, int height, std::vector<MVector2DT<double>> const& points, double lineWidth,
                               bool vertical)
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    if (vertical)
    {
      // A graph's curve: the band reaching width / 2 straight up and down from each point.
      for (std::size_t i = 0; i < points.size(); ++i)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5 - lineWidth / 2);
      for (std::size_t i = points.size(); i-- > 0;)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5 + lineWidth / 2);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    else
    {
      cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
      for (std::size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
      cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::vector<int> coverage(std::size_t(width) * std::size_t(height));
    unsigned char const* data = cairo_image_surface_get_data(s);
    int const stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        coverage[std::size_t(y) * std::size_t(width) + std::size_t(x)] = data[y * stride + x];
    cairo_surface_destroy(s);
    return coverage;
  }

  /// The distance of (x, y) from the polyline, and whether it lies by or beyond an end's cap line.
  std::pair<double, bool> PolylineDistance(std::vector<MVector2DT<double>> const& points, double x, double y)
  {
    double best = 1e300;
    bool atEnd = false;
    for (std::size_t i = 1; i < points.size(); ++i)
    {
      double const ax = points[i - 1].x, ay = points[i - 1].y, dx = points[i].x - ax, dy = points[i].y - ay;
      double const q = dx * dx + dy * dy;
      double const t = q > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / q, 0.0, 1.0) : 0.0;
      double const d = std::hypot(x - ax - t * dx, y - ay - t * dy);
      if (d < best)
        best = d;
    }
    // Within 1.5 pixels of either end's cap line (cairo antialiases the cap, the GPU band ends hard) or beyond it.
    auto const nearCap = [&](MVector2DT<double> end, MVector2DT<double> inner) {
      double const dx = inner.x - end.x, dy = inner.y - end.y, length = std::hypot(dx, dy);
      return length > 0 && ((x - end.x) * dx + (y - end.y) * dy) / length < 1.5;
    };
    atEnd = nearCap(points[0], points[1]) || nearCap(points.back(), points[points.size() - 2]);
    return {best, atEnd};
  }
} // namespace

// Thick poly-lines and graph curves, white on black, against cairo's antialiased stroke of the same points and
// width (the software drawer draws every width one pixel wide), the graph curves against cairo's fill of the band
// reaching width / 2 straight up and down (distances measured vertically for them). Farther than 1.5 pixels from the stroke's edge
// (|distance - width / 2| > 1.5) within 2; nearer, within 128; the ink within 4 %. Pixels nearest an end point are
// left out: the GPU band ends square at the end points without a fringe, as butt caps do, but its corners differ
// from cairo's by the antialiasing only. The curves bend gently (turns under 20°), where the GPU's unmitred joins
// and cairo's mitres agree within the ramp.
TEST_F(MesaPass, ThickLinesMatchCairosStrokes)
{
  std::vector<MVector2DT<double>> wave, steep;
  for (int i = 0; i <= 56; ++i)
    wave.push_back({4.0 + i, 30.0 + 8.0 * std::sin(i / 9.0)});
  for (int i = 0; i <= 28; ++i)
    steep.push_back({6.0 + 2 * i, 24.0 + 10.0 * std::sin(i / 5.0)});
  std::vector<MVector2DT<double>> pixels; // one pixel apart: the widening passes run and change nothing on a level
  for (int i = 0; i <= 50; ++i)
    pixels.push_back({6.0 + i, 33.0});
  struct Case
  {
    char const* name;
    std::vector<MVector2DT<double>> points;
    int width;
    bool graph; ///< PaintHorizontalPolyLine, else PolyLineF
  };
  Case const cases[] = {
    {"horizontal_2", {{5, 10}, {30, 10}, {55, 10}}, 2, false},
    {"diagonal_3", {{5, 5}, {30, 22.5}, {55, 40}}, 3, false},
    {"slanted_offcentre_5", {{6.3, 40.2}, {30.1, 33.6}, {57.7, 12.4}}, 5, false},
    {"wave_4", wave, 4, false},
    {"wave_8", wave, 8, false},
    {"graph_flat_4", {{4, 20}, {6, 20}, {8, 20}, {58, 20}}, 4, true},
    {"graph_sparse_wave_6", steep, 6, true},
    {"graph_pixels_level_5", pixels, 5, true},
  };
  int const W = 64, H = 56;
  ASSERT_TRUE(Open(W, H));
  for (Case const& c : cases)
  {
    MPolygonT<MVector2DT<double>> polygon;
    for (MVector2DT<double> const& p : c.points)
      polygon.Add(p);
    MLineParams const white{MColor(255, 255, 255, 255), c.width, MColorOp::AlphaBlend};
    drawer->StartPainting({W, H}, {1.0, 1.0});
    if (c.graph)
      drawer->PaintHorizontalPolyLine(polygon, white, {0, 0});
    else
      drawer->PolyLineF(polygon, white, {0, 0});
    drawer->FinishPainting();
    MBitmap const gl = ReadBack();
    std::vector<int> const cairo = CairoStroke(W, H, c.points, c.width, c.graph);
    MBitmap reference(MVector2DT<int>(W, H));
    int worstInside = 0, worstEdge = 0;
    long long inkGl = 0, inkCairo = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        int const a = At(gl, x, y).R, b = cairo[std::size_t(y) * W + std::size_t(x)];
        reference.GetPixels()[y * W + x] =
          MColor(static_cast<unsigned char>(b), static_cast<unsigned char>(b), static_cast<unsigned char>(b), 255);
        auto [distance, atEnd] = PolylineDistance(c.points, x, y);
        if (c.graph)
        {
          // The vertical distance from the curve, and the end columns (the band ends square there).
          distance = 1e300;
          for (std::size_t i = 1; i < c.points.size(); ++i)
            if (x >= c.points[i - 1].x && x <= c.points[i].x)
            {
              double const t = (x - c.points[i - 1].x) / (c.points[i].x - c.points[i - 1].x);
              distance = std::fabs(y - (c.points[i - 1].y + t * (c.points[i].y - c.points[i - 1].y)));
            }
          atEnd = x < c.points.front().x + 1.5 || x > c.points.back().x - 1.5;
        }
        if (atEnd)
          continue;
        inkGl += a;
        inkCairo += b;
        if (std::fabs(distance - c.width / 2.0) > 1.5)
        {
          worstInside = std::max(worstInside, std::abs(a - b));
        }
        else
          worstEdge = std::max(worstEdge, std::abs(a - b));
      }
    double const ratio = double(inkGl) / double(std::max(1LL, inkCairo));
    std::printf("%s: largest difference %d away from the edge, %d on it, ink ratio %.4f\n", c.name, worstInside,
                worstEdge, ratio);
    EXPECT_LE(worstInside, 2) << c.name;
    EXPECT_LE(worstEdge, 128) << c.name;
    EXPECT_NEAR(ratio, 1.0, 0.04) << c.name;
    if (worstInside > 2 || worstEdge > 128 || std::fabs(ratio - 1.0) > 0.04)
      WriteFailureImages(std::string("MDrawerOpenGL_thick_") + c.name, gl, reference);
  }
}

// A frame buffer attached on Mesa (nothing in the GUI attaches one): the pass paints into its texture at the logical
// size and FinishPainting copies it to the surface, the right way up; unscaled exactly what painting directly gives.
// At scale 2 the copy is stretched with linear filtering, exact inside evenly coloured areas.
TEST_F(MesaPass, AnAttachedFrameBufferIsCopiedToTheSurfaceTheRightWayUp)
{
  ASSERT_TRUE(Open(96, 64));
  MPlatform::GlApi& gl = drawer->GetGl();
  unsigned frameBuffer = 0, texture = 0;
  gl.GenFramebuffers(1, &frameBuffer);
  gl.GenTextures(1, &texture);
  ASSERT_NE(frameBuffer, 0u);
  auto const scene = [](MDrawer& d) {
    d.FillRectangle({0, 0, 47, 31}, MColor(200, 40, 10, 255), MColorOp::Copy);
    d.FillRectangle({6, 4, 20, 9}, MColor(20, 220, 60, 255), MColorOp::Copy);
    d.FillRectangle({30, 20, 45, 30}, MColor(30, 60, 250, 128), MColorOp::AlphaBlend);
    d.Line({2, 28}, {40, 12}, {MColor(255, 255, 255, 255), 1, MColorOp::AlphaBlend});
  };
  drawer->StartPainting({48, 32}, {1.0, 1.0});
  scene(*drawer);
  drawer->FinishPainting();
  MBitmap const direct = ReadBack();

  drawer->FrameBuffer = frameBuffer;
  drawer->FrameBufferTexture = texture;
  for (int pass = 0; pass < 2; ++pass)
  {
    // Cleared so the copy, not the earlier direct paint, is what is read back.
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(MPlatform::Gl::ColorBufferBit);
    drawer->StartPainting({48, 32}, {1.0, 1.0});
    EXPECT_EQ(drawer->FrameBuffer, frameBuffer) << "complete on Mesa";
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(MPlatform::Gl::ColorBufferBit);
    scene(*drawer);
    drawer->FinishPainting();
    MBitmap const copied = ReadBack();
    // An unscaled pass of 48 × 32 covers the surface's bottom left (GL counts y upwards): rows 32 … 63 read back.
    int worst = 0;
    for (int y = 32; y < 64; ++y)
      for (int x = 0; x < 48; ++x)
      {
        MColor const a = At(copied, x, y), b = At(direct, x, y);
        worst = std::max({worst, std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B)});
      }
    EXPECT_EQ(worst, 0) << "pass " << pass;
    if (worst > 0)
      WriteFailureImages("MDrawerOpenGL_framebuffer", copied, direct);
  }
  EXPECT_EQ(drawer->FrameBufferTextureSize.x, 48);
  EXPECT_EQ(drawer->FrameBufferTextureSize.y, 32);

  // Scale 2: the 48 × 32 texture fills the 96 × 64 surface.
  drawer->StartPainting({48, 32}, {2.0, 2.0});
  scene(*drawer);
  drawer->FinishPainting();
  MBitmap const scaled = ReadBack();
  EXPECT_TRUE(Same(At(scaled, 4, 4), MColor(200, 40, 10, 255))) << Text(At(scaled, 4, 4));
  EXPECT_TRUE(Same(At(scaled, 26, 13), MColor(20, 220, 60, 255))) << Text(At(scaled, 26, 13));
  EXPECT_TRUE(Same(At(scaled, 70, 8), MColor(200, 40, 10, 255))) << Text(At(scaled, 70, 8));
  MColor blended = At(direct, 40, 32 + 25);
  blended.A = 255; // the frame buffer's texture is RGB: the surface's alpha is not carried
  EXPECT_TRUE(Same(At(scaled, 80, 50), blended)) << Text(At(scaled, 80, 50)) << " against " << Text(blended);

  drawer->Clear();
  gl.DeleteFramebuffers(1, &frameBuffer);
  gl.DeleteTextures(1, &texture);
}

namespace
{
  /// Four opaque vertical stripes of differing channels, for the operations that read the destination.
  void Stripes(MDrawer& drawer, int side)
  {
    MColor const colors[] = {MColor(40, 90, 200, 255), MColor(250, 30, 120, 255), MColor(128, 255, 0, 255),
                             MColor(255, 255, 255, 255)};
    for (int i = 0; i < 4; ++i)
      drawer.FillRectangle({i * side / 4, 0, (i + 1) * side / 4 - 1, side - 1}, colors[i], MColorOp::Copy);
  }

  /// The signed distance of the pixel centre (x, y) from the outline of the rounded rectangle `r` with corner
  /// radius `k` (pixel edges: the rectangle reaches half a pixel beyond its outer pixels' centres).
  double RoundedDistance(MRectT<int> r, double k, double x, double y)
  {
    double const l = r.left - 0.5 + k, t = r.top - 0.5 + k, rr = r.right + 0.5 - k, b = r.bottom + 0.5 - k;
    double const dx = std::max({l - x, x - rr, 0.0}), dy = std::max({t - y, y - b, 0.0});
    if (dx > 0 && dy > 0)
      return std::hypot(dx, dy) - k;
    double const inside = std::min({x - (r.left - 0.5), (r.right + 0.5) - x, y - (r.top - 0.5), (r.bottom + 0.5) - y});
    return dx > 0 || dy > 0 ? std::max(dx, dy) - k : -inside;
  }
} // namespace

// Discs and rounded rectangles drawn from masks under the operations whose blend ignores the source alpha (Copy,
// Modulate, Invert, Subtract) change their shape's pixels only, over opaque stripes, against the software drawer:
// every pixel farther than 1.5 px outside the outline keeps the background exactly (the bounding square stays
// untouched); farther than 1.5 px inside within 1 of the software drawer (Subtract, GL's destination × (1 − source)
// by its blend function, within 1 of that model); for Copy at opaque colours the summed alpha of the shape within
// 4 % of the software drawer's, and no pixel near the edge other than the colour or the background in red, green
// and blue. Under the other three the GPU's covered pixels take the operation whole (a hard edge where the software
// drawer weighs it by coverage): the summed change within 8 % of the software drawer's.
TEST_F(MesaPass, MaskShapesUnderOperationsWithoutSourceAlphaChangeOnlyTheirPixels)
{
  struct Case
  {
    char const* name;
    bool disc;
    int radius;
    MColorOp::Enum op;
    MColor color;
  };
  MColor const opaque(20, 180, 90, 255);
  Case const cases[] = {
    {"copy_disc_1", true, 1, MColorOp::Copy, opaque},
    {"copy_disc_5", true, 5, MColorOp::Copy, opaque},
    {"copy_disc_30", true, 30, MColorOp::Copy, opaque},
    {"copy_disc_64", true, 64, MColorOp::Copy, opaque},
    {"copy_round_4", false, 4, MColorOp::Copy, opaque},
    {"copy_round_12", false, 12, MColorOp::Copy, opaque},
    {"modulate_disc_30", true, 30, MColorOp::Modulate, MColor(200, 128, 60, 255)},
    {"modulate_round_12", false, 12, MColorOp::Modulate, MColor(200, 128, 60, 255)},
    {"invert_disc_30", true, 30, MColorOp::Invert, MColor(255, 255, 255, 255)},
    {"invert_round_12", false, 12, MColorOp::Invert, MColor(255, 255, 255, 255)},
    {"subtract_disc_30", true, 30, MColorOp::Subtract, MColor(100, 50, 200, 255)},
    {"subtract_round_12", false, 12, MColorOp::Subtract, MColor(100, 50, 200, 255)},
  };
  int const side = 140;
  MVector2DT<int> const centre(70, 69);
  MRectT<int> const rounded(12, 20, 120, 100);
  ASSERT_TRUE(Open(side, side));
  MBitmap background(MVector2DT<int>(side, side));
  {
    MDrawerToMBitmap d(background);
    Stripes(d, side);
  }
  for (Case const& c : cases)
  {
    auto draw = [&](MDrawer& d) {
      Stripes(d, side);
      if (c.disc)
        d.FillCircle(centre, c.radius, c.color, c.op);
      else
        d.FillRoundRectangle(rounded, c.radius, c.color, c.op);
    };
    drawer->StartPainting({side, side}, {1.0, 1.0});
    draw(*drawer);
    MBitmap const gl = ReadBack();
    MBitmap software(MVector2DT<int>(side, side));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    draw(reference);
    int outsideChanged = 0, inner = 0, strayEdge = 0;
    long long alphaGl = 0, alphaSoftware = 0, changeGl = 0, changeSoftware = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
      {
        MColor const a = At(gl, x, y), b = At(software, x, y), g = At(background, x, y);
        double const d = c.disc ? std::hypot(x - centre.x, y - centre.y) - (c.radius + 0.5)
                                : RoundedDistance(rounded, c.radius, x, y);
        auto channels = [](MColor p) { return std::array<int, 3>{p.R, p.G, p.B}; };
        std::array<int, 3> const pa = channels(a), pb = channels(b), pg = channels(g), pc = channels(c.color);
        for (int i = 0; i < 3; ++i)
        {
          changeGl += std::abs(pa[i] - pg[i]);
          changeSoftware += std::abs(pb[i] - pg[i]);
        }
        if (d > 1.5)
        {
          outsideChanged += pa != pg;
          continue;
        }
        alphaGl += a.A;
        alphaSoftware += b.A;
        if (d < -1.5)
          for (int i = 0; i < 3; ++i)
          {
            // Subtract: the blend function's destination × (1 − source), rounded.
            int const expected = c.op == MColorOp::Subtract
                                   ? static_cast<int>(std::lround(pg[i] * (255.0 - pc[i]) / 255.0))
                                   : pb[i];
            inner = std::max(inner, std::abs(pa[i] - expected));
          }
        else if (c.op == MColorOp::Copy)
          strayEdge += pa != pc && pa != pg;
      }
    double const alphaRatio = double(alphaGl) / double(std::max(1LL, alphaSoftware));
    double const changeRatio = double(changeGl) / double(std::max(1LL, changeSoftware));
    std::printf("%s: %d pixels changed outside, largest difference %d inside, %d stray edge pixels, alpha ratio "
                "%.4f, change ratio %.4f\n",
                c.name, outsideChanged, inner, strayEdge, alphaRatio, changeRatio);
    EXPECT_EQ(outsideChanged, 0) << c.name;
    EXPECT_LE(inner, 1) << c.name;
    if (c.op == MColorOp::Copy)
    {
      EXPECT_EQ(strayEdge, 0) << c.name;
      EXPECT_NEAR(alphaRatio, 1.0, 0.04) << c.name;
    }
    else if (c.op != MColorOp::Subtract)
    {
      EXPECT_NEAR(changeRatio, 1.0, 0.08) << c.name;
    }
    if (outsideChanged > 0 || inner > 1)
      WriteFailureImages(std::string("MDrawerOpenGL_mask_shapes_") + c.name, gl, software);
  }
}

// A masked blit under Copy replaces its whole rectangle in both drawers: the colour with the mask's coverage as
// alpha, uncovered pixels included (Copy's meaning: the destination becomes the coloured mask). All four channels
// within 1 of the software drawer.
TEST_F(MesaPass, ACopyMaskedBlitReplacesItsRectangleAsTheSoftwareDrawerDoes)
{
  MAlphaMask mask;
  mask.Create({30, 20});
  mask.Fill(0);
  mask.FillCircle({10, 10}, 8, MAlphaOp::Set{255});
  ASSERT_TRUE(Open(64, 48));
  auto draw = [&](MDrawer& d) {
    Paint(d, Background());
    d.AlphaMask({5, 6, 34, 25}, mask, {0, 0}, MColor(20, 180, 90, 255), MColorOp::Copy);
  };
  drawer->StartPainting({64, 48}, {1.0, 1.0});
  draw(*drawer);
  MBitmap const gl = ReadBack();
  MBitmap software(MVector2DT<int>(64, 48));
  software.Fill(Black);
  MDrawerToMBitmap reference(software);
  draw(reference);
  int worst = 0;
  for (int i = 0; i < 64 * 48; ++i)
  {
    MColor const a = gl.GetPixels()[i], b = software.GetPixels()[i];
    worst = std::max({worst, std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B), std::abs(a.A - b.A)});
  }
  EXPECT_EQ(At(software, 30, 20), MColor(20, 180, 90, 0)) << "an uncovered pixel of the rectangle";
  EXPECT_LE(worst, 1);
  if (worst > 1)
    WriteFailureImages("MDrawerOpenGL_copy_masked_blit", gl, software);
}

namespace
{
  /// How one primitive of the scene table is compared: `everywhere` bounds every pixel (fills, 1:1 blits, masks);
  /// otherwise `inner` bounds the pixels farther than 1.5 px from an edge of the software picture and `edge` those
  /// nearer, and the ink (summed change from the background over red, green and blue) is within `ink` of the
  /// software drawer's, after dividing the GPU's by `inkScale` (GL's slanted lines are one pixel wide across their
  /// direction, the software drawer's one pixel per step).
  struct SceneRow
  {
    char const* name;
    std::function<void(MDrawer&)> draw;
    int everywhere; ///< −1: compared by inner, edge and ink
    int inner = 2;
    int edge = 128;
    double ink = 0.04;
    double inkScale = 1.0;
  };

  struct SceneMeasure
  {
    int everywhere = 0, inner = 0, edge = 0;
    double inkRatio = 1.0;
  };

  SceneMeasure Measure(MBitmap const& gl, MBitmap const& software, MColor background, double inkScale)
  {
    int const w = software.GetWidth(), h = software.GetHeight();
    auto px = [&](MBitmap const& b, int x, int y) { return b.GetPixels()[y * w + x]; };
    auto step = [](MColor a, MColor b) {
      return std::max({std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B)}) > 12;
    };
    // Both sides of every step of the software picture, grown by one pixel (the pixels within 1.5 px of it).
    std::vector<char> stepAt(std::size_t(w) * h, 0), nearEdge(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
      {
        if (x + 1 < w && step(px(software, x, y), px(software, x + 1, y)))
          stepAt[std::size_t(y) * w + x] = stepAt[std::size_t(y) * w + x + 1] = 1;
        if (y + 1 < h && step(px(software, x, y), px(software, x, y + 1)))
          stepAt[std::size_t(y) * w + x] = stepAt[std::size_t(y + 1) * w + x] = 1;
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h && stepAt[std::size_t(y + dy) * w + x + dx])
              nearEdge[std::size_t(y) * w + x] = 1;
    SceneMeasure m;
    long long inkGl = 0, inkSoftware = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
      {
        MColor const a = px(gl, x, y), b = px(software, x, y);
        int const d = std::max({std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B)});
        m.everywhere = std::max(m.everywhere, d);
        int& bound = nearEdge[std::size_t(y) * w + x] ? m.edge : m.inner;
        bound = std::max(bound, d);
        inkGl += std::abs(a.R - background.R) + std::abs(a.G - background.G) + std::abs(a.B - background.B);
        inkSoftware += std::abs(b.R - background.R) + std::abs(b.G - background.G) + std::abs(b.B - background.B);
      }
    m.inkRatio = double(inkGl) / inkScale / double(std::max(1LL, inkSoftware));
    return m;
  }
} // namespace

// One scene table of every primitive the two drawers share, each drawn alone over one opaque background through the
// software drawer and through the GPU drawer on a pbuffer of the same size, read back and compared in red, green and
// blue. Fills, 1:1 blits and masks within 1 everywhere; 2 where the software drawer's AlphaBlend (which divides by 256
// and truncates; GL divides by 255 and rounds) blends, 3 for a translucent source blended at an alpha of its own, 4
// for the gradient (GL interpolates at pixel centres, the software drawer steps per row) and for stretched blits.
// Shapes within 2 farther than 1.5 px from an edge, 128 on the edge, and their ink within 4 % (rings 6 %: the
// smoothed loop against a pixel-stepped outline; the rows say where edges differ more). A failure writes both
// pictures and their difference as PNG. Thick lines (the software drawer draws every width one pixel wide) are
// compared with cairo above, rotated and arc blits inside their edges above.
TEST_F(MesaPass, EveryPrimitiveOfTheSceneTableMatchesTheSoftwareDrawer)
{
  int const w = 120, h = 90;
  MColor const background(30, 40, 50, 255);
  MBitmap const opaque = SmoothPattern(40, 30);
  MBitmap translucent = Pattern(40, 30);
  MBitmap tile = SmoothPattern(9, 7);
  MBitmap opaqueSource = opaque;
  MAlphaMask mask;
  FillRampMask(mask, 30, 20);
  MFont font;
  LoadDejaVuSans(font);
  ASSERT_NE(font.GetProcessor(), nullptr) << "DejaVu Sans comes with the set-up";
  MColor const red(230, 40, 60, 255), half(240, 220, 30, 128), white(255, 255, 255, 255);
  MLineParams const line{white, 1, MColorOp::AlphaBlend};
  MPolygonT<MVector2DT<int>> zigzag, quad;
  for (MVector2DT<int> p : {MVector2DT<int>(8, 60), MVector2DT<int>(30, 40), MVector2DT<int>(52, 60),
                            MVector2DT<int>(74, 40)})
    zigzag.Add(p);
  for (MVector2DT<int> p : {MVector2DT<int>(10, 10), MVector2DT<int>(90, 16), MVector2DT<int>(80, 70),
                            MVector2DT<int>(16, 62)})
    quad.Add(p);
  MGraphColorsConstant graphColors(white, white);
  MPolygonT<MVector2DT<double>> curve;
  for (int i = 0; i <= 80; ++i)
    curve.Add({10.0 + i, 40.0 + 14.0 * std::sin(i / 11.0)});
  double const slant = std::hypot(22.0, 20.0) / 22.0;
  SceneRow const rows[] = {
    {"fill_copy", [&](MDrawer& d) { d.FillRectangle({10, 8, 70, 50}, red, MColorOp::Copy); }, 1},
    {"fill_alpha_128", [&](MDrawer& d) { d.FillRectangle({10, 8, 70, 50}, half, MColorOp::AlphaBlend); }, 2},
    {"fill_modulate", [&](MDrawer& d) { d.FillRectangle({10, 8, 70, 50}, MColor(200, 128, 60, 255), MColorOp::Modulate); },
     1},
    {"fill_invert", [&](MDrawer& d) { d.FillRectangle({10, 8, 70, 50}, white, MColorOp::Invert); }, 1},
    {"fill_add", [&](MDrawer& d) { d.FillRectangle({10, 8, 70, 50}, MColor(100, 50, 200, 255), MColorOp::Add); }, 1},
    {"gradient", [&](MDrawer& d) {
       d.FillRectangleGradient({10, 8, 100, 70}, red, MColor(20, 40, 220, 255), MOrientation::Vertical, MColorOp::Copy);
     }, 4},
    {"bitblt_copy", [&](MDrawer& d) { d.BitBlt({12, 10, 51, 39}, opaqueSource, {0, 0}, 255, MColorOp::Copy); }, 1},
    // The source's alpha times the blit's: the software drawer truncates twice (weight, then blend).
    {"bitblt_alpha", [&](MDrawer& d) { d.BitBlt({12, 10, 51, 39}, translucent, {0, 0}, 200, MColorOp::AlphaBlend); },
     3},
    // Both sample bilinearly at the same places; the software sampler loses up to 1 % between texels.
    {"stretch_up", [&](MDrawer& d) { d.StretchBlt({12, 10, 91, 69}, opaqueSource, {0, 0, 39, 29}, 255, MColorOp::Copy); },
     4},
    {"stretch_down", [&](MDrawer& d) { d.StretchBlt({12, 10, 31, 24}, opaqueSource, {0, 0, 39, 29}, 255, MColorOp::Copy); },
     4},
    {"tiles", [&](MDrawer& d) { d.PatBltFromRect({5, 5, 100, 80}, tile, {0, 0, 8, 6}, 255, MColorOp::Copy); }, 1},
    {"mask_alpha", [&](MDrawer& d) { d.AlphaMask({20, 20, 49, 39}, mask, {0, 0}, half, MColorOp::AlphaBlend); }, 2},
    {"mask_copy", [&](MDrawer& d) { d.AlphaMask({20, 20, 49, 39}, mask, {0, 0}, red, MColorOp::Copy); }, 1},
    {"text", [&](MDrawer& d) {
       d.AlignedTextOutCore(font, {4, 20, 119, 60}, MStringT<60>("Vh gQ 42"), MSet<char>{}, white, MColorOp::AlphaBlend);
     }, 2},
    {"pixel", [&](MDrawer& d) { d.SetPixel({33, 44}, red); }, 1},
    {"rectangle", [&](MDrawer& d) { d.Rectangle({10, 8, 90, 70}, white, MColorOp::AlphaBlend); }, -1},
    {"line_horizontal", [&](MDrawer& d) { d.Line({5, 30}, {100, 30}, line); }, -1},
    {"line_diagonal", [&](MDrawer& d) { d.Line({5, 5}, {85, 69}, line); }, -1, 2, 128, 0.04,
     std::hypot(80.0, 64.0) / 80.0},
    {"polyline", [&](MDrawer& d) { d.PolyLine(zigzag, line, {0, 0}); }, -1, 2, 128, 0.04, slant},
    {"ring", [&](MDrawer& d) { d.Circle({60, 45}, 20, white, MColorOp::AlphaBlend); }, -1, 2, 128, 0.06},
    {"disc", [&](MDrawer& d) { d.FillCircle({60, 45}, 30, white, MColorOp::AlphaBlend); }, -1},
    {"disc_alpha_128", [&](MDrawer& d) { d.FillCircle({60, 45}, 30, half, MColorOp::AlphaBlend); }, -1},
    {"disc_copy", [&](MDrawer& d) { d.FillCircle({60, 45}, 30, red, MColorOp::Copy); }, -1},
    // The corner masks' arcs and the software drawer's corner rows place the arcs' ends up to about 0.7 of a pixel's
    // coverage apart; under Copy any coverage writes the whole colour.
    {"round_fill", [&](MDrawer& d) { d.FillRoundRectangle({10, 8, 100, 70}, 12, white, MColorOp::AlphaBlend); }, -1, 2,
     180},
    {"round_fill_copy", [&](MDrawer& d) { d.FillRoundRectangle({10, 8, 100, 70}, 12, red, MColorOp::Copy); }, -1, 2,
     255},
    {"round_outline", [&](MDrawer& d) { d.RoundRectangle({10, 8, 100, 70}, 6, white, MColorOp::AlphaBlend); }, -1, 2,
     128, 0.06},
    // Polygons are not smoothed on the GPU (GL's rasterization picks the edge pixels whole), the software drawer's
    // are: the edges are not bounded, the ink is. The software graph covers its edge pixels whole: 5 % more ink.
    {"polygon", [&](MDrawer& d) { d.FillPolygon(quad, white, MColorOp::AlphaBlend, {0, 0}); }, -1, 2, 255},
    {"graph", [&](MDrawer& d) { d.PaintHorizontalGraph(curve, 70, graphColors, MColorOp::AlphaBlend, {0, 0}); }, -1, 2,
     255, 0.05},
  };
  ASSERT_TRUE(Open(w, h));
  for (SceneRow const& row : rows)
  {
    auto paint = [&](MDrawer& d) {
      d.FillRectangle({0, 0, w - 1, h - 1}, background, MColorOp::Copy);
      row.draw(d);
    };
    drawer->StartPainting({w, h}, {1.0, 1.0});
    paint(*drawer);
    drawer->FinishPainting();
    MBitmap const gl = ReadBack();
    MBitmap software(MVector2DT<int>(w, h));
    software.Fill(Black);
    MDrawerToMBitmap reference(software);
    paint(reference);
    SceneMeasure const m = Measure(gl, software, background, row.inkScale);
    std::printf("%s: largest difference %d everywhere, %d away from the edges, %d on them, ink ratio %.4f\n", row.name,
                m.everywhere, m.inner, m.edge, m.inkRatio);
    bool ok = true;
    if (row.everywhere >= 0)
    {
      EXPECT_LE(m.everywhere, row.everywhere) << row.name;
      ok = m.everywhere <= row.everywhere;
    }
    else
    {
      EXPECT_LE(m.inner, row.inner) << row.name;
      EXPECT_LE(m.edge, row.edge) << row.name;
      EXPECT_NEAR(m.inkRatio, 1.0, row.ink) << row.name;
      ok = m.inner <= row.inner && m.edge <= row.edge && std::fabs(m.inkRatio - 1.0) <= row.ink;
    }
    if (!ok)
      WriteFailureImages(std::string("MDrawerOpenGL_scene_") + row.name, gl, software);
  }
  font.Clear();
  MFont::Close();
}

namespace
{
  /// Cairo's antialiased fill, as coverage 0 … 255 (an A8 surface), of the disc of radius `r` about the pixel
  /// centre (cx, cy) or, with `corner` ≥ 0, of the rounded rectangle over the pixel edges of `rect` whose corner
  /// arcs of radius `corner` + 0.5 are centred on the pixel centres `corner` in from its corners.
  std::vector<int> CairoFill(int width, int height, MVector2DT<int> centre, double r, MRectT<int> rect, int corner)
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(s);
    constexpr double Pi = 3.14159265358979323846;
    if (corner < 0)
      cairo_arc(cr, centre.x + 0.5, centre.y + 0.5, r, 0, 2 * Pi);
    else
    {
      double const a = corner + 0.5;
      double const l = rect.left + 0.5 + corner, t = rect.top + 0.5 + corner;
      double const rr = rect.right + 0.5 - corner, b = rect.bottom + 0.5 - corner;
      cairo_new_sub_path(cr);
      cairo_arc(cr, rr, t, a, -Pi / 2, 0);
      cairo_arc(cr, rr, b, a, 0, Pi / 2);
      cairo_arc(cr, l, b, a, Pi / 2, Pi);
      cairo_arc(cr, l, t, a, Pi, 3 * Pi / 2);
      cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::vector<int> coverage(std::size_t(width) * std::size_t(height));
    unsigned char const* data = cairo_image_surface_get_data(s);
    int const stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        coverage[std::size_t(y) * std::size_t(width) + std::size_t(x)] = data[y * stride + x];
    cairo_surface_destroy(s);
    return coverage;
  }
} // namespace

// Discs and rounded rectangles against cairo's fills of the same bounds, white on black: a disc of radius r fills the
// pixel square centre ± r, so cairo's circle has radius r + 0.5 about the pixel centre; a rounded rectangle fills its
// pixel edges with corner arcs of radius k + 0.5 about the pixel centres k in from its corners (k the GPU rule's
// corner radius). Within 2 farther than 1.5 px from cairo's outline, within 128 nearer (the rows say where the
// written rules differ more), the ink within 4 %. The feathered discs beyond radius 64 put their 50 % edge at r
// (half a pixel inside the bounds, as written): about (r / (r + 0.5))² of cairo's ink.
TEST_F(MesaPass, DiscsAndRoundedRectanglesMatchCairosFillsOfTheSameBounds)
{
  struct Case
  {
    char const* name;
    bool disc;
    int radius;
    MRectT<int> rect;
    int edgeTolerance = 128;
  };
  // The feathered discs, half a pixel inside the bounds, differ by up to 150 on the edge. The corner masks give
  // each corner row one antialiased end pixel and full coverage inside it (the written row rule), where an arc
  // crossing a row at a shallow angle covers several pixels partly: up to 210 there. The corner geometry beyond 64
  // is not antialiased at all.
  Case const cases[] = {
    {"disc_3", true, 3, {}},
    {"disc_12", true, 12, {}},
    {"disc_40", true, 40, {}},
    {"disc_64", true, 64, {}},
    {"disc_65", true, 65, {}, 150},
    {"disc_80", true, 80, {}, 150},
    {"round_4", false, 4, {10, 12, 90, 70}},
    {"round_12", false, 12, {10, 12, 150, 100}, 210},
    {"round_40", false, 40, {10, 12, 150, 120}, 210},
    {"round_64", false, 64, {10, 12, 170, 160}, 210},
    {"round_80", false, 80, {5, 6, 175, 172}, 255},
  };
  int const side = 180;
  MVector2DT<int> const centre(89, 88);
  ASSERT_TRUE(Open(side, side));
  MColor const white(255, 255, 255, 255);
  for (Case const& c : cases)
  {
    auto draw = [&](MDrawer& d) {
      if (c.disc)
        d.FillCircle(centre, c.radius, white, MColorOp::AlphaBlend);
      else
        d.FillRoundRectangle(c.rect, c.radius, white, MColorOp::AlphaBlend);
    };
    drawer->StartPainting({side, side}, {1.0, 1.0});
    draw(*drawer);
    MBitmap const gl = ReadBack();
    int const k = c.disc ? 0
                         : std::min((std::min(c.rect.right - c.rect.left, c.rect.bottom - c.rect.top)) / 2, c.radius);
    std::vector<int> const cairo = CairoFill(side, side, centre, c.radius + 0.5, c.rect, c.disc ? -1 : k);
    int inner = 0, edge = 0;
    long long inkGl = 0, inkCairo = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
      {
        int const a = gl.GetPixels()[y * side + x].R, b = cairo[std::size_t(y) * side + std::size_t(x)];
        inkGl += a;
        inkCairo += b;
        double distance = 0;
        if (c.disc)
          distance = std::fabs(std::hypot(x - centre.x, y - centre.y) - (c.radius + 0.5));
        else
          distance = std::fabs(RoundedDistance(c.rect, k + 0.5, x, y));
        int& bound = distance > 1.5 ? inner : edge;
        bound = std::max(bound, std::abs(a - b));
      }
    double const ratio = double(inkGl) / double(std::max(1LL, inkCairo));
    std::printf("%s: largest difference %d away from the edge, %d on it, ink ratio %.4f\n", c.name, inner, edge, ratio);
    EXPECT_LE(inner, 2) << c.name;
    EXPECT_LE(edge, c.edgeTolerance) << c.name;
    EXPECT_NEAR(ratio, 1.0, 0.04) << c.name;
  }
}
