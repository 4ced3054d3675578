/*
 * Sends a block of phases either to a plain table reader or to the kernel looked up for its type.
 */
#include "audio/generators/MOscillatorTransformation.h"

#include "audio/kernels/MKernels.h"
#include "audio/kernels/MOscTransformTypes.h"

void MOscillatorTransformation::ProcessSamplesByIndices(MOscillatorInterpolator const& period, int type, float* out,
                                                        float const* positions, float const* amounts, int shift,
                                                        int count, char cubic)
{
  // Zero and negative counts stop here, so neither path below sees an empty block.
  if (count <= 0)
    return;
  // amounts and shift are not read on this path.
  if (type == 0)
  {
    if (cubic)
      MOsc_GetFrom01CubicByIndicesPtr(period, out, positions, count);
    else
      MOsc_GetFrom01ByIndicesPtr(period, out, positions, count);
    return;
  }
  if (auto const* kernel = MOscTransformForType(type))
    (*kernel)(period, out, positions, amounts, shift, count, cubic);
}
