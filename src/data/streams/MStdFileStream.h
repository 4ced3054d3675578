#pragma once

// Streams over C standard-library file handles. MStdFileStream holds a read and a write handle (for a file both are
// the same handle); MConsoleStream reads the process's standard input and writes its standard output.
//
// Threads: one stream object is used by one thread at a time; every operation does I/O and may block, so none
// belongs on the audio thread.

#include "data/streams/MFileStream.h"

#include <cstdio>
#include <memory>

class MStdFileStream : public MVirtualFileStream
{
public:
  /// The members of the open-mode set (as MFileStream's).
  enum Mode
  {
    ModeRead = 0,
    ModeWrite = 1,
    ModeCreate = 2
  };

  /// A closed stream with an empty path.
  MStdFileStream() = default;
  /// Closes the handles it holds (the write handle only when it differs from the read handle).
  ~MStdFileStream() override;

  /// Closes what is open, then opens a file; its handle becomes both the read and the write handle. A non-empty
  /// path is normalised and stored; an empty one opens the stored path again, and with none stored throws "Empty
  /// filename cannot be created. This is an internal error." (0).
  /// ModeWrite opens the existing file for reading and writing ("r+b"); ModeWrite with ModeCreate first deletes a
  /// file at the path (errors ignored) and then creates a new one that nothing else may be at (a link planted at the
  /// name is never followed; 0644 under the umask). Without ModeWrite: ModeRead opens read-only, no mode fails.
  /// The path goes to the system as UTF-8. Failure throws (257) "File \"{0}\" could not be created. Make sure there
  /// is no write-protected file already existing.\nError: \"{1}\"." with ModeCreate, else "File \"{0}\" could not be
  /// opened. Make sure that it exists.\nError: \"{1}\".", {0} the path and {1} the system's error text; the stream
  /// is then closed. [main or worker thread; I/O]
  void Open(MStringT<60> const& path, MSet<unsigned char> mode);

  /// Closes the handles it owns; nothing when closed.
  void Close() noexcept;

  /// Throws "File stream is not initialized." (258) when both handles are null.
  void EnsureFile() const;

  /// Reads up to `count` bytes from the read handle; fewer only at the end (or on an error, which then throws
  /// "Error reading from file \"{0}\"." (256)).
  long long Read(void* data, long long count) override;
  /// The base's line reading (a zero byte ends the line too) over the read handle's own buffer, without one Read
  /// per byte; a read error throws as Read does.
  int ReadLineToBuffer(char* buffer, long long size) override;

protected:
  /// The handle's buffered bytes at the position (glibc; elsewhere false), refilled through the handle when used
  /// up (read failures throw as Read's).
  bool PeekLineBytes(unsigned char const*& bytes, long long& count) override;
  void SkipLineBytes(long long count) noexcept override;

public:
  /// Writes every byte to the write handle or throws "Error writing to file \"{0}\". Probably the disk is full."
  /// (256).
  void Write(void const* data, long long count) override;
  /// Seeks the read handle, the origin used as the C origin; failure throws "Error performing seek \"{0}\", error
  /// \"{1}\"." (256).
  void Seek(long long offset, SeekOrigin origin) override;
  /// The read handle's position (the write handle's when there is no read handle).
  long long GetPosition() const override;
  /// Flushes the write handle; failure throws the write error (256).
  void Flush() override;
  /// The position is at or beyond the size the file had when it was opened.
  bool Eof() const override;
  /// Cuts the file at the position and stays where it was; a stream opened for writing stays writable. Failure
  /// throws the write error (256).
  void Truncate() override;
  /// The size: the read handle sought to its end and back. Failure throws the seek error (256).
  long long GetSize() const override;
  /// Either handle is set.
  bool IsOpen() const override;

protected:
  long long m_sizeAtOpen = 0;
  std::FILE* m_read = nullptr;
  std::FILE* m_write = nullptr;

private:
  [[noreturn]] void ThrowWriteError() const;
  [[noreturn]] void ThrowReadError() const;
  [[noreturn]] void ThrowSeekError() const;
  // One handle serves both directions: C asks for a flush or seek between a write and a read.
  void SwitchDirection(bool writing);

  bool m_writable = false;
  bool m_lastWasWrite = false;
  /// The buffer of the handles Open makes, kept across opens; it outlives every handle that uses it.
  std::unique_ptr<char[]> m_buffer;
  static constexpr int HandleBufferSize = 65536;
};

class MConsoleStream : public MStdFileStream
{
public:
  /// A console over the given handles (standard input and output by default), which it never closes.
  explicit MConsoleStream(std::FILE* input = stdin, std::FILE* output = stdout) noexcept;
  /// Drops both handles without closing them.
  ~MConsoleStream() override;

  /// Writes every byte to the output handle; a byte the handle refuses throws "Error writing to file \"{0}\".
  /// Probably the disk is full." (256). [blocks on the terminal or pipe]
  void Write(void const* data, long long count) override;
  /// Reads from the input handle until `count` bytes came or the input ended; returns how many came.
  /// [blocks until input arrives]
  long long Read(void* data, long long count) override;
  /// Reads one line of at most size - 1 bytes with the C line reader: 2 when nothing could be read, otherwise 0
  /// after cutting the text at its last carriage return and then at its last line feed (never 1: a longer line
  /// arrives in pieces, each a line of its own). Throws as EnsureFile when both handles are null.
  int ReadLineToBuffer(char* buffer, long long size) override;

protected:
  /// False: console lines are read through the C line reader.
  bool PeekLineBytes(unsigned char const*& bytes, long long& count) override;

public:
  /// Writes the text as UTF-8 (ASCII unchanged), an 8-bit literal as its bytes.
  void WriteText(MStringT<60> const& text) override;
  /// WriteText, then a single line feed (no carriage return).
  void WriteLine(MStringT<60> const& text) override;
};
