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
  /// A child's size in one direction, twice its effective layout border included.
  class SizeComputer
  {
  public:
    virtual ~SizeComputer() = default;
    virtual int GetW(MControl& child) = 0;
    virtual int GetH(MControl& child) = 0;
  };
  /// The size a child takes now (at least its minimal size).
  class CurrentSizeComputer final : public SizeComputer
  {
  public:
    int GetW(MControl& child) override;
    int GetH(MControl& child) override;
  };
  /// The least a child accepts: its minimal size, its size when it does not share extra space, its collapsed size
  /// when collapsed.
  class MinimalSizeComputer final : public SizeComputer
  {
  public:
    int GetW(MControl& child) override;
    int GetH(MControl& child) override;
  };

  /// Its controls leave it (their parent layout and flags bit 17 are cleared).
  virtual ~MLayout();
  MLayout(MLayout const&) = delete;
  MLayout& operator=(MLayout const&) = delete;

  /// Registers `control` (not owned): it leaves any layout it was in, takes the default layout borders that are 0
  /// or more, and is placed by this one (flags bit 17). [main thread; allocates]
  virtual void RegisterControl(MControl& control);
  /// Takes `control` out of the list (when there) and clears its flags bit 17 and parent layout. [main thread]
  virtual void UnregisterControl(MControl& control) noexcept;
  /// RegisterControl, then the child's per-child spacing becomes 0. [main thread; allocates]
  virtual void Add(MControl& control);
  /// UnregisterControl. [main thread]
  virtual void Delete(MControl& control) noexcept { UnregisterControl(control); }
  /// The same as Delete (the name the tree uses).
  void Remove(MControl& control) noexcept { Delete(control); }

  /// Adds the layout's needs to the eight accumulators of a size detection (fixed, content and spacing sizes);
  /// nothing in the base. [main thread]
  virtual void GetSizeOrMinSize(MControl&, int& /*fw*/, int& /*fh*/, int& /*cw*/, int& /*ch*/, int& /*sl*/,
                                int& /*st*/, int& /*sr*/, int& /*sb*/, SizeComputer&)
  {
  }
  void GetMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr, int& sb)
  {
    MinimalSizeComputer computer;
    GetSizeOrMinSize(control, fw, fh, cw, ch, sl, st, sr, sb, computer);
  }
  void GetSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr, int& sb)
  {
    CurrentSizeComputer computer;
    GetSizeOrMinSize(control, fw, fh, cw, ch, sl, st, sr, sb, computer);
  }
  /// Bit 0: the control may grow horizontally because of this layout, bit 1 vertically; 0 in the base.
  virtual unsigned char DetectResizability() { return 0; }
  /// The spacing between children: max(0, the style's DefLayoutSpace + LayoutSpace), from the style of the first
  /// control; 0 without controls.
  int GetSpacing() const noexcept;

  /// "layoutspace": added to the style's spacing metric.
  int LayoutSpace = 0;
  /// "deflayoutborderx", "deflayoutbordery": given to every control registered afterwards when 0 or more.
  int DefaultLayoutBorderX = -1;
  int DefaultLayoutBorderY = -1;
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
