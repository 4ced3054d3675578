/*
 * Builds, rewires and tears down the tree of GUI controls, and keeps the raw pointers between
 * controls consistent while doing so. A parent deletes its children; layouts, labels, collapse
 * rings, owner windows and a window's focus, hover and capture references merely point at
 * controls. Deletion and SetParent therefore both go through LeaveParentLayout and
 * ForgetEverywhere while m_parent and m_window still hold the old place. Enabling and showing work
 * on that state too: they switch a flag bit, carry it to the label, and pass the focus along the
 * control chain when the focus path runs through the control. The MLayout members here keep the
 * matching back pointer from a control to its layout.
 */
#include "gui/MControl.h"

#include "gui/MLayout.h"
#include "gui/MRenderer.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MWindows.h"
#include "gui/windowsystem/MWindowSystem.h"
#include "values/MContent.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include "kernel/system/MException.h"

#include <algorithm>

namespace
{
  // Removes each occurrence and keeps the order of the rest; a control that is not in the list
  // changes nothing.
  void Erase(std::vector<MControl*>& list, MControl* control) noexcept
  {
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
  }

  // A control counts as inside itself, and a null control is inside nothing, so callers can pass
  // references that may be null without a test.
  bool IsInside(MControl const* control, MControl const* ancestor) noexcept
  {
    for (; control; control = control->GetParent())
      if (control == ancestor)
        return true;
    return false;
  }
}

MControl::MControl() : m_id("IDNotDefined")
{
  SetupStateDefaults();
  // Set after the defaults, because SetupStateDefaults overwrites the whole flag word.
  SetFlag(Flag::Root, true);
}

// Under the root or without a parent, Join is skipped: m_window keeps its initial value, this, and
// m_parent stays null, which makes the control a window. The module and colour are still copied
// from a root parent.
MControl::MControl(MControl* parent, MStringT<60> const& id)
{
  SetupStateDefaults();
  m_id = id;
  if (parent)
  {
    m_module = parent->m_module;
    ColorizeColor = parent->ColorizeColor;
  }
  if (parent && !parent->IsRoot())
    Join(parent);
}

void MControl::SetupStateDefaults()
{
  m_id = MStringT<60>("IDNotDefined");
  m_flags = DefaultFlags;
  // Bits 30 and 31 survive and the rest return to the defaults. For example, 0x80000004 becomes
  // 0x8F51F803: bit 31 stays, bit 2 is lost.
  m_flags2 = (DefaultFlags2 & 0x3FFF'FFFFu) | (m_flags2 & 0xC000'0000u);
  SetFlag2(Flag2::CloseModalOnDeactivation, CloseModalWindowsOnDeactivation.load(std::memory_order_relaxed));
  SortIndex = 0;
}

void MControl::Join(MControl* parent)
{
  m_parent = parent;
  m_window = parent->m_window;
  parent->m_children.push_back(this);
}

