#pragma once

// MPlatform::GlContext: the one process-wide GL context over EGL 1.5 (Mesa; no display or GPU needed: the
// surfaceless platform), compatibility profile, GL 2.1 at least, with the table of its entry points. While an X11
// window back end asks for it (UseX11Display), the context is made on that X server's EGL display instead, so its
// windows get EGL window surfaces of their own (GlX11WindowSurface) and swap without reading pixels back. Every window's
// context shares its objects, so a texture is usable in every window. MPlatform::GlPbuffer is an off-screen RGBA
// surface of it; MPlatform::GlCurrent makes the context current on a surface for a scope and restores whatever the
// thread had current before (a host may use GL on the same thread).
//
// Threads: created, made current and released on the painting thread. [main thread]

#include "platform/opengl/MGlApi.h"

#include <memory>
#include <string>

namespace MPlatform
{
  class GlContext
  {
  public:
    GlContext(GlContext const&) = delete;
    GlContext& operator=(GlContext const&) = delete;
    ~GlContext();

    /// The process-wide context, made at the first call. Null when EGL, the surfaceless platform or a GL driver
    /// is missing; `error` (when given) then says which step failed.
    static GlContext* Global(std::string* error = nullptr);
    /// The process-wide context when it exists, else null; makes none.
    static GlContext* GlobalIfAny() noexcept;
    /// Destroys the process-wide context (nothing when there is none). Its GL objects go with it; the release
    /// listener runs first, while the context still exists.
    static void ReleaseGlobal() noexcept;
    /// Told before the process-wide context is destroyed (it still exists then), whoever releases it: the caches of
    /// its objects let go of them. One listener; null: none.
    static void SetReleaseListener(void (*listener)() noexcept) noexcept;
    /// The next process-wide context is made on the EGL display of this Xlib display (EGL_PLATFORM_X11_KHR), with
    /// a configuration for windows of the visual `visualId`; where that fails, on the surfaceless platform. A
    /// context made already stays where it is.
    static void UseX11Display(void* xDisplay, unsigned long visualId) noexcept;
    /// Before the Xlib display closes: releases the process-wide context when it was made on it, ends EGL's use
    /// of the display (eglTerminate) and forgets the request.
    static void ForgetX11Display(void* xDisplay) noexcept;
    /// The Xlib display the context was made on; null on the surfaceless platform.
    void* X11Display() const noexcept { return m_x11Display; }

    /// The entry points of this context (valid while the context is current).
    GlApi& Api() noexcept { return *m_api; }
    /// GL_RENDERER, read once at creation.
    std::string const& Renderer() const noexcept { return m_renderer; }
    /// True when the renderer names a software rasterizer ("llvmpipe", "softpipe", "swrast").
    bool IsSoftwareRasterizer() const noexcept;
    /// Whether windows may draw through this context: not on a software rasterizer (it burns the processor for
    /// what the software drawer paints exactly), unless VORNHELM_ALLOW_SOFTWARE_GL is "1" (tests).
    bool IsAllowedForWindows() const noexcept;
    /// A number no other context of the process had (they count up from 1): a surface can tell whether the
    /// context it was made for is still the process-wide one.
    unsigned long long Serial() const noexcept { return m_serial; }
    /// GL_MAX_TEXTURE_SIZE, read once at creation.
    int MaxTextureSize() const noexcept { return m_maxTextureSize; }

    // EGL handles (EGLDisplay, EGLConfig, EGLContext), for the surfaces of this context.
    void* Display() const noexcept { return m_display; }
    void* Config() const noexcept { return m_config; }
    void* Context() const noexcept { return m_context; }

  private:
    GlContext() = default;
    bool Create(std::string& error);
    bool CreateOn(void* display, int surfaceTypes, unsigned long visualId, std::string& error);

    void* m_x11Display = nullptr;
    void* m_display = nullptr;
    void* m_config = nullptr;
    void* m_context = nullptr;
    std::unique_ptr<GlApi> m_api;
    std::string m_renderer;
    int m_maxTextureSize = 0;
    unsigned long long m_serial = 0;
  };

