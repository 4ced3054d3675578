// The warping transformations (pulse width, sync, async, bend and mirror): every build bit for bit against a
// scalar reference of its paths (block shape, fused steps, reciprocal estimate, lane approximations or library
// calls), the maps' edge values, the windows against scipy, the maps against long double, and hostile amounts
// that must keep every read inside the table.
#include "MLaneMathReference.h"
#include "MOscTestSupport.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernels.h"
#include "audio/kernels/MOscTransformTypes.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

namespace
{
  using MKernelTest::MulAdd;
  using MKernelTest::Rcp;
  using MOscTest::Guards;
  using MOscTest::Reader;
  namespace Lane = MLaneMathReference;

  using Transform = void (*)(MOscillatorInterpolator const&, float*, float const*, float const*, int, int, char);

  // Owns the samples together with the record that the kernels read through. The record holds a
  // raw pointer into `storage`, so the two must live and travel together: moving a Table keeps the
  // vector's buffer and thus the pointer, while a copy's pointer would still lead into the
  // source's buffer.
  struct Table
  {
    std::vector<float> storage;
    MOscillatorInterpolator record;
    // The pointer is set in the body, once `storage` holds the moved buffer. It starts one float
    // in, so table index -1 reaches storage index 0, the guard sample in front of the period.
    explicit Table(std::vector<float> values) : storage(std::move(values)) { record.Table = storage.data() + 1; }
    explicit Table(Guards g) : Table(MOscTest::PeriodTable(g)) {}
  };

  /// A table whose linear read returns the position itself (modulo one period): sample i holds i/8192, the guards
  /// continue the ramp.
  Table RampTable()
  {
    std::vector<float> t(MOscillatorInterpolator::GuardedSize);
    // Storage index 0 is the leading guard, hence the shift by one: index 0 holds -1/8192, index 1
    // holds 0 and index 4097 holds 0.5. Dividing by a power of two is exact here, so the ramp adds
    // no rounding of its own to what a test reads back.
    for (std::size_t i = 0; i < t.size(); ++i)
      t[i] = (float(i) - 1.0f) / 8192.0f;
    return Table(t);
  }

  float Max(float a, float b)
  {
    return a > b ? a : b;
  } // the lanes' maximum: the second operand for NaN
  // A NaN makes the comparison false and selects b, so Min(NaN, 1) is 1, where std::min with the
  // same order would hand back the NaN. The operand order at the call sites therefore matters.
  float Min(float a, float b)
  {
    return a < b ? a : b;
  }

  /// n/d as the vector bodies form it: estimate, then one Newton step (fused in the 8-wide builds).
  float Quotient(float n, float d, bool wide)
  {
    float const r = Rcp(d);
    float const q0 = n * r;
    // The residual n - d·q0 corrects the first quotient: a relative error e in the estimate r
    // shrinks to about e². The fused form skips the rounding of d·q0, so the two forms can differ
    // in the last bit and must stay separate.
    return wide ? std::fma(-r, std::fma(d, q0, -n), q0) : (n - d * q0) * r + q0;
  }

  /// n/d + k: Default adds k to n·r before the correction, the 8-wide builds after it.
  float QuotientPlus(float n, float d, float k, bool wide)
  {
    if (wide)
      return Quotient(n, d, true) + k;
    float const r = Rcp(d);
    float const q0 = n * r;
    // Adding k before the correction rounds at a different point from Quotient(...) + k. Merging
    // the two forms would be equal in algebra but not in bits.
    return (q0 + k) + (n - d * q0) * r;
  }

  // ---- The maps as each path computes them -------------------------------------------------------------------

  struct Sample
  {
    // The position and the amount that applies to it. Reference fills in the flags below, and the
    // maps pick their order of operations from them.
    float x, a;
    bool vector; ///< in a vector block (else a single sample)
    bool paired; ///< Default ASync with shift 0: inside the pairs of 4-lane blocks
    bool wide;
  };

  // Squeezes or stretches the two halves of the period around the split w = 0.98a + 0.01: [0, w]
  // maps to [0, 0.5], the rest to [0.5, 1]. For amounts in [0, 1] w stays about 0.01 away from
  // both ends, so neither divisor reaches 0. With a = 0.5, w is 0.5 and 0.3 maps to 0.15 / 0.5 =
  // 0.3. The position is a separate argument because MirrorPWM passes a mirrored one while keeping
  // the amount and path of `s`.
  float Pwm(Sample s, float x)
  {
    if (s.vector)
    {
      float const w = MulAdd(s.a, 0.98f, 0.01f, s.wide);
      return x <= w ? Quotient(0.5f * x, w, s.wide) : QuotientPlus(0.5f * (x - w), 1.0f - w, 0.5f, s.wide);
    }
    // Single samples keep g apart because the upper divisor is formed as 0.99 - g, not as 1 - w as
    // in the vector branch; the two can round differently.
    float const g = 0.98f * s.a;
    float const w = g + 0.01f;
    return x <= w ? (0.5f * x) / w : (0.5f * (x - w)) / (0.99f - g) + 0.5f;
  }

  // |2x - 1| runs from 1 at the start down to 0 in the middle and back to 1 at the end, so 0.25
  // and 0.75 both give 0.5.
  float Mirror(Sample s)
  {
    return std::fabs(MOscTest::MulSub(s.x, 2.0f, 1.0f, s.wide));
  }

