#pragma once

// A headless GUI for tests: the globals, a GUI module started with a test style and the window system over a
// headless back end (one 1920 × 1080 screen at scale 1), the test clock, and helpers to make windows, advance time
// (the GUI timer ticks through the run loop), paint and read back a window's pixels, and scripted answers for menus
// and dialogs (the modal layer's handlers, restored afterwards). The window system logs its calls into Calls.

#include "gui/bitmaps/MBitmap.h"
#include "gui/MControl.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MWindowsModule.h"
#include "gui/windowsystem/MWindowSystemCocoa.h"
#include "platform/clock/MPlatformClock.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// Paints each control's content rectangle in one colour per control type: type t gives (t × 10, 255 − t × 10,
/// 40 + t, 255); type 1 ("nobackground") paints nothing.
class MTestStyle : public MBaseStyle
{
public:
  static MColor ColorOf(int type) noexcept
  {
    return MColor(static_cast<unsigned char>(type * 10), static_cast<unsigned char>(255 - type * 10),
                  static_cast<unsigned char>(40 + type), 255);
  }
  bool PaintBackground(MControl& control, MDrawer& drawer) override;
  /// How many backgrounds were painted.
  int Backgrounds = 0;

  /// The known colours of the base style's looks below: shape, blue and every other colour (text).
  static inline MColor const LooksShape{200, 190, 180, 255};
  static inline MColor const LooksBlue{0, 0, 250, 255};
  static inline MColor const LooksText{10, 20, 30, 255};

  /// Control types painted by the base style alone (no type colour, not counted in Backgrounds), in the known
  /// colours; none when unset.
  std::function<bool(int type)> BaseLooks;
  /// When set, knobs, rotators, sliders and trackers get the base style's looks over their type colour, in the
  /// known colours, so a rendered definition shows their values.
  bool ValueControlLooks = false;
  MColor GetColor(MStdColor::Enum color, MControl* control, int state) override
  {
    if (!ValueControlLooks && !BaseLooks)
      return MBaseStyle::GetColor(color, control, state);
    return color == MStdColor::Shape ? LooksShape : color == MStdColor::Blue ? LooksBlue : LooksText;
  }

  /// Every control's font when set (tests that measure text); the base style's otherwise.
  MFont* FontForAll = nullptr;
  MFont& GetFont(MStdFont::Enum id, MControl* control, MControlState::Set state) override
  {
    return FontForAll ? *FontForAll : MBaseStyle::GetFont(id, control, state);
  }
};

/// The test style with the placeholder colours told apart: text (frames, marks, crosses) red, shape (lines, grayed
/// marks) green, every other colour (current and selected rows) blue.
class MColouredTestStyle : public MTestStyle
{
public:
  MColor GetColor(MStdColor::Enum color, MControl*, int) override
  {
    switch (color)
    {
    case MStdColor::Text:
      return MColor(200, 0, 0);
    case MStdColor::Shape:
      return MColor(0, 200, 0);
    default:
      return MColor(0, 0, 200);
    }
  }
};

class MGuiTestBed
{
public:
  MGuiTestBed();
  /// The same over another back end (a real display's): the window system, snapshots and screenshots use it; the
  /// input helpers (Send and the others) and Cursor/Captured stay the headless Backend's.
  explicit MGuiTestBed(MPlatform::WindowBackend& backend);
  ~MGuiTestBed();
  MGuiTestBed(MGuiTestBed const&) = delete;
  MGuiTestBed& operator=(MGuiTestBed const&) = delete;

  MControl& Root() { return *Module->GetRootControl(); }
  /// A window under the root with a system window of the constant `size`, first-initialised (centred on the screen).
  std::unique_ptr<MControl> MakeWindow(MVector2DT<int> size, char const* id = "Window");
  /// A window like MakeWindow's, not yet initialised: children added before Open get their places from it.
  std::unique_ptr<MControl> NewWindow(MVector2DT<int> size, char const* id = "Window");
  /// First-initialises a window from NewWindow.
  void Open(MControl& window) { window.FirstInitialize(); }