// The order matters. OnDestroy runs while parent, children and layouts are still linked; the
// references of others are cleared next; then the layouts go, then the children, and last the
// control's place in its parent's list. Steps that walk m_parent must come before that last
// removal.
MControl::~MControl()
{
  m_destroying = true;
  if (IsRoot())
  {
    // The root lists no windows; nothing refers to it but the module.
    return;
  }
  MControl& window = *m_window;
  // Children deleted further down run this same code: they read false and write false back, so the
  // flag returns to true only when the outermost destructor restores the value it saved.
  bool const windowInitialized = window.GetFlag(Flag::WindowInitialized);
  window.SetFlag(Flag::WindowInitialized, false);
  {
    MOnNotifyParams params;
    params.Sender = this;
    OnDestroy.ExecuteImmediately(params);
  }
  if (GetFlag(Flag::InWindowsControlList) && MWindows::Instance)
    MWindows::Instance->NotifyDestroyControl(*this);
  // A drag this control started has no source any more: the drop calls none.
  if (MWindows::Instance && MWindows::Instance->DragSource == this)
    MWindows::Instance->DragSource = nullptr;
  // Called while the direct children are still complete objects; their deletion follows much later
  // in this destructor.
  for (MControl* child : m_children)
    child->BeforeDestruction();
  ForgetEverywhere();
  ClearWindowReferences();
  m_captionContent.reset();
  // A window still on the screen closes as the user would close it: owned windows first, the owner activated.
  if (HasSystemWindow() && IsTopLevel())
    if (MWindowSystem* system = GetWindowSystem(); system && system->IsVisible(*this))
    {
      try
      {
        CloseWindow();
      }
      catch (...)
      {
        // A destructor lets nothing escape; the window is hidden below all the same.
        MReportSystemException("MControl::~MControl");
      }
      if (system->IsVisible(*this))
        system->Hide(*this);
    }
  LeaveParentLayout();
  ClearLayouts();
  SetFlag(Flag::StyleSetUp, false);
  if (MRenderer* renderer = window.m_renderer.get())
    renderer->DestroyControl(*this);
  if (MStyle* style = GetMainStyle())
    style->DestroyControl(*this);
  // Each child removes itself from the list.
  while (!m_children.empty())
    delete m_children.front();
  // The loops that delete children, above and in DestroyControls, depend on this removal: they
  // look at the same list position again and would otherwise meet the deleted child.
  if (m_parent)
    Erase(m_parent->m_children, this);
  if (IsTopLevel())
    DestroySystemWindow();
  if (IsTopLevel())
  {
    SetFlag2(Flag2::AutoSaveState, false);
    std::vector<MControl*> owned;
    // The list is emptied and the owner links are cut before the first Close, so an owned window
    // that goes away meanwhile no longer reaches back into this dying control.
    owned.swap(m_ownedWindows);
    for (MControl* w : owned)
      w->m_ownerWindow = nullptr;
    for (MControl* w : owned)
    {
      try
      {
        w->Close();
      }
      catch (...)
      {
        MReportSystemException("MControl::~MControl");
      }
    }
  }
  if (m_ownerWindow)
    Erase(m_ownerWindow->m_ownedWindows, this);
  // A window restores nothing on itself: it is going.
  if (&window != this)
    window.SetFlag(Flag::WindowInitialized, windowInitialized);
}

void MControl::ClearWindowReferences() noexcept
{
  m_focusedControl = nullptr;
  m_next = m_previous = nullptr;
  m_focusPathChild = m_hoveredChild = m_captureChild = nullptr;
  m_postEventControls.clear();
}

// Needs m_parent and m_window as they were while the references were made, so callers change the
// parent only afterwards. The references may name a descendant, which is why they are tested with
// IsInside and not by equality.
void MControl::ForgetEverywhere() noexcept
{
  // The window's input references may run through this control or any control below it: the next pointer move
  // or key would otherwise reach freed memory.
  MControl& window = *m_window;
  if (&window != this)
  {
    if (IsInside(window.m_focusedControl, this))
      window.m_focusedControl = nullptr;
    for (MControl* c = m_parent; c; c = c->m_parent)
    {
      if (IsInside(c->m_hoveredChild, this))
        c->m_hoveredChild = nullptr;
      if (IsInside(c->m_captureChild, this))
        c->m_captureChild = nullptr;
      if (IsInside(c->m_focusPathChild, this))
        c->m_focusPathChild = nullptr;
    }
    Erase(window.m_postEventControls, this);
    // The chain ring closes over the gap.
    if (m_previous && m_next && m_previous != this)
    {
      // In the ring W, A, B, removing A makes W's next B and B's previous W.
      m_previous->m_next = m_next;
      m_next->m_previous = m_previous;
    }
  }
  if (m_labelOf)
  {
    m_labelOf->m_label = nullptr;
    m_labelOf = nullptr;
  }
  if (m_label)
  {
    m_label->m_labelOf = nullptr;
    m_label = nullptr;
  }
  if (m_collapseRing)
  {
    // The ring is linked in one direction only, so the predecessor is found by walking all the way
    // round.
    MControl* before = m_collapseRing;
    while (before->m_collapseRing != this)
      before = before->m_collapseRing;
    // A ring of one is stored as null. With A and B, removing A finds B as both predecessor and
    // successor, so B gets null; with A, B, C, the predecessor C takes B.
    before->m_collapseRing = m_collapseRing == before ? nullptr : m_collapseRing;
    m_collapseRing = nullptr;
  }
  m_next = m_previous = nullptr;
}

