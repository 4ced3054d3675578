/*
 * Connects a spectrum analyzer to the graph editors that show it. Install stores the factory for
 * the view; ConfigureGraphEditor then obtains the view, hooks RefreshBeforePaint into the editor,
 * adds the graphs and sets up the axes by the feature bits. UpdateGraphEditorSettings copies the
 * analyzer's settings into the graphs and on to the editors. No editor list is stored: the editors
 * are found through the graphs' Editor pointers, so an editor is reached only once the graphs have
 * been added to it.
 */
#include "gui/editors/MSpectralAnalyzerView.h"

#include "gui/editors/MGraphEditor.h"

#include <algorithm>
#include <cmath>

using Analyzer = MSpectralAnalyzerAdvancedT<float, 1024>;

namespace
{
  MSpectralAnalyzerView* MakeView(Analyzer& analyzer)
  {
    return new MSpectralAnalyzerGraphView(analyzer);
  }

  // Null both when the analyzer has no view and when its view is of another class, so callers test
  // the result.
  MSpectralAnalyzerGraphView* GraphViewOf(Analyzer& analyzer)
  {
    return dynamic_cast<MSpectralAnalyzerGraphView*>(analyzer.GetView());
  }

  // Before each paint of a bound editor: a plain editor's plot is its client area; then the common peak.
  void RefreshBeforePaint(MGraphEditor& editor, void* context)
  {
    Analyzer& analyzer = *static_cast<Analyzer*>(context);
    if (editor.IsPlain())
    {
      MRectT<int> const& c = editor.GetClientRect();
      // Only the size is kept, moved to the origin: a client area of 10, 20, 210, 120 gives a plot
      // of 0, 0, 200, 100.
      editor.MappingRect = editor.GraphArea = editor.ClientArea = MRectT<int>(0, 0, c.right - c.left, c.bottom - c.top);
    }
    if (MSpectralAnalyzerGraphView* view = GraphViewOf(analyzer))
      analyzer.ComputePeakMax(view->Graphs);
  }
} // namespace

MSpectralAnalyzerGraphView::MSpectralAnalyzerGraphView(Analyzer& analyzer)
    : Owner(analyzer), Graphs(analyzer), Sonogram(analyzer)
{
  Sonogram.Decay = &analyzer.Decay;
  Sonogram.SetFollowsZoom(true, true);
}

MSpectralAnalyzerGraphView::~MSpectralAnalyzerGraphView()
{
  // Editors may outlive the view: none keeps pointing at its level axis.
  for (MGraphEditor* editor : GetEditors())
    for (MAxisRendererVolumedBValues const*& renderer : editor->YAxisRenderer)
      if (renderer == &LevelAxis)
        renderer = nullptr;
  // Walks the view's own list rather than the editor's, so removing a graph does not disturb the
  // loop. The axes are cleared above while the graphs are still attached, because GetEditors
  // depends on their Editor pointers.
  for (MSpectralAnalyzerGraphBase* g : GetGraphsInOrder())
    if (g->Editor)
      g->Editor->RemoveGraph(*g);
}

void MSpectralAnalyzerGraphView::Install() noexcept
{
  Analyzer::ViewFactory.store(&MakeView, std::memory_order_release);
}

void MSpectralAnalyzerGraphView::SetGraphVisible(int state, int kind, bool visible)
{
  // The arguments come as state, kind but the array is indexed [kind][state]. Indices out of range
  // are ignored.
  if (state >= 0 && state < 2 && kind >= 0 && kind < 4)
    Graphs.StateGraphs[kind][state].SetGraphShown(visible);
}

void MSpectralAnalyzerGraphView::SetSonogramVisible(bool visible)
{
  // Clear only sets a mark that the next Update carries out, so a sonogram shown again starts
  // empty instead of joining on to rows from before the gap.
  if (!visible)
    Sonogram.Clear();
  Sonogram.SetGraphShown(visible);
}

void MSpectralAnalyzerGraphView::SetComparisonVisible(bool visible)
{
  Graphs.ComparisonGraph.SetGraphShown(visible);
}

