/*
 * Manages the sample memory of an audio buffer and turns raw interleaved samples into its
 * channels. Two parallel lists describe each channel: `samples` points at the first sample,
 * `blocks` at the memory behind it, and `attached` decides whether Clear frees that memory.
 * Allocate, Create and both Attach forms go through Clear before they replace the channels, so old
 * memory is released first. Convert checks its arguments, lets Allocate shape the buffer unless it
 * writes at an offset, and then decodes one run of values at a time.
 */
#include "audio/buffers/MAudioBuffer.h"

#include "audio/buffers/MWAVReader.h"
#include "audio/kernels/MKernels.h"
#include "kernel/system/MException.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

static_assert(std::endian::native == std::endian::little, "sample conversion reads little-endian values in place");

namespace
{
  [[noreturn]] void ThrowOutOfMemory()
  {
    throw MException(MStringT<60>(), MStringT<60>("Out of memory."), 0);
  }

  // Copies the bytes because p may have any alignment; reading through a cast pointer would be
  // undefined there.
  template<class T>
  T LoadValue(unsigned char const* p) noexcept
  {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
  }

  inline float Finite(float x) noexcept
  {
    return std::isfinite(x) ? x : 0.0f;
  }
} // namespace

MAudioBuffer::~MAudioBuffer()
{
  Clear();
}

void MAudioBuffer::Clear() noexcept
{
  // Must run before the lists are emptied, as they hold the only pointers to the memory. free
  // accepts null, so a channel without memory needs no check.
  if (!attached)
    for (int i = 0; i < samples.GetCount(); ++i)
    {
      float* block = i < blocks.GetCount() && blocks[i] ? blocks[i] : samples[i];
      std::free(block);
    }
  samples.Clear();
  blocks.Clear();
  length = 0;
  attached = 0;
  delete customChunks;
  customChunks = nullptr;
}

void MAudioBuffer::Allocate(int channels, int frames)
{
  // Clear keeps channelCount but sets length to 0, so the first two tests alone would take a
  // cleared buffer for one of the same channel count and 0 frames. The list count tells them
  // apart.
  if (channels == channelCount && frames == length && samples.GetCount() == channels)
    return;
  // Checked before Clear, so a refused negative count leaves the buffer as it was.
  if (channels < 0 || frames < 0)
    ThrowOutOfMemory();
  Clear();
  try
  {
    samples.SetCountZeroIfChanged(channels);
    blocks.SetCountZeroIfChanged(channels);
  }
  catch (std::bad_alloc const&)
  {
    // The lists of a huge channel count: refused with the buffer's own error, as a channel's memory is.
    samples.Clear();
    blocks.Clear();
    ThrowOutOfMemory();
  }
  length = frames;
  channelCount = channels;
  for (int i = 0; i < channels; ++i)
    AllocateChannel(i, frames);
}

// Overwrites the channel's two pointers without freeing what they held, so the old block must be
// gone already; Allocate sees to this with Clear. For 3 frames the block has 7 floats: index 0 is
// the front guard, 1 to 3 are the samples, 4 to 6 the rear guards.
void MAudioBuffer::AllocateChannel(int channel, int frames)
{
  if (frames < 0 || channel < 0 || channel >= samples.GetCount() || channel >= blocks.GetCount())
    ThrowOutOfMemory();
  // frames · 4 + 16 overflows 32 bits from 2^29 frames on.
  std::size_t const bytes = (std::size_t(frames) + 4) * sizeof(float);
  auto* block = static_cast<float*>(std::malloc(bytes));
  if (!block)
    ThrowOutOfMemory();
  block[0] = 0.0f;
  block[std::size_t(frames) + 1] = 0.0f;
  block[std::size_t(frames) + 2] = 0.0f;
  block[std::size_t(frames) + 3] = 0.0f;
  blocks[channel] = block;
  samples[channel] = block + 1;
}

