// The GUI core on the headless window system: the first initialisation and a full repaint of a 1920 × 1080 window
// of 500 controls (a grid of panels, each painted by the test style), and one idle GUI tick, each beside a memset of
// the same back buffer in the same run. Counters: "ms" per call, "memset_ms" for the 8 MB buffer, "ratio" of the two,
// and "frame_share", the share of the 16.7 ms of one frame at 60 frames per second (goal: below 1 for the repaint,
// below 0.01 for an idle tick).

#include "gui/MControl.h"
#include "gui/controls/MWindows.h"
#include "gui/support/MGuiTestBed.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace
{
  using Clock = std::chrono::steady_clock;

  struct Scene
  {
    Scene()
    {
      window = bed.MakeWindow({1920, 1080});
      // 25 columns × 20 rows of 76 × 52 panels with 1-pixel gaps: 500 controls.
      for (int row = 0; row < 20; ++row)
        for (int column = 0; column < 25; ++column)
        {
          auto* c = new MControl(*window, MStringT<60>("C"));
          c->SetConstantSize({76, 52});
          c->SetPosition({column * 77, row * 54});
          c->ControlType = 3 + (row + column) % 20;
        }
      window->FirstInitialize();
      bed.Paint(*window);
    }

    double MemsetMilliseconds()
    {
      MPlatform::BackBuffer b = bed.Backend.GetBackBuffer(MWindowSystemCocoa::GetSystemWindow(*window));
      auto start = Clock::now();
      int const runs = 20;
      for (int i = 0; i < runs; ++i)
      {
        std::memset(b.Pixels, i, std::size_t(b.Stride) * std::size_t(b.Height));
        benchmark::ClobberMemory();
      }
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
    }

    MGuiTestBed bed;
    std::unique_ptr<MControl> window;
  };

  void Report(benchmark::State& state, double totalMs, Scene& scene)
  {
    double const ms = totalMs / double(state.iterations());
    double const reference = scene.MemsetMilliseconds();
    state.counters["ms"] = ms;
    state.counters["memset_ms"] = reference;
    state.counters["ratio"] = ms / reference;
    state.counters["frame_share"] = ms / (1000.0 / 60.0);
  }

  void FirstInitialize(benchmark::State& state)
  {
    Scene scene;
    double total = 0;
    for (auto _ : state)
    {
      auto start = Clock::now();
      scene.window->FirstInitialize();
      total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    Report(state, total, scene);
  }

  void FullRepaint(benchmark::State& state)
  {
    Scene scene;
    double total = 0;
    for (auto _ : state)
    {
      auto start = Clock::now();
      scene.window->Invalidate();
      scene.bed.Paint(*scene.window);
      total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    Report(state, total, scene);
  }

  void IdleTick(benchmark::State& state)
  {
    Scene scene;
    double total = 0;
    for (auto _ : state)
    {
      auto start = Clock::now();
      MWindows::Instance->OnTimer();
      total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    Report(state, total, scene);
  }
}

BENCHMARK(FirstInitialize)->Unit(benchmark::kMillisecond);
BENCHMARK(FullRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleTick)->Unit(benchmark::kMicrosecond);
