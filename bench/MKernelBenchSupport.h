#pragma once

// Shared bits of the kernel benchmarks: which builds this processor runs, and inputs that stay finite and normal
// however often a kernel runs over them in place.

#include "kernel/MSystemInformation.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace MKernelBench
{
  /// False (and the benchmark marked skipped) when the processor cannot run a build that needs `level`.
  inline bool CanRun(benchmark::State& state, int level)
  {
    if (MSystemInformationBase::GetDetectedInstructionSet() >= level)
      return true;
    state.SkipWithError("build not runnable on this processor");
    return false;
  }

  inline std::vector<float> Floats(std::size_t n, float low, float high, unsigned seed = 1)
  {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(low, high);
    std::vector<float> v(n);
    for (float& x : v)
      x = dist(rng);
    return v;
  }
}
