// MListT over its four item kinds: storage and capacities, the inline part, adding, inserting and removing with
// their index rules, ownership, copies and moves, raw relocation of items, and the relocatable trait.
#include "kernel/containers/MList.h"

#include "kernel/containers/MExtendedType.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
  // Comparing as UTF-8 std::string lets a failed check print both texts.
  std::string Text(MString const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  // Tells whether a data pointer aims into the object's own bytes, which is how the tests
  // recognise the inline part. The range is half open: an address just past the object counts as
  // outside.
  template<class P, class O>
  bool PointsInside(P const* p, O const& object)
  {
    auto address = reinterpret_cast<char const*>(p);
    auto begin = reinterpret_cast<char const*>(&object);
    return address >= begin && address < begin + sizeof(O);
  }

  // The explicit int conversion lets one helper read lists of plain numbers and lists of Tracked,
  // whose conversion operator is explicit.
  template<class L>
  std::vector<int> Values(L const& list)
  {
    std::vector<int> v;
    for (int i = 0; i < list.GetCount(); ++i)
      v.push_back(int(list.GetItem(i)));
    return v;
  }

  // Counts constructions and destructions; copy construction throws on request.
  struct Tracked
  {
    // Tracked has its own copy constructor and destructor, so it is not trivially copyable and
    // says itself that its bytes may be moved. That holds because it stores one int and no address
    // of its own. A raw move runs neither constructor nor destructor, so Alive stays right.
    static constexpr bool Relocatable = true;
    static inline int Alive = 0;
    // A countdown of copies that still succeed: -1 never throws, 0 throws on each copy until it is
    // reset. With 2, two copies pass (2, 1, 0) and the third throws.
    static inline int CopiesUntilThrow = -1;

    int Value;
    explicit Tracked(int value = 0) : Value(value) { ++Alive; }
    // Declaring this constructor suppresses the implicit move constructor, so temporaries are
    // copied through here too and use up the countdown.
    Tracked(Tracked const& other) : Value(other.Value)
    {
      if (CopiesUntilThrow == 0)
        throw 42;
      if (CopiesUntilThrow > 0)
        --CopiesUntilThrow;
      // Counted only after the possible throw: no destructor runs for an object whose constructor
      // threw, so counting earlier would leave Alive one too high.
      ++Alive;
    }
    Tracked& operator=(Tracked const&) = default;
    ~Tracked() { --Alive; }
    int Compare(Tracked const& other) const { return Value - other.Value; }
    explicit operator int() const { return Value; }
  };

  // Owned objects are deleted through the virtual destructor of their base.
  struct Base
  {
    // Counts every Base subobject, so a Derived raises this counter as well as its own.
    static inline int Alive = 0;
    int Value;
    explicit Base(int value = 0) : Value(value) { ++Alive; }
    Base(Base const& other) : Value(other.Value) { ++Alive; }
    virtual ~Base() { --Alive; }
    int Compare(Base const& other) const { return Value - other.Value; }
    explicit operator int() const { return Value; }
  };
  struct Derived : Base
  {
    static inline int Alive = 0;
    explicit Derived(int value) : Base(value) { ++Alive; }
    // Runs on deletion through a Base pointer only because the base destructor is virtual. The
    // Base part then lowers its own counter.
    ~Derived() override { --Alive; }
  };

  // Resets the shared counters at the start of a test and checks on leaving the scope that
  // everything built was destroyed. Locals die in reverse order, so declare it before the lists it
  // watches; a list declared earlier must be emptied by hand before the guard ends.
  struct AliveGuard
  {
    AliveGuard()
    {
      Tracked::Alive = 0;
      Tracked::CopiesUntilThrow = -1;
      Base::Alive = 0;
      Derived::Alive = 0;
    }
    ~AliveGuard()
    {
      EXPECT_EQ(Tracked::Alive, 0);
      EXPECT_EQ(Base::Alive, 0);
      EXPECT_EQ(Derived::Alive, 0);
      Tracked::CopiesUntilThrow = -1;
    }
  };

  // The call must throw an MException with exactly this message, code 0 and an empty context. An
  // exception of another type is not caught here and fails the whole test.
  template<class F>
  void ExpectIndexOutOfRange(F&& f)
  {
    try
    {
      f();
      ADD_FAILURE() << "no exception";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Text(e.GetMessage()), "Index out of range.");
      EXPECT_EQ(e.GetCode(), 0);
      EXPECT_TRUE(e.GetContext().IsEmpty());
    }
  }

  // An item type that points into itself: refused by every list that holds items in place.
  struct SelfPointing
  {
    char Buffer[8];
    // Holds the address of the object's own Buffer, so after a byte copy it would still aim at the
    // old place. Only the copy constructor sets it anew.
    char* Cursor = Buffer;
    SelfPointing() = default;
    SelfPointing(SelfPointing const&) : Cursor(Buffer) {}
  };
} // namespace

