#include "gui/editors/MSpectralAnalyzerGraphs.h"

#include "kernel/text/MValueTexts.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using Advanced = MSpectralAnalyzerAdvancedT<float, 1024>;
using Engine = MSpectralAnalyzerT<float, 1024>;
using Result = Engine::Result;

namespace
{
constexpr double Pi = 3.14159265358979323846;
constexpr double Rate = 48000;

// A shown analyzer, single stage, linear averaging without overlap, no slope: results are the plain magnitudes.
void Prepare(Advanced& a)
{
  a.Features = Engine::InputCapability | Engine::SideChainCapability;
  a.LogAveraging = false;
  a.OverlapPow = 0;
  a.AverageLength = 0;
  a.Slope = 0;
  a.SetAttachedEditorCount(1);
  a.Initialize(Rate, 1);
}

void FeedSine(Advanced& a, double frequency, int state = 0)
{
  std::vector<float> x(8192);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = float(0.5 * std::sin(2 * Pi * frequency * double(i) / Rate));
  float* channels[1] = {x.data()};
  a.ProcessChannels(channels, int(x.size()), 1, state);
}

// A graph whose input the test sets.
class FixedGraph : public MSpectralAnalyzerGraphBase
{
public:
  using MSpectralAnalyzerGraphBase::MSpectralAnalyzerGraphBase;
  void ProcessInput(Result& result) override { result = Input; }
  void ProcessBeforeMax() override {}
  Result Input;
};

// Floats to the oracle and back as bit patterns.
std::string FloatWords(float const* v, int n)
{
  std::string text;
  for (int i = 0; i < n; ++i)
    text += MOracleFormat::BitsHex(v[i]) + (i + 1 < n ? " " : "\n");
  return text;
}

std::vector<float> ReadFloatWords(std::string const& text)
{
  std::vector<float> v;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
    v.push_back(MOracleFormat::FromBitsHex<float>(word));
  return v;
}

// numpy's levels: float32 dB as ln × 8.685889 of the values raised to 1e-10, then (dB − F)/(−F) clipped to 0..1.
char const* const LevelsOracle = R"(import sys, numpy as np
f = int(sys.argv[1])
w = sys.stdin.read().split()
v = np.array([int(x, 16) for x in w], dtype=np.uint32).view(np.float32)
v = np.maximum(v, np.float32(1e-10))
db = (np.log(v.astype(np.float64)) * 8.685889).astype(np.float32)
y = np.clip((db - np.float32(f)) / np.float32(-f), 0, 1).astype(np.float32)
print(' '.join('%x' % b for b in y.view(np.uint32)))
)";
} // namespace

TEST(MSpectralLevelsTest, MapsZeroDecibelsToTheTopAndTheFloorToTheBottom)
{
  struct Case
  {
    float dB;
    int floor;
    float level;
  } const cases[] = {
      {0.0f, -60, 1.0f},   {-60.0f, -60, 0.0f}, {-30.0f, -60, 0.5f}, {6.0f, -60, 1.0f},   {-90.0f, -60, 0.0f},
      {-45.0f, -90, 0.5f}, {-0.5f, 0, 0.5f},    {-0.5f, 5, 0.5f},    {-200.0f, -200, 0.0f}, {-50.0f, -200, 0.75f},
  };
  for (Case const& c : cases)
    EXPECT_FLOAT_EQ(MSpectralLevels::Map(c.dB, c.floor), c.level) << c.dB << " dB over " << c.floor;
  EXPECT_EQ(MSpectralLevels::Map(std::nanf(""), -60), 0.0f);
}

TEST(MSpectralLevelsTest, MappedResultAgreesWithNumpy)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  Result r;
  for (int i = 0; i < 1024; ++i)
    r[i] = float(std::pow(10.0, -12.0 + 13.0 * i / 1023.0)); // 1e-12 … 10: below the dB floor to above 0 dB
  r[7] = 0.0f;
  for (int floor : {-60, -90, -1})
  {
    Result mapped = r;
    MSpectralLevels::MapResult(mapped, floor);
    MPythonOracle oracle = MPythonOracle::Inline(LevelsOracle);
    oracle.Argument(std::to_string(floor)).Input(FloatWords(r.Values, 1024));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<float> const expected = ReadFloatWords(oracle.Output());
    ASSERT_EQ(expected.size(), 1024u);
    for (int i = 0; i < 1024; ++i)
      EXPECT_NEAR(mapped[i], expected[std::size_t(i)], 2e-6f) << "point " << i << " floor " << floor;
  }
}

