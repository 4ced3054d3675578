// Buttons: presets, clicks by mouse and Return on the headless window system (capture, queued and modal clicks),
// switching with own, bound and shared storage, contents, fills against Python, definitions and saved state.

#include "gui/support/MGuiTestBed.h"
#include "gui/support/MRecordingDrawer.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDrawerUsingStyle.h"
#include "gui/MFont.h"
#include "gui/controls/MButton.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Each character's Code is cast to one char, so a code that needs more than one byte would lose
  // its high bits. The texts compared in these tests are plain ASCII and come through whole.
  std::string Text(MStringT<60> const& s)
  {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i)
      out += static_cast<char>(s[i].Code);
    return out;
  }

  MContent Plain(char const* text) { return MContent(MStringT<60>(text), MContent::TextOptions()); }

  // Counts clicks and changes apart, so that a test can tell which of the two ran and when. With
  // window set, On also notes the ModalResult found at that moment, which shows whether the
  // handler ran before or after the window got its result. With window null, resultsSeen stays
  // empty.
  struct Log : MEventTarget
  {
    void On(MOnClickParams& p)
    {
      ++clicks;
      positions.push_back(p.Position);
      if (window)
        resultsSeen.push_back(window->ModalResult);
    }
    void Changed(MOnNotifyParams&) { ++changes; }
    int clicks = 0;
    int changes = 0;
    std::vector<MVector2DT<int>> positions;
    MControl* window = nullptr;
    std::vector<int> resultsSeen;
  };

  // Members are destroyed in reverse order: the log goes first, then the window, and the test bed
  // last. button and other are plain pointers that the scene itself never deletes.
  struct Scene
  {
    Scene()
    {
      window = bed.NewWindow({200, 100});
      button = new MButton(*window, MStringT<60>("B"), Plain("Press"));
      button->SetPosition({20, 20});
      // The button covers columns 20 to 79 and rows 20 to 49, and the other one columns 120 to 179
      // in the same rows. So (30, 30) and (40, 35) hit the first, (130, 30) hits the second and
      // (150, 90) hits neither.
      button->SetSize({60, 30});
      other = new MButton(*window, MStringT<60>("C"), Plain("Other"));
      other->SetPosition({120, 20});
      other->SetSize({60, 30});
      bed.Open(*window);
      button->OnClick.Add(&log, &Log::On);
      button->OnChange.Add(&log, &Log::Changed);
    }
    MGuiTestBed bed;
    std::unique_ptr<MControl> window;
    MButton* button;
    MButton* other;
    Log log;
  };
}

TEST(MButton, PresetsCarryTheirTextsModalValuesAndMinimalHeight)
{
  // Declared before the loop so that it outlives the buttons, which are built on the stack and die
  // at the end of each pass.
  MControl root;
  struct Row
  {
    MButton::Preset::Enum preset;
    char const* text;
    // Cancel and Close share 2, so a window's result does not tell them apart. Process has 0, the
    // same value that a definition with an unknown modal name gives.
    int modal;
  } const rows[] = {{MButton::Preset::Ok, "Ok", 1},   {MButton::Preset::Cancel, "Cancel", 2},
                    {MButton::Preset::Close, "Close", 2}, {MButton::Preset::Yes, "Yes", 3},
                    {MButton::Preset::No, "No", 4},   {MButton::Preset::Process, "Process", 0}};
  for (Row const& r : rows)
  {
    MButton b(root, MStringT<60>(), r.preset);
    EXPECT_EQ(Text(b.GetContent().GetText()), r.text);
    EXPECT_EQ(b.ModalValue, r.modal) << r.text;
    EXPECT_EQ(b.MinClientSizeY, 24);
    EXPECT_EQ(b.GetContent().GetAlignment(), 0) << "centred";
    EXPECT_EQ(b.ControlType, MControlType::Button);
    // Process is the one row that carries an icon beside its text, so its kind of image and text
    // side are checked instead of the text flags.
    if (r.preset == MButton::Preset::Process)
    {
      EXPECT_EQ(b.GetContent().GetImageKind(), MContent::ImageIcon);
      EXPECT_EQ(b.GetContent().GetTextSide(), 1) << "the icon left of the text";
    }
    else
    {
      EXPECT_EQ(b.GetContent().GetTextFlagsBits(), 24);
    }
  }
}

