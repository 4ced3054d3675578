// The sub-plug-in host: children made by creators get the life cycle, unique full names, the meters and the gain
// and level reports, block size and sleep on silence.

#include "ModularTestModules.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "parameters/ParameterTestSupport.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace ModularTesting;

namespace
{
  // Decodes by the string's size, so the accented and Cyrillic names in the tests below arrive as
  // real characters, not as single bytes.
  MStringT<60> U(std::string const& text)
  {
    return MStringDetail::DecodeUtf8Lenient(text.data(), text.size());
  }

  /// A grid set up at 48 kHz with the meters on.
  struct MeteredGrid
  {
    // The order matters: NextModule is what Put builds the child from, the meter flag is set
    // before the holder exists, and the sample rate must be in place before Setup passes it on.
    // NextModule keeps its value between calls, so it is written here even for the default
    // configuration.
    explicit MeteredGrid(ModuleConfig config = {})
    {
      NextModule = config;
      grid.fxOptions |= MAudioPluginWithFX::fxMeters;
      slot = grid.Put(0, 0, "One");
      grid.HostSampleRate = 48000.0;
      grid.Setup();
    }
    TestGrid grid;
    // Points to the holder that the grid made in cell (0, 0). It is valid as long as the grid
    // lives and nothing else is put in that cell.
    MAudioPluginModular::MModularSubPlugin* slot = nullptr;
  };

  /// Entries of the host's list under `prefix`, by their full names.
  std::vector<std::string> EntriesUnder(MAudioPluginBase& host, std::string const& prefix)
  {
    std::vector<std::string> names;
    for (int i = 0; i < host.GetAutomationCount(); ++i)
    {
      std::string name = Text(host.GetAutomationName(i));
      if (name.rfind(prefix, 0) == 0)
        names.push_back(name);
    }
    return names;
  }
}

TEST(MAudioPluginWithFX, ChildrenReceiveTheLifeCycle)
{
  ModuleConfig config;
  // NextModule stays in force for both Put calls, so both children miss the same file. The count
  // of 2 below shows that equal paths are not merged.
  config.missingFile = "Plate/Medium 01.flac";
  NextModule = config;
  TestGrid grid;
  auto* a = grid.Put(0, 0, "One");
  auto* b = grid.Put(1, 3, "One");
  EXPECT_EQ(ModuleOf(*a).Parent, &grid);
  EXPECT_TRUE(ModuleOf(*a).IsSubPlugin());

  grid.HostSampleRate = 44100.0;
  grid.Setup();
  EXPECT_EQ(ModuleOf(*a).Setups, 1);
  EXPECT_EQ(ModuleOf(*b).Setups, 1);
  EXPECT_EQ(ModuleOf(*a).HostIndex, 0);
  // The index counts children, not cells: the child in cell (1, 3) is the second one and gets 1.
  EXPECT_EQ(ModuleOf(*b).HostIndex, 1);
  // Compared with the host's SampleRate, not with the HostSampleRate set above: the child gets the
  // rate the host itself works at.
  EXPECT_DOUBLE_EQ(ModuleOf(*b).SampleRate, grid.SampleRate);

  MStringList missing;
  grid.GetMissingFileList(missing);
  EXPECT_EQ(missing.GetCount(), 2);

  grid.LoadUpdate();
  EXPECT_EQ(ModuleOf(*a).LoadUpdates, 1);

  MPointerList<MAudioPlugin, 0> list;
  grid.GetAudioPluginList(list);
  // The host comes first in its own list, followed by its two children.
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list[0], &grid);
  EXPECT_EQ(list[2], b->plugin);
}

TEST(MAudioPluginWithFX, EmptyHostAnswersNeutrally)
{
  TestGrid grid;
  EXPECT_EQ(grid.GetSilenceDetectionSamples(), 0);
  EXPECT_TRUE(grid.IsFinishedReady());
  MPointerList<MAudioPlugin, 0> list;
  grid.GetAudioPluginList(list);
  EXPECT_EQ(list.GetCount(), 1);
  float gain = 0.0f;
  float* gains[1] = {&gain};
  // The host reports about itself and has no children, so there is no holder to find. These two
  // calls have no expectation; they pass by returning.
  grid.ProcessGainReport(&grid, gains, 1, 1);
  grid.ProcessLevelDetectorReport(&grid, gains, 1, 1);
}

