// Fuzz target: the audio-file readers over arbitrary bytes on memory streams, and the sample conversion with
// random widths and channel counts. The first byte's low seven bits choose: 0 WAV (samples and the chunk scan),
// 1 AIFF/AIFF-C, 2 MAF, 3 FLAC, 4 MP3, anything else Convert (second byte: width, third: used and skipped channels
// and the float flag). Its top bit clear gives the readers a frame limit; set, they take the unlimited path of a
// real load. Each reader either loads or throws MException; a loaded buffer is consistent (one block per channel,
// or none) and every sample is a finite number.
//
// Memory is capped by the target itself: no single allocation beyond 32 MB succeeds (malloc answers
// null, operator new throws std::bad_alloc, as a heap that refuses does), so an Allocate beyond it must come back
// as the buffer's error; a bad_alloc out of a reader ends the run.
#include "MFuzzSupport.h"
#include "audio/buffers/MAudioBuffer.h"
#include "data/streams/MMemoryStream.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

using MFuzzSupport::Check;

// Under AddressSanitizer the cap is its allocation limit, with refusals answered rather than reported; elsewhere
// (the replay tests) the options are unused and memory is the system's.
extern "C" char const* __asan_default_options()
{
  return "max_allocation_size_mb=32:allocator_may_return_null=1";
}

// Allocation through malloc, so the cap and the sanitizer's checks apply, and a refusal throwing as the standard
// operator new does (the sanitizer's own would end the run instead).
void* operator new(std::size_t size)
{
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
  return operator new(size);
}
void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
  return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t align)
{
  std::size_t const a = std::size_t(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align)
{
  return operator new(size, align);
}
void operator delete(void* p) noexcept
{
  std::free(p);
}
void operator delete[](void* p) noexcept
{
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
  std::free(p);
}

namespace
{
  constexpr int FrameLimit = 1 << 18;

  void Expect(MAudioBuffer const& buffer, bool limited)
  {
    Check(buffer.length >= 0);
    if (buffer.length == 0)
      return;
    Check(buffer.channelCount >= 1 && buffer.samples.GetCount() == buffer.channelCount);
    if (limited)
      Check(buffer.length <= FrameLimit);
    else
      Check((long long)buffer.length * buffer.channelCount * 4 <= MAudioBuffer::MaxDecodedBytes);
    for (int c = 0; c < buffer.channelCount; ++c)
    {
      float const* s = buffer.samples[c];
      // The guards around an owned channel are zero, and every sample is finite.
      Check(s[-1] == 0.0f && s[buffer.length] == 0.0f && s[buffer.length + 2] == 0.0f);
      for (int k = 0; k < buffer.length; ++k)
        Check(std::isfinite(s[k]));
    }
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size < 1 || size > (1 << 20))
    return 0;
  std::vector<unsigned char> block(data + 1, data + size);
  MMemoryStream stream;
  stream.Attach(block.data(), (long long)block.size());
  MAudioBuffer buffer;
  bool const limited = (data[0] & 0x80) == 0;
  int const limit = limited ? FrameLimit : MAudioBuffer::NoFrameLimit;
  switch (data[0] & 0x7F)
  {
  case 0:
    MFuzzSupport::Attempt([&] { buffer.LoadWAV(stream, limit); });
    break;
  case 1:
    MFuzzSupport::Attempt([&] { buffer.LoadAIFF(stream, limit); });
    break;
  case 2:
    MFuzzSupport::Attempt([&] { buffer.LoadMAF(stream, limit); });
    break;
  case 3:
    MFuzzSupport::Attempt([&] { buffer.LoadFLAC(stream, limit); });
    break;
  case 4:
    MFuzzSupport::Attempt([&] { buffer.LoadMP3(stream, limit); });
    break;
  default:
  {
    if (block.size() < 2)
      return 0;
    static int const widths[] = {8, 16, 24, 32, 64, 12, 0, 40};
    int const bits = widths[block[0] % 8];
    int const channels = 1 + (block[1] & 7);
    int const extra = (block[1] >> 3) & 3;
    char const isFloat = char((block[1] >> 5) & 1);
    MFuzzSupport::Attempt(
        [&] { buffer.Convert(block.data() + 2, int(block.size() - 2), bits, channels, isFloat, extra, 0); });
    break;
  }
  }
  Expect(buffer, limited);
  return 0;
}