// ---- The relocatable trait ---------------------------------------------------------------------------------------

template<class T, MItemType::Enum Kind>
concept Listable = requires
{
  typename MListT<T, Kind, 0, 0>::Type;
};

// Listable only asks whether the type can be named, so a refusal has to appear as an unmet
// constraint. An error inside the class body would stop the build instead of making the concept
// false.
static_assert(Listable<int, MItemType::Value> && Listable<float*, MItemType::Value>);
static_assert(Listable<MExtendedType<double>, MItemType::Value> && Listable<volatile int, MItemType::Value>);
static_assert(Listable<MString, MItemType::Object> && MIsRelocatable<MStringT<4>> && MIsRelocatable<MStringT<24>>);
// A list with an inline part may hold a pointer into itself. It can still be moved as bytes,
// provided the pointer is corrected afterwards.
static_assert(Listable<MStaticList<int, 4>, MItemType::Object> && MNeedsRepairAfterMove<MStaticList<int, 4>>);
// With no inline part there is nothing inside the list to point at, so no repair is needed.
// MString needs none in any mode, as the next test checks.
static_assert(!MNeedsRepairAfterMove<MStaticList<int, 0>> && !MNeedsRepairAfterMove<MString>);
// Types that are not relocatable cannot become items held in place.
static_assert(!Listable<std::string, MItemType::Object> && !Listable<std::string, MItemType::Value>);
// MString may be moved as bytes but not held as Value: those items are also copied as bytes, and a
// second MString made that way would share a heap block without being counted as a reference.
static_assert(!Listable<SelfPointing, MItemType::Object> && !Listable<MString, MItemType::Value>);
// Behind pointers anything goes, incomplete types included.
struct Incomplete;
static_assert(Listable<std::string, MItemType::OwnedPointer> && Listable<Incomplete, MItemType::Pointer>);

TEST(MListRelocation, StringsSurviveRawMovesInEveryMode)
{
  // The literal can be referred to where it stands. The texts from c_str() must be copied, because
  // their temporary std::string dies at the end of the statement: 10 characters go inline, 200 to
  // the heap.
  MString literal("literal text");
  MString inlineText(std::string("short text").c_str());
  MString heap(std::string(200, 'h').c_str());
  // A second reference to the heap text. Appending to the relocated string must detach it from
  // this one, and the old reference must be given up exactly once, hence the count of 1 and the
  // unchanged text at the end.
  MString shared(heap);
  ASSERT_EQ(literal.GetMode(), MString::Literal);
  ASSERT_EQ(inlineText.GetMode(), MString::Inline);
  ASSERT_EQ(heap.GetMode(), MString::Heap);
  for (MString* s : {&literal, &inlineText, &heap})
  {
    std::string before = Text(*s);
    alignas(MString) unsigned char moved[sizeof(MString)];
    std::memcpy(moved, static_cast<void*>(s), sizeof(MString));
    std::memset(static_cast<void*>(s), 0xA5, sizeof(MString)); // the old place is gone
    MString& relocated = *reinterpret_cast<MString*>(moved);
    EXPECT_EQ(Text(relocated), before);
    relocated << "!";
    EXPECT_EQ(Text(relocated), before + "!");
    // The old place holds only filler bytes, so the string is constructed there; an assignment
    // would first read the filler as a string. The buffer is raw memory, so what is left in it
    // needs the explicit destructor call.
    new (s) MString(static_cast<MString&&>(relocated)); // back, so the destructors balance
    relocated.~MString();
  }
  EXPECT_EQ(shared.GetReferenceCount(), 1);
  EXPECT_EQ(Text(shared), std::string(200, 'h'));
}

