// The module kinds: descriptors, the registry with its aliases, and the least module classes its creators make.

#include "ModularTestModules.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "modular/MModularPluginVariants.h"
#include "modular/MModularPluginWithAllModules.h"
#include "modular/MProductData.h"
#include "modules/MModuleCreation.h"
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
#include "plugin/modulation/MModulationProcessor.h"
#include "runtime/MGlobals.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

using namespace ModularTesting;

namespace
{
  /// The module's registered parameter stored under `id`, whichever class the module is; null when it has none.
  MParameterWithGUI* FindModuleParameter(MAudioPlugin& module, char const* id)
  {
    // The text is converted once, before the loop, and INT_MAX lifts the length limit, so whole
    // ids are compared and "Ratio" does not match a longer id that starts the same way.
    MStringT<60> const wanted(id);
    for (int i = 0; i < module.GetParameterCount(); ++i)
      if (MStringT<60>::CompareStrings(module.GetParameter(i)->ID, 0, wanted, 0, INT_MAX) == 0)
        return module.GetParameter(i);
    return nullptr;
  }

  using Registry = MModularPluginWithAllModulesT<MAudioPluginModular>;

  // Gives each test a complete registry grid with the life cycle a plug-in needs: constructed,
  // initialised, used, and destroyed in that order. Modules placed in the grid live no longer than
  // the Host.
  struct Host
  {
    explicit Host(bool zeroLatency = false) : params("ModularTest", ""), grid(params, 1, char(zeroLatency))
    {
      grid.InitializePlugin();
    }
    // DestroyPlugin has to run while the grid is still a complete object, that is before its own
    // destructor, which follows when the members are destroyed.
    ~Host() { grid.DestroyPlugin(); }
    // Declared before the grid, whose constructor receives it; swapping the two members would hand
    // over an object that is not yet constructed.
    MPluginCreateParams params;
    Registry grid;
  };

  // One expected descriptor. A null zeroLatency means that the kind uses the same creator in both
  // sorts of host. Negative bus counts are compared as they stand: the Mixer's −1 gives a module
  // with one input bus, and the Crossover's −2 gives one with two output buses.
  struct KindRow
  {
    char const* category;
    char const* name;
    char const* id;
    char const* base;
    int inputs;
    int outputs;
    MPluginDescriptor::Creator creator;
    MPluginDescriptor::Creator zeroLatency;
  };

  // The order of the rows is part of the check, and other tests use the positions as numbers: 5 is
  // DistoMB, 12 Transform, 13 TransfEx, 16 Ratio, 18 Modular and 22 VolPan. Inserting or moving a
  // row means updating those indices as well.
  std::vector<KindRow> const Table = {
      {"Dynamics", "Brovane", "Brovane", "Brovane", 2, 1, MBrovanePluginBasicInterface, nullptr},
      {"EQ & filters", "BandPass", "BandPass", "BandPass", 1, 1, MBandPass2PluginBasicInterface, nullptr},
      {"EQ & filters", "EqSplit", "EqSplit", "EqSplit", 1, 2, MEqSplitPluginBasicInterface, nullptr},
      {"Reverb & delay", "Tassidor", "Tassidor", "Tassidor", 1, 1, MTassidorPluginBasicInterface, nullptr},
      {"Distortion", "Distortion", "Distortion", "Distortion", 1, 1, MDistortionPluginBasicInterface, nullptr},
      {"Distortion", "DistoMB", "DistortionMB", "DistortionMB", 2, 1, MDistortionMBPluginInterface, nullptr},
      {"Stereo", "LR to MS", "LR to MS", "LR to MS", 1, 2, MLR2MSPluginBasicInterface, nullptr},
      {"Stereo", "MS to LR", "MS to LR", "MS to LR", 2, 1, MMS2LRPluginBasicInterface, nullptr},
      {"Stereo", "LR to L&R", "LR to L&R", "LR to L&R", 1, 2, MLR2LandRPluginBasicInterface, nullptr},
      {"Stereo", "L&R to LR", "L&R to LR", "L&R to LR", 2, 1, MLandR2LRPluginBasicInterface, nullptr},
      {"Spectral", "Morph", "Morph", "Morph", 2, 1, MMorphPluginBasicInterface, nullptr},
      {"Spectral", "MorphEx", "MorphEx", "MorphEx", 2, 1, MMorphPluginInterface, nullptr},
      {"Spectral", "Transform", "Transformer", "Transformer", 1, 1, MTransformerPluginBasicInterface, nullptr},
      {"Spectral", "TransfEx", "TransformerEx", "TransformerEx", 2, 1, MTransformerPluginInterface, nullptr},
      {"Building blocks", "Cross", "Crossover", "Crossover", 1, -2, MCrossoverPluginBasicInterface, nullptr},
      {"Building blocks", "Mixer", "Mixer", "Mixer", -1, 1, MMixerPluginBasicInterface, nullptr},
      {"Building blocks", "Ratio", "Ratio", "Ratio", 2, 1, MRatioPluginBasicInterface, nullptr},
      {"Building blocks", "RatioMB", "RatioMB", "RatioMB", 2, 1, MRatioMBPluginInterface, nullptr},
      {"Modular", "Modular", "Modular", "Modular", 2, 1, TessarinPluginBasicInterface,
       TessarinZeroLatencyPluginWithSideChainBasicInterface},
      {"Modular", "Modular16", "Modular16", "Modular16", 2, 1, Tessarin16PluginBasicInterface,
       Tessarin16ZeroLatencyPluginBasicInterface},
      {"Modular", "Modular32", "Modular32", "Modular32", 2, 1, Tessarin32PluginBasicInterface,
       Tessarin32ZeroLatencyPluginBasicInterface},
      {"Modular", "ModularEx", "ModularEx", "ModularEx", 2, 1, TessarinPluginInterface, TessarinPluginInterface},
      {"Utility", "VolPan", "VolPan", "Volume & Panorama", 1, 1, MVolumePanoramaPluginBasicInterface, nullptr},
  };
} // namespace

