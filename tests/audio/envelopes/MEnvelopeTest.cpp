// The editable envelope: repair, texts, counters and the stored form (checked with Python's xml.etree on the text
// XML the store writes).
#include "audio/envelopes/MEnvelope.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MRandom.h"
#include "kernel/threads/MSynchronizer.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Heap-allocates a point with curvature 0. The flags argument replaces the whole byte after
  // construction, so a caller that wants the usual bits must pass DefaultFlags as well. The tests
  // hand the pointer to Points and don't delete it themselves.
  MEnvelopeItem* Point(double x, double y, unsigned char flags = MEnvelopeItem::DefaultFlags)
  {
    auto* p = new MEnvelopeItem(x, y, 0.0);
    p->flags = flags;
    return p;
  }

  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  // Store works in both directions, and the mode given to MXmlStore picks one: Saving here, 0 in
  // Load. Saving passes no repair request.
  void Save(MEnvelope& envelope, MXmlItem& item)
  {
    MXmlStore store(MXmlStore::Saving, item);
    envelope.Store(store, 0);
  }

  // With repair left at 0 the points keep their stored places, apart from the removal of repeats.
  // Tests that want clamping and ordering on load pass 1.
  void Load(MEnvelope& envelope, MXmlItem& item, char repair = 0)
  {
    MXmlStore store(0, item);
    envelope.Store(store, repair);
  }

  /// Records the modes it is entered with.
  class RecordingLock final : public MSynchronizer
  {
  public:
    // The modes are kept in call order, so comparing a whole vector checks both the mode and the
    // number of calls.
    std::vector<int> entered, exited;
    // Reports success at once and locks nothing, so the envelope carries on as if it held the
    // lock.
    bool Enter(bool, int mode, bool) override
    {
      entered.push_back(mode);
      return true;
    }
    void Exit(int mode) override { exited.push_back(mode); }
  };
}

TEST(MEnvelope, RepairOrdersClampsAndKeepsPinnedPoints)
{
  // Two free points out of order: both end at 0.5, in the order they had.
  {
    MEnvelope e;
    e.Points.Add(Point(0.5, 0.1));
    e.Points.Add(Point(0.2, 0.9));
    e.Repair();
    ASSERT_EQ(e.GetCount(), 2);
    EXPECT_EQ(e.GetPoint(0).x, 0.5);
    EXPECT_EQ(e.GetPoint(1).x, 0.5);
    // The y values tell the points apart: 0.1 still comes first, so the point at 0.2 was lifted to
    // 0.5 and not sorted in front.
    EXPECT_EQ(e.GetPoint(0).y, 0.1);
    EXPECT_EQ(e.GetPoint(1).y, 0.9);
  }
  // A Fixed point at 0.3 then a free one at 0.1: the free one moves just past it.
  {
    MEnvelope e;
    // After a Fixed point the next x must be strictly greater, hence the step of 1e-10. After a
    // free point, as in the block above, an equal x is enough.
    e.Points.Add(Point(0.3, 0.0, MEnvelopeItem::DefaultFlags | MEnvelopeItem::Fixed));
    e.Points.Add(Point(0.1, 0.0));
    e.Repair();
    EXPECT_EQ(e.GetPoint(0).x, 0.3);
    EXPECT_EQ(e.GetPoint(1).x, 0.3 + 1e-10);
  }
  // Clamping into the rectangle, y included.
  {
    MEnvelope e;
    // The rectangle of a new envelope is 0 to 1 on both axes, so each coordinate here lies outside
    // and ends on the nearer edge: -1 at 0, 7 at 1, 3 at 1 and -2 at 0.
    e.Points.Add(Point(-1.0, 7.0));
    e.Points.Add(Point(3.0, -2.0));
    e.Repair();
    EXPECT_EQ(e.GetPoint(0).x, 0.0);
    EXPECT_EQ(e.GetPoint(0).y, 1.0);
    EXPECT_EQ(e.GetPoint(1).x, 1.0);
    EXPECT_EQ(e.GetPoint(1).y, 0.0);
  }
}

