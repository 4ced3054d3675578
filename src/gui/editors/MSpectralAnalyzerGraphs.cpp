/*
 * Turns analyzer spectra into curves, bars, color strips, peak labels and a scrolling sonogram.
 * ComputePeakMax drives the spectrum graphs through ProcessSource, which fetches a spectrum with
 * ProcessInput, applies the decaying peak hold and leaves the outcome in Values. Painting then has
 * PrepareLevels map a copy of Values into Levels, which GetLevel, the bars and the labels read, so
 * that call must come first. The sonogram goes another way: BlockProcessed queues spectra on the
 * audio thread, and Update moves them into a ring of rows and renders those to bitmaps that Paint
 * copies out. Settings are read under the owner's settings lock, while a second lock guards the
 * sonogram's pending queue.
 */
#include "gui/editors/MSpectralAnalyzerGraphs.h"

#include "gui/MDrawer.h"
#include "gui/MFont.h"
#include "gui/MGraphColors.h"
#include "kernel/text/MValueTexts.h"

#include <algorithm>
#include <cmath>

using Analyzer = MSpectralAnalyzerAdvancedT<float, 1024>;

void MSpectralLevels::MapResult(MSpectralAnalyzerT<float, 1024>::Result& values, int floordB) noexcept
{
  values.ConvertTodB();
  for (float& v : values.Values)
    v = Map(v, floordB);
}

MSpectralAnalyzerGraphBase::MSpectralAnalyzerGraphBase(Analyzer& analyzer) noexcept : Owner(analyzer)
{
  // Hidden until the analyzer shows it.
  SetGraphShown(false);
  // Set once here; PrepareLevels later rewrites Levels in place and does not set the view again.
  m_levelsView.Values = Levels.Values;
}

// Each call is one decay step for the held peaks, so calling it more often makes them fall faster.
// Returns the largest value after ProcessBeforeMax, which ComputePeakMax collects.
float MSpectralAnalyzerGraphBase::ProcessSource()
{
  MLockerT<1> settings(Owner.GetSettingsLock());
  Result input;
  ProcessInput(input);
  Owner.PostProcessResults(input);
  // Decay arrives through the sanitised range: 0 holds nothing, 1 holds every peak.
  double const decay = Decay ? (*Decay >= 0.0 ? (*Decay <= 1.0 ? *Decay : 1.0) : 0.0) : 0.0;
  // The square root makes the fall per call gentler than the setting itself: a decay of 0.25 gives
  // 0.5, so a held 0.8 drops to 0.4 and stays there if the new input is 0.3.
  float const fall = float(std::sqrt(decay));
  for (int i = 0; i < Result::Count; ++i)
  {
    // An input that is not a number fails the comparison below, so the faded held value is kept
    // and the hold is not spoiled.
    float const h = Held[i] * fall;
    Held[i] = input[i] > h ? input[i] : h;
  }
  // Work goes on in a copy, so what ProcessBeforeMax does to Values does not feed back into the
  // held peaks on the next call.
  Values = Held;
  ProcessBeforeMax();
  float m = Values[0];
  for (float v : Values.Values)
    m = v > m ? v : m;
  return m;
}

void MSpectralAnalyzerGraphBase::ProcessBeforeMax()
{
  Owner.ProcessResultPre(Values);
}

void MSpectralAnalyzerGraphBase::ProcessBeforePainting()
{
  Owner.ProcessBeforePainting(Values);
}

// Values is copied before mapping and keeps its own scale, so the graph can be painted again with
// another floor or zoom.
void MSpectralAnalyzerGraphBase::PrepareLevels(int floordB, double visibleSpan, int widthPixels) noexcept
{
  Levels = Values;
  MSpectralLevels::MapResult(Levels, floordB);
  // A plot without columns shows nothing; choose as for one column.
  double const r = std::fabs(visibleSpan) * Result::Count / double(widthPixels > 1 ? widthPixels : 1);
  // r is the number of spectrum points per pixel column and decides how GetLevel reads. Half the
  // span over 400 columns gives Count / 800. The absolute value lets a reversed zoom range choose
  // the same form.
  m_levelsView.Choose(r, m_form);
}

// Relies on the form chosen by the last PrepareLevels. Form 0 interpolates between points, while
// the other forms take a maximum, so that a narrow peak falling between two columns is not lost.
float MSpectralAnalyzerGraphBase::GetLevel(double x) const noexcept
{
  switch (m_form)
  {
  case 0:
    return m_levelsView.GetValue_Interpolated(x);
  case 1:
    return m_levelsView.GetValue_Max(x);
  default:
    return m_levelsView.GetValue_ArrayMax(x);
  }
}

