// The GPU path of painting windows over the headless back end on Mesa: which windows paint through MDrawerOpenGL
// on a GL surface (GPU drawing on, a surface given: none on a software rasterizer unless
// VORNHELM_ALLOW_SOFTWARE_GL=1), and that such a window shows what the software path shows on interiors.

#include "../support/MGuiTestBed.h"

#include "gui/controls/MWindows.h"
#include "gui/opengl/MDrawerOpenGL.h"
#include "gui/windowsystem/MCocoaWindowDescriptor.h"
#include "platform/opengl/MGlContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
  // Sets VORNHELM_ALLOW_SOFTWARE_GL and MWindows::EnableGPU for a scope, and makes or releases the process-wide
  // context (the back end starts no GL itself).
  struct GpuSettings
  {
    GpuSettings(char const* allow, int enableGpu, bool context)
    {
      if (allow)
        setenv("VORNHELM_ALLOW_SOFTWARE_GL", allow, 1);
      else
        unsetenv("VORNHELM_ALLOW_SOFTWARE_GL");
      MWindows::EnableGPU = enableGpu;
      // The GUI's shutdown of GL: the textures go, then the process-wide context.
      if (!context)
        MDrawerOpenGL::ReleaseGlobals();
      else
      {
        std::string why;
        if (!MPlatform::GlContext::Global(&why))
          ADD_FAILURE() << "no GL context on Mesa: " << why;
      }
    }
    ~GpuSettings()
    {
      unsetenv("VORNHELM_ALLOW_SOFTWARE_GL");
      MWindows::EnableGPU = 1;
    }
  };

  /// A child at a fixed place that paints one shape over the background the style paints.
  struct Shape : MControl
  {
    enum Kind
    {
      Fill,
      Gradient,
      Round,
      Disc,
      Blend
    };
    Shape(MControl& parent, MRectT<int> r, Kind kind, MColor color)
        : MControl(parent, MStringT<60>("Shape")), kind(kind), color(color)
    {
      SetPosition({r.left, r.top});
      SetSize({r.right - r.left + 1, r.bottom - r.top + 1});
      ControlType = 5 + int(kind);
    }
    void Paint(MDrawer& drawer) override
    {
      MVector2DT<int> const s = GetSize();
      MRectT<int> const all(0, 0, s.x - 1, s.y - 1);
      switch (kind)
      {
      case Fill:
        drawer.FillRectangle(all, color, MColorOp::Copy);
        break;
      case Gradient:
        drawer.FillRectangleGradient(all, color, MColor(20, 40, 220, 255), MOrientation::Vertical, MColorOp::Copy);
        break;
      case Round:
        drawer.FillRoundRectangle(all, 6, color, MColorOp::AlphaBlend);
        break;
      case Disc:
        drawer.FillCircle({s.x / 2, s.y / 2}, std::min(s.x, s.y) / 2 - 1, color, MColorOp::AlphaBlend);
        break;
      case Blend:
        drawer.FillRectangle(all, color, MColorOp::AlphaBlend);
        break;
      }
    }
    Kind kind;
    MColor color;
  };

  constexpr int W = 120;
  constexpr int H = 80;

  /// A window with a shape of every kind; the blend overlaps the fill and the gradient.
  struct Scene
  {
    explicit Scene(MGuiTestBed& bed, char const* id = "Scene")
    {
      window = bed.NewWindow({W, H}, id);
      shapes.push_back(std::make_unique<Shape>(*window, MRectT<int>(4, 4, 43, 35), Shape::Fill, MColor(200, 30, 90)));
      shapes.push_back(
        std::make_unique<Shape>(*window, MRectT<int>(50, 4, 113, 35), Shape::Gradient, MColor(240, 200, 10)));
      shapes.push_back(
        std::make_unique<Shape>(*window, MRectT<int>(4, 42, 53, 75), Shape::Round, MColor(17, 240, 128)));
      shapes.push_back(
        std::make_unique<Shape>(*window, MRectT<int>(60, 42, 95, 77), Shape::Disc, MColor(99, 99, 250)));
      shapes.push_back(
        std::make_unique<Shape>(*window, MRectT<int>(30, 20, 69, 49), Shape::Blend, MColor(255, 255, 255, 128)));
      bed.Open(*window);
    }
    MPlatform::WindowId Id() const { return MWindowSystemCocoa::GetSystemWindow(*window); }
    std::vector<std::uint8_t> Paint(MGuiTestBed& bed)
    {
      window->Invalidate();
      window->Update();
      MPlatform::BackBuffer const shown = bed.Backend.GetPresentedImage(Id());
      EXPECT_EQ(shown.Width, W);
      EXPECT_EQ(shown.Height, H);
      if (!shown.Pixels)
        return {};
      return std::vector<std::uint8_t>(shown.Pixels, shown.Pixels + std::size_t(W) * H * 4);
    }
    std::unique_ptr<MControl> window;
    std::vector<std::unique_ptr<Shape>> shapes;
  };
}

