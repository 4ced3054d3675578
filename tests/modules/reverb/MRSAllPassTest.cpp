// The all-pass diffusers: parameter texts and the coefficients they give, the impulse response, the nested form
// without and with sub-processors, no reported delay, refused children, chunks, the multichannel path, unprepared
// channels; the structure language's worked examples over groups, combs and all-passes; and combs and all-passes
// against scipy's lfilter and a nested all-pass's flat magnitude by numpy's FFT.
#include "modules/reverb/MRSAllPass.h"

#include "RSRun.h"
#include "kernel/system/MException.h"
#include "modules/reverb/MRSCombs.h"
#include "modules/reverb/MRSCombsNested.h"
#include "modules/reverb/MRSGroups.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <typeinfo>

using RSTest::Probe;
using RSTest::Record;

namespace
{
  // Builds the one record that several tests below prepare their processors with. At its rate of
  // 1000 one millisecond is one sample, so a text such as "a(0.6;50)" gets a line of exactly 50
  // samples.
  MRS::Settings Flat(std::vector<int> delays = {}, std::vector<float> a = {})
  {
    MRS::Settings s = Record(delays, a, {}, 1.0, 1000);
    // With zero decay per sample the decay factor is exp(length · 0) = 1, so the coefficient in
    // use does not depend on the line's length.
    s.decayPerSample = 0;
    // A fixed random state makes each run repeatable, should a processor draw from it.
    s.SetRandomState(4242);
    return s;
  }

  // A template, because the plain and the nested all-pass are separate classes that both keep one
  // coefficient per channel.
  template<class T>
  float Coefficient(T const& allPass, int channel = 0)
  {
    return allPass.Coefficients[std::size_t(channel)];
  }
} // namespace

TEST(RSAllPass, ParameterTextsGiveTheCoefficientAndTheDelay)
{
  struct Case
  {
    char const* text; ///< null: no parameter text
    bool coefficientGiven;
    float coefficient;
    bool delayGiven;
    // The expected DelayTime, also where the delay does not count as given: -1 when the text has
    // no delay part, while "0;0" stores 0 and "-5;-3" stores -0.003.
    float seconds;
  };
  // The texts give milliseconds and the fields hold seconds, so ";20" becomes 0.02. "2;100000" is
  // limited to a coefficient of 1 and 60 seconds, a comma works as a decimal point, and 1e-11 is
  // stored but is too small to count as given.
  Case const cases[] = {
      {"0.5", true, 0.5f, false, -1},  {";20", false, 0, true, 0.02f},      {"-0.7;30", true, -0.7f, true, 0.03f},
      {"2;100000", true, 1, true, 60}, {"0,5;20", true, 0.5f, true, 0.02f}, {nullptr, false, 0, false, -1},
      {"0;0", false, 0, false, 0},     {"-5;-3", true, -1, false, -0.003f}, {"1e-11;x", false, 1e-11f, false, 0},
  };
  // The decay per sample that takes a signal to 0.001 of its level in one second at 48000 samples
  // per second, matching the record built in the loop.
  double const decay = std::log(0.001) / 48000;
  for (Case const& c : cases)
  {
    MRS::AllPass a;
    // For the null row LoadParameters is not called at all, which checks the values a new object
    // starts with.
    if (c.text)
      a.LoadParameters(MStringT<60>(c.text));
    char const* name = c.text ? c.text : "(none)";
    EXPECT_EQ(a.CoefficientGiven, c.coefficientGiven) << name;
    EXPECT_FLOAT_EQ(a.Coefficient, c.coefficient) << name;
    EXPECT_EQ(a.DelayGiven, c.delayGiven) << name;
    EXPECT_FLOAT_EQ(a.DelayTime, c.seconds) << name;
    MRS::Requirements r;
    MRS::Settings record = Record({480}, {0.75f}, {}, 1.0, 48000);
    a.UpdateRequirements(record, r);
    // A value given in the text is not requested from the pools: "0.5" asks for one delay and no
    // coefficient, ";20" for the reverse, and no text asks for both.
    EXPECT_EQ(r.delayCount, c.delayGiven ? 0 : 1) << name;
    EXPECT_EQ(r.coefficientACount, c.coefficientGiven ? 0 : 1) << name;
    std::vector<MRS::Settings> used = RSTest::Prepare(a, record);
    // A given delay is converted with the record's rate, so 0.02 seconds are 960 samples;
    // otherwise the length is the 480 from the record's pool.
    int const length = c.delayGiven ? int(std::lround(double(c.seconds) * 48000)) : 480;
    EXPECT_EQ(a.Lines[0].GetCount(), length) << name;
    // At 480 samples the factor is 0.001 to the power 480/48000, about 0.933. The cap keeps the
    // expected factor from exceeding 1.
    float const shrink = std::min(float(std::exp(length * decay)), 1.0f);
    // A coefficient from the pool is first scaled by two thirds and then shrunk: 0.75 becomes 0.5
    // and, over 480 samples, about 0.467. A coefficient from the text is only shrunk.
    EXPECT_FLOAT_EQ(Coefficient(a), c.coefficientGiven ? c.coefficient * shrink : 0.75f * 0.6666667f * shrink) << name;
    // The cursor moves only when an entry is really consumed. If it moved for a given coefficient
    // too, the processors that follow would read the wrong entries.
    EXPECT_EQ(used[0].coefficientACursor, c.coefficientGiven ? 0 : 1) << name;
    EXPECT_EQ(used[0].GetRandomState(), record.GetRandomState()) << name << ": no random sign";
    EXPECT_EQ(a.GetDelay(0), 0) << name;
  }
}