float MSpectralAnalyzerGraphBase::GetBarLevel(int b, int c) const noexcept
{
  // Reads at the middle of the bar: with 10 bars, bar 0 reads position 0.05 and bar 9 reads 0.95.
  // A count of zero gives 0 instead of a division by zero.
  return c > 0 ? m_levelsView.GetValue_Interpolated((b + 0.5) / c) : 0.0f;
}

// Strips stack upwards from the bottom edge, and both edges of a rectangle are inclusive. With a
// height of 10 and a plot bottom of 200, index 0 covers 191 to 200 and index 1 covers 181 to 190.
// In fill mode the index has no effect.
MRectT<int> MSpectralAnalyzerGraphBase::StripRect(MRectT<int> const& plot, int index, int height, bool fill) noexcept
{
  if (fill)
    return plot;
  int const bottom = plot.bottom - height * index;
  return MRectT<int>(plot.left, bottom - height + 1, plot.right, bottom);
}

MColor MSpectralAnalyzerGraphBase::StripColor(float level, MColor const* colors, unsigned char graphAlpha,
                                              bool fill) noexcept
{
  MColor c = MSpectralAnalyzerSonogram::LevelColor(level, colors);
  // Replaces the alpha that came from the gradient. A fill lies behind the whole plot, so it gets
  // half the graph's alpha: 255 becomes 127.
  c.A = fill ? static_cast<unsigned char>(graphAlpha / 2) : graphAlpha;
  return c;
}

void MSpectralAnalyzerGraphBase::RainbowColors(float opacity, float rainbowAlpha, MColor (&out)[9]) noexcept
{
  float const a = opacity * 255.0f * rainbowAlpha;
  // Clamped before the cast, because converting a float outside the range of the target type is
  // undefined. The order of the tests also turns a value that is not a number into 0. An opacity
  // of 0.5 with a rainbow alpha of 1 gives 127.
  unsigned char const alpha = static_cast<unsigned char>(a > 0.0f ? (a < 255.0f ? a : 255.0f) : 0.0f);
  for (int i = 0; i < 9; ++i)
  {
    out[i] = MGraphValueColorStops[i];
    out[i].A = alpha;
  }
}

MSpectralAnalyzerFunctionGraph::MSpectralAnalyzerFunctionGraph(Analyzer& analyzer) noexcept
    : MFunctionGraphT<MSpectralAnalyzerGraphBase>(analyzer)
{
  // The look of every spectrum graph before the analyzer's settings arrive.
  LineAlpha = 1.0f;
  LineWidth = 2;
  FillAlpha = 0.3f;
  SetFollowsZoom(true, true);
}

void MSpectralAnalyzerFunctionGraph::Paint(MGraphEditor& editor, MDrawer& drawer)
{
  // The settings arrive under this lock from whichever thread sets the analyzer up.
  MLockerT<1> settings(Owner.GetSettingsLock());
  if (!IsGraphShown())
    return;
  MRectT<int> const plot = editor.MappingRect;
  MClipRect clip(drawer, plot, 1);
  if (clip.IsEmpty())
    return;
  MSpectralAnalyzerSettingsView const view = Owner.GetSanitized();
  // Has to precede PrepareLevels, which takes its copy of Values for the levels drawn below.
  ProcessBeforePainting();
  double zx0 = 0, zx1 = 1, zy0 = 0, zy1 = 1;
  GetZoom(editor, zx0, zx1, zy0, zy1);
  PrepareLevels(view.ResolutiondB, zx1 - zx0, plot.right - plot.left + 1);
  MColor const color = GetColor(drawer.GetColor(ColorIndex));
  // Bars replace the rest of the picture: the early return skips strips, rainbow, curve and peak
  // labels.
  if (int const bars = BarCount(view.ViewType); bars > 0)
  {
    PaintBars(plot, drawer, bars, color);
    return;
  }
  if (ShowColorValues || ShowColorValuesFill)
    PaintStrips(plot, editor, drawer, color);
  MColor stops[9];
  RainbowColors(float(color.A) / 255.0f, RainbowAlpha, stops);
  MGraphColorsValueToColorT<9> rainbow(stops, color);
  ValueColorSource = Rainbow ? &rainbow : nullptr;
  MFunctionGraphT<MSpectralAnalyzerGraphBase>::Paint(editor, drawer);
  // The color source points to a local object, so it must be reset before this function returns or
  // the pointer would dangle.
  ValueColorSource = nullptr;
  // The labels last, so the curve never hides them.
  if (Peaks)
    PaintLabels(editor, drawer, color);
}

