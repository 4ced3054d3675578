// The processing chain end to end: the host entry, sleep on silence, the busy path, bypass with its crossfade and
// latency, the safety limiter, pieces cut at MIDI events and the maximum block, and the channel modes.

#include "audio/spectral/MSpectralAnalyzer.h"
#include "audio/spectral/MSpectralAnalyzerSlot.h"
#include "kernel/system/MDebugCheck.h"
#include "platform/clock/MPlatformClock.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MCustomPluginData.h"
#include "plugin/MTunerViewLink.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MPluginSwitches.h"
#include "AutomationTestSupport.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
  // A plug-in whose own processing the tests choose: identity, a gain, or a constant; it records its pieces.
  class TestPlugin : public MAudioPlugin
  {
  public:
    TestPlugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) {}

    /// The registry's fill: the plug-in's own, then the parameters a test hands it.
    void AddParameters() override
    {
      for (MParameter* parameter : Extra)
        AddParameter(*parameter, MStringT<60>());
      MAudioPlugin::AddParameters();
    }
    std::vector<MParameter*> Extra;

    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      Pieces.push_back(n);
      PieceSamplePositions.push_back(transport.samplePosition);
      if (SwapPointers && out[0] && out[1])
        std::swap(out[0], out[1]); // breaks the contract: the caller keeps its arrays
      if (GenerateInPiece == int(Pieces.size()) - 1)
        GenerateMIDIEvent(20, GeneratedMessage);
      for (int c = 0; c < BaseChannelCount; ++c)
      {
        if (!out[c])
          continue;
        for (int i = 0; i < n; ++i)
        {
          float x = in && in[c] ? in[c][i] : 0.0f;
          if (DelayOwnOutput && Latency > 0)
          {
            // An identity plug-in with latency: its own output is its input, Latency samples late.
            std::vector<float>& ring = Rings[c];
            float late = ring[RingPositions[c]];
            ring[RingPositions[c]] = x;
            RingPositions[c] = (RingPositions[c] + 1) % Latency;
            x = late;
          }
          out[c][i] = Constant ? *Constant : x * Gain;
        }
      }
    }
    void ProcessNote(MMIDINoteParams& note) override
    {
      Notes.push_back(note.note);
      NotesAtPiece.push_back(int(Pieces.size()));
    }
    int GetLatency() override { return Latency; }
    void SetupBasicPlugin() override
    {
      Rings.assign(8, std::vector<float>(std::max(Latency, 1), 0.0f));
      RingPositions.assign(8, 0);
    }
    int GetSilenceDetectionSamples() override { return Tail; }
    double GetCeiling() override { return Ceiling; }
    void PreProcessAudioInitial(int n) override
    {
      ++Preparations;
      MAudioPlugin::PreProcessAudioInitial(n);
    }

    std::vector<int> Pieces;
    std::vector<std::int64_t> PieceSamplePositions;
    std::vector<int> Notes;
    std::vector<int> NotesAtPiece;
    int GenerateInPiece = -1;
    char GeneratedMessage[4] = {char(0x90), 60, 100, 0};
    float Gain = 1.0f;
    float const* Constant = nullptr;
    int Latency = 0;
    int Tail = 0;
    bool DelayOwnOutput = false;
    double Ceiling = -1.0;
    int Preparations = 0;
    bool SwapPointers = false;
    std::vector<std::vector<float>> Rings;
    std::vector<int> RingPositions;
  };

  class RecordingInterface : public MAudioPluginInterface
  {
  public:
    void StartAutomation(int) override {}
    void PerformAutomation(int, double) override {}
    void FinishAutomation(int) override {}
    void GenerateMIDIEvent(int offset, char* message) override
    {
      Offsets.push_back(offset);
      Statuses.push_back(static_cast<unsigned char>(message[0]));
    }
    std::vector<int> Offsets;
    std::vector<int> Statuses;
  };

  // One stereo bus in and out, buffers owned here.
  struct Stereo
  {
    explicit Stereo(int n) : L(n), R(n), OL(n), OR(n) {}
    std::vector<float> L, R, OL, OR;
    float* In[2] = {};
    float* Out[2] = {};
    float** in()
    {
      In[0] = L.data();
      In[1] = R.data();
      return In;
    }
    float** out()
    {
      Out[0] = OL.data();
      Out[1] = OR.data();
      return Out;
    }
  };

  // A bound plug-in (the interface owns it) set up through the interface as an adapter does.
  struct Fixture
  {
    RecordingInterface Interface;
    TestPlugin& Plugin;

    explicit Fixture(double rate = 48000.0, int channels = 2) : Plugin(*new TestPlugin)
    {
      Interface.SetPlugin(Plugin, "Test");
      Interface.SetSampleRate(rate);
      Interface.SetChannels(channels, channels);
      Plugin.Sleeping = 0; // most tests look at processing, not at the first silent blocks
    }
    void Setup() { Interface.Setup(false); }
  };

  std::vector<float> FloatsFromHexLine(std::string const& line)
  {
    std::string bytes;
    for (size_t i = 0; i + 1 < line.size(); i += 2)
      bytes.push_back(char(std::stoi(line.substr(i, 2), nullptr, 16)));
    return MOracleFormat::FromRawBytes<float>(bytes);
  }

  std::vector<std::string> Lines(std::string const& text)
  {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
      lines.push_back(line);
    return lines;
  }

  std::vector<float> Ramp(int n, float scale = 1.0f)
  {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
      v[i] = scale * std::sin(0.01f * float(i + 1));
    return v;
  }
} // namespace

// ---- Host entry ------------------------------------------------------------------------------------------------

TEST(MAudioPluginProcess, HostEntryIgnoresMissingOutputsAndRepairsChannelPointers)
{
  Fixture f;
  f.Setup();
  int const n = 64;
  Stereo s(n);
  s.L = Ramp(n);
  f.Interface.ProcessAudio(s.in(), nullptr, n);
  float* nullFirst[2] = {nullptr, s.OR.data()};
  f.Interface.ProcessAudio(s.in(), nullFirst, n);
  EXPECT_TRUE(f.Plugin.Pieces.empty()) << "a null output array or first output does nothing";

  // One connected input feeds both channels.
  f.Interface.SetChannels(1, 2);
  float* monoIn[2] = {s.L.data(), nullptr};
  f.Interface.ProcessAudio(monoIn, s.out(), n);
  for (int i = 0; i < n; ++i)
  {
    ASSERT_EQ(s.OL[i], s.L[i]);
    ASSERT_EQ(s.OR[i], s.L[i]) << "mono input duplicated at " << i;
  }

  // A missing second output writes into the discard scratch, never over channel 0's result.
  f.Interface.SetChannels(2, 2);
  s.R = Ramp(n, -3.0f);
  float* oneOut[2] = {s.OL.data(), nullptr};
  f.Interface.ProcessAudio(s.in(), oneOut, n);
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(s.OL[i], s.L[i]) << "channel 0 keeps its own result at " << i;
}

TEST(MAudioPluginProcess, InputGuardTestsTheFirstSampleAndOutputsAreLimited)
{
  Fixture f;
  f.Setup();
  int const n = 32;
  Stereo s(n);
  std::fill(s.L.begin(), s.L.end(), 0.5f);
  s.L[0] = 150000.0f;
  std::fill(s.R.begin(), s.R.end(), 1.0f);
  s.R[5] = 150000.0f;
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(s.OL[i], 0.0f) << "a first sample above 100000 silences the channel";
  EXPECT_EQ(s.OR[0], 1.0f);
  EXPECT_EQ(s.OR[5], 100000.0f) << "a later one is processed and limited";

  // The output limit maps NaN to 0 and keeps infinities at the bounds.
  std::fill(s.L.begin(), s.L.end(), 0.0f);
  s.L[1] = std::nanf("");
  s.L[2] = -INFINITY;
  s.L[3] = -150000.0f;
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  EXPECT_EQ(s.OL[1], 0.0f);
  EXPECT_EQ(s.OL[2], -100000.0f);
  EXPECT_EQ(s.OL[3], -100000.0f);
}

