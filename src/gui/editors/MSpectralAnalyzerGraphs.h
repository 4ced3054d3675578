#pragma once

// The spectrum analyzer's graphs as data: each graph fetches a result of the analyzer, holds its peaks with the
// analyzer's Decay, post-processes it, and turns it into display levels (0 at the floor ResolutiondB, 1 at 0 dB)
// read through the interpolation that suits the plot's points per pixel. The refresh before a repaint
// (MSpectralAnalyzerAdvancedT::ComputePeakMax) runs every graph that may be shown and keeps the common maximum the
// normalisation uses. The refresh and the sonogram's paint run on the editor thread under the analyzer's settings
// lock, never under the owner's processing lock, so a refresh does not stall the audio thread; the sonogram's
// BlockProcessed alone runs on the audio thread.

#include "audio/spectral/MSpectralAnalyzer.h"
#include "gui/MRect.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/editors/MFunctionGraph.h"
#include "gui/editors/MGraph.h"
#include "kernel/containers/MList.h"
#include "kernel/containers/MVector2D.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

/// The level mapping of the analyzer's graphs.
namespace MSpectralLevels
{
  /// y = (dB − F) / (−F) clamped to 0 … 1 (a value that is not a number reads as 0). A floor above −1 dB reads as
  /// −1 dB, as the analyzer's sanitised settings give it, so the mapping never divides by zero.
  inline float Map(float dB, int floordB) noexcept
  {
    float const f = float(floordB < -1 ? floordB : -1);
    float const y = (dB - f) / -f;
    return y > 0.0f ? (y < 1.0f ? y : 1.0f) : 0.0f;
  }

  /// Linear magnitudes to display levels: ConvertTodB, then Map with the floor.
  void MapResult(MSpectralAnalyzerT<float, 1024>::Result& values, int floordB) noexcept;
} // namespace MSpectralLevels

/// One labelled peak of a spectrum graph, as its painting draws it.
struct MSpectralPeakLabel
{
  int Point = 0;          ///< the display point of the peak
  float Level = 0;        ///< its display level
  int Rank = 0;           ///< 0 for the strongest
  double Frequency = 0;   ///< the parabolic estimate in Hz
  MStringT<60> Text;      ///< frequency, a line break, the note
  MVector2DT<int> Marker; ///< the peak's pixel
  MRectT<int> Box;        ///< the text size plus 4 pixels, 20 pixels above the marker, inside the plot
  unsigned char BoxGrey = 0, TextGrey = 0, Opacity = 0;
};

/// The peak labels of a graph's display levels: at most four, in drawing order (the weakest first, the strongest
/// last, so it ends on top).
class MSpectralPeakLabels
{
public:
  using Result = MSpectralAnalyzerT<float, 1024>::Result;
  /// The size in pixels of a (two-line) text.
  using TextSizeFunction = std::function<MVector2DT<int>(MStringT<60> const& text)>;

  MSpectralPeakLabels();
  /// Finds the peaks of `levels` (0 … 1), their frequencies and their labels for a plot `plot` showing the
  /// normalised ranges x0 … x1 and y0 … y1; `color` is the graph's colour, its alpha the graph's opacity. Returns
  /// the number of labels. Labels outside 20 Hz … 20 kHz or the plot are left out. [editor thread]
  int Compute(Result const& levels, MRectT<int> const& plot, double x0, double x1, double y0, double y1, MColor color,
              TextSizeFunction const& textSize);
  /// The frequency of a peak at point j of the levels, by a parabola through its neighbours (exponentials of the
  /// levels) and log interpolation between the point frequencies.
  static double PeakFrequency(Result const& levels, int j) noexcept;

  int GetCount() const noexcept { return m_count; }
  MSpectralPeakLabel const& operator[](int i) const noexcept { return m_labels[i]; }

  static constexpr int MaximumLabels = 4;

private:
  struct TrackPeak
  {
    int Point;
    float Level;
  };
  MStaticList<TrackPeak, 0> m_peaks;
  MSpectralPeakLabel m_labels[MaximumLabels];
  int m_count = 0;
};

