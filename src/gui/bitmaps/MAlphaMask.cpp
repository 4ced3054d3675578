/*
 * Keeps a one-byte-per-pixel coverage image and draws into it: discs, lines, scaled copies, other
 * masks and text. Creating, loading and resizing replace the byte block and reset the clip
 * rectangle to the whole mask, with inclusive edges. The drawing methods cut their area to that
 * clip, pass coverage through the operator and write into the existing block. GetBitmap derives a
 * tinted bitmap from the coverage and keeps it; the disc, line, stretch and mask-adding writers
 * finish with DropDerived so that a stale tint is not returned. The bilinear and cubic samplers
 * serve StretchBlt, on which the resizing methods are built.
 */
#include "gui/bitmaps/MAlphaMask.h"

#include "data/streams/MMemoryStream.h"
#include "data/streams/MStream.h"
#include "data/streams/MZLibStream.h"
#include "gui/MFont.h"
#include "gui/MRenderingDrawer.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MDiscRows.h"
#include "gui/bitmaps/MGeometry2D.h"
#include "gui/bitmaps/MSamplingRules.h"
#include "gui/raster/MRasterText.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
  [[noreturn]] void ThrowInvalid()
  {
    throw MException(MString(), "Alphamask stream content is invalid.", 0);
  }

  // Loops because one Read may deliver fewer bytes than asked for; a result of zero or less before
  // the count is met becomes the stream error. A count of 0 touches neither stream nor pointer, so
  // Load may pass a null block for an empty mask.
  void ReadExactly(MStream& stream, void* data, long long count)
  {
    auto* bytes = static_cast<unsigned char*>(data);
    while (count > 0)
    {
      long long const n = stream.Read(bytes, count);
      if (n <= 0)
        MStream::ThrowOperatorError();
      bytes += n;
      count -= n;
    }
  }

  // Each byte is widened to unsigned before shifting, because moving a high top byte into the sign
  // bit of a signed int would overflow. The bytes FF FF FF FF give -1, which Load then rejects as
  // a negative extent.
  std::int32_t LittleInt(unsigned char const* p) noexcept
  {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
  }
}

MAlphaMask::MAlphaMask() noexcept
{
  // Clip edges are inclusive, so a right edge of -1 left of 0 means an empty area.
  m_clip = MRectT<int>(0, 0, -1, -1);
}

// Defined here, where MBitmap is a complete type; the header only forward-declares it, and the
// unique_ptr holding the coloured bitmap needs the full type to delete it.
MAlphaMask::~MAlphaMask() = default;

void MAlphaMask::DropDerived() noexcept
{
  m_colored.reset();
  m_hasColored = false;
}

void MAlphaMask::Clear() noexcept
{
  DropDerived();
  m_bytes.reset();
  ReleaseTexture();
  m_width = 0;
  m_height = 0;
  m_clip = MRectT<int>(0, 0, -1, -1);
}

void MAlphaMask::Create(MVector2DT<int> const& size)
{
  // Clearing comes first, so if the allocation throws, the mask is left consistently empty rather
  // than with a size that has no bytes.
  Clear();
  int const w = std::max(0, size.x);
  int const h = std::max(0, size.y);
  long long const count = static_cast<long long>(w) * h;
  if (count > 0)
    m_bytes.reset(new unsigned char[static_cast<std::size_t>(count)]);
  // One zero extent empties both: a request for 5 × 0 yields 0 × 0 with a null block and the clip
  // (0, 0, -1, -1).
  m_width = count > 0 ? w : 0;
  m_height = count > 0 ? h : 0;
  m_clip = MRectT<int>(0, 0, m_width - 1, m_height - 1);
}

