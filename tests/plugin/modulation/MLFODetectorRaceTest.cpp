// A modulator's detector times automated on a real-time thread while the main thread's event processor prepares
// the grown detector: the audio thread never allocates, the two meet only under the processing lock, and the last
// times are the ones prepared.

#include "kernel/events/MEvent.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 1;
      InputBuses = 1;
      InitializePlugin();
      SampleRate = 48000.0;
      ProcessingChannels = 2;
    }
  };
}

TEST(MLFODetectorRace, TheMainThreadGrowsTheDetectorWhileTheAudioThreadAutomatesIt)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Plugin plugin;
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  lfo.Mode = MLFOMode::Envelope;
  lfo.Initialize();
  std::vector<float> signal(256);
  for (std::size_t i = 0; i < signal.size(); ++i)
    signal[i] = float(0.5 * std::sin(0.05 * double(i)));
  constexpr int Pieces = 3000;
  std::atomic<bool> done{false};
  long long allocations = -1;
  int played = 0;
  std::thread audio([&] {
    MRealtimeThread::Scope realtime;
    MAllocationCounter counter;
    float* channels[2] = {signal.data(), signal.data()};
    for (int piece = 0; piece < Pieces; ++piece)
    {
      // As a host's block: the processing lock is only tried; a busy lock skips the piece.
      MTryLocker lock(plugin.GetProcessingLock(), 1, false, true);
      if (!lock.Held())
      {
        piece -= piece == Pieces - 1 ? 1 : 0; // the last piece is played in any case
        continue;
      }
      // Up and down over the whole ranges, the delay and the hold in opposite directions; the last piece sets
      // the delay's top and the hold's bottom.
      double const ratio = piece == Pieces - 1 ? 1.0 : double(piece % 500) / 500.0;
      lfo.Follower.Delay.SetParameterProcessing(ratio);
      lfo.Follower.Hold.SetParameterProcessing(1.0 - ratio);
      lfo.Process(channels, 256, 2);
      ++played;
    }
    allocations = counter.GetCount();
    done.store(true, std::memory_order_release);
  });
  while (!done.load(std::memory_order_acquire))
  {
    MEventProcessor::Global.ExecuteEvents();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  audio.join();
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(played, 0);
  // The last request, then one more piece: the top delay and no hold.
  MEventProcessor::Global.ExecuteEvents();
  float* channels[2] = {signal.data(), signal.data()};
  lfo.Process(channels, 256, 2);
  EXPECT_FALSE(lfo.FollowerReinit);
  EXPECT_EQ(lfo.Dynamics->Delay.GetCount(), int(lfo.Follower.Delay.Value.RatioToValue(1.0) * 48000.0));
  EXPECT_EQ(lfo.Dynamics->Follower.holdSamples, 0);
}
