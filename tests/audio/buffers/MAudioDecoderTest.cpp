// The system decoder behind LoadOSX (libsndfile) against files made by outside tools (sox, opusenc, lame, and
// Python's struct for RF64: tools/audio/make_decoder_fixtures.py) and their own decodes; the formats the framework's
// readers take stay theirs.
#include "audio/AudioTestSupport.h"
#include "audio/buffers/MAudioBuffer.h"
#include "platform/audiotoolbox/MPlatformAudioFile.h"
#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using MAudioTest::Failure;
using MAudioTest::Interleaved;
using MAudioTest::Path;
using MAudioTest::ReadArray;
using MAudioTest::ReadFile;
using MAudioTest::WriteFile;

namespace
{
  MAudioTest::ScriptFixtures Fixture("tools/audio/make_decoder_fixtures.py");

#define REQUIRE_FIXTURES()                                                                                             \
  if (!Fixture.Ready())                                                                                                \
  {                                                                                                                    \
    VH_SKIP_OR_FAIL(Fixture.Error());                                                                                  \
    return;                                                                                                            \
  }

  std::string const unsupported = "(error " + std::to_string(MPlatform::UnsupportedFileType) + ").";
} // namespace

TEST(MAudioDecoder, FilesMatchTheirToolsOwnDecode)
{
  REQUIRE_FIXTURES();
  struct Case
  {
    char const* file;
    char const* reference;
    int channels;
    double rate;
    double tolerance; // 0: exact
  };
  Case const cases[] = {
      {"s16.caf", "s16.caf.f64", 2, 44100, 0},
      // sox reads float CAF back through the PEAK chunk's scale; the stored samples are the source's.
      {"f32.caf", "source.wav.f64", 2, 44100, 0},
      {"s24.w64", "s24.w64.f64", 2, 44100, 0},
      {"s16.rf64", "source.wav.f64", 2, 44100, 0},
      // The same libvorbis decodes both; sox takes 16-bit samples from it, so within one step of those.
      {"vorbis.ogg", "vorbis.ogg.f64", 2, 44100, 1.0 / 32768 + 1e-6},
  };
  for (Case const& c : cases)
  {
    MAudioBuffer buffer;
    buffer.LoadOSX(Path(Fixture(c.file)));
    std::vector<double> const reference = ReadArray<double>(Fixture(c.reference));
    EXPECT_EQ(buffer.channelCount, c.channels) << c.file;
    EXPECT_EQ(buffer.sampleRate, c.rate) << c.file;
    std::vector<float> const got = Interleaved(buffer);
    ASSERT_EQ(got.size(), reference.size()) << c.file;
    for (std::size_t i = 0; i < got.size(); ++i)
    {
      if (c.tolerance == 0)
      {
        ASSERT_EQ(got[i], float(reference[i])) << c.file << " value " << i;
      }
      else
      {
        ASSERT_NEAR(got[i], reference[i], c.tolerance) << c.file << " value " << i;
      }
    }
  }

  // Opus through opusdec at its 48000 Hz: libopus both times.
  MAudioBuffer opus;
  opus.LoadOSX(Path(Fixture("opus.opus")));
  std::vector<float> const reference = ReadArray<float>(Fixture("opus.opus.f32"));
  EXPECT_EQ(opus.channelCount, 1);
  EXPECT_EQ(opus.sampleRate, 48000);
  std::vector<float> const got = Interleaved(opus);
  ASSERT_EQ(got.size(), reference.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], reference[i], 1e-3) << "opus value " << i;
}

