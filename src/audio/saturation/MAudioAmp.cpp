/*
 * Shapes one channel at a time through saturation, harmonics, a hard limit for the highest type
 * and make-up gain, then a closing high-pass that two channels can share in one pass. Initialize
 * designs the filters for a sample rate, and SetParameters sets the curve, weights and gain; both
 * come before processing. With oversampling, the stages up to the limit run at eight times the
 * rate, between two passes of the same low-pass cascade that keep separate states.
 */
#include "audio/saturation/MAudioAmp.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MScratchArray.h"
#include "audio/scratch/MTemp.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>
#include <cmath>

char const* const MAudioAmp::Type::Names[3] = {"Vintage 1", "Vintage 2", "Modern"};

namespace
{
  constexpr int Factor = 8;
}

MAudioAmp::MAudioAmp()
{
  Saturation.Initialize(0, 0, 1, 0);
  Harmonics.inputGain = 1.0;
  Harmonics.weights[0] = 1.0;
}

void MAudioAmp::Initialize(double sampleRate)
{
  SampleRate = sampleRate;
  HighPass.Initialize(MFilterType::HighPass, 0.0, 10.0, sampleRate, 0.7071067811865476);
  MHigherOrderFilterDefinition const& butterworth = MHigherOrderFilterDefinitions[7];
  // The corner follows the host rate although the cascade runs at the raised one: a 48000 Hz host
  // gives 20000 Hz designed for 384000, and a 32000 Hz host gives 16000 for 256000.
  double const corner = std::min(0.5 * sampleRate, 20000.0);
  for (int i = 0; i < butterworth.Count; ++i)
    LowPass[i].Initialize(MFilterType::LowPass, 0.0, corner, Factor * sampleRate, butterworth.Q[i]);
  LowPassCount = butterworth.Count;
  LowPass[0].AllowOrder4 = true;
  MFilterPrepareOrder4Chain(LowPass, nullptr, LowPassCount);
}

void MAudioAmp::SetParameters(Type::Enum type, double drive, double character, char oversample)
{
  Type = type;
  Oversample = oversample;
  Saturation.Initialize(type == Type::Vintage1 ? 5 : 6, 0, 1, 0);
  double const e = drive * drive;
  Saturation.Mix = float(e);
  Saturation.Asymmetry = float(2 * character + 1);
  Harmonics.weights[2] = -character * e;
  Harmonics.weights[4] = type >= Type::Modern ? 1.2 * e : e;
  double const p = 17.5264136643 * e * e * e - 46.6135516388 * e * e + 47.040933354 * e + 0.0649834137338;
  double const k = -0.00296672684567 * e * e + 0.036371507976 * e + 1.07280905924;
  // A level in decibels: −p at character 0 and −k·p at character 1. With character 0, drive 0
  // gives p ≈ 0.065 and a gain of about 0.993; drive 1 gives p ≈ 18.02 and about 0.126.
  double const level = -(character * k + (1 - character)) * p;
  OutputGain = float(std::exp(level * 0.11512925464970228));
}

void MAudioAmp::ProcessSamples(State& state, float const* in, float* out, int count)
{
  if (count <= 0)
    return;
  ProcessBeforeHighPass(state, in, out, count);
  MFilterProcessSamplesFloatPtr(HighPass, state.HighPass, out, out, count);
}

void MAudioAmp::ProcessSamplesPair(State& state0, State& state1, float const* in0, float const* in1, float* out0,
                                   float* out1, int count)
{
  if (count <= 0)
    return;
  // Channel 0 is written in full before channel 1 is read, so out0 must not overlap in1.
  ProcessBeforeHighPass(state0, in0, out0, count);
  ProcessBeforeHighPass(state1, in1, out1, count);
  MFilterProcessSamplesFloat2Ptr(HighPass, state0.HighPass, state1.HighPass, out0, out1, out0, out1, count);
}

void MAudioAmp::ProcessBeforeHighPass(State& state, float const* in, float* out, int count)
{
  bool const oversample = Oversample != 0;
  int const n = oversample ? Factor * count : count;
  MScratchArrayT<float, Factor * 128> scratch(oversample ? n : 0);
  float* work = out;
  // The curve reads the input where it lies: a separate output takes no copy first.
  float const* source = in;
  if (oversample)
  {
    work = scratch.Get();
    MVectorDSP::Clear(work, n);
    // Seven zeros after each sample cut the low-passed level to an eighth; the factor of eight
    // restores it.
    for (int k = 0; k < count; ++k)
      work[Factor * k] = Factor * in[k];
    MFilterMultiProcessSamplesPtr(LowPass, state.Up, LowPassCount, work, work, n, 1);
    source = work;
  }

  Saturation.ProcessSamplesFn(Saturation, state.Saturation, source, work, n);
  MHarmonicGenerator<5>::Process(Harmonics, work, n);
  if (Type >= Type::Modern)
    MArray_Limit_FloatPtr(work, work, n, -1.0f, 1.0f);

  if (oversample)
  {
    MFilterMultiProcessSamplesPtr(LowPass, state.Down, LowPassCount, work, work, n, 1);
    for (int k = 0; k < count; ++k)
      out[k] = work[Factor * k];
  }
  MVectorDSP::ScalarMultiply(out, OutputGain, out, count);
}

void MAudioAmp::ReserveScratch(int maxBlock, bool oversample)
{
  // One request at most: the oversampled buffer, for blocks above 128 samples. The harmonic generator takes no
  // scratch, so a block at the host rate needs none.
  if (oversample)
    MReserveScratchRange(int(sizeof(float)) * Factor * 129, int(sizeof(float)) * Factor * maxBlock, 1);
}
