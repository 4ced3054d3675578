// The random-matrix feedback delay network: line counts, the matrix draws and their orthogonality (numpy, the
// degenerate prime step included), the output-gain laws, block and in-place processing against sample by sample,
// the impulse response against a numpy model, sub-processors in the feedback paths, lock-step channels and
// allocation-free processing.
#include "RSNetworkModel.h"
#include "RSTestProcessors.h"

#include "kernel/system/MDebugCheck.h"
#include "modules/reverb/MPrimeTable.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSFDNRandom.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

using RSTest::Impulse;
using RSTest::Record;

namespace
{
  int failedChecks = 0;
  void CountCheck(char const*)
  {
    ++failedChecks;
  }

  /// A record for n lines: lengths from `first` up in steps of 7, input and output coefficients alternating in sign.
  MRS::Settings Lines(int n, int first = 101, double length = 1.0, int seed = 1)
  {
    // For n = 4 the lengths are 101, 108, 115 and 122; a is 0.7, -0.41, 0.7, -0.43 and b is -0.9,
    // 0.5, 0.5, -0.894. Distinct lengths and uneven weights make a mix-up of two lines visible in
    // the output.
    std::vector<int> d;
    std::vector<float> a, b;
    for (int j = 0; j < n; ++j)
    {
      d.push_back(first + 7 * j);
      a.push_back(j % 2 ? -0.4f - 0.01f * float(j) : 0.7f);
      b.push_back(j % 3 ? 0.5f : -0.9f + 0.002f * float(j));
    }
    MRS::Settings s = Record(d, a, b, length, 48000, n);
    s.Reseed(false, seed, 0);
    return s;
  }

  /// What the matrix draws of an n-line network take from `s`, replayed independently: the draw count, and whether a
  /// rotation factor picked a step that is a multiple of its prime modulus.
  struct Replay
  {
    int draws = 0;
    bool degenerate = false;
  };
  // Takes the record by value, so the caller's generator stays where it was. The draws have to be
  // made in the network's own order and number, since each value depends on how many came before
  // it. For n = 4, one rotation factor costs 1 + 4 + 2 = 7 draws and one reflection 1 + 4 = 5, on
  // top of the one draw for the number of factors.
  Replay ReplayMatrixDraws(MRS::Settings s, int n)
  {
    Replay r;
    auto next = [&] {
      ++r.draws;
      return s.Next();
    };
    // Searches the smallest prime that is at least n, and never below 2: n = 1 and n = 2 give 2, n
    // = 4 gives 5. The lambda is true as long as q has a divisor.
    int q = 2;
    while (q < n || [q] {
      for (int k = 2; k * k <= q; ++k)
        if (q % k == 0)
          return true;
      return false;
    }())
      ++q;
    int const factors = int(next() % 3u) + 1;
    for (int f = 0; f < factors; ++f)
    {
      if ((next() & 1u) == 0)
      {
        for (int i = 0; i < n; ++i)
          next();
        continue;
      }
      // With a single line there is nothing to rotate, so no further draw is made.
      if (n == 1)
        continue;
      // The first and third of these four draws are made only to keep the count and the sequence
      // right; the steps are the second and fourth.
      next();
      unsigned const rowStep = next();
      next();
      unsigned const columnStep = next();
      // A drawn step selects an entry of the prime table. A multiple of q is 0 modulo q, so
      // stepping by it would stay on the same residue; with two lines q is 2 and the prime 2
      // triggers it.
      for (unsigned step : {rowStep, columnStep})
        if (MPrimeTable::Values[step % 10000u] % q == 0)
          r.degenerate = true;
      // One draw per pair of lines, so an odd line out takes none: n = 5 makes two.
      for (int i = 0; i < n / 2; ++i)
        next();
    }
    return r;
  }

  /// The number of draws between two generator states (at most `limit`), -1 when not reached.
  int DrawsBetween(MRS::Settings s, std::uint64_t end, int limit = 100000)
  {
    // Steps a copy of the generator until it reaches the end state, giving 0 when the states are
    // equal from the start. The limit ends the search if the end state doesn't lie ahead.
    for (int k = 0; k <= limit; ++k)
    {
      if (s.GetRandomState() == end)
        return k;
      s.Next();
    }
    return -1;
  }

