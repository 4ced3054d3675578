#pragma once

// MMemoryStream: a stream over one memory block, owned (from the C heap, growing by powers of two) or attached
// (somebody else's memory, read and written in place and never reallocated or freed: the built-in resource blob,
// an item inside a library's data area).

#include "data/buffers/MBuffer.h"
#include "data/streams/MStream.h"

class MMemoryStream : public MStream
{
public:
  /// An empty owning stream; allocates nothing.
  MMemoryStream() noexcept = default;
  /// Clear.
  ~MMemoryStream() override;

  /// Frees owned memory, then reads and writes the caller's memory without copying: attached, capacity and size
  /// `size` (a negative size counts as 0), position 0. Writing cannot go past that capacity.
  void Attach(void* data, long long size);
  /// As above over the buffer's bytes; the buffer keeps them (nothing is copied or taken over).
  void Attach(MBuffer& buffer);
  /// Frees owned memory or drops attached memory; capacity, size and position 0, owning.
  void Clear() noexcept;

  /// Writes at the position, growing an owned block when needed (an empty block to exactly the size needed, a
  /// used one to the next power of two, never smaller), and moves the position and, past the end, the size.
  /// Errors, each leaving the stream unchanged: a negative count "Trying to write a block of negative size." (0);
  /// an attached stream that would have to grow "Memory stream is attached and cannot grow." (256); a size beyond
  /// what can be addressed "Memory stream cannot grow to the requested size." (0); std::bad_alloc when the heap
  /// refuses.
  void Write(void const* data, long long count) override;

  /// Copies min(count, size - position) bytes from the position; a negative count throws "Trying to read a block
  /// of negative size." (0).
  long long Read(void* data, long long count) override;

  /// Scans the block: carriage returns are skipped, a line feed ends the line (the position moves past it), every
  /// other byte, the zero byte included, is stored; results as the base's. A negative size throws "Trying to read a
  /// string of negative size." (0); size 0 stores nothing and returns 0.
  int ReadLineToBuffer(char* buffer, long long size) override;
  /// ReadLine from the block in place, by these rules: a zero byte ends the line's text and the rest of that line
  /// goes; carriage returns alone before the end still give one (empty) line.
  int ReadLineFromBlock(MStringT<60>& line) override;

  /// The target (origin 0 offset, 1 position + offset, 2 size + offset) clamped to 0..size; another origin throws
  /// "Invalid seek origin." (2).
  void Seek(long long offset, SeekOrigin origin) override;
  long long GetPosition() const override;
  /// Nothing to push.
  void Flush() override;
  /// The position is at or beyond the size.
  bool Eof() const override;
  /// Bytes of valid data.
  long long GetSize() const override;

  /// Sets the size: an owned block grows by the growth rule (it never shrinks), bytes that become valid are zero,
  /// and the position is lowered to the size when it lay beyond. An attached stream takes any size up to its
  /// capacity; beyond it throws "Memory stream is attached and cannot grow." (256). A negative size throws "Trying
  /// to set a negative size." (0).
  void SetSize(long long size);

  /// Room for `count` bytes at the position: an owned block grows by the growth rule until it holds position +
  /// count bytes; size and position stay. Returns the block's byte at the position. Writers fill the room and then
  /// make the bytes valid with Advance. Errors as Write's, leaving the stream unchanged.
  unsigned char* Reserve(long long count);
  /// Moves the position forward by `count` (0 or more) bytes written into the room of Reserve, and the size with it
  /// where it passes the end.
  void Advance(long long count) noexcept
  {
    m_position += count;
    if (m_position > m_size)
      m_size = m_position;
  }

  /// Hands the memory over and leaves the stream empty and owning (capacity, size and position 0). Owned memory
  /// goes out as an owning buffer trimmed to the size; attached memory as an attached buffer of the size, neither
  /// trimmed nor freed.
  MBuffer GetMBufferAndDetach();

  /// The block's first byte (null when none).
  unsigned char* GetData() noexcept { return m_block.GetBytes(); }
  unsigned char const* GetData() const noexcept { return m_block.GetBytes(); }
  /// Bytes allocated (or attached).
  long long GetCapacity() const noexcept { return m_block.GetSize(); }
  /// True over somebody else's memory.
  bool IsAttached() const noexcept { return m_block.IsAttached(); }

private:
  void Grow(long long needed);

  MBuffer m_block; // its size is the capacity
  long long m_size = 0;
  long long m_position = 0;
};
