// Filter kernels and designs against scipy.signal and numpy (filter_oracle.py): lfilter for one section, sosfilt
// for chains, polymul for fused pairs, freqz and butter for the designs.
#include "audio/kernels/MFilterOracle.h"

#include "audio/kernels/MFilterReference.h"
#include "audio/kernels/MFilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using MFilterOracle::Batch;
using namespace MFilterReference;

namespace
{
  class MFilterOracleTest : public testing::Test
  {
  protected:
    // UseBuild rebinds kernel pointers that the whole process shares. Resetting them here also
    // covers a test stopped by a failed ASSERT, so no build carries over into the next test.
    void TearDown() override { MKernelTesting::ResetAllPointers(); }
  };

  double MaxAbs(std::vector<double> const& v)
  {
    double m = 0;
    for (double x : v)
      m = std::max(m, std::fabs(x));
    return m;
  }

  /// Sections of a Butterworth low-pass of order 2n at `frequency`, pair-wise allowed when `pairs`.
  std::vector<MFilter> Butterworth(int n, double frequency, bool pairs)
  {
    std::vector<MFilter> filters(static_cast<std::size_t>(n));
    // Counting i down puts the sharpest section first: for n = 10, i = 10 gives q ≈ 6.37 and i = 1
    // gives q ≈ 0.50. n must be at least 1, since filters[0] is written below.
    for (int i = n; i >= 1; --i)
    {
      double const q = 1.0 / (2.0 * std::cos((2 * i - 1) * M_PI / (4.0 * n)));
      filters[std::size_t(n - i)].Initialize(MFilterType::LowPass, 0.0, frequency, 48000.0, q);
    }
    filters[0].AllowOrder4 = pairs;
    return filters;
  }
} // namespace

TEST_F(MFilterOracleTest, SingleSectionsFollowLfilter)
{
  auto sections = MFilterTest::Sections();
  Batch batch;
  struct Run
  {
    // `request` and `floatRequest` are answer indices from Batch::Add. The kernel outputs wait
    // here until the script has run once for all builds.
    int build, request;
    std::vector<double> y;
    MFilterState state;
    std::vector<float> yf;
    int floatRequest;
  };
  std::vector<Run> runs;
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    // The lengths reach different paths: in the wide builds 5 samples are too few for blocks of
    // four, 64 fill blocks exactly, and 301 leave one sample after 75 blocks.
    for (std::size_t s = 0; s < sections.size(); ++s)
      for (int count : {5, 64, 301})
      {
        MFilter filter = sections[s];
        // The kernels advance the state they are given, so `start` is kept apart for the requests
        // and for the float run.
        MFilterState const start = MFilterTest::RandomState(unsigned(s + 1));
        auto const x = MFilterTest::Doubles(std::size_t(count), unsigned(count + s));
        Run run{build, 0, std::vector<double>(x.size()), start, {}, 0};
        MFilterProcessSamplesDoublePtr(filter, run.state, x.data(), run.y.data(), count);
        run.request = batch.Add("lfilter" + Batch::Coefficients(filter) + Batch::State(start) + Batch::Hexes(x));
        // The float request sends the inputs after rounding to float, as the kernel sees them;
        // sending x would count the input rounding as a filter error.
        std::vector<float> xf(x.begin(), x.end());
        run.yf.resize(xf.size());
        MFilterState floatState = start;
        MFilterProcessSamplesFloatPtr(filter, floatState, xf.data(), run.yf.data(), count);
        run.floatRequest = batch.Add("lfilter" + Batch::Coefficients(filter) + Batch::State(start) +
                                     Batch::Hexes(std::vector<double>(xf.begin(), xf.end())));
        runs.push_back(run);
      }
  }
  std::string error;
  ASSERT_TRUE(batch.Run(error)) << error;
  for (auto const& run : runs)
  {
    SCOPED_TRACE(BuildName(run.build));
    auto const& answer = batch.Answer(run.request);
    std::size_t const n = run.y.size();
    // An lfilter answer is n outputs followed by the final state in the order Y1, X1, Y2, X2.
    ASSERT_EQ(answer.size(), n + 4);
    std::vector<double> const expected(answer.begin(), answer.begin() + long(n));
    // The floor of 1.0 keeps the tolerance at 1e-12 for quiet outputs; louder ones widen it in
    // proportion, so a peak of 50 allows 5e-11.
    double const scale = std::max(1.0, MaxAbs(expected));
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_NEAR(run.y[i], expected[i], 1e-12 * scale) << "sample " << i;
    double const finalState[4] = {run.state.Y1, run.state.X1, run.state.Y2, run.state.X2};
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(finalState[k], answer[n + std::size_t(k)], 1e-12 * scale);
    // Float samples: the double result rounded once, so within half a float step of the exact output.
    auto const& floatAnswer = batch.Answer(run.floatRequest);
    // The factor 6e-8 just covers 2^-24 ≈ 5.96e-8, the largest relative error of one rounding to
    // float. The 1e-12 term allows for the double arithmetic before it.
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_NEAR(run.yf[i], floatAnswer[i], 1e-12 * scale + std::fabs(floatAnswer[i]) * 6e-8) << "sample " << i;
  }
}

