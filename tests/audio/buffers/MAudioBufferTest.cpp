// The audio buffer's memory rules and the sample conversion every reader goes through.
#include "audio/buffers/MAudioBuffer.h"

#include "audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using MAudioTest::Failure;

namespace
{
  // Writes only indices 0 to length - 1, so the guard samples around each channel keep what
  // Allocate put there. The tests use it to plant a known value, which later shows whether a call
  // kept, scaled or zeroed the samples.
  void Fill(MAudioBuffer& buffer, float value)
  {
    for (int c = 0; c < buffer.channelCount; ++c)
      for (int k = 0; k < buffer.length; ++k)
        buffer.samples[c][k] = value;
  }

  // Copies the raw object bytes, so T has to be trivially copyable and the result is in the host's
  // byte order. The 16, 32 and 64-bit rows of the conversion table are built this way, while the
  // 24-bit rows spell out their bytes, low byte first.
  template<class T>
  std::vector<unsigned char> Bytes(std::vector<T> const& values)
  {
    std::vector<unsigned char> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
  }
} // namespace

TEST(MAudioBuffer, NewBufferAndGuards)
{
  MAudioBuffer buffer;
  EXPECT_EQ(buffer.channelCount, 0);
  EXPECT_EQ(buffer.length, 0);
  EXPECT_EQ(buffer.sampleRate, 48000.0);
  EXPECT_EQ(buffer.bitsPerSample, 32);
  EXPECT_EQ(buffer.customChunks, nullptr);

  // With 5 frames the last valid index is 4, so 5, 6 and 7 below are the trailing guards.
  buffer.Allocate(2, 5);
  for (int c = 0; c < 2; ++c)
  {
    // The sample pointer is one float into the block, so code that needs the start of the memory
    // has to use blocks, not samples.
    EXPECT_EQ(buffer.samples[c], buffer.blocks[c] + 1);
    // One guard before the first sample and three after the last, all zero.
    EXPECT_EQ(buffer.samples[c][-1], 0.0f);
    EXPECT_EQ(buffer.samples[c][5], 0.0f);
    EXPECT_EQ(buffer.samples[c][6], 0.0f);
    EXPECT_EQ(buffer.samples[c][7], 0.0f);
  }
}

TEST(MAudioBuffer, AllocateKeepsOrReplaces)
{
  MAudioBuffer buffer;
  buffer.Allocate(2, 100);
  Fill(buffer, 0.25f);
  float* before = buffer.samples[0];
  // The same shape again must be a no-op: the pointer stays and so does the last sample of the
  // last channel, so Allocate does not zero memory it reuses.
  buffer.Allocate(2, 100);
  EXPECT_EQ(buffer.samples[0], before);
  EXPECT_EQ(buffer.samples[1][99], 0.25f);
  // One frame more changes the shape. Only the new length and channel count are checked here,
  // since the old contents are not promised to survive.
  buffer.Allocate(2, 101);
  EXPECT_EQ(buffer.length, 101);
  EXPECT_EQ(buffer.samples.GetCount(), 2);

  // Create reallocates for another rate and only zeroes for the same one.
  buffer.Create(2, 48000, 100, 0);
  // Ones are planted first so that a zero afterwards must come from Create and cannot be left over
  // from an earlier state.
  Fill(buffer, 1.0f);
  buffer.Create(2, 44100, 100, 1);
  EXPECT_EQ(buffer.sampleRate, 44100.0);
  EXPECT_EQ(buffer.samples[1][50], 0.0f);
  Fill(buffer, 1.0f);
  float* kept = buffer.samples[0];
  buffer.Create(2, 44100, 100, 1);
  EXPECT_EQ(buffer.samples[0], kept);
  EXPECT_EQ(buffer.samples[0][99], 0.0f);
}

TEST(MAudioBuffer, RefusedSizesThrowOutOfMemory)
{
  MAudioBuffer buffer;
  EXPECT_EQ(Failure([&] { buffer.Allocate(1, -1); }), "Out of memory.");
  EXPECT_EQ(Failure([&] { buffer.Allocate(-2, 10); }), "Out of memory.");
  // AllocateChannel is tested against one existing channel: index 0 is valid but gets a negative
  // length, then the length is valid but index 3 does not exist.
  buffer.Allocate(1, 4);
  EXPECT_EQ(Failure([&] { buffer.AllocateChannel(0, -5); }), "Out of memory.");
  EXPECT_EQ(Failure([&] { buffer.AllocateChannel(3, 5); }), "Out of memory.");
}

