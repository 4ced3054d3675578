// The GUI over the X11 back end on an Xvfb of the test's own: a real window opens and paints, xdotool clicks a
// control in it, and another client sees the control's new value in the window's pixels.

#include "gui/MClipboard.h"
#include "gui/MDrawer.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MWindows.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/opengl/MDrawerOpenGL.h"
#include "gui/opengl/MOpenGLTexture.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "platform/opengl/MGlContext.h"
#include "platform/windowsystem/MPlatformModalLoop.h"
#include "platform/x11/MPlatformX11WindowBackend.h"
#include "runtime/MGlobals.h"
#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"
#include "support/MTestRequirements.h"
#include "support/MX11TestClient.h"
#include "support/MXvfb.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>

using MPlatform::X11WindowBackend;

namespace
{
  constexpr std::uint32_t Red = 0xFF0000;
  constexpr std::uint32_t Green = 0x00FF00;

  /// The test style, with switch buttons red while off and green while on.
  class SwitchStyle final : public MTestStyle
  {
  public:
    bool PaintBackground(MControl& control, MDrawer& drawer) override
    {
      auto* button = dynamic_cast<MButton*>(&control);
      if (!button)
        return MTestStyle::PaintBackground(control, drawer);
      drawer.FillRectangle(button->GetContentRect(),
                           button->IsSwitched() ? MColor(0, 255, 0, 255) : MColor(255, 0, 0, 255), MColorOp::Copy);
      return true;
    }
  };

  /// A GUI over an X11 back end on the test's server, with one window holding a switch button at (20, 20),
  /// 60 × 30, over a background of the test style's colour.
  struct X11Scene
  {
    explicit X11Scene(std::unique_ptr<X11WindowBackend> opened) : X11(std::move(opened)), Bed(*X11)
    {
      // As the GUI starts: the window system takes the back end installed (the bed's X11 one).
      Bed.System.Initialize(*MWindows::Instance);
      Window = Bed.NewWindow({200, 100});
      Window->SetStyle(&Style);
      Button = new MButton(*Window, MStringT<60>("Switch"), MContent(), &Switched);
      Button->SetPosition({20, 20});
      Button->SetSize({60, 30});
      Bed.Open(*Window);
    }
    ~X11Scene() { Window.reset(); }
    ::Window XWindow() const { return X11->GetXWindow(MWindowSystemCocoa::GetSystemWindow(*Window)); }
    /// Pumps the server's events and ticks the GUI (queued clicks, repaints) until `done` holds.
    bool Until(std::function<bool()> const& done, std::chrono::milliseconds wait = std::chrono::milliseconds(2000))
    {
      return MTest::PumpUntil(
          *X11,
          [&]
          {
            Bed.Drain();
            return done();
          },
          wait);
    }

    std::unique_ptr<X11WindowBackend> X11;
    MGuiTestBed Bed;
    SwitchStyle Style;
    char Switched = 0;
    std::unique_ptr<MControl> Window;
    MButton* Button = nullptr;
  };
} // namespace

