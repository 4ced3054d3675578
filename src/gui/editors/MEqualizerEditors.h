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
#include "gui/editors/MPullPointGraph.h"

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
  /// Shows the layers in `editor`: areas, band curves, summed curves, auto-listen, the band points. [main thread]
  void ShowIn(MGraphEditor& editor);

  /// The equalizer's band graph: its bands as pull points over 20 Hz … 20 kHz and −24 … +24 dB (flags 0x7B7E: no
  /// height handles, one-sided heights, markers, rubber band), editing under the equalizer's lock with its edited
  /// band and width-listen flag bound. A point changed or switched on or off is a parameter edit: its processing
  /// copy is refreshed and the equalizer notified, so sound and curve follow the drag.
  class BandGraphType : public MPullPointGraph<MPullPointList<MEqualizerBase::BandPoint>>, public MEventTarget
  {
  public:
    explicit BandGraphType(MEqualizerEditorSet& set);
    /// The four lines of every point graph, then the band's filter-type line.
    void GetHelpInfo(MXmlItem& item) override;
    /// The saved list: item i loads into band i from the defaults under the lock (a band without an item is
    /// switched off; surplus items are ignored), then the bands are clamped, their copies refreshed and the
    /// equalizer notified. The bands are never remade, so the parameters and curves that point at them stay valid.
    void LoadState(MXmlItem& item) override;
    MColor GetPointColor(int index) override { return GetBandColor(index); }
    MBitmap* GetPointBitmap(int index) override { return Set.GetBandBitmap(index); }

    MEqualizerEditorSet& Set;

  private:
    void PointEdited(MOnItemParams<int>& params);
  };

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
  BandGraphType BandGraph;
};
