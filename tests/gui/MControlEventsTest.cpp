// The event pipeline on the headless window system: order of the stages, consumption, clicks, keys and shortcuts,
// the help keys and menu, capture, hover, focus and activation, cursors, drag and drop, and controls destroyed while
// an event runs. Every record is injected the way the platform would deliver it, with the display's pointer and
// buttons set to agree.

#include "gui/support/MGuiTestBed.h"

#include "gui/controls/MButton.h"
#include "gui/controls/MWindows.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
  using Log = std::vector<std::string>;

  // Narrows every character with a cast, so text keeps its value only as far as char reaches; the
  // IDs and drag types used in these tests are plain ASCII.
  std::string Text(MStringT<60> const& s)
  {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i)
      out += static_cast<char>(s[i]);
    return out;
  }

  /// Whether some entry of the log starts with `prefix`.
  bool Has(Log const& log, std::string const& prefix)
  {
    // rfind with start position 0 can match only at the very beginning, so the check is a plain
    // "starts with": "After" finds "After C x 0,0 0" but not an entry that holds the word further
    // on.
    for (auto const& entry : log)
      if (entry.rfind(prefix, 0) == 0)
        return true;
    return false;
  }

  /// A control at a fixed place that logs every stage of the pipeline as "id:stage:kind" and can be told to
  /// consume a kind at a stage.
  struct Probe : MControl
  {
    // The log is shared between probes so that one list shows the order across controls. It is not
    // owned and may be null, which switches off the shared log but not focusLog, clicks or drops.
    Probe(MControl& parent, char const* name, MRectT<int> r, Log* log) : MControl(parent, MStringT<60>(name)), log(log)
    {
      SetPosition({r.left, r.top});
      // The rectangles include their last pixel, hence the + 1: {10, 10, 109, 59} becomes a size
      // of 100 × 50.
      SetSize({r.right - r.left + 1, r.bottom - r.top + 1});
      // The system stage is no virtual method but an event of the control, so the probe subscribes
      // to itself to see it.
      OnSystemEventNotify.Add(this, &Probe::OnSystem);
    }
    // Sorts a record into one of two logs. Focus, enter and leave (16, 17, 11, 12) and the
    // activation kinds 18 and 21 stay out of the shared log, so that the exact comparisons of
    // whole logs in the tests are not upset by them. The first four go to focusLog instead, and
    // only from the Event stage, so one delivery gives one entry.
    void Note(char const* stage, MSystemEventParams const& e)
    {
      if (log && e.Kind != 16 && e.Kind != 17 && e.Kind != 18 && e.Kind != 21 && e.Kind != 11 && e.Kind != 12)
        log->push_back(Text(GetID()) + ":" + stage + ":" + std::to_string(e.Kind));
      // The stage is wrapped in a std::string because comparing two char pointers with == would
      // compare addresses, not text.
      if ((e.Kind == 16 || e.Kind == 17 || e.Kind == 11 || e.Kind == 12) && std::string(stage) == "Event")
        focusLog.push_back(std::string(stage) + ":" + std::to_string(e.Kind));
    }
    // Notes the kind first, because consuming overwrites it in the record itself. The hook
    // therefore gets Consumed instead of the original kind when systemConsumes has an entry. The
    // hook has to stay the last statement: it may delete the probe, and no member may be touched
    // after that.
    void OnSystem(MOnSystemEventParams& p)
    {
      Note("Sys", *p.Event);
      if (systemConsumes.count(p.Event->Kind))
        p.Event->Kind = MSystemEventParams::Consumed;
      if (onSystem)
        onSystem(p.Event->Kind);
    }
    // Runs the hook before deciding on consumption, and watches whether the hook destroyed the
    // probe. An entry in preConsumes answers 1 without asking MControl; otherwise the base class
    // decides.
    int PreEvent(MControl* child, MSystemEventParams const& e) override
    {
      Note("Pre", e);
      if (onPre)
      {
        bool gone = false;
        // The flag lives on the stack, not in the probe, so it can still be read after the
        // destructor has set it through this pointer. Testing a member here instead would read
        // freed memory.
        dying = &gone;
        onPre(e.Kind);
        if (gone)
          return 0; // what the dispatcher gets back from a destroyed control does not matter
        // Without this reset a later destruction would write through a pointer to a local variable
        // that no longer exists.
        dying = nullptr;
      }
      return preConsumes.count(e.Kind) ? 1 : MControl::PreEvent(child, e);
    }
    // The same scheme as PreEvent, with the whole record passed to the hook. eventConsumes is
    // looked up after the hook, so a test can both observe a record and keep MControl::Event from
    // processing it.
    int Event(MSystemEventParams const& e) override
    {
      Note("Event", e);
      if (e.Kind == 9)
        lastMove = e.Position;
      if (onEvent)
      {
        bool gone = false;
        dying = &gone;
        onEvent(e);
        if (gone)
          return 0;
        dying = nullptr;
      }
      return eventConsumes.count(e.Kind) ? 1 : MControl::Event(e);
    }
    int PostEvent(MSystemEventParams const& e) override
    {
      Note("Post", e);
      return MControl::PostEvent(e);
    }
    // -2 stands for "no answer of its own" and asks MControl. It cannot be -1, because -1 is a
    // real answer that the cursor rules below test: look through to the control underneath.
    int GetCursor(MVector2DT<int> p, MCursor** c) override { return cursor == -2 ? MControl::GetCursor(p, c) : cursor; }
    int GetResizingSides() const override { return resizing; }
    // Writes its entry before answering, so refused questions show up as well. A probe that does
    // not accept falls back to MControl, whose default passes the question on to the parent, with
    // the position unchanged.
    bool CanDrop(MControl& s, MStringT<60> const& t, MVector2DT<int> p) override
    {
      drops.push_back("CanDrop " + Text(t) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
      return acceptsDrop ? true : MControl::CanDrop(s, t, p);
    }
    // The entry names the source first, then the type and the position: "ProcessDrop A preset 5,5"
    // is a drag of type preset begun by A and dropped at 5,5.
    bool ProcessDrop(MControl& s, MStringT<60> const& t, MVector2DT<int> p) override
    {
      drops.push_back("ProcessDrop " + Text(s.GetID()) + " " + Text(t) + " " + std::to_string(p.x) + "," +
                      std::to_string(p.y));
      return acceptsDrop ? true : MControl::ProcessDrop(s, t, p);
    }
    // Called on the source, so the entry names the target instead. The last number is the dropped
    // argument: "After C preset 5,5 1" means C was hit and the drop was taken, and a final 0 means
    // nobody took it.
    void AfterDragDrop(MControl& target, MStringT<60> const& t, MVector2DT<int> p, char dropped) override
    {
      drops.push_back("After " + Text(target.GetID()) + " " + Text(t) + " " + std::to_string(p.x) + "," +
                      std::to_string(p.y) + " " + std::to_string(int(dropped)));
    }
    bool CanClose() override { return mayClose; }
    // This and the handlers below only record. Nothing reaches them until a test subscribes them
    // to the matching event, which matters for right clicks, where having a subscriber changes the
    // behaviour.
    void OnClicked(MOnClickParams& p)
    {
      clicks.push_back("click " + std::to_string(p.Position.x) + "," + std::to_string(p.Position.y));
    }
    void OnPressed(MOnClickParams&) { clicks.push_back("press"); }
    void OnDouble(MOnClickParams&) { clicks.push_back("double"); }
    void OnRight(MOnClickParams&) { clicks.push_back("right"); }
    // Writes down identifier, phase and modifiers, so that one entry tells which shortcut fired,
    // whether it fired early, and with which keys held.
    void OnShortcut(MOnKeyboardShortcutParams& p)
    {
      clicks.push_back("shortcut " + std::to_string(p.Identifier) + " phase " + std::to_string(p.Phase) + " mods " +
                       std::to_string(p.Modifiers));
    }

    // Tells a running PreEvent or Event that its probe is gone, so it returns without touching a
    // member.
    ~Probe() override
    {
      if (dying)
        *dying = true;
    }

    // Not null only while a hook runs inside PreEvent or Event.
    bool* dying = nullptr;
    Log* log;
    Log focusLog;
    Log clicks;
    Log drops;
    // Used as sets: only the presence of a kind counts, not its value. An entry of 0 would consume
    // too, so a test ends consumption by clearing the map, not by assigning 0.
    std::map<int, int> systemConsumes, preConsumes, eventConsumes;
    std::function<void(int kind)> onSystem, onPre;
    std::function<void(MSystemEventParams const&)> onEvent;
    MVector2DT<int> lastMove{-1, -1};
    int cursor = -2;
    int resizing = 0;
    bool acceptsDrop = false;
    bool mayClose = true;
  };

  /// A window of 400 × 300 whose probes A (10..109, 10..59) and B (200..299, 10..59) sit side by side, and C
  /// (10..49, 10..29 inside B's frame: 210..249, 20..39) inside B.
  struct Scene
  {
    // Builds the tree, opens the window and then empties the log, so that a test starts with no
    // trace of the records that opening causes. The children are made before Open, so they are
    // opened with the window.
    explicit Scene(MGuiTestBed& bed) : bed(bed)
    {
      // 0..399 by 0..299 with the last pixel included gives the same 400 × 300 as the constant
      // size set next.
      window = std::make_unique<Probe>(bed.Root(), "W", MRectT<int>(0, 0, 399, 299), &log);
      window->SetConstantSize({400, 300});
      window->CreateSystemWindow();
      a = new Probe(*window, "A", {10, 10, 109, 59}, &log);
      b = new Probe(*window, "B", {200, 10, 299, 59}, &log);
      c = new Probe(*b, "C", {10, 10, 49, 29}, &log);
      bed.Open(*window);
      log.clear();
    }
    MGuiTestBed& bed;
    // Declared before the window and therefore destroyed after it, so that whatever the probes
    // still note while the window is torn down finds its log alive.
    Log log;
    std::unique_ptr<Probe> window;
    // Plain pointers into the window's tree. A test that deletes one of these controls, or the
    // window, must not use the pointer afterwards.
    Probe* a;
    Probe* b;
    Probe* c;
  };
}