  /// Seeds whose matrix draws hit the degenerate step (found by ReplayMatrixDraws over seeds 0 and up).
  struct DegenerateCase
  {
    int lines;
    int seed;
  };
  // They depend on the exact order of the draws, so the orthogonality test first confirms that
  // each still hits the step. With two lines the prime modulus is 2, with four it is 5.
  std::vector<DegenerateCase> const DegenerateSeeds = {{2, 638}, {2, 5184}, {2, 5212}, {4, 11335}, {4, 33681}, {4, 37111}};

  /// max|MᵀM − I| of each matrix, from numpy.
  std::vector<double> GramErrors(std::vector<std::vector<float>> const& matrices)
  {
    // Collects all matrices for one run of the oracle: each as a 32-bit order n followed by its n
    // * n raw floats. The order is the rounded root of the element count, so 9 floats give n = 3.
    std::string bytes;
    for (auto const& m : matrices)
    {
      std::int32_t const n = std::int32_t(std::lround(std::sqrt(double(m.size()))));
      bytes.append(reinterpret_cast<char const*>(&n), sizeof n);
      bytes += MOracleFormat::RawBytes(m);
    }
    MPythonOracle oracle("tests/modules/reverb/reverb_ring_oracle.py");
    oracle.Argument("gram").FileArgument(bytes);
    if (!oracle.Run())
    {
      // ASSERT macros can't be used in a function that returns a value. The empty result makes the
      // caller's size comparison fail as well.
      ADD_FAILURE() << oracle.Error();
      return {};
    }
    std::istringstream answer(oracle.Output());
    std::vector<double> errors;
    for (double v; answer >> v;)
      errors.push_back(v);
    return errors;
  }

  /// A leaf that mixes channels (so its parent runs them in lock-step) and scales; it logs nothing, so it allocates
  /// nothing.
  class Scaler final : public MRS::Processor
  {
  public:
    // With mixes off it applies the same gain but asks for no lock-step, which gives a reference
    // for the locked network.
    explicit Scaler(bool mixes = true) : Mixes(mixes) {}
    void UpdateRequirements(MRS::GeneratorSettings const&, MRS::Requirements&) override { MultiChannel = Mixes; }
    void ProcessChannel(int, float* in, float* out, int count) override
    {
      for (int i = 0; i < count; ++i)
        out[i] = in[i] * 0.5f;
    }
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override
    {
      ++Blocks;
      for (int c = 0; c < channels; ++c)
        ProcessChannel(c, in[c], out[c], count);
    }
    bool Mixes;
    int Blocks = 0;
  };

  template<class P>
  std::vector<float> ImpulseOf(P& p, int samples, int block, bool inPlace = true)
  {
    return Impulse(p, samples, block, 0, inPlace);
  }
} // namespace

TEST(MRSFDNRandom, TokensAndTheLineCountOfTheParameterText)
{
  struct Case
  {
    char const* text;
    int lines;
  };
  // Zero, negative and unreadable counts become 1, and counts too large become 256, even with more
  // digits than an int holds. Text after the semicolon doesn't change the count.
  for (Case c : {Case{"fdn(0)", 1}, Case{"fdn(-5)", 1}, Case{"fdn(x)", 1}, Case{"fdn(300)", 256}, Case{"fdn(8;x)", 8},
                 Case{"xfdn(1)", 1}, Case{"XFDN(2)", 2}, Case{"fdn(99999999999999)", 256}, Case{"fdn(256)", 256}})
  {
    auto tree = MRS::Construct(MStringT<60>(c.text), 1);
    auto* fdn = dynamic_cast<MRS::FDNT<0>*>(tree.get());
    auto* xfdn = dynamic_cast<MRS::FDNT<1>*>(tree.get());
    ASSERT_TRUE(fdn || xfdn) << c.text;
    EXPECT_EQ(xfdn != nullptr, c.text[0] == 'x' || c.text[0] == 'X') << c.text;
    MRS::GeneratorSettings gs;
    // A complexity that none of the texts asks for: 17 lines would show that the text was ignored.
    gs.complexity = 17;
    MRS::Requirements r;
    tree->UpdateRequirements(gs, r);
    EXPECT_EQ(r.delayCount, c.lines) << c.text;
    EXPECT_EQ(r.coefficientACount, c.lines) << c.text;
    EXPECT_EQ(r.coefficientBCount, c.lines) << c.text;
    EXPECT_FALSE(tree->MultiChannel);
    MRS::Settings s = Lines(c.lines);
    s.complexity = 17;
    tree->Initialize(0, s);
    EXPECT_EQ(fdn ? int(fdn->Channels[0].Lines.size()) : int(xfdn->Channels[0].Lines.size()), c.lines) << c.text;
  }
}

