#pragma once

// The plain floor reverb generation is measured against, in a unit of its own compiled at -O3 so the compiler cannot
// see through the benchmark.

namespace ReverbPlain
{
  /// `draws` steps of the drand48 recurrence from `seed`, each turned into a signed value and summed, then `sorts`
  /// times a std::stable_sort of `values` (count ints, filled from the draws first). Returns the sum.
  double DrawsAndSort(unsigned seed, int draws, int* values, int count, int sorts);
} // namespace ReverbPlain