// Among the relevant children the host takes the longest silence time, is finished when all of
// them are, and can sleep when all of them offer it. With 100 and 300 samples it answers 300; with
// 500 and 300 it answers 500, unless the first child is disabled or an instrument, which leaves
// 300.
TEST(MAudioPluginWithFX, SleepOnSilenceAsksTheRelevantChildren)
{
  struct Case
  {
    int silenceA, silenceB;
    bool finishedA, instrumentA;
    bool enabledA, offersA;
    int samples;
    bool finishedReady;
    bool sleepAvailable;
  };
  // The last row changes nothing but the offer: both children count, and one that doesn't offer
  // sleep is enough to rule it out for the host.
  Case const cases[] = {
      {100, 300, true, false, true, true, 300, true, true},
      {500, 300, false, false, true, true, 500, false, true},
      // A disabled child is not relevant: its answers count for nothing.
      {500, 300, false, false, false, false, 300, true, true},
      // An instrument child neither.
      {500, 300, false, true, true, false, 300, true, true},
      {100, 300, true, false, true, false, 300, true, false},
  };
  for (Case const& c : cases)
  {
    ModuleConfig a;
    a.silenceSamples = c.silenceA;
    a.finishedReady = c.finishedA;
    a.offersSleep = c.offersA;
    a.structureBits = c.instrumentA ? MAudioPlugin::Instrument : 0;
    NextModule = a;
    TestGrid grid;
    auto* slotA = grid.Put(0, 0, "One");
    // The second child keeps the defaults for finishing and for offering sleep. In the rows where
    // it alone counts both answers are true, so those defaults must stay true.
    ModuleConfig b;
    b.silenceSamples = c.silenceB;
    NextModule = b;
    grid.Put(0, 1, "One");
    slotA->enabled.SetState(c.enabledA ? 1 : 0);
    EXPECT_EQ(slotA->IsRelevantForSleepOnSilence(), c.enabledA && !c.instrumentA);
    EXPECT_EQ(grid.GetSilenceDetectionSamples(), c.samples) << c.silenceA;
    EXPECT_EQ(grid.IsFinishedReady(), c.finishedReady) << c.silenceA;
    // Support is switched on by hand before the detection runs, so the result depends on what the
    // children offer.
    grid.FeatureSwitches |= MAudioPlugin::SleepOnSilenceSupported;
    grid.PerformDetectSleepOnSilenceAvailable();
    EXPECT_EQ(grid.HasFeatureSwitch(MAudioPlugin::SleepOnSilenceAvailable), c.sleepAvailable) << c.silenceA;
  }
}

// The limit is the smallest of the host's block size and the children's requests, and never less
// than 1. A host of 1024 with children of 64 and 512 gives 64; a host of 256 with two children of
// 1024 stays at 256; a request of 0 gives 1.
TEST(MAudioPluginWithFX, BlockSizeFollowsTheSmallestChild)
{
  struct Case
  {
    int host;
    int childA;
    int childB;
    int limit;
  };
  Case const cases[] = {{1024, 64, 512, 64}, {256, 1024, 1024, 256}, {1024, 1, 512, 1},
                        {1024, 0, 512, 1},   {1, 1024, 1024, 1},     {1024, 2, 2048, 2}};
  for (Case const& c : cases)
  {
    TestGrid grid;
    ModuleConfig config;
    config.requestedBlockSize = c.childA;
    NextModule = config;
    grid.Put(0, 0, "One");
    config.requestedBlockSize = c.childB;
    NextModule = config;
    grid.Put(0, 1, "One");
    grid.HostMaxBlockSize = c.host;
    grid.UpdateMaxBlockSize();
    EXPECT_EQ(grid.MaxBlockSize, c.limit) << c.host << " " << c.childA << " " << c.childB;
  }
}

