// The float arithmetic and ramp kernels as callers reach them, through their pointers, at the forced instruction-set
// level CTest runs this program with (7: Default build, 8: AVX2, 9: AVX512): selection and the documented edge values.
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
  /// True where the selected build fuses multiply-adds and splits ramps over 8 lanes.
  bool Wide() { return MSystemInformationBase::GetInstructionSet() >= 8; }

  // Searches the kernel registry by full name, such as "MArray_NegI_Float", comparing text rather
  // than pointers. Returns null for an unknown name, which the caller has to check before use.
  MKernelTesting::Entry const* Find(std::string const& stem)
  {
    int count = 0;
    MKernelTesting::Entry const* entries = MKernelTesting::Entries(count);
    for (int i = 0; i < count; ++i)
      if (stem == entries[i].stem)
        return &entries[i];
    return nullptr;
  }

  using MKernelTest::SameBits;

  // The square of this value is 1 + 2^-11 + 2^-24. Floats between 1 and 2 are 2^-23 apart, so the
  // last term is exactly half a spacing, and the tie rounds to the even neighbour 1 + 2^-11.
  float const OnePlus2m12 = 1.0f + 0x1p-12f;
  // The negative of that rounded square. Adding it leaves 0 if the product was rounded first, and
  // the lost 2^-24 if the multiply-add was fused.
  float const MinusOnePlus2m11 = -(1.0f + 0x1p-11f);
}

