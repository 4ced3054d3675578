#pragma once

// MFile: files and folders, as static functions only. Tests of existence and kind, sizes and times, permissions,
// creating folders and whole paths, copying files and trees, temporary and log file names, the system folders
// (SystemPath), folder listings (Iterator, GetFileList) and the choice of a path's icon. The launch functions
// (ExecuteFile, ExecuteWWW, ExecuteMail, ExecuteBrowser) come from the base class MFileLauncher.
//
// Paths are texts with '/' or '\' separators, a leading "~" for the home folder, or relative to the current
// folder; every call that reaches the file system normalises them first (MPathFormat<0>::GetCorrectPath).
// Failures throw MException (empty context, code 0 unless said otherwise) whose message quotes the path as the
// caller gave it; the tests of existence and kind never throw.
// Permissions: folders are made 0755 and files 0644, both under the process's umask; nothing is made
// world-writable.
// Threads: no locks of their own except SystemPath::Get's table lock; any thread, but every call does I/O and may
// block, so none belongs on the audio thread.

#include "data/files/MFileDescriptor.h"
#include "data/files/MFileLauncher.h"
#include "kernel/strings/MString.h"
#include "kernel/system/MDateTime.h"
#include "platform/coreservices/MPlatformFolder.h"

class MBitmap;
class MFileFilterBase;
class MStringList;

class MFile : public MFileLauncher
{
public:
  /// Extensions of the audio files the framework reads, ';'-separated, without dots.
  static constexpr char AudioFileMask[] = "wav;rf64;maf;aif;aiff;mp3;flac;aifc;m4a;aac;ac3;caf;mp4;snd;au;sd2";
  /// Extensions of the image files the framework reads.
  static constexpr char ImageFileMask[] = "png;jpg;jpeg;tga;mimg";
  /// Extensions of text documents.
  static constexpr char TextFileMask[] = "txt;rtf;doc;pdf";
  /// Extension of neural amplifier model files.
  static constexpr char NeuralAmpFileMask[] = "nam";

  /// The PNG image a folder may hold as the icon of itself and of the folders below it.
  static constexpr char DirectoryIconFileName[] = ".directoryicon";

  MFile() = delete;

  // ---- Tests (never throw; anything that cannot be resolved counts as absent; links are followed) -----------

  /// Whether a file or folder exists at the path. The flag has no effect.
  static bool Exists(MStringT<60> const& path, char flag = 0);
  /// Whether the path names an existing item that is not a folder. The flag has no effect.
  static bool IsFile(MStringT<60> const& path, char flag = 0);
  /// Whether the path names an existing folder ("" is "/", "~" the home folder). The flag has no effect.
  static bool IsDirectory(MStringT<60> const& path, char flag = 0);
  /// The same as IsDirectory.
  static bool IsPathAccessible(MStringT<60> const& path, char flag = 0);
  /// Whether name is not empty and begins with '.'; path is not looked at.
  static bool IsHidden(MStringT<60> const& path, MStringT<60> const& name);

  // ---- Sizes, times and permissions --------------------------------------------------------------------------

  /// The file's size in bytes, or -1 when it cannot be opened for reading (missing, a folder, no permission).
  static long long GetFileSize(MStringT<60> const& path);

  /// Fills each given moment (null pointers are skipped) with the item's creation, content modification and
  /// access times in UTC, to the second; their microseconds are left alone. The creation time is the file
  /// system's birth time, or the modification time where the file system records none. Throws "Cannot retrieve
  /// file time of  \"{0}\"." when nothing is at the path (also with all three pointers null); then nothing is
  /// written.
  static void GetFileTime(MStringT<60> const& path, MDateTime* created, MDateTime* modified, MDateTime* accessed);

  /// Sets the permission bits (07777 of mode) of the item at the path; owner and group stay. A missing item is
  /// left alone without a report; a refusal throws "Cannot change file attributes for \"{0}\".".
  static void SetFilePermissions(MStringT<60> const& path, int mode);

  // ---- Creating, copying and deleting ------------------------------------------------------------------------

  /// Creates the last folder of the path (0755 under the umask) inside its existing parent. An existing folder
  /// is no error and is not touched. Throws "Could not create path \"{0}\"." when the parent is missing or the
  /// folder cannot be made.
  static void CreateDir(MStringT<60> const& path);

  /// Creates every missing folder along the path: CreateDir of the text before each '/' after the first
  /// character, then of the whole path. An empty path or an existing folder does nothing. Throws "Could not create
  /// path \"{0}\"." naming the step that failed (a step that exists as a file fails), or the whole path when it is
  /// still not a folder afterwards. What was made stays.
  static void CreatePath(MStringT<60> const& path);

  /// Copies a file (CopyFile), or a folder with everything in it: the destination path is created and the
  /// source's entries are copied one by one in natural order. Inside the tree only real folders are entered: a
  /// link to a file copies the file's content, a link to a folder is skipped, so no link loop is followed. A
  /// source that is itself a link to a folder is copied as that folder. Errors of any step (the file stream's
  /// messages, CreatePath's) pass to the caller; what was copied stays.
  static void Copy(MStringT<60> const& source, MStringT<60> const& destination);

