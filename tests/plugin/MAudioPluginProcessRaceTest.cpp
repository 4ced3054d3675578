// The processing chain against the main thread: an audio thread queues MIDI and runs blocks while the main thread
// sets the plug-in up again and loads its state. Set-up and loads hold the busy and processing locks; the audio
// thread only tries the busy lock and passes its input dry meanwhile. The MIDI queue has no lock: set-up only asks
// the audio thread to empty it. Run under ThreadSanitizer (label "threads").

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
  class GainPlugin : public MAudioPlugin
  {
  public:
    GainPlugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) {}
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      for (int c = 0; c < BaseChannelCount; ++c)
        for (int i = 0; i < n; ++i)
          out[c][i] = in ? 0.5f * in[c][i] : 0.0f;
    }
    int GetLatency() override { return 32; }
  };

  using Interface = MAudioPluginNullInterface;

  /// Counts the notes the chain delivers.
  class NotePlugin : public GainPlugin
  {
  public:
    void ProcessNote(MMIDINoteParams& params) override
    {
      ++notes;
      GainPlugin::ProcessNote(params);
    }
    int notes = 0;
  };
} // namespace

TEST(MAudioPluginProcessRace, SetupAndStateLoadsWhileBlocksRun)
{
  Interface iface;
  NotePlugin& plugin = *new NotePlugin;
  iface.SetPlugin(plugin, "Test");
  iface.SetSampleRate(48000.0);
  iface.SetChannels(2, 2);
  iface.Setup(false);
  MXmlItem state("state");
  {
    MXmlStore store(MXmlStore::Saving, state);
    plugin.PerformStoreAndUpdate(store, false, false);
  }

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    int const n = 256;
    std::vector<float> l(n, 0.25f), r(n, -0.25f), ol(n), orr(n);
    while (!stop.load(std::memory_order_acquire))
    {
      float* in[2] = {l.data(), r.data()};
      float* out[2] = {ol.data(), orr.data()};
      // As an adapter does: the block's MIDI first, then the block, on the same thread.
      char noteOn[4] = {char(0x90), 60, 100, 0};
      char noteOff[4] = {char(0x80), 60, 0, 0};
      plugin.ScheduleMIDIEvent(10, noteOn);
      plugin.ScheduleMIDIEvent(200, noteOff);
      iface.ProcessAudio(in, out, n);
      for (int i = 0; i < n; ++i)
        if (!std::isfinite(ol[i]) || std::fabs(ol[i]) > 0.25f)
          ADD_FAILURE() << "unexpected output " << ol[i];
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int round = 0; round < 40; ++round)
  {
    iface.Setup(false);
    MXmlStore store(0, state);
    plugin.PerformStoreAndUpdate(store, false, false);
  }
  // A few blocks after the last set-up and load, so some surely ran the chain.
  int const quiet = blocks.load(std::memory_order_relaxed) + 5;
  while (blocks.load(std::memory_order_relaxed) < std::max(50, quiet))
    std::this_thread::yield();
  stop.store(true, std::memory_order_release);
  audio.join();
  EXPECT_GE(blocks.load(), 50);
  EXPECT_GT(plugin.notes, 0) << "blocks that ran delivered their MIDI";
}
