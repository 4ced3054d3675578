#pragma once

// The merge sort of envelope points with bounded stack use: the computer is rebuilt on the audio thread, whose
// stack a host may keep small, so at most 16 KiB of scratch come from the stack and larger lists take an MTemp
// block (pooled: no allocation once the pool holds one).

#include "audio/scratch/MTemp.h"

#include <cstddef>
#include <cstdint>

template<class List, class Comparator>
void MEnvelopeSortPoints(List& list, Comparator const& comparator)
{
  if (list.GetCount() <= 1)
    return;
  constexpr std::size_t StackBytes = 16384;
  std::size_t const bytes = list.GetSortScratchBytes();
  if (bytes <= StackBytes)
  {
    alignas(List::ScratchAlignment) unsigned char area[StackBytes];
    list.MergeSortWith(comparator, area);
    return;
  }
  MTemp scratch(static_cast<int>(bytes + List::ScratchAlignment));
  auto* raw = scratch.template Take<unsigned char>(static_cast<int>(bytes + List::ScratchAlignment));
  auto address = reinterpret_cast<std::uintptr_t>(raw);
  address = (address + List::ScratchAlignment - 1) / List::ScratchAlignment * List::ScratchAlignment;
  list.MergeSortWith(comparator, reinterpret_cast<void*>(address));
}
