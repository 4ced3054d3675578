// The side-chain preprocessor: which stages run for which settings, the three-phase rectifier's level, the
// equalizer's design on the audio thread without waiting, the stored form both ways, and allocation-free blocks.
#include "audio/dynamics/MDynamicsProcessorPreprocessor.h"

#include "audio/scratch/MScratchArray.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/threads/MLock.h"
#include "runtime/MModule.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
  // Each phase is computed from the index in double precision, so no error builds up along the
  // signal, and it starts at zero; n must not be negative.
  std::vector<float> Sine(double hz, double rate, int n, float amplitude = 1)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = amplitude * float(std::sin(2 * std::numbers::pi * hz * i / rate));
    return x;
  }
}

TEST(MDynamicsProcessorPreprocessor, DefaultsCopyAndTheSideChainFiltersRunOnlyAwayFromTheirDefaults)
{
  MDynamicsProcessorPreprocessor pre;
  pre.Reset(44100);
  EXPECT_FALSE(pre.IsEnabled());
  MDynamicsProcessorPreprocessor::State state;
  pre.ResetState(state);
  std::vector<float> in = {0.5f, -1, 2}, out(3);
  pre.ProcessSamples(state, in.data(), out.data(), 3, 1);
  EXPECT_EQ(out, in);

  // Each row sets the two limits and the stages expected to run. The rows place the switching
  // points: 20.5 Hz still counts as the low default while 21 Hz turns the high-pass on, and
  // 20000.9 Hz still counts as the high default while 19000 Hz turns the low-pass on. A high limit
  // above 20000 needs no filter, and the last row shows the enable switch overriding both limits.
  struct Case
  {
    bool enabled;
    double minF, maxF;
    bool highPass, lowPass;
  };
  Case const cases[] = {
      {true, 20.5, 20000, false, false}, {true, 21, 20000, true, false},    {true, 20, 19000, false, true},
      {true, 20, 23000, false, false},   {true, 20, 20000.9, false, false}, {false, 100, 5000, false, false},
  };
  for (Case const& c : cases)
  {
    pre.EnabledSideChain = c.enabled;
    pre.SideChainMinF = c.minF;
    pre.SideChainMaxF = c.maxF;
    // The active flags are compared only after Initialize, which takes the new fields in. The gain
    // and the other stages stay at their defaults throughout, so IsEnabled can follow the two
    // filter flags alone.
    pre.Initialize(44100);
    EXPECT_EQ(pre.highPassActive, c.highPass) << c.minF << " " << c.maxF;
    EXPECT_EQ(pre.lowPassActive, c.lowPass) << c.minF << " " << c.maxF;
    EXPECT_EQ(pre.IsEnabled(), c.highPass || c.lowPass);
  }
  // The last row left EnabledSideChain false, so this also expects the high-pass to receive its
  // frequency and Q while it is not going to run.
  pre.SideChainMinF = 21;
  pre.Initialize(44100);
  EXPECT_EQ(pre.highPass.Frequency, 21);
  EXPECT_EQ(pre.highPass.Q, 0.5);

  // At 8 kHz the top weighting section passes its input; the others are designed.
  pre.Reset(8000);
  EXPECT_EQ(pre.psychoAcousticFilter.Filters[3].B0, 1.0);
  EXPECT_EQ(pre.psychoAcousticFilter.Filters[3].A1, 0.0);
  EXPECT_NE(pre.psychoAcousticFilter.Filters[2].A1, 0.0);
}