// ---- Order and consumption ---------------------------------------------------------------------------------------

TEST(MControlEvents, StagesRunInOrderAndTheLeftUpReachesTheSystemEventLast)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.a->OnClick.Add(s.a, &Probe::OnClicked);
  // (20, 20) lies inside A. On the way down each level runs its system event and pre-event before
  // the next level starts, and the event itself begins at the deepest control.
  bed.Down(*s.window, {20, 20});
  EXPECT_EQ(s.log, (Log{"W:Sys:0", "W:Pre:0", "A:Sys:0", "A:Pre:0", "A:Event:0"}))
      << "the left down is consumed by A's window rule, so W performs nothing and no post-event runs";
  s.log.clear();
  bed.Up(*s.window, {20, 20});
  // W's capture child leads to A; A performs, then A's and W's system events see the left up afterwards.
  EXPECT_EQ(s.log, (Log{"W:Pre:3", "A:Pre:3", "A:Event:3", "A:Sys:3", "W:Sys:3", "W:Post:3"}));
  EXPECT_TRUE(s.a->clicks.empty()) << "the click waits for the GUI timer";
  bed.Drain();
  EXPECT_EQ(s.a->clicks, (Log{"click 20,20"})) << "with the event position in window coordinates";

  s.log.clear();
  bed.Move(*s.window, {30, 30});
  EXPECT_EQ(s.log, (Log{"W:Sys:9", "W:Pre:9", "A:Sys:9", "A:Pre:9", "A:Event:9", "W:Event:9", "W:Post:9"}))
      << "an unconsumed move comes back up to the window's own processing and its post-event hook";
}

// The two ways of stopping an event differ in what they leave behind. Consumption in the system
// event returns 1 and skips even the window's post-event; a consuming pre-event returns 0 and the
// window's post-event still runs. In neither case does A hear anything.
TEST(MControlEvents, ASystemEventHandlerOrPreEventStopsTheEvent)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.window->systemConsumes[9] = 1;
  EXPECT_EQ(bed.Move(*s.window, {20, 20}), 1);
  EXPECT_EQ(s.log, (Log{"W:Sys:9"}));

  // The system stage comes first, so its entry has to go, or the event would end there and never
  // reach the pre-event under test.
  s.window->systemConsumes.clear();
  s.window->preConsumes[9] = 1;
  s.log.clear();
  EXPECT_EQ(bed.Move(*s.window, {20, 20}), 0) << "a consuming pre-event ends the descent with result 0";
  EXPECT_EQ(s.log, (Log{"W:Sys:9", "W:Pre:9", "W:Post:9"}));
}

// Dispatches directly to A, so the result is A's own and not that of the descent from the window.
TEST(MControlEvents, ConsumptionByKindPartOfParentAndTheWindowsLeftDownSwitch)
{
  struct Case
  {
    int kind;
    bool partOfParent;
    bool leftDownConsumed;
    int expected;
  };
  // Part of parent turns consumption off for the button downs 0, 1 and 2. The window's switch
  // matters for kind 0 only: with it off, kind 0 gives 0 while kind 1 still gives 1. The remaining
  // kinds come back unconsumed.
  Case const cases[] = {
      {0, false, true, 1},  {0, false, false, 0}, {0, true, true, 0},   {1, false, false, 1}, {1, true, true, 0},
      {2, false, false, 1}, {2, true, false, 0},  {3, false, true, 0},  {6, false, true, 0},  {9, false, true, 0},
      {13, false, true, 0}, {4, false, true, 0},  {10, false, true, 0},
  };
  for (Case const& k : cases)
  {
    // A fresh bed for each row, because a left down leaves the pressed flag and the capture behind
    // and would colour the next row.
    MGuiTestBed bed;
    Scene s(bed);
    s.a->SetFlag(MControl::Flag::PartOfParent, k.partOfParent);
    s.window->SetFlag2(MControl::Flag2::LeftDownConsumed, k.leftDownConsumed);
    MSystemEventParams e;
    e.Control = s.window.get();
    e.Kind = k.kind;
    e.Position = {20, 20};
    // Set for every row, though only the wheel row, kind 10, needs it: a wheel event without a
    // delta is dropped before any stage runs.
    e.WheelDelta = 120;
    EXPECT_EQ(s.a->EventDispatcher(e), k.expected)
        << "kind " << k.kind << " part of parent " << k.partOfParent << " flags2 bit 15 " << k.leftDownConsumed;
  }
}

// The last argument of Send is the delta. With 0 not even the window's system event is reached;
// -120 shows that a negative delta counts as movement.
TEST(MControlEvents, AWheelEventWithoutDeltaNeverArrives)
{
  MGuiTestBed bed;
  Scene s(bed);
  bed.Send(*s.window, 10, {20, 20}, 0, 0, 0);
  EXPECT_TRUE(s.log.empty());
  bed.Send(*s.window, 10, {20, 20}, 0, 0, -120);
  EXPECT_FALSE(s.log.empty());
}

