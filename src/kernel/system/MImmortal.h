#pragma once

// MImmortalT: an object built before any code runs (constant-initialised where its constructor allows) and never
// destroyed. For the shared objects that static destructors of any library, on any thread, may still reach after
// every other static has gone: the pools strings and XML trees return their memory to, the tables of permanent
// names. What the object holds stays reachable, so leak checkers do not report it; the system takes it back at exit.

#include <utility>

template<class T>
union MImmortalT
{
  template<class... Arguments>
  constexpr explicit MImmortalT(Arguments&&... arguments) noexcept(noexcept(T(std::forward<Arguments>(arguments)...)))
      : Object(std::forward<Arguments>(arguments)...)
  {
  }
  MImmortalT(MImmortalT const&) = delete;
  MImmortalT& operator=(MImmortalT const&) = delete;
  ~MImmortalT() {}

  T Object;
};