  // Plays the whole period within [0, w], w = 0.99a + 0.01, and holds position 0 for the rest.
  // With a = 0, w is 0.01, so a position of 0.02 already gives 0.
  float Padded(Sample s)
  {
    float const w = MulAdd(s.a, 0.99f, 0.01f, s.wide);
    // Written as a negated comparison so that a NaN in the position or the split gives 0 too,
    // instead of reaching the division.
    if (!(s.x <= w))
      return 0.0f;
    return s.vector ? Quotient(s.x, w, s.wide) : s.x / w;
  }

  // Applies the exponent p = 2^argument either to x or, turned about, to 1 - x. For x = 0.5 and
  // argument 3, p is 8 and the results are 0.5^8 = 0.00390625 and 1 - 0.00390625 = 0.99609375. Max
  // keeps the second form from falling below 0 and turns a NaN into 0.
  float SmoothLibrary(float x, bool upper, float argument)
  {
    float const p = std::exp2(argument);
    return upper ? std::pow(x, p) : Max(1.0f - std::pow(1.0f - x, p), 0.0f);
  }

  // The exponent grows with the distance of the amount from 0.5: it is 1 at a = 0.5, which leaves
  // x as it is, and 8 at a = 0 and a = 1. Single samples compute its logarithm as 6a - 3, vector
  // lanes as (2a - 1)·3; these are equal in algebra but may round differently.
  float PwmSmooth(Sample s)
  {
    bool const upper = s.a >= 0.5f;
    if (!s.vector)
      return SmoothLibrary(s.x, upper, upper ? s.a * 6.0f - 3.0f : 3.0f - s.a * 6.0f);
    float const e = upper ? (s.a + s.a) + -1.0f : 1.0f - (s.a + s.a);
    if (!s.wide)
      return SmoothLibrary(s.x, upper, e * 3.0f);
    // Exp8 receives e without the factor 3, standing where the narrower branch takes exp2 of 3e.
    // The same clamp to 0 follows in the lower half.
    float const t = Lane::Pow(upper ? s.x : 1.0f - s.x, Lane::Exp8(e));
    return upper ? t : Max(1.0f - t, 0.0f);
  }

  // Speeds the position up by 1 + 15a, from 1 to 16 periods, and leaves the wrapping to the table
  // read: x = 0.078125 at a = 1 gives 1.25, which reads at 0.25. The fused form folds the added 1
  // into x·15a + x and rounds once less.
  float Sync(Sample s)
  {
    return s.wide ? std::fma(s.x, s.a * 15.0f, s.x) : (s.a * 15.0f + 1.0f) * s.x;
  }

  // Computes x + 15·a·x², so the period starts at the normal speed and accelerates; x = 0.5 at a =
  // 1 gives 0.5 + 3.75 = 4.25. The branches differ just in how the product is grouped and whether
  // the sum is fused, which is enough to change the last bits.
  float ASync(Sample s)
  {
    float const x = s.x, m = s.a;
    if (!s.vector)
      return MulAdd((x * x) * 15.0f, m, x, s.wide);
    if (s.wide)
      return std::fma((x * 15.0f) * m, x, x);
    // Inside a pair of blocks the amount is scaled by 15 first and then meets x²; a lone block
    // scales x² first. A sample's bits can therefore depend on which group it falls into, hence
    // `paired`.
    return s.paired ? (m * 15.0f) * (x * x) + x : ((x * x) * 15.0f) * m + x;
  }

  // Bends both halves towards or away from the middle with the exponent e^(8a - 4), which is 1 at
  // a = 0.5. The upper half is the lower one turned about: at a = 0.5, x = 0.8 gives u = 0.4 and 1
  // - 0.2 = 0.8. Folding keeps the base u in [0, 1] for positions in that range.
  float Bend(Sample s)
  {
    float const x = s.x;
    float const u = x <= 0.5f ? x + x : 2.0f - (x + x);
    float const argument = s.a * 8.0f - 4.0f;
    float const v = s.vector && s.wide ? Lane::Pow(u, Lane::Exp(argument)) : std::pow(u, std::exp(argument));
    // Min caps the upper half at 1 and also yields 1 if v is NaN.
    return x <= 0.5f ? 0.5f * v : Min(1.0f - 0.5f * v, 1.0f);
  }

  // The sum is left unwrapped, up to 2 for inputs in [0, 1]; the table read takes it modulo one
  // period.
  float Phase(Sample s)
  {
    return s.a + s.x;
  }

  // Fits two full periods into one, the first over [0, p) and the second over [p, 1]. With a =
  // 0.5, p is 0.5, so 0.25 and 0.75 both map to 0.5. The comparison is strict, so x = p starts the
  // second period: (p - 1)/(1 - p) + 1 = 0.
  float MirrorDouble(Sample s)
  {
    float const x = s.x;
    if (!s.vector)
    {
      float const g = 0.98f * s.a;
      float const p = g + 0.01f;
      return x < p ? x / p : (x - 1.0f) / (0.99f - g) + 1.0f;
    }
    float const p = MulAdd(s.a, 0.98f, 0.01f, s.wide);
    return x < p ? Quotient(x, p, s.wide) : QuotientPlus(x - 1.0f, 1.0f - p, 1.0f, s.wide);
  }

