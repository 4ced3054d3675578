// The modular plug-in variants: sizes, input buses and names, counts and the basic-build flag of each creator, the
// product's base, and the nested modular kinds a registry now makes.

#include "modular/MModularPluginVariants.h"

#include "ModularTestModules.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace ModularTesting;

namespace
{
  // Joins the names with a bar so that one literal checks their number, order and spelling
  // together. An empty list gives an empty string.
  std::string Names(MStringList const& list)
  {
    std::string out;
    for (int i = 0; i < list.GetCount(); ++i)
      out += (i ? "|" : "") + Text(list[i]);
    return out;
  }
} // namespace

TEST(MModularPluginVariants, EachCreatorMakesItsVariant)
{
  // The rows differ in more than grid size. The zero-latency creators spell the second input with
  // a hyphen, have 4 multi-parameters and no modulators instead of 32 and 4, and report another
  // first further name, so a creator wired to the wrong family fails on several checks.
  struct Case
  {
    char const* what;
    MAudioPlugin& (*creator)(MPluginCreateParams&);
    int lines;
    char const* inputNames;
    bool basic;
    int multiParameters;
    int modulators;
    char const* firstFurtherName;
  } const cases[] = {
      {"ModularEx", TessarinPluginInterface, 6, "Input|Sidechain", false, 32, 4, "Tessarin"},
      {"Modular", TessarinPluginBasicInterface, 6, "Input|Sidechain", true, 32, 4, "Tessarin"},
      {"Modular16", Tessarin16PluginBasicInterface, 16, "Input|Sidechain", true, 32, 4, "Tessarin"},
      {"Modular32", Tessarin32PluginBasicInterface, 32, "Input|Sidechain", true, 32, 4, "Tessarin"},
      {"zero-latency Modular", TessarinZeroLatencyPluginWithSideChainBasicInterface, 6, "Input|Side-chain", true, 4, 0,
       "TessarinCreative"},
      {"zero-latency Modular16", Tessarin16ZeroLatencyPluginBasicInterface, 16, "Input|Side-chain", true, 4, 0,
       "TessarinCreative"},
      {"zero-latency Modular32", Tessarin32ZeroLatencyPluginBasicInterface, 32, "Input|Side-chain", true, 4, 0,
       "TessarinCreative"},
  };
  for (auto const& c : cases)
  {
    MPluginCreateParams params("ModularTest", "");
    // The creators return a reference to the general plug-in type. Casting its address gives null
    // for a wrong type, which the assertion can report, where casting the reference would throw.
    auto* plugin = dynamic_cast<MAudioPluginModular*>(&c.creator(params));
    ASSERT_NE(plugin, nullptr) << c.what;
    // The creator's object belongs to the caller. `DestroyPlugin` is still called by hand at the
    // end of the loop, before this pointer deletes the object.
    std::unique_ptr<MAudioPluginModular> owner(plugin);
    plugin->InitializePlugin();
    EXPECT_EQ(plugin->GetGridLineCount(), c.lines) << c.what;
    EXPECT_EQ(plugin->InputBuses, 2) << c.what;
    EXPECT_EQ(Names(plugin->gridInputNames), c.inputNames) << c.what;
    EXPECT_EQ(plugin->HasStructureFlag(MAudioPlugin::Basic), c.basic) << c.what;
    EXPECT_EQ(plugin->MultiParameterCount, c.multiParameters) << c.what;
    EXPECT_EQ(plugin->LFOCount, c.modulators) << c.what;
    EXPECT_EQ(Text(plugin->GetPluginID()), "Tessarin") << c.what;
    EXPECT_EQ(Text(plugin->GetPluginNameVisual()), "Tessarin") << c.what;
    EXPECT_EQ(Text(plugin->GetFurtherName(0)), c.firstFurtherName) << c.what;
    EXPECT_EQ(Text(plugin->GetFurtherName(1)), "Tessarin") << c.what;
    EXPECT_EQ(Text(plugin->GetFurtherName(2)), "Tessarin") << c.what;
    // `fxOptions` is a set of bits, so only the meters bit is tested and other options may be set
    // beside it.
    EXPECT_NE(plugin->fxOptions & MAudioPluginWithFX::fxMeters, 0) << c.what;
    plugin->DestroyPlugin();
  }
}

