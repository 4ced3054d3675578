/*
 * Compresses what is written to it into an inner stream, or decompresses what is read from one, in
 * bzip2 format. Reset picks the direction and creates the library state; Write or Read then moves
 * the data through it in pieces. A compressing stream must be ended with Finalize before Close or
 * another Reset, because bzip2 holds data back until then. The position counts uncompressed bytes
 * in both directions.
 */
#include "data/MBZIPStream.h"

#include "kernel/MException.h"

#include <bzlib.h>

// bzip2's state type has no tag to declare it by in the header.
struct MBZIPState : bz_stream
{
};

namespace
{
  // bzip2 counts in 32 bits; larger requests are fed in pieces.
  constexpr long long MaxPiece = 1LL << 30;

  [[noreturn]] void ThrowInvalidContent(int code)
  {
    throw MException(MString(), "Source compressed stream has invalid content.", code);
  }

  [[noreturn]] void ThrowNotCompressed(int code)
  {
    throw MException(MString(), "Data could not be compressed.", code);
  }
} // namespace

MBZIPStream::~MBZIPStream()
{
  // Not Close, which throws while a compressor is unfinished; the state is just freed and output
  // still inside it is dropped.
  EndState();
}

void MBZIPStream::EndState() noexcept
{
  if (!m_state)
    return;
  // Each direction has its own end call, so m_compress must still describe the state being freed;
  // Reset therefore closes before it changes the flag.
  if (m_compress)
    BZ2_bzCompressEnd(m_state);
  else
    BZ2_bzDecompressEnd(m_state);
  delete m_state;
  m_state = nullptr;
}

void MBZIPStream::Reset(MStream* inner, char compress, int quality)
{
  Close();
  m_compress = compress != 0;
  m_inner = inner;
  m_position = 0;
  m_end = false;
  if (!inner)
    return;
  auto* state = new MBZIPState{};
  int result;
  if (m_compress)
  {
    // Gives bzip2's block size in units of 100k: quality 75 gives 74 / 10 = 7, and 100 gives 9.
    // Widening first keeps the subtraction from overflowing.
    long long blockSize = (static_cast<long long>(quality) - 1) / 10;
    blockSize = blockSize < 0 ? 0 : blockSize > 9 ? 9 : blockSize;
    result = BZ2_bzCompressInit(state, int(blockSize), 0, 30);
  }
  else
    result = BZ2_bzDecompressInit(state, 0, 0);
  if (result != BZ_OK)
  {
    // m_state is not set yet, so the failed state is deleted without an end call and the object is
    // left closed.
    delete state;
    m_inner = nullptr;
    throw MException(MString(), m_compress ? "Could not initialize deflating." : "Could not initialize inflating.",
                     257);
  }
  m_state = state;
}

void MBZIPStream::Write(void const* data, long long count)
{
  if (count <= 0)
    return;
  if (!m_state || !m_compress)
    ThrowNotImplemented("write to stream");
  auto const* bytes = static_cast<char const*>(data);
  try
  {
    for (long long done = 0; done < count;)
    {
      long long piece = count - done < MaxPiece ? count - done : MaxPiece;
      m_state->next_in = const_cast<char*>(bytes + done);
      m_state->avail_in = unsigned(piece);
      // bzip2 stops when the output buffer is full, so the rest of the input is offered again with
      // an emptied buffer. A call may also produce nothing while a block is still being gathered.
      while (m_state->avail_in > 0)
      {
        m_state->next_out = reinterpret_cast<char*>(m_output);
        m_state->avail_out = OutputSize;
        if (BZ2_bzCompress(m_state, BZ_RUN) < 0)
          ThrowNotCompressed(256);
        int produced = OutputSize - int(m_state->avail_out);
        if (produced > 0)
          m_inner->Write(m_output, produced);
      }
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
  m_position += count;
}

void MBZIPStream::Finalize()
{
  if (!m_state || !m_compress)
    return;
  m_state->next_in = nullptr;
  m_state->avail_in = 0;
  for (;;)
  {
    m_state->next_out = reinterpret_cast<char*>(m_output);
    m_state->avail_out = OutputSize;
    int result = BZ2_bzCompress(m_state, BZ_FINISH);
    if (result < 0)
      ThrowNotCompressed(0);
    int produced = OutputSize - int(m_state->avail_out);
    if (produced > 0)
      m_inner->Write(m_output, produced);
    if (result == BZ_STREAM_END)
      break;
    if (produced == 0)
      ThrowNotCompressed(0); // no progress: never loop for ever
  }
  // With the state gone, Close succeeds and a second Finalize does nothing.
  EndState();
}

long long MBZIPStream::Read(void* data, long long count)
{
  if (count <= 0 || m_end)
    return 0;
  if (!m_state || m_compress)
    ThrowNotImplemented("read from stream");
  auto* bytes = static_cast<char*>(data);
  long long total = 0;
  while (total < count)
  {
    long long piece = count - total < MaxPiece ? count - total : MaxPiece;
    m_state->next_out = bytes + total;
    m_state->avail_out = unsigned(piece);
    for (;;)
    {
      if (m_state->avail_in == 0)
      {
        long long n = m_inner->Read(m_input, InputSize);
        // bzip2 marks its own end, so an inner stream that runs dry before that mark is an error,
        // not a short read.
        if (n < 1)
          ThrowInvalidContent(0);
        m_state->next_in = reinterpret_cast<char*>(m_input);
        m_state->avail_in = unsigned(n);
      }
      int result = BZ2_bzDecompress(m_state);
      if (result == BZ_STREAM_END)
      {
        // Counts only the filled part of this piece: 100 bytes asked with 40 left over adds 60.
        total += piece - static_cast<long long>(m_state->avail_out);
        m_position += total;
        m_end = true;
        return total;
      }
      if (result != BZ_OK)
        ThrowInvalidContent(256);
      if (m_state->avail_out == 0)
        break;
    }
    total += piece;
  }
  m_position += total;
  return total;
}

void MBZIPStream::Close()
{
  if (!m_inner)
    return;
  if (m_compress && m_state)
    throw MException(MString(), "BZIP2 stream has not been terminated.", 256);
  EndState();
  m_inner = nullptr;
}

void MBZIPStream::Flush()
{
  // Passes on only what has reached the inner stream; data inside the compressor stays there until
  // Finalize.
  if (m_inner)
    m_inner->Flush();
}

bool MBZIPStream::Eof() const
{
  return m_end;
}

long long MBZIPStream::GetPosition() const
{
  return m_position;
}

MStream* MBZIPStream::GetStream()
{
  return m_inner;
}
