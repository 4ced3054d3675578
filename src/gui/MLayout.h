#pragma once

// Layouts of the control tree: a layout lists controls in order and is registered with (and owned by) the control
// it arranges; a control is in at most one layout, and leaves it when it is destroyed. The control's layouts form a
// chain: each places its children in the rectangle it receives and hands the rest to the next. Shared-out lengths
// use 64-bit intermediates (ratios may come from definitions) and truncate towards zero.

#include "gui/MRect.h"
#include "kernel/containers/MList.h"

#include <vector>

class MControl;
class MXmlItem;

/// The sides of a rectangle.
struct MSide
{
  enum Enum : int
  {
    Left = 0,
    Right = 1,
    Top = 2,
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
  /// Reads "layoutspace", "deflayoutborderx" and "deflayoutbordery" (absent ones leave their fields). [main thread]
  virtual void LoadDefinition(MXmlItem& item);
  /// Reads the per-child attributes of `child`'s element after Add; nothing in the base. [main thread]
  virtual void LoadControlDefinition(MControl&, MXmlItem&) {}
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
  virtual void GetMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr,
                          int& sb)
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
  /// The control's index in the list, -1 when it is not there.
  int IndexOf(MControl const& control) const noexcept
  {
    for (std::size_t i = 0; i < m_controls.size(); ++i)
      if (m_controls[i] == &control)
        return int(i);
    return -1;
  }
  /// Moves the control at `from` to `to` (both cut to the list), the others keeping their order.
  void MoveControl(int from, int to) noexcept
  {
    int const n = int(m_controls.size());
    if (n == 0)
      return;
    from = from < 0 ? 0 : from >= n ? n - 1 : from;
    to = to < 0 ? 0 : to >= n ? n - 1 : to;
    MControl* moved = m_controls[std::size_t(from)];
    m_controls.erase(m_controls.begin() + from);
    m_controls.insert(m_controls.begin() + to, moved);
  }
  /// Places the layout's controls inside `r` (the owner's coordinates) and returns the part left for the next
  /// layout; the base places nothing and leaves all of it. [main thread]
  virtual MRectT<int> ExecuteLayout(MControl&, MRectT<int> const& r) { return r; }

protected:
  explicit MLayout(MControl& owner) : m_owner(owner) {}

private:
  MControl& m_owner;
  std::vector<MControl*> m_controls;
};

/// The common core of layouts that line their children up along one axis: children with a layout ratio share what
/// the fixed children leave, in proportion to their ratios (the last ratio child takes the rounding remainder).
class MLayoutSideBase : public MLayout
{
public:
  /// "space": the child's per-child spacing (added after it). [main thread]
  void LoadControlDefinition(MControl& child, MXmlItem& item) override;
  /// Children are placed from the far end (bottom, right), the last child of the list first.
  bool Reversed = false;

protected:
  explicit MLayoutSideBase(MControl& owner) : MLayout(owner) {}

  struct Totals
  {
    int Visible = 0;
    long long Ratios = 0;  // R
    long long Fixed = 0;   // F, spacings included
    long long PlasticRatio = 0; // PR
    long long PlasticFixed = 0; // PF
  };
  /// Counts and sums the visible children along the axis for the cross size `cross`; plastic children get their
  /// length for it stored as their size.
  Totals CalculateLayoutTotalSize(bool vertical, int cross, SizeComputer& computer);
  /// The least length along the axis: the fixed part less the trailing spacing, plus what the ratio children need
  /// so that each gets its length.
  int DistributeRatio(bool vertical, long long fixed, long long ratios, SizeComputer& computer);
  /// Places the visible children along the axis inside `r`.
  void AccomplishLayout(bool vertical, MRectT<int> const& r, long long fixed, long long ratios);
  /// The largest computer width (or height) of the visible children, -1 without one.
  int LargestVisible(bool width, SizeComputer& computer);
};

/// A strip at one side of the remaining area, as wide (left, right) or high (top, bottom) as its largest child; its
/// children are stacked along the strip and the rest of the area goes on to the next layout.
class MLayoutSide : public MLayoutSideBase
{
public:
  /// Makes a layout along `side` of `owner` and registers it as the owner's last layout, which owns it; use the
  /// returned reference. [main thread; allocates]
  static MLayoutSide& Create(MControl& owner, MSide::Enum side);
  MSide::Enum GetSide() const noexcept { return m_side; }

  /// MException "Invalid side-layout direction." for a side outside 0 to 3 (here and in the size pass).
  MRectT<int> ExecuteLayout(MControl& control, MRectT<int> const& r) override;
  void GetSizeOrMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr, int& sb,
                        SizeComputer& computer) override;
  /// A single plastic child first gets its minimal size across the strip from the control's minimal client size.
  void GetMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr,
                  int& sb) override;
  unsigned char DetectResizability() override;

protected:
  MLayoutSide(MControl& owner, MSide::Enum side) : MLayoutSideBase(owner), m_side(side) {}

