// Spectral frame processing beside its floor, in the same run (goal: ratio ≥ 0.8): MAudioFFTProcessor (one channel,
// identity hooks) and MAudioFFTProcessorMultiChannel (one bus of two channels, the spectra copied through) at
// N = 2048 and 4096, r = 0.75 and 0.875, 8 hops per iteration, beside a bare FFTW r2c + c2r pair of N points per
// frame and channel (its data put back, untimed, before each iteration's 8 pairs, so it stays finite). Items are
// frames.
#include "MFFTWApi.h"
#include "MReferenceTiming.h"

#include "audio/spectral/MAudioFFTProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{
  constexpr int Hops = 8;

  std::vector<float> Noise(int n, unsigned seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
      x = dist(random);
    return v;
  }

  // The floor: one pair per frame and channel, each channel's own transform arrays, put back by `restore`.
  struct BarePairs
  {
    explicit BarePairs(int n, int channels) : Frame(Noise(n, 6))
    {
      for (int c = 0; c < channels; ++c)
        Channels.push_back(std::make_unique<MBench::FftwPair<float>>(n));
    }
    void Restore()
    {
      for (auto& pair : Channels)
        std::copy(Frame.begin(), Frame.end(), pair->Data);
    }
    void Run()
    {
      for (int f = 0; f < Hops; ++f)
        for (auto& pair : Channels)
        {
          pair->Forward();
          pair->Inverse();
        }
    }
    std::vector<float> Frame;
    std::vector<std::unique_ptr<MBench::FftwPair<float>>> Channels;
  };

  void ProcessorBesideFFTW(benchmark::State& state)
  {
    MAudioFFTProcessor p;
    p.Size = int(state.range(0));
    p.OverlapRatio = double(state.range(1)) / 1000;
    p.Actualise();
    int const block = Hops * p.GetHop();
    std::vector<float> const x = Noise(block, 5);
    std::vector<float> y(static_cast<std::size_t>(block));
    BarePairs bare(p.Size, 1);
    auto const [ours, restore, reference] = MBench::TimeInTurn(
      state, [&] { p.ProcessSamples(x.data(), y.data(), block); }, [&] { bare.Restore(); }, [&] { bare.Run(); });
    benchmark::DoNotOptimize(restore);
    MBench::ReportBeside(state, "ours_ns", ours, "fftw_ns", reference, Hops, 0.8);
  }

  struct Copying : MAudioFFTProcessorMultiChannel
  {
    void ProcessFFT(float** in, float** out, int size) override
    {
      for (int c = 0; c < Channels; ++c)
        std::copy(in[c], in[c] + size, out[c]);
    }
  };

  void MultiChannelBesideFFTW(benchmark::State& state)
  {
    Copying p;
    p.Size = int(state.range(0));
    p.OverlapRatio = double(state.range(1)) / 1000;
    p.Channels = 2;
    p.Actualise();
    int const block = Hops * p.GetHop();
    std::vector<float> const a = Noise(block, 5), b = Noise(block, 7);
    std::vector<float> c(static_cast<std::size_t>(block)), d(static_cast<std::size_t>(block));
    float* in[] = {const_cast<float*>(a.data()), const_cast<float*>(b.data())};
    float* out[] = {c.data(), d.data()};
    BarePairs bare(p.Size, 2);
    auto const [ours, restore, reference] =
      MBench::TimeInTurn(state, [&] { p.Process(in, out, block); }, [&] { bare.Restore(); }, [&] { bare.Run(); });
    benchmark::DoNotOptimize(restore);
    MBench::ReportBeside(state, "ours_ns", ours, "fftw_ns", reference, Hops, 0.8);
  }
} // namespace

BENCHMARK(ProcessorBesideFFTW)->ArgsProduct({{2048, 4096}, {750, 875}});
BENCHMARK(MultiChannelBesideFFTW)->ArgsProduct({{2048, 4096}, {750, 875}});
