// The sparse feedback delay network "r" and its variants: equality with the four-line block, independence from
// host block sizes, flush points and in-place buffers, the block ring against a numpy model, decay time and energy
// by numpy's Schroeder fit, the damping shelves against scipy, sub-processors on the feedback lines, changes of
// Complexity and lengths while sounding, and no allocation after Reserve.
#include "modules/reverb/MRSFDNSparse.h"

#include "RSNetworkModel.h"
#include "RSTestProcessors.h"
#include "kernel/system/MException.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSGeneration.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

using RSTest::Impulse;
using RSTest::Probe;
using RSTest::Record;

namespace
{
  /// The module's default generator settings for `complexity` and `length`.
  MRS::GeneratorSettings Defaults(int complexity, double length = 2.0, int channels = 2)
  {
    // All networks generated from these settings share one seed, so two of them regenerated alike
    // can be compared sample by sample.
    MRS::GeneratorSettings gs;
    gs.sampleRate = 48000;
    gs.channelCount = channels;
    gs.complexity = complexity;
    gs.length = length;
    gs.seed = 12345678;
    gs.delayMin = 0.05;
    gs.delayMax = 0.5;
    gs.delayShape = -1;
    gs.delayWidth = 0.2;
    return gs;
  }

  /// Generates and initialises every channel as the module does.
  void Regenerate(MRS::Processor& network, MRS::GeneratorSettings const& gs, std::vector<MRS::Settings>& records)
  {
    // Sized before the loop because each channel after the first receives a pointer to its
    // predecessor's record; growing the vector while generating could move the records.
    records.resize(std::size_t(gs.channelCount));
    for (int c = 0; c < gs.channelCount; ++c)
    {
      records[std::size_t(c)].Generate(network, gs, 1024 * c, c ? &records[std::size_t(c) - 1] : nullptr);
      // Initialize gets a copy, so nothing it does to its argument can reach the stored record,
      // which the next channel's Generate reads.
      MRS::Settings s = records[std::size_t(c)];
      network.Initialize(c, s);
    }
  }

  template<class N>
  std::vector<RSTest::ModelLine> LinesOf(N const& network, int channel)
  {
    // The lines are appended block by block, so the list follows the ring order that the model
    // needs.
    std::vector<RSTest::ModelLine> lines;
    for (int b = 0; b < network.GetBlockCount(); ++b)
      RSTest::AppendLines(network.GetBlock(b), channel, lines);
    return lines;
  }

  /// Records for `blocks` blocks whose lines all have `length` + the block's number × `step` samples.
  MRS::Settings Uniform(int blocks, int length, int step = 0, double seconds = 1.0)
  {
    // Line i of a block is a further 2 * i samples long, so no two lines of a block are equal.
    // Uniform(4, 500, -40) gives block 0 the lengths 500, 502, 504, 506 and block 3 the lengths
    // 380, 382, 384, 386. The coefficients also depend on the block number but not on the block
    // count, so the first blocks of a longer record equal those of a shorter one.
    std::vector<int> delays;
    std::vector<float> a, b;
    for (int k = 0; k < blocks; ++k)
      for (int i = 0; i < 4; ++i)
      {
        delays.push_back(length + k * step + 2 * i);
        a.push_back(0.3f + 0.1f * float(i) - 0.05f * float(k));
        b.push_back(0.8f - 0.2f * float(i) + 0.03f * float(k));
      }
    return Record(delays, a, b, seconds, 48000, blocks);
  }

  template<class N>
  void Init(N& network, MRS::Settings s, int channel = 0)
  {
    // Requirements are updated for channel 0 alone and the result is dropped; any other channel
    // reaches the network through Initialize only. The settings come in by value, so a caller can
    // pass the same ones to several networks.
    MRS::Requirements r;
    if (channel == 0)
      network.UpdateRequirements(s, r);
    network.Initialize(channel, s);
  }

