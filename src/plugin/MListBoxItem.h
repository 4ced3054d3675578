#pragma once

// MListBoxItem: what a list box asks of its items, with default bodies, so any object can appear in a list (the
// plug-in does, in lists of plug-ins). The GUI's list boxes use it from above; the list box itself is only named.

#include "kernel/containers/MSet.h"
#include "values/MContent.h"

class MListBox;

/// The states a list box shows an item in.
struct MListItemState
{
  enum Enum : char
  {
    Selected = 0,
    Focused = 1,
    Hot = 2,
    Disabled = 3,
  };
  using Set = MSet<char>;
};

class MListBoxItem
{
public:
  virtual ~MListBoxItem() = default;

  /// What the item shows in `list` in `state`; the default shows nothing. [main thread; allocates]
  virtual MContent GetContent(MListBox& list, MListItemState::Set state)
  {
    (void)list;
    (void)state;
    return MContent();
  }
  /// The item's own state bits added to the list's; none. [main thread]
  virtual MListItemState::Set GetState(MListBox&) { return MListItemState::Set(); }
  /// Whether the item shows a check box, and its state; none, unchecked. [main thread]
  virtual bool HasCheckBox(MListBox&) { return false; }
  virtual bool IsChecked(MListBox&) { return false; }
  /// Whether the item can be chosen; true. [main thread]
  virtual bool IsEnabled(MListBox&) { return true; }
  /// The item's height in pixels; 0 asks for the list's row height. [main thread]
  virtual int GetHeight(MListBox&) { return 0; }
  /// A number identifying the item across list rebuilds; 0 for none. [main thread]
  virtual long long GetItemID() const { return 0; }
  /// A click, a double click, a right click on the item; true when handled. Not handled by default.
  virtual bool ProcessClick(MListBox&) { return false; }
  virtual bool ProcessDoubleClick(MListBox&) { return false; }
  virtual bool ProcessRClick(MListBox&) { return false; }
  /// The order of two items of a sorted list: negative, 0 or positive; 0 (no order of their own) by default.
  virtual int Compare(MListBoxItem const& other) const
  {
    (void)other;
    return 0;
  }
};
