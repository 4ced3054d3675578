#pragma once

// MXmlItem: the framework's in-memory document. Every setting, preset, style sheet, resource index and host state
// chunk is held as a tree of items: an item has a name, one value (MVariant), an ordered list of attributes (name
// and value pairs) and an ordered list of sub-items, and owns both lists. Items and attributes come from the
// thread-cached pools of MGlobalsInstance, because trees are built and thrown away at every store, load and undo
// step.
//
// Names: sub-item names match with the kernel's string equality (A to Z in any case, letters with diacritics as
// their base letters: "Preset" finds "preset"); attribute names match as MStringAndHashT<24> keys (hash first,
// A to Z in any case). Lists keep insertion order, every lookup scans from the first entry and the first match wins.
// Each name is a shared node (MSharedName.h): items and attributes of one name, from one load, one thread's
// building or a copy, hold one copy of it; renaming an item changes only that item.
//
// Lookups that test and then read use a one-entry cache on the item: HasAttribute then GetAttribute(), HasSubItem
// then GetSubItem(). Deleting the cached entry resets its cache.
//
// Threads: items have no lock; a tree is used by one thread at a time, and since lookups write the caches even
// read-only use from two threads needs the caller's lock. The pools keep a free list per thread, so items may be
// made and destroyed on any thread without a lock. Trees allocate: not for the audio thread.

#include "data/buffers/MDataGlobals.h"
#include "data/buffers/MDataLimits.h"
#include "data/xml/MChainList.h"
#include "data/xml/MSharedName.h"
#include "data/xml/MVariant.h"
#include "kernel/containers/MHashMap.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringAndHash.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class MBuffer;
class MEscapeConvertor;
class MKeywordFilter;
class MStream;
class MStreamTextWriter;
class MStreamWriter;
class MXmlItem;

/// An attribute of an item: a name with its cached hash and a value. Objects come from the attribute pool; the name
/// is a shared node (MSharedName.h), so attributes of one name, in one tree or in its copies, hold one copy of it.
class MAttribute : public MForwardLinkT<MAttribute>
{
public:
  /// The name with its hash, and a copy of the value. The name's node is the one this thread made last for that
  /// name when it is still in the thread's few slots, else a new one. Allocates a new node and a buffer value.
  MAttribute(MStringAndHashT<24> const& name, MVariant const& value);
  /// Takes the value over; the name as above.
  MAttribute(MStringAndHashT<24> const& name, MVariant&& value);
  /// Shares the name's node, and a copy of the value. Allocates only for a buffer value.
  MAttribute(MAttributeName const& name, MVariant const& value);
  /// Shares the name's node and takes the value over.
  MAttribute(MAttributeName const& name, MVariant&& value) noexcept;
  /// Shares the name's node, with the empty text as value, for a reader to fill in place.
  explicit MAttribute(MAttributeName const& name) noexcept : m_name(name) { KeepHash(); }

  MStringAndHashT<24> const& GetName() const noexcept { return m_name.Get(); }
  /// The name's hash (GetName().GetHash()), kept in the attribute itself: lookups scan attributes comparing it
  /// without reaching each name's node.
  unsigned GetNameHash() const noexcept { return m_value.m_ownerTag; }
  /// The name's shared node, for another attribute of the same name to share.
  MAttributeName const& GetSharedName() const noexcept { return m_name; }
  MVariant const& GetValue() const noexcept { return m_value; }
  MVariant& GetValue() noexcept { return m_value; }

  /// Whether ending the attribute may release something: a counted name node, a text in a heap block or a buffer.
  /// Permanent names, numbers and texts held inline or as literals end without a write anywhere.
  bool MayOwnStorage() const noexcept
  {
    unsigned type = m_value.m_type;
    bool heapText = type == MVariant::String && m_value.m_text.GetMode() == MStringT<24>::Heap;
    return !m_name.IsPermanent() | (type == MVariant::Buffer) | heapText;
  }

  /// Fetches into the cache what ending the attribute reads besides the attribute itself: its name's node and its
  /// text's heap block or its buffer object.
  void PrefetchStorage() const noexcept
  {
    __builtin_prefetch(&m_name.Get());
    if (m_value.m_type == MVariant::String)
    {
      if (m_value.m_text.GetMode() == MStringT<24>::Heap)
        __builtin_prefetch(static_cast<char const*>(m_value.m_text.GetView().Data) - sizeof(MStringDetail::BlockHeader));
    }
    else if (m_value.m_type == MVariant::Buffer)
      __builtin_prefetch(m_value.m_value.buffer);
  }

  /// One object from the attribute pool. [any thread]
  static void* operator new(std::size_t size);
  /// Back to the attribute pool. [any thread]
  static void operator delete(void* object) noexcept;

private:
  void KeepHash() noexcept { m_value.m_ownerTag = m_name.Get().GetHash(); }

  MAttributeName m_name;
  MVariant m_value;
};

namespace MXmlItemDetail
{
  /// Attributes of a run whose holders an item marks (MXmlItem, m_attributeEnds); the later ones are always ended.
  inline constexpr int RunMaskBits = 32;

