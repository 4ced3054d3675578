/*
 * Manages one block of bytes that is either owned, and then freed with free, or attached and left
 * to its real owner. The flag m_attached decides this, and FreeOwned is the one place that acts on
 * it when a block is dropped. Methods that replace the block call FreeOwned and then set pointer,
 * size and flag together, so the three always describe the same block.
 */
#include "data/buffers/MBuffer.h"

#include "kernel/system/MException.h"
#include "data/buffers/MDataGlobals.h"
#include "data/codecs/MEncoding.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

MBuffer::MBuffer(MBuffer const& other)
{
  // An empty source needs no block; the members keep their defaults of null, 0 and owning.
  if (other.m_size > 0)
  {
    void* block = std::malloc(std::size_t(other.m_size));
    if (!block)
      throw std::bad_alloc();
    std::memcpy(block, other.m_data, std::size_t(other.m_size));
    m_data = block;
    m_size = other.m_size;
  }
}

MBuffer::MBuffer(MBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_attached(std::exchange(other.m_attached, char(0)))
{
}

MBuffer& MBuffer::operator=(MBuffer const& other)
{
  if (this != &other)
  {
    // The copy is made first, so if memory runs out this buffer still has its old bytes.
    MBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

MBuffer& MBuffer::operator=(MBuffer&& other) noexcept
{
  // Without this test a self-move would free the block and then take the dangling pointer back.
  if (this != &other)
  {
    FreeOwned();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_attached = std::exchange(other.m_attached, char(0));
  }
  return *this;
}

MBuffer::~MBuffer()
{
  FreeOwned();
}

void MBuffer::FreeOwned() noexcept
{
  // Leaves m_data as it was, so a caller that lives on must overwrite it at once.
  if (!m_attached)
    std::free(m_data);
}

void MBuffer::Clear() noexcept
{
  FreeOwned();
  m_data = nullptr;
  m_size = 0;
  m_attached = 0;
}

void MBuffer::Attach(void* data, long long size) noexcept
{
  // The new memory must not lie within the block owned so far, which is freed here.
  FreeOwned();
  m_data = data;
  m_size = size;
  m_attached = 1;
}

void MBuffer::Allocate(long long size)
{
  if (size < 0)
    throw std::bad_alloc();
  if (size == 0)
  {
    // Handled apart because realloc with size 0 does not behave the same everywhere.
    Clear();
    return;
  }
  if (m_attached)
  {
    // Foreign memory (a caller's block, the built-in resources) is copied, never reallocated.
    void* block = std::malloc(std::size_t(size));
    if (!block)
      throw std::bad_alloc();
    if (m_size > 0)
      std::memcpy(block, m_data, std::size_t(m_size < size ? m_size : size));
    m_data = block;
    m_attached = 0;
  }
  else
  {
    // Acts as malloc when m_data is null. On failure the old block survives, hence the separate
    // variable. Growing from 10 to 16 bytes leaves the last 6 uninitialized.
    void* block = std::realloc(m_data, std::size_t(size));
    if (!block)
      throw std::bad_alloc();
    m_data = block;
  }
  m_size = size;
}

void MBuffer::Adopt(void* block, long long size) noexcept
{
  FreeOwned();
  m_data = block;
  // A null block forces size 0, whatever size was passed.
  m_size = block ? size : 0;
  m_attached = 0;
}

void* MBuffer::Release() noexcept
{
  void* block = m_attached ? nullptr : m_data;
  m_data = nullptr;
  m_size = 0;
  m_attached = 0;
  return block;
}

void MBuffer::EnsureAvailable(long long offset, long long count) const
{
  // offset + count could overflow; compared against the size without adding.
  if (offset < 0 || count < 0 || offset > m_size || count > m_size - offset)
    throw MException(MStringT<60>(), "Data range not available.", 0);
}

long long MBuffer::GetStringLength(long long offset) const
{
  if (offset < 0 || offset >= m_size)
    throw MException(MStringT<60>(), "Invalid buffer GetStringLength call.", 0);
  auto const* start = static_cast<unsigned char const*>(m_data) + offset;
  // The search stops at the end of the buffer. For the bytes 'a', 'b', 0, 'c', offset 0 gives 2,
  // offset 2 gives 0, and offset 3 throws.
  auto const* zero = static_cast<unsigned char const*>(std::memchr(start, 0, std::size_t(m_size - offset)));
  if (!zero)
    throw MException(MStringT<60>(), "Not a terminated string for GetStringLength.", 0);
  return zero - start;
}

void* MBuffer::operator new(std::size_t)
{
  return MDataGlobals::BufferPool().Alloc();
}

void MBuffer::operator delete(void* object) noexcept
{
  MDataGlobals::BufferPool().Release(object);
}
