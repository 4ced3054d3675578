// The EQ split module: identity and parameters, the FFT sizes at the rates users meet, the default curve, output 1
// against numpy's windowed STFT and overlap-add with the curve's squared gains, the two outputs adding up to the
// delayed input at any frame phase and block size (also in place), a curve at 0 and at 0.5, the point text, the
// stored settings, a "Quality" edit setting the module up again with a latency notice, and blocks allocating nothing.

#include "modules/eqsplit/MEqSplitPlugin.h"

#include "data/xml/MXmlStore.h"
#include "kernel/events/MEvent.h"
#include "modules/ModuleTestSupport.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
  using ModuleTest::Text;

  // Rate, stagger and quality are written before SetUp runs, because the set-up derives the FFT
  // size, the latency and the delay lengths from them. Setting the quality index directly stands
  // for a setting already in place; the quality test goes through SetParameterEdited and the event
  // queue instead. The host block limit is 512, and some tests deliberately pass longer blocks.
  struct Split : ModuleTest::Fixture<MEqSplitPlugin, MEqSplitPluginBasicInterface>
  {
    explicit Split(int quality = MEqSplitPlugin::MQuality::Low, double rate = 48000.0, int stagger = 0,
                   int channels = 2)
        : Fixture(channels)
    {
      plugin.SampleRate = rate;
      plugin.HostSampleRate = rate;
      plugin.HostMaxBlockSize = 512;
      plugin.StaggerIndex = stagger;
      plugin.Quality.Value.SetIndex(quality);
      SetUp();
    }
    // After both calls the gain table is filled, so a test may read GainTable or the latency
    // without processing a block first.
    void SetUp()
    {
      plugin.SetupBasicPlugin();
      plugin.AnyChangeNotify();
    }
  };

  /// The curve through the points (log10 Hz, y), ranges kept.
  void SetCurve(MEqSplitPlugin& p, std::vector<std::pair<double, double>> const& points)
  {
    // x is log10 of the frequency, so 3.0 is 1000 Hz, and y is squared to form the gain, so 0.5
    // gives 0.25, about -12 dB.
    MEnvelope& e = p.Graph.Envelope;
    e.Points.Clear();
    for (auto const& [x, y] : points)
      e.Points.Add(new MEnvelopeItem(x, y, 0.0));
    e.Sort();
    e.RefreshShadow();
    // Tests that call RunSplit straight after SetCurve rely on this bump to bring the new curve
    // into the gains; those that read GainTable before any block call AnyChangeNotify as well.
    e.Bump();
  }

  // The channels differ so that swapped or shared channel state would show. The content is
  // deterministic, so the NumPy reference sees the same samples.
  std::vector<std::vector<float>> Signal(int n)
  {
    std::vector<std::vector<float>> x(2, std::vector<float>(std::size_t(n)));
    for (int i = 0; i < n; ++i)
    {
      // The modulo makes the phase jump irregularly, which spreads energy over many bins. i * i
      // fits an int up to i = 46340; the longest signal here has 30000 samples.
      x[0][std::size_t(i)] = 0.5f * std::sin(0.031f * float(i)) + 0.1f * std::sin(1.7f * float(i * i % 977));
      x[1][std::size_t(i)] = 0.4f * std::sin(0.0123f * float(i) + 1.0f) - 0.2f * std::cos(0.5f * float(i));
    }
    return x;
  }

  /// Both outputs of the module run over x in blocks; `inPlace` processes output 1 in the input's arrays.
  struct Outputs
  {
    std::vector<std::vector<float>> one, two;
  };
  // Feeds x through the module in consecutive blocks, keeping the module's state between them. The
  // last block is shorter when the length is no multiple: 9000 samples at 333 make 27 full blocks
  // and one of 9.
  Outputs RunSplit(MEqSplitPlugin& p, std::vector<std::vector<float>> const& x, int block, bool inPlace = false)
  {
    int const n = int(x[0].size());
    // Output 1 starts as a copy of x because the in-place run reads its input from there.
    // Elsewhere the 9.0 filling makes a sample the module failed to write stand out, as the
    // signals stay well below it.
    Outputs y{x, std::vector<std::vector<float>>(2, std::vector<float>(std::size_t(n), 9.0f))};
    if (!inPlace)
      for (auto& c : y.one)
        std::fill(c.begin(), c.end(), 9.0f);
    for (int at = 0; at < n; at += block)
    {
      int const m = std::min(block, n - at);
      // x is shared by several runs and later compared with the outputs, so the cast away from
      // const holds only while the module leaves its input alone.
      float* in[2] = {const_cast<float*>(x[0].data()) + at, const_cast<float*>(x[1].data()) + at};
      float* out[4] = {y.one[0].data() + at, y.one[1].data() + at, y.two[0].data() + at, y.two[1].data() + at};
      // The input pointers now alias output 1, block by block, while x itself stays untouched for
      // the comparison.
      if (inPlace)
        in[0] = out[0], in[1] = out[1];
      p.ProcessBasicPlugin(in, out, m);
    }
    return y;
  }

  // The first d samples are silence, which is what the module's delay yields before any input has
  // passed through it.
  float Delayed(std::vector<float> const& x, int i, int d)
  {
    return i >= d ? x[std::size_t(i - d)] : 0.0f;
  }
} // namespace