// C sends its record on to another window. Mouse positions have to be converted from C's
// coordinates through the screen to the target's, while for other kinds the position must arrive
// untouched.
TEST(MControlEvents, ResendMovesThePositionOnlyForMouseKinds)
{
  MGuiTestBed bed;
  Scene s(bed);
  // Without a shared log, since only what its event hook receives is of interest here.
  auto other = std::make_unique<Probe>(bed.Root(), "O", MRectT<int>(0, 0, 99, 99), nullptr);
  other->SetConstantSize({100, 100});
  other->CreateSystemWindow();
  bed.Open(*other);
  // The screen places are read rather than assumed, so the expected value holds wherever the two
  // windows are put.
  MRectT<int> const w = bed.System.GetPositionAndSize(*s.window);
  MRectT<int> const o = bed.System.GetPositionAndSize(*other);
  for (int kind : {0, 3, 9, 11, 12, 13, 16})
  {
    MSystemEventParams e;
    e.Kind = kind;
    e.Position = {5, 6};
    // A value no case can produce, so a record that never arrives fails the comparison. Being
    // declared inside the loop, it also cannot keep the result of the previous kind.
    MVector2DT<int> seen{-1000, -1000};
    other->onEvent = [&](MSystemEventParams const& r) { seen = r.Position; };
    other->eventConsumes[kind] = 1;
    s.c->ResendEvent(*other, e);
    // C's corner lies at 210, 20 in its window. If both windows stood at the same screen place,
    // (5, 6) would arrive as (215, 26); otherwise the distance between the windows is added.
    MVector2DT<int> const moved(5 + 210 + w.left - o.left, 6 + 20 + w.top - o.top);
    EXPECT_EQ(seen, kind <= 12 ? moved : MVector2DT<int>(5, 6)) << "kind " << kind;
  }
}

// ---- Clicks --------------------------------------------------------------------------------------------------

TEST(MControlEvents, ClicksNeedTheDownAndAnUpInsideTheContentBoundsIncluded)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.a->OnClick.Add(s.a, &Probe::OnClicked);
  // A down leaves three traces, checked next: the pressed flag on A, the system capture on the
  // window, and A as the window's capture child. The last one is what leads the up back to A
  // wherever the pointer is.
  bed.Down(*s.window, {20, 20});
  EXPECT_TRUE(s.a->GetFlag(MControl::Flag::LeftPressed));
  EXPECT_TRUE(bed.Captured(*s.window));
  EXPECT_EQ(s.window->GetCaptureChild(), s.a);
  bed.Up(*s.window, {109, 59});
  bed.Drain();
  EXPECT_EQ(s.a->clicks, (Log{"click 109,59"})) << "the content rectangle's last pixel belongs to it";

  s.a->clicks.clear();
  bed.Down(*s.window, {20, 20});
  // One pixel to the right of A's last column. The up is still led to A by the capture, so the
  // press ends and all three traces vanish, but no click is raised.
  bed.Up(*s.window, {110, 59});
  bed.Drain();
  EXPECT_TRUE(s.a->clicks.empty()) << "an up outside raises nothing";
  EXPECT_FALSE(s.a->GetFlag(MControl::Flag::LeftPressed));
  EXPECT_FALSE(bed.Captured(*s.window));
  EXPECT_EQ(s.window->GetCaptureChild(), nullptr);

  // An up on a control that never saw the down does nothing there.
  s.log.clear();
  // After the release nothing is captured and A is not pressed, so this up finds no press to
  // complete, although it lies inside A.
  bed.Up(*s.window, {20, 20});
  EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "A:Event:3"), 0);
}

// Both handlers are subscribed from the start, so each comparison of clicks also proves that the
// other event did not fire.
TEST(MControlEvents, PressNeedsItsFlagAndDoubleClicksFallBackToADown)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.a->OnPress.Add(s.a, &Probe::OnPressed);
  s.a->OnDoubleClick.Add(s.a, &Probe::OnDouble);
  bed.Click(*s.window, {20, 20});
  bed.Drain();
  EXPECT_TRUE(s.a->clicks.empty()) << "no press without flags bit 61";
  s.a->SetFlag(MControl::Flag::FiresPress, true);
  bed.Click(*s.window, {20, 20});
  bed.Drain();
  EXPECT_EQ(s.a->clicks, (Log{"press"}));

  // A double click that nothing consumes arrives again as a down; a consumed one does not.
  s.a->SetFlag(MControl::Flag::FiresPress, false);
  // The flag went off again just above because the down that follows an unconsumed double click
  // would otherwise add a "press" to the list.
  s.a->clicks.clear();
  s.log.clear();
  // Sends the double click alone, without a first click before it, so the single A:Event:0 counted
  // below can only come from the fallback.
  bed.Send(*s.window, 6, {20, 20}, 0x01);
  bed.Up(*s.window, {20, 20});
  bed.Drain();
  EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "A:Event:6"), 1);
  EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "A:Event:0"), 1);
  EXPECT_EQ(s.a->clicks, (Log{"double"}));
  // Consumed in the event stage, the double click ends there and no down is made from it.
  s.a->eventConsumes[6] = 1;
  s.log.clear();
  bed.Send(*s.window, 6, {20, 20}, 0x01);
  EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "A:Event:0"), 0);
}

// A click is only queued when the button goes up, which leaves time for the control to die before
// the call runs. Its destruction has to take the call out of the queue, or the drain would call
// into a dead control.
TEST(MControlEvents, AClickQueuedByAControlDestroyedBeforeTheTimerNeverRuns)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.a->OnClick.Add(s.a, &Probe::OnClicked);
  bed.Click(*s.window, {20, 20});
  // The count is that of the global queue, so 1 also says that opening the scene left nothing
  // waiting.
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), 1);
  delete s.a;
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), 0) << "the event took its queued call with it";
  bed.Drain();
}

// ---- Keyboard ----------------------------------------------------------------------------------------------------

TEST(MControlEvents, TabAndArrowsWalkTheChainAndWrap)
{
  MGuiTestBed bed;
  Scene s(bed);
  // Taking out W and B leaves one stop at the top level and one nested inside B, so each step
  // below also crosses a level of the tree.
  for (MControl* c : {static_cast<MControl*>(s.window.get()), static_cast<MControl*>(s.b)})
    c->SetFlag(MControl::Flag::TabStop, false);
  // Focusable: A and C (chain order W, A, B, C).
  s.a->SetFocus();
  EXPECT_EQ(s.window->GetFocusedControl(), s.a);
  bed.KeyDown(*s.window, 9);
  EXPECT_EQ(s.window->GetFocusedControl(), s.c);
  // The focus is stored as a path, each parent knowing the child that leads to the focused
  // control, so B must point to C although B itself is no tab stop.
  EXPECT_EQ(s.b->GetFocusPathChild(), s.c);
  EXPECT_EQ(bed.KeyUp(*s.window, 9), 1) << "the key up of Tab is consumed";
  bed.KeyDown(*s.window, 9);
  EXPECT_EQ(s.window->GetFocusedControl(), s.a) << "wraps";
  bed.KeyDown(*s.window, 9, MSystemEventParams::ShiftKey);
  EXPECT_EQ(s.window->GetFocusedControl(), s.c) << "shift-Tab walks back";
  // Left walks back like shift-Tab and Down walks forward like Tab, whatever the controls' places
  // on the screen.
  bed.KeyDown(*s.window, MSystemEventParams::KeyLeft);
  EXPECT_EQ(s.window->GetFocusedControl(), s.a);
  bed.KeyDown(*s.window, MSystemEventParams::KeyDown);
  EXPECT_EQ(s.window->GetFocusedControl(), s.c);
  // The codes of the four arrow keys. Their key ups are consumed like that of Tab, while an
  // ordinary letter passes through.
  for (int key : {28, 29, 30, 31})
    EXPECT_EQ(bed.KeyUp(*s.window, key), 1) << key;
  EXPECT_EQ(bed.KeyUp(*s.window, 'Q'), 0);

  // A single focusable control keeps the focus.
  s.c->SetFlag(MControl::Flag::TabStop, false);
  // With C out of the chain, the walk from A wraps straight back to A instead of clearing the
  // focus.
  s.a->SetFocus();
  bed.KeyDown(*s.window, 9);
  EXPECT_EQ(s.window->GetFocusedControl(), s.a);

  // Clicking a control that is not a tab stop leaves the focus where it was.
  bed.Click(*s.window, {250, 50});
  EXPECT_EQ(s.window->GetFocusedControl(), s.a);
}

