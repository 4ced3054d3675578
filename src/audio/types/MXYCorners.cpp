#include "audio/types/MXYCorners.h"

#include "audio/kernels/MKernels.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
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

  /// Positions for `count` as Positions gives them (the same numbers: they are Positions' own): a ready slot's own
  /// array, which never changes again, or `scratch` filled in place.
  double const* CachedPositions(int count, double* scratch, double* cosines, double* sines) noexcept
  {
    if (count == 4)
    {
      Positions(count, scratch, cosines, sines);
      return scratch;
    }
    for (LayoutSlot& slot : layouts)
    {
      int const state = slot.State.load(std::memory_order_acquire);
      if (state == 2 && slot.Count == count)
        return slot.Positions;
      if (state == 0)
      {
        int expected = 0;
        if (slot.State.compare_exchange_strong(expected, 1, std::memory_order_acquire))
        {
          Positions(count, slot.Positions, cosines, sines);
          slot.Count = count;
          slot.State.store(2, std::memory_order_release);
          return slot.Positions;
        }
      }
    }
    Positions(count, scratch, cosines, sines);
    return scratch;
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
  double const* const corners = CachedPositions(count, local, cosines, sines);
  if (positions)
    std::memcpy(positions, corners, sizeof(double) * std::size_t(2 * count));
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
  // Two corners at a time in SSE2 lanes: the same operations per corner as one at a time (square root and
  // division are exactly rounded in either form), without the library square root's errno branch and at half the
  // square roots' and divisions' cost. The sum stays in corner order.
  // The common powers by multiplication, the same values as the general power within rounding.
  enum class Power
  {
    One,
    Two,
    Three,
    Four,
    Half,
    Other
  };
  Power const kind = Near(power, 1.0)   ? Power::One
                     : Near(power, 2.0) ? Power::Two
                     : Near(power, 3.0) ? Power::Three
                     : Near(power, 4.0) ? Power::Four
                     : Near(power, 0.5) ? Power::Half
                                        : Power::Other;
  __m128d const px = _mm_set1_pd(x);
  __m128d const py = _mm_set1_pd(y);
  __m128d const least = _mm_set1_pd(1e-10);
  __m128d const one = _mm_set1_pd(1.0);
  int i = 0;
  for (; i + 2 <= count; i += 2)
  {
    __m128d const a = _mm_loadu_pd(corners + 2 * i);
    __m128d const b = _mm_loadu_pd(corners + 2 * i + 2);
    __m128d const dx = _mm_sub_pd(_mm_unpacklo_pd(a, b), px);
    __m128d const dy = _mm_sub_pd(_mm_unpackhi_pd(a, b), py);
    __m128d d = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)));
    switch (kind)
    {
    case Power::One:
      break;
    case Power::Two:
      d = _mm_mul_pd(d, d);
      break;
    case Power::Three:
      d = _mm_mul_pd(_mm_mul_pd(d, d), d);
      break;
    case Power::Four:
    {
      __m128d const square = _mm_mul_pd(d, d);
      d = _mm_mul_pd(square, square);
      break;
    }
    case Power::Half:
      d = _mm_sqrt_pd(d);
      break;
    case Power::Other:
    {
      alignas(16) double lanes[2];
      _mm_store_pd(lanes, d);
      d = _mm_set_pd(std::pow(lanes[1], power), std::pow(lanes[0], power));
      break;
    }
    }
    // max(least, d) is d < least ? least : d, the scalar form's choice. A point on a corner gives it the raw
    // weight 1e10 instead of a division by zero.
    _mm_storeu_pd(weights + i, _mm_div_pd(one, _mm_max_pd(least, d)));
  }
  for (; i < count; ++i)
  {
    double const dx = corners[2 * i] - x;
    double const dy = corners[2 * i + 1] - y;
    double d = std::sqrt(dx * dx + dy * dy);
    switch (kind)
    {
    case Power::One:
      break;
    case Power::Two:
      d = d * d;
      break;
    case Power::Three:
      d = (d * d) * d;
      break;
    case Power::Four:
    {
      double const square = d * d;
      d = square * square;
      break;
    }
    case Power::Half:
      d = std::sqrt(d);
      break;
    case Power::Other:
      d = std::pow(d, power);
      break;
    }
    weights[i] = 1.0 / (d < 1e-10 ? 1e-10 : d);
  }
  double sum = 0.0;
  for (int k = 0; k < count; ++k)
    sum += weights[k];
  double const scale = 1.0 / (sum > 1e-10 ? sum : 1e-10);
  for (int i = 0; i < count; ++i)
    weights[i] *= scale;
}
