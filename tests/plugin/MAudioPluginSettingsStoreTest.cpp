// The instance settings in the stored state: Python-built text XML loads into the members, a saved chunk read by
// the independent MBX reader holds exactly the keys that differ from their defaults, and presets leave them alone.

#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"
#include "parameters/MParameterStorage.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace
{
  struct SettingsPlugin : MAudioPlugin
  {
    // The channel limit and the sub-plug-in flag are set before anything is loaded because they
    // decide whether a stored surround mode is accepted. The lists start with every channel
    // enabled at volume 1, the defaults against which saving compares.
    explicit SettingsPlugin(int maxChannels = 2, bool subPlugin = false)
        : MAudioPlugin(MPluginCreateParams("Tessarin1", ""))
    {
      MaxChannels = maxChannels;
      SetPluginFlag(MPlugin::SubPlugin, subPlugin);
      SurroundSettings.Enabled.AddMultiple(maxChannels, 1);
      SurroundSettings.Volumes.AddMultiple(maxChannels, 1.0);
    }
  };

  using SilentInterface = MAudioPluginNullInterface;

  std::string Utf8(MStringT<60> const& text) { return MStringDetail::EncodeUtf8(text); }

  /// Loads `xml` (text) into `plugin`'s store, as a preset when asked.
  void LoadXml(MAudioPlugin& plugin, std::string const& xml, bool preset = false)
  {
    MMemoryStream stream;
    stream.Write(xml.data(), int(xml.size()));
    // Writing leaves the stream at its end, so it is rewound before the tree reads it.
    stream.Seek(0, MStream::FromStart);
    MXmlItem tree;
    tree.Load(stream);
    if (preset)
      tree.SetMarkers(MParameterStorage::PresetMark);
    // The marker has to be on the tree before the store is used, since a store over a marked tree
    // skips the instance settings. A first argument of 0 loads; MXmlStore::Saving writes.
    MXmlStore store(0, tree);
    plugin.Store(store);
  }

  /// Text XML built by Python's ElementTree: root attributes as a dict literal, then optional sub-elements.
  std::string PythonXml(std::string const& attributes, std::string const& children = "")
  {
    // Both arguments are pasted into the script as Python source, so `attributes` must be a valid
    // dict literal and `children` whole statements ending in a newline. The statements may use
    // `root` and `E`.
    MPythonOracle oracle = MPythonOracle::Inline("import sys, xml.etree.ElementTree as E\n"
                                                 "root = E.Element('Tessarinsettings', " +
                                                 attributes + ")\n" + children +
                                                 "sys.stdout.write(E.tostring(root, encoding='unicode'))\n");
    // EXPECT and not ASSERT, because ASSERT macros return without a value and so do not compile in
    // a function that returns a string.
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    return oracle.Output();
  }
}

TEST(MAudioPluginSettingsStore, PythonBuiltStatesLoadIntoTheMembers)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // The last three fields are the expected mode number and two positions in the factor table. A
  // factor that is not listed goes up to the next listed one: '12' becomes 16x at position 8,
  // '513' becomes 1024x at position 14. Values outside 1 to 1024 load 1x at position 0.
  struct Case
  {
    char const* name;
    std::string attributes;
    int maxChannels;
    bool subPlugin;
    int mode, upsampling, upsamplingOffline;
  } const cases[] = {
      {"nothing: every default", "{}", 2, false, 0, 0, 0},
      {"a sub-plug-in defaults to surround", "{}", 2, true, 11, 0, 0},
      {"a stereo plug-in cannot load surround", "{'ChannelMode': 'Surround'}", 2, false, 0, 0, 0},
      {"a sub-plug-in keeps it", "{'ChannelMode': 'Surround'}", 2, true, 11, 0, 0},
      {"a multichannel plug-in keeps it", "{'ChannelMode': 'Surround'}", 8, false, 11, 0, 0},
      {"by name", "{'ChannelMode': 'Mono & zero Stereo'}", 2, false, 9, 0, 0},
      {"unknown names load Left + Right", "{'ChannelMode': 'Quadraphonic'}", 2, true, 0, 0, 0},
      {"an empty name too", "{'ChannelMode': ''}", 2, true, 0, 0, 0},
      {"the older surround switch", "{'EnableSurroundProcessing': '1'}", 8, false, 11, 0, 0},
      {"the older switch off", "{'ChannelMode': 'Surround', 'EnableSurroundProcessing': '0'}", 8, false, 0, 0, 0},
      {"12 is not listed: 16x", "{'Upsampling': '12', 'UpsamplingOffline': '2'}", 2, false, 0, 8, 1},
      {"0 and 2048 load 1x", "{'Upsampling': '0', 'UpsamplingOffline': '2048'}", 2, false, 0, 0, 0},
      {"the largest factors", "{'Upsampling': '513', 'UpsamplingOffline': '1024'}", 2, false, 0, 14, 14},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    SettingsPlugin plugin(c.maxChannels, c.subPlugin);
    plugin.ChannelMode = MChannelMode::Stereo; // a loaded state never inherits
    // Position 3 is 4x. Starting away from the default makes the rows that expect 0 meaningful: an
    // absent key has to reset the choice, not leave it.
    plugin.OversamplingNormal.Value.SetIndex(3);
    plugin.OversamplingOffline.Value.SetIndex(3);
    LoadXml(plugin, PythonXml(c.attributes));
    EXPECT_EQ(int(plugin.ChannelMode), c.mode);
    EXPECT_EQ(int(plugin.OversamplingNormal.Value.GetIndex()), c.upsampling);
    EXPECT_EQ(int(plugin.OversamplingOffline.Value.GetIndex()), c.upsamplingOffline);
    // The factor in use must follow the loaded choice as well. Row '12' stores position 8, so the
    // table gives 16.
    EXPECT_EQ(plugin.OversamplingFactor, MAudioPlugin::MOversamplingFactor::Values[c.upsampling]);
  }
}