TEST(MEnvelope, SortPutsFirmPointsFirstAmongEqualX)
{
  MEnvelope e;
  e.Points.Add(Point(0.7, 0.0));
  e.Points.Add(Point(0.4, 0.1));
  // This point is added after the free one at the same x of 0.4, yet it is expected before it.
  // Being firm therefore outranks the order of insertion, which otherwise decides between equal x.
  e.Points.Add(Point(0.4, 0.2, MEnvelopeItem::Fixed | MEnvelopeItem::Undeletable));
  e.Points.Add(Point(0.1, 0.3));
  e.Sort();
  std::vector<double> ys;
  for (int i = 0; i < e.GetCount(); ++i)
    ys.push_back(e.GetPoint(i).y);
  // Each y serves as a label: 0.3 is the point at x 0.1, 0.2 the firm and 0.1 the free point at
  // 0.4, and 0.0 the point at 0.7.
  EXPECT_EQ(ys, (std::vector<double>{0.3, 0.2, 0.1, 0.0}));

  // A long list (sort scratch beyond the stack part) sorts stably too.
  MEnvelope big;
  // 7919 leaves 19 modulo 100, which shares no factor with 100, so the x values run through all
  // 100 hundredths, 50 points on each. y records the insertion index, which makes the order among
  // equal x checkable.
  for (int i = 0; i < 5000; ++i)
    big.Points.Add(Point(double((i * 7919) % 100) / 100.0, double(i)));
  big.Sort();
  for (int i = 1; i < big.GetCount(); ++i)
  {
    ASSERT_LE(big.GetPoint(i - 1).x, big.GetPoint(i).x);
    if (big.GetPoint(i - 1).x == big.GetPoint(i).x)
    {
      // Strictly rising y within one x means the insertion order survived. An unstable sort would
      // break this while still passing the check on x.
      ASSERT_LT(big.GetPoint(i - 1).y, big.GetPoint(i).y);
    }
  }
}

TEST(MEnvelope, EditingOperations)
{
  MEnvelope e;
  // Without points the queries still answer: the curve counts as undefined, the segment index is 0
  // and the value is 0.5.
  EXPECT_TRUE(e.IsUndefined(0.3));
  EXPECT_EQ(e.GetSegmentIndex(0.5), 0);
  EXPECT_DOUBLE_EQ(e.Get(0.4), 0.5);

  e.Points.Add(Point(0.0, 0.2));
  e.Points.Add(Point(0.5, 0.4, MEnvelopeItem::DefaultFlags | MEnvelopeItem::Fixed | MEnvelopeItem::Selected));
  e.Points.Add(Point(0.6, 0.3, MEnvelopeItem::DefaultFlags | MEnvelopeItem::Undeletable | MEnvelopeItem::Selected));
  e.Points.Add(Point(0.8, 0.3, MEnvelopeItem::DefaultFlags | MEnvelopeItem::Selected));
  // Left of the first point the index is -1. 0.55 lies between point 1 at 0.5 and point 2 at 0.6,
  // giving 1. At 0.8, the x of the last point, the result is 4, the number of points, and not the
  // last index 3.
  EXPECT_EQ(e.GetSegmentIndex(-0.1), -1);
  EXPECT_EQ(e.GetSegmentIndex(0.55), 1);
  EXPECT_EQ(e.GetSegmentIndex(0.8), 4);
  EXPECT_EQ(e.GetSelectedCount(), 3);
  // Three points are selected but only the one at 0.8 goes. Fixed protects the one at 0.5 and
  // Undeletable the one at 0.6.
  e.DeleteSelection();
  ASSERT_EQ(e.GetCount(), 3);
  EXPECT_EQ(e.GetPoint(2).x, 0.6);

  // The remaining y values 0.2, 0.4 and 0.3 are stretched to fill 0 to 1, so the last becomes (0.3
  // - 0.2) / (0.4 - 0.2) = 0.5.
  e.NormalizeY(0);
  EXPECT_DOUBLE_EQ(e.GetPoint(0).y, 0.0);
  EXPECT_DOUBLE_EQ(e.GetPoint(1).y, 1.0);

  // Normalised: (0, 0), (0.5, 1), (0.6, 0.5); two repeats of the last follow.
  e.Points.Add(Point(0.6, 0.5));
  // An x only 1e-12 away still counts as a repeat, so the comparison has a tolerance. The result
  // is the number of points left, not the number removed: five go in, two are dropped, 3 is
  // returned.
  e.Points.Add(Point(0.6 + 1e-12, 0.5));
  EXPECT_EQ(e.DeleteDuplicities(), 3);

  MEnvelope line;
  // The two arguments are the y values of the left and right end. The flags 0x8D are the default
  // 0x8C plus Fixed, 0x01, and the shadow is already filled when the call returns.
  line.AddEnvelopePoints(0.25, 0.75);
  ASSERT_EQ(line.GetCount(), 2);
  EXPECT_EQ(line.GetPoint(0).flags, 0x8D);
  EXPECT_EQ(line.Shadow[1].y, 0.75);
  // With 1 as the second argument the rectangle moves along with the points: MinX goes from 0 to
  // 0.5, and y of the right end from 0.75 to 1.75. The shadow has to follow in the same call.
  line.Move(MVector2DT<double>(0.5, 1.0), 1);
  EXPECT_EQ(line.MinX, 0.5);
  EXPECT_EQ(line.GetPoint(1).y, 1.75);
  EXPECT_EQ(line.Shadow[1].y, 1.75);
}

