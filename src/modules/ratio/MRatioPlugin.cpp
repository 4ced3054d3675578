#include "modules/ratio/MRatioPlugin.h"
#include "modules/MModuleParameters.h"

#include "audio/scratch/MTemp.h"
#include "audio/kernels/MKernels.h"
#include "kernel/threads/MRelaxed.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace
{
  using namespace MModuleFlags; // the parameter flag bits the module's table sets or clears
  // The core's feature word (StructureFlags) bit 3 and bit 16 of FeatureSwitches: cleared for this module.
  constexpr std::uint32_t StructureBit3 = 1u << 3;
  constexpr std::uint64_t FeatureSwitchBit16 = std::uint64_t(1) << 16;

  /// Weight scratch of one block: on the stack up to StackSamples, else one pool block (reserved at set-up).
  template<int Arrays>
  class MWeightScratch
  {
  public:
    explicit MWeightScratch(int samples)
    {
      if (samples > MRatioPlugin::StackSamples)
      {
        m_temp.emplace(int(sizeof(float)) * Arrays * samples);
        for (float*& a : m_arrays)
          a = m_temp->template Take<float>(samples);
      }
      else
        for (int k = 0; k < Arrays; ++k)
          m_arrays[k] = m_stack + k * MRatioPlugin::StackSamples;
    }
    float* operator[](int k) const noexcept { return m_arrays[k]; }
    bool FromPool() const noexcept { return m_temp.has_value(); }

  private:
    alignas(32) float m_stack[Arrays * MRatioPlugin::StackSamples];
    std::optional<MTemp> m_temp;
    float* m_arrays[Arrays] = {};
  };
} // namespace

MRatioPlugin::MRatioPlugin(MPluginCreateParams const& params)
    : MAudioPlugin(params), Ratio(std::in_place, MValuePercents::Storage(0.5), 0.0, 1.0), Volume(), Panorama()
{
  Volume.Value.SetRange(0.0, 1.0);
  Volume.Value.SetDefaultValue(1.0);
  Volume.Value.SetValue(1.0);
  // Processing values at the defaults already, so a module processed before its registration does not ramp.
  Volume.SetEditedAndProcessing(1.0);
  Volume.SetPreviousValue(1.0);
  Ratio.SetEditedAndProcessing(0.5);
  Ratio.SetPreviousValue(0.5);
  Mode.Value.SetNames(MRatioBlender::modenames, MRatioBlender::ModeCount);
  Blender.Mode = MRatioBlender::ConstantPower;
  InitializePluginID(MStringT<60>("MRatio"), MStringT<60>("Tools"));
  InputBuses = CurrentInputBuses = 2;
  OutputBuses = 1;
  MultiParameterCount = 2;
  LFOCount = 2;
  StructureFlags &= ~StructureBit3;
  FeatureSwitches &= ~FeatureSwitchBit16;
}

MRatioPlugin::~MRatioPlugin() = default;

void MRatioPlugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();
  Ratio.SetD(this, "Ratio", "",
             "<name>Ratio</name> defines ratio between the 2 inputs, the main one and side-chain. It is the main "
             "feature of this plugin. It is often handy when having 2 different signals to mix them in requested "
             "ratio.");
  Gain.SetD(this, "Gain", "",
            "<name>Input gain</name> defines the input gain applied to the input only, not the side-chain. It serves "
            "as compensation for volume differences between input and side-chain.");
  Volume.SetD(this, "Volume", "",
              "<name>Volume</name> defines the input volume adjustment applied to the input only, not the side-chain. "
              "It is basically only alternative to gain with different range.");
  Panorama.SetD(this, "Panorama", "panorama", "<name>Panorama</name> defines the panorama applied to the input.");
  Mode.SetE(this, "Mode", "",
            "<name>Mode</name> defines how the 2 signals are merged. You can see the profile in the bottom of the "
            "plugin.",
            MRatioBlender::ConstantPower);
  // Read per block: their changes need no change notification; a mode change repaints the curve.
  for (MParameter* p : {static_cast<MParameter*>(&Ratio), static_cast<MParameter*>(&Gain),
                        static_cast<MParameter*>(&Volume), static_cast<MParameter*>(&Panorama)})
    p->SetFlag(MParameter::MarkOwnerChanged, false);
  for (MParameter* p : {static_cast<MParameter*>(&Gain), static_cast<MParameter*>(&Volume),
                        static_cast<MParameter*>(&Panorama), static_cast<MParameter*>(&Mode)})
    p->SetFlag(ParameterFlag80, false);
  Gain.SetFlag(ParameterFlag2000, true);
  Panorama.PresentationBytes[0] = 0;
  Panorama.PresentationBytes[1] = 127;
  Panorama.PresentationBytes[2] = 125;
  Panorama.PresentationBytes[3] = 255;
}

