// The processing chain's cost per sample: Full_Process of a stereo pass-through plug-in at several block sizes
// beside memcpy of the same buffers; one 4096-sample block cut into 1-sample pieces (the offline setting) beside a
// loop of as many empty virtual calls; the safety limiter beside a plain -O3 loop of the same recurrence; the
// silence test beside std::any_of. Figures are per sample (items = samples).

#include "audio/kernels/MKernels.h"
#include "plugin/MAudioPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
  // Does the least a plug-in can do, so what remains in the measurement is the chain around it.
  // Channels processed in place are skipped, since memcpy does not allow source and destination to
  // be the same.
  class PassThrough : public MAudioPlugin
  {
  public:
    PassThrough() : MAudioPlugin(MPluginCreateParams("Bench", "")) {}
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      for (int c = 0; c < BaseChannelCount; ++c)
        if (in[c] != out[c])
          std::memcpy(out[c], in[c], sizeof(float) * std::size_t(n));
    }
  };

  struct Set
  {
    // The host values are set before Setup, which prepares the plug-in from them. A maxPiece above
    // 0 replaces the piece size afterwards; 0 keeps what Setup left.
    explicit Set(int maxBlock, int maxPiece = 0)
    {
      plugin.HostSampleRate = 48000.0;
      plugin.HostChannels = 2;
      plugin.HostMaxBlockSize = maxBlock;
      plugin.Setup();
      if (maxPiece > 0)
        plugin.MaxBlockSize = maxPiece;
      // Starts the plug-in awake, and the buffers hold a steady 0.25, so the input is not silence.
      plugin.Sleeping = 0;
      for (auto& ch : buffers)
        ch.assign(std::size_t(maxBlock), 0.25f);
    }
    PassThrough plugin;
    // The first two are the inputs and the last two the outputs, so processing runs out of place.
    std::vector<float> buffers[4];
    MMIDIState transport;
  };

  void BM_FullProcess(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Set set(n);
    float* in[2] = {set.buffers[0].data(), set.buffers[1].data()};
    float* out[2] = {set.buffers[2].data(), set.buffers[3].data()};
    for (auto _ : state)
    {
      set.plugin.Full_Process(in, out, n, set.transport);
      benchmark::ClobberMemory();
    }
    // Counts frames, not samples per channel: a stereo block of 512 is 512 items. The memcpy
    // reference counts the same way.
    state.SetItemsProcessed(state.iterations() * n);
  }
  BENCHMARK(BM_FullProcess)->Arg(32)->Arg(64)->Arg(512)->Arg(4096);

  void BM_MemcpyReference(benchmark::State& state)
  {
    int const n = int(state.range(0));
    std::vector<float> a(n, 0.25f), b(n, 0.25f), c(n), d(n);
    for (auto _ : state)
    {
      std::memcpy(c.data(), a.data(), sizeof(float) * std::size_t(n));
      std::memcpy(d.data(), b.data(), sizeof(float) * std::size_t(n));
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }
  BENCHMARK(BM_MemcpyReference)->Arg(32)->Arg(64)->Arg(512)->Arg(4096);

  void BM_FullProcessOneSamplePieces(benchmark::State& state)
  {
    int const n = 4096;
    // A piece size of 1 turns the 4096-sample block into 4096 pieces, the number of calls made by
    // the loop of empty virtual calls.
    Set set(n, 1);
    float* in[2] = {set.buffers[0].data(), set.buffers[1].data()};
    float* out[2] = {set.buffers[2].data(), set.buffers[3].data()};
    for (auto _ : state)
    {
      set.plugin.Full_Process(in, out, n, set.transport);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }
  BENCHMARK(BM_FullProcessOneSamplePieces);

  struct Empty
  {
    virtual ~Empty() = default;
    virtual void Call(float**, float**, int) {}
  };
  struct EmptyDerived : Empty
  {
    // The memory barrier gives the body an effect, so the call cannot be removed as empty.
    void Call(float**, float**, int) override { benchmark::ClobberMemory(); }
  };

  void BM_EmptyVirtualCallsReference(benchmark::State& state)
  {
    EmptyDerived derived;
    // The pointer itself is volatile, so it is loaded again for each call and the compiler cannot
    // resolve the target and inline it.
    Empty* volatile target = &derived;
    float* p[2] = {};
    for (auto _ : state)
      for (int i = 0; i < 4096; ++i)
        target->Call(p, p, 1);
    state.SetItemsProcessed(state.iterations() * 4096);
  }
  BENCHMARK(BM_EmptyVirtualCallsReference);

  void BM_Limiter(benchmark::State& state)
  {
    int const n = 512;
    Set set(n);
    set.plugin.Limiter = true;
    // Set has already run Setup once, so it is run again after the limiter is switched on.
    set.plugin.Setup();
    std::vector<float> x(n);
    // A sine of amplitude 2 passes the ceiling in its loud parts and stays below it near zero, so
    // both limiting and release are exercised.
    for (int i = 0; i < n; ++i)
      x[i] = 2.0f * std::sin(0.01f * float(i));
    std::vector<float> work(n);
    float* out[1] = {work.data()};
    for (auto _ : state)
    {
      // Limiting happens in place, so the loud input is restored first. Otherwise later passes
      // would work on an already limited signal.
      std::memcpy(work.data(), x.data(), sizeof(float) * std::size_t(n));
      set.plugin.ApplyLimiter(out, n, 1);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }
  BENCHMARK(BM_Limiter);

  // The same recurrence as a plain loop (a = 1, b = 0, instant attack).
  __attribute__((optimize("O3"))) void PlainLimiter(float* x, int n, double& e, double& g, double release)
  {
    double const ceiling = 0.9942600727081299;
    for (int i = 0; i < n; ++i)
    {
      double const v = x[i];
      e = v * v;
      double const r = std::sqrt(e);
      // A rising level is taken over at once, because the factor is 0 and g becomes r. A falling
      // level decays towards r: with g = 1.5, r = 1 and release 0.9979, g becomes about 1.499.
      g = r + (g - r) * (r <= g ? release : 0.0);
      // g is at least as large as the sample's magnitude, so the scaled result does not exceed the
      // ceiling: v = 2 and g = 2 give 0.994. The test also keeps the division away from g = 0.
      if (g >= ceiling)
        x[i] = float(v * ceiling / g);
    }
  }

  void BM_LimiterPlainReference(benchmark::State& state)
  {
    int const n = 512;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
      x[i] = 2.0f * std::sin(0.01f * float(i));
    std::vector<float> work(n);
    // Both values carry over from pass to pass, so the release from the end of one block runs into
    // the next.
    double e = 0, g = 0;
    // Decay factor per sample at 48 kHz: exp(-100 / 48000) ≈ 0.99792, which falls to 1/e after 480
    // samples or 10 ms.
    double const release = std::exp(-100.0 / 48000.0);
    for (auto _ : state)
    {
      std::memcpy(work.data(), x.data(), sizeof(float) * std::size_t(n));
      PlainLimiter(work.data(), n, e, g, release);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }
  BENCHMARK(BM_LimiterPlainReference);

  void BM_SilenceTest(benchmark::State& state)
  {
    // The samples lie a factor of ten below the threshold 1e-8, so no early exit is possible and
    // the whole array is scanned.
    std::vector<float> x(4096, 1e-9f);
    for (auto _ : state)
      benchmark::DoNotOptimize(MArray_IsAboveThresholdAbs_FloatPtr(x.data(), 4096, 1e-8f));
    state.SetItemsProcessed(state.iterations() * 4096);
  }
  BENCHMARK(BM_SilenceTest);

  void BM_SilenceTestAnyOfReference(benchmark::State& state)
  {
    std::vector<float> x(4096, 1e-9f);
    // any_of stops at the first match. With none present it visits all 4096 samples, the same work
    // as the kernel's worst case.
    for (auto _ : state)
      benchmark::DoNotOptimize(
          std::any_of(x.begin(), x.end(), [](float v) { return std::fabs(v) >= 1e-8f; }));
    state.SetItemsProcessed(state.iterations() * 4096);
  }
  BENCHMARK(BM_SilenceTestAnyOfReference);
} // namespace
