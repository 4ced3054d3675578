#include "gui/dialogs/MDialogs.h"

#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MMessageBox.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "values/MContent.h"

void MShowEditTextMultiLineReadOnly(MControl* parent, MStringT<60> const& title, MStringT<60> const& text)
{
  // Without a window server the parent only places the window; the modal layer shows the text.
  (void)parent;
  MShowTextReadOnly(title, text);
}

void MShowInfo(MControl& owner, MContent const& content, MStringT<60> const& title)
{
  (void)owner;
  MPlatform::ShowDialog("Info", MStringDetail::EncodeUtf8(title), MStringDetail::EncodeUtf8(content.GetText()));
}

void MShowError(MControl& owner, MContent const& message, MStringT<60> const& text)
{
  (void)owner;
  std::string shown = MStringDetail::EncodeUtf8(message.GetText());
  if (!text.IsEmpty())
    shown += "\n" + MStringDetail::EncodeUtf8(text);
  MPlatform::ShowDialog("Error", "Error", shown);
}

bool MShowYesNo(MControl& owner, MContent const& message, char, MStringT<60> const& title)
{
  (void)owner;
  std::string const shown = title.IsEmpty() ? std::string("Question") : MStringDetail::EncodeUtf8(title);
  return MPlatform::ShowDialog("YesNo", shown, MStringDetail::EncodeUtf8(message.GetText())) == 1;
}
