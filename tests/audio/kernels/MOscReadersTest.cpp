// The period-table readers: every build bit for bit against the scalar reference of its paths (vector bodies with
// masked indices, single samples with guard reads), the readers' worked cases, exact phase arithmetic and the linear
// and cubic reads against Python, and reads that stay inside the table for any position, start or increment.
#include "MOscTestSupport.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernels.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

namespace
{
  using MOscTest::Guards;
  using MOscTest::Reader;
  using MOscTest::Size;

  // One period of samples with its guards, plus the record the readers take. The record points
  // into this object's own storage, so a copied Table would still read the source's buffer; build
  // one per guard kind instead of copying.
  struct Table
  {
    std::vector<float> storage;
    MOscillatorInterpolator record;
    // Sample 0 sits at storage[1], so the readers may read index −1. Of the 8195 floats, one lies
    // before the 8192 samples and two after them, which makes −1 to 8193 the readable range.
    explicit Table(Guards g) : storage(MOscTest::PeriodTable(g)) { record.Table = storage.data() + 1; }
  };

  // The guard kind matters to single samples, which read past the period's ends; vector blocks
  // mask their indices back into the period and see the same values under either kind.
  constexpr Guards BothGuards[] = {Guards::Wrap, Guards::Edge};

  std::string Trace(char const* build, Guards g, int count)
  {
    return std::string(build) + (g == Guards::Wrap ? ", wrap guards" : ", edge guards") + ", count " +
           std::to_string(count);
  }

  /// Starts and increments that cover negative, whole-period and tiny steps.
  constexpr std::pair<double, double> PhaseRuns[] = {{0.0, 0.0123}, {0.25, 0.0},    {-0.25, 0.00731},
                                                     {0.9, 1.25},   {3.7, -0.0419}, {0.999, 0.0001}};
} // namespace

// Expected samples come from stepping a 32-bit phase exactly as the readers are held to do, with
// the vector or the single path chosen per sample by its place in the run.
TEST(MOscReaders, PhaseReadersFollowTheirPathsBitForBit)
{
  auto linear = MKERNEL_TEST_BUILDS(MOsc_GetFrom01);
  auto cubic = MKERNEL_TEST_BUILDS(MOsc_GetFrom01Cubic);
  for (Guards g : BothGuards)
  {
    Table t(g);
    // Index 0 is the Default build and the other two are the 8-wide ones, so b != 0 selects the
    // wide reference here and in the tests below.
    for (std::size_t b = 0; b < 3; ++b)
    {
      ASSERT_TRUE(MKernelTest::Required(linear[b].minimumLevel)) << "every build runs on the test machines";
      bool const wide = b != 0;
      Reader const ref{t.record.Table, wide};
      for (int count : MKernelTest::BlockCounts())
        for (auto [start, increment] : PhaseRuns)
        {
          SCOPED_TRACE(Trace(linear[b].name, g, count) + ", start " + std::to_string(start));
          // Steps wrap modulo 2^32, so a negative increment needs no case of its own: −0.25
          // becomes 3221225473, and adding that equals subtracting 1073741823.
          std::uint32_t const step = MOscTest::PhaseOf(increment);
          for (bool isCubic : {false, true})
          {
            // Vector lanes: the 8-wide builds run blocks of 8 in both readers; the Default build runs the cubic
            // in blocks of 4 and the linear reader single throughout.
            int const vectorEnd = wide ? count & ~7 : isCubic ? count & ~3 : 0;
            // For count 13, vectorEnd is 8 in the wide builds, 12 for the Default cubic and 0 for
            // the Default linear reader. The extra element holds −7 in both vectors, so a write at
            // out[count] shows up as a difference.
            std::vector<float> out(count + 1, -7.0f), expected(count + 1, -7.0f);
            // Declared outside the loop because its value after the last step, start plus count
            // steps, is what the reader's return is checked against.
            std::uint32_t phase = MOscTest::PhaseOf(start);
            for (int i = 0; i < count; ++i, phase += step)
              expected[i] = ref.AtPhase(isCubic, phase, i < vectorEnd);
            double const returned =
                (isCubic ? cubic[b].function : linear[b].function)(t.record, out.data(), start, increment, count);
            EXPECT_EQ(MKernelTest::FirstDifferenceAt(out, expected), -1) << (isCubic ? "cubic" : "linear");
            // The factor is 2^−32 · (1 + 2^−32), which spreads phases 0 to 2^32 − 1 over 0 to 1:
            // the largest phase gives 1 − 2^−64, which rounds to 1.0 as a double.
            EXPECT_EQ(returned, double(phase) * 0x1.00000001p-32);
          }
        }
    }
  }
}

