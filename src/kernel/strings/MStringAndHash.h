#pragma once

// MStringAndHashT: a string with a cached hash, the name of XML attributes and the key of keyword tables. Two keys
// are equal when their texts are equal apart from ASCII letter case; almost every unequal pair is told apart by
// one integer comparison of the hashes.

#include "kernel/strings/MString.h"
#include "kernel/text/MStringFormatter.h"

template<int N>
class MStringAndHashT
{
public:
  /// The empty key (hash 0).
  constexpr MStringAndHashT() noexcept : m_hash(0) {}

  /// A key over a string literal (literal mode, no copy).
  template<std::size_t L>
  [[gnu::always_inline]] MStringAndHashT(char const (&literal)[L]) : m_hash(LiteralHash(literal, L)), m_text(literal)
  {
  }

  /// A key over a string's text.
  MStringAndHashT(MStringT<60> const& text) : m_hash(0) { SetString(text); }

  /// A key over length bytes, one character per byte (as binary records store names), without a string between.
  MStringAndHashT(char const* bytes, int length) : m_hash(0)
  {
    m_text.AppendString(bytes, length);
    m_hash = ComputeHash(m_text.GetView());
  }

  /// Sets the text (shared as a string copy shares it) and recomputes the hash.
  template<int M>
  void SetString(MStringT<M> const& source)
  {
    m_text = source;
    m_hash = ComputeHash(m_text.GetView());
  }

  /// Sets the text to a formatter's finished text and recomputes the hash (see MStringFormatter.h).
  void SetString(MStringFormatter const& formatter) { SetString(formatter.GetString()); }

  /// 0 when both texts are equal apart from ASCII letter case; otherwise nonzero (its sign carries no order).
  int Compare(MStringAndHashT const& other) const noexcept
  {
    if (m_hash != other.m_hash)
      return static_cast<int>(m_hash - other.m_hash);
    // Equal code units are equal after folding too: the common hit (a name looked up as it was stored) needs no
    // character loop.
    if (MStringDetail::SameCodeUnits(m_text.GetView(), other.m_text.GetView()))
      return 0;
    return MStringT<N>::CompareStrings(m_text, 0, other.m_text, 0, INT_MAX);
  }

  /// Key equality (Compare gives 0).
  bool operator==(MStringAndHashT const& other) const noexcept { return Compare(other) == 0; }

  /// The text; the formatter's arg takes a key through it.
  MStringT<N> const& GetString() const noexcept { return m_text; }

  /// The cached hash.
  unsigned GetHash() const noexcept { return m_hash; }

  /// One-at-a-time hash over the characters with 'A' to 'Z' folded to lower case (diacritics are kept).
  static unsigned ComputeHash(MStringDetail::View text) noexcept
  {
    unsigned h = 0;
    for (int i = 0; i < text.Length; ++i)
      h = HashStep(h, text.At(i));
    return HashEnd(h);
  }

  /// ComputeHash of the text a literal key holds: the bytes up to the first zero within the array. Unrolled whole,
  /// so that a compiler folds it into a constant where the key is made from a literal. [no allocation]
  [[gnu::always_inline]] static unsigned LiteralHash(char const* literal, std::size_t capacity) noexcept
  {
    unsigned h = 0;
#pragma GCC unroll 64
    for (std::size_t i = 0; i < capacity; ++i)
    {
      if (literal[i] == 0)
        break;
      h = HashStep(h, static_cast<unsigned char>(literal[i]));
    }
    return HashEnd(h);
  }

private:
  [[gnu::always_inline]] static unsigned HashStep(unsigned h, unsigned c) noexcept
  {
    h += MStringDetail::FoldAscii(c);
    h += h << 10;
    return h ^ (h >> 6);
  }
  [[gnu::always_inline]] static unsigned HashEnd(unsigned h) noexcept
  {
    h += h << 3;
    h ^= h >> 11;
    return h + (h << 15);
  }

  unsigned m_hash;
  MStringT<N> m_text;
};

using MStringAndHash = MStringAndHashT<24>;
