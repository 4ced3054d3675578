/*
 * Draws shapes, text and bitmaps with immediate-mode and vertex-array OpenGL calls. A pass begins
 * with StartPainting, which sizes the target and sets the projection and state, continues with the
 * drawing calls and ends with FinishPainting, which copies the frame buffer, if used, to the
 * window and may tint an inactive window. SetClipRect only records a clip; the next drawing call
 * turns it into a scissor. Shape and bitmap steps run inside Guarded, so an exception ends that
 * step and not the pass. The vertex, colour and sine tables are members reused from call to call,
 * so their contents last only until the next shape.
 */
#include "gui/opengl/MDrawerOpenGL.h"

#include "audio/kernels/MKernels.h"

#include "gui/MControl.h"
#include "gui/MFont.h"
#include "gui/MRenderingDrawer.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MWindows.h"
#include "gui/opengl/MOpenGLTexture.h"
#include "gui/raster/MRasterText.h"
#include "kernel/system/MException.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/opengl/MGlApi.h"
#include "platform/opengl/MGlContext.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Gl = MPlatform::Gl;

namespace
{
  // One function table shared by every drawer built without a GlApi, so m_gl is never null and no
  // call has to test it.
  MPlatform::GlApi& NoGl() noexcept
  {
    static MPlatform::GlApi table;
    return table;
  }

  // Halves go away from zero: 151.5 becomes 152 and -0.5 becomes -1.
  int Round(double value) noexcept { return static_cast<int>(std::lround(value)); }

  void Vertex(MPlatform::GlApi& gl, double x, double y) { gl.Vertex2f(static_cast<float>(x), static_cast<float>(y)); }

  void Color(MPlatform::GlApi& gl, MColor color) { gl.Color4ub(color.R, color.G, color.B, color.A); }

  // Swaps reversed edges, so that callers can push the sides outwards by half a pixel without
  // shrinking the shape.
  MRectT<int> Ordered(MRectT<int> r) noexcept
  {
    return MRectT<int>(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                       std::max(r.top, r.bottom));
  }
} // namespace

MDrawerOpenGL::MDrawerOpenGL() noexcept : m_gl(&NoGl()) {}

MDrawerOpenGL::MDrawerOpenGL(MPlatform::GlApi& gl) noexcept : m_gl(&gl) {}

MDrawerOpenGL::~MDrawerOpenGL() { Clear(); }

// Only forgets the names and sizes and makes no GL call, so it can run without a current context,
// as in the destructor. Zeroing FrameBufferTextureSize makes a frame buffer assigned later get its
// texture storage in the next UpdateFrameBuffer.
void MDrawerOpenGL::Clear() noexcept
{
  m_width = 0;
  m_height = 0;
  m_lineToCount = 0;
  FrameBuffer = 0;
  FrameBufferTexture = 0;
  FrameBufferTextureSize = MVector2DT<int>();
}

// An unchanged clip leaves m_clipChanged alone, which spares a scissor call when neighbouring
// controls share a clip. A changed one takes effect only in UpdateBeforeDrawing, so every drawing
// path has to go through that first.
void MDrawerOpenGL::SetClipRect(MRectT<int> const& clip)
{
  if (clip.left == m_clipRect.left && clip.top == m_clipRect.top && clip.right == m_clipRect.right &&
      clip.bottom == m_clipRect.bottom)
    return;
  m_clipRect = clip;
  m_clipChanged = true;
}

void MDrawerOpenGL::StartPainting(MVector2DT<int> size, MVector2DT<double> scale)
{
  MPlatform::GlApi& gl = *m_gl;
  // Texture names queued for deletion are deleted at the start of a pass, through the same GL
  // table the pass draws with.
  ReleaseTextures();
  m_size = size;
  m_scale = scale;
  // Decides between the plain and the scaled scissor arithmetic, and between nearest and linear
  // filtering in the frame-buffer copy. The tolerance keeps rounding noise in a factor of 1 from
  // counting as scaling.
  m_scaled = std::fabs(scale.x - 1.0) >= 1e-10 || std::fabs(scale.y - 1.0) >= 1e-10;
  // The window's size in device pixels: 101 units at scale 1.5 give 151.5, rounded to 152. m_size
  // stays in unscaled units, and the drawing calls use those.
  m_width = Round(size.x * scale.x);
  m_height = Round(size.y * scale.y);
  // Has to come before any test of FrameBuffer below, because it sets FrameBuffer to 0 when the
  // frame buffer turns out incomplete.
  int const frameBuffer = UpdateFrameBuffer();
  // Result 1 means that the texture kept its picture, so a partial repaint is enough. Results 0
  // (no frame buffer) and 2 (new storage without content) both require everything to be painted.
  if (Control)
    Control->SetFlag(MControl::Flag::PaintedAsWhole, frameBuffer != 1);
  m_clipRect = MRectT<int>(0, 0, size.x - 1, size.y - 1);
  m_clipChanged = true;
  UpdateBeforeDrawing();
  if (FrameBuffer)
  {
    // A frame buffer is painted at the unscaled size; the scale is applied once, when
    // CopyFrameBuffer stretches it to the window.
    gl.Viewport(0, 0, m_size.x, m_size.y);
    gl.Scissor(0, 0, m_size.x, m_size.y);
  }
  else
  {
    gl.Viewport(0, 0, m_width, m_height);
    gl.Scissor(0, 0, m_width, m_height);
    // Direct painting starts from black in each pass. The frame-buffer branch clears nothing, so
    // what is not repainted keeps the previous pass's picture.
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(Gl::ColorBufferBit);
  }
  gl.MatrixMode(Gl::Projection);
  gl.LoadIdentity();
  // Bottom and top are given as m_size.y and 0, which makes y grow downwards as in the controls'
  // coordinates. The units are unscaled; the viewport does the scaling on the direct path.
  gl.Ortho(0.0, m_size.x, m_size.y, 0.0, 0.0, 1.0);
  gl.MatrixMode(Gl::ModelView);
  gl.LoadIdentity();
  // Moves whole coordinates to pixel centres: x = 3 lands at 3.5, the middle of pixel 3. The
  // shapes rely on it, and filled ones add or take off 0.5 to reach the pixel edges.
  gl.Translatef(0.5f, 0.5f, 0.0f);
  gl.Disable(Gl::DepthTest);
  gl.Disable(Gl::StencilTest);
  gl.Enable(Gl::ScissorTest);
  gl.Enable(Gl::Blend);
  gl.Enable(Gl::PointSmooth);
  gl.Enable(Gl::LineSmooth);
  gl.Disable(Gl::PolygonSmooth);
  gl.Hint(Gl::LineSmoothHint, Gl::Nicest);
  gl.Hint(Gl::PolygonSmoothHint, Gl::Nicest);
  gl.Enable(Gl::Texture2D);
  // Texture colours are multiplied by the current colour, so each textured call sets a colour
  // first: white with the wanted alpha for bitmaps, the drawing colour for masks.
  gl.TexEnvi(Gl::TextureEnv, Gl::TextureEnvMode, static_cast<int>(Gl::Modulate));
  gl.EnableClientState(Gl::VertexArray);
  // Drawing uses the single current colour by default. A method that enables the colour array has
  // to disable it again, or the next shape would read stale per-vertex colours.
  gl.DisableClientState(Gl::ColorArray);
  m_clipChanged = false;
}

void MDrawerOpenGL::FinishPainting()
{
  // The copy comes first, since the tint has to lie over the finished picture in the window.
  if (FrameBuffer)
    CopyFrameBuffer();
  PaintInactiveOverlay();
}

// A modal child decides before activity does: its parent is tinted even while active. An inactive
// window is tinted unless it is embedded and plug-in keyboard input is switched off.
bool MDrawerOpenGL::WantsInactiveOverlay(MControl const& window) noexcept
{
  if (window.GetModalChild())
    return true;
  if (window.GetFlag(MControl::Flag::WindowActive))
    return false;
  return MWindows::EnablePluginKeyboardInput.load(std::memory_order_relaxed) ||
         !window.GetFlag2(MControl::Flag2::Embedded);
}

void MDrawerOpenGL::PaintInactiveOverlay()
{
  if (!Control || !WantsInactiveOverlay(*Control))
    return;
  MStyle* style = Control->GetMainStyle();
  if (!style)
    return;
  MColor const color = style->GetStyleForWindow(*Control).GetInactiveColor(Control);
  if (color.A == 0)
    return;
  MPlatform::GlApi& gl = *m_gl;
  // CopyFrameBuffer leaves both switched off; without blending the tint would replace the picture
  // instead of lying over it.
  gl.Enable(Gl::ScissorTest);
  gl.Enable(Gl::Blend);
  // Over the whole surface, whatever the last control's clip was; after a frame-buffer copy the pixel-centre shift
  // comes back, so the rectangle covers exactly the pixels it names.
  if (FrameBuffer)
  {
    gl.MatrixMode(Gl::ModelView);
    gl.LoadIdentity();
    gl.Translatef(0.5f, 0.5f, 0.0f);
  }
  // The clip is recorded as already applied, so the UpdateBeforeDrawing inside FillRectangle
  // returns at once and the full scissor set below stays in force.
  m_clipRect = MRectT<int>(0, 0, m_width - 1, m_height - 1);
  m_clipChanged = false;
  gl.Scissor(0, 0, m_width, m_height);
  FillRectangle(MRectT<int>(0, 0, m_width - 1, m_height - 1), color, MColorOp::AlphaBlend);
}

