/*
 * Orders, joins and scores strings. The natural-order comparison walks two zero-terminated texts
 * and exists in four forms, one per pairing of 8-bit and 16-bit storage; the string-level
 * comparison picks the form and, like the file-list order built on it, serves as a comparator for
 * the merge sorts. Joining collects characters in a builder that has to be flushed before the
 * result is returned. The similarity scores first look for containment or shared words and fall
 * back to summing partial matches.
 */
#include "kernel/strings/MStringList.h"

#include "kernel/strings/MStringBuilder.h"

#include <cstdint>
#include <cstdlib>

namespace MStringDetail
{
  namespace
  {
    inline bool IsNumberCharacter(unsigned c) noexcept
    {
      return IsAsciiDigit(c) || c == '+' || c == '-';
    }
  } // namespace

  // Numbers are recognised at the start and after a matched space or control character, so "file
  // 9" sorts before "file 10", while the digits in "file9" are compared as plain characters. With
  // count INT_MAX the walk ends at a difference or at the terminating zero, which both texts must
  // therefore have.
  template<class CA, class CB>
  int CompareAlphaNum(CA const* a, CB const* b, int count) noexcept
  {
    while (count > 0)
    {
      if (IsNumberCharacter(CodeOf(*a)) && IsNumberCharacter(CodeOf(*b)))
      {
        // '+' and '-' are digits of value -5 and -3 here, not signs. The 64-bit accumulator wraps: computed
        // unsigned, compared signed.
        std::uint64_t va = 0;
        std::uint64_t vb = 0;
        int na = 0;
        int nb = 0;
        // With these digit values "1-2" reads as (1 * 10 - 3) * 10 + 2 = 72, and "007" equals "7".
        for (; na < count && IsNumberCharacter(CodeOf(a[na])); ++na)
          va = va * 10u + std::uint64_t(std::int64_t(CodeOf(a[na])) - 48);
        for (; nb < count && IsNumberCharacter(CodeOf(b[nb])); ++nb)
          vb = vb * 10u + std::uint64_t(std::int64_t(CodeOf(b[nb])) - 48);
        if (va != vb)
          return std::int64_t(va) < std::int64_t(vb) ? -1 : 1;
        unsigned afterA = CodeOf(a[na]);
        unsigned afterB = CodeOf(b[nb]);
        if (afterA == 0)
          return afterB == 0 ? 0 : -1;
        if (afterB == 0)
          return 1;
        // One space or control character after a number is skipped on either side, so "7 a" and
        // "7a" compare equal. Each side advances by its own length because equal values can differ
        // in digits.
        int advanceA = na + (afterA <= 32 ? 1 : 0);
        int advanceB = nb + (afterB <= 32 ? 1 : 0);
        a += advanceA;
        b += advanceB;
        count -= advanceA < advanceB ? advanceA : advanceB;
        continue;
      }
      for (;;)
      {
        if (count <= 0)
          return 0;
        unsigned fa = ComparisonCode<false>(CodeOf(*a));
        unsigned fb = ComparisonCode<false>(CodeOf(*b));
        if (fa != fb)
          return int(fa) - int(fb);
        if (fa == 0)
          return 0;
        ++a;
        ++b;
        --count;
        if (fa <= 32)
          break; // after a matched space or control character a number may begin
      }
    }
    return 0;
  }

  // The template body is in this source file, so other translation units can link only to the
  // pairings instantiated here.
  template int CompareAlphaNum<char, char>(char const*, char const*, int) noexcept;
  template int CompareAlphaNum<char, MChar>(char const*, MChar const*, int) noexcept;
  template int CompareAlphaNum<MChar, char>(MChar const*, char const*, int) noexcept;
  template int CompareAlphaNum<MChar, MChar>(MChar const*, MChar const*, int) noexcept;

  namespace
  {
    template<class F>
    inline auto DispatchView(View v, F&& f)
    {
      return v.Wide ? f(v.Chars()) : f(reinterpret_cast<char const*>(v.Bytes()));
    }

    inline bool EqualFoldingAscii(unsigned a, unsigned b) noexcept
    {
      return FoldAscii(a) == FoldAscii(b);
    }

    // Every start of needle in haystack, each search one position after the previous hit.
    std::uint32_t CountOccurrences(View haystack, View needle) noexcept
    {
      std::uint32_t hits = 0;
      for (int i = SearchView(haystack, needle, 0, false); i >= 0; i = SearchView(haystack, needle, i + 1, false))
        ++hits;
      return hits;
    }
  } // namespace

  // Measures the longest beginning of the piece found anywhere in other, not the longest shared
  // stretch: "winter" against "interwin" gives 3 for "win", although "inter" is shared too.
  int MaxSubString(View text, int start, View other, int length) noexcept
  {
    if (start < 0)
      start = 0;
    if (length > text.Length - start)
      length = text.Length - start; // never read past the piece's text
    if (length <= 0 || other.Length == 0)
      return 0;
    int best = 0;
    for (int j = 0; j < other.Length; ++j)
    {
      int k = 0;
      while (k < length && j + k < other.Length && EqualFoldingAscii(text.At(start + k), other.At(j + k)))
        ++k;
      if (k > best)
        best = k;
    }
    return best;
  }