TEST(MDynamicsProcessorPreprocessor, GainThreePhaseAndStageOrder)
{
  MDynamicsProcessorPreprocessor pre;
  pre.Reset(44100);
  MDynamicsProcessorPreprocessor::State state;
  pre.ResetState(state);
  std::vector<float> x = Sine(1000, 44100, 4096), y(x.size());

  // No Initialize follows the change of gain: IsEnabled and ProcessSamples are expected to respond
  // to the field itself. Any gain other than 1 makes the processor count as enabled, and 0 must
  // give exact zeros.
  pre.SideChainGain = 0;
  EXPECT_TRUE(pre.IsEnabled());
  pre.ProcessSamples(state, x.data(), y.data(), 4096, 1);
  for (float v : y)
    ASSERT_EQ(v, 0);

  // The rectifier is skipped unless allowed; the gain still runs.
  pre.SideChainGain = 0.5;
  pre.ThreePhaseFiltering = true;
  pre.ProcessSamples(state, x.data(), y.data(), 4096, 0);
  // Exact equality is fair here because multiplying by 0.5 only changes the exponent of these
  // floats, so nothing is rounded.
  for (std::size_t i = 0; i < x.size(); ++i)
    ASSERT_EQ(y[i], x[i] * 0.5f);

  // The rectified analytic signal of a unit sine stays between (1 + √2)/(2√2) and its peak, about 0.924.
  pre.SideChainGain = 1;
  pre.ResetState(state);
  pre.ProcessSamples(state, x.data(), y.data(), 4096, 1);
  // The first 2000 samples are skipped so that the start-up of the filters does not count. The
  // lower bound (1 + 1.4142) / 2.8284 is about 0.854, so the limits 0.84 and 0.935 leave roughly
  // 0.01 on either side of the expected range.
  for (std::size_t i = 2000; i < y.size(); ++i)
  {
    ASSERT_GT(y[i], 0.84f) << i;
    ASSERT_LT(y[i], 0.935f) << i;
  }
  // In place gives the same.
  std::vector<float> z = x;
  // The state carries the filters' history from call to call, so it must start over here;
  // otherwise the second run would begin from the end of the first and the exact comparison would
  // fail.
  pre.ResetState(state);
  pre.ProcessSamples(state, z.data(), z.data(), 4096, 1);
  EXPECT_EQ(z, y);
}

// Two channels filtered in their own rows (in place or from other arrays) give, bit for bit, the rows of a call with
// a third channel (which runs through the four-row block), with and without the side-chain gain, in calls of any
// length; an input stored inside row 0 takes the block route and gives the same.
TEST(MDynamicsProcessorPreprocessor, TwoRowsInPlaceEqualTheFourRowBlock)
{
  constexpr int Length = 2000, Stride = 2048;
  std::mt19937 rng(9);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  // The three channels lie end to end, each Length samples long, whereas the output rows are
  // Stride apart; the two offsets must not be mixed up.
  std::vector<float> in(3 * Length);
  for (float& v : in)
    v = noise(rng);
  for (double gain : {1.0, 0.5})
    for (int layout : {0, 1, 2}) // inputs aside, in place, the second input at the end of row 0's storage
    {
      SCOPED_TRACE(testing::Message() << "gain " << gain << ", layout " << layout);
      MDynamicsProcessorPreprocessor pre;
      pre.Reset(48000);
      pre.EnabledSideChain = true;
      pre.SideChainMinF = 150;
      pre.SideChainMaxF = 6000;
      pre.SideChainGain = gain;
      pre.Initialize(48000);
      ASSERT_TRUE(pre.lowPassActive && pre.highPassActive);
      // Both sets of states start equal and are then advanced separately, so a difference in the
      // carried history shows up in later pieces as well as in the current one.
      std::vector<MDynamicsProcessorPreprocessor::State> two(2), three(3);
      for (auto* v : {&two, &three})
        for (auto& st : *v)
          pre.ResetState(st);
      std::vector<float> rows(2 * Stride, 7.0f), reference(3 * Stride, 7.0f), got(2 * Length), want(2 * Length);
      // The pieces are 1, 4, 13, 40, 121, 364 and 1093 samples, 1636 together, and a last one cut
      // from 3280 to the 364 that remain. The states are not reset between them, so the pieces
      // must join into one continuous signal.
      for (int at = 0, piece = 1; at < Length; at += piece, piece = piece * 3 + 1)
      {
        int const length = std::min(piece, Length - at);
        float const* x[3] = {in.data() + at, in.data() + Length + at, in.data() + 2 * Length + at};
        MDynamicsProcessorPreprocessor::State* s3[3] = {&three[0], &three[1], &three[2]};
        pre.ProcessRows(s3, x, reference.data(), Stride, 3, length, 1);
        std::vector<float> copy(rows.size(), 7.0f);
        // Layout 0 keeps these pointers into the separate input; the other layouts redirect one or
        // both into the output storage before the call.
        float const* y[2] = {x[0], x[1]};
        if (layout == 1)
        {
          std::copy_n(x[0], length, copy.data());
          std::copy_n(x[1], length, copy.data() + Stride);
          y[0] = copy.data();
          y[1] = copy.data() + Stride;
        }
        else if (layout == 2)
        {
          // The input is placed in the last samples of row 0. For the 1093-sample piece it starts
          // at 2048 − 1093 = 955, while row 0's output covers 0 to 1092, so the two overlap.
          // Writing row 0 in full before reading the second channel would destroy that channel's
          // input.
          std::copy_n(x[1], length, copy.data() + (Stride - length));
          y[1] = copy.data() + (Stride - length);
        }
        MDynamicsProcessorPreprocessor::State* s2[2] = {&two[0], &two[1]};
        pre.ProcessRows(s2, y, copy.data(), Stride, 2, length, 1);
        for (int r = 0; r < 2; ++r)
        {
          std::copy_n(copy.data() + r * Stride, length, got.data() + r * Length + at);
          std::copy_n(reference.data() + r * Stride, length, want.data() + r * Length + at);
        }
      }
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << i;
    }
}