TEST(MSpectralAnalyzerGraphTest, InterpolationFollowsPointsPerPixel)
{
  Advanced a;
  FixedGraph g(a);
  // One loud point among silence: every choice that covers it must show it at its column.
  g.Values[500] = 1.0f;
  struct Case
  {
    double span;
    int width, form, halfWidth;
  } const cases[] = {
      {1.0, 1024, 0, -1}, {1.0, 2048, 0, -1}, {0.25, 300, 0, -1}, {1.0, 1023, 1, 0},
      {1.0, 512, 1, 0},   {1.0, 342, 1, 0},   {1.0, 341, 2, 1},   {1.0, 100, 2, 5},  {1.0, 0, 2, 512},
  };
  for (Case const& c : cases)
  {
    g.PrepareLevels(-60, c.span, c.width);
    EXPECT_EQ(g.GetInterpolationForm(), c.form) << c.span << " over " << c.width << " px";
    EXPECT_EQ(g.GetHalfWidth(), c.halfWidth) << c.span << " over " << c.width << " px";
  }
  // 100 px over the whole axis: the column nearest point 500 still reaches the peak, a far one does not.
  g.PrepareLevels(-60, 1.0, 100);
  double const column = std::floor(500.0 / 1023.0 * 99.0) / 99.0;
  EXPECT_EQ(g.GetLevel(column), 1.0f);
  EXPECT_EQ(g.GetLevel(0.1), 0.0f);
  // Interpolated: halfway between a peak of 0 dB and silence at −60 dB sits at half the height.
  g.PrepareLevels(-60, 1.0, 2048);
  EXPECT_NEAR(g.GetLevel(500.5 / 1023.0), 0.5f, 1e-5f);
}

TEST(MSpectralAnalyzerGraphTest, DecayHoldsPeaksAndLetsThemFall)
{
  Advanced a;
  FixedGraph g(a);
  g.Decay = &a.Decay;
  struct Case
  {
    double decay;
    float second, third;
  } const cases[] = {
      {0.0, 0.0f, 0.0f}, {0.81, 0.9f, 0.81f}, {1.0, 1.0f, 1.0f}, {0.25, 0.5f, 0.25f}, {-1.0, 0.0f, 0.0f}, {7.0, 1.0f, 1.0f},
  };
  for (Case const& c : cases)
  {
    a.Decay = c.decay;
    g.Held.Clear();
    g.Input.Clear();
    g.Input[100] = 1.0f;
    g.Input[200] = 0.1f;
    EXPECT_EQ(g.ProcessSource(), 1.0f);
    g.Input.Clear();
    g.Input[200] = 0.1f;
    EXPECT_FLOAT_EQ(g.ProcessSource(), std::fmax(c.second, 0.1f)) << "decay " << c.decay;
    EXPECT_FLOAT_EQ(g.Values[100], c.second) << "decay " << c.decay;
    g.ProcessSource();
    EXPECT_FLOAT_EQ(g.Values[100], c.third) << "decay " << c.decay;
    // A new louder value replaces the held one at once.
    EXPECT_FLOAT_EQ(g.Values[200], 0.1f);
  }
}

TEST(MSpectralAnalyzerGraphTest, PeakMaxIsTheLargestResultOfTheGraphsThatMayBeShown)
{
  Advanced a;
  Prepare(a);
  MSpectralAnalyzerGraphs graphs(a);
  FeedSine(a, 1000);
  a.PeakMax = 123.0f;
  a.ComputePeakMax(graphs);
  Result direct;
  a.GetResults(a.States[0], direct, MSpectralAnalyzerBlockProcessorType::BlockProcessorAverage, 0);
  a.ProcessResultPre(direct);
  float expected = 0;
  for (float v : direct.Values)
    expected = std::fmax(expected, v);
  EXPECT_GT(expected, 0.01f);
  EXPECT_FLOAT_EQ(a.PeakMax, expected);
  // Kinds that are not shown, and state 1 of a single signal, are not fetched.
  for (int k = 1; k < 4; ++k)
    EXPECT_EQ(graphs.StateGraphs[k][0].Held[0], 0.0f);
  float state1 = 0;
  for (float v : graphs.StateGraphs[0][1].Held.Values)
    state1 = std::fmax(state1, v);
  EXPECT_EQ(state1, 0.0f);

  // An enabled comparison louder than the signal sets the maximum.
  a.ComparisonEnable = true;
  a.Comparison[300] = 40.0f;
  a.ComputePeakMax(graphs);
  float comparison = 0;
  for (float v : graphs.ComparisonGraph.Values.Values)
    comparison = std::fmax(comparison, v);
  EXPECT_GT(comparison, expected);
  EXPECT_FLOAT_EQ(a.PeakMax, comparison);
}

