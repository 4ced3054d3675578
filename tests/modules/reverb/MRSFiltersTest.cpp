// The filter processors of the structure language: "f" parameter texts and limits, the damping shelves and their
// draws, the drawn all-pass and the swept all-pass with its 32-sample pieces; the sections against the audio-EQ
// cookbook through scipy.
#include "RSBlocks.h"

#include "modules/reverb/MRSFilters.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace RSBlocks;

namespace
{
  // Casts the processor to the type a test expects and hands back a reference into it, so the
  // result is usable only while the owning pointer lives. A temporary from Build lasts until the
  // end of the full expression that reads the field.
  template<class T>
  T& As(std::unique_ptr<MRS::Processor> const& p)
  {
    auto* t = dynamic_cast<T*>(p.get());
    EXPECT_NE(t, nullptr);
    return *t;
  }

  // The first sample is written unconditionally, so n must be at least 1.
  std::vector<float> Impulse(int n)
  {
    std::vector<float> v(std::size_t(n), 0.0f);
    v[0] = 1.0f;
    return v;
  }

  // Runs from whatever state the processor holds: after earlier blocks their tail is part of the
  // result, so callers pass a freshly initialized or reset processor.
  std::vector<float> Response(MRS::Processor& p, int n, int channel = 0)
  {
    std::vector<float> in = Impulse(n);
    std::vector<float> out(in.size());
    p.ProcessChannel(channel, in.data(), out.data(), n);
    return out;
  }

  // The low and high shelf differ in frequency, Q and gain, so a processor that read the other
  // shelf's values would miss every expectation.
  MRS::Settings Damping(bool low, bool high)
  {
    MRS::Settings s;
    s.sampleRate = 48000;
    s.Reseed(false, 11, 0);
    s.dampLow = low;
    s.dampHigh = high;
    s.dampLowFrequency = 300;
    s.dampLowQ = 0.8;
    s.dampLowGain = -9;
    s.dampHighFrequency = 6000;
    s.dampHighQ = 0.6;
    s.dampHighGain = -4;
    return s;
  }

  /// The seven answers of the oracle's "biquad" command for the section `filter` and our impulse response.
  std::vector<double> Cookbook(std::string const& kind, MFilter const& filter, std::vector<float> const& response)
  {
    // Googletest's ASSERT macros need a function returning void, so the checks here are EXPECTs
    // and the code below them still runs after a failure.
    EXPECT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
    MPythonOracle oracle("tests/modules/reverb/reverb_filters_oracle.py");
    oracle.Argument("biquad").Argument(kind);
    for (double v : {filter.Frequency, filter.SampleRate, filter.Q, filter.Gain})
      oracle.Argument(MOracleFormat::HexFloat(v));
    oracle.FileArgument(MOracleFormat::RawBytes(std::vector<double>(response.begin(), response.end())));
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> values;
    std::istringstream lines(oracle.Output());
    // Reading stops at the end of the output or at the first word that is not a number; the count
    // check below catches a short answer.
    for (double v; lines >> v;)
      values.push_back(v);
    EXPECT_EQ(values.size(), 7u) << oracle.Output();
    // Callers index up to v[6] without a check. Padding with NaN keeps those reads in range, and a
    // NaN fails both EXPECT_LT and EXPECT_NEAR, so a missing answer cannot pass.
    values.resize(7, NAN);
    return values;
  }
} // namespace

