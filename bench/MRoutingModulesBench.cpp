// The routing modules per stereo sample (items: samples × 2 channels) at 64 and 512 samples: the ratio module in every
// mode with a held ratio (beside a plain -O3 blend y = a·m + b·s) and with a ratio moving every block (beside a plain
// per-sample sinf loop); the stereo conversions beside memcpy of the bytes they write (two channels for the joins, four
// for the splits, which fill two stereo buses; both counts are printed, "times_reference" and the goal are the one that
// moves the same bytes); volume and panorama beside a plain gain loop; the crossover module per kind (2 bands, 256
// samples) beside its crossover class alone on the same work, the FFT kinds also beside a bare FFTW r2c and c2r pair of
// their transform size (the FIR kinds, which run partitioned, also beside the overlap-add form of the same filters and
// the FFTW pairs it needs per block, timed in turn), and one rebuild per kind. Each module benchmark also reports the median and the worst of 10,000
// single blocks in nanoseconds (MBlockSpread.h: per block index the least of several passes, the raw worst beside it; a
// crossover kind whose worst is above twice the median labels its block pattern), and every module's "allocations"
// counts heap calls over its measured blocks (the crossover's class alone's beside it). Each module benchmark also
// times its reference in turn with it (MTimeInTurn.h) and prints "block_ns", "reference_ns", "times_reference" (ours ÷
// reference) and the "goal" that ratio should stay within; the separate reference rows stay for a look at them alone.

#include "MRoutingModulesPlain.h"
#include "modules/crossover/MCrossoverPlugin.h"
#include "modules/ratio/MRatioPlugin.h"
#include "modules/stereo/MStereoConversionPlugins.h"
#include "modules/volpan/MVolumePanoramaPlugin.h"