TEST(MAudioPluginProcess, HostBlocksLongerThanTheMaximumRunInSlicesWithTheTransportAdvanced)
{
  Fixture f;
  f.Setup();
  int const n = 2500;
  Stereo s(n);
  s.L = Ramp(n);
  s.R = Ramp(n, 0.5f);
  f.Interface.Transport.samplePosition = 1000;
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  EXPECT_EQ(f.Plugin.Pieces, (std::vector<int>{1024, 1024, 452}));
  EXPECT_EQ(f.Plugin.PieceSamplePositions, (std::vector<std::int64_t>{1000, 2024, 3048}));
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(s.OR[i], s.R[i]);
}

TEST(MAudioPluginProcess, AbsentChannelsStayAbsentAcrossSlices)
{
  // A mono host on a stereo layout leaves slot 1 null; slicing must not advance it into a wild pointer, which the
  // sleeping plug-in's clear of every slot would then write through.
  Fixture f(48000.0, 1);
  f.Setup();
  f.Plugin.Sleeping = 1;
  int const n = 2500;
  std::vector<float> in(n, 0.0f), out(n, 1.0f);
  float* ins[2] = {in.data(), nullptr};
  float* outs[2] = {out.data(), nullptr};
  f.Interface.ProcessAudio(ins, outs, n);
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(out[i], 0.0f) << i;
}

// ---- Transport --------------------------------------------------------------------------------------------------

TEST(MAudioPluginProcess, TransportIsMovedBackByTheLatencyAndExtrapolatedWhenMissing)
{
  Fixture f;
  f.Setup();
  int const n = 256;
  Stereo s(n);
  f.Interface.ReportLatency(512);
  f.Interface.Transport.tempo = 120.0;
  f.Interface.Transport.position = 10.0;
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  EXPECT_NEAR(f.Plugin.transport.position, 10.0 - 0.0213333, 1e-6);
  EXPECT_EQ(f.Plugin.transport.barStart, 8.0);

  // No tempo and no position: the own tempo (120 when never given) and an extrapolated position.
  TestPlugin fresh;
  fresh.HostSampleRate = 48000.0;
  fresh.Setup();
  fresh.transport.tempo = -1;
  MMIDIState none;
  none.tempo = -1;
  none.position = -1;
  fresh.Full_Process_MIDIState(none);
  EXPECT_EQ(fresh.transport.tempo, 120.0);
  fresh.PreviousBlockLength = 4800;
  double before = fresh.transport.position;
  fresh.Full_Process_MIDIState(none);
  EXPECT_NEAR(fresh.transport.position - before, 120.0 * 4800 / (60.0 * 48000.0), 1e-12);

  // A jump of more than two quarter notes sets bit 1 even when the host does not.
  MMIDIState jump;
  jump.tempo = 120;
  jump.position = before + 10.0;
  fresh.Full_Process_MIDIState(jump);
  EXPECT_TRUE(fresh.transport.flags & 2);
  jump.position += 1.0;
  fresh.Full_Process_MIDIState(jump);
  EXPECT_FALSE(fresh.transport.flags & 2);

  // Without a rate nothing divides by it.
  TestPlugin unset;
  unset.PreviousBlockLength = 512;
  unset.Full_Process_MIDIState(none);
  EXPECT_TRUE(std::isfinite(unset.transport.position));
}

// Without a bar start from the host, the bar begins at the last whole multiple of the numerator below the position:
// the same double (and the same zero sign) as trunc and fmod give, from 0 and -0 to positions beyond 2^53.
TEST(MAudioPluginProcess, ExtrapolatedBarStartIsTheLastWholeBar)
{
  struct Case
  {
    double position;
    int numerator;
  };
  Case const cases[] = {{0.0, 4},    {-0.0, 4},          {0.75, 3},    {3.999, 4},         {4.0, 4},
                        {7.5, 7},    {1e15 + 3.0, 4},    {1e300, 7},   {123456.25, 1},     {2147483647.0, 13},
                        {9007199254740991.0, 5},         {9007199254740992.0, 3}};
  // Each case on a fresh plug-in, and all of them twice over on one, which keeps the last bar it worked out.
  TestPlugin shared;
  for (int round = 0; round < 3; ++round)
    for (Case const& c : cases)
    {
      TestPlugin fresh;
      TestPlugin& plugin = round == 0 ? fresh : shared;
      MMIDIState record;
      record.tempo = 120.0;
      record.position = c.position;
      record.timeSignatureNumerator = c.numerator;
      plugin.Full_Process_MIDIState(record);
      double const whole = std::trunc(c.position);
      double const expected = whole - std::fmod(whole, double(c.numerator));
      double const actual = plugin.transport.barStart;
      EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0)
          << "position " << c.position << " over " << c.numerator << ": " << actual << ", expected " << expected;
    }
}

// The extrapolated step is reused while tempo, block length and rate stay; a change of any one of them takes the
// new step, to the bit, and the bar start follows the position across bars.
TEST(MAudioPluginProcess, ExtrapolatedStepFollowsTempoLengthAndRate)
{
  struct Case
  {
    double tempo;
    int length;
    double rate;
  };
  Case const cases[] = {{120, 512, 48000},   {120, 512, 48000}, {90, 512, 48000},  {90, 64, 48000},
                        {90, 64, 44100},     {90, 64, 44100},   {174.5, 7, 96000}, {120, 48000, 48000},
                        {120, 48000, 48000}, {120, 512, 48000}, {60, 48000, 48000}};
  TestPlugin plugin;
  MMIDIState none;
  none.tempo = -1;
  none.position = -1;
  none.timeSignatureNumerator = 3;
  plugin.Full_Process_MIDIState(none);
  for (Case const& c : cases)
  {
    plugin.transport.tempo = c.tempo;
    plugin.PreviousBlockLength = c.length;
    plugin.SampleRate = c.rate;
    double const before = std::max(plugin.transport.position, 0.0);
    plugin.Full_Process_MIDIState(none);
    double const expected = before + c.tempo * c.length / (60.0 * c.rate);
    EXPECT_EQ(plugin.transport.position, expected) << c.tempo << " bpm, " << c.length << " at " << c.rate;
    double const whole = std::trunc(expected);
    EXPECT_EQ(plugin.transport.barStart, whole - std::fmod(whole, 3.0)) << expected;
  }
}

// A block stamps the time the editor's edits are judged by: a top plug-in reads the clock, a sub-plug-in, which
// runs inside its parent's block, takes its parent's stamp, so an edit on a module schedules while the graph plays.
TEST(MAudioPluginProcess, BlockTimeOfASubPlugInIsItsParents)
{
  MPlatform::MTestClock clock(2048.0);
  TestPlugin parent, child;
  child.Parent = &parent;
  for (TestPlugin* p : {&parent, &child})
  {
    p->HostSampleRate = 48000.0;
    p->Setup();
  }
  int const n = 64;
  Stereo s(n);
  parent.Full_Process_Blocks(s.in(), s.out(), n);
  EXPECT_EQ(parent.LastBlockTime.load(), 2048000);
  clock.AdvanceMilliseconds(3);
  child.Full_Process_Blocks(s.in(), s.out(), n);
  EXPECT_EQ(child.LastBlockTime.load(), 2048000) << "the parent's block, not a second clock read";
  clock.AdvanceMilliseconds(5000);
  parent.Full_Process_Blocks(s.in(), s.out(), n);
  child.Full_Process_Blocks(s.in(), s.out(), n);
  EXPECT_EQ(child.LastBlockTime.load(), 2053003);
}

// ---- Sleep on silence ------------------------------------------------------------------------------------------

