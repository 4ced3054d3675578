/*
 * Builds a captionless modal window under the module's root control and opens it at the mouse
 * pointer. The constructor makes the window and sets its flags and control type; ExecuteModal then
 * sizes it, places it and returns what DoModal returns.
 */
#include "gui/controls/MWindowMenu.h"

#include "gui/controls/MWindowsModule.h"
#include "gui/windowsystem/MWindowSystem.h"

namespace
{
  // Null when the owner has no module or the module has no root control yet.
  MControl* RootOf(MControl& owner) noexcept
  {
    MWindowsModule* module = owner.GetModule();
    return module ? module->GetRootControl() : nullptr;
  }
} // namespace

MWindowMenu::MWindowMenu(MControl& owner, MStringT<60> const& id) : MControl(RootOf(owner), id)
{
  MControl* ownerWindow = owner.GetWindow().IsRoot() ? nullptr : &owner.GetWindow();
  MakeWindow(ownerWindow, MStringT<60>(), 1, {0, 0}, {1, 1}, 0);
  SetFlag2(15, false);
  SetFlag2(Flag2::MoveToScreenCenter, false);
  SetFlag2(Flag2::CloseModalOnDeactivation, false);
  SetFlag2(Flag2::AutoSaveState, false);
  SetFlag2(17, true);
  SetFlag2(Flag2::CloseModalOnDeactivation, true);
  CaptionType = MCaptionType::None;
  Initialize();
  ControlType = MControlType::Menu;
}

int MWindowMenu::ExecuteModal()
{
  DetectMinimalSize();
  MWindowSystem* system = GetWindowSystem();
  MVector2DT<int> const pointer = HasSystemWindow() && system ? system->GetMouseCursorPos() : MVector2DT<int>();
  SetMenuPosition(pointer);
  return DoModal();
}
