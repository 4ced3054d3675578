#pragma once

// MFileDialog: the file dialogs of the GUI. So far it holds the system's own open and save panel, which the
// framework's dialogs defer to (the editor's screenshot file, for one): with a display it is zenity's file
// selection; headless it answers through the platform's file-dialog handler (tests' scripted answers) or cancels.
//
// Threads: main thread only.

#include "kernel/strings/MString.h"

class MControl;
class MFileFilter;

class MFileDialog
{
public:
  /// Shows an open panel (save 0) or a save panel (save 1) titled `title` and returns the chosen path, or the empty
  /// string when the user cancels. The panel is not attached to `owner` and offers every file type, so `filter` is
  /// not used; a save panel adds no extension. [main thread; blocks until the panel closes]
  static MStringT<60> ShowSystemFileDialog(MControl& owner, char save, MStringT<60> const& title, MFileFilter* filter);
};
