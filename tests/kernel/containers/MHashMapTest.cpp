// Hash maps: bucket lifecycle, the string hash and key equality, a bucket's block following its items, ownership
// of values, the other key types, and a random model check against std::unordered_multimap.
#include "kernel/containers/MHashMap.h"

#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
  std::string Text(MString const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  struct Counted
  {
    static inline int Alive = 0;
    int Value;
    explicit Counted(int value) : Value(value) { ++Alive; }
    virtual ~Counted() { --Alive; }
  };

  using IntMap = MHashMapStringT<int, MItemType::Value>;

  int BucketOf(MString const& key, int mask)
  {
    return int(IntMap::Hash(key) & unsigned(mask));
  }
} // namespace

TEST(MHashMapBuckets, MadeOnFirstUseSizedByInitializeFreedByClear)
{
  IntMap map;
  EXPECT_EQ(map.GetBucketCount(), 0);
  EXPECT_EQ(map.Get("x"), nullptr);
  EXPECT_FALSE(map.Exists("x"));
  EXPECT_EQ(map.GetBucketCount(), 0) << "lookups make no buckets";
  map.Add("x", 1);
  EXPECT_EQ(map.GetBucketCount(), 32);
  EXPECT_EQ(map.GetMask(), 31);
  map.Clear();
  EXPECT_EQ(map.GetBucketCount(), 0);
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.Get("x"), nullptr);
  map.Delete("x"); // deleting from a map without buckets makes them, as adding does
  EXPECT_EQ(map.GetBucketCount(), 32);

  struct Case
  {
    int n, buckets;
  };
  for (Case c : {Case{100, 128}, Case{2, 2}, Case{3, 4}, Case{1, 1}, Case{1000, 1024}, Case{64, 64}})
  {
    IntMap sized;
    sized.Initialize(c.n);
    EXPECT_EQ(sized.GetBucketCount(), c.buckets) << c.n;
    EXPECT_EQ(sized.GetMask(), c.buckets - 1) << c.n;
    sized.Add("key", 5);
    EXPECT_EQ(sized.GetBucketCount(), c.buckets) << "adding keeps the size chosen";
    EXPECT_EQ(*sized.Get("KEY"), 5);
  }
  IntMap shrunk;
  shrunk.Initialize(128);
  shrunk.Initialize(8);
  EXPECT_EQ(shrunk.GetBucketCount(), 8);
}

TEST(MHashMapKeys, StringKeysFoldAsciiCase)
{
  EXPECT_EQ(IntMap::Hash("A"), IntMap::Hash("a"));
  EXPECT_EQ(IntMap::Hash(MString(u"a")), IntMap::Hash("a")) << "16-bit and literal storage hash alike";
  EXPECT_EQ(IntMap::Hash(""), 0u);

  IntMap map;
  map.Add("a", 1);
  int const bucket = BucketOf("a", 31);
  EXPECT_EQ(map.GetBucket(bucket).GetCount(), 1);
  EXPECT_EQ(*map.Get("A"), 1);
  map.Add("A", 2); // no check for a key already present
  EXPECT_EQ(map.GetCount(), 2);
  EXPECT_EQ(map.GetBucket(bucket).GetCount(), 2);
  int found = *map.Get("a");
  EXPECT_TRUE(found == 1 || found == 2);
  map.Delete("a");
  EXPECT_EQ(map.GetCount(), 1);
  EXPECT_TRUE(map.Exists("A"));
  map.Delete("A");
  EXPECT_FALSE(map.Exists("a"));
  map.Delete("a"); // absent: nothing happens
  EXPECT_EQ(map.GetCount(), 0);

  map.Add("", 7);
  EXPECT_EQ(map.GetBucket(0).GetCount(), 1);
  EXPECT_EQ(*map.Get(""), 7);
}

// The hash reads eight characters a step (a rest of four to seven as two overlapping fours): texts of every length
// around those boundaries hash alike in upper and lower case and in 8-bit and 16-bit storage, and a key stored in
// one form is found through the others.
TEST(MHashMapKeys, EveryLengthHashesAlikeInEveryCaseAndStorage)
{
  std::string const upper = "GAIN_BAND_7_Q_RELEASE_2";
  for (std::size_t length = 0; length <= upper.size(); ++length)
  {
    std::string const text = upper.substr(0, length);
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
    std::u16string const wide(lower.begin(), lower.end());
    MString const forms[] = {MString(text.c_str()), MString(lower.c_str()), MString(wide.c_str())};
    for (MString const& form : forms)
      EXPECT_EQ(IntMap::Hash(form), IntMap::Hash(forms[0])) << text << " as " << Text(form);
    for (MString const& stored : forms)
    {
      IntMap map;
      map.Add(stored, int(length));
      for (MString const& probe : forms)
        ASSERT_NE(map.Get(probe), nullptr) << Text(stored) << " through " << Text(probe);
    }
  }
}