TEST(MAudioPluginProcess, SleepsAfterTwoSecondsAndTailAndWakesInTheSameBlock)
{
  Fixture f(1000.0);
  f.Plugin.Tail = 300;
  f.Setup();
  f.Plugin.Sleeping = 1; // as constructed
  float one = 1.0f;
  f.Plugin.Constant = &one;
  int const n = 100;
  Stereo s(n);
  // A new plug-in starts asleep: its outputs are cleared and it does not run.
  std::fill(s.OL.begin(), s.OL.end(), 7.0f);
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  EXPECT_TRUE(f.Plugin.Pieces.empty());
  EXPECT_EQ(s.OL[0], 0.0f);
  // A sample of 1e-8 wakes it in the same block.
  s.L[50] = 1e-8f;
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  EXPECT_EQ(f.Plugin.Pieces.size(), 1u);
  EXPECT_FALSE(f.Plugin.IsSleeping());
  s.L[50] = 0.0f;
  f.Plugin.Constant = nullptr;
  // Two seconds (2000 samples) of silence, then the 300-sample tail: asleep after block 23.
  int blocks = 0;
  while (!f.Plugin.IsSleeping() && blocks < 100)
  {
    f.Interface.ProcessAudio(s.in(), s.out(), n);
    ++blocks;
  }
  EXPECT_EQ(blocks, 23);
  size_t ran = f.Plugin.Pieces.size();
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  EXPECT_EQ(f.Plugin.Pieces.size(), ran) << "asleep: not run";
  // A pending MIDI event wakes it.
  char note[4] = {char(0x90), 60, 100, 0};
  f.Plugin.ScheduleMIDIEvent(0, note);
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  EXPECT_EQ(f.Plugin.Pieces.size(), ran + 1);
  // Without the library switch the check is off: the plug-in runs on silence.
  MPluginSwitches::SleepOnSilence.store(0);
  f.Plugin.Sleeping = 1;
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  MPluginSwitches::SleepOnSilence.store(1);
  EXPECT_EQ(f.Plugin.Pieces.size(), ran + 2);
}

// ---- Busy path ---------------------------------------------------------------------------------------------------

TEST(MAudioPluginProcess, WhileAnotherThreadHoldsTheBusyLockTheInputPassesUndelayed)
{
  Fixture f;
  f.Plugin.Latency = 64;
  f.Plugin.Gain = 0.0f;
  f.Setup();
  int const n = 128;
  Stereo s(n);
  s.L = Ramp(n);
  s.R = Ramp(n, 2.0f);
  MLockerT<1> busy(f.Plugin.GetBusyLock(), true, 1);
  std::thread audio([&] { f.Interface.ProcessAudio(s.in(), s.out(), n); });
  audio.join();
  EXPECT_TRUE(f.Plugin.Pieces.empty());
  for (int i = 0; i < n; ++i)
  {
    ASSERT_EQ(s.OL[i], s.L[i]);
    ASSERT_EQ(s.OR[i], s.R[i]);
  }
}

namespace
{
  // A synchronizer that is not an MLock: the block path must reach it through the virtual calls.
  struct CountingLock : MSynchronizer
  {
    bool Enter(bool wait, int mode, bool spinOnly) override
    {
      bool const entered = inner.Enter(wait, mode, spinOnly);
      entries += entered ? 1 : 0;
      return entered;
    }
    void Exit(int mode) override
    {
      ++exits;
      inner.Exit(mode);
    }
    MLock inner;
    int entries = 0;
    int exits = 0;
  };
}

// The block enters an MLock by its direct path and any other synchronizer through the interface; both keep the lock
// rules: a processed block leaves the locks free, and a busy lock held elsewhere passes the input dry.
TEST(MAudioPluginProcess, BusyAndProcessingLocksWorkWhetherOrNotTheyAreMLocks)
{
  for (bool plain : {true, false})
  {
    SCOPED_TRACE(plain ? "MLock" : "another synchronizer");
    MLock busyLock, processingLock;
    CountingLock busyCounting, processingCounting;
    MSynchronizer& busy = plain ? static_cast<MSynchronizer&>(busyLock) : busyCounting;
    MSynchronizer& processing = plain ? static_cast<MSynchronizer&>(processingLock) : processingCounting;
    Fixture f;
    EXPECT_NE(f.Plugin.GetBusyMLock(), nullptr) << "a plug-in's own locks are MLocks";
    f.Plugin.UseLocks(busy, processing);
    EXPECT_EQ(f.Plugin.GetBusyMLock(), plain ? &busyLock : nullptr);
    EXPECT_EQ(f.Plugin.GetProcessingMLock(), plain ? &processingLock : nullptr);
    f.Plugin.Gain = 0.5f;
    f.Setup();
    int const n = 64;
    Stereo s(n);
    s.L = Ramp(n);
    s.R = Ramp(n, 2.0f);
    int const entriesBefore = busyCounting.entries + processingCounting.entries;
    for (int block = 0; block < 3; ++block)
      f.Interface.ProcessAudio(s.in(), s.out(), n);
    EXPECT_EQ(f.Plugin.Pieces.size(), 3u);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(s.OL[i], 0.5f * s.L[i]);
    EXPECT_EQ(busyLock.GetEntryCount() + processingLock.GetEntryCount(), 0);
    EXPECT_EQ(busyCounting.inner.GetEntryCount() + processingCounting.inner.GetEntryCount(), 0);
    if (!plain)
    {
      EXPECT_GE(busyCounting.entries + processingCounting.entries - entriesBefore, 6) << "two locks per block";
      EXPECT_EQ(busyCounting.entries, busyCounting.exits);
      EXPECT_EQ(processingCounting.entries, processingCounting.exits);
    }

    // Held by this thread, the busy lock refuses the audio thread: the input passes dry and the lock stays ours.
    {
      MLockerT<1> held(busy, true, 1);
      std::thread audio([&] { f.Interface.ProcessAudio(s.in(), s.out(), n); });
      audio.join();
      EXPECT_EQ(f.Plugin.Pieces.size(), 3u);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(s.OL[i], s.L[i]);
      EXPECT_EQ((plain ? busyLock : busyCounting.inner).GetEntryCount(), 1);
    }
    f.Plugin.UseLocks(f.Plugin.GetOwnLock(), f.Plugin.GetOwnLock()); // the test's locks die first
  }
}

// ---- Bypass ----------------------------------------------------------------------------------------------------

TEST(MAudioPluginProcess, SmartBypassCrossfadesOverFiftyMillisecondsAndRestartsWhenToggled)
{
  Fixture f(1000.0); // 50 ms = 50 samples, step 0.02
  f.Plugin.Gain = 0.0f;
  f.Setup();
  int const n = 20;
  Stereo s(n);
  std::fill(s.L.begin(), s.L.end(), 1.0f);
  std::fill(s.R.begin(), s.R.end(), 1.0f);
  f.Plugin.Bypass.SetState(1);
  std::vector<float> left;
  for (int b = 0; b < 2; ++b)
  {
    f.Interface.ProcessAudio(s.in(), s.out(), n);
    left.insert(left.end(), s.OL.begin(), s.OL.end());
    EXPECT_EQ(s.OL, s.OR);
  }
  // Processed signal 0, dry 1: the output is 1 − w with w falling from 1 by 0.02 per sample.
  for (int i = 0; i < 40; ++i)
    EXPECT_NEAR(left[i], 0.02f * float(i), 1e-5f) << i;
  // Toggling mid-fade restarts from the start: the processed weight jumps to 0 and rises again.
  f.Plugin.Bypass.SetState(0);
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(s.OL[i], 1.0f - 0.02f * float(i), 1e-5f) << i;
  for (int b = 0; b < 3; ++b)
    f.Interface.ProcessAudio(s.in(), s.out(), n);
  EXPECT_EQ(s.OL[n - 1], 0.0f) << "fully processed after the fade";
  EXPECT_EQ(f.Plugin.BypassCrossfade, 1.0f);
}

TEST(MAudioPluginProcess, BypassWithLatencyDelaysTheDryInputAndWithoutSmartBypassSkipsProcessing)
{
  Fixture f;
  f.Plugin.Latency = 37;
  f.Plugin.Gain = 0.25f;
  f.Setup();
  ASSERT_EQ(f.Plugin.DryDelays.GetCount(), 2);
  int const n = 100;
  std::vector<float> input = Ramp(5 * n);
  Stereo s(n);
  f.Plugin.Bypass.SetState(1);
  f.Plugin.BypassState = 1; // already bypassed, no fade
  f.Plugin.BypassCrossfade = 1.0f;
  std::vector<float> got;
  for (int b = 0; b < 5; ++b)
  {
    std::copy(input.begin() + b * n, input.begin() + (b + 1) * n, s.L.begin());
    f.Interface.ProcessAudio(s.in(), s.out(), n);
    got.insert(got.end(), s.OL.begin(), s.OL.end());
  }
  for (int i = 0; i < 5 * n; ++i)
    ASSERT_EQ(got[i], i < 37 ? 0.0f : input[i - 37]) << i;
  EXPECT_EQ(f.Plugin.Pieces.size(), 5u) << "smart bypass keeps processing";

  f.Plugin.SmartBypass = 0;
  size_t before = f.Plugin.Pieces.size();
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  EXPECT_EQ(f.Plugin.Pieces.size(), before) << "without smart bypass the plug-in does not run";
}

