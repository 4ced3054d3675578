#pragma once

// MSelector: a control that shows the entries of a list value (one item per available value, its content the
// value's GetAvailableValueContent) and lets the user pick one, which the value takes (SetAvailableValue) before
// the selector raises OnChange at once. So far its least part: the items, the pick, the column count and the grid
// option; the value is not owned.
//
// Threads: main thread only.

#include "gui/MControl.h"
#include "values/MContent.h"

#include <vector>

class MValue;

class MSelector : public MControl
{
public:
  /// A selector under `parent` over `value` (not owned; may be null), with its items made at once. [main thread]
  MSelector(MControl& parent, MStringT<60> const& name, MValue* value);

  MValue* GetValue() const noexcept { return m_value; }
  /// Remakes the items from the value's list of available values.
  void UpdateItems();
  int GetItemCount() const noexcept { return int(m_items.size()); }
  MContent const& GetItem(int index) const { return m_items.at(std::size_t(index)); }
  /// The user picks item `index`: the value takes that entry and OnChange is raised at once (also when the
  /// entry was the value's already). False for an index outside the items or without a value.
  bool Pick(int index);

  /// Items per row when laid out as a grid.
  int ColumnCount = 1;
  /// The items stand in a grid of ColumnCount columns.
  bool Grid = false;

private:
  MValue* m_value;
  std::vector<MContent> m_items;
};
