// The audio-file readers, the FLAC writer and the dispatch by extension, against files made by outside tools (sox,
// flac, lame, Python's wave and struct: tools/audio/make_audio_fixtures.py) and their own decodes.
#include "audio/AudioTestSupport.h"
#include "audio/buffers/MAudioBuffer.h"
#include "audio/buffers/MWAVReader.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <FLAC/stream_encoder.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using MAudioTest::Failure;
using MAudioTest::Interleaved;
using MAudioTest::Path;
using MAudioTest::ReadArray;
using MAudioTest::ReadFile;

namespace
{
  // One set of generated files shared by the tests. Calling it with a name gives that file's path,
  // which is usable only once Ready has succeeded, so each test that needs a fixture begins with
  // REQUIRE_FIXTURES.
  MAudioTest::ScriptFixtures Fixture("tools/audio/make_audio_fixtures.py");

// A macro rather than a function because its return has to leave the test that uses it.
#define REQUIRE_FIXTURES()                                                                                             \
  if (!Fixture.Ready())                                                                                                \
  {                                                                                                                    \
    VH_SKIP_OR_FAIL(Fixture.Error());                                                                                  \
    return;                                                                                                            \
  }

  /// A memory stream over a copy of bytes, kept alive with it.
  struct MemoryFile
  {
    // Declared before the stream so that it is built first and destroyed last; the stream is
    // attached to this memory.
    std::vector<unsigned char> bytes;
    MMemoryStream stream;
    explicit MemoryFile(std::vector<unsigned char> data) : bytes(std::move(data))
    {
      // Attaches to the member, not to the parameter, whose contents have already been moved out.
      stream.Attach(bytes.data(), (long long)bytes.size());
    }
  };

  // A failed ASSERT leaves only this helper, so a caller looping over several files carries on
  // with the next one. The size check comes first because the loop indexes the reference by the
  // buffer's own count.
  void ExpectNear(MAudioBuffer const& buffer, std::vector<double> const& reference, double tolerance,
                  std::string const& what)
  {
    std::vector<float> got = Interleaved(buffer);
    ASSERT_EQ(got.size(), reference.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], reference[i], tolerance) << what << " value " << i;
  }

  // Builds the message the WAV, AIFF and MAF readers give for bad contents. FLAC and MP3 failures
  // have their own texts without this prefix.
  std::string Invalid(std::string const& reason)
  {
    return "Invalid file contents. " + reason;
  }
} // namespace

TEST(MAudioFiles, SoxFilesMatchSoxsOwnDecode)
{
  REQUIRE_FIXTURES();
  struct Case
  {
    char const* file;
    int bits;
    double tolerance; // sox scales by 1/2^(bits-1), the reader by the largest positive value
  };
  // 8-bit data differs by design: unsigned WAV bytes are centred on 127, signed AIFF bytes divided by 127.
  Case const cases[] = {
      {"source.wav", 16, 1e-4},    {"sox_u8.wav", 8, 0.02},    {"sox_s24.wav", 24, 1e-4},   {"sox_s32.wav", 32, 1e-4},
      {"sox_f32.wav", 32, 1e-6},   {"sox_f64.wav", 64, 1e-6},  {"sox_s8.aiff", 8, 0.02},    {"sox_s16.aiff", 16, 1e-4},
      {"sox_s24.aiff", 24, 1e-4},  {"sox_s32.aiff", 32, 1e-4}, {"sox_none.aifc", 16, 1e-4}, {"sox_fl32.aifc", 32, 1e-6},
      {"sox_fl64.aifc", 64, 1e-6},
  };
  for (Case const& c : cases)
  {
    MAudioBuffer buffer;
    // Goes through Load instead of a named reader, so the choice by extension is covered along
    // with the decoding.
    buffer.Load(Path(Fixture(c.file)));
    EXPECT_EQ(buffer.channelCount, 2) << c.file;
    EXPECT_EQ(buffer.length, 2000) << c.file;
    EXPECT_EQ(buffer.sampleRate, 44100.0) << c.file;
    EXPECT_EQ(buffer.bitsPerSample, c.bits) << c.file;
    // The tolerances cover the two scalings. The 16-bit peak 32767 is 1 here and 32767/32768 in
    // sox, about 3e-5 apart. Byte 255 of an 8-bit WAV is 128/127 here and 127/128 in sox, about
    // 0.016 apart, hence 0.02.
    ExpectNear(buffer, ReadArray<double>(Fixture(std::string(c.file) + ".f64")), c.tolerance, c.file);
  }
}

TEST(MAudioFiles, WavChunksAndFormats)
{
  REQUIRE_FIXTURES();
  struct Case
  {
    char const* file;
    int channels;
    double rate;
    std::vector<float> values; // interleaved
  };
  // Ten values from -5 to 4, which are ten mono frames or five stereo ones. The stereo file with a
  // partial frame must therefore give exactly these ten and nothing of its tail.
  std::vector<float> ramp;
  for (int v = -5; v < 5; ++v)
    ramp.push_back(float(v) * (1.0f / 32767.0f));
  Case const cases[] = {
      {"wav_odd_list.wav", 1, 22050, ramp},
      {"wav_fmt18.wav", 1, 22050, ramp},
      {"wav_partial_frame.wav", 2, 22050, ramp},
      // The extensible form's sub-format decides: integers, or floats copied unlimited with NaN as 0.
      {"wav_ext_pcm.wav", 1, 48000, {float(1073741824.0 / 2147483647.0), float(-1073741824.0 / 2147483647.0)}},
      {"wav_ext_float.wav", 1, 48000, {0.25f, -0.5f, 1000.0f, 0.0f}},
  };
  for (Case const& c : cases)
  {
    MAudioBuffer buffer;
    buffer.LoadWAV(Path(Fixture(c.file)));
    EXPECT_EQ(buffer.channelCount, c.channels) << c.file;
    EXPECT_EQ(buffer.sampleRate, c.rate) << c.file;
    // Compared exactly. A NaN left in the samples would fail too, since NaN equals nothing, not
    // even itself.
    EXPECT_EQ(Interleaved(buffer), c.values) << c.file;
  }
}