void MDrawerOpenGL::CopyFrameBuffer()
{
  // The frame buffer's texture to the window, its bottom-up rows turned the right way, at the window's scale.
  MPlatform::GlApi& gl = *m_gl;
  // Name 0 is the window's own surface; from here on nothing reaches the frame buffer until
  // UpdateFrameBuffer binds it again.
  gl.BindFramebuffer(Gl::Framebuffer, 0);
  gl.Viewport(0, 0, m_width, m_height);
  m_clipRect = MRectT<int>(0, 0, m_width - 1, m_height - 1);
  m_clipChanged = true;
  UpdateBeforeDrawing();
  gl.MatrixMode(Gl::ModelView);
  // Drops the half-pixel shift, because this quad is given by its outer edges, 0 to w and 0 to h,
  // and not by pixel centres.
  gl.LoadIdentity();
  gl.BlendFunc(Gl::One, Gl::Zero);
  gl.Disable(Gl::ScissorTest);
  gl.Disable(Gl::Blend);
  // White is neutral under the modulating texture environment; the colour left by the last shape
  // would otherwise tint the whole window.
  gl.Color4ub(255, 255, 255, 255);
  gl.BindTexture(Gl::Texture2D, FrameBufferTexture);
  int const filter = int(m_scaled ? Gl::Linear : Gl::Nearest);
  gl.TexParameteri(Gl::Texture2D, Gl::TextureMagFilter, filter);
  gl.TexParameteri(Gl::Texture2D, Gl::TextureMinFilter, filter);
  // The texture can be larger than the picture when its sides are powers of two. A picture 300
  // wide in a texture 512 wide uses u from 0 to 300 / 512 = 0.586; the rest must not show.
  float const u = FrameBufferTextureSize.x > 0 ? float(m_size.x) / float(FrameBufferTextureSize.x) : 0.0f;
  float const v = FrameBufferTextureSize.y > 0 ? float(m_size.y) / float(FrameBufferTextureSize.y) : 0.0f;
  float const w = float(m_size.x), h = float(m_size.y);
  gl.Begin(Gl::Quads);
  // The top corners take v and the bottom corners take 0, which turns the picture over: GL stores
  // the lowest row first, while y = 0 is the top here.
  gl.TexCoord2f(0.0f, v);
  gl.Vertex2f(0.0f, 0.0f);
  gl.TexCoord2f(u, v);
  gl.Vertex2f(w, 0.0f);
  gl.TexCoord2f(u, 0.0f);
  gl.Vertex2f(w, h);
  gl.TexCoord2f(0.0f, 0.0f);
  gl.Vertex2f(0.0f, h);
  gl.End();
  gl.BindTexture(Gl::Texture2D, 0);
}

void MDrawerOpenGL::BindFrameBuffer(unsigned name) { m_gl->BindFramebuffer(Gl::Framebuffer, name); }

// Binds the frame buffer and makes its texture fit m_size. It returns 0 when the pass paints
// directly to the window, 1 when the texture was kept with its picture and 2 when new storage was
// made, whose content is undefined until painted.
int MDrawerOpenGL::UpdateFrameBuffer()
{
  if (!FrameBuffer)
    return 0;
  MPlatform::GlApi& gl = *m_gl;
  gl.BindFramebuffer(Gl::Framebuffer, FrameBuffer);
  MVector2DT<int> wanted = m_size;
  if (!NPOTTexturesSupported)
  {
    // The smallest power of two not below n, with n under 3 returned as it is. Doubling in 64 bits
    // cannot overflow on the way. With the least side of 64 applied below, a size of 300 by 40
    // asks for 512 by 64.
    auto const side = [](int n) {
      if (n < 3)
        return n;
      long long p = 1;
      while (p < n)
        p *= 2;
      return static_cast<int>(std::min<long long>(p, INT_MAX));
    };
    wanted = MVector2DT<int>(std::max(side(m_size.x), 64), std::max(side(m_size.y), 64));
  }
  // Compares texture sizes and not picture sizes, so with power-of-two sides a small resize can
  // keep the storage: 300 and 400 both need 512.
  if (wanted.x == FrameBufferTextureSize.x && wanted.y == FrameBufferTextureSize.y)
    return 1;
  FrameBufferTextureSize = wanted;
  gl.BindTexture(Gl::Texture2D, FrameBufferTexture);
  // The null pointer reserves storage without filling it, which is why the caller has to repaint
  // everything after result 2.
  gl.TexImage2D(Gl::Texture2D, 0, int(Gl::Rgb), wanted.x, wanted.y, 0, Gl::Rgb, Gl::UnsignedByte, nullptr);
  gl.BindTexture(Gl::Texture2D, 0);
  // Attached after the storage exists, so that the completeness check below judges the new size.
  gl.FramebufferTexture2D(Gl::Framebuffer, Gl::ColorAttachment0, Gl::Texture2D, FrameBufferTexture, 0);
  unsigned const attachment = Gl::ColorAttachment0;
  gl.DrawBuffers(1, &attachment);
  if (gl.CheckFramebufferStatus(Gl::Framebuffer) == Gl::FramebufferComplete)
    return 2;
  // Incomplete: abandoned (the names forgotten, not deleted); the pass paints directly.
  FrameBuffer = 0;
  FrameBufferTexture = 0;
  gl.BindFramebuffer(Gl::Framebuffer, 0);
  return 0;
}

// Turns the recorded clip into a GL scissor, once for each change. GL counts scissor rows from the
// bottom, so y is taken from the target's height. The clip's right and bottom are inclusive. In
// the unscaled cases the box reaches one pixel further right and down: height 100 with rows 10 to
// 19 gives y = 79 and height 11, which are rows 10 to 20 from the top.
void MDrawerOpenGL::UpdateBeforeDrawing()
{
  if (!m_clipChanged)
    return;
  // Cleared before the scissor call; setting the flag again is up to whoever next changes
  // m_clipRect.
  m_clipChanged = false;
  MRectT<int> const& c = m_clipRect;
  // Only direct scaled painting needs device pixels here. Inside a frame buffer the coordinates
  // are still unscaled, so the clip is used as it stands and measured against m_size.y.
  if (!FrameBuffer && m_scaled)
  {
    int const x1 = Round(c.left * m_scale.x), x2 = Round(c.right * m_scale.x);
    int const y1 = Round(c.top * m_scale.y), y2 = Round(c.bottom * m_scale.y);
    m_gl->Scissor(x1, m_height - 1 - y2, x2 - x1 + 1, y2 - y1 + 1);
  }
  else if (!FrameBuffer)
    m_gl->Scissor(c.left, m_height - 2 - c.bottom, c.right - c.left + 2, c.bottom - c.top + 2);
  else if (m_scaled)
    m_gl->Scissor(c.left, m_size.y - 1 - c.bottom, c.right - c.left + 1, c.bottom - c.top + 1);
  else
    m_gl->Scissor(c.left, m_size.y - 2 - c.bottom, c.right - c.left + 2, c.bottom - c.top + 2);
}

// Maps an operation to the source and destination factors. Modulate gives source × destination,
// Invert gives (1 - destination) × source, so white inverts fully, and Subtract gives destination
// × (1 - source), so white ends at black. Only Add and the default weight the source by its alpha;
// ShapeMask has to treat the others separately because of that. Any operation without a case
// blends by alpha.
void MDrawerOpenGL::SetGLOp(MPlatform::GlApi& gl, MColorOp::Enum op)
{
  switch (op)
  {
  case MColorOp::Modulate:
    gl.BlendFunc(Gl::Zero, Gl::SrcColor);
    break;
  case MColorOp::Copy:
    gl.BlendFunc(Gl::One, Gl::Zero);
    break;
  case MColorOp::Invert:
    gl.BlendFunc(Gl::OneMinusDstColor, Gl::Zero);
    break;
  case MColorOp::Add:
    gl.BlendFunc(Gl::SrcAlpha, Gl::One);
    break;
  case MColorOp::Subtract:
    gl.BlendFunc(Gl::Zero, Gl::OneMinusSrcColor);
    break;
  default:
    gl.BlendFunc(Gl::SrcAlpha, Gl::OneMinusSrcAlpha);
    break;
  }
}

// Runs one drawing step and keeps its exceptions from the caller. An MException is dropped
// silently, anything else is reported under `name`. The test hook is called inside the try block,
// so a fault it throws takes the same path as one from the step. Guarded calls may nest: the inner
// one ends its own part and the outer step goes on.
template<class Step>
void MDrawerOpenGL::Guarded(char const* name, Step&& step) noexcept
{
  try
  {
    if (TestFaultHook)
      TestFaultHook(name);
    step();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException(name);
  }
}

// The usual opening of a shape in one colour. It has to run before gl.Begin, since neither the
// scissor nor the blend function may be changed between Begin and End.
void MDrawerOpenGL::SetUp(MColor color, MColorOp::Enum op)
{
  UpdateBeforeDrawing();
  Color(*m_gl, color);
  SetGLOp(*m_gl, op);
}

void MDrawerOpenGL::FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::FillRectangle", [&] {
    MRectT<int> const o = Ordered(r);
    MPlatform::GlApi& gl = *m_gl;
    SetUp(color, op);
    // Half a pixel beyond the centres: the quad covers exactly the pixels left … right by top … bottom.
    gl.Begin(Gl::Quads);
    Vertex(gl, o.left - 0.5, o.top - 0.5);
    Vertex(gl, o.right + 0.5, o.top - 0.5);
    Vertex(gl, o.right + 0.5, o.bottom + 0.5);
    Vertex(gl, o.left - 0.5, o.bottom + 0.5);
    gl.End();
  });
}

