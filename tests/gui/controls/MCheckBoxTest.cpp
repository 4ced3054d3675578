// The check box: normalised bound bytes, two and three states by click and Return, presses outside the visible
// part, the default value by menu or Command, state files (normalised), definitions, and the check-box group with
// boxes and groups destroyed in either order.

#include "gui/controls/MCheckBox.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/controls/MWindows.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
  struct Counter : MEventTarget
  {
    int Count = 0;
    void On(MOnNotifyParams&) { ++Count; }
  };

  MContent Label(char const* text) { return MContent(MStringT<60>(text), MContent::TextOptions()); }

  // Clearing Set marks the storage as holding no given value, and a box made with it starts at 0.
  // That differs from a written own value such as char(7), which is normalised to 2.
  MTypeStorage<char, char> Unwritten()
  {
    MTypeStorage<char, char> s(char(0));
    s.Set = false;
    return s;
  }

  // Builds an event by hand, so that a test can pass it straight to a box's Event without going
  // through the window system.
  MSystemEventParams Record(int kind, int key = 0, std::uint8_t flags = 0)
  {
    MSystemEventParams p;
    p.Kind = kind;
    p.KeyCode = key;
    p.Flags = flags;
    return p;
  }

  class CheckBoxFixture : public ::testing::Test
  {
  protected:
    void SetUp() override { window = bed.MakeWindow(MVector2DT<int>(200, 100)); }
    // The name also serves as the label. Each box made here reports to the same counter, so
    // changes adds up over all boxes of a test, and tests with several boxes compare with an
    // earlier count or allow for the sum.
    MCheckBox& Box(MTypeStorage<char, char> state = Unwritten(), char const* name = "Box")
    {
      auto* box = new MCheckBox(*window, MStringT<60>(name), Label(name), state);
      box->OnChange.Add(&changes, &Counter::On);
      return *box;
    }
    // Destroyed in reverse order: the counter first, then the window, then the test bed.
    MGuiTestBed bed;
    std::unique_ptr<MControl> window;
    Counter changes;
  };
}

TEST_F(CheckBoxFixture, BoundBytesAreNormalisedAtConstruction)
{
  struct Case
  {
    // Negative values become 1, values above 2 become 2, and 0, 1 and 2 stay. So 5 gives 2 and
    // -128 gives 1.
    char stored, normalised;
  } const cases[] = {{5, 2}, {-1, 1}, {char(-128), 1}, {0, 0}, {1, 1}, {2, 2}, {127, 2}};
  for (Case const& c : cases)
  {
    char byte = c.stored;
    MCheckBox& box = Box(MTypeStorage<char, char>::Bind(byte));
    // The caller's own byte is checked, not the box's state: the constructor writes the normalised
    // value back through the binding.
    EXPECT_EQ(byte, c.normalised) << int(c.stored);
    EXPECT_EQ(box.DefaultState, c.normalised);
    EXPECT_TRUE(box.IsBound());
    // The box is bound to a byte that goes out of scope with this pass, so it has to go first.
    delete &box;
  }
  EXPECT_EQ(Box(MTypeStorage<char, char>(char(7))).GetState(), 2) << "a written own value";
  EXPECT_EQ(Box(Unwritten()).GetState(), 0);
  EXPECT_EQ(Box().ControlType, MControlType::Checkbox);
  EXPECT_EQ(Box().LayoutRatio.y, 0);
}

TEST_F(CheckBoxFixture, ClicksAndReturnStepTheStates)
{
  MCheckBox& two = Box();
  auto def = MTest::ParseXml("<checkbox check=\"2\"/>");
  two.LoadDefinition(*def);
  EXPECT_EQ(two.GetState(), 2) << "\"check\" is taken as it is";
  two.Click(MVector2DT<int>());
  EXPECT_EQ(two.GetState(), 0) << "a two-state box at 2 goes to 0";

  MCheckBox& three = Box();
  three.CheckBoxFlags = MCheckBox::ThreeState;
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i)
  {
    // Clicks and Return take turns to show that both step the same state: click 0 to 1, Return 1
    // to 2, click 2 to 0, Return 0 to 1.
    if (i % 2)
      three.Event(Record(13, MSystemEventParams::KeyReturn));
    else
      three.Click(MVector2DT<int>());
    seen.push_back(three.GetState());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(three.Event(Record(14, MSystemEventParams::KeyReturn)), 1);
  EXPECT_EQ(three.GetState(), 1) << "a key up does nothing";
  // One step of the two-state box plus four of the other make 5, so loading the definition and the
  // key up added nothing. The queue is not pumped before the count is read.
  EXPECT_EQ(changes.Count, 5) << "each step runs OnChange at once";
}

