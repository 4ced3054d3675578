/*
 * Combines an incoming signal with a running one, then blends the result over the running signal
 * by a mix value. Process walks the block in chunks; for each channel MergeChunk fills one stack
 * buffer and DryWet blends it at once, so the next channel can reuse the buffer. Initialize has to
 * run first, because it stores the mode and clears the delay lines, filter states or counters that
 * MergeChunk reads and advances. These carry over between chunks and blocks, so audio must arrive
 * in order and without repeats.
 */
#include "audio/delays/MSignalMerger.h"

#include "audio/kernels/MKernels.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <cmath>

// Indexed by the enum's values, so the order here has to follow MSignalMergerMode::Enum.
char const* const MSignalMergerMode::Names[11] = {
  "Mix",          "Frequency modulation", "Frequency modulation (abs)", "Ring modulation",
  "Frequency shift", "Maximization",       "Convolution",                "Sync",
  "Matching",     "Matching (no boost)",  "Ducking",
};

MSignalMergerMode::Enum MSignalMergerMode::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MSignalMergerMode>(text, Fallback);
}

namespace
{
  /// Mode 6's product span for a depth: trunc(depth × 0.0045… × rate), kept within an int (a depth that is not a
  /// number gives −1: no span).
  int ProductSpan(double depth, double sampleRate) noexcept
  {
    double t = std::trunc(depth * MSignalMerger::ConvolutionSecondsPerDepth * sampleRate);
    // The negated test also catches NaN, which fails every ordered comparison. A depth just below
    // 0 still truncates to 0 and counts as a span.
    if (!(t >= -1.0))
      return -1;
    // The cap comes before the conversion, since turning an infinite or oversized double into an
    // int is undefined.
    return int(std::min(t, double(1 << 24)));
  }

  /// A displacement of the interpolating lines kept inside [−reach, 0]; NaN reads the undisplaced point.
  double LimitDisplacement(double displacement, double reach) noexcept
  {
    if (!(displacement <= 0.0))
      return 0.0;
    return displacement < -reach ? -reach : displacement;
  }
} // namespace

int MSignalMerger::GetDefaultMaxVibratoSize(double sampleRate) noexcept
{
  // Rounds up, so 22050 Hz gives 221 samples rather than 220.
  return int(std::ceil(sampleRate * 0.01));
}

void MSignalMerger::Initialize(int channels, double sampleRate, MSignalMergerMode::Enum mode, int maxVibratoSize,
                               char sinc)
{
  channels = std::max(channels, 0);
  m_channels = channels;
  m_sampleRate = sampleRate;
  m_mode = mode;
  m_maxVibratoSize = std::max(maxVibratoSize, 0);
  m_requestedSinc = sinc;
  m_sincReading = sinc != 0;
  switch (mode)
  {
  case MSignalMergerMode::FrequencyModulation:
  case MSignalMergerMode::FrequencyModulationAbs:
  case MSignalMergerMode::Sync:
    m_delays.SetCount(channels, true);
    for (int c = 0; c < channels; ++c)
      m_delays[c]->SetMaximumDepth(m_maxVibratoSize, m_sincReading);
    if (mode == MSignalMergerMode::Sync)
    {
      m_previousOutput.SetCountZeroIfChanged(channels);
      m_previousInput.SetCountZeroIfChanged(channels);
      m_crossingCounter.SetCountZeroIfChanged(channels);
      m_syncDisplacement.SetCountZeroIfChanged(channels);
      // Zeroed explicitly so that a repeated Initialize with the same channel count also starts
      // from rest. A previous sample of 0 is not negative, so the first sample cannot count as a
      // crossing.
      for (int c = 0; c < channels; ++c)
      {
        m_previousOutput[c] = m_previousInput[c] = 0.0f;
        m_crossingCounter[c] = m_syncDisplacement[c] = 0.0;
      }
    }
    break;
  case MSignalMergerMode::FrequencyShift:
    m_shifter.Initialize(MPhaseShifterCharacter::Character0);
    m_outputShifterStates.SetCountZeroIfChanged(channels);
    m_inputShifterStates.SetCountZeroIfChanged(channels);
    for (int c = 0; c < channels; ++c)
      m_outputShifterStates[c] = m_inputShifterStates[c] = MPhaseShifter::State{};
    break;
  case MSignalMergerMode::Convolution:
  {
    // Sized for depth 1 so that the usual depths never allocate on the audio thread; both lines of a channel
    // start empty together, since the product sum pairs them slot by slot.
    int length = std::max(ProductSpan(1.0, sampleRate), 0) + 1;
    m_inputProducts.SetCount(channels, true);
    m_outputProducts.SetCount(channels, true);
    for (int c = 0; c < channels; ++c)
      for (MDelay<float>* line : {m_inputProducts[c], m_outputProducts[c]})
      {
        line->SetCountNoInterpolation(length);
        line->Clear();
      }
    break;
  }
  default:
    break;
  }
}

