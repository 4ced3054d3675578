// Block gain, panorama, dry/wet and widening of MAudioPluginBase: the decisions per block; the per-sample work is
// the vectorised kernels'.

#include "audio/kernels/MKernels.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "plugin/MAudioPluginBase.h"

#include <algorithm>
#include <cmath>

namespace
{
  double const HalfPi = 1.5707963267948966;
  // Decibels to the exponent of e, ln 10 / 20; and ln 2 (6.02 dB), the law's reference.
  double const DecibelToExponent = 0.11512925464970228;
  double const SixDecibelExponent = 0.6907755278982137;
  // The dry/wet ramp's weights are made in stack chunks of this many samples.
  int const ChunkLength = 512;

  double ClampPan(double p)
  {
    return std::clamp(p, -1.0, 1.0);
  }

  bool Moved(double now, double previous)
  {
    return std::fabs(now - previous) >= 1e-10;
  }

  // Start and step of a pan ramp from the previous to the current value (plus offset), both ends inside −1..+1.
  void PanRamp(double previous, double current, double offset, int count, float& start, float& step)
  {
    double from = ClampPan(previous + offset);
    double to = ClampPan(current + offset);
    start = float(from);
    step = float((to - from) / count);
  }

  // in into out unchanged: a copy where they differ, or an addition.
  template<class Meter>
  void ShowOnMeter(Meter& meter, double value)
  {
    value = std::clamp(value, double(meter.Value.GetMinimum()), double(meter.Value.GetMaximum()));
    meter.SetEditedAndProcessing(value);
    // The same record every time: at most one call of this meter waits in the real-time queue.
    MOnNotifyParams record;
    record.Sender = &meter;
    meter.OnEditedDeferred.ExecuteOnceNoCheck(MEventProcessor::Global, record);
  }

  void PassThrough(float const* in, float* out, int count, bool add)
  {
    if (add)
      MArray_MultiplyAdd_FloatPtr(out, in, count, 1.0f);
    else if (in != out)
      MPerformancePrimitives::Copy(in, out, count);
  }
} // namespace

void MAudioPluginBase::ProcessGain(MParameterDoubleBase& gain, float** channels, int count, double scale)
{
  ProcessGain(gain, channels, BaseChannelCount, count, scale);
}

void MAudioPluginBase::ProcessGainSingleChannel(float* in, float* out, int count, double start, double step, bool add)
{
  if (count <= 0)
    return;
  if (std::fabs(step) >= 1e-10)
  {
    if (add)
      MArray_MultiplyAddIncreasing_FloatPtr(out, in, count, start, step);
    else
      MArray_MultiplyIncreasing_FloatPtr(out, in, count, start, step);
  }
  else if (add)
  {
    if (std::fabs(start) >= 1e-10)
      MArray_MultiplyAdd_FloatPtr(out, in, count, float(start));
  }
  else if (std::fabs(start - 1.0) >= 1e-10)
    MArray_Multiply_FloatPtr(out, in, count, float(start));
  else if (in != out)
    MPerformancePrimitives::Copy(in, out, count);
}

void MAudioPluginBase::ProcessGainSingleChannel(MParameterDoubleBase& gain, float* in, float* out, int count,
                                                double scale, bool add)
{
  double start = 0.0;
  double step = 0.0;
  gain.ProcessGainParameter(count, start, step, scale);
  ProcessGainSingleChannel(in, out, count, float(start), float(step), add);
}

void MAudioPluginBase::ProcessGain(MParameterDoubleBase& gain, float** in, float** out, int count, double scale,
                                   bool add)
{
  double start = 0.0;
  double step = 0.0;
  gain.ProcessGainParameter(count, start, step, scale);
  ApplyGain(in, out, count, start, step, add);
}

namespace
{
  // The per-channel loops of the block gain, out of line so that the constant path keeps no registers and ends in a
  // jump to its kernel.
  [[gnu::noinline]] void RampChannels(float** in, float** out, int channels, int count, double start, double step,
                                      bool add)
  {
    auto const ramp = add ? MArray_MultiplyAddIncreasing_FloatPtr.Get() : MArray_MultiplyIncreasing_FloatPtr.Get();
    for (int c = 0; c < channels; ++c)
      ramp(out[c], in[c], count, start, step);
  }

  [[gnu::noinline]] void MultiplyAddChannels(float** in, float** out, int channels, int count, float gain)
  {
    auto const multiplyAdd = MArray_MultiplyAdd_FloatPtr.Get();
    for (int c = 0; c < channels; ++c)
      multiplyAdd(out[c], in[c], count, gain);
  }

  [[gnu::noinline]] void CopyChannels(float** in, float** out, int channels, int count)
  {
    for (int c = 0; c < channels; ++c)
      MPerformancePrimitives::Copy(in[c], out[c], count);
  }
} // namespace

