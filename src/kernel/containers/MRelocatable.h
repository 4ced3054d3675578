#pragma once

// Relocatable types: a value of such a type may be moved to another address as raw bytes (memcpy, memmove, realloc)
// with no constructor or destructor run, and stays valid there. The containers move their items this way, so only
// relocatable types can be items; a type that keeps a pointer into itself (many standard-library strings do) is
// not one and is refused at compile time.
//
// Trivially copyable types are relocatable. A class opts in with the member `static constexpr bool Relocatable =
// true;` when its bytes never point into the object itself. A class whose bytes may point into itself in a way
// that one call can put right (a list that uses its inline part) also declares `void RepairAfterMove() noexcept`;
// containers call it on every item after every raw move.

#include <concepts>
#include <type_traits>

template<class T>
struct MRelocatable : std::bool_constant<std::is_trivially_copyable_v<T>>
{
};

/// A class that states whether it is relocatable.
template<class T>
concept MDeclaresRelocatable = requires
{
  bool(T::Relocatable);
};

template<MDeclaresRelocatable T>
struct MRelocatable<T> : std::bool_constant<bool(T::Relocatable)>
{
};

/// True when T may be moved as raw bytes (see above).
template<class T>
inline constexpr bool MIsRelocatable = MRelocatable<std::remove_cv_t<T>>::value;

/// A relocatable type that must be repaired after each raw move.
template<class T>
concept MNeedsRepairAfterMove = requires(T& t)
{
  t.RepairAfterMove();
};

/// Repairs count items that were just moved as raw bytes to items; nothing for types that need no repair.
template<class T>
inline void MRepairAfterMove(T* items, long long count) noexcept
{
  if constexpr (MNeedsRepairAfterMove<T>)
    for (long long i = 0; i < count; ++i)
      items[i].RepairAfterMove();
}
