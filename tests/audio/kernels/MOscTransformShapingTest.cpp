// The reversal, amplitude-shaping, self-modulating and recursive transformations: every build bit for bit against
// the scalar reference of its paths (reads, fusions, lane power, reciprocal estimate, blocks of 256), the worked
// values, and outside oracles (mpmath for Power and Quantize, exact rationals for Reverse, Maximize and ZeroUnder,
// numpy for SelfAM on a sine and for the platform's in-place product).
#include "MOscTransformReference.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernels.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <set>
#include <string>

namespace
{
  namespace R = MOscTransformReference;
  using MOscTest::Guards;
  using MOscTest::Reader;
  using Transform = void (*)(MOscillatorInterpolator const&, float*, float const*, float const*, int, int, char);
  using Reference = R::Values (*)(R::Call const&);

  struct Table
  {
    std::vector<float> storage;
    MOscillatorInterpolator record;
    explicit Table(std::vector<float> values) : storage(std::move(values)) { record.Table = storage.data() + 1; }
    explicit Table(Guards g) : Table(MOscTest::PeriodTable(g)) {}
  };

  /// A table whose 8192 samples all hold `value` (guards too), so T(p) = value wherever the read lands.
  std::vector<float> Constant(float value)
  {
    return std::vector<float>(MOscillatorInterpolator::GuardedSize, value);
  }

  struct Kernel
  {
    char const* name;
    std::array<MKernelTest::Build<Transform>, 3> builds;
    Reference reference;
    bool blocked; ///< works through the call in blocks of 256
  };

#define KERNEL_ENTRY(stem, reference, blocked)                                                                         \
  Kernel                                                                                                               \
  {                                                                                                                    \
#stem, MKERNEL_TEST_BUILDS(MOscTransform_##stem), &R::reference, blocked                                           \
  }

  std::vector<Kernel> const& Kernels()
  {
    static std::vector<Kernel> const kernels = {
        KERNEL_ENTRY(Reverse, Reverse, false),
        KERNEL_ENTRY(ReverseBlend, ReverseBlend, true),
        KERNEL_ENTRY(Maximize, Maximize, false),
        KERNEL_ENTRY(ZeroUnder, ZeroUnder, false),
        KERNEL_ENTRY(Power, Power, false),
        KERNEL_ENTRY(Quantize, Quantize, false),
        KERNEL_ENTRY(SelfAM, SelfAM, true),
        KERNEL_ENTRY(ReversedAM, ReversedAM, true),
        KERNEL_ENTRY(Recurse1, Recurse1, true),
        KERNEL_ENTRY(Recurse2, Recurse2, true),
        KERNEL_ENTRY(RecurseSynced1, RecurseSynced1, false),
        KERNEL_ENTRY(RecurseSynced2, RecurseSynced2, false),
    };
    return kernels;
  }

  Kernel const& Named(std::string const& name)
  {
    for (Kernel const& k : Kernels())
      if (name == k.name)
        return k;
    throw std::logic_error("no kernel " + name);
  }

  std::vector<int> Counts()
  {
    std::vector<int> counts = MKernelTest::BlockCounts();
    counts.insert(counts.end(), {300, 512, 513});
    return counts;
  }

  /// Positions in [0, 1] with the ends, an exact half and positions equal to their amounts mixed in.
  std::vector<float> PositionsFor(int count, std::vector<float> const& amounts, int shift, unsigned seed)
  {
    std::vector<float> p = MOscTest::Positions(std::size_t(count), seed);
    for (int i = 0; i < count; ++i)
      if (i % 11 == 3)
        p[i] = 1.0f;
      else if (i % 11 == 7)
        p[i] = 0.0f;
      else if (i % 11 == 9)
        p[i] = R::Amount(amounts.data(), i, shift);
      else if (i % 13 == 5)
        p[i] = 0.5f;
    return p;
  }

  /// Runs one build of a kernel over `positions` with a sentinel after the output.
  std::vector<float> RunKernel(Transform f, MOscillatorInterpolator const& table, std::vector<float> const& positions,
                               float const* amounts, int shift, char cubic)
  {
    std::vector<float> out(positions.size() + 1, -7.0f);
    f(table, out.data(), positions.data(), amounts, shift, int(positions.size()), cubic);
    return out;
  }

  std::vector<float> WithSentinel(std::vector<float> v)
  {
    v.push_back(-7.0f);
    return v;
  }