  /// Whether after lies just behind before. Attributes of one slab lie sizeof(MAttribute) apart; no object of
  /// another slab lies just behind the last one of a slab (the next slab's header comes first).
  [[gnu::always_inline]] inline bool Follows(MAttribute const* before, MAttribute const* after) noexcept
  {
    return reinterpret_cast<char const*>(after) == reinterpret_cast<char const*>(before) + sizeof(MAttribute);
  }
}

template<class T, char Mode>
class MTreeChainedT;

/// The tree base of items: sibling links (as an element of the parent's list), the parent and the owned list of
/// sub-items.
template<class T>
class MTreeChainedT<T, 0> : public MChainLinkT<T>
{
public:
  /// The item whose list holds this one; null for a root.
  T* GetParent() const noexcept { return m_parent; }
  /// The sub-items, in order.
  MChainListT<T, 0> const& GetSubItems() const noexcept { return m_subItems; }
  int GetSubItemCount() const noexcept { return m_subItems.GetCount(); }
  T* GetFirstSubItem() const noexcept { return m_subItems.GetFirst(); }
  T* GetLastSubItem() const noexcept { return m_subItems.GetLast(); }

  /// Sets this item's parent link to parent (the item whose list holds this one, null for a root), then appends to
  /// this item a deep copy of every sub-item of source, in order: each copy has the name, value and attributes of
  /// its original and is filled the same way. The walk is iterative, so the depth of source never reaches the
  /// stack. When this item lies inside source (or is source), source is copied aside first, so the copy never
  /// walks into itself. Allocates; an allocation failure leaves the copies made so far linked.
  void DuplicateHierarchy(T const& source, T* parent)
  {
    m_parent = parent;
    if (static_cast<T const*>(this)->IsWithin(source))
    {
      T aside;
      aside.DuplicateHierarchy(source, nullptr);
      TakeSubItemsFrom(aside);
      return;
    }
    T const* original = source.m_subItems.GetFirst();
    T* copyParent = static_cast<T*>(this);
    while (original)
    {
      T* copy = T::NewShallowCopy(*original);
      Tree(copyParent)->LinkSubItem(copy);
      if (T const* child = original->m_subItems.GetFirst())
      {
        original = child;
        copyParent = copy;
        continue;
      }
      while (original != &source && !original->GetNext())
      {
        original = original->m_parent;
        copyParent = Tree(copyParent)->m_parent;
      }
      if (original == &source)
        break;
      original = original->GetNext();
    }
  }

  /// Moves the sub-item at index from so that it ends at index to, clamped to the list (below 1: the front; at or
  /// past the last index: the end). Nothing when from equals to, there are fewer than 2 sub-items or from names
  /// none.
  void MoveItem(int from, int to) noexcept { m_subItems.MoveItem(from, to); }

  /// Sorts the sub-items ascending by comparator(a, b) with the stable two-way bubble sort of MChainListT.
  template<class Comparator>
  void BubbleSort(Comparator const& comparator)
  {
    m_subItems.BubbleSort(comparator);
  }

  /// Unlinks the item from its parent's list (the parent's cache of it reset) and destroys it with its subtree, back
  /// to the pool; an item without a parent is destroyed the same way. Only for items made with new.
  void Delete()
  {
    T* self = static_cast<T*>(this);
    if (m_parent)
      m_parent->UnlinkSubItem(self);
    delete self;
  }

protected:
  MTreeChainedT() noexcept = default;
  ~MTreeChainedT() { DestroySubItems(); }

  /// Links an item that belongs to no tree as the last sub-item.
  void LinkSubItem(T* item) noexcept
  {
    Tree(item)->m_parent = static_cast<T*>(this);
    m_subItems.Append(item);
  }

  /// Unlinks a sub-item without destroying it.
  void UnlinkFromList(T* item) noexcept
  {
    m_subItems.Unlink(item);
    Tree(item)->m_parent = nullptr;
  }

  /// Moves every sub-item of other (not this item), in order, to the end of this item's list: the list is moved
  /// whole, and only each item's parent link is written.
  void TakeSubItemsFrom(MTreeChainedT& other) noexcept
  {
    for (T* item = other.m_subItems.GetFirst(); item; item = item->GetNext())
      Tree(item)->m_parent = static_cast<T*>(this);
    m_subItems.AppendAll(other.m_subItems);
  }

