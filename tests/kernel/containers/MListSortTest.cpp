// Merge sort, sorted insertion and the binary searches of the lists, against std::stable_sort, std::lower_bound and
// std::upper_bound over random lists with many duplicates.
#include "kernel/containers/MAlgorithms.h"
#include "kernel/containers/MExtendedType.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
  std::string Text(MString const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  // A key with a tag that the comparison ignores, so stability shows.
  struct Keyed
  {
    // With ties on Key, Tag is the only trace of which item came first.
    int Key;
    int Tag;
    // Uses two less-than tests rather than a subtraction, so the sign is right even for keys too
    // far apart for an int difference.
    int Compare(Keyed const& other) const { return Key < other.Key ? -1 : (other.Key < Key ? 1 : 0); }
  };

  // The operands are swapped, so a larger key gives a negative result and sorts first. The
  // subtraction cannot overflow for the keys it is used on, which lie between 0 and 49.
  int ByKeyDescending(Keyed const& a, Keyed const& b)
  {
    return b.Key - a.Key;
  }

  // The tag is the item's index in the source, so after a stable sort the tags rise within a run
  // of equal keys. distinct must be at least 1, since the distribution needs a range that is not
  // reversed; 1 makes every key 0.
  std::vector<Keyed> RandomKeyed(std::mt19937& random, int count, int distinct)
  {
    std::uniform_int_distribution<int> key(0, distinct - 1);
    std::vector<Keyed> v;
    for (int i = 0; i < count; ++i)
      v.push_back({key(random), i});
    return v;
  }

  // Flattens a list to key and tag pairs, which compare with == where Keyed has no such operator.
  // Reading through GetItem lets one template serve the lists of values and the lists of pointers.
  template<class L>
  std::vector<std::pair<int, int>> Pairs(L const& list)
  {
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < list.GetCount(); ++i)
      v.emplace_back(list.GetItem(i).Key, list.GetItem(i).Tag);
    return v;
  }

  std::vector<std::pair<int, int>> Pairs(std::vector<Keyed> const& items)
  {
    std::vector<std::pair<int, int>> v;
    for (Keyed const& k : items)
      v.emplace_back(k.Key, k.Tag);
    return v;
  }
} // namespace

// ---- MergeSort ---------------------------------------------------------------------------------------------------

TEST(MListMergeSort, StableLikeStdStableSortOverEveryKind)
{
  std::mt19937 random(1234);
  // With one distinct key a stable sort must hand back the source order, and with 50 keys the
  // short lists have few ties.
  for (int count : {0, 1, 2, 3, 7, 8, 9, 31, 64, 100, 1000, 4097})
    for (int distinct : {1, 3, 50})
    {
      std::vector<Keyed> source = RandomKeyed(random, count, distinct);
      std::vector<Keyed> oracle = source;
      std::stable_sort(oracle.begin(), oracle.end(), [](Keyed const& a, Keyed const& b) { return a.Key < b.Key; });
      // The descending order needs its own stable sort: reversing the ascending oracle would also
      // reverse the tags of equal keys.
      std::vector<Keyed> oracleDescending = source;
      std::stable_sort(oracleDescending.begin(), oracleDescending.end(),
                       [](Keyed const& a, Keyed const& b) { return a.Key > b.Key; });

      MStaticList<Keyed, 4> values;
      MStaticListC<Keyed> objects;
      MList<Keyed> owned;
      MPointerList<Keyed> pointers;
      for (Keyed const& k : source)
      {
        values.Add(k);
        objects.Add(k);
        owned.Add(new Keyed(k));
        // These pointers refer to the elements of source, so source must neither be resized nor
        // destroyed before the results are compared.
        pointers.Add(const_cast<Keyed*>(&k));
      }
      values.MergeSort();
      objects.MergeSort(MStaticListC<Keyed>::ComparatorMethod());
      owned.MergeSort();
      pointers.MergeSort(MPointerList<Keyed>::ComparatorUserFunction(ByKeyDescending));
      EXPECT_EQ(Pairs(values), Pairs(oracle)) << count << " " << distinct;
      EXPECT_EQ(Pairs(objects), Pairs(oracle)) << count << " " << distinct;
      EXPECT_EQ(Pairs(owned), Pairs(oracle)) << count << " " << distinct;
      EXPECT_EQ(Pairs(pointers), Pairs(oracleDescending)) << count << " " << distinct;
    }
}

