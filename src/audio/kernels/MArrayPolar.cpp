// Polar forms of interleaved spectra, one source for the three builds: the platform's bodies compiled with each
// build's flags.
#include "audio/kernels/MKernelBuild.h"

#include "platform/accelerate/MVectorDSPPolarBody.h"

void MKERNEL_NAME(MArray_Phase_Float)(float const* pairs, float* phase, int count)
{
  MPolarBody::Phase(pairs, phase, count);
}

void MKERNEL_NAME(MArray_Magnitude_Float)(float const* pairs, float* magnitude, int count)
{
  MPolarBody::Magnitude(pairs, magnitude, count);
}

void MKERNEL_NAME(MArray_CartesianToPolar_Float)(float const* pairs, float* magnitude, float* phase, int count)
{
  MPolarBody::CartesianToPolar(pairs, magnitude, phase, count);
}

void MKERNEL_NAME(MArray_PolarToCartesian_Float)(float const* magnitude, float const* phase, float* pairs, int count)
{
  MPolarBody::PolarToCartesian(magnitude, phase, pairs, count);
}