TEST(MAudioFiles, WavErrors)
{
  REQUIRE_FIXTURES();
  struct Case
  {
    char const* file;
    std::string message;
  };
  Case const cases[] = {
      {"wav_ext_alaw.wav", Invalid("Invalid WAVe file format tag contents.")},
      {"wav_no_fmt.wav", Invalid("No valid format chunk found.")},
      {"wav_zero_channels.wav", Invalid("No valid format chunk found.")},
      {"wav_short_fmt.wav", Invalid("No valid format chunk found.")},
      {"wav_long_data.wav", Invalid("Could not load WAV samples.")},
      {"wav_rifx.wav", Invalid("The stream is not a RIFF standard file.")},
  };
  for (Case const& c : cases)
  {
    MAudioBuffer buffer;
    // Starts at 0 so that the 256 below must come from the exception. Bad file contents carry 256,
    // while a refused FLAC load carries 0.
    int code = 0;
    EXPECT_EQ(Failure([&] { buffer.LoadWAV(Path(Fixture(c.file))); }, &code), c.message) << c.file;
    EXPECT_EQ(code, 256) << c.file;
  }
  struct Bytes
  {
    std::vector<unsigned char> bytes;
    std::string message;
  };
  // Each row gets one step further into the file: a WAVE tag one byte short, a wrong tag, a chunk
  // identifier cut after two bytes, a data chunk of length 0, and a chunk length of 0xFFFFFFF0,
  // which is -16 as a signed 32-bit number. The RIFF size is 0 throughout and is not what gets
  // refused.
  Bytes const inline_cases[] = {
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, Invalid("No WAVe header found.")},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'X'}, Invalid("Note a WAVe file.")},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a'}, Invalid("No chunk identifier found.")},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0},
       Invalid("Invalid data chunk length.")},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'x', 'y', 'z', 'w', 0xF0, 0xFF, 0xFF, 0xFF},
       Invalid("Invalid unknown chunk length.")},
  };
  for (Bytes const& c : inline_cases)
  {
    MemoryFile file(c.bytes);
    MAudioBuffer buffer;
    EXPECT_EQ(Failure([&] { buffer.LoadWAV(file.stream); }), c.message);
  }
}

TEST(MAudioFiles, WavWithoutDataLoadsEmpty)
{
  REQUIRE_FIXTURES();
  MAudioBuffer buffer;
  // Gives the buffer channels and samples beforehand, so the zeros below show that the load
  // dropped the old contents.
  buffer.Allocate(3, 10);
  buffer.LoadWAV(Path(Fixture("wav_no_data.wav")));
  EXPECT_EQ(buffer.length, 0);
  EXPECT_EQ(buffer.channelCount, 0);
  // The format chunk was still read, so the width is set although no samples are.
  EXPECT_EQ(buffer.bitsPerSample, 16);
}

