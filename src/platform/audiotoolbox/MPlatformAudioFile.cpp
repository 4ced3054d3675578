#include "platform/audiotoolbox/MPlatformAudioFile.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <sndfile.h>
#include <vector>

namespace MPlatform
{
  namespace
  {
    std::atomic<bool> decodingEnabled{true};

    // Frames taken from the decoder per call before they are spread over the channels.
    constexpr int ChunkFrames = 4096;

    // Only the formats the framework's own readers do not take: WAV, AIFF, FLAC and MP3 stay theirs, so a file
    // loads as it did before this decoder existed.
    bool IsDecodedHere(int format) noexcept
    {
      int const major = format & SF_FORMAT_TYPEMASK;
      int const minor = format & SF_FORMAT_SUBMASK;
      if (major == SF_FORMAT_OGG)
        return minor == SF_FORMAT_VORBIS || minor == SF_FORMAT_OPUS;
      return major == SF_FORMAT_CAF || major == SF_FORMAT_W64 || major == SF_FORMAT_RF64;
    }
  } // namespace

  struct AudioFile
  {
    SNDFILE* File = nullptr;
    SF_INFO Info{};
    bool FloatOutput = false;
    std::vector<float> Interleaved;
  };

  int OpenAudioFile(char const* path, AudioFile*& file) noexcept
  {
    file = nullptr;
    if (!decodingEnabled.load(std::memory_order_relaxed))
      return UnsupportedFileType;
    AudioFile* opened = new (std::nothrow) AudioFile;
    if (!opened)
      return SF_ERR_SYSTEM;
    opened->File = sf_open(path, SFM_READ, &opened->Info);
    if (!opened->File)
    {
      int const error = sf_error(nullptr);
      delete opened;
      return error == SF_ERR_UNRECOGNISED_FORMAT ? UnsupportedFileType : error;
    }
    if (!IsDecodedHere(opened->Info.format))
    {
      CloseAudioFile(opened);
      return UnsupportedFileType;
    }
    file = opened;
    return 0;
  }

  int GetAudioFileInfo(AudioFile* file, AudioFileInfo& info) noexcept
  {
    info = AudioFileInfo();
    if (!file)
      return UnsupportedFileType;
    info.channels = file->Info.channels;
    info.sampleRate = double(file->Info.samplerate);
    info.frames = file->Info.frames;
    return 0;
  }

  int SetAudioFileFloatOutput(AudioFile* file) noexcept
  {
    if (!file || file->Info.channels < 1)
      return UnsupportedFileType;
    try
    {
      file->Interleaved.resize(std::size_t(ChunkFrames) * std::size_t(file->Info.channels));
    }
    catch (std::bad_alloc const&)
    {
      return SF_ERR_SYSTEM;
    }
    // Integer samples arrive scaled to ±1 (libsndfile's normalisation); float ones as they are stored.
    sf_command(file->File, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    file->FloatOutput = true;
    return 0;
  }

  int ReadAudioFile(AudioFile* file, float* const* channels, int frames, int& read) noexcept
  {
    read = 0;
    if (!file || !file->FloatOutput)
      return UnsupportedFileType;
    int const count = file->Info.channels;
    while (read < frames)
    {
      int const want = frames - read < ChunkFrames ? frames - read : ChunkFrames;
      sf_count_t const got = sf_readf_float(file->File, file->Interleaved.data(), want);
      if (got <= 0)
        break;
      float const* from = file->Interleaved.data();
      for (sf_count_t f = 0; f < got; ++f)
        for (int c = 0; c < count; ++c)
        {
          float const value = *from++;
          // Only finite samples reach the buffer.
          channels[c][read + f] = std::isfinite(value) ? value : 0.0f;
        }
      read += int(got);
      if (got < want)
        break;
    }
    // A decoder that stops early with an error says so; running out of data is the end.
    int const error = sf_error(file->File);
    return read == 0 && error != SF_ERR_NO_ERROR ? error : 0;
  }

  void CloseAudioFile(AudioFile* file) noexcept
  {
    if (!file)
      return;
    if (file->File)
      sf_close(file->File);
    delete file;
  }

  void SetAudioFileDecodingForTesting(bool enabled) noexcept
  {
    decodingEnabled.store(enabled, std::memory_order_relaxed);
  }
} // namespace MPlatform
