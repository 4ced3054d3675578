// The ADSR envelope's presets across the layers: the GUI library's factory gives every envelope a manager of "MADSR"
// presets whose current preset is stored with the envelope, and the preset-base adapter saves, loads and randomizes.

#include "audio/generators/MADSR.h"
#include "data/xml/MVariant.h"
#include "data/xml/MXmlItem.h"
#include "gui/editors/MOscillatorPresetManager.h"
#include "gui/editors/MPresetBaseWithStore.h"
#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

TEST(MADSRPresets, EveryEnvelopeGetsAManagerWhoseStateIsStoredWithIt)
{
  MOscillatorPresetManager::Install();
  MADSR adsr;
  auto* manager = dynamic_cast<MOscillatorPresetManager*>(adsr.PresetManager.get());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(MStringDetail::EncodeUtf8(manager->PresetType), "MADSR");
  EXPECT_EQ(&manager->Owner, static_cast<MEventTarget*>(&adsr));
  manager->State.CurrentPresetID = 4;
  manager->State.CurrentPresetName = "Pluck";
  adsr.EditedParameters.Attack = 0.5;
  MXmlItem item("ADSR");
  ASSERT_TRUE(adsr.SavePreset(item));
  EXPECT_TRUE(item.HasAttribute("CurrentPresetID"));

  MADSR loaded;
  ASSERT_TRUE(loaded.LoadPreset(item));
  auto* other = dynamic_cast<MOscillatorPresetManager*>(loaded.PresetManager.get());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->State.CurrentPresetID, 4);
  EXPECT_EQ(MStringDetail::EncodeUtf8(other->State.CurrentPresetName), "Pluck");
  EXPECT_EQ(loaded.EditedParameters.Attack, 0.5);
}

TEST(MADSRPresets, AdapterSavesOnlyWhenTheBaseAgreesAndLoadsAndRandomizes)
{
  MADSR adsr;
  MPresetBaseWithStore<MADSR> adapter(adsr);
  MXmlItem item("Preset");
  // Without an editor nobody names the preset: the save counts as cancelled and writes nothing. The headless base
  // never touches the control: a stand-in names it.
  alignas(64) static char standIn[64];
  MControl* noControl = reinterpret_cast<MControl*>(standIn);
  EXPECT_FALSE(adapter.SavePreset(item, 0, *noControl, 0, MStringT<60>("x")));
  EXPECT_EQ(item.GetAttributeCount(), 0);
  EXPECT_EQ(item.GetSubItemCount(), 0);

  MXmlItem preset("Preset");
  preset.SetAttribute("Release", MVariant(0.75));
  EXPECT_TRUE(adapter.LoadPreset(preset, nullptr));
  EXPECT_EQ(adsr.EditedParameters.Release, 0.75);
  EXPECT_EQ(adsr.ProcessingParameters.Release, 0.75);
  EXPECT_TRUE(adsr.NeedsInitialize);

  int off = 0;
  for (int i = 0; i < 60; ++i)
  {
    adsr.EditedParameters.Tremolo = 0.5;
    adapter.RandomizeUsingPresets();
    off += adsr.EditedParameters.Tremolo == 0.0;
  }
  EXPECT_GT(off, 25);
  EXPECT_LT(off, 55);
}
