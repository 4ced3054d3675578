// StoreValue: one parameter value under a name the caller gives, with the caller's default, in both directions;
// and the edge cases of the shared parameter operations seen through all six events of a registered parameter.

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterInt.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPluginBase.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace MParameterTesting;

namespace
{
  // Position in this table is the index the enumeration tests expect: "Mid" is 1, the usual
  // default, and "Air" is 3, where too large an index is clamped. Adding or reordering names
  // changes those expected numbers and the count of 4 passed to SetNames.
  char const* const Bands[] = {"Low", "Mid", "High", "Air"};
  using Percent = MParameterDoubleT<MValuePercents>;
  using Integer = MParameterIntT<MValueNumber<int, int, 1, 0>>;
  using Enumeration = MParameterEnumT<int>;
  using Frequency =
      MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMinOffT<MValueScaleLogT<MValueFrequencyLinear>>>>;

  // Ordered comparisons with this value are false, and it is not equal even to itself; the cases
  // below that use it rely on both.
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

  // Values written through the returned store show up in the item at once, so the tests inspect
  // the item while the store is still alive. The item has to outlive the store.
  MXmlStore Saving(MXmlItem& item)
  {
    return MXmlStore(MXmlStore::Saving, item);
  }
  // A mode of 0 leaves out the Saving flag, which makes the same StoreValue call read from the
  // item instead of writing to it.
  MXmlStore Loading(MXmlItem& item)
  {
    return MXmlStore(0, item);
  }
  bool Has(MXmlItem const& item, char const* name)
  {
    return item.HasAttribute(MStringT<60>(name));
  }
  // The attribute has to exist already. Where a missing one is a possible outcome, the tests check
  // Has first, mostly with ASSERT_TRUE so that a failure stops before this call.
  MVariant const& At(MXmlItem const& item, char const* name)
  {
    return item.GetExistingAttribute(MStringT<60>(name));
  }

  // Empties the shared queue of deferred notifications on entry and on exit, so that work left by
  // one test is not counted in the next. Declare it first in a test: locals are destroyed in
  // reverse order, so the last drain then runs after the parameters and listeners are gone.
  struct GlobalQueueGuard
  {
    GlobalQueueGuard() { DrainGlobal(); }
    ~GlobalQueueGuard() { DrainGlobal(); }
  };

  /// Counts every one of the six events of a parameter.
  struct SixEvents
  {
    // The events are given the addresses of these members, so an object of this type must stay
    // where it was built; a copy would count nothing.
    Listener deferred, processing, edited, start, send, touch;
    // OnTouch goes to a handler of its own, which is why Counts reads touched for it and notified
    // for the other five. Attach after the starting values are set, or the set-up may be counted
    // too.
    explicit SixEvents(MParameter& p)
    {
      p.OnEditedDeferred.Add(&deferred, &Listener::OnNotify);
      p.OnProcessingChange.Add(&processing, &Listener::OnNotify);
      p.OnEditedChange.Add(&edited, &Listener::OnNotify);
      p.OnStartAutomation.Add(&start, &Listener::OnNotify);
      p.OnSendAutomation.Add(&send, &Listener::OnNotify);
      p.OnTouch.Add(&touch, &Listener::OnTouch);
    }
    /// deferred (after a drain), processing, edited, start, send, touch.
    std::vector<int> Counts()
    {
      // Deferred notifications wait in the global queue, so without this drain the first count
      // would miss them. The counters are not reset here: a second call returns running totals.
      DrainGlobal();
      return {deferred.notified, processing.notified, edited.notified, start.notified, send.notified, touch.touched};
    }
  };
} // namespace

