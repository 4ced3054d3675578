// The side-chain equalizer: the default bands, the section list the bands design (cascades, harmonics, listening,
// limits), block processing beside scipy's sosfilt, the per-channel switches and the no-allocation block path.
#include "audio/MEqualizerProcessor.h"

#include "data/MXmlItem.h"
#include "data/MXmlStore.h"
#include "kernel/MLock.h"
#include "runtime/MModule.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
  // Googletest builds a new fixture for each test, so band edits do not carry over. The module is
  // declared before the equalizer and is therefore destroyed after it.
  struct EqualizerFixture : ::testing::Test
  {
    MModule module;
    MEqualizerProcessor eq;

    void SetUp() override
    {
      eq.Create(module, 6, 0);
      eq.Setup(1, 48000);
    }

    /// Disables every band, then enables band 0 as given.
    MEqualizerBase::BandPoint& OnlyBand0(int type, double hz, double db)
    {
      for (int i = 0; i < eq.GetBandCount(); ++i)
        eq.GetBand(i).Enabled = false;
      MEqualizerBase::BandPoint& b = eq.GetBand(0);
      b.Enabled = true;
      b.Type = type;
      // X holds the base-10 logarithm of the frequency, so 1000 Hz is stored as 3.
      b.X = std::log10(hz);
      b.Y = db;
      // X and Y have separate processing copies that must be refreshed after a direct edit. Type,
      // Order and Enabled are changed through the returned reference later without a refresh, and
      // the next Initialize picks them up.
      b.RefreshProcessingCopy();
      return b;
    }
  };
}

TEST_F(EqualizerFixture, SixDefaultBandsSpanTheRangeWithShelvesAtTheEnds)
{
  ASSERT_EQ(eq.GetBandCount(), 6);
  // The limits are log10 of 20 and of 20000, so the span is 3. Six bands at sevenths of it leave a
  // gap at both ends: band 3 lies at 1.30103 + 4 · 3/7 = 3.0153, about 1036 Hz.
  double const span = MEqualizerBase::MAXEQFREQUENCYLOG - MEqualizerBase::MINEQFREQUENCYLOG;
  for (int i = 0; i < 6; ++i)
  {
    MEqualizerBase::BandPoint const& b = eq.GetBand(i);
    EXPECT_DOUBLE_EQ(b.X, MEqualizerBase::MINEQFREQUENCYLOG + (i + 1) * span / 7) << i;
    EXPECT_EQ(b.Y, 0);
    EXPECT_EQ(b.Enabled, i == 3) << i;
    EXPECT_EQ(b.Type, i == 0 ? MFilterType::LowShelf : i == 5 ? MFilterType::HighShelf : MFilterType::Peak);
    EXPECT_EQ(b.QRatio, MEqualizerBase::DefaultQRatio);
    EXPECT_EQ(b.ProcessingX, b.X);
  }
  EXPECT_NEAR(MEqualizerBase::RatioToQ(MEqualizerBase::DefaultQRatio), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(MEqualizerBase::QToRatio(0.7071067811865476), MEqualizerBase::DefaultQRatio, 1e-12);
  // The ratio runs against Q: the highest Q, 20, maps to 0 and the lowest, 0.05, to 1.
  EXPECT_EQ(MEqualizerBase::QToRatio(20), 0);
  EXPECT_NEAR(MEqualizerBase::QToRatio(0.05), 1, 1e-12);
  EXPECT_TRUE(eq.UpdateNeeded);

  // Three bands are the shelf/peak/shelf set, all off.
  MEqualizerProcessor three;
  three.Create(module, 3, 0);
  EXPECT_EQ(three.GetBand(0).Type, MFilterType::LowShelf);
  EXPECT_EQ(three.GetBand(1).Type, MFilterType::Peak);
  EXPECT_EQ(three.GetBand(2).Type, MFilterType::HighShelf);
  // The middle band of three lies halfway between 2 and 4.30103 on the log scale, at 3.1505, about
  // 1414 Hz.
  EXPECT_DOUBLE_EQ(three.GetBand(1).X, 2.3010299956639813 * 0.5 + 2.0);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(three.GetBand(i).Enabled);

  // X = 5 would be 100 kHz and Y = −30 lies below the lowest gain. Repair moves each to the
  // nearest limit and does not restore the default.
  eq.GetBand(0).X = 5;
  eq.GetBand(1).Y = -30;
  eq.Repair();
  EXPECT_EQ(eq.GetBand(0).X, MEqualizerBase::MAXEQFREQUENCYLOG);
  EXPECT_EQ(eq.GetBand(1).Y, -24);
}

TEST_F(EqualizerFixture, HarmonicsFollowTheSeriesAndStopAtTheirLimits)
{
  MEqualizerBase::BandPoint& b = OnlyBand0(MFilterType::Peak, 1000, 6);
  b.HarmonicsDepth = 0.5;
  b.HarmonicsMaxCount = 3;
  b.HarmonicsLinear = true;
  eq.Initialize();
  // HarmonicsMaxCount does not include the main section, so 3 harmonics make 4 sections.
  ASSERT_EQ(eq.GetFilterCount(), 4);
  double q = std::sqrt(0.5);
  double const gains[] = {6, 3, 1.5, 0.75};
  for (int i = 0; i < 4; ++i)
  {
    MFilter const& s = eq.GetFilter(i).Section;
    EXPECT_NEAR(s.Frequency, 1000.0 * (i + 1), 1e-9) << i;
    EXPECT_NEAR(s.Gain, gains[i], 1e-12) << i;
    EXPECT_NEAR(s.Q, q, 1e-12) << i;
    // Each harmonic is narrower than the one before: Q runs 0.707, 2.636, 4.373, 5.935, while the
    // gain is multiplied by the depth, here halved, at each step.
    q = 0.9 * q + 2;
  }

  // Geometric series: octaves; harmonics at or above Nyquist are not designed.
  b.HarmonicsLinear = false;
  // The count allows 16 harmonics, but the fifth octave would be 32000 Hz, above the Nyquist limit
  // of 24000, so the series ends after 16000.
  b.HarmonicsMaxCount = 16;
  eq.Initialize();
  std::vector<double> freqs;
  for (int i = 0; i < eq.GetFilterCount(); ++i)
    freqs.push_back(eq.GetFilter(i).Section.Frequency);
  EXPECT_EQ(freqs, (std::vector<double>{1000, 2000, 4000, 8000, 16000}));

  // A depth whose gains fall below 0.001 dB ends the series; depth 0 leaves the main section alone.
  b.HarmonicsDepth = 0.01;
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 2); // 6 dB, 0.06 dB; 0.0006 dB ends it
  b.HarmonicsDepth = 0;
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 1);
}