TEST(MWindowSystemGpu, AWindowPaintsOnTheGpuOnlyWithGpuDrawingOnAndASurfaceTheBackEndGives)
{
  struct Case
  {
    char const* Name;
    char const* Allow;
    int EnableGpu;
    bool Context;
    bool Gpu;
  };
  bool software = false;
  {
    GpuSettings probe("1", 1, true);
    software = MPlatform::GlContext::GlobalIfAny() && MPlatform::GlContext::GlobalIfAny()->IsSoftwareRasterizer();
  }
  Case const cases[] = {
    {"GPU on, software GL allowed", "1", 1, true, true},
    {"GPU drawing off", "1", 0, true, false},
    {"GPU on, software GL not allowed", nullptr, 1, true, !software},
    {"GPU on, VORNHELM_ALLOW_SOFTWARE_GL=0", "0", 1, true, !software},
    {"no process-wide context", "1", 1, false, false},
  };
  for (Case const& c : cases)
  {
    GpuSettings settings(c.Allow, c.EnableGpu, c.Context);
    MGuiTestBed bed;
    Scene scene(bed);
    int const before = bed.Backend.GetPresentCount(scene.Id());
    std::vector<std::uint8_t> const shown = scene.Paint(bed);
    EXPECT_EQ(MWindowSystemCocoa::IsGpuWindow(*scene.window), c.Gpu) << c.Name;
    EXPECT_EQ(bed.Backend.HasGLSurface(scene.Id()), c.Gpu) << c.Name;
    EXPECT_GT(bed.Backend.GetPresentCount(scene.Id()), before) << c.Name;
    // Either way the window shows its picture: the fill's middle is its colour.
    std::size_t const at = (std::size_t(10) * W + 10) * 4;
    ASSERT_EQ(shown.size(), std::size_t(W) * H * 4) << c.Name;
    EXPECT_EQ(shown[at], 200) << c.Name;
    EXPECT_EQ(shown[at + 1], 30) << c.Name;
    EXPECT_EQ(shown[at + 2], 90) << c.Name;
  }
}

