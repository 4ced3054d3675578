#pragma once

// The record through which the oscillator kernels read a signal generator's period table. The signal generator owns
// the table and fills it; the kernels only read it.

/// A read-only view of one period table: 8192 samples of one waveform period with one guard sample before them and
/// two after (8195 floats). After each change of the table its owner fills the guards with wrap-around copies
/// (index −1 holds 8191, 8192 holds 0, 8193 holds 1) or, when the period is not continued, with the edge samples
/// (−1 holds 0, 8192 and 8193 hold 8191). [any thread] The table must not change while a kernel reads it.
struct MOscillatorInterpolator
{
  static constexpr int TableSize = 8192;       ///< samples of one period
  static constexpr int GuardedSize = 8192 + 3; ///< floats of the whole table, guards included

  /// Sample 0 of the table: Table[-1] .. Table[8193] are readable. The kernels read this field only.
  float* Table = nullptr;
};
