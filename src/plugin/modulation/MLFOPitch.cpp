// The "Pitch" mode: an FFT pitch detector on the first detector channel, optional auto-tune toward the nearest note,
// a shift in octaves, semitones and cents, and the pitch's position on a logarithmic frequency range as the value.
// The follower's pitch modulation reads the same detector on a linear range. The engine is planned at set-up or
// where its FFT settings change, off the audio thread (the main thread plans it for a change made on the audio
// thread), and taken over by the next piece.

#include "plugin/modulation/MLFO.h"

#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
  double Clamp01(double x) noexcept { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }
}

int MPluginLFO::PitchFFTSize(double sampleRate, int exponent) noexcept
{
  int const e = std::clamp(exponent, 8, 14);
  double const exact = sampleRate * double(1 << e) * (1.0 / 48000.0);
  if (!(exact >= 0.0 && exact < 1e9))
    return 1 << e;
  long long const h = std::llrint(exact);
  if (h < 3)
    return int(h);
  long long p = 1;
  while (p < h)
    p <<= 1;
  long long const half = p / 2;
  return int(std::llabs(p - h) < std::llabs(half - h) ? p : half);
}

std::unique_ptr<MPitchDetectorFFT> MPluginLFO::MakePitchEngine(int size, double overlap) const
{
  auto engine = std::make_unique<MPitchDetectorFFT>();
  ConfigurePitchEngine(*engine, size, overlap);
  return engine;
}

void MPluginLFO::ConfigurePitchEngine(MPitchDetectorFFT& engine, int size, double overlap) const
{
  MLFOPitchSettings const& p = Pitch;
  engine.Size = size;
  engine.OverlapRatio = overlap;
  MPitchFFTBase& d = engine.Detector;
  d.SampleRate = m_plugin->SampleRate;
  d.Mode = MPitchDetectionMode::Enum(std::clamp(p.PitchDetectionMode.Value.GetIndex(), 0, MPitchDetectionMode::Count - 1));
  d.LevelThreshold = double(p.Threshold.GetProcessingValue()) * double(p.Threshold.GetProcessingValue());
  d.MinimumFrequency = std::pow(10.0, double(p.MinFrequencyRec.GetProcessingValue()));
  d.MaximumFrequency = std::pow(10.0, double(p.MaxFrequencyRec.GetProcessingValue()));
  d.StabilizationTime = double(p.Stabilization.GetProcessingValue());
  d.Speed = double(p.Speed.GetProcessingValue());
  // Actualise re-initialises the detector and clears the reader whatever changed, so a reused engine starts
  // as a new one does.
  if (d.SampleRate >= 1.0 && size > 0)
    engine.Actualise();
}

void MPluginLFO::OnPitchEngineChange(MOnNotifyParams&)
{
  if (!Dynamics || m_plugin->SampleRate < 1.0)
    return;
  // The audio thread never plans: the main thread makes the engine for a change made there.
  if (MRealtimeThread::IsMarked())
  {
    m_pitchEngineWanted.store(true, std::memory_order_release);
    RequestOffAudioThread();
    return;
  }
  PreparePitchEngine();
}

void MPluginLFO::PitchEngineShape(int& size, double& overlap) const
{
  size = PitchFFTSize(m_plugin->SampleRate, Pitch.FFTSize.Value.GetValue());
  double const accuracy = 1.0 - double(Pitch.Accuracy.GetProcessingValue());
  overlap = 0.995 - 0.295 * accuracy * accuracy;
}

void MPluginLFO::PreparePitchEngine()
{
  int size = 0;
  double overlap = 0.0;
  PitchEngineShape(size, overlap);
  std::unique_ptr<MPitchDetectorFFT> engine = MakePitchEngine(size, overlap);
  std::unique_ptr<MPitchDetectorFFT> old;
  {
    // The engine pair changes hands under the processing lock, which the audio thread holds for a piece.
    MLockerT<1> lock(&m_plugin->GetProcessingLock(), true, 1);
    old = std::move(Dynamics->PendingPitchEngine);
    Dynamics->PendingPitchEngine = std::move(engine);
    Dynamics->PitchSize = size;
    Dynamics->PitchOverlap = overlap;
    Dynamics->PitchEnginePending.store(true, std::memory_order_release);
  }
}

// ---- Mode "Pitch" -------------------------------------------------------------------------------------------------