void MSpectralAnalyzerFunctionGraph::PaintBars(MRectT<int> const& plot, MDrawer& drawer, int bars, MColor color)
{
  int const width = plot.right - plot.left + 1, height = plot.bottom - plot.top + 1;
  MColor faded = color;
  // The far end of the gradient keeps about 39 percent of the alpha: 255 gives 25600 >> 8 = 100,
  // and 128 gives 50.
  faded.A = static_cast<unsigned char>((unsigned(color.A) * 100u + 100u) >> 8);
  // Edges come from the product with b, so rounding does not add up along the plot. For a 100
  // pixel plot starting at 0 with 10 bars, bar 0 covers 0 to 7 and bar 1 covers 10 to 17. Bars
  // with less than 3 pixels of room end up with right below left and are skipped.
  for (int b = 0; b < bars; ++b)
  {
    // Equal widths across the plot, 2 pixels apart.
    int const left = plot.left + b * width / bars, right = plot.left + (b + 1) * width / bars - 3;
    // Level 1 reaches plot.top and level 0 still leaves a line one pixel high at the bottom. A
    // level negative enough to round below the plot is dropped by the test that follows.
    int const top = plot.bottom - int(std::lround(double(GetBarLevel(b, bars)) * (height - 1)));
    if (right >= left && top <= plot.bottom)
      drawer.FillRectangleGradient(MRectT<int>(left, top, right, plot.bottom), color, faded, MOrientation::Vertical,
                                   MColorOp::AlphaBlend);
  }
}

void MSpectralAnalyzerFunctionGraph::PaintLabels(MGraphEditor& editor, MDrawer& drawer, MColor color)
{
  MFont& font = drawer.GetFont(MStdFont::Small);
  double zx0 = 0, zx1 = 1, zy0 = 0, zy1 = 1;
  GetZoom(editor, zx0, zx1, zy0, zy1);
  // Uses the Levels prepared for this paint. Text measuring is passed in as a function, so Compute
  // needs no drawer or font of its own.
  int const count = m_labels.Compute(Levels, editor.MappingRect, zx0, zx1, zy0, zy1, color,
                                     [&font](MStringT<60> const& text) { return font.GetTextSize(text); });
  for (int i = 0; i < count; ++i)
  {
    MSpectralPeakLabel const& label = m_labels[i];
    MColor const box(label.BoxGrey, label.BoxGrey, label.BoxGrey, label.Opacity);
    MColor const text(label.TextGrey, label.TextGrey, label.TextGrey, label.Opacity);
    // The marker, a line up to the box's bottom centre, the box and its text.
    drawer.FillCircle(label.Marker, 2, box, MColorOp::AlphaBlend);
    MVector2DT<int> const foot((label.Box.left + label.Box.right) / 2, label.Box.bottom);
    MLineParams line;
    line.Color = box;
    line.Width = 1;
    // A box pushed down by the plot's top edge can reach or cover its marker, and then there is no
    // gap for a line to bridge.
    if (foot.y < label.Marker.y)
      drawer.Line(label.Marker, foot, line);
    drawer.FillRectangle(label.Box, box, MColorOp::AlphaBlend);
    drawer.AlignedTextOutCore(font, label.Box, label.Text, MSet<char>::FromBits(1 | 8), text, MColorOp::AlphaBlend);
  }
}

void MSpectralAnalyzerFunctionGraph::PaintStrips(MRectT<int> const& plot, MGraphEditor& editor, MDrawer& drawer,
                                                 MColor color)
{
  bool const fill = ShowColorValuesFill;
  MRectT<int> const rows = StripRect(plot, StripIndex, drawer.ConvertStandardY(10), fill);
  int const width = plot.right - plot.left;
  MRectT<int> const clip = drawer.GetClipRect();
  // Columns outside the clip are skipped, but positions below are still measured from plot.left,
  // so a partial repaint gives the same colors as a full one.
  int const from = std::max(plot.left, clip.left), to = std::min(plot.right, clip.right);
  double zx0 = 0, zx1 = 1, zy0 = 0, zy1 = 1;
  GetZoom(editor, zx0, zx1, zy0, zy1);
  for (int x = from; x <= to; ++x)
  {
    // The first column lands on zx0 and the last on zx1: for a plot from 0 to 100 and a zoom of
    // 0.2 to 0.6, x = 50 reads 0.4. A plot one column wide would divide by zero, so it reads zx0.
    double const position = zx0 + (width > 0 ? (zx1 - zx0) * (x - plot.left) / width : 0.0);
    MColor const c = StripColor(GetLevel(position), Owner.Colors.Colors, color.A, fill);
    drawer.FillRectangle(MRectT<int>(x, rows.top, x, rows.bottom), c, MColorOp::AlphaBlend);
  }
}

