#pragma once

// MValueContentListT<L, I>: a list value over entries that are contents (MContent) rather than static names, such as
// a switcher's entries that a multi-parameter makes from its banks or steps. L points to a list the value does not
// own (a plain pointer or an MPtr to a container of MContent with size() and operator[], such as std::vector); I is
// the index type. The index arithmetic is MValueListBaseT's; the texts are the entries' texts.
//
// Threads: as every value, one thread at a time (the GUI thread). Texts allocate.

#include "values/MContent.h"
#include "values/MValueList.h"

#include <climits>
#include <type_traits>
#include <utility>

template<class L, class I>
class MValueContentListT : public MValueListBaseT<I>
{
public:
  /// An empty list value (no entries until SetList), storage key `id`.
  explicit MValueContentListT(MStringT<4> const& id = MStringT<4>("value")) { this->SetStorageKey(id); }

  /// Binds the entry list (not owned; it must outlive the value, or be unbound first) and takes its count.
  void SetList(L list) noexcept
  {
    m_list = list;
    this->SetCount(list ? I(Count()) : I(0));
  }
  L GetList() const noexcept { return m_list; }
  /// Takes the count of the bound list again (after entries were added or removed); the index is clamped.
  void UpdateCount() noexcept
  {
    this->SetCount(m_list ? I(Count()) : I(0));
    this->EnsureRange();
  }

  /// The text of the entry at the index; empty outside the list.
  MStringT<60> GetText_() const override { return EntryAt(this->GetIndex()).GetText(); }
  /// The entry itself as the content, with its own options.
  MContent GetContent() const override { return EntryAt(this->GetIndex()); }
  /// The first entry whose text equals `text` (letter case and diacritics ignored) becomes the index; none: false.
  bool SetText_(MStringT<60> const& text) override
  {
    I const index = Find(text);
    if (index < 0)
      return false;
    return this->SetIndex(index);
  }
  MStringT<60> GetRatioText(double ratio) const override
  {
    return this->m_count <= 0 ? MStringT<60>() : EntryAt(this->IndexOfRatio(ratio)).GetText();
  }
  MContent GetRatioContent(double ratio) const override
  {
    return this->m_count <= 0 ? MContent() : EntryAt(this->IndexOfRatio(ratio));
  }
  /// The ratio of the first entry with the text; 0 for none or fewer than two entries.
  double ParseRatioText(MStringT<60> const& text) const override
  {
    I const index = Find(text);
    return index < 0 ? 0.0 : this->RatioOfIndex(index);
  }
  MContent GetAvailableValueContent(int index) const override { return EntryAt(I(index)); }

  /// The first index whose entry's text equals `text`, or −1.
  I Find(MStringT<60> const& text) const
  {
    for (I i = 0; i < this->m_count; ++i)
      if (MStringT<60>::CompareStrings(text, 0, EntryAt(i).GetText(), 0, INT_MAX) == 0)
        return i;
    return I(-1);
  }
  /// The entry at `index`; an empty content outside the list.
  MContent EntryAt(I index) const
  {
    if (!m_list || index < 0 || index >= this->m_count || index >= I(Count()))
      return MContent();
    return Item(index);
  }

private:
  int Count() const noexcept { return int(Pointee().size()); }
  MContent const& Item(I index) const { return Pointee()[std::size_t(index)]; }
  decltype(auto) Pointee() const noexcept
  {
    if constexpr (requires { m_list.Pointer; })
      return (*m_list.Pointer);
    else
      return (*m_list);
  }

  L m_list{};
};
