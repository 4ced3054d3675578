// Multi-parameters: the fresh state, the value parameter's host names, value counts and edit threshold, groups,
// dependents, host registration, and the stored settings item (keys, defaults, conditions and older forms), also
// read from Python-built text XML.

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace MParameterTesting;

namespace
{
  // The least plugin these tests can stand on. It has no multi-parameters at first; they appear
  // through CreateMultiParameters, or through InitializePlugin in the registration test, so a test
  // has to call one of the two before it touches the list.
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) {}
  };

  // Creates four multi-parameters on the first call and reuses them afterwards, so repeated calls
  // reach the same object. The item has index 2 but shows as number 3, in "Param 3" as well as in
  // the preset key "3". The reference points into the plugin's list and must not outlive the
  // plugin.
  MMultiParameter& Third(Plugin& plugin)
  {
    if (plugin.MultiParameters.GetCount() == 0)
      plugin.CreateMultiParameters(4);
    return plugin.MultiParameters.GetItem(2);
  }

  // Walks the linked attributes into a set, so a comparison ignores their order yet fails on a
  // missing key and on an unexpected one.
  std::set<std::string> Keys(MXmlItem const& item)
  {
    std::set<std::string> keys;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      keys.insert(Text(MStringT<60>(a->GetName().GetString())));
    return keys;
  }

  std::string Attribute(MXmlItem& item, char const* name)
  {
    return item.HasAttribute(MStringT<60>(name)) ? Text(item.GetAttribute().GetString()) : std::string("<none>");
  }

  // StoreSettings serves both directions and the store's flag picks one. The parameter is not
  // const because saving also tidies it in memory, as the checks on Randomizer and GUIColor show.
  void Save(MMultiParameter& m, MXmlItem& item)
  {
    MXmlStore store(MXmlStore::Saving, item);
    m.StoreSettings(store);
  }

  // Without the Saving flag the same StoreSettings call reads from the item into the parameter.
  void Load(MMultiParameter& m, MXmlItem& item)
  {
    MXmlStore store(0, item);
    m.StoreSettings(store);
  }
}

TEST(MMultiParameter, FreshStateIsNamedAfterItsNumber)
{
  Plugin plugin;
  MMultiParameter& m = Third(plugin);
  EXPECT_EQ(m.Index, 2);
  EXPECT_EQ(Text(MStringT<60>(m.Value.Name)), "Param 3");
  EXPECT_EQ(Text(MStringT<60>(m.Value.ID)), "Param 3") << "targets elsewhere refer to it by this identifier";
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 0.5);
  EXPECT_DOUBLE_EQ(m.Value.GetParameterProcessing(), 0.5);
  EXPECT_EQ(m.Mode, MMultiParameterMode::Normal);
  EXPECT_EQ(m.ValueMode, MMultiParameterValueMode::Percents);
  EXPECT_EQ(m.BankCount, 4);
  // Asserted rather than expected, because item 3 is read right after and needs a list of at least
  // four.
  ASSERT_EQ(m.BankName.GetCount(), 4);
  EXPECT_TRUE(m.BankName.GetItem(3).IsEmpty());
  EXPECT_EQ(m.BankNameCheck.GetCount(), 4);
  EXPECT_FALSE(m.IsDefined()) << "nothing to store";
  EXPECT_EQ(m.Value.GetMultiParameter(), &m);
  EXPECT_FALSE(m.Value.HasFlag(MParameter::Storable)) << "stored under the multi-parameter's own \"Value\" key";
}