// ---- Storage and capacities --------------------------------------------------------------------------------------

TEST(MListStorage, CapacitiesFollowTheRoundedCapacity)
{
  struct Case
  {
    int inlineCount;
    std::vector<int> capacities; // after each Add
  };
  MStaticList<int, 0> none;
  MStaticList<int, 4> four;
  MStaticList<int, 12> twelve;
  std::vector<int> c0, c4, c12;
  for (int i = 0; i < 17; ++i)
  {
    none.Add(i);
    four.Add(i);
    twelve.Add(i);
    c0.push_back(none.GetCapacity());
    c4.push_back(four.GetCapacity());
    c12.push_back(twelve.GetCapacity());
  }
  // Without an inline part the capacity is the count rounded up to a power of two: the fifth item
  // gives 8, the ninth 16, the seventeenth 32.
  EXPECT_EQ(c0, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32}));
  // While the items fit the inline part the capacity equals the count, and rounding starts with
  // the first item beyond it: the fifth here gives 8, the thirteenth in the list of twelve gives
  // 16.
  EXPECT_EQ(c4, (std::vector<int>{1, 2, 3, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32}));
  EXPECT_EQ(c12, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 16, 16, 16, 32}));
  std::vector<int> expected;
  for (int i = 0; i < 17; ++i)
    expected.push_back(i);
  EXPECT_EQ(Values(none), expected);
  EXPECT_EQ(Values(four), expected);
  EXPECT_EQ(Values(twelve), expected);
}

TEST(MListStorage, InlinePartServesTheFirstItemsAndComesBackOnShrink)
{
  MStaticList<int, 4> list;
  // An empty list reports no data even though its inline part exists.
  EXPECT_EQ(list.GetData(), nullptr);
  {
    // The counter lives in its own block, so it sees just the four inline adds and not the heap
    // block taken by the fifth.
    MAllocationCounter counter;
    for (int i = 0; i < 4; ++i)
      list.Add(i * 10);
    if (MAllocationCounter::IsAvailable())
    {
      EXPECT_EQ(counter.GetCount(), 0);
    }
  }
  EXPECT_TRUE(list.UsesInlinePart());
  EXPECT_EQ(list.GetCapacity(), 4);
  list.Add(40);
  EXPECT_FALSE(list.UsesInlinePart());
  EXPECT_EQ(list.GetCapacity(), 8);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 10, 20, 30, 40}));
  list.Delete(0, false, false);
  EXPECT_EQ(list.GetCapacity(), 8); // only the shrink flag shrinks
  list.Add(50);
  // The list went from five items to four, back to five with 50, and now to four again. With the
  // shrink flag set, four items fit the inline part, so they move back from the heap.
  list.Delete(0, false, true);
  EXPECT_TRUE(list.UsesInlinePart());
  EXPECT_EQ(list.GetCapacity(), 4);
  EXPECT_EQ(Values(list), (std::vector<int>{20, 30, 40, 50}));
  // A zeroed list is a valid empty list.
  alignas(MStaticList<int, 4>) unsigned char zeroed[sizeof(MStaticList<int, 4>)] = {};
  auto& fromZeros = *reinterpret_cast<MStaticList<int, 4>*>(zeroed);
  EXPECT_EQ(fromZeros.GetCount(), 0);
  fromZeros.Add(7);
  EXPECT_TRUE(fromZeros.UsesInlinePart());
  // No destructor runs for a list laid over raw bytes, so it is emptied by hand.
  fromZeros.Clear();
}