  // ---- Input: each helper first sets the display's pointer (at `position` in the window) and held buttons and
  // modifiers to agree with the record, then hands it to the window system as the platform would. ----------------
  /// Any record (kind, position in the window, flags: buttons and modifiers held during it, key code).
  int Send(MControl& window, int kind, MVector2DT<int> position, std::uint8_t flags = 0, int keyCode = 0,
           int wheelDelta = 0);
  /// Button 0 left, 1 right, 2 middle: the down (kinds 0-2) holds the button, the up (3-5) lets it go.
  int Down(MControl& window, MVector2DT<int> position, int button = 0, std::uint8_t modifiers = 0);
  int Up(MControl& window, MVector2DT<int> position, int button = 0, std::uint8_t modifiers = 0);
  /// Down then up at one place.
  void Click(MControl& window, MVector2DT<int> position, int button = 0, std::uint8_t modifiers = 0);
  int Move(MControl& window, MVector2DT<int> position);
  /// Key down (13) and key up (14) at the pointer's place in the window.
  int KeyDown(MControl& window, int keyCode, std::uint8_t modifiers = 0);
  int KeyUp(MControl& window, int keyCode, std::uint8_t modifiers = 0);
  /// Ticks the GUI timer once, which runs the calls queued on MEventProcessor::Global (the click events).
  void Drain();
  /// The cursor value the display shows over the window (−1 the default) and whether it captures the mouse.
  int Cursor(MControl& window);
  bool Captured(MControl& window);

  /// Moves the clock on by `milliseconds` in steps of 1 ms and runs the due timers at each step.
  void AdvanceTime(int milliseconds);
  /// Hands the window's invalid region to the window system and repaints it now.
  void Paint(MControl& window);
  /// The window's back buffer as colours, row by row.
  std::vector<MColor> Snapshot(MControl& window);
  MColor Pixel(MControl& window, int x, int y);
  /// A rectangle of one colour word (inclusive edges) in a scene a test expects.
  struct ColorBlock
  {
    MRectT<int> R;
    std::uint32_t Color;
  };
  /// How many pixels of the window's back buffer differ from the scene of `blocks` (a later block over an earlier
  /// one; 0, transparent black, outside every block); -1 when the buffer is not width × height.
  int CountWrongPixels(MControl& window, int width, int height, std::vector<ColorBlock> const& blocks);
  /// The back buffer as a bitmap, as a person would see the window: every pixel opaque (a shown window has no see-
  /// through parts; the drawer's alpha bytes are its own bookkeeping). Empty for a window without a buffer.
  MBitmap Screenshot(MControl& window);
  /// Writes Screenshot(window) as a PNG file at `path` (created or replaced); MException when it cannot.
  void SaveScreenshot(MControl& window, std::string const& path);
  /// When the environment names a folder in VH_GUI_SCREENSHOTS, writes the screenshot there as `name`.png, so a
  /// person can look at what a test drew; returns the path written, or "" when the variable is unset.
  std::string SaveScreenshotIfAsked(MControl& window, std::string const& name);
  /// The next menus choose these ids in turn (then none: -1); each menu's title goes into MenuTitles.
  void AnswerMenus(std::vector<long long> ids);
  /// The next dialogs answer these results in turn (then 0); each dialog's "Kind: Text" goes into Dialogs.
  void AnswerDialogs(std::vector<int> results);
  std::vector<std::string> MenuTitles;
  std::vector<std::string> Dialogs;

  MPlatform::HeadlessWindowBackend Backend;
  MWindowSystemCocoa System;
  MTestStyle Style;
  std::unique_ptr<MWindowsModule> Module;
  std::vector<std::string> Calls;
  double Now = 1000.0;

private:
  MPlatform::WindowBackend* m_inUse;
  MPlatform::WindowBackend* m_previousBackend;
  MPlatform::MenuHandler m_previousMenus;
  MPlatform::DialogHandler m_previousDialogs;
  bool m_menusSet = false;
  bool m_dialogsSet = false;
  MPlatform::MTestClock m_clock;
  long long m_elapsedMilliseconds = 0;
};
