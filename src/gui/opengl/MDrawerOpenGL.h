#pragma once

// MDrawerOpenGL: the GPU implementation of the drawing interface. One per window; it paints into whatever GL
// context and surface are current, through a GL table (MPlatform::GlApi) and never by calling GL itself. A pass runs
// from StartPainting to FinishPainting: it clears the surface to opaque black, sets a projection of one unit per
// logical pixel (y downwards, origin at the top left, whatever the scale) shifted half a pixel so integer
// coordinates address pixel centres, and turns every primitive into fixed-function GL with the blend function of
// its colour operation (SetGLOp). The clip becomes a scissor box only when it changed, right before the next
// primitive draws.
//
// Primitives built so far: FillTriangle, FillPolygon, FillPolygonF, PaintHorizontalGraph,
// PaintHorizontalIntervalGraph, FillRectangle, FillRectangleGradient, Rectangle, RoundRectangle, FillRoundRectangle,
// Circle, FillCircle, SetPixel, the immediate-mode lines (LineTo, LineToF, LineFinish, Line, LineF, PolyLine), the
// thick PolyLineF and PaintHorizontalPolyLine, the bitmap blits BitBlt, PatBltFromRect, StretchBlt, StretchBltF,
// StretchBltH, StretchBltV, RotatedBlt, AlphaMask and text, each one textured quad from the texture cache
// (MOpenGLTexture), and StretchBltArc, one textured fan. The others answer as the base drawer without an inner
// drawer (nothing drawn) until they are built.
//
// Every primitive drops an MException and reports any other exception as "SYSTEM EXCEPTION! {0}" under its own
// name ("MDrawerOpenGL::FillRectangle"); painting goes on.
//
// Threads: the painting thread, with the context current. [main thread]

#include "gui/MDrawer.h"
#include "gui/bitmaps/MAlphaMaskArray.h"

#include <vector>

class MControl;
class MOpenGLTexture;

namespace MPlatform
{
  class GlApi;
}

/// Fills `shift` (grown to 2n doubles, never shrunk) with one (x, y) vector of `length` per point of `points`,
/// perpendicular to the line: the first and last points take their edge's normal, inner points the unit bisector of
/// their two edges' normals, or the arriving edge's where the line folds back (their sum under 0.5 in x plus y). A
/// zero edge gives a zero direction. In y-down coordinates a left-to-right edge's normal points down.
void MDrawerOpenGLGenerateLineShift(std::vector<double>& shift, MPolygonT<MVector2DT<double>> const& points,
                                    double length);

class MDrawerOpenGL : public MDrawer
{
public:
  /// A drawer without a GL table: every GL call is a no-op.
  MDrawerOpenGL() noexcept;
  /// Draws through `gl` (not owned; it must outlive the drawer's passes).
  explicit MDrawerOpenGL(MPlatform::GlApi& gl) noexcept;
  /// Makes no GL call.
  ~MDrawerOpenGL() override;

  /// Draws through `gl` from now on.
  void SetGl(MPlatform::GlApi& gl) noexcept { m_gl = &gl; }
  MPlatform::GlApi& GetGl() const noexcept { return *m_gl; }

  /// Deletes the GL names of the textures destroyed since the last call, in one call (the context current).
  virtual void ReleaseTextures();
  /// GUI shutdown: destroys every texture (their names only queued), then, when the process-wide context exists,
  /// makes it current, deletes the queued names and releases it. Without a context it makes no GL call.
  static void ReleaseGlobals() noexcept;
  /// The same without releasing the context: the process-wide context's release listener (whoever releases it, such
  /// as an X11 back end closing the display it lives on), so no bitmap keeps a texture of a context that is gone.
  static void ReleaseContextObjects() noexcept;
  /// Binds a frame buffer (0: the default one).
  virtual void BindFrameBuffer(unsigned name);

  /// Width, height, the open line strip's count and the frame-buffer names to zero; deletes nothing.
  void Clear() noexcept;

