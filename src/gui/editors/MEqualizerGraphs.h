#pragma once

// The equalizer's response curves as graph layers: a band's own curve, and the summed curve of one channel (every
// band switched on for it, plus the global high-pass and low-pass). A curve copies the processor's designed
// sections under the equalizer's lock once per paint (design runs first when the settings changed), then
// evaluates the copies once per pixel column without any lock. Design reads the bands' processing copies, so a
// point dragged on the graph moves the curve only once its owner refreshes them.

#include "audio/equalizer/MEqualizerProcessor.h"
#include "gui/editors/MFunctionGraph.h"
#include "gui/editors/MGraph.h"
#include "kernel/containers/MComplex.h"

#include <cstdint>
#include <vector>

class EqShapeGraph : public MGraph
{
public:
  /// log10 of 20 Hz, where the curves' frequency range starts.
  static constexpr double MinimumX = MEqualizerBase::MINEQFREQUENCYLOG;
  static constexpr double MaximumX = MEqualizerBase::MAXEQFREQUENCYLOG;
  /// What a frequency at or above half the sample rate reads, and the floor of every value.
  static constexpr double Floor = -200;

  /// A curve of `equalizer` (which must outlive it): of band `band` alone, or summed over channel `channel` (0
  /// left, 1 right) for −1. The band goes by index, as loading settings remakes the bands. Reserves room for every
  /// section the bands can design (band count × 17), so a paint allocates nothing while it holds the lock.
  /// [main thread; allocates]
  EqShapeGraph(MEqualizerProcessor& equalizer, int channel, int band = -1);

  /// Refreshes the copies: designs first when the equalizer's update mark is set, then copies its sections under
  /// its lock. False, the previous copies kept, when the equalizer has no lock (a debug check: a curve never reads
  /// what the audio thread designs without it), the sample rate is below 1 Hz, or the lock refuses entry.
  /// [GUI thread]
  bool Prepare();
  /// The curve in dB at x = log10 Hz: a band's curve without sections in use is 0, x at or above half the sample
  /// rate gives Floor, else 20·log10 of the product of the sections' magnitudes, at least Floor. Throws
  /// MException "Complex division by zero." for a section whose denominator vanishes there. [GUI thread]
  double GetValue(double x) const;

  int GetCopyCount() const noexcept { return CopyCount; }
  /// The preparation of a paint: Prepare. It draws nothing; MFunctionGraphT over this layer draws the curve.
  void Paint(MGraphEditor&, MDrawer&) override { Prepare(); }

  MEqualizerProcessor& Equalizer;
  /// Which switch of a section counts: L for 0, R for 1.
  int Channel;
  /// The band shown alone; −1 for a summed curve.
  int Band;
  double SampleRate = 0;
  /// log10 of half the sample rate.
  double UpperLimit = 0;

private:
  static double Magnitude(MFilter const& f, MComplexT<double> const& z1, MComplexT<double> const& z2);

  std::vector<MEqualizerProcessorFilter::Filter> Copies;
  int CopyCount = 0;
  MFilter HighPassCopy[10], LowPassCopy[10];
  int HighPassCount = 0, LowPassCount = 0;
  bool HighPassActive = false, LowPassActive = false, GlobalActive = false;
};

/// A drawn equalizer curve: 20 Hz … 20 kHz (log10) across, the equalizer's curve display range up (−24 … +24 dB
/// by default), read again at every paint and zoom; fill alpha 0.3 for a band's curve, 0.4 for a summed one.
class MEqualizerCurveGraph : public MFunctionGraphT<EqShapeGraph>
{
public:
  MEqualizerCurveGraph(MEqualizerProcessor& equalizer, int channel, int band = -1)
      : MFunctionGraphT<EqShapeGraph>(equalizer, channel, band)
  {
    XMinimum = MinimumX;
    XMaximum = MaximumX;
    Equalizer.CurveDisplay.GetRange(YMinimum, YMaximum);
    FillAlpha = band >= 0 ? 0.3f : 0.4f;
  }

  void Paint(MGraphEditor& editor, MDrawer& drawer) override
  {
    Equalizer.CurveDisplay.GetRange(YMinimum, YMaximum);
    MFunctionGraphT<EqShapeGraph>::Paint(editor, drawer);
  }
  void Zoomed(MGraphEditor& editor) override
  {
    Equalizer.CurveDisplay.GetRange(YMinimum, YMaximum);
    Actualise(editor);
  }
};

/// The auto-listen sweep: while the left button is held (a press needs auto-listen enabled or Shift), the position
/// sets the band-pass the equalizer plays instead of its bands: x the frequency (20 Hz … 20 kHz over the visible
/// part of the axis), y the width (the top the widest). The release designs the bands again.
class MAutoListenGraph : public MGraph
{
public:
  /// The band graph's flag that lets a press in empty space start a selection.
  static constexpr std::uint32_t RubberBandFlag = 0x4000;

  explicit MAutoListenGraph(MEqualizerBase& equalizer) noexcept : Equalizer(equalizer) {}

  /// Left press (kind 0) inside the editor's client area with auto-listen enabled or Shift held, and moves (9)
  /// while active: listening active, frequency and width from the position, design requested, editor invalidated;
  /// handled. Left release (3) while active: listening ends and the equalizer designs (under its lock; without one,
  /// or when the lock refuses entry, the design is left to the owner's next block); handled. Else not handled.
  bool Event(MGraphEditor& editor, MSystemEventParams const& event) override;
  /// Sets the band graph's rubber-band flag to the opposite of auto-listen enabled; while listening, shows the
  /// frequency and its nearest note beside the cursor.
  void Paint(MGraphEditor& editor, MDrawer& drawer) override;

  MEqualizerBase& Equalizer;
  /// The band graph's flags; not owned, null for none.
  std::uint32_t* BandGraphFlags = nullptr;

private:
  void Listen(MGraphEditor& editor, MVector2DT<int> position);
};