TEST(MControlEvents, FocusChangesSendLostThenGained)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.a->SetFocus();
  // Drops the gained record A has just received, leaving only what the move of the focus to C
  // causes.
  s.a->focusLog.clear();
  s.c->SetFocus();
  EXPECT_EQ(s.a->focusLog, (Log{"Event:17"}));
  EXPECT_EQ(s.c->focusLog.back(), "Event:16");
  // Kind 16 and 17 repaint a control with a look of its own.
  int const before = s.c->GetInvalidateCount();
  s.a->SetFocus();
  EXPECT_GT(s.c->GetInvalidateCount(), before);
}

// Consumption depends on the flag alone: with it, the key down gives 1 even when CanClose refuses
// and the window stays. Without it, Escape passes through in both directions.
TEST(MControlEvents, EscapeClosesAWindowThatClosesOnEscapeWhenItMay)
{
  MGuiTestBed bed;
  Scene s(bed);
  // The window has to be visible first, or the last visibility check would prove nothing.
  bed.System.Show(*s.window);
  s.window->SetFlag(MControl::Flag::CloseOnEscape, false);
  EXPECT_EQ(bed.KeyDown(*s.window, 27), 0);
  EXPECT_EQ(bed.KeyUp(*s.window, 27), 0);
  s.window->SetFlag(MControl::Flag::CloseOnEscape, true);
  s.window->mayClose = false;
  EXPECT_EQ(bed.KeyDown(*s.window, 27), 1);
  EXPECT_TRUE(bed.System.IsVisible(*s.window)) << "CanClose refused";
  s.window->mayClose = true;
  EXPECT_EQ(bed.KeyDown(*s.window, 27), 1);
  EXPECT_FALSE(bed.System.IsVisible(*s.window));
  // The key up belongs to the Escape that closed the window and is consumed although the window is
  // hidden by now.
  EXPECT_EQ(bed.KeyUp(*s.window, 27), 1);
}

TEST(MControlEvents, EarlyShortcutsFireFromTheWindowNormalOnesFromTheFocusedControlUp)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.c->SetFocus();
  // The two differ in the third and fourth fields. With 0, 1 the shortcut wants exactly its
  // modifiers and fires early, at the window; with 1, 0 it allows extra ones and waits until the
  // focused control has declined the key. 7 and 8 are the identifiers the handler reports.
  MKeyboardShortcut early{'S', MSystemEventParams::CommandKey, 0, 1, 7, 0};
  MKeyboardShortcut normal{'N', MSystemEventParams::CommandKey, 1, 0, 8, 0};
  s.window->OnKeyboardShortcut.Add(s.window.get(), &Probe::OnShortcut, early);
  s.window->OnKeyboardShortcut.Add(s.window.get(), &Probe::OnShortcut, normal);

  s.log.clear();
  EXPECT_EQ(bed.KeyDown(*s.window, 'S', MSystemEventParams::CommandKey), 1);
  EXPECT_EQ(s.log, (Log{"W:Sys:13", "W:Pre:13"})) << "the early shortcut fires before the focused control sees it";
  EXPECT_EQ(bed.KeyDown(*s.window, 'S', MSystemEventParams::CommandKey | MSystemEventParams::ShiftKey), 0)
      << "exact modifiers";
  s.log.clear();
  EXPECT_EQ(bed.KeyDown(*s.window, 'N', MSystemEventParams::CommandKey | MSystemEventParams::ShiftKey), 1)
      << "extra modifiers allowed";
  EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "C:Event:13"), 1) << "the focused control saw it first";
  // Shortcuts are queued like clicks and reach the handler only here. Command alone is reported as
  // 16 and Command with Shift as 80, so the modifiers are those actually held (16 + 64), not those
  // the shortcut was registered with.
  bed.Drain();
  EXPECT_EQ(s.window->clicks,
            (Log{"shortcut 7 phase 1 mods 16", "shortcut 8 phase 0 mods 80"}));

  // The key up is swallowed while the modifiers are the same.
  EXPECT_EQ(bed.KeyUp(*s.window, 'S', MSystemEventParams::CommandKey), 1);
  EXPECT_EQ(bed.KeyUp(*s.window, 'S', 0), 0);
  // The extra bit makes the modifiers differ from the exact ones the early shortcut asks for, so
  // the key up is not recognised as its own.
  EXPECT_EQ(bed.KeyUp(*s.window, 'S', MSystemEventParams::CommandKey | 0x01), 0) << "button bits count on a key up";
  EXPECT_EQ(bed.KeyUp(*s.window, 'N', MSystemEventParams::CommandKey | MSystemEventParams::OptionKey), 1)
      << "a normal shortcut that allows extra modifiers";

  // A control below that consumes the key first keeps a normal shortcut from firing.
  s.c->eventConsumes[13] = 1;
  // Cleared so that an empty list afterwards means that the normal shortcut did not fire this
  // time.
  s.window->clicks.clear();
  bed.KeyDown(*s.window, 'N', MSystemEventParams::CommandKey);
  bed.Drain();
  EXPECT_TRUE(s.window->clicks.empty());
}

TEST(MControlEvents, HelpKeysAskForTheDeepestControlUnderThePointer)
{
  struct Case
  {
    int key;
    std::uint8_t modifiers;
    MVector2DT<int> pointer;
    bool helpKeys;
    char const* expected; // ID of the help target, "" for none
  };
  // Key 300 asks for help without modifiers, 'H' only together with Command, and 301 not at all.
  // (150, 200) lies in no child, so the window itself is the target; with the flag off, no request
  // is made even over A.
  Case const cases[] = {
      {300, 0, {215, 25}, true, "C"},      {'H', MSystemEventParams::CommandKey, {20, 20}, true, "A"},
      {'H', 0, {20, 20}, true, ""},        {300, 0, {150, 200}, true, "W"},
      {300, 0, {20, 20}, false, ""},       {301, 0, {20, 20}, true, ""},
  };
  for (Case const& k : cases)
  {
    MGuiTestBed bed;
    Scene s(bed);
    s.window->SetFlag(MControl::Flag::HelpKeys, k.helpKeys);
    // The key record does not choose the target, the pointer does, so it has to be placed before
    // the key goes down.
    bed.Move(*s.window, k.pointer);
    bed.KeyDown(*s.window, k.key, k.modifiers);
    auto const& requests = bed.Module->HelpRequests;
    // An empty expected ID marks the rows that must make no request.
    if (*k.expected == 0)
    {
      EXPECT_TRUE(requests.empty()) << k.key;
    }
    else
    {
      ASSERT_EQ(requests.size(), 1u) << k.key;
      EXPECT_EQ(Text(requests[0].Control->GetID()), k.expected);
      EXPECT_EQ(requests[0].Reason, 0);
    }
  }
}

