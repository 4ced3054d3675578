#pragma once
// Spectrum helpers of the pitch detector and the frequency transformer: the autocorrelation estimate of a block's
// fundamental, peaks with their regions, and the smoothed spectral envelope.
// Threads: static and stateless; scratch from MTemp. [audio thread] No allocation once the FFT is sized and the
// scratch pool reserved.
#include "audio/fft/MFFT.h"

struct MSpectralUtils
{
  /// The lag of the fundamental of n raw samples by autocorrelation (the zero-padded block correlated through an
  /// FFT of the smallest power of two ≥ 2n, which `fft` should be sized to at set-up), or −1 for silence (energy
  /// ≤ 1e-5) or n < 3; `bin` gets n / lag, the matching bin of an n-point transform, or −1.
  template<class T>
  static int GetFundamentalUsingAutoCorrelation(int n, T const* block, int& bin, MFFT<T>& fft);

  /// Peaks of n magnitudes (strictly above both neighbours on either side), at most maxPeaks, ascending (places of
  /// `peaks` past the count, below maxPeaks, may be written too); bounds
  /// (when not null, room for the count plus one) gets the first bin of each peak's region and, after the last,
  /// n. Fewer than 5 magnitudes: no peak, bounds[0] = n.
  template<class T>
  static int DetectPeaks(T const* magnitudes, int n, int* peaks, int* bounds, int maxPeaks);

  /// n envelope values: the magnitudes smoothed by three backward-and-forward one-pole passes whose width follows
  /// sampleRate / n.
  template<class T>
  static void GenerateSpectralEnvelope(T* envelope, T const* magnitudes, int n, double sampleRate);
};
