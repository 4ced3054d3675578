#include "MParameterExtPlain.h"

#include "kernel/threads/MRelaxed.h"

// On a cache-line boundary, as the run write is: where the linker puts the loop otherwise moves its time by a third.
[[gnu::aligned(64)]] void ParameterExtPlain::StoreBlock(float* values, int count, float from, float step, std::atomic<bool>& flag)
{
  for (int i = 0; i < count; ++i)
    MRelaxedStore(values[i], from + float(i) * step);
  flag.store(true);
}