TEST(MEnvelope, CurvatureTexts)
{
  struct Case
  {
    int type;
    double c, cx;
    bool whole;
    char const* text;
  };
  // Percentages are rounded, 25.5 to 26. The counts in the table fit 64 · c², rounded and never
  // below 1: 0.5 gives 16, 0.25 gives 4, 0.3 gives 5.76 and so 6, and 0 gives 1. A count of 1
  // takes the singular word. Smooth1 and the unknown kind 42 have no text.
  Case const cases[] = {
      {MEnvelopeItemType::Mode2, 0.255, 0.0, true, "26%"},
      {MEnvelopeItemType::Double2, -0.5, 0.0, true, "-50%"},
      {MEnvelopeItemType::Free1, 0.1, -0.2, true, "-20% x 10%"},
      {MEnvelopeItemType::Smooth1, 0.9, 0.0, true, ""},
      {MEnvelopeItemType::Stairs, 0.1, 0.0, true, "1 stair"},
      {MEnvelopeItemType::Stairs, 0.5, 0.0, true, "16 stairs"},
      {MEnvelopeItemType::Pulses, 0.25, 0.0, true, "4 pulses"},
      {MEnvelopeItemType::Saw, 0.0, 0.0, true, "1 tooth"},
      {MEnvelopeItemType::Triangles, 1.0, 0.0, true, "64 triangles"},
      {MEnvelopeItemType::Sines, 0.3, 0.0, false, "6 waves"},
      {MEnvelopeItemType::Sines, 0.05, 0.0, false, "1 wave"},
      {42, 0.5, 0.0, true, ""},
  };
  for (Case const& k : cases)
  {
    MEnvelopeItem p(0.0, 0.0, k.c);
    p.cx = k.cx;
    p.Type = k.type;
    // Without WholeCounts the text still shows a rounded count, as the two Sines rows expect.
    if (!k.whole)
      p.flags &= static_cast<unsigned char>(~MEnvelopeItem::WholeCounts);
    EXPECT_EQ(Text(p.GetCurvatureString()), k.text) << k.type << " " << k.c;
  }
}

TEST(MEnvelope, CounterComesFromTheGlobalGenerator)
{
  std::uint64_t seed = 12345;
  std::int32_t expected;
  {
    // Draws once in a scope of its own to learn the number. The same seed is then set again below,
    // so the constructor's draw must be this very value, read as a signed 32-bit number.
    MRand::ScopedState state(MRand::Global, seed);
    expected = static_cast<std::int32_t>(MRand::Global.Next());
  }
  MRand::ScopedState state(MRand::Global, seed);
  MEnvelope e;
  EXPECT_EQ(e.ChangeCount.load(), expected);

  // A state whose next draw is all ones gives 0.
  std::uint64_t allOnes = 0;
  bool found = false;
  // A draw is the upper 32 bits of the 48-bit state, so the wanted next state has those bits all
  // set while its low 16 bits are free. The loop tries low parts until a state that steps to such
  // a value is confirmed.
  for (std::uint64_t low = 0; low < 65536 && !found; ++low)
  {
    std::uint64_t next = (0xFFFFFFFFull << 16) | low;
    // Step back: find a state s with Step(s) == next by trying the inverse through the multiplier's inverse mod 2^48.
    constexpr std::uint64_t mask = (1ull << 48) - 1;
    // Newton's iteration for an inverse modulo a power of two. Starting at 1 is right for the
    // lowest bit because the multiplier is odd, and each round doubles the number of correct bits:
    // 1, 2, 4 and so on. Six rounds would cover 48 bits; further ones leave the inverse unchanged.
    std::uint64_t inverse = 1;
    for (int i = 0; i < 48; ++i)
      inverse = (inverse * (2 - 0x5DEECE66Dull * inverse)) & mask;
    // Undoes one step in reverse order: first the added 0xB, then the multiplication, all modulo
    // 2^48.
    allOnes = ((next - 0xB) * inverse) & mask;
    found = (MRand::Step(allOnes) >> 16) == 0xFFFFFFFFull;
  }
  ASSERT_TRUE(found);
  MRand::ScopedState ones(MRand::Global, allOnes);
  MEnvelope zero;
  // All ones would be -1 as a signed number; the constructor turns that one draw into 0.
  EXPECT_EQ(zero.ChangeCount.load(), 0);

  // Bumps never give 0 (the computer would rebuild at every call until the next edit).
  struct Case
  {
    std::int32_t before, after;
  };
  // A positive counter goes up by one, while zero and any negative value tried here restart at 1,
  // so -5 gives 1 and not -4. The largest value wraps to the smallest, and the bump after that
  // gives 1. The smallest int is written as a difference because 2147483648 does not fit an int
  // literal.
  for (Case k : {Case{-5, 1}, Case{-1, 1}, Case{0, 1}, Case{41, 42}, Case{2147483647, -2147483647 - 1},
                 Case{-2147483647 - 1, 1}})
  {
    zero.ChangeCount = k.before;
    zero.Bump();
    EXPECT_EQ(zero.ChangeCount.load(), k.after) << k.before;
  }
}

