#pragma once

// MColor: the colour value of the GUI (bitmap pixels, drawing colours, stored colours): four 8-bit channels in the
// memory order R, G, B, A, so a pixel read as a little-endian 32-bit word has R in the lowest byte and A in the
// highest. Alpha 0 is fully transparent, 255 opaque. A plain value: copy it freely on any thread.

#include <cstdint>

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

  constexpr bool operator==(MColor const& other) const noexcept = default;
};

static_assert(sizeof(MColor) == 4, "bitmaps store pixels as arrays of MColor");
