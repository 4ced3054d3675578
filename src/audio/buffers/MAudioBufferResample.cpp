#include "audio/buffers/MAudioBuffer.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "audio/envelopes/MInterpolation.h"
#include "audio/kernels/MKernels.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
  constexpr int Block = 1024;
  constexpr int Taps = 18;

  double Kernel(double const* table, int index, double fraction) noexcept
  {
    return table[index] + (table[index + 1] - table[index]) * fraction;
  }

  /// Windowed-sinc interpolation of one channel: output j at source position j · step, source samples outside the
  /// channel counting as 0. The source is walked in blocks of 1024 with the 18 samples before each block kept as
  /// history, so every tap reads the work array.
  void SincChannel(float* out, int newLength, float const* source, int sourceLength, double step)
  {
    double const* table = MInterpolation::SincCoefficients;
    float work[Taps + Block + Taps + 1];
    std::memset(work, 0, sizeof work);
    int j = 0;
    for (int blockStart = 0; j < newLength; blockStart += Block)
    {
      for (int k = 0; k < Block + Taps + 1; ++k)
      {
        long long const at = (long long)blockStart + k;
        work[Taps + k] = at < sourceLength ? source[at] : 0.0f;
      }
      double const blockEnd = double(blockStart) + Block;
      for (; j < newLength; ++j)
      {
        double const p = double(j) * step;
        if (!(p < blockEnd))
          break;
        auto const i = (long long)p;
        double const f = p - double(i);
        float const* centre = work + Taps + (i - blockStart);
        double const left = 128.0 * f;
        int const leftIndex = int(left);
        double const leftFraction = left - leftIndex;
        double const right = 128.0 - 128.0 * f;
        int const rightIndex = int(right);
        double const rightFraction = right - rightIndex;
        double sum = double(centre[0]) * Kernel(table, leftIndex, leftFraction);
        for (int k = 1; k <= Taps; ++k)
        {
          sum += double(centre[-k]) * Kernel(table, 128 * k + leftIndex, leftFraction);
          sum += double(centre[k]) * Kernel(table, 128 * (k - 1) + rightIndex, rightFraction);
        }
        out[j] = float(sum);
      }
      std::memmove(work, work + Block, Taps * sizeof(float));
    }
  }

  // Shortening a buffer filters below the new Nyquist frequency (a mend: the interpolator above keeps its cutoff
  // at the source's Nyquist frequency, so a 96 -> 22.05 kHz conversion let tones above 11 kHz through as aliases at
  // -7 dB). The kernel is a Kaiser-windowed sinc in output samples, 48 to each side, cut at 0.92 of the output's
  // Nyquist frequency (beta 10.5): flat within 1e-4 dB to 0.8 of it and at least 100 dB down from it on. Read
  // through the output's time scale it stretches over 48 x step source samples each side.
  constexpr int DecimationReach = 48;
  constexpr int DecimationResolution = 512; // table entries per output sample of distance
  constexpr int DecimationEntries = DecimationReach * DecimationResolution + 2;

  double BesselI0(double x) noexcept
  {
    double sum = 1.0, term = 1.0;
    double const q = 0.25 * x * x;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k)
    {
      term *= q / (double(k) * double(k));
      sum += term;
    }
    return sum;
  }

  double const* DecimationKernel()
  {
    static double const* const table = []
    {
      static double entries[DecimationEntries];
      constexpr double cutoff = 0.92, beta = 10.5;
      double const norm = 1.0 / BesselI0(beta);
      for (int i = 0; i < DecimationEntries; ++i)
      {
        double const x = double(i) / DecimationResolution;
        double const r = x / DecimationReach;
        if (r >= 1.0)
        {
          entries[i] = 0.0;
          continue;
        }
        double const t = M_PI * cutoff * x;
        double const sinc = i == 0 ? 1.0 : std::sin(t) / t;
        entries[i] = cutoff * sinc * BesselI0(beta * std::sqrt(1.0 - r * r)) * norm;
      }
      return entries;
    }();
    return table;
  }

  /// Output j of a shortened channel at source position j · step: Σ s[k] · K((k − p) / step) / step over the source
  /// samples within the kernel's reach, samples outside the channel counting as 0.
  void DecimateChannel(float* out, int newLength, float const* source, int sourceLength, double step)
  {
    double const* table = DecimationKernel();
    double const reach = DecimationReach * step;
    double const scale = DecimationResolution / step;
    double const gain = 1.0 / step;
    for (int j = 0; j < newLength; ++j)
    {
      double const p = double(j) * step;
      long long const first = std::max(0LL, (long long)std::ceil(p - reach));
      long long const last = std::min((long long)sourceLength - 1, (long long)std::floor(p + reach));
      double sum = 0.0;
      for (long long k = first; k <= last; ++k)
      {
        double const x = std::fabs(double(k) - p) * scale;
        int const i = int(x);
        if (i >= DecimationEntries - 1)
          continue;
        sum += double(source[k]) * Kernel(table, i, x - double(i));
      }
      out[j] = float(sum * gain);
    }
  }

  void Zero(MAudioBuffer& buffer, int start, int count) noexcept
  {
    if (count <= 0)
      return;
    for (int c = 0; c < buffer.samples.GetCount(); ++c)
      std::memset(buffer.samples[c] + start, 0, std::size_t(count) * sizeof(float));
  }
} // namespace

