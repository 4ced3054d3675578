/*
 * Loads RIFF/WAVE data into an MAudioBuffer in two passes over one stream. The first walks the
 * chunks up to the sample data, checks the format, sizes the buffer and converts the samples; its
 * errors reach the caller. The second starts again from the beginning and collects the other
 * chunks for customChunks; its errors are swallowed. Both passes go through the same header check
 * and move by seeking, so the stream must be seekable.
 */
#include "audio/buffers/MAudioBuffer.h"
#include "audio/buffers/MWAVReader.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MStream.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <cstring>

namespace
{
  // Assembled byte by byte, so the result depends on neither the host's byte order nor alignment:
  // bytes 2, 1, 0, 0 give 258.
  std::uint32_t U32(unsigned char const* p) noexcept
  {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }
  unsigned U16(unsigned char const* p) noexcept
  {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
  }

  // Compares exactly four bytes, so the identifier needs no terminator and a shorter text must be
  // padded, as "fmt " is.
  bool Is(unsigned char const* id, char const* text) noexcept
  {
    return std::memcmp(id, text, 4) == 0;
  }

  // Bytes of the stream after its position; streams that cannot tell count as unlimited.
  long long BytesLeft(MStream& stream)
  {
    long long left = stream.GetSize() - stream.GetPosition();
    return left < 0 ? 0 : left;
  }

  bool AtEnd(MStream& stream)
  {
    return stream.Eof();
  }
} // namespace

void MWAVReader::Fail(char const* reason)
{
  MStringT<60> message("Invalid file contents. ");
  message << reason;
  throw MException(MStringT<60>(), message, 256);
}

void MWAVReader::ReadHeader(MStream& s)
{
  unsigned char header[12];
  if (s.Read(header, 12) < 12)
    Fail("No WAVe header found.");
  if (!Is(header, "RIFF"))
    Fail("The stream is not a RIFF standard file.");
  if (!Is(header + 8, "WAVE"))
    Fail("Note a WAVe file.");
}

void MWAVReader::Initialize(MStream& s)
{
  scratch.Clear();
  stream = nullptr;
  ReadHeader(s);
  if (AtEnd(s))
    return;
  for (;;)
  {
    unsigned char id[4];
    if (s.Read(id, 4) < 4)
      Fail("No chunk identifier found.");
    if (Is(id, "fmt "))
    {
      // Four size bytes plus the 16 body bytes a format chunk must have. Offsets into this array
      // are therefore body offsets plus 4, while `used` counts body bytes only.
      unsigned char format[20];
      if (s.Read(format, 20) < 20)
        Fail("No format chunk found.");
      std::uint32_t const size = U32(format);
      // A chunk too short for its 16 bytes would make the skip below go backwards.
      if (size < 16)
        Fail("No valid format chunk found.");
      unsigned tag = U16(format + 4);
      long long used = 16;
      if (tag == 0xFFFE && size >= 26)
      {
        // The extensible form names its real format in the first two bytes of its sub-format GUID.
        unsigned char extension[10];
        if (s.Read(extension, 10) < 10)
          Fail("No format chunk found.");
        used = 26;
        tag = U16(extension + 8);
        if (tag != 1 && tag != 3)
          Fail("Invalid WAVe file format tag contents.");
      }
      // An extensible tag in a chunk under 26 bytes arrives here unresolved, still 0xFFFE, and is
      // taken as integer samples.
      if (tag != 1 && tag != 3 && tag != 0xFFFE)
        Fail("Invalid WAVe file format tag contents.");
      isFloat = tag == 3 ? 1 : 0;
      fileChannels = int(U16(format + 6));
      fileRate = U32(format + 8);
      fileBits = int(U16(format + 18));
      // Skips what is left of the body after padding it to an even length: size 40 with 26 used
      // skips 14, size 17 with 16 used skips 2.
      s.Seek((((long long)size + 1) & ~1LL) - used, MStream::FromCurrent);
    }
    else if (Is(id, "data"))
    {
      unsigned char sizeBytes[4];
      if (s.Read(sizeBytes, 4) < 4)
        Fail("No data chunk length found.");
      // Taken as signed, so a size of 2 GiB or more turns negative and is refused along with zero.
      auto const size = std::int32_t(U32(sizeBytes));
      if (size <= 0)
        Fail("Invalid data chunk length.");
      // The format chunk must come first. LoadWAVSamples divides by a product of these two values,
      // which this check keeps above zero.
      if (fileChannels <= 0 || fileBits < 8)
        Fail("No valid format chunk found.");
      if (size > BytesLeft(s))
        Fail("Could not load WAV samples.");
      dataSize = dataLeft = size;
      // Borrowed, not owned: the stream must outlive the calls to Read. Being non-null also tells
      // the caller that sample data was found.
      stream = &s;
      return;
    }
    else
    {
      unsigned char sizeBytes[4];
      if (s.Read(sizeBytes, 4) < 4)
        Fail("No unknown chunk length found.");
      auto const size = std::int32_t(U32(sizeBytes));
      if (size < -2)
        Fail("Invalid unknown chunk length.");
      // Rounds up to even, so 5 skips 6. Sizes -1 and -2 both come out as 0, so this never seeks
      // backwards.
      s.Seek(((long long)size + 1) / 2 * 2, MStream::FromCurrent);
    }
    if (AtEnd(s))
      return;
  }
}

