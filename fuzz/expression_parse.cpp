// Fuzz target: value expressions. Users type them and they travel in presets and state chunks, so any text must
// either parse into a tree no deeper than the limit, which then evaluates without trapping and is destroyed, or be
// refused with MException; deep nesting and long chains must never reach deep recursion. Expressions the target
// writes itself must also parse and give the value its own small evaluator gives them.
//
// Input: one control byte (bit 0: UTF-16 text; bits 1-3: the value of x, as a small number; bit 4: the rest drives
// the writer of expressions instead of being the text), then the text or the writer's choices.
#include "MFuzzSupport.h"
#include "audio/expressions/MExpression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

using MFuzzSupport::Check;

namespace
{
  /// An expression text with the value it must have, and how tightly its top operator binds (0: an atom or a call;
  /// 30: * ; 40: + and -), so the writer knows where the language's precedence needs parentheses.
  struct Written
  {
    std::string text;
    double value;
    int binding;
  };

  std::string Wrapped(Written const& w, bool wrap)
  {
    return wrap ? "(" + w.text + ")" : w.text;
  }

  /// The reference: numbers 0 … 99 and halves, x, y, + - * (left to right, * before + and -), negation, and the
  /// calls max, min, abs, sqr and floor. Five levels keep every value far from overflow (y is 440).
  Written Write(MFuzzSupport::Reader& in, double x, int depth)
  {
    int const choice = depth >= 5 || !in.More() ? in.Byte() % 3 : in.Byte() % 12;
    switch (choice)
    {
    case 0:
    {
      int const n = in.Byte();
      double const v = (n % 100) + (n >= 128 ? 0.5 : 0.0);
      return {std::to_string(n % 100) + (n >= 128 ? ".5" : ""), v, 0};
    }
    case 1:
      return {"x", x, 0};
    case 2:
      return {"y", 440.0, 0};
    case 3:
    case 4:
    case 5:
    case 6:
    {
      static char const ops[] = {'+', '-', '*', '*'};
      char const op = ops[choice - 3];
      int const binding = op == '*' ? 30 : 40;
      Written a = Write(in, x, depth + 1);
      Written b = Write(in, x, depth + 1);
      // Left association: the right operand needs parentheses when it binds as loosely as the operator.
      std::string const text = Wrapped(a, a.binding > binding) + op + Wrapped(b, b.binding >= binding);
      double const v = op == '+' ? a.value + b.value : (op == '-' ? a.value - b.value : a.value * b.value);
      return {text, v, binding};
    }
    case 7:
    {
      Written a = Write(in, x, depth + 1);
      return {"-(" + a.text + ")", -a.value, 0};
    }
    case 8:
    case 9:
    {
      Written a = Write(in, x, depth + 1);
      Written b = Write(in, x, depth + 1);
      bool const max = choice == 8;
      return {std::string(max ? "max(" : "min(") + a.text + "," + b.text + ")",
              max ? std::max(a.value, b.value) : std::min(a.value, b.value), 0};
    }
    case 10:
    {
      Written a = Write(in, x, depth + 1);
      return {"abs(" + a.text + ")", std::fabs(a.value), 0};
    }
    default:
    {
      Written a = Write(in, x, depth + 1);
      bool const square = in.Byte() % 2 == 0;
      return {std::string(square ? "sqr(" : "floor(") + a.text + ")", square ? a.value * a.value : std::floor(a.value),
              0};
    }
    }
  }

  bool Near(double a, double b)
  {
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0)
    return 0;
  double const x = ((data[0] >> 1) & 7) * 0.25 - 0.5;
  MExpression::Parameters parameters;
  parameters.SetVariableCount(3);
  parameters.SetName(0, "x");
  parameters.SetName(1, "y");
  parameters.SetName(2, "value");
  parameters.SetValue(0, x);
  parameters.SetValue(1, 440.0);
  double outside = -3.0;
  parameters.Bind(2, &outside);

  if (data[0] & 0x10)
  {
    MFuzzSupport::Reader in{data + 1, size - 1};
    Written const written = Write(in, x, 0);
    std::unique_ptr<MExpression::Item> tree;
    // What the writer makes is a valid expression: a refusal is a fault.
    MString const text = MFuzzSupport::Text(reinterpret_cast<uint8_t const*>(written.text.data()), written.text.size(), false);
    Check(MFuzzSupport::Attempt([&] { tree = MExpression::ParseUnique(text, parameters); }));
    Check(tree != nullptr);
    Check(Near(tree->Get(parameters), written.value));
    return 0;
  }

  MString text = MFuzzSupport::Text(data + 1, size - 1, data[0] & 1);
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