TEST(MEnvelope, CopyKeepsTheCounterAssignmentDrawsAnew)
{
  // Declared before the envelopes that hold its address, so it is destroyed after them.
  RecordingLock lock;
  MEnvelope a;
  a.AddEnvelopePoints(0.0, 1.0);
  a.Lock = &lock;
  // The lock, the flags and Assignable are all set to something other than a new envelope has, so
  // that taking a value over can be told from leaving it alone.
  a.EnvelopeFlags = 0x0F;
  a.Assignable = false;
  MEnvelope copy(a);
  EXPECT_EQ(copy.ChangeCount.load(), a.ChangeCount.load());
  EXPECT_EQ(copy.Lock, &lock);
  EXPECT_EQ(copy.EnvelopeFlags, 0x0F);
  ASSERT_EQ(copy.GetCount(), 2);
  // The points are copied, not shared: editing one envelope must not move the other's curve. The
  // lock, by contrast, is the same object in both.
  EXPECT_NE(&copy.GetPoint(0), &a.GetPoint(0));

  MEnvelope target;
  std::int32_t before = target.ChangeCount;
  {
    MRand::ScopedState state(MRand::Global, 99);
    // Works out the coming draw from the seed without touching the generator, so the assignment
    // still gets the first number. A draw of -1 becomes 0, as in the constructor.
    std::int32_t draw = static_cast<std::int32_t>(MRand::Step(99) >> 16);
    target = a;
    EXPECT_EQ(target.ChangeCount.load(), draw == -1 ? 0 : draw);
  }
  EXPECT_NE(target.ChangeCount.load(), before);
  // An assignment takes the points but leaves the target's own lock and Assignable. Of the flags
  // 0x0F it takes 0x0E: the lowest bit stays as the target had it.
  EXPECT_EQ(target.Lock, nullptr);
  EXPECT_EQ(target.EnvelopeFlags, 0x0E);
  EXPECT_TRUE(target.Assignable);
  EXPECT_EQ(target.GetCount(), 2);
}

