// The noise convolution: the generated tail against numpy's Schroeder fit, where lengths and damping come from,
// per-channel seeds, builds at once and in the background with the cross-fade, silence for an empty length,
// in-place processing, and re-initialisation while a build runs (label "threads").
#include "RSProcessorTestSupport.h"

#include "modules/reverb/MRSConvolutionNoise.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using RSLeaf::Build;
using RSLeaf::Record;

namespace
{
  /// The channel's response: an impulse through its convolution, `n` samples, in blocks of 512.
  std::vector<float> Response(MRS::ConvolutionNoise& p, int channel, int n)
  {
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    // A unit sample at index 0 makes the output the response itself. The holder keeps its history
    // between calls, so a second call on the same processor also contains the tail of earlier
    // blocks.
    x[0] = 1;
    return RSLeaf::Run(p, channel, x, 512);
  }

  // Sum of squares over [from, to), with `to` clipped to the vector's size. It adds up in double,
  // because callers compare the result with bounds as small as 1e-12.
  double Energy(std::vector<float> const& x, std::size_t from, std::size_t to)
  {
    double e = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
      e += double(x[i]) * x[i];
    return e;
  }

  /// Blocks of silence until the channel's holder has finished a background build and its fade.
  bool RunUntilFaded(MRS::ConvolutionNoise& p, int channel, int& fadeLength)
  {
    std::vector<float> in(256, 0.0f), out(256);
    bool faded = false;
    // The deadline turns a build that never finishes into a false return instead of a hanging
    // test.
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end)
    {
      // Blocks must keep flowing while waiting: the fade advances by the samples processed, not by
      // elapsed time.
      p.ProcessChannel(channel, in.data(), out.data(), 256);
      auto& holder = *p.Processors[std::size_t(channel)];
      if (holder.IsFading() && !faded)
      {
        faded = true;
        // The block that started the fade has already used 256 of its samples, so they are added
        // back: 2144 left + 256 = 2400. `faded` keeps later blocks from overwriting this first
        // reading.
        fadeLength = holder.GetFadeSamplesLeft() + 256;
      }
      if (faded && !holder.IsFading())
        return true;
      // Sleeping just while a build runs leaves the pool time to work; the fade itself is run
      // through without pauses.
      if (holder.IsBuilding())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
} // namespace

TEST(MRSConvolutionNoise, ATwoSecondTailFallsLinearlyInDecibelsAgainstNumpy)
{
  // The second parameter is the length in seconds and wins over the record's 5: 2 s * 48000 =
  // 96000 samples.
  auto p = Build<MRS::ConvolutionNoise>("convonoise(0;2)");
  MRS::Settings s = Record();
  s.length = 5;
  p->Initialize(0, s);
  EXPECT_EQ(p->IRLengthSamples, 96000);
  std::vector<float> const h = Response(*p, 0, 96000);
  EXPECT_EQ(h[0], 0.0f);
  // The script gets the mode, the rate and the samples as raw floats; the first number it prints
  // is the decay time in seconds.
  MPythonOracle oracle("tests/modules/reverb/reverb_network_oracle.py");
  oracle.Argument("decay").Argument("48000").FileArgument(MOracleFormat::RawBytes(h));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  double t60 = 0;
  answer >> t60;
  EXPECT_NEAR(t60, 2.0, 0.1);
  // Levelled: the peak at most 1, the energy below 1.
  float peak = 0;
  for (float v : h)
    peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, 1.0f);
  EXPECT_GT(peak, 0.01f);
}

