/*
 * Implements file access on POSIX descriptors, with outcomes reported as FileResult values. The
 * open and create functions put a descriptor into a FileFork, which the read, write, position,
 * size and flush functions then use until CloseFork resets it to -1. The mark is the kernel's own
 * file offset, so reads and writes move it without any bookkeeping here. A file can be replaced by
 * writing to a temporary fork beside it, flushing and closing that fork, renaming it over the
 * target and then flushing the folder.
 */
#include "platform/coreservices/MPlatformFile.h"

#include "platform/coreservices/MPlatformFileErrors.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MPlatform
{
  using Detail::OpenRetrying;
  using Detail::ResultOfError;

  namespace
  {
    constexpr mode_t NewFileMode = 0644;
    // One system call moves at most this much; Linux caps a transfer a little below 2 GiB anyway.
    constexpr long long MaxTransfer = 1LL << 30;

    // Gives only the access mode; callers add the creation flags. Read falls under the default
    // case.
    int FlagsOf(ForkPermission permission) noexcept
    {
      switch (permission)
      {
      case ForkPermission::Write:
        return O_WRONLY;
      case ForkPermission::ReadWrite:
        return O_RDWR;
      default:
        return O_RDONLY;
      }
    }

    // The file name of a path, cut to at most `limit` bytes without splitting a UTF-8 sequence.
    std::string NameOfPath(std::string const& path, std::size_t limit)
    {
      // With no slash the whole path is the name; a path that ends in a slash gives an empty name.
      std::size_t slash = path.rfind('/');
      std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      if (name.size() > limit)
      {
        std::size_t cut = limit;
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so the cut moves back to the byte
        // that starts it. With a limit of 200 and a two-byte character at indexes 199 and 200, the
        // cut goes to 199 and the whole character is dropped.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
          --cut;
        name.resize(cut);
      }
      return name;
    }
  } // namespace

  FileResult MakeFileReference(char const* path, FileReference& reference)
  {
    struct stat info;
    if (::stat(path, &info) != 0)
      return ResultOfError(errno);
    reference.IsFolder = S_ISDIR(info.st_mode);
    return FileResult::Ok;
  }

  FileResult CreateNewFile(char const* path)
  {
    int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, NewFileMode);
    if (fd < 0)
      return ResultOfError(errno);
    ::close(fd);
    return FileResult::Ok;
  }

  FileResult DeleteFile(char const* path)
  {
    return ::unlink(path) == 0 ? FileResult::Ok : ResultOfError(errno);
  }

  FileResult RenameFile(char const* from, char const* to)
  {
    return ::rename(from, to) == 0 ? FileResult::Ok : ResultOfError(errno);
  }

  FileResult FlushFolder(char const* folder)
  {
    int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
      return ResultOfError(errno);
    int result = ::fsync(fd);
    // Saved before the close, which may change errno, because the EINVAL test below depends on it.
    int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the entries are still written.
    return result == 0 || error == EINVAL ? FileResult::Ok : ResultOfError(error);
  }

  FileResult OpenFork(char const* path, ForkPermission permission, FileFork& fork)
  {
    // The fork reads as closed from the start, so it never holds a stale descriptor after a
    // failure.
    fork.Descriptor = -1;
    int fd = OpenRetrying(path, FlagsOf(permission), 0);
    if (fd < 0)
      return ResultOfError(errno);
    struct stat info;
    // The type is checked on the open descriptor rather than on the path, so the answer concerns
    // the very file that was opened. A folder can be opened for reading, which is why the open
    // alone does not refuse it.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
      ::close(fd);
      return FileResult::Failed;
    }
    fork.Descriptor = fd;
    return FileResult::Ok;
  }

  FileResult CreateNewFork(char const* path, ForkPermission permission, FileFork& fork)
  {
    fork.Descriptor = -1;
    // O_EXCL makes the existence check and the creation one step, so of two callers racing for a
    // name only one gets the file.
    int fd = OpenRetrying(path, FlagsOf(permission) | O_CREAT | O_EXCL | O_NOFOLLOW, NewFileMode);
    if (fd < 0)
      return ResultOfError(errno);
    fork.Descriptor = fd;
    return FileResult::Ok;
  }

  // Tries random names until one is free. `temporaryPath` is written only on success, and from
  // then on the caller has to rename or delete that file.
  FileResult CreateTemporaryFork(char const* path, ForkPermission permission, FileFork& fork,
                                 std::string& temporaryPath)
  {
    fork.Descriptor = -1;
    std::string target(path);
    // The temporary file goes into the target's own folder so that a later rename stays on one
    // file system, as RenameFile requires.
    std::string folder = FolderOfPath(target);
    // The name stays within NAME_MAX (255) whatever the file's own name is.
    std::string name = NameOfPath(target, 200);
    static char const Digits[] = "0123456789abcdef";
    for (int attempt = 0; attempt < 16; ++attempt)
    {
      unsigned char random[8];
      if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        return FileResult::Failed;
      // The root folder already ends in a slash. A target of "/a" gives "/.a.", while a bare "a"
      // gives "./.a.", each followed by the digits and the suffix.
      std::string candidate = folder == "/" ? "/" : folder + "/";
      candidate += "." + name + ".";
      for (unsigned char byte : random)
      {
        // High half first: the byte 0xA7 becomes "a7", so eight bytes make sixteen digits.
        candidate += Digits[byte >> 4];
        candidate += Digits[byte & 15];
      }
      candidate += ".tmp";
      int fd = OpenRetrying(candidate.c_str(), FlagsOf(permission) | O_CREAT | O_EXCL | O_NOFOLLOW, NewFileMode);
      if (fd >= 0)
      {
        fork.Descriptor = fd;
        temporaryPath = candidate;
        return FileResult::Ok;
      }
      // Only a taken name is worth another attempt; any other error, such as a missing folder,
      // would meet the next name too. After 16 taken names the result is Exists.
      if (errno != EEXIST)
        return ResultOfError(errno);
    }
    return FileResult::Exists;
  }

  FileResult ReadFork(FileFork fork, void* data, long long count, long long& actual)
  {
    actual = 0;
    auto* bytes = static_cast<unsigned char*>(data);
    while (actual < count)
    {
      // Each pass asks for what is still missing, up to 1 GiB. A count of 2.5 GiB takes passes of
      // 1, 1 and 0.5 GiB when each is served in full; a short read just leads to another pass.
      long long piece = count - actual < MaxTransfer ? count - actual : MaxTransfer;
      ssize_t n = ::read(fork.Descriptor, bytes + actual, std::size_t(piece));
      if (n < 0)
      {
        if (errno == EINTR)
          continue;
        return ResultOfError(errno);
      }
      // Reached only while bytes are still missing. A read that ends exactly at the file's end is
      // therefore Ok, and the next one reports EndOfFile with `actual` 0.
      if (n == 0)
        return FileResult::EndOfFile;
      actual += n;
    }
    return FileResult::Ok;
  }

  FileResult WriteFork(FileFork fork, void const* data, long long count, long long& actual)
  {
    actual = 0;
    auto const* bytes = static_cast<unsigned char const*>(data);
    while (actual < count)
    {
      long long piece = count - actual < MaxTransfer ? count - actual : MaxTransfer;
      ssize_t n = ::write(fork.Descriptor, bytes + actual, std::size_t(piece));
      if (n < 0)
      {
        if (errno == EINTR)
          continue;
        return ResultOfError(errno);
      }
      // A write that accepts nothing without an error would otherwise keep this loop running
      // forever.
      if (n == 0)
        return FileResult::Failed;
      actual += n;
    }
    return FileResult::Ok;
  }

  FileResult SetForkPosition(FileFork fork, ForkOrigin origin, long long offset)
  {
    // The offset is signed: -10 from End puts the mark ten bytes before the end of the file.
    int whence = origin == ForkOrigin::Mark ? SEEK_CUR : origin == ForkOrigin::End ? SEEK_END : SEEK_SET;
    return ::lseek(fork.Descriptor, off_t(offset), whence) < 0 ? ResultOfError(errno) : FileResult::Ok;
  }

  FileResult GetForkPosition(FileFork fork, long long& position)
  {
    // Moving by 0 from the current offset changes nothing and returns the mark.
    off_t at = ::lseek(fork.Descriptor, 0, SEEK_CUR);
    if (at < 0)
      return ResultOfError(errno);
    position = at;
    return FileResult::Ok;
  }

  FileResult GetForkSize(FileFork fork, long long& size)
  {
    struct stat info;
    if (::fstat(fork.Descriptor, &info) != 0)
      return ResultOfError(errno);
    size = info.st_size;
    return FileResult::Ok;
  }

  FileResult SetForkSize(FileFork fork, long long size)
  {
    if (size < 0)
      return FileResult::Failed;
    int result;
    do
      result = ::ftruncate(fork.Descriptor, off_t(size));
    while (result != 0 && errno == EINTR);
    return result == 0 ? FileResult::Ok : ResultOfError(errno);
  }

  FileResult FlushFork(FileFork fork)
  {
    int result;
    do
      result = ::fsync(fork.Descriptor);
    while (result != 0 && errno == EINTR);
    // Pipes and terminals cannot be synced; there is nothing to push for them.
    return result == 0 || errno == EINVAL ? FileResult::Ok : ResultOfError(errno);
  }

  FileResult CloseFork(FileFork& fork)
  {
    if (fork.Descriptor < 0)
      return FileResult::Ok;
    int fd = fork.Descriptor;
    // The fork is marked closed before the close call, so even after a reported error a second
    // CloseFork does not touch a descriptor number that may have been reused.
    fork.Descriptor = -1;
    // close is not retried on EINTR: the descriptor is gone on Linux either way.
    return ::close(fd) == 0 || errno == EINTR ? FileResult::Ok : ResultOfError(errno);
  }

  std::string FolderOfPath(std::string const& path)
  {
    // "/a/b" gives "/a". The root needs its own case, since the text before the slash in "/b" is
    // empty.
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
      return ".";
    if (slash == 0)
      return "/";
    return path.substr(0, slash);
  }
} // namespace MPlatform
