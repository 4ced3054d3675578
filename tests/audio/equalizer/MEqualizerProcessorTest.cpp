// The side-chain equalizer: the default bands, the section list the bands design (cascades, harmonics, listening,
// limits) checked against the cookbook designs and Butterworth cascades through scipy's freqz, the global high-pass
// and low-pass, block processing beside scipy's sosfilt, the per-channel switches, the no-allocation design and
// block path, the change event and the stored form.
#include "audio/equalizer/MEqualizerProcessor.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/threads/MLock.h"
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
  // Shared setup, built afresh for each test. Changing a band or an option does not redesign
  // anything by itself: a test edits public fields, calls Initialize to turn them into filter
  // sections, then reads the sections or runs blocks through them. The module is declared before
  // the equalizer, so it is still alive when the equalizer is destroyed.
  struct EqualizerFixture : ::testing::Test
  {
    MModule module;
    MEqualizerProcessor eq;

    void SetUp() override
    {
      // Create makes the six bands and Setup then gives the channel count and sample rate. No
      // Initialize follows, so each test decides which settings its first design sees.
      eq.Create(module, 6, 0);
      eq.Setup(1, 48000);
    }

    /// Disables every band, then enables band 0 as given.
    MEqualizerBase::BandPoint& OnlyBand0(int type, double hz, double db)
    {
      // Only the Enabled flags are reset here. Order, Q, harmonics and channel switches keep the
      // values of an earlier call, so a test that calls this repeatedly has to set those again
      // itself.
      for (int i = 0; i < eq.GetBandCount(); ++i)
        eq.GetBand(i).Enabled = false;
      MEqualizerBase::BandPoint& b = eq.GetBand(0);
      b.Enabled = true;
      b.Type = type;
      // Bands hold their frequency as a base-10 logarithm, so 1000 Hz is stored as X = 3.
      b.X = std::log10(hz);
      b.Y = db;
      // X and Y have separate processing copies (ProcessingX, ProcessingY). They have to be
      // refreshed after a direct write to X or Y, or they would still hold the old values.
      b.RefreshProcessingCopy();
      return b;
    }
  };
}

