#pragma once

// MPrimeTable: the first 10000 prime numbers (2, 3, 5, ..., 104729), computed by the compiler and held as constant
// data, and the rounding of lengths up to primes that reverb generation applies. Index 1228 holds 9973, the largest
// prime below 10000; index 1229 holds 10007.
//
// Threads: constant data and pure functions; any thread.

#include <array>

struct MPrimeTable
{
  static constexpr int Count = 10000;
  /// Number of primes below 10000 (indices 0 to 1228).
  static constexpr int CountBelow10000 = 1229;

  /// The primes in ascending order.
  static std::array<int, Count> const Values;

  /// The smallest prime not below n for n from 3 to 10006 (10007 for 9974 to 10006); 2 for n of 2 or less; n
  /// itself above 10006. One table load. [any thread; no allocation]
  static int RoundUp(int n) noexcept;
};
