#pragma once

// Whole-bus helpers of the grid's block and voice paths: pointer arrays of `stride` slots per bus, absent
// (null) channels skipped.

#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

namespace MModularBuses
{
  inline void ClearBus(float** channels, int bus, int stride, int channelCount, int samples) noexcept
  {
    for (int ch = 0; ch < channelCount; ++ch)
      if (float* x = channels[bus * stride + ch])
        MVectorDSP::Clear(x, samples);
  }

  /// Copies a bus channel by channel; a channel without a source (or without `from`) is cleared.
  inline void CopyBus(float** from, float** to, int bus, int stride, int channelCount, int samples) noexcept
  {
    for (int ch = 0; ch < channelCount; ++ch)
    {
      float* dst = to[bus * stride + ch];
      float const* src = from ? from[bus * stride + ch] : nullptr;
      if (!dst)
        continue;
      if (!src)
        MVectorDSP::Clear(dst, samples);
      else if (src != dst)
        MPerformancePrimitives::Copy(src, dst, samples);
    }
  }
} // namespace MModularBuses