void MDrawerOpenGL::FillRectangleGradient(MRectT<int> r, MColor first, MColor second, MOrientation::Enum orientation,
                                          MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::FillRectangleGradient", [&] {
    // A reversed rectangle draws nothing here, unlike in FillRectangle, which puts its edges in
    // order: swapping them would leave open which side gets the first colour.
    if (r.right < r.left || r.bottom < r.top)
      return;
    MPlatform::GlApi& gl = *m_gl;
    UpdateBeforeDrawing();
    SetGLOp(gl, op);
    double const l = r.left - 0.5, t = r.top - 0.5, rr = r.right + 0.5, b = r.bottom + 0.5;
    gl.Begin(Gl::Quads);
    // GL keeps the current colour for each following vertex, so two vertices take `first` and two
    // take `second`, and the quad is interpolated between them. Horizontal puts `first` on the
    // left edge, the other case puts it on the top edge.
    Color(gl, first);
    if (orientation == MOrientation::Horizontal)
    {
      Vertex(gl, l, t);
      Vertex(gl, l, b);
      Color(gl, second);
      Vertex(gl, rr, b);
      Vertex(gl, rr, t);
    }
    else
    {
      Vertex(gl, l, t);
      Vertex(gl, rr, t);
      Color(gl, second);
      Vertex(gl, rr, b);
      Vertex(gl, l, b);
    }
    gl.End();
  });
}

void MDrawerOpenGL::ReleaseTextures() { MOpenGLTexture::DeleteQueuedNames(*m_gl); }

// Gives up the textures outside a painting pass. Names can be deleted only while a context is
// current, so the global one is made current for the rest of this scope; if there is none, or it
// cannot be made current, no names are deleted here.
void MDrawerOpenGL::ReleaseContextObjects() noexcept
{
  MOpenGLTexture::ReleaseAll();
  MPlatform::GlContext* context = MPlatform::GlContext::GlobalIfAny();
  if (!context)
    return;
  MPlatform::GlCurrent current(*context, nullptr);
  if (current.IsCurrent())
    MOpenGLTexture::DeleteQueuedNames(context->Api());
}

void MDrawerOpenGL::ReleaseGlobals() noexcept
{
  // The textures go first, because deleting their names still needs the global context that the
  // next line releases.
  ReleaseContextObjects();
  MPlatform::GlContext::ReleaseGlobal();
}

// Binds the texture and sets its filter at every use, since the same texture may be enlarged in
// one call and reduced in the next.
void MDrawerOpenGL::BindWithFilter(MOpenGLTexture const& texture, bool magnifies)
{
  MPlatform::GlApi& gl = *m_gl;
  gl.BindTexture(Gl::Texture2D, texture.Name);
  // Nearest texels only for a sharp image enlarged both ways: pixel art stays crisp, everything else smooth.
  int const filter = int((texture.Flags & MOpenGLTexture::Sharp) && magnifies ? Gl::Nearest : Gl::Linear);
  gl.TexParameteri(Gl::Texture2D, Gl::TextureMagFilter, filter);
  gl.TexParameteri(Gl::Texture2D, Gl::TextureMinFilter, filter);
}

// Draws `src` stretched over the pixels x1 to x2 and y1 to y2, inclusive, reaching half a pixel
// beyond the outer centres. The blend function, the colour and the texture binding are the
// caller's work; the binding is undone at the end so that later untextured shapes are not
// textured.
void MDrawerOpenGL::TexturedQuad(double x1, double y1, double x2, double y2, MRectT<int> const& src,
                                 MOpenGLTexture const& texture)
{
  MPlatform::GlApi& gl = *m_gl;
  // The texture coordinate step of one source pixel, for a texture of which only a part is used.
  // With Size.x 100 and UsedFraction.x 0.78125 a step is 1 / 128. A size of 0 gives step 0 instead
  // of a division by zero.
  double const fu = texture.Size.x > 0 ? texture.UsedFraction.x / texture.Size.x : 0.0;
  double const fv = texture.Size.y > 0 ? texture.UsedFraction.y / texture.Size.y : 0.0;
  auto const u = [fu](int x) { return static_cast<float>(x * fu); };
  auto const v = [fv](int y) { return static_cast<float>(y * fv); };
  gl.Begin(Gl::Quads);
  gl.TexCoord2f(u(src.left), v(src.top));
  Vertex(gl, x1 - 0.5, y1 - 0.5);
  // The source's right and bottom are inclusive, so the far edge is one pixel further: columns 0
  // to 99 end at u(100).
  gl.TexCoord2f(u(src.right + 1), v(src.top));
  Vertex(gl, x2 + 0.5, y1 - 0.5);
  gl.TexCoord2f(u(src.right + 1), v(src.bottom + 1));
  Vertex(gl, x2 + 0.5, y2 + 0.5);
  gl.TexCoord2f(u(src.left), v(src.bottom + 1));
  Vertex(gl, x1 - 0.5, y2 + 0.5);
  gl.End();
  gl.BindTexture(Gl::Texture2D, 0);
}

// The common end of the bitmap and mask calls. It leaves the current colour alone, so the caller
// has to set it beforehand. A null texture draws nothing, which lets callers pass on the result of
// MOpenGLTexture::Get unchecked.
void MDrawerOpenGL::PaintGLTexture(MRectT<int> const& dest, MRectT<int> const& src, MOpenGLTexture* texture,
                                   MColorOp::Enum op)
{
  if (!texture)
    return;
  UpdateBeforeDrawing();
  SetGLOp(*m_gl, op);
  bool const magnifies = (src.right - src.left) < (dest.right - dest.left) && (src.bottom - src.top) < (dest.bottom - dest.top);
  BindWithFilter(*texture, magnifies);
  TexturedQuad(dest.left, dest.top, dest.right, dest.bottom, src, *texture);
}

// The same for a destination with fractional edges, which is passed to the quad unrounded.
void MDrawerOpenGL::PaintGLTexture(MRectT<double> const& dest, MRectT<int> const& src, MOpenGLTexture* texture,
                                   MColorOp::Enum op)
{
  if (!texture)
    return;
  UpdateBeforeDrawing();
  SetGLOp(*m_gl, op);
  bool const magnifies = (dest.right - dest.left) > (src.right - src.left + 1) &&
                         (dest.bottom - dest.top) > (src.bottom - src.top + 1);
  BindWithFilter(*texture, magnifies);
  TexturedQuad(dest.left, dest.top, dest.right, dest.bottom, src, *texture);
}

// Here the texture is made from the `from` part alone and repeats, so its coordinates start at 0
// and not at from.left. A destination 40 pixels wide over a part 16 pixels wide shows it two and a
// half times.
void MDrawerOpenGL::PatBltFromRect(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                   MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::PatBlt", [&] {
    m_gl->Color4ub(255, 255, 255, alpha);
    MOpenGLTexture* texture = MOpenGLTexture::Get(source, from, *this, 1);
    if (!texture)
      return;
    // One source pixel per destination pixel from the destination's top left; the repeating texture tiles it.
    PaintGLTexture(r, MRectT<int>(0, 0, r.right - r.left, r.bottom - r.top), texture, op);
  });
}

// Copies pixel for pixel. The destination is shortened on the right and at the bottom where the
// bitmap ends: with a width of 100, from.x = 90 and r.left = 10, the last column is 10 + 100 - 90
// - 1 = 19, so ten columns are drawn. If nothing is left, no texture is requested.
void MDrawerOpenGL::BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha,
                           MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::BitBlt", [&] {
    // Cut to the bitmap, in 64 bits: an origin far outside cannot overflow.
    long long const right = std::min<long long>(r.right, (long long)r.left + source.GetWidth() - from.x - 1);
    long long const bottom = std::min<long long>(r.bottom, (long long)r.top + source.GetHeight() - from.y - 1);
    if (right < r.left || bottom < r.top)
      return;
    r.right = static_cast<int>(right);
    r.bottom = static_cast<int>(bottom);
    m_gl->Color4ub(255, 255, 255, alpha);
    // Built from the shortened destination, so both rectangles have the same size and nothing is
    // scaled.
    MRectT<int> src(from.x, from.y, from.x + r.right - r.left, from.y + r.bottom - r.top);
    MOpenGLTexture* texture = MOpenGLTexture::Get(source, src, *this, 0);
    PaintGLTexture(r, src, texture, op);
  });
}

// Stretches the whole of `from` over r. The texture is addressed in the bitmap's own coordinates,
// so `from` serves both as the requested part and as the source rectangle.
void MDrawerOpenGL::StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                               MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::StretchBlt", [&] {
    m_gl->Color4ub(255, 255, 255, alpha);
    MOpenGLTexture* texture = MOpenGLTexture::Get(source, from, *this, 0);
    PaintGLTexture(r, from, texture, op);
  });
}

void MDrawerOpenGL::StretchBltF(MRectT<double> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::StretchBlt", [&] {
    m_gl->Color4ub(255, 255, 255, alpha);
    MOpenGLTexture* texture = MOpenGLTexture::Get(source, from, *this, 0);
    PaintGLTexture(r, from, texture, op);
  });
}

// Stretches across and tiles down. The source is as wide as `from` but as tall as the destination,
// so rows keep their size and repeat once the part's height is used up. It needs the repeating
// texture, whose coordinates start at 0.
void MDrawerOpenGL::StretchBltH(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::StretchBltH", [&] {
    m_gl->Color4ub(255, 255, 255, alpha);
    int const width = from.right - from.left;
    MOpenGLTexture* texture = MOpenGLTexture::Get(source, from, *this, 1);
    PaintGLTexture(r, MRectT<int>(0, 0, width, r.bottom - r.top), texture, op);
  });
}

// The counterpart of StretchBltH: the full height of `from` is stretched, while columns keep their
// size and repeat across the destination.
void MDrawerOpenGL::StretchBltV(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::StretchBltV", [&] {
    m_gl->Color4ub(255, 255, 255, alpha);
    int const height = from.bottom - from.top;
    MOpenGLTexture* texture = MOpenGLTexture::Get(source, from, *this, 1);
    PaintGLTexture(r, MRectT<int>(0, 0, r.right - r.left, height), texture, op);
  });
}

