// Block gain, panorama, dry/wet and widening on the plug-in's base channels: ramps against NumPy (float64 ramps,
// np.sin and np.cos of the interpolated mix × π/2, the widening matrix), the constant paths, the pan law, and no
// allocation in any block function.

#include "audio/kernels/MKernels.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPluginBase.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
  using Gain = MParameterGainT<MValueGainCO>;
  using Pan = MAudioPluginBase::MPanParameter;
  using Mix = MAudioPluginBase::MMixParameter;
  using Width = MAudioPluginBase::MWidthParameter;

  double const MinusSix = 0.501187233627272; // 10^(−6/20), Python math

  // A plug-in that is constructed but not initialised. The block functions take no channel count
  // and go by BaseChannelCount, so the pointer arrays handed to them need at least that many
  // entries.
  struct Fixture
  {
    MAudioPluginBase Plugin{MPluginCreateParams("TestModule", "")};
    Fixture(int channels = 2) { Plugin.BaseChannelCount = channels; }
  };

  // Sets where the next block starts and where it is heading. Equal values give a held block,
  // different ones a ramp. A processed block moves the previous value up to the current one, so a
  // ramp needs a new Move each time.
  template<class P>
  void Move(P& p, double previous, double processing)
  {
    p.SetPreviousValue(previous);
    p.SetProcessingValue(processing);
  }

  // A repeatable sine. Different scales and offsets keep the channels distinct, so a swapped or
  // doubled channel shows in the results.
  std::vector<float> Signal(int n, float scale, float offset)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = std::sin(float(i) * 0.37f + offset) * scale;
    return x;
  }

  using MNumPyFloats::ExpectClose;
  using MNumPyFloats::NumPy;
} // namespace

TEST(MAudioPluginGain, GainRampsThenHolds)
{
  for (int n : {64, 512})
  {
    Fixture f;
    Gain g;
    // The range comes first, since a level outside it is clamped when the gain is worked out.
    g.Value.SetRange(-24, 24);
    Move(g, 0.0, -6.0);
    std::vector<float> left(std::size_t(n), 1.0f), right(std::size_t(n), -2.0f);
    float* ch[] = {left.data(), right.data()};
    f.Plugin.ProcessGain(g, ch, n, 1.0);
    // The step is (g - 1) / n, rounded to float before it is multiplied out in double. The ramp
    // starts at exactly 1 and would reach the target at sample n, which is the first sample of the
    // next block.
    auto ramp =
        NumPy("n = " + std::to_string(n) +
                  "\ng = np.float32(10 ** (-6 / 20))\nr = 1 + np.arange(n) * np.float64(np.float32((g - 1) / n))",
              {});
    ExpectClose(left, ramp, 2e-6, "ramp");
    // The last sample is one step short of the target: for n = 64 it is 1 - 0.498813 × 63 / 64 =
    // 0.508981, not 0.501187.
    EXPECT_NEAR(left.back(), 1 - (1 - MinusSix) * (n - 1) / n, 1e-6);
    EXPECT_NEAR(right.back(), -2 * (1 - (1 - MinusSix) * (n - 1) / n), 2e-6);
    // The next block is constant at the new gain.
    std::fill(left.begin(), left.end(), 1.0f);
    // No Move in between: the first call has already brought the previous value to -6 dB, so this
    // block has to be flat.
    f.Plugin.ProcessGain(g, ch, n, 1.0);
    for (float x : left)
      ASSERT_NEAR(x, MinusSix, 1e-6);
  }
}

