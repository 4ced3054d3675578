/*
 * Creates one process-wide desktop GL context through EGL, loads the GL functions into a GlApi
 * table, and manages the surfaces the context draws to. GlContext::Global builds the context on
 * first use, preferring the X11 display given to UseX11Display and falling back to the surfaceless
 * platform. The two window surface holders remember the serial of the context they worked with, so
 * they rebuild their surface after ReleaseGlobal and a new context. GlCurrent makes the context
 * current for a scope and then puts back what was current before. The shared slots are
 * function-local statics used without locks.
 */
#include "platform/opengl/MGlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// GLU's error text (libGLU): the one GLU call.
extern "C" unsigned char const* gluErrorString(unsigned error);

namespace MPlatform
{
  namespace
  {
    // The entry points, in the order of the list below; each loaded with eglGetProcAddress (EGL 1.5 answers core
    // functions too). The signatures are GL's, with GLenum as unsigned, GLsizei as int and so on.
#define VH_GL_ENTRY_POINTS(X)                                                                                        \
  X(Viewport, void, (int x, int y, int w, int h), (x, y, w, h))                                                      \
  X(Scissor, void, (int x, int y, int w, int h), (x, y, w, h))                                                       \
  X(ClearColor, void, (float r, float g, float b, float a), (r, g, b, a))                                            \
  X(Clear, void, (unsigned mask), (mask))                                                                            \
  X(Enable, void, (unsigned cap), (cap))                                                                             \
  X(Disable, void, (unsigned cap), (cap))                                                                            \
  X(Hint, void, (unsigned target, unsigned mode), (target, mode))                                                    \
  X(BlendFunc, void, (unsigned s, unsigned d), (s, d))                                                               \
  X(AlphaFunc, void, (unsigned f, float ref), (f, ref))                                                              \
  X(LineWidth, void, (float w), (w))                                                                                 \
  X(TexEnvi, void, (unsigned target, unsigned name, int value), (target, name, value))                               \
  X(EnableClientState, void, (unsigned a), (a))                                                                      \
  X(DisableClientState, void, (unsigned a), (a))                                                                     \
  X(MatrixMode, void, (unsigned m), (m))                                                                             \
  X(LoadIdentity, void, (), ())                                                                                      \
  X(Ortho, void, (double l, double r, double b, double t, double n, double f), (l, r, b, t, n, f))                   \
  X(Translatef, void, (float x, float y, float z), (x, y, z))                                                        \
  X(Begin, void, (unsigned mode), (mode))                                                                            \
  X(End, void, (), ())                                                                                               \
  X(Color4ub, void, (unsigned char r, unsigned char g, unsigned char b, unsigned char a), (r, g, b, a))              \
  X(Vertex2f, void, (float x, float y), (x, y))                                                                      \
  X(Vertex2i, void, (int x, int y), (x, y))                                                                          \
  X(PixelStorei, void, (unsigned name, int value), (name, value))                                                    \
  X(ReadPixels, void, (int x, int y, int w, int h, unsigned f, unsigned t, void* p), (x, y, w, h, f, t, p))          \
  X(GetIntegerv, void, (unsigned name, int* values), (name, values))                                                 \
  X(Finish, void, (), ())                                                                                            \
  X(GenTextures, void, (int n, unsigned* names), (n, names))                                                        \
  X(DeleteTextures, void, (int n, unsigned const* names), (n, names))                                               \
  X(BindTexture, void, (unsigned target, unsigned name), (target, name))                                            \
  X(TexImage2D, void,                                                                                                \
    (unsigned t, int level, int internal, int w, int h, int border, unsigned f, unsigned type, void const* p),       \
    (t, level, internal, w, h, border, f, type, p))                                                                  \
  X(TexParameteri, void, (unsigned target, unsigned name, int value), (target, name, value))                        \
  X(TexCoord2f, void, (float s, float t), (s, t))                                                                    \
  X(VertexPointer, void, (int size, unsigned type, int stride, void const* p), (size, type, stride, p))              \
  X(ColorPointer, void, (int size, unsigned type, int stride, void const* p), (size, type, stride, p))               \
  X(DrawArrays, void, (unsigned mode, int first, int count), (mode, first, count))                                   \
  X(GetTexImage, void, (unsigned t, int level, unsigned f, unsigned type, void* p), (t, level, f, type, p))

