// Reverb settings generation against an outside reference (glibc's drand48 draws, a Python sieve and sort), and its
// rules one by one: the change test, the per-channel relations, prime lengths, ordering, the bound on derived
// delays over many channels, and no allocation once the pools are reserved.
#include "RSTestProcessors.h"

#include "modules/reverb/MPrimeTable.h"
#include "modules/reverb/MRSGeneration.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using RSTest::Probe;

namespace
{
  // A plain snapshot of one generated record, in the same form for our result and for the
  // reference's answer.
  struct Channel
  {
    std::vector<int> delays;
    std::vector<float> a, b;
    double decay = 0;
    std::uint64_t random = 0;
  };

  // Copies the lists out, so a snapshot stays comparable after the record is generated again.
  Channel Of(MRS::Settings const& s)
  {
    Channel c;
    for (auto d : s.delays)
      c.delays.push_back(int(d));
    c.a.assign(s.coefficientsA.begin(), s.coefficientsA.end());
    c.b.assign(s.coefficientsB.begin(), s.coefficientsB.end());
    c.decay = s.decayPerSample;
    c.random = s.GetRandomState();
    return c;
  }

  // Compares without tolerance. The random state is part of it, so two results with equal lists
  // but a different number of draws are not equal.
  bool operator==(Channel const& x, Channel const& y)
  {
    return x.delays == y.delays && x.a == y.a && x.b == y.b && x.decay == y.decay && x.random == y.random;
  }

  /// A network that needs the given counts.
  struct Network
  {
    // Must stay declared before root: members are initialized in declaration order, and root's
    // constructor is given the log.
    std::vector<std::string> log;
    Probe root{log, "network"};
    Network(int delays, int a, int b)
    {
      root.Needs = {.coefficientACount = a, .coefficientBCount = b, .delayCount = delays};
    }
  };

  /// A network that needs the given counts and does nothing else (no log: nothing allocates).
  class Needing final : public MRS::Processor
  {
  public:
    MRS::Requirements Needs;
    // Adds to the totals instead of setting them, so the counts of several processors in one tree
    // sum up.
    void UpdateRequirements(MRS::GeneratorSettings const&, MRS::Requirements& r) override
    {
      r.delayCount += Needs.delayCount;
      r.coefficientACount += Needs.coefficientACount;
      r.coefficientBCount += Needs.coefficientBCount;
    }
    void ProcessChannel(int, float*, float*, int) override {}
    void ProcessMultiChannel(float**, float**, int, int) override {}
  };

  /// Generates `channels` records as the reverb module does (record c from record c − 1, seed offset 1024 c).
  std::vector<Channel> Generate(MRS::GeneratorSettings const& gs, int delays, int a, int b, int channels)
  {
    // Records are made in ascending order because each one after the first derives from its
    // finished predecessor; record 0 gets a null predecessor. The seed offsets are 0, 1024, 2048
    // and so on.
    Network network(delays, a, b);
    MList<MRS::Settings, 2> records;
    records.SetCount(channels, true);
    std::vector<Channel> result;
    for (int c = 0; c < channels; ++c)
    {
      // A new record has no earlier settings to match, so it must report that it generated.
      EXPECT_TRUE(records[c]->Generate(network.root, gs, 1024 * c, c ? records[c - 1] : nullptr));
      result.push_back(Of(*records[c]));
    }
    return result;
  }

  // One question for the reference. The unlimited flag goes to the reference alone, where it lifts
  // the bound on derived delays; our own generation does not see it.
  struct OracleCase
  {
    MRS::GeneratorSettings gs;
    int delays, a, b, channels;
    bool unlimited = false;
  };

