// System windows of controls: making and creating them, keeping them on the screen, showing, hiding, closing and
// the modal runs.

#include "gui/MControl.h"

#include "gui/controls/MStyle.h"
#include "gui/controls/MWindows.h"
#include "gui/controls/MWindowsModule.h"
#include "gui/windowsystem/MWindowSystem.h"
#include "gui/MRenderer.h"
#include "values/MContent.h"

#include <algorithm>
#include <vector>

namespace
{
  // Folds two questions into one pointer: null means either that the control's window has no
  // system window or that there is no window system.
  MWindowSystem* SystemOfWindow(MControl const& control) noexcept
  {
    return control.GetWindow().HasSystemWindow() ? MControl::GetWindowSystem() : nullptr;
  }

  // A step of 1 means no rounding in RoundUpToStep, which is also the answer while no MWindows
  // instance exists.
  int SizeStep() noexcept { return MWindows::Instance ? MWindows::Instance->GetSizeStep() : 1; }

  /// At least `least` and, with a step of 2 or more, rounded up to a multiple of it (saturating).
  int RoundUpToStep(long long v, int least, int step) noexcept
  {
    // The minimum is applied before the rounding, so the result is both large enough and a
    // multiple: v = 10, least = 16 and step = 10 give 20.
    v = std::max<long long>(v, least);
    if (step >= 2)
      v = (v + step - 1) / step * step;
    // The cap is the largest multiple of the step that fits an int, for example 2147483640 for a
    // step of 10, so saturating does not break the multiple.
    return int(std::min<long long>(v, 2147483647LL / std::max(step, 1) * std::max(step, 1)));
  }

  /// Restores a window's modal root of the module when the modal run ends, however it ends.
  class TopLevelModalScope
  {
  public:
    // Clears the module's modal root for the run, so GetTopLevelModalChild searches the owner
    // chain and does not return the outer root. A null module is allowed and makes both ends do
    // nothing.
    explicit TopLevelModalScope(MWindowsModule* module) noexcept : m_module(module)
    {
      if (m_module)
        m_saved = std::exchange(m_module->TopLevelModal, nullptr);
    }
    // Runs on each way out of DoModal, early returns and exceptions included. The module is held
    // by plain pointer and must still exist then.
    ~TopLevelModalScope()
    {
      if (m_module)
        m_module->TopLevelModal = m_saved;
    }
    // A copy would write the saved root back a second time, possibly in the middle of another run.
    TopLevelModalScope(TopLevelModalScope const&) = delete;
    TopLevelModalScope& operator=(TopLevelModalScope const&) = delete;

  private:
    MWindowsModule* m_module;
    MControl* m_saved = nullptr;
  };
} // namespace

// ---- Making and creating ----------------------------------------------------------------------------------------

void MControl::MakeWindow(MControl* owner, MStringT<60> const& caption, char c, MVector2DT<int> const& position,
                          MVector2DT<int> const& size, char embedded)
{
  // A window without a system window, or the root window, cannot act as owner; the new window is
  // then made without one.
  if (owner && (!owner->GetWindow().HasSystemWindow() || owner->GetWindow().IsRoot()))
    owner = nullptr;
  if (owner)
    if (MStyle* style = owner->GetWindow().GetOwnStyle())
      SetStyle(&style->GetStyleForWindow(owner->GetWindow()));
  // Detached from its parent first, because CreateSystemWindow does nothing for a control that is
  // not top level.
  SetParent(nullptr);
  SetFlag(Flag::TabStop, false);
  SetFlag(Flag::Modal, false);
  SetFlag2(WindowFlag2::MovableByBackground, true);
  if (GetFlag2(Flag2::DetectResizability))
  {
    SetFlag2(Flag2::ResizableX, true);
    SetFlag2(Flag2::ResizableY, true);
  }
  // Empty, Nobackground and Menu keep their type; other types become Window.
  if (ControlType != MControlType::Empty && ControlType != MControlType::Nobackground &&
      ControlType != MControlType::Menu)
    ControlType = MControlType::Window;
  if (CaptionType == MCaptionType::None)
    CaptionType = MCaptionType::Large;
  // One positive coordinate is enough, so (-50, 10) is taken, while (0, 0) leaves the control's
  // own position and size as they were.
  if (position.x > 0 || position.y > 0)
  {
    m_position = position;
    // A width below 2 means that no size was given. Otherwise the style converts both values, and
    // each is kept at 1 or more.
    if (size.x >= 2)
    {
      MStyle* style = GetMainStyle();
      int const w = style ? style->ConvertStandardX(size.x) : size.x;
      int const h = style ? style->ConvertStandardY(size.y) : size.y;
      m_size = MVector2DT<int>(std::max(w, 1), std::max(h, 1));
    }
  }
  CreateSystemWindow(caption, c, position, size, owner, embedded);
}

