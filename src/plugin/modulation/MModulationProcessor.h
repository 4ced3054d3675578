#pragma once

// MModulationProcessor: the modulation of one continuous parameter, owned by it (MParameterDoubleBase::
// EnableModulation). So far the least of it: the processor owns its depth parameter (named after the parameter it
// modulates) and lists it after that parameter, and it applies the modulation in the parameter's domain with its
// wrap or clamp; the sources come with the modulation subsystem, and until then their sum is 0.
// The parameters see it through their own interface, MParameterModulation, whose settings (Enabled, Circular,
// SourceCount) it stores.

#include "kernel/strings/MString.h"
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

  /// Adds the voice's modulation to `count` ratios in place, then wraps (Circular) or clamps them to 0..1; in the
  /// linear frequency domain the modulation moves each ratio in Hz on the 20 Hz .. 20 kHz scale. A ratio that is
  /// not a number counts as 0. With no sources only the range is kept. [audio thread; no allocation]
  void GenerateModulation(MVoiceInfo const& voice, float* ratios, int count) const noexcept override;

  /// The voice's modulation for a block of `count` samples (ratio units, or 10000 Hz units in the linear frequency
  /// domain): the sum of the sources, 0 with none. [audio thread; no allocation]
  double GetModulationValue(MVoiceInfo const& voice, int count) const noexcept override;

  /// `ratio` moved by the voice's modulation over a block of `count` samples and kept in 0..1; unchanged while
  /// there are no sources. [audio thread; no allocation]
  double GetModulationValue(double ratio, MVoiceInfo const& voice, int count) const noexcept;

  /// Whether analog drift modulates the parameter (drift is not built yet). [any thread]
  bool IsAnalogDriftEnabled() const noexcept override { return false; }
  /// Constant over a block while no source and no drift moves it. [any thread]
  bool IsConstantAlways() const noexcept override { return SourceCount <= 0 && !IsAnalogDriftEnabled(); }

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