// ---- Safety limiter --------------------------------------------------------------------------------------------

TEST(MAudioPluginProcess, SafetyLimiterKeepsEverySampleBelowItsCeilingAndFollowsItsRecurrence)
{
  Fixture f;
  f.Plugin.Limiter = 1;
  f.Plugin.Gain = 4.0f;
  f.Setup();
  int const n = 512;
  Stereo s(n);
  s.L = Ramp(n);
  s.R = Ramp(n, 0.1f);
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  // Reference: envelope x², instant attack, release exp(−100/fs), gain applied above the ceiling.
  double e = 0, g = 0;
  double const k = std::exp(-100.0 / 48000.0);
  for (int i = 0; i < n; ++i)
  {
    double x = double(s.L[i] * 4.0f);
    e = std::max(x * x, 0.0);
    double r = std::sqrt(e);
    g = r + (g - r) * (r <= g ? k : 0.0);
    float expect = g >= MAudioPlugin::LimiterCeiling ? float(x * MAudioPlugin::LimiterCeiling / g) : float(x);
    ASSERT_EQ(s.OL[i], expect) << i;
    ASSERT_LE(std::fabs(s.OL[i]), float(MAudioPlugin::LimiterCeiling));
    ASSERT_LE(std::fabs(s.OR[i]), float(MAudioPlugin::LimiterCeiling));
  }
}

// ---- Pieces ------------------------------------------------------------------------------------------------------

TEST(MAudioPluginProcess, BlocksAreCutAtTheMaximumAndAtMIDIEventsDeliveredFirst)
{
  Fixture f;
  f.Plugin.HostMaxBlockSize = 4096;
  f.Setup();
  f.Plugin.MaxBlockSize = 512;
  int const n = 4096;
  Stereo s(n);
  f.Interface.ProcessAudio(s.in(), s.out(), n);
  EXPECT_EQ(f.Plugin.Pieces, std::vector<int>(8, 512));

  // An event at 100 splits the block there and is delivered before the second piece; a note generated at piece
  // offset 20 of that piece reaches the host at 120.
  f.Plugin.Pieces.clear();
  f.Plugin.MaxBlockSize = 1024;
  char on[4] = {char(0x90), 60, 100, 0};
  f.Plugin.ScheduleMIDIEvent(100, on);
  f.Plugin.GenerateInPiece = 1;
  f.Interface.ProcessAudio(s.in(), s.out(), 512);
  EXPECT_EQ(f.Plugin.Pieces, (std::vector<int>{100, 412}));
  EXPECT_EQ(f.Plugin.Notes, std::vector<int>{60});
  EXPECT_EQ(f.Plugin.NotesAtPiece, std::vector<int>{1}) << "delivered after one piece, before the second";
  EXPECT_EQ(f.Plugin.GetMIDIQueue().GetCount(), 0);
  EXPECT_EQ(f.Interface.Offsets, std::vector<int>{120});

  // A block that ends before an event keeps it, counted from the next block's start.
  f.Plugin.Pieces.clear();
  f.Plugin.GenerateInPiece = -1;
  f.Plugin.ScheduleMIDIEvent(300, on);
  f.Interface.ProcessAudio(s.in(), s.out(), 200);
  EXPECT_EQ(f.Plugin.Pieces, std::vector<int>{200});
  ASSERT_EQ(f.Plugin.GetMIDIQueue().GetCount(), 1);
  EXPECT_EQ(f.Plugin.GetMIDIQueue()[0].position, 100);
}

// A block is one piece only while nothing is pending: each case leaves one thing pending before the same block.
TEST(MAudioPluginProcess, ABlockIsOnePieceOnlyWhileNothingIsPending)
{
  struct Case
  {
    char const* name;
    int maxBlock;     // the processing maximum (the interpolation step)
    int midiAt;       // a queued note's offset, or -1
    bool clearQueue;  // an emptying request pending beside it
    int automationAt; // a host automation event's offset, or -1
    std::vector<int> pieces;
    int notes;
  };
  std::vector<Case> const cases = {
      {"idle", 1024, -1, false, -1, {256}, 0},
      {"shorter step", 100, -1, false, -1, {100, 100, 56}, 0},
      {"note inside", 1024, 60, false, -1, {60, 196}, 1},
      {"note beyond", 1024, 300, false, -1, {256}, 0},
      {"note emptied by a request", 1024, 60, true, -1, {256}, 0},
      {"automation inside", 1024, -1, false, 100, {100, 156}, 0},
  };
  char on[4] = {char(0x90), 60, 100, 0};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    Fixture f;
    AutomationTesting::ValueParameter level;
    f.Plugin.Extra.push_back(&level);
    f.Plugin.ClearParameters();
    f.Plugin.InitializeParameters(0);
    f.Setup();
    f.Plugin.MaxBlockSize = c.maxBlock;
    int const n = 256;
    Stereo s(n);
    s.L = Ramp(n); // a sounding input keeps the plug-in awake
    f.Interface.ProcessAudio(s.in(), s.out(), n); // the first block after set-up takes automation at once
    f.Plugin.Pieces.clear();
    if (c.midiAt >= 0)
      f.Plugin.ScheduleMIDIEvent(c.midiAt, on);
    if (c.clearQueue)
      f.Plugin.RequestMIDIQueueClear();
    if (c.automationAt >= 0)
      f.Plugin.ProcessHostAutomationRequest(c.automationAt, 0, 0.75);
    f.Interface.ProcessAudio(s.in(), s.out(), n);
    EXPECT_EQ(f.Plugin.Pieces, c.pieces);
    EXPECT_EQ(int(f.Plugin.Notes.size()), c.notes);
    if (c.automationAt >= 0)
    {
      EXPECT_DOUBLE_EQ(level.processing, 0.75) << "the target is reached within the block";
      EXPECT_EQ(f.Plugin.GetActiveInterpolationCount(), 0);
    }
  }
}

TEST(MAudioPluginProcess, TheMIDIQueueHoldsItsBoundAndEmptiesBeyondIt)
{
  TestPlugin p;
  char on[4] = {char(0x90), 60, 100, 0};
  int const capacity = p.GetMIDIQueue().GetCapacity();
  EXPECT_GE(capacity, MAudioPluginBase::MIDIQueueLimit + 1);
  for (int i = 0; i < 1025; ++i)
    p.ScheduleMIDIEvent(i, on);
  EXPECT_EQ(p.GetMIDIQueue().GetCount(), 1025);
  p.ScheduleMIDIEvent(7, on);
  ASSERT_EQ(p.GetMIDIQueue().GetCount(), 1) << "the 1026th event leaves only itself";
  EXPECT_EQ(p.GetMIDIQueue()[0].position, 7);
  EXPECT_EQ(p.GetMIDIQueue().GetCapacity(), capacity);
  // Hostile offsets stay in range instead of wrapping.
  p.SchedulingFactor = 4;
  p.ScheduleMIDIEvent(2147483647, on);
  EXPECT_EQ(p.GetMIDIQueue()[1].position, 2147483646);
}

TEST(MAudioPluginProcess, EqualTimesKeepTheirArrivalOrder)
{
  Fixture f;
  f.Setup();
  char a[4] = {char(0x90), 60, 100, 0};
  char b[4] = {char(0x80), 61, 0, 0};
  char c[4] = {char(0x90), 62, 100, 0};
  f.Plugin.ScheduleMIDIEvent(50, a);
  f.Plugin.ScheduleMIDIEvent(10, b);
  f.Plugin.ScheduleMIDIEvent(50, c);
  int const n = 64;
  Stereo s(n);
  f.Plugin.MIDIThru = 0;
  // Sort without delivery by running a block that ends before the events.
  f.Interface.ProcessAudio(s.in(), s.out(), 5);
  ASSERT_EQ(f.Plugin.GetMIDIQueue().GetCount(), 3);
  EXPECT_EQ(f.Plugin.GetMIDIQueue()[0].data1, 61);
  EXPECT_EQ(f.Plugin.GetMIDIQueue()[1].data1, 60);
  EXPECT_EQ(f.Plugin.GetMIDIQueue()[2].data1, 62);
  EXPECT_EQ(f.Plugin.GetMIDIQueue()[1].position, 45);
}

