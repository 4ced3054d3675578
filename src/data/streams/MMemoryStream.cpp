/*
 * Keeps a growing byte array, or a view of attached memory, and reads and writes it at a position.
 * Write, Reserve and SetSize go through Grow, the one place that enlarges the block and refuses to
 * do so for attached memory. Size and capacity are separate: bytes between them are allocated but
 * not part of the content. Growing can move the block, so pointers into it do not outlast such a
 * call.
 */
#include "data/streams/MMemoryStream.h"

#include "kernel/system/MException.h"

#include <bit>
#include <cstring>
#include <new>

namespace
{
  [[noreturn]] void ThrowAttached()
  {
    throw MException(MString(), "Memory stream is attached and cannot grow.", 256);
  }

  [[noreturn]] void ThrowTooLarge()
  {
    throw MException(MString(), "Memory stream cannot grow to the requested size.", 0);
  }

  // The capacity a used block of capacity `capacity` grows to for `needed` bytes.
  long long GrownCapacity(long long capacity, long long needed)
  {
    // An empty stream gets exactly what is asked for, later growth the next power of two: 100
    // bytes first give a capacity of 100, and needing 101 then gives 128.
    if (capacity == 0 || needed < 3)
      return capacity > needed ? capacity : needed;
    // Above 2^62 the next power of two is 2^63, which long long cannot hold.
    if (needed > (1LL << 62))
      ThrowTooLarge();
    long long rounded = static_cast<long long>(std::bit_ceil(static_cast<unsigned long long>(needed)));
    return rounded > capacity ? rounded : capacity;
  }
} // namespace

MMemoryStream::~MMemoryStream()
{
  Clear();
}

void MMemoryStream::Attach(void* data, long long size)
{
  if (size < 0 || !data)
    size = 0;
  m_block.Attach(data, size);
  m_size = size;
  m_position = 0;
}

void MMemoryStream::Attach(MBuffer& buffer)
{
  Attach(buffer.GetData(), buffer.GetSize());
}

void MMemoryStream::Clear() noexcept
{
  m_block.Clear();
  m_size = 0;
  m_position = 0;
}

void MMemoryStream::Grow(long long needed)
{
  long long capacity = m_block.GetSize();
  if (needed <= capacity)
    return;
  // Tested only once the capacity is exceeded, so writes that fit still go into attached memory.
  if (m_block.IsAttached())
    ThrowAttached();
  m_block.Allocate(GrownCapacity(capacity, needed));
}

void MMemoryStream::Write(void const* data, long long count)
{
  if (count < 0)
    throw MException(MString(), "Trying to write a block of negative size.", 0);
  if (count == 0)
    return;
  long long end;
  if (__builtin_add_overflow(m_position, count, &end))
    ThrowTooLarge();
  // Bytes taken from this stream's own block must survive the block moving.
  auto const* source = static_cast<unsigned char const*>(data);
  unsigned char const* block = m_block.GetBytes();
  // The source is remembered as an offset, since Grow may replace the block and leave the old
  // pointer dangling.
  bool inside = block && source >= block && source < block + m_block.GetSize();
  long long sourceOffset = inside ? source - block : 0;
  Grow(end > m_size ? end : m_size);
  if (inside)
    source = m_block.GetBytes() + sourceOffset;
  // Source and target may overlap when both lie in this block, which memcpy does not allow.
  std::memmove(m_block.GetBytes() + m_position, source, std::size_t(count));
  m_position = end;
  if (m_position > m_size)
    m_size = m_position;
}

unsigned char* MMemoryStream::Reserve(long long count)
{
  if (count < 0)
    throw MException(MString(), "Trying to write a block of negative size.", 0);
  long long end;
  if (__builtin_add_overflow(m_position, count, &end))
    ThrowTooLarge();
  Grow(end);
  // Neither size nor position changes. A later Write of the bytes placed here, with this same
  // pointer, copies them onto themselves and advances the position.
  return m_block.GetBytes() ? m_block.GetBytes() + m_position : nullptr;
}

long long MMemoryStream::Read(void* data, long long count)
{
  return ReadFromMemory(m_block.GetBytes(), m_size, m_position, data, count);
}

int MMemoryStream::ReadLineToBuffer(char* buffer, long long size)
{
  if (size < 0)
    throw MException(MString(), "Trying to read a string of negative size.", 0);
  if (size == 0)
    return 0;
  // Tested before the one-byte case, so at the end even a buffer of size 1 gets 2 rather than 1.
  if (m_position >= m_size)
  {
    buffer[0] = 0;
    return 2;
  }
  if (size == 1)
  {
    buffer[0] = 0;
    return 1;
  }
  unsigned char const* bytes = m_block.GetBytes();
  long long stored = 0;
  long long used = 0;
  int result = AddLineBytes(buffer, size, stored, bytes + m_position, m_size - m_position, used, false);
  m_position += used;
  if (result >= 0)
    return result;
  // The data ended before the line did; what was stored is closed with a zero and returned as the
  // last line.
  buffer[stored] = 0;
  return 0;
}

int MMemoryStream::ReadLineFromBlock(MStringT<60>& line)
{
  if (m_position >= m_size)
    return 0;
  long long used = 0;
  int const result = TakeLineFromBlock(line, m_block.GetBytes() + m_position, m_size - m_position, used);
  m_position += used;
  return result;
}

void MMemoryStream::Seek(long long offset, SeekOrigin origin)
{
  m_position = ClampedSeekTarget(offset, origin, m_position, m_size);
}

long long MMemoryStream::GetPosition() const
{
  return m_position;
}

void MMemoryStream::Flush()
{
}

bool MMemoryStream::Eof() const
{
  return m_position >= m_size;
}

long long MMemoryStream::GetSize() const
{
  return m_size;
}

void MMemoryStream::SetSize(long long size)
{
  if (size < 0)
    throw MException(MString(), "Trying to set a negative size.", 0);
  Grow(size);
  // Bytes that become valid are zero, so no stale heap contents reach a saved file.
  if (size > m_size)
    std::memset(m_block.GetBytes() + m_size, 0, std::size_t(size - m_size));
  // Shrinking keeps the capacity, and a position beyond the new end is pulled back to it.
  m_size = size;
  if (m_position > m_size)
    m_position = m_size;
}

MBuffer MMemoryStream::GetMBufferAndDetach()
{
  MBuffer result;
  if (m_block.IsAttached())
    result.Attach(m_block.GetData(), m_size);
  else
  {
    long long size = m_size;
    try
    {
      m_block.Allocate(size);
    }
    catch (std::bad_alloc const&)
    {
      // A trim the heap refuses leaves the larger block, which serves as well.
    }
    result.Adopt(m_block.Release(), size);
  }
  // The block has already been given away in the owned case, so this mainly resets size and
  // position and leaves an empty stream ready for use.
  Clear();
  return result;
}
