#include "plugin/modulation/MParameterExtADSR.h"

#include "plugin/MAudioPlugin.h"
#include "plugin/modulation/MModulationProcessor.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
  struct FixedModulation : MModulationProcessor
  {
    using MModulationProcessor::MModulationProcessor;
    double Amount = 0.0;
    double GetModulationValue(MVoiceInfo const&, int) const noexcept override { return Amount; }
    using MModulationProcessor::GetModulationValue;
  };

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("ADSRPlugin", "")) {}
    std::unique_ptr<MParameterModulation> CreateModulation(MModulationManager& manager,
                                                           MParameterWithGUI& parameter) override
    {
      return std::make_unique<FixedModulation>(manager, parameter, this);
    }
  };

  MModulationManager& Manager(Plugin& plugin)
  {
    return *reinterpret_cast<MModulationManager*>(&plugin); // only its address is kept
  }
}

TEST(MParameterExtADSR, BindsBothValuesAndMarksRebuilds)
{
  Plugin plugin;
  MADSR adsr;
  adsr.SetSampleRate(48000.0);
  adsr.Initialize();
  MParameterExtADSR ext;
  ext.Create(adsr, MStringT<60>("Envelope"), &plugin);
  EXPECT_EQ(adsr.HostParameters, &ext);

  auto& attack = ext.GetSetting(MADSR::AttackIndex);
  EXPECT_DOUBLE_EQ(attack.GetProcessingValue(), 0.01);
  attack.SetParameterEdited(0.5); // 0..10 s
  EXPECT_DOUBLE_EQ(adsr.EditedParameters.Attack, 5.0);
  EXPECT_FALSE(adsr.NeedsInitialize);
  attack.SetParameterProcessing(0.1);
  EXPECT_DOUBLE_EQ(adsr.ProcessingParameters.Attack, 1.0);
  EXPECT_TRUE(adsr.NeedsInitialize);
  adsr.NeedsInitialize = false;
  adsr.Initialize();
  EXPECT_DOUBLE_EQ(adsr.SharedState.AttackEnd, 48000.0);

  EXPECT_DOUBLE_EQ(ext.GetMinimum(MADSR::AttackShapeIndex), -1.0);
  EXPECT_DOUBLE_EQ(ext.GetMaximum(MADSR::TremoloRateIndex), MADSR::MaxTremoloRate);
  EXPECT_DOUBLE_EQ(ext.GetProcessingValue(MADSR::TremoloRateIndex), MADSR::DefTremoloRate);
}

TEST(MParameterExtADSR, VoicesTakeTheirModulatedSettings)
{
  Plugin plugin;
  MADSR adsr;
  adsr.SetSampleRate(48000.0);
  adsr.Initialize();
  MParameterExtADSR ext;
  ext.Create(adsr, MStringT<60>("Envelope"), &plugin);
  auto& attack = ext.GetSetting(MADSR::AttackIndex);
  attack.EnableModulation(Manager(plugin));
  auto& m = dynamic_cast<FixedModulation&>(*attack.GetModulationProcessor());

  // Enabled without sources: not active, and the ratio passes unchanged.
  EXPECT_FALSE(ext.IsModulationActive(MADSR::AttackIndex));
  MVoiceInfo voice;
  EXPECT_DOUBLE_EQ(m.GetModulationValue(0.3, voice, 0), 0.3);

  m.SourceCount = 1;
  m.Amount = 0.1; // +1 s on the 0..10 s range
  EXPECT_TRUE(ext.IsModulationActive(MADSR::AttackIndex));
  MADSR::State v;
  v.Reserve();
  adsr.Start(v, 0.0, &voice);
  EXPECT_TRUE(v.PerVoice);
  EXPECT_NEAR(v.Parameters.Attack, 1.01, 1e-12);
  EXPECT_NEAR(v.AttackEnd, 48480.0, 1e-6);
  EXPECT_DOUBLE_EQ(adsr.SharedState.AttackEnd, 480.0);

  m.Enabled = false;
  EXPECT_FALSE(ext.IsModulationActive(MADSR::AttackIndex));
  adsr.Start(v, 0.0, &voice);
  EXPECT_DOUBLE_EQ(v.AttackEnd, 480.0);

  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation counter";
  m.Enabled = true;
  MAllocationCounter counter;
  adsr.Start(v, 0.0, &voice);
  EXPECT_EQ(counter.GetCount(), 0);
}

namespace
{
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
}

TEST(MParameterExtADSR, SettingEventsReachTheParametersAndParameterChangesAreRaisedOnce)
{
  Plugin plugin;
  MADSR adsr;
  adsr.SetSampleRate(48000.0);
  adsr.Initialize();
  MParameterExtADSR ext;
  ext.Create(adsr, MStringT<60>("Envelope"), &plugin);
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
  for (Case c : {Case{MADSR::AttackIndex, 2.0}, Case{MADSR::SustainIndex, 0.25}, Case{MADSR::TremoloRateIndex, 1.5}})
  {
    adsr.NeedsInitialize = false;
    adsr.EditedParameters[c.index] = c.value;
    MOnNotifyParams record;
    record.Sender = &adsr;
    adsr.Events[c.index].ExecuteImmediately(record);
    EXPECT_DOUBLE_EQ(adsr.ProcessingParameters[c.index], c.value) << c.index;
    EXPECT_TRUE(adsr.NeedsInitialize) << c.index;
  }
  EXPECT_EQ(edited.Calls, 3) << "each edit reported to the host side";

  // Host writes of processing values, as from the audio thread: one ParameterChanged per drain.
  for (int i = 0; i < 50; ++i)
    ext.GetSetting(MADSR::DecayIndex).SetParameterProcessing(0.01 * i);
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(changed.Calls, 1);
  EXPECT_EQ(changed.Sender, static_cast<void*>(static_cast<MEventTarget*>(&adsr)));
}

TEST(MParameterExtADSR, AddParametersToPluginListsTheFourteenInOrder)
{
  Plugin plugin;
  MADSR adsr;
  MParameterExtADSR ext;
  ext.Create(adsr, MStringT<60>("Envelope"), &plugin);
  int const before = plugin.GetAutomationCount();
  ext.AddParametersToPlugin(plugin);
  ASSERT_EQ(plugin.GetAutomationCount(), before + MADSR::ParameterSet::Count);
  for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
  {
    MParameter* p = plugin.GetAutomationParameter(before + i);
    EXPECT_EQ(p, &ext.GetSetting(i)) << i;
    EXPECT_TRUE(p->HasFlag(MParameter::HostAutomatable)) << i;
  }
  // Host automation of the listed attack reaches the envelope's processing value.
  plugin.GetAutomationParameter(before + MADSR::AttackIndex)->SetParameterProcessing(0.3);
  EXPECT_DOUBLE_EQ(adsr.ProcessingParameters.Attack, 3.0);
}
