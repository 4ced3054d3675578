#pragma once

// MChainListT<T, 0>: a doubly linked list whose elements carry their own links (MChainLinkT), recording first, last
// and count. It owns its elements: Delete and Clear destroy them (through T's own operator delete, so pooled
// elements go back to their pool) unless asked to keep them. The sub-items of XML items are kept in such lists,
// their attributes in the singly linked form MChainListT<T, 1> (MForwardLinkT), which saves a link per element. The
// singly linked form is const-correct: a const list, and a const element, hand out only const elements, so that an
// owner that shows its list as const (an item its attributes) sees every change made to them.
//
// Threads: no lock; a list and its elements are used by one thread at a time.

template<class T>
class MChainLinkT;

template<class T, char Mode>
class MChainListT;

/// The two links an element of an MChainListT<T, 0> carries. An element is in at most one list.
template<class T>
class MChainLinkT
{
public:
  /// The element before this one in its list; null for the first or an element in no list.
  T* GetPrevious() const noexcept { return m_previous; }
  /// The element after this one in its list; null for the last or an element in no list.
  T* GetNext() const noexcept { return m_next; }

protected:
  MChainLinkT() noexcept = default;
  ~MChainLinkT() = default;
  MChainLinkT(MChainLinkT const&) = delete;
  MChainLinkT& operator=(MChainLinkT const&) = delete;

private:
  friend class MChainListT<T, 0>;
  T* m_previous = nullptr;
  T* m_next = nullptr;
};

template<class T>
class MChainListT<T, 0>
{
public:
  MChainListT() noexcept = default;
  MChainListT(MChainListT const&) = delete;
  MChainListT& operator=(MChainListT const&) = delete;
  /// Deletes every element.
  ~MChainListT() { Clear(0); }

  T* GetFirst() const noexcept { return m_first; }
  T* GetLast() const noexcept { return m_last; }
  int GetCount() const noexcept { return m_count; }

  /// Links an element that is in no list after the current last one and takes ownership of it.
  void Append(T* element) noexcept
  {
    Link(element)->m_previous = m_last;
    Link(element)->m_next = nullptr;
    if (m_last)
      Link(m_last)->m_next = element;
    else
      m_first = element;
    m_last = element;
    ++m_count;
  }

  /// Moves every element of other, in order, behind this list's last one, without copying or allocating; other is
  /// left empty. other must not be this list.
  void AppendAll(MChainListT& other) noexcept
  {
    if (!other.m_first)
      return;
    Link(other.m_first)->m_previous = m_last;
    if (m_last)
      Link(m_last)->m_next = other.m_first;
    else
      m_first = other.m_first;
    m_last = other.m_last;
    m_count += other.m_count;
    other.m_first = other.m_last = nullptr;
    other.m_count = 0;
  }

  /// Unlinks an element of this list (its neighbours close up, the count drops) and, unless keep is nonzero,
  /// deletes it.
  void Delete(T* element, char keep)
  {
    Unlink(element);
    if (!keep)
      delete element;
  }

  /// Empties the list: with keep nonzero only the links are broken (the elements then belong to the caller),
  /// otherwise every element is deleted, first to last.
  void Clear(char keep)
  {
    T* element = m_first;
    m_first = m_last = nullptr;
    m_count = 0;
    while (element)
    {
      T* next = Link(element)->m_next;
      Link(element)->m_previous = Link(element)->m_next = nullptr;
      if (!keep)
        delete element;
      element = next;
    }
  }

  /// Deletes every element, first to last, without breaking their links first (nothing reads them again): the
  /// fast way to empty a list that goes with its owner.
  void DeleteAll() noexcept
  {
    T* element = m_first;
    m_first = m_last = nullptr;
    m_count = 0;
    while (element)
    {
      T* next = Link(element)->m_next;
      delete element;
      element = next;
    }
  }

  /// Forgets every element without touching them: only for a caller that has already destroyed them all.
  void ForgetAll() noexcept
  {
    m_first = m_last = nullptr;
    m_count = 0;
  }

