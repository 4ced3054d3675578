// The saturator and the noise source: shapes, mix, the fixed output gain, the drawn mix, noise ranges and order.
#include "RSProcessorTestSupport.h"

#include "modules/reverb/MRSSaturation.h"

#include <gtest/gtest.h>

#include <cmath>

using RSLeaf::Build;
using RSLeaf::Record;

namespace
{
  // Evenly spaced values from -3 to 3 with both ends included, so 601 points are 0.01 apart. It
  // needs n of at least 2, as n - 1 is the divisor.
  std::vector<float> Ramp(int n)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = -3.0f + 6.0f * float(i) / float(n - 1);
    return x;
  }

  /// The same shape's curve alone: an MSaturation for `shape` with drive 0 and no options, fully mixed.
  std::vector<float> Shaped(int shape, std::vector<float> x)
  {
    // The vector came in by value, so the curve can be written over it without touching the
    // caller's samples.
    MSaturation s;
    s.Initialize(shape, 0.0, 0, 0);
    MSaturationState state{};
    s.ProcessSamplesFn(s, state, x.data(), x.data(), int(x.size()));
    return x;
  }
} // namespace

TEST(MRSSaturation, ShapesMixAndTheFixedGain)
{
  struct Case
  {
    // The texts also cover limits and number format: shape 20 is held at 8, -3 at 0, and "0,5"
    // with a decimal comma reads as 0.5. Without a second number the shape is 0.
    char const* text;
    int shape;
    double mix;
  };
  for (Case c : {Case{"sat(1;4)", 4, 1}, Case{"saturation(1;20)", 8, 1}, Case{"SAT(1;-3)", 0, 1},
                 Case{"sat(0,5;2)", 2, 0.5}, Case{"sat(0)", 0, 0}})
  {
    auto p = Build<MRS::Saturation>(c.text);
    MRS::Settings s = Record(48000, 2);
    // A mix given in the text must leave the random sequence alone, or every later processor would
    // draw other values.
    std::uint64_t const before = s.GetRandomState();
    p->Initialize(0, s);
    p->Initialize(1, s);
    EXPECT_EQ(s.GetRandomState(), before) << c.text;
    EXPECT_EQ(p->Shape, c.shape) << c.text;
    EXPECT_EQ(p->Shaper.Type, c.shape) << c.text;
    std::vector<float> const x = Ramp(601);
    std::vector<float> const y = RSLeaf::Run(*p, 1, x, 100);
    std::vector<float> const curve = Shaped(c.shape, x);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
      // The gain applies after the mix and to the dry part too: with "sat(0)" an input of 3 comes
      // out as about 2.524.
      float const expected = float((1 - c.mix) * x[i] + c.mix * curve[i]) * 0.84139514f;
      ASSERT_NEAR(y[i], expected, 1e-5f) << c.text << " at " << x[i];
    }
  }
}

TEST(MRSSaturation, WithoutTextTheMixIsDrawnFromChannelZeroAtEveryInitialisation)
{
  auto p = Build<MRS::Saturation>("sat");
  MRS::Settings s0 = Record(48000, 2, 10);
  MRS::Settings s1 = Record(48000, 2, 20);
  // Copied before the first initialisation, so its draws replay those of s0. The second comparison
  // holds only if each initialisation of channel 0 draws exactly one value.
  MRS::Settings copy = s0;
  p->Initialize(0, s0);
  p->Initialize(1, s1);
  EXPECT_EQ(s1.GetRandomState(), Record(48000, 2, 20).GetRandomState()) << "channel 1 draws nothing";
  EXPECT_FLOAT_EQ(p->Shaper.Mix, float(copy.NextUniform()));
  p->Initialize(0, s0);
  EXPECT_FLOAT_EQ(p->Shaper.Mix, float(copy.NextUniform()));
  EXPECT_EQ(p->States.size(), 2u);
}

TEST(MRSNoise, UniformInUnitRangeIgnoringTheInputAndChannelsContinueTheSequence)
{
  auto n = Build<MRS::Noise>("noise");
  n->Random.SetState(42);
  // Both inputs lie outside the unit range, so any trace of them in the output would fail the
  // range checks.
  std::vector<float> a(5000, 7.0f), b(5000, -7.0f);
  float* in[] = {a.data(), b.data()};
  n->ProcessMultiChannel(in, in, 5000, 2);
  MRand reference(42);
  double sum = 0;
  // Channel 0 must hold the first 5000 values of the sequence and channel 1 the next 5000, not a
  // copy and not an interleaving.
  for (std::vector<float> const* channel : {&a, &b})
    for (float v : *channel)
    {
      ASSERT_EQ(v, float(MRS::Settings::Uniform(reference.Next())));
      ASSERT_GE(v, 0.0f);
      ASSERT_LT(v, 1.0f);
      sum += v;
    }
  // The mean of 10000 uniform values has a standard deviation of about 0.003, so 0.02 leaves ample
  // room.
  EXPECT_NEAR(sum / 10000, 0.5, 0.02);
  EXPECT_NE(a, b);

  // Two sources made at the same moment may start alike, but a new one is seeded from the clock.
  MRS::Noise fresh;
  // The seed changes from run to run, so only its range can be checked: it fits in 32 bits.
  EXPECT_LE(fresh.Random.GetState(), 0xFFFFFFFFull);
}