void MSignalMerger::Prepare(int channels, double sampleRate, MSignalMergerMode::Enum mode, int maxVibratoSize,
                            char sinc)
{
  // Sync holds the interpolating lines of modes 1 and 2 as well.
  for (MSignalMergerMode::Enum m :
       {MSignalMergerMode::Sync, MSignalMergerMode::FrequencyShift, MSignalMergerMode::Convolution})
    Initialize(channels, sampleRate, m, maxVibratoSize, sinc);
  // Runs last because each call in the loop overwrote m_mode; this one leaves the requested mode
  // selected.
  Initialize(channels, sampleRate, mode, maxVibratoSize, sinc);
}

bool MSignalMerger::IsPrepared() const noexcept
{
  // Lists longer than the channel count pass, so state sized earlier for more channels still
  // serves.
  switch (m_mode)
  {
  case MSignalMergerMode::FrequencyModulation:
  case MSignalMergerMode::FrequencyModulationAbs:
    return m_delays.GetCount() >= m_channels;
  case MSignalMergerMode::Sync:
    return m_delays.GetCount() >= m_channels && m_syncDisplacement.GetCount() >= m_channels &&
           m_crossingCounter.GetCount() >= m_channels && m_previousInput.GetCount() >= m_channels &&
           m_previousOutput.GetCount() >= m_channels;
  case MSignalMergerMode::FrequencyShift:
    return m_outputShifterStates.GetCount() >= m_channels && m_inputShifterStates.GetCount() >= m_channels;
  case MSignalMergerMode::Convolution:
    return m_inputProducts.GetCount() >= m_channels && m_outputProducts.GetCount() >= m_channels;
  default:
    return true;
  }
}

int MSignalMerger::GetProductLineLength(int channel) const noexcept
{
  if (channel < 0 || channel >= m_inputProducts.GetCount())
    return 0;
  return m_inputProducts[channel]->GetCount();
}

void MSignalMerger::DryWet(float const* wet, float const* dry, float* output, int count, double mix, double mixStep,
                           char mixRamp) noexcept
{
  if (count <= 0)
    return;
  if (mixRamp)
  {
    for (int j = 0; j < count; ++j)
    {
      // Computed from the index rather than accumulated, so rounding does not build up along the
      // block. A value of 0.5 gives wet 0.5 and dry 1; 1.5 gives wet 1 and dry 0.5; −0.5 gives wet
      // −0.5 and dry 1.
      double v = mix + j * mixStep;
      double wetGain = std::clamp(v, -1.0, 1.0);
      double dryGain = std::min(2.0 - std::fabs(v), 1.0);
      output[j] = float(wetGain * wet[j] + dryGain * dry[j]);
    }
    return;
  }
  double const v = mix;
  if (std::fabs(v) < 1e-10)
  {
    if (dry != output)
      std::copy(dry, dry + count, output);
    return;
  }
  // At 2 the dry gain is 0 and the wet gain 1, so a plain copy gives the blend. A mix of −2 takes
  // the general path, as its wet signal is inverted.
  if (std::fabs(v - 2.0) < 1e-10)
  {
    std::copy(wet, wet + count, output);
    return;
  }
  double dryGain = std::min(2.0 - std::fabs(v), 1.0);
  float const wetGain = std::fabs(v - 1.0) < 1e-10 ? 1.0f : float(std::clamp(v, -1.0, 1.0));
  // Output must hold the scaled dry signal before the wet one is added at the end. A dry gain
  // other than 1 is applied here; with a gain of 1 and dry already in output, nothing needs
  // preparing.
  if (std::fabs(dryGain - 1.0) >= 1e-10)
    MArray_MultiplyIncreasing_FloatPtr(output, dry, count, dryGain, 0.0);
  else if (dry != output)
  {
    // dry × 1 + wet × gain in one pass: the operation, and so the bits, of adding onto a copy of dry.
    MArray_Combine_FloatPtr(output, dry, wet, count, 1.0f, wetGain);
    return;
  }
  MArray_MultiplyAdd_FloatPtr(output, wet, count, wetGain);
}

