// The event pipeline of MControl: dispatch, default processing, clicks and shortcuts, hit tests; the capture, hover,
// focus and cursor; drag and drop between controls.
//
// Order of one mouse event on a control C: the hover tracking, the style, OnSystemEventNotify (for the left button
// up only after the processing), PreEvent, then the capture child alone or else the enabled child under the
// pointer, then C's own processing (BasicEventProcessing, Event, BasicEventPostProcessing), then the common tail:
// normal shortcuts, the window's post-event controls and PostEvent, the help keys and the consumption rule.
//
// Handlers, PreEvent, Event and the menus they start may destroy the control being dispatched: every call that can
// run outside code is followed by a check of the control's liveness token, and a control gone ends the dispatch at
// once with 1.

#include "gui/MControl.h"

#include "gui/MSystemEventParams.h"
#include "gui/controls/MMenu.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MWindows.h"
#include "gui/controls/MWindowsModule.h"
#include "gui/windowsystem/MWindowSystem.h"
#include "kernel/system/MException.h"

namespace
{
  constexpr int KeyTab = 9;
  constexpr int KeyEscape = 27;
  constexpr int KeyLeft = 28;
  constexpr int KeyRight = 29;
  constexpr int KeyUp = 30;
  constexpr int KeyDown = 31;
  constexpr int KeyH = 72;
  constexpr int KeyF1 = 300;

  MVector2DT<int> Minus(MVector2DT<int> a, MVector2DT<int> b) noexcept { return {a.x - b.x, a.y - b.y}; }
  MVector2DT<int> Plus(MVector2DT<int> a, MVector2DT<int> b) noexcept { return {a.x + b.x, a.y + b.y}; }

  // All four edges belong to the rectangle: left 0 and right 99 hold both x = 0 and x = 99. Where
  // two neighbours share an edge both match, and the list order of the caller decides.
  bool Holds(MRectT<int> const& r, MVector2DT<int> p) noexcept
  {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
  }

  // The dispatcher picks its route by these ranges: 0 to 12 goes by pointer position, 13 to 15
  // along the focus path, and everything else to the addressed control alone.
  bool IsMouseKind(int kind) noexcept { return kind >= 0 && kind <= 12; }
  bool IsKeyKind(int kind) noexcept { return kind >= 13 && kind <= 15; }

  MWindowSystem* SystemOf(MControl const& control) noexcept
  {
    return control.GetWindow().HasSystemWindow() ? MControl::GetWindowSystem() : nullptr;
  }

  /// The cursor for a value from the style of a control, or null.
  MCursor* StyleCursor(MControl& control, int value)
  {
    MStyle* style = control.GetMainStyle();
    return style ? style->GetCursor(value, &control, control.GetControlState()) : nullptr;
  }

  // Bits 1 and 2 are the horizontal sides, 4 and 8 the vertical ones. Sides 5 (1 + 4) is a corner
  // and gives Size, sides 2 gives Arrowlr, and 0 gives the plain arrow.
  int CursorForSides(int sides) noexcept
  {
    bool const horizontal = (sides & 3) != 0;
    bool const vertical = (sides & 12) != 0;
    if (horizontal && vertical)
      return MStdCursor::Size;
    if (horizontal)
      return MStdCursor::Arrowlr;
    if (vertical)
      return MStdCursor::Arrowud;
    return MStdCursor::Arrow;
  }
}

// Hands out a weak pointer, so holding the token does not keep the control alive. It expires once
// the control's own shared pointer is gone. The token is made on first request, so controls that
// are never asked carry none.
std::weak_ptr<void> MControl::Liveness()
{
  if (!m_alive)
    m_alive = std::make_shared<char>(0);
  return m_alive;
}

// Walks up to the root. At each step one of three flags must link the child to its parent's state,
// and the parent itself must be enabled. The first step that fails makes the control disabled.
bool MControl::IsEnabled() const noexcept
{
  if (!GetFlag(Flag::Enabled))
    return false;
  for (MControl const* c = this; c->m_parent; c = c->m_parent)
  {
    MControl const* p = c->m_parent;
    if (!(c->GetFlag(Flag::PartOfParent) || p->GetFlag2(Flag2::LendsEnabledLook) ||
          c->GetFlag2(Flag2::TakesParentEnabled)))
      return false;
    if (!p->GetFlag(Flag::Enabled))
      return false;
  }
  return true;
}

// ---- Hit tests ---------------------------------------------------------------------------------------------------

MControl* MControl::ControlAtPos(MVector2DT<int> const& position, char strict) const noexcept
{
  // Tests direct children only and returns the first match in list order. The position is in
  // window coordinates, and subtracting the child's absolute origin makes it local. With `strict`,
  // a disabled child or one that takes no mouse is passed over, and what lies behind it can match.
  for (MControl* child : m_children)
  {
    if (!child->GetFlag(Flag::Visible) || child->GetFlag(Flag::MouseTransparent))
      continue;
    if (strict && (!child->IsEnabled() || !child->GetFlag2(Flag2::TakesMouse)))
      continue;
    if (Holds(child->m_visibleRect, Minus(position, child->m_absoluteOrigin)))
      return child;
  }
  return nullptr;
}

// Follows the matches down until no child holds the position. With no match at all it returns this
// control, without testing that the position lies inside it.
MControl* MControl::ControlDirectlyAtPos(MVector2DT<int> const& position, char strict) noexcept
{
  MControl* c = this;
  while (MControl* inner = c->ControlAtPos(position, strict))
    c = inner;
  return c;
}

