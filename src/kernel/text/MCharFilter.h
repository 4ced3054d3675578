#pragma once

// Character filters: which characters a text field accepts. The filters themselves (all characters, letters and
// digits, integers, floating-point numbers) are library-wide constants handed out by reference; they hold no state
// and may be used from any thread.

#include "kernel/strings/MChar.h"

namespace MCharFilter
{
  /// The filter interface.
  class Interface
  {
  public:
    /// True when the filter admits the character. [any thread]
    virtual bool IsGoodCharacter(MChar c) const = 0;
    /// The character groups the filter admits, for on-screen input: bit 0 (1) letters and space, bit 1 (2) digits;
    /// the other bits are the filter's own. [any thread]
    virtual unsigned char GetCharacterMask() const = 0;

  protected:
    ~Interface() = default; // filters are constants, never deleted through the interface
  };

  /// Admits every character. Mask 23 (bits 0, 1, 2 and 4).
  class AllFilter final : public Interface
  {
  public:
    constexpr AllFilter() noexcept = default;
    bool IsGoodCharacter(MChar) const override { return true; }
    unsigned char GetCharacterMask() const override { return 23; }
  };

  /// Admits '0' to '9', 'A' to 'Z' and 'a' to 'z' only (no space, no accented letter). Mask 3.
  class AlphaStrictFilter final : public Interface
  {
  public:
    constexpr AlphaStrictFilter() noexcept = default;
    bool IsGoodCharacter(MChar c) const override
    {
      return (c.Code >= '0' && c.Code <= '9') || (c.Code >= 'A' && c.Code <= 'Z') || (c.Code >= 'a' && c.Code <= 'z');
    }
    unsigned char GetCharacterMask() const override { return 3; }
  };

  /// Admits '-' and '0' to '9'. Mask 2.
  class IntegerFilter final : public Interface
  {
  public:
    constexpr IntegerFilter() noexcept = default;
    bool IsGoodCharacter(MChar c) const override { return c.Code == '-' || (c.Code >= '0' && c.Code <= '9'); }
    unsigned char GetCharacterMask() const override { return 2; }
  };

  /// Admits ',', '-', '.' and '0' to '9' (a comma is read as the decimal point; no '+', no exponent). Mask 6
  /// (bits 1 and 2).
  class FloatFilter final : public Interface
  {
  public:
    constexpr FloatFilter() noexcept = default;
    bool IsGoodCharacter(MChar c) const override
    {
      return c.Code == ',' || c.Code == '-' || c.Code == '.' || (c.Code >= '0' && c.Code <= '9');
    }
    unsigned char GetCharacterMask() const override { return 6; }
  };

  /// The library-wide instances, constant-initialised, so they may be used from any load-time initializer.
  extern AllFilter const All;
  extern AlphaStrictFilter const AlphaStrict;
  extern IntegerFilter const Integer;
  extern FloatFilter const Float;
} // namespace MCharFilter