TEST(MAudioPluginSettingsStore, SwitchesControllersAndSurroundFromPython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  SettingsPlugin plugin(6);
  // Channels 2 and 3 and controller 1 start off their defaults to show how the keys differ: a
  // short enable text keeps the channels it does not reach, while absent volumes and controllers
  // go back to their defaults.
  plugin.SurroundSettings.Enabled[2] = 0; // kept: beyond the loaded text
  plugin.SurroundSettings.Volumes[3] = 0.125;
  plugin.MainControllers[1] = 64;
  plugin.FeatureSwitches |= MAudioPlugin::HasAuditionDifference;
  // The keys count differently. MC4 and MC16 are one-based and land in MainControllers[3] and
  // [15], whereas Channel1 and Channel4 are zero-based and land in Volumes[1] and [4].
  LoadXml(plugin,
          PythonXml("{'ChannelMode': 'Surround', 'SurroundChannelsEnable': '10', 'AmbisonicsOrder': '9', "
                    "'AmbisonicsCustomChannels': '100', 'Bypass': '1', 'SmartBypass': '0', 'AGC': '1', "
                    "'Limiter': '1', 'AuditionDifference': '1', 'EnableLatencyReporting': '0', "
                    "'SleepOnSilence': '0', 'HighResolutionAutomation': '1', 'HQUpsampling': '0', "
                    "'RandomizerCompensation': '0', 'MaxLFOBlockSizeOffline': '512', 'MC4': '7', 'MC16': '0'}",
                    "v = E.SubElement(root, 'SurroundVolume', {'Channel1': '0.5'})\n"
                    "E.SubElement(v, 'Channel4', {'value': '0.25'})\n"));
  EXPECT_EQ(int(plugin.ChannelMode), 11);
  // The text has two characters, so it sets channel 0 to 1 and channel 1 to 0. Channel 2 keeps the
  // 0 from before the load, and channels 3 to 5 keep their 1.
  EXPECT_EQ(std::vector<char>(plugin.SurroundSettings.Enabled.begin(), plugin.SurroundSettings.Enabled.end()),
            (std::vector<char>{1, 0, 0, 1, 1, 1}))
      << "\"10\" disables the second channel and keeps the rest";
  EXPECT_EQ(std::vector<double>(plugin.SurroundSettings.Volumes.begin(), plugin.SurroundSettings.Volumes.end()),
            (std::vector<double>{1.0, 0.5, 1.0, 1.0, 0.25, 1.0}))
      << "attributes and the older \"value\" sub-items; absent ones are 1";
  EXPECT_EQ(plugin.SurroundSettings.AmbisonicsOrder, 0) << "an order outside 0..7";
  // The stored 100 is limited to 64, the upper end of the range; the next load shows the lower
  // end, where 0 becomes 1.
  EXPECT_EQ(plugin.SurroundSettings.AmbisonicsCustomChannels, 64);
  EXPECT_EQ(plugin.Bypass.GetState(), 1);
  EXPECT_FALSE(plugin.SmartBypass);
  EXPECT_TRUE(plugin.AGC && plugin.Limiter && plugin.AuditionDifference && plugin.HighResolutionAutomation);
  EXPECT_FALSE(plugin.EnableLatencyReporting || plugin.SleepOnSilence || plugin.RandomizerCompensation);
  EXPECT_EQ(plugin.HQOversampling.GetState(), 0);
  EXPECT_EQ(plugin.GetRootRecord().MaxLFOBlockSizeOffline, 512);
  std::array<int, 16> controllers = MMIDIControllerID::MainControllerDefaults;
  controllers[3] = 7;
  controllers[15] = 0;
  EXPECT_EQ(plugin.MainControllers, controllers) << "an absent key loads its default";

  // Without the surround enable list every channel is enabled; the custom count never goes below 1.
  LoadXml(plugin, PythonXml("{'ChannelMode': 'Ambisonics', 'AmbisonicsCustomChannels': '0', "
                            "'AmbisonicsOrder': '7'}"));
  EXPECT_EQ(int(plugin.ChannelMode), 12);
  // The first load left channels 1 and 2 off. A missing list turns them on again, unlike a list
  // that is merely too short.
  EXPECT_EQ(std::vector<char>(plugin.SurroundSettings.Enabled.begin(), plugin.SurroundSettings.Enabled.end()),
            (std::vector<char>(6, 1)));
  EXPECT_EQ(plugin.SurroundSettings.AmbisonicsCustomChannels, 1);
  EXPECT_EQ(plugin.SurroundSettings.AmbisonicsOrder, 7);
}