// Looks only at siblings that come after this one in the parent's list. Repeated calls therefore
// move through overlapping controls and end with null, which UpdateCursor relies on.
MControl* MControl::NextControlAtPos(MVector2DT<int> const& position, char strict) const noexcept
{
  if (!m_parent)
    return nullptr;
  auto const& siblings = m_parent->m_children;
  bool after = false;
  for (MControl* s : siblings)
  {
    if (s == this)
    {
      after = true;
      continue;
    }
    if (!after || !s->GetFlag(Flag::Visible) || s->GetFlag(Flag::MouseTransparent))
      continue;
    if (strict && (!s->IsEnabled() || !s->GetFlag2(Flag2::TakesMouse)))
      continue;
    if (Holds(s->m_visibleRect, Minus(position, s->m_absoluteOrigin)))
      return s;
  }
  return nullptr;
}

bool MControl::InsideContent(MVector2DT<int> const& windowPosition) const noexcept
{
  return Holds(m_contentRect, Minus(windowPosition, m_absoluteOrigin));
}

// ---- Dispatch ----------------------------------------------------------------------------------------------------

int MControl::OfferToStyle(MSystemEventParams const& event)
{
  // The window's own style goes before the module's default. Without either, 0 lets the event go
  // on.
  MStyle* style = m_window->m_style;
  if (!style && m_module)
    style = m_module->GetDefaultStyle();
  if (!style)
    return 0;
  return style->GetStyleForWindow(*m_window).Event(*this, event);
}

int MControl::RunSystemEvent(MSystemEventParams const& event, std::weak_ptr<void> const& alive, bool& gone)
{
  gone = false;
  // A control that is already being destroyed must not call its handlers.
  if (m_destroying || OnSystemEventNotify.GetHandlerCount() == 0)
    return 0;
  // Handlers get a copy and consume the event by setting its Kind to Consumed. The caller's record
  // keeps its real kind, which the later steps still test.
  MSystemEventParams copy = event;
  MOnSystemEventParams params;
  params.Sender = this;
  params.Event = &copy;
  bool destroyed = false;
  OnSystemEventNotify.ExecuteImmediatelyGuarded(params, destroyed);
  // `gone` tells the caller that the control no longer exists, which the return value 1 alone
  // would not distinguish from a consumed event.
  if (destroyed || alive.expired())
  {
    gone = true;
    return 1;
  }
  return copy.Kind == MSystemEventParams::Consumed ? 1 : 0;
}

int MControl::EventDispatcher(MSystemEventParams const& incoming)
{
  // Taken before the first outside call. Afterwards the local token can be asked even when the
  // control and its members are gone.
  std::weak_ptr<void> const alive = Liveness();
  // The record travels down as this level's copy: the button bits performing adds are seen by what follows here.
  MSystemEventParams event = incoming;
  int const kind = event.Kind;
  bool gone = false;
  int result = 0;

  if (IsMouseKind(kind))
  {
    MControl* target = ControlAtPos(event.Position, 1);
    // Kinds 11 and 12 are left out because LetMouseEnter and LetMouseLeave send them through this
    // dispatcher. Tracking on them would start the hover update again from inside itself.
    if (kind <= 10 && event.TrackingSuppressor <= 0)
    {
      ActualiseCapture(event.Position, target);
      if (alive.expired())
        return 1;
      // The enter and leave handlers may have moved, hidden or destroyed children, so the target
      // found before them cannot be used.
      target = ControlAtPos(event.Position, 1);
    }
    if (int r = OfferToStyle(event))
      return r;
    if (alive.expired())
      return 1;
    // The left button up is held back until after the processing, so that its handlers run when
    // the pressed flag and capture have been dealt with.
    if (kind != MSystemEventParams::LeftUp && (RunSystemEvent(event, alive, gone) || gone))
      return 1;
    int const pre = PreEvent(target, event);
    if (alive.expired())
      return 1;
    // A nonzero PreEvent skips the children and this control's processing but leaves the result at
    // 0, so the common tail still runs.
    if (pre != 0)
      result = 0;
    else if (m_captureChild)
    {
      // The capture child gets the event wherever the pointer is, and this control does no
      // processing of its own, even if the child returns 0.
      result = m_captureChild->EventDispatcher(event);
      if (alive.expired())
        return 1;
    }
    else
    {
      bool descended = false;
      // The last condition marks the end of a capture chain: this control is its parent's capture
      // child and has none itself. It then keeps the event instead of giving it to a child that
      // happens to be under the pointer.
      if (target && target->IsVisible() && target->GetFlag2(Flag2::TakesMouse) &&
          !(m_parent && m_parent->m_captureChild == this))
      {
        result = target->EventDispatcher(event);
        if (alive.expired())
          return 1;
        descended = true;
      }
      // A child that returns 0 did not consume the event, so the parent processes it as well. This
      // is how events climb from the deepest control.
      if (result == 0)
      {
        MWindows* gui = MWindows::Instance;
        MControl* dragSource = gui ? gui->DragSource : nullptr;
        bool perform = true;
        // During a drag the button up ends the drag and is not processed as a click.
        if (kind == MSystemEventParams::LeftUp && dragSource)
        {
          FinishDragDrop(event);
          if (alive.expired())
            return 1;
          perform = false;
        }
        else if (kind == MSystemEventParams::LeftUp)
          perform = GetFlag(Flag::LeftPressed);
        else if (kind == MSystemEventParams::RightUp)
          perform = GetFlag(Flag::RightPressed);
        else if (kind == MSystemEventParams::MiddleUp)
          perform = GetFlag(Flag::MiddlePressed);
        else if (kind == 9 && dragSource)
        {
          // A move during a drag asks the control under the pointer whether it would accept, in
          // local coordinates. The answer is not used here; UpdateCursor asks again to choose the
          // cursor.
          MStringT<60> const type = gui->DragType;
          CanDrop(*dragSource, type, Minus(event.Position, m_absoluteOrigin));
          if (alive.expired())
            return 1;
        }
        if (perform && !GetFlag(Flag::MouseTransparent))
        {
          // Adds the buttons pressed on this control to the low bits: left and right together add
          // 0x05. The tail below sees them, the caller's record does not.
          if (GetFlag(Flag::LeftPressed))
            event.Flags |= 0x01;
          if (GetFlag(Flag::RightPressed))
            event.Flags |= 0x04;
          if (GetFlag(Flag::MiddlePressed))
            event.Flags |= 0x02;
          result = PerformEvent(event, 0);
          if (alive.expired())
            return 1;
        }
      }
      // Skipped after a descent, so the cursor set by the deepest control is not overwritten on
      // the way back up.
      if (!descended && !GetFlag(Flag::MouseTransparent))
        UpdateCursor(Minus(event.Position, m_absoluteOrigin));
    }
    if (kind == MSystemEventParams::LeftUp && (RunSystemEvent(event, alive, gone) || gone))
      return 1;
    return CommonTail(event, result, alive);
  }

  if (int r = OfferToStyle(event))
    return r;
  if (alive.expired())
    return 1;
  if (RunSystemEvent(event, alive, gone) || gone)
    return 1;
  if (IsKeyKind(kind))
  {
    MControl* child = m_focusPathChild;
    // For keys a nonzero PreEvent ends the dispatch at once and the common tail is skipped, unlike
    // the mouse route above.
    if (int r = PreEvent(child, event))
      return alive.expired() ? 1 : r;
    if (alive.expired())
      return 1;
    // The path is read again after PreEvent, whose handlers may have moved the focus. Controls on
    // the path only pass the key on, and the one at its end processes it. The tails then run from
    // the inside out, so an inner control's normal shortcut wins over an outer one's.
    if (m_window->m_focusedControl && m_focusPathChild)
      result = m_focusPathChild->EventDispatcher(event);
    else
      result = PerformEvent(event, 0);
    if (alive.expired())
      return 1;
    return CommonTail(event, result, alive);
  }
  result = PerformEvent(event, 0);
  if (alive.expired())
    return 1;
  return CommonTail(event, result, alive);
}