TEST(MRSFDNRandom, WithoutTextTheLineCountFollowsComplexityWithinOneTo256)
{
  MRS::FDNT<0> fdn;
  // One network goes through all sizes, so its lines and matrix have to shrink as well as grow.
  for (int complexity : {4, 0, -3, 12, 300, 1})
  {
    MRS::GeneratorSettings gs;
    gs.complexity = complexity;
    MRS::Requirements r;
    fdn.UpdateRequirements(gs, r);
    int const expected = std::clamp(complexity, 1, 256);
    EXPECT_EQ(r.delayCount, expected) << complexity;
    // Initialize follows the record's complexity again, not the one of the last requirements.
    int const other = complexity == 12 ? 5 : expected;
    MRS::Settings s = Lines(other);
    s.complexity = other;
    fdn.Initialize(0, s);
    EXPECT_EQ(int(fdn.Channels[0].Lines.size()), other) << complexity;
    EXPECT_EQ(fdn.MatrixOrder, other);
    EXPECT_EQ(s.delayCursor, other);
  }
}

TEST(MRSFDNRandom, OneLineGivesPlusOrMinusOneAndTheDrawsAreCounted)
{
  bool sawPlus = false, sawMinus = false;
  for (int n : {1, 2, 3, 4, 5, 16, 33})
    for (int seed = 0; seed < 40; ++seed)
    {
      MRS::FDNT<0> fdn;
      fdn.LoadParameters(MStringT<60>(std::to_string(n).c_str()));
      MRS::Settings s = Lines(n, 101, 1.0, seed);
      MRS::Settings const before = s;
      fdn.Initialize(0, s);
      Replay const replay = ReplayMatrixDraws(before, n);
      ASSERT_EQ(DrawsBetween(before, s.GetRandomState()), replay.draws) << n << " " << seed;
      if (n == 1)
      {
        ASSERT_EQ(fdn.Matrix.size(), 1u);
        float const m = fdn.Matrix[0];
        // A rotation factor is exactly 1; a reflection 1 − 2v² with v normalised in single precision.
        EXPECT_NEAR(std::fabs(m), 1.0f, 1e-6f) << m;
        sawPlus = sawPlus || m == 1.0f;
        // Only a reflection can turn the sign, so a negative value shows that an odd number of
        // them was drawn.
        sawMinus = sawMinus || m < 0.0f;
      }
    }
  EXPECT_TRUE(sawPlus);
  EXPECT_TRUE(sawMinus);
}

TEST(MRSFDNRandom, MatricesAreOrthogonalForEveryLineCountAndTheDegenerateStep)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  std::vector<std::vector<float>> matrices;
  std::vector<std::string> names;
  auto add = [&](int n, int seed) {
    MRS::FDNT<1> fdn;
    fdn.LoadParameters(MStringT<60>(std::to_string(n).c_str()));
    MRS::Settings s = Lines(n, 101, 1.0, seed);
    fdn.Initialize(0, s);
    matrices.push_back(fdn.Matrix);
    names.push_back(std::to_string(n) + " lines, seed " + std::to_string(seed));
  };
  // Twelve seeds each up to 32 lines, three up to 64 and one beyond keep the oracle's input small:
  // 672 matrices plus the degenerate ones. The factor 1000 keeps the seeds of different line
  // counts apart.
  for (int n = 1; n <= 256; ++n)
    for (int seed = 0; seed < (n <= 32 ? 12 : n <= 64 ? 3 : 1); ++seed)
      add(n, 1000 * n + seed);
  // The degenerate step: the drawn prime equals the modulus (2 for two lines, 5 for four).
  for (DegenerateCase c : DegenerateSeeds)
  {
    MRS::Settings s = Lines(c.lines, 101, 1.0, c.seed);
    EXPECT_TRUE(ReplayMatrixDraws(s, c.lines).degenerate) << c.lines << " " << c.seed;
    add(c.lines, c.seed);
  }
  std::vector<double> const errors = GramErrors(matrices);
  ASSERT_EQ(errors.size(), matrices.size());
  for (std::size_t i = 0; i < errors.size(); ++i)
    EXPECT_LT(errors[i], 1e-5) << names[i];
}