void MSignalMerger::ProcessDryWet(float** wet, float** output, int count, int offset, double mix, double mixStep,
                                  char mixRamp) noexcept
{
  for (int c = 0; c < m_channels; ++c)
    DryWet(wet[c], output[c] + offset, count, mix, mixStep, mixRamp);
}

void MSignalMerger::MergeChunk(int c, float const* in, float const* out, float* wet, int n, double depth,
                               double depthStep, bool depthRamp) noexcept
{
  switch (m_mode)
  {
  case MSignalMergerMode::FrequencyModulation:
  case MSignalMergerMode::FrequencyModulationAbs:
  {
    MDelayInterpolated<float>& line = *m_delays[c];
    bool const absolute = m_mode == MSignalMergerMode::FrequencyModulationAbs;
    double const reach = line.GetMaximumDisplacement();
    for (int i = 0; i < n; ++i)
    {
      // Half the modulation swing in samples; with a ramp, depth is the value at the start of this
      // chunk.
      double d = (depthRamp ? depth + i * depthStep : depth) * m_maxVibratoSize;
      double x = std::clamp(double(in[i]), -1.0, 1.0);
      // With d = 441, mode 1 maps input 1, 0 and −1 to 0, −441 and −882. Mode 2 maps 0 to 0 and
      // both 1 and −1 to −882. A negative depth gives displacements above 0, which are then
      // limited to 0.
      double displacement = absolute ? -std::fabs(x) * 2.0 * d : d * (x - 1.0);
      // [−2D, 0] is where the modulation can reach; a NaN input or a depth beyond the ring reads within it.
      displacement = LimitDisplacement(displacement, std::min(std::fabs(2.0 * d), reach));
      // The modulation modes delay the running signal and let the input steer the read position;
      // Sync delays the input instead.
      line.WriteSample(out[i]);
      wet[i] = m_sincReading ? line.GetSinc(displacement) : line.Get(displacement);
    }
    break;
  }
  case MSignalMergerMode::RingModulation:
    for (int i = 0; i < n; ++i)
      wet[i] = out[i] * in[i];
    break;
  case MSignalMergerMode::FrequencyShift:
  {
    // These arrays hold ChunkLength samples, so n must not exceed it; Process cuts its chunks to
    // fit.
    float uOut[ChunkLength], vOut[ChunkLength], uIn[ChunkLength], vIn[ChunkLength];
    // One shifter serves all channels and both signals, so each signal of each channel needs its
    // own state.
    m_shifter.Process(m_outputShifterStates[c], out, uOut, vOut, n);
    m_shifter.Process(m_inputShifterStates[c], in, uIn, vIn, n);
    // With u and v a quarter period apart, cos a · sin b + sin a · cos b = sin(a + b). Tones of
    // 1000 and 100 Hz thus give 1100 Hz without the 900 Hz that plain ring modulation adds.
    for (int i = 0; i < n; ++i)
      wet[i] = uOut[i] * vIn[i] + vOut[i] * uIn[i];
    break;
  }
  case MSignalMergerMode::Maximization:
    // Compares signed values, not magnitudes: 0.2 and −0.9 give 0.2.
    for (int i = 0; i < n; ++i)
      wet[i] = std::max(out[i], in[i]);
    break;
  case MSignalMergerMode::Convolution:
  {
    // Taken once from the chunk's starting depth, so a depth ramp changes the span only from chunk
    // to chunk.
    int const span = ProductSpan(depth, m_sampleRate);
    MDelay<float>& inputLine = *m_inputProducts[c];
    MDelay<float>& outputLine = *m_outputProducts[c];
    int const length = std::max(span + 1, 1); // a negative span still keeps a one-slot line
    inputLine.SetCount(length);
    outputLine.SetCount(length);
    // At depth 1 and 44.1 kHz the length is 201 and the norm trunc(14.18) = 14. A length of at
    // least 1 keeps the divisor at 1 or more.
    float const norm = span >= 0 ? float(std::trunc(std::sqrt(double(length)))) : 0.0f;
    // Fetched after SetCount, because resizing may move the buffers.
    float const* a = inputLine.GetBuffer();
    float const* b = outputLine.GetBuffer();
    for (int i = 0; i < n; ++i)
    {
      float magnitude = std::fabs(in[i]), dropped;
      inputLine.ProcessSamples(&magnitude, &dropped, 1);
      outputLine.ProcessSamples(out + i, &dropped, 1);
      if (span < 0)
      {
        wet[i] = 0.0f;
        continue;
      }
      float sum = 0.0f;
      // Both lines advance in step, so slot k holds samples of the same moment in each and the sum
      // needs no start position. It is recomputed for each sample, so the cost grows with depth.
      for (int k = 0; k < length; ++k)
        sum += a[k] * b[k];
      wet[i] = sum / norm;
    }
    break;
  }
  case MSignalMergerMode::Sync:
  {
    MDelayInterpolated<float>& line = *m_delays[c];
    double const floorDisplacement = -2.0 * m_maxVibratoSize;
    float previousIn = m_previousInput[c], previousOut = m_previousOutput[c];
    double counter = m_crossingCounter[c], displacement = m_syncDisplacement[c];
    for (int i = 0; i < n; ++i)
    {
      float const s = in[i], m = out[i];
      // The counter holds minus the distance to the input's last upward zero crossing. If the
      // input crosses at sample 100 and the running signal at 105, the counter has reached −5, and
      // reading 5 samples back starts the input's cycle there. The displacement then holds until
      // the running signal's next upward crossing.
      if (previousIn < 0.0f && s >= 0.0f)
        counter = 0.0;
      if (previousOut < 0.0f && m >= 0.0f)
        displacement = std::max(counter, floorDisplacement);
      else
        counter -= 1.0;
      line.WriteSample(s);
      // The displacement is a whole number of samples here, and the plain read is used whatever
      // the sinc setting.
      wet[i] = line.Get(displacement);
      previousIn = s;
      previousOut = m;
    }
    // Stored back so that crossings and distances carry on across chunk and block borders.
    m_previousInput[c] = previousIn;
    m_previousOutput[c] = previousOut;
    m_crossingCounter[c] = counter;
    m_syncDisplacement[c] = displacement;
    break;
  }
  default:
    std::copy(in, in + n, wet);
    break;
  }
}

