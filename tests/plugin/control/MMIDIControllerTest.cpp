// MIDI controller and note mappings: their defaults and reset, their stored items (written only when defined,
// older and unknown mode names), the plug-in-wide switches with presets that keep the controllers, target
// resolution and the host parameters of the first 32 of each list.

#include "data/xml/MXmlStore.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterStorage.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"

#include <gtest/gtest.h>

#include <string>

using namespace MParameterTesting;

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      // The mappings below refer to these two by the names "Mix" and "Gain", so renaming one here
      // breaks their resolution.
      mix.SetD(this, "Mix", "Mix", "");
      gain.SetD(this, "Gain", "Gain", "");
    }
    MParameterDoubleT<MValuePercents> mix;
    MParameterDoubleT<MValuePercents> gain;
  };

  std::string Attribute(MXmlItem& item, char const* name)
  {
    return item.HasAttribute(MStringT<60>(name)) ? Text(item.GetAttribute().GetString()) : std::string("<none>");
  }

  // One helper serves both directions: the Saving flag makes StoreControllers write the mappings
  // into the item, and 0 makes it read them back. The store ends with the call, before the caller
  // looks at the tree.
  void StoreControllers(Plugin& plugin, MXmlItem& item, bool saving)
  {
    MXmlStore store(saving ? MXmlStore::Saving : 0, item);
    plugin.StoreControllers(store);
  }
}

TEST(MMIDIController, DefaultsAndReset)
{
  Plugin plugin;
  plugin.CreateControllers(2);
  plugin.CreateNoteControllers(1);
  // Item 1 is used so that the one-based prefix shows: index 1 is named "2 Enabled".
  MAudioPlugin::MController& c = plugin.Controllers.GetItem(1);
  EXPECT_EQ(Text(MStringT<60>(c.Enabled.Name)), "2 Enabled");
  EXPECT_EQ(Text(MStringT<60>(c.Controller.Name)), "2 Controller");
  EXPECT_EQ(c.Controller.Value.GetIndex(), 1);
  EXPECT_EQ(Text(c.Controller.GetParameterValueText()), "Global 001 Modulation wheel");
  EXPECT_FALSE(c.Controller.HasFlag(MParameter::HostAutomatable));
  EXPECT_FALSE(c.Enabled.HasFlag(MParameter::Storable)) << "stored by the mapping, not the parameter system";
  EXPECT_EQ(c.TargetIndex, -1);
  EXPECT_EQ(c.FullRange, 4);
  EXPECT_TRUE(c.Interpolated);
  EXPECT_DOUBLE_EQ(c.MaxValue.GetParameterEdited(), 1.0);
  EXPECT_DOUBLE_EQ(double(c.Range.Value.GetValue()), 1.0);

  // From here each field is moved off its default, so that SetUndefined has something to undo. The
  // index 3 is simply assigned, not resolved from "Mix"; the reset has to bring it back to -1
  // along with the empty name.
  c.ParameterName = MStringT<60>("Mix");
  c.TargetIndex = 3;
  c.Enabled.SetParameterEdited(1.0);
  c.Channel = 5;
  c.FullRange = 2;
  c.Toggle = true;
  // Set for the opposite reason to its neighbours: SetUndefined must leave this one as it is.
  c.ToggleEdge = true;
  c.Value.SetEditedAndProcessing(0.3);
  c.Controller.Value.SetIndex(7);
  c.SetUndefined();
  EXPECT_TRUE(c.ParameterName.IsEmpty());
  EXPECT_EQ(c.TargetIndex, -1);
  EXPECT_FALSE(c.Enabled.GetState());
  EXPECT_EQ(c.Channel, 0);
  EXPECT_EQ(c.FullRange, 4);
  EXPECT_FALSE(c.Toggle);
  EXPECT_TRUE(c.ToggleEdge) << "run-time state stays";
  EXPECT_DOUBLE_EQ(c.Value.GetParameterEdited(), 0.0);
  EXPECT_EQ(c.Controller.Value.GetIndex(), 1);

  MAudioPlugin::MNoteController& n = plugin.NoteControllers.GetItem(0);
  EXPECT_EQ(Text(MStringT<60>(n.Shift.Name)), "1 Shift");
  EXPECT_EQ(n.Mode, MNoteControllerMode::Logarithmic);
  // Mode, Note and Shift all leave their defaults here. Note goes back to 48, not to 0.
  n.Mode = MNoteControllerMode::Velocity;
  n.Note = 60;
  n.Shift.Value.SetValue(12);
  n.SetUndefined();
  EXPECT_EQ(n.Mode, MNoteControllerMode::Logarithmic);
  EXPECT_EQ(n.Note, 48);
  EXPECT_EQ(n.Shift.Value.GetValue(), 0);
}