TEST(MButton, APressAndAReleaseInsideQueueOneClickAndOneChange)
{
  Scene s;
  s.bed.Down(*s.window, {30, 30});
  // The capture is what lets the button see the moves and the release that happen outside its
  // rectangle.
  EXPECT_TRUE(s.bed.Captured(*s.window)) << "the press captures the mouse";
  EXPECT_TRUE(s.button->GetControlState() & MControlState::Clicked) << "shown pushed";
  // Leaving and coming back before the release still clicks.
  s.bed.Move(*s.window, {150, 90});
  s.bed.Move(*s.window, {40, 35});
  s.bed.Up(*s.window, {40, 35});
  EXPECT_FALSE(s.button->GetControlState() & MControlState::Clicked);
  EXPECT_EQ(s.log.clicks, 0) << "queued, not run at once";
  EXPECT_EQ(s.log.changes, 0);
  // Both counters were still 0 after the release, and this one pump raises both, so click and
  // change went through the queue.
  s.bed.Drain();
  EXPECT_EQ(s.log.clicks, 1);
  EXPECT_EQ(s.log.changes, 1);
  // The point is that of the release, not of the press at (30, 30). Counted from the button's
  // corner at (20, 20) it would have been (20, 15).
  EXPECT_EQ(s.log.positions.back(), (MVector2DT<int>(40, 35))) << "window coordinates";

  // A release outside clicks nothing, also not the control under it.
  Log otherLog;
  // otherLog is declared after the scene and so dies before the button that refers to it. The
  // button drops the handlers of a dead target, as the next test relies on.
  s.other->OnClick.Add(&otherLog, &Log::On);
  s.bed.Down(*s.window, {30, 30});
  // The point lies on the other button, but the capture sends the release to the one that was
  // pressed.
  s.bed.Up(*s.window, {130, 30});
  s.bed.Drain();
  EXPECT_EQ(s.log.clicks, 1);
  EXPECT_EQ(otherLog.clicks, 0);

  // Command + Option without Shift: swallowed, nothing pushed, nothing clicked.
  EXPECT_EQ(s.bed.Down(*s.window, {30, 30}, 0, 0x30), 1);
  EXPECT_FALSE(s.button->GetControlState() & MControlState::Clicked);
  s.bed.Up(*s.window, {30, 30}, 0, 0x30);
  s.bed.Drain();
  EXPECT_EQ(s.log.clicks, 1);
  // With Shift too it is an ordinary press.
  s.bed.Click(*s.window, {30, 30}, 0, 0x70);
  s.bed.Drain();
  EXPECT_EQ(s.log.clicks, 2);
}

TEST(MButton, AButtonMadeWithAHandlerRunsItOnClickUntilTheTargetDies)
{
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.NewWindow({200, 100});
  // Kept on the heap so that the target can be destroyed while the button that calls it lives on.
  auto log = std::make_unique<Log>();
  auto* button = new MButton(*window, MStringT<60>("Handled"), Plain("Go"), log.get(), &Log::On);
  button->SetPosition({20, 20});
  button->SetSize({60, 30});
  // No target: a plain button.
  auto* bare = new MButton(*window, MStringT<60>("Bare"), Plain("Bare"), static_cast<Log*>(nullptr), &Log::On);
  bare->SetPosition({120, 20});
  bare->SetSize({60, 30});
  bed.Open(*window);
  EXPECT_EQ(button->GetContent().GetText(), MStringT<60>("Go"));
  bed.Click(*window, {30, 30});
  bed.Drain();
  EXPECT_EQ(log->clicks, 1);
  EXPECT_EQ(log->positions.back(), (MVector2DT<int>(30, 30)));
  bed.Click(*window, {130, 30});
  bed.Drain();
  EXPECT_EQ(log->clicks, 1) << "the bare button has no handler";
  // The target dies: its handler goes with it, so a later click is safe and runs nothing.
  log.reset();
  bed.Click(*window, {30, 30});
  bed.Drain();
  // The counter died with the log, so no value is left to compare. The test is passed when the
  // click and the pump get through without calling the dead target.
  SUCCEED();
}

TEST(MButton, ReturnOnAFocusedButtonClicksOnItsRelease)
{
  Scene s;
  s.button->SetFocus();
  // The test stops here if the focus did not arrive, since the key events below are meant for the
  // focused control.
  ASSERT_EQ(s.window->GetFocusedControl(), s.button);
  EXPECT_EQ(s.bed.KeyDown(*s.window, 13), 1);
  EXPECT_TRUE(s.button->GetControlState() & MControlState::Clicked);
  // Pumping between the key down and the key up proves that the press alone queued nothing.
  // Without it, a click queued too early would look the same as one from the release.
  s.bed.Drain();
  EXPECT_EQ(s.log.clicks, 0);
  EXPECT_EQ(s.bed.KeyUp(*s.window, 13), 1);
  s.bed.Drain();
  EXPECT_EQ(s.log.clicks, 1);
  EXPECT_FALSE(s.button->GetControlState() & MControlState::Clicked);
}

