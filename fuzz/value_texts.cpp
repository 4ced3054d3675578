// Fuzz target: typed, host and stored texts read by every value kind. Hosts and users hand arbitrary text to
// ParseRatioText and SetText_, presets to ParseString; none may crash, and every value must end inside its range
// with a finite ratio.
//
// Input: one control byte (bit 0: UTF-16 text), then the text.
#include "MFuzzSupport.h"
#include "kernel/threads/MThread.h"
#include "values/MEnumerations.h"
#include "values/MValueEnum.h"
#include "values/MValueUnits.h"

#include <cmath>
#include <cstdint>

using MFuzzSupport::Check;

namespace
{
  // Feeds one text to many value objects through two templates: Exercise for kinds with a minimum
  // and maximum, ExerciseEnum for enumerations. Each object lives for a single input, so nothing
  // carries over to the next one. Within Exercise the calls build on each other, since every
  // setter works on what the previous one left behind.
  template<class V>
  void Exercise(V& value, MString const& text)
  {
    double r = value.ParseRatioText(text);
    // Infinity passes here; only NaN is refused, and the same ratio goes into SetRatio further
    // down.
    Check(!std::isnan(r));
    value.SetText_(text);
    value.EnsureRange();
    Check(value.GetValue() >= value.GetMinimum() && value.GetValue() <= value.GetMaximum());
    // No EnsureRange follows, unlike after SetText_, so ParseString has to keep the range by
    // itself.
    value.ParseString(text);
    Check(value.GetValue() >= value.GetMinimum() && value.GetValue() <= value.GetMaximum());
    value.SetRatio(r);
    value.GetText_();
    value.GetRatioText(r);
    // The range is not compared again after SetRatio; an infinite or NaN ratio is what fails here.
    Check(std::isfinite(value.GetRatio()));
  }

  template<class E>
  void ExerciseEnum(MString const& text)
  {
    MValueEnumT<E> value;
    value.SetText_(text);
    int i = int(value.GetValue());
    // Count is exclusive: with 5 entries, 4 passes and 5 fails. SetText_ alone must give a valid
    // index, as nothing clamps it first.
    Check(i >= 0 && i < MValueEnumT<E>::Count);
    double r = value.ParseRatioText(text);
    // NaN fails too, because both comparisons are then false.
    Check(r >= 0 && r <= 1);
    value.GetText_();
  }
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  // The control byte must exist before data[0] is read; an input of one byte gives a text of zero
  // bytes.
  if (size == 0)
    return 0;
  MString text = MFuzzSupport::Text(data + 1, size - 1, data[0] & 1);
  MValueNumber<int, int, 1, 0> integer(0, -1000, 1000);
  MValueNumber<char, char, 1, 0> flag(0, 0, 1);
  // A narrow range on a wide type: a typed 9 must not survive as 9, since the limits are -5 and 5.
  MValueNumber<long long, long long, 1, 0> wide(0, -5, 5);
  MValueNumber<float, double, 0, 0> single(0.5, 0, 1);
  MValueNumber<double, double, 0, 0> number(0.5, -1, 1);
  MValueStepDouble step(0.0, 0, 1);
  MValuePercents percents;
  MValueVolume volume;
  MValueVolumeSqr volumeSqr(1.0, 0, 1);
  MValueTimeMS time;
  MValueFrequencyLinear linear;
  MValueFrequencyLog log;
  MValuePitch pitch(0.0, -12, 12);
  MValuePanorama pan;
  MValueDegrees01 degrees(0.0, 0, 1);
  MValueWidening widening(1.0, -1, 2);
  MValueDryWet dryWet(1.0, 0, 2);
  MValueGain gain(0.0, -24, 24);
  MValueRatioT<20> ratio(1.0, 1, 20);
  MValueIntPow2 power(4, 0, 30);
  MValueMinOffT<MValueScaleLogT<MValueFrequencyLinear>> minOff(100.0, 20, 20000);
  MValueMaxOffT<MValueScaleLogT<MValueFrequencyLinear>> maxOff(100.0, 20, 20000);
  MValueMinAutoT<MValueScalePowerT<MValueTimeMS, 4>> autoTime(0.3);
  Exercise(integer, text);
  Exercise(flag, text);
  Exercise(wide, text);
  Exercise(single, text);
  Exercise(number, text);
  Exercise(step, text);
  Exercise(percents, text);
  Exercise(volume, text);
  Exercise(volumeSqr, text);
  Exercise(time, text);
  Exercise(linear, text);
  Exercise(log, text);
  Exercise(pitch, text);
  Exercise(pan, text);
  Exercise(degrees, text);
  Exercise(widening, text);
  Exercise(dryWet, text);
  Exercise(gain, text);
  Exercise(ratio, text);
  Exercise(power, text);
  Exercise(minOff, text);
  Exercise(maxOff, text);
  Exercise(autoTime, text);
  ExerciseEnum<MStdIcon>(text);
  ExerciseEnum<MStdCursor>(text);
  ExerciseEnum<MLocale::Country>(text);
  ExerciseEnum<MThread::Priority>(text);
  return 0;
}
