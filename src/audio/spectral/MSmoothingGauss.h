#pragma once

// Gaussian smoothing of whole arrays (magnitude spectra, waveform periods). MSmoothingGauss<float> has one width:
// the weighted average (direct below radius 31, by FFT from there when allowed), the weighted running maximum that
// keeps peaks, and the wrapped form for periodic arrays. MSmoothingGaussVariable<float> lets the width vary along
// the array: an envelope picks, per value, a point between the smoothers of a bank of widths.
//
// Threads: an MSmoothingGauss belongs to one user at a time; its FFT plan and scratch are made by InitializeFFT,
// which owners call at set-up for the counts they will process, so processing allocates nothing (a new plan on a
// thread marked real-time fails the debug checks). MSmoothingGaussVariable processes under its own lock.

#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "audio/fft/MFFT.h"
#include "kernel/containers/MList.h"
#include "kernel/threads/MLock.h"

template<class T>
class MSmoothingGauss;
template<class T>
class MSmoothingGaussVariable;

template<>
class MSmoothingGauss<float>
{
public:
  /// Radius from which ProcessSamples and ProcessWrapped convolve by FFT when allowed (kernels of 63 taps on).
  static constexpr int FFTRadius = 31;

  explicit MSmoothingGauss(int width = 1);

  /// Builds the kernel of 2R + 1 taps, R = ⌈width⌉: t(k) = exp(−(2k/width)²), mixed with the share `flatness` of a
  /// box, normalised to sum 1. Nothing when both are within 1e-10 of the current ones; R < 1 passes values through.
  /// [set-up; allocates]
  void Initialize(double width, double flatness);

  /// Prepares the scratch (and with useFFT the kernel spectrum and the plan) for arrays of `count` values; returns
  /// the padded length. [set-up for a new count; allocates then]
  int InitializeFFT(int count, bool useFFT);

  /// Weighted average, the ends repeated; out may be in. [allocates nothing once InitializeFFT saw the count]
  void ProcessSamples(float const* in, float* out, int count, bool allowFFT);
  /// Weighted running maximum (the centre counts fully, neighbours weighted down by the Gaussian); out may be in.
  void ProcessMaximized(float const* in, float* out, int count);
  /// Weighted average of a periodic array. Output first; out may be in.
  void ProcessWrapped(float* out, float const* in, int count, bool allowFFT);
  void ProcessWrapped_InitTemp(float const* in, float* scratch, int count, int length) const noexcept;
  void ProcessWrapped_FFT(float* out, float* scratch, int count, int length) noexcept;
  void ProcessWrapped_Direct(float* out, float const* scratch, int count) const noexcept;

  int GetRadius() const noexcept { return m_radius; }
  double GetWidth() const noexcept { return m_width; }
  double GetFlatness() const noexcept { return m_flatness; }
  /// The 2R + 1 normalised taps, the centre at R.
  float const* GetKernel() const noexcept { return m_kernel.GetData(); }
  /// 1 + 2·Σ t(k): the sum of the unnormalised taps.
  double GetKernelSum() const noexcept { return m_kernelSum; }
  int GetPreparedFFTLength() const noexcept { return m_preparedLength; }

private:
  void FillPadded(float const* in, int count) noexcept;
  void Direct(float const* padded, float* out, int count) const noexcept;
  void Convolve(float* padded, int length) noexcept;

  int m_radius = 0;
  double m_width = -1;
  double m_flatness = 0;
  MStaticList<float, 0> m_kernel;
  MStaticList<double, 0> m_taps;
  MStaticList<float, 0> m_scratch;
  int m_preparedLength = 0;
  MFFT<float> m_fft;
  MStaticList<float, 0> m_kernelSpectrum;
  double m_kernelSum = 1;
};

template<>
class MSmoothingGaussVariable<float>
{
public:
  MSmoothingGaussVariable() = default;
  MSmoothingGaussVariable(MSmoothingGaussVariable const&) = delete;
  MSmoothingGaussVariable& operator=(MSmoothingGaussVariable const&) = delete;

  /// The bank: n = ⌈log2(max/min)⌉ (min at least 1), n + 1 smoothers of widths min + (max − min)·i²/n², one of
  /// width min when n = 0 and min > 1, else none (values pass through). [set-up; allocates]
  void Initialize(double minWidth, double maxWidth);

  /// Average and maximum with the width the envelope gives each value: y selects smoother index (K − 1)·y².
  /// [under the object's lock]
  void ProcessSamples(float const* in, float* out, int count, bool allowFFT);
  void ProcessMaximized(float const* in, float* out, int count);

  int GetSmootherCount() const noexcept { return m_smoothers.GetCount(); }
  MSmoothingGauss<float>& GetSmoother(int index) noexcept { return *m_smoothers[index]; }
  double GetMinimumWidth() const noexcept { return m_minimumWidth; }
  double GetMaximumWidth() const noexcept { return m_maximumWidth; }

  /// x 0 … 1 along the array, y 0 … 1 from the minimum to the maximum smoothing; the owner edits and stores it.
  MEnvelope WidthEnvelope;

private:
  template<class Operation>
  void ProcessSamplesHelper(float const* in, float* out, int count, Operation operation);

  MList<MSmoothingGauss<float>, 0> m_smoothers;
  double m_maximumWidth = -1;
  double m_minimumWidth = -1;
  MEnvelopeComputer m_widthComputer;
  MStaticList<float, 0> m_positions;
  MLock m_lock;
};