  double Energy(std::vector<float> const& v, std::size_t from = 0)
  {
    // Summed in double, so that the many small squares of a long tail are not lost against the
    // large early ones.
    double e = 0;
    for (std::size_t i = from; i < v.size(); ++i)
      e += double(v[i]) * v[i];
    return e;
  }
} // namespace

TEST(MRSFDNSparse, TokensBuildTheFourNetworks)
{
  struct Case
  {
    char const* text;
    // std::type_info cannot be copied, so the case holds a reference; the object it refers to
    // lives until the program ends.
    std::type_info const& type;
  };
  for (Case c :
       {Case{"r", typeid(MRS::Reverb)}, Case{"reverb(3)", typeid(MRS::Reverb)}, Case{"rd", typeid(MRS::ReverbDense)},
        Case{"reverbd", typeid(MRS::ReverbDense)}, Case{"rp[d;d]", typeid(MRS::ReverbWithProcessors)},
        Case{"reverbp", typeid(MRS::ReverbWithProcessors)}, Case{"rpd[fdn4]", typeid(MRS::ReverbDenseWithProcessors)},
        Case{"reverbpd", typeid(MRS::ReverbDenseWithProcessors)}})
  {
    auto tree = MRS::Construct(MStringT<60>(c.text), 1);
    // typeid of the dereferenced pointer gives the dynamic type. The comparison is exact, whereas
    // a dynamic_cast would also accept a derived class.
    EXPECT_TRUE(typeid(*tree) == c.type) << c.text;
    MRS::Requirements r;
    MRS::GeneratorSettings gs;
    gs.complexity = 3;
    tree->UpdateRequirements(gs, r);
    // Three blocks of four lines need 12 delays. The bound is a minimum because sub-processors
    // such as the "fdn4" above may ask for more.
    EXPECT_GE(r.delayCount, 12) << c.text;
  }
  for (char const* text : {"r[d]", "rd[d]"})
    try
    {
      MRS::Construct(MStringT<60>(text), 1);
      // Reached only when Construct accepts the text. An exception of another type passes the
      // handler below and fails the test as well.
      ADD_FAILURE() << text;
    }
    catch (MException const& e)
    {
      EXPECT_EQ(RSTest::Text(e.GetMessage()), "Could not add 'd', parent doesn't accept subprocessors.");
    }
}

TEST(MRSFDNSparse, OneBlockWithoutShelvesIsTheFourLineBlock)
{
  // Lengths of 149 to 155 samples lie well below the host block of 512, so each call has to feed
  // its own output back several times.
  MRS::Settings const s = Uniform(1, 149);
  MRS::Reverb r;
  MRS::FDN4T<0> fdn;
  Init(r, s);
  MRS::Settings copy = s;
  fdn.Initialize(0, copy);
  // The floats are compared exactly, so both classes must do the same arithmetic in the same
  // order, not merely agree within a tolerance.
  EXPECT_EQ(Impulse(r, 6000, 512), Impulse(fdn, 6000, 512));
}

TEST(MRSFDNSparse, OutputIsIndependentOfHostBlocksAndBuffers)
{
  // Lines 1500+ (strides of 1024) and 90+ (shorter than the host block); shelves on and off.
  for (int shortest : {1500, 90})
    for (bool shelves : {false, true})
    {
      // The eight blocks span 1500 to 1765 samples in the first case and 90 to 355 in the second.
      // Both are shorter than a call of 4096, so such a call has to be split internally.
      MRS::Settings s = Uniform(8, shortest, 37);
      s.dampLow = s.dampHigh = shelves;
      s.dampLowFrequency = 300, s.dampLowGain = -3, s.dampLowQ = 0.7;
      s.dampHighFrequency = 5000, s.dampHighGain = -4, s.dampHighQ = 0.7, s.dampHighStep = 2;
      // Each run gets its own network, because an impulse leaves its tail in the lines and would
      // add to a second measurement.
      MRS::Reverb whole, single, apart;
      MRS::ReverbDense denseWhole, denseSingle;
      for (auto* n : {&whole, &single, &apart})
        Init(*n, s);
      Init(denseWhole, s);
      Init(denseSingle, s);
      // One sample per call is the reference: no block effect can hide in it.
      std::vector<float> const expected = Impulse(single, 4096, 1);
      EXPECT_EQ(Impulse(whole, 4096, 4096), expected) << shortest << shelves;
      EXPECT_EQ(Impulse(apart, 4096, 4096, 0, false), expected) << shortest << shelves;
      EXPECT_EQ(Impulse(denseWhole, 4096, 4096), Impulse(denseSingle, 4096, 1)) << shortest << shelves;
      // Guards against the comparisons above passing on silence.
      EXPECT_GT(Energy(expected), 0.0);
    }
}

