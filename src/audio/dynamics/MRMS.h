#pragma once

// Streaming statistics of the followers and detectors: the moving average over a window of N values (fed squared
// samples, it gives the mean power), and the maximum over the last W values in constant amortised time.
// Threads: one object per channel and thread; no locks. Processing allocates nothing; window sizes are set at
// set-up.

#include "kernel/containers/MList.h"

#include <cmath>

/// Moving average kept as a running sum over a ring of the last N values.
class MRMS
{
public:
  /// N = max(trunc(length), 1); nothing when N is unchanged (the contents stay), otherwise the window is sized and
  /// zeroed. [set-up] Allocates only when N exceeds the storage (8 values inline, or what an earlier window or
  /// Reserve made); a smaller window keeps the storage.
  void SetWindowSize(double length);
  /// The N that SetWindowSize(length) sets. [any thread]
  static int WindowSizeFor(double length) noexcept;
  /// Makes room for windows of up to `size` values without changing the window. [set-up] Allocates.
  void Reserve(int size);
  /// The largest window that SetWindowSize can set without allocating.
  int GetCapacity() const noexcept { return m_window.GetCapacity(); }
  /// Index, sum and window values to zero.
  void Reset() noexcept;
  /// Index and sum to zero; the window storage is released and N becomes 0.
  void Clear() noexcept;

  /// Pushes n values without output. [audio thread] No allocation.
  void WriteSamplesLinear(float const* source, int n) noexcept;
  /// Pushes n values and writes the window average after each, negative averages (rounding) as 0; source and
  /// output may be the same array. The running sum takes four values a step (AddFour) from the start of each
  /// stretch of a call up to the ring's end, so the sums differ from PushOne's at rounding only: each average is
  /// within two float roundings of numpy's float64 moving average plus 1e-12 of the largest input (MRMSTest). While
  /// the sum is not finite (a NaN or infinity was pushed) it is recounted from the window, so the average is exact
  /// again as soon as the value has left it. [audio thread] No allocation.
  void ProcessSamplesLinear(float const* source, float* output, int n) noexcept;
  /// ProcessSamplesLinear followed by the square root of each average (the window's RMS when fed squares), in the
  /// same loop; the same bits as the two passes. [audio thread] No allocation.
  void ProcessSamplesRoot(float const* source, float* output, int n) noexcept;

  /// Pushes one value (the oldest leaves) and returns the new running sum; the window must have a size. [audio
  /// thread] No allocation. Inline: the per-sample loops of the detectors call it.
  double PushOne(float x) noexcept
  {
    Push(x);
    return m_sum;
  }
  /// Pushes n values and writes the running sum after each push to sums, as n calls of PushOne do; sums must not
  /// overlap the window. A window without a size writes nothing. [audio thread] No allocation.
  void PushSums(float const* source, double* sums, int n) noexcept;
  /// The ring half of n pushes: stores the values and writes double(x) − double(old) for each, leaving the running
  /// sum to the caller, who adds them to GetSum() in order and hands the result to SetSum (PushSums' additions, for
  /// callers that run two sums in one loop). For finite values and a finite sum only (no recount happens);
  /// differences must not overlap the window; a window without a size writes nothing. [audio thread] No allocation.
  void PushDifferences(float const* source, double* differences, int n) noexcept;
  void SetSum(double sum) noexcept { m_sum = sum; }
  /// Four steps of a running sum on one addition of its chain, for loops that run the sums of PushDifferences:
  /// each of d[0..3] becomes the sum before them plus their partial sum up to it, s + d0, s + (d0 + d1),
  /// s + ((d0 + d1) + d2), s + ((d0 + d1) + (d2 + d3)), and `sum` the last. The chain is a quarter as long; the sums
  /// differ from one addition a value at rounding only, and a non-finite difference still makes the last sum
  /// non-finite.
  static void AddFour(double& sum, double* d) noexcept
  {
    double const s = sum, d01 = d[0] + d[1], d23 = d[2] + d[3];
    double const d012 = d01 + d[2];
    sum = s + (d01 + d23);
    d[0] = s + d[0];
    d[1] = s + d01;
    d[2] = s + d012;
    d[3] = sum;
  }
  /// The running sums on `sum` of d[0..n), in place, AddFour's groups from d[0] and the last n mod 4 one at a
  /// time; returns the last sum.
  static double GroupedSums(double sum, double* d, int n) noexcept;
  int GetWindowSize() const noexcept { return m_window.GetCount(); }
  /// 1/N.
  double GetScale() const noexcept { return m_scale; }
  double GetSum() const noexcept { return m_sum; }
  int GetIndex() const noexcept { return m_index; }

private:
  template<bool Root>
  void ProcessAverages(float const* source, float* output, int n) noexcept;
  /// PushSums, the running sum grouped by four when asked (ProcessAverages).
  template<bool Grouped>
  void PushStretches(float const* source, double* sums, int n) noexcept;
  void Push(float x) noexcept
  {
    float* window = m_window.GetData();
    float old = window[m_index];
    window[m_index] = x;
    if (++m_index == m_window.GetCount())
      m_index = 0;
    // One addition on the running chain, of x − old formed aside in double (exact unless they lie 2^28 apart).
    m_sum = m_sum + (double(x) - double(old));
    // inf − inf would keep the sum NaN after the value has left the window: recount while it is not finite.
    if (!std::isfinite(m_sum)) [[unlikely]]
      RepairSum();
  }
  void RepairSum() noexcept;

