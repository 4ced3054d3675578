#pragma once

// Helpers of the codec tests: a stream over a byte string, byte and unit texts, and a reader over a stream.

#include "data/buffers/MBuffer.h"
#include "data/streams/MStream.h"
#include "kernel/strings/MString.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace EncodingTest
{
  /// A stream over bytes in memory: Read hands out at most MaxPiece bytes per call (to split units and sequences
  /// across refills), Write appends. With FailAfter set, reading past that many bytes throws like a file error.
  class BytesStream : public MStream
  {
  public:
    explicit BytesStream(std::string bytes = std::string(), long long maxPiece = 1 << 30)
        : Data(std::move(bytes)), MaxPiece(maxPiece)
    {
    }
    long long Read(void* data, long long count) override
    {
      if (FailAfter >= 0 && Position >= std::size_t(FailAfter))
        throw MException(MStringT<60>(), "Error reading from file \"x\".", 256);
      long long left = static_cast<long long>(Data.size() - Position);
      long long n = std::min({count, left, MaxPiece});
      if (n <= 0)
        return 0;
      std::memcpy(data, Data.data() + Position, std::size_t(n));
      Position += std::size_t(n);
      return n;
    }
    void Write(void const* data, long long count) override
    {
      Data.append(static_cast<char const*>(data), std::size_t(count));
      ++Writes;
    }

    std::string Data;
    std::size_t Position = 0;
    long long MaxPiece;
    long long FailAfter = -1;
    int Writes = 0;
  };

  /// A buffer holding a copy of the bytes.
  inline MBuffer Bytes(std::string const& bytes)
  {
    MBuffer buffer;
    buffer.Allocate(static_cast<long long>(bytes.size()));
    if (!bytes.empty())
      std::memcpy(buffer.GetData(), bytes.data(), bytes.size());
    return buffer;
  }

  /// The bytes of a buffer.
  inline std::string Bytes(MBuffer const& buffer)
  {
    return std::string(static_cast<char const*>(buffer.GetData()), std::size_t(buffer.GetSize()));
  }

  /// A string of the given UTF-16 units.
  inline MStringT<60> Units(std::vector<unsigned short> const& units)
  {
    std::vector<MChar> chars(units.begin(), units.end());
    return MStringT<60>(chars.data(), int(chars.size()));
  }

  /// The UTF-16 units of a string.
  inline std::vector<unsigned short> Units(MStringT<60> const& text)
  {
    std::vector<unsigned short> units;
    for (int i = 0; i < text.GetLength(); ++i)
      units.push_back(text[i].Code);
    return units;
  }
} // namespace EncodingTest