void MDrawerOpenGL::RotatedBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, float angle, unsigned char alpha,
                               MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::RotatedBlt", [&] {
    // A non-finite angle has no corners: nothing, as in the software drawer.
    if (!std::isfinite(angle))
      return;
    m_gl->Color4ub(255, 255, 255, alpha);
    MOpenGLTexture* texture = MOpenGLTexture::Get(source, from, *this, 0);
    if (!texture)
      return;
    MPlatform::GlApi& gl = *m_gl;
    UpdateBeforeDrawing();
    SetGLOp(gl, op);
    // The filter is chosen from the unrotated sizes, as for an upright stretch.
    BindWithFilter(*texture, (from.right - from.left) < (r.right - r.left) && (from.bottom - from.top) < (r.bottom - r.top));
    double const s = std::sin(double(angle)), c = std::cos(double(angle));
    // The centre and the half sizes include the outer half pixels. For r from 0 to 9 the centre is
    // 4.5 and the half width 5, so at angle 0 the quad runs from -0.5 to 9.5, the same edges as
    // FillRectangle's.
    double const cx = (double(r.left) + r.right) / 2, cy = (double(r.top) + r.bottom) / 2;
    double const hw = (double(r.right) - r.left + 1) / 2, hh = (double(r.bottom) - r.top + 1) / 2;
    double const fu = texture->Size.x > 0 ? texture->UsedFraction.x / texture->Size.x : 0.0;
    double const fv = texture->Size.y > 0 ? texture->UsedFraction.y / texture->Size.y : 0.0;
    // Positive angles turn counter-clockwise on screen (y grows downwards).
    auto const corner = [&](double dx, double dy, int u, int v) {
      // At a quarter turn (sine 1, cosine 0) the top left corner (-hw, -hh) goes to (cx - hh, cy +
      // hw), the bottom left on screen.
      gl.TexCoord2f(static_cast<float>(u * fu), static_cast<float>(v * fv));
      Vertex(gl, cx + dx * c + dy * s, cy - dx * s + dy * c);
    };
    gl.Begin(Gl::Quads);
    corner(-hw, -hh, from.left, from.top);
    corner(hw, -hh, from.right + 1, from.top);
    corner(hw, hh, from.right + 1, from.bottom + 1);
    corner(-hw, hh, from.left, from.bottom + 1);
    gl.End();
    gl.BindTexture(Gl::Texture2D, 0);
  });
}

namespace
{
  /// The point where direction `a` from the centre meets the unit square's border, (px, py) in 0 … 1: angle 0 at the
  /// bottom middle, growing clockwise on screen.
  MVector2DT<double> ArcBorderPoint(double a) noexcept
  {
    double s = std::sin(a), c = std::cos(a);
    // Near a diagonal both parts are set to exactly ±1, so the point is the true corner and
    // rounding cannot leave it slightly short of it. An eighth of a turn gives (0, 1), the bottom
    // left.
    if (std::fabs(std::fabs(s) - std::fabs(c)) < 1e-8)
    {
      s = s > 0 ? 1.0 : (s < 0 ? -1.0 : 0.0);
      c = c > 0 ? 1.0 : (c < 0 ? -1.0 : 0.0);
    }
    else
    {
      // Dividing by the larger part carries the direction from the unit circle out to the square's
      // border. Angle 0 has s = 0 and c = 1 and gives (0.5, 1), the bottom middle; a quarter turn
      // gives (0, 0.5), the left middle.
      double const larger = std::max({std::fabs(s), std::fabs(c), 1e-10});
      s /= larger;
      c /= larger;
    }
    return MVector2DT<double>(0.5 - 0.5 * s, 0.5 + 0.5 * c);
  }

  /// The octant 0 … 7 of angle `a` (eighths of a turn from the bottom middle).
  int ArcOctant(double a) noexcept
  {
    // The factor is 4 / π, so 1 radian gives 1.27 and octant 1. The clamp puts a full turn, which
    // would be 8, into octant 7, and negative angles into octant 0.
    return static_cast<int>(std::clamp(std::floor(a * 1.2732395447351628), 0.0, 7.0));
  }
} // namespace

// Stretches the bitmap over r but shows only the sector between the two limits, in radians. The
// sector is a triangle fan: the centre, the first limit's border point, the octant ends passed on
// the way and the second limit's border point. Angles are not wrapped, so the sector is always the
// span from the smaller limit to the larger.
void MDrawerOpenGL::StretchBltArc(MRectT<int> r, MBitmap& source, MRectT<int> from, double limit1, double limit2,
                                  unsigned char alpha, MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::StretchBltArc", [&] {
    m_gl->Color4ub(255, 255, 255, alpha);
    MOpenGLTexture* texture = MOpenGLTexture::Get(source, from, *this, 0);
    if (!texture)
      return;
    MPlatform::GlApi& gl = *m_gl;
    UpdateBeforeDrawing();
    SetGLOp(gl, op);
    // A NaN limit has no sector (the octant would be no number): nothing, as in the software drawer.
    if (std::isnan(limit1) || std::isnan(limit2))
      return;
    // The limits may come in either order. A sector of practically no width draws nothing.
    double const a1 = std::min(limit1, limit2), a2 = std::max(limit1, limit2);
    if (a2 - a1 < 1e-10)
      return;
    MVector2DT<double> const p1 = ArcBorderPoint(a1), p2 = ArcBorderPoint(a2);
    int const q1 = ArcOctant(a1), q2 = ArcOctant(a2);
    BindWithFilter(*texture, (from.right - from.left) < (r.right - r.left) && (from.bottom - from.top) < (r.bottom - r.top));
    double const fu = texture->Size.x > 0 ? texture->UsedFraction.x / texture->Size.x : 0.0;
    double const fv = texture->Size.y > 0 ? texture->UsedFraction.y / texture->Size.y : 0.0;
    // The source's edges in texture coordinates; the fan's positions in the unit square are mapped
    // onto these and onto the destination alike, so picture and outline stay together.
    double const u0 = from.left * fu, u1 = (double(from.right) + 1) * fu, du = u1 - u0;
    double const v0 = from.top * fv, v1 = (double(from.bottom) + 1) * fv, dv = v1 - v0;
    double const x0 = r.left, y0 = r.top, w = double(r.right) - r.left, h = double(r.bottom) - r.top;
    auto const put = [&](double u, double v, double x, double y) {
      gl.TexCoord2f(static_cast<float>(u), static_cast<float>(v));
      Vertex(gl, x, y);
    };
    // The limit's point on the side its octant lies on, placed on the pixel edges where its texture coordinate puts
    // it (from x1 - 0.5 to x2 + 0.5 along the side), so the picture is not sheared next to the limit and a half
    // turn from 0 ends exactly on the centre line.
    double const ex = w + 1, ey = h + 1;
    // The octant and not the point selects the side, because a corner belongs to two sides and
    // only the octant tells which one the sector is on.
    auto const border = [&](int octant, MVector2DT<double> p) {
      switch (octant)
      {
      case 0:
      case 7: // bottom
        put(u0 + p.x * du, v1, x0 - 0.5 + p.x * ex, y0 + h + 0.5);
        break;
      case 1:
      case 2: // left
        put(u0, v0 + p.y * dv, x0 - 0.5, y0 - 0.5 + p.y * ey);
        break;
      case 3:
      case 4: // top
        put(u0 + p.x * du, v0, x0 - 0.5 + p.x * ex, y0 - 0.5);
        break;
      default: // right
        put(u1, v0 + p.y * dv, x0 + w + 0.5, y0 - 0.5 + p.y * ey);
        break;
      }
    };
    // Each octant's end: the corners and edge middles from the bottom left clockwise, pushed out to the pixel edges.
    static constexpr double vx[8] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
    static constexpr double vy[8] = {1, 0.5, 0, 0, 0, 0.5, 1, 1};
    static constexpr double addx[8] = {-0.5, -0.5, -0.5, 0, 0.5, 0.5, 0.5, 0};
    static constexpr double addy[8] = {0.5, 0, -0.5, -0.5, -0.5, 0, 0.5, 0.5};
    // For limits 0 and 2 radians the octants are 0 and 2: after the centre come the bottom middle,
    // the bottom left corner (k = 0), the left middle (k = 1) and the second limit's point on the
    // left side, about 0.27 of the way down.
    gl.Begin(Gl::TriangleFan);
    put(u0 + du / 2, v0 + dv / 2, x0 + w / 2, y0 + h / 2);
    border(q1, p1);
    for (int k = q1; k < q2; ++k)
      put(u0 + vx[k] * du, v0 + vy[k] * dv, x0 + vx[k] * w + addx[k], y0 + vy[k] * h + addy[k]);
    // If both limits share an octant the loop above adds nothing, and the fan is the single
    // triangle of the centre and the two limit points.
    border(q2, p2);
    gl.End();
    gl.BindTexture(Gl::Texture2D, 0);
  });
}

// Draws `color` through the mask, which is cut at its right and bottom ends as in BitBlt. Text
// glyphs and, through ShapeMask, the small filled shapes end here.
void MDrawerOpenGL::AlphaMask(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color, MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::AlphaMask", [&] {
    // Left out before the texture is requested, so a mask wholly outside the clip costs no texture
    // work. A mask partly inside is drawn in full and cut by the scissor.
    MRectT<int> const& clip = m_clipRect;
    if (std::max(r.left, clip.left) > std::min(r.right, clip.right) ||
        std::max(r.top, clip.top) > std::min(r.bottom, clip.bottom))
      return;
    long long const right = std::min<long long>(r.right, (long long)r.left + mask.GetWidth() - from.x - 1);
    long long const bottom = std::min<long long>(r.bottom, (long long)r.top + mask.GetHeight() - from.y - 1);
    if (right < r.left || bottom < r.top)
      return;
    r.right = static_cast<int>(right);
    r.bottom = static_cast<int>(bottom);
    Color(*m_gl, color);
    MRectT<int> const src(from.x, from.y, from.x + r.right - r.left, from.y + r.bottom - r.top);
    PaintGLTexture(r, src, MOpenGLTexture::Get(mask, *this), op);
  });
}

