#pragma once

// The GUI's view of a spectrum analyzer: its eleven graphs (the state graphs [kind][state], the comparison and the
// sonogram) and the graph editor that shows them. The analyzer in the audio layer reaches it through
// MSpectralAnalyzerView; Install sets the factory that makes one for every analyzer.
//
// Threads: the settings arrive from whichever thread sets the analyzer up, under its settings lock; painting takes
// the same lock, so a paint never sees half-copied settings. The sonogram's BlockProcessed alone runs on the audio
// thread.

#include "gui/editors/MSpectralAnalyzerGraphs.h"

#include <vector>

class MSpectralAnalyzerGraphView : public MSpectralAnalyzerView
{
public:
  using Analyzer = MSpectralAnalyzerAdvancedT<float, 1024>;

  explicit MSpectralAnalyzerGraphView(Analyzer& analyzer);
  /// Takes the graphs out of the editors that show them.
  ~MSpectralAnalyzerGraphView() override;

  /// Sets MSpectralAnalyzerAdvancedT<float, 1024>::ViewFactory (once is enough; again changes nothing).
  static void Install() noexcept;

  void SetGraphVisible(int state, int kind, bool visible) override;
  /// Hiding also clears the sonogram.
  void SetSonogramVisible(bool visible) override;
  void SetComparisonVisible(bool visible) override;
  /// The appearance settings into the graphs (opacity, line, fill, peaks, strips and their rows, colours, rainbow),
  /// then every editor's level axes by the feature bits, its axis and grid colours; the editors are invalidated.
  void UpdateGraphEditorSettings() override;
  void InvalidateGraphs() override;
  MSpectralAnalyzerT<float, 1024>::Listener* GetSonogramListener() override { return &Sonogram; }

  /// The editors that show the graphs, each once (a graph knows its editor, so none is kept after it is gone).
  std::vector<MGraphEditor*> GetEditors() const;
  /// The graphs in the order an editor takes them: the comparison, the state graphs (kind by kind, state 0 then
  /// state 1), the sonogram.
  std::vector<MSpectralAnalyzerGraphBase*> GetGraphsInOrder();

  Analyzer& Owner;
  MSpectralAnalyzerGraphs Graphs;
  MSpectralAnalyzerSonogram Sonogram;
  /// The level axis the editors show ResolutiondB … 0 with, marks every 10 dB; set up again only when
  /// ResolutiondB changed since the last settings update.
  MAxisRendererVolumedBValues LevelAxis{-60, 0, 10, MStringT<60>("dB")};

private:
  int m_levelAxisFloor = -60;
};
