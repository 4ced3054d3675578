#pragma once
// Pitch detection from overlapping FFT blocks. MPitchFFTBase holds the analysis (phases, true bin frequencies from
// the phase advance, magnitudes, octave products) and the decision (autocorrelation, harmonic spectrum or loudest
// bin; level gate, range, stabilisation, speed limit, median of harmonics); MPitchDetectorFFT feeds it from an
// analysis reader. The pitch is in Hz, −1 until a first detection, then held through silence.
// Threads: InitializePitchDetector and the Update operations at set-up (they size every array and the
// autocorrelation FFT); per-block calls on one thread at a time allocate nothing.
#include "audio/fft/MFFT.h"
#include "platform/accelerate/MFFTLayer.h"
#include "audio/spectral/MAudioFFTProcessor.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

struct MPitchDetectionMode
{
  enum Enum : int
  {
    Robust = 0,
    Spectrum = 1,
    LoudestFrequency = 2
  };
  static constexpr int Count = 3;
  /// What ParseString gives for an empty or unknown text, and the default of a new value.
  static constexpr Enum Fallback = Robust;
  static char const* const Names[3];
  /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

class MPitchFFTBase
{
public:
  MPitchFFTBase() = default;
  MPitchFFTBase(MPitchFFTBase const&) = delete;
  MPitchFFTBase& operator=(MPitchFFTBase const&) = delete;

  /// Geometry from N, the overlap and the sample rate; arrays of N/2 zeroed; the autocorrelation transform (the
  /// power of two ≥ 2N), its scratch and the harmonic list sized; the detection restarted (pitch −1); with a sample
  /// rate of at least 1 the three updates. [set-up] Allocates.
  void InitializePitchDetector(double overlap, double sampleRate, int fftSize);
  /// Stabilisation count := stabilisation time in blocks (rounded).
  void UpdateStabilization();
  /// Speed step per accepted update from Speed (no limit from 1 on).
  void UpdateSpeed();
  /// The detection range in bins from the minimum and maximum frequency.
  void UpdateFrequencyRange();

  /// Phases and true frequencies of bins firstBin .. endBin − 1 (the other bins keep theirs), magnitudes, peak
  /// magnitude and octave products of one packed spectrum. [audio thread] No allocation.
  void ProcessFFTBinAnalysis(float const* spectrum, int firstBin, int endBin);
  /// ProcessFFTBinAnalysis(spectrum, 1, N/2) in two steps, for a caller that reads the true frequencies of a few bins
  /// only: this one leaves BinFrequencies and PreviousPhases as they are; FinishBinFrequencies then gives the listed
  /// bins their frequencies, with the same bits, and every bin 1 .. N/2 − 1 its previous phase, so the next frame
  /// sees what the one-step analysis leaves. The other bins' frequencies are stale.
  /// With `phaseEnd` (rounded up to a multiple of 8) below N/2, only the phases of bins 1 .. phaseEnd − 1 are formed
  /// (ExtendPhases forms more), every magnitude still is, and the pairs above are held: an analysis that later reads
  /// older phases there forms them from the held pairs first, so every phase it reads has the one-step analysis's
  /// bits. Only the phases formed are handed on by FinishBinFrequencies then; the listed bins must lie below them.
  /// [audio thread] No allocation.
  void ProcessFFTBinAnalysisDeferred(float const* spectrum, int phaseEnd = 1 << 30);
  /// The least bin from which every true frequency lies above `frequency` whatever the phases: the estimate is
  /// (k + w/advance)·binWidth with the wrapped difference |w| ≤ π (phases within ±π; a non-finite difference gives
  /// k itself), so from frequency/binWidth + π/advance on, with room for the roundings. N/2 when no bin below it is
  /// one.
  int FirstBinAbove(double frequency) const noexcept;
  /// After a deferred analysis of `spectrum` (the same frame, before or after FinishBinFrequencies), the phases of
  /// the bins below `end` too.
  /// [audio thread] No allocation.
  void ExtendPhases(float const* spectrum, int end) noexcept;
  /// `count` bins, each within 1 .. N/2 − 1. The frame's phases become the previous ones by exchanging the two
  /// arrays' storage in place of a copy: PreviousPhases then holds this frame's phases of bins 1 .. N/2 − 1 (data
  /// pointers taken from Phases before the call still read them), and Phases the older ones there until the next
  /// analysis of bins 1 .. N/2 − 1 writes them; bin 0 of both stays. [audio thread] No allocation.
  void FinishBinFrequencies(int const* bins, int count) noexcept;
  /// ProcessFFTBinAnalysis for a caller that reads only the decision after it: when the decision reads the
  /// magnitudes of the low bins alone (Robust with a valid autocorrelation, no products, no harmonics: bins below
  /// 2·HighestBin + 2), the magnitudes above them are left stale and the peak magnitude is the same value found from
  /// the squared parts. What the decision reads has the one-step analysis's bits. [audio thread] No allocation.
  void ProcessFFTBinAnalysisForDecision(float const* spectrum, int firstBin, int endBin);
  /// The autocorrelation estimate of n raw samples: the lag or −1; discarded (−1) when its bin lies at 500 Hz or
  /// more. A block of FFTSize samples is first correlated over 1.5·N points, which gives lags up to N/2 exactly; the
  /// 2N-point correlation runs only when a longer lag could win (a low or noisy block), and then for the next blocks
  /// too until a retry. [audio thread] No allocation.
  int GetFundamentalUsingAutoCorrelation(int n, float const* block);
  /// The autocorrelation estimate refined on the magnitudes (hill climb, octave check); returns the bin.
  int PostProcessFundamentalUsingAutoCorrelation(int lowestBin, int highestBin);
  /// The harmonic spectrum method: the bin or −1.
  int GetFundamentalFromMagnitudes();
  /// Turns an accepted bin into the pitch (median of the matching harmonics, speed limit).
  void UpdatePitch(int bin);
  /// One decision per analysed block; `spectrum` is not read.
  void ProcessPitchDetector(float const* spectrum);