TEST(MRSFDNRandom, FeedbackGainOfOneGivesOutputGainZeroUnderBothLaws)
{
  MRS::FDNT<0> fdn;
  MRS::FDNT<1> xfdn;
  fdn.LoadParameters(MStringT<60>("3"));
  xfdn.LoadParameters(MStringT<60>("3"));
  MRS::Settings s = Lines(3), x = Lines(3);
  // A decay of 0 per sample makes each gain exp(0) = 1, where sqrt(1 - g * g) and 1 - g are both
  // 0.
  s.decayPerSample = x.decayPerSample = 0;
  fdn.Initialize(0, s);
  xfdn.Initialize(0, x);
  for (int j = 0; j < 3; ++j)
  {
    EXPECT_EQ(fdn.Channels[0].FeedbackGains[std::size_t(j)], 1.0f);
    EXPECT_EQ(fdn.Channels[0].OutputGains[std::size_t(j)], 0.0f);
    EXPECT_EQ(xfdn.Channels[0].OutputGains[std::size_t(j)], 0.0f);
  }
  // Elsewhere the two laws and the normalisations: unit input energy, output squares summing to N·(law)².
  MRS::FDNT<0> energy;
  MRS::FDNT<1> linear;
  energy.LoadParameters(MStringT<60>("3"));
  linear.LoadParameters(MStringT<60>("3"));
  MRS::Settings e = Lines(3, 2000, 0.1), l = Lines(3, 2000, 0.1);
  energy.Initialize(0, e);
  linear.Initialize(0, l);
  double sumA = 0;
  double raw = 0;
  // These are the b values of the three lines; their squares sum to 0.81 + 0.25 + 0.25 = 1.31, so
  // k below is about 1.513.
  for (float v : {-0.9f, 0.5f, 0.5f})
    raw += double(v) * v;
  for (int j = 0; j < 3; ++j)
  {
    auto const& c = energy.Channels[0];
    double const g = c.FeedbackGains[std::size_t(j)];
    // A length of 0.1 s is 4800 samples at 48000 Hz, over which the gain falls to 0.001. For the
    // line of 2000 samples that makes g about 0.056.
    EXPECT_NEAR(g, std::exp((2000 + 7 * j) * std::log(0.001) / 4800.0), 1e-6);
    sumA += double(c.InputGains[std::size_t(j)]) * c.InputGains[std::size_t(j)];
    double const k = std::sqrt(3.0 / raw);
    float const bj = j % 3 ? 0.5f : -0.9f;
    EXPECT_NEAR(c.OutputGains[std::size_t(j)], bj * std::sqrt(1 - g * g) * k, 1e-6) << j;
    EXPECT_NEAR(linear.Channels[0].OutputGains[std::size_t(j)], bj * (1 - g) * k, 1e-6) << j;
  }
  EXPECT_NEAR(sumA, 1.0, 1e-6);
}

TEST(MRSFDNRandom, TheSameSeedGivesTheSameMatrixAndOutput)
{
  std::vector<std::vector<float>> outputs;
  std::vector<std::vector<float>> matrices;
  for (int seed : {7, 7, 8})
  {
    MRS::FDNT<0> fdn;
    fdn.LoadParameters(MStringT<60>("6"));
    MRS::Settings s = Lines(6, 101, 1.0, seed);
    fdn.Initialize(0, s);
    matrices.push_back(fdn.Matrix);
    outputs.push_back(ImpulseOf(fdn, 3000, 256));
  }
  EXPECT_EQ(matrices[0], matrices[1]);
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_NE(matrices[0], matrices[2]);
}

TEST(MRSFDNRandom, BlockLimitsAndBlocksEqualSampleBySample)
{
  struct Case
  {
    int lines, first, limit;
  };
  // The limit is the shortest line but at most 1024; the third case lies exactly on that bound,
  // and the last one forces chunks of two samples.
  for (Case c : {Case{5, 149, 149}, Case{3, 1500, 1024}, Case{8, 1024, 1024}, Case{1, 2, 2}})
  {
    MRS::FDNT<0> single, whole, apart;
    for (auto* p : {&single, &whole, &apart})
    {
      p->LoadParameters(MStringT<60>(std::to_string(c.lines).c_str()));
      MRS::Settings s = Lines(c.lines, c.first, 0.5, 3);
      p->Initialize(0, s);
    }
    EXPECT_EQ(whole.Channels[0].BlockLimit, c.limit);
    EXPECT_EQ(whole.JointBlockLimit, c.limit);
    std::vector<float> const expected = ImpulseOf(single, 5000, 1);
    std::vector<float> const blocks = ImpulseOf(whole, 5000, 5000);
    std::vector<float> const separate = ImpulseOf(apart, 5000, 777, false);
    ASSERT_EQ(blocks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
      ASSERT_NEAR(blocks[i], expected[i], 1e-6) << c.lines << " " << i;
      ASSERT_NEAR(separate[i], expected[i], 1e-6) << c.lines << " " << i;
    }
    // The mean length, rounded down: eight lines from 1024 give 1024 + 49 / 2 = 1048.
    EXPECT_EQ(whole.GetDelay(0), c.first + 7 * (c.lines - 1) / 2);
  }
}

