// Per-voice processing of MAudioPlugin: the voice entry under the plug-in's locks and the per-voice gain, volume,
// panorama, dry/wet and widening. Each parameter's voice value comes from the parameter itself; the per-sample
// work is the vectorised kernels' and the vector library's.

#include "audio/kernels/MKernels.h"
#include "kernel/system/MException.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>

namespace
{
  // Per-sample values are made a chunk at a time on the stack, so no block length can overrun it.
  constexpr int ChunkLength = 512;
  // Decibels to the exponent of e (ln 10 / 20), in double for block values and rounded to float for arrays.
  constexpr double DecibelToExponent = 0.11512925464970228;
  constexpr float DecibelToExponentF = 0.115129255f;
  constexpr double HalfPi = 1.5707963267948966;

  /// A parameter changes within the block only when a processor may modulate it sample by sample.
  bool PerSample(MParameterDoubleBase const& p) noexcept
  {
    return p.GetModulation() != nullptr && !p.ModulationBlockConstant;
  }

  bool IsUnity(double v) noexcept
  {
    // The tolerance lets a value that differs from 1 only by rounding take the cheaper copy path.
    return std::fabs(v - 1.0) < 1e-10;
  }

  void PassThrough(float const* in, float* out, int count, bool add)
  {
    // With add the input is summed onto the output. Without it, identical pointers need no work,
    // as the samples are already in place.
    if (add)
      MArray_MultiplyAdd_FloatPtr(out, in, count, 1.0f);
    else if (in != out)
      MPerformancePrimitives::Copy(in, out, count);
  }

  /// Samples offset .. offset + length − 1 of the parameter's per-sample values, or its block value repeated.
  template<class P>
  void Values(P const& p, MVoiceInfo const& voice, int n, int offset, int length, bool perSample, double constant,
              float* out)
  {
    // The constant is ignored for a per-sample parameter, which is why callers may pass 0.0 there.
    // The output must hold `length` values, at most ChunkLength for the stack arrays used here.
    if (perSample)
      p.GetDVoicedModulatedPart(voice, n, offset, length, out);
    else
      MVectorDSP::Fill(float(constant), out, length);
  }

  /// The loudness compensation of widening w, as a gain factor.
  double WideningCompensation(double w) noexcept
  {
    // A width of 1 gives 0.55 - 4.85 = -4.3 dB, a factor of about 0.61; a width of -1 gives +2.3
    // dB, about 1.30. Both branches give 0 dB at 0, so the gain has no jump there.
    double decibels = w >= 0.0 ? (0.55 * w - 4.85) * w : -2.3 * w;
    return std::exp(decibels * DecibelToExponent);
  }

  /// One stretch of a stereo pair widened by w (the linear law) and compensated.
  void Widen(float* left, float* right, int count, double w)
  {
    if (std::fabs(w) < 1e-10)
      return;
    // The kernel's width is centred on 1 and the parameter's on 0, hence the added 1. Input and
    // output are the same buffers, so the pair is changed in place.
    MArray_StereoControl_FloatPtr(left, right, left, right, count, float(w + 1.0), 0);
    float const gain = float(WideningCompensation(w));
    MVectorDSP::ScalarMultiply(left, gain, left, count);
    MVectorDSP::ScalarMultiply(right, gain, right, count);
  }
} // namespace

// Tries the busy lock without insisting on it, then holds it around ProcessVoice together with the
// processing lock. The return value is that of ProcessVoice, or 0 when the plug-in is held or an
// MException ended the voice.
int MAudioPlugin::Full_ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int n,
                                    bool parallel)
{
  MSynchronizer& busy = GetBusyLock();
  if (!busy.Enter(false, 0, false))
  {
    // Set-up or a state load holds the plug-in: the voice is silent this block.
    if (out && n > 0)
    {
      // The layout is read from atomics because the lock that would keep it still was not
      // obtained.
      int const slots = std::max(0, Layout.Slots.load(std::memory_order_relaxed));
      // Channels are laid out bus by bus with `slots` pointers each: with 8 slots and 2 processed
      // channels, bus 1 uses out[8] and out[9]. Clamping to the slot count keeps one bus from
      // reaching into the next.
      int const processed = std::clamp(Layout.ProcessedChannels.load(std::memory_order_relaxed), 0, slots);
      int const buses = std::max(0, Layout.OutputBuses.load(std::memory_order_relaxed));
      for (int bus = 0; bus < buses; ++bus)
        for (int c = 0; c < processed; ++c)
          if (float* channel = out[bus * slots + c])
            MVectorDSP::Clear(channel, n);
    }
    return 0;
  }
  // Declared outside the try block, so the processing lock is released first and the busy lock
  // last, also when an exception leaves ProcessVoice.
  struct BusyExit
  {
    MSynchronizer& lock;
    ~BusyExit() { lock.Exit(0); }
  } busyExit{busy};
  try
  {
    MLockerT<0> processing(GetProcessingLock(), true, 0);
    return ProcessVoice(voice, data, in, out, n, parallel ? 1 : 0);
  }
  catch (MException const&)
  {
    return 0;
  }
}