TEST(MEqSplitPlugin, IdentityQualityAndBuses)
{
  Split f;
  MEqSplitPlugin& p = f.plugin;
  EXPECT_EQ(Text(p.GetPluginID()), "MEqSplit");
  EXPECT_EQ(Text(p.GetDescription()), "Filter");
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_EQ(p.InputBuses, 1);
  EXPECT_EQ(p.OutputBuses, 2);
  EXPECT_TRUE(p.HasFeatureSwitch(MAudioPlugin::HasAuditionDifference));
  EXPECT_FALSE(p.AuditionDifference);
  EXPECT_EQ(p.MultiParameterCount, 0);
  EXPECT_EQ(Text(p.Quality.Name), "Quality");
  EXPECT_EQ(p.Quality.Value.GetDefaultIndex(), int(MEqSplitPlugin::MQuality::High));
  ASSERT_EQ(p.Quality.Value.GetCount(), 5);
  // The fixture's Low quality at 48 kHz gives a size of 2048, and the tail is twice that.
  EXPECT_EQ(p.GetTailSamples(), 2 * 2048);
  EXPECT_EQ(p.Analyzer.Make().Source, 2);
  EXPECT_FLOAT_EQ(p.Analyzer.Make().Alpha, 0.4f);
  // The mask looks at bits 1, 2, 4 and 5 only: bits 2 and 5 must be set, 1 and 4 clear, and the
  // other bits are left open.
  EXPECT_EQ(p.Analyzer.Make().Features & 0x36, 0x24);
  EXPECT_EQ(Text(p.Shape.Section), "Shape");
  EXPECT_EQ(p.Shape.ExposedPoints, 32);
  EXPECT_EQ(p.Shape.CompatibilityPoints, 5);
}

TEST(MEqSplitPlugin, FFTSizesAndLatencyAtTheRatesUsersMeet)
{
  struct Case
  {
    int quality;
    double rate;
    int size;
  };
  // Quality doubles the size from 2048 to 8192 over the first three steps, and the last two keep
  // 8192. The rate scales it to a power of two: 2048 at 36 kHz would be 1536, for which 1024 is
  // expected, while 44.1 kHz gives about 1882 and stays at 2048.
  for (Case c : {Case{0, 48000, 2048}, Case{1, 48000, 4096}, Case{2, 48000, 8192}, Case{3, 48000, 8192},
                 Case{4, 48000, 8192}, Case{2, 44100, 8192}, Case{2, 96000, 16384}, Case{0, 32000, 1024},
                 Case{0, 36000, 1024}, Case{0, 44100, 2048}})
    EXPECT_EQ(MEqSplitPlugin::FFTSizeFor(c.quality, c.rate), c.size) << c.quality << " at " << c.rate;
  for (Case c : {Case{2, 44100, 8192}, Case{0, 32000, 1024}, Case{4, 48000, 8192}})
  {
    Split f(c.quality, c.rate);
    EXPECT_EQ(f.plugin.GetLatency(), c.size);
    EXPECT_EQ(f.plugin.CurrentFFTSize, c.size);
    EXPECT_EQ(f.plugin.Delays[0].GetCount(), c.size);
  }
  // These two qualities share the size 8192 and differ in overlap: a hop of 1024 means 8 frames
  // over each sample, a hop of 256 means 32.
  Split veryHigh(3), extreme(4);
  EXPECT_EQ(veryHigh.plugin.Processors[0]->GetHop(), 1024);
  EXPECT_EQ(extreme.plugin.Processors[0]->GetHop(), 256);
}