void MAudioBuffer::Create(int channels, double rate, int frames, char clear)
{
  // The rate test is written as a negation so that a NaN rate, for which every comparison is
  // false, counts as different.
  if (channels != channelCount || frames != length || !(std::fabs(sampleRate - rate) < 1e-10) ||
      samples.GetCount() != channels)
  {
    // With the lists emptied, Allocate does not take its early return, so a change of the rate
    // alone also brings new channel blocks.
    Clear();
    sampleRate = rate;
    Allocate(channels, frames);
  }
  if (clear)
    for (int c = 0; c < channelCount; ++c)
      if (length > 0)
        std::memset(samples[c], 0, std::size_t(length) * sizeof(float));
}

// Clear comes first and frees owned channels, so the arrays passed in must not belong to this
// buffer. They must also outlive the attachment, because only the pointers are kept.
void MAudioBuffer::Attach(float** channels, int count, int frames, int offset)
{
  Clear();
  if (count < 0)
    count = 0;
  length = frames;
  attached = 1;
  samples.SetCountZeroIfChanged(count);
  blocks.SetCountZeroIfChanged(count);
  for (int i = 0; i < count; ++i)
  {
    blocks[i] = channels[i];
    samples[i] = channels[i] + offset;
  }
  channelCount = count;
}

void MAudioBuffer::Attach(MAudioBuffer& other, int maxLength, int offset)
{
  // Clear would free the very channels that are about to be borrowed.
  if (&other == this)
    return;
  Clear();
  channelCount = other.channelCount;
  sampleRate = other.sampleRate;
  // The length is not reduced by `offset`. With 1000 samples in `other`, maxLength 256 and offset
  // 100, this buffer shows samples 100 to 355.
  length = other.length < maxLength ? other.length : maxLength;
  name = other.name;
  attached = 1;
  int const n = other.samples.GetCount();
  samples.SetCountZeroIfChanged(n);
  blocks.SetCountZeroIfChanged(n);
  for (int i = 0; i < n; ++i)
  {
    samples[i] = other.samples[i] + offset;
    blocks[i] = (i < other.blocks.GetCount() && other.blocks[i] ? other.blocks[i] : other.samples[i]) + offset;
  }
}

// For owned channels someone else must already hold the block pointers, since nothing here can
// free them afterwards. channelCount and the custom chunks stay.
void MAudioBuffer::Detach() noexcept
{
  samples.Clear();
  blocks.Clear();
  length = 0;
  attached = 0;
}

void MAudioBuffer::Gain(float gain, int first, int last) noexcept
{
  if (length <= 0 || std::fabs(double(gain) - 1.0) < 1e-10 || channelCount <= 0)
    return;
  first = first < 0 ? 0 : (first > length - 1 ? length - 1 : first);
  last = last > length - 1 ? length - 1 : last;
  // A reversed or outlying range still scales one sample: in a buffer of 100, the range 150 to 200
  // becomes 99 to 99.
  if (last < first)
    last = first;
  int const channels = channelCount < samples.GetCount() ? channelCount : samples.GetCount();
  for (int c = 0; c < channels; ++c)
  {
    float* s = samples[c];
    for (int i = first; i <= last; ++i)
      s[i] *= gain;
  }
}