TEST(MMultiParameter, HostNamesValueCountsAndGroups)
{
  Plugin plugin;
  MMultiParameter& m = Third(plugin);
  // Without a name there is nothing to show a host; assigning Name is what turns this around. The
  // group only decorates the name, as a prefix for argument 1 and in brackets for argument 0.
  EXPECT_FALSE(m.Value.HasParameterIDForHost());
  m.Name = MStringT<60>("Cutoff");
  m.Group = MStringT<60>("Filter");
  EXPECT_TRUE(m.Value.HasParameterIDForHost());
  EXPECT_EQ(Text(m.Value.GetParameterIDForHost(1)), "Filter -> Cutoff");
  EXPECT_EQ(Text(m.Value.GetParameterIDForHost(0)), "Cutoff (Filter)");
  // A leading asterisk empties the host name, but the multi-parameter still counts as named and so
  // as defined.
  m.Name = MStringT<60>("*Hidden");
  EXPECT_EQ(Text(m.Value.GetParameterIDForHost(0)), "");
  EXPECT_TRUE(m.IsDefined()) << "a named multi-parameter is stored";

  // Each row holds the settings and the value count they must give. Switch and Trigger give 2
  // whatever the steps, and Normal gives 0 for one or two steps but 5 for five. Editor 12 over six
  // banks gives 6, or 7 when cyclic. In the last row the Normal editor is used, and the three
  // steps decide although there are six banks.
  struct Case
  {
    MMultiParameterMode::Enum mode;
    int steps;
    int banks;
    bool cyclic;
    MMultiParameterEditorMode::Enum editor;
    int count;
  } const cases[] = {
      {MMultiParameterMode::Switch, 1, 4, false, MMultiParameterEditorMode::Normal, 2},
      {MMultiParameterMode::Trigger, 7, 4, false, MMultiParameterEditorMode::Normal, 2},
      {MMultiParameterMode::Normal, 1, 4, false, MMultiParameterEditorMode::Normal, 0},
      {MMultiParameterMode::Normal, 2, 4, false, MMultiParameterEditorMode::Normal, 0},
      {MMultiParameterMode::Normal, 5, 4, false, MMultiParameterEditorMode::Normal, 5},
      {MMultiParameterMode::Banks, 1, 6, true, MMultiParameterEditorMode::Enum(12), 7},
      {MMultiParameterMode::Banks, 1, 6, false, MMultiParameterEditorMode::Enum(12), 6},
      {MMultiParameterMode::Banks, 3, 6, false, MMultiParameterEditorMode::Normal, 3},
  };
  // All rows share one multi-parameter, so every setting in the row is written each time and
  // nothing carries over from the row before.
  for (Case const& c : cases)
  {
    m.Mode = c.mode;
    m.StepCount.Value.SetValue(c.steps);
    m.BankCount = c.banks;
    m.CyclicMode = c.cyclic;
    m.GUIEditorMode2 = c.editor;
    EXPECT_EQ(m.Value.GetParameterValueCount(), c.count) << int(c.mode) << " " << c.steps;
  }

  for (auto [group, expected] : {std::pair<char const*, char const*>{"Main#Filter", "Filter"},
                                 {"Filter", "Filter"},
                                 {"#", ""}})
  {
    // The part up to '#' names the tab and is cut off: "Main#Filter" leaves "Filter", a text
    // without '#' stays whole, and a lone '#' leaves nothing.
    m.Group = MStringT<60>(group);
    EXPECT_EQ(Text(m.GetGroupWithoutTabs()), expected) << group;
  }
}

TEST(MMultiParameter, EditsWithinTheThresholdChangeNothing)
{
  Plugin plugin;
  MMultiParameter& m = Third(plugin);
  // The result tells whether the value changed. A move of 5e-9 counts as none and gives false,
  // while the step to 0.75 gives true.
  EXPECT_FALSE(m.Value.SetParameterEdited(0.5 + 5e-9));
  EXPECT_TRUE(m.Value.SetParameterEdited(0.75));
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 0.75);
  EXPECT_DOUBLE_EQ(m.SwitchPosition, 0.75) << "without a switch time the switch follows at once";
  // Five steps leave four intervals of 0.25. An edit to 0.3 lies at 1.2 intervals, goes to the
  // nearest one, 1, and is kept as 0.25.
  m.StepCount.Value.SetValue(5);
  m.Value.SetParameterEdited(0.3);
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 0.25) << "on the grid of four steps";
}

TEST(MMultiParameter, ProcessingFollowsTheValueAndItsDependents)
{
  Plugin plugin;
  plugin.CreateMultiParameters(4);
  MMultiParameter& first = plugin.MultiParameters.GetItem(0);
  MMultiParameter& second = plugin.MultiParameters.GetItem(1);
  // The argument is the index of the dependent in the plugin's list, here the second item. Adding
  // it again is refused, so the count stays 1 and it is not processed twice.
  EXPECT_TRUE(first.AddDependent(1));
  EXPECT_FALSE(first.AddDependent(1));
  EXPECT_EQ(first.GetDependentCount(), 1);
  EXPECT_TRUE(first.IsDefined()) << "dependents are stored";

  // A processing-side change processes at once (from the host or the editor alike), then the dependents.
  second.Value.SetParameterProcessing(0.9);
  EXPECT_DOUBLE_EQ(second.CurrentValue, 0.9);
  first.Value.SetParameterProcessing(0.2);
  EXPECT_DOUBLE_EQ(first.CurrentValue, 0.2);
  // Overwrites the result without touching the parameter, so the 0.9 seen below can only come from
  // the dependent being processed again.
  second.CurrentValue = 0.0;
  EXPECT_TRUE(first.Process(false, true));
  EXPECT_DOUBLE_EQ(second.CurrentValue, 0.9) << "the dependent was processed again";

  first.Mode = MMultiParameterMode::Meter;
  EXPECT_FALSE(first.Process(false, true)) << "a meter follows its target instead";
  first.Mode = MMultiParameterMode::Normal;
  first.GUIEnabled.SetParameterEdited(0.0);
  EXPECT_FALSE(first.Process(false, true)) << "disabled";
  // GUIEnabled is still 0 here; this flag alone lets processing run again.
  first.GUIFuncDisabled = true;
  EXPECT_TRUE(first.Process(false, true)) << "works while disabled";
  first.ClearDependents();
  EXPECT_EQ(first.GetDependentCount(), 0);

  // Without targets nothing needs per-block processing, whatever the glide.
  first.Speed.SetEditedAndProcessing(1.0);
  // The plugin keeps one summary flag for all its multi-parameters. It is refreshed here after the
  // speed change, before it is read.
  plugin.UpdateAnyMultiParameterProcessing();
  EXPECT_FALSE(plugin.AnyMultiParameterProcessing.load());
  EXPECT_FALSE(first.RequiresInterpolatedProcessing());

  first.Value.SetEditedAndProcessing(0.7);
  // Pretends a switch is under way. Initialize must end that travel and take over the value at
  // once, although Speed is still 1.0 and would otherwise make it glide. The switch position ends
  // at 1.0, not at 0.7.
  first.SwitchMoving = true;
  first.Initialize();
  EXPECT_DOUBLE_EQ(first.CurrentValue, 0.7);
  EXPECT_FALSE(first.SwitchMoving);
  EXPECT_DOUBLE_EQ(first.SwitchPosition, 1.0);
}