/// Opens an X11 back end on the test's server (the test fails when none opens) and builds the scene `name` over it.
#define VH_X11_SCENE(name)                                                                                           \
  std::unique_ptr<X11WindowBackend> name##Opened = X11WindowBackend::Open();                                         \
  ASSERT_TRUE(name##Opened);                                                                                         \
  X11Scene name(std::move(name##Opened))

TEST(MWindowSystemX11, AClickByXdotoolSwitchesAButtonAndAnotherClientSeesItsNewColour)
{
  VH_REQUIRE_XVFB(display);
  VH_REQUIRE_PROGRAM("xdotool");
  VH_X11_SCENE(scene);
  EXPECT_EQ(scene.Bed.System.GetInfo().Description, "X11 window-system");
  MTest::X11Client other;
  ASSERT_TRUE(other.Dpy);

  scene.Window->Show();
  ::Window const xid = scene.XWindow();
  ASSERT_NE(xid, 0u);
  ASSERT_TRUE(scene.Until([&] { return other.Viewable(xid); })) << "the window is mapped on the server";
  scene.Bed.Paint(*scene.Window);
  std::uint32_t const background = MTestStyle::ColorOf(scene.Window->ControlType).GetWord() & 0xFFFFFF;
  auto rgb = [](std::uint32_t word) { return ((word & 0xFF) << 16) | (word & 0xFF00) | ((word >> 16) & 0xFF); };
  ASSERT_TRUE(scene.Until([&] { return other.PixelAt(xid, 50, 35) == Red; })) << std::hex << other.PixelAt(xid, 50, 35);
  EXPECT_EQ(other.PixelAt(xid, 150, 80), rgb(background)) << "the window's own background";

  ASSERT_EQ(MTest::RunTool({"xdotool", "mousemove", "--window", std::to_string(xid), "50", "35", "click", "1"}), 0);
  EXPECT_TRUE(scene.Until([&] { return scene.Switched == 1; })) << "the click reached the button";
  EXPECT_TRUE(scene.Until([&] { return other.PixelAt(xid, 50, 35) == Green; }))
      << "the repaint reached the screen: " << std::hex << other.PixelAt(xid, 50, 35);
  EXPECT_EQ(other.PixelAt(xid, 19, 35), rgb(background)) << "only the button changed";

  // A second click outside the double-click distance switches it back.
  ASSERT_EQ(MTest::RunTool({"xdotool", "mousemove", "--window", std::to_string(xid), "70", "45", "click", "1"}), 0);
  EXPECT_TRUE(scene.Until([&] { return scene.Switched == 0 && other.PixelAt(xid, 50, 35) == Red; }));

  // The window system's screenshot reads the same pixels back from the server.
  MBitmap shot;
  ASSERT_TRUE(scene.Bed.System.GetScreenshot(*scene.Window, shot));
  EXPECT_EQ(shot.GetSize(), (MVector2DT<int>(200, 100)));
}

TEST(MWindowSystemX11, AClickInAnEmbeddedViewTakesTheKeyboardFromTheHostOnlyWhilePluginsMayHaveIt)
{
  VH_REQUIRE_XVFB(display);
  VH_REQUIRE_PROGRAM("xdotool");
  VH_X11_SCENE(scene);
  MTest::X11Client host;
  ASSERT_TRUE(host.Dpy);
  ::Window const hostWindow = XCreateSimpleWindow(host.Dpy, host.Root(), 100, 100, 400, 300, 0, 0, 0);
  XMapWindow(host.Dpy, hostWindow);
  XSync(host.Dpy, False);

  auto editor = std::make_unique<MControl>(scene.Bed.Root(), MStringT<60>("Editor"));
  editor->SetConstantSize({200, 100});
  editor->CreateSystemWindow(true);
  editor->FirstInitialize();
  editor->SetSystemParent(reinterpret_cast<void*>(std::uintptr_t(hostWindow)), nullptr);
  editor->Show();
  ::Window const view = scene.X11->GetXWindow(MWindowSystemCocoa::GetSystemWindow(*editor));
  ASSERT_NE(view, 0u);
  ASSERT_TRUE(scene.Until([&] { return host.Viewable(view) && host.Parent(view) == hostWindow; }));

  auto focus = [&]
  {
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(host.Dpy, &focused, &revert);
    return focused;
  };
  char const saved = MWindows::EnablePluginKeyboardInput.load();
  struct Case
  {
    char Enabled;
    bool ViewTakesIt;
  } const cases[] = {{0, false}, {1, true}};
  for (Case const& c : cases)
  {
    MWindows::EnablePluginKeyboardInput.store(c.Enabled);
    XSetInputFocus(host.Dpy, hostWindow, RevertToParent, CurrentTime);
    XSync(host.Dpy, False);
    ASSERT_EQ(focus(), hostWindow);
    ASSERT_EQ(MTest::RunTool({"xdotool", "mousemove", "--window", std::to_string(view), "30", "30", "click", "1"}), 0);
    // Without a change to wait for, the events of the click are pumped for half a second.
    scene.Until([&] { return c.ViewTakesIt && focus() == view; }, std::chrono::milliseconds(500));
    EXPECT_EQ(focus(), c.ViewTakesIt ? view : hostWindow)
        << "keyboard input for plug-ins " << int(c.Enabled) << ", the view is " << view;
  }
  MWindows::EnablePluginKeyboardInput.store(saved);
  editor.reset();
  XDestroyWindow(host.Dpy, hostWindow);
  XSync(host.Dpy, False);
}

TEST(MWindowSystemX11, AModalLoopWaitsForThePersonUntilAnOkClickedByXdotoolEndsIt)
{
  VH_REQUIRE_XVFB(display);
  VH_REQUIRE_PROGRAM("xdotool");
  VH_X11_SCENE(scene);
  MTest::X11Client other;
  ASSERT_TRUE(other.Dpy);
  auto dialog = scene.Bed.NewWindow({200, 100}, "Dialog");
  auto* ok = new MButton(*dialog, MStringT<60>("Ok"), MButton::Preset::Ok);
  ok->SetPosition({100, 50});
  ok->SetSize({80, 30});
  scene.Bed.Open(*dialog);
  ::Window const xid = scene.X11->GetXWindow(MWindowSystemCocoa::GetSystemWindow(*dialog));
  ASSERT_NE(xid, 0u);

  // Nothing runs for a while after the dialog is shown: the loop must wait rather than end with "cancel".
  MPlatform::ClearModalLog();
  auto const started = std::chrono::steady_clock::now();
  int passes = 0;
  bool clicked = false;
  MPlatform::ModalScript previous = MPlatform::SetModalScript(
      [&](MPlatform::WindowId window, int)
      {
        ++passes;
        // The bed's clock moves only when told: the GUI's timers tick as the loop runs.
        scene.Bed.AdvanceTime(5);
        // A loop the click does not end fails the test instead of hanging it.
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(5))
          MPlatform::StopModal(window, -1);
        if (!clicked && other.Viewable(xid) &&
            std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300))
        {
          clicked = true;
          EXPECT_EQ(
              MTest::RunTool({"xdotool", "mousemove", "--window", std::to_string(xid), "140", "65", "click", "1"}), 0);
        }
        // A script that has nothing to do; the loop goes on because a person may still act.
        return false;
      });
  int const result = dialog->DoModal();
  MPlatform::SetModalScript(std::move(previous));
  EXPECT_TRUE(clicked);
  EXPECT_EQ(result, MModalValue::Ok);
  EXPECT_TRUE(MPlatform::GetModalLog().empty()) << MPlatform::GetModalLog().front();
  EXPECT_GT(passes, 1);
  EXPECT_EQ(MPlatform::GetModalDepth(), 0);
  EXPECT_TRUE(scene.Until([&] { return !other.Viewable(xid); })) << "the dialog hid when its loop ended";
}

TEST(MWindowSystemX11, APopUpGrabsThePointerSoAClickOutsideEndsItAndOneInsideDoesNot)
{
  VH_REQUIRE_XVFB(display);
  VH_REQUIRE_PROGRAM("xdotool");
  VH_X11_SCENE(scene);
  MTest::X11Client other;
  ASSERT_TRUE(other.Dpy);
  auto popup = scene.Bed.NewWindow({120, 80}, "PopUp");
  popup->SetFlag2(MControl::Flag2::CloseModalOnDeactivation, true);
  scene.Bed.Open(*popup);
  MPlatform::WindowId const id = MWindowSystemCocoa::GetSystemWindow(*popup);
  ::Window const xid = scene.X11->GetXWindow(id);
  ASSERT_NE(xid, 0u);

  MPlatform::ClearModalLog();
  auto const started = std::chrono::steady_clock::now();
  auto since = [&] { return std::chrono::steady_clock::now() - started; };
  int step = 0;
  bool grabbedWhileOpen = false;
  MPlatform::ModalScript previous = MPlatform::SetModalScript(
      [&](MPlatform::WindowId window, int)
      {
        scene.Bed.AdvanceTime(5);
        if (since() > std::chrono::seconds(5))
          MPlatform::StopModal(window, -1);
        if (step == 0 && other.Viewable(xid))
        {
          step = 1;
          grabbedWhileOpen = scene.X11->GetPopupGrab() == id;
          // A press and release inside (the window's own capture comes and goes) keeps it open.
          EXPECT_EQ(MTest::RunTool({"xdotool", "mousemove", "--window", std::to_string(xid), "10", "10", "click", "1"}),
                    0);
        }
        else if (step == 1 && since() > std::chrono::milliseconds(400))
        {
          step = 2;
          EXPECT_EQ(scene.X11->GetPopupGrab(), id) << "the grab outlived the inside click";
          EXPECT_EQ(MTest::RunTool({"xdotool", "mousemove", "5", "5", "click", "1"}), 0)
              << "outside the centred pop-up";
        }
        return false;
      });
  int const result = popup->DoModal();
  MPlatform::SetModalScript(std::move(previous));
  EXPECT_TRUE(grabbedWhileOpen);
  EXPECT_EQ(step, 2) << "the inside click did not end it";
  EXPECT_EQ(result, MModalValue::Cancel);
  EXPECT_TRUE(MPlatform::GetModalLog().empty()) << MPlatform::GetModalLog().front();
  EXPECT_EQ(scene.X11->GetPopupGrab(), 0u);
  // The pointer is free again: another client can grab it.
  EXPECT_EQ(XGrabPointer(other.Dpy, other.Root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime),
            GrabSuccess);
  XUngrabPointer(other.Dpy, CurrentTime);
}

TEST(MWindowSystemX11, FlushMessagesDispatchesAtMostAHundredOfTheServersEvents)
{
  VH_REQUIRE_XVFB(display);
  VH_X11_SCENE(scene);
  MTest::X11Client other;
  ASSERT_TRUE(other.Dpy);
  scene.Window->Show();
  ::Window const xid = scene.XWindow();
  ASSERT_TRUE(scene.Until([&] { return other.Viewable(xid); }));
  while (scene.Bed.System.FlushMessages(*scene.Window) > 0)
  {
  }
  // 150 exposures from another client, all queued on our connection before the first flush.
  for (int i = 0; i < 150; ++i)
  {
    XEvent expose{};
    expose.xexpose.type = Expose;
    expose.xexpose.window = xid;
    expose.xexpose.width = 10;
    expose.xexpose.height = 10;
    XSendEvent(other.Dpy, xid, False, ExposureMask, &expose);
  }
  XSync(other.Dpy, False);
  // The server has taken them all; a moment for it to write them to our connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(scene.Bed.System.FlushMessages(*scene.Window), 100);
  EXPECT_EQ(scene.Bed.System.FlushMessages(*scene.Window), 50);
  MWindows::FlushMessagesEnabled.store(0);
  EXPECT_EQ(scene.Bed.System.FlushMessages(*scene.Window), 0) << "off";
  MWindows::FlushMessagesEnabled.store(1);
}

TEST(MWindowSystemX11, AGpuWindowShowsOnTheServerWhatTheSoftwarePathShows)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> opened = X11WindowBackend::Open();
  ASSERT_TRUE(opened);
  setenv("VORNHELM_ALLOW_SOFTWARE_GL", "1", 1);
  std::string why;
  ASSERT_NE(MPlatform::GlContext::Global(&why), nullptr) << "no GL context on Mesa: " << why;
  {
    X11Scene scene(std::move(opened));
    MTest::X11Client other;
    ASSERT_TRUE(other.Dpy);
    scene.Switched = 1;
    MWindows::EnableGPU = 0; // the first paints go through the software path
    scene.Window->Show();
    ::Window const xid = scene.XWindow();
    ASSERT_TRUE(scene.Until([&] { return other.Viewable(xid); }));
    MPlatform::WindowId const id = MWindowSystemCocoa::GetSystemWindow(*scene.Window);

    std::vector<std::uint32_t> shown[2];
    for (int gpu : {0, 1})
    {
      MWindows::EnableGPU = gpu;
      // Black first, drawn by the other client: what shows next is what this pass presented.
      GC const gc = XCreateGC(other.Dpy, xid, 0, nullptr);
      XSetForeground(other.Dpy, gc, 0);
      XFillRectangle(other.Dpy, xid, gc, 0, 0, 200, 100);
      XFreeGC(other.Dpy, gc);
      XSync(other.Dpy, False);
      ASSERT_EQ(other.PixelAt(xid, 50, 35), 0u);
      scene.Window->Invalidate();
      scene.Window->Update();
      EXPECT_EQ(MWindowSystemCocoa::IsGpuWindow(*scene.Window), gpu == 1);
      if (gpu == 1)
      {
        EXPECT_NE(scene.X11->GetGLSurface(id), nullptr);
        EXPECT_TRUE(scene.X11->HasOwnGLSurface(id)) << "the context lives on the server: a window surface";
      }
      scene.X11->GetButtons(); // a round trip: the server has run our presents
      shown[gpu] = other.Grab(xid, 0, 0, 200, 100);
      ASSERT_EQ(shown[gpu].size(), std::size_t(200 * 100));
    }
    // The same picture on interiors: the button and the background away from the button's edges.
    int differing = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x)
      {
        bool const nearEdge = x >= 18 && x <= 81 && y >= 18 && y <= 51 && !(x >= 22 && x <= 77 && y >= 22 && y <= 47);
        if (!nearEdge &&
            shown[0][std::size_t(y) * 200 + std::size_t(x)] != shown[1][std::size_t(y) * 200 + std::size_t(x)])
          ++differing;
      }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(shown[1][std::size_t(35) * 200 + 50], Green) << "the switched button, drawn by GL";
    // An exposure brings the GPU's picture back (over black the other client drew): the GUI paints it again.
    GC const gc = XCreateGC(other.Dpy, xid, 0, nullptr);
    XSetForeground(other.Dpy, gc, 0);
    XFillRectangle(other.Dpy, xid, gc, 0, 0, 200, 100);
    XFreeGC(other.Dpy, gc);
    XClearArea(other.Dpy, xid, 0, 0, 200, 100, True);
    XSync(other.Dpy, False);
    EXPECT_TRUE(scene.Until([&] { return other.Grab(xid, 0, 0, 200, 100) == shown[1]; }));
  }
  MWindows::EnableGPU = 1;
  MDrawerOpenGL::ReleaseGlobals();
  unsetenv("VORNHELM_ALLOW_SOFTWARE_GL");
}

