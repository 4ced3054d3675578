#pragma once

// MListT: the dynamic list of the framework, over four kinds of items:
//   MItemType::Value         plain values, copied as bytes, nothing to do on removal   MStaticList<T, N>
//   MItemType::Object        objects constructed in place, destroyed on removal         MStaticListC<T, N>
//   MItemType::OwnedPointer  pointers to heap objects the list owns (deep-copied,       MList<T, N>
//                            deleted through their virtual destructor on removal)
//   MItemType::Pointer       pointers the list does not own                              MPointerList<T, N>
//
// Storage: null while the capacity is 0, the list's own inline part of N items while the capacity is 1 to N, a
// malloc'ed block above that. Capacities follow the rounded capacity: n itself up to max(N, 2), else the next power
// of two, so appending costs amortised constant time.
//
// Items move as raw bytes when the storage grows or shrinks, when items shift and while sorting: no constructor or
// destructor runs. Value and object items must therefore be relocatable (kernel/containers/MRelocatable.h); the list
// refuses other types at compile time. A list with an inline part points into itself; it is relocatable because it
// repairs itself (RepairAfterMove), which every list holding such lists calls after each move.
//
// Errors: Delete and DeleteFast throw MException "Index out of range." (code 0) and change nothing; other
// operations clamp their indexes. Exhausted memory throws std::bad_alloc and leaves the list as it was.
// Threads: no locks; one list is used by one thread at a time. Operations that grow the storage allocate.

#include "kernel/containers/MAlgorithms.h"
#include "kernel/containers/MRelocatable.h"

#include <bit>
#include <climits>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace MItemType
{
  /// What a list's storage holds and what it does when items are copied and removed.
  enum Enum : int
  {
    Value = 0,
    Object = 1,
    OwnedPointer = 2,
    Pointer = 3
  };
} // namespace MItemType

namespace MListDetail
{
  /// Throws MException "Index out of range." (code 0).
  [[noreturn]] void ThrowIndexOutOfRange();

  /// malloc or realloc to bytes; throws std::bad_alloc (block unchanged) when the memory cannot be had.
  void* Reallocate(void* block, std::size_t bytes);

  /// Bytes for count items of size itemSize; throws std::bad_alloc when that does not fit a size_t.
  inline std::size_t BytesFor(long long count, std::size_t itemSize)
  {
    if (count < 0 || std::size_t(count) > SIZE_MAX / itemSize)
      throw std::bad_alloc();
    return std::size_t(count) * itemSize;
  }

  /// The rounded capacity for a wanted count n with an inline part of inlineCount items: n itself up to
  /// max(inlineCount, 2), above that the smallest power of two not below n (0 for n below 1).
  inline int RoundedCapacity(int n, int inlineCount)
  {
    int small = inlineCount > 2 ? inlineCount : 2;
    if (n <= small)
      return n < 0 ? 0 : n;
    if (n > (1 << 30))
      throw std::bad_alloc();
    return int(std::bit_ceil(unsigned(n)));
  }

  /// The item comparison: a Compare member when the type has one (strings, wrapped numbers, list items, keys),
  /// otherwise the order of plain numbers and pointers. Negative, 0 or positive.
  template<class A, class B>
  concept HasCompare = requires(A const& a, B const& b)
  {
    int(a.Compare(b));
  };

  template<class A, class B>
  concept HasLess = requires(A const& a, B const& b)
  {
    bool(a < b);
  };

  template<class A, class B>
  int CompareItems(A const& a, B const& b)
  {
    if constexpr (HasCompare<A, B>)
      return int(a.Compare(b));
    else
    {
      static_assert(HasLess<A, B>, "the item type needs a Compare member to be compared");
      return (b < a) - (a < b);
    }
  }

  template<class S, int N>
  struct InlinePart
  {
    alignas(S) unsigned char Bytes[sizeof(S) * N];
    S* Items() noexcept { return reinterpret_cast<S*>(Bytes); }
  };

  template<class S>
  struct InlinePart<S, 0>
  {
    S* Items() noexcept { return nullptr; }
  };

