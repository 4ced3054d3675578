#pragma once

// FIR filters: the windowed-sinc design (MFIR) and the filter applied by FFT block convolution, overlap-add, with
// the running data of each stream in its own state (MFIRFFT). A stream is delayed by half the FFT size plus the
// centre of the taps. Also MMultiFilter, a small fixed chain of filter sections.
//
// Threads: design and Reserve at set-up; ProcessSamplesFFT on the audio thread, one state per stream, any number of
// streams of one filter at once (the filter is only read). Processing allocates nothing once the state is reserved
// for the largest block (Reserve), apart from scratch from MTemp beyond its reserve.

#include "audio/fft/MFFT.h"
#include "audio/fft/MSignalWindow.h"
#include "audio/filters/MFilter.h"
#include "kernel/containers/MArrayQueue.h"
#include "kernel/containers/MList.h"

template<class T>
class MFIR;
template<class T>
class MFIRFFT;

/// The taps of a finite impulse response filter and their design.
template<>
class MFIR<float>
{
public:
  virtual ~MFIR() = default;

  /// Growing appends zero taps, shrinking drops taps from the end; never below 0. [set-up]
  void SetTapCount(int count);
  /// Windowed-sinc low-pass: the tap count made odd (taps | 1, at least 1); with transitionWidth > 0 the filled
  /// length is limited to ⌊180·sampleRate / (transitionWidth·14.357078426905355)⌋ | 1 (Kaiser's estimate for
  /// 180 dB); centre tap 2·cutoff/sampleRate, tap ±k sin(k·π·2·cutoff/sampleRate) / (k·π), the rest 0; with
  /// window the filled taps are multiplied by the Kaiser window (attenuation from the window member, 170 dB by
  /// default). [set-up] Allocates.
  void InitializeLowPass(double cutoff, double sampleRate, int taps, double transitionWidth, bool window);
  /// Multiplies the filled taps by a window of their length (rebuilt when the length differs). [set-up]
  void ApplyWindowing(MSignalWindowType::Enum type);
  /// The complement δ − h of the filled taps, centred on the same tap: a low-pass becomes its high-pass. [set-up]
  void Invert() noexcept;

  int GetTapCount() const noexcept { return m_taps.GetCount(); }
  float* GetTaps() noexcept { return m_taps.GetData(); }
  float const* GetTaps() const noexcept { return m_taps.GetData(); }
  int GetActiveLength() const noexcept { return m_activeLength; }
  MSignalWindow<float>& GetWindow() noexcept { return m_window; }

protected:
  MStaticList<float, 0> m_taps;
  int m_activeLength = 0;
  MSignalWindow<float> m_window;
};

/// The taps of a double-precision filter (the bands of a linear-phase crossover): the float form's design, computed
/// and kept in double.
template<>
class MFIR<double>
{
public:
  virtual ~MFIR() = default;
  /// Growing appends zero taps, shrinking drops taps from the end; never below 0. [set-up]
  void SetTapCount(int count) { m_taps.SetCountZeroIfChanged(count < 0 ? 0 : count); }
  /// As the float form's, the taps kept in double. [set-up] Allocates.
  void InitializeLowPass(double cutoff, double sampleRate, int taps, double transitionWidth, bool window);
  /// Multiplies the filled taps by a window of their length (rebuilt when the length differs). [set-up]
  void ApplyWindowing(MSignalWindowType::Enum type);
  /// The complement δ − h of the filled taps, centred on the same tap. [set-up]
  void Invert() noexcept;
  int GetTapCount() const noexcept { return m_taps.GetCount(); }
  double* GetTaps() noexcept { return m_taps.GetData(); }
  double const* GetTaps() const noexcept { return m_taps.GetData(); }
  int GetActiveLength() const noexcept { return m_activeLength; }
  MSignalWindow<double>& GetWindow() noexcept { return m_window; }

protected:
  MStaticList<double, 0> m_taps;
  int m_activeLength = 0;
  MSignalWindow<double> m_window;
};

/// An FIR filter applied by FFT block convolution (overlap-add) of blocks of half the FFT size; one code for both
/// precisions.
template<class T>
class MFIRFFT : public MFIR<T>
{
public:
  /// The running data of one stream.
  struct StateFFT
  {
    MArrayQueue<T> Input;      ///< samples not yet filtered
    MArrayQueue<T> Output;     ///< filtered samples not yet delivered
    MStaticList<T, 0> Overlap; ///< the tail of the last block's convolution (half the FFT size)
    bool Priming = true;       ///< a new or reset state delivers half the FFT size of zeros first
  };

  /// Computes the spectrum of the taps: FFT size F = 2T − 2 (T the tap count, fewer than 2 counting as 2 by an
  /// added zero tap), raised to a power of two from 3 on, so that a block of F/2 samples convolved with the taps
  /// never wraps. [set-up] Allocates.
  void InitializeFFT();
  /// Multiplies the spectrum by that of other's complement (δ − h centred on other's middle tap): a low-pass of
  /// this filter becomes a band-pass above other's cut-off. other has at most this filter's FFT size of taps; set
  /// both up first. [set-up]
  void MultiplyFFTWithInverse(MFIR<T> const& other);
  /// Sizes a state for blocks of up to maxBlock samples, so that processing them allocates nothing. [set-up]
  void Reserve(StateFFT& state, int maxBlock) const;
  /// Silences a state: queues emptied (storage kept), overlap zeroed, priming set. No allocation.
  static void ResetState(StateFFT& state) noexcept;
  /// Filters n samples of one stream (in and out may be the same array): the exact linear convolution with the
  /// taps, delayed by F/2 samples. [audio thread] No allocation within the reserve.
  void ProcessSamplesFFT(StateFFT& state, T const* in, T* out, int n) const;
  int GetFFTSize() const noexcept { return m_fftSize; }
  /// F/2.
  int GetLatency() const noexcept { return m_fftSize / 2; }
  T const* GetSpectrum() const noexcept { return m_spectrum.GetData(); }
  MFFT<T> const& GetFFT() const noexcept { return m_fft; }

protected:
  MStaticList<T, 0> m_spectrum;
  int m_fftSize = 0;
  MFFT<T> m_fft;
};

extern template class MFIRFFT<float>;
extern template class MFIRFFT<double>;

/// Up to N filter sections run as one chain, and the number in use.
template<int N>
struct MMultiFilter
{
  /// The running memory of the N sections on one channel.
  struct State
  {
    MFilterState States[N];
  };
  MFilter Filters[N];
  int Count = 0;
};