// The fallback works in two steps: an empty id takes the name, and an empty base then takes the
// resulting id. "DistoMB" with the id "DistortionMB" and no base therefore gets "DistortionMB" as
// its base, and not its own name.
TEST(MPluginDescriptor, EmptyTextsFallBack)
{
  struct Case
  {
    char const* name;
    char const* id;
    char const* base;
    char const* expectedID;
    char const* expectedBase;
  };
  for (Case c :
       {Case{"Mixer", "", "", "Mixer", "Mixer"}, Case{"DistoMB", "DistortionMB", "", "DistortionMB", "DistortionMB"},
        Case{"VolPan", "", "Volume & Panorama", "VolPan", "Volume & Panorama"}, Case{"A", "B", "C", "B", "C"}})
  {
    MPluginDescriptor d(MStringT<60>(c.name), MStringT<60>(c.id), MStringT<60>(c.base), MStringT<60>("X"),
                        TestModuleCreator, -1, -2, 1);
    EXPECT_EQ(Text(d.name), c.name);
    EXPECT_EQ(Text(d.id), c.expectedID) << c.name;
    EXPECT_EQ(Text(d.fullNameBase), c.expectedBase) << c.name;
    // Negative counts are stored unchanged; the descriptor neither clamps nor interprets them.
    EXPECT_EQ(d.inputCount, -1);
    EXPECT_EQ(d.outputCount, -2);
    EXPECT_EQ(d.midiInput, 1);
    EXPECT_EQ(d.factory, &TestModuleCreator);
  }
}

TEST(MModuleRegistry, HoldsEveryKindInOrder)
{
  for (bool zeroLatency : {false, true})
  {
    Host host(zeroLatency);
    // A fatal check, because the loop below indexes the host's list by the table's positions and
    // would run past the end of a shorter one.
    ASSERT_EQ(host.grid.descriptors.GetCount(), int(Table.size()));
    for (std::size_t i = 0; i < Table.size(); ++i)
    {
      KindRow const& row = Table[i];
      MPluginDescriptor const& d = *host.grid.descriptors[int(i)];
      EXPECT_EQ(Text(d.category), row.category) << i;
      EXPECT_EQ(Text(d.name), row.name) << i;
      EXPECT_EQ(Text(d.id), row.id) << i;
      EXPECT_EQ(Text(d.fullNameBase), row.base) << i;
      EXPECT_EQ(d.inputCount, row.inputs) << i;
      EXPECT_EQ(d.outputCount, row.outputs) << i;
      EXPECT_EQ(d.midiInput, 0) << i;
      // The zero-latency host picks the zero-latency creators of the nested kinds, by identity.
      EXPECT_EQ(d.factory, zeroLatency && row.zeroLatency ? row.zeroLatency : row.creator) << row.name;
    }
    EXPECT_EQ(host.grid.aliases.GetCount(), 9);
    EXPECT_EQ(host.grid.graphAliases.GetCount(), 2);
    // Asks in lower case for a key that the other tests write as "AutoEqLP". The target comes back
    // with its own spelling. An alias may point to a kind that is not registered, as "EqualizerLP"
    // does here.
    MStringT<60> const* target = host.grid.aliases.Get(MStringT<60>("autoeqlp"));
    ASSERT_NE(target, nullptr) << "keys ignore ASCII case";
    EXPECT_EQ(Text(*target), "EqualizerLP");
    // Graph aliases form a separate list with targets of their own, so a key found here says
    // nothing about the ordinary aliases.
    ASSERT_NE(host.grid.graphAliases.Get(MStringT<60>("Filter")), nullptr);
    EXPECT_EQ(Text(*host.grid.graphAliases.Get(MStringT<60>("Filter"))), "Equalizer");
  }
}

