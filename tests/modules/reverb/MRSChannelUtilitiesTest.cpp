// The level and channel processors of the structure language: gains in dB and linear, gains taken from the pools,
// the channel exchange, mono fold-down, width, mid/side conversions and the amplitude modulator, each separate, in
// place and with partly aliased channel arrays.
#include "RSBlocks.h"
#include "RSTestProcessors.h"

#include "modules/reverb/MRSChannelUtilities.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace RSBlocks;

namespace
{
  // The reference points into the tree that p owns and must not outlive it.
  template<class T>
  T& As(std::unique_ptr<MRS::Processor> const& p)
  {
    auto* t = dynamic_cast<T*>(p.get());
    EXPECT_NE(t, nullptr);
    return *t;
  }
} // namespace

TEST(RSLevel, ParameterTextsGiveTheirGainsAndModes)
{
  struct Case
  {
    char const* text;
    double gain;
    // 0 is a fixed gain from the text, 1 ("in") takes the gain from the first coefficient pool and
    // 2 ("out") takes it from the second.
    int mode;
  };
  // "l" reads decibels and limits them to 100 either way, so 200 gives 100000 and -300 gives 1e-5.
  // "lc" reads a linear gain and limits it to -1 to 1, so 3 gives 1. Text that is no number, and
  // "nan", leave the gain at 1.
  Case const cases[] = {
      {"l(-6)", std::pow(10.0, -6.0 / 20.0), 0}, {"l(200)", 100000.0, 0}, {"l(-300)", 1e-5, 0},
      {"l(0)", 1.0, 0},   {"l", 1.0, 0},       {"l(abc)", 1.0, 0}, {"l(nan)", 1.0, 0}, {"level(6,5)", std::pow(10.0, 6.5 / 20), 0},
      {"l(in)", 1.0, 1},  {"l(IN)", 1.0, 1},   {"l(out)", 1.0, 2}, {"lc(-1)", -1.0, 0}, {"lc(3)", 1.0, 0},
      {"levelc(0.25)", 0.25, 0}, {"lc(-inf)", -1.0, 0},
  };
  for (Case const& c : cases)
  {
    auto p = Build(c.text);
    auto& level = As<MRS::Level>(p);
    // The tolerance scales with the gain, because the expected values run from 1e-5 to 100000.
    EXPECT_NEAR(level.Gain, c.gain, 1e-6 * std::fabs(c.gain)) << c.text;
    EXPECT_EQ(level.Mode, c.mode) << c.text;
  }
}

TEST(RSLevel, ScalesEveryChannelAndOnlyCopiesAtUnityGain)
{
  for (char const* text : {"l(-6)", "l", "lc(-1)"})
  {
    auto p = Build(text);
    float const gain = As<MRS::Level>(p).Gain;
    Block in = NoiseBlock(2, 64), out(2, 64);
    Prepare(*p, 2);
    EXPECT_FALSE(p->MultiChannel);
    p->ProcessMultiChannel(in.Get(), out.Get(), 64, 2);
    Block single(1, 64);
    // Channel 1 processed alone has to match the second row of the multichannel call exactly.
    p->ProcessChannel(1, in.Get()[1], single.Get()[0], 64);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 64; ++i)
        ASSERT_EQ(out[c][std::size_t(i)], in[c][std::size_t(i)] * gain) << text;
    EXPECT_EQ(single[0], out[1]) << text;
  }
}

TEST(RSLevel, PoolGainsAreTakenInTreeOrderAndTheLastChannelDecides)
{
  auto p = Build("s[l(in);l(out);l(in)]");
  auto records = Records(2);
  for (auto& r : records)
  {
    r.coefficientsA.Add(0.5f);
    r.coefficientsA.Add(-0.25f);
    r.coefficientsB.Add(0.75f);
  }
  // The two records differ in this one value, so the first child's gain tells which channel was
  // initialised last.
  records[1].coefficientsA[0] = 0.125f;
  MRS::Requirements const req = Prepare(*p, records);
  // Two "in" levels take from the first pool and one "out" level from the second; no level asks
  // for a delay.
  EXPECT_EQ(req.coefficientACount, 2);
  EXPECT_EQ(req.coefficientBCount, 1);
  EXPECT_EQ(req.delayCount, 0);
  auto& group = dynamic_cast<MRS::Serial&>(*p);
  EXPECT_EQ(dynamic_cast<MRS::Level&>(group.GetChild(0)).Gain, 0.125f) << "channel 1's record, initialised last";
  EXPECT_EQ(dynamic_cast<MRS::Level&>(group.GetChild(1)).Gain, 0.75f);
  // The third child gets the second entry of the first pool: the first child moved that cursor,
  // while the "out" level between them moved only the other one.
  EXPECT_EQ(dynamic_cast<MRS::Level&>(group.GetChild(2)).Gain, -0.25f);
  EXPECT_EQ(records[0].coefficientACursor, 2);
  EXPECT_EQ(records[0].coefficientBCursor, 1);
}