void MControl::CreateSystemWindow(MStringT<60> const& caption, char c, MVector2DT<int> position,
                                  MVector2DT<int> size, MControl* owner, char embedded)
{
  MWindowSystem* system = GetWindowSystem();
  // Leaves without a sign to the caller when a window cannot be made. A control that already has a
  // system window also ends here, so a second call changes nothing.
  if (!system || !IsTopLevel() || IsRoot() || HasSystemWindow() || !MWindows::Instance)
    return;
  m_caption = caption;
  int const step = SizeStep();
  MVector2DT<int> const requested(RoundUpToStep(size.x, 16, step), RoundUpToStep(size.y, 16, step));
  system->CreateWindowControl(*this, caption, c, position, requested, embedded);
  SetFlag2(Flag2::Embedded, embedded != 0);
  // An existing renderer is kept; the painted-as-whole flag is set together with a new one.
  if (!m_renderer)
  {
    m_renderer = std::make_unique<MRenderer_ToWindow>(true);
    if (m_module)
      m_renderer->Initialize(*m_module);
    SetFlag(Flag::PaintedAsWhole, true);
  }
  // The old owner is cleared first because SetParentWindow returns early for an unchanged owner,
  // and the new system window would then not be linked to it.
  SetOwnerWindow(nullptr);
  // Must be set before SetParentWindow, which tells the window system about the owner only if this
  // flag is on.
  SetFlag(Flag::HasSystemWindow, true);
  SetParentWindow(owner);
  // A new window starts hidden; Show sets the flag.
  SetFlag(Flag::Visible, false);
  MWindows::Instance->AddWindow(*this);
}

// Makes the system window again from the caption, position and size that the control still holds.
// Returns false if it already has one or cannot have one, and then nothing has changed.
bool MControl::RestoreSystemWindow(char c, char embedded)
{
  MWindowSystem* system = GetWindowSystem();
  if (HasSystemWindow() || !system || !IsTopLevel() || IsRoot() || !MWindows::Instance)
    return false;
  if (ControlType != MControlType::Empty && ControlType != MControlType::Nobackground &&
      ControlType != MControlType::Window && ControlType != MControlType::Menu)
    ControlType = MControlType::Window;
  SetFlag(Flag::TabStop, false);
  SetFlag(Flag::Modal, false);
  SetFlag2(WindowFlag2::MovableByBackground, true);
  if (GetFlag2(Flag2::DetectResizability))
  {
    SetFlag2(Flag2::ResizableX, true);
    SetFlag2(Flag2::ResizableY, true);
  }
  int const step = SizeStep();
  // The control's own size is rounded here, so control and system window start out equal. With a
  // step of 8, a width of 100 becomes 104 and a width of 5 becomes 16.
  m_size = MVector2DT<int>(RoundUpToStep(m_size.x, 16, step), RoundUpToStep(m_size.y, 16, step));
  system->CreateWindowControl(*this, m_caption, c, m_position, m_size, embedded);
  SetFlag2(Flag2::Embedded, embedded != 0);
  if (!m_renderer)
  {
    m_renderer = std::make_unique<MRenderer_ToWindow>(true);
    if (m_module)
      m_renderer->Initialize(*m_module);
    SetFlag(Flag::PaintedAsWhole, true);
  }
  SetFlag(Flag::HasSystemWindow, true);
  SetFlag(Flag::Visible, false);
  MWindows::Instance->AddWindow(*this);
  return true;
}