namespace
{
MVector2DT<int> FixedWidthText(MStringT<60> const& text)
{
  // 7 pixels a character of the longer line, 12 pixels a line.
  int longest = 0, current = 0, lines = 1;
  for (int i = 0; i < text.GetLength(); ++i)
  {
    if (text[i] == MChar('\n'))
    {
      ++lines;
      current = 0;
      continue;
    }
    longest = std::max(longest, ++current);
  }
  return MVector2DT<int>(7 * longest, 12 * lines);
}

// Levels with bumps at non-integer centres, so the parabola has something to find.
Result Bumps(std::vector<std::pair<double, double>> const& bumps, double base = 0.2)
{
  Result r;
  for (int j = 0; j < 1024; ++j)
  {
    double v = base;
    for (auto const& [centre, height] : bumps)
      v += height * std::exp(-(j - centre) * (j - centre) / 18.0);
    r[j] = float(std::min(v, 1.0));
  }
  return r;
}

// numpy's labels: the peak rule, the stable sort by level, the parabolic frequency and the opacity per rank.
char const* const LabelsOracle = R"(import sys, numpy as np
alpha = int(sys.argv[1])
w = sys.stdin.read().split()
y = np.array([int(x, 16) for x in w], dtype=np.uint32).view(np.float32)
m = y.max()
pk = [j for j in range(2, 1022) if all(np.float32(y[j] - np.float32(1e-10)) > v for v in
      (np.float32(0.1) * m, y[j-2], y[j-1], y[j+1], y[j+2]))]
pk = sorted(pk, key=lambda j: -float(y[j]))[:4]
freq = lambda i: 20.0 * 1000.0 ** (i / 1023.0)
for rank, j in enumerate(pk):
    a, b, c = np.exp(y[j-1:j+2].astype(np.float64))
    d = a + c - 2 * b
    p = 0.0 if abs(d) / 2 < 1e-10 else (a - c) / (2 * d)
    f0 = np.log10(freq(j)); f1 = np.log10(freq(j + 1 if p >= 0 else j - 1))
    print(rank, j, (10 ** (f0 + (f1 - f0) * abs(p))).hex(), (255 - 31 * rank) * (alpha + 1) // 256)
)";
} // namespace

TEST(MSpectralPeakLabelsTest, FourStrongestPeaksAgreeWithNumpy)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  Result const levels =
      Bumps({{100.3, 0.3}, {250.7, 0.7}, {400.2, 0.5}, {555.5, 0.2}, {700.45, 0.6}, {880.9, 0.4}});
  MRectT<int> const plot(10, 5, 1009, 304);
  for (unsigned char alpha : {255, 191, 0})
  {
    MColor const color(40, 40, 200, alpha);
    MSpectralPeakLabels labels;
    ASSERT_EQ(labels.Compute(levels, plot, 0, 1, 0, 1, color, FixedWidthText), 4);
    MPythonOracle oracle = MPythonOracle::Inline(LabelsOracle);
    oracle.Argument(std::to_string(int(alpha))).Input(FloatWords(levels.Values, 1024));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream lines(oracle.Output());
    for (int n = 0; n < 4; ++n)
    {
      int rank = -1, point = -1, opacity = -1;
      std::string frequency;
      ASSERT_TRUE(bool(lines >> rank >> point >> frequency >> opacity));
      // Drawing order: the weakest first, the strongest last.
      MSpectralPeakLabel const& label = labels[3 - rank];
      EXPECT_EQ(label.Rank, rank);
      EXPECT_EQ(label.Point, point);
      EXPECT_NEAR(label.Frequency, std::stod(frequency), 1e-9 * label.Frequency) << "rank " << rank;
      EXPECT_EQ(int(label.Opacity), opacity) << "rank " << rank;
      // A blue graph is dark: white boxes with black text.
      EXPECT_EQ(int(label.BoxGrey), 255);
      EXPECT_EQ(int(label.TextGrey), 0);
      MStringT<60> text = MFREQUENCYTOSTRING(label.Frequency);
      text << "\n";
      text << MFREQUENCYTOSTRINGASNOTE(label.Frequency);
      EXPECT_EQ(label.Text, text);
      EXPECT_TRUE(label.Box.left >= plot.left && label.Box.right <= plot.right && label.Box.top >= plot.top &&
                  label.Box.bottom <= plot.bottom);
      EXPECT_EQ(label.Box.right - label.Box.left + 1, FixedWidthText(text).x + 4);
      EXPECT_EQ(label.Box.bottom - label.Box.top + 1, 28);
    }
  }
}

