// The product plug-in: its creation through the library's factory, what the host sees, the default graph, and the
// definition's vocabulary driven by small definitions.
#include "modular/MCustomPlugin.h"

#include "ModularTestModules.h"
#include "SetUpProduct.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MException.h"
#include "modules/ratio/MRatioPlugin.h"
#include "modules/reverb/MTassidorPlugin.h"
#include "parameters/MParameter.h"
#include "parameters/MParameterDoubleBase.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MCustomPluginData.h"
#include "plugin/modulation/MModulationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
  using ModularTesting::Text;

  // Owner for one created product. The destructor body runs before the members are destroyed, so
  // DestroyPlugin is called while the object still exists, and the unique_ptr deletes it
  // afterwards. The cast gives null when the factory returns another type, hence the check before
  // the call.
  struct Owned
  {
    std::unique_ptr<MCustomPlugin> plugin;
    explicit Owned(MAudioPlugin* created) : plugin(dynamic_cast<MCustomPlugin*>(created)) {}
    ~Owned()
    {
      if (plugin)
        plugin->DestroyPlugin();
    }
  };

  // Stops short of InitializePlugin and leaves that call to the test. CreateWith depends on this
  // gap to swap the definition, and the failure tests need it to catch what initialisation raises.
  std::unique_ptr<Owned> Create()
  {
    MPluginCreateParams params("Vornhelm", "");
    return std::make_unique<Owned>(MAudioPlugin::CreatePlugin(params));
  }

  /// A product whose definition is replaced by a small one, before its initialisation.
  std::unique_ptr<Owned> CreateWith(std::string const& definitionXml)
  {
    auto owned = Create();
    MMemoryStream stream;
    stream.Write(definitionXml.data(), static_cast<long long>(definitionXml.size()));
    // Writing leaves the stream's position behind the last byte, so without the rewind Load would
    // start at the end and find no XML.
    stream.Seek(0, MStream::FromStart);
    MXmlItem definition;
    definition.Load(stream);
    owned->plugin->LoadDefinition(definition);
    return owned;
  }
} // namespace

TEST(MCustomPlugin, HostSeesTheSevenProductParameters)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  // Both names are read before InitializePlugin: creation alone must supply them.
  EXPECT_EQ(Text(plugin.GetPluginID()), "Vornhelm");
  EXPECT_EQ(Text(plugin.GetPluginNameVisual()), "Vornhelm");
  plugin.InitializePlugin();

  // ASSERT rather than EXPECT, because the loop below asks for indices 0 to 6 and has no use for a
  // shorter list.
  ASSERT_EQ(plugin.GetHostParameterCount(), 7);
  // The host's full name is the core's "group -> name" form of each multi-parameter.
  char const* const names[] = {"Control -> A/B",     "Control -> Mode",    "Control -> Dry/Wet",  "Control -> Invert",
                               "Channels -> A Gain", "Channels -> B Gain", "Channels -> Out Gain"};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(Text(plugin.GetParameterIDForHost(i, 1)), names[i]) << i;
  // The two meters stay internal.
  ASSERT_EQ(plugin.MultiParameters.GetCount(), 9);
  // Indices are zero-based, so the seven host parameters are items 0 to 6 and the meters are items
  // 7 and 8.
  EXPECT_EQ(Text(plugin.MultiParameters.GetItem(7).Name), "Input A");
  EXPECT_FALSE(plugin.MultiParameters.GetItem(7).Value.HasFlag(MParameter::HostAutomatable));
  EXPECT_FALSE(plugin.MultiParameters.GetItem(8).Value.HasFlag(MParameter::HostAutomatable));

  // The second bus goes with the definition's "sidechain" attribute; the definition without it, in
  // WithoutPublicMultiTheHostSeesNothing, leaves one bus.
  EXPECT_EQ(plugin.InputBuses, 2);
  EXPECT_EQ(Text(plugin.GetInputBusName(0)), "In");
  EXPECT_EQ(Text(plugin.GetInputBusName(1)), "Sidechain");
  EXPECT_EQ(plugin.MinChannels, 1);
  EXPECT_EQ(plugin.MaxChannels, 2);
  // An exponent, not a factor: 1 stands for oversampling by 2.
  EXPECT_EQ(plugin.GetMaxOversamplingExponent(), 1);
}

TEST(MCustomPlugin, CreationRebuildsTheDefaultGraph)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  // Zero-based grid coordinates, in the argument order of GetCell.
  struct Cell
  {
    int line, slot;
    char const* name;
  } const cells[] = {{0, 5, "A"},       {3, 5, "B"},        {0, 9, "Dry A/B"},
                     {1, 9, "Wet A/B"}, {0, 11, "Dry/Wet"}, {0, 13, "Volume & Panorama 1"}};
  // The total is counted apart from the names. Six occupied cells, together with the six distinct
  // positions found below, prove that the grid holds these modules and nothing else.
  int occupied = 0;
  for (int line = 0; line < plugin.GetGridLineCount(); ++line)
    for (int slot = 0; slot < 16; ++slot)
      occupied += plugin.GetCell(line, slot) != nullptr;
  EXPECT_EQ(occupied, 6);
  for (Cell const& c : cells)
  {
    auto* cell = plugin.GetCell(c.line, c.slot);
    ASSERT_NE(cell, nullptr) << c.name;
    EXPECT_EQ(Text(cell->fullName), c.name);
  }

  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  char const* const modes[] = {"Filter", "Spectrum", "Morph",    "Stereo", "Pan",  "Transients", "Dynamics", "Follower",
                               "Liquid", "Multi",    "Diffuser", "Wash",   "Blur", "Pitch",      "Shift",    "Redux"};
  // The order matters beyond this test: a mode's slot is also the index of the "Mode" bank that
  // enables it, and the other tests reach modes by these slot numbers, such as 9 for "Multi" and
  // 12 for "Blur".
  for (int slot = 0; slot < 16; ++slot)
  {
    auto* mode = wet->GetCell(0, slot);
    ASSERT_NE(mode, nullptr) << slot;
    EXPECT_EQ(Text(mode->fullName), modes[slot]);
    EXPECT_EQ(Text(mode->descriptor->id), "ModularEx");
  }
}