  // Writes a case as one line of key=value words. Flags are reduced to 0 or 1, as the generator
  // goes by their truth, and doubles go as hexadecimal floats so that both sides compute from the
  // same bits. The damping fields and spareValue are not sent, as the reference answers for the
  // three lists, the decay and the random state.
  std::string Line(OracleCase const& c)
  {
    MRS::GeneratorSettings const& g = c.gs;
    std::ostringstream line;
    auto put = [&line](char const* key, double value) { line << key << '=' << MOracleFormat::HexFloat(value) << ' '; };
    line << "independentDelays=" << int(g.independentDelays != 0) << " seedWithIndex=" << int(g.seedWithIndex != 0)
         << " fixedRate=" << int(g.fixedRate != 0) << " seed=" << g.seed << " delayOrder=" << g.delayOrder
         << " coefficientAOrder=" << g.coefficientAOrder << " coefficientBOrder=" << g.coefficientBOrder
         << " channels=" << c.channels << " A=" << c.a << " B=" << c.b << " D=" << c.delays
         << " unlimited=" << int(c.unlimited) << ' ';
    put("length", g.length);
    put("sampleRate", g.sampleRate);
    put("size", g.size);
    put("delayShape", g.delayShape);
    put("coefficientAShape", g.coefficientAShape);
    put("coefficientBShape", g.coefficientBShape);
    put("delayWidth", g.delayWidth);
    put("coefficientAWidth", g.coefficientAWidth);
    put("coefficientBWidth", g.coefficientBWidth);
    put("delayMin", g.delayMin);
    put("delayMax", g.delayMax);
    return line.str();
  }

  /// The reference's channels for each case.
  std::vector<std::vector<Channel>> Oracle(std::vector<OracleCase> const& cases)
  {
    std::string input;
    for (OracleCase const& c : cases)
      input += Line(c) + "\n";
    MPythonOracle oracle("tests/modules/reverb/reverb_generation_oracle.py");
    oracle.Input(input);
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    // Starts with one open, empty case. Each "end" opens the next, so after the last "end" one
    // empty case is left over, which the pop_back removes. An empty answer therefore gives no
    // cases, and the callers' size assertions fail before anything is indexed.
    std::vector<std::vector<Channel>> result(1);
    std::istringstream answer(oracle.Output());
    std::string d, a, b, decay, random;
    while (answer >> d)
    {
      if (d == "end")
      {
        result.emplace_back();
        continue;
      }
      answer >> a >> b >> decay >> random;
      Channel c;
      auto split = [](std::string const& text, auto&& add) {
        // A lone dash stands for an empty list, because reading by words could not see an empty
        // field and would shift those after it.
        if (text == "-")
          return;
        std::istringstream words(text);
        std::string word;
        while (std::getline(words, word, ','))
          add(word);
      };
      split(d, [&](std::string const& w) { c.delays.push_back(std::stoi(w)); });
      // Coefficients arrive as bit patterns, not decimals, so the exact comparisons in the tests
      // are meaningful.
      split(a, [&](std::string const& w) { c.a.push_back(MOracleFormat::FromBitsHex<float>(w)); });
      split(b, [&](std::string const& w) { c.b.push_back(MOracleFormat::FromBitsHex<float>(w)); });
      c.decay = MOracleFormat::FromBitsHex<double>(decay);
      c.random = std::stoull(random, nullptr, 16);
      result.back().push_back(c);
    }
    result.pop_back();
    return result;
  }

  // The common starting point: with this size and rate the delay scale is exactly 1, so lengths
  // come straight from the prime table. Tests change what they need from here.
  MRS::GeneratorSettings At48k(int seed)
  {
    MRS::GeneratorSettings gs;
    gs.sampleRate = 48000;
    gs.size = 0.475;
    gs.seed = seed;
    gs.spareValue = 0;
    return gs;
  }

  // Gives the position of a length in the table, or -1 if it is not there. The binary search
  // relies on the table being in ascending order.
  int IndexOfPrime(int length)
  {
    auto const& v = MPrimeTable::Values;
    auto at = std::lower_bound(v.begin(), v.end(), length);
    return at != v.end() && *at == length ? int(at - v.begin()) : -1;
  }
} // namespace