void MAlphaMask::Fill(unsigned char value) noexcept
{
  DropDerived();
  if (m_bytes)
    std::memset(m_bytes.get(), value, static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
}

void MAlphaMask::Load(MStream& stream)
{
  unsigned char header[20];
  // The magic is tested before the other 16 bytes are requested, so a short stream of another kind
  // is reported as invalid content and not as a read error.
  ReadExactly(stream, header, 4);
  if (std::memcmp(header, "MASK", 4) != 0)
    ThrowInvalid();
  ReadExactly(stream, header + 4, 16);
  std::int32_t const w = LittleInt(header + 4);
  std::int32_t const h = LittleInt(header + 8);
  // The product is taken in 64 bits, where two int32 values cannot overflow. For instance 20000 ×
  // 20000 is 400,000,000, above the cap of 268,435,456, and is refused before anything is
  // allocated.
  if (w < 0 || h < 0 || static_cast<long long>(w) * h > MaximumBytes)
    ThrowInvalid();
  // Read into a new block first, so a short read leaves this mask as it was.
  long long const count = static_cast<long long>(w) * h;
  std::unique_ptr<unsigned char[]> bytes(count > 0 ? new unsigned char[static_cast<std::size_t>(count)] : nullptr);
  ReadExactly(stream, bytes.get(), count);
  // From here on nothing more is read or allocated for the mask; the old contents go only once the
  // new block is complete.
  Clear();
  if (count > 0)
  {
    m_bytes = std::move(bytes);
    m_width = w;
    m_height = h;
  }
  m_clip = MRectT<int>(0, 0, m_width - 1, m_height - 1);
  SetChanged(true);
}

// The inflating attempt counts as failed on a bad magic or extent too, since those raise the same
// exception type. Load(MStream&) replaces the contents only after a full read, so the second
// attempt starts from an unchanged mask.
void MAlphaMask::Load(void const* data, int size, char compressed)
{
  MMemoryStream memory;
  memory.Attach(const_cast<void*>(data), std::max(0, size));
  if (compressed)
  {
    try
    {
      MZLibStream inflating;
      inflating.Reset(&memory, 0, 0);
      Load(inflating);
      return;
    }
    catch (MException const&)
    {
      // The failed attempt may have consumed bytes of the block, so the plain form has to start
      // again from its beginning.
      memory.Seek(0, MStream::SeekOrigin::FromStart);
    }
  }
  Load(memory);
}

void MAlphaMask::GetRotatedL(MAlphaMask& target) const
{
  // The target must be a different mask, because Create frees its bytes before the source is read.
  // With W = 3 and H = 2 the target is 2 wide and 3 high: source (0, 0) lands at (0, 2), index 4,
  // and source (2, 1) at (1, 0), index 1.
  target.Create(MVector2DT<int>(m_height, m_width));
  for (int y = 0; y < m_height; ++y)
    for (int x = 0; x < m_width; ++x)
      target.m_bytes[static_cast<long long>(m_width - 1 - x) * m_height + y] =
        m_bytes[static_cast<long long>(y) * m_width + x];
  target.SetChanged(true);
}

void MAlphaMask::GetRotatedR(MAlphaMask& target) const
{
  // As in GetRotatedL, the target must not be this mask. With W = 3 and H = 2, source (0, 0) lands
  // at (1, 0), index 1, and source (2, 1) at (0, 2), index 4.
  target.Create(MVector2DT<int>(m_height, m_width));
  for (int y = 0; y < m_height; ++y)
    for (int x = 0; x < m_width; ++x)
      target.m_bytes[static_cast<long long>(x) * m_height + (m_height - 1 - y)] =
        m_bytes[static_cast<long long>(y) * m_width + x];
  target.SetChanged(true);
}

// The returned reference lasts only as long as the cached bitmap: a call with another colour, or a
// change that runs DropDerived, destroys it. As an example of the alpha, A = 128 over a coverage
// of 200 gives (129 × 200) >> 8 = 100.
MBitmap& MAlphaMask::GetBitmap(MColor color)
{
  if (m_colored && m_hasColored && m_coloredFor.GetWord() == color.GetWord())
    return *m_colored;
  auto bitmap = std::make_unique<MBitmap>();
  bitmap->Create(GetSize());
  MColor* pixels = bitmap->GetPixels();
  long long const count = static_cast<long long>(m_width) * m_height;
  for (long long i = 0; i < count; ++i)
    pixels[i] = MColor(color.R, color.G, color.B, static_cast<unsigned char>(((color.A + 1) * m_bytes[i]) >> 8));
  // The cache is replaced only after the new bitmap is filled, so an exception while creating it
  // leaves the previous one valid with its colour.
  m_colored = std::move(bitmap);
  m_coloredFor = color;
  m_hasColored = true;
  return *m_colored;
}

// One disc for both operators: `write(byte, coverage)` applies the operator at a coverage.
template<class Write>
void MAlphaMask::Disc(MVector2DT<int> const& centre, int radius, Write write) noexcept
{
  if (radius <= 0 || !m_bytes)
    return;
  // 64 bits: the ends and the squares of any int radius and centre are defined.
  long long const cx = centre.x, cy = centre.y, r = radius;
  if (cx - r > m_clip.right || cx + r < m_clip.left || cy - r > m_clip.bottom || cy + r < m_clip.top)
    return;
  // Row offsets relative to the centre, already cut to the clip, so the row loop needs no vertical
  // test.
  long long const first = std::max<long long>(m_clip.top - cy, -r);
  long long const last = std::min<long long>(m_clip.bottom - cy, r);
  // The rows and edge coverages the software drawer's discs use too.
  auto edge = [r](long long dx, long long dy) {
    return MDiscRows::Coverage(r, dx, dy);
  };
  for (long long dy = first; dy <= last; ++dy)
  {
    long long const hw = MDiscRows::HalfWidth(r, dy);
    long long const from = std::max<long long>(-hw, m_clip.left - cx);
    long long const to = std::min<long long>(hw, m_clip.right - cx);
    if (from > to)
      continue;
    unsigned char* row = m_bytes.get() + (cy + dy) * m_width + cx;
    // The outermost rows are curved along their whole length, so each pixel gets its own coverage.
    // For radius 3 the row at dy = 3 reaches 2 pixels to each side: the middle, at distance 3, is
    // full, while the ends, at about 3.61, get about 0.39.
    if (dy == last || (dy == first && first < 0))
    {
      for (long long dx = from; dx <= to; ++dx)
        write(row[dx], edge(dx, dy));
      continue;
    }
    write(row[from], edge(from, dy));
    for (long long dx = from + 1; dx < to; ++dx)
      write(row[dx], 255);
    // A row cut down to a single pixel was already written as its left end; writing it again would
    // add its coverage twice with the Add operator.
    if (to > from)
      write(row[to], edge(to, dy));
  }
  DropDerived();
}

void MAlphaMask::FillCircle(MVector2DT<int> const& centre, int radius, MAlphaOp::Set op) noexcept
{
  Disc(centre, radius, [op](unsigned char& d, unsigned char c) { d = op.Apply(c); });
}

void MAlphaMask::FillCircle(MVector2DT<int> const& centre, int radius, MAlphaOp::Add op) noexcept
{
  Disc(centre, radius, [op](unsigned char& d, unsigned char c) { d = op.Apply(d, c); });
}

void MAlphaMask::LineF(MVector2DT<double> from, MVector2DT<double> to, MAlphaOp::Add op) noexcept
{
  auto finite = [&] {
    return std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y);
  };
  if (!m_bytes || !finite())
    return;
  MRectT<double> const clip(m_clip.left, m_clip.top, m_clip.right, m_clip.bottom);
  // Clipping rewrites the end points, so they are tested for finiteness again before the walk
  // depends on them.
  if (!MGeometry2D::ClipLine(clip, from, to) || !finite())
    return;
  auto splat = [&](double x, double y) {
    // The walk stays within the clip up to rounding: anything further out is no position to convert.
    if (!(x > clip.left - 1.0 && x < clip.right + 1.0 && y > clip.top - 1.0 && y < clip.bottom + 1.0))
      return;
    int const ix = int(x), iy = int(y);
    // The fractions become weights of 0 to 255. The four products below total 257 × 255 = 65535,
    // so a splat adds no more than 255 in all at full strength. At x = 10.5 on a whole y, fx is
    // 127 and fy 0: pixel 10 receives 128 and pixel 11 receives 127.
    unsigned const fx = unsigned(int((x - ix) * 255.0)) & 255u, fy = unsigned(int((y - iy) * 255.0)) & 255u;
    auto add = [&](int px, int py, unsigned w) {
      // A weight below 256 would shift down to 0, so it is skipped along with positions outside
      // the clip.
      if (w >= 256 && px >= m_clip.left && px <= m_clip.right && py >= m_clip.top && py <= m_clip.bottom)
      {
        unsigned char& d = m_bytes[(long long)py * m_width + px];
        d = op.Apply(d, static_cast<unsigned char>(w >> 8));
      }
    };
    add(ix + 1, iy + 1, (fx + 1) * fy);
    add(ix + 1, iy, (fx + 1) * (255 - fy));
    add(ix, iy + 1, (256 - fx) * fy);
    add(ix, iy, (256 - fx) * (255 - fy));
  };
  double const dx = to.x - from.x, dy = to.y - from.y;
  double const length = std::sqrt(dx * dx + dy * dy);
  // The direction has unit length, so each step moves one pixel along the line: (0, 0) to (3, 4)
  // steps by (0.6, 0.8). A zero-length line gets the direction (1, 0), which gives one splat and
  // avoids dividing by zero.
  double const ux = length == 0 ? 1.0 : dx / length, uy = length == 0 ? 0.0 : dy / length;
  if (std::abs(ux) >= 0.001)
  {
    // The clipping leaves `from` left of `to`, so x grows by at least 0.001 a step.
    double x = from.x, y = from.y;
    for (; x <= to.x + 1.2e-38; x += ux, y += uy)
      splat(x, y);
  }
  else
  {
    // Nearly vertical lines are walked by y, since x hardly changes and could not end the loop.
    // Ordering the ends by y makes sy positive, and length is non-zero here because a single point
    // took the branch above.
    MVector2DT<double> const a = from.y <= to.y ? from : to, b = from.y <= to.y ? to : from;
    double const sx = (b.x - a.x) / length, sy = (b.y - a.y) / length; // sy near 1
    double x = a.x, y = a.y;
    for (; y <= b.y + 1.2e-38; x += sx, y += sy)
      splat(x, y);
  }
  DropDerived();
}

