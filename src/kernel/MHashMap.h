#pragma once

// MHashMapBaseT: the framework's hash map. A power-of-two number of buckets (32 from the first Add unless Initialize
// chose another), each bucket a list of its items in a heap block of its own (a bucket itself is a pointer and two
// counts, so a lookup's first touch is small and Initialize costs 16 bytes a bucket), kept sorted by key and
// searched by binary search.
// Initialize sets the count, and it stays while the map holds fewer than GrowthStart items; from there on Add
// multiplies it (by two at least) whenever the items would exceed MaxLoad per bucket, so inserts stay amortised
// constant time and a lookup costs one hash and a short binary search however the map was filled. Deletes never
// shrink it; only Initialize and Clear do. Up to SpareBelow buckets a bucket's first block holds two items.
//
// Keys are hashed and compared by their type: strings by a word-at-a-time hash over ASCII-lower-cased characters
// and the case- and diacritic-insensitive comparison (keys that differ in an accent normally land in different
// buckets and then are different keys), constant 8-bit strings by the hash they carry and byte-wise, pointers,
// characters and ints by their value. Add does not look for an equal key: adding a key twice keeps two items.
//
// Items are held by wrappers that follow the list item kinds: MStaticListItem (a plain value), MStaticListItemC (an
// object in place), MListItem (an owned object, deleted with its item) and MPointerListItem (a pointer not owned).
// Errors: none; a missing key gives null, false or no action. Exhausted memory throws std::bad_alloc.
// Threads: no locks; a map shared between threads is guarded by its owner. Add allocates.

#include "kernel/MChar.h"
#include "kernel/MExtendedType.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "kernel/MStringAndHash.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

/// A key over a constant zero-terminated 8-bit string (which must outlive the key) and its hash, computed once by
/// whoever makes the key. Keys compare byte by byte, letter case included.
struct MConstString
{
  char const* Text;
  unsigned Hash;

  /// The key of a text and a hash computed elsewhere; null counts as "".
  MConstString(char const* text, unsigned hash) noexcept : Text(text ? text : ""), Hash(hash) {}
  /// The key of a text, hashed now with ComputeHash.
  MConstString(char const* text) noexcept : MConstString(text, ComputeHash(text)) {}

  /// One-at-a-time hash over the bytes (no case folding: constant-string keys are case-sensitive).
  static unsigned ComputeHash(char const* text) noexcept
  {
    unsigned h = 0;
    for (auto const* p = reinterpret_cast<unsigned char const*>(text ? text : ""); *p; ++p)
    {
      h += *p;
      h += h << 10;
      h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
  }

  /// Byte-wise order of the texts.
  int Compare(MConstString const& other) const noexcept
  {
    int c = std::strcmp(Text, other.Text);
    return (c > 0) - (c < 0);
  }
};

/// A pointer as a key: hashed and compared by its address. (Owned = true is not used.)
template<class T, bool Owned = false>
struct MPtr
{
  static_assert(!Owned, "pointer keys never own their object");
  T* Pointer;

  MPtr(T* pointer = nullptr) noexcept : Pointer(pointer) {}
  int Compare(MPtr const& other) const noexcept
  {
    auto a = reinterpret_cast<std::uintptr_t>(Pointer);
    auto b = reinterpret_cast<std::uintptr_t>(other.Pointer);
    return (b < a) - (a < b);
  }
};

namespace MHashMapDetail
{
  // The string hash takes the characters as 16-bit code units, four to a 64-bit word, so that the same text hashes
  // alike in 8-bit and 16-bit storage, and mixes a word at a time (a character-at-a-time hash is a serial chain of
  // three operations per character). No caller sees the hash values or the order of the buckets, only which keys are
  // found.

  /// 'A' to 'Z' in each 16-bit lane of x folded to lower case, every other code unit unchanged.
  inline std::uint64_t FoldAsciiLanes(std::uint64_t x) noexcept
  {
    constexpr std::uint64_t lanes = 0x0001000100010001u;
    constexpr std::uint64_t high = 0x8000u * lanes;
    // Lanes of 0x8000 and above are no letters; below it a lane plus an offset under 0x8000 cannot carry out.
    std::uint64_t const low = x & ~high;
    std::uint64_t const atLeastA = (low + (0x8000u - 'A') * lanes) & high;
    std::uint64_t const aboveZ = (low + (0x8000u - 'Z' - 1) * lanes) & high;
    return x + ((atLeastA & ~aboveZ & ~(x & high)) >> 10);
  }

