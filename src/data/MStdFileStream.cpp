/*
 * Reads and writes through C file handles, where the base class closes what it still holds on
 * destruction and the console stream clears its borrowed handles first, so that nothing is closed.
 */
#include "data/MStdFileStream.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"

MStdFileStream::~MStdFileStream()
{
  // Both pointers may be one handle, and closing it twice would be undefined behaviour.
  if (m_write && m_write != m_read)
    std::fclose(m_write);
  if (m_read)
    std::fclose(m_read);
}

bool MStdFileStream::IsOpen() const
{
  return m_read != nullptr || m_write != nullptr;
}

MConsoleStream::MConsoleStream(std::FILE* input, std::FILE* output) noexcept
{
  m_read = input;
  m_write = output;
}

MConsoleStream::~MConsoleStream()
{
  // The handles belong to the process.
  m_read = nullptr;
  m_write = nullptr;
}

void MConsoleStream::Write(void const* data, long long count)
{
  if (count <= 0)
    return;
  // A missing handle and a short write end in the same exception.
  if (!m_write || std::fwrite(data, 1, std::size_t(count), m_write) != std::size_t(count))
    throw MException(MString(),
                     MStringFormatter("Error writing to file \"{0}\". Probably the disk is full.").arg(m_path), 256);
}

long long MConsoleStream::Read(void* data, long long count)
{
  if (count <= 0 || !m_read)
    return 0;
  return static_cast<long long>(std::fread(data, 1, std::size_t(count), m_read));
}
