// The repeat button: a click at the press, then repeated clicks at intervals shrinking by a tenth down to 40 ms
// while the left button or Return is held; releases never click; each press starts over.
#include "gui/controls/MRepeaterButton.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MControlXmlLoader.h"
#include "gui/support/MGuiTestBed.h"
#include "platform/runloop/MPlatformRunLoop.h"
#include "runtime/MGlobals.h"
#include "support/MPythonOracle.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace
{
  /// A window with one repeat button at (10, 10), 40 × 20, its clicks recorded with the time they came at.
  struct Scene : MEventTarget
  {
    explicit Scene(MGuiTestBed& b) : bed(b), window(b.NewWindow({200, 100}))
    {
      bed.Now = 2000.0;
      MPlatform::SetAbsoluteTimeForTesting(bed.Now);
      button = new MRepeaterButton(*window, MStringT<60>("Repeat"), MContent());
      button->SetPosition({10, 10});
      button->SetSize({40, 20});
      bed.Open(*window);
      button->OnClick.Add(this, &Scene::OnClicked);
    }
    void OnClicked(MOnClickParams& p)
    {
      times.push_back(now);
      positions.push_back(p.Position);
    }
    /// Advances the test clock by `ms`, one millisecond at a time, running the due timers at each step. The clock
    /// reads whole milliseconds; the timers run as of a microsecond later, so a chain of restarted timers, each due
    /// a whole number of milliseconds after the last tick, never misses its millisecond by a rounding of the sums.
    void Wait(int ms)
    {
      for (int i = 0; i < ms; ++i)
      {
        ++now;
        ++elapsed;
        bed.Now = 2000.0 + double(elapsed) / 1000.0;
        MPlatform::SetAbsoluteTimeForTesting(bed.Now);
        MPlatform::RunDueTimers(bed.Now + 1e-6);
      }
    }
    long long elapsed = 0;
    MGuiTestBed& bed;
    std::unique_ptr<MControl> window;
    MRepeaterButton* button = nullptr;
    std::vector<int> times;
    std::vector<MVector2DT<int>> positions;
    int now = 0;
  };

} // namespace

// Python gives the click times of a held button: 0, then each interval int(previous × 0.9) with the floor 40.
TEST(MRepeaterButton, HeldClicksComeAtTheShrinkingIntervalsPythonComputes)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  MPythonOracle oracle = MPythonOracle::Inline("t, i, out = 0, 500, [0]\n"
                                               "while t + i <= 6000:\n"
                                               "  t += i; out.append(t); i = max(int(i * 0.9), 40)\n"
                                               "print(' '.join(map(str, out)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<int> expected;
  std::istringstream in(oracle.Output());
  for (int t; in >> t;)
    expected.push_back(t);
  ASSERT_GT(expected.size(), 30u);

  MGuiTestBed bed;
  Scene s(bed);
  bed.Down(*s.window, {20, 20});
  s.Wait(6000);
  bed.Up(*s.window, {20, 20});
  bed.Drain();
  EXPECT_EQ(s.times, expected);
  // 500 ms shrinking by a tenth down to 45, then 40 for ever.
  std::vector<int> gaps;
  for (std::size_t k = 1; k < s.times.size() && k < 26; ++k)
    gaps.push_back(s.times[k] - s.times[k - 1]);
  EXPECT_EQ(gaps, (std::vector<int>{500, 450, 405, 364, 327, 294, 264, 237, 213, 191, 171, 153, 137,
                                    123, 110, 99,  89,  80,  72,  64,  57,  51,  45,  40,  40}));
  EXPECT_FALSE(s.button->IsRunning()) << "the release stops the repetition";
}

TEST(MRepeaterButton, ASecondHeldGivesThreeClicksAndReleasesNeverClick)
{
  MGuiTestBed bed;
  Scene s(bed);
  // A press and release within 500 ms: one click, also after the queued events ran.
  bed.Down(*s.window, {20, 20});
  s.Wait(499);
  bed.Up(*s.window, {20, 20});
  bed.Drain();
  s.Wait(1000);
  EXPECT_EQ(s.times, (std::vector<int>{0}));

  // Held for one second: the press and the ticks at 500 and 950 ms; a release outside adds nothing.
  s.times.clear();
  s.now = 0;
  bed.Down(*s.window, {20, 20});
  s.Wait(1000);
  bed.Move(*s.window, {150, 80});
  bed.Up(*s.window, {150, 80});
  bed.Drain();
  s.Wait(1000);
  EXPECT_EQ(s.times, (std::vector<int>{0, 500, 950}));
  // The tick after the pointer moved away clicks where the pointer is.
  s.times.clear();
  s.positions.clear();
  bed.Down(*s.window, {20, 20});
  bed.Move(*s.window, {120, 60});
  s.Wait(500);
  bed.Up(*s.window, {120, 60});
  ASSERT_EQ(s.positions.size(), 2u);
  EXPECT_EQ(s.positions[1].x, 120);
  EXPECT_EQ(s.positions[1].y, 60);
}

