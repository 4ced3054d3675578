#pragma once

// Hard-edged polygon fill: the one scan-line filler behind the software drawer's polygons and triangles, and the
// front ends that turn points into its edge records.
//
// The fill sorts the edges stably (upper y, then x, then lower x, then upper x), walks the rows from the first edge's
// row down with a list of active edges (stably re-sorted by x each row, survivors before new edges on ties) and
// paints by the non-zero winding rule: an edge weighs its direction on its first and last row and twice that in
// between, and a pixel is painted when it lies between the ceiling of a span's left x and the floor of its right x;
// a span narrower than a pixel paints its start pixel, and each span starts right of the last pixel painted, so no
// pixel is processed twice. Spans are worked out for the whole row and cut to the clip only when painted, so a
// clipped fill paints exactly the unclipped fill's pixels inside the clip.
//
// x is kept in 64 bits (x × 65536) and the per-row interpolation in 128 bits where 64 could overflow, so any int
// coordinates fill without wrapping. A first row far above the clip is not walked row by row: the walk starts one
// row above the clip with the edges spanning that row (see PolygonWalkLimit).
// [the painting thread; allocates the edge and active lists, never per row beyond their shrinking]

#include "gui/MDrawingTypes.h"
#include "gui/MVector2D.h"
#include "gui/raster/MColorOpSpan.h"
#include "gui/raster/MRasterSurface.h"
#include "kernel/containers/MList.h"
#include "kernel/system/MDebugCheck.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace MRaster
{
  /// One non-horizontal edge. `currentX` is x × 65536 at the row being filled (upperX × 65536 in the input).
  /// `upperY` < `lowerY`; `direction` is +1 when the point order runs down the edge, −1 when it runs up.
  struct PolygonEdge
  {
    std::int64_t currentX;
    int upperX, upperY, lowerX, lowerY, direction;
  };
  /// An entry of the active list: a copy of a PolygonEdge whose `currentX` follows the rows.
  struct PolygonEdgeWorking
  {
    std::int64_t currentX;
    int upperX, upperY, lowerX, lowerY, direction;
  };
  using PolygonEdgeList = MStaticList<PolygonEdge, 0>;

  /// Tests only: how many rows above the clip top the walk goes row by row before it starts one row above the clip
  /// instead. 65536 in the product.
  inline long long PolygonWalkLimit = 65536;

  namespace PolygonDetail
  {
    /// x × 65536 of the edge on `row` (upperY ≤ row ≤ lowerY), truncated toward zero from the upper end.
    template<class Edge>
    std::int64_t XAt(Edge const& e, std::int64_t row) noexcept
    {
      std::int64_t const dx = std::int64_t(e.lowerX) - e.upperX;
      std::int64_t const dy = std::int64_t(e.lowerY) - e.upperY;
      std::int64_t const dr = row - e.upperY;
      std::int64_t const base = std::int64_t(e.upperX) * 65536;
      if (dy <= 0)
        return base;
      // |dx| < 2^15 and dr ≤ 2^32 keep the product below 2^63.
      if (dx > -32768 && dx < 32768)
        return base + dx * dr * 65536 / dy;
      __extension__ using Wide = __int128;
      return base + std::int64_t(Wide(dx) * dr * 65536 / dy);
    }

    inline int EdgeOrder(PolygonEdge const& a, PolygonEdge const& b) noexcept
    {
      if (a.upperY != b.upperY)
        return a.upperY < b.upperY ? -1 : 1;
      if (a.currentX != b.currentX)
        return a.currentX < b.currentX ? -1 : 1;
      if (a.lowerX != b.lowerX)
        return a.lowerX < b.lowerX ? -1 : 1;
      if (a.upperX != b.upperX)
        return a.upperX < b.upperX ? -1 : 1;
      return 0;
    }

    inline PolygonEdgeWorking Working(PolygonEdge const& e) noexcept
    {
      return PolygonEdgeWorking{e.currentX, e.upperX, e.upperY, e.lowerX, e.lowerY, e.direction};
    }

    inline int Saturate(std::int64_t v) noexcept
    {
      return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    }

    /// Truncation toward zero, saturated to int; false for a non-finite value.
    inline bool Convert(double v, int& out) noexcept
    {
      if (!std::isfinite(v))
        return false;
      out = v >= 2147483647.0 ? INT_MAX : v <= -2147483648.0 ? INT_MIN : int(v);
      return true;
    }
  } // namespace PolygonDetail

  /// Fills the polygon whose edges `edges` holds by the non-zero winding rule; leaves `edges` sorted in edge order.
  /// Throws std::bad_alloc when a list cannot grow (the lists are freed on the way).
  template<class Operation>
  void FillPolygonProcessing(MRasterSurface const& surface, PolygonEdgeList& edges, Operation const& op)
  {
    using namespace PolygonDetail;
    if (edges.IsEmpty())
      return;
    edges.MergeSort(EdgeOrder);
    MRectT<int> const clip = surface.Clip;
    if (!surface.Pixels || clip.left > clip.right || clip.top > clip.bottom)
      return;
    int const count = edges.GetCount();
    std::int64_t row = edges[0].upperY;
    if (row > clip.bottom)
      return;
    MListT<PolygonEdgeWorking, MItemType::Value, 1, 0> active;
    int next = 0;
    if (std::int64_t(clip.top) - row > PolygonWalkLimit)
    {
      // Start one row above the clip: the edges spanning it, by x there, then by x one row above, edges starting
      // there last (in edge order, which the stable sort keeps).
      row = std::int64_t(clip.top) - 1;
      struct Entry
      {
        PolygonEdgeWorking edge;
        std::int64_t above;
        int starts;
      };
      MStaticList<Entry, 0> entries;
      for (; next < count && edges[next].upperY <= row; ++next)
      {
        PolygonEdge const& e = edges[next];
        if (e.lowerY < row)
          continue;
        PolygonEdgeWorking w = Working(e);
        w.currentX = XAt(e, row);
        bool const starts = e.upperY == row;
        entries.Add(Entry{w, starts ? 0 : XAt(e, row - 1), starts ? 1 : 0});
      }
      entries.MergeSort([](Entry const& a, Entry const& b) {
        if (a.edge.currentX != b.edge.currentX)
          return a.edge.currentX < b.edge.currentX ? -1 : 1;
        if (a.starts != b.starts)
          return a.starts - b.starts;
        if (!a.starts && a.above != b.above)
          return a.above < b.above ? -1 : 1;
        return 0;
      });
      active.AllocateUp(entries.GetCount());
      for (Entry const& entry : entries)
        active.Add(entry.edge);
    }
    else
    {
      for (; next < count && edges[next].upperY == row; ++next)
        active.Add(Working(edges[next]));
    }
    auto const activeOrder = [](PolygonEdgeWorking const& a, PolygonEdgeWorking const& b) {
      return a.currentX < b.currentX ? -1 : a.currentX > b.currentX ? 1 : 0;
    };
    while (!active.IsEmpty())
    {
      if (row >= clip.top)
      {
        MColor* const pixels = surface.Row(int(row));
        int const n = active.GetCount();
        std::int64_t bound = INT64_MIN;
        for (int i = 0; i < n;)
        {
          std::int64_t const start = std::max((active[i].currentX + 65535) >> 16, bound);
          if (start > clip.right)
            break;
          auto weight = [row](PolygonEdgeWorking const& e) {
            return row == e.upperY || row == e.lowerY ? e.direction : 2 * e.direction;
          };
          int sum = weight(active[i]);
          int j = i;
          while (sum != 0 && j + 1 < n)
            sum += weight(active[++j]);
#if VH_DEBUG_CHECKS
          if (sum != 0)
            MDebugCheckFailed("polygon edges do not close: the span ends at the row's last edge");
#endif
          std::int64_t const end = std::max(active[j].currentX >> 16, start);
          std::int64_t const from = std::max<std::int64_t>(start, clip.left);
          std::int64_t const to = std::min<std::int64_t>(end, clip.right);
          if (from <= to)
          {
            // The operations' own span loops give exactly the pixel rule's result (MColorOpSpan).
            if constexpr (Operation::Value != MColorOp::None)
              MColorOpSpan::Shape(op, pixels + from, int(to - from + 1), 255);
            else
              for (std::int64_t x = from; x <= to; ++x)
                op.ProcessShapePixel(pixels[x], 255);
          }
          bound = end + 1;
          i = j + 1;
        }
      }
      if (row >= clip.bottom)
        break;
      for (int i = 0; i < active.GetCount();)
      {
        PolygonEdgeWorking& e = active[i];
        if (row >= e.lowerY)
        {
          active.Delete(i, false, true);
          continue;
        }
        e.currentX = XAt(e, row + 1);
        ++i;
      }
      ++row;
      for (; next < count && edges[next].upperY == row; ++next)
        active.Add(Working(edges[next]));
      active.MergeSort(activeOrder);
    }
  }

  namespace PolygonDetail
  {
    inline bool Point(MVector2DT<int> p, MVector2DT<int> offset, int& x, int& y) noexcept
    {
      x = Saturate(std::int64_t(p.x) + offset.x);
      y = Saturate(std::int64_t(p.y) + offset.y);
      return true;
    }
    inline bool Point(MVector2DT<double> p, MVector2DT<int> offset, int& x, int& y) noexcept
    {
      return Convert(p.x + double(offset.x), x) && Convert(p.y + double(offset.y), y);
    }
  } // namespace PolygonDetail

  /// The edge records of the closed polygon `points` moved by `offset`: the closing edge first, then in point
  /// order; horizontal edges and repeated points give none. Double points are truncated toward zero after the
  /// offset is added and saturated to int; a point with a non-finite coordinate is left out.
  template<class Point>
  void AppendPolygonEdges(PolygonEdgeList& edges, MPolygonT<Point> const& points, MVector2DT<int> offset)
  {
    int const n = points.GetCount();
    int px = 0, py = 0;
    bool have = false;
    for (int i = n - 1; i >= 0 && !have; --i)
      have = PolygonDetail::Point(points[i], offset, px, py);
    if (!have)
      return;
    for (int i = 0; i < n; ++i)
    {
      int x = 0, y = 0;
      if (!PolygonDetail::Point(points[i], offset, x, y))
        continue;
      if (py < y)
        edges.Add(PolygonEdge{std::int64_t(px) * 65536, px, py, x, y, 1});
      else if (py > y)
        edges.Add(PolygonEdge{std::int64_t(x) * 65536, x, y, px, py, -1});
      px = x;
      py = y;
    }
  }

  /// Fills the closed polygon `points`, every point moved by `offset`, with `op` (non-zero winding, hard edges).
  template<class Operation, class Point>
  void FillPolygon(MRasterSurface const& surface, MPolygonT<Point> const& points, MVector2DT<int> offset,
                   Operation const& op)
  {
    if (!surface.Pixels)
      return;
    PolygonEdgeList edges;
    AppendPolygonEdges(edges, points, offset);
    FillPolygonProcessing(surface, edges, op);
  }
} // namespace MRaster
