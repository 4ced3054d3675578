#include "gui/controls/MTreeControl.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDefinitionAttributes.h"

namespace
{
  /// The content of a new node: default settings, one line, "left,center".
  MContent NodeContent()
  {
    MContent content(MStringT<60>(), MContent::TextOptions());
    content.SetAlignment(1);
    return content;
  }
} // namespace

MTreeControlItem::MTreeControlItem() : Content(NodeContent()) {}

MTreeControlItem* MTreeControlItem::LoadDefinition(MXmlItem& item)
{
  Content.LoadDefinition(item);
  if (item.HasAttribute("check"))
    SetCheck(item.GetAttribute().GetInt32() & 3);
  if (item.HasAttribute("hascheckbox"))
    SetHasCheckBox(MDefinitionSwitch(item));
  if (item.HasAttribute("enabled"))
    SetEnabled(MDefinitionSwitch(item));
  if (item.HasAttribute("open"))
    SetOpen(MDefinitionSwitch(item));
  int const selected = item.HasAttribute("selected") ? item.GetAttribute().GetInt32() : 0;
  MTreeControlItem* answer = selected != 0 ? this : nullptr;
  for (MXmlItem* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
  {
    if (sub->GetName().Compare("item") != 0)
      continue;
    MTreeControlItem& child = AddChild(std::make_unique<MTreeControlItem>());
    if (MTreeControlItem* chosen = child.LoadDefinition(*sub))
      answer = chosen;
  }
  return answer;
}

void MTreeControl::CreateRoot()
{
  SetRoot(new MTreeControlItem());
}

void MTreeControl::LoadDefinition(MXmlItem& item)
{
  MTreeControlT::LoadDefinition(item);
  CreateRoot();
  SetTreeFlag(OwnsRoot, true);
  MXmlItem* first = nullptr;
  for (MXmlItem* sub = item.GetFirstSubItem(); sub && !first; sub = sub->GetNext())
    if (sub->GetName().Compare("item") == 0)
      first = sub;
  MTreeControlItem* chosen = nullptr;
  if (first)
    chosen = Root->LoadDefinition(*first);
  else
  {
    MXmlItem empty;
    chosen = Root->LoadDefinition(empty);
  }
  Actualise();
  if (chosen && chosen != Selected)
  {
    Selected = chosen;
    EnsureVisible(chosen);
    Invalidate();
  }
  if (item.HasAttribute("checkboxes"))
    ItemChecks = MDefinitionSwitch(item);
  if (item.HasAttribute("showroot"))
    SetTreeFlag(ShowRoot, item.GetAttribute().GetInt8() != 0);
  if (item.HasAttribute("open"))
  {
    _ExpandTree(Root, MDefinitionSwitch(item) ? 1 : 0);
    Actualise();
  }
}
