#pragma once

// The test host's output file: 32-bit float WAV written by libsndfile into memory, then saved through the file
// layer's safe save (a new file beside the path, renamed over it when whole), so a failed or interrupted write
// leaves no partial file and keeps an older one. A symbolic link is followed and its target saved that way; a path
// that is a FIFO, a device or a directory is refused, never replaced. And the input takes the host reads.

#include <string>
#include <vector>

class MAudioBuffer;

namespace MHostSoundFile
{
  /// Loads a sound file into `take`; false with "PATH: reason" in `error` when it cannot be read or holds nothing to
  /// render (no channels, no frames, or a sample rate that is not a positive number).
  bool ReadTake(std::string const& path, MAudioBuffer& take, std::string& error);

  /// Writes the channels (equal lengths) at `rate`; false with the reason in `error` when it cannot.
  bool WriteFloatWav(std::string const& path, std::vector<std::vector<float>> const& channels, double rate,
                     std::string& error);
} // namespace MHostSoundFile