TEST(MButton, AModalButtonRunsItsHandlersAtOnceAndThenEndsItsWindow)
{
  Scene s;
  s.button->ModalValue = MModalValue::Yes;
  s.log.window = s.window.get();
  // A known start value makes the order visible: the handler must see this 0. Had the button ended
  // the window first, resultsSeen would hold the Yes value instead.
  s.window->ModalResult = 0;
  s.bed.Click(*s.window, {30, 30});
  EXPECT_EQ(s.log.clicks, 1) << "at once, before the queue is pumped";
  EXPECT_EQ(s.log.resultsSeen, (std::vector<int>{0})) << "the handler ran before the end";
  EXPECT_EQ(s.window->ModalResult, MModalValue::Yes);
  s.bed.Drain();
  // Still 1 after pumping, so the click that ran directly was not queued a second time.
  EXPECT_EQ(s.log.clicks, 1);
  EXPECT_EQ(s.log.changes, 1) << "the change is still queued";
}

TEST(MButton, SharedValueStorageMakesRadioButtons)
{
  MControl root;
  // 5 is neither button's switched value, so both start unswitched.
  int selected = 5;
  MButton a(root, MStringT<60>("A"), Plain("a"), nullptr);
  MButton b(root, MStringT<60>("B"), Plain("b"), nullptr);
  MButton* buttons[] = {&a, &b};
  for (int i = 0; i < 2; ++i)
  {
    buttons[i]->SetValueStorage(&selected);
    // With an int as storage, a button counts as switched while the int equals its own value.
    // Clicking a writes 0 and clicking b writes 1, which switches a off without touching a itself.
    buttons[i]->SetSwitchedValue(i);
  }
  EXPECT_FALSE(a.IsSwitched());
  a.Click({0, 0});
  EXPECT_EQ(selected, 0);
  EXPECT_TRUE(a.IsSwitched());
  a.Click({0, 0});
  EXPECT_EQ(selected, 0) << "a second click keeps it selected";
  b.Click({0, 0});
  EXPECT_EQ(selected, 1);
  EXPECT_FALSE(a.IsSwitched());
  b.SetButtonFlag(MButton::ButtonFlag::Unswitchable, true);
  b.Click({0, 0});
  // -1 equals neither 0 nor 1, so now no button of the pair is selected.
  EXPECT_EQ(selected, -1) << "an unswitchable button writes its unswitched value";
  a.SetSwitched(0);
  EXPECT_EQ(selected, 0) << "SetSwitched(0) on an unselected button selects it";

  // Own and bound bytes.
  char outside = 0;
  // Bound to a char, the switch flips between 0 and 1 on each click, unlike the shared int above,
  // where a second click kept the value.
  MButton c(root, MStringT<60>("C"), Plain("c"), &outside);
  c.Click({0, 0});
  EXPECT_EQ(outside, 1);
  c.Click({0, 0});
  EXPECT_EQ(outside, 0);
  // Without a fourth argument there is no switch storage, and Click leaves the button unswitched.
  MButton push(root, MStringT<60>("P"), Plain("p"));
  push.Click({0, 0});
  EXPECT_FALSE(push.IsSwitched()) << "a push button does not switch";
}