TEST(MWindowSystemGpu, AGpuWindowPaintsAsAWholeAgainAtEveryRepaintAndFollowsItsSize)
{
  GpuSettings settings("1", 1, true);
  MGuiTestBed bed;
  Scene scene(bed);
  scene.Paint(bed);
  ASSERT_TRUE(MWindowSystemCocoa::IsGpuWindow(*scene.window));
  EXPECT_TRUE(scene.window->GetFlag(MControl::Flag::PaintedAsWhole));
  int const count = bed.Backend.GetPresentCount(scene.Id());
  // A small invalid area repaints the whole surface (a GL pass clears it), so the picture stays complete.
  std::vector<std::uint8_t> const first = scene.Paint(bed);
  scene.window->Invalidate(MRectT<int>(0, 0, 3, 3));
  scene.window->Update();
  EXPECT_GT(bed.Backend.GetPresentCount(scene.Id()), count);
  EXPECT_EQ(bed.Backend.GetLastPresentedRect(scene.Id()), (MPlatform::Rect{0, 0, W - 1, H - 1}));
  MPlatform::BackBuffer const again = bed.Backend.GetPresentedImage(scene.Id());
  EXPECT_EQ(std::vector<std::uint8_t>(again.Pixels, again.Pixels + std::size_t(W) * H * 4), first);
  // A new size gives a surface of that size; the picture shown has it.
  MPlatform::Rect const frame = bed.Backend.GetWindow(scene.Id())->Frame;
  bed.Backend.SetFrame(scene.Id(), {frame.Left, frame.Top, frame.Left + 59, frame.Top + 49});
  bed.Backend.Invalidate(scene.Id(), {0, 0, 59, 49});
  bed.Backend.Update(scene.Id());
  MPlatform::BackBuffer const resized = bed.Backend.GetPresentedImage(scene.Id());
  ASSERT_EQ(resized.Width, 60);
  ASSERT_EQ(resized.Height, 50);
  EXPECT_EQ(bed.Backend.GetLastPresentedRect(scene.Id()), (MPlatform::Rect{0, 0, 59, 49}));
  EXPECT_EQ(resized.Pixels[(10 * 60 + 10) * 4], 200);
  bed.Backend.SetFrame(scene.Id(), frame);
  // Turning GPU drawing off paints in software again, into the back buffer.
  MWindows::EnableGPU = 0;
  std::vector<std::uint8_t> const soft = scene.Paint(bed);
  MPlatform::BackBuffer const buffer = bed.Backend.GetBackBuffer(scene.Id());
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.Pixels, buffer.Pixels + std::size_t(W) * H * 4), soft);
}

