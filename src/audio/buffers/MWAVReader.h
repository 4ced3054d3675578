#pragma once

// The RIFF/WAVE reader behind MAudioBuffer::LoadWAV, and the collection of the file's other chunks (instrument,
// sampler, unknown ones) that the buffer keeps as its customChunks.
//
// Every error is MException with an empty context, "Invalid file contents. " followed by the reason, and code 256.

#include "data/buffers/MBuffer.h"
#include "kernel/containers/MList.h"

class MAudioBuffer;
class MStream;

class MWAVReader
{
public:
  /// 1 when the samples are IEEE floats.
  int isFloat = 0;
  /// The stream, positioned at the first sample byte once a data chunk was found; null before.
  MStream* stream = nullptr;
  int fileChannels = 0;
  int fileBits = 0;
  /// Byte size of the data chunk, and the bytes of it not yet read.
  int dataSize = 0;
  int dataLeft = 0;
  unsigned int fileRate = 0;
  /// The raw samples before conversion.
  MBuffer scratch;

  /// Parses the header and the chunks up to the sample data. A file that ends before a data chunk returns with
  /// `stream` null; a data chunk larger than the bytes left after it, or one without a valid format chunk before
  /// it, is refused.
  void Initialize(MStream& stream);
  /// Reads the samples that fit the buffer's length into its channels. "Could not load WAV samples." when the data
  /// comes short.
  void Read(MAudioBuffer& buffer);

  /// Throws "Invalid file contents. " + reason, code 256.
  [[noreturn]] static void Fail(char const* reason);
  /// Reads and checks the 12-byte RIFF/WAVE header.
  static void ReadHeader(MStream& stream);
};

class MWAVCustomChunks
{
public:
  /// Chunks whose data would take this many bytes or more end the scan (they are not kept).
  static constexpr int LargestChunk = 1048577;

  /// One buffer per kept chunk: identifier (4 bytes), size rounded up to even (32-bit little-endian), data.
  MList<MBuffer> chunks;
  char hasInstrument = 0;
  char hasSampler = 0;
  char hasLoop = 0;
  /// The first 7 bytes of "inst": unshifted note, fine tune, gain, low and high note, low and high velocity.
  unsigned char instrument[7];
  /// The first 36 bytes of "smpl": nine 32-bit little-endian values, the loop count the eighth.
  unsigned char sampler[36];
  /// The first loop record of "smpl": cue point, type, start, end, fraction, play count.
  unsigned char loop[24];

  /// Scans the whole file from the stream's position (its start) and keeps the chunks other than "fmt " and
  /// "data"; the stream ends after the "data" identifier when there was one. A short chunk read is zero-filled.
  void Load(MStream& stream);
};