// Runs the default processing, the overridable Event and the post-processing, in that order. The
// post-processing follows even when Event consumed the event, so pressed flags and capture are
// still cleared. A nonzero `toWindow` offers an unconsumed event to the window.
int MControl::PerformEvent(MSystemEventParams const& event, char toWindow)
{
  std::weak_ptr<void> const alive = Liveness();
  BasicEventProcessing(event);
  if (alive.expired())
    return 1;
  int const result = Event(event);
  if (alive.expired())
    return 1;
  BasicEventPostProcessing(event, result);
  if (alive.expired())
    return 1;
  if (toWindow && result == 0 && m_window != this)
    return m_window->EventDispatcher(event);
  return result;
}

// Phase 1 is asked by PreEvent on the way down the focus path, phase 0 by the common tail on the
// way up. Without `raise` it only tests for a match. Kind 14 uses that to consume its key without
// running the handler a second time.
bool MControl::ShortcutMatches(MSystemEventParams const& event, int phase, bool raise)
{
  if (OnKeyboardShortcut.GetHandlerCount() == 0)
    return false;
  if (!raise)
    return OnKeyboardShortcut.AnyMatches(event.KeyCode, event.Flags, phase);
  MOnKeyboardShortcutParams params;
  params.Sender = this;
  params.KeyCode = event.KeyCode;
  // The lowest three bits hold mouse buttons, not modifiers: flags 0x11 reach the handler as 0x10.
  params.Modifiers = std::uint8_t(event.Flags & ~0x07u);
  params.Phase = std::uint8_t(phase);
  params.Position = event.Position;
  return OnKeyboardShortcut.ExecuteMatching(MEventProcessor::Global, params);
}

int MControl::CommonTail(MSystemEventParams const& event, int result, std::weak_ptr<void> const& alive)
{
  // A nonzero result needs nothing from the steps below and goes straight back to the caller.
  if (result != 0)
    return result;
  int const kind = event.Kind;
  if (kind == 13)
    result = ShortcutMatches(event, 0, true) ? 1 : 0;
  else if (kind == 14)
    result = ShortcutMatches(event, 0, false) ? 1 : 0;
  if (IsTopLevel() && result == 0)
  {
    // Reread each pass: a handler may change or empty the list (a destroyed control leaves it).
    for (std::size_t i = 0; i < m_postEventControls.size(); ++i)
    {
      // These controls and then the window's own PostEvent see only what nobody has consumed. The
      // first nonzero answer stops the round.
      result = m_postEventControls[i]->PostEvent(event);
      if (alive.expired())
        return 1;
      if (result != 0)
        break;
    }
    if (result == 0)
    {
      result = PostEvent(event);
      if (alive.expired())
        return 1;
    }
  }
  // The result is not tested again here, so a key consumed by the post-event step still opens
  // help. Opening help does not change the result either.
  if (IsTopLevel() && GetFlag(Flag::HelpKeys) && kind == 13 &&
      (event.KeyCode == KeyF1 || (event.KeyCode == KeyH && (event.Flags & MSystemEventParams::CommandKey))))
  {
    // The deepest control under the pointer, the window itself over an empty area.
    MControl* target = this;
    for (bool found = true; found;)
    {
      found = false;
      for (MControl* child : target->m_children)
        if (child->GetFlag(Flag::Visible) && !child->GetFlag(Flag::MouseTransparent) &&
            Holds(child->m_visibleRect, Minus(event.Position, child->m_absoluteOrigin)))
        {
          target = child;
          found = true;
          break;
        }
    }
    if (m_module)
      m_module->DoHelp(0, target);
    if (alive.expired())
      return 1;
  }
  // A part leaves the result open, so the control it belongs to processes the press too.
  if (GetFlag(Flag::PartOfParent))
    return result;
  // Elsewhere a right or middle press stops at this control. Without this the parent would see 0
  // and record the press as its own as well.
  if (kind == MSystemEventParams::RightDown || kind == MSystemEventParams::MiddleDown)
    return 1;
  if (kind == MSystemEventParams::LeftDown && m_window->GetFlag2(Flag2::LeftDownConsumed))
    return 1;
  return result;
}

