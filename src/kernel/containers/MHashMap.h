#pragma once

// MHashMapBaseT: the framework's hash map. A power-of-two number of buckets (32 from the first Add unless Initialize
// chose another), each bucket a list of its items in a heap block of its own (a bucket itself is a pointer and two
// counts, so a lookup's first touch is small and Initialize costs 16 bytes a bucket), kept sorted by key and
// searched by binary search (a string key first walks a bucket of up to ScanLimit items for its own code units).
// Initialize sets the count, and it stays while the map holds fewer than GrowthStart items; from there on Add
// multiplies it (by two at least) whenever the items would exceed MaxLoad per bucket, so inserts stay amortised
// constant time and a lookup costs one hash and a short binary search however the map was filled. Deletes never
// shrink it; only Initialize and Clear do. Up to SpareBelow buckets a bucket's first block holds two items.
//
// Keys are hashed and compared by their type: strings by a hash of eight ASCII-lower-cased characters a step
// and the case- and diacritic-insensitive comparison (keys that differ in an accent normally land in different
// buckets and then are different keys), constant 8-bit strings by the hash they carry and byte-wise, pointers,
// characters and ints by their value. Add does not look for an equal key: adding a key twice keeps two items.
//
// Items are held by wrappers that follow the list item kinds: MStaticListItem (a plain value), MStaticListItemC (an
// object in place), MListItem (an owned object, deleted with its item) and MPointerListItem (a pointer not owned).
// Errors: none; a missing key gives null, false or no action. Exhausted memory throws std::bad_alloc.
// Threads: no locks; a map shared between threads is guarded by its owner. Add allocates.

#include "kernel/containers/MExtendedType.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MChar.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringAndHash.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
  // The string hash takes the characters as 16-bit code units, eight to a step as two 64-bit words, so that the same
  // text hashes alike in 8-bit and 16-bit storage, and multiplies the two words together (one 64 x 64 -> 128-bit
  // product a step: a character-at-a-time hash is a serial chain of three operations per character, and the lookup's
  // instructions stand between its cache misses and the next lookup's). No caller sees the hash values or the order
  // of the buckets, only which keys are found.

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

#ifdef __SSE2__
  /// Eight code units as 16-bit lanes, the first lowest.
  using Units = __m128i;

  inline Units UnitsOf(std::uint64_t low, std::uint64_t high) noexcept
  {
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  }
  inline Units LoadEight(MChar const* p) noexcept
  {
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
  }
  inline Units LoadEight(unsigned char const* p) noexcept
  {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(p)), _mm_setzero_si128());
  }
  inline std::uint64_t LowWord(Units u) noexcept
  {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(u));
  }
  inline std::uint64_t HighWord(Units u) noexcept
  {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(u, u)));
  }
  /// 'A' to 'Z' folded to lower case in every lane, as FoldAsciiLanes folds a word.
  inline Units FoldAscii(Units x) noexcept
  {
    // Signed compares: units of 0x8000 and above are negative, so below 'A' as no letter should be.
    __m128i const letter = _mm_and_si128(_mm_cmpgt_epi16(x, _mm_set1_epi16('A' - 1)),
                                         _mm_cmpgt_epi16(_mm_set1_epi16('Z' + 1), x));
    return _mm_add_epi16(x, _mm_and_si128(letter, _mm_set1_epi16(32)));
  }
#else
  struct Units
  {
    std::uint64_t Low;
    std::uint64_t High;
  };

  inline Units UnitsOf(std::uint64_t low, std::uint64_t high) noexcept
  {
    return {low, high};
  }
  template<class C>
  inline Units LoadEight(C const* p) noexcept
  {
    return {LoadFour(p), LoadFour(p + 4)};
  }
  inline std::uint64_t LowWord(Units u) noexcept
  {
    return u.Low;
  }
  inline std::uint64_t HighWord(Units u) noexcept
  {
    return u.High;
  }
  inline Units FoldAscii(Units u) noexcept
  {
    return {FoldAsciiLanes(u.Low), FoldAsciiLanes(u.High)};
  }