TEST(MAudioPluginWithFX, MetersJoinTheHostListOnlyWhenAsked)
{
  struct Case
  {
    bool meters;
    std::uint32_t bits;
    std::vector<std::string> expected;
  };
  // These four entries appear whenever the meters are on, whatever the structure bits say. The
  // comparison is by vector, so their order counts too.
  std::vector<std::string> const four = {"One 1 - Meters - In", "One 1 - Meters - In dB", "One 1 - Meters - Out",
                                         "One 1 - Meters - Out dB"};
  std::vector<Case> cases = {
      {false, 0x60, {}}, {true, 0, four}, {true, 0x20, four}, {true, 0x40, four}, {true, 0x60, four},
  };
  // Bit 0x20 adds the gain reduction entry and 0x40 the level detector entry; with both set, gain
  // reduction comes first. The indices point into the list above, so a row inserted there shifts
  // them.
  cases[2].expected.push_back("One 1 - Meters - Gain reduction");
  cases[3].expected.push_back("One 1 - Meters - Level detector");
  cases[4].expected.push_back("One 1 - Meters - Gain reduction");
  cases[4].expected.push_back("One 1 - Meters - Level detector");
  for (Case const& c : cases)
  {
    ModuleConfig config;
    config.structureBits = c.bits;
    NextModule = config;
    TestGrid grid;
    // The flag is set before Put, because the entries are looked up with no further setup once the
    // child has been placed.
    if (c.meters)
      grid.fxOptions |= MAudioPluginWithFX::fxMeters;
    grid.Put(0, 0, "One", 1);
    std::vector<std::string> names = EntriesUnder(grid, "One 1 - Meters");
    EXPECT_EQ(names, c.expected) << c.meters << " " << c.bits;
    // The slot's own switches follow the meters.
    EXPECT_EQ(EntriesUnder(grid, "One 1 - Enabled").size(), 1u);
    EXPECT_EQ(EntriesUnder(grid, "One 1 - Bank").size(), 1u);
  }
}

TEST(MAudioPluginWithFX, SilentBlockFeedsZeroAndTheMeterFloor)
{
  MeteredGrid f;
  std::vector<float> zeros(64, 0.0f);
  float* channels[2] = {zeros.data(), zeros.data()};
  // From a meter at rest, a silent block feeds exactly 0 and −200 dB.
  f.slot->meterIn.SetEditedAndProcessing(0.0);
  f.slot->meterInDb.SetEditedAndProcessing(-80.0);
  f.slot->ProcessMetersSrc(channels, 64, 2);
  EXPECT_EQ(f.slot->meterIn.GetEditedValue(), 0.0);
  EXPECT_EQ(f.slot->meterInDb.GetEditedValue(), -80.0) << "-200 dB held at the floor";

  // Without fxMeters, or without channel 0, nothing moves.
  std::vector<float> loud(64, 0.5f);
  float* loudChannels[2] = {loud.data(), loud.data()};
  float* noFirst[2] = {nullptr, loud.data()};
  // Channel 1 is loud here, yet a missing channel 0 ends the whole measurement. The gain and level
  // reports differ: they skip a null channel and read the others.
  f.slot->ProcessMetersSrc(noFirst, 64, 2);
  f.slot->ProcessMetersSrc(nullptr, 64, 2);
  EXPECT_EQ(f.slot->meterIn.GetEditedValue(), 0.0);
  // The complement is computed as an int, so the cast brings it back to the width of the flags.
  // Both channels are loud in the next call, so the cleared flag alone keeps the meter at 0.
  f.grid.fxOptions &= std::uint8_t(~MAudioPluginWithFX::fxMeters);
  f.slot->ProcessMetersSrc(loudChannels, 64, 2);
  EXPECT_EQ(f.slot->meterIn.GetEditedValue(), 0.0);
}

// The peak comes from every sample of every channel, whichever part of the scan (groups of sixteen, of four, the
// single rest) holds it; a NaN sample leaves the peak alone.
TEST(MAudioPluginWithFX, MeterPeakReadsEverySampleOfEveryChannel)
{
  MeteredGrid f;
  // The meter shows the square root of the peak, so a peak of 0.5 reads about 0.707.
  double const expected = std::sqrt(double(0.5f));
  // The lengths mix the parts of the scan: 37 is two groups of sixteen, one of four and a single
  // sample; 15 is three groups of four and three singles; 3 is singles alone.
  for (int frames : {1, 3, 4, 5, 15, 16, 17, 21, 37, 64})
    for (int at : {0, frames / 2, frames - 1})
      for (int channel : {0, 1})
      {
        // The background stays below 0.5 in magnitude in both channels, so missing the planted
        // sample would give at most the square root of 0.25, which is 0.5.
        std::vector<float> a(std::size_t(frames), 0.25f), b(std::size_t(frames), -0.125f);
        std::vector<float>& peak = channel == 0 ? a : b;
        // The peak is negative, so the scan has to compare magnitudes.
        peak[std::size_t(at)] = -0.5f;
        std::vector<float>& other = channel == 0 ? b : a;
        // The NaN goes into the channel without the peak, at the mirrored position, so it never
        // overwrites the peak. With one frame that channel holds nothing but the NaN.
        other[std::size_t(frames - 1 - at)] = std::nanf("");
        float* channels[2] = {a.data(), b.data()};
        // Back to rest for each combination, so that this block alone decides the reading.
        f.slot->meterIn.SetEditedAndProcessing(0.0);
        f.slot->ProcessMetersSrc(channels, frames, 2);
        EXPECT_EQ(f.slot->meterIn.GetEditedValue(), expected)
            << frames << " frames, peak at " << at << " of channel " << channel;
      }
}