  /// The address of an item as raw memory (items may be volatile).
  template<class S>
  inline void* Raw(S* p) noexcept
  {
    return const_cast<void*>(static_cast<void const volatile*>(p));
  }
  template<class S>
  inline void const* Raw(S const* p) noexcept
  {
    return const_cast<void const*>(static_cast<void const volatile*>(p));
  }
} // namespace MListDetail

/// Item types a list of the kind can hold: anything behind a pointer; plain, trivially copyable data as values;
/// relocatable objects in place.
template<class T, MItemType::Enum Kind>
concept MListItemType = Kind == MItemType::OwnedPointer || Kind == MItemType::Pointer ||
                        (Kind == MItemType::Value && std::is_trivially_copyable_v<T>) ||
                        (Kind == MItemType::Object && !std::is_const_v<T> && !std::is_volatile_v<T> &&
                         MIsRelocatable<T>);

/// The dynamic list: item type T, item kind, Flag (1 for value lists, 0 for the others; it changes nothing) and an
/// inline part of N items. See the top of this file.
template<class T, MItemType::Enum Kind, int Flag, int N>
requires MListItemType<T, Kind> &&(N >= 0) class MListT
{
public:
  /// The item type.
  using Type = T;
  /// What one slot of the storage holds: the item itself, or a pointer to it for the two pointer kinds.
  using Stored = std::conditional_t<Kind == MItemType::OwnedPointer || Kind == MItemType::Pointer, T*, T>;
  /// What the adding members take: a slot's contents (for volatile values, a plain copy).
  using Argument = std::remove_cv_t<Stored>;
  static constexpr MItemType::Enum ItemKind = Kind;
  static constexpr int InlineCount = N;
  /// A list may itself be moved as raw bytes; with an inline part it must be repaired afterwards.
  static constexpr bool Relocatable = true;

  // ---- Comparators (negative: the first operand sorts before the second; 0 equal; positive after) -------------

  /// The item type's own comparison (a Compare member, or the order of plain numbers and pointers). Pointer kinds
  /// compare the objects pointed at.
  struct ComparatorMethod
  {
    int operator()(Type const& a, Type const& b) const { return MListDetail::CompareItems(a, b); }
  };

  /// A caller's comparison function.
  struct ComparatorUserFunction
  {
    using Function = int (*)(Type const&, Type const&);
    Function Compare;
    explicit ComparatorUserFunction(Function compare) noexcept : Compare(compare) {}
    int operator()(Type const& a, Type const& b) const { return Compare(a, b); }
  };

  /// The item at a position of a list against a given item, by the item type's comparison (sorted insertion and
  /// the position search).
  class ComparatorMethodWithIndex
  {
  public:
    explicit ComparatorMethodWithIndex(MListT const& list) noexcept : m_list(list) {}
    int operator()(int index, Type const& item) const { return MListDetail::CompareItems(m_list.GetItem(index), item); }

  private:
    MListT const& m_list;
  };

  /// The item at a position of a list against a key of another type, by the item type's comparison with that key
  /// (its Compare(key) member).
  template<class Key>
  class KeyComparatorMethod
  {
  public:
    explicit KeyComparatorMethod(MListT const& list) noexcept : m_list(list) {}
    int operator()(int index, Key const& key) const { return MListDetail::CompareItems(m_list.GetItem(index), key); }

  private:
    MListT const& m_list;
  };

  // ---- Lifetime ------------------------------------------------------------------------------------------------

  /// An empty list: no storage, capacity 0, count 0 (all-zero bytes are the same valid empty list).
  constexpr MListT() noexcept : m_items(nullptr), m_capacity(0), m_count(0) {}

  /// Storage for the rounded capacity of other's count, then each item copied as the kind says (owned objects are
  /// deep-copied). Allocates.
  MListT(MListT const& other) : MListT()
  {
    AllocateSpecific(MListDetail::RoundedCapacity(other.m_count, N));
    CopyItemsFrom(other);
  }

  /// Takes over other's items; other is left empty with no storage.
  MListT(MListT&& other) noexcept : MListT() { Steal(other); }

  /// Destroys every item as the kind says and frees the heap block.
  ~MListT() { Clear(false, true); }

  /// Destroys the own items, then copies other's items (storage resized to exactly the rounded capacity of their
  /// count when it differs). Assigning a list to itself changes nothing.
  MListT& operator=(MListT const& other)
  {
    if (this != &other)
    {
      DestroyItems(0, m_count);
      m_count = 0;
      int wanted = MListDetail::RoundedCapacity(other.m_count, N);
      if (m_capacity != wanted)
        AllocateSpecific(wanted);
      CopyItemsFrom(other);
    }
    return *this;
  }

  /// Destroys the own items and takes over other's; other is left empty with no storage.
  MListT& operator=(MListT&& other) noexcept
  {
    if (this != &other)
    {
      Clear(false, true);
      Steal(other);
    }
    return *this;
  }

  /// After this list was moved as raw bytes: points the storage back at the own inline part when it is used.
  void RepairAfterMove() noexcept requires(N > 0)
  {
    if (m_capacity >= 1 && m_capacity <= N)
      m_items = m_inline.Items();
  }

  // ---- Access --------------------------------------------------------------------------------------------------

  /// Number of items.
  int GetCount() const noexcept { return m_count; }
  /// True when the list holds no item.
  bool IsEmpty() const noexcept { return m_count == 0; }
  /// Number of items the storage holds.
  int GetCapacity() const noexcept { return m_capacity; }
  /// True while the items live in the inline part (capacity 1 to N).
  bool UsesInlinePart() const noexcept { return m_capacity >= 1 && m_capacity <= N; }
  /// The slot at index (the item, or its pointer for the pointer kinds); index must be 0 to count - 1.
  Stored& operator[](int index) noexcept { return m_items[index]; }
  Stored const& operator[](int index) const noexcept { return m_items[index]; }
  /// The item at index (pointer kinds: the object pointed at, which must exist).
  Type& GetItem(int index) noexcept
  {
    if constexpr (IsPointerKind)
      return *m_items[index];
    else
      return m_items[index];
  }
  Type const& GetItem(int index) const noexcept
  {
    if constexpr (IsPointerKind)
      return *m_items[index];
    else
      return m_items[index];
  }
  /// The storage: count slots (null when there is none).
  Stored* GetData() noexcept { return m_items; }
  Stored const* GetData() const noexcept { return m_items; }
  Stored* begin() noexcept { return m_items; }
  Stored* end() noexcept { return m_items + m_count; }
  Stored const* begin() const noexcept { return m_items; }
  Stored const* end() const noexcept { return m_items + m_count; }

  // ---- Storage -------------------------------------------------------------------------------------------------

  /// Storage for exactly n items (n below 0 counts as 0): none for 0, the inline part for 1 to N, a heap block
  /// above. Items beyond n are destroyed first, so the count never exceeds the capacity.
  void AllocateSpecific(int n)
  {
    if (n < 0)
      n = 0;
    if (n < m_count)
    {
      DestroyItems(n, m_count);
      m_count = n;
    }
    if (n == m_capacity)
      return;
    if (n == 0)
    {
      if (OnHeap())
        std::free(Raw(m_items));
      m_items = nullptr;
      m_capacity = 0;
    }
    else if (N > 0 && n <= N) // compiled out for lists without an inline part (n > 0 here)
    {
      Stored* target = m_inline.Items();
      if (OnHeap())
      {
        std::memcpy(Raw(target), Raw(m_items), sizeof(Stored) * std::size_t(m_count));
        std::free(Raw(m_items));
      }
      m_items = target;
      m_capacity = n;
      MRepairAfterMove(m_items, m_count);
    }
    else
    {
      std::size_t bytes = MListDetail::BytesFor(n, sizeof(Stored));
      if (m_capacity >= 1 && m_capacity <= N)
      {
        void* block = MListDetail::Reallocate(nullptr, bytes);
        std::memcpy(block, Raw(m_items), sizeof(Stored) * std::size_t(m_count));
        m_items = static_cast<Stored*>(block);
      }
      else
        m_items = static_cast<Stored*>(MListDetail::Reallocate(OnHeap() ? Raw(m_items) : nullptr, bytes));
      m_capacity = n;
      MRepairAfterMove(m_items, m_count);
    }
  }

  /// Grows the storage to the rounded capacity of n when it is smaller; never shrinks.
  void AllocateUp(int n)
  {
    int wanted = MListDetail::RoundedCapacity(n, N);
    if (m_capacity < wanted)
      AllocateSpecific(wanted);
  }

  /// Sets the storage to exactly the rounded capacity of the count when it differs (grows or shrinks).
  void AllocateUpOrDown()
  {
    int wanted = MListDetail::RoundedCapacity(m_count, N);
    if (m_capacity != wanted)
      AllocateSpecific(wanted);
  }

  // ---- Adding --------------------------------------------------------------------------------------------------

  /// Appends an item (values copied, objects copy-constructed in place, pointers stored unchanged: an owning list
  /// takes over the object) and returns its slot. Grows to the rounded capacity of count + 1 when needed.
  Stored& Add(Argument const& item)
  {
    int index = Insert(m_count, item); // before m_items is read: the insertion may move the storage
    return m_items[index];
  }
  /// Appends an object by moving it in.
  Stored& Add(Stored&& item) requires(Kind == MItemType::Object)
  {
    int index = Insert(m_count, std::move(item));
    return m_items[index];
  }

  /// Appends a value or pointer into the storage's room without Add's growth to the rounded capacity, so a list
  /// whose room was reserved exactly keeps its block; without room, as Add.
  Stored& AddInRoom(Argument const& item) requires(Kind != MItemType::Object)
  {
    if (m_count < m_capacity) [[likely]]
    {
      // No growth: the item may be one of the list's own.
      std::memcpy(Raw(m_items + m_count), Raw(&item), sizeof(Stored));
      return m_items[m_count++];
    }
    return Add(item);
  }

  /// Appends a new item and returns it: objects default-constructed, pointers null, values left as the storage
  /// holds them (the caller writes them).
  Stored* AddEmpty()
  {
    Stored* slot = OpenGap(m_count);
    if constexpr (Kind == MItemType::Object)
    {
      try
      {
        ::new (Raw(slot)) T();
      }
      catch (...)
      {
        CloseOpenGap(m_count);
        throw;
      }
    }
    else if constexpr (IsPointerKind)
      *slot = nullptr;
    ++m_count;
    return slot;
  }

  /// AllocateUp(count + n), then n copies of value appended; n below 1 changes nothing.
  void AddMultiple(int n, Argument const& value)
  {
    if (n < 1)
      return;
    if (n > INT_MAX - m_count)
      throw std::bad_alloc();
    if (IsOwnItem(value))
    {
      Argument copy(value);
      AddMultiple(n, copy);
      return;
    }
    AllocateUp(m_count + n);
    for (int i = 0; i < n; ++i)
      Insert(m_count, value);
  }

  /// Inserts an item at index, clamped to 0 ... count; the items from there on move up one place. Returns the
  /// index used.
  int Insert(int index, Argument const& item)
  {
    if (IsOwnItem(item))
    {
      Argument copy(item); // the storage may move while it grows
      return Insert(index, std::move(copy));
    }
    index = ClampInsertIndex(index);
    Stored* slot = OpenGap(index);
    ConstructIn(slot, item, index);
    ++m_count;
    return index;
  }

  /// Inserts an object by moving it in.
  int Insert(int index, Stored&& item) requires(Kind == MItemType::Object)
  {
    if (IsOwnItem(item))
    {
      Stored copy(std::move(item));
      return Insert(index, std::move(copy));
    }
    index = ClampInsertIndex(index);
    Stored* slot = OpenGap(index);
    try
    {
      ::new (Raw(slot)) T(std::move(item));
    }
    catch (...)
    {
      CloseOpenGap(index);
      throw;
    }
    ++m_count;
    return index;
  }

  /// Inserts an item at its sorted place by the item type's comparison (see the comparator overload).
  int InsertSorted(Argument const& item) { return InsertSorted(item, ComparatorMethodWithIndex(*this)); }
  int InsertSorted(Stored&& item) requires(Kind == MItemType::Object)
  {
    return InsertSorted(std::move(item), ComparatorMethodWithIndex(*this));
  }

  /// Inserts an item so that the list stays in ascending order; comparator(index, item) compares the item at index
  /// with the new one. Up to 7 items the new one goes before the first item not below it (before equal items);
  /// above 7 it goes to the end when the last item is not above it, otherwise to the place the position search
  /// (after set) gives. Returns the index used.
  template<class Comparator>
  int InsertSorted(Argument const& item, Comparator const& comparator)
  {
    return Insert(SortedPosition(ItemOf(item), comparator), item);
  }
  template<class Comparator>
  int InsertSorted(Stored&& item, Comparator const& comparator) requires(Kind == MItemType::Object)
  {
    int index = SortedPosition(item, comparator);
    return Insert(index, std::move(item));
  }

  // ---- Removing ------------------------------------------------------------------------------------------------

  /// Removes the item at index: destroyed as the kind says unless keep is set; later items move down one place;
  /// with shrink, AllocateUpOrDown. Throws MException "Index out of range." for an index outside 0 ... count - 1.
  void Delete(int index, bool keep = false, bool shrink = false)
  {
    if (index < 0 || index >= m_count)
      MListDetail::ThrowIndexOutOfRange();
    if (!keep)
      DestroyItems(index, index + 1);
    CloseGap(index, m_count);
    --m_count;
    if (shrink)
      AllocateUpOrDown();
  }

  /// As Delete, but the last item moves into the gap (the order is not kept).
  void DeleteFast(int index, bool keep = false, bool shrink = false)
  {
    if (index < 0 || index >= m_count)
      MListDetail::ThrowIndexOutOfRange();
    if (!keep)
      DestroyItems(index, index + 1);
    --m_count;
    if (index != m_count)
    {
      std::memcpy(Raw(m_items + index), Raw(m_items + m_count), sizeof(Stored));
      MRepairAfterMove(m_items + index, 1);
    }
    if (shrink)
      AllocateUpOrDown();
  }

  /// Removes the items first to last inclusive (last clamped to count - 1); nothing when first is below 0 or last
  /// below first. With shrink, AllocateUpOrDown.
  void DeleteRange(int first, int last, bool keep = false, bool shrink = false)
  {
    if (m_count <= 0 || first < 0)
      return;
    if (last > m_count - 1)
      last = m_count - 1;
    if (last < first)
      return;
    if (!keep)
      DestroyItems(first, last + 1);
    int removed = last - first + 1;
    std::memmove(Raw(m_items + first), Raw(m_items + last + 1), sizeof(Stored) * std::size_t(m_count - last - 1));
    m_count -= removed;
    MRepairAfterMove(m_items + first, m_count - first);
    if (shrink)
      AllocateUpOrDown();
  }

  /// Removes the items from max(index, 0) on (destroyed unless keep) and then AllocateUpOrDown; nothing at all when
  /// index is above the count.
  void DeleteAllFrom(int index, bool keep = false)
  {
    if (index > m_count)
      return;
    if (index < 0)
      index = 0;
    if (!keep)
      DestroyItems(index, m_count);
    m_count = index;
    AllocateUpOrDown();
  }

  /// Removes every item: destroyed as the kind says unless keep is set (an owning list then only forgets its
  /// objects); with release the heap block is freed and the capacity becomes 0, otherwise storage and capacity stay.
  void Clear(bool keep = false, bool release = true) noexcept
  {
    if (m_capacity > 0)
    {
      if (!keep)
        DestroyItems(0, m_count);
      if (release)
      {
        if (OnHeap())
          std::free(Raw(m_items));
        m_items = nullptr;
        m_capacity = 0;
      }
    }
    m_count = 0;
  }

  /// Appends this list's items to target and leaves this list empty without storage. An empty target takes over
  /// the storage itself; otherwise its storage is set to exactly both counts and the items are moved over.
  void MoveTo(MListT& target) requires(N == 0)
  {
    if (&target == this)
      return;
    if (target.m_count == 0)
    {
      target.Clear(false, true);
      target.Steal(*this);
      return;
    }
    if (m_count > INT_MAX - target.m_count)
      throw std::bad_alloc();
    target.AllocateSpecific(target.m_count + m_count);
    std::memcpy(Raw(target.m_items + target.m_count), Raw(m_items), sizeof(Stored) * std::size_t(m_count));
    target.m_count += m_count;
    Clear(true, true);
  }

  // ---- Searching and sorting -----------------------------------------------------------------------------------

  /// The index of the first item whose comparison with key gives 0, or -1.
  template<class Key>
  int Search(Key const& key) const
  {
    for (int i = 0; i < m_count; ++i)
      if (MListDetail::CompareItems(GetItem(i), key) == 0)
        return i;
    return -1;
  }

  /// Stable bottom-up merge sort by comparator(a, b) over the items (pointer kinds: the objects). Items move as
  /// raw bytes; the scratch area lies on the stack below 204,800 bytes and is allocated above. When the comparator
  /// throws, the list holds all its items in some order and the exception passes on.
  template<class Comparator>
  requires std::invocable<Comparator const&, Type const&, Type const&>
  void MergeSort(Comparator const& comparator)
  {
    if (m_count <= 1)
      return;
    constexpr std::size_t StackBytes = 204800;
    alignas(ScratchAlignment) unsigned char stackArea[StackBytes];
    std::size_t bytes = MListDetail::BytesFor(m_count, sizeof(Stored));
    if (bytes < StackBytes)
    {
      MergeSortWith(comparator, static_cast<void*>(stackArea));
      return;
    }
    void* scratch = MListDetail::Reallocate(nullptr, bytes);
    try
    {
      MergeSortWith(comparator, scratch);
    }
    catch (...)
    {
      std::free(scratch);
      throw;
    }
    std::free(scratch);
  }

  /// The scratch alignment MergeSort needs of a caller's area.
  static constexpr std::size_t ScratchAlignment =
      alignof(Stored) > alignof(std::max_align_t) ? alignof(Stored) : alignof(std::max_align_t);
  /// The scratch bytes MergeSort needs for the current items.
  std::size_t GetSortScratchBytes() const { return MListDetail::BytesFor(m_count, sizeof(Stored)); }

  /// MergeSort over the caller's scratch area of at least GetSortScratchBytes() bytes, aligned to
  /// ScratchAlignment; allocates nothing. Same result as MergeSort.
  template<class Comparator>
  requires std::invocable<Comparator const&, Type const&, Type const&>
  void MergeSortWith(Comparator const& comparator, void* scratchArea)
  {
    if (m_count <= 1)
      return;
    long long const count = m_count;
    std::size_t bytes = MListDetail::BytesFor(count, sizeof(Stored));
    Stored* const original = m_items;
    Stored* const scratch = static_cast<Stored*>(scratchArea);
    Stored* from = original;
    Stored* to = scratch;
    auto finish = [&]() noexcept
    {
      // The source area of the pass holds every item exactly once.
      if (from != original)
      {
        std::memcpy(Raw(original), Raw(from), bytes);
        MRepairAfterMove(original, count);
      }
      m_items = original;
    };
    try
    {
      long long width = 1;
      if constexpr (!MNeedsRepairAfterMove<Stored>)
      {
        // Short runs first, sorted in place by insertion, then merged from that width: three merge passes fewer.
        // An item moves before another only when it compares greater, so equal items keep their order.
        constexpr long long Run = 8;
        for (long long start = 0; start < count; start += Run)
          InsertionSortRun(comparator, from, start, start + Run < count ? start + Run : count);
        width = Run;
      }
      for (; width < count; width *= 2)
      {
        for (long long start = 0; start < count; start += 2 * width)
        {
          long long middle = start + width < count ? start + width : count;
          long long end = start + 2 * width < count ? start + 2 * width : count;
          long long left = start;
          long long right = middle;
          long long out = start;
          // Ties take the left item, which keeps equal items in order.
          while (left < middle && right < end)
          {
            if (comparator(ItemOf(from[left]), ItemOf(from[right])) > 0)
              std::memcpy(Raw(to + out++), Raw(from + right++), sizeof(Stored));
            else
              std::memcpy(Raw(to + out++), Raw(from + left++), sizeof(Stored));
          }
          if (left < middle)
            std::memcpy(Raw(to + out), Raw(from + left), sizeof(Stored) * std::size_t(middle - left));
          else if (right < end)
            std::memcpy(Raw(to + out), Raw(from + right), sizeof(Stored) * std::size_t(end - right));
        }
        MRepairAfterMove(to, count);
        std::swap(from, to);
        m_items = from;
      }
    }
    catch (...)
    {
      finish();
      throw;
    }
    finish();
  }

  // Sorts items[begin, end) in place by stable insertion. When the comparator throws, the held item goes back into
  // the gap, so the list still holds every item once.
  template<class Comparator>
  static void InsertionSortRun(Comparator const& comparator, Stored* items, long long begin, long long end)
  {
    for (long long i = begin + 1; i < end; ++i)
    {
      if (!(comparator(ItemOf(items[i - 1]), ItemOf(items[i])) > 0))
        continue;
      alignas(Stored) unsigned char held[sizeof(Stored)];
      std::memcpy(held, Raw(items + i), sizeof(Stored));
      Stored const& item = *std::launder(reinterpret_cast<Stored const*>(held));
      long long j = i;
      try
      {
        do
        {
          std::memcpy(Raw(items + j), Raw(items + j - 1), sizeof(Stored));
          --j;
        } while (j > begin && comparator(ItemOf(items[j - 1]), ItemOf(item)) > 0);
      }
      catch (...)
      {
        std::memcpy(Raw(items + j), held, sizeof(Stored));
        throw;
      }
      std::memcpy(Raw(items + j), held, sizeof(Stored));
    }
  }

  /// MergeSort with the item type's own comparison.
  void MergeSort() { MergeSort(ComparatorMethod()); }

  // ---- Operations of the named forms ---------------------------------------------------------------------------

  /// Value lists: nothing when n equals the count; growing: AllocateUp(n) and the new values set to zero;
  /// shrinking: the count becomes max(n, 0) and AllocateUpOrDown.
  void SetCountZeroIfChanged(int n) requires(Kind == MItemType::Value)
  {
    if (n == m_count)
      return;
    if (n > m_count)
    {
      AllocateUp(n);
      std::memset(Raw(m_items + m_count), 0, sizeof(Stored) * std::size_t(n - m_count));
      m_count = n;
    }
    else
    {
      m_count = n < 0 ? 0 : n;
      AllocateUpOrDown();
    }
  }

  /// Owning lists: growing appends default-constructed objects one at a time; shrinking, only when deleteSurplus
  /// is set, deletes the objects from n on.
  void SetCount(int n, bool deleteSurplus) requires(Kind == MItemType::OwnedPointer)
  {
    while (m_count < n)
    {
      T* object = new T();
      try
      {
        Add(object);
      }
      catch (...)
      {
        delete object;
        throw;
      }
    }
    if (n < m_count && deleteSurplus)
      DeleteAllFrom(n);
  }

protected:
  static constexpr bool IsPointerKind = Kind == MItemType::OwnedPointer || Kind == MItemType::Pointer;

  bool OnHeap() const noexcept { return m_capacity > N; }

  static void* Raw(Stored* p) noexcept { return MListDetail::Raw(p); }
  static void const* Raw(Stored const* p) noexcept { return MListDetail::Raw(p); }

  static Type const& ItemOf(Stored const& slot) noexcept
  {
    if constexpr (IsPointerKind)
      return *slot;
    else
      return slot;
  }

  /// True when item lies in this list's own storage (it would move while the storage grows).
  bool IsOwnItem(Argument const& item) const noexcept
  {
    auto p = reinterpret_cast<std::uintptr_t>(Raw(&item));
    auto begin = reinterpret_cast<std::uintptr_t>(Raw(m_items));
    return m_count > 0 && p >= begin && p < begin + sizeof(Stored) * std::size_t(m_count);
  }

  int ClampInsertIndex(int index) const noexcept { return index < 0 ? 0 : (index > m_count ? m_count : index); }

  /// Grows for one more item and moves the items from index on up one place; returns the raw slot at index. The
  /// count is unchanged.
  Stored* OpenGap(int index)
  {
    if (m_count == INT_MAX)
      throw std::bad_alloc();
    int wanted = MListDetail::RoundedCapacity(m_count + 1, N);
    if (m_capacity < wanted)
      AllocateSpecific(wanted);
    if (index < m_count)
    {
      std::memmove(Raw(m_items + index + 1), Raw(m_items + index), sizeof(Stored) * std::size_t(m_count - index));
      MRepairAfterMove(m_items + index + 1, m_count - index);
    }
    return m_items + index;
  }

  /// Moves the items behind index, up to the end of the used slots, down one place over the slot at index.
  void CloseGap(int index, int used) noexcept
  {
    if (index + 1 < used)
    {
      std::memmove(Raw(m_items + index), Raw(m_items + index + 1), sizeof(Stored) * std::size_t(used - index - 1));
      MRepairAfterMove(m_items + index, used - index - 1);
    }
  }

  /// Undoes OpenGap(index) after the item could not be constructed.
  void CloseOpenGap(int index) noexcept { CloseGap(index, m_count + 1); }

  /// Copies item into the raw slot at index of an open gap as the kind says; closes the gap when that throws.
  void ConstructIn(Stored* slot, Argument const& item, int index)
  {
    if constexpr (Kind == MItemType::Object)
    {
      try
      {
        ::new (Raw(slot)) T(item);
      }
      catch (...)
      {
        CloseOpenGap(index);
        throw;
      }
    }
    else
      std::memcpy(Raw(slot), Raw(&item), sizeof(Stored));
  }

  static void CopyOne(Stored* slot, Stored const& from)
  {
    if constexpr (Kind == MItemType::Object)
      ::new (Raw(slot)) T(from);
    else if constexpr (Kind == MItemType::OwnedPointer)
      *slot = from ? new T(*from) : nullptr;
    else
      std::memcpy(Raw(slot), Raw(&from), sizeof(Stored));
  }

  /// Appends copies of other's items to an empty list whose capacity suffices; on a failing copy the copies made so
  /// far are destroyed and the exception passes on.
  void CopyItemsFrom(MListT const& other)
  {
    try
    {
      for (int i = 0; i < other.m_count; ++i)
      {
        CopyOne(m_items + m_count, other.m_items[i]);
        ++m_count;
      }
    }
    catch (...)
    {
      Clear(false, true);
      throw;
    }
  }

  void DestroyItems(int from, int to) noexcept
  {
    if constexpr (Kind == MItemType::Object)
    {
      for (int i = from; i < to; ++i)
        m_items[i].~T();
    }
    else if constexpr (Kind == MItemType::OwnedPointer)
    {
      for (int i = from; i < to; ++i)
        if (m_items[i])
        {
          delete m_items[i];
          m_items[i] = nullptr;
        }
    }
  }

  void Steal(MListT& other) noexcept
  {
    if (other.m_capacity >= 1 && other.m_capacity <= N)
    {
      std::memcpy(Raw(m_inline.Items()), Raw(other.m_items), sizeof(Stored) * std::size_t(other.m_count));
      m_items = m_inline.Items();
      MRepairAfterMove(m_items, other.m_count);
    }
    else
      m_items = other.m_items;
    m_capacity = other.m_capacity;
    m_count = other.m_count;
    other.m_items = nullptr;
    other.m_capacity = 0;
    other.m_count = 0;
  }

  template<class Comparator>
  int SortedPosition(Type const& item, Comparator const& comparator) const
  {
    if (m_count <= 7)
    {
      for (int i = 0; i < m_count; ++i)
        if (comparator(i, item) >= 0)
          return i;
      return m_count;
    }
    return MAlgorithms::BinarySearchForInsert(0, m_count - 1, comparator, item);
  }

  Stored* m_items;
  int m_capacity;
  int m_count;
  [[no_unique_address]] MListDetail::InlinePart<Stored, N> m_inline;
};

/// A list of plain values with an inline part of N values.
template<class T, int N = 0>
using MStaticList = MListT<T, MItemType::Value, 1, N>;
/// A list of objects held in place with an inline part of N objects.
template<class T, int N = 0>
using MStaticListC = MListT<T, MItemType::Object, 0, N>;
/// A list of owned objects (deleted with the list).
template<class T, int N = 0>
using MList = MListT<T, MItemType::OwnedPointer, 0, N>;
/// A list of pointers the list does not own.
template<class T, int N = 0>
using MPointerList = MListT<T, MItemType::Pointer, 0, N>;
