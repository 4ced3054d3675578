// The headless back end's GL surfaces: off-screen pbuffers of the window's size on Mesa, given only where windows
// may draw through the context, and shown (swapped) by reading them back into the presented image.

#include "platform/opengl/MGlContext.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
  // Sets or clears VORNHELM_ALLOW_SOFTWARE_GL for a scope.
  struct AllowSoftwareGl
  {
    // A null value removes the variable, so the unset case can be tested like the others.
    explicit AllowSoftwareGl(char const* value)
    {
      if (value)
        setenv("VORNHELM_ALLOW_SOFTWARE_GL", value, 1);
      else
        unsetenv("VORNHELM_ALLOW_SOFTWARE_GL");
    }
    // Leaves the variable unset, whatever it held before the scope.
    ~AllowSoftwareGl() { unsetenv("VORNHELM_ALLOW_SOFTWARE_GL"); }
  };

  // Gives the process-wide context, starting it if there is none, also after ReleaseGlobal. Tests
  // call it before asking for surfaces, because the back end does not start GL.
  MPlatform::GlContext& Context()
  {
    std::string why;
    MPlatform::GlContext* context = MPlatform::GlContext::Global(&why);
    if (!context)
      ADD_FAILURE() << "no GL context on Mesa: " << why;
    return *context;
  }
}

TEST(MPlatformHeadlessGlSurfaceTest, ASoftwareRasterizerGivesNoSurfaceUnlessAllowed)
{
  MPlatform::GlContext& context = Context();
  MPlatform::HeadlessWindowBackend backend;
  // Rectangles include their right and bottom edges, so 0 to 31 by 0 to 15 is a window of 32 by
  // 16.
  MPlatform::WindowId const id = backend.CreateWindow(false, "w", {0, 0, 31, 15});
  struct Case
  {
    char const* Allow;
    bool Given;
  };
  bool const software = context.IsSoftwareRasterizer();
  // Only the value 1 lets a software rasterizer through; 0 and yes count like unset. With a
  // hardware renderer the surface is given in all four cases.
  for (Case c : {Case{nullptr, !software}, Case{"0", !software}, Case{"yes", !software}, Case{"1", true}})
  {
    AllowSoftwareGl allow(c.Allow);
    // The answer follows the variable from one round to the next on the same context, so it cannot
    // be fixed when the context is made.
    EXPECT_EQ(context.IsAllowedForWindows(), c.Given) << (c.Allow ? c.Allow : "unset");
    EXPECT_EQ(backend.GetGLSurface(id) != nullptr, c.Given) << (c.Allow ? c.Allow : "unset");
  }
}

TEST(MPlatformHeadlessGlSurfaceTest, ASurfaceHasTheWindowsSizeAndSwapShowsWhatWasDrawn)
{
  MPlatform::GlContext& context = Context();
  AllowSoftwareGl allow("1");
  MPlatform::HeadlessWindowBackend backend;
  MPlatform::WindowId const id = backend.CreateWindow(false, "w", {10, 20, 41, 35});
  // Asking whether there is a surface does not make one; the first GetGLSurface does.
  EXPECT_FALSE(backend.HasGLSurface(id));
  void* surface = backend.GetGLSurface(id);
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(backend.HasGLSurface(id));
  EXPECT_EQ(backend.GetGLSurface(id), surface) << "kept while the size stays";

  // Draws and swaps while the surface is current, and the scope ends that on return. The assertion
  // inside leaves only the lambda, so the callers' checks of count and pixels are what show a
  // failed paint.
  auto paint = [&](float r, float g, float b) {
    MPlatform::GlCurrent current(context, MPlatform::EglSurface{backend.GetGLSurface(id)});
    ASSERT_TRUE(current.IsCurrent());
    MPlatform::GlApi& gl = context.Api();
    gl.Viewport(0, 0, 64, 64);
    gl.ClearColor(r, g, b, 1.0f);
    // A clear is not limited by the viewport, so the 64 by 64 set above need not match the window.
    gl.Clear(MPlatform::Gl::ColorBufferBit);
    backend.SwapGLSurface(id);
  };
  paint(1.0f, 0.0f, 0.0f);
  EXPECT_EQ(backend.GetPresentCount(id), 1);
  // The whole window in its own coordinates, without the 10, 20 of its frame.
  EXPECT_EQ(backend.GetLastPresentedRect(id), (MPlatform::Rect{0, 0, 31, 15}));
  MPlatform::BackBuffer image = backend.GetPresentedImage(id);
  ASSERT_EQ(image.Width, 32);
  ASSERT_EQ(image.Height, 16);
  for (int i = 0; i < 32 * 16; ++i)
  {
    // Four bytes a pixel: red first, blue at offset 2, alpha at 3.
    ASSERT_EQ(image.Pixels[i * 4 + 0], 255) << i;
    ASSERT_EQ(image.Pixels[i * 4 + 1], 0) << i;
    ASSERT_EQ(image.Pixels[i * 4 + 3], 255) << i;
  }

  // A new size makes a new surface of that size; the presented image follows it.
  backend.SetFrame(id, {10, 20, 29, 49});
  // The new frame spans 10 to 29 and 20 to 49, which is 20 by 30.
  ASSERT_NE(backend.GetGLSurface(id), nullptr);
  paint(0.0f, 0.0f, 1.0f);
  image = backend.GetPresentedImage(id);
  ASSERT_EQ(image.Width, 20);
  ASSERT_EQ(image.Height, 30);
  EXPECT_EQ(image.Pixels[2], 255);
  // The last pixel is number 599, its blue byte 599 * 4 + 2 = 2398. First and last together show
  // that the new colour reaches both ends of the image.
  EXPECT_EQ(image.Pixels[(20 * 30 - 1) * 4 + 2], 255);
  EXPECT_EQ(image.Pixels[(20 * 30 - 1) * 4 + 0], 0);
  std::vector<std::uint8_t> captured;
  int w = 0;
  int h = 0;
  ASSERT_TRUE(backend.Capture(id, captured, w, h));
  EXPECT_EQ(w, 20);
  EXPECT_EQ(captured[2], 255);
}

