#pragma once

// MPhaseShifter: two chains of four second-order all-pass sections whose outputs are in quadrature: over the audio
// band chain V leads chain U by 90 degrees, both at unity magnitude. Fed the same signal, U and V are the two parts
// of an analytic signal (frequency shifters, side-chain rectifiers, signal mergers).
//
// The four designs are fixed at 44.1 kHz; at other rates the corner frequencies scale with the rate.
//
// Threads: Initialize on the owner's set-up path; Process on the audio thread with the channel's State, allocating
// nothing. One channel's state is processed by one thread at a time.

#include "audio/filters/MFilter.h"

/// One of the four stored designs; 0 is the flattest (±1° from 50 Hz to 18 kHz).
struct MPhaseShifterCharacter
{
  enum Enum : int
  {
    Character0 = 0, Character1 = 1, Character2 = 2, Character3 = 3
  };
  static constexpr int Count = 4;
};

class MPhaseShifter
{
public:
  /// The channel's history: one section state per section, in the order of Sections. Zero to clear.
  struct State
  {
    MFilterState Sections[8];
  };

  /// U0, V0, U1, V1, U2, V2, U3, V3: chain U at the even indices, chain V at the odd ones.
  MFilter Sections[8];

  /// Designs the eight sections of `character` (values outside 0..3 take 0). [set-up]
  void Initialize(MPhaseShifterCharacter::Enum character);

  /// Runs chain U over `in` into `u` and chain V over `in` into `v`; `u` may be `in`, `v` may not. [audio thread]
  /// No allocation.
  void Process(State& state, float const* in, float* u, float* v, int n) noexcept;

  /// (frequency, Q) of U0 … U3, then of V0 … V3, per character.
  static double const Designs[4][16];
};