void MSpectralAnalyzerStateGraph::ProcessInput(Result& result)
{
  result.Clear();
  Owner.GetResults(Owner.States[State], result, MSpectralAnalyzerBlockProcessorType::Enum(Kind),
                   Owner.GetSanitized().Deharmonize, 0);
}

void MSpectralAnalyzerComparisonGraph::ProcessInput(Result& result)
{
  // ProcessSource holds the settings lock around this copy. The comparison then goes through the
  // same post-processing and peak hold as the state graphs.
  result = Owner.Comparison;
}

MSpectralAnalyzerGraphs::MSpectralAnalyzerGraphs(Analyzer& a)
    : StateGraphs{{{a, 0, 0}, {a, 1, 0}}, {{a, 0, 1}, {a, 1, 1}}, {{a, 0, 2}, {a, 1, 2}}, {{a, 0, 3}, {a, 1, 3}}},
      ComparisonGraph(a)
{
  // The graphs keep the address of the analyzer's decay, so a changed setting takes effect at the
  // next ProcessSource. The analyzer must therefore outlive these graphs.
  for (auto& pair : StateGraphs)
    for (auto& g : pair)
      g.Decay = &a.Decay;
  ComparisonGraph.Decay = &a.Decay;
}

// Refreshes the shown graphs and stores their common maximum. A kind that is not shown is skipped
// entirely, so its held peaks stop decaying until it is shown again. Starting at 0 and using fmax
// keeps PeakMax from becoming negative or not a number.
void Analyzer::ComputePeakMax(MSpectralAnalyzerGraphs& graphs)
{
  // The settings lock, not the owner's processing lock: the audio thread never waits for a refresh.
  MLockerT<1> settings(m_settingsLock);
  bool const two = IsTwoSignals();
  float peak = 0;
  for (int k = 0; k < KindCount; ++k)
  {
    if (!IsKindShown(k))
      continue;
    peak = std::fmax(peak, graphs.StateGraphs[k][0].ProcessSource());
    if (two)
      peak = std::fmax(peak, graphs.StateGraphs[k][1].ProcessSource());
  }
  if (ComparisonEnable)
    peak = std::fmax(peak, graphs.ComparisonGraph.ProcessSource());
  PeakMax = peak;
}

MSpectralPeakLabels::MSpectralPeakLabels()
{
  // Peaks are at least three points apart: the list never grows while painting.
  m_peaks.AllocateUp(Result::Count / 3 + 1);
}

// Fits a parabola through the exponentials of point j and its two neighbours and takes its vertex
// as the true peak. The caller must leave a neighbour on both sides of j.
double MSpectralPeakLabels::PeakFrequency(Result const& levels, int j) noexcept
{
  double const a = std::exp(double(levels[j - 1])), b = std::exp(double(levels[j])),
               c = std::exp(double(levels[j + 1]));
  double const d = a + c - 2 * b;
  // The vertex offset in points, positive towards j + 1. Exponentials 1, 3 and 2 give d = -3 and p
  // = 1/6. A nearly straight line has no usable vertex and keeps the point itself. For a real peak
  // the offset is at most half a point.
  double const p = std::fabs(d) / 2 < 1e-10 ? 0.0 : (a - c) / (2 * d);
  double const f0 = std::log10(MSpectralAnalyzerT<float, 1024>::PointFrequency(j));
  double const f1 = std::log10(MSpectralAnalyzerT<float, 1024>::PointFrequency(p >= 0 ? j + 1 : j - 1));
  // Interpolates on the logarithm of frequency: halfway between 1000 and 4000 Hz is 2000 Hz, not
  // 2500.
  return std::pow(10.0, f0 + (f1 - f0) * std::fabs(p));
}

