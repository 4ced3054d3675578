// DSP building blocks beside their references, in the same run:
// - scratch blocks from MTemp on 1 and 8 threads beside malloc/free of the same size;
// - MDelay beside memcpy of the block, MRMS beside a plain running-sum loop;
// - IIR oversampling 2×, 4×, 8× of a stereo 48 kHz block of 512 beside the same ten-section cascade run by the bare
//   filter chain kernel (zero stuffing, cascade up, cascade down, decimation written out) on the same sample count
//   (the linear-phase form beside its bare overlap-add is in MFIRFFTBench.cpp).
// Items are samples (transforms: points).
#include "audio/delays/MDelay.h"
#include "audio/dynamics/MRMS.h"
#include "audio/filters/MAudioOversampling.h"
#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
  // The fixed seed makes equal lengths give equal samples, so a benchmark and its reference of the
  // same block size run on the same data from -1 up to but not including 1.
  std::vector<float> Noise(int n)
  {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
      x = dist(random);
    return v;
  }

  // ---- Scratch -------------------------------------------------------------------------------------------------

  void ScratchMTemp(benchmark::State& state)
  {
    int const bytes = int(state.range(0));
    for (auto _ : state)
    {
      // Built and destroyed inside the timed loop, so taking and giving back the scratch block are
      // both measured. One float is requested from it so that the block is really used.
      MTemp temp(bytes);
      benchmark::DoNotOptimize(temp.Take<float>(1));
    }
    // An item here is one take-and-release pair, whatever the byte count, so rates for 4096 and
    // 100000 bytes compare directly.
    state.SetItemsProcessed(state.iterations());
  }

  void ScratchMalloc(benchmark::State& state)
  {
    auto const bytes = std::size_t(state.range(0));
    for (auto _ : state)
    {
      void* p = std::malloc(bytes);
      // Letting the pointer escape keeps the compiler from dropping the malloc and free pair,
      // which otherwise has no visible effect.
      benchmark::DoNotOptimize(p);
      std::free(p);
    }
    state.SetItemsProcessed(state.iterations());
  }

  // ---- Delay and RMS -------------------------------------------------------------------------------------------

  void DelayOurs(benchmark::State& state)
  {
    int const n = int(state.range(0));
    MDelay<float> delay;
    // 1000 samples is longer than both block sizes run here, 64 and 512, so a block's output comes
    // from samples written in earlier passes.
    delay.SetCount(1000);
    std::vector<float> in = Noise(n), out(static_cast<std::size_t>(n));
    for (auto _ : state)
    {
      delay.ProcessSamples(in.data(), out.data(), n);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  // Two copies per pass, one out of the ring and one into it, stand for the least memory traffic a
  // block delay can have. The read comes first: swapped, the block would return its own input
  // instead of that of the pass before. The ring is used from its start without a moving index, so
  // nothing wraps, and its 1000 + n floats hold the block for any n.
  void DelayMemcpy(benchmark::State& state)
  {
    int const n = int(state.range(0));
    std::vector<float> in = Noise(n), out(static_cast<std::size_t>(n)), ring(1000 + std::size_t(n));
    for (auto _ : state)
    {
      std::memcpy(out.data(), ring.data(), sizeof(float) * std::size_t(n));
      std::memcpy(ring.data(), in.data(), sizeof(float) * std::size_t(n));
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  void RmsOurs(benchmark::State& state)
  {
    int const n = int(state.range(0));
    MRMS rms;
    // The same 441-sample window as in RmsPlain, so both keep the same amount of history.
    rms.SetWindowSize(441);
    std::vector<float> in = Noise(n), out(static_cast<std::size_t>(n));
    for (auto _ : state)
    {
      rms.ProcessSamplesLinear(in.data(), out.data(), n);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  // Keeps a sum over the last 441 samples by adding the new one and taking away the one it
  // replaces, so the cost per sample does not depend on the window length. Sum, index and window
  // live outside the timed loop and carry on from block to block. The window starts at zero, in
  // agreement with sum = 0.
  void RmsPlain(benchmark::State& state)
  {
    int const n = int(state.range(0));
    std::vector<float> in = Noise(n), out(static_cast<std::size_t>(n)), window(441);
    double sum = 0;
    int index = 0;
    for (auto _ : state)
    {
      for (int i = 0; i < n; ++i)
      {
        float x = in[std::size_t(i)];
        // The slot at index still holds the sample from 441 steps ago, so it must be read here
        // before the next line overwrites it. The sum is a double to keep rounding drift small
        // over millions of updates.
        sum += x - window[std::size_t(index)];
        window[std::size_t(index)] = x;
        // Wraps from 440 back to 0 with a comparison, which avoids a division per sample.
        index = index + 1 == 441 ? 0 : index + 1;
        out[std::size_t(i)] = float(sum) * (1.0f / 441);
      }
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  // ---- Oversampling --------------------------------------------------------------------------------------------

  constexpr int Block = 512;

  // Runs one design over two channel states: upsample, copy the oversampled block across
  // unchanged, downsample. Both channels read the same input and write the same output, which is
  // harmless for timing because their filter memories are separate.
  void Oversampling(benchmark::State& state)
  {
    int const factor = int(state.range(0));
    bool const linear = state.range(1) != 0;
    MAudioOversampling oversampling;
    oversampling.Initialize(48000, factor, linear);
    MAudioOversampling::State channels[2];
    for (auto& channel : channels)
    {
      // Clearing and reserving for the full block happen before the loop, so this preparation
      // stays out of the measured time.
      oversampling.ClearState(channel);
      oversampling.Reserve(channel, Block);
    }
    std::vector<float> in = Noise(Block), out(Block);
    for (auto _ : state)
    {
      for (auto& channel : channels)
      {
        oversampling.SetSource(channel, in.data(), Block);
        // Stands in for the processing a plug-in would do at the high rate. The length is in
        // oversampled samples, such as 512 × 4 = 2048 for factor 4.
        std::memcpy(MAudioOversampling::GetDestination(channel), MAudioOversampling::GetSource(channel),
                    sizeof(float) * std::size_t(Block * factor));
        oversampling.GetDestination(channel, out.data(), Block, false);
      }
      benchmark::ClobberMemory();
    }
    // Counts samples at the base rate, 2 × 512 = 1024 per pass for any factor, so the extra cost
    // of 8× over 2× shows up as a lower rate.
    state.SetItemsProcessed(state.iterations() * 2 * Block);
  }

  // The IIR oversampler's cascade by the bare chain kernel: what SetSource and GetDestination add around it.
  void OversamplingIIRBareChain(benchmark::State& state)
  {
    int const factor = int(state.range(0));
    MAudioOversampling design;
    design.Initialize(48000, factor, false);
    constexpr int Count = MAudioOversampling::SectionCount;
    MFilter up[Count], down[Count];
    // Both directions get their own copy of the same section coefficients, so each array can be
    // prepared separately below.
    for (int i = 0; i < Count; ++i)
      up[i] = down[i] = design.GetSections()[i];
    // Filter memory is kept per channel and per direction and starts at zero. Sharing it would mix
    // the signals of two independent runs.
    MFilterState upStates[2][Count] = {}, downStates[2][Count] = {};
    MFilterPrepareOrder4Chain(up, nullptr, Count);
    MFilterPrepareOrder4Chain(down, nullptr, Count);
    int const m = Block * factor;
    std::vector<float> in = Noise(Block), out(Block), source(static_cast<std::size_t>(m)),
                       destination(static_cast<std::size_t>(m));
    for (auto _ : state)
    {
      for (int c = 0; c < 2; ++c)
      {
        // Clearing is needed on each pass, because the cascade below filters in place and leaves
        // its output between the stuffed samples.
        std::fill(source.begin(), source.end(), 0.0f);
        // Puts one input sample at every factor-th place. With factor 4, in[3] goes to source[12],
        // times 4, because three zeros beside each sample cut the passband level to a quarter.
        for (int i = 0; i < Block; ++i)
          source[std::size_t(i * factor)] = in[std::size_t(i)] * float(factor);
        MFilterMultiProcessSamplesPtr(up, upStates[c], Count, source.data(), source.data(), m, 1);
        // Matches the copy between the two halves in Oversampling, so it cancels out of the
        // comparison.
        std::memcpy(destination.data(), source.data(), sizeof(float) * std::size_t(m));
        MFilterMultiProcessSamplesPtr(down, downStates[c], Count, destination.data(), destination.data(), m, 1);
        // Keeps one sample in factor and drops the others, which the second cascade has already
        // band-limited. With factor 4, out[3] is destination[12].
        for (int i = 0; i < Block; ++i)
          out[std::size_t(i)] = destination[std::size_t(i * factor)];
      }
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * Block);
  }

}

// With 8 threads each thread runs the whole function with its own locals, so what the threads can
// still contend for is the allocator behind them.
BENCHMARK(ScratchMTemp)->Arg(4096)->Arg(100000)->Threads(1)->Threads(8);
BENCHMARK(ScratchMalloc)->Arg(4096)->Arg(100000)->Threads(1)->Threads(8);


BENCHMARK(DelayOurs)->Arg(64)->Arg(512);
BENCHMARK(DelayMemcpy)->Arg(64)->Arg(512);
BENCHMARK(RmsOurs)->Arg(64)->Arg(512);
BENCHMARK(RmsPlain)->Arg(64)->Arg(512);

// The second argument is the linear flag read through range(1). Crossing three factors with the
// single value 0 gives three IIR runs, which pair with the three below.
BENCHMARK(Oversampling)->ArgsProduct({{2, 4, 8}, {0}});
BENCHMARK(OversamplingIIRBareChain)->Arg(2)->Arg(4)->Arg(8);
