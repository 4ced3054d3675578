/*
 * Chooses a reader for an audio file and fills the buffer with its samples. Extensions with a
 * reader of their own go straight to it, and its exception reaches the caller. Other files go
 * first to the platform's decoder in LoadOSX and then, if that throws, to the built-in readers in
 * turn, so an exception serves as the signal to try the next format.
 */
#include "audio/buffers/MAudioBuffer.h"
#include "data/buffers/MBuffer.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"
#include "kernel/text/MStringFormatter.h"
#include "platform/audiotoolbox/MPlatformAudioFile.h"

namespace
{
  [[noreturn]] void ThrowPlatform(char const* pattern, MStringT<60> const& path, int code)
  {
    throw MException(MStringT<60>(), MStringFormatter(pattern).arg(path).arg(code), 0);
  }

  struct AudioFileCloser
  {
    MPlatform::AudioFile* file;
    ~AudioFileCloser() { MPlatform::CloseAudioFile(file); }
  };

  bool Equals(MStringT<60> const& extension, char const* word)
  {
    return extension == word;
  }
} // namespace

void MAudioBuffer::LoadOSX(MStringT<60> const& path)
{
  MBuffer utf8 = path.GetUTF8(1);
  MPlatform::AudioFile* file = nullptr;
  int error = MPlatform::OpenAudioFile(static_cast<char const*>(utf8.GetData()), file);
  if (error)
    ThrowPlatform("Error loading audio file {0} (error {1}).", path, error);
  // Created only after a successful open, so that each throw below still closes the file.
  AudioFileCloser closer{file};
  MPlatform::AudioFileInfo info;
  error = MPlatform::GetAudioFileInfo(file, info);
  // The channel bound matches the pointer table of 64 entries below, and the frame bound comes
  // before the count is narrowed to int.
  if (!error && (info.channels < 1 || info.channels > 64 || info.frames < 0 || info.frames > NoFrameLimit))
    error = MPlatform::UnsupportedFileType;
  // A header may claim any length: the buffer it would need is checked before it is made.
  if (!error && info.frames * info.channels * (long long)sizeof(float) > MaxDecodedBytes)
    error = MPlatform::UnsupportedFileType;
  if (error)
    ThrowPlatform("Error loading audio file info {0} (error {1}).", path, error);
  error = MPlatform::SetAudioFileFloatOutput(file);
  if (error)
    ThrowPlatform("Error initializing audio file decoder {0} (error {1}).", path, error);
  int const frames = int(info.frames);
  Create(info.channels, info.sampleRate, frames, 1);
  int done = 0;
  // A read may deliver less than requested: if the first of 10000 frames' reads yields 4096, the
  // next starts at frame 4096 and asks for 5904. A read of nothing ends the loop early.
  while (done < frames)
  {
    float* channels[64];
    int const n = channelCount < 64 ? channelCount : 64;
    for (int c = 0; c < n; ++c)
      channels[c] = samples[c] + done;
    int read = 0;
    error = MPlatform::ReadAudioFile(file, channels, frames - done, read);
    if (error)
      ThrowPlatform("Error loading audio data {0} (error {1}).", path, error);
    if (read <= 0)
      break;
    done += read;
  }
}

void MAudioBuffer::Load(MStringT<60> const& path, int maxFrames)
{
  MStringT<60> const extension = MPathFormat<0>::ExtractExtension(path);
  if (Equals(extension, "wav"))
    return LoadWAV(path, maxFrames);
  // Only the first three characters are compared, so "aiff" and "aifc" match too.
  if (extension.GetLength() >= 3 && MStringT<60>::CompareStrings(extension, 0, MStringT<60>("aif"), 0, 3) == 0)
    return LoadAIFF(path, maxFrames);
  if (Equals(extension, "maf"))
    return LoadMAF(path, maxFrames);
  // The FLAC reader refuses a stream that reaches its limit; files of exactly maxFrames load as with the others.
  int const flacLimit = maxFrames < NoFrameLimit ? maxFrames + 1 : NoFrameLimit;
  // With maxFrames 1000 the limit is 1001, so 1000 frames load and 1001 are refused.
  if (Equals(extension, "flac"))
    return LoadFLAC(path, flacLimit);
  try
  {
    LoadOSX(MPathFormat<0>::GetCorrectPath(path));
    return;
  }
  catch (MException const&)
  {
  }
  // Reached only when the platform's decoder has failed. An exception from here goes to the
  // caller.
  if (Equals(extension, "mp3"))
    return LoadMP3(path, maxFrames);

  bool loaded = false;
  // Stops at the first reader that does not throw. Only MException moves on to the next; other
  // exceptions leave Load.
  for (int reader = 0; reader < 4 && !loaded; ++reader)
  {
    try
    {
      switch (reader)
      {
      case 0:
        LoadWAV(path, maxFrames);
        break;
      case 1:
        LoadAIFF(path, maxFrames);
        break;
      case 2:
        LoadMAF(path, maxFrames);
        break;
      default:
        LoadFLAC(path, flacLimit);
        break;
      }
      loaded = true;
    }
    catch (MException const&)
    {
    }
  }
  // LoadMP3 skips decoding errors and returns normally even when it finds no audio, so it would
  // seem to accept almost any file. It is therefore tried last and only for these extensions.
  if (!loaded && (Equals(extension, "mpg") || Equals(extension, "mpeg")))
  {
    try
    {
      LoadMP3(path, maxFrames);
      loaded = true;
    }
    catch (MException const&)
    {
    }
  }
  if (!loaded)
    throw MException(MStringT<60>(), MStringFormatter("Unknown audio format {0}.").arg(path), 0);
  // Catches a fallback reader that succeeded without producing samples.
  if (length < 1)
    throw MException(MStringT<60>(), MStringT<60>("Empty audio file."), 0);
}
