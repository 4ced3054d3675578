/*
 * Converts the text to UTF-8 before handing it to the platform.
 */
#include "kernel/MMessageBox.h"

#include "kernel/MStringUtf8.h"
#include "platform/windowsystem/MPlatformAlert.h"

void MShowMessageBox(MStringT<60> const& text)
{
  MPlatform::ShowAlert(MStringDetail::EncodeUtf8(text));
}
