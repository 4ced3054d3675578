#pragma once

// MInfoWindow: the information window the GUI shows when nobody answers dialogs in its place: a content (a styled
// text is painted as styled text) above one default "Close" button, titled, owned by a control's window and placed
// over it. Closing it, by the button or by Escape, ends its modal run.

#include "gui/MControl.h"

class MButton;
class MContent;
class MControlContent;

class MInfoWindow : public MControl
{
public:
  /// A window under `root` (the GUI module's root control) owned by `owner`'s window. [main thread; allocates]
  MInfoWindow(MControl& root, MControl& owner, MContent const& content, MStringT<60> const& title);

  /// The content shown, the client of the window.
  MControlContent* Text = nullptr;
  MButton* Close = nullptr;
};