// Several channels through the side-chain band-pass together (two take both sections in one register, five the
// four-row blocks and a row alone), in calls of any length (past the inner stretches too), each as scipy's sosfilt
// runs the two sections over it, rows beyond them untouched. With any other stage the rows get each channel's
// ProcessSamples.
TEST(MDynamicsProcessorPreprocessor, RowsRunEachChannelThroughTheBandPass)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  constexpr int Channels = 5, Length = 1500, Stride = 1600;
  MDynamicsProcessorPreprocessor pre;
  pre.Reset(48000);
  pre.EnabledSideChain = true;
  pre.SideChainMinF = 300;
  pre.SideChainMaxF = 4000;
  pre.SideChainGain = 0.5;
  pre.Initialize(48000);
  ASSERT_TRUE(pre.lowPassActive && pre.highPassActive);
  std::vector<MDynamicsProcessorPreprocessor::State> states(Channels);
  std::vector<std::vector<float>> in(Channels);
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  for (int k = 0; k < Channels; ++k)
  {
    pre.ResetState(states[std::size_t(k)]);
    // A different constant offset per channel, from 0 to 0.4, on top of different noise keeps the
    // channels distinct, so swapped rows or states cannot pass unnoticed.
    for (int i = 0; i < Length; ++i)
      in[std::size_t(k)].push_back(noise(rng) + float(k) * 0.1f);
  }
  // scipy expects each section as b0, b1, b2, a0, a1, a2 with a0 = 1 and subtracts the feedback
  // terms. MFilter's A1 and A2 carry the opposite sign, hence the minus signs. The low-pass comes
  // first, followed by the high-pass.
  std::vector<double> sos;
  for (MFilter const* f : {&pre.lowPass, &pre.highPass})
    for (double v : {f->B0, f->B1, f->B2, 1.0, -f->A1, -f->A2})
      sos.push_back(v);
  std::vector<std::vector<double>> expected;
  for (int k = 0; k < Channels; ++k)
  {
    MPythonOracle oracle("tests/audio/dynamics_oracle.py");
    oracle.Argument("sosfilt").FileArgument(MOracleFormat::RawBytes(sos));
    oracle.FileArgument(MOracleFormat::RawBytes(in[std::size_t(k)]));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    expected.push_back(MOracleFormat::FromRawBytes<double>(oracle.Output()));
    ASSERT_EQ(expected.back().size(), std::size_t(Length));
  }
  for (int channels : {2, Channels})
  {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    // The five-channel pass reuses the states of the two-channel pass, so they are cleared to
    // match the oracle, which filters each channel from rest.
    for (int k = 0; k < channels; ++k)
      pre.ResetState(states[std::size_t(k)]);
    // One row more than the channels is allocated and filled with 7, so that a write past the last
    // channel's row can be detected.
    std::vector<float> rows(std::size_t(channels + 1) * Stride, 7.0f);
    for (int at = 0, piece = 1; at < Length; at += piece, piece = piece * 3 + 1)
    {
      int const length = std::min(piece, Length - at);
      MDynamicsProcessorPreprocessor::State* s[Channels];
      float const* x[Channels];
      for (int k = 0; k < channels; ++k)
      {
        s[k] = &states[std::size_t(k)];
        x[k] = in[std::size_t(k)].data() + at;
      }
      std::vector<float> block(rows.size(), 7.0f);
      pre.ProcessRows(s, x, block.data(), Stride, channels, length, 1);
      for (int k = 0; k < channels; ++k)
        std::copy_n(block.data() + std::size_t(k) * Stride, length, rows.data() + std::size_t(k) * Stride + at);
      for (std::size_t i = std::size_t(channels) * Stride; i < block.size(); ++i)
        ASSERT_EQ(block[i], 7.0f);
    }
    for (int k = 0; k < channels; ++k)
    {
      std::vector<double> const& want = expected[std::size_t(k)];
      double peak = 0;
      for (double v : want)
        peak = std::max(peak, std::fabs(v));
      // The oracle's result has no side-chain gain, so it is halved here. The tolerance is
      // relative to the channel's peak because rounding error follows the largest values passing
      // through the filters, not the sample at hand, which may be near zero.
      for (int i = 0; i < Length; ++i)
        ASSERT_NEAR(rows[std::size_t(k) * Stride + std::size_t(i)], 0.5 * want[std::size_t(i)], 2e-6 * peak)
            << "channel " << k << " at " << i;
    }
  }

  // With the weighting on, each row is that channel's ProcessSamples.
  pre.DynamicsPsychoAcousticPrefiltering = true;
  // Two equally reset sets of states are needed: ProcessRows advances one and ProcessSamples the
  // other, and the results must match exactly.
  std::vector<MDynamicsProcessorPreprocessor::State> a(Channels), b(Channels);
  MDynamicsProcessorPreprocessor::State* s[Channels];
  float const* x[Channels];
  for (int k = 0; k < Channels; ++k)
  {
    pre.ResetState(a[std::size_t(k)]);
    pre.ResetState(b[std::size_t(k)]);
    s[k] = &a[std::size_t(k)];
    x[k] = in[std::size_t(k)].data();
  }
  std::vector<float> block(std::size_t(Channels + 1) * Stride);
  pre.ProcessRows(s, x, block.data(), Stride, Channels, Length, 1);
  for (int k = 0; k < Channels; ++k)
  {
    std::vector<float> y(Length);
    pre.ProcessSamples(b[std::size_t(k)], x[k], y.data(), Length, 1);
    EXPECT_TRUE(std::equal(y.begin(), y.end(), block.begin() + std::ptrdiff_t(k) * Stride)) << k;
  }
}