TEST(MAudioPluginSettingsStore, ASavedChunkHoldsWhatDiffersFromTheDefaults)
{
  SilentInterface host;
  auto* plugin = new SettingsPlugin(6);
  host.SetPlugin(*plugin, "VST3");
  plugin->ChannelMode = MChannelMode::Surround;
  plugin->SurroundSettings.Enabled[3] = 0;
  plugin->SurroundSettings.Volumes[1] = 0.5;
  plugin->SurroundSettings.Volumes[2] = 1.0 + 1e-11; // within 1e-10 of the default
  // Stored as the factor itself, 16, while the member holds position 8. Both forms are checked
  // below, the position after loading and the factor in the chunk.
  plugin->SetOversamplingFactor(16);
  plugin->MainControllers[3] = 135; // the default: not written
  plugin->MainControllers[4] = 74;
  plugin->Limiter = true;
  MMemoryStream chunk;
  ASSERT_TRUE(host.SaveSettings(chunk));

  // Loaded back into a fresh plug-in, every setting returns.
  SilentInterface other;
  auto* loaded = new SettingsPlugin(6);
  other.SetPlugin(*loaded, "VST3");
  // Saving writes to a stream but loading takes a buffer, so the bytes are copied across at their
  // exact size.
  MBuffer buffer;
  buffer.Allocate(chunk.GetSize());
  std::memcpy(buffer.GetData(), chunk.GetData(), std::size_t(chunk.GetSize()));
  ASSERT_TRUE(other.LoadSettings(buffer));
  EXPECT_EQ(int(loaded->ChannelMode), 11);
  EXPECT_EQ(loaded->SurroundSettings.Enabled[3], 0);
  EXPECT_EQ(loaded->SurroundSettings.Volumes[1], 0.5);
  EXPECT_EQ(int(loaded->OversamplingNormal.Value.GetIndex()), 8);
  EXPECT_EQ(loaded->MainControllers[4], 74);
  EXPECT_TRUE(loaded->Limiter);

  // Placed after the round trip so that saving and loading are still checked on a machine without
  // Python.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MPythonOracle oracle("tests/support/mbx_oracle.py");
  // Built with an explicit length because the chunk is binary and may contain zero bytes, at which
  // a plain C string would end.
  oracle.FileArgument(std::string(reinterpret_cast<char const*>(chunk.GetData()), std::size_t(chunk.GetSize())));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // The full text is compared, so an extra key fails as surely as a missing one.
  // MainControllers[4] appears as MC5 and Volumes[1] as Channel1. MC4 is absent because 135 is its
  // default, and Channel2 because 1e-11 is under the tolerance. A new setting written by default,
  // or a changed order of writing, needs this list updated.
  EXPECT_EQ(oracle.Output(), "item Tessarinsettings\n"
                             "attr Tessarinsettings # 1 1\n"
                             "attr Tessarinsettings Version 4 133120\n"
                             "attr Tessarinsettings ControllersEnabled 1 0\n"
                             "attr Tessarinsettings ChannelMode s 537572726f756e64\n"
                             "attr Tessarinsettings SurroundChannelsEnable s 313131303131\n"
                             "attr Tessarinsettings Limiter 1 1\n"
                             "attr Tessarinsettings Upsampling 1 16\n"
                             "attr Tessarinsettings MC5 1 74\n"
                             "attr Tessarinsettings MaxLFOBlockSize 1 32\n"
                             "item Tessarinsettings/SurroundVolume\n"
                             "attr Tessarinsettings/SurroundVolume Channel1 d 3fe0000000000000=0.5\n"
                             "end\n");
}

