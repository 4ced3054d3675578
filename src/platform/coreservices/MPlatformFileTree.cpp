#include "platform/coreservices/MPlatformFileTree.h"

#include "platform/coreservices/MPlatformFileErrors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace MPlatform
{
  namespace
  {
    int InjectedError = 0;
    int InjectedCount = 0;

    /// As the layer's mapping, with a folder that is not empty counted as existing (a move onto one).
    FileResult ResultOf(int error) noexcept
    {
      return error == ENOTEMPTY ? FileResult::Exists : Detail::ResultOfError(error);
    }

    /// renameat2 without replacing; -1 with errno set on failure.
    int RenameNoReplace(int fromFolder, char const* from, int toFolder, char const* to) noexcept
    {
      if (InjectedCount > 0)
      {
        --InjectedCount;
        errno = InjectedError;
        return -1;
      }
      long result;
      do
        result = syscall(SYS_renameat2, fromFolder, from, toFolder, to, RENAME_NOREPLACE);
      while (result < 0 && errno == EINTR);
      return int(result);
    }

    int CloseKeepingErrno(int fd) noexcept
    {
      int const saved = errno;
      int const result = close(fd);
      errno = saved;
      return result;
    }

    // ---- Removal relative to open folders ----

    /// Empties the folder open at `folder` (the descriptor stays owned by the caller); false with errno set.
    bool EmptyFolderAt(int folder, int depth);

    /// Removes the entry `name` of the open folder `parent`, a folder with its contents.
    bool RemoveEntryAt(int parent, char const* name, int depth)
    {
      if (unlinkat(parent, name, 0) == 0)
        return true;
      if (errno != EISDIR && errno != EPERM)
        return false;
      // A folder: opened without following a link, so a link put there in the meantime is never entered.
      int const fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0)
        return false;
      bool const emptied = EmptyFolderAt(fd, depth + 1);
      CloseKeepingErrno(fd);
      if (!emptied)
        return false;
      return unlinkat(parent, name, AT_REMOVEDIR) == 0;
    }

    bool EmptyFolderAt(int folder, int depth)
    {
      // Deeper than any real tree: a bound against a file system that nests without end.
      if (depth > 4096)
      {
        errno = ELOOP;
        return false;
      }
      int const listing = dup(folder);
      if (listing < 0)
        return false;
      DIR* dir = fdopendir(listing);
      if (!dir)
      {
        CloseKeepingErrno(listing);
        return false;
      }
      // The names first: removing while reading may make readdir skip entries.
      std::vector<std::string> names;
      errno = 0;
      while (dirent* entry = readdir(dir))
      {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
          continue;
        names.emplace_back(entry->d_name);
      }
      int const readError = errno;
      closedir(dir);
      if (readError != 0)
      {
        errno = readError;
        return false;
      }
      bool ok = true;
      int firstError = 0;
      for (std::string const& name : names)
        if (!RemoveEntryAt(folder, name.c_str(), depth))
        {
          ok = false;
          if (!firstError)
            firstError = errno;
        }
      if (!ok)
        errno = firstError;
      return ok;
    }

    // ---- Copies across file systems ----

    bool CopyFileAt(int fromFolder, char const* fromName, int toFolder, char const* toName, mode_t mode)
    {
      int const in = openat(fromFolder, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (in < 0)
        return false;
      int const out = openat(toFolder, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
      if (out < 0)
      {
        CloseKeepingErrno(in);
        return false;
      }
      std::vector<char> block(std::size_t(64) * 1024);
      bool ok = true;
      for (;;)
      {
        ssize_t const got = read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR)
          continue;
        if (got <= 0)
        {
          ok = got == 0;
          break;
        }
        for (ssize_t done = 0; done < got;)
        {
          ssize_t const put = write(out, block.data() + done, std::size_t(got - done));
          if (put < 0 && errno == EINTR)
            continue;
          if (put <= 0)
          {
            ok = false;
            break;
          }
          done += put;
        }
        if (!ok)
          break;
      }
      if (ok && fsync(out) != 0)
        ok = false;
      CloseKeepingErrno(in);
      if (close(out) != 0)
        ok = false;
      return ok;
    }

    bool CopyEntryAt(int fromFolder, char const* fromName, int toFolder, char const* toName, int depth)
    {
      if (depth > 4096)
      {
        errno = ELOOP;
        return false;
      }
      struct stat st;
      if (fstatat(fromFolder, fromName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
      if (S_ISLNK(st.st_mode))
      {
        std::vector<char> target(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t const length = readlinkat(fromFolder, fromName, target.data(), target.size());
        if (length < 0 || std::size_t(length) >= target.size())
        {
          if (length >= 0)
            errno = ENAMETOOLONG;
          return false;
        }
        target[std::size_t(length)] = 0;
        return symlinkat(target.data(), toFolder, toName) == 0;
      }
      if (S_ISREG(st.st_mode))
        return CopyFileAt(fromFolder, fromName, toFolder, toName, st.st_mode);
      if (!S_ISDIR(st.st_mode))
      {
        // Devices, pipes and sockets are not moved by copying.
        errno = EINVAL;
        return false;
      }
      if (mkdirat(toFolder, toName, (st.st_mode & 07777) | S_IRWXU) != 0)
        return false;
      int const from = openat(fromFolder, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (from < 0)
        return false;
      int const to = openat(toFolder, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (to < 0)
      {
        CloseKeepingErrno(from);
        return false;
      }
      bool ok = true;
      int const listing = dup(from);
      DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
      if (!dir)
      {
        if (listing >= 0)
          CloseKeepingErrno(listing);
        ok = false;
      }
      else
      {
        std::vector<std::string> names;
        errno = 0;
        while (dirent* entry = readdir(dir))
          if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        ok = errno == 0;
        closedir(dir);
        for (std::size_t i = 0; ok && i < names.size(); ++i)
          ok = CopyEntryAt(from, names[i].c_str(), to, names[i].c_str(), depth + 1);
      }
      // The folder's own permission bits last, once its entries are written.
      if (ok && fchmod(to, st.st_mode & 07777) != 0)
        ok = false;
      CloseKeepingErrno(from);
      CloseKeepingErrno(to);
      return ok;
    }

    /// The folder part and the name part of a path ("." for a bare name).
    void SplitPath(std::string const& path, std::string& folder, std::string& name)
    {
      std::string p = path;
      while (p.size() > 1 && p.back() == '/')
        p.pop_back();
      std::size_t const slash = p.find_last_of('/');
      // One-character folders are assigned by count: g++ 12 with the sanitizers misreads a literal's copy here
      // as overlapping (-Wrestrict).
      if (slash == std::string::npos)
      {
        folder.assign(1, '.');
        name = p;
      }
      else
      {
        if (slash == 0)
          folder.assign(1, '/');
        else
          folder = p.substr(0, slash);
        name = p.substr(slash + 1);
      }
    }
  } // namespace

  FileResult RemoveItem(char const* path)
  {
    if (!path || !*path)
      return FileResult::NotFound;
    std::string folder, name;
    SplitPath(path, folder, name);
    if (name.empty() || name == "." || name == "..")
      return FileResult::Failed;
    int const parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
      return ResultOf(errno);
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    {
      int const error = errno;
      close(parent);
      return ResultOf(error);
    }
    bool const ok = RemoveEntryAt(parent, name.c_str(), 0);
    int const error = errno;
    close(parent);
    return ok ? FileResult::Ok : ResultOf(error);
  }

  FileResult MoveItem(char const* from, char const* to)
  {
    if (!from || !to || !*from || !*to)
      return FileResult::NotFound;
    if (RenameNoReplace(AT_FDCWD, from, AT_FDCWD, to) == 0)
      return FileResult::Ok;
    int error = errno;
    if (error == EINVAL || error == ENOSYS)
    {
      // A file system without RENAME_NOREPLACE: a hard link never replaces, then the old name goes; folders
      // are checked first and renamed (the one case left open to a race).
      struct stat st;
      if (lstat(from, &st) != 0)
        return ResultOf(errno);
      if (!S_ISDIR(st.st_mode))
      {
        if (link(from, to) == 0)
          return unlink(from) == 0 ? FileResult::Ok : ResultOf(errno);
        error = errno;
      }
      else
      {
        struct stat there;
        if (lstat(to, &there) == 0)
          return FileResult::Exists;
        if (rename(from, to) == 0)
          return FileResult::Ok;
        error = errno;
      }
    }
    if (error != EXDEV)
      return ResultOf(error);

    // Across file systems: copy everything, then remove the original.
    struct stat there;
    if (lstat(to, &there) == 0)
      return FileResult::Exists;
    std::string fromFolder, fromName, toFolder, toName;
    SplitPath(from, fromFolder, fromName);
    SplitPath(to, toFolder, toName);
    int const source = open(fromFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0)
      return ResultOf(errno);
    int const target = open(toFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (target < 0)
    {
      int const e = errno;
      close(source);
      return ResultOf(e);
    }
    FileResult result = FileResult::Ok;
    if (!CopyEntryAt(source, fromName.c_str(), target, toName.c_str(), 0))
    {
      int const e = errno;
      // Nothing half-made stays: the partial copy goes, the original is untouched.
      if (e != EEXIST)
        RemoveEntryAt(target, toName.c_str(), 0);
      result = ResultOf(e);
    }
    else
    {
      fsync(target);
      if (!RemoveEntryAt(source, fromName.c_str(), 0))
        result = ResultOf(errno);
    }
    close(source);
    close(target);
    return result;
  }

  void InjectMoveRenameErrorForTesting(int error, int count) noexcept
  {
    InjectedError = error;
    InjectedCount = count > 0 ? count : 0;
  }
} // namespace MPlatform
