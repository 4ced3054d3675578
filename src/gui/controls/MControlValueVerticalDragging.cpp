/*
 * Turns drags, wheel turns and keys into steps of a value. A left press takes one of three paths:
 * a tempo tap with Alt, text entry, or a drag; the release then finishes the path that the press
 * began. StartDragging stores the anchor, clears the remainder and saves the ratio; DragStep
 * measures each move against that anchor and carries whatever does not make a whole step into the
 * next move. Events that are not handled here go to MControlValue.
 */
#include "gui/controls/MControlValue.h"

#include "data/xml/MXmlItem.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MValueControlSteps.h"
#include "values/MValue.h"

namespace Steps = MValueControlSteps;

MControlValueVerticalDragging::MControlValueVerticalDragging(MControl& parent, MStringT<60> const& name,
                                                             MValue* value)
    : MControlValue(parent, name, value)
{
  if (value)
  {
    // The fewer values there are, the more drag units one step takes: 4 values give 1000 / 4 =
    // 250, while 501 to 1000 values give 1. A count outside 1 to 1000 leaves the member's initial
    // divisor, which also avoids dividing by zero.
    int const count = value->GetAvailableValueCount();
    if (count >= 1 && count <= 1000)
      m_stepDivisor = 1000 / count;
  }
}

bool MControlValueVerticalDragging::IsTextArea(MVector2DT<int>) const
{
  return false;
}

void MControlValueVerticalDragging::StartDragging(MVector2DT<int> position)
{
  StartDragging();
  m_anchor = position;
  Steps::PinPointerAtAnchor(*this, position);
  // A leftover from an earlier drag would make the first step come too early or too late.
  m_stepRemainder = 0;
  if (MValue* value = GetValue())
    m_savedRatio = value->GetRatio();
}

bool MControlValueVerticalDragging::TextTrigger(MSystemEventParams const& event, MVector2DT<int> position) const
{
  return GetOption(Option::TextEditing) && (Steps::Shift(event) || IsTextArea(position));
}

void MControlValueVerticalDragging::TextAction()
{
  MValue* value = GetValue();
  // The menu needs a divisor of at least 2, which the constructor gives for up to 500 values (1000
  // / 500 = 2, 1000 / 501 = 1). If one of these conditions fails, the value is typed instead.
  if (m_stepDivisor >= 2 && value && !GetMaximumValue() && value->GetListFlag() && GetOption(Option::ValueSetMenu))
    ShowValueSetMenu();
  else
    EnterValueByText();
}

void MControlValueVerticalDragging::DragStep(MSystemEventParams const& event, MVector2DT<int> position)
{
  // Screen y grows downwards, so the vertical difference is reversed: anchor 100 and pointer 90
  // give +10, and moving up raises the value.
  int const distance = (m_dragState & Horizontal) ? position.x - m_anchor.x : m_anchor.y - position.y;
  // In 64 bits: a huge distance saturates its units, and the remainder stays below the divisor.
  long long const units = (long long)Steps::DragUnits(distance, Steps::DPIFactor(*this)) + m_stepRemainder;
  // With divisor 250, 260 units give one step and leave 10; a next move of 245 makes 255, one more
  // step, and leaves 5. Division truncates towards zero, so dragging down leaves a negative
  // remainder.
  m_stepRemainder = int(units % m_stepDivisor);
  long long steps = units / m_stepDivisor;
  // Ctrl and the middle button keep one step per unit for fine work. Values with a divisor above 1
  // are not multiplied either, or one step could skip over entries.
  if (!Steps::Ctrl(event) && !GetFlag(Flag::MiddlePressed) && m_stepDivisor <= 1)
    steps *= (m_dragState & ReducedSpeed) ? 2 : 4;
  steps = steps > 2147483647 ? 2147483647 : steps < -2147483647 ? -2147483647 : steps;
  Steps::Increase(*this, int(steps), false);
  Steps::KeepPointerAtAnchor(*this, m_anchor, position, event);
}

