#pragma once

#include "kernel/strings/MString.h"

/// Shows the text in a modal alert with its default button and returns when the user dismisses it. On this
/// machine the platform writes the text to standard error; tests capture it with MPlatform::SetAlertHandler.
/// [main thread; blocks while shown]
void MShowMessageBox(MStringT<60> const& text);

/// Shows a long text read-only in a modal window titled `title` and returns when it is closed. On this machine the
/// platform writes both to standard error; tests capture them with MPlatform::SetTextWindowHandler. Never waits
/// headless, so callers may hold the plug-in's locks. [main thread]
void MShowTextReadOnly(MStringT<60> const& title, MStringT<60> const& text);