TEST(MRSFDNRandom, ImpulseResponseMatchesTheNumpyModel)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  for (int n : {1, 4, 7})
  {
    MRS::FDNT<1> fdn;
    fdn.LoadParameters(MStringT<60>(std::to_string(n).c_str()));
    MRS::Settings s = Lines(n, 53, 0.3, 11);
    fdn.Initialize(0, s);
    auto const& c = fdn.Channels[0];
    // The order of the fields is fixed between this test and the script: line count, lengths,
    // feedback, input and output gains, matrix. For n = 4 that is 4 + 16 + 3 * 16 + 64 = 132
    // bytes.
    std::string bytes;
    std::int32_t const count = n;
    bytes.append(reinterpret_cast<char const*>(&count), sizeof count);
    std::vector<std::int32_t> lengths;
    for (auto const& line : c.Lines)
      lengths.push_back(line.GetCount());
    bytes += MOracleFormat::RawBytes(lengths) + MOracleFormat::RawBytes(c.FeedbackGains) +
             MOracleFormat::RawBytes(c.InputGains) + MOracleFormat::RawBytes(c.OutputGains) +
             MOracleFormat::RawBytes(fdn.Matrix);
    int const samples = 2000;
    MPythonOracle oracle("tests/modules/reverb/reverb_ring_oracle.py");
    oracle.Argument("fdn").FileArgument(bytes).Argument(std::to_string(samples));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> const model = MOracleFormat::FromRawBytes<double>(oracle.Output());
    // The gains and the matrix come from the network itself, so this compares the processing and
    // not how the values were drawn.
    RSTest::ExpectMatchesModel(ImpulseOf(fdn, samples, 300), model, 1e-5);
  }
}

TEST(MRSFDNRandom, SubProcessorsSitInTheirLinesFeedbackAndSurplusOnesNeverRun)
{
  std::vector<std::string> log;
  // Two lines, three children: child 0 silences line 0's feedback, child 1 passes, child 2 never runs.
  MRS::FDNT<0> fdn;
  fdn.LoadParameters(MStringT<60>("2"));
  auto* mute = new RSTest::Probe(log, "mute");
  mute->Gain = 0.0f;
  auto* pass = new RSTest::Probe(log, "pass");
  auto* surplus = new RSTest::Probe(log, "surplus");
  // Makes the surplus child ask for a delay, to show that it takes part in the requirements
  // although it is never run.
  surplus->Needs.delayCount = 1;
  fdn.Add(*mute);
  fdn.Add(*pass);
  fdn.Add(*surplus);
  MRS::Requirements r;
  fdn.UpdateRequirements(MRS::GeneratorSettings(), r);
  EXPECT_EQ(r.delayCount, 3); // the surplus child's own entry too
  // The children take their entries first: the surplus child the first delay.
  MRS::Settings s = Record({999, 100, 130}, {1, 1}, {1, 1});
  fdn.Initialize(0, s);
  ASSERT_EQ(surplus->Taken.size(), 2u);
  EXPECT_EQ(surplus->Taken[0], 999.0);
  EXPECT_EQ(fdn.Channels[0].Lines[0].GetCount(), 100);
  EXPECT_EQ(fdn.Channels[0].Lines[1].GetCount(), 130);
  std::vector<float> const response = ImpulseOf(fdn, 600, 64);
  EXPECT_EQ(std::count(log.begin(), log.end(), "surplus.channel 0"), 0);
  EXPECT_GT(std::count(log.begin(), log.end(), "mute.channel 0"), 0);
  // Line 0 never sounds, so nothing arrives at 100 samples; line 1's first echo arrives at 130.
  EXPECT_EQ(response[100], 0.0f);
  EXPECT_NE(response[130], 0.0f);
  fdn.Reset();
  EXPECT_EQ(std::count(log.begin(), log.end(), "surplus.reset"), 1);
  EXPECT_EQ(fdn.Channels[0].Lines[0].GetCount(), 0);
}

