#pragma once

// MTypeStorage<T, S>: a value of type T (passed as S) held either in the object itself or in an outside variable
// the owner binds it to, with a flag that records whether a value was ever set. Values keep their setting here so
// that one value class serves both a free-standing setting and a member variable of its owner.
//
// Threads: no lock; used by the thread that owns the setting.

template<class T, class S>
class MTypeStorage
{
public:
  /// Holds its own value T{}, not set.
  MTypeStorage() noexcept : m_own{}, m_pointer(&m_own), m_set(false) {}
  /// Holds its own value, set.
  explicit MTypeStorage(S value) noexcept : m_own(value), m_pointer(&m_own), m_set(true) {}

  /// A copy: a storage on its own value gives its value (T{} while it is not set), a storage bound to an outside
  /// variable gives the binding to that variable; the set flag is copied with it.
  MTypeStorage(MTypeStorage const& other) noexcept
      : m_own(other.m_set || !other.IsOwn() ? other.m_own : T{}),
        m_pointer(other.IsOwn() ? &m_own : other.m_pointer), m_set(other.m_set)
  {
  }
  MTypeStorage& operator=(MTypeStorage const& other) noexcept
  {
    if (this != &other)
    {
      m_own = other.m_set || !other.IsOwn() ? other.m_own : T{};
      m_pointer = other.IsOwn() ? &m_own : other.m_pointer;
      m_set = other.m_set;
    }
    return *this;
  }

  /// The value in use: the own value or the bound variable.
  T Get() const noexcept { return *m_pointer; }
  operator T() const noexcept { return *m_pointer; }

  /// Writes the value in use (the own value or the bound variable) and marks it set.
  void Set(S value) noexcept
  {
    *m_pointer = value;
    m_set = true;
  }
  MTypeStorage& operator=(S value) noexcept
  {
    Set(value);
    return *this;
  }

  /// Whether a value was set (by the constructor, Set or a copy of a set storage).
  bool IsSet() const noexcept { return m_set; }
  /// Forgets that a value was set; the value itself stays.
  void ResetSet() noexcept { m_set = false; }

  /// Makes the outside variable the value in use (null goes back to the own value). The variable must outlive the
  /// binding.
  void Bind(T* variable) noexcept { m_pointer = variable ? variable : &m_own; }
  /// Whether the value in use is the own value.
  bool IsOwn() const noexcept { return m_pointer == &m_own; }

private:
  T m_own;
  T* m_pointer;
  bool m_set;
};