  int FFTSize = 0;
  double Overlap = 0.875;
  double OverlapFraction = 0;
  double HopFraction = 0;
  int OverlapSamples = 0;
  double SampleRate = 0;
  int LowestBin = 0;
  int HighestBin = 0;
  double PhaseAdvancePerBin = 0;
  double BinWidth = 0;
  double BinsPerHz = 0;
  int EstimateBin = 0;
  MFFT<float> AutocorrelationFFT;
  bool AutocorrelationValid = false;
  MStaticList<float, 0> Magnitudes;
  MStaticList<float, 0> Phases;
  MStaticList<float, 0> ScratchSpectrum;
  MStaticList<double, 0> BinFrequencies;
  MStaticList<float, 0> PreviousPhases;
  float PeakMagnitude = 0;
  double CandidateFrequency = 0;
  double StabilizationTime = 0;
  int StabilizationCount = 0;
  int StabilizationCountdown = 0;
  double Speed = 1.0;
  double SpeedStep = 0;
  bool SpeedLimiting = false;
  MPitchDetectionMode::Enum Mode = MPitchDetectionMode::Robust;
  double LevelThreshold = -1.0;
  double MinimumFrequency = 20.0;
  double MaximumFrequency = 1000.0;
  int FundamentalBin = -1;
  double Pitch = -1.0;
  int HarmonicsCount = 0;
  int ProductCount = 0;

private:
  int Hop() const noexcept { return FFTSize - OverlapSamples; }
  int Climb(int from, int lo, int e) const noexcept;
  /// The peak magnitude, then the octave products over the magnitudes.
  void ProcessMagnitudeProducts() noexcept;
  /// The largest magnitude of bins from..N/2 − 1 (from a multiple of 4) with the magnitude pass's bits, without
  /// forming the others; −1 when a part is not finite or the squares are too small to rank in float.
  float PeakMagnitudeAbove(float const* spectrum, int from) const noexcept;
  /// The lag of the short correlation, or −2 when a lag above N/2 might beat it.
  int ShortAutocorrelationLag(int n, float const* block) noexcept;
  /// The last deferred frame's phases of bins m_phasesEnd .. N/2 − 1 from its held pairs, before an analysis reads
  /// them.
  void FormHeldPhases() noexcept;
  /// The array that holds the last analysed frame's phases (PreviousPhases once FinishBinFrequencies has run).
  float* LastPhases() noexcept { return m_handedOn ? PreviousPhases.GetData() : Phases.GetData(); }
  /// The bins below which the last analysis formed its phases; the pairs of a deferred frame's bins from there on,
  /// each at its own place.
  int m_phasesEnd = 0;
  bool m_handedOn = false;
  MStaticList<float, 0> m_heldPairs;
  MFFTPlans<float> const* m_shortCorrelation = nullptr;
  int m_fullCorrelationBlocks = 0;
  MStaticList<double, 8> m_harmonics;
};

class MPitchDetectorFFT : public MAudioFFTReader
{
public:
  MPitchDetectorFFT() { OverlapRatio = 0.5; }
  /// The reader's Actualise, then (with a detector sample rate) the detector re-initialised and the reader reset.
  void Actualise() override;
  void ProcessBeforeWindowing(int size, float* frame) override;
  void ProcessFFT(int size, float* spectrum) override;

  MPitchFFTBase Detector;
};
