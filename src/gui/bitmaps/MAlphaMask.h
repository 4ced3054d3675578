#pragma once

// MAlphaMask: an 8-bit coverage image (0 transparent … 255 covered), one byte per pixel in rows of width bytes,
// that glyphs and icons are kept in and that drawers paint a colour through. Size, clip rectangle and flags are
// those of every raster (MBaseBitmap).

#include "gui/bitmaps/MBaseBitmap.h"

#include <vector>

class MAlphaMask : public MBaseBitmap
{
public:
  MAlphaMask() noexcept = default;
  /// A mask of `size` with every byte 0 (empty for a size that is not positive); clip: the whole mask.
  explicit MAlphaMask(MVector2DT<int> size) { Create(size); }

  void Create(MVector2DT<int> size)
  {
    bool const empty = size.x <= 0 || size.y <= 0;
    m_width = empty ? 0 : size.x;
    m_height = empty ? 0 : size.y;
    m_data.assign(std::size_t(m_width) * std::size_t(m_height), 0);
    m_clip = MRectT<int>(0, 0, m_width - 1, m_height - 1);
    SetChanged(true);
  }

  /// The bytes, row by row; null when empty.
  unsigned char* GetData() noexcept { return m_data.empty() ? nullptr : m_data.data(); }
  unsigned char const* GetData() const noexcept { return m_data.empty() ? nullptr : m_data.data(); }

private:
  std::vector<unsigned char> m_data;
};
