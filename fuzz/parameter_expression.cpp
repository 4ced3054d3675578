// Fuzz target: a controller target's expression in "x". Its text travels in presets and state chunks; parsing any
// text must leave either a tree with one variable per reference (bound into the reference records) or the identity,
// keep the text as given, and evaluate inside 0..1 whatever numbers the references name, negative ones included.
//
// Input: one control byte (bit 0: UTF-16 text; bits 1-3: x as a small number, 0..1.75), then the text.
#include "MFuzzSupport.h"
#include "plugin/MAudioPlugin.h"

#include <cmath>
#include <cstdint>

using MFuzzSupport::Check;

namespace
{
  /// Two targets and one multi-parameter; every other number reads 0.
  struct Sources : MExpressionSources
  {
    double GetTargetValue(int n) const noexcept override { return n == 0 ? 0.25 : n == 1 ? 1e300 : 0.0; }
    double GetMultiParameterValue(int n) const noexcept override { return n == 0 ? -7.0 : 0.0; }
  };
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0)
    return 0;
  MString text = MFuzzSupport::Text(data + 1, size - 1, data[0] & 1);
  using Expression = MAudioPlugin::MParameterAccess::MParameterExpression;
  Expression expression(text);
  Check(expression.GetText().GetLength() == text.GetLength());
  if (expression.IsIdentity())
  {
    Check(expression.Tree == nullptr && expression.GetReferenceCount() == 0);
    Check(expression.Variables.GetVariableCount() == 0);
  }
  else
  {
    Check(expression.Tree != nullptr);
    Check(expression.Variables.GetVariableCount() == expression.GetReferenceCount() + 1);
    for (int i = 0; i < expression.GetReferenceCount(); ++i)
    {
      auto const& reference = expression.GetReference(i);
      Check(reference.Start >= 0 && reference.Length >= 1 && reference.Start + reference.Length <= text.GetLength());
      Check(reference.Kind == 0 || reference.Kind == 1);
    }
  }
  Sources sources;
  double const x = ((data[0] >> 1) & 7) * 0.25;
  double const value = expression.Evaluate(x, sources);
  Check(value >= 0.0 && value <= 1.0);
  // Parsing again over the same object keeps it consistent.
  expression.Parse(text);
  Check(expression.Evaluate(x, sources) >= 0.0 && expression.Evaluate(x, sources) <= 1.0);
  return 0;
}