TEST(RSFilter, ParameterTextsGiveFrequencyTypeQAndGain)
{
  struct Case
  {
    char const* text;
    double frequency;
    int type;
    double q;
    double gain;
  };
  // 1/√2, the Q expected wherever the text leaves that parameter out.
  double const q0 = 0.7071067811865476;
  // The rows fix the limits and the defaults. Frequencies 0 and -50 become 1, a Q of 200 becomes
  // 100 and of 0 becomes 0.01, and gains stop at ±100. A comma reads as a decimal point, so
  // "2,5e3" is 2500. An empty frequency keeps 8000 while the unreadable "a(b)" ends at 1. An empty
  // type followed by another parameter gives Peak, but a bare trailing separator keeps LowPass6.
  Case const cases[] = {
      {"f", 8000, MFilterType::LowPass6, q0, -6},
      {"f(8000;HighPass;2;0)", 8000, MFilterType::HighPass, 2, 0},
      {"f(8000;;1)", 8000, MFilterType::Peak, 1, -6},
      {"f(8000;)", 8000, MFilterType::LowPass6, q0, -6},
      {"f(0)", 1, MFilterType::LowPass6, q0, -6},
      {"f(-50;lowshelf)", 1, MFilterType::LowShelf, q0, -6},
      {"f(;HighPass)", 8000, MFilterType::HighPass, q0, -6},
      {"f(1000;notch;200;-300)", 1000, MFilterType::Notch, 100, -100},
      {"f(1000;BandPass;0;300)", 1000, MFilterType::BandPass, 0.01, 100},
      {"filter(500;HIGHSHELF;;3)", 500, MFilterType::HighShelf, q0, 3},
      {"f(1000;nothing)", 1000, MFilterType::Peak, q0, -6},
      {"f(2,5e3;LowPass;1,5)", 2500, MFilterType::LowPass, 1.5, -6},
      // The shared lookup finds "AllPass" (10), which this processor's types do not reach: "Peak".
      {"f(1000;AllPass)", 1000, MFilterType::Peak, q0, -6},
      // The parser hands over the text inside the outer parentheses whole.
      {"f(a(b);c)", 1, MFilterType::Peak, q0, -6},
  };
  for (Case const& c : cases)
  {
    auto p = Build(c.text);
    auto& f = As<MRS::Filter>(p);
    EXPECT_EQ(f.Frequency, c.frequency) << c.text;
    EXPECT_EQ(f.Type, c.type) << c.text;
    EXPECT_NEAR(f.Q, c.q, 1e-12) << c.text;
    EXPECT_EQ(f.Gain, c.gain) << c.text;
  }
}

TEST(RSFilter, DesignsEachChannelAndHoldsTheFrequencyBelowNyquist)
{
  // The upper limit is 0.499 of the rate: 30000 Hz becomes 0.499 × 48000 = 23952 at 48 kHz and
  // 22005.9 at 44.1 kHz.
  for (auto [text, rate, expected] : {std::tuple{"f(0)", 48000.0, 1.0}, std::tuple{"f(30000)", 48000.0, 23952.0},
                                      std::tuple{"f(30000;HighPass)", 44100.0, 0.499 * 44100.0}})
  {
    auto p = Build(text);
    MRS::Requirements const r = Prepare(*p, 2, rate);
    // The counts are never negative in these tests, so a sum of 0 means the filter asks the pools
    // for nothing.
    EXPECT_EQ(r.coefficientACount + r.coefficientBCount + r.delayCount, 0);
    auto& f = As<MRS::Filter>(p);
    ASSERT_EQ(f.Filters.size(), 2u);
    for (MFilter const& section : f.Filters)
    {
      EXPECT_DOUBLE_EQ(section.Frequency, expected) << text;
      EXPECT_EQ(section.SampleRate, rate);
      EXPECT_EQ(section.Type, f.Type);
    }
    // Channel 1 is used so that the second section is the one that runs, not just the first.
    std::vector<float> h = Response(*p, 256, 1);
    for (float x : h)
      ASSERT_TRUE(std::isfinite(x)) << text;
  }
}

TEST(RSFilter, LockStepInPlaceAndApartAgreeAndResetSilencesTheState)
{
  auto a = Build("f(3000;Peak;2;6)");
  auto b = Build("f(3000;Peak;2;6)");
  Prepare(*a, 2);
  Prepare(*b, 2);
  // The in-place copy is taken before any processing, because b overwrites its own input.
  Block in = NoiseBlock(2, 300), out(2, 300), work = in;
  a->ProcessMultiChannel(in.Get(), out.Get(), 300, 2);
  for (int c = 0; c < 2; ++c)
    b->ProcessChannel(c, work.Get()[c], work.Get()[c], 300);
  // Exact equality: the multi-channel path and the per-channel path must do the same arithmetic on
  // the same samples.
  EXPECT_EQ(work.Data, out.Data);
  a->Reset();
  auto c = Build("f(3000;Peak;2;6)");
  Prepare(*c, 1);
  // The noise block has left values in the state of a; without the reset they would ring into this
  // impulse response and it would differ from that of the unused c.
  EXPECT_EQ(Response(*a, 64), Response(*c, 64));
}