TEST(MMultiParameter, RegistrationVersionsAndHostVisibility)
{
  for (bool child : {false, true})
  {
    Plugin parent;
    Plugin plugin;
    // The parent has to be set before InitializePlugin, since the number given to the leading
    // parameter depends on it: -1 with a parent, -2 without.
    if (child)
      plugin.Parent = &parent;
    // With a limit of 1 only the first multi-parameter gets a negative number; the second starts
    // the ordinary numbering at 0. This too must be set before InitializePlugin.
    plugin.MultiParameterIDLimit = 1;
    plugin.InitializePlugin();
    MMultiParameter& leading = plugin.MultiParameters.GetItem(0);
    MMultiParameter& other = plugin.MultiParameters.GetItem(1);
    EXPECT_EQ(leading.Value.Number, child ? -1 : -2);
    EXPECT_EQ(other.Value.Number, 0);
    EXPECT_TRUE(leading.Value.HasFlag(MParameter::HostAutomatable));
    int const enabled = plugin.GetParameterByIDIfExists(MStringT<60>("MultiParameters - Param 2 - Enabled"));
    // The result is used as an index on the next line, so a negative "not found" has to stop the
    // test here.
    ASSERT_GE(enabled, 0);
    EXPECT_EQ(plugin.GetAutomationParameter(enabled), &other.GUIEnabled);
    EXPECT_EQ(other.GUIEnabled.Number, 100500);
    // The enabling parameter can be found by its identifier and has a number, yet it is not
    // offered to the host for automation, unlike the leading value above.
    EXPECT_FALSE(other.GUIEnabled.HasFlag(MParameter::HostAutomatable));
    EXPECT_EQ(other.Speed.Number, 80501);
    EXPECT_EQ(other.SwitchTime.Number, 3);
    EXPECT_EQ(other.StepCount.Number, 100400);
    EXPECT_GE(plugin.GetParameterByIDIfExists(MStringT<60>("MultiParameters - Param 4 - Step count")), 0);
  }

  Plugin lean;
  // Read while InitializePlugin registers the parameters, so it has to be cleared first. The
  // expected sum below comes to 336.
  lean.MultiParameterExtraHostParameters = false;
  lean.InitializePlugin();
  EXPECT_EQ(lean.GetAutomationCount(), 4 + 4 + 4 * 2 + 32 * 6 + 32 * 4) << "no switch time, speed or step count";
}

TEST(MMultiParameter, SavedItemHoldsWhatDiffers)
{
  Plugin plugin;
  MMultiParameter& m = Third(plugin);
  {
    MXmlItem item("MultiParameter2");
    Save(m, item);
    EXPECT_EQ(Keys(item), (std::set<std::string>{"Mode", "ValueMode", "Speed", "GUIEditorMode2", "GUISameRow",
                                                  "ParameterRangesEnabled"}))
        << "the four keys always written, Speed 0 against its stored default 0.2, ranges off against on";
    EXPECT_EQ(Attribute(item, "Mode"), "Normal");
    EXPECT_EQ(Attribute(item, "Speed"), "0");
  }
  // 0.2 is the default that storing compares with, so the key disappears now, whereas the fresh
  // speed of 0 had to be written.
  m.Speed.SetEditedAndProcessing(0.2);
  m.Mode = MMultiParameterMode::Switch;
  // Set on purpose in Switch mode, where it has no place: the save must leave it out of the item
  // and also reset it in the object.
  m.Randomizer = true;
  m.Name = MStringT<60>("  Drive ");
  // Red with alpha 0. Saving writes no key for it and replaces the colour in memory by NoColor, so
  // the red is lost.
  m.GUIColor = MColor(255, 0, 0, 0);
  m.GUIGroupColor = MColor(0x12, 0x34, 0x56, 0x78);
  // The tab name before '#' matters for the next line: the selected tab is stored for a group of
  // this form, while a group that starts with '#' has no such key.
  m.Group = MStringT<60>("Main#Tone");
  m.GUISelectedTab = 2;
  m.Value.SetEditedAndProcessing(0.25);
  MXmlItem item("MultiParameter2");
  Save(m, item);
  EXPECT_FALSE(m.Randomizer) << "a save outside Trigger mode clears it in memory";
  EXPECT_EQ(Attribute(item, "Randomizer"), "<none>");
  EXPECT_EQ(Attribute(item, "Speed"), "<none>");
  EXPECT_EQ(Attribute(item, "Name"), "Drive") << "trimmed";
  EXPECT_EQ(Attribute(item, "GUIColor"), "<none>") << "alpha 0 means no colour";
  EXPECT_EQ(m.GUIColor.GetWord(), MMultiParameter::NoColor.GetWord());
  EXPECT_EQ(Attribute(item, "GUIGroupColor"), "12345678");
  EXPECT_EQ(Attribute(item, "GUISelectedTab"), "2");
  EXPECT_EQ(Attribute(item, "Value"), "0.25");
  EXPECT_EQ(Attribute(item, "Mode"), "Switch");

  // A second plugin takes the item, so a value that was not loaded cannot pass by being left over
  // from the saving side.
  Plugin other;
  MMultiParameter& loaded = Third(other);
  Load(loaded, item);
  EXPECT_EQ(Text(loaded.Name), "Drive");
  EXPECT_EQ(loaded.Mode, MMultiParameterMode::Switch);
  EXPECT_DOUBLE_EQ(loaded.Value.GetParameterEdited(), 0.25);
  EXPECT_DOUBLE_EQ(double(loaded.Speed.Value.GetValue()), 0.2);
  EXPECT_EQ(loaded.GUIGroupColor.GetWord(), MColor(0x12, 0x34, 0x56, 0x78).GetWord());
  EXPECT_EQ(loaded.GUISelectedTab, 2);
  EXPECT_FALSE(loaded.ParameterRangesEnabled) << "no \"Parameter\" item";
}

