// The spectral module base: the framing at the sample rates and settings users meet, an identity frame function
// giving the input delayed by N at the plain and a staggered schedule (numpy's STFT and overlap-add as the oracle),
// mid/side on and off, a mono plug-in, the spectral settings panel and a "Buffer size" edit setting the plug-in up
// again with a latency notice.

#include "modules/spectral/MAudioPluginSpectral.h"

#include "kernel/events/MEvent.h"
#include "modules/ModuleTestSupport.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
  using ModuleTest::Text;

  /// A module whose frames pass unchanged.
  class IdentityModule : public MAudioPlugin, public MAudioPluginSpectralBaseMethods
  {
  public:
    explicit IdentityModule(MPluginCreateParams const& params) : MAudioPlugin(params)
    {
      InitializePluginID(MStringT<60>("MIdentity"), MStringT<60>("Test"));
    }
    // Runs once per block of samples the spectral wrapper hands down, not once per host block. It
    // touches only BaseChannelCount channels, so a mono set-up leaves the second pointer alone.
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      ++Frames;
      for (int c = 0; c < BaseChannelCount; ++c)
        std::copy(in[c], in[c] + n, out[c]);
    }
    void SetupBasicPlugin() override
    {
      // The copies are taken during the call, so they hold what the wrapper had written by then.
      // Were the frame fields written after the module's set-up, the copies would be 0 or those of
      // the previous set-up.
      ++Setups;
      SeenFrameSize = SpectralFrameSize;
      SeenHop = SpectralHop;
    }
    int Frames = 0;
    int Setups = 0;
    int SeenFrameSize = 0;
    int SeenHop = 0;
  };

  using Spectral = MAudioPluginSpectralT<IdentityModule, 0, 11, 25>;

  struct Plugin
  {
    // Declared before p, whose initializer takes it: members are constructed in declaration order.
    MPluginCreateParams params{"ModularTest", ""};
    Spectral p{params};
    explicit Plugin(int channels = 2, double rate = 48000.0, int stagger = 0)
    {
      // The rate, channel count, block limit and stagger are in place before SetupBasicPlugin,
      // which derives the framing and the start offset from them. A later change of SampleRate
      // takes effect only with another set-up.
      p.InitializePlugin();
      p.ChannelsPerBus = 2;
      p.BaseChannelCount = channels;
      p.SampleRate = rate;
      p.HostMaxBlockSize = 512;
      p.StaggerIndex = stagger;
      p.SetupBasicPlugin();
    }
  };

  /// Two channels of n samples: two sines and a little noise-like sequence.
  std::vector<std::vector<float>> Signal(int n)
  {
    std::vector<std::vector<float>> x(2, std::vector<float>(std::size_t(n)));
    for (int i = 0; i < n; ++i)
    {
      // The product is reduced before the sine, so the phase jumps about: i = 40 gives 1600 % 977
      // = 623. i * i stays within int up to i = 46340, far above the lengths used here.
      x[0][std::size_t(i)] = 0.5f * std::sin(0.031f * float(i)) + 0.1f * std::sin(1.7f * float(i * i % 977));
      x[1][std::size_t(i)] = 0.4f * std::sin(0.0123f * float(i) + 1.0f) - 0.2f * std::cos(0.5f * float(i));
    }
    return x;
  }

  /// The plug-in run over x in blocks of `block` samples.
  std::vector<std::vector<float>> RunBlocks(Spectral& p, std::vector<std::vector<float>> const& x, int block)
  {
    int const n = int(x[0].size());
    // Filled with 9, which the signal (at most 0.6 in size) can't reach, so an output sample that
    // was never written fails the comparison.
    std::vector<std::vector<float>> y(x.size(), std::vector<float>(std::size_t(n), 9.0f));
    for (int at = 0; at < n; at += block)
    {
      // The last block may be shorter: 9000 samples in blocks of 256 end with one of 40.
      int const m = std::min(block, n - at);
      float* in[2] = {const_cast<float*>(x[0].data()) + at, const_cast<float*>(x[1].data()) + at};
      float* out[2] = {y[0].data() + at, y[1].data() + at};
      p.ProcessBasicPlugin(in, out, m);
    }
    return y;
  }

  /// numpy's STFT of the channel (periodic Hann frames ending H − s, 2H − s, … samples in), the identity, the
  /// inverse transforms overlap-added at the frame ends with gain H / sum(window) and read N samples later.
  std::vector<float> NumPyIdentity(std::vector<float> const& x, int n, int hop, int start)
  {
    // With N zeros in front, xp[t:t + N] is the N input samples before time t. Its first sample,
    // x[t - N], is added at y[t], so the delay of N is already in y; the zeros put before y in the
    // last line are sliced off again. For N = 2048 and H = 512 the overlapping windows sum to 2
    // and the gain is 512 / 1024, which makes 1.
    return MNumPyFloats::NumPy(
        "x = a[0]; N, H, s = int(a[1][0]), int(a[1][1]), int(a[1][2])\n"
        "w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N) / N)\n"
        "L = len(x); y = np.zeros(L + 2 * N)\n"
        "xp = np.concatenate([np.zeros(N), x])\n"
        "t = H - s\n"
        "while t <= L:\n"
        "    frame = xp[t:t + N] * w\n"
        "    y[t + N - N:t + N] += np.fft.irfft(np.fft.rfft(frame), N) * H / w.sum()\n"
        "    t += H\n"
        "r = np.concatenate([np.zeros(N), y])[N:N + L]\n",
        {x, {float(n), float(hop), float(start)}});
  }
} // namespace

