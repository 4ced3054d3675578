#include "data/streams/MStdFileStream.h"

#include "data/files/MFile.h"
#include "data/files/MFilePlatformPath.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"
#include "kernel/text/MStringFormatter.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace
{
  // The system's text for the current error number, each byte one character.
  MString GeterrnoMessage(int error)
  {
    char const* text = std::strerror(error);
    MString result;
    result.AppendString(text, int(std::strlen(text)));
    return result;
  }
} // namespace

MStdFileStream::~MStdFileStream()
{
  Close();
}

void MStdFileStream::Close() noexcept
{
  if (m_write && m_write != m_read)
    std::fclose(m_write);
  if (m_read)
    std::fclose(m_read);
  m_read = m_write = nullptr;
  m_writable = false;
  m_lastWasWrite = false;
}

void MStdFileStream::Open(MStringT<60> const& path, MSet<unsigned char> mode)
{
  Close();
  if (!path.IsEmpty())
    m_path = MPathFormat<0>::GetCorrectPath(path);
  if (m_path.IsEmpty())
    throw MException(MString(), "Empty filename cannot be created. This is an internal error.", 0);
  bool write = mode.Contains(ModeWrite);
  bool create = write && mode.Contains(ModeCreate);
  // UTF-8, as every other file call: an 8-bit form would name another file outside Latin-1.
  std::string bytes = MFileDetail::PlatformBytes(m_path);
  std::FILE* handle = nullptr;
  int error = ENOENT;
  if (!bytes.empty())
  {
    if (create)
    {
      try
      {
        MFile::DeleteFile(m_path);
      }
      catch (MException const&)
      {
        // Nothing to delete, or it cannot be: the exclusive create below decides.
      }
      // Created exclusively rather than with "w+b", which would follow a link planted at the name.
      MPlatform::FileFork fork;
      MPlatform::FileResult result = MPlatform::CreateNewFork(bytes.c_str(), MPlatform::ForkPermission::ReadWrite, fork);
      error = errno;
      if (result == MPlatform::FileResult::Ok)
      {
        handle = ::fdopen(fork.Descriptor, "w+b");
        error = errno;
        if (!handle)
          MPlatform::CloseFork(fork);
      }
    }
    else if (write || mode.Contains(ModeRead))
    {
      handle = std::fopen(bytes.c_str(), write ? "r+b" : "rb");
      error = errno;
    }
    else
      error = EINVAL; // no mode: the C library refuses an empty one
  }
  if (!handle)
  {
    char const* pattern = mode.Contains(ModeCreate) ? "File \"{0}\" could not be created. Make sure there is no "
                                                      "write-protected file already existing.\nError: \"{1}\"."
                                                    : "File \"{0}\" could not be opened. Make sure that it "
                                                      "exists.\nError: \"{1}\".";
    throw MException(MString(), MStringFormatter(pattern).arg(m_path).arg(GeterrnoMessage(error)), 257);
  }
  // A larger buffer than the C library's default (the file system's block size): reading a file line by line then
  // takes a sixteenth of the system calls. setvbuf must come before the first read or write.
  if (!m_buffer)
    m_buffer = std::make_unique_for_overwrite<char[]>(HandleBufferSize);
  std::setvbuf(handle, m_buffer.get(), _IOFBF, HandleBufferSize);
  m_read = m_write = handle;
  m_writable = write;
  m_lastWasWrite = false;
  try
  {
    m_sizeAtOpen = GetSize();
  }
  catch (...)
  {
    Close();
    throw;
  }
}

void MStdFileStream::EnsureFile() const
{
  if (!m_read && !m_write)
    throw MException(MString(), "File stream is not initialized.", 258);
}

void MStdFileStream::ThrowWriteError() const
{
  throw MException(MString(), MStringFormatter("Error writing to file \"{0}\". Probably the disk is full.").arg(m_path),
                   256);
}

void MStdFileStream::ThrowSeekError() const
{
  int error = errno;
  throw MException(MString(),
                   MStringFormatter("Error performing seek \"{0}\", error \"{1}\".").arg(m_path).arg(
                       GeterrnoMessage(error)),
                   256);
}

void MStdFileStream::SwitchDirection(bool writing)
{
  if (m_read == m_write && m_lastWasWrite != writing)
    std::fseek(m_read, 0, SEEK_CUR);
  m_lastWasWrite = writing;
}

long long MStdFileStream::Read(void* data, long long count)
{
  EnsureFile();
  if (count <= 0 || !m_read)
    return 0;
  SwitchDirection(false);
  std::size_t n = std::fread(data, 1, std::size_t(count), m_read);
  if (n < std::size_t(count) && std::ferror(m_read))
    ThrowReadError();
  return static_cast<long long>(n);
}

void MStdFileStream::ThrowReadError() const
{
  std::clearerr(m_read);
  throw MException(MString(), MStringFormatter("Error reading from file \"{0}\".").arg(m_path), 256);
}

bool MStdFileStream::PeekLineBytes(unsigned char const*& bytes, long long& count)
{
#ifdef __GLIBC__
  EnsureFile();
  count = 0;
  if (!m_read)
    return true;
  SwitchDirection(false);
  if (!(m_read->_IO_read_ptr < m_read->_IO_read_end))
  {
    int c = getc_unlocked(m_read); // refills the handle's buffer; the byte goes back at once
    if (c == EOF)
    {
      if (std::ferror(m_read))
        ThrowReadError();
      return true;
    }
    std::ungetc(c, m_read);
    if (!(m_read->_IO_read_ptr < m_read->_IO_read_end))
      return false; // not put back into the buffer: the pieces take the handle one byte at a time
  }
  bytes = reinterpret_cast<unsigned char const*>(m_read->_IO_read_ptr);
  count = m_read->_IO_read_end - m_read->_IO_read_ptr;
  return true;
#else
  (void)bytes;
  (void)count;
  return false;
#endif
}

