// Circular combs: tokens, pass-through below two children, the gains of one line and their normalisation, an odd
// last child, block and in-place processing against sample by sample, lock-step channels, reset and
// re-initialisation, and the responses against scipy's comb filter and numpy's FFT.
#include "RSNetworkModel.h"
#include "RSTestProcessors.h"

#include "kernel/system/MDebugCheck.h"
#include "modules/reverb/MRSCircularComb.h"
#include "modules/reverb/MRSConstruct.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  using CC = MRS::CircularCombT<0, 0>;
  using XC = MRS::CircularCombT<1, 0>;
  using CA = MRS::CircularCombT<0, 1>;

  // A plain variable of the file, because the check hook is a plain function pointer and cannot
  // carry state. A test that uses it sets it to 0 first.
  int failedChecks = 0;
  void CountCheck(char const*)
  {
    ++failedChecks;
  }

  /// A leaf that scales; it mixes channels when asked (its parent then runs them in lock-step) and logs nothing.
  class Scaler final : public MRS::Processor
  {
  public:
    explicit Scaler(bool mixes = true, float gain = 0.5f) : Mixes(mixes), Gain(gain) {}
    // The flag is set here and not in the constructor, so a parent learns of it only when its
    // requirements are updated.
    void UpdateRequirements(MRS::GeneratorSettings const&, MRS::Requirements&) override { MultiChannel = Mixes; }
    void ProcessChannel(int, float* in, float* out, int count) override
    {
      for (int i = 0; i < count; ++i)
        out[i] = in[i] * Gain;
    }
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override
    {
      // Counts the lock-step calls, from which a test can tell into how many chunks a block was
      // cut.
      ++Blocks;
      for (int c = 0; c < channels; ++c)
        ProcessChannel(c, in[c], out[c], count);
    }
    bool Mixes;
    float Gain;
    int Blocks = 0;
  };

  template<class P>
  std::unique_ptr<P> Build(char const* text)
  {
    auto tree = MRS::Construct(MStringT<60>(text), 1);
    auto* p = dynamic_cast<P*>(tree.get());
    EXPECT_TRUE(p) << text;
    // Leaves before release(), so a tree of the wrong type is still deleted by its own pointer.
    if (!p)
      return nullptr;
    tree.release();
    return std::unique_ptr<P>(p);
  }

  template<class P>
  MRS::Requirements Requirements(P& p)
  {
    MRS::Requirements r;
    p.UpdateRequirements(MRS::GeneratorSettings(), r);
    return r;
  }

  // Takes the record by value: its cursors move only in the copy, so one record can initialise
  // several processors from its first entry.
  template<class P>
  void Initialize(P& p, MRS::Settings s, int channel = 0)
  {
    p.Initialize(channel, s);
  }

  std::vector<float> Noise(int n, unsigned seed)
  {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
    {
      // The unsigned product wraps around, which is well defined. The shift leaves 23 bits, 0 to
      // 8388607; subtracting 4194304 and dividing by it gives values from -1 up to just below 1.
      seed = seed * 1664525u + 1013904223u;
      x = float(int(seed >> 9) - (1 << 22)) / float(1 << 22);
    }
    return v;
  }

  /// Noise through the processor in blocks of `block`, in place or from a separate input.
  template<class P>
  std::vector<float> Pass(P& p, std::vector<float> const& input, int block, bool inPlace)
  {
    std::vector<float> out(input.size());
    std::vector<float> in = input;
    for (int start = 0; start < int(input.size()); start += block)
    {
      // The last block is shorter when the length is no multiple of the block size.
      int const k = std::min(block, int(input.size()) - start);
      if (inPlace)
      {
        std::copy(in.begin() + start, in.begin() + start + k, out.begin() + start);
        p.ProcessChannel(0, out.data() + start, out.data() + start, k);
      }
      else
        p.ProcessChannel(0, in.data() + start, out.data() + start, k);
    }
    return out;
  }
} // namespace

