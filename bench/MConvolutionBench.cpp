// Zero-latency partitioned convolution of a 2-second stereo response at 48 kHz (96000 samples, six levels) in
// 64-sample blocks, 10 s of stereo input per iteration, beside a plain single-thread FFTW convolution of the same
// response (uniform 64-sample partitions, a frequency-domain delay line of 128-point transforms, overlap-add) in the
// same run. Counters: x_realtime (seconds of stereo audio per second of wall-clock time; the goal is at least 100 for
// ours, with the pool working beside the calling thread), mean_block_us and max_block_us (one stereo 64-sample block
// on the calling thread), boundary_waits (block boundaries that found a level's task unfinished, per run);
// max_difference, beside FFTW, is the largest output difference between the two over one second.
//
// Under load: a 2 s and a 6 s stereo response at 48 kHz in 64- and 128-sample blocks, processed on a thread at a
// real-time priority (as a host's audio thread; ordinary where the system refuses it) while one ordinary thread per
// core spins. Counters: worst_block_us and median_block_us (one stereo block) beside budget_us (the block's
// duration), x_realtime (seconds of audio per second of processing on that thread) and median_x_realtime (budget
// over the median block), late_levels and taken_back (block boundaries that found a level's task unfinished, and
// those whose task was still queued and ran on the calling thread), audio_realtime (1 when the calling thread got
// real time) and pool_realtime (1 when the deadline workers did).
#include "audio/convolution/MConvolution.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fftw3.h>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace
{
  constexpr int Rate = 48000;
  constexpr int ResponseLength = 2 * Rate;
  constexpr int InputSeconds = 10;
  constexpr int InputLength = InputSeconds * Rate;
  constexpr int Block = 64;

  std::vector<float> Noise(int n, unsigned seed, double decay)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = value(random) * float(std::exp(-decay * i / n));
    return x;
  }

  struct Material
  {
    std::vector<float> response[2] = {Noise(ResponseLength, 1, 4.0), Noise(ResponseLength, 2, 4.0)};
    std::vector<float> input[2] = {Noise(InputLength, 3, 0.0), Noise(InputLength, 4, 0.0)};
  };

  Material const& Data()
  {
    static Material const material;
    return material;
  }

  void Ours(benchmark::State& state)
  {
    Material const& data = Data();
    MConvolution<float, 6> engines[2];
    for (int c = 0; c < 2; ++c)
      engines[c].Initialize(data.response[c].data(), ResponseLength, 1);
    std::vector<float> output(Block);
    double meanSum = 0, longest = 0;
    long long blocks = 0, waits = 0;
    for (auto _ : state)
    {
      state.PauseTiming();
      MConvolution<float, 6>::State states[2];
      for (int c = 0; c < 2; ++c)
        engines[c].InitializeState(states[c]);
      state.ResumeTiming();
      for (int done = 0; done < InputLength; done += Block)
      {
        auto const start = std::chrono::steady_clock::now();
        for (int c = 0; c < 2; ++c)
          engines[c].ProcessSamples(states[c], data.input[c].data() + done, output.data(), Block);
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        meanSum += seconds;
        longest = std::max(longest, seconds);
        ++blocks;
        benchmark::DoNotOptimize(output.data());
      }
      state.PauseTiming();
      waits += states[0].GetBoundaryWaits() + states[1].GetBoundaryWaits();
      for (auto& s : states)
        s.Clear();
      state.ResumeTiming();
    }
    state.counters["x_realtime"] = benchmark::Counter(double(InputSeconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["mean_block_us"] = blocks ? meanSum / double(blocks) * 1e6 : 0.0;
    state.counters["max_block_us"] = longest * 1e6;
    state.counters["boundary_waits"] = double(waits) / double(std::max<long long>(state.iterations(), 1));
  }

  /// The textbook uniformly partitioned convolution on one thread: each 64-sample block zero-padded to 128 points
  /// and transformed into a ring of spectra; per block the sum of 1500 spectral products, one inverse and an
  /// overlap-add of its tail.
  struct Uniform
  {
    static constexpr int Size = 2 * Block;
    static constexpr int Bins = Size / 2 + 1;
    /// Spectra 64-byte apart, so every one keeps the alignment FFTW planned for.
    static constexpr int Stride = 72;
    int partitions;
    fftwf_complex* filters;
    fftwf_complex* ring;
    fftwf_complex* sum;
    float* time;
    float tail[Block] = {};
    int newest = 0;
    fftwf_plan forward, inverse;

    explicit Uniform(std::vector<float> const& h)
        : partitions((int(h.size()) + Block - 1) / Block),
          filters(fftwf_alloc_complex(std::size_t(partitions) * Stride)),
          ring(fftwf_alloc_complex(std::size_t(partitions) * Stride)), sum(fftwf_alloc_complex(Stride)),
          time(fftwf_alloc_real(Size))
    {
      forward = fftwf_plan_dft_r2c_1d(Size, time, sum, FFTW_MEASURE);
      inverse = fftwf_plan_dft_c2r_1d(Size, sum, time, FFTW_MEASURE);
      for (int p = 0; p < partitions; ++p)
      {
        std::fill(time, time + Size, 0.0f);
        int const n = std::min(Block, int(h.size()) - p * Block);
        std::copy(h.begin() + p * Block, h.begin() + p * Block + n, time);
        fftwf_execute_dft_r2c(forward, time, filters + std::size_t(p) * Stride);
        for (int k = 0; k < Bins; ++k)
        {
          filters[std::size_t(p) * Stride + std::size_t(k)][0] /= float(Size);
          filters[std::size_t(p) * Stride + std::size_t(k)][1] /= float(Size);
        }
      }
      std::fill_n(&ring[0][0], std::size_t(partitions) * Stride * 2, 0.0f);
    }
    ~Uniform()
    {
      fftwf_destroy_plan(forward);
      fftwf_destroy_plan(inverse);
      fftwf_free(filters);
      fftwf_free(ring);
      fftwf_free(sum);
      fftwf_free(time);
    }

    void Process(float const* x, float* y)
    {
      newest = newest == 0 ? partitions - 1 : newest - 1;
      std::copy(x, x + Block, time);
      std::fill(time + Block, time + Size, 0.0f);
      fftwf_execute_dft_r2c(forward, time, ring + std::size_t(newest) * Stride);
      std::fill_n(&sum[0][0], Bins * 2, 0.0f);
      for (int p = 0; p < partitions; ++p)
      {
        fftwf_complex const* xs = ring + std::size_t((newest + p) % partitions) * Stride;
        fftwf_complex const* hs = filters + std::size_t(p) * Stride;
        for (int k = 0; k < Bins; ++k)
        {
          sum[k][0] += xs[k][0] * hs[k][0] - xs[k][1] * hs[k][1];
          sum[k][1] += xs[k][0] * hs[k][1] + xs[k][1] * hs[k][0];
        }
      }
      fftwf_execute_dft_c2r(inverse, sum, time);
      for (int i = 0; i < Block; ++i)
      {
        y[i] = time[i] + tail[i];
        tail[i] = time[Block + i];
      }
    }
  };

  /// The largest difference between the two over the first second of the left channel: both compute the same
  /// convolution, so the rows compare like with like.
  double Agreement()
  {
    Material const& data = Data();
    MConvolution<float, 6> engine;
    engine.Initialize(data.response[0].data(), ResponseLength, 1);
    MConvolution<float, 6>::State channel;
    engine.InitializeState(channel);
    Uniform plain(data.response[0]);
    std::vector<float> a(Block), b(Block);
    double worst = 0;
    for (int done = 0; done < Rate; done += Block)
    {
      engine.ProcessSamples(channel, data.input[0].data() + done, a.data(), Block);
      plain.Process(data.input[0].data() + done, b.data());
      for (int i = 0; i < Block; ++i)
        worst = std::max(worst, double(std::fabs(a[std::size_t(i)] - b[std::size_t(i)])));
    }
    return worst;
  }

  void Fftw(benchmark::State& state)
  {
    Material const& data = Data();
    std::vector<float> output(Block);
    double const difference = Agreement();
    for (auto _ : state)
    {
      state.PauseTiming();
      Uniform left(data.response[0]), right(data.response[1]);
      state.ResumeTiming();
      for (int done = 0; done < InputLength; done += Block)
      {
        left.Process(data.input[0].data() + done, output.data());
        right.Process(data.input[1].data() + done, output.data());
        benchmark::DoNotOptimize(output.data());
      }
    }
    state.counters["x_realtime"] = benchmark::Counter(double(InputSeconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["max_difference"] = difference;
  }
}

namespace
{
  /// Ordinary threads spinning on every core until destroyed.
  class CoreLoad
  {
  public:
    CoreLoad()
    {
      int const cores = std::max(1, int(std::thread::hardware_concurrency()));
      for (int i = 0; i < cores; ++i)
        m_threads.emplace_back([this] {
          double x = 1.0;
          while (!m_stop.load(std::memory_order_relaxed))
            for (int k = 0; k < 1000; ++k)
              x = x * 1.0000001 + 1e-9;
          benchmark::DoNotOptimize(x);
        });
    }
    ~CoreLoad()
    {
      m_stop.store(true);
      for (std::thread& thread : m_threads)
        thread.join();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
  };

  struct LoadResult
  {
    std::vector<double> blocks; // seconds per stereo block
    double total = 0;
    long long late = 0, takenBack = 0;
    bool audioRealTime = false;
  };

  void UnderLoad(benchmark::State& state)
  {
    int const seconds = int(state.range(0));
    int const block = int(state.range(1));
    int const length = seconds * Rate;
    std::vector<float> const response[2] = {Noise(length, 11, 4.0), Noise(length, 12, 4.0)};
    Material const& data = Data();
    MConvolution<float, 6> engines[2];
    for (int c = 0; c < 2; ++c)
      engines[c].Initialize(response[c].data(), length, 1);
    MThreadPool& pool = MConvolution<float, 6>::GetTaskPool();
    while (!pool.AreWorkersStarted())
      std::this_thread::yield();
    bool poolRealTime = pool.GetThreadCount() > 0;
    for (int i = 0; i < pool.GetThreadCount(); ++i)
      poolRealTime = poolRealTime && pool.GetWorkerScheduling(i).RealTime;

    LoadResult result;
    for (auto _ : state)
    {
      CoreLoad load;
      std::thread audio([&] {
        // A host's audio thread: real time above the deadline workers (which sit at the lowest priority).
        result.audioRealTime = MPlatform::SetCurrentThreadPriority(MPlatform::PriorityCritical, 21).RealTime;
        MConvolution<float, 6>::State states[2];
        for (int c = 0; c < 2; ++c)
          engines[c].InitializeState(states[c]);
        std::vector<float> output(static_cast<std::size_t>(block));
        result.blocks.reserve(std::size_t(InputLength / block));
        for (int done = 0; done + block <= InputLength; done += block)
        {
          auto const start = std::chrono::steady_clock::now();
          for (int c = 0; c < 2; ++c)
            engines[c].ProcessSamples(states[c], data.input[c].data() + done, output.data(), block);
          double const t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          result.blocks.push_back(t);
          result.total += t;
          benchmark::DoNotOptimize(output.data());
        }
        for (auto& s : states)
        {
          result.late += s.GetBoundaryWaits();
          result.takenBack += s.GetTakenBackCount();
          s.Clear();
        }
      });
      audio.join();
    }
    std::vector<double> sorted = result.blocks;
    std::sort(sorted.begin(), sorted.end());
    double const median = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    double const budget = double(block) / Rate;
    double const iterations = double(std::max<long long>(state.iterations(), 1));
    state.counters["worst_block_us"] = sorted.empty() ? 0.0 : sorted.back() * 1e6;
    state.counters["median_block_us"] = median * 1e6;
    state.counters["budget_us"] = budget * 1e6;
    state.counters["x_realtime"] = result.total > 0 ? double(InputSeconds) * iterations / result.total : 0.0;
    state.counters["median_x_realtime"] = median > 0 ? budget / median : 0.0;
    state.counters["late_levels"] = double(result.late) / iterations;
    state.counters["taken_back"] = double(result.takenBack) / iterations;
    state.counters["audio_realtime"] = result.audioRealTime ? 1.0 : 0.0;
    state.counters["pool_realtime"] = poolRealTime ? 1.0 : 0.0;
  }
}

BENCHMARK(UnderLoad)
    ->Name("ConvolutionUnderLoad")
    ->ArgNames({"response_s", "block"})
    ->Args({2, 64})
    ->Args({2, 128})
    ->Args({6, 64})
    ->Args({6, 128})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(Ours)->Name("Convolution2sStereo/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(Fftw)->Name("Convolution2sStereo/fftw_uniform")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
