#pragma once

// Modal dialogs of the editor over the window system's modal layer: the read-only text window, the information and
// error windows. Without a window server the modal layer never waits: it records the window (tests capture it with
// MPlatform::SetTextWindowHandler and MPlatform::SetDialogHandler) and returns.

#include "kernel/strings/MString.h"

class MContent;
class MControl;

/// Shows `text` read-only and multi-line in a modal window titled `title` above `parent` (may be null) and returns
/// when it is closed. [main thread]
void MShowEditTextMultiLineReadOnly(MControl* parent, MStringT<60> const& title, MStringT<60> const& text);

/// Shows `content` in a modal information window titled `title` with a "Close" button above `owner` and returns when
/// it is closed (dialog kind "Info"). [main thread]
void MShowInfo(MControl& owner, MContent const& content, MStringT<60> const& title);

/// Shows `message` (and `text` below it when not empty) in a modal window titled "Error" with a "Close" button
/// above `owner` (dialog kind "Error"). [main thread]
void MShowError(MControl& owner, MContent const& message, MStringT<60> const& text);

/// Asks `message` in a modal window with "Yes" and "No" above `owner` (dialog kind "YesNo"), titled `title` or,
/// when it is empty, "Question"; true for "Yes" (the modal layer's answer 1), false for anything else and by
/// default. [main thread]
bool MShowYesNo(MControl& owner, MContent const& message, char, MStringT<60> const& title);
