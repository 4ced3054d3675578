// The nested combs: without sub-processors each equals its plain comb; with them the three forms against a
// sample-by-sample model; the loop delay and the feedback over it; the order in which a nested tree takes its values;
// chunks, loops of one sample, in place, the multichannel path, calls of no samples and unprepared channels.
#include "modules/reverb/MRSCombsNested.h"

#include "RSRun.h"

#include <gtest/gtest.h>

#include <cmath>

using RSTest::Probe;
using RSTest::Record;

namespace
{
  using Nested00 = MRS::CombNestedT<0, 0>;

  // With a decay of 0 per sample the loop length drops out, exp(loop · 0) = 1, so |f| is just the
  // comb's factor. The fixed default state makes repeated calls draw the same signs.
  MRS::Settings Flat(std::vector<int> delays = {}, std::vector<float> a = {}, std::uint64_t state = 12345)
  {
    MRS::Settings s = Record(delays, a, {}, 1.0, 1000);
    s.decayPerSample = 0;
    s.SetRandomState(state);
    return s;
  }

  /// f, g and the line length of channel `channel` of any nested comb (all derive from one of these bases).
  struct Gains
  {
    float f, g;
    int length;
  };
  // The cast succeeds only when both template arguments match the comb's real base. A false result
  // means that the next combination should be tried, and `out` is untouched then.
  template<char Tap, char Law>
  bool Read(MRS::Processor const* p, Gains& out, int channel)
  {
    auto const* c = dynamic_cast<MRS::CombWithMultiProcessor<Tap, Law, MRS::SeparateReadDelay> const*>(p);
    if (!c)
      return false;
    out = {c->FeedbackGains[std::size_t(channel)], c->OutputGains[std::size_t(channel)],
           c->Lines[std::size_t(channel)].GetCount()};
    return true;
  }
  Gains GainsOf(MRS::Processor const* p, int channel = 0)
  {
    // The first matching combination ends the search. Without a match the test is marked failed
    // but runs on with f, g and length all 0.
    Gains g{};
    if (!(Read<0, 0>(p, g, channel) || Read<1, 0>(p, g, channel) || Read<0, 1>(p, g, channel) ||
          Read<1, 1>(p, g, channel)))
      ADD_FAILURE() << "not a nested comb";
    return g;
  }

  /// The nested comb over memoryless sub-processors of the given gains, sample by sample in double. Form 0: y = g·d,
  /// 1: y = g·w, 2: y = g·S0(d); the line receives w = x + f·S(d).
  std::vector<double> Model(int form, std::vector<float> const& x, Gains const& c, std::vector<float> const& gains)
  {
    std::vector<double> line(std::size_t(c.length), 0.0), y(x.size());
    // `all` is the gain of the whole chain, which shapes the feedback, and `first` that of
    // sub-processor 0, which form 2 outputs. Gains 0.8, −0.5 and 1.2 give all = −0.48, so with f =
    // 0.9 the line receives x − 0.432·d.
    double all = 1, first = gains.empty() ? 1 : gains[0];
    for (float k : gains)
      all *= k;
    for (std::size_t t = 0; t < x.size(); ++t)
    {
      // The slot is read before w overwrites it, so d is the value written exactly `length`
      // samples ago, even for a line of one sample.
      double const d = line[t % line.size()];
      double const w = x[t] + c.f * all * d;
      y[t] = c.g * (form == 0 ? d : form == 1 ? w : first * d);
      line[t % line.size()] = w;
    }
    return y;
  }
} // namespace

TEST(RSCombNested, WithoutSubProcessorsEachEqualsItsPlainComb)
{
  struct Case
  {
    char const* nested;
    char const* plain;
  };
  // "cni" and "xni" have no sub-processor 0 to tap here, so their output must fall back to the
  // plain line output. The last pair gives no delay and takes the 29 from the record.
  for (Case c : {Case{"cn(0.7;13)", "c(0.7;13)"}, Case{"cnb(0.7;13)", "cb(0.7;13)"}, Case{"xn(0.7;13)", "x(0.7;13)"},
                 Case{"xnb(-0.7;13)", "xb(-0.7;13)"}, Case{"cni(0.7;13)", "c(0.7;13)"},
                 Case{"xni(0.7;13)", "x(0.7;13)"}, Case{"combni(0.7;13)", "cn(0.7;13)"}, Case{"cn", "c"}})
  {
    std::unique_ptr<MRS::Processor> nested = RSTest::Build(c.nested), plain = RSTest::Build(c.plain);
    MRS::Settings record = Record({29}, {0.5f}, {}, 1.0, 1000);
    // The signs of f and g are drawn at random, so both combs need the same state before their
    // outputs can be compared for exact equality.
    record.SetRandomState(99);
    RSTest::Prepare(*nested, record);
    RSTest::Prepare(*plain, record);
    std::vector<float> const x = RSTest::Signal(600);
    EXPECT_EQ(RSTest::Run(*nested, x, 100), RSTest::Run(*plain, x, 100)) << c.nested;
  }
}