TEST(RSShelves, DisabledShelvesCopyButTakeTheirDraws)
{
  struct Case
  {
    char const* text;
    int draws;
  };
  // One draw is due for each scatter that is given: "fl" takes none, and "filterh(;2)" takes one
  // because its frequency scatter is left empty.
  for (Case const& c : {Case{"fl", 0}, Case{"fl(2)", 1}, Case{"fl(2;1)", 2}, Case{"fh(0,5;0,3)", 2},
                        Case{"filterh(;2)", 1}})
  {
    for (bool on : {false, true})
    {
      auto p = Build(c.text);
      MRS::Settings s = Damping(on, on);
      // Copied before Initialize, so the same draws can be taken by hand from the copy and
      // compared with what the processor took.
      MRS::Settings expected = s;
      double scatter[2] = {0, 0};
      for (int i = 0; i < c.draws; ++i)
        scatter[i] = expected.NextSymmetric();
      p->Initialize(0, s);
      // Equal states while disabled mean that switching damping on or off does not shift the draws
      // of whatever uses the record next.
      EXPECT_EQ(s.GetRandomState(), expected.GetRandomState()) << c.text << " " << on;
      // The cast also holds for the "fh" texts, as FilterH derives from FilterL; the failed cast
      // to FilterH further down is what identifies the low shelf.
      auto& shelf = As<MRS::FilterL>(p);
      EXPECT_EQ(shelf.Enabled, on);
      if (!on)
      {
        EXPECT_TRUE(shelf.Filters.empty()) << "nothing grows while disabled";
        std::vector<float> h = Response(*p, 16);
        EXPECT_EQ(h, Impulse(16)) << c.text;
        continue;
      }
      bool const low = dynamic_cast<MRS::FilterH*>(p.get()) == nullptr;
      MFilter const& f = shelf.Filters.at(0);
      EXPECT_EQ(f.Type, low ? MFilterType::LowShelf : MFilterType::HighShelf);
      // The frequency scatter takes the first draw when given, the Q scatter the next.
      int k = 0;
      // A scatter v and a draw d give the factor 2^(v·d): with v = 2 and d = 0.25 that is 2^0.5,
      // which takes 300 Hz to about 424 Hz. The index moves on only if the frequency used a draw,
      // so for "filterh(;2)" the Q takes draw 0.
      double const ff = std::fabs(shelf.FrequencyValue) >= 1e-10 ? std::pow(2.0, shelf.FrequencyValue * scatter[k++]) : 1;
      double const qf = std::fabs(shelf.QValue) >= 1e-10 ? std::pow(2.0, shelf.QValue * scatter[k]) : 1;
      EXPECT_DOUBLE_EQ(f.Frequency, (low ? 300.0 : 6000.0) * ff) << c.text;
      EXPECT_DOUBLE_EQ(f.Q, (low ? 0.8 : 0.6) * qf) << c.text;
      EXPECT_DOUBLE_EQ(f.Gain, low ? -9.0 : -4.0);
    }
  }
  // A scatter below one octave is raised to one: the frequency factor reaches beyond 2^0.5.
  EXPECT_EQ(As<MRS::FilterL>(Build("fl(0.5)")).FrequencyValue, 1.0);
  EXPECT_EQ(As<MRS::FilterL>(Build("fl(3;500)")).QValue, 100.0);
  // A Q scatter written as 0 is raised to 0.01, whereas one left out stays below the 1e-10
  // threshold and takes no draw.
  EXPECT_EQ(As<MRS::FilterL>(Build("filterl(2;0)")).QValue, 0.01);
  EXPECT_EQ(As<MRS::FilterA>(Build("filtera(-5)")).FrequencyValue, 1.0);
  EXPECT_EQ(As<MRS::FilterA>(Build("fa")).QValue, 1.0);
}

