#pragma once

// MArray2: a fixed two-dimensional array of Rows × Columns elements held in place, stored row after row (element
// (r, c) at index r × Columns + c). Construction runs over the elements in index order, destruction in reverse,
// as MArray's; a throwing element constructor destroys the ones already made.
// Threads: no locks; one array is used by one thread at a time.

#include "kernel/containers/MArray.h"

#include <cstring>
#include <type_traits>

/// Rows × Columns elements of type T held in place (Flag is 0 in every use and changes nothing).
template<class T, int Rows, int Columns, int Flag = 0>
class MArray2 : public MPrivate::MArrayBase<T, Rows * Columns>
{
  static_assert(Rows > 0 && Columns > 0, "a two-dimensional array holds at least one row and one column");
  using Base = MPrivate::MArrayBase<T, Rows * Columns>;

public:
  using Base::Base;
  using Base::operator[];

  static constexpr int GetRowCount() noexcept { return Rows; }
  static constexpr int GetColumnCount() noexcept { return Columns; }
  /// Bytes of the whole array (row after row, no padding between rows).
  static constexpr int GetByteCount() noexcept { return int(sizeof(T)) * Rows * Columns; }

  /// The element of row 0 .. Rows − 1 and column 0 .. Columns − 1.
  T& operator()(int row, int column) noexcept { return this->Data()[row * Columns + column]; }
  T const& operator()(int row, int column) const noexcept { return this->Data()[row * Columns + column]; }
  /// The first element of a row; the row's Columns elements follow it.
  T* GetRow(int row) noexcept { return this->Data() + row * Columns; }
  T const* GetRow(int row) const noexcept { return this->Data() + row * Columns; }

  /// Every element := value.
  void Fill(T const& value)
  {
    for (T& element : *this)
      element = value;
  }
  /// True when every element equals other's at the same place.
  bool operator==(MArray2 const& other) const
  {
    for (int i = 0; i < Rows * Columns; ++i)
      if (!((*this)[i] == other[i]))
        return false;
    return true;
  }

  /// An array moves as raw bytes when its elements do.
  static constexpr bool Relocatable = MIsRelocatable<T>;
};