// Here the split between paths is the same in every build: whole blocks of 4 take the vector path
// and up to three samples at the end are single. With count 7, samples 0 to 3 are vector and 4 to
// 6 single.
TEST(MOscReaders, ReadersAtPositionsFollowTheirPathsBitForBit)
{
  auto linear = MKERNEL_TEST_BUILDS(MOsc_GetFrom01ByIndices);
  auto cubic = MKERNEL_TEST_BUILDS(MOsc_GetFrom01CubicByIndices);
  for (Guards g : BothGuards)
  {
    Table t(g);
    for (std::size_t b = 0; b < 3; ++b)
    {
      Reader const ref{t.record.Table, b != 0};
      for (int count : MKernelTest::BlockCounts())
      {
        SCOPED_TRACE(Trace(linear[b].name, g, count));
        // Positions up to 17 (warped positions), the ends of the period among them.
        std::vector<float> positions = MOscTest::Positions(static_cast<std::size_t>(count), 40u + count, 17.0f);
        // Every fifth position is replaced in turn by 1.0, the middle of the last interval and
        // 0.0, so at indices 0, 5 and 10. These are the places where masking and guard reads
        // matter.
        for (int i = 0; i < count; i += 5)
          positions[i] = (i / 5) % 3 == 0 ? 1.0f : (i / 5) % 3 == 1 ? 8191.5f / 8192.0f : 0.0f;
        for (bool isCubic : {false, true})
        {
          std::vector<float> out(count + 1, -7.0f), expected(count + 1, -7.0f);
          for (int i = 0; i < count; ++i)
            expected[i] = i < (count & ~3) ? ref.VectorAt(isCubic, positions[i]) : ref.ScalarAt(isCubic, positions[i]);
          (isCubic ? cubic[b].function : linear[b].function)(t.record, out.data(), positions.data(), count);
          EXPECT_EQ(MKernelTest::FirstDifferenceAt(out, expected), -1) << (isCubic ? "cubic" : "linear");
          // In place: each position is read before its output is written.
          std::vector<float> inPlace = positions;
          // The same trailing −7 is added so that the buffer matches expected in length and still
          // exposes a write past the end.
          inPlace.push_back(-7.0f);
          (isCubic ? cubic[b].function : linear[b].function)(t.record, inPlace.data(), inPlace.data(), count);
          EXPECT_TRUE(MKernelTest::SameBits(inPlace, expected)) << "in place";
        }
      }
    }
  }
}

// The generator must give the same bits in all builds, so one reference without a path flag is
// enough.
TEST(MOscReaders, GeneratedPositionsAreIdenticalInEveryBuild)
{
  auto builds = MKERNEL_TEST_BUILDS(MOsc_GeneratePositions);
  for (auto const& build : builds)
    for (int count : MKernelTest::BlockCounts())
      for (auto [start, increment] : PhaseRuns)
      {
        // No table is involved; the guard kind only fills in the label.
        SCOPED_TRACE(Trace(build.name, Guards::Wrap, count));
        std::vector<float> out(count + 1, -7.0f), expected(count + 1, -7.0f);
        std::uint32_t phase = MOscTest::PhaseOf(start);
        std::uint32_t const step = MOscTest::PhaseOf(increment);
        // The product is formed in double and rounded to float once, at the end. Multiplying in
        // float would round the phase first and could change the last bit.
        for (int i = 0; i < count; ++i, phase += step)
          expected[i] = static_cast<float>(double(phase) * 0x1.00000001p-32);
        double const returned = build.function(out.data(), start, increment, count);
        EXPECT_EQ(MKernelTest::FirstDifferenceAt(out, expected), -1);
        // Unlike the readers' return, this one rounds the phase to float before scaling, so a
        // final phase close to 2^32 comes back as exactly 1.0.
        EXPECT_EQ(returned, double(static_cast<float>(phase) * 0x1p-32f));
      }
}

