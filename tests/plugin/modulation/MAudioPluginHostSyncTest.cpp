
/*
 * Checks how tempo synchronization turns a note length, type, count and modifier into a cycle
 * rate, and how that rate drives a phase and an increment from the host's transport. Settings
 * reach the object as knob ratios, as plain fields or from XML. After the first two, Update has to
 * run before Rate is current, while loading through Store refreshes it by itself. Process then
 * reads Rate with the tempo, position and flags of an MMIDIState and writes to the caller's phase
 * and increment. Expected rates come from a Python oracle where one is configured, otherwise from
 * hand-worked constants.
 */
#include "plugin/modulation/MAudioPluginHostSync.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "parameters/ParameterTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

TEST(MAudioPluginHostSync, ThePhaseIsTheSettingsProcessingValueWhileItExists)
{
  // InitParameters is not called here, so the phase starts at 0; once registered, it is 0.25,
  // which ProcessFollowsTheTransport relies on.
  MAudioPluginHostSync sync;
  EXPECT_EQ(sync.SyncOptions, MAudioPluginHostSync::WithPhase | MAudioPluginHostSync::WithCountLate);
  EXPECT_EQ(sync.GetPhase(), 0.0);
  sync.Phase.Value.SetValue(0.25);
  EXPECT_EQ(sync.GetPhase(), 0.0) << "an edit the processing side has not taken yet";
  sync.Phase.InitializeByEdited();
  EXPECT_EQ(sync.GetPhase(), 0.25);
  // A plain assignment drops WithPhase, so GetPhase ignores the 0.25 that the setting still holds.
  sync.SyncOptions = MAudioPluginHostSync::WithCount;
  EXPECT_EQ(sync.GetPhase(), 0.0) << "without the Phase setting the cycle starts at 0";

  // Owners hold it through the base and delete it there.
  std::unique_ptr<MAudioPluginHostSyncBase> owned = std::make_unique<MAudioPluginHostSync>();
  EXPECT_EQ(owned->GetPhase(), 0.0);
}

namespace
{
  using MParameterTesting::Text;

  std::string Attribute(MXmlItem& item, char const* name)
  {
    return item.HasAttribute(MStringT<60>(name)) ? Text(item.GetAttribute().GetString()) : std::string("<none>");
  }

  struct Sync : MAudioPluginHostSync
  {
    // The extra options are added to the default WithPhase | WithCountLate and cannot remove them.
    // They must be set before InitParameters, which registers parameters according to them.
    explicit Sync(std::uint8_t extra = WithCount)
    {
      SyncOptions |= extra;
      InitParameters(nullptr);
      Update();
    }
  };
} // namespace