TEST(MMultiParameter, BanksAreKeptInBanksModeOnly)
{
  Plugin plugin;
  MMultiParameter& m = Third(plugin);
  m.Mode = MMultiParameterMode::Banks;
  m.BankCount = 16;
  // Writing BankCount alone does not resize the name lists. This call brings them to 16 entries,
  // which the access to item 15 below depends on.
  m.UpdateBankNames();
  m.BankName.GetItem(15) = MStringT<60>("Last");
  m.BankNameCheck.GetItem(0) = MStringT<60>("First");
  MXmlItem item("M");
  Save(m, item);
  EXPECT_EQ(Attribute(item, "BankCount"), "16");
  EXPECT_EQ(Attribute(item, "BankName15"), "Last");
  EXPECT_EQ(Attribute(item, "BankNameCheck0"), "First");
  EXPECT_EQ(Attribute(item, "BankName0"), "<none>");
  // Back at the default of 4, so the next save must leave the key out.
  m.BankCount = 4;
  m.UpdateBankNames();
  MXmlItem four("M");
  Save(m, four);
  EXPECT_EQ(Attribute(four, "BankCount"), "<none>");

  // A Normal-mode item resets the banks whatever it holds.
  MXmlItem normal("M");
  // In lower case on purpose: the mode keyword is recognised whatever its case.
  normal.SetAttribute("Mode", MVariant(MStringT<60>("normal")));
  normal.SetAttribute("BankCount", MVariant(9));
  normal.SetAttribute("BankName0", MVariant(MStringT<60>("x")));
  // A count that is neither the default nor the 9 in the item, so the 4 expected after loading
  // shows a reset and not a value left alone.
  m.BankCount = 7;
  m.UpdateBankNames();
  Load(m, normal);
  EXPECT_EQ(m.BankCount, 4);
  EXPECT_TRUE(m.BankName.GetItem(0).IsEmpty());

  // Hostile counts never size the lists beyond the targets' bank table.
  for (int stored : {1000, -5, 0})
  {
    MXmlItem banks("M");
    banks.SetAttribute("Mode", MVariant(MStringT<60>("Meter")));
    banks.SetAttribute("BankCount", MVariant(stored));
    Load(m, banks);
    // Only the range is fixed here, 1 to MaxBanks, not which count a bad number becomes. The name
    // list must then agree with whatever count was taken.
    EXPECT_GE(m.BankCount, 1) << stored;
    EXPECT_LE(m.BankCount, MMultiParameter::MaxBanks) << stored;
    EXPECT_EQ(m.BankName.GetCount(), m.BankCount);
  }
}