// Draws a mask under operations whose blend factors ignore the source alpha. With them a pixel the
// mask does not cover would still be combined with the colour, so the alpha test discards it. The
// test only lets a pixel through or drops it: a partly covered edge pixel is combined at full
// strength. Operations weighted by alpha need no test and go straight to AlphaMask.
void MDrawerOpenGL::ShapeMask(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color, MColorOp::Enum op)
{
  bool const coverageTest = op == MColorOp::Copy || op == MColorOp::Modulate || op == MColorOp::Invert ||
                            op == MColorOp::Subtract;
  if (!coverageTest)
  {
    AlphaMask(r, mask, from, color, op);
    return;
  }
  MPlatform::GlApi& gl = *m_gl;
  // A transparent colour still marks its shape's pixels (Copy writes them at alpha 0 in software): alpha 1 passes
  // the test wherever the mask covers.
  if (color.A == 0)
    color.A = 1;
  gl.AlphaFunc(Gl::Greater, 0.0f);
  gl.Enable(Gl::AlphaTest);
  AlphaMask(r, mask, from, color, op); // guarded itself: the test is switched off again whatever it meets
  gl.Disable(Gl::AlphaTest);
}

void MDrawerOpenGL::AlignedTextOutCore(MFont& font, MRectT<int> r, MStringT<60> const& text, MSet<char> alignment,
                                       MColor color, MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::AlignedTextOut", [&] {
    // A font without a processor draws nothing.
    if (!font.GetProcessor())
      return;
    MRenderingStringSource source(text, font);
    MRenderingDrawer engine(r, source, alignment);
    // The glyph cache hands its masks out read-only; drawing caches a texture with the mask, nothing more.
    struct GlyphTarget
    {
      MDrawerOpenGL& Drawer;
      MColor Color;
      // Receives the glyphs of MRaster::TextOut one by one and draws them in the fixed text
      // colour. Since AlphaMask is guarded itself, a glyph that fails is left out and the text
      // goes on. The last argument is not used here.
      void AlphaMask(MRectT<int> g, MAlphaMask const& mask, MVector2DT<int> from, MColorOp::Enum o, int) const
      {
        Drawer.AlphaMask(g, const_cast<MAlphaMask&>(mask), from, Color, o);
      }
    };
    MRaster::TextOut(GlyphTarget{*this, color}, engine, op);
  });
}

void MDrawerOpenGL::SetPixel(MVector2DT<int> const& point, MColor color)
{
  // Sets its own blend function, as there is no operation parameter, so a translucent colour is
  // blended in.
  Guarded("MDrawerOpenGL::SetPixel", [&] {
    MPlatform::GlApi& gl = *m_gl;
    UpdateBeforeDrawing();
    Color(gl, color);
    gl.BlendFunc(Gl::SrcAlpha, Gl::OneMinusSrcAlpha);
    // An unsmoothed one-pixel point at a pixel centre is exactly that pixel; Mesa smooths one into three.
    gl.Disable(Gl::PointSmooth);
    gl.Begin(Gl::Points);
    gl.Vertex2i(point.x, point.y);
    gl.End();
    gl.Enable(Gl::PointSmooth);
  });
}

// Must be called outside Begin and End, because the line width, like the scissor and the blend
// function, cannot be changed inside them.
void MDrawerOpenGL::SetUpLine(MLineParams const& params)
{
  SetUp(params.Color, params.Operation);
  m_gl->LineWidth(static_cast<float>(params.Width));
}

// Adds a point to a strip that stays open between calls. The first point sets the clip, operation
// and width and opens the strip; later ones can change only the colour, which GL then blends along
// the segment. Until LineFinish closes the strip no other drawing method may be called, since only
// vertex data is allowed between Begin and End.
void MDrawerOpenGL::LineTo(MVector2DT<int> const& point, MLineParams const& params)
{
  Guarded("MDrawerOpenGL::LineTo", [&] {
    MPlatform::GlApi& gl = *m_gl;
    if (m_lineToCount == 0)
    {
      SetUpLine(params);
      gl.Begin(Gl::LineStrip);
    }
    else
      Color(gl, params.Color);
    gl.Vertex2i(point.x, point.y);
    ++m_lineToCount;
  });
}

// LineTo for fractional points; both share m_lineToCount, so they can be mixed within one strip.
void MDrawerOpenGL::LineToF(MVector2DT<double> const& point, MLineParams const& params)
{
  Guarded("MDrawerOpenGL::LineToF", [&] {
    MPlatform::GlApi& gl = *m_gl;
    if (m_lineToCount == 0)
    {
      SetUpLine(params);
      gl.Begin(Gl::LineStrip);
    }
    else
      Color(gl, params.Color);
    Vertex(gl, point.x, point.y);
    ++m_lineToCount;
  });
}

void MDrawerOpenGL::LineFinish()
{
  Guarded("MDrawerOpenGL::LineFinish", [&] {
    // Reset before End, so that the next LineTo opens a new strip with its own width and
    // operation.
    m_lineToCount = 0;
    m_gl->End();
  });
}

void MDrawerOpenGL::Line(MVector2DT<int> const& from, MVector2DT<int> const& to, MLineParams const& params)
{
  Guarded("MDrawerOpenGL::Line", [&] {
    MPlatform::GlApi& gl = *m_gl;
    SetUpLine(params);
    gl.Begin(Gl::Lines);
    gl.Vertex2i(from.x, from.y);
    gl.Vertex2i(to.x, to.y);
    gl.End();
  });
}

void MDrawerOpenGL::LineF(MVector2DT<double> const& from, MVector2DT<double> const& to, MLineParams const& params)
{
  Guarded("MDrawerOpenGL::LineF", [&] {
    MPlatform::GlApi& gl = *m_gl;
    SetUpLine(params);
    gl.Begin(Gl::Lines);
    Vertex(gl, from.x, from.y);
    Vertex(gl, to.x, to.y);
    gl.End();
  });
}

void MDrawerOpenGL::PolyLine(MPolygonT<MVector2DT<int>>& points, MLineParams const& params,
                             MVector2DT<int> const& offset)
{
  Guarded("MDrawerOpenGL::PolyLine", [&] {
    // Three points at least, unlike the software drawer's two.
    if (points.GetCount() < 3)
      return;
    MPlatform::GlApi& gl = *m_gl;
    SetUpLine(params);
    gl.Begin(Gl::LineStrip);
    for (int i = 0; i < points.GetCount(); ++i)
    {
      // The offset is added in 64 bits and the sum limited to the int range, so a far point stays
      // on its own side instead of wrapping to the other one.
      long long const x = (long long)points[i].x + offset.x, y = (long long)points[i].y + offset.y;
      gl.Vertex2i(static_cast<int>(std::clamp<long long>(x, INT_MIN, INT_MAX)),
                  static_cast<int>(std::clamp<long long>(y, INT_MIN, INT_MAX)));
    }
    gl.End();
  });
}

// Fills `shift` with one (x, y) pair for each point: the line's normal there, scaled to `length`.
// The vector only grows, so entries past 2n are leftovers that callers must not read. For (0, 0),
// (10, 0), (10, 10) and length 1 the result is (0, 1), then (-0.707, 0.707) at the bend, then (-1,
// 0). Shifts have the same length at a bend as elsewhere; no mitre is added.
void MDrawerOpenGLGenerateLineShift(std::vector<double>& shift, MPolygonT<MVector2DT<double>> const& points,
                                    double length)
{
  int const n = points.GetCount();
  if (n <= 0)
    return;
  std::size_t const size = 2 * std::size_t(n);
  if (shift.size() < size)
    shift.resize(size);
  double* const d = shift.data();
  if (n == 1)
  {
    d[0] = d[1] = 0.0;
    return;
  }
  // The direction arriving at each point, made unit (a zero edge stays zero); the first point takes the first edge's.
  for (int i = 1; i < n; ++i)
  {
    d[2 * i] = points[i].x - points[i - 1].x;
    d[2 * i + 1] = points[i].y - points[i - 1].y;
  }
  // Starts at entry 1, as only n - 1 edges exist; entry 0 is copied from the first of them
  // afterwards.
  MArray_Normalize_DoublePtr(d + 2, d + 2, n - 1);
  d[0] = d[2];
  d[1] = d[3];
  // (x, y) to (-y, x): in y-down coordinates a left-to-right edge's normal points down.
  MArray_Perpendicular_DoublePtr(d, d, n);
  // Inner points: the bisector of their two edge normals, unless the line folds back on itself there (the sum
  // nearly cancels), when the arriving edge's normal stays. Step i reads entries i - 1 and i before anything changed
  // them.
  for (int i = 2; i < n; ++i)
  {
    // Here entry i - 1 holds the normal of the edge arriving at that point and entry i that of the
    // edge leaving it. The last point has no leaving edge and keeps its arriving normal.
    double const sx = d[2 * (i - 1)] + d[2 * i], sy = d[2 * (i - 1) + 1] + d[2 * i + 1];
    if (std::fabs(sx) + std::fabs(sy) > 0.5)
    {
      d[2 * (i - 1)] = sx;
      d[2 * (i - 1) + 1] = sy;
    }
  }
  // The sums are up to 2 long and are made unit again; the two end points already have unit
  // normals and are left out.
  if (n > 2)
    MArray_Normalize_DoublePtr(d + 2, d + 2, n - 2);
  // Unit shifts need no scaling, which is the case for PaintHorizontalPolyLine.
  if (std::fabs(length - 1.0) >= 1e-10)
    MVectorDSP::ScalarMultiply(d, length, d, 2 * n);
}

// Never shrinks, so repeated drawing soon stops allocating. Take data() only after growing, since
// growing can move the storage.
void MDrawerOpenGL::GrowColors(std::size_t count)
{
  if (m_tempColors.size() < count)
    m_tempColors.resize(count);
}

