#pragma once

// MZLibStream: zlib compression or decompression over an inner stream, in the zlib format (header, deflate data,
// Adler-32 trailer; the library's default window, memory level and strategy). Compressed binary and text XML,
// compressed resource items and variant buffers go through it.
//
// Use: compressing, Reset(inner, 1, quality), Write any number of times, Finalize, then Close or destruction;
// decompressing, Reset(inner, 0, quality), Read until a read comes short (or Eof), then Close or destruction.
// The inner stream is not owned. With the scramble flag on, every piece of compressed bytes passes the byte
// scrambler MArray_MCypher, whose key starts at MCypherStartKey at every Reset and runs on from piece to piece.
//
// The object holds its two 4096-byte areas, so reading and writing allocate nothing beyond zlib's own state. An
// unscrambled read of a memory stream skips the input area: zlib takes the bytes from the stream's block in place,
// and the memory stream's position stays right after what zlib took (at the end of the compressed data once that is
// met) instead of up to 4096 bytes beyond it.

#include "data/streams/MCompressionStream.h"

#include <cstddef>

struct z_stream_s;

class MZLibStream : public MCompressionStream
{
public:
  /// Size of the input and output areas.
  static constexpr int AreaSize = 4096;

  /// An idle stream: no inner stream, no coder, scrambling off.
  MZLibStream() noexcept;
  /// Releases everything without throwing: an unfinished compression is abandoned and its state freed (this runs
  /// while errors unwind, for instance when a disk fills during a compressed save).
  ~MZLibStream() override;

  /// Closes (throwing as Close does for an unfinished compression), then sets up a new direction over `inner`
  /// (null: the stream stays idle): position 0, end flag cleared, scrambler key at its start value; the scramble
  /// flag is kept. Compressing uses level (quality - 1) / 10 clamped to 0..9 (100 gives 9; 1 to 10 store without
  /// compressing); failure throws "Could not initialize deflating." (257). Decompressing failure throws "Could not
  /// initialize inflating." (257). Allocates zlib's state.
  void Reset(MStream* inner, char compress, int quality);

  /// Compresses: feeds the bytes without flushing and writes every filled 4096-byte output piece (scrambled when
  /// the flag is on) to the inner stream; the position grows by `count`. Only for a stream reset for compression
  /// and not yet finalised; otherwise throws "Service \"write to stream\" is not implemented." (1).
  void Write(void const* data, long long count) override;

  /// Ends the compressed data (trailer included), writes what remains the same way and frees the compressor, after
  /// which Close succeeds. Nothing for a stream that is not compressing.
  virtual void Finalize();

  /// Decompresses up to `count` bytes: 0 for a count of 0 or after the end. Returns `count`, or fewer when the
  /// compressed data ends (the end flag is then set). An inner stream that ends before the compressed data does
  /// throws "Source compressed stream has invalid content." with code 0; corrupt data the same message with code
  /// 256. Never hangs. Bytes after the end of the compressed data that were already read are dropped. Only for a
  /// stream reset for decompression; otherwise throws "Service \"read from stream\" is not implemented." (1).
  long long Read(void* data, long long count) override;

  /// With no inner stream nothing. Decompressing: frees the decompressor. Compressing before Finalize: throws "ZLIB
  /// stream has not been terminated." (256) and changes nothing. Then the inner stream and state are forgotten.
  void Close();

  // Flush, Eof, GetPosition and GetStream come from MCompressionStream.

  /// Switches scrambling of the compressed bytes on or off; kept across Reset.
  void SetScramble(char scramble) noexcept { m_scramble = scramble != 0; }
  bool GetScramble() const noexcept { return m_scramble; }

private:
  void Scramble(unsigned char* data, int count) noexcept;
  void WritePiece(int count);
  void EndState() noexcept;
  /// Keeps the last four of the `count` compressed bytes zlib just took (fewer: shifted in after the earlier ones).
  void KeepLast(unsigned char const* taken, std::size_t count) noexcept;

  z_stream_s* m_state = nullptr;
  /// Reading: the Adler-32 of what came out so far (formed here by libdeflate, in place of zlib's byte loop) and
  /// the last four compressed bytes zlib took, which at the end of the data are the trailer it holds.
  unsigned m_check = 1;
  unsigned char m_last[4] = {};
  unsigned char m_key;
  unsigned char m_input[AreaSize];
  unsigned char m_output[AreaSize];
  bool m_scramble = false;
};
