// NumPy as the oracle of float blocks: shared by the tests of the block gain, pan, mix and voice paths.
#pragma once

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace MNumPyFloats
{
  /// NumPy's answer: the script gets the arrays as a list `a` of float64 (read from float32 files, argv[1..]) and
  /// leaves its result in `r`, written back as float32.
  inline std::vector<float> NumPy(std::string const& code, std::vector<std::vector<float>> const& inputs)
  {
    MPythonOracle oracle =
        MPythonOracle::Inline("import sys, numpy as np\n"
                              "a = [np.fromfile(f, dtype='<f4').astype(np.float64) for f in sys.argv[1:]]\n" +
                              code + "\nsys.stdout.buffer.write(np.asarray(r, dtype='<f4').tobytes())\n");
    EXPECT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
    for (auto const& x : inputs)
      oracle.FileArgument(MOracleFormat::RawBytes(x));
    if (!oracle.Run())
    {
      ADD_FAILURE() << oracle.Error();
      return {};
    }
    return MOracleFormat::FromRawBytes<float>(oracle.Output());
  }

  /// Every sample within `tolerance`; the first one outside stops the comparison.
  inline void ExpectClose(std::vector<float> const& actual, std::vector<float> const& expected, double tolerance,
                          char const* what)
  {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
      ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " sample " << i;
  }
} // namespace MNumPyFloats