// A value is written when it lies at least about 1e-10 from the caller's default. With 0.5 stored,
// a default of 0.5 + 5e-11 is half that distance away and leaves the item empty, while 0.5 - 1e-10
// - 1e-12 is just beyond it and gives one attribute.
TEST(MParameterStoreValue, ContinuousWritesOnlyAwayFromTheDefault)
{
  struct Case
  {
    double processing;
    double defaultValue;
    bool written;
  };
  Case const cases[] = {
      {0.5, 0.5 + 5e-11, false},                                   // within 1e-10 of the default
      {0.5, 0.5001, true},       {0.5, 0.5 - 1e-10 - 1e-12, true}, // 1e-10 away or more
      {0.0, 0.0, false},         {NaN, 0.5, false},                // no difference that is a number
  };
  for (Case const& c : cases)
  {
    Percent p;
    // With nullptr for the plug-in the parameter stands alone; the tests that need registration
    // pass a real one.
    p.SetD(nullptr, "Mix", "Mix", "");
    p.Value.SetValue(0.9); // the edited value is not what is stored
    *p.Processing.Pointer = c.processing;
    MXmlItem item("settings");
    MXmlStore store = Saving(item);
    p.StoreValue(store, MStringT<60>("mixAmount"), c.defaultValue);
    EXPECT_EQ(Has(item, "mixAmount"), c.written) << c.processing << " vs " << c.defaultValue;
    if (c.written)
    {
      EXPECT_EQ(At(item, "mixAmount").GetType(), MVariant::Double);
      // Exact equality is right here because a percent value is stored untransformed, with no
      // rounding on the way.
      EXPECT_EQ(At(item, "mixAmount").GetDouble(), c.processing);
    }
    EXPECT_EQ(item.GetAttributeCount(), c.written ? 1 : 0) << "no marker, no prefix";
  }
}

// Loading sets the edited and the processing value together and marks both as changed, but
// notifies no listener. Present text that is no number gives 0 and not the default: "text" with
// default 0.5 loads as 0.0. The default is used when the attribute is absent, and is clamped too,
// so 4.0 becomes 1.0.
TEST(MParameterStoreValue, ContinuousLoadsClampedAndFiresNothing)
{
  GlobalQueueGuard guard;
  struct Case
  {
    char const* stored; // null: absent
    double defaultValue;
    double expected;
  };
  Case const cases[] = {
      {"0.25", 0.5, 0.25},   {"7", 0.5, 1.0},     // above the maximum
      {"-3", 0.5, 0.0},                           // below the minimum
      {"text", 0.5, 0.0},                         // not a number reads as 0
      {nullptr, 0.75, 0.75}, {nullptr, 4.0, 1.0}, // an absent value takes the default, clamped
      {nullptr, -4.0, 0.0},
  };
  for (Case const& c : cases)
  {
    Percent p;
    p.SetD(nullptr, "Mix", "Mix", "");
    SixEvents events(p);
    MXmlItem item("settings");
    if (c.stored)
      item.SetAttribute(MStringT<60>("mix"), MVariant(MStringT<60>(c.stored)));
    // Both marks are cleared first so that finding them set afterwards can be put down to the
    // load.
    p.Value.SetChanged(false);
    p.Processing.Set = false;
    MXmlStore store = Loading(item);
    p.StoreValue(store, MStringT<60>("mix"), c.defaultValue);
    EXPECT_EQ(p.GetEditedValue(), c.expected) << (c.stored ? c.stored : "absent");
    EXPECT_EQ(p.GetProcessingValue(), c.expected);
    EXPECT_TRUE(p.Value.GetChanged());
    EXPECT_TRUE(p.Processing.Set);
    // The round brackets matter: this builds six zeros, whereas braces would build the two
    // elements 6 and 0.
    EXPECT_EQ(events.Counts(), std::vector<int>(6, 0));
  }
}

TEST(MParameterStoreValue, ContinuousStoresTheTransformedForm)
{
  // A frequency parameter stores log10 Hz; the value comes back through the inverse transform.
  Frequency source;
  source.Value.SetDefaultValue(20.0);
  source.SetD(nullptr, "Cutoff", "Cutoff", "");
  *source.Processing.Pointer = 1000.0;
  MXmlItem item("settings");
  MXmlStore save = Saving(item);
  // The default is passed in Hz, not as a logarithm. The stored number is log10(1000) = 3, and
  // loading raises 10 to that power to get 1000 Hz back.
  source.StoreValue(save, MStringT<60>("cutoff"), 20.0);
  ASSERT_TRUE(Has(item, "cutoff"));
  EXPECT_DOUBLE_EQ(At(item, "cutoff").GetDouble(), 3.0);

  Frequency target;
  target.Value.SetDefaultValue(20.0);
  target.SetD(nullptr, "Cutoff", "Cutoff", "");
  MXmlStore load = Loading(item);
  target.StoreValue(load, MStringT<60>("cutoff"), 20.0);
  EXPECT_NEAR(target.GetEditedValue(), 1000.0, 1e-9);
}