// The product owns the modulation manager its instrument settings hold, and its modules share the record. It never
// runs per voice, so its reverbs' Dry/Wet and Gain get no modulation processor.
TEST(MCustomPlugin, ModulesShareTheProductsModulationManager)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  ASSERT_NE(plugin.InstrumentSettings, nullptr);
  // Compares addresses, not contents: the settings must point at the product's own manager, and an
  // equal copy would fail.
  EXPECT_EQ(plugin.InstrumentSettings->ModulationManager, &plugin.GetModulationManager());
  // "Wash", the mode with the reverbs, is a grid nested in the "Wet A/B" grid.
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  auto* wash = dynamic_cast<MAudioPluginModular*>(wet->GetCell(0, 11)->plugin);
  ASSERT_NE(wash, nullptr);
  EXPECT_EQ(wash->InstrumentSettings, plugin.InstrumentSettings);
  // The reverbs are found by type, wherever they sit in the grid. The final count of 2 is what
  // gives the checks in the loop their force, since a search that found no reverb would otherwise
  // pass without testing anything.
  int reverbs = 0;
  for (int line = 0; line < wash->GetGridLineCount(); ++line)
    for (int slot = 0; slot < 16; ++slot)
      if (auto* cell = wash->GetCell(line, slot))
        if (auto* reverb = dynamic_cast<MTassidorPlugin*>(cell->plugin))
        {
          ++reverbs;
          EXPECT_EQ(reverb->InstrumentSettings, plugin.InstrumentSettings) << Text(cell->fullName);
          EXPECT_FALSE(reverb->HasStructureFlag(MAudioPlugin::Instrument));
          EXPECT_EQ(reverb->DryWet.GetModulation(), nullptr);
          EXPECT_EQ(reverb->Gain.GetModulation(), nullptr);
        }
  EXPECT_EQ(reverbs, 2);
}

// Set up for a host, the product holds no voice pools. The two "Input" multi-parameters follow the output meters of
// slots "A" and "B" without an event: those meters are fed from the first block on, while the meters of the other
// slots, which nothing reads, rest.
TEST(MCustomPlugin, SetUpForAHostItFeedsOnlyTheFollowedMetersAndHoldsNoVoicePools)
{
  ProductTesting::SetUpProduct product;
  MCustomPlugin* plugin = product.plugin;
  ASSERT_NE(plugin, nullptr);
  MAudioPluginNullInterface& host = product.host;
  auto* a = plugin->GetCell(0, 5);
  auto* dry = plugin->GetCell(0, 9);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(dry, nullptr);
  // Hosts never run voices on the product: neither it nor its nested grids hold voice pools.
  EXPECT_EQ(plugin->GetFreeVoicePoolCount(), 0);
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin->GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  EXPECT_EQ(wet->GetFreeVoicePoolCount(), 0);
  // Asked before any audio has run, so the answer comes from set-up alone.
  EXPECT_TRUE(a->MetersRead());
  EXPECT_FALSE(dry->MetersRead());
  // Both meters start from zero, so a positive value after the block can only have been written by
  // processing, and a remaining zero shows that "Dry A/B" was left alone.
  a->meterOut.SetEditedAndProcessing(0.0);
  dry->meterOut.SetEditedAndProcessing(0.0);
  // Item 7 is "Input A", the follower of the meter in slot "A".
  double const before = plugin->MultiParameters.GetItem(7).Value.GetEditedValue();

  std::vector<float> left(256), right(256), outLeft(256), outRight(256);
  // A sine of amplitude 0.5 at 0.05 radians per sample: 256 samples cover 12.8 radians, about two
  // periods, so the block surely holds signal for the meter.
  for (int i = 0; i < 256; ++i)
    left[std::size_t(i)] = right[std::size_t(i)] = 0.5f * float(std::sin(0.05 * i));
  // Four input channels: the main bus's stereo pair first, then the sidechain's. The same data
  // feeds both.
  float* in[4] = {left.data(), right.data(), left.data(), right.data()};
  float* out[2] = {outLeft.data(), outRight.data()};
  host.ProcessAudio(in, out, 256);
  EXPECT_GT(a->meterOut.GetEditedValue(), 0.0) << "fed from the first block";
  EXPECT_EQ(dry->meterOut.GetEditedValue(), 0.0);
  // The meter is checked after the first block, but the multi-parameter that follows it after a
  // second one, when the meter's new value is there to be read.
  host.ProcessAudio(in, out, 256);
  EXPECT_NE(plugin->MultiParameters.GetItem(7).Value.GetEditedValue(), before) << "the follower reads the meter";
}

// The "Mode" multi-parameter's bank values (stored as text in "VALUE") decide which mode is enabled: bank k enables
// mode k alone.
TEST(MCustomPlugin, OnlyTheSelectedModeIsEnabled)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  // Counting the enabled modes catches a second one as well as none. The name check inside the
  // loop ties the single hit to bank 0.
  int enabled = 0;
  for (int slot = 0; slot < 16; ++slot)
    if (auto* mode = wet->GetCell(0, slot); mode && mode->enabled.GetState() != 0)
    {
      ++enabled;
      EXPECT_EQ(Text(mode->fullName), "Filter");
    }
  EXPECT_EQ(enabled, 1);
}

// "Mode" rests on bank 0 ("Filter"); moving it to bank 13 enables "Pitch" alone, and back to bank 0 "Filter" alone.
TEST(MCustomPlugin, ModeBanksSwitchTheEnabledMode)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  MMultiParameter& mode = plugin.MultiParameters.GetItem(1);
  // The rest position is checked first, because the sequence below leaves bank 0 and comes back to
  // it.
  EXPECT_EQ(mode.Value.GetProcessingValue(), 0.0);
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  // Sixteen banks spread over 0 to 1 lie 1/15 apart: bank 13 sits at 13/15, about 0.867, and bank
  // 15 at exactly 1.0, the end of the range. Returning to 0 in between shows that the switch works
  // downwards too.
  for (int bank : {13, 0, 15})
  {
    // The value is set before Process, which hands it on to the targets. No audio block runs here,
    // so without this explicit call the modes' enabled states would stay as they were.
    mode.Value.SetEditedAndProcessing(bank / 15.0);
    mode.Value.NotifyChanged(1, 0, 1);
    mode.Process(false, true);
    // Looks at all sixteen slots, so a mode left on from the previous bank fails the test as
    // surely as a selected one that stayed off.
    for (int slot = 0; slot < 16; ++slot)
      EXPECT_EQ(wet->GetCell(0, slot)->enabled.GetState() != 0, slot == bank) << bank << " " << slot;
  }
}

// The value text of "Mode" is its bank's name and reads back as that bank; "A/B" shows its banks with percents.
TEST(MCustomPlugin, ModeShowsItsBankName)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  MMultiParameter& mode = plugin.MultiParameters.GetItem(1);
  EXPECT_EQ(Text(mode.Value.GetParameterValueText()), "Filter");
  // Text is asked for a given position without moving the parameter. 13/15 is bank 13, the slot of
  // "Pitch".
  EXPECT_EQ(Text(mode.Value.GetParameterValueTextFrom01(13 / 15.0)), "Pitch");
  EXPECT_DOUBLE_EQ(mode.Value.ParseParameterValueText(MStringT<60>("Pitch")), 13 / 15.0);
  MMultiParameter& ab = plugin.MultiParameters.GetItem(0);
  // The position counts towards B: 0.25 gives 25% B, and the remaining 75% goes to A.
  EXPECT_EQ(Text(ab.Value.GetParameterValueTextFrom01(0.25)), "75% A, 25% B");
  EXPECT_DOUBLE_EQ(ab.Value.ParseParameterValueText(MStringT<60>("75% A, 25% B")), 0.25);
}

