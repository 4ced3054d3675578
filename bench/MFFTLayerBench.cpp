// The FFT layer beside its floor, in the same run: MFFT forward + inverse (normalised, N = 256 … 8192, float and
// double) against the bare out-of-place r2c + c2r FFTW pair on FFTW's own aligned arrays (its spectrum half a page
// from its data, as the layer places its own), no copies and no normalisation (goal: ratio ≥ 0.95). Beside it, "ratio_careful" is against what a careful caller of FFTW does for
// the same work with the same arrays: MFFT's arrays hold n values (the packed spectrum between the two calls) and
// FFTW's r2c/c2r layout needs n + 2, so that caller copies the forward's output into the array and copies the
// inverse's input out of it with the 1/N folded into that copy; data off FFTW's alignment goes through an aligned
// copy each way (FFTW's unaligned plans run 2–3× slower). It runs the same FFTW_ESTIMATE plans on the same data
// array, in the caller's work area where the layout gives one and else in its own arrays a quarter or half of a
// 4 KiB page from the data and from each other, and is checked to give MFFT's bits.
// Each size runs with the caller's buffers laid out as real callers lay them:
//   0 member   aligned data, the member work area;
//   1 after    aligned data with the caller's work area right behind it (one scratch block cut in two);
//   2 page     the work area a whole number of 4 KiB pages from the data (4 KiB aliasing);
//   3 page-16  the same, 16 bytes short;
//   4 offset   data 8 bytes off FFTW's alignment, the member work area.
// Items are points. A pair takes 1–80 µs, so a preemption caught in one turn would move a row's total by far more
// than the layer's own cost: "ratio" is of the median batches of turns, "ratio_total" of the plain sums.
//
// StraightPairBesideFFTW: the straight path (MFFT::ForwardToSpectrum + InverseFromSpectrum, the caller keeping
// FFTW's layout of n + 2 values between the calls) beside the same bare pair. The straight path applies no gain, as
// the bare plan applies none: "ratio" compares the two unnormalised pairs. A caller folds the gain into its own
// spectrum pass; one without such a pass runs MFFT::ScaleSpectrum, and "ratio_normalised" is the bare pair over that
// normalised pair, "ratio_normalised_like" the bare pair with a plain scaling loop of its own over it. Both arrays
// sit on FFTW's alignment, where the straight path is meant to run (data off it takes the packed path above):
//   0 apart    data and spectrum in separate allocations;
//   1 page     the spectrum a whole number of 4 KiB pages from the data (4 KiB aliasing);
//   2 page-16  the same, 16 bytes short.
// Checked before timing: the unnormalised pair gives the bare pair's bits, the normalised one MFFT's packed bits.
#include "MFFTWApi.h"
#include "MReferenceTiming.h"

