// The XSETTINGS reader against hand-made settings blobs in both byte orders, cut and hostile ones included, and the
// back end's double-click time from a settings manager of the test's own under Xvfb.
#include "platform/x11/MPlatformXSettings.h"

#include "platform/x11/MPlatformX11WindowBackend.h"
#include "support/MTestRequirements.h"
#include "support/MXvfb.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
  /// XSETTINGS bytes in the given byte order.
  struct Blob
  {
    explicit Blob(bool big = false) : Big(big) {}
    bool Big;
    std::string Bytes;
    int Count = 0;

    void Put(std::uint32_t value, int size)
    {
      for (int i = 0; i < size; ++i)
      {
        int const shift = 8 * (Big ? size - 1 - i : i);
        Bytes += char((value >> shift) & 0xFF);
      }
    }
    void Name(std::string const& name)
    {
      Put(std::uint32_t(name.size()), 2);
      Bytes += name;
      Bytes.append((4 - name.size() % 4) % 4, '\0');
      Put(7, 4); // last change serial
    }
    Blob& Integer(std::string const& name, std::int32_t value)
    {
      Bytes += char(0);
      Bytes += char(0);
      Name(name);
      Put(std::uint32_t(value), 4);
      ++Count;
      return *this;
    }
    Blob& Text(std::string const& name, std::string const& text)
    {
      Bytes += char(1);
      Bytes += char(0);
      Name(name);
      Put(std::uint32_t(text.size()), 4);
      Bytes += text;
      Bytes.append((4 - text.size() % 4) % 4, '\0');
      ++Count;
      return *this;
    }
    Blob& Color(std::string const& name)
    {
      Bytes += char(2);
      Bytes += char(0);
      Name(name);
      Put(0xFFFF, 2);
      Put(0, 2);
      Put(0, 2);
      Put(0xFFFF, 2);
      ++Count;
      return *this;
    }
    std::string Whole() const
    {
      Blob head(Big);
      head.Bytes += char(Big ? 1 : 0);
      head.Bytes.append(3, '\0');
      head.Put(42, 4);
      head.Put(std::uint32_t(Count), 4);
      return head.Bytes + Bytes;
    }
  };
} // namespace

TEST(MPlatformXSettings, IntegersAreFoundInBothByteOrdersAndBrokenBlobsFindNothing)
{
  for (bool big : {false, true})
  {
    Blob blob(big);
    blob.Text("Net/ThemeName", "Adwaita")
        .Color("Gtk/Colour")
        .Integer("Net/DoubleClickTime", 250)
        .Integer("Xft/DPI", 98304);
    std::string const whole = blob.Whole();
    std::int32_t value = 0;
    EXPECT_TRUE(MPlatform::FindXSettingsInteger(whole, "Net/DoubleClickTime", value)) << big;
    EXPECT_EQ(value, 250);
    EXPECT_TRUE(MPlatform::FindXSettingsInteger(whole, "Xft/DPI", value));
    EXPECT_EQ(value, 98304);
    EXPECT_FALSE(MPlatform::FindXSettingsInteger(whole, "Net/ThemeName", value)) << "a string, not an integer";
    EXPECT_FALSE(MPlatform::FindXSettingsInteger(whole, "Net/Missing", value));
    // Every cut of the blob is read without reading past it; the setting is found only when it is whole.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
    {
      bool const found = MPlatform::FindXSettingsInteger(whole.substr(0, cut), "Xft/DPI", value);
      EXPECT_FALSE(found) << cut;
    }
  }
  // Hostile lengths and kinds.
  Blob huge;
  huge.Bytes += char(1);
  huge.Bytes += char(0);
  huge.Put(4, 2);
  huge.Bytes += "Name";
  huge.Put(0, 4);
  huge.Put(0xFFFFFFF0u, 4); // a string longer than everything
  huge.Count = 1;
  std::int32_t value = 0;
  EXPECT_FALSE(
      MPlatform::FindXSettingsInteger(huge.Integer("Net/DoubleClickTime", 1).Whole(), "Net/DoubleClickTime", value));
  Blob kind;
  kind.Bytes += char(9);
  kind.Bytes += char(0);
  kind.Name("X");
  kind.Count = 1;
  EXPECT_FALSE(
      MPlatform::FindXSettingsInteger(kind.Integer("Net/DoubleClickTime", 1).Whole(), "Net/DoubleClickTime", value));
  Blob counted;
  counted.Integer("A", 1);
  counted.Count = 1000000; // claims more than there is
  EXPECT_FALSE(MPlatform::FindXSettingsInteger(counted.Whole(), "B", value));
  EXPECT_FALSE(MPlatform::FindXSettingsInteger(std::string("\x05\0\0\0\0\0\0\0\0\0\0\0", 12), "A", value))
      << "no such byte order";
}

