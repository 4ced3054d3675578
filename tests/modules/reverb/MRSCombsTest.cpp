// The feedback combs and the serial tap feedback group: impulse responses, the gain laws and the decay over the
// loop, factor texts and the coefficients they take, the random signs, chunking against sample-by-sample
// processing, the taps and feedback of "stfb" with 0 to 4 sub-processors, its weights from the comb's fields, its
// multichannel chunks, and unprepared channels.
#include "modules/reverb/MRSCombs.h"

#include "RSRun.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

using RSTest::Probe;
using RSTest::Record;

namespace
{
  // Returns the signed gain, so tests of the magnitude have to take the absolute value themselves.
  // The channel must be one the comb has gains for, since the index is not checked.
  template<class C>
  float F(C const& comb, int channel = 0)
  {
    return comb.FeedbackGains[std::size_t(channel)];
  }
  template<class C>
  float G(C const& comb, int channel = 0)
  {
    return comb.OutputGains[std::size_t(channel)];
  }

  /// A record at 1 kHz whose decay is 0 (|f| is 1 before the factor) and whose next draw is `first`.
  MRS::Settings Flat(std::vector<int> delays = {}, std::vector<float> a = {}, std::uint32_t first = 0)
  {
    MRS::Settings s = Record(delays, a, {}, 1.0, 1000);
    s.decayPerSample = 0;
    s.SetRandomState(RSTest::StateBefore(first));
    return s;
  }

  /// f and g of channel 0 of whichever plain comb `p` is.
  std::pair<float, float> GainsOf(MRS::Processor const* p)
  {
    if (auto const* c = dynamic_cast<MRS::Comb const*>(p))
      return {F(*c), G(*c)};
    if (auto const* c = dynamic_cast<MRS::CombB const*>(p))
      return {F(*c), G(*c)};
    if (auto const* c = dynamic_cast<MRS::XComb const*>(p))
      return {F(*c), G(*c)};
    if (auto const* c = dynamic_cast<MRS::XCombB const*>(p))
      return {F(*c), G(*c)};
    ADD_FAILURE() << "not a plain comb";
    return {0.0f, 0.0f};
  }

  // `n` must be at least 1, because the impulse is written to the first sample without a check.
  std::vector<float> ImpulseOf(MRS::Processor& p, int n, int block = 64)
  {
    std::vector<float> x(std::size_t(n), 0.0f);
    x[0] = 1.0f;
    return RSTest::Run(p, x, block);
  }
} // namespace

TEST(RSComb, AnImpulseRepeatsEveryLoopScaledByTheFeedback)
{
  struct Case
  {
    char const* text;
    int tap; ///< 0: first output one loop late
    int law; ///< 0: g = √(1 − f²), 1: g = 1 − |f|
  };
  // The delay of 100 ms is 100 samples at 1 kHz. For f = ±0.5 the first law gives |g| = √0.75 ≈
  // 0.866 and the second 0.5. The last two texts use the long names, one of them in mixed case.
  for (Case c : {Case{"c(0.5;100)", 0, 0}, Case{"cb(0.5;100)", 1, 0}, Case{"x(0.5;100)", 0, 1},
                 Case{"xb(0.5;100)", 1, 1}, Case{"comb(0.5;100)", 0, 0}, Case{"XCombB(0.5;100)", 1, 1}})
  {
    std::unique_ptr<MRS::Processor> p = RSTest::Build(c.text);
    RSTest::Prepare(*p, Flat());
    auto const [f, g] = GainsOf(p.get());
    EXPECT_EQ(p->GetDelay(0), 100) << c.text;
    EXPECT_FLOAT_EQ(std::fabs(f), 0.5f) << c.text;
    EXPECT_FLOAT_EQ(std::fabs(g), c.law == 0 ? std::sqrt(0.75f) : 0.5f) << c.text;
    std::vector<float> const y = ImpulseOf(*p, 400);
    std::vector<float> expected(400, 0.0f);
    // With tap 0 the echoes fall at 100, 200 and 300, with tap 1 at 0, 100, 200 and 300. The power
    // starts at f^0 in both cases, so the first output is g alone, and a negative f makes the
    // echoes alternate in sign.
    for (int k = 0; k * 100 + (c.tap == 0 ? 100 : 0) < 400; ++k)
      expected[std::size_t(k * 100 + (c.tap == 0 ? 100 : 0))] = g * std::pow(f, float(k));
    for (int i = 0; i < 400; ++i)
      ASSERT_NEAR(y[std::size_t(i)], expected[std::size_t(i)], 1e-7) << c.text << " at " << i;
  }
}

