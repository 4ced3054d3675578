// The kernels the value model and the parameters use (multiply-then-add and fourth power over floats and doubles,
// the float ramp), every build at 32, 128 and 512 elements beside a plain -O3 loop of the same formula, measured in
// the same run. Every kernel writes an array apart from its input, so repeated runs see the same normal inputs.
#include "MKernelBenchSupport.h"
#include "MValueKernelsPlain.h"
#include "audio/kernels/MKernels.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
  // Sizes both arrays and is also the largest count registered below. A larger Arg would run the
  // kernels past the end of the buffers, so raise this first.
  constexpr int MaxCount = 512;

  template<class T>
  struct Arrays
  {
    std::vector<T> Source;
    std::vector<T> Target;
  };

  // One pair of arrays per element type, shared by all builds and the plain loop, so they all read
  // identical input from the same addresses.
  template<class T>
  Arrays<T>& Data()
  {
    static Arrays<T> arrays = [] {
      std::vector<float> values = MKernelBench::UniformFloats(MaxCount, 0.5f, 1.0f, 3);
      // The double array is widened from the same floats, so both precisions work on equal values.
      return Arrays<T>{std::vector<T>(values.begin(), values.end()), std::vector<T>(MaxCount)};
    }();
    return arrays;
  }

  using Run = void (*)(int);

  // The three entries of `Builds` go by position with BuildNames and BuildLevels. The pointers are
  // plain functions taking only a count, so the lambdas stored here cannot capture and fetch their
  // arrays through Data instead.
  struct Kernel
  {
    char const* Name;
    Run Builds[3];
    Run Plain;
  };

// `call` is a whole argument list in parentheses, which keep its commas together as one macro
// argument. It is pasted behind each function name and refers to the lambda's own `a` and `n`, so
// every build and the plain loop receive the same arguments.
#define FLOAT_KERNELS(stem, T, call, plain)                                                                            \
  {                                                                                                                    \
    #stem, {[](int n) { auto& a = Data<T>(); stem##_Default call; }, [](int n) { auto& a = Data<T>(); stem##_AVX2 call; }, \
            [](int n) { auto& a = Data<T>(); stem##_AVX512 call; }},                                                   \
      [](int n) { auto& a = Data<T>(); MValueKernelsPlain::plain call; }                                               \
  }

  Kernel const kernels[] = {
      FLOAT_KERNELS(MArray_MultiplyThenAdd_Float, float, (a.Target.data(), a.Source.data(), n, 0.999f, 0.0005f),
                    MultiplyThenAddFloat),
      FLOAT_KERNELS(MArray_MultiplyThenAdd_Double, double, (a.Target.data(), a.Source.data(), n, 0.999, 0.0005),
                    MultiplyThenAddDouble),
      FLOAT_KERNELS(MArray_Sqr4_Float, float, (a.Target.data(), a.Source.data(), n), Sqr4Float),
      FLOAT_KERNELS(MArray_Sqr4_Double, double, (a.Target.data(), a.Source.data(), n), Sqr4Double),
      FLOAT_KERNELS(MArray_CopyIncreasing_Float, float, (a.Target.data(), n, 0.0, 1.0 / MaxCount), CopyIncreasingFloat),
  };
#undef FLOAT_KERNELS

  char const* const BuildNames[] = {"Default", "AVX2", "AVX512"};
  // The level is what CanRun is asked about before a build is started. The plain loop is
  // registered with 7, the same as Default.
  int const BuildLevels[] = {7, 8, 9};

  void Measure(benchmark::State& state, Run run, int level)
  {
    // Returns before the timing loop, so a build that cannot run here is never called.
    if (!MKernelBench::CanRun(state, level))
      return;
    int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
      run(n);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  // Registration happens in the initializer of this constant, before main; the 0 itself has no
  // use. It must stay below the tables it reads, since initialization within a file follows the
  // order of definition.
  int const registered = [] {
    for (Kernel const& k : kernels)
    {
      // Names come out as "MArray_Sqr4_Float/AVX2/128". Five kernels with three builds and a plain
      // loop, at three sizes each, make 60 benchmarks. The arguments after Measure are handed to
      // it behind the state.
      for (int b = 0; b < 3; ++b)
        benchmark::RegisterBenchmark((std::string(k.Name) + "/" + BuildNames[b]).c_str(), Measure, k.Builds[b],
                                     BuildLevels[b])
            ->Arg(32)
            ->Arg(128)
            ->Arg(512);
      benchmark::RegisterBenchmark((std::string(k.Name) + "/plain-O3").c_str(), Measure, k.Plain, 7)
          ->Arg(32)
          ->Arg(128)
          ->Arg(512);
    }
    return 0;
  }();
} // namespace