void MAudioPluginBase::ApplyGain(float** in, float** out, int count, double start, double step, bool add)
{
  int const channels = BaseChannelCount;
  if (count <= 0 || channels <= 0)
    return;
  // The path is chosen once for all channels (as ProcessGainSingleChannel would choose it for each), with start and
  // step rounded to float as there; a constant factor is one kernel call for all channels.
  double const s = float(start);
  double const d = float(step);
  if (std::fabs(d) >= 1e-10)
    RampChannels(in, out, channels, count, s, d, add);
  else if (add)
  {
    if (std::fabs(s) >= 1e-10)
      MultiplyAddChannels(in, out, channels, count, float(s));
  }
  else if (std::fabs(s - 1.0) >= 1e-10)
    MArray_MultiplyChannels_FloatPtr(out, in, channels, count, float(s));
  else
    CopyChannels(in, out, channels, count);
}

namespace
{
  /// Panorama of a stereo pair with a law factor; a factor of exactly 1 takes the plain kernels.
  void PanWithFactor(MAudioPluginBase::MPanParameter& pan, double factor, float* inLeft, float* inRight, float* outLeft,
                     float* outRight, int count, bool add)
  {
    if (count <= 0)
      return;
    bool const plain = factor == 1.0;
    double current = pan.GetProcessingValue();
    double previous = pan.GetPreviousValue();
    if (Moved(current, previous))
    {
      float start = 0;
      float step = 0;
      PanRamp(previous, current, 0.0, count, start, step);
      pan.SetPreviousValue(current);
      if (plain)
        MArray_PanoramaIncreasing_FloatPtr(outLeft, outRight, inLeft, inRight, count, 1.0f, 0.0f, start, step, add,
                                           nullptr);
      else
        MArray_PanoramaLawIncreasing_FloatPtr(outLeft, outRight, inLeft, inRight, count, 1.0f, 0.0f, start, step,
                                              float(factor), 0.0f, add, nullptr);
      return;
    }
    double p = ClampPan(current);
    if (std::fabs(p) < 1e-10)
    {
      PassThrough(inLeft, outLeft, count, add);
      PassThrough(inRight, outRight, count, add);
    }
    else if (plain)
      MArray_Panorama_FloatPtr(outLeft, outRight, inLeft, inRight, count, 1.0f, float(p), add, nullptr);
    else
      MArray_PanoramaLaw_FloatPtr(outLeft, outRight, inLeft, inRight, count, 1.0f, float(p), float(factor), add,
                                  nullptr);
  }
} // namespace

void MAudioPluginBase::ProcessPan(MPanParameter& pan, float* inLeft, float* inRight, float* outLeft, float* outRight,
                                  int count, bool add)
{
  PanWithFactor(pan, 1.0, inLeft, inRight, outLeft, outRight, count, add);
}

void MAudioPluginBase::ProcessPan(MPanParameter& pan, MPanLawParameter& law, float* inLeft, float* inRight,
                                  float* outLeft, float* outRight, int count, bool add)
{
  double factor = std::exp(law.GetProcessingValue() * DecibelToExponent - SixDecibelExponent);
  // Within 1e-5 of unity the law changes nothing audible: the plain kernels serve.
  if (std::fabs(factor - 1.0) < 1e-5)
    factor = 1.0;
  PanWithFactor(pan, factor, inLeft, inRight, outLeft, outRight, count, add);
}

void MAudioPluginBase::ProcessGainPan(MParameterDoubleBase& gain, MPanParameter& pan, float** in, float** out,
                                      int count, double scale, double panOffset, bool add)
{
  if (BaseChannelCount != 2)
  {
    ProcessGain(gain, in, out, count, scale, add);
    return;
  }
  if (count <= 0)
    return;
  double current = pan.GetProcessingValue();
  double previous = pan.GetPreviousValue();
  if (Moved(current, previous))
  {
    float panStart = 0;
    float panStep = 0;
    PanRamp(previous, current, panOffset, count, panStart, panStep);
    pan.SetPreviousValue(current);
    double start = 0.0;
    double step = 0.0;
    gain.ProcessGainParameter(count, start, step, scale);
    MArray_PanoramaIncreasing_FloatPtr(out[0], out[1], in[0], in[1], count, float(start), float(step), panStart,
                                       panStep, add, nullptr);
    return;
  }
  double p = ClampPan(current + panOffset);
  if (std::fabs(p) < 1e-10)
  {
    ProcessGain(gain, in, out, count, scale, add);
    return;
  }
  double start = 0.0;
  double step = 0.0;
  gain.ProcessGainParameter(count, start, step, scale);
  if (std::fabs(step) < 1e-10)
    MArray_Panorama_FloatPtr(out[0], out[1], in[0], in[1], count, float(start), float(p), add, nullptr);
  else
    MArray_PanoramaIncreasing_FloatPtr(out[0], out[1], in[0], in[1], count, float(start), float(step), float(p), 0.0f,
                                       add, nullptr);
}

