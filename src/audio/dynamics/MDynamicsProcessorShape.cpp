// The transfer curve of the dynamics processor, built from dynamics items and a gate as corners in dB.
#include "audio/dynamics/MDynamicsProcessor.h"

#include "audio/envelopes/MEnvelopeSort.h"
#include "kernel/containers/MList.h"

#include <algorithm>
#include <cmath>

namespace
{
  constexpr double Floor = -140.0;
  constexpr double NoRange = 96.0;
  constexpr double Infinite = 1.7e308;
  constexpr double Epsilon = 1e-10;

  using Point = MDynamicsProcessor::ShapePoint;
  using Points = MStaticList<Point, 8>;

  double Decibels(double v) noexcept
  {
    return std::log(v) * 8.685889638065037;
  }

  double Linear(double db) noexcept
  {
    return db <= -139.9999999999 ? 0.0 : std::exp(db * 2.302585092994046 / 20.0);
  }

  /// Stable: a point moves before another only when its x lies more than 1e-10 below.
  void SortByX(Points& points)
  {
    for (int i = 1; i < points.GetCount(); ++i)
    {
      Point const p = points[i];
      int j = i;
      while (j > 0 && p.x < points[j - 1].x - Epsilon)
      {
        points[j] = points[j - 1];
        --j;
      }
      points[j] = p;
    }
  }

  /// Resolves each corner's output level from the one before, with the range ends and the expansion knees.
  void Walk(Points& pts)
  {
    int i = 1;
    while (i < pts.GetCount())
    {
      Point const prev = pts[i - 1];
      double const length = pts[i].x - prev.x;
      pts[i].y = prev.y + length / prev.aboveRatio;
      Point const c = pts[i];
      if (c.belowRatio <= 0)
      {
        if (c.aboveRatio > 0 && i != pts.GetCount() - 1 && c.x + c.range < pts[i + 1].x - Epsilon)
          pts.Insert(i + 1, Point{c.x + c.range, -1.0, prev.aboveRatio, c.smoothing, NoRange, c.y});
        ++i;
        continue;
      }
      double const f = c.belowRatio;
      double const bottom = std::fabs(c.range - NoRange) >= Epsilon ? c.x - c.range : Floor;
      if (prev.x < bottom - Epsilon || std::fabs(prev.aboveRatio - 1.0) >= Epsilon)
      {
        double x = std::max(bottom, (prev.x + c.x) / 2);
        double const y = (x - c.x) * f + c.y;
        if (y > Floor)
        {
          pts[i].aboveRatio = prev.aboveRatio;
          double const e = std::min(0.0, y - (prev.y + length / (2 * prev.aboveRatio)));
          pts.Insert(i, Point{x, f, f, c.smoothing, NoRange, y});
          if (e != 0)
            for (int k = 0; k < i; ++k)
              pts[k].y += e;
          i += 2;
        }
        else
        {
          x = c.x + (Floor - c.y) / f;
          pts.DeleteRange(1, i - 1);
          pts.Insert(1, Point{x, f, c.aboveRatio, c.smoothing, NoRange, Floor});
          i = 3;
        }
      }
      else
      {
        double const d = c.y - length * f;
        if (d < Floor)
        {
          pts.Insert(i, Point{c.x + (Floor - c.y) / f, f, f, c.smoothing, c.range, Floor});
          pts.DeleteRange(1, i - 1);
          i = 3;
        }
        else
        {
          for (int k = 0; k < i; ++k)
            pts[k].y += d - prev.y;
          ++i;
        }
      }
    }
  }

  /// Clips the curve at the floor: the last corner below it moves to where its segment crosses it.
  void ClipAtFloor(Points& pts)
  {
    int const n = pts.GetCount();
    int k = 0;
    while (k < n && pts[k].y + Epsilon < Floor)
      ++k;
    if (k > 0 && k < n)
    {
      Point& p = pts[k - 1];
      p.x = p.x + (pts[k].x - p.x) * (Floor - p.y) / (pts[k].y - p.y);
    }
    for (int j = 0; j < k; ++j)
      pts[j].y = Floor;
  }

  void AddGate(Points& pts, MDynamicsProcessor::GateSettings const& gate)
  {
    double const g = Decibels(gate.threshold);
    double const closedX = g - gate.width;
    double const closedY = Decibels(std::max(gate.closedLevel, 1e-40));
    int const n = pts.GetCount();
    int j = n - 1;
    for (int k = 1; k <= n - 2; ++k)
      if (pts[k].x + Epsilon >= g)
      {
        j = k;
        break;
      }
    Point const& a = pts[j - 1];
    Point const& b = pts[j];
    // Corners of one x would divide by zero: the open level is then the left corner's.
    double const open = b.x == a.x ? a.y : a.y + (b.y - a.y) * (g - a.x) / (b.x - a.x);
    pts.DeleteRange(1, j - 1);
    pts.Insert(1, Point{g, -1.0, 1.0, gate.smoothing, NoRange, open});
    pts.Insert(1, Point{closedX, -1.0, 1.0, gate.smoothing, NoRange, closedY});
    pts[0].y = std::min(pts[0].y, closedY);
  }
}

namespace
{
  using Corners = MStaticList<MEnvelopeItem, 16>;

