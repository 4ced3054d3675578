/*
 * Checks the analyzer's graph view end to end: signals go through a real analyzer, a graph editor
 * paints into a bitmap in memory, and the tests read back pixels, graph state and axis settings.
 * ShownAnalyzer supplies the analyzer, editor and bitmap already joined. Settings changed after
 * its construction are followed by another Initialize or by UpdateGraphEditorSettings before their
 * effect is read. Sonogram tests also paint once before feeding, as that paint sizes the ring. The
 * chirp test leaves the measuring to a Python script.
 */
#include "gui/editors/MSpectralAnalyzerView.h"

#include "gui/MDrawerUsingStyle.h"
#include "gui/editors/MGraphEditor.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using Advanced = MSpectralAnalyzerAdvancedT<float, 1024>;
using Engine = MSpectralAnalyzerT<float, 1024>;

namespace
{
  constexpr double Pi = 3.14159265358979323846;
  constexpr double Rate = 48000;
  constexpr int PlotW = 512, PlotH = 200;
  MColor const Background(0, 0, 0, 255);

  // The software drawer with opaque standard colours, as a style gives them.
  class OpaqueStyleDrawer : public MDrawerUsingStyle<MDrawerToMBitmap>
  {
  public:
    using MDrawerUsingStyle<MDrawerToMBitmap>::MDrawerUsingStyle;
    // Gives one grey whichever standard colour is asked for. At 128 it also stays under the limit
    // of 150 by which the label test counts white pixels.
    MColor GetColor(MStdColor::Enum) override { return MColor(128, 128, 128, 255); }
  };

  // An analyzer shown in one editor over a 512 × 200 plot: one signal, single stage, no slope.
  struct ShownAnalyzer
  {
    ShownAnalyzer()
    {
      // Comes before the editor is attached, since View() casts the analyzer's view to this type
      // without a check.
      MSpectralAnalyzerGraphView::Install();
      analyzer.Features = Engine::InputCapability | Engine::SideChainCapability | Advanced::LogFrequencyAxis |
                          Advanced::LevelAxisFirst | Advanced::NoteNames;
      analyzer.LogAveraging = false;
      analyzer.OverlapPow = 0;
      analyzer.AverageLength = 0;
      analyzer.Slope = 0;
      // Labels and colour strips start switched off, so that the plain fixture shows the curve
      // alone; tests that need them switch them on and initialize again.
      analyzer.Appearances[0].Peaks = false;
      analyzer.Appearances[0].ShowColorValues = false;
      analyzer.Initialize(Rate, 1);
      analyzer.ConfigureGraphEditor(&editor);
      // The rectangles include their last pixel: 0 to 511 and 0 to 199 cover the whole bitmap
      // without margins, so bitmap x is also the plot column.
      editor.MappingRect = editor.GraphArea = MRectT<int>(0, 0, PlotW - 1, PlotH - 1);
    }

    // The default length is two frames of 4096 samples, as no overlap is set.
    void FeedSine(double frequency, int samples = 8192)
    {
      std::vector<float> x(static_cast<std::size_t>(samples));
      for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.5 * std::sin(2 * Pi * frequency * double(i) / Rate));
      float* channels[1] = {x.data()};
      analyzer.ProcessChannels(channels, samples, 1, 0);
    }

    MBitmap& Paint()
    {
      // Each paint starts from the plain background, so Painted() can't pick up pixels of an
      // earlier one. The result is a reference to the one member bitmap, which the next Paint
      // overwrites.
      bitmap.Fill(Background);
      OpaqueStyleDrawer drawer(bitmap);
      editor.Paint(drawer);
      return bitmap;
    }

    MSpectralAnalyzerGraphView& View() { return *static_cast<MSpectralAnalyzerGraphView*>(analyzer.GetView()); }

    // Members are destroyed in reverse order, so the editor goes before the analyzer here. The
    // opposite order has its own test, AnEditorOutlivingTheViewKeepsNoLevelAxis.
    Advanced analyzer;
    MGraphEditor editor;
    MBitmap bitmap{MVector2DT<int>(PlotW, PlotH)};
  };

  bool Painted(MColor c)
  {
    // Alpha is left out: a pixel counts as painted only if its visible colour differs from black.
    return c.R != Background.R || c.G != Background.G || c.B != Background.B;
  }

  // The plot column of a frequency: display point 1023 · log(f / 20) / log(1000) over 1023 points.
  double ColumnOf(double hz)
  {
    // The 1023 cancels out, leaving the logarithmic fraction of the width: 200 Hz lies a third of
    // the way along, at column 170.3, and 1000 Hz at column 289.4.
    return (PlotW - 1) * std::log(hz / 20.0) / std::log(1000.0);
  }
} // namespace

