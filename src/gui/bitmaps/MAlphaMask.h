#pragma once

// MAlphaMask: an 8-bit coverage image (0 transparent, 255 full), row by row from the top. Glyphs of the font
// processors, style icons loaded from "MASK" resources and rotated labels are masks; drawers tint them with a colour.
// The mask keeps one coloured bitmap (GetBitmap) as a cache of its coverage, dropped whenever the coverage changes.
//
// Threads: one mask is used by one thread at a time; glyph masks of a font processor are only read once made.

#include "audio/types/MColor.h"
#include "gui/bitmaps/MBaseBitmap.h"
#include "kernel/containers/MSet.h"
#include "kernel/strings/MString.h"

#include <memory>

class MBitmap;
class MStream;
class MRenderingDrawer;
class MFont;

/// Operators of mask writes; each carries one byte value v.
namespace MAlphaOp
{
  /// Writes coverage: a computed coverage c becomes ((v + 1) × c) >> 8.
  struct Set
  {
    unsigned char Value = 255;
    unsigned char Apply(unsigned char c) const noexcept { return static_cast<unsigned char>(((Value + 1) * c) >> 8); }
  };
  /// Adds coverage: the target byte t becomes min(255, t + ((v + 1) × c) >> 8).
  struct Add
  {
    unsigned char Value = 255;
    unsigned char Apply(unsigned char t, unsigned char c) const noexcept
    {
      int const sum = t + (((Value + 1) * c) >> 8);
      return static_cast<unsigned char>(sum > 255 ? 255 : sum);
    }
  };
}

class MAlphaMask : public MBaseBitmap
{
public:
  /// The readers' cap on a mask's bytes (width × height), 256 MiB.
  static constexpr long long MaximumBytes = 256ll << 20;

  MAlphaMask() noexcept;
  ~MAlphaMask() override;

  /// Makes the mask empty (as Clear); kept for owners that reuse a mask in place.
  void Init() noexcept { Clear(); }
  /// Clears, then allocates width × height bytes (undefined until filled); the clip rectangle is the whole mask.
  /// A negative extent is taken as 0. [allocates]
  void Create(MVector2DT<int> const& size);
  /// Frees the bytes and the coloured bitmap, releases the cached texture; size 0 × 0, clip (0, 0, -1, -1).
  void Clear() noexcept;
  /// Sets every byte and drops the coloured bitmap (the cached texture and the changed flag stay).
  void Fill(unsigned char value) noexcept;

  unsigned char* GetBytes() noexcept { return m_bytes.get(); }
  unsigned char const* GetBytes() const noexcept { return m_bytes.get(); }
  /// The byte at (x, y), 0 outside the mask.
  unsigned char GetItem(int x, int y) const noexcept
  {
    return x < 0 || y < 0 || x >= m_width || y >= m_height ? 0 : m_bytes[static_cast<long long>(y) * m_width + x];
  }

  /// Reads a MASK stream ("MASK", int32 width and height, two reserved int32, then the coverage). A wrong magic,
  /// a negative extent or more than MaximumBytes throws "Alphamask stream content is invalid." and leaves the mask
  /// unchanged; a short read throws the stream read error ("Could not read the required data from stream.", 256)
  /// and leaves it unchanged too. [allocates]
  void Load(MStream& stream);
  /// Reads a MASK from a memory block; with `compressed` through zlib, falling back to the plain form when the zlib
  /// path raises MException. The block is read in place, not copied. [allocates]
  void Load(void const* data, int size, char compressed);

  /// This mask turned a quarter counter-clockwise (source (x, y) to (y, W - 1 - x)) into `target`.
  void GetRotatedL(MAlphaMask& target) const;
  /// This mask turned a quarter clockwise (source (x, y) to (H - 1 - y, x)) into `target`.
  void GetRotatedR(MAlphaMask& target) const;

  /// A bitmap of the mask's size in `color` whose alpha is ((A + 1) × m) >> 8; the mask owns it and returns the same
  /// one while the colour stays. [allocates on a new colour]
  MBitmap& GetBitmap(MColor color);

