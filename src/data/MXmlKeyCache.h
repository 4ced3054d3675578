#pragma once

// MXmlKeyCache: attribute names repeat through a stored tree, so the tree readers keep the last short key they made
// in each of a few slots and hand it out again, hash and all, when the same bytes come back. One cache belongs to
// one reader for one load.

#include "kernel/MStringAndHash.h"

#include <cstdint>
#include <cstring>

class MXmlKeyCache
{
public:
  /// Bytes a kept key may have: what a key holds without a heap block.
  static constexpr int Room = 23;

  /// The key over `length` bytes (1 to Room), one character per byte, made on a miss.
  MStringAndHashT<24> const& Get(unsigned char const* bytes, int length)
  {
    Slot& slot = m_slots[(unsigned(length) * 31u + bytes[0] + 7u * bytes[length - 1]) % SlotCount];
    if (slot.Length == length && Same(slot.Bytes, bytes, length)) [[likely]]
      return slot.Key;
    return Miss(slot, bytes, length);
  }

private:
  struct Slot;

  // A new key into the slot; apart, so that the hit stays small enough to inline.
  [[gnu::noinline]] static MStringAndHashT<24> const& Miss(Slot& slot, unsigned char const* bytes, int length)
  {
    slot.Key = MStringAndHashT<24>(reinterpret_cast<char const*>(bytes), length);
    std::memcpy(slot.Bytes, bytes, std::size_t(length));
    slot.Length = length;
    return slot.Key;
  }

  // The names are a few bytes long: compared inline as two overlapping words (three beyond 16 bytes), without a
  // library call and without reading past either name.
  template<class W>
  static W Word(unsigned char const* p) noexcept
  {
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  static bool Same(unsigned char const* a, unsigned char const* b, int length) noexcept
  {
    using Long = std::uint64_t;
    using Short = std::uint32_t;
    std::size_t n = std::size_t(length);
    if (n >= 8)
    {
      if (Word<Long>(a) != Word<Long>(b) || Word<Long>(a + n - 8) != Word<Long>(b + n - 8))
        return false;
      return n <= 16 || Word<Long>(a + 8) == Word<Long>(b + 8);
    }
    if (n >= 4)
      return Word<Short>(a) == Word<Short>(b) && Word<Short>(a + n - 4) == Word<Short>(b + n - 4);
    return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
  }

  struct Slot
  {
    MStringAndHashT<24> Key;
    int Length = -1;
    unsigned char Bytes[Room];
  };
  static constexpr unsigned SlotCount = 64;
  Slot m_slots[SlotCount];
};
