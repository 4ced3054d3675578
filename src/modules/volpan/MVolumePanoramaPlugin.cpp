#include "modules/volpan/MVolumePanoramaPlugin.h"
#include "modules/MModuleParameters.h"

#include "audio/kernels/MKernels.h"
#include "modules/MModuleCreation.h"
#include "runtime/MGlobals.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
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

bool MVolumePanoramaPlugin::SnapshotDiffers() const noexcept
{
  double const* kept = m_heldSnapshot.Values;
  // One test per value, in ReadSnapshot's order, each taken as it is read: a held block reads every value and keeps
  // none in a register past its test.
  auto const same = [](double now, double then) {
    return std::bit_cast<std::uint64_t>(now) == std::bit_cast<std::uint64_t>(then);
  };
  return !(same(Gain.GetProcessingValue(), kept[0]) && same(Volume.GetProcessingValue(), kept[1]) &&
           same(GainLeft.GetProcessingValue(), kept[2]) && same(GainRight.GetProcessingValue(), kept[3]) &&
           same(Panorama.GetProcessingValue(), kept[4]) && same(Widening.GetProcessingValue(), kept[5]) &&
           same(PanoramaLaw.GetProcessingValue(), kept[6]) && same(Gain.GetPreviousValue(), kept[7]) &&
           same(Volume.GetPreviousValue(), kept[8]) && same(GainLeft.GetPreviousValue(), kept[9]) &&
           same(GainRight.GetPreviousValue(), kept[10]) && same(Panorama.GetPreviousValue(), kept[11]) &&
           same(Widening.GetPreviousValue(), kept[12]));
}

void MVolumePanoramaPlugin::ProcessHeldStereo(float** in, float** out, int samples)
{
  HeldPlan const& plan = m_heldPlan;
  switch (plan.Kind)
  {
  case HeldKind::Moving:
  case HeldKind::PanAlone:
    break;
  case HeldKind::Centre:
    for (int c = 0; c < 2; ++c)
      if (plan.Factors[c] != 1.0f)
        MArray_Multiply_FloatPtr(out[c], in[c], samples, plan.Factors[c]);
      else if (in[c] != out[c])
        std::memcpy(out[c], in[c], sizeof(float) * std::size_t(samples));
    break;
  case HeldKind::Pan:
  {
    float const* source[] = {in[0], in[1]};
    float panGain = plan.Factors[0];
    if (plan.Factors[0] != plan.Factors[1])
    {
      // Different channel gains: applied first, the panorama then runs in place.
      MArray_Multiply_FloatPtr(out[0], in[0], samples, plan.Factors[0]);
      MArray_Multiply_FloatPtr(out[1], in[1], samples, plan.Factors[1]);
      source[0] = out[0];
      source[1] = out[1];
      panGain = 1.0f;
    }
    if (plan.Law == 1.0f)
      MArray_Panorama_FloatPtr(out[0], out[1], source[0], source[1], samples, panGain, plan.Pan, false, nullptr);
    else
      MArray_PanoramaLaw_FloatPtr(out[0], out[1], source[0], source[1], samples, panGain, plan.Pan, plan.Law, false,
                                  nullptr);
    break;
  }
  }
  // The widening is held (the plan says so): at zero it would return at once, so the call is left out.
  if (plan.Widen)
    ProcessWidening(Widening, out, samples, true);
}

bool MVolumePanoramaPlugin::ProcessPlan(float** in, float** out, int samples)
{
  HeldKind const kind = m_heldPlan.Kind;
  if (kind == HeldKind::PanAlone)
  {
    MArray_Panorama_FloatPtr(out[0], out[1], in[0], in[1], samples, m_heldPlan.Factors[0], m_heldPlan.Pan, false,
                             nullptr);
    return true;
  }
  if (kind == HeldKind::Moving)
    return false;
  ProcessHeldStereo(in, out, samples);
  return true;
}

void MVolumePanoramaPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  // A held stereo block first, tested with plain conditions: at short blocks the checks, calls and saved registers
  // on the way cost as much as the samples.
  if (out && samples > 0 && in && BaseChannelCount == 2 && in[0] && in[1] && out[0] && out[1])
  {
    // The values the held plan depends on: the same as the last block's give its plan again, with no test and no
    // folding. Each value is compared as it is read (bit patterns: a NaN read twice names the same plan), so
    // nothing passes through memory on the way.
    if (SnapshotDiffers())
    {
      ProcessPlanned(in, out, samples);
      return;
    }
    if (ProcessPlan(in, out, samples))
      return;
  }
  ProcessMoving(in, out, samples);
}

void MVolumePanoramaPlugin::ProcessPlanned(float** in, float** out, int samples)
{
  PlanHeld(samples);
  if (!ProcessPlan(in, out, samples))
    ProcessMoving(in, out, samples);
}

void MVolumePanoramaPlugin::ProcessMoving(float** in, float** out, int samples)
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

MVolumePanoramaPlugin::HeldSnapshot MVolumePanoramaPlugin::ReadSnapshot() const noexcept
{
  return {{Gain.GetProcessingValue(), Volume.GetProcessingValue(), GainLeft.GetProcessingValue(),
           GainRight.GetProcessingValue(), Panorama.GetProcessingValue(), Widening.GetProcessingValue(),
           PanoramaLaw.GetProcessingValue(), Gain.GetPreviousValue(), Volume.GetPreviousValue(),
           GainLeft.GetPreviousValue(), GainRight.GetPreviousValue(), Panorama.GetPreviousValue(),
           Widening.GetPreviousValue()}};
}

void MVolumePanoramaPlugin::PlanHeld(int samples)
{
  m_heldSnapshot = ReadSnapshot();
  double const* v = m_heldSnapshot.Values;
  m_heldPlan.Kind = HeldKind::Moving;
  for (int k = 0; k < 6; ++k)
    if (!(std::fabs(v[k] - v[7 + k]) < 1e-10))
      return;
  // All held: the factors of the gains, rounded to float as the block gains apply them, fold into one factor per
  // channel, and with equal channel gains into the panorama's own gain: one pass instead of one per parameter.
  double start = 0.0;
  double step = 0.0;
  Gain.ProcessGainParameter(samples, start, step, 1.0);
  float const gain = float(start);
  Volume.ProcessGainParameter(samples, start, step, 1.0);
  float const volume = float(start);
  GainLeft.ProcessGainParameter(samples, start, step, 1.0);
  m_heldPlan.Factors[0] = gain * volume * float(start);
  GainRight.ProcessGainParameter(samples, start, step, 1.0);
  m_heldPlan.Factors[1] = gain * volume * float(start);
  double const pan = std::clamp(v[4], -1.0, 1.0);
  m_heldPlan.Pan = float(pan);
  m_heldPlan.Law = float(LawFactor());
  m_heldPlan.Kind = std::fabs(pan) < 1e-10 ? HeldKind::Centre : HeldKind::Pan;
  m_heldPlan.Widen = std::fabs(v[5]) >= 1e-10;
  if (m_heldPlan.Kind == HeldKind::Pan && m_heldPlan.Factors[0] == m_heldPlan.Factors[1] && m_heldPlan.Law == 1.0f &&
      !m_heldPlan.Widen)
    m_heldPlan.Kind = HeldKind::PanAlone;
  // A value that moved while the plan was made: the general path serves (it reads every value itself), and the next
  // block plans again.
  if (SnapshotDiffers())
    m_heldPlan.Kind = HeldKind::Moving;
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
