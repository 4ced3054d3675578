#pragma once

// The file layer behind the file streams: references from paths, new-file-only creation, deletion, and open files
// ("forks") read and written at a mark. Paths are zero-terminated UTF-8 bytes; nothing here knows strings or
// exceptions, every call reports its result. POSIX underneath; interrupted system calls are retried.
//
// Threads: the functions may be called from any thread; one fork is used by one thread at a time. All of them do
// I/O and may block, so none belongs on the audio thread.

#include <string>

namespace MPlatform
{
  /// The outcome of a file call. Failures that callers word apart have their own value.
  enum class FileResult
  {
    Ok,
    EndOfFile, ///< a read met the end of the file (the count says how much came before it)
    NotFound,  ///< the path or a folder on it does not exist
    Denied,    ///< permission refused, or a read-only file system
    Exists,    ///< a new-file-only creation found something at the name (a link included)
    Failed     ///< anything else: an I/O error, a full disk, a bad argument
  };

  /// What a path refers to, following symbolic links.
  struct FileReference
  {
    bool IsFolder = false;
  };

  /// Makes a reference from `path`: Ok when something exists there (links followed, so a dangling link is
  /// NotFound), with the folder flag filled in.
  FileResult MakeFileReference(char const* path, FileReference& reference);

  /// Creates a new empty file at `path` and closes it: fails with Exists when anything, even a dangling symbolic
  /// link, is at the name (O_CREAT|O_EXCL|O_NOFOLLOW). Mode 0644 under the process's umask.
  FileResult CreateNewFile(char const* path);

  /// Deletes the file (or link) at `path`; never a folder.
  FileResult DeleteFile(char const* path);

  /// Renames `from` to `to` in one step, replacing what is at `to` (a symbolic link there is replaced, its target
  /// is not touched). Both must lie on one file system.
  FileResult RenameFile(char const* from, char const* to);

  /// Makes a finished rename or creation in `folder` durable (flushes the folder's entries). Failures are reported
  /// but leave the data in place.
  FileResult FlushFolder(char const* folder);

  /// The permissions a fork is opened with.
  enum class ForkPermission
  {
    Read = 1,
    Write = 2,
    ReadWrite = 3
  };

  /// Where a fork position counts from.
  enum class ForkOrigin
  {
    Start,
    Mark,
    End
  };

  /// An open file: the descriptor, -1 when closed.
  struct FileFork
  {
    int Descriptor = -1;
    bool IsOpen() const noexcept { return Descriptor >= 0; }
  };

  /// Opens the existing file at `path` (links followed; folders refused with Failed). Nothing is created or cut.
  FileResult OpenFork(char const* path, ForkPermission permission, FileFork& fork);

  /// Creates and opens a new empty file at `path` with the given permission: fails with Exists when anything, even a
  /// dangling symbolic link, is at the name (O_CREAT|O_EXCL|O_NOFOLLOW). Mode 0644 under the process's umask.
  FileResult CreateNewFork(char const* path, ForkPermission permission, FileFork& fork);

  /// Creates and opens a new file with a unique, unpredictable name in the folder of `path`, beside the file it will
  /// replace: "." + the file name + "." + 16 random hexadecimal digits + ".tmp", created with
  /// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0644 under the umask. `temporaryPath` receives its path.
  FileResult CreateTemporaryFork(char const* path, ForkPermission permission, FileFork& fork,
                                 std::string& temporaryPath);

  /// Reads up to `count` bytes at the mark into `data` and moves the mark; `actual` receives the bytes read. The
  /// whole count is read unless the file ends first (EndOfFile, with `actual` below `count`) or an error stops it
  /// (Failed; `actual` says how much came). A count of 0 or less reads nothing and is Ok.
  FileResult ReadFork(FileFork fork, void* data, long long count, long long& actual);

  /// Writes `count` bytes at the mark and moves the mark; `actual` receives the bytes written. Ok only when all
  /// were written.
  FileResult WriteFork(FileFork fork, void const* data, long long count, long long& actual);

  /// Moves the mark to `offset` from the origin. A resulting position below 0 is Failed and leaves the mark.
  FileResult SetForkPosition(FileFork fork, ForkOrigin origin, long long offset);
  FileResult GetForkPosition(FileFork fork, long long& position);

  FileResult GetForkSize(FileFork fork, long long& size);
  /// Cuts or extends (with zero bytes) the file to `size`; the mark is not moved.
  FileResult SetForkSize(FileFork fork, long long size);

  /// Pushes the file's data to the disk (fsync).
  FileResult FlushFork(FileFork fork);

  /// Closes the fork and sets it closed; a closed fork is Ok.
  FileResult CloseFork(FileFork& fork);

  /// The folder of a path given as bytes: everything before its last '/' ("/" for "/name", "." for a bare name).
  std::string FolderOfPath(std::string const& path);
} // namespace MPlatform
