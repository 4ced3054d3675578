// Multi-parameters and modulators driving their targets: the range mapping with invert and the first target's
// range, stepping, expressions, bank blending, the XY pad, the randomizing trigger, the meter that follows its
// target, the dependents rebuilt after a load and processed from a copy, no heap while processing, and the
// modulator's value through its targets' ranges.

#include "audio/types/MXYCorners.h"
#include "data/xml/MXmlStore.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace MParameterTesting;

namespace
{
  struct Plugin : MAudioPlugin
  {
    explicit Plugin(int lfos = 0) : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = lfos;
      InitializePlugin();
    }
  };

  /// A target of `set` naming the registry entry `id`, range mode 4 from `value` to `maxValue`.
  template<class Set>
  auto& AddTarget(Set& set, char const* id, double value = 0.0, double maxValue = 1.0)
  {
    using Item = std::remove_reference_t<decltype(set.GetTarget(0))>;
    auto* target = new Item(&set.GetPlugin());
    target->ParameterName = MStringT<60>(id);
    target->UpdateParameterAssociation();
    target->Value.SetEditedAndProcessing(value);
    target->MaxValue.SetEditedAndProcessing(maxValue);
    target->FullRange = 4;
    return set.AddTarget(target);
  }

  /// The edited ratio of the registry entry `id`.
  double Ratio(MAudioPlugin& plugin, char const* id)
  {
    int const index = plugin.GetParameterByIDIfExists(MStringT<60>(id));
    EXPECT_GE(index, 0) << id;
    return index < 0 ? -1.0 : plugin.GetAutomationParameter(index)->GetParameterEdited();
  }

  void Drive(MMultiParameter& m, double value)
  {
    m.Value.SetEditedAndProcessing(value);
    m.Process(false, true);
  }
}

TEST(MMultiParameterTargets, NormalModeMapsThroughTheRanges)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  AddTarget(m, "Param 3", 0.2, 0.8);
  AddTarget(m, "Param 4", 0.0, 1.0).UseFirstRange = true;
  m.GetTarget(1).Invert = true;
  struct Case
  {
    double value, first, second;
  } const cases[] = {{0.5, 0.5, 0.5}, {1.0, 0.8, 0.2}, {0.0, 0.2, 0.8}, {0.25, 0.35, 0.65}};
  for (Case const& c : cases)
  {
    Drive(m, c.value);
    EXPECT_NEAR(Ratio(plugin, "Param 3"), c.first, 1e-12) << c.value;
    EXPECT_NEAR(Ratio(plugin, "Param 4"), c.second, 1e-12) << "the first target's range, its own invert";
  }

  EXPECT_NEAR(m.GetValueAt(1.0), 0.8, 1e-12) << "what the first target receives";
  EXPECT_NEAR(m.GetValueAt(0.5), 0.5, 1e-12);

  // A disabled target keeps its value; a disabled multi-parameter drives nothing.
  m.GetTarget(1).ParameterEnabled = false;
  Drive(m, 0.5);
  EXPECT_NEAR(Ratio(plugin, "Param 4"), 0.65, 1e-12);
  m.GUIEnabled.SetState(false);
  Drive(m, 1.0);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.5, 1e-12);
  m.GUIFuncDisabled = true;
  Drive(m, 1.0);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.8, 1e-12) << "GUIFuncDisabled works whatever Enabled says";

  // Switched on again (here as another controller's target would), it applies the value it was moved to meanwhile.
  m.GUIFuncDisabled = false;
  m.Value.SetEditedAndProcessing(0.0);
  m.Process(false, true);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.8, 1e-12) << "off: the target keeps its value";
  m.GUIEnabled.SetParameterEdited(1.0);
  m.GUIEnabled.SetParameterProcessing(1.0);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.2, 1e-12) << "on: the value reaches the target at once";
}

