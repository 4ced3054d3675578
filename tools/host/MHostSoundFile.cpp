#include "MHostSoundFile.h"

#include "audio/buffers/MAudioBuffer.h"
#include "data/streams/MFileStream.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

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

  std::uint32_t Little32(unsigned char const* p)
  {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }

  void PutLittle32(unsigned char* p, std::uint32_t v)
  {
    for (int i = 0; i < 4; ++i)
      p[i] = static_cast<unsigned char>(v >> (8 * i));
  }

  /// A float WAV's fmt chunk carries the size of its extension (0) after the 16 bytes of PCM's: libsndfile leaves
  /// it out, and sox warns of a "missing extended part" on such files. (The extensible form does not help: sox warns
  /// on that too once it has read the float subformat.) False when the bytes hold no 16-byte float fmt chunk first.
  bool AddFormatExtensionSize(std::vector<unsigned char>& wav)
  {
    if (wav.size() < 36 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVEfmt ", 8) != 0)
      return false;
    if (Little32(wav.data() + 16) != 16 || wav[20] != 3 || wav[21] != 0)
      return false;
    unsigned char const none[2] = {0, 0};
    wav.insert(wav.begin() + 36, none, none + 2);
    PutLittle32(wav.data() + 16, 18);
    PutLittle32(wav.data() + 4, Little32(wav.data() + 4) + 2);
    return true;
  }

  /// What a kind of file other than a regular one is called in a refusal.
  char const* KindName(mode_t mode)
  {
    if (S_ISDIR(mode))
      return "a directory";
    if (S_ISFIFO(mode))
      return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
      return "a device";
    if (S_ISSOCK(mode))
      return "a socket";
    return "not a regular file";
  }

  /// The path the file is saved at: `path` itself, or the end of its chain of symbolic links, so that the save
  /// replaces the link's target and keeps the link. False with the reason when that end exists and is no regular
  /// file (a FIFO, a device or a directory is never replaced by the save's rename).
  bool ResolveTarget(std::string const& path, std::string& target, std::string& error)
  {
    target = path;
    for (int hops = 0;; ++hops)
    {
      struct stat info;
      if (lstat(target.c_str(), &info) != 0)
      {
        if (errno == ENOENT)
          return true; // a new file; a missing folder is reported by the save
        error = std::strerror(errno);
        return false;
      }
      if (S_ISREG(info.st_mode))
        return true;
      if (!S_ISLNK(info.st_mode))
      {
        error = std::string(KindName(info.st_mode)) + (target == path ? "" : " (" + target + ")") +
                ", not a regular file: refused";
        return false;
      }
      if (hops == 40)
      {
        error = std::strerror(ELOOP);
        return false;
      }
      std::string link(std::size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
      ssize_t const n = readlink(target.c_str(), link.data(), link.size());
      if (n < 0 || std::size_t(n) >= link.size())
      {
        error = n < 0 ? std::strerror(errno) : "the symbolic link changed while it was read";
        return false;
      }
      link.resize(std::size_t(n));
      std::size_t const slash = target.rfind('/');
      target = link.front() == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
  }
} // namespace

bool MHostSoundFile::WriteFloatWav(std::string const& path, std::vector<std::vector<float>> const& channels,
                                   double rate, std::string& error)
{
  std::string target;
  if (!ResolveTarget(path, target, error))
    return false;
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
  if (!written || !AddFormatExtensionSize(memory.bytes))
  {
    if (written)
      error = "the encoder wrote no float format chunk";
    return false;
  }
  errno = 0;
  try
  {
    MFileStream file(MStringDetail::DecodeUtf8Lenient(target.data(), target.size()),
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

bool MHostSoundFile::ReadTake(std::string const& path, MAudioBuffer& take, std::string& error)
{
  try
  {
    take.Load(MStringDetail::DecodeUtf8Lenient(path.data(), path.size()));
  }
  catch (MException const& e)
  {
    error = path + ": " + MStringDetail::EncodeUtf8(e.GetMessage());
    return false;
  }
  if (!(std::isfinite(take.sampleRate) && take.sampleRate > 0.0))
  {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%g", take.sampleRate);
    error = path + ": the file's sample rate is " + rate + " Hz";
  }
  else if (take.channelCount < 1)
    error = path + ": the file holds no channels";
  else if (take.length < 1)
    error = path + ": the file holds no frames";
  else
    return true;
  return false;
}