TEST_F(EqualizerFixture, SixDefaultBandsSpanTheRangeWithShelvesAtTheEnds)
{
  ASSERT_EQ(eq.GetBandCount(), 6);
  double const span = MEqualizerBase::MAXEQFREQUENCYLOG - MEqualizerBase::MINEQFREQUENCYLOG;
  for (int i = 0; i < 6; ++i)
  {
    MEqualizerBase::BandPoint const& b = eq.GetBand(i);
    // Six bands cut the logarithmic range into seven equal steps, so no band sits on either end:
    // band 0 is one step above the minimum and band 5 one step below the maximum.
    EXPECT_DOUBLE_EQ(b.X, MEqualizerBase::MINEQFREQUENCYLOG + (i + 1) * span / 7) << i;
    EXPECT_EQ(b.Y, 0);
    EXPECT_EQ(b.Enabled, i == 3) << i;
    EXPECT_EQ(b.Type, i == 0 ? MFilterType::LowShelf : i == 5 ? MFilterType::HighShelf : MFilterType::Peak);
    EXPECT_EQ(b.QRatio, MEqualizerBase::DefaultQRatio);
    EXPECT_EQ(b.ProcessingX, b.X);
  }
  // The stored ratio runs against Q: Q 20 is ratio 0 and Q 0.05 is ratio 1. The default ratio
  // stands for the Butterworth Q of 0.7071.
  EXPECT_NEAR(MEqualizerBase::RatioToQ(MEqualizerBase::DefaultQRatio), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(MEqualizerBase::QToRatio(0.7071067811865476), MEqualizerBase::DefaultQRatio, 1e-12);
  EXPECT_EQ(MEqualizerBase::QToRatio(20), 0);
  EXPECT_NEAR(MEqualizerBase::QToRatio(0.05), 1, 1e-12);
  EXPECT_TRUE(eq.UpdateNeeded);

  // Three bands are the shelf/peak/shelf set, all off.
  MEqualizerProcessor three;
  three.Create(module, 3, 0);
  EXPECT_EQ(three.GetBand(0).Type, MFilterType::LowShelf);
  EXPECT_EQ(three.GetBand(1).Type, MFilterType::Peak);
  EXPECT_EQ(three.GetBand(2).Type, MFilterType::HighShelf);
  // The middle of three bands lies halfway, in logarithms, between 100 Hz (2.0) and 20 kHz
  // (4.30103): 3.15051, about 1414 Hz.
  EXPECT_DOUBLE_EQ(three.GetBand(1).X, 2.3010299956639813 * 0.5 + 2.0);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(three.GetBand(i).Enabled);

  // Direct writes are not range checked, so Repair has to pull them back: X = 5 would be 100 kHz,
  // and a gain of -30 dB ends at the lower limit of -24.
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
  // The main section counts too: one section at 1000 Hz plus three harmonics makes four.
  ASSERT_EQ(eq.GetFilterCount(), 4);
  double q = std::sqrt(0.5);
  // Each harmonic takes the previous gain times the depth: 6, then 6 * 0.5 = 3, then 1.5, then
  // 0.75 dB.
  double const gains[] = {6, 3, 1.5, 0.75};
  for (int i = 0; i < 4; ++i)
  {
    MFilter const& s = eq.GetFilter(i).Section;
    EXPECT_NEAR(s.Frequency, 1000.0 * (i + 1), 1e-9) << i;
    EXPECT_NEAR(s.Gain, gains[i], 1e-12) << i;
    EXPECT_NEAR(s.Q, q, 1e-12) << i;
    // Harmonics get narrower along the series. From 0.7071 the recurrence gives 2.6364, 4.3728 and
    // 5.9355.
    q = 0.9 * q + 2;
  }

  // Geometric series: octaves; harmonics at or above Nyquist are not designed.
  b.HarmonicsLinear = false;
  // Sixteen harmonics are allowed but only four fit: the next octave after 16000 Hz is 32000 Hz,
  // above the 24000 Hz Nyquist limit. The gain there is still well above the cut-off, so frequency
  // alone ends this series.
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
  b.Order = 3;
  eq.Initialize();
  // For a pass filter, Order counts the extra stages, so order 3 gives 1 + 3 sections.
  EXPECT_EQ(eq.GetFilterCount(), 4);
  // The harmonic switches double as stage switches in a cascade: turning one off drops exactly one
  // of the extra stages and leaves the main section.
  b.HarmonicSwitches[1] = false;
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 3);
  b.HarmonicSwitches[1] = true;

  // Listening to a low-pass runs the high-pass it removes.
  b.Type = MFilterType::LowPass;
  b.Order = 0;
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
  // 6.0206 dB is a factor of 2. With the direct path subtracted, the centre of the band passes at
  // 2 - 1 = 1 and frequencies far away at 1 - 1 = 0. A true 0 dB peak would subtract to silence
  // everywhere.
  EXPECT_NEAR(s.Gain, 6.0206, 1e-4);
  // At zero frequency the transfer function is the sum of the B values over 1 - A1 - A2. The minus
  // signs come from the feedback coefficients being stored with the sign that is added to the
  // output.
  double const dc = (s.B0 + s.B1 + s.B2) / (1 - s.A1 - s.A2);
  EXPECT_NEAR(dc, 0, 1e-9);
  eq.AutoListenEnabled = false;
  eq.EditedBand = -1;

  // A band at 20 kHz with a 32 kHz rate is designed just below Nyquist; an all-pass of the filter library none.
  b.X = std::log10(20000);
  b.RefreshProcessingCopy();
  eq.Setup(1, 32000);
  eq.Initialize();
  // Nyquist is 16000 Hz here, and the band is moved to 1 Hz below it rather than dropped.
  EXPECT_EQ(eq.GetFilter(0).Section.Frequency, 15999);
  b.Type = 11;
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 0);

  // A sample rate of 0 keeps the previous design.
  b.Type = MFilterType::Peak;
  // The previous design was empty, so a real one is made first. Otherwise a kept design and an
  // empty one could not be told apart.
  eq.Initialize();
  eq.Setup(1, 0);
  // With the band off, a fresh design would have no sections. The count of 1 therefore shows that
  // Initialize returned without touching the old list.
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
  // Left off means channel 0 skips this shelf while channel 1 runs it, so the two channels need
  // different reference filters.
  right.L = false;
  right.RefreshProcessingCopy();
  eq.Setup(2, 48000);
  eq.Initialize();
  // Three sections for the peak with two harmonics, two for the high-pass of order 1 and one for
  // the shelf. Channel 0 runs five of them, channel 1 all six.
  ASSERT_EQ(eq.GetFilterCount(), 6);
  EXPECT_TRUE(eq.OneChannelResult);

  int const n = 3000;
  // The fixed seed repeats the same noise on each run, so a failure can be reproduced.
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
      // The reference expects rows of b0, b1, b2, 1, a1, a2 with the feedback terms subtracted,
      // hence the negated A values. Seventeen significant digits carry a double through text
      // without loss, and nine do the same for the float samples.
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
    // Each channel starts from its own silent state. Carrying over the memory of channel 0 would
    // add its ringing to the start of channel 1.
    eq.ResetState(state);
    std::vector<float> y(n);
    // Uneven blocks, the first one in place.
    std::copy(x.begin(), x.begin() + 129, y.begin());
    // Input and output are the same buffer here and separate ones in the loop below, so both ways
    // of calling are compared with one continuous reference run.
    eq.ProcessSamples(channel, state, y.data(), y.data(), 129);
    int const lengths[] = {1, 7, 64, 3, 500, 1000};
    // The lengths repeat in a cycle and the minimum trims the last block: after 2279 samples the
    // next length is 1000, but only 721 remain. The state must carry over every boundary, or the
    // output would jump there and miss the reference.
    for (int at = 129, k = 0; at < n; at += lengths[k % 6], ++k)
      eq.ProcessSamples(channel, state, x.data() + at, y.data() + at, std::min(lengths[k % 6], n - at));
    std::istringstream lines(oracle.Output());
    double worst = 0;
    for (int i = 0; i < n; ++i)
    {
      double expected;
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
  // The state is prepared while the design is still empty. It must therefore reserve for the
  // largest possible design, not for the current section count.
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
  // Each band-pass of order 16 is one main section plus 16 stages, so six bands give 102 sections.
  EXPECT_EQ(eq.GetFilterCount(), 6 * 17);
  std::vector<float> block(256, 0.25f);
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // The counter is created last, after the block vector and the first large design, so that only
  // the calls below fall into the counted stretch.
  MAllocationCounter counter;
  eq.ProcessSamples(0, state, block.data(), block.data(), 256);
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
  // This change makes a redesign visible: with band 1 on, a new design has two sections while the
  // old one has one. A band at 0 dB still gets its section.
  eq.GetBand(1).Enabled = true;
  std::atomic<int> step{0};
  // The step variable is a two-way handshake: 1 says the lock is held, 2 asks for its release. The
  // second thread therefore holds the lock during the whole first TryInitialize.
  std::thread holder([&] {
    lock.Enter(true, 1, false);
    step = 1;
    while (step.load() != 2)
      std::this_thread::yield();
    lock.Exit(1);
  });
  while (step.load() != 1)
    std::this_thread::yield();
  // Non-fatal checks are used until the join. A fatal one would return from the test with the
  // thread still joinable, and destroying such a thread ends the whole program.
  EXPECT_FALSE(eq.TryInitialize());
  EXPECT_EQ(eq.GetFilterCount(), 1);
  step = 2;
  holder.join();
  EXPECT_TRUE(eq.TryInitialize());
  EXPECT_EQ(eq.GetFilterCount(), 2);
}

