// The two inversion transformations and the type table: every build bit for bit against the reference of its
// paths, the worked amounts of each inversion, amount shifts, and reads that stay inside the table for hostile positions.
#include "MOscTestSupport.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernels.h"
#include "audio/kernels/MOscTransformTypes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{
  using MOscTest::Guards;
  using MOscTest::Reader;

  // Points the record at sample 0, one float past the front guard, inside the vector it owns. The
  // implicit copy would leave the new record pointing into the old object's storage, so build each
  // table in place.
  struct Table
  {
    std::vector<float> storage;
    MOscillatorInterpolator record;
    explicit Table(Guards g) : storage(MOscTest::PeriodTable(g)) { record.Table = storage.data() + 1; }
  };

  /// T(positions[i]) as the build reads it: vector lanes for the first count & ~3, single samples after.
  std::vector<float> Read(Reader const& ref, std::vector<float> const& positions, bool cubic)
  {
    int const count = static_cast<int>(positions.size());
    std::vector<float> v(positions.size());
    // With 7 positions, samples 0-3 take the lane read and 4-6 the single read. The split shows at
    // index 8191 of an Edge table: the masked read takes sample 0 as the next neighbour, the
    // guarded read the repeated sample 8191.
    for (int i = 0; i < count; ++i)
      v[i] = i < (count & ~3) ? ref.VectorAt(cubic, positions[i]) : ref.ScalarAt(cubic, positions[i]);
    return v;
  }

  float Amount(std::vector<float> const& amounts, int i, int shift)
  {
    // Shift 2 gives samples 4-7 amounts[1]. Shifts 30 and 31 give every sample of these short
    // calls amounts[0], so one amount is enough there.
    return amounts[std::size_t(unsigned(i) >> shift)];
  }

  // Flips the sign wherever the amount lies below the position. The test is a negated >=, so an
  // equal amount keeps the sample while a NaN on either side flips it; writing it as < would keep
  // the NaN cases.
  std::vector<float> InvertReference(Reader const& ref, std::vector<float> const& positions,
                                     std::vector<float> const& amounts, int shift, bool cubic)
  {
    std::vector<float> v = Read(ref, positions, cubic);
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!(Amount(amounts, int(i), shift) >= positions[i]))
        v[i] = -v[i];
    return v;
  }

  // Mirrors values at or above the threshold t = 2a − 1 and leaves lower ones alone. For a = 0.75,
  // t is 0.5 and a read of 0.8 becomes (1 − 0.8) + 0.5 = 0.7, or 1.5 − 0.8 = 0.7 on the single
  // path.
  std::vector<float> InvertVerticalReference(Reader const& ref, std::vector<float> const& positions,
                                             std::vector<float> const& amounts, int shift, bool cubic)
  {
    std::vector<float> v = Read(ref, positions, cubic);
    int const count = static_cast<int>(v.size());
    for (int i = 0; i < count; ++i)
    {
      float const a = Amount(amounts, i, shift);
      float const t = MOscTest::MulSub(a, 2.0f, 1.0f, ref.wide);
      // The two forms agree in exact arithmetic but round differently, and a NaN amount keeps the
      // lane's value while making the single sample NaN. Neither branch can stand in for the other
      // in a bit comparison.
      if (i < (count & ~3))
        v[i] = t <= v[i] ? (1.0f - v[i]) + t : v[i];
      else
        v[i] = v[i] < t ? v[i] : (a + a) - v[i];
    }
    return v;
  }

  using Transform = void (*)(MOscillatorInterpolator const&, float*, float const*, float const*, int, int, char);
} // namespace

