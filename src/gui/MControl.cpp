#include "gui/MControl.h"

#include "gui/MLayout.h"
#include "platform/windowsystem/MPlatformInput.h"

MControl::MControl() = default;

MControl::MControl(MControl* parent, MStringT<60> const& name) : m_parent(parent), m_name(name) {}

MControl::~MControl() = default;

MControl& MControl::GetTopLevel() noexcept
{
  MControl* control = this;
  while (control->m_parent)
    control = control->m_parent;
  return *control;
}

MControl* MControl::AdoptChild(std::unique_ptr<MControl> child)
{
  m_children.push_back(std::move(child));
  return m_children.back().get();
}

bool MControl::AcceptFiles(MStringList&)
{
  return false;
}

void MControl::ExecuteOnChange()
{
  MOnNotifyParams params;
  params.Sender = this;
  OnChange.ExecuteOnce(MEventProcessor::Global, params);
}

MLayoutSide& MLayoutSide::Create(MControl& owner, MSide::Enum side)
{
  auto layout = std::unique_ptr<MLayoutSide>(new MLayoutSide(owner, side));
  MLayoutSide& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}

void MControl::OnPerformActualise(MOnNotifyParams&)
{
  Invalidate();
}

void MControl::Invalidate()
{
  ++m_invalidateCount;
}

void MControl::SetEnabled(char enabled)
{
  bool on = enabled != 0;
  if (on == m_enabled)
    return;
  m_enabled = on;
  Invalidate();
}

bool MControl::SetVisible(char visible)
{
  bool on = visible != 0;
  if (on == m_visible)
    return false;
  m_visible = on;
  Invalidate();
  return true;
}

void MControl::ExecuteOnChangeImmediately()
{
  MOnNotifyParams params;
  params.Sender = this;
  OnChange.ExecuteImmediately(params);
}

// The plug-in core's parameter menus reach the GUI through this; installing it here links it wherever controls are.
void MInstallGuiEditorDialogs() noexcept;
// Text parameters make their editors through this, installed likewise.
void MInstallGuiTextEditors() noexcept;
namespace
{
  [[maybe_unused]] bool const EditorDialogsInstalled = (MInstallGuiEditorDialogs(), MInstallGuiTextEditors(), true);
}

int MControl::GetButtons() noexcept
{
  return MPlatform::GetButtons();
}
