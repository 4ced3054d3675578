#include "modules/mixer/MMixerPlugin.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "modules/MModuleCreation.h"
#include "modules/MModuleParameters.h"
#include "runtime/MGlobals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
  using namespace MModuleFlags; // the parameter flag bits the module's table sets or clears
  // Panel looks the editor reads: the header's and the mode's editor styles, the switches' button type.
  constexpr unsigned char GroupEditorStyle = 3;
  constexpr unsigned char ModeEditorStyle = 1;
  constexpr auto SwitchButtonType = MParameterButtonType::Enum(1);
  /// Input pointer arrays longer than this are not split into stretches (no host hands such a layout).
  constexpr int MaxStretchPointers = 512;

  /// A per-block ramp of a merge control: from the previous value to the processing value when it moved.
  struct MRamp
  {
    double start = 0.0;
    double step = 0.0;
    char ramp = 0;
  };
  template<class P>
  MRamp TakeRamp(P& p, int samples)
  {
    double const value = p.GetProcessingValue();
    double const previous = p.GetPreviousValue();
    if (std::fabs(value - previous) >= 1e-10)
    {
      p.SetPreviousValue(value);
      return {previous, (value - previous) / samples, 1};
    }
    return {value, 0.0, 0};
  }

  /// in × f into (or with `add` added to) out on `channels` channels, as the block gain's constant path: a copy at
  /// exactly 1, nothing added at 0.
  void Scale(float** in, float** out, int channels, int n, float f, bool add)
  {
    for (int c = 0; c < channels; ++c)
    {
      if (add)
      {
        if (std::fabs(f) >= 1e-10f)
          MArray_MultiplyAdd_FloatPtr(out[c], in[c], n, f);
      }
      else if (std::fabs(f - 1.0f) >= 1e-10f)
        MArray_Multiply_FloatPtr(out[c], in[c], n, f);
      else if (in[c] != out[c])
        MPerformancePrimitives::Copy(in[c], out[c], n);
    }
  }

  MStringT<60> Numbered(char const* text, int k)
  {
    MStringT<60> s(text);
    s << k;
    return s;
  }
} // namespace

MMixerPlugin::MInputParameters::MInputParameters()
    : Depth(std::in_place, MValuePercents::Storage(0.0), 0.0, 1.0)
{
  // The plain-mixing volume is registered only without voices; read unregistered it must pass the input.
  MModuleParameters::Define(VolumePlain, 0.0, 2.0, 1.0);
  MModuleParameters::Define(VolumeVoice, 0.0, 1.0, 1.0);
  Panorama.Value.SetIncrements(0.0005, 0.005);
  Panorama.Value.SetOriginRatio(0.5);
  Mode.Value.SetNames(MSignalMergerMode::Names, ModeCount);
}

MMixerPlugin::MMixerPlugin(MPluginCreateParams const& params) : MAudioPlugin(params)
{
  InitializePluginID(MStringT<60>("MMixer"), MStringT<60>("Tools"));
}

MMixerPlugin::~MMixerPlugin() = default;

bool MMixerPlugin::PlaysVoices() const noexcept
{
  return HasStructureFlag(Instrument);
}

int MMixerPlugin::ProcessedChannels() const noexcept
{
  return std::clamp(int(BaseChannelCount), 0, std::max(1, int(ChannelsPerBus)));
}

void MMixerPlugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();
  int const inputs = Parent ? std::clamp(int(Parent->LineCount), 1, 64) : DefaultInputCount;
  InputSets.SetCount(inputs, true);
  m_heldInputs.assign(std::size_t(inputs), HeldInput{});
  m_heldInputCount = inputs;
  bool const voices = PlaysVoices();
  MStringT<60> const modeHelp =
      MStringT<60>("<name>Mode</name> defines the way the input is combined with the previous one. ")
      << MGlobalsInstance.LoadDocumentation(MStringT<60>("P_SignalMergerMode"));
  for (int i = 0; i < inputs; ++i)
  {
    MInputParameters& set = *InputSets[i];
    int const k = i + 1;
    MStringT<60> name("Input ");
    name << k;
    set.SetG(this, MStringT<4>(name), MStringT<4>(Numbered("Input", k)),
             "<name>Input panel</name> contains settings of a particular input.", 1);
    set.SetFlag(ParameterFlag80, false);
    set.DisplayKind = GroupEditorStyle;
    set.Mute.SetB(this, "Mute", MStringT<4>(Numbered("Mute", k)), "<name>Mute</name> button mutes this input.", 0,
                  SwitchButtonType, 0);
    set.Solo.SetB(this, "Solo", MStringT<4>(Numbered("Solo", k)), "<name>Solo</name> button solos this input.", 0,
                  SwitchButtonType, 0);
    MParameterDoubleBase& volume = voices ? static_cast<MParameterDoubleBase&>(set.VolumeVoice) : set.VolumePlain;
    if (voices)
      MModuleParameters::Define(set.VolumeVoice, 0.0, 2.0, 1.0);
    else
      MModuleParameters::Define(set.VolumePlain, 0.0, 2.0, 1.0);
    if (voices)
      set.VolumeVoice.SetD(this, "Volume", MStringT<4>(Numbered("Volume", k)),
                           "<name>Volume</name> defines the volume of the input.");
    else
      set.VolumePlain.SetD(this, "Volume", MStringT<4>(Numbered("Volume", k)),
                           "<name>Volume</name> defines the volume of the input.");
    set.Gain.Value.SetRange(-48.0, 48.0);
    set.Gain.SetD(this, "Gain", MStringT<4>(Numbered("Gain", k)),
                  "<name>Gain</name> defines the power amplification performed on the input.");
    set.Panorama.SetD(this, "Panorama", MStringT<4>(Numbered("Panorama", k)),
                      "<name>Panorama</name> defines the panorama applied to the input.");
    set.Panorama.PresentationBytes[0] = 0x00;
    set.Panorama.PresentationBytes[1] = 0x7F;
    set.Panorama.PresentationBytes[2] = 0x7D;
    set.Panorama.PresentationBytes[3] = 0xFF;
    for (MParameter* p : {static_cast<MParameter*>(&set.Mute), static_cast<MParameter*>(&set.Solo),
                          static_cast<MParameter*>(&volume), static_cast<MParameter*>(&set.Gain),
                          static_cast<MParameter*>(&set.Panorama)})
      p->SetFlag(ParameterFlag80, false);
    if (i >= 1 && !voices)
    {
      MModuleParameters::Define(set.DryWet, -2.0, 2.0, 1.0);
      set.DryWet.SetD(this, "Dry/Wet", MStringT<4>(Numbered("DryWet", k)),
                      "<name>Dry/Wet</name> defines the mix ratio for this input.");
      MModuleParameters::Define(set.Depth, 0.0, 1.0, 0.5);
      set.Depth.SetD(this, "Depth", MStringT<4>(Numbered("Depth", k)),
                     "<name>Depth</name> controls the amount of modulation. It is used in some modes only.");
      set.Depth.SetFlag(ParameterFlag80, true);
      set.Mode.SetE(this, "Mode", MStringT<4>(Numbered("Mode", k)), MStringT<4>(modeHelp), MSignalMergerMode::Mix);
      set.Mode.SetFlag(ParameterFlag80, false);
      set.Mode.DisplayKind = ModeEditorStyle;
      set.Mode.EnablePrepareGUI();
    }
  }
  // Everything is read per block: no change asks for the change notification.
  SetAnyChangeNotifyToAll(0);
}

void MMixerPlugin::SetupBasicPlugin()
{
  DestroyVoices();
  int const buses = std::clamp(int(InputBuses), 0, InputSets.GetCount());
  Voice.Mergers.SetCount(buses, true);
  int const channels = std::max({int(BaseChannelCount), int(ChannelsPerBus), 1});
  int const maxVibrato = MSignalMerger::GetDefaultMaxVibratoSize(SampleRate);
  char const sinc = GetRootRecord().Sinc;
  m_initializeCounts.assign(std::size_t(buses), 1);
  for (int j = 0; j < buses; ++j)
    Voice.Mergers[j]->Prepare(ProcessedChannels(), SampleRate, MSignalMergerMode::Mix, maxVibrato, sinc);

  m_scratchSamples = std::max({int(HostMaxBlockSize) * std::max(1, int(OversamplingFactor)), int(MaxBlockSize), 64});
  // Each channel starts on a 32-byte boundary.
  int const stride = (m_scratchSamples + 7) & ~7;
  m_scratch.assign(std::size_t(stride) * std::size_t(channels) + 8, 0.0f);
  float* base = m_scratch.data();
  while (reinterpret_cast<std::uintptr_t>(base) % 32 != 0)
    ++base;
  m_scratchChannels.resize(std::size_t(channels));
  for (int c = 0; c < channels; ++c)
    m_scratchChannels[std::size_t(c)] = base + std::size_t(c) * std::size_t(stride);
  // The voice path takes its scratch from the pools: voices may run in parallel.
  MTemp::Reserve(int(sizeof(float)) * channels * m_scratchSamples, 2);
}

