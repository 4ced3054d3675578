// The multi-parameter-only state: Python-built "MP" values (zlib + little-endian doubles) load into the
// multi-parameters with the skips and safe values, a saved state reads back in Python, short values are refused
// before anything changes, and a tree without "MP" loads as a whole state.

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MEvent.h"
#include "kernel/system/MException.h"
#include "parameters/MParameterStorage.h"
#include "plugin/MAudioPlugin.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("Tessarin1", ""))
    {
      // Set before InitializePlugin, so the mode is already in place when the plug-in initializes.
      HostingFlags |= MultiParametersOnlyState;
      InitializePlugin();
    }
    double ValueOf(int i) { return double(MultiParameters.GetItem(i).Value.GetProcessingValue()); }
    // Writes the first values.size() multi-parameters, edited and processing value alike, and
    // leaves the rest as they were. The list must not be longer than the number of
    // multi-parameters.
    void SetValues(std::vector<double> const& values)
    {
      for (int i = 0; i < int(values.size()); ++i)
        MultiParameters.GetItem(i).Value.SetEditedAndProcessing(values[std::size_t(i)]);
    }
  };

  void Parse(MXmlItem& tree, std::string const& xml)
  {
    MMemoryStream stream;
    stream.Write(xml.data(), int(xml.size()));
    // Writing leaves the stream at its end, so it must go back to the start before the tree can
    // read it.
    stream.Seek(0, MStream::FromStart);
    tree.Load(stream);
  }

  void Load(MAudioPlugin& plugin, MXmlItem& tree, bool preset = false)
  {
    // The preset mark goes on the tree before the store is built on it, and it is what makes this
    // a preset load; the calls are otherwise the same. Mode 0 loads, where MXmlStore::Saving
    // saves.
    if (preset)
      tree.SetMarkers(MParameterStorage::PresetMark);
    MXmlStore store(0, tree);
    plugin.StorePluginSettings(store);
  }

  /// Text XML whose "MP" holds Python's zlib of struct-packed doubles (Python expressions, so NaN and infinities can
  /// be given), in the format's Base64 ('-' for 63); `attributes` is a dict literal for the root.
  std::string PythonState(std::string const& values, std::string const& attributes = "{}")
  {
    // The script builds the value independently of the plug-in's own writer: doubles packed
    // little-endian, compressed, then encoded behind a leading '$' with '+' and '-' as the last
    // two Base64 characters.
    MPythonOracle oracle = MPythonOracle::Inline(
        "import sys, zlib, struct, base64, xml.etree.ElementTree as E\n"
        "v = [" +
        values +
        "]\n"
        "root = E.Element('Tessarin1settings', " +
        attributes +
        ")\n"
        "E.SubElement(root, 'MP').text = '$' + base64.b64encode(zlib.compress(struct.pack('<%dd' % len(v), *v)), b'+-')"
        ".decode()\n"
        "sys.stdout.write(E.tostring(root, encoding='unicode'))\n");
    // A non-fatal check, because the fatal ones return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    return oracle.Output();
  }
} // namespace

