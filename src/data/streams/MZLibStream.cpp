#include "data/streams/MZLibStream.h"

#include "audio/kernels/MKernels.h"
#include "kernel/system/MException.h"

#include <cstring>
#include <libdeflate.h>
#include <zlib.h>

MZLibStream::MZLibStream() noexcept : m_key(MCypherStartKey)
{
}

MZLibStream::~MZLibStream()
{
  EndState();
}

void MZLibStream::EndState() noexcept
{
  if (!m_state)
    return;
  if (m_compress)
    deflateEnd(m_state);
  else
    inflateEnd(m_state);
  delete m_state;
  m_state = nullptr;
}

void MZLibStream::Reset(MStream* inner, char compress, int quality)
{
  Close();
  Begin(inner, compress);
  m_key = MCypherStartKey;
  if (!inner)
    return;
  auto* state = new z_stream{};
  int result = m_compress ? deflateInit(state, LevelForQuality(quality)) : inflateInit(state);
  // The check of the output is formed by Read (zlib's own is a byte at a time); zlib still checks the header.
  if (result == Z_OK && !m_compress && inflateValidate(state, 0) != Z_OK)
  {
    inflateEnd(state);
    result = Z_STREAM_ERROR;
  }
  if (result != Z_OK)
  {
    delete state;
    FailInit();
  }
  m_state = state;
  m_check = 1;
  std::memset(m_last, 0, sizeof m_last);
}

void MZLibStream::Scramble(unsigned char* data, int count) noexcept
{
  if (m_scramble)
    MArray_MCypherPtr(data, count, m_key);
}

void MZLibStream::WritePiece(int count)
{
  Scramble(m_output, count);
  m_inner->Write(m_output, count);
}

void MZLibStream::Write(void const* data, long long count)
{
  WritePieces(m_state, data, count, [this] {
    do
    {
      m_state->next_out = m_output;
      m_state->avail_out = AreaSize;
      if (deflate(m_state, Z_NO_FLUSH) == Z_STREAM_ERROR)
        ThrowNotCompressed(256);
      int produced = AreaSize - int(m_state->avail_out);
      if (produced > 0)
        WritePiece(produced);
    } while (m_state->avail_out == 0);
  });
}

void MZLibStream::Finalize()
{
  if (!m_state || !m_compress)
    return;
  FinishPieces(
      m_state, m_output, AreaSize, 256,
      [this] {
        int result = deflate(m_state, Z_FINISH);
        if (result == Z_STREAM_ERROR)
          ThrowNotCompressed(256);
        return result == Z_STREAM_END;
      },
      [this](int produced) { WritePiece(produced); });
  EndState();
}

long long MZLibStream::Read(void* data, long long count)
{
  return ReadPieces(
      m_state, m_input, AreaSize, data, count, [this](int n) { Scramble(m_input, n); },
      [this] {
        unsigned char* const out = m_state->next_out;
        unsigned char const* const in = m_state->next_in;
        int result = inflate(m_state, Z_SYNC_FLUSH);
        // libdeflate forms the check many bytes a step; zlib's own is a byte at a time.
        m_check = libdeflate_adler32(m_check, out, std::size_t(m_state->next_out - out));
        KeepLast(in, std::size_t(m_state->next_in - in));
        if (result == Z_STREAM_END)
        {
          // zlib has taken the big-endian trailer as the last four compressed bytes.
          unsigned const trailer = unsigned(m_last[0]) << 24 | unsigned(m_last[1]) << 16 | unsigned(m_last[2]) << 8 |
                                   unsigned(m_last[3]);
          if (trailer != m_check)
            ThrowInvalidContent(256);
          return true;
        }
        // A buffer error with input and room left means no progress is possible: corrupt data, never a hang.
        if (result != Z_OK && !(result == Z_BUF_ERROR && m_state->avail_in == 0))
          ThrowInvalidContent(256);
        return false;
      },
      !m_scramble); // scrambled bytes are changed on their way in, so they go through the input area
}

void MZLibStream::KeepLast(unsigned char const* taken, std::size_t count) noexcept
{
  if (count == 0)
    return;
  if (count >= 4)
  {
    std::memcpy(m_last, taken + count - 4, 4);
    return;
  }
  std::memmove(m_last, m_last + count, 4 - count);
  std::memcpy(m_last + 4 - count, taken, count);
}

void MZLibStream::Close()
{
  if (!BeginClose(m_state != nullptr, "ZLIB stream has not been terminated."))
    return;
  EndState();
  m_inner = nullptr;
  m_memory = nullptr;
}
