#pragma once

// FFTW's real transforms in either precision by one name, for the benches that time our FFT paths beside bare FFTW.

#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
  /// Placed: both arrays in one block, the spectrum half a 4 KiB page from the data as the layer places its own,
  /// so the reference's cost does not move with where the heap happens to put two separate arrays (at 256 points
  /// that alone moved the pair by 3–4 %).
  template<class T>
  struct FftwPair
  {
    using F = Fftw<T>;
    enum class Placement
    {
      Separate,
      HalfPage
    };
    int N;
    void* Block = nullptr;
    T* Data;
    typename F::Complex* Spectrum;
    typename F::Plan ForwardPlan;
    typename F::Plan InversePlan;

    explicit FftwPair(int n, unsigned flags = FFTW_ESTIMATE, Placement placement = Placement::Separate)
      : N(n),
        Block(placement == Placement::HalfPage ? F::Malloc(PlacedBytes(n)) : nullptr),
        Data(Block ? PageIn(Block) : static_cast<T*>(F::Malloc(sizeof(T) * std::size_t(n)))),
        Spectrum(Block ? reinterpret_cast<typename F::Complex*>(reinterpret_cast<unsigned char*>(Data) +
                                                                 (DataBytes(n) + 4095) / 4096 * 4096 + 2048)
                       : static_cast<typename F::Complex*>(
                           F::Malloc(sizeof(typename F::Complex) * std::size_t(n / 2 + 1)))),
        ForwardPlan(F::Forward(n, Data, Spectrum, flags)),
        InversePlan(F::Inverse(n, Spectrum, Data, flags))
    {
    }
    ~FftwPair()
    {
      F::Destroy(ForwardPlan);
      F::Destroy(InversePlan);
      if (Block)
        F::Free(Block);
      else
      {
        F::Free(Data);
        F::Free(Spectrum);
      }
    }
    FftwPair(FftwPair const&) = delete;
    FftwPair& operator=(FftwPair const&) = delete;

    void Forward() { F::RunForward(ForwardPlan, Data, Spectrum); }
    void Inverse() { F::RunInverse(InversePlan, Spectrum, Data); }

  private:
    static std::size_t DataBytes(int n) { return sizeof(T) * std::size_t(n); }
    static std::size_t PlacedBytes(int n)
    {
      return 4096 + (DataBytes(n) + 4095) / 4096 * 4096 + 2048 + sizeof(typename F::Complex) * std::size_t(n / 2 + 1);
    }
    static T* PageIn(void* block)
    {
      auto* const bytes = static_cast<unsigned char*>(block);
      return reinterpret_cast<T*>(bytes + (4096 - (reinterpret_cast<std::uintptr_t>(bytes) & 4095)) % 4096);
    }
  };

  /// The floor of an FFT FIR filter: a bare overlap-add of `taps` by FFTW in blocks of F/2 (F = `fftSize`), with
  /// FFTW's aligned arrays, r2c, the complex product with the scale folded in, c2r, the overlap added and the tail
  /// kept. One object is one stream.
  template<class T>
  class FftwOverlapAdd
  {
    using F = Fftw<T>;

  public:
    FftwOverlapAdd(T const* taps, int count, int fftSize)
      : m_size(fftSize),
        m_half(fftSize / 2),
        m_block(static_cast<T*>(F::Malloc(sizeof(T) * std::size_t(fftSize)))),
        m_spectrum(Complex(fftSize / 2 + 1)),
        m_kernel(Complex(fftSize / 2 + 1)),
        m_tail(std::size_t(fftSize / 2), T(0)),
        m_forward(F::Forward(fftSize, m_block, m_spectrum, FFTW_ESTIMATE)),
        m_inverse(F::Inverse(fftSize, m_spectrum, m_block, FFTW_ESTIMATE))
    {
      std::memset(m_block, 0, sizeof(T) * std::size_t(fftSize));
      std::memcpy(m_block, taps, sizeof(T) * std::size_t(count));
      F::RunForward(m_forward, m_block, m_kernel);
    }
    ~FftwOverlapAdd()
    {
      F::Destroy(m_forward);
      F::Destroy(m_inverse);
      F::Free(m_block);
      F::Free(m_spectrum);
      F::Free(m_kernel);
    }
    FftwOverlapAdd(FftwOverlapAdd const&) = delete;
    FftwOverlapAdd& operator=(FftwOverlapAdd const&) = delete;

    int GetHalf() const { return m_half; }

    /// Filters F/2 samples of `in` into `out` (they may be the same array).
    void Block(T const* in, T* out)
    {
      std::memcpy(m_block, in, sizeof(T) * std::size_t(m_half));
      std::memset(m_block + m_half, 0, sizeof(T) * std::size_t(m_half));
      F::RunForward(m_forward, m_block, m_spectrum);
      T const scale = T(1) / T(m_size);
      for (int k = 0; k <= m_half; ++k)
      {
        T re = m_spectrum[k][0] * m_kernel[k][0] - m_spectrum[k][1] * m_kernel[k][1];
        T im = m_spectrum[k][0] * m_kernel[k][1] + m_spectrum[k][1] * m_kernel[k][0];
        m_spectrum[k][0] = re * scale;
        m_spectrum[k][1] = im * scale;
      }
      F::RunInverse(m_inverse, m_spectrum, m_block);
      for (int i = 0; i < m_half; ++i)
        out[i] = m_block[i] + m_tail[std::size_t(i)];
      std::memcpy(m_tail.data(), m_block + m_half, sizeof(T) * std::size_t(m_half));
    }

    /// Filters `count` samples in place, a whole number of blocks of F/2.
    void Filter(T* samples, int count)
    {
      for (int start = 0; start + m_half <= count; start += m_half)
        Block(samples + start, samples + start);
    }

  private:
    static typename F::Complex* Complex(int count)
    {
      return static_cast<typename F::Complex*>(F::Malloc(sizeof(typename F::Complex) * std::size_t(count)));
    }

    int m_size;
    int m_half;
    T* m_block;
    typename F::Complex* m_spectrum;
    typename F::Complex* m_kernel;
    std::vector<T> m_tail;
    typename F::Plan m_forward;
    typename F::Plan m_inverse;
  };
} // namespace MBench