TEST(MAudioPluginMultiParameterState, PythonBuiltValuesLoadWithSkipsAndSafeValues)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  Plugin plugin;
  ASSERT_EQ(plugin.MultiParameters.GetCount(), 4);
  // 0.5 differs from every value in the stored data and from both safe values, 0 and 1, so a
  // multi-parameter that was skipped is easy to tell from one that was loaded.
  plugin.SetValues({0.5, 0.5, 0.5, 0.5});
  plugin.MultiParameters.GetItem(3).Storable = false;
  // Both settings start opposite to the zeros in the root's attributes, so the checks below can
  // tell that they were read.
  plugin.SampleAccurateEvents = 1;
  plugin.SleepOnSilence = true;
  MXmlItem tree;
  Parse(tree,
        PythonState("0.25, float('inf'), float('nan'), 0.75", "{'SampleAccurateEvents': '0', 'SleepOnSilence': '0'}"));
  Load(plugin, tree);
  EXPECT_DOUBLE_EQ(plugin.ValueOf(0), 0.25);
  EXPECT_DOUBLE_EQ(plugin.MultiParameters.GetItem(0).CurrentValue, 0.25) << "takes effect without a glide";
  EXPECT_DOUBLE_EQ(plugin.MultiParameters.GetItem(0).Value.Value.GetValue(), 0.25) << "edited value too";
  EXPECT_DOUBLE_EQ(plugin.ValueOf(1), 1.0) << "clamped into the range";
  EXPECT_DOUBLE_EQ(plugin.ValueOf(2), 0.0) << "NaN loads as the minimum";
  EXPECT_DOUBLE_EQ(plugin.ValueOf(3), 0.5) << "not storable: kept";
  EXPECT_EQ(plugin.SampleAccurateEvents, 0) << "advanced settings read";
  EXPECT_FALSE(plugin.SleepOnSilence) << "instance settings read";

  // A preset: the instance settings and the multi-parameters not storable in presets stay; a randomizing
  // trigger is never loaded.
  Plugin preset;
  // The four values meet four rules: 0.1 loads, 0.2 is held back by the preset switch, 0.3 by the
  // randomizing trigger, and 0.4 loads although Storable is off.
  preset.SetValues({0.5, 0.5, 0.5, 0.5});
  preset.MultiParameters.GetItem(1).StorableInPresets = false;
  preset.MultiParameters.GetItem(2).Mode = MMultiParameterMode::Trigger;
  preset.MultiParameters.GetItem(2).Randomizer = true;
  preset.MultiParameters.GetItem(3).Storable = false; // only the preset switch counts for a preset
  preset.SleepOnSilence = true;
  MXmlItem presetTree;
  Parse(presetTree, PythonState("0.1, 0.2, 0.3, 0.4", "{'SleepOnSilence': '0'}"));
  Load(preset, presetTree, true);
  EXPECT_DOUBLE_EQ(preset.ValueOf(0), 0.1);
  EXPECT_DOUBLE_EQ(preset.ValueOf(1), 0.5);
  EXPECT_DOUBLE_EQ(preset.ValueOf(2), 0.5);
  EXPECT_DOUBLE_EQ(preset.ValueOf(3), 0.4);
  EXPECT_TRUE(preset.SleepOnSilence) << "presets never change the instance settings";
}

TEST(MAudioPluginMultiParameterState, SavedStateReadsBackInPythonAndLoadsAgain)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  Plugin plugin;
  // One third has no finite binary form, so a path through rounded decimal text would change it.
  // The comparisons below are therefore exact, without a tolerance.
  std::vector<double> const values{0.125, 1.0 / 3.0, 0.0, 0.9990234375};
  plugin.SetValues(values);
  MXmlItem tree("Tessarin1settings");
  {
    // The inner scope ends the store before the tree is examined and written out.
    MXmlStore store(MXmlStore::Saving, tree);
    plugin.StorePluginSettings(store);
  }
  EXPECT_EQ(tree.GetExistingSubItem(MStringT<60>("MultiParameters")), nullptr) << "values only, no settings";
  MMemoryStream text;
  tree.SaveXML(text, 0, 0);
  std::string const xml(reinterpret_cast<char const*>(text.GetData()), std::size_t(text.GetSize()));

  // Checks the saved text without using the plug-in's reader. The doubles are printed in
  // hexadecimal, which loses no bits, and strtod below reads them back exactly.
  MPythonOracle oracle =
      MPythonOracle::Inline("import re, sys, zlib, struct, base64\n"
                            "t = re.search(r'<MP>([^<]*)</MP>', sys.stdin.read()).group(1).strip()\n"
                            "assert t.startswith('$')\n"
                            "b = zlib.decompress(base64.b64decode(t[1:], b'+-'))\n"
                            "print(' '.join(x.hex() for x in struct.unpack('<%dd' % (len(b) // 8), b)))\n");
  oracle.Input(xml);
  ASSERT_TRUE(oracle.Run()) << oracle.Error() << xml;
  std::istringstream read(oracle.Output());
  std::vector<double> decoded;
  for (std::string word; read >> word;)
    decoded.push_back(std::strtod(word.c_str(), nullptr));
  EXPECT_EQ(decoded, values);

  // A fresh plug-in loads the same text, so the values can only have come from the saved state.
  Plugin loaded;
  MXmlItem again;
  Parse(again, xml);
  Load(loaded, again);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(loaded.ValueOf(i), values[std::size_t(i)]) << i;
}

