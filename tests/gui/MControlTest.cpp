/*
 * Builds small control trees and checks what must stay true while controls are flagged, sorted,
 * moved and deleted: child lists, the pre-order ring, focus, hover and capture paths, layout
 * membership, labels and window ownership. A control joins the tree through the parent given to
 * its constructor; children made with new are deleted by their parent, while windows live on the
 * stack and go at the end of their scope. The root is declared before the windows, so it outlives
 * them. Where order matters, control destructors and event handlers write to one shared log that
 * is compared as a whole sequence.
 */
#include "gui/MControl.h"
#include "gui/MControlList.h"

#include "gui/MLayout.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  // Narrows character by character, which loses nothing for the plain ASCII IDs used in these
  // tests.
  std::string Text(MStringT<60> const& s)
  {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i)
      out += static_cast<char>(s[i]);
    return out;
  }

  /// A control that writes what happens to it into a shared log.
  struct Logged : MControl
  {
    Logged(MControl& parent, char const* id, std::vector<std::string>& log)
        : MControl(parent, MStringT<60>(id)), log(log)
    {
    }
    // The body runs while the base part is still whole, so the ID can still be read. It is also
    // written before anything the base destructor does.
    ~Logged() override { log.push_back("~" + Text(GetID())); }
    // Called on a child whose parent is being destroyed. A control deleted directly with delete
    // writes no such entry, as P shows in DestructionOrder.
    void BeforeDestruction() override { log.push_back("before " + Text(GetID())); }
    // Held by reference and written to by the destructor, so the vector must still exist when the
    // last Logged control goes.
    std::vector<std::string>& log;
  };

  // Has to be given its log before an event it is added to fires, since On dereferences the
  // pointer without a check.
  struct DestroyWatcher : MEventTarget
  {
    std::vector<std::string>* log = nullptr;
    void On(MOnNotifyParams& params) { log->push_back("destroy " + Text(params.GetControl()->GetID())); }
  };
}

TEST(MControl, AControlUnderTheRootIsAWindow)
{
  MControl root;
  EXPECT_TRUE(root.IsRoot());
  EXPECT_EQ(Text(root.GetID()), "IDNotDefined");
  MControl window(root, MStringT<60>("MainWindow"));
  EXPECT_TRUE(window.IsTopLevel());
  EXPECT_EQ(&window.GetWindow(), &window);
  // The root was passed as the parent, yet a window reports none: the root only marks its children
  // as windows and does not list them.
  EXPECT_EQ(window.GetParent(), nullptr);
  EXPECT_EQ(root.GetChildCount(), 0) << "the root's list stays empty";
  EXPECT_FALSE(window.IsRoot());

  auto* panel = new MControl(window, MStringT<60>("Panel"));
  auto* knob = new MControl(*panel, MStringT<60>("Knob"));
  EXPECT_EQ(panel->GetParent(), &window);
  EXPECT_EQ(&knob->GetWindow(), &window);
  EXPECT_FALSE(knob->IsTopLevel());
  ASSERT_EQ(window.GetChildCount(), 1);
  EXPECT_EQ(&window.GetChild(0), panel);
  // Counts all descendants, Panel and Knob, whereas GetChildCount above sees Panel alone.
  EXPECT_EQ(window.GetSubControlTotalCount(), 2);
  // With one child only index 0 is valid; the index just past the end and a negative one both
  // throw.
  EXPECT_THROW(window.GetChild(1), MException);
  EXPECT_THROW(window.GetChild(-1), MException);

  // A null parent has the same effect as the root: the control is a window.
  MControl alone(nullptr, MStringT<60>("Alone"));
  EXPECT_TRUE(alone.IsTopLevel());
}

