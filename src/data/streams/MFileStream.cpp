/*
 * Reads and writes a file through the platform layer and turns a create into a save that replaces
 * the old file only at the end. Open fills the fork and, for a save, the temporary and target
 * paths; a non-empty temporary path marks an unfinished save. Close then flushes, closes and
 * renames, while the destructor picks between Close and Discard. Line reading runs the fork's mark
 * ahead of the logical position, so operations that depend on the mark first correct for the
 * unread bytes or give them back.
 */
#include "data/streams/MFileStream.h"

#include "data/buffers/MBuffer.h"
#include "data/codecs/MEncoding.h"
#include "kernel/system/MException.h"
#include "data/buffers/MDataGlobals.h"
#include "kernel/system/MPathFormat.h"
#include "kernel/text/MStringFormatter.h"

#include <cstring>
#include <exception>

using MPlatform::FileResult;

MVirtualFileStream::~MVirtualFileStream() = default;

MFileStream::MFileStream(MStringT<60> const& path, MSet<unsigned char> mode)
{
  Open(path, mode);
}

MFileStream::~MFileStream()
{
  if (!m_open)
    return;
  // The count is compared with the one taken at Open, not with zero: a stream opened and destroyed
  // inside cleanup code that itself runs during unwinding sees 1 both times and still finishes its
  // save.
  if (!m_temporaryPath.empty() && (m_failed || std::uncaught_exceptions() > m_uncaughtAtOpen))
  {
    Discard();
    return;
  }
  try
  {
    Close();
  }
  catch (...)
  {
    // Close has already removed the unfinished file; a destructor cannot report.
  }
}

void MFileStream::Open(MStringT<60> const& path, MSet<unsigned char> mode)
{
  // A failed save of the previous file throws from here, before the new path is stored or opened.
  if (m_open)
    Close();
  if (!path.IsEmpty())
    m_path = MPathFormat<0>::GetCorrectPath(path);
  bool create = mode.Contains(ModeCreate);
  MPlatform::ForkPermission permission = MPlatform::ForkPermission::Read;
  if (mode.Contains(ModeWrite))
    permission = mode.Contains(ModeRead) ? MPlatform::ForkPermission::ReadWrite : MPlatform::ForkPermission::Write;

  bool opened = false;
  m_fork = MPlatform::FileFork();
  // Bytes left from the previous file would otherwise be served as the start of this one.
  m_aheadCount = m_aheadAt = 0;
  MBuffer bytes = MDataGlobals::Codecs().UTF8.Encode(m_path, 0);
  std::string utf8(static_cast<char const*>(bytes.GetData()), std::size_t(bytes.GetSize()));
  // A zero character would cut the path the file system sees and open another file.
  if (!m_path.IsEmpty() && utf8.find('\0') == std::string::npos)
  {
    if (create)
    {
      // The new file is written beside the old one and renamed over it at Close, so a failed or interrupted save
      // keeps the old file and a link planted at the name is replaced rather than followed.
      MPlatform::FileReference reference;
      // A result other than Ok counts as no folder, so a name that does not exist yet goes on to
      // be created.
      bool folder = MPlatform::MakeFileReference(utf8.c_str(), reference) == FileResult::Ok && reference.IsFolder;
      std::string temporary;
      if (!folder && MPlatform::CreateTemporaryFork(utf8.c_str(), permission, m_fork, temporary) == FileResult::Ok)
      {
        // Both paths are stored only once the temporary file exists, since Close and the
        // destructor take a non-empty temporary path as a file to rename or delete.
        m_temporaryPath = std::move(temporary);
        m_targetPath = std::move(utf8);
        opened = true;
      }
    }
    else
      opened = MPlatform::OpenFork(utf8.c_str(), permission, m_fork) == FileResult::Ok;
  }
  if (opened)
  {
    m_open = true;
    m_failed = false;
    // Taken after the open has succeeded; the destructor treats a higher count as a new exception
    // unwinding through the stream's owner.
    m_uncaughtAtOpen = std::uncaught_exceptions();
    long long size = 0;
    MPlatform::GetForkSize(m_fork, size);
    m_sizeAtOpen = size;
    return;
  }
  m_fork = MPlatform::FileFork();
  if (create)
    throw MException(MString(),
                     MStringFormatter("File \"{0}\" could not be created. Make sure there is no write-protected file "
                                      "already existing.")
                         .arg(m_path),
                     257);
  throw MException(MString(), MStringFormatter("File \"{0}\" could not be opened. Make sure that it exists.").arg(m_path),
                   257);
}

