// The platform's interleaved polar forms, baseline instructions; the bodies are shared with the kernel builds.

#include "platform/accelerate/MVectorDSP.h"
#include "platform/accelerate/MVectorDSPPolarBody.h"

namespace MVectorDSP
{
  void Phase(float const* pairs, float* phase, int count)
  {
    MPolarBody::Phase(pairs, phase, count);
  }

  void Magnitude(float const* pairs, float* magnitude, int count)
  {
    MPolarBody::Magnitude(pairs, magnitude, count);
  }

  void CartesianToPolar(float const* pairs, float* magnitude, float* phase, int count)
  {
    MPolarBody::CartesianToPolar(pairs, magnitude, phase, count);
  }

  void PolarToCartesian(float const* magnitude, float const* phase, float* pairs, int count)
  {
    MPolarBody::PolarToCartesian(magnitude, phase, pairs, count);
  }
} // namespace MVectorDSP
