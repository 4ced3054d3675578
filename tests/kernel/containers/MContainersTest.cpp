// The fixed containers: MArray's construction and destruction order, MStaticList2 rows, the MArrayQueue ring
// against a std::deque model, and MTagSet probing, fullness and ownership.
#include "kernel/containers/MArray.h"
#include "kernel/containers/MArrayQueue.h"
#include "kernel/containers/MLazyTagSet.h"
#include "kernel/containers/MList2.h"
#include "kernel/containers/MStaticList2.h"
#include "kernel/containers/MTagSet.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
  // Records construction, destruction and Clear calls by element number.
  struct Recorder
  {
    static inline std::vector<std::string> Log;
    static inline int ThrowAt = -1;
    static inline int Next = 0;
    int Number;
    Recorder() : Number(Next++)
    {
      if (Number == ThrowAt)
        throw std::runtime_error("element failed");
      Log.push_back("+" + std::to_string(Number));
    }
    Recorder(Recorder const& other) : Number(other.Number + 100) { Log.push_back("+" + std::to_string(Number)); }
    ~Recorder() { Log.push_back("-" + std::to_string(Number)); }
    void Clear() { Log.push_back("c" + std::to_string(Number)); }
  };

  void ResetRecorder(int throwAt = -1)
  {
    Recorder::Log.clear();
    Recorder::ThrowAt = throwAt;
    Recorder::Next = 0;
  }

  struct Attached : MTaggedObject
  {
    static inline int Alive = 0;
    Attached() { ++Alive; }
    ~Attached() override { --Alive; }
  };

  constexpr int Tag(char a, char b, char c, char d)
  {
    return int((unsigned(a) << 24) | (unsigned(b) << 16) | (unsigned(c) << 8) | unsigned(d));
  }
} // namespace

// ---- MArray ------------------------------------------------------------------------------------------------------

TEST(MArrayTest, ConstructsForwardDestroysBackward)
{
  ResetRecorder();
  {
    MArray<Recorder, 3> array;
    EXPECT_EQ(array.GetCount(), 3);
    array.Clear();
    MClearAll(array);
  }
  EXPECT_EQ(Recorder::Log, (std::vector<std::string>{"+0", "+1", "+2", "c0", "c1", "c2", "c0", "c1", "c2", "-2", "-1",
                                                      "-0"}));
}

TEST(MArrayTest, AThrowingElementUnwindsInReverseOrder)
{
  ResetRecorder(3);
  EXPECT_THROW((MArray<Recorder, 5>()), std::runtime_error);
  EXPECT_EQ(Recorder::Log, (std::vector<std::string>{"+0", "+1", "+2", "-2", "-1", "-0"}));
  ResetRecorder(0);
  EXPECT_THROW((MArray<Recorder, 2>()), std::runtime_error);
  EXPECT_TRUE(Recorder::Log.empty());
}

TEST(MArrayTest, ListsOfArraysOfListsMoveSafely)
{
  using Buffers = MArray<MStaticList<float, 0>, 2, 0>;
  static_assert(MIsRelocatable<Buffers> && !MNeedsRepairAfterMove<Buffers>);
  static_assert(MNeedsRepairAfterMove<MArray<MStaticList<float, 2>, 2>>);
  MStaticListC<Buffers, 12> temporary;
  for (int i = 0; i < 40; ++i)
  {
    Buffers* b = temporary.AddEmpty();
    (*b)[0].AddMultiple(i + 1, float(i));
    (*b)[1].Add(float(-i));
  }
  temporary.DeleteAllFrom(5);
  EXPECT_EQ(temporary.GetCapacity(), 5);
  EXPECT_TRUE(temporary.UsesInlinePart());
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_EQ(temporary[i][0].GetCount(), i + 1);
    EXPECT_EQ(temporary[i][1][0], float(-i));
  }
  MArray<MStaticList<double, 0>, 2, 0> copy(std::in_place);
  copy[0].Add(1.5);
  MArray<MStaticList<double, 0>, 2, 0> second(copy);
  EXPECT_EQ(second[0][0], 1.5);
}