TEST(MModularPluginVariants, ZeroLatencyBaseHasOneInput)
{
  MPluginCreateParams params("ModularTest", "");
  // The class is built directly, without a creator. Its single input shows that the side-chain of
  // the zero-latency creators is not part of this base.
  TessarinZeroLatencyPlugin plugin(params, 6);
  plugin.InitializePlugin();
  EXPECT_EQ(plugin.InputBuses, 1);
  EXPECT_EQ(Names(plugin.gridInputNames), "Input");
  EXPECT_EQ(Text(plugin.GetPluginNameVisual()), "Tessarin");
  EXPECT_EQ(Text(plugin.GetFurtherName(0)), "TessarinCreative");
  plugin.DestroyPlugin();
}

TEST(MModularPluginVariants, ProductBaseNamesAndCounts)
{
  MPluginCreateParams params("ModularTest", "");
  // `InitializePlugin` is deliberately absent: the names and counts checked here must already be
  // in place once the constructor returns.
  Tessarin1Plugin plugin(params);
  EXPECT_EQ(Text(plugin.GetPluginID()), "Tessarin");
  EXPECT_EQ(Text(plugin.GetPluginNameVisual()), "Tessarin1");
  EXPECT_EQ(plugin.ControllerCount, 128);
  EXPECT_EQ(plugin.MultiParameterCount, 100);
  EXPECT_EQ(plugin.MultiParameterCountFull, 128);
  EXPECT_EQ(plugin.MultiParameterIDLimit, 2147483647);
  EXPECT_EQ(plugin.LFOCount, 16);
  EXPECT_EQ(plugin.LineCount, 6);
  EXPECT_EQ(plugin.InputBuses, 2);
}

TEST(MModularPluginVariants, ProductBasePublishesOnlyItsMultiParameters)
{
  // Built, the set keeps every parameter, but only the 128 multi-parameters (the full build's count) carry the
  // host mark, and they come first; a module placed afterwards changes nothing of that.
  MPluginCreateParams params("ModularTest", "");
  Tessarin1Plugin plugin(params);
  plugin.InitializePlugin();
  // Round 0 looks at the freshly built plug-in and round 1 at the same one after a module has been
  // placed. The module placed at the end of round 1 is not looked at again.
  for (int round = 0; round < 2; ++round)
  {
    ASSERT_EQ(plugin.MultiParameters.GetCount(), 128) << round;
    EXPECT_GT(plugin.GetAutomationCount(), 128) << round;
    EXPECT_EQ(plugin.GetHostParameterCount(), 128) << round;
    int marked = 0;
    for (int i = 0; i < plugin.GetAutomationCount(); ++i)
    {
      MParameter* parameter = plugin.GetAutomationParameter(i);
      bool multi = false;
      // Membership is decided by address: a parameter counts as a multi-parameter only if it is
      // the very `Value` object inside one of the 128 items.
      for (int m = 0; m < plugin.MultiParameters.GetCount(); ++m)
        multi = multi || parameter == &plugin.MultiParameters.GetItem(m).Value;
      EXPECT_EQ(parameter->HasFlag(MParameter::HostAutomatable), multi) << round << " " << i;
      marked += parameter->HasFlag(MParameter::HostAutomatable) ? 1 : 0;
    }
    // The comparison in the loop sees only parameters that are in the automation list. A
    // multi-parameter missing from that list would go unnoticed there, but it would lower this
    // total.
    EXPECT_EQ(marked, 128) << round;
    plugin.PutPlugin(MVector2DT<int>(0, round), *plugin.GetPluginDescriptorByID(MStringT<60>("Modular")), 1);
  }
  plugin.DestroyPlugin();
}

TEST(MModularPluginVariants, RegistryPlacesEveryNestedModularKind)
{
  struct Case
  {
    bool zeroLatency;
    char const* kind;
    int lines;
    char const* inputNames;
    bool basic;
  } const cases[] = {
      {false, "Modular", 6, "Input|Sidechain", true},    {false, "Modular16", 16, "Input|Sidechain", true},
      {false, "Modular32", 32, "Input|Sidechain", true}, {false, "ModularEx", 6, "Input|Sidechain", false},
      {true, "Modular", 6, "Input|Side-chain", true},    {true, "Modular32", 32, "Input|Side-chain", true},
  };
  for (auto const& c : cases)
  {
    MPluginCreateParams params("ModularTest", "");
    // The last argument chooses the family that the registry offers. The same kind name then makes
    // different modules: "Modular" gets the input "Sidechain" with 0 and "Side-chain" with 1.
    MModularPluginWithAllModulesT<MAudioPluginModular> grid(params, 1, char(c.zeroLatency));
    grid.InitializePlugin();
    auto* slot = grid.PutPlugin(MVector2DT<int>(0, 0), *grid.GetPluginDescriptorByID(MStringT<60>(c.kind)), 1);
    auto* nested = dynamic_cast<MAudioPluginModular*>(slot->plugin);
    ASSERT_NE(nested, nullptr) << c.kind;
    EXPECT_EQ(nested->GetGridLineCount(), c.lines) << c.kind;
    EXPECT_EQ(Names(nested->gridInputNames), c.inputNames) << c.kind;
    EXPECT_EQ(nested->HasStructureFlag(MAudioPlugin::Basic), c.basic) << c.kind;
    grid.DestroyPlugin();
  }
}