TEST(MControlEvents, ARightClickOnAControlWithHelpOffersTheHelpMenu)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.a->SetHelpMessage(MStringT<60>("Turns it up."));
  std::vector<MPlatform::MenuEntry> seen;
  // The menu handler is shared by the whole program, so the previous one is kept here and put back
  // at the end. This one answers 2, the Id of the only entry, which counts as choosing it.
  MPlatform::MenuHandler previous = MPlatform::SetMenuHandler(
      [&](std::string_view, std::vector<MPlatform::MenuEntry> const& entries) {
        seen = entries;
        return 2LL;
      });
  bed.Click(*s.window, {20, 20}, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Title, "Help");
  EXPECT_EQ(seen[0].Description, "Displays information about the control.");
  EXPECT_EQ(seen[0].Icon, int(MStdIcon::Help));
  EXPECT_EQ(seen[0].Id, 2);
  ASSERT_EQ(bed.Module->HelpRequests.size(), 1u);
  EXPECT_EQ(bed.Module->HelpRequests[0].Control, s.a);

  // Not chosen: no help; a control with its own right-click handler: no menu.
  MPlatform::SetMenuHandler([&](std::string_view, std::vector<MPlatform::MenuEntry> const& entries) {
    seen = entries;
    return -1LL;
  });
  bed.Click(*s.window, {20, 20}, 1);
  EXPECT_EQ(bed.Module->HelpRequests.size(), 1u);
  // The second click filled the list again. Emptying it lets the next check tell that the menu was
  // not even built once A has a right-click handler of its own.
  seen.clear();
  s.a->OnRightClick.Add(s.a, &Probe::OnRight);
  bed.Click(*s.window, {20, 20}, 1);
  EXPECT_TRUE(seen.empty());
  bed.Drain();
  EXPECT_EQ(s.a->clicks, (Log{"right"}));
  MPlatform::SetMenuHandler(std::move(previous));
}

TEST(MControlEvents, ADefaultButtonTakesAReturnNothingElseTook)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({200, 100});
  auto* button = new MButton(*window, MStringT<60>("OK"), MContent());
  button->SetPosition({10, 10});
  button->SetSize({50, 20});
  bed.Open(*window);
  button->SetDefault();
  int clicks = 0;
  struct Counter : MEventTarget
  {
    int* n;
    void On(MOnClickParams&) { ++*n; }
  } counter;
  counter.n = &clicks;
  button->OnClick.Add(&counter, &Counter::On);
  // The key is taken at once, although the click follows in two steps: the release queues it and
  // the drain runs it.
  EXPECT_EQ(bed.KeyDown(*window, 13), 1);
  EXPECT_EQ(clicks, 0) << "Return clicks on its release";
  EXPECT_EQ(bed.KeyUp(*window, 13), 1);
  EXPECT_EQ(clicks, 0) << "the click is queued";
  bed.Drain();
  EXPECT_EQ(clicks, 1);
  // Another key is neither consumed nor turned into a click, so the button does not take just
  // anything that is left over.
  EXPECT_EQ(bed.KeyDown(*window, 'X'), 0);
  bed.Drain();
  EXPECT_EQ(clicks, 1);
}

// ---- Capture, hover and activation -------------------------------------------------------------------------------

TEST(MControlEvents, WhileAButtonIsHeldOtherControlsGetNoEnterOrLeave)
{
  MGuiTestBed bed;
  Scene s(bed);
  bed.Move(*s.window, {20, 20});
  EXPECT_EQ(s.window->GetHoveredChild(), s.a);
  EXPECT_TRUE(s.a->GetFlag2(MControl::Flag2::PointerInside));
  bed.Down(*s.window, {20, 20});
  s.b->focusLog.clear();
  s.a->focusLog.clear();
  s.log.clear();
  // (250, 30) is one pixel past C's right edge, so B itself would be entered if no button were
  // held.
  bed.Move(*s.window, {250, 30});
  EXPECT_TRUE(s.b->focusLog.empty()) << "B is passed over without enter";
  EXPECT_TRUE(s.a->focusLog.empty()) << "A keeps the hover";
  EXPECT_EQ(s.window->GetHoveredChild(), s.a);
  EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "A:Event:9"), 1) << "the capture holder gets the move";
  EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "B:Event:9"), 0);
  bed.Up(*s.window, {250, 30});
  EXPECT_FALSE(bed.Captured(*s.window));
  // The release ends the capture; the hover catches up with the pointer on the next move, where A
  // leaves and B enters.
  bed.Move(*s.window, {251, 30});
  EXPECT_EQ(s.window->GetHoveredChild(), s.b);
  EXPECT_EQ(s.a->focusLog, (Log{"Event:12"}));
  EXPECT_EQ(s.b->focusLog, (Log{"Event:11"}));
}

TEST(MControlEvents, EnterAndLeaveFollowTheVisibleRectangleUnlessTheSystemReportsThem)
{
  for (int capabilities : {0, 1})
  {
    MGuiTestBed bed;
    // Set before the scene is built, so that the window is already created and opened under this
    // setting.
    bed.System.Capabilities = capabilities;
    Scene s(bed);
    bed.Move(*s.window, {215, 25});
    EXPECT_TRUE(s.b->GetFlag2(MControl::Flag2::PointerInside));
    EXPECT_TRUE(s.c->GetFlag2(MControl::Flag2::PointerInside));
    s.c->focusLog.clear();
    // A move that reaches C although the pointer is outside it (C's window position, but B dispatches it as if).
    MSystemEventParams e;
    e.Control = s.window.get();
    e.Kind = 9;
    // Inside B but left of and above C, whose area starts at 210, 20. Dispatching directly to C
    // skips the hit test that would have chosen B.
    e.Position = {205, 15};
    s.c->EventDispatcher(e);
    // Bit 0 says that the system reports leaving by itself. The control must then not conclude it
    // from a move as well, or the leave would arrive twice.
    if (capabilities & 1)
    {
      EXPECT_TRUE(s.c->focusLog.empty()) << "the system reports leaving";
    }
    else
      EXPECT_EQ(s.c->focusLog, (Log{"Event:12"})) << "outside its visible rectangle: C leaves";
  }
}

TEST(MControlEvents, TheKeyWindowNoticeBecomesActivationAndKeepsTheFocus)
{
  MGuiTestBed bed;
  Scene s(bed);
  auto other = bed.MakeWindow({100, 100}, "Other");
  s.a->SetFocus();
  s.window->Activate();
  EXPECT_TRUE(s.window->GetFlag(MControl::Flag::WindowActive));
  EXPECT_EQ(bed.Backend.GetKeyWindow(), MWindowSystemCocoa::GetSystemWindow(*s.window));
  // A change of the key window must flip the active flags of both windows. A is told that the
  // keyboard is gone, yet the window still remembers A as its focused control.
  s.a->focusLog.clear();
  bed.Backend.ChangeKeyWindow(MWindowSystemCocoa::GetSystemWindow(*other));
  EXPECT_FALSE(s.window->GetFlag(MControl::Flag::WindowActive));
  EXPECT_TRUE(other->GetFlag(MControl::Flag::WindowActive));
  EXPECT_EQ(s.a->focusLog, (Log{"Event:17"}));
  EXPECT_EQ(s.window->GetFocusedControl(), s.a) << "the focus stays";
}

