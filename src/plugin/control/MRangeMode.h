#pragma once

// MRangeMode: how a controller's bipolar output (−1..1) maps onto one target's range. Multi-parameters, modulators
// and MIDI controllers share it; the target's Value, MaxValue and Range settings (each 0..1) and its mode (stored as
// "FullRange", 0..4) pick the mapping.

#include <algorithm>

struct MRangeMode
{
  enum Enum : int
  {
    /// Around Value, symmetric; the half-width shrinks so that neither end is passed.
    Around = 0,
    /// Around Value with the full half-width; the centre moves inwards so the whole range fits.
    AroundFitted = 1,
    /// Upwards from Value by at most Range.
    Up = 2,
    /// Downwards from Value by at most Range.
    Down = 3,
    /// From Value (−1) to MaxValue (+1), either direction.
    ValueToMax = 4,
  };

  /// The target's new 0..1 ratio for `amount` (negated when `invert` is non-zero), limited to 0..1; a result that
  /// is not a number gives 0, and an unknown mode gives Value. [any thread; no allocation]
  /// Inline: every controller runs it once per target and write.
  static double GetValue(double amount, double value, double maxValue, double range, int mode, int invert) noexcept
  {
    if (invert)
      amount = -amount;
    return GetValueAt(amount, 0.5 * amount + 0.5, value, maxValue, range, mode);
  }

  /// GetValue after its first steps: `amount` already turned round and `h` = 0.5 · amount + 0.5, so that a loop
  /// over targets driven by one amount makes both once. [any thread; no allocation]
  static double GetValueAt(double amount, double h, double value, double maxValue, double range, int mode) noexcept
  {
    double const r = 0.5 * range;
    double result;
    switch (mode)
    {
    case Around:
      result = value + amount * std::min({1 - value, value, r});
      break;
    case AroundFitted:
      result = std::max(std::min(1 - r, value), r) + amount * r;
      break;
    case Up:
      result = value + h * std::min(range, 1 - value);
      break;
    case Down:
      result = value - h * std::min(range, value);
      break;
    case ValueToMax:
      result = value + h * (maxValue - value);
      break;
    default:
      result = value;
      break;
    }
    if (!(result >= 0))
      return 0;
    return result > 1 ? 1 : result;
  }
};
