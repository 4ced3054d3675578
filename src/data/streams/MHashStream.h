#pragma once

// MHashStream: a write-only stream that digests every byte written to it; data is hashed by copying it into the
// stream with the ordinary stream operations. The base cuts the bytes into blocks of a size a derived hash sets and
// hands each full block to HashBuffer; a hash that buffers on its own (MMD5Stream) overrides Write instead.
//
// Use: create (or Reset), Write any amount in any pieces, Finalize once, then WriteHash. Writing after Finalize
// without Reset continues from the finished state and gives no meaningful digest. A hash stream cannot be read or
// positioned: those operations keep the base MStream versions, which throw code 1.
//
// Threads: no lock; one hash stream belongs to one thread at a time.

#include "data/streams/MStream.h"

class MHashStream : public MStream
{
public:
  /// Block size, fill and buffer zero: writes are refused until a derived kind sets the block size.
  MHashStream() noexcept = default;
  /// Frees the block buffer.
  ~MHashStream() override;

  /// Appends the bytes to the block buffer and hashes every block that fills (HashBuffer on the buffer). Throws "Cryptographic hash stream has not been initialized."
  /// (code 0) while the block size is below 1. A negative count writes nothing. Allocates nothing.
  void Write(void const* data, long long count) override;

  /// Forgets buffered bytes; derived kinds also restart their hash.
  virtual void Reset();
  /// Hashes what is still buffered: the rest of the block is filled with zero bytes and HashBuffer runs once. No
  /// length padding at this level; derived kinds add their own.
  virtual void Finalize();
  /// Writes the digest to `out`.
  virtual void WriteHash(MStream& out) = 0;
  /// The digest's size in bytes.
  virtual int GetHashSize() = 0;
  /// Hashes one full block of the block size. Base: nothing.
  virtual void HashBuffer(void* block);

  /// The block size in bytes; 0 until a derived kind sets it.
  long long GetBlockSize() const noexcept { return m_blockSize; }
  /// Bytes waiting in the block buffer.
  long long GetFill() const noexcept { return m_fill; }

protected:
  /// Sets the block size and allocates the block buffer (the fill restarts at 0). A size below 1 frees it, and
  /// writes are refused again. [allocates]
  void SetBlockSize(long long size);

private:
  long long m_blockSize = 0;
  long long m_fill = 0;
  unsigned char* m_buffer = nullptr;
};