TEST(MModuleRegistry, LookUpByIDNameBaseAndAlias)
{
  Host host;
  auto& grid = host.grid;
  struct Case
  {
    char const* text;
    int index; // −1: none
  };
  // Id, name and base all lead to the same descriptor, whatever the letter case. "AutoEqLP" gives
  // none although the alias exists, because its target is not in the registry, and an empty text
  // matches nothing.
  for (Case c : {Case{"TransformerEx", 13}, Case{"TransfEx", 13}, Case{"transformerex", 13}, Case{"Transformer", 12},
                 Case{"Transform", 12}, Case{"DistortionMB", 5}, Case{"DistoMB", 5}, Case{"Volume & Panorama", 22},
                 Case{"VOLPAN", 22}, Case{"AutoEqLP", -1}, Case{"Equalizer", -1}, Case{"", -1}, Case{"Nothing", -1}})
  {
    MPluginDescriptor* found = grid.GetPluginDescriptorByID(MStringT<60>(c.text));
    if (c.index < 0)
    {
      EXPECT_EQ(found, nullptr) << c.text;
    }
    else
      EXPECT_EQ(found, grid.descriptors[c.index]) << c.text;
  }

  // An ID match wins over another kind's name match.
  auto* shadow = new MPluginDescriptor(MStringT<60>("Ratio"), MStringT<60>("Shadow"), MStringT<60>(), MStringT<60>("X"),
                                       TestModuleCreator, 1, 1, 0);
  // The new kind bears the name "Ratio" and stands first in the list, so a search that took the
  // first match of any sort would return it. The insertion also moves the real Ratio from position
  // 16 to 17.
  grid.descriptors.Insert(0, shadow);
  EXPECT_EQ(grid.GetPluginDescriptorByID(MStringT<60>("Ratio")), grid.descriptors[17]);
  EXPECT_EQ(grid.GetPluginDescriptorByID_(MStringT<60>("Shadow")), shadow);

  // Chains: to a registered kind in two steps; a cycle yields null; the plain look-up ignores aliases.
  grid.aliases.Add(MStringT<60>("OldCross"), MStringT<60>("Older"));
  // Completes a chain of two steps: OldCross leads to Older, and Older to Cross, which is the name
  // and not the id of the Crossover kind.
  grid.aliases.Add(MStringT<60>("Older"), MStringT<60>("Cross"));
  // The first half of a loop between two aliases. A look-up that followed aliases without a limit
  // would not return from it.
  grid.aliases.Add(MStringT<60>("Ping"), MStringT<60>("Pong"));
  grid.aliases.Add(MStringT<60>("Pong"), MStringT<60>("Ping"));
  // Keys ignore case, so "Self" pointing to "self" is a cycle of length one even though the two
  // texts differ.
  grid.aliases.Add(MStringT<60>("Self"), MStringT<60>("self"));
  EXPECT_EQ(grid.GetPluginDescriptorByID(MStringT<60>("OldCross")),
            grid.GetPluginDescriptorByID_(MStringT<60>("Crossover")));
  EXPECT_EQ(grid.GetPluginDescriptorByID(MStringT<60>("Ping")), nullptr);
  EXPECT_EQ(grid.GetPluginDescriptorByID(MStringT<60>("Self")), nullptr);
  // The variant with the trailing underscore searches the registered kinds alone. The expected
  // side of the chain check above uses it for that reason: it cannot be led astray by the alias
  // being tested.
  EXPECT_EQ(grid.GetPluginDescriptorByID_(MStringT<60>("OldCross")), nullptr);
}