TEST(MListStorage, AllocateOperations)
{
  MStaticList<int, 2> list;
  // A request for 3 is rounded up to 4, which is more than the inline part of 2 can hold.
  list.AllocateUp(3);
  EXPECT_EQ(list.GetCapacity(), 4);
  list.AllocateUp(1); // never shrinks
  EXPECT_EQ(list.GetCapacity(), 4);
  list.Add(1);
  // Fits the capacity to the count in either direction; one item needs 1, so the list returns to
  // its inline part.
  list.AllocateUpOrDown();
  EXPECT_EQ(list.GetCapacity(), 1);
  EXPECT_TRUE(list.UsesInlinePart());
  // Takes the number as given: 5 stays 5 and is not rounded to 8.
  list.AllocateSpecific(5);
  EXPECT_EQ(list.GetCapacity(), 5);
  EXPECT_EQ(Values(list), (std::vector<int>{1}));
  list.AllocateSpecific(0);
  EXPECT_EQ(list.GetCapacity(), 0);
  EXPECT_EQ(list.GetCount(), 0); // items beyond the new capacity are gone, not left behind it
  EXPECT_EQ(list.GetData(), nullptr);
}

TEST(MListStorage, AddInRoomKeepsAnExactRoomAndGrowsOnlyWhenFull)
{
  // Add moves a list reserved exactly (5) to its rounded capacity (8) at once; AddInRoom fills the room first.
  MStaticList<int, 0> added;
  MStaticList<int, 0> inRoom;
  added.AllocateSpecific(5);
  inRoom.AllocateSpecific(5);
  int const* const block = inRoom.GetData();
  for (int i = 0; i < 5; ++i)
  {
    added.Add(i);
    inRoom.AddInRoom(i);
  }
  EXPECT_EQ(added.GetCapacity(), 8);
  EXPECT_EQ(inRoom.GetCapacity(), 5);
  EXPECT_EQ(inRoom.GetData(), block);
  // Full, it grows as Add does, and an item of its own survives the move.
  EXPECT_EQ(inRoom.AddInRoom(inRoom[2]), 2);
  EXPECT_EQ(inRoom.GetCapacity(), 8);
  // The result is the item added, not its index: this one lands at index 6 and 0 comes back.
  EXPECT_EQ(inRoom.AddInRoom(inRoom[0]), 0);
  EXPECT_EQ(Values(inRoom), (std::vector<int>{0, 1, 2, 3, 4, 2, 0}));
  // Pointer lists likewise; the empty list takes its first block from Add.
  MPointerList<int, 0> pointers;
  int values[3] = {7, 8, 9};
  for (int& v : values)
    pointers.AddInRoom(&v);
  EXPECT_EQ(pointers.GetCount(), 3);
  EXPECT_EQ(pointers.GetCapacity(), 4);
  EXPECT_EQ(pointers[2], &values[2]);
}

TEST(MListStorage, AllocateSpecificBelowTheCountDestroysTheSurplus)
{
  AliveGuard guard;
  MList<Base> owned;
  for (int i = 0; i < 6; ++i)
    owned.Add(new Base(i));
  owned.AllocateSpecific(2);
  EXPECT_EQ(owned.GetCount(), 2);
  EXPECT_EQ(Base::Alive, 2);
}

// ---- Index rules -------------------------------------------------------------------------------------------------

TEST(MListIndexes, DeleteOutsideTheListThrowsAndChangesNothing)
{
  MStaticListC<MString, 2> list;
  list.Add(MString("a"));
  list.Add(MString("b"));
  list.Add(MString("c"));
  // With three items, 3 is the first index past the end, so the bounds are tried just outside and
  // far outside.
  for (int bad : {-1, 3, 100})
  {
    ExpectIndexOutOfRange([&] { list.Delete(bad); });
    ExpectIndexOutOfRange([&] { list.DeleteFast(bad, false, true); });
  }
  MStaticList<int> empty;
  ExpectIndexOutOfRange([&] { empty.Delete(0); });
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetCapacity(), 4);
  EXPECT_EQ(Text(list[0]) + Text(list[1]) + Text(list[2]), "abc");
}

