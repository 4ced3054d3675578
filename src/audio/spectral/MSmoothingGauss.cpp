/*
 * Smooths arrays with a normalised, symmetric Gaussian kernel, as a weighted sum or as a weighted
 * maximum, with the ends either held or wrapped around. Initialize makes the taps; each run then
 * pads the input by the radius into a scratch buffer and applies the kernel directly or, for large
 * radii, through an FFT whose kernel spectrum is cached by length. The variable version runs a
 * bank of such smoothers over the same input and blends neighbouring results by a position that
 * changes along the array. Scratch and cached spectrum belong to the object, so concurrent runs on
 * one smoother would overwrite each other.
 */
#include "audio/spectral/MSmoothingGauss.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MScratchArray.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <bit>
#include <cmath>

MSmoothingGauss<float>::MSmoothingGauss(int width)
{
  Initialize(width, 0.0);
}

void MSmoothingGauss<float>::Initialize(double width, double flatness)
{
  if (std::fabs(width - m_width) < 1e-10 && std::fabs(flatness - m_flatness) < 1e-10)
    return;
  m_width = width;
  m_flatness = flatness;
  // Width 2.5 gives radius 3 and thus 7 taps. Zero, negative and NaN widths fail the comparison
  // and give radius 0; the upper limit keeps the conversion to int in range.
  double const r = std::ceil(width);
  int const radius = r >= 1.0 ? int(std::min(r, double(1 << 24))) : 0;
  m_radius = radius;
  if (radius < 1)
  {
    m_kernelSum = 1;
    return;
  }
  // The kernel's list only grows (its first 2R + 1 taps count), keeping a smaller width free of allocation.
  if (m_kernel.GetCount() < 2 * radius + 1)
    m_kernel.SetCountZeroIfChanged(2 * radius + 1);
  // The cached spectrum belongs to the previous taps. Without this reset, the next FFT run of the
  // same length would still smooth with the old kernel.
  m_preparedLength = 0;
  double sum = 1.0;
  bool const flat = std::fabs(flatness) >= 1e-10;
  m_kernel[radius] = 1.0f; // normalised below
  MStaticList<double, 0>& taps = m_taps;
  if (taps.GetCount() < radius + 1)
    taps.SetCountZeroIfChanged(radius + 1);
  taps[0] = 1.0;
  for (int k = 1; k <= radius; ++k)
  {
    // With width 4 the tap two samples from the centre is e^−1 ≈ 0.368 and the outermost, at four,
    // is e^−4 ≈ 0.018.
    double t = std::exp(-std::pow(2.0 * k / width, 2.0));
    // Flatness blends the bell towards a box; at 1 all taps are equal and the result is a moving
    // average over 2R + 1 samples.
    if (flat)
      t = (1.0 - flatness) * t + flatness;
    taps[k] = t;
    sum += 2.0 * t;
  }
  m_kernelSum = sum;
  // Dividing by the sum makes the taps add up to 1 within rounding, so a constant input keeps its
  // level.
  for (int k = 0; k <= radius; ++k)
    m_kernel[radius + k] = m_kernel[radius - k] = float(taps[k] / sum);
}

// Grows the scratch for count samples plus R on either side and returns the length to work on. For
// the FFT this is rounded up to a power of two: 100 samples with R = 20 need 140 and get 256. It
// must run before the padding is written, since the scratch may be resized here.
int MSmoothingGauss<float>::InitializeFFT(int count, bool useFFT)
{
  int const basic = std::max(count, 0) + 2 * m_radius;
  if (!useFFT)
  {
    if (m_scratch.GetCount() < basic)
      m_scratch.SetCountZeroIfChanged(basic);
    return basic;
  }
  int const length = basic < 3 ? basic : int(std::bit_ceil(unsigned(basic)));
  if (m_scratch.GetCount() < length)
    m_scratch.SetCountZeroIfChanged(length);
  if (length != m_preparedLength)
  {
    m_kernelSpectrum.SetCountZeroIfChanged(length);
    std::fill(m_kernelSpectrum.GetData(), m_kernelSpectrum.GetData() + length, 0.0f);
    // The kernel starts at slot 0 rather than being centred, which delays the result by R.
    // Together with the R samples of front padding, the output therefore begins at slot 2R.
    std::copy(m_kernel.GetData(), m_kernel.GetData() + 2 * m_radius + 1, m_kernelSpectrum.GetData());
    m_fft.SetSize(length);
    m_fft.Forward(m_kernelSpectrum.GetData());
    m_preparedLength = length;
  }
  return length;
}

// Repeats the first and last sample R times so the ends are not pulled towards zero. Needs count
// of at least 1. The input is copied before any output is written, which lets the callers work in
// place.
void MSmoothingGauss<float>::FillPadded(float const* in, int count) noexcept
{
  float* t = m_scratch.GetData();
  int const r = m_radius;
  std::fill(t, t + r, in[0]);
  std::copy(in, in + count, t + r);
  std::fill(t + r + count, t + r + count + r, in[count - 1]);
}