void MAudioBuffer::Convert(void const* data, int byteCount, int bits, int channels, char isFloat, int extraChannels,
                           int offset)
{
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
    throw MException(MStringT<60>(), MStringT<60>("Invalid source bitrate."), 0);
  // A frame without used channels has no size to divide by.
  if (channels < 1 || extraChannels < 0)
    throw MException(MStringT<60>(), MStringT<60>("Invalid channel count."), 0);
  // Computed in 64 bits, so large channel counts cannot overflow. Two used and one extra 24-bit
  // sample make a frame of 9 bytes; 100 bytes then hold 11 frames and the last byte is dropped.
  long long const width = bits / 8;
  long long const frameBytes = ((long long)channels + extraChannels) * width;
  int const n = byteCount > 0 ? int(byteCount / frameBytes) : 0;
  int first = 0;
  if (offset <= 0)
    Allocate(channels, n);
  else
    first = offset;
  // No whole frame: nothing to read, and the data may be null.
  if (n == 0)
    return;
  auto const* bytes = static_cast<unsigned char const*>(data);
  // Decodes `count` values that lie `stride` bytes apart into consecutive floats. The stride is
  // one sample for the stereo path and one frame for a single channel.
  auto convert = [&](float* out, unsigned char const* p, int count, long long stride)
  {
    switch (bits)
    {
    case 8:
      // 127 is silence: 0 gives −1, 254 gives 1, and 255 lands slightly above at 128/127.
      for (int k = 0; k < count; ++k, p += stride)
        out[k] = float(int(*p) - 127) * (1.0f / 127.0f);
      break;
    case 16:
      for (int k = 0; k < count; ++k, p += stride)
        out[k] = float(LoadValue<std::int16_t>(p)) * (1.0f / 32767.0f);
      break;
    case 24:
      for (int k = 0; k < count; ++k, p += stride)
      {
        // The three bytes go into the upper part of the word, so the sample's sign bit becomes the
        // word's. The shift by 8 then extends the sign: FF FF FF becomes −256, then −1.
        std::int32_t s = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
        out[k] = float(s >> 8) * (1.0f / 8388607.0f);
      }
      break;
    case 32:
      if (isFloat)
        for (int k = 0; k < count; ++k, p += stride)
          out[k] = Finite(LoadValue<float>(p));
      else
        for (int k = 0; k < count; ++k, p += stride)
          out[k] = float(double(LoadValue<std::int32_t>(p)) * (1.0 / 2147483647.0));
      break;
    default:
      // The limit is applied while the value is still a double, because converting one beyond the
      // float range is undefined. Infinities end at ±100.
      if (isFloat)
        for (int k = 0; k < count; ++k, p += stride)
        {
          double v = LoadValue<double>(p);
          // Limited to ±100; NaN cannot be limited and becomes 0.
          out[k] = std::isnan(v) ? 0.0f : float(v < -100.0 ? -100.0 : (v > 100.0 ? 100.0 : v));
        }
      else
        for (int k = 0; k < count; ++k, p += stride)
          out[k] = float(double(LoadValue<std::int64_t>(p)) * 0x1p-63);
      break;
    }
  };
  if (channels == 2 && extraChannels == 0 && bits >= 16 && bits <= 32)
  {
    // Stereo: converted in order into a stack block, then de-interleaved by the split kernel.
    constexpr int Pairs = 512;
    float block[2 * Pairs];
    // Works in pieces of at most 512 frames: 1300 frames take 512, 512 and 276. The split kernel
    // is given the number of floats, twice the number of frames.
    for (int k = 0; k < n; k += Pairs)
    {
      int const m = n - k < Pairs ? n - k : Pairs;
      convert(block, bytes + k * frameBytes, 2 * m, width);
      MArray_Split_FloatPtr(samples[0] + first + k, samples[1] + first + k, block, 2 * m);
    }
    return;
  }
  // Each channel starts at its own sample in the first frame and steps by whole frames, which
  // passes over the extra samples at the end of each frame.
  for (int c = 0; c < channels; ++c)
    convert(samples[c] + first, bytes + c * width, n, frameBytes);
}

namespace MArrayOp
{
  template<class T>
  void MultiplyOrAdd(T* dst, T const* src, int count, T gain, char add) noexcept
  {
    if (add)
      for (int i = 0; i < count; ++i)
        dst[i] += src[i] * gain;
    else
      for (int i = 0; i < count; ++i)
        dst[i] = src[i] * gain;
  }

  template<class T>
  void MultiplyArraysOrAdd(T* dst, T const* a, T const* b, int count, char add) noexcept
  {
    if (add)
      for (int i = 0; i < count; ++i)
        dst[i] += a[i] * b[i];
    else
      for (int i = 0; i < count; ++i)
        dst[i] = a[i] * b[i];
  }

  // The templates are defined in this source file, so an element type used elsewhere needs its own
  // instantiation here.
  template void MultiplyOrAdd<float>(float*, float const*, int, float, char) noexcept;
  template void MultiplyArraysOrAdd<float>(float*, float const*, float const*, int, char) noexcept;
} // namespace MArrayOp
