#pragma once

// MPluginEditorWindow: how the plug-in core closes its editor's system window without naming the GUI above it.
// The window system implements it and installs its object where it is linked; without one there is no system
// window to close.

class MAudioPlugin;

class MPluginEditorWindow
{
public:
  /// The editor of `plugin` is no longer displayed: its window is hidden, detached from its system parent and its
  /// system window destroyed; nothing when it has none. [main thread]
  virtual void CloseSystemWindow(MAudioPlugin& plugin) = 0;

  /// The installed object, or null. [any thread]
  static MPluginEditorWindow* Get() noexcept;
  /// Installs `window` (null removes it); returns the previous one. [load time or tests]
  static MPluginEditorWindow* Install(MPluginEditorWindow* window) noexcept;

protected:
  ~MPluginEditorWindow() = default; // never deleted through the interface
};