TEST(MEnvelope, WithoutShadowTheSameCurveCounterAndCopies)
{
  std::int32_t counts[2];
  MEnvelope* made[2];
  {
    MRand::ScopedState state(MRand::Global, 777);
    made[0] = new MEnvelope();
    counts[0] = made[0]->ChangeCount.load();
  }
  {
    // The same starting state as for the first envelope. If the constructor without a shadow drew
    // more or fewer numbers, the two counters would differ.
    MRand::ScopedState state(MRand::Global, 777);
    made[1] = new MEnvelope(MEnvelope::NoShadow{});
    counts[1] = made[1]->ChangeCount.load();
  }
  // The envelopes had to outlive the seeded blocks, so they were made with new; from here the
  // unique pointers own them.
  std::unique_ptr<MEnvelope> with(made[0]), without(made[1]);
  EXPECT_EQ(counts[1], counts[0]) << "the same draw of the library generator";
  EXPECT_TRUE(with->Shadow.IsHeld());
  ASSERT_FALSE(without->Shadow.IsHeld());

  // Every operation that refreshes the shadow works on the points alone and makes none.
  for (MEnvelope* e : {with.get(), without.get()})
  {
    e->AddEnvelopePoints(0.25, 0.75);
    e->Points.Insert(1, Point(0.4, 0.9));
    e->Move(MVector2DT<double>(0.0, 0.125), 0);
    e->MultiplyX(0.5, 1);
    e->MultiplyY(2.0, 0);
    e->RepairFull();
    e->EnvelopeFlags |= MEnvelope::ShadowActive;
    // Puts the middle point to the right of the last one, so that the final Repair has something
    // to change.
    e->GetPoint(1).x = 2.0;
    e->Repair();
  }
  EXPECT_FALSE(without->Shadow.IsHeld());
  ASSERT_EQ(without->GetCount(), with->GetCount());
  for (int i = 0; i < with->GetCount(); ++i)
  {
    // Exact comparison is meant: both envelopes must go through the same arithmetic whether or not
    // a shadow is kept.
    EXPECT_EQ(without->GetPoint(i).x, with->GetPoint(i).x) << i;
    EXPECT_EQ(without->GetPoint(i).y, with->GetPoint(i).y) << i;
    EXPECT_EQ(with->Shadow[i].y, with->GetPoint(i).y) << i;
  }
  // With ShadowActive, a curve without a shadow evaluates its points: what the refreshed shadow holds.
  EXPECT_EQ(without->Get(0.3), with->Get(0.3));
  // Writing into the shadow by hand does not touch the change counter, so Bump is needed to have
  // the curve rebuilt from the altered shadow before Get is compared.
  with->Shadow[1].y = 0.0;
  with->Bump();
  EXPECT_NE(without->Get(0.3), with->Get(0.3)) << "the shadow is read where there is one";

  // Copies keep having or not having one; an assignment copies the shadow where both have one, and from a source
  // without one the shadow follows the points assigned, as a refreshed source shadow would have held them.
  MEnvelope copy(*without);
  EXPECT_FALSE(copy.Shadow.IsHeld());
  MEnvelope copyWith(*with);
  ASSERT_TRUE(copyWith.Shadow.IsHeld());
  EXPECT_EQ(copyWith.Shadow[1].y, 0.0);
  MEnvelope plain;
  plain = *with;
  // 0.0 is the value written into the shadow by hand above, so the assignment copied the shadow
  // itself and did not rebuild it from the points.
  EXPECT_EQ(plain.Shadow[1].y, 0.0);
  // plain still holds 0.0 in its shadow. If the point's y were 0.0 too, the check after the next
  // assignment would pass even with nothing copied.
  ASSERT_NE(without->GetPoint(1).y, 0.0);
  plain = *without;
  EXPECT_EQ(plain.Shadow[1].y, without->GetPoint(1).y) << "a source without one gives its points";
  copy = *with;
  EXPECT_FALSE(copy.Shadow.IsHeld());
  EXPECT_EQ(copy.GetCount(), with->GetCount());

  without->Shadow.Make();
  ASSERT_TRUE(without->Shadow.IsHeld());
  // An entry far past the points reads as zero in a newly made shadow; RefreshShadow then brings
  // the shadow in step with the points.
  EXPECT_EQ(without->Shadow[31].x, 0.0);
  without->RefreshShadow();
  EXPECT_EQ(without->Shadow[1].y, without->GetPoint(1).y);
}

TEST(MEnvelope, DefaultLineSavesOnlyThePresetCode)
{
  MEnvelope e;
  e.AddEnvelopePoints(0.0, 1.0);
  // AddEnvelopePoints makes Fixed points; the preset test does not look at Fixed.
  MXmlItem item("Envelope");
  Save(e, item);
  ASSERT_TRUE(item.HasAttribute("ENVPRESET"));
  // A straight line from corner to corner is stored as the single code 8 in place of its points,
  // so the item has one attribute and no sub-items.
  EXPECT_EQ(item.GetAttribute().GetInt32(), 8);
  EXPECT_EQ(item.GetAttributeCount(), 1);
  EXPECT_EQ(item.GetSubItemCount(), 0);

  MEnvelope loaded;
  // The code stands for a line through the loading envelope's own rectangle. With MaxY at 2 the
  // right end therefore loads as 2.0, although the saved line ended at 1.0.
  loaded.MaxY = 2.0;
  Load(loaded, item);
  ASSERT_EQ(loaded.GetCount(), 2);
  EXPECT_EQ(loaded.GetPoint(0).y, 0.0);
  EXPECT_EQ(loaded.GetPoint(1).y, 2.0);
  EXPECT_TRUE(loaded.GetPoint(0).flags & MEnvelopeItem::Fixed);
  EXPECT_TRUE(loaded.GetPoint(1).flags & MEnvelopeItem::Fixed);

  // Not default: points are written.
  e.GetPoint(0).c = 0.5;
  // A curvature on one point is enough to give up the short form: both points are now written as
  // sub-items.
  MXmlItem full("Envelope");
  Save(e, full);
  EXPECT_FALSE(full.HasAttribute("ENVPRESET"));
  EXPECT_EQ(full.GetSubItemCount(), 2);
}

