/*
 * Maps a whole regular file read-only and serves stream reads from that block. Open drops the
 * previous mapping, then stores the descriptor and the mapping as soon as each is valid, so Clear
 * can release them even after a throw. Reads and seeks work against m_size, which is 0 while
 * nothing is mapped.
 */
#include "data/streams/MFileMapping.h"

#include "data/files/MFilePlatformPath.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"
#include "kernel/text/MStringFormatter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  [[noreturn]] void ThrowMappingError(char const* pattern, MStringT<60> const& path)
  {
    throw MException(MString(), MStringFormatter(pattern).arg(path), 0);
  }
} // namespace

MFileMapping::~MFileMapping()
{
  Clear();
}

void MFileMapping::Clear() noexcept
{
  if (m_data)
    ::munmap(m_data, std::size_t(m_size));
  if (m_descriptor >= 0)
    ::close(m_descriptor);
  m_data = nullptr;
  m_descriptor = -1;
  m_size = 0;
  m_path = MString();
}

void MFileMapping::Open(MStringT<60> const& path)
{
  Clear();
  m_path = MPathFormat<0>::GetCorrectPath(path);
  std::string bytes = MFileDetail::PlatformBytes(m_path);
  // Not blocking: opening a fifo read-only would wait for a writer.
  int fd = -1;
  if (!bytes.empty())
    do
      fd = ::open(bytes.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
  if (fd < 0)
    ThrowMappingError("Could not open file {0} for mapping.", m_path);
  m_descriptor = fd;
  struct stat info;
  if (::fstat(fd, &info) != 0)
    ThrowMappingError("Could not retrieve size of file {0} for mapping.", m_path);
  // Directories can be opened read-only too, and mmap rejects a length of 0, so both are refused
  // here.
  if (!S_ISREG(info.st_mode) || info.st_size <= 0)
    ThrowMappingError("Could not map file {0} to memory.", m_path);
  void* address = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // MAP_FAILED is not null: stored in m_data it would pass for an open mapping and reach munmap.
  if (address == MAP_FAILED)
    ThrowMappingError("Could not map file {0} to memory.", m_path);
  m_data = static_cast<unsigned char*>(address);
  m_size = info.st_size;
  // Clear leaves m_position alone, so it carries over to the new file: 500 stays 500 in a larger
  // file but becomes 200 in one of 200 bytes.
  if (m_position > m_size)
    m_position = m_size;
}

long long MFileMapping::Read(void* data, long long count)
{
  return ReadFromMemory(m_data, m_size, m_position, data, count);
}

void MFileMapping::Seek(long long offset, SeekOrigin origin)
{
  m_position = ClampedSeekTarget(offset, origin, m_position, m_size);
}

long long MFileMapping::GetPosition() const
{
  return m_position;
}

long long MFileMapping::GetSize() const
{
  return m_size;
}

bool MFileMapping::Eof() const
{
  return m_position >= m_size;
}

bool MFileMapping::IsOpen() const
{
  // The mapping decides, not the descriptor, which can still be held after a failed Open.
  return m_data != nullptr;
}