TEST(RSAllPass, AnImpulseGivesGThenOneMinusGSquaredTimesPowersOfMinusG)
{
  // Both forms in short and long spelling, one in capitals, with gains of either sign.
  for (char const* text : {"a(0.6;50)", "an(0.6;50)", "allpass(-0.45;50)", "ALLPASSN(0.9;50)"})
  {
    std::unique_ptr<MRS::Processor> p = RSTest::Build(text);
    RSTest::Prepare(*p, Flat());
    // The cast to the plain form yields null for the nested one, which selects the second branch.
    // The coefficient in use is read back instead of the number in the text, so the expected
    // response rests on what the processor really applies.
    float const g = dynamic_cast<MRS::AllPassT<MRS::DelayBaseT<MDelay<float>>>*>(p.get())
                        ? Coefficient(*dynamic_cast<MRS::AllPass*>(p.get()))
                        : Coefficient(*dynamic_cast<MRS::AllPassNested*>(p.get()));
    std::vector<float> x(400, 0.0f);
    x[0] = 1;
    // Blocks of 64 are longer than the 50-sample line, so feedback has to be right within a block
    // as well as across blocks.
    std::vector<float> const y = RSTest::Run(*p, x, 64);
    for (int i = 0; i < 400; ++i)
    {
      // For g = 0.6 the response is 0.6 at sample 0, 1 - 0.36 = 0.64 at 50, 0.64 · -0.6 = -0.384
      // at 100 and 0.2304 at 150, with zeros in between.
      double const expected = i == 0 ? g : (i % 50 == 0 ? (1 - double(g) * g) * std::pow(-double(g), i / 50 - 1) : 0.0);
      ASSERT_NEAR(y[std::size_t(i)], expected, 1e-6) << text << " at " << i;
    }
  }
}

TEST(RSAllPass, TheNestedFormWithoutSubProcessorsEqualsThePlainOneAndReportsNoDelay)
{
  auto plain = RSTest::Build("a(0.7;37)");
  auto nested = RSTest::Build("an(0.7;37)");
  // The inner delays of 5 and 11 samples lie inside the loop. The direct path g · x still answers
  // at once, which is why the reported delay stays 0.
  auto holding = RSTest::Build("an(0.7;37)[d(5);a(0.3;4);d(11)]");
  for (auto* p : {plain.get(), nested.get(), holding.get()})
    RSTest::Prepare(*p, Record({}, {}, {}, 1.0, 1000));
  std::vector<float> const x = RSTest::Signal(3000);
  // Compared without a tolerance: with no children the nested form has to give bit for bit the
  // plain form's output.
  EXPECT_EQ(RSTest::Run(*nested, x, 100), RSTest::Run(*plain, x, 100));
  EXPECT_EQ(holding->GetDelay(0), 0);
  EXPECT_EQ(nested->GetDelay(0), 0);
  // Inside a nested comb an all-pass adds nothing to the loop.
  auto comb = RSTest::Build("cn(0.5;10)[a(0.5;7)]");
  RSTest::Prepare(*comb, Record({}, {}, {}, 1.0, 1000));
  // The 10 samples are the comb's own line; the all-pass inside has a 7-sample line but reports 0.
  EXPECT_EQ(comb->GetDelay(0), 10);
}

