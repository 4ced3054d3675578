/*
 * Checks how an envelope's settings are bound to plugin parameters, in both directions and with
 * modulation. Create ties a parameter set to one MADSR. Parameter writes then land in the
 * envelope's edited or processing values, and events raised on the envelope travel back to the
 * parameters. Processing changes set NeedsInitialize, and Initialize turns the settings into
 * segment ends and the shared curve. Change notifications wait in the global MEventProcessor, so
 * tests that count them, or that leave some queued, drain it explicitly.
 */
#include "plugin/modulation/MParameterExtADSR.h"

#include "kernel/threads/MLock.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/modulation/MModulationManager.h"
#include "plugin/modulation/MModulationProcessor.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Returns the same Amount for any voice, so a test can predict exactly what modulation adds to a
  // setting.
  struct FixedModulation : MModulationProcessor
  {
    using MModulationProcessor::MModulationProcessor;
    double Amount = 0.0;
    // Overriding one overload hides the base's others of that name. The using-declaration below
    // brings them back, and the voice test needs the one that takes a ratio first.
    double GetModulationValue(MVoiceInfo const&, int) const noexcept override { return Amount; }
    using MModulationProcessor::GetModulationValue;
  };

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("ADSRPlugin", "")) {}
    // Supplies the processors for settings created with a manager, which is why the voice test can
    // cast a setting's processor to FixedModulation.
    std::unique_ptr<MParameterModulation> CreateModulation(MModulationManager& manager,
                                                           MParameterWithGUI& parameter) override
    {
      return std::make_unique<FixedModulation>(manager, parameter, this);
    }
  };

  using MParameterTesting::Text;
} // namespace