TEST(MRSFDNSparse, SilentUntilTheShortestLine)
{
  MRS::Settings s = Uniform(4, 500, -40);
  MRS::Reverb r;
  Init(r, s);
  // The step is negative, so the last block is the shortest: 500 - 3 * 40 = 380. The minimum must
  // be taken over all blocks, not read from the first.
  EXPECT_EQ(r.GetMinDelay(0), 500 - 3 * 40);
  std::vector<float> const h = Impulse(r, 1000, 1000);
  for (int i = 0; i < 380; ++i)
    ASSERT_EQ(h[std::size_t(i)], 0.0f) << i;
  // The impulse enters at sample 0, so a line of 380 samples first answers at index 380. One
  // sample of extra or missing latency fails either the loop or this check.
  EXPECT_NE(h[380], 0.0f);
}

TEST(MRSFDNSparse, TheBlockRingMatchesTheNumpyModel)
{
  struct Case
  {
    int complexity;
    bool dense;
    int block;
  };
  // The host blocks differ on purpose: 333 is no power of two, 64 is small, and 4096 covers a
  // large part of the response in one call.
  for (Case c : {Case{8, false, 333}, Case{3, true, 64}, Case{2, false, 4096}})
  {
    MRS::GeneratorSettings gs = Defaults(c.complexity, 0.4, 1);
    std::unique_ptr<MRS::Processor> tree = MRS::Construct(MStringT<60>(c.dense ? "rd" : "r"), 1);
    std::vector<MRS::Settings> records;
    Regenerate(*tree, gs, records);
    std::vector<RSTest::ModelLine> lines;
    std::vector<float> ours;
    if (c.dense)
    {
      // LinesOf and GetBlock need the concrete class, not the Processor base. The cast to a
      // reference throws std::bad_cast if Construct built another type.
      auto& n = dynamic_cast<MRS::ReverbDense&>(*tree);
      lines = LinesOf(n, 0);
      ours = Impulse(n, 10000, c.block);
    }
    else
    {
      auto& n = dynamic_cast<MRS::Reverb&>(*tree);
      lines = LinesOf(n, 0);
      ours = Impulse(n, 10000, c.block);
    }
    // Checked before the model runs, since a wrong line count would make the model compute a
    // different network; 8 blocks must give 32 lines.
    ASSERT_EQ(int(lines.size()), 4 * c.complexity);
    RSTest::ExpectMatchesModel(ours, RSTest::ModelImpulse(lines, c.dense, 10000));
  }
}

