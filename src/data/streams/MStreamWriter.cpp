/*
 * Collects small writes and hands them to a stream in larger pieces. With a plain buffer,
 * PassPending gives the pending bytes to the stream's Write. In place, m_buffer points into the
 * memory stream's own block and passing bytes only advances the stream, after which TakeSpareRoom
 * must recompute pointer and capacity. Either way m_pending counts the bytes the stream has not
 * been given yet.
 */
#include "data/streams/MStreamWriter.h"

#include "data/streams/MMemoryStream.h"
#include "data/streams/MStream.h"

#include <climits>
#include <cstdlib>
#include <new>

MStreamWriter::MStreamWriter(MStream& stream, long long capacity)
    : m_stream(&stream), m_buffer(nullptr), m_capacity(capacity < 8 ? 8 : capacity > INT_MAX ? INT_MAX : capacity),
      m_borrowed(false), m_pending(0), m_uncaughtAtStart(std::uncaught_exceptions())
{
  m_buffer = static_cast<unsigned char*>(std::malloc(std::size_t(m_capacity)));
  if (!m_buffer)
    throw std::bad_alloc();
}

// A null buffer or negative capacity leaves capacity 0, so every non-empty append goes straight to
// the stream.
MStreamWriter::MStreamWriter(MStream& stream, void* buffer, long long capacity) noexcept
    : m_stream(&stream), m_buffer(static_cast<unsigned char*>(buffer)),
      m_capacity(buffer == nullptr || capacity < 0 ? 0 : capacity > INT_MAX ? INT_MAX : capacity), m_borrowed(true),
      m_pending(0), m_uncaughtAtStart(std::uncaught_exceptions())
{
}

MStreamWriter::MStreamWriter(MStream& stream, InPlaceTag, long long capacity)
    : m_stream(&stream), m_buffer(nullptr), m_capacity(0), m_borrowed(true), m_pending(0),
      m_uncaughtAtStart(std::uncaught_exceptions())
{
  m_chunk = capacity < 8 ? 8 : capacity > INT_MAX / 4 ? INT_MAX / 4 : capacity;
  auto* memory = dynamic_cast<MMemoryStream*>(&stream);
  if (memory && !memory->IsAttached() && memory->GetPosition() == memory->GetSize())
  {
    m_memory = memory;
    memory->Reserve(m_chunk);
    TakeSpareRoom();
    return;
  }
  m_borrowed = false;
  m_capacity = m_chunk;
  m_buffer = static_cast<unsigned char*>(std::malloc(std::size_t(m_capacity)));
  if (!m_buffer)
    throw std::bad_alloc();
}

void MStreamWriter::TakeSpareRoom() noexcept
{
  long long position = m_memory->GetPosition();
  long long spare = m_memory->GetCapacity() - position;
  // Pending counts stay within an int.
  m_capacity = spare < 0 ? 0 : spare > INT_MAX / 2 ? INT_MAX / 2 : spare;
  m_buffer = m_memory->GetData() ? m_memory->GetData() + position : nullptr;
}

void MStreamWriter::PassInPlace(long long room)
{
  int n = m_pending;
  m_pending = 0;
  // Advance comes before Reserve, so the collected bytes already belong to the stream if its block
  // moves.
  m_memory->Advance(n);
  m_memory->Reserve(room > m_chunk ? room : m_chunk);
  TakeSpareRoom();
}

unsigned char* MStreamWriter::RoomInPlace(long long count)
{
  if (count >= INT_MAX / 4)
    return nullptr;
  // One more than count, because Room needs pending + count strictly below the capacity.
  PassInPlace(count + 1);
  return m_buffer;
}

MStreamWriter::~MStreamWriter() noexcept(false)
{
  // Destroyed after the Flush below, even when that throws, so an own buffer is freed on both
  // paths.
  struct FreeBuffer
  {
    MStreamWriter& writer;
    ~FreeBuffer()
    {
      if (!writer.m_borrowed)
        std::free(writer.m_buffer);
    }
  } freeBuffer{*this};
  // Compared with the count at construction, not with zero: a writer created during unwinding
  // still reports its own errors.
  if (std::uncaught_exceptions() > m_uncaughtAtStart)
  {
    // Throwing now would end the process.
    try
    {
      Flush();
    }
    catch (...)
    {
    }
  }
  else
    Flush();
}

void MStreamWriter::AppendBlock(void const* data, long long count)
{
  if (count <= 0)
    return;
  // With capacity 1024 and 1000 pending, 23 bytes are copied; for 24 the pending 1000 go out
  // first, keeping the order, then the block directly.
  if (m_pending + count < m_capacity)
  {
    std::memcpy(m_buffer + m_pending, data, std::size_t(count));
    m_pending += int(count);
    return;
  }
  if (m_pending > 0)
    PassPending();
  WriteDirect(data, count);
}

void MStreamWriter::Flush()
{
  if (m_pending <= 0)
    return;
  if (m_memory)
  {
    // Unlike PassInPlace this reserves nothing, so a last flush does not grow the block.
    int n = m_pending;
    m_pending = 0;
    m_memory->Advance(n);
    TakeSpareRoom();
    return;
  }
  PassPending();
}

void MStreamWriter::PassPending()
{
  if (m_memory)
  {
    PassInPlace(m_chunk);
    return;
  }
  // Pending is cleared first: after a failed Write the bytes are not passed a second time by the destructor.
  int n = m_pending;
  m_pending = 0;
  m_stream->Write(m_buffer, n);
}

void MStreamWriter::WriteDirect(void const* data, long long count)
{
  m_stream->Write(data, count);
  // The write may have moved the block.
  if (m_memory)
    TakeSpareRoom();
}
