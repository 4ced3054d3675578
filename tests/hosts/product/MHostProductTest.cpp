// The creation entry every adapter shares: the product is freed exactly once, whoever holds it when a constructor
// throws (the sanitizer build reports a leak or a double free otherwise). The product's registry: one chain of
// handlers per listed parameter however deep its module sits, and an edit deep down reaching the host.

#include "hosts/product/MHostProduct.h"
#include "modular/MAudioPluginModule.h"
#include "modular/MProductInfo.h"
#include "parameters/MParameter.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPluginInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

// The product's module unit sets the module factory at load; naming its creation function keeps it in the program.
[[gnu::used]] static MModule* (*const KeepProductModule)(MStringT<60> const&) = &MCreateModuleInstance;

namespace
{
  // Stands for an adapter whose interface owns the plug-in once bound.
  struct Holder
  {
    MHostProductPtr Plugin;
  };

  struct RecordingInterface : MAudioPluginNullInterface
  {
    std::vector<std::pair<int, double>> performed;
    void PerformAutomation(int index, double value) override { performed.emplace_back(index, value); }
  };
} // namespace

TEST(MHostProduct, TheProductIsFreedExactlyOnceWhateverThrows)
{
  // Before the binding the plug-in is still the creator's to free.
  EXPECT_THROW(MCreateHostAdapter(MProductInfo::Name, "",
                                  [](MAudioPlugin&, bool*) -> Holder* { throw std::runtime_error("before"); }),
               std::runtime_error);
  // After it the partial adapter has freed it already.
  EXPECT_THROW(MCreateHostAdapter(MProductInfo::Name, "",
                                  [](MAudioPlugin& plugin, bool* bound) -> Holder* {
                                    Holder partial{MHostProductPtr(&plugin)};
                                    *bound = true;
                                    throw std::runtime_error("after");
                                  }),
               std::runtime_error);
  // Made: the adapter holds the product, named as the product.
  std::unique_ptr<Holder> made(MCreateHostAdapter(MProductInfo::Name, "", [](MAudioPlugin& plugin, bool* bound) {
    auto* holder = new Holder{MHostProductPtr(&plugin)};
    *bound = true;
    return holder;
  }));
  ASSERT_TRUE(made && made->Plugin);
  EXPECT_EQ(made->Plugin->GetCreateParams().ModuleID, MStringT<60>(MProductInfo::Name));
}

TEST(MHostProduct, EveryListedParameterHasOneHandlerChainAndADeepEditReachesTheHost)
{
  RecordingInterface host;
  host.SetPlugin(MCreateHostProduct(MPluginCreateParams(MProductInfo::Name, "")), "Test");
  host.SetSampleRate(48000.0);
  host.SetChannels(2, 2);
  host.Setup(false);
  MAudioPlugin& top = *host.GetPlugin();
  ASSERT_GT(top.GetAutomationCount(), 1000);

  // Every level of a nested parameter hears it through the one chain from its owner's entry: a relayed entry of
  // the top list reaches that entry through its sources, and the parameter holds one edited-change and one touch
  // handler, where a handler per level made up to five.
  std::unordered_set<MParameter*> seen;
  int deepest = -1;
  int deepestLevels = 0;
  int unchained = 0;
  for (int i = 0; i < top.GetAutomationCount(); ++i)
  {
    MAudioPluginBase::MAutomaton const& entry = top.GetAutomation(i);
    int levels = 1;
    for (MAudioPluginBase::MAutomaton const* down = entry.GetDown(); down; down = down->GetDown())
    {
      EXPECT_EQ(down->GetParameter(), top.GetAutomationParameter(i));
      ++levels;
    }
    if (entry.Relay && !entry.GetDown())
      ++unchained;
    if (levels > deepestLevels && entry.GetParameter()->GetParameterEdited() >= 0.0 &&
        entry.GetParameter()->GetParameterEdited() <= 1.0)
    {
      deepest = i;
      deepestLevels = levels;
    }
    if (!seen.insert(entry.GetParameter()).second)
      continue;
    EXPECT_EQ(MParameterTesting::Listeners(*entry.GetParameter(), MParameterAutomationSink::EditedChange), 1) << i;
    EXPECT_EQ(MParameterTesting::Listeners(*entry.GetParameter(), MParameterAutomationSink::Touch), 1) << i;
  }
  EXPECT_EQ(unchained, 0) << "relayed entries listening on their own";
  ASSERT_GE(deepestLevels, 4);

  // An edit of that parameter (as an editor reports it), four levels or more below the top, reaches the top list
  // once, under the top entry's index, and moves its record of the last value sent.
  struct TouchListener : MEventTarget
  {
    std::vector<std::uintptr_t> indexes;
    void OnTouch(MOnItemParams<double>& params) { indexes.push_back(params.Tag); }
  } listener;
  top.OnParameterTouch.Add(&listener, &TouchListener::OnTouch);
  MParameter& parameter = *top.GetAutomationParameter(deepest);
  double const before = top.GetLastSent(deepest);
  parameter.SetParameterEdited(before < 0.5 ? 0.75 : 0.25);
  parameter.NotifyChanged(1, 0, 0);
  double const edited = parameter.GetParameterEdited();
  ASSERT_GT(std::fabs(edited - before), 0.1) << top.GetAutomation(deepest).Name;
  EXPECT_EQ(listener.indexes, std::vector<std::uintptr_t>{std::uintptr_t(deepest)}) << top.GetAutomation(deepest).Name;
  EXPECT_EQ(top.GetLastSent(deepest), edited) << top.GetAutomation(deepest).Name;
  EXPECT_TRUE(host.performed.empty()) << "the host lists only the first entries";
}