// Build 0 is held to separate multiplies and adds, builds 1 and 2 to fused ones. Both guard styles
// are needed because only the single samples read the guards.
TEST(MOscTransformInversions, EveryBuildFollowsItsPathsBitForBit)
{
  auto invert = MKERNEL_TEST_BUILDS(MOscTransform_Invert);
  auto vertical = MKERNEL_TEST_BUILDS(MOscTransform_InvertVertical);
  for (Guards g : {Guards::Wrap, Guards::Edge})
  {
    Table t(g);
    for (int b = 0; b < 3; ++b)
    {
      ASSERT_TRUE(MKernelTest::Required(invert[b].minimumLevel)) << "every build runs on the test machines";
      Reader const ref{t.record.Table, b != 0};
      for (int count : MKernelTest::BlockCounts())
        for (int shift : {0, 1, 2, 30, 31})
          for (char cubic : {char(0), char(1)})
          {
            SCOPED_TRACE(std::string(invert[b].name) + ", count " + std::to_string(count) + ", shift " +
                         std::to_string(shift) + ", cubic " + std::to_string(cubic));
            std::vector<float> positions = MOscTest::Positions(std::size_t(count), 60u + count);
            // The amounts overshoot [0, 1] on both sides, so some calls keep or flip regardless of
            // position. The extra element keeps the array non-empty even for a count of 0.
            std::vector<float> amounts = MKernelTest::UniformFloats(std::size_t(count) + 1, -0.1f, 1.1f, 61u + count);
            if (count > 2)
              amounts[1] = positions[1]; // with shift 0, an amount equal to its position keeps the sample
            for (auto [transform, reference] : {std::pair{invert[b].function, &InvertReference},
                                                std::pair{vertical[b].function, &InvertVerticalReference}})
            {
              // The float past the end holds −7 and the expected vector gets the same value, so a
              // write one past the count shows up as a difference.
              std::vector<float> out(std::size_t(count) + 1, -7.0f);
              transform(t.record, out.data(), positions.data(), amounts.data(), shift, count, cubic);
              std::vector<float> expected = reference(ref, positions, amounts, shift, cubic != 0);
              expected.push_back(-7.0f);
              EXPECT_EQ(MKernelTest::FirstDifferenceAt(out, expected), -1);
            }
          }
    }
  }
}

TEST(MOscTransformInversions, WorkedAmounts)
{
  // A table whose every sample is the same value v makes T(p) = v at every position.
  for (int b = 0; b < 3; ++b)
  {
    auto invert = MKERNEL_TEST_BUILDS(MOscTransform_Invert)[b];
    auto vertical = MKERNEL_TEST_BUILDS(MOscTransform_InvertVertical)[b];
    SCOPED_TRACE(invert.name);
    // Shift 30 makes every sample index amounts[0], which lets the address of a single float serve
    // as the amount array. The table must outlive the call because the record holds only a pointer
    // to it.
    auto run = [&](Transform f, float value, float amount, std::vector<float> const& positions)
    {
      std::vector<float> table(MOscillatorInterpolator::GuardedSize, value), out(positions.size());
      MOscillatorInterpolator record;
      record.Table = table.data() + 1;
      f(record, out.data(), positions.data(), &amount, 30, static_cast<int>(positions.size()), 0);
      return out;
    };
    // Position 1.0 sits at index 4, so the limit case for amount 1 falls on the single-sample
    // path.
    std::vector<float> const positions = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.125f, 0.375f};
    // Invert: amount 1 keeps every position up to 1; amount 0 negates all but position 0; equal keeps.
    EXPECT_EQ(run(invert.function, 0.5f, 1.0f, positions), std::vector<float>(7, 0.5f));
    std::vector<float> zero = run(invert.function, 0.5f, 0.0f, positions);
    EXPECT_EQ(zero[0], 0.5f);
    for (std::size_t i = 1; i < zero.size(); ++i)
      EXPECT_EQ(zero[i], -0.5f) << i;
    // A lone position never fills a lane block, so this call and the next check the single-sample
    // comparison only.
    EXPECT_EQ(run(invert.function, 0.5f, 0.25f, {0.25f})[0], 0.5f);
    EXPECT_EQ(run(invert.function, 0.5f, std::numeric_limits<float>::quiet_NaN(), {0.25f})[0], -0.5f);

    // InvertVertical, in vector blocks (7 positions: one block of 4) and single samples alike.
    for (float v : {-0.75f, -0.25f, 0.0f, 0.3f, 1.0f})
    {
      // For v = 0.3 the lanes compute (1 − 0.3) + 0 and the single samples 1 − 0.3. The row below
      // gives −0.3 exactly because 1 − 0.3f happens not to round; another test value could lose
      // its last bit there.
      std::vector<float> half = run(vertical.function, v, 0.5f, positions); // t = 0: v >= 0 turns to 1 − v
      std::vector<float> none = run(vertical.function, v, 0.0f, positions); // t = −1: v >= −1 turns to −v
      for (float x : half)
        EXPECT_EQ(x, v < 0.0f ? v : 1.0f - v) << v;
      // At v = 0 the results may be 0 where −v is −0; float equality accepts that, a bit
      // comparison would not.
      for (float x : none)
        EXPECT_EQ(x, -v) << v;
    }
    // Here t is −1 and the value lies below it, so nothing is mirrored even at amount 0.
    EXPECT_EQ(run(vertical.function, -1.5f, 0.0f, positions), std::vector<float>(7, -1.5f));
    // t = 1: keeps values below 1, keeps 1, turns 1.5 into 0.5.
    EXPECT_EQ(run(vertical.function, 0.9f, 1.0f, positions), std::vector<float>(7, 0.9f));
    // A value equal to t is mirrored onto itself: (1 − 1) + 1 in a lane, 2 − 1 in a single sample.
    EXPECT_EQ(run(vertical.function, 1.0f, 1.0f, positions), std::vector<float>(7, 1.0f));
    EXPECT_EQ(run(vertical.function, 1.5f, 1.0f, positions), std::vector<float>(7, 0.5f));
  }
}

