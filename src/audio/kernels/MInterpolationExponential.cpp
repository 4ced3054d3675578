// Curve kernels of the power-law records, one source for the three builds: y = y0 + h·(1 − max(1 − v^p, 0)^q) with
// v = max((x + o)·g, 0). The single curve runs its processor through the one-input template (the lane power in the
// 8-wide builds' blocks, powf or pow elsewhere); the two-halved curve works in double with the library's pow in
// every build. A position before the curve's start, or NaN, takes v = 0 and so y0, the curve's own start, in every
// build and path: the power of a negative or NaN v would otherwise put NaN or y0 + h into the envelope.
#include "audio/envelopes/MInterpolation.h"
#include "audio/kernels/MKernelLaneMath.h"
#include "audio/kernels/MKernelVectorize.h"
#include "audio/kernels/MKernels.h"
#include "platform/accelerate/MVectorDSP.h"

#include <cmath>
#include <type_traits>

namespace MKERNEL_NS
{
  namespace
  {
    /// max(v, 0) with NaN to 0: the lanes' maximum returns its second operand where either is NaN, std::fmax the
    /// number.
    template<typename L>
    L NotNegative(L v)
    {
      if constexpr (std::is_arithmetic_v<L>)
        return std::fmax(v, L(0));
      else
        return Max(v, Splat<L>(0));
    }
  } // namespace

  /// The single power-law curve in the element type T: the record's six fields rounded to T.
  template<typename T>
  struct MInterpolation_Exponential_Processor
  {
    T offset, scale, base, range, p, q;
    explicit MInterpolation_Exponential_Processor(MInterpolation::Exponential const& r)
      : offset(T(r.offset)), scale(T(r.scale)), base(T(r.base)), range(T(r.range)), p(T(r.p)), q(T(r.invP))
    {
    }
    T operator()(T, T x) const
    {
      T const v = NotNegative((x + offset) * scale);
      T const w = NotNegative(T(1) - T(std::pow(v, p)));
      return MulAddAsBuild(T(1) - T(std::pow(w, q)), range, base);
    }
#if MKERNEL_WIDE
    template<typename L>
    L operator()(L, L x) const
    {
      L const v = NotNegative((x + Splat<L>(offset)) * Splat<L>(scale));
      L const w = NotNegative(Splat<L>(1) - LanePow(v, Splat<L>(p)));
      return MLaneOps<L>::Fma(Splat<L>(1) - LanePow(w, Splat<L>(q)), Splat<L>(range), Splat<L>(base));
    }
#endif
  };

  namespace
  {
    template<typename T>
    void Map(MInterpolation::Exponential const& curve, T* out, T const* x, int count)
    {
      MInterpolation_Exponential_Processor<T> const processor(curve);
#if MKERNEL_WIDE
      MVectorize1to1<T, 8>(processor, out, x, count);
#else
      // Every lane of the Default build calls the library: its blocks compute as single samples do.
      for (int i = 0; i < count; ++i)
        out[i] = processor(out[i], x[i]);
#endif
    }

    /// The running form writes its positions into out (the ramp kernel, or a fill of start below a step of 1e-10
    /// or for a NaN step) and evaluates them in place, so a float run equals the indexed form at float positions.
    template<typename T>
    void Running(MInterpolation::Exponential const& curve, T* out, double start, double step, int count)
    {
      if (count <= 0)
        return;
      if (std::fabs(step) >= 1e-10)
      {
        if constexpr (std::is_same_v<T, float>)
          MArray_CopyIncreasing_FloatPtr(out, count, start, step);
        else
          MArray_CopyIncreasing_DoublePtr(out, count, start, step);
      }
      else
        MVectorDSP::Fill(T(start), out, count);
      Map<T>(curve, out, out, count);
    }

    /// The two-halved curve at x, in double: the left half below the split, the right half from it on.
    double DoubleExponentialAt(MInterpolation::DoubleExponential const& curve, double x)
    {
      MInterpolation::Exponential const& h = x < curve.split ? curve.first : curve.second;
      double const v = NotNegative((x + h.offset) * h.scale);
      double const w = NotNegative(1.0 - std::pow(v, h.p));
      return MulAddAsBuild(1.0 - std::pow(w, h.invP), h.range, h.base);
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MInterpolation_Exponential_GetIncreasing_Double)(MInterpolation::Exponential const& curve,
                                                                   double* out, double start, double step, int count)
{
  Running<double>(curve, out, start, step, count);
}

void MKERNEL_NAME(MInterpolation_Exponential_GetIncreasing_Float)(MInterpolation::Exponential const& curve, float* out,
                                                                  double start, double step, int count)
{
  Running<float>(curve, out, start, step, count);
}

void MKERNEL_NAME(MInterpolation_Exponential_GetByIndices_Double)(MInterpolation::Exponential const& curve,
                                                                  double* out, double const* x, int count)
{
  Map<double>(curve, out, x, count);
}

void MKERNEL_NAME(MInterpolation_Exponential_GetByIndices_Float)(MInterpolation::Exponential const& curve, float* out,
                                                                 float const* x, int count)
{
  Map<float>(curve, out, x, count);
}

void MKERNEL_NAME(MInterpolation_DoubleExponential_GetByIndices_Double)(MInterpolation::DoubleExponential const& curve,
                                                                        double* out, double const* x, int count)
{
  for (int i = 0; i < count; ++i)
    out[i] = DoubleExponentialAt(curve, x[i]);
}

void MKERNEL_NAME(MInterpolation_DoubleExponential_GetByIndices_Float)(MInterpolation::DoubleExponential const& curve,
                                                                       float* out, float const* x, int count)
{
  for (int i = 0; i < count; ++i)
    out[i] = float(DoubleExponentialAt(curve, double(x[i])));
}