TEST(MAudioBuffer, ClearKeepsFormatAndName)
{
  MAudioBuffer buffer;
  buffer.Create(3, 22050, 10, 1);
  buffer.bitsPerSample = 24;
  buffer.name = MStringT<60>("kick");
  buffer.Clear();
  EXPECT_EQ(buffer.length, 0);
  // The channel list is empty although channelCount below still says 3, so after Clear the count
  // must not be used to index samples until memory is allocated again.
  EXPECT_EQ(buffer.samples.GetCount(), 0);
  EXPECT_EQ(buffer.channelCount, 3);
  EXPECT_EQ(buffer.sampleRate, 22050.0);
  EXPECT_EQ(buffer.bitsPerSample, 24);
  EXPECT_EQ(MAudioTest::Text(buffer.name), "kick");
}

TEST(MAudioBuffer, GainClipsItsRange)
{
  struct Case
  {
    float gain;
    int first, last;
    int scaledFrom, scaledTo; // inclusive; -1 for none
  };
  // Both ends are clamped into 0..99 and last is raised to at least first. So 10..5 scales sample
  // 10 alone, and 500..600 collapses to 99..99 and still scales the final sample. A gain of 1
  // changes nothing, hence -1, -1.
  Case const cases[] = {
      {0.5f, 10, 5, 10, 10},   {0.5f, -5, 1000, 0, 99},  {1.0f, 0, 99, -1, -1},
      {2.0f, 98, 200, 98, 99}, {2.0f, 500, 600, 99, 99},
  };
  for (Case const& c : cases)
  {
    MAudioBuffer buffer;
    buffer.Allocate(2, 100);
    Fill(buffer, 1.0f);
    buffer.Gain(c.gain, c.first, c.last);
    for (int ch = 0; ch < 2; ++ch)
      for (int k = 0; k < 100; ++k)
      {
        bool const scaled = k >= c.scaledFrom && k <= c.scaledTo;
        // The samples start at 1, so a scaled one equals the gain exactly, and applying the gain
        // twice would show as 0.25 or 4.
        ASSERT_EQ(buffer.samples[ch][k], scaled ? c.gain : 1.0f)
            << "gain " << c.gain << " range " << c.first << ".." << c.last << " sample " << k;
      }
  }
}

TEST(MAudioBuffer, AttachedMemoryIsNeverFreed)
{
  // These outlive the inner scope, so the view's destructor runs while the memory it points to
  // still exists.
  std::vector<float> left(20, 1.0f), right(20, 2.0f);
  float* channels[2] = {left.data(), right.data()};
  {
    MAudioBuffer view;
    // Ten frames from offset 5 need 15 of the 20 floats. The offset moves samples only; blocks
    // keeps the caller's own pointer.
    view.Attach(channels, 2, 10, 5);
    EXPECT_EQ(view.attached, 1);
    EXPECT_EQ(view.samples[1], right.data() + 5);
    EXPECT_EQ(view.blocks[1], right.data());
    view.Clear(); // must not free the vectors' memory (the sanitizer would report it)
    // Attached again so that the end of the scope also runs the destructor on a buffer that still
    // points at foreign memory.
    view.Attach(channels, 2, 10, 0);
  }
  MAudioBuffer owner;
  owner.Create(2, 44100, 100, 1);
  owner.samples[0][3] = 0.75f;
  owner.name = MStringT<60>("source");
  {
    MAudioBuffer all;
    // INT_MAX asks for all that is left after the offset and is cut to the owner's 100 frames.
    all.Attach(owner, INT_MAX, 0);
    EXPECT_EQ(all.length, 100);
    EXPECT_EQ(all.sampleRate, 44100.0);
    EXPECT_EQ(MAudioTest::Text(all.name), "source");
    MAudioBuffer part;
    // With offset 2, sample 1 of the part is the owner's sample 3, where 0.75 was planted.
    part.Attach(owner, 10, 2);
    EXPECT_EQ(part.length, 10);
    EXPECT_EQ(part.samples[0][1], 0.75f);
    part.Detach();
    EXPECT_EQ(part.attached, 0);
    EXPECT_EQ(part.samples.GetCount(), 0);
  }
  // Read after both views are gone, one detached by hand and one destroyed while attached: the
  // owner's memory must have survived both.
  EXPECT_EQ(owner.samples[0][3], 0.75f);
  EXPECT_EQ(left[0], 1.0f);
}

