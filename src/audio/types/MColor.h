#pragma once

// MColor: the colour value of the GUI (bitmap pixels, drawing colours, stored colours): four 8-bit channels in the
// memory order R, G, B, A, so a pixel read as a little-endian 32-bit word has R in the lowest byte and A in the
// highest. Alpha 0 is fully transparent, 255 opaque. A plain value: copy it freely on any thread.

#include "kernel/strings/MString.h"

#include <concepts>
#include <cstdint>

/// How a colourise target's brightness changes a pixel's value. Stored by name.
struct MColorizationBrightnessAlgorithm
{
  enum Enum : int
  {
    FullBrightness = 0,
    LinearBrightness = 1,
    BrightnessOnlySaturated = 2
  };
  static constexpr int Count = 3;
  static constexpr Enum Fallback = FullBrightness;
  static char const* const Names[3];
  /// The value named by `text` (letter case and diacritics ignored), Fallback for an unknown or empty text.
  static Enum ParseString(MStringT<60> const& text);
};

class MColor
{
public:
  /// Red, 0..255.
  unsigned char R;
  /// Green, 0..255.
  unsigned char G;
  /// Blue, 0..255.
  unsigned char B;
  /// Alpha (opacity), 0..255.
  unsigned char A;

  /// Transparent black (all channels 0).
  constexpr MColor() noexcept : R(0), G(0), B(0), A(0) {}
  /// The colour of the given channels (opaque unless alpha is given).
  constexpr MColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) noexcept
    : R(r), G(g), B(b), A(a)
  {
  }

  /// The pixel word: R in bits 0..7, G 8..15, B 16..23, A 24..31 (0xFF000080 is R 128, opaque).
  constexpr std::uint32_t GetWord() const noexcept
  {
    return std::uint32_t(R) | std::uint32_t(G) << 8 | std::uint32_t(B) << 16 | std::uint32_t(A) << 24;
  }
  /// The colour of a pixel word.
  static constexpr MColor FromWord(std::uint32_t word) noexcept
  {
    return MColor(static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                  static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24));
  }

  /// Sets R, G and B from hue, saturation and value, each 0..255 (the hue circle is 256 steps: 0 red, 85 green,
  /// 170 blue; a hue computed beyond it wraps when passed). Integer arithmetic throughout, so a round trip through
  /// HSV is close but not exact. Alpha is left unchanged. [any thread; no allocation]
  void SetHSV(unsigned char hue, unsigned char saturation, unsigned char value) noexcept;
  /// The byte form from plain integer arguments (literals), each taken as its low byte.
  template<std::integral I>
  void SetHSV(I hue, I saturation, I value) noexcept
  {
    SetHSV(static_cast<unsigned char>(hue), static_cast<unsigned char>(saturation), static_cast<unsigned char>(value));
  }
  /// Sets R, G and B from hue, saturation and value as fractions 0..1 (hue 1.0 a full turn); each channel is
  /// rounded to nearest, ties to even. A hue outside [0, 1) leaves the colour unchanged. Alpha is left unchanged.
  /// [any thread; no allocation]
  void SetHSV(float hue, float saturation, float value) noexcept;
  /// The byte hue, saturation and value of R, G and B (hue and saturation 0 for a grey). [any thread]
  void GetHSV(unsigned char& hue, unsigned char& saturation, unsigned char& value) const noexcept;

  /// Gives this colour (a destination pixel) the saturation of `c`, keeping its own hue and value, mixed by c's
  /// alpha as the weight (0 leaves it, 255 replaces R, G, B, else (P × (255 − a) + copy × a) >> 8). Alpha is
  /// left unchanged. [any thread; no allocation]
  void CopyS(MColor c) noexcept;
  /// The same with the value of `c`, keeping this colour's hue and saturation. [any thread; no allocation]
  void CopyV(MColor c) noexcept;

  /// Eight upper-case hexadecimal digits RRGGBBAA ("FF8000FF"). [any thread]
  MStringT<60> GetString() const;
  /// Reads the leading hexadecimal digits of `text`: a text of exactly 8 characters holds RRGGBBAA, any other
  /// length RRGGBB with alpha 255. Surplus leading digits drop out, missing ones read as 0, and a text without
  /// digits gives black. Never fails. [any thread]
  void ParseString(MStringT<60> const& text) noexcept;

  /// Recolours this colour towards `target` (hue, and saturation and brightness as the switches say), then mixes by
  /// the target's alpha; this colour's alpha is kept. Integer arithmetic only (bitmap colourisation runs it per
  /// pixel). [any thread; no allocation]
  void Colorize(MColor target, char colorizeSaturation, char colorizeBrightness,
                MColorizationBrightnessAlgorithm::Enum algorithm) noexcept;

  /// The display colour of a plug-in category name (letter case ignored): a fixed table of exact names, then of
  /// parts of names, then a default blue-grey. [any thread]
  static MColor GetColorByPluginCategory(MStringT<60> const& category) noexcept;

  constexpr bool operator==(MColor const& other) const noexcept = default;
};

static_assert(sizeof(MColor) == 4, "bitmaps store pixels as arrays of MColor");