// Every target the product's settings name, its own and those of each mode's multi-parameters, resolves to the
// entry of exactly that name: the registry's translation of older names never binds one to another parameter.
TEST(MCustomPlugin, EveryTargetResolvesToTheEntryItNames)
{
  // The stored names stay as they are, so a translated one shows.
  MPluginParameterAccess::UpdateParameterAssociationUpdatesID.store(false);
  // Puts the process-wide switch back on leaving the test, also when a failed ASSERT returns
  // early. Otherwise the tests that follow would run with renaming turned off.
  struct Restore
  {
    ~Restore() { MPluginParameterAccess::UpdateParameterAssociationUpdatesID.store(true); }
  } restore;
  // Declared after the guard and therefore destroyed before it, so the switch stays off for the
  // product's whole lifetime.
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  // Walks each multi-parameter's targets in one owner and returns how many it saw. The same check
  // serves the product and its modes, because target indices refer to the parameter list of the
  // owner that holds the multi-parameter.
  auto check = [](MAudioPlugin& owner, char const* where) -> int
  {
    int targets = 0;
    for (int m = 0; m < owner.MultiParameters.GetCount(); ++m)
      for (int k = 0; k < owner.MultiParameters.GetItem(m).GetTargetCount(); ++k)
      {
        auto const& target = owner.MultiParameters.GetItem(m).GetTarget(k);
        // An unresolved target has a negative index. It is reported here, and the condition below
        // keeps that index away from GetParameterID.
        EXPECT_GE(target.TargetIndex, 0) << where << " " << Text(target.ParameterName);
        if (target.TargetIndex >= 0)
        {
          EXPECT_EQ(Text(owner.GetParameterID(target.TargetIndex)), Text(target.ParameterName)) << where;
        }
        ++targets;
      }
    return targets;
  };
  // The sum is 55. The exact count matters, because a target dropped while loading would otherwise
  // go unnoticed: the lambda can check only those that are there.
  EXPECT_EQ(check(plugin, "product"), 17 + 16 + 1 + 16 + 3 + 2);
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  for (int slot = 0; slot < 16; ++slot)
  {
    auto* mode = wet->GetCell(0, slot);
    std::string const name = Text(mode->fullName);
    int const targets = check(*mode->plugin, name.c_str());
    // The bound asks for at least two targets in each mode, one for either control.
    EXPECT_GT(targets, 1) << name << ": \"A/B\" and \"Invert\" drive the mode";
  }
}

// The product's "A/B" and "Invert" reach into a split mode: its "A/B" moves the blends' multi-parameters, of which
// "Invert" lets the other one run, at once. After creation and at the middle the blends sit where the mode's graph
// puts them.
TEST(MCustomPlugin, ABAndInvertDriveTheSplitModesBlends)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  MAudioPlugin& spectrum = *wet->GetCell(0, 1)->plugin;
  // Reads a parameter's position by its name in the mode's grid. For an unknown name it returns
  // -1.0, which lies outside 0 to 1, so the comparison fails too and no negative index is used.
  auto ratio = [&](char const* id)
  {
    int const index = spectrum.GetParameterByIDIfExists(MStringT<60>(id));
    EXPECT_GE(index, 0) << id;
    return index < 0 ? -1.0 : spectrum.GetAutomationParameter(index)->GetParameterEdited();
  };
  EXPECT_EQ(ratio("Noise - Ratio"), 1.0) << "as created";
  EXPECT_EQ(ratio("Tone - Ratio"), 0.0) << "as created";
  MMultiParameter& ab = plugin.MultiParameters.GetItem(0);
  MMultiParameter& invert = plugin.MultiParameters.GetItem(3);
  // Setting the value alone changes nothing in the mode; Process then passes it on to the targets,
  // so the blends can be read right away without rendering audio.
  auto set = [](MMultiParameter& m, double value)
  {
    m.Value.SetEditedAndProcessing(value);
    m.Process(false, true);
  };
  // With "Invert" at 0, Noise follows min(1, 2 * ab) and Tone max(0, 2 * ab - 1); at 1 the two
  // swap. So ab 0.25 gives 0.5 and 0, while ab 0.75 inverted gives 0.5 and 1. At the middle one
  // blend has finished and the other has not begun. The first three cases flip "Invert" there and
  // back, which would show any state left behind.
  struct Case
  {
    double ab, invert, noise, tone;
  } const cases[] = {{0.5, 0.0, 1.0, 0.0},  {0.5, 1.0, 0.0, 1.0},  {0.5, 0.0, 1.0, 0.0},
                     {0.0, 0.0, 0.0, 0.0},  {1.0, 0.0, 1.0, 1.0},  {0.25, 0.0, 0.5, 0.0},
                     {0.25, 1.0, 0.0, 0.5}, {0.75, 1.0, 0.5, 1.0}, {0.75, 0.0, 1.0, 0.5}};
  for (Case const& c : cases)
  {
    set(invert, c.invert);
    set(ab, c.ab);
    // "A/B" was processed last, so the values must be right when its move finds "Invert" already
    // in place.
    EXPECT_NEAR(ratio("Noise - Ratio"), c.noise, 1e-9) << c.ab << " " << c.invert;
    EXPECT_NEAR(ratio("Tone - Ratio"), c.tone, 1e-9) << c.ab << " " << c.invert;
  }
}

// "Invert" stretches "Blur"'s smearing interval; in "Follower" "A/B" moves the matchers' strength with the blend:
// the first matcher is at full strength before its output comes in, the second lets B keep its own dynamics late.
TEST(MCustomPlugin, InvertAndABReachTheSmearingLengthAndTheMatchersStrength)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  // Like the lookup in the previous test, with the mode's slot as a further argument: 12 is "Blur"
  // and 7 is "Follower".
  auto edited = [&](int slot, char const* id)
  {
    MAudioPlugin& mode = *wet->GetCell(0, slot)->plugin;
    int const index = mode.GetParameterByIDIfExists(MStringT<60>(id));
    EXPECT_GE(index, 0) << id;
    return index < 0 ? -1.0 : mode.GetAutomationParameter(index)->GetParameterEdited();
  };
  auto set = [](MMultiParameter& m, double value)
  {
    m.Value.SetEditedAndProcessing(value);
    m.Process(false, true);
  };
  MMultiParameter& ab = plugin.MultiParameters.GetItem(0);
  MMultiParameter& invert = plugin.MultiParameters.GetItem(3);
  set(invert, 1.0);
  // Fully inverted, both transformers' lengths reach the upper end of their range.
  EXPECT_NEAR(edited(12, "Transformer 1 - Smearing settings - Length"), 1.0, 1e-9);
  EXPECT_NEAR(edited(12, "Transformer 2 - Smearing settings - Length"), 1.0, 1e-9);
  set(invert, 0.0);
  // About 0.3148, the same position the table in ModesMultiParametersKeepTheGraphsSettings expects
  // for Transformer 1 as created. Taking "Invert" back to 0 therefore restores the graph's setting
  // and leaves nothing of the stretch.
  EXPECT_NEAR(edited(12, "Transformer 2 - Smearing settings - Length"), std::sqrt((0.1 - 0.001) / 0.999), 1e-9);
  // With "Invert" at 0 the first matcher follows min(1, 2 * ab) and the second stays at 1.
  // Inverted, the first stays at 1 and the second falls as min(1, 2 - 2 * ab): 0.5 still gives 1,
  // 0.75 gives 0.5 and 1.0 gives 0.
  struct Case
  {
    double ab, invert, first, second; // the matchers' "Dynamics"
  } const cases[] = {{0.0, 0.0, 0.0, 1.0}, {0.25, 0.0, 0.5, 1.0}, {1.0, 0.0, 1.0, 1.0},
                     {0.5, 1.0, 1.0, 1.0}, {0.75, 1.0, 1.0, 0.5}, {1.0, 1.0, 1.0, 0.0}};
  for (Case const& c : cases)
  {
    set(invert, c.invert);
    set(ab, c.ab);
    EXPECT_NEAR(edited(7, "Brovane 1 - Globals - Dynamics"), c.first, 1e-9) << c.ab << " " << c.invert;
    EXPECT_NEAR(edited(7, "Brovane 2 - Globals - Dynamics"), c.second, 1e-9) << c.ab << " " << c.invert;
  }
}

