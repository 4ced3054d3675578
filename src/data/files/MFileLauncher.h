#pragma once

// Handing things over to the operating system: starting programs, opening web addresses, local files and folders in
// the user's default handlers, and starting a mail message. MFile derives from this class, so the functions are
// its own static members too (MFile::ExecuteFile).
//
// Nothing goes through a command interpreter: programs start from an argument vector, and addresses and paths reach
// the desktop's opener (xdg-open) as one argument each. Texts are passed as UTF-8.
// Threads: no state; called from the main thread (menu entries, buttons). ExecuteFile with wait blocks until the
// program ends. None of these belongs on the audio thread.

#include "kernel/strings/MString.h"

#include <string>

class MStringList;

class MFileLauncher
{
public:
  /// A path that names a folder (after normalising) opens in the desktop's opener, the normalised path as its one
  /// argument; returns 0, or throws MException "Could not execute file \"{0}\"." when the opener cannot start.
  /// Otherwise starts the program at path with arguments (null: none) in folder (empty, or a folder that cannot be
  /// entered: the current one). path is the program's first argument as the caller gave it; a name without '/' is
  /// searched through PATH. Without wait returns 0 at once, whether or not the program could start. With wait returns
  /// the program's raw wait status once it ends; throws MException "Could not execute file \"{0}\"." (code 0, {0} the
  /// path as given) when it could not start or ended with exit status 100. The last argument is not used.
  /// [main thread; with wait blocks until the program ends]
  static int ExecuteFile(MStringT<60> path, MStringList const* arguments, MStringT<60> const& folder, char wait,
                         char unused = 0);

  /// Opens a web address in the user's default handler; a path beginning with '/' opens as "file://" plus the
  /// percent-encoded path. The empty text and an address beginning with '-' (which the opener would take for an
  /// option) do nothing. Reports nothing. [main thread; does not wait]
  static void ExecuteWWW(MStringT<60> const& address);

  /// Opens a new mail to address with subject (left out when empty) through "mailto:" with both percent-encoded.
  /// Reports nothing and throws nothing. [main thread; does not wait]
  static void ExecuteMail(MStringT<60> const& address, MStringT<60> const& subject);

  /// Shows path in the desktop's file browser (a file opens in its default application). A relative path beginning
  /// with '-' is handed over as "./" plus the path, so it is never taken for an option; the empty text does nothing.
  /// Reports nothing. [main thread; does not wait]
  static void ExecuteBrowser(MStringT<60> const& path);

  /// The percent-encoded UTF-8 bytes of text: ASCII letters, digits, '-', '.', '_', '~' and the characters of keep
  /// stay, every other byte becomes '%' and two upper-case hexadecimal digits. [any thread]
  static std::string PercentEncode(MStringT<60> const& text, char const* keep);
};