TEST(MRSFDNSparse, DecayTimeAndEnergyByNumpysSchroederFit)
{
  struct Case
  {
    int complexity;
    double length;
    double tolerance;
  };
  // Four lines of 3000 to 4700 samples make only about seven round trips in a 0.5 s decay, too few steps for a fit:
  // the single block is measured at 2 and 8 s.
  for (Case c : {Case{8, 0.5, 0.03}, Case{8, 2, 0.03}, Case{8, 8, 0.03}, Case{64, 0.5, 0.03}, Case{64, 2, 0.03},
                 Case{64, 8, 0.03}, Case{1, 2, 0.06}, Case{1, 8, 0.06}})
  {
    MRS::GeneratorSettings gs = Defaults(c.complexity, c.length, 1);
    MRS::Reverb r;
    std::vector<MRS::Settings> records;
    Regenerate(r, gs, records);
    // A decay of 60 dB in Length seconds has fallen by about 45 dB after three quarters of it, and
    // 0.3 s are added for the onset. A Length of 2 s renders 1.8 s, or 86400 samples.
    int const n = int(48000 * (c.length * 0.75 + 0.3));
    std::vector<float> const h = Impulse(r, n, 512);
    MPythonOracle oracle("tests/modules/reverb/reverb_network_oracle.py");
    oracle.Argument("decay").Argument("48000").FileArgument(MOracleFormat::RawBytes(h));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream answer(oracle.Output());
    // If the answer ends early, the untouched start values stay and lie outside both tolerances,
    // so a missing number fails the test.
    double t60 = 0, energyDb = 100;
    answer >> t60 >> energyDb;
    // Dividing by the length makes the tolerance relative: 0.03 allows 0.06 s at 2 s and 0.24 s at
    // 8 s.
    EXPECT_NEAR(t60 / c.length, 1.0, c.tolerance) << c.complexity << " blocks, " << c.length << " s: " << t60;
    EXPECT_NEAR(energyDb, 0.0, 1.0) << c.complexity << " blocks, " << c.length << " s";
  }
}

// The single block at 0.5 s: its energy per round trip of the longest line falls at the rate Length gives (the
// staircase of seven round trips is what the Schroeder fit above cannot follow).
TEST(MRSFDNSparse, SingleBlockDecayPerRoundTrip)
{
  for (double length : {0.5, 2.0})
  {
    MRS::GeneratorSettings gs = Defaults(1, length, 1);
    MRS::Reverb r;
    std::vector<MRS::Settings> records;
    Regenerate(r, gs, records);
    // The generator chooses the lengths, so the longest is read back from the initialised network
    // rather than assumed from the settings.
    int longest = 0;
    for (auto const& line : LinesOf(r, 0))
      longest = std::max(longest, line.length);
    ASSERT_GT(longest, 0);
    std::vector<float> const h = Impulse(r, int(48000 * (length + 0.3)), 512);
    MPythonOracle oracle("tests/modules/reverb/reverb_network_oracle.py");
    oracle.Argument("decay-rounds").Argument("48000").Argument(std::to_string(longest));
    oracle.FileArgument(MOracleFormat::RawBytes(h));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    // std::stod throws when the output holds no number, which fails the test.
    double const t60 = std::stod(oracle.Output());
    EXPECT_NEAR(t60 / length, 1.0, 0.06) << length << " s: " << t60;
  }
}

