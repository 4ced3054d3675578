#pragma once

// Text-proxy parameters: a continuous parameter over 0..1 that controls another parameter (a parameter access
// path, a MIDI controller) and shows the controlled parameter's texts for the same knob position. Its value
// (MValueParameterTextProxy) asks the parameter for the proxy and the lock that guards the proxy choice.

#include "parameters/MParameterDouble.h"
#include "parameters/MValueTextByParameter.h"

class MParameterRegistry;
class MParameterTextProxy;

/// The value of a text-proxy parameter: asks its owning parameter for the proxy and its lock.
class MValueParameterTextProxy : public MValueTextByParameter
{
public:
  MValueParameterTextProxy() noexcept = default;

  /// The owning parameter's proxy, or null. [any thread, under GetCurrentProxyLock]
  MParameter* GetProxy() const override;
  /// The owning parameter's proxy lock, or null. [any thread]
  MSynchronizer* GetCurrentProxyLock() const override;

  /// The owning parameter (set by it at construction).
  MParameterTextProxy* Owner = nullptr;
};

class MParameterTextProxy : public MParameterDoubleT<MValueParameterTextProxy, double>
{
public:
  MParameterTextProxy() noexcept { Value.Owner = this; }

  /// The parameter whose texts are shown, or null. [any thread, under GetCurrentProxyLock]
  virtual MParameter* GetProxy() const { return nullptr; }
  /// The lock guarding the proxy choice, or null. [any thread]
  virtual MSynchronizer* GetCurrentProxyLock() const { return nullptr; }

  // The proxy's texts for the same knob position (the value is a 0..1 ratio); its own percent texts without a proxy
  // (or when the proxy is this parameter). Each holds the proxy lock, waiting. [main thread; allocates]
  MStringT<60> GetParameterValueText() const override;
  MStringT<60> GetParameterValueTextFrom01(double ratio) const override;
  double ParseParameterValueText(MStringT<60> const& text) const override;

  /// Saves the edited value under `name` when it differs from `defaultValue` by 1e-10 or more; loads the stored
  /// value (or the default), clamped into the range, as edited and processing value. [main thread; allocates]
  void StoreValue(MXmlStore& store, MStringT<60> const& name, double defaultValue);
};

/// A text proxy whose proxy is a parameter of a plug-in's host list, at an index the owner keeps.
class MParameterTextProxy_FromAudioPlugin : public MParameterTextProxy
{
public:
  /// The plug-in's host-list parameter at *ProxyIndex; null without a plug-in or an index, or outside the list.
  /// [any thread once the host list is built, under GetCurrentProxyLock]
  MParameter* GetProxy() const override;
  MSynchronizer* GetCurrentProxyLock() const override { return ProxyLock; }

  /// The plug-in whose parameter is shown; not owned.
  MParameterRegistry* ProxyPlugin = nullptr;
  /// Where the owner keeps the chosen index; not owned.
  int const* ProxyIndex = nullptr;
  /// The owner's lock over its choice; not owned.
  MSynchronizer* ProxyLock = nullptr;
};