TEST(RSGeneration, MatchesTheReferenceOverSettingsOrdersWidthsAndChannels)
{
  std::vector<OracleCase> cases;
  {
    OracleCase c{At48k(7), 64, 16, 16, 2}; // scale 1, channel 1 copies everything
    cases.push_back(c);
  }
  {
    OracleCase c{At48k(12345), 256, 256, 256, 3};
    c.gs.sampleRate = 44100;
    c.gs.size = 0.7;
    c.gs.seedWithIndex = 1;
    c.gs.delayWidth = 0.5;
    c.gs.coefficientAWidth = 0.5;
    c.gs.coefficientBWidth = 0.3;
    c.gs.delayShape = 1;
    c.gs.coefficientAShape = -1;
    c.gs.coefficientBShape = 0.5;
    c.gs.delayOrder = MRS::Order::Up2Sets;
    c.gs.coefficientAOrder = MRS::Order::Down3Sets;
    c.gs.coefficientBOrder = MRS::Order::Up4Sets;
    c.gs.length = 2.5;
    cases.push_back(c);
  }
  {
    // No A coefficients at all, together with a negative seed and independent delays, so the empty
    // list takes part in the comparison too.
    OracleCase c{At48k(-1), 100, 0, 5, 4};
    c.gs.sampleRate = 96000;
    c.gs.fixedRate = 1;
    c.gs.size = 0.2;
    c.gs.independentDelays = 1;
    c.gs.delayWidth = 0.8;
    c.gs.delayOrder = MRS::Order::Down;
    c.gs.delayMin = 0.1;
    c.gs.delayMax = 0.3;
    c.gs.coefficientBWidth = 1;
    c.gs.coefficientBOrder = MRS::Order::Down2Sets;
    cases.push_back(c);
  }
  for (double size : {0.475, 0.6}) // a range of 0: duplicates step on at scale 1, not at another scale
  {
    OracleCase c{At48k(99), 40, 3, 0, 2};
    c.gs.size = size;
    // Equal limits leave one table index to draw from, so all 40 delays start as duplicates.
    c.gs.delayMin = c.gs.delayMax = 0.5;
    c.gs.delayWidth = 1;
    c.gs.coefficientAWidth = 1;
    c.gs.delayOrder = MRS::Order::Up3Sets;
    cases.push_back(c);
  }
  {
    OracleCase c{At48k(2024), 256, 8, 8, 8}; // long lengths above 10006 stay unrounded; the bound applies
    c.gs.sampleRate = 192000;
    c.gs.size = 1.0;
    c.gs.delayWidth = 0.99;
    c.gs.delayOrder = MRS::Order::Down4Sets;
    c.gs.length = 1e-6;
    cases.push_back(c);
  }
  // All cases go to the interpreter in one run, and the answers come back in the same order.
  std::vector<std::vector<Channel>> expected = Oracle(cases);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    OracleCase const& c = cases[i];
    std::vector<Channel> got = Generate(c.gs, c.delays, c.a, c.b, c.channels);
    ASSERT_EQ(expected[i].size(), got.size());
    for (std::size_t ch = 0; ch < got.size(); ++ch)
    {
      EXPECT_EQ(got[ch].delays, expected[i][ch].delays) << "case " << i << " channel " << ch;
      EXPECT_EQ(got[ch].a, expected[i][ch].a) << "case " << i << " channel " << ch;
      EXPECT_EQ(got[ch].b, expected[i][ch].b) << "case " << i << " channel " << ch;
      EXPECT_EQ(got[ch].decay, expected[i][ch].decay) << "case " << i << " channel " << ch;
      // The final random state must agree as well: an extra or missing draw shows here even if the
      // lists happen to match.
      EXPECT_EQ(got[ch].random, expected[i][ch].random) << "case " << i << " channel " << ch;
    }
  }
}

TEST(RSGeneration, EqualInputsGiveEqualListsAndAnotherSeedChangesAllThree)
{
  MRS::GeneratorSettings gs = At48k(5);
  // At half width channel 1 mixes channel 0's values with fresh ones, so the seed has to act on
  // both channels.
  gs.delayWidth = gs.coefficientAWidth = gs.coefficientBWidth = 0.5;
  std::vector<Channel> one = Generate(gs, 32, 32, 32, 2), two = Generate(gs, 32, 32, 32, 2);
  EXPECT_TRUE(one == two);
  gs.seed = 6;
  std::vector<Channel> other = Generate(gs, 32, 32, 32, 2);
  for (int c = 0; c < 2; ++c)
  {
    EXPECT_NE(other[c].delays, one[c].delays);
    EXPECT_NE(other[c].a, one[c].a);
    EXPECT_NE(other[c].b, one[c].b);
  }
}

