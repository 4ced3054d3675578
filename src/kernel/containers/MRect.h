#pragma once

// MRectT: an axis-aligned rectangle of int or double given by its edges, inclusive for integers: (0, 0, 9, 4) is
// 10 pixels wide and 5 high; right < left or bottom < top is empty.

template<class T>
class MRectT
{
public:
  T left;
  T top;
  T right;
  T bottom;

  /// The empty rectangle (0, 0, -1, -1).
  constexpr MRectT() noexcept : left(0), top(0), right(-1), bottom(-1) {}
  constexpr MRectT(T l, T t, T r, T b) noexcept : left(l), top(t), right(r), bottom(b) {}

  /// True when no pixel lies inside.
  constexpr bool IsEmpty() const noexcept { return right < left || bottom < top; }

  constexpr bool operator==(MRectT const& other) const noexcept = default;
};