TEST(MDynamicsProcessorPreprocessor, EqualizerIsDesignedAtResetAndRedesignedOnlyWhenItsLockIsFree)
{
  MModule module;
  MDynamicsProcessorPreprocessor pre(module);
  MLock lock;
  // The equalizer is given a lock owned by the test so that another thread can hold it later. This
  // and the enable switch are set before Reset, which is expected to finish the design and leave
  // no update pending.
  pre.sideChainEq.Lock = &lock;
  pre.SideChainEqEnabled = true;
  pre.Reset(48000);
  EXPECT_FALSE(pre.sideChainEq.UpdateNeeded);
  MDynamicsProcessorPreprocessor::State state;
  pre.ResetState(state);
  ASSERT_NE(state.eqState, nullptr);

  // The default bands are flat: the signal passes.
  std::vector<float> x = Sine(1000, 48000, 512, 0.25f), y(512);
  pre.ProcessSamples(state, x.data(), y.data(), 512, 1);
  for (std::size_t i = 0; i < y.size(); ++i)
    ASSERT_NEAR(y[i], x[i], 1e-6);

  // An edit while another thread holds the lock: this block keeps the old design, the next one takes the new.
  MEqualizerBase::BandPoint& b = pre.sideChainEq.GetBand(3);
  // The edit is made visible in steps: the band's fields are written, its processing copy is
  // refreshed, and only then is the update flag raised. A band at X = 3 gives the 1000 Hz test
  // sine its full 12 dB, as the last check shows.
  b.Y = 12;
  b.X = 3;
  b.RefreshProcessingCopy();
  pre.sideChainEq.UpdateNeeded = true;
  // The handshake runs from 0 to 1 once the holder has the lock, and to 2 when it may let go. The
  // thread that entered the lock is also the one that leaves it.
  std::atomic<int> step{0};
  std::thread holder([&] {
    lock.Enter(true, 1, false);
    step = 1;
    while (step.load() != 2)
      std::this_thread::yield();
    lock.Exit(1);
  });
  // Processing before the lock is really held could let the block take it and redesign at once,
  // and the test would prove nothing.
  while (step.load() != 1)
    std::this_thread::yield();
  // The holder releases only after step becomes 2, which happens after this call returns. A
  // ProcessSamples that waited for the lock would therefore hang here. The flag must stay set so
  // that a later block tries again.
  pre.ProcessSamples(state, x.data(), y.data(), 512, 1);
  EXPECT_TRUE(pre.sideChainEq.UpdateNeeded);
  for (std::size_t i = 0; i < y.size(); ++i)
    ASSERT_NEAR(y[i], x[i], 1e-6);
  step = 2;
  holder.join();
  // At 48 samples per period the nearest sample is at most 3.75° from a crest, which costs under
  // 0.02 dB and fits the 0.1 dB tolerance. Only the second half is measured, after the new filter
  // has settled; the expected peak is 0.25 · 3.98, about 0.995.
  std::vector<float> longer = Sine(1000, 48000, 4800, 0.25f), w(4800);
  pre.ProcessSamples(state, longer.data(), w.data(), 4800, 1);
  EXPECT_FALSE(pre.sideChainEq.UpdateNeeded);
  float peak = 0;
  for (std::size_t i = 2400; i < w.size(); ++i)
    peak = std::max(peak, std::fabs(w[i]));
  EXPECT_NEAR(20 * std::log10(peak / 0.25f), 12, 0.1);
}