TEST(RSGeneration, UnchangedSettingsReturnFalseYetResetTheCursorsAndTheStateSoInitializeReplays)
{
  Network network(6, 4, 2);
  MRS::Settings s;
  MRS::GeneratorSettings gs = At48k(3);
  ASSERT_TRUE(s.Generate(network.root, gs, 0, nullptr));
  Channel const before = Of(s);
  // Initializing takes values from the pools and draws from the record, which moves the cursors
  // and the random state that the next Generate has to put back.
  network.root.Initialize(0, s);
  std::vector<double> const first = network.root.Taken;

  EXPECT_FALSE(s.Generate(network.root, gs, 0, nullptr));
  // Cursors count up from 0, so a sum of 0 means that all three are back at the start.
  EXPECT_EQ(s.delayCursor + s.coefficientACursor + s.coefficientBCursor, 0);
  EXPECT_TRUE(Of(s) == before);
  network.root.Taken.clear();
  network.root.Initialize(0, s);
  EXPECT_EQ(network.root.Taken, first) << "values and the record's draw replay";

  // Not compared: channelCount. Doubles within 1e-10, flags by their truth.
  gs.channelCount = 8;
  // 5e-11 lies inside the tolerance of 1e-10, while the "length" change below, 1e-9, lies well
  // outside it.
  gs.length += 5e-11;
  gs.size -= 5e-11;
  EXPECT_FALSE(s.Generate(network.root, gs, 0, nullptr));
  gs.fixedRate = 0;
  EXPECT_FALSE(s.Generate(network.root, gs, 0, nullptr));

  // The lambdas capture nothing and so convert to plain function pointers, which keeps the table a
  // simple array.
  struct Change
  {
    char const* name;
    void (*apply)(MRS::GeneratorSettings&);
  };
  Change const changes[] = {
      {"length", [](MRS::GeneratorSettings& g) { g.length += 1e-9; }},
      {"spareValue", [](MRS::GeneratorSettings& g) { g.spareValue = 12; }},
      {"dampHighStep", [](MRS::GeneratorSettings& g) { g.dampHighStep = 2; }},
      {"dampLow", [](MRS::GeneratorSettings& g) { g.dampLow = 1; }},
      {"complexity", [](MRS::GeneratorSettings& g) { g.complexity = 5; }},
      {"coefficientBOrder", [](MRS::GeneratorSettings& g) { g.coefficientBOrder = 3; }},
      {"dampHighGain", [](MRS::GeneratorSettings& g) { g.dampHighGain = -3; }},
      {"seedWithIndex", [](MRS::GeneratorSettings& g) { g.seedWithIndex = 2; }},
  };
  for (Change const& change : changes)
  {
    MRS::GeneratorSettings changed = gs;
    change.apply(changed);
    // Three steps for each change: the new settings regenerate, repeating them does not, and going
    // back to gs regenerates again. The last step also restores the record, so each change is
    // tested alone.
    EXPECT_TRUE(s.Generate(network.root, changed, 0, nullptr)) << change.name;
    EXPECT_EQ(s.complexity, changed.complexity) << "the settings are copied";
    EXPECT_FALSE(s.Generate(network.root, changed, 0, nullptr)) << change.name;
    EXPECT_TRUE(s.Generate(network.root, gs, 0, nullptr)) << change.name;
  }
  // Another tree (other requirements) regenerates.
  network.root.Needs.delayCount = 7;
  // The settings are the same as in the call before; the changed requirement by itself has to
  // trigger the new lists.
  EXPECT_TRUE(s.Generate(network.root, gs, 0, nullptr));
  EXPECT_EQ(s.delays.GetCount(), 7);
  EXPECT_EQ(s.requirements.delayCount, 7);
}

TEST(RSGeneration, DecayIsLnOneThousandthOverRateTimesLengthAtLeastOne)
{
  struct Row
  {
    double rate, length;
  };
  // The product of rate and length is held at 1 or more, which keeps the division finite for a
  // rate or length of 0. 44100 × 2.5 gives 110250 samples and a decay of about -6.27e-5 per
  // sample; 48000 × 1e-6 = 0.048 is raised to 1 and gives ln(0.001), about -6.91.
  for (Row r : {Row{48000, 1}, Row{44100, 2.5}, Row{48000, 1e-6}, Row{0, 1}, Row{96000, 0.0}})
  {
    MRS::GeneratorSettings gs = At48k(1);
    gs.sampleRate = r.rate;
    gs.length = r.length;
    double decay = Generate(gs, 1, 0, 0, 1)[0].decay;
    EXPECT_EQ(decay, std::log(0.001) / std::max(1.0, r.rate * r.length)) << r.rate << " " << r.length;
  }
  EXPECT_EQ(MRS::LnOneThousandth, std::log(0.001));
}