private:
  bool Vertical() const noexcept { return m_side == MSide::Left || m_side == MSide::Right; }
  MSide::Enum m_side;
};

/// MLayoutSide at a fixed side ("left", "right", "top", "bottom").
template <MSide::Enum S>
class MLayoutSideOf final : public MLayoutSide
{
public:
  /// Makes the layout as the owner's last layout, which owns it. [main thread; allocates]
  static MLayoutSideOf& Create(MControl& owner);

private:
  explicit MLayoutSideOf(MControl& owner) : MLayoutSide(owner, S) {}
};
using MLayoutLeft = MLayoutSideOf<MSide::Left>;
using MLayoutRight = MLayoutSideOf<MSide::Right>;
using MLayoutTop = MLayoutSideOf<MSide::Top>;
using MLayoutBottom = MLayoutSideOf<MSide::Bottom>;

/// Fills the whole remaining area with its children stacked top to bottom or left to right, and leaves nothing
/// (ExecuteLayout always returns (0, 0, -1, -1)).
class MLayoutClient : public MLayoutSideBase
{
public:
  /// Makes the layout as the owner's last layout, which owns it. [main thread; allocates]
  static MLayoutClient& Create(MControl& owner, bool vertical);
  /// 1 vertical, 0 horizontal.
  int Orientation = 1;
  /// When no visible child is expanded, the other orientation is used for that pass.
  bool FlipWhenCollapsed = false;

  MRectT<int> ExecuteLayout(MControl& control, MRectT<int> const& r) override;
  void GetSizeOrMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr, int& sb,
                        SizeComputer& computer) override;
  unsigned char DetectResizability() override;

protected:
  MLayoutClient(MControl& owner, bool vertical) : MLayoutSideBase(owner), Orientation(vertical ? 1 : 0) {}

private:
  bool IsVertical() const noexcept;
};

/// MLayoutClient with its orientation ("vertical", "horizontal").
template <bool V>
class MLayoutClientOf final : public MLayoutClient
{
public:
  /// Makes the layout as the owner's last layout, which owns it. [main thread; allocates]
  static MLayoutClientOf& Create(MControl& owner);

private:
  explicit MLayoutClientOf(MControl& owner) : MLayoutClient(owner, V) {}
};
using MLayoutVertical = MLayoutClientOf<true>;
using MLayoutHorizontal = MLayoutClientOf<false>;

/// Frames the remaining area ("corner"): columns of children along the left and right edges, rows along the top
/// and bottom, and one control in each corner; each child names its place with "target". Returns the inner
/// rectangle.
class MLayoutCorner final : public MLayout
{
public:
  /// Makes the layout as the owner's last layout, which owns it. [main thread; allocates]
  static MLayoutCorner& Create(MControl& owner);
  /// Places are given only by LoadControlDefinition.
  void Add(MControl&) override {}
  /// "target" (required): "corner0" .. "corner3" (top-left, top-right, bottom-left, bottom-right; a control
  /// already there leaves the layout, the new one is centred in its cell), "left", "top", "right", "bottom" (with
  /// "space"); another name raises MException "Invalid target for corner layout.". [main thread; allocates]
  void LoadControlDefinition(MControl& child, MXmlItem& item) override;
  /// Also empties the corner that holds the child.
  void UnregisterControl(MControl& child) noexcept override;
  /// The border widths and heights from minimal sizes, and the least row width and column height they need.
  void GetBorderSizes(MControl& control, int& lw, int& th, int& rw, int& bh, int& rowWidth, int& columnHeight);
  MRectT<int> ExecuteLayout(MControl& control, MRectT<int> const& r) override;
  void GetSizeOrMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr, int& sb,
                        SizeComputer& computer) override;
  unsigned char DetectResizability() override;

  /// The corner control of index 0 .. 3, null when empty.
  MControl* GetCorner(int index) const noexcept { return index >= 0 && index < 4 ? m_corners[index] : nullptr; }
  /// The border stacks: 0 left, 1 top, 2 right, 3 bottom.
  MLayoutClient& GetBorder(int index) noexcept;

private:
  /// A stacking layout built in place: it does not join the control's layouts.
  class Border final : public MLayoutClient
  {
  public:
    Border(MControl& owner, bool vertical) : MLayoutClient(owner, vertical) {}
  };
  explicit MLayoutCorner(MControl& owner)
      : MLayout(owner), m_left(owner, true), m_right(owner, true), m_top(owner, false), m_bottom(owner, false)
  {
  }
  int Visible(int corner) const noexcept;

  Border m_left, m_right, m_top, m_bottom;
  MControl* m_corners[4] = {};
};

