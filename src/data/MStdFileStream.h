#pragma once

// Streams over C standard-library file handles. MStdFileStream holds a read and a write handle (for a file both are
// the same handle); MConsoleStream reads the process's standard input and writes its standard output.

#include "data/MFileStream.h"

#include <cstdio>

class MStdFileStream : public MVirtualFileStream
{
public:
  /// Closes the handles it holds (the write handle only when it differs from the read handle).
  ~MStdFileStream() override;

  /// Either handle is set.
  bool IsOpen() const override;

protected:
  MStdFileStream() = default;

  long long m_sizeAtOpen = 0;
  std::FILE* m_read = nullptr;
  std::FILE* m_write = nullptr;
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
};
