/*
 * Keeps the nodes of an in-memory XML tree: an item holds a linked list of attributes and a list
 * of sub-items, and both kinds of object come from pools in MGlobalsInstance when created with
 * new. Lookups walk these lists from the front, so the first match wins. HasAttribute and
 * HasSubItem remember what they found, or null on a miss, and the getters without a name read that
 * remembered pointer, so the check must come right before the read. Code here that removes a node
 * also drops a remembered pointer to it.
 */
#include "data/MXmlItem.h"

#include "kernel/MException.h"
#include "kernel/MGlobals.h"
#include "kernel/MStringFormatter.h"

#include <utility>

// ---- Attributes ----------------------------------------------------------------------------------------------

MAttribute::MAttribute(MStringAndHashT<24> const& name, MVariant const& value) : m_name(name), m_value(value) {}

MAttribute::MAttribute(MStringAndHashT<24> const& name, MVariant&& value) noexcept
    : m_name(name), m_value(std::move(value))
{
}

void* MAttribute::operator new(std::size_t)
{
  // The requested size is ignored, so a derived type with more fields must not be allocated
  // through this operator.
  return MGlobalsInstance.AttributePool.Alloc();
}

void MAttribute::operator delete(void* object) noexcept
{
  MGlobalsInstance.AttributePool.Release(object);
}

// ---- Items ---------------------------------------------------------------------------------------------------

void* MXmlItem::operator new(std::size_t)
{
  return MGlobalsInstance.XmlItemPool.Alloc();
}

void MXmlItem::operator delete(void* object) noexcept
{
  MGlobalsInstance.XmlItemPool.Release(object);
}

MXmlItem::~MXmlItem()
{
  // Sub-items go first, while this item is whole; the base's own walk then finds the list empty.
  DestroySubItems();
  DeleteAttributes();
}

// Empties the content only: the name is not reset here, so the item can be filled again under the
// same name.
void MXmlItem::Clear() noexcept
{
  DestroySubItems();
  DeleteAttributes();
  m_value.Clear();
  m_attributeCache = nullptr;
  m_subItemCache = nullptr;
  m_markers = 0;
}

void MXmlItem::DeleteAttributes() noexcept
{
  m_attributes.Clear(0);
  // The remembered pointer may refer to one of the attributes just deleted.
  m_attributeCache = nullptr;
}

MAttribute* MXmlItem::FindAttribute(MStringAndHashT<24> const& name) const noexcept
{
  for (MAttribute* attribute = m_attributes.GetFirst(); attribute; attribute = attribute->GetNext())
    if (attribute->GetName() == name)
      return attribute;
  return nullptr;
}

void MXmlItem::SetAttribute(MStringAndHashT<24> const& name, MVariant const& value)
{
  // An existing attribute is overwritten in place, so it keeps its position in the list and a
  // remembered pointer to it stays valid.
  if (MAttribute* attribute = FindAttribute(name))
    attribute->GetValue() = value;
  else
    // A constructor that throws hands the object back to the pool before anything is linked.
    m_attributes.Append(new MAttribute(name, value));
}

// Skips the search that SetAttribute makes, so the caller vouches that the name is new. After
// appending "a" twice, lookups find the first "a", and DeleteAttribute("a") removes that one and
// uncovers the second.
void MXmlItem::AppendAttribute(MStringAndHashT<24> const& name, MVariant&& value)
{
  m_attributes.Append(new MAttribute(name, std::move(value)));
}

bool MXmlItem::HasAttribute(MStringAndHashT<24> const& name) const
{
  // A miss stores null and so wipes out an earlier hit; the parameterless GetAttribute then throws
  // instead of returning the value of another name.
  m_attributeCache = FindAttribute(name);
  return m_attributeCache != nullptr;
}

MVariant const& MXmlItem::GetAttribute() const
{
  if (!m_attributeCache)
    throw MException(
        MString(),
        MString("There is no attribute in the cache. Previous call to HasAttribute probably did not succeed."), 0);
  // The reference points into the attribute object and is valid only as long as that attribute
  // exists.
  return m_attributeCache->GetValue();
}

MVariant const& MXmlItem::GetExistingAttribute(MStringAndHashT<24> const& name) const
{
  if (!HasAttribute(name))
    throw MException(MString(), MString::Format("Could not find required attribute ({0}).").arg(name.GetString()), 0);
  return m_attributeCache->GetValue();
}

