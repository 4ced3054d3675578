// Matrix product, moving average and spectral slope kernels, one source for the three builds. The matrix product
// sums in a different order in each build width; the moving average and the slope are scalar double arithmetic,
// identical in every build.
#include "audio/kernels/MKernelLanes.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>
#include <type_traits>

namespace MKERNEL_NS
{
  namespace
  {
    using Lane = MWidestFloatLane;

#if MKERNEL_WIDE
    // From this size on, the 8-wide builds keep one partial sum per residue of k modulo 32.
    constexpr std::ptrdiff_t PartialSums = 32;

    // The 8-wide builds compute a block of R rows of one lane of columns at a time: every load of the right matrix
    // serves R rows, and the R independent sums keep the multiply-add units busy where one row's chain would wait
    // on each fused step. Each output is still summed in its own fixed order.

    /// Below PartialSums: one fused multiply-add per term, k increasing.
    template <int R>
    void FusedRows(float* out, float const* a, float const* b, std::ptrdiff_t n)
    {
      Lane acc[R];
#pragma GCC unroll 8
      for (int r = 0; r < R; ++r)
        acc[r] = Splat<Lane>(0.0f);
      for (std::ptrdiff_t k = 0; k < n; ++k)
      {
        Lane const t = Load<Lane>(b + k * n);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
          acc[r] = MulAddAsBuild(t, Splat<Lane>(a[r * n + k]), acc[r]);
      }
#pragma GCC unroll 8
      for (int r = 0; r < R; ++r)
        acc[r].Store(out + r * n);
    }

    /// From PartialSums on, for R rows and C neighbouring lanes of columns: the partial sum of each residue is built
    /// on its own, one residue after the other in the order the reduction tree consumes them, so only five sums per
    /// output are live at once instead of 32. Blocks is the number of whole blocks of 32 terms when the caller
    /// knows it (straight-line code, no loop per residue), 0 when it does not.
    template <int R, int C, int Blocks>
    [[gnu::flatten]] void PartialSumRows(float* out, float const* a, float const* b, std::ptrdiff_t n)
    {
      constexpr int O = R * C; // outputs, row-major: o = r·C + c
      std::ptrdiff_t const whole = Blocks ? Blocks * PartialSums : n / PartialSums * PartialSums;
      // Adds the term k of every output to p (fused).
      auto term = [&](std::ptrdiff_t k, Lane* p) {
        Lane t[C];
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c)
          t[c] = Load<Lane>(b + k * n + c * Lane::Width);
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r)
        {
          Lane const f = Splat<Lane>(a[r * n + k]);
#pragma GCC unroll 4
          for (int c = 0; c < C; ++c)
            p[r * C + c] = MulAddAsBuild(t[c], f, p[r * C + c]);
        }
      };
      // p = sum over whole blocks of the terms with k ≡ residue (mod 32), fused in increasing k.
      auto part = [&](std::ptrdiff_t residue, Lane* p) {
#pragma GCC unroll 8
        for (int o = 0; o < O; ++o)
          p[o] = Splat<Lane>(0.0f);
#pragma GCC unroll 4
        for (std::ptrdiff_t k = residue; k < whole; k += PartialSums)
          term(k, p);
      };
      auto add = [](Lane* to, Lane const* from) {
#pragma GCC unroll 8
        for (int o = 0; o < O; ++o)
          to[o] = to[o] + from[o];
      };
      // y[m] = ((part[8 + m] + part[m]) + part[16 + m]) + part[24 + m].
      auto y = [&](std::ptrdiff_t m, Lane* s) {
        Lane p[O];
        part(8 + m, s);
        part(m, p);
        add(s, p);
        part(16 + m, p);
        add(s, p);
        part(24 + m, p);
        add(s, p);
        // The next residues' loads go through a pointer that depends on these sums, so the compiler cannot start
        // all 32 independent products at once and spill them: the live sums stay within the registers.
#pragma GCC unroll 8
        for (int o = 0; o < O; ++o)
          asm("" : "+r"(b) : "x"(s[o].v));
      };
      // acc = ((y0 + y4) + (y2 + y6)) + ((y1 + y5) + (y3 + y7)).
      Lane left[O], u[O], v[O], w[O];
      y(0, u);
      y(4, w);
      add(u, w);
      y(2, v);
      y(6, w);
      add(v, w);
      add(u, v);
#pragma GCC unroll 8
      for (int o = 0; o < O; ++o)
        left[o] = u[o];
      y(1, u);
      y(5, w);
      add(u, w);
      y(3, v);
      y(7, w);
      add(v, w);
      add(u, v);
      add(left, u);
      for (std::ptrdiff_t k = whole; k < n; ++k)
        term(k, left);
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c)
          left[r * C + c].Store(out + r * n + c * Lane::Width);
    }

    /// PartialSumRows with the block count fixed where it is small.
    template <int R, int C>
    void PartialSumRowsOf(float* out, float const* a, float const* b, std::ptrdiff_t n)
    {
      if (n < 2 * PartialSums)
        PartialSumRows<R, C, 1>(out, a, b, n);
      else if (n < 3 * PartialSums)
        PartialSumRows<R, C, 2>(out, a, b, n);
      else
        PartialSumRows<R, C, 0>(out, a, b, n);
    }

    /// Rows i .. i + R − 1 of the result: whole lanes of columns in blocks, the remaining columns one by one.
    template <int R>
    void Rows(float* result, float const* matrixA, float const* matrixB, std::ptrdiff_t n, std::ptrdiff_t i);