TEST(MAudioPluginWithFX, GainAndLevelReports)
{
  ModuleConfig config;
  // Both bits are needed, since the gain reduction and level detector meters belong to children
  // that declare them.
  config.structureBits = MAudioPlugin::ReportsGainReduction | MAudioPlugin::HasLevelDetector;
  MeteredGrid f(config);
  MAudioPlugin& child = *f.slot->plugin;

  // No gain array: a factor of 1, no reduction.
  f.grid.ProcessGainReport(&child, nullptr, 64, 2);
  EXPECT_EQ(f.slot->meterGainReduction.GetEditedValue(), 0.0);

  // Half gain on the second channel: about −6 dB shows at once.
  std::vector<float> unity(64, 1.0f), half(64, 1.0f);
  // One sample in 128 is enough: the report takes the lowest gain over all frames and channels,
  // here 0.5, or about -6.02 dB.
  half[10] = 0.5f;
  float* gains[2] = {unity.data(), half.data()};
  f.grid.ProcessGainReport(&child, gains, 64, 2);
  EXPECT_NEAR(f.slot->meterGainReduction.GetEditedValue(), 20 * std::log10(0.5), 1e-9);

  std::vector<float> level(64, 0.0f);
  level[3] = -0.25f;
  // The null second channel is skipped. The level is the largest magnitude, shown as it is: -0.25
  // reads 0.25, without the square root that the input meter applies.
  float* levels[2] = {level.data(), nullptr};
  f.slot->meterLevelDetector.SetEditedAndProcessing(0.0);
  f.grid.ProcessLevelDetectorReport(&child, levels, 64, 2);
  EXPECT_DOUBLE_EQ(f.slot->meterLevelDetector.GetEditedValue(), 0.25);

  // A reporter that is not a child of this host reaches no holder.
  TestModule stranger(MPluginCreateParams("ModularTest", ""));
  // These levels gave 0.25 when the child reported them, so a meter that stays at 0 shows that the
  // stranger was not matched to the holder.
  f.slot->meterLevelDetector.SetEditedAndProcessing(0.0);
  f.grid.ProcessLevelDetectorReport(&stranger, levels, 64, 2);
  EXPECT_EQ(f.slot->meterLevelDetector.GetEditedValue(), 0.0);
}

