// The modulators' meter sets with the GUI linked: the set the GUI installs, its visibility and recorded pushes, the
// level lines bound to the follower's and the envelope's edited levels, its stored display settings, and a busy set
// dropping a block on the audio thread instead of waiting.

#include "gui/editors/meters/MMeters.h"

#include "data/xml/MXmlStore.h"
#include "gui/MControl.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/threads/MLock.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace MParameterTesting;

namespace
{
  // The plugin owns a single LFO, the modulator whose two meter sets the first test examines.
  // LFOCount is set ahead of InitializePlugin(), and the test then takes item 0 of LFOs. The
  // sample rate must be in place before the test calls lfo.Initialize(), because the follower's
  // meters are expected to report 48000 after that call.
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 1;
      InitializePlugin();
      SampleRate = 48000.0;
    }
  };
}

TEST(MMeters, ModulatorsGetTheGuiSetWithTheirLevelLines)
{
  // A program with controls: the control unit that installs the GUI's parts at load is linked, as in every editor.
  MControl control;
  Plugin plugin;
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  // The LFO hands out its meters as a more general type, so the cast yields null for a set of
  // another class. The ASSERTs stop the test before such a null is dereferenced.
  auto* follower = dynamic_cast<MMeters*>(&lfo.FollowerMeters());
  auto* envelope = dynamic_cast<MMeters*>(&lfo.EnvelopeMeters());
  ASSERT_NE(follower, nullptr) << "installed with the GUI library";
  ASSERT_NE(envelope, nullptr);
  EXPECT_EQ(Text(follower->FirstLine.Label), "Level Min");
  EXPECT_EQ(Text(follower->SecondLine.Label), "Level Max");
  EXPECT_EQ(Text(envelope->FirstLine.Label), "On");
  EXPECT_EQ(Text(envelope->SecondLine.Label), "Off");
  EXPECT_DOUBLE_EQ(follower->FirstLine.GetLevel(), -50.0) << "Level min's default";
  EXPECT_DOUBLE_EQ(envelope->SecondLine.GetLevel(), -60.0);
  // The parameter takes 0.5 but the line reports -60, so GetLevel() gives the converted level
  // rather than the raw edited number.
  lfo.Follower.LevelMin.SetParameterEdited(0.5);
  EXPECT_DOUBLE_EQ(follower->FirstLine.GetLevel(), -60.0) << "the line reads the edited value";

  lfo.Initialize();
  EXPECT_EQ(follower->Channels, 1);
  EXPECT_EQ(follower->SampleRate, 48000.0);
  lfo.ProcessUpdate();
  EXPECT_EQ(follower->GetUpdateCount(), 1);
  EXPECT_EQ(envelope->GetUpdateCount(), 1);

  // A line with no Value bound falls back to -120. Value is a pointer to a double, and a NaN
  // behind it gives the same -120, so neither case brings an unusable level to the display.
  MLineGraphHorizontaldBLR1 line;
  EXPECT_FALSE(line.IsShown());
  EXPECT_EQ(line.GetLevel(), -120.0);
  double const hostile = std::numeric_limits<double>::quiet_NaN();
  line.Value = &hostile;
  EXPECT_EQ(line.GetLevel(), -120.0);
}

