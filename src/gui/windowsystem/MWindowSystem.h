#pragma once

// MWindowSystem: the GUI's one window-system core, which the control core calls for system windows, screens,
// painting and the pointer; MWindows::Instance holds it. Its one implementation, MWindowSystemCocoa, makes no system
// call itself: it keeps a per-window record in the control's tags (tag 0x44573357) and works through the platform's
// window back end (MPlatform::WindowBackend: headless by default). Calls for a control without a system window do
// nothing and answer zero or empty. Rectangles are inclusive: screens in screen pixels, windows in window pixels.
// [main thread]

#include "gui/MRect.h"
#include "gui/MVector2D.h"
#include "kernel/strings/MString.h"

#include <string>
#include <vector>

class MBitmap;
class MControl;
class MCursor;
class MDrawer;
class MWindows;
struct MSystemEventParams;

class MWindowSystem
{
public:
  MWindowSystem() = default;
  MWindowSystem(MWindowSystem const&) = delete;
  MWindowSystem& operator=(MWindowSystem const&) = delete;
  virtual ~MWindowSystem() = default;

  /// Makes the system window of a window control (embedded: a view for a later system parent) at `position`
  /// with `size`, hidden, and marks the control as having a system window (flags bit 7). [allocates]
  virtual void CreateWindowControl(MControl& control, MStringT<60> const& caption, char, MVector2DT<int> const& position,
                                   MVector2DT<int> const& size, char embedded) = 0;
  virtual void InitializeWindowControl(MControl&) {}
  /// Removes the system window and the record; clears flags bit 7.
  virtual void DestroyWindowControl(MControl& control) = 0;
  virtual void SetCaption(MControl& control) = 0;
  virtual void SetParent(MControl& control, MControl* owner, char) = 0;
  virtual void SetSystemParent(MControl& control, void* parent, void*) = 0;

  /// The screen that contains `point`, or the main screen for null.
  virtual MRectT<int> GetScreenRect(MVector2DT<int> const* point) = 0;
  /// The screen that shows the control's window (the main screen without a system window).
  virtual MRectT<int> GetControlScreenRect(MControl& control) = 0;
  /// Pixels per point of the control's screen.
  virtual double GetDPIFactor(MControl& control) = 0;
  /// Pixels per point of the main screen.
  virtual double GetMainScreenDPIFactor() { return 1.0; }
  /// Bit 0: the window system reports pointer enter and leave; bit 1: windows resize live.
  virtual int GetCapabilities() const { return 3; }

  /// The drawer of the window's back buffer, its clip the whole surface; null without a system window.
  virtual MDrawer* GetDrawer(MControl& window) = 0;
  /// Marks a rectangle of the window for repainting (the whole view for a window painted as a whole).
  virtual void Invalidate(MControl& window, MRectT<int> const& r) = 0;
  /// Repaints the invalid parts at once (through PaintWindow).
  virtual void Update(MControl& window) = 0;
  /// A repaint of the window: its control's PerformPaintDispatch.
  virtual void PaintWindow(MControl& window);

  virtual void SetPosition(MControl& window, MVector2DT<int> const& position) = 0;
  virtual void SetPositionAndSize(MControl& window, MRectT<int> const& r) = 0;
  virtual MRectT<int> GetPositionAndSize(MControl& window) = 0;
  virtual bool IsVisible(MControl& window) = 0;
  virtual void Show(MControl& window) = 0;
  virtual void Hide(MControl& window) = 0;

  /// The pointer on the screen, in the window, and the buttons and modifiers held (0x01 left, 0x02 middle, 0x04
  /// right, 0x10 command, 0x20 option, 0x40 shift).
  virtual MVector2DT<int> GetMouseCursorPos() = 0;
  virtual MVector2DT<int> GetWindowMouseCursorPos(MControl& window) = 0;
  virtual unsigned GetButtons() = 0;
  /// Moves the pointer to `position` in the window; false when it did not move (no system window, or the
  /// platform refused).
  virtual bool SetWindowMouseCursorPos(MControl&, MVector2DT<int> const&) { return false; }
  /// Keeps the pointer's events for the window while a button is held (or stops doing so).
  virtual void SetMouseCapture(MControl&, bool) {}
  /// The pointer entered or left the window; nothing to do on this system.
  virtual void ProcessMouseEnterLeave(MControl&, bool) {}
  /// Shows a cursor over the window: the style's object for it (may be null) and its value.
  virtual void SetMouseCursor(MControl&, MCursor*, int) {}
  /// Shows the system's default cursor over the window.
  virtual void SetDefaultMouseCursor(MControl&) {}
  /// Brings the window to the front and makes it the key window; the window's control hears kind 18 with
  /// argument 1 (and the old key window's argument 0).
  virtual void Activate(MControl&) {}
  /// The window's style is about to change (cached looks go); nothing to do on this system.
  virtual void PrepareChangeStyle(MControl&) { Log("PrepareChangeStyle"); }

