/*
 * Builds an edit field whose button and arrow keys open a menu of preset texts. The menu starts
 * empty and is filled by SetList, directly or from LoadDefinition. Button and keys both end in
 * ShowMenu, which hands the chosen entry's title to SetText.
 */
#include "gui/controls/MComboEdit.h"

#include "data/xml/MXmlItem.h"
#include "gui/MLayout.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MButton.h"

MComboEdit::MComboEdit(MControl& parent, MStringT<60> const& name, MStringT<60> const& text)
    : MEdit(parent, name, text, 1), m_menu(std::make_unique<MMenuT<MList<MenuItem, 0>>>(parent, MStringT<60>()))
{
  m_menuButton = new MButton(*this, MStringT<60>("Menu"), MContent(MStdIcon::Downtriangle, MSet<unsigned char>()));
  m_menuButton->SetFlag(52, true); // shows the combo edit's help
  m_menuButton->OnClick.Add(this, &MComboEdit::OnMenuButtonClick);
  MLayoutRight::Create(*this).Add(*m_menuButton);
}

MComboEdit::~MComboEdit() = default;

void MComboEdit::SetList(MStringList const& texts)
{
  // The new menu is completed before it replaces the old one, which is still needed here to supply
  // the owner.
  auto menu = std::make_unique<MMenuT<MList<MenuItem, 0>>>(m_menu->GetOwner(), MStringT<60>());
  for (int i = 0; i < texts.GetCount(); ++i)
  {
    auto* item = new MenuItem(texts[i]);
    // The id equals the entry's position, which lets ShowMenu use the menu's result as an index.
    item->Id = i;
    menu->Add(item);
  }
  m_menu = std::move(menu);
  m_texts = texts;
}

MStringList MComboEdit::GetList() const { return m_texts; }

void MComboEdit::ShowMenu()
{
  long long const chosen = m_menu->DoModal();
  // A choice of the current text changes nothing (SetText ignores an equal text); none (−1) does nothing.
  if (chosen >= 0 && chosen < m_menu->GetCount())
    SetText(m_menu->GetItem(int(chosen)).Title);
}

void MComboEdit::LoadDefinition(MXmlItem& item)
{
  MEdit::LoadDefinition(item);
  MXmlItem* items = item.GetSubItem(MStringT<60>("items"));
  MStringList texts;
  // Children with other names are skipped, so the positions count only the "item" elements.
  for (MXmlItem const* sub = items->GetSubItems().GetFirst(); sub; sub = sub->GetNext())
    if (sub->GetName() == MStringT<60>("item"))
      texts.Add(sub->GetExistingAttribute("text").GetString());
  SetList(texts);
}

void MComboEdit::GetHelpInfo(MXmlItem& item)
{
  MEdit::GetHelpInfo(item);
  item.SetAttribute("controlname", MStringT<60>("Combo-edit"));
  item.SetAttribute("control", MStringT<60>("Combo-edit control is editable like a normal editor, however you can use "
                                            "button located on the right-hand side to show a menu containing the "
                                            "predefined values."));
  item.AddSubItem(MStringT<60>("controlitem"))
      ->SetValue(MVariant(MStringT<60>("<control>Up, Down or Space key</control> or a click on the button shows the "
                                       "menu.")));
}

int MComboEdit::Event(MSystemEventParams const& event)
{
  bool const upOrDown = event.KeyCode == MSystemEventParams::KeyUp || event.KeyCode == MSystemEventParams::KeyDown;
  // Tested before the base class gets the event, so Up and Down open the list instead of acting in
  // the edit field.
  if (event.Kind == 13 && upOrDown)
  {
    ShowMenu();
    return 1;
  }
  // The matching event is consumed too, so the edit field never gets one half of the pair alone.
  if (event.Kind == 14 && upOrDown)
    return 1;
  return MEdit::Event(event);
}