TEST(MArrayTest, AssignmentCopiesEveryElementBitForBit)
{
  // Plain elements are copied as bytes: NaN payloads, signed zeros and denormals must arrive unchanged.
  MArray<float, 256> source;
  for (int i = 0; i < 256; ++i)
  {
    std::uint32_t const bits = 0x7fc00000u + std::uint32_t(i) * 977u; // NaNs with payloads, then other patterns
    std::uint32_t const pattern = i % 4 == 0 ? bits : i % 4 == 1 ? 0x80000000u : i % 4 == 2 ? std::uint32_t(i) : 0x3f800000u + std::uint32_t(i);
    std::memcpy(&source[i], &pattern, sizeof pattern);
  }
  MArray<float, 256> target(std::in_place, 9.0f);
  target = source;
  EXPECT_EQ(std::memcmp(target.Data(), source.Data(), sizeof(float) * 256), 0);
  auto const& same = target;
  target = same; // assigning an array to itself keeps it
  EXPECT_EQ(std::memcmp(target.Data(), source.Data(), sizeof(float) * 256), 0);

  // Elements with their own assignment still get it, one by one.
  MArray<MStaticList<double, 0>, 3, 0> lists(std::in_place);
  lists[1].AddMultiple(4, 2.5);
  MArray<MStaticList<double, 0>, 3, 0> assigned(std::in_place);
  assigned[0].Add(7.0);
  assigned = lists;
  EXPECT_EQ(assigned[0].GetCount(), 0);
  ASSERT_EQ(assigned[1].GetCount(), 4);
  EXPECT_EQ(assigned[1][3], 2.5);
  EXPECT_NE(assigned[1].GetData(), lists[1].GetData());
}

// ---- MStaticList2 ------------------------------------------------------------------------------------------------

TEST(MStaticList2Test, SetCountWithAndWithoutColumns)
{
  MStaticList2<float, 2, 0> rows;
  rows.SetCount(3);
  EXPECT_EQ(rows.GetCount(), 3);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(rows[i].GetCount(), 0);
    EXPECT_EQ(rows[i].GetData(), nullptr) << "new rows have no storage";
  }
  rows.SetCount(2, 100);
  EXPECT_EQ(rows.GetCount(), 2);
  EXPECT_TRUE(rows.UsesInlinePart());
  for (int i = 0; i < 2; ++i)
  {
    EXPECT_EQ(rows[i].GetCount(), 100);
    EXPECT_EQ(rows[i].GetCapacity(), 128);
    rows[i][99] = float(i);
  }
  rows.SetCount(4, 30); // longer rows keep their first values and storage for exactly the new count
  EXPECT_EQ(rows[1].GetCount(), 30);
  EXPECT_EQ(rows[1].GetCapacity(), 32);
  EXPECT_EQ(rows[3].GetCount(), 30);
  EXPECT_EQ(rows[3][29], 0.0f);
  rows.SetCount(4, 30);
  EXPECT_EQ(rows[0].GetCapacity(), 32);
  rows.SetCount(4, -1);
  EXPECT_EQ(rows[0].GetCount(), 0);
  EXPECT_EQ(rows[0].GetCapacity(), 0);
  rows.SetCount(0);
  EXPECT_EQ(rows.GetCount(), 0);
  EXPECT_EQ(rows.GetCapacity(), 0);
  EXPECT_EQ(rows.GetData(), nullptr);
  rows.SetCount(1);
  EXPECT_EQ(rows[0].GetCount(), 0);
  MStaticList2<double, 2, 0> doubles;
  doubles.SetCount(-2, 4);
  EXPECT_EQ(doubles.GetCount(), 0);
}

// ---- MArrayQueue -------------------------------------------------------------------------------------------------

namespace
{
  struct Counted
  {
    static inline int Alive = 0;
    Counted() { ++Alive; }
    ~Counted() { --Alive; }
    Counted(Counted const&) = delete;
    Counted& operator=(Counted const&) = delete;
  };
} // namespace

TEST(MList2Test, GrowsWithEmptyListsAndDestroysTheObjectsOfRemovedLists)
{
  {
    MList2<Counted, 2, 0> lists;
    lists.SetCount(4); // beyond the two inline lists
    ASSERT_EQ(lists.GetCount(), 4);
    for (auto& list : lists)
    {
      EXPECT_TRUE(list.IsEmpty());
      list.SetCount(3, true);
    }
    EXPECT_EQ(Counted::Alive, 12);
    lists.SetCount(1);
    EXPECT_EQ(Counted::Alive, 3);
    lists.SetCount(3);
    EXPECT_EQ(lists[2].GetCount(), 0);
    lists.SetCount(-1);
    EXPECT_EQ(lists.GetCount(), 0);
    EXPECT_EQ(Counted::Alive, 0);
    lists.SetCount(2);
    lists[1].SetCount(5, true);
  }
  EXPECT_EQ(Counted::Alive, 0) << "the destructor frees every list's objects";
}

