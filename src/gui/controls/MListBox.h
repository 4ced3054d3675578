#pragma once

// The list box: a scrollable column (or grid of columns) of rows that an item provider supplies, with single or
// multiple selection, optional check boxes, keyboard navigation, reordering by dragging and rows that start a drag
// and drop. MListBoxBase is the part shared with tree controls (row height, the vertical scroll bar along the right
// edge, the notification events, the check-box geometry); MListBox is the list proper. The rows are MListBoxItem
// objects reached only through the provider; the list never owns a row (it owns the provider with OwnsProvider).
//
// Heights and positions are pixels; the scroll bar's units are pixels too. The total height, rows × ItemHeight, is
// computed in 64 bits and kept to the int range, so a provider of millions of rows scrolls instead of overflowing.
// Nothing divides by a row height of 0 (before the first measurement): painting and paging then do nothing.

#include "gui/MControl.h"
#include "plugin/MListBoxItem.h"
#include "values/MTypeStorage.h"

#include <cstdint>

class MScrollBar;

/// Where a list's rows come from. [main thread]
class MListBoxItemProvider
{
public:
  virtual ~MListBoxItemProvider() = default;
  /// Called before every paint, layout and measuring pass so the provider can refresh itself; nothing here.
  virtual void UpdateProvider() {}
  virtual int GetCount() = 0;
  /// Row `index`, 0 .. GetCount() - 1 (not checked).
  virtual MListBoxItem* GetItem(int index) = 0;
  /// The index of `item`, -1 when absent.
  virtual int GetIndexOf(MListBoxItem& item) = 0;
  /// Moves one row from `from` to `to`, shifting those between; true.
  virtual bool Move(int from, int to) = 0;
};

class MListBoxBase : public MControl
{
public:
  /// A list part under `parent` with a vertical scroll bar child "VScrollBar" in a right side layout.
  /// [main thread; allocates]
  MListBoxBase(MControl& parent, MStringT<60> const& name) : MListBoxBase(&parent, name) {}
  /// Under no parent (or the root control) the list is a window of its own (pop-up menus).
  MListBoxBase(MControl* parent, MStringT<60> const& name);
  ~MListBoxBase() override;

  /// Height of one row in pixels; 0 until first computed.
  int ItemHeight = 0;
  /// The vertical scroll bar, a child.
  MScrollBar* ScrollBar = nullptr;
  /// Queued when the current row or the selection changes.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnSelChange;
  /// Fired by derived lists only.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnListClick;
  /// Queued on Return in a single-selection list whose current row shows no check box.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnListDblClick;
  /// Rows with a check box show it ("itemchecks").
  bool ItemChecks = false;
  /// FixedItemHeight is in pixels, not standard units (menus).
  bool PixelItemHeight = false;
  /// Side of a check box in pixels, from the style at each row-height computation.
  int CheckSize = 0;
  /// Gap left of a check box and between it and the content.
  int CheckMargin = 4;
  /// Rows the minimal client height shows ("minvisiblerows").
  int MinVisibleRows = 2;
  /// At least 1: the fixed row height ("itemheight") instead of measured rows.
  int FixedItemHeight = 0;

  /// The common attributes, then "itemchecks", "itemheight", "minvisiblerows".
  void LoadDefinition(MXmlItem& item) override;
  /// Resizable both ways.
  unsigned char DetectResizability() override { return 3; }
  bool HasHelpInfo() const noexcept { return true; }
};

class MListBox : public MListBoxBase
{
public:
  /// Bits of Flags.
  enum FlagBit : int
  {
    OwnsProvider = 0,
    MultiSelect = 1,
    KeepSelection = 2,
    SelectOnMove = 3,
    ItemMovable = 4,
    DragSource = 5,
    ComputeColumnCount = 6,
    SkipDisabled = 7,
  };

  /// An empty list (no provider) under `parent`; the scroll bar's changes repaint it. [main thread; allocates]
  MListBox(MControl& parent, MStringT<60> const& name) : MListBox(&parent, name) {}
  MListBox(MControl* parent, MStringT<60> const& name);
  /// A list with the settings of `other` (control settings, row height and check settings, the current-row
  /// storage, columns, flags, drag text) under `parent`; no provider and no handlers: the caller gives it its own.
  MListBox(MControl& parent, MStringT<60> const& name, MListBox const& other);
  /// Deletes the provider when it owns it.
  ~MListBox() override;

