// The sub-systems' sections of the plug-in's state: multi-parameters and modulators under their containers (saved
// when defined, reset when missing, empty containers deleted), the modulators' "Enabled", the MIDI mappings, and a
// Python-built state loading into them; a failing modulator leaves the others stored.

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "parameters/MParameterStorage.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/modulation/MModulatorMeters.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace MParameterTesting;

namespace
{
  // The base constructor runs before this body, so LFOCount is filled in between it and
  // InitializePlugin(), and each test gets a plug-in with exactly the modulators it asked for. The
  // default of 0 gives no modulators; the multi-parameters are there all the same, as the test of
  // the Basic flag uses one.
  struct Plugin : MAudioPlugin
  {
    explicit Plugin(int lfos = 0) : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = lfos;
      InitializePlugin();
    }
  };

  // Saving and loading both go through MAudioPlugin::Store(); the flag given to MXmlStore picks
  // the direction. The caller names the root item, and the sections land in it as sub-items and
  // attributes.
  void Save(MAudioPlugin& plugin, MXmlItem& tree)
  {
    MXmlStore store(MXmlStore::Saving, tree);
    plugin.Store(store);
  }

  // Flags of 0, without MXmlStore::Saving, make the same Store() call read from the tree. The
  // caller's own tree is used and not a copy, so a test can check afterwards that loading added
  // nothing to it.
  void Load(MAudioPlugin& plugin, MXmlItem& tree)
  {
    MXmlStore store(0, tree);
    plugin.Store(store);
  }
}

// Saves an untouched plug-in, then one with two multi-parameters defined in different ways and the
// modulators off, and loads the second tree into a plug-in holding other values. Last, it loads an
// empty tree into that same plug-in to see the values a state without these sections leaves
// behind.
TEST(MAudioPluginSubSystemsStore, DefinedMultiParametersRoundTripAndMissingOnesReset)
{
  Plugin plugin(2);
  MXmlItem fresh("S");
  Save(plugin, fresh);
  EXPECT_EQ(fresh.GetExistingSubItem(MStringT<60>("MultiParameters")), nullptr) << "nothing defined: deleted";
  EXPECT_EQ(fresh.GetExistingSubItem(MStringT<60>("LFOs")), nullptr) << "no modulator with targets, on";

  plugin.MultiParameters.GetItem(1).Name = MStringT<60>("Drive");
  plugin.MultiParameters.GetItem(1).Value.SetEditedAndProcessing(0.8);
  // A mode other than the default is enough to count as defined: item 3 has no name or value set
  // here, yet it must be saved. With item 1 that makes the two sub-items expected below, named by
  // index and not renumbered.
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
  // HasAttribute() also selects the attribute it finds, and GetAttribute() without arguments reads
  // that selection. The two calls must stay together in this order, and the assert stops the test
  // before an attribute that was not found is read.
  ASSERT_TRUE(lfos->HasAttribute("Enabled"));
  EXPECT_EQ(lfos->GetAttribute().GetInt32(), 0);

  Plugin loaded(2);
  // Values the tree knows nothing about are planted before the load. On a fresh plug-in the checks
  // for a reset would pass even if the load did nothing.
  loaded.MultiParameters.GetItem(0).Name = MStringT<60>("Stale");
  loaded.LFOs.GetItem(0).Mode = MLFOMode::Random;
  Load(loaded, tree);
  EXPECT_TRUE(loaded.MultiParameters.GetItem(0).Name.IsEmpty()) << "missing item: reset";
  EXPECT_EQ(Text(loaded.MultiParameters.GetItem(1).Name), "Drive");
  EXPECT_DOUBLE_EQ(loaded.MultiParameters.GetItem(1).CurrentValue, 0.8) << "a load jumps, no glide";
  EXPECT_EQ(loaded.MultiParameters.GetItem(3).Mode, MMultiParameterMode::Meter);
  EXPECT_FALSE(loaded.ModulatorsCreated);
  // The "LFOs" container is in the tree but has no "LFO0" inside, so this covers a missing item
  // under an existing container. The empty tree further down covers the missing container.
  EXPECT_EQ(loaded.LFOs.GetItem(0).Mode, MLFOMode::Normal) << "missing item: reset";
  EXPECT_EQ(tree.GetExistingSubItem(MStringT<60>("MultiParameters"))->GetSubItemCount(), 2)
      << "a load adds no items to the tree";
  EXPECT_GT(loaded.GetAutomationCount(), 0) << "the registry was rebuilt after the settings";
  // The IDs count from 1 and the registry from 0: "Param 2" is the entry at index 1, the value of
  // the multi-parameter at index 1.
  EXPECT_EQ(loaded.GetParameterByIDIfExists(MStringT<60>("Param 2")), 1);

  // Reusing the loaded plug-in matters: ModulatorsCreated is false and item 1 is named "Drive" at
  // this point, so the checks show that missing data sets the defaults and does not just leave
  // what was there.
  MXmlItem empty("S");
  Load(loaded, empty);
  EXPECT_TRUE(loaded.ModulatorsCreated) << "absent \"Enabled\": on";
  EXPECT_TRUE(loaded.MultiParameters.GetItem(1).Name.IsEmpty());
  EXPECT_EQ(empty.GetExistingSubItem(MStringT<60>("MultiParameters")), nullptr);
  EXPECT_EQ(empty.GetExistingSubItem(MStringT<60>("LFOs")), nullptr);
  EXPECT_TRUE(loaded.ControllersEnabled) << "a state without the key switches the controllers on";
}

