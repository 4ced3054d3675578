// NumPy as the oracle of float blocks: shared by the tests of the block gain, pan, mix and voice paths.
#pragma once

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

  /// Units in the last place between two floats, counted across zero.
  inline long long UlpDistance(float a, float b)
  {
    auto key = [](float x) {
      std::int32_t i;
      std::memcpy(&i, &x, 4);
      return i < 0 ? std::int64_t(std::int32_t(0x80000000) - i) : std::int64_t(i);
    };
    return std::llabs(key(a) - key(b));
  }

  /// Phases and magnitudes of the pairs (re, im) against numpy's double arctan2 and hypot rounded to float: NaN where
  /// numpy gives NaN, the phase's sign as numpy's, atan2 within 3 ulp and hypot within 1.
  inline void ExpectPolarAsNumPy(std::vector<float> const& re, std::vector<float> const& im,
                                 std::vector<float> const& phase, std::vector<float> const& magnitude)
  {
    std::vector<float> const expectedPhase = NumPy("r = np.arctan2(a[1], a[0])", {re, im});
    std::vector<float> const expectedMagnitude = NumPy("r = np.hypot(a[0], a[1])", {re, im});
    ASSERT_EQ(expectedPhase.size(), re.size());
    ASSERT_EQ(expectedMagnitude.size(), re.size());
    ASSERT_GE(phase.size(), re.size());
    ASSERT_GE(magnitude.size(), re.size());
    long long worstPhase = 0, worstMagnitude = 0;
    for (std::size_t k = 0; k < re.size(); ++k)
    {
      if (std::isnan(expectedPhase[k]))
      {
        EXPECT_TRUE(std::isnan(phase[k])) << k;
      }
      else
      {
        EXPECT_EQ(std::signbit(phase[k]), std::signbit(expectedPhase[k])) << re[k] << ", " << im[k];
        worstPhase = std::max(worstPhase, UlpDistance(phase[k], expectedPhase[k]));
      }
      if (std::isnan(expectedMagnitude[k]))
      {
        EXPECT_TRUE(std::isnan(magnitude[k])) << k;
      }
      else
      {
        worstMagnitude = std::max(worstMagnitude, UlpDistance(magnitude[k], expectedMagnitude[k]));
      }
    }
    EXPECT_LE(worstPhase, 3) << "atan2 within 3 ulp";
    EXPECT_LE(worstMagnitude, 1) << "hypot within 1 ulp";
  }
} // namespace MNumPyFloats
