#include "gui/editors/MSpectralAnalyzerGraphs.h"

#include "kernel/text/MValueTexts.h"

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

MSpectralPeakLabels::MSpectralPeakLabels()
{
  // Peaks are at least three points apart: the list never grows while painting.
  m_peaks.AllocateUp(Result::Count / 3 + 1);
}

double MSpectralPeakLabels::PeakFrequency(Result const& levels, int j) noexcept
{
  double const a = std::exp(double(levels[j - 1])), b = std::exp(double(levels[j])),
               c = std::exp(double(levels[j + 1]));
  double const d = a + c - 2 * b;
  double const p = std::fabs(d) / 2 < 1e-10 ? 0.0 : (a - c) / (2 * d);
  double const f0 = std::log10(MSpectralAnalyzerT<float, 1024>::PointFrequency(j));
  double const f1 = std::log10(MSpectralAnalyzerT<float, 1024>::PointFrequency(p >= 0 ? j + 1 : j - 1));
  return std::pow(10.0, f0 + (f1 - f0) * std::fabs(p));
}

int MSpectralPeakLabels::Compute(Result const& levels, MRectT<int> const& plot, double x0, double x1, double y0,
                                 double y1, MColor color, TextSizeFunction textSize)
{
  m_count = 0;
  m_peaks.Clear(false, false);
  float m = levels[0];
  for (float v : levels.Values)
    m = v > m ? v : m;
  if (!(m > 1e-10f) || plot.IsEmpty() || x1 == x0 || y1 == y0)
    return 0;
  for (int j = 2; j <= Result::Count - 3; ++j)
  {
    float const v = levels[j] - 1e-10f;
    if (v > 0.1f * m && v > levels[j - 2] && v > levels[j - 1] && v > levels[j + 1] && v > levels[j + 2])
      m_peaks.Add(TrackPeak{j, levels[j]});
  }
  // Highest first; a level counts as higher only beyond 1e-10, so equal levels keep their order of position.
  m_peaks.MergeSort([](TrackPeak const& p, TrackPeak const& q) {
    return q.Level - p.Level > 1e-10f ? 1 : (p.Level - q.Level > 1e-10f ? -1 : 0);
  });
  int const shown = m_peaks.GetCount() < MaximumLabels ? m_peaks.GetCount() : MaximumLabels;
  unsigned const luminance = (19595u * color.R + 38469u * color.G + 7471u * color.B) >> 16;
  unsigned char const boxGrey = luminance < 128 ? 255 : 0;
  // Drawing order: from the weakest of the shown peaks to the strongest.
  for (int rank = shown - 1; rank >= 0; --rank)
  {
    TrackPeak const& peak = m_peaks[rank];
    double const f = PeakFrequency(levels, peak.Point);
    if (!(f >= 20.0 && f <= 20000.0))
      continue;
    double const x = (std::log10(f) - std::log10(20.0)) / 3.0;
    double const px = plot.left + (x - x0) / (x1 - x0) * (plot.right - plot.left);
    double const py = plot.bottom - (double(peak.Level) - y0) / (y1 - y0) * (plot.bottom - plot.top);
    if (!(px >= plot.left && px <= plot.right && py >= plot.top && py <= plot.bottom))
      continue;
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
    label.Opacity = static_cast<unsigned char>((255u - 31u * unsigned(rank)) * (unsigned(color.A) + 1u) / 256u);
  }
  return m_count;
}
