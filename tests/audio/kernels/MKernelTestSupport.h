#pragma once

// Helpers for kernel tests: the three builds of a stem side by side, and which of them this processor can run.

#include "audio/kernels/MKernels.h"
#include "kernel/MSystemInformation.h"

#include <array>

namespace MKernelTest
{
  template <typename F>
  struct Build
  {
    char const* name;
    F function;
    int minimumLevel; ///< detected level the build needs to run here
    /// The build the selectors choose at instruction-set level `level`.
    static bool ChosenAt(int buildIndex, int level) { return buildIndex == (level > 8 ? 2 : level == 8 ? 1 : 0); }
  };

  /// True when this processor can execute a build that needs `minimumLevel`.
  inline bool Runnable(int minimumLevel) { return MSystemInformationBase::GetDetectedInstructionSet() >= minimumLevel; }
}

/// The three builds of a kernel stem: {name, function, minimum level}. The AVX512 build runs 256-bit code only, so it
/// needs what the AVX2 build needs.
#define MKERNEL_TEST_BUILDS(stem)                                                                                      \
  std::array<MKernelTest::Build<decltype(&stem##_Default)>, 3>                                                         \
  {                                                                                                                    \
    {{"Default", &stem##_Default, 0}, {"AVX2", &stem##_AVX2, 8}, {"AVX512", &stem##_AVX512, 8}},                       \
  }
