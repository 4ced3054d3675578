#pragma once

// What every module does to its continuous parameters as it builds them: a range, a default, and the value the
// parameter starts from in every form (edited, processing, previous), so that no ramp runs from 0 at the first block.

namespace MModuleParameters
{
  /// The editor colour of `p` (opaque), in its presentation bytes.
  template<class P>
  void Colour(P& p, unsigned char r, unsigned char g, unsigned char b)
  {
    p.PresentationBytes[0] = r;
    p.PresentationBytes[1] = g;
    p.PresentationBytes[2] = b;
    p.PresentationBytes[3] = 255;
  }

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