TEST(MParameterStoreValue, ALoadedFrequencySavesAsItWasRead)
{
  // 10^x and log10 are not exact inverses: without care a loaded state saves one step off what was read, so a
  // state never stores back the same.
  Frequency p;
  p.Value.SetDefaultValue(20.0);
  p.SetD(nullptr, "Cutoff", "Cutoff", "");
  // A fixed seed repeats the same frequencies on every run, so a failure can be reproduced.
  std::mt19937_64 random(3);
  // The lower bound stays clear of the default of 20 Hz. A value at the default would not be
  // written, and At would then be asked for an attribute that does not exist.
  std::uniform_real_distribution<double> frequencies(20.001, 19999.9);
  int differing = 0;
  for (int k = 0; k < 2000; ++k)
  {
    // One parameter serves all rounds, and the new frequency is written straight through the
    // pointer. Anything the parameter remembers from the previous load must therefore not leak
    // into this save; if it did, the check against hz after the load would fail.
    double const hz = frequencies(random);
    *p.Processing.Pointer = hz;
    MXmlItem first("settings");
    MXmlStore save = Saving(first);
    p.StoreValue(save, MStringT<60>("cutoff"), 20.0);
    double const stored = At(first, "cutoff").GetDouble();
    MXmlStore load = Loading(first);
    p.StoreValue(load, MStringT<60>("cutoff"), 20.0);
    // The tolerance is relative, 1e-9 Hz at 1000 Hz, because the value in Hz may be off by
    // rounding. The stored logarithm gets no such allowance below.
    ASSERT_NEAR(p.GetEditedValue(), hz, hz * 1e-12) << hz;
    MXmlItem second("settings");
    MXmlStore again = Saving(second);
    p.StoreValue(again, MStringT<60>("cutoff"), 20.0);
    // Compared exactly on purpose: a difference in the last bit is the very drift this test looks
    // for.
    if (At(second, "cutoff").GetDouble() != stored)
      ++differing;
  }
  EXPECT_EQ(differing, 0);
}

// Store and StoreValue are run on the same parameter and item. Store must leave the item empty,
// then StoreValue must add exactly one attribute, named by the id or, where the id is empty or
// "~", by the name.
TEST(MParameterStoreValue, NamelessFormUsesTheIdOrTheNameAndIgnoresTheGates)
{
  struct Case
  {
    char const* name;
    char const* id;
    char const* attribute;
  };
  Case const cases[] = {
      {"Gain", "~", "Gain"}, // never stored by Store, still by StoreValue, under its name
      {"Gain", "", "Gain"},  // the id became the name
      {"Gain", "gn", "gn"},
  };
  for (Case const& c : cases)
  {
    Percent p;
    p.Value.SetDefaultValue(0.5);
    p.SetD(nullptr, c.name, c.id, "");
    // Together with the marker set on the item below, this makes Store skip the parameter in every
    // case, including "gn", whose id would not keep it out by itself.
    p.SetFlag(MParameter::StoredInPresets, false);
    *p.Processing.Pointer = 0.125;
    MXmlItem item("settings");
    item.SetMarkers(1); // a preset tree: Store would skip this parameter
    MXmlStore store = Saving(item);
    p.Store(store, 0);
    EXPECT_EQ(item.GetAttributeCount(), 0) << c.id;
    p.StoreValue(store);
    EXPECT_EQ(item.GetAttributeCount(), 1) << c.id;
    EXPECT_TRUE(Has(item, c.attribute)) << c.id;

    // A fresh parameter with default 0.5 is loaded, so 0.125 can come from nowhere but the item.
    // That number is exact in binary, which allows an exact comparison.
    Percent back;
    back.Value.SetDefaultValue(0.5);
    back.SetD(nullptr, c.name, c.id, "");
    MXmlStore load = Loading(item);
    back.StoreValue(load);
    EXPECT_EQ(back.GetEditedValue(), 0.125) << c.id;
  }
}