TEST(MAudioPluginGain, ConstantGainCopiesAddsOrLeavesAlone)
{
  Fixture f;
  Gain g;
  g.Value.SetRange(-24, 24);
  Move(g, 0.0, 0.0);
  auto in0 = Signal(100, 1, 0), in1 = Signal(100, 0.5f, 1);
  std::vector<float> out0(100, 9.0f), out1(100, 9.0f);
  float* in[] = {in0.data(), in1.data()};
  float* out[] = {out0.data(), out1.data()};
  // The outputs start at 9, so equality with the inputs proves that every sample was replaced and
  // that the 0 dB path copies without rounding.
  f.Plugin.ProcessGain(g, in, out, 100, 1.0, false);
  EXPECT_EQ(out0, in0);
  EXPECT_EQ(out1, in1);
  // In place at exactly 0 dB: nothing changes.
  auto before = in0;
  // Input and output are the same pointers here, which is allowed and has to leave the samples
  // exactly as they were.
  f.Plugin.ProcessGain(g, in, in, 100, 1.0, false);
  EXPECT_EQ(in0, before);
  // Adding at a constant −6 dB: out += in × 0.501187.
  Move(g, -6.0, -6.0);
  std::vector<float> sum(100, 1.0f), sum1(100, 1.0f);
  float* sums[] = {sum.data(), sum1.data()};
  f.Plugin.ProcessGain(g, in, sums, 100, 1.0, true);
  for (int i = 0; i < 100; ++i)
    ASSERT_NEAR(sum[std::size_t(i)], 1 + in0[std::size_t(i)] * MinusSix, 1e-6) << i;
  // Adding with a ramp adds the ramped input.
  Move(g, 0.0, -6.0);
  std::fill(sum.begin(), sum.end(), 1.0f);
  // Sample i is added at a gain of 1 + i × (0.501187 - 1) / 100, for example 0.750594 at i = 50.
  f.Plugin.ProcessGainSingleChannel(g, in0.data(), sum.data(), 100, 1.0, true);
  for (int i = 0; i < 100; ++i)
    ASSERT_NEAR(sum[std::size_t(i)], 1 + in0[std::size_t(i)] * (1 + i * (MinusSix - 1) / 100), 1e-6) << i;
  // Adding at a gain of 0 (scale 0) adds nothing.
  std::fill(sum.begin(), sum.end(), 1.0f);
  // The ramp above has ended, so this is a held -6 dB block whose gain is 0.501187 × 0 = 0. The
  // sum has to stay exactly 1.
  f.Plugin.ProcessGainSingleChannel(g, in0.data(), sum.data(), 100, 0.0, true);
  EXPECT_EQ(sum, std::vector<float>(100, 1.0f));
}

