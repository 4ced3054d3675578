#include "MParameterExtPlain.h"

#include "kernel/threads/MRelaxed.h"

void ParameterExtPlain::StoreBlock(float* values, int count, float from, float step, std::atomic<bool>& flag)
{
  for (int i = 0; i < count; ++i)
    MRelaxedStore(values[i], from + float(i) * step);
  flag.store(true);
}
