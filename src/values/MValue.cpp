#include "values/MValue.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"

void MStorable::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  MStringAndHashT<24> name{MStringT<60>(m_storageKey)};
  if (store.IsSaving())
  {
    if (!IsDefault())
      item.SetAttribute(name, MVariant(GetString()));
    return;
  }
  if (!item.HasAttribute(name))
    SetDefault();
  else
    ParseString(item.GetAttribute().GetString());
}

void MValue::ParseString(MStringT<60> const& text)
{
  SetText_(text);
  EnsureRange();
}

void MValue::Store(MXmlStore& store)
{
  MStorable::Store(store);
  EnsureRange();
}

void MValue::LoadDefinition(MXmlItem& item)
{
  if (item.HasAttribute("id"))
    SetStorageKey(item.GetAttribute().GetString());
}

double MValue::AvailableRatio(int index) const
{
  int n = GetAvailableValueCount();
  return n < 2 ? 0.0 : double(index) / double(n - 1);
}

MContent MValue::GetAvailableValueContent(int index) const
{
  return GetRatioContent(AvailableRatio(index));
}

bool MValue::SetAvailableValue(int index)
{
  return SetRatio(AvailableRatio(index));
}