// With the Basic flag the sections are skipped in both directions. A save must write nothing, and
// a load must not treat the missing sections as a reason to reset.
TEST(MAudioPluginSubSystemsStore, BasicPluginsStoreNoSubSystems)
{
  Plugin plugin;
  // The flag is raised after InitializePlugin() has run, so the multi-parameters exist and can be
  // named; what is tested is how Store() reacts to the flag.
  plugin.StructureFlags |= MAudioPlugin::Basic;
  plugin.MultiParameters.GetItem(0).Name = MStringT<60>("Kept");
  MXmlItem tree("S");
  Save(plugin, tree);
  EXPECT_EQ(tree.GetSubItemCount(), 0);
  EXPECT_FALSE(tree.HasAttribute("ControllersEnabled"));
  // The tree holds no "MultiParameters", which in a plug-in without the flag resets every name, as
  // the test above shows. "Kept" surviving proves that the load leaves the section alone.
  Load(plugin, tree);
  EXPECT_EQ(Text(plugin.MultiParameters.GetItem(0).Name), "Kept");
}

// The state is written by Python's ElementTree, not by this code's own writer, so an error made
// the same way in saving and loading cannot hide. Without a configured interpreter the test is
// skipped, not failed.
TEST(MAudioPluginSubSystemsStore, PythonBuiltStateLoads)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // Item names carry the index: "MultiParameter2" must land in item 2, "LFO0" in modulator 0 and
  // "Controller1" in controller 1, though the lower multi-parameters and controller 0 are absent.
  // The "Enabled" of "LFOs" and the "Enabled" of "LFO0" are given opposite values, so that mixing
  // up the two would show.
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
  // Writing leaves the stream's position at its end; without going back to the start, the load
  // would find nothing to read.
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
  // This is the modulator's own switch, "1" in its item, while the container's "0" turned
  // ModulatorsCreated off. Both must hold at once.
  EXPECT_TRUE(lfo.Enabled.GetState());
  EXPECT_TRUE(plugin.NoteControllersEnabled);
  EXPECT_TRUE(plugin.DoNotLoadFromPresets);
  EXPECT_FALSE(plugin.SingleChannel);
  MAudioPlugin::MController& c = plugin.Controllers.GetItem(1);
  EXPECT_EQ(c.Channel, 2);
  EXPECT_FALSE(c.Interpolated);
  // The controller was stored with the name "Param 3" and no index. The load looks the name up in
  // the registry and must end at the value of the multi-parameter at index 2, the one called
  // "Width" here.
  EXPECT_EQ(c.TargetIndex, plugin.GetParameterIndex(m.Value)) << "a multi-parameter's value is a target by its ID";
  EXPECT_TRUE(plugin.IsParameterAttached(m.Value));
}

namespace
{
  // Gives null when there is no such item. In the nested calls below the inner results are
  // dereferenced at once, so use them for parents that are known to exist and check just the last
  // result.
  MXmlItem* Child(MXmlItem& item, char const* name) { return item.GetExistingSubItem(MStringT<60>(name)); }

  // Puts the whole tree into its binary form, so that comparing two strings compares every item,
  // attribute and value in their order. The string gets its full size first because Read() fills
  // the existing buffer, and the stream is rewound because saving left it at the end.
  std::string Bytes(MXmlItem const& tree)
  {
    MMemoryStream stream;
    tree.SaveMBX(stream, 0);
    std::string bytes(std::size_t(stream.GetSize()), '\0');
    stream.Seek(0, MStream::FromStart);
    stream.Read(bytes.data(), stream.GetSize());
    return bytes;
  }

  /// A target of `set` naming the registry entry `id`, with a range.
  template<class Set>
  auto& AddTarget(Set& set, char const* id, double value, double maxValue)
  {
    using Item = std::remove_reference_t<decltype(set.GetTarget(0))>;
    // The item type is taken from what the set's GetTarget() returns, so the same helper serves
    // multi-parameters and modulators. The raw pointer is handed to the set by AddTarget() and is
    // not deleted here; the caller gets a reference for further edits.
    auto* target = new Item(&set.GetPlugin());
    target->ParameterName = MStringT<60>(id);
    // The name has to be set before this call, which ties the target to the registry entry of that
    // name.
    target->UpdateParameterAssociation();
    target->Value.SetEditedAndProcessing(value);
    target->MaxValue.SetEditedAndProcessing(maxValue);
    return set.AddTarget(target);
  }
}

