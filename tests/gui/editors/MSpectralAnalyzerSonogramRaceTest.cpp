// The sonogram's clear, from another thread, racing its paint and the audio thread's queueing.
#include "gui/editors/MSpectralAnalyzerGraphs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using Advanced = MSpectralAnalyzerAdvancedT<float, 1024>;
using Engine = MSpectralAnalyzerT<float, 1024>;

TEST(MSpectralAnalyzerSonogramRaceTest, ClearFromAnotherThreadDuringPaintsAndFrames)
{
  Advanced a;
  a.Features = Engine::InputCapability | Engine::SideChainCapability;
  a.OverlapPow = 0;
  // 2 to the power 10 is 1024, the length of the block the audio thread feeds.
  a.FFTSizePow = 10;
  a.SetAttachedEditorCount(1);
  a.Initialize(48000, 1);
  MSpectralAnalyzerSonogram sonogram(a);
  a.States[0].RegisterListener(sonogram);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<float> x(1024);
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = float(0.5 * std::sin(0.3 * double(i)));
    float* channels[1] = {x.data()};
    while (!done.load())
      a.ProcessChannels(channels, int(x.size()), 1, 0);
  });
  std::thread clearing([&] {
    while (!done.load())
    {
      sonogram.Clear();
      std::this_thread::yield();
    }
  });
  int painted = 0;
  for (int frame = 0; frame < 300; ++frame)
  {
    // The height runs 70, 71, 72 and round again, so consecutive paints never ask for the same
    // size and resizing the ring joins the race.
    sonogram.Update(64, 70 + frame % 3, 0, 1);
    painted += sonogram.GetRowCount() > 0 ? 1 : 0;
  }
  // Both threads loop until this flag is set, so it must come before the joins, which would
  // otherwise wait forever.
  done.store(true);
  audio.join();
  clearing.join();
  EXPECT_GT(painted, 0);
  // Read after the joins, when no other thread can still queue or clear.
  EXPECT_LE(sonogram.GetPendingCount(), MSpectralAnalyzerSonogram::MaximumPending);
}
