// The window system over the headless back end: its start, screens in points, scale changes, the back end's
// events through the translation and the modal rules, drops, views their host destroyed, pumping, presenting and
// screenshots.

#include "../support/MGuiTestBed.h"

#include "gui/controls/MWindows.h"
#include "gui/windowsystem/MCocoaWindowDescriptor.h"
#include "kernel/system/MException.h"
#include "plugin/MAudioPlugin.h"
#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "platform/windowsystem/MPlatformModalLoop.h"
#include "runtime/MTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using MPlatform::InputEvent;
using MPlatform::InputKind;

namespace
{
  /// A window control that records what reaches it and consumes the kinds it is told to.
  class Recorder : public MControl
  {
  public:
    Recorder(MControl& parent, char const* id) : MControl(&parent, MStringT<60>(id)) {}
    // Holds copies of an event's fields, as the event itself is only lent to Event() for the call.
    // Which of Key, Character and Wheel the tests look at depends on Kind: Character for 15, Wheel
    // for 10, Key for 13.
    struct Seen
    {
      int Kind;
      MVector2DT<int> Position;
      unsigned Flags;
      int Key;
      unsigned Character;
      int Wheel;
    };
    std::vector<Seen> Events;
    std::vector<int> Consume;
    std::vector<std::string> Files;
    int SizeChanges = 0;

    int Event(MSystemEventParams const& e) override
    {
      // Kinds 11, 12 and those above 15 are not recorded, which keeps them out of the exact
      // comparisons with Kinds(). They can still be consumed, since the loop below runs for them
      // too.
      if (e.Kind <= 10 || (e.Kind >= 13 && e.Kind <= 15))
        Events.push_back({e.Kind, e.Position, e.Flags, e.KeyCode, e.Character, e.WheelDelta});
      for (int kind : Consume)
        if (kind == e.Kind)
          return 1;
      return 0;
    }
    bool AcceptFiles(MStringList& files) override
    {
      // Turns the names into UTF-8 so that they can be compared byte for byte with the literals in
      // the drop test.
      for (int i = 0; i < files.GetCount(); ++i)
        Files.push_back(MStringDetail::EncodeUtf8(files[i]));
      return true;
    }
    void AfterChangeSize(MVector2DT<int>, MVector2DT<int>) override { ++SizeChanges; }
    std::vector<int> Kinds() const
    {
      std::vector<int> kinds;
      for (Seen const& s : Events)
        kinds.push_back(s.Kind);
      return kinds;
    }
  };

  // Sets the size, then makes the system window, then initialises the tree. The caller owns the
  // result, whose parent is the bed's root; each test declares its bed first, so the window is
  // destroyed before it.
  std::unique_ptr<Recorder> MakeRecorder(MGuiTestBed& bed, MVector2DT<int> size, char const* id = "Recorder")
  {
    auto window = std::make_unique<Recorder>(bed.Root(), id);
    window->SetConstantSize(size);
    window->CreateSystemWindow();
    window->FirstInitialize();
    return window;
  }

  // Looks the id up afresh from the control. A test that needs it after the system window is
  // destroyed has to keep a copy from before.
  MPlatform::WindowId Id(MControl& window) { return MWindowSystemCocoa::GetSystemWindow(window); }

  // x and y are points from the view's lower left corner with y upwards, whereas the tree counts
  // from the top: in a 200-point-high window y = 170 arrives as 30 at scale 1.
  InputEvent Pointer(InputKind kind, double x, double y, int button = 0, int clicks = 1)
  {
    InputEvent e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    e.Button = button;
    e.Clicks = clicks;
    return e;
  }

  InputEvent Key(std::u16string characters, unsigned modifiers = 0,
                 MPlatform::KeypadKey keypad = MPlatform::KeypadKey::None)
  {
    InputEvent e;
    e.Kind = InputKind::KeyDown;
    e.Characters = std::move(characters);
    e.Modifiers = modifiers;
    e.Keypad = keypad;
    return e;
  }
}