  /// An anti-aliased disc at `centre` of `radius`, clipped, each pixel written once with the operator: rows of
  /// half-width trunc(sqrt(r² − (|dy| − 0.5)²) + 0.5); the top row (when above the centre), the bottom row and both
  /// ends of every other row (also where the clip cuts it) take the coverage of their distance from the centre,
  /// (r − dist) + 1 limited to 0 … 1; the pixels between take 255. Nothing for a radius of 0 or less.
  void FillCircle(MVector2DT<int> const& centre, int radius, MAlphaOp::Set op) noexcept;
  void FillCircle(MVector2DT<int> const& centre, int radius, MAlphaOp::Add op) noexcept;
  /// Writes a rounded rectangle's coverage (the GPU drawer's corner masks; MAlphaMaskRoundRect.cpp), clipped: the
  /// radius limited to half the sides, arcs centred on pixel centres reaching radius + 0.5 at 50 %, so the 50 %
  /// boundary lies on the rectangle's outer pixel edges. Pixels outside the shape keep their value.
  void FillRoundRectangle(MRectT<int> const& r, int radius, MAlphaOp::Set op) noexcept;
  /// Adds an anti-aliased line between two fractional points, clipped: a splat about every unit of length (from
  /// the smaller y for a steep line), each shared among the four pixels around it. Nothing unless all four
  /// coordinates are finite, nor for a mask one pixel wide or high.
  void LineF(MVector2DT<double> from, MVector2DT<double> to, MAlphaOp::Add op) noexcept;

  /// Stretches the source area with floating-point corners (left, top) to (right, bottom) onto `dest` (clipped to
  /// this mask's clip rectangle and to source positions inside the source), the first and last columns and rows of
  /// `dest` mapping onto the area's edges. Modes 0 nearest pixel, 1 bilinear and 2 cubic, as the bitmaps sample;
  /// a source narrower or lower than 2 pixels always uses mode 0. Each written byte is the operator applied to the
  /// sample. [no allocation]
  void StretchBlt(MRectT<int> dest, MAlphaMask const& source, float left, float top, float right, float bottom,
                  MAlphaOp::Set op, int mode) noexcept;
  /// This mask a resized copy of `source` (exact copy at the same size; otherwise the stretch with value 255, modes 0
  /// and 1 becoming 1 when the width grows). Sets the changed flag. [allocates]
  void CreateSized(MAlphaMask const& source, MVector2DT<int> const& size, int mode);
  /// Resizes the mask itself as CreateSized does; nothing at the current size. [allocates]
  void ChangeSize(MVector2DT<int> const& size, int mode);

  /// Adds `source` with its top-left corner at `position`, clipped to this mask's clip rectangle. [no allocation]
  void AlphaMask(MVector2DT<int> position, MAlphaMask const& source, MAlphaOp::Add op) noexcept;
  /// Adds the part of `source` from `from` into `dest`, clipped as a block transfer; with `inverted` non-zero the
  /// source bytes' complements 255 − m. [no allocation]
  void AlphaMask(MRectT<int> dest, MAlphaMask const& source, MVector2DT<int> from, MAlphaOp::Add op,
                 int inverted) noexcept;
  /// Adds every glyph the drawer hands out at its glyph position. [no allocation on a warm glyph cache]
  void TextOut(MRenderingDrawer& drawer, MAlphaOp::Add op);
  /// Lays the text out in `r` with the layout flags and adds its glyphs; nothing when the font has no processor.
  void AlignedTextOut(MRectT<int> const& r, MStringT<60> const& text, MFont& font, MSet<char> flags,
                      MAlphaOp::Add op);

private:
  void DropDerived() noexcept;
  template<class Write>
  void Disc(MVector2DT<int> const& centre, int radius, Write write) noexcept;

  std::unique_ptr<unsigned char[]> m_bytes;
  std::unique_ptr<MBitmap> m_colored;
  MColor m_coloredFor;
  bool m_hasColored = false;
};