// The gain kind's inline path and the virtual path of a plain parameter reference both give, bit for bit, what the
// single-channel form gives each channel with its own parameter: over held, ramping, unity, clamped and re-ranged
// blocks, for one to three channels, replacing, in place and adding.
TEST(MAudioPluginGain, EveryGainPathEqualsTheSingleChannelForm)
{
  struct Step
  {
    double previous, level, minimum, maximum;
  };
  // The entries run in sequence on the same parameters, so what one block leaves behind is met by
  // the next. Level -48 stays put while the minimum goes from -24 to -12, so a gain remembered by
  // level alone would be wrong there. Repeated rows check a second block with unchanged values.
  Step const steps[] = {{-6, -6, -24, 24},   {-6, -6, -24, 24},   {-6, 3, -24, 24},  {3, 3, -24, 24},
                        {0, 0, -24, 24},     {0, 0, -24, 24},     {-48, -48, -24, 24}, {-48, -48, -12, 24},
                        {30, 30, -24, 12},   {12, -3, -24, 12}};
  for (int channels : {1, 2, 3})
    for (int mode = 0; mode < 3; ++mode) // out of place, in place, adding
    {
      bool const add = mode == 2;
      // 67 is 8 × 8 + 3, so code that works in groups of 4 or 8 samples also has to handle a
      // remainder of 3.
      int const n = 67;
      Fixture f(channels);
      // One parameter for each path, because processing a block moves the previous value on. With
      // a shared one the second path would find a held block where the first had a ramp.
      Gain direct, virtualPath, reference;
      std::vector<std::vector<float>> inputs, outA, outB, outRef;
      for (int c = 0; c < channels; ++c)
      {
        inputs.push_back(Signal(n, 1.5f, float(c)));
        // A start value other than 0 lets the adding mode tell adding from replacing. It is also
        // the signal that the in-place mode works on.
        outA.push_back(std::vector<float>(std::size_t(n), 0.25f));
      }
      outB = outRef = outA;
      // The outputs are not reset between steps, so in the adding and in-place modes a difference
      // in one block carries on into the later comparisons.
      for (Step const& s : steps)
      {
        float *inA[3], *inB[3], *oA[3], *oB[3];
        for (Gain* g : {&direct, &virtualPath, &reference})
        {
          g->Value.SetRange(s.minimum, s.maximum);
          Move(*g, s.previous, s.level);
        }
        std::vector<std::vector<float>> inCopyA = inputs, inCopyB = inputs, inCopyRef = inputs;
        if (mode == 1)
          inCopyA = outA, inCopyB = outB, inCopyRef = outRef;
        for (int c = 0; c < channels; ++c)
        {
          // In the in-place mode the input pointer is the output buffer itself, so each path reads
          // what it wrote in the step before.
          inA[c] = mode == 1 ? outA[std::size_t(c)].data() : inCopyA[std::size_t(c)].data();
          inB[c] = mode == 1 ? outB[std::size_t(c)].data() : inCopyB[std::size_t(c)].data();
          oA[c] = outA[std::size_t(c)].data();
          oB[c] = outB[std::size_t(c)].data();
        }
        f.Plugin.ProcessGain(direct, inA, oA, n, 0.8, add);
        // The cast selects the overload for a plain parameter reference, although the object is
        // still a gain parameter.
        f.Plugin.ProcessGain(static_cast<MParameterDoubleBase&>(virtualPath), inB, oB, n, 0.8, add);
        double start = 0, step = 0;
        // Called once per block, ahead of the channel loop. It fills start and step and moves the
        // parameter on, so a call for each channel would turn the second channel's ramp into a
        // held gain.
        reference.ProcessGainParameter(n, start, step, 0.8);
        for (int c = 0; c < channels; ++c)
        {
          float* in = mode == 1 ? outRef[std::size_t(c)].data() : inCopyRef[std::size_t(c)].data();
          f.Plugin.ProcessGainSingleChannel(in, outRef[std::size_t(c)].data(), n, float(start), float(step), add);
        }
        for (int c = 0; c < channels; ++c)
        {
          // An exact comparison, with no tolerance: the paths have to round in the same way, not
          // just come close.
          EXPECT_EQ(outA[std::size_t(c)], outRef[std::size_t(c)])
              << channels << " channels, mode " << mode << ", level " << s.level << ", channel " << c;
          EXPECT_EQ(outB[std::size_t(c)], outRef[std::size_t(c)])
              << channels << " channels, mode " << mode << ", level " << s.level << ", channel " << c;
        }
      }
    }
}

