#pragma once

// MLazyTagSet: an MTagSet made on its first addition, for objects that exist by the thousand and seldom carry a tag
// (every parameter has a tag set; a product holds some ten thousand parameters): until then it costs one pointer
// and reads as an empty set. Probing, ownership and errors are MTagSet's.
// Threads: no locks; a set is used by the thread that owns its object.

#include "kernel/containers/MTagSet.h"

#include <memory>

template<int N>
class MLazyTagSet
{
public:
  MLazyTagSet() noexcept = default;
  MLazyTagSet(MLazyTagSet const&) = delete;
  MLazyTagSet& operator=(MLazyTagSet const&) = delete;

  /// MTagSet::Add; makes the set first. [allocates the first time; throws when full]
  void Add(int tag, int ownership, MTaggedObject* object) { Made().Add(tag, ownership, object); }
  /// MTagSet::Set; makes the set first. [allocates the first time; throws when full]
  void Set(int tag, int ownership, MTaggedObject* object) { Made().Set(tag, ownership, object); }
  /// MTagSet::FindSlotForSet: an empty set offers the home slot.
  int FindSlotForSet(int tag) const noexcept { return m_set ? m_set->FindSlotForSet(tag) : GetHomeSlot(tag); }
  /// MTagSet::Find: null in an empty set.
  MTaggedObject* Find(int tag) const noexcept { return m_set ? m_set->Find(tag) : nullptr; }
  static int GetHomeSlot(int tag) noexcept { return MTagSet<N>::GetHomeSlot(tag); }
  /// MTagSet::GetSlotTag: -1 (free) in an empty set.
  int GetSlotTag(int slot) const noexcept { return m_set ? m_set->GetSlotTag(slot) : -1; }
  /// Whether the set has been made (for tests).
  bool IsMade() const noexcept { return m_set != nullptr; }

private:
  MTagSet<N>& Made()
  {
    if (!m_set)
      m_set = std::make_unique<MTagSet<N>>();
    return *m_set;
  }

  std::unique_ptr<MTagSet<N>> m_set;
};
