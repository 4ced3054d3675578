/*
 * Collects written bytes into fixed-size blocks and passes each full one to the virtual
 * HashBuffer, with Finalize padding the last with zeros. SetBlockSize must come first; between
 * calls the fill stays below the block size.
 */
#include "data/streams/MHashStream.h"

#include "kernel/system/MException.h"

#include <cstdlib>
#include <cstring>
#include <new>

MHashStream::~MHashStream()
{
  std::free(m_buffer);
}

void MHashStream::SetBlockSize(long long size)
{
  std::free(m_buffer);
  m_buffer = nullptr;
  m_blockSize = 0;
  m_fill = 0;
  if (size < 1)
    return;
  m_buffer = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(size), 1));
  if (!m_buffer)
    throw std::bad_alloc();
  // Set last, so a failed allocation leaves the size at 0 and Write keeps refusing.
  m_blockSize = size;
}

void MHashStream::Write(void const* data, long long count)
{
  if (m_blockSize < 1)
    throw MException(MString(), "Cryptographic hash stream has not been initialized.", 0);
  if (count <= 0)
    return;
  auto const* bytes = static_cast<unsigned char const*>(data);
  // With blocks of 64, a fill of 60 and 70 new bytes, 4 complete the first block, 64 make a second
  // and 2 remain as the new fill.
  if (count >= m_blockSize - m_fill)
  {
    long long first = m_blockSize - m_fill;
    std::memcpy(m_buffer + m_fill, bytes, static_cast<std::size_t>(first));
    HashBuffer(m_buffer);
    bytes += first;
    count -= first;
    m_fill = 0;
    while (count >= m_blockSize)
    {
      // Through the block buffer, so that HashBuffer may work on its argument in place.
      std::memcpy(m_buffer, bytes, static_cast<std::size_t>(m_blockSize));
      HashBuffer(m_buffer);
      bytes += m_blockSize;
      count -= m_blockSize;
    }
  }
  std::memcpy(m_buffer + m_fill, bytes, static_cast<std::size_t>(count));
  m_fill += count;
}

void MHashStream::Reset()
{
  m_fill = 0;
}

void MHashStream::Finalize()
{
  if (m_fill == 0)
    return;
  std::memset(m_buffer + m_fill, 0, static_cast<std::size_t>(m_blockSize - m_fill));
  HashBuffer(m_buffer);
  m_fill = 0;
}

void MHashStream::HashBuffer(void*)
{
}