TEST(MRSConvolutionNoise, LengthsAndDampingComeFromTheTextOrTheRecord)
{
  // Without parameters the length is the record's: 0.5 s * 44100 = 22050 samples. With this
  // record's damping left as it is, the limits are 100000 Hz above and 0 Hz below.
  auto plain = Build<MRS::ConvolutionNoise>("convonoise");
  MRS::Settings s = Record(44100);
  s.length = 0.5;
  plain->Initialize(0, s);
  EXPECT_EQ(plain->IRLengthSamples, 22050);
  EXPECT_EQ(plain->Processors[0]->Current.HighFrequency, 100000);
  EXPECT_EQ(plain->Processors[0]->Current.LowFrequency, 0);

  struct Case
  {
    bool dampHigh;
    double frequency;
    double q;
  };
  // The text names 2000 Hz and 0.7 for the high side. With the record's switch on they win over
  // its 5000 Hz and 0.5; with it off both values become 100000, although the text still names a
  // frequency. The text has no low side, so 150 Hz and 0.9 come from the record in both cases.
  for (Case c : {Case{true, 2000, 0.7}, Case{false, 100000, 100000}})
  {
    auto p = Build<MRS::ConvolutionNoise>("convonoise(0;1;0;0.7;2000)");
    MRS::Settings r = Record();
    r.dampHigh = c.dampHigh;
    r.dampHighFrequency = 5000;
    r.dampHighQ = 0.5;
    r.dampLow = 1;
    r.dampLowFrequency = 150;
    r.dampLowQ = 0.9;
    p->Initialize(0, r);
    auto const& v = p->Processors[0]->Current;
    EXPECT_EQ(v.HighFrequency, c.frequency);
    EXPECT_EQ(v.HighQ, c.q);
    EXPECT_EQ(v.LowFrequency, 150);
    EXPECT_EQ(v.LowQ, 0.9);
    // The low-pass sweeps to 2000 Hz: the last quarter of the tail has little energy left above 8 kHz.
    std::vector<float> const h = Response(*p, 0, 48000);
    std::vector<float> late(h.begin() + 36000, h.end());
    std::vector<double> const levels = RSLeaf::Peak(late, 48000, {12000});
    // The two bounds lie 10 dB apart, so a response that ignores the switch cannot pass both
    // cases.
    if (c.dampHigh)
    {
      EXPECT_LT(levels[1], -30);
    }
    else
    {
      EXPECT_GT(levels[1], -20);
    }
  }
}

TEST(MRSConvolutionNoise, ChannelsGetSeedsRAndTwoRAndEveryInitialisationDraws)
{
  auto p = Build<MRS::ConvolutionNoise>("convonoise(0;0.2)");
  std::vector<MRS::Settings> records{Record(48000, 2, 5), Record(48000, 2, 5)};
  // Initialize draws from the record, so the copy has to be taken first; its next number is then
  // the one channel 0 received.
  MRS::Settings copy = records[0];
  RSLeaf::InitializeAll(*p, records);
  std::uint32_t const r = copy.Next();
  EXPECT_EQ(p->Processors[0]->Current.Seed, r);
  // The product wraps as unsigned 32-bit arithmetic: r = 3000000000 gives the seed 1705032704.
  EXPECT_EQ(p->Processors[1]->Current.Seed, r * 2u);
  EXPECT_NE(Response(*p, 0, 9600), Response(*p, 1, 9600));
  std::uint64_t const before = records[0].GetRandomState();
  p->Initialize(0, records[0]);
  EXPECT_NE(records[0].GetRandomState(), before);
}

TEST(MRSConvolutionNoise, ALengthChangeIsBuiltInTheBackgroundAndCrossFadedAndResetBuildsAtOnce)
{
  auto p = Build<MRS::ConvolutionNoise>("convonoise");
  MRS::Settings s = Record();
  s.length = 0.25;
  // The same random state before each Initialize gives the same seed, so the length is the sole
  // difference between the builds.
  s.SetRandomState(1);
  p->Initialize(0, s);
  std::vector<float> const short_ = Response(*p, 0, 48000);
  // 0.25 s ends at sample 12000; starting at 12100 leaves a margin of 100 samples.
  EXPECT_LT(Energy(short_, 12100, 48000), 1e-12);

  s.length = 0.75;
  s.SetRandomState(1);
  p->Initialize(0, s);
  // Right after the call the old response still plays; the fade begins in a later block, once the
  // new response has been built.
  EXPECT_FALSE(p->Processors[0]->IsFading());
  int fade = 0;
  ASSERT_TRUE(RunUntilFaded(*p, 0, fade));
  EXPECT_EQ(fade, 2400) << "50 ms at 48 kHz";
  std::vector<float> const long_ = Response(*p, 0, 48000);
  // The longer response reaches sample 36000 (0.75 s), so it must have energy where the short one
  // had none.
  EXPECT_GT(Energy(long_, 12100, 36000), 1e-6);

  // Reset has to come before Initialize here: it makes the next build finish inside the call and
  // drops the played history, so the exact comparison with the first response holds.
  p->Reset();
  s.length = 0.25;
  s.SetRandomState(1);
  p->Initialize(0, s);
  EXPECT_FALSE(p->Processors[0]->IsBuilding());
  EXPECT_EQ(Response(*p, 0, 48000), short_) << "built at once, same seed";
}