namespace
{
  using MSamplingRules::CatmullRom;
  using MSamplingRules::ClampPosition;
  using MSamplingRules::Mix;

  /// The bitmaps' bilinear sampling (8-bit weights) on one channel.
  unsigned char Linear(unsigned char const* bytes, int w, int h, float x, float y) noexcept
  {
    x = ClampPosition(x, w - 1);
    y = ClampPosition(y, h - 1);
    int ix = int(x), iy = int(y);
    // The cell is pulled back so that its right neighbour exists. With w = 4 and x = 3, ix becomes
    // 2 and the weight 255, which returns byte 3 exactly without mixing.
    if (w >= 2 && ix > w - 2)
      ix = w - 2;
    if (h >= 2 && iy > h - 2)
      iy = h - 2;
    unsigned const wx = unsigned(std::lrint(255.0f * (x - float(ix))));
    unsigned const wy = unsigned(std::lrint(255.0f * (y - float(iy))));
    auto row = [&](int py) {
      unsigned char const p0 = bytes[(long long)py * w + ix];
      if (w < 2 || wx == 0)
        return p0;
      unsigned char const p1 = bytes[(long long)py * w + ix + 1];
      return wx == 255 ? p1 : Mix(p0, p1, wx);
    };
    unsigned char const upper = row(iy);
    if (h < 2 || wy == 0)
      return upper;
    unsigned char const lower = row(iy + 1);
    return wy == 255 ? lower : Mix(upper, lower, wy);
  }

