#pragma once

// Pop-up menus: a list box window of menu entries (a title, a dimmed description, a standard icon and a number) and
// separators, over its own list of entries. Hovering selects, disabled entries (separators among them) are
// skipped, and releasing the button on an entry chooses it; the scroll bar is hidden and the rows are measured in
// pixels. Shown modally, the menu hands its entries to the window system's modal layer, which headless answers
// through MPlatform::SetMenuHandler. Afterwards the menu holds the chosen entry's number, −1 when it was closed
// without a choice, and its OnClose is queued.

#include "gui/controls/MListBoxWithList.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"
#include "values/MEnumerations.h"

class MButton;
class MControl;

/// One entry of a menu: a list row that stores its state flags (a separator is a disabled row).
class MMenuItem : public MEventTarget, public MListBoxItemWithFeatures
{
public:
  /// An entry with a title and a dimmed description line.
  MMenuItem(MStringT<60> const& title, MStringT<60> const& description, MStdIcon::Enum icon, long long id);
  /// A single-line entry, in bold with `bold`.
  MMenuItem(MStringT<60> const& title, MStdIcon::Enum icon, long long id, char bold);
  /// Deletes the sub-menu when it owns it.
  ~MMenuItem() override;
  MMenuItem(MMenuItem const&) = delete;
  MMenuItem& operator=(MMenuItem const&) = delete;

  /// The row's content (shared data).
  MContent GetContent(MListBox&, MListItemState::Set) override { return Content; }
  /// The content's height at its smallest width, measured with the list's style.
  int GetItemHeight(MListBox& list, int width, MListItemState::Set state) override;
  /// Queues OnClick (when it has handlers) with this entry as the sender and answers Id.
  long long ExecuteMenuItem(MControl* menu);

  MStringT<60> Title;
  MStringT<60> Description;
  /// A standard icon number, −1 for none.
  int Icon = -1;
  long long Id = -1;
  bool Bold = false;
  /// A separator line: title, icon and number unused.
  bool Separator = false;
  /// The pop-up menu opened from this row, or null; deleted with the entry when DeleteSubMenu is set.
  MControl* SubMenu = nullptr;
  char DeleteSubMenu = 0;
  /// What the row shows.
  MContent Content;
  /// Queued when the entry is chosen.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnClick;
};

class MMenu : public MListBoxWithListT<MListBoxItemProvider_FromList<MList<MMenuItem, 0>>>
{
public:
  /// Menus of more entries than this start with entries / 32 columns.
  static constexpr int RowsPerColumn = 32;

  /// A menu window (no parent) shown for `owner`, without caption, with a "Close" button. [main thread; allocates]
  MMenu(MControl& owner, MStringT<60> const& name);
  ~MMenu() override;

  /// Appends an entry; the menu owns it. [main thread; allocates]
  void Add(MMenuItem* item);
  /// Appends a separator line (a disabled row showing "<hline>"); nothing while the menu is empty, so a menu never
  /// starts with one. [main thread; allocates]
  void AddSeparator();
  /// The list-box attributes, then an entry per "item" sub-element: "text", "icon" (a standard icon name; none
  /// when absent, an empty or unknown one gives icon 0) and "id"; an "item" holding "item" elements gets its own
  /// sub-menu of them, with this menu's settings and its own list. [main thread; allocates]
  void LoadDefinition(MXmlItem& item) override;
  /// Shows the menu modally, then holds the chosen entry's number (−1 for none) and answers it as an int (−1 also
  /// for a number beyond int: GetChosen has all 64 bits). Headless the modal layer answers at once. [main thread]
  int DoModal() override;
  /// Shows the menu without waiting; the choice arrives through the list (or the modal layer headless) and closing
  /// queues OnClose. [main thread]
  void ShowModal() override;

  /// The number chosen by the last run, −1 before and for none.
  long long GetChosen() const noexcept { return m_chosen; }
  int GetCount() const noexcept { return const_cast<MMenu*>(this)->GetList().GetCount(); }
  MMenuItem const& GetItem(int i) const noexcept { return *const_cast<MMenu*>(this)->GetList()[i]; }
  MControl& GetOwner() const noexcept { return m_owner; }
  MButton* GetCloseButton() const noexcept { return m_close; }

  /// This menu's control, list-box and menu settings from `other` (its entries and provider stay this menu's).
  void CopyMenuSettings(MMenu const& other);

  /// The list's click, and on a left release the current entry is chosen (when enabled).
  void OnItemClick(MSystemEventParams const& event, int index) override;

protected:
  /// Hovering or the keys moved the current entry: nothing more yet (sub-menus open from here).
  void OnSelectMenuItem(MOnNotifyParams&);

private:
  /// Runs the choice through the modal layer and records it.
  void RunMenu();
  void Choose(int index);

  MControl& m_owner;
  MButton* m_close = nullptr;
  long long m_chosen = -1;
};

/// A menu over a list type (the entries' own list form); the behaviour is MMenu's.
template<class L>
class MMenuT : public MMenu
{
public:
  using MMenu::MMenu;
};