TEST(MRSFDNSparse, ShelvesAreSharedFollowChannelZeroAndMatchScipy)
{
  MRS::Settings s = Uniform(2, 300);
  s.dampLow = s.dampHigh = 1;
  s.dampLowFrequency = 250, s.dampLowGain = -6, s.dampLowQ = 0.7071;
  s.dampHighFrequency = 6000, s.dampHighGain = -9, s.dampHighQ = 0.7071;
  MRS::Reverb r;
  Init(r, s);
  // Different gains on channel 1 make it visible if the second Init overwrote the shelves that
  // channel 0 had set.
  MRS::Settings other = s;
  other.dampLowGain = -1, other.dampHighGain = -1;
  Init(r, other, 1); // channel 1's values do not move the shared shelves
  struct Case
  {
    MFilter const* filter;
    double dc, nyquist;
  };
  // Expected gains in dB: the low shelf cuts 6 dB at 0 Hz and leaves the Nyquist frequency alone,
  // the high shelf does the reverse with 9 dB.
  for (Case c : {Case{&r.LowShelf, -6, 0}, Case{&r.HighShelf, 0, -9}})
  {
    MPythonOracle oracle("tests/modules/reverb/reverb_network_oracle.py");
    oracle.Argument("shelf");
    for (double v : {c.filter->B0, c.filter->B1, c.filter->B2, c.filter->A1, c.filter->A2})
      oracle.Argument(MOracleFormat::HexFloat(v));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream answer(oracle.Output());
    // Starting at 1 keeps an empty answer from passing, as no expected value is within tolerance
    // of 1.
    double dc = 1, nyquist = 1;
    answer >> dc >> nyquist;
    EXPECT_NEAR(dc, c.dc, 0.01);
    EXPECT_NEAR(nyquist, c.nyquist, 0.05);
  }

  // Step 2 damps even lines only; step 1 every line.
  for (int step : {1, 2})
  {
    MRS::Settings t = s;
    // With the high shelf off, any change in the data below comes from the low shelf.
    t.dampHigh = 0;
    t.dampLowStep = step;
    MRS::Reverb n;
    Init(n, t);
    for (int line = 0; line < 8; ++line)
    {
      // A constant signal is what a low shelf of -6 dB changes, while a line that is skipped
      // returns exactly 1. The eight line numbers run through both blocks, so step 2 must hit 0,
      // 2, 4 and 6.
      std::vector<float> data(64, 1.0f);
      n.ProcessFeedbackChannel(0, line, data.data(), 64);
      bool const damped = data.back() != 1.0f;
      EXPECT_EQ(damped, line % step == 0) << step << "/" << line;
    }
  }

  // A shelf switched off keeps its coefficients and is not run.
  MRS::Settings off = s;
  off.dampLow = off.dampHigh = 0;
  // The gain differs strongly from the earlier -6 dB, so B0 would move if the coefficients were
  // computed again.
  off.dampLowGain = -20;
  double const b0 = r.LowShelf.B0;
  Init(r, off);
  EXPECT_EQ(r.LowShelf.B0, b0);
  std::vector<float> data(64, 1.0f);
  r.ProcessFeedbackChannel(0, 0, data.data(), 64);
  EXPECT_EQ(data, std::vector<float>(64, 1.0f));
}

TEST(MRSFDNSparse, SubprocessorsRunOnTheirLinesAfterTheShelves)
{
  std::vector<std::string> log;
  MRS::ReverbWithProcessors rp;
  for (char const* name : {"p0", "p1", "p2"})
  {
    auto* probe = new Probe(log, name);
    probe->Gain = 0.5f;
    ASSERT_TRUE(rp.Add(*probe));
  }
  Init(rp, Uniform(1, 200));
  // Drops whatever Add and Init logged, leaving the entries made by processing.
  log.clear();
  for (int line = 0; line < 4; ++line)
  {
    std::vector<float> data(16, 1.0f);
    rp.ProcessFeedbackChannel(0, line, data.data(), 16);
    EXPECT_EQ(data[0], line < 3 ? 0.5f : 1.0f) << line;
  }
  EXPECT_EQ(log, (std::vector<std::string>{"p0.channel 0", "p1.channel 0", "p2.channel 0"}));

  // Sub-processors that pass the signal leave the network's output that of "r".
  MRS::ReverbWithProcessors identity;
  // Four probes cover the block's four lines, so the equality below tests the feedback path with a
  // sub-processor on each of them.
  for (int i = 0; i < 4; ++i)
    identity.Add(*new Probe(log, "id"));
  MRS::Reverb plain;
  Init(identity, Uniform(1, 200));
  Init(plain, Uniform(1, 200));
  EXPECT_EQ(Impulse(identity, 3000, 256), Impulse(plain, 3000, 256));
}

