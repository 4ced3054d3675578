// Set-up, oversampling, latency delays, bypass and panic of the plug-in class.

#include "audio/spectral/MSpectralAnalyzerSlot.h"
#include "audio/scratch/MTemp.h"
#include "kernel/events/MEvent.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterInt.h"
#include "parameters/MParameterMulti.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MCustomPluginData.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MTunerViewLink.h"
#include "values/MValueIntKinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
  // Lets a test choose the latency and tail the plug-in claims, in samples at the processing rate,
  // and counts its set-ups.
  struct TestPlugin : MAudioPlugin
  {
    TestPlugin() : MAudioPlugin(MPluginCreateParams("SetupPlugin", "")) {}
    int latency = 0;
    int tail = -1;
    // Counts set-ups that got as far as SetupBasicPlugin; one that stops early, as with a rate of
    // 0, leaves it unchanged.
    int setups = 0;
    int GetLatency() override { return latency; }
    int GetTailSamples() override { return tail; }
    void SetupBasicPlugin() override { ++setups; }

    /// Host settings as an interface would give them, then set-up.
    void Run(double rate, int channels)
    {
      // Writes the host fields directly so that set-up can be tested without an interface. The
      // values stay in place, so a later plain Setup() uses them again.
      HostSampleRate = rate;
      HostChannels = channels;
      Setup();
    }
    void EnableChannels(std::vector<char> const& enabled)
    {
      // The list takes the size of the argument, not of MaxChannels, which lets a test make it
      // shorter than the number of processing channels.
      SurroundSettings.Enabled.SetCountZeroIfChanged(int(enabled.size()));
      for (int i = 0; i < int(enabled.size()); ++i)
        SurroundSettings.Enabled[i] = enabled[std::size_t(i)];
    }
  };

  struct TestInterface : MAudioPluginNullInterface
  {
    std::vector<int> reports;
    void ReportLatency(int latency) override
    {
      // Still runs the interface's own reporting, and names that class directly instead of the
      // null interface it derives from, before adding the value to the list.
      MAudioPluginInterface::ReportLatency(latency);
      reports.push_back(latency);
    }
  };

  struct Counter : MEventTarget
  {
    int calls = 0;
    void Count(MOnNotifyParams&) { ++calls; }
  };
} // namespace

TEST(MAudioPluginSetup, RateZeroChangesNothing)
{
  TestPlugin p;
  // Chooses 2x so that a factor still at 1 afterwards shows that set-up stopped before it updated
  // anything.
  p.OversamplingNormal.Value.SetIndex(1);
  p.Run(0.0, 2);
  EXPECT_EQ(p.setups, 0);
  EXPECT_EQ(p.SampleRate, 0.0);
  EXPECT_EQ(p.OversamplingFactor, 1);
  EXPECT_EQ(p.EditorEventPosition, 0);
}

