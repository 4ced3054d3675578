#include "plugin/modulation/MLFO.h"

#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"
#include "values/MKeywordResolver.h"

#include <cmath>
#include <numbers>

MPluginLFO::MPluginLFO(MAudioPlugin& plugin) : MPluginParameterAccessSetT(plugin), m_plugin(&plugin)
{
  Enabled.SetB(nullptr, "Enabled", "~", "", 0, MParameterButtonType::Default, 0);
  Enabled.OnProcessingChange.Add(m_plugin, &MAudioPlugin::OnUpdateAnyLFOProcessing);
  Frequency.Value.SetRange(0.001, 100.0);
  Frequency.Value.SetDefaultValue(1.0);
  SetUndefined();
}

MPluginLFO::~MPluginLFO() = default;

void MPluginLFO::SetUndefined()
{
  MPluginParameterAccessSetT::SetUndefined();
  Enabled.SetParameterEdited(0.0);
  Frequency.Value.SetValue(1.0);
  Frequency.SetD(nullptr, "Frequency", "~", "<name>Frequency</name> defines the modulation speed.");
  Mode = MLFOMode::Normal;
  RestoreWhenDisabled = false;
  PhaseSyncGroup = 0;
  ParameterRangesEnabled = false;
  OscillatorPhase = 1.0;
  PhaseIncrement = 0.0;
}

void MPluginLFO::AddAutomation()
{
  MStringT<60> section("Mod ");
  section << (Index + 1);
  section = MParameter::AppendSectionName(MStringT<60>("Modulators"), section);
  Enabled.Number = 0;
  Enabled.SetFlag(0x80, false);
  m_plugin->AddParameter(Enabled, section);
  for (int slot = 0; slot < ProxySlots && HasProxies(); ++slot)
    for (int kind = 0; kind < ProxyKinds; ++kind)
    {
      MParameter& proxy = *GetRangeProxy(slot, kind);
      proxy.SetFlag(0x80, false);
      // The hidden slots keep their higher number.
      m_plugin->AddParameter(proxy, section, slot > 0 ? 71 : kind == 1 ? 3 : 0, -1, 1);
    }
  m_plugin->AddParameter(Frequency, section, 0, -1, 1);
}

void MPluginLFO::Initialize()
{
  PhaseIncrement = 0.0;
  if (!(OscillatorPhase >= 0.0 && OscillatorPhase <= 1.0))
    OscillatorPhase = 1.0;
}

void MPluginLFO::Process(float** in, int n, int channels)
{
  (void)in;
  (void)channels;
  double const rate = m_plugin->SampleRate;
  double const frequency = double(Frequency.GetProcessingValue());
  PhaseIncrement = rate >= 1.0 && std::isfinite(frequency) ? frequency / rate : 0.0;
  double const position = OscillatorPhase - std::floor(OscillatorPhase);
  ModulatorValue = Mode == MLFOMode::Normal ? std::sin(2.0 * std::numbers::pi * position) : 0.0;
  if (n > 0)
  {
    double phase = OscillatorPhase + PhaseIncrement * n;
    OscillatorPhase = phase - std::floor(phase);
  }
  // The audio thread does not wait for the list to change hands: the targets take the next piece's value.
  if (!Lock.Enter(!MRealtimeThread::IsMarked(), 1, false))
    return;
  double const u = 0.5 * ModulatorValue + 0.5;
  for (int i = 0; i < Targets.GetCount(); ++i)
  {
    MPluginLFOParameter& target = *Targets[i];
    if (!target.ParameterEnabled)
      continue;
    MParameter* parameter = target.GetTargetParameter();
    if (!parameter)
      continue;
    double const ratio = MapTarget(i, u, false);
    if (parameter->SetParameterEdited(ratio) && target.GetTargetParameter() == parameter)
      parameter->SetParameterProcessing(ratio);
  }
  Lock.Exit(1);
}

void MPluginLFO::MIDIReset()
{
  double const start = phase - std::floor(phase);
  OscillatorPhase = std::isfinite(start) ? start : 0.0;
}

void MPluginLFOParameter::Store(MXmlStore& store, void* context)
{
  MPluginParameterAccess::Store(store, context);
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    if (std::fabs(ValueBackup + 1.0) >= 1e-10)
      item.SetAttribute("ValueBackup", MVariant(ValueBackup));
  }
  else
    ValueBackup = item.HasAttribute("ValueBackup") ? item.GetAttribute().GetDouble() : -1.0;
}

void MPluginLFO::StoreSettings(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  double frequency = double(Frequency.Value.GetValue());
  store.Store("Frequency", frequency, 0.1);
  if (store.IsLoading())
  {
    Frequency.Value.SetValue(frequency);
    Frequency.EnsureRange();
  }
  Frequency.InitializeByEdited();
  store.Store("RestoreWhenDisabled", RestoreWhenDisabled, false);
  store.Store("PhaseSyncGroup", PhaseSyncGroup, 0);
  if (store.IsSaving())
    item.SetAttribute("Mode", MVariant(MStringT<60>(MLFOMode::Names[int(Mode) >= 0 && int(Mode) < 5 ? int(Mode) : 0])));
  else
  {
    int const mode = item.HasAttribute("Mode") ? MKeywordIndexOf<MLFOMode>(item.GetAttribute().GetString()) : 0;
    Mode = static_cast<MLFOMode::Enum>(mode < 0 ? 0 : mode);
    // An older follower item switched the envelope mode on or off by itself.
    if (MXmlItem* envelope = item.GetExistingSubItem(MStringT<60>("Envelope")))
      if (envelope->HasAttribute("Enabled"))
        Mode = envelope->GetAttribute().GetInt8() != 0 ? MLFOMode::Envelope : MLFOMode::Normal;
  }
  {
    MXmlItem* reset = store.IsSaving() ? item.GetSubItem(MStringT<60>("MIDIReset"))
                                       : item.GetExistingSubItem(MStringT<60>("MIDIReset"));
    if (reset)
    {
      MXmlStore sub(store, *reset);
      MMIDIResetProcessor::Store(sub);
      if (store.IsSaving() && reset->GetAttributeCount() == 0 && reset->GetSubItemCount() == 0)
        item.DeleteSubItems(MStringT<60>("MIDIReset"));
    }
  }
  bool ranges = ParameterRangesEnabled;
  store.Store("ParameterRangesEnabled", ranges, true);
  if (store.IsLoading() && ranges && !item.HasSubItem(MStringT<60>("Parameter")))
    ranges = false;
  ParameterRangesEnabled = ranges;
}

void MPluginLFO::StoreParameters(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  MStringT<60> const presetName("ParameterListPreset");
  MXmlItem* preset = item.GetSubItem(presetName);
  bool on = Enabled.GetState();
  store.Store("Enabled", on, false);
  if (store.IsLoading())
    Enabled.SetState(on);
  StoreParameterList(store);
  if (preset->GetAttributeCount() == 0 && preset->GetSubItemCount() == 0)
    item.DeleteSubItems(presetName);
}