void MWAVReader::Read(MAudioBuffer& buffer)
{
  if (dataLeft == 0 || !stream)
  {
    buffer.Clear();
    return;
  }
  long long const frame = (long long)fileChannels * (fileBits / 8);
  // Computed in 64 bits, then capped at the unread bytes, so the subtraction at the end cannot
  // take dataLeft below zero.
  long long m = frame * buffer.length;
  if (m > dataLeft)
    m = dataLeft;
  scratch.Allocate(m);
  if (stream->Read(scratch.GetData(), m) < m)
    Fail("Could not load WAV samples.");
  buffer.Convert(scratch.GetData(), int(m), fileBits, buffer.channelCount, char(isFloat),
                 fileChannels - buffer.channelCount, 0);
  dataLeft -= int(m);
}

void MWAVCustomChunks::Load(MStream& s)
{
  chunks.Clear();
  hasInstrument = hasSampler = hasLoop = 0;
  MWAVReader::ReadHeader(s);
  if (s.Eof())
    return;
  long long dataPosition = -1;
  while (!s.Eof())
  {
    unsigned char id[4];
    if (s.Read(id, 4) < 4)
      MWAVReader::Fail("No chunk identifier found.");
    bool const isData = Is(id, "data");
    // Taken before the size is read, so the final seek leaves the stream at the size field. If
    // there are several data chunks, the last one counts.
    if (isData)
      dataPosition = s.GetPosition();
    unsigned char sizeBytes[4];
    if (s.Read(sizeBytes, 4) < 4)
      MWAVReader::Fail("No unknown chunk length found.");
    auto const size = std::int32_t(U32(sizeBytes));
    if (size < 0)
      MWAVReader::Fail("The file format seems to be broken.");
    if (isData)
    {
      s.Seek(size, MStream::FromCurrent);
      continue;
    }
    long long const rounded = ((long long)size + 1) & ~1LL;
    if (Is(id, "fmt "))
    {
      s.Seek(rounded, MStream::FromCurrent);
      continue;
    }
    // The rounded size is even, so 1048576 is the largest kept. Leaving the loop still reaches the
    // final seek.
    if (rounded >= LargestChunk)
      break;
    auto* chunk = new MBuffer();
    chunks.Add(chunk);
    chunk->Allocate(rounded + 8);
    unsigned char* bytes = chunk->GetBytes();
    std::memcpy(bytes, id, 4);
    // The stored size is the padded one, not the file's: a 5-byte chunk is stored as 6 in a
    // 14-byte buffer.
    bytes[4] = (unsigned char)(rounded);
    bytes[5] = (unsigned char)(rounded >> 8);
    bytes[6] = (unsigned char)(rounded >> 16);
    bytes[7] = (unsigned char)(rounded >> 24);
    long long got = rounded > 0 ? s.Read(bytes + 8, rounded) : 0;
    if (got < 0)
      got = 0;
    // A chunk cut short by the end of the file keeps zeros, never uninitialised bytes.
    if (got < rounded)
      std::memset(bytes + 8 + got, 0, std::size_t(rounded - got));
    unsigned char const* data = bytes + 8;
    if (Is(id, "smpl"))
    {
      std::size_t const head = size < 36 ? std::size_t(size) : 36;
      std::memset(sampler, 0, sizeof sampler);
      std::memcpy(sampler, data, head);
      hasSampler = 1;
      if (U32(sampler + 28) != 0 && size > 36)
      {
        // A 50-byte chunk gives 14 loop bytes and leaves the other 10 zero; from 60 bytes up the
        // whole 24-byte record is copied.
        std::size_t const loopBytes = (size < 60 ? std::size_t(size) : 60) - 36;
        std::memset(loop, 0, sizeof loop);
        std::memcpy(loop, data + 36, loopBytes);
        hasLoop = 1;
      }
    }
    else if (Is(id, "inst"))
    {
      std::size_t const head = size < 7 ? std::size_t(size) : 7;
      std::memset(instrument, 0, sizeof instrument);
      std::memcpy(instrument, data, head);
      hasInstrument = 1;
    }
  }
  if (dataPosition >= 0)
    s.Seek(dataPosition, MStream::FromStart);
}