TEST(MRSFDNSparse, LockStepPathEqualsThePerChannelPathAndJudgesEachChannelOnItsOwn)
{
  std::vector<std::string> log;
  MRS::ReverbWithProcessors lockStep;
  auto* mixer = new Probe(log, "mix");
  // One sub-processor that mixes channels is enough to switch the whole network to lock step.
  mixer->MixesChannels = true;
  lockStep.Add(*mixer);
  MRS::Reverb plain;
  MRS::GeneratorSettings gs = Defaults(4, 0.5, 2);
  std::vector<MRS::Settings> records, plainRecords;
  Regenerate(lockStep, gs, records);
  Regenerate(plain, gs, plainRecords);
  // Without this the comparison could pass by running the per-channel path on both sides.
  ASSERT_TRUE(lockStep.MultiChannel);
  int const n = 6000;
  std::vector<float> l(n, 0.0f), rgt(n, 0.0f), lOut(n, 0.0f), pl(n, 0.0f), pr(n, 0.0f);
  // The channels are excited at different times and with different signs, so swapped or leaking
  // channels would show.
  l[0] = 1.0f, rgt[3] = -0.5f;
  // Copied before the loop, because the right buffer is overwritten in place by the first network.
  pl = l, pr = rgt;
  for (int start = 0; start < n; start += 700)
  {
    // 6000 samples make eight calls of 700 and a last one of 400.
    int const k = std::min(700, n - start);
    // Channel 0 apart, channel 1 in place.
    float* in[2] = {l.data() + start, rgt.data() + start};
    float* out[2] = {lOut.data() + start, rgt.data() + start};
    lockStep.ProcessMultiChannel(in, out, k, 2);
    float* p[2] = {pl.data() + start, pr.data() + start};
    plain.ProcessMultiChannel(p, p, k, 2);
  }
  EXPECT_EQ(lOut, pl);
  EXPECT_EQ(rgt, pr);
  EXPECT_GT(Energy(pr), 0.0);
}

TEST(MRSFDNSparse, DelayIsTheMeanOfTheBlockMeans)
{
  MRS::Settings s = Record({300, 300, 300, 300, 301, 301, 301, 301}, std::vector<float>(8, 0.5f),
                           std::vector<float>(8, 0.5f), 1.0, 48000, 2);
  MRS::Reverb r;
  // A network without blocks must report 0 rather than divide by a block count of zero.
  EXPECT_EQ(r.GetDelay(0), 0);
  Init(r, s);
  // The block means are 300 and 301, and their mean of 300.5 is reported as 300.
  EXPECT_EQ(r.GetDelay(0), 300);
}

TEST(MRSFDNSparse, ComplexityChangesKeepTheTailAndNewBlocksStartSilent)
{
  MRS::Reverb r;
  Init(r, Uniform(4, 400, 13, 5.0));
  // The lines are 400 to 445 samples long, so 1500 samples carry the impulse around far enough to
  // fill all four blocks.
  Impulse(r, 1500, 256);
  // Blocks 0 to 3 get the same lengths and coefficients as before, so adding two blocks gives no
  // reason to touch their contents.
  Init(r, Uniform(6, 400, 13, 5.0));
  ASSERT_EQ(r.GetBlockCount(), 6);
  // Sums the squares of what a block's lines store on channel 0, independent of what the network
  // outputs.
  auto held = [&](int block)
  {
    double e = 0;
    for (auto const& line : r.GetBlock(block).Channels[0].Lines)
      for (int i = 0; i < line.GetCount(); ++i)
        e += double(line.GetData()[i]) * line.GetData()[i];
    return e;
  };
  for (int b = 0; b < 4; ++b)
    EXPECT_GT(held(b), 0.0) << b;
  EXPECT_EQ(held(4), 0.0);
  EXPECT_EQ(held(5), 0.0);
  // The input is silent, so all energy in the output comes from the tail held across the change.
  std::vector<float> tail(2000, 0.0f);
  r.ProcessChannel(0, tail.data(), tail.data(), 2000);
  EXPECT_GT(Energy(tail), 1e-4);
  EXPECT_GT(held(4) + held(5), 0.0); // the tail moves on into the new blocks, one block per pass

  // Shrinking must empty the removed blocks. Otherwise growing back to six would bring an old tail
  // to life again.
  Init(r, Uniform(4, 400, 13, 5.0));
  EXPECT_EQ(r.GetBlock(4).Channels[0].Lines[0].GetCount(), 0);
  Init(r, Uniform(6, 400, 13, 5.0));
  EXPECT_EQ(held(4), 0.0);
  EXPECT_EQ(held(5), 0.0);
}

