#pragma once

// MModulationProcessor: the modulation of one continuous parameter, owned by it (MParameterDoubleBase::
// EnableModulation). So far the least of it: the processor owns its depth parameter (named after the parameter it
// modulates) and lists it after that parameter; sources, domains and the output transformation come with the
// modulation subsystem, and until then GenerateModulation leaves every block as it is (modulation with no sources).
// The parameters see it through their own interface, MParameterModulation, whose settings (Enabled, Circular,
// SourceCount) it stores.

#include "kernel/MString.h"
#include "parameters/MParameterModulation.h"

#include <memory>

class MModulationManager;
class MParameterDoubleBase;
class MParameterWithGUI;
class MPlugin;
class MXmlStore;

class MModulationProcessor : public MParameterModulation
{
public:
  /// The modulation of `parameter` for `plugin` (may be null), handled by `manager`. [main thread; allocates]
  MModulationProcessor(MModulationManager& manager, MParameterWithGUI& parameter, MPlugin* plugin);
  ~MModulationProcessor() override;

  /// Adds the processor's own parameters (its depth) to the plug-in's host list under `section`, after the
  /// parameter it modulates. [main thread; allocates]
  void AddParametersToPlugin(MParameterRegistry& plugin, MStringT<60> const& section) override;

  /// Adds the parameter's modulation for `voice` to `count` ratios in place. With no sources the block stays as
  /// it is. [audio thread; no allocation]
  void GenerateModulation(MVoiceInfo const& voice, float* ratios, int count) const noexcept override
  {
    (void)voice;
    (void)ratios;
    (void)count;
  }

  /// Saves or loads the processor's settings as attributes of the store's item (the parameter's "MOD" sub-item):
  /// "Enabled" written only when off (missing loads on), "Circular" only when on, "Count" only above 0. Settings
  /// at their defaults write nothing. [main thread, under the plug-in's locks; allocates]
  void Store(MXmlStore& store) override;

  /// The manager, the modulated parameter and the plug-in it was made for. [any thread]
  MModulationManager& GetManager() const noexcept { return m_manager; }
  MParameterWithGUI& GetParameter() const noexcept { return m_parameter; }
  MPlugin* GetPlugin() const noexcept { return m_plugin; }
  /// The depth parameter: −100..+100 %, default 0, named "<parameter> - Modulation Depth", never stored on its
  /// own (the processor stores its settings with the parameter). [any thread]
  MParameterDoubleBase& GetDepth() const noexcept { return *m_depth; }

private:
  MModulationManager& m_manager;
  MParameterWithGUI& m_parameter;
  MPlugin* m_plugin;
  std::unique_ptr<MParameterDoubleBase> m_depth;
};
