// Moving windows by their background or caption and resizing them by their borders on the headless window system:
// the border zones, the pending rectangle within the minimal and maximal sizes, live resizing against the rubber
// band, and the pipeline that starts and ends both.

#include "gui/support/MGuiTestBed.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
  // A window the backend doesn't know gives a default Rect, so a missing window fails the
  // comparison instead of dereferencing null.
  MPlatform::Rect FrameOf(MGuiTestBed& bed, MControl& window)
  {
    MPlatform::WindowState const* state = bed.Backend.GetWindow(MWindowSystemCocoa::GetSystemWindow(window));
    return state ? state->Frame : MPlatform::Rect();
  }

  /// A window with a system window at (100, 100) of 200 × 100, minimal 50 × 40, maximal 300 × 150, not initialised.
  std::unique_ptr<MControl> Resizable(MGuiTestBed& bed)
  {
    auto w = std::make_unique<MControl>(bed.Root(), MStringT<60>("W"));
    w->MakeWindow(nullptr, MStringT<60>("W"), 1, {0, 0}, {1, 1}, 0);
    w->SetFlag2(MControl::Flag2::ResizableX, true);
    w->SetFlag2(MControl::Flag2::ResizableY, true);
    w->SetMinimalSize({50, 40});
    w->MaximalSize = {300, 150};
    // Both corners are inclusive: 100 to 299 is 200 pixels across and 100 to 199 is 100 down.
    w->SetWindowPositionAndSize(MRectT<int>(100, 100, 299, 199));
    return w;
  }

  // Turns a size into inclusive edges: Rect(70, 100, 230, 100) ends at right 70 + 230 - 1 = 299
  // and bottom 199.
  MPlatform::Rect Rect(int l, int t, int w, int h) { return MPlatform::Rect{l, t, l + w - 1, t + h - 1}; }
} // namespace

TEST(MControlResize, ResizePointsTakeCornerSquaresAndQuarterStripsAndYieldToChildren)
{
  MGuiTestBed bed;
  auto w = Resizable(bed);
  // The points below depend on this value. Corners are squares of 24 pixels, while the strips
  // along the edges are a quarter of that, 6 pixels. So x = 195 is in the right strip (194 to
  // 199), x = 190 counts only near a corner, and x = 6 is just past the left strip.
  ASSERT_EQ(w->GetCurrentResizingBorderSize(), 24);
  struct Case
  {
    MVector2DT<int> At;
    // A bit set: 1 is left, 2 right, 4 top and 8 bottom. A corner combines two bits, and 0 means
    // no resizing.
    int Sides;
  };
  for (Case const& c : {Case{{190, 90}, 2 | 8}, Case{{190, 50}, 0}, Case{{195, 50}, 2}, Case{{3, 50}, 1},
                        Case{{10, 10}, 1 | 4}, Case{{100, 2}, 4}, Case{{100, 97}, 8}, Case{{100, 50}, 0},
                        Case{{6, 50}, 0}})
    EXPECT_EQ(w->IsResizePoint(c.At), c.Sides) << c.At.x << "," << c.At.y;

  w->SetFlag2(MControl::Flag2::HasSystemParent, true);
  EXPECT_EQ(w->IsResizePoint({3, 50}), 0) << "an embedded window has no left border";
  EXPECT_EQ(w->IsResizePoint({10, 10}), 0) << "nor a top one";
  EXPECT_EQ(w->IsResizePoint({190, 90}), 2 | 8);
  w->SetFlag2(MControl::Flag2::HasSystemParent, false);
  w->SetFlag2(MControl::Flag2::ResizableX, false);
  EXPECT_EQ(w->IsResizePoint({190, 90}), 8) << "only the resizable direction";
  w->SetFlag2(MControl::Flag2::ResizableY, false);
  EXPECT_EQ(w->IsResizePoint({190, 90}), 0);
  EXPECT_FALSE(w->IsResizable(0));
}

TEST(MControlResize, AChildTakingMouseInputBlocksAResizePoint)
{
  MGuiTestBed bed;
  auto w = bed.NewWindow({200, 100});
  w->SetFlag2(MControl::Flag2::ResizableX, true);
  w->SetFlag2(MControl::Flag2::ResizableY, true);
  MControl child(w.get(), MStringT<60>("Child"));
  child.SetConstantSize({200, 100});
  bed.Open(*w);
  // Confirms that the child really covers the corner, so the 0 that follows comes from the child
  // and not from the window's own zones.
  ASSERT_EQ(w->ControlAtPos(MVector2DT<int>(190, 90), 1), &child);
  EXPECT_EQ(w->IsResizePoint({190, 90}), 0);
  // The child keeps its place and size and only stops taking the mouse, which is enough to give
  // the corner back to the window.
  child.SetFlag2(MControl::Flag2::TakesMouse, false);
  EXPECT_EQ(w->IsResizePoint({190, 90}), 2 | 8);
}