  /// Delivers an event of the platform to a window's control: a wheel event with delta 0 never arrives; a double
  /// click (6 to 8) that nothing consumed follows as its button down (0 to 2). Returns whether it was consumed.
  /// [main thread]
  int DispatchEvent(MControl& window, MSystemEventParams const& event);

  // ---- Modal loops and the end of the GUI ----------------------------------------------------------------------
  /// Runs the window's modal loop until EndModal ends it and returns the window's modal result; a loop the
  /// platform ended (headless: nothing left to run) gives 2 ("cancel"). The base has no loop: 2 at once.
  virtual int DoModal(MControl& window);
  /// While the window's modal result is 0: stores `value`, hides the window and stops its loop; else nothing.
  virtual void EndModal(MControl& window, int value);
  /// Ends the GUI's loop (the last window closed); headless it is counted.
  virtual void EndMWindows()
  {
    Log("EndMWindows");
    ++EndMWindowsCount;
  }
  int EndMWindowsCount = 0;

  // ---- Moving, resizing and window states ----------------------------------------------------------------------
  /// True when the platform moves the window itself (a native drag); false lets the core move it.
  virtual bool StartWindowMoving(MControl&)
  {
    Log("StartWindowMoving");
    return false;
  }
  /// Draws (or erases) the rubber band of a resize without live resizing at a screen rectangle.
  virtual void DrawResizeRect(MControl&, int, int, int, int, bool draw) { Log(draw ? "DrawResizeRect(on)" : "DrawResizeRect(off)"); }
  virtual bool IsMaximized(MControl&) { return false; }
  /// Maximizes the window to its screen's visible frame (the old frame remembered), gives the old frame back, or
  /// minimizes it; nothing in the base.
  virtual void Maximize(MControl&) { Log("Maximize"); }
  virtual void UnMaximize(MControl&) { Log("UnMaximize"); }
  virtual void Minimize(MControl&) { Log("Minimize"); }

  // ---- Start, handles, screens, messages and screenshots ---------------------------------------------------------
  /// What GetInfo answers: a number and a description.
  struct Info
  {
    int Code = 0;
    std::string Description;
  };
  virtual Info GetInfo() const { return {0, "Window-system"}; }
  /// Reads the screens once (the global DPI factor and the main screen's frame) and sets the GUI's integer DPI
  /// factor. MWindows::Initialize calls it.
  virtual void Initialize(MWindows&) {}
  /// No effect on these window systems.
  virtual void SetGenerateEvents(char, char) {}
  /// The main screen's backing scale.
  virtual double GetDPIFactorOfCurrentScreen() { return GetMainScreenDPIFactor(); }
  /// Re-reads the window's backing scale; a change re-lays its tree (MControl::DPIChanged).
  virtual void UpdateDPIFactor(MControl&) {}
  /// The system window and the view of a window control (the back end's ids; null without them). An embedded
  /// window has no system window of its own.
  virtual void* GetSystemHandle(MControl&) { return nullptr; }
  virtual void* GetSystemViewHandle(MControl&) { return nullptr; }
  virtual bool IsMinimized(MControl&) { return false; }
  /// None on these window systems.
  virtual MControl* GetActiveWindow() { return nullptr; }
  /// Runs at most 100 pending events of the system; answers how many. 0 while MWindows::FlushMessagesEnabled is 0.
  virtual int FlushMessages(MControl&) { return 0; }
  /// Runs the application's loop (nothing headless).
  virtual void DoMWindows() { Log("DoMWindows"); }
  /// An image of the window's contents as the screen shows it, every pixel opaque; false without one.
  virtual bool GetScreenshot(MControl&, MBitmap&) { return false; }

  /// When set, every call appends its name here (tests read the order of calls).
  std::vector<std::string>* CallLog = nullptr;

protected:
  void Log(char const* call) const
  {
    if (CallLog)
      CallLog->emplace_back(call);
  }
};
