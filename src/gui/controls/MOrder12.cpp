/*
 * Keeps an ordering of items as both a list and a single number, and ties that number to a value
 * for an editor. Despite their names, UpdateIndices rebuilds `order` from `index`, and UpdateOrder
 * computes `index` from `order`; whoever changes one side must call the matching method. SetCount
 * and Move call them while already holding the lock, so the synchronizer must allow the same
 * thread to enter again. The editor stores the number as a ratio of LargestIndex.
 */
#include "gui/controls/MOrder12.h"

#include "kernel/threads/MSynchronizer.h"
#include "parameters/MParameter.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValue.h"

#include <algorithm>
#include <optional>

namespace
{
  /// Holds an order's synchronizer, when it has one, for a scope.
  class OrderLock
  {
  public:
    explicit OrderLock(MSynchronizer* synchronizer)
    {
      // Without a synchronizer the optional stays empty and nothing is locked.
      if (synchronizer)
        m_locker.emplace(*synchronizer, true, 1);
    }

  private:
    std::optional<MLockerT<1>> m_locker;
  };
}

void MOrder12::UpdateIndices()
{
  OrderLock lock(synchronizer);
  int const n = std::clamp(count, 0, MaxCount);
  if (n == 0)
    return;
  int available[MaxCount];
  for (int i = 0; i < n; ++i)
    available[i] = i;
  // Being unsigned, even a negative index yields digits in range and thus a valid order.
  unsigned g = unsigned(index);
  int left = n;
  for (int k = 0; k < n - 1; ++k)
  {
    // Reads one digit per position, in base n, n − 1 and so on, each picking from the items left.
    // For n = 3 and index 3, the digits 0 and 1 pick 0, then 2 from {1, 2}, giving 0, 2, 1.
    // Anything beyond n! is dropped: index 9 gives the same order.
    unsigned const d = g % unsigned(n - k);
    order[k] = available[d];
    std::copy(available + d + 1, available + left, available + d);
    --left;
    g /= unsigned(n - k);
  }
  order[n - 1] = available[0];
}

void MOrder12::UpdateOrder()
{
  OrderLock lock(synchronizer);
  int const n = std::clamp(count, 0, MaxCount);
  if (n == 0)
    return;
  int available[MaxCount];
  int d[MaxCount];
  for (int i = 0; i < n; ++i)
    available[i] = i;
  int left = n;
  for (int k = 0; k < n; ++k)
  {
    // Stays at `left` when the item is not among the remaining ones; nothing is then removed.
    int place = left;
    for (int i = 0; i < left; ++i)
      if (available[i] == order[k])
        place = i;
    d[k] = place;
    if (place < left)
    {
      std::copy(available + place + 1, available + left, available + place);
      --left;
    }
  }
  long long a = 0;
  // Inverse of UpdateIndices, from the last digit back: 0, 2, 1 has digits 0 and 1, so (0 · 2 + 1)
  // · 3 + 0 = 3. The final position has no choice and is left out.
  for (int k = n - 2; k >= 0; --k)
    a = a * (n - k) + d[k];
  index = int(a);
}

void MOrder12::SetCount(int n)
{
  OrderLock lock(synchronizer);
  count = std::clamp(n, 0, MaxCount);
  // Index 0 decodes to the plain order 0, 1, 2 and so on.
  index = 0;
  UpdateIndices();
}

void MOrder12::Move(int from, int to)
{
  OrderLock lock(synchronizer);
  int const n = std::clamp(count, 0, MaxCount);
  if (from < 0 || from >= n || to < 0 || to >= n)
    return;
  // Saved before the shift overwrites it. Moving 0 to 2 turns 0, 1, 2, 3 into 1, 2, 0, 3; moving 3
  // to 1 gives 0, 3, 1, 2.
  int const item = order[from];
  if (from < to)
    std::copy(order + from + 1, order + to + 1, order + from);
  else
    std::copy_backward(order + to, order + from, order + from + 1);
  order[to] = item;
  UpdateOrder();
}

MOrder12Editor::MOrder12Editor(MControl& parent, MStringT<60> const& name, MValue* value)
    : MControl(parent, name), m_value(value)
{
}

MOrder12Editor::~MOrder12Editor() = default;

void MOrder12Editor::AddItem(MContent const& content, MColor color)
{
  if (int(m_items.size()) >= MOrder12::MaxCount)
    return;
  Item item;
  item.content = MContent(content.GetText(), content.GetOptions());
  item.color = color;
  m_items.push_back(item);
}

void MOrder12Editor::GetDataFromValue()
{
  if (!m_value)
    return;
  double const ratio = std::clamp(m_value->GetRatio(), 0.0, 1.0);
  // Rounds to the nearest index, so the small error of the division in SetDataToValue does not
  // shift the order by one.
  m_order.index = int(ratio * MOrder12::LargestIndex + 0.5);
  m_order.UpdateIndices();
}

void MOrder12Editor::SetDataToValue()
{
  if (!m_value)
    return;
  m_value->SetRatio(std::clamp(m_order.index * (1.0 / MOrder12::LargestIndex), 0.0, 1.0));
}

int MOrder12Editor::ItemAt(int position) const noexcept
{
  if (position < 0 || position >= std::clamp(m_order.count, 0, MOrder12::MaxCount))
    return -1;
  return m_order.order[position];
}

char MOrder12Editor::IsItemEnabled(int position) const
{
  // Parameters are looked up by item, not position, so a switch follows its item when the order
  // changes. Items without one count as enabled.
  int const item = ItemAt(position);
  if (item < 0 || item >= int(EnableParameters.size()) || !EnableParameters[std::size_t(item)])
    return 1;
  return EnableParameters[std::size_t(item)]->GetParameterEdited() >= 0.5 ? 1 : 0;
}

char MOrder12Editor::SetItemEnabled(int position, char enable)
{
  int const item = ItemAt(position);
  if (item < 0 || item >= int(EnableParameters.size()))
    return 0;
  MParameter* parameter = EnableParameters[std::size_t(item)];
  if (!parameter)
    return 1;
  bool const on = parameter->GetParameterEdited() >= 0.5;
  // An unchanged state returns before the write, so no notification goes out.
  if (on == (enable != 0))
    return 0;
  parameter->SetParameterEdited(enable ? 1.0 : 0.0);
  parameter->NotifyChanged(1, 0, 1);
  if (Plugin)
    for (int i = 0; i < Plugin->MultiParameters.GetCount(); ++i)
      Plugin->MultiParameters.GetItem(i).UpdateGUI(0);
  return 1;
}
