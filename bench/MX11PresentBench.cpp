// Presenting on X11 under an Xvfb the program starts: a full repaint of a 1024 × 768 window (the paint callback
// writes every pixel) and its present through the back end's MIT-SHM image, beside a bare XShmPutImage loop of an
// image of the same size on the same server, and x11perf's -shmput500 on that server, one run each. Counters:
// "ms" per repaint and present, split into "paint_ms" (the paint callback) and "present_ms" (the put; on the usual
// 0x00RRGGBB visual the window paints in the server's byte order, "server_order" 1, so nothing is converted),
// "bare_put_ms" for the bare put, "ratio" of ms to it (goal: below 2), "converted_ms" and "converted_ratio" for
// the same repaint of a window painted in R, G, B, A and converted at each present (other visuals, and before), and "x11perf_shmput500_per_s" as
// x11perf reports it. An idle pump (nothing dirty) presents nothing: "idle_ms". GpuDrawAndSwap times a GPU window's
// swap through its own EGL window surface beside the older swap through an off-screen surface read back.

#include "platform/launch/MPlatformLaunch.h"
#include "platform/opengl/MGlApi.h"
#include "platform/opengl/MGlContext.h"
#include "platform/x11/MPlatformX11WindowBackend.h"
#include "support/MXvfb.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace
{
  using Clock = std::chrono::steady_clock;
  constexpr int Width = 1024;
  constexpr int Height = 768;

  /// The bare put: one shared image of the window's size put and synchronised, as often as the back end's present.
  double BarePutMilliseconds(int runs)
  {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
      return -1;
    int const screen = DefaultScreen(dpy);
    ::Window const window = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, Width, Height, 0, 0, 0);
    XMapWindow(dpy, window);
    GC const gc = XCreateGC(dpy, window, 0, nullptr);
    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap,
                                    nullptr, &segment, Width, Height);
    segment.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * Height, IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(dpy, &segment);
    XSync(dpy, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    std::memset(image->data, 0x5A, std::size_t(image->bytes_per_line) * Height);
    auto const start = Clock::now();
    for (int i = 0; i < runs; ++i)
    {
      XShmPutImage(dpy, window, gc, image, 0, 0, 0, 0, Width, Height, False);
      XSync(dpy, False);
    }
    double const ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
    XShmDetach(dpy, &segment);
    XSync(dpy, False);
    shmdt(segment.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
    return ms;
  }

  /// x11perf's figure for -shmput500 (puts per second), or −1 when it did not run.
  double X11perfShmPut500()
  {
    std::string output;
    MPlatform::RunProcessCapturingOutput({"x11perf", "-repeat", "1", "-time", "1", "-shmput500"}, nullptr, 1 << 16,
                                         output);
    // The result line: "   N reps @   T msec (  R/sec): ShmPutImage 500x500 square".
    std::size_t const at = output.rfind("/sec)");
    if (at == std::string::npos)
      return -1;
    std::size_t const open = output.rfind('(', at);
    return open == std::string::npos ? -1 : std::atof(output.c_str() + open + 1);
  }

  void FullRepaintAndPresent(benchmark::State& state)
  {
    MTest::XvfbDisplay display(1280, 1024);
    if (!display.IsRunning())
    {
      state.SkipWithError(display.Error().c_str());
      return;
    }
    std::unique_ptr<MPlatform::X11WindowBackend> backend = MPlatform::X11WindowBackend::Open();
    MPlatform::WindowId const id = backend->CreateWindow(false, "bench", MPlatform::Rect{0, 0, Width - 1, Height - 1});
    std::uint8_t shade = 0;
    double painting = 0;
    MPlatform::PaintCallback const paint = [&](MPlatform::WindowId window, MPlatform::Rect const&)
    {
      auto const start = Clock::now();
      MPlatform::BackBuffer buffer = backend->GetBackBuffer(window);
      std::memset(buffer.Pixels, ++shade, std::size_t(buffer.Stride) * std::size_t(buffer.Height));
      painting += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    backend->SetPaintCallback(id, paint);
    backend->SetVisible(id, true);
    for (int i = 0; i < 50; ++i)
      backend->PumpEvents(100);
    painting = 0;
    double total = 0;
    for (auto _ : state)
    {
      auto const start = Clock::now();
      backend->Invalidate(id, MPlatform::Rect{0, 0, Width - 1, Height - 1});
      backend->Update(id);
      total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    double const ms = total / double(state.iterations());
    double const paintMs = painting / double(state.iterations());
    // The same on a window painted in R, G, B, A and converted at each present (as before, and on other visuals).
    backend->SetServerOrderEnabled(false);
    MPlatform::WindowId const converted =
        backend->CreateWindow(false, "converted", MPlatform::Rect{0, 0, Width - 1, Height - 1});
    backend->SetPaintCallback(converted, paint);
    backend->SetVisible(converted, true);
    for (int i = 0; i < 50; ++i)
      backend->PumpEvents(100);
    double convertedTotal = 0;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
    {
      auto const start = Clock::now();
      backend->Invalidate(converted, MPlatform::Rect{0, 0, Width - 1, Height - 1});
      backend->Update(converted);
      convertedTotal += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    bool const convertedInRgba = !backend->GetBackBuffer(converted).Bgra;
    backend->DestroyWindow(converted);
    auto const idleStart = Clock::now();
    int const idleRuns = 1000;
    for (int i = 0; i < idleRuns; ++i)
      backend->PumpEvents(100);
    double const idle = std::chrono::duration<double, std::milli>(Clock::now() - idleStart).count() / idleRuns;
    double const bare = BarePutMilliseconds(int(std::max<benchmark::IterationCount>(state.iterations(), 20)));
    state.counters["ms"] = ms;
    state.counters["paint_ms"] = paintMs;
    state.counters["present_ms"] = ms - paintMs;
    state.counters["bare_put_ms"] = bare;
    state.counters["ratio"] = ms / bare;
    state.counters["converted_ms"] = convertedInRgba ? convertedTotal / double(state.iterations()) : -1;
    state.counters["converted_ratio"] = convertedInRgba ? convertedTotal / double(state.iterations()) / bare : -1;
    state.counters["idle_ms"] = idle;
    state.counters["shared_memory"] = backend->UsesSharedMemory(id) ? 1 : 0;
    state.counters["server_order"] = backend->GetBackBuffer(id).Bgra ? 1 : 0;
    state.counters["x11perf_shmput500_per_s"] = X11perfShmPut500();
  }

  /// The times of GPU frames in one window.
  struct GpuFrames
  {
    double DrawMs = 0;
    double SwapMs = 0;
    double ReadBackMs = 0;
    bool OwnSurface = false;
    std::string Error;
  };

  /// `frames` frames of a GPU window of the bench's size: the process-wide context (Mesa's software rasterizer
  /// allowed) clears the window's surface and finishes ("draw"), then the back end swaps it ("swap"). With
  /// `onServer` the context is made after the back end opened, so it lives on the X server's EGL display and the
  /// window has an EGL window surface of its own; else it is made first, on the surfaceless platform, and the
  /// window's off-screen surface is read back into its image and presented at each swap. For the latter, "read
  /// back" times the read-back alone after each swap. `each` runs once per frame (the benchmark's loop).
  template<class Each>
  GpuFrames RunGpuFrames(bool onServer, int frames, Each&& each)
  {
    GpuFrames result;
    std::string why;
    if (!onServer && !MPlatform::GlContext::Global(&why))
    {
      result.Error = "no GL context: " + why;
      return result;
    }
    {
      std::unique_ptr<MPlatform::X11WindowBackend> backend = MPlatform::X11WindowBackend::Open();
      MPlatform::GlContext* context = MPlatform::GlContext::Global(&why);
      if (!backend || !context)
      {
        result.Error = "no back end or GL context: " + why;
        return result;
      }
      MPlatform::WindowId const id =
          backend->CreateWindow(false, "bench", MPlatform::Rect{0, 0, Width - 1, Height - 1});
      backend->SetVisible(id, true);
      for (int i = 0; i < 50; ++i)
        backend->PumpEvents(100);
      void* const surface = backend->GetGLSurface(id);
      if (!surface)
      {
        result.Error = "no GL surface for the window";
        return result;
      }
      result.OwnSurface = backend->HasOwnGLSurface(id);
      MPlatform::GlApi& gl = context->Api();
      std::vector<std::uint8_t> pixels(std::size_t(Width) * Height * 4);
      float shade = 0;
      for (int frame = 0; each() && frame < frames; ++frame)
      {
        auto const start = Clock::now();
        std::chrono::steady_clock::time_point drawn, swapped;
        {
          // As the GUI paints a GPU window: the swap while the context is current on the window's surface.
          MPlatform::GlCurrent current(*context, MPlatform::EglSurface{surface});
          shade = shade > 0.9f ? 0.0f : shade + 0.01f;
          gl.Viewport(0, 0, Width, Height);
          gl.ClearColor(shade, 0.5f, 0.25f, 1.0f);
          gl.Clear(0x4000); // GL_COLOR_BUFFER_BIT
          gl.Finish();
          drawn = Clock::now();
          backend->SwapGLSurface(id);
          backend->GetButtons(); // a round trip: the server has shown the frame
          swapped = Clock::now();
        }
        if (!result.OwnSurface)
        {
          MPlatform::GlCurrent current(*context, MPlatform::EglSurface{surface});
          gl.ReadPixels(0, 0, Width, Height, 0x1908, 0x1401, pixels.data()); // GL_RGBA, GL_UNSIGNED_BYTE
          result.ReadBackMs += std::chrono::duration<double, std::milli>(Clock::now() - swapped).count();
        }
        result.DrawMs += std::chrono::duration<double, std::milli>(drawn - start).count();
        result.SwapMs += std::chrono::duration<double, std::milli>(swapped - drawn).count();
      }
      result.DrawMs /= frames;
      result.SwapMs /= frames;
      result.ReadBackMs /= frames;
    }
    // The back end took a context made on its display with it; one made elsewhere is released here.
    MPlatform::GlContext::ReleaseGlobal();
    return result;
  }

  /// A GPU window of the same size, both ways in one run: "draw_ms" (clear and finish) and "swap_ms" (the swap of
  /// the window's own EGL window surface and a round trip), beside "readback_swap_ms", the same swap through the
  /// off-screen surface that is read back, converted and put, and "readback_ms", its read-back alone; "swap_ratio"
  /// is swap_ms / readback_swap_ms. On Mesa's software rasterizer the window surface's swap puts the frame on the
  /// server too, but without the read-back.
  void GpuDrawAndSwap(benchmark::State& state)
  {
    MTest::XvfbDisplay display(1280, 1024);
    if (!display.IsRunning())
    {
      state.SkipWithError(display.Error().c_str());
      return;
    }
    setenv("VORNHELM_ALLOW_SOFTWARE_GL", "1", 1);
    int const frames = int(state.max_iterations);
    GpuFrames const own = RunGpuFrames(true, frames, [&state] { return state.KeepRunning(); });
    if (!own.Error.empty() || !own.OwnSurface)
    {
      state.SkipWithError(own.Error.empty() ? "the window got no surface of its own" : own.Error.c_str());
      return;
    }
    GpuFrames const old = RunGpuFrames(false, frames, [] { return true; });
    if (!old.Error.empty() || old.OwnSurface)
    {
      state.SkipWithError(old.Error.empty() ? "the window did not get the read-back surface" : old.Error.c_str());
      return;
    }
    state.counters["draw_ms"] = own.DrawMs;
    state.counters["swap_ms"] = own.SwapMs;
    state.counters["readback_draw_ms"] = old.DrawMs;
    state.counters["readback_swap_ms"] = old.SwapMs;
    state.counters["readback_ms"] = old.ReadBackMs;
    state.counters["swap_ratio"] = own.SwapMs / old.SwapMs;
  }
} // namespace

BENCHMARK(FullRepaintAndPresent)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(GpuDrawAndSwap)->Unit(benchmark::kMillisecond)->Iterations(100);