  /// Destroys every sub-item and its subtree, leaves first: the walk follows sibling and parent links instead of
  /// recursing, so the depth of a tree never reaches the stack. Nothing is unlinked on the way: a list whose items
  /// are all gone is forgotten at once, and its owner then counts as a leaf. Each item goes through enter(item) when
  /// the walk first reaches it (in document order, a parent before its sub-items) and through destroy(item) after
  /// its sub-items, which ends it and frees its memory (delete by default) and finds its sub-items gone.
  template<class Enter, class Destroy>
  void DestroySubItems(Enter&& enter, Destroy&& destroy) noexcept
  {
    T* node = m_subItems.GetFirst();
    if (node)
      enter(node);
    while (node)
    {
      if (T* child = Tree(node)->m_subItems.GetFirst())
      {
        node = child;
        enter(node);
        continue;
      }
      T* next = node->GetNext();
      MTreeChainedT* parent = Tree(Tree(node)->m_parent);
      destroy(node);
      if (next)
      {
        node = next;
        enter(node);
      }
      else
      {
        parent->m_subItems.ForgetAll();
        node = parent == this ? nullptr : static_cast<T*>(parent);
      }
    }
  }
  void DestroySubItems() noexcept
  {
    DestroySubItems([](T*) noexcept {}, [](T* item) noexcept { delete item; });
  }

private:
  static MTreeChainedT* Tree(T* item) noexcept { return item; }
  static MTreeChainedT const* Tree(T const* item) noexcept { return item; }

  T* m_parent = nullptr;
  MChainListT<T, 0> m_subItems;
};

class MXmlItem : public MTreeChainedT<MXmlItem, 0>
{
public:
  /// Deepest nesting the readers accept and the writer writes (the root is level 1).
  static constexpr int MaxDepth = MDataLimits::MaxXmlDepth;

  // ---- Creation and destruction ---------------------------------------------------------------------------------

  /// A new item: empty name, the empty text as value, no attributes or sub-items, caches and marker bits clear.
  MXmlItem() noexcept = default;
  /// A new item of that name: the node this thread made last for that name when it is still in the thread's few
  /// slots (as attribute names are found), else a new one; the empty name allocates nothing.
  explicit MXmlItem(MStringT<60> const& name);
  /// A new item sharing that name's node.
  explicit MXmlItem(MItemName const& name) noexcept : m_name(name) {}
  /// Destroys the attributes, the value, the name and every sub-item with its subtree (back to their pools).
  ~MXmlItem();
  MXmlItem(MXmlItem const&) = delete;

  /// Clear, then copies the name, the value and every attribute of other, then appends deep copies of its sub-items
  /// (DuplicateHierarchy). Keeps this item's parent and siblings; the marker bits stay clear. Assigning an item to
  /// itself changes nothing; other may lie inside this item's tree or this item inside other's (it is copied aside
  /// first). Allocates.
  MXmlItem& operator=(MXmlItem const& other);

  /// For each attribute of other, in order, SetAttribute(name, value); then appends deep copies of all of other's
  /// sub-items after the existing ones (also when same-named ones exist). Name and value stay. Allocates.
  MXmlItem& operator+=(MXmlItem const& other);

  /// One object from the item pool. [any thread]
  static void* operator new(std::size_t size);
  /// Back to the item pool. [any thread]
  static void operator delete(void* object) noexcept;

  /// Deletes the value (back to the empty text), every attribute and every sub-item; resets both caches and both
  /// marker bits. Keeps the name, the parent and the siblings.
  void Clear() noexcept;

  // ---- Name, value and markers ---------------------------------------------------------------------------------

  MStringT<60> const& GetName() const noexcept { return m_name.Get(); }
  /// Renames this item only: items sharing its name's node keep theirs. Allocates unless the node was this item's
  /// alone or the name is empty.
  void SetName(MStringT<60> const& name) { m_name.Set(name); }
  /// The name's shared node, for another item of the same name to share.
  MItemName const& GetSharedName() const noexcept { return m_name; }
  /// Shares another item's name node.
  void SetName(MItemName const& name) noexcept { m_name = name; }

  /// The item's own value; a new item holds the empty text.
  MVariant const& GetValue() const noexcept { return m_value; }
  MVariant& GetValue() noexcept { return m_value; }
  void SetValue(MVariant const& value) { m_value = value; }

  /// With length above 0 the value becomes a byte buffer holding a copy of the data, zlib-compressed when compress
  /// is nonzero (MVariant::SetBuffer); otherwise the value is cleared to the empty text. Allocates.
  void SetValue(void const* data, long long length, char compress);

  /// When the value is not empty, writes its bytes into stream and seeks the stream back to its start (a failing
  /// seek is ignored); returns the number of bytes written. A buffer gives its stored bytes, inflated when it is
  /// stored compressed and decompress is nonzero; a text beginning with "$" gives the bytes of the Base64 text after
  /// it (how buffers come back from text XML), inflated when decompress is set and they are a zlib stream. An empty
  /// value writes nothing and does not rewind. Errors: MVariant::GetBuffer's ("Not a buffer variant." for a
  /// number, the inflater's for damaged data). Allocates.
  long long GetValue(MStream& stream, char decompress) const;

  /// Copies at most length bytes of the value (as GetValue of a stream gives them) into target and returns their
  /// number. An empty value copies nothing and returns 0, zero-filling length bytes unless mode is 0. When fewer
  /// bytes than length are available: mode 0 throws MException "Value doesn't have correct format." (0) and leaves
  /// target untouched, mode 1 leaves the rest of target as it was, any other mode zero-fills the rest. A length of
  /// 0 or less copies nothing. Allocates.
  int GetValue(void* target, int length, char decompress, int mode) const;

