#pragma once
// MList2: a list of owning lists, the per-channel lists of per-bin objects of the spectral blocks. The outer list
// holds its first N lists inline; each inner list owns its objects (M inline pointers).
// Threads: no locks; sized at set-up, only read and written in place while processing.
#include "kernel/containers/MList.h"

template<class T, int N, int M>
class MList2 : public MStaticListC<MList<T, M>, N>
{
  using Base = MStaticListC<MList<T, M>, N>;

public:
  /// Growing appends empty lists; shrinking destroys the lists from count on together with their objects.
  void SetCount(int count)
  {
    if (count < 0)
      count = 0;
    while (Base::GetCount() < count)
      Base::AddEmpty();
    if (count < Base::GetCount())
      Base::DeleteAllFrom(count);
  }
};
