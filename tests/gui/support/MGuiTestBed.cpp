/*
 * Sets up a complete GUI around a window back end, lets a test drive it, and tears it down again.
 * The constructor installs the back end and starts the module on the shared Style and System; the
 * destructor undoes this in reverse, so the handlers and the back end outlive no bed. Input
 * helpers funnel into Send, which updates the headless Backend before dispatching an event. Pixel
 * helpers read the back buffer of whichever back end is in use, and their rows must be addressed
 * through its stride. Time moves only through AdvanceTime, while Drain ticks the GUI directly.
 */
#include "gui/support/MGuiTestBed.h"

#include "gui/MDrawer.h"
#include "gui/controls/MWindows.h"
#include "platform/runloop/MPlatformRunLoop.h"
#include "runtime/MGlobals.h"
#include "kernel/strings/MStringUtf8.h"

#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <cstring>
#include <utility>
#include <memory>

bool MTestStyle::PaintBackground(MControl& control, MDrawer& drawer)
{
  if (BaseLooks && BaseLooks(control.ControlType))
    return MBaseStyle::PaintBackground(control, drawer);
  // Type 1 is counted too, although it fills nothing; types taken by BaseLooks have already
  // returned.
  ++Backgrounds;
  // FillRectangle takes its corners in any order, so an empty (inverted) content rectangle is skipped here.
  MRectT<int> const content = control.GetContentRect();
  if (control.ControlType != 1 && !content.IsEmpty())
    drawer.FillRectangle(content, ColorOf(control.ControlType), MColorOp::Copy);
  int const t = control.ControlType;
  // The base style paints after the fill, so its shapes lie on top of the type colour.
  if (ValueControlLooks && (t == MControlType::Knob || t == MControlType::Rotator || t == MControlType::Vtracker ||
                            t == MControlType::Tracker))
    return MBaseStyle::PaintBackground(control, drawer);
  return true;
}

namespace
{
  // Windows write their state files into the user data folder when they hide: a test program that brings no
  // sandbox of its own gets a private folder, so nothing lands in the user's real data.
  struct UserDataSandbox
  {
    // Stays empty unless this object made the folder, which is how the destructor knows whether
    // there is anything to delete.
    std::string Path;
    UserDataSandbox()
    {
      if (std::getenv("VORNHELM_USER_DATA"))
        return;
      char const* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vh-guitest-XXXXXX";
      // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
      if (::mkdtemp(pattern.data()))
      {
        Path = pattern;
        ::setenv("VORNHELM_USER_DATA", Path.c_str(), 1);
      }
    }
    ~UserDataSandbox()
    {
      std::error_code ignored;
      if (!Path.empty())
        std::filesystem::remove_all(Path, ignored);
    }
  } const Sandbox;

  /// Removes the window state files a bed's windows wrote, so the next bed's windows start as defined.
  void RemoveStateFiles(MWindowsModule& module)
  {
    std::error_code ignored;
    // The name "x" is a dummy: only the parent folder of the resulting path is used.
    std::filesystem::path const folder =
        std::filesystem::path(MStringDetail::EncodeUtf8(module.GetDataPath_File_User(MStringT<60>("x"), 0))).parent_path();
    // With the error code, a folder that cannot be opened gives an end iterator and the loop does
    // nothing.
    for (auto const& entry : std::filesystem::directory_iterator(folder, ignored))
      if (entry.path().extension() == ".winstate")
        std::filesystem::remove(entry.path(), ignored);
  }
} // namespace

MGuiTestBed::MGuiTestBed() : MGuiTestBed(Backend) {}

// Members are initialised in declaration order, so Backend, System and Style exist before the back
// end is installed. SetWindowBackend returns the one it replaces, kept for the destructor. The
// clock starts at 1000 seconds, the same as Now.
MGuiTestBed::MGuiTestBed(MPlatform::WindowBackend& backend)
    : m_inUse(&backend), m_previousBackend(MPlatform::SetWindowBackend(&backend)), m_clock(1000.0)
{
  MGlobalsInstance.Initialize();
  Module = std::make_unique<MWindowsModule>();
  Module->InitMWindows(nullptr, &Style, &System);
  // Attached after InitMWindows, so Calls starts with what happens once the module is up.
  System.CallLog = &Calls;
}

MGuiTestBed::~MGuiTestBed()
{
  // The scripted handlers capture this bed, so they must be replaced before it goes away.
  if (m_menusSet)
    MPlatform::SetMenuHandler(std::move(m_previousMenus));
  if (m_dialogsSet)
    MPlatform::SetDialogHandler(std::move(m_previousDialogs));
  // Closing comes first because hiding windows write state files; the module must still exist
  // afterwards to tell where they are.
  Module->CloseMWindows();
  RemoveStateFiles(*Module);
  Module.reset();
  // If this back end was already installed before the bed was made, null is set instead of putting
  // it back.
  MPlatform::SetWindowBackend(m_previousBackend == m_inUse ? nullptr : m_previousBackend);
}

