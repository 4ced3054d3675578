#pragma once

// Character filters: which characters a text field accepts. The filters themselves (all characters, letters and
// digits, integers, floating-point numbers) are library-wide constants handed out by reference; they hold no state
// and may be used from any thread.

#include "kernel/MChar.h"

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
} // namespace MCharFilter