TEST(MDynamicsProcessorPreprocessor, BlocksDoNotAllocateOnceSetUp)
{
  MModule module;
  MDynamicsProcessorPreprocessor pre(module);
  pre.DynamicsPsychoAcousticPrefiltering = true;
  pre.DynamicsPsychoAcousticPrefilteringITU1770 = true;
  pre.EnabledSideChain = true;
  pre.SideChainMinF = 60;
  pre.SideChainMaxF = 9000;
  pre.SideChainEqEnabled = true;
  pre.ThreePhaseFiltering = true;
  pre.SideChainGain = 2;
  pre.Reset(48000);
  MDynamicsProcessorPreprocessor::State state;
  pre.ResetState(state);
  // The scratch memory has to be reserved, and the test signals created, before the counter
  // starts, because an allocation made after that point would count against the blocks.
  MReserveScratchRange(4, 4096 * 4, 2);
  std::vector<float> x = Sine(440, 48000, 4096), y(4096);
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MAllocationCounter counter;
  for (int n : {128, 129, 1024, 4096})
    pre.ProcessSamples(state, x.data(), y.data(), n, 1);
  // A redesign is left pending so that it happens within the counted block. The cleared flag at
  // the end confirms that it ran there, so the zero count covers the design as well as the
  // filtering.
  pre.sideChainEq.GetBand(0).Enabled = true;
  pre.sideChainEq.UpdateNeeded = true;
  pre.ProcessSamples(state, x.data(), y.data(), 256, 1);
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_FALSE(pre.sideChainEq.UpdateNeeded);
}

