// The name table of on-demand bitmaps (the repository's map type): lookups ignore letter case, buckets stay sorted,
// duplicates are kept, 8-bit and 16-bit names hash alike, the table keeps 32 buckets below 1,024 names; and the two
// lists of a bitmap set delete only the entries the set owns.

#include "gui/bitmaps/MBitmapRepository.h"
#include "kernel/containers/MHashMap.h"

#include <gtest/gtest.h>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define VH_HEAP_FIGURES_UNRELIABLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VH_HEAP_FIGURES_UNRELIABLE 1
#endif
#endif

#include <memory>
#include <string>
#include <vector>

namespace
{
  using Table = MHashMapStringT<MBitmapOnDemand, MItemType::OwnedPointer>;

  MStringT<60> Name(std::string const& text) { return MStringT<60>(text.c_str()); }

  /// Every bucket's names in ascending order, as the name comparison orders them.
  bool Sorted(Table::Bucket const& bucket)
  {
    for (int i = 1; i < bucket.GetCount(); ++i)
      if (bucket[i - 1].Key.Item.Compare(bucket[i].Key.Item) > 0)
        return false;
    return true;
  }
} // namespace

TEST(MBitmapNameTable, AnUnusedTableFindsNothingAndMakesNoBuckets)
{
  Table table;
  EXPECT_EQ(table.Get(MStringT<60>("knob")), nullptr);
  EXPECT_EQ(table.GetBucketCount(), 0);
  EXPECT_EQ(table.GetCount(), 0);

  auto* knob = new MBitmapOnDemand;
  table.Add(MStringT<60>("knob"), knob);
  EXPECT_EQ(table.GetBucketCount(), 32);
  EXPECT_EQ(table.GetMask(), 31);
  EXPECT_EQ(table.Get(MStringT<60>("KNOB")), knob);
  EXPECT_EQ(table.Get(MStringT<60>("Knob")), knob);
  EXPECT_EQ(table.Get(MStringT<60>("knobs")), nullptr);
  EXPECT_EQ(table.Get(MStringT<60>("")), nullptr);
}

TEST(MBitmapNameTable, OneBucketStaysSortedPastTheScanLimit)
{
  Table probe;
  unsigned const target = Table::Hash(MStringT<60>("Slider")) & 31u;
  std::vector<std::string> names;
  for (int i = 0; names.size() < 40; ++i)
  {
    // Mixed case, so the order is the case-blind one.
    std::string const name = (i % 3 ? "Knob" : "KNOB") + std::to_string((i * 7919) % 100003);
    if ((Table::Hash(Name(name)) & 31u) == target)
      names.push_back(name);
  }
  Table table;
  std::vector<MBitmapOnDemand*> bitmaps;
  for (std::size_t n = 0; n < names.size(); ++n)
  {
    bitmaps.push_back(new MBitmapOnDemand);
    table.Add(Name(names[n]), bitmaps.back());
    Table::Bucket const& bucket = table.GetBucket(int(target));
    ASSERT_EQ(bucket.GetCount(), int(n + 1));
    EXPECT_TRUE(Sorted(bucket)) << "after " << names[n];
    // Found at every size, below the scan limit (Table::ScanLimit items) and above it.
    for (std::size_t k = 0; k <= n; ++k)
      EXPECT_EQ(table.Get(Name(names[k])), bitmaps[k]) << names[k] << " with " << n + 1 << " items";
  }
  EXPECT_GT(int(names.size()), Table::ScanLimit);
  EXPECT_EQ(table.GetBucketCount(), 32);
}

TEST(MBitmapNameTable, ANameAddedTwiceCountsTwiceAndFindsOne)
{
  Table table;
  auto* first = new MBitmapOnDemand;
  auto* second = new MBitmapOnDemand;
  table.Add(MStringT<60>("Led"), first);
  table.Add(MStringT<60>("LED"), second);
  EXPECT_EQ(table.GetCount(), 2);
  MBitmapOnDemand* found = table.Get(MStringT<60>("led"));
  EXPECT_TRUE(found == first || found == second);
}

TEST(MBitmapNameTable, EightAndSixteenBitNamesHashAlikeAndAreFound)
{
  char const* const texts[] = {"Knob", "background-main", "A", "Z_9", "a rather long bitmap name for a meter"};
  std::u16string const wide[] = {u"Knob", u"background-main", u"A", u"Z_9", u"a rather long bitmap name for a meter"};
  Table table;
  for (int i = 0; i < 5; ++i)
  {
    MStringT<60> const narrow(texts[i]);
    MStringT<60> const sixteen(wide[i].c_str());
    EXPECT_EQ(Table::Hash(narrow), Table::Hash(sixteen)) << texts[i];
    auto* bitmap = new MBitmapOnDemand;
    table.Add(sixteen, bitmap);
    EXPECT_EQ(table.Get(narrow), bitmap) << texts[i];
    EXPECT_EQ(table.Get(MStringT<60>(texts[i])), bitmap) << texts[i];
  }
}