TEST(MModuleRegistry, HostsListOneSetOfKindsAndOwnWhatTheyAdd)
{
  MPluginDescriptor const* first = nullptr;
  {
    Host gone;
    // Only the pointer is kept when this host goes away. It is read again below, which is valid
    // solely because the shared descriptors are not owned by any one host.
    first = gone.grid.descriptors[0];
  }
  // The kinds outlive the host that listed them first: a later host lists the same objects, still readable.
  Host a;
  Host b;
  Host zero(true);
  ASSERT_EQ(a.grid.descriptors.GetCount(), int(Table.size()));
  EXPECT_EQ(a.grid.descriptors[0], first);
  EXPECT_EQ(Text(first->name), "Brovane");
  // Compares addresses and not texts, so two equal but separately built lists would fail.
  for (int i = 0; i < b.grid.descriptors.GetCount(); ++i)
    EXPECT_EQ(a.grid.descriptors[i], b.grid.descriptors[i]) << i;
  // The zero-latency hosts have a set of their own, whose nested modular kinds make zero-latency hosts.
  EXPECT_NE(a.grid.descriptors[18], zero.grid.descriptors[18]);
  // Position 18 is the Modular row, a kind whose creator depends on the host. A single shared set
  // could not serve both sorts of host, since one descriptor holds one factory.
  EXPECT_EQ(zero.grid.descriptors[18]->factory, &TessarinZeroLatencyPluginWithSideChainBasicInterface);
  EXPECT_EQ(a.grid.descriptors[18]->factory, &TessarinPluginBasicInterface);

  // What one host adds is its own (freed with its list) and leaves the others' lists as they were.
  auto* added = new MPluginDescriptor(MStringT<60>("Added"), MStringT<60>(), MStringT<60>(), MStringT<60>("X"),
                                      TestModuleCreator, 1, 1, 0);
  // Inserting at the front shifts the shared kinds by one in this host's list, so the descriptor
  // that was at 0 is expected at 1.
  a.grid.descriptors.Insert(0, added);
  a.grid.descriptors.Add(new MPluginDescriptor(MStringT<60>("Last"), MStringT<60>(), MStringT<60>(), MStringT<60>("X"),
                                               TestModuleCreator, 1, 1, 0));
  ASSERT_EQ(a.grid.descriptors.GetCount(), int(Table.size()) + 2);
  EXPECT_EQ(a.grid.descriptors[0], added);
  EXPECT_EQ(a.grid.descriptors[1], first);
  // With 23 shared kinds plus two of its own, the last position is 24.
  EXPECT_EQ(Text(a.grid.descriptors[int(Table.size()) + 1]->name), "Last");
  EXPECT_EQ(a.grid.GetPluginDescriptorByID(MStringT<60>("Added")), added);
  // The other host must keep both its count and its look-up results; a change written into the
  // shared set would appear here.
  EXPECT_EQ(b.grid.descriptors.GetCount(), int(Table.size()));
  EXPECT_EQ(b.grid.GetPluginDescriptorByID(MStringT<60>("Added")), nullptr);

  // The same for aliases: one host's own come before the shared ones (and may replace one) for that host alone.
  a.grid.aliases.Add(MStringT<60>("OldAdded"), MStringT<60>("Added"));
  // Reuses a key that the shared aliases already hold. The host's own entry is searched first, so
  // "autoeq" leads to VolPan here, while the other host still gets "Equalizer".
  a.grid.aliases.Add(MStringT<60>("AutoEq"), MStringT<60>("VolPan"));
  a.grid.graphAliases.Add(MStringT<60>("Gate"), MStringT<60>("Brovane"));
  EXPECT_EQ(a.grid.GetPluginDescriptorByID(MStringT<60>("OldAdded")), added);
  EXPECT_EQ(a.grid.GetPluginDescriptorByID(MStringT<60>("autoeq")),
            a.grid.GetPluginDescriptorByID_(MStringT<60>("VolPan")));
  EXPECT_EQ(a.grid.GetPluginDescriptorByID(MStringT<60>("AutoEqLP")), nullptr) << "the shared aliases still answer";
  // The null descriptor above would also fit a lost alias, since the target is not registered.
  // Reading the alias directly shows that it is still there.
  ASSERT_NE(a.grid.aliases.Get(MStringT<60>("AutoEqLP")), nullptr);
  EXPECT_EQ(Text(*a.grid.aliases.Get(MStringT<60>("AutoEqLP"))), "EqualizerLP");
  EXPECT_EQ(b.grid.aliases.Get(MStringT<60>("OldAdded")), nullptr);
  EXPECT_EQ(Text(*b.grid.aliases.Get(MStringT<60>("AutoEq"))), "Equalizer");
  EXPECT_EQ(b.grid.graphAliases.Get(MStringT<60>("Gate")), nullptr);
  // Counting once more proves that the additions did not end up in the shared lists, not even
  // under keys that the checks above do not ask for.
  EXPECT_EQ(b.grid.aliases.GetCount(), 9);
  EXPECT_EQ(b.grid.graphAliases.GetCount(), 2);
}

TEST(MModuleRegistry, FullNamesComeFromTheBase)
{
  Host host;
  auto& grid = host.grid;
  auto* d = grid.GetPluginDescriptorByID(MStringT<60>("DistoMB"));
  ASSERT_NE(d, nullptr);
  // Two modules of the same kind go into neighbouring cells, because the number in the full name
  // depends on what the grid already holds.
  auto* first = grid.PutPlugin(MVector2DT<int>(0, 0), *d, 0);
  auto* second = grid.PutPlugin(MVector2DT<int>(0, 1), *d, 0);
  EXPECT_EQ(Text(first->id), "DistortionMB");
  EXPECT_EQ(Text(first->name), "DistoMB");
  // The full name is built from the descriptor's base and a running number, not from the short
  // name: "DistortionMB 1" and not "DistoMB 1".
  EXPECT_EQ(Text(first->fullName), "DistortionMB 1");
  EXPECT_EQ(Text(second->fullName), "DistortionMB 2");
  auto* volPan = grid.PutPlugin(MVector2DT<int>(1, 0), *grid.GetPluginDescriptorByID(MStringT<60>("VolPan")), 0);
  // Numbering starts again at 1 for a different base, although two modules are already in the
  // grid.
  EXPECT_EQ(Text(volPan->fullName), "Volume & Panorama 1");
  auto* reverb = grid.PutPlugin(MVector2DT<int>(2, 0), *grid.GetPluginDescriptorByID(MStringT<60>("Tassidor")), 0);
  EXPECT_EQ(Text(reverb->fullName), "Tassidor 1");
}