// Draws a smooth line of any width through at least three points. Up to width 1 it is a plain GL
// line strip; above that it is built from triangle strips: two feathered edges and a solid band
// between them. All three take their positions from the same shifts, so they meet without gaps or
// overlap along straight stretches.
void MDrawerOpenGL::PolyLineF(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                              MVector2DT<int> const& offset)
{
  Guarded("MDrawerOpenGL::PolyLineF", [&] {
    int const n = points.GetCount();
    if (n < 3)
      return;
    MPlatform::GlApi& gl = *m_gl;
    UpdateBeforeDrawing();
    std::size_t const count = std::size_t(n);
    // Returning here also keeps s below away from 0, which a width of 1 would give and which k
    // divides by.
    if (params.Width <= 1)
    {
      Color(gl, params.Color);
      SetGLOp(gl, params.Operation);
      gl.LineWidth(static_cast<float>(params.Width));
      GrowVertices(count);
      for (int i = 0; i < n; ++i)
        PutVertex(std::size_t(i), points[i].x + offset.x, points[i].y + offset.y);
      gl.VertexPointer(2, Gl::Float, 0, m_tempVertices.data());
      gl.DrawArrays(Gl::LineStrip, 0, n);
      return;
    }
    // Feathered: a solid band of width - 1 and on each side a one-pixel ramp to transparent, so the 50 % edge lies
    // at width / 2 from the centre line.
    SetGLOp(gl, params.Operation);
    double const h = params.Width * 0.5, s = h - 0.5;
    GrowVertices(2 * count);
    GrowColors(2 * count);
    MDrawerOpenGLGenerateLineShift(m_lineShift, points, s);
    // Stretches the solid edge's shift to the outer edge. For width 2, h = 1 and s = 0.5, so k =
    // 3: the ramp runs from 0.5 to 1.5 and is half transparent at 1.
    double const k = (h + 0.5) / s;
    MColor const solid = params.Color;
    MColor clear = solid;
    clear.A = 0;
    double const* shift = m_lineShift.data();
    gl.EnableClientState(Gl::ColorArray);
    // One strip for each side, alternating an outer transparent vertex with an inner solid one.
    // Both rounds reuse the same arrays, so each is drawn before the next overwrites them.
    for (double const side : {1.0, -1.0})
    {
      for (int i = 0; i < n; ++i)
      {
        double const px = points[i].x + offset.x, py = points[i].y + offset.y;
        double const nx = side * shift[2 * i], ny = side * shift[2 * i + 1];
        PutVertex(2 * std::size_t(i), px + k * nx, py + k * ny);
        PutVertex(2 * std::size_t(i) + 1, px + nx, py + ny);
        m_tempColors[2 * std::size_t(i)] = clear;
        m_tempColors[2 * std::size_t(i) + 1] = solid;
      }
      gl.VertexPointer(2, Gl::Float, 0, m_tempVertices.data());
      gl.ColorPointer(4, Gl::UnsignedByte, 0, m_tempColors.data());
      gl.DrawArrays(Gl::TriangleStrip, 0, 2 * n);
    }
    // The band has one colour, so the array is switched off. The current colour has to be set
    // again as well, because GL leaves it undefined after drawing with a colour array.
    gl.DisableClientState(Gl::ColorArray);
    Color(gl, solid);
    for (int i = 0; i < n; ++i)
    {
      double const px = points[i].x + offset.x, py = points[i].y + offset.y;
      PutVertex(2 * std::size_t(i), px + shift[2 * i], py + shift[2 * i + 1]);
      PutVertex(2 * std::size_t(i) + 1, px - shift[2 * i], py - shift[2 * i + 1]);
    }
    gl.VertexPointer(2, Gl::Float, 0, m_tempVertices.data());
    gl.DrawArrays(Gl::TriangleStrip, 0, 2 * n);
  });
}

// Draws a curve that runs from left to right, such as a graph line, as a row of vertical spans
// with soft edges. Widening is done on the spans' y values, which suits one point for each pixel
// column. Widths below 2 go to PolyLineF, which has its own guard and count check.
void MDrawerOpenGL::PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                                            MVector2DT<int> const& offset)
{
  int const n = points.GetCount();
  if (n < 3)
    return;
  if (params.Width < 2)
  {
    PolyLineF(points, params, offset);
    return;
  }
  Guarded("MDrawerOpenGL::PaintHorizontalPolyLine", [&] {
    MPlatform::GlApi& gl = *m_gl;
    SetUp(params.Color, params.Operation);
    MColor const solid = params.Color;
    MColor clear = solid;
    clear.A = 0;
    std::size_t const count = 2 * std::size_t(n);
    GrowVertices(count);
    GrowColors(count);
    if (m_fringeVertices.size() < 2 * count)
      m_fringeVertices.resize(2 * count);
    // Vertical spans of height width - 1: entry 2i the top, 2i + 1 the bottom (the half-height in single precision).
    float const m = static_cast<float>(params.Width) * 0.5f - 0.5f;
    // For width 3, m is 1: the solid span reaches 1 above and below the curve, and the one-pixel
    // fringes bring the half-transparent edge to 1.5, half the width.
    float const up = static_cast<float>(offset.y) - m, down = static_cast<float>(offset.y) + m;
    for (int i = 0; i < n; ++i)
    {
      double const x = points[i].x + offset.x;
      PutVertex(2 * std::size_t(i), x, points[i].y + double(up));
      PutVertex(2 * std::size_t(i) + 1, x, points[i].y + double(down));
    }
    // Pixel-spaced data: width - 1 passes, each widening every span by its neighbour on one side, alternately left
    // (backward passes) and right, so steep stretches stay as thick as flat ones.
    float* const v = m_tempVertices.data();
    // A span takes four floats, x and y of the top and then of the bottom, so its y values are at
    // 4i + 1 and 4i + 3. The pointer stays valid because m_tempVertices is not grown again in this
    // method.
    auto const hull = [v](int into, int with) {
      // Span `into` becomes the smallest interval holding itself and span `with` (only the y values change).
      float const top = std::min({v[4 * into + 1], v[4 * into + 3], v[4 * with + 1], v[4 * with + 3]});
      float const bottom = std::max({v[4 * into + 1], v[4 * into + 3], v[4 * with + 1], v[4 * with + 3]});
      v[4 * into + 1] = top;
      v[4 * into + 3] = bottom;
    };
    // Only the first pair of points is tested for a spacing of exactly 1; the rest are taken to be
    // spaced alike. With any other spacing the spans keep their plain height.
    if (points[1].x == points[0].x + 1.0)
      for (int p = 2; p <= params.Width; ++p)
      {
        // The loop directions matter. Going down, span j + 1 takes in span j before j itself is
        // widened; going up, span j takes in j + 1 likewise. Each pass therefore reaches exactly
        // one neighbour. In the other direction one high span would spread over the whole curve.
        // Width 3 makes two passes, so each span covers its left and right neighbours.
        if (p % 2 == 0)
          for (int j = n - 2; j >= 0; --j)
            hull(j + 1, j);
        else
          for (int j = 0; j <= n - 2; ++j)
            hull(j, j + 1);
      }
    MDrawerOpenGLGenerateLineShift(m_lineShift, points, 1.0);
    double const* shift = m_lineShift.data();
    gl.EnableClientState(Gl::ColorArray);
    // The upper fringe (outwards against the normal, which points down) and the lower one, each a one-pixel ramp.
    for (int edge = 0; edge < 2; ++edge)
    {
      // The fringe starts at the widened span's own end, top for edge 0 and bottom for edge 1, and
      // goes one pixel outwards along the line's normal.
      double const side = edge == 0 ? -1.0 : 1.0;
      for (int i = 0; i < n; ++i)
      {
        std::size_t const at = 2 * std::size_t(i);
        double const x = v[2 * (at + std::size_t(edge))], y = v[2 * (at + std::size_t(edge)) + 1];
        m_fringeVertices[2 * at] = static_cast<float>(x);
        m_fringeVertices[2 * at + 1] = static_cast<float>(y);
        m_fringeVertices[2 * at + 2] = static_cast<float>(x + side * shift[2 * i]);
        m_fringeVertices[2 * at + 3] = static_cast<float>(y + side * shift[2 * i + 1]);
        m_tempColors[at] = solid;
        m_tempColors[at + 1] = clear;
      }
      gl.VertexPointer(2, Gl::Float, 0, m_fringeVertices.data());
      gl.ColorPointer(4, Gl::UnsignedByte, 0, m_tempColors.data());
      gl.DrawArrays(Gl::TriangleStrip, 0, static_cast<int>(count));
    }
    gl.DisableClientState(Gl::ColorArray);
    // The colour array leaves the current colour undefined, so it is set again for the solid
    // spans.
    Color(gl, solid);
    gl.VertexPointer(2, Gl::Float, 0, m_tempVertices.data());
    gl.DrawArrays(Gl::TriangleStrip, 0, static_cast<int>(count));
  });
}

void MDrawerOpenGL::Rectangle(MRectT<int> r, MColor color, MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::Rectangle", [&] {
    // Corners are given at pixel centres, so the one-pixel outline runs through the rectangle's
    // outermost pixels.
    MRectT<int> const o = Ordered(r);
    MPlatform::GlApi& gl = *m_gl;
    SetUp(color, op);
    gl.LineWidth(1.0f);
    gl.Begin(Gl::LineLoop);
    gl.Vertex2i(o.left, o.top);
    gl.Vertex2i(o.right, o.top);
    gl.Vertex2i(o.right, o.bottom);
    gl.Vertex2i(o.left, o.bottom);
    gl.End();
  });
}