TEST(MAudioPluginProcess, ModulationLimitsPiecesToTheLFOBlockSize)
{
  Fixture f;
  f.Setup();
  f.Plugin.GetRootRecord().MaxLFOBlockSize = 256;
  f.Plugin.GetRootRecord().MaxLFOBlockSizeOffline = 64;
  // A switched-on modulator with work (as a target gives it) makes the block preparation raise the flag.
  if (f.Plugin.LFOs.GetCount() == 0)
    f.Plugin.CreateLFOs(1);
  f.Plugin.LFOs.GetItem(0).Enabled.SetParameterEdited(1.0);
  f.Plugin.AnyLFOProcessing.store(true);
  f.Plugin.PreProcessAudioInitial(0);
  EXPECT_TRUE(f.Plugin.LFOActive);
  EXPECT_EQ(f.Plugin.InterpolationStep, 256);
  f.Plugin.SetOfflineFlag(true);
  f.Plugin.PreProcessAudioInitial(0);
  EXPECT_EQ(f.Plugin.InterpolationStep, 64);
  f.Plugin.LFOs.GetItem(0).Enabled.SetParameterEdited(0.0);
  f.Plugin.PreProcessAudioInitial(0);
  EXPECT_FALSE(f.Plugin.LFOActive);
  EXPECT_EQ(f.Plugin.InterpolationStep, 1024);
  EXPECT_EQ(f.Plugin.HighResolutionStep, 64);
}

// ---- Channel modes -----------------------------------------------------------------------------------------------

TEST(MAudioPluginProcess, StereoChannelModesMatchTheNumpyReference)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  int const n = 96;
  std::vector<float> left = Ramp(n, 0.7f), right(n);
  for (int i = 0; i < n; ++i)
    right[i] = 0.4f * std::cos(0.037f * float(i)) - 0.1f;
  float const gain = 0.75f;
  MPythonOracle oracle("tests/plugin/chain_oracle.py");
  oracle.Argument("modes")
      .FileArgument(MOracleFormat::RawBytes(left))
      .FileArgument(MOracleFormat::RawBytes(right))
      .Argument("0.75");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<std::string> lines = Lines(oracle.Output());
  ASSERT_EQ(lines.size(), 11u);
  for (int mode = 0; mode <= 10; ++mode)
  {
    Fixture f;
    f.Plugin.ChannelMode = MChannelMode::Enum(mode);
    f.Plugin.Gain = gain;
    f.Setup();
    EXPECT_EQ(f.Plugin.BaseChannelCount, MChannelMode::MaxChannels[mode]) << MChannelMode::Names[mode];
    Stereo s(n);
    s.L = left;
    s.R = right;
    f.Interface.ProcessAudio(s.in(), s.out(), n);
    std::vector<float> expected = FloatsFromHexLine(lines[mode]);
    ASSERT_EQ(expected.size(), size_t(2 * n));
    for (int i = 0; i < n; ++i)
    {
      ASSERT_EQ(s.OL[i], expected[i]) << MChannelMode::Names[mode] << " left " << i;
      ASSERT_EQ(s.OR[i], expected[n + i]) << MChannelMode::Names[mode] << " right " << i;
    }
    EXPECT_EQ(s.L, left) << "the caller's inputs stay untouched in " << MChannelMode::Names[mode];
    EXPECT_EQ(s.R, right);
  }
}

TEST(MAudioPluginProcess, LeftModePassesTheRightChannelDelayedByTheLatency)
{
  Fixture f;
  f.Plugin.ChannelMode = MChannelMode::Left;
  f.Plugin.Latency = 25;
  f.Plugin.Gain = 0.5f;
  f.Setup();
  int const n = 64;
  std::vector<float> right = Ramp(3 * n);
  std::vector<float> got;
  Stereo s(n);
  for (int b = 0; b < 3; ++b)
  {
    std::copy(right.begin() + b * n, right.begin() + (b + 1) * n, s.R.begin());
    f.Interface.ProcessAudio(s.in(), s.out(), n);
    got.insert(got.end(), s.OR.begin(), s.OR.end());
  }
  for (int i = 0; i < 3 * n; ++i)
    ASSERT_EQ(got[i], i < 25 ? 0.0f : right[i - 25]) << i;
}

TEST(MAudioPluginProcess, AuditionOfAnIdentityPluginIsSilentAfterTheLatency)
{
  Fixture f;
  f.Plugin.Latency = 40;
  f.Plugin.DelayOwnOutput = true;
  f.Plugin.AuditionDifference = true;
  f.Setup();
  ASSERT_EQ(f.Plugin.AuditionDelays.GetCount(), 2);
  int const n = 100;
  Stereo s(n);
  for (int b = 0; b < 4; ++b)
  {
    for (int i = 0; i < n; ++i)
    {
      s.L[i] = std::sin(0.05f * float(b * n + i));
      s.R[i] = 0.5f * std::cos(0.03f * float(b * n + i));
    }
    f.Interface.ProcessAudio(s.in(), s.out(), n);
    for (int i = 0; i < n; ++i)
    {
      ASSERT_EQ(s.OL[i], 0.0f) << b * n + i;
      ASSERT_EQ(s.OR[i], 0.0f) << b * n + i;
    }
  }
}

TEST(MAudioPluginProcess, SurroundPacksEnabledChannelsAndPassesDisabledOnesDelayedAndScaled)
{
  Fixture f(48000.0, 6);
  f.Plugin.ChannelMode = MChannelMode::Surround;
  f.Plugin.Latency = 10;
  f.Plugin.Gain = 2.0f;
  f.Plugin.SurroundSettings.Enabled.SetCountZeroIfChanged(8);
  f.Plugin.SurroundSettings.Volumes.SetCountZeroIfChanged(8);
  for (int c = 0; c < 8; ++c)
  {
    f.Plugin.SurroundSettings.Enabled[c] = (c == 2 || c == 3) ? 0 : 1;
    f.Plugin.SurroundSettings.Volumes[c] = 1.0 + 0.5 * c;
  }
  f.Setup();
  ASSERT_EQ(f.Plugin.ProcessingChannels, 6);
  ASSERT_EQ(f.Plugin.EnabledChannels, 4);
  ASSERT_EQ(f.Plugin.BaseChannelCount, 4);
  int const n = 50;
  std::vector<std::vector<float>> in(6, std::vector<float>(n)), out(6, std::vector<float>(n));
  std::vector<std::vector<float>> got(6);
  float* inp[6];
  float* outp[6];
  for (int b = 0; b < 2; ++b)
  {
    for (int c = 0; c < 6; ++c)
    {
      for (int i = 0; i < n; ++i)
        in[c][i] = float(c + 1) + 0.001f * float(b * n + i);
      inp[c] = in[c].data();
      outp[c] = out[c].data();
    }
    f.Interface.ProcessAudio(inp, outp, n);
    for (int c = 0; c < 6; ++c)
      got[c].insert(got[c].end(), out[c].begin(), out[c].end());
  }
  for (int c = 0; c < 6; ++c)
  {
    float const volume = float(1.0 + 0.5 * c);
    for (int i = 0; i < 2 * n; ++i)
    {
      float const x = float(c + 1) + 0.001f * float(i);
      if (c == 2 || c == 3)
      {
        float const late = i < 10 ? 0.0f : float(c + 1) + 0.001f * float(i - 10);
        ASSERT_FLOAT_EQ(got[c][i], late * volume) << "disabled channel " << c << " at " << i;
      }
      else
        ASSERT_FLOAT_EQ(got[c][i], 2.0f * x * volume) << "processed channel " << c << " at " << i;
    }
  }
}

// ---- Numpy references of the crossfade and the limiter -----------------------------------------------------------