TEST(MListMergeSort, StringsIgnoreCaseAndDiacriticsAndKeepEqualOnesInOrder)
{
  MStaticListC<MString> list;
  // The three spellings of beta stand at positions 0, 3 and 6 and must come out in that order. The
  // accented word was added before its plain twin and so stays ahead of it.
  for (char16_t const* s : {u"beta", u"\u00C9cole", u"Alpha", u"BETA", u"ecole", u"alpha", u"Beta"})
    list.Add(MString(s));
  list.MergeSort();
  std::vector<std::string> texts;
  for (int i = 0; i < list.GetCount(); ++i)
    texts.push_back(Text(list[i]));
  // The UTF-8 bytes of the accented letter are a literal of their own because a hex escape takes
  // in every hex digit that follows, and the c of "cole" is one.
  EXPECT_EQ(texts, (std::vector<std::string>{"Alpha", "alpha", "beta", "BETA", "Beta",
                                             "\xC3\x89"
                                             "cole",
                                             "ecole"}));
}

TEST(MListMergeSort, DoublesWithinToleranceKeepTheirOrder)
{
  MStaticList<MExtendedType<double>, 8> list;
  // The three values around 1.0 are added largest first. A plain less-than would reverse them, so
  // they keep this order only if the comparison treats neighbours 4e-11 apart as equal.
  for (double d : {2.0, 1.0 + 4e-11, 1.0, 1.0 - 4e-11, 0.5})
    list.Add(d);
  list.MergeSort();
  // The checks are exact on purpose: a tolerant comparison could not tell the three middle values
  // apart.
  EXPECT_EQ(list[0].Value, 0.5);
  EXPECT_EQ(list[1].Value, 1.0 + 4e-11);
  EXPECT_EQ(list[2].Value, 1.0);
  EXPECT_EQ(list[3].Value, 1.0 - 4e-11);
  EXPECT_EQ(list[4].Value, 2.0);
}

TEST(MListMergeSort, ScratchIsOnTheStackBelow204800Bytes)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  // The counts below depend on this size: 1599 * 128 is 204672 bytes, just under the limit, while
  // 1600 * 128 is 204800, which is no longer below it and takes one allocation.
  static_assert(sizeof(MString) == 128);
  for (int count : {1599, 1600})
  {
    MStaticListC<MString> list;
    // Adds count down to 1, a fully reversed list, so after sorting item i must hold i + 1.
    for (int i = 0; i < count; ++i)
      list.Add(MString::InitializeInt(count - i));
    // Taken once the list is filled, since adding may still move the storage.
    MString* storage = list.GetData();
    long long allocations;
    {
      // The counter is created after the list is filled and its result is copied out before the
      // expectations run, so only the sort is measured.
      MAllocationCounter counter;
      list.MergeSort([](MString const& a, MString const& b) { return a.GetInt32() - b.GetInt32(); });
      allocations = counter.GetCount();
    }
    EXPECT_EQ(allocations, count == 1599 ? 0 : 1) << count;
    EXPECT_EQ(list.GetData(), storage) << "the items end in the list's own storage";
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(list[i].GetInt32(), i + 1);
  }
}

