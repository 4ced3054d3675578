// FFT FIR filtering beside its floor, in the same run (goal: ratio ≥ 0.9):
// - MFIRFFT, float and double, 2048, 4096 and 8192 taps, fed in host blocks of 512, beside a bare FFTW overlap-add
//   of the same taps and FFT size fed whole blocks of F/2 (the wrapper's queues, copies and product are the cost);
// - linear-phase oversampling 2×, 4×, 8× of a stereo 48 kHz block of 512 beside the same bare overlap-add, up and
//   down per channel, with the zero stuffing and decimation written out.
// Items are host samples.
#include "MFFTWApi.h"
#include "MReferenceTiming.h"

#include "audio/filters/MAudioOversampling.h"
#include "audio/filters/MFIR.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
  constexpr int Block = 512;

  template<class T>
  std::vector<T> Noise(int n)
  {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<T> v(static_cast<std::size_t>(n));
    for (T& x : v)
      x = T(d(random));
    return v;
  }

  template<class T>
  void FIRBesideOverlapAdd(benchmark::State& state)
  {
    int const taps = int(state.range(0));
    MFIRFFT<T> filter;
    filter.InitializeLowPass(3000, 48000, taps - 1, 0, true);
    filter.InitializeFFT();
    typename MFIRFFT<T>::StateFFT stream;
    filter.Reserve(stream, Block);
    int const half = filter.GetFFTSize() / 2;
    MBench::FftwOverlapAdd<T> bare(filter.GetTaps(), filter.GetTapCount(), filter.GetFFTSize());
    std::vector<T> const in = Noise<T>(half);
    std::vector<T> out(in.size()), bareOut(in.size());
    auto const [ours, reference] = MBench::TimeInTurn(
      state,
      [&] {
        for (int start = 0; start < half; start += Block)
          filter.ProcessSamplesFFT(stream, in.data() + start, out.data() + start, std::min(Block, half - start));
      },
      [&] { bare.Block(in.data(), bareOut.data()); });
    MBench::ReportBeside(state, "ours_ns", ours, "overlap_add_ns", reference, double(half), 0.9);
    state.counters["fft"] = filter.GetFFTSize();
  }

  void LinearPhaseOversamplingBesideOverlapAdd(benchmark::State& state)
  {
    int const factor = int(state.range(0));
    MAudioOversampling oversampling;
    oversampling.Initialize(48000, factor, true);
    MAudioOversampling::State channels[2];
    for (auto& channel : channels)
    {
      oversampling.ClearState(channel);
      oversampling.Reserve(channel, Block);
    }
    int const m = Block * factor;
    std::unique_ptr<MBench::FftwOverlapAdd<float>> bare[4];
    for (auto& b : bare)
      b = std::make_unique<MBench::FftwOverlapAdd<float>>(oversampling.GetTaps(), oversampling.GetTapCount(),
                                                          oversampling.GetFFTSize());
    std::vector<float> const in = Noise<float>(Block);
    std::vector<float> out(Block), work(static_cast<std::size_t>(m));
    auto const [ours, reference] = MBench::TimeInTurn(
      state,
      [&] {
        for (auto& channel : channels)
        {
          oversampling.SetSource(channel, in.data(), Block);
          std::memcpy(MAudioOversampling::GetDestination(channel), MAudioOversampling::GetSource(channel),
                      sizeof(float) * std::size_t(m));
          oversampling.GetDestination(channel, out.data(), Block, false);
        }
      },
      [&] {
        for (int channel = 0; channel < 2; ++channel)
        {
          std::fill(work.begin(), work.end(), 0.0f);
          for (int i = 0; i < Block; ++i)
            work[std::size_t(i * factor)] = in[std::size_t(i)] * float(factor);
          bare[channel * 2]->Filter(work.data(), m);
          bare[channel * 2 + 1]->Filter(work.data(), m);
          for (int i = 0; i < Block; ++i)
            out[std::size_t(i)] = work[std::size_t(i * factor)];
        }
      });
    MBench::ReportBeside(state, "ours_ns", ours, "overlap_add_ns", reference, 2.0 * Block, 0.9);
    state.counters["fft"] = oversampling.GetFFTSize();
  }
} // namespace

BENCHMARK(FIRBesideOverlapAdd<float>)->Arg(2048)->Arg(4096)->Arg(8192);
BENCHMARK(FIRBesideOverlapAdd<double>)->Arg(2048)->Arg(4096)->Arg(8192);
BENCHMARK(LinearPhaseOversamplingBesideOverlapAdd)->Arg(2)->Arg(4)->Arg(8);
