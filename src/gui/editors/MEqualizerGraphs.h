#pragma once

// The equalizer's response curves as graph layers: a band's own curve, and the summed curve of one channel (every
// band switched on for it, plus the global high-pass and low-pass). A curve copies the processor's designed
// sections under the equalizer's lock once per paint (design runs first when the settings changed), then
// evaluates the copies once per pixel column without any lock. Design reads the bands' processing copies, so a
// point dragged on the graph moves the curve only once its owner refreshes them.

#include "audio/equalizer/MEqualizerProcessor.h"
#include "gui/editors/MGraph.h"
#include "kernel/containers/MComplex.h"

#include <vector>

class EqShapeGraph : public MGraph
{
public:
  /// log10 of 20 Hz, where the curves' frequency range starts.
  static constexpr double MinimumX = MEqualizerBase::MINEQFREQUENCYLOG;
  static constexpr double MaximumX = MEqualizerBase::MAXEQFREQUENCYLOG;
  /// What a frequency at or above half the sample rate reads, and the floor of every value.
  static constexpr double Floor = -200;

  /// A curve of `equalizer` (which must outlive it): of `band` alone, or summed over channel `channel` (0 left,
  /// 1 right) without one. Reserves room for every section the bands can design (band count × 17), so a paint
  /// allocates nothing while it holds the lock. [main thread; allocates]
  EqShapeGraph(MEqualizerProcessor& equalizer, int channel, MEqualizerBase::BandPoint const* band = nullptr);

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

  MEqualizerProcessor& Equalizer;
  /// Which switch of a section counts: L for 0, R for 1.
  int Channel;
  MEqualizerBase::BandPoint const* Band;
  double SampleRate = 0;
  /// log10 of half the sample rate.
  double UpperLimit = 0;

private:
  static MComplexT<double> Response(MFilter const& f, MComplexT<double> const& z1, MComplexT<double> const& z2);

  std::vector<MEqualizerProcessorFilter::Filter> Copies;
  int CopyCount = 0;
  MFilter HighPassCopy[10], LowPassCopy[10];
  int HighPassCount = 0, LowPassCount = 0;
  bool HighPassActive = false, LowPassActive = false, GlobalActive = false;
};