void MControl::LeaveParentLayout() noexcept
{
  if (m_parentLayout)
    m_parentLayout->Remove(*this);
  if (m_parent && m_parent->m_clientLayout == this)
    m_parent->m_clientLayout = nullptr;
  SetFlag(Flag::PlacedByLayout, false);
}

// The controls outlive their layouts: MLayout's destructor only resets their back pointer and
// placement flag. The client layout is a child control, so it is unlinked here and not deleted.
void MControl::ClearLayouts() noexcept
{
  if (m_clientLayout)
  {
    m_clientLayout->SetFlag(Flag::PlacedByLayout, false);
    m_clientLayout = nullptr;
  }
  // The newest layout goes first, as a list's destructor would delete them from the back.
  while (!m_layouts.empty())
    m_layouts.pop_back();
}

void MControl::SetClientLayout(MControl* child) noexcept
{
  if (child == m_clientLayout)
    return;
  if (m_clientLayout)
    m_clientLayout->SetFlag(Flag::PlacedByLayout, false);
  m_clientLayout = child;
  if (child)
    child->SetFlag(Flag::PlacedByLayout, true);
}

MControl& MControl::GetChild(int i) const
{
  if (i < 0 || i >= int(m_children.size()))
    throw MException(MStringT<60>(), MStringT<60>("Index out of range."), 0);
  return *m_children[std::size_t(i)];
}

// Recursive: two children, one of them with three children of its own, give 2 + 3 = 5.
int MControl::GetSubControlTotalCount() const noexcept
{
  int count = 0;
  for (MControl const* child : m_children)
    count += 1 + child->GetSubControlTotalCount();
  return count;
}

void MControl::PropagateWindow(MControl* window) noexcept
{
  m_window = window;
  for (MControl* child : m_children)
    child->PropagateWindow(window);
}

void MControl::SetParent(MControl* parent)
{
  if (parent && parent->IsRoot())
    parent = nullptr;
  if (parent == m_parent)
    return;
  // A control cannot move below itself: the tree would become a cycle.
  if (IsInside(parent, this))
    throw MException(MStringT<60>(), MStringT<60>("A control cannot become its own descendant."), 0);
  // These steps use the old parent: the layout link, the input references up the old path and the
  // old child list must be cleaned before m_parent changes.
  LeaveParentLayout();
  SetFlag(Flag::StyleSetUp, false);
  ForgetEverywhere();
  if (m_parent)
    Erase(m_parent->m_children, this);
  m_parent = nullptr;
  if (parent)
  {
    m_module = parent->m_module;
    Join(parent);
  }
  // Join set the window of this control alone; the whole subtree has to follow. Without a parent
  // the control becomes the window of its subtree.
  PropagateWindow(parent ? parent->m_window : this);
  MControl& window = *m_window;
  window.m_focusedControl = nullptr;
  for (MControl* c = this; c; c = c->m_parent)
    c->m_focusPathChild = c->m_hoveredChild = c->m_captureChild = nullptr;
  window.m_postEventControls.clear();
  window.DetectAcceptFiles();
}

void MControl::ClearCapturePathUpwards() noexcept
{
  for (MControl* c = this; c; c = c->m_parent)
    c->m_captureChild = nullptr;
}

// Clears the capture path here only when it ends at the child. If it leads deeper, the child's own
// DestroyControls clears it upwards. Grandchildren go first, while the child is still a complete
// object.
void MControl::DestroyChild(MControl* child)
{
  if (m_captureChild == child && !child->m_captureChild)
    ClearCapturePathUpwards();
  child->DestroyControls(0);
  delete child;
}