void MStdFileStream::SkipLineBytes(long long count) noexcept
{
#ifdef __GLIBC__
  m_read->_IO_read_ptr += count;
#else
  (void)count;
#endif
}

int MStdFileStream::ReadLineToBuffer(char* buffer, long long size)
{
  if (size <= 1)
  {
    if (size == 1)
      buffer[0] = 0;
    return 1;
  }
  EnsureFile();
  if (!m_read)
  {
    buffer[0] = 0;
    return 2;
  }
  SwitchDirection(false);
  long long stored = 0;
  for (;;)
  {
#ifdef __GLIBC__
    // The bytes the handle holds are taken in place, as getc_unlocked would take them one at a time.
    if (m_read->_IO_read_ptr < m_read->_IO_read_end)
    {
      long long used = 0;
      int result = AddLineBytes(buffer, size, stored, reinterpret_cast<unsigned char const*>(m_read->_IO_read_ptr),
                                m_read->_IO_read_end - m_read->_IO_read_ptr, used, true);
      m_read->_IO_read_ptr += used;
      if (result >= 0)
        return result;
    }
#endif
    int c = getc_unlocked(m_read); // refills the handle's buffer
    if (c == EOF)
    {
      if (std::ferror(m_read))
        ThrowReadError();
      buffer[stored] = 0;
      return stored == 0 ? 2 : 0;
    }
    int result = AddLineByte(buffer, size, stored, static_cast<unsigned char>(c), true);
    if (result >= 0)
      return result;
  }
}

void MStdFileStream::Write(void const* data, long long count)
{
  EnsureFile();
  if (count <= 0)
    return;
  if (!m_write)
    ThrowWriteError();
  SwitchDirection(true);
  if (std::fwrite(data, 1, std::size_t(count), m_write) != std::size_t(count))
  {
    std::clearerr(m_write);
    ThrowWriteError();
  }
}

void MStdFileStream::Seek(long long offset, SeekOrigin origin)
{
  EnsureFile();
  std::FILE* handle = m_read ? m_read : m_write;
  if (::fseeko(handle, off_t(offset), int(origin)) != 0)
    ThrowSeekError();
  m_lastWasWrite = false;
}

long long MStdFileStream::GetPosition() const
{
  EnsureFile();
  off_t position = ::ftello(m_read ? m_read : m_write);
  if (position < 0)
    ThrowSeekError();
  return position;
}

void MStdFileStream::Flush()
{
  EnsureFile();
  if (m_write && std::fflush(m_write) != 0)
    ThrowWriteError();
}

bool MStdFileStream::Eof() const
{
  return GetPosition() >= m_sizeAtOpen;
}

void MStdFileStream::Truncate()
{
  long long position = GetPosition();
  if (m_writable)
  {
    // Cut through the open descriptor: the stream keeps its handle and so stays writable.
    if (std::fflush(m_write) != 0 || ::ftruncate(::fileno(m_write), off_t(position)) != 0)
      ThrowWriteError();
    if (::fseeko(m_write, off_t(position), SEEK_SET) != 0)
      ThrowSeekError();
    m_lastWasWrite = false;
    return;
  }
  // A read-only handle cannot cut its file: cut it by path and open it again for reading.
  Close();
  std::string bytes = MFileDetail::PlatformBytes(m_path);
  if (bytes.empty() || ::truncate(bytes.c_str(), off_t(position)) != 0)
  {
    Open(MString(), MSet<unsigned char>{ModeRead});
    ThrowWriteError();
  }
  Open(MString(), MSet<unsigned char>{ModeRead});
  Seek(position, FromStart);
}

long long MStdFileStream::GetSize() const
{
  EnsureFile();
  std::FILE* handle = m_read ? m_read : m_write;
  off_t position = ::ftello(handle);
  if (position < 0 || ::fseeko(handle, 0, SEEK_END) != 0)
    ThrowSeekError();
  off_t size = ::ftello(handle);
  if (size < 0 || ::fseeko(handle, position, SEEK_SET) != 0)
    ThrowSeekError();
  return size;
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

bool MConsoleStream::PeekLineBytes(unsigned char const*&, long long&)
{
  return false;
}

int MConsoleStream::ReadLineToBuffer(char* buffer, long long size)
{
  EnsureFile();
  if (size <= 0)
    return 0;
  buffer[0] = 0;
  if (size == 1 || !m_read)
    return size == 1 ? 0 : 2;
  int room = size < INT_MAX ? int(size) : INT_MAX;
  if (!std::fgets(buffer, room, m_read))
  {
    buffer[0] = 0;
    return 2;
  }
  if (char* cr = std::strrchr(buffer, '\r'))
    *cr = 0;
  if (char* lf = std::strrchr(buffer, '\n'))
    *lf = 0;
  return 0;
}

void MConsoleStream::WriteText(MStringT<60> const& text)
{
  EnsureFile();
  // UTF-8 rather than 8-bit text: a Linux terminal shows UTF-8, and ASCII is the same in both.
  MStream::WriteText(text);
}

void MConsoleStream::WriteLine(MStringT<60> const& text)
{
  WriteText(text);
  Write("\n", 1);
}