#endif

  /// One step of the hash over eight folded units.
  inline std::uint64_t MixUnits(std::uint64_t h, Units u) noexcept
  {
    unsigned __int128 const product = static_cast<unsigned __int128>(LowWord(u) ^ h ^ 0x9E3779B97F4A7C15u) *
                                      (HighWord(u) ^ 0xC2B2AE3D27D4EB4Fu);
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }

  inline unsigned FinishHash(std::uint64_t h, int length) noexcept
  {
    h = (h ^ std::uint64_t(unsigned(length))) * 0xD6E8FEB86659FD93u;
    h ^= h >> 29;
    return unsigned(h) ^ unsigned(h >> 32);
  }

  /// The string hash over 16-bit or 8-bit storage (equal texts hash alike in both).
  template<class C>
  inline unsigned HashCharacters(C const* chars, int length) noexcept
  {
    std::uint64_t h = 0;
    int i = 0;
    for (; length - i >= 8; i += 8)
      h = MixUnits(h, FoldAscii(LoadEight(chars + i)));
    if (i < length)
    {
      // A rest: the last eight characters (overlapping those already mixed) when there are eight; else the first
      // and the last four (overlapping) when there are four; else the few there are in the low word.
      Units rest;
      if (length >= 8)
        rest = LoadEight(chars + length - 8);
      else if (length >= 4)
        rest = UnitsOf(LoadFour(chars), LoadFour(chars + length - 4));
      else
      {
        std::uint64_t word = 0;
        for (int k = 0; k < length; ++k)
          word |= std::uint64_t(MStringDetail::CodeOf(chars[k])) << (16 * k);
        rest = UnitsOf(word, 0);
      }
      h = MixUnits(h, FoldAscii(rest));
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
    auto same = [x, y](std::size_t at, auto word) {
      decltype(word) u;
      decltype(word) v;
      std::memcpy(&u, x + at, sizeof u);
      std::memcpy(&v, y + at, sizeof v);
      return u == v;
    };
    if (bytes >= 8)
    {
      // Whole words, then the last word again (overlapping what is known equal) for a rest.
      for (std::size_t k = 0; k + 8 <= bytes; k += 8)
        if (!same(k, std::uint64_t()))
          return false;
      return same(bytes - 8, std::uint64_t());
    }
    if (bytes >= 4)
      return same(0, std::uint32_t()) && same(bytes - 4, std::uint32_t());
    for (std::size_t k = 0; k < bytes; ++k)
      if (x[k] != y[k])
        return false;
    return true;
  }

  /// A string key's code units as a lookup compares them: where they are, and their count and storage width in one
  /// word (count times two, plus one for 16-bit units), so that one compare tells both apart.
  struct KeyUnits
  {
    void const* Data;
    unsigned Tag;
  };

  template<int N>
  inline KeyUnits UnitsOfKey(MStringT<N> const& key) noexcept
  {
    unsigned const twice = unsigned(key.GetLength()) << 1;
    if (key.GetMode() == MStringT<N>::Literal)
      return {key.GetLiteralText(), twice};
    return {key.GetBuffer(), twice | 1u};
  }

  /// Whether two keys have exactly the same code units in the same storage width: then they are equal without the
  /// case- and diacritic-insensitive comparison. (Not the same units tells nothing.)
  inline bool SameUnits(KeyUnits a, KeyUnits b) noexcept
  {
    return a.Tag == b.Tag && SameBytes(a.Data, b.Data, std::size_t(a.Tag >> 1) << (a.Tag & 1u));
  }
  template<int N>
  inline bool SameUnits(MStringT<N> const& stored, MStringT<N> const& key) noexcept
  {
    return SameUnits(UnitsOfKey(stored), UnitsOfKey(key));
  }

  /// Whether keys of these types have the SameUnits test.
  template<class Stored, class Key>
  constexpr bool HasSameUnits = false;
  template<int N>
  constexpr bool HasSameUnits<MStringT<N>, MStringT<N>> = true;

  /// The key comparison of a lookup's binary search. A string key is most often looked up by a string of the same
  /// code units: that is equal without the full comparison (and its call), which the rest take.
  template<class Stored, class Key>
  inline int CompareKeys(Stored const& stored, Key const& key)
  {
    if constexpr (HasSameUnits<Stored, Key>)
      if (SameUnits(stored, key))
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
  /// Items up to which a string key's lookup walks a bucket for the same code units before a binary search.
  static constexpr int ScanLimit = 4;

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

  // The index of an item with an equal key in a bucket, or -1. A string key first looks for the same code units
  // through a small bucket, item after item (a binary search's order comparison of the items passed is the
  // insensitive one, and each probe a branch on a cache miss); otherwise, or when no item has them, a binary search,
  // as the bucket's key comparator would make it, through the lookup comparison.
  static int Search(Bucket const& bucket, KeyType const& key) noexcept
  {
    int const count = bucket.GetCount();
    if constexpr (MHashMapDetail::HasSameUnits<KeyType, KeyType>)
      if (count <= ScanLimit)
      {
        MHashMapDetail::KeyUnits const probe = MHashMapDetail::UnitsOfKey(key);
        for (int i = 0; i < count; ++i)
          if (MHashMapDetail::SameUnits(MHashMapDetail::UnitsOfKey(bucket[i].Key.Item), probe))
            return i;
      }
    return MAlgorithms::BinarySearch<1>(
        0, count - 1,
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