void MAudioPlugin::ProcessVoiceGain(MVoiceInfo const& voice, MParameterGainT<MValueGainCO>& gain, float** in,
                                    float** out, int n, float scale, int maxChannels)
{
  // Channels from maxChannels upwards are left untouched in the output.
  int const channels = std::min(int(BaseChannelCount), maxChannels);
  if (n <= 0 || channels <= 0)
    return;
  if (!PerSample(gain))
  {
    double const v = gain.GetDVoicedConstant(voice, n);
    // 0 dB together with a scale of 1 changes nothing, so the input is copied, or left alone when
    // it is processed in place.
    if (std::fabs(v) < 1e-10 && IsUnity(scale))
    {
      for (int ch = 0; ch < channels; ++ch)
        PassThrough(in[ch], out[ch], n, false);
      return;
    }
    // Decibels and scale merge into one factor: -6 dB with a scale of 0.5 gives 0.501 * 0.5, about
    // 0.25.
    float const g = float(std::exp(v * DecibelToExponent) * double(scale));
    for (int ch = 0; ch < channels; ++ch)
      MVectorDSP::ScalarMultiply(in[ch], g, out[ch], n);
    return;
  }
  float gains[ChunkLength];
  bool const scaled = !IsUnity(scale);
  for (int offset = 0; offset < n; offset += ChunkLength)
  {
    int const length = std::min(ChunkLength, n - offset);
    gain.GetDVoicedModulatedPart(voice, n, offset, length, gains);
    // The array is converted in place from decibels to exponents and then to linear gains, so one
    // stack array is enough.
    MVectorDSP::ScalarMultiply(gains, DecibelToExponentF, gains, length);
    MVectorDSP::Exponential(gains, gains, length);
    for (int ch = 0; ch < channels; ++ch)
    {
      MVectorDSP::Multiply(in[ch] + offset, gains, out[ch] + offset, length);
      // Scale is applied after the gain and to the output, so the input is not altered unless both
      // share a buffer.
      if (scaled)
        MVectorDSP::ScalarMultiply(out[ch] + offset, scale, out[ch] + offset, length);
    }
  }
}

// The parameter's value is the square root of the gain, so it is squared before use: 0.5 gives a
// gain of 0.25, about -12 dB. With add the result is summed onto the output; otherwise it replaces
// it.
void MAudioPlugin::ProcessVoiceVolume(MVoiceInfo const& voice, MParameterVolumeSqrT<MValueVolumeSqr>& volume,
                                      float** in, float** out, int n, bool add)
{
  int const channels = BaseChannelCount;
  if (n <= 0 || channels <= 0)
    return;
  if (!PerSample(volume))
  {
    double const v = volume.GetDVoicedConstant(voice, n);
    if (IsUnity(v))
    {
      for (int ch = 0; ch < channels; ++ch)
        PassThrough(in[ch], out[ch], n, add);
      return;
    }
    float const g = float(v * v);
    for (int ch = 0; ch < channels; ++ch)
      if (add)
        MArray_MultiplyAdd_FloatPtr(out[ch], in[ch], n, g);
      else
        MVectorDSP::ScalarMultiply(in[ch], g, out[ch], n);
    return;
  }
  float gains[ChunkLength];
  for (int offset = 0; offset < n; offset += ChunkLength)
  {
    int const length = std::min(ChunkLength, n - offset);
    volume.GetDVoicedModulatedPart(voice, n, offset, length, gains);
    // Squaring happens once per chunk, before the channel loop, because all channels share the
    // same gains.
    MVectorDSP::Square(gains, gains, length);
    for (int ch = 0; ch < channels; ++ch)
      if (add)
        MVectorDSP::MultiplyAdd(in[ch] + offset, gains, out[ch] + offset, out[ch] + offset, length);
      else
        MVectorDSP::Multiply(in[ch] + offset, gains, out[ch] + offset, length);
  }
}