TEST(MControl, FlagDefaults)
{
  // Every bit of both sets with its default; flags2 bit 19 follows the global switch at construction.
  struct Row
  {
    // Chooses the set the bit belongs to: false for the 64 bits read by GetFlag, true for the 32
    // bits read by GetFlag2.
    bool Second;
    int Bit;
    bool On;
  } rows[] = {
      {false, 0, false},  {false, 1, true},   {false, 2, true},   {false, 3, true},   {false, 4, false},
      {false, 9, true},   {false, 12, true},  {false, 13, false}, {false, 20, false}, {false, 22, true},
      {false, 23, true},  {false, 30, true},  {false, 31, true},  {false, 32, true},  {false, 36, false},
      {false, 40, true},  {false, 41, true},  {false, 45, true},  {false, 49, true},  {false, 50, false},
      {false, 51, true},  {false, 53, true},  {false, 54, true},  {false, 55, false}, {false, 56, true},
      {false, 63, false}, {true, 0, true},    {true, 1, true},    {true, 2, false},   {true, 6, false},
      {true, 11, true},   {true, 12, true},   {true, 13, true},   {true, 14, true},   {true, 15, true},
      {true, 16, true},   {true, 17, false},  {true, 19, false},  {true, 20, true},   {true, 21, false},
      {true, 22, true},   {true, 23, false},  {true, 24, true},   {true, 25, true},   {true, 26, true},
      {true, 27, true},   {true, 28, false},  {true, 31, false},
  };
  MControl root;
  MControl window(root, MStringT<60>("W"));
  int onFlags = 0, onFlags2 = 0;
  for (Row const& row : rows)
  {
    bool value = row.Second ? window.GetFlag2(row.Bit) : window.GetFlag(row.Bit);
    EXPECT_EQ(value, row.On) << (row.Second ? "flags2 bit " : "flags bit ") << row.Bit;
  }
  // The table lists only some of the bits. It has 18 rows that are on in the first set and 14 in
  // the second, so equal totals over all bits prove that no unlisted bit is on.
  for (int bit = 0; bit < 64; ++bit)
    onFlags += window.GetFlag(bit);
  for (int bit = 0; bit < 32; ++bit)
    onFlags2 += window.GetFlag2(bit);
  EXPECT_EQ(onFlags, 18) << "no default beyond the table";
  EXPECT_EQ(onFlags2, 14);
  EXPECT_TRUE(root.GetFlag(0));
  EXPECT_TRUE(window.IsEnabled() && window.IsVisible());

  // The switch is read while a control is constructed, so it is turned on for this one constructor
  // and off again at once. It is static, and left on it would change the defaults of controls made
  // later.
  MControl::CloseModalWindowsOnDeactivation = true;
  MControl later(root, MStringT<60>("L"));
  MControl::CloseModalWindowsOnDeactivation = false;
  EXPECT_TRUE(later.GetFlag2(19));
  // Defaults again: bits 30 and 31 of flags2 survive, the ID goes back.
  later.SetFlag2(31, true);
  later.SetFlag(13, true);
  // Bit 19 is taken from the switch again, which is off by now, so it drops to false although the
  // control was built with it on.
  later.SetupStateDefaults();
  EXPECT_TRUE(later.GetFlag2(31));
  EXPECT_FALSE(later.GetFlag(13));
  EXPECT_FALSE(later.GetFlag2(19));
  EXPECT_EQ(Text(later.GetID()), "IDNotDefined");
}

TEST(MControl, VisibleAndEnabledAreFlagBitsAndLabelsFollow)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  auto* knob = new MControl(window, MStringT<60>("Knob"));
  auto* label = new MControl(window, MStringT<60>("Label"));
  knob->SetLabel(label);
  // The return value says whether anything changed: true for the first hiding, false for the
  // repeated one further down.
  EXPECT_TRUE(knob->SetVisible(0));
  // Bit 3 holds visibility and bit 1, checked further down, holds the enabled state, so the
  // setters and the raw flags must agree.
  EXPECT_FALSE(knob->GetFlag(3));
  EXPECT_FALSE(label->IsVisible());
  EXPECT_FALSE(knob->SetVisible(0));
  knob->SetEnabled(0);
  EXPECT_FALSE(knob->GetFlag(1));
  EXPECT_FALSE(label->IsEnabled());
  knob->SetFlag(2, false);
  // Bit 2 is a permission and not a state. Clearing it makes SetVisible(1) refuse, and the control
  // stays hidden.
  EXPECT_FALSE(knob->SetVisible(1)) << "without flags bit 2 a control is never shown";
  EXPECT_FALSE(knob->IsVisible());
  EXPECT_EQ(knob->GetInvalidateCount(), 1) << "hiding outside an initialised window asks for no repaint";
}

