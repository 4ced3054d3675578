#pragma once

// Objects of the layers above the kernel that the kernel's globals own. The kernel cannot name their destructors
// without depending on those layers, so whoever creates such an object hands over, with it, the function that
// deletes it; the holder calls that function when it lets the object go. The GUI's control loader and font
// processors live in MGlobalsInstance this way.
//
// Threads: no lock of their own; the owner of the holder guards it (the globals say which lock).

#include "kernel/containers/MList.h"

#include <new>

/// Deletes an object of a type the holder does not know.
template<class T>
using MHeldDeleter = void (*)(T*) noexcept;

/// One owned object of a type defined elsewhere, or none.
template<class T>
class MHeldObjectT
{
public:
  constexpr MHeldObjectT() noexcept = default;
  /// Deletes the held object, if any.
  ~MHeldObjectT() { Reset(); }
  MHeldObjectT(MHeldObjectT const&) = delete;
  MHeldObjectT& operator=(MHeldObjectT const&) = delete;

  /// The held object, or null.
  T* Get() const noexcept { return m_object; }
  explicit operator bool() const noexcept { return m_object != nullptr; }

  /// Deletes the object held so far, then takes `object` over with the function that deletes it (both null: holds
  /// nothing).
  void Reset(T* object = nullptr, MHeldDeleter<T> deleter = nullptr) noexcept
  {
    T* old = m_object;
    MHeldDeleter<T> oldDeleter = m_deleter;
    m_object = object;
    m_deleter = deleter;
    if (old)
      oldDeleter(old);
  }

private:
  T* m_object = nullptr;
  MHeldDeleter<T> m_deleter = nullptr;
};

/// A list of owned objects of one type defined elsewhere; all of them are deleted by the one function given with the
/// first.
template<class T>
class MHeldListT
{
public:
  MHeldListT() noexcept = default;
  /// Deletes every object.
  ~MHeldListT() { DeleteAll(); }
  MHeldListT(MHeldListT const&) = delete;
  MHeldListT& operator=(MHeldListT const&) = delete;

  /// Appends `object`, which the list then owns. When the list cannot grow the object is deleted and std::bad_alloc
  /// passes on, so nothing leaks. Allocates.
  void Add(T* object, MHeldDeleter<T> deleter)
  {
    m_deleter = deleter;
    try
    {
      m_items.Add(object);
    }
    catch (...)
    {
      deleter(object);
      throw;
    }
  }

  /// Takes `object` out of the list without deleting it; false when it is not in the list.
  bool Remove(T* object) noexcept
  {
    for (int i = 0; i < m_items.GetCount(); ++i)
      if (m_items[i] == object)
      {
        m_items.Delete(i);
        return true;
      }
    return false;
  }

  /// Deletes every object and frees the list's storage.
  void DeleteAll() noexcept
  {
    // Unlinked first: a destructor that looks into the list finds nothing half-deleted.
    MPointerList<T, 0> doomed;
    m_items.MoveTo(doomed);
    for (T* object : doomed)
      m_deleter(object);
    doomed.Clear();
  }

  int GetCount() const noexcept { return m_items.GetCount(); }
  T* operator[](int index) const noexcept { return m_items[index]; }

private:
  MPointerList<T, 0> m_items;
  MHeldDeleter<T> m_deleter = nullptr;
};