TEST(MSpectralFraming, FrameSizeOverlapHopAndRateAtTheRatesUsersMeet)
{
  struct Case
  {
    double rate;
    int exponent;
    double resolution;
    int frame;
    double overlap;
    int hop;
    double frameRate;
  };
  // In these rows the hop is the smaller of a quarter frame and resolution × rate. At 48000 with
  // 0.001 that is 48 samples, an overlap of 1 - 48 / 2048 = 0.9765625; with 0.025 it would be
  // 1200, so the quarter frame of 512 stands. The frame rate is rate / hop rounded to a whole
  // number: 48000 / 512 = 93.75 gives 94. The frame length follows the rate too, so 2^11 becomes
  // 4096 at 96000 and 1024 at 32000.
  for (Case c : {Case{44100, 11, 0.025, 2048, 0.75, 512, 86}, Case{48000, 11, 0.025, 2048, 0.75, 512, 94},
                 Case{88200, 11, 0.025, 4096, 0.75, 1024, 86}, Case{96000, 11, 0.025, 4096, 0.75, 1024, 94},
                 Case{32000, 11, 0.025, 1024, 0.75, 256, 125}, Case{36000, 11, 0.025, 1024, 0.75, 256, 141},
                 Case{192000, 14, 0.025, 65536, 0.92675781250, 4800, 40}, Case{44100, 8, 0.025, 256, 0.75, 64, 689},
                 Case{48000, 11, 0.001, 2048, 0.9765625, 48, 1000}, Case{48000, 8, 0.1, 256, 0.75, 64, 750}})
  {
    MSpectralFraming const f = MSpectralFraming::Compute(c.rate, c.exponent, c.resolution);
    EXPECT_EQ(f.FrameSize, c.frame) << c.rate << " " << c.exponent;
    EXPECT_NEAR(f.Overlap, c.overlap, 1e-12) << c.rate << " " << c.exponent << " " << c.resolution;
    EXPECT_EQ(f.Hop, c.hop) << c.rate << " " << c.exponent << " " << c.resolution;
    EXPECT_EQ(f.FrameRate, c.frameRate) << c.rate << " " << c.exponent << " " << c.resolution;
  }
  // Offsets go in eighths of the hop and wrap after eight: index 3 gives 3 × 64 = 192 and index 9
  // acts as 1, giving 64. A hop of 48 gives 32 for index 5, not the plain 5 × 48 / 8 = 30.
  EXPECT_EQ(MSpectralStagger::StartOffset(0, 512), 0);
  EXPECT_EQ(MSpectralStagger::StartOffset(3, 512), 192);
  EXPECT_EQ(MSpectralStagger::StartOffset(9, 512), 64);
  EXPECT_EQ(MSpectralStagger::StartOffset(5, 48), 32);
}

