#pragma once

// MParameterExt: the base of a set of parameters that a plug-in lists for the host as one block (oscillator,
// envelope, ADSR and equalizer parameter sets).

#include "kernel/events/MEvent.h"

class MParameterRegistry;

class MParameterExt : public MEventTarget
{
public:
  /// Leaves every event the set's handlers are in.
  ~MParameterExt() override = default;
  /// Lists the set's parameters on `plugin`'s host list. [main thread; allocates]
  virtual void AddParametersToPlugin(MParameterRegistry& plugin) = 0;

  /// Copied into the number (MParameter::Number) of every parameter the set makes.
  int InheritedNumber = 0;
  /// Copied into HostAutomatable of every parameter the set makes.
  bool InheritedHostSwitch = false;
};
