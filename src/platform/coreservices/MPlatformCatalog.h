#pragma once

// Catalog information of files and folders (dates, permissions, node flags, size), permission changes and the
// creation of folders. Paths are zero-terminated UTF-8 bytes; results are FileResult values (MPlatformFile.h).
//
// Threads: no state; any thread. Every call does I/O and may block, so none belongs on the audio thread.

#include "platform/coreservices/MPlatformFile.h"

namespace MPlatform
{
  /// Node flag: the item is a folder.
  constexpr unsigned NodeIsFolder = 0x10;

  /// What GetCatalogInfo fills.
  struct CatalogInfo
  {
    /// NodeIsFolder for a folder (of the link's target when links are followed).
    unsigned NodeFlags = 0;
    /// The item is a symbolic link (only when links are not followed).
    bool IsSymbolicLink = false;
    /// Permission bits (07777 of the mode).
    unsigned Permissions = 0;
    /// Seconds since 1970-01-01 00:00:00 UTC, fractions dropped. The creation date is the file system's birth
    /// time; a file system that keeps none gives the content modification date in its place.
    long long CreationDate = 0;
    long long ContentModDate = 0;
    long long AccessDate = 0;
    /// Size in bytes of the item's data.
    long long DataSize = 0;
  };

  /// Fills `info` for the item at `path`, following a symbolic link at the end of the path when `followLinks` is
  /// set. NotFound when nothing is there (a dangling link when following).
  FileResult GetCatalogInfo(char const* path, bool followLinks, CatalogInfo& info);

  /// Sets the permission bits (07777 of `mode`) of the item at `path` (links followed); owner and group stay.
  FileResult SetPermissions(char const* path, unsigned mode);

  /// Creates the folder `name` inside the existing folder `parent`, mode 0755 under the process's umask. `name`
  /// is one path piece: empty, ".", ".." or a name holding '/' is refused with Failed. Exists when something is
  /// already there.
  FileResult CreateFolder(char const* parent, char const* name);
} // namespace MPlatform
