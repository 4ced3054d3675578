/*
 * Maps a controller output of −1..1 onto a target's 0..1 ratio in two steps, the mode's formula
 * and then one limit common to all modes.
 */
#include "plugin/control/MRangeMode.h"

#include <algorithm>
#include <cmath>

double MRangeMode::GetValue(double amount, double value, double maxValue, double range, int mode, int invert) noexcept
{
  if (invert)
    amount = -amount;
  double const h = 0.5 * amount + 0.5;
  double const r = 0.5 * range;
  double result;
  switch (mode)
  {
  case Around:
    // With value 0.9, range 0.4 and amount 1 the half-width is min(0.1, 0.9, 0.2) = 0.1, so the
    // result is 1.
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
