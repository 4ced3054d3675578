/*
 * Resolves a kind's default texts and lets a host's list take ownership without leaking.
 */
#include "modular/MPluginDescriptor.h"

// Relies on the members being declared in the order name, id, fullNameBase, since each fallback
// reads the one before.
MPluginDescriptor::MPluginDescriptor(MStringT<60> const& nameText, MStringT<60> const& idText,
                                     MStringT<60> const& fullNameBaseText, MStringT<60> const& categoryText,
                                     Creator creator, int inputs, int outputs, char midi)
    : name(nameText), id(idText.IsEmpty() ? nameText : idText),
      fullNameBase(fullNameBaseText.IsEmpty() ? id : fullNameBaseText), category(categoryText), inputCount(inputs),
      outputCount(outputs), midiInput(midi), factory(creator)
{
}

void MPluginDescriptorList::Insert(int index, MPluginDescriptor* descriptor)
{
  // Owns the kind before anything can throw.
  std::unique_ptr<MPluginDescriptor> owned(descriptor);
  // Reserving first means the push_back below cannot throw once the kind is listed.
  m_owned.reserve(m_owned.size() + 1);
  m_items.Insert(index, descriptor);
  m_owned.push_back(std::move(owned));
}