TEST(MAudioPluginGain, PanoramaAndItsLaw)
{
  int const n = 64;
  auto l = Signal(n, 1, 0), r = Signal(n, 0.7f, 2);
  struct Case
  {
    double previous, current;
  };
  // A law of +6 dB is the plain law, moving or held.
  for (Case c : {Case{0.3, 0.3}, Case{-0.5, 0.25}, Case{0.0, 0.0}})
  {
    Fixture f;
    // Two parameters with the same move, since the first ProcessPan call uses up the ramp of the
    // one it is given. The case from -0.5 to 0.25 crosses the centre, where the other channel
    // starts to be the one that fades.
    Pan p1, p2;
    Move(p1, c.previous, c.current);
    Move(p2, c.previous, c.current);
    Gain law;
    law.Value.SetRange(-12, 12);
    Move(law, 6.0, 6.0);
    std::vector<float> aL(n), aR(n), bL(n), bR(n);
    f.Plugin.ProcessPan(p1, l.data(), r.data(), aL.data(), aR.data(), n, false);
    f.Plugin.ProcessPan(p2, law, l.data(), r.data(), bL.data(), bR.data(), n, false);
    EXPECT_EQ(aL, bL) << c.current;
    EXPECT_EQ(aR, bR) << c.current;
  }
  // A law of 0 dB halves a hard-panned signal: hard right sends both inputs right at 0.501187.
  {
    Fixture f;
    Pan p;
    // At +1 the left output gets nothing and the right one gets both inputs. The law then scales
    // that sum: 1 at +6 dB in the cases above, 0.501187 at 0 dB here.
    Move(p, 1.0, 1.0);
    Gain law;
    law.Value.SetRange(-12, 12);
    Move(law, 0.0, 0.0);
    std::vector<float> oL(n), oR(n);
    f.Plugin.ProcessPan(p, law, l.data(), r.data(), oL.data(), oR.data(), n, false);
    for (int i = 0; i < n; ++i)
    {
      ASSERT_NEAR(oL[std::size_t(i)], 0.0f, 1e-7);
      ASSERT_NEAR(oR[std::size_t(i)], (l[std::size_t(i)] + r[std::size_t(i)]) * MinusSix, 1e-6);
    }
  }
  // A move past the end ramps to +1 and stops there; the plain law against NumPy.
  {
    Fixture f;
    Pan p;
    Move(p, 0.5, 3.0);
    std::vector<float> oL(n), oR(n);
    f.Plugin.ProcessPan(p, l.data(), r.data(), oL.data(), oR.data(), n, false);
    // The ramp is clamped to the end at +1, but the parameter remembers the unclamped 3.
    EXPECT_EQ(p.GetPreviousValue(), 3.0);
    // The expected ramp ends at the clamped +1, so it rises by 0.5 / n per sample. At i = 32 the
    // position is 0.75: the left output keeps 0.25 of its input and the right one gains 0.75 of
    // it.
    auto expected = NumPy("n = len(a[0]); p = 0.5 + np.arange(n) * (0.5 / n)\n"
                          "L = np.where(p >= 0, (1 - p) * a[0], a[0] - p * a[1])\n"
                          "R = np.where(p >= 0, a[1] + p * a[0], (1 + p) * a[1])\n"
                          "r = np.concatenate([L, R])",
                          {l, r});
    std::vector<float> both(oL);
    both.insert(both.end(), oR.begin(), oR.end());
    ExpectClose(both, expected, 2e-6, "pan ramp");
  }
  // Gain and pan on one channel: plain gain.
  {
    Fixture mono(1);
    Gain g;
    g.Value.SetRange(-24, 24);
    Move(g, -6.0, -6.0);
    Pan p;
    Move(p, 1.0, 1.0);
    auto x = l;
    std::vector<float> y(n);
    float* in[] = {x.data()};
    float* out[] = {y.data()};
    // With one channel there is nowhere to pan to. The hard-right position is ignored and the
    // arrays hold a single pointer, so a second channel must not be touched.
    mono.Plugin.ProcessGainPan(g, p, in, out, n, 1.0, 0.0, false);
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(y[std::size_t(i)], x[std::size_t(i)] * MinusSix, 1e-6);
  }
  // Gain and pan on two channels: the gain of the hard-right law, both held.
  {
    Fixture f;
    Gain g;
    g.Value.SetRange(-24, 24);
    Move(g, -6.0, -6.0);
    Pan p;
    Move(p, 0.5, 0.5);
    std::vector<float> oL(n), oR(n);
    float* in[] = {l.data(), r.data()};
    float* out[] = {oL.data(), oR.data()};
    // The 0.5 passed here is added to the parameter's own 0.5, which makes the position 1, hard
    // right. Both inputs therefore land on the right, scaled by the -6 dB gain.
    f.Plugin.ProcessGainPan(g, p, in, out, n, 1.0, 0.5, false);
    for (int i = 0; i < n; ++i)
    {
      ASSERT_NEAR(oL[std::size_t(i)], 0.0f, 1e-7);
      ASSERT_NEAR(oR[std::size_t(i)], (l[std::size_t(i)] + r[std::size_t(i)]) * MinusSix, 1e-6);
    }
  }
}

