#pragma once

// Binary searches over a sorted range of positions. The range is reached only through a comparator:
// comparator(position, key) compares the item at that position with the key and returns a negative number when the
// item sorts before the key, 0 when equal, a positive number after. No allocation, no locks. [any thread]
// BinarySearchFunction bisects a monotonic curve for the argument at which it reaches a value.

#include <cmath>
#include <type_traits>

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

  /// The value of a curve at x: a callable's result, or a curve object's GetTwoWay(x) (a lookup that may move back).
  template<class Curve>
  double EvaluateCurve(Curve& curve, double x)
  {
    if constexpr (std::is_invocable_r_v<double, Curve&, double>)
      return curve(x);
    else
      return curve.GetTwoWay(x);
  }

  /// Bisection on lo..hi for the argument at which a curve monotonic on lo..hi reaches target: lo when f(lo) is
  /// within toleranceY of target or the interval is within toleranceX; otherwise the interval halves towards the
  /// side whose ends enclose target until f(lo) is within toleranceY or the interval is within toleranceX. A target
  /// outside the curve's values ends at an end of the interval; a NaN target or bounds end at lo. f(hi) is evaluated
  /// once (a curve with a lookup cache starts from both ends). No allocation. [any thread]
  template<class Curve>
  double BinarySearchFunction(double target, double lo, double hi, Curve& curve, double toleranceY, double toleranceX)
  {
    if (!(lo < hi) || std::isnan(target))
      return lo;
    double low = EvaluateCurve(curve, lo);
    (void)EvaluateCurve(curve, hi);
    // At most one halving per bit of a double's exponent and mantissa: a tolerance of 0 still ends.
    for (int step = 0; step < 2100; ++step)
    {
      if (!(std::fabs(low - target) > toleranceY) || !(lo < hi - toleranceX))
        break;
      double const mid = 0.5 * (lo + hi);
      if (mid <= lo || mid >= hi)
        break;
      double const w = EvaluateCurve(curve, mid);
      if ((target < w) != (target <= low))
        hi = mid;
      else
      {
        lo = mid;
        low = w;
      }
    }
    return lo;
  }
} // namespace MAlgorithms
