#pragma once

// The plain floors the reverb is measured against, in a unit of its own compiled at -O3 so the compiler cannot see
// through the benchmark: generation's draws and sorts, and a feedback delay network written as one sample loop.

#include "audio/types/MRSSettings.h"

#include <vector>

namespace ReverbPlain
{
  /// `draws` steps of the drand48 recurrence from `seed`, each turned into a signed value and summed, then `sorts`
  /// times a std::stable_sort of `values` (count ints, filled from the draws first). Returns the sum.
  double DrawsAndSort(unsigned seed, int draws, int* values, int count, int sorts);

  /// The sparse network's lines, gains and ring as one plain loop, sample by sample: `blocks` blocks of four lines
  /// from one channel's Settings (lengths, decay, input gains A, output values B by the energy law), row i of block
  /// b written into line i of block b − 1. No shelves.
  class Network
  {
  public:
    Network(MRS::Settings const& settings, int blocks);
    /// `n` samples from in to out (different arrays).
    void Process(float const* in, float* out, int n) noexcept;

  private:
    int Blocks;
    std::vector<int> Lengths, Offsets, Positions;
    std::vector<float> Feedback, Input, Output, Rings, Values;
  };
} // namespace ReverbPlain
