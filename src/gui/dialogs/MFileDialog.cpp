#include "gui/dialogs/MFileDialog.h"

#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformFileDialog.h"

MStringT<60> MFileDialog::ShowSystemFileDialog(MControl&, char save, MStringT<60> const& title, MFileFilter*)
{
  std::string const path = MPlatform::ShowFileDialog(save != 0, MStringDetail::EncodeUtf8(title));
  return MStringDetail::DecodeUtf8Lenient(path.data(), path.size());
}
