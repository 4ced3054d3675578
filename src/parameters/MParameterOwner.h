#pragma once

// What parameters need of the plug-in that owns them, declared here so the parameters never reach into the plug-in
// core above them: the plug-in core implements both interfaces (MPlugin the owner, MAudioPluginBase the registry).
// Every further call from the parameters into their plug-in extends these interfaces.

#include "kernel/strings/MString.h"

#include <memory>

class MModulationManager;
class MParameter;
class MParameterAutomationSink;
class MParameterModulation;
class MParameterWithGUI;

/// The owner of a parameter: the list of all its parameters, its "changed" mark and the modulation it gives them.
class MParameterOwner
{
public:
  /// Appends `parameter` to the list of all parameters (registration does this). [main thread; allocates]
  virtual void AddToParameterList(MParameterWithGUI& parameter) = 0;
  /// Number of parameters in that list. [main thread]
  virtual int GetParameterCount() const noexcept = 0;
  /// Parameter i of that list (0 ≤ i < GetParameterCount()). [main thread]
  virtual MParameterWithGUI* GetParameter(int i) const noexcept = 0;
  /// Raises the changed mark. [any thread, the audio thread included; lock-free, no allocation]
  virtual void SetChanged() noexcept = 0;
  /// The modulation of `parameter`, handled by `manager`, made for this owner. [main thread; allocates]
  virtual std::unique_ptr<MParameterModulation> CreateModulation(MModulationManager& manager,
                                                                 MParameterWithGUI& parameter) = 0;

protected:
  ~MParameterOwner() = default; // never deleted through the interface
};

/// The plug-in's host automation list, which parameters add themselves (and the parameters they own) to and text
/// proxies read.
class MParameterRegistry
{
public:
  /// Appends `parameter` to the host list under the host name for `section`; a parameter without an owner becomes
  /// the registry's. Returns the new entry (the registry's own type), which listens to the parameter's events once
  /// the list is initialised. [main thread; allocates]
  virtual MParameterAutomationSink* AddParameter(MParameter& parameter, MStringT<60> const& section) = 0;
  /// Entries of the host list. [main thread]
  virtual int GetAutomationCount() const noexcept = 0;
  /// The parameter of entry i. [any thread once the list is built]
  virtual MParameter* GetAutomationParameter(int i) const noexcept = 0;

protected:
  ~MParameterRegistry() = default; // never deleted through the interface
};