void MAudioPlugin::ProcessVoicePanorama(MVoiceInfo const& voice, MPanParameter& pan, MPanLawParameter& law,
                                        float** in, float** out, int n, bool add)
{
  if (n <= 0)
    return;
  // Panning is defined here for a stereo pair only; any other channel count passes through
  // unchanged, still honouring add.
  if (BaseChannelCount != 2)
  {
    for (int ch = 0; ch < BaseChannelCount; ++ch)
      PassThrough(in[ch], out[ch], n, add);
    return;
  }
  bool const panPerSample = PerSample(pan);
  bool const lawPerSample = PerSample(law);
  // The zeros are placeholders for values that vary within the block; Values does not read them in
  // that case.
  double const p = panPerSample ? 0.0 : pan.GetDVoicedConstant(voice, n);
  double const l = lawPerSample ? 0.0 : law.GetDVoicedConstant(voice, n);
  if (!panPerSample && !lawPerSample)
  {
    // In the centre the law has no influence, because its factor is weighted by the distance from
    // the centre. So the law is not evaluated and both channels pass through.
    if (std::fabs(p) >= 1e-10)
      MArray_PanoramaLaw_FloatPtr(out[0], out[1], in[0], in[1], n, 1.0f, float(p),
                                  float(std::exp((l - 6.0) * DecibelToExponent)), add ? 1 : 0, nullptr);
    else
    {
      PassThrough(in[0], out[0], n, add);
      PassThrough(in[1], out[1], n, add);
    }
    return;
  }
  float pans[ChunkLength];
  float laws[ChunkLength];
  for (int offset = 0; offset < n; offset += ChunkLength)
  {
    int const length = std::min(ChunkLength, n - offset);
    // If only one of the two parameters varies, the other's array is filled with its block value,
    // so a single loop covers all the mixed cases.
    Values(pan, voice, n, offset, length, panPerSample, p, pans);
    Values(law, voice, n, offset, length, lawPerSample, l, laws);
    float const* inLeft = in[0] + offset;
    float const* inRight = in[1] + offset;
    float* outLeft = out[0] + offset;
    float* outRight = out[1] + offset;
    for (int k = 0; k < length; ++k)
    {
      float const pk = pans[k];
      float const factor = std::exp((laws[k] - 6.0f) * DecibelToExponentF);
      // The law's gain fades in with the distance from the centre. With a law of 0 dB the factor
      // is about 0.501: a pan of 0.5 gives o = 1 - 0.499 * 0.5, about 0.75, and a full pan gives
      // 0.501. A law of 6 dB gives a factor of 1 and so no attenuation.
      float const o = 1.0f + (factor - 1.0f) * std::fabs(pk);
      // Both inputs are read before either output is written, so the loop also works when input
      // and output are the same buffers.
      float const left = inLeft[k];
      float const right = inRight[k];
      float l0, r0;
      if (pk >= 0.0f)
      {
        // The side panned away from is faded and its signal is added to the other side. At a pan
        // of 1 the left output is silent and the right one carries the sum of both inputs times
        // the law's factor.
        l0 = (1.0f - pk) * left * o;
        r0 = (right + pk * left) * o;
      }
      else
      {
        l0 = (left - pk * right) * o;
        r0 = (1.0f + pk) * right * o;
      }
      outLeft[k] = add ? outLeft[k] + l0 : l0;
      outRight[k] = add ? outRight[k] + r0 : r0;
    }
  }
}

// Does volume and panorama in one pass, without a pan law. Anything but stereo falls back to
// ProcessVoiceVolume, which makes its own check for an empty block.
void MAudioPlugin::ProcessVoiceVolumePanorama(MVoiceInfo const& voice, MParameterVolumeSqrT<MValueVolumeSqr>& volume,
                                              MPanParameter& pan, float** in, float** out, int n, bool add)
{
  if (BaseChannelCount != 2)
  {
    ProcessVoiceVolume(voice, volume, in, out, n, add);
    return;
  }
  if (n <= 0)
    return;
  bool const volumePerSample = PerSample(volume);
  bool const panPerSample = PerSample(pan);
  double const v = volumePerSample ? 0.0 : volume.GetDVoicedConstant(voice, n);
  double const p = panPerSample ? 0.0 : pan.GetDVoicedConstant(voice, n);
  if (!volumePerSample && !panPerSample)
  {
    float const g = float(v * v);
    // The pan is tested first because its kernel applies the gain as well; with the pan centred
    // only the volume is left to do, or nothing at unity.
    if (std::fabs(p) >= 1e-10)
      MArray_Panorama_FloatPtr(out[0], out[1], in[0], in[1], n, g, float(p), add ? 1 : 0, nullptr);
    else if (!IsUnity(v))
      for (int ch = 0; ch < 2; ++ch)
        if (add)
          MArray_MultiplyAdd_FloatPtr(out[ch], in[ch], n, g);
        else
          MVectorDSP::ScalarMultiply(in[ch], g, out[ch], n);
    else
    {
      PassThrough(in[0], out[0], n, add);
      PassThrough(in[1], out[1], n, add);
    }
    return;
  }
  float gains[ChunkLength];
  float pans[ChunkLength];
  for (int offset = 0; offset < n; offset += ChunkLength)
  {
    int const length = std::min(ChunkLength, n - offset);
    // The unsquared v is passed because the Square below treats constant and modulated values
    // alike.
    Values(volume, voice, n, offset, length, volumePerSample, v, gains);
    MVectorDSP::Square(gains, gains, length);
    Values(pan, voice, n, offset, length, panPerSample, p, pans);
    float const* inLeft = in[0] + offset;
    float const* inRight = in[1] + offset;
    float* outLeft = out[0] + offset;
    float* outRight = out[1] + offset;
    for (int k = 0; k < length; ++k)
    {
      float const g = gains[k];
      float const pk = pans[k];
      float const left = inLeft[k];
      float const right = inRight[k];
      float l0, r0;
      if (pk >= 0.0f)
      {
        l0 = (1.0f - pk) * g * left;
        r0 = g * right + pk * g * left;
      }
      else
      {
        // With a volume of 0.8 and a pan of -0.25, g is 0.64: the left output is 0.64 * left +
        // 0.16 * right and the right one 0.48 * right.
        l0 = g * left - pk * g * right;
        r0 = (1.0f + pk) * g * right;
      }
      outLeft[k] = add ? outLeft[k] + l0 : l0;
      outRight[k] = add ? outRight[k] + r0 : r0;
    }
  }
}