int MControl::ResendEvent(MControl& target, MSystemEventParams event)
{
  if (IsMouseKind(event.Kind))
  {
    MWindowSystem* system = GetWindowSystem();
    auto windowPosition = [system](MControl& w) {
      // A window without a system window counts as placed at 0,0, which leaves the position
      // unchanged in that step.
      if (!system || !w.HasSystemWindow())
        return MVector2DT<int>();
      MRectT<int> r = system->GetPositionAndSize(w);
      return MVector2DT<int>(r.left, r.top);
    };
    MVector2DT<int> p = Plus(Plus(event.Position, m_absoluteOrigin), windowPosition(*m_window));
    event.Position = Minus(Minus(p, target.m_absoluteOrigin), windowPosition(target.GetWindow()));
  }
  return target.EventDispatcher(event);
}

// ---- Default processing ------------------------------------------------------------------------------------------

void MControl::QueueClick(MEvent<MOnClickParams, MHandlerNoAdditionals>& event, MSystemEventParams const& e)
{
  // Without handlers no parameters are built. The callers go on using the control afterwards
  // without asking its token, so a handler must not be able to destroy it inside this call.
  if (event.GetHandlerCount() == 0)
    return;
  MOnClickParams params;
  params.Sender = this;
  params.Position = e.Position;
  event.Execute(MEventProcessor::Global, params);
}

void MControl::BasicEventProcessing(MSystemEventParams const& event)
{
  std::weak_ptr<void> const alive = Liveness();
  // Only a control that draws itself and has a hover look changes its appearance on a press, so
  // the others are spared the repaint.
  auto repaint = [this] {
    if (!GetFlag(Flag::NoOwnLook) && GetFlag(Flag::HoverLook))
      Invalidate();
  };
  switch (event.Kind)
  {
  case 0:
    // Focus and capture belong to presses without a tracking suppressor. The pressed flag below is
    // set either way, since the dispatcher needs it to accept the button up.
    if (event.TrackingSuppressor == 0)
    {
      SetFocus();
      if (alive.expired())
        return;
    }
    if (GetFlag(Flag::FiresPress) && InsideContent(event.Position))
      QueueClick(OnPress, event);
    if (event.TrackingSuppressor == 0 && !GetFlag2(Flag2::NoAutoCapture))
      SetCapture();
    SetFlag(Flag::LeftPressed, true);
    repaint();
    break;
  case 1:
  case 2:
    SetFocus();
    if (alive.expired())
      return;
    SetCapture();
    SetFlag(event.Kind == 1 ? Flag::RightPressed : Flag::MiddlePressed, true);
    repaint();
    break;
  // The second press of a double click arrives as this kind and not as 0. It must set the pressed
  // flag again, or the dispatcher would drop the button up that follows. The focus is not touched.
  case 6:
    if (event.TrackingSuppressor == 0)
      SetCapture();
    SetFlag(Flag::LeftPressed, true);
    repaint();
    break;
  case 7:
  case 8:
    SetCapture();
    SetFlag(event.Kind == 7 ? Flag::RightPressed : Flag::MiddlePressed, true);
    repaint();
    break;
  case 11:
    repaint();
    break;
  case 16:
  case 17:
    if (!GetFlag(Flag::NoOwnLook))
      Invalidate();
    break;
  case 18:
    // The low byte of Argument tells activation (nonzero) from deactivation (0).
    if (event.Argument & 0xFF)
    {
      SetFlag(Flag::WindowActive, true);
      UpdateCursor();
    }
    else
    {
      // The focused control is told of the loss by a direct Event call, but m_focusedControl stays
      // set. The window thus remembers where its focus was while it is inactive.
      if (MControl* focused = m_focusedControl)
      {
        MSystemEventParams lost;
        lost.Control = this;
        lost.Kind = 17;
        lost.Position = event.Position;
        focused->Event(lost);
        if (alive.expired())
          return;
      }
      SetFlag(Flag::WindowActive, false);
    }
    Invalidate();
    break;
  default:
    break;
  }
}

