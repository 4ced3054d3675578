// Compiled once per kernel build for MKernelLaneMathTest: one block of the lane exponential, logarithm, power, sine
// or cosine over arrays, 8 or 4 lanes wide. The Default build has no such lanes and reports that it ran nothing.
#include "audio/kernels/MKernelLaneMath.h"

namespace MKERNEL_NS
{
  namespace
  {
#if MKERNEL_WIDE
    template<typename L>
    void Block(int operation, float const* a, float const* b, float* out)
    {
      L const x = L::Load(a), y = L::Load(b);
      switch (operation)
      {
      case 0:
        LaneExp(x).Store(out);
        break;
      case 1:
        LaneExp(x, y).Store(out);
        break;
      case 2:
        LaneLog(x).Store(out);
        break;
      case 3:
        LanePow(x, y).Store(out);
        break;
      case 4:
        LaneSin(x).Store(out);
        break;
      default:
        LaneCos(x).Store(out);
        break;
      }
    }
#endif
  } // namespace
} // namespace MKERNEL_NS

/// operation 0 exp(a), 1 exp(a) with integer part b, 2 log(a), 3 pow(a, b), 4 sin(a), 5 cos(a); width 8 or 4.
bool MKERNEL_NAME(MKernelLaneMathProbe)(int operation, int width, float const* a, float const* b, float* out)
{
#if MKERNEL_WIDE
  if (width == 8)
    MKERNEL_NS::Block<MKERNEL_NS::MVec8F>(operation, a, b, out);
  else
    MKERNEL_NS::Block<MKERNEL_NS::MVec4F>(operation, a, b, out);
  return true;
#else
  (void)operation, (void)width, (void)a, (void)b, (void)out;
  return false;
#endif
}