// Every range mode, turned round or not, through the target's own range and the first target's, shaped or not:
// what a target receives is what the full mapping gives for it.
TEST(MMultiParameterTargets, EveryRangeModeWritesTheMappedValue)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  auto& first = AddTarget(m, "Param 3", 0.3, 0.9);
  auto& second = AddTarget(m, "Param 4", 0.6, 0.1);
  first.Range.SetEditedAndProcessing(0.4);
  second.Range.SetEditedAndProcessing(0.7);
  second.UseFirstRange = true;
  for (int mode = 0; mode <= 5; ++mode)
    for (int variant = 0; variant < 8; ++variant)
    {
      first.FullRange = mode;
      first.Invert = variant & 1;
      second.Invert = (variant & 2) != 0;
      second.ShapeEnabled = (variant & 4) != 0;
      if (second.ShapeEnabled)
      {
        second.GetShape().Points.Clear();
        second.GetShape().AddEnvelopePoints(1.0, 0.0);
        second.GetShapeComputer().Initialize(second.GetShape(), 0, 1);
      }
      for (double x : {0.0, 0.3, 0.77, 1.0})
      {
        Drive(m, x);
        EXPECT_DOUBLE_EQ(Ratio(plugin, "Param 3"), m.MapTarget(0, x, false)) << mode << " " << variant << " " << x;
        EXPECT_DOUBLE_EQ(Ratio(plugin, "Param 4"), m.MapTarget(1, x, false)) << mode << " " << variant << " " << x;
      }
    }
}

// The per-target loop maps plain targets by its own inline steps: what each target receives is MapTarget's value to
// the bit, in every mode (an unknown one included), turned round or not, through its own range or the first
// target's, for ranges running either way, empty or full, and amounts at and between the ends. The targets are
// multi-parameter values, whose 0..1 ratio is stored as given (a change within 1e-8 of the current one aside,
// which none of these cases makes).
TEST(MMultiParameterTargets, PlainTargetsReceiveTheFullMappingBitForBit)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  auto& first = AddTarget(m, "Param 3");
  auto& second = AddTarget(m, "Param 4");
  struct Ends
  {
    double value, maxValue;
  };
  Ends const ends[] = {{0.3, 0.9}, {0.9, 0.1}, {0.0, 1.0}, {1.0, 0.0}, {0.25, 0.25}};
  int cases = 0;
  for (int mode : {-1, 0, 1, 2, 3, 4, 5})
    for (Ends const& e : ends)
      for (double range : {0.0, 0.4, 1.0})
        for (int variant = 0; variant < 8; ++variant)
        {
          first.FullRange = mode;
          second.FullRange = (mode + 3) % 6;
          first.Value.SetEditedAndProcessing(e.value);
          first.MaxValue.SetEditedAndProcessing(e.maxValue);
          first.Range.SetEditedAndProcessing(range);
          second.Value.SetEditedAndProcessing(e.maxValue);
          second.MaxValue.SetEditedAndProcessing(e.value);
          second.Range.SetEditedAndProcessing(1.0 - range);
          first.Invert = variant & 1;
          second.Invert = (variant & 2) != 0;
          second.UseFirstRange = (variant & 4) != 0;
          for (double x : {0.0, 0.25, 0.3, 0.5, 0.77, 1.0})
          {
            Drive(m, x);
            // The amount as Process reads it: the value's processing side, in its own precision.
            double const u = double(m.Value.GetProcessingValue());
            ASSERT_EQ(Ratio(plugin, "Param 3"), m.MapTarget(0, u, false)) << mode << " " << variant << " " << x;
            ASSERT_EQ(Ratio(plugin, "Param 4"), m.MapTarget(1, u, false)) << mode << " " << variant << " " << x;
            ++cases;
          }
        }
  EXPECT_EQ(cases, 7 * 5 * 3 * 8 * 6);
}

TEST(MMultiParameterTargets, StepsAndExpressions)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  AddTarget(m, "Param 3");
  m.StepCount.Value.SetValue(3);
  for (auto [value, expected] : {std::pair{0.3, 0.5}, {0.2, 0.0}, {0.25, 0.0}, {0.8, 1.0}})
  {
    Drive(m, value);
    EXPECT_DOUBLE_EQ(Ratio(plugin, "Param 3"), expected) << value << " on three steps, ties to even";
  }
  m.StepCount.Value.SetValue(1);

  auto& target = m.GetTarget(0);
  target.Value.SetEditedAndProcessing(0.2);
  target.MaxValue.SetEditedAndProcessing(0.6);
  target.ParameterExpression = MStringT<60>("x * 0.5");
  target.ParameterExpressionEnabled = true;
  target.ParseParameterExpression(MStringT<60>(), 0);
  Drive(m, 1.0);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.4, 1e-12) << "before the range: 0.5 maps to the middle";
  target.ParameterExpressionPostProcess = true;
  Drive(m, 1.0);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.3, 1e-12) << "after the range: 0.6 halved";
  target.ParameterExpression = MStringT<60>("x / 0");
  target.ParseParameterExpression(MStringT<60>(), 0);
  Drive(m, 1.0);
  double const r = Ratio(plugin, "Param 3");
  EXPECT_TRUE(r >= 0.0 && r <= 1.0) << "a result that is no number still lands in 0..1";
}