TEST(MAudioBuffer, ConvertFollowsTheWidthTable)
{
  struct Case
  {
    char const* what;
    std::vector<unsigned char> bytes;
    int bits;
    char isFloat;
    float expected;
  };
  auto i16 = [](std::int16_t v) { return Bytes(std::vector<std::int16_t>{v}); };
  auto i32 = [](std::int32_t v) { return Bytes(std::vector<std::int32_t>{v}); };
  auto f32 = [](float v) { return Bytes(std::vector<float>{v}); };
  auto f64 = [](double v) { return Bytes(std::vector<double>{v}); };
  auto i64 = [](std::int64_t v) { return Bytes(std::vector<std::int64_t>{v}); };
  float const inf = std::numeric_limits<float>::infinity();
  // Results are compared exactly, so integer rows multiply by the reciprocal as a float; a
  // division could round differently. Bytes are centred on 127, so 0 gives -1 and 255 gives
  // 128/127, slightly above 1. Two 8 and 16-bit rows set isFloat to show that it has no effect
  // there. Only 64-bit floats are limited to ±100.
  Case const cases[] = {
      {"8-bit midpoint 127", {127}, 8, 0, 0.0f},
      {"8-bit 0", {0}, 8, 1, -1.0f},
      {"8-bit 254", {254}, 8, 0, 127.0f * (1.0f / 127.0f)},
      {"8-bit 255", {255}, 8, 0, 128.0f * (1.0f / 127.0f)},
      {"16-bit -32768", i16(-32768), 16, 0, -32768.0f * (1.0f / 32767.0f)},
      {"16-bit 16384", i16(16384), 16, 1, 16384.0f * (1.0f / 32767.0f)},
      {"24-bit negative", {0x00, 0x00, 0x80}, 24, 0, -8388608.0f * (1.0f / 8388607.0f)},
      {"24-bit positive", {0xFF, 0xFF, 0x7F}, 24, 0, 8388607.0f * (1.0f / 8388607.0f)},
      {"32-bit integer", i32(-1073741824), 32, 0, float(-1073741824.0 / 2147483647.0)},
      {"32-bit float unlimited", f32(1000.0f), 32, 1, 1000.0f},
      {"32-bit float NaN", f32(std::numeric_limits<float>::quiet_NaN()), 32, 1, 0.0f},
      {"32-bit float infinity", f32(-inf), 32, 1, 0.0f},
      {"64-bit float limited", f64(1000.0), 64, 1, 100.0f},
      {"64-bit float below", f64(-1e300), 64, 1, -100.0f},
      {"64-bit float NaN", f64(std::numeric_limits<double>::quiet_NaN()), 64, 1, 0.0f},
      {"64-bit float plain", f64(0.1), 64, 1, 0.1f},
      {"64-bit integer", i64(INT64_MIN / 2), 64, 0, -0.5f},
  };
  for (Case const& c : cases)
  {
    MAudioBuffer buffer;
    // The count is in bytes, not samples. The last two arguments are the channels to skip in each
    // frame and the first frame to write.
    buffer.Convert(c.bytes.data(), int(c.bytes.size()), c.bits, 1, c.isFloat, 0, 0);
    ASSERT_EQ(buffer.length, 1) << c.what;
    EXPECT_EQ(buffer.samples[0][0], c.expected) << c.what;
  }
}