  /// The marker bits of a root: bit 0 marks a preset or undo snapshot, bit 1 a tree made by the preset randomizer.
  unsigned char GetMarkers() const noexcept { return m_markers; }
  void SetMarkers(unsigned char markers) noexcept { m_markers = markers; }

  // ---- Attributes ----------------------------------------------------------------------------------------------

  /// The attributes, in order.
  MChainListT<MAttribute, 1> const& GetAttributes() const noexcept { return m_attributes; }
  int GetAttributeCount() const noexcept { return m_attributes.GetCount(); }

  /// Assigns value to the first attribute of that name, or appends a new attribute holding a copy of it at the
  /// end. Never adds a second attribute of one name. Allocates for a new attribute.
  void SetAttribute(MStringAndHashT<24> const& name, MVariant const& value);

  /// Appends an attribute without looking for one of the same name (the readers do so). Allocates.
  void AppendAttribute(MStringAndHashT<24> const& name, MVariant&& value);
  /// Appends an attribute holding the empty text without looking for one of the same name and returns its value,
  /// for a reader to fill in place. Allocates.
  MVariant& AppendAttribute(MStringAndHashT<24> const& name);
  /// As above, sharing the name's node (the readers' name caches hand them out).
  MVariant& AppendAttribute(MAttributeName const& name);
  /// Appends every attribute of a list (a reader's, built from the same pool) as they are, in order, and leaves the
  /// list empty: no copy, no allocation. Equal names are not looked for, as with AppendAttribute. The attributes
  /// are looked at once more while they are fresh from being filled: a reader takes them one after another from the
  /// pool, and the item notes which of them hold something to release, so that destroying it reads only those.
  void AppendAttributes(MChainListT<MAttribute, 1>& attributes) noexcept
  {
    if (MAttribute const* first = attributes.GetFirst())
    {
      // Inline for the readers, which hand a new item all its attributes at once.
      if (!m_attributes.GetFirst()) [[likely]]
        TakeRun(first, attributes.GetCount(), false, 0, 0);
      else
        JoinRun(first, attributes.GetCount(), false);
      m_attributes.AppendAll(attributes);
    }
  }

  /// Whether an attribute of that name exists; remembers it (or none) for GetAttribute().
  bool HasAttribute(MStringAndHashT<24> const& name) const;

  /// The value of the attribute the last HasAttribute found. Throws MException "There is no attribute in the
  /// cache. Previous call to HasAttribute probably did not succeed." (0) when it found none.
  MVariant const& GetAttribute() const;

  /// The value of the first attribute of that name. Throws MException "Could not find required attribute ({0})."
  /// (0), {0} the name, when there is none. Remembers the attribute found as HasAttribute does.
  MVariant const& GetExistingAttribute(MStringAndHashT<24> const& name) const;

  /// The text (MVariant::GetString) of the first attribute of that name, or fallback when there is none.
  /// Remembers the attribute found as HasAttribute does.
  MStringT<60> GetAttribute(MStringAndHashT<24> const& name, MStringT<60> const& fallback) const;

  /// Deletes the first attribute of that name; nothing when there is none.
  void DeleteAttribute(MStringAndHashT<24> const& name);

  // ---- Sub-items -----------------------------------------------------------------------------------------------

  /// The first sub-item of that name, or a new empty item of that name appended as the last sub-item.
  MXmlItem* GetSubItem(MStringT<60> const& name);

  /// Appends a new empty item of that name as the last sub-item and returns it. Allocates.
  MXmlItem* AddSubItem(MStringT<60> const& name);
  /// As above, sharing the name's node. Inline: the readers make one item per record.
  MXmlItem* AddSubItem(MItemName const& name);

  /// Whether a sub-item of that name exists; remembers the first (or none) for GetSubItem().
  bool HasSubItem(MStringT<60> const& name) const;

  /// The sub-item the last HasSubItem found. Throws MException "There is no subitem in the cache. Previous call to
  /// HasSubItem probably did not succeed." (0) when it found none.
  MXmlItem* GetSubItem() const;

  /// The first sub-item of that name, or null.
  MXmlItem* GetExistingSubItem(MStringT<60> const& name) const;

  /// The first sub-item of that name; throws MException "Could not find required subitem ({0})." (0), {0} the
  /// name, when there is none.
  MXmlItem* GetExistingSubItemOrException(MStringT<60> const& name) const;

  /// Deletes every sub-item with its subtree.
  void DeleteAllSubItems() noexcept;

  /// Deletes every sub-item of that name with its subtree.
  void DeleteSubItems(MStringT<60> const& name) noexcept;

  /// Unlinks a sub-item of this item without destroying it (the cache of it reset); it then belongs to the caller.
  void UnlinkSubItem(MXmlItem* item) noexcept;

