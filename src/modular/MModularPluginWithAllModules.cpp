/*
 * Holds the table of module kinds and the alias pairs, and hands them to each modular host as
 * shared objects. MFillModuleRegistry is the entry point, called from the host template's
 * constructor. It fetches tables that are built on first use and then kept for the life of the
 * process, so hosts only store references to them. Two descriptor sets can exist, differing only
 * in the creators of nested modular kinds, and the host's zero-latency choice selects one.
 */
#include "modular/MModularPluginWithAllModules.h"

#include "modular/MModularPluginVariants.h"
#include "modules/MModuleDocumentation.h"
#include "modules/bandpass/MBandPass2Plugin.h"
#include "modules/crossover/MCrossoverPlugin.h"
#include "modules/distortion/MDistortionPlugin.h"
#include "modules/dynamics/MBrovanePlugin.h"
#include "modules/eqsplit/MEqSplitPlugin.h"
#include "modules/mixer/MMixerPlugin.h"
#include "modules/ratio/MRatioPlugin.h"
#include "modules/reverb/MTassidorPlugin.h"
#include "modules/spectral/MSpectralPlugins.h"
#include "modules/stereo/MStereoConversionPlugins.h"
#include "modules/volpan/MVolumePanoramaPlugin.h"

#include <iterator>
#include <memory>
#include <vector>

// Pairs with the extern template declaration in the header: other units rely on this one
// instantiation, so removing it breaks linking.
template class MModularPluginWithAllModulesT<MAudioPluginModular>;

namespace
{
  // The modules' help texts, installed at load (this unit is linked whenever the registry is), so the globals copy
  // them when the first module is created.
  [[maybe_unused]] bool const DocumentationInstalled = (MModuleDocumentation = MModulesDocumentationTable, true);
} // namespace

namespace
{
  // One registry row. Its fields are in a different order from the MPluginDescriptor constructor's
  // parameters; MakeKinds does the mapping.
  struct Kind
  {
    char const* category;
    char const* name;
    // Empty means the name serves as the identifier. "Cross" gives "Crossover" here, while "Mixer"
    // leaves it empty and is identified as "Mixer".
    char const* id;
    // Empty means the resolved identifier is used, so "Cross" is numbered from "Crossover", while
    // "VolPan" sets "Volume & Panorama" explicitly.
    char const* fullNameBase;
    int inputs;
    int outputs;
    MPluginDescriptor::Creator creator;
    // Null when the kind has no zero-latency form; the normal creator is then used in both sets.
    MPluginDescriptor::Creator zeroLatencyCreator;
  };

  // Each pair is a key followed by the text it maps to. Keys are unique but targets may repeat, as
  // "Equalizer" does. The texts must be literals because the map refers to them through
  // FromStatic.
  constexpr char const* Aliases[][2] = {
      {"AutoDynamicEq", "DynamicEq"},
      {"ChannelMatrix", "ChannelMtx"},
      {"FreeformAnalogEq", "FreeformAEq"},
      {"NoiseGenerator", "NoiseGen"},
      {"EqualizerLinearPhase", "EqualizerLP"},
      {"AutoEqualizer", "Equalizer"},
      {"AutoEq", "Equalizer"},
      {"AutoEqualizerLinearPhase", "EqualizerLP"},
      {"AutoEqLP", "EqualizerLP"},
  };

  // Kept apart from the pairs above because it fills a separate map of the host, graphAliases.
  constexpr char const* GraphAliases[][2] = {
      {"Limiter", "Saturator"},
      {"Filter", "Equalizer"},
  };