void MSpectralAnalyzerGraphView::UpdateGraphEditorSettings()
{
  // Held to the end of the function, so the graphs and the editors' axes all come from one state
  // of the settings.
  MLockerT<1> settings(Owner.GetSettingsLock());
  MSpectralAnalyzerSettingsView const view = Owner.GetSanitized();
  bool const two = Owner.IsTwoSignals();
  int strip = 0;
  // A graph whose strip is a row (not the fill) takes the next row while it is shown.
  auto takeStrip = [&strip](MSpectralAnalyzerGraphBase& g)
  {
    // The index is stored before the test, so a hidden graph gets one without using it up: shown,
    // hidden, shown graphs with strip rows get 0, 1, 1. The flags read here are set by look, which
    // therefore has to run first.
    g.StripIndex = strip;
    if (g.IsGraphShown() && g.ShowColorValues && !g.ShowColorValuesFill)
      ++strip;
  };
  auto look = [&](MSpectralAnalyzerFunctionGraph& g, Analyzer::MAppearance const& a, MColor color, bool peaks)
  {
    g.AlphaFactor = view.Alpha;
    g.LineAlpha = a.GetLine();
    g.LineWidth = a.GetLineWidth();
    g.FillAlpha = a.GetFill();
    g.Peaks = peaks;
    g.ShowColorValues = a.ShowColorValues;
    g.ShowColorValuesFill = a.ShowColorValuesFill;
    // An own colour of alpha 0 gives the style's standard colour 1 (MGraph::GetColor).
    g.ColorIndex = MStdColor::Shape;
    g.OwnColor = color;
    g.Rainbow = Owner.RainbowEnabled;
    g.RainbowAlpha = view.RainbowAlpha;
  };
  for (int k = 0; k < 4; ++k)
  {
    Analyzer::MAppearance const& a = Owner.Appearances[k];
    MSpectralAnalyzerStateGraph& first = Graphs.StateGraphs[k][0];
    MSpectralAnalyzerStateGraph& second = Graphs.StateGraphs[k][1];
    // With two signals the states are told apart by Color0 and Color1; with one, the first state
    // takes Color1. Peak labels are for the first state only.
    look(first, a, two ? a.Color0 : a.Color1, a.Peaks);
    takeStrip(first);
    look(second, a, a.Color1, false);
    takeStrip(second);
  }
  Sonogram.ShowColorValues = Sonogram.ShowColorValuesFill = false;
  takeStrip(Sonogram);
  // The finite test comes first because std::clamp passes a NaN through. With view.Alpha 0.5, a
  // SonogramAlpha of 3 is limited to 1 and gives 0.5.
  Sonogram.AlphaFactor =
      view.Alpha * std::clamp(std::isfinite(Owner.SonogramAlpha) ? Owner.SonogramAlpha : 1.0f, 0.0f, 1.0f);
  MSpectralAnalyzerComparisonGraph& comparison = Graphs.ComparisonGraph;
  look(comparison, Owner.ComparisonAppearance, Owner.ComparisonAppearance.Color0, false);
  comparison.StripIndex = strip; // reads the next row without taking it

  // The remembered floor starts at -60, the same value LevelAxis is constructed with; the two
  // initialisers must agree or a first update at that floor would skip a needed Initialize.
  if (view.ResolutiondB != m_levelAxisFloor)
  {
    m_levelAxisFloor = view.ResolutiondB;
    LevelAxis.Initialize(view.ResolutiondB, 0, 10, MStringT<60>("dB"));
  }
  for (MGraphEditor* editor : GetEditors())
  {
    for (int axis = 0; axis < 2; ++axis)
      if (Owner.Features & (axis == 0 ? Analyzer::LevelAxisFirst : Analyzer::LevelAxisSecond))
      {
        // The range matches the display levels, 0 at the floor and 1 at 0 dB. An axis whose
        // feature bit is off keeps its range and renderer.
        editor->AxisY0[axis] = view.ResolutiondB;
        editor->AxisY1[axis] = 0;
        editor->YAxisRenderer[axis] = &LevelAxis;
      }
    editor->AxisColor = Owner.AxisColor;
    editor->GridColor = Owner.GridColor;
    editor->Invalidate();
  }
}