  /// Copies one file's contents through a 64 KiB block (never the whole file in memory). The destination gets
  /// 0644 under the umask and replaces an existing file only when the copy is complete. The file stream's open and
  /// create errors pass to the caller.
  static void CopyFile(MStringT<60> const& source, MStringT<60> const& destination);

  /// Deletes the file at the path (a link is removed, not its target). Throws "There is no file \"{0}\"." when
  /// the path is not an existing file (folders are never deleted here), "Could not delete object \"{0}\"." when
  /// the deletion is refused.
  static void DeleteFile(MStringT<60> const& path);

  // ---- Moving and deleting whole items -------------------------------------------------------------------------
  /// Moves a file, link or folder to `to`, also into another folder or onto another file system (copied, then
  /// the original removed). Never replaces: with anything at `to` it throws and both items stay. Throws
  /// "Could not rename file \"{0}\" to \"{1}\"." with the paths as passed.
  static void Rename(MStringT<60> const& from, MStringT<60> const& to);
  /// Deletes a file or a link (the link only), or a folder with everything in it; links inside the folder are
  /// removed as links, so nothing outside it is touched. Throws "Could not delete object \"{0}\"." with the path
  /// as passed.
  static void Delete(MStringT<60> const& path);

  // ---- Names of temporary and log files ----------------------------------------------------------------------

  /// A new, empty file in the temporary folder (SystemPath::Temporary), created atomically with no link
  /// followed, and its path: the folder, '/', a number and the suffix (".jpg"). With reuse nonzero the numbers run
  /// "" (no number), 1, 2, ...: an existing file of the candidate's name is deleted and its name reused, and a
  /// name that stays taken moves on to the next number. With reuse 0 the number is drawn from the system's random
  /// source, written as a signed 32-bit integer, until a name is free. Throws "File \"{0}\" could not be created.
  /// Make sure there is no write-protected file already existing." (code 257) when the folder takes no file.
  static MStringT<60> GetTemporaryFileName(char reuse, MStringT<60> const& suffix);

  /// The path of a log file of that name in the log folder (SystemPath::Logs), which is created when missing; its
  /// creation error passes to the caller. Whether the file exists is not tested.
  static MStringT<60> GetLogPath(MStringT<60> name);

  // ---- Icons -------------------------------------------------------------------------------------------------

  /// The kinds of icon a path is shown with.
  enum class IconKind
  {
    DirectoryIcon, ///< a folder's own ".directoryicon" image, found in the folder or a parent (its path is given)
    Home,
    Documents,
    Downloads,
    Desktop,
    Folder,
    FileAudio,
    FileImage,
    FileText,
    File
  };

  /// The icon to show for the path. A folder: the nearest ".directoryicon" file in the folder itself or one of its
  /// parents (its path is written to directoryIcon); without one, the home, documents, downloads or desktop icon
  /// when the path equals that system folder (letter case and diacritics ignored), else the folder icon. Anything
  /// else (a missing path too): the audio, image or text icon when the extension is in MFileFilter::Audio, Images
  /// or Text, else the file icon. Reads the file system only. [main thread]
  static IconKind FindFileIcon(MStringT<60> const& path, MStringT<60>& directoryIcon);

  /// The icon bitmap for the path, chosen as FindFileIcon chooses. A ".directoryicon" is read as PNG (libpng's
  /// limits apply: it may come from any folder the user browses) and gets pixel density 2 when it is wider than 19
  /// pixels; one that cannot be read gives null. The built-in icons are 32 x 32 images of density 2. Each icon is
  /// decoded once and kept, unchanged, until the library unloads: the same kind gives the same pointer, which the
  /// caller neither frees nor changes. The second argument is not used. Defined in the GUI library (vh_gui).
  /// [main thread: the caches take no lock; allocates on first use of an icon]
  static MBitmap* GetFileIcon(MStringT<60> path, MBitmap& unused);

  // ---- System folders ----------------------------------------------------------------------------------------

  class SystemPath
  {
  public:
    /// The system folders. All-users data (0, 7, 9, 13, 14): the build's shared data folder (by default
    /// /usr/local/share/Dravenor) or $VORNHELM_SHARED_DATA. Per-user data (1, 8, 10): $XDG_DATA_HOME (by default
    /// ~/.local/share) + "/Dravenor", or $VORNHELM_USER_DATA. Documents, Desktop, Downloads, Music, Movies and
    /// Pictures: the XDG user folders of user-dirs.dirs (Movies is the videos folder). SharedDocuments: the
    /// all-users folder + "/Documents". Applications: /usr/share/applications; SystemFolder: /usr/lib; Fonts:
    /// /usr/share/fonts; Temporary: $TMPDIR or /tmp; Logs: the desktop + "/Logs".
    enum Enum
    {
      GlobalData = 0,
      UserData = 1,
      Home = 2,
      SharedDocuments = 3,
      Documents = 4,
      Applications = 5,
      SystemFolder = 6,
      GlobalData7 = 7,
      UserData8 = 8,
      GlobalData9 = 9,
      UserData10 = 10,
      Desktop11 = 11,
      Desktop = 12,
      GlobalData13 = 13,
      GlobalData14 = 14,
      Fonts = 15,
      Downloads = 16,
      Music = 17,
      Movies = 18,
      Pictures = 19,
      Temporary = 20,
      Logs = 21
    };
    static constexpr int Count = 22;

