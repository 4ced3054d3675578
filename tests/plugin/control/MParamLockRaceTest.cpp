// Range proxies forward on one thread while another replaces the lock set's target list: every forwarded call runs
// under the set's lock, so no proxy ever reaches a deleted target (AddressSanitizer and ThreadSanitizer watch).

#include "data/xml/MXmlStore.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/control/MParamLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("RacePlugin", ""))
    {
      mix.SetD(this, "Mix", "Mix", "");
      depth.SetD(this, "Depth", "Depth", "");
      InitializePlugin();
    }
    MParameterDoubleT<MValuePercents> mix, depth;
  };
} // namespace

TEST(MParamLockRace, ProxiesForwardWhileTheListIsReplaced)
{
  // The first plug-in of a process loads the configuration switches: load them before overriding one.
  MAudioPlugin::LoadGlobalConfigurationOnce();
  bool const previous = MAudioPluginBase::AutomationCompatibilityMode.exchange(true);
  Plugin plugin;
  MAudioPluginBase::AutomationCompatibilityMode.store(previous);
  MAudioPlugin::MParamLock& lock = *plugin.ParamLock;
  ASSERT_TRUE(lock.HasProxies());

  MXmlItem preset(MStringT<60>("Preset"));
  for (int i = 0; i < 8; ++i)
  {
    MXmlItem* item = preset.AddSubItem(MStringT<60>("Parameter"));
    item->SetAttribute("ParameterName", MVariant(MStringT<60>(i % 2 ? "Mix" : "Depth")));
    item->SetAttribute("Value", MVariant(0.125 * i));
  }

  std::atomic<bool> stop{false};
  std::atomic<long> forwarded{0};
  std::thread user([&] {
    double sum = 0;
    while (!stop.load(std::memory_order_relaxed))
      for (int slot = 0; slot < 8; ++slot)
        for (int kind = 0; kind < 3; ++kind)
        {
          auto* proxy = lock.GetRangeProxy(slot, kind);
          sum += proxy->GetParameterEdited() + proxy->GetParameterDefaultValue();
          proxy->SetParameterEdited(0.5);
          if (kind == 0)
            sum += double(proxy->GetParameterValueTextFrom01(0.25).GetLength());
          forwarded.fetch_add(1, std::memory_order_relaxed);
        }
    EXPECT_GE(sum, 0.0);
  });

  for (int round = 0; round < 201; ++round) // ending with a load
  {
    switch (round % 3)
    {
    case 0:
      lock.LoadPreset(preset, nullptr);
      break;
    case 1:
      lock.SetUndefined();
      break;
    default:
    {
      MXmlStore load(0, preset);
      lock.StoreParameterList(load);
      break;
    }
    }
  }
  // Let the user thread see a final list for a while.
  while (forwarded.load() < 2000)
    std::this_thread::yield();
  stop.store(true);
  user.join();
  EXPECT_EQ(lock.GetTargetCount(), 8);
}