TEST(MArrayQueueTest, PutGetWrapAroundAndGrowth)
{
  MArrayQueue<float> queue;
  float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float out[8] = {};
  queue.Put(in, 6);
  EXPECT_EQ(queue.GetRingLength(), 6);
  queue.Get(out, 4);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(queue.GetReadPosition(), 4);
  queue.Put(in, 3); // no room behind the queued two: wraps to slot 0
  EXPECT_TRUE(queue.IsWrapped());
  EXPECT_EQ(queue.GetRingLength(), 6);
  EXPECT_EQ(queue.GetFill(), 5);
  queue.Put(9.0f, 1); // fits in the gap before the read position
  EXPECT_EQ(queue.GetRingLength(), 6);
  queue.Put(in, 2); // does not fit: the ring is unwrapped and grows
  EXPECT_FALSE(queue.IsWrapped());
  EXPECT_EQ(queue.GetFill(), 8);
  EXPECT_EQ(queue.GetReadPosition(), 0);
  queue.Get(out, 8);
  EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{5, 6, 1, 2, 3, 9, 1, 2}));
  EXPECT_EQ(queue.GetFill(), 0);
  EXPECT_EQ(queue.GetReadPosition(), 0);
  EXPECT_FALSE(queue.IsWrapped());
}

TEST(MArrayQueueTest, ReserveMakesRoomWithoutChangingTheRing)
{
  MArrayQueue<float> queue;
  queue.Reserve(64);
  EXPECT_EQ(queue.GetRingLength(), 0);
  EXPECT_GE(queue.GetCapacity(), 64);
  float values[40];
  for (int i = 0; i < 40; ++i)
    values[i] = float(i);
  int const capacity = queue.GetCapacity();
  for (int round = 0; round < 10; ++round)
  {
    queue.Put(values, 40);
    float out[40];
    queue.Get(out, 40);
    EXPECT_EQ(out[39], 39.0f);
  }
  EXPECT_EQ(queue.GetCapacity(), capacity) << "the storage never moved";
}

TEST(MArrayQueueTest, EnsureBeginningUnwrapsInOrder)
{
  MArrayQueue<double> queue;
  double in[5] = {1, 2, 3, 4, 5};
  double out[5];
  queue.Put(in, 5);
  queue.Get(out, 3);
  queue.Put(in, 2); // wraps
  ASSERT_TRUE(queue.IsWrapped());
  queue.EnsureBeginning();
  EXPECT_FALSE(queue.IsWrapped());
  EXPECT_EQ(queue.GetReadPosition(), 0);
  EXPECT_GE(queue.GetRingLength(), 7);
  queue.Get(out, 4);
  EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{4, 5, 1, 2}));
  queue.EnsureBeginning(); // empty and at slot 0: nothing to do
  EXPECT_EQ(queue.GetFill(), 0);
}

TEST(MArrayQueueTest, GetOfMoreThanIsQueuedZeroesTheRest)
{
  MArrayQueue<float> queue;
  float in[4] = {1, 2, 3, 4};
  float out[7];
  std::fill(out, out + 7, -1.0f);
  queue.Put(in, 4);
  queue.Get(out, 1);
  queue.Put(in, 1); // wrapped: 2 3 4 | 1
  queue.Get(out, 7);
  EXPECT_EQ(std::vector<float>(out, out + 7), (std::vector<float>{2, 3, 4, 1, 0, 0, 0}));
  EXPECT_EQ(queue.GetFill(), 0);
  EXPECT_EQ(queue.GetReadPosition(), 0);
  std::fill(out, out + 7, -1.0f);
  queue.Get(out, 3);
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, 0, 0}));
  queue.Get(out, 0);
  queue.Put(in, -3);
  EXPECT_EQ(queue.GetFill(), 0);
}