TEST(RSShelves, ShelfFrequenciesStayBetween20HzAndNyquistAndAZeroQStaysFinite)
{
  auto high = Build("fh");
  MRS::Settings s = Damping(true, true);
  s.dampHighFrequency = 40000;
  high->Initialize(0, s);
  // The shelves stop at 0.49999 of the rate, here 23999.52 Hz, closer to Nyquist than the 0.499 of
  // "f" and "fa".
  EXPECT_DOUBLE_EQ(As<MRS::FilterL>(high).Filters.at(0).Frequency, 0.49999 * 48000);
  auto low = Build("fl");
  s.dampLowFrequency = 1;
  s.dampLowQ = 0;
  low->Initialize(0, s);
  EXPECT_EQ(As<MRS::FilterL>(low).Filters.at(0).Frequency, 20.0);
  for (float x : Response(*low, 64))
    ASSERT_TRUE(std::isfinite(x));
}

TEST(RSAllPass, DrawsPerChannelOrFixesTheFrequencyAndCountsThreeUntakenValues)
{
  auto drawn = Build("fa");
  auto records = Records(3);
  // Gives each record one pool value, so that taking it would move the cursor checked below away
  // from 0.
  for (auto& r : records)
    r.coefficientsA.Add(0.5f);
  MRS::Requirements const req = Prepare(*drawn, records);
  EXPECT_EQ(req.coefficientACount, 3);
  auto& fa = As<MRS::FilterA>(drawn);
  ASSERT_EQ(fa.Filters.size(), 3u);
  auto fresh = Records(3);
  for (int c = 0; c < 3; ++c)
  {
    EXPECT_EQ(records[std::size_t(c)].coefficientACursor, 0) << "takes no pool value";
    // The declarators are evaluated from left to right, so u is the first draw and sets the
    // frequency, and u2 the second and sets the Q.
    double const u = fresh[std::size_t(c)].NextUniform(), u2 = fresh[std::size_t(c)].NextUniform();
    MFilter const& f = fa.Filters[std::size_t(c)];
    // Spreads the draw evenly over octaves: u = 0 gives 20 Hz, 0.5 about 632 Hz, and values near 1
    // approach 20 kHz. Squaring the second draw favours a low Q: 0.5 gives 0.25 × 0.95 + 0.05 =
    // 0.2875.
    EXPECT_DOUBLE_EQ(f.Frequency, 20 * std::pow(1000.0, u));
    EXPECT_DOUBLE_EQ(f.Q, u2 * u2 * 0.95 + 0.05);
    EXPECT_EQ(f.Type, MFilterType::AllPass);
    // Equal states after two draws by hand show that the processor took exactly two.
    EXPECT_EQ(records[std::size_t(c)].GetRandomState(), fresh[std::size_t(c)].GetRandomState());
  }
  EXPECT_NE(fa.Filters[0].Frequency, fa.Filters[1].Frequency);

  auto fixed = Build("fa(1000;3)");
  auto one = Records(1);
  auto copy = one;
  Prepare(*fixed, one);
  copy[0].NextUniform();
  EXPECT_EQ(one[0].GetRandomState(), copy[0].GetRandomState()) << "only the Q is drawn";
  EXPECT_EQ(As<MRS::FilterA>(fixed).Filters.at(0).Frequency, 1000.0);
  // The second parameter is the upper limit of the drawn Q, not the Q itself.
  EXPECT_LE(As<MRS::FilterA>(fixed).Filters.at(0).Q, 3.0);

  auto high = Build("fa(30000)");
  Prepare(*high, 1);
  EXPECT_DOUBLE_EQ(As<MRS::FilterA>(high).Filters.at(0).Frequency, 0.499 * 48000);
}

