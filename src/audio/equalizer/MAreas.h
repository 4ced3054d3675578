#pragma once

// Named ranges over an axis ("areas"), shown as coloured, labelled boxes laid out in rows: the records, the layout
// settings and their stored form. The equalizer holds a set over log10 frequencies (MFrequencyAreas); the graph
// layer that paints them belongs to the GUI.
//
// Threads: the list lock (recursive) guards the records; Store holds it for the whole pass, and a painter holds it
// while it reads, so settings may load on one thread while an editor paints on another.

#include "audio/types/MColor.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MString.h"
#include "kernel/threads/MLock.h"
#include "values/MValueUnits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

/// One area: a range of two values of kind V, a colour, and its place in the rows.
template<class V>
struct MAreaT
{
  /// Rows and heights a stored area may hold: keeps the paint's row arithmetic far from overflow.
  static constexpr int RowLimit = 10000;

  /// Shown (the check of its list entry).
  bool Enabled = true;
  MStringT<60> Name = "Undefined";
  /// The two ends, each stored under "value" of its own sub-item; the value's default until loaded.
  V Minimum, Maximum;
  /// Red at alpha 100 ("FF000064").
  MColor Color = MColor(255, 0, 0, 100);
  int Row = 0;
  /// Rows the area spans.
  int Height = 1;
  /// The row a paint places it in (not stored).
  int EffectiveRow = 0;

  /// Saves or loads one "Item": "Min", "Max" (sub-items), then "Color", "Enabled", "Row", "Height" and "Name", all
  /// written always. A missing colour reads as the parse of an empty text (opaque black). Loaded rows and heights
  /// are clamped to ±RowLimit.
  void Store(MXmlStore& store)
  {
    MXmlItem& item = store.GetItem();
    store.StoreObject("Min", Minimum);
    store.StoreObject("Max", Maximum);
    if (store.IsSaving())
    {
      item.SetAttribute("Color", MVariant(Color.GetString()));
      item.SetAttribute("Enabled", MVariant(int(Enabled ? 1 : 0)));
      item.SetAttribute("Row", MVariant(Row));
      item.SetAttribute("Height", MVariant(Height));
      item.SetAttribute("Name", MVariant(Name));
      return;
    }
    Color.ParseString(item.HasAttribute("Color") ? item.GetAttribute().GetString() : MStringT<60>());
    Enabled = item.HasAttribute("Enabled") ? item.GetAttribute().GetInt32() != 0 : true;
    Row = item.HasAttribute("Row") ? std::clamp(item.GetAttribute().GetInt32(), -RowLimit, RowLimit) : 0;
    Height = item.HasAttribute("Height") ? std::clamp(item.GetAttribute().GetInt32(), -RowLimit, RowLimit) : 1;
    Name = item.HasAttribute("Name") ? item.GetAttribute().GetString() : MStringT<60>("Undefined");
  }
};

/// An owned list of areas with their layout settings.
template<class V>
class MAreasT
{
public:
  using Area = MAreaT<V>;

  /// No areas, the defaults, maximize rows on (a stored form without "MaximizeRows" loads it off).
  MAreasT() = default;
  MAreasT(MAreasT const&) = delete;
  MAreasT& operator=(MAreasT const&) = delete;

  // The list form the store walks. [list lock held]
  int GetCount() const noexcept { return int(Areas.size()); }
  Area& GetItem(int i) { return *Areas[std::size_t(i)]; }
  Area const& GetItem(int i) const { return *Areas[std::size_t(i)]; }
  /// Appends an area made by the caller and takes it over. [allocates]
  void Add(Area* area)
  {
    std::unique_ptr<Area> owned(area);
    Areas.push_back(std::move(owned));
  }
  void Clear() noexcept { Areas.clear(); }

  /// Saves or loads the areas as "Item" sub-items in list order (loading first deletes every area and makes each
  /// from the defaults), then "RowHeight", "FromTop", "InvertRows", "MaximizeRows", "Alpha" and "BorderAlpha",
  /// each written when not its default (20, off, off, off, 0.5, 1). Loaded alphas are clamped into 0 … 1 (not a
  /// number: the default) and the row height to ±RowLimit. Holds the list lock. [main thread; allocates]
  void Store(MXmlStore& store)
  {
    MLockerT<1> locker(ListLock);
    store.StoreList(*this, "Item", 1);
    store.Store("RowHeight", RowHeight, 20);
    store.Store("FromTop", FromTop, false);
    store.Store("InvertRows", InvertRows, false);
    store.Store("MaximizeRows", MaximizeRows, false);
    store.Store("Alpha", Alpha, 0.5);
    store.Store("BorderAlpha", BorderAlpha, 1.0);
    if (store.IsLoading())
    {
      RowHeight = std::clamp(RowHeight, -Area::RowLimit, Area::RowLimit);
      Alpha = Fraction(Alpha, 0.5);
      BorderAlpha = Fraction(BorderAlpha, 1.0);
    }
  }

  /// The areas in drawing order.
  std::vector<std::unique_ptr<Area>> Areas;
  /// Guards the list; recursive.
  mutable MLock ListLock;
  /// Row pitch in standard pixels.
  int RowHeight = 20;
  /// Rows counted down from the top (else up from the bottom).
  bool FromTop = false;
  bool InvertRows = false;
  /// The used rows fill the height.
  bool MaximizeRows = true;
  /// Fill and outline opacity factors, 0 … 1.
  double Alpha = 0.5;
  double BorderAlpha = 1.0;

private:
  static double Fraction(double v, double fallback) noexcept
  {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : fallback;
  }
};

/// Areas over log10 frequencies (the ends read as frequencies).
using MFrequencyAreas = MAreasT<MValueFrequencyLog>;