TEST(MArrayQueueTest, RandomTrafficAgainstADeque)
{
  std::mt19937 random(5);
  MArrayQueue<float> queue;
  std::deque<float> model;
  float next = 1;
  std::vector<float> buffer;
  for (int step = 0; step < 20000; ++step)
  {
    int n = int(random() % 40);
    switch (random() % 5)
    {
    case 0:
    case 1:
      buffer.resize(size_t(n));
      for (float& f : buffer)
        model.push_back(f = next++);
      queue.Put(buffer.data(), n);
      break;
    case 2:
      queue.Put(next, n);
      model.insert(model.end(), size_t(n), next++);
      break;
    case 3:
      queue.EnsureBeginning();
      ASSERT_EQ(queue.GetReadPosition(), 0);
      break;
    default:
    {
      n = std::min(n, int(model.size()));
      buffer.assign(size_t(n), 0.0f);
      queue.Get(buffer.data(), n);
      for (int i = 0; i < n; ++i)
      {
        ASSERT_EQ(buffer[size_t(i)], model.front()) << step;
        model.pop_front();
      }
    }
    }
    ASSERT_EQ(queue.GetFill(), int(model.size()));
    ASSERT_LE(queue.GetReadPosition() + (queue.IsWrapped() ? 0 : queue.GetFill()), queue.GetRingLength());
  }
}

// ---- MTagSet -----------------------------------------------------------------------------------------------------

TEST(MTagSetTest, ProbesFromTheXorHomeSlotAndWraps)
{
  // 'a' ^ 'b' ^ 'c' ^ 'd' = 4; 'x' ^ 'x' ^ 'x' ^ 'o' = 0x17 (7 of 16, 7 of 8).
  EXPECT_EQ(MTagSet<16>::GetHomeSlot(Tag('a', 'b', 'c', 'd')), 4);
  EXPECT_EQ(MTagSet<16>::GetHomeSlot(Tag('x', 'x', 'x', 'o')), 7);
  EXPECT_EQ(MTagSet<8>::GetHomeSlot(Tag('x', 'x', 'x', 'o')), 7);
  EXPECT_EQ(MTagSet<8>::GetHomeSlot(Tag('a', 'a', 'a', 'b')), ('a' ^ 'b') % 8);

  Attached::Alive = 0;
  Attached objects[4];
  MTagSet<8> set;
  int tags[4] = {Tag('x', 'x', 'x', 'o'), Tag('x', 'x', 'o', 'x'), Tag('x', 'o', 'x', 'x'), Tag('o', 'x', 'x', 'x')};
  for (int i = 0; i < 4; ++i)
    set.Add(tags[i], MItemType::Pointer, &objects[i]); // all home at slot 7
  EXPECT_EQ(set.GetSlotTag(7), tags[0]);
  EXPECT_EQ(set.GetSlotTag(0), tags[1]);
  EXPECT_EQ(set.GetSlotTag(1), tags[2]);
  EXPECT_EQ(set.GetSlotTag(2), tags[3]);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(set.Find(tags[i]), &objects[i]);
  EXPECT_EQ(set.Find(Tag('n', 'o', 'n', 'e')), nullptr);
}

TEST(MTagSetTest, AFullSetThrowsAndStoresNothing)
{
  Attached::Alive = 0;
  {
    MTagSet<8> set;
    for (int i = 0; i < 8; ++i)
      set.Add(Tag('t', 'a', 'g', char('0' + i)), MItemType::OwnedPointer, new Attached);
    Attached* extra = new Attached;
    try
    {
      set.Add(Tag('m', 'o', 'r', 'e'), MItemType::OwnedPointer, extra);
      ADD_FAILURE() << "no exception";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(MStringDetail::EncodeUtf8(e.GetMessage()), "Tag set is full.");
      EXPECT_EQ(e.GetCode(), 0);
    }
    EXPECT_EQ(set.Find(Tag('m', 'o', 'r', 'e')), nullptr);
    delete extra; // still the caller's
    EXPECT_EQ(Attached::Alive, 8);
  }
  EXPECT_EQ(Attached::Alive, 0);
}

TEST(MTagSetTest, DestructionDeletesOnlyOwnedObjects)
{
  Attached::Alive = 0;
  Attached notOwned;
  {
    MTagSet<16> set;
    set.Add(Tag('o', 'w', 'n', 'd'), MItemType::OwnedPointer, new Attached);
    set.Add(Tag('p', 'l', 'a', 'n'), MItemType::Pointer, &notOwned);
    set.Add(Tag('v', 'a', 'l', 'u'), MItemType::Object, &notOwned);
    set.Add(Tag('n', 'u', 'l', 'l'), MItemType::OwnedPointer, nullptr);
    EXPECT_EQ(Attached::Alive, 2);
  }
  EXPECT_EQ(Attached::Alive, 1);
}

