#pragma once
// MArrayOfBussesT: owned audio of several busses of several channels in one block, with a table of channel pointers
// laid out like the channel arrays of the multichannel FFT processor: entry b·S + c is channel c of bus b (c < C),
// entries with C ≤ c < S are null. N is the inline size of the pointer table, not a limit.
// Threads: sized at set-up (or by a first longer block); a shorter block reuses the storage, so a block no longer
// than the last reserve allocates nothing.
#include "kernel/containers/MList.h"

template<class T, int N>
class MArrayOfBussesT
{
public:
  MArrayOfBussesT() = default;
  MArrayOfBussesT(MArrayOfBussesT const&) = delete;
  MArrayOfBussesT& operator=(MArrayOfBussesT const&) = delete;

  /// One bus of `channels` channels with stride `channels`; nothing when both counts are unchanged. [allocates when
  /// they change]
  void SetCount(int channels, int samples)
  {
    channels = channels < 0 ? 0 : channels;
    samples = samples < 0 ? 0 : samples;
    if (channels == m_allocatedChannels && samples == m_samples)
      return;
    m_data.SetCountZeroIfChanged(0);
    m_data.SetCountZeroIfChanged(Product(channels, samples));
    m_allocatedChannels = channels;
    m_capacity = m_samples = samples;
    m_busCount = 1;
    m_channels = m_stride = channels;
    m_pointers.SetCountZeroIfChanged(channels);
    for (int i = 0; i < channels; ++i)
      m_pointers[i] = m_data.GetData() + (long long)i * samples;
  }

  /// B busses of C channels with stride S (raised to C) and `samples` samples per channel. The block is kept when
  /// B·C is unchanged and the samples fit its capacity; the contents are not cleared. [allocates only when the block
  /// or the pointer table grows]
  void SetBusCountIfLower(int busCount, int channels, int stride, int samples)
  {
    busCount = busCount < 0 ? 0 : busCount;
    channels = channels < 0 ? 0 : channels;
    stride = stride < channels ? channels : stride;
    samples = samples < 0 ? 0 : samples;
    int const total = Product(busCount, channels);
    if (total == m_allocatedChannels && samples == m_samples && busCount == m_busCount && channels == m_channels &&
        stride == m_stride)
      return;
    if (total != m_allocatedChannels || samples > m_capacity)
    {
      m_data.SetCountZeroIfChanged(0);
      m_data.SetCountZeroIfChanged(Product(total, samples));
      m_capacity = samples;
    }
    m_allocatedChannels = total;
    m_samples = samples;
    m_busCount = busCount;
    m_channels = channels;
    m_stride = stride;
    int const entries = Product(busCount, stride);
    m_pointers.SetCountZeroIfChanged(entries);
    for (int b = 0; b < busCount; ++b)
      for (int c = 0; c < stride; ++c)
        m_pointers[b * stride + c] =
            c < channels ? m_data.GetData() + ((long long)b * channels + c) * samples : nullptr;
  }

  /// The channel pointer table, indexed b·S + c.
  T** GetChannels() noexcept { return m_pointers.GetData(); }
  T* GetChannel(int index) noexcept { return m_pointers[index]; }
  int GetPointerCount() const noexcept { return m_pointers.GetCount(); }
  int GetAllocatedChannels() const noexcept { return m_allocatedChannels; }
  int GetSampleCount() const noexcept { return m_samples; }
  int GetSampleCapacity() const noexcept { return m_capacity; }
  int GetBusCount() const noexcept { return m_busCount; }
  int GetChannelsPerBus() const noexcept { return m_channels; }
  int GetStride() const noexcept { return m_stride; }
  T const* GetData() const noexcept { return m_data.GetData(); }

private:
  static int Product(int a, int b)
  {
    long long p = (long long)a * b;
    if (p > (1LL << 30))
      throw std::bad_alloc();
    return int(p);
  }

  MStaticList<T, 0> m_data;
  MStaticList<T*, N> m_pointers;
  int m_allocatedChannels = 0;
  int m_samples = 0;
  int m_busCount = 0;
  int m_channels = 0;
  int m_stride = 0;
  int m_capacity = 0;
};