TEST(MAudioPluginSetup, RatesBlockSizesAndLimiter)
{
  TestPlugin p;
  p.Limiter = true;
  p.OversamplingNormal.Value.SetIndex(1); // 2x
  p.Run(44100.0, 2);
  EXPECT_EQ(p.setups, 1);
  // 44100 Hz at 2x gives 88200 Hz. The editor position below follows this rate: 0.02 s times 88200
  // is 1764 samples.
  EXPECT_EQ(p.SampleRate, 88200.0);
  EXPECT_EQ(p.sampleRate, 88200.0) << "the MIDI processor's rate";
  EXPECT_EQ(p.synchronizer, &p.GetProcessingLock()) << "the MIDI processor works under the processing lock";
  EXPECT_EQ(p.EditorEventPosition, 1764) << "20 ms at the processing rate";
  EXPECT_EQ(p.PreviousPosition, -1.0);
  EXPECT_TRUE(p.LimiterActive);
  // The release is worked out from the host's 44100 Hz, not from the 88200 Hz used inside.
  // Oversampling must not change it.
  EXPECT_DOUBLE_EQ(p.LimiterRelease, std::exp(-100.0 / 44100.0));
  EXPECT_EQ(p.LimiterAttack, 0.0);
  EXPECT_EQ(p.LimiterChannels.GetCount(), 2);
  EXPECT_EQ(p.SilenceCountdown, -100000000);
  EXPECT_EQ(p.TailFlags.load() & 0x0f, 0x01) << "tail stage set, set-up no longer in progress";
  EXPECT_EQ(p.SchedulingFactor, 2);

  struct Case
  {
    int hostBlock;
    int channels;
    int expected;
  };
  // The block shrinks as channels are added: 8 channels get 512 and 16 get 256, in both cases 4096
  // samples altogether. It does not go below 128 for that reason: 4096 / 40 would be 102, yet 40
  // channels get 128. Two channels keep the host's whole 4096, and a host block of 0 becomes 1.
  for (Case c : {Case{0, 2, 1}, Case{4096, 16, 256}, Case{4096, 8, 512}, Case{4096, 40, 128}, Case{300, 64, 128},
                 Case{4096, 2, 4096}})
  {
    TestPlugin q;
    q.MaxChannels = 64;
    q.ChannelMode = MChannelMode::Ambisonics;
    q.SurroundSettings.AmbisonicsOrder = 6;
    q.HostMaxBlockSize = c.hostBlock;
    q.Run(48000.0, c.channels);
    EXPECT_EQ(q.BaseChannelCount, std::min(c.channels, 64)) << c.channels;
    EXPECT_EQ(q.MaxBlockSize, c.expected) << c.hostBlock << " at " << c.channels;
  }
}

TEST(MAudioPluginSetup, ChannelModes)
{
  // `effective` is the number of the mode really used, which is 0 when the plug-in cannot do
  // surround. `modeChannels` and `processing` differ for Left, which works on one channel while
  // two are still processed.
  struct Case
  {
    char const* name;
    int maxChannels;
    MChannelMode::Enum mode;
    int order;
    int custom;
    int hostChannels;
    int effective;
    int modeChannels;
    int processing;
  };
  // For ambisonics the table order gives the channel count: index 0 gives 4 and index 2 gives 16.
  // Index 7 takes the custom count instead, limited to 1 to 64, so 500 becomes 64 and 0 becomes 1.
  // Indexes such as 9 or -3 are treated as 0 and give 4 channels.
  Case const cases[] = {
      {"surround needs more than two channels", 2, MChannelMode::Surround, 0, 10, 2, 0, 2, 2},
      {"left", 2, MChannelMode::Left, 0, 10, 2, 1, 1, 2},
      {"surround on 6", 8, MChannelMode::Surround, 0, 10, 6, 11, 6, 6},
      {"ambisonics order index 2", 64, MChannelMode::Ambisonics, 2, 10, 64, 12, 16, 16},
      {"ambisonics custom count", 64, MChannelMode::Ambisonics, 7, 10, 64, 12, 10, 10},
      {"order outside the table reads as 0", 64, MChannelMode::Ambisonics, 9, 10, 64, 12, 4, 4},
      {"negative order", 64, MChannelMode::Ambisonics, -3, 10, 64, 12, 4, 4},
      {"custom count above 64", 64, MChannelMode::Ambisonics, 7, 500, 64, 12, 64, 64},
      {"custom count below 1", 64, MChannelMode::Ambisonics, 7, 0, 64, 12, 1, 1},
  };
  for (Case const& c : cases)
  {
    TestPlugin p;
    p.MaxChannels = c.maxChannels;
    p.ChannelMode = c.mode;
    p.SurroundSettings.AmbisonicsOrder = c.order;
    p.SurroundSettings.AmbisonicsCustomChannels = c.custom;
    p.Run(48000.0, c.hostChannels);
    EXPECT_EQ(p.EffectiveChannelMode, c.effective) << c.name;
    EXPECT_EQ(p.ModeChannels, c.modeChannels) << c.name;
    EXPECT_EQ(p.ProcessingChannels, c.processing) << c.name;
    // Mono and stereo hosts both get two channels per bus; from three channels on the bus follows
    // the host.
    EXPECT_EQ(p.ChannelsPerBus, c.hostChannels < 3 ? 2 : c.hostChannels) << c.name;
  }
}