  /// An off-screen surface of `width` × `height` RGBA pixels of a context. It may outlive its context (the EGL
  /// display stays initialised); it then must not be made current.
  class GlPbuffer
  {
  public:
    GlPbuffer(GlContext& context, int width, int height);
    GlPbuffer(GlPbuffer const&) = delete;
    GlPbuffer& operator=(GlPbuffer const&) = delete;
    ~GlPbuffer();

    bool IsValid() const noexcept { return m_surface != nullptr; }
    int GetWidth() const noexcept { return m_width; }
    int GetHeight() const noexcept { return m_height; }
    void* Surface() const noexcept { return m_surface; }
    GlContext& Context() const noexcept { return m_context; }

  private:
    GlContext& m_context;
    void* m_display = nullptr;
    void* m_surface = nullptr;
    int m_width = 0;
    int m_height = 0;
  };

  /// A window's GL surface in a back end: an off-screen pbuffer of the process-wide context at the window's size,
  /// made again when the context or the size changes.
  class GlWindowSurface
  {
  public:
    /// The surface for a window of width × height; null (and none kept) while no context may draw windows.
    void* Get(int width, int height);
    /// The pbuffer when it still belongs to the current context at this size, else null.
    GlPbuffer* Current(int width, int height) const noexcept;
    bool Exists() const noexcept { return m_pbuffer != nullptr; }

  private:
    std::unique_ptr<GlPbuffer> m_pbuffer;
    unsigned long long m_serial = 0;
  };

  /// An EGL window surface of the process-wide context on an X11 window, while the context was made on the
  /// window's display: GL draws into the window itself and a swap shows it (swap interval 0), with no read-back.
  /// The surface follows the window's size.
  class GlX11WindowSurface
  {
  public:
    GlX11WindowSurface() = default;
    GlX11WindowSurface(GlX11WindowSurface const&) = delete;
    GlX11WindowSurface& operator=(GlX11WindowSurface const&) = delete;
    /// Destroys the surface (before its window goes).
    ~GlX11WindowSurface() { Reset(); }

    /// The surface for the window `xWindow` of `xDisplay`; null (and none kept) while there is no process-wide
    /// context on that display or it may not draw windows.
    void* Get(void* xDisplay, unsigned long xWindow);
    /// The surface when it still belongs to the process-wide context, else null.
    void* Current() const noexcept;
    /// Shows what GL drew (eglSwapBuffers, the context made current for it); false when there was nothing to swap.
    bool Swap();
    void Reset() noexcept;

  private:
    void* m_display = nullptr;
    void* m_surface = nullptr;
    unsigned long long m_serial = 0;
    bool m_intervalSet = false;
  };

  /// An EGLSurface of the process-wide context, as the window back ends hand it out.
  struct EglSurface
  {
    void* Handle = nullptr;
  };

  /// Makes `context` current on `surface` (none: no surface, for object work) for the scope; the thread's
  /// previous context, surfaces and client API come back at its end.
  class GlCurrent
  {
  public:
    GlCurrent(GlContext& context, GlPbuffer* surface) noexcept;
    /// The same on a surface given as its EGLSurface (a window's, from WindowBackend::GetGLSurface); null: none.
    GlCurrent(GlContext& context, EglSurface surface) noexcept;
    GlCurrent(GlCurrent const&) = delete;
    GlCurrent& operator=(GlCurrent const&) = delete;
    ~GlCurrent();

    /// False when EGL refused to make the context current.
    bool IsCurrent() const noexcept { return m_current; }

  private:
    GlContext& m_context;
    void* m_previousDisplay = nullptr;
    void* m_previousContext = nullptr;
    void* m_previousDraw = nullptr;
    void* m_previousRead = nullptr;
    unsigned m_previousApi = 0;
    bool m_current = false;
  };

  /// Reads `width` × `height` RGBA pixels (with `bgra`, B, G, R, A) from the origin of the current surface into
  /// `rgba`, top row first (GL counts rows from the bottom).
  void ReadPixelsTopDown(GlApi& gl, int width, int height, unsigned char* rgba, bool bgra = false);
} // namespace MPlatform
