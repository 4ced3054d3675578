#pragma once

// MWindowsModule: the GUI part of every module object. The product's module class derives from it, so its
// constructor runs before anything of the product's GUI exists and its destructor runs last. All GUI modules of the
// library share the GUI singleton MWindows::Instance: the first one makes it, the last one deletes it, under the
// style lock of MGlobalsInstance, because plug-in instances on several host threads create and destroy modules.
// So far the module and the singleton's sharing; the root control, the style and starting the GUI (InitMWindows)
// come with the controls and styles.

#include "runtime/MModule.h"

class MWindowsModule : public MModule
{
public:
  /// The module, then under the style lock: a new singleton, or one more reference on the existing one.
  /// [under the module lock; takes the style lock; allocates for the first module]
  MWindowsModule();
  /// CloseMWindows, then under the style lock: one reference less on the singleton, which the last module deletes.
  /// [under the module lock; takes the style lock]
  ~MWindowsModule() override;

  /// Closes the module's GUI: deletes its root control and releases its style (none yet). Never throws. [main
  /// thread]
  void CloseMWindows() noexcept;

  /// Where the style settings came from: 1 the module's own file, 0 the shared file, -1 none could be read; 0
  /// after construction.
  int StyleSettingsSource = 0;
  /// The module keeps its style settings in its own user data folder; true after construction.
  bool PerModuleStyleSettings = true;
  /// The style settings are saved right after the GUI starts; false after construction.
  bool SaveStyleSettingsAtStart = false;
};