TEST(MAudioPluginSetup, SurroundCountsEnabledChannelsWithinTheLists)
{
  TestPlugin none;
  none.MaxChannels = 8;
  none.ChannelMode = MChannelMode::Surround;
  // Set-up has to repair this in the setting itself, not just in its working copy, so that at
  // least one channel is processed.
  none.EnableChannels({0, 0, 0, 0, 0, 0, 0, 0});
  none.Run(48000.0, 8);
  EXPECT_EQ(none.SurroundSettings.Enabled[0], 1) << "nothing enabled enables the first";
  EXPECT_EQ(none.ActiveChannels[0], 1);
  EXPECT_EQ(none.EnabledChannels, 1);
  EXPECT_EQ(none.ModeChannels, 1);

  TestPlugin some;
  some.MaxChannels = 8;
  some.ChannelMode = MChannelMode::Surround;
  // Two of the eight are off, so six are counted, and the base channel count drops to six with
  // them.
  some.EnableChannels({1, 1, 0, 0, 1, 1, 1, 1});
  some.Run(48000.0, 8);
  EXPECT_EQ(some.EnabledChannels, 6);
  EXPECT_EQ(some.BaseChannelCount, 6);

  // The lists are sized to MaxChannels while the processing channels follow the host: channels beyond the lists
  // count as enabled instead of being read past the end.
  TestPlugin shortList;
  shortList.MaxChannels = 64;
  shortList.ChannelMode = MChannelMode::Ambisonics;
  shortList.SurroundSettings.AmbisonicsOrder = 2;
  // Order index 2 asks for 16 channels but the list describes 4. Two of those are on, and the 12
  // beyond the list count as on, which makes 14.
  shortList.EnableChannels({1, 0, 1, 0});
  shortList.Run(48000.0, 64);
  EXPECT_EQ(shortList.ProcessingChannels, 16);
  EXPECT_EQ(shortList.EnabledChannels, 14);
  EXPECT_EQ(shortList.ActiveChannels.GetCount(), 4);
  // The volume list has a length of its own, here shorter than the enable list. A channel past its
  // end must read as 1, which leaves the level unchanged.
  shortList.SurroundSettings.Volumes.SetCountZeroIfChanged(2);
  shortList.SurroundSettings.Volumes[1] = 0.5;
  EXPECT_FALSE(shortList.IsSurroundChannelEnabled(1));
  EXPECT_TRUE(shortList.IsSurroundChannelEnabled(15));
  EXPECT_EQ(shortList.GetSurroundChannelVolume(1), 0.5);
  EXPECT_EQ(shortList.GetSurroundChannelVolume(15), 1.0);
}

