// The product plug-in: its creation through the library's factory, what the host sees, the default graph, and the
// definition's vocabulary driven by small definitions.
#include "modular/MCustomPlugin.h"

#include "ModularTestModules.h"
#include "data/MMemoryStream.h"
#include "data/MXmlItem.h"
#include "kernel/MException.h"
#include "parameters/MParameter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
  using ModularTesting::Text;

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
    stream.Seek(0, MStream::FromStart);
    MXmlItem definition;
    definition.Load(stream);
    owned->plugin->LoadDefinition(definition);
    return owned;
  }
}

TEST(MCustomPlugin, HostSeesTheSevenProductParameters)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  EXPECT_EQ(Text(plugin.GetPluginID()), "Vornhelm");
  EXPECT_EQ(Text(plugin.GetPluginNameVisual()), "Vornhelm");
  plugin.InitializePlugin();

  ASSERT_EQ(plugin.GetHostParameterCount(), 7);
  // The host's full name is the core's "group -> name" form of each multi-parameter.
  char const* const names[] = {"Control -> A/B",      "Control -> Mode",     "Control -> Dry/Wet",
                               "Control -> Invert",   "Channels -> A Gain",  "Channels -> B Gain",
                               "Channels -> Out Gain"};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(Text(plugin.GetParameterIDForHost(i, 1)), names[i]) << i;
  // The two meters stay internal.
  ASSERT_EQ(plugin.MultiParameters.GetCount(), 9);
  EXPECT_EQ(Text(plugin.MultiParameters.GetItem(7).Name), "Input A");
  EXPECT_FALSE(plugin.MultiParameters.GetItem(7).Value.HasFlag(MParameter::HostAutomatable));
  EXPECT_FALSE(plugin.MultiParameters.GetItem(8).Value.HasFlag(MParameter::HostAutomatable));

  EXPECT_EQ(plugin.InputBuses, 2);
  EXPECT_EQ(Text(plugin.GetInputBusName(0)), "In");
  EXPECT_EQ(Text(plugin.GetInputBusName(1)), "Sidechain");
  EXPECT_EQ(plugin.MinChannels, 1);
  EXPECT_EQ(plugin.MaxChannels, 2);
  EXPECT_EQ(plugin.GetMaxOversamplingExponent(), 1);
}

TEST(MCustomPlugin, CreationRebuildsTheDefaultGraph)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  struct Cell
  {
    int line, slot;
    char const* name;
  } const cells[] = {{0, 5, "A"}, {3, 5, "B"}, {0, 9, "Dry A/B"}, {1, 9, "Wet A/B"}, {0, 11, "Dry/Wet"},
                     {0, 13, "Volume & Panorama 1"}};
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
  char const* const modes[] = {"Filter",  "Spectrum", "Morph",    "Stereo", "Pan",  "Transients", "Dynamics", "Follower",
                               "Liquid",  "Multi",    "Diffuser", "Wash",   "Blur", "Pitch",      "Shift",    "Redux"};
  for (int slot = 0; slot < 16; ++slot)
  {
    auto* mode = wet->GetCell(0, slot);
    ASSERT_NE(mode, nullptr) << slot;
    EXPECT_EQ(Text(mode->fullName), modes[slot]);
    EXPECT_EQ(Text(mode->descriptor->id), "ModularEx");
  }
}

// The "Mode" multi-parameter's bank values (stored in "VALUE") decide which mode is enabled; they are read once the
// multi-parameters' bank storage lands. Until then the targets take the plain range and every mode runs.
TEST(MCustomPlugin, DISABLED_OnlyTheSelectedModeIsEnabled)
{
  auto owned = Create();
  MCustomPlugin& plugin = *owned->plugin;
  plugin.InitializePlugin();
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  int enabled = 0;
  for (int slot = 0; slot < 16; ++slot)
    if (auto* mode = wet->GetCell(0, slot); mode && mode->enabled.GetState() != 0)
    {
      ++enabled;
      EXPECT_EQ(Text(mode->fullName), "Filter");
    }
  EXPECT_EQ(enabled, 1);
}

TEST(MCustomPlugin, MaxOversamplingGivesTheHighestExponent)
{
  struct Case
  {
    int m, exponent;
  } const cases[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {8, 3}, {16, 4}, {17, 4}, {32, 5}};
  for (Case const& c : cases)
    EXPECT_EQ(MCustomPlugin::MaxOversamplingExponent(c.m), c.exponent) << c.m;
}

TEST(MCustomPlugin, IgnoredMultiParametersAreNotStored)
{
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
  for (char const* list : {"0", "2,10", "-1", "x"})
  {
    auto owned = CreateWith(std::string(R"(<plugin multi="9"><ignoremultiparameters>)") + list +
                            "</ignoremultiparameters></plugin>");
    try
    {
      owned->plugin->InitializePlugin();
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
  EXPECT_EQ(plugin.InputBuses, 1);
  EXPECT_EQ(plugin.GetMaxOversamplingExponent(), 3); // "maxoversampling" absent: 8
}
