#pragma once

// The system clipboard behind MClipboard when the window system runs on X11: the CLIPBOARD selection of the X11
// back end in use. Headless programs keep the in-process board.

/// Installs the X11 board (once; later calls do nothing). While the back end in use is not an X11 one, the board
/// passes every call on to the in-process board. [main thread]
void MInstallX11ClipboardBoard();