TEST(MEqSplitPlugin, DefaultCurveAndPointText)
{
  Split f;
  MEnvelope& e = f.plugin.Graph.Envelope;
  ASSERT_EQ(e.GetCount(), 2);
  EXPECT_NEAR(e.MinX, std::log10(20.0), 1e-12);
  EXPECT_NEAR(e.MaxX, std::log10(20000.0), 1e-12);
  for (int i = 0; i < 2; ++i)
  {
    EXPECT_EQ(e.GetPoint(i).y, 1.0);
    EXPECT_EQ(e.GetPoint(i).Type, MEnvelopeItemType::Smooth1);
  }
  // The default curve passes every bin at 1.
  for (int i = 0; i < f.plugin.GainTable.GetCount(); ++i)
    ASSERT_NEAR(f.plugin.GainTable[i], 1.0f, 1e-6f) << i;
  // 10^3 is 1000 Hz, and 0.5 squared is 0.25, whose level is 20 log10(0.25) = -12.04 dB, shown
  // with three digits.
  MEnvelopeItem point(3.0, 0.5, 0.0);
  EXPECT_EQ(Text(f.plugin.Graph.GetPointName(point)), "Frequency : 1000 Hz\nGain : -12.0 dB");
  MEnvelopeItem top(std::log10(20000.0), 1.0, 0.0);
  EXPECT_EQ(Text(MEqSplitPointNameCallback(&f.plugin.Graph, &top)), "Frequency : 20.0 kHz\nGain : 0.00 dB");
}

TEST(MEqSplitPlugin, OutputOneMatchesNumPysWindowedOverlapAdd)
{
  Split f(MEqSplitPlugin::MQuality::Low);
  MEqSplitPlugin& p = f.plugin;
  SetCurve(p, {{std::log10(20.0), 1.0}, {std::log10(400.0), 0.9}, {std::log10(2500.0), 0.1}, {std::log10(20000.0), 0.6}});
  // The table is read and copied before the first block, so the curve must reach it here.
  p.AnyChangeNotify();
  int const n = p.CurrentFFTSize;
  int const hop = p.Processors[0]->GetHop();
  ASSERT_EQ(n, 2048);
  ASSERT_EQ(hop, 512);
  // Bin 1 (23 Hz) lies just past the first point; a bin above 20 kHz takes the curve's last value.
  EXPECT_GT(p.GainTable[2], 0.98f);
  EXPECT_LT(p.GainTable[2], 1.0f);
  EXPECT_NEAR(p.GainTable[n - 1], 0.36f, 1e-5f);
  // Entry 0 is DC, entry 1 is Nyquist, and entries 2k and 2k + 1 belong to bin k. Nyquist
  // therefore shares the gain of the last bin below it, and DC that of bin 1.
  EXPECT_EQ(p.GainTable[1], p.GainTable[n - 1]);
  EXPECT_EQ(p.GainTable[0], p.GainTable[2]);
  std::vector<float> gains(p.GainTable.begin(), p.GainTable.end());
  auto const x = Signal(9000);
  // 333 does not divide the hop of 512, so frames fall due in the middle of blocks.
  auto const y = RunSplit(p, x, 333);
  // G unpacks the table into the 1025 bins of rfft: DC, the even entries from 2, then Nyquist. The
  // N leading zeros make the frame at t cover the input from t - N to t and add its result from t
  // on, which is the delay of N. The squared window sums to 3N/8 = 768, so the factor 512/768
  // cancels the 1.5 that four overlapping squared windows add up to.
  auto const reference = MNumPyFloats::NumPy(
      "x = a[0]; g = a[1]; N, H = int(a[2][0]), int(a[2][1])\n"
      "G = np.concatenate([[g[0]], g[2::2], [g[1]]])\n"
      "w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N) / N)\n"
      "L = len(x); y = np.zeros(L + 2 * N)\n"
      "xp = np.concatenate([np.zeros(N), x])\n"
      "t = H\n"
      "while t <= L:\n"
      "    y[t:t + N] += np.fft.irfft(np.fft.rfft(xp[t:t + N] * w) * G, N) * w * H / (w * w).sum()\n"
      "    t += H\n"
      "r = np.concatenate([np.zeros(N), y])[N:N + L]\n",
      {x[0], gains, {float(n), float(hop)}});
  ASSERT_EQ(reference.size(), x[0].size());
  // Within the float transforms' rounding (about 1e-4 of full scale at N = 2048).
  for (std::size_t i = 0; i < reference.size(); ++i)
    ASSERT_NEAR(y.one[0][i], reference[i], 1.5e-4f) << i;
}

