/*
 * Runs bzip2's coder over an inner stream; the base class supplies the piece and refill loops, and
 * the lambdas here supply the coder calls. Reset sets the coder up, Write or Read drives it, and a
 * compression needs Finalize before Close accepts it. A non-null m_state means an initialised
 * coder, with m_compress telling EndState which bzip2 end call matches it.
 */
#include "data/streams/MBZIPStream.h"

#include "kernel/system/MException.h"

#include <bzlib.h>

// bzip2's state type has no tag to declare it by in the header.
struct MBZIPState : bz_stream
{
};

MBZIPStream::~MBZIPStream()
{
  // Frees the coder directly, because Close would throw for an unfinished compression.
  EndState();
}

void MBZIPStream::EndState() noexcept
{
  if (!m_state)
    return;
  if (m_compress)
    BZ2_bzCompressEnd(m_state);
  else
    BZ2_bzDecompressEnd(m_state);
  delete m_state;
  m_state = nullptr;
}

void MBZIPStream::Reset(MStream* inner, char compress, int quality)
{
  // Must come before Begin, which overwrites the direction flag that EndState needs to free the
  // old coder.
  Close();
  Begin(inner, compress);
  if (!inner)
    return;
  // The braces zero the struct, so bzip2 sees null allocator hooks and uses its default ones.
  auto* state = new MBZIPState{};
  int result = m_compress ? BZ2_bzCompressInit(state, LevelForQuality(quality), 0, 30)
                          : BZ2_bzDecompressInit(state, 0, 0);
  if (result != BZ_OK)
  {
    delete state;
    FailInit();
  }
  m_state = state;
}

void MBZIPStream::Write(void const* data, long long count)
{
  WritePieces(m_state, data, count, [this] {
    // A round may produce nothing while bzip2 is still filling a block, so the loop ends on input
    // taken, not on output.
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
  });
}

void MBZIPStream::Finalize()
{
  if (!m_state || !m_compress)
    return;
  FinishPieces(
      m_state, m_output, OutputSize, 0,
      [this] {
        int result = BZ2_bzCompress(m_state, BZ_FINISH);
        if (result < 0)
          ThrowNotCompressed(0);
        return result == BZ_STREAM_END;
      },
      [this](int produced) { m_inner->Write(m_output, produced); });
  EndState();
}

long long MBZIPStream::Read(void* data, long long count)
{
  return ReadPieces(
      m_state, m_input, InputSize, data, count, [](int) {},
      [this] {
        int result = BZ2_bzDecompress(m_state);
        if (result == BZ_STREAM_END)
          return true;
        if (result != BZ_OK)
          ThrowInvalidContent(256);
        return false;
      },
      true);
}

void MBZIPStream::Close()
{
  if (!BeginClose(m_state != nullptr, "BZIP2 stream has not been terminated."))
    return;
  EndState();
  m_inner = nullptr;
  m_memory = nullptr;
}