    // Frame buffers (GL 3.0 or ARB_framebuffer_object): optional, a context without them keeps the base's answers
    // (no buffer is ever complete, so an attached one is abandoned and the pass paints directly).
#define VH_GL_FRAMEBUFFER_ENTRY_POINTS(X)                                                                            \
  X(GenFramebuffers, void, (int n, unsigned* names), (n, names))                                                    \
  X(DeleteFramebuffers, void, (int n, unsigned const* names), (n, names))                                           \
  X(BindFramebuffer, void, (unsigned target, unsigned name), (target, name))                                        \
  X(FramebufferTexture2D, void, (unsigned target, unsigned attachment, unsigned t, unsigned name, int level),       \
    (target, attachment, t, name, level))                                                                            \
  X(DrawBuffers, void, (int n, unsigned const* buffers), (n, buffers))                                              \
  X(CheckFramebufferStatus, unsigned, (unsigned target), (target))

    // Forwards GlApi calls to function pointers loaded at run time. The macro lists generate the
    // pointers, the loading and the overrides together, so a function added to a list gets all
    // three, and needs a matching virtual in GlApi to compile. The required calls do not test
    // their pointer, so an object is usable only after Load has returned true; CreateOn moves it
    // into m_api only then.
    class LoadedGl final : public GlApi
    {
    public:
      /// Loads every entry point; false when one is missing.
      bool Load(std::string& error)
      {
// For Ortho this looks up "glOrtho"; a null result makes Load return at once with that name in the
// error text.
#define VH_GL_LOAD(name, ret, params, args)                                                                          \
  m_##name = reinterpret_cast<ret(*) params>(eglGetProcAddress("gl" #name));                                         \
  if (!m_##name)                                                                                                     \
  {                                                                                                                  \
    error = "GL entry point gl" #name " is missing";                                                                 \
    return false;                                                                                                    \
  }
        VH_GL_ENTRY_POINTS(VH_GL_LOAD)
#undef VH_GL_LOAD
#define VH_GL_LOAD_OPTIONAL(name, ret, params, args)                                                                 \
  m_##name = reinterpret_cast<ret(*) params>(eglGetProcAddress("gl" #name));                                         \
  m_frameBuffers = m_frameBuffers && m_##name;
        m_frameBuffers = true;
        // The flag starts true and one missing pointer turns it off. The calls test this flag, not
        // their own pointer, so a context with five of the six functions uses the base's answers
        // for all six.
        VH_GL_FRAMEBUFFER_ENTRY_POINTS(VH_GL_LOAD_OPTIONAL)
#undef VH_GL_LOAD_OPTIONAL
        m_GetString = reinterpret_cast<unsigned char const* (*)(unsigned)>(eglGetProcAddress("glGetString"));
        m_GetError = reinterpret_cast<unsigned (*)()>(eglGetProcAddress("glGetError"));
        if (!m_GetString || !m_GetError)
        {
          error = "GL entry points glGetString or glGetError are missing";
          return false;
        }
        return true;
      }

#define VH_GL_CALL(name, ret, params, args)                                                                          \
  ret name params override { return m_##name args; }
      VH_GL_ENTRY_POINTS(VH_GL_CALL)
#undef VH_GL_CALL
#define VH_GL_CALL_OPTIONAL(name, ret, params, args)                                                                 \
  ret name params override { return m_frameBuffers ? m_##name args : GlApi::name args; }
      VH_GL_FRAMEBUFFER_ENTRY_POINTS(VH_GL_CALL_OPTIONAL)
#undef VH_GL_CALL_OPTIONAL

      char const* GetString(unsigned name) override
      {
        // glGetString gives null on an error; the empty text lets CreateOn assign the result to
        // m_renderer without a test.
        auto const* text = reinterpret_cast<char const*>(m_GetString(name));
        return text ? text : "";
      }
      unsigned GetError() override { return m_GetError(); }
      char const* ErrorString(unsigned code) override
      {
        auto const* text = reinterpret_cast<char const*>(gluErrorString(code));
        return text ? text : "";
      }

    private:
#define VH_GL_POINTER(name, ret, params, args) ret(*m_##name) params = nullptr;
      VH_GL_ENTRY_POINTS(VH_GL_POINTER)
      VH_GL_FRAMEBUFFER_ENTRY_POINTS(VH_GL_POINTER)
#undef VH_GL_POINTER
      bool m_frameBuffers = false; ///< every frame-buffer entry point was found
      unsigned char const* (*m_GetString)(unsigned) = nullptr;
      unsigned (*m_GetError)() = nullptr;
    };

    // Holds the one context. Being a static, it is also destroyed at normal process exit, and that
    // path does not run the release listener.
    std::unique_ptr<GlContext>& GlobalSlot()
    {
      static std::unique_ptr<GlContext> context;
      return context;
    }

    /// The X11 display the next process-wide context is to be made on (UseX11Display), and its windows' visual.
    struct X11Request
    {
      void* Display = nullptr;
      unsigned long Visual = 0;
    };
    X11Request& RequestedX11()
    {
      static X11Request request;
      return request;
    }
    /// The Xlib display whose EGL display we initialised: it must be terminated before the Xlib display closes.
    void*& InitialisedX11()
    {
      static void* display = nullptr;
      return display;
    }

    PFNEGLGETPLATFORMDISPLAYEXTPROC PlatformDisplayGetter()
    {
      return reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    }

    // eglGetError reports on the calling thread's most recent EGL call and resets that state. The
    // text reads like "eglInitialize failed (EGL error 0x3001)"; 0x and at most eight digits fit
    // the buffer.
    std::string EglError(char const* step)
    {
      char code[16];
      std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
      return std::string(step) + " failed (EGL error " + code + ")";
    }
  } // namespace

  // Also runs on a context whose Create failed midway, so the handles are tested. A null m_display
  // means there is nothing to free.
  GlContext::~GlContext()
  {
    if (!m_display)
      return;
    // EGL keeps a destroyed context alive while it is current, so it is unbound from this thread
    // first.
    if (eglGetCurrentContext() == m_context)
      eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context)
      eglDestroyContext(m_display, m_context);
    // The display stays initialised: EGL counts no references, and another user in the process may hold it.
  }