TEST(MPlatformXSettings, TheDoubleClickTimeComesFromTheSettingsManager)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<MPlatform::X11WindowBackend> backend = MPlatform::X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->GetDoubleClickTime(), 400) << "no settings manager";

  Display* manager = XOpenDisplay(nullptr);
  ASSERT_TRUE(manager);
  ::Window const window = XCreateSimpleWindow(manager, DefaultRootWindow(manager), 0, 0, 1, 1, 0, 0, 0);
  Atom const settings = XInternAtom(manager, "_XSETTINGS_SETTINGS", False);
  XSetSelectionOwner(manager, XInternAtom(manager, "_XSETTINGS_S0", False), window, CurrentTime);
  struct Case
  {
    std::int32_t value;
    int expected;
  };
  for (Case const c : {Case{250, 250}, Case{0, 400}, Case{-5, 400}, Case{20000, 400}, Case{10000, 10000}})
  {
    std::string const bytes = Blob().Integer("Net/DoubleClickTime", c.value).Whole();
    XChangeProperty(manager, window, settings, settings, 8, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(bytes.data()), int(bytes.size()));
    XSync(manager, False);
    EXPECT_EQ(backend->GetDoubleClickTime(), c.expected) << c.value;
  }
  // The property of another type, and the manager gone.
  XChangeProperty(manager, window, settings, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<unsigned char const*>("xx"), 2);
  XSync(manager, False);
  EXPECT_EQ(backend->GetDoubleClickTime(), 400);
  XCloseDisplay(manager);
  EXPECT_EQ(backend->GetDoubleClickTime(), 400);
}

// The desktop's DPI: a settings manager's Xft/DPI (1024ths of a dpi) rules while it publishes a positive one, else
// the root window's Xft.dpi; a new manager, its changed settings and its end are each followed, and windows hear
// ScaleChanged at every new scale.
TEST(MPlatformXSettings, TheDpiFollowsTheSettingsManagersXftDpiBeforeTheResources)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<MPlatform::X11WindowBackend> backend = MPlatform::X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  backend->SetHighDpiEnabled(true);
  MPlatform::WindowId const id = backend->CreateWindow(false, "scaled", MPlatform::Rect{0, 0, 99, 99});
  int heard = 0;
  MPlatform::WindowCallbacks callbacks;
  callbacks.ScaleChanged = [&](MPlatform::WindowId) { ++heard; };
  backend->SetWindowCallbacks(id, callbacks);
  auto scaleBecomes = [&](double scale)
  {
    for (int i = 0; i < 200 && backend->GetResourceDpiScale() != scale; ++i)
    {
      backend->PumpEvents(100);
      backend->WaitForEvents(10);
    }
    return backend->GetResourceDpiScale() == scale;
  };

  Display* desktop = XOpenDisplay(nullptr);
  ASSERT_TRUE(desktop);
  ::Window const root = DefaultRootWindow(desktop);
  std::string const resources = "Xft.dpi:\t144\n";
  XChangeProperty(desktop, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<unsigned char const*>(resources.data()), int(resources.size()));
  XSync(desktop, False);
  EXPECT_TRUE(scaleBecomes(1.5)) << "the resources without a manager: " << backend->GetResourceDpiScale();

  // A manager starts: its settings first, then the selection, then the MANAGER message to the root window.
  ::Window const window = XCreateSimpleWindow(desktop, root, 0, 0, 1, 1, 0, 0, 0);
  Atom const settings = XInternAtom(desktop, "_XSETTINGS_SETTINGS", False);
  Atom const selection = XInternAtom(desktop, "_XSETTINGS_S0", False);
  auto publish = [&](Atom type, std::int32_t dpi)
  {
    std::string const bytes = Blob().Integer("Net/DoubleClickTime", 300).Integer("Xft/DPI", dpi).Whole();
    XChangeProperty(desktop, window, settings, type, 8, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(bytes.data()), int(bytes.size()));
    XSync(desktop, False);
  };
  publish(settings, 192 * 1024);
  XSetSelectionOwner(desktop, selection, window, CurrentTime);
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = XInternAtom(desktop, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = long(selection);
  manager.xclient.data.l[2] = long(window);
  XSendEvent(desktop, root, False, StructureNotifyMask, &manager);
  XSync(desktop, False);
  heard = 0;
  EXPECT_TRUE(scaleBecomes(2.0)) << "the new manager's Xft/DPI: " << backend->GetResourceDpiScale();
  EXPECT_EQ(heard, 1) << "the window heard the new scale";

  // Its settings change; a value that is not positive, or a property of another type, leaves the resources'.
  struct Case
  {
    bool OwnType;
    std::int32_t Dpi;
    double Scale;
  } const cases[] = {{true, 120 * 1024, 1.25}, {true, 0, 1.5},  {true, -96 * 1024, 1.5},
                     {false, 192 * 1024, 1.5}, {true, 96 * 1024, 1.0}, {true, 288 * 1024, 3.0}};
  for (Case const& c : cases)
  {
    publish(c.OwnType ? settings : XA_STRING, c.Dpi);
    EXPECT_TRUE(scaleBecomes(c.Scale)) << c.Dpi << ": " << backend->GetResourceDpiScale();
  }
  // The manager ends: the resources' Xft.dpi again.
  XDestroyWindow(desktop, window);
  XSync(desktop, False);
  EXPECT_TRUE(scaleBecomes(1.5)) << "the manager gone: " << backend->GetResourceDpiScale();
  XDeleteProperty(desktop, root, XA_RESOURCE_MANAGER);
  XCloseDisplay(desktop);
  EXPECT_TRUE(scaleBecomes(1.0));
  backend->DestroyWindow(id);
  EXPECT_EQ(backend->GetSwallowedErrorCount(), 0);
}
