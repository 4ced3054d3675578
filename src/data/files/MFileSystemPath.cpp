/*
 * Resolves known system and user folders to paths, from environment variables, the user-dirs.dirs
 * file and fixed defaults. One function fills a complete table. Compute fills a new table on each
 * call and creates no folder; Get keeps one table, filled once under a lock, and creates the
 * requested folder when it is missing. A change of the environment after the first successful fill
 * therefore shows in Compute but not in Get.
 */
#include "data/files/MFile.h"

#include "data/files/MFilePlatformPath.h"
#include "data/files/MUserFolders.h"

#include "kernel/system/MException.h"
#include "data/files/MCompany.h"
#include "kernel/system/MPathFormat.h"
#include "kernel/threads/MLock.h"
#include "kernel/threads/MSynchronizer.h"
#include "platform/coreservices/MPlatformFile.h"

#include <string>

#ifndef VH_SHARED_DATA_ROOT
// Used when the build defines no root of its own; at run time a nonempty VORNHELM_SHARED_DATA
// takes precedence over either.
#define VH_SHARED_DATA_ROOT "/usr/local/share/Dravenor"
#endif

namespace
{
  // user-dirs.dirs is a few hundred bytes; anything far larger is not that file.
  constexpr long long MaxUserDirsSize = 1 << 16;

  using Path = MStringT<60>;

  Path Environment(char const* name)
  {
    return MGetEnvVariable(Path::FromStatic(name));
  }

  bool IsAbsolute(Path const& path)
  {
    return !path.IsEmpty() && path[0].Code == '/';
  }

  /// An XDG base folder: the variable when it holds an absolute path (the XDG rule), else home + fallback.
  Path BaseFolder(char const* variable, Path const& home, char const* fallback)
  {
    Path value = Environment(variable);
    if (IsAbsolute(value))
      return value;
    Path folder(home);
    folder << fallback;
    return folder;
  }

  // A file that cannot be opened, is empty or is larger than 65536 bytes gives an empty text
  // instead of an error.
  std::string ReadSmallFile(Path const& path)
  {
    std::string bytes;
    std::string target = MFileDetail::PlatformBytes(path);
    MPlatform::FileFork fork;
    if (MPlatform::OpenFork(target.c_str(), MPlatform::ForkPermission::Read, fork) != MPlatform::FileResult::Ok)
      return bytes;
    long long size = 0;
    if (MPlatform::GetForkSize(fork, size) == MPlatform::FileResult::Ok && size > 0 && size <= MaxUserDirsSize)
    {
      bytes.resize(std::size_t(size));
      long long actual = 0;
      MPlatform::ReadFork(fork, bytes.data(), size, actual);
      // Cuts the buffer to what was really read, so a short read leaves no tail of zero bytes for
      // the parser.
      bytes.resize(std::size_t(actual));
    }
    MPlatform::CloseFork(fork);
    return bytes;
  }