// On and off are compared as truth values, not as bytes: state 5 with default 1 is on in both, so
// nothing is written. What is written is 1 or 0 as an 8-bit integer.
TEST(MParameterStoreValue, OnOffEightBit)
{
  struct Case
  {
    char state;
    char defaultState;
    bool written;
  };
  Case const cases[] = {{1, 0, true}, {0, 1, true}, {1, 1, false}, {0, 0, false}, {5, 1, false}};
  for (Case const& c : cases)
  {
    MParameterBool p;
    p.SetB(nullptr, "Bypass", "Bypass", "", 0, MParameterButtonType::Default, 0);
    p.State = c.state;
    MXmlItem item("settings");
    MXmlStore store = Saving(item);
    p.StoreValue(store, MStringT<60>("bypass"), c.defaultState);
    // The casts to int make the message print numbers; a char would be streamed as a control
    // character.
    ASSERT_EQ(Has(item, "bypass"), c.written) << int(c.state) << "/" << int(c.defaultState);
    if (c.written)
    {
      EXPECT_EQ(At(item, "bypass").GetType(), MVariant::Int8);
      EXPECT_EQ(At(item, "bypass").GetInt32(), c.state ? 1 : 0);
    }
  }
  // Loading: nonzero is on, absent is the default; only the state is written.
  struct Load
  {
    char const* stored;
    char defaultState;
    char expected;
  };
  // The default stands in for an absent attribute, not for unreadable text: "x" with default 1
  // loads as 0.
  Load const loads[] = {{"7", 0, 1}, {"0", 1, 0}, {nullptr, 1, 1}, {nullptr, 0, 0}, {"x", 1, 0}};
  for (Load const& l : loads)
  {
    MParameterBool p;
    p.SetB(nullptr, "Bypass", "Bypass", "", 0, MParameterButtonType::Default, 0);
    // Unlike the continuous parameter, whose load sets its change marks, a switch must keep this
    // one clear after loading.
    p.StateChanged = false;
    MXmlItem item("settings");
    if (l.stored)
      item.SetAttribute(MStringT<60>("bypass"), MVariant(MStringT<60>(l.stored)));
    MXmlStore store = Loading(item);
    p.StoreValue(store, MStringT<60>("bypass"), l.defaultState);
    EXPECT_EQ(p.State, l.expected) << (l.stored ? l.stored : "absent");
    EXPECT_FALSE(p.StateChanged);
  }
}

// The default is the index given to SetE, here 1, so this StoreValue takes no default argument. An
// index outside the table goes to the nearest end, 99 to 3 and -5 to 0, while an unknown name
// gives 0 and not the default index.
TEST(MParameterStoreValue, EnumerationByNameOrClampedIndex)
{
  // Saving: by name with the store-names option, else the index; nothing at the default index.
  for (bool byName : {true, false})
  {
    Enumeration p;
    p.Value.SetNames(Bands, 4);
    p.SetE(nullptr, "Band", "Band", "", 1);
    // Names are stored unless the options are cleared, as the first pass shows. The clearing comes
    // after SetE so that registration cannot set the option again.
    if (!byName)
      p.Options = 0;
    MXmlItem item("settings");
    MXmlStore store = Saving(item);
    p.StoreValue(store, MStringT<60>("band"));
    EXPECT_FALSE(Has(item, "band"));
    // Moves off the default and saves again through the same store; the item had no "band" until
    // now. The edited index is what gets saved here, whereas continuous parameters save their
    // processing value.
    p.Value.SetIndex(2);
    p.StoreValue(store, MStringT<60>("band"));
    ASSERT_TRUE(Has(item, "band"));
    if (byName)
    {
      EXPECT_EQ(Text(At(item, "band").GetString()), "High");
    }
    else
    {
      EXPECT_EQ(At(item, "band").GetType(), MVariant::Int32);
      EXPECT_EQ(At(item, "band").GetInt32(), 2);
    }
  }
  struct Load
  {
    bool byName;
    MVariant stored;
    // When false, no attribute is created and the stored variant beside it is just a filler.
    bool present;
    int expected;
  };
  Load const loads[] = {
      {false, MVariant(99), true, 3},
      {false, MVariant(-5), true, 0},
      {false, MVariant(2), true, 2},
      {false, MVariant(0), false, 1},                     // absent: the default index
      {true, MVariant(MStringT<60>("air")), true, 3},     // names compare without letter case
      {true, MVariant(MStringT<60>("Nowhere")), true, 0}, // unknown: EnsureRange gives the first
      {true, MVariant(0), false, 1},
  };
  for (Load const& l : loads)
  {
    Enumeration p;
    p.Value.SetNames(Bands, 4);
    p.SetE(nullptr, "Band", "Band", "", 1);
    if (!l.byName)
      p.Options = 0;
    p.Value.SetChanged(false);
    MXmlItem item("settings");
    if (l.present)
      item.SetAttribute(MStringT<60>("band"), l.stored);
    MXmlStore store = Loading(item);
    p.StoreValue(store, MStringT<60>("band"));
    EXPECT_EQ(p.Value.GetIndex(), l.expected) << Text(l.stored.GetString());
    // This holds even for the absent cases, where the index is 1 before and after the load:
    // loading marks the value as changed whether or not it moved.
    EXPECT_TRUE(p.Value.GetChanged());
  }
}

