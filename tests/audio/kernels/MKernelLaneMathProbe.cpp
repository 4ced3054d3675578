// Compiled once per kernel build for MKernelLaneMathTest: one block of the lane exponential, logarithm, power, sine
// or cosine over arrays, 8 or 4 float lanes wide, or of the double lane sine, power, logarithm, exponential or
// arctangent, 4 or 2 lanes wide. The Default build has no such lanes and reports that it ran nothing.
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

namespace MKERNEL_NS
{
  namespace
  {
#if MKERNEL_WIDE
    template<typename L>
    void BlockDouble(int operation, double const* a, double const* b, double* out)
    {
      L const x = L::Load(a), y = L::Load(b);
      switch (operation)
      {
      case 0:
        LaneSin(x).Store(out);
        break;
      case 1:
        LanePow(x, y).Store(out);
        break;
      case 2:
        LaneLog(x).Store(out);
        break;
      case 4:
        LaneAtan(x).Store(out);
        break;
      default:
        LaneExp(x).Store(out);
        break;
      }
    }
#endif
  } // namespace
} // namespace MKERNEL_NS

/// operation 0 sin(a), 1 pow(a, b), 2 log(a), 3 exp(a), 4 atan(a) on double lanes; width 4 or 2.
bool MKERNEL_NAME(MKernelLaneMathProbeDouble)(int operation, int width, double const* a, double const* b, double* out)
{
#if MKERNEL_WIDE
  if (width == 4)
    MKERNEL_NS::BlockDouble<MKERNEL_NS::MVec4D>(operation, a, b, out);
  else
    MKERNEL_NS::BlockDouble<MKERNEL_NS::MVec2D>(operation, a, b, out);
  return true;
#else
  (void)operation, (void)b;
  (void)width, (void)a, (void)out;
  return false;
#endif
}
