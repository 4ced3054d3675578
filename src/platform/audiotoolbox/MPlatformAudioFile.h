#pragma once

// The platform's audio-file decoder: opens a file of any format the system can decode and hands its frames out as
// 32-bit float, non-interleaved channels at the file's own rate. Paths are zero-terminated UTF-8 bytes; every call
// reports an error code (0 for success) and never throws.
//
// On Linux the decoder is libsndfile, for the formats the framework's own readers do not take: Ogg Vorbis, Ogg Opus,
// CAF, W64 and RF64. Every other file (WAV, AIFF, FLAC, MP3 among them, and whatever libsndfile does not know, such as
// M4A and AAC) answers UnsupportedFileType, and the framework's readers take over. Other failures report
// libsndfile's error number.
//
// Threads: any thread; one handle is used by one thread at a time. The calls do I/O: never on the audio thread.

namespace MPlatform
{
  /// The code for "no decoder for this file" (the four letters "typ?").
  inline constexpr int UnsupportedFileType = 0x7479703F;

  struct AudioFile;

  /// What the decoder reports of an open file.
  struct AudioFileInfo
  {
    int channels = 0;
    double sampleRate = 0.0;
    long long frames = 0;
  };

  /// Opens `path`; on success `file` holds a handle to close with CloseAudioFile.
  int OpenAudioFile(char const* path, AudioFile*& file) noexcept;
  /// The channel count, rate and length in frames.
  int GetAudioFileInfo(AudioFile* file, AudioFileInfo& info) noexcept;
  /// Asks for 32-bit float, non-interleaved output at the file's rate and channel count.
  int SetAudioFileFloatOutput(AudioFile* file) noexcept;
  /// Reads up to `frames` frames into one array per channel; `read` tells how many came (0 at the end). Samples
  /// that are not finite arrive as 0.
  int ReadAudioFile(AudioFile* file, float* const* channels, int frames, int& read) noexcept;
  /// Closes the file; nothing for null.
  void CloseAudioFile(AudioFile* file) noexcept;

  /// Test support only: false makes OpenAudioFile refuse every file with UnsupportedFileType, as a system without
  /// a decoder does; true (the default) decodes again. [any thread]
  void SetAudioFileDecodingForTesting(bool enabled) noexcept;
} // namespace MPlatform
