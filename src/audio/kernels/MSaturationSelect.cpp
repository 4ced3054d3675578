// Saturation kernel selection: the block function for (anti-aliased, threshold, fold, type), one table per build.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MSaturationFrame.h"

namespace MKERNEL_NS
{
  namespace
  {
    // Shapes without block kernels of their own yet, and the anti-aliased column, run the saturation's own
    // per-sample operation over the block. `MSaturation::Initialize`, the selector's only client, installs that
    // operation for the same selection, so the result is the scalar rule's.
    void MSaturationProcessSamplesPerSample(MSaturation const& saturation, MSaturationState& state, float const* input,
                                            float* output, int count)
    {
      MSaturationBase::SampleFunction const process = saturation.ProcessSampleFn;
      for (int i = 0; i < count; ++i)
        output[i] = (saturation.*process)(state, input[i]);
    }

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
  if (antialiased)
    return &MSaturationProcessSamplesPerSample;
  bool const threshold = withThreshold != 0;
  bool const fold = withFold != 0;
  switch (ShapeOfType[type])
  {
  case Soft1:
    return MSaturationSoft1Kernel(threshold, fold);
  case Clip1:
    return MSaturationClip1Kernel(threshold, fold);
  default:
    return &MSaturationProcessSamplesPerSample;
  }
}
