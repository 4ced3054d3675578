// Fourth-order section kernels (two biquads of a chain fused into one section), one source for the three builds.
#include "audio/kernels/MFilterKernelOps.h"
#include "audio/kernels/MKernelBuild.h"
#include "kernel/threads/MLock.h"

namespace MKERNEL_NS
{
  namespace
  {
    using namespace FilterOps;

    /// Σ g[m]·c[base + j − m] for m = 0 … j, from the m = 0 term (g[0] = 1) up: the weight in y[k + j] of the
    /// quantity whose coefficients are c, g being the impulse response of the feedback part.
    double Weight(double const* g, double const* c, int base, int j)
    {
      double sum = c[base + j];
      for (int m = 1; m <= j; ++m)
        sum = MulAddAsBuild(g[m], c[base + j - m], sum);
      return sum;
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;
using namespace MKERNEL_NS::FilterOps;

void MKERNEL_NAME(MFilterOrder4Initialize)(MFilterOrder4& order4, MFilter const& first, MFilter const& second)
{
  MFilter const& f = first;
  MFilter const& s = second;
  order4.B0 = s.B0 * f.B0;
  order4.B4 = s.B2 * f.B2;
  order4.A1 = s.A1 + f.A1;
  order4.A4 = -f.A2 * s.A2;
#if MKERNEL_WIDE
  order4.B1 = MulAddAsBuild(f.B0, s.B1, s.B0 * f.B1);
  order4.B2 = MulAddAsBuild(f.B0, s.B2, MulAddAsBuild(s.B1, f.B1, s.B0 * f.B2));
  order4.B3 = MulAddAsBuild(f.B1, s.B2, s.B1 * f.B2);
  order4.A2 = MulAddAsBuild(-f.A1, s.A1, s.A2 + f.A2);
  order4.A3 = MulAddAsBuild(-f.A2, s.A1, -f.A1 * s.A2);
#else
  order4.B1 = s.B0 * f.B1 + f.B0 * s.B1;
  order4.B2 = (s.B1 * f.B1 + s.B0 * f.B2) + f.B0 * s.B2;
  order4.B3 = s.B1 * f.B2 + f.B1 * s.B2;
  order4.A2 = (s.A2 + f.A2) - f.A1 * s.A1;
  order4.A3 = -f.A1 * s.A2 - f.A2 * s.A1;
#endif
  order4.Changed = true;
}

void MKERNEL_NAME(MFilterOrder4UpdateArrays)(MFilterOrder4& order4)
{
  // b[t] and a[t] are zero beyond t = 4; a[0] is never read.
  double const b[8] = {order4.B0, order4.B1, order4.B2, order4.B3, order4.B4, 0.0, 0.0, 0.0};
  double const a[8] = {0.0, order4.A1, order4.A2, order4.A3, order4.A4, 0.0, 0.0, 0.0};
  double g[4] = {1.0, a[1], 0.0, 0.0};
  for (int m = 2; m < 4; ++m)
  {
    double sum = a[1] * g[m - 1];
    for (int t = 2; t <= m; ++t)
      sum = MulAddAsBuild(a[t], g[m - t], sum);
    g[m] = sum;
  }
  double* const arrays = AlignedStart(order4.ArrayStorage);
  for (int j = 0; j < 4; ++j)
  {
    for (int i = 1; i <= 4; ++i)
    {
      arrays[(i - 1) * 4 + j] = Weight(g, b, i, j); // x[k−i]
      arrays[(7 + i) * 4 + j] = Weight(g, a, i, j); // y[k−i]
    }
    for (int i = 0; i < 4; ++i) // x[k+i]: shifted copies of the section's impulse response
      arrays[(4 + i) * 4 + j] = j >= i ? Weight(g, b, 0, j - i) : 0.0;
  }
  order4.Arrays = arrays;
  order4.Changed = false;
}

void MKERNEL_NAME(MFilterOrder4ProcessSamplesBlock4)(MFilterOrder4& order4, MFilterOrder4State& state, double* samples,
                                                     int count)
{
#if !MKERNEL_WIDE
  // Straight from the coefficients: no block vectors, so no lock either.
  if (count <= 0)
    return;
  Order4BlockStep const step(order4);
  Order4History h = Order4History::From(state);
  for (int n = 0; n < count; ++n)
    samples[n] = step(h, samples[n]);
  h.To(state);
#else
  {
    // Concurrent calls on one section (each with its own state) refresh the vectors one at a time; the blocks
    // below only read them.
    MPlatform::SpinLock(order4.ArraysLock);
    MSpinLocker const held(&order4.ArraysLock);
    if (order4.Changed)
      MFilterOrder4UpdateArraysPtr(order4);
  }
  int const blocks = count > 0 ? count & ~3 : 0;
  if (blocks == 0)
    return;
  double const* const w = order4.Arrays;
  V const xState1 = _mm256_load_pd(w), xState2 = _mm256_load_pd(w + 4), xState3 = _mm256_load_pd(w + 8),
          xState4 = _mm256_load_pd(w + 12);
  V const xIn0 = _mm256_load_pd(w + 16), xIn1 = _mm256_load_pd(w + 20), xIn2 = _mm256_load_pd(w + 24),
          xIn3 = _mm256_load_pd(w + 28);
  V const yState1 = _mm256_load_pd(w + 32), yState2 = _mm256_load_pd(w + 36), yState3 = _mm256_load_pd(w + 40),
          yState4 = _mm256_load_pd(w + 44);
  V x1 = _mm256_set1_pd(state.X1), x2 = _mm256_set1_pd(state.X2), x3 = _mm256_set1_pd(state.X3),
    x4 = _mm256_set1_pd(state.X4);
  V y1 = _mm256_set1_pd(state.Y1), y2 = _mm256_set1_pd(state.Y2), y3 = _mm256_set1_pd(state.Y3),
    y4 = _mm256_set1_pd(state.Y4);
  V x = _mm256_setzero_pd(), y = _mm256_setzero_pd();
  for (int k = 0; k < blocks; k += 4)
  {
    x = _mm256_load_pd(samples + k);
    V acc = _mm256_mul_pd(xIn0, Broadcast<0>(x));
    acc = _mm256_fmadd_pd(xIn1, Broadcast<1>(x), acc);
    acc = _mm256_fmadd_pd(xIn2, Broadcast<2>(x), acc);
    acc = _mm256_fmadd_pd(xIn3, Broadcast<3>(x), acc);
    acc = _mm256_fmadd_pd(xState1, x1, acc);
    acc = _mm256_fmadd_pd(xState2, x2, acc);
    acc = _mm256_fmadd_pd(xState3, x3, acc);
    acc = _mm256_fmadd_pd(xState4, x4, acc);
    acc = _mm256_fmadd_pd(yState1, y1, acc);
    acc = _mm256_fmadd_pd(yState2, y2, acc);
    acc = _mm256_fmadd_pd(yState3, y3, acc);
    acc = _mm256_fmadd_pd(yState4, y4, acc);
    y = Limit(acc);
    _mm256_store_pd(samples + k, y);
    x1 = Broadcast<3>(x);
    x2 = Broadcast<2>(x);
    x3 = Broadcast<1>(x);
    x4 = Broadcast<0>(x);
    y1 = Broadcast<3>(y);
    y2 = Broadcast<2>(y);
    y3 = Broadcast<1>(y);
    y4 = Broadcast<0>(y);
  }
  state.X1 = Lane3(x);
  state.X2 = Lane2(x);
  state.X3 = Lane1(x);
  state.X4 = Lane0(x);
  state.Y1 = Lane3(y);
  state.Y2 = Lane2(y);
  state.Y3 = Lane1(y);
  state.Y4 = Lane0(y);
#endif
}