TEST(MAudioDecoder, FormatsOfTheFrameworksReadersAndUnknownFilesAreRefused)
{
  REQUIRE_FIXTURES();
  MTest::TemporaryFolder folder;
  std::string const missing = folder / "missing.ogg";
  struct Case
  {
    std::string path;
    std::string message;
  };
  Case const cases[] = {
      {Fixture("source.wav"), "Error loading audio file " + Fixture("source.wav") + " " + unsupported},
      {Fixture("refused.flac"), "Error loading audio file " + Fixture("refused.flac") + " " + unsupported},
      {Fixture("refused.mp3"), "Error loading audio file " + Fixture("refused.mp3") + " " + unsupported},
      {Fixture("refused.m4a"), "Error loading audio file " + Fixture("refused.m4a") + " " + unsupported},
      // libsndfile's own number otherwise: a file that cannot be opened is its system error (2).
      {missing, "Error loading audio file " + missing + " (error 2)."},
  };
  for (Case const& c : cases)
  {
    MAudioBuffer buffer;
    EXPECT_EQ(Failure([&] { buffer.LoadOSX(Path(c.path)); }), c.message);
  }

  // Load takes the readers' results for them, as before; an Ogg file named as WAV goes to the WAV reader.
  MAudioBuffer wav;
  wav.Load(Path(Fixture("source.wav")));
  EXPECT_EQ(wav.length, 3000);
  MAudioBuffer flac;
  WriteFile(folder / "flac.ogg", ReadFile(Fixture("refused.flac")));
  flac.Load(Path(folder / "flac.ogg"));
  EXPECT_EQ(flac.length, 3000) << "FLAC named .ogg: the FLAC reader's result";
  WriteFile(folder / "vorbis.wav", ReadFile(Fixture("vorbis.ogg")));
  MAudioBuffer named;
  EXPECT_EQ(Failure([&] { named.Load(Path(folder / "vorbis.wav")); }),
            "Invalid file contents. The stream is not a RIFF standard file.");
}

TEST(MAudioDecoder, LoadDecodesTheNewFormatsAndTheTestSwitchRefusesThem)
{
  REQUIRE_FIXTURES();
  MTest::TemporaryFolder folder;
  for (char const* name : {"s16.caf", "s24.w64", "vorbis.ogg", "opus.opus", "s16.rf64"})
  {
    // Any extension: the decoder looks at the contents.
    WriteFile(folder / (std::string(name) + ".take"), ReadFile(Fixture(name)));
    MAudioBuffer buffer;
    buffer.Load(Path(folder / (std::string(name) + ".take")));
    EXPECT_GT(buffer.length, 2999) << name;
  }
  MPlatform::SetAudioFileDecodingForTesting(false);
  MAudioBuffer refused;
  std::string const caf = Fixture("s16.caf");
  EXPECT_EQ(Failure([&] { refused.LoadOSX(Path(caf)); }), "Error loading audio file " + caf + " " + unsupported);
  EXPECT_EQ(Failure([&] { refused.Load(Path(caf)); }), "Unknown audio format " + caf + ".");
  MPlatform::SetAudioFileDecodingForTesting(true);
  refused.Load(Path(caf));
  EXPECT_EQ(refused.length, 3000);
}

TEST(MAudioDecoder, TruncatedFilesKeepTheirReportedLengthWithZerosAfter)
{
  REQUIRE_FIXTURES();
  MTest::TemporaryFolder folder;
  for (char const* name : {"s16.caf", "s24.w64", "vorbis.ogg", "s16.rf64", "opus.opus"})
  {
    MAudioBuffer whole;
    whole.LoadOSX(Path(Fixture(name)));
    std::vector<float> const full = Interleaved(whole);
    std::vector<unsigned char> const bytes = ReadFile(Fixture(name));
    for (std::size_t cut : {bytes.size() / 2, bytes.size() - 7, std::size_t(60)})
    {
      std::string const path = folder / (std::to_string(cut) + name);
      WriteFile(path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(cut)));
      MAudioBuffer buffer;
      try
      {
        buffer.LoadOSX(Path(path));
      }
      catch (MException const&)
      {
        continue; // refused before decoding: a clean error
      }
      std::vector<float> const got = Interleaved(buffer);
      EXPECT_LE(got.size(), full.size()) << name << " cut " << cut;
      // What was decoded is the whole file's start; what was not stays zero.
      std::size_t same = 0;
      while (same < got.size() && got[same] == full[same])
        ++same;
      for (std::size_t i = same; i < got.size(); ++i)
        ASSERT_EQ(got[i], 0.0f) << name << " cut " << cut << " value " << i;
      if (std::string(name) != "vorbis.ogg" && std::string(name) != "opus.opus")
      {
        EXPECT_GT(same, 0u) << name << " cut " << cut;
      }
    }
  }
}