TEST(MAudioPluginSetup, LatencyDelayListsFollowTheLatency)
{
  // `audition` is the switch to set and `audition_` the number of delay lines expected for it. The
  // other counts are also delay lines per list, and `length` is the length of the first dry one in
  // samples.
  struct Case
  {
    char const* name;
    int latency;
    int factor;
    bool audition;
    MChannelMode::Enum mode;
    int hostChannels;
    int unprocessed;
    int channelMode;
    int audition_;
    int dry;
    int length;
  };
  // With latency, the dry signal needs a line for each of two channels in every row. Left adds one
  // line in the channel mode list, and six host channels with two processed leave four that are
  // only delayed. With no latency all lists stay empty.
  Case const cases[] = {
      {"no latency", 0, 1, false, MChannelMode::LeftRight, 2, 0, 0, 0, 0, 0},
      {"stereo", 100, 1, false, MChannelMode::LeftRight, 2, 0, 0, 0, 2, 100},
      {"mono mode", 100, 1, false, MChannelMode::Left, 2, 0, 1, 0, 2, 100},
      {"audition", 100, 1, true, MChannelMode::LeftRight, 2, 0, 0, 2, 2, 100},
      {"host channels beyond processing", 100, 1, false, MChannelMode::LeftRight, 6, 4, 0, 0, 2, 100},
  };
  for (Case const& c : cases)
  {
    TestPlugin p;
    p.latency = c.latency;
    p.AuditionDifference = c.audition;
    p.ChannelMode = c.mode;
    p.Run(48000.0, c.hostChannels);
    EXPECT_EQ(p.PlainLatency, c.latency) << c.name;
    EXPECT_EQ(p.UnprocessedChannelDelays.GetCount(), c.unprocessed) << c.name;
    EXPECT_EQ(p.ChannelModeDelays.GetCount(), c.channelMode) << c.name;
    EXPECT_EQ(p.AuditionDelays.GetCount(), c.audition_) << c.name;
    // ASSERT, because the first entry is read below and would not exist in a list of the wrong
    // length.
    ASSERT_EQ(p.DryDelays.GetCount(), c.dry) << c.name;
    if (c.dry > 0)
    {
      EXPECT_EQ(p.DryDelays[0]->GetCount(), c.length) << c.name;
    }
  }

  TestPlugin agc;
  agc.AGC = true;
  agc.latency = 64;
  agc.Run(48000.0, 2);
  EXPECT_TRUE(agc.AGCEnabled);
  // The gain control compares with the input, so it is given the same latency, 64 samples, as its
  // own delay.
  EXPECT_EQ(agc.AutoGainControl.DelayLength, 64);
  EXPECT_EQ(agc.AutoGainControl.GetChannelCount(), 2);
  EXPECT_EQ(agc.AutoGainControl.GetSampleRate(), 48000.0);
}

TEST(MAudioPluginOversampling, FactorChoiceAndItsNames)
{
  struct Case
  {
    int factor;
    char const* name;
  };
  // Factors between listed ones go up, never down: 9 and 12 both give 16x, and 600 gives 1024x.
  // Anything above 1024 or below 1 falls back to 1x instead of the nearest end.
  for (Case c :
       {Case{12, "16x"}, Case{16, "16x"}, Case{9, "16x"}, Case{17, "32x"}, Case{1024, "1024x"}, Case{1025, "1x"},
        Case{0, "1x"}, Case{-4, "1x"}, Case{1, "1x"}, Case{2, "2x"}, Case{8, "8x"}, Case{600, "1024x"}})
  {
    TestPlugin p;
    p.SetOversamplingFactor(c.factor);
    EXPECT_STREQ(MAudioPlugin::MOversamplingFactor::Names[p.OversamplingNormal.Value.GetIndex()], c.name) << c.factor;
  }

  TestPlugin p;
  p.OversamplingNormal.Value.SetIndex(3);  // 4x
  p.OversamplingOffline.Value.SetIndex(1); // 2x
  EXPECT_EQ(p.UpdateOversamplingFactor(), 4);
  p.SetOfflineFlag(true);
  // Offline takes the larger of the two choices. Here that is 4 against 2, so 4; with the choices
  // changed below it is 2 against 16, so 16. Back online, the offline choice no longer counts.
  EXPECT_EQ(p.UpdateOversamplingFactor(), 4) << "offline never runs below the normal choice";
  p.OversamplingOffline.Value.SetIndex(8);
  p.OversamplingNormal.Value.SetIndex(1);
  EXPECT_EQ(p.UpdateOversamplingFactor(), 16);
  p.SetOfflineFlag(false);
  EXPECT_EQ(p.UpdateOversamplingFactor(), 2);
}