// G is the largest scale of all screens, 2.0 here, whichever of them is the main one; with
// EnableHDPI off it is 1.0. The integer DPIFactor of MWindows follows it.
TEST(MWindowSystemCore, InitializeTakesTheLargestScaleAndTheMainScreensFrame)
{
  MGuiTestBed bed;
  EXPECT_EQ(bed.System.GetInfo().Code, 0);
  EXPECT_EQ(bed.System.GetInfo().Description, "Headless window-system");
  struct Case
  {
    int Main;
    bool HDPI;
    double G;
    int Integer;
  } const cases[] = {{0, true, 2.0, 2}, {1, true, 2.0, 2}, {0, false, 1.0, 1}, {1, false, 1.0, 1}};
  for (Case const& c : cases)
  {
    bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 1919, 1079}, 1.0}, MPlatform::Screen{{1920, 0, 4479, 1439}, 2.0}},
                           c.Main);
    // Has to be set before Initialize, which works the factor out anew for each case.
    MWindows::EnableHDPI = c.HDPI;
    bed.System.Initialize(*MWindows::Instance);
    EXPECT_EQ(bed.System.DPIFactor, c.G) << c.Main << c.HDPI;
    EXPECT_EQ(MWindows::Instance->DPIFactor, c.Integer) << c.Main << c.HDPI;
  }
  // The switch is static and would otherwise stay off after this test.
  MWindows::EnableHDPI = 1;
}

TEST(MWindowSystemCore, ScreenRectanglesComeFromTheUsableAreaInPoints)
{
  MGuiTestBed bed;
  // A 1440 × 900-point screen at scale 2 with a menu bar of 25 points and a dock of 70.
  bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 2879, 1799}, 2.0}, MPlatform::Screen{{2880, 0, 4159, 1023}, 1.0}});
  bed.Backend.SetScreenVisibleFrame(0, MPlatform::PointRect{0, 70, 1440, 805});
  bed.System.Initialize(*MWindows::Instance);
  // A null point asks for the main screen. In points the usable area begins 900 - 70 - 805 = 25
  // below the top, giving 50 at scale 2; its last point is 1439 across and 25 + 805 - 1 = 829
  // down, giving 2878 and 1658.
  EXPECT_EQ(bed.System.GetScreenRect(nullptr), MRectT<int>(0, 50, 2878, 1658));
  struct Case
  {
    MVector2DT<int> Point;
    MRectT<int> Screen;
  } const cases[] = {
    {{2878, 1658}, {0, 50, 2878, 1658}},       // both bounds inclusive
    {{2000, 50}, {0, 50, 2878, 1658}},
    {{2000, 49}, {0, 50, 2878, 1658}},         // in the menu bar: no screen holds it, the main one
    {{2880, 0}, {2880, 0, 5438, 2046}},        // the second screen: 1280 × 1024 points at G = 2
    {{-5, -5}, {0, 50, 2878, 1658}},
  };
  // The second screen shows that G is used even where the screen's own scale is 1: it begins at
  // point 1440, so its right edge is (1440 + 1280 - 1) * 2 = 5438 and its bottom 1023 * 2 = 2046.
  for (Case const& c : cases)
    EXPECT_EQ(bed.System.GetScreenRect(&c.Point), c.Screen) << c.Point.x << "," << c.Point.y;
}