void MAudioPluginBase::ProcessDryWet(MMixParameter& mix, float** dry, float** wet, int count, bool equalPower)
{
  if (count <= 0)
    return;
  double a = mix.GetProcessingValue();
  double c = mix.GetPreviousValue();
  if (!Moved(a, c))
  {
    if (std::fabs(a - 1.0) < 1e-10)
      return;
    float w = float(a);
    float v = float(1.0 - a);
    if (equalPower)
    {
      // A value that is not a number never equals itself and is formed every time.
      if (!(m_heldDryWetValue == a))
      {
        m_heldWetWeight = float(std::sin(a * HalfPi));
        m_heldDryWeight = float(std::cos(a * HalfPi));
        m_heldDryWetValue = a;
      }
      w = m_heldWetWeight;
      v = m_heldDryWeight;
    }
    for (int ch = 0; ch < BaseChannelCount; ++ch)
      MArray_CombineI_FloatPtr(wet[ch], dry[ch], count, w, v);
    return;
  }
  mix.SetPreviousValue(a);
  // The weights of a block are made a chunk at a time on the stack, so a long block needs no more of it.
  double const step = (a - c) / count;
  float wetGains[ChunkLength];
  float dryGains[ChunkLength];
  for (int offset = 0; offset < count; offset += ChunkLength)
  {
    int n = std::min(ChunkLength, count - offset);
    for (int k = 0; k < n; ++k)
    {
      double value = c + double(offset + k) * step;
      wetGains[k] = float(equalPower ? value * HalfPi : value);
    }
    if (equalPower)
      MVectorDSP::SineCosine(wetGains, wetGains, dryGains, n);
    else
      for (int k = 0; k < n; ++k)
        dryGains[k] = 1.0f - wetGains[k];
    for (int ch = 0; ch < BaseChannelCount; ++ch)
      MArray_CombineByArraysI_FloatPtr(wet[ch] + offset, dry[ch] + offset, n, wetGains, dryGains);
  }
}

void MAudioPluginBase::ProcessWidening(MWidthParameter& width, float** channels, int count, bool equalPower)
{
  if (BaseChannelCount < 2 || count <= 0)
    return;
  double c = width.GetProcessingValue();
  double last = width.GetPreviousValue();
  char const normalize = equalPower ? 1 : 0;
  if (!Moved(c, last))
  {
    if (std::fabs(c) < 1e-10)
      return;
    MArray_StereoControl_FloatPtr(channels[0], channels[1], channels[0], channels[1], count, float(c + 1.0), normalize);
    return;
  }
  width.SetPreviousValue(c);
  MArray_StereoControlInterpolated_FloatPtr(channels[0], channels[1], channels[0], channels[1], count, last + 1.0,
                                            (c - last) / count, normalize);
}

void MAudioPluginBase::CopySourceToDestination(float** in, float** out, int count)
{
  if (count <= 0)
    return;
  for (int c = 0; c < BaseChannelCount; ++c)
    if (in[c] != out[c])
      MPerformancePrimitives::Copy(in[c], out[c], count);
}

void MAudioPluginBase::ZeroDestination(float** out, int count)
{
  if (count <= 0)
    return;
  for (int c = 0; c < BaseChannelCount; ++c)
    MVectorDSP::Clear(out[c], count);
}

double MAudioPluginBase::MeterDecayPower(int count) noexcept
{
  MMeterDecayPowers& cache = MeterDecayPowers;
  int const k = count & (MMeterDecayPowers::Size - 1);
  // A NaN decay never equals itself: it is recomputed every time, as before.
  if (cache.Count[k] != count || !(cache.Decay[k] == MeterDecay))
  {
    cache.Count[k] = count;
    cache.Decay[k] = MeterDecay;
    cache.Power[k] = std::pow(MeterDecay, count);
  }
  return cache.Power[k];
}

void MAudioPluginBase::UpdateMeterParameter(MVolumeMeter& meter, double level, int count)
{
  double old = meter.GetEditedValue();
  ShowOnMeter(meter, std::max(old * MeterDecayPower(count), level));
}

void MAudioPluginBase::UpdateMeterParameter(MDecibelMeter& meter, double level, int count)
{
  double old = meter.GetEditedValue();
  ShowOnMeter(meter, std::max(old - count * MeterFall, level));
}

void MAudioPluginBase::UpdateMeterGRParameter(MDecibelMeter& meter, double gain, int count)
{
  double reduction = 1.0 - std::exp(meter.GetEditedValue() * DecibelToExponent);
  reduction = std::max(1.0 - gain, reduction * MeterDecayPower(count));
  // 20 / ln 10: decibels of the remaining gain.
  ShowOnMeter(meter, std::log(std::max(1.0 - reduction, 1e-10)) * 8.685889638065037);
}
