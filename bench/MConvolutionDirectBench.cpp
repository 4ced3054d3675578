// The direct convolution kernel per build at the caller's block of 128 outputs and 16, 64 and 256 taps, beside the
// plain -O3 loop and FFTW's single-precision r2c/c2r convolution of the same block, in one run. Counters: seconds
// per output sample (per_sample) and the direct sum's 2·n·m floating-point operations per second (flops; for FFTW
// the same count, so the rows compare). The rows AVX2_vs_Default time both builds alternately on the same data and
// print the factor (at least 1.8 expected: the kernel is compute-bound).
#include "MConvolutionDirectPlain.h"
#include "MKernelBenchSupport.h"
#include "audio/kernels/MKernels.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <complex>
#include <fftw3.h>
#include <string>
#include <vector>

namespace
{
  constexpr int BlockLength = 128;

  struct Data
  {
    std::vector<float> history, taps, output;
    int m;
    explicit Data(int m)
        : history(MKernelBench::UniformFloats(static_cast<std::size_t>(m - 1 + BlockLength), -1.0f, 1.0f, 3)),
          taps(MKernelBench::UniformFloats(static_cast<std::size_t>(m), -0.1f, 0.1f, 4)), output(BlockLength, 0.0f),
          m(m)
    {
    }
    float const* x() const { return history.data() + (m - 1); }
  };

  void Count(benchmark::State& state, int m)
  {
    state.SetItemsProcessed(state.iterations() * BlockLength);
    state.counters["per_sample"] =
        benchmark::Counter(BlockLength, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["flops"] = benchmark::Counter(2.0 * BlockLength * m, benchmark::Counter::kIsIterationInvariantRate);
  }

  using Kernel = void (*)(float const*, float*, int, float const*, int);

  void Build(benchmark::State& state, Kernel kernel, int level)
  {
    if (!MKernelBench::CanRun(state, level))
      return;
    int const m = static_cast<int>(state.range(0));
    Data d(m);
    for (auto _ : state)
    {
      kernel(d.x(), d.output.data(), BlockLength, d.taps.data(), m);
      benchmark::DoNotOptimize(d.output.data());
      benchmark::ClobberMemory();
      // Keep the accumulator from growing without bound over millions of calls.
      if (d.output[0] > 1e6f || d.output[0] < -1e6f)
        d.output.assign(BlockLength, 0.0f);
    }
    Count(state, m);
  }

  void Plain(benchmark::State& state)
  {
    Build(state, &MConvolutionDirectPlain::Convolve, 0);
  }

  /// One block by FFT: the history and the block zero-padded to a power of two at least n + m − 1, r2c, a product
  /// with the taps' spectrum (made at set-up, scaled by 1/N), c2r, and the n valid samples added to the output.
  void Fftw(benchmark::State& state)
  {
    int const m = static_cast<int>(state.range(0));
    int size = 1;
    while (size < BlockLength + m - 1)
      size *= 2;
    Data d(m);
    int const bins = size / 2 + 1;
    float* time = fftwf_alloc_real(static_cast<std::size_t>(size));
    fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(bins));
    fftwf_complex* tapSpectrum = fftwf_alloc_complex(static_cast<std::size_t>(bins));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, time, spectrum, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(size, spectrum, time, FFTW_MEASURE);
    std::fill(time, time + size, 0.0f);
    std::copy(d.taps.begin(), d.taps.end(), time);
    fftwf_execute(forward);
    float const scale = 1.0f / float(size);
    for (int k = 0; k < bins; ++k)
    {
      tapSpectrum[k][0] = spectrum[k][0] * scale;
      tapSpectrum[k][1] = spectrum[k][1] * scale;
    }
    int const span = BlockLength + m - 1;
    for (auto _ : state)
    {
      std::copy(d.history.begin(), d.history.begin() + span, time);
      std::fill(time + span, time + size, 0.0f);
      fftwf_execute(forward);
      for (int k = 0; k < bins; ++k)
      {
        float const re = spectrum[k][0] * tapSpectrum[k][0] - spectrum[k][1] * tapSpectrum[k][1];
        float const im = spectrum[k][0] * tapSpectrum[k][1] + spectrum[k][1] * tapSpectrum[k][0];
        spectrum[k][0] = re;
        spectrum[k][1] = im;
      }
      fftwf_execute(inverse);
      for (int t = 0; t < BlockLength; ++t)
        d.output[t] += time[m - 1 + t];
      benchmark::DoNotOptimize(d.output.data());
      benchmark::ClobberMemory();
      if (d.output[0] > 1e6f || d.output[0] < -1e6f)
        d.output.assign(BlockLength, 0.0f);
    }
    Count(state, m);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(time);
    fftwf_free(spectrum);
    fftwf_free(tapSpectrum);
  }

  /// Both builds in turn on the same data, batches of calls timed alternately: the factor AVX2 over Default.
  void AvxOverDefault(benchmark::State& state)
  {
    if (!MKernelBench::CanRun(state, 8))
      return;
    int const m = static_cast<int>(state.range(0));
    Data d(m);
    using Clock = std::chrono::steady_clock;
    Clock::duration defaultTime{}, avx2Time{};
    constexpr int Batch = 64;
    for (auto _ : state)
    {
      Clock::time_point const start = Clock::now();
      for (int k = 0; k < Batch; ++k)
      {
        MConvolutionDirect_Default(d.x(), d.output.data(), BlockLength, d.taps.data(), m);
        benchmark::ClobberMemory();
      }
      Clock::time_point const middle = Clock::now();
      for (int k = 0; k < Batch; ++k)
      {
        MConvolutionDirect_AVX2(d.x(), d.output.data(), BlockLength, d.taps.data(), m);
        benchmark::ClobberMemory();
      }
      Clock::time_point const end = Clock::now();
      defaultTime += middle - start;
      avx2Time += end - middle;
      d.output.assign(BlockLength, 0.0f);
    }
    state.counters["AVX2_speedup"] = double(defaultTime.count()) / double(avx2Time.count());
  }

  int Register()
  {
    struct Row
    {
      char const* name;
      void (*run)(benchmark::State&);
    };
    static Row const rows[] = {
        {"MConvolutionDirect/Default", [](benchmark::State& s) { Build(s, &MConvolutionDirect_Default, 0); }},
        {"MConvolutionDirect/AVX2", [](benchmark::State& s) { Build(s, &MConvolutionDirect_AVX2, 8); }},
        {"MConvolutionDirect/AVX512", [](benchmark::State& s) { Build(s, &MConvolutionDirect_AVX512, 8); }},
        {"MConvolutionDirect/plain-O3", &Plain},
        {"MConvolutionDirect/FFTW-r2c-c2r", &Fftw},
        {"MConvolutionDirect/AVX2_vs_Default", &AvxOverDefault},
    };
    for (Row const& row : rows)
      benchmark::RegisterBenchmark(row.name, row.run)->ArgName("m")->Arg(16)->Arg(64)->Arg(256);
    return 0;
  }
  int const registered = Register();
} // namespace