TEST_F(EqualizerFixture, CascadesListeningAndLimits)
{
  MEqualizerBase::BandPoint& b = OnlyBand0(MFilterType::HighPass, 1000, 0);
  // An order of 3 means three more sections after the first.
  b.Order = 3;
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 4);
  // For a cascade the harmonic switches act on its sections: switching one off takes a section out
  // and leaves the others.
  b.HarmonicSwitches[1] = false;
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 3);
  b.HarmonicSwitches[1] = true;

  // Listening to a low-pass runs the high-pass it removes.
  b.Type = MFilterType::LowPass;
  b.Order = 0;
  // Listening needs both the flag and the index of the edited band; both are reset below so that
  // the later designs are normal ones.
  eq.AutoListenEnabled = true;
  eq.EditedBand = 0;
  eq.Initialize();
  ASSERT_EQ(eq.GetFilterCount(), 1);
  EXPECT_EQ(eq.GetFilter(0).Section.Type, MFilterType::HighPass);

  // Listening to a 0 dB peak: +6.02 dB with the direct path removed, so silence far from the band.
  b.Type = MFilterType::Peak;
  eq.Initialize();
  ASSERT_EQ(eq.GetFilterCount(), 1);
  MFilter const& s = eq.GetFilter(0).Section;
  // 6.0206 dB is a factor of 2. With the direct path, a factor of 1, taken away, the centre of the
  // band keeps a gain of 2 − 1 = 1.
  EXPECT_NEAR(s.Gain, 6.0206, 1e-4);
  // This is the transfer function at z = 1. A1 and A2 are stored with the sign that adds the
  // feedback, so they are subtracted in the denominator.
  double const dc = (s.B0 + s.B1 + s.B2) / (1 - s.A1 - s.A2);
  EXPECT_NEAR(dc, 0, 1e-9);
  eq.AutoListenEnabled = false;
  eq.EditedBand = -1;

  // A band at 20 kHz with a 32 kHz rate is designed just below Nyquist; an all-pass of the filter library none.
  b.X = std::log10(20000);
  b.RefreshProcessingCopy();
  eq.Setup(1, 32000);
  eq.Initialize();
  // The main section is moved to 1 Hz below the Nyquist limit of 16000, unlike a harmonic, which
  // is dropped when it reaches the limit.
  EXPECT_EQ(eq.GetFilter(0).Section.Frequency, 15999);
  b.Type = 11;
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 0);

  // A sample rate of 0 keeps the previous design.
  b.Type = MFilterType::Peak;
  eq.Initialize();
  eq.Setup(1, 0);
  // A design that ran now would have no sections, so the count of 1 below can only come from the
  // earlier one.
  b.Enabled = false;
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 1);
}

