#include "modules/volpan/MVolumePanoramaPlugin.h"
#include "modules/MModuleParameters.h"

#include "modules/MModuleCreation.h"
#include "runtime/MGlobals.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
  using namespace MModuleFlags; // the parameter flag bits the module's table sets or clears
} // namespace

MVolumePanoramaPlugin::MVolumePanoramaPlugin(MPluginCreateParams const& params) : MAudioPlugin(params)
{
  Volume.Value.SetRange(0.0, 1.0);
  Volume.Value.SetDefaultValue(1.0);
  Volume.Value.SetValue(1.0);
  PanoramaLaw.Value.SetRange(-12.0, 12.0);
  PanoramaLaw.Value.SetDefaultValue(6.0);
  PanoramaLaw.Value.SetValue(6.0);
  // Processing values at the defaults already, so a module processed before its registration passes its input.
  Volume.SetEditedAndProcessing(1.0);
  Volume.SetPreviousValue(1.0);
  PanoramaLaw.SetEditedAndProcessing(6.0);
  PanoramaLaw.SetPreviousValue(6.0);
  InitializePluginID(MStringT<60>("MSFVolumePanorama"), MStringT<60>("Filter"));
}

MVolumePanoramaPlugin::~MVolumePanoramaPlugin() = default;

void MVolumePanoramaPlugin::ClearOutputs(float** out, int samples)
{
  int const channels = std::clamp(int(BaseChannelCount), 0, std::max(1, int(ChannelsPerBus)));
  for (int c = 0; c < channels; ++c)
    if (out[c])
      std::memset(out[c], 0, sizeof(float) * std::size_t(samples));
}

void MVolumePanoramaPlugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();
  Volume.SetD(this, "Volume", "", "<name>Volume</name> controls the output level.");
  Gain.SetD(this, "Gain", "", "<name>Output gain</name> defines the output gain.");
  Panorama.SetD(this, "Panorama", "", "<name>Panorama</name> defines the output panorama.");
  PanoramaLaw.SetD(this, "Panorama law", "PanoramaLaw", MStringT<4>(MGlobalsInstance.LoadDocumentation("P_PanLaw")));
  GainLeft.SetD(this, "Gain left", "GainLeft",
                "<name>Gain left</name> defines the output volume adjustment for the left channel.");
  GainRight.SetD(this, "Gain right", "GainRight",
                 "<name>Gain right</name> defines the output volume adjustment for the right channel.");
  Widening.SetD(this, "Widening", "", MStringT<4>(MGlobalsInstance.LoadDocumentation("P_Widening")));
  // Every value is read per block: no change asks for the change notification.
  MParameter* const levels[] = {&Volume, &Gain, &Panorama, &PanoramaLaw, &GainLeft, &GainRight};
  for (MParameter* p : levels)
  {
    p->SetFlag(MParameter::MarkOwnerChanged, false);
    p->SetFlag(ParameterFlag80, false);
  }
  Widening.SetFlag(MParameter::MarkOwnerChanged, false);
}

void MVolumePanoramaPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  if (!out || samples <= 0)
    return;
  if (!in)
  {
    ClearOutputs(out, samples);
    return;
  }
  ProcessGain(Gain, in, out, samples, 1.0, false);
  ProcessGain(Volume, out, samples, 1.0);
  if (BaseChannelCount >= 1)
    ProcessGainSingleChannel(GainLeft, out[0], out[0], samples, 1.0, false);
  if (BaseChannelCount >= 2)
  {
    ProcessGainSingleChannel(GainRight, out[1], out[1], samples, 1.0, false);
    ProcessPan(Panorama, PanoramaLaw, out[0], out[1], out[0], out[1], samples, false);
  }
  ProcessWidening(Widening, out, samples, true);
}

void MVolumePanoramaPlugin::ProcessVoicesBefore(int samples)
{
  MAudioPlugin::ProcessVoicesBefore(samples);
  if (Volume.GetModulation())
    Volume.UpdateVoicedBlock();
  if (Gain.GetModulation())
    Gain.UpdateVoicedBlock();
  if (Panorama.GetModulation())
    Panorama.UpdateVoicedBlock();
  if (PanoramaLaw.GetModulation())
    PanoramaLaw.UpdateVoicedBlock();
  if (Widening.GetModulation())
    Widening.UpdateVoicedBlock();
}

int MVolumePanoramaPlugin::ProcessVoice(MVoiceInfo const& voice, MVoiceData*, float** in, float** out, int samples,
                                        char)
{
  if (!out || samples <= 0)
    return 0;
  if (!in)
  {
    ClearOutputs(out, samples);
    return 0;
  }
  ProcessVoiceGain(voice, Gain, in, out, samples, 1.0f, INT_MAX);
  ProcessVoiceVolume(voice, Volume, out, out, samples, false);
  ProcessVoicePanorama(voice, Panorama, PanoramaLaw, out, out, samples, false);
  if (BaseChannelCount >= 1)
    ProcessGainSingleChannel(GainLeft, out[0], out[0], samples, 1.0, false);
  if (BaseChannelCount >= 2)
    ProcessGainSingleChannel(GainRight, out[1], out[1], samples, 1.0, false);
  ProcessVoiceWidening(voice, Widening, out, samples);
  return 0;
}

MVolumePanoramaPluginBasic::~MVolumePanoramaPluginBasic() = default;

MAudioPlugin& MVolumePanoramaPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MVolumePanoramaPluginBasic>(params, true);
}
