#pragma once

// The plug-in every host adapter creates, chosen in one place: the product (the modular host's MCustomPlugin,
// made by the library's one factory, MAudioPlugin::CreatePlugin), and the creation entry the adapters share.

#include "kernel/threads/MSynchronizer.h"
#include "plugin/MAudioPlugin.h"

#include <memory>
#include <optional>

/// Creates the product plug-in; the caller owns it until an interface's SetPlugin takes it (which initialises it).
/// A construction failure has been shown as "Could not create plugin …" and passes on. [main thread; allocates]
MAudioPlugin& MCreateHostProduct(MPluginCreateParams const& params);

/// Frees a product no interface has taken.
struct MHostProductDeleter
{
  void operator()(MAudioPlugin* plugin) const noexcept;
};
using MHostProductPtr = std::unique_ptr<MAudioPlugin, MHostProductDeleter>;

/// A host's creation call from its start: holds the module lock from the module entry (MDLLEXPORTENTER with the
/// plug-in's name) until the caller is done, so a last instance released on another thread cannot destroy the
/// module before the new adapter holds its reference. [main thread]
class MHostEntryScope
{
public:
  MHostEntryScope(char const* pluginName, char const* moduleName);
  MPluginCreateParams const& Params() const noexcept { return *m_params; }

private:
  MLockerT<1> m_moduleLock;
  // Made after the module entry: the record looks the module up.
  std::optional<MPluginCreateParams> m_params;
};

/// Creates the product and the adapter `make(plugin, bound)` builds around it; `make` sets `*bound` once the
/// adapter's interface owns the plug-in. A throw before that frees the plug-in here, after it the partial adapter
/// has freed it: never twice. [main thread; allocates]
template<class Make>
auto MCreateHostAdapter(char const* pluginName, char const* moduleName, Make&& make)
{
  MHostEntryScope entry(pluginName, moduleName);
  MHostProductPtr plugin(&MCreateHostProduct(entry.Params()));
  bool bound = false;
  try
  {
    auto* adapter = make(*plugin, &bound);
    plugin.release();
    return adapter;
  }
  catch (...)
  {
    if (bound)
      plugin.release();
    throw;
  }
}
