#pragma once

#include "kernel/MString.h"

/// Shows the text in a modal alert with its default button and returns when the user dismisses it. On this
/// machine the platform writes the text to standard error; tests capture it with MPlatform::SetAlertHandler.
/// [main thread; blocks while shown]
void MShowMessageBox(MStringT<60> const& text);
