/*
 * Forwards reads and writes to an inner stream while counting its own position from 0 up to a
 * fixed size. Transfers happen wherever the inner stream currently stands, so moving that stream
 * from outside between calls shifts the data without changing the count. Only seeking uses the
 * start offset recorded on opening.
 */
#include "data/streams/MSizeStream.h"

#include "kernel/system/MException.h"

#include <climits>

MSizeStream::~MSizeStream()
{
  Close();
}

void MSizeStream::Open(MStream* stream, long long size, char seekable, char owns)
{
  Close();
  // An unseekable window never asks for the position, so a stream that cannot report one still
  // works.
  m_start = seekable && stream ? stream->GetPosition() : 0;
  m_inner = stream;
  m_size = size < 0 ? 0 : size;
  m_seekable = seekable != 0;
  m_owns = owns != 0;
  m_position = 0;
}

void MSizeStream::Close() noexcept
{
  MStream* inner = m_inner;
  bool owns = m_owns;
  m_inner = nullptr;
  m_owns = false;
  m_seekable = false;
  m_start = m_position = m_size = 0;
  if (owns)
    delete inner;
}

MStream* MSizeStream::GetStream()
{
  return m_inner;
}

long long MSizeStream::Read(void* data, long long count)
{
  long long room = m_size - m_position;
  long long want = count < room ? count : room;
  if (want <= 0 || !m_inner)
    return 0;
  long long n = m_inner->Read(data, want);
  // A short read advances only by the bytes that came.
  if (n > 0)
    m_position += n;
  return n;
}

void MSizeStream::Write(void const* data, long long count)
{
  long long room = m_size - m_position;
  // With size 10, position 8 and count 5, two bytes are written before the throw; a negative count
  // does nothing.
  long long fits = count < room ? count : room;
  if (fits > 0 && m_inner)
  {
    m_inner->Write(data, fits);
    m_position += fits;
  }
  if (count > fits)
    throw MException(MString(), "The stream cannot be written, because its size is out of range.", 256);
}

void MSizeStream::Seek(long long offset, SeekOrigin origin)
{
  if (!m_seekable)
  {
    if (offset == m_position)
      return;
    throw MException(MString(), "Seeking operation is forbidden for the size-stream.", 256);
  }
  long long target = ClampedSeekTarget(offset, origin, m_position, m_size);
  long long inner;
  if (__builtin_add_overflow(m_start, target, &inner))
    inner = LLONG_MAX; // a window reaching past what positions can say: the inner stream refuses or clamps it
  // The inner stream moves first: if it throws, the window's position is unchanged.
  m_inner->Seek(inner, FromStart);
  m_position = target;
}

long long MSizeStream::GetPosition() const
{
  return m_position;
}

long long MSizeStream::GetSize() const
{
  return m_size;
}

bool MSizeStream::Eof() const
{
  return m_position == m_size;
}

void MSizeStream::Flush()
{
  if (m_inner)
    m_inner->Flush();
}

bool MSizeStream::IsOpen() const
{
  return m_inner != nullptr;
}