TEST(MDynamicsProcessorPreprocessor, StoredSettingsBothWays)
{
  MModule module;
  struct Case
  {
    char storeFilter;
    bool eqEnabled;
  };
  // The filter switch and the equalizer switch are crossed, since each governs its own part of the
  // stored form: the first the limits, gain and resonance, the second the equalizer's sub-item.
  for (Case c : {Case{1, false}, Case{0, false}, Case{1, true}, Case{0, true}})
  {
    MDynamicsProcessorPreprocessor pre(module);
    pre.EnabledSideChain = true;
    pre.SideChainMinF = 80;
    pre.SideChainMaxF = 12000;
    pre.SideChainResonance = 1.5;
    pre.SideChainMaxQ = 0.8;
    pre.SideChainGain = 0.25;
    pre.ThreePhaseFiltering = true;
    pre.SideChainEqEnabled = c.eqEnabled;
    pre.sideChainEq.GetBand(1).Y = 5;
    MXmlItem item;
    MXmlStore save(MXmlStore::Saving, item);
    pre.Store(save, c.storeFilter);
    EXPECT_EQ(item.HasAttribute("SideChainMinF"), c.storeFilter != 0);
    EXPECT_EQ(item.HasAttribute("SideChainGain"), c.storeFilter != 0);
    EXPECT_TRUE(item.HasAttribute("EnabledSideChain"));
    EXPECT_FALSE(item.HasAttribute("DynamicsPsychoAcousticPrefiltering"));
    EXPECT_EQ(item.GetExistingSubItem("SideChainEq") != nullptr, c.eqEnabled);

    // Loading into a processor whose filter settings differ: they change only with the filter keys.
    MDynamicsProcessorPreprocessor back(module);
    // The values 33 and −7 differ from both the saved ones and those expected after loading, so a
    // setting left alone can be told from one that was read.
    back.SideChainMinF = 33;
    back.sideChainEq.GetBand(1).Y = -7;
    MXmlStore load(0, item);
    back.Store(load, c.storeFilter);
    EXPECT_TRUE(back.EnabledSideChain);
    EXPECT_TRUE(back.ThreePhaseFiltering);
    EXPECT_EQ(back.SideChainEqEnabled, c.eqEnabled);
    EXPECT_EQ(back.SideChainMinF, c.storeFilter ? 80 : 33);
    EXPECT_EQ(back.SideChainGain, c.storeFilter ? 0.25 : 1.0);
    EXPECT_EQ(back.SideChainResonance, c.storeFilter ? 1.5 : 0.7071067811865476);
    // Without "SideChainEqEnabled" the equalizer's own settings are untouched.
    EXPECT_EQ(back.sideChainEq.GetBand(1).Y, c.eqEnabled ? 5 : -7);
  }

  // Numbers that are not finite load as their defaults.
  MXmlItem hostile;
  hostile.SetAttribute("SideChainMinF", MVariant(std::nan("")));
  hostile.SetAttribute("SideChainGain", MVariant(HUGE_VAL));
  MDynamicsProcessorPreprocessor pre(module);
  MXmlStore load(0, hostile);
  // The filter keys must be switched on for this load; with 0 the two bad values would not be read
  // at all and the defaults would remain for the wrong reason.
  pre.Store(load, 1);
  EXPECT_EQ(pre.SideChainMinF, 20);
  EXPECT_EQ(pre.SideChainGain, 1);
}