TEST(RSComb, FeedbackFollowsTheDecayOverTheLoopAndTheFactorText)
{
  // A loop of 4800 samples at 48 kHz with a length of 1 s loses 60 dB in 10 trips: |f| = 10^−0.3.
  std::vector<float> const a = {0.25f, -0.5f};
  MRS::Settings const record = Record({4800}, a, {}, 1.0, 48000);
  // The comb without any text has the factor 1 and is the yardstick for the cases below. They are
  // prepared from the same record and so draw the same signs, which is why f · factor can be
  // compared with its sign.
  auto plain = RSTest::BuildAs<MRS::Comb>("c");
  RSTest::Prepare(*plain, record);
  float const f = F(*plain);
  EXPECT_NEAR(std::fabs(f), std::pow(10.0, -0.3), 1e-6);

  struct Case
  {
    char const* text;
    float factor;
    int coefficients; ///< coefficients A taken
  };
  // Factors beyond ±1 are clamped, and a comma works as the decimal point. A factor that is 0,
  // empty or not a number takes the next coefficient A, here 0.25. A delay of 0 or none takes the
  // record's delay, so the delay count is 1 throughout.
  Case const cases[] = {
      {"c(0.5)", 0.5f, 0}, {"c(3)", 1.0f, 0},  {"c(-3)", -1.0f, 0}, {"c(0)", 0.25f, 1},
      {"c(;0)", 0.25f, 1}, {"c(x)", 0.25f, 1}, {"c(0,5)", 0.5f, 0}, {"c(-0.25;0)", -0.25f, 0},
  };
  for (Case const& c : cases)
  {
    auto comb = RSTest::BuildAs<MRS::Comb>(c.text);
    MRS::Requirements r;
    comb->UpdateRequirements(record, r);
    EXPECT_EQ(r.coefficientACount, c.coefficients) << c.text;
    EXPECT_EQ(r.delayCount, 1) << c.text;
    std::vector<MRS::Settings> used = RSTest::Prepare(*comb, record);
    EXPECT_EQ(used[0].coefficientACursor, c.coefficients) << c.text;
    EXPECT_EQ(used[0].delayCursor, 1) << c.text;
    EXPECT_FLOAT_EQ(F(*comb), f * c.factor) << c.text;
    // Mirrors the energy law with its floor at 0, which keeps the root defined when |f| reaches 1.
    // For "c(0.5)", f ≈ ±0.2506 gives q ≈ 0.937 and |g| ≈ 0.968.
    float const q = 1 - F(*comb) * F(*comb);
    EXPECT_FLOAT_EQ(std::fabs(G(*comb)), q > 0 ? std::sqrt(q) : 0.0f) << c.text;
  }
  // A given delay takes no delay from the record; a factor of ±1 with no decay gives g = 0.
  auto given = RSTest::BuildAs<MRS::XComb>("x(1;30)");
  MRS::Requirements r;
  given->UpdateRequirements(record, r);
  EXPECT_EQ(r.delayCount, 0);
  RSTest::Prepare(*given, Record({}, {}, {}, 1.0, 44100));
  // 30 ms at 44100 Hz are 0.03 · 44100 = 1323 samples.
  EXPECT_EQ(given->GetDelay(0), 1323);
  EXPECT_FLOAT_EQ(std::fabs(G(*given)), 1 - std::fabs(F(*given)));
  auto full = RSTest::BuildAs<MRS::Comb>("c(1;30)");
  RSTest::Prepare(*full, Flat());
  EXPECT_EQ(G(*full), 0.0f);
}