TEST_F(MFilterOracleTest, ChainsFollowSosfiltPairedOrNot)
{
  Batch batch;
  struct Run
  {
    int build;
    bool pairs;
    int request;
    std::vector<double> y;
  };
  std::vector<Run> runs;
  // As the reference splits them, 7 samples run one by one, 11 run as a block of 8 plus 3, and 600
  // run wholly in blocks. A lead-in of 61 ends on one leftover sample, so the next call starts
  // from states the per-sample path wrote.
  for (int build : RunnableBuilds())
    for (bool pairs : {false, true})
      for (int lead : {0, 61})
        for (int count : {7, 11, 600})
        {
          UseBuild(build);
          // A 20th-order Butterworth low-pass (ten sections) from silence, over a lead-in and then the block, so
          // that the states of every path, paired or not, carry into the second call.
          std::vector<MFilter> filters = Butterworth(10, 6000.0, pairs);
          std::vector<MFilterState> states(filters.size());
          MFilterPrepareOrder4Chain(filters.data(), states.data(), 10);
          auto const x = MFilterTest::Doubles(std::size_t(lead + count), unsigned(count));
          Run run{build, pairs, 0, std::vector<double>(x.size())};
          MFilterMultiProcessSamplesDoublePtr(filters.data(), states.data(), 10, x.data(), run.y.data(), lead, 1);
          // Passing the same states continues the signal, while the script filters lead-in and
          // block as one run. A history value lost between the calls would show as a mismatch from
          // sample `lead` on.
          MFilterMultiProcessSamplesDoublePtr(filters.data(), states.data(), 10, x.data() + lead, run.y.data() + lead,
                                              count, 1);
          // The request holds the section count, each section's coefficients and zero state, then
          // the samples. It says nothing of pairing, so both settings must reproduce the same
          // cascade.
          std::string request = "sosfilt " + MOracleFormat::BitsHex(10.0);
          for (auto const& f : filters)
            request += Batch::Coefficients(f) + Batch::State(MFilterState());
          run.request = batch.Add(request + Batch::Hexes(x));
          runs.push_back(run);
        }
  std::string error;
  ASSERT_TRUE(batch.Run(error)) << error;
  for (auto const& run : runs)
  {
    SCOPED_TRACE(testing::Message() << BuildName(run.build) << (run.pairs ? " pairs" : "") << " samples "
                                    << run.y.size());
    auto const& expected = batch.Answer(run.request);
    ASSERT_EQ(expected.size(), run.y.size());
    double const scale = std::max(1.0, MaxAbs(expected));
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_NEAR(run.y[i], expected[i], 1e-12 * scale) << "sample " << i;
  }
}

