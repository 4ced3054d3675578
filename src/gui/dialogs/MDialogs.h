#pragma once

// Modal dialogs of the editor over the window system's modal layer. So far the read-only text window; the file
// dialogs and the colour and vector editors come with the file browser.

#include "kernel/MString.h"

class MControl;

/// Shows `text` read-only and multi-line in a modal window titled `title` above `parent` (may be null) and returns
/// when it is closed. The modal layer never waits headless: it records the window (tests capture it with
/// MPlatform::SetTextWindowHandler) and returns. [main thread]
void MShowEditTextMultiLineReadOnly(MControl* parent, MStringT<60> const& title, MStringT<60> const& text);