// As created, the modes' own multi-parameters leave every module where the mode's graph puts it.
TEST(MCustomPlugin, ModesMultiParametersKeepTheGraphsSettings)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  // The slot picks the mode and the id names a parameter in that mode's grid. Ratios are positions
  // from 0 to 1, not plain values, so parameters with a curved scale carry a root: (1.9 / 59.9) to
  // the power 0.25 is about 0.422 for the reverb's length. Linear ones are a plain quotient, as
  // with the pitch shifts, where (24 - 12) / 48 gives 0.25 and (24 + 12) / 48 gives 0.75.
  struct Case
  {
    int slot;
    char const* id;
    double ratio; // the graph's value over the parameter's range
  } const cases[] = {{0, "BandPass 1 - High-pass filter - Frequency", (2.80102999566 - 1.0) / 3.5},
                     {0, "BandPass 2 - Low-pass filter - Frequency", (2.80102999566 - 1.0) / 3.5},
                     {0, "BandPass 1 - High-pass filter - High-pass filter", 1.0},
                     {0, "BandPass 1 - Low-pass filter - Low-pass filter", 0.0},
                     {2, "Morph 1 - Globals - Ratio", 0.5},
                     {2, "Morph 1 - Output - Dry range", 0.25},
                     {2, "Morph 1 - Globals - Swap A and B", 0.0},
                     {7, "Ratio 1 - Ratio", 0.0},
                     {7, "Ratio 2 - Ratio", 1.0},
                     {7, "Mixer 1 - Input 2 - Mute", 1.0},
                     {7, "Brovane 1 - Globals - Dynamics", 1.0},
                     {7, "Brovane 2 - Globals - Dynamics", 1.0},
                     {8, "EqSplit 1 - Quality", 1.0},
                     {8, "EqSplit 2 - Quality", 1.0},
                     {10, "Transformer 1 - Globals - Variate", 0.25},
                     {10, "Transformer 1 - Globals - Smearing", 0.0},
                     {11, "Tassidor 2 - Globals - Dry/Wet", 0.5},
                     {11, "Tassidor 1 - Globals - Length", std::pow((2.0 - 0.1) / 59.9, 0.25)},
                     {12, "Transformer 2 - Globals - Smearing", 0.5},
                     {12, "Transformer 1 - Smearing settings - Length", std::sqrt((0.1 - 0.001) / 0.999)},
                     {13, "Transformer 1 - Globals - Pitch shift", (24.0 - 12.0) / 48.0},
                     {13, "Transformer 2 - Globals - Pitch shift", (24.0 + 12.0) / 48.0},
                     {14, "Transformer 1 - Globals - Frequency shift", 0.25},
                     {14, "Transformer 2 - Globals - Frequency shift", 0.75},
                     {15, "Distortion 1 - Destroyer - Reducer", 2.0 / 3.0},
                     {15, "Distortion 2 - Destroyer - S&H character", 0.0}};
  for (Case const& c : cases)
  {
    MAudioPlugin& mode = *wet->GetCell(0, c.slot)->plugin;
    int const index = mode.GetParameterByIDIfExists(MStringT<60>(c.id));
    // A name missing from the grid ends the test at once, since its negative index could not be
    // used on the next line.
    ASSERT_GE(index, 0) << c.id;
    EXPECT_NEAR(mode.GetAutomationParameter(index)->GetParameterEdited(), c.ratio, 1e-4)
        << Text(wet->GetCell(0, c.slot)->fullName) << " " << c.id;
  }
}

TEST(MCustomPlugin, MaxOversamplingGivesTheHighestExponent)
{
  // The result is the largest exponent whose power of two does not exceed m: 3 gives 1 because 2
  // <= 3 < 4, and 17 gives 4 because 16 <= 17 < 32. Zero and negative input give 0, which means no
  // oversampling.
  struct Case
  {
    int m, exponent;
  } const cases[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {8, 3}, {16, 4}, {17, 4}, {32, 5}};
  for (Case const& c : cases)
    EXPECT_EQ(MCustomPlugin::MaxOversamplingExponent(c.m), c.exponent) << c.m;
}

TEST(MCustomPlugin, IgnoredMultiParametersAreNotStored)
{
  // The list counts from one: "2,3" means items 1 and 2 of MultiParameters, as the loop below
  // expects.
  auto owned = CreateWith(R"(<plugin publicmulti="7" multi="9" sidechain="1" ModularExMPs="4">)"
                          R"(<ignoremultiparameters>2,3</ignoremultiparameters></plugin>)");
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  ASSERT_EQ(plugin.MultiParameters.GetCount(), 9);
  for (int i = 0; i < 9; ++i)
  {
    bool const ignored = i == 1 || i == 2;
    EXPECT_EQ(plugin.MultiParameters.GetItem(i).Storable, !ignored) << i;
    EXPECT_EQ(plugin.MultiParameters.GetItem(i).StorableInPresets, !ignored) << i;
  }
}

TEST(MCustomPlugin, IgnoredMultiParameterOutsideTheCountIsRefused)
{
  // Four ways to be wrong: below the first number, above the count of 9, negative, and not a
  // number. In "2,10" the first entry is valid, so a single bad one is enough to refuse the list.
  for (char const* list : {"0", "2,10", "-1", "x"})
  {
    // Built outside the try block: loading such a definition must succeed, and the refusal comes
    // from InitializePlugin. The owner still destroys the product after that failure.
    auto owned = CreateWith(std::string(R"(<plugin multi="9"><ignoremultiparameters>)") + list +
                            "</ignoremultiparameters></plugin>");
    try
    {
      owned->plugin->InitializePlugin();
      // Reached only when nothing was raised, which is the failure here.
      ADD_FAILURE() << list;
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Text(e.GetMessage()), "Incorrect ignore multiparameters settings.") << list;
    }
  }
}