  // Containment scores highest: "door" and "front door" have one hit of length 4, so 4 * 1000 - 4
  // - 10 = 3986. Without a hit, each ASCII word of a adds the length of its longest beginning
  // found in b, so swapping a and b can change the score.
  int SimilaritySubStrings(View a, View b) noexcept
  {
    // Scores wrap in 32 bits for absurdly long texts.
    std::uint32_t sum =
        CountOccurrences(a, b) * std::uint32_t(b.Length) + CountOccurrences(b, a) * std::uint32_t(a.Length);
    if (sum > 0)
      return static_cast<int>(sum * 1000u - std::uint32_t(a.Length) - std::uint32_t(b.Length));
    for (int i = 0; i < a.Length;)
    {
      if (!IsAsciiLetter(a.At(i)) && !IsAsciiDigit(a.At(i)))
      {
        ++i;
        continue;
      }
      int end = i;
      while (end < a.Length && (IsAsciiLetter(a.At(end)) || IsAsciiDigit(a.At(end))))
        ++end;
      sum += std::uint32_t(MaxSubString(a, i, b, end - i));
      i = end;
    }
    return static_cast<int>(sum);
  }
} // namespace MStringDetail

using namespace MStringDetail;

int MStringList::CompareAlphaNum(MStringT<60> const& a, MStringT<60> const& b) noexcept
{
  return DispatchView(a.GetView(),
                      [&](auto const* pa) {
                        return DispatchView(b.GetView(), [&](auto const* pb)
                                            { return MStringDetail::CompareAlphaNum(pa, pb, INT_MAX); });
                      });
}

int MStringList::CompareAlphaNumFileList(MStringT<60> const& a, MStringT<60> const& b) noexcept
{
  auto hasSlash = [](MStringT<60> const& s)
  {
    View v = s.GetView();
    for (int i = 0; i < v.Length; ++i)
      if (v.At(i) == '/')
        return true;
    return false;
  };
  bool slashA = hasSlash(a);
  bool slashB = hasSlash(b);
  // The slash outranks the names, so "art/cat" follows "zebra"; natural order decides when both or
  // neither have one.
  if (slashA != slashB)
    return slashA ? 1 : -1;
  return CompareAlphaNum(a, b);
}

void MStringList::SortAlphaNum()
{
  MergeSort(ComparatorUserFunction(CompareAlphaNum));
}

void MStringList::SortAlphaNumFileList()
{
  MergeSort(ComparatorUserFunction(CompareAlphaNumFileList));
}

MStringT<60> MStringList::GetString() const
{
  return GetString(MStringT<60>());
}

MStringT<60> MStringList::GetString(MStringT<60> const& separator) const
{
  if (m_count == 1)
    return m_items[0];
  MStringT<60> result;
  MStringBuilder builder(result);
  for (int i = 0; i < m_count; ++i)
  {
    if (i > 0)
      builder.Append(separator);
    builder.Append(m_items[i]);
  }
  // The builder has no destructor that flushes, so without this call up to 255 trailing characters
  // would be missing from result.
  builder.Flush();
  return result;
}

int MStringList::GetSimilarity_Words(MStringList const& other) const
{
  MStringList const& a = *this;
  MStringList const& b = other;
  int countA = a.GetCount();
  int countB = b.GetCount();
  int common = 0;
  for (int i = 0; i < countA; ++i)
    for (int p = 0; p < countB; ++p)
      if (MStringT<60>::CompareStringsCS(a[i], 0, b[p], 0, INT_MAX) == 0)
      {
        ++common;
        break;
      }
  // Also true when either list is empty. With 2 words here, all found among 5 there, the result is
  // 2147483647 - 3.
  if (common >= countA || common >= countB)
  {
    // Repeated words here can each match the same word there and lift common above countB, hence
    // the absolute values.
    int da = std::abs(countB - common);
    int db = std::abs(countA - common);
    return 2147483647 - (da > db ? da : db);
  }
  std::uint32_t sum = 0; // wraps in 32 bits for very long lists
  auto equal = [](MStringT<60> const& x, MStringT<60> const& y) { return x.Compare(y) == 0; };
  // p moves inside the body, past a whole run or by one after a mismatch. For {red, big, door}
  // against {big, door, blue}, "big" starts a run of 2 worth 65536 and shares one letter with
  // "blue"; then "door" alone adds 16384, in total 81921.
  for (int i = 0; i < countA; ++i)
    for (int p = 0; p < countB;)
      if (equal(a[i], b[p]))
      {
        int run = 1;
        while (i + run < countA && p + run < countB && equal(a[i + run], b[p + run]))
          ++run;
        sum += 16384u * std::uint32_t(run) * std::uint32_t(run);
        p += run;
      }
      else
      {
        View x = a[i].GetView();
        View y = b[p].GetView();
        int shorter = x.Length < y.Length ? x.Length : y.Length;
        int prefix = 0;
        while (prefix < shorter && x.At(prefix) == y.At(prefix))
          ++prefix;
        sum += std::uint32_t(prefix);
        ++p;
      }
  return static_cast<int>(sum);
}