TEST(RSChannels, WithOneChannelEveryChannelProcessorPassesTheSignal)
{
  for (char const* text : {"swap", "mono", "widening", "widening(-1)", "lrtoms", "mstolr"})
  {
    auto p = Build(text);
    Prepare(*p, 1);
    EXPECT_FALSE(p->MultiChannel) << text;
    Block in = NoiseBlock(1, 32), out(1, 32);
    RunBlock(*p, in.Get(), out.Get(), 32, 1);
    EXPECT_EQ(out[0], in[0]) << text;
    // The multichannel entry has to work for a single channel too, although the processor did not
    // ask for it.
    p->ProcessMultiChannel(in.Get(), out.Get(), 32, 1);
    EXPECT_EQ(out[0], in[0]) << text;

    // The same text prepared for two channels does ask for the multichannel path, so the flag
    // depends on the channel count and not on the processor's kind alone.
    auto stereo = Build(text);
    Prepare(*stereo, 2);
    EXPECT_TRUE(stereo->MultiChannel) << text;
  }
}

TEST(RSChannels, SwapExchangesPairsAndCopiesAnOddLastChannelSeparateInPlaceAndPartlyAliased)
{
  auto p = Build("swap");
  Prepare(*p, 3);
  Block in = NoiseBlock(3, 40);
  Block separate(3, 40);
  p->ProcessMultiChannel(in.Get(), separate.Get(), 40, 3);
  EXPECT_EQ(separate[0], in[1]);
  EXPECT_EQ(separate[1], in[0]);
  EXPECT_EQ(separate[2], in[2]);

  // The expected result comes from the run with separate buffers, so the exchange in place may not
  // overwrite a channel before its partner has been read.
  Block inPlace = in;
  p->ProcessMultiChannel(inPlace.Get(), inPlace.Get(), 40, 3);
  EXPECT_EQ(inPlace.Data, separate.Data);

  // Channel 0 in place, channel 1 into a buffer of its own; and the other way round.
  for (int aliased : {0, 1})
  {
    // With aliased = 0 the first output overwrites the first input while the second goes to a
    // buffer of its own; with 1 it is the reverse. A test for "all in place" or "all separate"
    // would miss both.
    Block work = in;
    std::vector<float> other(40, 9.0f);
    std::vector<float*> outs = work.Pointers;
    outs[std::size_t(1 - aliased)] = other.data();
    p->ProcessMultiChannel(work.Get(), outs.data(), 40, 3);
    EXPECT_EQ(std::vector<float>(outs[0], outs[0] + 40), in[1]) << aliased;
    EXPECT_EQ(std::vector<float>(outs[1], outs[1] + 40), in[0]) << aliased;
  }
}

TEST(RSChannels, MonoWritesTheMeanOfAllChannelsToEach)
{
  for (int channels : {2, 4})
  {
    auto p = Build("mono");
    Prepare(*p, channels);
    Block in = NoiseBlock(channels, 50), out(channels, 50);
    p->ProcessMultiChannel(in.Get(), out.Get(), 50, channels);
    for (int i = 0; i < 50; ++i)
    {
      double mean = 0;
      for (int c = 0; c < channels; ++c)
        mean += in[c][std::size_t(i)];
      mean /= channels;
      for (int c = 0; c < channels; ++c)
        ASSERT_NEAR(out[c][std::size_t(i)], mean, 1e-6) << channels;
    }
    // In place the mean of a frame has to be complete before any channel is written; otherwise
    // later channels would average values already replaced.
    Block same = in;
    p->ProcessMultiChannel(same.Get(), same.Get(), 50, channels);
    EXPECT_EQ(same.Data, out.Data) << channels;
  }
}