TEST(MMeters, PushesAreRecordedAndShownByUpdate)
{
  MMeters meters;
  EXPECT_FALSE(meters.IsActive());
  meters.SetMeterVisible(1, true);
  meters.SetTimeGraphVisible(2, true);
  meters.SetMeterVisible(7, true); // no such entry
  EXPECT_TRUE(meters.IsActive());
  EXPECT_TRUE(meters.IsMeterVisible(1));
  EXPECT_FALSE(meters.IsMeterVisible(0));
  EXPECT_TRUE(meters.IsTimeGraphVisible(2));
  EXPECT_FALSE(meters.IsTimeGraphVisible(-1));

  // The largest value is neither first nor last, so taking an end element would fail. In the graph
  // data the peak is the negative -0.9, which must be recorded as 0.9: magnitudes count across
  // both channels.
  float const values[4] = {0.25f, 0.75f, 0.5f, 0.1f};
  float const left[3] = {0.1f, -0.9f, 0.2f}, right[3] = {0.3f, 0.4f, -0.5f};
  float const* channels[2] = {left, right};
  meters.PushValues(1, values, 4);
  meters.PushGraph(2, channels, 3, 2);
  meters.PushValues(3, values, 4); // refused: no entry
  meters.PushValues(0, values, 0); // refused: empty
  ASSERT_EQ(meters.GetPushCount(), 2);
  MMeters::Push const first = meters.GetPush(0);
  EXPECT_EQ(first.Entry, 1);
  EXPECT_FALSE(first.Graph);
  EXPECT_EQ(first.Count, 4);
  EXPECT_EQ(first.Largest, 0.75f);
  MMeters::Push const second = meters.GetPush(1);
  EXPECT_TRUE(second.Graph);
  EXPECT_EQ(second.Channels, 2);
  EXPECT_EQ(second.Largest, 0.9f);
  // Update() carries the recorded pushes to the display: 0.75 from the value push goes to Output,
  // 0.9 from the graph push to the waveform's peak.
  meters.Update();
  EXPECT_EQ(meters.Output.Values.Value, 0.75f);
  EXPECT_EQ(meters.Waveform.Peak, 0.9f);
  // Two accepted pushes plus these 100 make a count of 102, while the record holds just the newest
  // RecordSize of them. Its last slot is the push of i = 99, whose value is values[3] = 0.1.
  for (int i = 0; i < 100; ++i)
    meters.PushValues(0, values + (i % 4), 1);
  EXPECT_EQ(meters.GetPushCount(), 102);
  EXPECT_EQ(meters.GetPush(MMeters::RecordSize - 1).First, values[99 % 4]) << "the latest pushes are kept";
  meters.Reset();
  EXPECT_EQ(meters.GetPushCount(), 0);
  EXPECT_EQ(meters.Output.Values.Value, 0.0f);
}

TEST(MMeters, StoresNothingAtDefaultsAndClampsWhatItLoads)
{
  MMeters meters;
  {
    MXmlItem item("Meters2");
    MXmlStore store(MXmlStore::Saving, item);
    meters.Store(store);
    EXPECT_EQ(item.GetAttributeCount(), 0);
  }
  meters.TimeScale = 2.5;
  meters.SetTimeGraphVisible(0, true);
  MXmlItem item("Meters2");
  {
    MXmlStore store(MXmlStore::Saving, item);
    meters.Store(store);
  }
  MMeters loaded;
  {
    // The same Store() method loads when the store is opened with 0 and saves when opened with
    // Saving.
    MXmlStore store(0, item);
    loaded.Store(store);
  }
  EXPECT_DOUBLE_EQ(loaded.TimeScale, 2.5);
  EXPECT_TRUE(loaded.IsTimeGraphVisible(0));
  EXPECT_FALSE(loaded.IsTimeGraphVisible(1));

  MXmlItem hostile("Meters2");
  // The scale of 1e300 loads as 60 and the mode of -7 as 0, replacing what the earlier load left
  // in this set.
  hostile.SetAttribute("TimeScale", MVariant(1e300));
  hostile.SetAttribute("Mode", MVariant(-7));
  hostile.SetAttribute("Graphs", MVariant(-1));
  {
    MXmlStore store(0, hostile);
    loaded.Store(store);
  }
  EXPECT_DOUBLE_EQ(loaded.TimeScale, 60.0);
  EXPECT_EQ(loaded.Mode, 0);
  EXPECT_TRUE(loaded.IsTimeGraphVisible(2));
}

TEST(MMeters, ABusySetDropsTheAudioThreadsBlock)
{
  MMeters meters;
  MLock lock;
  meters.SetSynchronizer(&lock);
  // Stage 1 means the editor thread holds the lock, stage 2 lets it go. Pushing without waiting
  // for 1 could come before the lock is taken, and the block would be recorded.
  std::atomic<int> stage{0};
  std::thread editor([&] {
    lock.Enter(true, 1, false);
    stage = 1;
    while (stage.load() != 2)
      std::this_thread::yield();
    lock.Exit(1);
  });
  while (stage.load() != 1)
    std::this_thread::yield();
  float const value = 0.5f;
  {
    // The realtime scope covers just the push. If the push waited for the lock here, the test
    // would hang, since stage becomes 2 only afterwards.
    MRealtimeThread::Scope realtime;
    meters.PushValues(0, &value, 1);
  }
  EXPECT_EQ(meters.GetPushCount(), 0) << "dropped, not waited for";
  stage = 2;
  // Joining ensures the lock has been released, so the second push finds it free and is counted.
  editor.join();
  {
    MRealtimeThread::Scope realtime;
    meters.PushValues(0, &value, 1);
  }
  EXPECT_EQ(meters.GetPushCount(), 1);
}
