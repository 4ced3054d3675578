// The window system's cursors on the headless back end: the standard table, image cursors from a style's bitmap
// (points from the density, made once per cursor until Clear), pinning the pointer while dragging and releasing it.

#include "../support/MGuiTestBed.h"

#include "gui/controls/MCursor.h"
#include "gui/controls/MWindows.h"
#include "gui/windowsystem/MCocoaCursor.h"

#include <gtest/gtest.h>

namespace Std = MPlatform::StandardCursor;

namespace
{
  // Reads the state the headless back end holds for the window, so the tests check what is shown
  // and not what was asked for. The pointer from GetWindow is dereferenced unchecked, so the
  // control must have a system window.
  MPlatform::WindowState const& StateOf(MGuiTestBed& bed, MControl& window)
  {
    return *bed.Backend.GetWindow(MWindowSystemCocoa::GetSystemWindow(window));
  }

  std::unique_ptr<MBitmap> Image(int width, int height, int density)
  {
    auto bitmap = std::make_unique<MBitmap>();
    bitmap->Create(MVector2DT<int>(width, height));
    // Red is the pixel's index cut to a byte, so pixel 5 has red 5 and the values start again at
    // pixel 256. This lets a test recognise a single pixel in the bytes the back end receives.
    for (int i = 0; i < width * height; ++i)
      bitmap->GetPixels()[i] = MColor(static_cast<unsigned char>(i), 20, 30, 128);
    bitmap->SetPixelDensity(static_cast<unsigned char>(density));
    return bitmap;
  }
}

TEST(MWindowSystemCursor, StandardCursorsFollowTheTable)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({100, 100});
  // Value is the GUI's cursor number, Shown the cursor the back end must display for it. Several
  // numbers share a cursor: 10 and 12 both give the left-right resize, 13 to 15 the arrow.
  struct Case
  {
    int Value, Shown;
  } const cases[] = {{0, Std::Arrow},         {1, Std::Arrow},        {2, Std::Crosshair}, {3, Std::IBeam},
                     {4, Std::PointingHand},  {5, Std::ClosedHand},   {6, Std::Arrow},     {9, Std::Arrow},
                     {10, Std::ResizeLeftRight}, {11, Std::ResizeUpDown}, {12, Std::ResizeLeftRight},
                     {13, Std::Arrow},        {14, Std::Arrow},       {15, Std::Arrow}};
  for (Case const& c : cases)
  {
    MCursor cursor(c.Value);
    bed.System.SetMouseCursor(*window, &cursor, c.Value);
    EXPECT_EQ(StateOf(bed, *window).ShownStandardCursor, c.Shown) << c.Value;
    EXPECT_TRUE(StateOf(bed, *window).ShownImageCursor.Pixels.empty()) << c.Value;
  }
  bed.System.SetMouseCursor(*window, nullptr, 16);
  EXPECT_EQ(StateOf(bed, *window).ShownStandardCursor, Std::Arrow) << "above 15 nothing changes";
  // Asks for the I-beam by number alone, without an MCursor, so that the arrow expected after the
  // style change differs from the last request.
  bed.System.SetMouseCursor(*window, nullptr, 3);
  bed.System.PrepareChangeStyle(*window);
  EXPECT_EQ(StateOf(bed, *window).ShownStandardCursor, Std::Arrow) << "a style change goes back to the arrow";
  // A plain child of the root with no system window of its own. The cursor's tags show whether a
  // platform form was made for it anyway.
  MControl none(bed.Root(), MStringT<60>("None"));
  MCursor cursor(3);
  bed.System.SetMouseCursor(none, &cursor, 3);
  EXPECT_EQ(cursor.GetTags().Find(MCocoaCursor::Tag), nullptr) << "no window: nothing is made";
}

