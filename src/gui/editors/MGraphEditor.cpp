/*
 * Keeps the ordered list of graph layers and the zoom they are drawn with. Painting walks the list
 * from the front, while events and cursor queries walk it from the back, so the layer added last
 * is asked first. A listed graph's Editor points back here, and AddGraph, RemoveGraph and the
 * destructor keep the two in step.
 */
#include "gui/editors/MGraphEditor.h"

#include "gui/MSystemEventParams.h"
#include "kernel/text/MValueTexts.h"

#include <algorithm>
#include <cmath>

MGraphEditor::~MGraphEditor()
{
  for (MGraph* g : m_graphs)
    g->Editor = nullptr;
}

void MGraphEditor::AddGraph(MGraph& graph)
{
  if (graph.Editor == this)
    return;
  // A graph sits in one editor's list at a time. Without this step the old editor would keep a
  // pointer that its Editor field no longer matches.
  if (graph.Editor)
    graph.Editor->RemoveGraph(graph);
  m_graphs.push_back(&graph);
  graph.Editor = this;
}

void MGraphEditor::RemoveGraph(MGraph& graph) noexcept
{
  auto it = std::find(m_graphs.begin(), m_graphs.end(), &graph);
  if (it == m_graphs.end())
    return;
  m_graphs.erase(it);
  graph.Editor = nullptr;
}

void MGraphEditor::Paint(MDrawer& drawer)
{
  // The text lasts for one pass: it stays empty unless PaintCursorText is called again during this
  // paint.
  CursorText = MStringT<60>();
  if (BeforePaint)
    BeforePaint(*this, BeforePaintContext);
  // A layer may leave while painting (its owner reacts to what it shows): walk by index.
  for (std::size_t i = 0; i < m_graphs.size(); ++i)
    if (m_graphs[i]->IsGraphShown())
      m_graphs[i]->Paint(*this, drawer);
}

int MGraphEditor::Event(MSystemEventParams const& event)
{
  MSystemEventParams local = event;
  local.Position = MVector2DT<int>(event.Position.x - Origin.x, event.Position.y - Origin.y);
  // The bound is tested again at each step because a handler may remove layers. If layer 2 of
  // three removes two and returns 0, index 1 is skipped and index 0 is asked next.
  for (std::size_t i = m_graphs.size(); i-- > 0;)
  {
    if (i < m_graphs.size() && m_graphs[i]->IsGraphShown() && m_graphs[i]->Event(*this, local))
      return 1;
  }
  // The control gets the original event, not the copy shifted by Origin.
  return MControl::Event(event);
}

int MGraphEditor::GetGraphCursor(MVector2DT<int> position)
{
  for (std::size_t i = m_graphs.size(); i-- > 0;)
    if (int const c = m_graphs[i]->IsGraphShown() ? m_graphs[i]->GetCursor(*this, position) : -1; c != -1)
      return c;
  return -1;
}

void MGraphEditor::SetZoom(double x0, double x1, double y0, double y1)
{
  ZoomX0 = x0;
  ZoomX1 = x1;
  ZoomY0 = y0;
  ZoomY1 = y1;
  if (m_zoomState)
  {
    m_zoomState->MinX = x0;
    m_zoomState->MaxX = x1;
    m_zoomState->MinY = y0;
    m_zoomState->MaxY = y1;
  }
  NotifyZoomed();
}

void MGraphEditor::NotifyZoomed()
{
  for (std::size_t i = 0; i < m_graphs.size(); ++i)
    m_graphs[i]->Zoomed(*this);
}

void MGraphEditor::PaintCursorText(MDrawer&, MStringT<60> const& text, MColor colour)
{
  CursorText = text;
  CursorTextColor = colour;
}

void MGraphEditor::SetZoomState(MZoomState* state)
{
  m_zoomState = state;
  if (state)
  {
    // A stored range that is not finite or empty reads as the whole range.
    auto valid = [](double a, double b) { return std::isfinite(a) && std::isfinite(b) && a < b; };
    bool const x = valid(state->MinX, state->MaxX), y = valid(state->MinY, state->MaxY);
    // m_zoomState is already set, so SetZoom also writes the repaired range back into it. Each
    // axis is judged alone: X 0.7 to 0.2 becomes 0 to 1, while Y 0.25 to 0.5 stays.
    SetZoom(x ? state->MinX : 0.0, x ? state->MaxX : 1.0, y ? state->MinY : 0.0, y ? state->MaxY : 1.0);
  }
}

MRectT<int> MGraphEditor::GetRectInField(MRectT<int> r) const noexcept
{
  MRectT<int> const& f = GraphArea;
  int const w = r.right - r.left, h = r.bottom - r.top;
  // Right and bottom are corrected first, then left and top. In a field of 0 to 100, 90 to 120
  // moves to 70 to 100; a width of 150 gives left -50, then 0, and sticks out on the right.
  int left = r.right > f.right ? f.right - w : r.left;
  int top = r.bottom > f.bottom ? f.bottom - h : r.top;
  left = left < f.left ? f.left : left;
  top = top < f.top ? f.top : top;
  return MRectT<int>(left, top, left + w, top + h);
}

MStringT<60> MGraphEditor::LogFrequencyUnitNameCallback(MGraphEditor&, double log10Hz)
{
  return MFREQUENCYTOSTRING(std::pow(10.0, log10Hz));
}

MStringT<60> MGraphEditor::GainUnitNameCallback(MGraphEditor&, double dB)
{
  // A level that is not finite reads as 0 dB, a factor of 1; -20 dB gives 0.1.
  return MVOLUMETOSTRING(std::pow(10.0, (std::isfinite(dB) ? dB : 0.0) / 20.0));
}

MStringT<60> MGraphEditor::LogFrequencyWithNotePositionNameCallback(MGraphEditor&, double log10Hz, double)
{
  double const hz = std::pow(10.0, log10Hz);
  MStringT<60> text = MFREQUENCYTOSTRING(hz);
  text << "\n";
  text << MFREQUENCYTOSTRINGASNOTE(hz);
  return text;
}