  /// Links an element that is in no list before `before` (an element of this list), or at the end when `before` is
  /// null, and takes ownership of it.
  void InsertBefore(T* element, T* before) noexcept
  {
    if (!before)
    {
      Append(element);
      return;
    }
    MChainLinkT<T>* link = Link(element);
    T* previous = Link(before)->m_previous;
    link->m_previous = previous;
    link->m_next = before;
    Link(before)->m_previous = element;
    if (previous)
      Link(previous)->m_next = element;
    else
      m_first = element;
    ++m_count;
  }

  /// The element at index (0 is the first), walking from the first; null outside 0 ... count - 1.
  T* GetAt(int index) const noexcept
  {
    if (index < 0 || index >= m_count)
      return nullptr;
    T* element = m_first;
    while (index-- > 0)
      element = Link(element)->m_next;
    return element;
  }

  /// Moves the element at index `from` so that it ends at index `to`, clamped to the list: below 1 to the front,
  /// at or past the last index to the end. Nothing when from equals to, the list holds fewer than 2 elements or
  /// `from` names no element.
  void MoveItem(int from, int to) noexcept
  {
    if (from == to || m_count < 2)
      return;
    T* element = GetAt(from);
    if (!element)
      return;
    Unlink(element);
    if (to < 1)
      InsertBefore(element, m_first);
    else
      InsertBefore(element, to < m_count ? GetAt(to) : nullptr);
  }

  /// Sorts ascending by comparator(a, b) (negative, zero or positive) with alternating forward and backward
  /// bubble passes until a pass swaps nothing. Stable: equal elements keep their order. Elements keep their
  /// identity; only the links change. Quadratic, for the short lists of settings trees.
  template<class Comparator>
  void BubbleSort(Comparator const& comparator)
  {
    if (m_count < 2)
      return;
    for (;;)
    {
      // Forward pass over positions 1 ... count - 1: a swapped pair leaves the larger element at the position just
      // compared, and the walk goes on from the one after it.
      bool swapped = false;
      T* element = Link(m_first)->m_next;
      while (element)
      {
        T* previous = Link(element)->m_previous;
        if (comparator(*previous, *element) > 0)
        {
          SwapWithNext(previous);
          swapped = true;
          element = Link(previous)->m_next;
        }
        else
          element = Link(element)->m_next;
      }
      if (!swapped)
        return;
      // Backward pass over positions count - 2 ... 0.
      swapped = false;
      element = Link(m_last)->m_previous;
      while (element)
      {
        T* next = Link(element)->m_next;
        if (comparator(*element, *next) > 0)
        {
          SwapWithNext(element);
          swapped = true;
          element = Link(next)->m_previous;
        }
        else
          element = Link(element)->m_previous;
      }
      if (!swapped)
        return;
    }
  }

  /// Unlinks an element of this list without deleting it; it then belongs to the caller.
  void Unlink(T* element) noexcept
  {
    MChainLinkT<T>* link = Link(element);
    if (link->m_previous)
      Link(link->m_previous)->m_next = link->m_next;
    else
      m_first = link->m_next;
    if (link->m_next)
      Link(link->m_next)->m_previous = link->m_previous;
    else
      m_last = link->m_previous;
    link->m_previous = link->m_next = nullptr;
    --m_count;
  }

private:
  static MChainLinkT<T>* Link(T* element) noexcept { return element; }

  // Exchanges an element with the one after it.
  void SwapWithNext(T* element) noexcept
  {
    T* next = Link(element)->m_next;
    Unlink(next);
    InsertBefore(next, element);
  }

  T* m_first = nullptr;
  T* m_last = nullptr;
  int m_count = 0;
};