// Builds target lists on a multi-parameter in Banks mode, on one in Normal mode and on a
// modulator, sends the state through the binary form, and compares what arrives. A second save
// must give identical bytes, and a state without lists must empty them.
TEST(MAudioPluginSubSystemsStore, TargetListsRoundTripThroughTheState)
{
  Plugin plugin(1);
  MMultiParameter& banks = plugin.MultiParameters.GetItem(0);
  banks.Mode = MMultiParameterMode::Banks;
  banks.BankCount = 3;
  banks.UpdateBankNames();
  auto& first = AddTarget(banks, "Param 3", 0.2, 0.9);
  first.EditBankValues()[0] = 0.25;
  first.EditBankValues()[1] = 1.0;
  first.EditBankValues()[2] = 0.125;
  first.Interpolate = false;
  MMultiParameter& normal = plugin.MultiParameters.GetItem(1);
  auto& second = AddTarget(normal, "Param 4", 0.1, 0.7);
  second.Invert = true;
  second.EditBankValues()[0] = 0.9; // not stored outside the Banks and Meter modes
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  auto& modulated = AddTarget(lfo, "Param 2", 0.3, 0.6);
  modulated.ValueBackup = 0.4;
  // The disabled target comes second, beside an enabled one. The modulator is saved because of the
  // enabled target, and the disabled one must still be stored with it and not be filtered out.
  AddTarget(lfo, "Param 1", 0.0, 1.0).ParameterEnabled = false;

  MXmlItem tree("S");
  Save(plugin, tree);
  MXmlItem* multis = Child(tree, "MultiParameters");
  ASSERT_NE(multis, nullptr);
  MXmlItem* stored = Child(*Child(*multis, "MultiParameter0"), "Parameter");
  ASSERT_NE(stored, nullptr) << "the target list is saved";
  ASSERT_TRUE(stored->HasAttribute("ExtRes"));
  // The order of these two checks counts: GetAttribute() below reads the attribute found last, so
  // the 0 it expects is "Interpolate", not "ExtRes".
  ASSERT_TRUE(stored->HasAttribute("Interpolate"));
  EXPECT_EQ(stored->GetAttribute().GetInt32(), 0);
  MXmlItem* plain = Child(*Child(*multis, "MultiParameter1"), "Parameter");
  ASSERT_NE(plain, nullptr) << "an enabled target alone makes a multi-parameter defined";
  // "ExtRes" goes with banks stored as 64-bit values. A target in Normal mode stores no banks, so
  // it has no such mark either.
  EXPECT_FALSE(plain->HasAttribute("ExtRes"));
  MXmlItem* modulator = Child(*Child(tree, "LFOs"), "LFO0");
  ASSERT_NE(modulator, nullptr) << "a modulator with an enabled target is saved";
  EXPECT_EQ(Child(*modulator, "ParameterListPreset"), nullptr) << "an empty preset item is dropped";

  // Through the binary form and back, as a host chunk travels.
  MMemoryStream stream;
  tree.SaveMBX(stream, 0);
  stream.Seek(0, MStream::FromStart);
  MXmlItem reread;
  reread.Load(stream);

  Plugin loaded(1);
  Load(loaded, reread);
  MMultiParameter& b = loaded.MultiParameters.GetItem(0);
  ASSERT_EQ(b.GetTargetCount(), 1);
  auto const& t = b.GetTarget(0);
  EXPECT_EQ(Text(t.ParameterName), "Param 3");
  EXPECT_EQ(t.TargetIndex, loaded.GetParameterByIDIfExists(MStringT<60>("Param 3")));
  EXPECT_DOUBLE_EQ(t.Value.GetEditedValue(), 0.2);
  EXPECT_DOUBLE_EQ(t.MaxValue.GetEditedValue(), 0.9);
  EXPECT_FALSE(t.Interpolate);
  EXPECT_DOUBLE_EQ(t.GetBankValues()[0], 0.25);
  EXPECT_DOUBLE_EQ(t.GetBankValues()[1], 1.0);
  EXPECT_DOUBLE_EQ(t.GetBankValues()[2], 0.125);
  // BankCount is 3, so slot 3 is the first one past the banks in use. It was never edited and must
  // read as the default 0.5, not as leftover data.
  EXPECT_DOUBLE_EQ(t.GetBankValues()[3], 0.5);
  MMultiParameter& n = loaded.MultiParameters.GetItem(1);
  ASSERT_EQ(n.GetTargetCount(), 1);
  EXPECT_TRUE(n.GetTarget(0).Invert);
  // The 0.9 put into this target's bank 0 before the save must be gone: in Normal mode it was not
  // written, so the loaded target reads the default 0.5.
  EXPECT_DOUBLE_EQ(n.GetTarget(0).GetBankValues()[0], 0.5);
  EXPECT_TRUE(loaded.IsParameterAttached(*loaded.GetAutomationParameter(t.TargetIndex)));
  MAudioPlugin::MLFO& l = loaded.LFOs.GetItem(0);
  ASSERT_EQ(l.GetTargetCount(), 2);
  EXPECT_DOUBLE_EQ(l.GetTarget(0).ValueBackup, 0.4);
  // No backup was set on the second target, and -1.0 is the value that stands for that. It lies
  // outside the 0..1 of the values used here, so it cannot be taken for a stored backup such as
  // 0.4.
  EXPECT_DOUBLE_EQ(l.GetTarget(1).ValueBackup, -1.0);
  EXPECT_FALSE(l.GetTarget(1).ParameterEnabled);
  EXPECT_TRUE(l.HasEnabledTarget());

  // Saved again, the tree is the same: nothing dropped on the second pass either.
  MXmlItem again("S");
  // The root gets the same name as the first tree's, so a difference in the bytes can come only
  // from what was stored.
  Save(loaded, again);
  EXPECT_EQ(Bytes(again), Bytes(tree));

  // A state without the lists empties them.
  MXmlItem empty("S");
  Load(loaded, empty);
  EXPECT_EQ(loaded.MultiParameters.GetItem(0).GetTargetCount(), 0);
  EXPECT_EQ(loaded.LFOs.GetItem(0).GetTargetCount(), 0);
}