TEST(MSpectralAnalyzerViewTest, AnEditorTakesTheElevenGraphsInOrderAndTheAxesByTheFeatureBits)
{
  ShownAnalyzer s;
  MSpectralAnalyzerGraphView& view = s.View();
  ASSERT_EQ(s.editor.GetGraphCount(), 10);
  EXPECT_EQ(&s.editor.GetGraph(0), &view.Graphs.ComparisonGraph);
  for (int k = 0; k < 4; ++k)
    for (int state = 0; state < 2; ++state)
      EXPECT_EQ(&s.editor.GetGraph(1 + 2 * k + state), &view.Graphs.StateGraphs[k][state]) << k << " " << state;
  // The state graphs fill indices 1 to 8, the last being 1 + 2 · 3 + 1, so the sonogram follows at
  // 9.
  EXPECT_EQ(&s.editor.GetGraph(9), &view.Sonogram);
  EXPECT_EQ(s.analyzer.GetAttachedEditorCount(), 1);
  // Compared by address: the editor works on the analyzer's own zoom, not on a copy.
  EXPECT_EQ(s.editor.GetZoomState(), &s.analyzer.Zoom);
  // The x axis is in log10 of the frequency, which is why the position text below is asked for
  // log10(440) and not for 440.
  EXPECT_NEAR(s.editor.AxisX0, std::log10(20.0), 1e-12);
  EXPECT_NEAR(s.editor.AxisX1, std::log10(20000.0), 1e-12);
  EXPECT_EQ(s.editor.AxisY0[0], -60);
  EXPECT_EQ(s.editor.AxisY1[0], 0);
  EXPECT_NE(s.editor.XUnitText, nullptr);
  EXPECT_NE(s.editor.YUnitText[0], nullptr);
  // The fixture sets the feature bit of the first level axis only.
  EXPECT_EQ(s.editor.YUnitText[1], nullptr);
  EXPECT_EQ(s.editor.Options & MGraphEditor::NotePositionOptions, MGraphEditor::NotePositionOptions);
  EXPECT_EQ(s.editor.PositionText(s.editor, std::log10(440.0), 0), MStringT<60>("440.0 Hz\nA4"));
  EXPECT_EQ(s.editor.YUnitText[0](s.editor, -12), MStringT<60>("-12.0 dB"));

  // Only the kind-0 state-0 graph is shown: one signal, kind 0 alone enabled, no sonogram, no comparison.
  EXPECT_TRUE(view.Graphs.StateGraphs[0][0].IsGraphShown());
  EXPECT_FALSE(view.Graphs.StateGraphs[0][1].IsGraphShown());
  EXPECT_FALSE(view.Graphs.StateGraphs[1][0].IsGraphShown());
  EXPECT_FALSE(view.Sonogram.IsGraphShown());
  EXPECT_FALSE(view.Graphs.ComparisonGraph.IsGraphShown());

  // A second editor takes the graphs over; the analyzer still counts one.
  MGraphEditor other;
  // Attaching moves the graphs instead of sharing them: the first editor is left with none.
  s.analyzer.ConfigureGraphEditor(&other);
  EXPECT_EQ(other.GetGraphCount(), 10);
  EXPECT_EQ(s.editor.GetGraphCount(), 0);
  EXPECT_EQ(s.analyzer.GetAttachedEditorCount(), 1);
  s.analyzer.ConfigureGraphEditor(nullptr);
}