TEST(MEqSplitPlugin, OutputsAddUpToTheDelayedInputAtAnyPhaseAndBlock)
{
  auto const x = Signal(20000);
  for (int stagger : {0, 3, 11})
    for (int block : {1, 64, 333, 4096})
      for (bool inPlace : {false, true})
      {
        // Single-sample blocks are slow, so one stagger stands for them.
        if (block == 1 && stagger != 3)
          continue;
        // A new module for each combination keeps history from one run out of the next.
        Split f(MEqSplitPlugin::MQuality::Low, 48000.0, stagger);
        SetCurve(f.plugin, {{std::log10(20.0), 0.2}, {std::log10(900.0), 1.0}, {std::log10(5000.0), 0.0},
                            {std::log10(20000.0), 0.7}});
        auto const y = RunSplit(f.plugin, x, block, inPlace);
        int const d = f.plugin.GetLatency();
        float worst = 0.0f;
        float energy = 0.0f;
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < 20000; ++i)
          {
            worst = std::max(worst, std::fabs(y.one[c][std::size_t(i)] + y.two[c][std::size_t(i)] -
                                              Delayed(x[std::size_t(c)], i, d)));
            // The sum alone would also hold if output 1 were silent and output 2 carried the whole
            // delayed input, so output 1 must be shown to carry signal.
            energy += std::fabs(y.one[c][std::size_t(i)]);
          }
        EXPECT_LT(worst, 1e-6f) << "stagger " << stagger << " block " << block << " in place " << inPlace;
        EXPECT_GT(energy, 100.0f) << "output 1 carries the curve's part";
      }
}

TEST(MEqSplitPlugin, CurveAtZeroAndAtHalf)
{
  auto const x = Signal(12000);
  Split zero;
  SetCurve(zero.plugin, {{std::log10(20.0), 0.0}, {std::log10(20000.0), 0.0}});
  auto const y0 = RunSplit(zero.plugin, x, 500);
  int const d = zero.plugin.GetLatency();
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 12000; ++i)
    {
      // The comparison is exact: zero gains leave no rounding residue in output 1, so output 2 has
      // to be the delayed input bit for bit.
      ASSERT_EQ(y0.one[c][std::size_t(i)], 0.0f) << i;
      ASSERT_EQ(y0.two[c][std::size_t(i)], Delayed(x[std::size_t(c)], i, d)) << i;
    }
  Split half;
  SetCurve(half.plugin, {{std::log10(20.0), 0.5}, {std::log10(20000.0), 0.5}});
  auto const y = RunSplit(half.plugin, x, 500);
  for (int i = 0; i < half.plugin.GainTable.GetCount(); ++i)
    ASSERT_NEAR(half.plugin.GainTable[i], 0.25f, 1e-6f);
  // Past the first frame the reconstruction is the delayed input: 0.25 of it in output 1, 0.75 in output 2.
  for (int c = 0; c < 2; ++c)
    for (int i = 2 * d; i < 12000; ++i)
    {
      float const v = Delayed(x[std::size_t(c)], i, d);
      ASSERT_NEAR(y.one[c][std::size_t(i)], 0.25f * v, 1e-4f) << i;
      ASSERT_NEAR(y.two[c][std::size_t(i)], 0.75f * v, 1e-4f) << i;
    }
}

