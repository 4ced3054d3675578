#pragma once

// MSizeStream: a window of fixed size onto another stream (a stored item inside a library file, a chunk inside a
// state). Reads and writes never pass the window's end; a seekable window moves the inner stream, one opened
// without seeking only reads and writes forward.

#include "data/streams/MStream.h"

class MSizeStream : public MStream
{
public:
  /// A closed window: no inner stream, size 0.
  MSizeStream() noexcept = default;
  /// Close.
  ~MSizeStream() override;

  /// Closes the window (deleting an owned inner stream), then opens a window of `size` bytes onto `stream` at
  /// position 0. With `seekable` the window begins at the inner stream's current position (its GetPosition);
  /// otherwise the start is 0 and the window cannot seek. With `owns` the window deletes the inner stream when it
  /// closes.
  void Open(MStream* stream, long long size, char seekable, char owns);

  /// Deletes the inner stream when the window owns it, otherwise forgets it; the window becomes an empty,
  /// unseekable window of size 0.
  void Close() noexcept;

  MStream* GetStream() override;
  /// Reads min(count, room left) bytes from the inner stream; the position grows by what came.
  long long Read(void* data, long long count) override;
  /// Writes min(count, room left) bytes to the inner stream, then throws "The stream cannot be written, because its
  /// size is out of range." (256) when count was larger.
  void Write(void const* data, long long count) override;
  /// Seekable: the target by origin (other origins "Invalid seek origin.", 2) clamped to 0..size, and the inner
  /// stream sought to start + target from its start. Not seekable: an offset equal to the position does nothing,
  /// anything else throws "Seeking operation is forbidden for the size-stream." (256).
  void Seek(long long offset, SeekOrigin origin) override;
  long long GetPosition() const override;
  /// The window's size.
  long long GetSize() const override;
  /// The position equals the size.
  bool Eof() const override;
  /// Flushes the inner stream.
  void Flush() override;
  /// An inner stream is set.
  bool IsOpen() const override;

private:
  MStream* m_inner = nullptr;
  bool m_owns = false;
  bool m_seekable = false;
  long long m_start = 0;
  long long m_position = 0;
  long long m_size = 0;
};