TEST(MEnvelope, PointFlagGenerationsKindsAndDefaults)
{
  struct Case
  {
    char const* name;
    MVariant value;
    unsigned char flags;
  };
  // The same number 1 gives three bytes: 0x01 with 0x0C added is 0x0D, 0x01 with 0x80 added is
  // 0x81, and FlagsB stays 0x01.
  Case const cases[] = {{"fixed", MVariant(1), 0x0D}, {"Flags", MVariant(1), 0x81}, {"FlagsB", MVariant(char(1)), 0x01}};
  for (Case const& k : cases)
  {
    MXmlItem item("Point");
    item.SetAttribute(MStringAndHashT<24>(k.name), k.value);
    MEnvelopeItem p;
    MXmlStore store(0, item);
    p.Store(store);
    EXPECT_EQ(p.flags, k.flags) << k.name;
  }

  // Loads one point from just the given attributes. The point starts with 0.3 in its values, so a
  // missing attribute shows whether loading resets the field or leaves it.
  auto loadPoint = [](std::vector<std::pair<char const*, MVariant>> const& attributes) {
    MXmlItem item("Point");
    for (auto const& [name, value] : attributes)
      item.SetAttribute(MStringAndHashT<24>(name), value);
    MEnvelopeItem p(0.3, 0.3, 0.3);
    MXmlStore store(0, item);
    p.Store(store);
    return p;
  };
  // With no Type stored, the kind follows from the curvature: 1.5 gives Mode3, 0.0 gives Mode2.
  // The curvature itself is limited to 1.0.
  MEnvelopeItem steep = loadPoint({{"c", MVariant(1.5)}});
  EXPECT_EQ(steep.c, 1.0);
  EXPECT_EQ(steep.Type, MEnvelopeItemType::Mode3);
  EXPECT_EQ(loadPoint({{"c", MVariant(0.0)}}).Type, MEnvelopeItemType::Mode2);
  // Kind names are matched without regard to case; the stored spelling is "Sines".
  EXPECT_EQ(loadPoint({{"Type", MVariant("sines")}}).Type, MEnvelopeItemType::Sines);
  EXPECT_EQ(loadPoint({{"Type", MVariant("no such kind")}, {"c", MVariant(0.5)}}).Type, MEnvelopeItemType::Mode2);
  EXPECT_EQ(loadPoint({{"SmoothingType", MVariant("mode 2")}}).SmoothingType, 1);
  EXPECT_EQ(loadPoint({{"SmoothingType", MVariant("unknown")}}).SmoothingType, 0);
  MEnvelopeItem defaults = loadPoint({});
  EXPECT_EQ(defaults.x, 0.0);
  // A point stored without any flag attribute gets 0x0C, which lacks the WholeCounts bit that new
  // points have in 0x8C.
  EXPECT_EQ(defaults.flags, 0x0C);

  // Values that are not finite load as their defaults; finite ones as written.
  MEnvelopeItem hostile = loadPoint({{"x", MVariant("nan")},
                                     {"y", MVariant(std::numeric_limits<double>::infinity())},
                                     {"c", MVariant("nan")},
                                     {"cx", MVariant(0.25)},
                                     {"SmoothX1", MVariant("-inf")},
                                     {"FlagsB", MVariant(char(0))},
                                     {"SmoothX2", MVariant("nan")}});
  // FlagsB is 0 in this point on purpose: with SameWidths set, SmoothX2 would take over SmoothX1
  // and its own bad value would never be tested.
  EXPECT_EQ(hostile.x, 0.0);
  EXPECT_EQ(hostile.y, 0.0);
  EXPECT_EQ(hostile.c, 0.0);
  EXPECT_EQ(hostile.cx, 0.25);
  EXPECT_EQ(hostile.SmoothX1, 0.0);
  EXPECT_EQ(hostile.SmoothX2, 0.0);
  // Widths load into 0 … 1.
  MEnvelopeItem wide = loadPoint({{"SmoothX1", MVariant(1e300)}, {"SmoothX2", MVariant(-2.0)}, {"FlagsB", MVariant(char(0))}});
  EXPECT_EQ(wide.SmoothX1, 1.0);
  EXPECT_EQ(wide.SmoothX2, 0.0);
  // No flags are stored here, so the default 0x0C applies; it includes SameWidths, and the second
  // width follows the first.
  EXPECT_EQ(loadPoint({{"SmoothX1", MVariant(0.375)}}).SmoothX2, 0.375);
}

