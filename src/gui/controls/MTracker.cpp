#include "gui/controls/MValueControls.h"

#include "data/xml/MXmlItem.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MValueControlSteps.h"
#include "values/MValue.h"

#include <cmath>

namespace Steps = MValueControlSteps;

namespace
{
  /// Alt and neither Ctrl nor Shift.
  bool AltAlone(MSystemEventParams const& event) noexcept
  {
    return (event.Flags & 0x70) == MSystemEventParams::OptionKey;
  }
} // namespace

MTracker::MTracker(MControl& parent, MStringT<60> const& name, MValue* value, MValue* maximumValue)
    : MControlValue(parent, name, value, maximumValue)
{
  ControlType = MControlType::Tracker;
  UnitAlphaMetric = MStyleMetrics::UnitAlphaTracker;
  UnitColorizeMetric = MStyleMetrics::UnitColorizeTracker;
  LayoutRatio.y = 0;
  SetFlag(Flag::HoverLook, true);
}

MRectT<int> MTracker::GetHandle() const
{
  MStyle* style = GetMainStyle();
  if (!style)
    return MRectT<int>();
  double const ratio = GetValue() ? GetValue()->GetRatio() : 0;
  return style->GetTrackerButtonArea(const_cast<MTracker&>(*this), ratio);
}

double MTracker::RatioAt(MVector2DT<int> position) const
{
  MStyle* style = GetMainStyle();
  return style ? style->GetTrackerRatio(const_cast<MTracker&>(*this), position) : std::nan("");
}

bool MTracker::OnHandle(MVector2DT<int> p) const
{
  MRectT<int> const r = GetHandle();
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

bool MTracker::TextTrigger(MSystemEventParams const& event, MVector2DT<int> position) const
{
  return GetOption(Option::TextEditing) && (Steps::Shift(event) || OnHandle(position));
}

MValue* MTracker::Which(MSystemEventParams const& event) const noexcept
{
  return GetMaximumValue() && Steps::Alt(event) ? GetMaximumValue() : GetValue();
}

void MTracker::ButtonDown(MSystemEventParams const& event, MVector2DT<int> position, bool right)
{
  m_fine = false;
  if (!right)
  {
    if (Steps::Alt(event))
    {
      ProcessTempoTap(true, false);
      return;
    }
    if (MValue* value = GetValue())
      m_savedRatio = value->GetRatio();
    if (Steps::Ctrl(event))
    {
      m_fine = true;
      m_dragPoint = position;
      Steps::PinPointerAtAnchor(*this, position);
      return;
    }
    if (TextTrigger(event, position))
      return; // the release opens the text entry
    m_position = true;
    Steps::SetRatio(*this, RatioAt(position), false);
    return;
  }
  if (AltAlone(event))
  {
    ProcessTempoTap(true, true);
    return;
  }
  if (TextTrigger(event, position))
    return;
  if (!GetMaximumValue())
  {
    Steps::Default(*this, &event);
    return;
  }
  m_position = true;
  Steps::SetRatio(*this, RatioAt(position), true);
}

int MTracker::Event(MSystemEventParams const& event)
{
  MVector2DT<int> const position = Steps::Local(*this, event);
  switch (event.Kind)
  {
  case MSystemEventParams::LeftDown:
    ButtonDown(event, position, false);
    return 1;
  case MSystemEventParams::RightDown:
    ButtonDown(event, position, true);
    return 1;
  case MSystemEventParams::MiddleDown:
    m_fine = true;
    m_dragPoint = position;
    Steps::PinPointerAtAnchor(*this, position);
    return 1;
  case MSystemEventParams::LeftDoubleClick:
    m_fine = false;
    if (Steps::Alt(event))
      ProcessTempoTap(true, false);
    else if (GetOption(Option::TextEditing))
      Steps::EditText(*this, false);
    else
      ButtonDown(event, position, false);
    return 1;
  case MSystemEventParams::RightDoubleClick:
    m_fine = false;
    if (AltAlone(event))
      ProcessTempoTap(true, true);
    else if (GetOption(Option::TextEditing))
      Steps::EditText(*this, true);
    else
      ButtonDown(event, position, true);
    return 1;
  case MSystemEventParams::LeftUp:
    if (!GetFlag(Flag::LeftPressed))
      return 1;
    if (m_position)
      m_position = false;
    else if (!m_fine && TextTrigger(event, position))
      Steps::EditText(*this, false);
    else if (Steps::Alt(event))
      ProcessTempoTap(false, false);
    m_fine = false;
    return 1;
  case MSystemEventParams::RightUp:
    if (!GetFlag(Flag::RightPressed) || !GetMaximumValue())
      return 1;
    m_fine = false;
    if (m_position)
      m_position = false;
    else if (AltAlone(event))
      ProcessTempoTap(false, true);
    else if (TextTrigger(event, position))
      Steps::EditText(*this, true);
    return 1;
  case MSystemEventParams::MiddleUp:
    m_fine = false;
    return 1;
  case 9:
    if (m_fine)
    {
      int const steps = Steps::DragUnits(m_dragPoint.y - position.y, Steps::DPIFactor(*this));
      bool const maximum = Which(event) == GetMaximumValue() && GetMaximumValue();
      if (steps != 0 && Which(event))
        Steps::Increase(*this, steps, maximum);
      Steps::KeepPointerAtAnchor(*this, m_dragPoint, position, event);
      return 1;
    }
    if (m_position)
    {
      if (GetFlag(Flag::LeftPressed))
        Steps::SetRatio(*this, RatioAt(position), false);
      else if (GetFlag(Flag::RightPressed) && GetMaximumValue())
        Steps::SetRatio(*this, RatioAt(position), true);
      else
        return MControlValue::Event(event);
      return 1;
    }
    return MControlValue::Event(event);
  case 12:
  case 17:
    // The pointer left or the focus went during a fine drag: the drag ends and the held pointer shows.
    if (m_fine)
    {
      m_fine = false;
      Steps::ShowPinnedPointer(*this);
    }
    return MControlValue::Event(event);
  case 10:
  {
    if (event.Flags & 0x70)
      return MControlValue::Event(event);
    int const steps = Steps::WheelSteps(event.WheelDelta);
    if (steps != 0 && GetValue())
      Steps::Increase(*this, 4 * steps, false);
    return 1;
  }
  case 13:
  {
    bool const maximum = GetMaximumValue() && Steps::Alt(event);
    bool const ctrl = Steps::Ctrl(event);
    switch (event.KeyCode)
    {
    case MSystemEventParams::KeyHome:
      Steps::SetRatio(*this, 0, maximum);
      return 1;
    case MSystemEventParams::KeyEnd:
      Steps::SetRatio(*this, 1, maximum);
      return 1;
    case MSystemEventParams::KeyLeft:
    case MSystemEventParams::KeyDown:
      Steps::Increase(*this, ctrl ? -1 : -10, maximum);
      return 1;
    case MSystemEventParams::KeyRight:
    case MSystemEventParams::KeyUp:
      Steps::Increase(*this, ctrl ? 1 : 10, maximum);
      return 1;
    case MSystemEventParams::KeyEscape:
    case MSystemEventParams::KeyBackspace:
      if (!m_fine && !m_position)
        break;
      // The ratio of the last left press; the drag goes on.
      if (MValue* target = Which(event))
        target->SetRatio(m_savedRatio);
      ExecuteOnChangeImmediately();
      Actualise();
      return 1;
    default:
      break;
    }
    break;
  }
  case 14:
    if (Steps::KeyUpConsumed(event, m_fine))
      return 1;
    break;
  default:
    break;
  }
  return MControlValue::Event(event);
}

int MTracker::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
  if (GetOption(Option::TextEditing) && Steps::ShiftHeldNow(*this))
    return MStdCursor::Link;
  if (GetOption(Option::TextEditing) && OnHandle(position))
    return MStdCursor::Link;
  if (m_fine)
    return MStdCursor::Hollow;
  if (m_position)
    return MStdCursor::Arrow;
  return MControlValue::GetCursor(position, cursor);
}