TEST(MRSCircularComb, TokensBuildTheThreeFormsAndIgnoreParameterText)
{
  struct Case
  {
    char const* text;
    std::type_info const& type;
  };
  // Spaces and case do not matter, and neither "(3)" nor "(1;2)" changes which form is built.
  for (Case c : {Case{"cc", typeid(CC)}, Case{"circularcomb", typeid(CC)}, Case{"c c", typeid(CC)},
                 Case{"xc(3)", typeid(XC)}, Case{"XCircularComb", typeid(XC)}, Case{"ca", typeid(CA)},
                 Case{"circularallpass(1;2)[s;s]", typeid(CA)}})
  {
    auto tree = MRS::Construct(MStringT<60>(c.text), 1);
    ASSERT_TRUE(tree) << c.text;
    MRS::Processor const& built = *tree;
    EXPECT_TRUE(typeid(built) == c.type) << c.text;
  }
  // Children work in pairs, one pair per line: six make three lines, and each line asks for one
  // delay and one entry from each coefficient pool.
  auto ring = Build<CC>("cc[6s]");
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->GetLineCount(), 3);
  MRS::Requirements const r = Requirements(*ring);
  EXPECT_EQ(r.delayCount, 3);
  EXPECT_EQ(r.coefficientACount, 3);
  EXPECT_EQ(r.coefficientBCount, 3);
}

TEST(MRSCircularComb, BelowTwoChildrenTheRingPassesThroughAndTakesNothing)
{
  for (int children : {0, 1})
  {
    std::vector<std::string> log;
    CC ring;
    RSTest::Probe* probe = nullptr;
    if (children == 1)
    {
      probe = new RSTest::Probe(log);
      probe->Needs.delayCount = 2;
      probe->Gain = 3.0f;
      ring.Add(*probe);
    }
    MRS::Requirements const r = Requirements(ring);
    // A lone child's own needs are still counted; the ring adds none for itself.
    EXPECT_EQ(r.delayCount, children == 1 ? 2 : 0);
    EXPECT_EQ(r.coefficientACount, 0);
    // More entries than needed are on offer, so the cursors show that only the child took any.
    MRS::Settings s = Record({10, 20, 30}, {1}, {1});
    ring.Initialize(0, s);
    EXPECT_EQ(s.delayCursor, children == 1 ? 2 : 0);
    EXPECT_EQ(s.coefficientACursor, 0);
    std::vector<float> const input = Noise(300, 1);
    // The probe's gain of 3 would show here if its output were used.
    EXPECT_EQ(Pass(ring, input, 64, false), input);
    EXPECT_EQ(Pass(ring, input, 300, true), input);
    EXPECT_EQ(ring.GetDelay(0), 0);
    std::vector<float> a = input, b = input;
    float* in[2] = {a.data(), b.data()};
    ring.ProcessMultiChannel(in, in, 300, 2);
    EXPECT_EQ(a, input);
    if (probe)
    {
      // The lone child is initialised but not run.
      EXPECT_EQ(std::count(log.begin(), log.end(), "probe.channel 0"), 0);
      EXPECT_EQ(std::count(log.begin(), log.end(), "probe.initialize 0"), 1);
    }
  }
}

TEST(MRSCircularComb, OneLineTakesTheSignsOfItsCoefficientsAndTheFormsFactor)
{
  struct Case
  {
    float a, b;
  };
  for (Case c : {Case{-0.3f, 0.6f}, Case{0.8f, -0.2f}, Case{0.01f, 0.9f}})
  {
    CC cc;
    XC xc;
    CA ca;
    for (MRS::Processor* p : {static_cast<MRS::Processor*>(&cc), static_cast<MRS::Processor*>(&xc),
                              static_cast<MRS::Processor*>(&ca)})
    {
      p->Add(*new MRS::Serial);
      p->Add(*new MRS::Serial);
      // The decay of 0.5 seconds is 24000 samples, so a line of 2400 gets a feedback of 0.001 to
      // the power 0.1, about 0.501.
      MRS::Settings s = Record({2400}, {c.a}, {c.b}, 0.5);
      p->Initialize(0, s);
    }
    float const f = cc.Channels[0].FeedbackGains[0];
    EXPECT_NEAR(f, std::exp(2400 * std::log(0.001) / 24000.0), 1e-6);
    // A single coefficient divided by its own magnitude leaves only the sign: -0.3 becomes -1 and
    // 0.01 becomes 1.
    float const sa = c.a < 0 ? -1.0f : 1.0f, sb = c.b < 0 ? -1.0f : 1.0f;
    for (float g : {cc.Channels[0].InputGains[0], xc.Channels[0].InputGains[0], ca.Channels[0].InputGains[0]})
      EXPECT_NEAR(g, sa, 1e-6);
    EXPECT_EQ(xc.Channels[0].FeedbackGains[0], f);
    EXPECT_EQ(ca.Channels[0].FeedbackGains[0], f);
    // With f at about 0.501 the three forms scale their output by sqrt(1 - f²), about 0.865, by 1
    // - f, about 0.499, and by 1.
    EXPECT_NEAR(cc.Channels[0].OutputGains[0], sb * std::sqrt(1.0 - double(f) * f), 1e-6);
    EXPECT_NEAR(xc.Channels[0].OutputGains[0], sb * (1.0 - f), 1e-6);
    EXPECT_NEAR(ca.Channels[0].OutputGains[0], sb, 1e-6);
    EXPECT_EQ(cc.GetDelay(0), 2400);
  }
}