  // Uses the exponent scheme of PwmSmooth on the mirrored position h, but clamps the upper form as
  // well, to at most 1. At a = 1 and x = 0.25, h is 0.5 and the result 0.5^8 = 0.00390625.
  float MirrorSmooth(Sample s)
  {
    float const h = Mirror(s);
    bool const upper = s.a >= 0.5f;
    // Shared by single samples and Default's lanes, which differ in how they form the exponent k.
    // The 8-wide lanes repeat the same clamps below around the lane approximation of pow.
    auto finish = [&](float k) { return upper ? Min(std::pow(h, k), 1.0f) : Max(1.0f - std::pow(1.0f - h, k), 0.0f); };
    if (!s.vector)
      return finish(std::exp2(upper ? s.a * 6.0f + -3.0f : 3.0f - s.a * 6.0f));
    float const e = upper ? (s.a + s.a) + -1.0f : 1.0f - (s.a + s.a);
    if (!s.wide)
      return finish(std::exp2(e * 3.0f));
    float const t = Lane::Pow(upper ? h : 1.0f - h, Lane::Exp8(e));
    return upper ? Min(t, 1.0f) : Max(1.0f - t, 0.0f);
  }

  // Turns a cosine into a window value: 1 gives 0, 0 gives 0.5 and -1 gives 1.
  float HalfMinusHalf(float c, bool wide)
  {
    return wide ? std::fma(c, -0.5f, 0.5f) : c * -0.5f + 0.5f;
  }
  // The double overload serves the single-sample windows, which stay in double until the final
  // conversion to float. Passing a float cosine there would silently pick the other overload and
  // change the bits.
  double HalfMinusHalf(double c, bool wide)
  {
    return wide ? std::fma(c, -0.5, 0.5) : c * -0.5 + 0.5;
  }

  // Rises from 0 to 1 over the first quarter, stays at 1 and falls back to 0 over the last
  // quarter. At x = 0.125 the angle is about π/2 and the window 0.5.
  float QuarterWindow(float x, bool vector, bool wide)
  {
    if (vector)
    {
      float const d = x - 0.5f;
      // From the middle on, the angle is measured from x = 0.5, so it is about π at 0.75 and 2π at
      // 1, where the window closes again.
      float const a = x < 0.5f ? x * 12.566371f : d * 12.566371f;
      float const c = wide ? Lane::Cos(a) : std::cos(a);
      // The comparison is strict: at exactly 0.25 and 0.75 the lanes give a plain 1 rather than a
      // rounded cosine. EdgeValues relies on this.
      return 0.25f < std::fabs(d) ? HalfMinusHalf(c, wide) : 1.0f;
    }
    // Single samples work in double and choose the plateau by comparing x itself. Subtracting half
    // the factor in the last quarter gives the same angle as measuring from the middle.
    double a;
    if (x < 0.25f)
      a = double(x) * 12.566370614359172;
    else if (x > 0.75f)
      a = MulAdd(double(x), 12.566370614359172, -6.283185307179586, wide);
    else
      return 1.0f;
    return static_cast<float>(HalfMinusHalf(std::cos(a), wide));
  }

  // A raised cosine over the whole period: 0 at both ends, 0.5 at the quarter points and 1 in the
  // middle.
  float FullWindow(float x, bool vector, bool wide)
  {
    if (vector)
      return HalfMinusHalf(wide ? Lane::Cos(x * 6.2831855f) : std::cos(x * 6.2831855f), wide);
    return static_cast<float>(HalfMinusHalf(std::cos(double(x) * 6.283185307179586), wide));
  }

  // The sine of the Sync position, sin(2πx·(1 + 15a)). The scaling is fused for single samples of
  // the wide builds too, while the lane approximation of the sine is confined to their vector
  // blocks.
  float SyncSine(Sample s)
  {
    float const w = s.x * 6.2831855f;
    float const a = s.wide ? std::fma(w, s.a * 15.0f, w) : w * (s.a * 15.0f + 1.0f);
    return s.vector && s.wide ? Lane::Sin(a) : std::sin(a);
  }

  enum class Shape
  {
    Warp,       ///< out = T(map)
    Quarter,    ///< out = T(map)·Wq(x)
    Full,       ///< out = T(map)·Wf(x)
    Modulation, ///< out = T(x)·sine
  };

  struct Kernel
  {
    char const* name;
    int type;
    // Index 0 is the Default build; 1 and 2 are the AVX2 and AVX-512 ones, which share one
    // reference with `wide` set. The tests rely on this order through `b != 0`.
    std::array<MKernelTest::Build<Transform>, 3> builds;
    MKernelPointer<MOscTransformFunction> const* pointer;
    Shape shape;
    // For the windowed and plain warps this gives the position to read at; for Modulation it gives
    // the factor applied to a read at the unwarped position.
    std::function<float(Sample)> map;
  };

