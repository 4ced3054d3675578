/*
 * Turns clicks, keys, wheel turns and button presses into steps of the bound value or into its
 * menu. The two buttons and the arrow keys meet in Step, while the wheel calls Increase itself
 * because it can carry several steps at once. Both paths refresh the control first and then run
 * the change handlers, and do neither when the value reports no change. Input the switcher does
 * not claim goes on to MControlValue.
 */
#include "gui/controls/MSwitcher.h"

#include "data/xml/MXmlItem.h"
#include "gui/MLayout.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MRepeaterButton.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MValueControlSteps.h"
#include "values/MValue.h"

namespace Steps = MValueControlSteps;

namespace
{
  constexpr int UsesParentHelp = 52; // the control's help is its parent's
  constexpr int ButtonWidth = 12;     // standard units
}

MSwitcher::MSwitcher(MControl& parent, MStringT<60> const& name, MValue* value, char withButtons)
    : MControlValue(parent, name, value)
{
  ControlType = MControlType::Switcher;
  UnitAlphaMetric = MStyleMetrics::UnitAlphaSwitcher;
  UnitColorizeMetric = MStyleMetrics::UnitColorizeSwitcher;
  SetFlag(Flag::TabStop, true);
  LayoutRatio.y = 0;
  // Both button pointers stay null here, which ButtonsShown has to allow for.
  if (!withButtons)
    return;
  auto make = [this](char const* id, MStdIcon::Enum icon, void (MSwitcher::*handler)(MOnClickParams&)) {
    auto* button = new MRepeaterButton(*this, MStringT<60>(id), MContent(icon, MSet<unsigned char>()));
    button->ControlType = MControlType::Nobackground;
    button->OnClick.Add(this, handler);
    button->SetFlag(UsesParentHelp, true);
    // A least width, so the buttons can be clicked before a style measures their icons.
    button->MinClientSizeX = ButtonWidth;
    MLayoutSide::Create(*this, MSide::Right).Add(*button);
    return button;
  };
  m_up = make("Right", MStdIcon::Righttriangle, &MSwitcher::OnUpButtonClick);
  m_down = make("Left", MStdIcon::Lefttriangle, &MSwitcher::OnDownButtonClick);
}

void MSwitcher::Step(int direction)
{
  MValue* value = GetValue();
  if (!value || !value->UpDown(direction, 0))
    return;
  // The refresh comes before the notification, so handlers find the control already showing the
  // new value.
  Actualise();
  ExecuteOnChangeImmediately();
}

bool MSwitcher::Inside(MSystemEventParams const& event) const noexcept
{
  // Event positions are absolute, so the origin is taken off before the test. The edges count as
  // inside: a client area of 0..99 accepts 99 and rejects 100.
  MVector2DT<int> const origin = GetAbsoluteOrigin();
  int const x = event.Position.x - origin.x;
  int const y = event.Position.y - origin.y;
  MRectT<int> const& r = GetClientRect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

bool MSwitcher::ButtonsShown() const noexcept
{
  return m_up && m_up->IsVisible();
}

int MSwitcher::Event(MSystemEventParams const& event)
{
  switch (event.Kind)
  {
  case MSystemEventParams::LeftDown:
  case MSystemEventParams::LeftDoubleClick:
  case MSystemEventParams::LeftUp:
    // With visible buttons and no value the click is left to the base class. Without buttons it is
    // consumed even when no value is bound.
    if (!Inside(event) || (ButtonsShown() && !GetValue()))
      break;
    // The menu opens on release; the press and the double click are merely claimed.
    if (event.Kind == MSystemEventParams::LeftUp)
      ShowValueSetMenu();
    return 1;
  case MSystemEventParams::RightUp:
    if (!Inside(event))
      break;
    Steps::Default(*this, &event);
    return 1;
  case 10:
  {
    // With any of these flag bits set, the base class gets the event.
    if (event.Flags & 0x70)
      break;
    // The result may be 0; the event is still consumed, but the value stays untouched.
    int const steps = Steps::WheelSteps(event.WheelDelta);
    MValue* value = GetValue();
    if (steps != 0 && value && value->Increase(steps))
    {
      Actualise();
      ExecuteOnChangeImmediately();
    }
    return 1;
  }
  case 13:
    if (event.KeyCode == MSystemEventParams::KeyUp || event.KeyCode == MSystemEventParams::KeyDown)
    {
      Step(event.KeyCode == MSystemEventParams::KeyUp ? 1 : -1);
      return 1;
    }
    // Return is claimed only while a value is bound, otherwise the base class may use it.
    if (event.KeyCode == MSystemEventParams::KeyReturn && GetValue())
    {
      ShowValueSetMenu();
      return 1;
    }
    break;
  case 14:
    // Claims the same keys as kind 13 under the same condition, without acting on them again.
    if (event.KeyCode == MSystemEventParams::KeyUp || event.KeyCode == MSystemEventParams::KeyDown ||
        (event.KeyCode == MSystemEventParams::KeyReturn && GetValue()))
      return 1;
    break;
  default:
    break;
  }
  return MControlValue::Event(event);
}

int MSwitcher::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
  if (GetValue())
    return MStdCursor::Link;
  return MControlValue::GetCursor(position, cursor);
}

void MSwitcher::GetHelpInfo(MXmlItem& item)
{
  MControlValue::GetHelpInfo(item);
  Steps::SetHelpNames(item, "Switcher",
                      "Switcher is an alternative to a tracker or knob control, but it has a limited set of values.");
  Steps::AddHelpItems(
      item,
      {"<control>Left mouse button</control> shows a menu with list of all possible values. This function might be "
       "unavailable in certain cases when the number of possible values is too high.",
       "<control>Right mouse button</control> shows a menu with additional options. Hold <control>ctrl/cmd</control> "
       "to select the default value.",
       "<control>Up</control> and <control>Down</control> arrow keys, <control>buttons</control> in the control and "
       "<control>mouse-wheel</control> increase or decrease the value."});
}