  /// Device pixels: round(size × scale) of the last pass.
  int GetWidth() const override { return m_width; }
  int GetHeight() const override { return m_height; }
  MRectT<int> GetClipRect() const override { return m_clipRect; }
  /// Stores `clip` (logical coordinates, corners inclusive) when it differs; the scissor box follows at the next
  /// primitive.
  void SetClipRect(MRectT<int> const& clip) override;

  /// Begins a pass of `size` logical pixels at `scale` device pixels per logical one.
  void StartPainting(MVector2DT<int> size, MVector2DT<double> scale);
  /// Ends the pass: with a frame buffer, its texture is drawn over the window (linear filtering when scaled).
  void FinishPainting();
  /// Whether a pass lays the style's inactive colour over the window: with a modal child open, else when the
  /// window is not active, unless it is embedded while embedded windows take no keyboard
  /// (MWindows::EnablePluginKeyboardInput off).
  static bool WantsInactiveOverlay(MControl const& window) noexcept;
  /// Sets the scissor box when the clip changed since the last one. Every primitive calls it before drawing.
  void UpdateBeforeDrawing();
  /// With `FrameBuffer` set: binds it and (re)defines its colour texture when the wanted size (the pass's logical
  /// size; powers of two of at least 64 without NPOT textures) changed. 0: no frame buffer, or an incomplete one
  /// abandoned (its names forgotten); 1: kept at its size; 2: its texture defined anew.
  int UpdateFrameBuffer();

  /// Sets the blend function of colour operation `op`: Modulate, Copy, Invert, Add and Subtract have their own,
  /// every other value (AlphaBlend and anything outside 1 … 26 included) plain source-alpha blending.
  static void SetGLOp(MPlatform::GlApi& gl, MColorOp::Enum op);

