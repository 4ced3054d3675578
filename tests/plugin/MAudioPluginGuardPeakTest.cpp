// The output guard's peak for a host that meters the outputs: noted only when asked for and only when the guard ran,
// and then exactly the largest magnitude a scan of the limited outputs finds.

#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
  // Output = 3 × input, or an MException from the block.
  class TriplingPlugin : public MAudioPlugin
  {
  public:
    TriplingPlugin() : MAudioPlugin(MPluginCreateParams("GuardPeakTest", "")) {}
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      // Set per case after the set-up calls, so the exception comes from a processing block and
      // not from the set-up.
      if (Throw)
      {
        // Part of the block written, and wildly, before the failure.
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < n / 2; ++i)
            out[c][i] = i % 2 ? NAN : 1e30f;
        throw MException(MStringT<60>(), MStringT<60>("Block failed."), 0);
      }
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
          out[c][i] = 3.0f * in[c][i];
    }
    bool Throw = false;
  };

  class QuietInterface : public MAudioPluginInterface
  {
  public:
    void StartAutomation(int) override {}
    void PerformAutomation(int, double) override {}
    void FinishAutomation(int) override {}
    void GenerateMIDIEvent(int, char*) override {}
  };
} // namespace

TEST(MAudioPluginGuardPeak, NotedOnlyWhenAskedAndOnlyWhenTheGuardRan)
{
  struct Case
  {
    // Added to each failed check so that the log names the case, since all the cases share one
    // loop body.
    char const* what;
    bool wanted, busyElsewhere, throws;
    // The expected result: whether Full_Process leaves GuardPeak.outputs non-null.
    bool noted;
  };
  for (Case c : {Case{"asked", true, false, false, true}, Case{"not asked", false, false, false, false},
                 Case{"busy lock held elsewhere: the input passes dry", true, true, false, false},
                 Case{"the module's block throws (the chain catches it and the guard still runs)", true, false, true,
                      true}})
  {
    QuietInterface host;
    // SetPlugin hands the plug-in to the interface, which owns it from then on, so the test
    // doesn't delete it.
    auto& plugin = *new TriplingPlugin;
    host.SetPlugin(plugin, "Test");
    host.SetSampleRate(48000.0);
    host.SetChannels(2, 2);
    host.Setup(false);
    plugin.Sleeping = 0;
    plugin.Throw = c.throws;

    int const n = 37;
    std::vector<float> l(n), r(n), outL(n, 9.0f), outR(n, 9.0f);
    for (int i = 0; i < n; ++i)
    {
      // The left input runs from -0.2 to 0.16 and the right from 0 to -0.72, so tripled they stay
      // within 0.6 and 2.16. That leaves sample 11 of the right channel as the one that decides
      // the peak.
      l[std::size_t(i)] = 0.01f * float(i) - 0.2f;
      r[std::size_t(i)] = -0.02f * float(i);
    }
    l[5] = NAN;
    // 3 × 40000 = 120000, which the guard is expected to cut to 100000.
    r[11] = 4e4f; // tripled past the guard's bound
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {outL.data(), outR.data()};
    plugin.GuardPeak.wanted = c.wanted;
    // The pointer doubles as the "noted" flag, so it has to be null before the call.
    plugin.GuardPeak.outputs = nullptr;
    MMIDIState transport;
    if (c.busyElsewhere)
    {
      // The block runs on a second thread while this one holds the busy lock. The join is inside
      // the locker's scope, so the lock stays held until the block has ended.
      MLockerT<1> busy(plugin.GetBusyLock(), true, 1);
      std::thread audio([&] { plugin.Full_Process(in, out, n, transport); });
      audio.join();
    }
    else
      plugin.Full_Process(in, out, n, transport);

    EXPECT_EQ(plugin.GuardPeak.outputs != nullptr, c.noted) << c.what;
    if (!c.noted)
      continue;
    // The address of the pointer array itself, which lets a host tell that the peak belongs to the
    // outputs it passed.
    EXPECT_EQ(plugin.GuardPeak.outputs, out) << c.what;
    EXPECT_EQ(plugin.GuardPeak.channels, 2) << c.what;
    // std::max keeps its first argument when the second is NaN, so a NaN output wouldn't show in
    // this scan; sample 5 has its own check below.
    float scanned = 0.0f;
    for (float const* channel : out)
      for (int i = 0; i < n; ++i)
        scanned = std::max(scanned, std::fabs(channel[i]));
    // Compared without a tolerance, because both numbers must come from the same limited samples.
    EXPECT_EQ(plugin.GuardPeak.peak, scanned) << c.what;
    // After a throw the outputs don't hold the tripled input, so the exact values below don't
    // apply.
    if (c.throws)
      continue;
    EXPECT_EQ(outL[5], 0.0f) << "NaN written as 0";
    EXPECT_EQ(outR[11], 100000.0f) << "limited to the bound";
    EXPECT_EQ(plugin.GuardPeak.peak, 100000.0f) << c.what;
  }
}

TEST(MAudioPluginGuardPeak, ABlockThatFailsPartWayReachesTheHostSilent)
{
  QuietInterface host;
  auto& plugin = *new TriplingPlugin;
  host.SetPlugin(plugin, "Test");
  host.SetSampleRate(48000.0);
  host.SetChannels(2, 2);
  host.Setup(false);
  plugin.Sleeping = 0;
  plugin.Throw = true;
  // One plug-in serves both rounds, so the second also shows that a failed block doesn't spoil the
  // next one.
  for (bool inPlace : {false, true})
  {
    int const n = 64;
    std::vector<float> l(n, 0.5f), r(n, -0.5f), outL(n, 7.0f), outR(n, 7.0f);
    float* in[2] = {l.data(), r.data()};
    // In place, the block overwrites 32 of the 64 samples before it throws and the rest still hold
    // the ±0.5 input. Apart, the buffers start at 7. In neither case can a zero be left over from
    // before the call.
    float* out[2] = {inPlace ? l.data() : outL.data(), inPlace ? r.data() : outR.data()};
    MMIDIState transport;
    plugin.Full_Process(in, out, n, transport);
    for (float const* channel : out)
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(channel[i], 0.0f) << (inPlace ? "in place, " : "apart, ") << "sample " << i;
  }
}