TEST(MSpectralAnalyzerViewTest, SettingsReachTheGraphsByTheTwoSignalAndStripRules)
{
  ShownAnalyzer s;
  Advanced& a = s.analyzer;
  for (int k : {0, 1})
  {
    a.KindEnabled[k] = true;
    a.Appearances[k].ShowColorValues = true;
  }
  a.Appearances[0].Peaks = true;
  a.Appearances[1].ShowColorValuesFill = true; // a filled strip takes no row
  a.SonogramEnabled = true;
  a.SonogramAlpha = 0.5f;
  a.ComparisonEnable = true;
  a.Alpha = 0.8f;
  a.RainbowEnabled = false;

  struct Case
  {
    int channelMode; // Mix: one signal; "Left and right": two
    bool two;
  } const cases[] = {{MSpectralAnalyzerChannelMode::Mix, false}, {MSpectralAnalyzerChannelMode::LeftAndRight, true}};
  for (Case const& c : cases)
  {
    a.AnalyzerChannelMode = c.channelMode;
    // Carries the settings above and the new channel mode into the view's graphs.
    a.Initialize(Rate, 1);
    MSpectralAnalyzerGraphView& view = s.View();
    auto& g = view.Graphs.StateGraphs;
    SCOPED_TRACE(c.two ? "two signals" : "one signal");
    // A single signal is drawn in Color1; Color0 comes into use for state 0 only when there are
    // two signals to tell apart.
    EXPECT_EQ(g[0][0].OwnColor, c.two ? a.Appearances[0].Color0 : a.Appearances[0].Color1);
    EXPECT_EQ(g[0][1].OwnColor, a.Appearances[0].Color1);
    EXPECT_TRUE(g[0][0].Peaks);
    // Peaks is set for the kind as a whole, yet only its state 0 graph gets labels.
    EXPECT_FALSE(g[0][1].Peaks);
    EXPECT_EQ(g[0][1].IsGraphShown(), c.two);
    // Rows go to shown graphs with a row strip: kind 0 state 0, then (two signals) kind 0 state 1.
    EXPECT_EQ(g[0][0].StripIndex, 0);
    // Holds for one signal as well: the hidden state 1 graph reads the next free row, 1, without
    // taking it.
    EXPECT_EQ(g[0][1].StripIndex, 1);
    int const next = c.two ? 2 : 1;
    EXPECT_EQ(g[1][0].StripIndex, next); // filled: reads a row, takes none
    EXPECT_EQ(view.Graphs.ComparisonGraph.StripIndex, next);
    EXPECT_FLOAT_EQ(g[0][0].AlphaFactor, 0.8f);
    // The sonogram's own alpha times the common one: 0.5 · 0.8 = 0.4.
    EXPECT_FLOAT_EQ(view.Sonogram.AlphaFactor, 0.4f);
    EXPECT_EQ(g[0][0].LineWidth, a.Appearances[0].GetLineWidth());
    EXPECT_FLOAT_EQ(g[0][0].FillAlpha, a.Appearances[0].GetFill());
    EXPECT_FALSE(g[0][0].Rainbow);
    EXPECT_TRUE(view.Sonogram.IsGraphShown());
    EXPECT_TRUE(view.Graphs.ComparisonGraph.IsGraphShown());
  }
  // A colour of alpha 0 paints in the style's standard colour 1.
  MSpectralAnalyzerStateGraph& first = s.View().Graphs.StateGraphs[0][0];
  // Overwrites the colour in the graph directly, with no Initialize afterwards that would set it
  // from the appearance again.
  first.OwnColor = MColor(0, 0, 0, 0);
  MColor const style(10, 200, 30, 255);
  MColor const c = first.GetColor(style);
  EXPECT_EQ(c.R, style.R);
  EXPECT_EQ(c.G, style.G);
  EXPECT_EQ(c.B, style.B);
}

TEST(MSpectralAnalyzerViewTest, TheLevelAxisIsSetUpAgainOnlyWhenTheFloorChanges)
{
  ShownAnalyzer s;
  MSpectralAnalyzerGraphView& view = s.View();
  // A reference to the view's own renderer, so later reads see each update without fetching it
  // again.
  MAxisRendererVolumedBValues const& axis = view.LevelAxis;
  EXPECT_EQ(s.editor.YAxisRenderer[0], &axis) << "the first axis shows levels";
  EXPECT_EQ(s.editor.YAxisRenderer[1], nullptr);
  auto labels = [&]
  {
    std::string all;
    for (MStringT<60> const& l : axis.Labels)
      all += (all.empty() ? "" : " ") + MStringDetail::EncodeUtf8(l);
    return all;
  };
  EXPECT_EQ(labels(), "-60 -50 -40 -30 -20 -10 0");
  EXPECT_EQ(MStringDetail::EncodeUtf8(axis.Unit), "dB");
  // The counter shows whether the axis was set up again, which equal labels alone could not tell.
  unsigned const generation = axis.Generation;

  view.UpdateGraphEditorSettings();
  EXPECT_EQ(axis.Generation, generation) << "same floor: not set up again";

  s.analyzer.ResolutiondB = -90;
  view.UpdateGraphEditorSettings();
  // Exactly one more: a single change of the floor costs a single set-up.
  EXPECT_EQ(axis.Generation, generation + 1);
  EXPECT_EQ(axis.Minimum, -90);
  EXPECT_EQ(axis.Maximum, 0);
  EXPECT_EQ(labels(), "-90 -80 -70 -60 -50 -40 -30 -20 -10 0");
  EXPECT_EQ(s.editor.AxisY0[0], -90);
  view.UpdateGraphEditorSettings();
  EXPECT_EQ(axis.Generation, generation + 1);

  // The second axis takes the renderer with its feature bit.
  s.analyzer.Features = static_cast<unsigned char>(s.analyzer.Features | Advanced::LevelAxisSecond);
  view.UpdateGraphEditorSettings();
  EXPECT_EQ(s.editor.YAxisRenderer[1], &axis);
}

