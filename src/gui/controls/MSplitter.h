#pragma once

// MSplitter: child controls in a grid of cells whose columns and rows are divided by bars the user drags. The
// column and row sizes start as weights (the first children's layout ratios), become pixels after the first
// layout and are scaled to every later layout, repaired towards each column's or row's minimal size when the
// others can spare the pixels. The sizes are kept in the saved state ("row0", "columns0", ...).

#include "gui/controls/MPanel.h"

#include <vector>

class MSplitter : public MPanel
{
public:
  struct Cell
  {
    int MinimalWidth = 0;
    int MinimalHeight = 0;
    /// One of the splitter's children (owned as a child, not by the cell); may be null.
    MControl* Control = nullptr;
  };
  struct RowCol
  {
    /// A weight until the first layout, pixels afterwards.
    double Size = 0;
    int MinimalSize = 1;
  };

  /// The margin left empty on each side of a painted bar.
  int BarMargin = 2;
  int ActiveColumnBar = -1;
  int ActiveRowBar = -1;
  int GrabOffsetX = 0;
  int GrabOffsetY = 0;

  MSplitter(MControl& parent, MStringT<60> const& name, char frame = 0);

  /// count.x columns and count.y rows (negative counts as 0); cells and sizes that remain are kept, and an
  /// initialised splitter is laid out again. [main thread]
  void SetCount(MVector2DT<int> const& count);
  /// Puts a child into the cell at column cell.x, row cell.y; a cell outside the grid is ignored. A column or row
  /// without a size yet takes the control's layout ratio as its weight. [main thread]
  void SetCell(MVector2DT<int> const& cell, MControl* control);
  MControl* GetCell(MVector2DT<int> const& cell) const noexcept;
  MVector2DT<int> GetCount() const noexcept { return {int(Columns.size()), int(Rows.size())}; }

  /// The column bar and row bar under a point relative to the control (−1 where none); with `grab` the offsets of
  /// the point inside the bars' zones are recorded.
  void GetSplitterIndices(int x, int y, int& column, int& row, char grab);
  void ComputeMinimalSizes();
  /// Shares `space` among the records by their sizes, then repairs the records below their minimal size from the
  /// others' surplus when it suffices.
  static void DistributeSpace(int space, std::vector<RowCol>& list);

  /// The bar zones: the style's bar thickness plus the margins.
  int GetColumnBarZone() const;
  int GetRowBarZone() const;

  std::vector<RowCol> Rows;
  std::vector<RowCol> Columns;

  void LoadDefinition(MXmlItem& item) override;
  void GetMinimalClientAreaSize(int& w, int& h) override;
  unsigned char DetectResizability() override;
  void InitializeControl() override;
  void Paint(MDrawer& drawer) override;
  int Event(MSystemEventParams const& event) override;
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  bool SaveState(MXmlItem& item) override;
  void LoadState(MXmlItem& item) override;

private:
  /// Rows of cells.
  std::vector<std::vector<Cell>> m_cells;
  void Relayout();
  void Drag(int position, int active, int grabOffset, int zone, int origin, std::vector<RowCol>& list);
};