// Fills m_tempSin and m_tempCos with `count` points of a quarter circle, already multiplied by the
// radius. The quarter's two ends are left out; callers add them as exact points. With
// cornerRelative set the tables hold distances from the corner of the enclosing square, radius -
// cosine part and radius - sine part, as the round rectangles need them. The next call overwrites
// both tables.
void MDrawerOpenGL::ComputeTempSinCos(double radius, int count, char cornerRelative)
{
  std::size_t const n = static_cast<std::size_t>(std::max(0, count));
  if (m_tempSin.size() < n)
  {
    m_tempSin.resize(n);
    m_tempCos.resize(n);
  }
  // Dividing by count + 1 spaces the points evenly between the two missing ends: one point lies at
  // 45 degrees, two lie at 30 and 60.
  double const step = (3.14159265358979323846 / 2) / (count + 1.0);
  for (std::size_t i = 0; i < n; ++i)
  {
    double const theta = double(i + 1) * step;
    double const s = radius * std::sin(theta), c = radius * std::cos(theta);
    if (cornerRelative)
    {
      m_tempSin[i] = radius - c;
      m_tempCos[i] = radius - s;
    }
    else
    {
      m_tempSin[i] = s;
      m_tempCos[i] = c;
    }
  }
}

// Writes a circle of 4n + 4 vertices into m_tempVertices, clockwise on screen from the top.
// `first` and `step` allow two rings to be interleaved for a strip. Nothing is grown here: the
// caller has to size the array and fill the tables for the same radius, as rho places only the
// four axis points.
void MDrawerOpenGL::Ring(MVector2DT<int> centre, double rho, int n, std::size_t first, std::size_t step)
{
  double const cx = centre.x, cy = centre.y;
  std::size_t at = first;
  auto put = [&](double x, double y) {
    m_tempVertices[2 * at] = static_cast<float>(x);
    m_tempVertices[2 * at + 1] = static_cast<float>(y);
    at += step;
  };
  std::size_t const count = static_cast<std::size_t>(n);
  put(cx, cy - rho);
  // One quarter table serves all four quarters by swapping sine and cosine and changing signs.
  for (std::size_t i = 0; i < count; ++i)
    put(cx + m_tempSin[i], cy - m_tempCos[i]);
  put(cx + rho, cy);
  for (std::size_t i = 0; i < count; ++i)
    put(cx + m_tempCos[i], cy + m_tempSin[i]);
  put(cx, cy + rho);
  for (std::size_t i = 0; i < count; ++i)
    put(cx - m_tempSin[i], cy + m_tempCos[i]);
  put(cx - rho, cy);
  for (std::size_t i = 0; i < count; ++i)
    put(cx - m_tempCos[i], cy - m_tempSin[i]);
}

void MDrawerOpenGL::Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::Circle", [&] {
    // A circle without a radius is its centre pixel.
    if (radius <= 0)
    {
      SetPixel(centre, color);
      return;
    }
    MPlatform::GlApi& gl = *m_gl;
    SetUp(color, op);
    gl.LineWidth(1.0f);
    // A huge radius keeps its size with a bounded number of samples (counts in 64 bits).
    int const n = std::min(radius, MaxArcSamples);
    ComputeTempSinCos(radius, n, 0);
    // Four quarters of n points and the four axis points: radius 1 has n = 1 and gives an octagon
    // of 8 vertices.
    std::size_t const vertices = 4 * std::size_t(n) + 4;
    if (m_tempVertices.size() < 2 * vertices)
      m_tempVertices.resize(2 * vertices);
    Ring(centre, radius, n, 0, 1);
    gl.VertexPointer(2, Gl::Float, 0, m_tempVertices.data());
    gl.DrawArrays(Gl::LineLoop, 0, static_cast<int>(vertices));
  });
}

// Fills a disc in one of two ways. Up to radius 64 it draws a mask that is made once for each
// radius and kept; larger discs are built from a polygon and a ring that fades out around it.
void MDrawerOpenGL::FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::FillCircle", [&] {
    if (radius <= 0)
    {
      SetPixel(centre, color);
      return;
    }
    if (radius <= 64)
    {
      // Radius 1 uses entry 0. An empty mask marks a radius not drawn before; it is filled on
      // first use and reused for every colour.
      MAlphaMask& mask = m_circleMasks[radius - 1];
      if (mask.GetWidth() == 0 || mask.GetHeight() == 0)
      {
        mask.Create({2 * radius + 1, 2 * radius + 1});
        mask.Fill(0);
        mask.FillCircle({radius, radius}, radius, MAlphaOp::Set{255});
      }
      // The box is worked out in 64 bits and limited to the int range, so a centre near the limits
      // does not wrap round.
      long long const x1 = (long long)centre.x - radius, y1 = (long long)centre.y - radius;
      auto const clampInt = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
      ShapeMask(MRectT<int>(clampInt(x1), clampInt(y1), clampInt((long long)centre.x + radius),
                            clampInt((long long)centre.y + radius)),
                mask, {0, 0}, color, op);
      return;
    }
    MPlatform::GlApi& gl = *m_gl;
    SetUp(color, op);
    int const n = std::min(radius, MaxArcSamples);
    // The fade runs half a pixel to each side of the radius. Disc and ring meet at `inner` without
    // overlapping, so a translucent colour is applied once.
    double const inner = radius - 0.5, outer = radius + 0.5;
    std::size_t const ring = 4 * std::size_t(n) + 4, strip = 2 * ring + 2;
    if (m_tempVertices.size() < 2 * strip)
      m_tempVertices.resize(2 * strip);
    ComputeTempSinCos(inner, n, 0);
    // Even places hold the inner circle and odd ones the outer, the order a triangle strip needs.
    Ring(centre, inner, n, 0, 2);
    // The tables hold points of the inner circle; scaling them gives the outer one at the same
    // angles without new sines.
    for (std::size_t i = 0; i < std::size_t(n); ++i)
    {
      m_tempSin[i] *= outer / inner;
      m_tempCos[i] *= outer / inner;
    }
    Ring(centre, outer, n, 1, 2);
    // Repeats the first inner and outer vertex at the end, which closes the strip; the two extra
    // places in `strip` are for these.
    for (std::size_t k = 0; k < 4; ++k)
      m_tempVertices[2 * (strip - 2) + k] = m_tempVertices[k];
    if (m_tempColors.size() < strip)
      m_tempColors.resize(strip);
    MColor clear = color;
    clear.A = 0;
    // The colours follow the same alternation: solid inside, the same colour at alpha 0 outside.
    for (std::size_t i = 0; i < strip; ++i)
      m_tempColors[i] = (i % 2 == 0) ? color : clear;
    // The inner disc reads every other vertex; the feather ring all of them, with their colours.
    gl.VertexPointer(2, Gl::Float, int(4 * sizeof(float)), m_tempVertices.data());
    gl.DrawArrays(Gl::Polygon, 0, static_cast<int>(ring));
    gl.EnableClientState(Gl::ColorArray);
    gl.VertexPointer(2, Gl::Float, 0, m_tempVertices.data());
    gl.ColorPointer(4, Gl::UnsignedByte, 0, m_tempColors.data());
    gl.DrawArrays(Gl::TriangleStrip, 0, static_cast<int>(strip));
    gl.DisableClientState(Gl::ColorArray);
  });
}

void MDrawerOpenGL::RoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::RoundRectangle", [&] {
    if (radius <= 0)
    {
      Rectangle(r, color, op);
      return;
    }
    MPlatform::GlApi& gl = *m_gl;
    SetUp(color, op);
    gl.LineWidth(1.0f);
    int const n = std::min(radius, MaxArcSamples);
    // Corner-relative tables: the arcs below are written as distances from the rectangle's sides.
    // Entry 0 is nearest the arc's start, where `a` is close to 0 and `b` close to the radius;
    // along the table `a` grows and `b` falls.
    ComputeTempSinCos(radius, n, 1);
    std::vector<double> const& a = m_tempSin; // r − r cos θ
    std::vector<double> const& b = m_tempCos; // r − r sin θ
    std::size_t const count = 4 * std::size_t(n) + 8, samples = std::size_t(n);
    GrowVertices(count);
    double const l = r.left, t = r.top, rt = r.right, bt = r.bottom, rr = radius;
    std::size_t at = 0;
    // The outline goes clockwise on screen: a side's two ends, then the n points of the next
    // corner. That makes 8 + 4n vertices, and the loop closes itself back to the first.
    PutVertex(at++, l + rr, t);
    PutVertex(at++, rt - rr, t);
    for (std::size_t i = 0; i < samples; ++i)
      PutVertex(at++, rt - b[i], t + a[i]);
    PutVertex(at++, rt, t + rr);
    PutVertex(at++, rt, bt - rr);
    for (std::size_t i = 0; i < samples; ++i)
      PutVertex(at++, rt - a[i], bt - b[i]);
    PutVertex(at++, rt - rr, bt);
    PutVertex(at++, l + rr, bt);
    for (std::size_t i = 0; i < samples; ++i)
      PutVertex(at++, l + b[i], bt - a[i]);
    PutVertex(at++, l, bt - rr);
    PutVertex(at++, l, t + rr);
    for (std::size_t i = 0; i < samples; ++i)
      PutVertex(at++, l + a[i], t + b[i]);
    gl.VertexPointer(2, Gl::Float, 0, m_tempVertices.data());
    gl.DrawArrays(Gl::LineLoop, 0, static_cast<int>(count));
  });
}