TEST(RSGeneration, AtScaleOneEveryLengthIsATablePrimeFromTheRangeAndDuplicatesStepOn)
{
  // The full range, a narrow one and a single index. From 0.2 to 0.25 the indices are 245 to 307,
  // far fewer than the 256 delays wanted, so stepping on is unavoidable.
  for (auto [low, high] : {std::pair{0.0, 1.0}, std::pair{0.2, 0.25}, std::pair{0.5, 0.5}})
  {
    MRS::GeneratorSettings gs = At48k(17);
    gs.delayMin = low;
    gs.delayMax = high;
    // The index checks below hold at scale 1 only, so the scale is confirmed first.
    EXPECT_EQ(MRS::DelayScale(gs), 1.0);
    std::vector<int> delays = Generate(gs, 256, 0, 0, 1)[0].delays;
    int const p = int(low * 1229), r = int(high * 1229) - p;
    std::set<int> distinct(delays.begin(), delays.end());
    EXPECT_EQ(distinct.size(), delays.size()) << "no length twice";
    for (int d : delays)
    {
      int index = IndexOfPrime(d);
      // Also rejects a length that is not in the table, as its index of -1 lies below any p.
      EXPECT_GE(index, p) << d;
      // A duplicate moves on to later primes, and with 256 delays it can meet at most 255 taken
      // ones. For the narrow range that allows indices up to 245 + 62 + 255 = 562.
      EXPECT_LE(index, p + r + 255) << d;
    }
    if (r == 0)
    {
      // The index is int(0.5 × 1229) = 614, so the delays occupy 614 to 869 without a gap.
      EXPECT_EQ(*distinct.rbegin(), MPrimeTable::Values[p + 255]) << "256 draws of one index fill 256 primes";
    }
  }
}

TEST(RSGeneration, OtherScalesRoundProductsUpToPrimesAndLeaveLongOnesUnrounded)
{
  MRS::GeneratorSettings gs = At48k(8);
  gs.sampleRate = 96000;
  gs.size = 1.0; // scale 4.1
  std::vector<int> delays = Generate(gs, 256, 0, 0, 1)[0].delays;
  int shortOnes = 0, longOnes = 0;
  for (int d : delays)
  {
    // Some table prime t gives d: round_up(t × 4.1), unrounded above 10006.
    bool found = false;
    // Runs 256 entries past the primes below 10000, since duplicates may step beyond the drawn
    // range. As an example, 11 × 4.1 = 45.1 becomes 45 and then the prime 47, while 2441 × 4.1 =
    // 10008.1 stays 10008.
    for (int i = 0; i < MPrimeTable::CountBelow10000 + 256 && !found; ++i)
      found = MPrimeTable::RoundUp(int(std::nearbyint(MPrimeTable::Values[i] * 4.1))) == d;
    EXPECT_TRUE(found) << d;
    if (d <= 10006)
    {
      ++shortOnes;
      EXPECT_GE(IndexOfPrime(d), 0) << d;
    }
    else
      ++longOnes;
  }
  // Both kinds must occur, or one half of the rule would go untested.
  EXPECT_GT(shortOnes, 0);
  EXPECT_GT(longOnes, 0);
}

