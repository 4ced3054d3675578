// Fuzz target: line and text reading over stored text (presets, CSV envelopes, documentation, console input).
// The memory stream's block scan and the base's byte-by-byte reading must agree wherever the rules say they do (no
// zero byte, and no tail of carriage returns alone after the last line feed, which the memory stream reports as one
// more empty line), stay inside their buffers, and always end. The file stream's read-ahead must give exactly the
// base's lines and positions, zero bytes included.
//
// Input: one control byte (the buffer size of the direct ReadLineToBuffer calls, 0 to 255), then the text.
#include "MFuzzSupport.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  // Only Read and GetPosition of its own: the line reading of MStream itself.
  class ByteStream : public MStream
  {
  public:
    ByteStream(uint8_t const* data, long long size) : m_data(data), m_size(size) {}
    long long Read(void* out, long long count) override
    {
      long long n = count < m_size - m_at ? count : m_size - m_at;
      if (n <= 0)
        return 0;
      std::memcpy(out, m_data + m_at, std::size_t(n));
      m_at += n;
      return n;
    }

    long long GetPosition() const override { return m_at; }

  private:
    uint8_t const* m_data;
    long long m_size;
    long long m_at = 0;
  };

  // The text as a file, without touching the disk: one memory file, refilled for every input.
  MString FileOf(uint8_t const* text, long long length)
  {
    static int const fd = ::memfd_create("stream_lines", MFD_CLOEXEC);
    Check(fd >= 0);
    Check(::ftruncate(fd, 0) == 0);
    Check(length == 0 || ::pwrite(fd, text, std::size_t(length), 0) == length);
    return MString(("/proc/self/fd/" + std::to_string(fd)).c_str());
  }

  // The file stream's lines and positions against the base's, with a plain Read now and then.
  void CompareFileStream(uint8_t const* text, long long length, int readEvery)
  {
    MFileStream file(FileOf(text, length), MSet<unsigned char>{MFileStream::ModeRead});
    ByteStream bytes(text, length);
    for (int lines = 0;; ++lines)
    {
      MString a, b;
      bool moreA = file.ReadLine(a);
      bool moreB = bytes.ReadLine(b);
      Check(moreA == moreB);
      Check(a == b && a.GetLength() == b.GetLength());
      Check(file.GetPosition() == bytes.GetPosition());
      if (!moreA)
        break;
      if (readEvery > 0 && lines % readEvery == 0)
      {
        char x[3], y[3];
        long long n = file.Read(x, 3);
        Check(n == bytes.Read(y, 3) && std::memcmp(x, y, std::size_t(n)) == 0);
        Check(file.GetPosition() == bytes.GetPosition());
      }
    }
    Check(file.Eof());
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0 || size > 1 << 16)
    return 0;
  long long bufferSize = data[0];
  uint8_t const* text = data + 1;
  long long length = static_cast<long long>(size - 1);
  bool hasZero = std::memchr(text, 0, std::size_t(length)) != nullptr;
  long long tail = length;
  while (tail > 0 && text[tail - 1] == '\r')
    --tail;
  bool carriageReturnTail = tail < length && (tail == 0 || text[tail - 1] == '\n');
  bool comparable = !hasZero && !carriageReturnTail;

  MMemoryStream memory;
  memory.Attach(const_cast<uint8_t*>(text), length);
  ByteStream bytes(text, length);
  int lines = 0;
  for (;;)
  {
    MString a, b;
    bool moreA = memory.ReadLine(a);
    bool moreB = bytes.ReadLine(b);
    if (comparable)
    {
      Check(moreA == moreB);
      Check(a == b && a.GetLength() == b.GetLength());
    }
    if (!moreA && !moreB)
      break;
    Check(++lines <= length + 1);
  }
  Check(memory.Eof());

  // Direct calls never write past the buffer and always end.
  std::vector<char> buffer(std::size_t(bufferSize) + 1, 'g');
  ByteStream direct(text, length);
  MMemoryStream directMemory;
  directMemory.Attach(const_cast<uint8_t*>(text), length);
  for (MStream* stream : {static_cast<MStream*>(&direct), static_cast<MStream*>(&directMemory)})
  {
    for (long long calls = 0;; ++calls)
    {
      int result = stream->ReadLineToBuffer(buffer.data(), bufferSize);
      Check(result >= 0 && result <= 2);
      Check(buffer.back() == 'g');
      if (bufferSize > 0)
        Check(std::strlen(buffer.data()) < std::size_t(bufferSize));
      if (result == 2 || calls > length + 2 || bufferSize <= 1)
        break;
    }
  }

  CompareFileStream(text, length, data[0] & 7);

  MMemoryStream again;
  again.Attach(const_cast<uint8_t*>(text), length);
  MString all = again.ReadAllLines(1000);
  MString whole = again.GetString(1);
  Check(whole.GetLength() <= length);
  (void)all;
  return 0;
}
