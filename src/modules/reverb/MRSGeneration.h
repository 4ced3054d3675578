#pragma once

// The pieces of reverb settings generation (MRS::Settings::Generate) that callers and tests name: the ordering of
// a pool, the bound of derived delay lengths and the decay constant.

#include "audio/types/MRSSettings.h"

#include <cstddef>

namespace MRS
{
  /// ln(0.001): the natural-log gain of a 60 dB decay.
  inline constexpr double LnOneThousandth = -6.907755278982137;

  /// Orders a pool by an MRS::Order value: 0 (and any value outside 1..8) leaves it; 1..4 sort ascending, 5..8
  /// descending, both stable (delays as integers, coefficients by magnitude with equal within 1e-10); with s sets
  /// (the value, or the value − 4) of 2 or more and h = count / s of 2 or more, the first s × h entries are dealt
  /// into s runs, run j taking the sorted entries j, j + s, ..., j + (h − 1)s; later entries keep their places.
  /// Allocates nothing for pools of up to 1024 entries. [any thread]
  void ApplyOrder(Settings::DelayList& delays, int order);
  void ApplyOrder(Settings::CoefficientList& coefficients, int order);

  /// The largest delay length a channel derived from the channel before may get, at the fresh lengths' scale m:
  /// twice the scaled prime 12437 (the farthest prime 256 fresh lines reach), each step rounded up to a prime. Keeps
  /// the lengths of many channels from growing by up to 2 per channel without bound.
  int DerivedDelayLimit(double scale) noexcept;

  /// The scale of fresh delay lengths: (fixedRate ? 1 : sampleRate / 48000) × (2 × size + 0.05).
  double DelayScale(GeneratorSettings const& settings) noexcept;

  /// The bytes one delay line may hold: for a generated length (`seconds` below 0) the derived limit at the
  /// settings' scale, else `seconds` at the sample rate; doubled for storage rounded up to a power of two. For
  /// memory estimates (Processor::EstimateBytes).
  std::size_t LineBytes(GeneratorSettings const& settings, double seconds = -1.0) noexcept;
} // namespace MRS