  /// Four bytes as four 16-bit lanes, the first byte lowest.
  inline std::uint64_t WidenBytes(std::uint32_t bytes) noexcept
  {
    std::uint64_t w = bytes;
    w = (w | (w << 16)) & 0x0000FFFF0000FFFFu;
    return (w | (w << 8)) & 0x00FF00FF00FF00FFu;
  }

  inline std::uint64_t MixWord(std::uint64_t h, std::uint64_t word) noexcept
  {
    h = (h ^ FoldAsciiLanes(word)) * 0x9E3779B97F4A7C15u;
    return h ^ (h >> 32);
  }

  inline unsigned FinishHash(std::uint64_t h, int length) noexcept
  {
    h = (h ^ std::uint64_t(unsigned(length))) * 0xD6E8FEB86659FD93u;
    h ^= h >> 29;
    return unsigned(h) ^ unsigned(h >> 32);
  }

  /// Four characters from p as four 16-bit lanes, the first lowest.
  inline std::uint64_t LoadFour(MChar const* p) noexcept
  {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }
  inline std::uint64_t LoadFour(unsigned char const* p) noexcept
  {
    std::uint32_t four;
    std::memcpy(&four, p, 4);
    return WidenBytes(four);
  }

  /// The string hash over 16-bit or 8-bit storage (equal texts hash alike in both).
  template<class C>
  inline unsigned HashCharacters(C const* chars, int length) noexcept
  {
    std::uint64_t h = 0;
    int i = 0;
    for (; length - i >= 4; i += 4)
      h = MixWord(h, LoadFour(chars + i));
    if (i < length)
    {
      // The last four characters (overlapping those already mixed) when there are four, else the few there are.
      std::uint64_t word = 0;
      if (length >= 4)
        word = LoadFour(chars + length - 4);
      else
        for (int k = 0; i + k < length; ++k)
          word |= std::uint64_t(MStringDetail::CodeOf(chars[i + k])) << (16 * k);
      h = MixWord(h, word);
    }
    return FinishHash(h, length);
  }

  /// The string hash of a key.
  template<int N>
  inline unsigned HashOf(MStringT<N> const& key) noexcept
  {
    MStringDetail::View v = key.GetView();
    return v.Wide ? HashCharacters(v.Chars(), v.Length) : HashCharacters(v.Bytes(), v.Length);
  }
  inline unsigned HashOf(MConstString const& key) noexcept
  {
    return key.Hash;
  }
  template<class T>
  inline unsigned HashOf(MPtr<T, false> const& key) noexcept
  {
    auto low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key.Pointer));
    return low ^ (low >> 7);
  }
  inline unsigned HashOf(MChar key) noexcept
  {
    return key.Code;
  }
  inline unsigned HashOf(MExtendedType<int> key) noexcept
  {
    return unsigned(key.Value);
  }
  inline unsigned HashOf(int key) noexcept
  {
    return unsigned(key);
  }

  /// Whether two blocks of `bytes` bytes are equal, inline (a library call costs more than the short keys take).
  inline bool SameBytes(void const* a, void const* b, std::size_t bytes) noexcept
  {
    auto const* x = static_cast<unsigned char const*>(a);
    auto const* y = static_cast<unsigned char const*>(b);
    std::size_t k = 0;
    for (; k + 8 <= bytes; k += 8)
    {
      std::uint64_t u;
      std::uint64_t v;
      std::memcpy(&u, x + k, 8);
      std::memcpy(&v, y + k, 8);
      if (u != v)
        return false;
    }
    for (; k < bytes; ++k)
      if (x[k] != y[k])
        return false;
    return true;
  }

  /// The key comparison of a lookup. A string key is most often looked up by a string of the same code units:
  /// that is equal without the case- and diacritic-insensitive comparison (and its call), which the rest take.
  template<class Stored, class Key>
  inline int CompareKeys(Stored const& stored, Key const& key)
  {
    return MListDetail::CompareItems(stored, key);
  }
  template<int N>
  inline int CompareKeys(MStringT<N> const& stored, MStringT<N> const& key)
  {
    MStringDetail::View a = stored.GetView();
    MStringDetail::View b = key.GetView();
    if (a.Length == b.Length && a.Wide == b.Wide &&
        (a.Length <= 0 || SameBytes(a.Data, b.Data, std::size_t(a.Length) * (a.Wide ? sizeof(MChar) : 1))))
      return 0;
    return MListDetail::CompareItems(stored, key);
  }
} // namespace MHashMapDetail

