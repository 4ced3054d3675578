// Fuzz target: a controller target's expression in "x", and a multi-parameter's value-mode template. Both texts
// travel in presets and state chunks. Parsing any text must leave either a tree with one variable per reference
// (bound into the reference records) or the identity, keep the text as given, and evaluate inside 0..1 whatever
// numbers the references name, negative ones included. The same text read as a value-mode display template, its
// way back and a typed text (split at the first two line feeds) shows a text for every ratio, the template's error
// when it does not build, and reads typed texts to finite ratios in every value mode.
//
// Input: one control byte (bit 0: UTF-16 text; bits 1-3: x as a small number, 0..1.75; bits 4-7: the value mode,
// modulo 10), then the text.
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

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("Fuzz", ""))
    {
      InitializePlugin();
      SampleRate = 48000.0;
    }
  };

  /// The pieces of `text` between line feeds: up to three, the last one holding the rest.
  void Split(MString const& text, MString pieces[3])
  {
    int start = 0, piece = 0;
    for (int i = 0; i < text.GetLength() && piece < 2; ++i)
      if (text[i].Code == '\n')
      {
        pieces[piece++] = text.GetSubString(start, i - start);
        start = i + 1;
      }
    pieces[piece] = text.GetSubString(start, text.GetLength() - start);
  }

  void CheckValueMode(MString const& text, double x, int valueMode)
  {
    // One plug-in for the whole run (its construction is the costly part), never destroyed: no exit-time order.
    static Plugin* const plugin = new Plugin();
    MMultiParameter& m = plugin->MultiParameters.GetItem(0);
    MString pieces[3];
    Split(text, pieces);

    // The template alone: a text built from it, or its error with no placeholder left.
    MMultiParameter::MValueModeExpression expression;
    MString const shown = expression.GetString(pieces[0], x, 48000.0);
    if (expression.GetPlaceholderCount() == 0)
      Check(shown.GetLength() == expression.GetTemplate().GetLength());
    for (int i = 0; i < expression.GetPlaceholderCount(); ++i)
    {
      auto const& item = expression.GetPlaceholder(i);
      Check(item.Formula != nullptr && item.Decimals >= 0 && item.Decimals <= 10);
      Check(item.Position >= 0 && item.Position <= expression.GetTemplate().GetLength());
      Check(i == 0 || item.Position <= expression.GetPlaceholder(i - 1).Position);
    }
    double const back = expression.ParseString(pieces[1], pieces[2], 48000.0);
    Check(std::isfinite(back));

    // Through the multi-parameter, in the chosen value mode, in Normal and Banks modes, bank names from the text.
    m.VMExpression = pieces[0];
    m.VMExpressionToValue = pieces[1];
    m.ValueMode = MMultiParameterValueMode::Enum(valueMode);
    for (MMultiParameterMode::Enum mode : {MMultiParameterMode::Normal, MMultiParameterMode::Banks})
    {
      m.Mode = mode;
      m.BankCount = 1 + (valueMode & 3);
      m.CyclicMode = (valueMode & 4) != 0;
      m.UpdateBankNames();
      for (int b = 0; b < m.BankName.GetCount(); ++b)
        m.BankName.GetItem(b) = b == 0 ? pieces[2] : pieces[b % 3];
      for (double r : {0.0, x / 1.75, 1.0})
        m.GetRatioText(r);
      Check(std::isfinite(m.ParseRatioText(pieces[2])));
      Check(std::isfinite(m.ParseRatioText(shown)));
    }
  }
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

  CheckValueMode(text, x, (data[0] >> 4) % 10);
  return 0;
}
