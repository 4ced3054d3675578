#include "audio/dynamics/MRMS.h"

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

void MRMS::PushSums(float const* source, double* sums, int n) noexcept
{
  // Push with the index and the sum in registers: through the members every step would store and reload them.
  float* const window = m_window.GetData();
  int const size = m_window.GetCount();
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
    if (!std::isfinite(sum)) [[unlikely]]
    {
      m_sum = sum;
      RepairSum();
      sum = m_sum;
    }
    sums[i] = sum;
  }
  m_index = index;
  m_sum = sum;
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

void MRMS::ProcessSamplesLinear(float const* source, float* output, int n) noexcept
{
  int const size = m_window.GetCount();
  if (n < 1 || size < 1)
    return;
  // The ring, its index and the sum stay in registers: the output may alias nothing the loop keeps.
  float* window = m_window.GetData();
  int index = m_index;
  double sum = m_sum;
  for (int i = 0; i < n; ++i)
  {
    float x = source[i];
    float old = window[index];
    window[index] = x;
    if (++index == size)
      index = 0;
    sum = sum + (double(x) - double(old));
    if (!std::isfinite(sum)) [[unlikely]]
    {
      m_sum = sum;
      RepairSum();
      sum = m_sum;
    }
    output[i] = float(sum);
  }
  m_index = index;
  m_sum = sum;
  MVectorDSP::ScalarMultiply(output, float(m_scale), output, n);
  MPerformancePrimitives::ThresholdLessThanInPlace(output, n, 0.0f);
}