// Fills by one of three ways: a plain rectangle when no corner radius is left, cached corner masks
// with rectangles between them up to radius 64, and a single triangle strip above that.
void MDrawerOpenGL::FillRoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::FillRoundRectangle", [&] {
    MRectT<int> const o = Ordered(r);
    long long const w = (long long)o.right - o.left + 1, h = (long long)o.bottom - o.top + 1;
    // Limits the radius so that at least one row and one column stay between opposite corners. A
    // rectangle of 10 by 6 with radius 8 gets (6 - 1) / 2 = 2.
    long long const k = std::min<long long>((std::min(w, h) - 1) / 2, radius);
    if (k < 1)
    {
      FillRectangle(o, color, op);
      return;
    }
    int const ki = static_cast<int>(k);
    if (k <= 64)
    {
      // The mask is one small round rectangle of 2k by 2k, whose four quarters are the four
      // corners; no mask for each rectangle size is needed.
      MAlphaMask& mask = m_roundRectangleMasks[ki - 1];
      if (mask.GetWidth() == 0 || mask.GetHeight() == 0)
      {
        mask.Create({2 * ki, 2 * ki});
        mask.Fill(0);
        mask.FillRoundRectangle(MRectT<int>(0, 0, 2 * ki - 1, 2 * ki - 1), ki, MAlphaOp::Set{255});
      }
      // Seven pieces that tile the rectangle: translucent colours apply once everywhere.
      ShapeMask({o.left, o.top, o.left + ki - 1, o.top + ki - 1}, mask, {0, 0}, color, op);
      ShapeMask({o.left, o.bottom - ki + 1, o.left + ki - 1, o.bottom}, mask, {0, ki}, color, op);
      ShapeMask({o.right - ki + 1, o.top, o.right, o.top + ki - 1}, mask, {ki, 0}, color, op);
      ShapeMask({o.right - ki + 1, o.bottom - ki + 1, o.right, o.bottom}, mask, {ki, ki}, color, op);
      // The radius limit keeps these three from coming out reversed, which matters because
      // FillRectangle would put reversed edges in order and paint over the corners.
      FillRectangle({o.left + ki, o.top, o.right - ki, o.top + ki - 1}, color, op);
      FillRectangle({o.left + ki, o.bottom - ki + 1, o.right - ki, o.bottom}, color, op);
      FillRectangle({o.left, o.top + ki, o.right, o.bottom - ki}, color, op);
      return;
    }
    MPlatform::GlApi& gl = *m_gl;
    SetUp(color, op);
    int const n = std::min(ki, MaxArcSamples);
    ComputeTempSinCos(k, n, 1);
    std::vector<double> const& a = m_tempSin;
    std::vector<double> const& b = m_tempCos;
    // The sides lie on the pixel edges, half a pixel beyond the centres, as in FillRectangle.
    double const L = o.left - 0.5, T = o.top - 0.5, R = o.right + 0.5, B = o.bottom + 0.5, kd = double(k);
    std::size_t const count = 4 * std::size_t(n) + 4, samples = std::size_t(n);
    GrowVertices(count);
    std::size_t at = 0;
    // The strip runs from left to right in pairs, a top vertex and the bottom one below it at the
    // same x. The left corners go from the sides in to the top and bottom, the right ones back;
    // the straight middle is the piece between the two groups.
    PutVertex(at++, L, T + kd);
    PutVertex(at++, L, B - kd);
    for (std::size_t i = 0; i < samples; ++i)
    {
      PutVertex(at++, L + a[i], T + b[i]);
      PutVertex(at++, L + a[i], B - b[i]);
    }
    for (std::size_t i = 0; i < samples; ++i)
    {
      // Read in the same table order, R - b moves right while T + a moves down, so x keeps growing
      // and the strip does not fold over.
      PutVertex(at++, R - b[i], T + a[i]);
      PutVertex(at++, R - b[i], B - a[i]);
    }
    PutVertex(at++, R, T + kd);
    PutVertex(at++, R, B - kd);
    gl.VertexPointer(2, Gl::Float, 0, m_tempVertices.data());
    gl.DrawArrays(Gl::TriangleStrip, 0, static_cast<int>(count));
  });
}

void MDrawerOpenGL::FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color,
                                 MColorOp::Enum op)
{
  Guarded("MDrawerOpenGL::FillTriangle", [&] {
    MPlatform::GlApi& gl = *m_gl;
    SetUp(color, op);
    MVector2DT<int> const corners[3] = {a, b, c};
    // The unit vector from p to q; an edge of length 0 gives a zero vector.
    auto unit = [](MVector2DT<int> p, MVector2DT<int> q) {
      double const dx = double(q.x) - p.x, dy = double(q.y) - p.y;
      double length = std::sqrt(dx * dx + dy * dy);
      if (length == 0.0)
        length = 1.0;
      return MVector2DT<double>(dx / length, dy / length);
    };
    gl.Begin(Gl::Triangles);
    for (int i = 0; i < 3; ++i)
    {
      MVector2DT<int> const p = corners[i], before = corners[(i + 2) % 3], after = corners[(i + 1) % 3];
      MVector2DT<double> const in = unit(before, p), out = unit(p, after);
      // Pushes the corner outwards along both of its edges by half a pixel. At (0, 0), arriving
      // from (0, 10) and leaving to (10, 0), the edges are (0, -1) and (1, 0), and the corner
      // moves to (-0.5, -0.5). The result does not depend on the order in which the corners are
      // given.
      Vertex(gl, p.x + 0.5 * (in.x - out.x), p.y + 0.5 * (in.y - out.y));
    }
    gl.End();
  });
}

// GL guarantees a correct fill only for convex outlines, so a concave shape has to be split by the
// caller. Sums with the offset are limited to the int range as in PolyLine.
void MDrawerOpenGL::FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                                MVector2DT<int> const& offset)
{
  Guarded("MDrawerOpenGL::FillPolygon", [&] {
    // Four points at least, as the GPU rule has it (a triangle goes through FillTriangle).
    if (points.GetCount() < 4)
      return;
    MPlatform::GlApi& gl = *m_gl;
    SetUp(color, op);
    gl.Begin(Gl::Polygon);
    for (int i = 0; i < points.GetCount(); ++i)
    {
      long long const x = (long long)points[i].x + offset.x, y = (long long)points[i].y + offset.y;
      gl.Vertex2i(static_cast<int>(std::clamp<long long>(x, INT_MIN, INT_MAX)),
                  static_cast<int>(std::clamp<long long>(y, INT_MIN, INT_MAX)));
    }
    gl.End();
  });
}

void MDrawerOpenGL::FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                                 MVector2DT<int> const& offset)
{
  Guarded("MDrawerOpenGL::FillPolygonF", [&] {
    if (points.GetCount() < 4)
      return;
    MPlatform::GlApi& gl = *m_gl;
    SetUp(color, op);
    gl.Begin(Gl::Polygon);
    // The sums are made in double precision, so no limiting to the int range is needed.
    for (int i = 0; i < points.GetCount(); ++i)
      Vertex(gl, points[i].x + offset.x, points[i].y + offset.y);
    gl.End();
  });
}

// Fills the area between a curve and a horizontal baseline, with colours that vary along the
// curve. Each point gives a column of two vertices, one on the curve and one on the baseline; GL
// blends the colours between columns. Fewer than three points draw nothing.
void MDrawerOpenGL::PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int baseline, MGraphColors& colors,
                                         MColorOp::Enum op, MVector2DT<int> const& offset)
{
  Guarded("MDrawerOpenGL::PaintHorizontalGraph", [&] {
    int const n = points.GetCount();
    if (n < 3)
      return;
    MPlatform::GlApi& gl = *m_gl;
    UpdateBeforeDrawing();
    SetGLOp(gl, op);
    std::size_t const count = 2 * std::size_t(n);
    GrowVertices(count);
    if (m_tempColors.size() < count)
      m_tempColors.resize(count);
    gl.EnableClientState(Gl::ColorArray);
    // Added in 64 bits, so a large baseline and offset cannot overflow before the conversion.
    float const yb = static_cast<float>((long long)baseline + offset.y);
    // Colour positions are i / n and stop short of 1: four points ask for 0, 0.25, 0.5 and 0.75.
    float const step = 1.0f / static_cast<float>(n);
    bool const constant = colors.IsConstant();
    for (int i = 0; i < n; ++i)
    {
      std::size_t const at = 2 * std::size_t(i);
      PutVertex(at, points[i].x + offset.x, points[i].y + offset.y);
      // Takes the x already stored for the curve's vertex, so both ends of the column have exactly
      // the same one.
      PutVertex(at + 1, m_tempVertices[2 * at], yb);
      float const t = static_cast<float>(i) * step;
      MColor const colour = colors.GetColor(t);
      m_tempColors[at] = colour;
      // Every source in the system is constant along a column; another takes its base colour at the baseline.
      m_tempColors[at + 1] = constant ? colour : colors.GetColorBase(t);
    }
    gl.VertexPointer(2, Gl::Float, 0, m_tempVertices.data());
    gl.ColorPointer(4, Gl::UnsignedByte, 0, m_tempColors.data());
    gl.DrawArrays(Gl::TriangleStrip, 0, static_cast<int>(count));
    // Switched off again for the shapes that follow, which draw with the single current colour.
    gl.DisableClientState(Gl::ColorArray);
  });
}

// Fills the band between two curves in one colour. Points are paired by index and not by x, so
// both curves should have their points at the same places; otherwise the columns slant.
void MDrawerOpenGL::PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper,
                                                 MPolygonT<MVector2DT<double>>& lower, MColor color,
                                                 MColorOp::Enum op, MVector2DT<int> const& offset)
{
  Guarded("MDrawerOpenGL::PaintHorizontalIntervalGraph", [&] {
    if (upper.GetCount() < 3)
      return;
    // A shorter second curve pairs only the points both have (nothing read past its end).
    int const n = std::min(upper.GetCount(), lower.GetCount());
    if (n < 1)
      return;
    MPlatform::GlApi& gl = *m_gl;
    SetUp(color, op);
    std::size_t const count = 2 * std::size_t(n);
    GrowVertices(count);
    // Upper and lower points alternate, so neighbouring pairs form the two triangles of one
    // column. A single pair makes no triangle and shows nothing.
    for (int i = 0; i < n; ++i)
    {
      PutVertex(2 * std::size_t(i), upper[i].x + offset.x, upper[i].y + offset.y);
      PutVertex(2 * std::size_t(i) + 1, lower[i].x + offset.x, lower[i].y + offset.y);
    }
    gl.VertexPointer(2, Gl::Float, 0, m_tempVertices.data());
    gl.DrawArrays(Gl::TriangleStrip, 0, static_cast<int>(count));
  });
}
