// A host's state load registers the parameter list again: a registration equal to the present list keeps its
// entries and their bindings (each parameter still reaches the host once per edit), a different one (a stored band
// count that registers more or fewer parameters) replaces it, and either way the list is the one a new plug-in
// loading the same state registers, with the loaded values as last sent.

#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "values/MValueUnits.h"
#include "support/MRecordingHostInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace MParameterTesting;

namespace
{
  /// A plug-in whose stored "Bands" decides how many band gains it registers, as a multiband one does.
  struct Plugin : MAudioPlugin
  {
    static constexpr int MaxBands = 3;
    MParameterDoubleT<MValuePercents> Mix;
    MParameterBool Switch;
    MParameterDoubleT<MValuePercents> Band[MaxBands];
    int Bands = 2;
    /// The bands registered from the last down.
    bool Reversed = false;
    explicit Plugin(int lfos) : MAudioPlugin(MPluginCreateParams("Refresh Test", ""))
    {
      LFOCount = lfos;
      Mix.SetD(this, "Mix", "Mix", "");
      Mix.SetFlag(MParameter::HostAutomatable, true);
      Switch.SetB(this, "Switch", "Switch", "", 0, MParameterButtonType::Default, 0);
      Switch.SetFlag(MParameter::HostAutomatable, true);
      for (int i = 0; i < MaxBands; ++i)
      {
        std::string const name = "Gain " + std::to_string(i + 1);
        Band[i].SetD(this, name.c_str(), name.c_str(), "");
        // Registered by AddParameters below, as many as the band count says.
        Band[i].SetFlag(MParameter::HostHidden, true);
      }
    }
    void AddParameters() override
    {
      MAudioPlugin::AddParameters();
      for (int i = 0; i < Bands; ++i)
        AddParameter(Band[Reversed ? Bands - 1 - i : i], MStringT<60>("Bands"), 0, 1, 0);
    }
    void Store(MXmlStore& store) override
    {
      store.Store("Bands", Bands, 2);
      if (store.IsLoading())
        Bands = Bands < 1 ? 1 : Bands > MaxBands ? MaxBands : Bands;
      MAudioPlugin::Store(store);
    }
  };

  using RecordingInterface = MRecordingHostInterface;

  /// A plug-in bound to a recording host.
  struct Hosted
  {
    RecordingInterface host;
    Plugin* plugin;
    explicit Hosted(int lfos) : plugin(new Plugin(lfos)) { host.SetPlugin(*plugin, "VST"); }

    MBuffer Save()
    {
      MMemoryStream chunk;
      EXPECT_TRUE(host.SaveSettings(chunk));
      MBuffer buffer;
      buffer.Allocate(chunk.GetSize());
      std::memcpy(buffer.GetData(), chunk.GetData(), std::size_t(chunk.GetSize()));
      return buffer;
    }
    bool Load(MBuffer const& state)
    {
      MBuffer copy;
      copy.Allocate(state.GetSize());
      std::memcpy(copy.GetData(), state.GetData(), std::size_t(state.GetSize()));
      return host.LoadSettings(copy);
    }
    int IndexOf(MParameter const& parameter) const
    {
      for (int i = 0; i < plugin->GetAutomationCount(); ++i)
        if (plugin->GetAutomationParameter(i) == &parameter)
          return i;
      return -1;
    }
    std::vector<MAudioPluginBase::MAutomaton const*> Entries() const
    {
      std::vector<MAudioPluginBase::MAutomaton const*> entries;
      for (int i = 0; i < plugin->GetAutomationCount(); ++i)
        entries.push_back(&plugin->GetAutomation(i));
      return entries;
    }
    std::vector<std::string> Names() const
    {
      std::vector<std::string> names;
      for (int i = 0; i < plugin->GetAutomationCount(); ++i)
        names.push_back(plugin->GetAutomation(i).Name);
      return names;
    }
  };

  /// An editor's edit of `parameter` (the edited value, then the change notification) reaches the host once, under
  /// its entry's index.
  void ExpectOneSend(Hosted& hosted, MParameter& parameter, double value)
  {
    int const index = hosted.IndexOf(parameter);
    ASSERT_GE(index, 0);
    hosted.host.performs.clear();
    parameter.SetParameterEdited(value);
    parameter.NotifyChanged(1, 0, 0);
    int sends = 0;
    for (auto const& [i, sent] : hosted.host.performs)
      if (i == index)
      {
        ++sends;
        EXPECT_DOUBLE_EQ(sent, value);
      }
    EXPECT_EQ(sends, 1) << "bound once, neither lost nor doubled";
  }
} // namespace

