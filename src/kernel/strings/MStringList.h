#pragma once

// MStringList: a list of whole strings (MStringT<60> items held in place) with joining, word-list similarity and
// natural-order sorting. Every list operation of MListT applies; the item comparison is the case- and
// diacritic-insensitive string comparison.
// Threads: no locks; one list is used by one thread at a time. Adding and joining allocate.

#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

class MStringList : public MListT<MStringT<60>, MItemType::Object, 0, 0>
{
public:
  /// The items concatenated without separator; the empty string for an empty list.
  MStringT<60> GetString() const;

  /// The items joined with separator between consecutive items; the empty string for an empty list, a copy of the
  /// item for one item.
  MStringT<60> GetString(MStringT<60> const& separator) const;

  /// Score of this word list against other (higher is more similar). When every word of the shorter list is among
  /// the other's words (exactly, apart from diacritics), 2147483647 less the difference in counts; otherwise, for
  /// each word here and each position there, 16384 r² for a run of r words that match (ASCII case and diacritics
  /// ignored), else the length of the exact common prefix of the two words. Sums wrap in 32 bits.
  int GetSimilarity_Words(MStringList const& other) const;

  /// Stable sort in natural order (MStringT::CompareStringsAlphaNumTemplate).
  void SortAlphaNum();

  /// Stable sort in file-list order: texts without '/' before texts with one, then natural order.
  void SortAlphaNumFileList();

  /// Natural order of two strings in any storage form.
  static int CompareAlphaNum(MStringT<60> const& a, MStringT<60> const& b) noexcept;
  /// File-list order of two strings.
  static int CompareAlphaNumFileList(MStringT<60> const& a, MStringT<60> const& b) noexcept;
};