int MSpectralPeakLabels::Compute(Result const& levels, MRectT<int> const& plot, double x0, double x1, double y0,
                                 double y1, MColor color, TextSizeFunction const& textSize)
{
  m_count = 0;
  m_peaks.Clear(false, false);
  float m = levels[0];
  for (float v : levels.Values)
    m = v > m ? v : m;
  // Written as a negated comparison so that a maximum that is not a number is rejected too. An
  // empty zoom range would divide by zero further down.
  if (!(m > 1e-10f) || plot.IsEmpty() || x1 == x0 || y1 == y0)
    return 0;
  // The range leaves two points on each side, for the comparisons here and for the neighbours
  // PeakFrequency reads.
  for (int j = 2; j <= Result::Count - 3; ++j)
  {
    // A peak must exceed a tenth of the maximum and be strictly above two neighbours on either
    // side, so a flat top of equal points yields no label.
    float const v = levels[j] - 1e-10f;
    if (v > 0.1f * m && v > levels[j - 2] && v > levels[j - 1] && v > levels[j + 1] && v > levels[j + 2])
      m_peaks.Add(TrackPeak{j, levels[j]});
  }
  // Highest first; a level counts as higher only beyond 1e-10, so equal levels keep their order of position.
  m_peaks.MergeSort([](TrackPeak const& p, TrackPeak const& q)
                    { return q.Level - p.Level > 1e-10f ? 1 : (p.Level - q.Level > 1e-10f ? -1 : 0); });
  int const shown = m_peaks.GetCount() < MaximumLabels ? m_peaks.GetCount() : MaximumLabels;
  // The weights add up to 65535, so the result stays within a byte. It describes the curve's
  // color: a dark curve gets a white box with black text, a bright one the reverse.
  unsigned const luminance = (19595u * color.R + 38469u * color.G + 7471u * color.B) >> 16;
  unsigned char const boxGrey = luminance < 128 ? 255 : 0;
  // Drawing order: from the weakest of the shown peaks to the strongest.
  for (int rank = shown - 1; rank >= 0; --rank)
  {
    TrackPeak const& peak = m_peaks[rank];
    double const f = PeakFrequency(levels, peak.Point);
    if (!(f >= 20.0 && f <= 20000.0))
      continue;
    // The plot spans three decades from 20 to 20000 Hz, so 200 Hz lies at 1/3 and 2000 Hz at 2/3.
    double const x = (std::log10(f) - std::log10(20.0)) / 3.0;
    double const px = plot.left + (x - x0) / (x1 - x0) * (plot.right - plot.left);
    double const py = plot.bottom - (double(peak.Level) - y0) / (y1 - y0) * (plot.bottom - plot.top);
    if (!(px >= plot.left && px <= plot.right && py >= plot.top && py <= plot.bottom))
      continue;
    // Peaks outside the frequency range or the plot were skipped above without using a slot. The
    // label's rank still comes from the full sort, so the ranks in the list may have gaps.
    MSpectralPeakLabel& label = m_labels[m_count++];
    label.Point = peak.Point;
    label.Level = peak.Level;
    label.Rank = rank;
    label.Frequency = f;
    label.Text = MFREQUENCYTOSTRING(f);
    label.Text << "\n";
    label.Text << MFREQUENCYTOSTRINGASNOTE(f);
    label.Marker = MVector2DT<int>(int(std::lround(px)), int(std::lround(py)));
    MVector2DT<int> const size = textSize ? textSize(label.Text) : MVector2DT<int>(0, 0);
    int const w = size.x + 4, h = size.y + 4;
    // Centred above the marker, its bottom 20 pixels up, then moved inside the plot (the left and top edges win
    // for a box larger than the plot).
    int left = label.Marker.x - w / 2, top = label.Marker.y - 20 - h;
    left = left + w - 1 > plot.right ? plot.right - w + 1 : left;
    left = left < plot.left ? plot.left : left;
    top = top + h - 1 > plot.bottom ? plot.bottom - h + 1 : top;
    top = top < plot.top ? plot.top : top;
    label.Box = MRectT<int>(left, top, left + w - 1, top + h - 1);
    label.BoxGrey = boxGrey;
    label.TextGrey = static_cast<unsigned char>(255 - boxGrey);
    // Each rank loses 31 steps of opacity, then the curve's alpha scales the result: at alpha 255,
    // rank 0 gives 255 and rank 1 gives 224. Beyond rank 8 the unsigned subtraction would wrap
    // around, so MaximumLabels must not exceed 9.
    label.Opacity = static_cast<unsigned char>((255u - 31u * unsigned(rank)) * (unsigned(color.A) + 1u) / 256u);
  }
  return m_count;
}

