#include "gui/MControl.h"

MControl::~MControl() = default;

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
namespace
{
  [[maybe_unused]] bool const EditorDialogsInstalled = (MInstallGuiEditorDialogs(), true);
}