// Each kind maps the ratio its own way: times on a fourth-power knob over 0..10 s, shapes −1..1, the tremolo rate as
// log10 Hz over −2..2; a processing write leaves the edited value and marks the envelope for a rebuild. The
// expected values come from Python's math module.
TEST(MParameterExtADSR, BindsBothValuesAndMarksRebuilds)
{
  Plugin plugin;
  MADSR adsr;
  adsr.SetSampleRate(48000.0);
  adsr.Initialize();
  MParameterExtADSR ext;
  ext.Create(plugin, adsr, MStringT<60>("Envelope"), 0, nullptr);
  EXPECT_EQ(adsr.HostParameters, &ext);

  // Half of the attack knob gives 10 × 0.5⁴ = 0.625 s, and half of the rate range gives 10^(4 ×
  // 0.5 − 2) = 1 Hz. Both are replaced by the oracle's answers below. Without an interpreter the
  // skip returns here, so the remaining checks don't run.
  double attackHalf = 0.625, rateHalf = 1.0;
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // Python prints the results as hexadecimal floats, which strtod reads back without decimal
  // rounding, so the exact comparisons below stay meaningful.
  MPythonOracle oracle = MPythonOracle::Inline("import math\n"
                                               "print(float(10 * math.pow(0.5, 4)).hex())\n"
                                               "print(float(math.pow(10, 4 * 0.5 - 2)).hex())\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  std::string a, r;
  answers >> a >> r;
  attackHalf = std::strtod(a.c_str(), nullptr);
  rateHalf = std::strtod(r.c_str(), nullptr);

  // Taken before the processing write, to show that such a write leaves the edited value alone.
  double const editedAttack = adsr.EditedParameters.Attack;
  ext.Attack.SetParameterProcessing(0.5);
  EXPECT_DOUBLE_EQ(adsr.ProcessingParameters.Attack, attackHalf);
  EXPECT_DOUBLE_EQ(adsr.EditedParameters.Attack, editedAttack);
  EXPECT_TRUE(adsr.NeedsInitialize);
  // The test clears the flag and rebuilds by hand. The attack then ends at 0.625 × 48000 = 30000
  // samples.
  adsr.NeedsInitialize = false;
  adsr.Initialize();
  EXPECT_NEAR(adsr.SharedState.AttackEnd, attackHalf * 48000.0, 1e-6);

  ext.Attack.SetParameterEdited(0.5);
  EXPECT_DOUBLE_EQ(adsr.EditedParameters.Attack, attackHalf);

  // The edited shape is set to 0.75 so that it differs from the 0.0 which ratio 0.5 gives on
  // −1..1. A write that leaked into the edited value would show.
  double const editedShape = adsr.EditedParameters.AttackShape = 0.75;
  ext.AttackShape.SetParameterProcessing(0.5);
  EXPECT_DOUBLE_EQ(adsr.ProcessingParameters.AttackShape, 0.0);
  EXPECT_DOUBLE_EQ(adsr.EditedParameters.AttackShape, editedShape);
  EXPECT_TRUE(adsr.NeedsInitialize);

  ext.TremoloRate.SetParameterProcessing(0.5);
  // The setting holds log10 of the rate, so ratio 0.5 stores 0 and the power turns it back into 1
  // Hz. The tolerance allows for rounding in pow.
  EXPECT_NEAR(std::pow(10.0, adsr.ProcessingParameters.TremoloRate), rateHalf, 1e-12);
  EXPECT_DOUBLE_EQ(ext.GetMinimum(MADSR::TremoloRateIndex), MADSR::MinTremoloRate);
  EXPECT_DOUBLE_EQ(ext.GetMaximum(MADSR::TremoloRateIndex), MADSR::MaxTremoloRate);
  EXPECT_DOUBLE_EQ(ext.GetMinimum(MADSR::AttackShapeIndex), -1.0);
  EXPECT_DOUBLE_EQ(ext.GetMaximum(MADSR::AttackIndex), 10.0);
  EXPECT_DOUBLE_EQ(ext.GetMaximum(MADSR::SustainIndex), 1.0);
  // Only the knob's curve is applied here, not the range: 0.5⁴ = 0.0625, while a shape's ratio
  // passes through linearly.
  EXPECT_DOUBLE_EQ(ext.ConvertRatioBack(MADSR::AttackIndex, 0.5), 0.0625) << "fourth-power knob";
  EXPECT_DOUBLE_EQ(ext.ConvertRatioBack(MADSR::DecayShapeIndex, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(ext.Sustain.Value.GetDefaultValue(), 1.0);
  EXPECT_DOUBLE_EQ(ext.HoldLevel.Value.GetDefaultValue(), 1.0);

  // Display names, the store keys as ids.
  EXPECT_EQ(Text(MStringT<60>(ext.TremoloFadeIn.Name)), "Tremolo fade-in");
  EXPECT_EQ(Text(MStringT<60>(ext.TremoloFadeIn.ID)), "TremoloFadeIn");
  EXPECT_EQ(Text(MStringT<60>(ext.Attack.Name)), "Attack");
}

TEST(MParameterExtADSR, VoicesTakeTheirModulatedSettings)
{
  Plugin plugin;
  MModulationManager manager;
  MADSR adsr;
  adsr.SetSampleRate(48000.0);
  adsr.Initialize();
  MParameterExtADSR ext;
  ext.Create(plugin, adsr, MStringT<60>("Envelope"), 0, &manager);
  // The reference form of dynamic_cast throws std::bad_cast if the processor is of another type,
  // so a changed factory fails here rather than in the checks below.
  auto& m = dynamic_cast<FixedModulation&>(*ext.Delay.GetModulationProcessor());

  // Enabled without sources or drift: not active, and the ratio passes unchanged.
  EXPECT_FALSE(ext.IsModulationActive(MADSR::DelayIndex));
  MVoiceInfo voice;
  EXPECT_DOUBLE_EQ(m.GetModulationValue(0.3, voice, 0), 0.3);

  // One source is enough to make the modulation active, even though no drift has been set.
  m.SourceCount = 1;
  m.Amount = 0.5; // half way up the knob: 10 × 0.5⁴ s
  EXPECT_TRUE(ext.IsModulationActive(MADSR::DelayIndex));
  MADSR::State v;
  v.Reserve();
  // Passing the voice makes the state take its own modulated settings: Delay becomes 0.625 s,
  // which ends at 30000 samples.
  adsr.Start(v, 0.0, &voice);
  EXPECT_TRUE(v.PerVoice);
  EXPECT_NEAR(v.Parameters.Delay, 0.625, 1e-12);
  EXPECT_NEAR(v.DelayEnd, 0.625 * 48000.0, 1e-6);

  // The source is still counted, so this shows that the switch alone turns modulation off.
  m.Enabled = false;
  EXPECT_FALSE(ext.IsModulationActive(MADSR::DelayIndex));

  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation counter";
  // Modulation is switched back on so that the counted start takes the modulated path. The state
  // has been reserved and started once already, so the count covers a repeated start, which must
  // not allocate.
  m.Enabled = true;
  MAllocationCounter counter;
  adsr.Start(v, 0.0, &voice);
  EXPECT_EQ(counter.GetCount(), 0);
}

// With a manager all 14 settings are modulatable and the eight that shape the curve drift by 0.1 by default;
// without one no processor exists and no modulation parameter is listed.
TEST(MParameterExtADSR, ModulationWithAndWithoutAManager)
{
  for (bool withManager : {true, false})
  {
    SCOPED_TRACE(withManager);
    Plugin plugin;
    MModulationManager manager;
    MADSR adsr;
    MParameterExtADSR ext;
    // Set before Create, as the options are in the other tests.
    ext.HostVisible = true;
    ext.Create(plugin, adsr, MStringT<60>("Envelope"), 0, withManager ? &manager : nullptr);
    int modulated = 0, drifting = 0;
    for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
    {
      // dynamic_cast yields null for a null pointer, so without a manager every setting takes the
      // continue below and both counts stay 0.
      auto* processor = dynamic_cast<MModulationProcessor*>(ext.GetSetting(i).GetModulationProcessor());
      if (processor == nullptr)
        continue;
      ++modulated;
      bool const drifts = std::fabs(double(processor->GetAnalogDrift().GetProcessingValue()) - 0.1) < 1e-12;
      drifting += drifts ? 1 : 0;
      // Five times and levels plus three shapes make the eight. The other six settings, such as
      // Delay and Tremolo, must not carry the 0.1 default.
      bool const expected = i == MADSR::AttackIndex || i == MADSR::HoldIndex || i == MADSR::DecayIndex ||
                            i == MADSR::ReleaseIndex || i == MADSR::SustainIndex || i == MADSR::AttackShapeIndex ||
                            i == MADSR::DecayShapeIndex || i == MADSR::ReleaseShapeIndex;
      EXPECT_EQ(drifts, expected) << i;
    }
    EXPECT_EQ(modulated, withManager ? 14 : 0);
    EXPECT_EQ(drifting, withManager ? 8 : 0);
    // Counted relative to what the plugin already lists, so parameters of its own don't disturb
    // the result.
    int const before = plugin.GetAutomationCount();
    ext.AddParametersToPlugin(plugin);
    if (!withManager)
    {
      EXPECT_EQ(plugin.GetAutomationCount(), before + 14);
    }
    else
    {
      EXPECT_GT(plugin.GetAutomationCount(), before + 14) << "each processor lists its own parameters";
    }
  }
}

namespace
{
  // Counts the notifications it receives and keeps the last sender. One instance can be attached
  // to many events, in which case Calls is their total.
  class Recorder : public MEventTarget
  {
  public:
    int Calls = 0;
    void* Sender = nullptr;
    void On(MOnNotifyParams& params)
    {
      ++Calls;
      Sender = params.Sender;
    }
  };
} // namespace

TEST(MParameterExtADSR, SettingEventsReachTheParametersAndParameterChangesAreRaisedOnce)
{
  Plugin plugin;
  MADSR adsr;
  adsr.SetSampleRate(48000.0);
  adsr.Initialize();
  MParameterExtADSR ext;
  ext.Create(plugin, adsr, MStringT<60>("Envelope"), 0, nullptr);
  // Runs anything queued while the parameters were created, before the recorders are attached, so
  // that their counts start from this point.
  MEventProcessor::Global.ExecuteEvents();
  Recorder edited, changed;
  for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
    ext.GetSetting(i).OnEditedChange.Add(&edited, &Recorder::On);
  adsr.Events[MADSR::ParameterChangedEvent].Add(&changed, &Recorder::On);

  // An editor changes the model and raises the setting's event: the bound parameter takes it as an edit.
  struct Case
  {
    int index;
    double value;
  };
  // The three cases cover different mappings: a fourth-power time, a level on 0..1 and a rate
  // stored as log10. Each value lies inside its setting's range.
  for (Case c : {Case{MADSR::AttackIndex, 2.0}, Case{MADSR::SustainIndex, 0.25}, Case{MADSR::TremoloRateIndex, 1.5}})
  {
    // Cleared for each case, so the flag seen afterwards must come from this event.
    adsr.NeedsInitialize = false;
    adsr.EditedParameters[c.index] = c.value;
    MOnNotifyParams record;
    record.Sender = &adsr;
    // Runs the handlers before returning, so the processing value can be checked without draining
    // the queue.
    adsr.Events[c.index].ExecuteImmediately(record);
    EXPECT_DOUBLE_EQ(adsr.ProcessingParameters[c.index], c.value) << c.index;
    EXPECT_TRUE(adsr.NeedsInitialize) << c.index;
  }
  // One recorder listens to all settings, so 3 means that each event was reported once and by one
  // setting only.
  EXPECT_EQ(edited.Calls, 3) << "each edit reported to the host side";

  // Host writes of processing values, as from the audio thread: one ParameterChanged per drain.
  for (int i = 0; i < 50; ++i)
    ext.GetSetting(MADSR::DecayIndex).SetParameterProcessing(0.01 * i);
  MEventProcessor::Global.ExecuteEvents();
  // This is the first drain since the recorder was attached, so the single call covers the three
  // edits above as well as the 50 decay writes.
  EXPECT_EQ(changed.Calls, 1);
  // The sender is compared as an untyped pointer. The envelope is converted to its MEventTarget
  // base first, because a base part can lie at a different address from the whole object.
  EXPECT_EQ(changed.Sender, static_cast<void*>(static_cast<MEventTarget*>(&adsr)));
}

// The host order per option: 14 for the modulator's configuration, 21 with the placeholders (each named by its
// position), 5 + 3 + 1 without the tremolo settings; the host-visible switch off drops the placeholders.
TEST(MParameterExtADSR, RegistrationOrderPerOption)
{
  struct Case
  {
    unsigned char options;
    bool visible;
    std::vector<std::string> names;
  };
  std::vector<std::string> const fourteen = {
      "Delay",     "Attack",     "Hold",    "Decay",        "Release",     "Tremolo fade-in", "Sustain",
      "Smoothing", "Hold level", "Tremolo", "Attack shape", "Decay shape", "Release shape",   "Tremolo rate"};
  std::vector<std::string> twentyOne = fourteen;
  // Each number is a position in the finished list, which works only because the inserts go in
  // ascending order: a later one never shifts an earlier one. "Reserved 6" lands between "Tremolo
  // fade-in" and "Sustain", and 19 and 20 are appended at the end.
  for (int at : {6, 11, 12, 16, 17, 19, 20})
    twentyOne.insert(twentyOne.begin() + at, "Reserved " + std::to_string(at));
  Case const cases[] = {
      {MParameterExtADSR::WithTremolo, true, fourteen},
      {MParameterExtADSR::WithTremolo | MParameterExtADSR::WithPlaceholders, true, twentyOne},
      {MParameterExtADSR::WithTremolo | MParameterExtADSR::WithPlaceholders, false, fourteen},
      {0,
       true,
       {"Delay", "Attack", "Hold", "Decay", "Release", "Sustain", "Smoothing", "Attack shape", "Decay shape",
        "Release shape"}},
      {MParameterExtADSR::WithPlaceholders,
       true,
       {"Delay", "Attack", "Hold", "Decay", "Release", "Sustain", "Smoothing", "Attack shape", "Decay shape",
        "Release shape", "Reserved"}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << int(c.options) << " visible " << c.visible);
    Plugin plugin;
    MADSR adsr;
    MParameterExtADSR ext;
    ext.Options = c.options;
    ext.HostVisible = c.visible;
    ext.Create(plugin, adsr, MStringT<60>("Envelope"), 1, nullptr);
    // Create itself clears the placeholder option when the parameters are hidden from the host, so
    // Options must be read after it and not taken from the case.
    EXPECT_EQ((ext.Options & MParameterExtADSR::WithPlaceholders) != 0,
              c.visible && (c.options & MParameterExtADSR::WithPlaceholders) != 0);
    int const before = plugin.GetAutomationCount();
    ext.AddParametersToPlugin(plugin);
    std::vector<std::string> names;
    for (int i = before; i < plugin.GetAutomationCount(); ++i)
    {
      // Listed names carry the group's name in front. Cutting "Envelope - " leaves the setting's
      // own name for the comparison.
      names.push_back(Text(plugin.GetAutomationName(i)).substr(std::string("Envelope - ").size()));
      EXPECT_EQ(plugin.GetAutomationParameter(i)->HasFlag(MParameter::HostAutomatable), c.visible) << names.back();
    }
    EXPECT_EQ(names, c.names);
    // Locals are destroyed in reverse order, so ext goes before plugin. The plugin's extension
    // list is emptied while ext still exists.
    plugin.ParameterExtensions.Clear();
  }

  // Host automation of the listed attack reaches the envelope's processing value.
  Plugin plugin;
  MADSR adsr;
  MParameterExtADSR ext;
  ext.Create(plugin, adsr, MStringT<60>("Envelope"), 0, nullptr);
  int const before = plugin.GetAutomationCount();
  ext.AddParametersToPlugin(plugin);
  // Adding the setting's index to the old count finds the attack as long as nothing is inserted
  // ahead of it; the placeholders begin at position 6. Ratio 1.0 is the top of the range, 10 s.
  plugin.GetAutomationParameter(before + MADSR::AttackIndex)->SetParameterProcessing(1.0);
  EXPECT_DOUBLE_EQ(adsr.ProcessingParameters.Attack, 10.0);
}

// Settings that are not exposed still reach processing: their change copies every edited setting.
TEST(MParameterExtADSR, SettingsThatAreNotExposedStillReachProcessing)
{
  Plugin plugin;
  MADSR adsr;
  MParameterExtADSR ext;
  ext.Options = 0;
  ext.Create(plugin, adsr, MStringT<60>(), 0, nullptr);
  // Two edited settings change but only the rate's event is raised, so Tremolo can reach
  // processing only if the whole set is copied.
  adsr.EditedParameters.TremoloRate = 1.5;
  adsr.EditedParameters.Tremolo = 0.25;
  adsr.NeedsInitialize = false;
  adsr.Events[MADSR::TremoloRateIndex].ExecuteImmediately(MOnNotifyParams());
  EXPECT_DOUBLE_EQ(adsr.ProcessingParameters.TremoloRate, 1.5);
  EXPECT_DOUBLE_EQ(adsr.ProcessingParameters.Tremolo, 0.25);
  EXPECT_TRUE(adsr.NeedsInitialize);
  // Runs what is still queued in the global processor while the envelope and its parameters are
  // alive.
  MEventProcessor::Global.ExecuteEvents();
}

// A set-up initializes every listed setting: each envelope's settings are copied and its shared curve rebuilt once
// per run of its parameters in the list, and the curve is the one its edited settings make. Edited values are
// written directly, as the bound editors do.
TEST(MParameterExtADSR, SetUpsCopyEveryEnvelopesSettingsOncePerRun)
{
  // A plugin with two envelopes on one lock, whose parameter list interleaves their settings. The
  // lock is declared before the envelopes that point to it, so it is destroyed after them.
  struct Listing : Plugin
  {
    MLock lock;
    MADSR a, b;
    MParameterExtADSR setA, setB;
    Listing()
    {
      for (MADSR* adsr : {&a, &b})
      {
        adsr->Synchronizer = &lock;
        adsr->SetSampleRate(48000.0);
        adsr->Initialize();
      }
      setA.Create(*this, a, MStringT<60>("A"), 0, nullptr);
      setB.Create(*this, b, MStringT<60>("B"), 0, nullptr);
    }
    void AddParameters() override
    {
      // The order is the point of this list: Attack and Sustain form A's first run, Decay and
      // TremoloRate B's only run, and Release A's second. Regrouping the lines would change the
      // rebuild counts expected below.
      MStringT<60> const section("S");
      // A's settings in two runs, B's between them.
      AddParameter(setA.Attack, section);
      AddParameter(setA.Sustain, section);
      AddParameter(setB.Decay, section);
      AddParameter(setB.TremoloRate, section);
      AddParameter(setA.Release, section);
    }
  };
  Listing plugin;
  plugin.InitializeParameters(0);
  ASSERT_EQ(plugin.GetAutomationCount(), 5);
  // What one rebuild of unchanged settings adds to the curve's counter.
  std::int32_t const before = plugin.a.SharedEnvelope.ChangeCount.load();
  {
    MLockerT<1> hold(plugin.lock, true, 1);
    plugin.a.Initialize();
  }
  std::int32_t const perBuild = plugin.a.SharedEnvelope.ChangeCount.load() - before;
  // A step of 0 would make the rebuild counts below compare 0 with 0 and prove nothing.
  ASSERT_GE(perBuild, 1);

  // Builds a second envelope whose processing values are the edited ones and compares segment ends
  // and points exactly, since equal input goes through the same calculation. The point counts are
  // compared first, so the loop never reads past the shorter curve.
  auto builtFromEdited = [](MADSR const& adsr) {
    MADSR fresh;
    fresh.SetSampleRate(48000.0);
    fresh.ProcessingParameters = adsr.EditedParameters;
    fresh.Initialize();
    MEnvelope const& e = adsr.SharedEnvelope;
    MEnvelope const& f = fresh.SharedEnvelope;
    bool same = e.GetCount() == f.GetCount() && adsr.SharedState.ReleaseEnd == fresh.SharedState.ReleaseEnd &&
                adsr.SharedState.AttackEnd == fresh.SharedState.AttackEnd &&
                adsr.SharedState.DecayEnd == fresh.SharedState.DecayEnd;
    for (int i = 0; same && i < e.GetCount(); ++i)
      same = e.GetPoint(i).x == f.GetPoint(i).x && e.GetPoint(i).y == f.GetPoint(i).y;
    return same;
  };
  double x = 0.0;
  for (int round = 0; round < 3; ++round)
  {
    for (MADSR* adsr : {&plugin.a, &plugin.b})
      for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
        if (i != MADSR::TremoloRateIndex)
          adsr->EditedParameters[i] = 0.01 + 0.5 * std::fmod(0.37 * (x += 1.0), 1.0);
    // Takes the lock that both envelopes use as Synchronizer before calling the locked set-up. The
    // qualified name calls the base class's version directly, without virtual dispatch.
    auto setUp = [&] {
      MLockerT<1> hold(plugin.lock, true, 1);
      plugin.MAudioPluginBase::Setup_Locked();
    };
    setUp();
    for (MADSR* adsr : {&plugin.a, &plugin.b})
    {
      char const* which = adsr == &plugin.a ? "A" : "B";
      // Covers settings that are not in the plugin's list too, such as Hold, because a set-up
      // copies an envelope's whole set.
      for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
        EXPECT_EQ(adsr->ProcessingParameters[i], adsr->EditedParameters[i]) << which << " setting " << i;
      EXPECT_FALSE(adsr->NeedsInitialize) << which << " rebuilt under the held lock";
      EXPECT_TRUE(builtFromEdited(*adsr)) << which << " round " << round;
    }
    // Unchanged settings again: the counters count the rebuilds.
    std::int32_t const countA = plugin.a.SharedEnvelope.ChangeCount.load();
    std::int32_t const countB = plugin.b.SharedEnvelope.ChangeCount.load();
    // Repeated without edits, so each rebuild adds the measured perBuild. One rebuild per
    // parameter would give A three times that amount instead of two.
    setUp();
    EXPECT_EQ(plugin.a.SharedEnvelope.ChangeCount.load() - countA, 2 * perBuild) << "A's two runs";
    EXPECT_EQ(plugin.b.SharedEnvelope.ChangeCount.load() - countB, perBuild) << "B's one run";
  }
  MEventProcessor::Global.ExecuteEvents();

  // Outside a set-up every parameter copies: an edit between two of A's makes the second copy it.
  plugin.a.EditedParameters.Decay = 0.125;
  plugin.setA.Attack.InitializeByEdited();
  plugin.a.EditedParameters.Decay = 0.25;
  plugin.setA.Sustain.InitializeByEdited();
  EXPECT_EQ(plugin.a.ProcessingParameters.Decay, 0.25);
  MEventProcessor::Global.ExecuteEvents();
}
