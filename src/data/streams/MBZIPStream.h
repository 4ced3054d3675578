#pragma once

// MBZIPStream: bzip2 compression or decompression over an inner stream, in the bzip2 stream format. Large resource
// libraries whose flags ask for bzip2 store their files through it.
//
// Use: compressing, Reset(inner, 1, quality), Write any number of times, Finalize, then Close or destruction;
// decompressing, Reset(inner, 0, quality), Read until a read comes short (or Eof), then Close or destruction.
// The inner stream is not owned. The object holds its 4096-byte input and 16384-byte output areas, so reading and
// writing allocate nothing beyond bzip2's own state.
//
// Threads: one stream, its inner stream included, is used by one thread at a time; not on the audio thread.

#include "data/streams/MCompressionStream.h"

struct MBZIPState;

class MBZIPStream : public MCompressionStream
{
public:
  /// Sizes of the input and output areas.
  static constexpr int InputSize = 4096;
  static constexpr int OutputSize = 16384;

  /// An idle stream: no inner stream, no coder.
  MBZIPStream() noexcept = default;
  /// Releases everything without throwing: an unfinished compression is abandoned and its state freed.
  ~MBZIPStream() override;

  /// Closes (throwing as Close does for an unfinished compression), then sets up a new direction over `inner`
  /// (null: the stream stays idle): position 0, end flag cleared. Compressing uses the block size (quality - 1) / 10
  /// clamped to 0..9 (100 gives 9, the 900 kB block), work factor 30; bzip2 refuses 0, so qualities up to 10 throw
  /// "Could not initialize deflating." (257). Decompressing failure throws "Could not initialize inflating." (257).
  /// Allocates bzip2's state.
  void Reset(MStream* inner, char compress, int quality);

  /// Compresses the bytes and writes whatever the compressor produces to the inner stream; the position grows by
  /// `count`. A compressor failure throws "Data could not be compressed." (256). Only for a stream reset for
  /// compression and not yet finalised; otherwise throws "Service \"write to stream\" is not implemented." (1).
  void Write(void const* data, long long count) override;

  /// Decompresses up to `count` bytes: 0 for a count of 0 or after the end. Returns `count`, or fewer when the
  /// compressed data ends (the end flag is then set). An inner stream that ends before the compressed data does
  /// throws "Source compressed stream has invalid content." with code 0; corrupt data the same message with code
  /// 256. Never hangs. Bytes after the end of the compressed data that were already read are dropped. Only for a
  /// stream reset for decompression; otherwise throws "Service \"read from stream\" is not implemented." (1).
  long long Read(void* data, long long count) override;

  // Flush, Eof, GetPosition and GetStream come from MCompressionStream.

  /// With no inner stream nothing. Decompressing: frees the decompressor. Compressing before Finalize: throws
  /// "BZIP2 stream has not been terminated." (256) and changes nothing. Then the inner stream and state are
  /// forgotten.
  virtual void Close();

  /// Ends the compressed data, writes what remains and frees the compressor, after which Close succeeds. A
  /// compressor failure throws "Data could not be compressed." (0). Nothing for a stream that is not compressing.
  virtual void Finalize();

private:
  void EndState() noexcept;

  MBZIPState* m_state = nullptr; // bzip2's state, allocated by Reset
  unsigned char m_input[InputSize];
  unsigned char m_output[OutputSize];
};