  /// The plain read of one build at positions (linear unless cubic).
  std::vector<float> Plain(int build, MOscillatorInterpolator const& table, std::vector<float> const& positions,
                           bool cubic = false)
  {
    std::vector<float> out(positions.size());
    auto f = cubic ? MKERNEL_TEST_BUILDS(MOsc_GetFrom01CubicByIndices)[build].function
                   : MKERNEL_TEST_BUILDS(MOsc_GetFrom01ByIndices)[build].function;
    f(table, out.data(), positions.data(), int(positions.size()));
    return out;
  }
} // namespace

TEST(MOscTransformShaping, EveryBuildFollowsItsPathsBitForBit)
{
  for (Guards g : {Guards::Wrap, Guards::Edge})
  {
    Table t(g);
    for (Kernel const& k : Kernels())
      for (int count : Counts())
        for (int shift : {0, 8, 30})
          for (char cubic : {char(0), char(1)})
          {
            std::vector<float> amounts =
                MKernelTest::UniformFloats(std::size_t(count) + 1, 0.0f, 1.0f, 70u + unsigned(count + shift));
            std::vector<float> const positions = PositionsFor(count, amounts, shift, 90u + unsigned(count));
            std::vector<float> avx2;
            for (int b = 0; b < 3; ++b)
            {
              ASSERT_TRUE(MKernelTest::Required(k.builds[b].minimumLevel)) << "every build runs on the test machines";
              SCOPED_TRACE(std::string(k.name) + "_" + k.builds[b].name + (g == Guards::Wrap ? ", wrap" : ", edge") +
                           ", count " + std::to_string(count) + ", shift " + std::to_string(shift) + ", cubic " +
                           std::to_string(cubic));
              std::vector<float> const out =
                  RunKernel(k.builds[b].function, t.record, positions, amounts.data(), shift, cubic);
              R::Call const call{Reader{t.record.Table, b != 0}, positions, amounts.data(), shift, cubic != 0};
              std::vector<float> const expected = WithSentinel(k.reference(call));
              std::ptrdiff_t const at = MKernelTest::FirstDifferenceAt(out, expected);
              EXPECT_EQ(at, -1) << (at >= 0 ? std::to_string(out[at]) + " != " + std::to_string(expected[at]) : "");
              if (b == 1)
                avx2 = out;
              if (b == 2)
              {
                EXPECT_TRUE(MKernelTest::SameBits(out, avx2)) << "_AVX512 equals _AVX2";
              }
            }
          }
  }
}

TEST(MOscTransformShaping, PowerFollowsItsPathsWithDenormalsOffAndOn)
{
  // Sample values that name the power's special cases: zeros, ±1, subnormals, tiny and huge magnitudes.
  // Magnitudes over many octaves, so every mantissa range of the lane logarithm is met.
  std::vector<float> values = MKernelTest::UniformFloats(MOscillatorInterpolator::GuardedSize, -1.2f, 1.2f, 31);
  for (std::size_t i = 0; i < values.size(); i += 2)
    values[i] = std::ldexp(values[i], -int(i % 40));
  float const specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -3e-42f, 1e-30f, -1e-20f, 0.5f, -0.5f, 2.0f};
  for (int i = 0; i < 8192; ++i)
    if (i % 3 == 0)
      values[std::size_t(i) + 1] = specials[(i / 3) % std::size(specials)];
  Table t(values);
  Kernel const& power = Named("Power");
  for (bool daz : {false, true})
  {
    MKernelTest::ScopedDenormalsAreZero mode(daz);
    for (int count : {7, 13, 64, 300, 513, 8192})
      for (int shift : {0, 8, 30})
      {
        // Positions on exact samples, so the read hands the special values on unchanged.
        std::vector<float> positions(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
          positions[i] = float((i * 37) % 8192) / 8192.0f; // every sample once in a whole period
        std::vector<float> amounts =
            MKernelTest::UniformFloats(std::size_t(count) + 1, 0.0f, 1.0f, 32u + unsigned(count));
        amounts[0] = 0.5f;
        for (int b = 0; b < 3; ++b)
        {
          SCOPED_TRACE(std::string(power.builds[b].name) + (daz ? ", DAZ" : "") + ", count " + std::to_string(count) +
                       ", shift " + std::to_string(shift));
          std::vector<float> const out =
              RunKernel(power.builds[b].function, t.record, positions, amounts.data(), shift, 0);
          R::Call const call{Reader{t.record.Table, b != 0}, positions, amounts.data(), shift, false};
          EXPECT_EQ(MKernelTest::FirstDifferenceAt(out, WithSentinel(R::Power(call))), -1);
        }
      }
  }
}

