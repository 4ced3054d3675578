#include "plugin/modulation/MParameterExtOscillator.h"

#include "plugin/MAudioPluginBase.h"

void MParameterExtOscillator::RequestUpdate(MOscillator& oscillator, bool regenerate) noexcept
{
  if (regenerate)
    oscillator.RegenerateHarmonics.store(true);
  oscillator.UpdatePending.store(true);
  MOnNotifyParams record;
  record.Sender = &oscillator;
  oscillator.OnChanged.ExecuteOnceNoCheck(MEventProcessor::Global, record);
}

MParameterExtOscillator::~MParameterExtOscillator()
{
  if (Oscillator != nullptr && Oscillator->BoundParameters == this)
    Oscillator->BoundParameters = nullptr;
}

void MParameterExtOscillator::Create(MAudioPluginBase& plugin, MOscillator& oscillator, MStringT<60> name,
                                     char addToPlugin)
{
  Plugin = &plugin;
  Oscillator = &oscillator;
  Section = name;
  if (addToPlugin)
    plugin.ParameterExtensions.Add(this);
  MOscillator::ParameterSetNormal& edited = oscillator.EditedNormal;
  MOscillator::ParameterSetNormal& processing = oscillator.ProcessingNormal;
  Shape.SetDX(*this, MStringT<60>("Shape"), &edited.value, &processing.value, MainVisible, 0);
  CustomMorph.SetDX(*this, MStringT<60>("Custom morph"), &edited.EnvelopeDepth, &processing.EnvelopeDepth,
                    MainVisible, 0);
  StepSequencer.SetDX(*this, MStringT<60>("Step sequencer"), &edited.StepDepth, &processing.StepDepth, MainVisible,
                      0);
  Smoothness.SetDX(*this, MStringT<60>("Smoothness"), &edited.Smoothness, &processing.Smoothness, MainVisible, 0);
}

void MParameterExtOscillator::AddParametersToPlugin(MParameterRegistry& plugin)
{
  if (Oscillator != nullptr)
    Oscillator->BoundParameters = this;
  for (MParameter* p : {static_cast<MParameter*>(&Shape), static_cast<MParameter*>(&CustomMorph),
                        static_cast<MParameter*>(&StepSequencer), static_cast<MParameter*>(&Smoothness)})
    plugin.AddParameter(*p, Section);
}