TEST(MRSCircularComb, OutputGainsAreNormalisedWithTheRawCoefficientsAndAGainOfOneSilencesTheCombs)
{
  auto cc = Build<CC>("cc[4s]");
  auto xc = Build<XC>("xc[4s]");
  auto ca = Build<CA>("ca[4s]");
  std::vector<float> const b = {0.3f, -0.6f};
  for (MRS::Processor* p : {static_cast<MRS::Processor*>(cc.get()), static_cast<MRS::Processor*>(xc.get()),
                            static_cast<MRS::Processor*>(ca.get())})
    Initialize(*p, Record({1000, 3000}, {0.5f, 0.5f}, b, 0.25));
  double const k = std::sqrt(2.0 / (0.09 + 0.36));
  for (int j = 0; j < 2; ++j)
  {
    double const f = cc->Channels[0].FeedbackGains[std::size_t(j)];
    EXPECT_NEAR(cc->Channels[0].OutputGains[std::size_t(j)], b[std::size_t(j)] * std::sqrt(1 - f * f) * k, 1e-6);
    EXPECT_NEAR(xc->Channels[0].OutputGains[std::size_t(j)], b[std::size_t(j)] * (1 - f) * k, 1e-6);
    EXPECT_NEAR(ca->Channels[0].OutputGains[std::size_t(j)], b[std::size_t(j)] * k, 1e-6);
    // The input gains are scaled to a sum of squares of 1, so two equal coefficients both become
    // sqrt(0.5).
    EXPECT_NEAR(cc->Channels[0].InputGains[std::size_t(j)], std::sqrt(0.5), 1e-6);
  }
  // A decay so long that the gain is exactly 1.
  for (MRS::Processor* p : {static_cast<MRS::Processor*>(cc.get()), static_cast<MRS::Processor*>(xc.get()),
                            static_cast<MRS::Processor*>(ca.get())})
  {
    MRS::Settings s = Record({1000, 3000}, {0.5f, 0.5f}, b);
    // exp(0) is exactly 1, so the factors sqrt(1 - f²) and 1 - f are exactly 0 and the two comb
    // forms fall silent instead of ringing for ever. The all-pass form has no such factor and
    // keeps its gain.
    s.decayPerSample = 0;
    p->Initialize(0, s);
  }
  for (int j = 0; j < 2; ++j)
  {
    EXPECT_EQ(cc->Channels[0].FeedbackGains[std::size_t(j)], 1.0f);
    EXPECT_EQ(cc->Channels[0].OutputGains[std::size_t(j)], 0.0f);
    EXPECT_EQ(xc->Channels[0].OutputGains[std::size_t(j)], 0.0f);
    EXPECT_NEAR(ca->Channels[0].OutputGains[std::size_t(j)], b[std::size_t(j)] * k, 1e-6);
  }
}