TEST(MRSFDNSparse, RegenerationKeepsEqualLinesAndStretchesNewOnes)
{
  MRS::Reverb a, b, c;
  // All three start from the same history; the first is then left alone as the reference for the
  // other two.
  for (auto* n : {&a, &b, &c})
  {
    Init(*n, Uniform(3, 700, 50, 3.0));
    Impulse(*n, 1000, 100);
  }
  Init(b, Uniform(3, 700, 50, 3.0)); // equal lengths: untouched
  Init(c, Uniform(3, 720, 50, 3.0)); // new lengths: the held tail stretched
  std::vector<float> ya(3000, 0.0f), yb(3000, 0.0f), yc(3000, 0.0f);
  a.ProcessChannel(0, ya.data(), ya.data(), 3000);
  b.ProcessChannel(0, yb.data(), yb.data(), 3000);
  c.ProcessChannel(0, yc.data(), yc.data(), 3000);
  EXPECT_EQ(ya, yb);
  double const ea = Energy(ya), ec = Energy(yc);
  // Stretching from 700 to 720 samples is a change of about 3 percent, so the energy may differ,
  // but by less than a factor of two either way.
  EXPECT_GT(ec, ea * 0.5);
  EXPECT_LT(ec, ea * 2.0);
  // The largest jump between neighbouring samples is the measure of a discontinuity; the untouched
  // network gives the scale for it.
  float step = 0, largest = 0;
  for (std::size_t i = 1; i < yc.size(); ++i)
  {
    step = std::max(step, std::fabs(yc[i] - yc[i - 1]));
    largest = std::max(largest, std::fabs(ya[i] - ya[i - 1]));
  }
  EXPECT_LT(step, 2 * largest); // no click
}

TEST(MRSFDNSparse, AFlushForcedMidStrideWritesBackBeforeLengthsChange)
{
  // The four-line block writes every chunk at once: the reference for staging that is flushed early.
  MRS::Reverb r;
  MRS::FDN4T<0> fdn;
  MRS::Settings first = Uniform(1, 300), second = Uniform(1, 250);
  Init(r, first);
  MRS::Settings copy = first;
  fdn.Initialize(0, copy);
  std::vector<float> x(20, 0.0f), y(20, 0.0f);
  x[0] = y[0] = 1.0f;
  r.ProcessChannel(0, x.data(), x.data(), 20);
  fdn.ProcessChannel(0, y.data(), y.data(), 20);
  // Twenty samples are far fewer than the shortest line of 300, so they are still staged and not
  // yet in the lines.
  EXPECT_EQ(r.GetPending(0), 20);
  Init(r, second); // flushes the 20 staged samples under the old lengths
  EXPECT_EQ(r.GetPending(0), 0);
  copy = second;
  // The reference goes through the same change at the same sample, so staged data that was lost or
  // written under the new lengths would break the equality below.
  fdn.Initialize(0, copy);
  std::vector<float> ry(2000, 0.0f), fy(2000, 0.0f);
  r.ProcessChannel(0, ry.data(), ry.data(), 2000);
  fdn.ProcessChannel(0, fy.data(), fy.data(), 2000);
  EXPECT_EQ(ry, fy);
  EXPECT_GT(Energy(ry), 0.0);

  // Initialising another channel flushes as well: nothing staged on channel 0 is dropped.
  MRS::Reverb two, one;
  Init(two, first);
  // The second network never sees channel 1 and so shows what channel 0 must sound like.
  Init(one, first);
  std::vector<float> a(20, 0.0f), b(20, 0.0f);
  a[0] = b[0] = 1.0f;
  two.ProcessChannel(0, a.data(), a.data(), 20);
  one.ProcessChannel(0, b.data(), b.data(), 20);
  Init(two, first, 1);
  std::vector<float> ta(2000, 0.0f), tb(2000, 0.0f);
  two.ProcessChannel(0, ta.data(), ta.data(), 2000);
  one.ProcessChannel(0, tb.data(), tb.data(), 2000);
  EXPECT_EQ(ta, tb);
}