bool MControl::DestroyControls(int n)
{
  if (m_captureChild && !IsTopLevel())
    ClearCapturePathUpwards();
  ClearLayouts();
  if (n == 0)
    SetFlag(Flag::StyleSetUp, false);
  MControl* focused = m_window->m_focusedControl;
  bool focusDestroyed = false;
  // The index advances only past a child that stays. With n = 1 and children A, B, K (kept), C: B
  // goes and K moves to index 1, K is passed, C goes at index 2; A and K remain.
  for (std::size_t i = std::size_t(std::max(n, 0)); i < m_children.size();)
  {
    MControl* child = m_children[i];
    if (n > 0 && child->GetFlag(Flag::KeepOnDestroyControls))
    {
      ++i;
      continue;
    }
    if (focused && IsInside(focused, child))
      focusDestroyed = true;
    DestroyChild(child); // removes itself at index i
  }
  m_window->m_focusedControl = focusDestroyed ? nullptr : m_window->m_focusedControl;
  if (IsTopLevel())
    m_focusedControl = nullptr;
  m_next = m_previous = nullptr;
  m_focusPathChild = m_hoveredChild = m_captureChild = nullptr;
  m_postEventControls.clear();
  return focusDestroyed;
}

// Children with equal indexes keep their order, and negative indexes come before the default 0.
// The control chain is not relinked here, so it keeps the former order until ActualiseControlChain
// runs.
void MControl::SortBySortIndex()
{
  std::stable_sort(m_children.begin(), m_children.end(),
                   [](MControl const* a, MControl const* b) { return a->SortIndex < b->SortIndex; });
}

// The path is collected upwards and read backwards. IDs "Main", "" and "Knob" with n = 2 give
// "Ma_Kn": the empty ID adds no separator.
MStringT<60> MControl::GetCompoundID(int n) const
{
  std::vector<MControl const*> path;
  for (MControl const* c = this; c; c = c->m_parent)
    path.push_back(c);
  MStringT<60> result;
  for (auto it = path.rbegin(); it != path.rend(); ++it)
  {
    MStringT<60> part = (*it)->m_id.GetSubString(0, n);
    if (part.IsEmpty())
      continue;
    if (!result.IsEmpty())
      result << "_";
    result << part;
  }
  return result;
}

// Walks with an explicit stack; children are pushed last to first so that the first is taken next.
// A window W with children A (holding A1) and B gives W, A, A1, B, and the remainder links B back
// to W. A window alone is linked to itself.
void MControl::ActualiseControlChain()
{
  std::vector<MControl*> order;
  std::vector<MControl*> stack{m_window};
  while (!stack.empty())
  {
    MControl* c = stack.back();
    stack.pop_back();
    order.push_back(c);
    for (auto it = c->m_children.rbegin(); it != c->m_children.rend(); ++it)
      stack.push_back(*it);
  }
  for (std::size_t i = 0; i < order.size(); ++i)
  {
    order[i]->m_next = order[(i + 1) % order.size()];
    order[(i + 1) % order.size()]->m_previous = order[i];
  }
}

void MControl::SetHoverPath() noexcept
{
  for (MControl* c = this; c->m_parent; c = c->m_parent)
    c->m_parent->m_hoveredChild = c;
}

void MControl::SetCapturePath() noexcept
{
  for (MControl* c = this; c->m_parent; c = c->m_parent)
    c->m_parent->m_captureChild = c;
}

// The window stores the focused control itself, and each parent on the way stores the next step
// down. Branches that led to the former focus are not cleared here.
void MControl::SetFocusPath() noexcept
{
  m_window->m_focusedControl = this;
  for (MControl* c = this; c->m_parent; c = c->m_parent)
    c->m_parent->m_focusPathChild = c;
}

void MControl::AddPostEventControl(MControl& control)
{
  auto& list = m_window->m_postEventControls;
  if (std::find(list.begin(), list.end(), &control) == list.end())
    list.push_back(&control);
}

// The link is one to one and stored on both sides, so both old partners are released. If L labels
// A and B takes L, A's label becomes null before L points to B.
void MControl::SetLabel(MControl* label) noexcept
{
  if (m_label)
    m_label->m_labelOf = nullptr;
  m_label = label;
  if (label)
  {
    if (label->m_labelOf)
      label->m_labelOf->m_label = nullptr;
    label->m_labelOf = this;
  }
}

// A control already in a ring stays where it is. Joining inserts it right after other: the ring
// other, X becomes other, this, X.
void MControl::JoinCollapseRing(MControl& other) noexcept
{
  if (&other == this || m_collapseRing)
    return;
  if (!other.m_collapseRing)
  {
    other.m_collapseRing = this;
    m_collapseRing = &other;
    return;
  }
  m_collapseRing = other.m_collapseRing;
  other.m_collapseRing = this;
}