// An X11 back end that closes while the GUI still runs takes the GL context made on its display with it: the
// textures cached in bitmaps go first, deleted in their own context, so none is left naming an object of a context
// that is gone (a later context would hand out the same names).
TEST(MWindowSystemX11, ClosingTheBackEndReleasesTheTexturesOfTheContextOnItsDisplay)
{
  VH_REQUIRE_XVFB(display);
  setenv("VORNHELM_ALLOW_SOFTWARE_GL", "1", 1);
  MBitmap kept;
  kept.Create(MVector2DT<int>(4, 4));
  {
    std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
    ASSERT_TRUE(backend);
    std::string why;
    MPlatform::GlContext* context = MPlatform::GlContext::Global(&why);
    ASSERT_NE(context, nullptr) << why;
    ASSERT_NE(context->X11Display(), nullptr);
    MPlatform::GlCurrent current(*context, nullptr);
    MDrawerOpenGL drawer(context->Api());
    ASSERT_NE(MOpenGLTexture::Get(kept, drawer, 0), nullptr);
    EXPECT_EQ(MGlobalsInstance.LiveTextures.GetCount(), 1);
  }
  EXPECT_EQ(MPlatform::GlContext::GlobalIfAny(), nullptr);
  EXPECT_EQ(kept.GetCachedTexture(), nullptr);
  EXPECT_EQ(MGlobalsInstance.LiveTextures.GetCount(), 0);
  EXPECT_EQ(MGlobalsInstance.TexturesToDelete.GetCount(), 0) << "deleted in their own context";
  unsetenv("VORNHELM_ALLOW_SOFTWARE_GL");
}