TEST(MOscTransformShaping, ReverseWorkedValues)
{
  Table t(Guards::Wrap);
  std::vector<float> const positions = {0.0f, 0.125f, 0.3f, 0.5f, 0.75f, 0.9f, 0.25f};
  for (int b = 0; b < 3; ++b)
  {
    auto reverse = MKERNEL_TEST_BUILDS(MOscTransform_Reverse)[b].function;
    SCOPED_TRACE(MKERNEL_TEST_BUILDS(MOscTransform_Reverse)[b].name);
    auto run = [&](std::vector<float> const& p, float amount)
    {
      std::vector<float> out(p.size());
      reverse(t.record, out.data(), p.data(), &amount, 30, int(p.size()), 0);
      return out;
    };
    // Amount 1: the plain read. Amount 0: the read at 1 − p (position 0 reads at 1, the first sample).
    EXPECT_TRUE(MKernelTest::SameBits(run(positions, 1.0f), Plain(b, t.record, positions)));
    std::vector<float> mirrored;
    for (float p : positions)
      mirrored.push_back(1.0f - p);
    EXPECT_TRUE(MKernelTest::SameBits(run(positions, 0.0f), Plain(b, t.record, mirrored)));
    EXPECT_EQ(run({0.0f}, 0.0f)[0], t.record.Table[0]);
    // A position equal to its amount reads at 1 − m; position 1.0 reads at 0.
    EXPECT_EQ(run({0.3f}, 0.3f)[0], Plain(b, t.record, {1.0f - 0.3f})[0]);
    EXPECT_EQ(run({1.0f}, 1.0f)[0], t.record.Table[0]);
    EXPECT_EQ(run({1.0f}, 0.4f)[0], t.record.Table[0]);
  }
}

TEST(MOscTransformShaping, ReverseBlendCarriesTheAmountIndexAcrossBlocks)
{
  Table t(Guards::Wrap);
  std::vector<float> const positions = MOscTest::Positions(300, 44);
  for (int b = 0; b < 3; ++b)
  {
    auto blend = MKERNEL_TEST_BUILDS(MOscTransform_ReverseBlend)[b].function;
    std::vector<float> const forward = Plain(b, t.record, positions);
    std::vector<float> out(300);
    // Amount 0 everywhere: exactly the forward read. Shift 0 with amounts[256] = 1 alone: only sample 256 (the
    // first of the second block) blends.
    std::vector<float> amounts(300, 0.0f);
    blend(t.record, out.data(), positions.data(), amounts.data(), 0, 300, 0);
    EXPECT_TRUE(MKernelTest::SameBits(out, forward));
    amounts[256] = 1.0f;
    blend(t.record, out.data(), positions.data(), amounts.data(), 0, 300, 0);
    for (int i = 0; i < 300; ++i)
      if (i == 256)
      {
        EXPECT_NEAR(out[i], Plain(b, t.record, {std::max(1.0f - positions[i], 0.0f)})[0], 1e-6f);
      }
      else
        EXPECT_EQ(out[i], forward[i]) << i;
  }
}

