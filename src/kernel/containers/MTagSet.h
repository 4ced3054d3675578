#pragma once

// MTagSet: a small fixed table that attaches objects to four-character tags, so that subsystems can hang their own
// data on controls, parameters, bitmaps and other objects without those knowing the data's type. N slots; a tag
// starts its probe at the XOR of its four bytes modulo N and moves on slot by slot, wrapping at the end.
// Errors: adding to a full set throws MException "Tag set is full." (code 0); the object then stays with the caller.
// Threads: no locks; a set is used by the thread that owns its object.

#include "kernel/containers/MList.h"

/// Base of the objects a tag set holds: they are deleted through this virtual destructor.
class MTaggedObject
{
public:
  virtual ~MTaggedObject() = default;
};

namespace MTagSetDetail
{
  [[noreturn]] void ThrowFull();
}

template<int N>
class MTagSet
{
  static_assert(N > 0);

public:
  /// Every slot free (tag -1, ownership 0, no object).
  MTagSet() noexcept
  {
    for (Slot& slot : m_slots)
      slot = Slot{-1, 0, nullptr};
  }
  MTagSet(MTagSet const&) = delete;
  MTagSet& operator=(MTagSet const&) = delete;

  /// Frees every used slot; objects stored with ownership MItemType::OwnedPointer are deleted.
  ~MTagSet()
  {
    for (Slot& slot : m_slots)
    {
      if (slot.Tag == -1)
        continue;
      slot.Tag = -1;
      if (slot.Ownership == MItemType::OwnedPointer && slot.Object)
        delete slot.Object;
      slot.Ownership = 0;
    }
  }

  /// Stores object under tag in the first free slot from the tag's home slot on. With ownership
  /// MItemType::OwnedPointer the set deletes the object when it is destroyed; any other value leaves it alone.
  /// Throws MException "Tag set is full." (code 0) when all N slots are used; nothing is stored then.
  void Add(int tag, int ownership, MTaggedObject* object)
  {
    int slot = GetHomeSlot(tag);
    for (int probe = 0; probe < N; ++probe, slot = slot + 1 == N ? 0 : slot + 1)
      if (m_slots[slot].Tag == -1)
      {
        m_slots[slot] = Slot{tag, ownership, object};
        return;
      }
    MTagSetDetail::ThrowFull();
  }

  /// The slot Set would write for tag: the first, probing from its home slot, that is free or already holds tag;
  /// -1 when every slot holds another tag.
  int FindSlotForSet(int tag) const noexcept
  {
    int slot = GetHomeSlot(tag);
    for (int probe = 0; probe < N; ++probe, slot = slot + 1 == N ? 0 : slot + 1)
      if (m_slots[slot].Tag == -1 || m_slots[slot].Tag == tag)
        return slot;
    return -1;
  }

  /// As Add, but an entry that already holds tag (met before a free slot) is replaced; an object it owned is
  /// deleted. Throws MException "Tag set is full." (code 0) when no slot is free or holds tag; nothing changes then.
  void Set(int tag, int ownership, MTaggedObject* object)
  {
    int slot = FindSlotForSet(tag);
    if (slot < 0)
      MTagSetDetail::ThrowFull();
    Slot old = m_slots[slot];
    m_slots[slot] = Slot{tag, ownership, object};
    if (old.Tag != -1 && old.Ownership == MItemType::OwnedPointer && old.Object && old.Object != object)
      delete old.Object;
  }

  /// The object of the first slot holding tag, probing from its home slot; null when no slot holds it.
  MTaggedObject* Find(int tag) const noexcept
  {
    int slot = GetHomeSlot(tag);
    for (int probe = 0; probe < N; ++probe, slot = slot + 1 == N ? 0 : slot + 1)
      if (m_slots[slot].Tag == tag)
        return m_slots[slot].Object;
    return nullptr;
  }

  /// The slot where the probe for tag starts: the XOR of its four bytes, modulo N.
  static int GetHomeSlot(int tag) noexcept
  {
    unsigned t = unsigned(tag);
    return int(((t ^ (t >> 8) ^ (t >> 16) ^ (t >> 24)) & 0xFFu) % unsigned(N));
  }

  /// The tag in a slot (-1 when free), for diagnostics and tests.
  int GetSlotTag(int slot) const noexcept { return m_slots[slot].Tag; }

private:
  struct Slot
  {
    int Tag;
    int Ownership;
    MTaggedObject* Object;
  };
  Slot m_slots[N];
};