TEST_F(EqualizerFixture, BlocksMatchSosfiltAndRespectTheChannelSwitches)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "the Python oracle is part of the set-up";
  MEqualizerBase::BandPoint& b = OnlyBand0(MFilterType::Peak, 800, 9);
  b.HarmonicsDepth = 0.5;
  b.HarmonicsMaxCount = 2;
  MEqualizerBase::BandPoint& hp = eq.GetBand(1);
  hp.Enabled = true;
  hp.Type = MFilterType::HighPass;
  hp.Order = 1;
  hp.X = std::log10(120);
  hp.RefreshProcessingCopy();
  MEqualizerBase::BandPoint& right = eq.GetBand(2);
  right.Enabled = true;
  right.Type = MFilterType::HighShelf;
  right.X = std::log10(5000);
  right.Y = -12;
  right.L = false;
  right.RefreshProcessingCopy();
  eq.Setup(2, 48000);
  eq.Initialize();
  // The peak gives 1 + 2 harmonics, the high-pass of order 1 gives 2 sections and the shelf 1, six
  // in all. The shelf is off for the left channel, so the two channels are compared with different
  // cascades.
  ASSERT_EQ(eq.GetFilterCount(), 6);
  EXPECT_TRUE(eq.OneChannelResult);

  int const n = 3000;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1, 1);
  std::vector<float> x(n);
  for (float& v : x)
    v = dist(rng);

  for (int channel : {0, 1})
  {
    std::string code = "import numpy as np, scipy.signal as s, sys\nsos = np.array([";
    char buf[256];
    for (int i = 0; i < eq.GetFilterCount(); ++i)
    {
      auto const& f = eq.GetFilter(i);
      if (!(channel == 0 ? f.L : f.R))
        continue;
      MFilter const& sec = f.Section;
      // A row for scipy is b0, b1, b2, a0, a1, a2 with a0 = 1. Scipy subtracts the feedback terms,
      // so A1 and A2 change sign here. Seventeen digits carry a double through text without loss,
      // and nine do so for the float samples below.
      std::snprintf(buf, sizeof buf, "[%.17g,%.17g,%.17g,1,%.17g,%.17g],", sec.B0, sec.B1, sec.B2, -sec.A1, -sec.A2);
      code += buf;
    }
    code += "])\nx = np.array([";
    for (float v : x)
    {
      std::snprintf(buf, sizeof buf, "%.9g,", double(v));
      code += buf;
    }
    code += "])\nfor v in s.sosfilt(sos, x): print(repr(float(v)))\n";
    MPythonOracle oracle = MPythonOracle::Inline(code);
    ASSERT_TRUE(oracle.Run()) << oracle.Error();

    MEqualizerProcessor::State state;
    eq.ResetState(state);
    std::vector<float> y(n);
    // Uneven blocks, the first one in place.
    std::copy(x.begin(), x.begin() + 129, y.begin());
    // Input and output are the same buffer here, so a sample must be read before its result is
    // written.
    eq.ProcessSamples(channel, state, y.data(), y.data(), 129);
    int const lengths[] = {1, 7, 64, 3, 500, 1000};
    // The step adds the length of the block just done before k moves on, so the order of the two
    // expressions matters. From 129, one round of 1575 reaches 1704, and the last 1000 is cut to
    // 721.
    for (int at = 129, k = 0; at < n; at += lengths[k % 6], ++k)
      eq.ProcessSamples(channel, state, x.data() + at, y.data() + at, std::min(lengths[k % 6], n - at));
    std::istringstream lines(oracle.Output());
    double worst = 0;
    for (int i = 0; i < n; ++i)
    {
      double expected;
      // If the oracle prints too few values the test stops here and does not compare with an unset
      // number.
      ASSERT_TRUE(lines >> expected);
      worst = std::max(worst, std::fabs(expected - double(y[std::size_t(i)])));
    }
    EXPECT_LT(worst, 1e-5) << "channel " << channel;
  }
}