// Targets share one table of bank values (all 0.5) until values are loaded into theirs: only a target of the Banks or
// Meter modes whose stored buffer holds values gets a table of its own; a reset keeps it and sets it to 0.5.
TEST(MAudioPluginSubSystemsStore, TargetsShareTheBankTableUntilTheirBanksLoad)
{
  using Item = MPluginMultiParameterItem;
  Plugin plugin(1);
  MMultiParameter& banks = plugin.MultiParameters.GetItem(0);
  banks.Mode = MMultiParameterMode::Banks;
  banks.BankCount = 3;
  banks.UpdateBankNames();
  auto& loaded = AddTarget(banks, "Param 3", 0.2, 0.9);
  auto& untouched = AddTarget(banks, "Param 4", 0.2, 0.9);
  MMultiParameter& normal = plugin.MultiParameters.GetItem(1);
  auto& plain = AddTarget(normal, "Param 1", 0.1, 0.7);
  // GetBankValues() returns a pointer, so this compares addresses and not contents: two targets of
  // different multi-parameters must read the very same memory.
  EXPECT_EQ(loaded.GetBankValues(), plain.GetBankValues()) << "new targets read one shared table";
  for (Item const* item : {&loaded, &untouched, &plain})
  {
    EXPECT_FALSE(item->HasOwnBankValues());
    for (int k = 0; k < Item::BankSlots; ++k)
      ASSERT_EQ(item->GetBankValues()[k], 0.5) << k;
  }
  // EditBankValues() is what gives a target its own table, so code that just reads should call
  // GetBankValues(). Slot 0 is not touched and keeps 0.5, which the check after the load relies
  // on.
  loaded.EditBankValues()[1] = 0.75;
  EXPECT_TRUE(loaded.HasOwnBankValues());
  EXPECT_EQ(untouched.GetBankValues()[1], 0.5) << "an edit reaches the target's own table only";
  EXPECT_EQ(plain.GetBankValues()[1], 0.5);

  MXmlItem tree("S");
  Save(plugin, tree);
  // The stored Normal-mode target carries a bank buffer it must not read.
  MXmlItem* normalItem = Child(*Child(*Child(tree, "MultiParameters"), "MultiParameter1"), "Parameter");
  ASSERT_NE(normalItem, nullptr);
  unsigned char const bytes[8] = {0, 0, 0, 0, 0, 0, 0xE8, 0x3F}; // 0.75
  normalItem->SetValue(bytes, 8, 0);
  // A Banks-mode target stored without its buffer keeps the shared table.
  MXmlItem::IteratorName it(*Child(*Child(tree, "MultiParameters"), "MultiParameter0"), MStringT<60>("Parameter"));
  // The iterator starts before the first match: the first step reaches the target of "Param 3",
  // the second the one of "Param 4".
  ASSERT_TRUE(++it);
  ASSERT_TRUE(++it);
  // The second target never got its own table, yet in Banks mode its values are saved as a buffer.
  // The assert makes sure there is something to remove, or the next step would test nothing.
  ASSERT_FALSE(it->GetValue().IsEmpty());
  it->SetValue(MVariant());

  Plugin again(1);
  Load(again, tree);
  MMultiParameter& b = again.MultiParameters.GetItem(0);
  ASSERT_EQ(b.GetTargetCount(), 2);
  Item& withValues = b.GetTarget(0);
  EXPECT_TRUE(withValues.HasOwnBankValues());
  EXPECT_EQ(withValues.GetBankValues()[0], 0.5);
  EXPECT_EQ(withValues.GetBankValues()[1], 0.75);
  EXPECT_FALSE(b.GetTarget(1).HasOwnBankValues()) << "no buffer: no table of its own";
  EXPECT_EQ(b.GetTarget(1).GetBankValues()[1], 0.5);
  Item const& n = again.MultiParameters.GetItem(1).GetTarget(0);
  EXPECT_FALSE(n.HasOwnBankValues()) << "outside the Banks and Meter modes no buffer is read";
  EXPECT_EQ(n.GetBankValues()[0], 0.5);

  // The address is kept to compare after the reset. Equal values alone would not do: a target
  // switched back to the shared table would read 0.5 everywhere as well.
  double const* const own = withValues.GetBankValues();
  withValues.ResetBanks();
  EXPECT_EQ(withValues.GetBankValues(), own) << "a reset keeps the table the audio thread may be reading";
  for (int k = 0; k < Item::BankSlots; ++k)
    ASSERT_EQ(own[k], 0.5) << k;
}