TEST(MRSCircularComb, AnOddLastChildIsInitialisedAndResetButNeverRuns)
{
  std::vector<std::string> log;
  CC ring;
  auto* line = new RSTest::Probe(log, "line");
  line->Delay = 5;
  auto* transfer = new RSTest::Probe(log, "transfer");
  transfer->Delay = 100;
  auto* odd = new RSTest::Probe(log, "odd");
  odd->Delay = 1000;
  odd->Needs.delayCount = 1;
  ring.Add(*line);
  ring.Add(*transfer);
  ring.Add(*odd);
  // One entry for the odd child and one for the single line that the first two children make up.
  EXPECT_EQ(Requirements(ring).delayCount, 2);
  MRS::Settings s = Record({77, 50}, {1}, {1});
  ring.Initialize(0, s);
  ASSERT_FALSE(odd->Taken.empty());
  EXPECT_EQ(odd->Taken[0], 77.0); // children take their entries before the ring
  EXPECT_EQ(ring.Channels[0].Lines[0].GetCount(), 50);
  // The line's 50 samples plus the 5 of its first child. The transfer child's 100 and the odd
  // child's 1000 are not part of it.
  EXPECT_EQ(ring.GetDelay(0), 55);
  Pass(ring, Noise(200, 3), 64, true);
  EXPECT_GT(std::count(log.begin(), log.end(), "line.channel 0"), 0);
  EXPECT_GT(std::count(log.begin(), log.end(), "transfer.channel 0"), 0);
  // It was initialised above and is reset below, yet the processing calls pass it by.
  EXPECT_EQ(std::count(log.begin(), log.end(), "odd.channel 0"), 0);
  ring.Reset();
  EXPECT_EQ(std::count(log.begin(), log.end(), "odd.reset"), 1);
}

TEST(MRSCircularComb, BlocksLongerThanTheShortestLineOr1024EqualSampleBySample)
{
  struct Case
  {
    char const* text;
    std::vector<int> lengths;
    int limit;
  };
  // The limit is the shortest line or 1024, whichever is less: 149 and 37 come from the lines,
  // while 2000 and 1100 leave 1024 in force.
  for (Case const& c : {Case{"cc[6s]", {149, 1500, 300}, 149}, Case{"xc[4s]", {2000, 1100}, 1024},
                        Case{"ca[6s]", {400, 37, 1200}, 37}, Case{"ca[2s]", {1500}, 1024}})
  {
    std::vector<float> a(c.lengths.size()), b(c.lengths.size());
    for (std::size_t k = 0; k < a.size(); ++k)
      a[k] = 0.3f + 0.1f * float(k), b[k] = k % 2 ? -0.5f : 0.7f;
    auto single = MRS::Construct(MStringT<60>(c.text), 1);
    auto whole = MRS::Construct(MStringT<60>(c.text), 1);
    auto apart = MRS::Construct(MStringT<60>(c.text), 1);
    for (auto* p : {single.get(), whole.get(), apart.get()})
      Initialize(*p, Record(c.lengths, a, b, 0.3));
    std::vector<float> const input = Noise(6000, 7);
    std::vector<float> const expected = Pass(*single, input, 1, false);
    std::vector<float> const blocks = Pass(*whole, input, 6000, true);
    // Blocks of 2500 are no divisor of 6000, so the last one is shorter and chunks end at other
    // places than in the run over the whole input.
    std::vector<float> const separate = Pass(*apart, input, 2500, false);
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
      ASSERT_NEAR(blocks[i], expected[i], 1e-5) << c.text << " " << i;
      ASSERT_NEAR(separate[i], expected[i], 1e-5) << c.text << " " << i;
    }
    // Two silent outputs would agree as well, so the reference has to carry real energy.
    double energy = 0;
    for (float v : expected)
      energy += double(v) * v;
    EXPECT_GT(energy, 1.0) << c.text;
    auto const* cc = dynamic_cast<CC*>(whole.get());
    auto const* xc = dynamic_cast<XC*>(whole.get());
    auto const* ca = dynamic_cast<CA*>(whole.get());
    // One of the three casts fits each text, and the limit is read through that one.
    int const limit = cc ? cc->Channels[0].BlockLimit : xc ? xc->Channels[0].BlockLimit : ca->Channels[0].BlockLimit;
    EXPECT_EQ(limit, c.limit) << c.text;
  }
}