// The string hash against an independent Python writing of it (16-bit units, 'A'..'Z' lowered, eight to a step as
// two words multiplied together, the last eight again or the first and last four for a rest, then the length), on
// texts of 0 to 24 characters, accents and units above 0x7FFF included.
TEST(MHashMapKeys, StringHashAgreesWithPython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  std::u16string const texts[] = {u"", u"a", u"Ab", u"ABC", u"abcd", u"ABCDE", u"abcdefg", u"ABCDEFGH", u"Gain_Band_7_Q",
                                  u"Release_12345_Attack", u"0123456789abcdef", u"0123456789ABCDEFG",
                                  u"Freq_1_Band_2_Gain_3_Mix", u"caf\u00E9", u"\u00C9\u00E9Z[@",
                                  u"\u8041\uFFFF\u0041\u005A\u005B\u0060\u0061", u"\u8041\uFFFF\u0041\u005A\u005B\u0060\u0061\u0040Z"};
  std::string input;
  std::string expected;
  for (std::u16string const& text : texts)
  {
    for (char16_t c : text)
      input += std::to_string(unsigned(c)) + " ";
    input += "\n";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X\n", IntMap::Hash(MString(text.c_str())));
    expected += hex;
  }
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys\n"
      "M = (1 << 64) - 1\n"
      "def word(us):\n"
      "    return sum((u + 32 if 65 <= u <= 90 else u) << (16 * k) for k, u in enumerate(us))\n"
      "def mix(h, low, high):\n"
      "    p = ((low ^ h ^ 0x9E3779B97F4A7C15) & M) * (high ^ 0xC2B2AE3D27D4EB4F)\n"
      "    return (p & M) ^ (p >> 64)\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    us = [int(x) for x in line.split()]\n"
      "    n, h, i = len(us), 0, 0\n"
      "    while n - i >= 8:\n"
      "        h, i = mix(h, word(us[i:i + 4]), word(us[i + 4:i + 8])), i + 8\n"
      "    if i < n:\n"
      "        if n >= 8:\n"
      "            h = mix(h, word(us[n - 8:n - 4]), word(us[n - 4:]))\n"
      "        elif n >= 4:\n"
      "            h = mix(h, word(us[:4]), word(us[n - 4:]))\n"
      "        else:\n"
      "            h = mix(h, word(us), 0)\n"
      "    h = ((h ^ n) * 0xD6E8FEB86659FD93) & M\n"
      "    h ^= h >> 29\n"
      "    print('%08X' % ((h ^ (h >> 32)) & 0xFFFFFFFF))\n");
  oracle.Input(input);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), expected);
}

// The case fold of four characters to a word, and of eight at once as the hash takes them, touches 'A' to 'Z'
// alone, in every lane and for every 16-bit code.
TEST(MHashMapKeys, TheWordFoldChangesOnlyAsciiCapitals)
{
  using namespace MHashMapDetail;
  for (unsigned code = 0; code <= 0xFFFF; ++code)
    for (int lane = 0; lane < 8; ++lane)
    {
      // The other lanes hold the ends of the capitals, which must fold without disturbing the lane under test.
      std::uint64_t words[2] = {0, 0};
      for (int k = 0; k < 8; ++k)
        words[k / 4] |= std::uint64_t(k == lane ? code : (k % 2 ? 'Z' : 'A')) << (16 * (k % 4));
      std::uint64_t expected[2] = {0, 0};
      for (int k = 0; k < 8; ++k)
        expected[k / 4] |= std::uint64_t(MStringDetail::FoldAscii(unsigned(words[k / 4] >> (16 * (k % 4))) & 0xFFFFu))
                           << (16 * (k % 4));
      ASSERT_EQ(FoldAsciiLanes(words[lane / 4]), expected[lane / 4]) << std::hex << code << " in lane " << lane;
      Units const folded = FoldAscii(UnitsOf(words[0], words[1]));
      ASSERT_EQ(LowWord(folded), expected[0]) << std::hex << code << " in lane " << lane;
      ASSERT_EQ(HighWord(folded), expected[1]) << std::hex << code << " in lane " << lane;
    }
}

