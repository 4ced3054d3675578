/*
 * Reads AIFF, AIFF-C and MAF streams into the buffer's channels. The AIFF reader walks the chunks,
 * takes the format from COMM, stops at SSND, checks the data size, and brings the bytes into
 * little-endian order for Convert; 8-bit samples are scaled here instead. The MAF reader checks a
 * fixed header and then reads each channel straight into its sample memory. Both clear the buffer
 * first, so its earlier audio is gone even when loading fails. The path forms open a file and hand
 * it to the stream forms.
 */
#include "audio/buffers/MAudioBuffer.h"
#include "data/buffers/MBuffer.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MStream.h"
#include "kernel/system/MException.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
  [[noreturn]] void Fail(char const* reason)
  {
    MStringT<60> message("Invalid file contents. ");
    message << reason;
    throw MException(MStringT<60>(), message, 256);
  }

  // Turns a short read into the stream's own error, so callers may use all `count` bytes without
  // checking.
  void ReadExact(MStream& stream, void* data, long long count)
  {
    if (stream.Read(data, count) < count)
      MStream::ThrowOperatorError();
  }

  // Each byte is widened before the shift; a top byte of 128 or more would not fit a signed int
  // when shifted by 24.
  std::uint32_t BigU32(unsigned char const* p) noexcept
  {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
  }
  // The last cast restores the sign: FF FE gives −2. A negative channel count or bit depth is thus
  // seen as negative and refused later.
  std::int16_t BigI16(unsigned char const* p) noexcept
  {
    return std::int16_t(std::uint16_t(p[0] << 8 | p[1]));
  }
  std::uint32_t LittleU32(unsigned char const* p) noexcept
  {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }

  bool Is(unsigned char const* id, char const* text) noexcept
  {
    return std::memcmp(id, text, 4) == 0;
  }
  // Compression types are compared without regard to ASCII case ("fl32" and "FL32" are both written).
  bool IsNoCase(unsigned char const* id, char const* text) noexcept
  {
    for (int i = 0; i < 4; ++i)
    {
      unsigned char a = id[i], b = (unsigned char)text[i];
      if (a >= 'A' && a <= 'Z')
        a = (unsigned char)(a + 32);
      if (b >= 'A' && b <= 'Z')
        b = (unsigned char)(b + 32);
      if (a != b)
        return false;
    }
    return true;
  }

  /// The 80-bit IEEE extended value of the "COMM" chunk's rate.
  double ExtendedToDouble(unsigned char const* p) noexcept
  {
    // The exponent has a bias of 16383 and the 64-bit mantissa is split into two halves, hence the
    // two scales. For 44100 Hz the bytes 40 0E AC 44 and zeros give e = 16398 and h = AC440000
    // hex, and h · 2^−16 is 44100. The top exponent becomes infinity, which the rate check
    // refuses.
    int const e = (p[0] & 0x7F) * 256 + p[1];
    std::uint32_t const h = BigU32(p + 2);
    std::uint32_t const l = BigU32(p + 6);
    double value;
    if (e == 0 && h == 0 && l == 0)
      value = 0.0;
    else if (e == 32767)
      value = HUGE_VAL;
    else
      value = std::ldexp(double(h), e - 16414) + std::ldexp(double(l), e - 16446);
    return (p[0] & 0x80) ? -value : value;
  }

  // A position past the end counts as nothing left, so the result is never negative and may be
  // cast to unsigned.
  long long BytesLeft(MStream& stream)
  {
    long long left = stream.GetSize() - stream.GetPosition();
    return left < 0 ? 0 : left;
  }
} // namespace