TEST(MControlEvents, ActivateTellsTheOwnerAndPrefersTheDeepestModalChild)
{
  MGuiTestBed bed;
  Log log;
  auto owner = std::make_unique<Probe>(bed.Root(), "Owner", MRectT<int>(0, 0, 99, 99), &log);
  owner->SetConstantSize({100, 100});
  owner->CreateSystemWindow();
  bed.Open(*owner);
  auto dialog = std::make_unique<Probe>(bed.Root(), "Dialog", MRectT<int>(0, 0, 99, 99), &log);
  dialog->SetConstantSize({100, 100});
  dialog->CreateSystemWindow();
  bed.Open(*dialog);
  dialog->SetOwnerWindow(owner.get());
  std::vector<MSystemEventParams> seen;
  // Both windows write to one list, so the order between them shows: the owner is told first, with
  // the dialog's address in the second argument, and the dialog's own activation, kind 21 with 1,
  // comes last.
  owner->onEvent = [&](MSystemEventParams const& e) { seen.push_back(e); };
  dialog->onEvent = [&](MSystemEventParams const& e) { seen.push_back(e); };

  dialog->Activate();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].Kind, 18);
  EXPECT_EQ(seen[0].Control, owner.get());
  EXPECT_EQ(seen[0].Argument, 0u);
  EXPECT_EQ(seen[0].SecondArgument, reinterpret_cast<std::uintptr_t>(dialog.get()));
  EXPECT_EQ(seen.back().Kind, 21);
  EXPECT_EQ(seen.back().SecondArgument, 1u);
  EXPECT_TRUE(dialog->GetFlag(MControl::Flag::WindowActive));
  EXPECT_EQ(bed.Backend.GetKeyWindow(), MWindowSystemCocoa::GetSystemWindow(*dialog));

  // A visible modal dialog above the owner is activated instead of the owner.
  dialog->SetFlag(MControl::Flag::Modal, true);
  bed.System.Show(*dialog);
  // Takes the key status away from the dialog. It still holds it from above, and the next check
  // would pass without any activation otherwise.
  bed.Backend.ChangeKeyWindow(0);
  owner->Activate();
  EXPECT_EQ(bed.Backend.GetKeyWindow(), MWindowSystemCocoa::GetSystemWindow(*dialog));
  // The dialog stays flagged modal, but hidden it no longer stands in for its owner.
  bed.System.Hide(*dialog);
  owner->Activate();
  EXPECT_EQ(bed.Backend.GetKeyWindow(), MWindowSystemCocoa::GetSystemWindow(*owner));
}

// ---- Cursor ------------------------------------------------------------------------------------------------------

TEST(MControlEvents, CursorRules)
{
  struct Case
  {
    char const* name;
    std::function<void(Scene&, MGuiTestBed&)> setUp;
    MVector2DT<int> pointer;
    int expected;
  };
  Case const cases[] = {
      {"arrow over a plain control", [](Scene&, MGuiTestBed&) {}, {20, 20}, 0},
      {"link for the press flag", [](Scene& s, MGuiTestBed&) { s.a->SetFlag(MControl::Flag::FiresPress, true); },
       {20, 20}, 4},
      {"the parent's for no look of its own",
       [](Scene& s, MGuiTestBed&) {
         // The pointer is over C, but a control without a look of its own is not asked for a
         // cursor, so B's 3 decides.
         s.b->cursor = 3;
         s.c->SetFlag(MControl::Flag::NoOwnLook, true);
       },
       {215, 25}, 3},
      {"-1 looks through to the control under it",
       [](Scene& s, MGuiTestBed&) {
         // Covers exactly the same area as A, so A's 9 can show only if -1 makes the search go on
         // below it.
         auto* over = new Probe(*s.window, "Over", {10, 10, 109, 59}, nullptr);
         over->cursor = -1;
         s.a->cursor = 9;
         // Over comes after A in the list: move A behind it so the hit test finds Over first.
         s.a->SetParent(nullptr);
         s.a->SetParent(s.window.get());
         s.window->Initialize();
       },
       {20, 20}, 9},
      {"arrow on an inactive window with plug-in keyboard input",
       [](Scene& s, MGuiTestBed&) {
         // A would answer 3. The expected 0 shows that an inactive window does not ask its
         // controls.
         s.a->cursor = 3;
         s.window->SetFlag(MControl::Flag::WindowActive, false);
       },
       {20, 20}, 0},
      {"an inactive embedded window lets controls choose without plug-in keyboard input",
       [](Scene& s, MGuiTestBed&) {
         s.a->cursor = 3;
         s.window->SetFlag(MControl::Flag::WindowActive, false);
         // The window is as inactive as in the row before; being embedded and having the plug-in
         // input switched off is what lets A's 3 through.
         s.window->SetFlag2(MControl::Flag2::Embedded, true);
         MWindows::EnablePluginKeyboardInput = 0;
       },
       {20, 20}, 3},
      {"a forced cursor wins",
       [](Scene& s, MGuiTestBed&) {
         s.a->cursor = 3;
         MWindows::Instance->SetCursor(1);
       },
       {20, 20}, 1},
      {"drop allowed", [](Scene& s, MGuiTestBed&) {
         // B is the source and the pointer is over A, so it is A's answer to CanDrop that chooses
         // between 14 and 15.
         s.b->StartDragDrop(MStringT<60>("preset"));
         s.a->acceptsDrop = true;
       },
       {20, 20}, 14},
      {"drop refused", [](Scene& s, MGuiTestBed&) { s.b->StartDragDrop(MStringT<60>("preset")); }, {20, 20}, 15},
  };
  for (Case const& k : cases)
  {
    MGuiTestBed bed;
    Scene s(bed);
    // Active by default, since an inactive window shows the arrow whatever the controls say. It is
    // set before the row's own set-up, because two rows switch it off again.
    s.window->SetFlag(MControl::Flag::WindowActive, true);
    k.setUp(s, bed);
    bed.Move(*s.window, k.pointer);
    EXPECT_EQ(bed.Cursor(*s.window), k.expected) << k.name;
    // These two are shared by the whole program and would carry over into the next row and the
    // tests after it.
    MWindows::EnablePluginKeyboardInput = 1;
    MWindows::Instance->SetCursor(-1);
  }
}

TEST(MControlEvents, ResizeBordersAndTheDefaultCursorOutsideTheWindow)
{
  struct Case
  {
    int sides;
    int expected;
  };
  // The sides are bits: 1 and 2 share one cursor, 4 and 8 another, and a corner combines one of
  // each (5 = 1 + 4, 10 = 2 + 8) into a third. With no side and the pointer outside, the cursor is
  // the default, -1.
  for (Case k : {Case{1, 12}, Case{2, 12}, Case{4, 11}, Case{8, 11}, Case{5, 10}, Case{10, 10}, Case{0, -1}})
  {
    MGuiTestBed bed;
    Scene s(bed);
    s.window->resizing = k.sides;
    bed.Backend.MovePointer(-100, -100); // outside the window
    s.window->UpdateCursor();
    EXPECT_EQ(bed.Cursor(*s.window), k.expected) << k.sides;
  }
}