TEST(MWindowSystemCore, AScaleChangeRelaysTheTreeOnceAndTinyChangesNothing)
{
  MGuiTestBed bed;
  auto window = MakeRecorder(bed, {200, 100});
  MCocoaWindowDescriptor const* record = MWindowSystemCocoa::GetRecord(*window);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->DPIFactor, 1.0);
  // The tree is re-laid for each real change: its size follows the factor.
  MVector2DT<int> const size = window->GetSize();
  int const before = window->SizeChanges;
  bed.Backend.SetWindowScale(Id(*window), 2.0);
  EXPECT_EQ(bed.System.GetDPIFactor(*window), 2.0);
  EXPECT_EQ(window->GetSize(), MVector2DT<int>(size.x * 2, size.y * 2));
  // Measured rather than assumed to be 1, since one re-layout may change the size more than once;
  // the later checks count in multiples of it.
  int const perChange = window->SizeChanges - before;
  EXPECT_GT(perChange, 0);
  bed.Backend.SetWindowScale(Id(*window), 2.0 + 5e-11);
  EXPECT_EQ(window->SizeChanges, before + perChange) << "a change below 1e-10 re-lays nothing";
  EXPECT_EQ(bed.System.GetDPIFactor(*window), 2.0);
  bed.Backend.SetWindowScale(Id(*window), 1.0);
  EXPECT_EQ(window->SizeChanges, before + 2 * perChange);
  EXPECT_EQ(window->GetSize(), size);
  EXPECT_EQ(bed.System.GetDPIFactor(*window), 1.0);
  MWindows::EnableHDPI = 0;
  // The back end still reports the new scale, but the window keeps factor G, which is 1 on this
  // bed, so the count stays where it was.
  bed.Backend.SetWindowScale(Id(*window), 2.0);
  EXPECT_EQ(window->SizeChanges, before + 2 * perChange) << "with EnableHDPI off every factor is G";
  EXPECT_EQ(bed.System.GetDPIFactor(*window), 1.0);
  MWindows::EnableHDPI = 1;
}

TEST(MWindowSystemCore, PointerEventsArriveTranslated)
{
  MGuiTestBed bed;
  auto window = MakeRecorder(bed, {300, 200});
  auto const id = Id(*window);
  // (20, 30) in the window is 170 points above the view's bottom.
  bed.Backend.InjectInput(id, Pointer(InputKind::ButtonDown, 20, 170));
  bed.Backend.InjectInput(id, Pointer(InputKind::ButtonUp, 20, 170));
  ASSERT_EQ(window->Kinds(), (std::vector<int>{0, 3}));
  EXPECT_EQ(window->Events[0].Position, MVector2DT<int>(20, 30));
  EXPECT_EQ(window->Events[1].Position, MVector2DT<int>(20, 30));
  EXPECT_EQ(window->Events[0].Flags, 0x01u);

  // The second click of a double click: 6, then its button down only while 6 is not consumed.
  window->Events.clear();
  bed.Backend.InjectInput(id, Pointer(InputKind::ButtonDown, 20, 170, 0, 2));
  window->Consume = {6};
  bed.Backend.InjectInput(id, Pointer(InputKind::ButtonDown, 20, 170, 0, 2));
  // The list joins both injections: the first, with nothing consumed, gave 6 and 0, and the second
  // stopped at 6.
  EXPECT_EQ(window->Kinds(), (std::vector<int>{6, 0, 6}));

  window->Events.clear();
  window->Consume.clear();
  InputEvent wheel = Pointer(InputKind::Wheel, 20, 170);
  // Wheel movement is scaled by 120: 0.004 gives 0.48, less than one whole unit, while -1.5 below
  // gives -180.
  wheel.DeltaY = 0.004;
  EXPECT_EQ(bed.Backend.InjectInput(id, wheel), 0);
  wheel.DeltaY = -1.5;
  bed.Backend.InjectInput(id, wheel);
  ASSERT_EQ(window->Kinds(), (std::vector<int>{10})) << "a wheel movement below 1/120 sends nothing";
  EXPECT_EQ(window->Events[0].Wheel, -180);

  // A Control-click stays a left click on Linux.
  window->Events.clear();
  InputEvent controlClick = Pointer(InputKind::ButtonDown, 20, 170);
  controlClick.Modifiers = MPlatform::InputModifier::Control | MPlatform::InputModifier::Command;
  bed.Backend.InjectInput(id, controlClick);
  ASSERT_EQ(window->Kinds(), (std::vector<int>{0}));
  EXPECT_EQ(window->Events[0].Flags, 0x11u);
}