TEST(MAudioFiles, WavDataWithoutAWholeFrameLoadsEmpty)
{
  // Only whole frames load; a data chunk shorter than one frame leaves none, and the file loads as one without
  // data (97 channels of 64-bit floats here, 8 bytes of data).
  auto wav = [](int format, int channels, int bits, std::vector<unsigned char> const& data)
  {
    // The RIFF size stays 0, which the reader accepts: the last file built here loads normally.
    // The format chunk is the plain 16-byte form.
    std::vector<unsigned char> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    // Appends the low n bytes of v, lowest first, as RIFF stores its numbers.
    auto le = [&](std::uint32_t v, int n)
    {
      for (int i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    le(std::uint32_t(format), 2);
    le(std::uint32_t(channels), 2);
    le(44100, 4);
    // Bytes per second. The product is formed before the division; for 97 channels of 64 bits it
    // is 273772800, which still fits an int.
    le(std::uint32_t(44100 * channels * bits / 8), 4);
    le(std::uint32_t(channels * bits / 8), 2);
    le(std::uint32_t(bits), 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    // The true data size is written even when it is odd, and no pad byte follows the data.
    le(std::uint32_t(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  struct Case
  {
    int format;
    int channels;
    int bits;
    std::vector<unsigned char> data;
  };
  // The frames would need 776, 4 and 9 bytes, and the data has 8, 3 and 8.
  Case const cases[] = {
      {3, 97, 64, {1, 2, 3, 4, 5, 6, 7, 8}},
      {1, 2, 16, {1, 2, 3}},
      {1, 3, 24, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  MTest::TemporaryFolder folder;
  for (Case const& c : cases)
  {
    MemoryFile file(wav(c.format, c.channels, c.bits, c.data));
    MAudioBuffer buffer;
    buffer.LoadWAV(file.stream);
    EXPECT_EQ(buffer.length, 0) << c.channels << " x " << c.bits;
    // Unlike Convert called directly, which keeps the requested channel count for an empty result,
    // the WAV reader leaves no channels at all.
    EXPECT_EQ(buffer.channelCount, 0);
    EXPECT_EQ(buffer.samples.GetCount(), 0);
    EXPECT_EQ(buffer.bitsPerSample, c.bits);
    // The dispatcher's fallback reports it as empty.
    MAudioTest::WriteFile(folder / "short.raw", file.bytes);
    // The raw extension names no reader, so Load tries them by content. The stream form above
    // succeeds with nothing, and Load turns that into an error.
    MAudioBuffer any;
    EXPECT_EQ(Failure([&] { any.Load(Path(folder / "short.raw")); }), "Empty audio file.");
  }
  // One byte more than a frame: that frame loads.
  MemoryFile one(wav(1, 2, 16, {0xFF, 0x7F, 0x01, 0x80, 9}));
  // The two samples are 0x7FFF = 32767 and 0x8001 = -32767, which scale to exactly 1 and -1. The
  // trailing 9 is dropped.
  MAudioBuffer buffer;
  buffer.LoadWAV(one.stream);
  ASSERT_EQ(buffer.length, 1);
  EXPECT_EQ(buffer.channelCount, 2);
  EXPECT_EQ(buffer.samples[0][0], 1.0f);
  EXPECT_EQ(buffer.samples[1][0], -1.0f);
}

TEST(MAudioFiles, WavCustomChunks)
{
  REQUIRE_FIXTURES();
  MAudioBuffer buffer;
  buffer.LoadWAV(Path(Fixture("wav_smpl_loop.wav")));
  // Has to stop the test on failure, because the next line dereferences the pointer.
  ASSERT_NE(buffer.customChunks, nullptr);
  // Used only until the next LoadWAV on this buffer; the checks after that read customChunks
  // afresh.
  MWAVCustomChunks const& chunks = *buffer.customChunks;
  EXPECT_TRUE(chunks.hasSampler && chunks.hasLoop && chunks.hasInstrument);
  // The loop is kept as raw little-endian bytes: 100 at bytes 8 to 11 and 0x0384 = 900 at bytes 12
  // to 15. The file has only 10 frames, so these positions are not limited to its length.
  unsigned char const loop[24] = {7, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0x84, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(chunks.loop, loop, 24), 0);
  // Seven single bytes as they stand in the file; 0xFB is -5 when read as signed.
  unsigned char const instrument[7] = {60, 0xFB, 3, 36, 96, 1, 127};
  EXPECT_EQ(std::memcmp(chunks.instrument, instrument, 7), 0);
  ASSERT_EQ(chunks.chunks.GetCount(), 2);
  // Stored as identifier, size rounded up to even, data: "inst" has 7 bytes and a pad.
  MBuffer const& inst = *chunks.chunks[1];
  // 8 bytes of identifier and size plus the 7 data bytes padded to 8. The size stored in the
  // header is the padded 8 as well, which the next check shows.
  ASSERT_EQ(inst.GetSize(), 16);
  EXPECT_EQ(std::memcmp(inst.GetBytes(), "inst\x08\x00\x00\x00", 8), 0);
  EXPECT_EQ(buffer.length, 10);

  // Loaded into the same buffer on purpose: the loop found in the previous file must not linger
  // when the new one has a sampler chunk without a loop.
  buffer.LoadWAV(Path(Fixture("wav_smpl_noloop.wav")));
  EXPECT_TRUE(buffer.customChunks->hasSampler);
  EXPECT_FALSE(buffer.customChunks->hasLoop);

  // A 2 MiB chunk ends the scan (the "cue " after it is not kept), but the samples load.
  buffer.LoadWAV(Path(Fixture("wav_big_chunk.wav")));
  EXPECT_EQ(buffer.length, 10);
  EXPECT_EQ(buffer.customChunks->chunks.GetCount(), 0);
}

TEST(MAudioFiles, WavCustomChunkCutShortIsZeroFilled)
{
  // A "note" chunk that claims 6 bytes of which the file holds 2, with nothing else: the stored data ends in zeros.
  std::vector<unsigned char> bytes = {'R', 'I', 'F', 'F', 0,   0, 0, 0, 'W', 'A',  'V',
                                      'E', 'n', 'o', 't', 'e', 6, 0, 0, 0,   0xAB, 0xCD};
  MemoryFile file(bytes);
  MWAVCustomChunks chunks;
  // The chunk scan is called on its own from the start of the stream, so it works without a format
  // or data chunk being present.
  chunks.Load(file.stream);
  ASSERT_EQ(chunks.chunks.GetCount(), 1);
  MBuffer const& note = *chunks.chunks[0];
  // 8 header bytes plus the 6 claimed ones. The size follows the claim, not the 2 bytes that were
  // there.
  ASSERT_EQ(note.GetSize(), 14);
  unsigned char const expected[6] = {0xAB, 0xCD, 0, 0, 0, 0};
  // Skips the 8 header bytes to reach the data.
  EXPECT_EQ(std::memcmp(note.GetBytes() + 8, expected, 6), 0);
}

TEST(MAudioFiles, AiffCompressionTypesAndRates)
{
  REQUIRE_FIXTURES();
  MAudioBuffer buffer;
  // "sowt" holds little-endian samples: read without swapping.
  buffer.LoadAIFF(Path(Fixture("aifc_sowt.aifc")));
  // The last sample, -32768, scales to slightly below -1 and is not clipped.
  EXPECT_EQ(Interleaved(buffer),
            (std::vector<float>{1000.0f / 32767.0f, -1000.0f / 32767.0f, 1.0f, -32768.0f * (1.0f / 32767.0f)}));
  EXPECT_EQ(buffer.sampleRate, 44100.0);
  // Float types are matched in any case.
  buffer.LoadAIFF(Path(Fixture("aifc_fl32_upper.aifc")));
  EXPECT_EQ(Interleaved(buffer), (std::vector<float>{0.5f, -0.25f}));
  int code = 0;
  EXPECT_EQ(Failure([&] { buffer.LoadAIFF(Path(Fixture("aifc_ima4.aifc"))); }, &code),
            Invalid("Unsupported AIFF-C compression type."));
  EXPECT_EQ(code, 256);
  // The buffer held two samples before this call, so a refused AIFF file leaves it empty. A
  // refused FLAC file, by contrast, leaves the previous samples in place.
  EXPECT_EQ(buffer.length, 0);
}

TEST(MAudioFiles, AiffHeadersThatCannotBeRead)
{
  // Appends v with the highest byte first, as AIFF stores its numbers. The counter is signed so
  // that it can pass below 0 and end the loop.
  auto be32 = [](std::vector<unsigned char>& out, std::uint32_t v)
  {
    for (int s = 24; s >= 0; s -= 8)
      out.push_back((unsigned char)(v >> s));
  };
  // Wraps chunks in the outer container, whose size counts the four bytes of the AIFF tag as well
  // as the chunks.
  auto form = [&](std::vector<unsigned char> const& chunks)
  {
    std::vector<unsigned char> out = {'F', 'O', 'R', 'M'};
    be32(out, std::uint32_t(chunks.size() + 4));
    out.insert(out.end(), {'A', 'I', 'F', 'F'});
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
  };
  // The default 18 is the real length: 2 bytes of channels, 4 of frames, 2 of bits and 10 of rate.
  // A different size changes only the number written in the header; all 18 bytes still follow.
  auto comm = [&](std::vector<unsigned char> const& rate, std::uint32_t size = 18)
  {
    std::vector<unsigned char> out = {'C', 'O', 'M', 'M'};
    be32(out, size);
    // One channel, two frames, 16 bits.
    out.insert(out.end(), {0, 1, 0, 0, 0, 2, 0, 16});
    out.insert(out.end(), rate.begin(), rate.end());
    return out;
  };
  // 80-bit extended floats: a sign and 15-bit exponent in two bytes, then a 64-bit mantissa. Here
  // the exponent is 0x400E = 16398, or 15 above the bias of 16383, and the mantissa starts with
  // 0xAC44, which is 44100.
  std::vector<unsigned char> const rate44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  // An exponent with all bits set is how the format encodes infinity.
  std::vector<unsigned char> const infinite = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
  // Exponent 1 is the smallest normal one, about 2^-16382, so the rate is positive but far below
  // 1.
  std::vector<unsigned char> const tiny = {0x00, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0};
  // The size 12 counts 8 bytes of offset and block size, both zero, and then the two big-endian
  // samples 0x1234 and 0x8000.
  std::vector<unsigned char> ssnd = {'S', 'S', 'N', 'D', 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x80, 0x00};

  struct Case
  {
    char const* what;
    std::vector<unsigned char> bytes;
    std::string message;
  };
  std::vector<unsigned char> good = comm(rate44100);
  good.insert(good.end(), ssnd.begin(), ssnd.end());
  std::vector<unsigned char> infiniteRate = comm(infinite);
  infiniteRate.insert(infiniteRate.end(), ssnd.begin(), ssnd.end());
  std::vector<unsigned char> tinyRate = comm(tiny);
  tinyRate.insert(tinyRate.end(), ssnd.begin(), ssnd.end());
  // The size claims 4 bytes, too few to hold the fields, although the bytes themselves are all
  // there.
  std::vector<unsigned char> shortComm = comm(rate44100, 4);
  shortComm.insert(shortComm.end(), ssnd.begin(), ssnd.end());
  std::vector<unsigned char> hugeSsnd = comm(rate44100);
  // Claims 2147483647 bytes while 10 follow, so the size has to be checked against the stream
  // before it is used.
  hugeSsnd.insert(hugeSsnd.end(), {'S', 'S', 'N', 'D', 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2});
  Case const cases[] = {
      {"SSND before COMM", form(ssnd), Invalid("No valid COMM chunk found.")},
      {"infinite rate", form(infiniteRate), Invalid("Invalid sample rate.")},
      {"rate below 1", form(tinyRate), Invalid("Invalid sample rate.")},
      {"COMM of 4 bytes", form(shortComm), Invalid("No valid COMM chunk found.")},
      {"SSND beyond the file", form(hugeSsnd), Invalid("Could not load AIFF samples.")},
      {"not FORM",
       {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'I', 'F', 'F'},
       Invalid("The stream is not an AIFF standard file.")},
      {"truncated header", {'F', 'O', 'R', 'M', 0, 0}, "Could not read the required data from stream."},
  };
  for (Case const& c : cases)
  {
    MemoryFile file(c.bytes);
    MAudioBuffer buffer;
    int code = 0;
    EXPECT_EQ(Failure([&] { buffer.LoadAIFF(file.stream); }, &code), c.message) << c.what;
    // The truncated header fails in the stream and not in the reader's own checks, yet it carries
    // the same code.
    EXPECT_EQ(code, 256) << c.what;
  }
  // The 80-bit 44100 (exponent 16398, h = 2890137600) and big-endian samples.
  MemoryFile file(form(good));
  MAudioBuffer buffer;
  buffer.LoadAIFF(file.stream);
  EXPECT_EQ(buffer.sampleRate, 44100.0);
  // 0x1234 is 4660, and 0x8000 is -32768. Reading them in the wrong byte order would give 13330
  // and 128.
  EXPECT_EQ(Interleaved(buffer), (std::vector<float>{0x1234 / 32767.0f, -32768.0f * (1.0f / 32767.0f)}));
}

TEST(MAudioFiles, MafFiles)
{
  REQUIRE_FIXTURES();
  MAudioBuffer buffer;
  buffer.LoadMAF(Path(Fixture("maf_ok.maf")));
  ASSERT_EQ(buffer.channelCount, 2);
  EXPECT_EQ(buffer.sampleRate, 32000.0);
  EXPECT_EQ(buffer.bitsPerSample, 32);
  EXPECT_EQ(buffer.samples[0][0], 1.0f);
  EXPECT_EQ(buffer.samples[0][1], -1.0f);
  // Integer samples are divided by 2^31 - 1, not 2^31, so 1073741824 comes out slightly above one
  // half.
  EXPECT_EQ(buffer.samples[1][1], float(1073741824.0 / 2147483647.0));
  buffer.LoadMAF(Path(Fixture("maf_half.maf")));
  EXPECT_EQ(buffer.samples[0][0], 0.5f);

  struct Case
  {
    char const* file;
    std::string message;
  };
  Case const cases[] = {
      {"maf_short.maf", Invalid("Could not load samples.")},
      {"maf_bad_magic.maf", Invalid("Invalid MAF header.")},
      {"maf_59.maf", Invalid("No MAF header found.")},
  };
  for (Case const& c : cases)
  {
    // A new buffer for each file, so the length of 0 below cannot be inherited from the good files
    // loaded before.
    MAudioBuffer failed;
    EXPECT_EQ(Failure([&] { failed.LoadMAF(Path(Fixture(c.file))); }), c.message) << c.file;
    // Refused before anything is allocated: no partly read buffer.
    EXPECT_EQ(failed.length, 0) << c.file;
  }
}

TEST(MAudioFiles, MafSizesBeyondTheFileAreRefusedBeforeAllocating)
{
  // Headers whose channels × length × 4 overflows signed 64 bits or passes the bytes there are; through the path
  // form (no frame limit) as a host's load takes it, and through the stream form with the largest limit.
  auto header = [](std::uint32_t channels, std::uint32_t frames)
  {
    // A 60-byte header followed by 64 bytes of data, room for exactly 16 floats.
    std::vector<unsigned char> bytes(60 + 64, 0);
    std::memcpy(bytes.data(), "MAF1", 4);
    // Writes v at a fixed header position, low byte first.
    auto put = [&](std::size_t at, std::uint32_t v)
    {
      for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    put(36, 48000);
    put(40, channels);
    put(44, frames);
    put(48, 0x3F800000u); // scale 1.0
    return bytes;
  };
  struct Case
  {
    std::uint32_t channels;
    std::uint32_t frames;
  };
  // The first pair needs almost 2^64 bytes, past a signed 64-bit number. 0x40000000 x 4 needs
  // 2^34, which would wrap to 0 in 32 bits and look harmless. 17 x 1 needs 68 bytes, just 4 more
  // than the file has.
  Case const cases[] = {{0x7FFFFFFFu, 0x7FFFFFFFu}, {0x7FFFFFFFu, 1}, {1, 0x7FFFFFFFu}, {0x40000000u, 4}, {17, 1}};
  MTest::TemporaryFolder folder;
  for (Case const& c : cases)
  {
    std::vector<unsigned char> const bytes = header(c.channels, c.frames);
    MemoryFile file(bytes);
    MAudioBuffer buffer;
    int code = 0;
    // Without a frame limit, the refusal can only come from comparing the claimed size with the
    // bytes present.
    EXPECT_EQ(Failure([&] { buffer.LoadMAF(file.stream, MAudioBuffer::NoFrameLimit); }, &code),
              Invalid("Could not load samples."))
        << c.channels << " x " << c.frames;
    EXPECT_EQ(code, 256);
    // No channels exist after the failure, so the size was refused before memory was requested for
    // it.
    EXPECT_EQ(buffer.samples.GetCount(), 0);
    MAudioTest::WriteFile(folder / "hostile.maf", bytes);
    MAudioBuffer loaded;
    EXPECT_EQ(Failure([&] { loaded.Load(Path(folder / "hostile.maf")); }), Invalid("Could not load samples."))
        << c.channels << " x " << c.frames;
  }
  // The same header with the data it claims loads.
  MemoryFile exact(header(16, 1));
  // 16 channels x 1 frame x 4 bytes is exactly the 64 bytes present, the largest size that passes.
  MAudioBuffer buffer;
  buffer.LoadMAF(exact.stream);
  EXPECT_EQ(buffer.channelCount, 16);
  EXPECT_EQ(buffer.length, 1);
}

TEST(MAudioFiles, FlacMatchesTheFlacTool)
{
  REQUIRE_FIXTURES();
  struct Case
  {
    char const* name;
    int bits;
    // Lifts a sample to the top of 32 bits: 2^16 for 16-bit samples and 2^8 for 24-bit ones. Being
    // 64 bits wide, it also makes the product below 64 bits wide.
    std::int64_t multiplier;
  };
  for (Case const& c : {Case{"flac16", 16, 65536}, Case{"flac24", 24, 256}})
  {
    MAudioBuffer buffer;
    buffer.LoadFLAC(Path(Fixture(std::string(c.name) + ".flac")), MAudioBuffer::NoFrameLimit);
    std::vector<std::int32_t> reference = ReadArray<std::int32_t>(Fixture(std::string(c.name) + ".s32"));
    EXPECT_EQ(buffer.bitsPerSample, c.bits);
    EXPECT_EQ(buffer.channelCount, 2);
    EXPECT_EQ(buffer.sampleRate, 44100.0);
    std::vector<float> got = Interleaved(buffer);
    ASSERT_EQ(got.size(), reference.size()) << c.name;
    // Exact equality holds because the scaling is done in double and rounded to float once.
    // Rounding the integer to float first could change the last bit.
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], float(double(reference[i] * c.multiplier) * (1.0 / 2147483647.0))) << c.name << " " << i;
  }
  // 16384 in 16 bits: 16384 · 65536 / 2147483647.
  MAudioBuffer buffer;
  // Also fills the buffer with the 2000 frames that the refused load below must leave alone.
  buffer.LoadFLAC(Path(Fixture("flac16.flac")), MAudioBuffer::NoFrameLimit);
  EXPECT_EQ(float(1073741824.0 / 2147483647.0), float(16384.0 * 65536.0 / 2147483647.0));

  // 8000 Hz is below the rates taken; the buffer keeps what it had.
  int code = -1;
  // The code starts at -1 because this failure carries 0, unlike the 256 of the other readers'
  // content errors.
  EXPECT_EQ(Failure([&] { buffer.LoadFLAC(Path(Fixture("flac8k.flac")), MAudioBuffer::NoFrameLimit); }, &code),
            "Could not load FLAC file.");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(buffer.length, 2000);
}

TEST(MAudioFiles, FlacStopsAtTheStreamsTotalAndIgnoresTheChecksum)
{
  REQUIRE_FIXTURES();
  // STREAMINFO's 36-bit total lies in bytes 21 (low 4 bits) to 25; cut it to 1000 frames. The MD5 signature then
  // disagrees, which does not fail the load.
  std::vector<unsigned char> bytes = ReadFile(Fixture("flac16.flac"));
  ASSERT_GT(bytes.size(), 26u);
  // Only the low half belongs to the total. The high half is part of the bits-per-sample field and
  // has to stay, or the stream would claim another width.
  bytes[21] = (unsigned char)(bytes[21] & 0xF0);
  bytes[22] = 0;
  bytes[23] = 0;
  bytes[24] = 1000 >> 8;
  // 1000 is 0x03E8, so the last two bytes become 0x03 and 0xE8.
  bytes[25] = 1000 & 0xFF;
  MemoryFile file(bytes);
  MAudioBuffer buffer;
  buffer.LoadFLAC(file.stream, MAudioBuffer::NoFrameLimit);
  // The file still holds frames for all 2000 samples, so the header's total is what ends the load.
  EXPECT_EQ(buffer.length, 1000);

  // STREAMINFO says mono while the frames are stereo: refused instead of read past the state's channels.
  bytes[20] = (unsigned char)(bytes[20] & ~0x0E);
  // Bits 1 to 3 of byte 20 hold the channel count minus one, so clearing them claims one channel.
  MemoryFile mismatch(bytes);
  MAudioBuffer kept;
  EXPECT_EQ(Failure([&] { kept.LoadFLAC(mismatch.stream, MAudioBuffer::NoFrameLimit); }), "Could not load FLAC file.");
}

namespace
{
  // Hands each encoded block to the MStream given as client data. It always reports success, so a
  // failed write could reach the encoder only as an exception thrown by Write.
  FLAC__StreamEncoderWriteStatus WriteToStream(FLAC__StreamEncoder const*, FLAC__byte const buffer[], std::size_t bytes,
                                               std::uint32_t, std::uint32_t, void* client)
  {
    static_cast<MStream*>(client)->Write(buffer, (long long)bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }
} // namespace

TEST(MAudioFiles, TwentyBitFlacStaysUnscaled)
{
  // Encoded here with libFLAC itself: the tools write only 8, 16, 24 and 32 bits.
  MMemoryStream encoded;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  ASSERT_NE(encoder, nullptr);
  FLAC__stream_encoder_set_channels(encoder, 1);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 20);
  FLAC__stream_encoder_set_sample_rate(encoder, 44100);
  // No seek or tell callback is given, so the encoder cannot go back to fill in the final sample
  // count. The length of 4 checked below therefore has to come from the decoded frames.
  ASSERT_EQ(FLAC__stream_encoder_init_stream(encoder, WriteToStream, nullptr, nullptr, nullptr, &encoded),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  // The first two are the limits of 20 bits, 2^19 - 1 and -2^19.
  FLAC__int32 values[4] = {524287, -524288, 1000, 0};
  FLAC__stream_encoder_process_interleaved(encoder, values, 4);
  // Four samples do not fill a block, so they are written only here; finishing has to come before
  // the encoder is deleted and the stream is read.
  FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  // Writing left the position at the end, and the reader starts from wherever the stream stands.
  encoded.Seek(0, MStream::FromStart);
  MAudioBuffer buffer;
  buffer.LoadFLAC(encoded, MAudioBuffer::NoFrameLimit);
  ASSERT_EQ(buffer.length, 4);
  EXPECT_EQ(buffer.bitsPerSample, 20);
  // No multiplier applies to this width, so full scale gives 524287 / 2147483647, about 1/4096,
  // where 16 and 24-bit samples would reach about 1.
  EXPECT_NEAR(buffer.samples[0][0], 1.0 / 4096, 1e-6);
  EXPECT_EQ(buffer.samples[0][2], float(1000.0 / 2147483647.0));
}

TEST(MAudioFiles, SaveFlacIsStandardFlac)
{
  REQUIRE_FIXTURES();
  struct Case
  {
    int channels;
    int bits;
    int outBits;
    double rate;
  };
  // Widths other than 16 and 24 are replaced on saving: 8 becomes 16, and 32 becomes 24. FLAC
  // stores whole rates, so 44100.4 is written as 44100.
  for (Case const& c :
       {Case{1, 16, 16, 44100.4}, Case{1, 8, 16, 22050}, Case{3, 24, 24, 96000}, Case{2, 32, 24, 48000}})
  {
    MAudioBuffer buffer;
    buffer.Create(c.channels, c.rate, 10000, 0);
    buffer.bitsPerSample = c.bits;
    for (int ch = 0; ch < c.channels; ++ch)
      for (int k = 0; k < 10000; ++k)
        buffer.samples[ch][k] = float(std::sin(0.01 * k * (ch + 1)) * 0.9);
    // Values beyond ±1 are clipped, NaN written as 0.
    buffer.samples[0][0] = 1.0f;
    // These hand-set values replace the first five samples of channel 0, so the plain sine begins
    // at sample 5.
    buffer.samples[0][1] = 1.5f;
    buffer.samples[0][2] = -2.0f;
    buffer.samples[0][3] = std::nanf("");
    buffer.samples[0][4] = -1.0f;
    // The same path is used for each case, so every save has to replace the file left by the one
    // before.
    std::string const path = Fixture("saved.flac");
    {
      MFileStream file(Path(path), MSet<unsigned char>{MFileStream::ModeCreate, MFileStream::ModeWrite});
      buffer.SaveFLAC(file);
      // Closed before the outside tools start, so that they read a complete file.
      file.Close();
    }
    // Two separate checks on the same file: first the tool's own integrity test, then a decode
    // whose samples can be compared.
    MPythonOracle test("tests/audio/audio_file_oracle.py");
    test.Argument("flac-test").Argument(path);
    ASSERT_TRUE(test.Run()) << test.Error();
    MPythonOracle decode("tests/audio/audio_file_oracle.py");
    decode.Argument("flac-decode").Argument(path);
    ASSERT_TRUE(decode.Run()) << decode.Error();
    std::string const& out = decode.Output();
    // The output is one text line with channels, rate and bits, then raw 32-bit samples. Only the
    // first newline counts, because sample bytes may contain the same value.
    std::size_t const line = out.find('\n');
    std::istringstream info(out.substr(0, line));
    int channels = 0, rate = 0, bits = 0;
    info >> channels >> rate >> bits;
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(rate, int(std::lround(c.rate)));
    EXPECT_EQ(bits, c.outBits);
    std::vector<std::int32_t> values = MOracleFormat::FromRawBytes<std::int32_t>(out.substr(line + 1));
    ASSERT_EQ(values.size(), std::size_t(10000 * c.channels));
    for (int k = 0; k < 10000; ++k)
      for (int ch = 0; ch < c.channels; ++ch)
      {
        float x = buffer.samples[ch][k];
        // NaN is the only value that differs from itself. It must be replaced before the clamp,
        // which would pass it through.
        x = x != x ? 0.0f : std::clamp(x, -1.0f, 1.0f);
        // The conversion truncates toward zero. The 24-bit product is formed in double, since a
        // float could not hold its fraction and truncation would then give a different integer.
        std::int32_t const expected =
            c.outBits == 16 ? std::int32_t(x * 32765.0f) : std::int32_t(double(x) * 8388605.0);
        ASSERT_EQ(values[std::size_t(k * c.channels + ch)], expected) << "channel " << ch << " frame " << k;
      }
    // Sample 0 was set to 1, so full scale is stored as 32765 or 8388605, two below the largest
    // value of the width.
    EXPECT_EQ(values[0], c.outBits == 16 ? 32765 : 8388605);

    // And back: channels, rate and length kept; 16-bit values come back as trunc(s · 32765) · 65536 / 2^31-1.
    MAudioBuffer back;
    back.LoadFLAC(Path(path), MAudioBuffer::NoFrameLimit);
    EXPECT_EQ(back.channelCount, c.channels);
    EXPECT_EQ(back.sampleRate, std::round(c.rate));
    EXPECT_EQ(back.length, 10000);
    if (c.outBits == 16)
    {
      // Sample 5 is sin(0.05) x 0.9 = 0.04498. Times 32765 that is 1473.8, stored as 1473, and it
      // loads back as 1473 x 65536 / 2147483647 = 0.04495.
      EXPECT_EQ(back.samples[0][5],
                float(double(std::int32_t(buffer.samples[0][5] * 32765.0f) * 65536) / 2147483647.0));
    }
  }
}

TEST(MAudioFiles, SaveFlacErrors)
{
  MMemoryStream out;
  MAudioBuffer empty;
  // Searching backwards from position 0 makes this a test for a prefix, so whatever the encoder's
  // status adds to the message is left open.
  EXPECT_EQ(Failure([&] { empty.SaveFLAC(out); }).rfind("Error initializing FLAC encoder.", 0), 0u);
  MAudioBuffer nine;
  // FLAC holds at most 8 channels, so nine is the first count the encoder refuses.
  nine.Create(9, 44100, 10, 1);
  EXPECT_EQ(Failure([&] { nine.SaveFLAC(out); }),
            "Error initializing FLAC encoder.FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS");
}

// lame's information frame is not decoded as audio and its encoder delay and padding are trimmed: the samples line
// up with mpg123's gapless decode, whatever the mode.
TEST(MAudioFiles, Mp3IsGaplessAsMpg123)
{
  REQUIRE_FIXTURES();
  for (char const* name : {"gapless_cbr.mp3", "gapless_vbr.mp3", "gapless_joint.mp3", "gapless_mpeg2_mono.mp3"})
  {
    // The reference starts with a text line giving channels and rate, and raw interleaved floats
    // follow it.
    std::vector<unsigned char> const bytes = ReadFile(Fixture(std::string(name) + ".f32"));
    auto const line = std::find(bytes.begin(), bytes.end(), '\n');
    ASSERT_NE(line, bytes.end()) << name;
    int channels = 0, rate = 0;
    ASSERT_EQ(std::sscanf(std::string(bytes.begin(), line).c_str(), "%d %d", &channels, &rate), 2) << name;
    std::vector<float> reference(std::size_t(bytes.end() - line - 1) / sizeof(float));
    // Copied instead of read in place, because the floats start after a line of arbitrary length
    // and may not be aligned.
    std::memcpy(reference.data(), &*(line + 1), reference.size() * sizeof(float));
    MAudioBuffer buffer;
    buffer.LoadMP3(Path(Fixture(name)));
    ASSERT_EQ(buffer.channelCount, channels) << name;
    EXPECT_EQ(buffer.sampleRate, double(rate)) << name;
    // Exact equality of the lengths is what shows the trimming; one frame of delay or padding left
    // in would add samples.
    ASSERT_EQ(std::size_t(buffer.length) * std::size_t(channels), reference.size()) << name;
    double worst = 0;
    for (int k = 0; k < buffer.length; ++k)
      for (int c = 0; c < channels; ++c)
        worst = std::max(worst, double(std::fabs(buffer.samples[c][k] - reference[std::size_t(k * channels + c)])));
    EXPECT_LT(worst, 2e-6) << name;
  }

  // Cut short anywhere in or after the information frame, or behind an ID3 tag claiming more bytes than there are,
  // a stream decodes what it holds and reads nothing beyond it.
  std::vector<unsigned char> const whole = ReadFile(Fixture("gapless_cbr.mp3"));
  // Cuts at 0, 37, 74 and so on up to 1369 bytes. What is left can yield at most one frame of 1152
  // samples, and a cut of 0 is an empty stream that must load without an error.
  for (std::size_t cut = 0; cut < 1400; cut += 37)
  {
    MemoryFile file(std::vector<unsigned char>(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
    MAudioBuffer buffer;
    buffer.LoadMP3(file.stream);
    EXPECT_LE(buffer.length, 1152) << cut;
  }
  // The tag size has 7 bits in each of its four bytes, so 0x7F four times claims 2^28 - 1 =
  // 268435455 bytes, far more than the file has.
  std::vector<unsigned char> tagged = {'I', 'D', '3', 4, 0, 0x10, 0x7F, 0x7F, 0x7F, 0x7F};
  tagged.insert(tagged.end(), whole.begin(), whole.end());
  MemoryFile file(tagged);
  MAudioBuffer buffer;
  buffer.LoadMP3(file.stream);
  EXPECT_GT(buffer.length, 30000) << "the tag's claim is not believed; the frames after it decode";
}

TEST(MAudioFiles, Mp3MatchesMpg123)
{
  REQUIRE_FIXTURES();
  MAudioBuffer buffer;
  buffer.LoadMP3(Path(Fixture("sine.mp3")));
  EXPECT_EQ(buffer.channelCount, 1);
  EXPECT_EQ(buffer.sampleRate, 44100.0);
  std::vector<std::int16_t> reference = ReadArray<std::int16_t>(Fixture("sine.mp3.s16"));
  // Must stop the test on failure, because the correlation below reads samples up to 40000 without
  // another check.
  ASSERT_GT(buffer.length, 40000);
  // The decoders may differ by the info frame: align by the lag of the best correlation, then ask for a close match.
  double best = -1.0;
  // The range of 2400 either way covers two frames of 1152 samples with a little to spare.
  for (int lag = -2400; lag <= 2400; ++lag)
  {
    double sxy = 0, sxx = 0, syy = 0;
    // Starting at 3000 keeps k + lag at 600 or more for every lag, and skips the start, where
    // decoders may differ. Every third sample is enough for the correlation and keeps the search
    // short.
    for (int k = 3000; k < 40000; k += 3)
    {
      int const r = k + lag;
      if (r < 0 || r >= int(reference.size()))
        continue;
      double x = buffer.samples[0][k], y = reference[std::size_t(r)] / 32768.0;
      sxy += x * y;
      sxx += x * x;
      syy += y * y;
    }
    // Silence on either side would divide by zero. Dividing by both energies also removes any
    // difference in level, so this checks the shape of the wave and not its gain.
    if (sxx > 0 && syy > 0)
      best = std::max(best, sxy / std::sqrt(sxx * syy));
  }
  EXPECT_GT(best, 0.999);

  // From the stream's position on: a second copy after the first decodes as the single file.
  std::vector<unsigned char> bytes = ReadFile(Fixture("sine.mp3"));
  // Taken before the bytes are doubled; it is the position where the second copy starts.
  std::size_t const single = bytes.size();
  bytes.insert(bytes.end(), bytes.begin(), bytes.end());
  MemoryFile file(bytes);
  file.stream.Seek((long long)single, MStream::FromStart);
  MAudioBuffer second;
  second.LoadMP3(file.stream);
  EXPECT_EQ(second.length, buffer.length);
  // Equal sample for sample, so nothing from the bytes before the stream's position affects the
  // decode.
  EXPECT_EQ(Interleaved(second), Interleaved(buffer));

  // Frames that turn from mono to stereo: the second channel is silent where the stream was mono.
  MAudioBuffer mixed;
  mixed.LoadMP3(Path(Fixture("mono_then_stereo.mp3")));
  ASSERT_EQ(mixed.channelCount, 2);
  // Longer than the mono file by more than 1000 frames, so a stereo part really follows the mono
  // one.
  ASSERT_GT(mixed.length, buffer.length + 1000);
  double energy = 0;
  for (int k = 0; k < buffer.length; ++k)
  {
    // The first buffer.length frames are the mono part, taking its length from the mono file
    // decoded above.
    ASSERT_EQ(mixed.samples[1][k], 0.0f) << k;
    energy += std::fabs(mixed.samples[0][k]);
  }
  // The first channel must carry sound in the same stretch; otherwise the silence of the second
  // would prove nothing.
  EXPECT_GT(energy, 1000.0);

  // Nothing decodable: an empty buffer without an error.
  MemoryFile noise(std::vector<unsigned char>(5000, 0x11));
  // Loaded into a buffer that still holds the previous decode, so the zeros below show that it was
  // reset. A frame header starts with a 0xFF byte, and these bytes are all 0x11.
  second.LoadMP3(noise.stream);
  EXPECT_EQ(second.length, 0);
  EXPECT_EQ(second.channelCount, 0);
  EXPECT_EQ(second.sampleRate, 0.0);
}

TEST(MAudioFiles, FrameLimitStopsEveryReader)
{
  REQUIRE_FIXTURES();
  struct Case
  {
    char const* file;
    std::string message;
  };
  Case const cases[] = {
      {"source.wav", Invalid("Could not load WAV samples.")},
      {"sox_s16.aiff", Invalid("Could not load AIFF samples.")},
      {"maf_ok.maf", Invalid("Could not load samples.")},
      {"flac16.flac", "Could not load FLAC file."},
      {"sine.mp3", "Could not load MP3 file."},
  };
  for (Case const& c : cases)
  {
    MAudioBuffer buffer;
    // The limit is one frame and each of these files has at least two. The refusal reads the same
    // as the one for data that cannot be loaded.
    EXPECT_EQ(Failure([&] { buffer.Load(Path(Fixture(c.file)), 1); }), c.message) << c.file;
  }
  // A file of exactly the limit loads, FLAC included.
  for (char const* file : {"source.wav", "flac16.flac"})
  {
    MAudioBuffer buffer;
    // Both files have exactly 2000 frames, so the limit itself is still allowed and only more than
    // that is refused.
    buffer.Load(Path(Fixture(file)), 2000);
    EXPECT_EQ(buffer.length, 2000) << file;
  }
}

TEST(MAudioFiles, DispatchByExtension)
{
  REQUIRE_FIXTURES();
  MTest::TemporaryFolder folder;
  // Stores a fixture under another name, since Load looks at the name first and the same bytes
  // have to be tried under several.
  auto copy = [&](char const* from, std::string const& to)
  {
    MAudioTest::WriteFile(folder / to, ReadFile(Fixture(from)));
    return Path(folder / to);
  };
  struct Case
  {
    char const* from;
    char const* as;
    int length; // -1: fails
    std::string message;
  };
  // Needed before the table because the expected message contains the full path.
  std::string const mp2 = folder / "z.mp2";
  // Extensions match in any case. A missing or unsuitable one, such as noise or x.ogg, falls back
  // to trying the readers on the contents, but MP3 data is not found that way: z.mp2 fails
  // although b.mpeg loads. A length of 0 asks only for more than 40000 frames.
  Case const cases[] = {
      {"source.wav", "Song.WAV", 2000, ""},
      {"source.wav", "song.wav", 2000, ""},
      {"sox_s16.aiff", "take.aiff", 2000, ""},
      {"sox_none.aifc", "take.aifc", 2000, ""},
      {"sox_s16.aiff", "noise", 2000, ""},
      {"flac16.flac", "x.ogg", 2000, ""},
      {"maf_ok.maf", "m.MAF", 2, ""},
      {"sine.mp3", "a.mp3", 0, ""},
      {"sine.mp3", "b.mpeg", 0, ""},
      {"sine.mp3", "z.mp2", -1, "Unknown audio format " + mp2 + "."},
      {"wav_no_data.wav", "nothing.xyz", -1, "Empty audio file."},
      // Direct dispatch reports the reader's own error.
      {"sox_s16.aiff", "wrong.wav", -1, Invalid("The stream is not a RIFF standard file.")},
  };
  for (Case const& c : cases)
  {
    MStringT<60> const path = copy(c.from, c.as);
    MAudioBuffer buffer;
    if (c.length < 0)
    {
      EXPECT_EQ(Failure([&] { buffer.Load(path); }), c.message) << c.as;
    }
    else
    {
      buffer.Load(path);
      if (c.length > 0)
      {
        EXPECT_EQ(buffer.length, c.length) << c.as;
      }
      else
      {
        EXPECT_GT(buffer.length, 40000) << c.as;
      }
    }
  }
  // The platform decoder refuses what it does not decode with "typ?"; a file it cannot open at all is libsndfile's
  // system error (2).
  MAudioBuffer buffer;
  MAudioTest::WriteFile(folder / "y.m4a", std::vector<unsigned char>(64, 0));
  // The number is 0x7479703F, the four characters of that code packed with the first in the
  // highest byte.
  EXPECT_EQ(Failure([&] { buffer.LoadOSX(Path(folder / "y.m4a")); }),
            "Error loading audio file " + folder / "y.m4a" + " (error 1954115647).");
  EXPECT_EQ(Failure([&] { buffer.LoadOSX(MStringT<60>("/x/y.m4a")); }), "Error loading audio file /x/y.m4a (error 2).");
}

TEST(MAudioFiles, TruncatedFilesFailCleanly)
{
  REQUIRE_FIXTURES();
  // Every reader over every prefix of a few real files: a load or an MException, nothing read out of bounds.
  char const* files[] = {"source.wav",    "sox_s24.wav", "sox_f32.wav", "wav_smpl_loop.wav", "sox_s16.aiff",
                         "sox_fl64.aifc", "maf_ok.maf",  "flac16.flac", "sine.mp3"};
  for (char const* name : files)
  {
    std::vector<unsigned char> whole = ReadFile(Fixture(name));
    // Gives about 97 cuts for each file. The minimum of 1 matters for files under 97 bytes, where
    // the division gives 0 and the loop would never advance.
    std::size_t const step = std::max<std::size_t>(1, whole.size() / 97);
    for (std::size_t cut = 0; cut < whole.size(); cut += step)
      for (int reader = 0; reader < 5; ++reader)
      {
        // A new stream for each reader, because the one before moved the position. The vector
        // holds just the prefix, so a read past the cut leaves the allocation and a memory checker
        // can catch it.
        MemoryFile file(std::vector<unsigned char>(whole.begin(), whole.begin() + long(cut)));
        MAudioBuffer buffer;
        try
        {
          // Each prefix goes to all five readers, so four of them face another format's bytes,
          // which they must refuse or load as empty without failing in any other way.
          switch (reader)
          {
          case 0:
            buffer.LoadWAV(file.stream);
            break;
          case 1:
            buffer.LoadAIFF(file.stream);
            break;
          case 2:
            buffer.LoadMAF(file.stream);
            break;
          case 3:
            buffer.LoadFLAC(file.stream, MAudioBuffer::NoFrameLimit);
            break;
          default:
            buffer.LoadMP3(file.stream);
            break;
          }
        }
        catch (MException const&)
        {
        }
        // Reached after a load and after an MException alike, so a refused file must also leave a
        // usable length. Any other exception type is not caught and fails the test.
        ASSERT_GE(buffer.length, 0);
      }
  }
}
