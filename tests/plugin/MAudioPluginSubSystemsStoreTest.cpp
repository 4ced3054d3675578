// The sub-systems' sections of the plug-in's state: multi-parameters and modulators under their containers (saved
// when defined, reset when missing, empty containers deleted), the modulators' "Enabled", the MIDI mappings, and a
// Python-built state loading into them.

#include "data/MMemoryStream.h"
#include "data/MXmlStore.h"
#include "parameters/MParameterStorage.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <string>

using namespace MParameterTesting;

namespace
{
  struct Plugin : MAudioPlugin
  {
    explicit Plugin(int lfos = 0) : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = lfos;
      InitializePlugin();
    }
  };

  void Save(Plugin& plugin, MXmlItem& tree)
  {
    MXmlStore store(MXmlStore::Saving, tree);
    plugin.Store(store);
  }

  void Load(Plugin& plugin, MXmlItem& tree)
  {
    MXmlStore store(0, tree);
    plugin.Store(store);
  }
}

TEST(MAudioPluginSubSystemsStore, DefinedMultiParametersRoundTripAndMissingOnesReset)
{
  Plugin plugin(2);
  MXmlItem fresh("S");
  Save(plugin, fresh);
  EXPECT_EQ(fresh.GetExistingSubItem(MStringT<60>("MultiParameters")), nullptr) << "nothing defined: deleted";
  EXPECT_EQ(fresh.GetExistingSubItem(MStringT<60>("LFOs")), nullptr) << "no modulator with targets, on";

  plugin.MultiParameters.GetItem(1).Name = MStringT<60>("Drive");
  plugin.MultiParameters.GetItem(1).Value.SetEditedAndProcessing(0.8);
  plugin.MultiParameters.GetItem(3).Mode = MMultiParameterMode::Meter;
  plugin.ModulatorsCreated = false;
  MXmlItem tree("S");
  Save(plugin, tree);
  MXmlItem* container = tree.GetExistingSubItem(MStringT<60>("MultiParameters"));
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->GetSubItemCount(), 2);
  EXPECT_NE(container->GetExistingSubItem(MStringT<60>("MultiParameter1")), nullptr);
  EXPECT_NE(container->GetExistingSubItem(MStringT<60>("MultiParameter3")), nullptr);
  MXmlItem* lfos = tree.GetExistingSubItem(MStringT<60>("LFOs"));
  ASSERT_NE(lfos, nullptr) << "modulators off: \"Enabled\" 0 keeps the container";
  EXPECT_EQ(lfos->GetSubItemCount(), 0);
  ASSERT_TRUE(lfos->HasAttribute("Enabled"));
  EXPECT_EQ(lfos->GetAttribute().GetInt32(), 0);

  Plugin loaded(2);
  loaded.MultiParameters.GetItem(0).Name = MStringT<60>("Stale");
  loaded.LFOs.GetItem(0).Mode = MLFOMode::Random;
  Load(loaded, tree);
  EXPECT_TRUE(loaded.MultiParameters.GetItem(0).Name.IsEmpty()) << "missing item: reset";
  EXPECT_EQ(Text(loaded.MultiParameters.GetItem(1).Name), "Drive");
  EXPECT_DOUBLE_EQ(loaded.MultiParameters.GetItem(1).CurrentValue, 0.8) << "a load jumps, no glide";
  EXPECT_EQ(loaded.MultiParameters.GetItem(3).Mode, MMultiParameterMode::Meter);
  EXPECT_FALSE(loaded.ModulatorsCreated);
  EXPECT_EQ(loaded.LFOs.GetItem(0).Mode, MLFOMode::Normal) << "missing item: reset";
  EXPECT_EQ(tree.GetExistingSubItem(MStringT<60>("MultiParameters"))->GetSubItemCount(), 2)
      << "a load adds no items to the tree";
  EXPECT_GT(loaded.GetAutomationCount(), 0) << "the registry was rebuilt after the settings";
  EXPECT_EQ(loaded.GetParameterByIDIfExists(MStringT<60>("Param 2")), 1);

  MXmlItem empty("S");
  Load(loaded, empty);
  EXPECT_TRUE(loaded.ModulatorsCreated) << "absent \"Enabled\": on";
  EXPECT_TRUE(loaded.MultiParameters.GetItem(1).Name.IsEmpty());
  EXPECT_EQ(empty.GetExistingSubItem(MStringT<60>("MultiParameters")), nullptr);
  EXPECT_EQ(empty.GetExistingSubItem(MStringT<60>("LFOs")), nullptr);
  EXPECT_TRUE(loaded.ControllersEnabled) << "a state without the key switches the controllers on";
}