TEST_F(EqualizerFixture, StoredBandsWriteOnlyWhatDiffersAndLoadSafely)
{
  // Saving: a default band at X = 3 is one attribute; a disabled band at 0 only "Enabled" = 0.
  for (int i = 0; i < 6; ++i)
  {
    eq.GetBand(i).X = i == 0 ? 3 : 0;
    eq.GetBand(i).Y = 0;
    eq.GetBand(i).Enabled = i == 0;
    // The end bands start as shelves, and a type other than Peak would be written as an extra
    // attribute and spoil the counts below.
    eq.GetBand(i).Type = MFilterType::Peak;
  }
  eq.GetBand(2).HarmonicSwitches[3] = false;
  eq.GetBand(2).Enabled = true;
  MXmlItem saved;
  MXmlStore save(MXmlStore::Saving, saved);
  eq.Store(save);
  MXmlItem* graph = saved.GetExistingSubItem("Graph");
  ASSERT_NE(graph, nullptr);
  // All six points are written even when one has nothing to say, because a point belongs to a band
  // by its position in the list.
  ASSERT_EQ(graph->GetSubItemCount(), 6);
  MXmlItem* first = graph->GetFirstSubItem();
  EXPECT_EQ(first->GetAttributeCount(), 1);
  EXPECT_EQ(first->GetAttribute("X", "").GetDouble(), 3);
  MXmlItem* second = first->GetNext();
  EXPECT_EQ(second->GetAttributeCount(), 1);
  EXPECT_EQ(second->GetAttribute("Enabled", ""), MStringT<60>("0"));
  MXmlItem* third = second->GetNext();
  // This band matches the stored defaults in X, Y, type and Enabled, so its only trace is the one
  // switch in its Harmonics item. A band with all switches on gets no such item.
  EXPECT_EQ(third->GetAttributeCount(), 0);
  ASSERT_NE(third->GetExistingSubItem("Harmonics"), nullptr);
  EXPECT_EQ(third->GetExistingSubItem("Harmonics")->GetAttributeCount(), 1);
  EXPECT_EQ(second->GetExistingSubItem("Harmonics"), nullptr);

  // Loading hostile or partial data: two points, unknown and lower-case types, Q limits, Y out of range, one switch.
  MXmlItem doc;
  MXmlItem* g = doc.GetSubItem("Graph");
  MXmlItem* p0 = g->AddSubItem("point");
  // This name is not among the stored types, so it falls back to Peak, whereas the lower-case name
  // of the second point is still recognised.
  p0->SetAttribute("type", MVariant(MStringT<60>("AllPass")));
  // The file holds Q itself while the band holds the ratio, so loading converts: 20 becomes ratio
  // 0, and 0.05 becomes ratio 1.
  p0->SetAttribute("q", MVariant(20.0));
  p0->SetAttribute("Y", MVariant(30.0));
  p0->GetSubItem("Harmonics")->SetAttribute("Item3", MVariant(MStringT<60>("0")));
  MXmlItem* p1 = g->AddSubItem("point");
  p1->SetAttribute("type", MVariant(MStringT<60>("notch")));
  p1->SetAttribute("q", MVariant(0.05));
  p1->SetAttribute("X", MVariant(std::nan("")));
  MXmlStore load(0, doc);
  // Cleared first, so that finding it set afterwards proves that loading asked for a new design.
  eq.UpdateNeeded = false;
  eq.Store(load);
  EXPECT_TRUE(eq.UpdateNeeded);
  MEqualizerBase::BandPoint const& b0 = eq.GetBand(0);
  MEqualizerBase::BandPoint const& b1 = eq.GetBand(1);
  EXPECT_EQ(b0.Type, MFilterType::Peak);
  EXPECT_EQ(b0.QRatio, 0);
  EXPECT_EQ(b0.Y, 24);
  // Loading also refreshes the processing copy, and with the clamped value 24 rather than the 30
  // that was read.
  EXPECT_EQ(b0.ProcessingY, 24);
  // The point has no Enabled attribute, and a missing one means on. Bands beyond the last stored
  // point are switched off instead.
  EXPECT_TRUE(b0.Enabled);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(b0.HarmonicSwitches[i], i != 3) << i;
  EXPECT_EQ(b1.Type, MFilterType::Notch);
  EXPECT_NEAR(b1.QRatio, 1, 1e-12);
  EXPECT_EQ(b1.X, MEqualizerBase::MINEQFREQUENCYLOG);
  for (int i = 2; i < 6; ++i)
    EXPECT_FALSE(eq.GetBand(i).Enabled) << i;

  // Round trip: what was saved loads back.
  MXmlStore again(0, saved);
  // The bands now hold the values of the hostile document, so what the checks find has to come
  // from the saved one.
  eq.Store(again);
  EXPECT_EQ(eq.GetBand(0).X, 3);
  EXPECT_TRUE(eq.GetBand(0).Enabled);
  EXPECT_FALSE(eq.GetBand(1).Enabled);
  EXPECT_FALSE(eq.GetBand(2).HarmonicSwitches[3]);
  EXPECT_TRUE(eq.GetBand(2).HarmonicSwitches[2]);
}

