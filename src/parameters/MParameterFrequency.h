#pragma once

// Frequency parameters over 20..20000 Hz. MParameterFrequency_StoreLogT holds Hz on a logarithmic knob with an
// "Off" end and stores log10 of the frequency; a value read back within 0.0001 Hz of a range end becomes exactly
// that end, so an "Off" end stays the end after storing and loading. MParameterFrequency_GetSetT holds Hz and
// MParameterFrequency_GetSetLogT log10 Hz; both store their value as it is. Over MValueMinOffT<MValueFrequencyLog> or
// MValueMaxOffT<MValueFrequencyLog> the log form shows "Off" at that end and reads "Off" back as that end.
// MParameterFrequencyShiftT<N> holds a shift of up to ±N Hz on a cubic law (values/MValueFrequencyShift.h).

#include "parameters/MParameterDouble.h"
#include "values/MValueFrequencyShift.h"

#include <cmath>

template<class P>
class MParameterFrequency_StoreLogT : public P
{
public:
  /// Over 20..20000 Hz from an empty storage: the edited value clamped up to 20 Hz, the default 0 until the owner
  /// sets it; end text "Off".
  MParameterFrequency_StoreLogT() : P(std::in_place, typename P::ValueKind::Storage(0.0), 20.0, 20000.0)
  {
    this->Value.SetEndText("Off");
  }

  /// log10 of the frequency.
  double TransformToStore(double hz) override { return std::log10(hz); }
  /// 10 to the stored power, snapped to a range end within 0.0001 Hz (not a number gives the minimum). Of the
  /// frequencies next to it, the one whose log10 is the stored value exactly: a loaded state saves as it was read.
  double TransformFromStore(double stored) override
  {
    double f = std::exp(stored * 2.302585092994046);
    double minimum = double(this->Value.GetMinimum());
    double maximum = double(this->Value.GetMaximum());
    if (!(f >= minimum + 0.0001))
      return minimum;
    if (f > maximum - 0.0001)
      return maximum;
    // log10 moves by less than half a step of the stored value per step of f, so a few steps from the closer
    // power reach it.
    double const near = std::pow(10.0, stored);
    double up = near;
    double down = near;
    for (int step = 0; step < 8; ++step)
    {
      if (std::log10(up) == stored)
        return up;
      if (std::log10(down) == stored)
        return down;
      up = std::nextafter(up, maximum);
      down = std::nextafter(down, minimum);
    }
    return f;
  }
};

template<class P>
class MParameterFrequency_GetSetT : public P
{
public:
  /// Over 20..20000 Hz.
  MParameterFrequency_GetSetT() : P(std::in_place, typename P::ValueKind::Storage(20.0), 20.0, 20000.0) {}
};

template<class P>
class MParameterFrequency_GetSetLogT : public P
{
public:
  MParameterFrequency_GetSetLogT() = default;
};

/// A frequency shift of up to ±N Hz: value −1..+1 (default 0) standing for N × v³ Hz; no gain.
template<int N>
class MParameterFrequencyShiftT : public MParameterDoubleT<MValueFrequencyShiftT<N>, double>
{
public:
  MParameterFrequencyShiftT() = default;
};