// Any control may be passed: its window becomes the owner, and the root window counts as no owner.
void MControl::SetParentWindow(MControl* owner)
{
  MControl* window = owner ? &owner->GetWindow() : nullptr;
  if (window && window->IsRoot())
    window = nullptr;
  if (window == m_ownerWindow)
    return;
  SetOwnerWindow(nullptr);
  m_ownerWindow = window;
  // Show, Hide and the close methods walk this list, so a window follows its owner only once it is
  // entered here.
  if (window && MWindows::Instance && MWindows::Instance->IsValidWindow(window))
    window->m_ownedWindows.push_back(this);
  if (window && window->GetOwnStyle())
    SetStyle(&window->GetOwnStyle()->GetStyleForWindow(*window));
  // Without a system window only the link is stored; CreateSystemWindow calls this method again
  // once the window exists.
  if (HasSystemWindow())
    if (MWindowSystem* system = GetWindowSystem())
      system->SetParent(*this, window, GetFlag2(WindowFlag2::ParentSwitch) ? 1 : 0);
}

void MControl::SetSystemParent(void* parent, void* second)
{
  if (HasSystemWindow())
    if (MWindowSystem* system = GetWindowSystem())
      system->SetSystemParent(*this, parent, second);
  // Recorded even if there is no system window yet. IsMinimizable reads it.
  SetFlag2(Flag2::HasSystemParent, parent != nullptr);
}

// ---- Position and size ------------------------------------------------------------------------------------------

void MControl::UpdateSystemWindowPositionAndSize()
{
  int expected = 0;
  // If setting the system window leads back into this method, the inner call returns at once and
  // does not recurse. The Release object reopens the guard on all ways out.
  if (!m_updateGuard.compare_exchange_strong(expected, 1))
    return;
  struct Release
  {
    std::atomic<int>& Guard;
    ~Release() { Guard.store(0); }
  } release{m_updateGuard};
  MWindowSystem* system = GetWindowSystem();
  if (!HasSystemWindow() || !system)
    return;
  MVector2DT<int> const before = m_size;
  // 64-bit edges: a position near the end of the int range cannot overflow.
  long long left = m_position.x, top = m_position.y;
  long long right = left + m_size.x - 1, bottom = top + m_size.y - 1;
  MRectT<int> const screen = system->GetControlScreenRect(*this);
  if (!MWindows::AllowWindowsBiggerThanScreen)
  {
    long long const sw = static_cast<long long>(screen.right) - screen.left + 1;
    long long const sh = static_cast<long long>(screen.bottom) - screen.top + 1;
    // Only a window larger than the screen in some direction is fitted. A smaller one that lies
    // partly outside stays where it is.
    if (right - left + 1 > sw || bottom - top + 1 > sh)
    {
      // On a screen from 0 to 1919, left = 100 and width 2000 give right = 2099. The window moves
      // to -80..1919, then to 0..1999, and the min below cuts it to 0..1919. Testing the far edge
      // before the near one is what keeps left and top visible.
      if (right > screen.right)
      {
        left -= right - screen.right;
        right = screen.right;
      }
      if (left < screen.left)
      {
        right += screen.left - left;
        left = screen.left;
      }
      if (bottom > screen.bottom)
      {
        top -= bottom - screen.bottom;
        bottom = screen.bottom;
      }
      if (top < screen.top)
      {
        bottom += screen.top - top;
        top = screen.top;
      }
      right = std::min<long long>(right, screen.right);
      bottom = std::min<long long>(bottom, screen.bottom);
    }
  }
  int const step = SizeStep();
  int const w = RoundUpToStep(right - left + 1, 1, step);
  int const h = RoundUpToStep(bottom - top + 1, 1, step);
  if (w != m_size.x || h != m_size.y)
    m_size = MVector2DT<int>(w, h);
  auto clampInt = [](long long v) { return int(std::clamp<long long>(v, -2147483647LL, 2147483647LL)); };
  m_position = MVector2DT<int>(clampInt(left), clampInt(top));
  system->SetPositionAndSize(*this, MRectT<int>(m_position.x, m_position.y, clampInt(left + w - 1),
                                                clampInt(top + h - 1)));
  AfterChangeSize(m_size, m_size);
  // Compared with the size on entry, so a plain move does not initialise the window again.
  if (HasSystemWindow() && !(m_size == before))
    Initialize();
}