// The GUI's start over X11 makes the process-wide GL context (Mesa's software rasterizer allowed here), so windows
// paint through the GPU drawer without the program making the context itself; not allowed, it is released again.
TEST(MWindowSystemX11, TheGuiStartMakesTheGlContextForX11Windows)
{
  VH_REQUIRE_XVFB(display);
  for (bool allowed : {true, false})
  {
    std::unique_ptr<X11WindowBackend> opened = X11WindowBackend::Open();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->WantsGLContext());
    if (allowed)
      setenv("VORNHELM_ALLOW_SOFTWARE_GL", "1", 1);
    else
      unsetenv("VORNHELM_ALLOW_SOFTWARE_GL");
    MDrawerOpenGL::ReleaseGlobals();
    ASSERT_EQ(MPlatform::GlContext::GlobalIfAny(), nullptr);
    {
      X11Scene scene(std::move(opened));
      MWindows::Instance->Initialize(); // the GUI's start, over the X11 window system
      MPlatform::GlContext const* context = MPlatform::GlContext::GlobalIfAny();
      bool const software = !allowed && context == nullptr;
      if (allowed)
      {
        ASSERT_NE(context, nullptr) << "the start made the context";
      }
      MTest::X11Client other;
      ASSERT_TRUE(other.Dpy);
      scene.Window->Show();
      ::Window const xid = scene.XWindow();
      ASSERT_TRUE(scene.Until([&] { return other.Viewable(xid); }));
      scene.Window->Invalidate();
      scene.Window->Update();
      EXPECT_EQ(MWindowSystemCocoa::IsGpuWindow(*scene.Window), !software) << (allowed ? "allowed" : "not allowed");
      EXPECT_TRUE(scene.Until([&] { return other.PixelAt(xid, 50, 35) == Red; })) << "the button shows on the server";
    }
    MDrawerOpenGL::ReleaseGlobals();
  }
  unsetenv("VORNHELM_ALLOW_SOFTWARE_GL");
}