TEST_F(CheckBoxFixture, APressOutsideTheVisiblePartDoesNothing)
{
  auto clipped = bed.NewWindow(MVector2DT<int>(100, 60));
  auto* box = new MCheckBox(*clipped, MStringT<60>("Clipped"), Label("Clipped"), Unwritten());
  // The box would reach from column 80 to 139 in a window 100 wide, so at most its first 20
  // columns can show.
  box->SetPosition(MVector2DT<int>(80, 10));
  box->SetSize(MVector2DT<int>(60, 20));
  bed.Open(*clipped);
  MRectT<int> const visible = box->GetVisibleRect();
  ASSERT_FALSE(visible.IsEmpty());
  // The visible part is given in the box's own coordinates, where the last column of the whole box
  // would be 59.
  ASSERT_LT(visible.right, 59) << "the box is cut by its window";
  MSystemEventParams press = Record(MSystemEventParams::LeftDown);
  // Still within the box's width of 60, but in the part that the window cuts off. Testing against
  // the box's size alone would take this for a hit.
  press.Position = MVector2DT<int>(visible.right + 5, 5);
  EXPECT_EQ(box->Event(press), 1) << "handled, not passed on";
  EXPECT_EQ(box->GetState(), 0);
  press.Position = MVector2DT<int>(visible.left + 1, 5);
  box->Event(press);
  EXPECT_EQ(box->GetState(), 1);
}

TEST_F(CheckBoxFixture, TheDefaultValueByMenuOrCommand)
{
  // The setting is shared by the whole program, so the old value is kept and put back in the last
  // line. The 0 makes the right click open the menu.
  char saved = MWindows::RightClickDefault.load();
  MWindows::RightClickDefault.store(0);
  // The written 1 becomes the default state. The click then moves the box to 0, so that a reset
  // can be seen.
  MCheckBox& box = Box(MTypeStorage<char, char>(char(1)));
  box.Click(MVector2DT<int>());
  ASSERT_EQ(box.GetState(), 0);
  changes.Count = 0;

  std::vector<std::vector<std::string>> menus;
  // Instead of opening a menu, the handler notes the titles and returns 1, the answer that picks
  // "Default value". It holds a reference to the local menus, so the previous handler must be back
  // before the test ends.
  auto previous = MPlatform::SetMenuHandler([&](std::string_view, std::vector<MPlatform::MenuEntry> const& entries) {
    menus.emplace_back();
    for (auto const& e : entries)
      menus.back().push_back(e.Title);
    return 1LL;
  });
  box.Event(Record(MSystemEventParams::RightUp));
  EXPECT_EQ(box.GetState(), 1) << "the menu's \"Default value\"";
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0], (std::vector<std::string>{"Default value"})) << "no help text, no \"Help\"";
  box.SetHelpMessage(MStringT<60>("Turns it on."));
  box.Click(MVector2DT<int>());
  box.Event(Record(MSystemEventParams::RightUp));
  EXPECT_EQ(menus.back(), (std::vector<std::string>{"Default value", "Help"}));
  MPlatform::SetMenuHandler(std::move(previous));

  // With Command held the reset is direct; at the default it answers false and notifies nothing.
  box.Click(MVector2DT<int>());
  // Taken after the click that left the default state, so the one change expected next belongs to
  // the reset alone.
  int const before = changes.Count;
  box.Event(Record(MSystemEventParams::RightUp, 0, MSystemEventParams::CommandKey));
  EXPECT_EQ(box.GetState(), 1);
  EXPECT_EQ(menus.size(), 2u) << "no menu";
  EXPECT_EQ(changes.Count, before + 1);
  // The box is already at its default of 1, so there is nothing to reset.
  EXPECT_FALSE(box.Default(nullptr));
  EXPECT_EQ(changes.Count, before + 1);
  MWindows::RightClickDefault.store(saved);
}