TEST(MControl, AControlListEnablesAndDisablesEachOfItsControls)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  auto* depth = new MControl(window, MStringT<60>("Depth"));
  auto* clear = new MControl(window, MStringT<60>("Clear"));
  auto* other = new MControl(window, MStringT<60>("Other"));
  auto* label = new MControl(window, MStringT<60>("Label"));
  clear->SetLabel(label);
  // The null entry in the middle checks that the list steps over it and still reaches clear behind
  // it.
  MControlList samples{depth, nullptr, clear};
  samples.SetEnabled(0);
  EXPECT_FALSE(depth->IsEnabled());
  EXPECT_FALSE(clear->IsEnabled());
  EXPECT_FALSE(label->IsEnabled()) << "labels follow as for a single control";
  EXPECT_TRUE(other->IsEnabled());
  // Taken after the first disabling, so the second SetEnabled(0) has to leave this number as it
  // is.
  int const repaints = depth->GetInvalidateCount();
  samples.SetEnabled(0);
  EXPECT_EQ(depth->GetInvalidateCount(), repaints) << "unchanged: nothing happens";
  samples.SetEnabled(1);
  EXPECT_TRUE(depth->IsEnabled());
  EXPECT_TRUE(clear->IsEnabled());
}

TEST(MControl, CompoundIDs)
{
  MControl root;
  MControl window(root, MStringT<60>("MainWindow"));
  auto* panel = new MControl(window, MStringT<60>("Panel"));
  auto* knob = new MControl(*panel, MStringT<60>("Knob"));
  auto* unnamed = new MControl(*panel, MStringT<60>(""));
  auto* inner = new MControl(*unnamed, MStringT<60>("Inner"));
  // Each ID from the window down is cut to its first three characters, and the pieces are joined
  // with an underscore.
  EXPECT_EQ(Text(knob->GetCompoundID(3)), "Mai_Pan_Kno");
  EXPECT_EQ(Text(knob->GetCompoundID(100)), "MainWindow_Panel_Knob");
  // The path is MainWindow, Panel, an empty ID, Inner. The empty piece is dropped together with
  // its separator, so no double underscore appears.
  EXPECT_EQ(Text(inner->GetCompoundID(2)), "Ma_Pa_In") << "an empty cut ID adds no \"_\"";
  // A length of 0 cuts every piece to nothing, so no separators are left either.
  EXPECT_EQ(Text(knob->GetCompoundID(0)), "");
  EXPECT_EQ(Text(window.GetCompoundID(4)), "Main");
}

TEST(MControl, ChainIsAPreOrderRing)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  auto* a = new MControl(window, MStringT<60>("A"));
  auto* a1 = new MControl(*a, MStringT<60>("A1"));
  auto* a2 = new MControl(*a, MStringT<60>("A2"));
  // Made after A2 but placed under A1, so the ring can only match the expectation if it follows
  // the tree and not the order of creation.
  auto* a11 = new MControl(*a1, MStringT<60>("A11"));
  auto* b = new MControl(window, MStringT<60>("B"));
  a2->ActualiseControlChain(); // from any control: the whole window
  // Pre-order: a control comes before its children, and its whole subtree comes before its next
  // sibling. The modulo in the loop checks that the last control, B, leads back to the window.
  std::vector<MControl*> expected{&window, a, a1, a11, a2, b};
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    EXPECT_EQ(expected[i]->GetNext(), expected[(i + 1) % expected.size()]) << Text(expected[i]->GetID());
    EXPECT_EQ(expected[(i + 1) % expected.size()]->GetPrevious(), expected[i]);
  }
  // A control that goes leaves the ring closed.
  delete a2;
  // The neighbours are joined by the destructor itself; the chain is not rebuilt in between.
  EXPECT_EQ(a11->GetNext(), b);
  EXPECT_EQ(b->GetPrevious(), a11);
}