// Parameter-like keys spread over the buckets: 1000 of them in 256 buckets (below the growth start, so the count
// stays), none with many more than the load of about 4 and few empty (about 2% for random placement).
TEST(MHashMapKeys, IdentifierKeysSpreadOverTheBuckets)
{
  IntMap map;
  map.Initialize(256);
  char const* const words[] = {"Band", "Gain", "Freq", "Q", "Mix", "Drive", "Attack", "Release"};
  for (int i = 0; i < 1000; ++i)
    map.Add(MString((std::string(words[i % 8]) + std::to_string(i / 8) + words[(i / 3) % 8]).c_str()), i);
  int largest = 0, empty = 0;
  for (int b = 0; b < map.GetBucketCount(); ++b)
  {
    largest = std::max(largest, map.GetBucket(b).GetCount());
    empty += map.GetBucket(b).GetCount() == 0 ? 1 : 0;
  }
  ASSERT_EQ(map.GetBucketCount(), 256);
  EXPECT_LE(largest, 14);
  EXPECT_LE(empty, 16);
}

// Keys of one bucket, from one item to past the few a lookup walks for the same code units: each is found through
// its own units, through other letter case and the other storage width (the full comparison), deleted through any
// of them, and keys that differ in a unit, a length or the last character are not found.
TEST(MHashMapKeys, OneBucketFindsKeysInEveryCaseAndStorage)
{
  struct Key
  {
    MString literal; // 8-bit literal storage
    char const* text;
  };
  Key const keys[] = {{"Alpha", "Alpha"},     {"bravo", "bravo"},       {"CHARLIE", "CHARLIE"},
                      {"delta_7", "delta_7"}, {"Echo_echo", "Echo_echo"}, {"foxtrot_XYZ", "foxtrot_XYZ"}};
  auto wide = [](std::string const& text) { return MString(std::u16string(text.begin(), text.end()).c_str()); };
  auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::toupper(c)); });
    return text;
  };
  int const total = int(std::size(keys));
  ASSERT_GT(total, IntMap::ScanLimit + 1);
  for (int n = 1; n <= total; ++n)
    for (bool storedWide : {false, true})
    {
      IntMap map;
      map.Initialize(1);
      for (int i = 0; i < n; ++i)
        map.Add(storedWide ? wide(keys[i].text) : keys[i].literal, i);
      for (int i = 0; i < n; ++i)
      {
        std::string const text = keys[i].text;
        for (MString const& probe : {keys[i].literal, wide(text), wide(upper(text)), MString(upper(text).c_str())})
        {
          int* found = map.Get(probe);
          ASSERT_NE(found, nullptr) << n << " " << Text(probe);
          EXPECT_EQ(*found, i) << n << " " << Text(probe);
        }
        std::string changed = text;
        changed.back() = char(changed.back() + 1);
        for (std::string const& absent : {changed, text.substr(0, text.size() - 1), text + "_", std::string("x") + text})
          EXPECT_EQ(map.Get(wide(absent)), nullptr) << n << " " << absent;
      }
      for (int i = 0; i < n; ++i)
      {
        map.Delete(wide(upper(keys[i].text)));
        EXPECT_FALSE(map.Exists(keys[i].literal)) << n << " " << keys[i].text;
        for (int j = i + 1; j < n; ++j)
          ASSERT_EQ(*map.Get(keys[j].literal), j);
      }
      EXPECT_EQ(map.GetCount(), 0);
    }
}

TEST(MHashMapKeys, AccentsCompareEqualButHashApart)
{
  // Equal to the comparison, but only keys that happen to share a bucket find each other.
  int apart = 0;
  std::pair<char16_t const*, char const*> pairs[] = {
      {u"caf\u00E9", "cafe"}, {u"\u00E9", "e"}, {u"r\u00E9sum\u00E9", "resume"}, {u"na\u00EFve", "naive"}};
  for (auto [accentedText, plainText] : pairs)
  {
    MString accented(accentedText);
    MString plain(plainText);
    ASSERT_EQ(accented.Compare(plain), 0);
    IntMap map;
    map.Add(accented, 1);
    bool sameBucket = BucketOf(accented, 31) == BucketOf(plain, 31);
    EXPECT_EQ(map.Get(plain) != nullptr, sameBucket) << Text(plain);
    EXPECT_EQ(*map.Get(MString(accented)), 1);
    apart += sameBucket ? 0 : 1;
  }
  EXPECT_GE(apart, 2);
}

