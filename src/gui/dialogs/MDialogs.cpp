#include "gui/dialogs/MDialogs.h"

#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MMessageBox.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "plugin/presets/MPresetNaming.h"
#include "values/MContent.h"

#include <string>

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

// ---- Naming a new preset -------------------------------------------------------------------------------------------

namespace
{
  /// Over the modal layer (dialog kind "PresetName"): the prompt, a line break and the proposed name; its answer 1
  /// confirms the proposed name with no information, anything else cancels.
  struct ModalPresetNameEntry final : MPresetNameEntry
  {
    bool EnterNameAndInfo(MControl&, MStringT<60> const& title, MStringT<60> const& prompt, MStringT<60>& name,
                          MStringT<60>&) override
    {
      std::string const text = MStringDetail::EncodeUtf8(prompt) + "\n" + MStringDetail::EncodeUtf8(name);
      return MPlatform::ShowDialog("PresetName", MStringDetail::EncodeUtf8(title), text) == 1;
    }
  };

  constinit ModalPresetNameEntry PresetNameEntry;
} // namespace

void MInstallGuiPresetNameEntry() noexcept
{
  MPresetNameEntry::Install(&PresetNameEntry);
}
