#pragma once

// The user's folders of the desktop (user-dirs.dirs): lines of the shell form XDG_DESKTOP_DIR="$HOME/Desktop",
// read without running a program.

#include "kernel/strings/MString.h"

#include <string>

namespace MUserFolders
{
  /// The folder assigned to key (such as "XDG_DESKTOP_DIR") in text, the bytes of a user-dirs.dirs file (UTF-8):
  /// a quoted value "$HOME/..." (home put in front) or "/absolute", '\' taking the next character literally; the
  /// last valid assignment counts; comments and other lines are skipped. Empty when there is none. Never fails on
  /// any input. [any thread]
  MStringT<60> Find(std::string const& text, std::string const& key, MStringT<60> const& home);
} // namespace MUserFolders
