// The structure language's comb "c", all-pass "a" and nested comb "cn" with one all-pass inside (its line half the
// comb's), mono at 48 kHz, loops of L = 20 and 4000 samples, blocks of 64 and 4096: ns per sample over two seconds
// of signal (ns), beside, in the same run, the plain -O3 sample loop of the same ring and gains (MReverbCombsPlain:
// plain_ns) and their ratio (times_plain). "allocations" counts heap allocations over every block (0 expected).
// Targets: at L = 4000 at most the plain loop's time (times_plain <= 1); at L = 20, where the chunks are 20 samples
// long, at most 3 × (times_plain <= 3).

#include "MReverbCombsPlain.h"
#include "modules/reverb/MRSAllPass.h"
#include "modules/reverb/MRSCombs.h"
#include "modules/reverb/MRSCombsNested.h"
#include "modules/reverb/MRSConstruct.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
  using Clock = std::chrono::steady_clock;
  constexpr int Total = 2 * 48000;

  std::vector<float> Signal(int n)
  {
    std::vector<float> v(static_cast<std::size_t>(n));
    std::uint32_t state = 5;
    for (float& x : v)
    {
      state = state * 1664525u + 1013904223u;
      x = 0.25f * (float(state >> 8) / 16777216.0f - 0.5f);
    }
    return v;
  }

  /// The record at 48 kHz, 2 s decay, with the given delays and no coefficients.
  MRS::Settings Record(std::vector<int> const& delays)
  {
    MRS::Settings s;
    s.sampleRate = 48000;
    s.length = 2.0;
    s.decayPerSample = std::log(0.001) / (48000 * 2.0);
    s.SetRandomState(0x1234);
    for (int d : delays)
      s.delays.Add(MExtendedType<int>(d));
    return s;
  }

  /// ns per sample of `process(in, out, n)` over Total samples in blocks of n, and the allocations it made.
  template<class Process>
  double Time(std::vector<float> const& in, std::vector<float>& out, int n, Process process, long long* allocations)
  {
    auto const t0 = Clock::now();
    long long counted = 0;
    for (int start = 0; start + n <= Total; start += n)
    {
      if (allocations)
      {
        MAllocationCounter counter;
        process(in.data() + start, out.data() + start, n);
        counted += counter.GetCount();
      }
      else
        process(in.data() + start, out.data() + start, n);
    }
    double const ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(out.data());
    if (allocations)
      *allocations += counted;
    return ns / double(Total / n * n);
  }

  void BM_StructureComb(benchmark::State& state)
  {
    int const kind = int(state.range(0)); // 0 "c", 1 "a", 2 "cn" with an all-pass inside
    int const length = int(state.range(1));
    int const n = int(state.range(2));
    char const* const text = kind == 0 ? "c(0.9)" : kind == 1 ? "a(0.6)" : "cn(0.9)[a(0.6)]";
    std::unique_ptr<MRS::Processor> p = MRS::Construct(MStringT<60>(text), 1);
    MRS::Settings record = Record(kind == 2 ? std::vector<int>{length / 2, length} : std::vector<int>{length});
    MRS::Requirements r;
    p->UpdateRequirements(record, r);
    p->Initialize(0, record);

    std::vector<float> const in = Signal(Total);
    std::vector<float> out(in.size());
    auto ours = [&](float const* x, float* y, int k) { p->ProcessChannel(0, const_cast<float*>(x), y, k); };
    Time(in, out, n, ours, nullptr); // warm-up: every line read and written, the kernels chosen

    std::unique_ptr<ReverbCombsPlain::Comb> comb;
    std::unique_ptr<ReverbCombsPlain::AllPass> allPass;
    std::unique_ptr<ReverbCombsPlain::NestedComb> nested;
    if (kind == 0)
    {
      auto const& c = dynamic_cast<MRS::Comb const&>(*p);
      comb = std::make_unique<ReverbCombsPlain::Comb>(length, c.FeedbackGains[0], c.OutputGains[0]);
    }
    else if (kind == 1)
      allPass =
          std::make_unique<ReverbCombsPlain::AllPass>(length, dynamic_cast<MRS::AllPass const&>(*p).Coefficients[0]);
    else
    {
      auto const& c = dynamic_cast<MRS::CombNestedT<0, 0> const&>(*p);
      auto const& inner = dynamic_cast<MRS::AllPass const&>(c.GetChild(0));
      nested = std::make_unique<ReverbCombsPlain::NestedComb>(length, c.FeedbackGains[0], c.OutputGains[0], length / 2,
                                                              inner.Coefficients[0]);
    }
    auto plain = [&](float const* x, float* y, int k)
    {
      if (comb)
        comb->Process(x, y, k);
      else if (allPass)
        allPass->Process(x, y, k);
      else
        nested->Process(x, y, k);
    };
    Time(in, out, n, plain, nullptr);

    double ns = 0, plainNs = 0;
    long long allocations = 0;
    for (auto _ : state)
    {
      ns = Time(in, out, n, ours, &allocations);
      plainNs = Time(in, out, n, plain, nullptr);
    }
    state.counters["ns"] = ns;
    state.counters["plain_ns"] = plainNs;
    state.counters["times_plain"] = ns / plainNs;
    state.counters["allocations"] = double(allocations);
  }
} // namespace

BENCHMARK(BM_StructureComb)
    ->ArgsProduct({{0, 1, 2}, {20, 4000}, {64, 4096}})
    ->ArgNames({"c_a_cn", "loop", "block"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