TEST(MWindowSystemCore, KeysSendCharactersThenKeysAndUnhandledOnesGoOnToTheHost)
{
  MGuiTestBed bed;
  auto window = MakeRecorder(bed, {300, 200});
  auto const id = Id(*window);
  // Result is what the back end gets back: 1 keeps the key here, 0 lets it go on to the host. A
  // plain character is offered as 15 first and then as key 13; consuming 15 leaves 13 out. The
  // command modifier, escape and F5 give just the 13, and text of two characters sends nothing.
  struct Case
  {
    char const* Name;
    InputEvent Event;
    std::vector<int> Consume;
    int Result;
    std::vector<int> Kinds;
    int Character, KeyCode;
  } const cases[] = {
    {"a", Key(u"a"), {}, 0, {15, 13}, 97, 65},
    {"a taken as a character", Key(u"a"), {15}, 1, {15}, 97, 0},
    {"ctrl+a", Key(u"a", MPlatform::InputModifier::Command), {}, 0, {13}, 0, 65},
    {"5 handled by nobody still stays here", Key(u"5"), {}, 1, {15, 13}, 53, 53},
    {"keypad 5", Key(u"5", 0, MPlatform::KeypadKey::Digit5), {}, 0, {15, 13}, 53, 261},
    {"escape", Key(u"\x1b"), {}, 0, {13}, 0, 27},
    {"escape taken", Key(u"\x1b"), {13}, 1, {13}, 0, 27},
    {"F5", Key(std::u16string(1, char16_t(MPlatform::FunctionKey::F1 + 4))), {}, 0, {13}, 0, 304},
    {"composed input", Key(u"ab"), {}, 0, {}, 0, 0},
  };
  for (Case const& c : cases)
  {
    window->Events.clear();
    window->Consume = c.Consume;
    EXPECT_EQ(bed.Backend.InjectInput(id, c.Event), c.Result) << c.Name;
    EXPECT_EQ(window->Kinds(), c.Kinds) << c.Name;
    // Character is checked for kind 15 and KeyCode for the rest, so a 0 in the table marks a value
    // that is not compared, such as the KeyCode of the "a" that is consumed as a character.
    for (Recorder::Seen const& s : window->Events)
    {
      if (s.Kind == 15)
      {
        EXPECT_EQ(int(s.Character), c.Character) << c.Name;
      }
      else
      {
        EXPECT_EQ(s.Key, c.KeyCode) << c.Name;
      }
    }
  }
}

TEST(MWindowSystemCore, AModalChildSwallowsMovesAndTakesClicks)
{
  MGuiTestBed bed;
  auto owner = MakeRecorder(bed, {300, 200}, "Owner");
  auto dialog = MakeRecorder(bed, {100, 100}, "Dialog");
  // The owner is handed over as a raw pointer; the dialog is declared after it and so is destroyed
  // first.
  dialog->SetOwnerWindow(owner.get());
  dialog->SetFlag(MControl::Flag::Modal, true);
  bed.System.Show(*dialog);
  ASSERT_EQ(owner->GetTopLevelModalChild(), dialog.get());
  auto const id = Id(*owner);
  // Makes the owner the key window first, so that the check below can see the click move the focus
  // to the dialog.
  bed.Backend.ChangeKeyWindow(id);

  EXPECT_EQ(bed.Backend.InjectInput(id, Pointer(InputKind::Motion, 20, 170)), 1);
  EXPECT_EQ(bed.Backend.InjectInput(id, Pointer(InputKind::ButtonDown, 20, 170)), 1);
  EXPECT_EQ(bed.Backend.GetKeyWindow(), Id(*dialog)) << "the click brings the child to the front";
  // The release goes to the owner's dispatcher (which answers 0 here); the move and the click never did.
  EXPECT_EQ(bed.Backend.InjectInput(id, Pointer(InputKind::ButtonUp, 20, 170)), 0);
  EXPECT_EQ(bed.Backend.InjectInput(id, Key(u"a")), 0) << "keys go on to the host while a modal child is open";
  EXPECT_TRUE(owner->Events.empty());

  // The modal window's own moves and clicks reach its own tree, also when it closes on an outside click.
  for (bool closesOnDeactivation : {false, true})
  {
    dialog->SetFlag2(MControl::Flag2::CloseModalOnDeactivation, closesOnDeactivation);
    dialog->Events.clear();
    dialog->ModalResult = 0;
    bed.Backend.InjectInput(Id(*dialog), Pointer(InputKind::Motion, 50, 50));
    bed.Backend.InjectInput(Id(*dialog), Pointer(InputKind::ButtonDown, 50, 50));
    bed.Backend.InjectInput(Id(*dialog), Pointer(InputKind::ButtonUp, 50, 50));
    EXPECT_EQ(dialog->Kinds(), (std::vector<int>{9, 0, 3})) << closesOnDeactivation;
    EXPECT_EQ(dialog->ModalResult, 0) << closesOnDeactivation;
  }

  // A child that closes when the user clicks outside it ends with cancel.
  dialog->SetFlag2(MControl::Flag2::CloseModalOnDeactivation, true);
  dialog->ModalResult = 0;
  // The click lands on the owner, outside the child: it is swallowed (1), and the child gets 2,
  // the cancel result, and is hidden.
  EXPECT_EQ(bed.Backend.InjectInput(id, Pointer(InputKind::ButtonDown, 20, 170)), 1);
  EXPECT_EQ(dialog->ModalResult, 2);
  EXPECT_FALSE(bed.System.IsVisible(*dialog));
}

