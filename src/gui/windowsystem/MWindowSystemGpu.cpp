// The GPU path of painting a window: the tree paints through the window's MDrawerOpenGL on the back end's GL
// surface, made current on the process-wide context for the pass, and the back end shows the surface.

#include "gui/windowsystem/MWindowSystemCocoa.h"

#include "gui/windowsystem/MCocoaWindowDescriptor.h"

#include "gui/MControl.h"
#include "gui/controls/MWindows.h"
#include "gui/opengl/MDrawerOpenGL.h"
#include "platform/opengl/MGlContext.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <cmath>
#include <memory>

bool MWindowSystemCocoa::IsGpuWindow(MControl const& window) noexcept
{
  MCocoaWindowDescriptor const* record = GetRecord(window);
  return record && record->GpuDrawer;
}

void MWindowSystemCocoa::StartGpuContext(MPlatform::WindowBackend& backend)
{
  if (!MWindows::EnableGPU.load(std::memory_order_relaxed) || !backend.WantsGLContext() ||
      MPlatform::GlContext::GlobalIfAny())
    return;
  MPlatform::GlContext* context = MPlatform::GlContext::Global();
  // An idle context on a software rasterizer would only hold the driver's memory: windows paint in software.
  if (context && !context->IsAllowedForWindows())
    MPlatform::GlContext::ReleaseGlobal();
}

bool MWindowSystemCocoa::PaintWindowOnGpu(MControl& window)
{
  MCocoaWindowDescriptor* record = GetRecord(window);
  if (!record || record->GpuPainting)
    return false;
  // With GPU drawing off no surface is asked for; the back end answers none for a software rasterizer itself.
  if (!MWindows::EnableGPU.load(std::memory_order_relaxed))
    return false;
  MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
  MPlatform::GlContext* context = MPlatform::GlContext::GlobalIfAny();
  void* surface = context ? backend.GetGLSurface(record->Id) : nullptr;
  if (!surface)
    return false;
  MPlatform::BackBuffer const buffer = backend.GetBackBuffer(record->Id);
  if (buffer.Width <= 0 || buffer.Height <= 0)
    return false;
  MPlatform::GlCurrent current(*context, MPlatform::EglSurface{surface});
  if (!current.IsCurrent())
    return false;
  if (!record->GpuDrawer)
  {
    // The first GPU paint: the drawer is bound to the window, which from now on paints as a whole (a GL pass
    // clears the surface).
    record->GpuDrawer = std::make_unique<MDrawerOpenGL>(context->Api());
    window.InitializeOpenGL(*record->GpuDrawer);
  }
  MDrawerOpenGL& drawer = *record->GpuDrawer;
  drawer.SetGl(context->Api());
  drawer.ReleaseTextures();
  // The tree paints in the back buffer's pixels; the surface has the same size, so the pass's scale is the GPU
  // scale table's (1 unless the resize work-around is on while the view's scale differs from G).
  double viewScale = backend.GetWindowScale(record->Id);
  if (!std::isfinite(viewScale) || viewScale <= 0)
    viewScale = 1.0; // the work-around divides by it
  double const scale = GetGeometry(&window).GpuDrawingScale(true, viewScale, record->ScaleFixPending,
                                                            ResizeFixActive.load(std::memory_order_relaxed));
  drawer.StartPainting({buffer.Width, buffer.Height}, {scale, scale});
  drawer.SetClipRect(MRectT<int>(0, 0, buffer.Width - 1, buffer.Height - 1));
  record->GpuPainting = true;
  PaintWindow(window);
  record->GpuPainting = false;
  drawer.FinishPainting();
  backend.SwapGLSurface(record->Id);
  return true;
}