// Puts every pointer back to its dispatcher, calls through it twice and checks which build it
// holds after each call. Two of the calls pass a negative count instead of 0, which must write
// nothing either.
TEST(ArrayArithmeticPointers, FirstCallThroughEachPointerSelectsTheLevelsBuild)
{
  // Shared by all the calls. The arguments are chosen so that processing even one element would
  // change a or b: the limits 5 to 6, for example, would turn a into 5.
  float a[1] = {1.0f}, b[1] = {2.0f};
  float const x[1] = {3.0f}, y[1] = {4.0f};
  // A first call of count 0 through every pointer: it must select, and it must write nothing.
  std::pair<char const*, std::function<void()>> const calls[] = {
    {"MArray_IsAboveThresholdAbs_Float", [&] { EXPECT_FALSE(MArray_IsAboveThresholdAbs_FloatPtr(x, 0, 0.0f)); }},
    {"MArray_NegI_Float", [&] { MArray_NegI_FloatPtr(a, 0); }},
    {"MArray_CopyIncreasing_Float", [&] { MArray_CopyIncreasing_FloatPtr(a, 0, 5.0, 1.0); }},
    {"MArray_Mod1_Float", [&] { MArray_Mod1_FloatPtr(a, x, 0); }},
    {"MArray_SubtractFrom_Float", [&] { MArray_SubtractFrom_FloatPtr(a, x, 0, 1.0f); }},
    {"MArray_Limit_Float", [&] { MArray_Limit_FloatPtr(a, x, 0, 5.0f, 6.0f); }},
    {"MArray_LimitNaNToZero_Float", [&] { MArray_LimitNaNToZero_FloatPtr(a, x, 0, 5.0f, 6.0f); }},
    {"MArray_LimitNaNToZeroChannels_Float", [&] {
       float* channels[2] = {a, b};
       MArray_LimitNaNToZeroChannels_FloatPtr(channels, 2, 0, 5.0f, 6.0f);
     }},
    {"MArray_LimitNaNToZeroChannelsPeak_Float", [&] {
       float* channels[2] = {a, b};
       // Without samples the peak is 0, not the lower limit of 5.
       EXPECT_EQ(MArray_LimitNaNToZeroChannelsPeak_FloatPtr(channels, 2, 0, 5.0f, 6.0f), 0.0f);
     }},
    {"MArray_PeakMagnitudeChannels_Float", [&] {
       float const* channels[2] = {x, y};
       EXPECT_EQ(MArray_PeakMagnitudeChannels_FloatPtr(channels, 2, 0), 0.0f);
     }},
    {"MArray_Multiply_Float", [&] { MArray_Multiply_FloatPtr(a, x, 0, 2.0f); }},
    {"MArray_MultiplyIncreasing_Float", [&] { MArray_MultiplyIncreasing_FloatPtr(a, x, 0, 2.0, 1.0); }},
    {"MArray_MultiplyAdd_Float", [&] { MArray_MultiplyAdd_FloatPtr(a, x, 0, 2.0f); }},
    {"MArray_MultiplyAddIncreasing_Float", [&] { MArray_MultiplyAddIncreasing_FloatPtr(a, x, 0, 2.0, 1.0); }},
    {"MArray_AddThenMultiply_Float", [&] { MArray_AddThenMultiply_FloatPtr(a, x, 0, 1.0f, 2.0f); }},
    {"MArray_AddThenMultiplyAndLimit_Float",
     [&] { MArray_AddThenMultiplyAndLimit_FloatPtr(a, x, 0, 1.0f, 2.0f, 5.0f, 6.0f); }},
    {"MArray_MultiplyThenAdd_Float", [&] { MArray_MultiplyThenAdd_FloatPtr(a, x, -5, 2.0f, 1.0f); }},
    {"MArray_Multiply2Dst_Float", [&] { MArray_Multiply2Dst_FloatPtr(a, b, x, 0, 2.0f); }},
    {"MArray_Multiply2DstAdd_Float", [&] { MArray_Multiply2DstAdd_FloatPtr(a, b, x, -1, 2.0f); }},
    {"MArray_MultiplyArrays2Dst_Float", [&] { MArray_MultiplyArrays2Dst_FloatPtr(a, b, x, y, 0); }},
    {"MArray_MultiplyArrays2DstAdd_Float", [&] { MArray_MultiplyArrays2DstAdd_FloatPtr(a, b, x, y, 0); }},
    {"MArray_MultiplyArraysMul_Float", [&] { MArray_MultiplyArraysMul_FloatPtr(a, x, y, 0, 2.0f); }},
    {"MArray_MultiplyArraysMulAdd_Float", [&] { MArray_MultiplyArraysMulAdd_FloatPtr(a, x, y, 0, 2.0f); }},
  };
  int const level = MSystemInformationBase::GetInstructionSet();
  for (auto const& [stem, call] : calls)
  {
    SCOPED_TRACE(stem);
    MKernelTesting::Entry const* e = Find(stem);
    ASSERT_NE(e, nullptr);
    // Needed before each entry: a pointer already used by an earlier test would hold its final
    // build, and the call would then prove nothing about selection. The assertion after it
    // confirms the starting state.
    MKernelTesting::ResetAllPointers();
    ASSERT_EQ(e->current(), e->dispatch);
    call();
    // Levels above 8 expect the AVX512 build, 8 the AVX2 build and anything lower the Default
    // build.
    EXPECT_EQ(e->current(), level > 8 ? e->avx512Build : level == 8 ? e->avx2Build : e->defaultBuild);
    call(); // and a second call leaves it there
    EXPECT_EQ(e->current(), level > 8 ? e->avx512Build : level == 8 ? e->avx2Build : e->defaultBuild);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(b[0], 2.0f);
  }
}

// Compares bits because 0.0f == -0.0f is true. Negating by subtracting from zero would fail here,
// since 0 - 0 gives +0.
TEST(ArrayArithmeticPointers, SignFlipTurnsZeroIntoMinusZeroAndBack)
{
  for (int count : {2, 40})
  {
    std::vector<float> v(count);
    for (int i = 0; i < count; ++i)
      v[i] = i % 2 ? -0.0f : 0.0f;
    MArray_NegI_FloatPtr(v.data(), count);
    for (int i = 0; i < count; ++i)
      EXPECT_TRUE(SameBits(v[i], i % 2 ? 0.0f : -0.0f)) << "count " << count << ", element " << i;
  }
}

