#include "audio/types/MXYCorners.h"

#include "audio/kernels/MKernels.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

namespace
{
  /// The positions as (x, y) pairs into `positions`, with scratch for count cosines and count sines. The circular
  /// layout's angles run from 0 in steps of 2π/N, except three corners from −π/2 in steps of −2π/3 (apex up, with y
  /// growing downwards); the points are turned on by the step's rotation, so a layout costs four sines and cosines
  /// whatever its count (within 1e-13 of the direct ones for 128 corners).
  void Positions(int count, double* positions, double* cosines, double* sines) noexcept
  {
    if (count == 4)
    {
      double const square[8] = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0};
      for (int i = 0; i < 8; ++i)
        positions[i] = square[i];
      return;
    }
    double const start = count == 3 ? -0.5 * std::numbers::pi : 0.0;
    double const step = count == 3 ? -2.0 * std::numbers::pi / 3.0 : 2.0 * std::numbers::pi / count;
    double const turnCos = std::fabs(step) < 1e-10 ? 1.0 : std::cos(step);
    double const turnSin = std::fabs(step) < 1e-10 ? 0.0 : std::sin(step);
    cosines[0] = std::cos(start);
    sines[0] = std::sin(start);
    for (int i = 1; i < count; ++i)
    {
      cosines[i] = cosines[i - 1] * turnCos - sines[i - 1] * turnSin;
      sines[i] = sines[i - 1] * turnCos + cosines[i - 1] * turnSin;
    }
    // (v + 1) · 0.5: the unit circle onto the circle of radius 0.5 about the centre.
    MArray_AddThenMultiply_DoublePtr(cosines, cosines, count, 1.0, 0.5);
    MArray_AddThenMultiply_DoublePtr(sines, sines, count, 1.0, 0.5);
    for (int i = 0; i < count; ++i)
    {
      positions[2 * i] = cosines[i];
      positions[2 * i + 1] = sines[i];
    }
  }

  bool Near(double a, double b) noexcept { return std::fabs(a - b) < 1e-10; }

  /// The circular layouts of the last few counts, so a pad blended every block pays for its sines and cosines
  /// once. A slot is claimed by one thread (empty → filling), filled by Positions itself and published (ready), and
  /// never changes again; a count without a ready slot is computed in place, so nobody waits.
  struct LayoutSlot
  {
    std::atomic<int> State{0}; // 0 empty, 1 filling, 2 ready
    int Count = 0;
    double Positions[2 * MXYCorners::MaxCorners];
  };
  constexpr int LayoutSlots = 4;
  LayoutSlot layouts[LayoutSlots];

  /// Positions for `count` as Positions gives them (the same numbers: they are Positions' own).
  void CachedPositions(int count, double* positions, double* cosines, double* sines) noexcept
  {
    if (count == 4)
    {
      Positions(count, positions, cosines, sines);
      return;
    }
    for (LayoutSlot& slot : layouts)
    {
      int const state = slot.State.load(std::memory_order_acquire);
      if (state == 2 && slot.Count == count)
      {
        std::memcpy(positions, slot.Positions, sizeof(double) * std::size_t(2 * count));
        return;
      }
      if (state == 0)
      {
        int expected = 0;
        if (slot.State.compare_exchange_strong(expected, 1, std::memory_order_acquire))
        {
          Positions(count, slot.Positions, cosines, sines);
          slot.Count = count;
          slot.State.store(2, std::memory_order_release);
          std::memcpy(positions, slot.Positions, sizeof(double) * std::size_t(2 * count));
          return;
        }
      }
    }
    Positions(count, positions, cosines, sines);
  }
}

void MXYCorners::GetCornerPositions(int count, double* positions) noexcept
{
  if (count < 1 || count > MaxCorners || !positions)
    return;
  double cosines[MaxCorners];
  double sines[MaxCorners];
  Positions(count, positions, cosines, sines);
}

void MXYCorners::GetCornerWeights(int count, double x, double y, double* weights, double* positions,
                                  double power) noexcept
{
  if (count < 1 || count > MaxCorners || !weights)
    return;
  double cosines[MaxCorners];
  double sines[MaxCorners];
  double local[2 * MaxCorners];
  double* const corners = positions ? positions : local;
  CachedPositions(count, corners, cosines, sines);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(power))
  {
    for (int i = 0; i < count; ++i)
      weights[i] = 1.0 / count;
    return;
  }
  if (count == 4)
  {
    weights[0] = (1.0 - x) * (1.0 - y);
    weights[1] = x * (1.0 - y);
    weights[2] = (1.0 - x) * y;
    weights[3] = x * y;
    return;
  }
  double* const d = cosines;
  for (int i = 0; i < count; ++i)
  {
    double const dx = corners[2 * i] - x;
    double const dy = corners[2 * i + 1] - y;
    d[i] = std::sqrt(dx * dx + dy * dy);
  }
  // The common powers by multiplication, the same values as the general power within rounding.
  if (Near(power, 1.0))
  {
  }
  else if (Near(power, 2.0))
    for (int i = 0; i < count; ++i)
      d[i] *= d[i];
  else if (Near(power, 3.0))
    MArray_Sqr3_DoublePtr(d, d, count);
  else if (Near(power, 4.0))
    MArray_Sqr4_DoublePtr(d, d, count);
  else if (Near(power, 0.5))
    for (int i = 0; i < count; ++i)
      d[i] = std::sqrt(d[i]);
  else
    for (int i = 0; i < count; ++i)
      d[i] = std::pow(d[i], power);
  double sum = 0.0;
  for (int i = 0; i < count; ++i)
  {
    // A point on a corner gives it the raw weight 1e10 instead of a division by zero.
    weights[i] = 1.0 / (d[i] < 1e-10 ? 1e-10 : d[i]);
    sum += weights[i];
  }
  double const scale = 1.0 / (sum > 1e-10 ? sum : 1e-10);
  for (int i = 0; i < count; ++i)
    weights[i] *= scale;
}