TEST(MOscTransformShaping, MaximizeZeroUnderAndPowerWorkedValues)
{
  auto run = [](Transform f, float value, float amount, int count = 7)
  {
    Table t(Constant(value));
    std::vector<float> const positions = MOscTest::Positions(std::size_t(count), 3);
    std::vector<float> out(static_cast<std::size_t>(count));
    f(t.record, out.data(), positions.data(), &amount, 30, count, 0);
    return out;
  };
  for (int b = 0; b < 3; ++b)
  {
    auto maximize = MKERNEL_TEST_BUILDS(MOscTransform_Maximize)[b].function;
    auto zeroUnder = MKERNEL_TEST_BUILDS(MOscTransform_ZeroUnder)[b].function;
    auto power = MKERNEL_TEST_BUILDS(MOscTransform_Power)[b].function;
    SCOPED_TRACE(MKERNEL_TEST_BUILDS(MOscTransform_Power)[b].name);
    // Maximize: amount 0.5 clips negatives to 0 and keeps 0 and −0 as read; amount 1 lifts everything below 1.
    EXPECT_EQ(run(maximize, -0.3f, 0.5f), std::vector<float>(7, 0.0f));
    {
      // A read of −0: y0 = −0 with a falling neighbour, at the sample itself.
      std::vector<float> values = Constant(-0.5f);
      values[1 + 10] = -0.0f;
      Table t(values);
      std::vector<float> const at(5, 10.0f / 8192.0f);
      std::vector<float> out(5);
      float const half = 0.5f;
      maximize(t.record, out.data(), at.data(), &half, 30, 5, 0);
      for (float x : out)
        EXPECT_EQ(MKernelTest::BitsOf(x), MKernelTest::BitsOf(-0.0f));
    }
    EXPECT_EQ(MKernelTest::BitsOf(run(maximize, 0.0f, 0.5f)[6]), 0u);
    EXPECT_EQ(run(maximize, 0.99f, 1.0f), std::vector<float>(7, 1.0f));
    EXPECT_EQ(run(maximize, -0.99f, 0.0f), std::vector<float>(7, -0.99f));
    // ZeroUnder keeps a magnitude equal to the amount, zeroes what is below, and NaN amounts zero everything.
    EXPECT_EQ(run(zeroUnder, -0.25f, 0.25f), std::vector<float>(7, -0.25f));
    EXPECT_EQ(run(zeroUnder, 0.2f, 0.25f), std::vector<float>(7, 0.0f));
    EXPECT_EQ(run(zeroUnder, 0.9f, std::numeric_limits<float>::quiet_NaN()), std::vector<float>(7, 0.0f));
    // Power: v = 0 gives 0 and ±1 stay in every build; amount 1 raises to the 20th power.
    for (float m : {0.0f, 0.3f, 0.5f, 1.0f})
    {
      EXPECT_EQ(run(power, 0.0f, m, 13), std::vector<float>(13, 0.0f)) << m;
      EXPECT_EQ(run(power, 1.0f, m, 13), std::vector<float>(13, 1.0f)) << m;
      EXPECT_EQ(run(power, -1.0f, m, 13), std::vector<float>(13, -1.0f)) << m;
    }
    for (float x : run(power, -0.5f, 1.0f, 13))
      EXPECT_NEAR(x, -9.5367432e-07f, 9.5367432e-07f * 1e-4f);
    // Amount 0.5: exactly the read in the Default build; in the 8-wide builds exact on the single samples only.
    std::vector<float> const half = run(power, 0.3f, 0.5f, 13);
    for (int i = 0; i < 13; ++i)
      if (b == 0 || i >= 12)
      {
        EXPECT_EQ(half[i], 0.3f) << i;
      }
      else
        EXPECT_NEAR(half[i], 0.3f, 1e-6f) << i;
    // A subnormal value gives 0 in the 8-wide vector lanes (its lane logarithm is −∞).
    MKernelTest::ScopedDenormalsAreZero off(false);
    std::vector<float> const tiny = run(power, 1e-40f, 0.5f, 8);
    if (b != 0)
    {
      EXPECT_EQ(tiny, std::vector<float>(8, 0.0f));
    }
    else
      EXPECT_EQ(tiny, std::vector<float>(8, 1e-40f));
  }
}

TEST(MOscTransformShaping, QuantizeStepCounts)
{
  // A ramp table reads back its own position, so distinct outputs count the steps.
  std::vector<float> ramp(MOscillatorInterpolator::GuardedSize);
  for (int i = -1; i < 8194; ++i)
    ramp[std::size_t(i + 1)] = float((i + 8192) % 8192) / 8192.0f;
  Table t(ramp);
  std::vector<float> positions(4096);
  for (int i = 0; i < 4096; ++i)
    positions[i] = float(i) / 4096.0f;
  for (int b = 0; b < 3; ++b)
  {
    auto quantize = MKERNEL_TEST_BUILDS(MOscTransform_Quantize)[b].function;
    for (auto [amount, steps] :
         {std::pair{0.0f, 2u}, std::pair{0.25f, 9u}, std::pair{0.5f, 27u}, std::pair{1.0f, 102u}})
    {
      std::vector<float> out(positions.size());
      quantize(t.record, out.data(), positions.data(), &amount, 30, 4096, 0);
      // Vector lanes may land one unit below a step (the reciprocal estimate); steps are 1/N apart.
      std::set<int> distinct;
      for (float x : out)
        distinct.insert(int(std::lround(double(x) * (100.0 * amount * amount + 2.0))));
      EXPECT_EQ(distinct.size(), steps) << "build " << b << ", amount " << amount;
      EXPECT_EQ(out[0], 0.0f);
      if (amount == 0.0f)
      {
        for (std::size_t i = 0; i < out.size(); ++i)
          EXPECT_NEAR(out[i], positions[i] < 0.5f ? 0.0f : 0.5f, 1e-6f) << i;
      }
    }
  }
}