  /// Depth-first search of the descendants (a sub-item before its own sub-items before its next sibling) for the
  /// first item of that name; remembers it (or none) for GetSubItem(). Every item on the path to the hit remembers
  /// the hit, every item searched without a hit remembers none. Iterative.
  bool HasSubItemRecursive(MStringT<60> const& name) const;

  /// The first sub-item of that name having an attribute attributeName (the first such attribute) whose value
  /// compares equal to value (MVariant::Compare: texts case-sensitive). When there is none, a new sub-item of that
  /// name carrying that attribute is appended and returned (a failure while filling it leaves the list unchanged).
  /// Each examined sub-item remembers the attribute found in it (or none) for its GetAttribute(). Allocates when
  /// it creates.
  MXmlItem* GetSubItem(MStringT<60> const& name, MStringT<60> const& attributeName, MVariant const& value);

  /// The same search without creating: null when there is none.
  MXmlItem* GetExistingSubItem(MStringT<60> const& name, MStringT<60> const& attributeName,
                               MVariant const& value) const;

  /// The first sub-item of that name whose value compares equal to the text value text (MVariant::Compare); null
  /// when there is none.
  MXmlItem* GetExistingSubItemWithValue(MStringT<60> const& name, MStringT<60> const& text) const;

  /// The number of descendants at any depth with that name (this item not counted). Iterative.
  int GetSubItemCountRecursive(MStringT<60> const& name) const;

  /// The number of descendants at any depth with that name whose search text (the text of attributeA, one space,
  /// the text of attributeB; a missing attribute gives the empty text) passes filter. Iterative. Allocates.
  int GetSubItemCountRecursiveSearch(MStringT<60> const& name, MStringT<60> const& attributeA,
                                     MStringT<60> const& attributeB, MKeywordFilter const& filter) const;

  /// Sorts the sub-items by their text of that attribute (a missing one counts as empty), ignoring ASCII case and
  /// diacritics, in text order ("10" before "9"), with the stable two-way bubble sort.
  void SortByAttribute(MStringT<60> const& attributeName);

  /// 0 when both trees are equal, else non-zero. At each pair of items, in depth-first order: 1 when the attribute
  /// counts or the sub-item counts differ; the names' kernel comparison (case and diacritics ignored) when non-zero;
  /// the values' MVariant::Compare when non-zero; for each attribute of other, 1 when this item has none of its
  /// name, else the comparison of other's value with the one found (attribute order does not count); then the
  /// sub-items pairwise by index (their order counts). Leaves the attribute caches of this tree at the last lookup.
  /// Iterative.
  int CompareTheEntireXML(MXmlItem const& other) const;

  /// Merges other into this item at random, consuming other. Draws come from MRand::Global; a coin is bit 0 of a
  /// draw (bit 16 of the state), a choice bits 0..2, a one-in-three draw a draw divisible by 3.
  /// 1. A coin: when set, this item's value becomes a copy of other's.
  /// 2. For each sub-item C (including ones appended during the walk): S = the first sub-item of other named as C;
  ///    none: next C. Otherwise a choice k: 0 keeps C; 1 makes C a copy of S (operator=); 2 when a sub-item of C's
  ///    name follows C: a coin, set deletes C (the walk goes on with that twin), clear appends a deep copy of S;
  ///    otherwise, with recurse, C.RandomMerge(S, 1). Then S is deleted from other.
  /// 3. For each sub-item R left in other: a coin; when set, a new sub-item with R's name, value and attributes
  ///    (not its sub-items) is appended.
  /// 4. For each attribute of other: when a one-in-three draw is true, SetAttribute(name, value).
  /// Throws MException "Cannot merge an item with its own tree." (0) before any change when one item lies inside
  /// the other's tree. Recursion depth is that of the trees, which the readers bound (MaxDepth). Allocates.
  void RandomMerge(MXmlItem& other, char recurse);

  /// Walks the sub-items of one name: Reset positions before the first sub-item of parent; each ++ moves to the
  /// next sub-item whose name matches (kernel equality) and returns true, or returns false when none is left.
  /// Changing the list the iterator stands on ends its validity.
  class IteratorName
  {
  public:
    IteratorName() noexcept = default;
    IteratorName(MXmlItem& parent, MStringT<60> const& name) noexcept { Reset(parent, name); }

    void Reset(MXmlItem& parent, MStringT<60> const& name) noexcept;
    bool operator++();

    /// The current sub-item; null before the first ++ and after the last.
    MXmlItem* GetCurrent() const noexcept { return m_current; }
    MXmlItem& operator*() const noexcept { return *m_current; }
    MXmlItem* operator->() const noexcept { return m_current; }

  private:
    MXmlItem* m_parent = nullptr;
    MXmlItem* m_current = nullptr;
    MStringT<60> m_name;
    bool m_started = false;
  };

  /// Like IteratorName, but a sub-item matches when its name begins with the prefix (kernel comparison over the
  /// prefix's length; the empty prefix matches every sub-item).
  class IteratorPrefix
  {
  public:
    IteratorPrefix() noexcept = default;
    IteratorPrefix(MXmlItem& parent, MStringT<60> const& prefix) noexcept { Reset(parent, prefix); }

