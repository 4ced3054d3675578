// Four-line feedback delay networks: first echo and latency, the two output-weight laws and the normalisations, the
// two matrices' orthogonality (numpy), block and in-place processing against sample by sample, impulse responses
// against a numpy model, and re-initialisation while sounding.
#include "RSNetworkModel.h"
#include "RSTestProcessors.h"

#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSFDN4.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

using RSTest::Impulse;
using RSTest::Record;

namespace
{
  std::vector<int> const Lengths = {101, 211, 307, 401};
  std::vector<float> const A = {0.5f, -0.3f, 0.8f, 0.1f};
  std::vector<float> const B = {0.7f, 0.2f, -0.6f, 0.4f};

  // The record comes in by value, so Initialize moves the cursors of a copy and one record can
  // serve several networks.
  template<class P>
  void Initialize(P& p, MRS::Settings s, int channel = 0)
  {
    p.Initialize(channel, s);
  }

  /// The matrix the block applies, from unit line outputs with gains 1 and no input.
  template<class P>
  std::vector<float> MatrixOf(P& p)
  {
    Initialize(p, Record(Lengths, A, B));
    auto& c = p.Channels[0];
    // Gains of 1 take both the decay and the matrix scale out, leaving the bare entries.
    c.FeedbackGains = {1, 1, 1, 1};
    std::vector<float> m(16);
    float const zero[1] = {0};
    // Round j puts a unit signal on line j alone, and the results overwrite the same arrays, so
    // they are column j of the matrix. Stored row by row, j = 1 fills entries 1, 5, 9 and 13.
    for (int j = 0; j < 4; ++j)
    {
      float y[4][1] = {{0}, {0}, {0}, {0}};
      y[j][0] = 1;
      p.PerformFeedbackMatrix(0, zero, y[0], y[1], y[2], y[3], 1);
      for (int i = 0; i < 4; ++i)
        m[std::size_t(4 * i + j)] = y[i][0];
    }
    return m;
  }
} // namespace

TEST(MRSFDN4, TokensBuildTheFourVariantsAndTakeNoChildren)
{
  struct Case
  {
    char const* text;
    std::type_info const& type;
  };
  for (Case c : {Case{"fdn4", typeid(MRS::FDN4T<0>)}, Case{"xfdn4", typeid(MRS::FDN4T<1>)},
                 Case{"fdn4d(1;2)", typeid(MRS::FDN4DenseT<0>)}, Case{"XFDN4D", typeid(MRS::FDN4DenseT<1>)}})
  {
    auto tree = MRS::Construct(MStringT<60>(c.text), 1);
    EXPECT_TRUE(typeid(*tree) == c.type) << c.text;
    MRS::Requirements r;
    tree->UpdateRequirements(MRS::GeneratorSettings(), r);
    EXPECT_EQ(r.delayCount, 4);
    EXPECT_EQ(r.coefficientACount, 4);
    EXPECT_EQ(r.coefficientBCount, 4);
    EXPECT_FALSE(tree->MultiChannel);
  }
  EXPECT_THROW(MRS::Construct(MStringT<60>("fdn4[d]"), 1), MException);
}

TEST(MRSFDN4, SilentUntilTheShortestLineThenTheFirstEcho)
{
  MRS::FDN4T<0> fdn;
  Initialize(fdn, Record(Lengths, A, B));
  EXPECT_EQ(fdn.GetDelay(0), 255);
  std::vector<float> const h = Impulse(fdn, 600, 600);
  for (int i = 0; i < 101; ++i)
    ASSERT_EQ(h[std::size_t(i)], 0.0f) << i;
  auto const& c = fdn.Channels[0];
  EXPECT_FLOAT_EQ(h[101], c.OutputGains[0] * c.InputGains[0]);
  EXPECT_NE(h[101], 0.0f);
  EXPECT_EQ(c.BlockLimit, 101);
}

TEST(MRSFDN4, OutputWeightsFollowTheirLawAndBothNormalisations)
{
  for (double length : {0.3, 2.0, 1e9})
  {
    MRS::Settings s = Record(Lengths, A, B, length);
    if (length > 1e8)
      s.decayPerSample = 0; // every gain exactly 1
    MRS::FDN4T<0> energy;
    MRS::FDN4T<1> linear;
    Initialize(energy, s);
    Initialize(linear, s);
    double rawSum = 0, inSum = 0;
    for (int i = 0; i < 4; ++i)
    {
      rawSum += double(B[std::size_t(i)]) * B[std::size_t(i)];
      inSum += double(A[std::size_t(i)]) * A[std::size_t(i)];
    }
    for (int i = 0; i < 4; ++i)
    {
      // With a decay gain g of 0.6, the first law gives sqrt(1 - 0.36) = 0.8 and the second 1 -
      // 0.6 = 0.4.
      double const g = std::min(1.0, std::exp(Lengths[std::size_t(i)] * s.decayPerSample));
      // Scales B so that its squares sum to 4, one per line: they sum to 1.05 here, so k is about
      // 1.95.
      double const k = 2 / std::sqrt(rawSum);
      EXPECT_NEAR(energy.Channels[0].OutputGains[std::size_t(i)], B[std::size_t(i)] * std::sqrt(1 - g * g) * k, 1e-5);
      EXPECT_NEAR(linear.Channels[0].OutputGains[std::size_t(i)], B[std::size_t(i)] * (1 - g) * k, 1e-5);
      // Each row of this matrix has two entries of 1 or -1 and so length sqrt(2); the factor 1 /
      // sqrt(2) brings it back to 1.
      EXPECT_NEAR(energy.Channels[0].FeedbackGains[std::size_t(i)], g * 0.70710677, 1e-6);
      EXPECT_NEAR(energy.Channels[0].InputGains[std::size_t(i)], A[std::size_t(i)] / std::sqrt(inSum), 1e-6);
    }
    if (length > 1e8)
      for (int i = 0; i < 4; ++i)
      {
        EXPECT_EQ(energy.Channels[0].OutputGains[std::size_t(i)], 0.0f);
        EXPECT_EQ(linear.Channels[0].OutputGains[std::size_t(i)], 0.0f);
      }
  }
  // Values whose squares sum below 0.00001 are left as they are.
  MRS::FDN4DenseT<0> quiet;
  // The input squares sum to 0.000001, under the limit, so 0.001 isn't raised to 1. The all-zero
  // outputs show that no division by a zero sum takes place.
  Initialize(quiet, Record(Lengths, {0, 0, 0.001f, 0}, {0, 0, 0, 0}));
  EXPECT_EQ(quiet.Channels[0].InputGains[2], 0.001f);
  EXPECT_EQ(quiet.Channels[0].OutputGains, (std::array<float, 4>{0, 0, 0, 0}));
  // The dense matrix has four entries of 1 or -1 per row, length 2, hence the factor 0.5.
  EXPECT_NEAR(quiet.Channels[0].FeedbackGains[0], 0.5 * std::exp(101 * Record(Lengths, A, B).decayPerSample), 1e-6);
}