TEST(MListMergeSort, AThrowingComparatorLosesNoItem)
{
  MStaticListC<MString> list;
  // 37 and 300 share no factor, so this yields each number from 0 to 299 once in scrambled order.
  // A lost or doubled item therefore shows as a gap when the values are sorted below.
  for (int i = 0; i < 300; ++i)
    list.Add(MString::InitializeInt((i * 37) % 300));
  MString* storage = list.GetData();
  int calls = 0;
  EXPECT_THROW(list.MergeSort(
                   [&](MString const& a, MString const& b)
                   {
                     // The sort has to reach 1000 comparisons on these 300 items, or nothing is
                     // thrown and the expectation fails.
                     if (++calls == 1000)
                       throw 7;
                     return a.GetInt32() - b.GetInt32();
                   }),
               int);
  EXPECT_EQ(list.GetData(), storage);
  std::vector<int> seen;
  for (int i = 0; i < list.GetCount(); ++i)
    seen.push_back(list[i].GetInt32());
  // The order after a throw is left open, so the values are sorted here and only their
  // completeness is checked.
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(seen[size_t(i)], i);

  // Plain values sort short runs by insertion first: a throw there, or in a later merge, loses nothing either.
  for (int at : {1, 5, 40, 1000})
  {
    // A fresh list for each throw point, because an interrupted sort may leave the items partly
    // ordered.
    MStaticList<Keyed, 4> values;
    for (int i = 0; i < 300; ++i)
      values.Add(Keyed{(i * 37) % 300, i});
    int count = 0;
    EXPECT_THROW(values.MergeSort(
                   [&](Keyed const& a, Keyed const& b)
                   {
                     if (++count == at)
                       throw 7;
                     return a.Key - b.Key;
                   }),
                 int);
    std::vector<int> keys;
    for (int i = 0; i < values.GetCount(); ++i)
      keys.push_back(values[i].Key);
    std::sort(keys.begin(), keys.end());
    for (int i = 0; i < 300; ++i)
      ASSERT_EQ(keys[size_t(i)], i) << "throw at comparison " << at;
  }
}

// ---- Sorted insertion --------------------------------------------------------------------------------------------

TEST(MListInsertSorted, BeforeEqualItemsInShortListsAfterTheLastInLongOnes)
{
  MStaticList<Keyed> shortList;
  for (int key : {1, 2, 2, 3})
    shortList.InsertSorted(Keyed{key, 0});
  // Goes to index 1, ahead of both 2s already there. The list then holds five items, so the 5
  // inserted next is appended at index 5.
  EXPECT_EQ(shortList.InsertSorted(Keyed{2, 9}), 1);
  EXPECT_EQ(shortList[1].Tag, 9);
  EXPECT_EQ(shortList.InsertSorted(Keyed{5, 9}), 5);

  MStaticList<Keyed> longList;
  for (int key : {1, 2, 3, 4, 5, 6, 7, 8})
    longList.Add(Keyed{key, 0});
  EXPECT_EQ(longList.InsertSorted(Keyed{8, 9}), 8); // after the equal last item
  EXPECT_EQ(longList.InsertSorted(Keyed{0, 9}), 0);
  // The two insertions before this one brought the list to ten items, so a key above them all
  // lands at index 10.
  EXPECT_EQ(longList.InsertSorted(Keyed{9, 9}), 10);
}

TEST(MListInsertSorted, RandomInsertionsKeepTheListSorted)
{
  std::mt19937 random(99);
  // 41 possible keys for 2000 insertions give long runs of equal keys.
  std::uniform_int_distribution<int> key(0, 40);
  MStaticListC<Keyed, 4> list;
  std::vector<int> oracle;
  for (int i = 0; i < 2000; ++i)
  {
    int k = key(random);
    int index = list.InsertSorted(Keyed{k, i});
    // Tags are unique, so this proves that the returned index is where the new item really went.
    ASSERT_EQ(list[index].Tag, i);
    // The place is one where the key belongs among the items already there.
    auto lower = std::lower_bound(oracle.begin(), oracle.end(), k) - oracle.begin();
    // Any index from lower to upper keeps the order. For a key 2 among 1, 2, 2, 3 that is 1 to 3,
    // so the test does not fix the place within a run of equal keys.
    auto upper = std::upper_bound(oracle.begin(), oracle.end(), k) - oracle.begin();
    ASSERT_GE(index, lower);
    ASSERT_LE(index, upper);
    // The oracle follows the list's own choice of index. The two assertions before it keep the
    // oracle sorted, which the standard bounds need in the next round.
    oracle.insert(oracle.begin() + index, k);
  }
  for (int i = 1; i < list.GetCount(); ++i)
    ASSERT_LE(list[i - 1].Key, list[i].Key);
}