TEST(MHashMapKeys, ConstStringKeysAreCaseSensitive)
{
  MHashMapConstStringT<MExtendedType<int>, MItemType::Value> map;
  static char const gain[] = "Gain";
  map.Add(MConstString(gain), 1);
  map.Add("gain", 2);
  EXPECT_EQ(map.Get("Gain")->Value, 1);
  EXPECT_EQ(map.Get("gain")->Value, 2);
  EXPECT_EQ(map.Get("GAIN"), nullptr);
  // A key carries its hash: a different hash is a different bucket, whatever the text.
  map.Initialize(1); // one bucket: the text alone decides
  EXPECT_EQ(map.Get(MConstString("Gain", 12345))->Value, 1);
}

TEST(MHashMapKeys, PointerCharacterAndIntKeys)
{
  int objects[3];
  MHashMapT<MPtr<int, false>, MItemType::Value, MExtendedType<int>, MItemType::Value> byPointer;
  for (int i = 0; i < 3; ++i)
    byPointer.Add(&objects[i], i);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(byPointer.Get(&objects[i])->Value, i);
  EXPECT_EQ(byPointer.Get(nullptr), nullptr);
  auto low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&objects[1]));
  EXPECT_EQ(decltype(byPointer)::Hash(&objects[1]), low ^ (low >> 7));

  MHashMapT<MChar, MItemType::Value, char, MItemType::Value> bytes;
  EXPECT_EQ(bytes.Add(MChar(0x20AC), char(0x80)), 0);
  EXPECT_EQ(bytes.Add(MChar(0x20AC + 32), char(0x81)), 1) << "same bucket (code AND 31), sorted after";
  EXPECT_EQ(bytes.Add(MChar(0x20AC - 32), char(0x82)), 0) << "sorted before";
  EXPECT_EQ(*bytes.Get(MChar(0x20AC)), char(0x80));
  EXPECT_EQ(decltype(bytes)::Hash(MChar(0x20AC)), 0x20ACu);

  MHashMapT<MExtendedType<int>, MItemType::Value, MString, MItemType::Object> names;
  names.Add(-1, MString("minus one"));
  EXPECT_EQ(Text(*names.Get(-1)), "minus one");
  EXPECT_EQ(decltype(names)::Hash(-1), 0xFFFFFFFFu);
}

TEST(MHashMapBucketsStorage, ABucketsBlockFollowsItsItems)
{
  // Six keys of one bucket, found by their hashes.
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < 6; ++i)
  {
    std::string key = "k" + std::to_string(i);
    if (BucketOf(MString(key.c_str()), 31) == 5)
      keys.push_back(key);
  }
  IntMap map;
  map.Add(MString(keys[0].c_str()), 0);
  EXPECT_EQ(map.GetBucket(5).GetCapacity(), 2) << "a small map's first block has room for a second item";
  for (int i = 1; i < 6; ++i)
    map.Add(MString(keys[size_t(i)].c_str()), i);
  EXPECT_EQ(map.GetBucket(5).GetCapacity(), 8);
  for (int i = 1; i < map.GetBucket(5).GetCount(); ++i)
    EXPECT_LT(map.GetBucket(5)[i - 1].Compare(map.GetBucket(5)[i]), 0) << "a bucket stays sorted";
  map.Delete(MString(keys[0].c_str()));
  map.Delete(MString(keys[1].c_str()));
  EXPECT_EQ(map.GetBucket(5).GetCapacity(), 4) << "deletes shrink the block";
  for (size_t i = 2; i < keys.size(); ++i)
    EXPECT_EQ(*map.Get(MString(keys[i].c_str())), int(i));
  for (int b = 0; b < map.GetBucketCount(); ++b)
    EXPECT_EQ(map.GetBucket(b).GetCapacity(), b == 5 ? 4 : 0) << "an empty bucket holds no block";
}