TEST(MMultiParameterTargets, BanksBlendWrapAndStayInTheTable)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  m.Mode = MMultiParameterMode::Banks;
  m.BankCount = 4;
  auto& target = AddTarget(m, "Param 3");
  double const banks[4] = {0.0, 1.0, 0.0, 1.0};
  std::copy(std::begin(banks), std::end(banks), target.EditBankValues());
  Drive(m, 1.0 / 6.0);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.5, 1e-12) << "halfway between banks 0 and 1";
  target.Interpolate = false;
  Drive(m, 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(Ratio(plugin, "Param 3"), 0.0) << "t = 0.5: the nearest bank, ties to even";
  target.Interpolate = true;
  m.CyclicMode = true;
  Drive(m, 0.875);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.5, 1e-12) << "t = 3.5: between the last bank and the first";
  EXPECT_NEAR(m.GetValueInBanksMode(target, 0.875), 0.5, 1e-12);
  m.CyclicMode = false;
  m.BankValuePower = 2.0;
  Drive(m, 1.0 / 6.0);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.25, 1e-12) << "the blend raised to the power";
  m.BankValuePower = 1.0;

  // The largest count reads the top bank's neighbour with weight 0 and nothing beyond the table.
  m.BankCount = MMultiParameter::MaxBanks;
  target.EditBankValues()[MMultiParameter::MaxBanks - 1] = 0.75;
  Drive(m, 1.0);
  EXPECT_DOUBLE_EQ(Ratio(plugin, "Param 3"), 0.75);
  EXPECT_DOUBLE_EQ(m.GetValueInBanksMode(target, MMultiParameter::MaxBanks + 5, 0.5, 1000), 0.75)
      << "positions beyond the banks are held at the last";
}

TEST(MMultiParameterTargets, RandomizingTriggerFiresOncePerRisingEdge)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  m.Mode = MMultiParameterMode::Trigger;
  m.Randomizer = true;
  AddTarget(m, "Param 3");
  AddTarget(m, "Param 4");
  m.SwitchPosition = 0.0;
  m.Process(false, true);
  double const before3 = Ratio(plugin, "Param 3");
  m.SwitchPosition = 1.0;
  m.Process(false, true);
  double const a = Ratio(plugin, "Param 3");
  double const b = Ratio(plugin, "Param 4");
  EXPECT_NE(a, before3);
  EXPECT_NE(a, b) << "each target its own value";
  m.Process(false, true);
  EXPECT_EQ(Ratio(plugin, "Param 3"), a) << "staying high does nothing";
  m.SwitchPosition = 0.0;
  m.Process(false, true);
  MAudioPluginBase::UndoInProgress.fetch_add(1);
  m.SwitchPosition = 1.0;
  m.Process(false, true);
  MAudioPluginBase::UndoInProgress.fetch_sub(1);
  EXPECT_EQ(Ratio(plugin, "Param 3"), a) << "an undo replays no randomizing";
}

TEST(MMultiParameterTargets, MeterFollowsItsFirstEnabledTarget)
{
  Plugin plugin;
  MMultiParameter& meter = plugin.MultiParameters.GetItem(0);
  meter.Mode = MMultiParameterMode::Meter;
  AddTarget(meter, "Param 3").ParameterEnabled = false;
  AddTarget(meter, "Param 4", 0.2, 0.6);
  MMultiParameter& source = plugin.MultiParameters.GetItem(3);
  for (auto [level, shown] : {std::pair{0.2, 0.0}, {0.4, 0.5}, {0.6, 1.0}, {0.9, 1.0}, {0.1, 0.0}})
  {
    source.Value.SetEditedAndProcessing(level);
    meter.ProcessMetersBeforeAudioProcessing(64);
    EXPECT_NEAR(meter.Value.GetParameterEdited(), shown, 1e-12) << level;
  }
  EXPECT_FALSE(meter.Process(false, true)) << "a meter drives nothing";
  auto& target = meter.GetTarget(1);
  target.MaxValue.SetEditedAndProcessing(0.2);
  source.Value.SetEditedAndProcessing(0.2);
  meter.ProcessMetersBeforeAudioProcessing(64);
  EXPECT_DOUBLE_EQ(meter.Value.GetParameterEdited(), 1.0) << "an empty range: 1 at or above its Value";
}