TEST(MWindowSystemCore, DropsReachTheTreeInOrderAndADropWithoutDataFails)
{
  MGuiTestBed bed;
  auto window = MakeRecorder(bed, {300, 200});
  window->SetAcceptsDroppedFiles(true);
  bed.System.Show(*window);
  ASSERT_TRUE(bed.Backend.GetWindow(Id(*window))->DropTarget);
  std::vector<std::string> alerts;
  // The handler writes to the local list by reference, so the previous one has to be put back
  // before this test returns. The ASSERT stands above the exchange, as its early return would skip
  // that.
  auto previous = MPlatform::SetTitledAlertHandler(
    [&](std::string_view title, std::string_view text) { alerts.push_back(std::string(title) + "|" + std::string(text)); });
  MPlatform::Rect const frame = bed.Backend.GetWindow(Id(*window))->Frame;
  // Pointer and drop name the same place in two systems: 10 below the window's top is 200 - 10 =
  // 190 above its bottom.
  bed.Backend.MovePointer(frame.Left + 10, frame.Top + 10);
  EXPECT_TRUE(bed.Backend.InjectDrop(Id(*window), MPlatform::DropData{{"/tmp/b.wav", "/tmp/a \xC3\xA9.wav"}, true, 10, 190}));
  EXPECT_EQ(window->Files, (std::vector<std::string>{"/tmp/b.wav", "/tmp/a \xC3\xA9.wav"}));
  EXPECT_TRUE(alerts.empty());
  window->Files.clear();
  bed.Backend.InjectDrop(Id(*window), MPlatform::DropData{{}, false, 10, 190});
  EXPECT_EQ(alerts, (std::vector<std::string>{"Paste Error|Sorry, the drag & drop operation failed."}));
  EXPECT_TRUE(window->Files.empty());
  MPlatform::SetTitledAlertHandler(std::move(previous));
}

TEST(MWindowSystemCore, AViewItsHostDestroyedTakesNoMoreEvents)
{
  MGuiTestBed bed;
  auto window = MakeRecorder(bed, {300, 200});
  // Only its address is used, as a non-null handle for the host's view.
  int parent = 0;
  bed.System.SetSystemParent(*window, &parent, nullptr);
  bed.Backend.DestroyViewByHost(Id(*window));
  ASSERT_NE(MWindowSystemCocoa::GetRecord(*window), nullptr) << "the record stays until the window is destroyed";
  EXPECT_TRUE(MWindowSystemCocoa::GetRecord(*window)->ViewGone);
  // A click is swallowed with 1 while a key is passed back with 0; neither reaches the tree.
  EXPECT_EQ(bed.Backend.InjectInput(Id(*window), Pointer(InputKind::ButtonDown, 20, 170)), 1);
  EXPECT_EQ(bed.Backend.InjectInput(Id(*window), Key(u"a")), 0);
  EXPECT_TRUE(window->Events.empty());
  // A view asked for again comes back.
  EXPECT_NE(bed.System.GetSystemViewHandle(*window), nullptr);
  EXPECT_FALSE(MWindowSystemCocoa::GetRecord(*window)->ViewGone);
}

