/*
 * Moves regions of a frame's magnitudes to new bins and rebuilds their phases from a running phase
 * per output bin. A frame arrives first as raw samples for the autocorrelation, then as a
 * spectrum. The analysis stores magnitudes, phases and true frequencies in the transformer, the
 * peak and envelope steps read the magnitudes, and only then is the spectrum cleared and refilled
 * through the hooks. Output phases live in a Voice carried from one frame to the next, so it must
 * be sized before use and frames must come in order.
 */
#include "audio/pitch/MPitchShifter.h"

#include "audio/spectral/MSpectralUtils.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
  constexpr double Pi = 3.141592653589793;

  template<class T>
  void SizeZeroed(MStaticList<T, 0>& list, int n)
  {
    list.SetCountZeroIfChanged(n);
    std::fill(list.begin(), list.end(), T(0));
  }

  // Into −π..π as the bin analysis wraps.
  double Wrap(double d) noexcept
  {
    if (!std::isfinite(d))
      return 0;
    // Number of whole turns to remove: for d = 4, 4/π truncates to 1, m = (1 + 1)/2 = 1, and the
    // result is 4 − 2π ≈ −2.28; for d = 3, m is 0 and d stays.
    long long const m = ((long long)(std::fabs(d) / Pi) + 1) / 2;
    return d - 2 * Pi * double(m) * (d < 0 ? -1 : 1);
  }

  int Round(double x) noexcept
  {
    double const r = std::round(x);
    return r > 1e9 ? 1000000000 : r < -1e9 ? -1000000000 : int(r); // NaN gives the lower bound
  }
} // namespace

void MFrequencyTransformer::Voice::Clear(int fftSize)
{
  SizeZeroed(Phases, std::max(fftSize, 0) / 2);
  Silent = false;
  ShiftingDown = false;
}

void MFrequencyTransformer::Initialize(double overlap, double sampleRate, int fftSize)
{
  InitializePitchDetector(overlap, sampleRate, fftSize);
  int const e = std::max(fftSize, 0) / 2;
  SizeZeroed(Envelope, e);
  SizeZeroed(SynthesisMagnitudes, e);
  SizeZeroed(Cosines, e);
  SizeZeroed(Sines, e);
  SizeZeroed(PhaseScratch, e);
  SizeZeroed(Peaks, e);
  // One more than the bins, because region i runs from bound i up to bound i + 1.
  SizeZeroed(RegionBounds, e + 1);
  PeakCount = 0;
}