TEST(MAudioPluginSpectral, SetUpWritesTheFrameFieldsBeforeTheModuleAndReportsTheLatency)
{
  MPluginCreateParams params{"ModularTest", ""};
  Spectral fresh{params};
  EXPECT_EQ(fresh.SpectralFrameSize, 0);
  EXPECT_EQ(fresh.SpectralHop, 0);
  EXPECT_EQ(fresh.SpectralOverlap, 0.0);
  EXPECT_EQ(fresh.SpectralFrameRate, 0.0);

  Plugin f;
  EXPECT_EQ(f.p.SeenFrameSize, 2048);
  EXPECT_EQ(f.p.SeenHop, 512);
  EXPECT_EQ(f.p.SpectralOverlap, 0.75);
  EXPECT_EQ(f.p.SpectralFrameRate, 94.0);
  EXPECT_EQ(f.p.GetLatency(), 2048);
  // The new rate alone changes nothing; the set-up after it doubles frame, hop and latency.
  f.p.SampleRate = 96000.0;
  f.p.SetupBasicPlugin();
  EXPECT_EQ(f.p.GetLatency(), 4096);
  EXPECT_EQ(f.p.SeenHop, 1024);
}

TEST(MAudioPluginSpectral, SpectralSettingsPanelAfterTheModulesParameters)
{
  Plugin f;
  Spectral& p = f.p;
  int const n = p.GetParameterCount();
  // The checks below count back from the end, whatever number of parameters the base class
  // registers first, so fewer than four must stop the test here.
  ASSERT_GE(n, 4);
  EXPECT_EQ(p.GetParameter(n - 4), &p.SpectralSettingsGroup);
  EXPECT_EQ(p.GetParameter(n - 3), &p.BufferSize);
  EXPECT_EQ(p.GetParameter(n - 2), &p.Resolution);
  EXPECT_EQ(p.GetParameter(n - 1), &p.MidSide);
  EXPECT_EQ(Text(p.SpectralSettingsGroup.ID), "SpectralSettings");
  EXPECT_EQ(Text(p.BufferSize.ID), "FFTSize");
  EXPECT_EQ(Text(p.Resolution.ID), "Resolution");
  EXPECT_EQ(Text(p.MidSide.ID), "MS");
  EXPECT_EQ(Text(p.MidSide.Name), "M/S processing");
  EXPECT_EQ(p.BufferSize.Value.GetMinimum(), 8);
  EXPECT_EQ(p.BufferSize.Value.GetMaximum(), 14);
  // The defaults 11 and 0.025 agree with the 11 and 25 in the Spectral alias.
  EXPECT_EQ(p.BufferSize.Value.GetValue(), 11);
  EXPECT_DOUBLE_EQ(p.Resolution.GetEditedValue(), 0.025);
  EXPECT_DOUBLE_EQ(p.Resolution.Value.GetMinimum(), 0.001);
  EXPECT_DOUBLE_EQ(p.Resolution.Value.GetMaximum(), 0.1);
  EXPECT_TRUE(p.BufferSize.HasFlag(MParameter::Stepped));
  EXPECT_TRUE(p.Resolution.HasFlag(MParameter::Stepped));
  EXPECT_EQ(p.MidSide.GetState(), 0);
  EXPECT_EQ(p.SpectralSettingsGroup.PresentationBytes[0], 127);
  EXPECT_EQ(p.SpectralSettingsGroup.PresentationBytes[2], 50);
}