TEST_F(EqualizerFixture, NoBandsCopiesAndTheBlockPathNeverAllocates)
{
  for (int i = 0; i < eq.GetBandCount(); ++i)
    eq.GetBand(i).Enabled = false;
  eq.Initialize();
  MEqualizerProcessor::State state;
  // The state is reset while the design is empty, so the room for the largest design must be
  // reserved now, whatever the current section count.
  eq.ResetState(state);
  std::vector<float> in = {1, -2, 3, 0.5f}, out(4);
  eq.ProcessSamples(0, state, in.data(), out.data(), 4);
  EXPECT_EQ(out, in);

  // Every band at its most sections: the state grows within what ResetState reserved.
  for (int i = 0; i < eq.GetBandCount(); ++i)
  {
    MEqualizerBase::BandPoint& b = eq.GetBand(i);
    b.Enabled = true;
    b.Type = MFilterType::BandPass;
    b.Order = 16;
  }
  eq.Initialize();
  // Order 16 makes 17 sections for each of the six bands, 102 in all.
  EXPECT_EQ(eq.GetFilterCount(), 6 * 17);
  std::vector<float> block(256, 0.25f);
  // On a build where the counter cannot work, its zero would prove nothing, so the test fails
  // there.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MAllocationCounter counter;
  eq.ProcessSamples(0, state, block.data(), block.data(), 256);
  // The redesign is counted as well: TryInitialize must build all 102 sections, and the block
  // after it must run them, without taking memory.
  EXPECT_TRUE(eq.TryInitialize());
  eq.ProcessSamples(0, state, block.data(), block.data(), 256);
  EXPECT_EQ(counter.GetCount(), 0);
}

TEST_F(EqualizerFixture, TryInitializeKeepsTheDesignWhileTheLockIsHeld)
{
  MLock lock;
  eq.Lock = &lock;
  OnlyBand0(MFilterType::Peak, 1000, 3);
  eq.Initialize();
  ASSERT_EQ(eq.GetFilterCount(), 1);
  eq.GetBand(1).Enabled = true;
  std::atomic<int> step{0};
  // The step counter orders the two threads: 1 says the lock is held, 2 lets the holder release
  // it. The main thread waits for 1, or TryInitialize might run before the lock is taken.
  std::thread holder([&] {
    lock.Enter(true, 1, false);
    step = 1;
    while (step.load() != 2)
      std::this_thread::yield();
    lock.Exit(1);
  });
  while (step.load() != 1)
    std::this_thread::yield();
  // The call has to return at once. If it waited for the lock the test would hang, because the
  // holder releases it only after step becomes 2 below.
  EXPECT_FALSE(eq.TryInitialize());
  EXPECT_EQ(eq.GetFilterCount(), 1);
  step = 2;
  // Joining first makes sure that Exit has run, so the second attempt finds the lock free and
  // takes in the band enabled meanwhile.
  holder.join();
  EXPECT_TRUE(eq.TryInitialize());
  EXPECT_EQ(eq.GetFilterCount(), 2);
}

