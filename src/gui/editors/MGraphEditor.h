#pragma once

// MGraphEditor: the graph field control. It shows graph layers (not owned) over one mapping rectangle, paints them
// in order and offers them its events from the top layer down, with positions made relative to the editor. A layer
// maps its range onto the rectangle through the editor's zoom: the visible part of a range, as fractions start …
// end on each axis. Layers keep a pointer to the editor; either side leaving unhooks the other.

#include "audio/types/MZoomState.h"
#include "gui/MControl.h"
#include "gui/MRect.h"
#include "gui/editors/MGraph.h"

#include <vector>

class MGraphEditor : public MControl
{
public:
  /// The text the editor shows for a value pair of a dragged point.
  using PositionTextFunction = MStringT<60> (*)(MGraphEditor&, double x, double y);
  /// The text of an axis value (its unit).
  using UnitTextFunction = MStringT<60> (*)(MGraphEditor&, double value);
  /// Runs before the layers paint (an owner refreshes what they show); `context` is the owner's.
  using PaintHookFunction = void (*)(MGraphEditor&, void* context);

  /// Option bits: the second Y axis (6), its grid (8), the note-position texts (14, 15, 16).
  static constexpr unsigned SecondYAxisOption = 1u << 6, SecondYGridOption = 1u << 8;
  static constexpr unsigned NotePositionOptions = (1u << 14) | (1u << 15) | (1u << 16);

  /// A log10 frequency as a frequency text ("1 kHz").
  static MStringT<60> LogFrequencyUnitNameCallback(MGraphEditor&, double log10Hz);
  /// A gain in dB as its text ("-12 dB").
  static MStringT<60> GainUnitNameCallback(MGraphEditor&, double dB);
  /// A log10 frequency and a level: the frequency with its note name on a second line.
  static MStringT<60> LogFrequencyWithNotePositionNameCallback(MGraphEditor&, double log10Hz, double y);

  MGraphEditor() = default;
  MGraphEditor(MControl& parent, MStringT<60> const& id) : MControl(parent, id) {}
  /// Unhooks every layer still shown.
  ~MGraphEditor() override;

  /// Shows `graph` on top of the others (once; it must not be shown by another editor). [main thread]
  void AddGraph(MGraph& graph);
  /// Stops showing `graph`; nothing when it is not shown here. [main thread]
  void RemoveGraph(MGraph& graph) noexcept;
  int GetGraphCount() const noexcept { return int(m_graphs.size()); }
  MGraph& GetGraph(int i) const { return *m_graphs[std::size_t(i)]; }

  /// Paints every layer in order. [main thread]
  void Paint(MDrawer& drawer) override;
  /// Offers the event to the layers from the top down, its position less Origin; the first that handles it ends
  /// the offer (1). Unhandled events go to the control. [main thread]
  int Event(MSystemEventParams const& event) override;
  /// The top layer's cursor that is not −1, else −1. [main thread]
  int GetGraphCursor(MVector2DT<int> position);
  /// Sets the zoom (each axis's start and end fractions) and tells every layer. [main thread]
  void SetZoom(double x0, double x1, double y0, double y1);
  /// Tells every layer that the size or zoom changed. [main thread]
  void NotifyZoomed();
  /// The zoom follows `state` (not owned; null: the editor's own): the editor takes its range now and writes every
  /// later zoom back into it. [main thread]
  void SetZoomState(MZoomState* state);
  MZoomState* GetZoomState() const noexcept { return m_zoomState; }
  /// A plain editor: no zoomers; the zoom stays as set. [main thread]
  void MakePlain() noexcept { m_plain = true; }
  bool IsPlain() const noexcept { return m_plain; }
  /// `r` moved inside the graph area, its left and top edges winning for a rectangle larger than it.
  MRectT<int> GetRectInField(MRectT<int> r) const noexcept;

  /// Keeps `text` and `colour` to show beside the cursor (at CursorTextPosition); an empty text shows none.
  void PaintCursorText(MDrawer& drawer, MStringT<60> const& text, MColor colour);
  /// The position text of a value pair: the function's, else empty.
  MStringT<60> GetPositionText(double x, double y) { return PositionText ? PositionText(*this, x, y) : MStringT<60>(); }

  /// Subtracted from event positions before the layers see them.
  MVector2DT<int> Origin;
  /// Where presses reach the layers (editor coordinates).
  MRectT<int> ClientArea;
  /// The rectangle the layers' ranges map onto (inclusive edges).
  MRectT<int> MappingRect;
  /// The graph area and the clip of dragged points.
  MRectT<int> GraphArea, PointClip;
  double ZoomX0 = 0, ZoomX1 = 1, ZoomY0 = 0, ZoomY1 = 1;
  PositionTextFunction PositionText = nullptr;
  /// The axes: the X range and the two Y ranges shown, their unit texts, the axis and grid colours, the options.
  double AxisX0 = 0, AxisX1 = 1;
  double AxisY0[2] = {0, 0}, AxisY1[2] = {1, 1};
  UnitTextFunction XUnitText = nullptr;
  UnitTextFunction YUnitText[2] = {nullptr, nullptr};
  /// The renderers of the two Y axes' labels (not owned; null: plain values).
  MAxisRendererVolumedBValues const* YAxisRenderer[2] = {nullptr, nullptr};
  MColor AxisColor, GridColor;
  unsigned Options = SecondYGridOption;
  /// Runs at the start of every paint (null: none).
  PaintHookFunction BeforePaint = nullptr;
  void* BeforePaintContext = nullptr;
  /// Where the cursor text goes; a layer that drags a point sets it.
  MVector2DT<int> CursorTextPosition;
  MStringT<60> CursorText;
  MColor CursorTextColor;

private:
  std::vector<MGraph*> m_graphs;
  MZoomState* m_zoomState = nullptr;
  bool m_plain = false;
};