TEST(RSGeneration, ChannelOneCopiesAtWidthZeroAndDrawsAFreshSetAtWidthOne)
{
  MRS::GeneratorSettings gs = At48k(41);
  std::vector<Channel> same = Generate(gs, 64, 64, 64, 2);
  EXPECT_EQ(same[1].delays, same[0].delays);
  EXPECT_EQ(same[1].a, same[0].a);
  EXPECT_EQ(same[1].b, same[0].b);

  gs.delayWidth = 1;
  gs.coefficientAWidth = 1;
  std::vector<Channel> fresh = Generate(gs, 64, 64, 64, 2);
  // Widths act from channel 1 on; channel 0 is the same at any width.
  EXPECT_EQ(fresh[0].delays, same[0].delays);
  EXPECT_NE(fresh[1].delays, fresh[0].delays);
  for (int d : fresh[1].delays)
    EXPECT_GE(IndexOfPrime(d), 0) << "a fresh set at scale 1";
  EXPECT_NE(fresh[1].a, fresh[0].a);
  // The B width is still 0, so this list is copied although the other two are fresh.
  EXPECT_EQ(fresh[1].b, fresh[0].b);

  // Half width: the midpoints between the fresh list and the previous channel's.
  gs.coefficientAWidth = 0.5;
  std::vector<Channel> half = Generate(gs, 64, 64, 64, 2);
  // Each value lies halfway from channel 0's to the fresh one: 0.2 and 0.6 would give 0.4. The sum
  // is done in double and rounded to float once, which the exact comparison depends on.
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(half[1].a[i], float(double(fresh[0].a[i]) + (double(fresh[1].a[i]) - fresh[0].a[i]) * 0.5)) << i;
}

TEST(RSGeneration, DerivedDelaysStayWithinTheBoundOverEightChannelsWhileChannelsZeroAndOneAreUnchanged)
{
  std::vector<OracleCase> cases;
  // 24 seeds at two sizes make 48 cases, enough for some derived delays to run into the bound.
  for (int seed = 1; seed <= 24; ++seed)
    for (double size : {0.475, 0.9})
    {
      OracleCase c{At48k(seed * 7919), 256, 0, 0, 8};
      c.gs.size = size;
      c.gs.delayWidth = 0.99;
      c.unlimited = true;
      cases.push_back(c);
    }
  std::vector<std::vector<Channel>> unlimited = Oracle(cases);
  ASSERT_EQ(unlimited.size(), cases.size());
  int bounded = 0;
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    int const limit = MRS::DerivedDelayLimit(MRS::DelayScale(cases[i].gs));
    std::vector<Channel> got = Generate(cases[i].gs, 256, 0, 0, 8);
    // Channels 0 and 1 must equal the reference without the bound, so the limit may change lists
    // from channel 2 on only.
    EXPECT_EQ(got[0].delays, unlimited[i][0].delays) << i;
    EXPECT_EQ(got[1].delays, unlimited[i][1].delays) << i;
    for (int c = 0; c < 8; ++c)
      for (int d : got[c].delays)
        ASSERT_LE(d, limit) << "case " << i << " channel " << c;
    // Counts the channels whose lists the bound changed; the check after the loops makes sure
    // there was at least one, so the limit test is not passed by short delays alone.
    for (int c = 2; c < 8; ++c)
      bounded += got[c].delays != unlimited[i][c].delays;
  }
  EXPECT_GT(bounded, 0) << "the searched seeds reach the bound";

  // 64 channels (third-order ambisonics) stay within int and the bound too.
  MRS::GeneratorSettings gs = At48k(5);
  gs.delayWidth = 0.99;
  gs.sampleRate = 768000;
  gs.size = 1.0;
  int const limit = MRS::DerivedDelayLimit(MRS::DelayScale(gs));
  // At scale 32.8 the longest prime gives 12437 × 32.8 = 407933.6, so 407934; doubled, the limit
  // is 815868, as lengths this long are not rounded up.
  EXPECT_EQ(limit, MPrimeTable::RoundUp(2 * MPrimeTable::RoundUp(int(std::nearbyint(12437 * 32.8)))));
  for (Channel const& c : Generate(gs, 256, 0, 0, 64))
    for (int d : c.delays)
      ASSERT_TRUE(d >= 2 && d <= limit) << d;
}