TEST(MAudioPluginSpectral, IdentityFramesGiveTheInputDelayedByNAtAnyStartOffset)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  int const length = 9000;
  auto const x = Signal(length);
  for (int stagger : {0, 3, 7})
    for (int block : {1, 64, 256, 1000})
    {
      Plugin f(2, 48000.0, stagger);
      int const start = MSpectralStagger::StartOffset(stagger, 512);
      // The buffer starts as if the overlap and the offset had already arrived. Stagger 3 gives
      // 1536 + 192 = 1728 of 2048, so the first frame is complete after 320 samples, the H - s at
      // which the oracle starts.
      EXPECT_EQ(f.p.FFTProcessor.GetFill(), f.p.FFTProcessor.GetOverlap() + start);
      auto const y = RunBlocks(f.p, x, block);
      for (int c = 0; c < 2; ++c)
      {
        // Exactly the input N samples later.
        for (int i = 0; i < length; ++i)
          ASSERT_NEAR(y[std::size_t(c)][std::size_t(i)], i < 2048 ? 0.0f : x[std::size_t(c)][std::size_t(i - 2048)],
                      2e-6)
              << "stagger " << stagger << " block " << block << " channel " << c << " sample " << i;
        // The oracle has no notion of blocks, so one block size per stagger is enough; the other
        // sizes are held to the same delayed input above.
        if (block == 256)
          MNumPyFloats::ExpectClose(y[std::size_t(c)], NumPyIdentity(x[std::size_t(c)], 2048, 512, start), 2e-6,
                                    "numpy STFT");
      }
    }
}

TEST(MAudioPluginSpectral, MidSideOnOrOffPassesTheSignalAndAMonoPluginIgnoresIt)
{
  int const length = 6000;
  auto const x = Signal(length);
  Plugin plain;
  auto const reference = RunBlocks(plain.p, x, 128);
  Plugin ms;
  // Set after the set-up and without another one: the switch acts on the running plug-in.
  ms.p.MidSide.SetState(1);
  auto const y = RunBlocks(ms.p, x, 128);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < length; ++i)
      ASSERT_NEAR(y[std::size_t(c)][std::size_t(i)], reference[std::size_t(c)][std::size_t(i)], 3e-6) << c << " " << i;
  // A block longer than the limit set up for goes through in pieces.
  Plugin longBlocks;
  // Blocks of 3000 against the HostMaxBlockSize of 512 from the fixture.
  longBlocks.p.MidSide.SetState(1);
  auto const z = RunBlocks(longBlocks.p, x, 3000);
  for (int i = 0; i < length; ++i)
    ASSERT_NEAR(z[0][std::size_t(i)], reference[0][std::size_t(i)], 3e-6) << i;

  // One channel: the second buffer is never read or written.
  Plugin mono(1);
  mono.p.MidSide.SetState(1);
  std::vector<float> in(4096), out(4096, 0.0f), poison(4096, 5.0f);
  for (int i = 0; i < 4096; ++i)
    in[std::size_t(i)] = std::sin(0.05f * float(i));
  // The null input makes a read of the second channel crash, and the poison value shows a write to
  // the second output.
  float* ins[2] = {in.data(), nullptr};
  float* outs[2] = {out.data(), poison.data()};
  mono.p.ProcessBasicPlugin(ins, outs, 4096);
  for (int i = 2048; i < 4096; ++i)
    ASSERT_NEAR(out[std::size_t(i)], in[std::size_t(i - 2048)], 2e-6) << i;
  EXPECT_EQ(poison[0], 5.0f);
}

