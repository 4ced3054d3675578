#pragma once

// MPlatform::GlApi: the GL entry points the GPU drawer calls, and nothing else calls GL. This base answers every
// call with nothing (a table of no-ops: a drawer without a context, and the allocation checks); MPlatform::GlContext
// hands out the table of the real entry points, loaded with eglGetProcAddress; tests record the calls with a double.
// Fixed-function GL 2.1 (compatibility profile): immediate mode, client arrays, blending, scissor.
//
// The enumerants are the GL numbers the calls take, spelled as the drawer uses them.
//
// Threads: a table is used by the thread that holds its context current. [main thread]

namespace MPlatform
{
  namespace Gl
  {
    inline constexpr unsigned Zero = 0, One = 1;
    inline constexpr unsigned SrcColor = 0x0300, OneMinusSrcColor = 0x0301, SrcAlpha = 0x0302,
                              OneMinusSrcAlpha = 0x0303, DstColor = 0x0306, OneMinusDstColor = 0x0307;
    inline constexpr unsigned Points = 0x0000, Lines = 0x0001, LineLoop = 0x0002, LineStrip = 0x0003,
                              Triangles = 0x0004, TriangleStrip = 0x0005, TriangleFan = 0x0006, Quads = 0x0007,
                              Polygon = 0x0009;
    inline constexpr unsigned ColorBufferBit = 0x4000;
    inline constexpr unsigned PointSmooth = 0x0B10, LineSmooth = 0x0B20, PolygonSmooth = 0x0B41,
                              DepthTest = 0x0B71, StencilTest = 0x0B90, Blend = 0x0BE2, ScissorTest = 0x0C11,
                              Texture2D = 0x0DE1;
    inline constexpr unsigned AlphaTest = 0x0BC0, Greater = 0x0204;
    inline constexpr unsigned LineSmoothHint = 0x0C52, PolygonSmoothHint = 0x0C53, Nicest = 0x1102;
    inline constexpr unsigned ModelView = 0x1700, Projection = 0x1701;
    inline constexpr unsigned TextureEnv = 0x2300, TextureEnvMode = 0x2200, Modulate = 0x2100;
    inline constexpr unsigned VertexArray = 0x8074, ColorArray = 0x8076, TextureCoordArray = 0x8078;
    inline constexpr unsigned Rgba = 0x1908, UnsignedByte = 0x1401, Float = 0x1406, Int = 0x1404;
    inline constexpr unsigned PackAlignment = 0x0D05, UnpackAlignment = 0x0CF5;
    inline constexpr unsigned MaxTextureSize = 0x0D33, Viewport = 0x0BA2, ScissorBox = 0x0C10;
    inline constexpr unsigned Vendor = 0x1F00, Renderer = 0x1F01, Version = 0x1F02;
    inline constexpr unsigned NoError = 0, InvalidValue = 0x0501, OutOfMemory = 0x0505;
    inline constexpr unsigned Alpha = 0x1906;
    inline constexpr unsigned TextureMagFilter = 0x2800, TextureMinFilter = 0x2801, TextureWrapS = 0x2802,
                              TextureWrapT = 0x2803, Nearest = 0x2600, Linear = 0x2601, Repeat = 0x2901,
                              ClampToEdge = 0x812F;
    inline constexpr unsigned Rgb = 0x1907;
    inline constexpr unsigned Framebuffer = 0x8D40, ColorAttachment0 = 0x8CE0, FramebufferComplete = 0x8CD5;
  } // namespace Gl

  class GlApi
  {
  public:
    GlApi() = default;
    GlApi(GlApi const&) = delete;
    GlApi& operator=(GlApi const&) = delete;
    virtual ~GlApi() = default;

    // State and frame.
    virtual void Viewport(int, int, int, int) {}
    virtual void Scissor(int, int, int, int) {}
    virtual void ClearColor(float, float, float, float) {}
    virtual void Clear(unsigned) {}
    virtual void Enable(unsigned) {}
    virtual void Disable(unsigned) {}
    virtual void Hint(unsigned, unsigned) {}
    virtual void BlendFunc(unsigned, unsigned) {}
    virtual void AlphaFunc(unsigned, float) {}
    virtual void LineWidth(float) {}
    virtual void TexEnvi(unsigned, unsigned, int) {}
    virtual void EnableClientState(unsigned) {}
    virtual void DisableClientState(unsigned) {}
    // Matrices.
    virtual void MatrixMode(unsigned) {}
    virtual void LoadIdentity() {}
    virtual void Ortho(double, double, double, double, double, double) {}
    virtual void Translatef(float, float, float) {}
    // Immediate mode.
    virtual void Begin(unsigned) {}
    virtual void End() {}
    virtual void Color4ub(unsigned char, unsigned char, unsigned char, unsigned char) {}
    virtual void Vertex2f(float, float) {}
    virtual void Vertex2i(int, int) {}
    // Client arrays: the pointers are read by DrawArrays.
    virtual void VertexPointer(int, unsigned, int, void const*) {}
    virtual void ColorPointer(int, unsigned, int, void const*) {}
    virtual void DrawArrays(unsigned, int, int) {}
    // Textures.
    virtual void GenTextures(int count, unsigned* names)
    {
      for (int i = 0; i < count; ++i)
        names[i] = 0;
    }
    virtual void DeleteTextures(int, unsigned const*) {}
    virtual void BindTexture(unsigned, unsigned) {}
    virtual void TexImage2D(unsigned, int, int, int, int, int, unsigned, unsigned, void const*) {}
    virtual void TexParameteri(unsigned, unsigned, int) {}
    virtual void TexCoord2f(float, float) {}
    virtual void GetTexImage(unsigned, int, unsigned, unsigned, void*) {}
    // Off-screen frame buffers (GL 3.0 / ARB_framebuffer_object). Without GL no buffer is ever complete.
    virtual void GenFramebuffers(int count, unsigned* names)
    {
      for (int i = 0; i < count; ++i)
        names[i] = 0;
    }
    virtual void DeleteFramebuffers(int, unsigned const*) {}
    virtual void BindFramebuffer(unsigned, unsigned) {}
    virtual void FramebufferTexture2D(unsigned, unsigned, unsigned, unsigned, int) {}
    virtual void DrawBuffers(int, unsigned const*) {}
    virtual unsigned CheckFramebufferStatus(unsigned) { return 0; }
    /// GLU's text for an error code ("" for none known).
    virtual char const* ErrorString(unsigned) { return ""; }
    // Queries and read-back.
    virtual void PixelStorei(unsigned, int) {}
    virtual void ReadPixels(int, int, int, int, unsigned, unsigned, void*) {}
    virtual void GetIntegerv(unsigned, int* values) { *values = 0; }
    virtual char const* GetString(unsigned) { return ""; }
    virtual unsigned GetError() { return Gl::NoError; }
    virtual void Finish() {}
  };
} // namespace MPlatform
