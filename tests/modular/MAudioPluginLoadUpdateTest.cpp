// The update after a load through a host bound to its interface: the sub-plug-ins' own updates are held, so each
// module, also one inside a nested grid, is set up once, each moved value reaches the host once under the host's
// index and nothing else is sent, and the editor set-ups the set-up queued have run when the update returns.

#include "ModularTestModules.h"
#include "plugin/MAudioPluginInterface.h"
#include "parameters/MParameterDouble.h"
#include "values/MValueUnits.h"
#include "support/MRecordingHostInterface.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace ModularTesting;

namespace
{
  /// A test module whose update is the core's, with one parameter of its own.
  struct LoadingModule : TestModule
  {
    explicit LoadingModule(MPluginCreateParams const& params) : TestModule(params)
    {
      Value.SetD(this, "Value", "Value", "");
      Value.SetFlag(MParameter::HostAutomatable, true);
    }
    void LoadUpdate() override
    {
      ++LoadUpdates;
      MAudioPlugin::LoadUpdate();
    }
    MParameterDoubleT<MValuePercents> Value;
  };

  MAudioPlugin& LoadingModuleCreator(MPluginCreateParams& params)
  {
    return *new LoadingModule(params);
  }

  MAudioPlugin& InnerGridCreator(MPluginCreateParams& params);

  /// A grid whose kinds include "Loading" modules and an "Inner" grid of the same kinds.
  struct LoadingGrid : TestGrid
  {
    explicit LoadingGrid(bool initialize, char const* id = "ModularTest") : TestGrid(6, false, id)
    {
      // The modules' values on the host's list, so the host hears what is sent for them.
      fxOptions &= ~fxHideChildParameters;
      Add("Loading", LoadingModuleCreator);
      Add("Inner", InnerGridCreator);
      if (initialize)
        InitializePlugin();
    }
    void Add(char const* name, MAudioPlugin& (*creator)(MPluginCreateParams&))
    {
      descriptors.Add(new MPluginDescriptor(MStringT<60>(name), MStringT<60>(), MStringT<60>(), MStringT<60>("Tests"),
                                            creator, 1, 1, 0));
    }
    int Setups = 0;
    void Setup_Locked() override
    {
      TestGrid::Setup_Locked();
      ++Setups;
    }
  };

  MAudioPlugin& InnerGridCreator(MPluginCreateParams&)
  {
    return *new LoadingGrid(false, "InnerGrid");
  }

  using RecordingInterface = MRecordingHostInterface;

  LoadingModule& Module(MAudioPluginWithFX::MSubPlugin& slot)
  {
    return static_cast<LoadingModule&>(*slot.plugin);
  }
} // namespace

TEST(MAudioPluginLoadUpdate, EveryModuleIsSetUpOnceAndEachMovedValueIsSentOnce)
{
  RecordingInterface host;
  auto* grid = new LoadingGrid(false);
  host.SetPlugin(*grid, "VST3");
  host.SetSampleRate(48000);
  host.SetChannels(2, 2);
  auto* direct = grid->Put(0, 0, "Loading", 1);
  auto* still = grid->Put(1, 0, "Loading", 1);
  auto* innerSlot = grid->Put(2, 0, "Inner", 1);
  auto& inner = static_cast<LoadingGrid&>(*innerSlot->plugin);
  auto* nested = inner.Put(0, 0, "Loading", 1);
  grid->RequestUpdateParameterSet(false);
  host.Setup(false);

  // The host's entries of the three modules' values.
  std::map<MParameter*, int> index;
  for (int i = 0; i < grid->GetAutomationCount(); ++i)
    index[grid->GetAutomationParameter(i)] = i;
  for (MParameter* p : {static_cast<MParameter*>(&Module(*direct).Value), static_cast<MParameter*>(&Module(*still).Value),
                        static_cast<MParameter*>(&Module(*nested).Value)})
  {
    ASSERT_EQ(index.count(p), 1u) << "the host lists every module's value";
    ASSERT_LT(index[p], grid->GetHostParameterCount());
  }
  // The values as the host knows them.
  for (int i = 0; i < grid->GetAutomationCount(); ++i)
    grid->SetLastSent(i, grid->GetAutomationParameter(i)->GetParameterEdited());

  struct Counts
  {
    int direct, still, nested, inner, grid;
  };
  auto counts = [&] {
    return Counts{Module(*direct).Setups, Module(*still).Setups, Module(*nested).Setups, inner.Setups, grid->Setups};
  };
  Counts const before = counts();
  Module(*direct).Value.SetParameterEdited(0.25);
  Module(*nested).Value.SetParameterEdited(0.75);

  grid->LoadUpdate();
  Counts const after = counts();
  EXPECT_EQ(after.direct - before.direct, 1);
  EXPECT_EQ(after.still - before.still, 1);
  EXPECT_EQ(after.nested - before.nested, 1) << "a module two levels down is set up once too";
  EXPECT_EQ(after.inner - before.inner, 1);
  EXPECT_EQ(after.grid - before.grid, 1);
  EXPECT_EQ(Module(*direct).LoadUpdates, 1) << "each module still hears of the load";
  EXPECT_EQ(Module(*nested).LoadUpdates, 1);

  std::map<int, std::vector<double>> sent;
  for (auto const& [i, value] : host.performs)
    sent[i].push_back(value);
  std::map<int, std::vector<double>> const expected{{index[&Module(*direct).Value], {0.25}},
                                                    {index[&Module(*nested).Value], {0.75}}};
  EXPECT_EQ(sent, expected) << "each moved value once, nothing that stayed";
  for (int i = 0; i < grid->GetHostParameterCount(); ++i)
    EXPECT_EQ(grid->GetLastSent(i), grid->GetAutomationParameter(i)->GetParameterEdited()) << i;
  for (MAudioPlugin* p : {static_cast<MAudioPlugin*>(grid), static_cast<MAudioPlugin*>(&inner), direct->plugin,
                          still->plugin, nested->plugin})
    EXPECT_EQ(p->OnSetupGUI.GetPendingCount(), 0) << "the editor set-up ran with the update";

  // A module's own update, outside its host's, sets it up and sends its moved value through the host's entry.
  host.performs.clear();
  Module(*still).Value.SetParameterEdited(0.5);
  still->plugin->LoadUpdate();
  EXPECT_EQ(Module(*still).Setups - after.still, 1);
  EXPECT_EQ(host.performs, (std::vector<std::pair<int, double>>{{index[&Module(*still).Value], 0.5}}));
  EXPECT_EQ(grid->SubPluginUpdatesHeld, 0);
  EXPECT_EQ(inner.SubPluginUpdatesHeld, 0);
}