TEST(MRSFDNSparse, WithoutBlocksProcessingClearsTheOutput)
{
  MRS::Reverb r;
  MRS::Settings s = Uniform(1, 100);
  // The record still holds four lines; the complexity of 0 alone must leave the network without
  // blocks.
  s.complexity = 0;
  Init(r, s);
  EXPECT_EQ(r.GetDelay(0), 0);
  // Filled with ones and processed in place, so a return that leaves the buffer alone would be
  // noticed.
  std::vector<float> x(50, 1.0f);
  r.ProcessChannel(0, x.data(), x.data(), 50);
  EXPECT_EQ(x, std::vector<float>(50, 0.0f));
}

TEST(MRSFDNSparse, AfterReserveNothingAllocatesAndOutputsEqualAnUnreservedNetwork)
{
  // With a counter that does not work, a total of 0 would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MRS::Reverb reserved, plain;
  std::vector<MRS::Settings> records(2), plainRecords;
  for (auto& s : records)
    s.Reserve(256, 256, 256);
  int const longest = 12000; // above every generated length at these settings
  reserved.Reserve(2, 64, longest);
  MRS::GeneratorSettings gs = Defaults(1, 2.0, 2);
  gs.dampLow = gs.dampHigh = 1;
  gs.dampLowFrequency = 200, gs.dampLowGain = -3, gs.dampLowQ = 0.7;
  gs.dampHighFrequency = 6000, gs.dampHighGain = -3, gs.dampHighQ = 0.7;
  // The first generation is not counted. It finds two records already there, so its resize changes
  // nothing and their reserved storage stays.
  Regenerate(reserved, gs, records);
  Regenerate(plain, gs, plainRecords);

  std::vector<float> l(512), r(512), pl(512), pr(512);
  long long allocations = 0;
  int impulses = 0;
  // The order covers growing to the reserved maximum, shrinking, and growing again over blocks
  // used before. Each complexity runs at two sizes, so lengths also change with the block count
  // unchanged.
  for (int complexity : {1, 64, 8, 64, 8})
    for (double size : {0.5, 0.45})
    {
      gs.complexity = complexity;
      gs.size = size;
      {
        // The scope limits counting to the reserved network. The plain one may allocate and is
        // therefore regenerated outside it.
        MAllocationCounter counter;
        for (int c = 0; c < 2; ++c)
        {
          // Regenerate is not used here because its copy of each record could itself allocate.
          records[std::size_t(c)].Generate(reserved, gs, 1024 * c, c ? &records[0] : nullptr);
          reserved.Initialize(c, records[std::size_t(c)]);
        }
        allocations += counter.GetCount();
      }
      Regenerate(plain, gs, plainRecords);
      for (int block = 0; block < 6; ++block)
      {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        // The counter advances only at block 0, thus once per configuration. The first three of
        // the ten get an impulse, and the remaining seven run on the tail alone, which exposes any
        // loss of it in a change.
        if (block == 0 && impulses++ < 3)
          l[0] = r[5] = 1.0f;
        // Taken before processing, which overwrites the input in place.
        pl = l, pr = r;
        {
          MAllocationCounter counter;
          float* io[2] = {l.data(), r.data()};
          reserved.ProcessMultiChannel(io, io, 512, 2);
          allocations += counter.GetCount();
        }
        float* p[2] = {pl.data(), pr.data()};
        plain.ProcessMultiChannel(p, p, 512, 2);
        ASSERT_EQ(l, pl) << complexity << " " << size << " " << block;
        ASSERT_EQ(r, pr) << complexity << " " << size << " " << block;
      }
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < reserved.GetBlockCount(); ++i)
          for (int k = 0; k < 4; ++k)
          {
            auto const& line = reserved.GetBlock(i).Channels[std::size_t(c)].Lines[std::size_t(k)];
            ASSERT_LE(line.GetCount(), longest);
            // A line that had outgrown its reserved storage or given it up would show here even if
            // the outputs agreed.
            ASSERT_TRUE(line.HasFixedStorage());
          }
    }
  EXPECT_EQ(allocations, 0);
  // The last impulse lies about half a second back at this point, so the tail must have survived
  // the later changes and the equalities were not all between silent buffers.
  EXPECT_GT(Energy(l) + Energy(r), 0.0);
}
