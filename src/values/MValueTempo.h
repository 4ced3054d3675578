#pragma once

// MValueTempo: a tempo in beats per minute ("120 bpm"). SetTime takes the duration of a beat in seconds, with
// durations below one second counting as one second. The arpeggiator's Tempo parameter wraps it as
// MValueScalePowerT<MValueMinOffT<MValueTempo>, 4> (MTempoValue below): "Off" at the minimum (follow the host), a
// fourth-power knob so the usual tempi get most of the travel.
//
// Threads: as MValueNumber; every text operation allocates.

#include "values/MValueScales.h"

class MValueTempo : public MValueNumber<double, double, 0, 0>
{
public:
  /// Range 0..1, value and default 0, format "{0} bpm".
  MValueTempo();
  /// Over a storage with a range: default := the storage's number, the value clamped into the range, increment
  /// (max − min) × 0.00025 (1 when not positive), large increment ten times it, format "{0} bpm".
  MValueTempo(Storage const& storage, double minimum, double maximum);

  /// value := 60 ÷ max(seconds, 1), changed, clamped into the range; true.
  bool SetTime(double seconds) override;
};

/// The layered tempo value of a Tempo parameter: "Off" at the minimum, fourth-power knob.
using MTempoValue = MValueScalePowerT<MValueMinOffT<MValueTempo>, 4>;
