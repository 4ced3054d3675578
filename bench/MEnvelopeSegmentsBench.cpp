// The envelope segment kernels per build, both forms, float and double, at 64, 256 and 4096 samples, beside plain
// -O3 loops of the same formulas (float, at given positions). In the same run:
// - rows <kind>/AVX2_vs_Default time both builds alternately on the same data and print the factor (the stairs,
//   pulses, saw, triangles and sines are compute-bound: at least 1.8 expected);
// - rows Linear/*_of_memcpy run the four straight-line kernels over 16 Mi samples, past the caches, beside a memcpy
//   of the same bytes, and print the kernel's share of memcpy's speed (at least 0.8 expected);
// - rows Lanes/* time the lane sine, exponential, logarithm and power alone beside sinf, expf, logf and powf loops
//   and glibc's vector sine (information); LaneSineBesideLibmvec times the lane sine and glibc's vector sine in
//   turn and prints the ratio beside its goal (0.8).
#include "MEnvelopeSegmentsPlain.h"
#include "MKernelBenchSupport.h"
#include "MReferenceTiming.h"
#include "audio/kernels/MKernels.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

// Times the segment kernels and their lane functions against each other and against reference
// loops, as Google Benchmark rows. Control starts at the end: initialising registered calls
// Register, which binds small numbers for kind, build and form into lambdas that the library calls
// later. The segment runs take their record from RecordOf and fill their arrays before the timed
// loop, so setup stays out of the measured time. The kind number indexes RecordOf, KindNames, both
// kernel tables and MEnvelopeSegmentsPlain::Segment, and the build number indexes BuildNames,
// BuildLevels and the kernel arrays, so these orders must change together.
void MEnvelopeBenchLanes_AVX2(int function, float* out, float const* x, int count);

namespace
{
  using Record = MEnvelopeComputerItemData;

  /// A segment of each kind over [0.1, 0.9) with 7 stairs, pulses, teeth, triangles or waves.
  Record RecordOf(int kind)
  {
    // y1 lies below y0, so slopes and heights come out negative; w is 0.8 and one of the 7 periods
    // is about 0.114 wide.
    double const x0 = 0.1, x1 = 0.9, y0 = 0.2, y1 = -0.85, n = 7.0, w = x1 - x0;
    // The fields after the end change meaning with the kind. Reciprocals such as n / w are stored
    // so that an evaluation multiplies instead of dividing.
    switch (kind)
    {
    // A line keeps its value at x = 0 where the other kinds keep x0: the slope is -1.05 / 0.8 =
    // -1.3125 and the intercept 0.2 + 0.13125 = 0.33125, so x = 0.1 gives 0.2 and x = 0.9 gives
    // -0.85.
    case 0: return {x1, y0 - (y1 - y0) / w * x0, (y1 - y0) / w, 0, 0, 0};
    // Each stair moves by (y1 - y0) / n = -0.15, so the seventh lies at 0.2 - 6 * 0.15 = -0.7 and
    // y1 itself is not reached.
    case 1: return {x1, x0, y0, w / n, n / w, (y1 - y0) / n};
    // A pulse period has two halves, hence 2 * n: 14 half periods over w, or 17.5 per unit of x.
    case 2: return {x1, x0, y0, y1, w / (2 * n), 2 * n / w};
    case 3: return {x1, x0, y0, y1 - y0, n / w, 0};
    // Half a period less than n ends the segment on a peak: 8.125 * 0.8 = 6.5 periods, so it runs
    // from y0 to y1.
    case 4: return {x1, x0, y0, y1 - y0, 0, (n - 0.5) / w};
    // Middle and signed half height, with 13 half waves over w. Segment subtracts a quarter wave,
    // so the sine starts at -1 (y0 = 0.2) and ends at 1 (y1 = -0.85).
    default: return {x1, x0, (y0 + y1) / 2, (y1 - y0) / 2, 0, (n * 6.283185307179586 - 3.141592653589793) / w};
    }
  }
  char const* const KindNames[] = {"Linear", "Stairs", "Pulses", "Saw", "Triangles", "Sines"};

  // Positions come as a start and a step, in double even where the output is float.
  template<typename T>
  using Increasing = void (*)(Record const&, T*, double, double, int);
  // Positions are read from an array of the output's own type, one per sample.
  template<typename T>
  using Indices = void (*)(Record const&, T*, T const*, int);

