/*
 * Copies a list value's entries into items, and Pick hands the chosen index back to the value.
 */
#include "gui/controls/MSelector.h"

#include "values/MValue.h"

MSelector::MSelector(MControl& parent, MStringT<60> const& name, MValue* value)
    : MControl(parent, name), m_value(value)
{
  UpdateItems();
}

void MSelector::UpdateItems()
{
  m_items.clear();
  if (!m_value)
    return;
  int n = m_value->GetAvailableValueCount();
  // A negative count becomes 0 here, since as std::size_t it would be a huge reservation.
  m_items.reserve(std::size_t(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i)
    m_items.push_back(m_value->GetAvailableValueContent(i));
  Invalidate();
}

bool MSelector::Pick(int index)
{
  if (!m_value || index < 0 || index >= GetItemCount())
    return false;
  m_value->SetAvailableValue(index);
  ExecuteOnChangeImmediately();
  return true;
}