    /// The folder of value as a normalised absolute path; it exists after the call unless it could not be made.
    /// The table is filled once, at the first call (HOME, the XDG variables, user-dirs.dirs and the VORNHELM_
    /// overrides are read then), under its own lock. A missing folder is created on every call; a failure is
    /// ignored, except for Logs, whose "Could not create path \"{0}\"." reaches the caller. A value outside 0..21
    /// gives the empty text. [any thread; I/O]
    static MStringT<60> Get(Enum value);

    /// The folder of value as a table filled now would hold it; creates nothing and caches nothing. For tests and
    /// diagnostics. [any thread; reads the environment and user-dirs.dirs]
    static MStringT<60> Compute(Enum value);
  };

  // ---- Folder listings ---------------------------------------------------------------------------------------

  /// Walks the entries of one folder, one per GetNext, filtered by kind and by a file filter (files only). Three
  /// folders are special: "/" (and "") gives a fixed list of nine folders (opt, usr, home, media, mnt, then the
  /// full paths of the home, desktop, documents and downloads folders, the last four marked as user folders)
  /// instead of its contents; "/home" gives its entries and then, always last, the user's own folder; under
  /// "/media" and "/mnt" every entry counts as a folder. Elsewhere a link is listed as a file, so walking a tree
  /// never follows a link. Names beginning with a dot are delivered. A folder that cannot be opened yields nothing
  /// but its synthesized entries. [one thread at a time; I/O]
  class Iterator
  {
  public:
    /// Opens the folder. The filter is not owned and must outlive the iterator.
    Iterator(MStringT<60> const& path, char includeFolders, char includeFiles, MFileFilterBase const* filter);
    Iterator(Iterator const&) = delete;
    Iterator& operator=(Iterator const&) = delete;

    /// Fills descriptor with the next accepted entry and returns true; false when none is left (and ever after).
    /// Real entries set Name (the entry's name) and IsDirectory only; synthesized entries set all four fields.
    bool GetNext(MFileDescriptor& descriptor);

  private:
    enum Mode
    {
      Ordinary = 0,
      Users = 1,
      Root = 2,
      UsersExhausted = 3
    };

    MStringT<60> m_path;
    char m_includeFolders;
    char m_includeFiles;
    MFileFilterBase const* m_filter;
    int m_syntheticIndex = -1;
    int m_mode = Ordinary;
    MPlatform::FolderIterator m_folder;
    char m_volumes = 0;
    int m_delivered = 0;
  };

  /// Asked before each folder of a listing is read.
  class GetFileListProgress
  {
  public:
    virtual ~GetFileListProgress() = default;
    /// True to list the folder, false to skip it.
    virtual bool OnDirectory(MStringT<60> const& folder) = 0;
  };

  /// Appends to list the entries under path and sorts the whole list (what it held before too) in natural order.
  /// Names are relative to base: the bare names when base and path are the same folder, full normalised paths when
  /// base is empty, "sub/file.wav" below the base when recursive. Folders are listed when the folders flag is set
  /// and entered when recursive is set; files when the files flag is set and the filter (if any) accepts the name.
  /// Links are listed as files and never entered. A path that is a file is appended alone (relative to base) when
  /// files are asked for and the filter accepts it. A folder that cannot be read adds nothing. [any thread; I/O]
  static void GetFileList(char folders, char files, MStringT<60> base, MStringT<60> path, char recursive,
                          MStringList& list, MFileFilterBase const* filter = nullptr,
                          GetFileListProgress* progress = nullptr);

  /// The worker of GetFileList for one folder: appends the entries of folder, each as AppendPath(prefix, name),
  /// without sorting. Any exception inside ends this folder's listing quietly.
  static void GetFileListRecursed(char folders, char files, MStringT<60> const& folder, MStringT<60> const& prefix,
                                  char recursive, MStringList& list, MFileFilterBase const* filter,
                                  GetFileListProgress* progress);

  /// Appends the mount points under /media and /mnt of the mount table as full paths, and sorts the list in
  /// natural order. [any thread; I/O]
  static void GetDriveList(MStringList& list);
};

/// MFile::Delete: removes a file, a link or a folder with its contents, throwing "Could not delete object \"{0}\"."
/// on failure.
void DeleteHelper(MStringT<60> const& path);
