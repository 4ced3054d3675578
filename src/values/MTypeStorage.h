#pragma once

// MTypeStorage<T, S>: how a value kind is told where its number lives. Either it holds a number of its own (passed
// as S, the type callers speak: int for short, double for float), which the value copies, or it refers to a
// variable of the caller's, which the value then reads and writes in place (the variable must outlive the value).
// A plain value object; the set flag travels into the value's changed flag.

template<class T, class S>
struct MTypeStorage
{
  /// A number of its own: the value starts from `value` and owns its copy. Set flag true.
  MTypeStorage(S value) noexcept : Pointer(&Own), Own(static_cast<T>(value)), Set(true) {}

  /// A variable of the caller's: the value reads and writes `*variable`. Set flag true.
  static MTypeStorage Bind(T& variable) noexcept
  {
    MTypeStorage storage(S{});
    storage.Pointer = &variable;
    return storage;
  }

  // A copy keeps pointing at its own number when the original did.
  MTypeStorage(MTypeStorage const& other) noexcept
      : Pointer(other.IsOwn() ? &Own : other.Pointer), Own(other.Own), Set(other.Set)
  {
  }
  MTypeStorage& operator=(MTypeStorage const& other) noexcept
  {
    Own = other.Own;
    Pointer = other.IsOwn() ? &Own : other.Pointer;
    Set = other.Set;
    return *this;
  }

  /// True when the storage holds its own number (not bound to a variable).
  bool IsOwn() const noexcept { return Pointer == &Own; }
  /// The number in use: the own number or the bound variable's.
  T Get() const noexcept { return *Pointer; }

  // The pointer first: a small number and the flag then share one word.
  T* Pointer;
  T Own;
  bool Set;
};
