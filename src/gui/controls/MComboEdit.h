#pragma once

// MComboEdit: an edit field with a "Menu" button at its right edge that opens a drop-down list of preset texts;
// choosing one puts its text into the field (no OnChange), which stays freely editable. Up and Down open the list,
// also in a read-only field. The definition element "comboedit" lists the texts as "items"/"item" "text".
//
// The list is a pop-up menu over the landed menu model, one entry per text; the list-box form of pop-up menus
// takes its place behind the same calls (ShowMenu, the chosen entry, SetList).

#include "gui/controls/MEdit.h"
#include "gui/controls/MMenu.h"
#include "kernel/strings/MStringList.h"

#include <memory>

class MButton;

class MComboEdit : public MEdit
{
public:
  /// One preset text of the list.
  class MenuItem : public MMenuItem
  {
  public:
    explicit MenuItem(MStringT<60> const& text) : MMenuItem(text, MStringT<60>(), MStdIcon::Enum(0), 0) { Icon = -1; }
  };

  /// A combo edit showing `text`, with the keyboard button and the "Menu" button. [main thread; allocates]
  MComboEdit(MControl& parent, MStringT<60> const& name, MStringT<60> const& text);
  ~MComboEdit() override;

  /// Replaces the preset texts. [main thread; allocates]
  void SetList(MStringList const& texts);
  /// The preset texts in order.
  MStringList GetList() const;
  /// Shows the list; a chosen entry's text goes into the field through SetText. [main thread]
  void ShowMenu();
  MButton& GetMenuButton() const noexcept { return *m_menuButton; }

  /// The edit field's attributes, then the texts of "items"/"item" ("text" required).
  void LoadDefinition(MXmlItem& item) override;
  /// The edit field's help with the combo edit's name, description and a sixth hint.
  void GetHelpInfo(MXmlItem& item) override;
  int Event(MSystemEventParams const& event) override;

private:
  void OnMenuButtonClick(MOnClickParams&) { ShowMenu(); }
  std::unique_ptr<MMenuT<MList<MenuItem, 0>>> m_menu;
  MStringList m_texts;
  MButton* m_menuButton;
};
