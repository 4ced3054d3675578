#pragma once

// MDeconvolution: gains that keep an impulse response from changing the level of what it convolves. The level
// gain puts the response's peak at −6 dB, or lower when its energy is large; the loudness gain compares a
// three-second noise signal (pink and K-weighted, or white and unweighted) before and after convolution with the
// response. The noise generator restarts in every call, so the same response always gets the same gain.
//
// Threads: stateless, any thread; the loudness gain plans an FFT and takes scratch memory (not for the audio
// thread: it runs when a response is loaded or generated).

struct MDeconvolution
{
  enum LoudnessType : int
  {
    PinkWeighted = 0, ///< pink noise, ITU 1770 weighting
    WhiteNoise = 1    ///< white noise, no weighting
  };

  /// min(0.5 / peak, 0.5 × peak / √energy) over a multichannel response, energy the largest per-channel sum of
  /// squares; 1 without channels, samples or a peak of at least 1e-10.
  static float GetAdjustLevelGain(float** channels, int length, int channelCount) noexcept;

  /// √(E_ref / E_out): the energies of the last max(rate, length) samples of the test noise and of its circular
  /// convolution with `response`. 1 for a silent or empty response, or a rate that gives no usable length.
  static double GetAdjustLoudnessGain(double sampleRate, float* response, int length, LoudnessType type);
};
