#pragma once

// The fixed weighting filters of a dynamics side chain: a four-section psycho-acoustic weighting and a K-weighting
// in the manner of ITU-R BS.1770 (a 4 dB high shelf and a 38 Hz high-pass). Plain holders of their sections;
// owners keep one MFilterState per section and channel.
//
// Threads: Initialize on the owner's set-up path; Process on the audio thread, allocating nothing.

#include "audio/filters/MFilter.h"

#include <cstdint>

class MPsychoAcousticFilter
{
public:
  /// One section of the weighting: Q, filter type, log10 of the frequency in Hz, gain in dB.
  struct Definition
  {
    double Q;
    std::int32_t Type;
    double LogFrequency;
    double Gain;
  };
  static Definition const FilterDefinitions[4];

  MFilter Filters[4];
  int FilterCount = 4;

  /// Designs the sections at `sampleRate`; a section whose frequency lies above half the rate passes its input
  /// unchanged. [set-up]
  void Initialize(double sampleRate);
  /// The cascade from `in` into `out` (may be the same) with the channel's four states. [audio thread]
  void Process(MFilterState* states, float const* in, float* out, int n) noexcept;
};

class MPsychoAcousticFilterITU1770
{
public:
  MFilter Filters[2];
  int FilterCount = 2;

  /// Section 0: high shelf, +4 dB at 1501.5 Hz, Q 0.7072; section 1: high-pass at 38.05 Hz, Q 0.5, its numerator
  /// scaled by 1.0049859725991726. Within 0.03 dB of the published 48 kHz filter. [set-up]
  void Initialize(double sampleRate);
  /// The two sections from `in` into `out` (may be the same) with the channel's two states. [audio thread]
  void Process(MFilterState* states, float const* in, float* out, int n) noexcept;
};
