#pragma once

// MArrayQueue: a first-in first-out queue of samples over a growable ring, the block queue of FFT-based filters.
// The storage list's count is the ring length; the queued samples start at the read position and, while the queue
// is wrapped, continue at slot 0 after the end of the ring. The ring grows when a Put does not fit and never shrinks.
// Threads: no locks; one queue is used by one thread at a time. Put may allocate (size it at set-up: a ring that
// already holds the largest fill never grows); Get never allocates.

#include "kernel/containers/MList.h"

#include <climits>
#include <cstring>
#include <new>

template<class T>
class MArrayQueue
{
  static_assert(std::is_trivially_copyable_v<T>);

public:
  static constexpr bool Relocatable = true;

  MArrayQueue() noexcept : m_fill(0), m_read(0), m_wrapped(false) {}
  MArrayQueue(MArrayQueue const&) = default;
  MArrayQueue& operator=(MArrayQueue const&) = default;
  /// Frees the storage.
  virtual ~MArrayQueue() = default;

  /// Queues n samples (nothing for n below 1). May allocate when they do not fit the ring.
  void Put(T const* samples, int n) { PutFrom(ArraySource{samples}, n); }

  /// Queues n copies of one sample.
  void Put(T sample, int n) { PutFrom(ValueSource{sample}, n); }

  /// Takes the n oldest samples into destination (nothing for n below 1). When fewer are queued, those are taken
  /// and the rest of destination is set to zero. Reading the queue empty sets the read position back to 0.
  void Get(T* destination, int n) noexcept
  {
    if (n < 1)
      return;
    int available = n < m_fill ? n : m_fill;
    int done = 0;
    int length = m_storage.GetCount();
    if (m_wrapped && available > 0)
    {
      int k = length - m_read < available ? length - m_read : available;
      std::memcpy(destination, m_storage.GetData() + m_read, sizeof(T) * std::size_t(k));
      m_read += k;
      m_fill -= k;
      done = k;
      ResetWhenDone(length);
    }
    if (done < available)
    {
      int k = available - done;
      std::memcpy(destination + done, m_storage.GetData() + m_read, sizeof(T) * std::size_t(k));
      m_read += k;
      m_fill -= k;
      done += k;
      ResetWhenDone(length);
    }
    for (int i = done; i < n; ++i)
      destination[i] = T(0);
  }

  /// Moves the queued samples to the start of the ring (unwrapping it, growing the ring when the samples need more
  /// room than it has); nothing when they already start at slot 0.
  void EnsureBeginning()
  {
    if (m_read == 0)
      return;
    int length = m_storage.GetCount();
    long long end = (long long)m_read + m_fill;
    if (length < end)
    {
      if (end > INT_MAX)
        throw std::bad_alloc();
      m_storage.SetCountZeroIfChanged(int(end));
      if (m_wrapped)
        std::memcpy(m_storage.GetData() + length, m_storage.GetData(), sizeof(T) * std::size_t(end - length));
    }
    std::memmove(m_storage.GetData(), m_storage.GetData() + m_read, sizeof(T) * std::size_t(m_fill));
    m_read = 0;
    m_wrapped = false;
  }

  /// Makes room for a ring of `count` slots without changing the ring: a queue whose ring never needs more slots
  /// than that (the read position plus the samples queued) never allocates again. [set-up] Allocates when the
  /// storage is smaller.
  void Reserve(int count) { m_storage.AllocateUp(count); }
  /// Slots the storage holds without reallocating.
  int GetCapacity() const noexcept { return m_storage.GetCapacity(); }

  /// Number of samples queued.
  int GetFill() const noexcept { return m_fill; }
  /// Slot of the oldest sample.
  int GetReadPosition() const noexcept { return m_read; }
  /// True while the queued samples continue at slot 0.
  bool IsWrapped() const noexcept { return m_wrapped; }
  /// Number of slots of the ring.
  int GetRingLength() const noexcept { return m_storage.GetCount(); }

private:
  void ResetWhenDone(int length) noexcept
  {
    if (m_fill <= 0 || m_read >= length)
    {
      m_read = 0;
      m_wrapped = false;
    }
  }

  template<class Source>
  void PutFrom(Source const& source, int n)
  {
    if (n < 1)
      return;
    int length = m_storage.GetCount();
    if (m_wrapped)
    {
      int write = int(((long long)m_read + m_fill) % length);
      if (m_read - write >= n)
      {
        Write(write, source, 0, n);
        m_fill += n;
        return;
      }
      EnsureBeginning();
      length = m_storage.GetCount();
    }
    int room = length - m_read - m_fill;
    int k = room < n ? room : n;
    Write(m_read + m_fill, source, 0, k);
    m_fill += k;
    if (k == n)
      return;
    int rest = n - k;
    if (m_read >= rest)
    {
      m_wrapped = true;
      Write(0, source, k, rest);
      m_fill += rest;
      return;
    }
    long long wanted = (long long)m_fill + rest + m_read;
    if (wanted > INT_MAX)
      throw std::bad_alloc();
    m_storage.SetCountZeroIfChanged(int(wanted));
    Write(m_read + m_fill, source, k, rest);
    m_fill += rest;
  }

  // What Put queues: runs of a caller's array, copied as blocks, or one sample repeated.
  struct ArraySource
  {
    T const* Samples;
    void CopyTo(T* target, int first, int count) const noexcept
    {
      std::memcpy(target, Samples + first, sizeof(T) * std::size_t(count));
    }
  };
  struct ValueSource
  {
    T Sample;
    void CopyTo(T* target, int, int count) const noexcept
    {
      for (int i = 0; i < count; ++i)
        target[i] = Sample;
    }
  };

  template<class Source>
  void Write(int slot, Source const& source, int first, int count) noexcept
  {
    if (count > 0)
      source.CopyTo(m_storage.GetData() + slot, first, count);
  }

  MStaticList<T, 0> m_storage;
  int m_fill;
  int m_read;
  bool m_wrapped;
};
