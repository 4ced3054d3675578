#pragma once

// The FFT layer: real transforms of power-of-two sizes from 2, in float and double, over FFTW3, repacked to the
// packed spectrum every caller uses: value 0 the real DC bin, value 1 the real Nyquist bin, then the real and
// imaginary parts of bins 1 to N/2 − 1. Forward gives the plain DFT X_k = Σ x_n·e^(−2πikn/N); Inverse gives the
// sum x_n = Σ X_k·e^(2πikn/N) over the conjugate-symmetric spectrum, times the gain its caller passes. The layer
// has no factor of its own: the caller (MFFT) owns the scaling.
//
// Plans are made only at set-up (GetPlans), under one planning lock, with FFTW_ESTIMATE and without the process's
// FFTW wisdom so that results are the same from run to run and host to host; one set per size and precision,
// shared by every caller and kept until the process ends. A caller may ask for a tuned set instead
// (GetTunedPlansFloat): the same, with the aligned pair from built-in measured wisdom where it applies.
// Each set holds, per direction, a plan for 16-byte aligned arrays, one in place in an aligned work area and an
// FFTW_UNALIGNED one; a transform picks by the alignment of the arrays it is given. Aligned data and work area go
// straight through FFTW from one into the other; data off the alignment is copied into an aligned work area and
// transformed there through an aligned copy with the same plans when the work area has room for one (else in place
// in it; two copies cost far less than the unaligned plans); only a work area off the alignment takes the unaligned
// plans. Aligned data gives the same bits wherever it and the work area sit. Transforms run FFTW's new-array calls,
// which are safe on any thread at once, and allocate nothing.

template<class T>
struct MFFTPlans;

namespace MFFTLayer
{
  /// Whether n is a size the layer transforms: a power of two from 2 to 2^30.
  bool IsValidSize(int n) noexcept;

  /// Whether n is three times a power of two from 6 to 3·2^28: sizes the plans below also take (a zero-padded
  /// correlation of n samples needs only 1.5·n points when lags up to n/2 are enough).
  bool IsValidThreeTimesPowerOfTwo(int n) noexcept;

  /// The shared plans of one size (IsValidSize or IsValidThreeTimesPowerOfTwo), made on first request. [set-up;
  /// takes the planning lock; allocates the first time] Throws std::bad_alloc when FFTW cannot make them.
  MFFTPlans<float> const* GetPlansFloat(int n);
  MFFTPlans<double> const* GetPlansDouble(int n);
  /// As GetPlansFloat, with a faster aligned pair for the sizes that have built-in measured wisdom (1024, 2048, 6144) where
  /// FFTW and processor can run it: the same plans in every run on one machine, whatever wisdom the process holds,
  /// but other bits than the estimate's (within its accuracy). Other sizes, or where the wisdom does not apply, give
  /// GetPlansFloat's set itself. [set-up; takes the planning lock; allocates the first time] Throws std::bad_alloc.
  MFFTPlans<float> const* GetTunedPlansFloat(int n);
  /// Whether a set's aligned pair came from the built-in wisdom.
  bool IsTuned(MFFTPlans<float> const& plans) noexcept;

  /// Elements of T a transform of size n needs as its work area: n + 2 (n/2 + 1 complex values).
  constexpr int GetScratchCount(int n) noexcept { return n + 2; }
  /// Elements of a work area in which the layer also places its arrays a half and a quarter of a 4 KiB page from the
  /// data and keeps an aligned copy of data off FFTW's alignment: 2n + 2 and 8,320 bytes.
  template<class T>
  constexpr int GetPlacedScratchCount(int n) noexcept
  {
    return 2 * n + 2 + int(8320 / sizeof(T));
  }

  // Every transform takes the caller's work area of `count` elements (at least GetScratchCount(n)); with
  // GetPlacedScratchCount(n) or more the layer places its arrays in it as it sees fit. [any thread, many at once]
  // No allocation.

