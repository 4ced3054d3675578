/*
 * Turns the control tree's window calls into calls on the platform's window back end.
 * CreateWindowControl makes the link: it stores a record with the back end's window id, the scale
 * factor and the drawer under a tag of the control, and the later calls look that record up first.
 * A control without a record therefore gets a null, zero, empty or main-screen answer, or no
 * action. Frames are not cached here but read from the back end's state when needed. Events travel
 * the other way, through DispatchEvent into the control's dispatcher, and painting goes through
 * PaintWindow, with GetDrawer supplying a drawer over the back buffer.
 */
#include "gui/windowsystem/MWindowSystemCocoa.h"

#include "gui/windowsystem/MCocoaWindowDescriptor.h"

#include "gui/MSystemEventParams.h"

#include "gui/MControl.h"
#include "gui/controls/MWindows.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MDrawerToServerOrder.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <cmath>
#include <memory>

using WindowRecord = MCocoaWindowDescriptor;

// The tag stores an untyped pointer, so the cast is right only while nothing but a
// MCocoaWindowDescriptor is stored under RecordTag. Null means the control has no system window;
// callers test for that.
MCocoaWindowDescriptor* MWindowSystemCocoa::GetRecord(MControl const& control) noexcept
{
  return static_cast<MCocoaWindowDescriptor*>(control.Tags.Find(MWindowSystemCocoa::RecordTag));
}

namespace
{
  WindowRecord* RecordOf(MControl const& control) noexcept { return MWindowSystemCocoa::GetRecord(control); }

  // Both rectangle types count their right and bottom edges as inside, so the edges carry over
  // without a correction by 1.
  MRectT<int> ToRect(MPlatform::Rect const& r) noexcept { return {r.Left, r.Top, r.Right, r.Bottom}; }
  MPlatform::Rect ToPlatform(MRectT<int> const& r) noexcept { return {r.left, r.top, r.right, r.bottom}; }

  std::string Utf8(MStringT<60> const& text) { return MStringDetail::EncodeUtf8(text); }
}

// Delivers a copy addressed to this window, so the caller's event stays unchanged. The result is
// that of the last delivery: an unconsumed double click reports what its follow-up button down
// returned.
int MWindowSystem::DispatchEvent(MControl& window, MSystemEventParams const& event)
{
  if (event.Kind == 10 && event.WheelDelta == 0)
    return 0;
  MSystemEventParams copy = event;
  copy.Control = &window;
  int const result = window.EventDispatcher(copy);
  // The second click of a double click arrives as a plain button down when the double click was not consumed.
  if (result == 0 && event.Kind >= MSystemEventParams::LeftDoubleClick &&
      event.Kind <= MSystemEventParams::MiddleDoubleClick && MWindows::Instance &&
      MWindows::Instance->IsValidWindow(&window))
  {
    // The copy starts again from the original event, so nothing from the first delivery carries
    // over. The validity test above comes before the window is used again, because a handler may
    // have closed it during that delivery. Subtracting the first double-click kind keeps the
    // button: kind 7 becomes 1.
    copy = event;
    copy.Control = &window;
    copy.Kind = event.Kind - MSystemEventParams::LeftDoubleClick;
    return window.EventDispatcher(copy);
  }
  return result;
}

void MWindowSystem::PaintWindow(MControl& window)
{
  Log("PaintWindow");
  window.PerformPaintDispatch();
}

unsigned long long MWindowSystemCocoa::GetSystemWindow(MControl const& control) noexcept
{
  WindowRecord const* record = RecordOf(control);
  return record ? record->Id : 0;
}

// A second call for a control that already has a record changes nothing, so the first window and
// its id stay in use.
void MWindowSystemCocoa::CreateWindowControl(MControl& control, MStringT<60> const& caption, char,
                                             MVector2DT<int> const& position, MVector2DT<int> const& size,
                                             char embedded)
{
  Log("CreateWindowControl");
  if (RecordOf(control))
    return;
  auto record = std::make_unique<WindowRecord>();
  MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
  // Edges are inclusive: position 10 with size 100 ends at 109, and size 0 ends one before the
  // position. The sums are made in 64 bits and then clamped, since position plus size can leave
  // the int range.
  long long const right = static_cast<long long>(position.x) + size.x - 1;
  long long const bottom = static_cast<long long>(position.y) + size.y - 1;
  auto clamp = [](long long v) { return int(v > 2147483647 ? 2147483647 : v < -2147483647 ? -2147483647 : v); };
  record->Id = backend.CreateWindow(embedded != 0, Utf8(caption),
                                    MPlatform::Rect{position.x, position.y, clamp(right), clamp(bottom)});
  record->Control = &control;
  // The window's own factor: the main screen's once the control was initialised, else the global one.
  record->DPIFactor = !MWindows::EnableHDPI.load(std::memory_order_relaxed) ? 1.0
                      : control.GetFlag(MControl::Flag::ControlsInitialized) ? GetMainScreenDPIFactor()
                                                                              : DPIFactor;
  InstallCallbacks(control, record->Id);
  // The unique_ptr owns the record up to here, so an exception in an earlier step frees it. After
  // release the control's tag holds the pointer, and RecordOf finds the window from now on.
  control.Tags.Set(RecordTag, 2, record.release());
  control.SetFlag(MControl::Flag::HasSystemWindow, true);
}