TEST(RSCombNested, SubProcessorsShapeTheLoopAndTheOutputAsEachFormSays)
{
  struct Case
  {
    char const* text;
    int form;
    std::vector<float> gains;
  };
  Case const cases[] = {
      {"cn(0.9;17)", 0, {0.8f}},
      {"cn(0.9;17)", 0, {0.8f, -0.5f, 1.2f}},
      {"cnb(0.9;17)", 1, {0.8f}},
      {"xnb(0.9;17)", 1, {0.8f, -0.9f}},
      {"cni(0.9;17)", 2, {0.6f}},
      {"cni(0.9;17)", 2, {0.6f, -1.5f}},
      {"xni(-0.9;17)", 2, {0.6f, 0.5f, 1.5f}},
      {"xn(0.9;1)", 0, {0.7f}},
  };
  for (Case const& c : cases)
  {
    std::vector<std::string> log;
    std::unique_ptr<MRS::Processor> p = RSTest::Build(c.text);
    for (float k : c.gains)
    {
      // The probe goes to the comb and the test does not delete it. It is added before Prepare
      // because the comb's requirements and loop delay include its sub-processors.
      auto* probe = new Probe(log);
      probe->Gain = k;
      p->Add(*probe);
    }
    RSTest::Prepare(*p, Flat());
    Gains const g = GainsOf(p.get());
    std::vector<float> const x = RSTest::Signal(500);
    std::vector<double> const expected = Model(c.form, x, g, c.gains);
    for (int block : {1, 64, 500})
    {
      // Initialising takes draws from the record, so a fresh one for each block size repeats the
      // signs behind `g` and keeps `expected` valid. The line must also start empty again, as the
      // model's does.
      MRS::Settings again = Flat();
      p->Reset();
      p->Initialize(0, again);
      std::vector<float> const y = RSTest::Run(*p, x, block, 0, block == 64);
      for (std::size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR(y[i], expected[i], 1e-5) << c.text << " with " << c.gains.size() << " at " << i;
    }
  }
}

TEST(RSCombNested, ADelayInsideLengthensTheLoopAndTheFeedbackFollowsIt)
{
  // 10 ms line and a 5 ms delay inside at 1 kHz with a 60 dB decay over 1 s.
  for (char const* text : {"cn(1;10)[d(5)]", "cni(1;10)[d(5)]", "xnb(1;10)[d(5)]"})
  {
    std::unique_ptr<MRS::Processor> p = RSTest::Build(text);
    MRS::Settings record = Record({}, {}, {}, 1.0, 1000);
    RSTest::Prepare(*p, record);
    // The decay is taken over the 15 samples of the whole loop: 60 dB in 1000 samples gives |f| =
    // 10^(−3 · 15 / 1000) ≈ 0.9016. The line itself keeps its 10 samples.
    EXPECT_EQ(p->GetDelay(0), 15) << text;
    Gains const g = GainsOf(p.get());
    EXPECT_EQ(g.length, 10);
    EXPECT_NEAR(std::fabs(g.f), std::exp(15 * record.decayPerSample), 1e-7) << text;
  }
  auto cn = RSTest::Build("cn(1;10)[d(5)]");
  RSTest::Prepare(*cn, Record({}, {}, {}, 1.0, 1000));
  Gains const g = GainsOf(cn.get());
  std::vector<float> x(60, 0.0f);
  x[0] = 1;
  std::vector<float> const y = RSTest::Run(*cn, x, 60);
  // "cn" taps the line ahead of the inner delay, so the impulse first appears at 10. A further
  // trip costs 5 + 10 samples and one factor f, hence 25, 40 and 55.
  for (int i = 0; i < 60; ++i)
  {
    float const expected = i == 10   ? g.g
                           : i == 25 ? g.g * g.f
                           : i == 40 ? g.g * g.f * g.f
                           : i == 55 ? g.g * g.f * g.f * g.f
                                     : 0;
    EXPECT_NEAR(y[std::size_t(i)], expected, 1e-7) << i;
  }
}

// "cn(0)[c(0);d;cn[d]]": the sub-processors first, in list order and depth first, then the comb itself.
TEST(RSCombNested, SubProcessorsTakeTheirValuesBeforeTheComb)
{
  std::unique_ptr<MRS::Processor> p = RSTest::Build("cn(0)[c(0);d;cn[d]]");
  MRS::Requirements r;
  MRS::Settings record = Record({101, 102, 103, 104, 105}, {0.5f, -0.25f}, {}, 1.0, 1000);
  p->UpdateRequirements(record, r);
  // Two plain delays and three combs without a delay text make 5. Only the two combs with the
  // factor 0 take a coefficient; the inner "cn" has no factor text and takes none.
  EXPECT_EQ(r.delayCount, 5);
  EXPECT_EQ(r.coefficientACount, 2);
  MRS::Settings replay = record;
  std::vector<MRS::Settings> used = RSTest::Prepare(*p, record);
  EXPECT_EQ(used[0].delayCursor, 5);
  EXPECT_EQ(used[0].coefficientACursor, 2);

  auto& outer = dynamic_cast<Nested00&>(*p);
  auto const& comb = dynamic_cast<MRS::Comb const&>(outer.GetChild(0));
  auto const& delay = dynamic_cast<MRS::Delay const&>(outer.GetChild(1));
  auto& inner = dynamic_cast<Nested00&>(outer.GetChild(2));
  auto const& innerDelay = dynamic_cast<MRS::Delay const&>(inner.GetChild(0));
  // Hand-written consumption list: comb (delay 101, coefficient 0.5, two draws), delay 102, inner delay 103, inner
  // comb (delay 104, two draws), outer comb (delay 105, coefficient −0.25, two draws).
  EXPECT_EQ(comb.GetDelay(0), 101);
  EXPECT_EQ(delay.GetDelay(0), 102);
  EXPECT_EQ(innerDelay.GetDelay(0), 103);
  EXPECT_EQ(GainsOf(&inner).length, 104);
  EXPECT_EQ(inner.GetDelay(0), 104 + 103);
  EXPECT_EQ(GainsOf(p.get()).length, 105);
  // The inner comb counts with its whole loop of 104 + 103 = 207, which makes 515 for the outer
  // one. That sum is the length over which the outer feedback decays below.
  EXPECT_EQ(p->GetDelay(0), 105 + 101 + 102 + 207);
  std::vector<bool> signs;
  // Three combs take two draws each, the sign of f and then that of g. The delays take none, which
  // the comparison of the final random states confirms.
  for (int i = 0; i < 6; ++i)
    signs.push_back(replay.NextSignNegative());
  double const decay = record.decayPerSample;
  // The drawn sign multiplies the factor's own sign, so a negative draw makes f positive for the
  // outer comb with its factor −0.25.
  auto expectF = [&](float f, int loop, bool negative, float factor)
  { EXPECT_FLOAT_EQ(f, float(std::exp(loop * decay)) * (negative ? -1.0f : 1.0f) * factor) << loop; };
  expectF(comb.FeedbackGains[0], 101, signs[0], 0.5f);
  expectF(GainsOf(&inner).f, 207, signs[2], 1.0f);
  expectF(GainsOf(p.get()).f, 515, signs[4], -0.25f);
  EXPECT_EQ(comb.OutputGains[0] < 0, signs[1]);
  EXPECT_EQ(GainsOf(&inner).g < 0, signs[3]);
  EXPECT_EQ(GainsOf(p.get()).g < 0, signs[5]);
  EXPECT_EQ(used[0].GetRandomState(), replay.GetRandomState());
}

TEST(RSCombNested, ChunksFollowTheLoopAndNothingRunsForNoSamples)
{
  // A loop of one sample calls the sub-processors once per sample; a long loop once per piece.
  struct Case
  {
    char const* text;
    int count;
    int calls;
  };
  // 100 samples over a loop of 30 run as 30, 30, 30 and 10. The loop of 3000 is longer than its
  // call, so the three calls there come from the limit on the length of a piece.
  for (Case c : {Case{"cn(0.5;1)", 40, 40}, Case{"cni(0.5;30)", 100, 4}, Case{"cnb(0.5;3000)", 2500, 3}})
  {
    std::vector<std::string> log;
    std::unique_ptr<MRS::Processor> p = RSTest::Build(c.text);
    auto* probe = new Probe(log);
    p->Add(*probe);
    RSTest::Prepare(*p, Flat());
    float buffer[4] = {1, 2, 3, 4};
    // A count of zero or below must leave the buffer as it is and never reach the sub-processors.
    p->ProcessChannel(0, buffer, buffer, 0);
    p->ProcessChannel(0, buffer, buffer, -5);
    EXPECT_TRUE(probe->Inputs.empty()) << c.text;
    EXPECT_EQ(buffer[0], 1.0f);
    RSTest::Run(*p, RSTest::Signal(c.count), c.count);
    EXPECT_EQ(int(probe->Inputs.size()), c.calls) << c.text;
  }
}

TEST(RSCombNested, AMultichannelSubProcessorSwitchesToChunksOfTheShortestLine)
{
  struct Case
  {
    char const* text;
    std::vector<int> lengths;
    int count;
    int calls;
  };
  // Chunks are bounded by the shortest line, not by the loop with its extra 2 samples of inner
  // delay. Lines of 9, 12 and 30 split 50 samples into five chunks of 9 and one of 5, so 6 calls;
  // chunks of 11 would give 5.
  for (Case const& c : {Case{"cn(0.8)", {40, 25}, 100, 4}, Case{"cnb(0.8)", {5000, 3000, 4000}, 3000, 3},
                        Case{"cni(0.8)", {7}, 20, 3}, Case{"xni(0.8)", {9, 12, 30}, 50, 6}})
  {
    int const channels = int(c.lengths.size());
    std::vector<std::string> log;
    std::unique_ptr<MRS::Processor> multi = RSTest::Build(c.text), reference = RSTest::Build(c.text);
    Probe* mixing = nullptr;
    for (auto* p : {multi.get(), reference.get()})
    {
      auto* first = new Probe(log, "first");
      first->Gain = 0.9f;
      // One mixing sub-processor is enough to switch the whole comb to the multichannel path. The
      // reference has the same gains without it and runs channel by channel.
      first->MixesChannels = p == multi.get();
      p->Add(*first);
      if (p == multi.get())
        mixing = first;
      auto* second = new Probe(log, "second");
      second->Gain = -0.7f;
      p->Add(*second);
      // This delay carries samples from one chunk to the next, so chunks run out of order would
      // show in the output.
      p->Add(*RSTest::Build("d(2)").release());
      MRS::Requirements r;
      p->UpdateRequirements(Record({}, {}, {}), r);
      for (int ch = 0; ch < channels; ++ch)
      {
        MRS::Settings s = Record({c.lengths[std::size_t(ch)]}, {}, {}, 1.0, 1000);
        s.SetRandomState(77 + std::uint64_t(ch));
        p->Initialize(ch, s);
      }
    }
    ASSERT_TRUE(multi->MultiChannel);
    std::vector<std::vector<float>> inputs;
    for (int ch = 0; ch < channels; ++ch)
      inputs.push_back(RSTest::Signal(c.count, unsigned(ch + 3)));
    // Neither comb is reset between the two passes, so both carry the same state into the second,
    // and the probe has seen twice the calls at the end.
    for (bool inPlace : {false, true})
    {
      std::vector<std::vector<float>> const out = RSTest::RunMulti(*multi, inputs, c.count, inPlace);
      for (int ch = 0; ch < channels; ++ch)
        EXPECT_EQ(out[std::size_t(ch)], RSTest::Run(*reference, inputs[std::size_t(ch)], 11, ch))
            << c.text << " channel " << ch;
    }
    EXPECT_EQ(int(mixing->InputArrays.size()), 2 * c.calls) << c.text;
  }
}

// One unprepared channel silences the whole multichannel call: the output looked at there is that
// of channel 0, the prepared one.
TEST(RSCombNested, UnpreparedChannelsAreSilent)
{
  std::vector<std::string> log;
  std::unique_ptr<MRS::Processor> p = RSTest::Build("cni(0.5;10)");
  auto* probe = new Probe(log);
  probe->MixesChannels = true;
  p->Add(*probe);
  RSTest::Prepare(*p, Flat());
  std::vector<float> const x = RSTest::Signal(30);
  RSTest::CheckCounter checks;
  EXPECT_EQ(RSTest::Run(*p, x, 30, 1), std::vector<float>(30, 0.0f));
  // Two channels asked, one prepared.
  EXPECT_EQ(RSTest::RunMulti(*p, {x, x}, 30)[0], std::vector<float>(30, 0.0f));
  p->Reset();
  EXPECT_EQ(RSTest::Run(*p, x, 30), std::vector<float>(30, 0.0f));
  // One failed check for each of the three runs, which holds because 30 samples go in as a single
  // block. Without debug checks the output is just as silent but nothing is counted.
  EXPECT_EQ(RSTest::CheckCounter::Failed(), VH_DEBUG_CHECKS ? 3 : 0);
  EXPECT_TRUE(probe->Inputs.empty());
}