TEST(MAudioPluginSubSystemsStore, BasicPluginsStoreNoSubSystems)
{
  Plugin plugin;
  plugin.StructureFlags |= MAudioPlugin::Basic;
  plugin.MultiParameters.GetItem(0).Name = MStringT<60>("Kept");
  MXmlItem tree("S");
  Save(plugin, tree);
  EXPECT_EQ(tree.GetSubItemCount(), 0);
  EXPECT_FALSE(tree.HasAttribute("ControllersEnabled"));
  Load(plugin, tree);
  EXPECT_EQ(Text(plugin.MultiParameters.GetItem(0).Name), "Kept");
}

TEST(MAudioPluginSubSystemsStore, PythonBuiltStateLoads)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, xml.etree.ElementTree as E\n"
      "root = E.Element('TestModulesettings', {'Version': '133120', 'NoteControllersEnabled': '1'})\n"
      "mps = E.SubElement(root, 'MultiParameters')\n"
      "E.SubElement(mps, 'MultiParameter2', {'Name': 'Width', 'Mode': 'Switch', 'Value': '1', 'Storable': '0'})\n"
      "lfos = E.SubElement(root, 'LFOs', {'Enabled': '0'})\n"
      "E.SubElement(lfos, 'LFO0', {'Frequency': '2.5', 'Mode': 'MIDI Envelope', 'Enabled': '1'})\n"
      "c = E.SubElement(root, 'Controllers', {'DoNotLoadFromPresets': '1', 'SingleChannel': '0'})\n"
      "E.SubElement(c, 'Controller1', {'ParameterName': 'Param 3', 'Channel': '2', 'Interpolated': '0'})\n"
      "sys.stdout.write(E.tostring(root, encoding='unicode'))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  MXmlItem tree;
  MMemoryStream stream;
  stream.Write(oracle.Output().data(), int(oracle.Output().size()));
  stream.Seek(0, MStream::FromStart);
  tree.Load(stream);
  Plugin plugin(1);
  Load(plugin, tree);
  MMultiParameter& m = plugin.MultiParameters.GetItem(2);
  EXPECT_EQ(Text(m.Name), "Width");
  EXPECT_EQ(m.Mode, MMultiParameterMode::Switch);
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 1.0);
  EXPECT_FALSE(m.Storable);
  EXPECT_FALSE(plugin.ModulatorsCreated);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 2.5);
  EXPECT_EQ(lfo.Mode, MLFOMode::MIDIEnvelope);
  EXPECT_TRUE(lfo.Enabled.GetState());
  EXPECT_TRUE(plugin.NoteControllersEnabled);
  EXPECT_TRUE(plugin.DoNotLoadFromPresets);
  EXPECT_FALSE(plugin.SingleChannel);
  MAudioPlugin::MController& c = plugin.Controllers.GetItem(1);
  EXPECT_EQ(c.Channel, 2);
  EXPECT_FALSE(c.Interpolated);
  EXPECT_EQ(c.TargetIndex, plugin.GetParameterIndex(m.Value)) << "a multi-parameter's value is a target by its ID";
  EXPECT_TRUE(plugin.IsParameterAttached(m.Value));
}