    void Reset(MXmlItem& parent, MStringT<60> const& prefix) noexcept;
    bool operator++();

    /// The current sub-item; null before the first ++ and after the last.
    MXmlItem* GetCurrent() const noexcept { return m_current; }
    MXmlItem& operator*() const noexcept { return *m_current; }
    MXmlItem* operator->() const noexcept { return m_current; }

  private:
    MXmlItem* m_parent = nullptr;
    MXmlItem* m_current = nullptr;
    MStringT<60> m_prefix;
    bool m_started = false;
  };

  /// Walks a whole tree: after Reset(item) the first ++ yields item itself, later ones every descendant depth
  /// first (a parent before its sub-items, sub-items in list order); false at the end. It follows the tree's own
  /// links, so it allocates nothing and any depth is fine. Changing the tree around the current item ends its
  /// validity.
  class IteratorRecursive
  {
  public:
    IteratorRecursive() noexcept = default;
    explicit IteratorRecursive(MXmlItem& item) noexcept { Reset(item); }

    void Reset(MXmlItem& item) noexcept;
    bool operator++() noexcept;

    /// The current item; null before the first ++ and after the last.
    MXmlItem* GetCurrent() const noexcept { return m_current; }
    MXmlItem& operator*() const noexcept { return *m_current; }
    MXmlItem* operator->() const noexcept { return m_current; }
    /// Levels below the root of the current item (0 for the root itself).
    int GetDepth() const noexcept { return m_depth; }

  private:
    MXmlItem* m_root = nullptr;
    MXmlItem* m_current = nullptr;
    int m_depth = 0;
    bool m_started = false;
  };

  // ---- Loading any stored form --------------------------------------------------------------------------------
  //
  // Every reader parses into a scratch tree and moves it into this item only when the whole tree was read: on an
  // error the item keeps what it held. Readers allocate; [main or host thread, never the audio thread].

  /// Replaces the tree by one read from the stream in any stored form, tried in this order: zlib-compressed binary
  /// XML ("MBX"), plain MBX, zlib-compressed text XML, plain text XML, and a line of "$" + Base64 of any form. When
  /// none applies the error of the form the data claims is thrown: the MBX error when the (inflated) bytes begin
  /// with the MBX magic (or end inside it), the zlib or text error of compressed text when the data begins with a
  /// zlib header, otherwise the text error (a plain word gives "Text outside of any element. 'word'"); an empty
  /// stream "Could not read the required data from stream." (256). Inflation is capped (MDataLimits). Every
  /// attempt after the first seeks the stream back, so it must be seekable unless it holds zlib MBX.
  void Load(MStream& stream);

  /// Opens the file for reading, loads it as above and closes it. Open errors pass on (257).
  void Load(MStringT<60> const& path);

  /// Reads plain MBX from the stream: four bytes of magic 00 4D 42 58 (else "Not an MBX file."), then the rest of
  /// the stream read into memory and parsed by LoadMBX_.
  void LoadMBX(MStream& stream);

  /// Tries LoadMBX through a zlib stream over stream; when the data does not inflate to MBX, seeks back and tries
  /// plain LoadMBX, whose errors pass on. Inflated MBX that is damaged throws its own error at once.
  void LoadMBXCompressed(MStream& stream);

  /// Parses item records from position of buffer into this item (see the record table in MXmlItemBinary.cpp). Every
  /// read is checked against the end of the buffer. Errors (MException): "Incorrect MBX command identifier.",
  /// "Unexpected MBX end.", "Incorrect MBX ending.", "Data range not available.", "Invalid buffer GetStringLength
  /// call.", "Not a terminated string for GetStringLength.", "Unknown variant type." (all 0) and "XML tree is
  /// nested too deeply." (256). Item names are UTF-8 (a byte that is not part of valid UTF-8 reads as the
  /// character of its value); attribute names and 's' texts one character per byte.
  void LoadMBX_(MBuffer const& buffer, long long position);

  /// Reads a text XML document (UTF-8 unless its declaration names another encoding). Errors: "Error parsing a XML
  /// file." (0) when the data ended before any mark-up; "The XML does not contain any elements." (0); "Text outside
  /// of any element. '{0}'" (0, the first 32 characters); the grammar's "Invalid file contents. ..." errors (256),
  /// among them "Invalid closing element name." and "No ending delimiter found." (also for a root left open at the
  /// end of the data); "XML tree is nested too deeply." (256). Nothing after the root's end tag is read.
  /// A document type declaration is skipped whole, internal subset included; entities declared there are not
  /// expanded: a reference to one stays text (only the six references of MEscapeConvertor are decoded).
  void LoadXML(MStream& stream);

  /// Tries LoadXML through a zlib stream over stream (inflation capped); when the data does not inflate, seeks back
  /// and tries plain LoadXML, whose errors pass on. Inflated text that is damaged throws its own error at once.
  void LoadXMLCompressed(MStream& stream);

