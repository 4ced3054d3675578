#pragma once

// MFFT: the real FFT of one power-of-two size, and the conventions of every spectrum handed between classes. The
// packed layout of N values: value 0 the real DC bin, value 1 the real Nyquist bin, then the real and imaginary
// parts of bins 1 to N/2 − 1 (bin k at k·sampleRate/N Hz). Forward gives the plain DFT X_k = Σ x_n·e^(−2πikn/N);
// Inverse gives the sum over the conjugate-symmetric spectrum times g = scale × (1/N when normalising), so the
// defaults make Inverse(Forward(x)) = x. This is the one place where FFT factors are applied.
//
// Threads: SetSize runs at set-up (it makes the shared plans and the member work area; a new size on a thread
// marked real-time is a caller error). The member-scratch forms are for one thread at a time; the forms that take
// the caller's work area (GetScratchCount() elements) are const, so one MFFT sized at set-up serves several threads
// at once. Transforms allocate nothing.

#include "kernel/containers/MList.h"

template<class T>
struct MFFTPlans;

template<class T>
class MFFT
{
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);

public:
  static constexpr bool Relocatable = true;

  MFFT() noexcept = default;

  /// Prepares size n (a power of two of at least 2): the shared plans and the member work area. Nothing when n is
  /// the current size. [set-up] Allocates; a size the layer cannot transform is a caller error (debug check) and
  /// leaves the object as it was.
  void SetSize(int n);
  /// Releases the plans and the work area; size 0.
  void Clear() noexcept;
  /// Float only: whether the plans are the layer's tuned set (MFFTLayer::GetTunedPlansFloat: faster at some sizes,
  /// other bits than the estimate's); a change re-takes the plans of the current size. [set-up] Off by default.
  void SetTunedPlans(bool tuned);
  bool GetTunedPlans() const noexcept { return m_tuned; }
  /// Whether the plans in use are tuned ones (GetTunedPlans and a size the layer has tuned plans for here).
  bool UsesTunedPlans() const noexcept;

  /// In place: n real samples into the packed spectrum, with the member work area, which is large enough for the
  /// layer to keep its arrays away from the data's 4 KiB aliases and to copy data off FFTW's alignment into.
  /// [one thread at a time]
  void Forward(T* data) noexcept { Run(data, nullptr, m_scratch.GetData(), m_scratch.GetCount(), Step::Forward); }
  /// In place: a packed spectrum into n real samples times g, with the member work area. [one thread at a time]
  void Inverse(T* data) noexcept { Run(data, nullptr, m_scratch.GetData(), m_scratch.GetCount(), Step::Inverse); }
  /// As Forward, in the caller's work area of GetScratchCount() elements. [any thread, many at once]
  void Forward(T* data, T* scratch) const noexcept { Run(data, nullptr, scratch, GetScratchCount(), Step::Forward); }
  /// As Inverse, in the caller's work area of GetScratchCount() elements. [any thread, many at once]
  void Inverse(T* data, T* scratch) const noexcept { Run(data, nullptr, scratch, GetScratchCount(), Step::Inverse); }

  /// In place: Forward, the product with the packed spectrum `kernel` bin by bin (complex; real at DC and Nyquist),
  /// Inverse: a circular convolution with the same bits as those three steps written out, one pass fewer each way.
  /// [one thread at a time]
  void ForwardMultiplyInverse(T* data, T const* kernel) noexcept
  {
    Run(data, kernel, m_scratch.GetData(), m_scratch.GetCount(), Step::Convolve);
  }
  /// As above, in the caller's work area of GetScratchCount() elements. [any thread, many at once]
  void ForwardMultiplyInverse(T* data, T const* kernel, T* scratch) const noexcept
  {
    Run(data, kernel, scratch, GetScratchCount(), Step::Convolve);
  }

  /// What ForwardProcessInverse runs on the spectrum, in place: FFTW's layout of n/2 + 1 complex values (DC at
  /// value 0, bins 1 to n/2 − 1 from value 2 as in the packed layout, Nyquist at value n; values 1 and n + 1 are the
  /// zero imaginary parts of DC and Nyquist and are cleared after the step).
  using SpectrumStep = void (*)(T* spectrum, int n, void* context) noexcept;
  /// In place: Forward, `step` on the spectrum, Inverse: the same bits as Forward, the same operations on the packed
  /// spectrum and Inverse, without the passes that unpack and repack it. With `stepScales` the step leaves every
  /// value of the spectrum times GetAppliedGain() itself (as its last product), and the inverse adds no scaling
  /// pass. [one thread at a time]
  void ForwardProcessInverse(T* data, SpectrumStep step, void* context, bool stepScales = false) noexcept
    requires std::is_same_v<T, float>;
  /// The straight path, for callers that keep FFTW's layout between the transforms: nothing runs but the FFTW plan
  /// (arrays on FFTW's alignment, 16 bytes; off it FFTW's unaligned plan, 2–3× slower).
  /// Out of place: n real samples into FFTW's layout in `spectrum` (n + 2 values, see SpectrumStep), no repacking.
  /// With both arrays on FFTW's alignment, the same bits as Forward. [any thread, many at once]
  void ForwardToSpectrum(T const* data, T* spectrum) const noexcept;
  /// Out of place: FFTW's layout in `spectrum` (values 1 and n + 1 zero; overwritten meanwhile) into n real samples,
  /// with no gain, which the caller folds into its own spectrum pass: every value times GetAppliedGain() as its last
  /// product gives Inverse's bits (arrays on FFTW's alignment). [any thread, many at once]
  void InverseFromSpectrum(T* spectrum, T* data) const noexcept;
  /// For a caller without a spectrum pass of its own: FFTW's layout times GetAppliedGain() in place (nothing when it
  /// is 1), values 1 and n + 1 cleared, so that InverseFromSpectrum gives Inverse's bits. [any thread]
  void ScaleSpectrum(T* spectrum) const noexcept;
  /// The gain Inverse applies: GetInverseGain, exactly 1 when within 1e-10 of it.
  T GetAppliedGain() const noexcept;

  /// Elements of the work area a transform needs: N + 2.
  int GetScratchCount() const noexcept { return m_size > 0 ? m_size + 2 : 0; }
  int GetSize() const noexcept { return m_size; }
  /// ⌊log2 N⌋.
  int GetLog2Size() const noexcept { return m_log2Size; }
  /// 1/N (0 when unset).
  T GetReciprocal() const noexcept { return m_reciprocal; }

  bool GetNormalise() const noexcept { return m_normalise; }
  void SetNormalise(bool normalise) noexcept { m_normalise = normalise; }
  T GetScale() const noexcept { return m_scale; }
  void SetScale(T scale) noexcept { m_scale = scale; }
  /// The factor Inverse applies: scale × (1/N when normalising).
  T GetInverseGain() const noexcept { return m_normalise ? m_scale * m_reciprocal : m_scale; }

private:
  enum class Step
  {
    Forward,
    Inverse,
    Convolve
  };
  /// One transform step in a work area of `count` elements.
  void Run(T* data, T const* kernel, T* scratch, int count, Step step) const noexcept;

  int m_size = 0;
  int m_log2Size = 0;
  bool m_normalise = true;
  bool m_tuned = false;
  T m_scale = T(1);
  MStaticList<T, 0> m_scratch;
  MFFTPlans<float> const* m_setupFloat = nullptr;
  MFFTPlans<double> const* m_setupDouble = nullptr;
  T m_reciprocal = T(0);
};

extern template class MFFT<float>;
extern template class MFFT<double>;
