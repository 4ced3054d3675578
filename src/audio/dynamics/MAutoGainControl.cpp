/*
 * Matches the loudness of a processed signal to that of its input by measuring both and scaling
 * the output. ProcessIn and ProcessOut both go through Measure, which feeds a meter with weighted
 * power averaged over the channels; ProcessOut then derives a gain from the two meters and ramps
 * towards it. Initialize comes first, and ProcessIn or SetInputPower has to supply the input level
 * before ProcessOut uses it.
 */
#include "audio/dynamics/MAutoGainControl.h"

#include "audio/kernels/MKernels.h"

#include <algorithm>
#include <cmath>

namespace
{
  constexpr int ScratchLength = 1024;
} // namespace

// A one-sample window gives the meters a size until Initialize knows the sample rate.
MAutoGainControl::MAutoGainControl()
{
  m_input.SetWindowSize(1);
  m_output.SetWindowSize(1);
}

void MAutoGainControl::Initialize(int channels, double sampleRate)
{
  channels = std::max(channels, 0);
  m_sampleRate = sampleRate;
  m_channels = channels;
  m_input.SetWindowSize(WindowTime * sampleRate);
  m_input.Reset();
  m_output.SetWindowSize(WindowTime * sampleRate);
  m_output.Reset();
  if (Weighting && sampleRate > 0)
  {
    m_weighting.Initialize(sampleRate);
    // The shelf and the low-cut run as one fourth-order section: half the serial recursion per sample.
    m_weighting.Filters[0].AllowOrder4 = true;
    MFilterPrepareOrder4Chain(m_weighting.Filters, nullptr, m_weighting.FilterCount);
  }
  m_inputStates.SetCountZeroIfChanged(channels);
  m_outputStates.SetCountZeroIfChanged(channels);
  for (int c = 0; c < channels; ++c)
    m_inputStates[c] = m_outputStates[c] = ChannelStates{};
  if (DelayLength > 0)
  {
    // Existing lines are kept and only the difference is deleted or added; the loop below resizes
    // and clears them all.
    while (m_delays.GetCount() > channels)
      m_delays.Delete(m_delays.GetCount() - 1);
    while (m_delays.GetCount() < channels)
      m_delays.Add(new MDelay<float>());
    for (int c = 0; c < channels; ++c)
    {
      m_delays[c]->SetCountNoInterpolation(DelayLength);
      m_delays[c]->Clear();
    }
  }
  // Starting from 0 makes the first processed block fade in from silence.
  m_previousGain = 0;
  m_holdCountdown = int(2.0 * sampleRate);
}

// Writes one power value per sample: without weighting, channel samples 0.5 and 0.3 give (0.25 +
// 0.09) / 2 = 0.17. The caller's buffers are only read.
void MAutoGainControl::Measure(MRMS& meter, MStaticList<ChannelStates, 2>& states, float** channels, int count,
                               int channelCount, bool delayed)
{
  channelCount = std::min(channelCount, states.GetCount());
  if (channelCount <= 0 || count <= 0)
    return;
  bool delay = delayed && DelayLength > 0 && m_delays.GetCount() >= channelCount;
  float power[ScratchLength];
  float signal[ScratchLength];
  float const scale = float(1.0 / channelCount);
  for (int done = 0; done < count; done += ScratchLength)
  {
    int n = std::min(ScratchLength, count - done);
    std::fill(power, power + n, 0.0f);
    for (int c = 0; c < channelCount; ++c)
    {
      float const* x = channels[c] + done;
      if (delay)
      {
        m_delays[c]->ProcessSamples(x, signal, n);
        x = signal;
      }
      if (Weighting)
      {
        // After a delay x already points at signal, so the filter then runs in place.
        MFilterMultiProcessSamplesPtr(m_weighting.Filters, states[c].Sections, m_weighting.FilterCount, x, signal, n, 1);
        x = signal;
      }
      MArray_MultiplyArraysMulAdd_FloatPtr(power, x, x, n, scale);
    }
    meter.WriteSamplesLinear(power, n);
  }
}

void MAutoGainControl::ProcessIn(float** channels, int count, int channelCount)
{
  m_fixedInputPower = -1;
  Measure(m_input, m_inputStates, channels, count, channelCount, true);
}

void MAutoGainControl::SetInputPower(double meanPower) noexcept
{
  // Kept at 0 or above because a negative value means that no fixed power is set.
  m_fixedInputPower = std::isfinite(meanPower) ? std::max(meanPower, 0.0) : 0.0;
}

double MAutoGainControl::GetInputPower() const noexcept
{
  if (m_fixedInputPower >= 0)
    return m_fixedInputPower;
  return std::max(0.0, m_input.GetSum() * m_input.GetScale());
}

double MAutoGainControl::GetOutputPower() const noexcept
{
  return std::max(0.0, m_output.GetSum() * m_output.GetScale());
}

void MAutoGainControl::ProcessOut(float** channels, int count, int channelCount)
{
  // Measured before scaling, so the applied gain does not feed back into its own measurement.
  Measure(m_output, m_outputStates, channels, count, channelCount, false);
  if (count <= 0)
    return;
  // The raw values are kept for the finiteness test, since std::max(0.0, NaN) returns 0 and would
  // hide a NaN.
  double const rawIn = m_fixedInputPower >= 0 ? m_fixedInputPower : m_input.GetSum() * m_input.GetScale();
  double const rawOut = m_output.GetSum() * m_output.GetScale();
  double const in = std::max(0.0, rawIn), out = std::max(0.0, rawOut);
  // Input power 0.04 against output 0.01 gives a gain of 2. A nearly silent output gets 1 instead
  // of a huge ratio.
  double gain = out < 1e-10 ? 1.0 : std::sqrt(in / out);
  if (std::isfinite(rawIn) && std::isfinite(rawOut) && std::isfinite(gain))
  {
    gain = std::clamp(gain, 0.01, 100.0);
    if (m_holdCountdown > 0)
    {
      gain = std::min(gain, 1.0);
      // Counts whole blocks, so the block in which the hold runs out is still limited to 1.
      m_holdCountdown -= count;
    }
  }
  else
    gain = m_previousGain; // a NaN in the measured signal; the meters recover once it has left their window
  // Starts at the gain the last block ended on, which avoids a jump: from 1 to 2 over 512 samples
  // the step is about 0.00195.
  float step = float((gain - m_previousGain) / count);
  channelCount = std::max(channelCount, 0);
  if (std::fabs(step) >= 1e-10)
  {
    for (int c = 0; c < channelCount; ++c)
      MArray_MultiplyIncreasing_FloatPtr(channels[c], channels[c], count, m_previousGain, double(step));
  }
  else if (std::fabs(m_previousGain - 1.0) >= 1e-10)
  {
    // A steady gain needs no ramp, and one within 1e-10 of 1 leaves the audio untouched.
    for (int c = 0; c < channelCount; ++c)
      MArray_MultiplyIncreasing_FloatPtr(channels[c], channels[c], count, m_previousGain, 0.0);
  }
  m_previousGain = gain;
}