// Loads target lists written by Python: banks as 64-bit and as 32-bit values, values out of range,
// an expression, and a target with no parameter name.
TEST(MAudioPluginSubSystemsStore, PythonBuiltTargetListsLoad)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // Only the first target has "ExtRes", so its 24 bytes are read as three doubles: 0.75, 1.5 and
  // -0.2 become 0.75, 1.0 and 0.0. The second has 12 bytes and no mark, so they are three floats;
  // read as doubles, they would hold a single whole value.
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, struct, base64, xml.etree.ElementTree as E\n"
      // The framework's Base64 alphabet ends in '+' and '-'.
      "def buf(b): return '$' + base64.b64encode(b, altchars=b'+-').decode()\n"
      "root = E.Element('TestModulesettings', {'Version': '133120'})\n"
      "mps = E.SubElement(root, 'MultiParameters')\n"
      "m0 = E.SubElement(mps, 'MultiParameter0', {'Mode': 'Banks', 'BankCount': '3'})\n"
      "p = E.SubElement(m0, 'Parameter', {'ParameterName': 'Param 3', 'Value': '0.25', 'FullRange': '4',"
      " 'ExtRes': '1'})\n"
      "p.text = buf(struct.pack('<3d', 0.75, 1.5, -0.2))\n"
      "old = E.SubElement(m0, 'Parameter', {'ParameterName': 'Param 4', 'Interpolate': '0'})\n"
      "old.text = buf(struct.pack('<3f', 0.5, 0.25, 0.125))\n"
      "m1 = E.SubElement(mps, 'MultiParameter1', {'Name': 'Tone'})\n"
      "E.SubElement(m1, 'Parameter', {'ParameterName': 'Param 1', 'Invert': '1', 'FullRange': '2',"
      " 'ParameterExpressionEnabled': '1', 'ParameterExpression': 'x*0.5'})\n"
      "E.SubElement(m1, 'Parameter', {'Value': '0.9'})\n"
      "lfos = E.SubElement(root, 'LFOs')\n"
      "l0 = E.SubElement(lfos, 'LFO0', {'Enabled': '1'})\n"
      "E.SubElement(l0, 'Parameter', {'ParameterName': 'Param 2', 'ValueBackup': '0.375', 'MaxValue': '0.5'})\n"
      "sys.stdout.write(E.tostring(root, encoding='unicode'))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  MXmlItem tree;
  MMemoryStream stream;
  stream.Write(oracle.Output().data(), int(oracle.Output().size()));
  stream.Seek(0, MStream::FromStart);
  tree.Load(stream);
  Plugin plugin(1);
  Load(plugin, tree);

  MMultiParameter& banks = plugin.MultiParameters.GetItem(0);
  ASSERT_EQ(banks.GetTargetCount(), 2);
  auto const& wide = banks.GetTarget(0);
  EXPECT_EQ(wide.TargetIndex, plugin.GetParameterByIDIfExists(MStringT<60>("Param 3")));
  EXPECT_DOUBLE_EQ(wide.Value.GetEditedValue(), 0.25);
  EXPECT_EQ(wide.FullRange, 4);
  // The item has no "Interpolate" attribute, so this is the default; the second target, stored
  // with "0", shows the other case.
  EXPECT_TRUE(wide.Interpolate);
  EXPECT_EQ(banks.BankCount, 3);
  EXPECT_DOUBLE_EQ(wide.GetBankValues()[0], 0.75);
  EXPECT_DOUBLE_EQ(wide.GetBankValues()[1], 1.0) << "limited to 0..1";
  EXPECT_DOUBLE_EQ(wide.GetBankValues()[2], 0.0) << "limited to 0..1";
  auto const& narrow = banks.GetTarget(1);
  EXPECT_FALSE(narrow.Interpolate);
  EXPECT_DOUBLE_EQ(narrow.GetBankValues()[1], 0.25) << "older data: 32-bit floats";
  EXPECT_DOUBLE_EQ(narrow.GetBankValues()[2], 0.125);

  MMultiParameter& tone = plugin.MultiParameters.GetItem(1);
  ASSERT_EQ(tone.GetTargetCount(), 2);
  EXPECT_TRUE(tone.GetTarget(0).Invert);
  EXPECT_EQ(tone.GetTarget(0).FullRange, 2);
  ASSERT_NE(tone.GetTarget(0).GetExpression(), nullptr);
  // A stored expression must be taken up by the load and not just kept as text: "x*0.5" changes
  // its input, so it may not count as the identity.
  EXPECT_FALSE(tone.GetTarget(0).GetExpression()->IsIdentity());
  EXPECT_FALSE(tone.GetTarget(1).ParameterEnabled) << "no name: kept, disabled";
  // Index 0 is a real entry of the registry, so the index alone does not show that this target
  // points nowhere. ParameterEnabled being false does.
  EXPECT_EQ(tone.GetTarget(1).TargetIndex, 0);

  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  ASSERT_EQ(lfo.GetTargetCount(), 1);
  EXPECT_DOUBLE_EQ(lfo.GetTarget(0).ValueBackup, 0.375);
  EXPECT_DOUBLE_EQ(lfo.GetTarget(0).MaxValue.GetEditedValue(), 0.5);
  EXPECT_TRUE(lfo.Enabled.GetState());
}