TEST(MBitmapNameTable, AThousandNamesKeep32BucketsAndAreAllFound)
{
  Table table;
  std::vector<MBitmapOnDemand*> bitmaps;
  for (int i = 0; i < 1000; ++i)
  {
    bitmaps.push_back(new MBitmapOnDemand);
    table.Add(Name("Bitmap" + std::to_string(i)), bitmaps.back());
  }
  EXPECT_EQ(table.GetCount(), 1000);
  EXPECT_EQ(table.GetBucketCount(), 32);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(table.Get(Name("bitmap" + std::to_string(i))), bitmaps[std::size_t(i)]) << i;
  for (int b = 0; b < 32; ++b)
    EXPECT_TRUE(Sorted(table.GetBucket(b))) << b;
}

TEST(MBitmapNameTable, ANameDifferingByAnAccentIsNormallyNotFound)
{
  // Names compare without diacritics but hash by their code units, folding ASCII capitals only: an accented
  // spelling lands in another bucket (and is not found) unless both hash to the same bucket.
  int differentBuckets = 0, sameBucket = 0;
  for (int i = 0; i < 64; ++i)
  {
    MStringT<60> const plain = Name("Knob" + std::to_string(i));
    std::string const digits = std::to_string(i);
    std::u16string const accentedText = u"Kn\u00f6b" + std::u16string(digits.begin(), digits.end());
    MStringT<60> const accented(accentedText.c_str());
    ASSERT_TRUE(plain == accented);
    Table table;
    auto* bitmap = new MBitmapOnDemand;
    table.Add(plain, bitmap);
    bool const same = (Table::Hash(plain) & 31u) == (Table::Hash(accented) & 31u);
    if (same)
    {
      ++sameBucket;
      EXPECT_EQ(table.Get(accented), bitmap) << i;
    }
    else
    {
      ++differentBuckets;
      EXPECT_EQ(table.Get(accented), nullptr) << i;
    }
  }
  EXPECT_GT(differentBuckets, 0);
}

namespace
{
  /// Heap in use, small blocks and mapped ones.
  long long HeapInUse()
  {
    struct mallinfo2 const info = mallinfo2();
    return (long long)info.uordblks + (long long)info.hblkhd;
  }

  /// An on-demand bitmap holding 256 × 256 pixels (256 KiB), so its deletion shows in the heap.
  MBitmapOnDemand* Heavy()
  {
    auto* entry = new MBitmapOnDemand;
    MBitmap pixels(MVector2DT<int>(256, 256));
    entry->SetLoaded(pixels);
    return entry;
  }
} // namespace

TEST(MBitmapNameTable, ASetDeletesOnlyTheEntriesItOwns)
{
  long long const size = 256LL * 256 * 4;
  struct Layout
  {
    int entries;
    int ownedEvery; // 0: none owned
  };
  for (Layout const layout : {Layout{0, 0}, Layout{4, 2}, Layout{5, 2}, Layout{5, 1}, Layout{4, 0}})
  {
    SCOPED_TRACE(std::to_string(layout.entries) + " entries");
    std::vector<std::unique_ptr<MBitmapOnDemand>> kept;
    int owned = 0;
    long long before = 0;
    {
      MBitmapSet set;
      for (int i = 0; i < layout.entries; ++i)
      {
        bool const own = layout.ownedEvery && i % layout.ownedEvery == 0;
        MBitmapOnDemand* entry = Heavy();
        if (!own)
          kept.emplace_back(entry);
        owned += own ? 1 : 0;
        set.Insert(i, *entry, own ? 1 : 0);
      }
      EXPECT_EQ(set.GetCount(), layout.entries);
      before = HeapInUse();
    }
    long long const freed = before - HeapInUse();
#if !defined(VH_HEAP_FIGURES_UNRELIABLE)
    // Under AddressSanitizer the heap figures are the sanitizer's; its leak check covers an owned entry kept.
    EXPECT_GE(freed, owned * size);
    EXPECT_LT(freed, (owned + 1) * size);
#else
    (void)freed;
    (void)size;
#endif
    // The entries the set did not own are intact (a deleted one would be a use after free under ASan).
    for (auto const& entry : kept)
      EXPECT_EQ(entry->PeekBitmap().GetWidth(), 256);
  }
}