// Leaving the old owner first keeps the window from being listed twice when the same owner is set
// again.
void MControl::SetOwnerWindow(MControl* owner)
{
  if (m_ownerWindow)
    Erase(m_ownerWindow->m_ownedWindows, this);
  m_ownerWindow = owner;
  if (owner)
    owner->m_ownedWindows.push_back(this);
}

// The loop does not stop at the first hit, but a child that accepts files itself is not searched
// further. The window's bit is only ever set here, so a search that finds nothing leaves it as it
// was.
bool MControl::DetectAcceptFiles() noexcept
{
  bool found = false;
  for (MControl* child : m_children)
    if (child->AcceptsDroppedFiles() || child->DetectAcceptFiles())
      found = true;
  if (found)
    m_window->SetAcceptsDroppedFiles(true);
  return found;
}

bool MControl::AcceptFiles(MStringList& files)
{
  return m_parent ? m_parent->AcceptFiles(files) : false;
}

void MControl::ExecuteOnChange()
{
  MOnNotifyParams params;
  params.Sender = this;
  OnChange.ExecuteOnce(MEventProcessor::Global, params);
}

// The controls are not owned; cutting their back pointers keeps LeaveParentLayout from calling a
// deleted layout.
MLayout::~MLayout()
{
  for (MControl* control : m_controls)
  {
    control->m_parentLayout = nullptr;
    control->SetFlag(MControl::Flag::PlacedByLayout, false);
  }
}

// A control belongs to one layout at a time, so the former one drops it first. A negative default
// leaves that direction alone: defaults 5 and -1 turn a border of (2, 3) into (5, 3).
void MLayout::RegisterControl(MControl& control)
{
  if (control.m_parentLayout)
    control.m_parentLayout->Delete(control);
  control.SetFlag(MControl::Flag::PlacedByLayout, true);
  if (DefaultLayoutBorderX >= 0)
    control.LayoutBorder.x = DefaultLayoutBorderX;
  if (DefaultLayoutBorderY >= 0)
    control.LayoutBorder.y = DefaultLayoutBorderY;
  control.m_parentLayout = this;
  m_controls.push_back(&control);
}

void MLayout::UnregisterControl(MControl& control) noexcept
{
  auto it = std::find(m_controls.begin(), m_controls.end(), &control);
  if (it != m_controls.end())
    m_controls.erase(it);
  control.SetFlag(MControl::Flag::PlacedByLayout, false);
  // The back pointer may already name another layout, which must keep it.
  if (control.m_parentLayout == this)
    control.m_parentLayout = nullptr;
}

void MLayout::Add(MControl& control)
{
  RegisterControl(control);
  control.LayoutValue = 0;
}

void MControl::OnPerformActualise(MOnNotifyParams&)
{
  Invalidate();
}

namespace
{
  // Whether the focus path of the window runs through `control`: from it up to the window, each parent's focus path
  // child is the control the walk comes from.
  bool FocusRunsThrough(MControl& control) noexcept
  {
    MControl& window = control.GetWindow();
    // The path children can outlast the focused control, since some code clears only
    // m_focusedControl, so the path counts only while a focus exists.
    if (!window.GetFocusedControl())
      return false;
    for (MControl* c = &control; c->GetParent(); c = c->GetParent())
      if (c->GetParent()->GetFocusPathChild() != c)
        return false;
    return true;
  }
}

// Descendants are passed over as well, because they are disabled or hidden together with this
// control.
void MControl::MoveFocusAway()
{
  // The chain from this control onwards, to the first control that can take the focus; back at the start, the
  // control itself.
  MControl* c = m_next;
  for (; c && c != this; c = c->m_next)
    if (c->IsVisibleTotally() && c->GetControlState() & 1 && c->GetFlag(Flag::TabStop) && !c->IsRoot())
    {
      bool inside = false;
      for (MControl* p = c; p; p = p->m_parent)
        inside = inside || p == this;
      if (!inside)
        break;
    }
  // Without a linked chain there is no candidate, and the focus stays where it is.
  if (!c)
    return;
  // Clears the old branch before the new path is marked: when the focus moves from A in panel P to
  // B beside P, P would otherwise still point at A.
  for (MControl* p = this; p->m_parent; p = p->m_parent)
    p->m_parent->m_focusPathChild = nullptr;
  c->SetFocusPath();
}