TEST(MSpectralPeakLabelsTest, EdgesOfTheLabelRule)
{
  MRectT<int> const plot(0, 0, 999, 299);
  MSpectralPeakLabels labels;
  // Flat, silent, and a plot without area: no labels.
  Result flat;
  for (float& v : flat.Values)
    v = 0.5f;
  EXPECT_EQ(labels.Compute(flat, plot, 0, 1, 0, 1, MColor(0, 0, 0, 255), FixedWidthText), 0);
  EXPECT_EQ(labels.Compute(Result(), plot, 0, 1, 0, 1, MColor(0, 0, 0, 255), FixedWidthText), 0);
  Result const two = Bumps({{300.0, 0.5}, {600.0, 0.3}});
  EXPECT_EQ(labels.Compute(two, MRectT<int>(), 0, 1, 0, 1, MColor(0, 0, 0, 255), FixedWidthText), 0);
  // Fewer than four peaks: all of them; a bright colour gets black boxes with white text.
  ASSERT_EQ(labels.Compute(two, plot, 0, 1, 0, 1, MColor(250, 250, 0, 255), FixedWidthText), 2);
  EXPECT_EQ(labels[0].Point, 600);
  EXPECT_EQ(labels[1].Point, 300);
  EXPECT_EQ(int(labels[1].BoxGrey), 0);
  EXPECT_EQ(int(labels[1].TextGrey), 255);
  // Symmetric neighbours: the frequency of the point itself.
  EXPECT_NEAR(labels[1].Frequency, Engine::PointFrequency(300), 1e-9);
  // A peak below a tenth of the maximum is none.
  EXPECT_EQ(labels.Compute(Bumps({{300.0, 0.7}, {600.0, 0.05}}, 0.0), plot, 0, 1, 0, 1, MColor(0, 0, 0, 255),
                           FixedWidthText),
            1);
  // Zoomed onto the upper half of the axis: the peak at 300 is outside the plot.
  ASSERT_EQ(labels.Compute(two, plot, 0.5, 1, 0, 1, MColor(0, 0, 0, 255), FixedWidthText), 1);
  EXPECT_EQ(labels[0].Point, 600);
  // Five equal peaks: the first four by position, the first strongest (drawn last).
  Result const equal = Bumps({{150.0, 0.5}, {300.0, 0.5}, {450.0, 0.5}, {600.0, 0.5}, {750.0, 0.5}});
  ASSERT_EQ(labels.Compute(equal, plot, 0, 1, 0, 1, MColor(0, 0, 0, 255), FixedWidthText), 4);
  int const order[4] = {600, 450, 300, 150};
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_EQ(labels[i].Point, order[i]);
    EXPECT_EQ(labels[i].Rank, 3 - i);
  }
  // A box near the top edge is moved down into the plot.
  Result const high = Bumps({{500.0, 0.8}});
  ASSERT_EQ(labels.Compute(high, plot, 0, 1, 0, 1, MColor(0, 0, 0, 255), FixedWidthText), 1);
  EXPECT_EQ(labels[0].Box.top, 0);
}

