// The whole-state store of the plug-in class: the "#" marker and the stored parameters come first, and the same call
// loads them back.

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

using namespace MParameterTesting;

namespace
{
  // Saves a plug-in's state into an XML item and reads it back, with Mix and Drive as the
  // parameters being watched. One Store call serves both directions, and the MXmlStore passed in
  // decides which. Two later tests also write the item to a stream, in binary and in text form,
  // and have a Python script read it, so a mistake shared by writer and reader cannot cancel out.
  // The last test compares the built-in note table with Python's figures. Tests that need Python
  // are skipped when no interpreter is configured.
  struct Plugin
  {
    // Stays the first member: the constructor hands its address to SetD, and members are destroyed
    // in reverse order, so the parameters go before the plug-in they point to.
    MAudioPlugin Instance{MPluginCreateParams("TestModule", "")};
    MParameterDoubleT<MValuePercents> Mix;
    MParameterDoubleT<MValuePercents> Drive;

    Plugin()
    {
      // Default and value are set alike, so Mix counts as unchanged until a test edits it.
      Mix.Value.SetDefaultValue(0.5);
      Mix.Value.SetValue(0.5);
      Mix.SetD(&Instance, "Mix", "Mix", "");
      Drive.Value.SetDefaultValue(0.0);
      Drive.Value.SetValue(0.0);
      Drive.SetD(&Instance, "Drive", "Drive", "");
    }
  };
}

TEST(MAudioPlugin, StoreWritesTheMarkerAndChangedParametersAndLoadsThemBack)
{
  Plugin source;
  source.Mix.SetParameterEdited(0.25);
  MXmlItem chunk("state");
  {
    MXmlStore store(MXmlStore::Saving, chunk);
    source.Instance.Store(store);
  }
  ASSERT_TRUE(chunk.HasAttribute("#"));
  // GetAttribute takes no name: it reads the attribute found by the HasAttribute call just before
  // it, so each pair has to stay together.
  EXPECT_EQ(chunk.GetAttribute().GetInt32(), 1);
  ASSERT_TRUE(chunk.HasAttribute("#Mix"));
  EXPECT_EQ(chunk.GetAttribute().GetDouble(), 0.25);
  EXPECT_FALSE(chunk.HasAttribute("#Drive")) << "a parameter at its default stores nothing";

  Plugin target;
  // Moved off its default first; otherwise the 0.0 expected below could not tell a reset from a
  // value that was never touched.
  target.Drive.SetParameterEdited(0.75);
  MXmlStore store(0, chunk);
  target.Instance.Store(store);
  EXPECT_EQ(target.Mix.GetEditedValue(), 0.25);
  EXPECT_EQ(target.Drive.GetEditedValue(), 0.0) << "a missing attribute loads the default";
}

namespace
{
  /// A plug-in with three kinds of stored parameter, two of them changed.
  struct Product
  {
    MAudioPlugin Instance{MPluginCreateParams("Test Product", "")};
    MParameterDoubleT<MValuePercents> Mix;
    MParameterDoubleT<MValuePercents> Drive;
    MParameterBool Bypass;
    Product()
    {
      Mix.Value.SetDefaultValue(0.5);
      Mix.Value.SetValue(0.5);
      Mix.SetD(&Instance, "Mix", "Mix", "");
      // Drive is never edited in this struct, so it is missing from both the binary and the text
      // form.
      Drive.SetD(&Instance, "Drive", "Drive", "");
      Bypass.SetB(&Instance, "Bypass", "Bypass", "", 0, MParameterButtonType::Default, 0);
      Mix.SetParameterEdited(0.125);
      Bypass.SetParameterEdited(1.0);
    }
    void Save(MXmlItem& chunk)
    {
      MXmlStore store(MXmlStore::Saving, chunk);
      Instance.Store(store);
    }
  };
} // namespace