TEST(MModularPluginVariants, GraphOfEveryVariantSurvivesARoundTrip)
{
  using Registry = MModularPluginWithAllModulesT<MAudioPluginModular>;
  MPluginCreateParams params("ModularTest", "");
  Registry grid(params, 1, 0);
  grid.InitializePlugin();
  char const* const kinds[] = {"Modular", "Modular16", "Modular32", "ModularEx"};
  // The kinds go on the diagonal, so cell (3, 3) holds the "ModularEx" that receives a further
  // module below.
  for (int i = 0; i < 4; ++i)
    grid.PutPlugin(MVector2DT<int>(i, i), *grid.GetPluginDescriptorByID(MStringT<60>(kinds[i])), 1);
  auto& ex = static_cast<MAudioPluginModular&>(*grid.GetCell(3, 3)->plugin);
  auto* inner = ex.PutPlugin(MVector2DT<int>(1, 2), *ex.GetPluginDescriptorByID(MStringT<60>("Modular")), 1);
  // These values are set at different depths: two on a slot inside the nested module, a mute on an
  // outer slot and one output setting of the outer grid. A save that stops at the first level
  // would lose the inner ones.
  inner->MIDIChannel = 5;
  inner->TVOBy = MVelocityOffBy::Length;
  grid.GetCell(1, 1)->Mute = 1;
  grid.outputSettings[5] = 0;

  MXmlItem first(MStringT<60>("settings"));
  // `Store` works in both directions. The first argument of `MXmlStore` picks which: 1 writes the
  // plug-in into the item, 0 reads the item back into the plug-in.
  MXmlStore save(1, first);
  grid.Store(save);
  Registry copy(params, 1, 0);
  copy.InitializePlugin();
  MXmlStore load(0, first);
  copy.Store(load);
  ASSERT_NE(copy.GetCell(3, 3), nullptr);
  auto& loadedEx = static_cast<MAudioPluginModular&>(*copy.GetCell(3, 3)->plugin);
  ASSERT_NE(loadedEx.GetCell(1, 2), nullptr);
  // Checked by value because comparing the two trees is not enough: a field that is never written
  // would be absent from both, and they would still match.
  EXPECT_EQ(loadedEx.GetCell(1, 2)->MIDIChannel, 5);
  MXmlItem second(MStringT<60>("settings"));
  MXmlStore again(1, second);
  copy.Store(again);
  // Saving the loaded copy again and comparing both trees covers whatever the first save wrote,
  // without naming each field. A result of 0 means that they are equal.
  EXPECT_EQ(first.CompareTheEntireXML(second), 0);
  copy.DestroyPlugin();
  grid.DestroyPlugin();
}

TEST(MModularPluginVariants, NestedModularExTakesTheDefinitionsCounts)
{
  // The 0 matters as much as the 4: it has to be taken as a real count of no multi-parameters, not
  // as a sign to fall back to a default.
  for (int mps : {4, 0})
  {
    MPluginCreateParams params("ModularTest", "");
    MModularPluginWithAllModulesT<MAudioPluginModular> grid(params, 1, 0);
    grid.InitializePlugin();
    // This must come before `PutPlugin`, which makes the nested module that takes its count from
    // the root's definition.
    grid.GetRootRecord().Definition.ModularExMPs = mps;
    auto& nestedEx =
        *grid.PutPlugin(MVector2DT<int>(0, 0), *grid.GetPluginDescriptorByID(MStringT<60>("ModularEx")), 1)->plugin;
    EXPECT_EQ(nestedEx.MultiParameterCount, mps);
    EXPECT_EQ(nestedEx.LFOCount, 1) << "the definition's default";
    EXPECT_EQ(nestedEx.ControllerCount, 0) << "nested hosts get no MIDI controllers";
    auto& basic =
        *grid.PutPlugin(MVector2DT<int>(1, 0), *grid.GetPluginDescriptorByID(MStringT<60>("Modular")), 1)->plugin;
    EXPECT_TRUE(basic.HasStructureFlag(MAudioPlugin::Basic));
    grid.DestroyPlugin();
  }
}
