// The lane exponential, logarithm, power and sine alone over arrays, compiled as the AVX2 kernel build.
#include "audio/kernels/MKernelLaneMath.h"

/// out[i] = f(x[i]) of one lane function (0 sin, 1 exp, 2 log, 3 pow(x, 1.7)), 8 lanes at a time; count a
/// multiple of 8.
void MKERNEL_NAME(MEnvelopeBenchLanes)(int function, float* out, float const* x, int count)
{
  using namespace MKERNEL_NS;
  for (int i = 0; i + 8 <= count; i += 8)
  {
    MVec8F const v = MVec8F::Load(x + i);
    MVec8F r = function == 0   ? LaneSin(v)
               : function == 1 ? LaneExp(v)
               : function == 2 ? LaneLog(v)
                               : LanePow(v, MVec8F::Set1(1.7f));
    r.Store(out + i);
  }
}