TEST(RSChannels, WideningFollowsTheNormalisedWidthLaw)
{
  struct Case
  {
    char const* text;
    float width;
  };
  // The width is the number in the text plus 1, limited to 0 to 5: -1 gives 0, 1.5 gives 2.5, 10
  // gives 5 and -7 gives 0.
  for (Case const& c : {Case{"widening(-1)", 0.0f}, Case{"widening(0)", 1.0f}, Case{"widening(1,5)", 2.5f},
                        Case{"widening(10)", 5.0f}, Case{"widening(-7)", 0.0f}})
  {
    auto p = Build(c.text);
    EXPECT_EQ(As<MRS::Widening>(p).Width, c.width) << c.text;
    Prepare(*p, 3);
    EXPECT_EQ(As<MRS::Widening>(p).Width, c.width) << "a given width is kept";
    Block in = NoiseBlock(3, 64), out(3, 64);
    p->ProcessMultiChannel(in.Get(), out.Get(), 64, 3);
    double const w = c.width;
    // The factor offsets the level change that comes with the width. At width 1 it is 0.5, which
    // gives 0.5 · 2 · l = l, the input itself; at width 0 it is about 0.707.
    double const k = 0.5 / std::sqrt((w * w + 1) / 2);
    for (int i = 0; i < 64; ++i)
    {
      double const l = in[0][std::size_t(i)], r = in[1][std::size_t(i)];
      double const el = std::fabs(w - 1) < 1e-10 ? l : k * ((1 + w) * l + (1 - w) * r);
      double const er = std::fabs(w - 1) < 1e-10 ? r : k * ((1 + w) * r + (1 - w) * l);
      ASSERT_NEAR(out[0][std::size_t(i)], el, 2e-6 * (1 + w)) << c.text;
      ASSERT_NEAR(out[1][std::size_t(i)], er, 2e-6 * (1 + w)) << c.text;
    }
    // At width 0 both channels carry the same signal, the sum of left and right times 0.707.
    if (c.width == 0.0f)
    {
      EXPECT_NEAR(out[0][3], 0.70710678 * (in[0][3] + in[1][3]), 1e-6);
    }
    EXPECT_EQ(out[2], in[2]);

    // In place, and channel 0 in place with channel 1 apart: the same result.
    Block same = in;
    p->ProcessMultiChannel(same.Get(), same.Get(), 64, 3);
    EXPECT_EQ(same.Data, out.Data) << c.text;
    Block partly = in;
    std::vector<float> right(64), third(64);
    // The first output overwrites its input while the second is written elsewhere, so the left
    // input still has to be available when the right output is computed.
    std::vector<float*> outs = {partly[0].data(), right.data(), third.data()};
    p->ProcessMultiChannel(partly.Get(), outs.data(), 64, 3);
    EXPECT_EQ(partly[0], out[0]) << c.text;
    EXPECT_EQ(right, out[1]) << c.text;
    EXPECT_EQ(third, out[2]) << c.text;
  }
}

TEST(RSChannels, AnUngivenWidthIsDrawnPerChannelAndTheLastChannelDecides)
{
  auto p = Build("widening");
  auto records = Records(2);
  // The copies are taken before Prepare advances the records, so drawing from them foretells what
  // the processor will draw.
  MRS::Settings probe0 = records[0];
  MRS::Settings probe1 = records[1];
  // The value is dropped: channel 0's draw moves its random state but does not decide the width.
  probe0.NextSymmetric();
  double const v = probe1.NextSymmetric();
  Prepare(*p, records);
  // The cube draws small values closer to width 1: a draw of 0.5 gives 1.125, not 1.5.
  EXPECT_EQ(As<MRS::Widening>(p).Width, float(v * v * v + 1.0));
  EXPECT_EQ(records[0].GetRandomState(), probe0.GetRandomState()) << "one draw per channel";
  EXPECT_EQ(records[1].GetRandomState(), probe1.GetRandomState());
}