TEST(MEnvelope, PresetPointsMapFromTheStoredRectangle)
{
  MXmlItem root("Preset");
  MXmlItem& item = *root.AddSubItem("Envelope");
  item.SetAttribute("MinX", MVariant(0.0));
  item.SetAttribute("MaxX", MVariant(2.0));
  item.SetAttribute("MinY", MVariant(-1.0));
  item.SetAttribute("MaxY", MVariant(1.0));
  MXmlItem& p1 = *item.AddSubItem("Point");
  p1.SetAttribute("x", MVariant(1.0));
  p1.SetAttribute("y", MVariant(0.0));
  // The mark is set on the root, while Load is given only the envelope item below it.
  root.SetMarkers(1);

  MEnvelope e;
  e.MinX = 10.0;
  e.MaxX = 20.0;
  Load(e, item);
  ASSERT_EQ(e.GetCount(), 1);
  // x = 1 is halfway through the stored 0 to 2 and lands halfway through 10 to 20. y = 0 is
  // halfway through -1 to 1 and lands at 0.5 of the default 0 to 1.
  EXPECT_DOUBLE_EQ(e.GetPoint(0).x, 15.0);
  EXPECT_DOUBLE_EQ(e.GetPoint(0).y, 0.5);

  // A stored axis of no width (or not finite) maps nothing on that axis.
  item.SetAttribute("MaxX", MVariant(0.0));
  item.SetAttribute("MaxY", MVariant("nan"));
  MEnvelope flat;
  flat.MinX = 10.0;
  flat.MaxX = 20.0;
  Load(flat, item);
  // x keeps its stored 1.0 although that lies outside 10 to 20: there is no width to divide by,
  // and no repair was asked for.
  EXPECT_EQ(flat.GetPoint(0).x, 1.0);
  EXPECT_TRUE(std::isfinite(flat.GetPoint(0).y));

  // Without the preset mark nothing is mapped.
  root.SetMarkers(0);
  // Restores a usable width, so only the missing mark can explain that x stays 1.0. With the mark
  // it would become 10 in the range 0 to 20.
  item.SetAttribute("MaxX", MVariant(2.0));
  MEnvelope plain;
  plain.MaxX = 20.0;
  Load(plain, item);
  EXPECT_EQ(plain.GetPoint(0).x, 1.0);
}

TEST(MEnvelope, StoreHoldsTheLockSharedWhileSavingExclusiveWhileLoading)
{
  RecordingLock lock;
  MEnvelope e;
  e.Lock = &lock;
  e.AddEnvelopePoints(0.0, 0.5);
  MXmlItem item("Envelope");
  Save(e, item);
  Load(e, item, 1);
  // Mode 0 is the shared one, mode 1 the exclusive one. AddEnvelopePoints ran with the lock set
  // and left no entry, so both lists hold Store's calls only.
  EXPECT_EQ(lock.entered, (std::vector<int>{0, 1}));
  EXPECT_EQ(lock.exited, (std::vector<int>{0, 1}));
}

TEST(MEnvelope, RepairOnLoadAndRemovalOfRepeatedPoints)
{
  MXmlItem item("Envelope");
  // All four points share y = 0.5, so x alone decides which are repeats.
  for (double x : {0.8, 0.2, 0.2, 1.5})
  {
    MXmlItem& p = *item.AddSubItem("Point");
    p.SetAttribute("x", MVariant(x));
    p.SetAttribute("y", MVariant(0.5));
  }
  MEnvelope kept;
  Load(kept, item, 0);
  // Without repair, points outside the rectangle and out of order stay; the repeated point goes.
  ASSERT_EQ(kept.GetCount(), 3);
  EXPECT_EQ(kept.GetPoint(2).x, 1.5);
  // With repair the two points left of 0.8 are lifted onto it and then removed as repeats; 1.5 is clamped.
  MEnvelope repaired;
  Load(repaired, item, 1);
  // Two points are left only if repair runs before repeats are removed. The other way round, 0.8,
  // 0.2 and 1.5 would survive the removal and be repaired to 0.8, 0.8 and 1.0.
  ASSERT_EQ(repaired.GetCount(), 2);
  EXPECT_EQ(repaired.GetPoint(0).x, 0.8);
  EXPECT_EQ(repaired.GetPoint(1).x, 1.0);
}

