/*
 * Gathers small blocks in an owned or borrowed buffer and passes them to the stream in order. A
 * block that does not fit sends the pending bytes ahead and then bypasses the buffer. The
 * destructor flushes, so the stream must outlive the writer.
 */
#include "data/MStreamWriter.h"

#include "data/MStream.h"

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

MStreamWriter::MStreamWriter(MStream& stream, void* buffer, long long capacity) noexcept
    : m_stream(&stream), m_buffer(static_cast<unsigned char*>(buffer)),
      m_capacity(buffer == nullptr || capacity < 0 ? 0 : capacity > INT_MAX ? INT_MAX : capacity), m_borrowed(true),
      m_pending(0), m_uncaughtAtStart(std::uncaught_exceptions())
{
}

MStreamWriter::~MStreamWriter() noexcept(false)
{
  // This guard frees an owned buffer even when the Flush below throws.
  struct FreeBuffer
  {
    MStreamWriter& writer;
    ~FreeBuffer()
    {
      if (!writer.m_borrowed)
        std::free(writer.m_buffer);
    }
  } freeBuffer{*this};
  // Comparing with the count at construction, not with zero, lets a writer created during
  // unwinding still report its own errors.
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
  // A block that would exactly fill the buffer is not collected: with capacity 8 and 5 pending, 3
  // more bytes cause two stream writes, 5 and 3.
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
  if (m_pending > 0)
    PassPending();
}

void MStreamWriter::PassPending()
{
  // Pending is cleared first: after a failed Write the bytes are not passed a second time by the destructor.
  int n = m_pending;
  m_pending = 0;
  m_stream->Write(m_buffer, n);
}

void MStreamWriter::WriteDirect(void const* data, long long count)
{
  m_stream->Write(data, count);
}
