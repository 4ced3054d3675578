// What the processing chain reports beyond its audio: gain reports travelling up to the meters of the plug-ins
// above a module, the editor refresh of analyzers and tuner views, and the audition of differences on every bus of
// a stereo mode.

#include "audio/spectral/MSpectralAnalyzerSlot.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MCustomPluginData.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MTunerViewLink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
  // Stands in for a module and for the plug-in above it: both keep what reaches them, so a test
  // can tell a report that was collected from one that was passed up.
  struct ReportingPlugin : MAudioPlugin
  {
    ReportingPlugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) {}
    // The call is recorded before the base class runs, so a direct call on the module lands in the
    // module's own list even when the base returns at once. That is why the tests look at the
    // parent's list. The base call must stay, or nothing would be collected or passed on.
    void ProcessGainReport(MAudioPlugin* reporter, float** gains, int n, int channels) override
    {
      reports.push_back({reporter, n, channels});
      MAudioPlugin::ProcessGainReport(reporter, gains, n, channels);
    }
    // Does not call the base class, so a level report ends at the plug-in that records it.
    void ProcessLevelDetectorReport(MAudioPlugin* reporter, float**, int n, int channels) override
    {
      levelReports.push_back({reporter, n, channels});
    }
    struct Report
    {
      MAudioPlugin* reporter;
      int n, channels;
      bool operator==(Report const&) const = default;
    };
    std::vector<Report> reports, levelReports;
  };

  /// Copies every input bus to the output bus of the same number.
  struct IdentityPlugin : MAudioPlugin
  {
    IdentityPlugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) {}
    // Channels lie in one flat array, bus after bus: with two channels per bus, bus 1 channel 0 is
    // index 2. The inner loop handles two channels, so ChannelsPerBus must be at least 2. A bus
    // without input gives silence, and a null output channel is skipped by the loop condition.
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      int const slots = ChannelsPerBus;
      for (int bus = 0; bus < OutputBuses; ++bus)
        for (int c = 0; c < 2; ++c)
        {
          float* dst = out[bus * slots + c];
          float const* src = in && bus < InputBuses ? in[bus * slots + c] : nullptr;
          for (int i = 0; dst && i < n; ++i)
            dst[i] = src ? src[i] : 0.0f;
        }
    }
  };

  using Interface = MAudioPluginNullInterface;
}

TEST(MAudioPluginReports, GainReportsReturnAtOnceWhileMetersAreOff)
{
  // The expectations below hold only without meters, so a build that enables them stops here
  // rather than failing at run time.
  static_assert(!MAudioPlugin::Meters, "the meters are compiled out");
  ReportingPlugin parent;
  ReportingPlugin module;
  module.Parent = &parent;
  module.BaseChannelCount = 2;
  module.PrepareGainReportBuffers(64);
  std::vector<float> g(64, 0.5f);
  float* gains[2] = {g.data(), g.data()};
  module.ProcessGainReport(&module, gains, 64, 2);
  EXPECT_EQ(module.GainReportBuffers.GetItem(0)[0], 0.0f) << "nothing collected";
  EXPECT_TRUE(parent.reports.empty()) << "nothing passed up";
  module.ProcessLevelDetectorReport(&module, gains, 64, 2);
  EXPECT_TRUE(parent.levelReports.empty());
}

TEST(MAudioPluginReports, AGainReportIsCollectedAndPassedUpOrDroppedWhole)
{
  ReportingPlugin parent;
  ReportingPlugin module;
  module.Parent = &parent;
  module.BaseChannelCount = 2;
  module.MaxMeterChannels = 8;
  std::vector<float> g(64, 0.25f);
  // The null second channel exercises the fill value: its buffer is expected to read 1.0, a gain
  // that changes nothing.
  float* gains[2] = {g.data(), nullptr};

  // Must come before PrepareGainReportBuffers, as it checks the state in which no buffers exist
  // yet.
  module.ReportGain(gains, 64, 2);
  EXPECT_TRUE(parent.reports.empty()) << "without buffers there is nothing to report into";

  module.PrepareGainReportBuffers(64);
  ASSERT_EQ(module.GainReportBuffers.GetCount(), 2);
  ASSERT_EQ(module.GainReportPointers.GetCount(), 2);
  EXPECT_EQ(module.GainReportPointers[1], module.GainReportBuffers.GetItem(1).GetData());
  module.ReportGain(gains, 64, 2);
  EXPECT_EQ(module.GainReportBuffers.GetItem(0)[63], 0.25f);
  EXPECT_EQ(module.GainReportBuffers.GetItem(1)[0], 1.0f) << "a missing channel reports no reduction";
  ASSERT_EQ(parent.reports.size(), 1u);
  EXPECT_EQ(parent.reports[0], (ReportingPlugin::Report{&module, 64, 2}));

  // Growing the vector to 65 can move its storage, so both pointers are taken again. The report is
  // one sample longer than the 64 prepared, and both buffers must keep 0.25 and 1.0 from the
  // report before.
  g.assign(65, 0.125f);
  gains[0] = g.data();
  gains[1] = g.data();
  module.ReportGain(gains, 65, 2);
  EXPECT_EQ(module.GainReportBuffers.GetItem(0)[0], 0.25f) << "a longer report than prepared writes nothing";
  EXPECT_EQ(module.GainReportBuffers.GetItem(1)[0], 1.0f);
  EXPECT_EQ(parent.reports.size(), 1u) << "and is not passed up";

  module.MaxMeterChannels = 1;
  // Asking for 32 leaves the 64 samples in place, so the 64-sample report that follows still fits.
  // With the limit at one channel, channel 0 takes 0.125 while channel 1 keeps its 1.0, although a
  // gain was given for it.
  module.PrepareGainReportBuffers(32);
  EXPECT_EQ(module.GainReportBuffers.GetItem(0).GetCount(), 64) << "buffers never shrink";
  module.ReportGain(gains, 64, 2);
  EXPECT_EQ(module.GainReportBuffers.GetItem(0)[0], 0.125f);
  EXPECT_EQ(module.GainReportBuffers.GetItem(1)[0], 1.0f) << "beyond the meter channels nothing is written";
}

