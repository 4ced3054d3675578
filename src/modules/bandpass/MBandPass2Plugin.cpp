/*
 * Filters each block through an optional high-pass stage and then an optional low-pass stage,
 * followed by gain and the dry/wet mix. The change notification turns parameter values into filter
 * sections, and the block path runs those sections with one running state per channel. When
 * frequency or Q has moved since the previous block, the block path redesigns the same sections
 * itself, sample by sample, and leaves them on the final values. Set-up has to size the states
 * before a stage can filter anything.
 */
#include "modules/bandpass/MBandPass2Plugin.h"

#include "audio/kernels/MKernels.h"
#include "modules/MModuleCreation.h"
#include "modules/MModuleParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
  using namespace MModuleFlags; // the parameter flag bits the module's table sets or clears
  // Bit 16 of the core's FeatureSwitches: cleared for this module.
  constexpr std::uint64_t FeatureSwitchBit16 = std::uint64_t(1) << 16;
  constexpr double Root2 = 1.4142135623730951;
  constexpr double Root2Half = 0.7071067811865476;
  constexpr double Log20 = 1.3010299956639813;
  constexpr double Log20000 = 4.301029995663981;

  /// The glide of one value over a block: from the previous block's value (where the last block ended) to the
  /// processing value when it moved by 1e-10 or more.
  struct MGlide
  {
    double start = 0.0;
    double end = 0.0;
    double step = 0.0;
    bool moves = false;
  };
  template<class P>
  MGlide TakeGlide(P& p, int samples)
  {
    double const x = p.GetProcessingValue();
    double const previous = p.GetPreviousValue();
    // Taking a glide uses it up: the previous value becomes the current one, so the next block
    // stands still unless the parameter moves again. A smaller difference leaves the previous
    // value alone, so tiny moves add up until they reach the threshold. From 2.0 to 3.0 over 100
    // samples the step is 0.01. `samples` must not be 0.
    if (std::fabs(x - previous) >= 1e-10)
    {
      p.SetPreviousValue(x);
      return {previous, x, (x - previous) / samples, true};
    }
    return {x, x, 0.0, false};
  }
} // namespace

MBandPass2Plugin::MBandPass2Plugin(MPluginCreateParams const& params)
    : MAudioPlugin(params), DryWet(std::in_place, MValuePercents::Storage(1.0), 0.0, 1.0),
      HighPassQ(std::in_place, MValueDouble2::Storage(Root2Half), 0.05, 100.0),
      LowPassQ(std::in_place, MValueDouble2::Storage(Root2Half), 0.05, 100.0)
{
  MModuleParameters::Hold(DryWet, 1.0);
  // Frequencies are held as log10 of Hz: 1.30103 is 20 Hz and 4.30103 is 20 kHz. The readers
  // convert them with pow(10, x).
  MModuleParameters::Hold(HighPassFrequency, Log20);
  MModuleParameters::Hold(LowPassFrequency, Log20000);
  MModuleParameters::Hold(HighPassQ, Root2Half);
  MModuleParameters::Hold(LowPassQ, Root2Half);
  InitializePluginID(MStringT<60>("MBandPass"), MStringT<60>("Filter"));
  MultiParameterCount = 2;
  LFOCount = 2;
  FeatureSwitches &= ~FeatureSwitchBit16;
}

MBandPass2Plugin::~MBandPass2Plugin() = default;

void MBandPass2Plugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();
  DryWet.SetD(this, "Dry/Wet", "depth",
              "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% means "
              "no processing at all. Please note that values in between may causes some phase shifting effects.");
  Gain.SetD(this, "Gain", "gain", "<name>Output gain</name> defines output gain.");
  HighPass.SetG(this, "High-pass filter", "HPEnable",
                "<name>High-pass filter panel</name> contains high-pass filter parameters.", 1, 0);
  char const* const frequencyHelp = "<name>Frequency</name> defines filter cut-off frequency.";
  char const* const qHelp = "<name>Q</name> defines resonance of the filter.";
  char const* const slopeHelp = "<name>Slope</name> defines slope of the filter.";
  HighPassFrequency.SetD(this, "Frequency", "HPF", frequencyHelp);
  HighPassQ.SetD(this, "Q", "HPQ", qHelp);
  HighPassSlope.SetE(this, "Slope", "HPSlope", slopeHelp, MHighPassType::HP12);
  LowPass.SetG(this, "Low-pass filter", "LPEnable",
               "<name>Low-pass filter panel</name> contains low-pass filter parameters.", 1, 0);
  LowPassFrequency.SetD(this, "Frequency", "LPF", frequencyHelp);
  LowPassQ.SetD(this, "Q", "LPQ", qHelp);
  LowPassSlope.SetE(this, "Slope", "LPSlope", slopeHelp, MLowPassType::LP12);
  // Dry/Wet is read per block; every other change redesigns the sections.
  DryWet.SetFlag(MParameter::MarkOwnerChanged, false);
  Gain.SetFlag(ParameterFlag80, false);
  Gain.SetFlag(ParameterFlag2000, true);
}