TEST(MAudioPluginGain, DryWet)
{
  int const n = 1300; // more than two chunks of the ramp's weights
  auto dry0 = Signal(n, 1, 0), dry1 = Signal(n, 0.5f, 1), wet0 = Signal(n, 0.8f, 3), wet1 = Signal(n, 0.3f, 4);
  {
    Fixture f;
    Mix m;
    Move(m, 1.0, 1.0);
    // The wet buffers are both input and output, so each block works on copies and the originals
    // remain for comparison.
    auto w0 = wet0, w1 = wet1;
    float* dry[] = {dry0.data(), dry1.data()};
    float* wet[] = {w0.data(), w1.data()};
    f.Plugin.ProcessDryWet(m, dry, wet, n, true);
    EXPECT_EQ(w0, wet0) << "all wet: untouched";
  }
  {
    Fixture f;
    Mix m;
    Move(m, 0.5, 0.5);
    auto w0 = wet0, w1 = wet1;
    float* dry[] = {dry0.data(), dry1.data()};
    float* wet[] = {w0.data(), w1.data()};
    f.Plugin.ProcessDryWet(m, dry, wet, n, true);
    // Both weights are sin(π/4) = cos(π/4) = 0.7071068 at the middle of the equal-power mix.
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(w0[std::size_t(i)], 0.7071068 * (wet0[std::size_t(i)] + dry0[std::size_t(i)]), 1e-6);
  }
  {
    // Held equal-power values in turn, over two plug-ins: each block takes the weights of its own value, exactly
    // float(sin(a·π/2)) and float(cos(a·π/2)) (the weights are kept between blocks for the last value).
    Fixture f, g;
    Mix m;
    // The sequence repeats a value, changes it and returns to an earlier one, so weights kept from
    // the wrong value would show. Alternating two plug-ins also covers weights kept in one place
    // and used by both.
    for (double a : {0.3, 0.3, 0.6, 0.3, 0.6, 0.6})
      for (Fixture* plugin : {&f, &g})
      {
        Move(m, a, a);
        auto w0 = wet0, w1 = wet1;
        float* dry[] = {dry0.data(), dry1.data()};
        float* wet[] = {w0.data(), w1.data()};
        plugin->Plugin.ProcessDryWet(m, dry, wet, n, true);
        auto e0 = wet0, e1 = wet1;
        // The sine and cosine are taken in double and rounded to float last. Doing them in float
        // could differ in the last bit and fail the exact comparison below.
        float const w = float(std::sin(a * 1.5707963267948966));
        float const d = float(std::cos(a * 1.5707963267948966));
        // Works in place: the wet copy becomes wet × w + dry × d.
        MArray_CombineI_FloatPtr(e0.data(), dry0.data(), n, w, d);
        MArray_CombineI_FloatPtr(e1.data(), dry1.data(), n, w, d);
        ASSERT_EQ(w0, e0) << "held " << a;
        ASSERT_EQ(w1, e1) << "held " << a;
      }
  }
  for (bool equalPower : {true, false})
  {
    Fixture f;
    Mix m;
    Move(m, 0.1, 0.9);
    auto w0 = wet0, w1 = wet1;
    float* dry[] = {dry0.data(), dry1.data()};
    float* wet[] = {w0.data(), w1.data()};
    // Created after the buffers and read straight after the block, so the strings and vectors
    // built for the comparison are not counted.
    MAllocationCounter counter;
    f.Plugin.ProcessDryWet(m, dry, wet, n, equalPower);
    EXPECT_EQ(counter.GetCount(), 0);
    EXPECT_EQ(m.GetPreviousValue(), 0.9);
    std::string weights = equalPower ? "w = np.sin(v * np.pi / 2); d = np.cos(v * np.pi / 2)" : "w = v; d = 1 - v";
    // The weights follow the interpolated mix v, not an interpolation between end weights. At i =
    // 650 v is 0.5, which gives 0.5 and 0.5 in the linear form and 0.7071 twice with equal power.
    auto expected = NumPy("n = len(a[0]); v = 0.1 + np.arange(n) * (0.8 / n)\n" + weights +
                              "\nr = np.concatenate([a[2] * w + a[0] * d, a[3] * w + a[1] * d])",
                          {dry0, dry1, wet0, wet1});
    std::vector<float> both(w0);
    both.insert(both.end(), w1.begin(), w1.end());
    ExpectClose(both, expected, 3e-6, equalPower ? "equal-power ramp" : "linear ramp");
  }
}