  // ---- Writing ---------------------------------------------------------------------------------------------------
  //
  // Writers throw "XML tree is nested too deeply." (256) before writing an item deeper than MaxDepth, which no reader
  // would accept. Saving to a path writes a new file beside it and renames it over the old one when complete: a
  // failed save leaves the old file byte for byte. Writers allocate and do I/O; [main or host thread].

  /// When set, both SaveMBX functions write text XML instead (compressed when compression was asked); Load reads
  /// either. False at load. [any thread; relaxed atomic, read at every save]
  static std::atomic<bool> DisableMBX;

  /// Writes the tree as MBX: with compress nonzero as a zlib stream at level 9 around it. With DisableMBX set:
  /// SaveXML(stream, compress, 0).
  void SaveMBX(MStream& stream, char compress) const;

  /// Writes the file as SaveMBX(stream, compress) would write the stream (with DisableMBX set: SaveXML(path,
  /// compress)). The whole form is made in memory before the file is created.
  void SaveMBX(MStringT<60> const& path, char compress) const;

  /// Writes this item and its subtree as records: 'X' and the name, one 'A' per attribute, 'V' for a value that is
  /// not empty, the sub-items, then '~' for depth 0 (the root) or '/' for deeper items.
  void SaveMBX_(MStreamWriter& writer, int depth) const;

  /// "$" and the Base64 text of the compressed MBX form (text XML when DisableMBX is set), on one line.
  MStringT<60> SaveBASE64() const;

  /// Writes a text XML document: the line <?xml version="1.0" encoding="utf-8"?>, then the tree indented with tabs
  /// (long values wrapped), or with minimalistic set in the compact form. With compress nonzero: the compact form
  /// inside a zlib stream at level 9. Lines end with a line feed; the six characters of MEscapeConvertor are
  /// written as references in attribute values and item values.
  void SaveXML(MStream& stream, char compress, char minimalistic) const;

  /// Writes the file as SaveXML(stream, compress, 0) would write the stream.
  void SaveXML(MStringT<60> const& path, char compress) const;

  /// Writes this item and its subtree indented by depth tabs (never more than 32): start tag with attributes (an
  /// empty-element tag when there is no value and no sub-item), the value in lines of about 60 characters broken
  /// at spaces, the sub-items one level deeper, the end tag.
  void SaveXML_(MStreamTextWriter& writer, MEscapeConvertor& convertor, int depth) const;

  /// Writes this item and its subtree without indentation: a line feed follows only the elements of depth 0 and 1.
  /// An item with an empty name throws "XML entity cannot have empty name." (0).
  void SaveXMLMinimalistic_(MStreamTextWriter& writer, MEscapeConvertor& convertor, int depth) const;

private:
  friend class MTreeChainedT<MXmlItem, 0>;

  // Takes over the name, value, attributes, sub-items and markers of a scratch tree a reader filled; the scratch
  // is left empty. Defined with the readers.
  void TakeOver(MXmlItem& scratch) noexcept;
  // Moves the name, value, attributes and sub-items of source (a tree apart from this one) here; source keeps its
  // markers and caches. This item must be empty.
  void MoveContentFrom(MXmlItem& source) noexcept;

  /// A new item with the name, value and attributes (duplicates kept) of original, linked nowhere; a failure while
  /// filling it returns it to the pool.
  static MXmlItem* NewShallowCopy(MXmlItem const& original);
  /// Whether this item is other or lies in other's subtree.
  bool IsWithin(MXmlItem const& other) const noexcept;
  /// Before removed's subtree is destroyed or unlinked: every item from here up (from the parent when removed is
  /// this item and goes; from this item when only its sub-items go) forgets a remembered sub-item inside it. The
  /// recursive search leaves hits in the caches of every ancestor, so deleting deep in a tree must reach them.
  void ForgetCachedItemsWithin(MXmlItem const& removed, bool removedStays) noexcept;
  void CopyAttributesFrom(MXmlItem const& other);
  // SetAttribute that shares the name's node of another tree's attribute.
  void SetAttribute(MAttribute const& source);
  MAttribute const* FindAttribute(MStringAndHashT<24> const& name) const noexcept;
  MAttribute* FindAttribute(MStringAndHashT<24> const& name) noexcept;

