// The multiband base per block, stereo with side-chain at 48 kHz, 64 and 256 samples (items: samples × 2 channels):
// three analog 24 dB/oct bands of ratio modules beside the same work done by hand (a standalone MCrossoverGeneralized
// splitting both buses, three standalone ratio modules, the band sum); the linear-phase and spectrum kinds beside
// the FIR and spectral crossovers alone and a bare FFTW r2c + c2r pair of the spectral frame size; the rebuild of
// every kind. Every block benchmark reports the median and the worst of 10,000 single blocks in nanoseconds
// (MBlockSpread.h: per block index the least of several passes, the raw worst beside it; the FFT kinds label their
// frame pattern) and the heap calls made while blocks ran ("allocations").

#include "MBlockSpread.h"
#include "modules/multiband/MAudioPluginMB.h"
#include "modules/ratio/MRatioPlugin.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
  using Kind = MAudioPluginMB::MCrossoverType;

  struct Plugin : MAudioPluginMB
  {
    Plugin() : MAudioPluginMB(MPluginCreateParams("BenchMultiband", ""))
    {
      InitializePluginID(MStringT<60>("MBenchMB"), MStringT<60>("Tools"));
      CreateBandPlugins<MRatioPluginBasic>(6, false);
    }
  };

  /// Main and side-chain stereo buses in, one stereo bus out.
  struct Buffers
  {
    explicit Buffers(int n)
    {
      for (int c = 0; c < 4; ++c)
      {
        ch[c].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          ch[c][std::size_t(i)] = 0.5f * std::sin(float(i) * 0.013f * float(c + 1));
        in[c] = ch[c].data();
      }
      for (int c = 0; c < 2; ++c)
      {
        out[c].resize(std::size_t(n));
        outs[c] = out[c].data();
      }
    }
    std::vector<float> ch[4], out[2];
    float* in[4] = {};
    float* outs[2] = {};
  };

  std::unique_ptr<Plugin> Multiband(int kind, int block)
  {
    auto p = std::make_unique<Plugin>();
    p->InitializePlugin();
    p->HostSampleRate = 48000.0;
    p->HostChannels = 2;
    p->HostMaxBlockSize = block;
    p->Setup();
    p->CrossoverTypeParameter.Value.SetIndex(kind);
    p->ReInitializeCrossover(false, true);
    return p;
  }

  using MBench::BlockSpread;

  void Finish(benchmark::State& state, int n, long long allocations)
  {
    state.SetItemsProcessed(state.iterations() * n * 2);
    state.counters["allocations"] = double(allocations);
  }

  void MultibandKind(benchmark::State& state, int kind)
  {
    int const n = int(state.range(0));
    auto p = Multiband(kind, n);
    Buffers b(n);
    for (int i = 0; i < 8; ++i)
      p->ProcessBasicPlugin(b.in, b.outs, n);
    MAllocationCounter counter;
    for (auto _ : state)
    {
      p->ProcessBasicPlugin(b.in, b.outs, n);
      benchmark::DoNotOptimize(b.out[0].data());
    }
    long long const allocations = counter.GetCount();
    // Every pass from a fresh set-up and the same eight blocks before it, so the frames of the FFT kinds fall on the
    // same block indices in every pass; their pattern is printed as the label.
    MBench::SpreadOptions const o;
    auto const f = MBench::MeasureSpread(
        [&]
        {
          p = Multiband(kind, n);
          for (int i = 0; i < 8; ++i)
            p->ProcessBasicPlugin(b.in, b.outs, n);
        },
        [&] { p->ProcessBasicPlugin(b.in, b.outs, n); }, o);
    MBench::ReportSpread(state, f, o);
    if (kind != Kind::Analog)
      state.SetLabel("blocks 0..63: " + MBench::SpreadPattern(f, 0, 64));
    Finish(state, n, allocations);
  }

  void BM_MultibandAnalog(benchmark::State& state) { MultibandKind(state, Kind::Analog); }
  void BM_MultibandLinearPhase(benchmark::State& state) { MultibandKind(state, Kind::LinearPhase); }
  void BM_MultibandSpectrum(benchmark::State& state) { MultibandKind(state, Kind::Spectrum); }

  /// The reference: the analog split of both buses by a standalone crossover, three standalone ratio modules on the
  /// band signals, and their sum.
  void BM_ReferenceAnalogBandsByHand(benchmark::State& state)
  {
    int const n = int(state.range(0));
    constexpr int Bands = 3;
    double const splits[2] = {200.0, 2000.0};
    MCrossoverGeneralized x;
    x.Initialize(Bands, splits, 48000.0, MCrossoverGeneralizedType::Slope24);
    std::vector<MCrossoverGeneralized::StateOptimized<float>> states(4);
    for (auto& s : states)
      s.Reserve(Bands, n);
    std::vector<std::unique_ptr<MRatioPlugin>> ratios;
    for (int i = 0; i < Bands; ++i)
    {
      MPluginCreateParams params("BenchRatio", "");
      ratios.emplace_back(static_cast<MRatioPlugin*>(&MRatioPluginBasicInterface(params)));
      ratios.back()->InitializePlugin();
      ratios.back()->ChannelsPerBus = 2;
      ratios.back()->BaseChannelCount = 2;
      ratios.back()->HostMaxBlockSize = n;
      ratios.back()->SetupBasicPlugin();
    }
    Buffers b(n);
    std::vector<std::vector<float>> band(4, std::vector<float>(std::size_t(n)));
    std::vector<std::vector<float>> result(2, std::vector<float>(std::size_t(n)));
    float* bandPointers[4] = {band[0].data(), band[1].data(), band[2].data(), band[3].data()};
    float* resultPointers[2] = {result[0].data(), result[1].data()};
    auto block = [&] {
      for (int c = 0; c < 2; ++c)
        std::memset(b.outs[c], 0, sizeof(float) * std::size_t(n));
      for (int i = 0; i < Bands; ++i)
      {
        for (int s = 0; s < 4; ++s)
          x.ProcessOptimized(states[std::size_t(s)], i, b.in[s], bandPointers[s], n);
        ratios[std::size_t(i)]->ProcessBasicPlugin(bandPointers, resultPointers, n);
        for (int c = 0; c < 2; ++c)
          for (int j = 0; j < n; ++j)
            b.outs[c][j] += resultPointers[c][j];
      }
    };
    block();
    MAllocationCounter counter;
    for (auto _ : state)
    {
      block();
      benchmark::DoNotOptimize(b.out[0].data());
    }
    long long const allocations = counter.GetCount();
    BlockSpread(state, block);
    Finish(state, n, allocations);
  }

  /// The linear-phase crossover alone: three band filters on the main bus.
  void BM_ReferenceFIRCrossoverAlone(benchmark::State& state)
  {
    int const n = int(state.range(0));
    double const splits[2] = {200.0, 2000.0};
    MCrossoverFIRFFT<float> fir;
    fir.Initialize(3, splits, 48000.0, MAudioPluginMB::LinearPhaseLength(48000.0), false);
    std::vector<MCrossoverFIRFFT<float>::State> states(2);
    for (auto& s : states)
      fir.Reserve(s, n);
    Buffers b(n);
    std::vector<float> band(static_cast<std::size_t>(n));
    auto block = [&] {
      for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 2; ++c)
          fir.GetFilter(i).ProcessSamplesFFT(states[std::size_t(c)].Bands.GetItem(i), b.in[c], band.data(), n);
    };
    MAllocationCounter counter;
    for (auto _ : state)
    {
      block();
      benchmark::DoNotOptimize(band.data());
    }
    long long const allocations = counter.GetCount();
    BlockSpread(state, block);
    Finish(state, n, allocations);
  }

  /// The spectral crossover alone on the main bus at the default frame size.
  void BM_ReferenceSpectralCrossoverAlone(benchmark::State& state)
  {
    int const n = int(state.range(0));
    MCrossoverSpectral spectral;
    MCrossoverSpectral::Settings settings;
    settings.Mode = 0;
    settings.Channels = 2;
    settings.Stride = 2;
    settings.FFTSize = MAudioPluginMB::SpectralFFTSize(0.5, 48000.0);
    settings.BandCount = 3;
    settings.SampleRate = 48000.0;
    settings.Overlap = 0.75;
    settings.Thresholds.Add(MAudioPluginMB::LimitThreshold(std::log10(200.0)));
    settings.Thresholds.Add(MAudioPluginMB::LimitThreshold(std::log10(2000.0)));
    settings.Steepness = 1.35;
    spectral.Initialize(settings);
    spectral.Reserve(n);
    Buffers b(n);
    std::vector<float> band0(static_cast<std::size_t>(n)), band1(static_cast<std::size_t>(n));
    float* bands[2] = {band0.data(), band1.data()};
    auto block = [&] {
      for (int i = 0; i < 3; ++i)
        spectral.Process(i, b.in, bands, n);
    };
    for (int i = 0; i < 8; ++i)
      block();
    MAllocationCounter counter;
    for (auto _ : state)
    {
      block();
      benchmark::DoNotOptimize(band0.data());
    }
    long long const allocations = counter.GetCount();
    BlockSpread(state, block);
    Finish(state, n, allocations);
  }

  /// A bare FFTW r2c + c2r pair of the spectral frame size (2048), per frame.
  void BM_ReferenceFFTWPair(benchmark::State& state)
  {
    int const size = MAudioPluginMB::SpectralFFTSize(0.5, 48000.0);
    float* time = fftwf_alloc_real(std::size_t(size));
    fftwf_complex* spectrum = fftwf_alloc_complex(std::size_t(size / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, time, spectrum, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_c2r_1d(size, spectrum, time, FFTW_MEASURE);
    for (int i = 0; i < size; ++i)
      time[i] = std::sin(0.01f * float(i));
    for (auto _ : state)
    {
      fftwf_execute(forward);
      fftwf_execute(backward);
      benchmark::DoNotOptimize(time);
    }
    state.counters["frame_size"] = size;
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(spectrum);
    fftwf_free(time);
  }

  /// One rebuild of the crossover for its kind (three bands, 48 kHz).
  void BM_Rebuild(benchmark::State& state)
  {
    int const kind = int(state.range(0));
    auto p = Multiband(kind, 256);
    for (auto _ : state)
      p->InitCrossover(MAudioPluginMB::BuiltKind(kind), false);
    state.SetLabel(MAudioPluginMB::MCrossoverType::Names[kind]);
  }
} // namespace

BENCHMARK(BM_MultibandAnalog)->Arg(64)->Arg(256);
BENCHMARK(BM_ReferenceAnalogBandsByHand)->Arg(64)->Arg(256);
BENCHMARK(BM_MultibandLinearPhase)->Arg(64)->Arg(256);
BENCHMARK(BM_ReferenceFIRCrossoverAlone)->Arg(64)->Arg(256);
BENCHMARK(BM_MultibandSpectrum)->Arg(64)->Arg(256);
BENCHMARK(BM_ReferenceSpectralCrossoverAlone)->Arg(64)->Arg(256);
BENCHMARK(BM_ReferenceFFTWPair);
BENCHMARK(BM_Rebuild)->DenseRange(0, 10);
