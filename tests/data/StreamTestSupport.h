#pragma once

// Helpers of the stream tests: streams that offer only Read or only Write (so the base's defaults are what runs),
// a fresh temporary folder per test, a stand-in for a full disk, and the check of an MException's message and code; for the compression
// stream tests, hexadecimal text for the Python oracle and round trips through any stream with Reset/Finalize.

#include "data/streams/MMemoryStream.h"
#include "data/streams/MStream.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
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

  // Lets writes fail with EFBIG past `bytes`, as a full disk would, for the life of the object.
  class FileSizeLimit
  {
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
      getrlimit(RLIMIT_FSIZE, &m_previous);
      m_handler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit = m_previous;
      limit.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
      setrlimit(RLIMIT_FSIZE, &m_previous);
      std::signal(SIGXFSZ, m_handler);
    }

  private:
    rlimit m_previous;
    void (*m_handler)(int);
  };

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

// Kept apart from StreamTest: other tests have helpers of these names.
namespace CompressionTest
{
  inline std::string Hex(std::string const& bytes)
  {
    static char const Digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes)
    {
      out += Digits[b >> 4];
      out += Digits[b & 15];
    }
    return out;
  }

  inline std::string FromHex(std::string const& hex)
  {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }

  inline std::string Contents(MMemoryStream const& s)
  {
    return std::string(reinterpret_cast<char const*>(s.GetData()), std::size_t(s.GetSize()));
  }

  /// Compresses bytes written in pieces of `piece` bytes through `z`, a stream set up as the caller wants.
  template<class Stream>
  std::string CompressThrough(Stream& z, std::string const& bytes, int quality, std::size_t piece)
  {
    MMemoryStream out;
    z.Reset(&out, 1, quality);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      z.Write(bytes.data() + at, static_cast<long long>(std::min(piece, bytes.size() - at)));
    EXPECT_EQ(z.GetPosition(), static_cast<long long>(bytes.size()));
    z.Finalize();
    z.Close();
    return Contents(out);
  }

  /// Decompresses through `z`, reading in pieces of `piece` bytes until a read comes short; checks the end flag,
  /// the position and that nothing follows the end.
  template<class Stream>
  std::string DecompressThrough(Stream& z, std::string const& compressed, long long piece)
  {
    MMemoryStream in;
    in.Write(compressed.data(), static_cast<long long>(compressed.size()));
    in.Seek(0, MStream::FromStart);
    z.Reset(&in, 0, 100);
    std::string out;
    std::string buffer(std::size_t(piece), '\0');
    for (;;)
    {
      long long n = z.Read(buffer.data(), piece);
      out.append(buffer.data(), std::size_t(n));
      if (n < piece)
        break;
    }
    EXPECT_TRUE(z.Eof());
    EXPECT_EQ(z.GetPosition(), static_cast<long long>(out.size()));
    char c;
    EXPECT_EQ(z.Read(&c, 1), 0); // after the end
    z.Close();
    return out;
  }

  /// The oracle's output for `script` fed `input`, line ends trimmed; "no oracle" when none is configured.
  inline std::string Python(std::string const& script, std::string const& input)
  {
    if (!MPythonOracle::IsConfigured())
      return "no oracle";
    MPythonOracle oracle = MPythonOracle::Inline(script);
    oracle.Input(input);
    if (!oracle.Run())
      return "oracle failed: " + oracle.Error();
    std::string output = oracle.Output();
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
      output.pop_back();
    return output;
  }

  /// Python's `module` (zlib or bz2) decompresses what `compress` makes of each of a few payloads (empty, one byte,
  /// mixed, long runs) back to the payload. Marks the test skipped when there is no oracle.
  template<class Compress>
  void ExpectPythonDecompresses(std::string const& module, Compress compress)
  {
    using StreamTest::SampleBytes;
    std::string const inputs[] = {"", "a", SampleBytes(4095), SampleBytes(100000, 2), std::string(70000, 'z')};
    std::ostringstream lines;
    for (std::string const& bytes : inputs)
      lines << Hex(compress(bytes)) << "\n";
    std::string const script = "import sys, " + module + "\n"
                               "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                               "    print(" + module + ".decompress(bytes.fromhex(line)).hex() or '-')\n";
    std::string output = Python(script, lines.str());
    if (output == "no oracle")
      GTEST_SKIP() << "no Python oracle";
    std::istringstream results(output);
    for (std::string const& bytes : inputs)
    {
      std::string hex;
      results >> hex;
      EXPECT_EQ(hex == "-" ? std::string() : FromHex(hex), bytes) << bytes.size();
    }
  }

  /// What Python's `module` (zlib or bz2) makes of `bytes` at level 9, into `compressed`; false, with the test
  /// marked skipped, when there is no oracle.
  inline bool PythonCompress(std::string const& module, std::string const& bytes, std::string& compressed)
  {
    std::string const script = "import sys, " + module + "\n"
                               "print(" + module + ".compress(bytes.fromhex(sys.stdin.read().strip()), 9).hex())\n";
    std::string output = Python(script, Hex(bytes));
    if (output == "no oracle")
    {
      [] { GTEST_SKIP() << "no Python oracle"; }(); // the macro returns from the function it stands in
      return false;
    }
    compressed = FromHex(output);
    return true;
  }
} // namespace CompressionTest
