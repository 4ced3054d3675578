/*
 * Maps a spectrum of evenly spaced bins onto points evenly spaced in log frequency. The
 * convertor's Initialize builds the frequency table, turns each frequency into a fractional bin
 * position and finds where the point spacing first exceeds one bin. ConvertMagnitudes relies on
 * all three, so it needs a prior Initialize: it interpolates up to that split and pools whole bins
 * after it, using the member buffer for values or logarithms of the low bins.
 */
#include "audio/spectral/MLogScaleConvertor.h"

#include <algorithm>
#include <cmath>

bool MLogScaleFrequencyConvertor<float>::Initialize(int count, double minFrequency, double maxFrequency)
{
  count = std::max(count, 0);
  if (count == m_count && std::fabs(minFrequency - m_minimumFrequency) < 1e-10 &&
      std::fabs(maxFrequency - m_maximumFrequency) < 1e-10 && m_frequencies.GetCount() == count)
    return false;
  m_count = count;
  m_minimumFrequency = minFrequency;
  m_maximumFrequency = maxFrequency;
  m_logMinimum = std::log10(minFrequency);
  m_logMaximum = std::log10(maxFrequency);
  // 300 points from 20 Hz to 20 kHz span three decades, giving 100 points per decade.
  m_pointsPerDecade = count / (m_logMaximum - m_logMinimum);
  m_frequencies.SetCountZeroIfChanged(count);
  // A single point is set apart because the spacing formula would divide by count − 1 = 0.
  if (count == 1)
    m_frequencies[0] = float(minFrequency);
  else
    for (int i = 0; i < count; ++i)
      m_frequencies[i] = float(std::pow(10.0, m_logMinimum + i * (m_logMaximum - m_logMinimum) / (count - 1)));
  return true;
}

void MLogScaleConvertor<float>::Initialize(int fftSize, int count, double sampleRate, double minFrequency,
                                           double maxFrequency)
{
  bool const tableChanged = m_table.Initialize(count, minFrequency, maxFrequency);
  if (!tableChanged && fftSize == m_fftSize && std::fabs(sampleRate - m_sampleRate) < 1e-10 &&
      m_positions.GetCount() == m_table.GetCount())
    return;
  m_fftSize = fftSize;
  m_sampleRate = sampleRate;
  int const n = m_table.GetCount();
  m_positions.SetCountZeroIfChanged(n);
  float const* f = m_table.GetFrequencies();
  double const cap = sampleRate / 2 - 1;
  // Bins per Hz: with N = 1024 at 48 kHz, 1000 Hz lands at position 21.33.
  double const scale = 2.0 * (fftSize / 2) / sampleRate;
  for (int i = 0; i < n; ++i)
  {
    double b = std::min(double(f[i]), cap) * scale;
    m_positions[i] = std::isfinite(b) && b > 0 ? float(b) : 0.0f; // rates below 2 Hz put the cap below 0
  }
  // Positions 3.0, 3.8, 4.9 give a dense count of 2, as the step to the third point is the first
  // above one bin.
  int dense = n;
  for (int i = 1; i < n; ++i)
    if (m_positions[i] - m_positions[i - 1] > 1.0f)
    {
      dense = i;
      break;
    }
  m_denseCount = dense;
  float const last = n > 0 ? m_positions[dense < n ? dense : n - 1] : 0.0f;
  // The interpolation reads bins up to ⌊B⌋ + 1; never more than the spectrum's N/2 + 1.
  m_binLimit = std::min(int(std::floor(last)) + 2, std::max(fftSize / 2 + 1, 2));
  m_logMagnitudes.SetCountZeroIfChanged(m_binLimit);
}

template<class In, class Out>
void MLogScaleConvertor<float>::ConvertMagnitudes(In const* magnitudes, Out* out, bool maximum, bool linear) noexcept
{
  int const n = m_table.GetCount();
  int const limit = m_binLimit;
  if (n <= 0 || limit <= 0)
    return;
  float* s = m_logMagnitudes.GetData();
  // The small offset keeps the logarithm of a silent bin finite, at about −34.5.
  for (int k = 0; k < limit; ++k)
    s[k] = linear ? float(magnitudes[k]) : float(std::log(double(magnitudes[k]) + 1e-15));
  float const* b = m_positions.GetData();
  int const dense = m_denseCount;
  for (int i = 0; i < dense; ++i)
  {
    float const p = b[i];
    int k = int(std::floor(p));
    k = std::clamp(k, 0, std::max(limit - 2, 0));
    float const t = p - float(k);
    float const g = s[k];
    float const h = limit > 1 ? s[k + 1] : g;
    float v;
    // The cubic reads bins k − 1 to k + 2, so both ends of the buffer fall back to linear. It runs
    // only if bin k or k + 1 is a local peak: values 0, 1, 0, 0 at t = 0.5 give 0.5625 instead of
    // 0.5.
    if (k > 0 && k < limit - 2)
    {
      float const m = s[k - 1], o = s[k + 2];
      if ((g > m && g > h) || (g < h && h > o))
        v = g + t * (0.5f * (h - m) + t * (m - 2.5f * g + 2.0f * h - 0.5f * o + t * (1.5f * (g - h) + 0.5f * (o - m))));
      else
        v = g + t * (h - g);
    }
    else
      v = g + t * (h - g);
    out[i] = Out(linear ? v : std::exp(v));
  }
  int const bins = m_fftSize / 2 + 1;
  for (int i = std::max(dense, 1); i < n; ++i)
  {
    // Ranges are half open, so neighbours share no bin: positions 10.2 and 13.7 cover bins 10, 11
    // and 12.
    int const a = std::min(int(std::floor(b[i - 1])), bins);
    int const e = std::min(int(std::floor(b[i])), bins);
    // Positions stop advancing at the frequency cap; the empty range then zeroes this point and
    // the rest, and also keeps the mean from dividing by zero.
    if (a >= e)
    {
      for (int j = i; j < n; ++j)
        out[j] = Out(0);
      break;
    }
    double acc = maximum ? double(magnitudes[a]) : 0.0;
    for (int k = a; k < e; ++k)
      acc = maximum ? std::max(acc, double(magnitudes[k])) : acc + double(magnitudes[k]);
    out[i] = Out(maximum ? acc : acc / (e - a));
  }
}

template void MLogScaleConvertor<float>::ConvertMagnitudes<float, float>(float const*, float*, bool, bool) noexcept;