// The back end's window goes first, because its id is read from the record. The flag is cleared
// even when there was no record.
void MWindowSystemCocoa::DestroyWindowControl(MControl& control)
{
  Log("DestroyWindowControl");
  if (WindowRecord* record = RecordOf(control))
    MPlatform::GetWindowBackend().DestroyWindow(record->Id);
  // The tag is looked up afresh instead of reusing the pointer from before the back end call, so
  // the code does not rely on the record still being there.
  if (control.Tags.Find(RecordTag))
    control.Tags.Set(RecordTag, 2, nullptr);
  control.SetFlag(MControl::Flag::HasSystemWindow, false);
}

void MWindowSystemCocoa::SetCaption(MControl& control)
{
  Log("SetCaption");
  if (WindowRecord* record = RecordOf(control))
    MPlatform::GetWindowBackend().SetTitle(record->Id, Utf8(control.GetCaption()));
}

void MWindowSystemCocoa::SetParent(MControl& control, MControl* owner, char)
{
  Log("SetParent");
  // Id 0 stands for no owner; it is passed for a null owner and also for an owner that has no
  // system window.
  if (WindowRecord* record = RecordOf(control))
    MPlatform::GetWindowBackend().SetOwner(record->Id, owner ? GetSystemWindow(*owner) : 0);
}

void MWindowSystemCocoa::SetSystemParent(MControl& control, void* parent, void*)
{
  Log("SetSystemParent");
  if (WindowRecord* record = RecordOf(control))
    MPlatform::GetWindowBackend().SetSystemParent(record->Id, parent);
}

// Screens are tried in the back end's order and the first one containing the point wins. A point
// outside every usable area gets the main screen's rectangle, as a null point does.
MRectT<int> MWindowSystemCocoa::GetScreenRect(MVector2DT<int> const* point)
{
  Log("GetScreenRect");
  MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
  MWindowGeometry const geometry = GetGeometry(nullptr);
  if (point)
    for (int i = 0; i < backend.GetScreenCount(); ++i)
    {
      MRectT<int> const r = geometry.ScreenRect(backend.GetScreenVisibleFrame(i));
      // Both bounds inclusive.
      if (point->x >= r.left && point->x <= r.right && point->y >= r.top && point->y <= r.bottom)
        return r;
    }
  return geometry.ScreenRect(backend.GetScreenVisibleFrame(backend.GetMainScreen()));
}

namespace
{
  // Accepts any control, since it goes through the control's window. Without a back-end state it
  // answers the main screen.
  int ScreenOf(MControl& control)
  {
    MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
    WindowRecord* record = RecordOf(control.GetWindow());
    MPlatform::WindowState const* state = record ? backend.GetWindow(record->Id) : nullptr;
    if (!state)
      return backend.GetMainScreen();
    // The screen that holds the window's centre.
    long long cx = (static_cast<long long>(state->Frame.Left) + state->Frame.Right) / 2;
    // The edges are added in 64 bits, because two large int coordinates could overflow. Edges 100
    // and 299 give 399 / 2 = 199.
    long long cy = (static_cast<long long>(state->Frame.Top) + state->Frame.Bottom) / 2;
    return backend.GetScreenAt(int(cx), int(cy));
  }
}

// Without a record this falls back to GetScreenRect, so the call log then shows both names.
MRectT<int> MWindowSystemCocoa::GetControlScreenRect(MControl& control)
{
  Log("GetControlScreenRect");
  MControl& window = control.GetWindow();
  if (!RecordOf(window))
    return GetScreenRect(nullptr);
  return GetGeometry(&window).ControlScreenRect(MPlatform::GetWindowBackend().GetScreenVisibleFrame(ScreenOf(window)));
}

