#include "MHostSoundFile.h"

#include "data/streams/MFileStream.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
  /// A growing memory file for libsndfile's virtual I/O: the encoder seeks back to patch its header sizes.
  struct MemoryFile
  {
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;
  };

  sf_count_t Length(void* user)
  {
    return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size());
  }

  sf_count_t Seek(sf_count_t offset, int whence, void* user)
  {
    auto& file = *static_cast<MemoryFile*>(user);
    sf_count_t const base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? sf_count_t(file.bytes.size()) : 0;
    sf_count_t const target = base + offset;
    if (target < 0)
      return -1;
    file.position = target;
    return target;
  }

  sf_count_t Read(void* target, sf_count_t count, void* user)
  {
    auto& file = *static_cast<MemoryFile*>(user);
    sf_count_t const available = std::max<sf_count_t>(0, sf_count_t(file.bytes.size()) - file.position);
    sf_count_t const n = std::min(count, available);
    if (n > 0)
      std::memcpy(target, file.bytes.data() + file.position, std::size_t(n));
    file.position += n;
    return n;
  }

  sf_count_t Write(void const* source, sf_count_t count, void* user)
  {
    auto& file = *static_cast<MemoryFile*>(user);
    std::size_t const end = std::size_t(file.position + count);
    if (end > file.bytes.size())
      file.bytes.resize(end);
    std::memcpy(file.bytes.data() + file.position, source, std::size_t(count));
    file.position += count;
    return count;
  }

  sf_count_t Tell(void* user)
  {
    return static_cast<MemoryFile*>(user)->position;
  }
} // namespace

bool MHostSoundFile::WriteFloatWav(std::string const& path, std::vector<std::vector<float>> const& channels,
                                   double rate, std::string& error)
{
  int const count = int(channels.size());
  sf_count_t const frames = channels.empty() ? 0 : sf_count_t(channels[0].size());
  MemoryFile memory;
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  SF_INFO info{};
  info.samplerate = int(rate + 0.5);
  info.channels = count;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (!sound)
  {
    error = sf_strerror(nullptr);
    return false;
  }
  std::vector<float> interleaved(std::size_t(std::min<sf_count_t>(frames, 4096)) * std::size_t(count));
  bool written = true;
  for (sf_count_t start = 0; start < frames && written; start += 4096)
  {
    sf_count_t const n = std::min<sf_count_t>(4096, frames - start);
    for (sf_count_t i = 0; i < n; ++i)
      for (int c = 0; c < count; ++c)
        interleaved[std::size_t(i * count + c)] = channels[std::size_t(c)][std::size_t(start + i)];
    written = sf_writef_float(sound, interleaved.data(), n) == n;
  }
  if (!written)
    error = sf_strerror(sound);
  if (sf_close(sound) != 0 && written)
  {
    error = "the encoder could not finish the file";
    written = false;
  }
  if (!written)
    return false;
  errno = 0;
  try
  {
    MFileStream file(MStringDetail::DecodeUtf8Lenient(path.data(), path.size()),
                     MSet<unsigned char>{MFileStream::ModeWrite, MFileStream::ModeCreate});
    file.Write(memory.bytes.data(), (long long)memory.bytes.size());
    file.Close();
  }
  catch (MException const& e)
  {
    // The system's own reason, when it left one, says more than the stream's message.
    int const reason = errno;
    error = MStringDetail::EncodeUtf8(e.GetMessage());
    if (reason != 0)
      error += std::string(" (") + std::strerror(reason) + ")";
    return false;
  }
  return true;
}