TEST(MAudioPluginSpectral, BufferSizeEditSetsUpAgainAndAnnouncesTheLatency)
{
  // Declared before the plug-in, so it is destroyed after it and the pointer given to
  // OnLatencyChange stays valid for the plug-in's whole life.
  struct Counter : MEventTarget
  {
    int calls = 0;
    void On(MOnNotifyParams&) { ++calls; }
  } latency;
  Plugin f;
  Spectral& p = f.p;
  p.HostSampleRate = 48000.0;
  p.OnLatencyChange.Add(&latency, &Counter::On);
  // Runs what construction and set-up may have queued, so that the two counts below are a settled
  // baseline.
  MEventProcessor::Global.ExecuteEvents();
  int const setups = p.Setups;
  int const notices = latency.calls;
  EXPECT_TRUE(p.BufferSize.SetParameterEdited(p.BufferSize.Value.ValueToRatio(12)));
  EXPECT_EQ(p.Setups, setups) << "set up from the queue, not the editing call";
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(p.Setups, setups + 1);
  EXPECT_EQ(p.GetLatency(), 4096);
  EXPECT_EQ(p.SeenFrameSize, 4096);
  // At least one more notice, as the number sent for one change is not fixed here.
  EXPECT_GE(latency.calls, notices + 1);

  // "Resolution" too, from the queue: 1 ms is a hop of 48 samples at any frame size.
  int const before = p.Setups;
  // The edited and the processing value are both set before the queue runs, and together they lead
  // to a single set-up.
  p.Resolution.SetParameterEdited(p.Resolution.Value.ValueToRatio(0.001));
  p.Resolution.SetParameterProcessing(p.Resolution.Value.ValueToRatio(0.001));
  EXPECT_EQ(p.Setups, before);
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(p.Setups, before + 1);
  EXPECT_EQ(p.SeenHop, 48);
}

TEST(MAudioPluginSpectral, InPlaceBuffersGiveWhatSeparateOnesGive)
{
  // Hosts and the grid process in place; a staggered instance delivers a frame's output before it has read the
  // block's later input, so the inputs are copied first (separate buffers are read where they are). Crossed, each
  // channel's output goes over the other channel's input.
  int const length = 7000;
  auto const x = Signal(length);
  for (bool crossed : {false, true})
    for (bool ms : {false, true})
      for (int block : {300, 2048})
      {
        // Stagger 5 gives an offset of 320, so the first frame is complete after 192 samples. In a
        // block of 300 its output is due while 108 input samples are still unread, and writing it
        // in place would destroy them without the copy.
        Plugin separate(2, 48000.0, 5);
        separate.p.MidSide.SetState(ms ? 1 : 0);
        auto const reference = RunBlocks(separate.p, x, block);
        Plugin inPlace(2, 48000.0, 5);
        inPlace.p.MidSide.SetState(ms ? 1 : 0);
        auto y = x;
        for (int at = 0; at < length; at += block)
        {
          int const m = std::min(block, length - at);
          float* in[2] = {y[0].data() + at, y[1].data() + at};
          // Crossed, out[0] is the memory of in[1] and the reverse, so the result of channel c is
          // found in y[1 - c] below.
          float* out[2] = {in[crossed ? 1 : 0], in[crossed ? 0 : 1]};
          inPlace.p.ProcessBasicPlugin(in, out, m);
        }
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < length; ++i)
            ASSERT_EQ(y[std::size_t(crossed ? 1 - c : c)][std::size_t(i)], reference[std::size_t(c)][std::size_t(i)])
                << "crossed " << crossed << " ms " << ms << " block " << block << " channel " << c << " sample " << i;
      }
}

TEST(MAudioPluginSpectral, BlocksAllocateNothing)
{
  // Without a working counter the zero at the end would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Plugin f;
  f.p.MidSide.SetState(1);
  auto const x = Signal(4096);
  std::vector<std::vector<float>> y(2, std::vector<float>(4096));
  float* in[2] = {const_cast<float*>(x[0].data()), const_cast<float*>(x[1].data())};
  float* out[2] = {y[0].data(), y[1].data()};
  // One block runs before the counter exists, so allocations on first use are not counted.
  f.p.ProcessBasicPlugin(in, out, 512);
  MAllocationCounter counter;
  // With a hop of 512 and no stagger each of these blocks completes a frame, so the transforms and
  // the module's call are counted as well.
  for (int k = 0; k < 7; ++k)
    f.p.ProcessBasicPlugin(in, out, 512);
  // Switching the mode between blocks must not allocate either.
  f.p.MidSide.SetState(0);
  f.p.ProcessBasicPlugin(in, out, 512);
  EXPECT_EQ(counter.GetCount(), 0);
}