TEST(RSGeneration, OrderingSortsStablyAndDealsSets)
{
  auto delaysOrdered = [](std::vector<int> values, int order) {
    MRS::Settings::DelayList list;
    for (int v : values)
      list.Add(v);
    MRS::ApplyOrder(list, order);
    std::vector<int> result;
    for (auto v : list)
      result.push_back(int(v));
    return result;
  };
  std::vector<int> const seven{4, 7, 1, 6, 3, 5, 2};
  // The sorted values are dealt in turn into two sets of h = 7 / 2 = 3: 1 3 5 and 2 4 6. The 7
  // that is left over stays at the end.
  EXPECT_EQ(delaysOrdered(seven, MRS::Order::Up2Sets), (std::vector<int>{1, 3, 5, 2, 4, 6, 7}));
  EXPECT_EQ(delaysOrdered(seven, MRS::Order::Up4Sets), (std::vector<int>{1, 2, 3, 4, 5, 6, 7})) << "h = 1: sorted";
  // Here h = 7 / 3 = 2: the descending values go into the sets 7 4, 6 3 and 5 2, followed by the
  // leftover 1.
  EXPECT_EQ(delaysOrdered(seven, MRS::Order::Down3Sets), (std::vector<int>{7, 4, 6, 3, 5, 2, 1}));
  EXPECT_EQ(delaysOrdered({5, 1, 4, 2, 3}, MRS::Order::Down2Sets), (std::vector<int>{5, 3, 4, 2, 1}));
  EXPECT_EQ(delaysOrdered(seven, MRS::Order::Random), seven);
  EXPECT_EQ(delaysOrdered(seven, 9), seven) << "values outside the table change nothing";
  EXPECT_EQ(delaysOrdered(seven, -1), seven);

  // Magnitude orders against Python's stable sorted(key=abs), ties in their original order.
  std::vector<float> values{0.5f, -0.25f, -0.5f, 0.25f, 0.0f, -0.0f, 1.0f, -1.0f, 0.125f, -0.75f, 0.75f, 0.5f};
  // The values go out as bits, so that 0.0 and -0.0 remain distinguishable.
  std::string text;
  for (float v : values)
    text += MOracleFormat::BitsHex(v) + " ";
  MPythonOracle oracle = MPythonOracle::Inline(
      "import struct, sys\n"
      "v = [struct.unpack('<f', struct.pack('<I', int(w, 16)))[0] for w in sys.stdin.read().split()]\n"
      "bits = lambda x: '%x' % struct.unpack('<I', struct.pack('<f', x))[0]\n"
      "print(' '.join(map(bits, sorted(v, key=abs))))\n"
      "print(' '.join(map(bits, sorted(v, key=abs, reverse=True))))\n");
  oracle.Input(text);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  // Must follow the order of the script's two print lines, as both are read from one stream of
  // words.
  for (int order : {int(MRS::Order::Up), int(MRS::Order::Down)})
  {
    MRS::Settings::CoefficientList list;
    for (float v : values)
      list.Add(v);
    MRS::ApplyOrder(list, order);
    for (float v : list)
    {
      std::string word;
      answer >> word;
      // Compared as bits, because as floats 0.0 and -0.0 are equal and a swapped tie between them
      // would go unnoticed.
      EXPECT_EQ(MOracleFormat::BitsHex(v), word) << "order " << order;
    }
  }
}

TEST(RSGeneration, NothingIsAllocatedOnceThePoolsAreReserved)
{
  // Without a working counter the final count of 0 would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // Not the Network used elsewhere, whose log can allocate and would be counted.
  Needing network;
  network.Needs = {.coefficientACount = 256, .coefficientBCount = 256, .delayCount = 256};
  MRS::Settings first, second;
  first.Reserve(256, 256, 256);
  second.Reserve(256, 256, 256);
  MRS::GeneratorSettings gs = At48k(77);
  gs.delayWidth = gs.coefficientAWidth = gs.coefficientBWidth = 0.5;
  gs.delayOrder = MRS::Order::Up2Sets;
  gs.coefficientAOrder = MRS::Order::Down;
  gs.coefficientBOrder = MRS::Order::Up3Sets;
  // Created after the reservations, so their allocations stay out of the count.
  MAllocationCounter counter;
  for (int seed = 0; seed < 4; ++seed)
  {
    // A new seed each round makes both records really generate; with equal settings the call would
    // return early and test nothing.
    gs.seed = seed;
    EXPECT_TRUE(first.Generate(network, gs, 0, nullptr));
    EXPECT_TRUE(second.Generate(network, gs, 1024, &first));
  }
  network.Needs.delayCount = 100; // a smaller tree keeps the storage
  EXPECT_TRUE(first.Generate(network, gs, 0, nullptr));
  EXPECT_EQ(counter.GetCount(), 0);
  // Shrinking to 100 delays must not give storage back, or the next larger network would have to
  // allocate again.
  EXPECT_GE(first.delays.GetCapacity(), 256);
}