// The opposite direction of UpdateSystemWindowPositionAndSize: the control takes over what the
// system window has. With takeSize 0 only the position is read.
void MControl::UpdateWindowPositionAndSize(char takeSize)
{
  MWindowSystem* system = GetWindowSystem();
  if (!HasSystemWindow() || !system)
    return;
  MRectT<int> const frame = system->GetPositionAndSize(*this);
  m_position = MVector2DT<int>(frame.left, frame.top);
  if (!takeSize)
    return;
  // The frame's edges are inclusive, so 0..799 is a width of 800.
  MVector2DT<int> const size(frame.right - frame.left + 1, frame.bottom - frame.top + 1);
  if (IsCollapsed())
  {
    // A collapsed window stores the frame apart from its normal size, which therefore survives
    // until it is expanded. An unchanged collapsed size needs no new initialisation.
    if (size == m_collapsedSize)
      return;
    m_collapsedSize = size;
  }
  else
    SetSize(MVector2DT<int>(std::max(size.x, m_minimalSize.x), std::max(size.y, m_minimalSize.y)));
  Initialize();
}

// Asks the window system about the whole window and does not look at the control's own visible
// flag.
bool MControl::IsWindowVisible() const
{
  MWindowSystem* system = SystemOfWindow(*this);
  return system && system->IsVisible(*m_window);
}

bool MControl::IsMinimizable() const
{
  // Climbs the owner chain. A system parent answers false, the first window that is not modal
  // answers true, and a modal window leaves the answer to its owner.
  for (MControl const* w = m_window; w; w = w->m_ownerWindow)
  {
    if (w->GetFlag2(Flag2::HasSystemParent))
      return false;
    if (!w->GetFlag(Flag::Modal))
      return true;
  }
  return true;
}

MControl* MControl::GetTopLevelModalChild()
{
  // A modal root set in the module wins over the search below.
  if (MWindowsModule* module = m_module; module && module->TopLevelModal)
    return module->TopLevelModal;
  MControl* w = m_window;
  // Goes up to the nearest modal window or, if there is none, to the last owner, then down the
  // modal children to the deepest one. For a plain window A with modal child B the result is B;
  // without any modal window it is null.
  while (!w->GetFlag(Flag::Modal) && w->m_ownerWindow)
    w = w->m_ownerWindow;
  MControl* found = w->GetFlag(Flag::Modal) ? w : nullptr;
  for (MControl* next = w->GetModalChild(); next; next = next->GetModalChild())
    found = next;
  return found;
}

void MControl::SetMenuPosition(MVector2DT<int> const& position)
{
  MWindowSystem* system = GetWindowSystem();
  if (!system)
    return;
  MRectT<int> const screen = system->GetScreenRect(&position);
  long long x = position.x, y = position.y;
  MVector2DT<int> const e = GetEffectiveSize();
  // On a screen that ends at 1919, a menu 100 wide asked for at 1900 moves to 1820.
  if (x + e.x - 1 > screen.right)
    x = static_cast<long long>(screen.right) - e.x + 1;
  if (y + e.y - 1 > screen.bottom)
    y -= y + e.y - 1 - screen.bottom;
  // Left and top are limited last, so a menu larger than the screen shows its beginning.
  x = std::max<long long>(x, screen.left);
  y = std::max<long long>(y, screen.top);
  m_position = MVector2DT<int>(int(x), int(y));
  if (HasSystemWindow())
    system->SetPosition(*this, m_position);
}