TEST(ArrayArithmeticPointers, FractionalPartIsTakenTowardMinusInfinity)
{
  // Counts 3 and 40: the scalar loop and the vector part of every build.
  for (int count : {3, 40})
  {
    std::vector<float> src(count), dst(count, 9.0f);
    // -0.25 has the floor -1 and so gives 0.75, where truncation would leave -0.25. Both 3 and -3
    // must give +0; the initial 9 in dst exposes elements that were not written.
    for (int i = 0; i < count; ++i)
      src[i] = i % 3 == 0 ? -0.25f : i % 3 == 1 ? 3.0f : -3.0f;
    MArray_Mod1_FloatPtr(dst.data(), src.data(), count);
    for (int i = 0; i < count; ++i)
      EXPECT_TRUE(SameBits(dst[i], i % 3 == 0 ? 0.75f : 0.0f)) << "count " << count << ", element " << i;
  }
}

// Pins the order of the two clamp steps. With low 1 and high -1, taking the minimum with high
// first gives at most -1, and the maximum with low then gives 1. The opposite order would end at
// -1.
TEST(ArrayArithmeticPointers, LimitWithLowAboveHighWritesLow)
{
  for (int count : {3, 40})
  {
    std::vector<float> src(count), dst(count), combined(count);
    // For 40 elements the inputs run from -20 to 19, so they lie below, between and above the two
    // bounds.
    for (int i = 0; i < count; ++i)
      src[i] = float(i) - 20.0f;
    MArray_Limit_FloatPtr(dst.data(), src.data(), count, 1.0f, -1.0f);
    MArray_AddThenMultiplyAndLimit_FloatPtr(combined.data(), src.data(), count, 0.5f, 2.0f, 1.0f, -1.0f);
    for (int i = 0; i < count; ++i)
    {
      EXPECT_EQ(dst[i], 1.0f) << "count " << count << ", element " << i;
      EXPECT_EQ(combined[i], 1.0f) << "count " << count << ", element " << i;
    }
  }
}

TEST(ArrayArithmeticPointers, RampFollowsTheLaneSchemeOfTheSelectedBuild)
{
  float one = 0.0f;
  // A single element is the start value itself, rounded from double to float; the step of 5 must
  // not show in it.
  MArray_CopyIncreasing_FloatPtr(&one, 1, 0.1, 5.0);
  EXPECT_TRUE(SameBits(one, float(0.1)));

  // A ramp on float midpoints: how each value was summed decides which float it rounds to.
  double const start = 1.0 + 0x1p-24, step = 0x1p-23 / 3;
  // Three steps add 2^-23, one float spacing above 1, so elements 0, 3, 6 and so on fall on a
  // midpoint again, apart from rounding in double. An error in the last bits of the double can
  // then select the other neighbouring float.
  std::vector<float> ramp(40);
  MArray_CopyIncreasing_FloatPtr(ramp.data(), 40, start, step);
  std::vector<float> expected(40);
  if (Wide())
  {
    // Elements 0-31 from 8 lanes started at fma(k, step, start), each group the one 8 earlier plus 8·step;
    // 32-39 from the scalar loop restarted at fma(32, step, start).
    for (int k = 0; k < 8; ++k)
    {
      // The fused form rounds once, whereas k * step + start would round the product as well. Lane
      // 3, for example, supplies elements 3, 11, 19 and 27.
      double lane = std::fma(double(k), step, start);
      for (int i = k; i < 32; i += 8, lane += 8 * step)
        expected[i] = float(lane);
    }
    // The rest does not continue from any lane's sum; it starts from a newly computed value, which
    // can differ in its last bits.
    double r = std::fma(32.0, step, start);
    for (int i = 32; i < 40; ++i, r += step)
      expected[i] = float(r);
  }
  else
  {
    // Five vector steps of 8: 4 lanes started at start + k·step, each group the previous plus 4·step; no rest.
    for (int k = 0; k < 4; ++k)
    {
      // Here the product is rounded before the sum. Lane 1 supplies elements 1, 5, 9 and so on up
      // to 37.
      double lane = start + k * step;
      for (int i = k; i < 40; i += 4, lane += 4 * step)
        expected[i] = float(lane);
    }
  }
  EXPECT_TRUE(SameBits(ramp, expected));

  // The scheme shows: the selected build's values are not the plain running sum.
  std::vector<float> running(40);
  // The simplest way to form a ramp, adding the step once per element, so that rounding errors
  // build up along all 40 values.
  double r = start;
  for (int i = 0; i < 40; ++i, r += step)
    running[i] = float(r);
  // Guards the test itself: if the plain sum gave the same floats, the comparison above could not
  // tell one summation scheme from another.
  EXPECT_FALSE(SameBits(ramp, running));
}

