// Cubic stretch and spectral tilt per kernel build, beside plain loops of the same formulas.
#include "MKernelBenchSupport.h"
#include "audio/kernels/MKernels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
  using StretchFn = void (*)(float*, int, float const*, int, double, double);
  using SlopeFn = void (*)(float*, float const*, int, double, double);

  // Benchmarks receive an index into this table, because their arguments are integers.
  double const steps[] = {1.0, 0.5, 1.37};

  // The pointer src refers into the object's own storage, so a copy would still point at the
  // original's samples.
  struct Source
  {
    std::vector<float> storage;
    float const* src;
    int srcCount;

    // Two input samples per output plus 16 is enough for the largest step: 4096 outputs at 1.37
    // end near position 5611, and the storage holds 8208.
    explicit Source(int outputs) : storage(outputs * 2 + 16)
    {
      for (std::size_t i = 0; i < storage.size(); ++i)
        storage[i] = float(std::sin(0.01 * double(i)));
      // Starting one element in makes src[-1] readable, which the interpolation needs at position
      // 0.
      src = storage.data() + 1;
      // Leaves two readable samples after the counted ones. For 256 outputs the storage has 528
      // floats and srcCount is 525, so src[-1] to src[526] are valid.
      srcCount = int(storage.size()) - 3;
    }
  };

  void Stretch(benchmark::State& state, StretchFn f, int level)
  {
    if (!MKernelBench::CanRun(state, level))
      return;
    int outputs = int(state.range(0));
    double step = steps[state.range(1)];
    Source source(outputs);
    std::vector<float> dst(outputs);
    for (auto _ : state)
    {
      f(dst.data(), outputs, source.src, source.srcCount, 0.25, step);
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * outputs);
  }

  /// The reference: Catmull-Rom at a double position, as a plain loop.
  void PlainCatmullRom(benchmark::State& state)
  {
    int outputs = int(state.range(0));
    double step = steps[state.range(1)];
    Source source(outputs);
    std::vector<float> dst(outputs);
    for (auto _ : state)
    {
      double position = 0.25;
      for (int k = 0; k < outputs; ++k, position += step)
      {
        // Truncation equals floor here because the position never goes negative; t is then the
        // fraction between p[0] and p[1].
        int i = int(position);
        float t = float(position - i);
        float const* p = source.src + i;
        float ym1 = p[-1], y0 = p[0], y1 = p[1], y2 = p[2];
        float c3 = (y2 - ym1) + 3.0f * (y0 - y1);
        float c2 = (ym1 + 2.0f * y1) - 0.5f * (5.0f * y0 + y2);
        // At t = 0 this yields y0 and at t = 1 it yields y1, so neighbouring segments join. For
        // samples 0, 1, 2, 3 both c2 and c3 are 0 and the result is 1 + t.
        dst[k] = y0 + t * (0.5f * (y1 - ym1) + t * (c2 + 0.5f * t * c3));
      }
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * outputs);
  }

  constexpr int bins = 1024;

  void Slope(benchmark::State& state, SlopeFn f, int level)
  {
    if (!MKernelBench::CanRun(state, level))
      return;
    std::vector<float> spectrum(bins, 0.5f);
    for (auto _ : state)
    {
      // Source and destination are the same array, so each iteration continues from the spectrum
      // the last one left.
      f(spectrum.data(), spectrum.data(), bins, 1e-3, 48000.0);
      benchmark::DoNotOptimize(spectrum.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bins);
  }

  /// The reference: the same gain through powf, as a plain loop.
  void PlainPowSlope(benchmark::State& state)
  {
    std::vector<float> spectrum(bins, 0.5f);
    float k = float(1e-3 * 0.16609640474436813);
    for (auto _ : state)
    {
      for (int j = 0; j < bins; ++j)
      {
        // Works out as 1.171875 * j, so only bin 0 falls below 1. The clamp below turns its base
        // into 1, which leaves that bin unchanged.
        float p = float(j * 48000.0 / (40.0 * bins));
        spectrum[j] *= powf(p > 1.0f ? p : 1.0f, k);
      }
      benchmark::DoNotOptimize(spectrum.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bins);
  }

  // Gives six runs: two output counts times three step indices. The bound 3 must stay within the
  // length of steps.
  void StretchArgs(benchmark::internal::Benchmark* b)
  {
    b->ArgNames({"outputs", "step"});
    for (int outputs : {256, 4096})
      for (int step = 0; step < 3; ++step)
        b->Args({outputs, step});
  }
}

// Step index 0, 1, 2 = 1.0 (contiguous), 0.5, 1.37 (gathered).
BENCHMARK_CAPTURE(Stretch, Default, &MArrayStretch_CubicFast_Default, 0)->Apply(StretchArgs);
BENCHMARK_CAPTURE(Stretch, AVX2, &MArrayStretch_CubicFast_AVX2, 8)->Apply(StretchArgs);
BENCHMARK_CAPTURE(Stretch, AVX512, &MArrayStretch_CubicFast_AVX512, 8)->Apply(StretchArgs);
// The same argument list as the kernels gives each kernel row a plain counterpart.
BENCHMARK(PlainCatmullRom)->Apply(StretchArgs);

// No arguments are applied, as the length is fixed by bins.
BENCHMARK_CAPTURE(Slope, Default, &MArray_SlopeFFT_Default, 0);
BENCHMARK_CAPTURE(Slope, AVX2, &MArray_SlopeFFT_AVX2, 8);
BENCHMARK_CAPTURE(Slope, AVX512, &MArray_SlopeFFT_AVX512, 8);
BENCHMARK(PlainPowSlope);