void MControl::PlaceWindowOverControl(MControl& c, char below)
{
  SetFlag2(Flag2::MoveToScreenCenter, false);
  // With this flag off, SaveState writes no "WindowPos", so a position that depends on another
  // control does not end up in the state file.
  SetFlag2(StateFlag2::SaveWindowPos, false);
  // The effective size read below needs the minimal size first. Flag 26 then keeps LoadState from
  // detecting it again.
  DetectMinimalSize();
  SetFlag(26, true);
  MWindowSystem* system = GetWindowSystem();
  MControl& anchorWindow = c.GetWindow();
  MVector2DT<int> origin;
  if (system && anchorWindow.HasSystemWindow())
  {
    MVector2DT<int> const screen = system->GetMouseCursorPos();
    MVector2DT<int> const inWindow = system->GetWindowMouseCursorPos(anchorWindow);
    // The same cursor seen from the screen and from the window gives the window's origin: (500,
    // 300) minus (120, 80) is (380, 220).
    origin = MVector2DT<int>(screen.x - inWindow.x, screen.y - inWindow.y);
  }
  MVector2DT<int> const ce = c.GetEffectiveSize(), e = GetEffectiveSize();
  long long y = static_cast<long long>(c.GetAbsoluteOrigin().y) + origin.y + (below ? ce.y : 0);
  // Centres the window on the control: a control 100 wide and a window 300 wide give an offset of
  // 50 - 150 = -100.
  long long x = static_cast<long long>(c.GetAbsoluteOrigin().x) + origin.x + ce.x / 2 - e.x / 2;
  MRectT<int> s;
  if (system)
    s = system->GetControlScreenRect(anchorWindow);
  else
    s = MRectT<int>(0, 0, e.x - 1, e.y - 1);
  if (y + e.y - 1 > s.bottom)
    y = static_cast<long long>(s.bottom) - e.y + 1;
  y = std::max<long long>(y, s.top);
  if (x + e.x - 1 > s.right)
    x = static_cast<long long>(s.right) - e.x + 1;
  x = std::max<long long>(x, s.left);
  m_position = MVector2DT<int>(int(x), int(y));
  // The position is already limited; here the size is cut to the screen as well, before both go to
  // the system window.
  AcceptResize(MVector2DT<int>(std::min(e.x, s.right - s.left + 1), std::min(e.y, s.bottom - s.top + 1)));
  UpdateSystemWindowPositionAndSize();
}

// ---- Caption --------------------------------------------------------------------------------------------------------

void MControl::SetCaptionContent(MContent const& content)
{
  // Empty content is stored as null, which makes GetCaptionContent fall back to the plain caption
  // text.
  m_captionContent = content.IsEmpty() ? nullptr : std::make_unique<MContent>(content);
}

MContent MControl::GetCaptionContent() const
{
  if (m_captionContent)
    return *m_captionContent;
  return MContent(m_caption, MContent::TextOptions());
}

void MControl::SetCaption(MStringT<60> const& caption, MCaptionType::Enum type)
{
  // Dropped before the comparison, so setting the same text again still replaces a special
  // content.
  m_captionContent.reset();
  if (type == CaptionType && caption == m_caption)
    return;
  m_caption = caption;
  CaptionType = type;
  // The window system gets only the control and no text, so m_caption has to be assigned before
  // this call.
  if (IsTopLevel() && HasSystemWindow())
    if (MWindowSystem* system = GetWindowSystem())
      system->SetCaption(*this);
  Initialize();
}

void MControl::SetCaptionType(MCaptionType::Enum type)
{
  CaptionType = type;
  Initialize();
}

// ---- Showing, hiding and closing ------------------------------------------------------------------------------------

