// A stream over a fuzz input for the targets that read through MStream.
#pragma once

#include "data/streams/MStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace MFuzzSupport
{
  /// The bytes through Read alone (no size, seek or in-place access), so a reader takes its general path.
  class ReadOnlyStream final : public MStream
  {
  public:
    ReadOnlyStream(uint8_t const* data, std::size_t size) noexcept : m_data(data), m_size(size) {}
    long long Read(void* data, long long count) override
    {
      std::size_t const n = m_size - m_at < std::size_t(count) ? m_size - m_at : std::size_t(count);
      if (n)
        std::memcpy(data, m_data + m_at, n);
      m_at += n;
      return static_cast<long long>(n);
    }

  private:
    uint8_t const* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
  };
} // namespace MFuzzSupport