TEST(MListIndexes, InsertClampsItsIndex)
{
  struct Case
  {
    int index;
    int used;
    std::vector<int> result;
  };
  for (Case const& c : {Case{-5, 0, {9, 1, 2, 3}}, Case{0, 0, {9, 1, 2, 3}}, Case{2, 2, {1, 2, 9, 3}},
                        Case{3, 3, {1, 2, 3, 9}}, Case{99, 3, {1, 2, 3, 9}}})
  {
    MStaticList<int> list;
    for (int v : {1, 2, 3})
      list.Add(v);
    // Insert returns the index it really used: -5 becomes 0, and 99 becomes 3, the count before
    // the insertion.
    EXPECT_EQ(list.Insert(c.index, 9), c.used) << c.index;
    EXPECT_EQ(Values(list), c.result) << c.index;
  }
}

TEST(MListIndexes, DeleteRangeAndDeleteAllFrom)
{
  struct Case
  {
    int first, last;
    std::vector<int> result;
  };
  // The last index is inclusive and cut to the end, so 3 to 99 removes items 3 and 4. The first
  // index is not clamped: when it is negative, past the end or greater than the last, nothing is
  // removed and nothing is thrown.
  for (Case const& c : {Case{1, 2, {0, 3, 4}}, Case{3, 99, {0, 1, 2}}, Case{-1, 2, {0, 1, 2, 3, 4}},
                        Case{3, 2, {0, 1, 2, 3, 4}}, Case{5, 9, {0, 1, 2, 3, 4}}, Case{0, 4, {}}})
  {
    MStaticListC<Tracked> list;
    AliveGuard guard;
    for (int i = 0; i < 5; ++i)
      list.Add(Tracked(i));
    list.DeleteRange(c.first, c.last, false, true);
    EXPECT_EQ(Values(list), c.result) << c.first << ".." << c.last;
    EXPECT_EQ(Tracked::Alive, int(c.result.size()));
    // The list was declared before the guard and so outlives it; without this its remaining items
    // would still be alive when the guard checks.
    list.Clear();
  }

  MStaticList<int> list;
  for (int i = 0; i < 5; ++i)
    list.Add(i);
  // An index beyond the count leaves both items and capacity alone.
  list.DeleteAllFrom(6);
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(list.GetCapacity(), 8);
  list.DeleteAllFrom(5); // destroys nothing, trims to the rounded capacity of the count
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(list.GetCapacity(), 8);
  list.DeleteAllFrom(3);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list.GetCapacity(), 4);
  // A negative index counts as 0, so everything goes, the storage included.
  list.DeleteAllFrom(-4);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 0);
}

TEST(MListIndexes, DeleteFastMovesTheLastItemIntoTheGap)
{
  MStaticList<int> list;
  for (int i = 0; i < 5; ++i)
    list.Add(i);
  list.DeleteFast(1);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 4, 2, 3}));
  // Deleting the last item leaves no gap, so nothing is moved and the order of the rest stays.
  list.DeleteFast(3);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 4, 2}));
}

// ---- Item kinds and ownership ------------------------------------------------------------------------------------

TEST(MListKinds, ObjectsAreConstructedAndDestroyedInPlace)
{
  AliveGuard guard;
  MStaticListC<Tracked, 2> list;
  Tracked source(5);
  list.Add(source);
  list.Add(Tracked(6));
  list.Insert(0, Tracked(4));
  Tracked* empty = list.AddEmpty();
  EXPECT_EQ(empty->Value, 0);
  EXPECT_EQ(Tracked::Alive, 5); // four in the list and source
  list.Delete(1);
  EXPECT_EQ(Tracked::Alive, 4);
  list.Delete(0, true); // kept: no destructor runs
  EXPECT_EQ(Tracked::Alive, 4);
  // The kept item left the list without its destructor, so the counter still includes it. Taking
  // it off by hand lets the guard end at zero.
  Tracked::Alive -= 1;
  EXPECT_EQ(Values(list), (std::vector<int>{6, 0}));
}