int MControl::BasicEventPostProcessing(MSystemEventParams const& event, int result)
{
  auto repaint = [this] {
    if (!GetFlag(Flag::NoOwnLook) && GetFlag(Flag::HoverLook))
      Invalidate();
  };
  // The press ends in any case: flag and capture go first, and the click is queued only if the
  // pointer is still inside the content. Dragging off a button before releasing therefore cancels
  // the click.
  auto buttonUp = [&](int bit, MEvent<MOnClickParams, MHandlerNoAdditionals>& click) {
    SetFlag(bit, false);
    ReleaseCapture();
    repaint();
    if (InsideContent(event.Position))
      QueueClick(click, event);
  };
  switch (event.Kind)
  {
  case 3:
    buttonUp(Flag::LeftPressed, OnClick);
    break;
  case 4:
    buttonUp(Flag::RightPressed, OnRightClick);
    break;
  case 5:
    buttonUp(Flag::MiddlePressed, OnMiddleClick);
    break;
  // The double click fires on the second press. With its button up, a full double click on the
  // content queues OnClick, OnDoubleClick and OnClick again.
  case 6:
    if (InsideContent(event.Position))
      QueueClick(OnDoubleClick, event);
    break;
  case 7:
    if (InsideContent(event.Position))
      QueueClick(OnRightDoubleClick, event);
    break;
  case 8:
    if (InsideContent(event.Position))
      QueueClick(OnMiddleDoubleClick, event);
    break;
  // Once the pointer has left, no button counts as pressed, so a later button up is not processed
  // as a click.
  case 12:
    SetFlag(Flag::LeftPressed, false);
    SetFlag(Flag::MiddlePressed, false);
    SetFlag(Flag::RightPressed, false);
    repaint();
    break;
  default:
    break;
  }
  return result;
}

int MControl::Event(MSystemEventParams const& event)
{
  switch (event.Kind)
  {
  case 4:
  {
    // The help menu is only a fallback: the window itself, a control without help text and a
    // control with its own right click handler do not get it.
    if (IsTopLevel() || m_help.IsEmpty() || OnRightClick.GetHandlerCount() != 0)
      return 0;
    std::weak_ptr<void> const alive = Liveness();
    // The inner block destroys the menu before help is opened. Only the chosen number outlives it,
    // and 2 is the value given to the single item.
    long long chosen;
    {
      MMenuT<MList<MMenuItem, 0>> menu(*this, MStringT<60>("Help"));
      menu.Add(new MMenuItem(MStringT<60>("Help"), MStringT<60>("Displays information about the control."),
                             MStdIcon::Help, 2));
      chosen = menu.DoModal();
    }
    if (alive.expired())
      return 1;
    if (chosen == 2)
      DoHelp(0, this);
    return 1;
  }
  case 13:
    switch (event.KeyCode)
    {
    case KeyTab:
      if (event.Flags & MSystemEventParams::ShiftKey)
        FocusLastControl();
      else
        FocusNextControl();
      return 1;
    case KeyEscape:
      // Escape first cancels a running drag, and the window stays open. The source is cleared
      // before AfterDragDrop, so the callback already finds no drag in progress.
      if (MWindows* gui = MWindows::Instance; gui && gui->DragSource)
      {
        gui->DragSource = nullptr;
        MStringT<60> const type = gui->DragType;
        AfterDragDrop(*this, type, MVector2DT<int>(), 0);
        return 1;
      }
      // Returning 0 lets the controls further out try the key when the window does not close on
      // it.
      if (!m_window->GetFlag(Flag::CloseOnEscape))
        return 0;
      // The key counts as consumed even when the user declines to close.
      if (m_window->CanClose())
        m_window->Close();
      return 1;
    case KeyLeft:
    case KeyUp:
      FocusLastControl();
      return 1;
    case KeyRight:
    case KeyDown:
      FocusNextControl();
      return 1;
    default:
      return 0;
    }
  // Mirrors the keys that kind 13 handles without acting on them again, so their second event does
  // not reach other controls.
  case 14:
    switch (event.KeyCode)
    {
    case KeyTab:
    case KeyLeft:
    case KeyRight:
    case KeyUp:
    case KeyDown:
      return 1;
    case KeyEscape:
      return m_window->GetFlag(Flag::CloseOnEscape) ? 1 : 0;
    default:
      return 0;
    }
  case 18:
  {
    std::weak_ptr<void> const alive = Liveness();
    // A modal window that closes on deactivation ends with "cancel" when it loses activation to a window it does
    // not own.
    if (!(event.Argument & 0xFF) && IsTopLevel() && GetFlag2(Flag2::CloseModalOnDeactivation) &&
        GetFlag(Flag::Modal) && !GetModalChild())
    {
      // Ending the modal run may destroy the window, so the children are notified only if it still
      // exists.
      EndModal(MModalValue::Cancel);
      if (alive.expired())
        return 0;
    }
    // Children get the activation change by a direct Event call, not through the dispatcher. The
    // index is checked against the current list on each pass, as a call may shorten it.
    for (std::size_t i = 0; i < m_children.size(); ++i)
    {
      m_children[i]->Event(event);
      if (alive.expired())
        return 0;
    }
    return 0;
  }
  default:
    return 0;
  }
}

// Runs before the children see the event. A nonzero answer keeps it from them.
int MControl::PreEvent(MControl*, MSystemEventParams const& event)
{
  // A move or resize of the window takes the pointer's moves and the button up.
  if (IsTopLevel() && event.Kind == 9 && ProcessMouseMoveForResizeMove(event.Position))
    return 1;
  if (IsTopLevel() && event.Kind == MSystemEventParams::LeftUp && FinishResizeMove(event.Position))
    return 1;
  switch (event.Kind)
  {
  case 0:
  case 1:
  case 2:
    // A new press starts clean: a drag left over from an earlier one is dropped without notice to
    // its source.
    if (MWindows::Instance)
      MWindows::Instance->DragSource = nullptr;
    return 0;
  case 13:
  case 14:
  {
    std::weak_ptr<void> const alive = Liveness();
    // A key can change which cursor applies, so the cursor is refreshed before the shortcuts are
    // tried.
    UpdateCursor();
    if (alive.expired())
      return 1;
    return ShortcutMatches(event, 1, event.Kind == 13) ? 1 : 0;
  }
  default:
    return 0;
  }
}