// The value is written when it differs from the caller's default: 3 against 3 leaves no attribute,
// 7 against 3 stores 7. Loading clamps to 0..10 both what is read and the default, so an absent
// attribute with default 40 gives 10.
TEST(MParameterStoreValue, IntegerThirtyTwoBitLoadsClamped)
{
  Integer p;
  p.Value.SetRange(0, 10);
  p.SetI(nullptr, "Order", "Order", "", 3);
  MXmlItem item("settings");
  MXmlStore save = Saving(item);
  p.StoreValue(save, MStringT<60>("order"), 3);
  EXPECT_FALSE(Has(item, "order"));
  p.Value.SetValue(7);
  p.StoreValue(save, MStringT<60>("order"), 3);
  ASSERT_TRUE(Has(item, "order"));
  EXPECT_EQ(At(item, "order").GetInt32(), 7);

  struct Load
  {
    char const* stored;
    int defaultValue;
    int expected;
  };
  // Out-of-range values from a tree are clamped like every other load: an index-like integer never leaves its
  // range.
  Load const loads[] = {{"9", 3, 9},     {"12345", 3, 10}, {"-7", 3, 0}, {"99999999999", 3, 10},
                        {nullptr, 4, 4}, {nullptr, 40, 10}};
  for (Load const& l : loads)
  {
    Integer q;
    q.Value.SetRange(0, 10);
    q.SetI(nullptr, "Order", "Order", "", 3);
    MXmlItem in("settings");
    if (l.stored)
      in.SetAttribute(MStringT<60>("order"), MVariant(MStringT<60>(l.stored)));
    MXmlStore load = Loading(in);
    q.StoreValue(load, MStringT<60>("order"), l.defaultValue);
    EXPECT_EQ(q.Value.GetValue(), l.expected) << (l.stored ? l.stored : "absent");
  }
}