TEST_F(CheckBoxFixture, StateFilesAreNormalised)
{
  MCheckBox& box = Box(MTypeStorage<char, char>(char(1)));
  MXmlItem state;
  box.SaveState(state);
  EXPECT_EQ(state.GetAttribute("check", MStringT<60>()), MStringT<60>("1"));
  struct Case
  {
    char const* check;
    // The results follow from cutting the number to a signed byte before normalising: 200 becomes
    // -56 and so 1, while 258 becomes 2.
    int state;
  } const cases[] = {{"0", 0}, {"2", 2}, {"3", 2}, {"200", 1}, {"-1", 1}, {"258", 2}, {nullptr, 1}};
  for (Case const& c : cases)
  {
    MXmlItem item;
    if (c.check)
      item.SetAttribute("check", MStringT<60>(c.check));
    box.LoadState(item);
    // The case without an attribute follows one that left the box at 2, so the 1 really comes from
    // DefaultState and not from the state before.
    EXPECT_EQ(box.GetState(), c.state) << (c.check ? c.check : "absent: DefaultState");
    EXPECT_NO_THROW(box.GetImage(box.GetState()));
  }
  box.Click(MVector2DT<int>());
  box.SetDefaultState();
  EXPECT_EQ(box.GetState(), 1);
  // A null image is the regular answer for an unchecked box, not an error. Only the invalid state
  // 3 below is expected to throw.
  EXPECT_EQ(box.GetImage(0), nullptr);
  // Caught by hand because the message is compared too. The ADD_FAILURE line is reached only if
  // nothing was thrown.
  try
  {
    box.GetImage(3);
    ADD_FAILURE() << "no exception";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(MStringDetail::EncodeUtf8(e.GetMessage()), "Invalid checkbox state to get image to.");
  }
}

TEST_F(CheckBoxFixture, AGroupKeepsTheLastChangedBoxChecked)
{
  MCheckBoxGroup group;
  MCheckBox& a = Box(MTypeStorage<char, char>(char(1)), "A");
  MCheckBox& b = Box(Unwritten(), "B");
  MCheckBox& c = Box(Unwritten(), "C");
  group.Add(a);
  EXPECT_EQ(group.GetSelected(), &a) << "a checked box joining a group without a selection";
  group.Add(b);
  group.Add(c);
  b.Click(MVector2DT<int>());
  // The click checked b, and the group cleared a in return without a click on it.
  EXPECT_EQ(std::vector<int>({a.GetState(), b.GetState(), c.GetState()}), (std::vector<int>{0, 1, 0}));
  int const before = changes.Count;
  // Outside a group, a two-state box goes back to 0 on its second click. Here the group holds it
  // at 1, yet OnChange still runs once for b.
  b.Click(MVector2DT<int>());
  EXPECT_EQ(b.GetState(), 1) << "a second click keeps it checked";
  EXPECT_EQ(changes.Count, before + 1) << "and still fires";
  MCheckBox& d = Box(MTypeStorage<char, char>(char(1)), "D");
  group.Add(d);
  EXPECT_EQ(d.GetState(), 0) << "a checked box joining a group with a selection is cleared";
  EXPECT_EQ(group.GetSelected(), &b);
}

// Boxes and groups destroyed in both orders leave no pointer behind (run under ASan in the sanitizer build).
TEST_F(CheckBoxFixture, BoxesAndGroupsDieInEitherOrder)
{
  {
    MCheckBoxGroup group;
    auto* a = &Box(MTypeStorage<char, char>(char(1)), "A");
    auto* b = &Box(Unwritten(), "B");
    group.Add(*a);
    group.Add(*b);
    // a is the selected box when it dies. The group must drop it both from its list and from its
    // selection, and the click on b then has to work on what is left.
    delete a;
    EXPECT_EQ(group.GetCount(), 1);
    EXPECT_EQ(group.GetSelected(), nullptr);
    b->Click(MVector2DT<int>());
    EXPECT_EQ(group.GetSelected(), b);
  }
  MCheckBox& survivor = Box(Unwritten(), "S");
  {
    MCheckBoxGroup group;
    group.Add(survivor);
    EXPECT_EQ(survivor.GetGroup(), &group);
  }
  EXPECT_EQ(survivor.GetGroup(), nullptr) << "the dead group is forgotten";
  // Clicking after the group's death shows that the box no longer reaches for it and steps as a
  // box on its own.
  survivor.Click(MVector2DT<int>());
  EXPECT_EQ(survivor.GetState(), 1);
  // A box moved to another group leaves the first one.
  MCheckBoxGroup first, second;
  first.Add(survivor);
  second.Add(survivor);
  EXPECT_EQ(first.GetCount(), 0);
  EXPECT_EQ(second.GetCount(), 1);
}

// ---- The check box as a content control --------------------------------------------------------------------------

namespace
{
  MColor const& Shape = MTestStyle::LooksShape;
  MColor const& Blue = MTestStyle::LooksBlue;
  MColor const& Text = MTestStyle::LooksText;

  /// The test bed's style with check boxes painted and laid out by the base style, in known colours.
  struct BoxStyle : MTestStyle
  {
    BoxStyle()
    {
      // Only check boxes go to the base style. The window keeps the test style's flat colour,
      // which the painting test expects as its background.
      BaseLooks = [](int t) { return t == MControlType::Checkbox; };
    }
  };
} // namespace