void MRatioPlugin::AnyChangeNotify()
{
  RequestEditor(InvalidateEditorRequest);
}

void MRatioPlugin::SetupBasicPlugin()
{
  int const samples = std::max(1, HostMaxBlockSize) * std::max(1, OversamplingFactor);
  if (samples > StackSamples)
    MTemp::Reserve(int(sizeof(float)) * 3 * samples, 1);
}

int MRatioPlugin::ProcessedChannels() const noexcept
{
  return std::clamp(int(BaseChannelCount), 0, std::max(1, int(ChannelsPerBus)));
}

bool MRatioPlugin::HasSideChain(float** in) const noexcept
{
  int const stride = std::max(1, int(ChannelsPerBus));
  return in && in[0] && in[stride] && in[stride] != in[0];
}

void MRatioPlugin::MixPerSample(float** in, float** out, int samples, float const* s, float const* m)
{
  int const stride = std::max(1, int(ChannelsPerBus));
  int const channels = ProcessedChannels();
  for (int c = 0; c < channels; ++c)
  {
    float* o = out[c];
    float const* side = in[stride + c];
    if (!o || !side)
      continue;
    for (int i = 0; i < samples; ++i)
      o[i] = o[i] * m[i] + side[i] * s[i];
  }
}

void MRatioPlugin::MixConstant(float** in, float** out, int samples, float s, float m)
{
  int const stride = std::max(1, int(ChannelsPerBus));
  int const channels = ProcessedChannels();
  for (int c = 0; c < channels; ++c)
  {
    float* o = out[c];
    float const* side = in[stride + c];
    if (!o || !side)
      continue;
    for (int i = 0; i < samples; ++i)
      o[i] = o[i] * m + side[i] * s;
  }
}

void MRatioPlugin::ClearOutputs(float** out, int samples)
{
  for (int c = 0; c < ProcessedChannels(); ++c)
    if (out[c])
      std::memset(out[c], 0, sizeof(float) * std::size_t(samples));
}

void MRatioPlugin::HeldWeights(float& side, float& main)
{
  // The double-precision curve costs about as much as a short block: computed again only when mode or ratio move.
  double const ratio = Ratio.GetEditedValue();
  if (Blender.Mode != m_heldMode || !(ratio == m_heldRatio))
  {
    Blender.GetRatioValue(ratio, m_heldSide, m_heldMain);
    m_heldMode = Blender.Mode;
    m_heldRatio = ratio;
  }
  side = m_heldSide;
  main = m_heldMain;
}

namespace
{
  /// o[i] = ((x[i] × v) × g) × m + side[i] × s, each factor applied only where its flag is set: the main signal's
  /// held volume and gain and the blend in one pass, with the same roundings as the passes one after another. Out of
  /// line: inlined into the held block's path, GCC 12 leaves the loop unvectorised.
  template<bool ScaleVolume, bool ScaleGain>
  [[gnu::noinline]] void BlendScaled(float const* x, float const* side, float* o, int count, float v, float g, float m,
                                     float s)
  {
    for (int i = 0; i < count; ++i)
    {
      float t = x[i];
      if constexpr (ScaleVolume)
        t = t * v;
      if constexpr (ScaleGain)
        t = t * g;
      o[i] = t * m + side[i] * s;
    }
  }

  /// o[i] = (x[i] × v) × g, a factor applied only where its flag is set; a copy (nothing in place) with neither.
  void Scale(float const* x, float* o, int count, bool scaleVolume, float v, bool scaleGain, float g)
  {
    if (scaleVolume && scaleGain)
      for (int i = 0; i < count; ++i)
        o[i] = (x[i] * v) * g;
    else if (scaleVolume || scaleGain)
    {
      float const f = scaleVolume ? v : g;
      for (int i = 0; i < count; ++i)
        o[i] = x[i] * f;
    }
    else if (x != o)
      std::memcpy(o, x, sizeof(float) * std::size_t(count));
  }
} // namespace

