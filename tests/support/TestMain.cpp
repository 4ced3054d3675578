#include "kernel/system/MSystemInformation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Exit code ctest reports as a skip (SKIP_RETURN_CODE).
constexpr int SkipExitCode = 77;

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // CTest runs the kernel tests once per forced instruction-set level, so every build is reached on one machine.
  if (char const* level = std::getenv("MTEST_KERNEL_LEVEL"))
  {
    int forced = std::atoi(level);
    if (!MSystemInformationBase::ForceInstructionSetForTesting(forced))
    {
      std::printf("instruction-set level %d is not available on this processor (detected %d); skipped\n", forced,
                  MSystemInformationBase::GetDetectedInstructionSet());
      return SkipExitCode;
    }
  }
  return RUN_ALL_TESTS();
}