  /// The bitmaps' Catmull-Rom sampling on one channel.
  unsigned char Cubic(unsigned char const* bytes, int w, int h, float x, float y) noexcept
  {
    x = ClampPosition(x, w - 1);
    y = ClampPosition(y, h - 1);
    int const ix = int(x), iy = int(y);
    float const tx = std::clamp(x - float(ix), 0.0f, 1.0f);
    float const ty = std::clamp(y - float(iy), 0.0f, 1.0f);
    int cols[4], rows[4];
    for (int k = 0; k < 4; ++k)
    {
      // Neighbours beyond an edge repeat the edge pixel: at ix = 0 the columns are 0, 0, 1, 2, or
      // 0, 0, 1, 1 when w is 2. Four rows are interpolated across first, then their results down.
      cols[k] = std::clamp(ix + k - 1, 0, w - 1);
      rows[k] = std::clamp(iy + k - 1, 0, h - 1);
    }
    float values[4];
    for (int r = 0; r < 4; ++r)
    {
      unsigned char const* line = bytes + (long long)rows[r] * w;
      values[r] = CatmullRom(line[cols[0]], line[cols[1]], line[cols[2]], line[cols[3]], tx);
    }
    return static_cast<unsigned char>(CatmullRom(values[0], values[1], values[2], values[3], ty));
  }
}