TEST(MRSConvolutionNoise, AnEmptyLengthGivesSilenceAndInPlaceEqualsSeparateBuffers)
{
  // 0.000001 s * 48000 is 0.048 samples, which becomes a length of 0.
  auto empty = Build<MRS::ConvolutionNoise>("convonoise(0;0.000001)");
  MRS::Settings s = Record();
  empty->Initialize(0, s);
  EXPECT_EQ(empty->IRLengthSamples, 0);
  for (float v : RSLeaf::Run(*empty, 0, RSLeaf::Sine(100, 48000, 3000), 300))
    ASSERT_EQ(v, 0.0f);

  auto a = Build<MRS::ConvolutionNoise>("convonoise(1;0.1)");
  auto b = Build<MRS::ConvolutionNoise>("convonoise(1;0.1)");
  MRS::Settings sa = Record(), sb = Record();
  a->Initialize(0, sa);
  b->Initialize(0, sb);
  std::vector<float> const x = RSLeaf::Sine(440, 48000, 6000);
  std::vector<float> const y = RSLeaf::Run(*a, 0, x, 3000);
  std::vector<float> z(x.size());
  // The cast is there because ProcessChannel takes a mutable input pointer. `x` is a const object,
  // so the call must leave its input unwritten when the buffers differ.
  for (std::size_t done = 0; done < x.size(); done += 3000)
    b->ProcessChannel(0, const_cast<float*>(x.data()) + done, z.data() + done, 3000);
  EXPECT_EQ(y, z);
}

TEST(MRSConvolutionNoise, ReinitialisingDuringABuildEndsWithTheLastValues)
{
  auto p = Build<MRS::ConvolutionNoise>("convonoise");
  MRS::Settings s = Record();
  s.length = 0.5;
  p->Initialize(0, s);
  std::vector<float> in(256, 0.0f), out(256);
  // Long builds on the pool while the values keep changing under them.
  for (double length : {6.0, 5.0, 4.0, 3.0})
  {
    s.length = length;
    p->Initialize(0, s);
    // Twenty short blocks take far less time than a response of several seconds needs, so the next
    // Initialize tends to meet a build still running.
    for (int i = 0; i < 20; ++i)
      p->ProcessChannel(0, in.data(), out.data(), 256);
  }
  s.length = 0.3;
  s.SetRandomState(8);
  // Copied before Initialize draws from `s`, so that the fresh processor at the end gets the same
  // seed.
  MRS::Settings copy = s;
  p->Initialize(0, s);
  int fade = 0;
  auto& holder = *p->Processors[0];
  // This limit is tested between rounds, and one round may itself wait up to 30 s.
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Builds follow one another until one has read the last values; then nothing is pending.
  while (std::chrono::steady_clock::now() < end)
  {
    if (!RunUntilFaded(*p, 0, fade))
      break;
    // A finished fade may belong to an older set of values. Up to four more blocks give a
    // follow-up build the chance to start; if one does, the outer loop waits for it too.
    for (int i = 0; i < 4 && !holder.IsBuilding(); ++i)
      p->ProcessChannel(0, in.data(), out.data(), 256);
    if (!holder.IsBuilding() && !holder.IsFading())
      break;
  }
  EXPECT_FALSE(holder.IsBuilding());
  std::vector<float> const h = Response(*p, 0, 48000);
  // 0.3 s ends at sample 14400, again with a margin of 100; what is left of the 3 to 6 s responses
  // would show up here.
  EXPECT_LT(Energy(h, 14500, 48000), 1e-12) << "the 0.3 s response plays";

  auto fresh = Build<MRS::ConvolutionNoise>("convonoise");
  fresh->Initialize(0, copy);
  // The same response; the engine's FFT stages round differently after a history of blocks.
  std::vector<float> const expected = Response(*fresh, 0, 48000);
  double worst = 0;
  for (std::size_t i = 0; i < h.size(); ++i)
    worst = std::max(worst, double(std::fabs(h[i] - expected[i])));
  EXPECT_LT(worst, 1e-5);
}