TEST(MWindowSystemCore, FlushMessagesRunsAtMostAHundredEvents)
{
  MGuiTestBed bed;
  auto window = MakeRecorder(bed, {300, 200});
  InputEvent keyUp = Key(u"a");
  // A release is recorded as one event, where a press of "a" would give two (15 and 13), so the
  // number of records equals the number of queued inputs run.
  keyUp.Kind = InputKind::KeyUp;
  for (int i = 0; i < 150; ++i)
    bed.Backend.QueueInput(Id(*window), keyUp);
  EXPECT_EQ(bed.System.FlushMessages(*window), 100);
  EXPECT_EQ(window->Events.size(), 100u);
  MWindows::FlushMessagesEnabled = 0;
  // Switched off, it leaves the queue alone: 150 - 100 = 50 inputs are still there for the last
  // call.
  EXPECT_EQ(bed.System.FlushMessages(*window), 0);
  EXPECT_EQ(window->Events.size(), 100u);
  MWindows::FlushMessagesEnabled = 1;
  EXPECT_EQ(bed.System.FlushMessages(*window), 50);
}

TEST(MWindowSystemCore, RepaintsArePresentedAndScreenshotsReadThePresentedPixels)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({40, 30});
  auto const id = Id(*window);
  window->Invalidate();
  window->Update();
  EXPECT_GE(bed.Backend.GetPresentCount(id), 1);
  EXPECT_EQ(bed.Backend.GetLastPresentedRect(id), (MPlatform::Rect{0, 0, 39, 29}));
  MPlatform::BackBuffer const shown = bed.Backend.GetPresentedImage(id);
  MPlatform::BackBuffer const buffer = bed.Backend.GetBackBuffer(id);
  ASSERT_EQ(shown.Width, 40);
  EXPECT_EQ(std::vector<std::uint8_t>(shown.Pixels, shown.Pixels + 40 * 30 * 4),
            std::vector<std::uint8_t>(buffer.Pixels, buffer.Pixels + 40 * 30 * 4));

  MBitmap shot;
  ASSERT_TRUE(bed.System.GetScreenshot(*window, shot));
  ASSERT_EQ(shot.GetSize(), MVector2DT<int>(40, 30));
  // The presented pixels with every alpha opaque.
  int painted = 0;
  for (int i = 0; i < 40 * 30; ++i)
  {
    // Pixel i starts at byte i * 4; its fourth byte is not compared, as the screenshot sets alpha
    // to 255. ASSERT stops at the first wrong pixel instead of reporting up to 1200.
    MColor const c = shot.GetPixels()[i];
    ASSERT_EQ(c.A, 255) << i;
    ASSERT_EQ(c.R, shown.Pixels[i * 4]) << i;
    ASSERT_EQ(c.G, shown.Pixels[i * 4 + 1]) << i;
    ASSERT_EQ(c.B, shown.Pixels[i * 4 + 2]) << i;
    painted += c == MTestStyle::ColorOf(window->ControlType) ? 1 : 0;
  }
  EXPECT_GT(painted, 0) << "the window's background is in the picture";
  // Never given a system window, so there is no presented image to read and the call answers
  // false.
  MControl lone(bed.Root(), MStringT<60>("Lone"));
  EXPECT_FALSE(bed.System.GetScreenshot(lone, shot));
}