// The topmost grid owns the modulation manager its instrument settings hold, and every plug-in placed under it shares
// the record. Under a grid that runs per voice, the reverb's Dry/Wet and Gain get modulation processors bound to
// that manager when the module registers its parameters; under an effect grid (the product's case) they get none.
TEST(MModuleRegistry, PlacedModulesShareTheHostsModulationManager)
{
  for (bool perVoice : {false, true})
  {
    SCOPED_TRACE(perVoice);
    Host host;
    auto& grid = host.grid;
    MModulationManager* const manager = &grid.GetModulationManager();
    // A topmost grid must have a record of its own. Writing its manager into the static default
    // would leak it into every plug-in that still uses the default.
    ASSERT_NE(grid.InstrumentSettings, &MAudioPlugin::DefaultInstrumentSettings);
    EXPECT_EQ(grid.InstrumentSettings->ModulationManager, manager);
    EXPECT_EQ(grid.InstrumentSettings->Voices, MAudioPlugin::DefaultInstrumentSettings.Voices);
    // The flag has to be set before PutPlugin, because the module decides while registering its
    // parameters whether they get modulation processors. Setting it afterwards would be too late.
    if (perVoice)
      grid.StructureFlags |= MAudioPlugin::Instrument;
    auto* slot = grid.PutPlugin(MVector2DT<int>(0, 0), *grid.GetPluginDescriptorByID(MStringT<60>("Tassidor")), 0);
    ASSERT_NE(slot, nullptr);
    auto* reverb = dynamic_cast<MTassidorPlugin*>(slot->plugin);
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->InstrumentSettings, grid.InstrumentSettings);
    // The flag was set on the grid alone, so the module can answer correctly only by taking it
    // from the plug-in above it.
    EXPECT_EQ(reverb->HasStructureFlag(MAudioPlugin::Instrument), perVoice);
    // The casts give both parameters one common pointer type, which the braced list needs in order
    // to be iterated.
    for (MParameterDoubleBase* p :
         {static_cast<MParameterDoubleBase*>(&reverb->DryWet), static_cast<MParameterDoubleBase*>(&reverb->Gain)})
    {
      auto const* processor = dynamic_cast<MModulationProcessor const*>(p->GetModulation());
      // Processor and flag are expected to agree in both cases: present together under a per-voice
      // grid and absent together under an effect grid.
      EXPECT_EQ(processor != nullptr, perVoice) << Text(p->Name);
      EXPECT_EQ(p->HasFlag(MParameterDoubleBase::ModulationEnabled), perVoice) << Text(p->Name);
      if (processor)
      {
        EXPECT_EQ(&processor->GetManager(), manager);
      }
    }
    EXPECT_EQ(reverb->Length.GetModulation(), nullptr) << "only Dry/Wet and Gain are modulatable";

    // A nested grid shares the topmost record rather than making its own.
    auto* nested = grid.PutPlugin(MVector2DT<int>(1, 0), *grid.GetPluginDescriptorByID(MStringT<60>("Modular")), 0);
    ASSERT_NE(nested, nullptr);
    // Although the nested plug-in is a grid itself, it has a host above it, so it must point to
    // the same record and not create a second manager.
    EXPECT_EQ(nested->plugin->InstrumentSettings, grid.InstrumentSettings);
  }
}

// The four nested kinds go one after another into the same cell, so this also tests replacing a
// module that is already there.
TEST(MModuleRegistry, NestedModularKindsArePlaced)
{
  Host host;
  auto& grid = host.grid;
  for (char const* kind : {"Modular", "Modular16", "Modular32", "ModularEx"})
  {
    int const holders = grid.subPlugins.GetCount();
    EXPECT_NO_THROW(grid.PutPlugin(MVector2DT<int>(0, 4), *grid.GetPluginDescriptorByID(MStringT<60>(kind)), 1))
        << kind;
    // The holder is made for the first kind and reused by the others: the count goes from 0 to 1
    // and then stays at 1. A growing count would mean that replaced modules leave their holders
    // behind.
    EXPECT_EQ(grid.subPlugins.GetCount(), holders + (holders == 0 ? 1 : 0)) << kind;
    ASSERT_NE(grid.GetCell(0, 4), nullptr) << kind;
    EXPECT_NE(dynamic_cast<MAudioPluginModular*>(grid.GetCell(0, 4)->plugin), nullptr) << kind;
    // Placing a module may block automation for a time, and the count must be back at 0
    // afterwards, or the host would stay blocked.
    EXPECT_EQ(grid.AutomationBlockCount.load(), 0);
  }
}