void MAlphaMask::StretchBlt(MRectT<int> dest, MAlphaMask const& source, float left, float top, float right,
                            float bottom, MAlphaOp::Set op, int mode) noexcept
{
  if (!m_bytes || !source.m_bytes || dest.right < dest.left || dest.bottom < dest.top)
    return;
  int const sw = source.m_width, sh = source.m_height;
  if (sw < 2 || sh < 2)
    mode = 0;
  if (mode < 0 || mode > 2)
    return;
  // The steps come from the whole destination, so a clipped blit shows the same bytes the whole one would.
  float const dx = dest.right > dest.left ? (right - left) / float(dest.right - dest.left) : 0.0f;
  float const dy = dest.bottom > dest.top ? (bottom - top) / float(dest.bottom - dest.top) : 0.0f;
  MRectT<int> limited = dest;
  if (ClipRectangle(limited))
    return;
  float const lastX = float(sw - 1), lastY = float(sh - 1);
  unsigned char const* from = source.m_bytes.get();
  for (int y = limited.top; y <= limited.bottom; ++y)
  {
    float const py = top + float(y - dest.top) * dy;
    // Written as a negated range so that a NaN position is skipped too. Skipped pixels keep their
    // old bytes.
    if (!(py >= 0.0f && py <= lastY))
      continue;
    unsigned char* row = m_bytes.get() + (long long)y * m_width;
    for (int x = limited.left; x <= limited.right; ++x)
    {
      float const px = left + float(x - dest.left) * dx;
      if (!(px >= 0.0f && px <= lastX))
        continue;
      unsigned char sample;
      if (mode == 1)
        sample = Linear(from, sw, sh, px, py);
      else if (mode == 2)
        sample = Cubic(from, sw, sh, px, py);
      else
      {
        // Halves rounded up as the bitmaps' nearest sampling does (resized masks match resized bitmaps), kept
        // inside the source.
        int const ny = std::clamp(int(py + 0.5f), 0, sh - 1);
        int const nx = std::clamp(int(px + 0.5f), 0, sw - 1);
        sample = from[(long long)ny * sw + nx];
      }
      row[x] = op.Apply(sample);
    }
  }
  DropDerived();
}