// Mixes the dry signal into the wet buffers, which hold the result afterwards.
void MAudioPlugin::ProcessVoiceDryWet(MVoiceInfo const& voice, MMixParameter& mix, float** dry, float** wet, int n,
                                      bool equalPower)
{
  int const channels = BaseChannelCount;
  if (n <= 0 || channels <= 0)
    return;
  if (!PerSample(mix))
  {
    double const a = mix.GetDVoicedConstant(voice, n);
    // Fully wet: the wet buffers already are the result.
    if (a >= 0.9999999999)
      return;
    // At a mix of 0.5, equal power weights both signals with about 0.707 and the linear law with
    // 0.5. The squares of the equal-power weights add up to 1 at any mix.
    float const w = equalPower ? float(std::sin(a * HalfPi)) : float(a);
    float const d = equalPower ? float(std::cos(a * HalfPi)) : float(1.0 - a);
    for (int ch = 0; ch < channels; ++ch)
      MArray_CombineI_FloatPtr(wet[ch], dry[ch], n, w, d);
    return;
  }
  float mixes[ChunkLength];
  float cosines[ChunkLength];
  for (int offset = 0; offset < n; offset += ChunkLength)
  {
    int const length = std::min(ChunkLength, n - offset);
    mix.GetDVoicedModulatedPart(voice, n, offset, length, mixes);
    if (equalPower)
    {
      // The mix becomes an angle from 0 to a quarter turn. Its sines then overwrite the angles as
      // wet weights, while the cosines, the dry weights, need an array of their own.
      MVectorDSP::ScalarMultiply(mixes, 1.5707964f, mixes, length);
      MVectorDSP::SineCosine(mixes, mixes, cosines, length);
      for (int ch = 0; ch < channels; ++ch)
        MArray_CombineByArraysI_FloatPtr(wet[ch] + offset, dry[ch] + offset, length, mixes, cosines);
    }
    else
      for (int ch = 0; ch < channels; ++ch)
        MArray_DryWet_FloatPtr(wet[ch] + offset, dry[ch] + offset, wet[ch] + offset, length, mixes);
  }
}

// Works in place on the first two channels; further channels keep their samples.
void MAudioPlugin::ProcessVoiceWidening(MVoiceInfo const& voice, MWidthParameter& width, float** channels, int n)
{
  if (BaseChannelCount < 2 || n <= 0)
    return;
  if (!PerSample(width))
  {
    Widen(channels[0], channels[1], n, width.GetDVoicedConstant(voice, n));
    return;
  }
  // Without instrument settings the step is 16 samples. The lower bound of 1 keeps the division
  // below valid, and the upper bound makes at least one whole step fit into a chunk.
  int const step = std::clamp(int(InstrumentSettings ? InstrumentSettings->VoiceModulationStep : 16), 1, ChunkLength);
  // Chunks hold whole stretches, so the stretches fall on the block's own grid of `step` samples.
  int const chunk = ChunkLength / step * step;
  float widths[ChunkLength];
  for (int offset = 0; offset < n; offset += chunk)
  {
    // Only the block's last chunk can be shorter, and its final stretch is cut to the samples that
    // remain.
    int const length = std::min(chunk, n - offset);
    width.GetDVoicedModulatedPart(voice, n, offset, length, widths);
    // Each stretch takes the width of its first sample.
    for (int k = 0; k < length; k += step)
      Widen(channels[0] + offset + k, channels[1] + offset + k, std::min(step, length - k), double(widths[k]));
  }
}