  std::vector<Kernel> const& Kernels()
  {
    // Built once on first use and kept for the whole run, so the references handed out by Named
    // stay valid.
    static std::vector<Kernel> const kernels = {
        {"PWM", 1, MKERNEL_TEST_BUILDS(MOscTransform_PWM), &MOscTransform_PWMPtr, Shape::Warp,
         [](Sample s) { return Pwm(s, s.x); }},
        {"PWMSmooth", 2, MKERNEL_TEST_BUILDS(MOscTransform_PWMSmooth), &MOscTransform_PWMSmoothPtr, Shape::Warp,
         PwmSmooth},
        {"PWMPadded", 3, MKERNEL_TEST_BUILDS(MOscTransform_PWMPadded), &MOscTransform_PWMPaddedPtr, Shape::Warp,
         Padded},
        {"Sync", 4, MKERNEL_TEST_BUILDS(MOscTransform_Sync), &MOscTransform_SyncPtr, Shape::Warp, Sync},
        {"SyncWindow", 5, MKERNEL_TEST_BUILDS(MOscTransform_SyncWindow), &MOscTransform_SyncWindowPtr, Shape::Quarter,
         Sync},
        {"SyncWindowFull", 6, MKERNEL_TEST_BUILDS(MOscTransform_SyncWindowFull), &MOscTransform_SyncWindowFullPtr,
         Shape::Full, Sync},
        {"SyncAM", 7, MKERNEL_TEST_BUILDS(MOscTransform_SyncAM), &MOscTransform_SyncAMPtr, Shape::Modulation, SyncSine},
        {"ASync", 8, MKERNEL_TEST_BUILDS(MOscTransform_ASync), &MOscTransform_ASyncPtr, Shape::Warp, ASync},
        {"ASyncWindow", 9, MKERNEL_TEST_BUILDS(MOscTransform_ASyncWindow), &MOscTransform_ASyncWindowPtr,
         Shape::Quarter, ASync},
        {"ASyncWindowFull", 10, MKERNEL_TEST_BUILDS(MOscTransform_ASyncWindowFull), &MOscTransform_ASyncWindowFullPtr,
         Shape::Full, ASync},
        {"Bend", 11, MKERNEL_TEST_BUILDS(MOscTransform_Bend), &MOscTransform_BendPtr, Shape::Warp, Bend},
        {"Phase", 12, MKERNEL_TEST_BUILDS(MOscTransform_Phase), &MOscTransform_PhasePtr, Shape::Warp, Phase},
        {"MirrorDouble", 13, MKERNEL_TEST_BUILDS(MOscTransform_MirrorDouble), &MOscTransform_MirrorDoublePtr,
         Shape::Warp, MirrorDouble},
        {"MirrorPWM", 14, MKERNEL_TEST_BUILDS(MOscTransform_MirrorPWM), &MOscTransform_MirrorPWMPtr, Shape::Warp,
         [](Sample s) { return Pwm(s, Mirror(s)); }},
        {"MirrorSmooth", 15, MKERNEL_TEST_BUILDS(MOscTransform_MirrorSmooth), &MOscTransform_MirrorSmoothPtr,
         Shape::Warp, MirrorSmooth},
    };
    return kernels;
  }

  /// The kernel's output as build `wide` computes it: the map, the read (vector lanes for the first count & ~3,
  /// single samples after) and the window or sine, each on its own path.
  std::vector<float> Reference(Kernel const& k, Reader const& ref, std::vector<float> const& positions,
                               std::vector<float> const& amounts, int shift, bool cubic)
  {
    int const count = static_cast<int>(positions.size());
    int const vectors = count & ~3;
    // Example: 13 samples at shift 0 in Default give samples 0 to 7 as a pair of blocks, 8 to 11
    // as a lone block and 12 as a single sample. With any other shift, or in a wide build, nothing
    // counts as paired.
    int const paired = shift == 0 && !ref.wide ? count & ~7 : 0;
    std::vector<float> out(positions.size());
    for (int i = 0; i < count; ++i)
    {
      // Sample i takes amount i >> shift, so shift 2 gives four neighbours the same amount, and
      // shift 30 gives index 0 for all the counts tested here.
      Sample const s{positions[i], amounts[std::size_t(unsigned(i) >> shift)], i < vectors, i < paired, ref.wide};
      float const read = s.vector ? ref.VectorAt(cubic, k.shape == Shape::Modulation ? s.x : k.map(s))
                                  : ref.ScalarAt(cubic, k.shape == Shape::Modulation ? s.x : k.map(s));
      // The windows are evaluated at the original position, not the warped one, so they close at
      // the ends of the period however often the warp has run through the table.
      switch (k.shape)
      {
      case Shape::Warp:
        out[i] = read;
        break;
      case Shape::Quarter:
        out[i] = QuarterWindow(s.x, s.vector, s.wide) * read;
        break;
      case Shape::Full:
        out[i] = FullWindow(s.x, s.vector, s.wide) * read;
        break;
      case Shape::Modulation:
        out[i] = k.map(s) * read;
        break;
      }
    }
    return out;
  }

  template<typename F>
  std::vector<float> Transformed(F const& f, Table const& t, std::vector<float> const& positions,
                                 std::vector<float> const& amounts, int shift, bool cubic)
  {
    // The output is sized from the positions, so a call covers them all. The caller must supply at
    // least ((count - 1) >> shift) + 1 amounts; one is enough at shift 30.
    std::vector<float> out(positions.size());
    f(t.record, out.data(), positions.data(), amounts.data(), shift, static_cast<int>(positions.size()), cubic ? 1 : 0);
    return out;
  }