// Settings without the analyzer's (as the product's graph stores its splits) make no analyzer, yet the split saves
// and later makes what one with an analyzer made before the load holds: the load's defaults (source 3, not the
// configured 2).
TEST(MEqSplitPlugin, ALoadWithoutTheAnalyzersSettingsMakesNoneAndKeepsItsEffect)
{
  auto save = [](MEqSplitPlugin& plugin, MXmlItem& item)
  {
    MXmlStore store(MXmlStore::Saving, item);
    plugin.Store(store);
  };
  auto loadBare = [](MEqSplitPlugin& plugin)
  {
    MXmlItem bare(MStringT<60>("Plugin"));
    MXmlStore store(0, bare);
    plugin.Store(store);
  };
  // Not set up: a set-up makes the analyzer.
  using Unset = ModuleTest::Fixture<MEqSplitPlugin, MEqSplitPluginBasicInterface>;
  Unset a, b, c;
  b.plugin.Analyzer.Make();
  // The second pass checks that repeating the load changes nothing, neither making an analyzer in
  // a nor altering the one in b.
  for (int k = 0; k < 2; ++k)
  {
    loadBare(a.plugin);
    loadBare(b.plugin);
  }
  EXPECT_EQ(a.plugin.Analyzer.Get(), nullptr);
  ASSERT_NE(b.plugin.Analyzer.Get(), nullptr);
  EXPECT_EQ(b.plugin.Analyzer.Get()->Source, 3);
  MXmlItem withNone(MStringT<60>("Plugin")), withMade(MStringT<60>("Plugin"));
  save(a.plugin, withNone);
  save(b.plugin, withMade);
  EXPECT_EQ(a.plugin.Analyzer.Get(), nullptr) << "a save makes none";
  EXPECT_EQ(withNone.CompareTheEntireXML(withMade), 0);
  EXPECT_EQ(a.plugin.Analyzer.Make().Source, 3);
  // Configured after such a load, the analyzer is made first, so the order of the two holds.
  loadBare(c.plugin);
  c.plugin.Analyzer.Configure([](MModuleAnalyzer::Analyzer& analyzer, bool) { analyzer.Alpha = 0.5f; });
  ASSERT_NE(c.plugin.Analyzer.Get(), nullptr);
  EXPECT_EQ(c.plugin.Analyzer.Get()->Source, 3);
  EXPECT_FLOAT_EQ(c.plugin.Analyzer.Get()->Alpha, 0.5f);
}

TEST(MEqSplitPlugin, StoredCurveAreasAndAnalyzerAndAShortCurveLoadsTheDefault)
{
  Split f;
  SetCurve(f.plugin, {{std::log10(20.0), 0.3}, {3.0, 0.8}, {std::log10(20000.0), 0.1}});
  f.plugin.Areas.AddSubItem(MStringT<60>("Area"))->SetAttribute(MStringAndHashT<24>(MStringT<60>("Name")), MVariant(MStringT<60>("Voice")));
  f.plugin.Quality.Value.SetIndex(MEqSplitPlugin::MQuality::Extreme);
  MXmlItem saved(MStringT<60>("Plugin"));
  {
    MXmlStore store(MXmlStore::Saving, saved);
    f.plugin.Store(store);
  }
  EXPECT_TRUE(saved.HasSubItem(MStringT<60>("Analyzer")));
  // g starts with Low quality and the default two-point curve, so the values checked below can
  // only come from the load.
  Split g;
  {
    MXmlStore store(0, saved);
    g.plugin.Store(store);
  }
  EXPECT_EQ(g.plugin.Quality.Value.GetIndex(), int(MEqSplitPlugin::MQuality::Extreme));
  ASSERT_EQ(g.plugin.Graph.Envelope.GetCount(), 3);
  EXPECT_NEAR(g.plugin.Graph.Envelope.GetPoint(1).x, 3.0, 1e-12);
  EXPECT_NEAR(g.plugin.Graph.Envelope.GetPoint(1).y, 0.8, 1e-12);
  ASSERT_TRUE(g.plugin.Areas.HasSubItem(MStringT<60>("Area")));

  // A curve of one point, and no curve at all, load the default.
  for (bool onePoint : {true, false})
  {
    MXmlItem item(MStringT<60>("Plugin"));
    // In the second round the item stays empty, which is the case of no stored curve.
    if (onePoint)
    {
      Split h;
      SetCurve(h.plugin, {{3.0, 0.2}});
      MXmlStore store(MXmlStore::Saving, item);
      h.plugin.Store(store);
    }
    Split k;
    // k holds three points beforehand, so a count of 2 proves that the load replaced the curve
    // rather than leaving it alone.
    SetCurve(k.plugin, {{std::log10(20.0), 0.3}, {3.0, 0.8}, {std::log10(20000.0), 0.1}});
    MXmlStore store(0, item);
    k.plugin.Store(store);
    ASSERT_EQ(k.plugin.Graph.Envelope.GetCount(), 2) << onePoint;
    EXPECT_EQ(k.plugin.Graph.Envelope.GetPoint(0).y, 1.0);
    EXPECT_EQ(k.plugin.Graph.Envelope.GetPoint(1).y, 1.0);
  }
}