  MListBoxItemProvider* Provider = nullptr;
  /// The current row's index (in a single-selection list the selected row); may be bound to an outside int.
  MTypeStorage<int, int> Selected{0};
  /// Where a Shift range starts.
  int Anchor = 0;
  bool MousePressed = false;
  bool DoubleClicked = false;
  /// The current row when the drag move began and where it is now; -1 without a move.
  int MoveStart = -1;
  int MoveCurrent = -1;
  /// A row EnsureVisible was asked for while ItemHeight was 0; shown at the next Actualise.
  int PendingVisible = -1;
  /// Queued with the row whose check changed.
  MEvent<MOnItemParams<MListBoxItem*>, MHandlerNoAdditionals> OnItemCheck;
  /// Run at once after each step of a drag move with (MoveStart, current index).
  MEvent<MOnItemParams<MVector2DT<int>>, MHandlerNoAdditionals> OnItemMoving;
  /// Queued when a drag move ends with (MoveStart, MoveCurrent).
  MEvent<MOnItemParams<MVector2DT<int>>, MHandlerNoAdditionals> OnItemMove;
  /// FlagBit switches; OwnsProvider and KeepSelection on at construction.
  std::uint16_t Flags = 0;
  /// What a drag and drop started from the list carries.
  MStringT<60> DragText;
  /// Rows are laid out in this many columns (a value below 1 counts as 1).
  int ColumnCount = 1;
  /// Width of one column in pixels; Actualise recomputes it.
  int ColumnWidth = 10;

  bool GetListFlag(int bit) const noexcept { return (Flags >> bit) & 1u; }
  void SetListFlag(int bit, bool on) noexcept
  {
    Flags = static_cast<std::uint16_t>(on ? Flags | (1u << bit) : Flags & ~(1u << bit));
  }
  /// Takes `provider` (null for none); with `owns` the list deletes it. The old one is deleted when owned.
  void SetProvider(MListBoxItemProvider* provider, bool owns);
  int GetCount() const;
  int GetCurrent() const noexcept { return Selected.Get(); }
  /// ColumnCount, at least 1.
  int GetColumns() const noexcept { return ColumnCount < 1 ? 1 : ColumnCount; }

  // ---- Layout, geometry and painting (MListBox.cpp) -------------------------------------------------------------
  void ActualiseItemHeight();
  /// Lays the rows out again after a change of the rows or of the client size.
  void Actualise();
  void EnsureVisible(int index);
  void InvalidateItem(int index);
  virtual int GetItemAtPos(MVector2DT<int> const& position);
  virtual MRectT<int> GetItemRect(int index);
  /// The check-box rectangle inside a row's rectangle (the rectangle itself when it is empty).
  MRectT<int> GetCheckRect(MRectT<int> const& r) const noexcept;
  virtual void PaintItemContent(MDrawer& drawer, MContent& content, MRectT<int> r, MControlState::Set state,
                                int index);
  virtual void PaintItem(MDrawer& drawer, MRectT<int> r, int index);
  void GetMinimalClientAreaSize(int& width, int& height) override;
  void InitializeControl() override;
  void Paint(MDrawer& drawer) override;
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  /// The settings of the definition ("multiselect" … "selected").
  void LoadDefinition(MXmlItem& item) override;
  /// The bar's position in pixels (clamped).
  int GetScrollPixels() const noexcept;
  /// A content's height at its smallest width, measured with a drawer that answers from the list's style.
  int MeasureContentHeight(MContent const& content);

  // ---- Selection, input and saved state (MListBoxInput.cpp) ------------------------------------------------------
  /// The row's state; an index outside the list reads as enabled only.
  MListItemState::Set GetItemState(int index);
  /// Makes the storage's value the current row (binding or copying as the storage says); on a change the anchor
  /// follows, the row scrolls into view, and OnSelChange is queued with `fire`.
  void SetSelected(MTypeStorage<int, int> const& storage, char fire);
  /// One row's selected flag (multi-selection lists).
  void SetSelected(int index, char select, char fire);
  void SetSelectedOnly(int index, char fire);
  void SelectAll(char select, char fire);
  bool IsSelectedAll();
  void SetItemCheck(int index, int check, char fire);
  void SetSelectionCheck(char check, char fire);
  void ToggleCheck(int index, char fire);
  /// The first row whose identifier equals `id` (letter case and diacritics ignored); -1 when `id` is empty, the
  /// list is empty or row 0 makes no identifiers.
  int GetItemByID(MStringT<60> const& id);
  int Event(MSystemEventParams const& event) override;
  virtual void OnItemClick(MSystemEventParams const& event, int index);
  /// Hooks of derived lists: true consumes the click (or the Delete key). False here.
  virtual bool ProcessLClick(int) { return false; }
  virtual bool ProcessLDblClick(int) { return false; }
  virtual bool ProcessRClick(int) { return false; }
  virtual bool OnDeleteKey() { return false; }
  /// Ends a press: a drag move under way is reported (OnItemMove, then OnSelChange).
  void FinishMouseMove();
  void AfterDragDrop(MControl& target, MStringT<60> const& text, MVector2DT<int> position, char dropped) override;
  /// "selected" by row identifier and an "item" per checked or selected row (rows with identifiers only).
  bool SaveState(MXmlItem& item) override;
  void LoadState(MXmlItem& item) override;
  /// The help texts: "controlname" and a "controlitem" per usage hint.
  void GetHelpInfo(MXmlItem& item) override;

protected:
  void OnScrollBarMove(MOnNotifyParams&);
  void QueueSelChange();
  /// One step of a drag move to row `t`.
  void DragMoveTo(int t);
  /// Writes the current index without events.
  void WriteCurrent(int index) noexcept { *Selected.Pointer = index; }

private:
  /// The bar's last position taken by Actualise.
  int m_rememberedScroll = -1;
};