TEST_F(MFilterOracleTest, FusedPairsAreThePolynomialProducts)
{
  auto const sections = MFilterTest::Sections();
  Batch batch;
  std::vector<std::pair<int, MFilterOrder4 const*>> runs;
  // `runs` keeps pointers into this vector, so it is sized at once for the largest case, 3 builds
  // × 36 ordered pairs = 108. Growing it later could leave those pointers dangling.
  std::vector<MFilterOrder4> products(3 * sections.size() * sections.size());
  std::size_t at = 0;
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (auto const& first : sections)
      for (auto const& second : sections)
      {
        MFilterOrder4& section = products[at++];
        MFilterOrder4InitializePtr(section, first, second);
        runs.emplace_back(batch.Add("polymul" + Batch::Coefficients(first) + Batch::Coefficients(second)), &section);
      }
  }
  std::string error;
  ASSERT_TRUE(batch.Run(error)) << error;
  for (auto const& [request, section] : runs)
  {
    auto const& e = batch.Answer(request);
    ASSERT_EQ(e.size(), 9u);
    // The five feedforward terms come first, then A1 to A4 in the kernels' sign, where feedback is
    // added.
    double const got[9] = {section->B0, section->B1, section->B2, section->B3, section->B4,
                           section->A1, section->A2, section->A3, section->A4};
    // There is no floor of 1 here: errors are judged against the largest coefficient of the pair,
    // and 1e-15 of it is about 4.5 double epsilons.
    double scale = 0;
    for (double v : e)
      scale = std::max(scale, std::fabs(v));
    for (int k = 0; k < 9; ++k)
      EXPECT_NEAR(got[k], e[std::size_t(k)], 1e-15 * scale) << "coefficient " << k;
  }
}

