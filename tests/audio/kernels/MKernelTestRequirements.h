#pragma once

// Whether a kernel test can run a build here. The AVX2 and AVX512 builds are both compiled for AVX2 and FMA, so a
// processor with those runs all three and no copy of a test is skipped. One that lacks them may skip a build on a
// bare machine; after the set-up (VH_REQUIRE_ORACLES) the missing build is a failure, so no copy passes untested.

#include "audio/kernels/MKernelTestSupport.h"
#include "support/MTestRequirements.h"

namespace MKernelTest
{
  /// True when this processor runs a build that needs `minimumLevel`. When it does not and the set-up ran, the
  /// calling test fails.
  inline bool Required(int minimumLevel)
  {
    if (Runnable(minimumLevel))
      return true;
    if (MTest::OraclesRequired())
      ADD_FAILURE() << "this processor cannot run a build that needs instruction level " << minimumLevel
                    << " (AVX2 and FMA for the AVX2 and AVX512 builds); VH_REQUIRE_ORACLES is set";
    return false;
  }
} // namespace MKernelTest