template<class Flag>
void MFrequencyTransformer::SynthesizePitchShiftT(double ratio, double gain, double keepFormants, double formantShift,
                                                  Voice& voice, float* spectrum, Flag const&, char add)
{
  int const e = FFTSize / 2;
  // A voice not yet cleared for this FFT size ends the call here, with the spectrum untouched.
  if (e < 1 || voice.Phases.GetCount() < e || SynthesisMagnitudes.GetCount() < e)
    return;
  double* synthesis = SynthesisMagnitudes.GetData();
  MVectorDSP::Clear(synthesis, e);
  // A loud frame after a silent one starts every output phase from 0.
  if (PeakMagnitude < SilentLimit)
    voice.Silent = true;
  else if (voice.Silent)
  {
    voice.Silent = false;
    MVectorDSP::Clear(voice.Phases.GetData(), e);
  }
  voice.ShiftingDown = ratio < 1;
  double const* previous = voice.Phases.GetData();
  double* phases = voice.Phases.GetData();
  // Moving down, regions can land on bins that a later peak still reads as its previous phase, so
  // writes go to a scratch copy. It starts as a full copy so that bins no region reaches keep
  // their phase when FinishSynthesis copies it back.
  if (voice.ShiftingDown)
  {
    MPerformancePrimitives::Copy(voice.Phases.GetData(), PhaseScratch.GetData(), e);
    phases = PhaseScratch.GetData();
  }
  float const* magnitude = Magnitudes.GetData();
  float const* phase = Phases.GetData();
  float const* envelope = Envelope.GetData();
  double const* frequency = BinFrequencies.GetData();
  // Pitch is negative until a first detection, and until then every region is shifted alike.
  bool const pitchAware = DetectPitch && (KeepBelowPitch || KillBelowPitch) && Pitch >= 0;
  int const peakCount = std::min(PeakCount, e);
  for (int i = 0; i < peakCount; ++i)
  {
    int const p = Peaks[i];
    int const lo = RegionBounds[i];
    int const hi = RegionBounds[i + 1];
    double r = ratio;
    if (pitchAware && p < FundamentalBin)
    {
      // Dropping wins when both flags are set.
      if (KillBelowPitch)
        continue;
      r = 1;
      if (p < 1)
        break;
    }
    if (!(p * r >= 1))
      break;
    int const u = Round(p * r);
    int const shift = u - p;
    // A region that would pass the top bin is left out whole, and the loop ends there. The sum is
    // 64-bit because u can be as large as 1e9.
    if ((long long)hi + shift > e)
      break;
    if ((long long)hi + shift <= 0)
      continue;
    double const f = frequency[p];
    int sourceFirst = lo, sourceEnd = hi, destination = lo + shift;
    if (f > f * r)
    {
      // Moving down brings peaks closer, so only the part of the region near its peak is taken.
      // With p = 100, lo = 90, hi = 110, r = 0.5 and f = 1000, b is 0.5 and u is 50: bins 95 to
      // 104 go to 45 to 54, at their original spacing.
      double const b = f * r / std::max(f, 1.0);
      sourceFirst = p + Round((lo - p) * b);
      sourceEnd = p + Round((hi - p) * b);
      destination = u + Round((lo - p) * b);
    }
    // The output phase last held at u, advanced by one hop at the shifted frequency, less the
    // peak's analysis phase. If the advanced phase is 1.2 and the peak's is 0.5, the rotation is
    // 0.7: the peak gets 1.2 and a neighbour at 0.9 gets 1.6, so their difference survives.
    double const rotated = Wrap(previous[u] + PhaseAdvancePerBin * (u + (f * r - BinWidth * u) * BinsPerHz)) - phase[p];
    if (destination < 1)
    {
      // Skips as many source bins as destination bins, which keeps the peak on u.
      sourceFirst += 1 - destination;
      destination = 1;
    }
    for (int s = sourceFirst; s < sourceEnd; ++s)
    {
      int const d = destination + (s - sourceFirst);
      if (s < 0 || s >= e || d >= e)
        break;
      double m = magnitude[s] * gain;
      if constexpr (Flag::Value == 1)
      {
        // With s = 100, d = 150, keepFormants 0.5 and formantShift 1, the envelope is read at 125
        // and the gain is envelope[125]/envelope[100].
        double t = std::trunc((s + (d - s) * keepFormants) * formantShift);
        int const at = int(std::clamp(std::isnan(t) ? 0.0 : t, 0.0, double(e - 1)));
        double q = double(envelope[at]) / double(envelope[s]);
        m *= std::isnan(q) ? 100.0 : std::min(q, 100.0);
      }
      // Where regions overlap, the loudest bin supplies both magnitude and phase. A zero magnitude
      // never wins, so the stored phase there stays.
      if (m > synthesis[d])
      {
        synthesis[d] = m;
        phases[d] = phase[s] + rotated;
      }
    }
  }
  FinishSynthesis(voice, spectrum, add);
}

// The template's body is visible only here and the header declares these two forms extern, so
// another Flag type needs its own instantiation.
template void MFrequencyTransformer::SynthesizePitchShiftT<MBoolValue<0>>(double, double, double, double, Voice&,
                                                                          float*, MBoolValue<0> const&, char);
template void MFrequencyTransformer::SynthesizePitchShiftT<MBoolValue<1>>(double, double, double, double, Voice&,
                                                                          float*, MBoolValue<1> const&, char);

