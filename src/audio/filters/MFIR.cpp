/*
 * Designs windowed-sinc low-pass filters and runs them as overlap-add FFT convolution.
 * InitializeLowPass fills the taps and Invert can turn them into the complementary high-pass;
 * InitializeFFT then transforms them into the spectrum that ProcessSamplesFFT applies, so it must
 * be called again after the taps change. The filter object is only read while processing; each
 * stream keeps its queues, overlap and priming flag in a StateFFT. The queues let callers pass
 * blocks of any length while the transform works on half its size at a time.
 */
#include "audio/filters/MFIR.h"

#include "audio/scratch/MTemp.h"
#include "kernel/system/MDebugCheck.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace
{
  constexpr double Pi = 3.141592653589793;
  // Kaiser's length estimate for 180 dB over a transition band: 180 / (2.285·2π) per sample-rate-to-width ratio.
  constexpr double KaiserLengthDivisor = 14.357078426905355;

  // Empties a queue in pieces through the stack, keeping its storage.
  template<class T>
  void Drain(MArrayQueue<T>& queue) noexcept
  {
    T sink[256];
    while (queue.GetFill() > 0)
      queue.Get(sink, std::min(queue.GetFill(), 256));
  }

  // Replaces the filter by a unit impulse minus itself, so that what it passed is now removed. The
  // impulse sits at count / 2, the centre of an odd, symmetric filter. Only the filled taps are
  // negated: with count 9 and length 5 those are taps 2 to 6.
  template<class T>
  void InvertTaps(T* taps, int count, int length) noexcept
  {
    if (count < 1)
      return;
    length = std::clamp(length, 0, count);
    for (int i = (count - length) / 2; i < (count + length) / 2; ++i)
      taps[i] = -taps[i];
    taps[count / 2] += T(1);
  }
} // namespace

void MFIR<float>::Invert() noexcept
{
  InvertTaps(m_taps.GetData(), m_taps.GetCount(), m_activeLength);
}

void MFIR<double>::Invert() noexcept
{
  InvertTaps(m_taps.GetData(), m_taps.GetCount(), m_activeLength);
}

void MFIR<float>::SetTapCount(int count)
{
  m_taps.SetCountZeroIfChanged(count < 0 ? 0 : count);
}

namespace
{
  /// The windowed-sinc low-pass of both precisions: taps | 1 taps, the filled length, the sinc in double rounded
  /// once to T. Returns the filled length.
  template<class T>
  int DesignLowPass(MStaticList<T, 0>& list, double cutoff, double sampleRate, int taps, double transitionWidth)
  {
    // Forced odd, so that one tap is the exact centre: 512 becomes 513.
    int const count = std::max(taps | 1, 1);
    list.SetCountZeroIfChanged(count);
    int length = count;
    if (transitionWidth > 0)
    {
      // At 48000 Hz a transition of 2000 Hz gives about 300.9, so 301 taps are filled; out of 513
      // that leaves 106 zeros on each side. The estimate is converted to int only when below
      // count, so a tiny width cannot overflow it.
      double estimate = 180.0 * sampleRate / (transitionWidth * KaiserLengthDivisor);
      if (estimate < double(count))
        length = std::min(count, int(estimate) | 1);
    }
    T* t = list.GetData();
    std::fill(t, t + count, T(0));
    int const centre = count / 2;
    double const a = 2 * cutoff / sampleRate;
    // The limit of sin(πia)/(πi) as i goes to 0. A cutoff of a quarter of the rate gives a = 0.5,
    // with neighbours of about 0.318 and then 0.
    t[centre] = T(a);
    for (int i = 1; i <= (length - 1) / 2; ++i)
    {
      auto value = T(std::sin(Pi * i * a) / (Pi * i));
      // Equal values on both sides keep the filter symmetric, and with that its phase linear.
      t[centre - i] = value;
      t[centre + i] = value;
    }
    return length;
  }