// Runs a series of blocks through the output meters and compares them with a model in Python.
// State carries over from block to block, so one wrong step also disturbs the later ones. The
// meters are not reset first: the model's starting values, 1.0 and -80 dB, must match those of a
// fresh holder.
TEST(MAudioPluginWithFX, MetersFollowPythonsArithmetic)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  MeteredGrid f;
  // Blocks of (peak, frames): rises, falls over short and long blocks, silence.
  struct Block
  {
    float peak;
    int frames;
  };
  // The silent block of 24000 frames lasts half a second at 48 kHz: the linear meter shrinks by a
  // factor of exp(-0.5), about 0.61, and the dB meter falls by 20. The peak of 1.5 is above full
  // scale, so both meters stop at their upper limits, 1 and 0 dB.
  Block const blocks[] = {{0.5f, 64},    {0.1f, 64}, {0.1f, 4800},   {0.9f, 1}, {0.0f, 24000},
                          {0.003f, 512}, {1.5f, 32}, {0.25f, 48000}, {0.0f, 1}};
  std::ostringstream input;
  // Numbers travel as the hex of their bits, so no decimal rounding comes between the two sides.
  input << MOracleFormat::BitsHex(f.slot->plugin->SampleRate) << "\n";
  std::vector<std::string> ours;
  for (Block const& b : blocks)
  {
    std::vector<float> x(std::size_t(b.frames), 0.0f);
    // A single negative sample carries the peak. The integer division gives index 0 for a block of
    // one frame, so the index stays in range.
    x[std::size_t(b.frames) / 2] = -b.peak;
    float* channels[2] = {x.data(), x.data()};
    f.slot->ProcessMetersDst(channels, b.frames, 2);
    input << b.frames << " " << MOracleFormat::BitsHex(b.peak) << "\n";
    ours.push_back(MOracleFormat::BitsHex(f.slot->meterOut.GetEditedValue()) + " " +
                   MOracleFormat::BitsHex(f.slot->meterOutDb.GetEditedValue()));
  }
  // The model lets the old value fall by the length of the block, takes the larger of that and the
  // new peak, then clamps. The factor 8.685889638065037 is 20 / ln 10, which turns a natural
  // logarithm into decibels. The 1e-10 floor keeps the logarithm of silence finite, at -200 dB
  // before the clamp.
  MPythonOracle oracle = MPythonOracle::Inline(R"(
import math, struct, sys
def f64(h): return struct.unpack('<d', struct.pack('<Q', int(h, 16)))[0]
def f32(h): return struct.unpack('<f', struct.pack('<I', int(h, 16)))[0]
def hx(v): return '%x' % struct.unpack('<Q', struct.pack('<d', v))[0]
lines = sys.stdin.read().split('\n')
fs = f64(lines[0])
decay = math.exp(-1 / fs)
fall = 40 / fs
vol, db = 1.0, -80.0
for line in lines[1:]:
    if not line: continue
    n, p = line.split()
    n, p = int(n), f32(p)
    vol = min(max(max(vol * decay ** n, math.sqrt(max(p, 0.0))), 0.0), 1.0)
    db = min(max(max(db - n * fall, math.log(max(p, 1e-10)) * 8.685889638065037), -80.0), 0.0)
    print(hx(vol), hx(db))
)");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  for (std::size_t i = 0; i < ours.size(); ++i)
  {
    // The model prints one line per block in the order they were fed, so the answers are read in
    // step with our own.
    std::string vol, db;
    answer >> vol >> db;
    double const expectedVol = MOracleFormat::FromBitsHex<double>(vol);
    double const expectedDb = MOracleFormat::FromBitsHex<double>(db);
    std::istringstream mine(ours[i]);
    std::string myVol, myDb;
    mine >> myVol >> myDb;
    // The model clamps its value to at most 1, so the tolerance is 1e-12 here. It leaves room for
    // last-bit differences between the two maths libraries.
    EXPECT_NEAR(MOracleFormat::FromBitsHex<double>(myVol), expectedVol, 1e-12 * std::max(1.0, expectedVol)) << i;
    EXPECT_NEAR(MOracleFormat::FromBitsHex<double>(myDb), expectedDb, 1e-9) << i;
  }
}

// The meter and report calls must not touch the heap. The buffers are made before the counter
// starts, and the calls run 500 times, so an allocation that happens on some passes alone is
// caught too.
TEST(MAudioPluginWithFX, MeterPathsAllocateNothing)
{
  ModuleConfig config;
  config.structureBits = MAudioPlugin::ReportsGainReduction | MAudioPlugin::HasLevelDetector;
  MeteredGrid f(config);
  MAudioPlugin& child = *f.slot->plugin;
  std::vector<float> x(256, 0.25f), g(256, 0.5f);
  float* channels[2] = {x.data(), x.data()};
  float* gains[2] = {g.data(), g.data()};
  // Drained before the counter exists, so the draining itself is not counted.
  MParameterTesting::DrainGlobal();
  long long allocations = 0;
  {
    MAllocationCounter counter;
    for (int i = 0; i < 500; ++i)
    {
      // One sample changes on each pass, cycling from 0 to 0.6, so the blocks are not identical.
      x[std::size_t(i % 256)] = float(i % 7) * 0.1f;
      f.slot->ProcessMetersSrc(channels, 256, 2);
      f.slot->ProcessMetersDst(channels, 256, 2);
      f.grid.ProcessGainReport(&child, gains, 256, 2);
      f.grid.ProcessLevelDetectorReport(&child, channels, 256, 2);
    }
    // Read while the counter is still alive, and checked after its scope, so the checks' own
    // allocations stay out of the count.
    allocations = counter.GetCount();
  }
  // A count of 0 proves nothing if the counter doesn't work in this build.
  EXPECT_TRUE(MAllocationCounter::IsAvailable());
  EXPECT_EQ(allocations, 0);
  MParameterTesting::DrainGlobal();
}