TEST(MAudioPluginProcess, CrossfadeAndLimiterMatchTheNumpyRecurrences)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  {
    Fixture f(44100.0);
    f.Plugin.Gain = 0.0f;
    f.Setup();
    int const n = 3000;
    Stereo s(n);
    std::fill(s.L.begin(), s.L.end(), 1.0f);
    f.Plugin.Bypass.SetState(1);
    f.Interface.ProcessAudio(s.in(), s.out(), 1000); // host maximum 1024: one slice
    MPythonOracle fade("tests/plugin/chain_oracle.py");
    fade.Argument("fade").Argument("1000").Argument("44100").Argument("1").Argument("-1");
    ASSERT_TRUE(fade.Run()) << fade.Error();
    std::vector<float> w = FloatsFromHexLine(Lines(fade.Output()).at(0));
    ASSERT_EQ(w.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
      ASSERT_EQ(s.OL[i], 1.0f + (0.0f - 1.0f) * w[i]) << i; // dry 1, processed 0
  }
  {
    Fixture f(44100.0);
    f.Plugin.Limiter = true;
    f.Plugin.Gain = 3.0f;
    f.Setup();
    int const n = 800;
    Stereo s(n);
    for (int i = 0; i < n; ++i)
      s.L[i] = std::sin(0.02f * float(i)) * (i < 400 ? 1.0f : 0.1f);
    std::vector<float> processed(n);
    for (int i = 0; i < n; ++i)
      processed[i] = s.L[i] * 3.0f;
    f.Interface.ProcessAudio(s.in(), s.out(), n);
    MPythonOracle limit("tests/plugin/chain_oracle.py");
    limit.Argument("limit").FileArgument(MOracleFormat::RawBytes(processed)).Argument("44100");
    ASSERT_TRUE(limit.Run()) << limit.Error();
    std::vector<float> expected = FloatsFromHexLine(Lines(limit.Output()).at(0));
    ASSERT_EQ(expected.size(), size_t(n));
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(s.OL[i], expected[i]) << i;
  }
}

TEST(MAudioPluginProcess, InPlaceBlocksFadeAgainstTheUntouchedInput)
{
  // The private copy of an in-place block's input comes from set-up's scratch up to the host maximum (1024) and from
  // pooled scratch beyond it; either way the bypass fade mixes the untouched input, exactly as with separate buffers.
  for (int n : {512, 2000})
  {
    Fixture separate(44100.0);
    Fixture inPlace(44100.0);
    for (Fixture* f : {&separate, &inPlace})
    {
      f->Plugin.Gain = 0.25f;
      f->Setup();
      f->Plugin.Bypass.SetState(1);
    }
    Stereo a(n);
    Stereo b(n);
    a.L = b.L = Ramp(n);
    a.R = b.R = Ramp(n, -0.5f);
    MMIDIState const transport;
    separate.Plugin.Full_Process(a.in(), a.out(), n, transport);
    inPlace.Plugin.Full_Process(b.in(), b.in(), n, transport);
    ASSERT_LT(separate.Plugin.BypassCrossfade, 1.0f) << n; // still fading: the dry input was read to the end
    for (int i = 0; i < n; ++i)
    {
      ASSERT_EQ(b.L[i], a.OL[i]) << n << " " << i;
      ASSERT_EQ(b.R[i], a.OR[i]) << n << " " << i;
    }
  }
}

TEST(MAudioPluginProcess, SurroundCopiesItsInputsOnlyWhereAnInputIsAlsoAnOutput)
{
  // Surround repacks pointers without rewriting inputs: separate buffers need no private copy. Where an output is
  // also an input, the copy keeps that input for the plug-in and the bypass fade. Four channels, and a stereo bus
  // (a grid's usual module, tested on a path of its own) with each of its outputs on each of its inputs.
  auto run = [](int channels, int aliasOut, int aliasIn) {
    Fixture f(44100.0, channels);
    f.Plugin.ChannelMode = MChannelMode::Surround;
    f.Plugin.Gain = 0.25f;
    f.Setup();
    EXPECT_EQ(f.Plugin.EffectiveChannelMode, MChannelMode::Surround);
    f.Plugin.Bypass.SetState(1);
    int const n = 256;
    auto const count = static_cast<std::size_t>(channels);
    std::vector<std::vector<float>> in(count);
    std::vector<std::vector<float>> out(count, std::vector<float>(n));
    float* inp[4];
    float* outp[4];
    for (int c = 0; c < channels; ++c)
    {
      in[std::size_t(c)] = Ramp(n, 1.0f - 0.3f * float(c));
      inp[c] = in[std::size_t(c)].data();
      outp[c] = out[std::size_t(c)].data();
    }
    if (aliasOut >= 0)
      outp[aliasOut] = inp[aliasIn];
    f.Plugin.Full_Process(inp, outp, n, MMIDIState());
    std::vector<std::vector<float>> got;
    for (int c = 0; c < channels; ++c)
      got.emplace_back(outp[c], outp[c] + n);
    return got;
  };
  struct Case
  {
    int channels, aliasOut, aliasIn;
  };
  for (Case const c : {Case{4, 0, 1}, Case{2, 0, 0}, Case{2, 0, 1}, Case{2, 1, 0}, Case{2, 1, 1}})
  {
    auto const separate = run(c.channels, -1, 0);
    auto const aliased = run(c.channels, c.aliasOut, c.aliasIn);
    for (int ch = 0; ch < c.channels; ++ch)
      for (int i = 0; i < 256; ++i)
        ASSERT_EQ(aliased[std::size_t(ch)][std::size_t(i)], separate[std::size_t(ch)][std::size_t(i)])
            << c.channels << " channels, output " << c.aliasOut << " on input " << c.aliasIn << ": " << ch << " " << i;
    // The fade is under way, so the outputs mix the dry input and the processed quarter.
    EXPECT_NE(separate[1][200], Ramp(256, 0.7f)[200]);
    EXPECT_NE(separate[1][200], 0.25f * Ramp(256, 0.7f)[200]);
  }
}

// ---- Edge blocks -------------------------------------------------------------------------------------------------

TEST(MAudioPluginProcess, ZeroLengthMonoAndOversampledBlocks)
{
  {
    Fixture f;
    f.Setup();
    Stereo s(8);
    f.Interface.ProcessAudio(s.in(), s.out(), 0);
    f.Plugin.Full_Process(s.in(), s.out(), 0, f.Interface.Transport);
    EXPECT_TRUE(f.Plugin.Pieces.empty()) << "a block of no samples runs no piece";
  }
  {
    // A mono host (A = 1) on a stereo-capable plug-in: one channel processed, the second slot never touched.
    Fixture f(48000.0, 1);
    f.Plugin.Gain = 2.0f;
    f.Setup();
    EXPECT_EQ(f.Plugin.ProcessingChannels, 1);
    int const n = 32;
    std::vector<float> in = Ramp(n), out(n);
    float* inp[2] = {in.data(), nullptr};
    float* outp[2] = {out.data(), nullptr};
    f.Interface.ProcessAudio(inp, outp, n);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(out[i], 2.0f * in[i]);
  }
  {
    // Oversampling by 4: the pieces run at the processing rate, cut at its maximum block.
    Fixture f;
    f.Plugin.OversamplingNormal.Value.SetIndex(3);
    f.Setup();
    ASSERT_EQ(f.Plugin.OversamplingFactor, 4);
    ASSERT_NE(f.Plugin.GetOversampling(), nullptr);
    int const n = 512;
    Stereo s(n);
    s.L = Ramp(n, 0.5f);
    f.Interface.ProcessAudio(s.in(), s.out(), n);
    EXPECT_EQ(f.Plugin.Pieces, (std::vector<int>{1024, 1024}));
    // The linear-phase filters delay the signal; after a few blocks it comes back.
    double energy = 0;
    for (int b = 0; b < 6; ++b)
    {
      f.Interface.ProcessAudio(s.in(), s.out(), n);
      for (float x : s.OL)
        energy += double(x) * x;
    }
    EXPECT_GT(energy, 1.0) << "the up- and down-sampled signal comes back";
  }
}

// ---- Real time ---------------------------------------------------------------------------------------------------

