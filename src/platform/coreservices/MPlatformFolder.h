#pragma once

// Walking the entries of one folder, and the mount points of the system. Paths and names are UTF-8 bytes.
//
// Threads: a FolderIterator is used by one thread at a time; the functions have no state. All of it does I/O and
// may block, so none belongs on the audio thread.

#include "platform/coreservices/MPlatformFile.h"

#include <dirent.h>
#include <string>
#include <vector>

namespace MPlatform
{
  /// A flat walk over one folder's entries, one per call, without following links: a symbolic link is reported
  /// as what it is, never as the folder it may point to. "." and ".." are skipped. The order is the file system's.
  class FolderIterator
  {
  public:
    FolderIterator() = default;
    ~FolderIterator() { Close(); }
    FolderIterator(FolderIterator const&) = delete;
    FolderIterator& operator=(FolderIterator const&) = delete;

    /// Opens the folder at `path` (a link to a folder is followed here, as for any path). A folder already open
    /// is closed first.
    FileResult Open(char const* path);

    /// The next entry: its name's bytes and its node flags (NodeIsFolder for a real folder). False at the end,
    /// after a read error, and when nothing is open.
    bool Next(std::string& name, unsigned& nodeFlags);

    /// Closes the folder; nothing when none is open.
    void Close() noexcept;

    bool IsOpen() const noexcept { return m_folder != nullptr; }

  private:
    DIR* m_folder = nullptr;
  };

  /// Appends the mount points listed in the mount table at `table` (by default the process's own,
  /// /proc/self/mounts) that lie below one of the folders in `under` (each without a trailing '/'), with the
  /// table's escapes decoded, each once. A table that cannot be read adds nothing.
  void GetMountPoints(std::vector<std::string> const& under, std::vector<std::string>& points,
                      char const* table = "/proc/self/mounts");
} // namespace MPlatform
