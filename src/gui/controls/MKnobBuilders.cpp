// The builders of labelled knobs: a knob for a value with a one-line label, added to the last layout or to a new
// two-column grid that it spans.

#include "gui/MControl.h"
#include "gui/MLayout.h"
#include "gui/controls/MValueControls.h"
#include "values/MContent.h"

MKnob* MControl::CreateKnob(MStringT<60> const& label, MStringT<60> const& id, MValue* value, char ownsValue)
{
  // The knob is a child: this control deletes it (and with it an owned value).
  auto* knob = new MKnob(*this, id);
  knob->SetValue(value, ownsValue);
  knob->SetLabelContent(MContent(label, MContent::TextOptions()));
  return knob;
}

MKnob* MControl::CreateKnobAdd(MStringT<60> const& label, MStringT<60> const& id, MValue* value, char ownsValue)
{
  MKnob* knob = CreateKnob(label, id, value, ownsValue);
  if (!m_layouts.empty())
    m_layouts.back()->Add(*knob);
  return knob;
}

MKnob* MControl::CreateLabelKnob(MContent const& label, MStringT<60> const& id, MValue* value, char ownsValue)
{
  auto* knob = new MKnob(*this, id);
  knob->SetValue(value, ownsValue);
  knob->SetLabelContent(label);
  if (!m_layouts.empty())
  {
    m_layouts.back()->Add(*knob);
    return knob;
  }
  MLayoutGrid& grid = MLayoutGrid::Create(*this, 2);
  grid.Add(*knob);
  grid.SetHSpan(*knob, 2, 1);
  return knob;
}
