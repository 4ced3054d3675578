// A target's shape pair is made on the main thread while a real-time thread shapes through it: the real-time
// thread sees either no pair (the straight line's values) or a whole one, never allocates, and every value it
// reads is its input (ThreadSanitizer watches the publication).

#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "kernel/events/MRealtimeThread.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("ShapeRacePlugin", ""))
    {
      mix.SetD(this, "Mix", "Mix", "");
      InitializePlugin();
    }
    MParameterDoubleT<MValuePercents> mix;
  };
} // namespace

TEST(MTargetShapeRace, TheShapeIsMadeWhileTheAudioThreadShapes)
{
  using Access = MAudioPlugin::MParameterAccess;
  Plugin plugin;
  constexpr int Rounds = 200;
  std::vector<std::unique_ptr<Access>> targets;
  targets.reserve(Rounds);
  std::atomic<Access*> current{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0}, wrong{0}, allocations{-1};

  std::thread audio([&] {
    MRealtimeThread::Scope realtime;
    MAllocationCounter counter;
    double const xs[] = {0.0, 0.125, 0.3, 0.5, 0.875, 1.0};
    while (!stop.load(std::memory_order_acquire))
    {
      Access* target = current.load(std::memory_order_acquire);
      if (!target)
        continue;
      for (double x : xs)
        if (target->ApplyShape(x) != x)
          wrong.fetch_add(1, std::memory_order_relaxed);
      reads.fetch_add(1, std::memory_order_release);
    }
    allocations.store(counter.GetCount());
  });

  for (int round = 0; round < Rounds; ++round)
  {
    targets.push_back(std::make_unique<Access>(&plugin));
    Access& target = *targets.back();
    target.ShapeEnabled = true;
    current.store(&target, std::memory_order_release);
    // Let the audio thread shape through the unmade pair, then make it under its reads.
    long const seen = reads.load(std::memory_order_acquire);
    while (reads.load(std::memory_order_acquire) < seen + 2)
      std::this_thread::yield();
    target.GetShape();
    long const after = reads.load(std::memory_order_acquire);
    while (reads.load(std::memory_order_acquire) < after + 2)
      std::this_thread::yield();
    EXPECT_TRUE(target.HasShapeStorage());
  }
  stop.store(true, std::memory_order_release);
  audio.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(reads.load(), 4L * Rounds);
  if (MAllocationCounter::IsAvailable())
  {
    EXPECT_EQ(allocations.load(), 0) << "shaping never allocates on the audio thread";
  }
}
