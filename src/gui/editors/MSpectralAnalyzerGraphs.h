#pragma once

// The spectrum analyzer's graphs as data: each graph fetches a result of the analyzer, holds its peaks with the
// analyzer's Decay, post-processes it, and turns it into display levels (0 at the floor ResolutiondB, 1 at 0 dB)
// read through the interpolation that suits the plot's points per pixel. The refresh before a repaint
// (MSpectralAnalyzerAdvancedT::ComputePeakMax) runs every graph that may be shown and keeps the common maximum the
// normalisation uses. Everything here runs on the editor thread under the analyzer's settings lock, never under
// the owner's processing lock, so the audio thread is not stalled by a refresh.

#include "audio/spectral/MSpectralAnalyzer.h"
#include "gui/editors/MGraph.h"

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

  Analyzer& Owner;
  Result Values;
  Result Held;
  Result Levels;
  /// The hold setting (null: nothing held); read through the analyzer's sanitised range 0 … 1.
  double const* Decay = nullptr;

private:
  Interpolator m_levelsView;
  int m_form = 0;
};

/// A graph of one kind of one state's result.
class MSpectralAnalyzerStateGraph : public MSpectralAnalyzerGraphBase
{
public:
  MSpectralAnalyzerStateGraph(Analyzer& analyzer, int state, int kind) noexcept
  : MSpectralAnalyzerGraphBase(analyzer), State(state), Kind(kind)
  {
  }
  /// GetResults of its state and kind with the current Deharmonize.
  void ProcessInput(Result& result) override;
  int const State, Kind;
};

/// The comparison graph: a copy of the analyzer's stored comparison spectrum.
class MSpectralAnalyzerComparisonGraph : public MSpectralAnalyzerGraphBase
{
public:
  using MSpectralAnalyzerGraphBase::MSpectralAnalyzerGraphBase;
  void ProcessInput(Result& result) override;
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