namespace
{
  /// One line of the design oracle: the section's design settings and its coefficients.
  std::string DesignLine(MFilter const& s, bool listen)
  {
    char buf[512];
    // The A values go out as stored, without the sign change that the rows for sosfilt need. The
    // last field is 1 when the direct path was subtracted from the section.
    std::snprintf(buf, sizeof buf, "%d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %d\n", int(s.Type), s.Gain,
                  s.Frequency, s.SampleRate, s.Q, s.B0, s.B1, s.B2, s.A1, s.A2, listen ? 1 : 0);
    return buf;
  }

  std::vector<double> Numbers(std::string const& text)
  {
    std::istringstream lines(text);
    std::vector<double> v;
    // Reading stops at the first text that is not a number, which leaves a shorter list. Callers
    // compare the size with the count they expect, so broken output fails there instead of passing
    // on fewer values.
    for (double x; lines >> x;)
      v.push_back(x);
    return v;
  }

  /// Sets every band off.
  void AllOff(MEqualizerProcessor& eq)
  {
    for (int i = 0; i < eq.GetBandCount(); ++i)
      eq.GetBand(i).Enabled = false;
  }
}

TEST_F(EqualizerFixture, DesignedSectionsMatchTheCookbookThroughFreqz)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "the Python oracle is part of the set-up";
  std::string lines;
  // Counts the lines sent to the reference script, which must answer with one error for each.
  int expected = 0;
  // Every band type with a reference design, with harmonics or cascades, at 44.1 kHz.
  struct Band
  {
    int type;
    double hz, db, q;
    int order;
  };
  Band const bands[] = {{MFilterType::Peak, 700, 7.5, 0.35, 0},      {MFilterType::LowShelf, 150, -5, 0.6, 0},
                        {MFilterType::HighShelf, 6000, 4, 0.95, 0},  {MFilterType::LowPass, 9000, 0, 0.8, 1},
                        {MFilterType::HighPass, 60, 0, 0.2, 0},      {MFilterType::LowPass6, 3000, 0, 0.5, 0},
                        {MFilterType::HighPass6, 90, 0, 0.5, 2},     {MFilterType::BandPass, 1200, 0, 0.1, 0},
                        {MFilterType::Notch, 5000, 0, 0.7, 0},       {MFilterType::AllPass, 300, 0, 0.9, 0}};
  eq.Setup(1, 44100);
  for (Band const& band : bands)
  {
    MEqualizerBase::BandPoint& b = OnlyBand0(band.type, band.hz, band.db);
    // Q and order are set for every entry because the same band object is reused and would
    // otherwise keep the values of the entry before.
    b.QRatio = band.q;
    b.Order = band.order;
    b.HarmonicsDepth = 0.5;
    b.HarmonicsMaxCount = 2;
    b.RefreshProcessingCopy();
    for (bool listen : {false, true})
    {
      eq.AutoListenEnabled = listen;
      eq.EditedBand = listen ? 0 : -1;
      eq.Initialize();
      ASSERT_GT(eq.GetFilterCount(), 0) << band.type;
      // Listening turns the pass types into their complements: those are plain designs again.
      bool const minusOne = listen && (MFilterType::HasGain(band.type) || band.type >= MFilterType::Notch);
      for (int i = 0; i < eq.GetFilterCount(); ++i, ++expected)
        lines += DesignLine(eq.GetFilter(i).Section, minusOne);
    }
  }
  eq.AutoListenEnabled = false;
  eq.EditedBand = -1;
  // The swept band-pass.
  AllOff(eq);
  eq.AutoListenActive = true;
  eq.AutoListenFrequency = 30000;
  eq.AutoListenQ = 0.2;
  eq.Initialize();
  ASSERT_EQ(eq.GetFilterCount(), 1);
  // A sweep at 30000 Hz is beyond Nyquist, so it is held at 0.499 of the sample rate: 22005.9 Hz
  // at 44.1 kHz. All bands are off, so this section comes from the sweep alone.
  EXPECT_NEAR(eq.GetFilter(0).Section.Frequency, 0.499 * 44100, 1e-9);
  lines += DesignLine(eq.GetFilter(0).Section, false);
  ++expected;

  MPythonOracle oracle("tests/audio/equalizer_oracle.py");
  oracle.Argument("design").Input(lines);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<double> errors = Numbers(oracle.Output());
  ASSERT_EQ(int(errors.size()), expected);
  for (std::size_t i = 0; i < errors.size(); ++i)
    EXPECT_LT(errors[i], 1e-9) << "section " << i;
}