// Each case computes the square of 1 + 2^-12 minus (1 + 2^-11) in its own way, so the result alone
// shows whether the kernel fused. Kernels marked as not fusing must give 0 in the wide builds too.
TEST(ArrayArithmeticPointers, MultiplyAddsFuseExactlyWhereTheWideBuildsDo)
{
  // (1 + 2^-12)² − (1 + 2^-11) = 2^-24 exactly; with the product rounded first it is 0.
  float const fusedResult = Wide() ? 0x1p-24f : 0.0f;
  // One signature for all kernels; those with a single output ignore dstB.
  struct Case
  {
    char const* name;
    bool fuses;
    std::function<void(float* dst, float* dstB, float const* src, int count)> run;
  };
  Case const cases[] = {
    {"MultiplyAdd", true,
     [](float* d, float*, float const* s, int n) { MArray_MultiplyAdd_FloatPtr(d, s, n, OnePlus2m12); }},
    {"MultiplyAddIncreasing", true,
     [](float* d, float*, float const* s, int n) {
       // A step of 0 keeps the ramp at its start value, which converts from float to double and
       // back exactly, so every element gets the same factor.
       MArray_MultiplyAddIncreasing_FloatPtr(d, s, n, double(OnePlus2m12), 0.0);
     }},
    {"MultiplyThenAdd", true,
     [](float* d, float*, float const* s, int n) {
       // This kernel takes its addend as a scalar, so the cancelling value is passed here and does
       // not come from dst.
       MArray_MultiplyThenAdd_FloatPtr(d, s, n, OnePlus2m12, MinusOnePlus2m11);
     }},
    {"MultiplyArraysMulAdd", true,
     [](float* d, float*, float const* s, int n) { MArray_MultiplyArraysMulAdd_FloatPtr(d, s, s, n, 1.0f); }},
    {"Multiply2DstAdd", false,
     [](float* d, float* e, float const* s, int n) { MArray_Multiply2DstAdd_FloatPtr(d, e, s, n, OnePlus2m12); }},
    {"MultiplyArrays2DstAdd", false,
     [](float* d, float* e, float const* s, int n) { MArray_MultiplyArrays2DstAdd_FloatPtr(d, e, s, s, n); }},
  };
  for (Case const& c : cases)
    for (int count : {1, 40}) // the scalar loop alone, and the vector part with a rest
    {
      std::vector<float> src(count, OnePlus2m12), dst(count, MinusOnePlus2m11), dstB(count, MinusOnePlus2m11);
      c.run(dst.data(), dstB.data(), src.data(), count);
      float expected = c.fuses ? fusedResult : 0.0f;
      for (int i = 0; i < count; ++i)
      {
        EXPECT_EQ(dst[i], expected) << c.name << ", count " << count << ", element " << i;
        // The cases that do not fuse are exactly the ones with two outputs, so the flag also
        // decides whether dstB has a result to check.
        if (!c.fuses)
        {
          EXPECT_EQ(dstB[i], expected) << c.name << ", count " << count << ", element " << i;
        }
      }
    }
}

// Passes one array as both outputs of the accumulating kernels. Each element must be read again
// for the second addition; loading both outputs before storing either would lose one product.
TEST(ArrayArithmeticPointers, TwoOutputsInOneArrayGetTheProductTwice)
{
  for (int count : {5, 40})
  {
    std::vector<float> src(count), other(count), dst(count), dstArrays(count);
    for (int i = 0; i < count; ++i)
    {
      // Quarter steps keep every product and sum exact, so plain equality is enough. At i = 2 the
      // source is 0.75: times 4 it adds 3 twice to 2 and gives 8, times 2 it adds 1.5 twice and
      // gives 5.
      src[i] = 0.25f * float(i + 1);
      other[i] = 2.0f;
      dst[i] = dstArrays[i] = float(i);
    }
    MArray_Multiply2DstAdd_FloatPtr(dst.data(), dst.data(), src.data(), count, 4.0f);
    MArray_MultiplyArrays2DstAdd_FloatPtr(dstArrays.data(), dstArrays.data(), src.data(), other.data(), count);
    for (int i = 0; i < count; ++i)
    {
      EXPECT_EQ(dst[i], float(i) + 2.0f * float(i + 1)) << "count " << count << ", element " << i;
      EXPECT_EQ(dstArrays[i], float(i) + float(i + 1)) << "count " << count << ", element " << i;
    }
  }
}

