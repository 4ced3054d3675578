#pragma once

// MMD5Stream: the MD5 message digest of RFC 1321 as a hash stream, 16 bytes. The large resource library checks its
// definition with it, and the plug-in core hashes its list of host parameter identifiers.
//
// MD5 serves here as a check against accidental damage (a cut or altered file), not as protection: anyone can make
// data that matches a digest, so nothing may be trusted because its MD5 agrees.
//
// Threads: no lock; one stream belongs to one thread at a time. No method allocates.

#include "data/streams/MHashStream.h"

class MMD5Stream : public MHashStream
{
public:
  /// Digest size in bytes.
  static constexpr int HashSize = 16;

  /// Ready to use: length 0 and the initial chaining words (as Reset).
  MMD5Stream() noexcept;

  /// Adds the bytes to the message: full 64-byte blocks are compressed straight from the caller's bytes, the rest
  /// waits in the stream's own 64-byte buffer. A negative count adds nothing. Never throws; allocates nothing.
  void Write(void const* data, long long count) override;

  /// Length 0 and the initial chaining words of RFC 1321.
  void Reset() override;

  /// Pads the message (the byte 0x80, then zeros up to 56 bytes modulo 64: 56 - i bytes in all when i bytes wait,
  /// 120 - i when 56 or more do), places the message length in bits in the last 8 bytes and runs the last
  /// compression; the chaining words are then the digest. Call once per message.
  void Finalize() override;

  /// Writes the 16 digest bytes (A, B, C, D, each little-endian) to `out`. Valid after Finalize.
  void WriteHash(MStream& out) override;

  /// 16.
  int GetHashSize() override { return HashSize; }

  /// The 16 digest bytes, as WriteHash writes them. Valid after Finalize.
  void GetHash(unsigned char (&digest)[HashSize]) const noexcept;

  /// Bits added so far; Finalize's padding counts too.
  unsigned long long GetBitLength() const noexcept
  {
    return static_cast<unsigned long long>(m_count[1]) << 32 | m_count[0];
  }

  /// The MD5 compression of one block, sixteen 32-bit little-endian words, into the four chaining words.
  static void Transform(unsigned int* state, unsigned int const* block) noexcept;

private:
  unsigned int m_count[2];     // message length in bits: low word, high word
  unsigned char m_block[64];   // bytes waiting for a full block
  unsigned int m_state[4];     // chaining words A, B, C, D
};