TEST(MControlEvents, WaitCursorAndPointerPlacement)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.window->SetFlag(MControl::Flag::WindowActive, true);
  bed.Move(*s.window, {20, 20});
  {
    // The wait cursor is forced for as long as this object lives; the end of the block must bring
    // back -1, after which the controls choose again.
    MWaitCursor wait;
    EXPECT_EQ(MWindows::Instance->GetCursor(), 1);
    EXPECT_EQ(bed.Cursor(*s.window), 1);
  }
  EXPECT_EQ(MWindows::Instance->GetCursor(), -1);
  EXPECT_EQ(bed.Cursor(*s.window), 0);

  MRectT<int> const frame = bed.System.GetPositionAndSize(*s.window);
  // Placing the pointer pins it: hidden and held where the drag began, whatever place is asked for.
  bed.Backend.MovePointer(frame.left + 100, frame.top + 20);
  // The first call remembers where the pointer is held. SetCursorPos answers with its first
  // argument when it has moved the pointer and with its second when it has not, which is how a
  // caller learns what position to count from.
  EXPECT_EQ(s.c->SetCursorPos({5, 6}, {1, 1}, 0), (MVector2DT<int>(1, 1))) << "not moved since: no warp";
  EXPECT_TRUE(bed.Backend.IsPointerHidden());
  bed.Backend.MovePointer(frame.left + 130, frame.top + 40);
  // The pointer was dragged 30 right and 20 down since, so it is put back to where it was held,
  // and not to the 5, 6 that was asked for.
  EXPECT_EQ(s.c->SetCursorPos({5, 6}, {1, 1}, 0), (MVector2DT<int>(5, 6)));
  EXPECT_EQ(bed.System.GetMouseCursorPos(), (MVector2DT<int>(frame.left + 100, frame.top + 20))) << "warped back";
  EXPECT_EQ(s.c->SetCursorPos({7, 7}, {1, 1}, 1), (MVector2DT<int>(1, 1))) << "keep";
  bed.Backend.SetPointerWarpAllowed(false);
  // Moved once more so that there is something to undo; only the platform's refusal can then
  // explain the second argument coming back.
  bed.Backend.MovePointer(frame.left + 131, frame.top + 40);
  EXPECT_EQ(s.c->SetCursorPos({7, 7}, {1, 1}, 0), (MVector2DT<int>(1, 1))) << "the platform refused";
  bed.Backend.SetPointerWarpAllowed(true);
  bed.System.SetMouseCapture(*s.window, false);
  EXPECT_FALSE(bed.Backend.IsPointerHidden()) << "releasing shows the pointer where it was held";
  int const warps = bed.Backend.GetPointerWarpCount();
  // Either switch alone is enough, so each is tried by itself and set back to 0 before the other
  // one and the following tests.
  for (std::atomic<char>* tablet : {&MWindows::EnableTabletMode, &MWindows::ForceEnableTabletMode})
  {
    *tablet = 1;
    EXPECT_EQ(s.c->SetCursorPos({7, 7}, {2, 3}, 0), (MVector2DT<int>(2, 3)));
    *tablet = 0;
  }
  EXPECT_EQ(bed.Backend.GetPointerWarpCount(), warps) << "tablet mode never moves the pointer";
  // The buttons are handed through as the backend holds them, all bits included.
  bed.Backend.SetButtons(0x41);
  EXPECT_EQ(s.c->GetButtons(), 0x41u);
}

// ---- Drag and drop -----------------------------------------------------------------------------------------------

TEST(MControlEvents, ADropReachesTheControlUnderThePointerAndTellsTheSource)
{
  MGuiTestBed bed;
  Scene s(bed);
  bed.Down(*s.window, {20, 20});
  s.a->StartDragDrop(MStringT<60>("preset"));
  EXPECT_EQ(MWindows::Instance->DragSource, s.a);
  EXPECT_EQ(s.window->GetCaptureChild(), nullptr) << "the capture goes at the start";
  EXPECT_FALSE(bed.Captured(*s.window));
  // Over C at (210, 20) the pointer stands at 5, 5; over B at (200, 10) the same place is 15, 15.
  // B's log shows both because it is asked once on C's behalf and once for itself.
  bed.Move(*s.window, {215, 25});
  // C performs the move (its default asks B with C's position), then B itself; the cursor code asks as well.
  EXPECT_TRUE(Has(s.c->drops, "CanDrop preset 5,5"));
  EXPECT_TRUE(Has(s.b->drops, "CanDrop preset 5,5"));
  EXPECT_TRUE(Has(s.b->drops, "CanDrop preset 15,15"));
  EXPECT_EQ(bed.Cursor(*s.window), 15) << "nobody accepts";
  s.b->acceptsDrop = true;
  // One pixel further, just to send another move so that the cursor is chosen anew.
  bed.Move(*s.window, {216, 25});
  EXPECT_EQ(bed.Cursor(*s.window), 14) << "B accepts for C";
  s.a->drops.clear();
  s.b->drops.clear();
  bed.Up(*s.window, {215, 25});
  // C was hit but does not accept, and its default hands the drop to B with C's position still in
  // it. The source is nevertheless told that C was the target, and that the drop succeeded.
  EXPECT_EQ(s.b->drops, (Log{"ProcessDrop A preset 5,5"})) << "positions relative to the hit control";
  EXPECT_EQ(s.a->drops, (Log{"After C preset 5,5 1"}));
  EXPECT_EQ(MWindows::Instance->DragSource, nullptr);
  EXPECT_FALSE(s.a->GetFlag(MControl::Flag::LeftPressed));
}

TEST(MControlEvents, DragEdgeCases)
{
  {
    // Every answer false: the source still hears of it, with dropped false.
    MGuiTestBed bed;
    Scene s(bed);
    s.a->StartDragDrop(MStringT<60>("x"));
    // B starts at (200, 10), so the drop lands at 50, 40 within it.
    bed.Up(*s.window, {250, 50});
    EXPECT_EQ(s.a->drops, (Log{"After B x 50,40 0"}));
  }
  {
    // A drop onto the source itself.
    MGuiTestBed bed;
    Scene s(bed);
    s.a->acceptsDrop = true;
    bed.Down(*s.window, {20, 20});
    s.a->StartDragDrop(MStringT<60>("x"));
    // A plays both parts: it first takes the drop and then hears about it as the source, with 30 -
    // 10 = 20 as the position in both directions.
    bed.Up(*s.window, {30, 30});
    EXPECT_EQ(s.a->drops, (Log{"ProcessDrop A x 20,20", "After A x 20,20 1"}));
  }
  {
    // A second start replaces silently; a button down cancels silently.
    MGuiTestBed bed;
    Scene s(bed);
    s.a->StartDragDrop(MStringT<60>("x"));
    s.b->StartDragDrop(MStringT<60>("y"));
    EXPECT_EQ(MWindows::Instance->DragSource, s.b);
    EXPECT_EQ(Text(MWindows::Instance->DragType), "y");
    // Any drag is dropped without a word when another button goes down: neither the replaced
    // source A nor the current one, B, gets an AfterDragDrop.
    bed.Down(*s.window, {20, 20}, 1);
    EXPECT_EQ(MWindows::Instance->DragSource, nullptr);
    EXPECT_FALSE(Has(s.a->drops, "After"));
    EXPECT_FALSE(Has(s.b->drops, "After"));
  }
  {
    // Escape ends the drag on the control that gets it instead of closing the window.
    MGuiTestBed bed;
    Scene s(bed);
    // With this flag Escape would normally close the window, so its staying visible shows that the
    // drag took the key.
    s.window->SetFlag(MControl::Flag::CloseOnEscape, true);
    bed.System.Show(*s.window);
    s.c->SetFocus();
    s.a->StartDragDrop(MStringT<60>("x"));
    EXPECT_EQ(bed.KeyDown(*s.window, 27), 1);
    // The notice goes to the focused C, with C itself as the target, the position 0, 0 and dropped
    // 0, and not to the source A.
    EXPECT_TRUE(Has(s.c->drops, "After C x 0,0 0"));
    EXPECT_FALSE(Has(s.a->drops, "After"));
    EXPECT_EQ(MWindows::Instance->DragSource, nullptr);
    EXPECT_TRUE(bed.System.IsVisible(*s.window));
  }
  {
    // A source destroyed during the drag: the drop calls no source.
    MGuiTestBed bed;
    Scene s(bed);
    s.b->acceptsDrop = true;
    s.a->StartDragDrop(MStringT<60>("x"));
    delete s.a;
    // Destroying the source ends the drag at once, so the up that follows is an ordinary one and B
    // is never offered the drop, although it would accept.
    EXPECT_EQ(MWindows::Instance->DragSource, nullptr);
    bed.Up(*s.window, {250, 50});
    EXPECT_FALSE(Has(s.b->drops, "ProcessDrop")) << "no drag runs any more";
  }
}