  /// The curve's points in the order CreateShape appends them (the origin, the corners, the +64 dB point), not yet
  /// sorted. Returns the smallest item threshold. Allocates nothing for curves of up to 8 corners.
  double BuildCorners(MDynamicsProcessor::ItemSettings const* items, int count,
                      MDynamicsProcessor::GateSettings const* gate, double topLevel, bool extend, Corners& out)
  {
    MEnvelopeItem origin(0.0, 0.0, 0.0);
    origin.flags &= static_cast<unsigned char>(~(MEnvelopeItem::Fixed | MEnvelopeItem::Undeletable));
    out.Add(origin);

    Points pts;
    pts.Add(Point{Floor, -1.0, 1.0, 0.0, NoRange, Floor});
    double smallest = Infinite;
    // Just above the floor: a threshold at or below it would sort before the floor corner and break the walk.
    double const lowestThreshold = 1e-7 * (1.0 + 1e-9);
    for (int i = 0; i < count; ++i)
    {
      MDynamicsProcessor::ItemSettings const& item = items[i];
      smallest = std::min(smallest, item.threshold);
      double ratio = item.ratio;
      if (!(ratio > 0))
        ratio = 1.0; // the walk divides by it
      else if (std::fabs(ratio - 20.0) < Epsilon)
        ratio = Infinite;
      double const threshold = item.threshold > lowestThreshold ? item.threshold : lowestThreshold;
      pts.Add(Point{Decibels(threshold), item.above ? -1.0 : ratio, item.above ? ratio : 1.0, item.smoothing,
                    item.range, 0.0});
    }
    pts.Add(Point{topLevel, -1.0, 1.0, 0.0, NoRange, 0.0});
    SortByX(pts);
    Walk(pts);
    ClipAtFloor(pts);
    if (gate)
      AddGate(pts, *gate);

    for (int i = 0; i < pts.GetCount(); ++i)
    {
      MEnvelopeItem point(Linear(pts[i].x), Linear(pts[i].y), 0.0);
      point.SmoothX1 = point.SmoothX2 = pts[i].smoothing;
      out.Add(point);
    }
    int const n = pts.GetCount();
    if (extend && n >= 2 && std::fabs(pts[n - 1].x - pts[n - 2].x) >= Epsilon)
    {
      Point const& a = pts[n - 2];
      Point const& b = pts[n - 1];
      double const y64 = (64.0 - b.x) * (b.y - a.y) / (b.x - a.x) + b.y;
      out.Add(MEnvelopeItem(1584.893192461113, std::exp(y64 * 2.302585092994046 / 20.0), 0.0));
    }
    return smallest;
  }

  /// The first and last points Fixed, as the envelope's editors expect of a transfer curve.
  template<class E>
  void FixEnds(E& shape)
  {
    if (shape.GetCount() > 0)
    {
      shape.GetPoint(0).flags |= MEnvelopeItem::Fixed;
      shape.GetPoint(shape.GetCount() - 1).flags |= MEnvelopeItem::Fixed;
    }
  }
}

double MDynamicsProcessor::CreateShape(ItemSettings const* items, int count, GateSettings const* gate,
                                       MEnvelope& shape, double topLevel, bool extend)
{
  Corners corners;
  double const smallest = BuildCorners(items, count, gate, topLevel, extend, corners);
  for (MEnvelopeItem const& point : corners)
    shape.Points.Add(new MEnvelopeItem(point));
  shape.Sort();
  shape.DeleteDuplicities();
  FixEnds(shape);
  shape.Bump();
  return smallest;
}

double MDynamicsProcessor::RebuildShape(ItemSettings const* items, int count, GateSettings const* gate,
                                        MEnvelope& shape, MList<MEnvelopeItem, 8>& spare, double topLevel,
                                        bool extend)
{
  // The same steps as CreateShape on an empty envelope, on values: sorted by the envelope's own merge sort and
  // order, then the duplicates dropped as DeleteDuplicities drops them.
  MEnvelopeT<Corners> curve;
  double const smallest = BuildCorners(items, count, gate, topLevel, extend, curve.Points);
  MEnvelopeSortPoints(curve.Points, &MEnvelope::ComparePoints);
  int i = 1;
  while (i < curve.GetCount())
  {
    MEnvelopeItem const& a = curve.GetPoint(i - 1);
    MEnvelopeItem const& b = curve.GetPoint(i);
    if (std::fabs(a.x - b.x) < Epsilon && std::fabs(a.y - b.y) < Epsilon)
      curve.Points.Delete(i, false, false);
    else
      ++i;
  }
  FixEnds(curve);

  int const n = curve.GetCount();
  // Surplus point objects wait in `spare` (no free); missing ones come from it, and only past it from the heap.
  while (shape.GetCount() > n)
  {
    int const last = shape.GetCount() - 1;
    MEnvelopeItem* point = shape.Points[last];
    shape.Points.Delete(last, true, false);
    spare.Add(point);
  }
  while (shape.GetCount() < n)
  {
    if (spare.GetCount() > 0)
    {
      int const last = spare.GetCount() - 1;
      MEnvelopeItem* point = spare[last];
      spare.Delete(last, true, false);
      shape.Points.Add(point);
    }
    else
      shape.Points.Add(new MEnvelopeItem());
  }
  for (int k = 0; k < n; ++k)
    shape.GetPoint(k) = curve.GetPoint(k);
  shape.Bump();
  return smallest;
}

void MDynamicsProcessor::ReserveShape(MEnvelope& shape, MList<MEnvelopeItem, 8>& spare, int points)
{
  shape.Points.AllocateUp(points);
  spare.AllocateUp(points);
  while (shape.GetCount() + spare.GetCount() < points)
    spare.Add(new MEnvelopeItem());
}
