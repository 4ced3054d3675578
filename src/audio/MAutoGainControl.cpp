/*
 * Brings processed audio back to the power it had before processing. ProcessIn meters the incoming
 * block, or SetInputPower supplies its power directly; ProcessOut then meters the processed block
 * and scales it in place by the square root of the ratio of the two powers. Both sides run through
 * Measure with the same filter coefficients but separate filter states and meters. Initialize must
 * come first, since Measure skips channels that have no state.
 */
#include "audio/MAutoGainControl.h"

#include <algorithm>
#include <cmath>

namespace
{
  constexpr int ScratchLength = 1024;

  inline double RunSection(MFilter const& f, MFilterState& s, double x) noexcept
  {
    // The feedback terms are added, so A1 and A2 must already carry the sign for that.
    double y = f.B0 * x + f.B1 * s.X1 + f.B2 * s.X2 + f.A1 * s.Y1 + f.A2 * s.Y2;
    s.X2 = s.X1;
    s.X1 = x;
    s.Y2 = s.Y1;
    s.Y1 = y;
    return y;
  }
} // namespace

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
    m_weighting[0].Initialize(MFilterType::HighShelf, 4.0, 1501.5, sampleRate, 0.7072);
    m_weighting[1].Initialize(MFilterType::HighPass, 0.0, 38.05, sampleRate, 0.5);
    // Scaling only the feed-forward coefficients changes the section's level equally at all
    // frequencies and leaves its feedback alone.
    m_weighting[1].B0 *= 1.0049859725991726;
    m_weighting[1].B1 *= 1.0049859725991726;
    m_weighting[1].B2 *= 1.0049859725991726;
  }
  m_inputStates.SetCountZeroIfChanged(channels);
  m_outputStates.SetCountZeroIfChanged(channels);
  for (int c = 0; c < channels; ++c)
    m_inputStates[c] = m_outputStates[c] = ChannelStates{};
  if (DelayLength > 0)
  {
    m_delays.Clear();
    for (int c = 0; c < channels; ++c)
    {
      auto* delay = new MDelay<float>();
      m_delays.Add(delay);
      delay->SetCountNoInterpolation(DelayLength);
      delay->Clear();
    }
  }
  // Starting from zero makes the first processed block fade in from silence.
  m_previousGain = 0;
  m_holdCountdown = int(2.0 * sampleRate);
}

void MAutoGainControl::Measure(MRMS& meter, MStaticList<ChannelStates, 2>& states, float** channels, int count,
                               int channelCount, bool delayed)
{
  channelCount = std::min(channelCount, states.GetCount());
  if (channelCount <= 0 || count <= 0)
    return;
  bool delay = delayed && DelayLength > 0 && m_delays.GetCount() >= channelCount;
  float power[ScratchLength];
  float signal[ScratchLength];
  double scale = 1.0 / channelCount;
  for (int done = 0; done < count; done += ScratchLength)
  {
    int n = std::min(ScratchLength, count - done);
    std::fill(power, power + n, 0.0f);
    for (int c = 0; c < channelCount; ++c)
    {
      float const* x = channels[c] + done;
      if (delay)
      {
        // The delayed copy goes to scratch, so the caller's samples stay unchanged.
        m_delays[c]->ProcessSamples(x, signal, n);
        x = signal;
      }
      ChannelStates& s = states[c];
      for (int i = 0; i < n; ++i)
      {
        double v = x[i];
        if (Weighting)
          v = RunSection(m_weighting[1], s.LowCut, RunSection(m_weighting[0], s.Shelf, v));
        // Channels are averaged, not summed: unweighted samples 0.5 and 0.1 in two channels give
        // 0.125 + 0.005 = 0.13.
        power[i] += float(v * v * scale);
      }
    }
    meter.WriteSamplesLinear(power, n);
  }
}

void MAutoGainControl::ProcessIn(float** channels, int count, int channelCount)
{
  // A negative value means no power was supplied, so GetInputPower goes back to the meter.
  m_fixedInputPower = -1;
  Measure(m_input, m_inputStates, channels, count, channelCount, true);
}

void MAutoGainControl::SetInputPower(double meanPower) noexcept
{
  m_fixedInputPower = std::max(meanPower, 0.0);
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
  // Metering comes before the gain is applied, so the gain never feeds back into its own
  // measurement.
  Measure(m_output, m_outputStates, channels, count, channelCount, false);
  if (count <= 0)
    return;
  double in = GetInputPower();
  double out = GetOutputPower();
  // Near-silent output keeps unity gain instead of dividing by almost zero; powers 0.04 in and
  // 0.01 out give 2.
  double gain = out < 1e-10 ? 1.0 : std::sqrt(in / out);
  if (!std::isfinite(gain))
    gain = 1.0;
  gain = std::clamp(gain, 0.01, 100.0);
  if (m_holdCountdown > 0)
  {
    // While the countdown runs, the gain may cut but not boost. It drops by whole blocks, so it
    // can end below zero.
    gain = std::min(gain, 1.0);
    m_holdCountdown -= count;
  }
  // The ramp stops one step short of the target, where the next block starts: 0 to 1 over 4
  // samples gives 0, 0.25, 0.5, 0.75.
  float step = float((gain - m_previousGain) / count);
  channelCount = std::max(channelCount, 0);
  if (std::fabs(step) >= 1e-10)
  {
    for (int c = 0; c < channelCount; ++c)
      for (int i = 0; i < count; ++i)
        channels[c][i] *= float(m_previousGain + double(i) * step);
  }
  else if (std::fabs(m_previousGain - 1.0) >= 1e-10)
  {
    for (int c = 0; c < channelCount; ++c)
      for (int i = 0; i < count; ++i)
        channels[c][i] *= float(m_previousGain);
  }
  m_previousGain = gain;
}
