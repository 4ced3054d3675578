#pragma once

// MVector2DT: a 2-D vector of int or double (points, sizes and offsets of the GUI, curve points of the envelopes).

#include "kernel/text/MStringFormatter.h"

template<class T>
class MVector2DT
{
public:
  /// Horizontal component.
  T x;
  /// Vertical component.
  T y;

  /// The zero vector.
  constexpr MVector2DT() noexcept : x(0), y(0) {}
  /// The vector (x, y).
  constexpr MVector2DT(T xValue, T yValue) noexcept : x(xValue), y(yValue) {}

  /// The text of "{0.6},{1.6}" filled with x and y: integers ignore the precision, so (10, 20) gives "10,20";
  /// doubles show six decimals. Lets a vector be passed to MStringFormatter::arg.
  MStringT<60> GetString() const { return MStringT<60>::Format("{0.6},{1.6}").arg(x).arg(y); }

  constexpr bool operator==(MVector2DT const& other) const noexcept = default;
};

extern template class MVector2DT<int>;