TEST(MModuleRegistry, EveryKindBuildsItsModule)
{
  Host host;
  auto& grid = host.grid;
  // What a placed module should look like, as opposed to its descriptor. The parameter lists are
  // samples of ids that have to exist; an empty list means that just the buses and the basic flag
  // are checked.
  struct Expect
  {
    char const* kind;
    int inputBuses; // the modular host keeps its modules' side-chains
    int outputBuses;
    bool basic;
    std::vector<char const*> parameters;
  };
  std::vector<Expect> const expects = {
      {"Brovane", 2, 1, true, {"Mode", "Range", "SideChain", "EnableAmp", "EnableComp", "EnableConvolution"}},
      {"BandPass", 1, 1, true, {"HPEnable", "LPEnable", "HPF", "LPF"}},
      {"EqSplit", 1, 2, true, {"Quality"}},
      {"Tassidor", 1, 1, true, {"DryWet", "DampHigh", "DampLow"}},
      {"Distortion",
       1,
       1,
       true,
       {"Destroyer", "DestroyerSH", "Distortion", "EqEnabled", "PDestroyerSHLength", "Reducer"}},
      {"DistoMB", 2, 1, false, {}},
      {"LR to MS", 1, 2, true, {}},
      {"MS to LR", 2, 1, true, {}},
      {"LR to L&R", 1, 2, true, {}},
      {"L&R to LR", 2, 1, true, {}},
      {"Morph", 2, 1, true, {"DryRange"}},
      {"MorphEx", 2, 1, false, {"DryRange"}},
      {"Transform", 1, 1, true, {"Blur", "KeepPhase", "Variate", "Smearing", "PitchShift", "FreqShift"}},
      {"TransfEx", 2, 1, false, {"Blur", "Variate"}},
      {"Cross", 1, 2, true, {"Crossover", "BandLimit1", "Smoothing", "LevelValue"}},
      {"Mixer", 1, 1, true, {"Mute1", "Mute2"}},
      {"Ratio", 2, 1, true, {"Ratio", "Mode", "Gain", "Volume", "panorama"}},
      {"RatioMB", 2, 1, false, {}},
      {"VolPan", 1, 1, true, {"Gain"}},
  };
  int slot = 0;
  for (Expect const& e : expects)
  {
    auto* placed =
        grid.PutPlugin(MVector2DT<int>(slot / 16, slot % 16), *grid.GetPluginDescriptorByID(MStringT<60>(e.kind)), 0);
    ++slot;
    MAudioPlugin* module = placed->plugin;
    // Fatal, because the checks that follow read through the pointer.
    ASSERT_NE(module, nullptr) << e.kind;
    EXPECT_EQ(module->InputBuses, e.inputBuses) << e.kind;
    EXPECT_EQ(module->OutputBuses, e.outputBuses) << e.kind;
    EXPECT_EQ(module->HasStructureFlag(MAudioPlugin::Basic), e.basic) << e.kind;
    // The bus count of the Mixer stays 1 whatever the size of the grid, so its variable number of
    // inputs is visible in the panels alone.
    if (std::string(e.kind) == "Mixer")
    {
      // One input panel per grid line.
      EXPECT_EQ(static_cast<MMixerPlugin*>(module)->InputSets.GetCount(), grid.GetGridLineCount());
    }
    for (char const* id : e.parameters)
    {
      MParameterWithGUI* p = FindModuleParameter(*module, id);
      ASSERT_NE(p, nullptr) << e.kind << " " << id;
      // A parameter that exists but is not storable would lose its value whenever a project is
      // saved, so being found is not enough.
      EXPECT_TRUE(p->HasFlag(MParameter::Storable)) << e.kind << " " << id;
    }
  }

  // The creators themselves hand out the bus counts of their kinds, the side-chain included.
  MPluginCreateParams params("ModularTest", "");
  // Creators return a reference to an object made with new, so taking its address into a
  // unique_ptr gives it an owner. No grid is involved here, which shows that the bus counts come
  // from the creators themselves.
  std::unique_ptr<MAudioPlugin> transformer(&MTransformerPluginInterface(params));
  EXPECT_EQ(transformer->InputBuses, 2);
  EXPECT_FALSE(transformer->HasStructureFlag(MAudioPlugin::Basic));
  std::unique_ptr<MAudioPlugin> ratio(&MRatioPluginBasicInterface(params));
  EXPECT_EQ(ratio->InputBuses, 2);
  EXPECT_TRUE(ratio->HasStructureFlag(MAudioPlugin::Basic));
  // Checks the class and not just the flag: the basic creator must build the basic module, not a
  // larger one that is merely marked as basic.
  EXPECT_NE(dynamic_cast<MRatioPluginBasic*>(ratio.get()), nullptr);
}