// ---- Item wrappers -----------------------------------------------------------------------------------------------

/// A plain value held in the item.
template<class T>
struct MStaticListItem
{
  using Type = T;
  using Argument = T const&;
  static constexpr MItemType::Enum Kind = MItemType::Value;
  T Item;

  explicit MStaticListItem(T const& value) : Item(value) {}
  T* Access() noexcept { return &Item; }
  T const* Access() const noexcept { return &Item; }
  /// Nothing is owned.
  void Release() noexcept {}
};

/// An object held in place in the item, destroyed with it.
template<class T>
struct MStaticListItemC
{
  using Type = T;
  using Argument = T const&;
  static constexpr MItemType::Enum Kind = MItemType::Object;
  static constexpr bool Relocatable = MIsRelocatable<T>;
  T Item;

  explicit MStaticListItemC(T const& value) : Item(value) {}
  MStaticListItemC(MStaticListItemC const&) = default;
  MStaticListItemC(MStaticListItemC&&) = default;
  T* Access() noexcept { return &Item; }
  T const* Access() const noexcept { return &Item; }
  void Release() noexcept {}
  void RepairAfterMove() noexcept requires MNeedsRepairAfterMove<T> { Item.RepairAfterMove(); }
};

/// A pointer to an object the item owns: deleted through its virtual destructor with the item.
template<class T>
struct MListItem
{
  using Type = T;
  using Argument = T*;
  static constexpr MItemType::Enum Kind = MItemType::OwnedPointer;
  static constexpr bool Relocatable = true;
  T* Item;

  explicit MListItem(T* object) noexcept : Item(object) {}
  MListItem(MListItem const&) = delete;
  MListItem(MListItem&& other) noexcept : Item(other.Item) { other.Item = nullptr; }
  MListItem& operator=(MListItem const&) = delete;
  ~MListItem() { delete Item; }
  T* Access() const noexcept { return Item; }
  /// Gives up the object without deleting it.
  void Release() noexcept { Item = nullptr; }
};

/// A pointer the item does not own.
template<class T>
struct MPointerListItem
{
  using Type = T;
  using Argument = T*;
  static constexpr MItemType::Enum Kind = MItemType::Pointer;
  T* Item;

  explicit MPointerListItem(T* pointer) noexcept : Item(pointer) {}
  T* Access() const noexcept { return Item; }
  void Release() noexcept {}
};

/// The wrapper of an item kind.
template<class T, MItemType::Enum Kind>
using MHashMapItemWrapper = std::conditional_t<
    Kind == MItemType::Value, MStaticListItem<T>,
    std::conditional_t<Kind == MItemType::Object, MStaticListItemC<T>,
                       std::conditional_t<Kind == MItemType::OwnedPointer, MListItem<T>, MPointerListItem<T>>>>;

/// One key and its value. Items order by their keys.
template<class KeyItem, class ValueItem, int Flag>
struct MHashMapItemT
{
  using KeyType = typename KeyItem::Type;
  static constexpr bool Relocatable = MIsRelocatable<KeyItem> && MIsRelocatable<ValueItem>;
  KeyItem Key;
  ValueItem Value;

  MHashMapItemT(typename KeyItem::Argument key, typename ValueItem::Argument value) : Key(key), Value(value) {}
  MHashMapItemT(MHashMapItemT&&) = default;
  MHashMapItemT(MHashMapItemT const&) = default;

  int Compare(MHashMapItemT const& other) const { return MListDetail::CompareItems(Key.Item, other.Key.Item); }
  int Compare(KeyType const& key) const { return MListDetail::CompareItems(Key.Item, key); }
  void RepairAfterMove() noexcept requires(MNeedsRepairAfterMove<KeyItem> || MNeedsRepairAfterMove<ValueItem>)
  {
    MRepairAfterMove(&Key, 1);
    MRepairAfterMove(&Value, 1);
  }
};

// ---- The map -----------------------------------------------------------------------------------------------------

template<class Item>
class MHashMapBaseT
{
public:
  using KeyType = typename Item::KeyType;
  using ValueItem = std::remove_cvref_t<decltype(std::declval<Item>().Value)>;
  using ValueType = typename ValueItem::Type;
  /// What Add takes as the value: a value or object (copied), or a pointer (an owning map takes the object over).
  using ValueArgument = typename ValueItem::Argument;
  /// A bucket: items in ascending key order, all in its heap block. (Items inline in the bucket would make every
  /// bucket as large as several keys, and the bucket array too large to stay in the cache.)
  using Bucket = MStaticListC<Item, 0>;

