#pragma once

// The records of a point editor: a point that can be dragged on a graph (MPullPoint) and the owned list of such
// points with the graph's ranges (MPullPointListWithoutStore, MPullPointList). Plain data: the editor that drags
// them belongs to the GUI. A point stores "X", "Y" and "Enabled"; the list stores its points as "point" items, in
// a constant-count form (settings: the points exist, item i loads into point i) and a list form (an editor's view
// state: loading remakes the points from their defaults, one per item).

#include "data/xml/MXmlStore.h"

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

  /// Saves or loads "X" and "Y" (written when 1e-10 or more from 0) and "Enabled" (written when off).
  void Store(MXmlStore& store)
  {
    store.Store("X", X, 0.0);
    store.Store("Y", Y, 0.0);
    store.Store("Enabled", Enabled, true);
  }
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
  P& GetItem(int i) { return *Points[std::size_t(i)]; }
  /// Appends a new point and returns it. [main thread; allocates]
  P& Add()
  {
    Points.push_back(std::make_unique<P>());
    return *Points.back();
  }
  /// Appends a point made by the caller and takes it over. [main thread; allocates]
  void Add(P* point)
  {
    std::unique_ptr<P> owned(point);
    Points.push_back(std::move(owned));
  }
  /// Deletes every point.
  void Clear() { DeleteAllFrom(0, false); }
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

/// The list form that a graph edits, with its two stored forms over "point" items (P::Store stores one point).
template<class P>
class MPullPointList : public MPullPointListWithoutStore<P>
{
public:
  /// Settings form: saving replaces the item's sub-items with one "point" per point; loading loads the "point"
  /// items into points 0, 1, … (surplus items are ignored, the points past the last item keep their values).
  /// Returns how many points were handled. [main thread; allocates when saving]
  int StoreConstantCount(MXmlStore& store) { return store.StoreListConstantCount(*this, "point"); }
  /// List form: saving appends one "point" per point; loading deletes every point, makes one from P's defaults
  /// per "point" item, in order, and clamps them into the ranges. [main thread; allocates]
  void Store(MXmlStore& store)
  {
    store.StoreList(*this, "point", 1);
    if (store.IsLoading())
      this->Repair();
  }
};