void MBandPass2Plugin::SetupBasicPlugin()
{
  MAudioPlugin::SetupBasicPlugin();
  // At least one channel, and the larger of the two counts, so ProcessedChannels() cannot exceed
  // the states made here.
  std::size_t const channels = std::size_t(std::max({int(BaseChannelCount), int(ChannelsPerBus), 1}));
  HighPassStates.assign(channels, MMultiFilter<MaxSections>::State{});
  LowPassStates.assign(channels, MMultiFilter<MaxSections>::State{});
  m_highPassFresh = m_lowPassFresh = true;
}

int MBandPass2Plugin::ProcessedChannels() const noexcept
{
  return std::clamp(int(BaseChannelCount), 0, std::max(1, int(ChannelsPerBus)));
}

void MBandPass2Plugin::Design(MMultiFilter<MaxSections>& sections, bool highPass, int slope, double frequency,
                              double q, double sampleRate, bool tableQ) noexcept
{
  // Keeps the cut-off below half the sample rate: 20000 Hz at a rate of 32000 becomes 15968 Hz.
  double const f = std::min(frequency, MaxFrequencyShare * sampleRate);
  MFilterType::Enum const first = highPass ? MFilterType::HighPass6 : MFilterType::LowPass6;
  MFilterType::Enum const second = highPass ? MFilterType::HighPass : MFilterType::LowPass;
  // Written as a negated comparison so that a NaN rate ends here too. Zero sections let the signal
  // through the glide loop unchanged.
  if (slope <= 0 || slope > MaxSections + 1 || !(sampleRate > 0.0))
  {
    sections.Count = 0;
    return;
  }
  if (slope == 1)
  {
    sections.Filters[0].Initialize(first, 0.0, f, sampleRate, Root2Half);
    sections.Count = 1;
    return;
  }
  if (slope == 2)
  {
    sections.Filters[0].Initialize(second, 0.0, f, sampleRate, q);
    sections.Count = 1;
    return;
  }
  // Slope 3 reads row 1 and slope 11, the highest accepted above, reads row 9. A row must not hold
  // more than MaxSections sections.
  MHigherOrderFilterDefinition const& row = MHigherOrderFilterDefinitions[slope - 2];
  for (int j = 0; j < row.Count; ++j)
  {
    // The user's Q acts on the first section alone and is scaled so that 1/√2 gives the plain
    // table value: q·√2 is then 1. A q of 1.414 doubles the first section's Q, and the other
    // sections keep theirs.
    double const sectionQ = j == 0 && !tableQ ? q * Root2 * row.Q[0] : row.Q[j];
    sections.Filters[j].Initialize(second, 0.0, f, sampleRate, sectionQ);
  }
  sections.Count = row.Count;
}

void MBandPass2Plugin::AnyChangeNotify()
{
  HighPassEnabled = HighPass.GetState() != 0;
  LowPassEnabled = LowPass.GetState() != 0;
  // These are the settled designs. If a glide is still due, ProcessStage overwrites them during
  // the next block and ends on the same values.
  if (HighPassEnabled)
    Design(HighPassStage.Sections, true, HighPassSlope.Value.GetIndex(),
           std::pow(10.0, HighPassFrequency.GetProcessingValue()), HighPassQ.GetProcessingValue(), SampleRate, false);
  if (LowPassEnabled)
    Design(LowPassStage.Sections, false, LowPassSlope.Value.GetIndex(),
           std::pow(10.0, LowPassFrequency.GetProcessingValue()), LowPassQ.GetProcessingValue(), SampleRate, false);
}