TEST(MAudioPluginOversampling, TailAndLatencyInHostSamples)
{
  TestPlugin p;
  // High quality off selects the IIR cascade, which has a tail but no latency, so the two results
  // below can be checked separately.
  p.HQOversampling.SetState(0);
  p.OversamplingNormal.Value.SetIndex(1);
  p.Run(48000.0, 2);
  ASSERT_NE(p.GetOversampling(), nullptr);
  int oversamplerTail = p.GetOversampling()->GetTailSize();
  EXPECT_GT(oversamplerTail, 0);
  p.tail = -1;
  // A tail of -1 is passed on as it is. Dividing it and adding the oversampler's tail would turn
  // it into an ordinary length.
  EXPECT_EQ(p.GetFull_TailSamples(), -1);
  p.tail = 0;
  EXPECT_EQ(p.GetFull_TailSamples(), oversamplerTail);
  p.tail = 101;
  // The plug-in's tail is counted at 96 kHz, so 101 samples become 50 for the host, rounded down,
  // before the oversampler's own tail is added. Latency is converted the same way: 9 becomes 4.
  EXPECT_EQ(p.GetFull_TailSamples(), 50 + oversamplerTail);
  p.latency = 9;
  EXPECT_EQ(p.GetFull_Latency(), 4) << "the IIR cascade adds no latency";

  // This plug-in has not been set up, so it has no oversampler and its tail is passed on
  // unconverted.
  TestPlugin plain;
  plain.tail = 77;
  EXPECT_EQ(plain.GetFull_TailSamples(), 77);
  EXPECT_EQ(plain.GetOversampling(), nullptr);
}

TEST(MAudioPluginOversampling, StatesAreReservedForTheHostBlockAtSetup)
{
  TestPlugin p;
  p.OversamplingNormal.Value.SetIndex(3);
  p.Run(48000.0, 2);
  ASSERT_EQ(p.GetOversamplingStates().GetCount(), 2);
  // Position 3 is 4x, so a host block of 1024 needs room for 4096 samples per channel. Reserving
  // it in set-up spares the processing from allocating.
  EXPECT_GE(p.GetOversamplingStates()[0]->Source.GetCapacity(), 1024 * 4);
  EXPECT_GE(p.GetOversamplingStates()[1]->Destination.GetCapacity(), 1024 * 4);
  p.OversamplingNormal.Value.SetIndex(0);
  // Changing the position alone does not set anything up here, so set-up is called directly.
  p.Setup();
  EXPECT_EQ(p.SchedulingFactor, 1);
  EXPECT_NE(p.GetOversampling(), nullptr) << "a factor of 1 keeps the oversampler";
}

TEST(MAudioPluginBypass, ABypassedPluginIsListedGreyed)
{
  TestPlugin p;
  alignas(64) unsigned char listStorage[512] = {};
  MListBox& list = *reinterpret_cast<MListBox*>(listStorage);
  MContent item = p.GetContent(list, MListItemState::Set());
  EXPECT_EQ(item.GetOptions(), MContent::TextOptions());
  EXPECT_EQ(item.GetDataFlags(), 0x10);
  EXPECT_EQ(item.GetGreyedState(), 0);
  // The entry made above is kept on purpose: it must be a snapshot, while a new one shows the
  // changed state.
  p.SetBypass(1);
  EXPECT_EQ(p.GetContent(list, MListItemState::Set()).GetGreyedState(), 2);
  EXPECT_EQ(item.GetGreyedState(), 0) << "an entry made before keeps its state";
  p.ProcessRClick(list);
  EXPECT_EQ(p.GetContent(list, MListItemState::Set()).GetGreyedState(), 0);
  // Changing the bypass queues a deferred notice. It is removed while the local plug-in still
  // exists, so that nothing is left in the queue for a destroyed object.
  p.Bypass.OnEditedDeferred.RemovePendingEvents();
}

TEST(MAudioPluginBypass, SameStateFiresNothingAndRightClickToggles)
{
  TestPlugin p;
  Counter processing;
  p.Bypass.OnProcessingChange.Add(&processing, &Counter::Count);
  p.SetBypass(0);
  EXPECT_EQ(processing.calls, 0);
  // Negative values mean off, which is the state already set, so no notice is sent. In the same
  // way 5 means on and is no change after 1.
  p.SetBypass(-1);
  EXPECT_EQ(processing.calls, 0) << "only values above 0 count as on";
  p.SetBypass(1);
  EXPECT_EQ(processing.calls, 1);
  EXPECT_EQ(p.Bypass.GetState(), 1);
  EXPECT_FALSE(p.IsChanged()) << "Bypass does not mark the owner changed";
  p.SetBypass(5);
  EXPECT_EQ(processing.calls, 1);

  // The list is not looked at; the GUI's list box is above this layer.
  alignas(64) unsigned char listStorage[512] = {};
  EXPECT_TRUE(p.ProcessRClick(*reinterpret_cast<MListBox*>(listStorage)));
  EXPECT_EQ(p.Bypass.GetState(), 0);
  EXPECT_EQ(processing.calls, 2);
  p.Bypass.OnEditedDeferred.RemovePendingEvents();
}