TEST(RSAllPassSweep, ParametersDrawsAndRequirements)
{
  auto p = Build("fam");
  auto& fam = As<MRS::FilterAMod>(p);
  EXPECT_EQ(fam.FrequencyDepth, 1.0);
  EXPECT_EQ(fam.QDepth, 0.0);
  EXPECT_FALSE(fam.RateGiven);
  auto records = Records(2);
  auto fresh = records;
  MRS::Requirements const req = Prepare(*p, records);
  EXPECT_EQ(req.coefficientACount, 3);
  for (int c = 0; c < 2; ++c)
  {
    double const u = fresh[std::size_t(c)].NextUniform(), u2 = fresh[std::size_t(c)].NextUniform(),
                 u3 = fresh[std::size_t(c)].NextUniform();
    EXPECT_DOUBLE_EQ(fam.CentreFrequency[std::size_t(c)], 20 * std::pow(1000.0, u));
    EXPECT_DOUBLE_EQ(fam.CentreQ[std::size_t(c)], u2 * u2 * 0.95 + 0.05);
    // The phase step is in radians per sample; times the rate over 2π it is the sweep rate in Hz.
    // A draw of 0.5 gives 0.25 + 0.1 = 0.35 Hz.
    double const rate = fam.PhaseStep[std::size_t(c)] * 48000 / 6.283185307179586;
    EXPECT_NEAR(rate, u3 * u3 + 0.1, 1e-12);
    EXPECT_GE(rate, 0.1);
    EXPECT_LT(rate, 1.1);
  }

  auto given = Build("filteramod(20;-30;2;500;0,5)");
  // Both depths are held within ±10, so 20 becomes 10 and -30 becomes -10.
  auto& g = As<MRS::FilterAMod>(given);
  EXPECT_EQ(g.FrequencyDepth, 10.0);
  EXPECT_EQ(g.QDepth, -10.0);
  EXPECT_TRUE(g.RateGiven);
  EXPECT_EQ(g.Rate, 2.0);
  EXPECT_EQ(g.FrequencyValue, 500.0);
  EXPECT_EQ(g.QValue, 0.5);
  // A rate that overflows, is not a number or is empty counts as not given; otherwise it could
  // reach the phase and turn the output non-finite. The 500 samples also end in a partial piece,
  // 15 × 32 + 20.
  for (char const* text : {"fam(1;0;1e999)", "fam(1;0;nan)", "fam(1;0;;800)"})
  {
    auto q = Build(text);
    EXPECT_FALSE(As<MRS::FilterAMod>(q).RateGiven) << text;
    Prepare(*q, 1);
    Block in = NoiseBlock(1, 500);
    q->ProcessChannel(0, in.Get()[0], in.Get()[0], 500);
    for (float x : in[0])
      ASSERT_TRUE(std::isfinite(x)) << text;
  }
}

TEST(RSAllPassSweep, RunsIn32SamplePiecesAndAStillSweepEqualsTheFixedAllPass)
{
  // A 100-sample block is the pieces 32, 32, 32 and 4: the same as four calls of those lengths, not as two of 50.
  auto whole = Build("fam(3;1;7)");
  auto pieces = Build("fam(3;1;7)");
  auto halves = Build("fam(3;1;7)");
  for (auto* p : {&whole, &pieces, &halves})
    Prepare(**p, 1);
  std::vector<float> in = Noise(100, 3), a(100), b(100), c(100);
  whole->ProcessChannel(0, in.data(), a.data(), 100);
  for (int start : {0, 32, 64, 96})
    pieces->ProcessChannel(0, in.data() + start, b.data() + start, start == 96 ? 4 : 32);
  // Two calls of 50 split into 32, 18, 32 and 18, so the section is redesigned at samples 0, 32,
  // 50 and 82 instead of 0, 32, 64 and 96, and the output differs.
  halves->ProcessChannel(0, in.data(), c.data(), 50);
  halves->ProcessChannel(0, in.data() + 50, c.data() + 50, 50);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The phase advances by samples, not by pieces, so the short last piece adds just 4 steps; the
  // tolerance covers the rounding of the sums.
  EXPECT_NEAR(As<MRS::FilterAMod>(whole).Phase[0], 100 * As<MRS::FilterAMod>(whole).PhaseStep[0], 1e-12);

  // No depth: the section is redesigned every piece to the same all-pass that "fa" draws from the same record.
  auto still = Build("fam(0;0;2)");
  // Both texts draw the frequency first and the Q second from equally seeded records, so their
  // centres agree.
  auto fixed = Build("fa");
  Prepare(*still, 2);
  Prepare(*fixed, 2);
  Block x = NoiseBlock(2, 1000), y(2, 1000), z(2, 1000);
  still->ProcessMultiChannel(x.Get(), y.Get(), 1000, 2);
  fixed->ProcessMultiChannel(x.Get(), z.Get(), 1000, 2);
  for (int ch = 0; ch < 2; ++ch)
    EXPECT_LE(MaxDifference(y[ch], z[ch]), 1e-6) << ch;

  // Reset clears the states and the phases.
  still->Reset();
  EXPECT_EQ(As<MRS::FilterAMod>(still).Phase[0], 0.0);
  auto again = Build("fam(3;1;7)");
  Prepare(*again, 1);
  whole->Reset();
  std::vector<float> d(100), e(100);
  whole->ProcessChannel(0, in.data(), d.data(), 100);
  again->ProcessChannel(0, in.data(), e.data(), 100);
  EXPECT_EQ(d, e);
}