TEST(MAudioPluginSettingsStore, PresetsAndUndoStepsLeaveTheInstanceSettings)
{
  SettingsPlugin source(8);
  source.ChannelMode = MChannelMode::Surround;
  source.SetOversamplingFactor(4);
  MXmlItem tree("S");
  MXmlStore save(MXmlStore::Saving, tree);
  source.Store(save);

  EXPECT_FALSE(tree.HasSubItem(MStringT<60>("SurroundVolume"))) << "every volume at 1: no empty container";
  SettingsPlugin reader(8);
  // These two start off their defaults, so the checks below show that the load resets them and
  // does not just find them right.
  reader.SurroundSettings.Volumes[2] = 0.25;
  reader.MainControllers[3] = 9;
  MXmlStore whole(0, tree);
  reader.Store(whole);
  EXPECT_EQ(int(reader.ChannelMode), 11);
  // Reading the volumes must look the container up without creating it, or a loaded tree would
  // gain an empty item that a later save would carry.
  EXPECT_FALSE(tree.HasSubItem(MStringT<60>("SurroundVolume"))) << "nor does a load leave one behind";
  EXPECT_EQ(reader.SurroundSettings.Volumes[2], 1.0) << "an absent volume loads its default";
  EXPECT_EQ(reader.MainControllers, source.MainControllers) << "absent controllers load their defaults";

  SettingsPlugin target(8);
  target.ChannelMode = MChannelMode::Mono;
  // The same tree, which holds a ChannelMode and an Upsampling key, now counts as a preset. The
  // target keeps Mono (3) and 1x (0) although the keys are there to be read.
  tree.SetMarkers(MParameterStorage::PresetMark);
  MXmlStore load(0, tree);
  target.Store(load);
  EXPECT_EQ(int(target.ChannelMode), 3);
  EXPECT_EQ(int(target.OversamplingNormal.Value.GetIndex()), 0);

  MXmlItem preset("S");
  preset.SetMarkers(MParameterStorage::PresetMark);
  // The saving direction of the same rule: the source has a non-default mode and factor, yet
  // neither key is written to a marked tree.
  MXmlStore savePreset(MXmlStore::Saving, preset);
  source.Store(savePreset);
  EXPECT_FALSE(preset.HasAttribute("ChannelMode")) << "a preset does not carry them";
  EXPECT_FALSE(preset.HasAttribute("Upsampling"));
}

TEST(MAudioPluginSettingsStore, PhaseSynchronisationAndSinc)
{
  struct Case
  {
    char const* name;
    bool hasSync, suppressed, hasSinc;
    std::vector<std::string> keys;
  } const cases[] = {
      {"neither", false, false, false, {}},
      {"synchronisation is always written", true, false, false, {"SynchronizePhase"}},
      {"a host that suppresses it", true, true, false, {}},
      {"sinc only when on", false, false, true, {"Sinc"}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    SettingsPlugin plugin;
    // Both features are cleared first so that a row gets exactly those it asks for, whatever the
    // constructor switched on.
    plugin.FeatureSwitches &= ~(MAudioPlugin::HasSynchronizePhase | MAudioPlugin::HasSinc);
    if (c.hasSync)
      plugin.FeatureSwitches |= MAudioPlugin::HasSynchronizePhase;
    if (c.hasSinc)
      plugin.FeatureSwitches |= MAudioPlugin::HasSinc;
    if (c.suppressed)
      plugin.HostingFlags |= MAudioPlugin::SuppressSynchronizePhase;
    // On in every row, so that a missing Sinc key proves the feature switch is respected and not
    // that the value was at its default.
    plugin.GetRootRecord().Sinc = 1;
    MXmlItem tree("S");
    MXmlStore save(MXmlStore::Saving, tree);
    plugin.StoreAdvancedSettings(save);
    std::vector<std::string> keys;
    for (MAttribute const* a = tree.GetAttributes().GetFirst(); a; a = a->GetNext())
    {
      std::string key = Utf8(MStringT<60>(a->GetName().GetString()));
      // The method may write other settings too; the rest are ignored so that additions do not
      // disturb this check.
      if (key == "SynchronizePhase" || key == "Sinc")
        keys.push_back(key);
    }
    EXPECT_EQ(keys, c.keys);

    // Loading: an absent synchronisation key keeps the setting, an absent sinc key loads off.
    plugin.GetRootRecord().SynchronizePhase = 1;
    MXmlItem empty("S");
    MXmlStore load(0, empty);
    plugin.StoreAdvancedSettings(load);
    EXPECT_EQ(plugin.GetRootRecord().SynchronizePhase, 1);
    // Sinc was 1 before the load. With the feature, the absent key turns it off; without it the
    // load does not touch the field.
    EXPECT_EQ(plugin.GetRootRecord().Sinc, c.hasSinc ? 0 : 1);
  }
}