void MFileStream::Close()
{
  if (!m_open)
    return;
  // Cleared before anything can throw, so a failing Close leaves a closed stream and the
  // destructor does not try a second time.
  m_open = false;
  m_aheadCount = m_aheadAt = 0;
  if (m_temporaryPath.empty())
  {
    MPlatform::CloseFork(m_fork);
    return;
  }
  // The paths move into locals so that the members are already empty if the error below is thrown;
  // the explicit clears are needed because a moved-from string has no guaranteed content.
  std::string temporary = std::move(m_temporaryPath);
  std::string target = std::move(m_targetPath);
  m_temporaryPath.clear();
  m_targetPath.clear();
  // The data reaches the disk before the name moves, so a crash leaves either the old file or the whole new one.
  bool finished = !m_failed && MPlatform::FlushFork(m_fork) == FileResult::Ok;
  // CloseFork stands on the left of the && so that it runs even when the flush has failed; the
  // other way round the fork would stay open.
  finished = MPlatform::CloseFork(m_fork) == FileResult::Ok && finished;
  finished = finished && MPlatform::RenameFile(temporary.c_str(), target.c_str()) == FileResult::Ok;
  if (!finished)
  {
    // Reached after a failed write, flush, close or rename; the target has not been replaced, so
    // only the temporary file has to go.
    MPlatform::DeleteFile(temporary.c_str());
    ThrowWriteError();
  }
  // The rename itself is an entry in the folder, so the folder is flushed too. The result is not
  // checked, because the new file is already in place.
  MPlatform::FlushFolder(MPlatform::FolderOfPath(target).c_str());
}

void MFileStream::Discard() noexcept
{
  m_open = false;
  // Results are ignored here, as the destructor is the caller and could not report them.
  MPlatform::CloseFork(m_fork);
  MPlatform::DeleteFile(m_temporaryPath.c_str());
  m_temporaryPath.clear();
  m_targetPath.clear();
}

void MFileStream::EnsureFile() const
{
  if (!m_open)
    throw MException(MString(), "File stream is not initialized.", 258);
}

void MFileStream::ThrowWriteError()
{
  m_failed = true;
  throw MException(MString(), MStringFormatter("Error writing to file \"{0}\". Probably the disk is full.").arg(m_path),
                   256);
}

void MFileStream::ThrowReadError() const
{
  throw MException(MString(), MStringFormatter("Error reading from file \"{0}\".").arg(m_path), 256);
}

void MFileStream::DropReadAhead()
{
  // With 16384 bytes read ahead and 100 handed out, the mark moves back by 16284 and stands just
  // after byte 100.
  int unread = m_aheadCount - m_aheadAt;
  m_aheadCount = m_aheadAt = 0;
  if (unread > 0 && MPlatform::SetForkPosition(m_fork, MPlatform::ForkOrigin::Mark, -unread) != FileResult::Ok)
    throw MException(MString(), "Could not perform file seek.", 256);
}

long long MFileStream::Read(void* data, long long count)
{
  EnsureFile();
  if (count <= 0)
    return 0;
  auto* bytes = static_cast<unsigned char*>(data);
  long long served = 0;
  // Read-ahead bytes come first because they lie before the fork's mark. With 10 of them left and
  // 30 wanted, 10 are copied from the area and 20 read from the fork.
  if (m_aheadAt < m_aheadCount)
  {
    served = m_aheadCount - m_aheadAt < count ? m_aheadCount - m_aheadAt : count;
    std::memcpy(bytes, m_ahead.get() + m_aheadAt, std::size_t(served));
    m_aheadAt += int(served);
    if (served == count)
      return served;
  }
  long long actual = 0;
  FileResult result = MPlatform::ReadFork(m_fork, bytes + served, count - served, actual);
  if (result != FileResult::Ok && result != FileResult::EndOfFile)
    ThrowReadError();
  return served + actual;
}