std::unique_ptr<MControl> MGuiTestBed::MakeWindow(MVector2DT<int> size, char const* id)
{
  auto window = std::make_unique<MControl>(Root(), MStringT<60>(id));
  window->SetConstantSize(size);
  window->CreateSystemWindow();
  window->FirstInitialize();
  return window;
}

void MGuiTestBed::AdvanceTime(int milliseconds)
{
  for (int i = 0; i < milliseconds; ++i)
  {
    // From a whole count of milliseconds, so a tick due at a round time is not missed by rounding.
    ++m_elapsedMilliseconds;
    // After 250 steps this gives 1000.25 plus a nanosecond, just past the round time.
    Now = 1000.0 + double(m_elapsedMilliseconds) / 1000.0 + 1e-9;
    // The clock is set before the timers run, so a callback that reads it sees the time of its own
    // step.
    MPlatform::SetAbsoluteTimeForTesting(Now);
    MPlatform::RunDueTimers(Now);
  }
}

void MGuiTestBed::Paint(MControl& window)
{
  window.Update();
}

std::vector<MColor> MGuiTestBed::Snapshot(MControl& window)
{
  MPlatform::BackBuffer b = m_inUse->GetBackBuffer(MWindowSystemCocoa::GetSystemWindow(window));
  std::vector<MColor> pixels(std::size_t(b.Width) * std::size_t(b.Height));
  // Stride counts bytes and may exceed Width × 4, so rows are copied one by one into the tightly
  // packed result.
  for (int y = 0; y < b.Height; ++y)
    std::memcpy(pixels.data() + std::size_t(y) * b.Width, b.Pixels + std::size_t(y) * b.Stride, std::size_t(b.Width) * 4);
  if (b.Bgra) // the screen's order (X11): back to R, G, B, A
    for (MColor& p : pixels)
      std::swap(p.R, p.B);
  return pixels;
}

int MGuiTestBed::CountWrongPixels(MControl& window, int width, int height, std::vector<ColorBlock> const& blocks)
{
  std::vector<MColor> const pixels = Snapshot(window);
  if (pixels.size() != std::size_t(width) * std::size_t(height))
    return -1;
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
    {
      std::uint32_t expected = 0;
      // There is no break, so the last matching block wins. Both edges count: left 0 and right 9
      // cover ten pixels.
      for (ColorBlock const& b : blocks)
        if (x >= b.R.left && x <= b.R.right && y >= b.R.top && y <= b.R.bottom)
          expected = b.Color;
      wrong += pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)].GetWord() != expected;
    }
  return wrong;
}

MColor MGuiTestBed::Pixel(MControl& window, int x, int y)
{
  MPlatform::BackBuffer b = m_inUse->GetBackBuffer(MWindowSystemCocoa::GetSystemWindow(window));
  if (x < 0 || y < 0 || x >= b.Width || y >= b.Height)
    return MColor(); // outside the buffer: transparent black
  std::uint8_t const* p = b.Pixels + std::size_t(y) * b.Stride + std::size_t(x) * 4;
  return b.Bgra ? MColor(p[2], p[1], p[0], p[3]) : MColor(p[0], p[1], p[2], p[3]);
}

MBitmap MGuiTestBed::Screenshot(MControl& window)
{
  MPlatform::BackBuffer b = m_inUse->GetBackBuffer(MWindowSystemCocoa::GetSystemWindow(window));
  MBitmap shot;
  if (!b.Pixels || b.Width < 1 || b.Height < 1)
    return shot;
  shot.Create(MVector2DT<int>(b.Width, b.Height));
  for (int y = 0; y < b.Height; ++y)
    std::memcpy(shot.GetPixels() + std::size_t(y) * b.Width, b.Pixels + std::size_t(y) * b.Stride,
                std::size_t(b.Width) * 4);
  if (b.Bgra)
    for (int i = 0; i < b.Width * b.Height; ++i)
      std::swap(shot.GetPixels()[i].R, shot.GetPixels()[i].B);
  shot.SetAlpha(255);
  return shot;
}

void MGuiTestBed::SaveScreenshot(MControl& window, std::string const& path)
{
  Screenshot(window).SavePNG(MStringT<60>(path.c_str()));
}

std::string MGuiTestBed::SaveScreenshotIfAsked(MControl& window, std::string const& name)
{
  char const* folder = std::getenv("VH_GUI_SCREENSHOTS");
  if (!folder || !*folder)
    return std::string();
  std::string const path = std::string(folder) + "/" + name + ".png";
  SaveScreenshot(window, path);
  return path;
}

