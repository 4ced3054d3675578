#pragma once

// Binary searches over a sorted range of positions. The range is reached only through a comparator:
// comparator(position, key) compares the item at that position with the key and returns a negative number when the
// item sorts before the key, 0 when equal, a positive number after. No allocation, no locks. [any thread]

namespace MAlgorithms
{
  /// Exact = 1: the position of an item equal to key within first..last, or -1 (also for an empty range). Among
  /// several equal items any one may be found; after plays no part.
  /// Exact = 0: the position search over first..last: -1 for an empty range, first when the range holds one item or
  /// key is not above the first item, last when key is not below the last item (last, not last + 1), the position
  /// of an equal item met on the way, and otherwise, between two neighbours that enclose key, the upper one when
  /// after is set and the lower one when it is clear.
  template<int Exact, class Comparator, class Key>
  int BinarySearch(int first, int last, Comparator const& comparator, Key const& key, bool after)
  {
    if constexpr (Exact != 0)
    {
      while (first <= last)
      {
        if (first == last)
          return comparator(first, key) == 0 ? first : -1;
        int probe = first + (last - first) / 2;
        int c = comparator(probe, key);
        if (c == 0)
          return probe;
        if (c < 0)
          first = probe + 1;
        else
          last = probe - 1;
      }
      return -1;
    }
    else
    {
      if (last < first)
        return -1;
      if (last == first)
        return first;
      if (comparator(first, key) >= 0)
        return first;
      if (comparator(last, key) <= 0)
        return last;
      while (last - first > 1)
      {
        int probe = first + (last - first) / 2;
        int c = comparator(probe, key);
        if (c == 0)
          return probe;
        if (c < 0)
          first = probe;
        else
          last = probe;
      }
      return after ? last : first;
    }
  }

  /// The position at which to insert item so that first..last stays sorted: first for an empty range, last + 1
  /// when the last item is not above item, otherwise the position search with after set.
  template<class Comparator, class Item>
  int BinarySearchForInsert(int first, int last, Comparator const& comparator, Item const& item)
  {
    if (last < first)
      return first;
    if (comparator(last, item) <= 0)
      return last + 1;
    return BinarySearch<0>(first, last, comparator, item, true);
  }
} // namespace MAlgorithms