void MControl::Show()
{
  MWindowSystem* system = GetWindowSystem();
  if (!HasSystemWindow() || !system)
    return;
  // Initialising, focusing and showing can run handlers that delete this window. The weak pointer
  // outlives it and is tested before members are used again.
  std::weak_ptr<void> const alive = Liveness();
  SetFlag(Flag::Visible, true);
  SetFlag2(WindowFlag2::ShownAsWindow, true);
  MControl& window = *m_window;
  bool const initialized = window.GetFlag(Flag::WindowInitialized);
  // Switched off only while the position is copied from the system window, then put back to its
  // earlier value.
  window.SetFlag(Flag::WindowInitialized, false);
  MRectT<int> const frame = system->GetPositionAndSize(*this);
  m_position = MVector2DT<int>(frame.left, frame.top);
  window.SetFlag(Flag::WindowInitialized, initialized);
  if (!initialized || IsTopLevel())
    FirstInitialize();
  else if (IsVisible())
  {
    Invalidate();
    InitializeAllControls();
  }
  if (alive.expired())
    return;
  // The focus is given only if the window has none. The search follows m_next from the window and
  // ends at the first focusable control, at null, or when it is back at the start.
  if (!window.m_focusedControl)
  {
    MControl* c = &window;
    do
    {
      if (c->IsFocusable())
      {
        c->SetFocus();
        break;
      }
      c = c->m_next;
    } while (c && c != &window);
  }
  system->Show(*this);
  // Works on a copy, since showing a window can change the list. Hide leaves ShownAsWindow set on
  // owned windows and CloseWindow clears it, so windows hidden along with their owner come back
  // and closed ones do not.
  std::vector<MControl*> const owned = m_ownedWindows;
  for (MControl* w : owned)
    if (w->GetFlag2(WindowFlag2::ShownAsWindow))
      w->Show();
  // Comes last, so that this window is active and not one of the owned windows just shown.
  if (!alive.expired())
    Activate();
}

void MControl::Hide()
{
  MWindowSystem* system = GetWindowSystem();
  if (!HasSystemWindow() || !system)
    return;
  SetFlag(Flag::Modal, false);
  // With SaveOnlyWhenNotCancelled, a result of MModalValue::Cancel or above skips the save.
  // ModalResult therefore has to be set before Hide is called. A failed save does not stop the
  // hiding.
  if (GetFlag2(Flag2::AutoSaveState) &&
      !(GetFlag2(WindowFlag2::SaveOnlyWhenNotCancelled) && ModalResult >= MModalValue::Cancel))
    SaveState();
  std::vector<MControl*> const owned = m_ownedWindows;
  for (MControl* w : owned)
    w->Hide();
  ReleaseCapture();
  system->Hide(*m_window);
  SetFlag(Flag::Visible, false);
  // Sent after the visible flag is cleared, so receivers already find the window hidden.
  NotifyHide();
}

void MControl::CloseWindow()
{
  // Owned windows are closed first, and also when this window itself is already hidden.
  std::vector<MControl*> const owned = m_ownedWindows;
  for (MControl* w : owned)
    w->CloseWindow();
  // A hidden window ends here, so closing it twice does not queue OnClose twice.
  if (!IsVisible())
    return;
  Hide();
  // Cleared so that the owner's next Show does not bring this window back.
  SetFlag2(WindowFlag2::ShownAsWindow, false);
  if (m_ownerWindow)
    m_ownerWindow->Activate();
  // Tested after Hide, so this window no longer counts as visible when the last one is looked for.
  if (MWindows* windows = MWindows::Instance; windows && windows->EndGUIWithLastWindow &&
                                              !windows->IsThereVisibleWindow())
    if (MWindowSystem* system = GetWindowSystem())
      system->EndMWindows();
  ExecuteOnClose();
}

void MControl::ExecuteOnClose()
{
  // Queued, so a handler that deletes the window runs after the close has finished with it.
  MOnNotifyParams params;
  params.Sender = this;
  OnClose.Execute(MEventProcessor::Global, params);
}