int MControlValueVerticalDragging::Event(MSystemEventParams const& event)
{
  MVector2DT<int> const position = Steps::Local(*this, event);
  bool const alt = Steps::Alt(event);
  switch (event.Kind)
  {
  case MSystemEventParams::LeftDown:
    if (alt)
    {
      FinishDragging();
      ProcessTempoTap(true, false);
    }
    else if (TextTrigger(event, position))
      FinishDragging(); // the release opens the editor
    else
      StartDragging(position);
    return 1;
  case MSystemEventParams::LeftDoubleClick:
    if (alt)
    {
      FinishDragging();
      ProcessTempoTap(true, false);
    }
    else if (GetOption(Option::TextEditing))
    {
      FinishDragging();
      TextAction();
    }
    else
      StartDragging(position);
    return 1;
  case MSystemEventParams::MiddleDown:
    StartDragging(position);
    return 1;
  case MSystemEventParams::RightDown:
  case MSystemEventParams::RightDoubleClick:
    FinishDragging();
    if (!Steps::Ctrl(event) && alt && !Steps::Shift(event))
    {
      ProcessTempoTap(true, true);
      return 1;
    }
    return MControlValue::Event(event);
  case MSystemEventParams::LeftUp:
    if (!GetFlag(Flag::LeftPressed))
      return 1;
    // A running drag wins over the modifiers, so pressing Alt or Shift during the drag does not
    // start a tap or the editor at the release.
    if (IsDragging())
      FinishDragging();
    else if (alt)
      ProcessTempoTap(false, false);
    else if (TextTrigger(event, position))
      TextAction();
    return 1;
  case MSystemEventParams::RightUp:
    if (alt)
      ProcessTempoTap(false, true);
    else
      Steps::Default(*this, &event);
    return 1;
  case MSystemEventParams::MiddleUp:
    FinishDragging();
    return 1;
  case 9:
    if (!IsDragging())
      return MControlValue::Event(event);
    DragStep(event, position);
    return 1;
  case 10:
  {
    if (event.Flags & 0x70)
      return MControlValue::Event(event);
    int const steps = Steps::WheelSteps(event.WheelDelta);
    if (steps != 0 && GetValue())
      Steps::Increase(*this, 4 * steps, false);
    return 1;
  }
  case 12:
  case 17:
    // The drag ends and the pinned pointer is shown again before the base class sees the event.
    if (IsDragging())
    {
      FinishDragging();
      Steps::ShowPinnedPointer(*this);
    }
    return MControlValue::Event(event);
  case 13:
    switch (event.KeyCode)
    {
    case MSystemEventParams::KeyHome:
      Steps::SetRatio(*this, 0, false);
      return 1;
    case MSystemEventParams::KeyEnd:
      Steps::SetRatio(*this, 1, false);
      return 1;
    case MSystemEventParams::KeyEscape:
    case MSystemEventParams::KeyBackspace:
      // Outside a drag there is no start ratio to go back to, so the key goes on to the base
      // class.
      if (!IsDragging())
        break;
      // Back to the ratio of the drag's start; the drag goes on from here.
      if (MValue* value = GetValue())
        value->SetRatio(m_savedRatio);
      ExecuteOnChangeImmediately();
      Actualise();
      return 1;
    case MSystemEventParams::KeyLeft:
    case MSystemEventParams::KeyDown:
      Steps::Increase(*this, Steps::Ctrl(event) ? -1 : -10, false);
      return 1;
    case MSystemEventParams::KeyRight:
    case MSystemEventParams::KeyUp:
      Steps::Increase(*this, Steps::Ctrl(event) ? 1 : 10, false);
      return 1;
    default:
      break;
    }
    break;
  case 14:
    if (Steps::KeyUpConsumed(event, IsDragging()))
      return 1;
    break;
  default:
    break;
  }
  return MControlValue::Event(event);
}

int MControlValueVerticalDragging::GetCursor(MVector2DT<int> position, MCursor**)
{
  // Tested before the drag, so holding Shift shows this cursor even while dragging.
  if (GetOption(Option::TextEditing) && (Steps::ShiftHeldNow(*this) || IsTextArea(position)))
    return MStdCursor::Link;
  if (IsDragging())
    return MStdCursor::Hollow;
  return (m_dragState & Horizontal) ? MStdCursor::Arrowlr : MStdCursor::Arrowud;
}

void MControlValueVerticalDragging::GetHelpInfo(MXmlItem& item)
{
  MControlValue::GetHelpInfo(item);
  Steps::AddHelpItems(
      item,
      {"<control>Click and drag using the left mouse button</control> to change the value.",
       "<control>Right mouse button</control> shows a menu with additional options. Hold <control>ctrl/cmd</control> "
       "to select the default value.",
       "<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using <control>middle mouse "
       "button</control> or using <control>left mouse button while holding Ctrl</control> modifies the value more "
       "precisely.",
       "<control>Home key</control> configures the minimal possible value, conversely <control>end key</control> "
       "setups the maximal one.",
       "<control>Esc or Backspace keys</control> restore the original value when either one is pressed during "
       "dragging."});
  if (GetOption(Option::TextEditing))
    Steps::AddHelpItems(item, {"<control>Shift + left mouse button</control> or <control>double-click using left mouse "
                               "button</control> lets you edit the value as text. You can use the virtual keyboard or "
                               "type on your computer keyboard. In some cases this shows a menu with all possible "
                               "values instead."});
  Steps::AddHelpItems(item, {"<control>Alt + press then release</control> measures the time between the press and the "
                             "release and applies it as time/frequency tap. Usable only for certain values of course."});
}