TEST(MWindowSystemX11, TheClipboardIsTheDisplaysSelectionOnX11AndTheInProcessBoardHeadless)
{
  VH_REQUIRE_PROGRAM("xclip");
  VH_REQUIRE_XVFB(display);
  MTest::TemporaryFolder folder;
  std::string const utf8 = "K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x8E\xB5";
  MStringT<60> const text = MStringDetail::DecodeUtf8Lenient(utf8.data(), utf8.size());
  MClipboard::ClearInProcessBoard();
  {
    VH_X11_SCENE(scene);
    MClipboard::Set(text);
    EXPECT_TRUE(scene.X11->OwnsClipboard());
    int code = -1;
    EXPECT_EQ(MTest::RunToolPumping(*scene.X11, {"xclip", "-selection", "clipboard", "-o"}, &code), utf8);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(MStringDetail::EncodeUtf8(MClipboard::Get()), utf8) << "our own selection reads back";

    // Framework types under atoms of their own names.
    MBuffer preset;
    preset.Allocate(5);
    std::memcpy(preset.GetData(), "P\x01\x00Q\xFF", 5);
    MClipboard::Set(MStringT<60>("com.vornhelm.preset"), preset);
    EXPECT_EQ(
        MTest::RunToolPumping(*scene.X11, {"xclip", "-selection", "clipboard", "-o", "-t", "com.vornhelm.preset"}),
        std::string("P\x01\x00Q\xFF", 5));
    EXPECT_FALSE(MClipboard::HasText()) << "no text is offered with it";

    // What another program copies.
    std::string const copied = "Gr\xC3\xBC\xC3\x9F aus xclip";
    std::ofstream(folder / "copied.txt", std::ios::binary) << copied;
    ASSERT_TRUE(MTest::XclipOffers(folder / "copied.txt"));
    // Read at once, before our events told us we lost the selection: xclip's text, not our stale offer.
    EXPECT_TRUE(MClipboard::HasText());
    EXPECT_EQ(MStringDetail::EncodeUtf8(MClipboard::Get()), copied);
    EXPECT_FALSE(scene.X11->OwnsClipboard());
    MBuffer none;
    EXPECT_THROW(MClipboard::Get(MStringT<60>("com.vornhelm.preset"), none), MException) << "xclip offers no preset";
  }
  // Without the X11 back end the board in use is the in-process one again, which never saw the texts above.
  EXPECT_FALSE(MClipboard::HasText());
  MClipboard::Set(text);
  EXPECT_EQ(MStringDetail::EncodeUtf8(MClipboard::Get()), utf8);
  MClipboard::ClearInProcessBoard();
}