TEST(MRSFDNRandom, LockStepChannelsEqualChannelsRunAlone)
{
  MRS::FDNT<0> locked, alone;
  for (auto* p : {&locked, &alone})
    p->LoadParameters(MStringT<60>("3"));
  auto* mixer = new Scaler;
  locked.Add(*mixer);
  alone.Add(*new Scaler(false));
  MRS::Requirements r;
  // MultiChannel passes from the child to its parent during this call, so it must come before the
  // two assertions.
  locked.UpdateRequirements(MRS::GeneratorSettings(), r);
  alone.UpdateRequirements(MRS::GeneratorSettings(), r);
  ASSERT_TRUE(locked.MultiChannel);
  ASSERT_FALSE(alone.MultiChannel);

  std::vector<MRS::Settings> records = {Lines(3, 301, 1.0, 5), Lines(3, 149, 1.0, 6)};
  for (auto& s : records)
    s.channelCount = 2;
  for (int c = 0; c < 2; ++c)
  {
    // Each network gets its own copy, as Initialize moves the cursors and the generator of the
    // record it is given.
    MRS::Settings a = records[std::size_t(c)], b = records[std::size_t(c)];
    locked.Initialize(c, a);
    alone.Initialize(c, b);
    // Channel 1 isn't ready after the first round, so the joint limit stays 0; after the second it
    // is the smaller of 301 and 149.
    EXPECT_EQ(locked.JointBlockLimit, c == 0 ? 0 : 149);
  }
  std::vector<float> l(4000, 0.0f), rr(4000, 0.0f);
  l[0] = 1.0f;
  rr[3] = -0.5f;
  std::vector<float> al = l, ar = rr;
  long long allocations = 0;
  for (int start = 0; start < 4000; start += 1000)
  {
    {
      // Lives only around the locked call, so allocations of the reference network aren't counted.
      MAllocationCounter counter;
      float* io[2] = {l.data() + start, rr.data() + start};
      locked.ProcessMultiChannel(io, io, 1000, 2);
      allocations += counter.GetCount();
    }
    float* jo[2] = {al.data() + start, ar.data() + start};
    alone.ProcessMultiChannel(jo, jo, 1000, 2);
  }
  EXPECT_EQ(allocations, 0);
  for (std::size_t i = 0; i < l.size(); ++i)
  {
    ASSERT_NEAR(l[i], al[i], 1e-6) << i;
    ASSERT_NEAR(rr[i], ar[i], 1e-6) << i;
  }
  // Six chunks of 149 make 894 samples and a seventh takes the other 106, for each of the four
  // blocks.
  EXPECT_EQ(mixer->Blocks, 4 * 7); // one call per chunk of at most 149 samples of each 1000-sample block
}

TEST(MRSFDNRandom, LockStepWithOnlyChannelZeroInitialisedNeverStalls)
{
  std::vector<std::string> log;
  MRS::FDNT<0> fdn;
  fdn.LoadParameters(MStringT<60>("2"));
  auto* mixer = new RSTest::Probe(log, "mixer");
  mixer->MixesChannels = true;
  fdn.Add(*mixer);
  MRS::Requirements r;
  fdn.UpdateRequirements(MRS::GeneratorSettings(), r);
  MRS::Settings s = Lines(2, 37);
  s.channelCount = 2;
  fdn.Initialize(0, s);
  EXPECT_EQ(fdn.JointBlockLimit, 0);
  // Ones in channel 1 prove that silence is written there, not just left.
  std::vector<float> l(500, 0.0f), rr(500, 1.0f);
  l[0] = 1.0f;
  float* one[1] = {l.data()};
  fdn.ProcessMultiChannel(one, one, 500, 1); // the limit of channel 0 alone
  EXPECT_NE(l[37], 0.0f);

  MDebugCheckHook previous = MSetDebugCheckHook(&CountCheck);
  failedChecks = 0;
  float* two[2] = {l.data(), rr.data()};
  // A joint limit of 0 taken as the chunk size would never advance. The call has to return,
  // raising one check, and the single-channel call below raises the second.
  fdn.ProcessMultiChannel(two, two, 500, 2);
  fdn.ProcessChannel(1, rr.data(), rr.data(), 500);
  MSetDebugCheckHook(previous);
  EXPECT_EQ(failedChecks, VH_DEBUG_CHECKS ? 2 : 0);
  EXPECT_EQ(rr, std::vector<float>(500, 0.0f));
}