TEST(MMultiParameterTargets, LoadRebuildsDependentsAndDrivesTargets)
{
  Plugin plugin;
  MMultiParameter& a = plugin.MultiParameters.GetItem(0);
  auto& target = AddTarget(a, "Param 3");
  target.ParameterExpression = MStringT<60>("x * mp2");
  target.ParameterExpressionEnabled = true;
  target.ParseParameterExpression(MStringT<60>(), 0);
  a.Value.SetEditedAndProcessing(1.0);
  plugin.MultiParameters.GetItem(1).Name = MStringT<60>("Amount"); // named, so it is saved
  plugin.MultiParameters.GetItem(1).Value.SetEditedAndProcessing(0.25);
  MXmlItem tree("S");
  {
    MXmlStore store(MXmlStore::Saving, tree);
    plugin.Store(store);
  }

  Plugin loaded;
  {
    MXmlStore store(0, tree);
    loaded.Store(store);
  }
  MMultiParameter& la = loaded.MultiParameters.GetItem(0);
  MMultiParameter& lb = loaded.MultiParameters.GetItem(1);
  ASSERT_EQ(la.GetTargetCount(), 1);
  EXPECT_EQ(lb.GetDependentCount(), 1) << "multi-parameter 2 is read by 1's expression";
  EXPECT_EQ(loaded.MultiParameters.GetItem(2).GetDependentCount(), 1) << "and 3 is its target";
  EXPECT_NEAR(Ratio(loaded, "Param 3"), 0.25, 1e-12) << "the load drives the targets";
  EXPECT_DOUBLE_EQ(loaded.GetMultiParameterValue(1), 0.25);
  EXPECT_DOUBLE_EQ(loaded.GetMultiParameterValue(7), 0.0);
  EXPECT_EQ(loaded.GetMultiParameterDependents(-1), nullptr);

  // Moving the read multi-parameter re-processes its dependent.
  lb.Value.SetParameterEdited(0.5); // expressions read the edited side
  lb.Value.SetParameterProcessing(0.5);
  EXPECT_NEAR(Ratio(loaded, "Param 3"), 0.5, 1e-12);

  MPointerList<MParameter, 0> values;
  loaded.GetMultiParameterParameters(values);
  ASSERT_EQ(values.GetCount(), loaded.MultiParameters.GetCount());
  EXPECT_EQ(values[1], &lb.Value);
}

TEST(MMultiParameterTargets, ModulatorDrivesItsTargetsThroughTheirRanges)
{
  Plugin plugin(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  AddTarget(lfo, "Param 3", 0.2, 0.6);
  AddTarget(lfo, "Param 4", 0.0, 1.0).ParameterEnabled = false;
  double const kept = Ratio(plugin, "Param 4");
  plugin.SampleRate = 48000.0;
  lfo.Frequency.SetEditedAndProcessing(1.0);
  for (auto [phase, expected] : {std::pair{0.25, 0.6}, {0.75, 0.2}, {0.0, 0.4}})
  {
    lfo.OscillatorPhase = phase;
    lfo.Process(nullptr, 0, 0);
    EXPECT_NEAR(Ratio(plugin, "Param 3"), expected, 1e-9) << phase;
    EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, phase) << "a piece of 0 samples only applies the value";
  }
  EXPECT_EQ(Ratio(plugin, "Param 4"), kept);
  lfo.Process(nullptr, 12000, 0);
  EXPECT_NEAR(lfo.OscillatorPhase, 0.25, 1e-12);
}

