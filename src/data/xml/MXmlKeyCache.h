#pragma once

// MXmlNameCacheT: names repeat through a stored tree, so the tree readers keep the last short name they had in each
// of a few slots and hand out its shared node again when the same bytes come back: every attribute (or item) of
// that name then holds the same node. On a miss a slot takes the name's permanent node from the table of names
// (MSharedName.h), which every load on every thread shares and which is never counted; past the table's budget it
// takes a counted node as before, reusing its old one in place when no tree shares it any longer. One cache belongs
// to one reader for one load; its nodes outlive it in the trees that share them.

#include "data/codecs/MNarrowChars.h"
#include "data/xml/MSharedName.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringAndHash.h"

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

template<class T>
class MXmlNameCacheT
{
  struct Slot;

public:
  using Name = MSharedNameT<T>;

  /// Bytes a kept name may have: what a key holds without a heap block.
  static constexpr int Room = 23;

  /// The name over `length` bytes (1 to Room), one character per byte, made on a miss.
  Name const& Get(unsigned char const* bytes, int length)
  {
    Slot& slot = SlotOf(bytes, length);
    if (slot.Length == length && Same(slot.Bytes, bytes, length)) [[likely]]
      return slot.Key;
    return Miss(slot, bytes, length);
  }

#ifdef __SSE2__
  /// Names of at most this many bytes are also found by one compare of sixteen bytes.
  static constexpr int ShortRoom = 15;

  /// As Get(bytes, length) for a name of 1 to ShortRoom bytes whose zero follows it within the sixteen bytes at
  /// bytes, loaded in `look`: a kept name, zero-padded, equals them up to that zero.
  Name const& Get(__m128i look, unsigned char const* bytes, int length)
  {
    Slot& slot = SlotOf(bytes, length);
    if (Holds(slot, look, length)) [[likely]]
      return slot.Key;
    return Miss(slot, bytes, length);
  }

  /// Where a reader stands in a sequence of names: the slot of the name it read last.
  struct Cursor
  {
    Slot* Last = nullptr;
  };

  /// As Get(look, bytes, length) for the name after the one at the cursor, which moves on to it. The names of a
  /// reader's sequence (the attributes of one item) usually repeat in the order they came before: the name that
  /// followed the cursor's name the last time is tried first, one compare instead of the slot's hash.
  Name const& Follow(Cursor& cursor, __m128i look, unsigned char const* bytes, int length)
  {
    Slot* last = cursor.Last;
    Slot* guess = last ? last->Next : m_first;
    if (guess && Holds(*guess, look, length)) [[likely]]
    {
      cursor.Last = guess;
      return guess->Key;
    }
    Slot& slot = SlotOf(bytes, length);
    Name const& name = Holds(slot, look, length) ? slot.Key : Miss(slot, bytes, length);
    (last ? last->Next : m_first) = &slot;
    cursor.Last = &slot;
    return name;
  }
#endif

  /// The name of a decoded text: kept like the byte names when it is short 7-bit text, otherwise a new node (held
  /// until the next such name).
  Name const& Get(MStringT<60> const& text)
  {
    MStringDetail::View view = text.GetView();
    if (view.Length >= 1 && view.Length <= Room)
    {
      if (!view.Wide)
        return Get(view.Bytes(), view.Length);
      unsigned char bytes[Room];
      if (MNarrowChars::Narrow(view.Chars(), view.Length, bytes, 0xFF80, false))
        return Get(bytes, view.Length);
    }
    return Other(Make(text));
  }

  /// A name that is not kept (too long, or beyond 7 bits): a node of its own.
  Name const& Other(T const& name)
  {
    m_other.Set(name);
    return m_other;
  }

private:
  Slot& SlotOf(unsigned char const* bytes, int length) noexcept
  {
    return m_slots[(unsigned(length) * 31u + bytes[0] + 7u * bytes[length - 1]) % SlotCount];
  }

#ifdef __SSE2__
  // Whether the slot keeps the name of `length` bytes (1 to ShortRoom) whose zero follows it in `look`: a kept name
  // is zero-padded, so it equals the look up to and with that zero.
  static bool Holds(Slot const& slot, __m128i look, int length) noexcept
  {
    unsigned same = unsigned(_mm_movemask_epi8(
        _mm_cmpeq_epi8(look, _mm_load_si128(reinterpret_cast<__m128i const*>(slot.Bytes)))));
    unsigned name = (2u << length) - 1;
    return (same & name) == name;
  }
#endif

  static T Make(unsigned char const* bytes, int length)
  {
    if constexpr (requires { T(reinterpret_cast<char const*>(bytes), length); })
      return T(reinterpret_cast<char const*>(bytes), length);
    else
    {
      T name;
      name.AppendString(reinterpret_cast<char const*>(bytes), length);
      return name;
    }
  }
  static T Make(MStringT<60> const& text) { return T(text); }

  // A new name into the slot; apart, so that the hit stays small enough to inline.
  [[gnu::noinline]] static Name const& Miss(Slot& slot, unsigned char const* bytes, int length)
  {
    static_assert(Room <= Name::PermanentRoom);
    if (!slot.Key.SetPermanent(MStringDetail::View::OfBytes(bytes, length)))
      slot.Key.Set(Make(bytes, length));
    std::memset(slot.Bytes, 0, sizeof slot.Bytes);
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
    Name Key;
    int Length = -1;
    Slot* Next = nullptr; ///< the slot of the name that followed this one the last time (Follow)
    alignas(16) unsigned char Bytes[32] = {}; ///< the name, then zeros
  };
  static_assert(Room < int(sizeof(Slot::Bytes)));
  static constexpr unsigned SlotCount = 64;
  Slot m_slots[SlotCount];
  Slot* m_first = nullptr; ///< the slot of the name that began the last sequence (Follow)
  Name m_other;
};

/// The attribute names of one load.
using MXmlKeyCache = MXmlNameCacheT<MStringAndHashT<24>>;
/// The item names of one load.
using MXmlItemNameCache = MXmlNameCacheT<MStringT<60>>;
