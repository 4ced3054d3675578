// Custom samples and the analysis of a recorded sample: a custom sample is any buffer squeezed into one period; an
// analysed sample has its pitch found, one or more periods cut out, averaged and turned into harmonics.

#include "audio/generators/MOscillator.h"

#include "audio/envelopes/MInterpolation.h"
#include "audio/pitch/MPitchDetector.h"
#include "audio/scratch/MTemp.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/text/MValueTexts.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <cmath>

namespace
{
  constexpr int N = MOscillator::PeriodSize;

  float PeakMagnitude(float const* x, int count) noexcept
  {
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
      peak = std::max(peak, std::fabs(x[i]));
    return peak;
  }

  /// The FFT size of the pitch detector: the power of two nearest to 0.0853 s of audio, the smaller one on a tie.
  int DetectorSize(double rate) noexcept
  {
    double const k = std::round(0.08533333333333333 * rate);
    int lower = 1;
    while (lower * 2.0 <= k && lower < (1 << 24))
      lower *= 2;
    double const upper = lower * 2.0;
    return (upper - k < k - lower) ? lower * 2 : lower;
  }

  /// Linear interpolation of `count` source values onto N outputs keeping both ends, read from the source without
  /// touching it: the same values as copying and stretching in place, for a period longer than the scratch.
  void StretchFrom(float const* source, int count, float* out) noexcept
  {
    double const step = double(count - 1) * (1.0 / (N - 1));
    out[0] = source[0];
    for (int i = 1; i < N - 1; ++i)
    {
      double const a = i * step;
      int const k = int(a);
      out[i] = float(source[k] + (source[k + 1] - source[k]) * (a - k));
    }
    out[N - 1] = source[count - 1];
  }

  void QueueChanged(MOscillator& oscillator)
  {
    MOnNotifyParams record;
    record.Sender = &oscillator;
    oscillator.OnChanged.ExecuteOnceNoCheck(MEventProcessor::Global, record);
  }
}

void MOscillator::LoadCustomSample(MAudioBuffer& buffer)
{
  if (buffer.length <= 0 || buffer.channelCount <= 0 || buffer.samples.GetCount() < 1)
    throw MException(MStringT<60>(), MStringT<60>("The specified sample is empty."), 0);
  buffer.ResampleToLength(N, 1, 0);
  float* const custom = Normal.CustomSample.Write();
  std::copy(buffer.samples[0], buffer.samples[0] + N, custom);
  ZeroNonFinite(custom, N);
  float const peak = PeakMagnitude(custom, N);
  if (peak > 1.0f)
    for (int i = 0; i < N; ++i)
      custom[i] /= peak;
  Normal.CustomSamplePresent = true;
  UpdatePending.store(true);
  RegenerateHarmonics.store(false);
  QueueChanged(*this);
}

void MOscillator::ClearCustomSample()
{
  Normal.CustomSamplePresent = false;
  UpdatePending.store(true);
  RegenerateHarmonics.store(false);
  QueueChanged(*this);
}