TEST(MMultiParameterTargets, RangeProxiesJoinTheRegistryAndReprocess)
{
  Plugin plugin(1);
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  m.ParameterRangesEnabled = true;
  lfo.ParameterRangesEnabled = true;
  ASSERT_TRUE(plugin.UpdateParameterSet());
  plugin.InitializeParameters(false);
  struct Case
  {
    char const* id;
    int number;
    bool automatable;
  } const cases[] = {
      {"MultiParameters - Param 1 - Parameter 1 Value", 3, false},
      {"MultiParameters - Param 1 - Parameter 2 Range", 71, false},
      {"MultiParameters - Param 1 - Parameter 6 MaxValue", 120000, false},
      // The modulators' entries are found by name, never automated by hosts.
      {"Modulators - Mod 1 - Parameter 1 MaxValue", 3, false},
      {"Modulators - Mod 1 - Parameter 1 Range", 0, false},
      {"Modulators - Mod 1 - Parameter 3 Value", 71, false},
      {"Modulators - Mod 1 - Parameter 8 Range", 71, false}, // a modulator sets its hidden slots directly
  };
  for (Case const& c : cases)
  {
    int const index = plugin.GetParameterByIDIfExists(MStringT<60>(c.id));
    ASSERT_GE(index, 0) << c.id;
    MParameter* proxy = plugin.GetAutomationParameter(index);
    EXPECT_EQ(proxy->Number, c.number) << c.id;
    EXPECT_EQ(proxy->HasFlag(MParameter::HostAutomatable), c.automatable) << c.id;
  }

  // A host moving a target's range through its proxy re-processes the multi-parameter.
  AddTarget(m, "Param 3", 0.0, 1.0);
  Drive(m, 1.0);
  EXPECT_DOUBLE_EQ(Ratio(plugin, "Param 3"), 1.0);
  MParameter* maxValue = m.GetRangeProxy(0, 1);
  ASSERT_NE(maxValue, nullptr);
  maxValue->SetParameterEdited(0.5);
  maxValue->SetParameterProcessing(0.5);
  EXPECT_DOUBLE_EQ(Ratio(plugin, "Param 3"), 0.5);

  // Proxies stay wanted only while something targets one of them.
  AddTarget(plugin.MultiParameters.GetItem(1), "MultiParameters - Param 1 - Parameter 8 Range");
  plugin.DetectAssignable();
  EXPECT_TRUE(m.ParameterRangesEnabled) << "its last proxy is a target";
  EXPECT_FALSE(lfo.ParameterRangesEnabled) << "no proxy of the modulator is used";
  lfo.ParameterRangesEnabled = true;

  m.ParameterRangesEnabled = false;
  lfo.ParameterRangesEnabled = false;
  EXPECT_TRUE(plugin.UpdateParameterSet()) << "unwanted proxies go";
  plugin.InitializeParameters(false);
  EXPECT_LT(plugin.GetParameterByIDIfExists(MStringT<60>("Modulators - Mod 1 - Parameter 1 Range")), 0);
}

// Dependents are processed from a copy of the list: two that list each other stop after one round, indexes outside
// the multi-parameters are skipped, and lists longer than one copied slice are processed whole.
TEST(MMultiParameterTargets, DependentsAreProcessedFromACopy)
{
  struct Many : MAudioPlugin
  {
    Many() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { CreateMultiParameters(300); }
  } plugin;
  MMultiParameter& a = plugin.MultiParameters.GetItem(0);
  MMultiParameter& b = plugin.MultiParameters.GetItem(1);
  a.AddDependent(1);
  b.AddDependent(0);
  a.AddDependent(-3);
  a.AddDependent(5000);
  b.Value.SetEditedAndProcessing(0.75);
  b.CurrentValue = 0.0;
  EXPECT_TRUE(a.Process(false, true)) << "B's attempt to process A returns at once";
  EXPECT_DOUBLE_EQ(b.CurrentValue, 0.75) << "B was processed once";

  MMultiParameter& head = plugin.MultiParameters.GetItem(2);
  for (int i = 3; i < 300; ++i)
  {
    ASSERT_TRUE(head.AddDependent(i));
    plugin.MultiParameters.GetItem(i).Value.SetEditedAndProcessing(0.25);
    plugin.MultiParameters.GetItem(i).CurrentValue = 0.0;
  }
  ASSERT_GT(head.GetDependentCount(), MDependentList::SliceSize);
  EXPECT_EQ(head.GetDependents().GetCapacity(), 512);
  head.Process(false, true);
  for (int i = 3; i < 300; ++i)
    ASSERT_DOUBLE_EQ(plugin.MultiParameters.GetItem(i).CurrentValue, 0.25) << i;

  // Removing keeps the other entries and shrinks to the next power of two.
  MDependentList& list = head.GetDependents();
  for (int i = 3; i < 200; ++i)
    list.Remove(i);
  EXPECT_EQ(list.GetCount(), 100);
  EXPECT_EQ(list.GetCapacity(), 128);
  std::set<int> left;
  list.ForEach([&](int index) { left.insert(index); });
  EXPECT_EQ(left.size(), 100u);
  EXPECT_EQ(*left.begin(), 200);
  list.Remove(7);
  EXPECT_EQ(list.GetCount(), 100) << "an absent entry changes nothing";
  head.ClearDependents();
  EXPECT_EQ(list.GetCapacity(), 0);
}