MSpectralAnalyzerSonogram::MSpectralAnalyzerSonogram(Analyzer& analyzer) : MSpectralAnalyzerGraphBase(analyzer) {}

MSpectralAnalyzerSonogram::~MSpectralAnalyzerSonogram()
{
  // Done in the destructor body, before the members are destroyed, because BlockProcessed uses the
  // lock and the pending buffers.
  Owner.States[0].UnregisterListener(*this);
  Owner.States[1].UnregisterListener(*this);
}

void MSpectralAnalyzerSonogram::ProcessInput(Result& result)
{
  result.Clear();
  Owner.GetResults(Owner.States[0], result, MSpectralAnalyzerBlockProcessorType::BlockProcessorAverage,
                   Owner.GetSanitized().Deharmonize, 0);
}

// Runs on the audio thread. While a clear is waiting, frames are dropped, since Empty would
// discard them anyway.
void MSpectralAnalyzerSonogram::BlockProcessed(State& state)
{
  if (m_clearMark.load(std::memory_order_acquire))
    return;
  // Never wait: the editor thread holds the lock only to swap the pending list; a frame meeting it is dropped.
  if (!m_lock.Enter(false, 1, false))
    return;
  // Queueing is open only while the buffers exist and the ring has rows. When the list is full,
  // newer frames are dropped until Update takes the waiting ones.
  if (m_open && m_pendingCount < MaximumPending)
  {
    Result& buffer = m_pending[m_pendingCount];
    // The audio thread's reader: the state's lock is held already.
    Owner.GetResults(state, buffer, MSpectralAnalyzerBlockProcessorType::BlockProcessorAverage,
                     m_deharmonize.load(std::memory_order_relaxed), 1);
    ++m_pendingCount;
  }
  m_lock.Exit(1);
}

int MSpectralAnalyzerSonogram::GetPendingCount() noexcept
{
  MLockerT<1> locker(m_lock);
  return m_pendingCount;
}

void MSpectralAnalyzerSonogram::Clear() noexcept
{
  // Just leaves a request, so the caller neither waits nor frees memory. The next Update carries
  // it out on the editor thread, and the rows and buffers stay in place until then.
  m_clearMark.store(true, std::memory_order_release);
}

void MSpectralAnalyzerSonogram::Empty()
{
  {
    MLockerT<1> locker(m_lock);
    HoldTimer const held(m_longestHold);
    m_open = false;
    m_pending = nullptr;
    m_pendingCount = 0;
  }
  // The audio thread no longer reaches the buffers: free them here, on the editor thread.
  m_sets[0].reset();
  m_sets[1].reset();
  m_spare = nullptr;
  // Swapping with an empty vector releases the memory; clear() would keep the capacity.
  std::vector<Result>().swap(m_rows);
  std::vector<MBitmap>().swap(m_bitmaps);
  m_write = m_render = 0;
  m_cache = Cache();
}

// Blends between five color stops spaced 0.2 apart, so levels from 0.8 upwards show the last stop.
// Level 0.3 gives t = 1.5, which is stop 1 with weight 128 towards stop 2; channels 100 and 200
// then mix to 149.
MColor MSpectralAnalyzerSonogram::LevelColor(float level, MColor const* colors) noexcept
{
  float t = 5.0f * level;
  t = t > 0.0f ? (t < 4.0f ? t : 4.0f) : 0.0f; // a level that is not a number reads as 0
  // Capped at 3 so that colors[i + 1] stays within the five stops; t = 4 becomes stop 3 with the
  // full weight 255.
  int const i = int(t) < 3 ? int(t) : 3;
  int const w = int(std::rint((t - float(i)) * 255.0f));
  MColor const& lower = colors[i];
  MColor const& upper = colors[i + 1];
  // The ends return the stop itself, because the mix divides by 256 with weights adding up to 255
  // and would turn 255 into 254.
  if (w <= 0)
    return lower;
  if (w >= 255)
    return upper;
  auto mix = [w](unsigned char u, unsigned char l)
  { return static_cast<unsigned char>((unsigned(u) * unsigned(w) + unsigned(l) * unsigned(255 - w)) >> 8); };
  MColor c = lower;
  c.R = mix(upper.R, lower.R);
  c.G = mix(upper.G, lower.G);
  c.B = mix(upper.B, lower.B);
  c.A = mix(upper.A, lower.A);
  return c;
}

