// Fuzz target: texts typed by users or sent by hosts, read by the share and integer value kinds (whole and signed
// percent, four decimals, the A/B blend, signed and one-based integers), by them on knob scales (a compressor-style
// ratio on the fourth-power knob, square and square-root percent knobs) and by integer parameters over them. None
// may crash; every value ends inside its range with a finite ratio.
//
// Input: one control byte (bit 0: UTF-16 text), then the text.
#include "MFuzzSupport.h"
#include "parameters/MParameterInt.h"
#include "values/MValueIntKinds.h"
#include "values/MValueScales.h"
#include "values/MValueShareKinds.h"

#include <cmath>
#include <cstdint>

using MFuzzSupport::Check;

namespace
{
  template<class V>
  void Exercise(V& value, MString const& text)
  {
    double r = value.ParseRatioText(text);
    Check(!std::isnan(r));
    value.SetText_(text);
    value.EnsureRange();
    Check(value.GetValue() >= value.GetMinimum() && value.GetValue() <= value.GetMaximum());
    value.SetRatio(r);
    Check(value.GetValue() >= value.GetMinimum() && value.GetValue() <= value.GetMaximum());
    value.GetText_();
    value.GetRatioText(r);
    Check(std::isfinite(value.GetRatio()));
  }

  template<class P>
  void ApplyInteger(P& p, MString const& text, int minimum, int maximum)
  {
    p.Value.SetRange(minimum, maximum);
    double ratio = p.ParseParameterValueText(text);
    p.SetParameterEdited(ratio);
    Check(p.Value.GetValue() >= minimum && p.Value.GetValue() <= maximum);
    p.SetParameterProcessing(ratio);
    Check(std::isfinite(p.GetParameterProcessing()));
    (void)p.GetParameterValueTextFrom01(ratio);
  }
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0)
    return 0;
  MString text = MFuzzSupport::Text(data + 1, size - 1, data[0] & 1);
  MValuePercentsRough rough;
  MValuePercentsWithSign signedPercent;
  MValueDouble4 four(0.5, -1000, 1000);
  MValueRatioAB blend;
  MValueIntSigned count(0, -64, 64);
  MValueIntPlus1 bank(0, 0, 15);
  Exercise(rough, text);
  Exercise(signedPercent, text);
  Exercise(four, text);
  Exercise(blend, text);
  Exercise(count, text);
  Exercise(bank, text);
  MValueScalePowerT<MValueRatioT<20>, 4> ratio(20.0, 1, 20);
  MValueScalePowerT<MValuePercentsRough, 2> square(0.0, 0, 1);
  MValueScaleSqrT<MValuePercentsRough> root(0.0, 0, 1);
  Exercise(ratio, text);
  Exercise(square, text);
  Exercise(root, text);

  MParameterIntT<MValueIntSigned> transpose;
  ApplyInteger(transpose, text, -3, 3);
  MParameterIntT<MValueIntPlus1> program;
  ApplyInteger(program, text, 0, 127);
  return 0;
}
