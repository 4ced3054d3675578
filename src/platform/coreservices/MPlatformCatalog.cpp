/*
 * Reads and changes the metadata of files and folders through direct system calls, and creates
 * folders. The functions share no state, and each turns a failed call's errno into a FileResult
 * through ResultOfError.
 */
#include "platform/coreservices/MPlatformCatalog.h"

#include "platform/coreservices/MPlatformFileErrors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MPlatform
{
  using Detail::ResultOfError;

  FileResult GetCatalogInfo(char const* path, bool followLinks, CatalogInfo& info)
  {
    struct statx x;
    int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, path, flags, STATX_BASIC_STATS | STATX_BTIME, &x) != 0)
      return ResultOfError(errno);
    // Filling starts only after statx has succeeded, so a failure leaves the caller's `info` as it
    // was.
    info.NodeFlags = S_ISDIR(x.stx_mode) ? NodeIsFolder : 0;
    info.IsSymbolicLink = S_ISLNK(x.stx_mode);
    info.Permissions = x.stx_mode & 07777;
    info.ContentModDate = x.stx_mtime.tv_sec;
    info.AccessDate = x.stx_atime.tv_sec;
    // Not every file system records a birth time (ext4 before 256-byte inodes, tmpfs on older kernels, NFS);
    // the modification time is the nearest date that still exists.
    info.CreationDate = (x.stx_mask & STATX_BTIME) ? x.stx_btime.tv_sec : x.stx_mtime.tv_sec;
    info.DataSize = static_cast<long long>(x.stx_size);
    return FileResult::Ok;
  }

  FileResult SetPermissions(char const* path, unsigned mode)
  {
    return ::chmod(path, mode & 07777) == 0 ? FileResult::Ok : ResultOfError(errno);
  }

  FileResult CreateFolder(char const* parent, char const* name)
  {
    if (name[0] == 0 || std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
      return FileResult::Failed;
    // An O_PATH descriptor is enough as the base for mkdirat and needs no read permission on the
    // parent. O_DIRECTORY makes the open fail when `parent` is not a folder.
    int folder = Detail::OpenRetrying(parent, O_PATH | O_DIRECTORY);
    if (folder < 0)
      return ResultOfError(errno);
    int result = ::mkdirat(folder, name, 0755);
    // errno is saved here because the close below may overwrite it.
    int error = errno;
    ::close(folder);
    return result == 0 ? FileResult::Ok : ResultOfError(error);
  }
} // namespace MPlatform
