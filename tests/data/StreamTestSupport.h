#pragma once

// Helpers of the stream tests: streams that offer only Read or only Write (so the base's defaults are what runs),
// a fresh temporary folder per test, and the check of an MException's message and code.

#include "data/MStream.h"
#include "kernel/MException.h"
#include "kernel/MStringUtf8.h"
#include "support/MTemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace StreamTest
{
  using MTest::TemporaryFolder;

  inline std::string Utf8(MStringT<60> const& text)
  {
    return MStringDetail::EncodeUtf8(text);
  }

  /// Runs body, which must throw MException with an empty context, the message and the code.
  template<class Body>
  void ExpectError(Body&& body, std::string const& message, int code)
  {
    try
    {
      body();
      ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Utf8(e.GetMessage()), message);
      EXPECT_EQ(e.GetCode(), code) << message;
      EXPECT_TRUE(e.GetContext().IsEmpty());
    }
  }

  /// A read-only stream over bytes that hands out at most `piece` bytes per Read and counts its calls. Everything
  /// but Read is the base's.
  class ByteSource : public MStream
  {
  public:
    explicit ByteSource(std::string bytes, long long piece = 1LL << 40) : m_bytes(std::move(bytes)), m_piece(piece) {}

    long long Read(void* data, long long count) override
    {
      ++Reads;
      long long left = static_cast<long long>(m_bytes.size()) - m_at;
      long long n = std::min({count, left, m_piece});
      if (n <= 0)
        return 0;
      std::memcpy(data, m_bytes.data() + m_at, std::size_t(n));
      m_at += n;
      return n;
    }

    long long Consumed() const { return m_at; }
    int Reads = 0;

  private:
    std::string m_bytes;
    long long m_piece;
    long long m_at = 0;
  };

  /// A read-only stream that also knows its position and size, so the base's Seek can run over it.
  class PositionedSource : public ByteSource
  {
  public:
    explicit PositionedSource(std::string bytes) : ByteSource(bytes), m_size(static_cast<long long>(bytes.size())) {}
    long long GetPosition() const override { return Consumed(); }
    long long GetSize() const override { return m_size; }

  private:
    long long m_size;
  };

  /// A write-only stream that records every Write call.
  class ByteSink : public MStream
  {
  public:
    void Write(void const* data, long long count) override
    {
      if (FailAfter >= 0 && static_cast<long long>(Bytes.size()) + count > FailAfter)
        throw MException(MString(), "sink full", 256);
      Calls.push_back(count);
      Bytes.append(static_cast<char const*>(data), std::size_t(count));
    }

    std::string Bytes;
    std::vector<long long> Calls;
    long long FailAfter = -1; ///< a Write that would pass this many bytes in total throws
  };

  inline void WriteFile(std::string const& path, std::string const& bytes)
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }

  inline std::string ReadFile(std::string const& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  /// Deterministic bytes that compress somewhat: words from a small vocabulary mixed with noise.
  inline std::string SampleBytes(std::size_t size, unsigned seed = 1)
  {
    static char const* const Words[] = {"gain ", "panorama ", "<item name=\"", "\"/>\n", "0.125 ", "reverb "};
    std::string out;
    out.reserve(size);
    unsigned state = seed * 2654435761u + 1;
    while (out.size() < size)
    {
      state = state * 1664525u + 1013904223u;
      if ((state >> 28) < 3)
        out.push_back(char(state >> 8));
      else
        out += Words[(state >> 16) % 6];
    }
    out.resize(size);
    return out;
  }
} // namespace StreamTest
