#pragma once

// The layers of a graph field and the axis renderers beside them, as data holders: a layer's colour and zoom
// choices, the range a layer spans, the axes' ranges and their value-to-position mapping, and the vertical line
// that shows (and later drags) a log10 frequency it points at. The graph field control that shows them is
// MGraphEditor (MGraphEditor.h): it paints its layers and offers them its events.

#include "audio/envelopes/MEnvelope.h"
#include "audio/types/MColor.h"
#include "kernel/containers/MVector2D.h"
#include "kernel/strings/MString.h"
#include "values/MEnumerations.h"

#include <atomic>
#include <cstdint>
#include <vector>

class MDrawer;
class MGraphEditor;
class MXmlItem;
struct MSystemEventParams;

/// One layer of a graph field.
class MGraph
{
public:
  MGraph() = default;
  MGraph(MGraph const&) = delete;
  MGraph& operator=(MGraph const&) = delete;
  /// Leaves the editor that shows it.
  virtual ~MGraph();

  /// The range the layer spans: x from `x0` to `x1`, y from `y0` to `y1`; the base spans 0 … 1 both ways.
  virtual void GetRange(double& x0, double& x1, double& y0, double& y1) const
  {
    x0 = y0 = 0;
    x1 = y1 = 1;
  }

  /// The layer's colour from the style's colour for its index: the own colour when its alpha is not 0, else the
  /// style colour, with the alpha scaled by AlphaFactor (at most 255, at least 1); an own colour's scaled alpha is
  /// also weighted by the style colour's alpha.
  MColor GetColor(MColor styleColor) const noexcept;

  /// Paints the layer (nothing in the base). [GUI thread]
  virtual void Paint(MGraphEditor&, MDrawer&) {}
  /// An event, its position relative to the editor; true when handled (the base handles none). [GUI thread]
  virtual bool Event(MGraphEditor&, MSystemEventParams const&) { return false; }
  /// The cursor over `position` (relative to the editor), −1 for none of its own.
  virtual int GetCursor(MGraphEditor&, MVector2DT<int> /*position*/) { return -1; }
  /// The editor's size or zoom changed.
  virtual void Zoomed(MGraphEditor&) {}
  /// Appends the layer's usage hints to a help item (none in the base).
  virtual void GetHelpInfo(MXmlItem&) {}
  /// The layer's view state within the editor's window state; true when it wrote any (the base writes none).
  virtual bool SaveState(MXmlItem&) { return false; }
  virtual void LoadState(MXmlItem&) {}

  /// The editor that shows the layer; not owned, null until one takes it.
  MGraphEditor* Editor = nullptr;
  /// The style colour the layer draws with.
  MStdColor::Enum ColorIndex = MStdColor::Shape;
  /// A colour of the layer's own, used when its alpha is not 0.
  MColor OwnColor;
  float AlphaFactor = 1.0f;

  // ---- Flag bits: shown, and which axes follow the editor's zoom ---------------------------------------------
  /// 0x02: the editor paints the layer and offers it events and the cursor; 0x20 and 0x40: X and Y map through
  /// the editor's zoom (otherwise the layer maps its whole range). Every layer starts shown and following both.
  static constexpr std::uint8_t ShownFlag = 0x02, FollowsXZoomFlag = 0x20, FollowsYZoomFlag = 0x40;
  /// Atomic: the owner may show or hide a layer under its own lock while the editor thread paints.
  std::uint8_t GetGraphFlags() const noexcept { return m_graphFlags.load(std::memory_order_relaxed); }
  void SetGraphFlag(std::uint8_t bit, bool on) noexcept
  {
    if (on)
      m_graphFlags.fetch_or(bit, std::memory_order_relaxed);
    else
      m_graphFlags.fetch_and(static_cast<std::uint8_t>(~bit), std::memory_order_relaxed);
  }
  bool IsGraphShown() const noexcept { return (GetGraphFlags() & ShownFlag) != 0; }
  void SetGraphShown(bool shown) noexcept { SetGraphFlag(ShownFlag, shown); }
  bool FollowsHorizontalZoom() const noexcept { return (GetGraphFlags() & FollowsXZoomFlag) != 0; }
  bool FollowsVerticalZoom() const noexcept { return (GetGraphFlags() & FollowsYZoomFlag) != 0; }
  void SetFollowsZoom(bool horizontal, bool vertical) noexcept
  {
    SetGraphFlag(FollowsXZoomFlag, horizontal);
    SetGraphFlag(FollowsYZoomFlag, vertical);
  }
  /// The editor's zoom on the axes the layer follows, 0 … 1 on the others.
  void GetZoom(MGraphEditor const& editor, double& x0, double& x1, double& y0, double& y1) const noexcept;

private:
  std::atomic<std::uint8_t> m_graphFlags{ShownFlag | FollowsXZoomFlag | FollowsYZoomFlag};
};

