// The plug-in configuration files in the file sandbox (per-user root user/Dravenor): the library-wide switches read
// once per process, in every stored form, with damaged files and out-of-byte integers; "GlobalConfiguration.xml"
// saved as zlib MBX (read back by tests/support/mbx_oracle.py) without "BandPluginDefaultSettings"; MXmlStoreSave.
// The once-per-process test must stay the first of this program: no plug-in may be constructed before it.

#include "data/MFileTestEnvironment.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStoreSave.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MModule.h"
#include "runtime/MRegisteredModule.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
  using MFileTest::Str;
  using MFileTest::Text;
  using MFileTest::Tree;
  namespace fs = std::filesystem;

  std::string RootFile()
  {
    return Tree().Path("user/Dravenor/MPluginConfiguration.xml");
  }

  void WriteFile(std::string const& path, std::string const& bytes)
  {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::string ReadFile(std::string const& path)
  {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  /// The six switches in the order ACM, Surround, Ambisonics, ConfirmationEnabled, DefaultColorsByType,
  /// AllowStyleChangeToFit.
  std::array<int, 6> Switches()
  {
    return {MAudioPluginBase::AutomationCompatibilityMode.load(), MAudioPlugin::SurroundActivated.load(),
            MAudioPlugin::AmbisonicsActivated.load(),         MAudioPlugin::ConfirmationEnabled.load(),
            MAudioPlugin::DefaultColorsByType.load(),         MAudioPlugin::AllowStyleChangeToFit.load()};
  }

  using MModuleTesting::RegisteredModule;
} // namespace

TEST(MAudioPluginConfiguration, TheFirstPluginOfTheProcessLoadsTheSwitchesOnce)
{
  // 256 would be 0 in a byte; any non-zero integer is on.
  WriteFile(RootFile(), "<Anything ACM=\"256\" Surround=\"1\" ConfirmationEnabled=\"0\"><Sub Ambisonics=\"1\"/>"
                        "</Anything>");
  // Two host threads construct plug-ins at once (with the library's globals up, as in a host): one reads the
  // file, both constructors return with the loaded switches.
  RegisteredModule registered("ConfigurationFirstModule");
  std::vector<std::array<int, 6>> seen(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back(
        [&seen, t]
        {
          MAudioPlugin plugin(MPluginCreateParams("ConfigurationFirstModule", ""));
          seen[std::size_t(t)] = Switches();
        });
  for (auto& thread : threads)
    thread.join();
  std::array<int, 6> const loaded{1, 1, 0, 0, 1, 1};
  EXPECT_EQ(seen[0], loaded);
  EXPECT_EQ(seen[1], loaded);
  // A later plug-in after the file changed keeps the first load's values.
  WriteFile(RootFile(), "<C Surround=\"0\"/>");
  MAudioPlugin later(MPluginCreateParams("ConfigurationTest", ""));
  EXPECT_EQ(Switches(), loaded);
  fs::remove(RootFile());
}

TEST(MAudioPluginConfiguration, SwitchesTakeTheFileOrTheirDefaults)
{
  std::string mbx;
  {
    MXmlItem item("Config");
    item.SetAttribute("Ambisonics", MVariant(1));
    item.SetAttribute("DefaultColorsByType", MVariant(0));
    MMemoryStream stream;
    item.SaveMBX(stream, 1);
    mbx.assign(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
  }
  struct Case
  {
    char const* what;
    bool present;
    std::string bytes;
    std::array<int, 6> expected;
  } const cases[] = {
      {"no file", false, "", {0, 0, 0, 1, 1, 1}},
      {"Surround only", true, "<C Surround=\"1\"/>", {0, 1, 0, 1, 1, 1}},
      {"zlib MBX", true, mbx, {0, 0, 1, 1, 0, 1}},
      {"all off", true, "<C ACM='0' ConfirmationEnabled='0' DefaultColorsByType='0' AllowStyleChangeToFit='0'/>",
       {0, 0, 0, 0, 0, 0}},
      {"damaged", true, "<C Surround=\"1\"", {0, 0, 0, 1, 1, 1}},
      {"truncated MBX", true, mbx.substr(0, mbx.size() / 2), {0, 0, 0, 1, 1, 1}},
      {"empty", true, "", {0, 0, 0, 1, 1, 1}},
  };
  for (Case const& c : cases)
  {
    fs::remove(RootFile());
    if (c.present)
      WriteFile(RootFile(), c.bytes);
    // Every switch starts from the opposite of what the case expects, so a switch left alone shows.
    MAudioPlugin::SurroundActivated = !c.expected[1];
    MAudioPlugin::ConfirmationEnabled = !c.expected[3];
    MAudioPlugin::LoadGlobalConfigurationForAll();
    EXPECT_EQ(Switches(), c.expected) << c.what;
  }
  fs::remove(RootFile());
}

TEST(MAudioPluginConfiguration, SaveNamesTheItemDropsBandDefaultsAndWritesZlibMBX)
{
  RegisteredModule registered("GlobalConfigurationModule");
  MAudioPlugin plugin(MPluginCreateParams("GlobalConfigurationModule", ""));
  std::string const path = Text(plugin.GetGlobalConfigurationPath(false));
  EXPECT_EQ(path, Tree().Path("user/Dravenor/GlobalConfigurationModule/GlobalConfiguration.xml"));
  EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all,
            fs::perms(0755) & ~fs::perms(0022)) << "folders are made 0755";

  MXmlItem item("Whatever");
  item.SetAttribute("GUI", MVariant(2));
  item.AddSubItem("BandPluginDefaultSettings")->SetAttribute("A", MVariant(1));
  item.AddSubItem("Keep");
  item.AddSubItem("BandPluginDefaultSettings");
  plugin.SaveGlobalConfiguration(item);
  EXPECT_EQ(Text(item.GetName()), "Configuration");
  EXPECT_EQ(item.GetSubItemCount(), 1) << "the caller's item loses them too";

  std::string const bytes = ReadFile(path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x78) << "a zlib stream";
  EXPECT_EQ(MParameterTesting::MbxListing(bytes), "item Configuration\n"
                                                  "attr Configuration GUI 1 2\n"
                                                  "item Configuration/Keep\n"
                                                  "end\n");

  MXmlItem loaded;
  plugin.LoadGlobalConfiguration(loaded, false);
  EXPECT_EQ(Text(loaded.GetName()), "Configuration");
  EXPECT_EQ(Text(loaded.GetAttribute("GUI", "")), "2");

  // A damaged file loads as an empty "Configuration": no "GUI" for the editor.
  WriteFile(path, std::string(bytes.data(), bytes.size() / 2));
  MXmlItem damaged;
  plugin.LoadGlobalConfiguration(damaged, false);
  EXPECT_EQ(Text(damaged.GetName()), "Configuration");
  EXPECT_FALSE(damaged.HasAttribute("GUI"));
  EXPECT_EQ(damaged.GetSubItemCount(), 0);
}

TEST(MAudioPluginConfiguration, WithoutAModuleLoadingGivesConfigurationAndSavingFails)
{
  MAudioPlugin plugin(MPluginCreateParams("NoSuchModuleRegistered", ""));
  MXmlItem item("Old");
  plugin.LoadGlobalConfiguration(item, false);
  EXPECT_EQ(Text(item.GetName()), "Configuration");
  EXPECT_THROW(plugin.SaveGlobalConfiguration(item), MException);
}

TEST(MXmlStoreSave, SavesIntoItsOwnNamedRoot)
{
  MXmlStoreSave store("PluginSettings");
  EXPECT_TRUE(store.IsSaving());
  EXPECT_EQ(&store.GetItem(), &store.GetRoot());
  EXPECT_EQ(Text(store.GetRoot().GetName()), "PluginSettings");
  EXPECT_EQ(store.GetRoot().GetAttributeCount(), 0);
  int value = 5;
  store.Store("Value", value, 0);
  EXPECT_EQ(Text(store.GetRoot().GetAttribute("Value", "")), "5");
}
