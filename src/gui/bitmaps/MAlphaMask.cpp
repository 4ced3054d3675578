#include "gui/bitmaps/MAlphaMask.h"

#include "data/streams/MMemoryStream.h"
#include "data/streams/MStream.h"
#include "data/streams/MZLibStream.h"
#include "gui/MFont.h"
#include "gui/MRenderingDrawer.h"
#include "gui/bitmaps/MBitmap.h"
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

  std::int32_t LittleInt(unsigned char const* p) noexcept
  {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
  }
}

MAlphaMask::MAlphaMask() noexcept
{
  m_clip = MRectT<int>(0, 0, -1, -1);
}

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
  Clear();
  int const w = std::max(0, size.x);
  int const h = std::max(0, size.y);
  long long const count = static_cast<long long>(w) * h;
  if (count > 0)
    m_bytes.reset(new unsigned char[static_cast<std::size_t>(count)]);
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
  ReadExactly(stream, header, 4);
  if (std::memcmp(header, "MASK", 4) != 0)
    ThrowInvalid();
  ReadExactly(stream, header + 4, 16);
  std::int32_t const w = LittleInt(header + 4);
  std::int32_t const h = LittleInt(header + 8);
  if (w < 0 || h < 0 || static_cast<long long>(w) * h > MaximumBytes)
    ThrowInvalid();
  // Read into a new block first, so a short read leaves this mask as it was.
  long long const count = static_cast<long long>(w) * h;
  std::unique_ptr<unsigned char[]> bytes(count > 0 ? new unsigned char[static_cast<std::size_t>(count)] : nullptr);
  ReadExactly(stream, bytes.get(), count);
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
      memory.Seek(0, MStream::SeekOrigin::FromStart);
    }
  }
  Load(memory);
}

void MAlphaMask::GetRotatedL(MAlphaMask& target) const
{
  target.Create(MVector2DT<int>(m_height, m_width));
  for (int y = 0; y < m_height; ++y)
    for (int x = 0; x < m_width; ++x)
      target.m_bytes[static_cast<long long>(m_width - 1 - x) * m_height + y] =
        m_bytes[static_cast<long long>(y) * m_width + x];
  target.SetChanged(true);
}

void MAlphaMask::GetRotatedR(MAlphaMask& target) const
{
  target.Create(MVector2DT<int>(m_height, m_width));
  for (int y = 0; y < m_height; ++y)
    for (int x = 0; x < m_width; ++x)
      target.m_bytes[static_cast<long long>(x) * m_height + (m_height - 1 - y)] =
        m_bytes[static_cast<long long>(y) * m_width + x];
  target.SetChanged(true);
}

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
  m_colored = std::move(bitmap);
  m_coloredFor = color;
  m_hasColored = true;
  return *m_colored;
}

void MAlphaMask::FillCircle(MVector2DT<int> const& centre, int radius, MAlphaOp::Set op) noexcept
{
  if (radius < 0 || !m_bytes)
    return;
  int const cx = centre.x;
  int const cy = centre.y;
  int const r = radius;
  if (cx + r < m_clip.left || cx - r > m_clip.right || cy + r < m_clip.top || cy - r > m_clip.bottom)
    return;
  int const firstRow = std::max(-r, m_clip.top - cy);
  int const lastRow = std::min(r, m_clip.bottom - cy);
  auto edge = [&](int dx, int dy) {
    float d = std::min(1.0f, static_cast<float>(r) + 1.0f - std::sqrt(static_cast<float>(dx * dx + dy * dy)));
    if (d < 0)
      d = 0;
    int const n = static_cast<int>(std::nearbyint(d * 255.0f));
    return static_cast<unsigned char>(((op.Value + 1) * n) >> 8);
  };
  unsigned char const full = op.Apply(255);
  for (int dy = firstRow; dy <= lastRow; ++dy)
  {
    float const t = static_cast<float>(std::abs(dy)) - 0.5f;
    float const inside = static_cast<float>(r) * static_cast<float>(r) - t * t;
    int const w = static_cast<int>(std::sqrt(std::max(0.0f, inside)) + 0.5f);
    int const from = std::max(-w, m_clip.left - cx);
    int const to = std::min(w, m_clip.right - cx);
    if (from > to)
      continue;
    bool const allEdge = dy == lastRow || (dy == firstRow && dy < 0);
    unsigned char* row = m_bytes.get() + static_cast<long long>(cy + dy) * m_width + cx;
    for (int dx = from; dx <= to; ++dx)
      row[dx] = allEdge || dx == from || dx == to ? edge(dx, dy) : full;
  }
  DropDerived();
}

