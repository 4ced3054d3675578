// The piano's zoomer mode: a zoomer below the keys chooses the white keys that fill the width, scrolling a key into
// view moves it (also when the piano is initialised), and clicks find the zoomed keys.
#include "gui/MLayout.h"
#include "gui/controls/MZoomer.h"
#include "gui/editors/oscillator/MPiano.h"
#include "gui/support/MGuiTestBed.h"

#include <gtest/gtest.h>

namespace
{
  struct Clicks : MEventTarget
  {
    int Count = 0;
    void OnClick(MOnNotifyParams&) { ++Count; }
  };

  /// A 750 × 100 window filled by a piano of scroll mode 2.
  struct Scene
  {
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window = Bed.NewWindow({750, 100});
    MPiano* Piano = new MPiano(*Window, MStringT<60>("Piano"), MPiano::ZoomerScrollMode);
    Scene()
    {
      Piano->SetPosition(MVector2DT<int>(0, 0));
      Piano->SetSize(MVector2DT<int>(750, 100));
    }
  };
} // namespace

TEST(MPianoZoomer, TheZoomerSitsBelowTheKeysOverTheWhiteKeys)
{
  Scene s;
  s.Bed.Open(*s.Window);
  MZoomer* zoomer = s.Piano->GetZoomer();
  ASSERT_NE(zoomer, nullptr);
  EXPECT_EQ(zoomer->GetParent(), s.Piano);
  EXPECT_EQ(zoomer->Minimum, 0);
  EXPECT_EQ(zoomer->Maximum, MPiano::WhiteKeyCount);
  EXPECT_EQ(zoomer->GetPageSize(), MPiano::WhiteKeyCount);
  EXPECT_EQ(zoomer->MinimalPageSize, 7) << "at least an octave";
  EXPECT_NE(zoomer->GetZoomInButton(), nullptr);
  EXPECT_EQ(zoomer->GetZoomLockButton(), nullptr);
  // The keys fill the client area above the zoomer: all 75 white keys 10 pixels wide.
  MRectT<int> const client = s.Piano->GetClientRect();
  EXPECT_LT(client.bottom, static_cast<MControl*>(zoomer)->GetPosition().y);
  EXPECT_GT(client.bottom, 40);
  EXPECT_EQ(s.Piano->GetKeyRect(0), MRectT<int>(0, client.top, 9, client.bottom));
  EXPECT_EQ(s.Piano->GetKeyRect(127).right, 749);
  // A point on the zoomer is on no key.
  EXPECT_EQ(s.Piano->KeyAt(MVector2DT<int>(5, client.bottom + 1)), -1);

  MPiano plain(*s.Window, MStringT<60>("Plain"), 0);
  EXPECT_EQ(plain.GetZoomer(), nullptr);
  EXPECT_EQ(plain.GetVisibleWhiteKeys(), MPiano::WhiteKeyCount);
}

TEST(MPianoZoomer, ZoomedKeysScrollIntoView)
{
  Scene s;
  s.Bed.Open(*s.Window);
  MZoomer& zoomer = *s.Piano->GetZoomer();
  zoomer.SetPageSize(MTypeStorage<double, double>(15), 0);
  // 15 white keys over 750 pixels: 50 each.
  EXPECT_EQ(s.Piano->GetKeyRect(0).right, 49);
  struct Step
  {
    int Key;
    double First;
  };
  // Key 100 (E) is white key 58: it ends the view; key 127 (G) is white key 74, the last; a key in view moves
  // nothing; the black key 30 (F#) after white key 17 needs its right neighbour 18 too.
  Step const steps[] = {{100, 44}, {127, 60}, {0, 0}, {13, 0}, {30, 4}};
  for (Step const& step : steps)
  {
    s.Piano->SetSelected(MTypeStorage<int, int>(step.Key), true);
    EXPECT_EQ(s.Piano->GetFirstWhiteKey(), step.First) << step.Key;
    EXPECT_EQ(s.Piano->GetScrolledKey(), step.Key);
    MRectT<int> const r = s.Piano->GetKeyRect(step.Key);
    EXPECT_GE(r.left, 0) << step.Key;
    EXPECT_LE(r.right, 749) << step.Key;
    EXPECT_EQ(s.Piano->KeyAt(MVector2DT<int>((r.left + r.right) / 2, r.top + 2)), step.Key);
    if (step.Key == 100)
    {
      EXPECT_EQ(r, MRectT<int>(700, r.top, 749, r.bottom));
    }
  }
  // Without scrolling the view stays.
  s.Piano->SetSelected(MTypeStorage<int, int>(100), false);
  EXPECT_EQ(s.Piano->GetFirstWhiteKey(), 4);
}

TEST(MPianoZoomer, TheSelectedKeyScrollsIntoViewOnInitialisingAndClicksSelect)
{
  Scene s;
  s.Piano->PianoFlags |= MPiano::ScrollSelectedOnInitialize;
  s.Piano->SetSelected(MTypeStorage<int, int>(127), false);
  s.Piano->GetZoomer()->SetPageSize(MTypeStorage<double, double>(15), 0);
  EXPECT_EQ(s.Piano->GetFirstWhiteKey(), 0);
  s.Bed.Open(*s.Window);
  EXPECT_EQ(s.Piano->GetFirstWhiteKey(), 60);

  Clicks clicks;
  s.Piano->OnClick.Add(&clicks, &Clicks::OnClick);
  MRectT<int> const r = s.Piano->GetKeyRect(120);
  s.Bed.Click(*s.Window, MVector2DT<int>((r.left + r.right) / 2, r.bottom - 2));
  s.Bed.Drain();
  EXPECT_EQ(s.Piano->GetSelected(), 120);
  EXPECT_EQ(clicks.Count, 1) << "the click is raised on the release";
}