TEST(MEqSplitPlugin, QualityEditSetsUpAgainWithItsSizeAndOverlapAndAnnouncesTheLatency)
{
  struct Counter : MEventTarget
  {
    int calls = 0;
    void On(MOnNotifyParams&) { ++calls; }
  } latency;
  // Declared after the listener, the module is destroyed first, so it never holds a listener that
  // is already gone.
  Split f(MEqSplitPlugin::MQuality::Low);
  MEqSplitPlugin& p = f.plugin;
  p.OnLatencyChange.Add(&latency, &Counter::On);
  // Draining the queue first keeps notices from the fixture's own set-up out of the count taken
  // next.
  MEventProcessor::Global.ExecuteEvents();
  int const notices = latency.calls;
  auto const ratio = [&](int index) { return p.Quality.Value.RatioOfIndex(index); };
  EXPECT_TRUE(p.Quality.SetParameterEdited(ratio(MEqSplitPlugin::MQuality::VeryHigh)));
  EXPECT_EQ(p.GetLatency(), 2048) << "set up from the queue, not the editing call";
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(p.GetLatency(), 8192);
  EXPECT_EQ(p.Processors[0]->GetHop(), 1024);
  EXPECT_EQ(p.GainTable.GetCount(), 8192);
  EXPECT_GE(latency.calls, notices + 1);
  // Same size, other overlap: applies at once.
  EXPECT_TRUE(p.Quality.SetParameterEdited(ratio(MEqSplitPlugin::MQuality::Extreme)));
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(p.GetLatency(), 8192);
  EXPECT_EQ(p.Processors[0]->GetHop(), 256);
  auto const x = Signal(30000);
  auto const y = RunSplit(p, x, 512);
  for (int i = 0; i < 30000; ++i)
    ASSERT_NEAR(y.one[0][std::size_t(i)] + y.two[0][std::size_t(i)], Delayed(x[0], i, 8192), 1e-6f);
}

TEST(MEqSplitPlugin, BlocksAndCurveChangesAllocateNothing)
{
  // Without a working counter the zero expected at the end would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Split f(MEqSplitPlugin::MQuality::High);
  f.plugin.Analyzer.Make().EnableWhenHidden = true;
  f.plugin.SetupBasicPlugin();
  f.plugin.AnyChangeNotify();
  auto const x = Signal(4096);
  std::vector<std::vector<float>> y(4, std::vector<float>(4096));
  float* in[2] = {const_cast<float*>(x[0].data()), const_cast<float*>(x[1].data())};
  float* out[4] = {y[0].data(), y[1].data(), y[2].data(), y[3].data()};
  // One block runs before counting starts, so the check covers the steady state and not the first
  // use.
  f.plugin.ProcessBasicPlugin(in, out, 512);
  MEnvelope& e = f.plugin.Graph.Envelope;
  MAllocationCounter counter;
  for (int k = 0; k < 40; ++k)
  {
    if (k == 10)
    {
      // Only y moves, so the points stay in order and the edit needs no Sort.
      e.GetPoint(0).y = 0.4;
      e.Bump();
    }
    if (k == 20)
      f.plugin.AnyChangeNotify();
    // 4096 samples are eight times the block limit given at set-up, and this block too must manage
    // with the memory it already has.
    f.plugin.ProcessBasicPlugin(in, out, k == 30 ? 4096 : 512);
  }
  f.plugin.ProcessSpace(512);
  EXPECT_EQ(counter.GetCount(), 0);
  // Entry 4 belongs to bin 2, about 11.7 Hz at a size of 8192, which lies below the first point
  // and takes its value: 0.4 squared is 0.16.
  EXPECT_LT(f.plugin.GainTable[4], 0.5f) << "the edit reached the gains";
}
