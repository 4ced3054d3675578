// Filter kernels per build beside plain double direct form I loops (MFilterPlain.cpp, -O3) in the same run: one
// section over float samples at 32, 256 and 4096 samples, and a 20th-order Butterworth low-pass as a chain of ten
// sections, with and without pairs. Items are samples; for the chains, samples through the whole chain.
#include "MFilterPlain.h"
#include "audio/filters/MFilter.h"
#include "audio/kernels/MKernelsInternal.h"
#include "kernel/system/MSystemInformation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
  constexpr int Plain = 3; // builds 0 Default, 1 AVX2, 2 AVX512, then the plain loop

  // True tells the caller to return before its timing loop; the reason is then already recorded in
  // state. Builds 0 and 3 ask for level 0 only.
  bool Skip(benchmark::State& state, int build)
  {
    int const needed = build == 1 || build == 2 ? 8 : 0;
    if (MSystemInformationBase::GetDetectedInstructionSet() >= needed)
      return false;
    state.SkipWithError("build not runnable on this processor");
    return true;
  }

  /// Points the filter kernels at one build, since the chain kernels reach the others through their pointers.
  void UseBuild(int build)
  {
// For build 1, the stem MFilterUpdateArrays becomes
// MFilterUpdateArraysPtr.Set(&MFilterUpdateArrays_AVX2). Any value other than 0 or 1 selects
// AVX512, so callers must keep Plain out. The pointers are global and stay set after a benchmark
// ends, which is why each one sets them again before its loop.
#define MFILTER_USE(stem) stem##Ptr.Set(build == 0 ? &stem##_Default : build == 1 ? &stem##_AVX2 : &stem##_AVX512);
    MFILTER_USE(MFilterProcessSamplesDouble)
    MFILTER_USE(MFilterProcessSamplesFloat)
    MFILTER_USE(MFilterProcessSamplesBlock4)
    MFILTER_USE(MFilterUpdateArrays)
    MFILTER_USE(MFilterOrder4Initialize)
    MFILTER_USE(MFilterOrder4UpdateArrays)
    MFILTER_USE(MFilterOrder4ProcessSamplesBlock4)
    MFILTER_USE(MFilterMultiProcessSamples)
#undef MFILTER_USE
  }

  std::vector<float> Noise(int n)
  {
    // The fixed seed gives every build the same input at a given length.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
      x = dist(random);
    return v;
  }

  MFilterPlain::Section PlainOf(MFilter const& f)
  {
    // The order must match the fields of Section. The feedback weights are passed on with their
    // signs unchanged, so MFilter has to hold them in the added form too.
    return {f.B0, f.B1, f.B2, f.A1, f.A2};
  }

  void Section(benchmark::State& state, int build)
  {
    if (Skip(state, build))
      return;
    int const n = static_cast<int>(state.range(0));
    auto const x = Noise(n);
    std::vector<float> y(x.size());
    MFilter filter;
    filter.Initialize(MFilterType::Peak, 6.0, 1000.0, 48000.0, 1.0);
    // The history is not reset between iterations: the block is filtered again and again as one
    // continuous signal, in the plain loop as well.
    MFilterState history;
    MFilterPlain::Section const plain = PlainOf(filter);
    MFilterPlain::History plainHistory{};
    using Kernel = void (*)(MFilter&, MFilterState&, float const*, float*, int);
    // Indexed by build number, so the order is fixed at 0, 1, 2; Plain has no entry and must take
    // the other branch.
    Kernel const kernels[] = {&MFilterProcessSamplesFloat_Default, &MFilterProcessSamplesFloat_AVX2,
                              &MFilterProcessSamplesFloat_AVX512};
    if (build != Plain)
      UseBuild(build);
    for (auto _ : state)
    {
      if (build == Plain)
        MFilterPlain::Process(plain, plainHistory, x.data(), y.data(), n);
      else
        kernels[build](filter, history, x.data(), y.data(), n);
      // Makes the compiler assume that y is read here, so the writes to it cannot be dropped.
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  void Chain(benchmark::State& state, int build, bool pairs)
  {
    if (Skip(state, build))
      return;
    int const n = static_cast<int>(state.range(0));
    constexpr int Sections = 10;
    std::vector<MFilter> filters(Sections);
    // Section i gets quality 1 / (2 cos((2i - 1)π / 40)). Counting down puts the sharpest section
    // first: i = 10 gives about 6.37 in filters[0], i = 1 about 0.50 in filters[9]. The angle
    // stays below π / 2, so the cosine is never zero.
    for (int i = Sections; i >= 1; --i)
      filters[std::size_t(Sections - i)].Initialize(MFilterType::LowPass, 0.0, 2000.0, 48000.0,
                                                    1.0 / (2.0 * std::cos((2 * i - 1) * M_PI / (4.0 * Sections))));
    // Set on the first filter only, after its Initialize and before the chain is handed to
    // MFilterPrepareOrder4Chain.
    filters[0].AllowOrder4 = pairs;
    std::vector<MFilterState> states(Sections);
    std::vector<MFilterPlain::Section> plain;
    for (auto const& f : filters)
      plain.push_back(PlainOf(f));
    std::vector<MFilterPlain::History> plainHistories(Sections);
    auto const x = Noise(n);
    std::vector<float> y(x.size());
    std::vector<double> scratch(x.size());
    if (build != Plain)
    {
      // The build is chosen before the preparation, so that anything called through the pointers
      // there, and the MFilterMultiProcessSamplesPtr call in the loop, belongs to the build being
      // measured.
      UseBuild(build);
      MFilterPrepareOrder4Chain(filters.data(), states.data(), Sections);
    }
    for (auto _ : state)
    {
      if (build == Plain)
        MFilterPlain::ProcessChain(plain.data(), plainHistories.data(), Sections, x.data(), y.data(), scratch.data(),
                                   n);
      else
        MFilterMultiProcessSamplesPtr(filters.data(), states.data(), Sections, x.data(), y.data(), n, 1);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  void Register()
  {
    // Same order as the build numbers, with the plain loop last.
    char const* names[] = {"Default", "AVX2", "AVX512", "PlainLoop"};
    for (int build = 0; build < 4; ++build)
      benchmark::RegisterBenchmark((std::string("FilterProcessSamplesFloat/") + names[build]).c_str(), Section, build)
          ->Arg(32)
          ->Arg(256)
          ->Arg(4096);
    for (int build = 0; build < 4; ++build)
      for (bool pairs : {false, true})
      {
        // The plain loop ignores pairs, so a second run would only repeat the first. That leaves
        // seven chain benchmarks, each at three lengths.
        if (build == Plain && pairs)
          continue;
        std::string name = std::string("FilterMultiProcessSamples10/") + names[build] +
                           (build == Plain ? ""
                            : pairs        ? "/Pairs"
                                           : "/Single");
        benchmark::RegisterBenchmark(name.c_str(), Chain, build, pairs)->Arg(32)->Arg(256)->Arg(4096);
      }
  }

  // Initialising this constant calls Register during static initialisation, so the benchmarks are
  // known before main runs them; the comma operator then yields the 0 that is stored.
  int const registered = (Register(), 0);
} // namespace
