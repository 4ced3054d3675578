#pragma once

// MWindowsModule: the GUI part of every module object. The product's module class derives from it, so its
// constructor runs before anything of the product's GUI exists and its destructor runs last. All GUI modules of the
// library share the GUI singleton MWindows::Instance: the first one makes it, the last one deletes it, under the
// style lock of MGlobalsInstance, because plug-in instances on several host threads create and destroy modules.
// InitMWindows starts a module's GUI: the style item, the default style, the window system and the root control.

#include "kernel/strings/MString.h"
#include "runtime/MModule.h"

#include <functional>
#include <memory>
#include <vector>

class MControl;
class MStyle;
class MWindowSystem;
class MXmlItem;

class MWindowsModule : public MModule
{
public:
  /// The module, then under the style lock: a new singleton, or one more reference on the existing one.
  /// [under the module lock; takes the style lock; allocates for the first module]
  MWindowsModule();
  /// CloseMWindows, then under the style lock: one reference less on the singleton, which the last module deletes.
  /// [under the module lock; takes the style lock]
  ~MWindowsModule() override;

  /// Starts the module's GUI with `settings`, extra style attributes such as "MainColor0" to "MainColor3" (may be
  /// null): records a copy of the item, which the editor set-up reads back, binds `style` as the default style and
  /// `system` as the GUI's window system (both may be null, neither owned) and makes the root control. A module
  /// already started keeps what it has and uses none of the arguments. [main thread; allocates]
  void InitMWindows(MXmlItem* settings, MStyle* style, MWindowSystem* system);
  /// The default style of the module's windows, or null. [main thread]
  MStyle* GetDefaultStyle() const noexcept { return m_defaultStyle; }
  /// The root control (the parent of every window), or null before InitMWindows. [main thread]
  MControl* GetRootControl() const noexcept { return m_root.get(); }
  /// Whether InitMWindows started the GUI and CloseMWindows has not closed it since.
  bool IsGUIStarted() const noexcept { return m_started; }
  /// The top-level modal control while one runs (DoModal saves, clears and restores it), or null; not owned.
  MControl* TopLevelModal = nullptr;
  /// The style item InitMWindows recorded, or null (none given, or the GUI not started). [main thread]
  MXmlItem const* GetStyleSettingsItem() const noexcept { return m_styleSettings.get(); }

  /// Shows the help of `control` for a reason (0: the user asked; only handed on): GetHelpText shown by MShowInfo
  /// over the control's window, titled "Help"; nothing for a null control or without any help text. Every request
  /// is first recorded in HelpRequests and handed to HelpHook when set. Errors of the controls' help pass on.
  /// [main thread; allocates; runs a modal window]
  virtual void DoHelp(int reason, MControl* control);
  /// The styled mark-up of a control's help: HelpInfoTemplate, then "<p><s/>" and the "info" of the control (or of
  /// the outermost of its parents it takes its help from, flags bit 52, stopping before the window), then
  /// GetSubControlHelp and, when that is not empty, the hint about F1. Empty when neither has text.
  /// [main thread; allocates]
  static MStringT<60> GetHelpText(int reason, MControl& control);
  /// The help of a control's shown caption buttons and visible sub-controls (with flags bit 56), each as a
  /// "<p><s/><left>" paragraph; a child with flags bit 55 adds those of its own sub-controls instead, one with bit
  /// 53 its own "info". Empty when there is none. [main thread; allocates]
  static MStringT<60> GetSubControlHelp(int reason, MControl& control);
  struct HelpRequest
  {
    int Reason = 0;
    /// For comparison only: the control may be gone by the time it is read.
    MControl const* Control = nullptr;
  };
  std::vector<HelpRequest> HelpRequests;
  std::function<void(int, MControl*)> HelpHook;

  /// Closes the module's GUI: stops the GUI timer, deletes its root control and releases its style and the
  /// recorded style item. Never throws. [main thread]
  void CloseMWindows() noexcept;

  /// Where the style settings came from: 1 the module's own file, 0 the shared file, -1 none could be read; 0
  /// after construction.
  int StyleSettingsSource = 0;
  /// The module keeps its style settings in its own user data folder; true after construction.
  bool PerModuleStyleSettings = true;
  /// The style settings are saved right after the GUI starts; false after construction.
  bool SaveStyleSettingsAtStart = false;

private:
  bool m_started = false;
  std::unique_ptr<MXmlItem> m_styleSettings;
  MStyle* m_defaultStyle = nullptr;
  MWindowSystem* m_boundSystem = nullptr;
  std::unique_ptr<MControl> m_root;
};