  /// Positions in [0, 1] with the ends, the quarter points and the middle planted among them.
  std::vector<float> TestPositions(int count, unsigned seed)
  {
    std::vector<float> p = MOscTest::Positions(std::size_t(count), seed);
    float const planted[] = {0.0f, 1.0f, 0.25f, 0.5f, 0.75f, 0.01f, 0.99f, 0.005f};
    // The eight planted values take indices 0, 3, … 21 and then repeat. A step of 3 spreads them
    // over all four lanes and leaves random positions between them.
    for (int i = 0; i < count; i += 3)
      p[std::size_t(i)] = planted[(i / 3) % 8];
    return p;
  }

  /// Amounts in [0, 1] with 0, ½ and 1 planted, enough for `count` samples under `shift`.
  std::vector<float> TestAmounts(int count, int shift, unsigned seed)
  {
    // The index of the last sample's amount plus one: 9 samples at shift 2 need (8 >> 2) + 1 = 3.
    // An empty run still gets one amount, so the vector is not empty.
    std::size_t const n = std::size_t(count > 0 ? (unsigned(count - 1) >> shift) + 1 : 1);
    std::vector<float> a = MKernelTest::UniformFloats(n, 0.0f, 1.0f, seed);
    float const planted[] = {0.5f, 0.0f, 1.0f, 0.25f, 0.75f};
    for (std::size_t i = 0; i < n; i += 2)
      a[i] = planted[(i / 2) % 5];
    return a;
  }
} // namespace

TEST(MOscTransformWarping, EveryBuildFollowsItsPathsBitForBit)
{
  for (Guards g : {Guards::Wrap, Guards::Edge})
  {
    Table const t(g);
    for (Kernel const& k : Kernels())
      for (int b = 0; b < 3; ++b)
      {
        // An assertion rather than a skip: a machine that lacks an instruction set fails here
        // instead of passing with builds left unchecked.
        ASSERT_TRUE(MKernelTest::Required(k.builds[b].minimumLevel)) << "every build runs on the test machines";
        Reader const ref{t.record.Table, b != 0};
        for (int count : MKernelTest::BlockCounts())
          for (int shift : {0, 2, 30})
            for (bool cubic : {false, true})
            {
              // The seeds depend on count and shift alone, so all kernels and builds meet the same
              // inputs and a reported difference can be reproduced.
              auto const positions = TestPositions(count, unsigned(count + 7 * shift));
              auto const amounts = TestAmounts(count, shift, unsigned(count * 3 + shift));
              auto const got = Transformed(k.builds[b].function, t, positions, amounts, shift, cubic);
              auto const expected = Reference(k, ref, positions, amounts, shift, cubic);
              auto const at = MKernelTest::FirstDifferenceAt(got, expected);
              // The message indexes the vectors with `at`, which is sound because GoogleTest
              // evaluates the streamed operands just when the assertion fails, and -1 is the value
              // that passes.
              ASSERT_EQ(at, -1) << k.name << ' ' << k.builds[b].name << ", count " << count << ", shift " << shift
                                << (cubic ? ", cubic" : ", linear") << ": sample " << at << " position "
                                << positions[std::size_t(at)] << " gives " << got[std::size_t(at)] << ", expected "
                                << expected[std::size_t(at)];
            }
      }
  }
}

TEST(MOscTransformWarping, AVX512EqualsAVX2AndTheTypeTableAndPointersRunTheKernels)
{
  Table const t(Guards::Wrap);
  auto const positions = TestPositions(1025, 3);
  for (int shift : {0, 30})
  {
    auto const amounts = TestAmounts(1025, shift, 4);
    for (Kernel const& k : Kernels())
    {
      // This must stop the test on a mismatch, since the returned pointer is dereferenced below.
      ASSERT_EQ(MOscTransformForType(k.type), k.pointer) << k.name;
      EXPECT_TRUE(MKernelTest::SameBits(Transformed(k.builds[1].function, t, positions, amounts, shift, true),
                                        Transformed(k.builds[2].function, t, positions, amounts, shift, true)))
          << k.name;
      auto const viaTable = Transformed(*MOscTransformForType(k.type), t, positions, amounts, shift, false);
      auto const viaPointer = Transformed(*k.pointer, t, positions, amounts, shift, false);
      EXPECT_TRUE(MKernelTest::SameBits(viaTable, viaPointer)) << k.name;
      int const level = MSystemInformationBase::GetInstructionSet();
      // Checks that the dispatch pointer ran the build meant for this processor, by comparing its
      // bits with those of the build selected at this level.
      for (int b = 0; b < 3; ++b)
        if (MKernelTest::Build<Transform>::ChosenAt(b, level))
        {
          EXPECT_TRUE(
              MKernelTest::SameBits(viaPointer, Transformed(k.builds[b].function, t, positions, amounts, shift, false)))
              << k.name << " at level " << level;
        }
    }
  }
}

namespace
{
  Kernel const& Named(std::string const& name)
  {
    for (Kernel const& k : Kernels())
      if (name == k.name)
        return k;
    // A misspelt name in a test's list throws and fails that test instead of quietly checking
    // another kernel.
    throw std::invalid_argument(name);
  }