void MAlphaMask::CreateSized(MAlphaMask const& source, MVector2DT<int> const& size, int mode)
{
  // The source must be a different mask, as Create discards this one's bytes first.
  if (size.x == source.m_width && size.y == source.m_height)
  {
    Create(size);
    if (m_bytes)
      std::memcpy(m_bytes.get(), source.m_bytes.get(),
                  static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
  }
  else
  {
    Create(size);
    // Create leaves the bytes undefined and StretchBlt may skip pixels or return early, for
    // example with an empty source, so the block is zeroed beforehand.
    Fill(0);
    if (size.x > source.m_width && mode < 2)
      mode = 1;
    StretchBlt(MRectT<int>(0, 0, m_width - 1, m_height - 1), source, 0.0f, 0.0f,
               static_cast<float>(source.m_width - 1), static_cast<float>(source.m_height - 1), MAlphaOp::Set{255},
               mode);
  }
  SetChanged(true);
}

void MAlphaMask::ChangeSize(MVector2DT<int> const& size, int mode)
{
  if (size.x == m_width && size.y == m_height)
    return;
  // The copy is built in a separate mask because this one is its source. If allocation throws
  // there, this mask is still untouched.
  MAlphaMask resized;
  resized.CreateSized(*this, size, mode);
  Clear();
  m_bytes = std::move(resized.m_bytes);
  m_width = resized.m_width;
  m_height = resized.m_height;
  m_clip = MRectT<int>(0, 0, m_width - 1, m_height - 1);
  SetChanged(true);
}

void MAlphaMask::AlphaMask(MVector2DT<int> position, MAlphaMask const& source, MAlphaOp::Add op) noexcept
{
  // The corners are inclusive, hence the -1 on both extents.
  AlphaMask(MRectT<int>(position.x, position.y, position.x + source.m_width - 1, position.y + source.m_height - 1),
            source, MVector2DT<int>(0, 0), op, 0);
}

void MAlphaMask::AlphaMask(MRectT<int> r, MAlphaMask const& source, MVector2DT<int> from, MAlphaOp::Add op,
                           int inverted) noexcept
{
  // The rectangle and source offset are by-value copies that clipping moves together, so the loops
  // index both masks without further tests.
  if (!m_bytes || !source.m_bytes || ClipBlockTransfer(r, source, from))
    return;
  int const width = r.right - r.left + 1;
  for (int y = r.top; y <= r.bottom; ++y)
  {
    unsigned char* target = m_bytes.get() + static_cast<long long>(y) * m_width + r.left;
    unsigned char const* row =
      source.m_bytes.get() + static_cast<long long>(from.y + y - r.top) * source.m_width + from.x;
    if (inverted)
      for (int x = 0; x < width; ++x)
        target[x] = op.Apply(target[x], static_cast<unsigned char>(255 - row[x]));
    else if (op.Value == 255)
      for (int x = 0; x < width; ++x)
      {
        // Full strength: a saturating add, which the compiler turns into byte-wise vector adds.
        unsigned const sum = unsigned(target[x]) + row[x];
        target[x] = static_cast<unsigned char>(sum > 255 ? 255 : sum);
      }
    else
      for (int x = 0; x < width; ++x)
        target[x] = op.Apply(target[x], row[x]);
  }
  DropDerived();
}

void MAlphaMask::TextOut(MRenderingDrawer& drawer, MAlphaOp::Add op)
{
  MRaster::TextOut(MRaster::MTextMaskTarget{*this}, drawer, op);
}

void MAlphaMask::AlignedTextOut(MRectT<int> const& r, MStringT<60> const& text, MFont& font, MSet<char> flags,
                                MAlphaOp::Add op)
{
  if (!font.GetProcessor())
    return;
  // The drawer is built on the source, so the source is declared first and is destroyed last.
  MRenderingStringSource source(text, font);
  MRenderingDrawer drawer(r, source, flags);
  TextOut(drawer, op);
}