TEST(MControl, DestroyControlsKeepsMarkedLaterChildren)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  // The children log into this vector when they are destroyed, so the window has to be emptied
  // before the vector goes. The last DestroyControls(0) does that.
  std::vector<std::string> log;
  std::vector<MControl*> children;
  for (char const* id : {"C0", "C1", "C2", "C3", "C4"})
    children.push_back(new Logged(window, id, log));
  children[0]->SetFlag(20, false);
  // Bit 20 is the mark that spares a child when the destruction starts at a later index than its
  // own first place, as with DestroyControls(2) below.
  children[3]->SetFlag(20, true);
  new Logged(*children[2], "C2a", log);
  children[4]->SetFocusPath();
  EXPECT_EQ(window.GetFocusedControl(), children[4]);
  // Starts at index 2: C2 and C4 go, C3 is spared by its mark, and C0 and C1 lie before the start.
  // The result is true because C4 held the focus, and it is false further down, where no control
  // is focused any more.
  EXPECT_TRUE(window.DestroyControls(2)) << "the focused control went";
  EXPECT_EQ(window.GetFocusedControl(), nullptr);
  ASSERT_EQ(window.GetChildCount(), 3);
  EXPECT_EQ(&window.GetChild(0), children[0]);
  EXPECT_EQ(&window.GetChild(1), children[1]);
  EXPECT_EQ(&window.GetChild(2), children[3]);
  EXPECT_EQ(log, (std::vector<std::string>{"~C2a", "~C2", "~C4"})) << "a child's own children go first";
  log.clear();
  EXPECT_FALSE(window.DestroyControls(0)) << "from index 0 the mark keeps nothing";
  EXPECT_EQ(window.GetChildCount(), 0);
  // C0, C1 and the marked C3 were left, so three entries prove that the mark did not hold this
  // time.
  EXPECT_EQ(log.size(), 3u);
}

TEST(MControl, SetParent)
{
  MControl root;
  MControl first(root, MStringT<60>("First"));
  MControl second(root, MStringT<60>("Second"));
  auto* panel = new MControl(first, MStringT<60>("Panel"));
  auto* knob = new MControl(*panel, MStringT<60>("Knob"));
  MLayoutSide& side = MLayoutSide::Create(first, MSide::Left);
  side.Add(*panel);
  // Bit 17 says that a control is in a layout: Add sets it, and the move to another parent below
  // clears it.
  EXPECT_TRUE(panel->GetFlag(17));
  // Gives the focus to a grandchild, so the move of Panel has to clear a focus that lies deeper
  // than the moved control.
  knob->SetFocusPath();

  // Must return before any detaching, or the control would lose its place in the layout and its
  // focus on the way.
  panel->SetParent(&first); // the same parent: nothing changes
  EXPECT_EQ(side.GetCount(), 1);
  EXPECT_EQ(first.GetFocusedControl(), knob);

  panel->SetParent(&second);
  EXPECT_EQ(first.GetChildCount(), 0);
  ASSERT_EQ(second.GetChildCount(), 1);
  // Knob was not touched itself; it gets the new window because the whole subtree moves with
  // Panel.
  EXPECT_EQ(&knob->GetWindow(), &second);
  EXPECT_EQ(side.GetCount(), 0) << "the control left its old layout";
  EXPECT_FALSE(panel->GetFlag(17));
  EXPECT_EQ(first.GetFocusedControl(), nullptr) << "the old window forgets the control that left";
  // Knob is a child of Panel, so taking it as the parent would close a loop that no walk up to the
  // window could leave.
  EXPECT_THROW(panel->SetParent(knob), MException) << "no cycles";

  // A null parent turns the panel into a window of its own, and its subtree now reports it as its
  // window.
  panel->SetParent(nullptr);
  EXPECT_TRUE(panel->IsTopLevel());
  EXPECT_EQ(&knob->GetWindow(), panel);
  EXPECT_EQ(second.GetChildCount(), 0);
  panel->SetParent(&root); // the root counts as no parent: nothing changes
  EXPECT_TRUE(panel->IsTopLevel());
  delete panel; // a window belongs to whoever made it
}

