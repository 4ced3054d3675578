#pragma once

// MBaseBitmap: what every raster of the GUI shares, the colour bitmap MBitmap and the 8-bit coverage mask alike:
// the size, the clip rectangle that drawing honours, the changed and scalable flags, the pixel density, eight tagged
// attachments in which other subsystems hang per-bitmap objects, and an owned slot for the GPU copy of the pixels
// (empty until a GPU drawer fills it). It also holds the two clipping operations every blit uses.
//
// Threads: one bitmap is used by one thread at a time.

#include "gui/MRect.h"
#include "gui/MVector2D.h"
#include "kernel/containers/MTagSet.h"

/// The GPU copy of a bitmap's pixels, owned by the bitmap; a GPU drawer derives its textures from this.
class MCachedTexture
{
public:
  virtual ~MCachedTexture() = default;
};

class MBaseBitmap
{
public:
  MBaseBitmap() noexcept = default;
  MBaseBitmap(MBaseBitmap const&) = delete;
  MBaseBitmap& operator=(MBaseBitmap const&) = delete;
  /// Empties the attachments (deleting the owned ones) and deletes the cached texture.
  virtual ~MBaseBitmap();

  /// Pixels per row; 0 when empty.
  int GetWidth() const noexcept { return m_width; }
  /// Rows; 0 when empty.
  int GetHeight() const noexcept { return m_height; }
  MVector2DT<int> GetSize() const noexcept { return MVector2DT<int>(m_width, m_height); }

  /// The clip rectangle: (0, 0, width - 1, height - 1) after every operation that allocates pixels.
  MRectT<int> const& GetClipRect() const noexcept { return m_clip; }
  /// Sets the clip rectangle to `r` limited to the bitmap (may end up empty).
  void SetClipRect(MRectT<int> const& r) noexcept;

  /// Intersects `r` in place with the clip rectangle; true when the result is empty.
  bool ClipRectangle(MRectT<int>& r) const noexcept;
  /// Prepares a blit of `source` from `sourcePos` into `dest` of this bitmap: `dest` is limited to the clip
  /// rectangle and to what the source holds, `sourcePos` moved alike. True when nothing is left to copy.
  bool ClipBlockTransfer(MRectT<int>& dest, MBaseBitmap const& source, MVector2DT<int>& sourcePos) const noexcept;
  /// The same for any target clip and a `width` × `height` source: the left (top) edge onto the clip first, the
  /// source position advancing alike; then a negative source position to 0, the edge advancing by its magnitude;
  /// then right and bottom to the clip and to the source's extent, in 64-bit arithmetic. True when nothing is left.
  static bool ClipBlockTransfer(MRectT<int> const& clip, MRectT<int>& dest, int width, int height,
                                MVector2DT<int>& sourcePos) noexcept;

  /// The pixels changed since a cached copy was made (set by the whole-bitmap operations and the readers).
  bool IsChanged() const noexcept { return (m_flags & ChangedFlag) != 0; }
  void SetChanged(bool changed) noexcept { m_flags = changed ? m_flags | ChangedFlag : m_flags & ~ChangedFlag; }
  /// Enlarged without smoothing on the GPU (nearest texels) when drawn larger in both directions.
  bool IsSharp() const noexcept { return (m_flags & SharpFlag) != 0; }
  void SetSharp(bool sharp) noexcept { m_flags = sharp ? m_flags | SharpFlag : m_flags & ~SharpFlag; }
  /// Drawn at the standard size converted for the screen (set by the constructors).
  bool IsScalable() const noexcept { return (m_flags & ScalableFlag) != 0; }
  void SetScalable(bool scalable) noexcept
  {
    m_flags = scalable ? m_flags | ScalableFlag : m_flags & ~ScalableFlag;
  }
  /// Image pixels per standard GUI unit, the divisor of the size shown: 1 by default, 2 for images made for
  /// high-density screens (a 32-pixel icon of density 2 is shown 16 units wide).
  unsigned char GetPixelDensity() const noexcept { return m_density; }
  void SetPixelDensity(unsigned char density) noexcept { m_density = density; }

  /// The per-bitmap objects of other subsystems; slots added with MItemType::OwnedPointer die with the bitmap.
  MTagSet<8>& GetAttachments() noexcept { return m_attachments; }

  /// The GPU copy of the pixels, or null.
  MCachedTexture* GetCachedTexture() const noexcept { return m_texture; }
  /// Takes ownership of `texture`, deleting the one held before.
  void SetCachedTexture(MCachedTexture* texture) noexcept;

protected:
  static constexpr unsigned char ChangedFlag = 1;
  static constexpr unsigned char SharpFlag = 2;
  static constexpr unsigned char ScalableFlag = 4;

  /// Deletes the cached texture.
  void ReleaseTexture() noexcept { SetCachedTexture(nullptr); }

  int m_width = 0;
  int m_height = 0;
  MRectT<int> m_clip;
  unsigned char m_flags = ScalableFlag;
  unsigned char m_density = 1;
  MTagSet<8> m_attachments;
  MCachedTexture* m_texture = nullptr;
};