/// The common part of the analyzer's graphs: the current values, the held values and the display levels.
class MSpectralAnalyzerGraphBase : public MGraph
{
public:
  using Analyzer = MSpectralAnalyzerAdvancedT<float, 1024>;
  using Result = Analyzer::Result;
  using Interpolator = MSpectralAnalyzerT<float, 1024>::Interpolator;

  explicit MSpectralAnalyzerGraphBase(Analyzer& analyzer) noexcept;

  /// The raw result of the graph (linear magnitudes) into `result`, which is cleared. [editor thread]
  virtual void ProcessInput(Result& result) = 0;
  /// Fetch with hold: the input through the prefilter; the held values fall by sqrt(Decay) and are raised to the
  /// new values where those are larger; the values become the held values; then ProcessBeforeMax. Returns the
  /// largest of the 1024 values. [editor thread, takes the settings lock]
  virtual float ProcessSource();
  /// Slope, gain, smoothing and bars on the values.
  virtual void ProcessBeforeMax();
  /// Normalisation of the values against the common or the own maximum.
  virtual void ProcessBeforePainting();

  /// The display levels of the values for a plot `widthPixels` wide showing `visibleSpan` of the normalised X
  /// axis: the values in dB mapped with the floor `floordB`, and the interpolation chosen by points per pixel.
  void PrepareLevels(int floordB, double visibleSpan, int widthPixels) noexcept;
  /// The display level at a normalised position x (0 = point 0, 1 = point 1023) through the chosen interpolation.
  float GetLevel(double x) const noexcept;
  /// 0 interpolated, 1 pairwise maximum, 2 maximum over the half-width (Interpolator::Choose).
  int GetInterpolationForm() const noexcept { return m_form; }
  int GetHalfWidth() const noexcept { return m_levelsView.HalfWidth; }

  /// The bars of a ViewType: 30 for 1, 10 for 2, none (a line) otherwise.
  static int BarCount(int viewType) noexcept { return viewType == 1 ? 30 : (viewType == 2 ? 10 : 0); }
  /// The height (display level) of bar b of c: the interpolated level at its centre (b + 0.5) / c.
  float GetBarLevel(int b, int c) const noexcept;
  /// The rows of a colour strip: with `fill` the whole plot; otherwise `height` pixels (10 scaled by the drawer)
  /// at the bottom of the plot, above the strips of the graphs before it by `index`.
  static MRectT<int> StripRect(MRectT<int> const& plot, int index, int height, bool fill) noexcept;
  /// The strip colour of a display level through the five stops, its alpha the graph's (half of it with `fill`).
  static MColor StripColor(float level, MColor const* colors, unsigned char graphAlpha, bool fill) noexcept;
  /// The nine rainbow colours of value-coloured curves, lowest value first, each alpha min(255, opacity × 255 ×
  /// rainbowAlpha).
  static void RainbowColors(float opacity, float rainbowAlpha, MColor (&out)[9]) noexcept;

  /// The value a function graph draws at a normalised position: the display level there.
  double GetValue(double x) const noexcept { return GetLevel(x); }

  Analyzer& Owner;
  Result Values;
  Result Held;
  Result Levels;
  /// The hold setting (null: nothing held); read through the analyzer's sanitised range 0 … 1.
  double const* Decay = nullptr;

  // ---- What the analyzer's UpdateGraphEditorSettings copies in (the opacity is MGraph::AlphaFactor, the colour
  // MGraph::OwnColor; an own colour of alpha 0 gives the style's standard colour 1, MGraph::GetColor) ----
  // Shown (MGraph::IsGraphShown, hidden at first): the analyzer's visibility for the graph. A hidden graph paints
  // nothing and takes no strip row.
  bool Peaks = false;
  bool ShowColorValues = false, ShowColorValuesFill = false;
  /// The row of the graph's colour strip above the plot's bottom.
  int StripIndex = 0;

private:
  Interpolator m_levelsView;
  int m_form = 0;
};

