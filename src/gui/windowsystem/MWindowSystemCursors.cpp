// The window system's cursors: the cursor shown over a window (a style's image, else the standard cursor of its
// value), pinning the pointer while a control is dragged, and releasing it.

#include "gui/windowsystem/MWindowSystemCocoa.h"

#include "gui/MControl.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/controls/MCursor.h"
#include "gui/controls/MWindows.h"
#include "gui/windowsystem/MCocoaCursor.h"
#include "gui/windowsystem/MCocoaWindowDescriptor.h"

#include <cstring>

MCocoaCursor::MCocoaCursor(MCursor& cursor)
{
  MBitmap const* bitmap = cursor.Bitmap.get();
  if (!bitmap || bitmap->GetWidth() < 1 || bitmap->GetHeight() < 1 || !bitmap->GetPixels())
    return;
  int const density = bitmap->GetPixelDensity() > 0 ? bitmap->GetPixelDensity() : 1;
  int const width = bitmap->GetWidth();
  int const height = bitmap->GetHeight();
  PointWidth = width / density;
  PointHeight = height / density;
  HotPointX = cursor.HotX / density;
  HotPointY = cursor.HotY / density;
  Image.Width = width;
  Image.Height = height;
  Image.HotX = cursor.HotX;
  Image.HotY = cursor.HotY;
  Image.Density = density;
  // MColor's bytes are R, G, B, A, straight alpha: the back end's order.
  Image.Pixels.resize(std::size_t(width) * std::size_t(height) * 4);
  std::memcpy(Image.Pixels.data(), bitmap->GetPixels(), Image.Pixels.size());
  Valid = true;
}

int MCocoaCursor::StandardCursorOf(int value) noexcept
{
  using namespace MPlatform::StandardCursor;
  switch (value)
  {
  case 2:
    return Crosshair;
  case 3:
    return IBeam;
  case 4:
    return PointingHand;
  case 5:
    return ClosedHand;
  case 10:
  case 12:
    return ResizeLeftRight;
  case 11:
    return ResizeUpDown;
  default:
    // "wait", "pen", "eraser", "selection", "move", "hollow" and the drop cursors show the arrow.
    return value >= 0 && value <= 15 ? Arrow : -1;
  }
}

void MWindowSystemCocoa::SetMouseCursor(MControl& window, MCursor* cursor, int value)
{
  Log("SetMouseCursor");
  MCocoaWindowDescriptor* record = GetRecord(window.GetWindow());
  if (!record)
    return;
  MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
  // The value the tree chose, as the back end's record of it.
  backend.SetCursor(record->Id, value);
  if (cursor)
  {
    auto* form = static_cast<MCocoaCursor*>(cursor->GetTags().Find(MCocoaCursor::Tag));
    if (!form)
    {
      auto made = std::make_unique<MCocoaCursor>(*cursor);
      form = made.get();
      // Owned by the cursor's slots: Clear and the cursor's destructor delete it.
      cursor->GetTags().Add(MCocoaCursor::Tag, MItemType::OwnedPointer, made.release());
    }
    if (form->Valid)
    {
      backend.SetImageCursor(record->Id, form->Image);
      return;
    }
  }
  if (int const standard = MCocoaCursor::StandardCursorOf(value); standard >= 0)
    backend.SetStandardCursor(record->Id, standard);
}

bool MWindowSystemCocoa::SetWindowMouseCursorPos(MControl& window, MVector2DT<int> const&)
{
  Log("SetWindowMouseCursorPos");
  if (!GetRecord(window))
    return false;
  MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
  // The asked position is not used: the pointer is hidden and held where the drag began.
  if (!CursorPinned)
  {
    backend.GetPointer(SavedCursorPos.x, SavedCursorPos.y);
    CursorPinned = true;
    backend.SetPointerHidden(true);
  }
  MVector2DT<int> now;
  backend.GetPointer(now.x, now.y);
  if (now == SavedCursorPos)
    return false;
  if (!backend.SetPointer(SavedCursorPos.x, SavedCursorPos.y))
    return false;
  // The motion the warp caused must not come back as a move of the user.
  backend.DropQueuedMotion();
  return true;
}

void MWindowSystemCocoa::SetMouseCapture(MControl& window, bool on)
{
  Log(on ? "SetMouseCapture(on)" : "SetMouseCapture(off)");
  MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
  if (MCocoaWindowDescriptor* record = GetRecord(window))
    backend.SetMouseCapture(record->Id, on);
  // The next move over a view shows the pointer again (see ProcessInput).
  if (MWindows::ForceEnableTabletMode.load(std::memory_order_relaxed) != 0)
    MWindows::ForceEnableTabletMode.store(2, std::memory_order_relaxed);
  if (CursorPinned)
  {
    CursorPinned = false;
    backend.SetPointerHidden(false);
  }
}

void MWindowSystemCocoa::PrepareChangeStyle(MControl& control)
{
  Log("PrepareChangeStyle");
  // The new style brings its own cursors: until the tree chooses again, the arrow.
  if (MCocoaWindowDescriptor* record = GetRecord(control))
    MPlatform::GetWindowBackend().SetStandardCursor(record->Id, MPlatform::StandardCursor::Arrow);
}
