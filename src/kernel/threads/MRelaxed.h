#pragma once

// The one pair of accessors for plain numbers that one thread writes while others read them: the edited,
// processing and previous values of parameters and the value bytes of switches, lists and integers. A relaxed
// atomic_ref load or store compiles to the plain move on x86-64, so nothing changes for the code, but the access
// is no data race: a reader sees the old or the new value, never a torn one. Relaxed orders nothing else; whoever
// hands a whole set of values over (set-up, a state load) does so under the plug-in's locks.

#include <atomic>
#include <type_traits>

/// Reads `cell` once (relaxed). [any thread; lock-free]
template<class T>
inline T MRelaxedLoad(T const& cell) noexcept
{
  static_assert(std::atomic_ref<T>::is_always_lock_free);
  return std::atomic_ref<T>(const_cast<T&>(cell)).load(std::memory_order_relaxed);
}

/// Writes `value`, converted to T, to `cell` once (relaxed). [any thread; lock-free]
template<class T, class U>
inline void MRelaxedStore(T& cell, U value) noexcept
{
  static_assert(std::atomic_ref<T>::is_always_lock_free);
  std::atomic_ref<T>(cell).store(static_cast<T>(value), std::memory_order_relaxed);
}
