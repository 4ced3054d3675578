// Fuzz target: a text typed by the user or sent by a host, read back by every kind of parameter as a ratio and
// applied as an edit and as a processing value. Reading never crashes, the edited value stays inside its range and
// the processing value stays finite, whatever the text says ("nan", "inf", huge numbers, words).
#include "MFuzzSupport.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "parameters/MParameterInt.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <cmath>
#include <cstdint>

using MFuzzSupport::Check;

namespace
{
  char const* const Names[] = {"Off", "Low", "Mid", "High"};

  template<class P>
  void ApplyContinuous(P& p, MString const& text)
  {
    double ratio = p.ParseParameterValueText(text);
    p.SetParameterEdited(ratio);
    double edited = double(p.GetEditedValue());
    Check(edited >= double(p.Value.GetMinimum()) && edited <= double(p.Value.GetMaximum()));
    p.SetParameterProcessing(ratio);
    Check(std::isfinite(double(p.GetProcessingValue())));
    Check(std::isfinite(p.GetParameterEdited()));
    (void)p.GetParameterValueTextFrom01(ratio);
  }
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
  // The first byte chooses 8-bit (even) or UTF-16 text (odd); the rest is the text.
  bool wide = size > 0 && (data[0] & 1);
  MString text = size > 0 ? MFuzzSupport::Text(data + 1, size - 1, wide) : MString();

  MParameterDoubleT<MValuePercents> percent;
  ApplyContinuous(percent, text);
  MParameterGainT<MValueGainCO> gain;
  ApplyContinuous(gain, text);
  MParameterVolumeSqrT<MValueVolumeSqr> volume;
  ApplyContinuous(volume, text);
  MParameterDoubleT<MValuePanorama> pan;
  ApplyContinuous(pan, text);
  MParameterDoubleT<MValueWidening> widening;
  ApplyContinuous(widening, text);
  MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMinOffT<MValueScaleLogT<MValueFrequencyLinear>>>> frequency;
  ApplyContinuous(frequency, text);
  MParameterDoubleT<MValueTimeMS> time;
  ApplyContinuous(time, text);

  MParameterIntT<MValueNumber<int, int, 1, 0>> integer;
  integer.Value.SetRange(-5, 100);
  integer.SetParameterEdited(integer.ParseParameterValueText(text));
  Check(integer.Value.GetValue() >= -5 && integer.Value.GetValue() <= 100);

  MParameterStringList list;
  list.Value.SetNames(Names, 4);
  list.SetParameterEdited(list.ParseParameterValueText(text));
  Check(list.Value.GetIndex() >= 0 && list.Value.GetIndex() < 4);
  (void)list.ParseEName(text);

  MParameterBool onOff;
  double r = onOff.ParseParameterValueText(text);
  Check(r == 0.0 || r == 1.0);
  onOff.SetParameterEdited(r);
  return 0;
}