TEST(MAudioPluginGain, Widening)
{
  int const n = 200;
  auto l = Signal(n, 1, 0), r = Signal(n, 0.6f, 2);
  {
    Fixture f;
    Width w(std::in_place, 0.0, -1.0, 1.0);
    // At -1 both outputs are the same mono sum. Equal power scales it by 0.7071 rather than 0.5.
    Move(w, -1.0, -1.0);
    auto a = l, b = r;
    float* ch[] = {a.data(), b.data()};
    f.Plugin.ProcessWidening(w, ch, n, true);
    for (int i = 0; i < n; ++i)
    {
      double mono = 0.7071068 * (l[std::size_t(i)] + r[std::size_t(i)]);
      ASSERT_NEAR(a[std::size_t(i)], mono, 2e-6);
      ASSERT_NEAR(b[std::size_t(i)], mono, 2e-6);
    }
    Move(w, 0.0, 0.0);
    // Widening works in place, so the buffers are filled again. At width 0 the matrix is the
    // identity, and the result has to match exactly.
    a = l;
    b = r;
    f.Plugin.ProcessWidening(w, ch, n, true);
    EXPECT_EQ(a, l);
    EXPECT_EQ(b, r);
  }
  for (bool equalPower : {true, false})
  {
    Fixture f;
    Width w(std::in_place, 0.0, -1.0, 1.0);
    // The ramp passes through 0, so one block covers both narrowing and widening.
    Move(w, -0.5, 0.75);
    auto a = l, b = r;
    float* ch[] = {a.data(), b.data()};
    f.Plugin.ProcessWidening(w, ch, n, equalPower);
    // Here v is the width plus 1. At width 0.5, v = 1.5 and the linear form weighs the own channel
    // 1.25 and the other -0.25. Equal power gives 0.9806 and -0.1961, whose squares add up to 1,
    // as they do for every v.
    std::string k = equalPower ? "k = 0.5 / np.sqrt(0.5 * v * v + 0.5)" : "k = 0.5";
    auto expected = NumPy("n = len(a[0]); v = 0.5 + np.arange(n) * (1.25 / n)\n" + k +
                              "\nr = np.concatenate([a[0] * (1 + v) * k + a[1] * (1 - v) * k, "
                              "a[1] * (1 + v) * k + a[0] * (1 - v) * k])",
                          {l, r});
    std::vector<float> both(a);
    both.insert(both.end(), b.begin(), b.end());
    ExpectClose(both, expected, 5e-6, "widening ramp");
  }
}