TEST(MButton, FillsOfButtonsWithoutBackgroundAgreeWithPython)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  MControl root;
  MButton b(root, MStringT<60>("B"), Plain("b"));
  std::vector<int> const alphas = {0, 1, 2, 127, 128, 229, 254, 255};
  std::ostringstream in;
  // These loops write 8 × 8 × 8 × 3 = 1536 requests. The loops that compare must run in exactly
  // the same order, because the answers are matched by line position alone.
  for (int sa : alphas)
    for (int ca : alphas)
      for (int ba : alphas)
        for (int state : {0, 1, 2})
          in << "buttonfill " << sa << ' ' << ca << ' ' << ba << ' ' << state << '\n';
  MPythonOracle oracle("tests/gui/controls/content_controls_oracle.py");
  oracle.Input(in.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream out(oracle.Output());
  // The script is given the index 0, 1 or 2, while GetFillAlpha takes the flags found at that
  // index: at rest, hovered or pressed.
  int const states[] = {MControlState::Enabled, MControlState::Enabled | MControlState::Highlighted,
                        MControlState::Enabled | MControlState::Clicked};
  for (int sa : alphas)
    for (int ca : alphas)
      for (int ba : alphas)
        for (int state : {0, 1, 2})
        {
          b.ClickedAlpha = static_cast<unsigned char>(ca);
          b.BackgroundAlpha = static_cast<unsigned char>(ba);
          std::string expected;
          // If the script answers with too few lines, expected stays empty and matches no number,
          // so a short output fails instead of passing unnoticed.
          std::getline(out, expected);
          EXPECT_EQ(std::to_string(b.GetFillAlpha(states[state], static_cast<unsigned char>(sa))), expected)
              << sa << ' ' << ca << ' ' << ba << ' ' << state;
        }

  // With the defaults and an opaque shape colour: 230 pressed (in the contrast colour; the written rule's value),
  // 30 hovered, nothing at rest.
  b.ClickedAlpha = b.BackgroundAlpha = 255;
  b.SetShowBackground(0);
  // Rectangles include their last column and row, so a size of 10 × 8 gives the fill (0, 0, 9, 7).
  b.SetSize({10, 8});
  MRecordingDrawer d;
  d.Colors[MStdColor::Shape] = MColor(0, 0, 0, 255);
  b.PaintBackground(d);
  EXPECT_TRUE(d.Calls.empty()) << "nothing at rest";
  // Setting the flag directly stands in for a mouse press, so this part needs neither a window nor
  // events. The shape colour is opaque black, hence the white contrast colour in the expected
  // fill.
  b.SetButtonFlag(MButton::ButtonFlag::MousePushed, true);
  b.PaintBackground(d);
  // The recorder is not cleared between the two paints, so the single fill belongs to the pushed
  // one.
  ASSERT_EQ(d.Of("fill").size(), 1u);
  EXPECT_EQ(d.Of("fill")[0].Color, MColor(255, 255, 255, 230));
  EXPECT_EQ(d.Of("fill")[0].Rect, (MRectT<int>(0, 0, 9, 7)));
  EXPECT_TRUE(b.GetFlag(MControlContent::InvertedFlag)) << "the inverted flag follows the clicked state";
  EXPECT_EQ(b.GetFillAlpha(MControlState::Enabled | MControlState::Highlighted, 255), 30);
  EXPECT_EQ(b.GetFillAlpha(MControlState::Enabled, 255), 0);
}

TEST(MButton, AColouredSwitchIsGreenWhileSwitchedAndRedOtherwise)
{
  MControl root;
  MButton b(root, MStringT<60>("B"), Plain("b"), nullptr);
  b.SetButtonFlag(MButton::ButtonFlag::ButtonColored, true);
  MRecordingDrawer d;
  // ColorizeColor is brought up to date by painting the background, so each check paints first. A
  // new switch starts unswitched and therefore red.
  b.PaintBackground(d);
  EXPECT_EQ(b.ColorizeColor, MColor(255, 0, 0, 255));
  b.SetSwitched(1);
  b.PaintBackground(d);
  EXPECT_EQ(b.ColorizeColor, MColor(0, 255, 0, 255));
}