TEST(MRSCircularComb, LockStepChannelsEqualChannelsRunAloneWithoutAllocating)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (int form = 0; form < 2; ++form)
  {
    std::unique_ptr<MRS::Processor> locked, alone;
    if (form == 0)
      locked = std::make_unique<CC>(), alone = std::make_unique<CC>();
    else
      locked = std::make_unique<CA>(), alone = std::make_unique<CA>();
    // The gains match those of the other ring child by child. Only the mixing flags differ, and
    // they alone send this ring through lock-step.
    auto* mixer = new Scaler(true, 0.9f);
    locked->Add(*mixer);
    locked->Add(*new Scaler(false, 0.8f));
    locked->Add(*new Scaler(false, 1.0f));
    locked->Add(*new Scaler(true, 0.7f));
    alone->Add(*new Scaler(false, 0.9f));
    alone->Add(*new Scaler(false, 0.8f));
    alone->Add(*new Scaler(false, 1.0f));
    alone->Add(*new Scaler(false, 0.7f));
    Requirements(*locked);
    Requirements(*alone);
    ASSERT_TRUE(locked->MultiChannel);
    std::vector<MRS::Settings> records = {Record({301, 500}, {0.5f, -0.4f}, {0.6f, 0.2f}),
                                          Record({149, 211}, {0.3f, 0.4f}, {-0.6f, 0.7f})};
    for (int c = 0; c < 2; ++c)
    {
      records[std::size_t(c)].channelCount = 2;
      Initialize(*locked, records[std::size_t(c)], c);
      Initialize(*alone, records[std::size_t(c)], c);
      int const joint = form == 0 ? static_cast<CC&>(*locked).JointBlockLimit : static_cast<CA&>(*locked).JointBlockLimit;
      // The joint limit stays 0 until the last channel is initialised. Then it is the shortest
      // line of both channels, the least of 301, 500, 149 and 211.
      EXPECT_EQ(joint, c == 0 ? 0 : 149);
    }
    std::vector<float> l = Noise(3000, 11), r = Noise(3000, 12);
    std::vector<float> al = l, ar = r;
    long long allocations = 0;
    for (int start = 0; start < 3000; start += 1000)
    {
      {
        // The inner scope ends the count before the second ring runs, so only the lock-step call
        // is measured.
        MAllocationCounter counter;
        float* io[2] = {l.data() + start, r.data() + start};
        locked->ProcessMultiChannel(io, io, 1000, 2);
        allocations += counter.GetCount();
      }
      float* jo[2] = {al.data() + start, ar.data() + start};
      alone->ProcessMultiChannel(jo, jo, 1000, 2);
    }
    EXPECT_EQ(allocations, 0);
    // A block of 1000 is 6 · 149 + 106, which makes 7 chunks, and there are three blocks.
    EXPECT_EQ(mixer->Blocks, 3 * 7); // one call per chunk of at most 149 samples
    for (std::size_t i = 0; i < l.size(); ++i)
    {
      ASSERT_NEAR(l[i], al[i], 1e-5) << form << " " << i;
      ASSERT_NEAR(r[i], ar[i], 1e-5) << form << " " << i;
    }
  }
}

TEST(MRSCircularComb, LockStepWithOnlyChannelZeroInitialisedNeverStalls)
{
  CC ring;
  ring.Add(*new Scaler(true));
  ring.Add(*new MRS::Serial);
  Requirements(ring);
  MRS::Settings s = Record({41}, {1}, {1});
  // Two channels are announced but only one is initialised, so the joint limit remains 0. A loop
  // that advanced by that limit would never finish.
  s.channelCount = 2;
  ring.Initialize(0, s);
  EXPECT_EQ(ring.JointBlockLimit, 0);
  std::vector<float> l(300, 0.0f), r(300, 1.0f);
  l[0] = 1.0f;
  float* one[1] = {l.data()};
  ring.ProcessMultiChannel(one, one, 300, 1);
  // The impulse comes out after the 41-sample line, so a call with just the prepared channel works
  // normally.
  EXPECT_NE(l[41], 0.0f);
  MDebugCheckHook previous = MSetDebugCheckHook(&CountCheck);
  failedChecks = 0;
  float* two[2] = {l.data(), r.data()};
  ring.ProcessMultiChannel(two, two, 300, 2);
  // The earlier hook is put back before the expectations, so later tests do not count into this
  // variable.
  MSetDebugCheckHook(previous);
  EXPECT_EQ(failedChecks, VH_DEBUG_CHECKS ? 1 : 0);
  // The channel held ones before the call: the unprepared channel is overwritten with zeros, not
  // left as it was.
  EXPECT_EQ(r, std::vector<float>(300, 0.0f));
}