/// The one link an element of an MChainListT<T, 1> carries: lists whose elements are only appended, walked forwards
/// and rarely removed (the attributes of XML items, millions in a large tree) save the backward link.
template<class T>
class MForwardLinkT
{
public:
  /// The element after this one in its list; null for the last or an element in no list.
  T const* GetNext() const noexcept { return m_next; }
  T* GetNext() noexcept { return m_next; }

protected:
  MForwardLinkT() noexcept = default;
  ~MForwardLinkT() = default;
  MForwardLinkT(MForwardLinkT const&) = delete;
  MForwardLinkT& operator=(MForwardLinkT const&) = delete;

private:
  friend class MChainListT<T, 1>;
  T* m_next = nullptr;
};

/// MChainListT<T, 1>: the singly linked form, with the same ownership, first, last and count. Appending and walking
/// forwards are as fast as in the doubly linked form; removing an element walks to the one before it.
template<class T>
class MChainListT<T, 1>
{
public:
  MChainListT() noexcept = default;
  MChainListT(MChainListT const&) = delete;
  MChainListT& operator=(MChainListT const&) = delete;
  /// Deletes every element.
  ~MChainListT() { DeleteAll(); }

  T const* GetFirst() const noexcept { return m_first; }
  T* GetFirst() noexcept { return m_first; }
  T const* GetLast() const noexcept { return m_last; }
  T* GetLast() noexcept { return m_last; }
  int GetCount() const noexcept { return m_count; }

  /// Links an element that is in no list after the current last one and takes ownership of it.
  void Append(T* element) noexcept
  {
    Link(element)->m_next = nullptr;
    if (m_last)
      Link(m_last)->m_next = element;
    else
      m_first = element;
    m_last = element;
    ++m_count;
  }

  /// Moves every element of other, in order, behind this list's last one, without copying or allocating; other is
  /// left empty. other must not be this list.
  void AppendAll(MChainListT& other) noexcept
  {
    if (!other.m_first)
      return;
    if (m_last)
      Link(m_last)->m_next = other.m_first;
    else
      m_first = other.m_first;
    m_last = other.m_last;
    m_count += other.m_count;
    other.m_first = other.m_last = nullptr;
    other.m_count = 0;
  }

  /// Unlinks an element of this list (walking to the one before it) and, unless keep is nonzero, deletes it.
  void Delete(T* element, char keep)
  {
    Unlink(element);
    if (!keep)
      delete element;
  }

  /// Empties the list: with keep nonzero only the links are broken (the elements then belong to the caller),
  /// otherwise every element is deleted, first to last.
  void Clear(char keep)
  {
    if (!keep)
    {
      DeleteAll();
      return;
    }
    T* element = m_first;
    m_first = m_last = nullptr;
    m_count = 0;
    while (element)
    {
      T* next = Link(element)->m_next;
      Link(element)->m_next = nullptr;
      element = next;
    }
  }

  /// Deletes every element, first to last, without breaking their links first (nothing reads them again).
  void DeleteAll() noexcept
  {
    T* element = m_first;
    m_first = m_last = nullptr;
    m_count = 0;
    while (element)
    {
      T* next = Link(element)->m_next;
      delete element;
      element = next;
    }
  }

  /// Forgets every element without touching them: the caller has taken the first one and destroys them all.
  void ForgetAll() noexcept
  {
    m_first = m_last = nullptr;
    m_count = 0;
  }

  /// Unlinks an element of this list without deleting it; it then belongs to the caller. Nothing when the element
  /// is not in this list.
  void Unlink(T* element) noexcept
  {
    T* previous = nullptr;
    T* at = m_first;
    while (at && at != element)
    {
      previous = at;
      at = Link(at)->m_next;
    }
    if (!at)
      return;
    T* next = Link(element)->m_next;
    if (previous)
      Link(previous)->m_next = next;
    else
      m_first = next;
    if (m_last == element)
      m_last = previous;
    Link(element)->m_next = nullptr;
    --m_count;
  }

private:
  static MForwardLinkT<T>* Link(T* element) noexcept { return element; }

  T* m_first = nullptr;
  T* m_last = nullptr;
  int m_count = 0;
};
