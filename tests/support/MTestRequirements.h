#pragma once

// What a test needs from outside the program (an oracle interpreter, a command-line tool, a processor feature) may be
// missing on a bare build. After the project's set-up it is never missing: scripts/test sets VH_REQUIRE_ORACLES, and
// a test that would skip for want of an oracle or a tool fails instead, so no test passes by running nothing.

#include <gtest/gtest.h>

#include <cstdlib>

namespace MTest
{
  /// True when VH_REQUIRE_ORACLES is set (to anything but "" or "0"): missing oracles and tools are failures.
  inline bool OraclesRequired()
  {
    char const* value = std::getenv("VH_REQUIRE_ORACLES");
    return value && *value && !(value[0] == '0' && value[1] == 0);
  }
} // namespace MTest

/// Skips the test for want of `why`, or fails it when the set-up ran (VH_REQUIRE_ORACLES). Returns from the
/// calling function, as GTEST_SKIP does.
#define VH_SKIP_OR_FAIL(why)                                                                                         \
  do                                                                                                                 \
  {                                                                                                                  \
    if (::MTest::OraclesRequired())                                                                                  \
      GTEST_FAIL() << (why) << " (VH_REQUIRE_ORACLES is set: the set-up provides it)";                              \
    else                                                                                                             \
      GTEST_SKIP() << (why);                                                                                         \
  } while (false)
