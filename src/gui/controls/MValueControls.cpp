/*
 * Configures the value controls that are edited by vertical dragging. The constructors hand the
 * parent, name and optional value to the shared dragging base and then set the control type,
 * layout and style metrics, so the base supplies the editing itself. IsTextArea tells which part
 * of a control counts as text, using geometry from the control or its style. Methods that extend
 * the base call it first and add their own part afterwards.
 */
#include "gui/controls/MValueControls.h"

#include "data/xml/MXmlItem.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MValueControlSteps.h"
#include "values/MValue.h"

namespace Steps = MValueControlSteps;

namespace
{
  // All four edges count as inside: with left 0 and right 10, both x = 0 and x = 10 match, so
  // rectangles sharing an edge both claim it.
  bool Inside(MRectT<int> const& r, MVector2DT<int> p) noexcept
  {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
  }
} // namespace

// ---- Knob and rotator ----------------------------------------------------------------------------------------------

MKnob::MKnob(MControl& parent, MStringT<60> const& name, MValue* value)
    : MControlValueVerticalDragging(parent, name, value)
{
  ControlType = MControlType::Knob;
  SetFlag(Flag::HoverLook, true);
  LayoutRatio = MVector2DT<int>(100, 0);
}

void MKnob::LoadDefinition(MXmlItem& item)
{
  MControlValueVerticalDragging::LoadDefinition(item);
  // Without the attribute the caption stays as it was; it is not cleared.
  if (item.HasAttribute("label"))
    SetLabelContent(MContent(item.GetAttribute("label", MStringT<60>()), MContent::TextOptions()));
}

void MKnob::SetLabelContent(MContent const& label)
{
  {
    // The knob's lock: a handler on another thread may set the label while the knob paints.
    MLockerT<1> lock(GetContentLock());
    // The copy and its flag change share one locked scope, so code that takes this lock never sees
    // the new caption with the caller's flags. Bits 0, 3 and 4 make 1 + 8 + 16 = 25.
    m_label = label;
    // Made private first, so the caller's content keeps its own flags.
    m_label.SetTextFlags(MSet<char>{0, 3, 4}); // a single line, centred both ways
  }
  // Stands outside the locked block, so the repaint is requested with this lock already released.
  Invalidate();
}

void MKnob::GetMinimalClientAreaSize(int& width, int& height)
{
  MStyle* style = GetMainStyle();
  // Without a style the size falls back to 96 by 32, so both outputs are set in either case.
  MVector2DT<int> const size = style ? style->GetKnobMinimalClientAreaSize(*this) : MVector2DT<int>(96, 32);
  width = size.x;
  height = size.y;
}

bool MKnob::IsTextArea(MVector2DT<int> position) const
{
  // The square on the left is the knob: as wide as the control is high (its collapsed height while collapsed).
  int const height = GetEffectiveSize().y;
  // The comparison is strict: in a client area 96 wide and 32 high starting at 0, x = 32 still
  // belongs to the knob and the text begins at x = 33.
  return Inside(GetClientRect(), position) && position.x > height;
}

void MKnob::GetHelpInfo(MXmlItem& item)
{
  MControlValueVerticalDragging::GetHelpInfo(item);
  Steps::SetHelpNames(item, "Knob", "Knob simulates physical knobs used to edit various values.");
}

MRotator::MRotator(MControl& parent, MStringT<60> const& name, MValue* value) : MKnob(parent, name, value)
{
  // The MKnob constructor has already run and set its own type, so this body replaces it and keeps
  // the remaining knob settings.
  ControlType = MControlType::Rotator;
  Font = MStdFont::Large1;
}

// ---- Value button ----------------------------------------------------------------------------------------------------

MValueButton::MValueButton(MControl& parent, MStringT<60> const& name, MValue* value)
    : MControlValueVerticalDragging(parent, name, value)
{
  ControlType = MControlType::Value;
  SetFlag(Flag::HoverLook, true);
  // Changes only the vertical part; the horizontal ratio stays as the base constructor left it,
  // whereas the knob replaces both.
  LayoutRatio.y = 0;
  // The value bar and value text of the style's metrics; the content a little transparent.
  ButtonAlpha = -1;
  UnitAlphaMetric = MStyleMetrics::UnitAlphaValueButton;
  UnitColorizeMetric = MStyleMetrics::UnitColorizeValueButton;
  ContentAlpha = 180;
}

void MValueButton::GetHelpInfo(MXmlItem& item)
{
  MControlValueVerticalDragging::GetHelpInfo(item);
  Steps::SetHelpNames(item, "Value button",
                      "Value button is an alternative to the knobs and its main advantage is that it is very small. "
                      "In some cases the button simply serves as a clickable item and a menu is shown when clicked. "
                      "However the mouse wheel and other controls still do work.");
}

// ---- Vertical slider ---------------------------------------------------------------------------------------------------

MVTracker::MVTracker(MControl& parent, MStringT<60> const& name, MValue* value)
    : MControlValueVerticalDragging(parent, name, value)
{
  ControlType = MControlType::Vtracker;
  SetFlag(Flag::HoverLook, true);
  LayoutRatio.x = 0;
  MinClientSizeY = 80;
}

bool MVTracker::IsTextArea(MVector2DT<int> position) const
{
  MStyle* style = GetMainStyle();
  // The style defines where the handle is, so without one no position can hit it.
  if (!style)
    return false;
  // A control made without a value is tested as if its handle stood at ratio 0.
  double const ratio = GetValue() ? GetValue()->GetRatio() : 0;
  // The cast is needed because the style's function takes a non-const control while this query is
  // const.
  return Inside(style->GetVTrackerButtonArea(const_cast<MVTracker&>(*this), ratio), position);
}

void MVTracker::GetHelpInfo(MXmlItem& item)
{
  MControlValueVerticalDragging::GetHelpInfo(item);
  Steps::SetHelpNames(item, "Vertical slider",
                      "Vertical slider is used in special cases, where the value has vertical meaning. It's operated "
                      "the same way as knobs and value buttons, mainly using vertical dragging.");
}
