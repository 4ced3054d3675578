// The window system on the headless back end: a full software repaint and present of a 1024 × 768 window (a grid
// of 192 panels painted by the test style, then the dirty rectangle copied to the view's presented image), beside
// a memset of the same 3 MB surface in the same run. Counters: "ms" per frame, "memset_ms", "ratio" of the two and
// "frame_share", the share of the 16.7 ms of one frame at 60 frames per second (goal: below 1).

#include "gui/MControl.h"
#include "gui/support/MGuiTestBed.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace
{
  using Clock = std::chrono::steady_clock;

  void FullRepaintAndPresent(benchmark::State& state)
  {
    MGuiTestBed bed;
    std::unique_ptr<MControl> window = bed.MakeWindow({1024, 768});
    // 16 columns × 12 rows of 63 × 63 panels with 1-pixel gaps.
    for (int row = 0; row < 12; ++row)
      for (int column = 0; column < 16; ++column)
      {
        auto* c = new MControl(*window, MStringT<60>("C"));
        c->SetConstantSize({63, 63});
        c->SetPosition({column * 64, row * 64});
        c->ControlType = 3 + (row + column) % 20;
      }
    window->FirstInitialize();
    window->Invalidate();
    window->Update();
    MPlatform::WindowId const id = MWindowSystemCocoa::GetSystemWindow(*window);
    int const presentsBefore = bed.Backend.GetPresentCount(id);

    double total = 0;
    for (auto _ : state)
    {
      auto start = Clock::now();
      window->Invalidate();
      window->Update();
      total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    if (bed.Backend.GetPresentCount(id) - presentsBefore < int(state.iterations()))
      state.SkipWithError("a repaint was not presented");

    MPlatform::BackBuffer const b = bed.Backend.GetBackBuffer(id);
    int const runs = 50;
    auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
    {
      std::memset(b.Pixels, i, std::size_t(b.Stride) * std::size_t(b.Height));
      benchmark::ClobberMemory();
    }
    double const reference = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
    double const ms = total / double(state.iterations());
    state.counters["ms"] = ms;
    state.counters["memset_ms"] = reference;
    state.counters["ratio"] = ms / reference;
    state.counters["frame_share"] = ms / (1000.0 / 60.0);
  }
}

BENCHMARK(FullRepaintAndPresent)->Unit(benchmark::kMillisecond);