TEST(MWindowSystemCursor, ImageCursorsAreMadeOnceUntilCleared)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({100, 100});
  // The number 4 alone would show the pointing hand; the bitmap set below takes precedence over
  // it.
  MCursor cursor(4);
  cursor.Bitmap = Image(32, 32, 2);
  cursor.HotX = 16;
  cursor.HotY = 4;
  bed.System.SetMouseCursor(*window, &cursor, 4);
  // The platform form hangs on the cursor under MCocoaCursor's tag. The cast relies on that tag
  // marking nothing but an MCocoaCursor.
  auto* form = static_cast<MCocoaCursor*>(cursor.GetTags().Find(MCocoaCursor::Tag));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(cursor.GetTags().GetSlotTag(3), MCocoaCursor::Tag) << "its home slot";
  EXPECT_TRUE(form->Valid);
  // The form counts in points, pixels divided by density: 32 / 2 = 16 for the size, and 16 / 2 = 8
  // and 4 / 2 = 2 for the hot spot.
  EXPECT_EQ(form->PointWidth, 16);
  EXPECT_EQ(form->PointHeight, 16);
  EXPECT_EQ(form->HotPointX, 8);
  EXPECT_EQ(form->HotPointY, 2);
  MPlatform::RgbaCursor const& shown = StateOf(bed, *window).ShownImageCursor;
  // The back end gets the image in pixels together with its density, so width and hot spot are
  // undivided here, unlike in the form.
  EXPECT_EQ(shown.Width, 32);
  EXPECT_EQ(shown.Density, 2.0);
  EXPECT_EQ(shown.HotX, 16);
  ASSERT_EQ(shown.Pixels.size(), 32u * 32u * 4u);
  // Four bytes per pixel put pixel 5 at byte 20. Red is still the full 5 beside an alpha of 128;
  // premultiplied it would be about 2.
  EXPECT_EQ(shown.Pixels[4 * 5], 5) << "R of pixel 5";
  EXPECT_EQ(shown.Pixels[4 * 5 + 3], 128) << "straight alpha";
  // -1 means that no standard cursor is shown while an image cursor is.
  EXPECT_EQ(StateOf(bed, *window).ShownStandardCursor, -1);

  bed.System.SetMouseCursor(*window, &cursor, 4);
  EXPECT_EQ(cursor.GetTags().Find(MCocoaCursor::Tag), form) << "shown again: the same form";
  cursor.Clear();
  EXPECT_EQ(cursor.GetTags().Find(MCocoaCursor::Tag), nullptr);
  bed.System.SetMouseCursor(*window, &cursor, 4);
  // Compared with null and not with the earlier form, because a new object may be given the
  // address of a destroyed one.
  EXPECT_NE(cursor.GetTags().Find(MCocoaCursor::Tag), nullptr) << "after Clear a new form is made";

  // A density of 0 counts as 1; a cursor without a bitmap shows its standard cursor.
  MCursor flat(2);
  flat.Bitmap = Image(8, 6, 0);
  flat.HotX = 3;
  bed.System.SetMouseCursor(*window, &flat, 2);
  auto* flatForm = static_cast<MCocoaCursor*>(flat.GetTags().Find(MCocoaCursor::Tag));
  ASSERT_NE(flatForm, nullptr);
  EXPECT_EQ(flatForm->PointWidth, 8);
  EXPECT_EQ(flatForm->HotPointX, 3);
  // Follows an image cursor on the same window, so the empty pixels below prove that a standard
  // cursor removes the image.
  MCursor plain(3);
  bed.System.SetMouseCursor(*window, &plain, 3);
  EXPECT_EQ(StateOf(bed, *window).ShownStandardCursor, Std::IBeam);
  EXPECT_TRUE(StateOf(bed, *window).ShownImageCursor.Pixels.empty());
}