TEST(RSFilterOracle, SectionsMatchTheCookbookAndShelvesReachTheirGains)
{
  struct Case
  {
    char const* text;
    char const* kind;
    bool allPass;
  };
  Case const cases[] = {
      {"fl", "lowshelf", false},
      {"fh", "highshelf", false},
      {"fl(1;1)", "lowshelf", false},
      {"fa", "allpass", true},
      {"fa(5000;8)", "allpass", true},
      {"f(2000;HighPass;3)", "highpass", false},
      {"f(700;LowPass;0,5)", "lowpass", false},
      {"f(1500;Peak;2;8)", "peak", false},
  };
  for (Case const& c : cases)
  {
    auto p = Build(c.text);
    MRS::Settings s = Damping(true, true);
    p->Initialize(0, s);
    auto& base = As<MRS::FilterBase>(p);
    ASSERT_EQ(base.Filters.size(), 1u) << c.text;
    MFilter const& f = base.Filters[0];
    // 8192 samples let the responses die away, so gains computed from the cut-off response come
    // close to those of the full one.
    std::vector<float> const h = Response(*p, 8192);
    // Slot 0 is the error against lfilter, 1 and 2 the freqz gains at DC and Nyquist, 3 the
    // all-pass deviation by freqz, and 4 to 6 the same three measured on our response.
    std::vector<double> const v = Cookbook(c.kind, f, h);
    EXPECT_LT(v[0], 1e-6) << c.text << ": impulse response against scipy.signal.lfilter";
    if (c.allPass)
    {
      EXPECT_LT(v[3], 1e-9) << c.text << ": |H| = 1 by freqz";
      EXPECT_LT(v[6], 1e-4) << c.text << ": our response's |H|";
    }
    if (std::string(c.kind) == "lowshelf" || std::string(c.kind) == "highshelf")
    {
      bool const low = std::string(c.kind) == "lowshelf";
      // Decibels to a linear gain: -9 dB is about 0.355 and -4 dB about 0.631. A low shelf has it
      // at DC and 1 at Nyquist, a high shelf the other way round.
      double const g = std::pow(10.0, f.Gain / 20);
      EXPECT_NEAR(v[1], low ? g : 1.0, 1e-9) << c.text << ": freqz at DC";
      EXPECT_NEAR(v[2], low ? 1.0 : g, 1e-9) << c.text << ": freqz at Nyquist";
      // Looser than the 1e-9 above, since this gain comes from a finite response of
      // single-precision samples.
      EXPECT_NEAR(v[4], low ? g : 1.0, 1e-4) << c.text << ": our gain at DC";
      EXPECT_NEAR(v[5], low ? 1.0 : g, 1e-4) << c.text << ": our gain at Nyquist";
    }
  }
}