// ---- Binary searches ---------------------------------------------------------------------------------------------

TEST(MAlgorithmsSearch, AgainstLowerAndUpperBound)
{
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round)
  {
    // Up to 39 items with only 12 possible values, so duplicates are common, and the empty list
    // occurs too.
    int count = int(random() % 40);
    std::vector<int> sorted;
    for (int i = 0; i < count; ++i)
      sorted.push_back(int(random() % 12));
    std::sort(sorted.begin(), sorted.end());
    // The searches see the items only through this callback, which takes an index and a key and is
    // negative when the item lies below the key.
    auto comparator = [&](int index, int key) { return sorted[size_t(index)] - key; };
    // Runs past both ends of the stored values 0 to 11, so -1, 12 and 13 are never present.
    for (int key = -1; key <= 13; ++key)
    {
      int lower = int(std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin());
      int upper = int(std::upper_bound(sorted.begin(), sorted.end(), key) - sorted.begin());
      // With template argument 1 the search answers -1 for an absent key and otherwise any index
      // of the equal run. An empty list is passed as last = -1.
      int exact = MAlgorithms::BinarySearch<1>(0, count - 1, comparator, key, false);
      if (lower == upper)
        EXPECT_EQ(exact, -1);
      else
      {
        EXPECT_GE(exact, lower);
        EXPECT_LT(exact, upper);
      }
      int insert = MAlgorithms::BinarySearchForInsert(0, count - 1, comparator, key);
      EXPECT_GE(insert, lower);
      EXPECT_LE(insert, upper);
      // Elsewhere, as for a key 2 in 1, 2, 2, 3, any index from lower to upper is accepted. In 1,
      // 2, 2 the key equals the last item and the answer must be 3.
      if (lower == upper || (count > 0 && sorted.back() == key))
      {
        EXPECT_EQ(insert, upper) << "absent keys and keys equal to the last item go behind the equal ones";
      }
      for (bool after : {false, true})
      {
        int position = MAlgorithms::BinarySearch<0>(0, count - 1, comparator, key, after);
        if (count == 0)
        {
          EXPECT_EQ(position, -1);
          continue;
        }
        EXPECT_GE(position, 0);
        EXPECT_LT(position, count);
        // Only a key strictly between two items has neighbours on both sides. Beyond the ends just
        // the range check above applies, as the answer stays a valid index.
        if (lower == upper && lower > 0 && lower < count)
        {
          EXPECT_EQ(position, after ? lower : lower - 1) << "neighbours enclosing an absent key";
        }
      }
    }
  }
}

