#pragma once

// What every module does to its continuous parameters as it builds them: a range, a default, and the value the
// parameter starts from in every form (edited, processing, previous), so that no ramp runs from 0 at the first block.

namespace MModuleParameters
{
  /// Default and value (edited, processing and previous) of `p`; its range stays.
  template<class P>
  void Hold(P& p, double value)
  {
    p.Value.SetDefaultValue(value);
    p.Value.SetValue(value);
    p.SetEditedAndProcessing(value);
    p.SetPreviousValue(value);
  }

  /// Range, default and value of `p`.
  template<class P>
  void Define(P& p, double minimum, double maximum, double value)
  {
    p.Value.SetRange(minimum, maximum);
    Hold(p, value);
  }
} // namespace MModuleParameters
