#pragma once

// The attributes of a GUI definition element read through a 64-bit mask of their names' hashes (the low six bits):
// the many names a reader asks for and an element does not carry are passed over without a walk of its attribute
// list. Has answers as MXmlItem::HasAttribute does and leaves the attribute found for GetAttribute.

#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringAndHash.h"

class MDefinitionAttributes
{
public:
  explicit MDefinitionAttributes(MXmlItem& item) noexcept : m_item(item)
  {
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      m_bits |= 1ull << (a->GetNameHash() & 63u);
  }

  bool Has(MStringAndHashT<24> const& name) const
  {
    return ((m_bits >> (name.GetHash() & 63u)) & 1u) != 0 && m_item.HasAttribute(name);
  }
  /// The attribute the last Has found.
  MVariant const& GetAttribute() const { return m_item.GetAttribute(); }
  MXmlItem& GetItem() const noexcept { return m_item; }

private:
  MXmlItem& m_item;
  unsigned long long m_bits = 0;
};

/// A definition's switch: "true" or "false", else the lowest bit of the attribute's number.
inline bool MDefinitionSwitch(MXmlItem& item)
{
  MStringT<60> const text = item.GetAttribute().GetString();
  if (text.Compare("true") == 0)
    return true;
  if (text.Compare("false") == 0)
    return false;
  return (item.GetAttribute().GetInt8() & 1) != 0;
}