void MAudioBuffer::LoadWAV(MStream& stream, int maxFrames)
{
  Clear();
  LoadWAVSamples(stream, maxFrames);
  stream.Seek(0, MStream::FromStart);
  auto* chunks = new MWAVCustomChunks();
  // The replacement exists before the old object is deleted, so a failed allocation leaves
  // customChunks as it was.
  delete customChunks;
  customChunks = chunks;
  try
  {
    // Chunks gathered before an exception stay in customChunks.
    chunks->Load(stream);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    // Nothing in the scan may fail the load: the samples are read already.
  }
}

void MAudioBuffer::LoadWAVSamples(MStream& stream, int maxFrames)
{
  MWAVReader reader;
  reader.Initialize(stream);
  if (!reader.stream)
  {
    // A file that ends before its data: empty when it had a usable format, refused otherwise.
    if (reader.fileChannels <= 0 || reader.fileBits < 8)
      MWAVReader::Fail("No valid format chunk found.");
    bitsPerSample = reader.fileBits;
    channelCount = 0;
    return;
  }
  bitsPerSample = reader.fileBits;
  // Rounds down to whole frames: 1003 bytes of 16-bit stereo make 250 frames, and the last 3 bytes
  // are not read.
  int const frames = reader.dataSize / ((reader.fileBits / 8) * reader.fileChannels);
  if (frames > maxFrames)
    MWAVReader::Fail("Could not load WAV samples.");
  if (frames == 0)
  {
    // Data shorter than one frame holds no whole frame to load: empty, as a file that ends before its data.
    Clear();
    channelCount = 0;
    return;
  }
  // Existing channel memory is reused when everything matches. The sample arrays are counted too,
  // because a cleared buffer keeps its channel count without having channel memory.
  if (reader.fileChannels != channelCount || frames != length || double(reader.fileRate) != sampleRate ||
      samples.GetCount() != reader.fileChannels)
  {
    Clear();
    sampleRate = double(reader.fileRate);
    Allocate(reader.fileChannels, frames);
  }
  reader.Read(*this);
  reader.scratch.Clear();
}

void MAudioBuffer::LoadWAV(MStringT<60> const& path, int maxFrames)
{
  // The file stays open across both passes, since the stream overload rewinds it for the second.
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  LoadWAV(file, maxFrames);
  file.Close();
}
