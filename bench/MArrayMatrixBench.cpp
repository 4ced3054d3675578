// Moving average per window width beside a direct window sum (its cost must stay flat in the width), the slope
// beside a plain loop of the same arithmetic, and the matrix product per build beside the textbook triple loop.
#include "MKernelBenchSupport.h"
#include "audio/kernels/MKernels.h"

#include <algorithm>

using namespace MKernelBench;

namespace
{
  // Fixed array length, so only the window argument changes the work between runs of the two
  // averaging benchmarks.
  constexpr int bins = 1024;

  void MovingAverage(benchmark::State& state)
  {
    int window = static_cast<int>(state.range(0));
    auto src = UniformFloats(bins, 0.0f, 1.0f);
    std::vector<float> dst(bins);
    for (auto _ : state)
    {
      MArray_MovingAverage_FloatPtr(dst.data(), src.data(), bins, window, 1);
      benchmark::DoNotOptimize(dst.data());
      // Together with DoNotOptimize this makes the compiler treat dst as observed, so the writes
      // cannot be dropped as unused.
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bins);
  }

  void DirectWindowSum(benchmark::State& state)
  {
    int window = static_cast<int>(state.range(0));
    // The window covers bins i - lo to i + hi - 1. Width 8 gives 4 and 4, so bins i - 4 to i + 3;
    // width 1 gives 0 and 1, so bin i alone.
    int lo = window / 2, hi = window - lo;
    auto src = UniformFloats(bins, 0.0f, 1.0f);
    std::vector<float> dst(bins);
    // The divisor stays the full width at the edges too: with width 8, bin 0 sums only bins 0 to 3
    // but is still divided by 8.
    float scale = 1.0f / static_cast<float>(window);
    for (auto _ : state)
    {
      for (int i = 0; i < bins; ++i)
      {
        float sum = 0.0f;
        // Clamping both ends keeps the reads inside src. The cost of the sum grows with the
        // window, which is the contrast to the kernel.
        for (int k = std::max(0, i - lo); k < std::min(bins, i + hi); ++k)
          sum += src[k];
        dst[i] = std::max(sum * scale, 0.0f);
      }
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bins);
  }

  void SlopeLog(benchmark::State& state)
  {
    auto values = UniformFloats(bins, 0.0f, 1.0f);
    for (auto _ : state)
    {
      // Ratio and its inverse alternate, so the bins stay where they are.
      MArray_SlopeLog_FloatPtr(values.data(), values.data(), bins, 1.0001);
      MArray_SlopeLog_FloatPtr(values.data(), values.data(), bins, 1.0 / 1.0001);
      benchmark::DoNotOptimize(values.data());
      benchmark::ClobberMemory();
    }
    // Each iteration makes two passes over the bins, hence the factor 2.
    state.SetItemsProcessed(state.iterations() * bins * 2);
  }

  // The reference: the same powers by repeated double multiplication in a plain loop at -O3.
  void PlainSlopeLog(float* dst, float const* src, int count, double ratio)
  {
    // Starting at 1 leaves bin 0 unchanged; a ratio of 2 would scale the bins by 1, 2, 4 and so
    // on.
    double gain = 1.0;
    for (int i = 0; i < count; ++i)
    {
      dst[i] = static_cast<float>(static_cast<double>(src[i]) * gain);
      // Each gain depends on the one before, so this recurrence ties every step of the loop to its
      // predecessor.
      gain *= ratio;
    }
  }

  // Uses the same ratio pair, in-place calls and item count as SlopeLog, so the two rates compare
  // directly.
  void SlopeLogPlainLoop(benchmark::State& state)
  {
    auto values = UniformFloats(bins, 0.0f, 1.0f);
    for (auto _ : state)
    {
      PlainSlopeLog(values.data(), values.data(), bins, 1.0001);
      PlainSlopeLog(values.data(), values.data(), bins, 1.0 / 1.0001);
      benchmark::DoNotOptimize(values.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bins * 2);
  }

  void MatrixMultiply(benchmark::State& state, void (*kernel)(float*, float const*, float const*, int), int level)
  {
    // Must come first: it returns before a kernel is called that this run cannot execute.
    if (!CanRun(state, level))
      return;
    int size = static_cast<int>(state.range(0));
    auto a = UniformFloats(static_cast<std::size_t>(size * size), -1.0f, 1.0f, 1);
    auto b = UniformFloats(static_cast<std::size_t>(size * size), -1.0f, 1.0f, 2);
    std::vector<float> r(a.size());
    for (auto _ : state)
    {
      kernel(r.data(), a.data(), b.data(), size);
      benchmark::DoNotOptimize(r.data());
      benchmark::ClobberMemory();
    }
    // An item is one multiply-add of the textbook product, 64 * 64 * 64 = 262144 per call at size
    // 64, whichever kernel runs.
    state.SetItemsProcessed(state.iterations() * size * size * size);
  }

  // Matrices are row-major: a is read along a row, b down a column with stride n. The result must
  // not overlap a or b, since their elements are still read after r has been partly written.
  void PlainTripleLoop(float* r, float const* a, float const* b, int n)
  {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
      {
        float sum = 0.0f;
        for (int k = 0; k < n; ++k)
          sum += a[i * n + k] * b[k * n + j];
        r[i * n + j] = sum;
      }
  }
}

BENCHMARK(MovingAverage)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(DirectWindowSum)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(SlopeLog);
BENCHMARK(SlopeLogPlainLoop);
// Shares its signature with the kernels, so the plain loop runs through the same harness and
// sizes.
BENCHMARK_CAPTURE(MatrixMultiply, PlainLoop, &PlainTripleLoop, 0)->Arg(8)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(MatrixMultiply, Default, &MArray_MatrixMultiply_Float_Default, 0)->Arg(8)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(MatrixMultiply, AVX2, &MArray_MatrixMultiply_Float_AVX2, 8)->Arg(8)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(MatrixMultiply, AVX512, &MArray_MatrixMultiply_Float_AVX512, 8)->Arg(8)->Arg(32)->Arg(64);