/// A logarithmic frequency axis from `minimumHz` to `maximumHz`.
class MAxisRendererFrequencyLn
{
public:
  MAxisRendererFrequencyLn(double minimumHz, double maximumHz) noexcept;

  /// The position 0 … 1 of a frequency on the axis (not clamped); the minimum for a frequency that is not above 0.
  double Position(double hz) const noexcept;
  /// The frequency at a position.
  double Frequency(double position) const noexcept;
  /// The decade marks within the range: 1, 2 and 5 of every power of ten. [allocates]
  std::vector<double> Marks() const;

  double MinimumHz, MaximumHz;
};

/// A linear decibel axis with marks every `step` dB and a unit text.
class MAxisRendererVolumedBValues
{
public:
  /// Initialize with the arguments.
  MAxisRendererVolumedBValues(double minimum, double maximum, double step, MStringT<60> const& unit);

  /// Sets the range, the spacing of the marks and the unit, and prepares the labels: one per mark, its level as a
  /// whole number of the unit ("-60", "-50" … "0"; fractional steps keep one decimal). Counts the set-ups in
  /// Generation, so a painter knows when its drawn labels went out of date. [allocates]
  void Initialize(double minimum, double maximum, double step, MStringT<60> const& unit);
  /// The position 0 … 1 of a level (bottom 0), not clamped; 0 for an empty range.
  double Position(double db) const noexcept;
  /// The marks from the minimum up in steps (none for a step that is not above 0). [allocates]
  std::vector<double> Marks() const;

  double Minimum, Maximum, Step;
  MStringT<60> Unit;
  /// The marks and their labels from the last set-up.
  std::vector<double> MarkValues;
  std::vector<MStringT<60>> Labels;
  unsigned Generation = 0;
};

/// A horizontal line at the level in dB it points at (not owned; null: no line), with a label drawn at its left
/// end: the follower's level range and the envelope's thresholds over a meter graph.
class MLineGraphHorizontaldBLR1 : public MGraph
{
public:
  /// Y spans −120 … 0 dB, the range of the levels the modulators' lines show.
  void GetRange(double& x0, double& x1, double& y0, double& y1) const override;
  bool IsShown() const noexcept { return Value != nullptr; }
  /// The level of the line in dB (−120 without a value; a non-finite value reads as −120).
  double GetLevel() const noexcept;

  double const* Value = nullptr;
  MStringT<60> Label;
};

/// A vertical line at the log10 frequency it points at (not owned; null: no line).
class MLineGraphVerticalLogFrequency : public MGraph
{
public:
  /// X spans log10 20 … log10 20000, as the frequency axis.
  void GetRange(double& x0, double& x1, double& y0, double& y1) const override;
  /// Whether the line is shown: a value is given.
  bool IsShown() const noexcept { return Value != nullptr; }
  /// The frequency of the line in Hz (0 without a value).
  double GetFrequency() const noexcept;

  double* Value = nullptr;
};

/// A layer that holds an editable curve: its range is the curve's rectangle, and a callback names a point for the
/// editor's point text.
class MEnvelopeGraph : public MGraph
{
public:
  using PointNameFunction = MStringT<60> (*)(MEnvelopeGraph*, MEnvelopeItem*);

  void GetRange(double& x0, double& x1, double& y0, double& y1) const override
  {
    x0 = Envelope.MinX;
    x1 = Envelope.MaxX;
    y0 = Envelope.MinY;
    y1 = Envelope.MaxY;
  }
  /// The callback's text for a point; empty without a callback.
  MStringT<60> GetPointName(MEnvelopeItem& item) { return PointNameCallback ? PointNameCallback(this, &item) : MStringT<60>(); }

  MEnvelope Envelope;
  PointNameFunction PointNameCallback = nullptr;
};