TEST(RSAllPass, SubProcessorsRunOnTheDelayedSignalAndInitialiseFirst)
{
  // A sub-processor of gain k: d' = k·d, v = x − g·d', y = g·v + d'. It takes its values before the all-pass.
  std::vector<std::string> log;
  // The text gives only the delay, so the all-pass needs a coefficient from the pool but no delay
  // entry. Together with the probe's needs that makes one delay and two coefficients.
  auto p = RSTest::Build("an(;20)");
  auto* probe = new Probe(log);
  probe->Gain = -0.8f;
  probe->Needs.delayCount = 1;
  probe->Needs.coefficientACount = 1;
  p->Add(*probe);
  auto an = dynamic_cast<MRS::AllPassNested*>(p.get());
  ASSERT_NE(an, nullptr);
  MRS::Requirements r;
  p->UpdateRequirements(Flat(), r);
  EXPECT_EQ(r.delayCount, 1);
  EXPECT_EQ(r.coefficientACount, 2);
  // The order of consumption shows in the values: the probe gets 333 and the first coefficient,
  // 0.25, and the all-pass is left with 0.75, which it scales to 0.5. Were the order reversed, the
  // two would trade coefficients.
  RSTest::Prepare(*p, Flat({333}, {0.25f, 0.75f}));
  EXPECT_EQ(probe->Taken[0], 333);
  EXPECT_FLOAT_EQ(float(probe->Taken[1]), 0.25f);
  float const g = Coefficient(*an);
  EXPECT_FLOAT_EQ(g, 0.75f * 0.6666667f);
  std::vector<float> const x = RSTest::Signal(300);
  // A reference model in double precision. Slot t % 20 holds the v written 20 samples earlier, so
  // it must be read before the new v replaces it at the end of the step.
  std::vector<double> line(20, 0.0), expected(x.size());
  for (std::size_t t = 0; t < x.size(); ++t)
  {
    double const d = -0.8 * line[t % 20];
    double const v = x[t] - g * d;
    expected[t] = g * v + d;
    line[t % 20] = v;
  }
  // A block of 256 spans many turns of the 20-sample line, so the sub-processor has to be run in
  // pieces no longer than the line.
  std::vector<float> const y = RSTest::Run(*p, x, 256, 0, true);
  for (std::size_t i = 0; i < y.size(); ++i)
    ASSERT_NEAR(y[i], expected[i], 1e-6) << i;
}