TEST(MAudioPluginProcess, SteadyBlocksWithMIDIAndHostAutomationAllocateNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Fixture f;
  AutomationTesting::ValueParameter level;
  f.Plugin.Extra.push_back(&level);
  f.Plugin.ClearParameters();
  f.Plugin.InitializeParameters(0);
  ASSERT_EQ(f.Plugin.GetAutomationParameter(0), &level);
  f.Plugin.Limiter = true;
  f.Plugin.Latency = 16;
  f.Plugin.ChannelMode = MChannelMode::Mono;
  f.Setup();
  int const n = 256;
  Stereo s(n);
  s.L = Ramp(n);
  s.R = Ramp(n, 0.3f);
  char on[4] = {char(0x90), 60, 100, 0};
  char off[4] = {char(0x80), 60, 0, 0};
  for (int warm = 0; warm < 4; ++warm)
  {
    f.Plugin.ScheduleMIDIEvent(10, on);
    f.Interface.ProcessAudio(s.in(), s.out(), n);
  }
  // The test plug-in's own records must not count.
  f.Plugin.Pieces.reserve(f.Plugin.Pieces.size() + 20000);
  f.Plugin.PieceSamplePositions.reserve(f.Plugin.PieceSamplePositions.size() + 20000);
  f.Plugin.Notes.reserve(f.Plugin.Notes.size() + 4000);
  f.Plugin.NotesAtPiece.reserve(f.Plugin.NotesAtPiece.size() + 4000);
  MAllocationCounter counter;
  for (int b = 0; b < 1000; ++b)
  {
    f.Plugin.ScheduleMIDIEvent(b % 200, b % 2 ? on : off);
    f.Plugin.ScheduleMIDIEvent(b % 200, off);
    f.Plugin.ProcessHostAutomationRequest(b % 250, 0, (b % 10) / 10.0);
    f.Plugin.ProcessHostAutomationRequest(MAudioPluginBase::EndOfBlockOffset, 0, 0.5);
    f.Plugin.Bypass.SetState(b % 300 == 0 ? 1 : 0);
    f.Interface.ProcessAudio(s.in(), s.out(), n);
  }
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_GT(level.processingWrites, 1000) << "the automation ran";
}

// ---- Latency report countdown and editor requests ----------------------------------------------------------------

TEST(MAudioPluginProcess, AnExpiredLatencyCountdownOnlyRequestsTheReport)
{
  Fixture f;
  f.Setup();
  Stereo s(64);
  f.Plugin.LatencyReportCountdown = 100;
  f.Interface.ProcessAudio(s.in(), s.out(), 64);
  EXPECT_EQ(f.Plugin.LatencyReportCountdown, 36);
  EXPECT_FALSE(f.Plugin.IsDeferredLatencyReportRequested());
  f.Interface.ProcessAudio(s.in(), s.out(), 64);
  EXPECT_LT(f.Plugin.LatencyReportCountdown, 0);
  EXPECT_TRUE(f.Plugin.IsDeferredLatencyReportRequested()) << "the interface's timer reports on the main thread";
}

TEST(MAudioPluginProcess, ProcessUpdateServesTheEditorRequestBits)
{
  struct Editor : TestPlugin
  {
    void InitializeEditor() override
    {
      ++initialized;
      if (raiseAgain)
        RequestEditor(InvalidateEditorRequest);
    }
    void InvalidateEditor() override { ++invalidated; }
    int initialized = 0;
    int invalidated = 0;
    bool raiseAgain = false;
  } p;
  p.RequestEditor(MAudioPlugin::InvalidateEditorRequest);
  p.OnTimer();
  EXPECT_EQ(p.invalidated, 0) << "no editor window shown: the timer leaves the requests";
  p.SetPluginWindowDisplayed(1);
  p.OnTimer();
  EXPECT_EQ(p.invalidated, 1);
  p.RequestEditor(MAudioPlugin::InitializeEditorRequest | MAudioPlugin::InvalidateEditorRequest);
  p.ProcessUpdate();
  EXPECT_EQ(p.initialized, 1);
  EXPECT_EQ(p.invalidated, 1) << "initialising clears both bits";
  p.raiseAgain = true;
  p.RequestEditor(MAudioPlugin::InitializeEditorRequest);
  p.ProcessUpdate();
  EXPECT_EQ(p.initialized, 2);
  EXPECT_EQ(p.invalidated, 2) << "an invalidation raised while initialising is served in the same call";
  p.ProcessUpdate();
  EXPECT_EQ(p.invalidated, 2);
}

// ---- Analyzers, gain control without inputs, slot bounds -----------------------------------------------------

TEST(MAudioPluginProcess, CapturedSamplesFeedTheSlotsWithinWhatTheRecordHolds)
{
  struct Analyzer : MSpectralAnalyzerSlot
  {
    void Process(float** a, float**, float**, int n, int channels) override
    {
      calls.push_back({n, channels});
      first = a[0][0];
    }
    std::vector<std::pair<int, int>> calls;
    float first = 0;
  } analyzer;
  struct Tuner : MPolyTunerViewWithProcessors
  {
    void UpdateFrequencies() override {}
    void InitializeTuners(double) override {}
    void Process(float*, int n) override { counts.push_back(n); }
    std::vector<int> counts;
  } tuner;
  Fixture f;
  f.Setup();
  MAudioPlugin::MCustomPluginData data;
  data.Analyzers[2] = &analyzer;
  data.Tuners[5] = &tuner;
  f.Plugin.CustomData = &data;
  MPluginShared& root = f.Plugin.GetRootRecord();
  root.Captures = std::make_unique<MPluginCaptureRecord[]>(MPluginShared::CaptureRecordCount);
  MPluginCaptureRecord& a = root.Captures[2];
  a.Channels.SetCount(2, true);
  a.Channels.GetItem(0).SetCountZeroIfChanged(100);
  a.Channels.GetItem(1).SetCountZeroIfChanged(40);
  a.Channels.GetItem(0)[0] = 0.5f;
  a.SampleCount = 80; // more than the second buffer holds
  MPluginCaptureRecord& t = root.Captures[5];
  t.Channels.SetCount(1, true); // one channel only, though the plug-in processes two
  t.Channels.GetItem(0).SetCountZeroIfChanged(64);
  t.SampleCount = 64;
  root.Captures[7].SampleCount = 9; // a slot without analyzer or view is left alone
  Stereo s(32);
  f.Interface.ProcessAudio(s.in(), s.out(), 32);
  ASSERT_EQ(analyzer.calls.size(), 1u);
  EXPECT_EQ(analyzer.calls[0], (std::pair<int, int>{40, 2}));
  EXPECT_EQ(analyzer.first, 0.5f);
  EXPECT_EQ(tuner.counts, std::vector<int>{64});
  EXPECT_EQ(a.SampleCount, 0);
  EXPECT_EQ(t.SampleCount, 0);
  EXPECT_EQ(root.Captures[7].SampleCount, 9);
  // While the editor holds the data's lock, the audio thread skips the feed rather than wait.
  a.SampleCount = 10;
  data.Lock.Enter(true, 1, false);
  std::thread audio([&] { f.Interface.ProcessAudio(s.in(), s.out(), 32); });
  audio.join();
  data.Lock.Exit(1);
  EXPECT_EQ(a.SampleCount, 10);
  f.Plugin.CustomData = nullptr;
}

