#pragma once

// Moving and removing whole items of the file system: files, links and folders with everything in them. Paths are
// zero-terminated UTF-8 bytes; results as in MPlatformFile.h. Neither ever follows a symbolic link: a link is moved
// or removed as the link itself, never what it points to. [any thread; I/O, blocks]

#include "platform/coreservices/MPlatformFile.h"

namespace MPlatform
{
  /// Moves the item at `from` (a file, a link or a folder with its contents) to `to`, never replacing anything:
  /// Exists when something (even a dangling link) is at `to`, and nothing changes then. Within one file system it
  /// is one rename (renameat2 with RENAME_NOREPLACE); across file systems the item is copied (files with their
  /// bytes and permission bits, links as links, folders entry by entry) and the original removed after the copy is
  /// complete; a copy that fails is removed again and the original stays.
  FileResult MoveItem(char const* from, char const* to);

  /// Removes the item at `path`: a file or a link (the link only), or a folder with everything in it, entry by
  /// entry relative to open folders (openat, unlinkat), so a link inside the tree, or a folder swapped for a link
  /// while the removal runs, never leads outside it. NotFound when nothing is there; on a failure what could not
  /// be removed stays.
  FileResult RemoveItem(char const* path);

  /// Tests: the next renames of MoveItem fail with `error` (EXDEV: the two paths lie on different file systems)
  /// `count` times; 0 stops. [tests only; not thread-safe]
  void InjectMoveRenameErrorForTesting(int error, int count = 1) noexcept;
} // namespace MPlatform