TEST(MWindowSystemX11, WindowsFollowXftDpiAsTheDesktopChangesIt)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> opened = X11WindowBackend::Open();
  ASSERT_TRUE(opened);
  ASSERT_EQ(MWindows::EnableHDPI.load(), 1);
  X11Scene scene(std::move(opened));
  MTest::X11Client desktop;
  ASSERT_TRUE(desktop.Dpy);
  scene.Window->Show();
  ASSERT_TRUE(scene.Until([&] { return desktop.Viewable(scene.XWindow()); }));
  EXPECT_EQ(scene.Bed.System.GetDPIFactor(*scene.Window), 1.0) << "no Xft.dpi: 96";

  // What the desktop writes into the root window's resources; another client's data, so a property of the wrong
  // type reads as 96 dpi.
  auto publish = [&](Atom type, std::string const& text)
  {
    XChangeProperty(desktop.Dpy, desktop.Root(), XA_RESOURCE_MANAGER, type, 8, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(text.data()), int(text.size()));
    XSync(desktop.Dpy, False);
  };
  struct Case
  {
    Atom Type;
    char const* Text;
    double Factor;
  } const cases[] = {{XA_STRING, "Xft.antialias:\t1\nXft.dpi:\t192\n", 2.0},
                     {XA_STRING, "Xft.dpi:\t144\n", 1.5},
                     {XA_INTEGER, "Xft.dpi:\t192\n", 1.0},
                     {XA_STRING, "Xft.dpi:\tnan\n", 1.0},
                     {XA_STRING, "Xft.dpi:\t192\n", 2.0}};
  for (Case const& c : cases)
  {
    publish(c.Type, c.Text);
    EXPECT_TRUE(scene.Until([&] { return scene.Bed.System.GetDPIFactor(*scene.Window) == c.Factor; }))
        << c.Text << ": " << scene.Bed.System.GetDPIFactor(*scene.Window);
    EXPECT_EQ(scene.X11->GetResourceDpiScale(), c.Factor) << c.Text;
  }
  XDeleteProperty(desktop.Dpy, desktop.Root(), XA_RESOURCE_MANAGER);
  XSync(desktop.Dpy, False);
  EXPECT_TRUE(scene.Until([&] { return scene.X11->GetResourceDpiScale() == 1.0; })) << "gone: 96";
}