// All positions are equal, so a change of sign within the output can only come from the amount
// index.
TEST(MOscTransformInversions, AmountShifts)
{
  Table t(Guards::Wrap);
  std::vector<float> const positions(8, 0.5f);
  for (int b = 0; b < 3; ++b)
  {
    auto invert = MKERNEL_TEST_BUILDS(MOscTransform_Invert)[b].function;
    std::vector<float> plain(8), out(8);
    // Position 0.5 lands exactly on sample 4096 with fraction 0, so the Default read is a valid
    // expectation for the fused builds too.
    MOsc_GetFrom01ByIndices_Default(t.record, plain.data(), positions.data(), 8);
    // Shift 30 with one amount: every sample uses amounts[0].
    float const one = 0.25f;
    invert(t.record, out.data(), positions.data(), &one, 30, 8, 0);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(out[i], -plain[i]) << i;
    // Shift 2: samples 0-3 use amounts[0], 4-7 amounts[1].
    float const two[2] = {0.75f, 0.25f};
    invert(t.record, out.data(), positions.data(), two, 2, 8, 0);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(out[i], i < 4 ? plain[i] : -plain[i]) << i;
  }
}

// The lookup returns the address of a kernel pointer, hence the dereference before the call below.
// Unknown types give null, which a caller has to test first.
TEST(MOscTransformInversions, TypeTable)
{
  EXPECT_EQ(MOscTransformForType(18), &MOscTransform_InvertPtr);
  EXPECT_EQ(MOscTransformForType(19), &MOscTransform_InvertVerticalPtr);
  for (int type : {0, 30, -1, 1000, std::numeric_limits<int>::min()})
    EXPECT_EQ(MOscTransformForType(type), nullptr) << type;
  // Through the table's pointer the kernel runs as through its own.
  Table t(Guards::Wrap);
  // Thirteen positions cover three lane blocks and one single sample.
  std::vector<float> positions = MOscTest::Positions(13, 4), a(13), b(13);
  float const amount = 0.4f;
  (*MOscTransformForType(18))(t.record, a.data(), positions.data(), &amount, 30, 13, 1);
  MOscTransform_InvertPtr(t.record, b.data(), positions.data(), &amount, 30, 13, 1);
  EXPECT_TRUE(MKernelTest::SameBits(a, b));
}

TEST(MOscTransformInversions, HostilePositionsAndAmountsStayInsideTheTable)
{
  constexpr float inf = std::numeric_limits<float>::infinity();
  // 2^31 / 8192 is 262144, the first position whose product with 8192 no longer fits a 32-bit
  // signed index. The negative ones give negative indices.
  std::vector<float> const hostile = {
      -1.0f, -0.3f, 2147483648.0f / 8192.0f, 1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
  for (auto guard : {MKernelTest::GuardedFloats::Guard::BeforeStart, MKernelTest::GuardedFloats::Guard::AfterEnd})
  {
    MKernelTest::GuardedFloats table(MOscTest::PeriodTable(Guards::Edge), guard);
    MOscillatorInterpolator record;
    record.Table = table.get() + 1;
    // Nothing is compared here; every call just has to return. Count 1 runs only the single path,
    // 4 only the lanes, 9 and 17 both.
    for (int b = 0; b < 3; ++b)
      for (Transform f : {MKERNEL_TEST_BUILDS(MOscTransform_Invert)[b].function,
                          MKERNEL_TEST_BUILDS(MOscTransform_InvertVertical)[b].function})
        for (int count : {1, 4, 9, 17})
          for (float p : hostile)
            for (char cubic : {char(0), char(1)})
            {
              std::vector<float> positions(static_cast<std::size_t>(count), p);
              std::vector<float> out(static_cast<std::size_t>(count));
              // The amount is hostile as well: counts 1, 4, 9 and 17 pick −0.3, infinity, 262144
              // and 1e30.
              f(record, out.data(), positions.data(), &hostile[std::size_t(count) % hostile.size()], 31, count, cubic);
            }
  }
}