TEST(MAudioPluginGain, CopyClearAndNoAllocation)
{
  // A counter that cannot count would report 0 and let the checks below pass without proving
  // anything.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Fixture f;
  int const n = 512;
  auto x0 = Signal(n, 1, 0), x1 = Signal(n, 1, 1);
  std::vector<float> y0(n, 3.0f), y1(n, 3.0f);
  float* in[] = {x0.data(), x1.data()};
  float* out[] = {y0.data(), y1.data()};
  Gain g;
  g.Value.SetRange(-24, 24);
  Pan p;
  Gain law;
  law.Value.SetRange(-12, 12);
  Mix m;
  Width w(std::in_place, 0.0, -1.0, 1.0);
  std::vector<float> const zeros(n, 0.0f);
  // Buffers and parameters are all built before this point, so what is counted from here on
  // belongs to the block functions.
  MAllocationCounter counter;
  f.Plugin.CopySourceToDestination(in, out, n);
  // Compared now and kept as a flag, because the blocks below overwrite both the inputs and the
  // outputs.
  bool copied = y0 == x0 && y1 == x1;
  f.Plugin.ZeroDestination(out, n);
  bool cleared = y0 == zeros;
  long long afterCopy = counter.GetCount();
  // Sets up a ramp for the in-place call. That call uses it up, so the adding call after it runs
  // on the held path, and both kinds are covered.
  Move(g, 0.0, -3.0);
  f.Plugin.ProcessGain(g, in, n, 1.0);
  f.Plugin.ProcessGain(g, in, out, n, 1.0, true);
  Move(p, -0.5, 0.5);
  // A fresh ramp for the gain, so that gain and pan move together. The pan's ramp is used up in
  // that block, which leaves the pan with the law to run held at 0.5.
  Move(g, 0.0, -3.0);
  f.Plugin.ProcessGainPan(g, p, in, out, n, 1.0, 0.0, false);
  Move(law, 0.0, 0.0);
  f.Plugin.ProcessPan(p, law, x0.data(), x1.data(), y0.data(), y1.data(), n, true);
  Move(m, 0.0, 0.5);
  f.Plugin.ProcessDryWet(m, in, out, n, true);
  Move(w, 0.0, 0.5);
  f.Plugin.ProcessWidening(w, out, n, true);
  EXPECT_EQ(afterCopy, 0);
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_TRUE(copied);
  EXPECT_TRUE(cleared);
}

// The meters reuse the decay over a block length they saw before: a new rate, or another length that shares the
// reused entry, must still fall as exp(-count / rate).
TEST(MAudioPluginGain, MeterFallFollowsRateAndLength)
{
  Fixture f;
  MAudioPluginBase::MVolumeMeter volume;
  volume.Value.SetRange(0, 1);
  struct Case
  {
    double rate;
    int count;
  };
  // Neighbouring cases change the rate alone, the length alone or neither, so a decay reused for
  // the wrong pair would show.
  for (Case const c : {Case{48000, 4800}, Case{48000, 4800}, Case{96000, 4800}, Case{96000, 4808},
                       Case{44100, 4808}, Case{44100, 16}, Case{44100, 8}, Case{48000, 16}})
  {
    // MeterDecay is the factor for one sample, so n samples fall by exp(-n / rate). For 4800
    // samples at 48000 Hz that is exp(-0.1), and 0.8 falls to 0.7239.
    f.Plugin.MeterDecay = std::exp(-1 / c.rate);
    // Puts the meter back at 0.8 for each case. The level passed next is 0, so the reading is the
    // pure fall.
    volume.SetEditedAndProcessing(0.8);
    f.Plugin.UpdateMeterParameter(volume, 0.0, c.count);
    EXPECT_NEAR(volume.GetEditedValue(), 0.8 * std::exp(-c.count / c.rate), 1e-12)
        << c.count << " samples at " << c.rate << " Hz";
  }
  // Without a rate the meter drops at once, however often the length came before.
  f.Plugin.MeterDecay = 0.0;
  volume.SetEditedAndProcessing(0.8);
  // With a decay of 0 nothing of the old 0.8 remains and the new level is taken as it is.
  f.Plugin.UpdateMeterParameter(volume, 0.1, 16);
  EXPECT_EQ(volume.GetEditedValue(), 0.1);
}