TEST(RSComb, SignsComeFromBit16OfTwoSuccessiveDraws)
{
  // Only the lowest bit of the returned draw decides the sign. 0xFFFFFFFE has all the other bits
  // set and must still give a positive f.
  for (std::uint32_t first : {0u, 1u, 2u, 3u, 0xFFFFFFFEu})
  {
    auto comb = RSTest::BuildAs<MRS::CombB>("cb(0.5;10)");
    MRS::Settings record = Flat({}, {}, first);
    MRS::Settings replay = record;
    std::vector<MRS::Settings> used = RSTest::Prepare(*comb, record);
    EXPECT_EQ(F(*comb) < 0, (first & 1u) != 0) << first;
    // The first draw belongs to f and is skipped here; the next one decides g. Equal states
    // afterwards show that the comb took two steps and no more.
    replay.Next();
    bool const secondNegative = replay.NextSignNegative();
    EXPECT_EQ(G(*comb) < 0, secondNegative) << first;
    EXPECT_EQ(used[0].GetRandomState(), replay.GetRandomState());
  }
  // Two combs in one tree take consecutive steps; the same record gives the same signs.
  MRS::Settings record = Flat({}, {}, 5);
  auto tree = RSTest::Build("c(0.5;10);c(0.5;10)");
  auto again = RSTest::Build("c(0.5;10);c(0.5;10)");
  RSTest::Prepare(*tree, record);
  RSTest::Prepare(*again, record);
  // A text with two processors separated by a semicolon builds a Serial, so the cast needs no
  // check.
  auto& s1 = static_cast<MRS::Serial&>(*tree);
  auto& s2 = static_cast<MRS::Serial&>(*again);
  MRS::Settings replay = record;
  // The draws run comb by comb, f before g, and a single replay therefore has to be read in just
  // this order. The factor 0.5 is positive, so the sign of f is the drawn one.
  for (int i = 0; i < 2; ++i)
  {
    auto const& c = static_cast<MRS::Comb const&>(s1.GetChild(i));
    EXPECT_EQ(F(c) < 0, replay.NextSignNegative()) << i;
    EXPECT_EQ(G(c) < 0, replay.NextSignNegative()) << i;
    EXPECT_EQ(F(c), F(static_cast<MRS::Comb const&>(s2.GetChild(i))));
    EXPECT_EQ(G(c), G(static_cast<MRS::Comb const&>(s2.GetChild(i))));
  }
}

// A loop of 20 samples in blocks of 512 equals sample-by-sample processing, in place and apart, over either line
// kind; calls longer than a piece too.
TEST(RSComb, BlocksLongerThanTheLoopEqualSampleBySample)
{
  struct Case
  {
    char const* text;
    int block;
  };
  // A block of 512 over a loop of 20 has to be split, because output 20 already depends on input 0
  // of the same block. The loops of 1500 and 3000 are there for the limit on a piece, and the loop
  // of 1 for the shortest split.
  for (Case c : {Case{"c(0.9;20)", 512}, Case{"cb(0.9;20)", 512}, Case{"x(-0.9;20)", 512}, Case{"xb(0.7;20)", 512},
                 Case{"c(0.9;1)", 100}, Case{"cb(0.99;1500)", 5000}, Case{"c(0.9;3000)", 7000}})
  {
    std::vector<float> const x = RSTest::Signal(14000);
    MRS::Settings const record = Flat({}, {}, 9);
    std::unique_ptr<MRS::Processor> single = RSTest::Build(c.text), apart = RSTest::Build(c.text),
                                    inPlace = RSTest::Build(c.text);
    for (auto* p : {single.get(), apart.get(), inPlace.get()})
      RSTest::Prepare(*p, record);
    // Blocks of one sample cannot be split any further, so this run is the standard for the other
    // two. The shared state 9 gives all three combs the same signs, which exact equality needs.
    std::vector<float> const expected = RSTest::Run(*single, x, 1);
    EXPECT_EQ(RSTest::Run(*apart, x, c.block), expected) << c.text;
    EXPECT_EQ(RSTest::Run(*inPlace, x, c.block, 0, true), expected) << c.text;
  }
  // The separate-read line gives what the single-position line gives.
  MRS::CombT<0, 0, MRS::SeparateReadDelay> separate;
  MRS::Comb single;
  for (MRS::Processor* p : {static_cast<MRS::Processor*>(&separate), static_cast<MRS::Processor*>(&single)})
  {
    p->LoadParameters(MStringT<60>("0.8;7"));
    RSTest::Prepare(*p, Flat({}, {}, 3));
  }
  std::vector<float> const x = RSTest::Signal(500);
  EXPECT_EQ(RSTest::Run(separate, x, 33), RSTest::Run(single, x, 33));
}