TEST(MControlResize, ThePendingRectangleForEverySideSetStaysWithinMinimalAndMaximalSizes)
{
  struct Case
  {
    int Sides;
    MVector2DT<int> Grab, Pointer;
    bool ResizableX;
    MVector2DT<int> Position, Size;
  };
  // Right and bottom edges keep their distance to the grab point: grabbed at 198 of 200 and
  // dragged to 250, the width is 250 + 2 = 252. Left and top edges land on the pointer itself: at
  // -50 the left edge is at 100 - 50 = 50 and the width is 300 - 50 = 250. When a limit applies
  // there, the position is derived from the fixed opposite edge: pointer 180 would leave 20
  // pixels, so the width becomes 50 and the left edge 300 - 50 = 250.
  Case const cases[] = {
      {2, {198, 50}, {250, 50}, true, {100, 100}, {252, 100}},
      {2, {198, 50}, {400, 50}, true, {100, 100}, {300, 100}},   // maximal width
      {1, {2, 50}, {-50, 50}, true, {50, 100}, {250, 100}},
      {1, {2, 50}, {180, 50}, true, {250, 100}, {50, 100}},      // past the minimal width: the right edge stays
      {8, {100, 98}, {100, 200}, true, {100, 100}, {200, 150}},  // maximal height
      {4, {100, 2}, {100, 30}, true, {100, 130}, {200, 70}},
      {4, {100, 2}, {100, 90}, true, {100, 160}, {200, 40}},     // minimal height: the bottom edge stays
      {10, {198, 98}, {150, 60}, true, {100, 100}, {152, 62}},
      {5, {2, 2}, {20, 10}, true, {120, 110}, {180, 90}},
      {6, {198, 2}, {210, -20}, true, {100, 80}, {212, 120}},
      {9, {2, 98}, {-10, 120}, true, {90, 100}, {210, 122}},
      {8, {100, 98}, {100, 120}, false, {100, 100}, {50, 122}},  // not resizable across: the minimal width
      {0, {100, 50}, {150, 80}, true, {100, 100}, {200, 100}},
  };
  for (Case const& c : cases)
  {
    MGuiTestBed bed;
    auto w = Resizable(bed);
    w->SetFlag2(MControl::Flag2::ResizableX, c.ResizableX);
    w->StartResize(c.Grab, c.Sides);
    w->ActualiseResizingPos(c.Pointer);
    EXPECT_EQ(w->GetPendingPosition(), c.Position) << "sides " << c.Sides << " to " << c.Pointer.x;
    EXPECT_EQ(w->GetPendingSize(), c.Size) << "sides " << c.Sides << " to " << c.Pointer.x;
    // StartResize stores the distance from the grab point to the right and bottom edges, and 0 on
    // an axis without a chosen side. A grab at 198 with side 2 gives (2, 0).
    EXPECT_EQ(MControlResizeAdd, MVector2DT<int>((c.Sides & 3) ? 200 - c.Grab.x : 0, (c.Sides & 12) ? 100 - c.Grab.y : 0));
  }
}

TEST(MControlResize, DraggingTheLeftBorderLiveKeepsTheRightEdgeAndEndsAtTheButtonUp)
{
  MGuiTestBed bed;
  auto w = Resizable(bed);
  // x = 2 lies in the 6 pixel left strip, so the button press starts a resize and not a move.
  EXPECT_EQ(bed.Down(*w, {2, 50}), 1) << "a resize starts";
  EXPECT_EQ(w->GetResizingSides(), 1);
  EXPECT_TRUE(bed.Captured(*w));
  EXPECT_TRUE(w->GetFlag2(MControl::Flag2::TrackingPaused));
  bed.Move(*w, {-30, 50});
  EXPECT_EQ(FrameOf(bed, *w), Rect(70, 100, 230, 100)) << "live";
  // The window moved: the pointer's window position follows it (screen 320 is past the minimal width).
  bed.Move(*w, {320 - 70, 50});
  // Screen x 320 is beyond the right edge, so the width stops at 50 and the left edge at 300 - 50
  // = 250.
  EXPECT_EQ(FrameOf(bed, *w).Right, 299);
  EXPECT_EQ(FrameOf(bed, *w).Width(), 50);
  // The left edge is now at 250, so the same screen point 320 has become 70 in window coordinates.
  bed.Up(*w, {320 - 250, 50});
  EXPECT_EQ(w->GetResizingSides(), 0);
  EXPECT_FALSE(bed.Captured(*w));
  EXPECT_FALSE(w->GetFlag2(MControl::Flag2::TrackingPaused));
  EXPECT_EQ(FrameOf(bed, *w), Rect(250, 100, 50, 100));
  EXPECT_TRUE(bed.System.RubberBands.empty());
}