// Per-block processing is wanted only for a multi-parameter with a target in a mode that moves on its own: a glide,
// a switch time, Trigger or Meter; a mode outside the five is skipped.
TEST(MMultiParameterTargets, BlockProcessingIsWantedByModesThatMove)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  AddTarget(m, "Param 3").ParameterEnabled = false; // enabled or not, a target counts
  m.Speed.SetEditedAndProcessing(1.0);
  struct Case
  {
    int mode;
    bool wanted;
  } const cases[] = {{MMultiParameterMode::Normal, true}, {MMultiParameterMode::Banks, true},
                     {MMultiParameterMode::Switch, false}, {MMultiParameterMode::Trigger, true},
                     {MMultiParameterMode::Meter, true},   {5, false},
                     {-1, false},                          {77, false}};
  for (Case const& c : cases)
  {
    m.Mode = MMultiParameterMode::Enum(c.mode);
    plugin.UpdateAnyMultiParameterProcessing();
    EXPECT_EQ(plugin.AnyMultiParameterProcessing.load(), c.wanted) << c.mode;
  }
  m.Mode = MMultiParameterMode::Switch;
  m.SwitchTime.SetEditedAndProcessing(0.5);
  plugin.UpdateAnyMultiParameterProcessing();
  EXPECT_TRUE(plugin.AnyMultiParameterProcessing.load()) << "a switch that travels";
  m.Mode = MMultiParameterMode::Normal;
}