int MMixerPlugin::GetUsedInputCount() const noexcept
{
  return std::clamp(int(InputBuses), 0, std::min(InputSets.GetCount(), Voice.Mergers.GetCount()));
}

int MMixerPlugin::GetMergerInitializeCount(int index) const noexcept
{
  if (index < 0 || index >= int(m_initializeCounts.size()))
    return 0;
  return m_initializeCounts[std::size_t(index)];
}

bool MMixerPlugin::AnySolo(int used) const noexcept
{
  for (int j = 0; j < used; ++j)
    if (InputSets[j]->Solo.GetState())
      return true;
  return false;
}

bool MMixerPlugin::TakesPart(int j, bool soloed) const noexcept
{
  MInputParameters const& set = *InputSets[j];
  if (set.Mute.GetState())
    return false;
  return !soloed || set.Solo.GetState();
}

void MMixerPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  if (!out || samples <= 0)
    return;
  int const used = in ? GetUsedInputCount() : 0;
  int const channels = ProcessedChannels();
  if (used < 1 || channels > int(m_scratchChannels.size()))
  {
    ZeroDestination(out, samples);
    return;
  }
  if (samples <= m_scratchSamples)
  {
    ProcessStretch(in, out, samples, used);
    return;
  }
  // Longer than the set-up's limit: stretches of the scratch's length over offset channel pointers.
  int const stride = std::max(1, int(ChannelsPerBus));
  int const pointers = used * stride;
  if (pointers > MaxStretchPointers || channels > MaxStretchPointers)
  {
    ZeroDestination(out, samples);
    return;
  }
  float* inAt[MaxStretchPointers];
  float* outAt[MaxStretchPointers];
  for (int offset = 0; offset < samples; offset += m_scratchSamples)
  {
    int const n = std::min(m_scratchSamples, samples - offset);
    for (int p = 0; p < pointers; ++p)
      inAt[p] = in[p] ? in[p] + offset : nullptr;
    for (int c = 0; c < channels; ++c)
      outAt[c] = out[c] ? out[c] + offset : nullptr;
    ProcessStretch(inAt, outAt, n, used);
  }
}

bool MMixerPlugin::HeldFactor(int index, int samples, float& factor)
{
  // Volume, gain and panorama held and the panorama centred: the input is only scaled. The answer is a function of
  // the six values it reads, kept with them: the same values as the last block give it again without a test or a
  // factor look-up (at short blocks those cost as much as the samples).
  if (ProcessedChannels() != int(BaseChannelCount) || index >= m_heldInputCount)
    return false;
  MInputParameters& set = *InputSets[index];
  HeldInput& kept = m_heldInputs[std::size_t(index)];
  if (!HeldValuesDiffer(set, kept))
  {
    factor = kept.Factor;
    return kept.Held;
  }
  return FindHeldFactor(set, kept, samples, factor);
}

bool MMixerPlugin::FindHeldFactor(MInputParameters& set, HeldInput& kept, int samples, float& factor)
{
  kept.Values[0] = set.VolumePlain.GetProcessingValue();
  kept.Values[1] = set.VolumePlain.GetPreviousValue();
  kept.Values[2] = set.Gain.GetProcessingValue();
  kept.Values[3] = set.Gain.GetPreviousValue();
  kept.Values[4] = set.Panorama.GetProcessingValue();
  kept.Values[5] = set.Panorama.GetPreviousValue();
  kept.Held = false;
  double const* v = kept.Values;
  if (!(std::fabs(v[0] - v[1]) < 1e-10) || !(std::fabs(v[2] - v[3]) < 1e-10) || !(std::fabs(v[4] - v[5]) < 1e-10) ||
      std::fabs(v[4]) >= 1e-10)
    return false;
  // The two ramps are taken here (held, they change nothing but the gain's kept factor), as the volume and gain
  // passes would.
  double volume = 0.0, gain = 0.0, step = 0.0;
  set.VolumePlain.ProcessGainParameter(samples, volume, step, 1.0);
  set.Gain.ProcessGainParameter(samples, gain, step, 1.0);
  factor = float(float(volume) * double(float(gain)));
  kept.Factor = factor;
  // Kept only when nothing moved meanwhile: the factor is then the kept values'.
  kept.Held = !HeldValuesDiffer(set, kept);
  return true;
}

