#pragma once

// MPolyTunerViewWithProcessors: what set-up needs of a tuner view that a custom plug-in's editor places in an
// analyzer slot. The plug-in core never includes the GUI: the editor's tuner view implements this.

class MPolyTunerViewWithProcessors
{
public:
  virtual ~MPolyTunerViewWithProcessors() = default;
  /// The poly tuner recomputes its frequencies. [set-up]
  virtual void UpdateFrequencies() = 0;
  /// The tuner and the poly tuner are initialised for a sample rate. [set-up]
  virtual void InitializeTuners(double sampleRate) = 0;
  /// The editor redraws the view; nothing here (the GUI's view implements it). [main thread]
  virtual void InvalidateView() {}
  /// Feeds n captured samples of one channel to the tuners; nothing here. [audio thread]
  virtual void Process(float* channel, int n)
  {
    (void)channel;
    (void)n;
  }
};