TEST(MAudioPluginGain, MetersFallBackAndRefreshOnce)
{
  double const rate = 48000;
  Fixture f;
  f.Plugin.MeterDecay = std::exp(-1 / rate);
  // The decibel meters fall in a straight line, by a fixed number of dB per sample: 40 dB spread
  // over one second's samples.
  f.Plugin.MeterFall = 40 / rate;

  MAudioPluginBase::MVolumeMeter volume;
  volume.Value.SetRange(0, 1);
  volume.SetEditedAndProcessing(0.8);
  // The decayed 0.7239 is still above the incoming 0.1, so the meter shows the decayed value.
  f.Plugin.UpdateMeterParameter(volume, 0.1, 4800);
  EXPECT_NEAR(volume.GetEditedValue(), 0.8 * std::exp(-0.1), 1e-9) << "falls";
  EXPECT_EQ(volume.GetProcessingValue(), volume.GetEditedValue());
  f.Plugin.UpdateMeterParameter(volume, 0.95, 4800);
  EXPECT_EQ(volume.GetEditedValue(), 0.95) << "rises at once";
  f.Plugin.UpdateMeterParameter(volume, 7.0, 1);
  EXPECT_EQ(volume.GetEditedValue(), 1.0) << "within the range";

  MAudioPluginBase::MDecibelMeter db;
  db.Value.SetRange(-100, 0);
  db.SetEditedAndProcessing(-10.0);
  // 24000 samples are half a second, a fall of 20 dB from -10 to -30.
  f.Plugin.UpdateMeterParameter(db, -80.0, 24000);
  EXPECT_NEAR(db.GetEditedValue(), -30.0, 1e-9) << "40 dB per second";
  // Ten seconds would allow a fall of 400 dB, but the meter stops at the incoming level of -80,
  // not at the range's end of -100.
  f.Plugin.UpdateMeterParameter(db, -80.0, 480000);
  EXPECT_EQ(db.GetEditedValue(), -80.0);

  // Gain reduction: −6 dB recovers to 1/e of the reduction after one second; a deeper one shows at once.
  MAudioPluginBase::MDecibelMeter gr;
  gr.Value.SetRange(-60, 0);
  gr.SetEditedAndProcessing(-6.0);
  // The reduction is measured as 1 minus the linear gain, and it is this amount that decays, not
  // the dB value. 0.498813 shrinks to 0.183503 after one second, which reads about -1.76 dB.
  double const before = 1 - std::pow(10.0, -6.0 / 20);
  // The level is passed as a linear gain, so 1.0 means no reduction at present and the meter is
  // free to recover.
  f.Plugin.UpdateMeterGRParameter(gr, 1.0, 48000);
  double const after = 1 - std::pow(10.0, gr.GetEditedValue() / 20);
  EXPECT_NEAR(after / before, std::exp(-1.0), 1e-9);
  EXPECT_NEAR(after / before, 0.37, 0.01);
  f.Plugin.UpdateMeterGRParameter(gr, 0.25, 1);
  EXPECT_NEAR(gr.GetEditedValue(), 20 * std::log10(0.25), 1e-9);
  // A gain of 0 has no finite dB value, so the reading is held at the lower end of the range.
  f.Plugin.UpdateMeterGRParameter(gr, 0.0, 1);
  EXPECT_EQ(gr.GetEditedValue(), -60.0) << "silence within the range";

  // A burst of blocks before the GUI drains leaves one refresh per meter, and allocates nothing.
  MParameterTesting::DrainGlobal();
  MParameterTesting::Listener listener;
  volume.OnEditedDeferred.Add(&listener, &MParameterTesting::Listener::OnNotify);
  db.OnEditedDeferred.Add(&listener, &MParameterTesting::Listener::OnNotify);
  // The count is copied out before the inner scope ends, so the drain and the checks that follow
  // stay outside the measurement.
  long long allocations = 0;
  {
    MAllocationCounter counter;
    for (int i = 0; i < 1000; ++i)
    {
      // The volume input climbs while the decibel input below falls, so rising and falling updates
      // are both part of the burst.
      f.Plugin.UpdateMeterParameter(volume, 0.001 * i, 64);
      f.Plugin.UpdateMeterParameter(db, -0.05 * i, 64);
    }
    allocations = counter.GetCount();
  }
  EXPECT_EQ(allocations, 0);
  // 2000 updates on two meters leave two pending refreshes, and the shared listener hears from
  // each meter once.
  EXPECT_EQ(MParameterTesting::DrainGlobal(), 2);
  EXPECT_EQ(listener.notified, 2);
  EXPECT_EQ(MEventProcessor::Global.GetRealtimeOverflowCount(), 0);
}
