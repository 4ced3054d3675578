#pragma once

// MAudioPluginInterface: the base of the host adapters. Only what the parameter registry calls exists so far: the
// adapters' own operations come with the host interface.

class MAudioPluginInterface
{
public:
  virtual ~MAudioPluginInterface() = default;
  /// Tells the host to read the parameter names again; nothing here. [main thread]
  virtual void UpdateParameterNames() {}
};