namespace
{
using Sonogram = MSpectralAnalyzerSonogram;

// Stage-0 frames of a sine into state 0 (one frame per 4096 samples without overlap).
void FeedFrames(Advanced& a, int frames, double frequency = 1000)
{
  std::vector<float> x(4096);
  long long const before = a.States[0].FrameCounts[0];
  while (a.States[0].FrameCounts[0] < before + frames)
  {
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = float(0.5 * std::sin(2 * Pi * frequency * double(i) / Rate));
    float* channels[1] = {x.data()};
    a.ProcessChannels(channels, int(x.size()), 1, 0);
  }
}

struct SonogramFixture : ::testing::Test
{
  SonogramFixture()
  {
    Prepare(a);
    a.States[0].RegisterListener(sonogram);
  }
  Advanced a;
  Sonogram sonogram{a};
};

// numpy's blend of the five stops over levels, with both ends of a segment exact.
char const* const BlendOracle = R"(import sys, numpy as np
data = sys.stdin.read().split()
stops = np.array([int(x, 16) for x in data[:5]], dtype=np.uint32).view(np.uint8).reshape(5, 4).astype(np.int64)
v = np.array([int(x, 16) for x in data[5:]], dtype=np.uint32).view(np.float32)
v = np.where(np.isnan(v), np.float32(0), v)
t = np.clip(np.float32(5) * v, 0, 4).astype(np.float32)
i = np.minimum(t.astype(np.int64), 3)
w = np.rint((t - i.astype(np.float32)) * np.float32(255)).astype(np.int64)
out = (stops[i + 1] * w[:, None] + stops[i] * (255 - w)[:, None]) >> 8
out = np.where((w == 0)[:, None], stops[i], np.where((w == 255)[:, None], stops[i + 1], out))
print(' '.join('%x' % p for p in out.astype(np.uint8).reshape(-1, 4).copy().view(np.uint32).ravel()))
)";

std::uint32_t Word(MColor c)
{
  return std::uint32_t(c.R) | std::uint32_t(c.G) << 8 | std::uint32_t(c.B) << 16 | std::uint32_t(c.A) << 24;
}
} // namespace

TEST(MSpectralAnalyzerSonogramTest, BlendOverALevelRampAgreesWithNumpy)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  MColor const stops[5] = {MColor(0, 0, 0, 255), MColor(20, 0, 120, 200), MColor(200, 30, 60, 255),
                           MColor(255, 200, 0, 128), MColor(255, 255, 255, 255)};
  std::vector<float> levels;
  for (int k = -20; k <= 1100; ++k)
    levels.push_back(float(k) / 1000.0f);
  levels.push_back(std::nanf(""));
  std::string input;
  for (MColor const& c : stops)
    input += MOracleFormat::BitsHex(std::bit_cast<float>(Word(c))) + " ";
  input += FloatWords(levels.data(), int(levels.size()));
  MPythonOracle oracle = MPythonOracle::Inline(BlendOracle);
  oracle.Input(input);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream words(oracle.Output());
  for (float v : levels)
  {
    std::string word;
    ASSERT_TRUE(bool(words >> word));
    std::uint32_t const expected = std::uint32_t(std::stoul(word, nullptr, 16));
    EXPECT_EQ(Word(Sonogram::LevelColor(v, stops)), expected) << "level " << v;
  }
  // Levels from 0.8 up show the last stop, 0 and below the first, exactly.
  EXPECT_EQ(Sonogram::LevelColor(0.8f, stops), stops[4]);
  EXPECT_EQ(Sonogram::LevelColor(1.0f, stops), stops[4]);
  EXPECT_EQ(Sonogram::LevelColor(0.0f, stops), stops[0]);
  EXPECT_EQ(Sonogram::LevelColor(0.4f, stops), stops[2]);
}