TEST(MSpectralAnalyzerViewTest, AnEditorOutlivingTheViewKeepsNoLevelAxis)
{
  MGraphEditor editor;
  {
    // The inner scope destroys the analyzer while the editor lives on. The renderer pointers in
    // the editor lead into the analyzer's view, so they would dangle if they were not reset.
    Advanced analyzer;
    MSpectralAnalyzerGraphView::Install();
    analyzer.Features = static_cast<unsigned char>(Advanced::LevelAxisFirst | Advanced::LevelAxisSecond);
    analyzer.Initialize(Rate, 1);
    analyzer.ConfigureGraphEditor(&editor);
    // Without these two checks the null checks at the end would also pass for an editor that never
    // had a renderer.
    ASSERT_NE(editor.YAxisRenderer[0], nullptr);
    ASSERT_NE(editor.YAxisRenderer[1], nullptr);
  }
  EXPECT_EQ(editor.YAxisRenderer[0], nullptr);
  EXPECT_EQ(editor.YAxisRenderer[1], nullptr);
  EXPECT_EQ(editor.GetGraphCount(), 0);
}

TEST(MSpectralAnalyzerViewTest, ASinePaintsItsCurveUpToTheTopAtItsFrequency)
{
  for (double hz : {200.0, 1000.0, 5000.0})
  {
    // A fresh analyzer for each frequency, so no earlier tone is left in the averages.
    ShownAnalyzer s;
    s.FeedSine(hz);
    MBitmap& b = s.Paint();
    // The columns whose painted area reaches highest; their middle.
    std::vector<int> tops(PlotW, PlotH);
    // Scans each column downwards to its first painted pixel. An entry still equal to PlotH means
    // nothing found yet, which also ends the scan at the first hit.
    for (int x = 0; x < PlotW; ++x)
      for (int y = 0; y < PlotH && tops[std::size_t(x)] == PlotH; ++y)
        if (Painted(b.GetPixel(x, y)))
          tops[std::size_t(x)] = y;
    int const bestTop = *std::min_element(tops.begin(), tops.end());
    // Several neighbouring columns can share the highest row, so the first and last of them are
    // kept and their middle is compared.
    int first = -1, last = -1;
    for (int x = 0; x < PlotW; ++x)
      if (tops[std::size_t(x)] == bestTop)
        last = x, first = first < 0 ? x : first;
    EXPECT_NEAR((first + last) / 2.0, ColumnOf(hz), 3.0) << hz << " Hz";
    // 60 dB over 200 rows is about 0.3 dB a row, so row 2 lies within roughly 0.6 dB of the top.
    EXPECT_LE(bestTop, 2) << "normalised to 0 dB at " << hz << " Hz";
    // Far from the tone the curve lies near the floor.
    int const far = int(ColumnOf(hz)) > PlotW / 2 ? 10 : PlotW - 10;
    // The column probed lies in the other half of the plot: 502 for 200 Hz, 10 for 1000 and 5000
    // Hz. Its curve has to start below the middle, so under about −30 dB.
    int farTop = PlotH;
    for (int y = 0; y < PlotH && farTop == PlotH; ++y)
      if (Painted(b.GetPixel(far, y)))
        farTop = y;
    EXPECT_GT(farTop, PlotH / 2) << hz << " Hz";
  }
}