  int m_index = 0;
  double m_sum = 0;
  double m_scale = 0;
  MStaticList<float, 8> m_window;
};

/// The maximum of each value and the W − 1 values before it: a ring of values and a monotonic queue of their slots.
template<class T>
class MRunningMaximumT
{
public:
  static constexpr T Lowest = T(-3.3999999521443642e+38);

  MRunningMaximumT() { SetWindowSize(1, true); }

  /// W = max(size, 1) and a reset; with the same W only when force is set. [set-up] Allocates only when W exceeds
  /// the storage (what an earlier window or Reserve made); a smaller window keeps the storage.
  void SetWindowSize(int size, bool force)
  {
    int w = size < 1 ? 1 : size;
    if (w == m_windowSize && !force)
      return;
    if (w != m_windowSize)
    {
      Resize(m_values, w);
      Resize(m_deque, w);
      m_windowSize = w;
    }
    Reset();
  }

  /// Makes room for windows of up to `size` values without changing the window. [set-up] Allocates.
  void Reserve(int size)
  {
    m_values.AllocateUp(size);
    m_deque.AllocateUp(size);
  }
  /// The largest window that SetWindowSize can set without allocating.
  int GetCapacity() const noexcept
  {
    return m_values.GetCapacity() < m_deque.GetCapacity() ? m_values.GetCapacity() : m_deque.GetCapacity();
  }

  void Reset() noexcept
  {
    m_writeIndex = 0;
    for (int i = 0; i < m_windowSize; ++i)
      m_values[i] = T(0);
    m_dequeLength = 1;
    m_dequeHead = 0;
    m_deque[0] = 0;
    m_lastValue = Lowest;
  }

  /// Pushes c and returns the maximum of it and the W − 1 values before it. [audio thread] No allocation.
  T Process(T c) noexcept
  {
    int const w = m_windowSize;
    int const m = m_writeIndex;
    m_values[m] = c;
    m_writeIndex = m + 1 == w ? 0 : m + 1;
    if (c >= m_lastValue)
    {
      --m_dequeLength; // the back
      while (m_dequeLength > 0 && c >= m_values[m_deque[Slot(m_dequeLength - 1)]])
        --m_dequeLength;
    }
    if (m_dequeLength > 0 && m_deque[m_dequeHead] == m)
    {
      m_dequeHead = m_dequeHead + 1 == w ? 0 : m_dequeHead + 1;
      --m_dequeLength;
    }
    m_deque[Slot(m_dequeLength)] = m;
    ++m_dequeLength;
    m_lastValue = c;
    return m_values[m_deque[m_dequeHead]];
  }

  int GetWindowSize() const noexcept { return m_windowSize; }

private:
  template<class U>
  static void Resize(MStaticList<U, 0>& list, int n)
  {
    if (n < list.GetCount())
      list.DeleteRange(n, list.GetCount() - 1);
    else
      list.SetCountZeroIfChanged(n);
  }

  int Slot(int k) const noexcept
  {
    int s = m_dequeHead + k;
    return s >= m_windowSize ? s - m_windowSize : s;
  }

  int m_windowSize = 0;
  int m_writeIndex = 0;
  MStaticList<T, 0> m_values;
  T m_lastValue = Lowest;
  int m_dequeLength = 0;
  int m_dequeHead = 0;
  MStaticList<int, 0> m_deque;
};