TEST_F(EqualizerFixture, GlobalFiltersFollowTheOwnersValuesAndStayOffWhileListening)
{
  double hpLog = std::log10(20.0), lpLog = std::log10(20000.0);
  int hpType = MHighPassType::HP36, lpType = MLowPassType::LP12;
  MEqualizerProcessor plain;
  plain.Create(module, 6, 0);
  plain.Setup(1, 44100);
  plain.Initialize();
  EXPECT_FALSE(plain.HighPassActive || plain.LowPassActive) << "no owner values: no global filters";

  // The equalizer keeps pointers to the owner's values and reads them at each Initialize. The
  // assignments to the local variables below are therefore enough to change the filters at the
  // next design.
  eq.HighPassFrequency = &hpLog;
  eq.HighPassType = &hpType;
  eq.LowPassFrequency = &lpLog;
  eq.LowPassType = &lpType;
  struct Case
  {
    double hp, lp, rate;
    bool hpOn, lpOn;
  };
  // The cases bracket the switching points. A high-pass at 20 Hz or a low-pass at 20 kHz, the ends
  // of the range, is off. At 32 kHz the upper limit lies between 15960 and 15970 Hz, which agrees
  // with 0.499 * 32000 = 15968.
  Case const cases[] = {
      {20, 20000, 44100, false, false}, {21, 20000, 44100, true, false}, {21, 19000, 32000, true, false},
      {21, 19000, 44100, true, true},   {15960, 100, 32000, true, true}, {15970, 15960, 32000, false, true},
      {100, 15970, 32000, true, false},
  };
  for (Case const& c : cases)
  {
    hpLog = std::log10(c.hp);
    lpLog = std::log10(c.lp);
    eq.Setup(1, c.rate);
    eq.Initialize();
    EXPECT_EQ(eq.HighPassActive, c.hpOn) << c.hp << " Hz at " << c.rate;
    EXPECT_EQ(eq.LowPassActive, c.lpOn) << c.lp << " Hz at " << c.rate;
  }

  // "HP 36": three HighPass sections, Q largest first.
  hpLog = std::log10(100.0);
  eq.Setup(1, 48000);
  eq.Initialize();
  ASSERT_EQ(eq.HighPassCount, 3);
  // These are the Butterworth Q values of order 6, 1 / (2 cos a) for a of 75, 45 and 15 degrees.
  // Each section adds 12 dB per octave, so 36 dB takes three.
  double const qs[] = {1.9318516526, 0.7071067812, 0.5176380902};
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(eq.HighPassSections[i].Type, MFilterType::HighPass);
    EXPECT_EQ(eq.HighPassSections[i].Q, qs[i]);
    EXPECT_EQ(eq.HighPassSections[i].Frequency, 100);
  }
  hpType = MHighPassType::HP6;
  lpType = MLowPassType::LP6;
  eq.Initialize();
  ASSERT_EQ(eq.HighPassCount, 1);
  EXPECT_EQ(eq.HighPassSections[0].Type, MFilterType::HighPass6);
  EXPECT_EQ(eq.LowPassSections[0].Type, MFilterType::LowPass6);
  hpType = MHighPassType::Off;
  eq.Initialize();
  EXPECT_TRUE(eq.HighPassActive);
  EXPECT_EQ(eq.HighPassCount, 0) << "off: an active filter without sections";
  // An index out of the table counts as its nearer end.
  hpType = 99;
  eq.Initialize();
  // The last slope is 120 dB per octave, ten sections of 12 dB.
  EXPECT_EQ(eq.HighPassCount, 10);
  // Below 21 Hz the previous sections stay.
  hpLog = std::log10(20.0);
  eq.Initialize();
  EXPECT_FALSE(eq.HighPassActive);
  EXPECT_EQ(eq.HighPassCount, 10);
  hpLog = std::log10(100.0);

  // Listening to a band, or sweeping, switches both off.
  eq.AutoListenEnabled = true;
  // Band 1 is off by default, yet choosing it for listening is enough to switch the global filters
  // off.
  eq.EditedBand = 1;
  eq.Initialize();
  EXPECT_FALSE(eq.HighPassActive || eq.LowPassActive);
  eq.AutoListenEnabled = false;
  eq.WidthListen = true;
  eq.Initialize();
  EXPECT_FALSE(eq.HighPassActive || eq.LowPassActive);
  eq.WidthListen = false;
  eq.AutoListenActive = true;
  eq.Initialize();
  EXPECT_FALSE(eq.HighPassActive || eq.LowPassActive);
  eq.AutoListenActive = false;
  // The last design shows that the global filters come back once all three listening modes have
  // ended.
  eq.Initialize();
  EXPECT_TRUE(eq.HighPassActive && eq.LowPassActive);
}