TEST(MControl, DestructionOrder)
{
  std::vector<std::string> log;
  DestroyWatcher watcher;
  watcher.log = &log;
  MControl root;
  {
    MControl window(root, MStringT<60>("W"));
    auto* panel = new Logged(window, "P", log);
    auto* a = new Logged(*panel, "A", log);
    new Logged(*panel, "B", log);
    new Logged(*a, "A1", log);
    // Only P and A are watched, so the log holds destroy entries for these two and none for B or
    // A1.
    panel->OnDestroy.Add(&watcher, &DestroyWatcher::On);
    a->OnDestroy.Add(&watcher, &DestroyWatcher::On);
    MControl owned(root, MStringT<60>("Owned"));
    owned.SetOwnerWindow(&window);
    EXPECT_EQ(window.GetOwnedWindows().size(), 1u);
    window.SetFlag(5, true);
    // P logs its own destructor and then its destroy event. After that it announces the
    // destruction to both children, A and B, before deleting either. A then goes completely,
    // including A1, before B's turn comes.
    delete panel;
    EXPECT_TRUE(window.GetFlag(5)) << "the window's initialised flag comes back";
    EXPECT_EQ(window.GetChildCount(), 0);
    // Releasing the owner and setting it again must leave a single entry in the owner's list. As
    // owned is declared after window, it is destroyed first and has to take that entry out.
    owned.SetOwnerWindow(nullptr);
    owned.SetOwnerWindow(&window);
  }
  // A derived destructor's body runs before the base's steps: "~X" marks that, "destroy X" the destroy event.
  EXPECT_EQ(log, (std::vector<std::string>{"~P", "destroy P", "before A", "before B", "~A", "destroy A", "before A1",
                                           "~A1", "~B"}));
}

TEST(MControl, OwnedWindowsAreDetachedWhenTheOwnerGoes)
{
  MControl root;
  MControl owned(root, MStringT<60>("Owned"));
  {
    MControl owner(root, MStringT<60>("Owner"));
    owned.SetOwnerWindow(&owner);
    // The link is kept on both sides, and the end of this scope tests one direction: the owner's
    // destructor has to clear the pointer held by the window that survives.
    EXPECT_EQ(owned.GetOwnerWindow(), &owner);
  }
  EXPECT_EQ(owned.GetOwnerWindow(), nullptr);
  MControl other(root, MStringT<60>("Other"));
  // After its first owner has gone, the window can be given a new one. The next scope then tests
  // the other direction, where the owned window is destroyed first.
  owned.SetOwnerWindow(&other);
  {
    MControl gone(root, MStringT<60>("Gone"));
    gone.SetOwnerWindow(&other);
  }
  EXPECT_EQ(other.GetOwnedWindows(), (std::vector<MControl*>{&owned})) << "an owned window that goes leaves the list";
}