/// Children on top of each other ("overlay"): the first visible child takes the whole area, the others stay where
/// they are; pages switch by visibility.
class MLayoutSwitch final : public MLayout
{
public:
  /// Makes the layout as the owner's last layout, which owns it; the definition loader counts hidden children.
  /// [main thread; allocates]
  static MLayoutSwitch& Create(MControl& owner, bool countHiddenChildren = false);
  /// Hidden children count in the size too, so that the area keeps its size when pages switch.
  bool CountHiddenChildren = false;

  MRectT<int> ExecuteLayout(MControl& control, MRectT<int> const& r) override;
  void GetSizeOrMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr, int& sb,
                        SizeComputer& computer) override;
  /// Every child's, visible or not.
  unsigned char DetectResizability() override;

private:
  MLayoutSwitch(MControl& owner, bool countHidden) : MLayout(owner), CountHiddenChildren(countHidden) {}
};

/// Places nothing ("occupyborder"): reserves a border of fixed extents (standard units, scaled by the control's
/// style) and hands the inner rectangle on, never an inverted one.
class MLayoutOccupyBorder final : public MLayout
{
public:
  /// Makes the layout as the owner's last layout, which owns it. [main thread; allocates]
  static MLayoutOccupyBorder& Create(MControl& owner, int x1, int y1, int x2, int y2);
  /// "x1", "y1", "x2" and, for the bottom extent, "y2".
  void LoadDefinition(MXmlItem& item) override;
  /// Holds no children: does nothing.
  void Add(MControl&) override {}
  MRectT<int> ExecuteLayout(MControl& control, MRectT<int> const& r) override;
  void GetSizeOrMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr, int& sb,
                        SizeComputer& computer) override;
  int X1, Y1, X2, Y2;

private:
  MLayoutOccupyBorder(MControl& owner, int x1, int y1, int x2, int y2)
      : MLayout(owner), X1(x1), Y1(y1), X2(x2), Y2(y2)
  {
  }
};

/// A table of a fixed number of columns filled row by row as children are added; children may span columns and
/// rows. Columns of fixed children are as wide as their widest child, columns with a layout ratio x share what is
/// left; rows are as high as their tallest child (with vertical fill, rows with a ratio y share the height left).
/// The grid takes a band at the top of its rectangle and returns the area below it.
class MLayoutGrid final : public MLayout
{
public:
  /// Most columns a grid has; "columns" from a definition is kept to 1 .. this.
  static constexpr int MaxColumns = 1024;
  /// Makes a grid of `columns` (kept to 0 .. MaxColumns) as the owner's last layout, which owns it. [main thread;
  /// allocates]
  static MLayoutGrid& Create(MControl& owner, int columns);

  /// "columns" (kept to 1 .. MaxColumns; every cell is emptied, the children stay registered) and "verticalfill".
  void LoadDefinition(MXmlItem& item) override;
  /// "hspan" (kept to 1 .. the columns left in the child's row; the cursor skips the covered cells) and "vspan"
  /// (kept to 1 .. 32767). [main thread]
  void LoadControlDefinition(MControl& child, MXmlItem& item) override;
  /// Puts the child in the cursor's cell (a control already there leaves the grid) with spans 1, 1 and moves the
  /// cursor on. [main thread; allocates]
  void Add(MControl& child) override;
  /// Also empties the child's cell.
  void UnregisterControl(MControl& child) noexcept override;
  /// The child's column span; with `advance` and a span of 2 or more the cursor skips the covered cells.
  void SetHSpan(MControl& child, int span, char advance);
  /// Leaves the cursor's cell empty.
  void OmitOneField();
  /// Appends a row and moves the cursor to its first column.
  void AddRow();

  MRectT<int> ExecuteLayout(MControl& control, MRectT<int> const& r) override;
  void GetSizeOrMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr, int& sb,
                        SizeComputer& computer) override;
  unsigned char DetectResizability() override;

  int GetColumns() const noexcept { return m_columns; }
  int GetRowCount() const noexcept { return int(m_rows.size()); }
  /// The row's height and plastic-only mark as the last pass left them.
  int GetRowHeight(int row) const noexcept { return m_rows[std::size_t(row)].Height; }
  bool IsRowPlasticOnly(int row) const noexcept { return m_rows[std::size_t(row)].PlasticOnly; }
  /// The control in cell (row, column), null for an empty cell or one outside the table.
  MControl* GetCell(int row, int column) const noexcept;
  static int GetHSpan(MControl const& child) noexcept;
  static int GetVSpan(MControl const& child) noexcept;
  static void SetVSpan(MControl& child, int span) noexcept;
  /// "verticalfill".
  bool VerticalFill = false;

private:
  MLayoutGrid(MControl& owner, int columns);
  struct Row
  {
    int Height = 0;
    bool PlasticOnly = false;
  };
  void Advance();
  void Spacings(long long& vs, long long& hs) const noexcept;
  void MeasurePlasticRows(std::vector<long long> const& widths);

  int m_columns;
  int m_cursorRow = 0;
  int m_cursorColumn = 0;
  std::vector<Row> m_rows;
  MStaticList<MControl*, 64> m_cells;
};
