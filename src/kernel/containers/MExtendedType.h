#pragma once

// MExtendedType: a plain number wrapped so that it can be a list item or a hash key with a comparison. Ints
// compare exactly; doubles are equal within 1e-10.

#include <type_traits>

template<class T>
class MExtendedType
{
  static_assert(std::is_arithmetic_v<T>, "MExtendedType wraps a number");

public:
  /// The number.
  T Value;

  /// Zero.
  constexpr MExtendedType() noexcept : Value(0) {}
  /// The given number.
  constexpr MExtendedType(T value) noexcept : Value(value) {}
  /// The number, so a wrapped number calculates like the plain one.
  constexpr operator T() const noexcept { return Value; }

  /// Negative when this sorts before other, 0 when equal, positive after. Doubles: equal when the difference lies
  /// within 1e-10 either way.
  constexpr int Compare(MExtendedType const& other) const noexcept
  {
    if constexpr (std::is_floating_point_v<T>)
    {
      T difference = Value - other.Value;
      if (difference > T(1e-10))
        return 1;
      if (difference < T(-1e-10))
        return -1;
      return 0;
    }
    else
      return Value < other.Value ? -1 : (other.Value < Value ? 1 : 0);
  }

  /// Equality by Compare (doubles within 1e-10).
  constexpr bool operator==(MExtendedType const& other) const noexcept { return Compare(other) == 0; }
};

static_assert(std::is_trivially_copyable_v<MExtendedType<int>> && std::is_trivially_copyable_v<MExtendedType<double>>);