TEST(MAudioPluginReports, LevelReportsNeverWaitForTheEditor)
{
  ReportingPlugin parent;
  ReportingPlugin module;
  std::vector<float> l(16, 0.5f);
  float* levels[1] = {l.data()};
  module.ReportLevels(levels, 16, 1);
  EXPECT_TRUE(parent.levelReports.empty()) << "a top-level plug-in reports to no one";
  module.Parent = &parent;
  module.ReportLevels(levels, 16, 1);
  ASSERT_EQ(parent.levelReports.size(), 1u);
  EXPECT_EQ(parent.levelReports[0], (ReportingPlugin::Report{&module, 16, 1}));
  // The lock is held by this thread and the report made from another one, so the report meets a
  // lock that it does not own. Exit comes after the join: a report that waited for the lock would
  // hang the test.
  module.GetEditorLock().Enter(true, 1, false);
  bool dropped = false;
  std::thread other([&] {
    module.ReportLevels(levels, 16, 1);
    // The size is still 1 from the report made before the lock was taken. The flag is read only
    // after the join, so it needs no atomic.
    dropped = parent.levelReports.size() == 1;
  });
  other.join();
  module.GetEditorLock().Exit(1);
  EXPECT_TRUE(dropped) << "the editor holds its lock: the report is dropped";
}

TEST(MAudioPluginReports, TheEditorRefreshRedrawsShownAnalyzersAndTunerViews)
{
  struct Analyzer : MSpectralAnalyzerSlot
  {
    void InvalidateGraphs() override { ++redraws; }
    int redraws = 0;
  } shown, second, hidden;
  shown.DisplayFlags = MSpectralAnalyzerSlot::FirstDisplay;
  second.DisplayFlags = MSpectralAnalyzerSlot::SecondDisplay;
  struct Tuner : MPolyTunerViewWithProcessors
  {
    void UpdateFrequencies() override {}
    void InitializeTuners(double) override {}
    void InvalidateView() override { ++redraws; }
    int redraws = 0;
  } tuner;
  MAudioPlugin::MCustomPluginData data;
  // The slots used have gaps between them, so a refresh that stopped at the first empty slot would
  // miss the second analyzer and the tuner.
  data.Analyzers[0] = &shown;
  data.Analyzers[9] = &second;
  data.Analyzers[15] = &hidden;
  data.Tuners[15] = &tuner;
  ReportingPlugin plugin;
  plugin.CustomData = &data;
  plugin.SampleRate = 48000.0;

  plugin.OnTimer();
  EXPECT_EQ(shown.redraws, 0) << "no editor window shown";
  plugin.SetPluginWindowDisplayed(1);
  plugin.OnTimer();
  EXPECT_EQ(shown.redraws, 1);
  EXPECT_EQ(second.redraws, 1);
  EXPECT_EQ(hidden.redraws, 0) << "an analyzer with neither display shown";
  EXPECT_EQ(tuner.redraws, 1);
  plugin.SampleRate = 0.5;
  plugin.OnTimer();
  EXPECT_EQ(shown.redraws, 1) << "no refresh before a processing rate exists";
  // The data is a local object that the plug-in does not own, so it is detached before the
  // plug-in's destructor runs.
  plugin.CustomData = nullptr;
}

TEST(MAudioPluginReports, AuditionOfEveryBusInAStereoModeIsSilentForAnIdentityPlugin)
{
  // Each mode converts the buses' inputs; the audition subtracts what the caller gave, on every bus, and the
  // caller's buffers stay as they were.
  for (MChannelMode::Enum mode : {MChannelMode::Mono, MChannelMode::Stereo, MChannelMode::MonoStereo})
  {
    SCOPED_TRACE(MChannelMode::Names[mode]);
    Interface host;
    auto* plugin = new IdentityPlugin();
    host.SetPlugin(*plugin, "Test");
    host.SetSampleRate(48000.0);
    host.SetChannels(2, 2);
    plugin->InputBuses = 2;
    plugin->OutputBuses = 2;
    plugin->ChannelMode = mode;
    plugin->AuditionDifference = true;
    host.Setup(false);
    // The pointer arrays below hold four channels, two buses of two, so the test must not go on
    // with another layout.
    ASSERT_EQ(plugin->ChannelsPerBus, 2);
    int const n = 64;
    // Outputs start at 9.0, so a channel that processing never writes fails the comparison with
    // silence.
    std::vector<std::vector<float>> inputs(4, std::vector<float>(n)), outputs(4, std::vector<float>(n, 9.0f));
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < n; ++i)
        inputs[c][i] = std::sin(0.1f * float(i + 1) * float(c + 1));
    std::vector<std::vector<float>> given = inputs;
    float* in[4] = {inputs[0].data(), inputs[1].data(), inputs[2].data(), inputs[3].data()};
    float* out[4] = {outputs[0].data(), outputs[1].data(), outputs[2].data(), outputs[3].data()};
    plugin->Full_Process_Blocks(in, out, n);
    for (int c = 0; c < 4; ++c)
    {
      EXPECT_EQ(inputs[c], given[c]) << "input channel " << c << " is the caller's";
      // The inputs are compared exactly, the outputs within 1e-6, which leaves room for rounding
      // in the mode's conversions.
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(outputs[c][i], 0.0f, 1e-6f) << "channel " << c << " sample " << i;
    }
  }
}