TEST(MOscTransformShaping, SelfAMAndReversedAMWorkedValues)
{
  Table t(Guards::Wrap);
  std::vector<float> const positions = {0.1f, 0.2f, 0.3f, 0.75f, 0.4f, 0.6f, 0.05f};
  for (int b = 0; b < 3; ++b)
  {
    auto selfAM = MKERNEL_TEST_BUILDS(MOscTransform_SelfAM)[b].function;
    auto reversedAM = MKERNEL_TEST_BUILDS(MOscTransform_ReversedAM)[b].function;
    SCOPED_TRACE(MKERNEL_TEST_BUILDS(MOscTransform_SelfAM)[b].name);
    std::vector<float> const plain = Plain(b, t.record, positions);
    std::vector<float> out(positions.size());
    // Amount 0: the square of the plain read. Amount 1: the plain read times the read at p + 1.
    float amount = 0.0f;
    selfAM(t.record, out.data(), positions.data(), &amount, 30, 7, 0);
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(out[i], plain[i] * plain[i]) << i;
    amount = 1.0f;
    selfAM(t.record, out.data(), positions.data(), &amount, 30, 7, 0);
    std::vector<float> shifted;
    for (float p : positions)
      shifted.push_back(p + 1.0f);
    std::vector<float> const second = Plain(b, t.record, shifted);
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(out[i], plain[i] * second[i]) << i;
    // p = 0.75 with amount 0.5 reads the second time at 0.25.
    amount = 0.5f;
    selfAM(t.record, out.data(), positions.data(), &amount, 30, 7, 0);
    EXPECT_EQ(out[3], plain[3] * Plain(b, t.record, {0.25f, 0.25f, 0.25f, 0.25f})[3]);

    // ReversedAM with amount 0 is exactly the plain read; position 0 reflects to 1 and 1 or more to 0, both the
    // first sample.
    amount = 0.0f;
    reversedAM(t.record, out.data(), positions.data(), &amount, 30, 7, 0);
    EXPECT_EQ(out, plain);
    amount = 1.0f;
    std::vector<float> const ends = {0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    std::vector<float> endsOut(ends.size());
    reversedAM(t.record, endsOut.data(), ends.data(), &amount, 30, 5, 0);
    float const s0 = t.record.Table[0];
    for (float x : endsOut)
      EXPECT_NEAR(x, s0 * s0, 1e-6f);
  }
}

TEST(MOscTransformShaping, RecursionWorkedValues)
{
  Table t(Guards::Wrap);
  std::vector<float> const positions = MOscTest::Positions(77, 12);
  for (int b = 0; b < 3; ++b)
  {
    SCOPED_TRACE(MKERNEL_TEST_BUILDS(MOscTransform_Recurse1)[b].name);
    auto recurse1 = MKERNEL_TEST_BUILDS(MOscTransform_Recurse1)[b].function;
    auto recurse2 = MKERNEL_TEST_BUILDS(MOscTransform_Recurse2)[b].function;
    auto synced1 = MKERNEL_TEST_BUILDS(MOscTransform_RecurseSynced1)[b].function;
    auto synced2 = MKERNEL_TEST_BUILDS(MOscTransform_RecurseSynced2)[b].function;
    auto run = [&](Transform f, float amount, Table const& table, std::vector<float> const& p)
    {
      std::vector<float> out(p.size());
      f(table.record, out.data(), p.data(), &amount, 30, int(p.size()), 0);
      return out;
    };
    std::vector<float> const plain = Plain(b, t.record, positions);
    EXPECT_EQ(run(recurse1, 0.0f, t, positions), plain);
    EXPECT_EQ(run(recurse2, 0.0f, t, positions), plain);
    // Synced at amount 0 is each step's read bit for bit; Recurse at amount 1 reaches it up to one rounding, and
    // Recurse2 reaches y2, not y1.
    std::vector<float> const y1 = run(synced1, 0.0f, t, positions);
    std::vector<float> const y2 = run(synced2, 0.0f, t, positions);
    std::vector<float> const full1 = run(recurse1, 1.0f, t, positions);
    std::vector<float> const full2 = run(recurse2, 1.0f, t, positions);
    int differs = 0;
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
      EXPECT_NEAR(full1[i], y1[i], 1.2e-7f) << i;
      EXPECT_NEAR(full2[i], y2[i], 1.2e-7f) << i;
      differs += std::fabs(full2[i] - y1[i]) > 1e-3f;
    }
    EXPECT_GT(differs, 50);

    // A value of 1 or more and one of −1 or less lead Recurse1 to the first sample; RecurseSynced1 at amount 1
    // maps 1 to 17 (sample 0), 0 to 8.5 (the middle sample) and −1 or less to 0 at every amount.
    std::vector<float> values = MKernelTest::UniformFloats(MOscillatorInterpolator::GuardedSize, -0.9f, 0.9f, 8);
    values[1 + 0] = 1.0f;
    values[1 + 100] = 0.0f;
    values[1 + 200] = -2.0f;
    values[1 + 300] = 1.5f;
    values[1 + 4096] = 0.625f;
    values[1 + 8192] = values[1];
    values[0] = values[8192];
    values[1 + 8193] = values[1 + 1];
    Table special(values);
    std::vector<float> const at = {0.0f, 100.0f / 8192, 200.0f / 8192, 300.0f / 8192};
    std::vector<float> const r1 = run(recurse1, 1.0f, special, {at[2], at[3], at[2], at[3]});
    for (float x : r1)
      EXPECT_EQ(x, 1.0f);
    std::vector<float> const s1 = run(synced1, 1.0f, special, at);
    EXPECT_EQ(s1, (std::vector<float>{1.0f, 0.625f, 1.0f, 1.0f}));
    for (float m : {0.0f, 0.4f, 1.0f})
      EXPECT_EQ(run(synced1, m, special, {at[2]})[0], 1.0f) << m;
  }
}