TEST(MRSFDN4, BothMatricesAreOrthogonalBeforeTheScaleAsNumpyFindsThem)
{
  MRS::FDN4T<0> sparse;
  MRS::FDN4DenseT<0> dense;
  struct Case
  {
    std::vector<float> m;
    double diagonal;
  };
  for (Case const& c : {Case{MatrixOf(sparse), 2.0}, Case{MatrixOf(dense), 4.0}})
  {
    MPythonOracle oracle("tests/modules/reverb/reverb_network_oracle.py");
    oracle.Argument("gram");
    for (float v : c.m)
      oracle.Argument(std::to_string(v));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream answer(oracle.Output());
    for (int i = 0; i < 16; ++i)
    {
      // Keeps -1 if the answer ends early, which matches neither expected value.
      double v = -1;
      answer >> v;
      EXPECT_EQ(v, i % 5 == 0 ? c.diagonal : 0.0) << i;
    }
  }
  // Orthogonality alone would also accept swapped rows or flipped signs, so the entries are fixed
  // here one by one.
  EXPECT_EQ(MatrixOf(sparse), (std::vector<float>{0, 1, 1, 0, -1, 0, 0, -1, 1, 0, 0, -1, 0, 1, -1, 0}));
}

TEST(MRSFDN4, BlocksAndInPlaceProcessingEqualSampleBySample)
{
  std::vector<int> const shortest = {149, 1500, 2203, 1777};
  MRS::FDN4T<0> single, whole, apart;
  for (auto* p : {&single, &whole, &apart})
    Initialize(*p, Record(shortest, A, B));
  EXPECT_EQ(whole.Channels[0].BlockLimit, 149);
  std::vector<float> const expected = Impulse(single, 5000, 1);
  // A call of 5000 samples must be cut into chunks of at most 149, the shortest line, because
  // feedback written in a chunk is needed 149 samples later. The results have to equal those of
  // single samples exactly.
  EXPECT_EQ(Impulse(whole, 5000, 5000), expected);
  EXPECT_EQ(Impulse(apart, 5000, 5000, 0, false), expected);

  MRS::FDN4DenseT<1> longLines;
  Initialize(longLines, Record({1031, 1500, 2203, 1777}, A, B));
  // With all lines longer than 1024 samples, 1024 is the limit.
  EXPECT_EQ(longLines.Channels[0].BlockLimit, 1024);
}

TEST(MRSFDN4, ImpulseResponsesMatchTheNumpyModel)
{
  std::vector<int> const lengths = {149, 263, 337, 419};
  auto check = [&](auto& fdn, bool dense) {
    MRS::Settings s = Record(lengths, A, B, 0.25);
    fdn.Initialize(0, s);
    // The model's lines are read from the network, so it has to be initialised first.
    std::vector<RSTest::ModelLine> lines;
    RSTest::AppendLines(fdn, 0, lines);
    // Calls of 777 samples exceed the shortest line, so the comparison covers the splitting as
    // well.
    RSTest::ExpectMatchesModel(Impulse(fdn, 10000, 777), RSTest::ModelImpulse(lines, dense, 10000));
  };
  MRS::FDN4T<0> a;
  MRS::FDN4T<1> b;
  MRS::FDN4DenseT<0> c;
  MRS::FDN4DenseT<1> d;
  check(a, false);
  check(b, false);
  check(c, true);
  check(d, true);
}

TEST(MRSFDN4, NewLengthsKeepTheTailWhileResetRestartsFromSilence)
{
  MRS::FDN4T<0> fdn;
  Initialize(fdn, Record(Lengths, A, B, 5.0));
  Impulse(fdn, 300, 64);
  Initialize(fdn, Record({131, 233, 311, 409}, A, B, 5.0));
  std::vector<float> silence(2000, 0.0f);
  fdn.ProcessChannel(0, silence.data(), silence.data(), 2000);
  double energy = 0;
  for (float v : silence)
    energy += double(v) * v;
  // The input was silent, so this energy can come only from history carried over to the new
  // lengths.
  EXPECT_GT(energy, 1e-3);

  fdn.Reset();
  EXPECT_EQ(fdn.GetDelay(0), 0);
  Initialize(fdn, Record(Lengths, A, B, 5.0));
  std::vector<float> after(2000, 0.0f);
  fdn.ProcessChannel(0, after.data(), after.data(), 2000);
  EXPECT_EQ(after, std::vector<float>(2000, 0.0f));
}
