// Envelope segment kernels, one source for the three builds: plain loops over one per-sample function per kind and
// type (see MEnvelopeSegmentsStems.h), the same arithmetic as the items' single-value Get.
#include "audio/kernels/MKernelLanes.h"
#include "audio/kernels/MKernels.h"

#include <cmath>

namespace MKERNEL_NS
{
  namespace
  {
    constexpr double HalfPi = 1.5707963267948966;

    /// The record's values in the computing type T.
    template<typename T>
    struct Values
    {
      T start, first, second, third, fourth;
      explicit Values(MEnvelopeComputerItemData const& d)
        : start(T(d.start)), first(T(d.first)), second(T(d.second)), third(T(d.third)), fourth(T(d.fourth))
      {
      }
    };

    template<typename T>
    T Fraction(T t)
    {
      return t - std::floor(t);
    }

    struct Linear
    {
      template<typename T>
      static T Value(Values<T> const& v, T x) { return v.first * x + v.start; }
    };
    struct Stairs
    {
      template<typename T>
      static T Value(Values<T> const& v, T x) { return v.first + v.fourth * T(TruncToInt32((x - v.start) * v.third)); }
    };
    struct Pulses
    {
      template<typename T>
      static T Value(Values<T> const& v, T x) { return (TruncToInt32((x - v.start) * v.fourth) & 1) ? v.second : v.first; }
    };
    struct Saw
    {
      template<typename T>
      static T Value(Values<T> const& v, T x) { return v.first + v.second * Fraction((x - v.start) * v.third); }
    };
    struct Triangles
    {
      template<typename T>
      static T Value(Values<T> const& v, T x)
      {
        T u = std::fabs(T(2) * Fraction((x - v.start) * v.fourth) - T(1));
        return v.first + v.second * (T(1) - u);
      }
    };
    struct Sines
    {
      template<typename T>
      static T Value(Values<T> const& v, T x) { return std::sin((x - v.start) * v.fourth - T(HalfPi)) * v.second + v.first; }
    };

    template<class Kind, typename T>
    void Increasing(MEnvelopeComputerItemData const& data, T* out, double start, double step, int count)
    {
      Values<T> const v(data);
      for (int i = 0; i < count; ++i)
        out[i] = Kind::Value(v, T(start + double(i) * step));
    }

    template<class Kind, typename T>
    void ByIndices(MEnvelopeComputerItemData const& data, T* out, T const* x, int count)
    {
      Values<T> const v(data);
      for (int i = 0; i < count; ++i)
        out[i] = Kind::Value(v, x[i]);
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

#define MENVELOPE_SEGMENT_DEFINITIONS(Kind)                                                                            \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetIncreasing_Double)(MEnvelopeComputerItemData const& data, double* out,   \
                                                                  double start, double step, int count)                \
  {                                                                                                                    \
    Increasing<Kind, double>(data, out, start, step, count);                                                           \
  }                                                                                                                    \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetByIndices_Double)(MEnvelopeComputerItemData const& data, double* out,    \
                                                                 double const* x, int count)                           \
  {                                                                                                                    \
    ByIndices<Kind, double>(data, out, x, count);                                                                      \
  }                                                                                                                    \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetByIndices_Float)(MEnvelopeComputerItemData const& data, float* out,      \
                                                                float const* x, int count)                             \
  {                                                                                                                    \
    ByIndices<Kind, float>(data, out, x, count);                                                                       \
  }

MENVELOPE_SEGMENT_DEFINITIONS(Linear)
MENVELOPE_SEGMENT_DEFINITIONS(Stairs)
MENVELOPE_SEGMENT_DEFINITIONS(Pulses)
MENVELOPE_SEGMENT_DEFINITIONS(Saw)
MENVELOPE_SEGMENT_DEFINITIONS(Triangles)
MENVELOPE_SEGMENT_DEFINITIONS(Sines)
#undef MENVELOPE_SEGMENT_DEFINITIONS

// The line's increasing float form computes in double and rounds the result only.
void MKERNEL_NAME(MEnvelope_ItemLinear_GetIncreasing_Float)(MEnvelopeComputerItemData const& data, float* out,
                                                            double start, double step, int count)
{
  Values<double> const v(data);
  for (int i = 0; i < count; ++i)
    out[i] = float(Linear::Value(v, start + double(i) * step));
}

#define MENVELOPE_SEGMENT_INCREASING_FLOAT(Kind)                                                                       \
  void MKERNEL_NAME(MEnvelope_Item##Kind##_GetIncreasing_Float)(MEnvelopeComputerItemData const& data, float* out,     \
                                                                 double start, double step, int count)                 \
  {                                                                                                                    \
    Increasing<Kind, float>(data, out, start, step, count);                                                            \
  }
MENVELOPE_SEGMENT_INCREASING_FLOAT(Stairs)
MENVELOPE_SEGMENT_INCREASING_FLOAT(Pulses)
MENVELOPE_SEGMENT_INCREASING_FLOAT(Saw)
MENVELOPE_SEGMENT_INCREASING_FLOAT(Triangles)
MENVELOPE_SEGMENT_INCREASING_FLOAT(Sines)
#undef MENVELOPE_SEGMENT_INCREASING_FLOAT