TEST(RSChannels, MidSideAndBackRestoresTheInputAndCopiesFurtherChannels)
{
  auto toMS = Build("lrtoms");
  auto toLR = Build("mstolr");
  Prepare(*toMS, 3);
  Prepare(*toLR, 3);
  Block in = NoiseBlock(3, 48), ms(3, 48), lr(3, 48);
  toMS->ProcessMultiChannel(in.Get(), ms.Get(), 48, 3);
  for (int i = 0; i < 48; ++i)
  {
    // Mid is half the sum and side half the difference: 0.8 and 0.2 become 0.5 and 0.3, and adding
    // and subtracting those gives 0.8 and 0.2 back.
    ASSERT_EQ(ms[0][std::size_t(i)], (in[0][std::size_t(i)] + in[1][std::size_t(i)]) * 0.5f);
    ASSERT_EQ(ms[1][std::size_t(i)], (in[0][std::size_t(i)] - in[1][std::size_t(i)]) * 0.5f);
  }
  EXPECT_EQ(ms[2], in[2]);
  toLR->ProcessMultiChannel(ms.Get(), lr.Get(), 48, 3);
  // Halving and adding round in single precision, so the round trip is compared with a small
  // tolerance and not for equality.
  for (int c = 0; c < 3; ++c)
    EXPECT_LE(MaxDifference(lr[c], in[c]), 2e-7) << c;

  auto chain = Build("s[lrtoms;mstolr]");
  Prepare(*chain, 2);
  Block same = NoiseBlock(2, 48);
  Block original = same;
  RunBlock(*chain, same.Get(), same.Get(), 48, 2);
  for (int c = 0; c < 2; ++c)
    EXPECT_LE(MaxDifference(same[c], original[c]), 2e-7) << c;
}

TEST(RSMul, WithoutChildrenItSquaresAtDepthZeroItPassesWhileTheChildrenRun)
{
  // Without children the factor is the input itself, hence the square.
  auto square = Build("mul");
  Prepare(*square, 1);
  Block in = NoiseBlock(1, 32), out(1, 32);
  square->ProcessChannel(0, in.Get()[0], out.Get()[0], 32);
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(out[0][std::size_t(i)], in[0][std::size_t(i)] * in[0][std::size_t(i)]);

  std::vector<std::string> log;
  MRS::Mul still;
  still.LoadParameters(MStringT<60>("0"));
  auto* probe = new RSTest::Probe(log);
  // A gain of 5 would be plain to see in the output if the child's signal got through at depth 0.
  probe->Gain = 5.0f;
  ASSERT_TRUE(still.Add(*probe));
  Prepare(still, 1);
  Block again = in;
  still.ProcessChannel(0, again.Get()[0], again.Get()[0], 32);
  EXPECT_EQ(again[0], in[0]);
  // The child is run even though its output has no effect at this depth.
  EXPECT_EQ(probe->Inputs.size(), 1u) << "the child ran";

  auto half = Build("mul(0,5)[l(-6)]");
  Prepare(*half, 1);
  half->ProcessChannel(0, in.Get()[0], out.Get()[0], 32);
  // The factor turns decibels into a natural exponent: exp(-6 · 0.115129) is the same as
  // 10^(-6/20), about 0.501.
  float const g = float(std::exp(-6.0 * 0.11512925464970228));
  // Depth 0.5 blends the child's signal half and half with a constant 1: the input is multiplied
  // by 0.501 · 0.5 + 0.5, about 0.75.
  for (int i = 0; i < 32; ++i)
    ASSERT_NEAR(out[0][std::size_t(i)], (in[0][std::size_t(i)] * g * 0.5f + 0.5f) * in[0][std::size_t(i)], 1e-6);
}

