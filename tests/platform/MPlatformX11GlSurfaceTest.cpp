// GL in X11 windows under an Xvfb of the test's own, on Mesa's software rasterizer: the process-wide context made
// after the back end opened lives on its display, so a window gets an EGL window surface of its own; another client
// sees the swapped frame while the window's image stays untouched (no read-back). Headless keeps off-screen surfaces.
#include "platform/opengl/MGlApi.h"
#include "platform/opengl/MGlContext.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"
#include "platform/x11/MPlatformX11WindowBackend.h"
#include "support/MTestRequirements.h"
#include "support/MX11TestClient.h"
#include "support/MXvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using MPlatform::Rect;
using MPlatform::WindowId;
using MPlatform::X11WindowBackend;

namespace
{
  /// Clears the window's GL surface to (r, g, b) and swaps.
  void ClearAndSwap(X11WindowBackend& backend, WindowId id, float r, float g, float b)
  {
    MPlatform::GlContext* context = MPlatform::GlContext::GlobalIfAny();
    ASSERT_NE(context, nullptr);
    void* surface = backend.GetGLSurface(id);
    ASSERT_NE(surface, nullptr);
    {
      MPlatform::GlCurrent current(*context, MPlatform::EglSurface{surface});
      ASSERT_TRUE(current.IsCurrent());
      MPlatform::GlApi& gl = context->Api();
      MPlatform::BackBuffer const buffer = backend.GetBackBuffer(id);
      gl.Viewport(0, 0, buffer.Width, buffer.Height);
      gl.ClearColor(r, g, b, 1.0f);
      gl.Clear(0x4000); // GL_COLOR_BUFFER_BIT
    }
    backend.SwapGLSurface(id);
  }

  struct SoftwareGlAllowed
  {
    SoftwareGlAllowed() { setenv("VORNHELM_ALLOW_SOFTWARE_GL", "1", 1); }
    ~SoftwareGlAllowed()
    {
      MPlatform::GlContext::ReleaseGlobal();
      unsetenv("VORNHELM_ALLOW_SOFTWARE_GL");
    }
  };
} // namespace