MColor const* MSpectralAnalyzerSonogram::GetRowPixels(int row) const noexcept
{
  MBitmap const& b = m_bitmaps[std::size_t(row / RowsPerBitmap)];
  MColor const* p = b.GetPixels();
  return p ? p + std::size_t(row % RowsPerBitmap) * std::size_t(b.GetWidth()) : nullptr;
}

// Draws one ring row with the settings stored in m_cache, which must be current before the call.
// It works through the inherited Values and Levels and overwrites both.
void MSpectralAnalyzerSonogram::RenderRow(int row)
{
  int const width = m_cache.Width;
  MBitmap& bitmap = m_bitmaps[std::size_t(row / RowsPerBitmap)];
  if (bitmap.GetSize().x != width || bitmap.GetSize().y != RowsPerBitmap)
    bitmap.Create(MVector2DT<int>(width, RowsPerBitmap));
  bitmap.SetChanged(true);
  MColor* pixels = bitmap.GetPixels();
  if (!pixels)
    return;
  pixels += std::size_t(row % RowsPerBitmap) * std::size_t(width);
  // The ring keeps spectra from before post-processing, so a new slope, gain or zoom can be
  // applied to old rows by rendering them again.
  Values = m_rows[std::size_t(row)];
  Owner.PostProcessResults(Values);
  Owner.ProcessResultPre(Values, false);
  double const span = m_cache.X1 - m_cache.X0;
  PrepareLevels(m_cache.Floor, span, width);
  for (int x = 0; x < width; ++x)
  {
    double const position = m_cache.X0 + (width > 1 ? span * x / (width - 1) : 0.0);
    pixels[x] = LevelColor(GetLevel(position), m_cache.Colors);
  }
}

// Brings the ring and its bitmaps up to date with the queue, plot size and settings, and returns
// how many rows it rendered.
int MSpectralAnalyzerSonogram::Update(int width, int height, double x0, double x1)
{
  if (m_clearMark.load(std::memory_order_acquire))
  {
    // The mark is lowered after emptying, so BlockProcessed keeps dropping frames until the old
    // state is gone.
    Empty();
    m_clearMark.store(false, std::memory_order_release);
  }
  if (width < 1 || height < 1)
    return 0;
  // Paint already holds this lock when it calls here, so the lock has to allow nested entry by the
  // same thread.
  MLockerT<1> settings(Owner.GetSettingsLock());
  MSpectralAnalyzerSettingsView const view = Owner.GetSanitized();
  // BlockProcessed reads this copy instead of asking for the sanitised settings under their lock.
  m_deharmonize.store(view.Deharmonize, std::memory_order_relaxed);
  if (!m_sets[0])
  {
    // The pending buffers are made here, on the editor thread, before queueing opens.
    m_sets[0] = std::make_unique<Result[]>(MaximumPending);
    m_sets[1] = std::make_unique<Result[]>(MaximumPending);
    m_spare = m_sets[1].get();
    MLockerT<1> locker(m_lock);
    HoldTimer const held(m_longestHold);
    m_pending = m_sets[0].get();
    m_pendingCount = 0;
  }
  // Take the pending spectra: only the pointer swap under the lock.
  int taken = 0;
  {
    MLockerT<1> locker(m_lock);
    HoldTimer const held(m_longestHold);
    // Afterwards the audio thread fills the other array, and the taken spectra can be read from
    // m_spare without the lock.
    std::swap(m_pending, m_spare);
    taken = m_pendingCount;
    m_pendingCount = 0;
  }
  int rendered = 0;
  int const size = int(m_rows.size());
  if (size > 0 && taken > 0)
  {
    // With more spectra than rows, the oldest would be overwritten at once, so they are skipped:
    // 10 taken for 4 rows start at 6.
    int const first = taken > size ? taken - size : 0;
    for (int k = first; k < taken; ++k)
    {
      m_rows[std::size_t(m_write)] = m_spare[k];
      m_write = m_write + 1 < size ? m_write + 1 : 0;
    }
    int const fresh = taken - first;
    // Steps back from the write position to the first fresh row. With 8 rows, m_write = 2 and 5
    // fresh rows, it starts at 5 and runs 5, 6, 7, 0, 1. Adding size keeps the remainder from
    // going negative.
    int row = (m_write - fresh + size) % size;
    // These rows use the settings of the previous Update. If the comparison below finds a change,
    // they are rendered again along with the rest.
    for (int k = 0; k < fresh; ++k, row = row + 1 < size ? row + 1 : 0)
      RenderRow(row), ++rendered;
    m_render = m_write;
  }
  // The settings the rendered rows depend on.
  Cache now;
  now.Width = width;
  now.Height = height;
  now.Slope = view.Slope;
  now.Gain = view.Gain;
  now.X0 = x0;
  now.X1 = x1;
  now.Floor = view.ResolutiondB;
  for (int i = 0; i < 5; ++i)
    now.Colors[i] = Owner.Colors.Colors[i];
  // Negated so that a value that is not a number counts as a change.
  auto differs = [](double a, double b) { return !(std::fabs(a - b) < 1e-10); };
  bool changed = now.Width != m_cache.Width || now.Height != m_cache.Height || differs(now.Slope, m_cache.Slope) ||
                 differs(now.Gain, m_cache.Gain) || differs(now.X0, m_cache.X0) || differs(now.X1, m_cache.X1) ||
                 now.Floor != m_cache.Floor;
  for (int i = 0; i < 5 && !changed; ++i)
    changed = now.Colors[i] != m_cache.Colors[i];
  if (changed)
  {
    bool const resize = now.Height != m_cache.Height;
    m_cache = now;
    if (resize)
    {
      // New rows are silent, extra rows go; queueing opens once the ring has rows.
      m_rows.resize(std::size_t(height));
      // Rounded up, so leftover rows get a bitmap of their own; RenderRow creates it at the full
      // RowsPerBitmap height.
      m_bitmaps.resize(std::size_t((height + RowsPerBitmap - 1) / RowsPerBitmap));
      m_write = m_render = 0;
      MLockerT<1> locker(m_lock);
      HoldTimer const held(m_longestHold);
      m_open = true;
    }
    for (int row = 0; row < height; ++row)
      RenderRow(row);
    rendered = height;
  }
  return rendered;
}