TEST(MSpectralAnalyzerViewTest, BarsPeakLabelsAndStripsAreDrawn)
{
  {
    ShownAnalyzer s;
    s.analyzer.ViewType = 1; // 30 bars, 2 pixels apart
    s.analyzer.Initialize(Rate, 1);
    s.FeedSine(1000);
    MBitmap& b = s.Paint();
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < PlotW; ++x)
    {
      bool const p = Painted(b.GetPixel(x, PlotH - 1));
      // Adds one at each step from unpainted to painted, so the sum is the number of separate
      // bars. The bottom row is used because even a low bar stands on it.
      runs += p && !inside;
      inside = p;
    }
    EXPECT_EQ(runs, 30);
  }
  // The label box is white (a dark graph colour) over the peak; the strip colours the bottom 10 rows by level.
  ShownAnalyzer plain, labelled;
  // Both analyzers get the same tone and differ only in these two settings, so a differing pixel
  // comes from the labels or the strip.
  labelled.analyzer.Appearances[0].Peaks = true;
  labelled.analyzer.Appearances[0].ShowColorValues = true;
  labelled.analyzer.Initialize(Rate, 1);
  plain.FeedSine(1000);
  labelled.FeedSine(1000);
  MBitmap& p = plain.Paint();
  MBitmap& l = labelled.Paint();
  int white = 0;
  for (int y = 0; y < PlotH; ++y)
    for (int x = 0; x < PlotW; ++x)
    {
      MColor const c = l.GetPixel(x, y);
      white += c.R > 150 && c.G > 150 && c.B > 150;
    }
  EXPECT_GT(white, 0);
  int const tone = int(std::lround(ColumnOf(1000)));
  // The strip covers rows 190 to 199: its first and last row must differ from the plain picture,
  // while row 189 just above must be equal.
  EXPECT_NE(l.GetPixel(tone, PlotH - 1), p.GetPixel(tone, PlotH - 1));
  EXPECT_NE(l.GetPixel(tone, PlotH - 10), p.GetPixel(tone, PlotH - 10));
  EXPECT_EQ(l.GetPixel(tone, PlotH - 11), p.GetPixel(tone, PlotH - 11));
}

TEST(MSpectralAnalyzerViewTest, TheSonogramScrollsNewRowsInAtTheBottom)
{
  ShownAnalyzer s;
  s.analyzer.Enabled = false; // the sonogram alone
  s.analyzer.SonogramEnabled = true;
  s.analyzer.Initialize(Rate, 1);
  ASSERT_TRUE(s.View().Sonogram.IsGraphShown());
  s.Paint(); // sizes the ring: one row per plot row
  EXPECT_EQ(s.View().Sonogram.GetRowCount(), PlotH);
  // 48000 samples at 4096 a frame give about 11 rows, far fewer than the 200 of the ring, so the
  // top row is still one from before the tone.
  s.FeedSine(1000, 48000);
  MBitmap& b = s.Paint();
  // The newest row (bottom) is brightest at the tone's column; the oldest (top) is still silent.
  int brightest = -1, level = -1;
  for (int x = 0; x < PlotW; ++x)
  {
    MColor const c = b.GetPixel(x, PlotH - 1);
    if (c.R + c.G + c.B > level)
      level = c.R + c.G + c.B, brightest = x;
  }
  EXPECT_NEAR(brightest, ColumnOf(1000), 4.0);
  for (int x = 0; x < PlotW; x += 16)
    EXPECT_FALSE(Painted(b.GetPixel(x, 0))) << x;
  // Hiding clears the ring; a hidden sonogram paints nothing.
  s.analyzer.SonogramEnabled = false;
  s.analyzer.Initialize(Rate, 1);
  // This paint, not the switch itself, is what has to leave the tone's column at the background
  // colour.
  MBitmap& hidden = s.Paint();
  EXPECT_FALSE(Painted(hidden.GetPixel(int(ColumnOf(1000)), PlotH - 1)));
}

TEST(MSpectralAnalyzerViewTest, APlainEditorIsAChildOfItsParentAndShowsNoNoteNames)
{
  MSpectralAnalyzerGraphView::Install();
  Advanced analyzer;
  analyzer.Initialize(Rate, 1);
  MControl root;
  MControl parent(root, "Panel");
  MGraphEditor* editor = analyzer.CreatePlainEditor(parent);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetParent(), &parent);
  EXPECT_TRUE(editor->IsPlain());
  // Features keeps its default here, unlike in ShownAnalyzer, which sets the note bit itself.
  EXPECT_EQ(analyzer.Features & Advanced::NoteNames, 0);
  EXPECT_EQ(editor->Options & MGraphEditor::NotePositionOptions, 0u);
  EXPECT_EQ(editor->GetGraphCount(), 10);
}

