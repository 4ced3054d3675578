// The generator's preset manager across the layers: the GUI library's factory gives every generator a manager whose
// randomize request marks a re-render, whose current preset is stored with the generator, and the adapter through
// which the preset manager saves, loads and randomizes a generator.

#include "audio/generators/MOscillator.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "gui/editors/MOscillatorPresetManager.h"
#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

TEST(MOscillatorPresetManager, EveryGeneratorGetsAManagerWhoseRandomizeMarksARender)
{
  MOscillatorPresetManager::Install();
  MEventProcessor::Global.ExecuteEvents();
  MOscillator osc;
  auto* manager = dynamic_cast<MOscillatorPresetManager*>(osc.PresetManager.get());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(MStringDetail::EncodeUtf8(manager->PresetType), "MSignalGenerator");
  EXPECT_EQ(&manager->Owner, static_cast<MEventTarget*>(&osc));

  class Listener : public MEventTarget
  {
  public:
    int calls = 0;
    void On(MOnNotifyParams&) { ++calls; }
  } changed;
  osc.OnChanged.Add(&changed, &Listener::On);
  manager->Randomize();
  manager->Randomize();
  EXPECT_TRUE(osc.UpdatePending.load());
  EXPECT_TRUE(osc.RegenerateHarmonics.load());
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(changed.calls, 1) << "queued once before the GUI tick";
}

TEST(MOscillatorPresetManager, CurrentPresetIsStoredWithTheGenerator)
{
  MOscillatorPresetManager::Install();
  MOscillator osc;
  auto* manager = dynamic_cast<MOscillatorPresetManager*>(osc.PresetManager.get());
  ASSERT_NE(manager, nullptr);
  manager->State.CurrentPresetID = 7;
  manager->State.CurrentPresetName = "Wobbly";
  osc.EditedNormal.value = 2.0;
  MXmlItem item("Osc");
  ASSERT_TRUE(osc.SavePreset(item));
  EXPECT_TRUE(item.HasAttribute("CurrentPresetID"));
  EXPECT_TRUE(item.HasAttribute("CurrentPresetName"));

  MOscillator loaded;
  ASSERT_TRUE(loaded.LoadPreset(item));
  auto* other = dynamic_cast<MOscillatorPresetManager*>(loaded.PresetManager.get());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->State.CurrentPresetID, 7);
  EXPECT_EQ(MStringDetail::EncodeUtf8(other->State.CurrentPresetName), "Wobbly");
  EXPECT_EQ(loaded.EditedNormal.value, 2.0);
}

TEST(MOscillatorPresetManager, AdapterSavesOnlyWhenTheBaseAgreesAndLoadsAndRandomizes)
{
  MOscillator osc;
  MOscillatorPresetAdapter adapter(osc);
  MXmlItem item("Preset");
  // Without an editor nobody names the preset: the save counts as cancelled and writes nothing.
  // The headless base never touches the control: a stand-in names it.
  alignas(64) static char standIn[64];
  MControl* noControl = reinterpret_cast<MControl*>(standIn);
  EXPECT_FALSE(adapter.SavePreset(item, 0, *noControl, 0, MStringT<60>("x")));
  EXPECT_EQ(item.GetAttributeCount(), 0);

  MXmlItem preset("Preset");
  preset.SetAttribute("value", MVariant(3.5));
  EXPECT_TRUE(adapter.LoadPreset(preset, nullptr));
  EXPECT_EQ(osc.EditedNormal.value, 3.5);
  EXPECT_EQ(osc.ProcessingNormal.value, 3.5);

  std::int64_t const seed = osc.Generator.Seed;
  adapter.RandomizeUsingPresets();
  EXPECT_EQ(osc.Generator.Seed, seed) << "Normal mode changes nothing";
  osc.Mode = MOscillatorMode::Harmonics;
  adapter.RandomizeUsingPresets();
  EXPECT_NE(osc.Generator.Seed, seed);
}