TEST(RSComb, ChildrenAreRefusedAndUnpreparedChannelsAreSilent)
{
  for (char const* text : {"c[d]", "cb[d]", "x[d]", "xb[d]"})
  {
    try
    {
      // The builder has to throw while it adds the child; reaching the next statement is the
      // failure.
      RSTest::Build(text);
      ADD_FAILURE() << text << " compiled";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(RSTest::Text(e.GetMessage()), "Could not add 'd', parent doesn't accept subprocessors.");
    }
  }
  auto comb = RSTest::BuildAs<MRS::Comb>("c(0.5;10)");
  std::vector<float> const x = RSTest::Signal(50);
  {
    // The counter lives in its own scope, so the check counted here does not carry into the next
    // count. The 50 samples go in as one block, which is why a single failure is expected.
    RSTest::CheckCounter checks;
    EXPECT_EQ(RSTest::Run(*comb, x, 50, 1), std::vector<float>(50, 0.0f));
    EXPECT_EQ(RSTest::CheckCounter::Failed(), VH_DEBUG_CHECKS ? 1 : 0);
  }
  RSTest::Prepare(*comb, Flat());
  // Reset withdraws the preparation as well as the signal: the channel prepared one step earlier
  // now counts as unprepared.
  comb->Reset();
  {
    RSTest::CheckCounter checks;
    EXPECT_EQ(RSTest::Run(*comb, x, 50), std::vector<float>(50, 0.0f));
    EXPECT_EQ(RSTest::CheckCounter::Failed(), VH_DEBUG_CHECKS ? 1 : 0);
  }
  // Initialised again after the reset, the line starts silent.
  RSTest::Prepare(*comb, Flat());
  std::vector<float> const y = RSTest::Run(*comb, x, 50);
  // Only the first 10 outputs have to be zero. From sample 10 on, the comb gives out the input
  // that entered one loop earlier.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(y[std::size_t(i)], 0.0f);
}

namespace
{
  /// The serial tap feedback group over probes of the given gains, sample by sample in double: u0 = gain0·d, ...;
  /// y = G·Σ w_i·u_i over the taps, the line receives x + f·u_last.
  std::vector<double> TapModel(std::vector<float> const& x, int length, double f, double gain,
                               std::vector<float> const& weights, std::vector<float> const& gains)
  {
    int const n = int(gains.size());
    // From three sub-processors on the last one is not tapped; one or two have a single tap. So 1,
    // 2, 3 and 4 sub-processors give 1, 1, 2 and 3 taps.
    int const taps = n >= 3 ? n - 1 : 1;
    std::vector<double> line(std::size_t(length), 0.0), y(x.size());
    for (std::size_t t = 0; t < x.size(); ++t)
    {
      // `u` runs down the chain, and after the loop it holds the output of the last link, tapped
      // or not, which is what feeds back. Gains 0.9, −0.8 and 0.7 with weights 0.9 and 20 give sum
      // = 0.81·d − 14.4·d = −13.59·d and a feedback of −0.504·f·d.
      double u = line[t % std::size_t(length)];
      double sum = 0;
      for (int i = 0; i < n; ++i)
      {
        u *= gains[std::size_t(i)];
        if (i < taps)
          sum += weights[std::size_t(i)] * u;
      }
      y[t] = gain * sum;
      line[t % std::size_t(length)] = x[t] + f * u;
    }
    return y;
  }
} // namespace