#endif

    /// Dot products of row `a` of the left matrix with the columns starting at `b` of the right one (one column
    /// for float, Lane::Width neighbouring columns for a lane): sum over k of a[k]·b[k·size].
    template <typename T>
    T Dot(float const* a, float const* b, std::ptrdiff_t size)
    {
      auto term = [&](std::ptrdiff_t k) { return Load<T>(b + k * size); };
#if MKERNEL_WIDE
      std::ptrdiff_t k = 0;
      T acc = Splat<T>(0.0f);
      if (size >= PartialSums)
      {
        T part[PartialSums];
        for (T& p : part)
          p = Splat<T>(0.0f);
        for (; size - k >= PartialSums; k += PartialSums)
          for (std::ptrdiff_t r = 0; r < PartialSums; ++r)
            part[r] = MulAddAsBuild(term(k + r), Splat<T>(a[k + r]), part[r]);
        // A fixed reduction tree: residues 8 apart first, then the eight lanes pairwise.
        T y[8];
        for (int m = 0; m < 8; ++m)
          y[m] = ((part[8 + m] + part[m]) + part[16 + m]) + part[24 + m];
        acc = ((y[0] + y[4]) + (y[2] + y[6])) + ((y[1] + y[5]) + (y[3] + y[7]));
      }
      for (; k < size; ++k)
        acc = MulAddAsBuild(term(k), Splat<T>(a[k]), acc);
      return acc;
#else
      T acc = Splat<T>(0.0f);
      std::ptrdiff_t k = 0;
      for (; size - k >= 4; k += 4)
      {
        T p0 = Splat<T>(a[k]) * term(k), p1 = Splat<T>(a[k + 1]) * term(k + 1);
        T p2 = Splat<T>(a[k + 2]) * term(k + 2), p3 = Splat<T>(a[k + 3]) * term(k + 3);
        acc = p3 + ((p2 + p1) + (acc + p0));
      }
      for (; k < size; ++k)
        acc = acc + Splat<T>(a[k]) * term(k);
      return acc;
#endif
    }

#if MKERNEL_WIDE
    template <int R>
    void Rows(float* result, float const* matrixA, float const* matrixB, std::ptrdiff_t n, std::ptrdiff_t i)
    {
      float const* a = matrixA + i * n;
      float* out = result + i * n;
      std::ptrdiff_t j = 0;
      if (n < PartialSums)
        for (; n - j >= Lane::Width; j += Lane::Width)
          FusedRows<R>(out + j, a, matrixB + j, n);
      else
      {
        for (; n - j >= 2 * Lane::Width; j += 2 * Lane::Width)
          PartialSumRowsOf<R, 2>(out + j, a, matrixB + j, n);
        for (; n - j >= Lane::Width; j += Lane::Width)
          PartialSumRowsOf<R, 1>(out + j, a, matrixB + j, n);
      }
      for (; j < n; ++j)
        for (int r = 0; r < R; ++r)
          out[r * n + j] = Dot<float>(a + r * n, matrixB + j, n);
    }
#endif
  }
}

using namespace MKERNEL_NS;

void MKERNEL_NAME(MArray_MatrixMultiply_Float)(float* result, float const* matrixA, float const* matrixB, int size)
{
  if (size <= 0)
    return;
  std::ptrdiff_t n = size;
#if MKERNEL_WIDE
  std::ptrdiff_t i = 0;
  if (n < PartialSums)
  {
    for (; n - i >= 8; i += 8)
      Rows<8>(result, matrixA, matrixB, n, i);
    for (; n - i >= 4; i += 4)
      Rows<4>(result, matrixA, matrixB, n, i);
  }
  for (; i < n; ++i)
    Rows<1>(result, matrixA, matrixB, n, i);
#else
  // Neighbouring columns share every load of the left row, so a lane computes Lane::Width outputs of one row.
  for (std::ptrdiff_t i = 0; i < n; ++i)
  {
    float const* a = matrixA + i * n;
    float* out = result + i * n;
    std::ptrdiff_t j = 0;
    for (; n - j >= Lane::Width; j += Lane::Width)
      Dot<Lane>(a, matrixB + j, n).Store(out + j);
    for (; j < n; ++j)
      out[j] = Dot<float>(a, matrixB + j, n);
  }
#endif
}