TEST(MWindowSystemCore, DoModalTicksTheGuiTimerUntilEndModal)
{
  MGuiTestBed bed;
  auto dialog = bed.MakeWindow({100, 60}, "Dialog");
  struct Listener : MEventTarget
  {
    int Ticks = 0;
    void OnTick(MOnNotifyParams&) { ++Ticks; }
  } listener;
  MWindows::Instance->GetGUITimer().OnTimerNotify.Add(&listener, &Listener::OnTick);
  // Each pass of the loop is 5 ms; after 260 ms the dialog ends with ok, then cancel is asked for.
  double const start = bed.Now;
  MControl* target = dialog.get();
  MPlatform::SetModalScript([&](MPlatform::WindowId, int pass) {
    // The time is computed from start and not added up, so rounding errors do not gather; the
    // extra 1e-9 keeps it just past each 5 ms mark. Passes count from 0, so pass 51 is at 52 * 5 =
    // 260 ms.
    MPlatform::SetAbsoluteTimeForTesting(start + (pass + 1) * 0.005 + 1e-9);
    if (pass + 1 == 52)
    {
      target->EndModal(MModalValue::Ok);
      target->EndModal(MModalValue::Cancel);
    }
    return true;
  });
  int const result = dialog->DoModal();
  // The script refers to locals of this test, so it is removed before they go.
  MPlatform::SetModalScript({});
  EXPECT_EQ(result, MModalValue::Ok) << "the first end stays";
  // Both divisions drop the remainder: if FPS is 30, the interval is 33 ms and 7 whole intervals
  // fit into 260 ms.
  EXPECT_EQ(listener.Ticks, 260 / (1000 / MWindows::FPS)) << "every 1000 / FPS ms";
}

TEST(MWindowSystemCore, MWindowsInitializeMakesKeepsOrDropsItsWindowSystem)
{
  MGuiTestBed bed;
  MWindows windows;
  windows.Initialize();
  MWindowSystem* made = windows.GetWindowSystem();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetInfo().Description, "Headless window-system");
  windows.Initialize();
  EXPECT_EQ(windows.GetWindowSystem(), made) << "a bound window system stays";
  EXPECT_EQ(windows.DPIFactor, 1);

  struct Failing : MWindowSystemCocoa
  {
    void Initialize(MWindows&) override { throw MException(MStringT<60>(), MStringT<60>("no screen"), 0); }
  } failing;
  // Declared after failing, so the window system passed by pointer outlives it.
  MWindows other;
  EXPECT_THROW(other.Initialize(&failing), MException);
  EXPECT_EQ(other.GetWindowSystem(), nullptr) << "a window system that could not start is not kept";
}

TEST(MWindowSystemCore, AViewItsHostDestroyedClosesThePluginsEditor)
{
  MGuiTestBed bed;
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) {}
  } plugin;
  auto editor = MakeRecorder(bed, {300, 200}, "Editor");
  int parent = 0;
  editor->SetSystemParent(&parent, nullptr);
  bed.System.Show(*editor);
  // The tie is made both ways: the plug-in holds a raw pointer to its editor, and the window
  // system is told which plug-in the editor belongs to.
  plugin.PluginWindowControl = editor.get();
  MWindowSystemCocoa::SetPlugin(*editor, &plugin);
  plugin.SetPluginWindowDisplayed(1);
  // Kept from before the destruction, as the back end is asked about this id once the editor has
  // no system window.
  auto const id = Id(*editor);

  bed.Backend.DestroyViewByHost(id);
  EXPECT_FALSE(plugin.IsPluginWindowDisplayed());
  EXPECT_FALSE(editor->HasSystemWindow()) << "hidden, detached and its system window destroyed";
  EXPECT_EQ(bed.Backend.GetWindow(id), nullptr);
  EXPECT_FALSE(editor->GetFlag2(MControl::Flag2::HasSystemParent));

  // Closing the editor from the plug-in's side does the same; without a system window nothing happens.
  editor->CreateSystemWindow();
  ASSERT_TRUE(editor->HasSystemWindow());
  // The plug-in was already not displayed after the host's destroy; asking for 0 again still has
  // to close the new window.
  plugin.SetPluginWindowDisplayed(0);
  EXPECT_FALSE(editor->HasSystemWindow());
  plugin.SetPluginWindowDisplayed(0);
  // The editor is declared after the plug-in and destroyed first, so the raw pointer is cleared
  // before it would dangle.
  plugin.PluginWindowControl = nullptr;
}