  // Creation is attempted only while the slot is empty, and the slot is filled only after Create
  // succeeds. A failure therefore leaves no half-built context behind, and the next call tries
  // again from the start.
  GlContext* GlContext::Global(std::string* error)
  {
    std::unique_ptr<GlContext>& slot = GlobalSlot();
    if (!slot)
    {
      // Counts attempts, not successes: if the first fails and the second works, the context gets
      // serial 2. Numbers start at 1, so the 0 written by GlX11WindowSurface::Reset matches no
      // context.
      static unsigned long long serial = 0;
      std::unique_ptr<GlContext> context(new GlContext());
      context->m_serial = ++serial;
      std::string why;
      if (!context->Create(why))
      {
        if (error)
          *error = why;
        return nullptr;
      }
      slot = std::move(context);
    }
    return slot.get();
  }

  GlContext* GlContext::GlobalIfAny() noexcept { return GlobalSlot().get(); }

  namespace
  {
    using ReleaseListener = void (*)() noexcept;
    ReleaseListener& Listener()
    {
      static ReleaseListener listener = nullptr;
      return listener;
    }
  } // namespace

  void GlContext::SetReleaseListener(void (*listener)() noexcept) noexcept { Listener() = listener; }

  void GlContext::ReleaseGlobal() noexcept
  {
    if (!GlobalSlot())
      return;
    // The listener runs while the slot still holds the context, so it can reach it through
    // GlobalIfAny to free what was made there.
    if (ReleaseListener const listener = Listener())
      listener();
    GlobalSlot().reset();
  }

  // Looks for the software renderers' names in the GL renderer string, case-sensitively: "llvmpipe
  // (LLVM, 256 bits)" counts, while an unknown or empty name is taken as hardware.
  bool GlContext::IsSoftwareRasterizer() const noexcept
  {
    for (char const* name : {"llvmpipe", "softpipe", "swrast"})
      if (m_renderer.find(name) != std::string::npos)
        return true;
    return false;
  }

  // Only stores the request. Create reads it when the next context is made, so a context that
  // already exists stays on its display.
  void GlContext::UseX11Display(void* xDisplay, unsigned long visualId) noexcept
  {
    RequestedX11() = X11Request{xDisplay, visualId};
  }

