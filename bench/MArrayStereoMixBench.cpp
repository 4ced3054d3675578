// Mixing and panorama kernels, each build beside a plain -O3 loop of the same formula, at 64, 256 and 1024 samples.
// Items are output samples (one per output array element), so the rates compare directly.
#include "MArrayStereoMixPlain.h"
#include "MKernelBenchSupport.h"
#include "audio/kernels/MKernels.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
  // Holds four arrays of n samples; each benchmark picks those it needs as inputs and outputs.
  struct Buffers
  {
    std::vector<float> a, b, c, d;
    explicit Buffers(int n)
    {
      // One random stream over the four arrays in turn.
      std::vector<float> const all = MKernelBench::UniformFloats(4 * static_cast<std::size_t>(n), -1.0f, 1.0f, 7);
      // Pointers to the members let the loop fill them by index: with n = 64, array 2 (c) receives
      // samples 128 to 191.
      std::vector<float>* const arrays[] = {&a, &b, &c, &d};
      for (int k = 0; k < 4; ++k)
        arrays[k]->assign(all.begin() + n * k, all.begin() + n * (k + 1));
    }
  };

  // 0 Default, 1 AVX2, 2 AVX512, 3 the plain loop.
  bool Skip(benchmark::State& state, int build)
  {
    // Only the two vector builds ask for level 8; Default and the plain loop ask for 0.
    return !MKernelBench::CanRun(state, build == 1 || build == 2 ? 8 : 0);
  }

  // All four functions must have the same type, or F cannot be deduced. The build number is the
  // index and must be 0 to 3.
  template <typename F>
  F Pick(int build, F d, F a2, F a5, F plain)
  {
    F all[] = {d, a2, a5, plain};
    return all[build];
  }
// Builds the three kernel names from the stem. It fits only kernels whose signature equals that of
// the plain loop; those with extra trailing parameters use their own table below.
#define PICK(stem, build, plain) Pick(build, &stem##_Default, &stem##_AVX2, &stem##_AVX512, plain)

  void CombineI(benchmark::State& state, int build)
  {
    if (Skip(state, build))
      return;
    int n = static_cast<int>(state.range(0));
    Buffers x(n);
    auto f = PICK(MArray_CombineI_Float, build, &MArrayStereoMixPlain::CombineI);
    for (auto _ : state)
    {
      // Array a is both input and output and carries over between iterations. By the plain formula
      // it settles towards half of b, since a = 0.25 * b + 0.5 * a, so the values stay bounded.
      f(x.a.data(), x.b.data(), n, 0.5f, 0.25f);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  void CombineIncreasing(benchmark::State& state, int build)
  {
    if (Skip(state, build))
      return;
    int n = static_cast<int>(state.range(0));
    Buffers x(n);
    auto f = PICK(MArray_CombineIncreasing_Float, build, &MArrayStereoMixPlain::CombineIncreasing);
    for (auto _ : state)
    {
      // The gains ramp in opposite directions: over 1024 samples one rises from 0.2 to about 0.302
      // and the other falls from 0.9 to about 0.798.
      f(x.a.data(), x.b.data(), x.c.data(), n, 0.2, 1e-4, 0.9, -1e-4);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  void Panorama(benchmark::State& state, int build)
  {
    if (Skip(state, build))
      return;
    int n = static_cast<int>(state.range(0));
    Buffers x(n);
    // Indexed by build 0 to 2. Build 3 has no entry, so it must be handled before the table is
    // read.
    decltype(&MArray_Panorama_Float_Default) kernels[] = {&MArray_Panorama_Float_Default, &MArray_Panorama_Float_AVX2,
                                                         &MArray_Panorama_Float_AVX512};
    for (auto _ : state)
    {
      if (build == 3)
        MArrayStereoMixPlain::Panorama(x.a.data(), x.b.data(), x.c.data(), x.d.data(), n, 0.8f, -0.3f);
      else
        kernels[build](x.a.data(), x.b.data(), x.c.data(), x.d.data(), n, 0.8f, -0.3f, 0, nullptr);
      benchmark::ClobberMemory();
    }
    // Two output arrays of n samples are written per call, hence 2 * n items.
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  void PanoramaIncreasing(benchmark::State& state, int build)
  {
    if (Skip(state, build))
      return;
    int n = static_cast<int>(state.range(0));
    Buffers x(n);
    decltype(&MArray_PanoramaIncreasing_Float_Default) kernels[] = {
      &MArray_PanoramaIncreasing_Float_Default, &MArray_PanoramaIncreasing_Float_AVX2,
      &MArray_PanoramaIncreasing_Float_AVX512};
    // Scaling the step by the length makes the pan run from -0.7 to nearly 0.8 at every size, so
    // each call crosses zero and uses both pan formulas. For n = 64 the step is 0.0234 and the
    // last pan about 0.777.
    float step = 1.5f / static_cast<float>(n);
    for (auto _ : state)
    {
      if (build == 3)
        MArrayStereoMixPlain::PanoramaIncreasing(x.a.data(), x.b.data(), x.c.data(), x.d.data(), n, 0.8f, 1e-4f,
                                                 -0.7f, step);
      else
        kernels[build](x.a.data(), x.b.data(), x.c.data(), x.d.data(), n, 0.8f, 1e-4f, -0.7f, step, 0, nullptr);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  void StereoControl(benchmark::State& state, int build)
  {
    if (Skip(state, build))
      return;
    int n = static_cast<int>(state.range(0));
    Buffers x(n);
    // Here too the kernels take one more argument than the plain loop, so PICK cannot be used.
    decltype(&MArray_StereoControl_Float_Default) kernels[] = {
      &MArray_StereoControl_Float_Default, &MArray_StereoControl_Float_AVX2, &MArray_StereoControl_Float_AVX512};
    for (auto _ : state)
    {
      if (build == 3)
        MArrayStereoMixPlain::StereoControl(x.a.data(), x.b.data(), x.c.data(), x.d.data(), n, 1.6f);
      else
        kernels[build](x.a.data(), x.b.data(), x.c.data(), x.d.data(), n, 1.6f, 0);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  // The order must match the build numbers used by Skip, Pick and the kernel tables, or results
  // would appear under the wrong name.
  char const* const buildNames[] = {"Default", "AVX2", "AVX512", "plain_O3"};

  // Registers every combination of five kernels, four builds and three sizes, 60 runs in all. The
  // build is bound as an extra argument, while the size arrives through state.range(0).
  int Register()
  {
    struct Kernel
    {
      char const* name;
      void (*run)(benchmark::State&, int);
    };
    for (Kernel k : {Kernel{"CombineI", CombineI}, Kernel{"CombineIncreasing", CombineIncreasing},
                     Kernel{"Panorama", Panorama}, Kernel{"PanoramaIncreasing", PanoramaIncreasing},
                     Kernel{"StereoControl", StereoControl}})
      for (int build = 0; build < 4; ++build)
        benchmark::RegisterBenchmark((std::string(k.name) + "/" + buildNames[build]).c_str(), k.run, build)
          ->Arg(64)
          ->Arg(256)
          ->Arg(1024);
    return 0;
  }
  // Initialising this constant is what calls Register, so the benchmarks are added during static
  // initialisation; the returned 0 merely gives it a value.
  int const registered = Register();
}