TEST(MOscReaders, WorkedCases)
{
  Table t(Guards::Wrap);
  float const* s = t.record.Table;
  for (int b = 0; b < 3; ++b)
  {
    auto linear = MKERNEL_TEST_BUILDS(MOsc_GetFrom01)[b];
    auto positionsOf = MKERNEL_TEST_BUILDS(MOsc_GeneratePositions)[b];
    auto atPositions = MKERNEL_TEST_BUILDS(MOsc_GetFrom01ByIndices)[b];
    auto cubicAt = MKERNEL_TEST_BUILDS(MOsc_GetFrom01CubicByIndices)[b];
    SCOPED_TRACE(linear.name);
    bool const wide = b != 0;

    // Start 0.25 with increment 0: phase 2^30 − 1, index 2047 at fraction 524287·2^−19 toward 2048.
    EXPECT_EQ(MOscTest::PhaseOf(0.25), 1073741823u);
    std::vector<float> out(9);
    // Nine samples make one block of 8 and one single sample in the wide builds. With increment 0
    // all nine must hold the same value, whichever path made them.
    linear.function(t.record, out.data(), 0.25, 0.0, 9);
    float const f = 524287.0f / 524288.0f;
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(out[i], MKernelTest::MulAdd(s[2048] - s[2047], f, s[2047], wide)) << i;

    // Start −0.25: phase 2^32 − 1073741823, two above the phase of 0.75.
    EXPECT_EQ(MOscTest::PhaseOf(-0.25), 4294967296u - 1073741823u);
    // Count 0 returns the start position itself. Truncation toward zero is why −0.25 and 0.75
    // differ: −1073741823.75 becomes −1073741823, while 3221225471.25 becomes 3221225471.
    EXPECT_EQ(linear.function(t.record, out.data(), -0.25, 0.0, 0), double(3221225473u) * 0x1.00000001p-32);
    EXPECT_EQ(linear.function(t.record, out.data(), 0.75, 0.0, -3), double(3221225471u) * 0x1.00000001p-32);

    // Increment 1.25 runs as 0.25.
    std::vector<float> a(20), c(20);
    // The whole part has to go before scaling. Scaled as it stands, 1.25 · (2^32 − 1) is
    // 5368709118.75, which wraps to 1073741822, one less than the phase of 0.25.
    EXPECT_EQ(linear.function(t.record, a.data(), 0.1, 1.25, 20), linear.function(t.record, c.data(), 0.1, 0.25, 20));
    EXPECT_TRUE(MKernelTest::SameBits(a, c));

    // Start 0, increment 0.25, count 4: final phase 4294967292, just below 1 from the reader, exactly 1 generated.
    EXPECT_EQ(linear.function(t.record, out.data(), 0.0, 0.25, 4), 4294967292.0 * 0x1.00000001p-32);
    EXPECT_LT(linear.function(t.record, out.data(), 0.0, 0.25, 4), 1.0);
    // 4294967292 needs more than a float's 24 bits; floats just below 2^32 are 256 apart, so it
    // rounds up to 2^32 and scales to 1.0.
    EXPECT_EQ(positionsOf.function(out.data(), 0.0, 0.25, 4), 1.0);

    // Count 0 or negative writes nothing and returns the start phase.
    std::vector<float> untouched(4, 3.0f);
    // The exact 0.5 relies on the generator's float rounding: a phase one short of 2^31 still
    // rounds to 2^31.
    EXPECT_EQ(positionsOf.function(untouched.data(), 0.5, 0.1, 0), 0.5);
    atPositions.function(t.record, untouched.data(), untouched.data(), -1);
    EXPECT_EQ(untouched, std::vector<float>(4, 3.0f));

    // Position 1.0 reads sample 0 and 1.25 equals 0.25, in the vector body (count 8) and single (count 3).
    for (int count : {3, 8})
    {
      // Position 1.0 scales to 8192, which wraps to index 0 with fraction 0; 1.25 scales to 10240,
      // which wraps to 2048, the index of 0.25.
      std::vector<float> p(count, 1.0f), quarter(count, 0.25f), more(count, 1.25f), r1(count), r2(count), r3(count);
      atPositions.function(t.record, r1.data(), p.data(), count);
      cubicAt.function(t.record, r2.data(), quarter.data(), count);
      cubicAt.function(t.record, r3.data(), more.data(), count);
      for (int i = 0; i < count; ++i)
        EXPECT_EQ(r1[i], s[0]) << count;
      EXPECT_TRUE(MKernelTest::SameBits(r2, r3)) << count;
    }

    // Wrap guards: the first three outputs agree between count 8 (vector) and count 3 (single).
    std::vector<float> p = MOscTest::Positions(8, 3), eight(8), three(3);
    // Puts one position in the last interval, the only one whose upper neighbour is a guard for a
    // single sample and the masked sample 0 for a block. The two agree because the wrap guard
    // repeats sample 0.
    p[1] = 8191.75f / 8192.0f;
    atPositions.function(t.record, eight.data(), p.data(), 8);
    atPositions.function(t.record, three.data(), p.data(), 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(eight[i], three[i]) << i;
  }
}

// Pins down that the result near the period's end depends on the path, and so on count, when the
// guards hold the edge value.
TEST(MOscReaders, EdgeGuardsDifferInTheLastIntervalAsWritten)
{
  // x between 8191 and 8192: y8191 + (y0 − y8191)·f in a vector block, y8191 from the held edge when single.
  Table t(Guards::Edge);
  float const* s = t.record.Table;
  for (int b = 0; b < 3; ++b)
  {
    auto reader = MKERNEL_TEST_BUILDS(MOsc_GetFrom01ByIndices)[b];
    // 8191.5 / 8192 is exact in float, so the fraction is exactly 0.5. Count 4 forms a full block
    // in every build, while count 1 forces the single path.
    std::vector<float> p(4, 8191.5f / 8192.0f), vector(4), single(1);
    reader.function(t.record, vector.data(), p.data(), 4);
    reader.function(t.record, single.data(), p.data(), 1);
    EXPECT_EQ(vector[0], MKernelTest::MulAdd(s[0] - s[8191], 0.5f, s[8191], b != 0)) << reader.name;
    // The guard at 8192 equals sample 8191, so the difference is 0 and the fraction drops out,
    // leaving the sample unchanged.
    EXPECT_EQ(single[0], s[8191]) << reader.name;
  }
}

// 1025 is 1024 + 1, so whole blocks and one single sample are both compared.
TEST(MOscReaders, Avx512EqualsAvx2)
{
  Table t(Guards::Wrap);
  std::vector<float> p = MOscTest::Positions(1025, 8, 17.0f), a(1025), b(1025);
  MOsc_GetFrom01CubicByIndices_AVX2(t.record, a.data(), p.data(), 1025);
  MOsc_GetFrom01CubicByIndices_AVX512(t.record, b.data(), p.data(), 1025);
  EXPECT_TRUE(MKernelTest::SameBits(a, b));
  EXPECT_EQ(MOsc_GetFrom01_AVX2(t.record, a.data(), 0.3, 0.0071, 1025),
            MOsc_GetFrom01_AVX512(t.record, b.data(), 0.3, 0.0071, 1025));
  EXPECT_TRUE(MKernelTest::SameBits(a, b));
}

// Checks the phase rules against integers computed outside C++, so an error shared by the kernels
// and the C++ reference would still show.
TEST(MOscReaders, PhaseArithmeticAgreesWithPythonIntegers)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // Each line: start and increment as C99 hexadecimal floats, and a count. The oracle answers, as bit patterns, the
  // readers' returned position, the generator's returned position and the generated positions.
  std::vector<std::tuple<double, double, int>> const runs = {
      {0.25, 0.0, 5},       {-0.25, 0.0, 1},           {0.0, 0.25, 4},
      {0.9, 1.25, 33},      {3.7, -0.0419, 64},        {-5.5, 0.3, 17},
      {1e9 + 0.3, 1e-9, 9}, {0.999999, 0.0000001, 40}, {0.1, 0.2, 0}};
  // Hexadecimal floats carry every bit of start and increment; a shortened decimal such as that of
  // 1e9 + 0.3 could land on another phase.
  std::ostringstream jobs;
  for (auto [start, increment, count] : runs)
    jobs << MOracleFormat::HexFloat(start) << ' ' << MOracleFormat::HexFloat(increment) << ' ' << count << '\n';
  MPythonOracle oracle("tests/audio/kernels/osc_oracle.py");
  oracle.Argument("phases").Input(jobs.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  Table t(Guards::Wrap);
  for (auto [start, increment, count] : runs)
  {
    SCOPED_TRACE("start " + std::to_string(start) + ", count " + std::to_string(count));
    std::string readerReturn, generatorReturn;
    // Answers are consumed in the order of the jobs: two returns, then count positions. The run
    // with count 0 has just the two returns.
    answers >> readerReturn >> generatorReturn;
    std::vector<std::uint32_t> positions(static_cast<std::size_t>(count));
    for (std::uint32_t& bits : positions)
    {
      std::string text;
      answers >> text;
      bits = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    }
    ASSERT_TRUE(answers) << "short oracle answer";
    auto const linear = MKERNEL_TEST_BUILDS(MOsc_GetFrom01);
    auto const cubic = MKERNEL_TEST_BUILDS(MOsc_GetFrom01Cubic);
    auto const generate = MKERNEL_TEST_BUILDS(MOsc_GeneratePositions);
    for (int b = 0; b < 3; ++b)
    {
      // The extra element keeps the buffer non-empty for count 0.
      std::vector<float> out(static_cast<std::size_t>(count) + 1);
      // Linear and cubic share one expected return, since the final position depends on start,
      // increment and count but not on the interpolation.
      double const readerExpected = MOracleFormat::FromBitsHex<double>(readerReturn);
      EXPECT_EQ(linear[b].function(t.record, out.data(), start, increment, count), readerExpected);
      EXPECT_EQ(cubic[b].function(t.record, out.data(), start, increment, count), readerExpected);
      // The generator has to run last: it overwrites the samples the readers left in out, and the
      // loop below compares those positions.
      EXPECT_EQ(generate[b].function(out.data(), start, increment, count),
                MOracleFormat::FromBitsHex<double>(generatorReturn));
      for (int i = 0; i < count; ++i)
        EXPECT_EQ(MKernelTest::BitsOf(out[i]), positions[i]) << "build " << b << ", position " << i;
    }
  }
}

TEST(MOscReaders, ReadsAgreeWithNumpyInterpAndALongDoubleCubic)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // Wrap guards make both paths give the same value, so one expected result per position serves
  // every build. 203 positions are 200 in blocks and three single.
  Table t(Guards::Wrap);
  std::vector<float> positions = MOscTest::Positions(203, 17, 3.0f);
  positions[0] = 0.0f;
  positions[1] = 1.0f;
  positions[2] = 8191.9f / 8192.0f;
  for (bool isCubic : {false, true})
  {
    MPythonOracle oracle("tests/audio/kernels/osc_oracle.py");
    oracle.Argument(isCubic ? "cubic" : "linear")
        .FileArgument(MOracleFormat::RawBytes(t.storage))
        .FileArgument(MOracleFormat::RawBytes(positions));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> const expected = MOracleFormat::FromRawBytes<double>(oracle.Output());
    // The comparison below indexes expected by position, so a short answer has to stop the test
    // here.
    ASSERT_EQ(expected.size(), positions.size());
    for (int b = 0; b < 3; ++b)
    {
      auto reader = isCubic ? MKERNEL_TEST_BUILDS(MOsc_GetFrom01CubicByIndices)[b].function
                            : MKERNEL_TEST_BUILDS(MOsc_GetFrom01ByIndices)[b].function;
      std::vector<float> out(positions.size());
      reader(t.record, out.data(), positions.data(), static_cast<int>(positions.size()));
      // The table's magnitude is below 1: a few float roundings of values of that size.
      for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 16.0 * std::ldexp(1.0, -24))
            << (isCubic ? "cubic" : "linear") << ", build " << b << ", position " << positions[i];
    }
  }
}

