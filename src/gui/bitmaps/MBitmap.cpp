#include "gui/bitmaps/MBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
  // Bytes of a block of the given layout; 0 when the size does not fit the address space.
  std::size_t BlockBytes(long long width, long long height, bool palletized) noexcept
  {
    long long pixels = width * height; // both at most INT_MAX: no overflow in 64 bits
    long long perPixel = palletized ? 1 : 4;
    if (pixels > (PTRDIFF_MAX - (long long)sizeof(MPalette)) / perPixel)
      return 0;
    return std::size_t(pixels * perPixel + (palletized ? (long long)sizeof(MPalette) : 0));
  }
} // namespace

MBitmap::MBitmap() noexcept = default;

MBitmap::MBitmap(MVector2DT<int> size) { Create(size); }

MBitmap::MBitmap(MBitmap const& source) { Duplicate(source); }

MBitmap& MBitmap::operator=(MBitmap const& source)
{
  if (this != &source)
  {
    Clear();
    Duplicate(source);
  }
  return *this;
}

MBitmap::~MBitmap() { Clear(); }

void MBitmap::Clear() noexcept
{
  std::free(m_storage);
  m_storage = nullptr;
  m_width = 0;
  m_height = 0;
  m_palletized = false;
  m_clip = MRectT<int>();
}

void MBitmap::AssignStorage(void* storage, int width, int height, bool palletized) noexcept
{
  std::free(m_storage);
  m_storage = storage;
  m_width = width;
  m_height = height;
  m_palletized = palletized;
  m_clip = MRectT<int>(0, 0, width - 1, height - 1);
  SetChanged(true);
}

void MBitmap::Allocate(MVector2DT<int> const& size, bool palletized)
{
  if (m_storage && m_width == size.x && m_height == size.y && m_palletized == palletized)
  {
    SetChanged(true);
    return;
  }
  Clear();
  if (size.x < 1 || size.y < 1)
    return;
  std::size_t bytes = BlockBytes(size.x, size.y, palletized);
  void* block = bytes ? std::malloc(bytes) : nullptr;
  if (!block)
    throw std::bad_alloc();
  if (!palletized)
    std::memset(block, 0xFF, bytes);
  AssignStorage(block, size.x, size.y, palletized);
}

void MBitmap::Create(MVector2DT<int> const& size) { Allocate(size, false); }

void MBitmap::CreatePalletized(MVector2DT<int> const& size) { Allocate(size, true); }

void MBitmap::CreatePalletized(MVector2DT<int> const& size, MPalette const& palette)
{
  bool reused = m_storage && m_palletized && m_width == size.x && m_height == size.y;
  Allocate(size, true);
  if (!reused && m_storage)
    *GetPalette() = palette;
}

void MBitmap::Duplicate(MBitmap const& source)
{
  if (!source.m_storage)
    return;
  std::size_t bytes = BlockBytes(source.m_width, source.m_height, source.m_palletized);
  void* block = std::malloc(bytes);
  if (!block)
    throw std::bad_alloc();
  std::memcpy(block, source.m_storage, bytes);
  AssignStorage(block, source.m_width, source.m_height, source.m_palletized);
}

unsigned char* MBitmap::GetIndices() noexcept
{
  return m_palletized && m_storage ? static_cast<unsigned char*>(m_storage) + sizeof(MPalette) : nullptr;
}

MColor MBitmap::GetPixel(int x, int y) const noexcept
{
  long long at = (long long)y * m_width + x;
  return m_palletized ? GetPalette()->Entries[GetIndices()[at]] : GetPixels()[at];
}

void MBitmap::SetClipRect(MRectT<int> const& r) noexcept
{
  m_clip = MRectT<int>(std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, m_width - 1),
                       std::min(r.bottom, m_height - 1));
}

namespace
{
  // The colours the whole-bitmap operations act on: the pixels, or the palette.
  template<class F>
  void ForEachColor(MBitmap& bitmap, F f) noexcept
  {
    if (!bitmap.HasPixels())
      return;
    MColor* colors = bitmap.IsPalletized() ? bitmap.GetPalette()->Entries : bitmap.GetPixels();
    long long count = bitmap.IsPalletized() ? 256 : (long long)bitmap.GetWidth() * bitmap.GetHeight();
    for (long long i = 0; i < count; ++i)
      f(colors[i]);
  }
} // namespace

void MBitmap::Fill(MColor color) noexcept
{
  ForEachColor(*this, [color](MColor& c) { c = color; });
  SetChanged(true);
}

void MBitmap::SetAlpha(unsigned char alpha) noexcept
{
  ForEachColor(*this, [alpha](MColor& c) { c.A = alpha; });
  SetChanged(true);
}

void MBitmap::Invert() noexcept
{
  ForEachColor(*this, [](MColor& c) {
    c.R = static_cast<unsigned char>(255 - c.R);
    c.G = static_cast<unsigned char>(255 - c.G);
    c.B = static_cast<unsigned char>(255 - c.B);
  });
  SetChanged(true);
}

void MBitmap::SwapToGetRGBA() noexcept
{
  ForEachColor(*this, [](MColor& c) { std::swap(c.R, c.B); });
}

void MBitmap::MakeNonpalletized()
{
  if (!m_palletized || !m_storage)
    return;
  std::size_t bytes = BlockBytes(m_width, m_height, false);
  MColor* pixels = bytes ? static_cast<MColor*>(std::malloc(bytes)) : nullptr;
  if (!pixels)
    throw std::bad_alloc();
  MColor const* palette = GetPalette()->Entries;
  unsigned char const* indices = GetIndices();
  long long count = (long long)m_width * m_height;
  for (long long i = 0; i < count; ++i)
    pixels[i] = palette[indices[i]];
  AssignStorage(pixels, m_width, m_height, false);
}