// The lazy set answers every read like an eager one over random additions and replacements (full sets included),
// and makes its table only when something is added.
TEST(MTagSetTest, ALazySetBehavesLikeAnEagerOneAndIsMadeOnlyByAnAddition)
{
  Attached::Alive = 0;
  {
    auto lazy = std::make_unique<MLazyTagSet<8>>();
    auto eager = std::make_unique<MTagSet<8>>();
    int const tags[] = {Tag('x', 'x', 'x', 'o'), Tag('x', 'x', 'o', 'x'), Tag('a', 'b', 'c', 'd'), Tag('P', 'A', 'R', 'A'),
                        Tag('t', 'a', 'g', '1'), Tag('t', 'a', 'g', '2'), Tag('t', 'a', 'g', '3'), Tag('t', 'a', 'g', '4'),
                        Tag('t', 'a', 'g', '5'), Tag('t', 'a', 'g', '6')};
    auto same = [&](int step) {
      for (int tag : tags)
      {
        ASSERT_EQ(lazy->Find(tag), eager->Find(tag)) << step;
        ASSERT_EQ(lazy->FindSlotForSet(tag), eager->FindSlotForSet(tag)) << step;
      }
      for (int slot = 0; slot < 8; ++slot)
        ASSERT_EQ(lazy->GetSlotTag(slot), eager->GetSlotTag(slot)) << step;
    };
    same(-1);
    EXPECT_FALSE(lazy->IsMade()) << "reading makes nothing";
    std::mt19937 random(81);
    Attached objects[4];
    for (int step = 0; step < 400; ++step)
    {
      int const tag = tags[random() % std::size(tags)];
      Attached* object = &objects[random() % 4];
      bool const add = random() % 2 == 0;
      bool lazyThrew = false, eagerThrew = false;
      try
      {
        add ? lazy->Add(tag, MItemType::Pointer, object) : lazy->Set(tag, MItemType::Pointer, object);
      }
      catch (MException const&)
      {
        lazyThrew = true;
      }
      try
      {
        add ? eager->Add(tag, MItemType::Pointer, object) : eager->Set(tag, MItemType::Pointer, object);
      }
      catch (MException const&)
      {
        eagerThrew = true;
      }
      ASSERT_EQ(lazyThrew, eagerThrew) << step;
      EXPECT_TRUE(lazy->IsMade());
      same(step);
      if (step % 50 == 49)
      {
        // Start over: both empty again, the lazy one unmade.
        lazy = std::make_unique<MLazyTagSet<8>>();
        eager = std::make_unique<MTagSet<8>>();
        same(step);
      }
    }
    // Owned objects go with the set, as in an eager one.
    MLazyTagSet<8> owning;
    owning.Set(Tag('o', 'w', 'n', 'd'), MItemType::OwnedPointer, new Attached);
    owning.Set(Tag('o', 'w', 'n', 'd'), MItemType::OwnedPointer, new Attached);
    EXPECT_EQ(Attached::Alive, 4 + 1) << "the replaced object was deleted";
  }
  EXPECT_EQ(Attached::Alive, 0);
}

TEST(MTagSetTest, SetReplacesTheTagOrTakesTheFirstFreeSlot)
{
  Attached::Alive = 0;
  {
    MTagSet<8> set;
    int home7[3] = {Tag('x', 'x', 'x', 'o'), Tag('x', 'x', 'o', 'x'), Tag('x', 'o', 'x', 'x')};
    set.Add(home7[0], MItemType::Pointer, nullptr);
    EXPECT_EQ(set.FindSlotForSet(home7[1]), 0); // slot 7 taken by another tag: wraps to 0
    set.Set(home7[1], MItemType::OwnedPointer, new Attached);
    EXPECT_EQ(set.GetSlotTag(0), home7[1]);
    // Replacing deletes the owned object it held, in place.
    Attached* second = new Attached;
    set.Set(home7[1], MItemType::OwnedPointer, second);
    EXPECT_EQ(Attached::Alive, 1);
    EXPECT_EQ(set.Find(home7[1]), second);
    EXPECT_EQ(set.GetSlotTag(1), -1);
    for (int i = 0; i < 6; ++i) // slots 7 and 0 are used: six more fill the set
      set.Add(Tag('f', 'i', 'l', char('0' + i)), MItemType::Pointer, nullptr);
    EXPECT_EQ(set.FindSlotForSet(home7[2]), -1);
    EXPECT_EQ(set.FindSlotForSet(home7[1]), 0);
    Attached* extra = new Attached;
    EXPECT_THROW(set.Set(home7[2], MItemType::OwnedPointer, extra), MException);
    delete extra;
    EXPECT_EQ(set.Find(home7[1]), second);
  }
  EXPECT_EQ(Attached::Alive, 0);
}