#include "MBlockSpread.h"
#include "MFFTWPairReference.h"
#include "MTimeInTurn.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
  /// Two input buses and two output buses of n samples.
  struct Buffers
  {
    explicit Buffers(int n)
    {
      for (int c = 0; c < 4; ++c)
      {
        ch[c].resize(std::size_t(n));
        out[c].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          ch[c][std::size_t(i)] = 0.5f * std::sin(float(i) * 0.01f * float(c + 1));
        in[c] = ch[c].data();
        outs[c] = out[c].data();
      }
    }
    std::vector<float> ch[4], out[4];
    float* in[4] = {};
    float* outs[4] = {};
  };

  template<class T>
  std::unique_ptr<T> Module(MAudioPlugin& (*creator)(MPluginCreateParams&))
  {
    MPluginCreateParams params("BenchModule", "");
    std::unique_ptr<T> module(static_cast<T*>(&creator(params)));
    module->InitializePlugin();
    module->ChannelsPerBus = 2;
    module->BaseChannelCount = 2;
    module->HostMaxBlockSize = 512;
    module->SetupBasicPlugin();
    return module;
  }

  using MBench::BlockSpread;

  void Items(benchmark::State& state, int n)
  {
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  /// Times `block` per iteration (items: stereo samples of n), then the spread of its single calls.
  template<class Block>
  void TimeBlocks(benchmark::State& state, int n, Block const& block)
  {
    for (auto _ : state)
      block();
    Items(state, n);
    BlockSpread(state, block);
  }

  constexpr int Repeat = 16;

  /// Times the module's block and its reference (over the same buffers) in turn, each Repeat calls per clock reading
  /// so the clock's own cost stays out of blocks of tens of nanoseconds; answers both totals in seconds.
  template<class Ours, class Reference>
  std::array<double, 2> TimeBothInTurn(benchmark::State& state, Ours const& ours, Reference const& reference)
  {
    return TimeInTurn(
        state,
        [&]
        {
          for (int r = 0; r < Repeat; ++r)
            ours();
        },
        [&]
        {
          for (int r = 0; r < Repeat; ++r)
            reference();
        });
  }

  /// Prints nanoseconds per block of each, "times_reference" (ours ÷ reference, the figure the goal bounds), "goal"
  /// and the items: the module's stereo samples, Repeat blocks per iteration (whose time holds the reference's too).
  void ReportBoth(benchmark::State& state, int n, std::array<double, 2> const& seconds, double goal)
  {
    double const blocks = double(state.iterations()) * Repeat;
    if (blocks > 0 && seconds[1] > 0)
    {
      state.counters["block_ns"] = seconds[0] / blocks * 1e9;
      state.counters["reference_ns"] = seconds[1] / blocks * 1e9;
      state.counters["times_reference"] = seconds[0] / seconds[1];
    }
    state.counters["goal"] = goal;
    state.SetItemsProcessed(state.iterations() * Repeat * 2 * n);
  }

  /// The median and worst of 10,000 single blocks (MBlockSpread.h) and "allocations": the heap calls over them and
  /// over `timed`, which runs the blocks timed beside their reference (the counters' own map stays outside).
  template<class Timed, class Block>
  void SpreadCountingAllocations(benchmark::State& state, Timed const& timed, Block const& block)
  {
    long long allocations = 0;
    {
      MAllocationCounter counter;
      timed();
      allocations = counter.GetCount();
    }
    MBench::SpreadOptions o;
    o.WarmUp = 16;
    auto const f = MBench::MeasureSpread<MAllocationCounter>([] {}, block, o);
    MBench::ReportSpread(state, f, o);
    state.counters["allocations"] = double(allocations + f.Allocations);
  }

  /// Times the module and its reference in turn (ReportBoth's counters), then its spread and allocations.
  template<class Ours, class Reference>
  void MeasureModule(benchmark::State& state, int n, Ours const& ours, Reference const& reference, double goal)
  {
    std::array<double, 2> seconds{};
    SpreadCountingAllocations(
        state, [&] { seconds = TimeBothInTurn(state, ours, reference); }, ours);
    ReportBoth(state, n, seconds, goal);
  }

  /// One block of the module over the buffers, kept from being optimised away.
  template<class Module>
  auto ModuleBlock(Module& m, Buffers& b, int n)
  {
    return [&m, &b, n]
    {
      m.ProcessBasicPlugin(b.in, b.outs, n);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    };
  }

  /// The plain blend of both channels: what a held ratio costs at least.
  auto BlendBlock(Buffers& r, int n)
  {
    return [&r, n]
    {
      RoutingPlain::Blend(r.out[0].data(), r.ch[2].data(), n, 0.70710677f, 0.70710677f);
      RoutingPlain::Blend(r.out[1].data(), r.ch[3].data(), n, 0.70710677f, 0.70710677f);
      benchmark::DoNotOptimize(r.out[0].data());
      benchmark::ClobberMemory();
    };
  }

  void BM_RatioHeld(benchmark::State& state)
  {
    int const n = int(state.range(0));
    auto m = Module<MRatioPlugin>(MRatioPluginBasicInterface);
    m->Mode.Value.SetIndex(int(state.range(1)));
    Buffers b(n);
    auto const block = ModuleBlock(*m, b, n);
    MeasureModule(state, n, block, BlendBlock(b, n), 1.5);
  }

  void BM_RatioMoving(benchmark::State& state)
  {
    int const n = int(state.range(0));
    auto m = Module<MRatioPlugin>(MRatioPluginBasicInterface);
    m->Mode.Value.SetIndex(int(state.range(1)));
    Buffers b(n);
    Buffers& r = b;
    bool up = false;
    auto const process = ModuleBlock(*m, b, n);
    auto const block = [&]
    {
      up = !up;
      m->Ratio.Value.SetValue(up ? 0.8 : 0.2);
      process();
    };
    auto const sines = [&]
    {
      RoutingPlain::Sines(r.out[0].data(), n, 0.1f, 0.001f);
      benchmark::DoNotOptimize(r.out[0].data());
      benchmark::ClobberMemory();
    };
    MeasureModule(state, n, block, sines, 1.0);
  }

  void BM_PlainBlend(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Buffers b(n);
    for (auto _ : state)
    {
      RoutingPlain::Blend(b.out[0].data(), b.ch[2].data(), n, 0.70710677f, 0.70710677f);
      RoutingPlain::Blend(b.out[1].data(), b.ch[3].data(), n, 0.70710677f, 0.70710677f);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    Items(state, n);
  }

  void BM_PlainSines(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Buffers b(n);
    for (auto _ : state)
    {
      RoutingPlain::Sines(b.out[0].data(), n, 0.1f, 0.001f);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    Items(state, n);
  }

  /// memcpy of `channels` channels of n samples into the output channels, from the two input channels in turn (what
  /// a split writing two stereo buses writes, from what it reads).
  void Copies(Buffers& b, int n, int channels)
  {
    for (int c = 0; c < channels; ++c)
      std::memcpy(b.out[c].data(), b.ch[c % 2].data(), sizeof(float) * std::size_t(n));
    benchmark::DoNotOptimize(b.out[0].data());
    benchmark::ClobberMemory();
  }

  /// The conversions, kinds LR to L&R, L&R to LR, LR to MS, MS to LR. A split writes four channels, a join two: each is
  /// timed in turn with a memcpy of two and of four channels ("times_memcpy2", "times_memcpy4"); "times_reference",
  /// which the goal bounds, is the one that writes the bytes the module writes.
  void BM_Stereo(benchmark::State& state)
  {
    int const n = int(state.range(0));
    int const kind = int(state.range(1));
    MAudioPlugin& (*const creators[])(MPluginCreateParams&) = {MLR2LandRPluginBasicInterface,
                                                               MLandR2LRPluginBasicInterface,
                                                               MLR2MSPluginBasicInterface, MMS2LRPluginBasicInterface};
    auto m = Module<MAudioPlugin>(creators[kind]);
    int const written = 2 * m->OutputBuses;
    Buffers b(n);
    auto const block = ModuleBlock(*m, b, n);
    auto const copy2 = [&] { Copies(b, n, 2); };
    auto const copy4 = [&] { Copies(b, n, 4); };
    std::array<double, 3> seconds{};
    SpreadCountingAllocations(
        state,
        [&]
        {
          seconds = TimeInTurn(
              state,
              [&]
              {
                for (int r = 0; r < Repeat; ++r)
                  block();
              },
              [&]
              {
                for (int r = 0; r < Repeat; ++r)
                  copy2();
              },
              [&]
              {
                for (int r = 0; r < Repeat; ++r)
                  copy4();
              });
        },
        block);
    ReportBoth(state, n, {seconds[0], written == 4 ? seconds[2] : seconds[1]}, 2.0);
    if (seconds[1] > 0 && seconds[2] > 0)
    {
      state.counters["times_memcpy2"] = seconds[0] / seconds[1];
      state.counters["times_memcpy4"] = seconds[0] / seconds[2];
    }
    state.counters["channels_written"] = written;
  }

  void BM_Memcpy(benchmark::State& state)
  {
    int const n = int(state.range(0));
    int const channels = int(state.range(1));
    Buffers b(n);
    for (auto _ : state)
      Copies(b, n, channels);
    Items(state, n);
  }

  void BM_VolumePanorama(benchmark::State& state)
  {
    int const n = int(state.range(0));
    auto m = Module<MVolumePanoramaPlugin>(MVolumePanoramaPluginBasicInterface);
    m->Gain.SetEditedAndProcessing(-3.0);
    m->Gain.SetPreviousValue(-3.0);
    m->Panorama.SetEditedAndProcessing(0.3);
    m->Panorama.SetPreviousValue(0.3);
    Buffers b(n);
    Buffers& r = b;
    auto const block = ModuleBlock(*m, b, n);
    auto const gains = [&]
    {
      RoutingPlain::Gain(r.ch[0].data(), r.ch[1].data(), r.out[0].data(), r.out[1].data(), n, 0.7f);
      benchmark::DoNotOptimize(r.out[0].data());
      benchmark::ClobberMemory();
    };
    MeasureModule(state, n, block, gains, 2.0);
  }

  void BM_PlainGain(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Buffers b(n);
    for (auto _ : state)
    {
      RoutingPlain::Gain(b.ch[0].data(), b.ch[1].data(), b.out[0].data(), b.out[1].data(), n, 0.7f);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    Items(state, n);
  }

  // ---- Crossover ----------------------------------------------------------------------------------------------

  constexpr int CrossoverBlock = 256;

  /// A crossover module of `kind` set up at 48 kHz with two bands for blocks of CrossoverBlock.
  std::unique_ptr<MCrossoverPlugin> Crossover(int kind)
  {
    MPluginCreateParams params("BenchModule", "");
    std::unique_ptr<MCrossoverPlugin> m(static_cast<MCrossoverPlugin*>(&MCrossoverPluginBasicInterface(params)));
    m->InitializePlugin();
    m->Crossover.Value.SetIndex(kind);
    m->OutputBuses = 2;
    m->HostSampleRate = 48000.0;
    m->HostChannels = 2;
    m->HostMaxBlockSize = CrossoverBlock;
    // One frame schedule for every instance, so the spread's passes see the same frame blocks.
    m->StaggerIndex = 0;
    m->Setup();
    m->ChannelsPerBus = 2;
    m->BaseChannelCount = 2;
    return m;
  }

  /// One block of the module's crossover class alone over the same two bands and channels: what the module adds is
  /// its own.
  auto ClassBlock(int kind, MCrossoverPlugin& m, Buffers& b, std::vector<float> const& levels)
  {
    return [kind, &m, &b, &levels]
    {
      constexpr int n = CrossoverBlock;
      switch (kind)
      {
      case MCrossoverPlugin::MCrossoverType::Analog:
        for (int c = 0; c < 2; ++c)
          for (int band = 0; band < 2; ++band)
            m.IIRCrossover.ProcessOptimized(*m.IIRStates[c], band, b.in[c], b.outs[2 * band + c], n);
        break;
      case MCrossoverPlugin::MCrossoverType::Level:
        for (int band = 0; band < 2; ++band)
          for (int c = 0; c < 2; ++c)
            m.LevelCrossover.Process(band, b.in[c], b.outs[2 * band + c], n, levels.data());
        break;
      case MCrossoverPlugin::MCrossoverType::Panorama:
      case MCrossoverPlugin::MCrossoverType::MidSide:
        for (int band = 0; band < 2; ++band)
          m.PanoramaCrossover.Process(band, b.in[0], b.in[1], b.outs[2 * band], b.outs[2 * band + 1], n);
        break;
      case MCrossoverPlugin::MCrossoverType::Spectrum:
      case MCrossoverPlugin::MCrossoverType::TonalTransient:
        for (int band = 0; band < 2; ++band)
          m.SpectralCrossover.Process(band, b.in, b.outs + 2 * band, n);
        break;
      default:
        for (int c = 0; c < 2; ++c)
        {
          float* targets[2] = {b.outs[c], b.outs[2 + c]};
          m.FIRCrossover.ProcessPartitioned(*m.FIRStates[c], b.in[c], targets, 2, n);
        }
        break;
      }
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    };
  }

  void BM_CrossoverModule(benchmark::State& state)
  {
    int const n = CrossoverBlock;
    auto m = Crossover(int(state.range(0)));
    Buffers b(n);
    auto const block = ModuleBlock(*m, b, n);
    // The class alone on a crossover of its own over the same buffers (the same alignment and cache lines), timed in
    // turn with the module (times_reference, goal 1.2).
    auto alone = Crossover(int(state.range(0)));
    std::vector<float> levels(std::size_t(n), -20.0f);
    long long allocations = 0;
    std::array<double, 2> seconds{};
    int const kindIndex = int(state.range(0));
    bool const fir = kindIndex == MCrossoverPlugin::MCrossoverType::AnalogLP ||
                     kindIndex == MCrossoverPlugin::MCrossoverType::LinearPhase ||
                     kindIndex == MCrossoverPlugin::MCrossoverType::Hybrid;
    if (fir)
    {
      // The FIR kinds' mean beside the overlap-add form of the same band filters (a whole F-point pair per F/2
      // samples and stream) and beside the bare FFTW pairs that form needs per block, all timed in turn.
      MCrossoverFIRFFT<float>::State overlapAdd[2];
      for (auto& channel : overlapAdd)
        alone->FIRCrossover.Reserve(channel, n);
      auto const overlapAddBlock = [&]
      {
        for (int c = 0; c < 2; ++c)
          for (int band = 0; band < 2; ++band)
            alone->FIRCrossover.GetFilter(band).ProcessSamplesFFT(*overlapAdd[c].Bands[band], b.in[c],
                                                                  b.outs[2 * band + c], n);
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::ClobberMemory();
      };
      int const size = alone->FIRCrossover.GetFilter(0).GetFFTSize();
      MFFTWPair fftw(size);
      // Pairs for Repeat blocks: 2 bands × 2 channels × Repeat·n / (F/2).
      int const pairs = std::max(1, 4 * Repeat * n / (size / 2));
      auto const repeat = [](auto const& piece)
      {
        return [&piece]
        {
          for (int r = 0; r < Repeat; ++r)
            piece();
        };
      };
      auto const classBlock = ClassBlock(kindIndex, *alone, b, levels);
      std::array<double, 4> four{};
      {
        MAllocationCounter counter;
        four = TimeInTurn(state, repeat(block), repeat(classBlock), repeat(overlapAddBlock),
                          [&] { fftw.Run(pairs); });
        allocations = counter.GetCount();
      }
      seconds = {four[0], four[1]};
      double const blocks = double(state.iterations()) * Repeat;
      if (blocks > 0 && four[2] > 0 && four[3] > 0)
      {
        state.counters["overlap_add_ns"] = four[2] / blocks * 1e9;
        state.counters["fftw_pairs_ns"] = four[3] / blocks * 1e9;
        state.counters["times_overlap_add"] = four[0] / four[2];
        state.counters["times_fftw_pairs"] = four[0] / four[3];
      }
      // The overlap-add form's own spread (overlap_add_*), each pass from silenced states.
      MBench::SpreadOptions const so;
      auto const spread = MBench::MeasureSpread(
          [&]
          {
            for (auto& channel : overlapAdd)
              for (auto* band : channel.Bands)
                MFIRFFT<float>::ResetState(*band);
          },
          overlapAddBlock, so);
      MBench::ReportSpread(state, spread, so, "overlap_add_");
    }
    else
    {
      MAllocationCounter counter;
      seconds = TimeBothInTurn(state, block, ClassBlock(kindIndex, *alone, b, levels));
      allocations = counter.GetCount();
    }
    ReportBoth(state, n, seconds, 1.2);
    state.counters["latency"] = m->GetLatency();
    // Every pass from a freshly set-up module, so the frames of the FFT kinds fall on the same block indices; their
    // pattern is the label.
    int const kind = int(state.range(0));
    MBench::SpreadOptions const o;
    auto const f = MBench::MeasureSpread<MAllocationCounter>(
        [&] { m = Crossover(kind); },
        [&]
        {
          m->ProcessBasicPlugin(b.in, b.outs, n);
          benchmark::DoNotOptimize(b.out[0].data());
          benchmark::ClobberMemory();
        },
        o);
    MBench::ReportSpread(state, f, o);
    state.counters["allocations"] = double(allocations + f.Allocations);
    std::string label = MCrossoverPlugin::MCrossoverType::Names[kind];
    if (f.Worst > 2 * f.Median)
      label += ", blocks 0..63: " + MBench::SpreadPattern(f, 0, 64);
    state.SetLabel(label);
  }

  /// The class alone, timed by itself.
  void BM_CrossoverClass(benchmark::State& state)
  {
    int const n = CrossoverBlock;
    int const kind = int(state.range(0));
    auto m = Crossover(kind);
    Buffers b(n);
    std::vector<float> levels(std::size_t(n), -20.0f);
    TimeBlocks(state, n, ClassBlock(kind, *m, b, levels));
  }

  /// A bare FFTW r2c and c2r pair of `size` points, as many pairs as the FIR bank (F/2 samples per pair, per band and
  /// channel) or the spectral crossover (one frame per hop, per channel) runs for one 256-sample block.
  void BM_CrossoverFFTWPair(benchmark::State& state)
  {
    int const size = int(state.range(0));
    double const pairsPerBlock = double(state.range(1)) / 1000.0;
    auto* data = static_cast<float*>(fftwf_malloc(sizeof(float) * std::size_t(size)));
    auto* spectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * std::size_t(size / 2 + 1)));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, data, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(size, spectrum, data, FFTW_ESTIMATE);
    for (int i = 0; i < size; ++i)
      data[i] = std::sin(float(i) * 0.01f);
    for (auto _ : state)
    {
      fftwf_execute_dft_r2c(forward, data, spectrum);
      fftwf_execute_dft_c2r(inverse, spectrum, data);
      benchmark::DoNotOptimize(data);
      benchmark::ClobberMemory();
    }
    state.counters["pairs_per_block"] = pairsPerBlock;
    // Seconds per pair times pairs per block, shown as time per block.
    state.counters["time_per_block"] = benchmark::Counter(double(state.iterations()) / pairsPerBlock,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
    fftwf_free(data);
  }

  /// One whole rebuild of the kind off the audio thread, a band limit moved each time.
  void BM_CrossoverRebuild(benchmark::State& state)
  {
    auto m = Crossover(int(state.range(0)));
    bool up = false;
    for (auto _ : state)
    {
      up = !up;
      m->BandLimits[0]->SetProcessingValue(up ? 2.5 : 2.6);
      m->InitCrossoverAndUpdateLatency();
      benchmark::ClobberMemory();
    }
  }
} // namespace

BENCHMARK(BM_RatioHeld)->ArgsProduct({{64, 512}, {0, 1, 2, 3, 4, 5, 6, 7}});
BENCHMARK(BM_RatioMoving)->ArgsProduct({{64, 512}, {0, 1, 2, 3, 4, 5, 6, 7}});
BENCHMARK(BM_PlainBlend)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainSines)->Arg(64)->Arg(512);
BENCHMARK(BM_Stereo)->ArgsProduct({{64, 512}, {0, 1, 2, 3}});
BENCHMARK(BM_Memcpy)->ArgsProduct({{64, 512}, {2, 4}});
BENCHMARK(BM_VolumePanorama)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainGain)->Arg(64)->Arg(512);
BENCHMARK(BM_CrossoverModule)->DenseRange(0, 8);
BENCHMARK(BM_CrossoverClass)->DenseRange(0, 8);
// Pairs per block (× 1000): the FIR banks' 4096-point filter transforms, 2 bands × 2 channels × 256/2048; the spectral
// crossover's 2048-point frames every 512 samples, per channel one forward and one inverse per band: 2 × 0.5 × 1.5.
BENCHMARK(BM_CrossoverFFTWPair)->Args({4096, 500})->Args({2048, 1500});
BENCHMARK(BM_CrossoverRebuild)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);