TEST_F(EqualizerFixture, StoredBandsWriteOnlyWhatDiffersAndLoadSafely)
{
  // Saving: a default band at X = 3 is one attribute; a disabled band at 0 only "Enabled" = 0.
  for (int i = 0; i < 6; ++i)
  {
    // An attribute is written only where it differs from the loading default: X and Y 0, enabled,
    // Peak. These are not the positions Create gives, so the bands are set by hand.
    eq.GetBand(i).X = i == 0 ? 3 : 0;
    eq.GetBand(i).Y = 0;
    eq.GetBand(i).Enabled = i == 0;
    eq.GetBand(i).Type = MFilterType::Peak;
  }
  eq.GetBand(2).HarmonicSwitches[3] = false;
  eq.GetBand(2).Enabled = true;
  MXmlItem saved;
  MXmlStore save(MXmlStore::Saving, saved);
  // Store works in both directions; the flag of the MXmlStore decides whether it writes the item
  // or reads it.
  eq.Store(save);
  MXmlItem* graph = saved.GetExistingSubItem("Graph");
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(graph->GetSubItemCount(), 6);
  MXmlItem* first = graph->GetFirstSubItem();
  EXPECT_EQ(first->GetAttributeCount(), 1);
  EXPECT_EQ(first->GetAttribute("X", "").GetDouble(), 3);
  MXmlItem* second = first->GetNext();
  EXPECT_EQ(second->GetAttributeCount(), 1);
  EXPECT_EQ(second->GetAttribute("Enabled", ""), MStringT<60>("0"));
  MXmlItem* third = second->GetNext();
  EXPECT_EQ(third->GetAttributeCount(), 0);
  ASSERT_NE(third->GetExistingSubItem("Harmonics"), nullptr);
  EXPECT_EQ(third->GetExistingSubItem("Harmonics")->GetAttributeCount(), 1);
  EXPECT_EQ(second->GetExistingSubItem("Harmonics"), nullptr);

  // Loading hostile or partial data: two points, unknown and lower-case types, Q limits, Y out of range, one switch.
  MXmlItem doc;
  MXmlItem* g = doc.GetSubItem("Graph");
  MXmlItem* p0 = g->AddSubItem("point");
  p0->SetAttribute("type", MVariant(MStringT<60>("AllPass")));
  // The document holds Q itself while the band keeps the ratio, so 20 must load as ratio 0.
  p0->SetAttribute("q", MVariant(20.0));
  p0->SetAttribute("Y", MVariant(30.0));
  p0->GetSubItem("Harmonics")->SetAttribute("Item3", MVariant(MStringT<60>("0")));
  MXmlItem* p1 = g->AddSubItem("point");
  p1->SetAttribute("type", MVariant(MStringT<60>("notch")));
  p1->SetAttribute("q", MVariant(0.05));
  // Comparisons with NaN are false, so a clamp that only tests for below and above would let it
  // through. It has to end at the lower limit.
  p1->SetAttribute("X", MVariant(std::nan("")));
  MXmlStore load(0, doc);
  // The flag is cleared first, so that finding it set afterwards shows that loading asked for a
  // new design.
  eq.UpdateNeeded = false;
  eq.Store(load);
  EXPECT_TRUE(eq.UpdateNeeded);
  MEqualizerBase::BandPoint const& b0 = eq.GetBand(0);
  MEqualizerBase::BandPoint const& b1 = eq.GetBand(1);
  EXPECT_EQ(b0.Type, MFilterType::Peak);
  EXPECT_EQ(b0.QRatio, 0);
  EXPECT_EQ(b0.Y, 24);
  // Loading refreshes the processing copy as well, so the limited value reaches the design without
  // a separate call.
  EXPECT_EQ(b0.ProcessingY, 24);
  EXPECT_TRUE(b0.Enabled);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(b0.HarmonicSwitches[i], i != 3) << i;
  EXPECT_EQ(b1.Type, MFilterType::Notch);
  EXPECT_NEAR(b1.QRatio, 1, 1e-12);
  EXPECT_EQ(b1.X, MEqualizerBase::MINEQFREQUENCYLOG);
  // Only two points are stored, so the bands without a point are switched off and do not keep
  // their old state.
  for (int i = 2; i < 6; ++i)
    EXPECT_FALSE(eq.GetBand(i).Enabled) << i;

  // Round trip: what was saved loads back.
  MXmlStore again(0, saved);
  eq.Store(again);
  EXPECT_EQ(eq.GetBand(0).X, 3);
  EXPECT_TRUE(eq.GetBand(0).Enabled);
  EXPECT_FALSE(eq.GetBand(1).Enabled);
  EXPECT_FALSE(eq.GetBand(2).HarmonicSwitches[3]);
  EXPECT_TRUE(eq.GetBand(2).HarmonicSwitches[2]);
}