// Settings written as text keep a target's banks in the attribute "VALUE" ("$" + Base64, beside the range start
// "Value", which names differing only in case do not mix up); a value buffer, when there is one, wins. Short text
// fills what it reaches, damaged text costs only its own target's banks; a save writes the value buffer again.
TEST(MAudioPluginSubSystemsStore, BanksStoredInTheValueAttributeLoad)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // The helper gives each target the same "Value" and "MaxValue", so any difference between them
  // comes from the banks. "Param 3" is used twice on purpose, since repeated names must load as
  // separate targets. The order of the calls is the order of the cases checked below.
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, struct, base64, xml.etree.ElementTree as E\n"
      "def buf(b): return '$' + base64.b64encode(b, altchars=b'+-').decode()\n"
      "root = E.Element('TestModulesettings', {'Version': '133120'})\n"
      "mps = E.SubElement(root, 'MultiParameters')\n"
      "m0 = E.SubElement(mps, 'MultiParameter0', {'Mode': 'Banks', 'BankCount': '3'})\n"
      "def target(name, attrs, text=None):\n"
      "  p = E.SubElement(m0, 'Parameter', dict({'ParameterName': name, 'FullRange': '4', 'Value': '0.25',"
      " 'MaxValue': '0.75'}, **attrs))\n"
      "  if text is not None: p.text = text\n"
      "target('Param 3', {'ExtRes': '1', 'VALUE': buf(struct.pack('<3d', 0.125, 1.5, -0.2))})\n"
      "target('Param 4', {'ExtRes': '1', 'VALUE': buf(struct.pack('<3d', 0.9, 0.9, 0.9))},"
      " buf(struct.pack('<3d', 0.0, 1.0, 0.0)))\n"
      "target('Param 1', {'ExtRes': '1', 'VALUE': buf(struct.pack('<d', 0.0))})\n"
      "target('Param 2', {'ExtRes': '1', 'VALUE': 'not hexadecimal'})\n"
      "target('Param 3', {'VALUE': buf(struct.pack('<3f', 0.25, 0.5, 1.0))})\n"
      "sys.stdout.write(E.tostring(root, encoding='unicode'))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  MXmlItem tree;
  MMemoryStream stream;
  stream.Write(oracle.Output().data(), int(oracle.Output().size()));
  stream.Seek(0, MStream::FromStart);
  tree.Load(stream);
  Plugin plugin(1);
  Load(plugin, tree);

  MMultiParameter& banks = plugin.MultiParameters.GetItem(0);
  ASSERT_EQ(banks.GetTargetCount(), 5) << "every target loads, the damaged one too";
  // One row for each target() call of the script, in the same order, with the three banks expected
  // after the load. The third row shows a short text: its one double sets bank 0 to 0.0, and banks
  // 1 and 2 keep 0.5.
  struct Case
  {
    double b0, b1, b2;
    char const* why;
  } const cases[] = {{0.125, 1.0, 0.0, "from the text, limited to 0..1"},
                     {0.0, 1.0, 0.0, "the value buffer wins over the text"},
                     {0.0, 0.5, 0.5, "short text: the banks it does not reach stay at 0.5"},
                     {0.5, 0.5, 0.5, "damaged text: this target's banks only"},
                     {0.25, 0.5, 1.0, "without \"ExtRes\": 32-bit floats"}};
  for (int i = 0; i < 5; ++i)
  {
    auto const& t = banks.GetTarget(i);
    EXPECT_DOUBLE_EQ(t.GetBankValues()[0], cases[i].b0) << cases[i].why;
    EXPECT_DOUBLE_EQ(t.GetBankValues()[1], cases[i].b1) << cases[i].why;
    EXPECT_DOUBLE_EQ(t.GetBankValues()[2], cases[i].b2) << cases[i].why;
    EXPECT_DOUBLE_EQ(t.Value.GetEditedValue(), 0.25) << "\"Value\" stays the range start";
    EXPECT_DOUBLE_EQ(t.MaxValue.GetEditedValue(), 0.75);
  }

  // Saved, the banks are the value buffer; loaded again they are the same.
  MXmlItem saved("S");
  Save(plugin, saved);
  MXmlItem* stored = Child(*Child(*Child(saved, "MultiParameters"), "MultiParameter0"), "Parameter");
  ASSERT_NE(stored, nullptr);
  EXPECT_FALSE(stored->GetValue().IsEmpty());
  int exact = 0;
  // The names are compared exactly, including case, so the "Value" attribute of the range start is
  // not counted. Each match adds 1 to the count.
  for (MAttribute const* a = stored->GetAttributes().GetFirst(); a; a = a->GetNext())
    exact += Text(MStringT<60>(a->GetName().GetString())) == "VALUE";
  EXPECT_EQ(exact, 0) << "no text copy of the banks";
  Plugin again(1);
  Load(again, saved);
  EXPECT_DOUBLE_EQ(again.MultiParameters.GetItem(0).GetTarget(0).GetBankValues()[0], 0.125);
  // The script's 1.5 was limited to 1.0 by the first load, and it is this limited value that was
  // saved.
  EXPECT_DOUBLE_EQ(again.MultiParameters.GetItem(0).GetTarget(0).GetBankValues()[1], 1.0);
}

namespace
{
  // The hook is a plain function with no object of its own, so the reports have to be collected in
  // a global. The test clears it before loading and again before saving, to count each direction
  // separately.
  std::vector<std::string> g_reports;
  void CollectReport(MStringT<60> const& report) { g_reports.push_back(Text(report)); }

