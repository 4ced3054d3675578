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

  MSynchronizer* Synchronizer = nullptr;
};