TEST(MWindowSystemGpu, AGpuWindowShowsWhatTheSoftwarePathShowsOnInteriors)
{
  // Interiors: pixels more than two pixels away from every edge of the software picture (a step above 12 in a
  // channel between neighbours; the gradient's steps are at most 7). There both paths must agree within 2 per
  // channel (blending and gradient rounding); the edges of discs, rounded corners and rectangles differ by their
  // antialiasing and coverage rules and are left out.
  std::vector<std::uint8_t> software;
  std::vector<std::uint8_t> gpu;
  {
    GpuSettings settings("1", 0, true);
    MGuiTestBed bed;
    Scene scene(bed, "Software");
    software = scene.Paint(bed);
    EXPECT_FALSE(MWindowSystemCocoa::IsGpuWindow(*scene.window));
  }
  {
    GpuSettings settings("1", 1, true);
    MGuiTestBed bed;
    Scene scene(bed, "Gpu");
    gpu = scene.Paint(bed);
    ASSERT_TRUE(MWindowSystemCocoa::IsGpuWindow(*scene.window));
    MBitmap shot;
    ASSERT_TRUE(bed.System.GetScreenshot(*scene.window, shot));
    ASSERT_EQ(shot.GetSize(), MVector2DT<int>(W, H));
    EXPECT_EQ(shot.GetPixels()[10 * W + 10], MColor(200, 30, 90, 255)) << "the screenshot reads the GPU picture";
  }
  ASSERT_EQ(software.size(), gpu.size());
  ASSERT_EQ(software.size(), std::size_t(W) * H * 4);
  auto at = [](std::vector<std::uint8_t> const& p, int x, int y, int c) {
    return int(p[(std::size_t(y) * W + std::size_t(x)) * 4 + std::size_t(c)]);
  };
  // An edge of the software picture: a step above 12 in any channel to the right or downwards neighbour.
  std::vector<char> edge(std::size_t(W) * H, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c)
      {
        if (x + 1 < W && std::abs(at(software, x + 1, y, c) - at(software, x, y, c)) > 12)
          edge[std::size_t(y) * W + x] = edge[std::size_t(y) * W + x + 1] = 1;
        if (y + 1 < H && std::abs(at(software, x, y + 1, c) - at(software, x, y, c)) > 12)
          edge[std::size_t(y) * W + x] = edge[std::size_t(y + 1) * W + x] = 1;
      }
  // The gradient (and the blend over it) within 4: GL interpolates the vertex colours at pixel centres, the
  // software drawer steps per row. Every other interior within 1.
  struct Region
  {
    char const* Name;
    int Tolerance;
    int Compared = 0;
    int Worst = 0;
    int WorstX = -1;
    int WorstY = -1;
  };
  Region regions[] = {{"gradient", 4}, {"fills, blends, rounded rectangle and disc", 1}};
  for (int y = 2; y < H - 2; ++y)
    for (int x = 2; x < W - 2; ++x)
    {
      bool interior = true;
      for (int dy = -2; dy <= 2 && interior; ++dy)
        for (int dx = -2; dx <= 2 && interior; ++dx)
          if (edge[std::size_t(y + dy) * W + std::size_t(x + dx)])
            interior = false;
      if (!interior)
        continue;
      Region& region = regions[x >= 50 && x <= 113 && y >= 4 && y <= 35 ? 0 : 1];
      ++region.Compared;
      for (int c = 0; c < 3; ++c)
      {
        int const d = std::abs(at(software, x, y, c) - at(gpu, x, y, c));
        if (d > region.Worst)
        {
          region.Worst = d;
          region.WorstX = x;
          region.WorstY = y;
        }
      }
    }
  int compared = 0;
  for (Region const& region : regions)
  {
    EXPECT_LE(region.Worst, region.Tolerance) << region.Name << " at (" << region.WorstX << ", " << region.WorstY << ")";
    EXPECT_GT(region.Compared, 500) << region.Name;
    compared += region.Compared;
    std::printf("GPU against software, %s: %d interior pixels, largest difference %d\n", region.Name,
                region.Compared, region.Worst);
  }
  // Most of the window is interior: the comparison covers every shape's inside, not a few pixels.
  EXPECT_GT(compared, W * H / 2) << compared;
}