  void FillTable(Path (&values)[MFile::SystemPath::Count])
  {
    using S = MFile::SystemPath;
    // HOME once more through the normaliser drops a trailing '/'; an unset HOME (or "/") leaves the folders
    // below it at the root ("/Documents"), never at "//Documents".
    Path home = MPathFormat<0>::GetCorrectPath(MPathFormat<0>::GetCorrectPath("~"));
    if (home.GetLength() == 1)
      home = Path();

    Path shared = Environment("VORNHELM_SHARED_DATA");
    if (shared.IsEmpty())
      shared = Path::FromStatic(VH_SHARED_DATA_ROOT);
    // A given VORNHELM_USER_DATA is used without a subfolder; MCompany is appended only to the XDG
    // folder. With home "/home/a" and neither variable set, the result is "/home/a/.local/share/"
    // followed by MCompany.
    Path user = Environment("VORNHELM_USER_DATA");
    if (user.IsEmpty())
    {
      user = BaseFolder("XDG_DATA_HOME", home, "/.local/share");
      user << "/" << MCompany;
    }

    Path configuration = BaseFolder("XDG_CONFIG_HOME", home, "/.config");
    std::string userDirs =
      ReadSmallFile(MPathFormat<0>::AppendPath(static_cast<Path&&>(configuration), "user-dirs.dirs"));
    // The entry in user-dirs.dirs wins; without one the folder lies directly below home, for
    // example "/home/a/Music" for XDG_MUSIC_DIR.
    auto userFolder = [&](char const* key, char const* fallback) {
      Path folder = MUserFolders::Find(userDirs, key, home);
      if (folder.IsEmpty())
      {
        folder = home;
        folder << "/" << fallback;
      }
      return folder;
    };
    // Resolved ahead of the table because three values depend on it: both desktop entries and the
    // log folder below it.
    Path desktop = userFolder("XDG_DESKTOP_DIR", "Desktop");
    Path temporary = Environment("TMPDIR");
    if (temporary.IsEmpty())
      temporary = "/tmp";

    for (S::Enum value : {S::GlobalData, S::GlobalData7, S::GlobalData9, S::GlobalData13, S::GlobalData14})
      values[value] = shared;
    for (S::Enum value : {S::UserData, S::UserData8, S::UserData10})
      values[value] = user;
    values[S::Home] = "~";
    values[S::SharedDocuments] = MPathFormat<0>::AppendPath(shared, "Documents");
    values[S::Documents] = userFolder("XDG_DOCUMENTS_DIR", "Documents");
    values[S::Applications] = "/usr/share/applications";
    values[S::SystemFolder] = "/usr/lib";
    values[S::Desktop11] = desktop;
    values[S::Desktop] = desktop;
    values[S::Fonts] = "/usr/share/fonts";
    values[S::Downloads] = userFolder("XDG_DOWNLOAD_DIR", "Downloads");
    values[S::Music] = userFolder("XDG_MUSIC_DIR", "Music");
    values[S::Movies] = userFolder("XDG_VIDEOS_DIR", "Videos");
    values[S::Pictures] = userFolder("XDG_PICTURES_DIR", "Pictures");
    values[S::Temporary] = temporary;
    values[S::Logs] = MPathFormat<0>::AppendPath(desktop, "Logs");
    // Has to run after all assignments: it brings every path to its normal form and turns the "~"
    // stored for Home into the real folder.
    for (Path& value : values)
      value = MPathFormat<0>::GetCorrectPath(value);
  }

  struct Table
  {
    MLock Lock;
    Path Values[MFile::SystemPath::Count];
    bool Filled = false;
  };
} // namespace

// Builds the whole table, reading user-dirs.dirs again, to return one value, so it costs far more
// than a filled Get; it shares no state and needs no lock.
MStringT<60> MFile::SystemPath::Compute(Enum value)
{
  if (int(value) < 0 || int(value) >= Count)
    return MStringT<60>();
  Path values[Count];
  FillTable(values);
  return values[value];
}

MStringT<60> MFile::SystemPath::Get(Enum value)
{
  if (int(value) < 0 || int(value) >= Count)
    return MStringT<60>();
  static Table table;
  Path folder;
  {
    // The lock covers only the fill and the copy of one path. The disk work below uses the local
    // copy, so a slow file system does not hold up other callers.
    MLockerT<1> locker(table.Lock);
    if (!table.Filled)
    {
      FillTable(table.Values);
      // Set only after the fill has finished: if FillTable throws, the next call fills the table
      // again.
      table.Filled = true;
    }
    folder = table.Values[value];
  }
  // An MException from creating the folder is dropped here, so the returned path may name a folder
  // that does not exist. Logs differs, as the second CreatePath below lets its exception through.
  if (!Exists(folder))
  {
    try
    {
      CreatePath(folder);
    }
    catch (MException const&)
    {
    }
  }
  // The log folder is the one whose failure the caller must hear about.
  if (value == Logs)
    CreatePath(folder);
  return folder;
}
