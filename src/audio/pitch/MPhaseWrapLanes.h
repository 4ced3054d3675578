#pragma once
// The phase wrap φ − 2π·((⌊|φ|/π⌋ + 1) div 2)·(φ < 0 ? −1 : 1) of the frame analysis and synthesis, in two lanes
// of doubles with the scalar form's bits. A chain of some ten dependent operations per phase, and the sign a
// branch that random phases mispredict: in lanes the sign goes on as a bit (the product by −1 only flips it; −0
// keeps the positive step, as φ < 0 is false for it).
#include <immintrin.h>

namespace MPhaseWrapLanes
{
  /// |φ|/π of both lanes, through the reciprocal as the scalar forms take it.
  inline __m128d TurnsOfPi(__m128d phase) noexcept
  {
    __m128d const magnitudeBits = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    return _mm_mul_pd(_mm_and_pd(phase, magnitudeBits), _mm_set1_pd(1.0 / 3.141592653589793));
  }

  /// Whether both lanes' |φ|/π lie below 2^30, where a 32-bit truncation gives what a 64-bit one does and the
  /// increment cannot overflow (false for an infinity or a NaN: the caller takes its scalar form).
  inline bool InRange(__m128d turnsOfPi) noexcept
  {
    return _mm_movemask_pd(_mm_cmplt_pd(turnsOfPi, _mm_set1_pd(1073741824.0))) == 3;
  }

  /// The wrapped phases, for lanes InRange accepted.
  inline __m128d Wrap(__m128d phase, __m128d turnsOfPi) noexcept
  {
    __m128i const j = _mm_cvttpd_epi32(turnsOfPi);
    __m128d const turns = _mm_cvtepi32_pd(_mm_srai_epi32(_mm_add_epi32(j, _mm_set1_epi32(1)), 1));
    __m128d const signBit = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(0x8000000000000000ull)));
    __m128d const step = _mm_xor_pd(_mm_mul_pd(_mm_set1_pd(2.0 * 3.141592653589793), turns),
                                    _mm_and_pd(_mm_cmplt_pd(phase, _mm_setzero_pd()), signBit));
    return _mm_sub_pd(phase, step);
  }
} // namespace MPhaseWrapLanes