bool MRatioPlugin::ProcessCentred(float** in, float** out, int samples)
{
  int const channels = BaseChannelCount;
  int const stride = std::max(1, int(ChannelsPerBus));
  if (channels <= 0 || channels > stride || !HasSideChain(in))
    return false;
  for (int c = 0; c < channels; ++c)
    if (!in[c] || !out[c])
      return false;
  // Every value the held blend depends on as the last block read it: its plan again, with no test, curve or
  // factor look-up; at short blocks those cost as much as the samples.
  if (!CentredSnapshotDiffers())
  {
    if (m_centredPlan.Held)
    {
      Blender.Mode = m_centredPlan.Mode;
      BlendHeld(in, out, samples, m_centredPlan);
      return true;
    }
  }
  else
  {
    m_centredSnapshot = ReadCentredSnapshot();
    m_centredPlan.Held = false;
  }
  // Off the centre (or moving) the panorama mixes the two channels: the general path serves.
  if (channels == 2)
  {
    double const pan = Panorama.GetProcessingValue();
    if (std::fabs(pan - Panorama.GetPreviousValue()) >= 1e-10 || std::fabs(std::clamp(pan, -1.0, 1.0)) >= 1e-10)
      return false;
  }
  double volumeStart = 0.0;
  double volumeStep = 0.0;
  double gainStart = 0.0;
  double gainStep = 0.0;
  Volume.ProcessGainParameter(samples, volumeStart, volumeStep, 1.0);
  Gain.ProcessGainParameter(samples, gainStart, gainStep, 1.0);
  Blender.Mode = std::uint32_t(std::max(0, Mode.Value.GetIndex()));
  double const target = Ratio.GetEditedValue();
  double const current = Ratio.GetProcessingValue();
  bool const ratioMoves = std::fabs(target - current) >= 1e-10;
  // The volume's ramp is rounded to float as the block gain rounds it; the input gain's is applied as given.
  double const v = float(volumeStart);
  double const vStep = float(volumeStep);
  bool const steady = std::fabs(vStep) < 1e-10 && std::fabs(gainStep) < 1e-10;
  if (steady && !ratioMoves)
  {
    CentredPlan plan;
    HeldWeights(plan.Side, plan.Main);
    plan.ScaleVolume = std::fabs(v - 1.0) >= 1e-10;
    plan.ScaleGain = std::fabs(gainStart - 1.0) >= 1e-10;
    plan.Volume = float(v);
    plan.Gain = float(gainStart);
    plan.Mode = Blender.Mode;
    BlendHeld(in, out, samples, plan);
    // Kept only when the values did not move while the plan was made: the plan is then the snapshot's.
    if (!CentredSnapshotDiffers())
    {
      plan.Held = true;
      m_centredPlan = plan;
    }
    return true;
  }
  if (steady && std::fabs(v - 1.0) < 1e-10 && std::fabs(gainStart - 1.0) < 1e-10)
  {
    BlendMovingUnscaled(in, out, samples, current, target);
    return true;
  }
  // Ramps: the main signal's passes as the block gain makes them, then the blend.
  for (int c = 0; c < channels; ++c)
  {
    if (std::fabs(vStep) >= 1e-10)
      MArray_MultiplyIncreasing_FloatPtr(out[c], in[c], samples, v, vStep);
    else
      Scale(in[c], out[c], samples, std::fabs(v - 1.0) >= 1e-10, float(v), false, 1.0f);
    if (std::fabs(gainStep) >= 1e-10 || std::fabs(gainStart - 1.0) >= 1e-10)
      MArray_MultiplyIncreasing_FloatPtr(out[c], out[c], samples, gainStart, gainStep);
  }
  BlendMainWithSideChain(in, out, samples, target, current);
  return true;
}

void MRatioPlugin::BlendHeld(float** in, float** out, int samples, CentredPlan const& plan)
{
  int const channels = BaseChannelCount;
  int const stride = std::max(1, int(ChannelsPerBus));
  auto const blend = plan.ScaleVolume ? (plan.ScaleGain ? BlendScaled<true, true> : BlendScaled<true, false>)
                                      : (plan.ScaleGain ? BlendScaled<false, true> : BlendScaled<false, false>);
  for (int c = 0; c < channels; ++c)
  {
    float const* side = in[stride + c];
    if (!side)
      Scale(in[c], out[c], samples, plan.ScaleVolume, plan.Volume, plan.ScaleGain, plan.Gain);
    else
      blend(in[c], side, out[c], samples, plan.Volume, plan.Gain, plan.Main, plan.Side);
  }
}