// The XY pad: multi-parameter 1 in Banks mode with XYPad4Banks is X, multi-parameter 2 is Y (upside down); each
// target receives its banks weighed by the pad's corners, then BankValuePower and its shape, but neither its
// expression nor its range; X and Y are neither glided nor stepped, and Y drives none of its own targets.
TEST(MMultiParameterTargets, XYPadBlendsTheBanksByTheCornerWeights)
{
  Plugin plugin;
  MMultiParameter& x = plugin.MultiParameters.GetItem(0);
  MMultiParameter& y = plugin.MultiParameters.GetItem(1);
  x.Mode = MMultiParameterMode::Banks;
  x.BankCount = 4;
  x.XYPad4Banks = true;
  auto& target = AddTarget(x, "Param 3", 0.2, 0.4);
  double const banks[4] = {0.0, 1.0, 0.0, 0.0};
  std::copy(std::begin(banks), std::end(banks), target.EditBankValues());
  auto& own = AddTarget(y, "Param 4");
  Drive(plugin.MultiParameters.GetItem(3), 0.125); // Param 4's start
  y.Value.SetEditedAndProcessing(1.0);              // Y = 0
  x.Value.SetEditedAndProcessing(0.25);
  EXPECT_TRUE(y.Process(false, true)) << "Y hands over to X";
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.25, 1e-12) << "the banks weigh 0.75, 0.25, 0, 0: no range applied";
  EXPECT_NEAR(Ratio(plugin, "Param 4"), 0.125, 1e-12) << "Y changes none of its own targets";
  (void)own;

  // Not stepped, not glided, no expression: the weighted sum as it is.
  x.StepCount.Value.SetValue(3);
  x.Speed.SetEditedAndProcessing(5.0);
  target.ParameterExpression = MStringT<60>("x * 0.5");
  target.ParameterExpressionEnabled = true;
  target.ParseParameterExpression(MStringT<60>(), 0);
  x.Value.SetEditedAndProcessing(0.4);
  x.Process(false, false);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.4, 1e-12);
  EXPECT_DOUBLE_EQ(x.CurrentValue, 0.4) << "no glide is left pending";
  EXPECT_FALSE(x.RequiresInterpolatedProcessing());

  // BankValuePower, then the shape, on the weighted sum; Y moves the point.
  x.BankValuePower = 2.0;
  x.Process(false, true);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.16, 1e-12);
  target.ShapeEnabled = true;
  target.GetShape().Points.Clear();
  target.GetShape().AddEnvelopePoints(1.0, 0.0);
  target.GetShapeComputer().Initialize(target.GetShape(), 0, 1);
  x.Process(false, true);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.84, 1e-12) << "the falling shape of 0.16";
  target.ShapeEnabled = false;
  x.BankValuePower = 1.0;
  target.EditBankValues()[3] = 1.0;
  y.Value.SetEditedAndProcessing(0.5); // Y = 0.5: banks 1 and 3 weigh 0.4 · 0.5 each
  y.Process(false, true);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.4, 1e-12);

  // The circle from three banks on: the centre weighs every bank alike; the power decides the rest.
  x.BankCount = 5;
  double const five[5] = {0.1, 0.3, 0.5, 0.7, 0.9};
  std::copy(std::begin(five), std::end(five), target.EditBankValues());
  x.Value.SetEditedAndProcessing(0.5);
  x.Process(false, true);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.5, 1e-12) << "the mean of the banks";
  x.BankCount = 3;
  double const three[3] = {1.0, 0.0, 0.0};
  std::copy(std::begin(three), std::end(three), target.EditBankValues());
  y.Value.SetEditedAndProcessing(0.75); // (0.5, 0.25)
  for (auto [power, weight] : {std::pair{1.0, 0.5695}, {2.0, 0.7778}})
  {
    x.XYRatioPower = power;
    x.Process(false, true);
    EXPECT_NEAR(Ratio(plugin, "Param 3"), weight, 1e-4) << power;
  }

  // Two banks make no pad: plain bank blending by X.
  x.BankCount = 2;
  target.EditBankValues()[0] = 0.0;
  target.EditBankValues()[1] = 1.0;
  x.Value.SetEditedAndProcessing(0.25);
  x.StepCount.Value.SetValue(1);
  x.Speed.SetEditedAndProcessing(0.0);
  x.Process(false, true);
  EXPECT_NEAR(Ratio(plugin, "Param 3"), 0.25, 1e-12);
  EXPECT_NEAR(Ratio(plugin, "Param 4"), 0.125, 1e-12);
}