TEST_F(CheckBoxFixture, TheLabelIsTheContentRightOfTheBox)
{
  // The box measures as its label plus the box (8) and the label space (4), and at least the box's height; its
  // label is painted right of them.
  MContent label = Label("Label");
  std::unique_ptr<MControl> win = bed.NewWindow({200, 100});
  auto* box = new MCheckBox(*win, MStringT<60>("Box"), label, Unwritten());
  // A plain content control with the same label gives the size of the label alone, so the
  // comparison needs no fixed font sizes.
  auto* plain = new MControlContent(*win, MStringT<60>("Plain"), label);
  MControlContent& content = *box;
  EXPECT_EQ(content.ContentAlpha, 180);
  EXPECT_FALSE(box->GetFlag(MControlContent::CapitalsFlag));
  box->SetPosition({0, 0});
  box->SetSize({80, 12});
  bed.Open(*win);
  box->DetectMinimalSize();
  plain->DetectMinimalSize();
  MVector2DT<int> const boxSize = box->GetMinimalSize(), plainSize = plain->GetMinimalSize();
  EXPECT_EQ(boxSize.x, plainSize.x + 12);
  EXPECT_EQ(boxSize.y, std::max(plainSize.y, 8));
  EXPECT_EQ(box->GetClientRect().left, 12);
  // Replacing the content replaces the label.
  MContent other = Label("Other");
  box->SetContent(other);
  EXPECT_EQ(box->GetContent().GetText(), MStringT<60>("Other"));
}

TEST_F(CheckBoxFixture, TheBaseStyleDrawsTheBoxByItsState)
{
  BoxStyle style;
  std::unique_ptr<MControl> win = bed.NewWindow({200, 100});
  win->SetStyle(&style);
  struct Case
  {
    // Each row sets the byte, the look and the expected inner block. An inset of 1 fills all
    // within the border, and the radio button's 2 leaves a ring of background one pixel wide.
    char State;
    bool Radio;
    std::uint32_t Fill; // 0: none
    int Inset;
  };
  std::vector<Case> const cases = {
      {0, false, 0, 1}, {1, false, Blue.GetWord(), 1}, {2, false, Shape.GetWord(), 1},
      {1, true, Blue.GetWord(), 2}, {5, false, Shape.GetWord(), 1}, // a bound byte out of range shows grayed
  };
  // Sized in full before the loop, because each box binds the address of its element. Growing the
  // vector later would move the bytes away from under the boxes.
  std::vector<char> bytes(cases.size());
  std::uint32_t const background = MTestStyle::ColorOf(MControlType::Window).GetWord();
  // Later blocks cover earlier ones, so the order counts: window background, an 8 × 8 block in the
  // text colour, a 6 × 6 block of background that leaves a border of one pixel, then the fill.
  std::vector<MGuiTestBed::ColorBlock> scene = {{MRectT<int>(0, 0, 199, 99), background}};
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    // Boxes are 12 high and 16 apart, so they do not overlap. The fifth starts at 68 and ends at
    // row 79, inside the window's 100 rows.
    int const top = 4 + 16 * int(i);
    auto& box = *new MCheckBox(*win, MStringT<60>("Box"), Label(""), MTypeStorage<char, char>::Bind(bytes[i]));
    box.SetPosition({10, top});
    box.SetSize({60, 12});
    if (cases[i].Radio)
      box.CheckBoxFlags |= MCheckBox::RadioButton;
    // This must come after the constructor, which normalises a bound byte: a 5 written earlier
    // would already be 2, and painting an invalid value would go untested.
    bytes[i] = cases[i].State; // written behind the box's back, as a caller's byte may be
    // The box: 8 × 8 at the left, centred in the 12 rows (top + 2).
    scene.push_back({MRectT<int>(10, top + 2, 17, top + 9), Text.GetWord()});
    scene.push_back({MRectT<int>(11, top + 3, 16, top + 8), background});
    // For the second case top is 20, which gives the fill (11, 23, 16, 28). For the radio button
    // top is 52 and the fill (12, 56, 15, 59), only 4 × 4 pixels.
    int const n = cases[i].Inset;
    if (cases[i].Fill)
      scene.push_back({MRectT<int>(10 + n, top + 2 + n, 17 - n, top + 9 - n), cases[i].Fill});
  }
  bed.Open(*win);
  bed.Paint(*win);
  EXPECT_EQ(bed.CountWrongPixels(*win, 200, 100, scene), 0);
  bed.SaveScreenshotIfAsked(*win, "style_check_boxes");
}