TEST(RSAllPass, ChunksEqualSampleBySampleAndTheMultichannelPathEqualsChannelByChannel)
{
  // The lengths pick out the hard cases: a one-sample line, where each output depends on the
  // sample just before, short lines inside long blocks, and a 1500-sample line with a child.
  for (char const* text : {"a(0.7;20)", "an(-0.7;20)[d(3)]", "a(0.5;1)", "an(0.6;1500)[a(0.5;7)]"})
  {
    std::vector<float> const x = RSTest::Signal(9000);
    std::unique_ptr<MRS::Processor> single = RSTest::Build(text), block = RSTest::Build(text);
    for (auto* p : {single.get(), block.get()})
      RSTest::Prepare(*p, Record({}, {}, {}, 1.0, 1000));
    // One sample per call leaves no room for chunking mistakes, so this run serves as the
    // reference for the 5000-sample blocks.
    std::vector<float> const expected = RSTest::Run(*single, x, 1);
    EXPECT_EQ(RSTest::Run(*block, x, 5000, 0, true), expected) << text;
  }
  struct Case
  {
    std::vector<int> lengths;
    int count;
    int calls;
  };
  // The shortest line over all channels bounds a piece: 100 samples with lines of 40 and 25 need
  // 100/25 = 4 calls, and 20 samples with a line of 7 need 3. With lines of 3000 and more one call
  // would do, so the 3 calls there come from a separate cap on the piece length.
  for (Case const& c : {Case{{40, 25}, 100, 4}, Case{{5000, 3000, 4000}, 3000, 3}, Case{{7}, 20, 3}})
  {
    int const channels = int(c.lengths.size());
    std::vector<std::string> log;
    // No delay in the text, so each channel takes its length from its own record and the channels
    // can differ.
    std::unique_ptr<MRS::Processor> multi = RSTest::Build("an(0.6)"), reference = RSTest::Build("an(0.6)");
    Probe* mixing = nullptr;
    for (auto* p : {multi.get(), reference.get()})
    {
      auto* probe = new Probe(log);
      probe->Gain = 0.9f;
      // Only this flag differs between the two trees. It forces the first into lock-step
      // processing, while the gains agree, so the outputs must be equal.
      probe->MixesChannels = p == multi.get();
      p->Add(*probe);
      if (p == multi.get())
        mixing = probe;
      // release() gives up ownership without deleting, so the child lives on in p after the
      // temporary pointer is gone.
      p->Add(*RSTest::Build("a(0.4;3)").release());
      MRS::Requirements r;
      // Has to run before the tree is used: the mixing child's flag reaches the parent here, and
      // MultiChannel is checked on the strength of it.
      p->UpdateRequirements(Record({}, {}, {}), r);
      for (int ch = 0; ch < channels; ++ch)
      {
        MRS::Settings s = Record({c.lengths[std::size_t(ch)]}, {}, {}, 1.0, 1000);
        p->Initialize(ch, s);
      }
    }
    ASSERT_TRUE(multi->MultiChannel);
    std::vector<std::vector<float>> inputs;
    for (int ch = 0; ch < channels; ++ch)
      inputs.push_back(RSTest::Signal(c.count, unsigned(ch + 5)));
    std::vector<std::vector<float>> const out = RSTest::RunMulti(*multi, inputs, c.count, true);
    EXPECT_EQ(int(mixing->InputArrays.size()), c.calls);
    // The reference runs one channel at a time in blocks of 9, a division unrelated to the pieces
    // above. Exact equality shows that neither block size nor lock-step affects the result.
    for (int ch = 0; ch < channels; ++ch)
      EXPECT_EQ(out[std::size_t(ch)], RSTest::Run(*reference, inputs[std::size_t(ch)], 9, ch)) << ch;
  }
}

TEST(RSAllPass, ChildrenOfThePlainFormAreRefusedAndUnpreparedChannelsAreSilent)
{
  for (char const* text : {"a[d]", "allpass[an]", "s[a(0.5)[c]]"})
  {
    try
    {
      RSTest::Build(text);
      // Reached only if no exception was thrown.
      ADD_FAILURE() << text << " compiled";
    }
    catch (MException const& e)
    {
      // rfind with position 0 can match only at the start, so this is a test for the prefix.
      EXPECT_EQ(RSTest::Text(e.GetMessage()).rfind("Could not add '", 0), 0u) << text;
    }
  }
  std::vector<float> const x = RSTest::Signal(40);
  for (char const* text : {"a(0.5;10)", "an(0.5;10)"})
  {
    std::unique_ptr<MRS::Processor> p = RSTest::Build(text);
    RSTest::CheckCounter checks;
    EXPECT_EQ(RSTest::Run(*p, x, 40), std::vector<float>(40, 0.0f)) << text;
    RSTest::Prepare(*p, Flat());
    // Reset puts the channel back to its unprepared state, so it is silent again until the next
    // Initialize.
    p->Reset();
    EXPECT_EQ(RSTest::Run(*p, x, 40), std::vector<float>(40, 0.0f)) << text;
    // One failed check for the run before preparation and one for the run after Reset; each run is
    // a single call, as the block holds all 40 samples. Builds without debug checks count none.
    EXPECT_EQ(RSTest::CheckCounter::Failed(), VH_DEBUG_CHECKS ? 2 : 0) << text;
  }
}