TEST_F(EqualizerFixture, GlobalCascadesAreButterworth)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "the Python oracle is part of the set-up";
  double hpLog = 0, lpLog = 0;
  int hpType = 0, lpType = 0;
  eq.HighPassFrequency = &hpLog;
  eq.HighPassType = &hpType;
  eq.LowPassFrequency = &lpLog;
  eq.LowPassType = &lpType;
  eq.Setup(1, 48000);
  struct Case
  {
    int k;
    double hp, lp;
  };
  for (Case c : {Case{2, 80, 12000}, Case{4, 250, 5000}, Case{7, 500, 9000}, Case{11, 1000, 15000}})
  {
    // High-pass and low-pass slopes share their numbering in these cases: index k has k - 1
    // sections, so 2 is 12 dB and 11 is 120 dB per octave.
    hpType = lpType = c.k;
    hpLog = std::log10(c.hp);
    lpLog = std::log10(c.lp);
    eq.Initialize();
    // An inactive filter keeps the sections of an earlier design. Without this check, stale
    // coefficients could be compared with the new reference.
    ASSERT_TRUE(eq.HighPassActive && eq.LowPassActive);
    for (bool high : {true, false})
    {
      MFilter const* sections = high ? eq.HighPassSections : eq.LowPassSections;
      int const count = high ? eq.HighPassCount : eq.LowPassCount;
      ASSERT_EQ(count, c.k - 1);
      std::string lines;
      char buf[256];
      for (int i = 0; i < count; ++i)
      {
        MFilter const& s = sections[i];
        std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %.17g %.17g\n", s.B0, s.B1, s.B2, s.A1, s.A2);
        lines += buf;
      }
      MPythonOracle oracle("tests/audio/equalizer_oracle.py");
      oracle.Argument("butter")
          .Argument(high ? "highpass" : "lowpass")
          .Argument(std::to_string(2 * count))
          .Argument(std::to_string(high ? c.hp : c.lp))
          .Argument("48000")
          .Input(lines);
      ASSERT_TRUE(oracle.Run()) << oracle.Error();
      std::vector<double> error = Numbers(oracle.Output());
      ASSERT_EQ(error.size(), 1u);
      // The table's Q values are rounded to ten places.
      EXPECT_LT(error[0], 1e-7) << (high ? "HP " : "LP ") << 12 * count;
    }
  }
}

TEST_F(EqualizerFixture, BlocksWithGlobalFiltersMatchSosfilt)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "the Python oracle is part of the set-up";
  double hpLog = std::log10(70.0), lpLog = std::log10(9000.0);
  int hpType = MHighPassType::HP36, lpType = MLowPassType::LP48;
  eq.HighPassFrequency = &hpLog;
  eq.HighPassType = &hpType;
  eq.LowPassFrequency = &lpLog;
  eq.LowPassType = &lpType;
  MEqualizerBase::BandPoint& b = OnlyBand0(MFilterType::Peak, 500, 6);
  // Channel 1 skips the peak and runs the global filters alone. Those have no channel switches and
  // apply to both channels.
  b.R = false;
  eq.Setup(2, 48000);
  eq.Initialize();
  ASSERT_EQ(eq.HighPassCount, 3);
  ASSERT_EQ(eq.LowPassCount, 4);

  int const n = 4000;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(-1, 1);
  std::vector<float> x(n);
  for (float& v : x)
    v = dist(rng);
  for (int channel : {0, 1})
  {
    std::string code = "import numpy as np, scipy.signal as s\nsos = np.array([";
    char buf[256];
    auto add = [&](MFilter const& sec) {
      std::snprintf(buf, sizeof buf, "[%.17g,%.17g,%.17g,1,%.17g,%.17g],", sec.B0, sec.B1, sec.B2, -sec.A1, -sec.A2);
      code += buf;
    };
    if (channel == 0)
      add(eq.GetFilter(0).Section);
    // The reference chain is built as band sections first, then the high-pass, then the low-pass:
    // eight sections for channel 0 and seven for channel 1.
    for (int i = 0; i < eq.HighPassCount; ++i)
      add(eq.HighPassSections[i]);
    for (int i = 0; i < eq.LowPassCount; ++i)
      add(eq.LowPassSections[i]);
    code += "])\nx = np.array([";
    for (float v : x)
    {
      std::snprintf(buf, sizeof buf, "%.9g,", double(v));
      code += buf;
    }
    code += "])\nfor v in s.sosfilt(sos, x): print(repr(float(v)))\n";
    MPythonOracle oracle = MPythonOracle::Inline(code);
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> expected = Numbers(oracle.Output());
    ASSERT_EQ(int(expected.size()), n);

    MEqualizerProcessor::State state;
    eq.InitializeState(state);
    // The output starts as a copy of the input because every block here is processed in place.
    std::vector<float> y(x);
    int const lengths[] = {256, 3, 17, 1024, 5, 700};
    for (int at = 0, k = 0; at < n; at += lengths[k % 6], ++k)
      eq.ProcessSamples(channel, state, y.data() + at, y.data() + at, std::min(lengths[k % 6], n - at));
    double worst = 0;
    for (int i = 0; i < n; ++i)
      worst = std::max(worst, std::fabs(expected[std::size_t(i)] - double(y[std::size_t(i)])));
    EXPECT_LT(worst, 1e-5) << "channel " << channel;
  }
}

