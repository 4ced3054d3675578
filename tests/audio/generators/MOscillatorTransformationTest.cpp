// Reading a period through a transformation type: type 0 is the plain reader, types 1 to 29 their kernels, other
// types leave the output alone.

#include "audio/generators/MOscillatorTransformation.h"
#include "audio/kernels/MKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
  // Builds one period of a known waveform and checks that the transformation type picks the right
  // reader for it. Period fills a table with a sine plus 0.3 times its third harmonic and points
  // the interpolator into its own storage, so the object has to outlive each call that reads the
  // table. The test then runs the dispatching call and the directly named kernel on identical
  // positions and amounts, and compares the two outputs for equality.
  struct Period
  {
    std::vector<float> storage = std::vector<float>(MOscillatorInterpolator::GuardedSize);
    MOscillatorInterpolator table;
    Period()
    {
      // Shifted by one element so that Table[-1] is storage[0]. The loop below writes indices -1
      // to 8193, 8195 values, which continue the periodic wave past both ends for readers that use
      // neighbours.
      table.Table = storage.data() + 1;
      for (int n = -1; n <= 8193; ++n)
        table.Table[n] = float(std::sin(2 * std::numbers::pi * n / 8192) + 0.3 * std::sin(6 * std::numbers::pi * n / 8192));
    }
  };
} // namespace

TEST(MOscillatorTransformation, TypesSelectTheirReaders)
{
  Period period;
  int const n = 300;
  std::vector<float> positions(n), amounts(n), out(n), expected(n);
  for (int i = 0; i < n; ++i)
  {
    // Positions run from 0 to 299/300, so they stay below 1, the end of the period.
    positions[std::size_t(i)] = float(i) / n;
    amounts[std::size_t(i)] = 0.3f;
  }
  for (char cubic : {char(0), char(1)})
  {
    MOscillatorTransformation::ProcessSamplesByIndices(period.table, 0, out.data(), positions.data(), amounts.data(), 0,
                                                       n, cubic);
    if (cubic)
      MOsc_GetFrom01CubicByIndicesPtr(period.table, expected.data(), positions.data(), n);
    else
      MOsc_GetFrom01ByIndicesPtr(period.table, expected.data(), positions.data(), n);
    EXPECT_EQ(out, expected) << "type 0, cubic " << int(cubic);

    MOscillatorTransformation::ProcessSamplesByIndices(period.table, 1, out.data(), positions.data(), amounts.data(), 0,
                                                       n, cubic);
    MOscTransform_PWMPtr(period.table, expected.data(), positions.data(), amounts.data(), 0, n, cubic);
    EXPECT_EQ(out, expected) << "type 1 is the pulse-width kernel";
  }
  // Just below the valid range, just above it, and far outside. The fill value 7 cannot come from
  // the table, whose magnitude is at most 1.3.
  for (int type : {-1, 30, 1000})
  {
    std::vector<float> untouched(n, 7.0f);
    MOscillatorTransformation::ProcessSamplesByIndices(period.table, type, untouched.data(), positions.data(),
                                                       amounts.data(), 0, n, 0);
    EXPECT_EQ(untouched, std::vector<float>(n, 7.0f)) << type;
  }
  // With a count of 0 even a valid type must leave the output as it was.
  std::vector<float> none(4, 5.0f);
  MOscillatorTransformation::ProcessSamplesByIndices(period.table, 0, none.data(), positions.data(), amounts.data(), 0,
                                                     0, 0);
  EXPECT_EQ(none, std::vector<float>(4, 5.0f));
}