double MPluginLFO::ProcessPitchDetector(float** channels, int n, bool forLevel)
{
  MLFOPitchSettings& p = Pitch;
  if (!Dynamics)
    return p.LastValue;
  MLFODynamics& d = *Dynamics;
  if (d.PitchEnginePending.load(std::memory_order_acquire))
  {
    // The engine made for new FFT settings; the old one is freed off the audio thread by the next maker.
    std::swap(d.PitchEngine, d.PendingPitchEngine);
    d.PitchEnginePending.store(false, std::memory_order_release);
  }
  if (!d.PitchEngine)
  {
    // The mode was switched without a load or a set-up (which make the engine): the main thread makes it.
    if (!m_pitchEngineWanted.exchange(true, std::memory_order_acq_rel))
      RequestOffAudioThread();
    return p.LastValue;
  }
  MPitchDetectorFFT& engine = *d.PitchEngine;
  MPitchFFTBase& detector = engine.Detector;
  double const threshold = double(p.Threshold.GetProcessingValue());
  detector.LevelThreshold = threshold * threshold;
  detector.MinimumFrequency = std::exp(double(p.MinFrequencyRec.GetProcessingValue()) * 2.302585092994046);
  detector.MaximumFrequency = std::exp(double(p.MaxFrequencyRec.GetProcessingValue()) * 2.302585092994046);
  detector.Mode =
      MPitchDetectionMode::Enum(std::clamp(p.PitchDetectionMode.Value.GetIndex(), 0, MPitchDetectionMode::Count - 1));
  detector.UpdateFrequencyRange();
  double const stabilization = double(p.Stabilization.GetProcessingValue());
  bool const stabilizationChanged = std::fabs(stabilization - detector.StabilizationTime) >= 1e-10;
  if (stabilizationChanged)
  {
    detector.StabilizationTime = stabilization;
    detector.UpdateStabilization();
  }
  // The speed step is scaled by the stabilisation count, so a new count forms it again too.
  double const speed = double(p.Speed.GetProcessingValue());
  if (stabilizationChanged || std::fabs(speed - detector.Speed) >= 1e-10)
  {
    detector.Speed = speed;
    detector.UpdateSpeed();
  }
  if (n > 0 && channels && channels[0])
    engine.Process(channels[0], n);

  double hz = detector.Pitch;
  if (!(hz >= 20.0))
    return p.LastValue;
  if (p.AutoTuneEnable)
  {
    MPitchCorrectionComputer& tune = d.AutoTune;
    double const depth = double(p.AutoTuneDepth.GetProcessingValue());
    double const rate = double(p.AutoTuneSpeed.GetProcessingValue());
    if (std::fabs(depth - tune.depth) >= 1e-10 || std::fabs(rate - tune.speed) >= 1e-10)
    {
      tune.depth = depth;
      tune.speed = rate;
      tune.Initialize();
    }
    double const note = std::log(hz * (1.0 / 440.0)) * 17.31234049066756 + 69.0;
    tune.ProcessPitch(note, n);
    if (tune.correctedNote >= 0.0)
      hz = 440.0 * std::exp2(tune.correctedNote * (1.0 / 12.0) - 5.75);
  }
  double lo = double(p.MinFrequency.GetProcessingValue());
  double hi = double(p.MaxFrequency.GetProcessingValue());
  if (!(hi > lo + 1e-10))
  {
    lo = 1.3010299956639813;
    hi = 4.301029995663981;
  }
  int const octaves = std::clamp(p.ShiftOctaves.Value.GetValue(), -10, 10);
  int const semitones = std::clamp(p.ShiftSemitones.Value.GetValue(), -24, 24);
  double const cents = double(p.ShiftCents.GetProcessingValue());
  double const f = hz * std::exp((cents * (1.0 / 1200.0) + octaves + semitones * (1.0 / 12.0)) * 0.6931471805599453);
  double v;
  if (forLevel)
  {
    double const low = std::pow(10.0, lo);
    double const high = std::pow(10.0, hi);
    v = Clamp01((f - low) * 0.9998999834060669 / (std::max(low + 1e-5, high) - low) + 9.999999747378752e-05);
  }
  else
    v = 2.0 * Clamp01((std::log10(f) - lo) / (hi - lo)) - 1.0;
  p.LastValue = v;
  return v;
}