// A stray read hits the inaccessible page and ends the process, so for positions the calls
// themselves are the check and their output is not compared.
TEST(MOscReaders, NoPositionStartOrIncrementReadsOutsideTheTable)
{
  // The 8195 floats flush against an inaccessible page before them, and in a second layout after them.
  constexpr float inf = std::numeric_limits<float>::infinity();
  // 2147483648 / 8192 is 262144, which scales back to 2^31, the first value too large for a signed
  // 32-bit index. 262143.99f is stored as 262143.984375 and scales to 2147483520, which still
  // fits.
  std::vector<float> const hostile = {
      -1.0f,      -0.3f, 2147483648.0f / 8192.0f, 1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), -1e-30f,
      262143.99f, 0.5f};
  constexpr double dinf = std::numeric_limits<double>::infinity();
  // Used for both start and increment, giving 36 pairs that mix finite and non-finite values.
  double const starts[] = {1e12, -1e12, dinf, -dinf, std::numeric_limits<double>::quiet_NaN(), 0.3};
  for (auto guard : {MKernelTest::GuardedFloats::Guard::BeforeStart, MKernelTest::GuardedFloats::Guard::AfterEnd})
  {
    MKernelTest::GuardedFloats table(MOscTest::PeriodTable(Guards::Wrap), guard);
    MOscillatorInterpolator record;
    record.Table = table.get() + 1;
    for (int b = 0; b < 3; ++b)
    {
      // 1 and 3 are single samples only, 4 and 8 whole blocks, 10 and 17 blocks followed by single
      // samples.
      for (int count : {1, 3, 4, 8, 10, 17})
      {
        std::vector<float> positions(static_cast<std::size_t>(count)), out(static_cast<std::size_t>(count));
        for (std::size_t k = 0; k < hostile.size(); ++k)
        {
          // Filling the whole buffer puts the value into each vector lane and each single sample.
          std::fill(positions.begin(), positions.end(), hostile[k]);
          MKERNEL_TEST_BUILDS(MOsc_GetFrom01ByIndices)[b].function(record, out.data(), positions.data(), count);
          MKERNEL_TEST_BUILDS(MOsc_GetFrom01CubicByIndices)[b].function(record, out.data(), positions.data(), count);
        }
        for (double start : starts)
          for (double increment : starts)
          {
            double const r1 =
                MKERNEL_TEST_BUILDS(MOsc_GetFrom01)[b].function(record, out.data(), start, increment, count);
            double const r2 =
                MKERNEL_TEST_BUILDS(MOsc_GetFrom01Cubic)[b].function(record, out.data(), start, increment, count);
            double const r3 =
                MKERNEL_TEST_BUILDS(MOsc_GeneratePositions)[b].function(out.data(), start, increment, count);
            // A NaN return fails too, because each comparison with it is false.
            EXPECT_TRUE(r1 >= 0.0 && r1 <= 1.0 && r1 == r2 && r3 >= 0.0 && r3 <= 1.0);
            // Both must be non-finite: with only one of them at phase 0, the other still moves the
            // result.
            if (!std::isfinite(start) && !std::isfinite(increment))
            {
              EXPECT_EQ(r1, 0.0) << "a non-finite start and increment give phase 0";
            }
          }
      }
      // A non-finite position reads sample 0, in both paths.
      std::vector<float> nan(5, std::numeric_limits<float>::quiet_NaN()), read(5);
      MKERNEL_TEST_BUILDS(MOsc_GetFrom01ByIndices)[b].function(record, read.data(), nan.data(), 5);
      // With five positions, element 0 comes from the block and element 4 from the single path.
      // The index falls back to 0, but the NaN fraction carries through the interpolation into the
      // output.
      EXPECT_TRUE(std::isnan(read[0]) && std::isnan(read[4])) << "the fraction of NaN is NaN";
    }
  }
}
