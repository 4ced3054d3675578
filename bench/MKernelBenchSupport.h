#pragma once

// Shared bits of the kernel benchmarks: which builds this processor runs, and inputs that stay finite and normal
// however often a kernel runs over them in place. The level check and the inputs are the kernel tests' own.

#include "audio/kernels/MKernelTestSupport.h"

#include <benchmark/benchmark.h>

namespace MKernelBench
{
  using MKernelTest::UniformFloats;

  /// False (and the benchmark marked skipped) when the processor cannot run a build that needs `level`.
  inline bool CanRun(benchmark::State& state, int level)
  {
    if (MKernelTest::Runnable(level))
      return true;
    state.SkipWithError("build not runnable on this processor");
    return false;
  }
}
