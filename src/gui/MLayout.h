#pragma once

// Layouts of the control tree: a layout lists controls in order and is registered with (and owned by) the control
// it arranges; a control is in at most one layout, and leaves it when it is destroyed. So far the side layout, which stacks its controls along one side of its control; geometry comes
// with the rest of the GUI core.

#include "gui/MRect.h"

#include <vector>

class MControl;

/// The sides of a rectangle.
struct MSide
{
  enum Enum : int
  {
    Left = 0,
    Top = 1,
    Right = 2,
    Bottom = 3
  };
};

class MLayout
{
public:
  /// Its controls leave it (their parent layout and flags bit 17 are cleared).
  virtual ~MLayout();
  MLayout(MLayout const&) = delete;
  MLayout& operator=(MLayout const&) = delete;

  /// Appends `control` (not owned), which leaves any layout it was in and is then placed by this one (flags bit
  /// 17). [main thread; allocates]
  void Add(MControl& control);
  /// Takes `control` out of the layout; nothing when it is not in it. [main thread]
  void Remove(MControl& control) noexcept;
  int GetCount() const noexcept { return int(m_controls.size()); }
  MControl& GetControl(int i) const noexcept { return *m_controls[std::size_t(i)]; }
  MControl& GetOwner() const noexcept { return m_owner; }
  /// Places the layout's controls inside `r` (the owner's coordinates) and returns the part left for the next
  /// layout; the base places nothing and leaves all of it. [main thread]
  virtual MRectT<int> ExecuteLayout(MControl&, MRectT<int> const& r) { return r; }

protected:
  explicit MLayout(MControl& owner) : m_owner(owner) {}

private:
  MControl& m_owner;
  std::vector<MControl*> m_controls;
};

class MLayoutSide : public MLayout
{
public:
  /// Makes a layout along `side` of `owner` and registers it as the owner's last layout, which owns it; use the
  /// returned reference. [main thread; allocates]
  static MLayoutSide& Create(MControl& owner, MSide::Enum side);
  MSide::Enum GetSide() const noexcept { return m_side; }

private:
  MLayoutSide(MControl& owner, MSide::Enum side) : MLayout(owner), m_side(side) {}
  MSide::Enum m_side;
};
