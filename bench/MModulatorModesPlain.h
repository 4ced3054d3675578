#pragma once

// The floor of the follower detector in plain code (built with -O3): the mean square of two channels through a
// moving window of `window` values and its square root, one value per sample.

namespace ModulatorModesPlain
{
  struct RMS
  {
    float* window = nullptr;
    int size = 1;
    int index = 0;
    double sum = 0.0;
  };

  void Process(RMS& rms, float const* left, float const* right, float* out, int n) noexcept;
}