TEST(MListKinds, OwnedObjectsAreDeletedUnlessKept)
{
  AliveGuard guard;
  Derived* kept = new Derived(3);
  Base* forgotten = new Base(2);
  {
    MList<Base> list;
    list.Add(new Derived(1));
    list.Add(forgotten);
    list.Add(kept);
    list.Add(nullptr);
    list.Delete(0);
    EXPECT_EQ(Derived::Alive, 1) << "deleted through the virtual destructor";
    list.Delete(1, true); // the caller takes the object back
    // The first flag keeps the objects: Base(2) leaves the list undeleted, and the test deletes it
    // itself at the end.
    list.Clear(true, false);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 4); // storage and capacity stay without the release flag
    EXPECT_EQ(Base::Alive, 2);        // kept and the forgotten Base(2)
    // Still in the list when the scope closes, so the list's destructor deletes it and the count
    // returns from 3 to 2.
    list.Add(new Base(7));
  }
  EXPECT_EQ(Base::Alive, 2);
  delete kept;
  delete forgotten;
}

TEST(MListKinds, CopiesFollowTheKind)
{
  AliveGuard guard;
  MList<Base> owned;
  owned.Add(new Base(1));
  owned.Add(nullptr);
  owned.Add(new Base(3));
  // Copying an owning list copies each object and keeps null entries null: two objects in each
  // list make four alive.
  MList<Base> deep(owned);
  EXPECT_EQ(Base::Alive, 4);
  EXPECT_NE(deep[0], owned[0]);
  EXPECT_EQ(deep[1], nullptr);
  EXPECT_EQ(deep[2]->Value, 3);
  EXPECT_EQ(deep.GetCapacity(), 4);

  Base shared(9);
  MPointerList<Base> pointers;
  pointers.Add(&shared);
  pointers.Add(&shared);
  MPointerList<Base> copy(pointers);
  copy.Clear();
  pointers.Delete(0);
  EXPECT_EQ(Base::Alive, 5); // pointer lists delete nothing

  MStaticListC<MString> strings;
  for (char const* s : {"x", "y", "z", "w", "v"})
    strings.Add(MString(s));
  MStaticListC<MString> assigned;
  assigned.Add(MString("old"));
  assigned = strings;
  EXPECT_EQ(assigned.GetCount(), 5);
  EXPECT_EQ(assigned.GetCapacity(), 8);
  auto& alias = assigned;
  assigned = alias; // assigning a list to itself changes nothing
  EXPECT_EQ(Text(assigned[4]), "v");
}

TEST(MListKinds, AFailingCopyLeavesNoPartialItems)
{
  AliveGuard guard;
  MStaticListC<Tracked> list;
  for (int i = 0; i < 5; ++i)
    list.Add(Tracked(i));
  Tracked::CopiesUntilThrow = 2;
  // The third of five copies throws, and the two already made must be destroyed again, which
  // brings Alive back to 5.
  EXPECT_THROW(MStaticListC<Tracked> copy(list), int);
  EXPECT_EQ(Tracked::Alive, 5);
  Tracked::CopiesUntilThrow = 0;
  // Built from an int, so the countdown, now 0, does not touch it; the copy that throws is the one
  // Insert makes.
  Tracked extra(99);
  EXPECT_THROW(list.Insert(1, extra), int);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Tracked::Alive, 6);
  Tracked::CopiesUntilThrow = -1;
}

TEST(MListKinds, AddingAnItemOfTheListItselfCopiesItFirst)
{
  MStaticListC<MString> list;
  list.Add(MString(std::string(100, 'q').c_str()));
  // The argument is a reference into the list's own storage. When an Add has to grow, that storage
  // is replaced, so the item must be copied before the old block goes.
  for (int i = 0; i < 20; ++i)
    list.Add(list[0]); // the storage moves while it grows
  list.Insert(0, list[5]);
  EXPECT_EQ(list.GetCount(), 22);
  for (int i = 0; i < list.GetCount(); ++i)
    EXPECT_EQ(Text(list[i]), std::string(100, 'q'));
  MStaticList<int> ints;
  ints.Add(5);
  ints.AddMultiple(9, ints[0]);
  EXPECT_EQ(Values(ints), std::vector<int>(10, 5));
  ints.AddMultiple(0, 1);
  EXPECT_EQ(ints.GetCount(), 10);
}