TEST_F(SonogramFixture, RingFollowsThePlotAndQueuesOnlyOnceSized)
{
  // 24 dB of display gain: the sine's point reaches the top stop.
  a.Gain = 24;
  // Nothing is queued before the first paint sizes the ring; a plot under one pixel renders nothing.
  FeedFrames(a, 3);
  EXPECT_EQ(sonogram.GetPendingCount(), 0);
  EXPECT_EQ(sonogram.Update(0, 300, 0, 1), 0);
  EXPECT_EQ(sonogram.Update(400, 0, 0, 1), 0);
  EXPECT_EQ(sonogram.GetRowCount(), 0);

  EXPECT_EQ(sonogram.Update(400, 300, 0, 1), 300);
  EXPECT_EQ(sonogram.GetRowCount(), 300);
  EXPECT_EQ(sonogram.GetBitmapCount(), 5);
  EXPECT_EQ(sonogram.GetBitmap(4).GetSize().x, 400);
  EXPECT_EQ(sonogram.GetBitmap(4).GetSize().y, 64);
  // Unchanged settings: nothing to render.
  EXPECT_EQ(sonogram.Update(400, 300, 0, 1), 0);

  // 257 frames before the next paint: the last is dropped.
  FeedFrames(a, 257);
  EXPECT_EQ(sonogram.GetPendingCount(), 256);
  EXPECT_EQ(sonogram.Update(400, 300, 0, 1), 256);
  EXPECT_EQ(sonogram.GetWriteIndex(), 256);
  EXPECT_EQ(sonogram.GetPendingCount(), 0);
  // The rows hold the spectrum: the sine's point is loud, and its column shows the last stop.
  int const point = int(std::lround(1023.0 * std::log(1000.0 / 20.0) / std::log(1000.0)));
  EXPECT_GT(sonogram.GetRow(255)[point], 0.01f);
  EXPECT_EQ(sonogram.GetRow(256)[point], 0.0f);
  int const column = int(std::lround(point / 1023.0 * 399.0));
  EXPECT_EQ(sonogram.GetRowPixels(255)[column], a.Colors.Colors[4]);
  EXPECT_EQ(sonogram.GetRowPixels(256)[column], a.Colors.Colors[0]);

  // Oldest first: rows 256 … 299 at the top, then 0 … 255, in pieces within one bitmap.
  Sonogram::Blit blits[16];
  ASSERT_EQ(sonogram.GetBlitOrder(blits, 16), 5);
  EXPECT_EQ(blits[0].Bitmap, 4);
  EXPECT_EQ(blits[0].SourceRow, 0);
  EXPECT_EQ(blits[0].Count, 44);
  EXPECT_EQ(blits[0].Row, 0);
  for (int b = 1; b < 5; ++b)
  {
    EXPECT_EQ(blits[b].Bitmap, b - 1);
    EXPECT_EQ(blits[b].SourceRow, 0);
    EXPECT_EQ(blits[b].Count, 64);
    EXPECT_EQ(blits[b].Row, 44 + 64 * (b - 1));
  }

  // A change of the floor re-renders every row; so does a change of a colour or of the visible range.
  a.ResolutiondB = -90;
  EXPECT_EQ(sonogram.Update(400, 300, 0, 1), 300);
  a.Colors.Colors[2] = MColor(1, 2, 3, 4);
  EXPECT_EQ(sonogram.Update(400, 300, 0, 1), 300);
  EXPECT_EQ(sonogram.Update(400, 300, 0, 0.5), 300);
  EXPECT_EQ(sonogram.GetWriteIndex(), 256);
  // A taller plot: a bigger ring, indices back at 0.
  EXPECT_EQ(sonogram.Update(400, 320, 0, 0.5), 320);
  EXPECT_EQ(sonogram.GetBitmapCount(), 5);
  EXPECT_EQ(sonogram.GetWriteIndex(), 0);
}

TEST_F(SonogramFixture, ClearMarksTheRingAndTheNextPaintEmptiesIt)
{
  ASSERT_EQ(sonogram.Update(200, 100, 0, 1), 100);
  FeedFrames(a, 4);
  sonogram.Clear();
  // While marked, nothing more is queued.
  FeedFrames(a, 4);
  EXPECT_EQ(sonogram.GetPendingCount(), 4);
  // Hidden: the next paint empties the ring and renders nothing.
  EXPECT_EQ(sonogram.Update(0, 0, 0, 1), 0);
  EXPECT_EQ(sonogram.GetRowCount(), 0);
  EXPECT_EQ(sonogram.GetPendingCount(), 0);
  FeedFrames(a, 4);
  EXPECT_EQ(sonogram.GetPendingCount(), 0);
  // Shown again: a fresh, silent ring.
  EXPECT_EQ(sonogram.Update(200, 100, 0, 1), 100);
  EXPECT_EQ(sonogram.GetWriteIndex(), 0);
  float loudest = 0;
  for (int r = 0; r < 100; ++r)
    for (float v : sonogram.GetRow(r).Values)
      loudest = std::fmax(loudest, v);
  EXPECT_EQ(loudest, 0.0f);
  FeedFrames(a, 2);
  EXPECT_EQ(sonogram.GetPendingCount(), 2);
}