TEST(MMultiParameter, BankNamesAreHeldOnlyOnceOneIsNamed)
{
  Plugin plugin;
  MMultiParameter& m = Third(plugin);
  // Reading an item through the non-const object makes the list, as the edit at the end of this
  // test shows. Reads that must leave it unmade therefore go through this const view, which
  // reports the count and empty names without one.
  MMultiParameter const& view = m;
  EXPECT_FALSE(m.BankName.HasOwnList());
  EXPECT_FALSE(m.BankNameCheck.HasOwnList());
  EXPECT_EQ(view.BankName.GetCount(), 4);
  EXPECT_TRUE(view.BankName.GetItem(3).IsEmpty());

  // Saving and loading unnamed banks (absent or empty names) makes no list.
  m.Mode = MMultiParameterMode::Banks;
  m.BankCount = 6;
  m.UpdateBankNames();
  MXmlItem unnamed("M");
  Save(m, unnamed);
  EXPECT_EQ(Attribute(unnamed, "BankCount"), "6");
  EXPECT_EQ(Attribute(unnamed, "BankName0"), "<none>");
  // A key that is present but empty has to act like an absent one as long as no list exists.
  unnamed.SetAttribute("BankNameCheck2", MVariant(MStringT<60>()));
  Load(m, unnamed);
  EXPECT_EQ(m.BankCount, 6);
  EXPECT_EQ(view.BankName.GetCount(), 6);
  EXPECT_EQ(view.BankNameCheck.GetCount(), 6);
  EXPECT_FALSE(m.BankName.HasOwnList());
  EXPECT_FALSE(m.BankNameCheck.HasOwnList());

  // A named bank makes the list: the names as loaded, the others empty, and they survive count changes below them.
  MXmlItem named("M");
  named.SetAttribute("Mode", MVariant(MStringT<60>("Banks")));
  named.SetAttribute("BankCount", MVariant(5));
  named.SetAttribute("BankName3", MVariant(MStringT<60>("Bright")));
  Load(m, named);
  ASSERT_TRUE(m.BankName.HasOwnList());
  EXPECT_FALSE(m.BankNameCheck.HasOwnList());
  ASSERT_EQ(view.BankName.GetCount(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Text(view.BankName.GetItem(i)), i == 3 ? "Bright" : "") << i;
  // Growing from 5 to 9 keeps "Bright" at index 3 and fills the new places with empty names.
  m.BankCount = 9;
  m.UpdateBankNames();
  EXPECT_EQ(view.BankName.GetCount(), 9);
  EXPECT_EQ(Text(view.BankName.GetItem(3)), "Bright");
  EXPECT_TRUE(view.BankName.GetItem(8).IsEmpty());
  MXmlItem again("M");
  Save(m, again);
  EXPECT_EQ(Attribute(again, "BankName3"), "Bright");
  EXPECT_EQ(Attribute(again, "BankName4"), "<none>");
  // Loading names into a list that exists writes empty ones too.
  Load(m, unnamed);
  // The item loaded has six banks and no names, so the old "Bright" must be cleared and not
  // survive at index 3.
  EXPECT_EQ(view.BankName.GetCount(), 6);
  EXPECT_TRUE(view.BankName.GetItem(3).IsEmpty());

  // An edit makes the list of the count as it stands.
  EXPECT_EQ(view.BankNameCheck.GetCount(), 6);
  // Writing through the non-const access makes a list of six, the present bank count, with the
  // five other names empty.
  m.BankNameCheck.GetItem(5) = MStringT<60>("Edited");
  ASSERT_TRUE(m.BankNameCheck.HasOwnList());
  EXPECT_EQ(view.BankNameCheck.GetCount(), 6);
  EXPECT_EQ(Text(view.BankNameCheck.GetItem(5)), "Edited");
  EXPECT_TRUE(view.BankNameCheck.GetItem(0).IsEmpty());
}

TEST(MMultiParameter, LoadedKeywordsAndOlderEditorModes)
{
  Plugin plugin;
  MMultiParameter& m = Third(plugin);
  // Each row is one stored key, its text and the editor mode that must come out. The older
  // GUIEditorMode key is matched by case, so "xy-pad big" falls back to Normal while "XY-pad big"
  // and the short "XY" give the same pad. GUICheckBoxes and GUISize are older switches for a
  // single mode.
  struct Case
  {
    char const* key;
    char const* value;
    MMultiParameterEditorMode::Enum editor;
  } const editorCases[] = {
      {"GUIEditorMode", "XY-pad big", MMultiParameterEditorMode::XYPad3},
      {"GUIEditorMode", "XY", MMultiParameterEditorMode::XYPad3},
      {"GUIEditorMode", "XY-pad 1", MMultiParameterEditorMode::XYPad1},
      {"GUIEditorMode", "Slider", MMultiParameterEditorMode::Enum(5)},
      {"GUIEditorMode", "xy-pad big", MMultiParameterEditorMode::Normal},
      {"GUIEditorMode", "", MMultiParameterEditorMode::Normal},
      {"GUICheckBoxes", "1", MMultiParameterEditorMode::CheckBoxes},
      {"GUISize", "1", MMultiParameterEditorMode::Big},
      {"GUISize", "0", MMultiParameterEditorMode::Normal},
      {"GUIEditorMode2", "order BIG", MMultiParameterEditorMode::Enum(32)},
  };
  for (Case const& c : editorCases)
  {
    // A new item for every row, so that it holds just the one key and no other editor key can take
    // part.
    MXmlItem item("M");
    item.SetAttribute(MStringT<60>(c.key), MVariant(MStringT<60>(c.value)));
    Load(m, item);
    EXPECT_EQ(m.GUIEditorMode2, c.editor) << c.key << "=" << c.value;
  }
  for (bool sameRow : {false, true})
  {
    // With neither an editor key nor a row key in the item, the plugin's default decides both:
    // false gives the Big editor, true the Normal one on the same row.
    plugin.MultiParameterSameRowDefault = sameRow;
    MXmlItem item("M");
    Load(m, item);
    EXPECT_EQ(m.GUIEditorMode2, sameRow ? MMultiParameterEditorMode::Normal : MMultiParameterEditorMode::Big);
    EXPECT_EQ(m.GUISameRow, sameRow);
  }
  for (auto [text, mode] : {std::pair<char const*, MMultiParameterMode::Enum>{"banks", MMultiParameterMode::Banks},
                            {"TRIGGER", MMultiParameterMode::Trigger},
                            {"Bogus", MMultiParameterMode::Normal}})
  {
    MXmlItem item("M");
    item.SetAttribute("Mode", MVariant(MStringT<60>(text)));
    // The mode is Trigger from the pass before when "Bogus" is loaded, so Normal shows that an
    // unknown word resets the mode and does not keep the old one.
    Load(m, item);
    EXPECT_EQ(m.Mode, mode) << text;
  }
  // Colours: six digits take alpha 255, eight keep their alpha.
  MXmlItem item("M");
  item.SetAttribute("GUIColor", MVariant(MStringT<60>("ff8000")));
  item.SetAttribute("GUIGroupColor", MVariant(MStringT<60>("11223300")));
  item.SetAttribute("Group", MVariant(MStringT<60>("#Tab")));
  item.SetAttribute("GUISelectedTab", MVariant(5));
  // Differs from the stored 5, so a load that wrongly read the key would show.
  m.GUISelectedTab = 1;
  Load(m, item);
  EXPECT_EQ(m.GUIColor.GetWord(), MColor(255, 128, 0, 255).GetWord());
  EXPECT_EQ(m.GUIGroupColor.GetWord(), MColor(0x11, 0x22, 0x33, 0).GetWord());
  EXPECT_EQ(m.GUISelectedTab, 1) << "a group starting with '#' has no tab key";
}

TEST(MMultiParameter, PythonBuiltItemLoads)
{
  // The test needs a Python interpreter and is skipped, not failed, where none is set up.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // The item is built by another XML writer, so loading does not depend on this library's own
  // saving. Its name has spaces around it to be trimmed, "Value" is left out so that DefaultValue
  // applies, and the "Parameter" child is what lets ParameterRangesEnabled stay on.
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, xml.etree.ElementTree as E\n"
      "m = E.Element('MultiParameter0', {'Name': ' Tone ', 'Mode': 'Banks', 'ValueMode': 'By bank name',\n"
      "  'XYPad4Banks': '1', 'BankValuePower': '2.5', 'BankCount': '3', 'BankName0': 'Dark', 'BankName2': 'Bright',\n"
      "  'CyclicMode': '1', 'DefaultValue': '0.25', 'StepCount': '4', 'Storable': '0', 'ControlsMPs': '1',\n"
      "  'GUIEditorMode2': 'Switcher', 'ParameterRangesEnabled': '1'})\n"
      "E.SubElement(m, 'Parameter')\n"
      "sys.stdout.write(E.tostring(m, encoding='unicode'))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  MXmlItem tree;
  MMemoryStream stream;
  stream.Write(oracle.Output().data(), int(oracle.Output().size()));
  // Writing leaves the position at the end, so without going back to the start the load would find
  // nothing to read.
  stream.Seek(0, MStream::FromStart);
  tree.Load(stream);
  Plugin plugin;
  MMultiParameter& m = Third(plugin);
  Load(m, tree);
  EXPECT_EQ(Text(m.Name), "Tone");
  EXPECT_EQ(m.Mode, MMultiParameterMode::Banks);
  EXPECT_EQ(m.ValueMode, MMultiParameterValueMode::Enum(3));
  EXPECT_TRUE(m.XYPad4Banks);
  EXPECT_DOUBLE_EQ(m.BankValuePower, 2.5);
  EXPECT_EQ(m.BankCount, 3);
  EXPECT_EQ(Text(m.BankName.GetItem(2)), "Bright");
  EXPECT_TRUE(m.CyclicMode);
  EXPECT_DOUBLE_EQ(double(m.Value.Value.GetValue()), 0.25) << "no \"Value\": the loaded default";
  EXPECT_EQ(m.StepCount.Value.GetValue(), 4);
  EXPECT_FALSE(m.Storable);
  EXPECT_TRUE(m.ControlsMPs);
  EXPECT_EQ(m.GUIEditorMode2, MMultiParameterEditorMode::Enum(12));
  EXPECT_TRUE(m.ParameterRangesEnabled) << "the item has a \"Parameter\"";
  // Three banks in the switcher editor give 3, and CyclicMode adds one.
  EXPECT_EQ(m.Value.GetParameterValueCount(), 4) << "a switcher over three banks, one more when cyclic";
}

TEST(MMultiParameter, GlideSwitchTravelAndTriggerRelease)
{
  Plugin plugin;
  plugin.CreateMultiParameters(3);
  // The glide and switch times are in seconds and are turned into steps per block with this rate,
  // so it is set before anything is processed.
  plugin.SampleRate = 48000.0;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);

  // Speed 1 s at 48 kHz: blocks of 480 samples move the current value by 0.01; a forced process jumps.
  m.Speed.SetEditedAndProcessing(1.0);
  // Puts the current value on the target, so there is nothing left to glide and no per-block
  // processing is needed yet.
  m.Initialize();
  EXPECT_FALSE(m.RequiresInterpolatedProcessing());
  m.Value.SetParameterProcessing(0.6);
  EXPECT_DOUBLE_EQ(m.CurrentValue, 0.5) << "the glide keeps the current value";
  EXPECT_TRUE(m.RequiresInterpolatedProcessing());
  m.ProcessBeforeAudioProcessing(480);
  EXPECT_NEAR(m.CurrentValue, 0.51, 1e-12);
  // Twenty more blocks would carry 0.51 on to 0.71, so the value has to stop at the target of 0.6
  // on the way.
  for (int i = 0; i < 20; ++i)
    m.ProcessBeforeAudioProcessing(480);
  EXPECT_DOUBLE_EQ(m.CurrentValue, 0.6) << "never beyond the target";
  m.Value.SetParameterProcessing(0.1);
  m.ProcessBeforeAudioProcessing(480);
  EXPECT_NEAR(m.CurrentValue, 0.59, 1e-12);
  EXPECT_TRUE(m.Process(false, true));
  EXPECT_DOUBLE_EQ(m.CurrentValue, 0.1);

  // Stepping: five steps put 0.3 on 0.25.
  m.Speed.SetEditedAndProcessing(0.0);
  m.StepCount.Value.SetValue(5);
  m.Value.SetParameterProcessing(0.3);
  EXPECT_DOUBLE_EQ(m.ControlValue, 0.25);
  m.StepCount.Value.SetValue(1);

  // A switch whose value crosses 0.5 travels in its switch time (0.01 s = 480 samples).
  MMultiParameter& s = plugin.MultiParameters.GetItem(1);
  s.Mode = MMultiParameterMode::Switch;
  // Set before the value changes, since without a switch time the switch would follow at once and
  // there would be no travel to watch.
  s.SwitchTime.SetEditedAndProcessing(0.01);
  s.Value.SetEditedAndProcessing(0.0);
  s.Initialize();
  EXPECT_FALSE(s.RequiresInterpolatedProcessing());
  // 0.8 is above 0.5, so the switch turns on. The edited value goes straight to 1.0, while the
  // position still has its way from 0 ahead of it.
  s.Value.SetEditedAndProcessing(0.8);
  EXPECT_TRUE(s.RequiresInterpolatedProcessing());
  EXPECT_TRUE(s.SwitchMoving);
  EXPECT_DOUBLE_EQ(s.Value.GetParameterEdited(), 1.0) << "the value goes to its side";
  // 240 of the 480 samples cover half the way. The next block of 480 is longer than the half that
  // remains, so the position must stop at 1.0 and the movement end.
  s.ProcessBeforeAudioProcessing(240);
  EXPECT_NEAR(s.SwitchPosition, 0.5, 1e-12);
  EXPECT_NEAR(s.ControlValue, 0.5, 1e-12);
  s.ProcessBeforeAudioProcessing(480);
  EXPECT_DOUBLE_EQ(s.SwitchPosition, 1.0);
  EXPECT_FALSE(s.SwitchMoving);
  EXPECT_FALSE(s.RequiresInterpolatedProcessing());

  // A trigger rises in its switch time, releases its value at the top and falls back.
  MMultiParameter& t = plugin.MultiParameters.GetItem(2);
  t.Mode = MMultiParameterMode::Trigger;
  t.SwitchTime.SetEditedAndProcessing(0.01);
  t.Value.SetEditedAndProcessing(0.0);
  t.Initialize();
  t.Value.SetEditedAndProcessing(1.0);
  EXPECT_TRUE(t.RequiresInterpolatedProcessing());
  // 600 samples are more than the 480 of the rise. The position stops exactly at the top, and the
  // 120 left over are not spent on the fall, which begins with the next block.
  t.ProcessBeforeAudioProcessing(600);
  EXPECT_DOUBLE_EQ(t.SwitchPosition, 1.0);
  EXPECT_TRUE(t.SwitchMoving);
  EXPECT_DOUBLE_EQ(t.Value.GetParameterEdited(), 0.0) << "released";
  t.ProcessBeforeAudioProcessing(600);
  EXPECT_DOUBLE_EQ(t.SwitchPosition, 0.0);
  EXPECT_FALSE(t.SwitchMoving);

  // An XY pad's Y axis hands over to its X axis.
  MMultiParameter& x = plugin.MultiParameters.GetItem(1);
  x.Mode = MMultiParameterMode::Banks;
  x.BankCount = 4;
  x.XYPad4Banks = true;
  x.Value.SetEditedAndProcessing(0.4);
  // A deliberately wrong result: only being processed through the change on the Y axis can bring
  // it to 0.4.
  x.CurrentValue = 0.0;
  t.Mode = MMultiParameterMode::Normal;
  t.Value.SetParameterProcessing(0.7);
  EXPECT_DOUBLE_EQ(t.CurrentValue, 0.7);
  EXPECT_DOUBLE_EQ(x.CurrentValue, 0.4) << "the X axis was processed";
}

