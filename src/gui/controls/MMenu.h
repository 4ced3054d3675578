#pragma once

// Pop-up menus: entries with a title, a dimmed description, a standard icon and a number, and separators, shown
// modally under their owner control through the window system's modal layer. Afterwards the menu holds the chosen
// entry's number, −1 when it was closed without a choice.

#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"
#include "values/MEnumerations.h"

#include <memory>

class MControl;

/// One entry of a menu.
class MMenuItem
{
public:
  MMenuItem(MStringT<60> const& title, MStringT<60> const& description, MStdIcon::Enum icon, long long id)
      : Title(title), Description(description), Icon(int(icon)), Id(id)
  {
  }

  MStringT<60> Title;
  MStringT<60> Description;
  /// A standard icon number, −1 for none.
  int Icon = -1;
  long long Id = -1;
  /// A separator line: title, icon and number unused.
  bool Separator = false;
  /// A disabled entry is shown dimmed; its owner ignores it when it is chosen.
  bool Enabled = true;
};

class MMenu
{
public:
  MMenu(MControl& owner, MStringT<60> const& name) : m_owner(owner), m_name(name) {}
  virtual ~MMenu() = default;
  MMenu(MMenu const&) = delete;
  MMenu& operator=(MMenu const&) = delete;

  /// Appends an entry; the menu owns it. [main thread; allocates]
  void Add(MMenuItem* item);
  /// Appends a separator line. [main thread; allocates]
  void AddSeparator();
  /// Shows the menu modally at the mouse position, then holds and returns the chosen entry's number (−1 for none).
  /// Headless the modal layer answers at once (MPlatform::SetMenuHandler). [main thread]
  virtual long long DoModal();

  /// The number chosen by the last DoModal, −1 before and for none.
  long long GetChosen() const noexcept { return m_chosen; }
  int GetCount() const noexcept { return m_items.GetCount(); }
  MMenuItem const& GetItem(int i) const noexcept { return *m_items[i]; }
  MControl& GetOwner() const noexcept { return m_owner; }
  MStringT<60> const& GetName() const noexcept { return m_name; }

private:
  MControl& m_owner;
  MStringT<60> m_name;
  MList<MMenuItem, 0> m_items;
  long long m_chosen = -1;
};

/// A menu over a list type (the entries' own list form); the behaviour is MMenu's.
template<class L>
class MMenuT : public MMenu
{
public:
  using MMenu::MMenu;
};