MStringT<60> MXmlItem::GetAttribute(MStringAndHashT<24> const& name, MStringT<60> const& fallback) const
{
  // The fallback stands for a missing attribute only; one that is present with an empty value
  // yields its own empty text. The lookup also replaces the remembered attribute.
  if (!HasAttribute(name))
    return fallback;
  return m_attributeCache->GetValue().GetString();
}

void MXmlItem::DeleteAttribute(MStringAndHashT<24> const& name)
{
  if (MAttribute* attribute = FindAttribute(name))
  {
    // Must happen before the deletion, or GetAttribute would read a deleted object. A pointer to
    // another attribute is kept.
    if (m_attributeCache == attribute)
      m_attributeCache = nullptr;
    m_attributes.Delete(attribute, 0);
  }
}

// ---- Sub-items -----------------------------------------------------------------------------------------------

MXmlItem* MXmlItem::FindSubItem(MStringT<60> const& name) const noexcept
{
  for (MXmlItem* item = GetFirstSubItem(); item; item = item->GetNext())
    if (item->m_name == name)
      return item;
  return nullptr;
}

MXmlItem* MXmlItem::GetSubItem(MStringT<60> const& name)
{
  if (MXmlItem* item = FindSubItem(name))
    return item;
  // A miss changes the tree by adding an empty item of that name; use FindSubItem or HasSubItem
  // for a mere test.
  return AddSubItem(name);
}

MXmlItem* MXmlItem::AddSubItem(MStringT<60> const& name)
{
  MXmlItem* item = new MXmlItem(name);
  LinkSubItem(item);
  return item;
}

bool MXmlItem::HasSubItem(MStringT<60> const& name) const
{
  m_subItemCache = FindSubItem(name);
  return m_subItemCache != nullptr;
}

MXmlItem* MXmlItem::GetSubItem() const
{
  if (!m_subItemCache)
    throw MException(MString(),
                     MString("There is no subitem in the cache. Previous call to HasSubItem probably did not succeed."),
                     0);
  return m_subItemCache;
}

MXmlItem* MXmlItem::GetExistingSubItem(MStringT<60> const& name) const
{
  // Returns null on a miss and leaves the item remembered by HasSubItem alone.
  return FindSubItem(name);
}

MXmlItem* MXmlItem::GetExistingSubItemOrException(MStringT<60> const& name) const
{
  if (MXmlItem* item = FindSubItem(name))
    return item;
  throw MException(MString(), MString::Format("Could not find required subitem ({0}).").arg(name), 0);
}

void MXmlItem::UnlinkSubItem(MXmlItem* item) noexcept
{
  // Unlinking does not delete: the caller holds the item afterwards, as DeleteSubItems does just
  // before its delete.
  if (m_subItemCache == item)
    m_subItemCache = nullptr;
  UnlinkFromList(item);
}

void MXmlItem::DeleteAllSubItems() noexcept
{
  DestroySubItems();
  m_subItemCache = nullptr;
}

void MXmlItem::DeleteSubItems(MStringT<60> const& name) noexcept
{
  MXmlItem* item = GetFirstSubItem();
  while (item)
  {
    // Read before the delete, since the link to the next item lives inside the item that may go.
    MXmlItem* next = item->GetNext();
    if (item->m_name == name)
    {
      UnlinkSubItem(item);
      delete item;
    }
    item = next;
  }
}

// ---- Iterators -----------------------------------------------------------------------------------------------

void MXmlItem::IteratorName::Reset(MXmlItem& parent, MStringT<60> const& name) noexcept
{
  m_parent = &parent;
  m_current = nullptr;
  m_name = name;
  // Tells "not yet begun" from "ran off the end"; m_current is null in both states.
  m_started = false;
}

// Steps to the next sub-item with the wanted name and reports whether there is one. With sub-items
// a, b, a and the name a, the calls give the first, then the third, then false, and false from
// then on. The step starts from m_current, so that item must stay alive and linked until the next
// call.
bool MXmlItem::IteratorName::operator++()
{
  if (!m_parent)
    return false;
  MXmlItem* item = m_started ? (m_current ? m_current->GetNext() : nullptr) : m_parent->GetFirstSubItem();
  m_started = true;
  while (item && !(item->m_name == m_name))
    item = item->GetNext();
  m_current = item;
  return item != nullptr;
}