  template<typename T>
  struct Kernels
  {
    // Both arrays are indexed by build: 0 Default, 1 AVX2, 2 AVX512.
    Increasing<T> increasing[3];
    Indices<T> indices[3];
  };

// Pastes Kind and Type into the kernel names, increasing forms first. A wrong Type fails to
// compile, since the pointer types differ, but a wrong Kind or a swapped build would compile and
// only mislabel the rows.
#define BENCH_BUILDS(Kind, Type)                                                                                       \
  {                                                                                                                    \
    {&MEnvelope_Item##Kind##_GetIncreasing_##Type##_Default, &MEnvelope_Item##Kind##_GetIncreasing_##Type##_AVX2,     \
     &MEnvelope_Item##Kind##_GetIncreasing_##Type##_AVX512},                                                           \
    {                                                                                                                  \
      &MEnvelope_Item##Kind##_GetByIndices_##Type##_Default, &MEnvelope_Item##Kind##_GetByIndices_##Type##_AVX2,       \
          &MEnvelope_Item##Kind##_GetByIndices_##Type##_AVX512                                                         \
    }                                                                                                                  \
  }

  Kernels<float> const FloatKernels[] = {BENCH_BUILDS(Linear, Float), BENCH_BUILDS(Stairs, Float),
                                         BENCH_BUILDS(Pulses, Float), BENCH_BUILDS(Saw, Float),
                                         BENCH_BUILDS(Triangles, Float), BENCH_BUILDS(Sines, Float)};
  Kernels<double> const DoubleKernels[] = {BENCH_BUILDS(Linear, Double), BENCH_BUILDS(Stairs, Double),
                                           BENCH_BUILDS(Pulses, Double), BENCH_BUILDS(Saw, Double),
                                           BENCH_BUILDS(Triangles, Double), BENCH_BUILDS(Sines, Double)};
  char const* const BuildNames[] = {"Default", "AVX2", "AVX512"};
  int const BuildLevels[] = {0, 8, 8};

  template<typename T>
  Kernels<T> const& KernelsOf(int kind)
  {
    // The constexpr branch is needed: with a plain if, both returns would be compiled for each T,
    // and the table of the other type does not convert.
    if constexpr (std::is_same_v<T, float>)
      return FloatKernels[kind];
    else
      return DoubleKernels[kind];
  }

  template<typename T>
  std::vector<T> Positions(std::size_t n)
  {
    // Doubles are widened from floats drawn with the same arguments, so both types work on the
    // same kind of data.
    auto const f = MKernelBench::UniformFloats(n, 0.1f, 0.9f, 17);
    return std::vector<T>(f.begin(), f.end());
  }

  void Count(benchmark::State& state, int count)
  {
    // Turns the row's rate into samples per second; the iteration count is final only after the
    // timed loop, so call it there.
    state.SetItemsProcessed(state.iterations() * count);
  }

  template<typename T>
  void RunKernel(benchmark::State& state, int kind, int build, bool increasing)
  {
    // Leave before the first kernel call: running instructions the processor lacks would end the
    // whole process.
    if (!MKernelBench::CanRun(state, BuildLevels[build]))
      return;
    int const count = int(state.range(0));
    Record const r = RecordOf(kind);
    std::vector<T> const x = Positions<T>(std::size_t(count));
    std::vector<T> out(x.size());
    // The segment is 0.8 wide, so count steps stay inside it: 64 samples give a step of 0.0125 and
    // a last position of 0.1 + 63 * 0.0125 = 0.8875.
    double const step = 0.8 / count;
    for (auto _ : state)
    {
      if (increasing)
        KernelsOf<T>(kind).increasing[build](r, out.data(), 0.1, step, count);
      else
        KernelsOf<T>(kind).indices[build](r, out.data(), x.data(), count);
      // Nothing here reads out, so these two calls make its stores count as used and keep the work
      // from being dropped.
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    Count(state, count);
  }

  void RunPlain(benchmark::State& state, int kind)
  {
    int const count = int(state.range(0));
    Record const r = RecordOf(kind);
    std::vector<float> const x = Positions<float>(std::size_t(count));
    std::vector<float> out(x.size());
    for (auto _ : state)
    {
      MEnvelopeSegmentsPlain::Segment(kind, r, out.data(), x.data(), count);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    Count(state, count);
  }

  /// Both builds of one kernel in turn on the same data, batches timed alternately: the factor AVX2 over Default,
  /// over both forms and both types.
  void AvxOverDefault(benchmark::State& state, int kind)
  {
    if (!MKernelBench::CanRun(state, 8))
      return;
    int const count = int(state.range(0));
    Record const r = RecordOf(kind);
    std::vector<float> const xf = Positions<float>(std::size_t(count));
    std::vector<double> const xd = Positions<double>(std::size_t(count));
    std::vector<float> of(xf.size());
    std::vector<double> od(xd.size());
    double const step = 0.8 / count;
    using Clock = std::chrono::steady_clock;
    Clock::duration times[2] = {};
    // One pair of clock reads spans 16 rounds of four kernels, 4096 samples even at n = 64, which
    // keeps the clock's own cost small.
    constexpr int Batch = 16;
    for (auto _ : state)
      for (int build = 0; build < 2; ++build)
      {
        // Builds alternate within an iteration, so a drift in clock speed touches both sums about
        // equally.
        Clock::time_point const start = Clock::now();
        for (int k = 0; k < Batch; ++k)
        {
          FloatKernels[kind].increasing[build](r, of.data(), 0.1, step, count);
          FloatKernels[kind].indices[build](r, of.data(), xf.data(), count);
          DoubleKernels[kind].increasing[build](r, od.data(), 0.1, step, count);
          DoubleKernels[kind].indices[build](r, od.data(), xd.data(), count);
          benchmark::ClobberMemory();
        }
        times[build] += Clock::now() - start;
      }
    // Default time over AVX2 time, so 900 against 300 gives 3. The sums cover all four kernels, so
    // the slower ones weigh more than in a mean of four factors. The row's own time holds both
    // builds together.
    state.counters["AVX2_speedup"] = double(times[0].count()) / double(times[1].count());
  }

  /// The straight line's four kernels of the level's build over 16 Mi samples, beside a memcpy of the same bytes
  /// (the output alone for the running forms, input and output for the indexed ones): kernel speed over memcpy's.
  void LinearOfMemcpy(benchmark::State& state, int form)
  {
    // 16777216 samples: 64 MiB per float array and 128 MiB per double array.
    constexpr int count = 16 << 20;
    Record const r = RecordOf(0);
    // form 0 and 1 are float, 2 and 3 double; the odd ones read positions from in. The call chain
    // below and linearForms in Register follow the same numbering.
    bool const isFloat = form < 2, indexed = form % 2 == 1;
    std::size_t const element = isFloat ? sizeof(float) : sizeof(double);
    // The vectors zero their bytes, so the pages are already touched and first-use page faults
    // fall outside the timing.
    std::vector<char> in(count * element), out(count * element), scratch(count * element);
    if (isFloat)
    {
      auto const x = Positions<float>(count);
      std::memcpy(in.data(), x.data(), in.size());
    }
    else
    {
      auto const x = Positions<double>(count);
      std::memcpy(in.data(), x.data(), in.size());
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration kernelTime{}, copyTime{};
    for (auto _ : state)
    {
      Clock::time_point const start = Clock::now();
      if (form == 0)
        MEnvelope_ItemLinear_GetIncreasing_FloatPtr(r, reinterpret_cast<float*>(out.data()), 0.1, 1e-7, count);
      else if (form == 1)
        MEnvelope_ItemLinear_GetByIndices_FloatPtr(r, reinterpret_cast<float*>(out.data()),
                                                   reinterpret_cast<float const*>(in.data()), count);
      else if (form == 2)
        MEnvelope_ItemLinear_GetIncreasing_DoublePtr(r, reinterpret_cast<double*>(out.data()), 0.1, 1e-7, count);
      else
        MEnvelope_ItemLinear_GetByIndices_DoublePtr(r, reinterpret_cast<double*>(out.data()),
                                                    reinterpret_cast<double const*>(in.data()), count);
      // Keeps the compiler from moving the kernel's stores past the clock read that ends its
      // share.
      benchmark::ClobberMemory();
      Clock::time_point const middle = Clock::now();
      // The running forms only write: memcpy the output's bytes within the output's own pages and the scratch.
      std::memcpy(out.data(), indexed ? in.data() : scratch.data(), out.size());
      benchmark::ClobberMemory();
      Clock::time_point const end = Clock::now();
      kernelTime += middle - start;
      copyTime += end - middle;
    }
    // Copy time over kernel time is the kernel's relative speed: a copy of 8 ms beside a kernel of
    // 10 ms gives 0.8.
    state.counters["of_memcpy"] = double(copyTime.count()) / double(kernelTime.count());
  }

  // which picks the competitor: 0 the lane function, 1 the library loop, 2 the vector sine, which
  // ignores function.
  void Lanes(benchmark::State& state, int function, int which)
  {
    if (which == 0 && !MKernelBench::CanRun(state, 8))
      return;
    int const count = int(state.range(0));
    // Only the sine gets negative arguments; the logarithm and the power with exponent 1.7 need
    // positive ones, hence the lower bound of 0.01. The logarithm's range reaches up to 80.
    std::vector<float> x = MKernelBench::UniformFloats(std::size_t(count), function == 0 ? -8.0f : 0.01f,
                                                       function == 1 ? 80.0f : 8.0f, 23);
    std::vector<float> out(x.size());
    for (auto _ : state)
    {
      if (which == 0)
        MEnvelopeBenchLanes_AVX2(function, out.data(), x.data(), count);
      else if (which == 1)
        MEnvelopeSegmentsPlain::Library(function, out.data(), x.data(), count);
      else
        MEnvelopeSegmentsPlain::VectorLibrarySine(out.data(), x.data(), count);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    Count(state, count);
  }

  // The lane sine beside glibc's vector sine over the same arguments (−8 .. 8), timed in turn; goal 0.8.
  void LaneSineBesideLibmvec(benchmark::State& state)
  {
    // The check serves both sides, as the vector sine loop is compiled for AVX2 too.
    if (!MKernelBench::CanRun(state, 8))
      return;
    int const count = int(state.range(0));
    std::vector<float> const x = MKernelBench::UniformFloats(std::size_t(count), -8.0f, 8.0f, 23);
    // Separate outputs over one shared input, so both sides read identical arguments and neither
    // overwrites the other's results.
    std::vector<float> ours(x.size()), theirs(x.size());
    auto const [lane, library] = MBench::TimeInTurn(
      state,
      [&] {
        MEnvelopeBenchLanes_AVX2(0, ours.data(), x.data(), count);
        benchmark::DoNotOptimize(ours.data());
      },
      [&] {
        MEnvelopeSegmentsPlain::VectorLibrarySine(theirs.data(), x.data(), count);
        benchmark::DoNotOptimize(theirs.data());
      });
    MBench::ReportBeside(state, "ours_ns", lane, "libmvec_ns", library, count, 0.8);
  }

  int Register()
  {
    // Sizes must stay multiples of 8: the lane loop handles whole groups of eight and would leave
    // a remainder unwritten while Count still counted it.
    auto sizes = [](benchmark::internal::Benchmark* b) { b->ArgName("n")->Arg(64)->Arg(256)->Arg(4096); };
    for (int kind = 0; kind < 6; ++kind)
    {
      std::string const k = KindNames[kind];
      for (int build = 0; build < 3; ++build)
        for (bool increasing : {true, false})
        {
          std::string const form = increasing ? "GetIncreasing" : "GetByIndices";
          std::string const b = BuildNames[build];
          // The lambda captures by value because it runs long after these loop variables are gone.
          sizes(benchmark::RegisterBenchmark((k + "/" + form + "_Float/" + b).c_str(), [=](benchmark::State& s) {
            RunKernel<float>(s, kind, build, increasing);
          }));
          sizes(benchmark::RegisterBenchmark((k + "/" + form + "_Double/" + b).c_str(), [=](benchmark::State& s) {
            RunKernel<double>(s, kind, build, increasing);
          }));
        }
      sizes(benchmark::RegisterBenchmark((k + "/GetByIndices_Float/plain-O3").c_str(),
                                         [=](benchmark::State& s) { RunPlain(s, kind); }));
      // The straight line has no such row; its speed is set against memcpy below.
      if (kind > 0)
        sizes(benchmark::RegisterBenchmark((k + "/AVX2_vs_Default").c_str(),
                                           [=](benchmark::State& s) { AvxOverDefault(s, kind); }));
    }
    char const* const linearForms[] = {"GetIncreasing_Float", "GetByIndices_Float", "GetIncreasing_Double",
                                       "GetByIndices_Double"};
    // The iteration count is fixed at 8, so each ratio rests on the sums of eight kernel and copy
    // pairs.
    for (int form = 0; form < 4; ++form)
      benchmark::RegisterBenchmark((std::string("Linear/") + linearForms[form] + "_of_memcpy/16Mi").c_str(),
                                   [=](benchmark::State& s) { LinearOfMemcpy(s, form); })
          ->Iterations(8)
          ->Unit(benchmark::kMillisecond);
    char const* const functions[] = {"sin", "exp", "log", "pow"};
    for (int f = 0; f < 4; ++f)
    {
      sizes(benchmark::RegisterBenchmark((std::string("Lanes/") + functions[f] + "/AVX2").c_str(),
                                         [=](benchmark::State& s) { Lanes(s, f, 0); }));
      sizes(benchmark::RegisterBenchmark((std::string("Lanes/") + functions[f] + "/library-O3").c_str(),
                                         [=](benchmark::State& s) { Lanes(s, f, 1); }));
    }
    sizes(benchmark::RegisterBenchmark("Lanes/sin/libmvec", [](benchmark::State& s) { Lanes(s, 0, 2); }));
    sizes(benchmark::RegisterBenchmark("LaneSineBesideLibmvec", LaneSineBesideLibmvec));
    return 0;
  }
  // Exists for its initialiser, which registers the rows during static initialisation; it stands
  // last so that the name and kernel tables above are ready.
  int const registered = Register();
} // namespace
