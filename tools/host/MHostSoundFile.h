#pragma once

// The test host's output file: 32-bit float WAV written by libsndfile into memory, then saved through the file
// layer's safe save (a new file beside the path, renamed over it when whole), so a failed or interrupted write
// leaves no partial file and keeps an older one.

#include <string>
#include <vector>

namespace MHostSoundFile
{
  /// Writes the channels (equal lengths) at `rate`; false with the reason in `error` when it cannot.
  bool WriteFloatWav(std::string const& path, std::vector<std::vector<float>> const& channels, double rate,
                     std::string& error);
} // namespace MHostSoundFile