namespace
{
  /// A tree as text: each processor by its token, a group's children in brackets.
  std::string Describe(MRS::Processor const* p)
  {
    if (!p)
      return "none";
    struct Name
    {
      std::type_info const& type;
      char const* token;
    };
    Name const names[] = {
        {typeid(MRS::Serial), "s"},         {typeid(MRS::Parallel), "p"},
        {typeid(MRS::Comb), "c"},           {typeid(MRS::AllPass), "a"},
        {typeid(MRS::Delay), "d"},          {typeid(MRS::AllPassNested), "an"},
        {typeid(MRS::SerialTapFB), "stfb"}, {typeid(MRS::CombNestedIT<0>), "cni"},
    };
    std::string text = "?";
    // typeid compares the exact dynamic type, so a derived class is not mistaken for its base. A
    // type that is not in the table stays "?".
    for (Name const& n : names)
      if (typeid(*p) == n.type)
        text = n.token;
    int children = 0;
    // Only processors that cast to Serial are opened; Parallel passes the cast too, as results
    // such as "p[a,c]" need. Children of other kinds, such as nested combs, are not listed.
    auto child = [&](int i) -> MRS::Processor const*
    {
      if (auto const* s = dynamic_cast<MRS::Serial const*>(p))
        return i < s->GetChildCount() ? &s->GetChild(i) : nullptr;
      return nullptr;
    };
    // The first child is preceded by an opening bracket and later ones by a comma, giving
    // "s[c,a,a]". The closing bracket is added only if there was a child.
    for (; child(children); ++children)
      text += (children ? "," : "[") + Describe(child(children));
    return children ? text + "]" : text;
  }

  // Returns either the tree or the error message, so that one table can hold valid and invalid
  // texts.
  std::string Compile(char const* text)
  {
    try
    {
      return Describe(RSTest::Build(text).get());
    }
    catch (MException const& e)
    {
      return RSTest::Text(e.GetMessage());
    }
  }
} // namespace