TEST(MListKinds, MovesAndMoveTo)
{
  MStaticListC<MString, 2> small;
  small.Add(MString("a"));
  MStaticListC<MString, 2> moved(static_cast<MStaticListC<MString, 2>&&>(small));
  EXPECT_TRUE(moved.UsesInlinePart());
  // The data pointer must aim into the new list; one taken over unchanged would still point into
  // the inline part of the old one.
  EXPECT_TRUE(PointsInside(moved.GetData(), moved));
  EXPECT_EQ(small.GetCount(), 0);
  EXPECT_EQ(Text(moved[0]), "a");

  MStaticList<int> source;
  for (int i = 0; i < 5; ++i)
    source.Add(i);
  int* block = source.GetData();
  MStaticList<int> target;
  target.AllocateSpecific(3);
  source.MoveTo(target);
  EXPECT_EQ(target.GetData(), block); // an empty target takes over the storage
  EXPECT_EQ(source.GetData(), nullptr);
  EXPECT_EQ(source.GetCapacity(), 0);
  for (int i = 5; i < 7; ++i)
    source.Add(i);
  source.MoveTo(target);
  EXPECT_EQ(Values(target), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  // Appending to a target that has items reserves exactly the sum, 5 + 2 = 7, without rounding to
  // 8. The source gives up its storage either way.
  EXPECT_EQ(target.GetCapacity(), 7);
  EXPECT_EQ(source.GetCount(), 0);
  EXPECT_EQ(source.GetCapacity(), 0);
}

TEST(MListKinds, SearchAndNamedFormOperations)
{
  MStaticListC<MString> strings;
  for (char const* s : {"Alpha", "Beta", "Gamma", "beta"})
    strings.Add(MString(s));
  // The search ignores case and returns the first match, so index 1 is found and not the "beta" at
  // 3.
  EXPECT_EQ(strings.Search("BETA"), 1);
  EXPECT_EQ(strings.Search(MString("gamma")), 2);
  EXPECT_EQ(strings.Search("delta"), -1);

  MStaticList<float, 2> values;
  values.SetCountZeroIfChanged(5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(values[i], 0.0f);
  values[4] = 3.0f;
  values.SetCountZeroIfChanged(5); // unchanged count: values stay
  EXPECT_EQ(values[4], 3.0f);
  // One item fits the inline part, where the capacity equals the count.
  values.SetCountZeroIfChanged(1);
  EXPECT_EQ(values.GetCapacity(), 1);
  values.SetCountZeroIfChanged(-3);
  EXPECT_EQ(values.GetCount(), 0);

  AliveGuard guard;
  MList<Base> owned;
  // An owning list fills its new entries with default-constructed objects, not with null.
  owned.SetCount(3, false);
  EXPECT_EQ(Base::Alive, 3);
  owned.SetCount(1, false); // without the flag a smaller count changes nothing
  EXPECT_EQ(owned.GetCount(), 3);
  owned.SetCount(1, true);
  EXPECT_EQ(owned.GetCount(), 1);
  EXPECT_EQ(Base::Alive, 1);
}

TEST(MListKinds, VolatileValues)
{
  // Bookkeeping another thread may read: copied and moved as plain bytes all the same.
  MStaticList<volatile int> pedals;
  for (int i = 0; i < 5; ++i)
    pedals.AddMultiple(1, i * 3);
  MStaticList<volatile int> copy;
  copy = pedals;
  int last = copy[4];
  // The list now reads 12, 0, 3, 6, 9, 12, which puts 9 at index 4; sorting then leaves a 12 at
  // the end.
  copy.Insert(0, last);
  EXPECT_EQ(copy.GetCount(), 6);
  EXPECT_EQ(copy[0], 12);
  EXPECT_EQ(copy.Search(9), 4);
  copy.MergeSort();
  EXPECT_EQ(copy[5], 12);
}

// ---- Lists inside lists (raw moves of items that point into themselves) ------------------------------------------

TEST(MListNesting, InlinePartListsSurviveEveryMoveOfTheirOuterList)
{
  using Inner = MStaticListC<MString, 4>;
  MStaticListC<Inner> outer;
  auto expected = [](int i, int k) { return "item " + std::to_string(i) + "." + std::to_string(k); };
  auto fill = [&](Inner& inner, int i)
  {
    for (int k = 0; k < i % 7; ++k) // 0 to 6 items: none, inline and heap storage
      inner.Add(MString(expected(i, k).c_str()));
  };
  for (int i = 0; i < 100; ++i)
    fill(*outer.AddEmpty(), i); // the outer list grows through every capacity
  Inner front;
  fill(front, 3);
  outer.Insert(0, front); // shifts every inner list
  outer.Delete(50);       // shifts the tail back
  outer.DeleteFast(10);   // moves the last one into a gap
  // The count is 99 here: 100, plus one inserted, less two deleted. Asking for 199 moves every
  // inner list to another block.
  outer.AllocateSpecific(outer.GetCount() + 100);
  outer.MergeSort([](Inner const& a, Inner const& b) { return a.GetCount() - b.GetCount(); });
  int previous = -1;
  for (int i = 0; i < outer.GetCount(); ++i)
  {
    Inner& inner = outer[i];
    ASSERT_GE(inner.GetCount(), previous);
    previous = inner.GetCount();
    if (inner.UsesInlinePart())
    {
      // After all these moves an inline list must point into its present place, not into the one
      // it was first built in.
      ASSERT_TRUE(PointsInside(inner.GetData(), inner));
    }
    for (int k = 0; k < inner.GetCount(); ++k)
    {
      std::string text = Text(inner[k]);
      ASSERT_EQ(text.rfind("item ", 0), 0u);
      // Sorting mixed the outer order, so only the part after the dot is checked: it shows that
      // each inner list kept its items in sequence.
      ASSERT_EQ(text.substr(text.find('.') + 1), std::to_string(k));
    }
    // Writes through the moved list as well as reading it; one with four items leaves its inline
    // part for the heap at this point.
    inner.Add(MString("appended after the moves"));
    ASSERT_EQ(Text(inner[inner.GetCount() - 1]), "appended after the moves");
  }
  MStaticListC<Inner> copy(outer);
  outer.Clear();
  EXPECT_EQ(copy.GetCount(), 99);
}

// ---- Wrapped numbers ---------------------------------------------------------------------------------------------

TEST(MExtendedTypeTest, ComparisonRules)
{
  struct Case
  {
    double a, b;
    int sign;
  };
  // Differences up to 1e-10 count as equal, the bound itself included, while 2e-10 already decides
  // the order.
  for (Case const& c : {Case{1.0, 1.0 + 5e-11, 0}, Case{1.0, 1.0 + 2e-10, -1}, Case{2e-10, 0.0, 1},
                        Case{-1e-10, 0.0, 0}, Case{0.5, 0.25, 1}})
  {
    int r = MExtendedType<double>(c.a).Compare(MExtendedType<double>(c.b));
    // Only the sign of the result matters, so it is reduced to -1, 0 or 1: -7 gives 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
  EXPECT_LT(MExtendedType<int>(-2147483647 - 1).Compare(MExtendedType<int>(1)), 0); // no overflow in the difference
  // A plain subtraction would not fit in an int here, as 2147483647 - (-1) is one more than the
  // largest value.
  EXPECT_GT(MExtendedType<int>(2147483647).Compare(MExtendedType<int>(-1)), 0);
  EXPECT_EQ(MExtendedType<int>(3).Compare(3), 0);
}