MRatioPlugin::CentredSnapshot MRatioPlugin::ReadCentredSnapshot() const noexcept
{
  return {{Panorama.GetProcessingValue(), Panorama.GetPreviousValue(), Volume.GetProcessingValue(),
           Volume.GetPreviousValue(), Gain.GetProcessingValue(), Gain.GetPreviousValue(), Ratio.GetEditedValue(),
           Ratio.GetProcessingValue(), double(Mode.Value.GetIndex())}};
}

bool MRatioPlugin::CentredSnapshotDiffers() const noexcept
{
  double const* kept = m_centredSnapshot.Values;
  // One test per value, in ReadCentredSnapshot's order, each taken as it is read (bit patterns: a NaN read twice is
  // the same value): a held block keeps none in a register past its test.
  auto const same = [](double now, double then) {
    return std::bit_cast<std::uint64_t>(now) == std::bit_cast<std::uint64_t>(then);
  };
  return !(same(Panorama.GetProcessingValue(), kept[0]) && same(Panorama.GetPreviousValue(), kept[1]) &&
           same(Volume.GetProcessingValue(), kept[2]) && same(Volume.GetPreviousValue(), kept[3]) &&
           same(Gain.GetProcessingValue(), kept[4]) && same(Gain.GetPreviousValue(), kept[5]) &&
           same(Ratio.GetEditedValue(), kept[6]) && same(Ratio.GetProcessingValue(), kept[7]) &&
           same(double(Mode.Value.GetIndex()), kept[8]));
}

void MRatioPlugin::BlendMovingUnscaled(float** in, float** out, int samples, double current, double target)
{
  // The main signal unchanged, the ratio moving: the blend reads the main input itself.
  int const channels = BaseChannelCount;
  int const stride = std::max(1, int(ChannelsPerBus));
  Ratio.SetProcessingValue(target);
  double const step = (target - current) / samples;
  // Both channels with side-chains: the clamped-sine curves' weights go straight into the blend.
  if (channels <= 2 && in[stride] && in[stride + channels - 1])
  {
    float const* const sides[2] = {in[stride], in[stride + channels - 1]};
    if (Blender.BlendRamp(current, step, samples, in, sides, out, channels))
      return;
  }
  MWeightScratch<2> weights(samples);
  Blender.GetRatioValues(current, step, samples, weights[0], weights[1]);
  for (int c = 0; c < channels; ++c)
  {
    float const* x = in[c];
    float const* side = in[stride + c];
    float* o = out[c];
    if (!side)
    {
      if (x != o)
        std::memcpy(o, x, sizeof(float) * std::size_t(samples));
      continue;
    }
    float const* sw = weights[0];
    float const* mw = weights[1];
    for (int i = 0; i < samples; ++i)
      o[i] = x[i] * mw[i] + side[i] * sw[i];
  }
}

void MRatioPlugin::BlendMainWithSideChain(float** in, float** out, int samples, double target, double current)
{
  if (std::fabs(target - current) >= 1e-10)
  {
    Ratio.SetProcessingValue(target);
    MWeightScratch<2> weights(samples);
    Blender.GetRatioValues(current, (target - current) / samples, samples, weights[0], weights[1]);
    MixPerSample(in, out, samples, weights[0], weights[1]);
    return;
  }
  float s = 0.0f;
  float m = 0.0f;
  HeldWeights(s, m);
  MixConstant(in, out, samples, s, m);
}

bool MRatioPlugin::ProcessHeldStereo(float** in, float** out, int samples)
{
  if (BaseChannelCount != 2 || ChannelsPerBus < 2 || !m_centredPlan.Held)
    return false;
  int const stride = ChannelsPerBus;
  float const* const x0 = in[0];
  float const* const x1 = in[1];
  float const* const s0 = in[stride];
  float const* const s1 = in[stride + 1];
  float* const o0 = out[0];
  float* const o1 = out[1];
  if (!x0 || !x1 || !s0 || !s1 || !o0 || !o1 || s0 == x0 || CentredSnapshotDiffers())
    return false;
  CentredPlan const& plan = m_centredPlan;
  Blender.Mode = plan.Mode;
  if (plan.ScaleVolume || plan.ScaleGain)
  {
    BlendHeld(in, out, samples, plan);
    return true;
  }
  // ProcessCentred's held blend of both channels, unscaled.
  BlendScaled<false, false>(x0, s0, o0, samples, plan.Volume, plan.Gain, plan.Main, plan.Side);
  BlendScaled<false, false>(x1, s1, o1, samples, plan.Volume, plan.Gain, plan.Main, plan.Side);
  return true;
}

void MRatioPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  // A held stereo block first, tested with plain conditions: at short blocks the checks, calls and saved registers
  // on the way cost as much as the samples.
  if (out && samples > 0 && in && ProcessHeldStereo(in, out, samples))
    return;
  ProcessGeneral(in, out, samples);
}

void MRatioPlugin::ProcessGeneral(float** in, float** out, int samples)
{
  if (!out || samples <= 0)
    return;
  if (!in)
  {
    ClearOutputs(out, samples);
    return;
  }
  if (ProcessCentred(in, out, samples))
    return;
  ProcessGainPan(Volume, Panorama, in, out, samples, 1.0, 0.0, false);
  ProcessGain(Gain, out, samples, 1.0);
  if (!HasSideChain(in))
    return;
  Blender.Mode = std::uint32_t(std::max(0, Mode.Value.GetIndex()));
  BlendMainWithSideChain(in, out, samples, Ratio.GetEditedValue(), Ratio.GetProcessingValue());
}

void MRatioPlugin::ProcessVoicesBefore(int samples)
{
  MAudioPlugin::ProcessVoicesBefore(samples);
  m_voiceRatioMoves = false;
  if (Ratio.GetModulation())
    m_voiceRatioMoves = !Ratio.UpdateVoicedBlock().ConstantAndUnchanged;
  if (Gain.GetModulation())
    Gain.UpdateVoicedBlock();
  if (Volume.GetModulation())
    Volume.UpdateVoicedBlock();
  if (Panorama.GetModulation())
    Panorama.UpdateVoicedBlock();
}

int MRatioPlugin::ProcessVoice(MVoiceInfo const& voice, MVoiceData*, float** in, float** out, int samples, char)
{
  if (!out || samples <= 0)
    return 0;
  if (!in)
  {
    ClearOutputs(out, samples);
    return 0;
  }
  ProcessVoiceVolumePanorama(voice, Volume, Panorama, in, out, samples, false);
  ProcessVoiceGain(voice, Gain, out, out, samples, 1.0f, ProcessedChannels());
  if (!HasSideChain(in))
    return 0;
  Blender.Mode = std::uint32_t(std::max(0, Mode.Value.GetIndex()));
  if (Ratio.GetModulation() && m_voiceRatioMoves)
  {
    MWeightScratch<3> scratch(samples);
    Ratio.GetDVoicedModulated(voice, samples, scratch[2]);
    Blender.GetRatioValues(scratch[2], samples, scratch[0], scratch[1]);
    MixPerSample(in, out, samples, scratch[0], scratch[1]);
    return 0;
  }
  double const ratio =
      Ratio.GetModulation() && Ratio.Modulated ? Ratio.GetDVoicedConstant(voice, samples) : Ratio.GetEditedValue();
  float s = 0.0f;
  float m = 0.0f;
  Blender.GetRatioValue(double(float(ratio)), s, m);
  MixConstant(in, out, samples, s, m);
  return 0;
}

MRatioPluginBasic::~MRatioPluginBasic() = default;

MAudioPlugin& MRatioPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MRatioPluginBasic>(params, true);
}

MRatioMBPlugin::MRatioMBPlugin(MPluginCreateParams const& params) : MAudioPluginMB(params)
{
  InitializePluginID(MStringT<60>("MRatioMB"), MStringT<60>("Tools"));
  CreateBandPlugins<MRatioPluginBasic>(BandPluginCount, false);
  LFOCount = ModulatorCount;
  InputBuses = CurrentInputBuses = 2;
  OutputBuses = 1;
  MultiParameterCountFull = FullMultiParameterCount;
  FeatureSwitches &= ~FeatureSwitchBit16;
  // The band panoramas keep their host place after the band limits in automation compatibility mode too.
  HostingFlags |= PanoramaHostOrder;
}

MRatioMBPlugin::~MRatioMBPlugin() = default;

MAudioPlugin& MRatioMBPluginInterface(MPluginCreateParams& params)
{
  return *std::make_unique<MRatioMBPlugin>(params).release();
}
