#pragma once

// MEffectModule: what every effect module of the grid shares until its own processing lands: its buses, a plain
// pass-through, and the stored parameters its saved settings carry, so a graph loaded now keeps every module's
// values for the full modules to read. Each module class derives from it and names its parameters in a table.
//
// Threads: construction on the main thread; ProcessBasicPlugin on the audio thread (no allocation).

#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "plugin/MAudioPlugin.h"

#include <initializer_list>
#include <memory>
#include <vector>

class MEffectModule : public MAudioPlugin
{
public:
  /// One stored parameter of a module: its ID (also its name), its kind and, for numbers, default and range; for
  /// a list, the names (stored by name) and the default index.
  struct ParameterSpec
  {
    enum Kind
    {
      Number,
      Switch,
      List,
    };
    char const* id;
    Kind kind;
    double defaultValue;
    double minimum;
    double maximum;
    char const* const* names = nullptr;
    int nameCount = 0;
  };

  /// The core with `inputBuses` input and `outputBuses` output buses, the plug-in ID `pluginID`, and the
  /// parameters of `parameters` registered in order. [main thread; allocates]
  MEffectModule(MPluginCreateParams const& params, char const* pluginID, int inputBuses, int outputBuses,
                std::initializer_list<ParameterSpec> parameters);
  ~MEffectModule() override;

  /// Output bus b takes input bus min(b, inputs − 1) on every processed channel; without an input the outputs are
  /// cleared. [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int samples) override;

  /// The registered parameter with ID `id`, or null. [main thread]
  MParameterWithGUI* FindModuleParameter(MStringT<60> const& id) const;

  /// Marks `plugin` as a basic build: no multi-parameters, modulators or controllers of its own. The creators named
  /// "BasicInterface" call it before they hand the module out.
  static void MakeBasic(MAudioPlugin& plugin) noexcept { plugin.StructureFlags |= MAudioPlugin::Basic; }

private:
  std::vector<std::unique_ptr<MParameterWithGUI>> m_moduleParameters;
};

/// Builds a module class and hands it out as the caller's; with `basic` it is marked a basic build first. An
/// exception of the construction frees the object and passes on.
template<class T>
MAudioPlugin& MCreateEffectModule(MPluginCreateParams& params, bool basic)
{
  auto module = std::make_unique<T>(params);
  if (basic)
    MEffectModule::MakeBasic(*module);
  return *module.release();
}