TEST(MOscTransformShaping, ShiftEightCarriesTheAmountIndexInEveryBlockedAndPlainKernel)
{
  // amounts {0, 1} under shift 8: samples 0-255 take 0, samples 256 on take 1, across the block boundary.
  Table t(Guards::Wrap);
  std::vector<float> const positions = MOscTest::Positions(301, 21);
  float const amounts[2] = {0.0f, 1.0f};
  float const ones[1] = {1.0f};
  float const zeros[1] = {0.0f};
  for (char const* name : {"SelfAM", "ReversedAM", "Recurse1", "Recurse2", "RecurseSynced1", "RecurseSynced2"})
    for (int b = 0; b < 3; ++b)
    {
      Transform f = Named(name).builds[b].function;
      std::vector<float> split(301), low(301), high(301);
      f(t.record, split.data(), positions.data(), amounts, 8, 301, 1);
      f(t.record, low.data(), positions.data(), zeros, 30, 301, 1);
      f(t.record, high.data(), positions.data(), ones, 30, 301, 1);
      for (int i : {0, 255, 256, 300})
        EXPECT_EQ(split[i], i < 256 ? low[i] : high[i]) << name << ", build " << b << ", sample " << i;
    }
}

TEST(MOscTransformShaping, OutOfContractAmountsNeverFault)
{
  constexpr float inf = std::numeric_limits<float>::infinity();
  float const hostile[] = {-1.0f, 2.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
  for (auto guard : {MKernelTest::GuardedFloats::Guard::BeforeStart, MKernelTest::GuardedFloats::Guard::AfterEnd})
  {
    MKernelTest::GuardedFloats table(MOscTest::PeriodTable(Guards::Edge), guard);
    MOscillatorInterpolator record;
    record.Table = table.get() + 1;
    for (Kernel const& k : Kernels())
      for (int b = 0; b < 3; ++b)
        for (int count : {1, 4, 9, 17, 300})
          for (float amount : hostile)
            for (char cubic : {char(0), char(1)})
            {
              std::vector<float> const positions = MOscTest::Positions(std::size_t(count), 5);
              MKernelTest::GuardedFloats out{std::size_t(count)};
              k.builds[b].function(record, out.get(), positions.data(), &amount, 30, count, cubic);
            }
  }
}

TEST(MOscTransformShaping, CountsOfZeroOrLessWriteNothing)
{
  Table t(Guards::Wrap);
  float const amount = 0.5f, position = 0.25f;
  for (Kernel const& k : Kernels())
    for (int b = 0; b < 3; ++b)
      for (int count : {0, -1, -300})
      {
        float out = -7.0f;
        k.builds[b].function(t.record, &out, &position, &amount, 0, count, 0);
        EXPECT_EQ(out, -7.0f) << k.name;
      }
}

// ---- Outside oracles ------------------------------------------------------------------------------------------

namespace
{
  /// A table holding `values` at its first samples (the rest 0.5), read exactly at positions k/8192.
  struct SampledTable
  {
    Table table;
    std::vector<float> positions;
    explicit SampledTable(std::vector<float> const& values) : table(Constant(0.5f))
    {
      for (std::size_t k = 0; k < values.size(); ++k)
      {
        table.storage[k + 1] = values[k];
        positions.push_back(float(k) / 8192.0f);
      }
      table.storage[0] = table.storage[8192];
      table.storage[8193] = table.storage[1];
      table.storage[8194] = table.storage[2];
    }
  };
} // namespace

TEST(MOscTransformShaping, PowerAndQuantizeAgreeWithMpmath)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<float> values = MKernelTest::UniformFloats(400, -1.0f, 1.0f, 51);
  std::vector<float> amounts = MKernelTest::UniformFloats(400, 0.0f, 1.0f, 52);
  for (int i = 0; i < 8; ++i)
    amounts[i] = float(i) / 7.0f;
  SampledTable s(values);
  MPythonOracle power("tests/audio/kernels/osc_transform_oracle.py");
  power.Argument("power").FileArgument(MOracleFormat::RawBytes(values)).FileArgument(MOracleFormat::RawBytes(amounts));
  ASSERT_TRUE(power.Run()) << power.Error();
  std::vector<double> const powered = MOracleFormat::FromRawBytes<double>(power.Output());
  ASSERT_EQ(powered.size(), values.size());

  std::vector<float> positions = MKernelTest::UniformFloats(400, 0.0f, 1.0f, 53);
  MPythonOracle quantize("tests/audio/kernels/osc_transform_oracle.py");
  quantize.Argument("quantize")
      .FileArgument(MOracleFormat::RawBytes(positions))
      .FileArgument(MOracleFormat::RawBytes(amounts));
  ASSERT_TRUE(quantize.Run()) << quantize.Error();
  std::vector<double> const quantized = MOracleFormat::FromRawBytes<double>(quantize.Output());
  ASSERT_EQ(quantized.size(), positions.size());

  std::vector<float> ramp(MOscillatorInterpolator::GuardedSize);
  for (int i = -1; i < 8194; ++i)
    ramp[std::size_t(i + 1)] = float((i + 8192) % 8192) / 8192.0f;
  Table rampTable(ramp);
  for (int b = 0; b < 3; ++b)
  {
    std::vector<float> out(values.size());
    MKERNEL_TEST_BUILDS(MOscTransform_Power)
    [b].function(s.table.record, out.data(), s.positions.data(), amounts.data(), 0, 400, 0);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
      // The exponent 20^(2m − 1) is formed in float: its rounding moves a^e by about |e·ln a| units of 2^−24.
      double const e = std::pow(20.0, 2.0 * amounts[i] - 1.0);
      double const slack = 8.0 + 8.0 * e * std::fabs(std::log(std::fabs(double(values[i]))));
      EXPECT_NEAR(out[i], powered[i], std::fabs(powered[i]) * slack * 0x1p-24 + 1e-37)
          << "build " << b << ", v " << values[i] << ", m " << amounts[i];
    }
    // Quantize on a ramp reads back its quantised position; a position within an ulp of a step edge may land on
    // either side (the float N, the reciprocal estimate), anything else must match.
    MKERNEL_TEST_BUILDS(MOscTransform_Quantize)
    [b].function(rampTable.record, out.data(), positions.data(), amounts.data(), 0, 400, 0);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
      double const n = 100.0 * double(amounts[i]) * amounts[i] + 2.0;
      double const edge = std::fabs(double(positions[i]) * n - std::round(double(positions[i]) * n));
      if (edge > 1e-5)
      {
        EXPECT_NEAR(out[i], quantized[i], 4e-7) << "build " << b << ", p " << positions[i] << ", m " << amounts[i];
      }
    }
  }
}

