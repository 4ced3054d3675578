/*
 * Walks targets and values in step, so both arrays need at least count entries.
 */
#include "MMultiParameterPlain.h"

#include "parameters/MParameter.h"

namespace MultiParameterPlain
{
  void WriteTargets(MParameter* const* targets, double const* values, int count)
  {
    for (int i = 0; i < count; ++i)
      if (targets[i]->SetParameterEdited(values[i]))
        targets[i]->SetParameterProcessing(values[i]);
  }
}