namespace
{
  /// One record reaching a control: its kind, its character (15), key code (13, 14), wheel delta (10) or 0, and
  /// its modifier and button flags.
  struct Record
  {
    int Kind;
    int Value;
    int Flags;
    bool operator==(Record const&) const = default;
  };
  std::ostream& operator<<(std::ostream& out, Record const& r)
  {
    return out << "{" << r.Kind << ", " << r.Value << ", 0x" << std::hex << r.Flags << std::dec << "}";
  }

  /// A window control that records the records of the kinds asked for: by default characters (15) and key downs
  /// (13); buttons (0 to 8) and the wheel (10) on request.
  class KeyRecorder final : public MControl
  {
  public:
    explicit KeyRecorder(MControl& parent, std::vector<int> kinds = {15, 13})
        : MControl(&parent, MStringT<60>("Keys")), m_kinds(std::move(kinds))
    {
    }
    std::vector<Record> Seen;
    MVector2DT<int> LastButtonAt{-1, -1};
    int Event(MSystemEventParams const& e) override
    {
      if (std::find(m_kinds.begin(), m_kinds.end(), e.Kind) == m_kinds.end())
        return 0;
      int const value = e.Kind == 15 ? int(e.Character) : e.Kind == 13 || e.Kind == 14 ? e.KeyCode
                                                      : e.Kind == 10                  ? e.WheelDelta
                                                                                      : 0;
      if (e.Kind <= 8)
        LastButtonAt = e.Position;
      Seen.push_back(Record{e.Kind, value, int(e.Flags)});
      return 0;
    }

  private:
    std::vector<int> m_kinds;
  };

  /// A GUI window recording what reaches it, shown, mapped and holding the keyboard.
  std::unique_ptr<KeyRecorder> ShowRecorder(X11Scene& scene, MTest::X11Client const& other, std::vector<int> kinds)
  {
    auto recorder = std::make_unique<KeyRecorder>(scene.Bed.Root(), std::move(kinds));
    recorder->SetConstantSize({200, 100});
    recorder->CreateSystemWindow();
    recorder->FirstInitialize();
    recorder->Show();
    ::Window const xid = scene.X11->GetXWindow(MWindowSystemCocoa::GetSystemWindow(*recorder));
    if (!scene.Until([&] { return other.Viewable(xid); }))
      return nullptr;
    recorder->Activate();
    bool const focused = scene.Until(
        [&]
        {
          ::Window focus = 0;
          int revert = 0;
          XGetInputFocus(other.Dpy, &focus, &revert);
          return focus == xid;
        });
    return focused ? std::move(recorder) : nullptr;
  }
} // namespace