TEST(MButton, TheAdaptiveContentShowsOnlyWhereItFits)
{
  // The inner block makes the font, the drawer and the button die before MFont::Close runs at the
  // end.
  MFont::Init();
  {
    MFont font;
    MFontDescriptor desc;
    // The test needs this font file to be present. No pixel sizes are written down: the limits are
    // measured with the same font.
    desc.SetPath(MString("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    desc.SetFaceName(MString("DejaVu Sans Book"));
    font.Load(desc, -14, 0);
    struct Style : MBaseStyle
    {
      MFont* f = nullptr;
      // The same font is returned for each request, so the button measures its text exactly as
      // font.GetTextSize does below.
      MFont& GetFont(MStdFont::Enum, MControl*, MControlState::Set) override { return *f; }
    } style;
    style.f = &font;
    MDrawerUsingStyle<MDrawerToMBitmap> drawer;
    drawer.Style = &style;
    MControl root;
    MButton b(root, MStringT<60>("B"), Plain("Go"));
    b.SetAdaptiveContent(Plain("Go somewhere far"));
    b.SetButtonFlag(MButton::ButtonFlag::AdaptiveOn, true);
    MVector2DT<int> const wide = font.GetTextSize(MStringT<60>("Go somewhere far"));
    EXPECT_EQ(Text(b.GetContent(&drawer, wide).GetText()), "Go somewhere far");
    // The limit is tested from both sides: the exact size still fits, and one pixel less in width
    // or in height falls back to the normal content.
    EXPECT_EQ(Text(b.GetContent(&drawer, {wide.x - 1, wide.y}).GetText()), "Go");
    EXPECT_EQ(Text(b.GetContent(&drawer, {wide.x, wide.y - 1}).GetText()), "Go");
    EXPECT_EQ(Text(b.GetContent(nullptr, {1000, 1000}).GetText()), "Go") << "measuring never takes it";
    // The secondary content wins over the switched one; the switched one shows while the byte is set.
    b.SetButtonFlag(MButton::ButtonFlag::AdaptiveOn, false);
    b.SetSwitchedContent(Plain("On"));
    // Having a switched content is not enough, because the button is still unswitched.
    EXPECT_EQ(Text(b.GetContent(&drawer, wide).GetText()), "Go");
    b.SetSwitched(1);
    EXPECT_EQ(Text(b.GetContent(&drawer, wide).GetText()), "On");
    b.SetSecondaryContent(Plain("Lit"));
    *b.SecondaryShown.Pointer = 1;
    // The button is still switched, so "On" would show here if the secondary content did not come
    // first.
    EXPECT_EQ(Text(b.GetContent(&drawer, wide).GetText()), "Lit");
    font.Clear();
  }
  MFont::Close();
}

TEST(MButton, DefinitionsAndSavedState)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({200, 100});
  MXmlItem root(MString("window"));
  MXmlItem& item = *root.AddSubItem(MString("button"));
  // Attributes are set as typed values, not parsed from text. The order of the two sub-items
  // becomes the child order, so this button is child 0 and the faulty one child 1.
  item.SetAttribute(MStringAndHashT<24>("text"), MVariant(MString("Go")));
  item.SetAttribute(MStringAndHashT<24>("switchable"), MVariant(char(1)));
  item.SetAttribute(MStringAndHashT<24>("switched"), MVariant(char(1)));
  item.SetAttribute(MStringAndHashT<24>("modalvalue"), MVariant(MString("yes")));
  item.SetAttribute(MStringAndHashT<24>("showbackground"), MVariant(char(0)));
  item.SetAttribute(MStringAndHashT<24>("alignment"), MVariant(MString("left,top")));
  MXmlItem& bad = *root.AddSubItem(MString("button"));
  bad.SetAttribute(MStringAndHashT<24>("modalvalue"), MVariant(MString("maybe")));
  window->LoadDefinition(root);
  ASSERT_EQ(window->GetChildCount(), 2);
  // A cast to a reference throws if the loader made another type, which fails the test at this
  // point.
  auto& b = dynamic_cast<MButton&>(window->GetChild(0));
  EXPECT_EQ(Text(b.GetContent().GetText()), "Go");
  EXPECT_EQ(b.GetContent().GetAlignment(), 0) << "a button centres its content";
  EXPECT_TRUE(b.GetButtonFlag(MButton::ButtonFlag::Switchable));
  EXPECT_TRUE(b.IsSwitched());
  EXPECT_EQ(b.ModalValue, MModalValue::Yes);
  EXPECT_EQ(b.ControlType, MControlType::Nobackground);
  EXPECT_EQ(dynamic_cast<MButton&>(window->GetChild(1)).ModalValue, 0) << "an unknown name gives none";

  MXmlItem state(MString("state"));
  EXPECT_TRUE(b.SaveState(state));
  ASSERT_TRUE(state.HasAttribute(MStringAndHashT<24>("switched")));
  // GetAttribute() takes no name and reads the attribute that HasAttribute has just found, so the
  // two calls must stay together in this order.
  EXPECT_EQ(state.GetAttribute().GetInt32(), 1);
  // Switched off first, so that the state read afterwards can only come from the loaded item.
  b.SetSwitched(0);
  b.LoadState(state);
  EXPECT_TRUE(b.IsSwitched());

  // The int holds 3 and the button's value is 7, so it counts as unswitched and saves 0. Loading a
  // 1 then writes 7 into the int, neither the 1 nor the old 3.
  int selected = 3;
  b.SetValueStorage(&selected);
  b.SetSwitchedValue(7);
  MXmlItem stored(MString("state"));
  b.SaveState(stored);
  ASSERT_TRUE(stored.HasAttribute(MStringAndHashT<24>("switched")));
  EXPECT_EQ(stored.GetAttribute().GetInt32(), 0) << "0 or 1, not the integer";
  stored.SetAttribute(MStringAndHashT<24>("switched"), MVariant(1));
  b.LoadState(stored);
  EXPECT_EQ(selected, 7);

  MButton plain(*window, MStringT<60>("P"), Plain("p"));
  MXmlItem none(MString("state"));
  plain.SaveState(none);
  EXPECT_FALSE(none.HasAttribute(MStringAndHashT<24>("switched")));
}