  // Attributes in a run: an item whose attributes lie one after another in one slab of the attribute pool, in list
  // order (the readers and copies take them so), is destroyed by ending only the attributes that may hold something
  // (MayOwnStorage, noted in m_attributeEnds when they join the list or change; every attribute past the mask's
  // bits) and giving the whole run back to the pool at once, without reading the others. Every change to the list
  // keeps the note true or leaves the run (m_attributesInRun false: every attribute is read, as any list is).
  static constexpr int RunMaskBits = MXmlItemDetail::RunMaskBits;
  // Before count attributes from first on (linked to each other, the last linking to none) are appended: the run and
  // its mask take them in, or the item leaves the run. With filledLater each counts as holding something.
  void JoinRun(MAttribute const* first, int count, bool filledLater) noexcept;
  // Whether count attributes from first on lie one after another in list order; notes their holders in ends from bit
  // index on. Each attribute is reached by its place once the link of the one before proved it: the loads do not
  // wait on each other, and none is read past the first that lies elsewhere.
  [[gnu::always_inline]] static bool NoteRun(MAttribute const* first, int count, bool filledLater, int index,
                                             unsigned& ends) noexcept
  {
    char const* at = reinterpret_cast<char const*>(first);
    for (int i = 0;; ++i, at += sizeof(MAttribute))
    {
      MAttribute const* attribute = reinterpret_cast<MAttribute const*>(at);
      if (index + i < RunMaskBits)
        ends |= unsigned(filledLater | attribute->MayOwnStorage()) << (index + i);
      if (i + 1 == count)
        return true;
      if (!MXmlItemDetail::Follows(attribute, attribute->GetNext()))
        return false;
    }
  }
  // The note of the run once count attributes from first on join it at place index, ends holding the marks of the
  // attributes before them.
  [[gnu::always_inline]] void TakeRun(MAttribute const* first, int count, bool filledLater, int index,
                                      unsigned ends) noexcept
  {
    m_attributesInRun = NoteRun(first, count, filledLater, index, ends);
    m_attributeEnds = ends;
  }
  // Appends one new attribute, as JoinRun takes it.
  void LinkAttribute(MAttribute* attribute, bool filledLater) noexcept;
  // After an attribute of the list was given another value.
  void NoteChanged(MAttribute const* attribute) noexcept;
  MXmlItem* FindSubItem(MStringT<60> const& name) const noexcept;
  // Destroys every sub-item with its subtree and, with attributesToo, this item's attributes, in one walk whose
  // objects go back to their pools in runs. Leaves the caches and the value as they are.
  void DestroyContent(bool attributesToo) noexcept;

  // DestroyContent ends the sub-items of a tree by ending their name and value alone, the lists being empty by then
  // and the rest plain: a member that holds anything more must be ended there as well.
  MItemName m_name;
  MVariant m_value;
  MChainListT<MAttribute, 1> m_attributes;
  mutable MAttribute const* m_attributeCache = nullptr;
  mutable MXmlItem* m_subItemCache = nullptr;
  unsigned char m_markers = 0;
  bool m_attributesInRun = false;
  std::uint32_t m_attributeEnds = 0; // bit i: attribute i of the run may hold something to release
};

// Inline: the readers take an object per attribute and item, and the pools' common paths are a few instructions.
inline void* MAttribute::operator new(std::size_t)
{
  return MDataGlobalsDetail::AttributePool.Object.Alloc();
}

inline void MAttribute::operator delete(void* object) noexcept
{
  MDataGlobalsDetail::AttributePool.Object.Release(object);
}

inline void* MXmlItem::operator new(std::size_t)
{
  return MDataGlobalsDetail::XmlItemPool.Object.Alloc();
}

inline void MXmlItem::operator delete(void* object) noexcept
{
  MDataGlobalsDetail::XmlItemPool.Object.Release(object);
}

inline MXmlItem* MXmlItem::AddSubItem(MItemName const& name)
{
  MXmlItem* item = new MXmlItem(name);
  LinkSubItem(item);
  return item;
}

/// Orders items by their text of one attribute (GetAttribute with the empty text as default) under the kernel
/// comparison, which ignores ASCII case and diacritics and compares in text order, not by number.
class MXmlItemComparatorByAttribute
{
public:
  explicit MXmlItemComparatorByAttribute(MStringT<60> const& attributeName) : m_name(attributeName) {}
  /// Negative, zero or positive as a orders before, with or after b. Leaves both items' attribute caches set.
  int Compare(MXmlItem const& a, MXmlItem const& b) const;
  int operator()(MXmlItem const& a, MXmlItem const& b) const { return Compare(a, b); }

private:
  MStringAndHashT<24> m_name;
};

/// Orders items by name with MStringT::CompareStrings (ASCII case and diacritics ignored).
class MXmlItemComparatorByName
{
public:
  int Compare(MXmlItem const& a, MXmlItem const& b) const noexcept;
  int operator()(MXmlItem const& a, MXmlItem const& b) const noexcept { return Compare(a, b); }
};

/// Names to items that the map does not own (the preset merge uses one): 32 buckets made by the first Add, the
/// bucket the one-at-a-time hash of the name with A to Z lowered ANDed with 31, each bucket kept in name order
/// under the kernel comparison; adding a name twice keeps both entries. Get returns the item or null.
/// [one thread at a time; Add allocates]
using MXmlItemNameMap = MHashMapBaseT<MHashMapItemT<MStaticListItemC<MStringT<60>>, MPointerListItem<MXmlItem>, 0>>;

/// The same map owning its items: clearing it or destroying it destroys each item with its subtree.
using MXmlItemOwningNameMap = MHashMapBaseT<MHashMapItemT<MStaticListItemC<MStringT<60>>, MListItem<MXmlItem>, 0>>;