int MControl::PostEvent(MSystemEventParams const& event)
{
  // The window reaches this only with events that no control consumed, so a press on a working
  // control does not start a move or resize.
  return StartResizeOrMove(event);
}

// ---- Capture and hover -------------------------------------------------------------------------------------------

void MControl::SetCapture()
{
  // Clearing its own child makes this control the end of the chain. Each ancestor then points one
  // step down, which is the path the dispatcher follows.
  m_captureChild = nullptr;
  MControl* c = this;
  for (; c->m_parent; c = c->m_parent)
  {
    MControl* p = c->m_parent;
    p->m_captureChild = c;
    // The old hovered sibling must leave before the assignment below, because LetMouseLeave clears
    // the parent's hovered child.
    if (p->m_hoveredChild && p->m_hoveredChild != c)
      p->m_hoveredChild->LetMouseLeave();
    p->m_hoveredChild = c;
  }
  // After the loop `c` is the root, the one control whose system window can hold the capture.
  if (c->HasSystemWindow())
    if (MWindowSystem* system = GetWindowSystem())
      system->SetMouseCapture(*c, true);
}

// Clears the link in this control and all its ancestors, so no part of the path to it stays
// behind. The hover links are kept.
void MControl::ReleaseCapture()
{
  MControl* c = this;
  for (;; c = c->m_parent)
  {
    c->m_captureChild = nullptr;
    if (!c->m_parent)
      break;
  }
  if (c->HasSystemWindow())
    if (MWindowSystem* system = GetWindowSystem())
      system->SetMouseCapture(*c, false);
}

void MControl::ActualiseCapture(MVector2DT<int> const& position, MControl* target)
{
  // While a capture is held the hover state is frozen, both for the holder and for the controls on
  // the way to it.
  if (m_captureChild || GetFlag2(Flag2::TrackingPaused) || (m_parent && m_parent->m_captureChild == this))
    return;
  if (!target)
    target = ControlAtPos(position, 1);
  if (m_hoveredChild != target)
  {
    if (MControl* old = m_hoveredChild)
      old->LetMouseLeave();
    m_hoveredChild = target;
  }
  MWindowSystem* system = SystemOf(*this);
  // With bit 1 of the capabilities set, the rectangle test is left out. Otherwise a position
  // outside the visible rectangle is what counts as leaving.
  bool const reported = system && (system->GetCapabilities() & 1);
  if (!reported && !Holds(m_visibleRect, Minus(position, m_absoluteOrigin)))
  {
    if (GetFlag2(Flag2::PointerInside))
      LetMouseLeave();
    return;
  }
  // The flag makes one enter event per stay, however many moves follow.
  if (!GetFlag2(Flag2::PointerInside))
    LetMouseEnter();
}

void MControl::LetMouseEnter()
{
  // Set before the event goes out, so tracking that runs inside a handler does not enter a second
  // time.
  SetFlag2(Flag2::PointerInside, true);
  if (m_parent)
    m_parent->m_hoveredChild = this;
  MWindowSystem* system = SystemOf(*this);
  MSystemEventParams event;
  event.Control = m_window;
  event.Kind = 11;
  if (system)
  {
    event.Position = system->GetWindowMouseCursorPos(*m_window);
    event.Flags = std::uint8_t(system->GetButtons());
  }
  std::weak_ptr<void> const alive = Liveness();
  EventDispatcher(event);
  // The window system hears of an enter after the handlers have run and of a leave before them.
  if (!alive.expired() && IsTopLevel() && system)
    system->ProcessMouseEnterLeave(*this, true);
}

void MControl::LetMouseLeave()
{
  MWindowSystem* system = SystemOf(*this);
  if (IsTopLevel() && system)
    system->ProcessMouseEnterLeave(*this, false);
  std::weak_ptr<void> const alive = Liveness();
  // The hovered chain leaves from the inside out: a child gets its leave event before its parent
  // does.
  if (MControl* hovered = m_hoveredChild)
  {
    hovered->LetMouseLeave();
    if (alive.expired())
      return;
    m_hoveredChild = nullptr;
  }
  SetFlag2(Flag2::PointerInside, false);
  m_captureChild = nullptr;
  if (m_parent && m_parent->m_hoveredChild == this)
    m_parent->m_hoveredChild = nullptr;
  MSystemEventParams event;
  event.Control = m_window;
  event.Kind = 12;
  if (system)
  {
    event.Position = system->GetWindowMouseCursorPos(*m_window);
    event.Flags = std::uint8_t(system->GetButtons());
  }
  // The flags and links are already cleared at this point, so handlers see the final state.
  // Nothing is read after the call, so no token check is needed.
  EventDispatcher(event);
}

// ---- Focus and activation ----------------------------------------------------------------------------------------

bool MControl::IsFocusable() const
{
  if (IsRoot() || !GetFlag(Flag::TabStop) || !IsEnabled() || !GetFlag2(Flag2::TakesMouse))
    return false;
  // A control not fully visible can still take the focus while its system window is hidden. That
  // allows the focus to be set before a window is first shown. In a window that is shown, a hidden
  // control is refused.
  if (IsVisibleTotally() || !m_window->HasSystemWindow())
    return true;
  MWindowSystem* system = GetWindowSystem();
  return system && !system->IsVisible(*m_window);
}

