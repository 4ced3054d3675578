#include "modules/volpan/MVolumePanoramaPlugin.h"
#include "modules/MModuleParameters.h"

#include "audio/kernels/MKernels.h"
#include "modules/MModuleCreation.h"
#include "runtime/MGlobals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
  using namespace MModuleFlags; // the parameter flag bits the module's table sets or clears
  // Decibels to the exponent of e, ln 10 / 20; and ln 2 (6.02 dB), the pan law's reference (as the block panorama).
  constexpr double DecibelToExponent = 0.11512925464970228;
  constexpr double SixDecibelExponent = 0.6907755278982137;

  /// A parameter whose processing value equals its previous one: its block gain or panorama does not ramp.
  template<class P>
  bool Held(P const& p)
  {
    return std::fabs(p.GetProcessingValue() - p.GetPreviousValue()) < 1e-10;
  }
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
  if (ProcessHeldStereo(in, out, samples))
    return;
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

double MVolumePanoramaPlugin::LawFactor()
{
  // The exponential costs about as much as a short block: computed again only when the law moves.
  double const law = PanoramaLaw.GetProcessingValue();
  if (!(law == m_lawDecibels))
  {
    double factor = std::exp(law * DecibelToExponent - SixDecibelExponent);
    // Within 1e-5 of unity the law changes nothing audible: the plain panorama serves.
    m_lawFactor = std::fabs(factor - 1.0) < 1e-5 ? 1.0 : factor;
    m_lawDecibels = law;
  }
  return m_lawFactor;
}

bool MVolumePanoramaPlugin::ProcessHeldStereo(float** in, float** out, int samples)
{
  if (BaseChannelCount != 2 || !in[0] || !in[1] || !out[0] || !out[1])
    return false;
  if (!Held(Gain) || !Held(Volume) || !Held(GainLeft) || !Held(GainRight) || !Held(Panorama) || !Held(Widening))
    return false;
  // All held: the factors of the gains, rounded to float as the block gains apply them, fold into one factor per
  // channel, and with equal channel gains into the panorama's own gain: one pass instead of one per parameter.
  // Held levels give the factors the last held block folded: asked of the parameters only when a value moved.
  double const values[4] = {Gain.GetProcessingValue(), Volume.GetProcessingValue(), GainLeft.GetProcessingValue(),
                            GainRight.GetProcessingValue()};
  if (!(values[0] == m_heldValues[0] && values[1] == m_heldValues[1] && values[2] == m_heldValues[2] &&
        values[3] == m_heldValues[3]))
  {
    double start = 0.0;
    double step = 0.0;
    Gain.ProcessGainParameter(samples, start, step, 1.0);
    float const gain = float(start);
    Volume.ProcessGainParameter(samples, start, step, 1.0);
    float const volume = float(start);
    GainLeft.ProcessGainParameter(samples, start, step, 1.0);
    m_heldLeft = gain * volume * float(start);
    GainRight.ProcessGainParameter(samples, start, step, 1.0);
    m_heldRight = gain * volume * float(start);
    std::copy(values, values + 4, m_heldValues);
  }
  float const left = m_heldLeft;
  float const right = m_heldRight;
  double const pan = std::clamp(Panorama.GetProcessingValue(), -1.0, 1.0);
  if (std::fabs(pan) < 1e-10)
  {
    float* const channels[] = {out[0], out[1]};
    float const factors[] = {left, right};
    for (int c = 0; c < 2; ++c)
      if (factors[c] != 1.0f)
        MArray_Multiply_FloatPtr(channels[c], in[c], samples, factors[c]);
      else if (in[c] != out[c])
        std::memcpy(out[c], in[c], sizeof(float) * std::size_t(samples));
  }
  else
  {
    double const law = LawFactor();
    float const* source[] = {in[0], in[1]};
    float panGain = left;
    if (left != right)
    {
      // Different channel gains: applied first, the panorama then runs in place.
      MArray_Multiply_FloatPtr(out[0], in[0], samples, left);
      MArray_Multiply_FloatPtr(out[1], in[1], samples, right);
      source[0] = out[0];
      source[1] = out[1];
      panGain = 1.0f;
    }
    if (law == 1.0)
      MArray_Panorama_FloatPtr(out[0], out[1], source[0], source[1], samples, panGain, float(pan), false, nullptr);
    else
      MArray_PanoramaLaw_FloatPtr(out[0], out[1], source[0], source[1], samples, panGain, float(pan), float(law), false,
                                  nullptr);
  }
  // The widening is held (checked above): at zero it would return at once, so the call is left out.
  if (std::fabs(Widening.GetProcessingValue()) >= 1e-10)
    ProcessWidening(Widening, out, samples, true);
  return true;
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
