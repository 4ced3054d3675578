#pragma once

// Log-spaced frequency tables and the map of an FFT magnitude spectrum onto them: below the point where the table
// becomes coarser than the bins the values are interpolated (cubic around peaks, linear elsewhere, on the values or
// their logarithms); above it each point takes the maximum or the mean of the bins it covers.
//
// Threads: Initialize at set-up (allocates); ConvertMagnitudes allocates nothing, one thread at a time per object.

#include "kernel/containers/MList.h"

template<class T>
class MLogScaleFrequencyConvertor;
template<class T>
class MLogScaleConvertor;

template<>
class MLogScaleFrequencyConvertor<float>
{
public:
  /// F[i] = 10^(log fmin + i·(log fmax − log fmin)/(count − 1)); a one-point table is {fmin}. Nothing when count
  /// and both frequencies (within 1e-10) are unchanged; returns whether the table was rebuilt.
  bool Initialize(int count, double minFrequency, double maxFrequency);

  float const* GetFrequencies() const noexcept { return m_frequencies.GetData(); }
  int GetCount() const noexcept { return m_count; }
  double GetMinimumFrequency() const noexcept { return m_minimumFrequency; }
  double GetMaximumFrequency() const noexcept { return m_maximumFrequency; }
  double GetPointsPerDecade() const noexcept { return m_pointsPerDecade; }

private:
  MStaticList<float, 0> m_frequencies;
  int m_count = 0;
  double m_minimumFrequency = 0;
  double m_maximumFrequency = 0;
  double m_logMinimum = 0;
  double m_logMaximum = 0;
  double m_pointsPerDecade = 0;
};

template<>
class MLogScaleConvertor<float>
{
public:
  /// Makes the table and the fractional bin of each point (capped 1 Hz below Nyquist, never below 0). The
  /// positions are recomputed whenever the table, the FFT size or the rate changed. [set-up; allocates]
  void Initialize(int fftSize, int count, double sampleRate, double minFrequency, double maxFrequency);

  /// `magnitudes`: the N/2 + 1 bins of an N-point FFT; `out`: one value per table point. `maximum` picks the
  /// maximum (else the mean) of the covered bins; `linear` interpolates the values (else their logarithms).
  /// [no allocation]
  template<class In, class Out>
  void ConvertMagnitudes(In const* magnitudes, Out* out, bool maximum, bool linear) noexcept;

  MLogScaleFrequencyConvertor<float> const& GetFrequencyTable() const noexcept { return m_table; }
  float const* GetBinPositions() const noexcept { return m_positions.GetData(); }
  int GetDenseCount() const noexcept { return m_denseCount; }
  int GetBinLimit() const noexcept { return m_binLimit; }
  int GetFFTSize() const noexcept { return m_fftSize; }
  double GetSampleRate() const noexcept { return m_sampleRate; }

private:
  MLogScaleFrequencyConvertor<float> m_table;
  MStaticList<float, 0> m_positions;
  int m_denseCount = 0;
  int m_binLimit = 0;
  MStaticList<float, 0> m_logMagnitudes;
  int m_fftSize = 0;
  double m_sampleRate = 0;
};

extern template void MLogScaleConvertor<float>::ConvertMagnitudes<float, float>(float const*, float*, bool,
                                                                                bool) noexcept;