int MFileStream::ReadLineToBuffer(char* buffer, long long size)
{
  EnsureFile();
  // One byte has room for the closing zero only, so 1 is returned and nothing is consumed from the
  // file.
  if (size <= 1)
  {
    if (size == 1)
      buffer[0] = 0;
    return 1;
  }
  if (!m_ahead)
    m_ahead = std::make_unique_for_overwrite<unsigned char[]>(ReadAheadSize);
  long long stored = 0;
  for (;;)
  {
    // The area is refilled only when it is used up, so unread bytes are not overwritten.
    if (m_aheadAt == m_aheadCount)
    {
      m_aheadAt = m_aheadCount = 0;
      long long actual = 0;
      FileResult result = MPlatform::ReadFork(m_fork, m_ahead.get(), ReadAheadSize, actual);
      if (result != FileResult::Ok && result != FileResult::EndOfFile)
        ThrowReadError();
      m_aheadCount = int(actual);
      // At the end of the file, 2 means that nothing was stored, while 0 hands out a last line
      // that has no line end.
      if (actual == 0)
      {
        buffer[stored] = 0;
        return stored == 0 ? 2 : 0;
      }
    }
    long long used = 0;
    // A negative result sends the loop round for more bytes; `stored` keeps its value, so a line
    // may span several refills.
    int result = AddLineBytes(buffer, size, stored, m_ahead.get() + m_aheadAt, m_aheadCount - m_aheadAt, used, true);
    m_aheadAt += int(used);
    if (result >= 0)
      return result;
  }
}

bool MFileStream::PeekLineBytes(unsigned char const*& bytes, long long& count)
{
  EnsureFile();
  if (!m_ahead)
    m_ahead = std::make_unique_for_overwrite<unsigned char[]>(ReadAheadSize);
  if (m_aheadAt == m_aheadCount)
  {
    m_aheadAt = m_aheadCount = 0;
    long long actual = 0;
    FileResult result = MPlatform::ReadFork(m_fork, m_ahead.get(), ReadAheadSize, actual);
    if (result != FileResult::Ok && result != FileResult::EndOfFile)
      ThrowReadError();
    m_aheadCount = int(actual);
  }
  // The pointer leads into the read-ahead area and holds until the next refill. A count of 0 means
  // the end of the file, and nothing is consumed until SkipLineBytes.
  bytes = m_ahead.get() + m_aheadAt;
  count = m_aheadCount - m_aheadAt;
  return true;
}

void MFileStream::SkipLineBytes(long long count) noexcept
{
  // The count must not exceed what PeekLineBytes last gave: the refill tests compare for equality
  // and would miss an index beyond the end.
  m_aheadAt += int(count);
}

void MFileStream::Write(void const* data, long long count)
{
  EnsureFile();
  if (count <= 0)
    return;
  // Without this the bytes would land at the fork's mark, up to 16384 bytes beyond the logical
  // position.
  DropReadAhead();
  long long actual = 0;
  if (MPlatform::WriteFork(m_fork, data, count, actual) != FileResult::Ok)
    ThrowWriteError();
}

void MFileStream::Seek(long long offset, SeekOrigin origin)
{
  EnsureFile();
  MPlatform::ForkOrigin from = origin == FromCurrent ? MPlatform::ForkOrigin::Mark
                               : origin == FromEnd   ? MPlatform::ForkOrigin::End
                                                     : MPlatform::ForkOrigin::Start;
  // Must come before the seek, because a move from the current position is measured from the
  // fork's mark.
  DropReadAhead();
  if (MPlatform::SetForkPosition(m_fork, from, offset) != FileResult::Ok)
    throw MException(MString(), "Could not perform file seek.", 256);
}

long long MFileStream::GetPosition() const
{
  EnsureFile();
  long long position = 0;
  if (MPlatform::GetForkPosition(m_fork, position) != FileResult::Ok)
    throw MException(MString(), "Could not perform file seek.", 256);
  // With the mark at 16384 and 16284 bytes still unread, the position is 100.
  return position - (m_aheadCount - m_aheadAt);
}

void MFileStream::Flush()
{
  EnsureFile();
  if (MPlatform::FlushFork(m_fork) != FileResult::Ok)
    ThrowWriteError();
}

bool MFileStream::Eof() const
{
  return GetPosition() >= m_sizeAtOpen;
}

void MFileStream::Truncate()
{
  long long position = GetPosition();
  // GetPosition has already allowed for the unread bytes; they are dropped so that none from
  // beyond the cut can be handed out later.
  DropReadAhead();
  if (MPlatform::SetForkSize(m_fork, position) != FileResult::Ok)
    ThrowWriteError();
}

long long MFileStream::GetSize() const
{
  EnsureFile();
  long long size = 0;
  if (MPlatform::GetForkSize(m_fork, size) != FileResult::Ok)
    throw MException(MString(), MStringFormatter("Error reading from file \"{0}\".").arg(m_path), 256);
  return size;
}

bool MFileStream::IsOpen() const
{
  return m_open;
}
