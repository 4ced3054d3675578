#include "data/streams/MZLibStream.h"

#include "audio/kernels/MKernels.h"
#include "kernel/system/MException.h"

#include <cstring>
#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{
  constexpr unsigned AdlerBase = 65521;

  /// Adler-32 of the n bytes at `bytes` continued from `adler`, the same value as zlib's adler32. Blocks of 16:
  /// the byte sums by psadbw; the second sum gains 16 times the first sum before each block (kept per block and
  /// multiplied once) and each byte weighted by its distance from the block's end. Stretches of 5536 bytes keep
  /// every lane far below overflow before the modulo.
  unsigned Adler32(unsigned adler, unsigned char const* bytes, std::size_t n) noexcept
  {
    unsigned long long s1 = adler & 0xffff, s2 = adler >> 16;
#ifdef __SSE2__
    __m128i const zero = _mm_setzero_si128();
    __m128i const weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    __m128i const weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 16)
    {
      std::size_t const blocks = (n < 5536 ? n : 5536) / 16;
      __m128i sums = zero, before = zero, weighted = zero;
      for (std::size_t b = 0; b < blocks; ++b, bytes += 16)
      {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes));
        before = _mm_add_epi64(before, sums);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
      }
      alignas(16) unsigned long long lanes[2], earlier[2];
      alignas(16) unsigned parts[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
      _mm_store_si128(reinterpret_cast<__m128i*>(earlier), before);
      _mm_store_si128(reinterpret_cast<__m128i*>(parts), weighted);
      unsigned long long const length = blocks * 16;
      s2 += length * s1 + 16 * (earlier[0] + earlier[1]) + parts[0] + parts[1] + parts[2] + parts[3];
      s1 += lanes[0] + lanes[1];
      s1 %= AdlerBase;
      s2 %= AdlerBase;
      n -= length;
    }
#endif
    while (n > 0)
    {
      std::size_t const run = n < 5552 ? n : 5552;
      for (std::size_t i = 0; i < run; ++i)
      {
        s1 += bytes[i];
        s2 += s1;
      }
      bytes += run;
      n -= run;
      s1 %= AdlerBase;
      s2 %= AdlerBase;
    }
    return unsigned(s2 << 16 | s1);
  }
} // namespace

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
        m_check = Adler32(m_check, out, std::size_t(m_state->next_out - out));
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
