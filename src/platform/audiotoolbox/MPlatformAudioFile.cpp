#include "platform/audiotoolbox/MPlatformAudioFile.h"

namespace MPlatform
{
  // No system decoder on Linux: every file is left to the framework's readers.
  struct AudioFile
  {
  };

  int OpenAudioFile(char const*, AudioFile*& file) noexcept
  {
    file = nullptr;
    return UnsupportedFileType;
  }

  int GetAudioFileInfo(AudioFile*, AudioFileInfo& info) noexcept
  {
    info = AudioFileInfo();
    return UnsupportedFileType;
  }

  int SetAudioFileFloatOutput(AudioFile*) noexcept
  {
    return UnsupportedFileType;
  }

  int ReadAudioFile(AudioFile*, float* const*, int, int& read) noexcept
  {
    read = 0;
    return UnsupportedFileType;
  }

  void CloseAudioFile(AudioFile*) noexcept {}
} // namespace MPlatform
