/*
 * Owns a bitmap's storage and implements allocation, copying, cropping, filling and palette
 * expansion on it. One malloc block holds either 32-bit pixels or an MPalette followed by one
 * index byte per pixel. New blocks enter through AssignStorage, which drops the old block, the
 * cached texture and the add amounts together and resets the clip rectangle. Writable access is
 * counted in m_writes, which GetAddAmounts compares to tell whether its derived data still fits
 * the pixels.
 */
#include "gui/bitmaps/MBitmap.h"

#include "audio/kernels/MKernels.h"
#include "platform/ipp/MPerformancePrimitives.h"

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

// The base part starts from its defaults: the source's sharp and scalable flags, density,
// attachments and clip rectangle are not copied.
MBitmap::MBitmap(MBitmap const& source) { Duplicate(source); }

MBitmap& MBitmap::operator=(MBitmap const& source)
{
  // On self-assignment Clear would free the very block to be copied. If the copy fails with
  // bad_alloc, this bitmap is left empty.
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
  ReleaseTexture();
  DropAddAmounts();
  std::free(m_storage);
  m_storage = nullptr;
  m_width = 0;
  m_height = 0;
  m_palletized = false;
  m_clip = MRectT<int>();
}

// Takes ownership of `storage`, which must come from malloc and differ from the current block.
// Anything still needed from the old block must be read before the call.
void MBitmap::AssignStorage(void* storage, int width, int height, bool palletized) noexcept
{
  ReleaseTexture();
  DropAddAmounts();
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
  // With the same size and layout the block keeps its old contents and clip rectangle; nothing is
  // refilled.
  if (m_storage && m_width == size.x && m_height == size.y && m_palletized == palletized)
  {
    SetChanged(true);
    return;
  }
  // The old block goes first, so a size below 1 or a failed allocation leaves an empty bitmap.
  Clear();
  if (size.x < 1 || size.y < 1)
    return;
  std::size_t bytes = BlockBytes(size.x, size.y, palletized);
  void* block = bytes ? std::malloc(bytes) : nullptr;
  if (!block)
    throw std::bad_alloc();
  // Bytes of 0xFF make every pixel opaque white; a palettised block is left for the caller to
  // fill.
  if (!palletized)
    std::memset(block, 0xFF, bytes);
  AssignStorage(block, size.x, size.y, palletized);
}

void MBitmap::Create(MVector2DT<int> const& size) { Allocate(size, false); }

void MBitmap::CreatePalletized(MVector2DT<int> const& size) { Allocate(size, true); }

void MBitmap::CreatePalletized(MVector2DT<int> const& size, MPalette const& palette)
{
  // Must be found before Allocate changes these fields. A reused block keeps its own palette; the
  // one passed in goes only into a new block.
  bool reused = m_storage && m_palletized && m_width == size.x && m_height == size.y;
  Allocate(size, true);
  if (!reused && m_storage)
    *GetPalette() = palette;
}

void MBitmap::Duplicate(MBitmap const& source)
{
  // An empty source leaves this bitmap as it is, so the callers start from an empty one.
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
  // Handing out the pointer counts as a write. Writes through a pointer fetched earlier are not
  // counted, so fetch it again after GetAddAmounts has been called.
  ++m_writes;
  return m_palletized && m_storage ? static_cast<unsigned char*>(m_storage) + sizeof(MPalette) : nullptr;
}

unsigned char const* MBitmap::GetIndices() const noexcept
{
  return m_palletized && m_storage ? static_cast<unsigned char const*>(m_storage) + sizeof(MPalette) : nullptr;
}

void MBitmap::DropAddAmounts() noexcept
{
  std::free(m_addAmounts);
  m_addAmounts = nullptr;
  m_amountsMade = false;
  m_amountsWrites = ~0ull;
  ++m_writes;
}

unsigned char const* MBitmap::GetAddAmounts(unsigned alpha) const noexcept
{
  MColor const* const pixels = GetPixels();
  if (!pixels)
    return nullptr;
  // Three calls with alpha 128 and no write between them return null, then build the amounts, then
  // reuse them; alternating 128 and 255 never gets past this branch.
  if (m_amountsWrites != m_writes || m_amountsAlpha != alpha)
  {
    // Pixels or alpha changed since the last call: only note this call, so a one-off blit makes no copy.
    m_amountsWrites = m_writes;
    m_amountsAlpha = alpha;
    m_amountsMade = false;
    return nullptr;
  }
  if (m_amountsMade)
    return m_addAmounts;
  long long const count = (long long)m_width * m_height;
  // A buffer from another alpha or earlier pixels is reused, since new storage always drops it. If
  // malloc fails, the next call tries again.
  if (!m_addAmounts)
    m_addAmounts = static_cast<unsigned char*>(std::malloc(std::size_t(count) * 3 + 8)); // MPixel_AddSaturated may
                                                                                         // read 8 bytes past
  if (!m_addAmounts)
    return nullptr;
  auto const* const from = reinterpret_cast<unsigned char const*>(pixels);
  for (long long y = 0; y < m_height; ++y) // one row at a time: a row's count fits the kernel's int
    MPixel_AddAmountsPtr(m_addAmounts + y * m_width * 3, from + y * m_width * 4, m_width, alpha);
  m_amountsMade = true;
  return m_addAmounts;
}