  // Must run before the Xlib display is closed. The context goes first, as destroying it needs an
  // initialised EGL display; then that EGL display is terminated; last the request is cleared, so
  // no later context is made on a closed display.
  void GlContext::ForgetX11Display(void* xDisplay) noexcept
  {
    if (!xDisplay)
      return;
    if (GlContext* context = GlobalIfAny(); context && context->m_x11Display == xDisplay)
      ReleaseGlobal();
    if (InitialisedX11() == xDisplay)
    {
      InitialisedX11() = nullptr;
      if (auto getPlatformDisplay = PlatformDisplayGetter())
      {
        // Asking again with the same platform and native display gives the same EGLDisplay handle,
        // so the handle need not be stored.
        EGLDisplay const display = getPlatformDisplay(EGL_PLATFORM_X11_KHR, xDisplay, nullptr);
        if (display != EGL_NO_DISPLAY)
          eglTerminate(display);
      }
    }
    if (RequestedX11().Display == xDisplay)
      RequestedX11() = X11Request{};
  }

  bool GlContext::Create(std::string& error)
  {
    auto getPlatformDisplay = PlatformDisplayGetter();
    // Without a display this asks for the client extensions. EGL returns null where that query is
    // not supported, hence the null tests before strstr.
    char const* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    X11Request const x11 = RequestedX11();
    if (getPlatformDisplay && extensions && x11.Display &&
        (std::strstr(extensions, "EGL_KHR_platform_x11") || std::strstr(extensions, "EGL_EXT_platform_x11")))
    {
      EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_X11_KHR, x11.Display, nullptr);
      if (display != EGL_NO_DISPLAY)
      {
        // Marked first: even a failed initialisation is ended before the Xlib display closes.
        InitialisedX11() = x11.Display;
        // This reason is dropped: when X11 fails, the caller sees only what the surfaceless
        // attempt reports.
        std::string why;
        if (CreateOn(display, EGL_PBUFFER_BIT | EGL_WINDOW_BIT, x11.Visual, why))
        {
          m_x11Display = x11.Display;
          return true;
        }
        // This display cannot serve: the surfaceless platform still can.
        if (m_context)
          eglDestroyContext(display, m_context);
        // Cleared so that the second CreateOn starts from nothing and the destructor cannot
        // destroy the same context twice.
        m_context = m_config = m_display = nullptr;
        m_api.reset();
      }
    }
    if (!getPlatformDisplay || !extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless"))
    {
      error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
      return false;
    }
    // Only pbuffers are asked for here, and m_x11Display is not set, as no Xlib display stands
    // behind this context.
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    return CreateOn(display, EGL_PBUFFER_BIT, 0, error);
  }

