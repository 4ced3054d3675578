#pragma once

// MDrawerToMBitmap: the software drawer over 32-bit pixels: an MBitmap, or a surface of MColor rows (a window's back
// buffer). Every primitive is cut to the clip rectangle, which is itself kept inside the surface. AlphaBlend and
// Copy follow the blend rule of the colour operations (weight w, ends exact, (d × (255 − w) + t × w) >> 8); the other
// operations draw nothing yet.

#include "gui/MDrawer.h"

class MDrawerToMBitmap : public MDrawer
{
public:
  /// Draws into `bitmap` (not palettised), clip: the whole bitmap.
  explicit MDrawerToMBitmap(MBitmap& bitmap) noexcept;
  /// Draws into `width` × `height` pixels, rows `stride` pixels apart, clip: the whole surface.
  MDrawerToMBitmap(MColor* pixels, int width, int height, int stride) noexcept;

  MRectT<int> GetClipRect() const override { return m_clip; }
  /// Sets the clip, cut to the surface.
  void SetClipRect(MRectT<int> const& clip) override;
  void FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op) override;
  void BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override;

  int GetWidth() const override { return m_width; }
  int GetHeight() const override { return m_height; }

private:
  MRectT<int> Cut(MRectT<int> const& r) const noexcept;

  MColor* m_pixels;
  int m_width;
  int m_height;
  int m_stride;
  MRectT<int> m_clip;
};