// Every target of an XY pad receives its own banks weighed in bank order, then BankValuePower and its shape, to the
// bit, whatever the number of targets and banks and wherever the disabled ones are; a disabled target is left
// alone. The targets are multi-parameter values, whose 0..1 ratio is stored as given; each starts far from what it
// is to receive, so no write falls within the unchanged-value margin.
TEST(MMultiParameterTargets, XYPadTargetsReceiveTheirWeightedBanksBitForBit)
{
  struct Pad : MAudioPlugin
  {
    Pad() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      MultiParameterCount = 24;
      InitializePlugin();
    }
  };
  constexpr int MaxTargets = 19;
  struct Point
  {
    double x, y;
  } const points[] = {{0.3, 0.6}, {0.0, 0.0}, {1.0, 0.5}, {0.5, 0.5}, {0.71, 0.13}};
  int cases = 0;
  for (int count : {1, 2, 7, 8, 9, 16, 19})
  {
    Pad plugin;
    MMultiParameter& x = plugin.MultiParameters.GetItem(0);
    MMultiParameter& y = plugin.MultiParameters.GetItem(1);
    x.Mode = MMultiParameterMode::Banks;
    x.XYPad4Banks = true;
    std::vector<MPluginMultiParameterItem*> targets;
    std::vector<std::string> ids;
    for (int j = 0; j < count; ++j)
    {
      ids.push_back("Param " + std::to_string(j + 3));
      auto& target = AddTarget(x, ids.back().c_str());
      for (int k = 0; k < MMultiParameter::MaxBanks; ++k)
        target.EditBankValues()[k] = std::fabs(std::fmod(std::sin(k * 12.9898 + j * 78.233) * 43758.5453, 1.0));
      if (j % 5 == 2)
      {
        target.ShapeEnabled = true;
        target.GetShape().Points.Clear();
        target.GetShape().AddEnvelopePoints(1.0, 0.0);
        target.GetShape().AddEnvelopePoints(0.3, 0.8);
        target.GetShapeComputer().Initialize(target.GetShape(), 0, 1);
      }
      targets.push_back(&target);
    }
    for (int banks : {3, 4, 7, 8, 9, 128})
      for (double power : {1.0, 2.5})
        for (double ratioPower : {3.0, 1.7})
          for (int pattern = 0; pattern < 2; ++pattern)
            for (Point const& p : points)
            {
              x.BankCount = banks;
              x.BankValuePower = power;
              x.XYRatioPower = ratioPower;
              for (int j = 0; j < count; ++j)
                targets[std::size_t(j)]->ParameterEnabled = pattern == 0 || j % 3 != 1;
              y.Value.SetEditedAndProcessing(p.y);
              x.Value.SetEditedAndProcessing(p.x);
              double const px = double(x.Value.GetProcessingValue());
              double const py = 1.0 - double(y.Value.GetProcessingValue());
              double weights[MMultiParameter::MaxBanks];
              MXYCorners::GetCornerWeights(banks, px, py, weights, nullptr, ratioPower);
              double expected[MaxTargets];
              for (int j = 0; j < count; ++j)
              {
                MPluginMultiParameterItem& target = *targets[std::size_t(j)];
                double v = 0.0;
                for (int k = 0; k < banks; ++k)
                  v += target.GetBankValues()[k] * weights[k];
                if (power != 1.0)
                  v = std::pow(std::max(v, 0.0), power);
                if (target.ShapeEnabled)
                  v = target.ApplyShape(v);
                expected[j] = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
                plugin.MultiParameters.GetItem(j + 2).Value.SetEditedAndProcessing(expected[j] < 0.5 ? 1.0 : 0.0);
              }
              x.Process(false, true);
              for (int j = 0; j < count; ++j)
              {
                double const start = expected[j] < 0.5 ? 1.0 : 0.0;
                double const want = targets[std::size_t(j)]->ParameterEnabled ? expected[j] : start;
                ASSERT_EQ(Ratio(plugin, ids[std::size_t(j)].c_str()), want)
                    << count << " targets, " << banks << " banks, target " << j << ", power " << power << ", ("
                    << p.x << ", " << p.y << ")";
              }
              ++cases;
            }
  }
  EXPECT_EQ(cases, 7 * 6 * 2 * 2 * 2 * 5);
}

// Processing writes targets without touching the heap in every mode, the XY pad and the dependents included.
TEST(MMultiParameterTargets, ProcessingUsesNoHeap)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Plugin plugin;
  MMultiParameter& normal = plugin.MultiParameters.GetItem(0);
  MMultiParameter& x = plugin.MultiParameters.GetItem(1);
  MMultiParameter& y = plugin.MultiParameters.GetItem(2);
  AddTarget(normal, "Param 4", 0.1, 0.9);
  x.Mode = MMultiParameterMode::Banks;
  x.BankCount = 8;
  x.XYPad4Banks = true;
  AddTarget(x, "Param 4");
  normal.AddDependent(1);
  normal.AddDependent(3);
  MMultiParameter& banks = plugin.MultiParameters.GetItem(3);
  banks.Mode = MMultiParameterMode::Banks;
  banks.BankCount = 16;
  AddTarget(banks, "Param 1");
  // Warm: the first event of each parameter may set up its deferred call.
  for (int i = 0; i < 3; ++i)
  {
    normal.Value.SetEditedAndProcessing(0.1 * i);
    normal.Process(false, true);
    y.Process(false, true);
  }
  MParameterTesting::DrainGlobal();
  MAllocationCounter counter;
  for (int i = 0; i < 50; ++i)
  {
    normal.Value.SetEditedAndProcessing((i % 10) / 10.0);
    x.Value.SetEditedAndProcessing((i % 7) / 7.0);
    y.Value.SetEditedAndProcessing((i % 5) / 5.0);
    banks.Value.SetEditedAndProcessing((i % 3) / 3.0);
    normal.Process(false, true);
    y.Process(false, true);
    banks.Process(false, false);
  }
  EXPECT_EQ(counter.GetCount(), 0);
}
