#include "audio/saturation/MActivations.h"

#include <cmath>
#include <immintrin.h>

namespace activations
{
  constinit ActivationTanh _TANH;
  constinit ActivationHardTanh _HARD_TANH;
  constinit ActivationFastTanh _FAST_TANH;
  constinit ActivationReLU _RELU;
  constinit ActivationSigmoid _SIGMOID;

  namespace
  {
    constexpr float A0 = 2.455507516860962f;
    constexpr float A1 = 0.8932298421859741f;
    constexpr float A2 = 0.8212266564369202f;
    constexpr float B0 = 2.445066452026367f;
    constexpr float B1 = 0.8146427273750305f;
    // Beyond this magnitude the approximation has long converged (to float precision), while x² and x³ would
    // overflow and turn an infinite input into inf / inf = NaN.
    constexpr float FastTanhLimit = 1e9f;

    float ClampFastTanh(float x) noexcept
    {
      return x > FastTanhLimit ? FastTanhLimit : (x < -FastTanhLimit ? -FastTanhLimit : x);
    }

    // q = N·r + (N − D·N·r)·r: one Newton step on the reciprocal estimate r of 1/D.
    __m128 DivideRefined(__m128 n, __m128 d) noexcept
    {
      __m128 r = _mm_rcp_ps(d);
      __m128 nr = _mm_mul_ps(n, r);
      return _mm_add_ps(nr, _mm_mul_ps(_mm_sub_ps(n, _mm_mul_ps(d, nr)), r));
    }

    // Built at the first lookup or at load, whichever comes first, so lookups from other units' load-time code
    // find it whole whatever the order of initialisation.
    std::unordered_map<std::string, Activation*>& Registry()
    {
      static std::unordered_map<std::string, Activation*> registry = []
      {
        std::unordered_map<std::string, Activation*> map;
        map.max_load_factor(1.0f);
        map.emplace("Tanh", &_TANH);
        map.emplace("Hardtanh", &_HARD_TANH);
        map.emplace("Fasttanh", &_FAST_TANH);
        map.emplace("ReLU", &_RELU);
        map.emplace("Sigmoid", &_SIGMOID);
        return map;
      }();
      return registry;
    }

    [[maybe_unused]] auto const& FilledAtLoad = Registry();
  } // namespace

  std::unordered_map<std::string, Activation*> const& Activation::GetRegistry()
  {
    return Registry();
  }

  Activation* Activation::get_activation(std::string const& name)
  {
    auto const& registry = Registry();
    auto found = registry.find(name);
    return found == registry.end() ? nullptr : found->second;
  }

  void ActivationTanh::apply(float* data, long count)
  {
    for (long i = 0; i < count; ++i)
      data[i] = std::tanh(data[i]);
  }

  void ActivationHardTanh::apply(float* data, long count)
  {
    for (long i = 0; i < count; ++i)
    {
      float x = data[i];
      data[i] = x > 1.0f ? 1.0f : (x >= -1.0f ? x : -1.0f); // NaN fails both tests: −1
    }
  }

  void ActivationReLU::apply(float* data, long count)
  {
    for (long i = 0; i < count; ++i)
      data[i] = data[i] > 0.0f ? data[i] : 0.0f;
  }

  float ActivationFastTanh::Scalar(float x) noexcept
  {
    x = ClampFastTanh(x);
    float a = std::fabs(x);
    float x2 = x * x;
    float n = x * (A0 + A0 * a + (A1 + A2 * a) * x2);
    float d = B0 + std::fabs(x + B1 * x * a) * (B0 + x2);
    return n / d;
  }

  void ActivationFastTanh::apply(float* data, long count)
  {
    long i = 0;
    __m128 const limit = _mm_set1_ps(FastTanhLimit);
    __m128 const negLimit = _mm_set1_ps(-FastTanhLimit);
    __m128 const absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 const a0 = _mm_set1_ps(A0), a1 = _mm_set1_ps(A1), a2 = _mm_set1_ps(A2);
    __m128 const b0 = _mm_set1_ps(B0), b1 = _mm_set1_ps(B1);
    for (; i + 4 <= count; i += 4)
    {
      // min(limit, x) then max(−limit, ·) keeps a NaN (SSE min and max return their second operand on NaN).
      __m128 x = _mm_max_ps(negLimit, _mm_min_ps(limit, _mm_loadu_ps(data + i)));
      __m128 a = _mm_and_ps(x, absMask);
      __m128 x2 = _mm_mul_ps(x, x);
      __m128 n = _mm_mul_ps(
          x, _mm_add_ps(_mm_add_ps(a0, _mm_mul_ps(a0, a)), _mm_mul_ps(_mm_add_ps(a1, _mm_mul_ps(a2, a)), x2)));
      __m128 d = _mm_add_ps(
          b0, _mm_mul_ps(_mm_and_ps(_mm_add_ps(x, _mm_mul_ps(_mm_mul_ps(b1, x), a)), absMask), _mm_add_ps(b0, x2)));
      _mm_storeu_ps(data + i, DivideRefined(n, d));
    }
    for (; i < count; ++i)
      data[i] = Scalar(data[i]);
  }

  void ActivationSigmoid::apply(float* data, long count)
  {
    long i = 0;
    __m128 const one = _mm_set1_ps(1.0f);
    __m128 const infinity = _mm_set1_ps(INFINITY);
    for (; i + 4 <= count; i += 4)
    {
      alignas(16) float e[4];
      for (int k = 0; k < 4; ++k)
        e[k] = std::exp(-data[i + k]);
      __m128 d = _mm_add_ps(one, _mm_load_ps(e));
      // Where e^(−x) overflowed, the estimate is 0 and the Newton step would make ∞·0 = NaN; the value is 0.
      __m128 q = _mm_and_ps(DivideRefined(one, d), _mm_cmpneq_ps(d, infinity));
      _mm_storeu_ps(data + i, q);
    }
    for (; i < count; ++i)
      data[i] = 1.0f / (1.0f + std::exp(-data[i]));
  }
} // namespace activations