void MGuiTestBed::AnswerMenus(std::vector<long long> ids)
{
  // Held by shared pointers so that copies of the handler advance one common position. With ids 5
  // and 7, the menus get 5, then 7, then -1.
  auto answers = std::make_shared<std::vector<long long>>(std::move(ids));
  auto next = std::make_shared<std::size_t>(0);
  MPlatform::MenuHandler previous =
      MPlatform::SetMenuHandler([this, answers, next](std::string_view title, std::vector<MPlatform::MenuEntry> const&) {
        MenuTitles.emplace_back(title);
        return *next < answers->size() ? (*answers)[(*next)++] : -1;
      });
  // Only the first call saves the handler; on a later call the previous one is this bed's own
  // script.
  if (!m_menusSet)
    m_previousMenus = std::move(previous);
  m_menusSet = true;
}

void MGuiTestBed::AnswerDialogs(std::vector<int> results)
{
  auto answers = std::make_shared<std::vector<int>>(std::move(results));
  auto next = std::make_shared<std::size_t>(0);
  MPlatform::DialogHandler previous = MPlatform::SetDialogHandler([this, answers, next](MPlatform::DialogRequest const& r) {
    Dialogs.push_back(std::string(r.Kind) + ": " + std::string(r.Text));
    return *next < answers->size() ? (*answers)[(*next)++] : 0;
  });
  // As with menus, a second script must not overwrite the handler saved from before the bed.
  if (!m_dialogsSet)
    m_previousDialogs = std::move(previous);
  m_dialogsSet = true;
}

std::unique_ptr<MControl> MGuiTestBed::NewWindow(MVector2DT<int> size, char const* id)
{
  auto window = std::make_unique<MControl>(Root(), MStringT<60>(id));
  window->SetConstantSize(size);
  window->CreateSystemWindow();
  return window;
}

namespace
{
  MPlatform::Rect FrameOf(MPlatform::HeadlessWindowBackend& backend, MControl& window)
  {
    MPlatform::WindowState const* state = backend.GetWindow(MWindowSystemCocoa::GetSystemWindow(window));
    return state ? state->Frame : MPlatform::Rect();
  }
}

int MGuiTestBed::Send(MControl& window, int kind, MVector2DT<int> position, std::uint8_t flags, int keyCode,
                      int wheelDelta)
{
  // The pointer lives in screen coordinates: a window whose frame starts at (660, 340) and a
  // position of (10, 20) put it at (670, 360).
  MPlatform::Rect const frame = FrameOf(Backend, window);
  Backend.MovePointer(frame.Left + position.x, frame.Top + position.y);
  Backend.SetButtons(flags);
  MSystemEventParams event;
  event.Control = &window;
  event.Kind = kind;
  event.Position = position;
  event.Flags = flags;
  event.KeyCode = keyCode;
  event.WheelDelta = wheelDelta;
  return System.DispatchEvent(window, event);
}

namespace
{
  // Indexed by button number, which must be 0 to 2; right and middle are not in bit order.
  constexpr std::uint8_t ButtonBit[3] = {0x01, 0x04, 0x02};
}

int MGuiTestBed::Down(MControl& window, MVector2DT<int> position, int button, std::uint8_t modifiers)
{
  return Send(window, button, position, std::uint8_t(ButtonBit[button] | modifiers));
}

int MGuiTestBed::Up(MControl& window, MVector2DT<int> position, int button, std::uint8_t modifiers)
{
  // The released button's bit is left out, so Send also clears it in the back end. Right button up
  // is kind 4.
  return Send(window, 3 + button, position, modifiers);
}

void MGuiTestBed::Click(MControl& window, MVector2DT<int> position, int button, std::uint8_t modifiers)
{
  Down(window, position, button, modifiers);
  Up(window, position, button, modifiers);
}

int MGuiTestBed::Move(MControl& window, MVector2DT<int> position)
{
  // Passes on the buttons still held, so a move between Down and Up acts as a drag.
  return Send(window, 9, position, std::uint8_t(Backend.GetButtons()));
}

int MGuiTestBed::KeyDown(MControl& window, int keyCode, std::uint8_t modifiers)
{
  // Flags are the modifiers alone, so a mouse button held before is let go unless its bit is
  // passed here.
  return Send(window, 13, System.GetWindowMouseCursorPos(window), modifiers, keyCode);
}

int MGuiTestBed::KeyUp(MControl& window, int keyCode, std::uint8_t modifiers)
{
  return Send(window, 14, System.GetWindowMouseCursorPos(window), modifiers, keyCode);
}

void MGuiTestBed::Drain()
{
  // Calls the timer handler directly, without moving the test clock.
  MWindows::Instance->OnTimer();
}

int MGuiTestBed::Cursor(MControl& window)
{
  MPlatform::WindowState const* state = Backend.GetWindow(MWindowSystemCocoa::GetSystemWindow(window));
  // A window unknown to the headless back end also gives -1, the same as the default cursor.
  return state ? state->Cursor : -1;
}

bool MGuiTestBed::Captured(MControl& window)
{
  MPlatform::WindowState const* state = Backend.GetWindow(MWindowSystemCocoa::GetSystemWindow(window));
  return state && state->MouseCaptured;
}