  /// Multiplies the `length` filled taps around the centre by `window`, rebuilt to that length when it differs.
  template<class T, class W>
  void WindowTaps(MStaticList<T, 0>& list, int length, W& window, MSignalWindowType::Enum type)
  {
    if (window.GetSize() != length)
      window.Initialize(length, type, false);
    // Length and tap count are both odd after a design, so the window lands exactly on the centre
    // tap.
    T* t = list.GetData() + (list.GetCount() - length) / 2;
    auto const* w = window.GetValues();
    for (int i = 0; i < length && i < window.GetCount(); ++i)
      t[i] *= w[i];
  }
} // namespace

void MFIR<float>::InitializeLowPass(double cutoff, double sampleRate, int taps, double transitionWidth, bool window)
{
  // The filled length must be stored before windowing, which reads it. Windowing multiplies the
  // taps in place, so a further ApplyWindowing would shape them a second time.
  m_activeLength = DesignLowPass(m_taps, cutoff, sampleRate, taps, transitionWidth);
  if (window)
    ApplyWindowing(MSignalWindowType::Kaiser);
}

void MFIR<float>::ApplyWindowing(MSignalWindowType::Enum type)
{
  WindowTaps(m_taps, m_activeLength, m_window, type);
}

void MFIR<double>::InitializeLowPass(double cutoff, double sampleRate, int taps, double transitionWidth, bool window)
{
  m_activeLength = DesignLowPass(m_taps, cutoff, sampleRate, taps, transitionWidth);
  if (window)
    ApplyWindowing(MSignalWindowType::Kaiser);
}

void MFIR<double>::ApplyWindowing(MSignalWindowType::Enum type)
{
  WindowTaps(m_taps, m_activeLength, m_window, type);
}

template<class T>
void MFIRFFT<T>::InitializeFFT()
{
  // A single tap would give a transform size of 0, so a zero tap is added.
  if (this->GetTapCount() < 2)
    this->SetTapCount(2);
  int const taps = this->GetTapCount();
  // With this limit the size below is at most 2^30, which still fits an int.
  if (taps > (1 << 29))
    throw std::bad_alloc();
  // Half the size is at least taps − 1, so half a block of input convolved with the taps fits into
  // one transform without wrapping round. 513 taps give 1024; 1000 taps give 1998, rounded up to
  // 2048.
  int size = 2 * taps - 2;
  if (size >= 3)
    size = int(std::bit_ceil(unsigned(size)));
  m_fft.SetSize(size);
  m_spectrum.SetCountZeroIfChanged(size);
  T* s = m_spectrum.GetData();
  MVectorDSP::Clear(s, size);
  MPerformancePrimitives::Copy(this->m_taps.GetData(), s, taps);
  m_fft.Forward(s);
  m_fftSize = size;
}

// Puts the complement of another filter in series with this one by multiplying the spectra. The
// taps of both stay as they are, so a later InitializeFFT drops the product.
template<class T>
void MFIRFFT<T>::MultiplyFFTWithInverse(MFIR<T> const& other)
{
  int const size = m_fftSize;
  int const count = other.GetTapCount();
  if (size < 2 || count < 1 || count > size)
  {
#if VH_DEBUG_CHECKS
    if (count > size)
      MDebugCheckFailed("MFIRFFT::MultiplyFFTWithInverse: the other filter is longer than the FFT size");
#endif
    return;
  }
  MTemp temp(int(sizeof(T)) * (2 * size + 2));
  T* block = temp.Take<T>(size);
  T* scratch = temp.Take<T>(size + 2);
  MVectorDSP::Clear(block, size);
  T const* taps = other.GetTaps();
  // The same inversion as InvertTaps, made on a copy because the other filter is const.
  for (int i = 0; i < count; ++i)
    block[i] = -taps[i];
  block[count / 2] += T(1);
  m_fft.Forward(block, scratch);
  T* s = m_spectrum.GetData();
  // The first two slots hold the real values at zero and at half the rate, so they are multiplied
  // on their own; from slot 2 on come pairs of real and imaginary parts.
  s[0] *= block[0];
  s[1] *= block[1];
  for (int k = 2; k < size; k += 2)
  {
    // Both parts are computed before either is stored, since each needs the old pair.
    T re = s[k] * block[k] - s[k + 1] * block[k + 1];
    T im = s[k] * block[k + 1] + s[k + 1] * block[k];
    s[k] = re;
    s[k + 1] = im;
  }
}