TEST(MMultiParameter, ValuesOfCustomPresetsAndRandomizing)
{
  Plugin plugin;
  MMultiParameter& m = Third(plugin);
  m.Value.SetEditedAndProcessing(0.3);
  struct Case
  {
    // The step count and the text expected in the item, written with ten decimals. The parameter
    // keeps 0.3 throughout; only the written value is put on the step grid, so five steps give
    // 0.25.
    int steps;
    char const* written;
  } const cases[] = {{1, "0.3000000000"}, {5, "0.2500000000"}};
  for (Case const& c : cases)
  {
    m.StepCount.Value.SetValue(c.steps);
    MXmlItem item("AB");
    m.SaveValue(item, false);
    EXPECT_EQ(Attribute(item, "3"), c.written) << c.steps;
  }
  m.StepCount.Value.SetValue(1);
  m.Storable = false;
  MXmlItem none("AB");
  m.SaveValue(none, false);
  EXPECT_EQ(none.GetAttributeCount(), 0);
  // The second argument marks a save for presets, which ignores Storable. The same item is used
  // again, and it is still empty here.
  m.SaveValue(none, true);
  EXPECT_EQ(Attribute(none, "3"), "0.3000000000") << "stored in presets";

  // Loading: a missing attribute gives DefaultValue; a hold or a switch that is off leaves the value alone.
  MXmlItem empty("AB");
  m.LoadValue(empty, nullptr, false);
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 0.3) << "not storable";
  m.Storable = true;
  // The multi-parameter keeps only a pointer and reads the flag at each load, so changing the
  // variable is enough to release the hold. The variable must live as long as loads can happen.
  bool hold = true;
  m.HoldFlag = &hold;
  m.LoadValue(empty, nullptr, false);
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 0.3) << "held";
  hold = false;
  MStaticList<double, 0> ratios;
  // Three entries reach just up to index 2, and -1.0 lies outside the range of values, so an entry
  // that was not written stands out.
  ratios.AddMultiple(3, -1.0);
  m.LoadValue(empty, &ratios, false);
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 0.5);
  EXPECT_DOUBLE_EQ(m.CurrentValue, 0.5) << "processed at once";
  EXPECT_DOUBLE_EQ(ratios[2], 0.5);
  MXmlItem stored("AB");
  stored.SetAttribute(MStringT<60>("3"), MVariant(MStringT<60>("0.8")));
  // An empty list has no place for index 2. The value is still loaded, but the list must be
  // neither grown nor written to.
  MStaticList<double, 0> shortList;
  m.LoadValue(stored, &shortList, false);
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 0.8);
  EXPECT_EQ(shortList.GetCount(), 0) << "a list too short for the index is left alone";
  stored.SetAttribute(MStringT<60>("3"), MVariant(MStringT<60>("nan")));
  m.LoadValue(stored, nullptr, false);
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 0.8) << "not a number: unchanged";
  // Stored numbers outside 0..1 are limited on both sides of the value; infinities change nothing.
  struct Stored
  {
    char const* text;
    // The rows depend on their order: both infinities expect the 0.4 that the row before them left
    // behind.
    double value;
  } const storedCases[] = {{"1.5", 1.0}, {"-0.25", 0.0}, {"0.4", 0.4}, {"inf", 0.4}, {"-inf", 0.4}};
  for (Stored const& c : storedCases)
  {
    stored.SetAttribute(MStringT<60>("3"), MVariant(MStringT<60>(c.text)));
    m.LoadValue(stored, nullptr, false);
    EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), c.value) << c.text;
    EXPECT_DOUBLE_EQ(m.Value.GetParameterProcessing(), c.value) << c.text;
    EXPECT_DOUBLE_EQ(m.CurrentValue, c.value) << c.text;
  }

  // Randomizing near 0.05 stays within 0..0.15; without GUIRandomizable nothing happens.
  for (int i = 0; i < 200; ++i)
  {
    // Set back in every pass because Randomize starts from the present value; without this the
    // steps would add up and leave the range. From 0.05 a move of up to 0.1 either way gives -0.05
    // to 0.15, and the lower end is cut at 0.
    m.Value.SetEditedAndProcessing(0.05);
    m.Randomize(true);
    double const v = m.Value.GetParameterEdited();
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 0.15);
    EXPECT_DOUBLE_EQ(m.Value.GetParameterProcessing(), v);
  }
  m.GUIRandomizable = false;
  m.Value.SetEditedAndProcessing(0.05);
  m.Randomize(false);
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 0.05);
}