// The result is the base, a space and the smallest number from 1 up whose whole name is not taken.
// Names are compared without regard to case or diacritics: "Mixér 1" takes number 1 from "Mixer",
// so the answer is "Mixer 2".
TEST(MAudioPluginWithFX, UniqueNamesUseTheLowestFreeNumber)
{
  struct Case
  {
    std::vector<char const*> taken;
    char const* base;
    char const* expected;
  };
  // In the row with "xMixer 2", "Mixer  2" and "Mixer2" none of the three takes number 2, so 2 is
  // the answer. The eleven-digit name doesn't fit a 32-bit integer and must not disturb the
  // search. An empty base keeps its separating space, so " 1" and " 2" lead to " 3".
  Case const cases[] = {
      {{}, "Equalizer", "Equalizer 1"},
      {{"Mixer 1", "mixer 2"}, "Mixer", "Mixer 3"},
      {{"Mixer 2"}, "Mixer", "Mixer 1"},
      {{"Mixer 1", "Mixer 3"}, "Mixer", "Mixer 2"},
      {{"Mixér 1"}, "Mixer", "Mixer 2"},
      {{"Mixer"}, "Mixer", "Mixer 1"},
      {{"Volume & Panorama 1"}, "Volume & Panorama", "Volume & Panorama 2"},
      // Only base + " " + k itself takes k: no leading zero, no other prefix, no digits run into the base.
      {{"Mixer 01", "Mixer 001"}, "Mixer", "Mixer 1"},
      {{"Mixer 1", "xMixer 2", "Mixer  2", "Mixer2"}, "Mixer", "Mixer 2"},
      {{"MIXÉR 1", "mixer 2", "Mixer 00000000003"}, "Mixer", "Mixer 3"},
      {{"Mixer 1", "Mixer 2", "Mixer 99999999999"}, "Mixer", "Mixer 3"},
      {{" 1", " 2"}, "", " 3"},
  };
  for (Case const& c : cases)
  {
    TestGrid grid;
    int slot = 0;
    // The name is overwritten after Put, so the holder carries exactly the text of the case,
    // whatever Put had given it.
    for (char const* name : c.taken)
      grid.Put(0, slot++, "One")->fullName = U(name);
    EXPECT_EQ(Text(grid.GetUniqueSubPluginFullName(U(c.base))), c.expected) << c.base;
  }
}

TEST(MAudioPluginWithFX, UniqueNamesFindTheGapAmongManyHolders)
{
  // Forty holders take 1 to 41 but 17 (number 30 in capitals): the lowest free number is the gap, then the next.
  TestGrid grid;
  int slot = 0;
  // Spreads the holders over distinct cells, six to a run: the 41st, at slot 40, goes to cell (4,
  // 6). A repeated cell would replace the earlier holder and free its number.
  auto put = [&](std::string const& name) {
    grid.Put(slot % 6, slot / 6, "One")->fullName = U(name);
    ++slot;
  };
  for (int k = 1; k <= 41; ++k)
    if (k != 17)
      put((k == 30 ? "MIXER " : "Mixer ") + std::to_string(k));
  EXPECT_EQ(Text(grid.GetUniqueSubPluginFullName(U("Mixer"))), "Mixer 17");
  // The gap is filled in lower case and still counts as taken, so 1 to 41 are all in use and the
  // next answer is 42.
  put("mixer 17");
  EXPECT_EQ(Text(grid.GetUniqueSubPluginFullName(U("Mixer"))), "Mixer 42");
}