// The rate of every length, type and count, against exact fractions: cycles per whole note 2^(i − 7) × factor ÷
// count (Dotted 4/3), and the cycle time at 120 bpm 240 ÷ (tempo × rate) seconds, reached through Process.
TEST(MAudioPluginHostSync, RatesOfEveryLengthTypeAndCountMatchExactFractions)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // Must list the same counts in the same order as the script's innermost loop, since answers are
  // matched to cases only by their position in the output.
  int const counts[] = {1, 3, 64};
  MPythonOracle oracle =
      MPythonOracle::Inline("from fractions import Fraction as F\n"
                            "factors = [F(1), F(3, 2), F(4, 3), F(5, 4)]\n"
                            "for i in range(15):\n"
                            "    for t in range(4):\n"
                            "        for c in (1, 3, 64):\n"
                            "            rate = F(2) ** (i - 7) * factors[t] / c\n"
                            "            print(float(rate).hex(), float(F(240) / (120 * rate)).hex())\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  Sync sync;
  // While the switch is off, Process would leave the increment at 0 and the cycle check below
  // would divide by it.
  sync.Enabled.SetState(1);
  MMIDIState transport;
  transport.tempo = 120.0;
  for (int i = 0; i < 15; ++i)
    for (int t = 0; t < 4; ++t)
      for (int c : counts)
      {
        std::string rateText, cycleText;
        answers >> rateText >> cycleText;
        // The script prints hexadecimal floats, which carry the exact double; strtod parses that
        // form.
        double const rate = std::strtod(rateText.c_str(), nullptr);
        double const cycle = std::strtod(cycleText.c_str(), nullptr);
        // Knob ratios run from 0 to 1 over the steps of each list: 15 lengths give i / 14, 4 types
        // give t / 3, and counts 1 to 64 give (c - 1) / 63, so a count of 3 is 2 / 63.
        sync.LengthParameter.SetParameterEdited(i / 14.0);
        sync.TypeParameter.SetParameterEdited(t / 3.0);
        sync.CountParameter.SetParameterEdited((c - 1) / 63.0);
        ASSERT_EQ(sync.Length, i);
        ASSERT_EQ(sync.Type, t);
        ASSERT_EQ(sync.Count, c);
        sync.Update();
        // The tolerance is relative because rates span from 1 / 8192 (index 0, count 64) to 192
        // (index 14, factor 3/2).
        EXPECT_NEAR(sync.Rate, rate, 1e-15 * rate) << i << " " << t << " " << c;
        double phase = 0, increment = 0;
        sync.Process(transport, phase, increment, 48000.0);
        // The increment is in cycles per sample, so multiplying by the sample rate gives cycles
        // per second, and the reciprocal is the cycle time. Index 9, Straight, count 1: rate 4,
        // 240 / (120 × 4) = 0.5 s.
        EXPECT_NEAR(1.0 / (increment * 48000.0), cycle, 1e-12 * cycle) << i << " " << t << " " << c;
      }
  // As the panel's help says: 1/4 Dotted at 120 bpm is 375 ms.
  sync.Length = 9;
  sync.Type = 2;
  sync.Count = 1;
  sync.Update();
  double phase = 0, increment = 0;
  // At 1000 samples per second one sample is one millisecond, so 1 / increment reads directly as
  // ms: the rate is 4 × 4/3 = 16/3, and 240 / (120 × 16/3) = 0.375 s.
  sync.Process(transport, phase, increment, 1000.0);
  EXPECT_NEAR(1.0 / increment, 375.0, 1e-9);
}

// Process: the increment follows the tempo; the phase follows the song position only while playing; a switch that
// is off, an unknown tempo or a sample rate below 1 leave both.
TEST(MAudioPluginHostSync, ProcessFollowsTheTransport)
{
  Sync sync;
  EXPECT_DOUBLE_EQ(sync.Rate, 4.0) << "\"1 / 4\" registered by default";
  MMIDIState transport;
  transport.tempo = 120.0;
  transport.position = 3.0;
  transport.flags = 1;
  double phase = 0.7, increment = 0.001;
  sync.Process(transport, phase, increment, 44100.0);
  EXPECT_DOUBLE_EQ(phase, 0.7) << "off";
  EXPECT_DOUBLE_EQ(increment, 0.001);

  sync.Enabled.SetState(1);
  sync.Process(transport, phase, increment, 44100.0);
  EXPECT_NEAR(increment * 44100.0, 2.0, 1e-12) << "1/4 at 120 bpm: two cycles per second";
  // Process does not wrap the phase into 0 to 1; the whole cycles stay in it.
  EXPECT_NEAR(phase, 3.25, 1e-12) << "Phase 0.25 + 3 quarter notes × 4 ÷ 4";

  transport.flags = 0;
  transport.tempo = 60.0;
  phase = 0.1;
  sync.Process(transport, phase, increment, 44100.0);
  EXPECT_NEAR(increment * 44100.0, 1.0, 1e-12) << "stopped: the increment still follows";
  EXPECT_DOUBLE_EQ(phase, 0.1);

  struct Leaves
  {
    double tempo, sampleRate;
  };
  for (Leaves const l : {Leaves{-1.0, 44100.0}, Leaves{120.0, 0.5}, Leaves{120.0, 0.0}, Leaves{NAN, 44100.0}})
  {
    transport.tempo = l.tempo;
    // Playing, with the position still at 3, so an accepted call would overwrite the phase; its
    // staying at 0.3 shows that the call was rejected.
    transport.flags = 1;
    phase = 0.3;
    increment = 0.002;
    sync.Process(transport, phase, increment, l.sampleRate);
    EXPECT_DOUBLE_EQ(phase, 0.3) << l.tempo << " " << l.sampleRate;
    EXPECT_DOUBLE_EQ(increment, 0.002);
  }
}