bool MMixerPlugin::HeldValuesDiffer(MInputParameters const& set, HeldInput const& kept) noexcept
{
  std::uint64_t differ = 0;
  // Compared as read (bit patterns: a NaN read twice is the same value), in the order HeldFactor keeps them.
  auto const compare = [&differ](double now, double then) {
    differ |= std::bit_cast<std::uint64_t>(now) ^ std::bit_cast<std::uint64_t>(then);
  };
  compare(set.VolumePlain.GetProcessingValue(), kept.Values[0]);
  compare(set.VolumePlain.GetPreviousValue(), kept.Values[1]);
  compare(set.Gain.GetProcessingValue(), kept.Values[2]);
  compare(set.Gain.GetPreviousValue(), kept.Values[3]);
  compare(set.Panorama.GetProcessingValue(), kept.Values[4]);
  compare(set.Panorama.GetPreviousValue(), kept.Values[5]);
  return differ != 0;
}

void MMixerPlugin::ProcessStretch(float** in, float** out, int samples, int used)
{
  int const stride = std::max(1, int(ChannelsPerBus));
  int const channels = ProcessedChannels();
  bool const soloed = AnySolo(used);
  MInputParameters& first = *InputSets[0];
  int j = 1;
  bool dryOnBus = false;
  auto const placeDry = [&] {
    if (dryOnBus)
      Scale(in, out, channels, samples, 1.0f, false);
    dryOnBus = false;
  };
  if (TakesPart(0, soloed) && in[0])
  {
    float f0 = 1.0f;
    float f1 = 1.0f;
    float** next = used > 1 ? in + std::size_t(stride) : nullptr;
    MInputParameters* second = used > 1 ? InputSets[1] : nullptr;
    if (next && next[0] && TakesPart(1, soloed) &&
        std::clamp(second->Mode.Value.GetIndex(), 0, ModeCount - 1) == MSignalMergerMode::Mix &&
        HeldFactor(0, samples, f0) && HeldFactor(1, samples, f1))
    {
      // Input 0 placed and a plainly scaled input 1 mixed in, one pass.
      for (int c = 0; c < channels; ++c)
        MArray_Combine_FloatPtr(out[c], in[c], next[c], samples, f0, f1);
      j = 2;
    }
    else if (HeldFactor(0, samples, f0))
    {
      // Unscaled, input 0 is the running signal as it stands: the first merge reads it from its bus, which saves
      // its copy; anything else places it first.
      if (std::fabs(f0 - 1.0f) < 1e-10f)
        dryOnBus = true;
      else
        Scale(in, out, channels, samples, f0, false);
    }
    else
    {
      ProcessGainPan(first.VolumePlain, first.Panorama, in, out, samples, 1.0, 0.0, false);
      ProcessGain(first.Gain, out, samples, 1.0);
    }
  }
  else
    ZeroDestination(out, samples);

  float** scratch = m_scratchChannels.data();
  for (; j < used; ++j)
  {
    float** source = in + std::size_t(j) * std::size_t(stride);
    if (!TakesPart(j, soloed) || !source[0])
      continue;
    MInputParameters& set = *InputSets[j];
    int const mode = std::clamp(set.Mode.Value.GetIndex(), 0, ModeCount - 1);
    float factor = 1.0f;
    bool const scaled = HeldFactor(j, samples, factor);
    if (mode == MSignalMergerMode::Mix)
    {
      placeDry();
      if (scaled)
        Scale(source, out, channels, samples, factor, true);
      else
      {
        ProcessGain(set.Gain, source, scratch, samples, 1.0, false);
        ProcessGainPan(set.VolumePlain, set.Panorama, scratch, out, samples, 1.0, 0.0, true);
      }
      continue;
    }
    MRamp const mix = TakeRamp(set.DryWet, samples);
    MRamp const depth = TakeRamp(set.Depth, samples);
    // The merger reads its input and never writes it: an unscaled input is merged straight from its bus.
    float** merged = scratch;
    if (!scaled)
    {
      ProcessGainPan(set.VolumePlain, set.Panorama, source, scratch, samples, 1.0, 0.0, false);
      ProcessGain(set.Gain, scratch, samples, 1.0);
    }
    else if (std::fabs(factor - 1.0f) >= 1e-10f)
      Scale(source, scratch, channels, samples, factor, false);
    else
      merged = source;
    MSignalMerger& merger = *Voice.Mergers[j];
    if (merger.GetMode() != mode)
    {
      // Prepared at set-up for every mode: this allocates nothing.
      merger.Initialize(merger.GetChannelCount(), SampleRate, MSignalMergerMode::Enum(mode),
                        merger.GetMaxVibratoSize(), merger.IsSincReading() ? 1 : 0);
      ++m_initializeCounts[std::size_t(j)];
    }
    if (merger.GetChannelCount() < channels)
      continue; // set up for fewer channels than now processed: nothing it could merge in full
    if (dryOnBus && merger.GetChannelCount() == channels)
    {
      merger.Process(merged, in, out, samples, mix.start, mix.step, mix.ramp, depth.start, depth.step, depth.ramp);
      dryOnBus = false;
      continue;
    }
    placeDry();
    merger.Process(merged, out, samples, mix.start, mix.step, mix.ramp, depth.start, depth.step, depth.ramp);
  }
  placeDry();
}