TEST(MRepeaterButton, ADoubleClickGivesTwoClicksAndNoRepetition)
{
  MGuiTestBed bed;
  Scene s(bed);
  bed.Down(*s.window, {20, 20});
  bed.Up(*s.window, {20, 20});
  bed.Send(*s.window, MSystemEventParams::LeftDoubleClick, {20, 20}, 0x01);
  bed.Up(*s.window, {20, 20});
  bed.Drain();
  s.Wait(2000);
  EXPECT_EQ(s.times.size(), 2u);
}

TEST(MRepeaterButton, EveryReturnPressStartsOverAndTheKeyUpStops)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.button->SetFocus();
  EXPECT_EQ(bed.KeyDown(*s.window, MSystemEventParams::KeyReturn), 1);
  s.Wait(600); // the press and the tick at 500; the next interval is 450
  EXPECT_EQ(s.button->GetCurrentInterval(), 450);
  // The system's key repeat: a new press clicks at once and waits the first delay again.
  bed.KeyDown(*s.window, MSystemEventParams::KeyReturn);
  EXPECT_EQ(s.button->GetCurrentInterval(), 500);
  s.Wait(499);
  EXPECT_EQ(s.times, (std::vector<int>{0, 500, 600}));
  s.Wait(1);
  EXPECT_EQ(s.times.back(), 1100);
  EXPECT_EQ(bed.KeyUp(*s.window, MSystemEventParams::KeyReturn), 1);
  s.Wait(1000);
  EXPECT_EQ(s.times.size(), 4u);
}

TEST(MRepeaterButton, ATickWithoutASystemWindowClicksAtTheOrigin)
{
  MGuiTestBed bed;
  MControl window(&bed.Root(), MStringT<60>("NoSystemWindow"));
  MRepeaterButton button(window, MStringT<60>("Repeat"), MContent());
  int clicks = 0;
  struct Counter : MEventTarget
  {
    int* n;
    MVector2DT<int>* at;
    void On(MOnClickParams& p) { ++*n, *at = p.Position; }
  } counter;
  MVector2DT<int> at{-1, -1};
  counter.n = &clicks;
  counter.at = &at;
  button.OnClick.Add(&counter, &Counter::On);
  button.Push({7, 9});
  EXPECT_EQ(at.x, 7);
  button.OnTimer();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(at.x, 0);
  EXPECT_EQ(at.y, 0);
  EXPECT_EQ(button.GetCurrentInterval(), 450);
  // Initialising the control stops the repetition; destroying a running one removes its timer.
  button.InitializeControl();
  EXPECT_FALSE(button.IsRunning());
  button.Push({0, 0});
  EXPECT_TRUE(button.IsRunning());
}

TEST(MRepeaterButton, TheDefinitionElementMakesARepeatButton)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({200, 100});
  window->LoadDefinition(*MTest::ParseXml("<w><top><repeaterbutton id=\"R\"/></top></w>"));
  ASSERT_EQ(window->GetChildCount(), 1);
  auto* button = dynamic_cast<MRepeaterButton*>(&window->GetChild(0));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->MinimumInterval, 40);
  EXPECT_EQ(button->FirstDelay, 500);
  EXPECT_FALSE(button->IsRunning());
}

TEST(MRepeaterButton, AClickHandlerMayDestroyTheButton)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({200, 100});
  auto* button = new MRepeaterButton(*window, MStringT<60>("Repeat"), MContent());
  button->SetPosition({10, 10});
  button->SetSize({40, 20});
  bed.Open(*window);
  struct Destroyer : MEventTarget
  {
    MControl* victim = nullptr;
    int clicks = 0;
    void On(MOnClickParams&)
    {
      ++clicks;
      delete victim;
    }
  } destroyer;
  destroyer.victim = button;
  button->OnClick.Add(&destroyer, &Destroyer::On);
  button->Push({0, 0}); // the timer must not start on a freed button (the sanitizer build watches)
  EXPECT_EQ(destroyer.clicks, 1);
  EXPECT_EQ(window->GetChildCount(), 0);
  bed.AdvanceTime(600);
}