TEST(MWindowSystemCore, AnEmbeddedWindowHasNoFrameOfItsOwn)
{
  MGuiTestBed bed;
  auto editor = std::make_unique<Recorder>(bed.Root(), "Editor");
  editor->SetConstantSize({300, 200});
  // The true asks for an embedded view, which MakeRecorder does not do, so the steps are written
  // out here in the same order.
  editor->CreateSystemWindow(true);
  editor->FirstInitialize();
  auto const id = Id(*editor);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(bed.Backend.GetWindow(id)->Embedded);
  MCocoaWindowDescriptor const* record = MWindowSystemCocoa::GetRecord(*editor);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(editor->Tags.FindSlotForSet(MWindowSystemCocoa::RecordTag), 7) << "the record's home slot";
  EXPECT_EQ(bed.System.GetSystemHandle(*editor), nullptr) << "no panel";
  EXPECT_NE(bed.System.GetSystemViewHandle(*editor), nullptr);

  // The host places the view; the tree only sizes it.
  int host = 0;
  bed.System.SetSystemParent(*editor, &host, nullptr);
  MPlatform::Rect const placed = bed.Backend.GetWindow(id)->Frame;
  bed.System.SetPosition(*editor, {400, 300});
  EXPECT_EQ(bed.Backend.GetWindow(id)->Frame, placed);
  // The rectangle's edges are inclusive: 449 - 50 + 1 = 400 and 259 - 60 + 1 = 200. Its size is
  // taken, while its place (50, 60) is ignored.
  bed.System.SetPositionAndSize(*editor, MRectT<int>(50, 60, 449, 259));
  MPlatform::Rect const sized = bed.Backend.GetWindow(id)->Frame;
  EXPECT_EQ(sized.Left, placed.Left);
  EXPECT_EQ(sized.Top, placed.Top);
  EXPECT_EQ(sized.Width(), 400);
  EXPECT_EQ(sized.Height(), 200);
  EXPECT_EQ(bed.System.GetPositionAndSize(*editor),
            MRectT<int>(0, 0, editor->GetSize().x - 1, editor->GetSize().y - 1));
  bed.System.Maximize(*editor);
  EXPECT_FALSE(bed.System.IsMaximized(*editor)) << "nothing to maximize";
  bed.System.Minimize(*editor);
  EXPECT_FALSE(bed.System.IsMinimized(*editor));

  // Detached, the view stays for a later parent.
  bed.System.SetSystemParent(*editor, nullptr, nullptr);
  EXPECT_EQ(bed.Backend.GetWindow(id)->SystemParent, nullptr);
  EXPECT_EQ(MWindowSystemCocoa::GetSystemWindow(*editor), id);
  // A second variable gives a different address, so the last check can tell the new parent from
  // the first one.
  int other = 0;
  bed.System.SetSystemParent(*editor, &other, nullptr);
  EXPECT_EQ(bed.Backend.GetWindow(id)->SystemParent, &other);
}

TEST(MWindowSystemCore, ASizeAndAPlaceTheUserGivesTheWindowReachTheTree)
{
  MGuiTestBed bed;
  auto window = std::make_unique<Recorder>(bed.Root(), "Sizable");
  // SetSize is used in place of MakeRecorder's SetConstantSize, as this window is to be resized by
  // the user.
  window->SetSize({300, 200});
  window->CreateSystemWindow();
  window->FirstInitialize();
  auto const id = Id(*window);
  MPlatform::Rect const frame = bed.Backend.GetWindow(id)->Frame;
  bed.Backend.ChangeFrameByUser(id, MPlatform::Rect{frame.Left, frame.Top, frame.Left + 399, frame.Top + 249});
  EXPECT_EQ(window->GetSize(), MVector2DT<int>(400, 250));
  // Left and right both move by 5, so the width is still 404 - 5 + 1 = 400.
  bed.Backend.ChangeFrameByUser(id, MPlatform::Rect{frame.Left + 5, frame.Top, frame.Left + 404, frame.Top + 249});
  EXPECT_EQ(window->GetSize(), MVector2DT<int>(400, 250)) << "a move keeps the size";
  EXPECT_EQ(window->GetPosition(), MVector2DT<int>(frame.Left + 5, frame.Top)) << "the tree takes the new place";
}
