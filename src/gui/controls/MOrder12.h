#pragma once

// MOrder12: an order (a permutation) of up to twelve items kept both position by position and as one permutation
// index, so a whole order fits one continuous value (index / (12! − 1) as a ratio). The index is a mixed-radix code
// with the first position least significant: d[k], the place of order[k] among the items positions 0..k−1 left,
// weighs count·(count − 1)···(count − k + 1).
//
// MOrder12Editor: the order editor's model: its items (content and colour, in the order added), the value holding
// the order, the optional parameter that switches each item on or off, and the plug-in whose multi-parameters
// follow such a switch. Painting and pointer handling are not built yet; the control shows nothing of its own.
//
// Threads: main thread; an order with a synchronizer holds it (waiting, exclusive) for each change.

#include "audio/types/MColor.h"
#include "gui/MControl.h"
#include "values/MContent.h"

#include <vector>

class MAudioPlugin;
class MParameter;
class MSynchronizer;
class MValue;

struct MOrder12
{
  static constexpr int MaxCount = 12;
  /// 12! − 1, the largest index of twelve items: the value's ratio is index / LargestIndex.
  static constexpr int LargestIndex = 479001599;

  int count = 0;
  int index = 0;
  int order[MaxCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  MSynchronizer* synchronizer = nullptr;

  /// The order from the index (any index decodes to the order of index mod count!); nothing for count 0.
  void UpdateIndices();
  /// The index from the order; nothing for count 0.
  void UpdateOrder();
  /// count := n limited to 0..12, index 0, the identity order.
  void SetCount(int n);
  /// Takes the item at position `from` out and inserts it at `to`; positions outside the order change nothing.
  void Move(int from, int to);
};

class MOrder12Editor : public MControl
{
public:
  struct Item
  {
    MContent content;
    MColor color = MColor(255, 255, 255, 255);
  };

  MOrder12Editor(MControl& parent, MStringT<60> const& name, MValue* value);
  ~MOrder12Editor() override;

  /// Appends an item (its own copy of the content's text and options) with its colour; the order is left alone
  /// (callers set its count to the number of items). At most MOrder12::MaxCount items: further ones are dropped.
  void AddItem(MContent const& content, MColor color);
  int GetItemCount() const noexcept { return int(m_items.size()); }
  Item const& GetItem(int index) const { return m_items[std::size_t(index)]; }

  MOrder12& GetOrder() noexcept { return m_order; }
  MValue* GetOrderValue() const noexcept { return m_value; }
  /// index := value ratio × 479001599 + 0.5 (truncated), then the order from it. Nothing without a value.
  void GetDataFromValue();
  /// The value's ratio := index / 479001599 (limited to 0..1). Nothing without a value.
  void SetDataToValue();

  /// The parameters that switch the items on and off, by item index (null: none); may be shorter than the items.
  std::vector<MParameter*> EnableParameters;
  /// The plug-in whose multi-parameters are brought up to date after an item was switched.
  MAudioPlugin* Plugin = nullptr;

  /// Whether the item at `position` is on: true without an enable parameter, else its edited ratio ≥ 0.5.
  virtual char IsItemEnabled(int position) const;
  /// Switches the item at `position` through its parameter (1 or 0, notified), then updates every multi-parameter
  /// of the plug-in; true when it changed (and without a parameter), false when the item has no entry or the
  /// parameter already says so.
  virtual char SetItemEnabled(int position, char enable);

private:
  int ItemAt(int position) const noexcept;

  std::vector<Item> m_items;
  MOrder12 m_order;
  MValue* m_value;
};