  /// A meter set whose "Meters2" load fails with a foreign exception, as a faulty display library would.
  struct FailingMeters final : MModulatorMeters
  {
    void SetSynchronizer(MSynchronizer*) override {}
    void Initialize(int, double) override {}
    void Reset() override {}
    void Update() override {}
    bool IsActive() const noexcept override { return false; }
    bool IsMeterVisible(int) const noexcept override { return false; }
    bool IsTimeGraphVisible(int) const noexcept override { return false; }
    void PushValues(int, float const*, int) noexcept override {}
    void PushGraph(int, float const* const*, int, int) noexcept override {}
    void SetLevelLines(double const*, MStringT<60> const&, double const*, MStringT<60> const&) override {}
    // Store() serves loading and saving alike, so this one override makes the modulator fail in
    // both directions. The other overrides do nothing.
    void Store(MXmlStore&) override { throw std::runtime_error("meters"); }
  };

  // Three modulators leave one before and one after the failing one in the middle. As in Plugin,
  // the counts are set before InitializePlugin().
  struct InputPlugin : MAudioPlugin
  {
    InputPlugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 3;
      InputBuses = 1;
      InitializePlugin();
    }
  };
}

// One modulator whose settings fail to load or save leaves the multi-parameters, the modulators after it and the
// controllers stored, and is reported once.
TEST(MAudioPluginSubSystemsStore, AFailingModulatorLeavesTheOthersStored)
{
  InputPlugin plugin;
  plugin.MultiParameters.GetItem(0).Name = MStringT<60>("Drive");
  // A state without this key switches the controllers on, so false after the load proves that the
  // controllers' settings were read from the tree.
  plugin.ControllersEnabled = false;
  // Each modulator gets its own numbers, range starts of about 0.1, 0.2 and 0.3 and frequencies of
  // 2, 3 and 4, so settings that end up in the wrong modulator are noticed.
  for (int i = 0; i < 3; ++i)
  {
    MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(i);
    AddTarget(lfo, "Param 2", 0.1 * (i + 1), 0.9);
    lfo.Mode = MLFOMode::Envelope;
    lfo.Frequency.Value.SetValue(2.0 + i);
  }
  MXmlItem tree("S");
  Save(plugin, tree);

  // Setting the hook returns the one in place before, which is kept so that it can be restored
  // once the reports are counted. The tree was saved earlier by a plug-in without the fault, so it
  // is complete.
  MFatalExceptionHook previous = MSetFatalExceptionHook(CollectReport);
  g_reports.clear();
  InputPlugin loaded;
  loaded.LFOs.GetItem(1).Follower.Meters2 = std::make_unique<FailingMeters>();
  Load(loaded, tree);
  EXPECT_EQ(Text(loaded.MultiParameters.GetItem(0).Name), "Drive");
  EXPECT_FALSE(loaded.ControllersEnabled);
  for (int i : {0, 2})
  {
    MAudioPlugin::MLFO const& lfo = loaded.LFOs.GetItem(i);
    EXPECT_EQ(lfo.Mode, MLFOMode::Envelope) << i;
    EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 2.0 + i) << i;
    ASSERT_EQ(lfo.GetTargetCount(), 1) << i;
    EXPECT_DOUBLE_EQ(lfo.GetTarget(0).Value.GetEditedValue(), 0.1 * (i + 1)) << i;
  }
  // The exception ends the settings of modulator 1, but its targets are stored in a separate step
  // and must still arrive.
  EXPECT_EQ(loaded.LFOs.GetItem(1).GetTargetCount(), 1) << "its target list is a section of its own";
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("MAudioPlugin::StoreLFO settings"), std::string::npos) << g_reports[0];

  // Saving: the modulator after the failing one is still written, in the same item as before.
  g_reports.clear();
  MXmlItem again("S");
  Save(loaded, again);
  MXmlItem* lfos = Child(again, "LFOs");
  ASSERT_NE(lfos, nullptr);
  // The item is named after the modulator's index, so a failure at index 1 must not move the last
  // modulator to "LFO1".
  ASSERT_NE(Child(*lfos, "LFO2"), nullptr);
  ASSERT_NE(Child(*lfos, "LFO0"), nullptr);
  EXPECT_EQ(g_reports.size(), 1u);
  MSetFatalExceptionHook(previous);

  // The saved modulators read back in a plug-in without the fault.
  InputPlugin third;
  Load(third, again);
  // Modulator 2 was given 2.0 + 2 = 4.0. The value has now passed through the load and the save
  // that both met the failure.
  EXPECT_DOUBLE_EQ(double(third.LFOs.GetItem(2).Frequency.Value.GetValue()), 4.0);
  EXPECT_EQ(third.LFOs.GetItem(0).Mode, MLFOMode::Envelope);
}

namespace
{
  // Looks a parameter up by its full ID. An unknown ID gives a negative index, returned as null,
  // so tests can assert that a parameter is listed. The pointer refers to the plug-in's own
  // parameter and is not to be deleted.
  MParameter* Registered(MAudioPlugin& plugin, std::string const& name)
  {
    int const index = plugin.GetParameterByIDIfExists(MStringT<60>(name.c_str()));
    return index >= 0 ? plugin.GetAutomationParameter(index) : nullptr;
  }
}