// Computes out[j] as the sum of h[i]·padded[j + i], one tap at a time over the whole array. The
// symmetric kernel makes this equal to a convolution. The output must not overlap the padded data,
// which later taps still read.
void MSmoothingGauss<float>::Direct(float const* padded, float* out, int count) const noexcept
{
  float const* h = m_kernel.GetData();
  float const h0 = h[0];
  for (int j = 0; j < count; ++j)
    out[j] = h0 * padded[j];
  for (int i = 1; i <= 2 * m_radius; ++i)
    MArray_MultiplyAdd_FloatPtr(out, padded + i, count, h[i]);
}

void MSmoothingGauss<float>::Convolve(float* padded, int length) noexcept
{
  m_fft.Forward(padded);
  float const* k = m_kernelSpectrum.GetData();
  // The first two slots hold the purely real DC and Nyquist values, so they multiply separately;
  // the remaining pairs are complex products.
  padded[0] *= k[0];
  padded[1] *= k[1];
  for (int i = 2; i < length; i += 2)
  {
    float re = padded[i] * k[i] - padded[i + 1] * k[i + 1];
    float im = padded[i] * k[i + 1] + padded[i + 1] * k[i];
    padded[i] = re;
    padded[i + 1] = im;
  }
  m_fft.Inverse(padded);
}

void MSmoothingGauss<float>::ProcessSamples(float const* in, float* out, int count, bool allowFFT)
{
  if (count <= 0)
    return;
  if (m_radius <= 1)
  {
    if (out != in)
      std::copy(in, in + count, out);
    return;
  }
  bool const useFFT = allowFFT && m_radius >= FFTRadius;
  int const length = InitializeFFT(count, useFFT);
  FillPadded(in, count);
  float* t = m_scratch.GetData();
  if (useFFT)
  {
    // Clears what earlier, longer runs left in the tail. The circular convolution wraps only into
    // the first 2R slots, which the copy below skips: with 100 samples and R = 20 it reads slots
    // 40 to 139.
    std::fill(t + count + 2 * m_radius, t + length, 0.0f);
    Convolve(t, length);
    std::copy(t + 2 * m_radius, t + 2 * m_radius + count, out);
  }
  else
    Direct(t, out, count);
}

// Takes the largest weighted neighbour instead of the sum. Multiplying by the kernel sum undoes
// the normalisation, so the centre tap weighs 1 and a lone peak keeps its height: with width 4, a
// peak of 1 stays 1 and becomes about 0.368 two samples away.
void MSmoothingGauss<float>::ProcessMaximized(float const* in, float* out, int count)
{
  if (count <= 0)
    return;
  if (m_radius <= 1)
  {
    if (out != in)
      std::copy(in, in + count, out);
    return;
  }
  int const padded = count + 2 * m_radius;
  // One buffer holds the padded input followed by the running maxima, so it is grown before either
  // is written or pointed to.
  if (m_scratch.GetCount() < padded + count)
    m_scratch.SetCountZeroIfChanged(padded + count);
  FillPadded(in, count);
  float const* t = m_scratch.GetData();
  float* product = m_scratch.GetData() + padded;
  float const* h = m_kernel.GetData();
  for (int j = 0; j < count; ++j)
    product[j] = h[0] * t[j];
  for (int i = 1; i <= 2 * m_radius; ++i)
    for (int j = 0; j < count; ++j)
      product[j] = std::max(product[j], h[i] * t[j + i]);
  float const sum = float(m_kernelSum);
  for (int j = 0; j < count; ++j)
    out[j] = product[j] * sum;
}

void MSmoothingGauss<float>::ProcessWrapped(float* out, float const* in, int count, bool allowFFT)
{
  if (count <= 0)
    return;
  if (m_radius <= 1)
  {
    if (out != in)
      std::copy(in, in + count, out);
    return;
  }
  bool const useFFT = allowFFT && m_radius >= FFTRadius;
  int const length = InitializeFFT(count, useFFT);
  ProcessWrapped_InitTemp(in, m_scratch.GetData(), count, length);
  if (useFFT)
    ProcessWrapped_FFT(out, m_scratch.GetData(), count, length);
  else
    ProcessWrapped_Direct(out, m_scratch.GetData(), count);
}

void MSmoothingGauss<float>::ProcessWrapped_InitTemp(float const* in, float* scratch, int count,
                                                     int length) const noexcept
{
  int const filled = count + 2 * m_radius;
  for (int i = 0; i < filled; ++i)
  {
    // The remainder handles a radius larger than the array, and negative results are moved up by
    // count. With count 5 and R = 2 the source indices run 3, 4, 0, 1, 2, 3, 4, 0, 1.
    int k = (i - m_radius) % count;
    scratch[i] = in[k < 0 ? k + count : k];
  }
  std::fill(scratch + filled, scratch + std::max(length, filled), 0.0f);
}

