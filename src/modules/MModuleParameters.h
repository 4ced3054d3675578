#pragma once

// What every module does to its continuous parameters as it builds them: a range, a default, and the value the
// parameter starts from in every form (edited, processing, previous), so that no ramp runs from 0 at the first block.

#include <cstdint>

/// The parameter flag bits the modules' tables set or clear that the parameter system gives no name of its own; the
/// named ones are MParameter's (Stepped, HostVisible, MarkOwnerChanged, EditorEnabled and the rest).
namespace MModuleFlags
{
  /// Continuous edits interpolate finely.
  constexpr std::uint32_t FineInterpolation = 0x01;
  constexpr std::uint32_t ParameterFlag80 = 0x80;
  constexpr std::uint32_t ParameterFlag800 = 0x800;
  constexpr std::uint32_t ParameterFlag2000 = 0x2000;
  constexpr std::uint32_t ParameterFlag4000 = 0x4000;
} // namespace MModuleFlags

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
