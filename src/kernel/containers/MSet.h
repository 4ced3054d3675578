#pragma once

// MSet<T>: a set of small enumerators kept as the bits of one integer of type T; member k is bit k. A plain value
// (the open modes of the file streams are MSet<unsigned char>, the content options of the GUI MSet<char>).

#include <initializer_list>
#include <type_traits>

template<class T>
class MSet
{
  static_assert(std::is_integral_v<T>, "a set is kept in the bits of an integer");
  using Bits = std::make_unsigned_t<T>;

public:
  /// Members 0 to Capacity - 1.
  static constexpr int Capacity = int(sizeof(T) * 8);

  /// The empty set.
  constexpr MSet() noexcept : m_bits(0) {}
  /// The set of the listed members: MSet<unsigned char>{0} or {1, 2}. Members outside 0..Capacity - 1 are ignored.
  constexpr MSet(std::initializer_list<int> members) noexcept : m_bits(0)
  {
    for (int member : members)
      Include(member);
  }

  /// The set whose bits are `bits` (member k is bit k): FromBits(6) is {1, 2}.
  static constexpr MSet FromBits(T bits) noexcept
  {
    MSet set;
    set.m_bits = Bits(bits);
    return set;
  }

  /// True when `member` belongs to the set; false for members out of range.
  constexpr bool Contains(int member) const noexcept
  {
    return member >= 0 && member < Capacity && (m_bits >> member) & 1u;
  }
  /// Adds `member` (out of range: nothing).
  constexpr MSet& Include(int member) noexcept
  {
    if (member >= 0 && member < Capacity)
      m_bits = Bits(m_bits | Bits(Bits(1) << member));
    return *this;
  }
  /// Removes `member` (out of range: nothing).
  constexpr MSet& Exclude(int member) noexcept
  {
    if (member >= 0 && member < Capacity)
      m_bits = Bits(m_bits & Bits(~Bits(Bits(1) << member)));
    return *this;
  }
  /// The bits of the set.
  constexpr T GetBits() const noexcept { return T(m_bits); }
  constexpr bool IsEmpty() const noexcept { return m_bits == 0; }

  constexpr bool operator==(MSet const&) const noexcept = default;

private:
  Bits m_bits;
};