TEST(MAudioPluginMultiParameterState, ShortOrEmptyValuesChangeNothing)
{
  // Four multi-parameters need 4 × 8 = 32 bytes. With 24 or 1 the value is refused with an
  // exception, while 0 bytes counts as nothing stored and passes quietly.
  struct Case
  {
    char const* name;
    int bytes;
    bool throws;
  };
  for (Case const c :
       {Case{"three of four doubles", 24, true}, Case{"one byte", 1, true}, Case{"empty value", 0, false}})
  {
    SCOPED_TRACE(c.name);
    Plugin plugin;
    plugin.SetValues({0.5, 0.5, 0.5, 0.5});
    plugin.SleepOnSilence = true;
    MXmlItem tree("S");
    tree.SetAttribute("SleepOnSilence", MVariant(static_cast<signed char>(0)));
    std::vector<double> const stored{0.1, 0.2, 0.3, 0.4};
    // The byte count cuts the array short: 24 stores 0.1, 0.2 and 0.3 only.
    tree.GetSubItem(MStringT<60>("MP"))->SetValue(stored.data(), c.bytes, 1);
    MXmlStore store(0, tree);
    if (c.throws)
    {
      try
      {
        plugin.StoreMultiParameters(store, 1);
        ADD_FAILURE() << "no error";
      }
      catch (MException const& e)
      {
        EXPECT_EQ(e.GetMessage(), MStringT<60>("Value doesn't have correct format."));
      }
    }
    else
      EXPECT_NO_THROW(plugin.StoreMultiParameters(store, 1));
    // Item 0 is the telling one: with 24 bytes its 0.1 was complete, so a load that wrote values
    // before checking the size would have changed it.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(plugin.ValueOf(i), 0.5) << i;
  }
}

TEST(MAudioPluginMultiParameterState, TreeWithoutValuesLoadsAsWholeState)
{
  Plugin source;
  // With the flag cleared, the source saves its whole state, including names, instead of the "MP"
  // value alone.
  source.HostingFlags &= ~MAudioPlugin::MultiParametersOnlyState;
  source.MultiParameters.GetItem(1).Name = MStringT<60>("Drive");
  source.SetValues({0.5, 0.8});
  MXmlItem tree("S");
  {
    MXmlStore store(MXmlStore::Saving, tree);
    source.StorePluginSettings(store);
  }
  ASSERT_EQ(tree.GetExistingSubItem(MStringT<60>("MP")), nullptr);

  // This one keeps the flag from its constructor, so it looks for "MP", finds none and falls back
  // to loading the whole state.
  Plugin loaded;
  Load(loaded, tree);
  EXPECT_EQ(loaded.MultiParameters.GetItem(1).Name, MStringT<60>("Drive")) << "the settings came from the tree";
  EXPECT_DOUBLE_EQ(loaded.ValueOf(1), 0.8);
  // GetExistingSubItem only looks. Fetching the item with GetSubItem, which the other tests use to
  // create "MP", would leave an empty one in the tree.
  EXPECT_EQ(tree.GetExistingSubItem(MStringT<60>("MP")), nullptr) << "a load adds no \"MP\"";
}

TEST(MAudioPluginMultiParameterState, LoadedValuesAreAnnouncedUnlessSkippedOrControlledByOthers)
{
  struct Counter : MEventTarget
  {
    int calls = 0;
    void On(MOnNotifyParams&) { ++calls; }
  };
  Plugin plugin;
  plugin.SetValues({0.5, 0.5, 0.5, 0.5});
  plugin.MultiParameters.GetItem(1).ControlsMPs = true;
  plugin.MultiParameters.GetItem(2).Storable = false;
  // Given its full size before the addresses are handed out and not resized afterwards, so the
  // pointers held by the events stay valid.
  std::vector<Counter> edits(4);
  // The counters are attached after SetValues, so the starting values do not count as
  // announcements.
  for (int i = 0; i < 4; ++i)
    plugin.MultiParameters.GetItem(i).Value.OnEditedChange.Add(&edits[std::size_t(i)], &Counter::On);
  MXmlItem tree("S");
  std::vector<double> const stored{0.1, 0.2, 0.3, 0.4};
  // 32 bytes are all four doubles, so whatever is missing below was skipped by a rule and not by a
  // short value.
  tree.GetSubItem(MStringT<60>("MP"))->SetValue(stored.data(), 32, 1);
  Load(plugin, tree);
  EXPECT_EQ(edits[0].calls, 1);
  EXPECT_EQ(edits[1].calls, 0) << "controlled by another multi-parameter: loaded, not announced";
  EXPECT_DOUBLE_EQ(plugin.ValueOf(1), 0.2);
  EXPECT_EQ(edits[2].calls, 0) << "skipped";
  EXPECT_DOUBLE_EQ(plugin.ValueOf(2), 0.5);
  EXPECT_EQ(edits[3].calls, 1);
}