TEST(MPlatformX11GlSurface, AWindowSwapsItsOwnSurfaceAndAnotherClientSeesTheFrame)
{
  VH_REQUIRE_XVFB(display);
  SoftwareGlAllowed allowed;
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  std::string why;
  MPlatform::GlContext* context = MPlatform::GlContext::Global(&why);
  ASSERT_NE(context, nullptr) << "no GL context on Mesa: " << why;
  EXPECT_NE(context->X11Display(), nullptr) << "made on the X server's EGL display";
  MTest::X11Client other;
  ASSERT_TRUE(other.Dpy);

  WindowId const id = backend->CreateWindow(false, "gl", Rect{30, 40, 30 + 119, 40 + 79});
  ::Window const xid = backend->GetXWindow(id);
  backend->SetVisible(id, true);
  ASSERT_TRUE(MTest::PumpUntil(*backend, [&] { return other.Viewable(xid); }));
  backend->PumpEvents(); // the first exposure
  backend->Update(id);   // the new window's first, empty paint

  ClearAndSwap(*backend, id, 1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(backend->HasOwnGLSurface(id));
  backend->GetButtons(); // a round trip: the server has run the swap's put
  EXPECT_EQ(other.PixelAt(xid, 5, 5), 0xFF0000u);
  EXPECT_EQ(other.PixelAt(xid, 119, 79), 0xFF0000u);
  // The frame was not read back: the window's image keeps the transparent black it was made with.
  MPlatform::BackBuffer const buffer = backend->GetBackBuffer(id);
  ASSERT_NE(buffer.Pixels, nullptr);
  EXPECT_EQ(buffer.Pixels[0] | buffer.Pixels[1] | buffer.Pixels[2] | buffer.Pixels[3], 0);

  ClearAndSwap(*backend, id, 0.0f, 0.0f, 1.0f);
  backend->GetButtons();
  EXPECT_EQ(other.PixelAt(xid, 60, 40), 0x0000FFu) << "each swap shows the newest frame";

  // An exposure of a GL window is not put back from the stale image: it becomes dirty for the GUI to paint again.
  EXPECT_TRUE(backend->GetDirtyRect(id).IsEmpty());
  XClearArea(other.Dpy, xid, 10, 20, 30, 15, True);
  XSync(other.Dpy, False);
  ASSERT_TRUE(MTest::PumpUntil(*backend, [&] { return !backend->GetDirtyRect(id).IsEmpty(); }));
  Rect const dirty = backend->GetDirtyRect(id);
  EXPECT_EQ(dirty.Left, 10);
  EXPECT_EQ(dirty.Top, 20);
  EXPECT_EQ(dirty.Right, 39);
  EXPECT_EQ(dirty.Bottom, 34);
  // The update paints through the callback (here GL again); the image is not presented over the frame.
  backend->SetPaintCallback(id, [&](WindowId window, Rect const&) { ClearAndSwap(*backend, window, 0, 1, 0); });
  backend->Update(id);
  backend->GetButtons();
  EXPECT_EQ(other.PixelAt(xid, 20, 25), 0x00FF00u);
  EXPECT_EQ(other.PixelAt(xid, 100, 70), 0x00FF00u);

  // A software paint takes over again: the image is presented, and exposures put it back.
  backend->SetPaintCallback(id,
                            [&](WindowId window, Rect const&)
                            {
                              MPlatform::BackBuffer const b = backend->GetBackBuffer(window);
                              for (int i = 0; i < b.Height * b.Stride; i += 4)
                              {
                                b.Pixels[i + (b.Bgra ? 2 : 0)] = 0x12;
                                b.Pixels[i + 1] = 0x34;
                                b.Pixels[i + (b.Bgra ? 0 : 2)] = 0x56;
                                b.Pixels[i + 3] = 255;
                              }
                            });
  backend->Invalidate(id, Rect{0, 0, 119, 79});
  backend->Update(id);
  backend->GetButtons();
  EXPECT_EQ(other.PixelAt(xid, 60, 40), 0x123456u);
  XClearArea(other.Dpy, xid, 0, 0, 0, 0, True);
  XSync(other.Dpy, False);
  EXPECT_TRUE(MTest::PumpUntil(*backend, [&] { return other.PixelAt(xid, 60, 40) == 0x123456u; }));
  EXPECT_TRUE(backend->GetDirtyRect(id).IsEmpty());

  // The surface follows the window's size.
  backend->SetFrame(id, Rect{30, 40, 30 + 199, 40 + 149});
  ASSERT_TRUE(MTest::PumpUntil(*backend, [&] { return other.Attributes(xid).width == 200; }));
  ClearAndSwap(*backend, id, 1.0f, 1.0f, 0.0f);
  backend->GetButtons();
  EXPECT_EQ(other.PixelAt(xid, 199, 149), 0xFFFF00u);
  EXPECT_EQ(backend->GetSwallowedErrorCount(), 0);

  // Closing the back end releases the context made on its display; the next one is made off-screen.
  backend->DestroyWindow(id);
  backend.reset();
  EXPECT_EQ(MPlatform::GlContext::GlobalIfAny(), nullptr);
  MPlatform::GlContext* next = MPlatform::GlContext::Global(&why);
  ASSERT_NE(next, nullptr) << why;
  EXPECT_EQ(next->X11Display(), nullptr);
}

// A context made before any X11 back end opened stays on the surfaceless platform: windows keep the off-screen
// surface that each swap reads back into their image, and another client sees the same frame.
TEST(MPlatformX11GlSurface, AContextMadeElsewhereGivesWindowsTheReadBackSurface)
{
  VH_REQUIRE_XVFB(display);
  SoftwareGlAllowed allowed;
  std::string why;
  MPlatform::GlContext* context = MPlatform::GlContext::Global(&why);
  ASSERT_NE(context, nullptr) << "no GL context on Mesa: " << why;
  EXPECT_EQ(context->X11Display(), nullptr);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  MTest::X11Client other;
  ASSERT_TRUE(other.Dpy);
  WindowId const id = backend->CreateWindow(false, "gl", Rect{0, 0, 63, 47});
  ::Window const xid = backend->GetXWindow(id);
  backend->SetVisible(id, true);
  ASSERT_TRUE(MTest::PumpUntil(*backend, [&] { return other.Viewable(xid); }));
  ClearAndSwap(*backend, id, 0.0f, 1.0f, 1.0f);
  EXPECT_FALSE(backend->HasOwnGLSurface(id));
  backend->GetButtons();
  EXPECT_EQ(other.PixelAt(xid, 10, 10), 0x00FFFFu);
  MPlatform::BackBuffer const buffer = backend->GetBackBuffer(id);
  EXPECT_EQ(buffer.Pixels[buffer.Bgra ? 2 : 0], 0) << "read back into the image, in the buffer's byte order";
  EXPECT_EQ(buffer.Pixels[1], 255);
  EXPECT_EQ(buffer.Pixels[buffer.Bgra ? 0 : 2], 255);
  EXPECT_EQ(MPlatform::GlContext::GlobalIfAny(), context);
  backend.reset();
  EXPECT_EQ(MPlatform::GlContext::GlobalIfAny(), context) << "not on the closed display: it stays";
}