TEST(MOscTransformShaping, ReverseMaximizeAndZeroUnderAgreeWithExactRationals)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  Table t(Guards::Wrap);
  // Positions and amounts on the sample grid (and the amounts of Maximize anywhere), so every rule is exact.
  std::vector<float> positions, gridAmounts;
  std::vector<float> amounts = MKernelTest::UniformFloats(203, 0.0f, 1.0f, 54);
  std::vector<float> const grid = MKernelTest::UniformFloats(406, 0.0f, 8192.0f, 55);
  for (int i = 0; i < 203; ++i)
  {
    positions.push_back(std::floor(grid[i]) / 8192.0f);
    gridAmounts.push_back(std::floor(grid[203 + i]) / 8192.0f);
  }
  positions[0] = 1.0f;
  positions[1] = 0.0f;
  gridAmounts[2] = positions[2];
  amounts[3] = std::fabs(Plain(0, t.record, {positions[3]})[0]); // ZeroUnder keeps a magnitude equal to m
  for (auto [kind, stem, m] :
       {std::tuple{"reverse", "Reverse", &gridAmounts}, std::tuple{"maximize", "Maximize", &amounts},
        std::tuple{"zeroUnder", "ZeroUnder", &amounts}})
  {
    MPythonOracle oracle("tests/audio/kernels/osc_transform_oracle.py");
    oracle.Argument("exact")
        .Argument(kind)
        .FileArgument(MOracleFormat::RawBytes(t.storage))
        .FileArgument(MOracleFormat::RawBytes(positions))
        .FileArgument(MOracleFormat::RawBytes(*m));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<float> const expected = MOracleFormat::FromRawBytes<float>(oracle.Output());
    for (int b = 0; b < 3; ++b)
    {
      std::vector<float> out(positions.size());
      Named(stem).builds[b].function(t.record, out.data(), positions.data(), m->data(), 0, int(positions.size()), 0);
      EXPECT_EQ(MKernelTest::FirstDifferenceAt(out, expected), -1) << kind << ", build " << b;
    }
  }
}