TEST(MHashMapBucketsStorage, OnlySmallMapsGiveABucketRoomForASecondItem)
{
  // Small maps allocate about once per bucket; large ones keep every block exactly as large as its items, since
  // their lookups are bound by the memory the blocks take. The same holds for the buckets a growth fills.
  struct Case
  {
    int buckets, capacity;
  };
  for (Case c : {Case{32, 2}, Case{IntMap::SpareBelow, 2}, Case{2 * IntMap::SpareBelow, 1}})
  {
    IntMap map;
    map.Initialize(c.buckets);
    map.Add("alone", 1);
    EXPECT_EQ(map.GetBucket(BucketOf("alone", c.buckets - 1)).GetCapacity(), c.capacity) << c.buckets;
  }
  IntMap grown;
  for (int i = 0; i < IntMap::GrowthStart + 1; ++i)
    grown.Add(MString(("key" + std::to_string(i)).c_str()), i);
  ASSERT_GT(grown.GetBucketCount(), 32);
  for (int b = 0; b < grown.GetBucketCount(); ++b)
  {
    IntMap::Bucket const& bucket = grown.GetBucket(b);
    EXPECT_EQ(bucket.GetCapacity(),
              bucket.GetCount() == 0 ? 0 : std::max(2, int(std::bit_ceil(unsigned(bucket.GetCount())))));
  }
  for (int i = 0; i < IntMap::GrowthStart + 1; ++i)
    ASSERT_EQ(*grown.Get(MString(("key" + std::to_string(i)).c_str())), i);
}

TEST(MHashMapValues, OwnedValuesAreDeletedUnlessKept)
{
  Counted::Alive = 0;
  Counted* keptObject = nullptr;
  {
    MHashMapStringT<Counted, MItemType::OwnedPointer> owned;
    owned.Add("one", new Counted(1));
    owned.Add("two", new Counted(2));
    owned.Add("three", new Counted(3));
    owned.Add("four", new Counted(4));
    EXPECT_EQ(owned.Get("two")->Value, 2);
    owned.Delete("one");
    EXPECT_EQ(Counted::Alive, 3);
    keptObject = owned.Get("two");
    owned.Delete("two", true);
    EXPECT_EQ(Counted::Alive, 3);
    EXPECT_FALSE(owned.Exists("two"));
    owned.Clear();
    EXPECT_EQ(Counted::Alive, 1);
    owned.Add("five", new Counted(5));
  }
  EXPECT_EQ(Counted::Alive, 1) << "the destructor deletes what is left";
  delete keptObject;

  Counted shared(9);
  {
    MHashMapStringT<Counted, MItemType::Pointer> pointers;
    pointers.Add("shared", &shared);
    EXPECT_EQ(pointers.Get("SHARED"), &shared);
  }
  EXPECT_EQ(Counted::Alive, 1);
}

TEST(MHashMapValues, StringToString)
{
  MHashMapStringToString map;
  map.Add("Old.Module", MString("New.Module"));
  map.Add(MString(std::string(80, 'k').c_str()), MString(std::string(90, 'v').c_str()));
  EXPECT_EQ(Text(*map.Get("old.module")), "New.Module");
  EXPECT_EQ(Text(*map.Get(MString(std::string(80, 'K').c_str()))), std::string(90, 'v'));
  MHashMapStringToString const& constant = map;
  EXPECT_EQ(Text(*constant.Get("OLD.MODULE")), "New.Module");
}

TEST(MHashMapValues, InitializeOnAFilledMapKeepsEveryItem)
{
  IntMap map;
  for (int i = 0; i < 200; ++i)
    map.Add(MString(("item" + std::to_string(i)).c_str()), i);
  for (int buckets : {1024, 3, 1, 64})
  {
    map.Initialize(buckets);
    ASSERT_EQ(map.GetCount(), 200);
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(*map.Get(MString(("ITEM" + std::to_string(i)).c_str())), i) << buckets;
  }
}

