#pragma once

// MXmlKeyCache: attribute names repeat through a stored tree, so the tree readers keep the last short key they made
// in each of a few slots and hand it out again, hash and all, when the same bytes come back. One cache belongs to
// one reader for one load.

#include "kernel/MStringAndHash.h"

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
    if (slot.Length != length || !Same(slot.Bytes, bytes, length))
    {
      slot.Key = MStringAndHashT<24>(reinterpret_cast<char const*>(bytes), length);
      std::memcpy(slot.Bytes, bytes, std::size_t(length));
      slot.Length = length;
    }
    return slot.Key;
  }

private:
  // The names are a few bytes long: compared inline, without a library call.
  static bool Same(unsigned char const* a, unsigned char const* b, int length) noexcept
  {
    for (int i = 0; i < length; ++i)
      if (a[i] != b[i])
        return false;
    return true;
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
