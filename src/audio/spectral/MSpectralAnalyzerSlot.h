#pragma once

// MSpectralAnalyzerSlot: an analyzer a custom plug-in's editor shows, fed by the processing chain. The spectrum
// analysis builds it out; so far set-up only hands it the lock it runs under and the sample rate.

class MSynchronizer;

class MSpectralAnalyzerSlot
{
public:
  virtual ~MSpectralAnalyzerSlot() = default;
  /// The lock the analyzer is initialised and fed under (the plug-in's processing lock).
  void SetSynchronizer(MSynchronizer* synchronizer) noexcept { Synchronizer = synchronizer; }
  /// Initialises the analyzer for a sample rate; nothing yet. [set-up]
  virtual void Initialize(double sampleRate, char) { (void)sampleRate; }
  /// Analyses n captured samples of `channels` channels (three views of them); nothing yet. [audio thread]
  virtual void Process(float** left, float** right, float** mix, int n, int channels)
  {
    (void)left;
    (void)right;
    (void)mix;
    (void)n;
    (void)channels;
  }

  /// The editor redraws the analyzer's graphs; nothing here (the GUI's analyzer view implements it). [main thread]
  virtual void InvalidateGraphs() {}

  MSynchronizer* Synchronizer = nullptr;
  /// Which of the analyzer's two displays are shown; the refresh redraws an analyzer with either.
  static constexpr unsigned char FirstDisplay = 0x01;
  static constexpr unsigned char SecondDisplay = 0x02;
  static constexpr unsigned char AnyDisplay = FirstDisplay | SecondDisplay;
  unsigned char DisplayFlags = 0;
};