TEST(MAudioBuffer, ConvertFramesExtraChannelsAndOffset)
{
  // Two used channels and one skipped: 6-byte frames; bytes 4-5 of each are ignored; 2 bytes of a partial frame
  // are dropped.
  std::vector<std::int16_t> values = {100, -100, 7777, 200, -200, 7777, 300};
  MAudioBuffer buffer;
  // 14 bytes hold two whole 6-byte frames, and the final value 300 is the partial one.
  buffer.Convert(values.data(), int(values.size() * 2), 16, 2, 0, 1, 0);
  ASSERT_EQ(buffer.length, 2);
  ASSERT_EQ(buffer.channelCount, 2);
  EXPECT_EQ(buffer.samples[0][1], 200.0f / 32767.0f);
  EXPECT_EQ(buffer.samples[1][1], -200.0f / 32767.0f);

  // A positive offset writes into the existing channels from there on.
  std::vector<std::int16_t> more = {32767, -32767};
  // Offset 3 writes into frame 3, so the channels must already hold four frames before the call.
  buffer.Allocate(2, 4);
  buffer.samples[0][0] = 0.5f;
  buffer.Convert(more.data(), 4, 16, 2, 0, 0, 3);
  EXPECT_EQ(buffer.samples[0][0], 0.5f);
  EXPECT_EQ(buffer.samples[0][3], 1.0f);
  EXPECT_EQ(buffer.samples[1][3], -1.0f);

  // Stereo data goes through the split kernel in blocks of 512 frames: the same values as the general rule.
  std::vector<std::int16_t> pairs(2 * 1500);
  // Neighbouring values differ by 37 except where the sequence wraps, so swapped channels or a
  // shifted frame would show. 1500 frames make two full blocks of 512 and a remainder of 476.
  for (std::size_t i = 0; i < pairs.size(); ++i)
    pairs[i] = std::int16_t(int(i * 37 % 65536) - 32768);
  MAudioBuffer stereo;
  stereo.Convert(pairs.data(), int(pairs.size() * 2), 16, 2, 0, 0, 0);
  ASSERT_EQ(stereo.length, 1500);
  for (int k = 0; k < 1500; ++k)
    for (int c = 0; c < 2; ++c)
      ASSERT_EQ(stereo.samples[c][k], float(pairs[std::size_t(2 * k + c)]) * (1.0f / 32767.0f)) << k << " " << c;
}

TEST(MAudioBuffer, ConvertOfLessThanOneFrameAllocatesEmptyChannels)
{
  // The WAV reader hands over a null block when its data holds no whole frame (97 channels of 64 bits here).
  unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case
  {
    void const* data;
    int count;
    int bits;
    int channels;
  };
  // Each count is below one frame: 0 of 776 bytes, 8 of 16, 3 of 4 and 2 of 3.
  Case const cases[] = {{nullptr, 0, 64, 97}, {bytes, 8, 64, 2}, {bytes, 3, 16, 2}, {bytes, 2, 24, 1}};
  for (Case const& c : cases)
  {
    MAudioBuffer buffer;
    buffer.Convert(c.data, c.count, c.bits, c.channels, 1, 0, 0);
    EXPECT_EQ(buffer.length, 0) << c.channels << " x " << c.bits;
    EXPECT_EQ(buffer.channelCount, c.channels);
  }
}

TEST(MAudioBuffer, ConvertRefusesWidthsBeforeTouchingAnything)
{
  unsigned char bytes[16] = {};
  // 4, 12 and 20 are not whole bytes, 40, 48 and 56 are whole bytes but still not accepted, and 65
  // lies just past the widest accepted width.
  for (int bits : {0, 4, 12, 20, 40, 48, 56, 65})
  {
    MAudioBuffer buffer;
    buffer.Allocate(1, 3);
    // Starts at a value the error does not use, so the 0 below must have come from the exception.
    int code = -1;
    EXPECT_EQ(Failure([&] { buffer.Convert(bytes, 16, bits, 1, 0, 0, 0); }, &code), "Invalid source bitrate.") << bits;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(buffer.length, 3) << "nothing changed for width " << bits;
  }
  MAudioBuffer buffer;
  // The width is valid here, so the channel count is what gets refused.
  EXPECT_EQ(Failure([&] { buffer.Convert(bytes, 16, 16, 0, 0, 0, 0); }), "Invalid channel count.");
}
