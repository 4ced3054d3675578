#pragma once

// The start of a lock-step call of the processors whose channels share one chunk schedule (the random-matrix
// network, the circular combs): which leading channels can run and the chunk they all take.

#include "kernel/system/MDebugCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace MRS
{
  struct LockStepChunk
  {
    int Ready = 0; ///< the leading channels that can run
    int Limit = 1; ///< the chunk over them: the smallest block limit, at most `largest`, never 0
  };

  /// The leading channels of `channels` (at most `known`) for which `isReady(c)` holds; any other is silenced,
  /// with a debug check naming `who` (the caller initialises every channel first). The chunk is the smallest
  /// `blockLimit(c)` over the ready channels, at most `largest` and at least 1, so processing always advances.
  template<class Ready, class BlockLimit>
  LockStepChunk PrepareLockStep(char const* who, float** out, int count, int channels, int known, int largest,
                                Ready&& isReady, BlockLimit&& blockLimit)
  {
    LockStepChunk step;
    while (step.Ready < channels && step.Ready < known && isReady(step.Ready))
      ++step.Ready;
    if (step.Ready < channels)
    {
      if (VH_DEBUG_CHECKS)
        MDebugCheckFailed(who);
      for (int c = step.Ready; c < channels; ++c)
        std::memset(out[c], 0, sizeof(float) * std::size_t(count));
    }
    int limit = largest;
    for (int c = 0; c < step.Ready; ++c)
      limit = std::min(limit, int(blockLimit(c)));
    step.Limit = std::max(limit, 1);
    return step;
  }
} // namespace MRS