// A modulator's shape, edited through its oscillator parameter set and targeted by another modulator, comes back
// from the state: the generator's settings in both copies, the set's advanced block, the target naming one of its
// parameters, and the same bytes when saved again.
TEST(MAudioPluginSubSystemsStore, ShapeParametersRoundTripThroughTheOscillatorSet)
{
  // The IDs count modulators from 1, so "Mod 2" is LFOs item 1.
  std::string const shape = "Modulators - Mod 2 - Shape - ";
  std::string const phaseName = shape + "Transformations - Phase";
  // Despite the variable's name, this is the ID of the "Skew" parameter; the variables starting
  // with "step" or "loadedStep" below all refer to it.
  std::string const stepName = shape + "Transformations - Skew";
  InputPlugin plugin;
  MAudioPlugin::MLFO& shaped = plugin.LFOs.GetItem(1);
  // The generator must be assignable before UpdateParameterSet() runs, because the
  // "Transformations" parameters looked up below are listed only then.
  shaped.Signal.Assignable = true;
  plugin.UpdateParameterSet();
  plugin.InitializeParameters(false);
  MParameter* main = Registered(plugin, shape + "Shape");
  MParameter* phase = Registered(plugin, phaseName);
  MParameter* step = Registered(plugin, stepName);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(phase, nullptr) << "the advanced block is listed while the generator is assignable";
  ASSERT_NE(step, nullptr);
  for (auto [parameter, ratio] : {std::pair{main, 3.0 / 15.0}, std::pair{phase, 0.8}, std::pair{step, 0.125}})
  {
    // The edited and the processing value are separate copies, so both are set to put the plug-in
    // into one consistent state before it is saved.
    parameter->SetParameterEdited(ratio);
    parameter->SetParameterProcessing(ratio);
  }
  // The expected values are read back from the parameters and not taken from the list above, so
  // the comparison still holds if a parameter rounds what it is given.
  double const mainRatio = main->GetParameterEdited();
  double const phaseRatio = phase->GetParameterEdited();
  double const stepRatio = step->GetParameterEdited();
  AddTarget(shaped, "Param 2", 0.0, 1.0);
  // Modulator 0 targets a parameter belonging to modulator 1's shape. Loading this target depends
  // on that parameter being in the registry again, which makes it the hardest one to restore.
  AddTarget(plugin.LFOs.GetItem(0), phaseName.c_str(), 0.2, 0.7);
  {
    // A guard for the checks after the load: if the edited values equalled the defaults, a load
    // that restored nothing could pass.
    InputPlugin fresh;
    MAudioPlugin::MLFO& f = fresh.LFOs.GetItem(1);
    EXPECT_NE(f.Signal.EditedNormal.value, shaped.Signal.EditedNormal.value) << "the edits are not the defaults";
    EXPECT_NE(f.Signal.EditedNormal.Phase, shaped.Signal.EditedNormal.Phase);
    EXPECT_NE(f.Signal.EditedNormal.Skew, shaped.Signal.EditedNormal.Skew);
  }

  MXmlItem tree("S");
  Save(plugin, tree);

  InputPlugin loaded;
  // Assignable is not set on this plug-in beforehand. The load itself has to switch it on, create
  // the advanced block and list its parameters.
  Load(loaded, tree);
  MAudioPlugin::MLFO& l = loaded.LFOs.GetItem(1);
  EXPECT_TRUE(l.Signal.Assignable);
  EXPECT_NE(l.ShapeParameters.Advanced, nullptr) << "the loaded generator is assignable: the block is made";
  // The parameters are looked up after the load, since the load rebuilds the registry and the
  // advanced ones are not there before it.
  MParameter* loadedMain = Registered(loaded, shape + "Shape");
  MParameter* loadedPhase = Registered(loaded, phaseName);
  MParameter* loadedStep = Registered(loaded, stepName);
  ASSERT_NE(loadedMain, nullptr);
  ASSERT_NE(loadedPhase, nullptr);
  ASSERT_NE(loadedStep, nullptr);
  EXPECT_DOUBLE_EQ(loadedMain->GetParameterEdited(), mainRatio);
  EXPECT_DOUBLE_EQ(loadedPhase->GetParameterEdited(), phaseRatio);
  EXPECT_DOUBLE_EQ(loadedStep->GetParameterEdited(), stepRatio);
  EXPECT_DOUBLE_EQ(loadedMain->GetParameterProcessing(), mainRatio) << "the rendered copy follows the load";
  EXPECT_DOUBLE_EQ(loadedPhase->GetParameterProcessing(), phaseRatio);
  EXPECT_DOUBLE_EQ(loadedStep->GetParameterProcessing(), stepRatio);
  // Compares across the two copies: the processing settings of the loaded generator against the
  // edited settings of the saved one. A load that filled in just the edited copy would fail here.
  EXPECT_DOUBLE_EQ(l.Signal.ProcessingNormal.Phase, shaped.Signal.EditedNormal.Phase);
  MAudioPlugin::MLFO& modulator = loaded.LFOs.GetItem(0);
  ASSERT_EQ(modulator.GetTargetCount(), 1);
  // The target was stored by name, and that name exists only once modulator 1's advanced block is
  // listed. A matching index shows that the name was resolved against the finished registry,
  // although modulator 0 comes before modulator 1.
  EXPECT_EQ(modulator.GetTarget(0).TargetIndex, loaded.GetParameterByIDIfExists(MStringT<60>(phaseName.c_str())));
  EXPECT_EQ(modulator.GetTarget(0).GetTargetParameter(), loadedPhase) << "the target drives the loaded set";

  MXmlItem again("S");
  Save(loaded, again);
  EXPECT_EQ(Bytes(again), Bytes(tree));
}
