#pragma once

// The reference the spectral module benches print beside their frames: one FFTW r2c and c2r pair of N points, the
// plainest cost of a frame's transforms, measured in the same run.

#include "MBlockSpread.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

/// One r2c + c2r pair of `n` points with its plans made at construction, for timing in turn with other work.
class MFFTWPair
{
public:
  explicit MFFTWPair(int n)
      : m_time(fftwf_alloc_real(std::size_t(n))), m_spectrum(fftwf_alloc_complex(std::size_t(n / 2 + 1))),
        m_forward(fftwf_plan_dft_r2c_1d(n, m_time, m_spectrum, FFTW_MEASURE)),
        m_inverse(fftwf_plan_dft_c2r_1d(n, m_spectrum, m_time, FFTW_MEASURE))
  {
    for (int i = 0; i < n; ++i)
      m_time[i] = std::sin(0.01f * float(i));
  }
  ~MFFTWPair()
  {
    fftwf_destroy_plan(m_forward);
    fftwf_destroy_plan(m_inverse);
    fftwf_free(m_time);
    fftwf_free(m_spectrum);
  }
  MFFTWPair(MFFTWPair const&) = delete;
  MFFTWPair& operator=(MFFTWPair const&) = delete;

  /// `channels` pairs, one after another on the same array (unnormalised, as the hot loop below runs them).
  void Run(int channels)
  {
    for (int c = 0; c < channels; ++c)
    {
      fftwf_execute(m_forward);
      fftwf_execute(m_inverse);
      benchmark::DoNotOptimize(m_time);
    }
  }

private:
  float* m_time;
  fftwf_complex* m_spectrum;
  fftwf_plan m_forward;
  fftwf_plan m_inverse;
};

/// Nanoseconds of one r2c + c2r pair of `n` points for each of `channels` channels, over `reps` repetitions.
inline double MFFTWPairNanoseconds(int n, int channels, int reps)
{
  float* time = fftwf_alloc_real(std::size_t(n));
  fftwf_complex* spectrum = fftwf_alloc_complex(std::size_t(n / 2 + 1));
  fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, time, spectrum, FFTW_MEASURE);
  fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, time, FFTW_MEASURE);
  for (int i = 0; i < n; ++i)
    time[i] = std::sin(0.01f * float(i));
  auto const start = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; ++r)
    for (int c = 0; c < channels; ++c)
    {
      fftwf_execute(forward);
      fftwf_execute(inverse);
      benchmark::DoNotOptimize(time);
    }
  double const ns =
    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / reps;
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(inverse);
  fftwf_free(time);
  fftwf_free(spectrum);
  return ns;
}

/// Frames and FFTW pairs timed in turn, one of each per iteration: both sides see the same moment of a loaded
/// machine, and a pass a preemption caught moves neither median.
class MFramesBesidePairs
{
public:
  MFramesBesidePairs()
  {
    m_frames.reserve(1 << 18);
    m_pairs.reserve(1 << 18);
  }

  /// Times one run of `channels` pairs and keeps it beside `frameNs` (up to the reserved count, so the timed loop
  /// does not allocate).
  void Add(double frameNs, MFFTWPair& pair, int channels)
  {
    auto const start = std::chrono::steady_clock::now();
    pair.Run(channels);
    double const pairNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (m_frames.size() < m_frames.capacity())
    {
      m_frames.push_back(frameNs);
      m_pairs.push_back(pairNs);
    }
  }

  /// median_frame_ns, median_pair_in_turn_ns and their ratio times_fftw_in_turn.
  void SetCounters(benchmark::State& state) const
  {
    double const frame = MBench::Detail::MedianOf(m_frames);
    double const pair = MBench::Detail::MedianOf(m_pairs);
    state.counters["median_frame_ns"] = frame;
    state.counters["median_pair_in_turn_ns"] = pair;
    state.counters["times_fftw_in_turn"] = pair > 0 ? frame / pair : 0.0;
  }

private:
  std::vector<double> m_frames, m_pairs;
};