  Table OnesTable()
  {
    // Interpolating between ones gives 1 wherever the read lands, so the output is the window or
    // sine factor alone.
    return Table(std::vector<float>(MOscillatorInterpolator::GuardedSize, 1.0f));
  }

  struct EdgeCase
  {
    char const* kernel;
    bool ramp; ///< ramp table (the output is the warped position modulo 1), else all ones (the output is the factor)
    float amount, position, expected;
    bool everyPath;     ///< exact in the vector blocks of every build too
    bool defaultVector; ///< exact in Default's vector blocks too
  };
} // namespace

TEST(MOscTransformWarping, EdgeValues)
{
  // Computed in float with the single-sample path's own steps, so that the position equals the
  // split and x <= w holds with equality, giving 0.5. A literal 0.99f need not have the same bits.
  float const pwmSplitAtOne = 0.98f * 1.0f + 0.01f;
  EdgeCase const cases[] = {
      {"PWM", true, 0.5f, 0.3f, 0.3f, false, false},
      {"PWM", true, 0.0f, 0.01f, 0.5f, false, false},
      {"PWM", true, 1.0f, pwmSplitAtOne, 0.5f, false, false},
      {"PWMPadded", true, 0.0f, 0.5f, 0.0f, true, true},
      {"PWMPadded", true, 0.0f, 0.02f, 0.0f, true, true},
      {"PWMPadded", true, 1.0f, 0.375f, 0.375f, false, false},
      {"MirrorPWM", true, 0.5f, 0.0f, 0.0f, false, false}, // 1, wrapped to the first sample
      {"MirrorPWM", true, 0.3f, 0.5f, 0.0f, true, true},
      {"PWMSmooth", true, 1.0f, 0.5f, 0.00390625f, false, true},
      {"PWMSmooth", true, 0.0f, 0.5f, 0.99609375f, false, true},
      {"PWMSmooth", true, 0.7f, 0.0f, 0.0f, true, true},
      {"PWMSmooth", true, 0.5f, 0.3f, 0.3f, false, true},
      {"Sync", true, 0.0f, 0.3f, 0.3f, true, true},
      {"Sync", true, 1.0f, 0.25f, 0.0f, true, true}, // 4 periods
      {"Sync", true, 1.0f, 0.078125f, 0.25f, true, true},
      {"SyncWindow", false, 0.0f, 0.0f, 0.0f, true, true},
      {"SyncWindow", false, 0.0f, 1.0f, 0.0f, true, true},
      {"SyncWindow", false, 0.0f, 0.25f, 1.0f, true, true},
      {"SyncWindow", false, 0.0f, 0.75f, 1.0f, true, true},
      {"SyncWindowFull", false, 0.0f, 0.0f, 0.0f, true, true},
      {"SyncWindowFull", false, 0.0f, 1.0f, 0.0f, true, true},
      {"SyncWindowFull", false, 0.0f, 0.5f, 1.0f, true, true},
      {"ASyncWindow", false, 0.6f, 1.0f, 0.0f, true, true},
      {"ASyncWindowFull", false, 0.6f, 0.0f, 0.0f, true, true},
      {"SyncAM", false, 0.4f, 0.0f, 0.0f, true, true},
      {"ASync", true, 1.0f, 0.5f, 0.25f, true, true}, // 4.25
      {"ASync", true, 0.0f, 0.3f, 0.3f, true, true},
      {"Bend", true, 1.0f, 0.0f, 0.0f, true, true},
      {"Bend", true, 0.0f, 0.5f, 0.5f, true, true},
      {"Bend", true, 0.8f, 1.0f, 0.0f, true, true}, // 1, wrapped
      {"Bend", true, 0.5f, 0.3f, 0.3f, false, true},
      {"Phase", true, 1.0f, 1.0f, 0.0f, true, true}, // 2, wrapped
      {"Phase", true, 0.0f, 0.3f, 0.3f, true, true},
      {"MirrorDouble", true, 0.5f, 0.25f, 0.5f, false, false},
      {"MirrorDouble", true, 0.5f, 0.5f, 0.0f, false, false},
      {"MirrorDouble", true, 0.5f, 0.75f, 0.5f, false, false},
      {"MirrorSmooth", true, 1.0f, 0.25f, 0.00390625f, false, true},
      {"MirrorSmooth", true, 0.0f, 0.25f, 0.99609375f, false, true},
      {"MirrorSmooth", true, 0.5f, 0.25f, 0.5f, false, true},
      {"MirrorSmooth", true, 0.3f, 0.5f, 0.0f, true, true},
      {"MirrorSmooth", true, 0.9f, 1.0f, 0.0f, true, true}, // 1, wrapped
  };
  Table const ramp = RampTable();
  Table const ones = OnesTable();
  for (EdgeCase const& c : cases)
  {
    Kernel const& k = Named(c.kernel);
    for (int b = 0; b < 3; ++b)
      for (int count : {3, 8}) // single samples only, vector blocks only
      {
        std::vector<float> const positions(std::size_t(count), c.position);
        auto const out = Transformed(k.builds[b].function, c.ramp ? ramp : ones, positions, {c.amount}, 30, false);
        // Single samples must match exactly in all builds. Vector blocks must do so where the
        // case's flags say so; otherwise reciprocal estimates or lane approximations are allowed
        // the 2e-5 below.
        bool const exact = count == 3 || c.everyPath || (b == 0 && c.defaultVector);
        for (float v : out)
        {
          if (exact)
            EXPECT_EQ(v, c.expected) << c.kernel << ' ' << k.builds[b].name << " amount " << c.amount << " at "
                                     << c.position << (count == 3 ? ", single" : ", vector");
          else
            EXPECT_NEAR(v, c.expected, 2e-5)
                << c.kernel << ' ' << k.builds[b].name << " amount " << c.amount << " at " << c.position << ", vector";
        }
      }
  }
}