// A 4 s log chirp (20 Hz to 20 kHz) through the analyzer, painted 25 times a second as the editor does: the
// sonogram's pixels go to Python, which writes them as a PNG (zlib, struct) beside the test for a look and finds the
// ridge row by row; on the log axis a log chirp is a straight line, rising (W − 1) / 4 columns per second.
TEST(MSpectralAnalyzerViewTest, ALogChirpDrawsAStraightRidgeInTheSonogram)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  ShownAnalyzer s;
  s.analyzer.Enabled = false;
  s.analyzer.SonogramEnabled = true;
  s.analyzer.OverlapPow = 2; // a row every 1024 samples
  s.analyzer.Initialize(Rate, 1);
  s.Paint();
  // 192000 samples are exactly 100 blocks. At 1024 samples a row they give about 187 rows, so the
  // whole chirp fits into the 200 rows without overwriting its start.
  int const total = int(4 * Rate), block = 1920; // a paint every 40 ms
  double phase = 0;
  std::vector<float> x(block);
  for (int start = 0; start < total; start += block)
  {
    for (int i = 0; i < block; ++i)
    {
      double const t = double(start + i) / Rate;
      x[std::size_t(i)] = float(0.5 * std::sin(phase));
      // The phase is summed up sample by sample because the frequency keeps changing: 20 Hz at the
      // start, about 632 Hz after 2 s, 20 kHz at 4 s.
      phase += 2 * Pi * 20.0 * std::pow(1000.0, t / 4.0) / Rate;
    }
    float* channels[1] = {x.data()};
    s.analyzer.ProcessChannels(channels, block, 1, 0);
    // Painting after each block empties the queue while it holds only a frame or two.
    s.Paint();
  }
  std::string pixels;
  for (int y = 0; y < PlotH; ++y)
    for (int xx = 0; xx < PlotW; ++xx)
    {
      MColor const c = s.bitmap.GetPixel(xx, y);
      // Three bytes a pixel, row after row, is the layout the script reshapes to height × width ×
      // 3.
      pixels += char(c.R);
      pixels += char(c.G);
      pixels += char(c.B);
    }
  // Fits a line through the ridge, column against row. The expected slope is 511 / 4 · 1024 /
  // 48000, about 2.73 columns a row. Dim rows and those whose ridge lies within 40 columns of a
  // side are left out of the fit.
  MPythonOracle oracle = MPythonOracle::Inline(R"(import sys, struct, zlib, numpy as np
w, h, rate, hop = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
img = np.frombuffer(open(sys.argv[1], 'rb').read(), dtype=np.uint8).reshape(h, w, 3)
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
raw = b''.join(b'\x00' + img[y].tobytes() for y in range(h))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + \
      chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open('sonogram_chirp.png', 'wb').write(png)
level = img.astype(np.int32).sum(axis=2)
# A row's ridge: the middle of the columns within 10 % of its brightest, away from the plot's ends.
def middle(y):
    top = np.nonzero(level[y] >= 0.9 * level[y].max())[0]
    return (top[0] + top[-1]) / 2.0
rows = [y for y in range(h) if level[y].max() > 300 and 40 < middle(y) < w - 40]
ridge = np.array([middle(y) for y in rows])
slope, offset = np.polyfit(rows, ridge, 1)
expected = (w - 1) / 4.0 * hop / rate
worst = np.abs(ridge - (slope * np.array(rows) + offset)).max()
print(len(rows), slope, expected, worst)
)");
  // The arguments follow the script's order: pixel file, width, height, rate, hop. The rate is
  // written with decimals, so the script reads it as a float.
  oracle.FileArgument(pixels)
      .Argument(std::to_string(PlotW))
      .Argument(std::to_string(PlotH))
      .Argument(std::to_string(Rate))
      .Argument("1024");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream in(oracle.Output());
  // Empty or unreadable output leaves the row count at 0, which fails the first check below.
  int rows = 0;
  double slope = 0, expected = 0, worst = 0;
  in >> rows >> slope >> expected >> worst;
  EXPECT_GT(rows, 100) << oracle.Output();
  EXPECT_NEAR(slope, expected, expected * 0.03) << oracle.Output();
  EXPECT_LE(worst, 2.0) << oracle.Output();
}