TEST(MCustomPlugin, WithoutPublicMultiTheHostSeesNothing)
{
  auto owned = CreateWith(R"(<plugin multi="3"/>)");
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  EXPECT_EQ(plugin.GetHostParameterCount(), 0);
  // "sidechain" is missing as well, so the main bus is alone.
  EXPECT_EQ(plugin.InputBuses, 1);
  EXPECT_EQ(plugin.GetMaxOversamplingExponent(), 3); // "maxoversampling" absent: 8
}

namespace
{
  /// The message an MException raised by `action` carries ("<none>" when nothing is raised).
  template<class F>
  std::string Raised(F&& action)
  {
    // Catches MException and nothing else; an exception of another type passes through and fails
    // the test that called.
    try
    {
      action();
    }
    catch (MException const& e)
    {
      return Text(e.GetMessage());
    }
    return "<none>";
  }

  // The small definitions replace the product's whole definition, so these counts have to be
  // repeated in them. Without "publicmulti", for instance, the host would see no parameters at
  // all.
  std::string const productCounts = R"(publicmulti="7" multi="9" sidechain="1" ModularExMPs="4")";
} // namespace

TEST(MCustomPlugin, ModulesToStoreComeFromTheDefinition)
{
  auto owned =
      CreateWith("<plugin " + productCounts +
                 R"(><storemodule id="Volume &amp; Panorama 1" presets="0"/><storemodule id="Dry/Wet"/></plugin>)");
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  auto& modules = plugin.CustomData->ModulesToStore;
  // The list keeps the definition's order. Ids are matched after XML decoding, so "&amp;amp;" in
  // the text finds the module named with a plain ampersand.
  ASSERT_EQ(modules.GetCount(), 2);
  EXPECT_EQ(Text(modules.GetItem(0).ID), "Volume & Panorama 1");
  // The id has been resolved to the module itself: the entry points at the same object as the
  // grid's cell.
  EXPECT_EQ(modules.GetItem(0).Plugin, plugin.GetCell(0, 13)->plugin);
  EXPECT_EQ(modules.GetItem(0).InPresets, 0);
  EXPECT_EQ(modules.GetItem(1).Plugin, plugin.GetCell(0, 11)->plugin);
  // Without a "presets" attribute a module counts as stored in presets; the first entry had to opt
  // out with "0".
  EXPECT_EQ(modules.GetItem(1).InPresets, 1);

  // The state carries both modules' own settings; a preset-marked tree only the one stored in presets.
  for (bool preset : {false, true})
  {
    // A fresh root for each pass, so the preset pass cannot find an item left by the state pass.
    MXmlItem root(MStringT<60>("Vornhelmsettings"));
    if (preset)
      root.SetMarkers(1);
    MXmlStore store(1, root);
    plugin.Store(store);
    // Present in the plain state and absent from the preset tree, because its entry says
    // presets="0".
    EXPECT_EQ(root.HasSubItem(MStringT<60>("Volume & Panorama 1")), !preset) << preset;
    EXPECT_TRUE(root.HasSubItem(MStringT<60>("Dry/Wet"))) << preset;
  }

  auto unknown = CreateWith("<plugin " + productCounts + R"(><storemodule id="Nowhere"/></plugin>)");
  EXPECT_EQ(Raised([&] { unknown->plugin->InitializePlugin(); }), "Module with id Nowhere has not been found.");
  // The held parameter list was rebuilt on the way out all the same.
  EXPECT_FALSE(unknown->plugin->HasBaseFlag(MAudioPluginBase::HoldReinitialisation));
  // Seven, as "publicmulti" asks, although initialisation ended with an exception.
  EXPECT_EQ(unknown->plugin->GetHostParameterCount(), 7);
}

TEST(MCustomPlugin, CeilingComesFromTheNamedParameter)
{
  // A name that matches no parameter is an error raised by InitializePlugin, unlike a missing
  // attribute, which quietly means that there is no such parameter.
  auto missing = CreateWith("<plugin " + productCounts + R"( CeilingParam="No such parameter"/>)");
  EXPECT_EQ(Raised([&] { missing->plugin->InitializePlugin(); }), "Ceiling parameter has not been found.");

  // Without one, the core's ceiling; with one, that parameter's gain.
  auto plain = Create();
  plain->plugin->InitializePlugin();
  EXPECT_EQ(plain->plugin->GetCeilingParameter(), nullptr);
  EXPECT_EQ(plain->plugin->GetCeiling(), -1.0);

  std::string const id = "Param 5";
  auto owned = CreateWith("<plugin " + productCounts + " CeilingParam=\"" + id + "\"/>");
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  ASSERT_NE(plugin.GetCeilingParameter(), nullptr);
  // The product must hold the very parameter object the lookup by name returns, so later changes
  // to that parameter reach the ceiling.
  EXPECT_EQ(plugin.GetCeilingParameter(),
            plugin.GetAutomationParameter(plugin.GetParameterByIDIfExists(MStringT<60>(id.c_str()))));
  double start = 0.0, step = 0.0;
  // The gain comes back through the two variables passed in. GetCeiling has to equal the first of
  // them, the gain at the start.
  plugin.GetCeilingParameter()->ProcessGainParameter(1, start, step, 1.0);
  EXPECT_EQ(plugin.GetCeiling(), start);
}

TEST(MCustomPlugin, ACreationFailureIsShownAndPassedOn)
{
  // Static, so the handler below can write to it without a capture.
  static std::string shown;
  auto previous = MPlatform::SetAlertHandler([](std::string_view text) { shown = std::string(text); });
  static unsigned char const damaged[] = {0x78, 0x9c, 0x01, 0x02};
  // From here on, new products read these four bytes in place of the embedded definition, and
  // creation has to fail on them.
  MCustomPlugin::SetDefinitionBytes(damaged, sizeof damaged);
  MPluginCreateParams params("Vornhelm", "");
  // The delete runs only if creation unexpectedly succeeds, so the product is not leaked in that
  // case. Normally the exception leaves CreatePlugin first.
  std::string const message = Raised([&] { delete MAudioPlugin::CreatePlugin(params); });
  // The bytes and the alert handler are process-wide, so both are put back before the first
  // assertion. An ASSERT that returned earlier would leave them in force for the tests that
  // follow.
  MCustomPlugin::SetDefinitionBytes(nullptr, 0);
  MPlatform::SetAlertHandler(previous);
  ASSERT_NE(message, "<none>");
  // The alert has to contain the same message that the caller caught, after the product's name.
  EXPECT_NE(shown.find("Could not create plugin Vornhelm.\n\nError: " + message), std::string::npos) << shown;
  // The embedded definition is back for the next creation.
  EXPECT_EQ(Create()->plugin->GetDefinitionInt("publicmulti", 0), 7);
}

