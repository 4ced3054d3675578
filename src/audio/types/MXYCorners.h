#pragma once

// MXYCorners: the geometry of an XY pad whose corners stand for settings (in a multi-parameter's XY mode, the banks
// of its targets): where the corners lie in the unit square and how much each weighs for a point. Plain functions
// over doubles, so the plug-in core blends banks on the audio thread without the GUI, and the XY pad control paints
// its corner links with the same numbers.
//
// Corner space: x from 0 (left) to 1 (right), y from 0 (top) to 1 (bottom). Four corners are the square's, weighed
// bilinearly; any other count lies on the circle of radius 0.5 about the centre, weighed by inverse distance.
// Positions are written as (x, y) pairs, 2 · count doubles (the layout of an array of 2-D double vectors).
//
// Threads: no heap, no lock; the weights keep the circular layouts of a few counts in a lock-free cache that is
// filled once per count and never waited for. [any thread, audio thread included]

namespace MXYCorners
{
  /// The most corners a pad has (a multi-parameter's largest bank count); the scratch space of the weights is a
  /// stack array of this many.
  inline constexpr int MaxCorners = 128;

  /// The corner positions, in corner order: for 4 the square's top left, top right, bottom left, bottom right;
  /// for 3 a triangle standing on its base with corner 0 at the top middle; for any other count corner 0 at the
  /// middle of the right edge and the others clockwise on the screen. A count outside 1..MaxCorners writes nothing.
  void GetCornerPositions(int count, double* positions) noexcept;

  /// The weight of every corner for the point (x, y), summing to 1: bilinear for 4 corners (the power plays no part
  /// and the point is not limited, so weights outside the square leave 0..1); otherwise 1 / max(d^power, 1e-10)
  /// for each corner's distance d, divided by their sum (at least 1e-10), so a point on a corner gives that corner
  /// about 1. A point or power that is not finite gives every corner 1 / count. `positions`, when not null,
  /// receives the corner positions as GetCornerPositions gives them. A count outside 1..MaxCorners writes nothing.
  void GetCornerWeights(int count, double x, double y, double* weights, double* positions, double power) noexcept;
}