void MAudioBuffer::Resample(double rate, char highQuality, char scaleByRatio)
{
  if (!(std::isfinite(rate) && rate >= 1.0 && std::isfinite(sampleRate) && sampleRate >= 1.0))
    return;
  if (std::round(sampleRate) == std::round(rate))
    return;
  if (length > 0)
  {
    double const target = std::trunc(double(length) * rate / sampleRate);
    if (target > double(INT_MAX))
      throw MException(MStringT<60>(), MStringT<60>("Out of memory."), 0);
    ResampleToLength(int(target), highQuality, scaleByRatio);
    sampleRate = rate;
  }
}

void MAudioBuffer::TakeOver(MAudioBuffer& temporary) noexcept
{
  int const bits = bitsPerSample;
  Attach(temporary, INT_MAX, 0);
  attached = 0;
  bitsPerSample = bits;
  temporary.Detach();
}

void MAudioBuffer::ResampleToLength(int newLength, char highQuality, char scaleByRatio)
{
  if (newLength == length)
    return;
  if (newLength < 1)
  {
    Clear();
    name = MStringT<60>();
    return;
  }
  double const step = double(length) / double(newLength);
  float const g = scaleByRatio ? float(step) : 1.0f;
  MAudioBuffer temporary;
  temporary.Create(channelCount, sampleRate, newLength, 0);
  // A cleared buffer keeps its channel count without channel memory: those channels are silent.
  int const sourceChannels = samples.GetCount() < channelCount ? samples.GetCount() : channelCount;
  if (highQuality)
  {
    for (int c = 0; c < channelCount; ++c)
    {
      if (c >= sourceChannels || length <= 0)
      {
        std::memset(temporary.samples[c], 0, std::size_t(newLength) * sizeof(float));
        continue;
      }
      if (step > 1.0)
        DecimateChannel(temporary.samples[c], newLength, samples[c], length, step);
      else
        SincChannel(temporary.samples[c], newLength, samples[c], length, step);
      if (std::fabs(double(g) - 1.0) >= 1e-10)
        for (int j = 0; j < newLength; ++j)
          temporary.samples[c][j] *= g;
    }
  }
  else
    temporary.TransferStretch(0, newLength, *this, 0.0, step, g, 0.0f, 1.0f, nullptr, 0);
  TakeOver(temporary);
}

