#pragma once

// The plain scalar form of a module slot's meter feed, in a unit of its own compiled at -O3 so the compiler cannot
// see through the benchmark: the peak over the present channels, its square root and its level in dB.

namespace ModularMetersPlain
{
  /// The largest |x| over `channels` channels of `count` samples (null channels skipped); its square root and dB
  /// go to `level` and `db`.
  void PeakScan(float** x, int channels, int count, double& level, double& db);
}
