#include "gui/controls/MRepeaterButton.h"

#include "gui/MSystemEventParams.h"
#include "gui/windowsystem/MWindowSystem.h"

MRepeaterButton::MRepeaterButton(MControl& parent, MStringT<60> const& name, MContent const& content)
    : MButton(parent, name, content)
{
}

MRepeaterButton::~MRepeaterButton()
{
  if (m_destroyed)
    *m_destroyed = true;
  Stop();
}

bool MRepeaterButton::ClickSurvived(MVector2DT<int> position)
{
  // A handler may destroy the button: its destructor sets the flag on this stack frame (and the event's own
  // guard tells when the click event went with it).
  bool destroyed = false;
  bool* const outer = m_destroyed;
  m_destroyed = &destroyed;
  auto gone = [&] {
    if (outer)
      *outer = true;
    return false;
  };
  m_lastClick = position;
  MOnClickParams params;
  params.Sender = static_cast<MControl*>(this);
  params.Position = position;
  bool eventGone = false;
  OnClick.ExecuteImmediatelyGuarded(params, eventGone);
  if (destroyed || eventGone)
    return gone();
  ExecuteOnChangeImmediately();
  if (destroyed)
    return gone();
  m_destroyed = outer;
  if (ModalValue != 0)
    GetWindow().EndModal(ModalValue);
  return true;
}

void MRepeaterButton::Push(MVector2DT<int> position)
{
  if (!ClickSurvived(position))
    return;
  CurrentInterval = FirstDelay;
  Start(FirstDelay);
}

void MRepeaterButton::OnTimer()
{
  MWindowSystem* system = GetWindowSystem();
  MControl& window = GetWindow();
  MVector2DT<int> const position =
      window.HasSystemWindow() && system ? system->GetWindowMouseCursorPos(window) : MVector2DT<int>();
  if (!ClickSurvived(position))
    return;
  int const next = int(double(CurrentInterval) * 0.9);
  CurrentInterval = next > MinimumInterval ? next : MinimumInterval;
  Start(CurrentInterval);
}

void MRepeaterButton::InitializeControl()
{
  MButton::InitializeControl();
  SetFlag(Flag::LeftPressed, false);
  m_keyPushed = false;
  Stop();
}

int MRepeaterButton::PreEvent(MControl* child, MSystemEventParams const& event)
{
  // The release is taken here, before the common processing of the button up would queue a click for it; any
  // left release stops the repetition (also one after the pointer left and the pressed state was forgotten).
  if (event.Kind == MSystemEventParams::LeftUp && (GetFlag(Flag::LeftPressed) || IsRunning()))
  {
    Unpush();
    SetFlag(Flag::LeftPressed, false);
    ReleaseCapture();
    if (!GetFlag(Flag::NoOwnLook) && GetFlag(Flag::HoverLook))
      Invalidate();
    return 1;
  }
  return MButton::PreEvent(child, event);
}

int MRepeaterButton::Event(MSystemEventParams const& event)
{
  switch (event.Kind)
  {
  case MSystemEventParams::LeftDown:
  case MSystemEventParams::LeftDoubleClick:
    Push(event.Position);
    return 1;
  case 13:
    if (event.KeyCode != MSystemEventParams::KeyReturn)
      break;
    m_keyPushed = true;
    PushKey(event.Position);
    return 1;
  case 14:
    if (event.KeyCode != MSystemEventParams::KeyReturn)
      break;
    m_keyPushed = false;
    UnpushKey();
    return 1;
  default:
    break;
  }
  return MButton::Event(event);
}