  // Row order becomes the descriptor order in every host, so moving a row shifts the indices of
  // those after it. Negative counts mean a variable number of lines: "Cross" writes a variable
  // number starting at 2, and "Mixer" reads a variable number.
  Kind const Kinds[] = {
      {"Dynamics", "Brovane", "", "", 2, 1, MBrovanePluginBasicInterface, nullptr},
      {"EQ & filters", "BandPass", "", "", 1, 1, MBandPass2PluginBasicInterface, nullptr},
      {"EQ & filters", "EqSplit", "", "", 1, 2, MEqSplitPluginBasicInterface, nullptr},
      {"Reverb & delay", "Tassidor", "", "", 1, 1, MTassidorPluginBasicInterface, nullptr},
      {"Distortion", "Distortion", "", "", 1, 1, MDistortionPluginBasicInterface, nullptr},
      {"Distortion", "DistoMB", "DistortionMB", "", 2, 1, MDistortionMBPluginInterface, nullptr},
      {"Stereo", "LR to MS", "", "", 1, 2, MLR2MSPluginBasicInterface, nullptr},
      {"Stereo", "MS to LR", "", "", 2, 1, MMS2LRPluginBasicInterface, nullptr},
      {"Stereo", "LR to L&R", "", "", 1, 2, MLR2LandRPluginBasicInterface, nullptr},
      {"Stereo", "L&R to LR", "", "", 2, 1, MLandR2LRPluginBasicInterface, nullptr},
      {"Spectral", "Morph", "", "", 2, 1, MMorphPluginBasicInterface, nullptr},
      {"Spectral", "MorphEx", "", "", 2, 1, MMorphPluginInterface, nullptr},
      {"Spectral", "Transform", "Transformer", "", 1, 1, MTransformerPluginBasicInterface, nullptr},
      {"Spectral", "TransfEx", "TransformerEx", "", 2, 1, MTransformerPluginInterface, nullptr},
      {"Building blocks", "Cross", "Crossover", "", 1, -2, MCrossoverPluginBasicInterface, nullptr},
      {"Building blocks", "Mixer", "", "", -1, 1, MMixerPluginBasicInterface, nullptr},
      {"Building blocks", "Ratio", "", "", 2, 1, MRatioPluginBasicInterface, nullptr},
      {"Building blocks", "RatioMB", "", "", 2, 1, MRatioMBPluginInterface, nullptr},
      {"Modular", "Modular", "", "", 2, 1, TessarinPluginBasicInterface,
       TessarinZeroLatencyPluginWithSideChainBasicInterface},
      {"Modular", "Modular16", "", "", 2, 1, Tessarin16PluginBasicInterface, Tessarin16ZeroLatencyPluginBasicInterface},
      {"Modular", "Modular32", "", "", 2, 1, Tessarin32PluginBasicInterface, Tessarin32ZeroLatencyPluginBasicInterface},
      {"Modular", "ModularEx", "", "", 2, 1, TessarinPluginInterface, nullptr},
      {"Utility", "VolPan", "", "Volume & Panorama", 1, 1, MVolumePanoramaPluginBasicInterface, nullptr},
  };

  /// The registry's kinds with the given creators of the nested modular kinds, made once per process and never
  /// changed or freed, so every host lists the same objects. The texts stay literals: copies made on any thread share
  /// no counted storage.
  std::vector<MPluginDescriptor>* MakeKinds(bool zeroLatencyModules)
  {
    // Held by a smart pointer until complete, so an exception while filling frees the partial set.
    auto kinds = std::make_unique<std::vector<MPluginDescriptor>>();
    kinds->reserve(std::size(Kinds));
    for (Kind const& kind : Kinds)
    {
      // For the zero-latency set, "Modular16" switches to its second creator, while "ModularEx",
      // whose second creator is null, keeps TessarinPluginInterface.
      MPluginDescriptor::Creator creator =
          zeroLatencyModules && kind.zeroLatencyCreator ? kind.zeroLatencyCreator : kind.creator;
      // The four texts have the same type, so a swapped pair would still compile; the order must
      // be name, identifier, full-name base, category. The final zero leaves MIDI input off at the
      // start for every kind.
      kinds->emplace_back(MStringT<60>::FromStatic(kind.name), MStringT<60>::FromStatic(kind.id),
                          MStringT<60>::FromStatic(kind.fullNameBase), MStringT<60>::FromStatic(kind.category), creator,
                          kind.inputs, kind.outputs, char(0));
    }
    return kinds.release();
  }

  /// The alias table of `Pairs`, made once per process and never changed or freed.
  template<auto const& Pairs>
  MHashMapStringToString const& SharedAliases()
  {
    // Each Pairs argument instantiates its own function and so its own static table.
    // Initialization is thread-safe, and if it throws, the next call tries again.
    static MHashMapStringToString const* const table = []
    {
      auto made = std::make_unique<MHashMapStringToString>();
      for (auto const& pair : Pairs)
        made->Add(MStringT<60>::FromStatic(pair[0]), MStringT<60>::FromStatic(pair[1]));
      return made.release();
    }();
    return *table;
  }

  // The two statics sit in separate branches, so a set is built only when a host first asks for
  // it.
  std::vector<MPluginDescriptor>& SharedKinds(bool zeroLatencyModules)
  {
    if (zeroLatencyModules)
    {
      static std::vector<MPluginDescriptor>* const zeroLatency = MakeKinds(true);
      return *zeroLatency;
    }
    static std::vector<MPluginDescriptor>* const normal = MakeKinds(false);
    return *normal;
  }
} // namespace

// Hosts keep the addresses of the vector's elements. That works because each vector is complete
// before it is returned; adding a kind to it later could move the elements and leave every host
// with dangling pointers.
void MFillModuleRegistry(MAudioPluginModularBase& host, bool zeroLatencyModules)
{
  host.aliases.Share(SharedAliases<Aliases>());
  host.graphAliases.Share(SharedAliases<GraphAliases>());
  for (MPluginDescriptor& kind : SharedKinds(zeroLatencyModules))
    host.descriptors.AddShared(kind);
}