TEST(MCustomPlugin, DefinitionSwitchesAreReadEveryTime)
{
  auto owned = CreateWith(R"(<plugin ModularExMPs="4" TransformerAutomateShapes="1" PressgardModulators="3"/>)");
  // Taken once as a reference and used again after the second load, so it also shows that
  // LoadDefinition updates the same record in place.
  MPluginShared::DefinitionFlags const& flags = owned->plugin->GetOwnRecord().Definition;
  EXPECT_EQ(flags.ModularExMPs, 4);
  EXPECT_EQ(flags.ModularExMods, 1) << "absent: its default";
  EXPECT_EQ(flags.TransformerAutomateShapes, 1);
  EXPECT_EQ(flags.PressgardModulators, 3);
  EXPECT_EQ(flags.OscAutomateHarmonics, 0);
  MXmlItem other(MStringT<60>("plugin"));
  // The value is given as text, the way a parsed definition would hold it, and is read back as the
  // number 2.
  other.SetAttribute(MStringT<60>("ModularExMods"), MVariant(MStringT<60>("2")));
  owned->plugin->LoadDefinition(other);
  // Defaults differ from switch to switch: ModularExMPs falls back to 0 here, while ModularExMods
  // was 1 when absent from the first definition.
  EXPECT_EQ(flags.ModularExMPs, 0) << "a missing attribute resets its switch";
  EXPECT_EQ(flags.ModularExMods, 2);
  EXPECT_EQ(flags.TransformerAutomateShapes, 0);
}

TEST(MCustomPlugin, CustomDataFollowsTheDefinition)
{
  // A "publicmulti" of -2 is taken as 0, so no values are kept. A "maxoversampling" of 6 gives
  // exponent 2, since 4 <= 6 < 8, and leaving it out means 8 and so 3. The editor is resizable
  // unless "resizable" is 0: both a missing attribute and 2 leave it on.
  struct Case
  {
    char const* attributes;
    int arrays, exponent;
    bool resizable;
  } const cases[] = {
      {R"(publicmulti="7" maxoversampling="6")", 7, 2, true},
      {R"(publicmulti="-2" resizable="0" maxoversampling="1")", 0, 0, false},
      {R"(publicmulti="3" resizable="2")", 3, 3, true},
  };
  for (Case const& c : cases)
  {
    auto owned = CreateWith(std::string(R"(<plugin multi="9" )") + c.attributes + "/>");
    MCustomPlugin& plugin = *owned->plugin;
    plugin.InitializePlugin();
    auto& data = *plugin.CustomData;
    // One array for side A and one for side B, each with a value for every public multi-parameter.
    for (auto& side : data.ABValues)
    {
      ASSERT_EQ(side.GetCount(), c.arrays) << c.attributes;
      for (int i = 0; i < side.GetCount(); ++i)
        EXPECT_EQ(side[i], 0.0);
    }
    EXPECT_EQ(data.OversamplingValue.GetMinimum(), 0);
    EXPECT_EQ(data.OversamplingValue.GetMaximum(), c.exponent) << c.attributes;
    EXPECT_EQ(plugin.HasFeatureSwitch(MAudioPlugin::ResizableEditor), c.resizable) << c.attributes;
    // Side A is the one selected at the start.
    EXPECT_EQ(data.AValue.GetValue(), 1);
    EXPECT_EQ(data.BValue.GetValue(), 0);
    // One preset ID exists even though the definition names none, so the lists of names and
    // folders have an entry on both sides.
    ASSERT_EQ(data.PresetIDs.GetCount(), 1);
    EXPECT_EQ(Text(data.PresetNames[0].GetItem(0)), "INIT");
    EXPECT_EQ(Text(data.PresetNames[1].GetItem(0)), "INIT");
    EXPECT_EQ(Text(data.PresetFolders[1].GetItem(0)), "");
  }
  // Read without InitializePlugin, so loading the definition is enough to set it. The result is a
  // number rather than a yes or no: the 2 comes through unchanged.
  EXPECT_EQ(
      CreateWith(R"(<plugin presetfolders="0" presetfoldersshow="2"/>)")->plugin->CustomData->IsShowPresetFolders(), 2);
}

TEST(MCustomPlugin, PresetIDsComeWithTheirMultiParametersAndModules)
{
  auto owned = CreateWith("<plugin " + productCounts +
                          R"(><presetid name="Tone" Modules="A, B"> 3, 5,, 12 </presetid>)"
                          R"(<presetid name="Out">7</presetid></plugin>)");
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  auto& data = *plugin.CustomData;
  // The built-in first entry plus the two from the definition, which therefore have the indices 1
  // and 2.
  ASSERT_EQ(data.PresetIDs.GetCount(), 3);
  EXPECT_EQ(Text(data.PresetIDs.GetItem(1)), "Tone");
  // The search ignores case: "out" finds "Out".
  EXPECT_EQ(data.GetPresetIDIndex(MStringT<60>("out")), 2);
  EXPECT_EQ(Raised([&] { data.GetPresetIDIndex(MStringT<60>("Other")); }), "Unknown preset ID.");
  for (int side = 0; side < 2; ++side)
  {
    ASSERT_EQ(data.PresetNames[side].GetCount(), 3);
    EXPECT_EQ(Text(data.PresetNames[side].GetItem(1)), "INIT");
    EXPECT_EQ(Text(data.PresetFolders[side].GetItem(2)), "");
  }
  // This list has no entry for the built-in preset ID, so it runs one behind PresetIDs: item 0
  // here belongs to "Tone", which is item 1 there.
  auto& multis = data.PresetIDMultis.GetItem(0);
  ASSERT_EQ(multis.GetCount(), 3);
  // Numbers in the text count from one and are stored from zero: 3, 5 and 12 become 2, 4 and 11.
  // Blanks around them and the empty entry between the two commas are skipped. The last one is
  // kept although there are nine multi-parameters.
  EXPECT_EQ(multis[0], 2);
  EXPECT_EQ(multis[1], 4);
  EXPECT_EQ(multis[2], 11);
  auto& modules = data.PresetIDModules.GetItem(0);
  ASSERT_EQ(modules.GetCount(), 2);
  EXPECT_EQ(Text(modules.GetItem(1).ID), "B");
  EXPECT_EQ(modules.GetItem(1).Plugin, plugin.GetCell(3, 5)->plugin);
  EXPECT_EQ(modules.GetItem(1).InPresets, 1);
  // "Out" has no Modules attribute and gets an empty list, which keeps this list in step with
  // PresetIDMultis.
  EXPECT_EQ(data.PresetIDModules.GetItem(1).GetCount(), 0);

  // A further preset ID's names go into the state under its own suffix.
  data.PresetNames[1].GetItem(2) = MStringT<60>("Loud");
  MXmlItem root(MStringT<60>("Vornhelmsettings"));
  MXmlStore store(1, root);
  plugin.Store(store);
  // The attribute's name is put together from "PresetName", the side's letter and the preset ID:
  // side 1 is B, and the ID is "Out".
  EXPECT_EQ(Text(root.GetExistingAttribute(MStringT<60>("PresetNameBOut")).GetString()), "Loud");

  // The first has no name. The second ends its module list with a comma, and the empty entry after
  // it is looked up as a module and refused, whereas an empty entry in the list of numbers above
  // is skipped.
  for (char const* bad : {R"(<presetid Modules="A"/>)", R"(<presetid name="X" Modules="A,"/>)"})
  {
    auto failing = CreateWith("<plugin " + productCounts + ">" + bad + "</plugin>");
    std::string const message = Raised([&] { failing->plugin->InitializePlugin(); });
    EXPECT_TRUE(message == "Could not find required attribute (name)." ||
                message == "Module with id  has not been found.")
        << bad << ": " << message;
  }
}