// The stored form: defaults write only "Length" = 2; a missing "Length" is "1"; Length is relative to 7 and clamped,
// Count and Modify are clamped into their ranges, a Type outside the list is kept (and counts as "Straight").
TEST(MAudioPluginHostSync, StoreTable)
{
  {
    Sync sync(MAudioPluginHostSync::WithCount | MAudioPluginHostSync::WithModify);
    MXmlItem item("Sync");
    MXmlStore store(MXmlStore::Saving, item);
    sync.Store(store);
    // Length has to be written even at its default: the registered index is 9, stored as 9 - 7 =
    // 2, whereas a missing attribute loads as index 7.
    EXPECT_EQ(item.GetAttributeCount(), 1);
    EXPECT_EQ(Attribute(item, "Length"), "2");
  }
  struct Case
  {
    char const* key;
    MVariant stored;
    int length, type, count;
    double modify, rate;
  };
  // Rows without a Length load index 7, a rate of 1, which leaves the other setting's effect
  // visible alone. Modify divides the rate: 0.0 is clamped to 0.5 and gives 2, and 1.25 gives 0.8.
  Case const cases[] = {
      {"Nothing", MVariant(0), 7, 0, 1, 1.0, 1.0},        {"Length", MVariant(2), 9, 0, 1, 1.0, 4.0},
      {"Length", MVariant(100), 14, 0, 1, 1.0, 128.0},    {"Length", MVariant(-100), 0, 0, 1, 1.0, 1.0 / 128},
      {"Type", MVariant(2), 7, 2, 1, 1.0, 4.0 / 3.0},     {"Type", MVariant(9), 7, 9, 1, 1.0, 1.0},
      {"Type", MVariant(-4), 7, -4, 1, 1.0, 1.0},         {"Count", MVariant(0), 7, 0, 1, 1.0, 1.0},
      {"Count", MVariant(-5), 7, 0, 1, 1.0, 1.0},         {"Count", MVariant(1000), 7, 0, 64, 1.0, 1.0 / 64},
      {"Count", MVariant(4), 7, 0, 4, 1.0, 0.25},         {"Modify", MVariant(0.0), 7, 0, 1, 0.5, 2.0},
      {"Modify", MVariant(9.0), 7, 0, 1, 1.5, 1.0 / 1.5}, {"Modify", MVariant(1.25), 7, 0, 1, 1.25, 0.8},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::string(c.key) + " " + Text(c.stored.GetString()));
    Sync sync(MAudioPluginHostSync::WithCount | MAudioPluginHostSync::WithModify);
    MXmlItem item("Sync");
    item.SetAttribute(MStringT<60>(c.key), c.stored);
    {
      // Flags of 0 make the store load rather than save.
      MXmlStore store(0, item);
      sync.Store(store);
    }
    EXPECT_EQ(sync.Length, c.length);
    EXPECT_EQ(sync.Type, c.type);
    EXPECT_EQ(sync.Count, c.count);
    EXPECT_DOUBLE_EQ(sync.Modify, c.modify);
    // Loading must reach the processing value as well as the edited one, with no separate
    // InitializeByEdited call.
    EXPECT_DOUBLE_EQ(sync.ModifyParameter.GetProcessingValue(), c.modify);
    EXPECT_NEAR(sync.Rate, c.rate, 1e-15);
    if (c.type < 0 || c.type > 3)
    {
      EXPECT_EQ(Text(sync.TypeParameter.GetParameterValueText()), "") << "no name past the list";
      MXmlItem saved("Sync");
      MXmlStore store(MXmlStore::Saving, saved);
      sync.Store(store);
      EXPECT_EQ(Attribute(saved, "Type"), std::to_string(c.type)) << "saved back as loaded";
    }
  }
}