// A control inside a window passes the call to its window. After the owned windows, a plain window
// closes at once, a modal one without its own loop gets Cancel and closes, and one with a loop
// only has the loop ended; DoModal then hides it.
void MControl::Close()
{
  if (!IsTopLevel())
  {
    m_window->Close();
    return;
  }
  std::vector<MControl*> const owned = m_ownedWindows;
  for (MControl* w : owned)
    w->Close();
  if (!GetFlag(Flag::Modal))
  {
    CloseWindow();
    return;
  }
  if (GetFlag2(WindowFlag2::ModalWithoutOwnLoop))
  {
    if (HasSystemWindow())
    {
      // Set before CloseWindow, because Hide reads the result when it decides whether to save the
      // state.
      ModalResult = MModalValue::Cancel;
      CloseWindow();
    }
    return;
  }
  if (HasSystemWindow())
    if (MWindowSystem* system = GetWindowSystem())
      system->EndModal(*this, MModalValue::Cancel);
}

// ---- Modal runs -------------------------------------------------------------------------------------------------

int MControl::DoModal()
{
  // Runs the window modally and returns its result once the loop has ended. Without a system
  // window the answer is Cancel at once.
  MWindowSystem* system = GetWindowSystem();
  if (!HasSystemWindow() || !system)
    return MModalValue::Cancel;
  std::weak_ptr<void> const alive = Liveness();
  TopLevelModalScope scope(m_module);
  SetFlag(Flag::Modal, true);
  SetFlag2(WindowFlag2::ModalWithoutOwnLoop, false);
  bool const closeOnDeactivation = GetFlag2(Flag2::CloseModalOnDeactivation);
  // Switched off during Show, so that activation changes while the window appears cannot close it;
  // the earlier setting returns before the loop starts.
  SetFlag2(Flag2::CloseModalOnDeactivation, false);
  // Zero stands for no result yet.
  ModalResult = 0;
  Show();
  if (alive.expired())
    return MModalValue::Cancel;
  if (closeOnDeactivation)
    SetFlag2(Flag2::CloseModalOnDeactivation, true);
  int const loopResult = system->DoModal(*this);
  // A handler of the loop may have deleted the window: its result is all that is left.
  if (alive.expired())
    return loopResult;
  SetFlag(Flag::Modal, false);
  // Cleared so that a later Show of the owner does not show the finished dialog again.
  SetFlag2(WindowFlag2::ShownAsWindow, false);
  Hide();
  if (m_ownerWindow)
  {
    // An owner that is modal without its own loop accepts a value in EndModal only while its
    // result is 0, so it is reset here.
    m_ownerWindow->ModalResult = 0;
    m_ownerWindow->Activate();
  }
  // Hiding and activating can run handlers too, so the member is read only if the window still
  // exists.
  return alive.expired() ? loopResult : ModalResult;
}

// Returns without waiting for the user. The result appears in ModalResult when EndModal or Close
// ends the run.
void MControl::ShowModal()
{
  bool const closeOnDeactivation = GetFlag2(Flag2::CloseModalOnDeactivation);
  SetFlag2(Flag2::CloseModalOnDeactivation, false);
  // Set before Show, so an EndModal called while the window is being shown already takes the
  // branch without a loop.
  SetFlag2(WindowFlag2::ModalWithoutOwnLoop, true);
  SetFlag(Flag::Modal, true);
  ModalResult = 0;
  std::weak_ptr<void> const alive = Liveness();
  Show();
  if (!alive.expired() && closeOnDeactivation)
    SetFlag2(Flag2::CloseModalOnDeactivation, true);
}

// May be called on any control of the window, since it works on the window itself.
void MControl::EndModal(int value)
{
  MControl& window = *m_window;
  if (window.GetFlag2(WindowFlag2::ModalWithoutOwnLoop))
  {
    // No loop to stop: the first value counts and the window closes.
    if (window.ModalResult != 0)
      return;
    // The result is stored before the window closes because Hide tests it for saving, and a
    // handler of OnClose can read it.
    window.ModalResult = value;
    window.SetFlag(Flag::Modal, false);
    window.CloseWindow();
    return;
  }
  // Only ends the loop; DoModal hides the window and activates the owner afterwards. Without a
  // system window nothing happens.
  if (MWindowSystem* system = SystemOfWindow(window))
    system->EndModal(window, value);
}
