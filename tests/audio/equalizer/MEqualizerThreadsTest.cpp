// The equalizer edited through its band parameters on one thread while another designs and processes blocks the
// way its owner does (its processing lock held for the block, a redesign when marked): ThreadSanitizer runs it. The design
// must stay finite and the blocks must keep running whatever the editing thread does.
#include "audio/equalizer/MEqualizerProcessor.h"

#include "kernel/threads/MLock.h"
#include "runtime/MModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST(MEqualizerThreads, ParameterEditsWhileBlocksRun)
{
  MModule module;
  MEqualizerProcessor eq;
  MLock lock;
  eq.Lock = &lock;
  eq.Create(module, 6, 0);
  eq.Setup(1, 48000);
  eq.Initialize();
  MEqualizerProcessor::State state;
  eq.ResetState(state);

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<float> block(128);
    int n = 0;
    while (!stop.load())
    {
      for (int i = 0; i < 128; ++i)
        block[std::size_t(i)] = float(std::sin(0.01 * (n * 128 + i)));
      // The owner holds its processing lock for the whole block, so a redesign elsewhere waits for the block.
      lock.Enter(true, 1, false);
      if (eq.UpdateNeeded.exchange(false) && !eq.TryInitialize())
        eq.UpdateNeeded = true;
      eq.ProcessSamples(0, state, block.data(), block.data(), 128);
      lock.Exit(1);
      for (float v : block)
        ASSERT_TRUE(std::isfinite(v));
      blocks.fetch_add(1);
      ++n;
    }
  });

  // The editing thread: every band parameter, edited and processing, with the listening fields the graphs write.
  for (int round = 0; round < 400; ++round)
  {
    double const r = (round % 17) / 16.0;
    MParameterExtEQ::MBandParameters& p = eq.BandParameters.GetBandSet(round % 6);
    p.Enable.SetParameterEdited(round % 3 ? 1.0 : 0.0);
    p.Gain.SetParameterEdited(r);
    p.Gain.SetParameterProcessing(r);
    p.Frequency.SetParameterProcessing(1 - r);
    p.Q.SetParameterProcessing(r);
    p.Type.SetParameterEdited(r);
    p.Harmonics.SetParameterEdited(r);
    p.HarmonicsSemitones.SetParameterEdited(r);
    MRelaxedStore(eq.EditedBand, round % 7 - 1);
    MRelaxedStore(eq.AutoListenEnabled, round % 5 == 0);
    if (round % 50 == 0)
    {
      // A redesign off the audio thread waits for the lock, as the curve graph's does.
      eq.Initialize();
    }
    if (round % 20 == 0)
      std::this_thread::yield();
  }
  while (blocks.load() < 50)
    std::this_thread::yield();
  stop = true;
  audio.join();
  MEventProcessor::Global.ExecuteEvents();
}
