// The FFT layer beside its floor, in the same run: MFFT forward + inverse (normalised, N = 256 … 8192, float and
// double) against a bare out-of-place FFTW r2c + c2r pair of the same FFTW_ESTIMATE plans on FFTW's aligned arrays
// (goal: ratio ≥ 0.95). Each size runs with the caller's buffers laid out as real callers lay them:
//   0 member   aligned data, the member work area;
//   1 after    aligned data with the caller's work area right behind it (one scratch block cut in two);
//   2 page     the work area a whole number of 4 KiB pages from the data (4 KiB aliasing);
//   3 page-16  the same, 16 bytes short;
//   4 offset   data 8 bytes off FFTW's alignment, the member work area.
// Items are points. A pair takes 1–80 µs, so a preemption caught in one turn would move a row's total by far more
// than the layer's own cost: "ratio" is of the median batches of turns, "ratio_total" of the plain sums.
#include "MFFTWApi.h"
#include "MReferenceTiming.h"

#include "audio/fft/MFFT.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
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
    MBench::FftwPair<T> bare(n);
    auto const seconds = MBench::TimeInTurnSteady(
      state, [&] { std::memcpy(data, input.data(), bytes); },
      [&] {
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
      },
      [&] { std::memcpy(bare.Data, input.data(), bytes); },
      [&] {
        bare.Forward();
        bare.Inverse();
      });
    MBench::ReportSteadyBeside(state, seconds, 1, "ours_ns", 3, "fftw_ns", double(n), 0.95);
    F::Free(block);
  }

  void Sizes(benchmark::internal::Benchmark* b)
  {
    for (int n = 256; n <= 8192; n *= 2)
      for (int layout = 0; layout < 5; ++layout)
        b->Args({n, layout});
  }
}

BENCHMARK(FFTPairBesideFFTW<float>)->Apply(Sizes);
BENCHMARK(FFTPairBesideFFTW<double>)->Apply(Sizes);