void MAudioBuffer::LoadAIFF(MStream& stream, int maxFrames)
{
  Clear();
  unsigned char header[12];
  // Four bytes are enough to refuse a foreign stream, even one shorter than the full header.
  ReadExact(stream, header, 4);
  if (!Is(header, "FORM"))
    Fail("The stream is not an AIFF standard file.");
  ReadExact(stream, header + 4, 8);
  bool const isAIFC = Is(header + 8, "AIFC");
  if (!isAIFC && !Is(header + 8, "AIFF"))
    Fail("The stream is not an AIFF standard file.");

  bool swap = true;
  bool isFloat = false;
  bool haveFormat = false;
  int channels = 0;
  int bits = 0;
  std::uint32_t ssndSize = 0;
  // Ends at the SSND chunk. A stream without one leaves the loop by the error of ReadExact when no
  // further chunk header can be read.
  for (;;)
  {
    unsigned char chunk[8];
    ReadExact(stream, chunk, 8);
    std::uint32_t const size = BigU32(chunk + 4);
    long long const dataStart = stream.GetPosition();
    // Chunk sizes are unsigned and every chunk ends after its own header: the scan only ever moves forward.
    long long const next = dataStart + ((long long)size + (size & 1));
    // The stream stays just behind the SSND header, where the sample data is read below. COMM must
    // come earlier, because nothing after this chunk is looked at.
    if (Is(chunk, "SSND"))
    {
      ssndSize = size;
      break;
    }
    if (Is(chunk, "COMM"))
    {
      if (size < 18)
        Fail("No valid COMM chunk found.");
      unsigned char comm[22];
      ReadExact(stream, comm, 18);
      channels = BigI16(comm);
      bits = BigI16(comm + 6);
      double const rate = std::round(ExtendedToDouble(comm + 8));
      if (!std::isfinite(rate) || rate < 1.0)
        Fail("Invalid sample rate.");
      channelCount = channels;
      bitsPerSample = bits;
      sampleRate = rate;
      swap = true;
      isFloat = false;
      // Plain AIFF has no compression type, and an AIFF-C chunk too short to hold one is treated
      // alike: big-endian integers. Only "sowt" marks little-endian data, which needs no swapping.
      if (isAIFC && size >= 22)
      {
        ReadExact(stream, comm + 18, 4);
        unsigned char const* type = comm + 18;
        if (Is(type, "sowt"))
          swap = false;
        else if (IsNoCase(type, "fl32") || IsNoCase(type, "fl64"))
          isFloat = true;
        else if (!Is(type, "NONE") && !Is(type, "twos"))
          Fail("Unsupported AIFF-C compression type.");
      }
      haveFormat = channels >= 1 && bits >= 8;
    }
    stream.Seek(next, MStream::FromStart);
  }

  if (!haveFormat)
    Fail("No valid COMM chunk found.");
  // A depth such as 12 bits passes the test in COMM but has no whole byte width; 12 / 8 would give
  // 1 below.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
    throw MException(MStringT<60>(), MStringT<60>("Invalid source bitrate."), 0);
  unsigned char positions[8];
  ReadExact(stream, positions, 8);
  std::uint32_t const offset = BigU32(positions);
  // The SSND size includes its two 4-byte fields and the offset gap: a size of 1008 with offset 0
  // leaves 1000 bytes of samples. The signed 64-bit result shows an offset that is too large as a
  // negative number instead of wrapping.
  long long const dataSize = (long long)ssndSize - offset - 8;
  if (dataSize < 0)
    Fail("Could not load AIFF samples.");
  stream.Seek(offset, MStream::FromCurrent);
  // A file without samples is no error: the buffer stays empty but has the format from COMM.
  if (dataSize == 0)
    return;
  int const width = bits / 8;
  long long const frameBytes = (long long)channels * width;
  // All limits are tested before memory is requested: the bytes really present, the int that
  // Convert takes as its byte count, and the caller's frame limit.
  if (dataSize > BytesLeft(stream) || dataSize > INT_MAX || dataSize / frameBytes > maxFrames)
    Fail("Could not load AIFF samples.");

  MBuffer data;
  data.Allocate(dataSize);
  unsigned char* bytes = data.GetBytes();
  if (stream.Read(bytes, dataSize) < dataSize)
    Fail("Could not load AIFF samples.");
  // Reverses the bytes within each sample, since Convert reads little-endian values: 12 34 56
  // becomes 56 34 12. An incomplete sample at the end is left alone.
  if (swap && width > 1)
    for (long long i = 0; i + width <= dataSize; i += width)
      for (int a = 0, b = width - 1; a < b; ++a, --b)
        std::swap(bytes[i + a], bytes[i + b]);
  // Convert takes 8-bit samples as unsigned with 127 as silence, so signed bytes cannot go through
  // it.
  if (width == 1)
  {
    // AIFF's 8-bit samples are two's complement.
    int const frames = int(dataSize / frameBytes);
    Allocate(channels, frames);
    for (int c = 0; c < channels; ++c)
      for (int k = 0; k < frames; ++k)
        samples[c][k] = float(std::int8_t(bytes[(long long)k * channels + c])) * (1.0f / 127.0f);
    return;
  }
  Convert(bytes, int(dataSize), bits, channels, char(isFloat), 0, 0);
}

void MAudioBuffer::LoadMAF(MStream& stream, int maxFrames)
{
  Clear();
  unsigned char header[60];
  if (stream.Read(header, 60) < 60)
    Fail("No MAF header found.");
  auto const rate = std::int32_t(LittleU32(header + 36));
  auto const channels = std::int32_t(LittleU32(header + 40));
  auto const frames = std::int32_t(LittleU32(header + 44));
  float scale;
  // The scale is a 32-bit float kept as raw bytes, so its bits are copied, not converted.
  std::memcpy(&scale, header + 48, 4);
  if (!Is(header, "MAF1") || rate <= 0 || channels <= 0 || frames <= 0 || !std::isfinite(scale))
    Fail("Invalid MAF header.");
  // Both counts are below 2^31, so their product of bytes fits 64 unsigned bits; a signed one overflows for a
  // crafted header and would pass the check.
  std::uint64_t const bytes = std::uint64_t(channels) * std::uint64_t(frames) * 4u;
  if (frames > maxFrames || bytes > std::uint64_t(BytesLeft(stream)))
    Fail("Could not load samples.");
  sampleRate = rate;
  bitsPerSample = 32;
  Allocate(channels, frames);
  // Full scale maps to `scale`: with a scale of 0.5 the integer 2147483647 becomes 0.5. The
  // product is formed in double, because a float cannot hold every 32-bit integer.
  double const factor = double(scale) * (1.0 / 2147483647.0);
  for (int c = 0; c < channels; ++c)
  {
    // The integers are read into the memory of the floats and converted in place, which works
    // because both take 4 bytes. Each value is copied out before its slot is overwritten.
    float* out = samples[c];
    long long const bytes = (long long)frames * 4;
    if (stream.Read(out, bytes) < bytes)
      Fail("Could not load samples.");
    for (int k = 0; k < frames; ++k)
    {
      std::int32_t v;
      std::memcpy(&v, out + k, 4);
      out[k] = float(double(v) * factor);
    }
  }
}

void MAudioBuffer::LoadAIFF(MStringT<60> const& path, int maxFrames)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  LoadAIFF(file, maxFrames);
  file.Close();
}

void MAudioBuffer::LoadMAF(MStringT<60> const& path, int maxFrames)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  LoadMAF(file, maxFrames);
  file.Close();
}