void MOscillator::HarmonicGeneratorAnalyzeSample()
{
  MLockerT<1> locker(Synchronizer);
  MAudioBuffer& sample = Generator.Sample;
  int const n = sample.samples.GetCount() > 0 ? sample.length : 0;
  auto fail = [this](char const* message) {
    Generator.AnalysisMessage = MStringT<60>(message);
    Generator.SampleAvailable = false;
  };
  if (n < N)
    return fail("Sample was not loaded or is too short.");

  double start = double(n) * Generator.SamplePosition;
  if (!(start >= 0.0))
    start = 0.0;
  start = std::max(0.0, std::min(start, double(n) - 2.0 * N));
  int const s = int(start);
  float const* const x = sample.samples[0] + s;
  int const r = n - s;

  // About one second of audio through the FFT pitch detector.
  double const rate = sample.sampleRate;
  double f = -1.0;
  {
    MPitchDetectorFFT detector;
    detector.OverlapRatio = 0.5;
    detector.Detector.MinimumFrequency = 20.0;
    if (rate >= 1.0)
    {
      detector.Size = DetectorSize(rate);
      detector.Detector.SampleRate = rate;
      detector.Actualise();
      double const second = std::round(rate);
      int const fed = int(std::max(std::min(double(r), second), double(N)));
      detector.Process(x, fed);
      f = detector.Detector.Pitch;
    }
  }
  if (!(f > 10.0))
    return fail("Unable to detect the sample pitch.");

  double const P = rate / f;
  int const Pi = int(std::min(P, double(N)));

  // The first rising zero crossing; without one no period is taken (and nothing past the end is read).
  int z = r;
  for (int i = 1; i < r; ++i)
    if (x[i - 1] < 0.0f && x[i] >= 0.0f)
    {
      z = i;
      break;
    }
  float const v = z < r ? x[z] : 0.0f;

  MTemp temp(2 * N * int(sizeof(float)));
  float* const accumulator = temp.Take<float>(N);
  float* const period = temp.Take<float>(N);
  std::fill(accumulator, accumulator + N, 0.0f);
  int count = 0;
  int L0 = 0;
  double a = Generator.SampleAveraging;
  while (a > 0.1 && z < r)
  {
    if (z + Pi - 1 >= r)
    {
      L0 = Pi - 2;
      break;
    }
    // The next rising crossing of the reference level, looking only at samples before the last one.
    int L = std::max(Pi - 2, 1);
    bool found = false;
    for (; z + L < r - 1; ++L)
      if (x[z + L - 1] < v && x[z + L] >= v)
      {
        found = true;
        break;
      }
    if (!found)
    {
      L0 = L;
      break;
    }
    L0 = L;
    float const* const from = x + z;
    switch (Generator.DetectionMode)
    {
    case MHarmonicDetectionMode::Quick:
      // A period longer than the scratch (a low pitch at a high rate, or noise) is read straight from the source.
      if (L <= N)
      {
        std::copy(from, from + L, period);
        MInterpolation::ResizeBuffer(period, L, N);
      }
      else
        StretchFrom(from, L, period);
      break;
    case MHarmonicDetectionMode::AccurateByDetection:
      MInterpolation::ResizeBufferPeriodic<float>(from, L, period, N, (L - 1 + double(v)) / (N - 1), 0);
      break;
    default:
      MInterpolation::ResizeBufferPeriodic<float>(from, L, period, N, P / (N - 1), 0);
      break;
    }
    float const weight = a >= 1.0 ? 1.0f : float(a);
    for (int i = 0; i < N; ++i)
      accumulator[i] += weight * period[i];
    z += L;
    ++count;
    a -= 1.0;
  }
  // Nothing averaged is a failure, never a silent spectrum reported as analysed.
  if (count == 0)
    return fail("Unable to find a period in the sample.");

  ZeroNonFinite(accumulator, N);
  float const peak = PeakMagnitude(accumulator, N);
  if (peak > 0.0001f)
    for (int i = 0; i < N; ++i)
      accumulator[i] /= peak;
  Generator.SamplePeriod.Create(1, rate, N, 0);
  std::copy(accumulator, accumulator + N, Generator.SamplePeriod.samples[0]);
  ConvertBufferToHarmonics(accumulator, Generator.SampleMagnitudes.Write(), Generator.SamplePhases.Write());

  MLocale const locale;
  Generator.AnalysisMessage = MStringT<260>(
    MStringT<60>::Format("Sample was analyzed successfully.\nDetected pitch {0} Hz ({4}), length of a period {1} "
                         "samples ({2}), analyzed {3}")
      .arg(f)
      .arg(L0)
      .arg(locale.TimeToStringMS(L0 / rate))
      .arg(locale.TimeToStringMS(double(L0) * count / rate))
      .arg(MFREQUENCYTOSTRINGASNOTEWITHCENTS(f))
      .GetString());
  Generator.SampleAvailable = true;
}