void MSpectralAnalyzerGraphView::InvalidateGraphs()
{
  for (MGraphEditor* editor : GetEditors())
    editor->Invalidate();
}

std::vector<MGraphEditor*> MSpectralAnalyzerGraphView::GetEditors() const
{
  std::vector<MGraphEditor*> editors;
  auto add = [&editors](MGraph const& g)
  {
    // Only the Editor pointer counts, so a hidden graph still leads to its editor, while a
    // detached one is skipped.
    if (g.Editor && std::find(editors.begin(), editors.end(), g.Editor) == editors.end())
      editors.push_back(g.Editor);
  };
  add(Graphs.ComparisonGraph);
  for (auto const& pair : Graphs.StateGraphs)
    for (auto const& g : pair)
      add(g);
  add(Sonogram);
  return editors;
}

std::vector<MSpectralAnalyzerGraphBase*> MSpectralAnalyzerGraphView::GetGraphsInOrder()
{
  std::vector<MSpectralAnalyzerGraphBase*> graphs{&Graphs.ComparisonGraph};
  for (auto& pair : Graphs.StateGraphs)
    for (auto& g : pair)
      graphs.push_back(&g);
  graphs.push_back(&Sonogram);
  return graphs;
}

// ---- The analyzer's members that need the GUI ---------------------------------------------------------------------

void Analyzer::AddGraphEditorGraphs(MGraphEditor& editor)
{
  MSpectralAnalyzerGraphView* view = GraphViewOf(*this);
  if (!view)
    return;
  for (MSpectralAnalyzerGraphBase* g : view->GetGraphsInOrder())
    editor.AddGraph(*g);
  editor.NotifyZoomed();
}

void Analyzer::ConfigureGraphEditor(MGraphEditor* editor)
{
  if (!editor)
    return;
  MSpectralAnalyzerGraphView* view = dynamic_cast<MSpectralAnalyzerGraphView*>(EnsureView());
  if (!view)
    return;
  // The context is the analyzer, not the view: the callback looks the view up at each paint and
  // holds no pointer to it. The analyzer must therefore exist as long as the editor paints.
  editor->BeforePaint = &RefreshBeforePaint;
  editor->BeforePaintContext = this;
  AddGraphEditorGraphs(*editor);
  if (Features & NoteNames)
  {
    editor->Options |= MGraphEditor::NotePositionOptions;
    editor->PositionText = &MGraphEditor::LogFrequencyWithNotePositionNameCallback;
  }
  if (Features & LogFrequencyAxis)
  {
    // The X axis is in log10 of Hz, from about 1.301 to 4.301, so 1 kHz (3.0) lies at about 0.566
    // of the width.
    editor->AxisX0 = std::log10(20.0);
    editor->AxisX1 = std::log10(20000.0);
    editor->XUnitText = &MGraphEditor::LogFrequencyUnitNameCallback;
  }
  if (Features & LevelAxisFirst)
    editor->YUnitText[0] = &MGraphEditor::GainUnitNameCallback;
  if (Features & LevelAxisSecond)
  {
    editor->Options |= MGraphEditor::SecondYAxisOption;
    editor->YUnitText[1] = &MGraphEditor::GainUnitNameCallback;
    if (!(Features & NoteNames))
      editor->Options &= ~MGraphEditor::SecondYGridOption;
  }
  // Counted after AddGraphEditorGraphs, since GetEditors cannot find the new editor before its
  // graphs are attached. The settings update below depends on the same order.
  SetAttachedEditorCount(int(view->GetEditors().size()));
  editor->SetZoomState(&Zoom);
  view->UpdateGraphEditorSettings();
}

MGraphEditor* Analyzer::CreatePlainEditor(MControl& parent)
{
  auto* editor = new MGraphEditor(parent, "Graph");
  // Cleared before ConfigureGraphEditor reads the bits. The change stays in the analyzer, so
  // editors configured later get no note names either.
  Features = static_cast<unsigned char>(Features & ~NoteNames);
  ConfigureGraphEditor(editor);
  editor->MakePlain();
  return editor;
}