TEST_F(EqualizerFixture, ListeningLimitsAndTheStateFollowingTheDesign)
{
  // The edited band is clamped into the list; a listened band that is off or muted passes the signal.
  OnlyBand0(MFilterType::Peak, 1000, 0);
  MEqualizerBase::BandPoint& last = eq.GetBand(5);
  last.Enabled = true;
  eq.AutoListenEnabled = true;
  eq.EditedBand = 99;
  eq.Initialize();
  ASSERT_EQ(eq.GetFilterCount(), 1);
  // Index 99 is taken as the last band. Band 0 is on as well but gets no section, since listening
  // designs the edited band alone.
  EXPECT_EQ(eq.GetFilter(0).Band, &last);
  last.Mute = true;
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 0);
  last.Mute = false;
  last.Enabled = false;
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 0);
  MEqualizerProcessor::State state;
  eq.ResetState(state);
  std::vector<float> in = {0.5f, -1, 0.25f}, out(3);
  eq.ProcessSamples(0, state, in.data(), out.data(), 3);
  EXPECT_EQ(out, in);
  eq.AutoListenEnabled = false;
  eq.EditedBand = -1;

  // Orders beyond the 16 stage switches design 16 stages; negative orders none.
  MEqualizerBase::BandPoint& b = OnlyBand0(MFilterType::BandPass, 1000, 0);
  // Order 40 is cut to 16 stages, which with the main section makes 17. Order -3 counts as no
  // extra stages.
  for (auto [order, count] : {std::pair{40, 17}, std::pair{16, 17}, std::pair{-3, 1}, std::pair{0, 1}})
  {
    b.Order = order;
    eq.Initialize();
    EXPECT_EQ(eq.GetFilterCount(), count) << order;
  }
  b.HarmonicsMaxCount = 1000;
  b.Type = MFilterType::Peak;
  b.Y = 12;
  // The values are chosen so that only the cap of 16 can end the series: the last harmonic is at
  // 340 Hz and still has about 10.2 dB, far from both the Nyquist and the gain limit.
  b.HarmonicsDepth = 0.99;
  b.HarmonicsLinear = true;
  b.X = std::log10(20.0);
  b.RefreshProcessingCopy();
  eq.Initialize();
  EXPECT_EQ(eq.GetFilterCount(), 17) << "at most 16 harmonics";

  // The state follows the section count: it grows with new silent sections and drops the surplus.
  b.Type = MFilterType::BandPass;
  b.Order = 4;
  eq.Initialize();
  std::vector<float> block(64, 1.0f);
  eq.ProcessSamples(0, state, block.data(), block.data(), 64);
  // The state is fitted to the design inside ProcessSamples, not by Initialize, so its size is
  // checked only after a block has run.
  EXPECT_EQ(state.FilterStates.size(), 5u);
  b.Order = 1;
  eq.Initialize();
  eq.ProcessSamples(0, state, block.data(), block.data(), 64);
  EXPECT_EQ(state.FilterStates.size(), 2u);
  b.Order = 3;
  eq.Initialize();
  eq.ProcessSamples(0, state, block.data(), block.data(), 0);
  EXPECT_EQ(state.FilterStates.size(), 2u) << "an empty block leaves the state";
  eq.ProcessSamples(0, state, block.data(), block.data(), 1);
  ASSERT_EQ(state.FilterStates.size(), 4u);
  state.Clear();
  // Zero capacity means that Clear gives the memory back and does not merely empty the list.
  EXPECT_EQ(state.FilterStates.capacity(), 0u);
}

TEST_F(EqualizerFixture, NothingAllocatesAfterSetupAtTheMostSectionsWithGlobalFilters)
{
  double hpLog = std::log10(30.0), lpLog = std::log10(15000.0);
  int hpType = MHighPassType::HP120, lpType = MLowPassType::LP120;
  MEqualizerProcessor big;
  big.Create(module, 32, 0);
  big.HighPassFrequency = &hpLog;
  big.HighPassType = &hpType;
  big.LowPassFrequency = &lpLog;
  big.LowPassType = &lpType;
  big.Setup(2, 48000);
  // The two states are prepared by different calls, so both InitializeState and ResetState are
  // held to reserving enough for the largest design.
  MEqualizerProcessor::State states[2];
  big.InitializeState(states[0]);
  big.ResetState(states[1]);
  for (int i = 0; i < big.GetBandCount(); ++i)
  {
    MEqualizerBase::BandPoint& b = big.GetBand(i);
    b.Enabled = true;
    // Peaks reach 17 sections through harmonics and notches through their order, so both ways of
    // filling the list are used at their most.
    b.Type = i % 2 ? MFilterType::Notch : MFilterType::Peak;
    b.Order = 16;
    b.Y = 3;
    b.HarmonicsDepth = 0.9;
    b.HarmonicsLinear = true;
    // The low frequencies keep all harmonics below Nyquist: the highest peak, at 50 Hz, ends its
    // linear series at 850 Hz. The weakest harmonic still has about 0.56 dB, so no series stops
    // early.
    b.X = std::log10(20.0 + i);
    b.RefreshProcessingCopy();
  }
  std::vector<float> block(512, 0.1f);
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MAllocationCounter counter;
  // The first design is inside the counted stretch, so Create and Setup must already have reserved
  // room for 544 band sections and the global ones.
  big.Initialize();
  for (int channel : {0, 1})
    big.ProcessSamples(channel, states[channel], block.data(), block.data(), 512);
  // The second round shortens the global cascades from ten sections each to five and eight, so
  // shrinking a running state is held to the same rule.
  hpType = MHighPassType::HP60;
  lpType = MLowPassType::LP96;
  big.Initialize();
  for (int channel : {0, 1})
    big.ProcessSamples(channel, states[channel], block.data(), block.data(), 512);
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_EQ(big.GetFilterCount(), 32 * 17);
  EXPECT_TRUE(big.HighPassActive && big.LowPassActive);
  for (float v : block)
    ASSERT_TRUE(std::isfinite(v));
}