void MMixerPlugin::ProcessVoicesBefore(int samples)
{
  MAudioPlugin::ProcessVoicesBefore(samples);
  int const used = GetUsedInputCount();
  for (int j = 0; j < used; ++j)
  {
    MInputParameters& set = *InputSets[j];
    if (set.VolumeVoice.GetModulation())
      set.VolumeVoice.UpdateVoicedBlock();
    if (set.Gain.GetModulation())
      set.Gain.UpdateVoicedBlock();
    if (set.Panorama.GetModulation())
      set.Panorama.UpdateVoicedBlock();
  }
}

int MMixerPlugin::ProcessVoice(MVoiceInfo const& voice, MVoiceData*, float** in, float** out, int samples, char)
{
  if (!out || samples <= 0)
    return 0;
  int const used = in ? GetUsedInputCount() : 0;
  int const channels = ProcessedChannels();
  if (used < 1)
  {
    ZeroDestination(out, samples);
    return 0;
  }
  int const stride = std::max(1, int(ChannelsPerBus));
  bool const soloed = AnySolo(used);
  MInputParameters& first = *InputSets[0];
  if (TakesPart(0, soloed) && in[0])
  {
    ProcessVoiceVolumePanorama(voice, first.VolumeVoice, first.Panorama, in, out, samples, false);
    ProcessVoiceGain(voice, first.Gain, out, out, samples, 1.0f, channels);
  }
  else
    ZeroDestination(out, samples);
  if (used < 2 || channels <= 0)
    return 0;

  // Pool scratch (reserved at set-up): voices of one block may run on several threads at once.
  MTemp temp(int(sizeof(float)) * channels * samples);
  float* scratch[MaxStretchPointers];
  int const scratchChannels = std::min(channels, MaxStretchPointers);
  for (int c = 0; c < scratchChannels; ++c)
    scratch[c] = temp.Take<float>(samples);
  for (int j = 1; j < used; ++j)
  {
    float** source = in + std::size_t(j) * std::size_t(stride);
    if (!TakesPart(j, soloed) || !source[0])
      continue;
    MInputParameters& set = *InputSets[j];
    ProcessVoiceGain(voice, set.Gain, source, scratch, samples, 1.0f, channels);
    ProcessVoiceVolumePanorama(voice, set.VolumeVoice, set.Panorama, scratch, out, samples, true);
  }
  return 0;
}

MMixerPluginBasic::~MMixerPluginBasic() = default;

MAudioPlugin& MMixerPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MMixerPluginBasic>(params, true);
}