  // Builds the context step by step on one display, storing each handle as soon as it exists. A
  // false return may leave m_display, m_config or m_context set; Create's X11 branch or the
  // destructor deals with them.
  bool GlContext::CreateOn(void* eglDisplay, int surfaceTypes, unsigned long visualId, std::string& error)
  {
    EGLDisplay display = static_cast<EGLDisplay>(eglDisplay);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
    {
      error = EglError("eglInitialize");
      return false;
    }
    // Accepts 1.5 and 2.0 but refuses 1.4: eglCreatePlatformWindowSurface and the version and
    // profile attributes used below are core from 1.5.
    if (major < 1 || (major == 1 && minor < 5))
    {
      error = "EGL 1.5 is needed";
      return false;
    }
    m_display = display;
    EGLint const configAttributes[] = {EGL_SURFACE_TYPE, surfaceTypes, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                       EGL_NONE};
    EGLConfig configs[64] = {};
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, configs, 64, &count) || count < 1)
    {
      error = "EGL offers no RGBA8 configuration for desktop GL pbuffers";
      return false;
    }
    // Window surfaces need a configuration of the windows' own visual.
    EGLConfig config = visualId == 0 ? configs[0] : nullptr;
    // Skipped when visualId is 0, as config is then already the first match. The visual is tested
    // for a negative value before the cast, since -1 would turn into a huge unsigned number.
    for (EGLint i = 0; !config && i < count; ++i)
    {
      EGLint visual = 0;
      if (eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &visual) && visual >= 0 &&
          static_cast<unsigned long>(visual) == visualId)
        config = configs[i];
    }
    if (!config)
    {
      error = "EGL offers no RGBA8 configuration for the windows' visual";
      return false;
    }
    m_config = config;
    // eglCreateContext makes a context of the API bound to the thread, so desktop GL is bound for
    // the call, and the previous binding comes back whether or not the creation succeeds.
    EGLenum const previousApi = eglQueryAPI();
    if (!eglBindAPI(EGL_OPENGL_API))
    {
      error = EglError("eglBindAPI(EGL_OPENGL_API)");
      return false;
    }
    EGLint const contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    eglBindAPI(previousApi);
    if (!m_context)
    {
      error = EglError("eglCreateContext (GL 2.1 compatibility)");
      return false;
    }
    // The entry points and the renderer's name come from the context made current without a surface.
    GlCurrent current(*this, nullptr);
    // The guard lives until this function returns, so the queries below run with the context
    // current. Its destructor needs the display, which Create clears only after that return.
    if (!current.IsCurrent())
    {
      error = EglError("eglMakeCurrent without a surface");
      return false;
    }
    auto api = std::make_unique<LoadedGl>();
    if (!api->Load(error))
      return false;
    m_renderer = api->GetString(Gl::Renderer);
    api->GetIntegerv(Gl::MaxTextureSize, &m_maxTextureSize);
    m_api = std::move(api);
    return true;
  }

  // A size of zero or less, or a refusal by EGL, leaves no surface, so users must test IsValid.
  // The width and height are recorded only on success.
  GlPbuffer::GlPbuffer(GlContext& context, int width, int height)
    : m_context(context), m_display(context.Display())
  {
    EGLint const attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    if (width <= 0 || height <= 0)
      return;
    m_surface = eglCreatePbufferSurface(context.Display(), context.Config(), attributes);
    if (m_surface == EGL_NO_SURFACE)
      m_surface = nullptr;
    else
    {
      m_width = width;
      m_height = height;
    }
  }

  // Uses the display handle copied at construction, not m_context, so destroying a pbuffer does
  // not touch the context object, which may already be gone.
  GlPbuffer::~GlPbuffer()
  {
    if (m_surface)
      eglDestroySurface(m_display, m_surface);
  }

  // Returns the kept pbuffer while the size and the context are unchanged, otherwise replaces it,
  // and the old pixels are lost. Going from 800x600 to 801x600 is enough. If the new one fails,
  // the holder stays empty and the next call tries again.
  void* GlWindowSurface::Get(int width, int height)
  {
    // The back ends start no GL themselves: surfaces belong to the process-wide context once the program made it.
    GlContext* context = GlContext::GlobalIfAny();
    if (!context || !context->IsAllowedForWindows())
    {
      m_pbuffer.reset();
      return nullptr;
    }
    if (!Current(width, height))
    {
      m_pbuffer.reset();
      auto surface = std::make_unique<GlPbuffer>(*context, width, height);
      if (!surface->IsValid())
        return nullptr;
      m_pbuffer = std::move(surface);
      m_serial = context->Serial();
    }
    return m_pbuffer->Surface();
  }

  // The serial is compared, not the context's address, because a new context can be allocated
  // where a deleted one was.
  GlPbuffer* GlWindowSurface::Current(int width, int height) const noexcept
  {
    GlContext* context = GlContext::GlobalIfAny();
    if (!m_pbuffer || !context || m_serial != context->Serial() || m_pbuffer->GetWidth() != width ||
        m_pbuffer->GetHeight() != height)
      return nullptr;
    return m_pbuffer.get();
  }

  void* GlX11WindowSurface::Get(void* xDisplay, unsigned long xWindow)
  {
    GlContext* context = GlContext::GlobalIfAny();
    // The window must belong to the Xlib connection the context was created on. A refused call
    // also drops the old surface, leaving the holder empty.
    if (!context || !xDisplay || !xWindow || context->X11Display() != xDisplay || !context->IsAllowedForWindows())
    {
      Reset();
      return nullptr;
    }
    // Matched by context serial alone, not by xWindow: a holder serves one window until Reset.
    if (void* surface = Current())
      return surface;
    Reset();
    // EGL reads the native window through the pointer: an X11 Window (an XID).
    unsigned long window = xWindow;
    EGLSurface const surface = eglCreatePlatformWindowSurface(context->Display(), context->Config(), &window, nullptr);
    if (surface == EGL_NO_SURFACE)
      return nullptr;
    m_display = context->Display();
    m_surface = surface;
    m_serial = context->Serial();
    return m_surface;
  }

  void* GlX11WindowSurface::Current() const noexcept
  {
    GlContext* context = GlContext::GlobalIfAny();
    return m_surface && context && context->Serial() == m_serial ? m_surface : nullptr;
  }

  // Returns false when there is no live surface, the context cannot be made current or EGL reports
  // a failure. The guard restores the caller's context on return.
  bool GlX11WindowSurface::Swap()
  {
    void* const surface = Current();
    if (!surface)
      return false;
    GlContext& context = *GlContext::GlobalIfAny();
    GlCurrent current(context, EglSurface{surface});
    if (!current.IsCurrent())
      return false;
    // The interval applies to the surface bound to the current context, so it is set after the
    // guard, once per surface; Reset clears the flag for the next one.
    if (!m_intervalSet)
    {
      // A swap never waits for the screen's refresh: the GUI's timer paces the frames.
      eglSwapInterval(context.Display(), 0);
      m_intervalSet = true;
    }
    return eglSwapBuffers(context.Display(), surface) == EGL_TRUE;
  }

  void GlX11WindowSurface::Reset() noexcept
  {
    if (m_surface)
      eglDestroySurface(m_display, m_surface);
    m_surface = m_display = nullptr;
    m_serial = 0;
    m_intervalSet = false;
  }

  // Hardware renderers are accepted outright. A software one needs the environment variable to be
  // exactly "1"; "true", "01" or an unset variable is refused.
  bool GlContext::IsAllowedForWindows() const noexcept
  {
    if (!IsSoftwareRasterizer())
      return true;
    char const* allow = std::getenv("VORNHELM_ALLOW_SOFTWARE_GL");
    return allow && std::strcmp(allow, "1") == 0;
  }

  GlCurrent::GlCurrent(GlContext& context, GlPbuffer* surface) noexcept
    : GlCurrent(context, EglSurface{surface && surface->IsValid() ? surface->Surface() : nullptr})
  {
  }

  GlCurrent::GlCurrent(GlContext& context, EglSurface surface) noexcept : m_context(context)
  {
    // Saved before the binding changes, since the context and surface queries answer for the API
    // bound at that moment.
    m_previousApi = eglQueryAPI();
    m_previousDisplay = eglGetCurrentDisplay();
    m_previousContext = eglGetCurrentContext();
    m_previousDraw = eglGetCurrentSurface(EGL_DRAW);
    m_previousRead = eglGetCurrentSurface(EGL_READ);
    EGLSurface target = surface.Handle ? static_cast<EGLSurface>(surface.Handle) : EGL_NO_SURFACE;
    m_current = eglBindAPI(EGL_OPENGL_API) && eglMakeCurrent(context.Display(), target, target, context.Context());
  }

  GlCurrent::~GlCurrent()
  {
    if (m_previousContext != EGL_NO_CONTEXT && m_previousDisplay != EGL_NO_DISPLAY)
    {
      // The previous context may be of another client API: bind that API first.
      eglBindAPI(m_previousApi);
      eglMakeCurrent(m_previousDisplay, m_previousDraw, m_previousRead, m_previousContext);
    }
    else
    {
      // Nothing was current before, so the context is released. This comes before the rebinding,
      // because eglMakeCurrent acts on the API bound at the time.
      eglMakeCurrent(m_context.Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglBindAPI(m_previousApi);
    }
  }

  // Reads from the current read buffer's lower left corner, so the caller must have the context
  // current, and `rgba` must hold width * height * 4 bytes. GL delivers the bottom row first; the
  // rows are flipped through a temporary copy.
  void ReadPixelsTopDown(GlApi& gl, int width, int height, unsigned char* rgba, bool bgra)
  {
    if (width <= 0 || height <= 0)
      return;
    std::size_t const row = std::size_t(width) * 4;
    std::vector<unsigned char> bottomUp(row * std::size_t(height));
    gl.Finish();
    // Rows must come without padding to match `row`: at width 3 a row is 12 bytes, which an
    // alignment of 8 would stretch to 16. The setting stays at 1 afterwards.
    gl.PixelStorei(Gl::PackAlignment, 1);
    unsigned const bgraFormat = 0x80E1; // GL_BGRA, core since GL 1.2
    gl.ReadPixels(0, 0, width, height, bgra ? bgraFormat : Gl::Rgba, Gl::UnsignedByte, bottomUp.data());
    // At width 2 and height 3, `row` is 8: output row 0 comes from offset 16, row 1 from 8 and row
    // 2 from 0.
    for (int y = 0; y < height; ++y)
      std::memcpy(rgba + row * std::size_t(y), bottomUp.data() + row * std::size_t(height - 1 - y), row);
  }
} // namespace MPlatform