TEST(MOscTransformShaping, SelfAMOnASineAgreesWithNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<float> sine(MOscillatorInterpolator::GuardedSize);
  for (int i = -1; i < 8194; ++i)
    sine[std::size_t(i + 1)] = float(std::sin(2.0 * M_PI * double((i + 8192) % 8192) / 8192.0));
  Table t(sine);
  std::vector<float> const positions = MOscTest::Positions(513, 56);
  MPythonOracle oracle("tests/audio/kernels/osc_transform_oracle.py");
  oracle.Argument("sine").FileArgument(MOracleFormat::RawBytes(positions));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<double> const expected = MOracleFormat::FromRawBytes<double>(oracle.Output());
  ASSERT_EQ(expected.size(), positions.size());
  float const half = 0.5f;
  for (int b = 0; b < 3; ++b)
    for (char cubic : {char(0), char(1)})
    {
      std::vector<float> out(positions.size());
      MKERNEL_TEST_BUILDS(MOscTransform_SelfAM)
      [b].function(t.record, out.data(), positions.data(), &half, 30, 513, cubic);
      // Linear interpolation of a sine with 8192 samples per period errs by at most (2π/8192)²/8 ≈ 7.4e-8 per read
      // (the cubic less); the sum p + 0.5 rounds by up to 6e-8 of a period (3.7e-7 of the value); float roundings.
      for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-6) << "build " << b << ", cubic " << int(cubic) << ", p " << positions[i];
    }
}

TEST(MOscTransformShaping, MultiplyInPlaceAgreesWithNumpyFloat32)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<float> a = MKernelTest::UniformFloats(1001, -3.0f, 3.0f, 57);
  std::vector<float> b = MKernelTest::UniformFloats(1001, -3.0f, 3.0f, 58);
  a[0] = 1e-30f;
  b[0] = 1e-15f; // a subnormal product
  a[1] = 1e30f;
  b[1] = 1e20f; // overflow to infinity
  a[2] = -0.0f;
  MPythonOracle oracle("tests/audio/kernels/osc_transform_oracle.py");
  oracle.Argument("multiply").FileArgument(MOracleFormat::RawBytes(a)).FileArgument(MOracleFormat::RawBytes(b));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<float> const expected = MOracleFormat::FromRawBytes<float>(oracle.Output());
  std::vector<float> product = b;
  MPerformancePrimitives::MultiplyInPlace(a.data(), product.data(), 1001);
  EXPECT_EQ(MKernelTest::FirstDifferenceAt(product, expected), -1);
  // A count of 0 or less does nothing; the same array as both operands squares it.
  std::vector<float> const before = product;
  MPerformancePrimitives::MultiplyInPlace(a.data(), product.data(), 0);
  MPerformancePrimitives::MultiplyInPlace(a.data(), product.data(), -5);
  EXPECT_TRUE(MKernelTest::SameBits(product, before));
  std::vector<float> square = {3.0f, -0.5f};
  MPerformancePrimitives::MultiplyInPlace(square.data(), square.data(), 2);
  EXPECT_EQ(square, (std::vector<float>{9.0f, 0.25f}));
}
