#pragma once

// MPluginEditorDialogs: how the plug-in core shows a parameter's context menu and help text without naming the GUI
// above it. The GUI implements it and installs its object when its control library is linked; without one the
// menu closes with no choice and the help is not shown.

#include "kernel/containers/MList.h"
#include "plugin/MAudioPlugin.h"

class MPluginEditorDialogs
{
public:
  /// Shows `items` as a modal menu under `owner` (negative ids as separators); the chosen id, −1 for none.
  /// [main thread]
  virtual int ShowParameterMenu(MControl& owner, MList<MAudioPlugin::MPluginMenuItem, 0> const& items) = 0;
  /// Shows the help text `help` (styled mark-up, without the tag-set template) in a modal window titled "Help"
  /// over `owner`, or without an owner when it is null. [main thread]
  virtual void ShowParameterHelp(MControl* owner, MStringT<60> const& help) = 0;

  /// The installed object, or null. [any thread]
  static MPluginEditorDialogs* Get() noexcept;
  /// Installs `dialogs` (null removes it); returns the previous one. [load time or tests]
  static MPluginEditorDialogs* Install(MPluginEditorDialogs* dialogs) noexcept;

protected:
  ~MPluginEditorDialogs() = default; // never deleted through the interface
};