TEST(MRSCircularComb, ResetStartsSilentAndReinitialisingKeepsTheStretchedTail)
{
  auto ring = Build<CC>("cc[4s]");
  Initialize(*ring, Record({300, 400}, {1, 1}, {1, 1}, 2.0));
  // The burst is shorter than both lines, so it is still held in them when the lengths change.
  std::vector<float> burst = Noise(200, 5);
  ring->ProcessChannel(0, burst.data(), burst.data(), 200);
  // Longer lines: what they hold is stretched, not dropped.
  Initialize(*ring, Record({600, 800}, {1, 1}, {1, 1}, 2.0));
  EXPECT_EQ(ring->Channels[0].Lines[0].GetCount(), 600);
  std::vector<float> tail(2000, 0.0f);
  ring->ProcessChannel(0, tail.data(), tail.data(), 2000);
  double energy = 0;
  for (float v : tail)
    energy += double(v) * v;
  EXPECT_GT(energy, 1e-3);
  ring->Reset();
  EXPECT_EQ(ring->Channels[0].Lines[0].GetCount(), 0);
  Initialize(*ring, Record({600, 800}, {1, 1}, {1, 1}, 2.0));
  std::vector<float> quiet(2000, 0.0f);
  ring->ProcessChannel(0, quiet.data(), quiet.data(), 2000);
  // After Reset nothing of the burst may remain, so the silence is compared exactly, while the
  // stretched lines above had to give energy.
  EXPECT_EQ(quiet, std::vector<float>(2000, 0.0f));
}

TEST(MRSCircularComb, OneLineCombsEqualScipysCombAndTheAllPassIsFlat)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  int const samples = 16384;
  for (int form = 0; form < 2; ++form)
  {
    std::unique_ptr<MRS::Processor> p;
    if (form == 0)
      p = std::make_unique<CC>();
    else
      p = std::make_unique<XC>();
    p->Add(*new MRS::Serial);
    p->Add(*new MRS::Serial);
    Initialize(*p, Record({37}, {-0.4f}, {0.8f}, 0.05));
    // The gains in use are read from the ring and handed to the script, so the comparison covers
    // the filter's structure and not how its gains were derived.
    auto gains = [](auto const& c) { return std::vector<float>{c.FeedbackGains[0], c.InputGains[0], c.OutputGains[0]}; };
    std::vector<float> const g =
        form == 0 ? gains(static_cast<CC&>(*p).Channels[0]) : gains(static_cast<XC&>(*p).Channels[0]);
    MPythonOracle oracle("tests/modules/reverb/reverb_ring_oracle.py");
    oracle.Argument("comb").Argument("37").Argument(MOracleFormat::HexFloat(g[0]));
    oracle.Argument(MOracleFormat::HexFloat(g[1])).Argument(MOracleFormat::HexFloat(g[2]));
    oracle.Argument("4000");
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    RSTest::ExpectMatchesModel(Impulse(*p, 4000, 1000), MOracleFormat::FromRawBytes<double>(oracle.Output()), 1e-6);
  }

  CA ca;
  ca.Add(*new MRS::Serial);
  ca.Add(*new MRS::Serial);
  Initialize(ca, Record({37}, {0.6f}, {-0.3f}, 0.05));
  // A line of 37 within a decay of 2400 samples gives about 0.9. With little feedback the response
  // would be nearly flat whatever the structure, so the test asks for a strong one.
  EXPECT_GT(ca.Channels[0].FeedbackGains[0], 0.85f);
  // 16384 samples are nearly seven times the decay of 2400, so what is cut off at the end is far
  // below the tolerance.
  std::vector<float> const response = Impulse(ca, samples, 4096);
  MPythonOracle oracle("tests/modules/reverb/reverb_ring_oracle.py");
  oracle.Argument("flatness").FileArgument(MOracleFormat::RawBytes(response));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  // Zeros are far from the expected 1, so empty output from the script fails.
  double low = 0, high = 0;
  answer >> low >> high;
  EXPECT_NEAR(low, 1.0, 1e-4);
  EXPECT_NEAR(high, 1.0, 1e-4);
}