TEST(MWindowSystemX11, KeysTypedByXdotoolReachTheTreeAsTheirCharactersAndKeyCodes)
{
  VH_REQUIRE_XVFB(display);
  VH_REQUIRE_PROGRAM("xdotool");
  VH_X11_SCENE(scene);
  MTest::X11Client other;
  ASSERT_TRUE(other.Dpy);
  std::unique_ptr<KeyRecorder> keys = ShowRecorder(scene, other, {15, 13});
  ASSERT_TRUE(keys) << "the window is mapped and has the keyboard";

  // xdotool reaches KP_5 by turning NumLock on around it, so the key's keysym is the keypad digit: the keypad
  // table's 261 beside the character. ISO_Left_Tab comes with Shift held, the back tab (9 with Shift).
  using Seen = std::vector<Record>;
  struct Case
  {
    char const* Key;
    Seen Expected;
  } const cases[] = {
      {"a", {{15, 97, 0}, {13, 65, 0}}},
      {"ctrl+a", {{13, 65, 0x10}}},
      {"shift+a", {{15, 65, 0x40}, {13, 65, 0x40}}},
      {"alt+a", {{13, 65, 0x20}}},
      {"F5", {{13, 304, 0}}},
      {"Escape", {{13, 27, 0}}},
      {"KP_5", {{15, 53, 0}, {13, 261, 0}}},
      {"KP_Add", {{15, 43, 0}, {13, 267, 0}}},
      {"ISO_Left_Tab", {{15, 9, 0x40}, {13, 9, 0x40}}},
  };
  for (Case const& c : cases)
  {
    keys->Seen.clear();
    ASSERT_EQ(MTest::RunTool({"xdotool", "key", c.Key}), 0);
    EXPECT_TRUE(scene.Until([&] { return keys->Seen.size() >= c.Expected.size(); })) << c.Key;
    // The release comes after the press: pump it through too.
    scene.Until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(keys->Seen, c.Expected) << c.Key;
  }
}

// Buttons clicked by xdotool reach the tree: a left click as kinds 0 and 3 with the left button held, a second
// press within the double-click time and distance as 6 (then its down, as 6 was not consumed), the wheel's buttons 4 and 5 as ±120, its horizontal
// buttons 6 and 7 as nothing, and a click with Control held as a left click with the Control flag.
TEST(MWindowSystemX11, ButtonsClickedByXdotoolReachTheTreeAsTheirKindsAndFlags)
{
  VH_REQUIRE_XVFB(display);
  VH_REQUIRE_PROGRAM("xdotool");
  VH_X11_SCENE(scene);
  MTest::X11Client other;
  ASSERT_TRUE(other.Dpy);
  std::unique_ptr<KeyRecorder> buttons = ShowRecorder(scene, other, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10});
  ASSERT_TRUE(buttons) << "the window is mapped";
  std::string const xid = std::to_string(scene.X11->GetXWindow(MWindowSystemCocoa::GetSystemWindow(*buttons)));

  using Seen = std::vector<Record>;
  struct Case
  {
    char const* What;
    std::vector<std::string> Arguments;
    Seen Expected;
  } const cases[] = {
      {"click 1 at (20, 20)", {"mousemove", "--window", xid, "20", "20", "click", "1"}, {{0, 0, 0x01}, {3, 0, 0x01}}},
      {"a double click",
       {"click", "--repeat", "2", "--delay", "80", "1"},
       {{0, 0, 0x01}, {3, 0, 0x01}, {6, 0, 0x01}, {0, 0, 0x01}, {3, 0, 0x01}}},
      {"the right button", {"click", "3"}, {{1, 0, 0x04}, {4, 0, 0x04}}},
      {"the wheel", {"click", "4", "click", "5", "click", "6", "click", "7"}, {{10, 120, 0}, {10, -120, 0}}},
      {"a Control-click", {"keydown", "ctrl", "click", "1", "keyup", "ctrl"}, {{0, 0, 0x11}, {3, 0, 0x11}}},
  };
  for (Case const& c : cases)
  {
    // Apart from the last case's clicks by more than the double-click time (400 ms without XSETTINGS).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    buttons->Seen.clear();
    std::vector<std::string> arguments{"xdotool"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    ASSERT_EQ(MTest::RunTool(arguments), 0) << c.What;
    EXPECT_TRUE(scene.Until([&] { return buttons->Seen.size() >= c.Expected.size(); })) << c.What;
    scene.Until([] { return false; }, std::chrono::milliseconds(150)); // nothing more comes
    EXPECT_EQ(buttons->Seen, c.Expected) << c.What;
    if (c.Expected.front().Kind == 0)
    {
      EXPECT_EQ(buttons->LastButtonAt, (MVector2DT<int>(20, 20))) << c.What;
    }
  }
}
