/*
 * Encodes the texts as UTF-8 and passes them to the platform's alert and text window, keeping no
 * state of its own.
 */
#include "kernel/system/MMessageBox.h"

#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformAlert.h"

void MShowMessageBox(MStringT<60> const& text)
{
  MPlatform::ShowAlert(MStringDetail::EncodeUtf8(text));
}

void MShowTextReadOnly(MStringT<60> const& title, MStringT<60> const& text)
{
  MPlatform::ShowTextWindow(MStringDetail::EncodeUtf8(title), MStringDetail::EncodeUtf8(text));
}
