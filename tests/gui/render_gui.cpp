// render_gui DEFINITION.xml --size WxH --out OUT.png [--value-control-looks] [--drawer software|gl] [--on-display]:
// builds a window from a GUI definition on the headless test bed with the test style (one colour per control type;
// with the option knobs, sliders and trackers also drawn by the base style), lays it out and writes it as a PNG for
// people to look at. With --drawer gl the GUI starts with GPU windows (an EGL context, Mesa's llvmpipe allowed) and
// the window paints through the GPU drawer; the tool fails when it cannot. With --on-display the window opens on the
// X11 display of DISPLAY, and the PNG is what the server shows in it, read back from the server.
#include "gui/support/MRenderGui.h"

#include "platform/x11/MPlatformX11WindowBackend.h"
#include "support/MX11TestClient.h"

#include "gui/controls/MWindows.h"
#include "gui/windowsystem/MWindowSystemCocoa.h"

#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
  char const* definition = nullptr;
  char const* out = nullptr;
  int width = 0, height = 0;
  bool looks = false;
  bool gl = false, badDrawer = false, onDisplay = false;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
    {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2)
        width = height = 0;
    }
    else if (std::strcmp(argv[i], "--value-control-looks") == 0)
      looks = true;
    else if (std::strcmp(argv[i], "--on-display") == 0)
      onDisplay = true;
    else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
      out = argv[++i];
    else if (std::strcmp(argv[i], "--drawer") == 0 && i + 1 < argc)
    {
      ++i;
      gl = std::strcmp(argv[i], "gl") == 0;
      badDrawer = !gl && std::strcmp(argv[i], "software") != 0;
    }
    else
      definition = argv[i];
  }
  if (!definition || !out || badDrawer || width < 1 || height < 1 || width > 8192 || height > 8192)
  {
    std::fprintf(stderr, "usage: render_gui DEFINITION.xml --size WxH --out OUT.png [--value-control-looks] "
                         "[--drawer software|gl] [--on-display] (sizes 1 to 8192)\n");
    return 2;
  }
  std::ifstream file(definition, std::ios::binary);
  if (!file)
  {
    std::fprintf(stderr, "render_gui: cannot read %s\n", definition);
    return 1;
  }
  std::string const xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  try
  {
    if (gl)
    {
      setenv("VORNHELM_HEADLESS_GL", "1", 1);
      setenv("VORNHELM_ALLOW_SOFTWARE_GL", "1", 1);
    }
    std::unique_ptr<MPlatform::X11WindowBackend> x11;
    if (onDisplay)
    {
      x11 = MPlatform::X11WindowBackend::Open();
      if (!x11)
      {
        std::fprintf(stderr, "render_gui: cannot open the X11 display \"%s\"\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
      }
    }
    std::unique_ptr<MGuiTestBed> const made = x11 ? std::make_unique<MGuiTestBed>(*x11) : std::make_unique<MGuiTestBed>();
    MGuiTestBed& bed = *made;
    bed.Style.ValueControlLooks = looks;
    if (x11)
      bed.System.Initialize(*MWindows::Instance); // the window system takes the X11 back end
    if (gl)
      MWindows::Instance->Initialize(); // the GUI's start makes the GL context
    bool shown = true;
    auto showOnDisplay = [&](MControl& window)
    {
      // The screenshot reads the server's pixels, so the window must be mapped (its exposure handled) first.
      window.Show();
      ::Window const xid = x11->GetXWindow(MWindowSystemCocoa::GetSystemWindow(window));
      MTest::X11Client other;
      auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      shown = false;
      while (other.Dpy && xid && !shown && std::chrono::steady_clock::now() < deadline)
      {
        x11->PumpEvents(100);
        bed.Drain();
        shown = other.Viewable(xid);
        if (!shown)
          x11->WaitForEvents(10);
      }
    };
    std::unique_ptr<MControl> const window =
        RenderGui(bed, xml, MVector2DT<int>(width, height), out,
                  x11 ? std::function<void(MControl&)>(showOnDisplay) : std::function<void(MControl&)>());
    if (!shown)
    {
      std::fprintf(stderr, "render_gui: the window was not mapped on the display\n");
      return 1;
    }
    if (gl && !MWindowSystemCocoa::IsGpuWindow(*window))
    {
      std::fprintf(stderr, "render_gui: the window did not paint through the GPU drawer (no EGL context or Mesa "
                           "driver)\n");
      return 1;
    }
  }
  catch (MException const& e)
  {
    std::fprintf(stderr, "render_gui: %s\n", MStringDetail::EncodeUtf8(e.GetMessage()).c_str());
    return 1;
  }
  return 0;
}