#include "audio/fft/MFFT.h"
#include "platform/accelerate/MElementwiseClones.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
  // The inverse's input times the gain in FFTW's layout (the Nyquist value moved from 1 to n), in one loop built for
  // AVX2 where the processor has it, as the layer's own copy is.
  template<class T>
  [[gnu::always_inline]] inline void ScaledIntoSpectrumBody(T const* data, T* work, int n, T gain)
  {
    for (int i = 0; i < n; ++i)
      work[i] = data[i] * gain;
    work[n] = work[1];
    work[1] = work[n + 1] = 0;
  }
  VH_ELEMENTWISE_CLONES void ScaledIntoSpectrum(float const* data, float* work, int n, float gain)
  {
    ScaledIntoSpectrumBody(data, work, n, gain);
  }
  VH_ELEMENTWISE_CLONES void ScaledIntoSpectrum(double const* data, double* work, int n, double gain)
  {
    ScaledIntoSpectrumBody(data, work, n, gain);
  }

  // The careful caller above: its plans, and its own work area and aligned copy (used where the layout gives no work
  // area, and for data off the alignment).
  template<class T>
  class CarefulPair
  {
    using F = MBench::Fftw<T>;

  public:
    explicit CarefulPair(int n)
      : m_n(n),
        m_gain(T(1) / T(n)),
        m_block(static_cast<unsigned char*>(F::Malloc(2 * Bytes(n) + 4 * 4096))),
        m_pair(n)
    {
      unsigned char* const page = m_block + (4096 - (reinterpret_cast<std::uintptr_t>(m_block) & 4095)) % 4096;
      // For data that starts on a page (or 8 bytes past it): the work area half a page from it, the copy a quarter
      // page from both.
      m_work = reinterpret_cast<T*>(page + 2048);
      m_copy = reinterpret_cast<T*>(page + (2048 + Bytes(n) + 4095) / 4096 * 4096 + 1024);
    }
    ~CarefulPair() { F::Free(m_block); }
    CarefulPair(CarefulPair const&) = delete;
    CarefulPair& operator=(CarefulPair const&) = delete;

    T* OwnWork() const { return m_work; }

    void Forward(T* data, T* work)
    {
      T* source = data;
      if (Misaligned(data))
      {
        std::memcpy(m_copy, data, sizeof(T) * std::size_t(m_n));
        source = m_copy;
      }
      F::RunForward(m_pair.ForwardPlan, source, Spectrum(work));
      data[0] = work[0];
      data[1] = work[m_n];
      std::memcpy(data + 2, work + 2, sizeof(T) * std::size_t(m_n - 2));
    }

    void Inverse(T* data, T* work)
    {
      int const n = m_n;
      ScaledIntoSpectrum(data, work, n, m_gain);
      bool const misaligned = Misaligned(data);
      F::RunInverse(m_pair.InversePlan, Spectrum(work), misaligned ? m_copy : data);
      if (misaligned)
        std::memcpy(data, m_copy, sizeof(T) * std::size_t(n));
    }

  private:
    static std::size_t Bytes(int n) { return sizeof(T) * std::size_t(n + 2); }
    static bool Misaligned(T const* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15) != 0; }
    static typename F::Complex* Spectrum(T* work) { return reinterpret_cast<typename F::Complex*>(work); }

    int m_n;
    T m_gain;
    unsigned char* m_block;
    T* m_work = nullptr;
    T* m_copy = nullptr;
    MBench::FftwPair<T> m_pair; // its plans, made on FFTW's aligned arrays
  };

  template<class T>
  std::vector<T> Noise(int n)
  {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> v(static_cast<std::size_t>(n));
    for (T& x : v)
      x = T(dist(random));
    return v;
  }

  template<class T>
  void FFTPairBesideFFTW(benchmark::State& state)
  {
    using F = MBench::Fftw<T>;
    int const n = int(state.range(0));
    int const layout = int(state.range(1));
    static char const* const Names[] = {"member", "after", "page", "page-16", "offset"};
    state.SetLabel(Names[layout]);

    MFFT<T> fft;
    fft.SetSize(n);
    std::size_t const bytes = sizeof(T) * std::size_t(n);
    std::size_t const pages = (bytes + sizeof(T) * std::size_t(fft.GetScratchCount()) + 4095) / 4096 + 1;
    auto* block = static_cast<unsigned char*>(F::Malloc(pages * 4096 + 8192));
    // FFTW's allocator aligns to at least 16 bytes; start on a page so the distances below are exact.
    unsigned char* base = block + (4096 - (reinterpret_cast<std::uintptr_t>(block) & 4095)) % 4096;
    T* data = reinterpret_cast<T*>(base + (layout == 4 ? 8 : 0));
    T* scratch = nullptr;
    // Whole pages past the data's end with 16 bytes to spare, so the work area 16 bytes short of them does not
    // overlap the data (as it would for data of whole pages).
    std::size_t const pageDistance = (bytes + 16 + 4095) / 4096 * 4096;
    if (layout == 1)
      scratch = data + n;
    else if (layout == 2)
      scratch = reinterpret_cast<T*>(base + pageDistance);
    else if (layout == 3)
      scratch = reinterpret_cast<T*>(base + pageDistance - 16);

    std::vector<T> const input = Noise<T>(n);
    CarefulPair<T> careful(n);
    T* const carefulWork = scratch ? scratch : careful.OwnWork();
    MBench::FftwPair<T> bare(n, FFTW_ESTIMATE, MBench::FftwPair<T>::Placement::HalfPage);
    auto const ourPair = [&] {
      if (scratch)
      {
        fft.Forward(data, scratch);
        fft.Inverse(data, scratch);
      }
      else
      {
        fft.Forward(data);
        fft.Inverse(data);
      }
    };
    // The reference does the same work: the same plans and products, so the same bits.
    std::vector<T> ours(input);
    std::memcpy(data, input.data(), bytes);
    ourPair();
    std::memcpy(ours.data(), data, bytes);
    std::memcpy(data, input.data(), bytes);
    careful.Forward(data, carefulWork);
    careful.Inverse(data, carefulWork);
    if (std::memcmp(ours.data(), data, bytes) != 0)
    {
      state.SkipWithError("the careful caller's pair gives other bits than MFFT's");
      F::Free(block);
      return;
    }
    auto const seconds = MBench::TimeInTurnSteady(
      state, [&] { std::memcpy(data, input.data(), bytes); }, ourPair,
      [&] { std::memcpy(data, input.data(), bytes); },
      [&] {
        careful.Forward(data, carefulWork);
        careful.Inverse(data, carefulWork);
      },
      [&] { std::memcpy(bare.Data, input.data(), bytes); },
      [&] {
        bare.Forward();
        bare.Inverse();
      });
    MBench::ReportSteadyBeside(state, seconds, 1, "ours_ns", 5, "fftw_ns", double(n), 0.95);
    state.counters["careful_ns"] = seconds.Median[3] / double(state.iterations()) / double(n) * 1e9;
    state.counters["ratio_careful"] = seconds.Median[3] / seconds.Median[1];
    F::Free(block);
  }

  // A plain loop a caller of the bare plan would write for the 1/N: every value of FFTW's layout times the gain.
  template<class T>
  [[gnu::noinline]] void ScaleLoop(T* spectrum, int count, T gain)
  {
    for (int i = 0; i < count; ++i)
      spectrum[i] *= gain;
  }

  template<class T>
  void StraightPairBesideFFTW(benchmark::State& state)
  {
    using F = MBench::Fftw<T>;
    int const n = int(state.range(0));
    int const layout = int(state.range(1));
    static char const* const Names[] = {"apart", "page", "page-16"};
    state.SetLabel(Names[layout]);

    MFFT<T> fft;
    fft.SetSize(n);
    std::size_t const bytes = sizeof(T) * std::size_t(n);
    std::size_t const spectrumBytes = sizeof(T) * std::size_t(n + 2);
    std::size_t const pageDistance = (bytes + 16 + 4095) / 4096 * 4096;
    auto* block = static_cast<unsigned char*>(F::Malloc(pageDistance + spectrumBytes + 2 * 4096));
    unsigned char* base = block + (4096 - (reinterpret_cast<std::uintptr_t>(block) & 4095)) % 4096;
    auto* apart = static_cast<T*>(F::Malloc(spectrumBytes));
    T* const data = reinterpret_cast<T*>(base);
    T* spectrum = apart;
    if (layout == 1)
      spectrum = reinterpret_cast<T*>(base + pageDistance);
    else if (layout == 2)
      spectrum = reinterpret_cast<T*>(base + pageDistance - 16);

    std::vector<T> const input = Noise<T>(n);
    MBench::FftwPair<T> bare(n, FFTW_ESTIMATE, MBench::FftwPair<T>::Placement::HalfPage);
    T const gain = fft.GetAppliedGain();
    auto* const bareSpectrum = reinterpret_cast<T*>(bare.Spectrum);
    auto const straight = [&] {
      fft.ForwardToSpectrum(data, spectrum);
      fft.InverseFromSpectrum(spectrum, data);
    };
    auto const normalised = [&] {
      fft.ForwardToSpectrum(data, spectrum);
      fft.ScaleSpectrum(spectrum);
      fft.InverseFromSpectrum(spectrum, data);
    };
    auto const barePair = [&] {
      bare.Forward();
      bare.Inverse();
    };
    auto const bareScaled = [&] {
      bare.Forward();
      ScaleLoop(bareSpectrum, n + 2, gain);
      bare.Inverse();
    };
    auto const ourReset = [&] { std::memcpy(data, input.data(), bytes); };
    auto const bareReset = [&] { std::memcpy(bare.Data, input.data(), bytes); };

    // The same work as the references: the bare pair's bits unnormalised, MFFT's packed bits normalised.
    std::vector<T> packed(input);
    fft.Forward(packed.data());
    fft.Inverse(packed.data());
    ourReset();
    normalised();
    bool same = std::memcmp(packed.data(), data, bytes) == 0;
    ourReset();
    straight();
    bareReset();
    barePair();
    same = same && std::memcmp(bare.Data, data, bytes) == 0;
    if (!same)
    {
      state.SkipWithError("the straight path gives other bits than its references");
      F::Free(apart);
      F::Free(block);
      return;
    }
    auto const seconds =
      MBench::TimeInTurnSteady(state, ourReset, straight, ourReset, normalised, bareReset, barePair, bareReset, bareScaled);
    MBench::ReportSteadyBeside(state, seconds, 1, "straight_ns", 5, "fftw_ns", double(n), 0.95);
    double const perPoint = 1e9 / double(state.iterations()) / double(n);
    state.counters["normalised_ns"] = seconds.Median[3] * perPoint;
    state.counters["fftw_scaled_ns"] = seconds.Median[7] * perPoint;
    state.counters["ratio_normalised"] = seconds.Median[5] / seconds.Median[3];
    state.counters["ratio_normalised_like"] = seconds.Median[7] / seconds.Median[3];
    F::Free(apart);
    F::Free(block);
  }

  void Sizes(benchmark::internal::Benchmark* b)
  {
    for (int n = 256; n <= 8192; n *= 2)
      for (int layout = 0; layout < 5; ++layout)
        b->Args({n, layout});
  }

  void StraightSizes(benchmark::internal::Benchmark* b)
  {
    for (int n = 256; n <= 8192; n *= 2)
      for (int layout = 0; layout < 3; ++layout)
        b->Args({n, layout});
  }
}

BENCHMARK(FFTPairBesideFFTW<float>)->Apply(Sizes);
BENCHMARK(FFTPairBesideFFTW<double>)->Apply(Sizes);
BENCHMARK(StraightPairBesideFFTW<float>)->Apply(StraightSizes);
BENCHMARK(StraightPairBesideFFTW<double>)->Apply(StraightSizes);