TEST(MOscTransformWarping, CountsAndShifts)
{
  Table const t(Guards::Wrap);
  auto const positions = TestPositions(40, 9);
  std::vector<float> const amounts = {0.2f, 0.9f, 0.4f, 0.6f, 0.1f, 0.8f, 0.3f, 0.7f, 0.5f, 0.0f};
  for (Kernel const& k : Kernels())
    for (int b = 0; b < 3; ++b)
    {
      // Nothing is written for counts of 0 or less.
      std::vector<float> out(4, 7.0f);
      // The smallest int is included because arithmetic such as count - 1 would overflow on it.
      for (int count : {0, -1, std::numeric_limits<int>::min()})
        k.builds[b].function(t.record, out.data(), positions.data(), amounts.data(), 0, count, 1);
      EXPECT_EQ(out, std::vector<float>(4, 7.0f)) << k.name;
      // Shift 30: every sample takes amounts[0], as a call with that amount repeated does (shift 1, so Default ASync
      // groups alike).
      std::vector<float> const first(positions.size(), amounts[0]);
      EXPECT_TRUE(MKernelTest::SameBits(Transformed(k.builds[b].function, t, positions, amounts, 30, true),
                                        Transformed(k.builds[b].function, t, positions, first, 1, true)))
          << k.name << ' ' << k.builds[b].name;
      // Shift 2: four samples share each amount.
      std::vector<float> spread(positions.size());
      // Forty samples at shift 2 use indices 0 to 9, exactly the ten amounts listed, so writing
      // them out per sample must give the same result.
      for (std::size_t i = 0; i < spread.size(); ++i)
        spread[i] = amounts[i >> 2];
      auto const shifted = Transformed(k.builds[b].function, t, positions, amounts, 2, false);
      auto const unshifted = Transformed(k.builds[b].function, t, positions, spread, 0, false);
      // Default ASync groups shift 0 differently in its pairs of blocks; everything else agrees bit for bit.
      if (std::string(k.name).find("ASync") == std::string::npos || b != 0)
      {
        EXPECT_TRUE(MKernelTest::SameBits(shifted, unshifted)) << k.name << ' ' << k.builds[b].name;
      }
      // The cubic flag switches the final read.
      EXPECT_FALSE(MKernelTest::SameBits(Transformed(k.builds[b].function, t, positions, amounts, 2, false),
                                         Transformed(k.builds[b].function, t, positions, amounts, 2, true)))
          << k.name;
    }
}

namespace
{
  long double Frac(long double p)
  {
    // Gives the part of p in [0, 1), as the periodic ramp table does: 4.25 becomes 0.25 and 2
    // becomes 0.
    return p - std::floor(p);
  }

  /// The warp of each warping kernel in long double.
  long double ExactMap(std::string const& name, long double x, long double a)
  {
    // Selected by the names in Kernels(). The last formula has no test of its own, so a new warp
    // kernel needs a branch above it or it would be measured against MirrorDouble.
    if (name == "PWM" || name == "MirrorPWM")
    {
      long double const u = name == "PWM" ? x : std::fabs(2 * x - 1);
      long double const w = 0.98L * a + 0.01L;
      return u <= w ? 0.5L * u / w : 0.5L * (u - w) / (1 - w) + 0.5L;
    }
    if (name == "PWMPadded")
    {
      long double const w = 0.99L * a + 0.01L;
      return x <= w ? x / w : 0;
    }
    if (name == "PWMSmooth" || name == "MirrorSmooth")
    {
      long double const g = name == "PWMSmooth" ? x : std::fabs(2 * x - 1);
      long double const p = std::pow(2.0L, 3 * std::fabs(2 * a - 1));
      return a >= 0.5L ? std::pow(g, p) : 1 - std::pow(1 - g, p);
    }
    if (name == "Sync")
      return x * (1 + 15 * a);
    if (name == "ASync")
      return x + 15 * a * x * x;
    if (name == "Bend")
    {
      long double const e = std::exp(8 * a - 4);
      return x <= 0.5L ? 0.5L * std::pow(2 * x, e) : 1 - 0.5L * std::pow(2 - 2 * x, e);
    }
    if (name == "Phase")
      return a + x;
    long double const p = 0.98L * a + 0.01L; // MirrorDouble
    return x < p ? x / p : 1 + (x - 1) / (1 - p);
  }
} // namespace

