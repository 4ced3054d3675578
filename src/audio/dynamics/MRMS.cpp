#include "audio/dynamics/MRMS.h"

#include "audio/kernels/MKernels.h"

#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <cmath>

int MRMS::WindowSizeFor(double length) noexcept
{
  double whole = std::trunc(length);
  return whole >= 1 ? (whole < double(1 << 30) ? int(whole) : 1 << 30) : 1; // NaN gives 1
}

void MRMS::SetWindowSize(double length)
{
  int n = WindowSizeFor(length);
  if (n == m_window.GetCount())
    return;
  // A smaller window keeps the storage, so a window that shrinks and grows back never allocates.
  if (n < m_window.GetCount())
    m_window.DeleteRange(n, m_window.GetCount() - 1);
  else
    m_window.SetCountZeroIfChanged(n);
  m_scale = 1.0 / n;
  Reset();
}

void MRMS::Reserve(int size)
{
  m_window.AllocateUp(size);
}

void MRMS::Reset() noexcept
{
  m_index = 0;
  m_sum = 0;
  MVectorDSP::Clear(m_window.GetData(), m_window.GetCount());
}

void MRMS::Clear() noexcept
{
  m_index = 0;
  m_sum = 0;
  m_window.Clear();
}

void MRMS::RepairSum() noexcept
{
  if (std::isfinite(m_sum))
    return;
  double sum = 0;
  for (float x : m_window)
    sum += x;
  m_sum = sum;
}

namespace
{
  /// d[j] = x[j] − old[j] in double: the independent half of a push, in vector lanes.
  void Differences(float const* x, float const* old, double* d, int n) noexcept
  {
    for (int j = 0; j < n; ++j)
      d[j] = double(x[j]) - double(old[j]);
  }

  /// Calls step(at, index, length) for each stretch of n pushes from ring slot `index` up to the ring's end, in
  /// order; answers the slot after them.
  template<class Step>
  int ForEachStretch(int index, int size, int n, Step&& step)
  {
    for (int i = 0; i < n;)
    {
      int const length = n - i < size - index ? n - i : size - index;
      step(i, index, length);
      index += length;
      if (index == size)
        index = 0;
      i += length;
    }
    return index;
  }

  /// The running chain alone: d[j] becomes the sum after the j-th addition. Returns the last sum. A sum that is not
  /// finite stays so (inf + finite, inf − inf and NaN + anything are not finite), so a finite result means every
  /// sum on the way was finite.
  double RunningSums(double sum, double* d, int n) noexcept
  {
    for (int j = 0; j < n; ++j)
    {
      sum = sum + d[j];
      d[j] = sum;
    }
    return sum;
  }
}

double MRMS::GroupedSums(double sum, double* d, int n) noexcept
{
  return MRMS_GroupedSums_DoublePtr(sum, d, n);
}

void MRMS::PushSums(float const* source, double* sums, int n) noexcept
{
  PushStretches<false>(source, sums, n);
}

template<bool Grouped>
void MRMS::PushStretches(float const* source, double* sums, int n) noexcept
{
  // Each stretch up to the ring's end runs as simple loops (differences, the running chain, the copy into the
  // ring; grouped, the first two are one) instead of one with the ring index and the finiteness test in every
  // step. Ungrouped, every sum is the same addition of the same operands; a stretch whose sum turns non-finite is
  // run again step by step, which recounts the window where the per-sample form does.
  float* const window = m_window.GetData();
  int const size = m_window.GetCount();
  if (size < 1)
    return;
  double sum = m_sum;
  m_index = ForEachStretch(m_index, size, n, [&](int at, int index, int length) {
    float const* const x = source + at;
    double* const out = sums + at;
    double end;
    if constexpr (Grouped)
      end = MRMS_GroupedDifferenceSums_FloatPtr(sum, x, window + index, out, length);
    else
    {
      Differences(x, window + index, out, length);
      end = RunningSums(sum, out, length);
    }
    if (std::isfinite(end)) [[likely]]
    {
      for (int j = 0; j < length; ++j)
        window[index + j] = x[j];
      sum = end;
    }
    else
      for (int j = 0; j < length; ++j)
      {
        float const old = window[index + j];
        window[index + j] = x[j];
        sum = sum + (double(x[j]) - double(old));
        if (!std::isfinite(sum))
        {
          m_sum = sum;
          RepairSum();
          sum = m_sum;
        }
        out[j] = sum;
      }
  });
  m_sum = sum;
}

void MRMS::PushDifferences(float const* source, double* differences, int n) noexcept
{
  float* const window = m_window.GetData();
  int const size = m_window.GetCount();
  if (size < 1)
    return;
  m_index = ForEachStretch(m_index, size, n, [&](int at, int index, int length) {
    MRMS_RingDifferences_FloatPtr(source + at, window + index, differences + at, length);
  });
}

void MRMS::WriteSamplesLinear(float const* source, int n) noexcept
{
  int const size = m_window.GetCount();
  if (n < 1 || size < 1)
    return;
  if (n >= size)
  {
    MPerformancePrimitives::Copy(source + (n - size), m_window.GetData(), size);
    m_sum = MVectorDSP::Sum(m_window.GetData(), size);
    m_index = 0;
  }
  else
  {
    // Push's arithmetic with the ring position and the sum held in registers; a sum that turned non-finite on
    // the way is recounted once at the end, which gives the same window sum.
    float* window = m_window.GetData();
    int index = m_index;
    double sum = m_sum;
    for (int i = 0; i < n; ++i)
    {
      float const x = source[i];
      float const old = window[index];
      window[index] = x;
      if (++index == size)
        index = 0;
      sum = sum + (double(x) - double(old));
    }
    m_index = index;
    m_sum = sum;
  }
  RepairSum();
}

template<bool Root>
void MRMS::ProcessAverages(float const* source, float* output, int n) noexcept
{
  int const size = m_window.GetCount();
  if (n < 1 || size < 1)
    return;
  // Grouped pushes through a block of sums on the stack, then per value the rounding to float, the scale and
  // the floor at 0 in one loop (the order of the separate passes), the root too when asked (correctly rounded, so
  // the same bits as a pass of its own). The output may be the source: a stretch's inputs are read before its
  // outputs are written.
  constexpr int Chunk = 256;
  double sums[Chunk];
  float const scale = float(m_scale);
  for (int at = 0; at < n; at += Chunk)
  {
    int const length = n - at < Chunk ? n - at : Chunk;
    PushStretches<true>(source + at, sums, length);
    MRMS_Averages_FloatPtr(sums, output + at, length, scale, Root ? 1 : 0);
  }
}

void MRMS::ProcessSamplesLinear(float const* source, float* output, int n) noexcept
{
  ProcessAverages<false>(source, output, n);
}

void MRMS::ProcessSamplesRoot(float const* source, float* output, int n) noexcept
{
  ProcessAverages<true>(source, output, n);
}