TEST(MMIDIController, StoredItemsHoldDefinedMappingsOnly)
{
  Plugin plugin;
  plugin.InitializePlugin();
  // On is the default of this switch, as the load further down shows, so saving it writes no
  // attribute.
  plugin.ControllersEnabled = true;
  // A parameter name is what makes a mapping defined. The other controllers have none, which is
  // why just one sub-item is expected.
  plugin.Controllers.GetItem(0).ParameterName = MStringT<60>("Mix");
  MXmlItem tree("S");
  StoreControllers(plugin, tree, true);
  EXPECT_EQ(tree.GetAttributeCount(), 0) << "every plug-in-wide switch at its default";
  MXmlItem* controllers = tree.GetExistingSubItem(MStringT<60>("Controllers"));
  ASSERT_NE(controllers, nullptr);
  EXPECT_EQ(controllers->GetSubItemCount(), 1);
  MXmlItem* first = controllers->GetExistingSubItem(MStringT<60>("Controller0"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetAttributeCount(), 1);
  EXPECT_EQ(Attribute(*first, "ParameterName"), "Mix");
  EXPECT_EQ(tree.GetExistingSubItem(MStringT<60>("NoteControllers")), nullptr) << "an empty item is deleted";

  // A load defines exactly the mappings it names and resolves them.
  MXmlItem load("S");
  // GetSubItem makes the item when the tree lacks it, whereas GetExistingSubItem returns null.
  // Building a tree needs the first, and checking one needs the second.
  MXmlItem* items = load.GetSubItem(MStringT<60>("Controllers"));
  MXmlItem* c5 = items->GetSubItem(MStringT<60>("Controller5"));
  c5->SetAttribute("ParameterName", MVariant(MStringT<60>("Gain")));
  // 500 lies far beyond the names table. The index has to be kept unclamped while the text lookup
  // stays within the table and gives an empty string.
  c5->SetAttribute("Controller", MVariant(500));
  c5->SetAttribute("Enabled", MVariant(static_cast<signed char>(1)));
  // Defined just before the load and not named in the tree, so the load has to clear it and not
  // merely fill in Controller5.
  plugin.Controllers.GetItem(3).ParameterName = MStringT<60>("Mix");
  StoreControllers(plugin, load, false);
  EXPECT_TRUE(plugin.Controllers.GetItem(0).ParameterName.IsEmpty()) << "no item: undefined";
  EXPECT_TRUE(plugin.Controllers.GetItem(3).ParameterName.IsEmpty());
  MAudioPlugin::MController& loaded = plugin.Controllers.GetItem(5);
  EXPECT_EQ(Text(loaded.ParameterName), "Gain");
  // The test never sets this index; the load finds it from the stored name "Gain".
  EXPECT_EQ(loaded.TargetIndex, plugin.GetParameterIndex(plugin.gain));
  EXPECT_TRUE(loaded.Interpolated) << "absent: on";
  EXPECT_TRUE(loaded.Enabled.GetState());
  EXPECT_EQ(loaded.Controller.Value.GetIndex(), 500) << "taken as stored";
  EXPECT_EQ(Text(loaded.Controller.GetParameterValueText()), "") << "its name reads within the table";
  EXPECT_TRUE(plugin.ControllersEnabled) << "a tree without the key switches them on";
  // Attachment follows the mappings as they are after the load: "Gain" is named by Controller5,
  // while the two that named "Mix" are gone.
  EXPECT_TRUE(plugin.IsParameterAttached(plugin.gain));
  EXPECT_FALSE(plugin.IsParameterAttached(plugin.mix));

  // Note mappings: older and unknown mode names.
  struct Case
  {
    // Null leaves the attribute out, which is not the same as the empty name: absent falls back on
    // Logarithmic, empty counts as unknown and gives Key.
    char const* mode;
    int logarithmic; // -1: absent
    MNoteControllerMode::Enum expected;
  } const cases[] = {
      {nullptr, 0, MNoteControllerMode::Linear},
      {"Switch", 1, MNoteControllerMode::Logarithmic},
      {"Nonsense", -1, MNoteControllerMode::Key},
      {"", -1, MNoteControllerMode::Key},
      {"velocity (ON)", -1, MNoteControllerMode::VelocityOn},
      {nullptr, -1, MNoteControllerMode::Logarithmic},
  };
  // With no Mode, a Logarithmic of 0 loads as Linear and a missing one as Logarithmic. "Switch"
  // with Logarithmic 1 also loads as Logarithmic, and the case of letters is ignored. All cases
  // load into the same plug-in, so a mode left over from the load before would show: the last case
  // expects Logarithmic straight after VelocityOn.
  for (Case const& c : cases)
  {
    MXmlItem notes("S");
    MXmlItem* n0 = notes.GetSubItem(MStringT<60>("NoteControllers"))->GetSubItem(MStringT<60>("NoteController0"));
    // Without a parameter name the item would not count as a defined mapping.
    n0->SetAttribute("ParameterName", MVariant(MStringT<60>("Mix")));
    if (c.mode)
      n0->SetAttribute("Mode", MVariant(MStringT<60>(c.mode)));
    if (c.logarithmic >= 0)
      n0->SetAttribute("Logarithmic", MVariant(static_cast<signed char>(c.logarithmic)));
    StoreControllers(plugin, notes, false);
    EXPECT_EQ(plugin.NoteControllers.GetItem(0).Mode, c.expected) << (c.mode ? c.mode : "-") << c.logarithmic;
  }

  // A note mapping always writes its mode by name.
  plugin.NoteControllers.GetItem(2).ParameterName = MStringT<60>("Mix");
  plugin.NoteControllers.GetItem(2).Mode = MNoteControllerMode::SwitchAllOctaves;
  // 60 differs from the default 48 and is therefore written. NoteMax is not touched and stays out
  // of the item.
  plugin.NoteControllers.GetItem(2).Note = 60;
  MXmlItem saved("S");
  StoreControllers(plugin, saved, true);
  MXmlItem* n2 = saved.GetSubItem(MStringT<60>("NoteControllers"))->GetExistingSubItem(MStringT<60>("NoteController2"));
  ASSERT_NE(n2, nullptr);
  EXPECT_EQ(Attribute(*n2, "Mode"), "Switch (all octaves)");
  EXPECT_EQ(Attribute(*n2, "Note"), "60");
  EXPECT_EQ(Attribute(*n2, "NoteMax"), "<none>");
}

TEST(MMIDIController, PresetsKeepTheControllersWhenAsked)
{
  Plugin plugin;
  plugin.InitializePlugin();
  // Makes loads from a preset pass over the controllers and their switch, but not over the note
  // mappings.
  plugin.DoNotLoadFromPresets = true;
  plugin.Controllers.GetItem(0).ParameterName = MStringT<60>("Gain");
  plugin.NoteControllers.GetItem(0).ParameterName = MStringT<60>("Gain");
  MXmlItem preset("S");
  // The preset contradicts the plug-in on each point: the switch is off, Controller1 is mapped
  // instead of Controller0, and there are no note mappings at all.
  preset.SetAttribute("ControllersEnabled", MVariant(static_cast<signed char>(0)));
  preset.GetSubItem(MStringT<60>("Controllers"))
      ->GetSubItem(MStringT<60>("Controller1"))
      ->SetAttribute("ParameterName", MVariant(MStringT<60>("Mix")));
  // This mark alone makes the load count as one from a preset. The second half clears it and loads
  // the same tree again.
  preset.SetMarkers(MParameterStorage::PresetMark);
  plugin.ControllersEnabled = true;
  {
    MXmlStore store(0, preset);
    // StorePrepare comes first and on the same store, a step that the StoreControllers helper
    // above leaves out.
    plugin.StorePrepare(store);
    plugin.StoreControllers(store);
  }
  EXPECT_EQ(Text(plugin.Controllers.GetItem(0).ParameterName), "Gain") << "kept";
  // The test gave this mapping a name but no index, so a correct index proves that kept mappings
  // are resolved again during the load.
  EXPECT_EQ(plugin.Controllers.GetItem(0).TargetIndex, plugin.GetParameterIndex(plugin.gain)) << "re-resolved";
  EXPECT_TRUE(plugin.Controllers.GetItem(1).ParameterName.IsEmpty());
  EXPECT_TRUE(plugin.ControllersEnabled) << "the preset's switch is ignored too";
  EXPECT_TRUE(plugin.NoteControllers.GetItem(0).ParameterName.IsEmpty()) << "note mappings are still replaced";

  // Without the mark the flag no longer protects anything: Controller0 is cleared, Controller1 is
  // filled and the stored switch is obeyed.
  preset.SetMarkers(0);
  {
    MXmlStore store(0, preset);
    plugin.StorePrepare(store);
    plugin.StoreControllers(store);
  }
  EXPECT_TRUE(plugin.Controllers.GetItem(0).ParameterName.IsEmpty());
  EXPECT_EQ(Text(plugin.Controllers.GetItem(1).ParameterName), "Mix");
  EXPECT_FALSE(plugin.ControllersEnabled);
  // The flag itself is read from such a tree, and being absent there it falls back to off.
  EXPECT_FALSE(plugin.DoNotLoadFromPresets) << "the instance's tree had no switch";
}

TEST(MMIDIController, FirstThirtyTwoOfEachListBecomeParameters)
{
  Plugin plugin;
  // More than 32, so that the limit on host parameters has something to cut off. It is set before
  // InitializePlugin, which creates the lists.
  plugin.ControllerCount = 40;
  plugin.InitializePlugin();
  ASSERT_EQ(plugin.Controllers.GetCount(), 40);
  // The identifier counts from one, so this is item 31, the last controller with host parameters.
  int const c32 = plugin.GetParameterByIDIfExists(MStringT<60>("MIDI controllers - 32 Controller"));
  ASSERT_GE(c32, 0);
  EXPECT_EQ(plugin.GetAutomationParameter(c32)->Number, 121100);
  EXPECT_FALSE(plugin.GetAutomationParameter(c32)->HasFlag(MParameter::HostAutomatable));
  EXPECT_EQ(plugin.Controllers.GetItem(0).Range.Number, 73);
  EXPECT_EQ(plugin.NoteControllers.GetItem(31).Shift.Number, 110000);
  int registered = 0;
  // Searching backwards from position 0 can match only at the start, so this counts the
  // identifiers that begin with the prefix.
  for (int i = 0; i < plugin.GetAutomationCount(); ++i)
    registered += Text(plugin.GetParameterID(i)).rfind("MIDI controllers - ", 0) == 0 ? 1 : 0;
  // Six parameters for each of 32 controllers give 192; registering all 40 would give 240.
  EXPECT_EQ(registered, 32 * 6);
  EXPECT_EQ(plugin.Controllers.GetItem(35).Enabled.Number, 0) << "beyond the 32nd: no host parameter";
}