  void FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op) override;
  void FillRectangleGradient(MRectT<int> r, MColor first, MColor second, MOrientation::Enum orientation,
                             MColorOp::Enum op) override;

  void PatBltFromRect(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                      MColorOp::Enum op) override;
  void BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void StretchBltF(MRectT<double> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                   MColorOp::Enum op) override;
  void StretchBltH(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void StretchBltV(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  /// `from` stretched over `r` and turned by `angle` radians (counter-clockwise on screen) about the centre of `r`:
  /// one textured quad; at angle 0 exactly StretchBlt's.
  void RotatedBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, float angle, unsigned char alpha,
                  MColorOp::Enum op) override;
  /// The stretched source inside the sector between the two limits (radians, either order): 0 at the bottom middle,
  /// growing clockwise on screen, the sector's edges running from the centre of `r` to its border (in the
  /// rectangle's unit coordinates, so a square's angles are true ones). One triangle fan of at most 10 vertices.
  void StretchBltArc(MRectT<int> r, MBitmap& source, MRectT<int> from, double limit1, double limit2,
                     unsigned char alpha, MColorOp::Enum op) override;

  /// Adds a vertex to the open line strip, opening it (with this call's width and operation) when none is open;
  /// later calls change only the colour.
  void LineTo(MVector2DT<int> const& point, MLineParams const& params) override;
  void LineToF(MVector2DT<double> const& point, MLineParams const& params) override;
  /// Closes the open strip (ends the primitive whether or not one is open).
  void LineFinish() override;
  void Line(MVector2DT<int> const& from, MVector2DT<int> const& to, MLineParams const& params) override;
  void LineF(MVector2DT<double> const& from, MVector2DT<double> const& to, MLineParams const& params) override;
  /// One line strip through offset + each point; fewer than 3 points draw nothing. Widths above 1 are GL's wide
  /// smoothed lines.
  void PolyLine(MPolygonT<MVector2DT<int>>& points, MLineParams const& params, MVector2DT<int> const& offset) override;
  /// Width 1 or less: one smoothed line strip through offset + each point. Width 2 and more: a solid band of width
  /// - 1 along the line and on each side a one-pixel ramp to transparent (the 50 % edge at width / 2), as three
  /// triangle strips; corners take the bisector of their edges' normals, not lengthened (no mitre). Fewer than 3
  /// points draw nothing.
  void PolyLineF(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                 MVector2DT<int> const& offset) override;
  /// A graph's thick curve, its points running left to right: vertical spans of height width - 1 with a one-pixel
  /// ramp above and below; for points one pixel apart each span is first widened by width - 1 neighbours
  /// alternately left and right, so steep stretches keep their thickness. Below width 2: PolyLineF. Fewer than 3
  /// points draw nothing.
  void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                               MVector2DT<int> const& offset) override;
  /// A one-pixel outline through the centres of the border pixels (a smoothed line loop).
  void Rectangle(MRectT<int> r, MColor color, MColorOp::Enum op) override;

  /// An outline with quarter-circle corners of `radius` (one sample per pixel of radius), as one line loop; radius
  /// 0 or less: Rectangle. The rectangle is used as given.
  void RoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op) override;
  /// A fill with quarter-circle corners: corner radius k = min(radius, (shorter side - 1) / 2); below 1 a plain fill,
  /// up to 64 four quarters of a cached antialiased mask and three fills (no pixel twice), beyond as an unsmoothed
  /// triangle strip.
  void FillRoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op) override;

  /// A filled triangle, each corner moved outward along its bisector by half the difference of its edges' unit
  /// vectors, so pixels whose centres lie on the edges are covered.
  void FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color, MColorOp::Enum op) override;
  /// One convex GL polygon through offset + each point; fewer than 4 points draw nothing.
  void FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                   MVector2DT<int> const& offset) override;
  void FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                    MVector2DT<int> const& offset) override;
  /// The area between the curve and the horizontal line y = `baseline` (+ offset), coloured along x by
  /// `colors.GetColor(i / n)`; fewer than 3 points draw nothing.
  void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int baseline, MGraphColors& colors,
                            MColorOp::Enum op, MVector2DT<int> const& offset) override;
  /// The band between two curves paired point by point (the first min(n1, n2) pairs); fewer than 3 points in
  /// the first draw nothing.
  void PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper, MPolygonT<MVector2DT<double>>& lower,
                                    MColor color, MColorOp::Enum op, MVector2DT<int> const& offset) override;

  /// A one-pixel smoothed ring through 4r + 4 points; radius 0 or less: the centre pixel, blended by alpha.
  void Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op) override;
  /// An antialiased disc, its 50 % edge at the radius: a cached coverage mask up to radius 64, beyond it a polygon
  /// to r - 0.5 and a one-pixel feather ring to r + 0.5.
  void FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op) override;
  /// Fills the angle tables: count inner points of a quarter turn, θ[i] = (i + 1) × 90° / (count + 1); plain
  /// (r sin θ, r cos θ) or, corner-relative, (r − r cos θ, r − r sin θ).
  void ComputeTempSinCos(double radius, int count, char cornerRelative);
  std::vector<double> const& GetTempSin() const noexcept { return m_tempSin; }
  std::vector<double> const& GetTempCos() const noexcept { return m_tempCos; }
  /// The largest quarter-arc sample count: larger radii keep their size but take this many samples.
  static constexpr int MaxArcSamples = 16384;

  /// Vertices of the open LineTo strip, 0 when none is open.
  int GetLineToCount() const noexcept { return m_lineToCount; }

  /// Paints `color` through the part of `mask` from `from`; outside the clip nothing (not even a texture request).
  void AlphaMask(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color, MColorOp::Enum op) override;
  /// Lays the text out and draws each glyph's mask through AlphaMask; a font without a face draws nothing.
  void AlignedTextOutCore(MFont& font, MRectT<int> r, MStringT<60> const& text, MSet<char> alignment, MColor color,
                          MColorOp::Enum op) override;
  /// One point blended by source alpha.
  void SetPixel(MVector2DT<int> const& point, MColor color) override;

  /// Draws `src` (pixels of the texture's image) of `texture` over `dest` with `op`; nothing for no texture.
  void PaintGLTexture(MRectT<int> const& dest, MRectT<int> const& src, MOpenGLTexture* texture, MColorOp::Enum op);
  void PaintGLTexture(MRectT<double> const& dest, MRectT<int> const& src, MOpenGLTexture* texture,
                      MColorOp::Enum op);

  MVector2DT<int> GetSize() const noexcept { return m_size; }
  MVector2DT<double> GetScale() const noexcept { return m_scale; }
  bool IsScaled() const noexcept { return m_scaled; }
  bool IsClipChanged() const noexcept { return m_clipChanged; }

  /// The window control painted (set by MControl::InitializeOpenGL).
  MControl* Control = nullptr;
  /// GL name of an off-screen frame buffer the passes paint into, 0 for none (nothing in the GUI attaches one; the
  /// caller owns the names).
  unsigned FrameBuffer = 0;
  unsigned FrameBufferTexture = 0;
  MVector2DT<int> FrameBufferTextureSize;

  /// The GL limit of the texture side, and whether textures of any size are supported (set at initialisation).
  static inline int MaxTextureSize = 2147483647;
  static inline char NPOTTexturesSupported = 1;

  /// Test hook: called with the primitive's name at the start of every guarded primitive (may throw).
  static inline void (*TestFaultHook)(char const* name) = nullptr;

