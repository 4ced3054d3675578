/*
 * Saves or loads a plug-in's parameters through one store, either the storable ones of the whole
 * list or one section of it.
 */
#include "data/xml/MXmlStore.h"
#include "parameters/MParameterBool.h"
#include "plugin/MPlugin.h"

void MPlugin::Store(MXmlStore& store)
{
  store.StoreNewParameterIDs();
  for (int i = 0; i < m_parameters.GetCount(); ++i)
    if (m_parameters[i]->HasFlag(MParameter::Storable))
      m_parameters[i]->Store(store, 0);
}

namespace
{
  // A group header that starts a section; containers (KeepsEnclosingGroup) do not end the enclosing one.
  bool OpensSection(MParameterWithGUI const& parameter)
  {
    auto const* header = dynamic_cast<MParameterGroup const*>(&parameter);
    return header && (header->GUIFlags & 0x08) != 0 &&
           (header->GroupOptions & MParameterGroup::KeepsEnclosingGroup) == 0;
  }
} // namespace

bool MPlugin::StoreGroup(MParameterWithGUI& group, MXmlStore& store)
{
  store.StoreNewParameterIDs();
  int first = 0;
  while (first < m_parameters.GetCount() && m_parameters[first] != &group)
    ++first;
  // A header that is not in this plug-in's list stores no parameter.
  if (first == m_parameters.GetCount())
    return false;
  bool forced = group.HasFlag(MParameter::GroupPresetMode);
  // Gives 1 only when the group and the parameter both have GroupPresetMode.
  auto force = [&](MParameterWithGUI const& parameter)
  { return char(forced && parameter.HasFlag(MParameter::GroupPresetMode) ? 1 : 0); };
  group.Store(store, force(group));
  // The section runs to the next opening header or the list's end; unlike Store, this loop does
  // not test Storable.
  for (int i = first + 1; i < m_parameters.GetCount() && !OpensSection(*m_parameters[i]); ++i)
    m_parameters[i]->Store(store, force(*m_parameters[i]));
  return true;
}