void MControl::SetEnabled(char enabled)
{
  bool on = enabled != 0;
  if (on == GetFlag(Flag::Enabled))
    return;
  // Compared and stored as the control's own bit; whether it is effectively enabled also depends
  // on its parents.
  SetFlag(Flag::Enabled, on);
  Invalidate();
  if (m_label)
    m_label->SetEnabled(enabled);
  if (!on && m_window->GetFlag(Flag::WindowInitialized) && FocusRunsThrough(*this))
    MoveFocusAway();
}

void MControl::NotifyHide()
{
  if (MRenderer* renderer = m_window->m_renderer.get())
    renderer->HideControl(*this);
  // Taken before the dispatch: once a handler has deleted this control, only this local pointer
  // can tell, and no member may be read any more.
  std::weak_ptr<void> const alive = Liveness();
  MSystemEventParams hidden;
  hidden.Control = this;
  hidden.Kind = 19;
  EventDispatcher(hidden);
  if (alive.expired())
    return;
  // A handler may delete this control or some of its children: each child of the list as it was is notified
  // while it is still a child.
  std::vector<MControl*> const children = m_children;
  for (MControl* child : children)
  {
    if (alive.expired())
      return;
    if (std::find(m_children.begin(), m_children.end(), child) != m_children.end() &&
        child->GetFlag(Flag::Visible))
      child->NotifyHide();
  }
}

bool MControl::SetVisible(char visible)
{
  bool on = visible != 0;
  if (on == IsVisible() || (on && !GetFlag(Flag::MayBeShown)))
    return false;
  // Read before the bit changes, because afterwards the answer would be no. A control already out
  // of sight through an ancestor sends no hide notification.
  bool const wasVisible = IsVisibleTotally();
  SetFlag(Flag::Visible, on);
  if (m_label)
    m_label->SetVisible(visible);
  if (!on && wasVisible)
    NotifyHide();
  if (!m_window->GetFlag(Flag::WindowInitialized))
    return true;
  if (!on && FocusRunsThrough(*this))
    MoveFocusAway();
  if (!m_parent)
    Invalidate();
  else if (m_parent->GetSize().x > 0 && m_parent->GetEffectiveSize().y > 0)
  {
    // The parent lays itself out again only if it and all its ancestors have their visible bit
    // set.
    bool shown = true;
    for (MControl* c = m_parent; c; c = c->m_parent)
      shown = shown && c->GetFlag(Flag::Visible);
    if (shown)
      m_parent->Initialize();
  }
  return true;
}

// Whatever a handler throws is reported and stops here, so callers see no exception.
void MControl::ExecuteOnChangeImmediately()
{
  try
  {
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.ExecuteImmediately(params);
  }
  catch (...)
  {
    MReportSystemException("ExecuteOnChange");
  }
}

// The plug-in core's parameter menus reach the GUI through this; installing it here links it wherever controls are.
void MInstallGuiEditorDialogs() noexcept;
// Text parameters make their editors through this, installed likewise.
void MInstallGuiTextEditors() noexcept;
// The modulators' meter sets are the GUI's, installed likewise.
void MInstallGuiModulatorMeters() noexcept;
// The multi-parameters' editor hooks act on controls and dialogs through this, installed likewise.
void MInstallGuiMultiParameterHooks() noexcept;
// The values add their text-editor panels through this, installed likewise.
void MInstallGuiValueTextEditorAddOns() noexcept;
// Saving a preset asks for its name through this, installed likewise.
void MInstallGuiPresetNameEntry() noexcept;
namespace
{
  // The comma expression runs the installers in order when this file's static objects are
  // initialised, then yields true; the variable exists only to make that happen.
  [[maybe_unused]] bool const EditorDialogsInstalled =
      (MInstallGuiEditorDialogs(), MInstallGuiTextEditors(), MInstallGuiModulatorMeters(),
       MInstallGuiMultiParameterHooks(), MInstallGuiValueTextEditorAddOns(), MInstallGuiPresetNameEntry(), true);
}

int MControl::GetButtons() noexcept
{
  return int(MPlatform::GetWindowBackend().GetButtons());
}