TEST(MCustomPlugin, APresetTreeSetsThePublicMultiParametersAndTheSelectedSide)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  auto& data = *plugin.CustomData;
  // Selects side B before loading, since the preset is written to the side selected at that
  // moment.
  data.ABIndex = 1;
  double const before[] = {plugin.MultiParameters.GetItem(2).Value.GetEditedValue(),
                           plugin.MultiParameters.GetItem(6).Value.GetEditedValue()};
  MXmlItem preset(MStringT<60>("preset"));
  preset.SetMarkers(1);
  // Attribute names are the multi-parameters' numbers counted from one: "3" is item 2 and "7" is
  // item 6.
  preset.SetAttribute(MStringT<60>("3"), MVariant(MStringT<60>("0.25")));
  preset.SetAttribute(MStringT<60>("7"), MVariant(MStringT<60>("0.75")));
  plugin.CustomLoadPreset(preset, MStringT<60>());
  for (int k : {2, 6})
  {
    auto& value = plugin.MultiParameters.GetItem(k).Value;
    double const ratio = k == 2 ? 0.25 : 0.75;
    // The preset stores positions from 0 to 1, so the parameter's value is converted to its ratio
    // before the comparison.
    EXPECT_NEAR(value.Value.ValueToRatio(double(value.GetEditedValue())), ratio, 1e-9) << k;
    EXPECT_NEAR(data.ABValues[1][k], ratio, 1e-9) << k;
    // The undo snapshot's save filled both sides first; the preset reaches the selected one only.
    EXPECT_EQ(data.ABValues[0][k], before[k == 2 ? 0 : 1]) << k;
  }
  EXPECT_EQ(Raised([&] { plugin.CustomLoadPreset(preset, MStringT<60>("Unknown")); }), "Unknown preset ID.");
}

// "A/B" set by the host on the audio thread after set-up, as a VST3 host flushes it before the first block, moves
// the default mode's band-pass filters to the same place as a value set before set-up, at every block size.
TEST(MCustomPlugin, ABFromTheHostAfterSetUpRendersAsOneSetBefore)
{
  // 12288 is 3 * 4096 and 192 * 64, so each block size used below divides it and no run ends on a
  // shorter block.
  int const total = 12288;
  std::vector<float> left(total), right(total), sideLeft(total), sideRight(total);
  // A fixed seed and a simple generator with unsigned wrap-around give the same noise in each run,
  // so a failure can be repeated.
  unsigned seed = 7;
  for (auto* channel : {&left, &right, &sideLeft, &sideRight})
    for (float& v : *channel)
    {
      seed = seed * 1664525u + 1013904223u;
      // The upper 24 bits fit a float exactly. Divided by 2^24 they lie in 0 to 1, so the samples
      // run from -0.2 up to just under 0.2.
      v = 0.4f * (float(seed >> 8) / float(1 << 24) - 0.5f);
    }
  // Renders the noise through a host and product of its own, so no state passes from one run to
  // the next, and returns the left output. The two parameters are the block size and whether "A/B"
  // is moved before or after set-up.
  auto render = [&](int block, bool afterSetUp)
  {
    MAudioPluginNullInterface host;
    MPluginCreateParams params("Vornhelm", "");
    auto* plugin = dynamic_cast<MCustomPlugin*>(MAudioPlugin::CreatePlugin(params));
    EXPECT_NE(plugin, nullptr);
    std::vector<float> outLeft(total), outRight(total);
    // An ASSERT cannot be used in a lambda that returns a value, so a failed creation is reported
    // above and silence is returned.
    if (!plugin)
      return outLeft;
    host.SetPlugin(*plugin, "VST");
    host.SetSampleRate(44100.0);
    host.SetChannels(2, 2);
    host.SetOffline(1);
    // Together with the sample rate and channels this has to be known before Setup, which prepares
    // the product for blocks of up to this size.
    plugin->HostMaxBlockSize = block;
    if (!afterSetUp)
      plugin->ProcessHostAutomationRequest(0, 0, 0.75);
    host.Setup(false);
    // Marks this thread as the audio thread until the lambda returns, so the request below arrives
    // as it would from a host's audio callback.
    MRealtimeThread::Scope audioThread;
    if (afterSetUp)
      plugin->ProcessHostAutomationRequest(0, 0, 0.75);
    for (int start = 0; start < total; start += block)
    {
      float* in[4] = {left.data() + start, right.data() + start, sideLeft.data() + start, sideRight.data() + start};
      float* out[2] = {outLeft.data() + start, outRight.data() + start};
      host.ProcessAudio(in, out, std::min(block, total - start));
    }
    plugin->DestroyPlugin();
    return outLeft;
  };
  // The reference has "A/B" in place before set-up. The 4096 run in the loop differs from it in
  // nothing but the moment of the change.
  auto const reference = render(4096, false);
  for (int block : {1, 64, 4096})
  {
    auto const got = render(block, true);
    // The test value is the difference's size relative to the signal: the square root of error
    // over energy must stay below 1e-5, a hundred thousandth of the reference's level.
    double error = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i)
    {
      error += (got[i] - reference[i]) * (got[i] - reference[i]);
      energy += reference[i] * reference[i];
    }
    // Two silent outputs would agree perfectly, so the reference has to carry real signal for the
    // comparison to mean anything.
    EXPECT_GT(energy, 1.0);
    EXPECT_LT(std::sqrt(error / std::max(energy, 1e-30)), 1e-5) << "block " << block;
  }
}

