// Envelope segment kernels (line, stairs, pulses, saw, triangles, sines), one source for the three builds.
// Each kind is a processor over the element type: a scalar form (every sample of the Default build, the single
// samples of the 8-wide builds) and, in the 8-wide builds, a lane form. Both fuse the same pairs in the 8-wide
// builds, so only the sines differ between lanes (lane sine) and single samples (the library's).
#include "audio/kernels/MKernelLaneMath.h"
#include "audio/kernels/MKernelVectorize.h"
#include "audio/kernels/MKernels.h"
#include "platform/accelerate/MVectorDSP.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace MKERNEL_NS
{
  namespace
  {
    template<typename T>
    constexpr bool IsFloat = std::is_same_v<T, float>;

    /// −π/2 in the element type.
    template<typename T>
    T MinusHalfPi()
    {
      if constexpr (IsFloat<T>)
        return FloatFromBits(0xbfc90fdb);
      else
        return __builtin_bit_cast(double, std::uint64_t(0xbff921fb54442d18));
    }

    /// The 32-bit truncation of every lane or element, back in the element type.
    template<typename L>
    L TruncatedAsReal(L x)
    {
      if constexpr (std::is_arithmetic_v<L>)
        return L(TruncToInt32(x));
      else if constexpr (IsFloat<MScalarOf<L>>)
        return MLaneOps<L>::ToFloat(TruncToInt32(x));
      else
        return MLaneOps<L>::ToDouble(TruncToInt32(x));
    }

#if MKERNEL_WIDE
    /// The round-down instruction on every lane.
    inline MVec4F Floor(MVec4F x) { return {_mm_floor_ps(x.v)}; }
    inline MVec8F Floor(MVec8F x) { return {_mm256_floor_ps(x.v)}; }
    inline MVec2D Floor(MVec2D x) { return {_mm_floor_pd(x.v)}; }
    inline MVec4D Floor(MVec4D x) { return {_mm256_floor_pd(x.v)}; }

    template<typename L>
    L FusedMulAdd(L a, L b, L c)
    {
      return MLaneOps<L>::Fma(a, b, c);
    }
#endif

    /// y = k·h + y0 with k = trunc((x − x0)·s).
    template<typename T>
    struct StairsProcessor
    {
      T x0, y0, s, h;
      explicit StairsProcessor(MEnvelopeComputerItemData const& d)
        : x0(T(d.start)), y0(T(d.first)), s(T(d.third)), h(T(d.fourth))
      {
      }
      T operator()(T, T x) const { return MulAddAsBuild(TruncatedAsReal((x - x0) * s), h, y0); }
#if MKERNEL_WIDE
      template<typename L>
      L operator()(L, L x) const
      {
        return FusedMulAdd(TruncatedAsReal((x - Splat<L>(x0)) * Splat<L>(s)), Splat<L>(h), Splat<L>(y0));
      }
#endif
    };

    /// L0 where trunc((x − x0)·r) is even, L1 where odd; a failed conversion gives −2^31, even.
    template<typename T>
    struct PulsesProcessor
    {
      T x0, level0, level1, r;
      explicit PulsesProcessor(MEnvelopeComputerItemData const& d)
        : x0(T(d.start)), level0(T(d.first)), level1(T(d.second)), r(T(d.fourth))
      {
      }
      T operator()(T, T x) const { return (TruncToInt32((x - x0) * r) & 1) ? level1 : level0; }
#if MKERNEL_WIDE
      template<typename L>
      L operator()(L, L x) const
      {
        using O = MLaneOps<L>;
        auto const k = TruncToInt32((x - Splat<L>(x0)) * Splat<L>(r));
        return O::Select(O::IntNonZero(O::AndInt(k, 1)), Splat<L>(level1), Splat<L>(level0));
      }
#endif
    };

    /// y = (u − floor(u))·A + B with u = (x − x0)·s.
    template<typename T>
    struct SawProcessor
    {
      T x0, base, amplitude, s;
      explicit SawProcessor(MEnvelopeComputerItemData const& d)
        : x0(T(d.start)), base(T(d.first)), amplitude(T(d.second)), s(T(d.third))
      {
      }
      T operator()(T, T x) const
      {
        T const u = (x - x0) * s;
        return MulAddAsBuild(u - std::floor(u), amplitude, base);
      }
#if MKERNEL_WIDE
      template<typename L>
      L operator()(L, L x) const
      {
        L const u = (x - Splat<L>(x0)) * Splat<L>(s);
        return FusedMulAdd(u - Floor(u), Splat<L>(amplitude), Splat<L>(base));
      }
#endif
    };

    /// y = (1 − |2f − 1|)·A + B with f the fraction of u = (x − x0)·r.
    template<typename T>
    struct TrianglesProcessor
    {
      T x0, base, amplitude, r;
      explicit TrianglesProcessor(MEnvelopeComputerItemData const& d)
        : x0(T(d.start)), base(T(d.first)), amplitude(T(d.second)), r(T(d.fourth))
      {
      }
      T operator()(T, T x) const
      {
        T const u = (x - x0) * r;
        T const f = u - std::floor(u);
#if MKERNEL_WIDE
        T const t = std::fabs(MulAddAsBuild(f, T(2), T(-1))); // f·2 − 1 fused: the same value as (f + f) − 1
#else
        T const t = std::fabs((f + f) - T(1));
#endif
        return MulAddAsBuild(T(1) - t, amplitude, base);
      }
#if MKERNEL_WIDE
      template<typename L>
      L operator()(L, L x) const
      {
        using O = MLaneOps<L>;
        L const u = (x - Splat<L>(x0)) * Splat<L>(r);
        L const f = u - Floor(u);
        L const t = O::Abs(O::Fms(f, Splat<L>(2), Splat<L>(1)));
        return FusedMulAdd(Splat<L>(1) - t, Splat<L>(amplitude), Splat<L>(base));
      }
#endif
    };
  } // namespace

  /// y = sin((x − x0)·w − π/2)·A + M: the lane sine in the 8-wide builds' blocks, the library's elsewhere.
  template<typename T>
  struct MEnvelope_ItemSines_Processor
  {
    T x0, w, middle, amplitude;
    explicit MEnvelope_ItemSines_Processor(MEnvelopeComputerItemData const& d)
      : x0(T(d.start)), w(T(d.fourth)), middle(T(d.first)), amplitude(T(d.second))
    {
    }
    T operator()(T, T x) const
    {
      T const v = MulAddAsBuild(x - x0, w, MinusHalfPi<T>());
      return MulAddAsBuild(T(std::sin(v)), amplitude, middle);
    }
#if MKERNEL_WIDE
    template<typename L>
    L operator()(L, L x) const
    {
      L const v = FusedMulAdd(x - Splat<L>(x0), Splat<L>(w), Splat<L>(MinusHalfPi<T>()));
      return FusedMulAdd(LaneSin(v), Splat<L>(amplitude), Splat<L>(middle));
    }
#endif
  };

  namespace
  {
    /// out[i] = f(in[i]): the one-input template's blocks in the 8-wide builds, a plain loop in the Default build
    /// (whose lanes would round every step as the scalar form does).
    template<typename T, class P>
    void Map(P const& processor, T* out, T const* in, int count)
    {
#if MKERNEL_WIDE
      MVectorize1to1<T, 8>(processor, out, in, count);
#else
      for (int i = 0; i < count; ++i)
        out[i] = processor(out[i], in[i]);
#endif
    }

    /// Elements per block of the running forms: the widest float or double lanes of the build.
    template<typename T>
    constexpr int RunWidth = IsFloat<T> ? MWidestFloatLane::Width : MWidestDoubleLane::Width;

    /// out[i] = f(start + i·step) as running double sums: lane k starts at k·step + start (fused in the 8-wide
    /// builds) and advances by the block width times step; the samples after the last whole block restart at
    /// i·step + start and add step. Each position is rounded to T just before f.
    template<typename T, class F>
    void Running(T* out, double start, double step, int count, F const& f)
    {
      constexpr int width = RunWidth<T>;
      int i = 0;
      if (count >= width)
      {
#if MKERNEL_WIDE
        MVec4D const advance = MVec4D::Set1(double(width) * step);
        MVec4D low = Fma(MVec4D{_mm256_setr_pd(0.0, 1.0, 2.0, 3.0)}, MVec4D::Set1(step), MVec4D::Set1(start));
        if constexpr (IsFloat<T>)
        {
          MVec4D high = Fma(MVec4D{_mm256_setr_pd(4.0, 5.0, 6.0, 7.0)}, MVec4D::Set1(step), MVec4D::Set1(start));
          for (; count - i >= width; i += width)
          {
            MVec8F const x = {_mm256_set_m128(_mm256_cvtpd_ps(high.v), _mm256_cvtpd_ps(low.v))};
            f(x, x).Store(out + i);
            low = low + advance;
            high = high + advance;
          }
        }
        else
          for (; count - i >= width; i += width)
          {
            f(low, low).Store(out + i);
            low = low + advance;
          }
#else
        double const advance = double(width) * step;
        double lanes[width];
        for (int k = 0; k < width; ++k)
          lanes[k] = MulAddAsBuild(double(k), step, start);
        for (; count - i >= width; i += width)
          for (int k = 0; k < width; ++k)
          {
            T const x = T(lanes[k]);
            out[i + k] = f(x, x);
            lanes[k] += advance;
          }
#endif
      }
      double r = MulAddAsBuild(double(i), step, start);
      for (; i < count; ++i, r += step)
      {
        T const x = T(r);
        out[i] = f(x, x);
      }
    }

    /// The pulses' positions: in the 8-wide builds each block's positions are (i·step + start, fused) + k·step
    /// and the rest restart there; the Default build adds step sample by sample.
    template<typename T>
    void RunningPulses(MEnvelopeComputerItemData const& data, T* out, double start, double step, int count)
    {
      PulsesProcessor<T> const f(data);
      int i = 0;
#if MKERNEL_WIDE
      constexpr int width = RunWidth<T>;
      double offsets[width];
      offsets[0] = 0.0 * step;
      for (int k = 1; k < width; ++k)
        offsets[k] = k == 2 ? step + step : double(k) * step;
      MVec4D const low = MVec4D::Load(offsets);
      for (; count - i >= width; i += width)
      {
        MVec4D const first = MVec4D::Set1(MulAddAsBuild(double(i), step, start));
        if constexpr (IsFloat<T>)
        {
          MVec4D const high = MVec4D::Load(offsets + 4);
          MVec8F const x = {_mm256_set_m128(_mm256_cvtpd_ps((first + high).v), _mm256_cvtpd_ps((first + low).v))};
          f(x, x).Store(out + i);
        }
        else
        {
          MVec4D const x = first + low;
          f(x, x).Store(out + i);
        }
      }
      double r = MulAddAsBuild(double(i), step, start);
#else
      double r = start;
#endif
      for (; i < count; ++i, r += step)
      {
        T const x = T(r);
        out[i] = f(x, x);
      }
    }

    /// Stairs and sines write their positions into out first (the ramp kernel, or a fill of start where the step
    /// is below 1e-10 or NaN) and turn them into values in place.
    template<typename T, class P>
    void PositionsThenMap(MEnvelopeComputerItemData const& data, T* out, double start, double step, int count)
    {
      if (count <= 0)
        return;
      if (std::fabs(step) >= 1e-10)
      {
        if constexpr (IsFloat<T>)
          MArray_CopyIncreasing_FloatPtr(out, count, start, step);
        else
          MArray_CopyIncreasing_DoublePtr(out, count, start, step);
      }
      else
        MVectorDSP::Fill(T(start), out, count);
      Map(P(data), out, out, count);
    }

    /// The line from start and step in double: y0 = start·m + b and dy = step·m (fused where the build fuses),
    /// then running sums of dy from y0 like the positions, each stored rounded to T.
    template<typename T>
    void LinearRunning(MEnvelopeComputerItemData const& data, T* out, double start, double step, int count)
    {
      double const b = data.start, m = data.first;
      double const y0 = MulAddAsBuild(start, m, b);
      double const dy = step * m;
      if constexpr (IsFloat<T>)
      {
        constexpr int width = RunWidth<float>;
        int i = 0;
        if (count >= width)
        {
#if MKERNEL_WIDE
          MVec4D const advance = MVec4D::Set1(double(width) * dy);
          MVec4D low = Fma(MVec4D{_mm256_setr_pd(0.0, 1.0, 2.0, 3.0)}, MVec4D::Set1(dy), MVec4D::Set1(y0));
          MVec4D high = Fma(MVec4D{_mm256_setr_pd(4.0, 5.0, 6.0, 7.0)}, MVec4D::Set1(dy), MVec4D::Set1(y0));
          for (; count - i >= width; i += width)
          {
            _mm256_storeu_ps(out + i, _mm256_set_m128(_mm256_cvtpd_ps(high.v), _mm256_cvtpd_ps(low.v)));
            low = low + advance;
            high = high + advance;
          }
#else
          double const advance = double(width) * dy;
          double lanes[width];
          for (int k = 0; k < width; ++k)
            lanes[k] = MulAddAsBuild(double(k), dy, y0);
          for (; count - i >= width; i += width)
            for (int k = 0; k < width; ++k)
            {
              out[i + k] = float(lanes[k]);
              lanes[k] += advance;
            }
#endif
        }
        double r = MulAddAsBuild(double(i), dy, y0);
        for (; i < count; ++i, r += dy)
          out[i] = float(r);
      }
      else
        Running<double>(out, y0, dy, count, [](auto, auto y) { return y; });
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

// ---- Line ----------------------------------------------------------------------------------------------------------

void MKERNEL_NAME(MEnvelope_ItemLinear_GetIncreasing_Double)(MEnvelopeComputerItemData const& data, double* out,
                                                             double start, double step, int count)
{
  LinearRunning<double>(data, out, start, step, count);
}

void MKERNEL_NAME(MEnvelope_ItemLinear_GetIncreasing_Float)(MEnvelopeComputerItemData const& data, float* out,
                                                            double start, double step, int count)
{
  LinearRunning<float>(data, out, start, step, count);
}

void MKERNEL_NAME(MEnvelope_ItemLinear_GetByIndices_Double)(MEnvelopeComputerItemData const& data, double* out,
                                                            double const* x, int count)
{
  MArray_MultiplyThenAdd_DoublePtr(out, x, count, data.first, data.start);
}

void MKERNEL_NAME(MEnvelope_ItemLinear_GetByIndices_Float)(MEnvelopeComputerItemData const& data, float* out,
                                                           float const* x, int count)
{
  MArray_MultiplyThenAdd_FloatPtr(out, x, count, float(data.first), float(data.start));
}

// ---- Stairs and sines: positions written first, values in place ----------------------------------------------------

#define MENVELOPE_IN_PLACE_KERNELS(Kind, Processor)                                                                    \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetIncreasing_Double)(MEnvelopeComputerItemData const& data, double* out,   \
                                                                  double start, double step, int count)                \
  {                                                                                                                    \
    PositionsThenMap<double, Processor<double>>(data, out, start, step, count);                                        \
  }                                                                                                                    \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetIncreasing_Float)(MEnvelopeComputerItemData const& data, float* out,     \
                                                                 double start, double step, int count)                 \
  {                                                                                                                    \
    PositionsThenMap<float, Processor<float>>(data, out, start, step, count);                                          \
  }                                                                                                                    \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetByIndices_Double)(MEnvelopeComputerItemData const& data, double* out,    \
                                                                 double const* x, int count)                           \
  {                                                                                                                    \
    Map(Processor<double>(data), out, x, count);                                                                       \
  }                                                                                                                    \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetByIndices_Float)(MEnvelopeComputerItemData const& data, float* out,      \
                                                                float const* x, int count)                             \
  {                                                                                                                    \
    Map(Processor<float>(data), out, x, count);                                                                        \
  }