void MSignalMerger::Process(float** input, float const* const* dry, float** output, int count, double mix,
                            double mixStep, char mixRamp, double depth, double depthStep, char depthRamp) noexcept
{
  if (count <= 0 || m_channels < 1)
    return;
  // In the remaining modes the input itself is the wet signal, so the whole block is blended
  // directly and depth is ignored.
  switch (m_mode)
  {
  case MSignalMergerMode::FrequencyModulation:
  case MSignalMergerMode::FrequencyModulationAbs:
  case MSignalMergerMode::RingModulation:
  case MSignalMergerMode::FrequencyShift:
  case MSignalMergerMode::Maximization:
  case MSignalMergerMode::Convolution:
  case MSignalMergerMode::Sync:
    break;
  default:
    for (int c = 0; c < m_channels; ++c)
      DryWet(input[c], dry[c], output[c], count, mix, mixStep, mixRamp);
    return;
  }
  if (!IsPrepared())
    return; // the mode was changed without Initialize: no state to merge with
  // One channel's wet chunk at a time, blended at once: a single stack array whatever the channel count.
  alignas(32) float wet[ChunkLength];
  for (int offset = 0; offset < count; offset += ChunkLength)
  {
    int const n = std::min(ChunkLength, count - offset);
    for (int c = 0; c < m_channels; ++c)
    {
      // MergeChunk has to read the dry chunk before DryWet writes, since dry and output may be the
      // same buffer.
      MergeChunk(c, input[c] + offset, dry[c] + offset, wet, n, depth, depthStep, depthRamp != 0);
      DryWet(wet, dry[c] + offset, output[c] + offset, n, mix, mixStep, mixRamp);
    }
    // The next chunk resumes the ramps where this one ended: the second starts at mix + 1024 ×
    // mixStep.
    mix += n * mixStep;
    depth += n * depthStep;
  }
}