// A real analyzer in the first slot, fed through the capture record with what the plug-in processes (a 1 kHz sine
// at 48 kHz): its average peaks at the display point of 1 kHz, and the audio is bit-identical to a render without it.
TEST(MAudioPluginProcess, ARealAnalyzerFedByTheChainPeaksAtItsSine)
{
  auto render = [](bool withAnalyzer, int& peak) {
    Fixture f;
    MAudioPlugin::MCustomPluginData data;
    MSpectralAnalyzerAdvancedT<float, 1024> analyzer;
    analyzer.SetAttachedEditorCount(1);
    if (withAnalyzer)
      data.Analyzers[0] = &analyzer;
    f.Plugin.CustomData = &data;
    f.Setup();
    MPluginShared& root = f.Plugin.GetRootRecord();
    root.Captures = std::make_unique<MPluginCaptureRecord[]>(MPluginShared::CaptureRecordCount);
    MPluginCaptureRecord& record = root.Captures[0];
    record.Channels.SetCount(2, true);
    int const n = 1024;
    record.Channels.GetItem(0).SetCountZeroIfChanged(n);
    record.Channels.GetItem(1).SetCountZeroIfChanged(n);
    Stereo s(n);
    std::vector<float> rendered;
    for (int block = 0; block < 48; ++block)
    {
      for (int i = 0; i < n; ++i)
      {
        float const x = float(0.5 * std::sin(2 * 3.14159265358979323846 * 1000.0 * (block * n + i) / 48000.0));
        s.L[i] = s.R[i] = x;
        record.Channels.GetItem(0)[i] = record.Channels.GetItem(1)[i] = x;
      }
      record.SampleCount = n;
      f.Interface.ProcessAudio(s.in(), s.out(), n);
      rendered.insert(rendered.end(), s.OL.begin(), s.OL.end());
      rendered.insert(rendered.end(), s.OR.begin(), s.OR.end());
    }
    peak = -1;
    if (withAnalyzer)
    {
      EXPECT_EQ(analyzer.GetAnalysisRate(), 48000.0) << "the core's set-up initialises the analyzer";
      MSpectralAnalyzerT<float, 1024>::Result r;
      analyzer.GetResults(analyzer.States[0], r, MSpectralAnalyzerBlockProcessorType::BlockProcessorAverage, 0);
      peak = int(std::max_element(r.Values, r.Values + 1024) - r.Values);
    }
    f.Plugin.CustomData = nullptr;
    return rendered;
  };
  int peak = 0, none = 0;
  std::vector<float> with = render(true, peak), without = render(false, none);
  EXPECT_NEAR(peak, 579, 1);
  ASSERT_EQ(with.size(), without.size());
  EXPECT_EQ(std::memcmp(with.data(), without.data(), with.size() * sizeof(float)), 0);
}

TEST(MAudioPluginProcess, GainControlWithoutInputsReadsAFixedInputPower)
{
  Fixture f;
  f.Plugin.InputBuses = 0;
  f.Plugin.CurrentInputBuses = 0;
  f.Plugin.AGC = true;
  f.Setup();
  ASSERT_TRUE(f.Plugin.AGCEnabled);
  float const one = 0.5f;
  f.Plugin.Constant = &one;
  Stereo s(256);
  for (int b = 0; b < 3; ++b)
    f.Interface.ProcessAudio(nullptr, s.out(), 256);
  EXPECT_EQ(f.Plugin.AutoGainControl.GetInputPower(), 0.05);
  EXPECT_FALSE(f.Plugin.Pieces.empty());
}

namespace
{
  int SlotChecks = 0;
  void CountSlotCheck(char const*) { ++SlotChecks; }
} // namespace

TEST(MAudioPluginProcess, ProcessingChannelsBeyondTheSlotsAreAbsent)
{
  Fixture f;
  f.Setup();
  // A sub-plug-in set up with more processing channels than slots per bus.
  f.Plugin.ProcessingChannels = 4;
  f.Plugin.PublishProcessingLayout();
  MDebugCheckHook previous = MSetDebugCheckHook(&CountSlotCheck);
  SlotChecks = 0;
  Stereo s(64);
  s.L = Ramp(64);
  f.Interface.ProcessAudio(s.in(), s.out(), 64); // AddressSanitizer catches any index past the two slots
  MSetDebugCheckHook(previous);
  EXPECT_EQ(SlotChecks, VH_DEBUG_CHECKS ? 1 : 0);
  EXPECT_EQ(s.OL, s.L);
}

// Outside the stereo modes the plug-in gets the caller's pointer arrays: a grid keeps them across blocks, so a
// plug-in that rewrites them is reported, and the chain itself leaves them as given in every mode.
TEST(MAudioPluginProcess, PointerArraysComeBackAsGiven)
{
  struct Case
  {
    char const* name;
    int mode;
    bool swap;
    int checks;
  };
  for (Case const& c : {Case{"plain", MChannelMode::LeftRight, false, 0}, Case{"right", MChannelMode::Right, false, 0},
                        Case{"mid/side", MChannelMode::Stereo, false, 0},
                        Case{"a plug-in swapping", MChannelMode::LeftRight, true, VH_DEBUG_CHECKS ? 1 : 0}})
  {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Plugin.ChannelMode = MChannelMode::Enum(c.mode);
    f.Setup();
    f.Plugin.SwapPointers = c.swap;
    int const n = 64;
    Stereo s(n);
    s.L = Ramp(n);
    float** in = s.in();
    float** out = s.out();
    MDebugCheckHook previous = MSetDebugCheckHook(&CountSlotCheck);
    SlotChecks = 0;
    f.Plugin.Full_Process(in, out, n, MMIDIState());
    MSetDebugCheckHook(previous);
    EXPECT_EQ(SlotChecks, c.checks);
    EXPECT_EQ(in[0], s.L.data());
    EXPECT_EQ(in[1], s.R.data());
    if (!c.swap)
    {
      EXPECT_EQ(out[0], s.OL.data());
      EXPECT_EQ(out[1], s.OR.data());
    }
  }
}

TEST(MAudioPluginProcess, APluginWithoutInputsReturnsFromBypass)
{
  Fixture f(1000.0);
  f.Plugin.InputBuses = 0;
  f.Plugin.CurrentInputBuses = 0;
  f.Plugin.SleepOnSilence = false; // a silent generator without inputs would otherwise sleep until MIDI comes
  f.Setup();
  float const level = 0.25f;
  f.Plugin.Constant = &level;
  Stereo s(20);
  f.Plugin.Bypass.SetState(1);
  for (int b = 0; b < 4; ++b)
    f.Interface.ProcessAudio(nullptr, s.out(), 20);
  EXPECT_EQ(s.OL[19], 0.0f) << "bypassed: silence";
  f.Plugin.Bypass.SetState(0);
  for (int b = 0; b < 4; ++b)
    f.Interface.ProcessAudio(nullptr, s.out(), 20);
  EXPECT_EQ(s.OL[19], 0.25f) << "the fade back ends after 50 ms";
  EXPECT_EQ(f.Plugin.BypassCrossfade, 1.0f);
}

TEST(MAudioPluginProcess, CeilingClampsTheFirstBusAndAsleepTheBlockIsStillPrepared)
{
  Fixture f;
  f.Plugin.Ceiling = 0.5;
  f.Plugin.Gain = 3.0f;
  f.Setup();
  Stereo s(64);
  s.L = Ramp(64);
  s.R = Ramp(64, -1.0f);
  f.Interface.ProcessAudio(s.in(), s.out(), 64);
  for (int i = 0; i < 64; ++i)
  {
    ASSERT_EQ(s.OL[i], std::clamp(3.0f * s.L[i], -0.5f, 0.5f)) << i;
    ASSERT_EQ(s.OR[i], std::clamp(3.0f * s.R[i], -0.5f, 0.5f)) << i;
  }

  // Asleep, outputs are cleared and the plug-in does not run, but the block's preparation does.
  Fixture g;
  g.Setup();
  g.Plugin.Sleeping = 1;
  Stereo quiet(64);
  int const before = g.Plugin.Preparations;
  g.Interface.ProcessAudio(quiet.in(), quiet.out(), 64);
  EXPECT_TRUE(g.Plugin.Pieces.empty());
  EXPECT_EQ(g.Plugin.Preparations, before + 1);
}

TEST(MAudioPluginProcess, WhileSetupHoldsTheBusyLockAPluginWithoutInputsIsSilent)
{
  Fixture f;
  f.Plugin.InputBuses = 0;
  f.Plugin.CurrentInputBuses = 0;
  f.Setup();
  float const level = 0.75f;
  f.Plugin.Constant = &level;
  Stereo s(64);
  std::fill(s.OL.begin(), s.OL.end(), 9.0f);
  MLockerT<1> busy(f.Plugin.GetBusyLock(), true, 1);
  std::thread audio([&] { f.Interface.ProcessAudio(nullptr, s.out(), 64); });
  audio.join();
  EXPECT_TRUE(f.Plugin.Pieces.empty());
  for (float x : s.OL)
    ASSERT_EQ(x, 0.0f);
}
