#pragma once

// FFTW's real transforms in either precision by one name, for the benches that time our FFT paths beside bare FFTW.

#include <fftw3.h>

#include <cstddef>

namespace MBench
{
  template<class T>
  struct Fftw;

  template<>
  struct Fftw<float>
  {
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static Plan Forward(int n, float* in, Complex* out, unsigned flags) { return fftwf_plan_dft_r2c_1d(n, in, out, flags); }
    static Plan Inverse(int n, Complex* in, float* out, unsigned flags) { return fftwf_plan_dft_c2r_1d(n, in, out, flags); }
    static void RunForward(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
    static void RunInverse(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
    static void Destroy(Plan p) { fftwf_destroy_plan(p); }
    static void* Malloc(std::size_t bytes) { return fftwf_malloc(bytes); }
    static void Free(void* p) { fftwf_free(p); }
  };

  template<>
  struct Fftw<double>
  {
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static Plan Forward(int n, double* in, Complex* out, unsigned flags) { return fftw_plan_dft_r2c_1d(n, in, out, flags); }
    static Plan Inverse(int n, Complex* in, double* out, unsigned flags) { return fftw_plan_dft_c2r_1d(n, in, out, flags); }
    static void RunForward(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
    static void RunInverse(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
    static void Destroy(Plan p) { fftw_destroy_plan(p); }
    static void* Malloc(std::size_t bytes) { return fftw_malloc(bytes); }
    static void Free(void* p) { fftw_free(p); }
  };

  /// A bare out-of-place r2c + c2r pair of FFTW_ESTIMATE plans (as the FFT layer makes) on FFTW's aligned arrays.
  template<class T>
  struct FftwPair
  {
    using F = Fftw<T>;
    int N;
    T* Data;
    typename F::Complex* Spectrum;
    typename F::Plan ForwardPlan;
    typename F::Plan InversePlan;

    explicit FftwPair(int n, unsigned flags = FFTW_ESTIMATE)
      : N(n),
        Data(static_cast<T*>(F::Malloc(sizeof(T) * std::size_t(n)))),
        Spectrum(static_cast<typename F::Complex*>(F::Malloc(sizeof(typename F::Complex) * std::size_t(n / 2 + 1)))),
        ForwardPlan(F::Forward(n, Data, Spectrum, flags)),
        InversePlan(F::Inverse(n, Spectrum, Data, flags))
    {
    }
    ~FftwPair()
    {
      F::Destroy(ForwardPlan);
      F::Destroy(InversePlan);
      F::Free(Data);
      F::Free(Spectrum);
    }
    FftwPair(FftwPair const&) = delete;
    FftwPair& operator=(FftwPair const&) = delete;

    void Forward() { F::RunForward(ForwardPlan, Data, Spectrum); }
    void Inverse() { F::RunInverse(InversePlan, Spectrum, Data); }
  };
} // namespace MBench
