// Group presets: a preset-able object that saves and loads one parameter group through its owning plug-in, owned by
// the group it serves.

#include "gui/editors/MPresetManagerPluginGroup.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "gui/MControl.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MPlugin.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

namespace
{
  using Percent = MParameterDoubleT<MValuePercents>;

  struct GroupPlugin : MPlugin
  {
    GroupPlugin() : MPlugin(MPluginCreateParams("TestModule", ""))
    {
      Designer.SetG(this, "Designer", "Designer", "", 0, 1);
      Size.SetD(this, "Size", "Size", "");
      Decay.SetD(this, "Decay", "Decay", "");
      Output.SetG(this, "Output", "Output", "", 0, 1);
      Level.SetD(this, "Level", "Level", "");
    }
    void LoadUpdate() override { ++loadUpdates; }
    void LoadUpdateGUI() override { ++guiUpdates; }
    MParameterGroup Designer;
    Percent Size, Decay;
    MParameterGroup Output;
    Percent Level;
    int loadUpdates = 0;
    int guiUpdates = 0;
  };
}

TEST(MPresetManagerPluginGroup, TheGroupOwnsItsManagerAndAReplacementDeletesTheOld)
{
  GroupPlugin plugin;
  auto* first = new MPresetManagerPluginGroup(plugin.Designer, "MTassidorDesigner", 7);
  EXPECT_EQ(plugin.Designer.PresetManager.get(), first);
  EXPECT_EQ(first->Presetable, &first->GetPresetable());
  EXPECT_EQ(MStringT<60>::CompareStringsCS(first->StoreName, 0, MStringT<60>("MTassidorDesigner"), 0, 100), 0);
  EXPECT_EQ(first->Control, nullptr);
  EXPECT_EQ(first->GetPresetable().UserValue, 7);
  EXPECT_EQ(first->GetPresetable().GetOwner(), &plugin);
  auto* second = new MPresetManagerPluginGroup(plugin.Designer, "MTassidorDesigner", 0);
  EXPECT_EQ(plugin.Designer.PresetManager.get(), second) << "the first was deleted (ASan would see a leak)";
}

TEST(MPresetManagerPluginGroup, APresetRestoresTheGroupAlone)
{
  GroupPlugin source;
  source.Size.Value.SetValue(0.7);
  source.Decay.Value.SetValue(0.2);
  source.Level.Value.SetValue(0.9);
  MXmlItem preset("preset");
  MXmlStore saving(MXmlStore::Saving, preset);
  ASSERT_TRUE(source.StoreGroup(source.Designer, saving));

  GroupPlugin target;
  target.Size.Value.SetValue(0.1);
  target.Level.Value.SetValue(0.3);
  auto* manager = new MPresetManagerPluginGroup(target.Designer, "Designer", 0);
  EXPECT_TRUE(manager->GetPresetable().LoadPreset(preset, nullptr));
  EXPECT_EQ(target.Size.GetEditedValue(), 0.7);
  EXPECT_EQ(target.Decay.GetEditedValue(), 0.2);
  EXPECT_EQ(target.Level.GetEditedValue(), 0.3) << "the next group is not the preset's";
  EXPECT_EQ(target.loadUpdates, 1);
  EXPECT_EQ(target.guiUpdates, 1);
}

TEST(MPresetManagerPluginGroup, WhatFails)
{
  // A group without an owner loads and saves nothing and updates no one.
  MParameterGroup orphan;
  MPresetManagerPluginGroupBase alone(orphan, 0);
  MXmlItem preset("preset");
  MControl control;
  EXPECT_FALSE(alone.LoadPreset(preset, nullptr));
  EXPECT_FALSE(alone.SavePreset(preset, 0, control, 0, MStringT<60>("Name")));

  // Without an editor nobody names the preset: saving is cancelled and the item stays empty.
  GroupPlugin plugin;
  auto* manager = new MPresetManagerPluginGroup(plugin.Designer, "Designer", 0);
  EXPECT_FALSE(manager->GetPresetable().SavePreset(preset, 0, control, 0, MStringT<60>("Name")));
  EXPECT_EQ(preset.GetAttributeCount(), 0);

  // A preset whose values cannot be read fails, and the owner is still brought up to date.
  MXmlItem broken("preset");
  broken.SetAttribute("#", MVariant(char(1)));
  broken.SetAttribute("#Size", MVariant(MStringT<60>("not a number")));
  plugin.Size.Value.SetValue(0.4);
  manager->GetPresetable().LoadPreset(broken, nullptr);
  EXPECT_EQ(plugin.loadUpdates, 1);
  EXPECT_EQ(plugin.guiUpdates, 1);

  // A group its owner never registered: nothing stored, false, still updated.
  MParameterGroup stranger;
  stranger.Owner = &plugin;
  MPresetManagerPluginGroupBase unregistered(stranger, 0);
  EXPECT_FALSE(unregistered.LoadPreset(preset, nullptr));
  EXPECT_EQ(plugin.loadUpdates, 2);
}
