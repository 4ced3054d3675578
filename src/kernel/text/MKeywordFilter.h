#pragma once

// MKeywordFilter: the filter of a search field. The text is a set of alternatives separated by '|', each a set of
// keywords separated by '&'; a name passes when every keyword of some alternative occurs in it, in any letter case
// and ignoring diacritics. 'bass&lead|pad' passes names holding both 'bass' and 'lead', or 'pad'. There is no
// quoting or negation: every other character, blanks included, belongs to a keyword.
// Threads: prepared by one thread; a prepared filter may be tested from any number of threads.

#include "kernel/containers/MList.h"
#include "kernel/text/MStringSearch.h"

class MKeywordFilter
{
public:
  /// One alternative: the prepared keywords, all of which must occur.
  class Item : public MListT<MStringSearch, MItemType::OwnedPointer, 0, 0>
  {
  };
  /// The alternatives, owned.
  using Alternatives = MListT<Item, MItemType::OwnedPointer, 0, 0>;

  /// A filter with no alternatives: it admits every text.
  MKeywordFilter() noexcept = default;

  /// Replaces the alternatives by those of text. An empty alternative (from '' or '|') is dropped; an empty keyword
  /// (from '&&' or a leading '&') occurs in every text; blanks are not trimmed. [allocates]
  void Initialize(MStringT<60> const& text);

  /// True when the filter has no alternatives, or when every keyword of one alternative occurs in text.
  /// [any thread; no allocation]
  bool Is(MStringT<60> const& text) const noexcept;

  /// The prepared alternatives, in the order of the text.
  Alternatives const& GetAlternatives() const noexcept { return m_alternatives; }

private:
  Alternatives m_alternatives;
};