void MSpectralAnalyzerSonogram::Paint(MGraphEditor& editor, MDrawer& drawer)
{
  MLockerT<1> settings(Owner.GetSettingsLock());
  if (!IsGraphShown())
    return;
  MRectT<int> const plot = editor.MappingRect;
  MClipRect clip(drawer, plot, 1);
  if (clip.IsEmpty())
    return;
  int const width = plot.right - plot.left + 1, height = plot.bottom - plot.top + 1;
  double zx0 = 0, zx1 = 1, zy0 = 0, zy1 = 1;
  GetZoom(editor, zx0, zx1, zy0, zy1);
  // Must run before GetBlitOrder, which relies on the ring and bitmaps matching the plot height.
  Update(width, height, zx0, zx1);
  // Opaque white goes in because only the resulting alpha matters here; the row colors are already
  // in the bitmaps.
  unsigned char const alpha = GetColor(MColor(255, 255, 255, 255)).A;
  Blit pieces[64];
  // GetBlitOrder may report more pieces than fit, so the count is limited to the array.
  int const count = std::min(GetBlitOrder(pieces, 64), 64);
  for (int i = 0; i < count; ++i)
  {
    Blit const& b = pieces[i];
    MBitmap& bitmap = m_bitmaps[std::size_t(b.Bitmap)];
    drawer.BitBlt(MRectT<int>(plot.left, plot.top + b.Row, plot.right, plot.top + b.Row + b.Count - 1), bitmap,
                  MVector2DT<int>(0, b.SourceRow), alpha, MColorOp::AlphaBlend);
  }
}

// Lists the copies that lay the ring out in time order: m_write is the next row to be overwritten,
// so the plot starts there at the top and ends with the newest row at the bottom. Runs are cut at
// bitmap borders. Supposing 4 rows per bitmap, 10 rows and m_write = 4, the pieces are rows 4-7,
// 8-9 and 0-3, at plot rows 0, 4 and 6.
int MSpectralAnalyzerSonogram::GetBlitOrder(Blit* out, int capacity) const noexcept
{
  int const size = int(m_rows.size());
  int n = 0, plotRow = 0;
  auto run = [&](int from, int to)
  {
    for (int row = from; row < to;)
    {
      int const count = std::min(RowsPerBitmap - row % RowsPerBitmap, to - row);
      if (n < capacity)
        out[n] = Blit{row / RowsPerBitmap, row % RowsPerBitmap, count, plotRow};
      // Counts pieces beyond the capacity too, so the caller can tell that its array was too
      // small.
      ++n;
      row += count;
      plotRow += count;
    }
  };
  run(m_write, size);
  run(0, m_write);
  return n;
}