TEST(MModuleRegistry, StoredModuleValuesSurviveALoad)
{
  // The values a default graph stores for its modules reach the module and come back out.
  Host host;
  auto& grid = host.grid;
  auto* ratio = grid.PutPlugin(MVector2DT<int>(0, 0), *grid.GetPluginDescriptorByID(MStringT<60>("Ratio")), 0);
  // Builds by hand the item a saved graph would contain, with the values as attributes of a
  // PluginSettings sub-item. Each parameter id is prefixed with "#".
  MXmlItem stored(MStringT<60>("Plugin"));
  MXmlItem* settings = stored.GetSubItem(MStringT<60>("PluginSettings"));
  settings->SetAttribute("#", MVariant(MStringT<60>("1")));
  settings->SetAttribute("#Ratio", MVariant(MStringT<60>("1")));
  settings->SetAttribute("#Mode", MVariant(MStringT<60>("Transition")));
  // The first argument selects the direction: 0 reads from the item and 1, used further down,
  // writes to it. The same Store call therefore serves loading and saving.
  MXmlStore load(0, stored);
  // The qualified name calls the base class's version directly and bypasses an override in the
  // modular slot, so the test covers the module's settings and not the slot's own fields.
  ratio->MSubPlugin::Store(load);
  MAudioPlugin& module = *ratio->plugin;
  EXPECT_DOUBLE_EQ(FindModuleParameter(module, "Ratio")->GetParameterEdited(), 1.0);
  // Mode is stored as text, so loading has to find the matching choice by its name.
  EXPECT_EQ(Text(FindModuleParameter(module, "Mode")->GetParameterValueText()), "Transition");

  MXmlItem saved(MStringT<60>("Plugin"));
  MXmlStore save(1, saved);
  ratio->MSubPlugin::Store(save);
  // GetSubItem handed out a usable item for a name that did not exist yet, as seen above, so
  // presence has to be asked separately before the result is read.
  ASSERT_TRUE(saved.HasSubItem(MStringT<60>("PluginSettings")));
  MXmlItem* out = saved.GetSubItem();
  // The empty default means that a missing attribute shows up as a mismatch and not as an error in
  // the call.
  EXPECT_EQ(Text(out->GetAttribute("#Mode", MStringT<60>())), "Transition");
  EXPECT_EQ(Text(out->GetAttribute("#Ratio", MStringT<60>())), "1");
}

TEST(MModuleRegistry, ModuleParametersJoinTheHostUnderTheFullName)
{
  // Runs with child parameters hidden and shown. Both runs must register the parameters under the
  // same ids, and just the visibility to the host may differ.
  for (bool hide : {true, false})
  {
    Host host;
    auto& grid = host.grid;
    // Cleared before the module is placed, because its parameters join the host during PutPlugin
    // and take the option into account then.
    if (!hide)
      grid.fxOptions &= std::uint8_t(~MAudioPluginWithFX::fxHideChildParameters);
    auto* slot = grid.PutPlugin(MVector2DT<int>(0, 0), *grid.GetPluginDescriptorByID(MStringT<60>("Ratio")), 1);
    // The host's id joins the module's full name and the parameter's own id with " - ". Two
    // modules of one kind stay apart because the full name carries the number.
    int const index = grid.GetParameterByIDIfExists(MStringT<60>("Ratio 1 - Ratio"));
    ASSERT_GE(index, 0) << hide;
    MParameter* parameter = grid.GetAutomationParameter(index);
    // The host lists the module's own parameter object and not a copy, so automating one changes
    // the other without any synchronisation.
    EXPECT_EQ(parameter, FindModuleParameter(*slot->plugin, "Ratio"));
    EXPECT_EQ(parameter->HasFlag(MParameter::HostAutomatable), !hide);
    // This one belongs to the slot around the module and not to the module, yet it is registered
    // under the same prefix.
    EXPECT_GE(grid.GetParameterByIDIfExists(MStringT<60>("Ratio 1 - Enabled")), 0);
  }
}