TEST(MPlatformHeadlessGlSurfaceTest, WindowsWithoutASurfaceGiveNoneAndSwapDoesNothing)
{
  Context();
  AllowSoftwareGl allow("1");
  MPlatform::HeadlessWindowBackend backend;
  MPlatform::WindowId const id = backend.CreateWindow(false, "w", {0, 0, 7, 7});
  // A right edge of -1 gives -1 - 0 + 1 = 0 pixels, and an empty window gets no surface.
  MPlatform::WindowId const empty = backend.CreateWindow(false, "empty", {0, 0, -1, -1});
  EXPECT_EQ(backend.GetGLSurface(9999), nullptr);
  EXPECT_EQ(backend.GetGLSurface(empty), nullptr);
  // No surface was asked for yet, so there is nothing to show and the present count stays 0. An
  // unknown id is ignored too.
  backend.SwapGLSurface(id);
  backend.SwapGLSurface(9999);
  EXPECT_EQ(backend.GetPresentCount(id), 0);
  // Destroying a window frees its surface; its id then gives none.
  ASSERT_NE(backend.GetGLSurface(id), nullptr);
  backend.DestroyWindow(id);
  EXPECT_EQ(backend.GetGLSurface(id), nullptr);
}

TEST(MPlatformHeadlessGlSurfaceTest, SurfacesBelongToTheProcessWideContextOnlyWhileItLives)
{
  AllowSoftwareGl allow("1");
  // An earlier test may have left a context; this one has to begin without any.
  MPlatform::GlContext::ReleaseGlobal();
  MPlatform::HeadlessWindowBackend backend;
  MPlatform::WindowId const id = backend.CreateWindow(false, "w", {0, 0, 7, 7});
  MPlatform::WindowId const kept = backend.CreateWindow(false, "kept", {0, 0, 7, 7});
  EXPECT_EQ(backend.GetGLSurface(id), nullptr) << "the back end starts no GL itself";
  unsigned long long const first = Context().Serial();
  ASSERT_NE(backend.GetGLSurface(id), nullptr);
  ASSERT_NE(backend.GetGLSurface(kept), nullptr);
  // The context goes: its surfaces are not shown nor handed out again, and a window outliving it is destroyed
  // safely; a new context gives new surfaces.
  MPlatform::GlContext::ReleaseGlobal();
  // The window still remembers a surface of the released context. It must be neither shown nor
  // counted.
  backend.SwapGLSurface(id);
  EXPECT_EQ(backend.GetPresentCount(id), 0);
  EXPECT_EQ(backend.GetGLSurface(id), nullptr);
  // Destroyed while no context exists, so its old surface cannot be given back through one.
  backend.DestroyWindow(kept);
  // Serials grow, so a new context can be told from the one before it.
  EXPECT_GT(Context().Serial(), first);
  ASSERT_NE(backend.GetGLSurface(id), nullptr);
  backend.SwapGLSurface(id);
  // Only the swap on the new surface counts; the one made without a context added nothing.
  EXPECT_EQ(backend.GetPresentCount(id), 1);
}