double MAudioBuffer::TransferStretch(int start, int count, MAudioBuffer& source, double position, double step,
                                     float gain, float pan, float width, MEnvelopeComputer* envelope, char add)
{
  if (count <= 0)
    return position;
  // A step that does not move forward (or is not a number) reads nothing.
  if (!(step > 0.0 && std::isfinite(step)))
  {
    if (!add)
      Zero(*this, start, count);
    return position;
  }
  while (count > Block)
  {
    position = TransferStretch(start, Block, source, position, step, gain, pan, width, envelope, add);
    start += Block;
    count -= Block;
  }
  if (position < 0.0)
  {
    double const needed = std::ceil(-position / step);
    int const lead = needed < double(count) ? int(needed) : count;
    if (!add)
      Zero(*this, start, lead);
    position += lead * step;
    if (lead >= count)
      return position;
    start += lead;
    count -= lead;
    if (position < 0.0)
      position = 0.0;
  }

  int n = 0;
  if (source.channelCount > 0 && source.samples.GetCount() > 0)
  {
    double const room = std::trunc((double(float(source.length)) - 1.0 - position) / step);
    n = room < double(count) ? (room > 0.0 ? int(room) : 0) : count;
  }
  int const destinations = samples.GetCount() < channelCount ? samples.GetCount() : channelCount;
  if (n > 0 && destinations > 0)
  {
    int const sourceChannels =
        source.samples.GetCount() < source.channelCount ? source.samples.GetCount() : source.channelCount;
    bool const stereo = destinations == 2 && (std::fabs(pan) >= 1e-10f || std::fabs(double(width) - 1.0) >= 1e-10);
    float gains[Block];
    float const* gainArray = nullptr;
    if (envelope)
    {
      envelope->GetTwoWay(position);
      envelope->GetIncreasing(gains, position, step, n);
      for (int i = 0; i < n; ++i)
        gains[i] *= gain;
      gain = 1.0f;
      gainArray = gains;
    }
    int const limit = source.length - 2;
    float a[Block];
    float b[Block];
    auto interpolate = [&](float* out, int channel)
    {
      float const* src = source.samples[channel];
      int done = 0;
      if (source.attached && position < 1.0)
      {
        // Borrowed arrays have no guard sample before index 0; the first positions read a copy behind a zero.
        int const early = int(std::fmin(double(n), std::ceil((1.0 - position) / step)));
        float copy[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 3 && k < source.length; ++k)
          copy[k + 1] = src[k];
        MArrayStretch_CubicFastPtr(out, early, copy + 1, limit, position, step);
        done = early;
      }
      if (done < n)
        MArrayStretch_CubicFastPtr(out + done, n - done, src, limit, position + done * step, step);
    };
    float* d0 = samples[0];
    if (destinations == 2)
    {
      float* d1 = samples[1];
      interpolate(a, 0);
      bool const twoSources = sourceChannels >= 2;
      if (twoSources)
        interpolate(b, 1);
      if (stereo)
        MArray_PanoramaWidening_FloatPtr(d0 + start, d1 + start, a, twoSources ? b : a, n, gain, pan,
                                         twoSources ? width : 0.0f, add, gainArray);
      else if (!twoSources)
      {
        if (gainArray && add)
          MArray_MultiplyArrays2DstAdd_FloatPtr(d0 + start, d1 + start, a, gainArray, n);
        else if (gainArray)
          MArray_MultiplyArrays2Dst_FloatPtr(d0 + start, d1 + start, a, gainArray, n);
        else if (add)
          MArray_Multiply2DstAdd_FloatPtr(d0 + start, d1 + start, a, n, gain);
        else
          MArray_Multiply2Dst_FloatPtr(d0 + start, d1 + start, a, n, gain);
      }
      else
        for (int c = 0; c < 2; ++c)
        {
          float const* in = c == 0 ? a : b;
          if (gainArray)
            MArrayOp::MultiplyArraysOrAdd(samples[c] + start, in, gainArray, n, add);
          else
            MArrayOp::MultiplyOrAdd(samples[c] + start, in, n, gain, add);
        }
    }
    else
      for (int c = 0; c < destinations; ++c)
      {
        interpolate(a, c % sourceChannels);
        if (gainArray)
          MArrayOp::MultiplyArraysOrAdd(samples[c] + start, a, gainArray, n, add);
        else
          MArrayOp::MultiplyOrAdd(samples[c] + start, a, n, gain, add);
      }
  }
  if (!add)
    Zero(*this, start + n, count - n);
  return position + n * step;
}
