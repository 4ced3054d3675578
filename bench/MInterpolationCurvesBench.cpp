// The curve kernels per build, both forms, float and double, at 64, 256 and 4096 samples, beside a plain -O3 double
// Horner loop and a plain powf loop. Rows <curve>/AVX2_vs_Default time both builds alternately on the same data
// (all four kernels of the curve) and print the factor: at least 1.8 expected for every curve but the double
// exponential, which makes the same library calls in every build and is printed only.
#include "MInterpolationCurvesPlain.h"
#include "MKernelBenchSupport.h"
#include "audio/envelopes/MInterpolation.h"
#include "audio/kernels/MKernels.h"
#include "kernel/containers/MVector2D.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace
{
  using P = MVector2DT<double>;

  // Holds one fitted record per curve, so that every build and form evaluates the same
  // coefficients. The quadratic takes its coefficients directly, while the constructor fits the
  // others between the same two end points.
  struct Records
  {
    MInterpolation::Quadratic quadratic{0.1, -0.3, 0.7};
    MInterpolation::Cubic cubic{};
    MInterpolation::BezierQuadratic bezier{};
    MInterpolation::FourthOrder fourth{};
    MInterpolation::DoubleFourthOrder doubleFourth{};
    MInterpolation::Exponential exponential{};
    MInterpolation::DoubleExponential doubleExponential{};
    Records()
    {
      // The ends at 0.1 and 0.9 match the range that Positions draws from and the running forms
      // step through, so the kernels are timed between the end points.
      P const a(0.1, 0.2), b(0.9, 0.85);
      cubic.InitializeByDerivatives(a, 1.3, b, -0.4);
      bezier.Initialize(a, P(0.35, 0.95), b);
      fourth.Initialize(a, b, 0.55);
      doubleFourth.Initialize(a, b, 0.55);
      exponential.Initialize(a, b, 0.55);
      doubleExponential.Initialize(a, b, 0.55);
    }
  };
  Records const records;

  /// The four kernels of one curve in one build (running forms empty for the two-halved curves).
  struct Kernels
  {
    // CURVE and SPLIT fill these four members by position, so their order must stay: running
    // float, running double, indexed float, indexed double.
    std::function<void(float*, double, double, int)> increasingFloat;
    std::function<void(double*, double, double, int)> increasingDouble;
    std::function<void(float*, float const*, int)> indicesFloat;
    std::function<void(double*, double const*, int)> indicesDouble;
  };

// Expands to two initializers with a comma between them, so it fits only inside a braced list. The
// suffix is pasted onto the kernel's name: Cubic with _AVX2 calls
// MInterpolation_Cubic_GetIncreasing_Float_AVX2. The lambdas need no capture because the records
// have static storage.
#define RUNNING(Record, field, Suffix)                                                                                 \
  [](float* o, double s, double d, int n) { MInterpolation_##Record##_GetIncreasing_Float##Suffix(records.field, o, s, d, n); }, \
      [](double* o, double s, double d, int n) {                                                                       \
        MInterpolation_##Record##_GetIncreasing_Double##Suffix(records.field, o, s, d, n);                             \
      }
#define INDEXED(Record, field, Suffix)                                                                                 \
  [](float* o, float const* x, int n) { MInterpolation_##Record##_GetByIndices_Float##Suffix(records.field, o, x, n); }, \
      [](double* o, double const* x, int n) {                                                                          \
        MInterpolation_##Record##_GetByIndices_Double##Suffix(records.field, o, x, n);                                 \
      }
#define CURVE(Record, field, Suffix) Kernels{RUNNING(Record, field, Suffix), INDEXED(Record, field, Suffix)}
// The two null pointers become empty functions, which Register and AvxOverDefault test before they
// use a running form.
#define SPLIT(Record, field, Suffix) Kernels{nullptr, nullptr, INDEXED(Record, field, Suffix)}
// The order of the curves here must match CurveNames, since one index picks both the kernels and
// the printed name.
#define ALL_CURVES(Suffix)                                                                                             \
  {                                                                                                                    \
    CURVE(Quadratic, quadratic, Suffix), CURVE(Cubic, cubic, Suffix), CURVE(BezierQuadratic, bezier, Suffix),          \
        CURVE(FourthOrder, fourth, Suffix), SPLIT(DoubleFourthOrder, doubleFourth, Suffix),                            \
        CURVE(Exponential, exponential, Suffix), SPLIT(DoubleExponential, doubleExponential, Suffix)                    \
  }

  // Indexed by build in the order of BuildNames. Filling the table only stores the lambdas and
  // runs no kernel, so a build the processor lacks can be listed here.
  std::vector<Kernels> const builds[3] = {ALL_CURVES(_Default), ALL_CURVES(_AVX2), ALL_CURVES(_AVX512)};
  char const* const CurveNames[] = {"Quadratic",         "Cubic",       "BezierQuadratic",  "FourthOrder",
                                    "DoubleFourthOrder", "Exponential", "DoubleExponential"};
  char const* const BuildNames[] = {"Default", "AVX2", "AVX512"};

  std::vector<double> Positions(int count)
  {
    // The positions are drawn in float and widened, so narrowing them again for the float kernels
    // loses nothing and both precisions see the same inputs.
    auto const f = MKernelBench::UniformFloats(std::size_t(count), 0.1f, 0.9f, 19);
    return std::vector<double>(f.begin(), f.end());
  }

  // The form counts 0 to 3 in the order of the names in Register. Forms 0 and 1 must not be asked
  // of a split curve, because calling an empty std::function throws.
  void Run(benchmark::State& state, int curve, int build, int form)
  {
    if (!MKernelBench::CanRun(state, build == 0 ? 0 : 8))
      return;
    int const count = int(state.range(0));
    auto const xd = Positions(count);
    std::vector<float> const xf(xd.begin(), xd.end());
    std::vector<float> of(xd.size());
    std::vector<double> od(xd.size());
    Kernels const& k = builds[build][std::size_t(curve)];
    // Count steps cover the range from 0.1 to 0.9: with 64 samples the step is 0.0125 and the last
    // position is 0.8875.
    double const step = 0.8 / count;
    for (auto _ : state)
    {
      switch (form)
      {
      case 0: k.increasingFloat(of.data(), 0.1, step, count); break;
      case 1: k.increasingDouble(od.data(), 0.1, step, count); break;
      case 2: k.indicesFloat(of.data(), xf.data(), count); break;
      default: k.indicesDouble(od.data(), xd.data(), count); break;
      }
      // Only one of the two buffers is written per form, but exposing both keeps the compiler from
      // dropping the stores whichever form runs.
      benchmark::DoNotOptimize(of.data());
      benchmark::DoNotOptimize(od.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
  }

  // Runs the two builds in turn within each iteration, so a slow spell of the machine tends to
  // reach both. The iteration time covers both builds together; the result to read is the counter.
  void AvxOverDefault(benchmark::State& state, int curve)
  {
    if (!MKernelBench::CanRun(state, 8))
      return;
    int const count = int(state.range(0));
    auto const xd = Positions(count);
    std::vector<float> const xf(xd.begin(), xd.end());
    std::vector<float> of(xd.size());
    std::vector<double> od(xd.size());
    double const step = 0.8 / count;
    using Clock = std::chrono::steady_clock;
    // Summed over all iterations, so the factor compares total times and not single runs.
    Clock::duration times[2] = {};
    for (auto _ : state)
      for (int build = 0; build < 2; ++build)
      {
        Kernels const& k = builds[build][std::size_t(curve)];
        Clock::time_point const start = Clock::now();
        // Sixteen passes per reading keep the cost of the two clock calls small beside the
        // kernels, above all at 64 samples.
        for (int repeat = 0; repeat < 16; ++repeat)
        {
          // Split curves have no running forms, so their factor rests on the two indexed kernels
          // alone.
          if (k.increasingFloat)
          {
            k.increasingFloat(of.data(), 0.1, step, count);
            k.increasingDouble(od.data(), 0.1, step, count);
          }
          k.indicesFloat(of.data(), xf.data(), count);
          k.indicesDouble(od.data(), xd.data(), count);
          benchmark::ClobberMemory();
        }
        times[build] += Clock::now() - start;
      }
    // Default time over AVX2 time: 3 ms against 1.5 ms gives 2, and a value below 1 means AVX2 was
    // slower.
    state.counters["AVX2_speedup"] = double(times[0].count()) / double(times[1].count());
  }

  void PlainHorner(benchmark::State& state)
  {
    int const count = int(state.range(0));
    auto const x = Positions(count);
    std::vector<double> out(x.size());
    // Horner multiplies c[0] by the highest power, so the coefficients go in from a3 down to a0.
    double const c[4] = {records.cubic.a3, records.cubic.a2, records.cubic.a1, records.cubic.a0};
    for (auto _ : state)
    {
      MInterpolationCurvesPlain::Horner(c, out.data(), x.data(), count);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
  }

  void PlainPower(benchmark::State& state)
  {
    int const count = int(state.range(0));
    auto const xd = Positions(count);
    std::vector<float> const x(xd.begin(), xd.end());
    std::vector<float> out(x.size());
    for (auto _ : state)
    {
      MInterpolationCurvesPlain::Power(5.2f, out.data(), x.data(), count);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
  }

  // Returns a value only so that the initializer of a namespace-scope constant can call it.
  int Register()
  {
    auto sizes = [](benchmark::internal::Benchmark* b) { b->ArgName("n")->Arg(64)->Arg(256)->Arg(4096); };
    char const* const forms[] = {"GetIncreasing_Float", "GetIncreasing_Double", "GetByIndices_Float",
                                 "GetByIndices_Double"};
    // The count must equal the number of entries in CurveNames and ALL_CURVES.
    for (int curve = 0; curve < 7; ++curve)
    {
      std::string const c = CurveNames[curve];
      // Asking the default build is enough, because ALL_CURVES gives a curve the same set of forms
      // in every build.
      bool const running = builds[0][std::size_t(curve)].increasingFloat != nullptr;
      for (int build = 0; build < 3; ++build)
        for (int form = running ? 0 : 2; form < 4; ++form)
          sizes(benchmark::RegisterBenchmark((c + "/" + forms[form] + "/" + BuildNames[build]).c_str(),
                                             [=](benchmark::State& s) { Run(s, curve, build, form); }));
      sizes(benchmark::RegisterBenchmark((c + "/AVX2_vs_Default").c_str(),
                                         [=](benchmark::State& s) { AvxOverDefault(s, curve); }));
    }
    sizes(benchmark::RegisterBenchmark("Plain/Horner_Double/plain-O3", &PlainHorner));
    sizes(benchmark::RegisterBenchmark("Plain/powf/plain-O3", &PlainPower));
    return 0;
  }
  // Runs during static initialization, before main starts the benchmarks. It must stay below the
  // tables, since Register reads them and objects in one source file are initialized from top to
  // bottom.
  int const registered = Register();
} // namespace