TEST(RSSerialTapFB, TheChainFeedsBackAndEveryLinkButTheLastIsTapped)
{
  for (int subs = 0; subs <= 4; ++subs)
  {
    std::vector<std::string> log;
    // The first two fields do double duty: 0.9 and 20 are the comb's factor and delay in ms and
    // also the first two weights.
    auto fb = RSTest::BuildAs<MRS::SerialTapFB>("stfb(0.9;20;-0.5;2;0.25)");
    std::vector<float> const gains = {0.9f, -0.8f, 0.7f, 0.95f};
    for (int i = 0; i < subs; ++i)
    {
      auto* p = new Probe(log);
      p->Gain = gains[std::size_t(i)];
      fb->Add(*p);
    }
    RSTest::Prepare(*fb, Flat({}, {}, 4));
    std::vector<float> const x = RSTest::Signal(400);
    if (subs == 0)
    {
      // Without sub-processors the group is silent and its line stands still, which the unchanged
      // write position shows. The model does not apply to this case.
      int const before = fb->Lines[0].GetWritePosition();
      EXPECT_EQ(RSTest::Run(*fb, x, 7), std::vector<float>(400, 0.0f));
      EXPECT_EQ(fb->Lines[0].GetWritePosition(), before);
      continue;
    }
    EXPECT_EQ(fb->GivenWeights, (std::vector<float>{0.9f, 20, -0.5f, 2, 0.25f}));
    std::vector<float> const w(fb->Weights[0].begin(), fb->Weights[0].end());
    EXPECT_EQ(w, std::vector<float>(fb->GivenWeights.begin(), fb->GivenWeights.begin() + subs));
    // The normalizer covers the weights of all sub-processors, including a last one that is not
    // tapped. One weight of 0.9 gives 1 / 0.9 ≈ 1.111; adding 20 gives 1 / √400.81 ≈ 0.04995.
    double sum = 0;
    for (float v : w)
      sum += double(v * v);
    EXPECT_FLOAT_EQ(fb->Normalizers[0], float(1 / std::sqrt(sum)));
    // The model takes one overall gain, so the normalizer and the comb's g are multiplied
    // beforehand.
    std::vector<double> const expected = TapModel(x, 20, F(*fb), double(fb->Normalizers[0] * G(*fb)), w,
                                                  std::vector<float>(gains.begin(), gains.begin() + subs));
    std::vector<float> const y = RSTest::Run(*fb, x, 64, 0, true);
    for (std::size_t i = 0; i < y.size(); ++i)
      ASSERT_NEAR(y[i], expected[i], 1e-5) << subs << " at " << i;
  }
}

TEST(RSSerialTapFB, WeightsComeFromTheCombsOwnFieldsOrTheRecord)
{
  // The weights keep the numbers as written, 30 included, while the comb stores the same field as
  // a delay of 0.03 s.
  auto fb = RSTest::BuildAs<MRS::SerialTapFB>("stfb(0.5;30;1)");
  EXPECT_EQ(fb->GivenWeights, (std::vector<float>{0.5f, 30, 1}));
  EXPECT_TRUE(fb->GainGiven);
  EXPECT_EQ(fb->Gain, 0.5f);
  EXPECT_TRUE(fb->DelayGiven);
  EXPECT_FLOAT_EQ(fb->DelayTime, 0.03f);
  EXPECT_FALSE(fb->GeneratedWeights);

  std::vector<float> const a = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  struct Case
  {
    char const* text;
    int coefficients; ///< taken per channel
    std::vector<float> weights;
  };
  // The prefix "c" takes one weight per sub-processor from the coefficients A. A comb factor of 0
  // takes its own coefficient before them and shifts the weights by one; a missing factor takes
  // none.
  Case const cases[] = {
      {"stfb(c)", 3, {0.1f, 0.2f, 0.3f}},
      {"stfb(c;0;20)", 4, {0.2f, 0.3f, 0.4f}}, // the comb's empty factor first (sub-processors, comb, weights)
      {"stfb(c;0.5;20)", 3, {0.1f, 0.2f, 0.3f}},
  };
  for (Case const& c : cases)
  {
    std::vector<std::string> log;
    auto g = RSTest::BuildAs<MRS::SerialTapFB>(c.text);
    for (int i = 0; i < 3; ++i)
      g->Add(*new Probe(log));
    MRS::Requirements r;
    g->UpdateRequirements(Record({}, {}, {}), r);
    EXPECT_EQ(r.coefficientACount, c.coefficients) << c.text;
    std::vector<MRS::Settings> used = RSTest::Prepare(*g, Record({20}, a, {}, 1.0, 1000));
    EXPECT_EQ(used[0].coefficientACursor, c.coefficients) << c.text;
    EXPECT_EQ(g->Weights[0], c.weights) << c.text;
  }
  // Without the prefix, sub-processors beyond the given weights get random ones, one draw each.
  std::vector<std::string> log;
  auto random = RSTest::BuildAs<MRS::SerialTapFB>("stfb(0.5;30)");
  for (int i = 0; i < 4; ++i)
    random->Add(*new Probe(log));
  MRS::Settings record = Flat();
  MRS::Settings replay = record;
  RSTest::Prepare(*random, record);
  for (int i = 0; i < 4 + 2; ++i) // probes, then the comb's two signs
    replay.Next();
  // The two given fields serve sub-processors 0 and 1, so only 2 and 3 draw a weight, and they do
  // so after the comb's signs.
  EXPECT_EQ(random->Weights[0][0], 0.5f);
  EXPECT_EQ(random->Weights[0][1], 30.0f);
  for (int i = 2; i < 4; ++i)
  {
    // The power 0.3 is applied to the magnitude and the sign put back, since a negative base has
    // no real result here. It lifts small draws: −0.1 becomes about −0.501.
    double const v = replay.NextSymmetric();
    EXPECT_FLOAT_EQ(random->Weights[0][std::size_t(i)], float(v > 0 ? std::pow(v, 0.3) : -std::pow(-v, 0.3)));
  }
  // The loop includes the sub-processors' delays: 30 ms + 2 × 5 samples.
  auto delays = RSTest::BuildAs<MRS::SerialTapFB>("stfb(0.5;30)[d(5);d(5)]");
  RSTest::Prepare(*delays, Record({}, {}, {}, 1.0, 1000));
  EXPECT_EQ(delays->GetDelay(0), 40);
}