  /// A map without buckets; they are made by the first Add or Delete, or by Initialize.
  MHashMapBaseT() noexcept : m_mask(0), m_count(0) {}
  MHashMapBaseT(MHashMapBaseT const&) = delete;
  MHashMapBaseT& operator=(MHashMapBaseT const&) = delete;
  /// Destroys every item as its wrapper says (owned values are deleted) and frees the buckets.
  ~MHashMapBaseT() { Clear(); }

  /// Items below which the bucket count stays as made (32 or Initialize's), whatever the load.
  static constexpr int GrowthStart = 1024;
  /// Average items per bucket above which Add grows a map of GrowthStart items or more.
  static constexpr int MaxLoad = 2;
  /// Bucket count up to which a bucket's first block has room for two items: a small map then allocates about once
  /// per bucket rather than once per item, while a large one keeps its blocks exact (its lookups are bound by the
  /// memory the blocks take).
  static constexpr int SpareBelow = 1 << 16;

  /// Stores a new item (32 buckets are made first when there are none; from GrowthStart items on, the buckets first
  /// become the smallest power of two not below the new count when the new item would exceed MaxLoad per bucket) at
  /// its sorted place in its bucket; an equal key already there is not looked for. Returns the index within the
  /// bucket. Allocates. [main thread]
  int Add(KeyType const& key, ValueArgument value)
  {
    MakeBuckets();
    if (m_count >= GrowthStart && m_count >= m_buckets.GetCount() * MaxLoad && m_count < (1 << 29))
      Grow(MListDetail::RoundedCapacity(m_count + 1, 0));
    Bucket& bucket = m_buckets[int(Hash(key) & unsigned(m_mask))];
    if (bucket.GetCount() == 0 && m_mask < SpareBelow)
      bucket.AllocateUp(2);
    int index = bucket.InsertSorted(Item(key, value));
    ++m_count;
    return index;
  }

  /// The value of an item whose key compares equal (value and object items: a pointer to the stored value; pointer
  /// items: the stored pointer), or null. Among equal keys any one may be found. No allocation. [any thread, while
  /// nobody changes the map]
  ValueType* Get(KeyType const& key) noexcept
  {
    Item* item = Find(key);
    return item ? item->Value.Access() : nullptr;
  }
  auto Get(KeyType const& key) const noexcept -> decltype(std::declval<ValueItem const&>().Access())
  {
    Item* item = const_cast<MHashMapBaseT*>(this)->Find(key);
    return item ? static_cast<ValueItem const&>(item->Value).Access() : nullptr;
  }

  /// True when an item with an equal key is present. No allocation.
  bool Exists(KeyType const& key) const noexcept { return const_cast<MHashMapBaseT*>(this)->Find(key) != nullptr; }

  /// Removes one item with an equal key, when there is one (an owned value is deleted unless keep is set; the key
  /// is destroyed either way); the bucket shrinks. Makes the 32 buckets first when there are none.
  void Delete(KeyType const& key, bool keep = false)
  {
    MakeBuckets();
    Bucket& bucket = m_buckets[int(Hash(key) & unsigned(m_mask))];
    int index = Search(bucket, key);
    if (index < 0)
      return;
    if (keep)
      bucket[index].Value.Release();
    bucket.Delete(index, false, true);
    --m_count;
  }

  /// Sets the number of buckets: n for n up to 2, else the smallest power of two not below n. Meant for an empty
  /// map before its first Add; items already present are moved to their new buckets, so none is lost.
  void Initialize(int n)
  {
    int wanted = n <= 2 ? (n < 0 ? 0 : n) : MListDetail::RoundedCapacity(n, 0);
    if (m_count > 0)
    {
      Rehash(wanted > 0 ? wanted : 1);
      return;
    }
    if (wanted > m_buckets.GetCount())
    {
      m_buckets.AllocateUp(wanted);
      while (m_buckets.GetCount() < wanted)
        m_buckets.AddEmpty();
    }
    else
      m_buckets.DeleteAllFrom(wanted);
    m_mask = wanted > 0 ? wanted - 1 : 0;
  }

  /// Removes every item (owned values deleted, objects destroyed) and frees the buckets: the map is as before its
  /// first Add. The flag changes nothing.
  void Clear(bool flag = false) noexcept
  {
    (void)flag;
    m_buckets.Clear(false, true);
    m_mask = 0;
    m_count = 0;
  }