TEST(MWindowSystemCursor, PinningHidesWarpsBackAndCaptureReleasesIt)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({100, 100});
  auto const id = MWindowSystemCocoa::GetSystemWindow(*window);
  // The pointer's place at the first pinning call becomes the pinned place. The position passed to
  // SetWindowMouseCursorPos does not decide it: the calls below pass (90, 90) and the pointer
  // still returns to (500, 400).
  bed.Backend.MovePointer(500, 400);
  EXPECT_FALSE(bed.System.SetWindowMouseCursorPos(*window, {1, 1})) << "not moved: nothing to warp";
  EXPECT_TRUE(bed.Backend.IsPointerHidden());
  int const warps = bed.Backend.GetPointerWarpCount();

  // The user drags on; each call puts the pointer back and drops the motion the warp queued.
  for (int step = 1; step <= 3; ++step)
  {
    // Moves to (507, 399), (514, 398) and (521, 397), so the pointer is off its pinned place
    // before each call and each call must warp.
    bed.Backend.MovePointer(500 + step * 7, 400 - step);
    MPlatform::InputEvent motion;
    bed.Backend.QueueInput(id, motion);
    EXPECT_TRUE(bed.System.SetWindowMouseCursorPos(*window, {90, 90})) << step;
    EXPECT_EQ(bed.System.GetMouseCursorPos(), MVector2DT<int>(500, 400)) << step;
    EXPECT_EQ(bed.Backend.GetQueuedInputCount(), 0u) << step;
  }
  EXPECT_EQ(bed.Backend.GetPointerWarpCount(), warps + 3);
  // The last warp left the pointer on the pinned place, so this call returns false and the warp
  // count stands still.
  EXPECT_FALSE(bed.System.SetWindowMouseCursorPos(*window, {1, 1}));
  EXPECT_EQ(bed.Backend.GetPointerWarpCount(), warps + 3);

  bed.Backend.SetPointerWarpAllowed(false);
  bed.Backend.MovePointer(520, 400);
  EXPECT_FALSE(bed.System.SetWindowMouseCursorPos(*window, {1, 1})) << "a refused warp";
  EXPECT_TRUE(bed.Backend.IsPointerHidden()) << "stays pinned";
  bed.Backend.SetPointerWarpAllowed(true);

  // Releasing shows the pointer; in forced tablet mode the next move brings the arrow back.
  MWindows::ForceEnableTabletMode = 1;
  // Ending the capture also ends the pin. It moves the forced tablet mode from 1 to 2, the state
  // that waits for the next pointer move.
  bed.System.SetMouseCapture(*window, false);
  EXPECT_FALSE(bed.Backend.IsPointerHidden());
  EXPECT_EQ(MWindows::ForceEnableTabletMode.load(), 2);
  // Hidden by hand, so that only the injected motion can account for the pointer being visible
  // again.
  bed.Backend.SetPointerHidden(true);
  MPlatform::InputEvent motion;
  motion.Y = 50;
  bed.Backend.InjectInput(id, motion);
  EXPECT_EQ(MWindows::ForceEnableTabletMode.load(), 1);
  EXPECT_FALSE(bed.Backend.IsPointerHidden());
  EXPECT_EQ(StateOf(bed, *window).ShownStandardCursor, Std::Arrow);
  // The mode is a static of MWindows and outlives this test bed, so it is put back for the tests
  // that follow.
  MWindows::ForceEnableTabletMode = 0;

  // A new pin saves the place anew.
  bed.Backend.MovePointer(10, 10);
  // The first call after a release pins again, now at (10, 10). Had the old place survived, this
  // call would warp to (500, 400) and return true.
  EXPECT_FALSE(bed.System.SetWindowMouseCursorPos(*window, {1, 1}));
  bed.Backend.MovePointer(11, 10);
  EXPECT_TRUE(bed.System.SetWindowMouseCursorPos(*window, {1, 1}));
  EXPECT_EQ(bed.System.GetMouseCursorPos(), MVector2DT<int>(10, 10));
  bed.System.SetMouseCapture(*window, false);
}