TEST_F(MFilterOracleTest, DesignsHaveTheirResponses)
{
  constexpr double Rate = 48000.0;
  // Converts hertz to radians per sample: 3000 Hz gives π/8, and 24000 Hz, the Nyquist frequency,
  // gives π.
  auto w = [](double hz) { return 2 * M_PI * hz / Rate; };
  auto db = [](double magnitude) { return 20 * std::log10(magnitude); };
  struct Design
  {
    char const* what;
    MFilterType::Enum type;
    double gain, frequency, q;
    std::vector<double> hz;         // where to look
    std::vector<double> expectedDb; // what to find there
    double toleranceDb;
  };
  // The analog peak's 6.1 dB is given to one decimal, which its tolerance of 0.05 dB matches. The
  // digital peak with the same settings must be back at 0 dB at Nyquist.
  std::vector<Design> const designs = {
      {"peak centre", MFilterType::Peak, 6.0, 1000.0, 1.0, {0.0, 1000.0, 24000.0}, {0.0, 6.0, 0.0}, 1e-9},
      {"peak cut", MFilterType::Peak, -12.0, 250.0, 4.0, {0.0, 250.0}, {0.0, -12.0}, 1e-9},
      {"analog peak", MFilterType::PeakAnalog, 12.0, 15000.0, 1.0, {0.0, 15000.0, 24000.0}, {0.0, 12.0, 6.1}, 0.05},
      {"digital peak at Nyquist", MFilterType::Peak, 12.0, 15000.0, 1.0, {24000.0}, {0.0}, 1e-9},
      {"low shelf", MFilterType::LowShelf, 9.0, 200.0, 0.7, {0.0, 24000.0}, {9.0, 0.0}, 1e-9},
      {"high shelf", MFilterType::HighShelf, -6.0, 5000.0, 0.7, {0.0, 24000.0}, {0.0, -6.0}, 1e-9},
      {"band-pass", MFilterType::BandPass, 0.0, 2000.0, 3.0, {2000.0}, {0.0}, 1e-9},
      {"low-pass first order", MFilterType::LowPass6, 0.0, 700.0, 0.0, {0.0}, {0.0}, 1e-9},
      {"high-pass first order", MFilterType::HighPass6, 0.0, 700.0, 0.0, {24000.0}, {0.0}, 1e-9},
      {"fixed-zero low-pass", MFilterType::LowPassFixedZero, 0.0, 900.0, 0.0, {0.0}, {0.0}, 1e-9},
      {"bilinear low-pass", MFilterType::LowPassBilinear, 0.0, 900.0, 0.0, {0.0, 900.0}, {0.0, db(M_SQRT1_2)}, 1e-9},
      {"bilinear high-pass",
       MFilterType::HighPassBilinear,
       0.0,
       900.0,
       0.0,
       {24000.0, 900.0},
       {0.0, db(M_SQRT1_2)},
       1e-9},
  };
  Batch batch;
  std::vector<int> requests;
  for (auto const& d : designs)
  {
    MFilter f;
    f.Initialize(d.type, d.gain, d.frequency, Rate, d.q);
    std::vector<double> ws;
    for (double hz : d.hz)
      ws.push_back(w(hz));
    requests.push_back(batch.Add("freqz" + Batch::Coefficients(f) + Batch::Hexes(ws)));
  }
  // Types whose magnitude is 1 everywhere, and one whose magnitude is 0 at its centre.
  MFilter allPass, allPass1, notch;
  allPass.Initialize(MFilterType::AllPass, 0.0, 3000.0, Rate, 2.0);
  allPass1.Initialize(MFilterType::AllPass1, 0.0, 3000.0, Rate, 0.0);
  notch.Initialize(MFilterType::Notch, 0.0, 3000.0, Rate, 2.0);
  // These are already radians per sample, from DC to Nyquist, so they do not go through w.
  std::vector<double> const sweep{0.0, 0.1, 0.5, 1.0, 2.0, 3.0, M_PI};
  int const allPassRequest = batch.Add("freqz" + Batch::Coefficients(allPass) + Batch::Hexes(sweep));
  int const allPass1Request = batch.Add("freqz" + Batch::Coefficients(allPass1) + Batch::Hexes(sweep));
  int const notchRequest = batch.Add("freqz" + Batch::Coefficients(notch) + Batch::Hexes({w(3000.0), 0.0}));
  // Low- and high-pass with Q = 1/√2 are the second-order Butterworth sections by the prewarped bilinear transform.
  MFilter low, high;
  low.Initialize(MFilterType::LowPass, 0.0, 3000.0, Rate, M_SQRT1_2);
  high.Initialize(MFilterType::HighPass, 0.0, 3000.0, Rate, M_SQRT1_2);
  // The cutoff is a fraction of the Nyquist frequency: 3000 / 24000 = 0.125. It must follow any
  // change to the frequency or Rate above.
  int const lowRequest = batch.Add("butter low 0.125");
  int const highRequest = batch.Add("butter high 0.125");

  std::string error;
  ASSERT_TRUE(batch.Run(error)) << error;
  for (std::size_t k = 0; k < designs.size(); ++k)
  {
    auto const& magnitudes = batch.Answer(requests[k]);
    for (std::size_t i = 0; i < designs[k].hz.size(); ++i)
      EXPECT_NEAR(db(magnitudes[i]), designs[k].expectedDb[i], designs[k].toleranceDb)
          << designs[k].what << " at " << designs[k].hz[i] << " Hz";
  }
  for (int request : {allPassRequest, allPass1Request})
    for (double m : batch.Answer(request))
      EXPECT_NEAR(m, 1.0, 1e-12);
  // Compared as a plain magnitude, because an exact 0 would be minus infinity in decibels. Index 0
  // is the centre and index 1 is DC, as requested.
  EXPECT_LT(batch.Answer(notchRequest)[0], 1e-12);
  EXPECT_NEAR(batch.Answer(notchRequest)[1], 1.0, 1e-12);
  auto const& butterLow = batch.Answer(lowRequest);
  auto const& butterHigh = batch.Answer(highRequest);
  double const ours[2][5] = {{low.B0, low.A1, low.B1, low.A2, low.B2}, {high.B0, high.A1, high.B1, high.A2, high.B2}};
  for (int k = 0; k < 5; ++k)
  {
    EXPECT_NEAR(ours[0][k], butterLow[std::size_t(k)], 1e-13) << "low-pass coefficient " << k;
    EXPECT_NEAR(ours[1][k], butterHigh[std::size_t(k)], 1e-13) << "high-pass coefficient " << k;
  }
}
