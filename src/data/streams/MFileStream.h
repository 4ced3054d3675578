#pragma once

// File streams. MVirtualFileStream is the base of the streams that have a path; MFileStream reads and writes a file
// through the platform's file layer.
//
// Saving never loses the old file: a stream opened with create writes a new temporary file beside the path (unique,
// unpredictable name, created exclusively and without following links) and replaces the path with it in one rename
// when it is closed or destroyed normally. Destroyed while an exception unwinds, or after one of its writes failed,
// it removes the temporary file and the old file stays as it was.

#include "data/streams/MStream.h"
#include "kernel/containers/MSet.h"
#include "platform/coreservices/MPlatformFile.h"

#include <memory>
#include <string>

class MVirtualFileStream : public MStream
{
public:
  /// The stored path (kept after Close).
  MStringT<60> const& GetPath() const noexcept { return m_path; }

protected:
  MVirtualFileStream() = default;
  ~MVirtualFileStream() override;

  MStringT<60> m_path;
};

class MFileStream : public MVirtualFileStream
{
public:
  /// The members of the open-mode set.
  enum Mode
  {
    ModeRead = 0,
    ModeWrite = 1,
    ModeCreate = 2
  };

  /// A closed stream with an empty path.
  MFileStream() = default;
  /// Constructs and calls Open; an exception from Open passes on. [main or worker thread; I/O]
  MFileStream(MStringT<60> const& path, MSet<unsigned char> mode);
  /// Close; while an exception unwinds, or after a failed write, an unfinished save is discarded instead. Errors
  /// of the final rename are dropped here: call Close to see them.
  ~MFileStream() override;

  /// Opens a file. An open file is closed first (see Close). A non-empty path is normalised
  /// (MPathFormat<0>::GetCorrectPath) and stored; an empty one opens the stored path again.
  /// Without ModeCreate the existing file is opened, read-only unless ModeWrite is given (then write-only, or
  /// read-write with ModeRead as well), positioned at 0; nothing is cut.
  /// With ModeCreate the stream starts a save: the file appears empty (size 0) and replaces the one at the path
  /// when the stream is closed. A folder at the path, or a folder that cannot take the new file, refuses it.
  /// Failure throws (257) "File \"{0}\" could not be created. Make sure there is no write-protected file already
  /// existing." with ModeCreate, else "File \"{0}\" could not be opened. Make sure that it exists.", {0} the
  /// stored path; the stream is then closed.
  void Open(MStringT<60> const& path, MSet<unsigned char> mode);

  /// Closes an open file; nothing when none is open. Finishing a save flushes the new file to the disk and renames
  /// it over the path; a failure there removes the new file, keeps the old one and throws "Error writing to file
  /// \"{0}\". Probably the disk is full." (256), as does closing a save after one of its writes failed.
  void Close();

  /// Throws "File stream is not initialized." (258) when no file is open. Every operation but Open, Close and
  /// IsOpen calls it first.
  void EnsureFile() const;

  /// Reads at the position (bytes read ahead by ReadLineToBuffer first); a read that meets the end is no error. Other failures throw "Error reading from file
  /// \"{0}\"." (256).
  long long Read(void* data, long long count) override;
  /// Line reading as the base's (a carriage return skipped, a line feed or zero byte ends the line), served from a
  /// read-ahead area of 16 KiB instead of one system call per byte. The position stays exact: every other operation
  /// sees the file's mark just after the bytes handed out. Read failures throw as Read.
  int ReadLineToBuffer(char* buffer, long long size) override;

protected:
  /// The read-ahead at the position, refilled by one read when used up (read failures throw as Read's).
  bool PeekLineBytes(unsigned char const*& bytes, long long& count) override;
  void SkipLineBytes(long long count) noexcept override;

public:
  /// Writes every byte at the position or throws "Error writing to file \"{0}\". Probably the disk is full." (256).
  void Write(void const* data, long long count) override;
  /// Origin 1 moves from the position, 2 from the end, every other value from the start; failure (a position
  /// below 0 included) throws "Could not perform file seek." (256) and leaves the position.
  void Seek(long long offset, SeekOrigin origin) override;
  long long GetPosition() const override;
  /// Pushes the written bytes to the disk; failure throws the write error (256).
  void Flush() override;
  /// True when the position is at or beyond the size the file had when it was opened.
  bool Eof() const override;
  /// Cuts the file at the position; failure throws the write error (256).
  void Truncate() override;
  /// The file's current size.
  long long GetSize() const override;
  /// A file is open.
  bool IsOpen() const override;

private:
  [[noreturn]] void ThrowWriteError();
  [[noreturn]] void ThrowReadError() const;
  void Discard() noexcept;
  // Moves the mark back over read-ahead bytes not handed out and empties the area.
  void DropReadAhead();

  static constexpr int ReadAheadSize = 16384;

  long long m_sizeAtOpen = 0;
  MPlatform::FileFork m_fork;
  bool m_open = false;
  // An unfinished save: the path written to, the path it replaces, and whether a write of it failed.
  std::string m_temporaryPath;
  std::string m_targetPath;
  bool m_failed = false;
  int m_uncaughtAtOpen = 0;
  // Bytes read past the position by line reading: [m_aheadAt, m_aheadCount) of m_ahead are still to come.
  std::unique_ptr<unsigned char[]> m_ahead;
  int m_aheadCount = 0;
  int m_aheadAt = 0;
};
