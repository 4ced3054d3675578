// The detectors of the modulator's modes on a thread marked real-time, each beside its floor from the same run:
// - the level follower ("Envelope": band-pass, sum of squares, follower with a 10 ms RMS window, transient
//   modulation) at 2 channels in ns per sample, beside a plain -O3 moving-window RMS of the same channels
//   ("ratio" = ours / plain, 4 at most wanted);
// - the pitch detector ("Pitch", FFT 4096 at 48 kHz, Accuracy 0.8) per piece of 256 samples: its real-time factor
//   (audio time / processing time), worst piece, and its time per analysis hop beside a bare FFTW r2c + c2r pair
//   of 4096 points ("ratio", 3 at most wanted).
// "allocations" counts heap allocations per piece after set-up (0 expected).

#include "MModulatorModesPlain.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
  constexpr double Rate = 48000.0;
  constexpr int Piece = 256;

  struct Plugin : MAudioPlugin
  {
    explicit Plugin(MLFOMode::Enum mode) : MAudioPlugin(MPluginCreateParams("BenchModule", ""))
    {
      LFOCount = 1;
      InputBuses = 1;
      InitializePlugin();
      SampleRate = Rate;
      ProcessingChannels = 2;
      MLFO& lfo = LFOs.GetItem(0);
      lfo.Mode = mode;
      lfo.Follower.BandPassMin.SetEditedAndProcessing(100.0);
      lfo.Follower.BandPassMax.SetEditedAndProcessing(8000.0);
      lfo.Follower.RMSLength.SetEditedAndProcessing(0.01);
      lfo.TransientModulation.SetEditedAndProcessing(0.5);
      lfo.Pitch.Accuracy.SetEditedAndProcessing(0.8);
      lfo.Initialize();
    }
  };

  /// Two seconds of a harmonic tone at 220 Hz with a little noise, both channels.
  std::vector<float> Signal()
  {
    std::vector<float> x(std::size_t(2 * Rate));
    unsigned state = 1;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
      state = state * 1664525u + 1013904223u;
      double const t = double(i) / Rate;
      x[i] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(4 * M_PI * 220 * t) +
                   0.01 * (double(state >> 8) / 16777216.0 - 0.5));
    }
    return x;
  }

  double Seconds(std::chrono::steady_clock::time_point start)
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  void BM_FollowerDetector(benchmark::State& state)
  {
    auto plugin = std::make_unique<Plugin>(MLFOMode::Envelope);
    MAudioPlugin::MLFO& lfo = plugin->LFOs.GetItem(0);
    std::vector<float> const x = Signal();
    std::vector<float> window(480, 0.0f), out(Piece);
    ModulatorModesPlain::RMS rms{window.data(), int(window.size()), 0, 0.0};
    std::size_t at = 0;
    double ours = 0.0, plain = 0.0;
    long long pieces = 0, allocations = 0;
    MRealtimeThread::Scope realtime;
    for (auto _ : state)
    {
      float* channels[2] = {const_cast<float*>(x.data() + at), const_cast<float*>(x.data() + at)};
      auto start = std::chrono::steady_clock::now();
      {
        MAllocationCounter counter;
        lfo.Process(channels, Piece, 2);
        allocations += counter.GetCount();
      }
      ours += Seconds(start);
      start = std::chrono::steady_clock::now();
      ModulatorModesPlain::Process(rms, channels[0], channels[1], out.data(), Piece);
      benchmark::DoNotOptimize(out.data());
      plain += Seconds(start);
      at = at + 2 * Piece <= x.size() ? at + Piece : 0;
      ++pieces;
    }
    double const samples = double(pieces) * Piece;
    state.counters["ns_per_sample"] = 1e9 * ours / samples;
    state.counters["plain_ns_per_sample"] = 1e9 * plain / samples;
    state.counters["ratio"] = plain > 0.0 ? ours / plain : 0.0;
    state.counters["allocations"] = double(allocations) / double(std::max(1LL, pieces));
    state.SetItemsProcessed(state.iterations() * Piece);
  }

  void BM_PitchDetector(benchmark::State& state)
  {
    auto plugin = std::make_unique<Plugin>(MLFOMode::Pitch);
    MAudioPlugin::MLFO& lfo = plugin->LFOs.GetItem(0);
    MPitchDetectorFFT const& engine = *lfo.Dynamics->PitchEngine;
    int const size = engine.Size;
    int const hop = std::max(1, engine.GetHop());
    std::vector<float> const x = Signal();

    // The bare pair, planned off the measured loop.
    float* data = fftwf_alloc_real(std::size_t(size));
    fftwf_complex* spectrum = fftwf_alloc_complex(std::size_t(size / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, data, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(size, spectrum, data, FFTW_ESTIMATE);
    std::copy(x.begin(), x.begin() + size, data);

    std::size_t at = 0;
    double ours = 0.0, worst = 0.0, pair = 0.0;
    long long pieces = 0, pairs = 0, allocations = 0;
    int pending = 0;
    MRealtimeThread::Scope realtime;
    for (auto _ : state)
    {
      float* channels[1] = {const_cast<float*>(x.data() + at)};
      auto start = std::chrono::steady_clock::now();
      {
        MAllocationCounter counter;
        lfo.Process(channels, Piece, 1);
        allocations += counter.GetCount();
      }
      double const seconds = Seconds(start);
      ours += seconds;
      worst = std::max(worst, seconds);
      // As many bare pairs as the piece completed hops, on average.
      pending += Piece;
      while (pending >= hop)
      {
        pending -= hop;
        start = std::chrono::steady_clock::now();
        fftwf_execute_dft_r2c(forward, data, spectrum);
        fftwf_execute_dft_c2r(inverse, spectrum, data);
        pair += Seconds(start);
        ++pairs;
        for (int i = 0; i < size; ++i)
          data[i] *= 1.0f / float(size);
      }
      at = at + 2 * Piece <= x.size() ? at + Piece : 0;
      ++pieces;
    }
    double const audio = double(pieces) * Piece / Rate;
    state.counters["realtime_factor"] = ours > 0.0 ? audio / ours : 0.0;
    state.counters["worst_piece_us"] = 1e6 * worst;
    double const perHop = ours / std::max(1.0, double(pieces) * Piece / hop);
    double const perPair = pair / double(std::max(1LL, pairs));
    state.counters["hop_us"] = 1e6 * perHop;
    state.counters["fftw_pair_us"] = 1e6 * perPair;
    state.counters["ratio"] = perPair > 0.0 ? perHop / perPair : 0.0;
    state.counters["allocations"] = double(allocations) / double(std::max(1LL, pieces));
    state.SetItemsProcessed(state.iterations() * Piece);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(data);
    fftwf_free(spectrum);
  }
} // namespace

BENCHMARK(BM_FollowerDetector);
BENCHMARK(BM_PitchDetector);