// The "Multi" mode's graph holds one multiband ratio module with six stored bands: it loads as the module with six
// bands at the base's split frequencies for six, the odd bands at "Ratio" 1 (B) and the even ones at 0 (A), each
// "Constant power"; each band's ratio is a parameter of the mode's grid under the module's name, which the mode's
// "Odd" and "Even" move: "Invert" swaps the bands' inputs, and "A/B" at either end gives one input everywhere.
TEST(MCustomPlugin, MultiModeSplitsIntoSixBandsOfAlternateInputs)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  auto* multi = dynamic_cast<MAudioPluginModular*>(wet->GetCell(0, 9)->plugin);
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(Text(wet->GetCell(0, 9)->fullName), "Multi");
  // Found by name, not by position. Both loops also stop on the pointer, so the search ends at the
  // first match.
  MAudioPluginMB* module = nullptr;
  for (int line = 0; line < multi->GetGridLineCount() && !module; ++line)
    for (int slot = 0; slot < 16 && !module; ++slot)
      if (auto* cell = multi->GetCell(line, slot); cell && Text(cell->fullName) == "RatioMB 1")
        module = dynamic_cast<MAudioPluginMB*>(cell->plugin);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Text(module->GetPluginID()), "MRatioMB");
  // The loops below ask for bands 0 to 5, so a wrong count has to end the test here.
  ASSERT_EQ(module->GetBandPluginCount(), 6);
  EXPECT_EQ(module->BandCount, 6);
  // Five limits separate six bands. The module holds them as base-10 logarithms, so 1000 is
  // compared as 3.
  double const limits[5] = {100.0, 300.0, 1000.0, 3000.0, 8000.0};
  for (int j = 0; j < 5; ++j)
  {
    EXPECT_NEAR(module->BandLimits.GetItem(j).Value.GetValue(), std::log10(limits[j]), 1e-9) << j;
  }
  // Takes a zero-based band and returns its blend position, or -1.0 for a band that is not a ratio
  // module; that value matches none of the expected ones.
  auto ratioOf = [&](int band)
  {
    auto* ratio = dynamic_cast<MRatioPlugin*>(&module->GetBandPlugin(band));
    EXPECT_NE(ratio, nullptr) << band;
    return ratio ? ratio->Ratio.GetParameterEdited() : -1.0;
  };
  for (int band = 0; band < 6; ++band)
  {
    // The test's title and the parameter names count bands from one: the odd bands 1, 3 and 5 are
    // the indices 0, 2 and 4.
    EXPECT_DOUBLE_EQ(ratioOf(band), band % 2 == 0 ? 1.0 : 0.0) << "band " << band + 1;
    auto* ratio = dynamic_cast<MRatioPlugin*>(&module->GetBandPlugin(band));
    ASSERT_NE(ratio, nullptr) << band;
    EXPECT_EQ(ratio->Blender.Mode, MRatioBlender::ConstantPower) << band;
  }
  // Collected from the mode's grid, not from the module, because the mode's multi-parameters can
  // reach a band only through the grid's own list.
  std::vector<std::string> names;
  for (int i = 0; i < multi->GetAutomationCount(); ++i)
    names.push_back(Text(multi->GetParameterID(i)));
  for (int band = 1; band <= 6; ++band)
  {
    std::string const name = "RatioMB 1 - Band " + std::to_string(band) + " - Ratio";
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }

  MMultiParameter& ab = plugin.MultiParameters.GetItem(0);
  MMultiParameter& invert = plugin.MultiParameters.GetItem(3);
  auto set = [](MMultiParameter& m, double value)
  {
    m.Value.SetEditedAndProcessing(value);
    m.Process(false, true);
  };
  // The same halves as in the "Spectrum" test: uninverted, the odd bands follow min(1, 2 * ab) and
  // the even ones max(0, 2 * ab - 1), and "Invert" swaps the two. So ab 0.75 inverted gives 0.5
  // for the odd bands and 1 for the even ones.
  struct Case
  {
    double ab, invert, odd, even;
  } const cases[] = {{0.5, 1.0, 0.0, 1.0}, {0.5, 0.0, 1.0, 0.0},  {0.0, 0.0, 0.0, 0.0},
                     {1.0, 0.0, 1.0, 1.0}, {0.25, 0.0, 0.5, 0.0}, {0.75, 1.0, 0.5, 1.0}};
  for (Case const& c : cases)
  {
    set(invert, c.invert);
    set(ab, c.ab);
    for (int band = 0; band < 6; ++band)
    {
      EXPECT_NEAR(ratioOf(band), band % 2 == 0 ? c.odd : c.even, 1e-9) << c.ab << " " << c.invert << " " << band;
    }
  }
}

// No module of the default graph reads MIDI: 32 notes a block cut every block into 32 pieces, and the product must
// render exactly the samples of its uncut blocks, through its nested grids and their modules.
TEST(MCustomPlugin, MIDINotesCutItsBlocksWithoutChangingASample)
{
  int const block = 512;
  int const total = 8 * block;
  std::vector<std::vector<float>> inputs(4, std::vector<float>(total));
  unsigned seed = 11;
  for (auto& channel : inputs)
    for (float& v : channel)
    {
      seed = seed * 1664525u + 1013904223u;
      v = 0.4f * (float(seed >> 8) / float(1 << 24) - 0.5f);
    }
  // Each call builds its own host and product and feeds them the same input, so the number of
  // notes is the only difference between the two runs.
  auto render = [&](int notes)
  {
    MAudioPluginNullInterface host;
    MPluginCreateParams params("Vornhelm", "");
    auto* plugin = dynamic_cast<MCustomPlugin*>(MAudioPlugin::CreatePlugin(params));
    EXPECT_NE(plugin, nullptr);
    std::vector<std::vector<float>> out(2, std::vector<float>(total));
    if (!plugin)
      return out;
    host.SetPlugin(*plugin, "VST");
    host.SetSampleRate(48000.0);
    host.SetChannels(2, 2);
    plugin->HostMaxBlockSize = block;
    host.Setup(false);
    MRealtimeThread::Scope audioThread;
    for (int start = 0; start < total; start += block)
    {
      // With no notes the body is skipped, and the division by their number is never reached.
      for (int k = 0; k < notes; ++k)
      {
        // Even k is a note-on with velocity 100 and odd k the matching note-off. Both use k / 2
        // for the pitch, so 0 and 1 play note 60, 2 and 3 note 61, and after twelve pairs the
        // pitches start again at 60. No note is left sounding at the end of a block.
        char message[4] = {char(k & 1 ? 0x80 : 0x90), char(60 + (k / 2) % 12), char(k & 1 ? 0 : 100), 0};
        // Queued before the block it belongs to, with its position counted from that block's
        // start: 32 notes in 512 samples fall at 0, 16, 32 and so on up to 496.
        plugin->ScheduleMIDIEvent(k * block / notes, message);
      }
      float* in[4] = {inputs[0].data() + start, inputs[1].data() + start, inputs[2].data() + start,
                      inputs[3].data() + start};
      float* o[2] = {out[0].data() + start, out[1].data() + start};
      host.ProcessAudio(in, o, block);
    }
    plugin->DestroyPlugin();
    return out;
  };
  auto const whole = render(0);
  auto const cut = render(32);
  double energy = 0.0;
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < total; ++i)
    {
      energy += double(whole[std::size_t(ch)][std::size_t(i)]) * whole[std::size_t(ch)][std::size_t(i)];
      // Exact equality, with no tolerance: cutting a block may not change even the rounding.
      // ASSERT stops at the first differing sample instead of reporting thousands.
      ASSERT_EQ(cut[std::size_t(ch)][std::size_t(i)], whole[std::size_t(ch)][std::size_t(i)]) << ch << " " << i;
    }
  // Guards against two silent renders, which would be equal as well.
  EXPECT_GT(energy, 1.0);
}