TEST(MAudioPluginLatency, PanicSetsUpReportsAndRequestsTheInterpolationReset)
{
  TestInterface host;
  auto* p = new TestPlugin();
  host.SetPlugin(*p, "VST");
  host.SetSampleRate(48000.0);
  host.SetChannels(2, 2);
  host.Setup(false);
  // Forgets what binding and set-up reported, so that the list holds the reports caused by Panic
  // alone.
  host.reports.clear();
  // Cleared so that finding it set afterwards shows that Panic raised it.
  p->SetBaseFlag(MAudioPluginBase::InterpolationResetRequest, false);
  // Changed after set-up, so the plug-in and the host disagree until Panic reports. There is no
  // oversampling, so the 33 arrives unscaled.
  p->latency = 33;
  int setups = p->setups;
  p->Panic();
  EXPECT_EQ(p->setups, setups + 1);
  EXPECT_EQ(host.reports, std::vector<int>{33});
  EXPECT_EQ(p->ReportedLatency, 33);
  // -1 means that no report is waiting; Panic has already made it.
  EXPECT_EQ(p->LatencyReportCountdown, -1);
  EXPECT_TRUE(p->HasBaseFlag(MAudioPluginBase::InterpolationResetRequest));
}

TEST(MAudioPluginLatency, NotificationsAndSleepAvailability)
{
  TestPlugin p;
  p.HostSampleRate = 44100.0;
  MOnNotifyParams continuous;
  // The tag marks a change that keeps going, as while a control is dragged. The report then waits
  // a quarter of a second, 44100 / 4 = 11025 samples, whereas an untagged change sets the
  // countdown to 0.
  continuous.Tag = 1;
  p.OnLatencyChange.ExecuteImmediately(continuous);
  EXPECT_EQ(p.LatencyReportCountdown, 11025);
  MOnNotifyParams once;
  p.OnLatencyChange.ExecuteImmediately(once);
  EXPECT_EQ(p.LatencyReportCountdown, 0);

  p.Run(44100.0, 2);
  EXPECT_NE(p.FeatureSwitches & MAudioPlugin::SleepOnSilenceAvailable, 0u);
  EXPECT_EQ(p.StateByte.load() & 2, 0);
  // Withdraws the support after a set-up that found sleeping available, then repeats the detection
  // alone.
  p.FeatureSwitches &= ~MAudioPlugin::SleepOnSilenceSupported;
  // Put to sleep first, because losing the feature must also wake the plug-in; otherwise it would
  // stay silent with nothing left to wake it.
  p.Sleeping = 1;
  p.PerformDetectSleepOnSilenceAvailable();
  EXPECT_EQ(p.FeatureSwitches & MAudioPlugin::SleepOnSilenceAvailable, 0u);
  EXPECT_EQ(p.Sleeping, 0);
  // Two seconds at 44100 Hz.
  EXPECT_EQ(p.SilenceCountdown, 88200);
  EXPECT_EQ(p.TailFlags.load() & 1, 0);
  EXPECT_EQ(p.StateByte.load() & 2, 2);
}