TEST(RSAllPass, TheLanguagesWorkedExamplesBuildTheirTrees)
{
  struct Case
  {
    char const* text;
    char const* result;
  };
  // A number before a token repeats it, several items at the top level are gathered in a serial
  // group, and a bracket without a name is such a group too. The separator may be left out, as in
  // "d(0.1)a", and case does not matter.
  Case const cases[] = {
      {"c(0.05);a;a", "s[c,a,a]"},
      {"p[4c];2a", "s[p[c,c,c,c],a,a]"},
      {"2p[a;c]", "s[p[a,c],p[a,c]]"},
      {"[c;d]", "s[c,d]"},
      {"c[d]", "Could not add 'd', parent doesn't accept subprocessors."},
      {"a[d]", "Could not add 'd', parent doesn't accept subprocessors."},
      {"p[2", "Unexpected end of the algorithm."},
      {"p[2]", "Incorrect algorithm definition at ']'."},
      {"p[c](1)", "Incorrect algorithm definition at '(1)'."},
      {"d(0.1)a", "s[d,a]"},
      {"Allpass;COMB", "s[a,c]"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Compile(c.text), c.result) << c.text;
  // "2p[a;c]": two separate subtrees, each with its own children.
  auto tree = RSTest::Build("2p[a;c]");
  auto const& s = dynamic_cast<MRS::Serial const&>(*tree);
  auto const& first = dynamic_cast<MRS::Parallel const&>(s.GetChild(0));
  auto const& second = dynamic_cast<MRS::Parallel const&>(s.GetChild(1));
  EXPECT_NE(&first.GetChild(0), &second.GetChild(0));
  EXPECT_NE(&first.GetChild(1), &second.GetChild(1));
  // "c(0.05)" is the comb's parameter text: factor 0.05.
  EXPECT_FLOAT_EQ(
      dynamic_cast<MRS::Comb const&>(dynamic_cast<MRS::Serial const&>(*RSTest::Build("c(0.05);a")).GetChild(0)).Gain,
      0.05f);
}

namespace
{
  /// scipy.signal.lfilter(b, a, x).
  std::vector<double> LFilter(std::vector<double> const& b, std::vector<double> const& a, std::vector<float> const& x)
  {
    MPythonOracle oracle("tests/modules/reverb/reverb_comb_oracle.py");
    // The coefficients travel as raw doubles and the signal as raw floats, so nothing is lost to
    // decimal text, but the script has to read each file with the matching width.
    oracle.Argument("lfilter")
        .FileArgument(MOracleFormat::RawBytes(b))
        .FileArgument(MOracleFormat::RawBytes(a))
        .FileArgument(MOracleFormat::RawBytes(x));
    // An empty result follows the reported failure; ExpectClose then also fails, on the size,
    // before it indexes anything.
    if (!oracle.Run())
    {
      ADD_FAILURE() << oracle.Error();
      return {};
    }
    return MOracleFormat::FromRawBytes<double>(oracle.Output());
  }

  // The tolerance is relative to the reference's peak, so one limit suits loud and quiet
  // responses.
  void ExpectClose(std::vector<float> const& ours, std::vector<double> const& theirs, char const* what)
  {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    double peak = 0;
    for (double v : theirs)
      peak = std::max(peak, std::fabs(v));
    for (std::size_t i = 0; i < ours.size(); ++i)
      ASSERT_NEAR(ours[i], theirs[i], 2e-6 * peak) << what << " at " << i;
  }
} // namespace

TEST(RSCombOracle, CombsAndAllPassesAreTheFiltersScipyComputes)
{
  std::vector<float> const x = RSTest::Signal(3000, 11);
  for (char const* text : {"c(0.9;20)", "cb(-0.8;33)", "x(0.7;20)", "xb(0.95;7)", "cn(0.9;20)", "cnb(0.9;20)"})
  {
    std::unique_ptr<MRS::Processor> p = RSTest::Build(text);
    MRS::Settings record = Record({}, {}, {}, 0.2, 1000);
    record.SetRandomState(31);
    RSTest::Prepare(*p, record);
    float f = 0, g = 0;
    int length = 0;
    // Called with each candidate cast in turn. A null pointer leaves the values alone, so only the
    // form that fits fills them in.
    auto read = [&](auto const* c)
    {
      if (c)
      {
        f = c->FeedbackGains[0];
        g = c->OutputGains[0];
        length = c->Lines[0].GetCount();
      }
    };
    read(dynamic_cast<MRS::Comb const*>(p.get()));
    read(dynamic_cast<MRS::CombB const*>(p.get()));
    read(dynamic_cast<MRS::XComb const*>(p.get()));
    read(dynamic_cast<MRS::XCombB const*>(p.get()));
    read(dynamic_cast<MRS::CombT<0, 0, MRS::SeparateReadDelay> const*>(p.get()));
    read(dynamic_cast<MRS::CombT<1, 0, MRS::SeparateReadDelay> const*>(p.get()));
    // Still 0 if no cast fitted, which stops the test before b and a are built from a meaningless
    // length.
    ASSERT_GT(length, 0) << text;
    // The forms with a "b" take their output before the line: y[n] = g · x[n] + f · y[n-L]. The
    // others delay the input as well and need L + 1 numerator terms. With a single term b.back()
    // is also b[0].
    bool const tapBefore = std::string(text).find('b') != std::string::npos;
    std::vector<double> b(tapBefore ? 1 : std::size_t(length) + 1, 0.0), a(std::size_t(length) + 1, 0.0);
    b.back() = g;
    a[0] = 1;
    // lfilter subtracts the terms of a from the second on, so a feedback of +f is written as -f.
    a.back() = -double(f);
    ExpectClose(RSTest::Run(*p, x, 128), LFilter(b, a, x), text);
  }
  for (char const* text : {"a(0.7;20)", "a(-0.6;45)", "an(0.5;13)"})
  {
    std::unique_ptr<MRS::Processor> p = RSTest::Build(text);
    RSTest::Prepare(*p, Record({}, {}, {}, 0.3, 1000));
    auto const* plain = dynamic_cast<MRS::AllPass const*>(p.get());
    auto const* nested = dynamic_cast<MRS::AllPassNested const*>(p.get());
    float const g = plain ? Coefficient(*plain) : Coefficient(*nested);
    int const length = plain ? plain->Lines[0].GetCount() : nested->Lines[0].GetCount();
    // From v = x - g · d and y = g · v + d, with d the v of L samples ago, follows (g + z^-L) / (1
    // + g · z^-L). Numerator and denominator hold the same coefficients in reverse order, which
    // makes the magnitude flat.
    std::vector<double> b(std::size_t(length) + 1, 0.0), a(std::size_t(length) + 1, 0.0);
    b[0] = g;
    b.back() = 1;
    a[0] = 1;
    a.back() = g;
    ExpectClose(RSTest::Run(*p, x, 100, 0, true), LFilter(b, a, x), text);
  }
}

TEST(RSCombOracle, ANestedAllPassOverAnAllPassHasAFlatMagnitude)
{
  for (char const* text : {"an(0.5;37)[a(0.6;23)]", "an(-0.7;101)[a(0.5;13);a(-0.4;7)]"})
  {
    std::unique_ptr<MRS::Processor> p = RSTest::Build(text);
    RSTest::Prepare(*p, Flat());
    // The response must have died away within these 65536 samples: cutting it off would ripple the
    // spectrum even for an exact all-pass. The tail limit below checks this.
    std::vector<float> h(1 << 16, 0.0f);
    h[0] = 1;
    h = RSTest::Run(*p, h, 4096);
    MPythonOracle oracle("tests/modules/reverb/reverb_comb_oracle.py");
    oracle.Argument("flat").FileArgument(MOracleFormat::RawBytes(h));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream answer(oracle.Output());
    // Both start at 1, so empty output from the script fails both limits.
    double deviation = 1, tail = 1;
    answer >> deviation >> tail;
    EXPECT_LT(deviation, 1e-4) << text;
    EXPECT_LT(tail, 1e-12) << text << ": the response has decayed within the transform";
  }
}

namespace
{
  /// A sub-processor that mixes channels: each channel gets a tenth of channel 0 added. Logs nothing.
  class Mixer final : public MRS::Processor
  {
  public:
    void UpdateRequirements(MRS::GeneratorSettings const&, MRS::Requirements&) override { MultiChannel = true; }
    void ProcessChannel(int, float* in, float* out, int count) override
    {
      for (int i = 0; i < count; ++i)
        out[i] = in[i];
    }
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override
    {
      // Each frame takes the shared value first, and each channel then depends only on its own
      // sample and that value, so input and output may be the same arrays. Channel 0 itself passes
      // unchanged.
      for (int i = 0; i < count; ++i)
      {
        float const shared = 0.1f * in[0][i];
        for (int c = 0; c < channels; ++c)
          out[c][i] = in[c][i] + (c ? shared : 0.0f);
      }
    }
  };
} // namespace

// Processing a tree of every kind allocates nothing, channel by channel or with every multichannel path in use,
// for blocks shorter and longer than a piece.
TEST(RSCombsAndAllPasses, ProcessingAllocatesNothing)
{
  // Without a working counter the zero expected below would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  char const* const text = "p[cn(0.5;10)[a;d];stfb(0.5;20)[a;x];an(0.5;7)[c];st[c;a];cni[d(3)];pw[b(0)[xnb]]]";
  for (bool mixing : {false, true})
  {
    std::unique_ptr<MRS::Processor> root = RSTest::Build(text);
    // A mixing child in each member of the root group, and one in the root itself, drives all of
    // them down their multichannel paths.
    if (mixing)
    {
      auto& group = dynamic_cast<MRS::Serial&>(*root);
      for (int i = 0; i < group.GetChildCount(); ++i)
        ASSERT_TRUE(group.GetChild(i).Add(*new Mixer));
      root->Add(*new Mixer);
    }
    MRS::GeneratorSettings gs;
    gs.sampleRate = 48000;
    gs.channelCount = 3;
    gs.seed = 7;
    std::vector<MRS::Settings> records(3);
    for (int c = 0; c < 3; ++c)
    {
      // Each record after the first is given the previous one, so they are filled in ascending
      // order. The vector has its full size beforehand, which keeps those pointers valid.
      records[std::size_t(c)].Generate(*root, gs, 1024 * c, c ? &records[std::size_t(c) - 1] : nullptr);
      root->Initialize(c, records[std::size_t(c)]);
    }
    EXPECT_EQ(root->MultiChannel, mixing);
    std::vector<std::vector<float>> buffers(3, RSTest::Signal(5000));
    long long allocations = 0;
    // The buffers are processed in place again and again, so each size works on the output of the
    // one before. The largest, 5000, is the whole buffer.
    for (int n : {64, 5000, 1, 1500})
    {
      float* io[3] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
      // Counts from here to the end of the loop body, so building the tree and preparing it are
      // left out.
      MAllocationCounter counter;
      if (mixing)
        root->ProcessMultiChannel(io, io, n, 3);
      else
        for (int c = 0; c < 3; ++c)
          root->ProcessChannel(c, io[c], io[c], n);
      allocations += counter.GetCount();
    }
    EXPECT_EQ(allocations, 0) << (mixing ? "multichannel" : "per channel");
    for (auto const& b : buffers)
      for (float v : b)
        ASSERT_TRUE(std::isfinite(v));
  }
}