// A vector step that stored results before loading all the inputs it still needs would differ here
// from the run on separate arrays.
TEST(ArrayArithmeticPointers, InPlaceGivesTheValuesOfSeparateArrays)
{
  // Every kernel with an input and an output of the same length, called once from a copy and once in place.
  using Call = std::function<void(float* dst, float const* src, int count)>;
  std::pair<char const*, Call> const kernels[] = {
    {"Mod1", [](float* d, float const* s, int n) { MArray_Mod1_FloatPtr(d, s, n); }},
    {"SubtractFrom", [](float* d, float const* s, int n) { MArray_SubtractFrom_FloatPtr(d, s, n, 0.75f); }},
    {"Limit", [](float* d, float const* s, int n) { MArray_Limit_FloatPtr(d, s, n, -0.5f, 0.5f); }},
    {"MultiplyIncreasing",
     [](float* d, float const* s, int n) { MArray_MultiplyIncreasing_FloatPtr(d, s, n, 0.1, 1.0 / 3.0); }},
    {"MultiplyAdd", [](float* d, float const* s, int n) { MArray_MultiplyAdd_FloatPtr(d, s, n, 0.3f); }},
    {"MultiplyAddIncreasing",
     [](float* d, float const* s, int n) { MArray_MultiplyAddIncreasing_FloatPtr(d, s, n, 1.0, -1.0 / n); }},
    {"AddThenMultiply", [](float* d, float const* s, int n) { MArray_AddThenMultiply_FloatPtr(d, s, n, 0.1f, 3.0f); }},
    {"AddThenMultiplyAndLimit",
     [](float* d, float const* s, int n) {
       MArray_AddThenMultiplyAndLimit_FloatPtr(d, s, n, 0.1f, 3.0f, -1.0f, 1.0f);
     }},
    {"MultiplyThenAdd", [](float* d, float const* s, int n) { MArray_MultiplyThenAdd_FloatPtr(d, s, n, 3.0f, 0.1f); }},
    {"MultiplyArraysMul",
     [](float* d, float const* s, int n) { MArray_MultiplyArraysMul_FloatPtr(d, s, s, n, 0.7f); }},
    {"MultiplyArraysMulAdd",
     [](float* d, float const* s, int n) { MArray_MultiplyArraysMulAdd_FloatPtr(d, s, s, n, 0.7f); }},
    {"Multiply2Dst",
     [](float* d, float const* s, int n) {
       // A scratch array for the output that is not under test; its contents are not compared.
       std::vector<float> second(n);
       MArray_Multiply2Dst_FloatPtr(d, second.data(), s, n, 0.7f);
     }},
    {"MultiplyArrays2Dst",
     [](float* d, float const* s, int n) {
       std::vector<float> second(n);
       // The destination goes in as the second output this time, so that aliasing an input with
       // either output position is covered between this case and the one before.
       MArray_MultiplyArrays2Dst_FloatPtr(second.data(), d, s, s, n);
     }},
  };
  for (auto const& [name, run] : kernels)
    for (int count : {7, 40, 100})
    {
      std::vector<float> src(count);
      for (int i = 0; i < count; ++i)
        src[i] = std::sin(0.37f * float(i)) * 1.7f;
      std::vector<float> separate = src; // accumulating kernels read their output: start it equal to the input
      run(separate.data(), src.data(), count);
      std::vector<float> inPlace = src;
      // Source and destination are the same pointer. For an accumulating kernel such as
      // MultiplyAdd both runs therefore compute x + 0.3x from the original x, provided that each
      // element is read before it is overwritten.
      run(inPlace.data(), inPlace.data(), count);
      EXPECT_TRUE(SameBits(inPlace, separate)) << name << ", count " << count;
    }
}
