#pragma once

// The equalizer's editor set: what its graphs need beside the equalizer, held here so the equalizer stays in the
// audio layer. One image per band (band i draws with image i, so an equalizer has at most 32 bands), the two axes
// (20 Hz … 20 kHz logarithmic, −24 … +24 dB in steps of 6), the vertical lines at the global high-pass and
// low-pass frequencies (shown only for an owner that supplies them), and the curve control the equalizer repaints
// after each design. The set registers itself as the equalizer's curve listener and leaves it when destroyed. It
// owns the equalizer's layers: the areas, one curve per band, the two summed curves (left, right) and the
// auto-listen sweep, which ShowIn hands to a graph field in that order (bottom to top).

#include "audio/equalizer/MEqualizerProcessor.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/editors/MAreasGraph.h"
#include "gui/editors/MEqualizerGraphs.h"
#include "gui/editors/MGraph.h"

#include <memory>
#include <vector>

class MControl;

class MEqualizerEditorSet : public MEqualizerBase::CurveListener
{
public:
  /// Points the set at `equalizer` (which must outlive it) and its lines at the equalizer's global filter
  /// frequencies. [main thread]
  explicit MEqualizerEditorSet(MEqualizerProcessor& equalizer);
  MEqualizerEditorSet(MEqualizerEditorSet const&) = delete;
  MEqualizerEditorSet& operator=(MEqualizerEditorSet const&) = delete;
  /// Leaves the equalizer's curve listener. [main thread]
  ~MEqualizerEditorSet();

  /// Repaints the curve control, if one is attached. [main thread]
  void Invalidate() override;

  /// The image of band i (0 … 31); null outside. Band colours repeat every ten bands.
  MBitmap* GetBandBitmap(int band) noexcept;
  static MColor GetBandColor(int band) noexcept;
  /// Shows the layers in `editor`: areas, band curves, summed curves, auto-listen. [main thread]
  void ShowIn(MGraphEditor& editor);

  MEqualizerProcessor& Equalizer;
  MBitmap BandBitmaps[MEqualizerBase::MaxBands];
  MAxisRendererFrequencyLn FrequencyAxis{20, 20000};
  MAxisRendererVolumedBValues GainAxis{-24, 24, 6, MStringT<60>("dB")};
  MLineGraphVerticalLogFrequency HighPassLine, LowPassLine;
  /// The control that shows the summed curve; not owned, null for none.
  MControl* CurveControl = nullptr;
  MFrequencyAreasGraph AreasGraph;
  /// One per band (band i in the band's colour), made for the band count the equalizer was created with.
  std::vector<std::unique_ptr<MEqualizerCurveGraph>> BandCurves;
  MEqualizerCurveGraph SumLeft, SumRight;
  MAutoListenGraph AutoListen;
};