TEST(MControl, ADyingControlLeavesNoReferenceBehind)
{
  // A hovered, focused, captured default button in a panel, with a label and a collapse ring: once deleted nothing
  // may point at it (under AddressSanitizer any later use would be reported).
  MControl root;
  MControl window(root, MStringT<60>("W"));
  auto* panel = new MControl(window, MStringT<60>("Panel"));
  auto* button = new MControl(*panel, MStringT<60>("Button"));
  auto* inner = new MControl(*button, MStringT<60>("Inner"));
  auto* knob = new MControl(*panel, MStringT<60>("Knob"));
  auto* other = new MControl(window, MStringT<60>("Other"));
  MLayoutSide& side = MLayoutSide::Create(*panel, MSide::Top);
  side.Add(*button);
  side.Add(*knob);
  // The three paths all run from the window through Panel and Button to Inner, so deleting Button
  // cuts each of them in the middle.
  inner->SetHoverPath();
  inner->SetCapturePath();
  inner->SetFocusPath();
  window.AddPostEventControl(*button);
  other->SetLabel(button);
  // Knob and Other join the ring Button belongs to, which makes a ring of three with Button
  // between the others.
  knob->JoinCollapseRing(*button);
  other->JoinCollapseRing(*button);
  window.ActualiseControlChain();
  ASSERT_EQ(panel->GetHoveredChild(), button);

  // Inner is a child of Button and goes with it, so every link to either of the two has to be
  // cleared here.
  delete button;
  EXPECT_EQ(window.GetHoveredChild(), panel) << "the path above the dying control stays";
  EXPECT_EQ(panel->GetHoveredChild(), nullptr);
  EXPECT_EQ(panel->GetCaptureChild(), nullptr);
  EXPECT_EQ(panel->GetFocusPathChild(), nullptr);
  EXPECT_EQ(window.GetFocusedControl(), nullptr);
  EXPECT_TRUE(window.GetPostEventControls().empty());
  EXPECT_EQ(other->GetLabel(), nullptr);
  EXPECT_EQ(side.GetCount(), 1);
  EXPECT_EQ(&side.GetControl(0), knob);
  // The ring closes over the gap: knob and other remain, each pointing at the other.
  EXPECT_EQ(knob->GetNextInCollapseRing(), other);
  EXPECT_EQ(other->GetNextInCollapseRing(), knob);
  // Window, Panel, Knob, Other is what remains of the pre-order ring after Button and Inner have
  // dropped out.
  EXPECT_EQ(knob->GetNext(), other);
  delete other;
  // A ring of one is no ring: the last member's link becomes null and does not point at itself.
  EXPECT_EQ(knob->GetNextInCollapseRing(), nullptr);

  // A label that goes clears the link of its control.
  auto* label = new MControl(window, MStringT<60>("Label"));
  knob->SetLabel(label);
  delete label;
  EXPECT_EQ(knob->GetLabel(), nullptr);
  knob->SetVisible(0); // no label to follow any more
}

TEST(MControl, SortBySortIndexIsStable)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  // Controls with the same key have to keep their order: the two with -1 (indexes 1 and 4) come
  // first, then 0 (index 3), then the two with 2 (indexes 0 and 2). Negative keys sort before the
  // default ones.
  signed char const keys[] = {2, -1, 2, 0, -1};
  std::vector<MControl*> made;
  for (signed char key : keys)
  {
    made.push_back(new MControl(window, MStringT<60>("C")));
    made.back()->SortIndex = key;
  }
  window.SortBySortIndex();
  std::vector<MControl*> expected{made[1], made[4], made[3], made[0], made[2]};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(&window.GetChild(i), expected[std::size_t(i)]) << i;
}

TEST(MControl, AcceptedFilesAreDetectedOnTheWindowAndDropsGoUp)
{
  struct Taker : MControl
  {
    using MControl::MControl;
    bool AcceptFiles(MStringList& files) override
    {
      taken = files.GetCount();
      return true;
    }
    // Starts at -1, so a call with an empty list could be told from no call at all.
    int taken = -1;
  };
  MControl root;
  Taker window(root, MStringT<60>("W"));
  auto* panel = new MControl(window, MStringT<60>("Panel"));
  auto* deep = new MControl(*panel, MStringT<60>("Deep"));
  EXPECT_FALSE(window.DetectAcceptFiles());
  deep->SetAcceptsDroppedFiles(true);
  // Searches the whole tree, finds the mark two levels down and keeps the answer in the window,
  // where AcceptsDroppedFiles reads it.
  EXPECT_TRUE(window.DetectAcceptFiles());
  EXPECT_TRUE(window.AcceptsDroppedFiles());
  MStringList files;
  files.Add(MStringT<60>("a.wav"));
  // Neither Deep nor Panel overrides AcceptFiles, so the call climbs through both until the
  // window's own version takes the one file.
  EXPECT_TRUE(deep->AcceptFiles(files)) << "the base passes the drop to its parent";
  EXPECT_EQ(window.taken, 1);
}