// The registry's unit installs the modules' documentation at load; once the globals copy it, the modules' help texts
// read from it.
TEST(MModuleRegistry, ModulesReadTheirHelpFromTheInstalledDocumentation)
{
  // Compares the pointers, so the installed table has to be the modules' own one and not another
  // with equal contents.
  ASSERT_EQ(MModuleDocumentation, MModulesDocumentationTable);
  // The globals are shared by the whole test program. The state found here is restored at the end,
  // so the test can run before or after others that need them.
  bool const wasInitialized = MGlobals::IsInitialized();
  if (!wasInitialized)
    MGlobalsInstance.Initialize();
  EXPECT_NE(Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("P_PanLaw"))), "");
  {
    // The inner scope ends the host and its modules before the globals may be destroyed below,
    // since the help texts were read from them.
    Host host;
    auto* slot =
        host.grid.PutPlugin(MVector2DT<int>(0, 0), *host.grid.GetPluginDescriptorByID(MStringT<60>("VolPan")), 0);
    MParameterWithGUI* law = FindModuleParameter(*slot->plugin, "PanoramaLaw");
    MParameterWithGUI* widening = FindModuleParameter(*slot->plugin, "Widening");
    ASSERT_NE(law, nullptr);
    ASSERT_NE(widening, nullptr);
    // The parameter's id and the documentation key differ, PanoramaLaw against P_PanLaw, so the
    // link between them is made in the module and has to be checked pair by pair.
    EXPECT_EQ(Text(MStringT<60>(law->Help)), Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("P_PanLaw"))));
    EXPECT_EQ(Text(MStringT<60>(widening->Help)), Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("P_Widening"))));
    // Looks for a known piece of the text, because the comparison above would also hold if both
    // sides were empty.
    EXPECT_NE(Text(MStringT<60>(widening->Help)).find("<name>Widening</name>"), std::string::npos);
    auto* cross =
        host.grid.PutPlugin(MVector2DT<int>(0, 1), *host.grid.GetPluginDescriptorByID(MStringT<60>("Cross")), 0);
    // Lists the parameter id and its documentation key side by side. Most keys are the id with a
    // prefix, but the crossover frequency uses a key from another group.
    for (auto [id, key] : {std::pair{"Crossover", "F_BandMenuCrossover"}, std::pair{"Slope", "Cross_Slope"},
                           std::pair{"LevelValue", "Cross_Level"}, std::pair{"LevelSlope", "Cross_LevelSlope"},
                           std::pair{"TransientRelease", "Cross_TransientRelease"},
                           std::pair{"TransientResolution", "Cross_TransientResolution"},
                           std::pair{"Smoothing", "Cross_Smoothing"},
                           std::pair{"SpectralResolution", "Cross_SpectralResolution"}, std::pair{"Tone", "Cross_Tone"}})
    {
      MParameterWithGUI* p = FindModuleParameter(*cross->plugin, id);
      ASSERT_NE(p, nullptr) << id;
      std::string const text = Text(MGlobalsInstance.LoadDocumentation(MStringT<60>(key)));
      // Has to be non-empty before the comparison means anything, since an unknown key and a
      // parameter without help could otherwise agree.
      EXPECT_NE(text, "") << key;
      EXPECT_EQ(Text(MStringT<60>(p->Help)), text) << id;
    }
  }
  if (!wasInitialized)
    MGlobalsInstance.Destroy();
}

// Every "#" value the product's default settings store for a module that processes reaches a registered parameter of
// that module: the stored ids and the modules' own ids agree.
TEST(MModuleRegistry, DefaultSettingsValuesReachRegisteredParameters)
{
  MXmlItem settings;
  MMemoryStream stream;
  // Writing leaves the stream's position at its end, so it has to be moved back to the start
  // before the settings can be loaded from it.
  stream.Write(CustomPluginSettings, static_cast<long long>(CustomPluginSettingsSize));
  stream.Seek(0, MStream::FromStart);
  settings.Load(stream);
  std::vector<std::pair<std::string, std::string>> stored; // kind, id
  // A list of items still to visit replaces recursion, so deep nesting costs no call stack. The
  // pointers lead into the settings item, which must stay alive and unchanged during the walk.
  std::vector<MXmlItem const*> pending{&settings};
  while (!pending.empty())
  {
    MXmlItem const* item = pending.back();
    pending.pop_back();
    // Children are queued before the item itself is judged. The skips below therefore drop a
    // single item and not its subtree, and plug-ins nested inside others are still found.
    for (MXmlItem const* child = item->GetFirstSubItem(); child; child = child->GetNext())
      pending.push_back(child);
    if (item->GetName() != MStringT<60>("Plugin") || !item->HasAttribute(MStringT<60>("Name")))
      continue;
    std::string const kind = Text(item->GetAttribute().GetString());
    MXmlItem const* values = item->GetExistingSubItem(MStringT<60>("PluginSettings"));
    if (!values)
      continue;
    for (MAttribute const* a = values->GetAttributes().GetFirst(); a; a = a->GetNext())
    {
      std::string const name = Text(MStringT<60>(a->GetName().GetString()));
      // Takes "#Ratio" and keeps "Ratio". A bare "#" has no id behind it and is left out by the
      // length check.
      if (name.size() > 1 && name[0] == '#')
        stored.emplace_back(kind, name.substr(1));
    }
  }
  int checked = 0;
  // These names are compared with the kind texts found in the settings and are also used for the
  // look-up, so they have to be written exactly as they are stored.
  for (char const* kind : {"Ratio", "VolPan", "LR to MS", "MS to LR", "LR to L&R", "L&R to LR", "Cross"})
  {
    // A fresh host for each kind keeps the modules apart, and cell (0, 0) is free each time.
    Host host;
    auto* slot = host.grid.PutPlugin(MVector2DT<int>(0, 0), *host.grid.GetPluginDescriptorByID(MStringT<60>(kind)), 0);
    ASSERT_NE(slot, nullptr) << kind;
    for (auto const& [storedKind, id] : stored)
      if (storedKind == kind)
      {
        // A non-fatal check, so one run reports every id that finds no parameter and not just the
        // first.
        EXPECT_NE(FindModuleParameter(*slot->plugin, id.c_str()), nullptr) << kind << " #" << id;
        ++checked;
      }
  }
  // Guards against an empty success: if the settings failed to load or the kind names stopped
  // matching, the loop would check nothing and still pass.
  EXPECT_GT(checked, 10) << "the default graph stores ratio and mode values";
}