void MSmoothingGauss<float>::ProcessWrapped_FFT(float* out, float* scratch, int count, int length) noexcept
{
  Convolve(scratch, length);
  std::copy(scratch + 2 * m_radius, scratch + 2 * m_radius + count, out);
}

void MSmoothingGauss<float>::ProcessWrapped_Direct(float* out, float const* scratch, int count) const noexcept
{
  Direct(scratch, out, count);
}

// ---- The width bank -----------------------------------------------------------------------------------------

void MSmoothingGaussVariable<float>::Initialize(double minWidth, double maxWidth)
{
  double const lo = std::max(minWidth, 1.0);
  double const hi = std::max(maxWidth, lo);
  if (std::fabs(lo - m_minimumWidth) < 1e-10 && std::fabs(hi - m_maximumWidth) < 1e-10)
    return;
  m_minimumWidth = lo;
  m_maximumWidth = hi;
  // About one smoother per doubling of width, spaced quadratically: 2 to 16 gives n = 3 and four
  // widths, 2, 3.56, 8.22 and 16. Equal limits need one smoother, or none at width 1, where the
  // input is just copied.
  int const n = int(std::ceil(std::log2(hi / lo)));
  int const k = n != 0 ? n + 1 : (lo > 1.0 ? 1 : 0);
  m_smoothers.SetCount(k, true);
  for (int i = 0; i < k; ++i)
  {
    double w = n != 0 ? lo + (hi - lo) * double(i) * i / (double(n) * n) : lo;
    m_smoothers[i]->Initialize(w, 0.0);
  }
  // The cached positions scale with the bank size, so the envelope state is dropped together with
  // the old bank.
  m_widthComputer.Clear();
}

template<class Operation>
void MSmoothingGaussVariable<float>::ProcessSamplesHelper(float const* in, float* out, int count, Operation operation)
{
  int const k = m_smoothers.GetCount();
  if (count <= 0)
    return;
  if (k == 0)
  {
    if (out != in)
      std::copy(in, in + count, out);
    return;
  }
  if (k == 1)
  {
    operation(*m_smoothers[0], in, out, count);
    return;
  }
  // Held to the end, because the positions, the width computer and the smoothers' scratch buffers
  // are shared between calls.
  MLockerT<1> locker(m_lock);
  int const previousCount = m_positions.GetCount();
  if (previousCount != count)
    m_positions.SetCountZeroIfChanged(count);
  MScratchArrayT<float, 4096> results(k * count);
  float* p = m_positions.GetData();
  // Initialize stands first in the condition so that it runs even when the count changed.
  if (m_widthComputer.Initialize(WidthEnvelope, 0, 0) || previousCount != count)
  {
    double const dx = count < 3 ? 1.0 : 1.0 / (count - 1);
    m_widthComputer.GetIncreasing(p, 0.0, dx, count);
    // Squaring favours the narrow smoothers: with four of them, an envelope value of 0.5 gives
    // position 0.75, a blend of a quarter of the first and three quarters of the second.
    for (int j = 0; j < count; ++j)
      p[j] = float(k - 1) * p[j] * p[j];
  }
  // Every smoother fills its own row before the output is touched, so the output may be the input
  // array.
  for (int s = 0; s < k; ++s)
    operation(*m_smoothers[s], in, results.Get() + s * count, count);
  float const* b = results.Get();
  for (int j = 0; j < count; ++j)
  {
    float const position = p[j];
    // Converting NaN or a value out of range to int is undefined, hence the test and the clamp
    // first. NaN takes the first row, and positions from k − 1 up take the last row alone, so no
    // row past the end is read.
    int const i = std::isnan(position) ? 0 : int(std::clamp(position, -1.0f, float(k)));
    float v;
    if (i < 0 || std::isnan(position))
      v = b[j];
    else if (i < k - 1)
      v = b[i * count + j] + (position - float(i)) * (b[(i + 1) * count + j] - b[i * count + j]);
    else
      v = b[(k - 1) * count + j];
    out[j] = v;
  }
}

// The FFT permission is passed to each smoother, which still works directly if its own radius is
// below the threshold.
void MSmoothingGaussVariable<float>::ProcessSamples(float const* in, float* out, int count, bool allowFFT)
{
  ProcessSamplesHelper(in, out, count, [allowFFT](MSmoothingGauss<float>& s, float const* a, float* b, int n) {
    s.ProcessSamples(a, b, n, allowFFT);
  });
}

void MSmoothingGaussVariable<float>::ProcessMaximized(float const* in, float* out, int count)
{
  ProcessSamplesHelper(in, out, count, [](MSmoothingGauss<float>& s, float const* a, float* b, int n) {
    s.ProcessMaximized(a, b, n);
  });
}