TEST(RSSerialTapFB, AMultichannelSubProcessorSwitchesToChunksOfTheShortestLine)
{
  struct Case
  {
    std::vector<int> lengths; ///< per channel
    int count;
    int calls; ///< multichannel calls of each sub-processor
  };
  // The shortest line sets the chunk: 100 samples over 25 make 4 calls, and 20 over 7 run as 7, 7
  // and 6. With 3000 the call would fit the shortest line, so the 3 calls come from the limit on a
  // piece.
  for (Case const& c : {Case{{40, 25}, 100, 4}, Case{{5000, 3000, 4000}, 3000, 3}, Case{{7}, 20, 3}})
  {
    int const channels = int(c.lengths.size());
    std::vector<std::string> log;
    auto multi = RSTest::BuildAs<MRS::SerialTapFB>("stfb(0.5)");
    auto reference = RSTest::BuildAs<MRS::SerialTapFB>("stfb(0.5)");
    Probe* mixing = nullptr;
    for (auto* g : {multi.get(), reference.get()})
    {
      auto* first = new Probe(log, "first");
      first->Gain = 0.9f;
      // Only the group under test gets a mixing sub-processor. The reference has the same gains
      // and goes through the single-channel path.
      first->MixesChannels = g == multi.get();
      g->Add(*first);
      if (g == multi.get())
        mixing = first;
      g->Add(*new Probe(log, "second"));
      MRS::Requirements r;
      g->UpdateRequirements(Record({}, {}, {}), r);
      for (int ch = 0; ch < channels; ++ch)
      {
        MRS::Settings s = Record({c.lengths[std::size_t(ch)]}, {}, {});
        // Both groups start a channel from the same state, so signs and the randomly drawn second
        // weight agree between them. The weight has to be drawn because the text gives only one.
        s.SetRandomState(77);
        g->Initialize(ch, s);
      }
    }
    ASSERT_TRUE(multi->MultiChannel);
    std::vector<std::vector<float>> inputs;
    // A different signal for each channel makes samples delivered to the wrong channel visible.
    for (int ch = 0; ch < channels; ++ch)
      inputs.push_back(RSTest::Signal(c.count, unsigned(ch + 3)));
    // One call with all samples, in place. The reference runs in blocks of 13, which do not line
    // up with the chunks, so equality also shows that the chunk borders leave no trace.
    std::vector<std::vector<float>> const out = RSTest::RunMulti(*multi, inputs, c.count, true);
    EXPECT_EQ(int(mixing->InputArrays.size()), c.calls);
    for (int ch = 0; ch < channels; ++ch)
      EXPECT_EQ(out[std::size_t(ch)], RSTest::Run(*reference, inputs[std::size_t(ch)], 13, ch)) << ch;
  }
}