/// A spectrum drawn as a curve or bars, with peak labels and colour strips: the state graphs and the comparison.
class MSpectralAnalyzerFunctionGraph : public MFunctionGraphT<MSpectralAnalyzerGraphBase>
{
public:
  explicit MSpectralAnalyzerFunctionGraph(Analyzer& analyzer) noexcept;

  /// Within the editor's mapping rectangle (the plot): normalises the values, maps them to display levels through
  /// the analyzer's floor and the interpolation for the plot's points per pixel; then either the bars, or the colour
  /// strips, the curve (the function graph's fill and line, the fill value-coloured with the rainbow) and the peak
  /// labels over it. [editor thread]
  void Paint(MGraphEditor& editor, MDrawer& drawer) override;

  /// The rainbow: the fill's colour follows the value through nine colours at RainbowAlpha.
  bool Rainbow = false;
  float RainbowAlpha = 1.0f;

private:
  void PaintBars(MRectT<int> const& plot, MDrawer& drawer, int bars, MColor color);
  void PaintLabels(MGraphEditor& editor, MDrawer& drawer, MColor color);
  void PaintStrips(MRectT<int> const& plot, MGraphEditor& editor, MDrawer& drawer, MColor color);

  MSpectralPeakLabels m_labels;
};

/// A graph of one kind of one state's result.
class MSpectralAnalyzerStateGraph : public MSpectralAnalyzerFunctionGraph
{
public:
  MSpectralAnalyzerStateGraph(Analyzer& analyzer, int state, int kind) noexcept
      : MSpectralAnalyzerFunctionGraph(analyzer), State(state), Kind(kind)
  {
  }
  /// GetResults of its state and kind with the current Deharmonize.
  void ProcessInput(Result& result) override;
  int const State, Kind;
};

/// The comparison graph: a copy of the analyzer's stored comparison spectrum.
class MSpectralAnalyzerComparisonGraph : public MSpectralAnalyzerFunctionGraph
{
public:
  using MSpectralAnalyzerFunctionGraph::MSpectralAnalyzerFunctionGraph;
  void ProcessInput(Result& result) override;
};

/// The scrolling sonogram: a ring of spectra, one per pixel row of the plot, drawn as colour rows in bitmaps of 64
/// rows. The audio thread queues the spectra of state 0 (kind 0) after every stage-0 frame into pending buffers
/// that the editor thread made; the editor thread takes them with a pointer swap and renders outside the lock.
class MSpectralAnalyzerSonogram : public MSpectralAnalyzerGraphBase, public MSpectralAnalyzerT<float, 1024>::Listener
{
public:
  using State = MSpectralAnalyzerT<float, 1024>::State;
  static constexpr int RowsPerBitmap = 64;
  static constexpr int MaximumPending = 256;

  explicit MSpectralAnalyzerSonogram(Analyzer& analyzer);
  /// Leaves every state first, so no frame reaches a half-destroyed sonogram.
  ~MSpectralAnalyzerSonogram() override;

  /// Kind 0 of state 0 through the editor's reader.
  void ProcessInput(Result& result) override;
  /// The sonogram takes no part in the common maximum.
  float ProcessSource() override { return 0; }
  void ProcessBeforeMax() override {}
  void ProcessBeforePainting() override {}

  /// Queues the state's kind-0 result while the ring has rows and no clear is marked; a frame beyond 256 pending
  /// ones is dropped, and so is one that meets the editor thread swapping the pending list. [audio thread, under
  /// the state's lock; no allocation, no waiting]
  void BlockProcessed(State& state) override;

  /// The editor-thread part of a paint for a plot `width` × `height` pixels showing x0 … x1 of the normalised X
  /// axis: carries out a marked clear; moves the pending spectra into the ring and renders the new rows; on a
  /// change of the plot, the cached settings or the colours, resizes the ring (one row per pixel row) and renders
  /// every row again. Returns the number of rows rendered. A plot under one pixel renders nothing. [editor thread]
  int Update(int width, int height, double x0, double x1);
  /// Marks the ring for emptying (any thread): the next Update empties it on the editor thread; until then no
  /// spectrum is queued.
  void Clear() noexcept;
  /// Update for the editor's plot and visible X range, then the blits in order at the graph's opacity. A hidden
  /// sonogram paints nothing. [editor thread]
  void Paint(MGraphEditor& editor, MDrawer& drawer) override;