TEST(MParameterStoreValue, ResetValueSetsWhatALoadWithoutTheNameSets)
{
  // Each case: a parameter loaded by StoreValue from an item without the name, and a twin given ResetValue, from the
  // same starting value with the change marks cleared; value, processing value, marks and events must agree.
  GlobalQueueGuard guard;
  // Shared by every load in this test; loading does not write to it, so it stays without
  // attributes.
  MXmlItem empty("settings");
  struct Continuous
  {
    double start, defaultValue;
  };
  // The cases cover a plain move, a start already at the default, defaults beyond either end, and
  // NaN. EXPECT_EQ fails when both sides are NaN, so the last case also demands that both calls
  // leave a real number.
  Continuous const continuous[] = {{0.3, 0.75}, {0.75, 0.75}, {0.3, 4.0}, {0.3, -4.0}, {0.3, NaN}};
  for (Continuous const& c : continuous)
  {
    Percent loaded, reset;
    Frequency loadedLog, resetLog; // stores a transformed form; the default is not transformed
    for (Percent* p : {&loaded, &reset})
      p->SetD(nullptr, "Mix", "Mix", "");
    for (Frequency* p : {&loadedLog, &resetLog})
      p->SetD(nullptr, "Cutoff", "Cutoff", "");
    for (Percent* p : {&loaded, &reset})
    {
      // Both twins start from the same value, and the marks are cleared after setting it, so any
      // mark found later comes from the load or the reset.
      p->SetEditedAndProcessing(c.start);
      p->Value.SetChanged(false);
      p->Processing.Set = false;
    }
    for (Frequency* p : {&loadedLog, &resetLog})
    {
      p->SetEditedAndProcessing(1000.0);
      p->Value.SetChanged(false);
      p->Processing.Set = false;
    }
    SixEvents loadedEvents(loaded), resetEvents(reset);
    MXmlStore store = Loading(empty);
    loaded.StoreValue(store, "mix", c.defaultValue);
    reset.ResetValue(c.defaultValue);
    // The factor turns the same cases into Hz: 0.75 becomes 750, and -4.0 becomes -4000, below any
    // frequency.
    loadedLog.StoreValue(store, "cutoff", c.defaultValue * 1000.0);
    resetLog.ResetValue(c.defaultValue * 1000.0);
    SCOPED_TRACE(testing::Message() << c.start << " default " << c.defaultValue);
    EXPECT_EQ(reset.GetEditedValue(), loaded.GetEditedValue());
    EXPECT_EQ(reset.GetProcessingValue(), loaded.GetProcessingValue());
    EXPECT_EQ(reset.Value.GetChanged(), loaded.Value.GetChanged());
    EXPECT_EQ(reset.Processing.Set, loaded.Processing.Set);
    EXPECT_EQ(resetEvents.Counts(), loadedEvents.Counts());
    EXPECT_EQ(resetLog.GetEditedValue(), loadedLog.GetEditedValue());
    EXPECT_EQ(resetLog.GetProcessingValue(), loadedLog.GetProcessingValue());
  }

  struct Whole
  {
    int start, defaultValue;
  };
  // Starting at 7 and at 3 with default 3 covers a reset that moves the value and one that does
  // not; 40 and -40 lie beyond the range 0..10. The twins are compared with each other, not with
  // fixed numbers.
  Whole const wholes[] = {{7, 3}, {3, 3}, {7, 40}, {7, -40}};
  for (Whole const& w : wholes)
  {
    Integer loaded, reset;
    for (Integer* p : {&loaded, &reset})
    {
      p->Value.SetRange(0, 10);
      p->SetI(nullptr, "Order", "Order", "", 3);
      p->Value.SetValue(w.start);
      p->Value.SetChanged(false);
    }
    MXmlStore store = Loading(empty);
    loaded.StoreValue(store, "order", w.defaultValue);
    reset.ResetValue(w.defaultValue);
    EXPECT_EQ(reset.Value.GetValue(), loaded.Value.GetValue()) << w.start << " default " << w.defaultValue;
    EXPECT_EQ(reset.Value.GetChanged(), loaded.Value.GetChanged()) << w.start << " default " << w.defaultValue;
  }

  struct Entry
  {
    bool byName;
    int start, defaultIndex; // a default index outside the table is kept as given by registration
  };
  Entry const entries[] = {{true, 2, 1}, {false, 2, 1}, {true, 1, 1}, {true, 2, 7}, {false, 2, 7}, {false, 0, -2}};
  for (Entry const& e : entries)
  {
    Enumeration loaded, reset;
    for (Enumeration* p : {&loaded, &reset})
    {
      p->Value.SetNames(Bands, 4);
      p->SetE(nullptr, "Band", "Band", "", e.defaultIndex);
      if (!e.byName)
        p->Options = 0;
      // The start index is set after SetE, which was given the default index, so that the reset
      // begins from the case's own position.
      p->Value.SetIndex(e.start);
      p->Value.SetChanged(false);
    }
    MXmlStore store = Loading(empty);
    loaded.StoreValue(store, "band");
    // No argument, as with StoreValue for an enumeration: the default comes from the registration.
    reset.ResetValue();
    SCOPED_TRACE(testing::Message() << e.byName << " " << e.start << " default " << e.defaultIndex);
    EXPECT_EQ(reset.Value.GetIndex(), loaded.Value.GetIndex());
    EXPECT_EQ(reset.Value.GetChanged(), loaded.Value.GetChanged());
  }
}

// ---- The shared operations' edge cases through the six events --------------------------------------------------

namespace
{
  struct Registered
  {
    // Declared before the parameters so that it is built first and destroyed last; both parameters
    // are handed its address and must not outlive it.
    MAudioPluginBase Plugin{MPluginCreateParams("TestModule", "")};
    Percent Continuous;
    MParameterBool Switch;
    Registered()
    {
      Continuous.SetD(&Plugin, "Mix", "Mix", "");
      Switch.SetB(&Plugin, "Bypass", "Bypass", "", 0, MParameterButtonType::Default, 0);
      Plugin.InitializeParameters(1); // lists both own parameters and sets SeparateChange on them
      // As after set-up at 48 kHz: an automated edit is scheduled 20 ms ahead rather than applied.
      Plugin.EditorEventPosition = 960;
    }
  };
} // namespace