TEST(MAudioPlugin, StoreThroughCompressedMBXReadByAnIndependentReader)
{
  Product source;
  MXmlItem chunk("TestProductsettings");
  source.Save(chunk);
  MMemoryStream stream;
  chunk.SaveMBX(stream, 1);
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // The whole listing is compared, so the order of the attributes counts as well as their values.
  // 0.125 is 2^-3 and therefore exact: exponent field 1023 - 3 = 1020 = 0x3fc, mantissa zero.
  EXPECT_EQ(MbxListing(Bytes(stream)), "item TestProductsettings\n"
                                       "attr TestProductsettings # 1 1\n"
                                       "attr TestProductsettings #Mix d 3fc0000000000000=0.125\n"
                                       "attr TestProductsettings #Bypass 1 1\n"
                                       "attr TestProductsettings Version 4 133120\n"
                                       "attr TestProductsettings ControllersEnabled 1 0\n"
                                       // 32 at construction, 256 when absent: a fresh plug-in saves its 32
                                       "attr TestProductsettings MaxLFOBlockSize 1 32\n"
                                       "end\n");

  // And back into a fresh instance.
  stream.Seek(0, MStream::FromStart);
  MXmlItem loaded;
  loaded.Load(stream);
  Product target;
  // Each value differs from what the load must leave: 0.9 against the saved 0.125, 0.9 against the
  // default 0.0, and off against on.
  target.Mix.SetParameterEdited(0.9);
  target.Drive.SetParameterEdited(0.9);
  target.Bypass.SetParameterEdited(0.0);
  MXmlStore store(0, loaded);
  target.Instance.Store(store);
  EXPECT_EQ(target.Mix.GetEditedValue(), 0.125);
  EXPECT_EQ(target.Drive.GetEditedValue(), 0.0);
  EXPECT_EQ(target.Bypass.State, 1);
}

TEST(MAudioPlugin, StoreAsTextXmlReadByXmlEtree)
{
  Product source;
  MXmlItem chunk("TestProductsettings");
  source.Save(chunk);
  MMemoryStream stream;
  chunk.SaveXML(stream, 0, 0);
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MPythonOracle oracle("tests/parameters/xml_etree_oracle.py");
  oracle.FileArgument(Bytes(stream));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::map<std::string, std::string> seen;
  std::istringstream lines(oracle.Output());
  std::string kind, path, name, value;
  // Every line starts with a kind and a path. Only "attr" lines carry a name and a value after
  // them, and the value is the rest of the line, so it may contain spaces.
  while (lines >> kind >> path)
    if (kind == "attr")
    {
      lines >> name;
      std::getline(lines, value);
      // getline keeps the blank that separates name and value, and substr(1) drops it. An empty
      // value has to be tested first, because substr(1) on an empty string throws.
      seen[name] = value.empty() ? value : value.substr(1);
    }
  ASSERT_EQ(seen.size(), 6u) << oracle.Output() << "the marker, the changed parameters and the plug-in's own keys";
  EXPECT_EQ(seen["ControllersEnabled"], "0") << "the controllers are off until a state is first loaded";
  EXPECT_EQ(seen["#"], "1");
  // Compared as a number, because the text form of a double may be written in more than one way.
  EXPECT_DOUBLE_EQ(std::stod(seen["#Mix"]), 0.125);
  EXPECT_EQ(seen["#Bypass"], "1");
  EXPECT_EQ(seen["Version"], "133120");
  EXPECT_EQ(seen["MaxLFOBlockSize"], "32");
}

TEST(MAudioPlugin, DefaultNoteTableAgainstPython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MPythonOracle oracle("tests/plugin/note_table_oracle.py");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  double const* table = MAudioPlugin::DefaultInstrumentSettings.NoteFrequencies;
  int n = 0;
  for (std::string line; std::getline(lines, line) && n < 128; ++n)
  {
    // The tolerance follows the size of the number: for 440, ilogb gives 8, one unit in the last
    // place is 2^-44, and the allowed difference is 2^-43, about 1.1e-13.
    double python = std::stod(line);
    // Both sides round a few times: within 2 units in the last place.
    EXPECT_NEAR(table[n], python, 2 * std::ldexp(1.0, std::ilogb(python) - 52)) << "note " << n;
  }
  // The loop also ends when the output runs out, so this catches a script that printed too few
  // lines.
  EXPECT_EQ(n, 128);
  // Note 69 is the 440 Hz reference, and 12 notes down or up halve or double it. These three are
  // compared exactly, without the tolerance above.
  EXPECT_EQ(table[69], 440.0);
  EXPECT_EQ(table[57], 220.0);
  EXPECT_EQ(table[81], 880.0);
  MInstrumentSettings const& s = MAudioPlugin::DefaultInstrumentSettings;
  EXPECT_EQ(s.Setting1, 1);
  EXPECT_EQ(s.Value1, 0.5);
  EXPECT_EQ(s.Setting3, 2);
  EXPECT_EQ(s.Count1, 1);
  EXPECT_EQ(s.Value3, 1.0);
  EXPECT_EQ(s.Voices, 16);
  EXPECT_EQ(s.Trailer, 0);
}