void MKERNEL_NAME(MArray_MovingAverage_Float)(float* dst, float const* src, int count, int window, char clampNegative)
{
  if (count <= 0)
    return;
  // Callers pass at least 1; a smaller window would drive the running-sum indices outside the array.
  window = std::max(window, 1);
  // 64-bit indices: i + hi may exceed the int range when the window is huge.
  long long const n = count, lo = window / 2, hi = window - lo;
  // One running double sum of the window around i, updated by the element entering and the one leaving; in the
  // long middle stretch four updates are grouped in lanes, so the sum waits on one addition per four outputs
  // instead of one per output (a double's rounding, far below the float result's).
  double total = MVectorDSP::Sum(src, static_cast<int>(std::min(hi, n)));
  // Missing neighbours at the ends count as 0: every sum is divided by the full width. The scale and the clamp are
  // applied as each output is stored (the same float operations as separate passes, so the same bits).
  float const scale = static_cast<float>(1.0 / window);
  bool const clamp = clampNegative != 0;
  auto const put = [scale, clamp](double sum) noexcept
  {
    float const v = static_cast<float>(sum) * scale;
    return clamp && v < 0.0f ? 0.0f : v;
  };
  if (window <= n)
  {
    long long i = 0;
    for (; i < lo; ++i)
    {
      dst[i] = put(total);
      total += static_cast<double>(src[i + hi]);
    }
    {
      // Four outputs at a time in lanes: the four differences, their running sums within the group in two shifted
      // additions (c3 = (d1 + d2) + d0, c4 = (d2 + d3) + (d0 + d1): a double's rounding), the sum before each
      // output, and the group's total added to the running sum. The same lane operations in every build.
      using D4 = double __attribute__((vector_size(32)));
      using F4 = float __attribute__((vector_size(16)));
      D4 const zero = {0.0, 0.0, 0.0, 0.0};
      F4 const scale4 = {scale, scale, scale, scale}, zeroF = {0.0f, 0.0f, 0.0f, 0.0f};
      D4 run = {total, total, total, total};
      for (; i + 4 <= n - hi; i += 4)
      {
        F4 entering, leaving;
        __builtin_memcpy(&entering, src + i + hi, sizeof entering);
        __builtin_memcpy(&leaving, src + i - lo, sizeof leaving);
        D4 const d = __builtin_convertvector(entering, D4) - __builtin_convertvector(leaving, D4);
        D4 const pairs = d + __builtin_shufflevector(d, zero, 4, 0, 1, 2);
        D4 const sums = pairs + __builtin_shufflevector(pairs, zero, 4, 4, 0, 1);
        D4 const before = run + __builtin_shufflevector(sums, zero, 4, 0, 1, 2);
        F4 v = __builtin_convertvector(before, F4) * scale4;
        if (clamp)
          v = v < zeroF ? zeroF : v;
        __builtin_memcpy(dst + i, &v, sizeof v);
        run = run + __builtin_shufflevector(sums, sums, 3, 3, 3, 3);
      }
      total = run[0];
    }
    for (; i < n - hi; ++i)
    {
      dst[i] = put(total);
      total += static_cast<double>(src[i + hi]) - static_cast<double>(src[i - lo]);
    }
    for (; i < n; ++i)
    {
      dst[i] = put(total);
      total -= static_cast<double>(src[i - lo]);
    }
  }
  else
  {
    // The window is wider than the array: it is clipped at both ends, one element in or out at a time. B: the sum
    // of the up to lo elements before i; F: the sum of the up to hi elements from i on.
    double back = 0.0, front = total;
    for (long long i = 0; i < n; ++i)
    {
      dst[i] = put(back + front);
      back += src[i];
      if (i - lo >= 0)
        back -= src[i - lo];
      front -= src[i];
      if (i + hi < n)
        front += src[i + hi];
    }
  }
}

void MKERNEL_NAME(MArray_SlopeLog_Float)(float* dst, float const* src, int count, double ratio)
{
  // Powers of the ratio by repeated multiplication, not recomputed per element.
  double gain = 1.0;
  for (int i = 0; i < count; ++i)
  {
    dst[i] = static_cast<float>(static_cast<double>(src[i]) * gain);
    gain *= ratio;
  }
}
