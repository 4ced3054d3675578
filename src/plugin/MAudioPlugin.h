#pragma once

// MAudioPlugin: the plug-in class that hosts create. Today it adds the start of the whole-state store on top of the
// parameter registry; set-up, processing, undo and the rest of the state come with the plug-in core.

#include "plugin/MAudioPluginBase.h"

class MAudioPlugin : public MAudioPluginBase
{
public:
  MAudioPlugin() = default;
  ~MAudioPlugin() override = default;

  /// Saves or loads the plug-in's state on the store's current item: first, as MPlugin::Store, the "#" marker and
  /// every registered storable parameter, then the rest of the plug-in's state (none yet). Takes no lock of its own:
  /// callers hold the plug-in's locks. [main or host thread; allocates]
  void Store(MXmlStore& store) override;
};
