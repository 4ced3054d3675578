// Internal to the coreservices layer: the errno mapping and the interrupted-open retry its calls share.
#pragma once

#include "platform/coreservices/MPlatformFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>

namespace MPlatform::Detail
{
  inline FileResult ResultOfError(int error) noexcept
  {
    switch (error)
    {
    case ENOENT:
    case ENOTDIR:
      return FileResult::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileResult::Denied;
    case EEXIST:
      return FileResult::Exists;
    default:
      return FileResult::Failed;
    }
  }

  // Always close-on-exec, so a launched process never inherits our descriptors.
  inline int OpenRetrying(char const* path, int flags, mode_t mode = 0) noexcept
  {
    int fd;
    do
      fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
  }
} // namespace MPlatform::Detail