void MAlphaMask::StretchBlt(MRectT<int> dest, MAlphaMask const& source, float left, float top, float right,
                            float bottom, MAlphaOp::Set op, int mode) noexcept
{
  if (!m_bytes || !source.m_bytes)
    return;
  int const dw = dest.right - dest.left;
  int const dh = dest.bottom - dest.top;
  if (dw < 0 || dh < 0)
    return;
  float const stepX = dw > 0 ? (right - left) / static_cast<float>(dw) : 0.0f;
  float const stepY = dh > 0 ? (bottom - top) / static_cast<float>(dh) : 0.0f;
  if (source.m_width < 2 || source.m_height < 2)
    mode = 0;
  MRectT<int> r = dest;
  if (ClipRectangle(r))
    return;
  float const maxX = static_cast<float>(source.m_width - 1);
  float const maxY = static_cast<float>(source.m_height - 1);
  for (int y = r.top; y <= r.bottom; ++y)
  {
    float const sy = top + stepY * static_cast<float>(y - dest.top);
    if (sy < -0.5f || sy > maxY + 0.5f)
      continue;
    unsigned char* row = m_bytes.get() + static_cast<long long>(y) * m_width;
    for (int x = r.left; x <= r.right; ++x)
    {
      float const sx = left + stepX * static_cast<float>(x - dest.left);
      if (sx < -0.5f || sx > maxX + 0.5f)
        continue;
      unsigned char sample;
      if (mode == 0)
        sample = source.GetItem(static_cast<int>(std::lround(std::clamp(sx, 0.0f, maxX))),
                                static_cast<int>(std::lround(std::clamp(sy, 0.0f, maxY))));
      else
      {
        float const fx = std::clamp(sx, 0.0f, maxX);
        float const fy = std::clamp(sy, 0.0f, maxY);
        int const x0 = std::min(static_cast<int>(fx), source.m_width - 2);
        int const y0 = std::min(static_cast<int>(fy), source.m_height - 2);
        float const ax = fx - static_cast<float>(x0);
        float const ay = fy - static_cast<float>(y0);
        float const a = source.GetItem(x0, y0) * (1 - ax) + source.GetItem(x0 + 1, y0) * ax;
        float const b = source.GetItem(x0, y0 + 1) * (1 - ax) + source.GetItem(x0 + 1, y0 + 1) * ax;
        sample = static_cast<unsigned char>(std::lround(std::clamp(a * (1 - ay) + b * ay, 0.0f, 255.0f)));
      }
      row[x] = op.Apply(sample);
    }
  }
  DropDerived();
}

void MAlphaMask::CreateSized(MAlphaMask const& source, MVector2DT<int> const& size, int mode)
{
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
  if (!m_bytes || !source.m_bytes)
    return;
  MRectT<int> r(position.x, position.y, position.x + source.m_width - 1, position.y + source.m_height - 1);
  MVector2DT<int> from(0, 0);
  if (ClipBlockTransfer(r, source, from))
    return;
  int const width = r.right - r.left + 1;
  for (int y = r.top; y <= r.bottom; ++y)
  {
    unsigned char* target = m_bytes.get() + static_cast<long long>(y) * m_width + r.left;
    unsigned char const* row =
      source.m_bytes.get() + static_cast<long long>(from.y + y - r.top) * source.m_width + from.x;
    if (op.Value == 255)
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
  MRenderingNextParams item;
  while (drawer.GetNext(item))
    if (item.Mask)
      AlphaMask(MVector2DT<int>(item.GlyphX, item.GlyphY), *item.Mask, op);
}

void MAlphaMask::AlignedTextOut(MRectT<int> const& r, MStringT<60> const& text, MFont& font, MSet<char> flags,
                                MAlphaOp::Add op)
{
  if (!font.GetProcessor())
    return;
  MRenderingStringSource source(text, font);
  MRenderingDrawer drawer(r, source, flags);
  TextOut(drawer, op);
}