namespace
{
  // Counts both notifications: Invalidate is called directly as a repaint request, while OnChange
  // arrives through the event queue.
  struct Curve : MEqualizerBase::CurveListener, MEventTarget
  {
    int invalidated = 0, changes = 0;
    void Invalidate() override { ++invalidated; }
    void OnChange(MOnNotifyParams&) { ++changes; }
  };
}

TEST_F(EqualizerFixture, DesignRaisesTheChangeEventAndRepaintsTheCurveOnce)
{
  // Delivers whatever is already queued, so that the counts below belong to this test alone.
  MEventProcessor::Global.ExecuteEvents();
  Curve curve;
  eq.OnChange.Add(&curve, &Curve::OnChange);
  eq.CurveControl = &curve;
  eq.ProcessUpdate();
  EXPECT_EQ(curve.invalidated, 0);
  eq.Initialize();
  // Two designs before one update are merged: they lead to a single repaint and, later, a single
  // change event.
  eq.Initialize();
  EXPECT_TRUE(eq.CurveChanged);
  eq.ProcessUpdate();
  eq.ProcessUpdate();
  EXPECT_EQ(curve.invalidated, 1);
  EXPECT_FALSE(eq.CurveChanged);
  EXPECT_EQ(curve.changes, 0) << "delivered by the global processor, later";
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(curve.changes, 1);
  // The equalizer belongs to the fixture and outlives the local curve, so the subscription has to
  // be removed before the curve goes out of scope.
  eq.OnChange.Delete(&curve);
}

TEST_F(EqualizerFixture, GlobalFilterSettingsAreStoredOnlyForOwnersThatSupplyThem)
{
  MXmlItem none;
  MXmlStore saveNone(MXmlStore::Saving, none);
  eq.Store(saveNone);
  // The owner pointers are still null here, and saving then leaves out all four keys instead of
  // writing defaults.
  for (char const* key : {"HighPassF", "HighPassType", "LowPassF", "LowPassType"})
    EXPECT_FALSE(none.HasAttribute(MStringAndHashT<24>(MStringT<60>(key)))) << key;

  double hpLog = MEqualizerBase::MINEQFREQUENCYLOG, lpLog = 3.5;
  int hpType = MHighPassType::HP48, lpType = MLowPassType::Off;
  eq.HighPassFrequency = &hpLog;
  eq.HighPassType = &hpType;
  eq.LowPassFrequency = &lpLog;
  eq.LowPassType = &lpType;
  MXmlItem saved;
  MXmlStore save(MXmlStore::Saving, saved);
  eq.Store(save);
  EXPECT_FALSE(saved.HasAttribute("HighPassF")) << "the default frequency is not written";
  EXPECT_EQ(saved.GetAttribute("HighPassType", ""), MStringT<60>("HP 48"));
  EXPECT_EQ(saved.GetAttribute("LowPassF", "").GetDouble(), 3.5);
  EXPECT_EQ(saved.GetAttribute("LowPassType", ""), MStringT<60>("Off"));

  // The variables are overwritten so that the load has to restore them. The high-pass frequency
  // was not written, so its return to the minimum shows that a missing frequency loads as the
  // default, not as the current value.
  hpLog = 2;
  hpType = lpType = 7;
  lpLog = 2;
  MXmlStore load(0, saved);
  eq.Store(load);
  EXPECT_EQ(hpLog, MEqualizerBase::MINEQFREQUENCYLOG);
  EXPECT_EQ(hpType, MHighPassType::HP48);
  EXPECT_EQ(lpLog, 3.5);
  EXPECT_EQ(lpType, MLowPassType::Off);

  // Outside input: an unknown slope is the fallback, a frequency out of range is clamped, one not a number ignored.
  MXmlItem hostile;
  hostile.SetAttribute("HighPassType", MVariant(MStringT<60>("HP 1000")));
  hostile.SetAttribute("HighPassF", MVariant(9.0));
  hostile.SetAttribute("LowPassF", MVariant(std::nan("")));
  MXmlStore loadHostile(0, hostile);
  eq.Store(loadHostile);
  EXPECT_EQ(hpType, MHighPassType::HP12);
  EXPECT_EQ(hpLog, MEqualizerBase::MAXEQFREQUENCYLOG);
  // The value was 3.5 before this load, so an unusable number leads to the low-pass default, the
  // top of the range, and does not leave the old frequency in place.
  EXPECT_EQ(lpLog, MEqualizerBase::MAXEQFREQUENCYLOG);
  EXPECT_EQ(lpType, MLowPassType::Off) << "a missing slope keeps the current one";
}
