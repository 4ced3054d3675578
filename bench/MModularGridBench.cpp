// The grid's block processing and its routing compile. ProcessBasicPlugin per block with pass-through modules on the
// default top-level graph (4 modules), on it with a late side chain (latency compensation), and on a full 6 × 16
// grid (96 modules; also with the slots' meters on, and inside the host's own block as a real host runs it), at 64
// and 512 samples, beside a hand-written chain doing the same copies (one copy per module and channel, the same
// buffers): counters give ns per block and per processor. The compile of a full 32-line grid on the main thread
// (target: under 1 ms) beside a plain walk over the same cells.

#include "MModularBenchSupport.h"
#include "kernel/events/MRealtimeThread.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
  using MModularBench::Buffers;
  using MModularBench::Full;
  using MModularBench::Grid;
  using MModularBench::Report;
  using MModularBench::TopLevel;

  /// Sets the grid up and runs the host's block call on it, reporting per block and per processor.
  void RunBlocks(benchmark::State& state, Grid& grid, int n)
  {
    grid.host.Setup();
    Buffers in(n), out(n);
    // Marked as a host adapter marks its audio thread: the meters' notifications take the real-time queue's path.
    MRealtimeThread::Scope realtime;
    for (auto _ : state)
    {
      grid.host.ProcessBasicPlugin(in.pointers.data(), out.pointers.data(), n);
      benchmark::ClobberMemory();
    }
    Report(state, grid.host.GetProcessorCount());
  }

  void BM_GridBlock(benchmark::State& state)
  {
    int const n = int(state.range(0));
    bool const full = state.range(1) != 0;
    Grid grid(6, full ? 1 : 2);
    if (full)
      Full(grid);
    else
      TopLevel(grid);
    RunBlocks(state, grid, n);
    state.SetLabel(full ? "full 6x16 grid" : "top-level graph");
  }

  /// The full grid as a real host runs it: the host's own block (Full_Process) resolves the adapter's transport
  /// record (tempo, positions and bar given) and holds the locks its modules share, then runs the grid. (The rows
  /// above call the grid's block directly: every module extrapolates an unresolved transport and takes free locks.)
  void BM_GridBlockInHost(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Grid grid(6, 1);
    Full(grid);
    grid.host.Setup();
    Buffers in(n), out(n);
    MMIDIState record = MModularBench::PlayingRecord();
    double const beats = 120.0 * n / (60.0 * 48000.0);
    for (auto _ : state)
    {
      grid.host.Full_Process(in.pointers.data(), out.pointers.data(), n, record);
      record.samplePosition += n;
      record.position += beats;
      record.barStart = record.position - std::fmod(record.position, 4.0);
      benchmark::ClobberMemory();
    }
    Report(state, grid.host.GetProcessorCount());
    state.SetLabel("full 6x16 grid inside the host's block");
  }

  /// The top-level graph with a late side chain: the column's compensation delays the lines that are heard.
  void BM_GridBlockLatency(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Grid grid(6, 2);
    TopLevel(grid, true);
    RunBlocks(state, grid, n);
    state.SetLabel("top-level graph, 128 samples late side chain");
  }

  /// The full grid with the slots' meters on, as the product's grids run: each module's input and output peak,
  /// level and decibel meters per block.
  void BM_GridBlockMeters(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Grid grid(6, 1, true);
    Full(grid);
    RunBlocks(state, grid, n);
    state.SetLabel("full 6x16 grid, meters on");
  }

  /// The same copies by hand: per module one copy per channel between two line buffers, then into the output.
  void BM_PlainChain(benchmark::State& state)
  {
    int const n = int(state.range(0));
    int const processors = state.range(1) != 0 ? 96 : 4;
    Buffers lines(n), out(n);
    // Consecutive modules alternate between two stereo line buffers, as the double buffering does.
    for (auto _ : state)
      MModularBench::PlainChain(lines, out, processors, n);
    Report(state, processors);
    state.SetLabel(processors == 96 ? "full 6x16 grid" : "top-level graph");
  }

  void BM_CompileFull32(benchmark::State& state)
  {
    Grid grid(32, 1);
    Full(grid);
    grid.host.Setup();
    for (auto _ : state)
      grid.host.ProcessGrid(false);
    state.counters["processors"] = grid.host.GetProcessorCount();
  }

  /// Reads every cell and its masks once, as the liveness passes do, without building anything.
  void BM_PlainWalk32(benchmark::State& state)
  {
    Grid grid(32, 1);
    Full(grid);
    for (auto _ : state)
    {
      std::uint64_t live = ~std::uint64_t(0);
      for (int c = MAudioPluginModular::SlotsPerLine - 1; c >= 0; --c)
        for (int l = 0; l < 32; ++l)
          if (auto* x = grid.host.GetCell(l, c))
            live |= x->MaskIn ^ x->MaskOut;
      benchmark::DoNotOptimize(live);
    }
  }
}

BENCHMARK(BM_GridBlock)->Args({64, 0})->Args({512, 0})->Args({64, 1})->Args({512, 1});
BENCHMARK(BM_GridBlockInHost)->Arg(64)->Arg(512);
BENCHMARK(BM_GridBlockLatency)->Arg(64)->Arg(512);
BENCHMARK(BM_GridBlockMeters)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainChain)->Args({64, 0})->Args({512, 0})->Args({64, 1})->Args({512, 1});
BENCHMARK(BM_CompileFull32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWalk32)->Unit(benchmark::kMicrosecond);