TEST(MAudioPluginLatency, ReportLatencyNowReportsOnlyChangesUnlessForced)
{
  TestInterface host;
  auto* p = new TestPlugin();
  host.SetPlugin(*p, "VST");
  host.SetSampleRate(48000.0);
  host.Setup(false);
  host.reports.clear();
  // Succeeds without a report because the latency is still the 0 already known to the host. A
  // second argument of 1 reports it all the same.
  EXPECT_TRUE(p->ReportLatencyNow(0, 0));
  EXPECT_TRUE(host.reports.empty());
  EXPECT_TRUE(p->ReportLatencyNow(0, 1));
  EXPECT_EQ(host.reports, std::vector<int>{0});
  p->latency = 12;
  // A report was waiting; making one now has to cancel it, or the host would be told twice.
  p->LatencyReportCountdown = 5;
  EXPECT_TRUE(p->ReportLatencyNow(1, 0));
  EXPECT_EQ(host.reports, (std::vector<int>{0, 12}));
  EXPECT_EQ(p->LatencyReportCountdown, -1);
  // The dry delay lines exist for the new latency although no full set-up was called for, so the
  // report brings them up to date as well.
  EXPECT_EQ(p->DryDelays.GetCount(), 2);
}

TEST(MAudioPluginSetup, ReservesTheChainsScratchBlocks)
{
  TestPlugin p;
  // A size class of its own, so other tests' blocks do not count.
  int const bytes = 16384;
  int const sizeClass = MTemp::GetSizeClass(bytes);
  // The pools are shared by the whole process and may already hold free blocks. The demand is a
  // total to have free, so asking for `before + 3` forces three new ones.
  int before = MTemp::Pipelines[sizeClass].GetFreeCount();
  p.ScratchDemands.Add(MAudioPlugin::MScratchDemand{bytes, before + 3});
  p.Run(48000.0, 2);
  EXPECT_GE(MTemp::Pipelines[sizeClass].GetFreeCount(), before + 3);
}

TEST(MAudioPluginSetup, CustomAnalyzersAndTunersGetTheProcessingRate)
{
  struct Analyzer : MSpectralAnalyzerSlot
  {
    double rate = 0;
    void Initialize(double sampleRate, char) override { rate = sampleRate; }
  };
  struct Tuner : MPolyTunerViewWithProcessors
  {
    int updates = 0;
    double rate = 0;
    void UpdateFrequencies() override { ++updates; }
    void InitializeTuners(double sampleRate) override { rate = sampleRate; }
  };
  Analyzer analyzer;
  Tuner tuner;
  MAudioPlugin::MCustomPluginData data;
  TestPlugin p;
  // A plain pointer to a local, declared ahead of the plug-in so that it outlives it.
  p.CustomData = &data;
  p.OversamplingNormal.Value.SetIndex(1);
  p.Run(48000.0, 2);
  EXPECT_EQ(tuner.updates, 0) << "no analyzers present";
  // Places in the middle of the arrays, so set-up has to pass over empty slots to find them.
  data.Analyzers[3] = &analyzer;
  data.Tuners[5] = &tuner;
  p.Setup();
  // The processing rate is passed on, 48000 times 2, not the host's rate.
  EXPECT_EQ(analyzer.rate, 96000.0);
  EXPECT_EQ(analyzer.Synchronizer, &p.GetProcessingLock());
  EXPECT_EQ(tuner.updates, 1);
  EXPECT_EQ(tuner.rate, 96000.0);
}

TEST(MAudioPluginOversampling, ANewChoiceSetsUpAndReportsWhenTheNoticeIsDelivered)
{
  TestInterface host;
  auto* p = new TestPlugin();
  host.SetPlugin(*p, "VST");
  host.SetSampleRate(48000.0);
  host.Setup(false);
  host.reports.clear();
  host.LatencyReportRequest = 0;
  p->latency = 40;
  int setups = p->setups;
  p->SetOversamplingFactor(2);
  EXPECT_EQ(p->setups, setups) << "set-up waits for the queued notice";
  // Delivers the queued notices by hand. Until then the new choice is stored but the plug-in still
  // runs with the old set-up.
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(p->setups, setups + 1);
  EXPECT_EQ(p->OversamplingFactor, 2);
  // The plug-in's 40 samples are counted at the doubled rate and become 20 for the host; the
  // oversampler's own latency is added unscaled.
  int expected = 20 + p->GetOversampling()->GetLatency();
  EXPECT_EQ(host.reports, std::vector<int>{expected});
  // 1 asks for a report if the latency changed. LoadUpdate leaves 2, which reports even an
  // unchanged one.
  EXPECT_EQ(host.LatencyReportRequest.load(), 1);

  p->SetOversamplingFactor(2);
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(p->setups, setups + 1) << "the same choice changes nothing";
}

