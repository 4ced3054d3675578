// Fuzz target: value expressions. Users type them and they travel in presets and state chunks, so any text must
// either parse into a tree no deeper than the limit, which then evaluates without trapping and is destroyed, or be
// refused with MException; deep nesting and long chains must never reach deep recursion.
//
// Input: one control byte (bit 0: UTF-16 text; bits 1-3: the value of x, as a small number), then the text.
#include "MFuzzSupport.h"
#include "audio/expressions/MExpression.h"

#include <cstdint>
#include <memory>

using MFuzzSupport::Check;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0)
    return 0;
  MString text = MFuzzSupport::Text(data + 1, size - 1, data[0] & 1);
  MExpression::Parameters parameters;
  parameters.SetVariableCount(3);
  parameters.SetName(0, "x");
  parameters.SetName(1, "y");
  parameters.SetName(2, "value");
  parameters.SetValue(0, ((data[0] >> 1) & 7) * 0.25 - 0.5);
  parameters.SetValue(1, 440.0);
  double outside = -3.0;
  parameters.Bind(2, &outside);
  std::unique_ptr<MExpression::Item> tree;
  if (!MFuzzSupport::Attempt([&] { tree = MExpression::ParseUnique(text, parameters); }))
    return 0;
  Check(tree != nullptr);
  Check(tree->GetDepth() >= 1 && tree->GetDepth() <= MExpression::MaxDepth);
  tree->Get(parameters);
  outside = 1e300;
  tree->Get(parameters);
  return 0;
}
