#include "plugin/modulation/MParameterExtADSR.h"

#include "parameters/MParameterOwner.h"
#include "plugin/modulation/MModulationProcessor.h"

char const* const MParameterExtADSR::Names[MADSR::ParameterSet::Count] = {
    "Delay",     "Attack",  "Hold",    "Decay",       "Release",    "TremoloFadeIn", "Sustain",
    "Smoothing", "HoldLevel", "Tremolo", "AttackShape", "DecayShape", "ReleaseShape", "TremoloRate",
};

namespace
{
  struct Range
  {
    double minimum, maximum;
  };

  Range RangeOf(int index) noexcept
  {
    switch (index)
    {
    case MADSR::SustainIndex:
    case MADSR::SmoothingIndex:
    case MADSR::HoldLevelIndex:
    case MADSR::TremoloIndex:
      return {0.0, 1.0};
    case MADSR::AttackShapeIndex:
    case MADSR::DecayShapeIndex:
    case MADSR::ReleaseShapeIndex:
      return {-1.0, 1.0};
    case MADSR::TremoloRateIndex:
      return {MADSR::MinTremoloRate, MADSR::MaxTremoloRate};
    default:
      return {0.0, 10.0}; // seconds
    }
  }

  MModulationProcessor const* ProcessorOf(MParameterDoubleBase const& p) noexcept
  {
    return dynamic_cast<MModulationProcessor const*>(p.GetModulation());
  }
} // namespace

void MParameterExtADSR::Setting::SetParameterProcessing(double ratio)
{
  MParameterDoubleT<MValueDouble2, double>::SetParameterProcessing(ratio);
  if (Envelope == nullptr)
    return;
  Envelope->NeedsInitialize = true;
  MOnNotifyParams record;
  record.Sender = Envelope;
  Envelope->Events[MADSR::ParameterChangedEvent].ExecuteOnceNoCheck(MEventProcessor::Global, record);
}

MParameterExtADSR::MParameterExtADSR() = default;

MParameterExtADSR::~MParameterExtADSR()
{
  if (m_adsr != nullptr && m_adsr->HostParameters == this)
    m_adsr->HostParameters = nullptr;
}

void MParameterExtADSR::Create(MADSR& adsr, MStringT<60> const& section, MParameterOwner* owner)
{
  m_adsr = &adsr;
  m_section = section;
  MADSR::ParameterSet const defaults;
  for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
  {
    Setting& p = m_settings[i];
    Range const r = RangeOf(i);
    p.Envelope = &adsr;
    p.Value.SetRange(r.minimum, r.maximum);
    p.Value.SetDefaultValue(defaults[i]);
    MStringT<4> const name{MStringT<60>(Names[i])};
    p.SetD(owner, name, name, MStringT<4>());
    p.SetFlag(MParameter::HostAutomatable, true);
    // Bound after registration, which resets the processing value to the default.
    p.Value.Bind(&adsr.EditedParameters[i]);
    p.Value.SetChanged(true);
    p.Processing.Pointer = &adsr.ProcessingParameters[i];
    MRelaxedStore(p.Processing.Set, true);
    adsr.Events[i].Add(&p, &MParameter::OnParameterChangeHandler);
  }
  adsr.HostParameters = this;
}

void MParameterExtADSR::AddParametersToPlugin(MParameterRegistry& plugin)
{
  for (auto& p : m_settings)
    plugin.AddParameter(p, m_section);
}

double MParameterExtADSR::GetProcessingValue(int index) const noexcept
{
  return m_settings[index].GetProcessingValue();
}

double MParameterExtADSR::GetMinimum(int index) const noexcept
{
  return double(m_settings[index].Value.GetMinimum());
}

double MParameterExtADSR::GetMaximum(int index) const noexcept
{
  return double(m_settings[index].Value.GetMaximum());
}

double MParameterExtADSR::ConvertRatio(int index, double ratio) const noexcept
{
  return m_settings[index].Value.ConvertRatio(ratio);
}

double MParameterExtADSR::ConvertRatioBack(int index, double ratio) const noexcept
{
  return m_settings[index].Value.ConvertRatioBack(ratio);
}

bool MParameterExtADSR::IsModulationActive(int index) const noexcept
{
  MModulationProcessor const* m = ProcessorOf(m_settings[index]);
  return m != nullptr && m->Enabled && (m->SourceCount > 0 || m->IsAnalogDriftEnabled());
}

double MParameterExtADSR::GetModulationValue(int index, double ratio, MVoiceInfo const& voice) const noexcept
{
  MModulationProcessor const* m = ProcessorOf(m_settings[index]);
  return m != nullptr ? m->GetModulationValue(ratio, voice, 0) : ratio;
}