// The map against std::unordered_multimap over case-folded ASCII keys. Values are unique, so the item a Delete
// removes is known: it is the one Get finds (both search the bucket the same way).
TEST(MHashMapModel, RandomAddGetDeleteAgainstUnorderedMultimap)
{
  auto fold = [](std::string s)
  {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z')
        c = char(c + 32);
    return s;
  };
  std::mt19937 random(2024);
  for (int sizing : {0, 3, 1000})
  {
    IntMap map;
    if (sizing)
      map.Initialize(sizing);
    std::unordered_multimap<std::string, int> model;
    int nextValue = 0;
    std::uniform_int_distribution<int> length(0, 3);
    std::uniform_int_distribution<int> letter(0, 5);
    auto randomKey = [&]
    {
      std::string key;
      int n = length(random);
      for (int i = 0; i < n; ++i)
        key.push_back("abcABC"[letter(random)]);
      return key;
    };
    for (int step = 0; step < 20000; ++step)
    {
      std::string key = randomKey();
      MString mkey(key.c_str());
      std::string folded = fold(key);
      int operation = int(random() % 3);
      if (operation == 0)
      {
        map.Add(mkey, nextValue);
        model.emplace(folded, nextValue);
        ++nextValue;
      }
      else
      {
        int* value = map.Get(mkey);
        auto range = model.equal_range(folded);
        ASSERT_EQ(value != nullptr, range.first != range.second) << key;
        ASSERT_EQ(map.Exists(mkey), value != nullptr);
        if (!value)
          continue;
        auto it = std::find_if(range.first, range.second, [&](auto const& entry) { return entry.second == *value; });
        ASSERT_NE(it, range.second) << "Get found a value the key does not have";
        if (operation == 2)
        {
          map.Delete(mkey);
          model.erase(it);
        }
      }
      ASSERT_EQ(map.GetCount(), int(model.size()));
    }
    int total = 0;
    for (int b = 0; b < map.GetBucketCount(); ++b)
      total += map.GetBucket(b).GetCount();
    EXPECT_EQ(total, int(model.size()));
  }
}

TEST(MHashMapGrowth, LargeMapsGrowAndKeepEveryItemSorted)
{
  IntMap map;
  int const count = 5000;
  for (int i = 0; i < count; ++i)
  {
    map.Add(MString(("key" + std::to_string(i)).c_str()), i);
    if (map.GetCount() <= IntMap::GrowthStart)
    {
      ASSERT_EQ(map.GetBucketCount(), 32) << "a small map keeps the count it was made with";
    }
    else
    {
      ASSERT_LE(map.GetCount(), map.GetBucketCount() * IntMap::MaxLoad) << "the load stays bounded";
    }
  }
  EXPECT_EQ(map.GetBucketCount(), 8192) << "grown to 2048 at the 1025th item and to 8192 at the 4097th";
  int total = 0;
  for (int b = 0; b < map.GetBucketCount(); ++b)
  {
    IntMap::Bucket const& bucket = map.GetBucket(b);
    total += bucket.GetCount();
    for (int i = 0; i < bucket.GetCount(); ++i)
    {
      EXPECT_EQ(BucketOf(bucket[i].Key.Item, map.GetMask()), b);
      if (i > 0)
      {
        EXPECT_LE(bucket[i - 1].Compare(bucket[i]), 0) << "a bucket stays sorted";
      }
    }
  }
  EXPECT_EQ(total, count);
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(*map.Get(MString(("KEY" + std::to_string(i)).c_str())), i);
  for (int i = 0; i < count; i += 2)
    map.Delete(MString(("key" + std::to_string(i)).c_str()));
  EXPECT_EQ(map.GetBucketCount(), 8192) << "deleting never shrinks";
  EXPECT_EQ(map.GetCount(), count / 2);
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(map.Exists(MString(("key" + std::to_string(i)).c_str())), i % 2 == 1) << i;

  // A map sized by Initialize grows from the same point on.
  IntMap sized;
  sized.Initialize(4);
  for (int i = 0; i < IntMap::GrowthStart; ++i)
    sized.Add(MString(("k" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(sized.GetBucketCount(), 4);
  sized.Add("one more", -1);
  EXPECT_EQ(sized.GetBucketCount(), 2048) << "straight to the power of two above the items";
  EXPECT_EQ(*sized.Get("ONE MORE"), -1);
  EXPECT_EQ(*sized.Get("k1023"), 1023);

  // Equal keys all land in one bucket, which grows as a list; the map still finds and counts them.
  IntMap same;
  for (int i = 0; i < 3000; ++i)
    same.Add("same", i);
  EXPECT_EQ(same.GetCount(), 3000);
  EXPECT_EQ(same.GetBucket(int(IntMap::Hash("same") & unsigned(same.GetMask()))).GetCount(), 3000);
  int* found = same.Get("SAME");
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(*found >= 0 && *found < 3000);
}