void MControl::SetFocus()
{
  std::weak_ptr<void> const alive = Liveness();
  if (IsTopLevel())
  {
    Activate();
    if (alive.expired())
      return;
  }
  MControl& window = *m_window;
  // Setting the focus again is silent: the control gets no second pair of events. One that is not
  // focusable leaves the old focus in place.
  if (window.m_focusedControl == this || !IsFocusable())
    return;
  MControl* old = window.m_focusedControl;
  // The new path is in place before either event is sent. Key dispatch now ends at this control,
  // and a handler of the old control that asks for the focus sees the new state.
  m_focusPathChild = nullptr;
  SetFocusPath();
  if (old)
  {
    MSystemEventParams lost;
    lost.Control = old;
    lost.Kind = 17;
    old->EventDispatcher(lost);
    // If the loss handler destroyed this control, there is nobody left to tell about the gain.
    if (alive.expired())
      return;
  }
  MSystemEventParams gained;
  gained.Control = this;
  gained.Kind = 16;
  EventDispatcher(gained);
}

void MControl::FocusNextControl()
{
  // The links may form a ring. The walk ends at null or when it comes back to this control, so a
  // ring without another focusable control does not loop forever.
  for (MControl* c = m_next;; c = c->m_next)
  {
    if (!c)
      return;
    if (c == this || c->IsFocusable())
    {
      c->SetFocus();
      return;
    }
  }
}

void MControl::FocusLastControl()
{
  for (MControl* c = m_previous;; c = c->m_previous)
  {
    if (!c)
      return;
    if (c == this || c->IsFocusable())
    {
      c->SetFocus();
      return;
    }
  }
}

MControl* MControl::GetModalChild() const
{
  // Depth first in list order: a modal window owned by a window that is not modal counts too.
  MWindowSystem* system = GetWindowSystem();
  for (MControl* w : m_ownedWindows)
  {
    // A hidden modal window does not count, so it cannot block its owner. The window system is
    // asked only when the window has a system window.
    bool const visible = w->IsVisibleTotally() && (!w->HasSystemWindow() || !system || system->IsVisible(*w));
    if (w->GetFlag(Flag::Modal) && visible)
      return w;
    if (MControl* deeper = w->GetModalChild())
      return deeper;
  }
  return nullptr;
}

void MControl::Activate()
{
  MWindowSystem* system = SystemOf(*this);
  if (!system)
    return;
  std::weak_ptr<void> const alive = Liveness();
  if (MControl* owner = m_ownerWindow)
  {
    std::weak_ptr<void> const ownerAlive = owner->Liveness();
    MSystemEventParams lost;
    lost.Control = owner;
    lost.Kind = 18;
    lost.Argument = 0;
    // Tells the owner which window takes the activation from it.
    lost.SecondArgument = reinterpret_cast<std::uintptr_t>(this);
    owner->EventDispatcher(lost);
    if (alive.expired())
      return;
    // The owner has a token of its own, because its handlers may destroy either window
    // independently of the other.
    if (!ownerAlive.expired())
      owner->LetMouseLeave();
    if (alive.expired())
      return;
  }
  LetMouseLeave();
  if (alive.expired())
    return;
  // A modal run of the module holds the activation: only its own window may become active.
  if (MWindowsModule* module = m_module; module && module->TopLevelModal)
  {
    MControl* const modal = module->TopLevelModal;
    if (modal != this || !IsTopLevel())
    {
      system->Activate(modal->GetWindow());
      return;
    }
  }
  else
  {
    // The modal root: this window when modal, else the first modal window up the owner chain, else the last
    // owner.
    MControl* root = this;
    if (!GetFlag(Flag::Modal))
      for (MControl* o = m_ownerWindow; o; o = o->m_ownerWindow)
      {
        root = o;
        if (o->GetFlag(Flag::Modal))
          break;
      }
    // Looks for the innermost modal window below the root. If M owns modal A and A owns modal B,
    // activating M finds A, then B, and activates B instead.
    MControl* deepest = root->GetModalChild();
    while (deepest)
    {
      MControl* next = deepest->GetModalChild();
      if (!next)
        break;
      deepest = next;
    }
    if (deepest && deepest != this)
    {
      system->Activate(*deepest);
      return;
    }
  }
  system->Activate(*m_window);
  if (alive.expired())
    return;
  MSystemEventParams closed;
  closed.Control = m_window;
  closed.Kind = 21;
  closed.Argument = 0;
  closed.SecondArgument = 1;
  Event(closed);
  if (alive.expired())
    return;
  // Set last, after the handlers, and only when the window itself took the activation. The early
  // returns above activate another window and leave this flag alone.
  SetFlag(Flag::WindowActive, true);
}

// ---- Cursor ------------------------------------------------------------------------------------------------------

int MControl::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
  if (IsTopLevel())
    return CursorForSides(GetResizeSidesAt(position));
  if (GetFlag(Flag::FiresPress))
    return MStdCursor::Link;
  // A control without its own look shows the parent's cursor. The position is turned into window
  // coordinates and then into the parent's.
  if (GetFlag(Flag::NoOwnLook))
    return m_parent ? m_parent->GetCursor(Minus(Plus(position, m_absoluteOrigin), m_parent->m_absoluteOrigin), cursor)
                    : MStdCursor::Arrow;
  return MStdCursor::Arrow;
}

