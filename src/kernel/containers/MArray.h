#pragma once

// MArray: exactly N elements held in place, with no count and no heap storage of its own. Construction runs from
// element 0 to N - 1 and, when an element's constructor throws, destroys the ones already made in reverse order
// before the exception passes on; destruction runs from N - 1 down to 0.
// Threads: no locks; one array is used by one thread at a time.

#include "kernel/containers/MRelocatable.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace MPrivate
{
  /// Storage and lifetime of the N elements.
  template<class T, int N>
  class MArrayBase
  {
    static_assert(N > 0, "an array holds at least one element");

  public:
    /// The element type.
    using Type = T;

    /// Default-constructs every element.
    MArrayBase() : MArrayBase(Construct{}, [](void* slot, int) { ::new (slot) T(); }) {}

    /// Constructs every element from the same arguments.
    template<class... Args>
    explicit MArrayBase(std::in_place_t, Args const&... args)
        : MArrayBase(Construct{}, [&](void* slot, int) { ::new (slot) T(args...); })
    {
    }

    /// Copies other element by element.
    MArrayBase(MArrayBase const& other) : MArrayBase(Construct{}, [&](void* slot, int i) { ::new (slot) T(other[i]); })
    {
    }

    /// Assigns other element by element; elements that are plain bytes in one copy (the plug-ins copy arrays of
    /// hundreds of floats on every set-up).
    MArrayBase& operator=(MArrayBase const& other)
    {
      if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_copy_assignable_v<T>)
      {
        if (this != &other)
          std::memcpy(m_storage, other.m_storage, sizeof(m_storage));
      }
      else
      {
        for (int i = 0; i < N; ++i)
          (*this)[i] = other[i];
      }
      return *this;
    }

    ~MArrayBase() { DestroyFrom(N); }

    /// Number of elements (N).
    static constexpr int GetCount() noexcept { return N; }
    /// The element at index 0 to N - 1.
    T& operator[](int index) noexcept { return Data()[index]; }
    T const& operator[](int index) const noexcept { return Data()[index]; }
    T* Data() noexcept { return std::launder(reinterpret_cast<T*>(m_storage)); }
    T const* Data() const noexcept { return std::launder(reinterpret_cast<T const*>(m_storage)); }
    T* begin() noexcept { return Data(); }
    T* end() noexcept { return Data() + N; }
    T const* begin() const noexcept { return Data(); }
    T const* end() const noexcept { return Data() + N; }

  private:
    struct Construct
    {
    };

    template<class F>
    MArrayBase(Construct, F const& make)
    {
      int made = 0;
      try
      {
        for (; made < N; ++made)
          make(static_cast<void*>(m_storage + sizeof(T) * std::size_t(made)), made);
      }
      catch (...)
      {
        DestroyFrom(made);
        throw;
      }
    }

    void DestroyFrom(int count) noexcept
    {
      for (int i = count - 1; i >= 0; --i)
        Data()[i].~T();
    }

    alignas(T) unsigned char m_storage[sizeof(T) * N];
  };

  /// Operations over every element of an array.
  template<class Array>
  struct MArrayFeatures
  {
    /// Calls Clear() of each element in index order.
    void Clear()
    {
      for (auto& element : static_cast<Array&>(*this))
        element.Clear();
    }
  };
} // namespace MPrivate

/// N elements of type T held in place (Flag is 0 in every use and changes nothing).
template<class T, int N, int Flag = 0>
class MArray : public MPrivate::MArrayBase<T, N>, public MPrivate::MArrayFeatures<MArray<T, N, Flag>>
{
public:
  using MPrivate::MArrayBase<T, N>::MArrayBase;
  /// An array moves as raw bytes when its elements do (each element repaired as it needs).
  static constexpr bool Relocatable = MIsRelocatable<T>;
  void RepairAfterMove() noexcept requires MNeedsRepairAfterMove<T> { MRepairAfterMove(this->Data(), N); }
};

/// Empties every element of an array, in index order (each element's Clear()): the same as the array's own Clear,
/// for code that holds the array type only as a template argument.
template<class Array>
void MClearAll(Array& array)
{
  for (auto& element : array)
    element.Clear();
}