  /// Number of items.
  int GetCount() const noexcept { return m_count; }
  /// Number of buckets (0 before the first Add).
  int GetBucketCount() const noexcept { return m_buckets.GetCount(); }
  /// Bucket count - 1 (0 without buckets).
  int GetMask() const noexcept { return m_mask; }
  /// A bucket, for diagnostics and tests; index 0 to bucket count - 1.
  Bucket const& GetBucket(int index) const noexcept { return m_buckets[index]; }

  /// The hash of a key; its bucket is hash AND mask.
  static unsigned Hash(KeyType const& key) noexcept { return MHashMapDetail::HashOf(key); }

private:
  void MakeBuckets()
  {
    if (m_buckets.GetCount() <= 0)
      Initialize(32);
  }

  Item* Find(KeyType const& key) noexcept
  {
    if (m_buckets.GetCount() <= 0)
      return nullptr;
    Bucket& bucket = m_buckets[int(Hash(key) & unsigned(m_mask))];
    int index = Search(bucket, key);
    return index < 0 ? nullptr : &bucket[index];
  }

  // The index of an item with an equal key in a bucket, or -1: a binary search, as the bucket's key comparator
  // would make it, through the lookup comparison.
  static int Search(Bucket const& bucket, KeyType const& key) noexcept
  {
    return MAlgorithms::BinarySearch<1>(
        0, bucket.GetCount() - 1,
        [&bucket](int index, KeyType const& k) { return MHashMapDetail::CompareKeys(bucket[index].Key.Item, k); },
        key, false);
  }

  // Multiplies the buckets by a power of two. Each new bucket takes items of one old bucket only (the one its index
  // AND the old mask names), in their order, so it is filled by appends and stays sorted.
  void Grow(int bucketCount)
  {
    MStaticListC<Bucket, 0> fresh;
    fresh.AllocateUp(bucketCount);
    while (fresh.GetCount() < bucketCount)
      fresh.AddEmpty();
    unsigned mask = unsigned(bucketCount - 1);
    for (Bucket& bucket : m_buckets)
      for (Item& item : bucket)
      {
        Bucket& target = fresh[int(Hash(item.Key.Item) & mask)];
        if (target.GetCount() == 0 && bucketCount <= SpareBelow)
          target.AllocateUp(2);
        target.Add(std::move(item));
      }
    m_buckets = std::move(fresh); // the moved-from items own nothing any more
    m_mask = bucketCount - 1;
  }

  void Rehash(int bucketCount)
  {
    MStaticListC<Bucket, 0> fresh;
    fresh.AllocateUp(bucketCount);
    while (fresh.GetCount() < bucketCount)
      fresh.AddEmpty();
    unsigned mask = unsigned(bucketCount - 1);
    for (Bucket& bucket : m_buckets)
      for (Item& item : bucket)
        fresh[int(Hash(item.Key.Item) & mask)].InsertSorted(std::move(item));
    m_buckets = std::move(fresh); // the moved-from items own nothing any more
    m_mask = bucketCount - 1;
  }

  MStaticListC<Bucket, 0> m_buckets;
  int m_mask;
  int m_count;
};

// ---- Typed front ends --------------------------------------------------------------------------------------------

/// String keys (MStringT<60>) to values of type V held as the kind says.
template<class V, MItemType::Enum Kind>
class MHashMapStringT
    : public MHashMapBaseT<MHashMapItemT<MStaticListItemC<MStringT<60>>, MHashMapItemWrapper<V, Kind>, 0>>
{
};

/// Constant-string keys (MConstString) to values of type V held as the kind says.
template<class V, MItemType::Enum Kind>
class MHashMapConstStringT
    : public MHashMapBaseT<MHashMapItemT<MStaticListItem<MConstString>, MHashMapItemWrapper<V, Kind>, 0>>
{
};

/// Keys of type K to values of type V, each held as its kind says.
template<class K, MItemType::Enum KeyKind, class V, MItemType::Enum ValueKind>
class MHashMapT
    : public MHashMapBaseT<MHashMapItemT<MHashMapItemWrapper<K, KeyKind>, MHashMapItemWrapper<V, ValueKind>, 0>>
{
};

/// String keys to string values.
class MHashMapStringToString : public MHashMapStringT<MStringT<60>, MItemType::Object>
{
};
