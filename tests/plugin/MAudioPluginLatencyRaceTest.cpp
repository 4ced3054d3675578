// An audio thread raising deferred latency requests and reading the latency delays under the locks it only tries,
// against the interface's tick rebuilding them on the main thread.

#include "kernel/threads/MSynchronizer.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
  struct TestPlugin : MAudioPlugin
  {
    TestPlugin() : MAudioPlugin(MPluginCreateParams("RacePlugin", "")) {}
    std::atomic<int> latency{0};
    // The number is read by itself and announces no other data, so relaxed order is enough.
    int GetLatency() override { return latency.load(std::memory_order_relaxed); }
  };

  using TestInterface = MAudioPluginNullInterface;
} // namespace

TEST(MAudioPluginLatencyRace, DeferredReportsRebuildWhileAudioPassesDry)
{
  TestInterface host;
  auto* plugin = new TestPlugin();
  host.SetPlugin(*plugin, "VST");
  host.SetSampleRate(48000.0);
  host.SetChannels(2, 2);
  host.Setup(false);

  std::atomic<bool> stop{false};
  std::atomic<int> processed{0}, passedDry{0};
  std::thread audio(
      [&]
      {
        float block[64] = {};
        while (!stop.load())
        {
          // The busy lock is only tried: when the main thread holds it, the block is counted as
          // dry and the loop goes on.
          if (!plugin->GetBusyLock().Enter(false, 0, false))
          {
            passedDry.fetch_add(1);
            continue;
          }
          // Taken inside the busy lock and released before it; both are needed while the delays
          // are read, because a tick may replace them.
          plugin->GetProcessingLock().Enter(true, 0, false);
          for (int i = 0; i < plugin->DryDelays.GetCount(); ++i)
            plugin->DryDelays[i]->ProcessSamples(block, 64);
          plugin->GetProcessingLock().Exit(0);
          plugin->GetBusyLock().Exit(0);
          // fetch_add returns the count before the addition, so the first block raises a request
          // and then every sixteenth does.
          if (processed.fetch_add(1) % 16 == 0)
            plugin->RequestDeferredLatencyReport();
        }
      });
  // Waits for a first block so that the ticks really meet a running audio thread.
  while (processed.load() == 0)
    std::this_thread::yield();
  for (int i = 0; i < 200; ++i)
  {
    // The latency cycles through 32 to 38, so neighbouring ticks want delays of different lengths.
    plugin->latency = 32 + i % 7;
    host.OnTimer();
  }
  stop = true;
  audio.join();
  // Whatever the last request was, a final tick serves it.
  plugin->RequestDeferredLatencyReport();
  host.OnTimer();
  EXPECT_FALSE(plugin->IsDeferredLatencyReportRequested());
  EXPECT_EQ(plugin->ReportedLatency, plugin->latency.load());
  ASSERT_EQ(plugin->DryDelays.GetCount(), 2);
  // The last round leaves 32 + 199 % 7 = 35, which both the report and the delay must show.
  EXPECT_EQ(plugin->DryDelays[0]->GetCount(), plugin->latency.load());
  EXPECT_GT(processed.load(), 0);
}
