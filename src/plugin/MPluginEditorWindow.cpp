/*
 * Holds the installed window object in one atomic pointer and uses it when a plug-in's editor
 * stops being displayed.
 */
#include "plugin/MPluginEditorWindow.h"

#include "plugin/MAudioPlugin.h"

#include <atomic>

namespace
{
  constinit std::atomic<MPluginEditorWindow*> Installed{nullptr};
}

MPluginEditorWindow* MPluginEditorWindow::Get() noexcept
{
  return Installed.load(std::memory_order_acquire);
}

MPluginEditorWindow* MPluginEditorWindow::Install(MPluginEditorWindow* window) noexcept
{
  return Installed.exchange(window, std::memory_order_acq_rel);
}

void MAudioPlugin::SetPluginWindowDisplayed(char displayed)
{
  // Written before the close call, so the window object already finds the editor marked as not
  // displayed.
  GetRootRecord().SetWindowDisplayed(displayed);
  // A closed editor also loses its system window.
  if (!displayed)
    if (MPluginEditorWindow* window = MPluginEditorWindow::Get())
      window->CloseSystemWindow(*this);
}