MColor MBitmap::GetPixel(int x, int y) const noexcept
{
  // There is no range check: x and y must lie inside a non-empty bitmap.
  long long at = (long long)y * m_width + x;
  return m_palletized ? GetPalette()->Entries[GetIndices()[at]] : GetPixels()[at];
}

void MBitmap::TakeStorage(MBitmap& other) noexcept
{
  if (!other.m_storage)
  {
    Clear();
    SetChanged(true);
    return;
  }
  void* storage = other.m_storage;
  // Detached before other.Clear(), which would otherwise free the block being moved; the size and
  // layout are saved first because Clear resets them.
  other.m_storage = nullptr;
  int const width = other.m_width, height = other.m_height;
  bool const palletized = other.m_palletized;
  other.Clear();
  AssignStorage(storage, width, height, palletized);
}

void MBitmap::BitBltFast(MRectT<int> dest, MBitmap const& source, MVector2DT<int> sourcePos) noexcept
{
  // Clipping adjusts the by-value copies: dest (-5, 0, 9, 9) from source position (0, 0) becomes
  // left 0 and source x 5. Edges are inclusive, hence the + 1 in the sizes below.
  if (!GetPixels() || !source.GetPixels() || ClipBlockTransfer(dest, source, sourcePos))
    return;
  MColor const* from = source.GetPixels() + (long long)sourcePos.y * source.m_width + sourcePos.x;
  MColor* to = GetPixels() + (long long)dest.top * m_width + dest.left;
  MPerformancePrimitives::CopyImage4(from, (long long)source.m_width * 4, to, (long long)m_width * 4,
                                     dest.right - dest.left + 1, dest.bottom - dest.top + 1);
  SetChanged(true);
}

void MBitmap::FillRectangleFast(MRectT<int> rect, MColor color) noexcept
{
  if (!GetPixels() || ClipRectangle(rect))
    return;
  unsigned char const value[4] = {color.R, color.G, color.B, color.A};
  MPerformancePrimitives::SetImage4(value, GetPixels() + (long long)rect.top * m_width + rect.left,
                                    (long long)m_width * 4, rect.right - rect.left + 1, rect.bottom - rect.top + 1);
  SetChanged(true);
}

void MBitmap::Crop(MRectT<int> rect)
{
  if (rect == MRectT<int>(0, 0, m_width - 1, m_height - 1))
    return;
  // On a 100 × 80 bitmap, (90, 70, 120, 100) is limited to (90, 70, 99, 79), a 10 × 10 result. A
  // rectangle wholly outside gives a size below 1, so Create allocates nothing and TakeStorage
  // empties this bitmap.
  MRectT<int> const limited(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, m_width - 1),
                            std::min(rect.bottom, m_height - 1));
  MBitmap cropped;
  cropped.Create(MVector2DT<int>(limited.right - limited.left + 1, limited.bottom - limited.top + 1));
  if (cropped.HasPixels())
  {
    if (m_palletized)
    {
      // The blit copies 32-bit pixels only; a palettised image is cropped through its colours.
      for (int y = 0; y < cropped.m_height; ++y)
        for (int x = 0; x < cropped.m_width; ++x)
          cropped.GetPixels()[(long long)y * cropped.m_width + x] = GetPixel(limited.left + x, limited.top + y);
    }
    else
      cropped.BitBltFast(MRectT<int>(0, 0, cropped.m_width - 1, cropped.m_height - 1), *this,
                         MVector2DT<int>(limited.left, limited.top));
  }
  TakeStorage(cropped);
}

namespace
{
  // The colours the whole-bitmap operations act on: the pixels, or the palette.
  template<class F>
  void ForEachColor(MBitmap& bitmap, F f) noexcept
  {
    if (!bitmap.HasPixels())
      return;
    // Changing the 256 entries recolours a palettised image without touching its indices; Fill
    // therefore overwrites the whole palette.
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
  // Alpha is left alone, so transparency survives the inversion.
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
  // Only now may the old block go, since palette and indices point into it. A bad_alloc above
  // leaves the bitmap as it was.
  AssignStorage(pixels, m_width, m_height, false);
}