void MFrequencyTransformer::FinishSynthesis(Voice& voice, float* spectrum, char add)
{
  int const e = FFTSize / 2;
  if (e < 1 || voice.Phases.GetCount() < e)
    return;
  // Must come before the sines and cosines, which are taken from the voice's phases.
  if (voice.ShiftingDown)
    MPerformancePrimitives::Copy(PhaseScratch.GetData(), voice.Phases.GetData(), e);
  double* c = Cosines.GetData();
  double* s = Sines.GetData();
  MVectorDSP::SineCosine(voice.Phases.GetData(), s, c, e);
  double const* m = SynthesisMagnitudes.GetData();
  for (int k = 1; k < e; ++k)
  {
    float const re = float(m[k] * c[k]);
    float const im = float(m[k] * s[k]);
    if (add)
    {
      spectrum[2 * k] += re;
      spectrum[2 * k + 1] += im;
    }
    else
    {
      spectrum[2 * k] = re;
      spectrum[2 * k + 1] = im;
    }
  }
  // The loop starts at bin 1, so the first pair is zeroed when replacing and left as it was when
  // adding.
  if (!add)
  {
    spectrum[0] = 0;
    spectrum[1] = 0;
  }
}

// ---- Frame processor ----------------------------------------------------------------------------------------------

void MPitchFFTPeak::Reset()
{
  MAudioFFTProcessor::Reset();
  Transformer.Initialize(OverlapRatio, Transformer.SampleRate, Size);
}

void MPitchFFTPeak::Actualise(double sampleRate)
{
  MAudioFFTProcessor::Actualise();
  Transformer.Initialize(OverlapRatio, sampleRate, Size);
}

void MPitchFFTPeak::ProcessBeforeWindowing(int size, float* frame)
{
  // Runs whether or not DetectPitch is set; that flag gates only the decision in ProcessFFT.
  Transformer.GetFundamentalUsingAutoCorrelation(size, frame);
}

void MPitchFFTPeak::ProcessFFT(int size, float* spectrum)
{
  MFrequencyTransformer& t = Transformer;
  int const e = size / 2;
  if (t.FFTSize != size || t.Peaks.GetCount() < e)
    return; // not initialised for this size
  t.ProcessFFTBinAnalysis(spectrum, 1, std::numeric_limits<int>::max());
  if (t.DetectPitch)
    t.ProcessPitchDetector(spectrum);
  // Needs the magnitudes of the analysis above, and must precede the hooks, since the synthesis
  // reads peaks, bounds and envelope.
  t.PeakCount = MSpectralUtils::DetectPeaks(t.Magnitudes.GetData(), e, t.Peaks.GetData(), t.RegionBounds.GetData(), e);
  MSpectralUtils::GenerateSpectralEnvelope(t.Envelope.GetData(), t.Magnitudes.GetData(), e, t.SampleRate);
  DoTransformation(size, spectrum);
  DoPitchShifting(spectrum);
  DoTransformationAfter(size, spectrum);
}

void MPitchFFTPeak::DoTransformation(int size, float* spectrum)
{
  // DoPitchShifting in MPitchShifter adds to the spectrum, so without this the unshifted input
  // would remain in the output.
  MVectorDSP::Clear(spectrum, size);
}

void MPitchFFTPeak::DoTransformationAfter(int, float*) {}

void MPitchFFTPeak::DoPitchShifting(float*) {}

MPitchShifter::MPitchShifter()
{
  // Set before Reset, which passes the overlap on to the transformer.
  OverlapRatio = 0.75;
  SynthesisWindowing = true;
  Reset();
  Transformer.Initialize(OverlapRatio, Transformer.SampleRate, Size);
}

void MPitchShifter::DoPitchShifting(float* spectrum)
{
  // With these values the envelope would be read at the source bin itself, a ratio of 1, so the
  // form without the correction is enough.
  if (std::fabs(KeepFormants) < 1e-10 && std::fabs(FormantShift - 1) < 1e-10)
    Transformer.SynthesizePitchShiftT(PitchRatio, 1, 0, 1, ShifterVoice, spectrum, MBoolValue<0>(), 1);
  else
    Transformer.SynthesizePitchShiftT(PitchRatio, 1, KeepFormants, FormantShift, ShifterVoice, spectrum,
                                      MBoolValue<1>(), 1);
}
