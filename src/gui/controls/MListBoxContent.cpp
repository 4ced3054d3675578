/*
 * Turns an XML definition into rows and settings, and orders rows by their text. The list box runs
 * its base's loading first, then lets each row read its own sub-element. GetAttribute takes no
 * name, so a read must directly follow the HasAttribute test it belongs to.
 */
#include "gui/controls/MListBoxContent.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDefinitionAttributes.h"

#include <memory>

int MListBoxContentItem::Compare(MListBoxItem const& other) const
{
  auto const* row = dynamic_cast<MListBoxContentItem const*>(&other);
  // A row of another type counts as equal.
  return row ? Content.GetText().Compare(row->Content.GetText()) : 0;
}

void MListBoxContentItem::LoadDefinition(MXmlItem& item)
{
  Content.LoadDefinition(item);
  if (item.HasAttribute("check"))
    SetCheck(item.GetAttribute().GetInt32() & 3);
  if (item.HasAttribute("hascheckbox"))
    SetHasCheckBox(MDefinitionSwitch(item) ? 1 : 0);
  if (item.HasAttribute("enabled"))
    SetEnabled(MDefinitionSwitch(item) ? 1 : 0);
  if (item.HasAttribute("selected"))
    SetSelected(MDefinitionSwitch(item) ? 1 : 0);
}

void MListBoxContent::LoadDefinition(MXmlItem& item)
{
  MListBox::LoadDefinition(item);
  SetListFlag(OwnsProvider, true);
  for (MXmlItem* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
  {
    if (sub->GetName().Compare("item") != 0)
      continue;
    auto row = std::make_unique<MListBoxContentItem>();
    row->LoadDefinition(*sub);
    GetList().Add(row.get());
    // Released only after Add has stored the pointer, so an exception thrown before that still
    // frees the row.
    row.release();
  }
  if (item.HasAttribute("selected"))
  {
    int const index = item.GetAttribute().GetInt32();
    if (index >= 0 && index < GetCount())
      SetSelected(MTypeStorage<int, int>(index), 0);
  }
  if (item.HasAttribute("checkboxes"))
    ItemChecks = (item.GetAttribute().GetInt32() & 1) != 0;
}
