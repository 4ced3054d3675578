#pragma once

// MListBoxItem: what a list box asks of its rows, with default bodies, so any object can appear in a list (the
// plug-in does, in lists of plug-ins). It sits below the GUI; the list box and the drawer are only named, so the
// plug-in core links without the GUI. MListBoxItemWithFeatures stores the state flags most rows need.

#include "audio/types/MColor.h"
#include "kernel/containers/MControlState.h"
#include "kernel/containers/MRect.h"
#include "kernel/strings/MString.h"
#include "values/MContent.h"

class MDrawer;
class MListBox;

/// The state of a row as the list box and the style see it, one byte: bits 0-1 the check state (0 off, 1 on,
/// 2 grayed), bit 2 enabled, bit 3 selected, bit 4 open (tree rows), bit 5 has a check box.
struct MListItemState
{
  enum Bits : unsigned char
  {
    CheckMask = 3,
    EnabledBit = 4,
    SelectedBit = 8,
    OpenBit = 16,
    HasCheckBoxBit = 32,
  };
  using Set = unsigned char;
};

class MListBoxItem
{
public:
  virtual ~MListBoxItem() = default;

  /// Enabled with a check box, check off, not selected.
  virtual MListItemState::Set GetState() const
  {
    return MListItemState::Set(MListItemState::EnabledBit | MListItemState::HasCheckBoxBit);
  }
  virtual bool HasCheckBox() const { return true; }
  virtual void SetHasCheckBox(char) {}
  virtual int GetCheck() const { return 0; }
  virtual void SetCheck(int) {}
  virtual bool IsEnabled() const { return true; }
  virtual void SetEnabled(char) {}
  virtual bool IsSelected() const { return false; }
  virtual void SetSelected(char) {}
  /// The row's height for a content width; 0 leaves the list's row height. [main thread]
  virtual int GetItemHeight(MListBox& list, int width, MListItemState::Set state)
  {
    (void)list, (void)width, (void)state;
    return 0;
  }
  /// What the row shows in `state`; nothing by default. [main thread; allocates]
  virtual MContent GetContent(MListBox& list, MListItemState::Set state)
  {
    (void)list, (void)state;
    return MContent();
  }
  /// The row's fill and frame colours (and rectangle); false leaves them to the list's style.
  virtual bool GetColors(MListBox&, MListItemState::Set, MRectT<int>&, MColor&, MColor&) { return false; }
  /// Paints the row itself; false lets the list paint it.
  virtual bool Paint(MListBox&, MDrawer&, MRectT<int>, MControlState::Set, int) { return false; }
  /// Whether the row has an identifier for saved states, and the identifier; none by default.
  virtual bool CanGenerateID() const { return false; }
  virtual MStringT<60> GetItemID() const { return MStringT<60>(); }
  /// A left click, a double click, a right click on the row; true when handled. Not handled by default.
  virtual bool ProcessLClick(MListBox&) { return false; }
  virtual bool ProcessLDblClick(MListBox&) { return false; }
  virtual bool ProcessRClick(MListBox&) { return false; }
  /// The order against a text or another row: negative, 0 or positive; 0 (no order of their own) by default.
  virtual int Compare(MStringT<60> const&) const { return 0; }
  virtual int Compare(MListBoxItem const& other) const
  {
    (void)other;
    return 0;
  }
};

/// A row that stores its check state (low two bits), enabled, selected, a fourth flag (state bit 4) and
/// has-check-box, and reports them as its state; the getters and setters only store.
class MListBoxItemWithFeatures : public MListBoxItem
{
public:
  MListItemState::Set GetState() const override
  {
    return MListItemState::Set((Check & 3) | (Enabled ? 4 : 0) | (Selected ? 8 : 0) | (Fourth ? 16 : 0) |
                               (HasCheck ? 32 : 0));
  }
  bool HasCheckBox() const override { return HasCheck != 0; }
  void SetHasCheckBox(char on) override { HasCheck = on; }
  int GetCheck() const override { return Check; }
  void SetCheck(int check) override { Check = static_cast<signed char>(check); }
  bool IsEnabled() const override { return Enabled != 0; }
  void SetEnabled(char on) override { Enabled = on; }
  bool IsSelected() const override { return Selected != 0; }
  void SetSelected(char on) override { Selected = on; }

  signed char Check = 0;
  char Enabled = 1;
  char Selected = 0;
  char Fourth = 0;
  char HasCheck = 1;
};