  /// One piece of the image: `Count` rows of bitmap `Bitmap` from its row `SourceRow`, drawn at plot row `Row`.
  struct Blit
  {
    int Bitmap, SourceRow, Count, Row;
  };
  /// The pieces in drawing order: the oldest row (at the write index) at the top, the newest at the bottom, in
  /// pieces of at most 64 rows that do not cross a bitmap. Returns their number (at most `capacity` written).
  int GetBlitOrder(Blit* out, int capacity) const noexcept;

  /// The colour of a display level through the five stops: t = min(5v, 4) (at least 0), i = min((int)t, 3), each
  /// byte (upper·w + lower·(255 − w)) >> 8 with w = rint((t − i)·255); w = 0 and 255 give the stops exactly.
  static MColor LevelColor(float level, MColor const* colors) noexcept;

  int GetRowCount() const noexcept { return int(m_rows.size()); }
  int GetBitmapCount() const noexcept { return int(m_bitmaps.size()); }
  int GetWriteIndex() const noexcept { return m_write; }
  int GetPendingCount() noexcept;
  Result const& GetRow(int row) const noexcept { return m_rows[std::size_t(row)]; }
  MBitmap& GetBitmap(int i) noexcept { return m_bitmaps[std::size_t(i)]; }
  /// The pixels of a ring row in its bitmap.
  MColor const* GetRowPixels(int row) const noexcept;
  /// The longest time in µs the editor thread has held the lock it shares with the audio thread (a frame that
  /// meets it is dropped), since construction or the last reset. [editor thread]
  double GetLongestLockHold() const noexcept { return m_longestHold; }
  void ResetLongestLockHold() noexcept { m_longestHold = 0; }

private:
  /// Times one hold of the shared lock on the editor thread into m_longestHold; made after the locker.
  class HoldTimer
  {
  public:
    explicit HoldTimer(double& longest) noexcept : m_longest(longest), m_start(std::chrono::steady_clock::now()) {}
    ~HoldTimer()
    {
      double const us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - m_start).count();
      m_longest = us > m_longest ? us : m_longest;
    }
    HoldTimer(HoldTimer const&) = delete;
    HoldTimer& operator=(HoldTimer const&) = delete;

  private:
    double& m_longest;
    std::chrono::steady_clock::time_point m_start;
  };

  void RenderRow(int row);
  void Empty();

  struct Cache
  {
    int Width = 0, Height = 0;
    double Slope = 0, Gain = 0, X0 = 0, X1 = 0;
    int Floor = 0;
    MColor Colors[5];
  };
  std::vector<Result> m_rows;
  std::vector<MBitmap> m_bitmaps;
  int m_write = 0, m_render = 0;
  Cache m_cache;
  // Shared with the audio thread, under m_lock: whether queueing is open, the active pending set and its count.
  MLock m_lock;
  bool m_open = false;
  Result* m_pending = nullptr;
  int m_pendingCount = 0;
  std::atomic<bool> m_clearMark{false};
  std::atomic<double> m_deharmonize{0.0};
  // Editor thread only: the longest hold of m_lock, the two sets of 256 buffers and the spare.
  double m_longestHold = 0;
  std::unique_ptr<Result[]> m_sets[2];
  Result* m_spare = nullptr;
};

/// The function graphs of one analyzer: [kind][state] and the comparison.
class MSpectralAnalyzerGraphs
{
public:
  explicit MSpectralAnalyzerGraphs(MSpectralAnalyzerAdvancedT<float, 1024>& analyzer);
  MSpectralAnalyzerGraphs(MSpectralAnalyzerGraphs const&) = delete;
  MSpectralAnalyzerGraphs& operator=(MSpectralAnalyzerGraphs const&) = delete;

  /// [kind][state]
  MSpectralAnalyzerStateGraph StateGraphs[4][2];
  MSpectralAnalyzerComparisonGraph ComparisonGraph;
};
