/*
 * Wraps another stream with zlib, deflating what is written or inflating what is read, in the one
 * direction chosen by Reset. Data passes through fixed input and output areas and, when m_scramble
 * is set, through a cypher on the side of the inner stream. A writer calls Reset, Write as often
 * as needed, Finalize and then Close; a reader needs no Finalize. A live m_state means that zlib
 * is still working, and Close and Write decide by it.
 */
#include "data/MZLibStream.h"

#include "audio/kernels/MKernels.h"
#include "kernel/MException.h"

#include <zlib.h>

namespace
{
  // zlib counts in 32 bits; larger requests are fed in pieces.
  constexpr long long MaxPiece = 1LL << 30;

  [[noreturn]] void ThrowInvalidContent(int code)
  {
    throw MException(MString(), "Source compressed stream has invalid content.", code);
  }

  [[noreturn]] void ThrowNotCompressed()
  {
    throw MException(MString(), "Data could not be compressed.", 256);
  }
} // namespace

MZLibStream::MZLibStream() noexcept : m_key(MCypherStartKey)
{
}

MZLibStream::~MZLibStream()
{
  // Only frees zlib's memory. Unlike Close it does not throw for a compressed stream that was
  // never finalized, and the end of that stream is not written.
  EndState();
}

void MZLibStream::EndState() noexcept
{
  if (!m_state)
    return;
  // The state must be released by the half of zlib that set it up, so m_compress may not change
  // while m_state is live.
  if (m_compress)
    deflateEnd(m_state);
  else
    inflateEnd(m_state);
  delete m_state;
  m_state = nullptr;
}

void MZLibStream::Reset(MStream* inner, char compress, int quality)
{
  // Comes first because it still needs the old m_compress and m_inner; it throws if an earlier
  // compression was not finalized.
  Close();
  m_compress = compress != 0;
  m_inner = inner;
  m_position = 0;
  m_end = false;
  m_key = MCypherStartKey;
  if (!inner)
    return;
  auto* state = new z_stream{};
  int result;
  if (m_compress)
  {
    // Maps quality to zlib levels 0 to 9: 1 gives 0, 50 gives 4, 100 gives 9, and 200 gives 19,
    // cut to 9. The wider type keeps the subtraction from overflowing at the smallest int.
    long long level = (static_cast<long long>(quality) - 1) / 10;
    level = level < 0 ? 0 : level > 9 ? 9 : level;
    result = deflateInit(state, int(level));
  }
  else
    result = inflateInit(state);
  if (result != Z_OK)
  {
    delete state;
    // With no inner stream set, a later Close returns at once.
    m_inner = nullptr;
    throw MException(MString(), m_compress ? "Could not initialize deflating." : "Could not initialize inflating.",
                     257);
  }
  m_state = state;
}

void MZLibStream::Scramble(unsigned char* data, int count) noexcept
{
  if (m_scramble)
    MArray_MCypherPtr(data, count, m_key);
}

void MZLibStream::WritePiece(int count)
{
  // Changes the output area in place, which is fine because the next deflate call refills it from
  // the start.
  Scramble(m_output, count);
  m_inner->Write(m_output, count);
}

void MZLibStream::Write(void const* data, long long count)
{
  if (count <= 0)
    return;
  if (!m_state || !m_compress)
    ThrowNotImplemented("write to stream");
  auto const* bytes = static_cast<unsigned char const*>(data);
  try
  {
    for (long long done = 0; done < count;)
    {
      long long piece = count - done < MaxPiece ? count - done : MaxPiece;
      m_state->next_in = const_cast<unsigned char*>(bytes + done);
      m_state->avail_in = uInt(piece);
      // A full output area may mean that more output is waiting, so deflate runs again until it
      // leaves room; by then it has taken the whole piece.
      do
      {
        m_state->next_out = m_output;
        m_state->avail_out = AreaSize;
        if (deflate(m_state, Z_NO_FLUSH) == Z_STREAM_ERROR)
          ThrowNotCompressed();
        int produced = AreaSize - int(m_state->avail_out);
        if (produced > 0)
          WritePiece(produced);
      } while (m_state->avail_out == 0);
      done += piece;
    }
  }
  catch (...)
  {
    // The caller's bytes may be gone before the next call: the compressor must not keep pointing at them.
    m_state->next_in = nullptr;
    m_state->avail_in = 0;
    throw;
  }
  // Counts uncompressed bytes, and only once the whole request has gone through.
  m_position += count;
}

void MZLibStream::Finalize()
{
  if (!m_state || !m_compress)
    return;
  m_state->next_in = nullptr;
  m_state->avail_in = 0;
  int result;
  do
  {
    // Z_FINISH is repeated with an emptied area until zlib reports the end of the stream, as the
    // remaining output may exceed one area.
    m_state->next_out = m_output;
    m_state->avail_out = AreaSize;
    result = deflate(m_state, Z_FINISH);
    if (result == Z_STREAM_ERROR)
      ThrowNotCompressed();
    int produced = AreaSize - int(m_state->avail_out);
    if (produced > 0)
      WritePiece(produced);
    else if (result != Z_STREAM_END)
      ThrowNotCompressed(); // no progress: never loop for ever
  } while (result != Z_STREAM_END);
  // Clears m_state, which lets Close succeed and makes a second Finalize do nothing; a Write of
  // further bytes throws.
  EndState();
}

long long MZLibStream::Read(void* data, long long count)
{
  if (count <= 0 || m_end)
    return 0;
  if (!m_state || m_compress)
    ThrowNotImplemented("read from stream");
  auto* bytes = static_cast<unsigned char*>(data);
  long long total = 0;
  while (total < count)
  {
    long long piece = count - total < MaxPiece ? count - total : MaxPiece;
    m_state->next_out = bytes + total;
    m_state->avail_out = uInt(piece);
    for (;;)
    {
      if (m_state->avail_in == 0)
      {
        // Asks for a full area, so the inner stream may end up past the end of the compressed
        // data. Unused input stays in m_input for the next call.
        long long n = m_inner->Read(m_input, AreaSize);
        if (n < 1)
          ThrowInvalidContent(0);
        Scramble(m_input, int(n));
        m_state->next_in = m_input;
        m_state->avail_in = uInt(n);
      }
      int result = inflate(m_state, Z_SYNC_FLUSH);
      if (result == Z_STREAM_END)
      {
        // Only the filled part of the piece counts: with 10 bytes asked for and 4 left, avail_out
        // is 6 and the call returns 4. Later calls return 0.
        total += piece - static_cast<long long>(m_state->avail_out);
        m_position += total;
        m_end = true;
        return total;
      }
      // A buffer error with input and room left means no progress is possible: corrupt data, never a hang.
      if (result != Z_OK && !(result == Z_BUF_ERROR && m_state->avail_in == 0))
        ThrowInvalidContent(256);
      if (m_state->avail_out == 0)
        break;
    }
    total += piece;
  }
  m_position += total;
  return total;
}

void MZLibStream::Close()
{
  if (!m_inner)
    return;
  // Checked before anything is released, so the caller can still call Finalize and then Close
  // again.
  if (m_compress && m_state)
    throw MException(MString(), "ZLIB stream has not been terminated.", 256);
  EndState();
  m_inner = nullptr;
}

void MZLibStream::Flush()
{
  // Passes the request on only; output that zlib still holds back comes out with later writes or
  // Finalize.
  if (m_inner)
    m_inner->Flush();
}

bool MZLibStream::Eof() const
{
  return m_end;
}

long long MZLibStream::GetPosition() const
{
  return m_position;
}

MStream* MZLibStream::GetStream()
{
  return m_inner;
}