TEST(RSMul, InPlaceEqualsApartAlsoInPiecesAndInLockStep)
{
  // A delay child has state: long in-place blocks run in pieces, which must not show.
  for (char const* text : {"mul[d(1);l(-3)]", "mul(0,7)[swap;d(2)]"})
  {
    // "swap" asks for the multichannel path only from two channels on, so these counts take the
    // second text through both the single and the lock-step path, and 3 leaves swap an odd
    // channel.
    for (int channels : {1, 2, 3})
    {
      auto apart = Build(text);
      auto same = Build(text);
      Prepare(*apart, channels);
      Prepare(*same, channels);
      int const n = 9000;
      Block in = NoiseBlock(channels, n), out(channels, n);
      Block work = in;
      RunBlock(*apart, in.Get(), out.Get(), n, channels);
      RunBlock(*same, work.Get(), work.Get(), n, channels);
      // Equality is exact. A piece boundary that lost or repeated a sample of the delay's state
      // would show from that point on.
      EXPECT_EQ(work.Data, out.Data) << text << " " << channels;
    }
  }
  // The lock-step result is the input times the exchanged input.
  auto p = Build("mul[swap]");
  Prepare(*p, 2);
  ASSERT_TRUE(p->MultiChannel);
  Block in = NoiseBlock(2, 16), out(2, 16);
  p->ProcessMultiChannel(in.Get(), out.Get(), 16, 2);
  for (int i = 0; i < 16; ++i)
  {
    ASSERT_EQ(out[0][std::size_t(i)], in[1][std::size_t(i)] * in[0][std::size_t(i)]);
    ASSERT_EQ(out[1][std::size_t(i)], in[0][std::size_t(i)] * in[1][std::size_t(i)]);
  }
}

TEST(RSChannelsOracle, LevelMonoAndWideningMatchTheirClosedFormsInNumpy)
{
  struct Case
  {
    char const* text;
    char const* kind;
    // What the script gets for its formula: decibels for the level, and for the widening the
    // resulting width, so "0,6" is passed as 1.6.
    double value;
    double tolerance;
  };
  for (Case const& c : {Case{"l(-6)", "level", -6, 1e-7}, Case{"l(20)", "level", 20, 1e-6},
                        Case{"mono", "mono", 0, 1e-7}, Case{"widening(-1)", "widening", 0, 1e-6},
                        Case{"widening(0,6)", "widening", 1.6, 1e-6}, Case{"widening(4)", "widening", 5, 1e-6}})
  {
    auto p = Build(c.text);
    Prepare(*p, 2);
    Block in = NoiseBlock(2, 4096, 9), out(2, 4096);
    RunBlock(*p, in.Get(), out.Get(), 4096, 2);
    ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
    MPythonOracle oracle("tests/modules/reverb/reverb_filters_oracle.py");
    // Hexadecimal notation carries the double exactly, without decimal rounding.
    oracle.Argument("closed").Argument(c.kind).Argument(MOracleFormat::HexFloat(c.value));
    // The order is part of the agreement with the script: both input channels, then both output
    // channels, each widened to double.
    for (Block* b : {&in, &out})
      for (int ch = 0; ch < 2; ++ch)
        oracle.FileArgument(MOracleFormat::RawBytes(std::vector<double>((*b)[ch].begin(), (*b)[ch].end())));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    // Stays infinite if the script prints nothing, which fails the limit below.
    double difference = INFINITY;
    std::istringstream(oracle.Output()) >> difference;
    EXPECT_LT(difference, c.tolerance) << c.text;
  }
}

// "mul[noise]" multiplies the signal by the noise source: every output over its input lies in [0, 1) and the
// ratios spread over that range.
TEST(RSMul, WithANoiseChildItMultipliesByTheNoise)
{
  auto p = Build("mul[noise]");
  Prepare(*p, 1);
  int const n = 4096;
  Block in = NoiseBlock(1, n), out(1, n);
  p->ProcessChannel(0, in.Get()[0], out.Get()[0], n);
  double sum = 0;
  int counted = 0;
  for (int i = 0; i < n; ++i)
  {
    float const x = in[0][std::size_t(i)];
    // Near zero the quotient would mostly magnify rounding error, so such samples are left out.
    if (std::fabs(x) < 1e-3f)
      continue;
    double const ratio = double(out[0][std::size_t(i)]) / double(x);
    ASSERT_GE(ratio, -1e-6) << i;
    ASSERT_LT(ratio, 1.0 + 1e-6) << i;
    sum += ratio;
    ++counted;
  }
  // Makes sure the mean below rests on more than half of the samples.
  ASSERT_GT(counted, n / 2);
  EXPECT_NEAR(sum / counted, 0.5, 0.05);
}