// Takes the first rule that applies: a running drag, a cursor set for the whole GUI, the cursor of
// the control under the pointer, and the plain arrow for an inactive window.
void MControl::UpdateCursor(MVector2DT<int> const& position)
{
  MWindowSystem* system = SystemOf(*this);
  if (!system)
    return;
  MControl& window = *m_window;
  MWindows* gui = MWindows::Instance;
  if (gui && gui->DragSource)
  {
    MStringT<60> const type = gui->DragType;
    // 14 shows that the control would accept the drop, 15 that it would not.
    int const value = CanDrop(*gui->DragSource, type, position) ? 14 : 15;
    system->SetMouseCursor(window, StyleCursor(*this, value), value);
    return;
  }
  if (gui && gui->GetCursor() != -1)
  {
    int const value = gui->GetCursor();
    system->SetMouseCursor(window, StyleCursor(*this, value), value);
    return;
  }
  if (window.GetFlag(Flag::WindowActive) ||
      (!MWindows::EnablePluginKeyboardInput.load(std::memory_order_relaxed) && window.GetFlag2(Flag2::Embedded)))
  {
    MVector2DT<int> const windowPosition = Plus(position, m_absoluteOrigin);
    MCursor* object = nullptr;
    int value = -1;
    // A control that answers -1 and gives no object has no opinion, and the next sibling under the
    // pointer is asked. If none answers, the arrow is used.
    for (MControl* candidate = this; candidate;)
    {
      value = candidate->GetCursor(Minus(windowPosition, candidate->m_absoluteOrigin), &object);
      if (value != -1 || object)
        break;
      candidate = candidate->NextControlAtPos(windowPosition, 1);
    }
    if (value == -1)
      value = MStdCursor::Arrow;
    // The cursor object comes from the style of this control, even when a sibling supplied the
    // value.
    if (!object)
      object = StyleCursor(*this, value);
    system->SetMouseCursor(window, object, value);
    return;
  }
  system->SetMouseCursor(window, StyleCursor(*this, MStdCursor::Arrow), MStdCursor::Arrow);
}

void MControl::UpdateCursor()
{
  MWindowSystem* system = SystemOf(*this);
  if (!system)
    return;
  MVector2DT<int> const position = system->GetWindowMouseCursorPos(*m_window);
  if (Holds(m_visibleRect, Minus(position, m_absoluteOrigin)))
  {
    MControl* deepest = ControlDirectlyAtPos(position, 1);
    deepest->UpdateCursor(Minus(position, deepest->m_absoluteOrigin));
  }
  else if (int const sides = GetResizingSides())
  {
    int const value = CursorForSides(sides);
    system->SetMouseCursor(*m_window, StyleCursor(*this, value), value);
  }
  else
    system->SetDefaultMouseCursor(*m_window);
}

MVector2DT<int> MControl::GetGlobalCursorPos() const
{
  MWindowSystem* system = SystemOf(*this);
  return system ? system->GetMouseCursorPos() : MVector2DT<int>();
}

MVector2DT<int> MControl::GetLocalCursorPos() const
{
  MWindowSystem* system = SystemOf(*this);
  return system ? Minus(system->GetWindowMouseCursorPos(*m_window), m_absoluteOrigin) : MVector2DT<int>();
}

// Returns the position that now holds: `wanted` if the pointer was really moved, else `current`. A
// caller can go on from the result without knowing whether tablet mode or the system prevented the
// move.
MVector2DT<int> MControl::SetCursorPos(MVector2DT<int> wanted, MVector2DT<int> const& current, char keep)
{
  if (keep || MWindows::EnableTabletMode.load(std::memory_order_relaxed) ||
      MWindows::ForceEnableTabletMode.load(std::memory_order_relaxed))
    return current;
  MWindowSystem* system = SystemOf(*this);
  if (system && system->SetWindowMouseCursorPos(*m_window, Plus(wanted, m_absoluteOrigin)))
    return wanted;
  return current;
}

// ---- Drag and drop -----------------------------------------------------------------------------------------------

void MControl::StartDragDrop(MStringT<60> const& type)
{
  MWindows* gui = MWindows::Instance;
  if (!gui)
    return;
  gui->DragType = type;
  gui->DragSource = this;
  try
  {
    // With the capture gone, the following moves and the button up reach the control under the
    // pointer, which is the possible drop target.
    ReleaseCapture();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MControl::StartDragDrop");
  }
}

void MControl::FinishDragDrop(MSystemEventParams const& event)
{
  MWindows* gui = MWindows::Instance;
  if (!gui)
    return;
  // Cleared before any call, so a failing drop still ends the drag.
  MControl* source = gui->DragSource;
  gui->DragSource = nullptr;
  // A copy, because a callback below may start a new drag and overwrite the shared type.
  MStringT<60> const type = gui->DragType;
  std::weak_ptr<void> const alive = Liveness();
  try
  {
    if (source)
    {
      // ProcessDrop may destroy the source or this control, so each has its own token and is asked
      // separately.
      std::weak_ptr<void> const sourceAlive = source->Liveness();
      MVector2DT<int> const local = Minus(event.Position, m_absoluteOrigin);
      bool const dropped = ProcessDrop(*source, type, local);
      if (!sourceAlive.expired())
      {
        // The source hears the outcome in both cases, 1 for an accepted drop and 0 for a refused
        // one.
        source->AfterDragDrop(*this, type, local, dropped ? 1 : 0);
        if (!sourceAlive.expired())
        {
          // The button up went to the target and not to the source, so the source's press has to
          // be ended by hand. Otherwise it would stay drawn as pressed.
          source->SetFlag(Flag::LeftPressed, false);
          source->ReleaseCapture();
          source->Invalidate();
        }
      }
    }
    if (alive.expired())
      return;
    SetFlag(Flag::LeftPressed, false);
    ReleaseCapture();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MControl::FinishDragDrop");
  }
}

// ---- Closing and help --------------------------------------------------------------------------------------------

void MControl::DoHelp(int reason, MControl* control)
{
  // Climbs to the outermost owner, so a dialog's help request is answered by the module of the
  // main window. The control passed on stays the one that was asked about.
  MControl* window = m_window;
  while (window->m_ownerWindow)
    window = &window->m_ownerWindow->GetWindow();
  if (MWindowsModule* module = window->m_module)
    module->DoHelp(reason, control);
}
