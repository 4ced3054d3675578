// Modulation operation kernels per build at block sizes the modulation processor uses, beside plain loops of the
// same formulas.
#include "MKernelBenchSupport.h"
#include "audio/kernels/MKernels.h"

#include <algorithm>

using namespace MKernelBench;

namespace
{
  using ConstantKernel = void (*)(float*, int, float, float);
  using PerSampleKernel = void (*)(float*, float const*, int, float);

  // Inputs chosen so that running a kernel over the same buffer millions of times stays finite and normal: tiny
  // add and subtract depths, sources of 1 for the multiply, maximum and minimum settle at the source.
  constexpr float tinyAmount = 1e-6f;

  // Times a kernel whose source is a single value, 0.25, for the whole block. The buffer is filled
  // once before the timed loop and modified in place, so each iteration starts from the previous
  // one's output, and `amount` must keep repeated passes bounded.
  void Constant(benchmark::State& state, ConstantKernel kernel, int level, float amount)
  {
    // A refused level returns before the kernel pointer is called. The plain and Default rows pass
    // level 0.
    if (!CanRun(state, level))
      return;
    int count = static_cast<int>(state.range(0));
    auto values = UniformFloats(static_cast<std::size_t>(count), -1.0f, 1.0f);
    for (auto _ : state)
    {
      // With an amount of 1e-6, one adding pass changes a value by 2.5e-7. From 8 upwards that is
      // less than half a float step, so the sum stops growing however long the run lasts.
      kernel(values.data(), count, 0.25f, amount);
      // Exposing the pointer and clobbering memory make the results count as used, so the compiler
      // cannot drop the writes.
      benchmark::DoNotOptimize(values.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
  }

  // Same scheme with one source value per sample. `sourceLow` is the lower bound of the sources
  // and 1 the upper, so passing 1 pins them all to 1 and the multiply leaves the buffer unchanged.
  void PerSample(benchmark::State& state, PerSampleKernel kernel, int level, float amount, float sourceLow)
  {
    if (!CanRun(state, level))
      return;
    int count = static_cast<int>(state.range(0));
    auto values = UniformFloats(static_cast<std::size_t>(count), -1.0f, 1.0f, 2);
    auto sources = UniformFloats(static_cast<std::size_t>(count), sourceLow, 1.0f, 3);
    for (auto _ : state)
    {
      kernel(values.data(), sources.data(), count, amount);
      benchmark::DoNotOptimize(values.data());
      benchmark::ClobberMemory();
    }
    // Counts samples instead of calls, so the 64 and 256 rows compare as rates.
    state.SetItemsProcessed(state.iterations() * count);
  }

  // The plain loops: the formulas as a caller without the kernels would write them.
  void PlainAdd(float* v, int n, float sv, float a)
  {
    for (int i = 0; i < n; ++i)
      v[i] += a * sv;
  }
  void PlainSub(float* v, int n, float sv, float a)
  {
    for (int i = 0; i < n; ++i)
      v[i] -= a * sv;
  }
  // Moves v towards the larger of the two by the fraction a: -0.75 with source 0.25 and a = 0.5
  // becomes -0.25, then 0 on the next pass. Values above the source stay put.
  void PlainMax(float* v, int n, float sv, float a)
  {
    for (int i = 0; i < n; ++i)
      v[i] = (std::max(sv, v[i]) - v[i]) * a + v[i];
  }
  // The mirror case: 0.75 with source 0.25 and a = 0.5 becomes 0.5.
  void PlainMin(float* v, int n, float sv, float a)
  {
    for (int i = 0; i < n; ++i)
      v[i] = (std::min(sv, v[i]) - v[i]) * a + v[i];
  }
  // a blends from the untouched value at 0 to the full product at 1: v = 0.8, s = 0.5 and a = 0.5
  // give 0.6.
  void PlainVarMul(float* v, float const* s, int n, float a)
  {
    for (int i = 0; i < n; ++i)
      v[i] = (s[i] * v[i] - v[i]) * a + v[i];
  }
  void PlainVarAdd(float* v, float const* s, int n, float a)
  {
    for (int i = 0; i < n; ++i)
      v[i] += s[i] * a;
  }
  void PlainVarSub(float* v, float const* s, int n, float a)
  {
    for (int i = 0; i < n; ++i)
      v[i] -= s[i] * a;
  }
  void PlainVarMax(float* v, float const* s, int n, float a)
  {
    for (int i = 0; i < n; ++i)
      v[i] = (std::max(s[i], v[i]) - v[i]) * a + v[i];
  }
  void PlainVarMin(float* v, float const* s, int n, float a)
  {
    for (int i = 0; i < n; ++i)
      v[i] = (std::min(s[i], v[i]) - v[i]) * a + v[i];
  }
}

// `op` is both pasted into the kernel names and turned into text for the row label, so Add needs
// MModulationOp_Add_Float_Default and its siblings to exist, and its first row is labelled
// Add/PlainLoop.
#define CONSTANT_OP(op, plain, amount)                                                                                 \
  BENCHMARK_CAPTURE(Constant, op/PlainLoop, &plain, 0, amount)->Arg(64)->Arg(256);                                     \
  BENCHMARK_CAPTURE(Constant, op/Default, &MModulationOp_##op##_Float_Default, 0, amount)->Arg(64)->Arg(256);          \
  BENCHMARK_CAPTURE(Constant, op/AVX2, &MModulationOp_##op##_Float_AVX2, 8, amount)->Arg(64)->Arg(256);                \
  BENCHMARK_CAPTURE(Constant, op/AVX512, &MModulationOp_##op##_Float_AVX512, 8, amount)->Arg(64)->Arg(256);

#define PER_SAMPLE_OP(op, plain, amount, sourceLow)                                                                    \
  BENCHMARK_CAPTURE(PerSample, op/PlainLoop, &plain, 0, amount, sourceLow)->Arg(64)->Arg(256);                         \
  BENCHMARK_CAPTURE(PerSample, op/Default, &MModulationOp_##op##_Float_Default, 0, amount, sourceLow)                  \
    ->Arg(64)                                                                                                          \
    ->Arg(256);                                                                                                        \
  BENCHMARK_CAPTURE(PerSample, op/AVX2, &MModulationOp_##op##_Float_AVX2, 8, amount, sourceLow)->Arg(64)->Arg(256);    \
  BENCHMARK_CAPTURE(PerSample, op/AVX512, &MModulationOp_##op##_Float_AVX512, 8, amount, sourceLow)->Arg(64)->Arg(256);

CONSTANT_OP(Add, PlainAdd, tinyAmount)
CONSTANT_OP(Sub, PlainSub, tinyAmount)
CONSTANT_OP(Max, PlainMax, 0.5f)
CONSTANT_OP(Min, PlainMin, 0.5f)
PER_SAMPLE_OP(Var_Mul, PlainVarMul, 0.5f, 1.0f)
PER_SAMPLE_OP(Var_Add, PlainVarAdd, tinyAmount, -1.0f)
PER_SAMPLE_OP(Var_Sub, PlainVarSub, tinyAmount, -1.0f)
PER_SAMPLE_OP(Var_Max, PlainVarMax, 0.5f, -1.0f)
PER_SAMPLE_OP(Var_Min, PlainVarMin, 0.5f, -1.0f)