  /// In place, n real samples into the packed spectrum.
  void Forward(MFFTPlans<float> const& plans, float* data, float* scratch, int count) noexcept;
  void Forward(MFFTPlans<double> const& plans, double* data, double* scratch, int count) noexcept;
  /// In place, a packed spectrum into n real samples times `gain`, which the caller chooses (MFFT passes its
  /// normalisation); the factor is applied while the spectrum is unpacked, with no pass of its own, and a gain of
  /// exactly 1 multiplies nothing.
  void Inverse(MFFTPlans<float> const& plans, float* data, float* scratch, int count, float gain) noexcept;
  void Inverse(MFFTPlans<double> const& plans, double* data, double* scratch, int count, double gain) noexcept;
  /// In place: Forward, each bin times the same bin of the packed spectrum `kernel` (a complex product; the real DC
  /// and Nyquist values times theirs), then Inverse times `gain`: a circular convolution, the same bits as Forward,
  /// the product written out over the packed spectrum and Inverse, with no packing between.
  void ForwardMultiplyInverse(MFFTPlans<float> const& plans, float* data, float const* kernel, float* scratch,
                              int count, float gain) noexcept;
  void ForwardMultiplyInverse(MFFTPlans<double> const& plans, double* data, double const* kernel, double* scratch,
                              int count, double gain) noexcept;

  /// What ForwardProcessInverse runs on the spectrum: FFTW's n/2 + 1 complex values (value 1 and n + 1 are the zero
  /// imaginary parts of DC and Nyquist), changed in place.
  using SpectrumStep = void (*)(float* spectrum, int n, void* context) noexcept;
  /// In place: Forward, `step` on the spectrum, then Inverse times `gain`: the same bits as Forward, the same
  /// operations written out on the packed spectrum (DC at value 0, Nyquist at value 1, bins 1 to n/2 − 1 from value 2
  /// in both layouts) and Inverse, without the passes that unpack and repack the spectrum.
  void ForwardProcessInverse(MFFTPlans<float> const& plans, float* data, SpectrumStep step, void* context,
                             float* scratch, int count, float gain) noexcept;

  /// Out of place, without repacking: n real samples into FFTW's layout of n/2 + 1 complex values in `spectrum`
  /// (n + 2 values: DC at 0, a zero at 1, bins 1 to n/2 − 1 from value 2 as in the packed layout, Nyquist at n, a
  /// zero at n + 1). With both arrays on FFTW's alignment, the same bits as Forward of aligned data, and nothing but
  /// the FFTW plan runs; off it, FFTW's unaligned plan (2–3× slower).
  void ForwardToSpectrum(MFFTPlans<float> const& plans, float const* data, float* spectrum) noexcept;
  void ForwardToSpectrum(MFFTPlans<double> const& plans, double const* data, double* spectrum) noexcept;
  /// Out of place, with no gain: FFTW's layout in `spectrum` (values 1 and n + 1 zero; overwritten meanwhile) into n
  /// real samples in `data`. The straight path has no pass of its own to fuse a gain into, so the caller puts it on
  /// in its own spectrum pass: every value times the gain as its last product gives the bits of Inverse at that
  /// gain (both arrays on FFTW's alignment), as ScaleSpectrum does for a caller without such a pass.
  void InverseFromSpectrum(MFFTPlans<float> const& plans, float* spectrum, float* data) noexcept;
  void InverseFromSpectrum(MFFTPlans<double> const& plans, double* spectrum, double* data) noexcept;
  /// FFTW's layout of n + 2 values times `gain` in place, values 1 and n + 1 set to zero: with InverseFromSpectrum,
  /// the bits of Inverse at that gain. A gain of exactly 1 multiplies nothing.
  void ScaleSpectrum(float* spectrum, int n, float gain) noexcept;
  void ScaleSpectrum(double* spectrum, int n, double gain) noexcept;

  /// The size of a set of plans.
  int GetSize(MFFTPlans<float> const& plans) noexcept;
  int GetSize(MFFTPlans<double> const& plans) noexcept;
}