MENVELOPE_IN_PLACE_KERNELS(Stairs, StairsProcessor)
MENVELOPE_IN_PLACE_KERNELS(Sines, MEnvelope_ItemSines_Processor)
#undef MENVELOPE_IN_PLACE_KERNELS

// ---- Pulses, saw, triangles: each position made and used at once ---------------------------------------------------

void MKERNEL_NAME(MEnvelope_ItemPulses_GetIncreasing_Double)(MEnvelopeComputerItemData const& data, double* out,
                                                             double start, double step, int count)
{
  RunningPulses<double>(data, out, start, step, count);
}

void MKERNEL_NAME(MEnvelope_ItemPulses_GetIncreasing_Float)(MEnvelopeComputerItemData const& data, float* out,
                                                            double start, double step, int count)
{
  RunningPulses<float>(data, out, start, step, count);
}

#define MENVELOPE_RUNNING_KERNELS(Kind, Processor)                                                                     \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetIncreasing_Double)(MEnvelopeComputerItemData const& data, double* out,   \
                                                                  double start, double step, int count)                \
  {                                                                                                                    \
    Running<double>(out, start, step, count, Processor<double>(data));                                                 \
  }                                                                                                                    \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetIncreasing_Float)(MEnvelopeComputerItemData const& data, float* out,     \
                                                                 double start, double step, int count)                 \
  {                                                                                                                    \
    Running<float>(out, start, step, count, Processor<float>(data));                                                   \
  }

MENVELOPE_RUNNING_KERNELS(Saw, SawProcessor)
MENVELOPE_RUNNING_KERNELS(Triangles, TrianglesProcessor)
#undef MENVELOPE_RUNNING_KERNELS

#define MENVELOPE_MAPPED_KERNELS(Kind, Processor)                                                                      \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetByIndices_Double)(MEnvelopeComputerItemData const& data, double* out,    \
                                                                 double const* x, int count)                           \
  {                                                                                                                    \
    Map(Processor<double>(data), out, x, count);                                                                       \
  }                                                                                                                    \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetByIndices_Float)(MEnvelopeComputerItemData const& data, float* out,      \
                                                                float const* x, int count)                             \
  {                                                                                                                    \
    Map(Processor<float>(data), out, x, count);                                                                        \
  }

MENVELOPE_MAPPED_KERNELS(Pulses, PulsesProcessor)
MENVELOPE_MAPPED_KERNELS(Saw, SawProcessor)
MENVELOPE_MAPPED_KERNELS(Triangles, TrianglesProcessor)
#undef MENVELOPE_MAPPED_KERNELS