class MAudioPluginRegistryRefresh : public ::testing::TestWithParam<int>
{
};

TEST_P(MAudioPluginRegistryRefresh, AnEqualRegistrationKeepsTheBoundEntries)
{
  Hosted hosted(GetParam());
  hosted.plugin->Mix.SetParameterEdited(0.8);
  hosted.plugin->Switch.SetState(1);
  MBuffer const state = hosted.Save();
  ASSERT_TRUE(hosted.Load(state)) << "the first load may make or drop blocks";

  auto const entries = hosted.Entries();
  auto const names = hosted.Names();
  int const mixHandlers = Listeners(hosted.plugin->Mix, MParameterAutomationSink::EditedChange);
  int const hostCount = hosted.plugin->GetHostParameterCount();
  hosted.plugin->Mix.SetParameterEdited(0.25);
  hosted.plugin->Switch.SetState(0);
  ASSERT_TRUE(hosted.Load(state));

  EXPECT_EQ(hosted.Entries(), entries) << "the same entries, not new ones";
  EXPECT_EQ(hosted.Names(), names);
  EXPECT_EQ(hosted.plugin->GetHostParameterCount(), hostCount);
  EXPECT_EQ(Listeners(hosted.plugin->Mix, MParameterAutomationSink::EditedChange), mixHandlers);
  EXPECT_DOUBLE_EQ(hosted.plugin->Mix.GetEditedValue(), 0.8);
  int const mix = hosted.IndexOf(hosted.plugin->Mix);
  ASSERT_GE(mix, 0);
  EXPECT_DOUBLE_EQ(hosted.plugin->GetLastSent(mix), hosted.plugin->Mix.GetParameterEdited())
      << "the loaded value is the last sent one";
  EXPECT_EQ(hosted.plugin->GetAutomation(mix).Index, mix);
  ExpectOneSend(hosted, hosted.plugin->Mix, 0.5);
  ASSERT_GT(hosted.plugin->MultiParameters.GetCount(), 0);
  ExpectOneSend(hosted, hosted.plugin->MultiParameters.GetItem(0).Value, 0.375);

  // The list a new plug-in registers for the same state.
  Hosted fresh(GetParam());
  ASSERT_TRUE(fresh.Load(state));
  EXPECT_EQ(fresh.Names(), hosted.Names());
  EXPECT_EQ(fresh.plugin->GetHostParameterCount(), hosted.plugin->GetHostParameterCount());
}

TEST_P(MAudioPluginRegistryRefresh, ADifferentRegistrationReplacesTheEntries)
{
  Hosted three(GetParam());
  three.plugin->Bands = 3;
  three.plugin->RequestUpdateParameterSet(false);
  three.plugin->Band[2].SetParameterEdited(0.7);
  MBuffer const wide = three.Save();

  Hosted hosted(GetParam());
  MBuffer const plain = hosted.Save();
  ASSERT_TRUE(hosted.Load(plain));
  auto const names = hosted.Names();
  EXPECT_EQ(hosted.IndexOf(hosted.plugin->Band[2]), -1);

  ASSERT_TRUE(hosted.Load(wide));
  EXPECT_EQ(hosted.plugin->Bands, 3);
  EXPECT_EQ(hosted.Names().size(), names.size() + 1) << "the third band's gain is registered";
  int const third = hosted.IndexOf(hosted.plugin->Band[2]);
  ASSERT_GE(third, 0);
  EXPECT_EQ(std::string(hosted.plugin->GetAutomation(third).Name), "Bands - Gain 3");
  EXPECT_DOUBLE_EQ(hosted.plugin->GetLastSent(third), hosted.plugin->Band[2].GetParameterEdited());
  ExpectOneSend(hosted, hosted.plugin->Band[2], 0.625);
  ExpectOneSend(hosted, hosted.plugin->Mix, 0.125);

  Hosted fresh(GetParam());
  ASSERT_TRUE(fresh.Load(wide));
  EXPECT_EQ(fresh.Names(), hosted.Names());
  EXPECT_EQ(fresh.plugin->GetHostParameterCount(), hosted.plugin->GetHostParameterCount());

  // And back: the plain state drops it again.
  ASSERT_TRUE(hosted.Load(plain));
  EXPECT_EQ(hosted.Names(), names);
  EXPECT_EQ(hosted.IndexOf(hosted.plugin->Band[2]), -1);
  ExpectOneSend(hosted, hosted.plugin->Band[1], 0.875);
}

