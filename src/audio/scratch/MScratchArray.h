#pragma once

// MScratchArrayT: a processing path's scratch array of `count` elements, on the stack up to StackCount elements and
// from an MTemp block above, which goes back to its pool when the array ends. Set-up code reserves the MTemp blocks
// of the largest blocks it expects (MTemp::Reserve), so the audio thread never allocates.

#include "audio/scratch/MTemp.h"

#include <optional>

template<class T, int StackCount = 1024>
class MScratchArrayT
{
public:
  /// [audio thread] No allocation up to StackCount elements; above, one MTemp block of count elements.
  explicit MScratchArrayT(int count)
  {
    if (count > StackCount)
    {
      m_temp.emplace(int(sizeof(T)) * count);
      m_data = m_temp->template Take<T>(count);
    }
    else
      m_data = m_stack;
  }
  MScratchArrayT(MScratchArrayT const&) = delete;
  MScratchArrayT& operator=(MScratchArrayT const&) = delete;

  T* Get() noexcept { return m_data; }
  T& operator[](int index) noexcept { return m_data[index]; }

private:
  alignas(32) T m_stack[StackCount];
  std::optional<MTemp> m_temp;
  T* m_data;
};

/// Fills the scratch pools so that `count` simultaneous requests of any size from minBytes to maxBytes take no new
/// memory: `count` blocks in every sized class the range reaches, and `count` blocks of maxBytes above 64 KiB.
/// [set-up] Allocates.
inline void MReserveScratchRange(int minBytes, int maxBytes, int count)
{
  if (maxBytes < minBytes || maxBytes <= 0)
    return;
  for (int size = 256; size <= MTemp::LargestSizedRequest; size *= 4)
    if (size >= minBytes && size / 4 < maxBytes)
      MTemp::Reserve(size, count);
  if (maxBytes > MTemp::LargestSizedRequest)
    MTemp::Reserve(maxBytes, count);
}