template<class T>
void MFIRFFT<T>::Reserve(StateFFT& state, int maxBlock) const
{
  int const half = m_fftSize / 2;
  if (state.Overlap.GetCount() < half)
    state.Overlap.SetCountZeroIfChanged(half);
  long long block = std::max(maxBlock, 1);
  // The input holds less than a block of the filter plus a caller's block; the output the primed block, the
  // finished blocks and what the caller has not taken. A ring may need twice its fill before it unwraps.
  long long input = 2 * (half + block);
  // With half = 512 and blocks of 1024 the input queue gets 3072 and the output queue 4096. The
  // output figure is never the smaller one, so testing it alone covers both conversions to int.
  long long output = 2 * (2LL * half + block);
  if (output > (1 << 30))
    throw std::bad_alloc();
  state.Input.Reserve(int(input));
  state.Output.Reserve(int(output));
  // The same byte count that ProcessSamplesFFT takes from MTemp; the two must change together.
  MTemp::Reserve(int(sizeof(T)) * (2 * m_fftSize + 2), 1);
}

template<class T>
void MFIRFFT<T>::ResetState(StateFFT& state) noexcept
{
  Drain(state.Input);
  Drain(state.Output);
  MVectorDSP::Clear(state.Overlap.GetData(), state.Overlap.GetCount());
  // Makes the next block start with the leading zeros again, so the delay is the same after every
  // reset.
  state.Priming = true;
}

template<class T>
void MFIRFFT<T>::ProcessSamplesFFT(StateFFT& state, T const* in, T* out, int n) const
{
  if (n < 1 || m_fftSize < 2)
    return;
  int const size = m_fftSize;
  int const half = size / 2;
  if (state.Overlap.GetCount() < half)
    state.Overlap.SetCountZeroIfChanged(half);
  if (state.Priming)
  {
    state.Priming = false;
    // These zeros are the filter's block delay and ensure that n samples can be taken on each
    // call. With half = 512 and calls of 300, the first takes 300 of the 512 zeros; the second
    // completes a block and has 212 + 512 to take from.
    state.Output.Put(T(0), half);
  }
  // The input is queued whole before anything is written to out, so in and out may be the same
  // array.
  state.Input.Put(in, n);
  if (state.Input.GetFill() >= half)
  {
    MTemp temp(int(sizeof(T)) * (2 * size + 2));
    T* block = temp.Take<T>(size);
    T* scratch = temp.Take<T>(size + 2);
    T const* spectrum = m_spectrum.GetData();
    T* overlap = state.Overlap.GetData();
    while (state.Input.GetFill() >= half)
    {
      state.Input.Get(block, half);
      // The zero half leaves room for the tail of the convolution.
      MVectorDSP::Clear(block + half, size - half);
      m_fft.ForwardMultiplyInverse(block, spectrum, scratch);
      // Adds the tail of the previous block to the start of this one; the tail of this one is
      // saved below for the next.
      for (int i = 0; i < half; ++i)
        block[i] += overlap[i];
      state.Output.Put(block, half);
      MPerformancePrimitives::Copy(block + half, overlap, size - half);
    }
  }
  state.Output.Get(out, n);
}

// The member templates are defined in this .cpp, so the two types used elsewhere have to be
// instantiated here.
template class MFIRFFT<float>;
template class MFIRFFT<double>;
