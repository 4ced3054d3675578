#include "gui/editors/MGraphEditor.h"

#include "gui/MSystemEventParams.h"

#include <algorithm>

MGraphEditor::~MGraphEditor()
{
  for (MGraph* g : m_graphs)
    g->Editor = nullptr;
}

void MGraphEditor::AddGraph(MGraph& graph)
{
  if (graph.Editor == this)
    return;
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
  CursorText = MStringT<60>();
  // A layer may leave while painting (its owner reacts to what it shows): walk by index.
  for (std::size_t i = 0; i < m_graphs.size(); ++i)
    m_graphs[i]->Paint(*this, drawer);
}

int MGraphEditor::Event(MSystemEventParams const& event)
{
  MSystemEventParams local = event;
  local.Position = MVector2DT<int>(event.Position.x - Origin.x, event.Position.y - Origin.y);
  for (std::size_t i = m_graphs.size(); i-- > 0;)
  {
    if (i < m_graphs.size() && m_graphs[i]->Event(*this, local))
      return 1;
  }
  return MControl::Event(event);
}

int MGraphEditor::GetGraphCursor(MVector2DT<int> position)
{
  for (std::size_t i = m_graphs.size(); i-- > 0;)
    if (int const c = m_graphs[i]->GetCursor(*this, position); c != -1)
      return c;
  return -1;
}

void MGraphEditor::SetZoom(double x0, double x1, double y0, double y1)
{
  ZoomX0 = x0;
  ZoomX1 = x1;
  ZoomY0 = y0;
  ZoomY1 = y1;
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