// The stored form against Python's xml.etree: attribute names, values and the flag byte of every point.
TEST(MEnvelope, StoredFormReadByPython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MEnvelope e;
  // Has the rectangle stored too. Only MinX and MaxY are changed, and only these two appear in the
  // expected text.
  e.EnvelopeFlags |= MEnvelope::StoreRanges;
  e.MinX = -1.0;
  e.MaxY = 4.0;
  e.Assignable = false;
  e.DrawingMode = 3;
  e.Points.Add(Point(-1.0, 0.0));
  MEnvelopeItem* b = Point(0.25, 2.5, 0x8C | MEnvelopeItem::Fixed);
  b->c = -0.75;
  b->Type = MEnvelopeItemType::Sines;
  b->SmoothingType = 1;
  b->SmoothX1 = 0.5;
  e.Points.Add(b);
  MEnvelopeItem* c = Point(1.0, 4.0, 0x88);
  c->c = 0.5;
  // The flags 0x88 lack the SameWidths bit that 0x8C has, so this point must store both widths.
  // The point before it has the bit and stores only SmoothX1.
  c->SmoothX1 = 0.25;
  c->SmoothX2 = 0.125;
  e.Points.Add(c);

  MXmlItem item("Envelope");
  Save(e, item);
  MMemoryStream memory;
  item.SaveXML(memory, 0, 0);
  // Built from pointer and size, since nothing here ends the stream's data with a zero byte.
  std::string xml(reinterpret_cast<char const*>(memory.GetData()), std::size_t(memory.GetSize()));

  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.fromstring(sys.stdin.buffer.read())\n"
      "print(' '.join(f'{k}={v}' for k, v in root.attrib.items()))\n"
      "for p in root.findall('Point'):\n"
      "    print(' '.join(f'{k}={float(v) if k in (\"x\",\"y\",\"c\",\"cx\",\"SmoothX1\",\"SmoothX2\") else v}'"
      " for k, v in p.attrib.items()) + ' flags=%d' % (int(p.attrib['FlagsB']) & 255))\n");
  oracle.Input(xml);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // FlagsB is written as a signed byte: -116 is 140 or 0x8C, -115 is 141 or 0x8D, and -120 is 136
  // or 0x88. Zero values are left out, so the first point shows no y and no c.
  EXPECT_EQ(oracle.Output(), "Assignable=0 DrawingMode=3 MinX=-1 MaxY=4\n"
                             "x=-1.0 FlagsB=-116 flags=140\n"
                             "x=0.25 y=2.5 c=-0.75 Type=Sines FlagsB=-115 SmoothingType=Mode 2 SmoothX1=0.5 flags=141\n"
                             "x=1.0 y=4.0 c=0.5 Type=Mode 2 FlagsB=-120 SmoothX1=0.25 SmoothX2=0.125 flags=136\n")
      << xml;

  MEnvelope back;
  back.EnvelopeFlags |= MEnvelope::StoreRanges;
  Load(back, item);
  ASSERT_EQ(back.GetCount(), 3);
  EXPECT_EQ(back.MinX, -1.0);
  EXPECT_EQ(back.MaxY, 4.0);
  EXPECT_FALSE(back.Assignable);
  EXPECT_EQ(back.DrawingMode, 3);
  EXPECT_EQ(back.GetPoint(1).Type, MEnvelopeItemType::Sines);
  // The second width was not in the text; loading restored it from SmoothX1 because of SameWidths.
  EXPECT_EQ(back.GetPoint(1).SmoothX2, 0.5);
  EXPECT_EQ(back.GetPoint(2).SmoothX2, 0.125);
  EXPECT_EQ(back.GetPoint(2).Type, MEnvelopeItemType::Mode2);
}

// A document written by Python's xml.etree in the three generations of the point flags loads as the store reads
// them: "fixed" adds SameWidths and SymmetricWindow, "Flags" adds WholeCounts, "FlagsB" is the byte itself.
TEST(MEnvelope, FlagGenerationsFromAPythonDocument)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  // x is a quarter of the index, so the four points are distinct and none is dropped as a repeat.
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.Element('Envelope')\n"
      "for i, (k, v) in enumerate([('fixed', '1'), ('Flags', '1'), ('FlagsB', '1'), ('Flags', '258')]):\n"
      "    ET.SubElement(root, 'Point', {'x': str(i / 4), 'y': '0.5', k: v})\n"
      "sys.stdout.write(ET.tostring(root, encoding='unicode'))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  MMemoryStream memory;
  memory.Write(oracle.Output().data(), static_cast<long long>(oracle.Output().size()));
  // Writing leaves the position at the end, so the stream has to be rewound before LoadXML reads
  // it.
  memory.Seek(0, MStream::SeekOrigin(0));
  MXmlItem item;
  item.LoadXML(memory);
  MEnvelope e;
  Load(e, item);
  ASSERT_EQ(e.GetCount(), 4);
  EXPECT_EQ(e.GetPoint(0).flags, 0x0D);
  EXPECT_EQ(e.GetPoint(1).flags, 0x81);
  EXPECT_EQ(e.GetPoint(2).flags, 0x01);
  // Only the low byte of "Flags" counts: 258 is 0x102, which leaves 0x02, and adding 0x80 gives
  // 0x82.
  EXPECT_EQ(e.GetPoint(3).flags, 0x82);
}
