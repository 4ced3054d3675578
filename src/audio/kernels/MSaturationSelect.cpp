// Saturation kernel selection: the block function for (anti-aliased, threshold, fold, type), one table per build.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MSaturationFrame.h"

namespace MKERNEL_NS
{
  namespace
  {
    // The shape of each type: 7 is Soft2 and 8 is Clip3 (their fold comes from the flag, not from the type).
    enum Shape
    {
      Soft1,
      Soft2,
      Soft3,
      Soft4,
      Clip1,
      Clip2,
      Clip3
    };
    constexpr Shape ShapeOfType[9] = {Soft1, Soft2, Soft3, Soft4, Clip1, Clip2, Clip3, Soft2, Clip3};
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

MSaturationProcessSamplesFunction MKERNEL_NAME(MGetSaturationProcessSamplesFn)(char antialiased, char withThreshold,
                                                                               char withFold, int type)
{
  if (static_cast<unsigned>(type) > 8u)
    return nullptr;
  Shape const shape = ShapeOfType[type];
  if (antialiased)
    return MSaturationAntiAliasedKernel(shape);
  bool const threshold = withThreshold != 0;
  bool const fold = withFold != 0;
  switch (shape)
  {
  case Soft1:
    return MSaturationSoft1Kernel(threshold, fold);
  case Soft2:
    return MSaturationSoft2Kernel(threshold, fold);
  case Soft3:
    return MSaturationSoft3Kernel(threshold, fold);
  case Soft4:
    return MSaturationSoft4Kernel(threshold, fold);
  case Clip1:
    return MSaturationClip1Kernel(threshold, fold);
  case Clip2:
    return MSaturationClip2Kernel(threshold, fold);
  case Clip3:
    return MSaturationClip3Kernel(threshold, fold);
  }
  return nullptr;
}