void MTracker::GetHelpInfo(MXmlItem& item)
{
  MControlValue::GetHelpInfo(item);
  item.SetAttribute("control", MVariant(MStringT<60>(
                                   "Slider is an alternative to knob control, which is used by dragging the handle "
                                   "horizontally. This way it is quicker to set the value roughly, but fine tuning is "
                                   "needed to get higher accuracy.")));
  bool const text = GetOption(Option::TextEditing);
  if (GetMaximumValue())
  {
    item.SetAttribute("controlname", MVariant(MStringT<60>("Interval tracker")));
    Steps::AddHelpItems(item, {"<control>Click and drag using the left mouse button</control> to change the bottom "
                               "limit."});
    if (text)
      Steps::AddHelpItems(item, {"<control>Shift + left mouse button or double-click</control> lets you edit the "
                                 "bottom value as text. You can use the virtual keyboard or type on your computer "
                                 "keyboard."});
    Steps::AddHelpItems(item, {"<control>Click and drag using the right mouse button</control> to change the top "
                               "limit."});
    if (text)
      Steps::AddHelpItems(item, {"<control>Shift + right mouse button or double-click</control> lets you edit the top "
                                 "value as text. You can use the virtual keyboard or type on your computer keyboard."});
    Steps::AddHelpItems(
        item,
        {"<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using <control>middle mouse "
         "button</control> or using <control>left mouse button while holding Ctrl</control> modifies the bottom limit "
         "more precisely.",
         "<control>Esc or Backspace keys</control> restore the original value when either one is pressed during "
         "dragging.",
         "<control>Home key</control> configures the minimal possible value, conversely <control>End key</control> "
         "sets the maximal one to the bottom limit. Hold <control>Alt key</control> to apply remarked tasks to the top "
         "limit.",
         "<control>Alt + press then release</control> measures the time between the press and the release and "
         "applies it as time/frequency tap. Usable only for certain values of course."});
    return;
  }
  item.SetAttribute("controlname", MVariant(MStringT<60>("Tracker")));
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
  if (text)
    Steps::AddHelpItems(item, {"<control>Shift + left mouse button or double-click</control> lets you edit the value as "
                               "text. You can use the virtual keyboard or type on your computer keyboard."});
  Steps::AddHelpItems(item, {"<control>Alt + press then release</control> measures the time between the press and the "
                             "release and applies it as a time/frequency tap. Usable only for certain values of "
                             "course."});
}