// The GUI's start (MWindows::Initialize) makes the process-wide context where the back end wants it (headless:
// VORNHELM_HEADLESS_GL=1) and GPU drawing is on, and keeps it only where windows may draw through it; the GUI's end
// (MWindows' destructor) releases it. A window of a GUI started that way paints through GL: its picture reaches the
// screen while its software back buffer stays untouched (transparent black).
TEST(MWindowSystemGpu, TheGuiStartMakesTheContextForGpuWindowsOnlyWhereAskedAndItsEndReleasesIt)
{
  bool software = false;
  {
    GpuSettings probe("1", 1, true);
    software = MPlatform::GlContext::GlobalIfAny() && MPlatform::GlContext::GlobalIfAny()->IsSoftwareRasterizer();
  }
  struct Case
  {
    char const* Name;
    char const* HeadlessGl;
    char const* Allow;
    int EnableGpu;
    bool Gpu;
  };
  Case const cases[] = {
    {"asked, software GL allowed", "1", "1", 1, true},
    {"not asked", nullptr, "1", 1, false},
    {"asked with another value", "yes", "1", 1, false},
    {"asked, GPU drawing off", "1", "1", 0, false},
    {"asked, software GL not allowed", "1", nullptr, 1, !software},
  };
  for (Case const& c : cases)
  {
    GpuSettings settings(c.Allow, c.EnableGpu, false);
    ASSERT_EQ(MPlatform::GlContext::GlobalIfAny(), nullptr) << c.Name;
    if (c.HeadlessGl)
      setenv("VORNHELM_HEADLESS_GL", c.HeadlessGl, 1);
    else
      unsetenv("VORNHELM_HEADLESS_GL");
    {
      MGuiTestBed bed;
      EXPECT_EQ(MPlatform::GlContext::GlobalIfAny(), nullptr) << c.Name << ": the test bed starts no GL";
      MWindows::Instance->Initialize(); // the GUI's start, over the bound window system
      EXPECT_EQ(MPlatform::GlContext::GlobalIfAny() != nullptr, c.Gpu) << c.Name << ": the context after the start";
      Scene scene(bed);
      std::vector<std::uint8_t> const shown = scene.Paint(bed);
      EXPECT_EQ(MWindowSystemCocoa::IsGpuWindow(*scene.window), c.Gpu) << c.Name;
      std::size_t const at = (std::size_t(10) * W + 10) * 4;
      ASSERT_EQ(shown.size(), std::size_t(W) * H * 4) << c.Name;
      EXPECT_EQ(std::vector<int>(shown.begin() + long(at), shown.begin() + long(at) + 3), (std::vector<int>{200, 30, 90}))
        << c.Name << ": the window shows its picture";
      MPlatform::BackBuffer const buffer = bed.Backend.GetBackBuffer(scene.Id());
      ASSERT_NE(buffer.Pixels, nullptr);
      bool const untouched = std::all_of(buffer.Pixels, buffer.Pixels + std::size_t(W) * H * 4,
                                         [](std::uint8_t b) { return b == 0; });
      EXPECT_EQ(untouched, c.Gpu) << c.Name << ": the software back buffer is painted only without GL";
    }
    unsetenv("VORNHELM_HEADLESS_GL");
    EXPECT_EQ(MPlatform::GlContext::GlobalIfAny(), nullptr) << c.Name << ": the GUI's end releases the context";
  }
}

// The resize work-around of the GPU path: after Hide and Show on a view whose scale S differs from G, a GPU window
// draws at G / S while ResizeFixActive is 1, and at 1 while it is 0 or 2 (2 is for views that paint through GL with
// GPU drawing off); once S and G agree again the pass is at 1.
TEST(MWindowSystemGpu, TheResizeWorkAroundScalesTheFirstPassesAfterShowingByGOverS)
{
  struct Case
  {
    int Fix;
    double Scale;
  };
  Case const cases[] = {{1, 0.5}, {0, 1.0}, {2, 1.0}};
  for (Case const& c : cases)
  {
    GpuSettings settings("1", 1, true);
    MGuiTestBed bed;
    Scene scene(bed);
    scene.Paint(bed);
    ASSERT_TRUE(MWindowSystemCocoa::IsGpuWindow(*scene.window));
    MCocoaWindowDescriptor const* record = MWindowSystemCocoa::GetRecord(*scene.window);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->ScaleFixPending) << "G and S agree: nothing pending";
    MWindowSystemCocoa::ResizeFixActive = static_cast<char>(c.Fix);
    bed.System.Hide(*scene.window);
    bed.System.Show(*scene.window);
    bed.Backend.SetWindowScale(scene.Id(), 2.0);
    scene.window->Invalidate();
    scene.window->Update();
    MPlatform::BackBuffer const buffer = bed.Backend.GetBackBuffer(scene.Id());
    ASSERT_NE(record->GpuDrawer, nullptr);
    EXPECT_EQ(record->GpuDrawer->GetWidth(), static_cast<int>(std::lround(buffer.Width * c.Scale))) << c.Fix;
    EXPECT_EQ(record->ScaleFixPending, true) << c.Fix;
    bed.Backend.SetWindowScale(scene.Id(), 1.0);
    scene.window->Invalidate();
    scene.window->Update();
    EXPECT_EQ(record->GpuDrawer->GetWidth(), bed.Backend.GetBackBuffer(scene.Id()).Width) << c.Fix;
    EXPECT_FALSE(record->ScaleFixPending) << c.Fix;
    MWindowSystemCocoa::ResizeFixActive = 0;
  }
}