private:
  template<class Step>
  void Guarded(char const* name, Step&& step) noexcept;
  /// UpdateBeforeDrawing, the colour and the blend function of `op`.
  void SetUp(MColor color, MColorOp::Enum op);
  /// SetUp and the line width.
  void SetUpLine(MLineParams const& params);
  /// Binds `texture` with the filter of a drawing that does or does not magnify in both directions.
  void BindWithFilter(MOpenGLTexture const& texture, bool magnifies);
  /// A disc's or rounded corner's mask piece: AlphaMask's drawing, except that only the mask's covered pixels
  /// change. Copy, Modulate, Invert and Subtract blend without the source alpha, where the coverage arrives, so an
  /// alpha test keeps the uncovered ones: the shape, not its square, as the software drawer paints it.
  void ShapeMask(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color, MColorOp::Enum op);
  /// FinishPainting's steps: the frame buffer's texture to the window, then the style's inactive colour (alpha
  /// blended, when its alpha is not 0) over the whole surface.
  void CopyFrameBuffer();
  void PaintInactiveOverlay();
  /// The textured quad over the pixel edges x1 - 0.5 … x2 + 0.5 (and y alike).
  void TexturedQuad(double x1, double y1, double x2, double y2, MRectT<int> const& src, MOpenGLTexture const& texture);

  MPlatform::GlApi* m_gl;
  int m_width = 0;
  int m_height = 0;
  MVector2DT<int> m_size;
  MVector2DT<double> m_scale{1.0, 1.0};
  bool m_scaled = false;
  MRectT<int> m_clipRect;
  bool m_clipChanged = false;
  int m_lineToCount = 0;
  // Scratch lists of the shapes: they keep their largest size, so steady painting allocates nothing.
  std::vector<double> m_tempSin, m_tempCos;
  std::vector<float> m_tempVertices; ///< (x, y) pairs
  std::vector<MColor> m_tempColors;
  std::vector<float> m_fringeVertices; ///< (x, y) pairs, the graph curve's fringes
  std::vector<double> m_lineShift;     ///< (x, y) pairs, one shift vector per poly-line point
  /// Entry r − 1: the disc mask of radius r, made at its first use.
  MAlphaMaskArray m_circleMasks;
  /// Entry k − 1: the 2k × 2k rounded-corner mask of corner radius k.
  MAlphaMaskArray m_roundRectangleMasks;
  void PutVertex(std::size_t index, double x, double y) noexcept
  {
    m_tempVertices[2 * index] = static_cast<float>(x);
    m_tempVertices[2 * index + 1] = static_cast<float>(y);
  }
  void GrowColors(std::size_t count);
  void GrowVertices(std::size_t count)
  {
    if (m_tempVertices.size() < 2 * count)
      m_tempVertices.resize(2 * count);
  }
  /// The ring of 4n + 4 points of radius `rho` about `centre` from the tables, into every `step`-th vertex from
  /// `first`.
  void Ring(MVector2DT<int> centre, double rho, int n, std::size_t first, std::size_t step);
};