TEST(MControlResize, WithoutLiveResizingARubberBandFollowsThePointerUntilTheUp)
{
  MGuiTestBed bed;
  // With this value the frame stays put during the drag and rubber bands are recorded instead. The
  // live test above keeps the bed's default.
  bed.System.Capabilities = 1;
  auto w = Resizable(bed);
  bed.Down(*w, {198, 50});
  bed.Move(*w, {240, 50});
  EXPECT_EQ(FrameOf(bed, *w), Rect(100, 100, 200, 100)) << "the window waits";
  // The button up applies its own pointer position, not that of the last move: 260 + 2 = 262,
  // where the move had reached 242.
  bed.Up(*w, {260, 50});
  EXPECT_EQ(FrameOf(bed, *w), Rect(100, 100, 262, 100));
  // Each band is drawn and later erased at the same rectangle, first at the press and then at the
  // move. The final width of 262 never gets a band of its own.
  ASSERT_EQ(bed.System.RubberBands.size(), 4u);
  MRectT<int> const first(100, 100, 299, 199), moved(100, 100, 341, 199);
  EXPECT_TRUE(bed.System.RubberBands[0].Drawn && bed.System.RubberBands[0].Rect == first);
  EXPECT_TRUE(!bed.System.RubberBands[1].Drawn && bed.System.RubberBands[1].Rect == first);
  EXPECT_TRUE(bed.System.RubberBands[2].Drawn && bed.System.RubberBands[2].Rect == moved);
  EXPECT_TRUE(!bed.System.RubberBands[3].Drawn && bed.System.RubberBands[3].Rect == moved);
}

TEST(MControlResize, MovesByTheBackgroundOrOnlyTheCaptionAndNeverAnEmbeddedWindow)
{
  // Makes the top 20 rows the caption, so that a press can be placed inside or outside it.
  struct CaptionStyle : MTestStyle
  {
    bool IsInsideControlCaption(MControl&, MVector2DT<int> p) override { return p.y < 20; }
  };
  MGuiTestBed bed;
  auto w = Resizable(bed);
  w->SetFlag2(MControl::MoveFlag2::MovableOnlyByCaption, false);
  EXPECT_EQ(bed.Down(*w, {100, 50}), 1);
  EXPECT_TRUE(w->GetFlag2(MControl::MoveFlag2::Moving));
  bed.Move(*w, {130, 60});
  EXPECT_EQ(FrameOf(bed, *w).Left, 130);
  EXPECT_EQ(FrameOf(bed, *w).Top, 110);
  // The window followed the pointer by (30, 10), so the unchanged screen point (230, 160) is again
  // (100, 50) inside it.
  bed.Up(*w, {100, 50});
  EXPECT_FALSE(w->GetFlag2(MControl::MoveFlag2::Moving));
  EXPECT_FALSE(bed.Captured(*w));

  CaptionStyle style;
  w->SetStyle(&style);
  // A new style re-initialises the window at its minimal size: give it its size back.
  w->SetMinimalSize({50, 40});
  w->SetWindowPositionAndSize(MRectT<int>(130, 110, 329, 209));
  ASSERT_EQ(w->GetSize(), MVector2DT<int>(200, 100));
  w->SetFlag2(MControl::MoveFlag2::MovableOnlyByCaption, true);
  bed.Down(*w, {100, 50});
  EXPECT_FALSE(w->GetFlag2(MControl::MoveFlag2::Moving)) << "the background is not the caption";
  bed.Up(*w, {100, 50});
  // Row 10 is inside the 20 caption rows but below the 6 pixel top strip, so the press moves the
  // window and doesn't resize it.
  bed.Down(*w, {100, 10});
  EXPECT_TRUE(w->GetFlag2(MControl::MoveFlag2::Moving)) << "the caption";
  bed.Up(*w, {100, 10});

  // Lifts the caption restriction again, so that only the system parent can be what prevents the
  // move.
  w->SetFlag2(MControl::MoveFlag2::MovableOnlyByCaption, false);
  w->SetFlag2(MControl::Flag2::HasSystemParent, true);
  bed.Down(*w, {100, 50});
  EXPECT_FALSE(w->GetFlag2(MControl::MoveFlag2::Moving)) << "embedded";
  bed.Up(*w, {100, 50});
  // The style is a local declared after the window and is destroyed before it, so the window must
  // let go of it first.
  w->SetStyle(nullptr);
}

TEST(MControlResize, AcceptResizeFallsBackToTheMinimalSizeAndKeepsAtLeastIt)
{
  MGuiTestBed bed;
  auto w = Resizable(bed);
  struct Case
  {
    MVector2DT<int> Asked, Size;
  };
  // One zero or negative number discards the whole request: {120, -5} gives 50 × 40, not 120 × 40.
  // Positive numbers are raised axis by axis, so {10, 70} becomes 50 × 70.
  for (Case const& c : {Case{{120, 90}, {120, 90}}, Case{{0, 90}, {50, 40}}, Case{{120, -5}, {50, 40}},
                        Case{{10, 10}, {50, 40}}, Case{{10, 70}, {50, 70}}})
  {
    w->AcceptResize(c.Asked);
    EXPECT_EQ(w->GetSize(), c.Size) << c.Asked.x << "," << c.Asked.y;
  }
}