TEST(MAudioPluginWithFX, UniqueNamesMatchAFoldingModel)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  // Each case: a base and the full names already taken; folding ignores ASCII case and diacritics only.
  std::vector<std::vector<std::string>> const cases = {
      {"Mixer", "Mixer 1", "mixer 2"},
      {"Mixer", "MIXER 1", "Mixer 3"},
      {"Équaliseur", "equaliseur 1", "Equaliseur 2", "ÉQUALISEUR 4"},
      {"Über", "uber 1", "Über 2"},
      {"Жук", "жук 1"},
      {"Ratio", "Ratio 10", "Ratio 1", "Ratio 2"},
      {"Señal", "senal 1", "Señal 2", "SEÑAL 3"},
      {"Å", "a 1", "å 2", "Å 3", "A 4"},
  };
  std::string input;
  for (auto const& c : cases)
  {
    // One line per case with tabs between the names, so a name in the table must not contain a tab
    // or a line break.
    for (std::size_t i = 0; i < c.size(); ++i)
      input += (i ? "\t" : "") + c[i];
    input += "\n";
  }
  // Marks are removed before the case is folded, so É becomes E and then e. Lowering is limited to
  // A to Z: "жук 1" therefore doesn't take number 1 from "Жук", and the answer stays "Жук 1".
  MPythonOracle oracle = MPythonOracle::Inline(R"(
import sys, unicodedata
def fold(s):
    s = ''.join(ch for ch in unicodedata.normalize('NFD', s) if unicodedata.category(ch) != 'Mn')
    return ''.join(chr(ord(ch) + 32) if 'A' <= ch <= 'Z' else ch for ch in s)
for line in sys.stdin.buffer.read().decode('utf-8').split('\n'):
    if not line: continue
    base, *taken = line.split('\t')
    folded = {fold(t) for t in taken}
    k = 1
    while fold(base + ' ' + str(k)) in folded: k += 1
    sys.stdout.buffer.write((base + ' ' + str(k) + '\n').encode('utf-8'))
)");
  oracle.Input(input);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream expected(oracle.Output());
  for (auto const& c : cases)
  {
    TestGrid grid;
    // Starts at 1 to pass over the base; the same index serves as the cell, so the holders don't
    // replace each other.
    for (std::size_t i = 1; i < c.size(); ++i)
      grid.Put(0, int(i), "One")->fullName = U(c[i]);
    std::string line;
    // Read as a whole line because the names contain a space. The lines come in the order of the
    // cases.
    std::getline(expected, line);
    EXPECT_EQ(Text(grid.GetUniqueSubPluginFullName(U(c[0]))), line) << c[0];
  }
}

TEST(MAudioPluginWithFX, RenamedMarkTravelsWithTheHolder)
{
  TestGrid grid;
  auto* slot = grid.Put(0, 0, "One");
  MXmlItem plain(MStringT<60>("Plugin"));
  // The first argument sets the direction: 1 writes to the item, 0 reads from it.
  MXmlStore save(1, plain);
  // The qualified call runs the store step of MSubPlugin itself, without virtual dispatch to a
  // derived class.
  slot->MSubPlugin::Store(save);
  EXPECT_FALSE(plain.HasAttribute("Renamed")) << "a child never renamed writes no mark";

  MOnNotifyParams record;
  slot->OnRenameHandler(record);
  EXPECT_EQ(slot->nameChanged, 1);
  MXmlItem renamed(MStringT<60>("Plugin"));
  MXmlStore saveRenamed(1, renamed);
  slot->MSubPlugin::Store(saveRenamed);
  ASSERT_TRUE(renamed.HasAttribute("Renamed"));
  // GetAttribute takes no name: it reads the attribute that the HasAttribute call just before it
  // found, so the two must stay together.
  EXPECT_EQ(renamed.GetAttribute().GetInt32(), 1);

  // Loading an item without the mark clears it; with it, sets it.
  MXmlStore load(0, plain);
  // The mark is still 1 from the rename above, so reading 0 afterwards shows that the load cleared
  // it, not that it was never set.
  slot->MSubPlugin::Store(load);
  EXPECT_EQ(slot->nameChanged, 0);
  MXmlStore loadRenamed(0, renamed);
  slot->MSubPlugin::Store(loadRenamed);
  EXPECT_EQ(slot->nameChanged, 1);
}

namespace
{
  // The hook is a plain function with no place for context, so the reports are gathered in a
  // static list. It outlives a single round and has to be cleared before each use.
  std::vector<std::string>& FatalReports()
  {
    static std::vector<std::string> reports;
    return reports;
  }
  void CollectFatal(MStringT<60> const& report)
  {
    FatalReports().push_back(Text(report));
  }
}

// Both kinds of failure are kept from the caller, and both end the update before the second child.
// They differ in the report: kind 1 leaves none, kind 2 leaves exactly one, which names the
// method.
TEST(MAudioPluginWithFX, UpdateSwallowsWhatChildrenThrow)
{
  for (int kind : {1, 2})
  {
    ModuleConfig failing;
    failing.throwInUpdate = kind;
    NextModule = failing;
    TestGrid grid;
    auto* first = grid.Put(0, 0, "One");
    // NextModule would otherwise still hold the failing configuration, and the second child would
    // be built to throw as well.
    NextModule = ModuleConfig();
    auto* second = grid.Put(0, 1, "One");
    FatalReports().clear();
    // The previous hook is put back right after the call, so later tests don't report into this
    // list.
    MFatalExceptionHook previous = MSetFatalExceptionHook(CollectFatal);
    EXPECT_NO_THROW(grid.ProcessUpdate());
    MSetFatalExceptionHook(previous);
    // The failing child still counts its update, which shows that it was reached before the
    // failure.
    EXPECT_EQ(ModuleOf(*first).Updates, 1);
    EXPECT_EQ(ModuleOf(*second).Updates, 0) << "the update ends at the first failure";
    if (kind == 1)
      EXPECT_TRUE(FatalReports().empty());
    else
      EXPECT_EQ(FatalReports(), std::vector<std::string>{"SYSTEM EXCEPTION! MAudioPluginWithFX::ProcessUpdate"});
  }
}