TEST(MOscTransformWarping, MapsAgreeWithLongDouble)
{
  Table const ramp = RampTable();
  Table const ones = OnesTable();
  int const count = 203; // vector blocks and three single samples
  auto const positions = MOscTest::Positions(count, 21);
  auto const amounts = MKernelTest::UniformFloats(count, 0.0f, 1.0f, 22);
  for (Kernel const& k : Kernels())
  {
    // Windowed kernels are left out because their output is scaled by the window; they use the
    // same Sync and ASync maps as the plain kernels checked here.
    if (k.shape != Shape::Warp && k.shape != Shape::Modulation)
      continue;
    for (int b = 0; b < 3; ++b)
    {
      auto const out =
          Transformed(k.builds[b].function, k.shape == Shape::Warp ? ramp : ones, positions, amounts, 0, false);
      for (int i = 0; i < count; ++i)
      {
        long double const x = positions[std::size_t(i)], a = amounts[std::size_t(i)];
        if (k.shape == Shape::Modulation)
        {
          // With the table of ones, SyncAM's output is the bare sine, so it is compared with the
          // sine of the full angle, without wrapping.
          long double const angle = 2 * 3.14159265358979323846264338327950288L * x * (1 + 15 * a);
          EXPECT_NEAR(out[std::size_t(i)], std::sin(angle), 4e-5) << k.name << ' ' << k.builds[b].name << " " << i;
          continue;
        }
        long double const p = Frac(ExactMap(k.name, x, a));
        if (p < 1e-4L || p > 1 - 1e-4L)
          continue; // a rounding may land on either side of the wrap
        EXPECT_NEAR(out[std::size_t(i)], p, 2e-5) << k.name << ' ' << k.builds[b].name << " x "
                                                  << positions[std::size_t(i)] << " a " << amounts[std::size_t(i)];
      }
    }
  }
}

TEST(MOscTransformWarping, WindowsAgreeWithScipy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  int const n = 1025; // positions k/1024, exact in float
  // The values travel as hexadecimal floats, which keep all bits of the doubles. A Tukey window of
  // 0.5 tapers a quarter of the period at each end, like QuarterWindow, and Hann matches
  // FullWindow.
  MPythonOracle oracle = MPythonOracle::Inline("import sys\n"
                                               "from scipy.signal import windows\n"
                                               "n = int(sys.argv[1])\n"
                                               "for w in (windows.tukey(n, 0.5), windows.hann(n)):\n"
                                               "    print(' '.join(x.hex() for x in w))\n");
  oracle.Argument(std::to_string(n));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  std::vector<double> tukey(n), hann(n);
  for (auto* w : {&tukey, &hann})
    for (double& v : *w)
    {
      // Each word is read as text and converted by strtod, which accepts the hexadecimal form.
      std::string text;
      answer >> text;
      v = std::strtod(text.c_str(), nullptr);
    }
  // A missing word leaves the stream failed, so an answer with fewer than 2 × 1025 values is
  // caught before any comparison.
  ASSERT_TRUE(answer) << "short oracle answer";
  Table const ones = OnesTable();
  std::vector<float> positions(n);
  for (int i = 0; i < n; ++i)
    positions[std::size_t(i)] = float(i) / float(n - 1);
  for (int b = 0; b < 3; ++b)
    for (int count : {n, 3}) // vector blocks with a single-sample tail, single samples only
      for (char const* name : {"SyncWindow", "ASyncWindow", "SyncWindowFull", "ASyncWindowFull"})
      {
        Kernel const& k = Named(name);
        std::vector<float> const p(positions.begin(), positions.begin() + count);
        // Amount 0: both maps leave the position, the table reads 1, the output is the window.
        auto const out = Transformed(k.builds[b].function, ones, p, std::vector<float>{0.0f}, 30, false);
        auto const& expected = k.shape == Shape::Quarter ? tukey : hann;
        for (int i = 0; i < count; ++i)
          EXPECT_NEAR(out[std::size_t(i)], expected[std::size_t(i)], 1.5e-6)
              << name << ' ' << k.builds[b].name << " at " << p[std::size_t(i)];
      }
}

TEST(MOscTransformWarping, HostileAmountsKeepEveryReadInsideTheTable)
{
  constexpr float inf = std::numeric_limits<float>::infinity();
  // The fractions bring a split close to an end of the period, where a divisor nears 0: -0.01/0.98
  // makes the PWM split about 0, 0.99/0.98 makes it about 1, and -0.01/0.99 does the former for
  // PWMPadded. The others push positions far out or make them infinite or NaN.
  float const hostile[] = {
      -1.0f, -0.01f / 0.98f, -0.01f / 0.99f, 0.99f / 0.98f, 2.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
  auto const positions = TestPositions(21, 31);
  // The table is placed against one guard at a time, so reads before its start and past its end
  // are covered in separate passes.
  for (auto guard : {MKernelTest::GuardedFloats::Guard::BeforeStart, MKernelTest::GuardedFloats::Guard::AfterEnd})
  {
    MKernelTest::GuardedFloats table(MOscTest::PeriodTable(Guards::Edge), guard);
    MOscillatorInterpolator record;
    record.Table = table.get() + 1;
    for (Kernel const& k : Kernels())
      for (int b = 0; b < 3; ++b)
        for (int count : {1, 4, 9, 21})
          for (float a : hostile)
            for (char cubic : {char(0), char(1)})
            {
              std::vector<float> out(static_cast<std::size_t>(count));
              // Shift 30 makes all samples use the single amount at &a. The outputs are not
              // compared; the test is about where the kernels read.
              k.builds[b].function(record, out.data(), positions.data(), &a, 30, count, cubic);
            }
  }
}