TEST_P(MAudioPluginRegistryRefresh, ARefreshReplacesTheListOnlyWhenTheRegistrationDiffers)
{
  Hosted hosted(GetParam());
  Plugin& plugin = *hosted.plugin;
  ASSERT_TRUE(hosted.Load(hosted.Save()));
  auto const names = hosted.Names();
  EXPECT_FALSE(plugin.RefreshParameters(0)) << "registered alike";
  EXPECT_EQ(hosted.Names(), names);

  struct Case
  {
    char const* what;
    int bands;
    bool reversed;
  };
  double value = 0.25;
  for (Case const c : {Case{"one band more", 3, false}, Case{"the same bands in another order", 3, true},
                       Case{"one band less", 2, true}, Case{"back as made", 2, false}})
  {
    plugin.Bands = c.bands;
    plugin.Reversed = c.reversed;
    EXPECT_TRUE(plugin.RefreshParameters(0)) << c.what;
    EXPECT_FALSE(plugin.RefreshParameters(0)) << c.what << ", again";
    // The bands stand in the list in the order registered.
    int previous = -1;
    for (int i = 0; i < c.bands; ++i)
    {
      int const index = hosted.IndexOf(plugin.Band[c.reversed ? c.bands - 1 - i : i]);
      EXPECT_GT(index, previous) << c.what;
      EXPECT_EQ(plugin.GetAutomation(index < 0 ? 0 : index).Index, index) << c.what;
      previous = index;
    }
    EXPECT_EQ(hosted.IndexOf(plugin.Band[2]) >= 0, c.bands == 3) << c.what;
    value += 0.125;
    ExpectOneSend(hosted, plugin.Band[c.bands - 1], value);
  }
  EXPECT_EQ(hosted.Names(), names);
}

TEST_P(MAudioPluginRegistryRefresh, TheNameLookUpsFollowTheList)
{
  Hosted hosted(GetParam());
  Plugin& plugin = *hosted.plugin;
  ASSERT_TRUE(hosted.Load(hosted.Save()));
  // Every entry's name finds an entry of that name, its own or an earlier one of the same name.
  auto expectEveryNameFound = [&](char const* what)
  {
    for (int i = 0; i < plugin.GetAutomationCount(); ++i)
    {
      char const* name = plugin.GetAutomation(i).Name;
      int const* found = plugin.SearchParameterIDHashMap(MStringT<60>(name));
      ASSERT_NE(found, nullptr) << what << ": " << name;
      EXPECT_STREQ(plugin.GetAutomation(*found).Name, name) << what;
      EXPECT_LE(*found, i) << what;
    }
  };
  // No entry has this name; the one sharing most words with it is the first band's gain.
  MStringT<60> const older("Gain 1 Bands old");
  ASSERT_GE(plugin.GetParameterByIDIfExists(MStringT<60>("Mix")), 0);
  expectEveryNameFound("built");
  EXPECT_EQ(plugin.GetParameterByID(older, nullptr), hosted.IndexOf(plugin.Band[0]));

  ASSERT_FALSE(plugin.RefreshParameters(0));
  expectEveryNameFound("through a refresh registered alike");
  EXPECT_EQ(plugin.GetParameterByID(older, nullptr), hosted.IndexOf(plugin.Band[0]));

  // As many entries in another order: the look-ups are made again over the new list.
  plugin.Reversed = true;
  ASSERT_TRUE(plugin.RefreshParameters(0));
  ASSERT_NE(hosted.IndexOf(plugin.Band[0]), -1);
  EXPECT_EQ(plugin.SearchParameterIDHashMap(MStringT<60>("Mix")), nullptr) << "built again on demand";
  EXPECT_EQ(plugin.GetParameterByIDIfExists(MStringT<60>("Bands - Gain 1")), hosted.IndexOf(plugin.Band[0]));
  expectEveryNameFound("after a refresh that reordered");
  EXPECT_EQ(plugin.GetParameterByID(older, nullptr), hosted.IndexOf(plugin.Band[0]));
}

INSTANTIATE_TEST_SUITE_P(Modulators, MAudioPluginRegistryRefresh, ::testing::Values(0, 2),
                         [](::testing::TestParamInfo<int> const& info) { return "LFOs" + std::to_string(info.param); });