void MBandPass2Plugin::ProcessStage(bool highPass, float** in, float** out, int samples)
{
  MMultiFilter<MaxSections>& sections = highPass ? HighPassStage.Sections : LowPassStage.Sections;
  std::vector<MMultiFilter<MaxSections>::State>& states = highPass ? HighPassStates : LowPassStates;
  FrequencyParameter& frequency = highPass ? HighPassFrequency : LowPassFrequency;
  QParameter& qParameter = highPass ? HighPassQ : LowPassQ;
  int const slope = highPass ? HighPassSlope.Value.GetIndex() : LowPassSlope.Value.GetIndex();
  // Limits the channel index to the states that set-up made.
  int const channels = std::min(ProcessedChannels(), int(states.size()));

  // Both glides are taken even in a first block that does not use them, so the move is not
  // replayed as a glide in the second block.
  MGlide const x = TakeGlide(frequency, samples);
  MGlide const q = TakeGlide(qParameter, samples);
  bool& firstBlock = highPass ? m_highPassFresh : m_lowPassFresh;
  bool const fresh = firstBlock;
  firstBlock = false;
  if (fresh && (x.moves || q.moves))
  {
    // Nothing has passed the stage since set-up, so nothing sounded at the values it would glide from: a value set
    // between set-up and the first block takes effect at once, as one set before set-up does, at any block size.
    Design(sections, highPass, slope, std::pow(10.0, x.end), q.end, SampleRate, false);
  }
  // With nothing moving, the sections already designed serve the whole block, which avoids a
  // design per sample.
  if (fresh || (!x.moves && !q.moves))
  {
    for (int c = 0; c < channels; ++c)
      if (in[c] && out[c])
        MFilterMultiProcessSamplesPtr(sections.Filters, states[std::size_t(c)].States, sections.Count, in[c], out[c],
                                   samples, 0);
    return;
  }
  // The held Butterworth Q: every section at its table Q while Q stays put at 1/√2.
  bool const tableQ = slope >= 3 && !q.moves && std::fabs(q.start - Root2Half) < 0.001;
  // The glide ends on the new values at the block's last sample: the sections left designed are the ones later
  // blocks, which do not redesign, keep.
  for (int t = 0; t < samples; ++t)
  {
    // Counts back from the end, so the last sample has k = 0 and lands exactly on the target
    // without summed rounding errors. Over 4 samples from 2.0 to 2.4 the values are 2.1, 2.2, 2.3
    // and 2.4.
    double const k = double(samples - 1 - t);
    Design(sections, highPass, slope, std::pow(10.0, x.end - k * x.step), q.end - k * q.step, SampleRate, tableQ);
    // Samples are the outer loop so that one design serves every channel at that instant.
    int const count = sections.Count;
    for (int c = 0; c < channels; ++c)
    {
      if (!in[c] || !out[c])
        continue;
      MFilterState* state = states[std::size_t(c)].States;
      // The input sample is read before the output is written, which is what lets `in` and `out`
      // be the same arrays.
      double v = in[c][t];
      for (int s = 0; s < count; ++s)
      {
        MFilter const& f = sections.Filters[s];
        MFilterState& m = state[s];
        // The feedback terms are added, so A1 and A2 must already carry their negated signs. The
        // limited output is what goes into the history, so an overshoot during a fast glide cannot
        // feed back at full size.
        double y = f.B0 * v + f.B1 * m.X1 + f.B2 * m.X2 + f.A1 * m.Y1 + f.A2 * m.Y2;
        y = std::clamp(y, -GlideLimit, GlideLimit);
        m.X2 = m.X1;
        m.X1 = v;
        m.Y2 = m.Y1;
        m.Y1 = y;
        v = y;
      }
      out[c][t] = float(v);
    }
  }
}

void MBandPass2Plugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  // Also protects the division by `samples` in TakeGlide.
  if (!out || samples <= 0)
    return;
  if (!in)
  {
    ZeroDestination(out, samples);
    return;
  }
  // With no stage running there is no wet signal to mix, so the dry/wet value has no effect on
  // this path.
  if (!HighPassEnabled && !LowPassEnabled)
  {
    ProcessGain(Gain, in, out, samples, 1.0, false);
    return;
  }
  if (HighPassEnabled)
    ProcessStage(true, in, out, samples);
  // The second stage works in place on the first one's output, or reads the input directly when
  // the first is off.
  if (LowPassEnabled)
    ProcessStage(false, HighPassEnabled ? out : in, out, samples);
  // The gain comes before the mix, so it scales the filtered signal and not the dry part taken
  // from `in`.
  ProcessGain(Gain, out, samples, 1.0);
  ProcessDryWet(DryWet, in, out, samples, false);
}

MBandPass2PluginBasic::~MBandPass2PluginBasic() = default;

MAudioPlugin& MBandPass2PluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MBandPass2PluginBasic>(params, true);
}
