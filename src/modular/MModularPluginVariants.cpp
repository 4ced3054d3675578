/*
 * Layers constructors to build the modular variants: the templated base fills the module registry
 * first, then each class assigns its ID, line count, buses and flags, and a derived constructor
 * may override what its base set. For nested instances InitializePluginFeatures later replaces two
 * of the counts. The creators at the end all go through Make and differ only in class, line count
 * and the basic flag. The registry holds pointers to most of them, which is how one modular host
 * can sit inside another's grid.
 */
#include "modular/MModularPluginVariants.h"

#include "plugin/MPluginShared.h"

#include <memory>

namespace
{
  /// Core switches of the second feature word (HostingFlags) that the variants set or clear.
  constexpr std::uint64_t MultiParametersInSecondEditorMode = std::uint64_t(1) << 14;
  constexpr std::uint64_t ZeroLatencyClearedSwitch = std::uint64_t(1) << 4;
  constexpr std::uint64_t ModulatorFeedbackChannel = std::uint64_t(1) << 8;

  // The basic flag is set only after T's constructor has returned, so no constructor in the chain
  // can depend on it.
  template<class T, class... Args>
  MAudioPlugin& Make(bool basic, Args&&... args)
  {
    auto plugin = std::make_unique<T>(std::forward<Args>(args)...);
    if (basic)
      plugin->StructureFlags |= MAudioPlugin::Basic;
    // Ownership leaves the smart pointer here; the caller must delete the object behind the
    // reference.
    return *plugin.release();
  }
} // namespace

// ---- TessarinPlugin ------------------------------------------------------------------------------------------------

TessarinPlugin::TessarinPlugin(MPluginCreateParams& params, char variantFlag, int size)
    : MModularPluginWithAllModulesT<MAudioPluginModular>(params, variantFlag, 0)
{
  InitializePluginID(MStringT<60>("Tessarin"), MStringT<60>());
  // Line and modulator counts are assigned after the base constructor has run, so they replace
  // whatever defaults it left.
  LineCount = size;
  MultiParameterCount = 32;
  LFOCount = 4;
  HostingFlags |= MultiParametersInSecondEditorMode;
  fxOptions |= fxMeters;
  InputBuses = CurrentInputBuses = 2;
}

TessarinPlugin::~TessarinPlugin() = default;

void TessarinPlugin::InitializePluginFeatures()
{
  if (HasPluginFlag(SubPlugin))
  {
    // The shared definition wins over the counts from the constructors, for example over 32 and 4.
    // The basic forms use this class too, so they take the same counts when nested.
    MPluginShared::DefinitionFlags const& definition = GetRootRecord().Definition;
    LFOCount = definition.ModularExMods;
    MultiParameterCount = definition.ModularExMPs;
  }
  // Runs last so that the base's step already sees the replaced counts.
  MModularPluginWithAllModulesT<MAudioPluginModular>::InitializePluginFeatures();
}

void TessarinPlugin::FinalizePluginFeatures()
{
  // Clearing first keeps a repeated call from listing the inputs twice.
  gridInputNames.Clear();
  gridInputNames.Add(MStringT<60>("Input"));
  if (InputBuses >= 2)
    gridInputNames.Add(sideChainName);
  MModularPluginWithAllModulesT<MAudioPluginModular>::FinalizePluginFeatures();
}

Tessarin1Plugin::Tessarin1Plugin(MPluginCreateParams& params) : TessarinPlugin(params, 1, 6)
{
  // These assignments run after TessarinPlugin's constructor and override its 32 multi-parameters
  // and 4 modulators with 100 and 16; its 6 lines, two input buses and meters stay.
  ControllerCount = 128;
  MultiParameterCount = 100;
  MultiParameterCountFull = 128;
  MultiParameterIDLimit = 2147483647;
  LFOCount = 16;
  HostingFlags |= ModulatorFeedbackChannel | SuppressSynchronizePhase;
  // Hosts see the multi-parameters alone: every other parameter loses its host mark once the set is built.
  FeatureSwitches |= HasSinc | HasSynchronizePhase | OnlyMultiParametersVisible;
}

Tessarin1Plugin::~Tessarin1Plugin() = default;

// ---- The zero-latency branch
// -----------------------------------------------------------------------------------------

TessarinZeroLatencyPlugin::TessarinZeroLatencyPlugin(MPluginCreateParams& params, int size)
    : MModularPluginWithAllModulesT<MAudioPluginModular>(params, 1, 1)
{
  InitializePluginID(MStringT<60>("Tessarin"), MStringT<60>());
  // The first name derived from the ID names this edition; the visual name stays the ID.
  SetFurtherName(0, MStringT<60>("TessarinCreative"));
  LineCount = size;
  fxOptions |= fxMeters;
  // Clears this one bit and leaves the base's other hosting switches as they were.
  HostingFlags &= ~ZeroLatencyClearedSwitch;
  gridInputNames.Add(MStringT<60>("Input"));
  InputBuses = CurrentInputBuses = 1;
}

TessarinZeroLatencyPlugin::~TessarinZeroLatencyPlugin() = default;

TessarinZeroLatencyPluginWithSideChain::TessarinZeroLatencyPluginWithSideChain(MPluginCreateParams& params, int size)
    : TessarinZeroLatencyPlugin(params, size)
{
  // The base constructor has already added "Input", so this name lands at index 1, matching the
  // second bus.
  gridInputNames.Add(MStringT<60>("Side-chain"));
  InputBuses = CurrentInputBuses = 2;
}

TessarinZeroLatencyPluginWithSideChain::~TessarinZeroLatencyPluginWithSideChain() = default;

// ---- Creators ----------------------------------------------------------------------------------------------------

MAudioPlugin& TessarinPluginInterface(MPluginCreateParams& params)
{
  return Make<TessarinPlugin>(false, params, char(1), 6);
}

MAudioPlugin& TessarinPluginBasicInterface(MPluginCreateParams& params)
{
  return Make<TessarinPlugin>(true, params, char(1), 6);
}

MAudioPlugin& Tessarin16PluginBasicInterface(MPluginCreateParams& params)
{
  return Make<TessarinPlugin>(true, params, char(1), 16);
}

MAudioPlugin& Tessarin32PluginBasicInterface(MPluginCreateParams& params)
{
  return Make<TessarinPlugin>(true, params, char(1), 32);
}

MAudioPlugin& TessarinZeroLatencyPluginWithSideChainBasicInterface(MPluginCreateParams& params)
{
  return Make<TessarinZeroLatencyPluginWithSideChain>(true, params, 6);
}

MAudioPlugin& Tessarin16ZeroLatencyPluginBasicInterface(MPluginCreateParams& params)
{
  return Make<TessarinZeroLatencyPluginWithSideChain>(true, params, 16);
}

MAudioPlugin& Tessarin32ZeroLatencyPluginBasicInterface(MPluginCreateParams& params)
{
  return Make<TessarinZeroLatencyPluginWithSideChain>(true, params, 32);
}
