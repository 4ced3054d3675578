#pragma once

// The records of a point editor: a point that can be dragged on a graph (MPullPoint) and the owned list of such
// points with the graph's ranges (MPullPointListWithoutStore, MPullPointList). Plain data: the editor that drags
// them belongs to the GUI; the owners (the equalizer's bands) store them in their own form.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

/// A draggable point: X and Y in the graph's units, a switch, and the editor's selection mark (never stored).
struct MPullPoint
{
  bool Selected = false;
  double X = 0;
  double Y = 0;
  bool Enabled = true;
};

/// An owned list of points of type P (an MPullPoint) with the ranges the graph gives X and Y.
template<class P>
class MPullPointListWithoutStore
{
public:
  MPullPointListWithoutStore() = default;
  MPullPointListWithoutStore(MPullPointListWithoutStore const&) = delete;
  MPullPointListWithoutStore& operator=(MPullPointListWithoutStore const&) = delete;

  int GetCount() const noexcept { return int(Points.size()); }
  P& operator[](int i) { return *Points[std::size_t(i)]; }
  P const& operator[](int i) const { return *Points[std::size_t(i)]; }
  /// Appends a new point and returns it. [main thread; allocates]
  P& Add()
  {
    Points.push_back(std::make_unique<P>());
    return *Points.back();
  }
  /// Removes the points from `start` on; each is deleted unless `detachOnly` (the caller then owns them through
  /// the pointers it kept, which this list releases). The capacity follows the count (at most 2 kept as they are,
  /// else the next power of two), so a list that shrank gives memory back. [main thread]
  void DeleteAllFrom(int start, bool detachOnly)
  {
    start = std::max(start, 0);
    for (std::size_t i = std::size_t(start); i < Points.size(); ++i)
      if (detachOnly)
        static_cast<void>(Points[i].release());
    if (std::size_t(start) < Points.size())
      Points.resize(std::size_t(start));
    std::size_t capacity = Points.size();
    if (capacity > 2)
    {
      std::size_t p = 1;
      while (p < capacity)
        p <<= 1;
      capacity = p;
    }
    if (Points.capacity() > capacity)
    {
      std::vector<std::unique_ptr<P>> kept;
      kept.reserve(capacity);
      for (auto& point : Points)
        kept.push_back(std::move(point));
      Points.swap(kept);
    }
  }
  /// Clamps every point into the ranges: the upper bound first, then the lower one (which wins on an inverted
  /// range). A coordinate that is not a number becomes the lower bound.
  void Repair() noexcept
  {
    for (auto& point : Points)
    {
      point->X = Clamp(point->X, XMinimum, XMaximum);
      point->Y = Clamp(point->Y, YMinimum, YMaximum);
    }
  }

  double XMinimum = 0, XMaximum = 1;
  double YMinimum = 0, YMaximum = 1;

protected:
  static double Clamp(double v, double minimum, double maximum) noexcept
  {
    if (!(v <= maximum))
      v = v != v ? minimum : maximum;
    if (!(v >= minimum))
      v = minimum;
    return v;
  }

  std::vector<std::unique_ptr<P>> Points;
};

/// The list form that a graph edits; its owner stores the points in its own stored form.
template<class P>
class MPullPointList : public MPullPointListWithoutStore<P>
{
};