TEST(MAlgorithmsSearch, EdgeCases)
{
  std::vector<int> v{10, 20, 30};
  auto comparator = [&](int index, int key) { return v[size_t(index)] - key; };
  EXPECT_EQ(MAlgorithms::BinarySearch<1>(0, -1, comparator, 10, false), -1);
  EXPECT_EQ(MAlgorithms::BinarySearch<1>(0, 2, comparator, 25, false), -1);
  EXPECT_EQ(MAlgorithms::BinarySearch<1>(0, 2, comparator, 30, false), 2);
  EXPECT_EQ(MAlgorithms::BinarySearch<0>(0, -1, comparator, 10, true), -1);
  // A single item is the answer even for a key far above it, since this form never reports a miss
  // in a list that has items.
  EXPECT_EQ(MAlgorithms::BinarySearch<0>(0, 0, comparator, 99, true), 0);
  EXPECT_EQ(MAlgorithms::BinarySearch<0>(0, 2, comparator, 5, true), 0);
  EXPECT_EQ(MAlgorithms::BinarySearch<0>(0, 2, comparator, 10, true), 0);
  // The position search answers last, not last + 1, for a key not below the last item.
  EXPECT_EQ(MAlgorithms::BinarySearch<0>(0, 2, comparator, 30, true), 2);
  EXPECT_EQ(MAlgorithms::BinarySearch<0>(0, 2, comparator, 35, true), 2);
  // Unlike the position search, the insertion search may answer one past the last item, which is
  // how a key is appended.
  EXPECT_EQ(MAlgorithms::BinarySearchForInsert(0, 2, comparator, 30), 3);
  EXPECT_EQ(MAlgorithms::BinarySearchForInsert(0, 2, comparator, 35), 3);
  EXPECT_EQ(MAlgorithms::BinarySearchForInsert(0, -1, comparator, 35), 0);
  EXPECT_EQ(MAlgorithms::BinarySearch<0>(0, 2, comparator, 15, true), 1);
  EXPECT_EQ(MAlgorithms::BinarySearch<0>(0, 2, comparator, 15, false), 0);
}

TEST(MAlgorithmsSearch, KeyComparatorOverAList)
{
  MStaticListC<MString> list;
  // The order ignores case. By character code, Beta and Gamma would come before alpha and the
  // expected index 3 would be wrong.
  for (char const* s : {"alpha", "Beta", "delta", "Gamma"})
    list.InsertSorted(MString(s));
  MStaticListC<MString>::KeyComparatorMethod<MString> comparator(list);
  EXPECT_EQ(MAlgorithms::BinarySearch<1>(0, list.GetCount() - 1, comparator, MString("GAMMA"), false), 3);
  // The key would belong between delta and Gamma, so this is a miss inside the range, not past an
  // end.
  EXPECT_EQ(MAlgorithms::BinarySearch<1>(0, list.GetCount() - 1, comparator, MString("epsilon"), false), -1);
}

// The caller's scratch gives the same order as the list's own, allocates nothing, and leaves the scratch unused
// after the call (the items are back in the list's storage).
TEST(MListSort, MergeSortWithTheCallersScratch)
{
  std::mt19937 random(21);
  for (int count : {0, 1, 2, 7, 64, 1000})
  {
    MStaticList<Keyed, 8> a, b;
    for (int i = 0; i < count; ++i)
    {
      // Only 17 different keys, so the longer lists have many ties, and the tags reveal any
      // difference in how the two sorts order them.
      Keyed item{int(random() % 17), i};
      a.Add(item);
      b.Add(item);
    }
    auto byKey = [](Keyed const& x, Keyed const& y) { return x.Compare(y); };
    a.MergeSort(byKey);
    // The 16 extra bytes leave room to move the start up to a 16-byte boundary, which takes at
    // most 15, and keep the vector non-empty when the list has no items.
    std::vector<unsigned char> scratch(b.GetSortScratchBytes() + 16);
    // An address that leaves 4 modulo 16 moves up by 12. The outer modulo turns the 16 computed
    // for an already aligned address into 0.
    void* area = scratch.data() + (16 - reinterpret_cast<std::uintptr_t>(scratch.data()) % 16) % 16;
    {
      MAllocationCounter counter;
      b.MergeSortWith(byKey, area);
      EXPECT_EQ(counter.GetCount(), 0);
    }
    // Overwrites the scratch before the lists are compared, so items still living there would show
    // up as wrong tags.
    std::fill(scratch.begin(), scratch.end(), 0xEE);
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(a[i].Tag, b[i].Tag) << count << " " << i;
  }
}
