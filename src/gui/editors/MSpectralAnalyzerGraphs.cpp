#include "gui/editors/MSpectralAnalyzerGraphs.h"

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
  m_levelsView.Values = Levels.Values;
}

float MSpectralAnalyzerGraphBase::ProcessSource()
{
  MLockerT<1> settings(Owner.GetSettingsLock());
  Result input;
  ProcessInput(input);
  Owner.PostProcessResults(input);
  // Decay arrives through the sanitised range: 0 holds nothing, 1 holds every peak.
  double const decay = Decay ? (*Decay >= 0.0 ? (*Decay <= 1.0 ? *Decay : 1.0) : 0.0) : 0.0;
  float const fall = float(std::sqrt(decay));
  for (int i = 0; i < Result::Count; ++i)
  {
    float const h = Held[i] * fall;
    Held[i] = input[i] > h ? input[i] : h;
  }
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

void MSpectralAnalyzerGraphBase::PrepareLevels(int floordB, double visibleSpan, int widthPixels) noexcept
{
  Levels = Values;
  MSpectralLevels::MapResult(Levels, floordB);
  // A plot without columns shows nothing; choose as for one column.
  double const r = std::fabs(visibleSpan) * Result::Count / double(widthPixels > 1 ? widthPixels : 1);
  m_levelsView.Choose(r, m_form);
}

float MSpectralAnalyzerGraphBase::GetLevel(double x) const noexcept
{
  switch (m_form)
  {
  case 0: return m_levelsView.GetValue_Interpolated(x);
  case 1: return m_levelsView.GetValue_Max(x);
  default: return m_levelsView.GetValue_ArrayMax(x);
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
  result = Owner.Comparison;
}

MSpectralAnalyzerGraphs::MSpectralAnalyzerGraphs(Analyzer& a)
: StateGraphs{{{a, 0, 0}, {a, 1, 0}}, {{a, 0, 1}, {a, 1, 1}}, {{a, 0, 2}, {a, 1, 2}}, {{a, 0, 3}, {a, 1, 3}}},
  ComparisonGraph(a)
{
  for (auto& pair : StateGraphs)
    for (auto& g : pair)
      g.Decay = &a.Decay;
  ComparisonGraph.Decay = &a.Decay;
}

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
