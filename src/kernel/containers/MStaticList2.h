#pragma once

// MStaticList2: a list of rows (N of them inline), each row an MStaticList<T, M> of values held in place; the
// per-channel sample rows of meters, feedback state and spectral processing. Row lists are sized at set-up.
// Threads: no locks; one list is used by one thread at a time. SetCount allocates.

#include "kernel/containers/MList.h"

template<class T, int N, int M>
class MStaticList2 : public MListT<MStaticList<T, M>, MItemType::Object, 0, N>
{
public:
  /// One row.
  using Row = MStaticList<T, M>;

  /// Sets the number of rows. Growing: the new rows are empty (no storage); not growing: the rows from
  /// max(rows, 0) on are destroyed and the row storage is trimmed to the rounded capacity of the count.
  void SetCount(int rows)
  {
    if (rows > this->GetCount())
    {
      this->AllocateUp(rows);
      while (this->GetCount() < rows)
        this->AddEmpty();
    }
    else
      this->DeleteAllFrom(rows < 0 ? 0 : rows);
  }

  /// SetCount(rows), then every row gets columns values: a shorter row grows its storage to the rounded capacity of
  /// columns when it is smaller, and its new values are zero; a row as long or longer keeps its first columns
  /// values and storage for exactly the rounded capacity of that count.
  void SetCount(int rows, int columns)
  {
    SetCount(rows);
    for (int i = 0; i < this->GetCount(); ++i)
    {
      Row& row = (*this)[i];
      if (row.GetCount() < columns)
        row.SetCountZeroIfChanged(columns);
      else
      {
        row.SetCountZeroIfChanged(columns < 0 ? 0 : columns);
        row.AllocateUpOrDown();
      }
    }
  }
};