// Registration: names, ids, help texts, ranges, defaults and numbers per option, and the panel's column rule.
TEST(MAudioPluginHostSync, RegistrationPerOption)
{
  Sync sync(MAudioPluginHostSync::WithCount | MAudioPluginHostSync::WithModify |
            MAudioPluginHostSync::DoubleSpeedNames);
  EXPECT_EQ(Text(MStringT<60>(sync.LengthParameter.Name)), "Length");
  EXPECT_EQ(Text(MStringT<60>(sync.LengthParameter.ID)), "synclength__");
  EXPECT_EQ(Text(MStringT<60>(sync.TypeParameter.ID)), "synctype");
  EXPECT_EQ(Text(MStringT<60>(sync.CountParameter.ID)), "synccount");
  EXPECT_EQ(Text(MStringT<60>(sync.ModifyParameter.ID)), "syncmodify");
  EXPECT_EQ(Text(MStringT<60>(sync.LengthParameter.Help)), "<name>Length</name> defines the note length to be used.");
  EXPECT_EQ(Text(sync.LengthParameter.GetParameterValueText()), "1 / 8") << "index 9, double-speed names";
  EXPECT_EQ(Text(sync.TypeParameter.GetParameterValueText()), "Straight");
  // Both count options are set here, because Sync keeps the default WithCountLate; WithCount
  // decides the number. With WithCountLate alone it is 160900, as checked below.
  EXPECT_EQ(sync.CountParameter.Number, 110300);
  EXPECT_EQ(sync.ModifyParameter.Number, 110300);
  EXPECT_DOUBLE_EQ(sync.ModifyParameter.Value.GetMinimum(), 0.5);
  EXPECT_DOUBLE_EQ(sync.ModifyParameter.Value.GetMaximum(), 1.5);
  // The default 1.0 lies halfway between 0.5 and 1.5, and the knob shows the square root of that
  // 0.5, about 0.707.
  EXPECT_NEAR(sync.ModifyParameter.GetParameterEdited(), std::sqrt(0.5), 1e-12) << "square-root knob";
  EXPECT_EQ(sync.CountParameter.Value.GetMaximum(), 64);

  MAudioPluginHostSync suffixed;
  // Has to be set before InitParameters, which builds names and ids from it: names get a space
  // before the suffix, ids get it directly appended.
  suffixed.NameSuffix = MStringT<60>("2");
  suffixed.InitParameters(nullptr);
  EXPECT_EQ(Text(MStringT<60>(suffixed.Enabled.Name)), "Synchronization 2");
  EXPECT_EQ(Text(MStringT<60>(suffixed.Enabled.ID)), "sync2");
  EXPECT_EQ(Text(MStringT<60>(suffixed.LengthParameter.ID)), "synclength__2");
  EXPECT_EQ(Text(MStringT<60>(suffixed.Phase.ID)), "syncphase2");
  EXPECT_EQ(Text(MStringT<60>(suffixed.CountParameter.ID)), "synccount2");
  EXPECT_EQ(Text(MStringT<60>(sync.Enabled.ID)), "sync") << "no suffix";

  MAudioPluginHostSync late; // WithPhase | WithCountLate
  late.InitParameters(nullptr);
  EXPECT_EQ(late.CountParameter.Number, 160900);
  EXPECT_EQ(Text(late.LengthParameter.GetParameterValueText()), "1 / 4");

  struct Columns
  {
    std::uint8_t options;
    int columns;
  };
  using S = MAudioPluginHostSync;
  // The expected columns fit two settings plus one for each of phase, count and modify: two or
  // four settings take 2 columns, three or five take 3.
  for (Columns const c : {Columns{0, 2}, Columns{S::WithPhase, 3}, Columns{S::WithPhase | S::WithCount, 2},
                          Columns{S::WithPhase | S::WithCountLate | S::WithModify, 3},
                          Columns{S::WithCount | S::WithModify, 2}, Columns{S::WithModify, 3}})
  {
    MAudioPluginHostSync s;
    // Assigned rather than added as in Sync, so the default options do not leak into the row under
    // test.
    s.SyncOptions = c.options;
    s.InitParameters(nullptr);
    EXPECT_EQ(s.Columns, c.columns) << int(c.options);
  }
}