// The three flags decide how an edit travels. An automated continuous edit starts automation and
// leaves the processing value for later, a switch copies it at once and starts no automation, and
// an immediate change copies it while the other five events stay silent.
TEST(MParameterEdgeCases, NotifyChangedPathsThroughAllSixEvents)
{
  GlobalQueueGuard guard;
  struct Case
  {
    char const* what;
    bool onSwitch;
    char sendChange, immediate, refresh;
    // deferred, processing, edited, start, send, touch
    std::vector<int> expected;
    // Compared for the continuous parameter alone; for the switch, the processing count in the
    // expected events has to show the copy.
    bool processingMoved;
  };
  Case const cases[] = {
      {"continuous, automated", false, 1, 0, 1, {1, 0, 1, 1, 0, 0}, false},
      {"stepped copies at once", true, 1, 0, 1, {1, 1, 1, 0, 0, 0}, true},
      {"immediate copies, nothing else", false, 0, 1, 0, {0, 1, 0, 0, 0, 0}, true},
  };
  for (Case const& c : cases)
  {
    Registered r;
    ASSERT_TRUE(r.Continuous.HasFlag(MParameter::SeparateChange));
    // The cast gives both branches a common base type; the two parameter classes are different
    // types and could not share one conditional expression otherwise.
    MParameterWithGUI& p = c.onSwitch ? static_cast<MParameterWithGUI&>(r.Switch) : r.Continuous;
    // Taken before the edit. SetValue changes the edited value alone, so a later difference shows
    // that NotifyChanged copied it across.
    double before = r.Continuous.GetProcessingValue();
    if (c.onSwitch)
      r.Switch.State = 1;
    else
      r.Continuous.Value.SetValue(0.75);
    SixEvents events(p);
    p.NotifyChanged(c.sendChange, c.immediate, c.refresh);
    EXPECT_EQ(events.Counts(), c.expected) << c.what;
    if (!c.onSwitch)
    {
      EXPECT_EQ(r.Continuous.GetProcessingValue() != before, c.processingMoved) << c.what;
    }
  }
}

// Edits made before the queue is drained share one deferred notification. 0.25 and 0.5 together
// give a count of 1; the drain inside Counts then lets the edit to 0.75 queue a new one, for a
// running total of 2. The other five events stay at 0.
TEST(MParameterEdgeCases, TwoEditsBeforeADrainQueueOneRefresh)
{
  GlobalQueueGuard guard;
  Registered r;
  SixEvents events(r.Continuous);
  EXPECT_TRUE(r.Continuous.SetParameterEdited(0.25));
  EXPECT_TRUE(r.Continuous.SetParameterEdited(0.5));
  // The extra brackets keep the commas of the braced list from being read as separate macro
  // arguments.
  EXPECT_EQ(events.Counts(), (std::vector<int>{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(events.deferred.lastSender, &r.Continuous);
  r.Continuous.SetParameterEdited(0.75);
  EXPECT_EQ(events.Counts(), (std::vector<int>{2, 0, 0, 0, 0, 0}));
}

// An empty id takes the name. Each inserted section goes to the front of the full name, so the
// last one inserted comes first, while BaseName stays "Gain".
TEST(MParameterEdgeCases, SectionsRegistrationAndTheParameterNumber)
{
  MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
  Percent gain;
  EXPECT_EQ(gain.Number, 0);
  gain.SetD(&plugin, "Gain", "", "");
  EXPECT_EQ(Text(MStringT<60>(gain.ID)), "Gain");
  gain.InsertSectionName(MStringT<60>("Band 1"));
  EXPECT_EQ(Text(MStringT<60>(gain.Name)), "Band 1 - Gain");
  gain.InsertSectionName(MStringT<60>("Out"));
  EXPECT_EQ(Text(MStringT<60>(gain.Name)), "Out - Band 1 - Gain");
  EXPECT_EQ(Text(MStringT<60>(gain.BaseName)), "Gain");
  // With this flag the plug-in reports "Gain" as the automation name instead of "Out - Band 1 -
  // Gain".
  gain.SetFlag(MParameter::HostNameWithoutSection, true);
  plugin.AddParameter(gain, MStringT<60>());
  EXPECT_EQ(Text(plugin.GetAutomationName(0)), "Gain");

  Percent unnamed;
  // An empty name empties the id as well, even though "X" was given.
  unnamed.SetD(&plugin, "", "X", "");
  EXPECT_TRUE(unnamed.Name.IsEmpty());
  EXPECT_TRUE(unnamed.ID.IsEmpty());
  // The total is gain plus the unnamed parameter: gain counts once, although both SetD and
  // AddParameter linked it to the plug-in.
  EXPECT_EQ(plugin.GetParameterCount(), 2); // registered all the same
}