// The record's own factor counts only while EnableHDPI is on; otherwise the answer is the global
// factor, whatever the record holds.
double MWindowSystemCocoa::GetDPIFactor(MControl& control)
{
  WindowRecord const* record = RecordOf(control.GetWindow());
  if (!record || !MWindows::EnableHDPI.load(std::memory_order_relaxed))
    return DPIFactor;
  return record->DPIFactor;
}

double MWindowSystemCocoa::GetMainScreenDPIFactor()
{
  MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
  double scale = backend.GetScreen(backend.GetMainScreen()).BackingScale;
  // A scale that is NaN, infinite, zero or negative is replaced by 1, so callers can multiply and
  // divide by the result.
  return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

// The drawer is kept in the record between calls and rebuilt when the buffer's address, size or
// byte order differs from what it was made for. The record owns it: callers must not delete it,
// nor keep it past a later call that may replace it.
MDrawer* MWindowSystemCocoa::GetDrawer(MControl& window)
{
  WindowRecord* record = RecordOf(window);
  if (!record)
    return nullptr;
  if (record->GpuPainting && record->GpuDrawer)
    return record->GpuDrawer.get();
  MPlatform::BackBuffer buffer = MPlatform::GetWindowBackend().GetBackBuffer(record->Id);
  // The buffer's bytes are R, G, B, A (the memory order of MColor), or the screen's B, G, R, A, which the drawer
  // over that order paints directly.
  auto* pixels = reinterpret_cast<MColor*>(buffer.Pixels);
  // With no drawer yet the cast gives null and this is false; the first test below then forces the
  // drawer to be made. Stride is in bytes and a pixel takes 4, so a stride of 1024 means rows of
  // 256 pixels.
  bool const bgra = dynamic_cast<MDrawerToServerOrder*>(record->Drawer.get()) != nullptr;
  if (!record->Drawer || record->DrawerPixels != pixels || record->Drawer->GetWidth() != buffer.Width ||
      record->Drawer->GetHeight() != buffer.Height || bgra != buffer.Bgra)
  {
    if (buffer.Bgra)
      record->Drawer = std::make_unique<MDrawerToServerOrder>(pixels, buffer.Width, buffer.Height, buffer.Stride / 4);
    else
      record->Drawer = std::make_unique<MDrawerToMBitmap>(pixels, buffer.Width, buffer.Height, buffer.Stride / 4);
    record->DrawerPixels = pixels;
  }
  // The clip is set on each call that gets here, since a reused drawer may still carry the clip of
  // the previous paint.
  record->Drawer->SetClipRect(MRectT<int>(0, 0, buffer.Width - 1, buffer.Height - 1));
  return record->Drawer.get();
}

void MWindowSystemCocoa::Invalidate(MControl& window, MRectT<int> const& r)
{
  Log("Invalidate");
  if (WindowRecord* record = RecordOf(window))
    MPlatform::GetWindowBackend().Invalidate(record->Id, ToPlatform(r));
}

void MWindowSystemCocoa::Update(MControl& window)
{
  Log("Update");
  if (WindowRecord* record = RecordOf(window))
    MPlatform::GetWindowBackend().Update(record->Id);
}

namespace
{
  /// The back end's state of a control's window, null without one.
  MPlatform::WindowState const* StateOf(WindowRecord const* record)
  {
    return record ? MPlatform::GetWindowBackend().GetWindow(record->Id) : nullptr;
  }

  // The inclusive last coordinate of a span, held within the int range so the callers' casts lose
  // nothing: start 10 with extent 100 gives 109.
  long long Edge(long long start, long long extent) noexcept
  {
    long long const e = start + extent - 1;
    return e > 2147483647 ? 2147483647 : e < -2147483647 ? -2147483647 : e;
  }
}

// Moves the window and keeps its size, by recomputing the right and bottom edges from the current
// frame's width and height.
void MWindowSystemCocoa::SetPosition(MControl& window, MVector2DT<int> const& position)
{
  Log("SetPosition");
  WindowRecord* record = RecordOf(window);
  MPlatform::WindowState const* state = StateOf(record);
  // An embedded view stays where its host put it; the control tree keeps the position.
  if (!state || state->Embedded)
    return;
  MPlatform::Rect const frame = state->Frame;
  MPlatform::GetWindowBackend().SetFrame(
    record->Id, MPlatform::Rect{position.x, position.y, int(Edge(position.x, frame.Width())),
                                int(Edge(position.y, frame.Height()))});
}

void MWindowSystemCocoa::SetPositionAndSize(MControl& window, MRectT<int> const& r)
{
  Log("SetPositionAndSize");
  WindowRecord* record = RecordOf(window);
  MPlatform::WindowState const* state = StateOf(record);
  if (!state)
    return;
  if (!state->Embedded)
  {
    MPlatform::GetWindowBackend().SetFrame(record->Id, ToPlatform(r));
    return;
  }
  // An embedded view is only sized; its origin stays where the host put it.
  MPlatform::Rect const frame = state->Frame;
  // Only the extent of r is used. For r from (50, 50) to (149, 99) and a view at (0, 0), width 100
  // and height 50 give a frame ending at (99, 49).
  long long const width = static_cast<long long>(r.right) - r.left + 1;
  long long const height = static_cast<long long>(r.bottom) - r.top + 1;
  MPlatform::GetWindowBackend().SetFrame(
    record->Id, MPlatform::Rect{frame.Left, frame.Top, int(Edge(frame.Left, width)), int(Edge(frame.Top, height))});
}

MRectT<int> MWindowSystemCocoa::GetPositionAndSize(MControl& window)
{
  Log("GetPositionAndSize");
  MPlatform::WindowState const* state = StateOf(RecordOf(window));
  if (!state)
    return MRectT<int>();
  // An embedded window has no frame of its own: its own size at (0, 0).
  if (state->Embedded)
  {
    // The size comes from the control, not from the back end's frame.
    MVector2DT<int> const size = window.GetSize();
    return MRectT<int>(0, 0, size.x - 1, size.y - 1);
  }
  return ToRect(state->Frame);
}

bool MWindowSystemCocoa::IsVisible(MControl& window)
{
  WindowRecord* record = RecordOf(window);
  MPlatform::WindowState const* state = record ? MPlatform::GetWindowBackend().GetWindow(record->Id) : nullptr;
  return state && state->Visible;
}

void MWindowSystemCocoa::Show(MControl& window)
{
  Log("Show");
  if (WindowRecord* record = RecordOf(window))
  {
    MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
    // A window that takes files is a drop target of the system.
    if (window.GetFlag2(MControl::Flag2::AcceptsFiles))
      backend.SetDropTarget(record->Id, true);
    // Showing comes after the drop-target registration, so the window can already take files when
    // it appears.
    backend.SetVisible(record->Id, true);
  }
}

void MWindowSystemCocoa::Hide(MControl& window)
{
  Log("Hide");
  if (WindowRecord* record = RecordOf(window))
  {
    MPlatform::GetWindowBackend().SetVisible(record->Id, false);
    // Set on each hide of a window with a record, so the scale fix is pending again when the
    // window is next shown.
    record->ScaleFixPending = true;
  }
}

MVector2DT<int> MWindowSystemCocoa::GetMouseCursorPos()
{
  int x = 0, y = 0;
  MPlatform::GetWindowBackend().GetPointer(x, y);
  return {x, y};
}

// Subtracts the frame's top-left corner: pointer (250, 130) over a window at (200, 100) gives (50,
// 30). A pointer left of or above the window gives negative values.
MVector2DT<int> MWindowSystemCocoa::GetWindowMouseCursorPos(MControl& window)
{
  WindowRecord* record = RecordOf(window);
  MPlatform::WindowState const* state = record ? MPlatform::GetWindowBackend().GetWindow(record->Id) : nullptr;
  if (!state)
    return {};
  MVector2DT<int> p = GetMouseCursorPos();
  return {p.x - state->Frame.Left, p.y - state->Frame.Top};
}

unsigned MWindowSystemCocoa::GetButtons()
{
  return MPlatform::GetWindowBackend().GetButtons();
}

void MWindowSystemCocoa::SetDefaultMouseCursor(MControl& window)
{
  Log("SetDefaultMouseCursor");
  // Cursor value -1 selects the system's default cursor in the back end.
  if (WindowRecord* record = RecordOf(window))
    MPlatform::GetWindowBackend().SetCursor(record->Id, -1);
}

// Only asks the back end to make the window key; no event is sent to the control from here.
void MWindowSystemCocoa::Activate(MControl& window)
{
  Log("Activate");
  if (WindowRecord* record = RecordOf(window))
  {
    MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
    backend.SetKeyWindow(record->Id);
  }
}