TEST(MAudioPluginWithFX, HostMIDIReachesTheModuleThroughItsSlot)
{
  TestGrid grid;
  auto* slot = grid.Put(0, 0, "One");
  ASSERT_EQ(slot->plugin->filter, static_cast<MMIDIFilter*>(slot));
  // A note-on for note 60 with velocity 100. The cast is needed because 0x90 doesn't fit a signed
  // char, and braces don't allow the narrowing.
  char const on[3] = {char(0x90), 60, 100};
  grid.ProcessMIDIEvent(0, on);
  EXPECT_EQ(ModuleOf(*slot).Notes, std::vector<int>{60});
  // The module leaves the host's MIDI list with its slot.
  grid.Put(0, 0, "One");
  EXPECT_EQ(grid.subProcessors.GetCount(), 1);
}

// The gain report keeps the smallest gain, the level report the largest magnitude, over the frames
// given and the channels that are present. Both are limited at full scale: gains above 1 show no
// reduction, and a level of 1.5 reads 1.0.
TEST(MAudioPluginWithFX, ReportsTakeWhatTheChannelsHold)
{
  struct Case
  {
    char const* name;
    std::vector<std::vector<float>> channels; // an empty channel stands for a null pointer
    bool nullArray;
    int frames;
    double reductionDb; // from a meter at rest
    double level;
  };
  // In "deepest of all" the smallest gain, 0.7, sits in the second channel and gives about -3.1
  // dB, while the largest value, 0.95, gives the level. In "only the first frames" the 0.1 lies
  // past the one frame passed in, so it must not show up as a reduction.
  std::vector<Case> const cases = {
      {"no array", {}, true, 64, 0.0, 0.0},
      {"no frames", {{0.5f}}, false, 0, 0.0, 0.0},
      {"channel 0 missing", {{}, {1.0f, 0.25f, 1.0f}}, false, 3, 20 * std::log10(0.25), 1.0},
      {"gains above 1, a level held at full scale", {{1.5f, 1.25f}}, false, 2, 0.0, 1.0},
      {"deepest of all", {{0.9f, 0.8f}, {0.7f, 0.95f}}, false, 2, 20 * std::log10(0.7), 0.95},
      {"only the first frames", {{1.0f, 0.1f}}, false, 1, 0.0, 1.0},
  };
  for (Case const& c : cases)
  {
    ModuleConfig config;
    config.structureBits = MAudioPlugin::ReportsGainReduction | MAudioPlugin::HasLevelDetector;
    MeteredGrid f(config);
    // The reports take pointers to non-const floats and the case is const, so they get a copy. It
    // must stay alive and unresized while the pointers are in use.
    std::vector<std::vector<float>> data = c.channels;
    std::vector<float*> pointers;
    for (auto& channel : data)
      pointers.push_back(channel.empty() ? nullptr : channel.data());
    float** array = c.nullArray ? nullptr : pointers.data();
    f.slot->meterGainReduction.SetEditedAndProcessing(0.0);
    f.slot->meterLevelDetector.SetEditedAndProcessing(0.0);
    f.grid.ProcessGainReport(f.slot->plugin, array, c.frames, int(pointers.size()));
    f.grid.ProcessLevelDetectorReport(f.slot->plugin, array, c.frames, int(pointers.size()));
    // The gains are floats while the expected values are computed from doubles: 0.7f is off by
    // about 1e-8, which grows to about 1.5e-7 in decibels. The level needs no logarithm, so its
    // tolerance can be tighter.
    EXPECT_NEAR(f.slot->meterGainReduction.GetEditedValue(), c.reductionDb, 1e-6) << c.name;
    EXPECT_NEAR(f.slot->meterLevelDetector.GetEditedValue(), c.level, 1e-7) << c.name;
  }
}