TEST(MSpectralAnalyzerGraphTest, BarsStripsAndRainbow)
{
  Advanced a;
  FixedGraph g(a);
  struct ViewCase
  {
    int viewType, bars;
  } const views[] = {{0, 0}, {1, 30}, {2, 10}, {3, 0}, {-1, 0}};
  for (ViewCase const& c : views)
    EXPECT_EQ(MSpectralAnalyzerGraphBase::BarCount(c.viewType), c.bars) << c.viewType;
  // A ramp of levels 0 … 1 over the points (values in dB over a −60 dB floor): a bar shows its centre's level.
  for (int i = 0; i < 1024; ++i)
    g.Values[i] = float(std::pow(10.0, (-60.0 + 60.0 * i / 1023.0) / 20.0));
  g.PrepareLevels(-60, 1.0, 300);
  for (int c : {30, 10})
    for (int b = 0; b < c; ++b)
      EXPECT_NEAR(g.GetBarLevel(b, c), (b + 0.5) / c, 1e-4) << b << " of " << c;

  MRectT<int> const plot(10, 20, 409, 219);
  struct StripCase
  {
    int index, height;
    bool fill;
    MRectT<int> rect;
  } const strips[] = {{0, 10, false, {10, 210, 409, 219}}, {1, 10, false, {10, 200, 409, 209}},
                      {2, 20, false, {10, 160, 409, 179}}, {3, 10, true, {10, 20, 409, 219}}};
  for (StripCase const& c : strips)
  {
    MRectT<int> const r = MSpectralAnalyzerGraphBase::StripRect(plot, c.index, c.height, c.fill);
    EXPECT_TRUE(r.left == c.rect.left && r.top == c.rect.top && r.right == c.rect.right && r.bottom == c.rect.bottom)
        << "strip " << c.index;
  }
  MColor const* stops = a.Colors.Colors;
  MColor strip = MSpectralAnalyzerGraphBase::StripColor(0.9f, stops, 191, false);
  EXPECT_EQ(strip.R, stops[4].R);
  EXPECT_EQ(strip.A, 191);
  EXPECT_EQ(MSpectralAnalyzerGraphBase::StripColor(0.0f, stops, 191, true).A, 95);

  MColor rainbow[9];
  MSpectralAnalyzerGraphBase::RainbowColors(0.75f, 0.6f, rainbow);
  EXPECT_EQ(rainbow[0], MColor(0x50, 0, 0, 114));
  EXPECT_EQ(rainbow[8], MColor(0xb4, 0x0a, 0xee, 114));
  MSpectralAnalyzerGraphBase::RainbowColors(1.0f, 1.5f, rainbow);
  EXPECT_EQ(rainbow[4], MColor(0x17, 0xb8, 0x2f, 255));
  MSpectralAnalyzerGraphBase::RainbowColors(0.0f, 1.0f, rainbow);
  EXPECT_EQ(rainbow[5].A, 0);
}

TEST_F(SonogramFixture, FramesQueueWithoutAllocating)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  ASSERT_EQ(sonogram.Update(200, 100, 0, 1), 100);
  std::vector<float> x(4096);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = float(0.5 * std::sin(2 * Pi * 1000 * double(i) / Rate));
  float* channels[1] = {x.data()};
  long long const before = a.States[0].FrameCounts[0];
  {
    MAllocationCounter counter;
    for (int k = 0; k < 8; ++k)
      a.ProcessChannels(channels, int(x.size()), 1, 0);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_GE(a.States[0].FrameCounts[0] - before, 7);
  EXPECT_EQ(sonogram.GetPendingCount(), int(a.States[0].FrameCounts[0] - before));
  // The paint after the first one reuses the ring, the bitmaps and the pending buffers.
  {
    MAllocationCounter counter;
    EXPECT_GT(sonogram.Update(200, 100, 0, 1), 0);
    EXPECT_EQ(counter.GetCount(), 0);
  }
}