// A set-up calls every listed parameter's initialization but those of the kinds whose initialization does nothing;
// a kind derived from one of them is called (it may initialize), and a passed-over parameter still ends a run of
// parameters that initialize as a set.
TEST(MAudioPluginSetup, SetUpsPassOverOnlyTheKindsWhoseInitializationDoesNothing)
{
  // Static because the methods of a local class cannot use the function's ordinary locals. It also
  // survives the test, which is why it is emptied at the end for a repeated run.
  static std::vector<std::string> calls;
  struct Switch : MParameterBool
  {
    void InitializeByEdited() override { calls.push_back("switch"); }
  };
  struct Count : MParameterIntT<MValueIntPlus1>
  {
    void InitializeByEdited() override { calls.push_back("count"); }
  };
  struct Host : MParameterMultiHost
  {
    void AddParametersToPlugin(MParameterRegistry&) override {}
    void SetParameterProcessing(int, double) override {}
    bool SetParameterEdited(int, double) override { return false; }
    double GetParameterProcessing(int) const override { return 0.0; }
    double GetParameterEdited(int) const override { return 0.0; }
    void InitializeByEdited(int index) override { calls.push_back("set " + std::to_string(index)); }
    // Says that one call initializes the whole set. A run of neighbouring points from this host is
    // then called once, with the index of its first point.
    bool InitializesEveryIndex() const noexcept override { return true; }
    MStringT<60> GetParameterName(int index) const override { return MStringT<60>("Point ") << index; }
    MStringT<60> GetParameterValueText(int) const override { return MStringT<60>(); }
    MStringT<60> GetParameterValueTextFrom01(int, double) const override { return MStringT<60>(); }
    double ParseParameterValueText(int, MStringT<60> const&) const override { return 0.0; }
  };
  struct Listing : TestPlugin
  {
    MParameterBool plainSwitch;
    MParameterIntT<MValueIntPlus1> plainCount;
    Switch derivedSwitch;
    Count derivedCount;
    // Declared before the points that refer to it, so it is built first and destroyed last.
    Host host;
    MParameterMulti points[3];
    Listing()
    {
      plainSwitch.SetB(nullptr, "Plain switch", "~", "", 0, MParameterButtonType::Default, 0);
      derivedSwitch.SetB(nullptr, "Switch", "~", "", 0, MParameterButtonType::Default, 0);
      plainCount.SetI(nullptr, "Plain count", "~", "", 1);
      derivedCount.SetI(nullptr, "Count", "~", "", 1);
      for (int k = 0; k < 3; ++k)
      {
        points[k].Host = &host;
        points[k].Index = k;
      }
    }
    // Does not call the base class, so the list has exactly these seven entries and the plug-in's
    // own parameters add no calls.
    void AddParameters() override
    {
      MStringT<60> const section("S");
      // The set's run of points 0 and 1 is ended by a plain switch; point 2 starts a second run.
      for (MParameter* p : std::initializer_list<MParameter*>{&points[0], &points[1], &plainSwitch, &points[2],
                                                              &derivedSwitch, &plainCount, &derivedCount})
        AddParameter(*p, section);
    }
  };
  Listing plugin;
  plugin.InitializeParameters(0);
  ASSERT_EQ(plugin.GetAutomationCount(), 7);
  // Points 0 and 1 form one run and give "set 0". The plain switch is passed over but ends the
  // run, so point 2 gives "set 2". The derived switch and count are called, and the plain count is
  // not.
  std::vector<std::string> const expected{"set 0", "set 2", "switch", "count"};
  EXPECT_EQ(calls, expected) << "the list's first initialization";
  // Repeated to show that a set-up does not use up or alter the grouping found when the list was
  // built.
  for (int round = 0; round < 2; ++round)
  {
    calls.clear();
    plugin.MAudioPluginBase::Setup_Locked();
    EXPECT_EQ(calls, expected) << round;
  }
  calls.clear();
}