// ---- Controls destroyed while their event runs -------------------------------------------------------------------

TEST(MControlEvents, AControlDestroyedDuringItsDispatchEndsItWithConsumed)
{
  // The stages are the system event, the pre-event and the event, in the order a record passes
  // them.
  for (int stage : {0, 1, 2})
  {
    MGuiTestBed bed;
    Scene s(bed);
    Probe* victim = s.a;
    // Only the move destroys the control. The hooks see other kinds too, such as the enter that
    // goes with the first move, and deleting on one of those would test another path.
    auto destroy = [&](int kind) {
      if (kind == 9)
        delete victim;
    };
    if (stage == 0)
      victim->onSystem = destroy;
    else if (stage == 1)
      victim->onPre = destroy;
    else
      victim->onEvent = [&](MSystemEventParams const& e) { destroy(e.Kind); };
    s.log.clear();
    // 1 tells the callers further up that the event is finished, so they do not go on with a
    // control that is gone.
    EXPECT_EQ(bed.Move(*s.window, {20, 20}), 1) << "stage " << stage;
    // Only B is left, and the window must have forgotten A as its hovered child too, since the
    // next move starts from there.
    EXPECT_EQ(s.window->GetChildCount(), 1);
    EXPECT_EQ(s.window->GetHoveredChild(), nullptr);
    bed.Move(*s.window, {20, 21}); // the tree stays usable
  }
  {
    // A window destroyed by its own key handler.
    MGuiTestBed bed;
    Scene s(bed);
    s.window->onEvent = [&](MSystemEventParams const& e) {
      if (e.Kind == 13)
        s.window.reset();
    };
    // Taken beforehand, because the handler empties s.window while the key is still being
    // dispatched.
    MControl* w = s.window.get();
    EXPECT_EQ(bed.KeyDown(*w, 'A'), 1);
    EXPECT_EQ(s.window, nullptr);
  }
}

// Pins the numbers, since they are also used as plain data: the help key is tested as 300 and the
// arrows as 28 to 31. The ranges run on without gaps, so F12 is 300 + 11 and the multiply key
// follows directly after the keypad's 9 (265, 266).
TEST(MControlEvents, KeyCodesAsData)
{
  struct Case
  {
    int code;
    int expected;
  };
  Case const cases[] = {
      {MSystemEventParams::KeyF1, 300},         {MSystemEventParams::KeyF1 + 11, 311},
      {MSystemEventParams::KeyPad0, 256},       {MSystemEventParams::KeyPad0 + 9, 265},
      {MSystemEventParams::KeyPadMultiply, 266}, {MSystemEventParams::KeyPadDivide, 270},
      {MSystemEventParams::KeyLeft, 28},        {MSystemEventParams::KeyRight, 29},
      {MSystemEventParams::KeyUp, 30},          {MSystemEventParams::KeyDown, 31},
      {MSystemEventParams::KeyTab, 9},          {MSystemEventParams::KeyEscape, 27},
      {MSystemEventParams::KeyHelp, 114},       {MSystemEventParams::KeyPrint, 321},
  };
  for (Case const& k : cases)
    EXPECT_EQ(k.code, k.expected);
}

// ---- Hiding and preparing changes -------------------------------------------------------------------------------

TEST(MControlEvents, HidingSendsKindNineteenToTheControlThenToItsVisibleChildrenEvenWhenOneGoes)
{
  MGuiTestBed bed;
  Scene s(bed);
  auto* d = new Probe(*s.b, "D", {60, 10, 79, 29}, &s.log);
  auto* e = new Probe(*s.b, "E", {60, 30, 79, 49}, &s.log);
  // Hidden before the log is cleared, so E's own notice does not show up in the comparison.
  e->SetVisible(0);
  s.log.clear();
  // C deletes itself on hearing it is hidden; D, after it, still hears it.
  s.c->onEvent = [&](MSystemEventParams const& r) {
    if (r.Kind == 19)
      delete s.c;
  };
  EXPECT_TRUE(s.b->SetVisible(0));
  // The notice passes only the system event and the event of each control; there is no pre-event
  // or post-event. The parent hears it before its children.
  EXPECT_EQ(s.log, (Log{"B:Sys:19", "B:Event:19", "C:Sys:19", "C:Event:19", "D:Sys:19", "D:Event:19"}))
      << "the hidden child E hears nothing";
  // C is gone and D has moved up to index 0; the hidden E is still a child.
  EXPECT_EQ(s.b->GetChildCount(), 2);
  EXPECT_EQ(&s.b->GetChild(0), d);
  s.log.clear();
  EXPECT_FALSE(s.b->SetVisible(0)) << "hiding a hidden control changes nothing";
  EXPECT_TRUE(s.log.empty());
}

// Both kinds of change must let go of the hover and the focus below B, since they prepare for its
// children to change. Only the style change also gives up the styles already set up.
TEST(MControlEvents, PreparingAStyleOrStructuralChangeLetsThePointerLeaveAndForgetsTheFocusInside)
{
  for (bool style : {false, true})
  {
    SCOPED_TRACE(style ? "style change" : "structural change");
    MGuiTestBed bed;
    Scene s(bed);
    s.c->SetFocus();
    ASSERT_EQ(s.window->GetFocusedControl(), s.c);
    // Brings the pointer into C, so that W, B and C each hold part of the hover when the change
    // comes.
    bed.Move(*s.window, {215, 25});
    ASSERT_EQ(s.b->GetHoveredChild(), s.c);
    ASSERT_TRUE(s.c->GetFlag2(MControl::Flag2::PointerInside));
    ASSERT_TRUE(s.b->GetFlag(MControl::Flag::StyleSetUp));
    s.c->focusLog.clear();
    s.b->focusLog.clear();
    bed.Calls.clear();

    if (style)
      s.b->PrepareChangeStyle();
    else
      s.b->PrepareStructuralChange();
    // The hovered child leaves first; B's own leave record then travels down to the child under the pointer too.
    EXPECT_EQ(s.c->focusLog, (Log{"Event:12", "Event:12"}));
    EXPECT_EQ(s.b->focusLog, (Log{"Event:12"}));
    EXPECT_FALSE(s.c->GetFlag2(MControl::Flag2::PointerInside));
    EXPECT_EQ(s.b->GetHoveredChild(), nullptr);
    // The path is cleared from the window down to B, not just its end; a link left behind would
    // still lead to C.
    EXPECT_EQ(s.window->GetFocusedControl(), nullptr);
    EXPECT_EQ(s.window->GetFocusPathChild(), nullptr);
    EXPECT_EQ(s.b->GetFocusPathChild(), nullptr);
    // A style change clears the flag for B and for its child C, while a structural change leaves
    // both set up.
    EXPECT_EQ(s.b->GetFlag(MControl::Flag::StyleSetUp), !style);
    EXPECT_EQ(s.c->GetFlag(MControl::Flag::StyleSetUp), !style);
    // Reported once for the whole branch, although C loses its style as well.
    EXPECT_EQ(std::count(bed.Calls.begin(), bed.Calls.end(), "PrepareChangeStyle"), style ? 1 : 0);
    if (style)
    {
      EXPECT_FALSE(s.b->GetFlag(26)) << "the minimal size counts as not detected";
    }
  }
}

TEST(MControlEvents, PreparingAChangeOfAnotherBranchKeepsTheFocus)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.a->SetFocus();
  // The focus path leads from W to A and does not pass through B, so preparing B must leave it
  // alone.
  s.b->PrepareStructuralChange();
  EXPECT_EQ(s.window->GetFocusedControl(), s.a);
  EXPECT_EQ(s.window->GetFocusPathChild(), s.a);
}