TEST(MRSFDNRandom, ProcessingAllocatesNothingAndResetStartsSilent)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MRS::FDNT<0> fdn;
  fdn.LoadParameters(MStringT<60>("64"));
  // The lines run from 1200 to 1641 samples, longer than one 1024-sample block, so the first echo
  // falls in the second block.
  MRS::Settings s = Lines(64, 1200);
  fdn.Initialize(0, s);
  std::vector<float> buffer(4096, 0.0f);
  buffer[0] = 1.0f;
  {
    MAllocationCounter counter;
    for (int k = 0; k < 4; ++k)
      fdn.ProcessChannel(0, buffer.data() + 1024 * k, buffer.data() + 1024 * k, 1024);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  double energy = 0;
  for (float v : buffer)
    energy += double(v) * v;
  EXPECT_GT(energy, 0.0);

  // Reset, then Initialize: silence again; re-initialising without reset keeps the tail.
  MRS::FDNT<0> kept;
  kept.LoadParameters(MStringT<60>("2"));
  MRS::Settings k = Lines(2, 300);
  kept.Initialize(0, k);
  ImpulseOf(kept, 200, 200);
  MRS::Settings again = Lines(2, 300);
  // The same lengths again; as 200 samples have already passed, index 100 below is sample 300.
  kept.Initialize(0, again);
  std::vector<float> silence(200, 0.0f);
  kept.ProcessChannel(0, silence.data(), silence.data(), 200);
  EXPECT_NE(silence[100], 0.0f); // the impulse written at 0 arrives at 300
  kept.Reset();
  MRS::Settings fresh = Lines(2, 300);
  kept.Initialize(0, fresh);
  std::vector<float> quiet(700, 0.0f);
  kept.ProcessChannel(0, quiet.data(), quiet.data(), 700);
  EXPECT_EQ(quiet, std::vector<float>(700, 0.0f));
}


TEST(MRSFDNRandom, GeneratedRecordsFeedNestedStructuresExactly)
{
  // Each structure takes exactly what its requirements asked for, and sounds, finite, on both channels.
  for (char const* text : {"xfdn(8)[8v]", "fdn[cc[s;v];d(1)]", "ca[fdn(3);s;xc[4s];s]", "fdn(2)[v;fdn(3)[v]]"})
  {
    auto tree = MRS::Construct(MStringT<60>(text), 1);
    ASSERT_TRUE(tree) << text;
    MRS::GeneratorSettings gs;
    gs.sampleRate = 48000;
    gs.channelCount = 2;
    gs.complexity = 5;
    gs.length = 1.5;
    gs.seed = 4242;
    std::vector<MRS::Settings> records(2);
    for (int c = 0; c < 2; ++c)
    {
      records[std::size_t(c)].Generate(*tree, gs, 1024 * c, c ? &records[0] : nullptr);
      // A copy moves its cursors, while records[0] stays as generated for use by channel 1.
      MRS::Settings s = records[std::size_t(c)];
      tree->Initialize(c, s);
      // A processor that took one entry too many or too few would shift the values of those after
      // it.
      EXPECT_EQ(s.delayCursor, s.requirements.delayCount) << text;
      EXPECT_EQ(s.coefficientACursor, s.requirements.coefficientACount) << text;
      EXPECT_EQ(s.coefficientBCursor, s.requirements.coefficientBCount) << text;
    }
    std::vector<float> l(20000, 0.0f), r(20000, 0.0f);
    l[0] = 1.0f;
    r[10] = 1.0f;
    for (int start = 0; start < 20000; start += 500)
    {
      float* io[2] = {l.data() + start, r.data() + start};
      tree->ProcessMultiChannel(io, io, 500, 2);
    }
    double energy = 0;
    bool finite = true;
    for (std::size_t i = 0; i < l.size(); ++i)
    {
      energy += double(l[i]) * l[i] + double(r[i]) * r[i];
      finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
    }
    EXPECT_TRUE(finite) << text;
    EXPECT_GT(energy, 1e-6) << text;
    // The upper bound catches feedback that grows instead of decaying; two unit impulses put in an
    // energy of 2.
    EXPECT_LT(energy, 100.0) << text;
  }
}
