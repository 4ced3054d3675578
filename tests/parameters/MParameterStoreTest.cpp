// Parameters storing themselves through the plug-in: the "#" marker, one attribute per changed parameter, the older
// identifier form, clamping, the two gates against the preset mark, the modulation sub-item, group stores with
// trimmed identifiers, and the whole state through compressed MBX (checked by an independent MBX reader).

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MDebugCheck.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "parameters/MParameterInt.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MPlugin.h"
#include "support/MPythonOracle.h"
#include "values/MValuePercentsF.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>

using namespace MParameterTesting;

namespace
{
  // A name's position is its index, so "Low" is 0 and "Air" is 3. The cases below use both forms,
  // which means that reordering the names changes their expected values.
  char const* const Bands[] = {"Low", "Mid", "High", "Air"};
  // Shape is stored as a number in the fixture, so a stored 2 means "Saw" only while this order
  // stands.
  char const* const Shapes[] = {"Sine", "Triangle", "Saw"};

  using Percent = MParameterDoubleT<MValuePercents>;
  using PercentF = MParameterDoubleT<MValuePercentsF, float>;
  using Integer = MParameterIntT<MValueNumber<int, int, 1, 0>>;
  using Enumeration = MParameterEnumT<int>;

  MModulationManager& NoManager(MPlugin& plugin)
  {
    return *reinterpret_cast<MModulationManager*>(&plugin); // the processor only keeps the address
  }

  // A plug-in with one parameter of every stored class. Defaults: Mix 0.5 (0..1), Level 0.25f, Order 3 (0..10),
  // Band "Mid" (by name), Shape 0 (by index), Bypass off, Group on.
  struct Fixture
  {
    // Declared ahead of the parameters because members are destroyed in reverse order: the plug-in
    // they register with is still alive while they go away.
    MPlugin Plugin{MPluginCreateParams("TestModule", "")};
    MParameterGroup Group;
    Percent Mix;
    PercentF Level;
    Integer Order;
    // Two enumerations are needed because the two storage forms differ: Band writes and reads an
    // entry name, Shape a number.
    Enumeration Band;
    Enumeration Shape;
    MParameterBool Bypass;

    Fixture()
    {
      // Registration order is also the order in which the attributes are written. The listing in
      // WholeStateThroughCompressedMBX expects #Main, #Mix, #Level, #Order, #Band, #Shape and
      // #Bypass in that order, so moving a call here breaks it.
      Group.SetG(&Plugin, "Main", "Main", "", 0, 1);
      // Default and current value are both put at 0.5, so that an untouched Mix counts as
      // unchanged and writes no attribute.
      Mix.Value.SetDefaultValue(0.5);
      Mix.Value.SetValue(0.5);
      Mix.SetD(&Plugin, "Mix", "Mix", "");
      Level.Value.SetDefaultValue(0.25f);
      Level.Value.SetValue(0.25f);
      Level.SetD(&Plugin, "Level", "Level", "");
      // This range is what loaded values are clamped to: a stored -2 becomes 0, and 99999999999
      // becomes 10.
      Order.Value.SetRange(0, 10);
      Order.SetI(&Plugin, "Order", "Order", "", 3);
      // The default index 1 passed to SetE refers to this list, so it stands for "Mid".
      Band.Value.SetNames(Bands, 4);
      Band.SetE(&Plugin, "Band", "Band", "", 1);
      Shape.Value.SetNames(Shapes, 3);
      Shape.SetE(&Plugin, "Shape", "Shape", "", 0);
      Shape.Options = 0; // by index
      Bypass.SetB(&Plugin, "Bypass", "Bypass", "", 0, MParameterButtonType::Default, 0);
    }

    // Saving and loading go through the same Plugin.Store; only the mode of the store tells them
    // apart. Attributes already in the item stay unless a parameter writes its own over them. The
    // fixture may change too, since an enumeration index out of range is corrected during the
    // save.
    void Save(MXmlItem& item)
    {
      MXmlStore store(MXmlStore::Saving, item);
      Plugin.Store(store);
    }
    // Mode 0, without the Saving bit, makes the same call read. A parameter whose attribute is
    // missing takes its default and does not keep its former value.
    void Load(MXmlItem& item)
    {
      MXmlStore store(0, item);
      Plugin.Store(store);
    }
  };

  // Gives the attributes in tree order as name=type:text, each followed by a blank, then each
  // sub-item in brackets by recursion. An 8-bit marker of 1 comes out as "#=3:1 " and a double as
  // "#Freq=5:0.7 ". The type is the numeric code of the variant, so expected strings depend on
  // those codes as well as on the order.
  std::string Dump(MXmlItem const& item)
  {
    std::ostringstream out;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      out << Text(a->GetName().GetString()) << '=' << int(a->GetValue().GetType()) << ':'
          << Text(a->GetValue().GetString()) << ' ';
    for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
      out << '[' << Text(sub->GetName()) << ": " << Dump(*sub) << "] ";
    return out.str();
  }

  bool Has(MXmlItem const& item, char const* name)
  {
    return item.HasAttribute(MStringT<60>(name));
  }
  MVariant const& At(MXmlItem const& item, char const* name)
  {
    return item.GetExistingAttribute(MStringT<60>(name));
  }
} // namespace

// Each row prepares a fresh fixture and item, saves once and then checks. Setup gets the item as
// well, so that it can plant attributes before the save, and Check gets the fixture, because
// saving can correct an index inside it.
TEST(MParameterStore, Saving)
{
  struct Case
  {
    char const* What;
    std::function<void(Fixture&, MXmlItem&)> Setup;
    std::function<void(Fixture&, MXmlItem const&)> Check;
  };
  // The two offsets lie on either side of the 1e-10 tolerance. 0.5 + 0.9e-10 still counts as the
  // default and is left out, while 0.5 - 1.1e-10 is written; using one offset upwards and the
  // other downwards covers both signs.
  double const tiny = 0.9e-10, small = 1.1e-10;
  Case const cases[] = {
      {"all at their defaults: only the marker, as an 8-bit 1", [](Fixture&, MXmlItem&) {},
       [](Fixture&, MXmlItem const& item)
       {
         // A count of exactly one shows that no parameter wrote its default. The marker has to be
         // there even so: without it a later load would look for the older identifiers.
         EXPECT_EQ(item.GetAttributeCount(), 1);
         ASSERT_TRUE(Has(item, "#"));
         EXPECT_EQ(item.GetAttribute().GetType(), MVariant::Int8);
         EXPECT_EQ(item.GetAttribute().GetInt32(), 1);
       }},
      {"within 1e-10 of the default: not written", [&](Fixture& f, MXmlItem&) { f.Mix.Value.SetValue(0.5 + tiny); },
       [](Fixture&, MXmlItem const& item) { EXPECT_FALSE(Has(item, "#Mix")); }},
      {"1.1e-10 from the default: written as the double",
       [&](Fixture& f, MXmlItem&) { f.Mix.Value.SetValue(0.5 - small); },
       [&](Fixture&, MXmlItem const& item)
       {
         // A failed ASSERT returns from this lambda only, so it guards the reads below it and the
         // loop still goes on to the next row.
         ASSERT_TRUE(Has(item, "#Mix"));
         EXPECT_EQ(At(item, "#Mix").GetType(), MVariant::Double);
         // Compared exactly: the value must reach the tree unrounded, even though it lies so close
         // to the default.
         EXPECT_EQ(At(item, "#Mix").GetDouble(), 0.5 - small);
       }},
      {"an attribute at the default already there is left alone",
       [](Fixture&, MXmlItem& item) { item.SetAttribute("#Mix", MVariant(0.75)); },
       [](Fixture&, MXmlItem const& item) { EXPECT_EQ(At(item, "#Mix").GetDouble(), 0.75); }},
      {"the float instance is widened", [](Fixture& f, MXmlItem&) { f.Level.Value.SetValue(1.0f / 3.0f); },
       [](Fixture&, MXmlItem const& item)
       {
         EXPECT_EQ(At(item, "#Level").GetType(), MVariant::Double);
         // Widening a float to double loses nothing, so the expected value is the float third
         // converted, which differs from 1.0 / 3.0 computed in double.
         EXPECT_EQ(At(item, "#Level").GetDouble(), double(1.0f / 3.0f));
       }},
      {"an integer as 32 bits", [](Fixture& f, MXmlItem&) { f.Order.Value.SetValue(7); },
       [](Fixture&, MXmlItem const& item)
       {
         // The tree holds 32 bits whatever the size of the number. A narrower form appears only in
         // the MBX stream, where the listing further down shows an Order of 10 with type 1.
         EXPECT_EQ(At(item, "#Order").GetType(), MVariant::Int32);
         EXPECT_EQ(At(item, "#Order").GetInt32(), 7);
       }},
      {"an enumeration by name", [](Fixture& f, MXmlItem&) { f.Band.Value.SetIndex(2); },
       [](Fixture&, MXmlItem const& item)
       {
         EXPECT_EQ(At(item, "#Band").GetType(), MVariant::String);
         EXPECT_EQ(Text(At(item, "#Band").GetString()), "High");
       }},
      {"an enumeration by index", [](Fixture& f, MXmlItem&) { f.Shape.Value.SetIndex(2); },
       [](Fixture&, MXmlItem const& item)
       {
         EXPECT_EQ(At(item, "#Shape").GetType(), MVariant::Int32);
         EXPECT_EQ(At(item, "#Shape").GetInt32(), 2);
       }},
      {"an index out of range is corrected, and the correction kept",
       [](Fixture& f, MXmlItem&)
       {
         // With four names, index 9 becomes 3, which is "Air" and gets written. The -4 of Shape
         // becomes 0, its default, so its attribute is left out although the index was changed.
         f.Band.Value.SetIndex(9);
         f.Shape.Value.SetIndex(-4);
         // Cleared after SetIndex, so that a raised flag in the check can only come from the
         // correction made while saving.
         f.Shape.Value.SetChanged(false);
       },
       [](Fixture& f, MXmlItem const& item)
       {
         EXPECT_EQ(Text(At(item, "#Band").GetString()), "Air");
         EXPECT_EQ(f.Band.Value.GetIndex(), 3);
         EXPECT_FALSE(Has(item, "#Shape")) << "corrected to 0, the default";
         EXPECT_EQ(f.Shape.Value.GetIndex(), 0);
         EXPECT_TRUE(f.Shape.Value.GetChanged());
       }},
      {"an enumeration without entries writes nothing",
       [](Fixture& f, MXmlItem&)
       {
         // With no entries there is no name to write, and the index correction gives 0 for a count
         // of 0, so the 2 set next must end as 0.
         f.Band.Value.SetNames(nullptr, 0);
         f.Band.Value.SetIndex(2);
       },
       [](Fixture& f, MXmlItem const& item)
       {
         EXPECT_FALSE(Has(item, "#Band"));
         EXPECT_EQ(f.Band.Value.GetIndex(), 0);
       }},
      {"switches as 8 bits",
       [](Fixture& f, MXmlItem&)
       {
         // Each switch is set to the opposite of its own default, Bypass being off and Group on,
         // since a switch at its default would write nothing.
         f.Bypass.State = 1;
         f.Group.State = 0;
       },
       [](Fixture&, MXmlItem const& item)
       {
         EXPECT_EQ(At(item, "#Bypass").GetType(), MVariant::Int8);
         EXPECT_EQ(At(item, "#Bypass").GetInt32(), 1);
         EXPECT_EQ(At(item, "#Main").GetInt32(), 0);
       }},
      {"modulation settings of a parameter at its default",
       [](Fixture& f, MXmlItem&)
       {
         // The processor exists only once modulation is enabled, so this call has to come before
         // GetModulationProcessor is used.
         f.Mix.EnableModulation(NoManager(f.Plugin));
         f.Mix.GetModulationProcessor()->SourceCount = 2;
         // Enabled defaults to true, hence false is the value that gets written. Circular is left
         // at its default and must be missing from the sub-item.
         f.Mix.GetModulationProcessor()->Enabled = false;
       },
       [](Fixture&, MXmlItem const& item)
       {
         EXPECT_FALSE(Has(item, "#Mix"));
         // The lookup gives null for a missing sub-item, so the assertion below has to precede the
         // dereferences.
         MXmlItem* mod = item.GetExistingSubItem("MOD#Mix");
         ASSERT_NE(mod, nullptr);
         EXPECT_EQ(At(*mod, "Count").GetInt32(), 2);
         EXPECT_EQ(At(*mod, "Enabled").GetInt32(), 0);
         EXPECT_FALSE(Has(*mod, "Circular"));
       }},
      {"an untouched modulation processor leaves no sub-item",
       [](Fixture& f, MXmlItem&) { f.Mix.EnableModulation(NoManager(f.Plugin)); },
       [](Fixture&, MXmlItem const& item) { EXPECT_EQ(item.GetSubItemCount(), 0); }},
      {"not storable: neither value nor modulation",
       [](Fixture& f, MXmlItem&)
       {
         // Both the value and the modulation are moved off their defaults before Storable is
         // cleared. Their absence from the item can then come only from the cleared flag.
         f.Mix.Value.SetValue(0.9);
         f.Mix.EnableModulation(NoManager(f.Plugin));
         f.Mix.GetModulationProcessor()->Circular = true;
         f.Mix.SetFlag(MParameter::Storable, false);
       },
       [](Fixture&, MXmlItem const& item)
       {
         EXPECT_FALSE(Has(item, "#Mix"));
         EXPECT_EQ(item.GetSubItemCount(), 0);
       }},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.What);
    Fixture f;
    MXmlItem item("settings");
    c.Setup(f, item);
    f.Save(item);
    c.Check(f, item);
  }
}

// Each row builds a tree, loads it into a fixture whose values were moved away from the defaults,
// and checks the result. Tree receives an empty item, so a row that does not call mark tests the
// older identifier form.
TEST(MParameterStore, Loading)
{
  struct Case
  {
    char const* What;
    std::function<void(MXmlItem&)> Tree;
    std::function<void(Fixture&)> Check;
  };
  // An odd "#" selects identifiers such as "#Mix"; without it the same parameter is read from
  // "parameterMix".
  auto mark = [](MXmlItem& item) { item.SetAttribute("#", char(1)); };
  Case const cases[] = {
      {"missing attributes give the defaults", [&](MXmlItem& item) { mark(item); },
       [](Fixture& f)
       {
         EXPECT_EQ(f.Mix.GetEditedValue(), 0.5);
         // A double parameter keeps an edited and a processing value. Loading must set both, or
         // processing would go on with the earlier one.
         EXPECT_EQ(f.Mix.GetProcessingValue(), 0.5);
         EXPECT_EQ(f.Order.Value.GetValue(), 3);
         EXPECT_EQ(f.Band.Value.GetIndex(), 1);
         EXPECT_EQ(f.Bypass.State, 0);
         EXPECT_EQ(f.Group.State, 1);
       }},
      {"current form",
       [&](MXmlItem& item)
       {
         mark(item);
         item.SetAttribute("#Mix", MVariant(0.125));
         // 0.75 has an exact float form, so the double in the tree can be compared with a float
         // below without a tolerance.
         item.SetAttribute("#Level", MVariant(0.75));
         item.SetAttribute("#Order", MVariant(9));
         // Written in lower case on purpose: names match without regard to case, so this finds
         // "Air" at index 3.
         item.SetAttribute("#Band", MVariant("air"));
         item.SetAttribute("#Shape", MVariant(2));
         item.SetAttribute("#Bypass", MVariant(char(1)));
         item.SetAttribute("#Main", MVariant(char(0)));
         item.SetAttribute("parameterMix", MVariant(0.9)); // not read
       },
       [](Fixture& f)
       {
         EXPECT_EQ(f.Mix.GetEditedValue(), 0.125);
         EXPECT_EQ(f.Mix.GetProcessingValue(), 0.125);
         EXPECT_EQ(f.Level.GetEditedValue(), 0.75f);
         EXPECT_EQ(f.Level.GetProcessingValue(), 0.75f);
         EXPECT_EQ(f.Order.Value.GetValue(), 9);
         EXPECT_EQ(f.Band.Value.GetIndex(), 3);
         EXPECT_EQ(f.Shape.Value.GetIndex(), 2);
         EXPECT_EQ(f.Bypass.State, 1);
         EXPECT_EQ(f.Group.State, 0);
       }},
      {"no marker: the older form",
       [](MXmlItem& item)
       {
         item.SetAttribute("#Mix", MVariant(0.9)); // not read
         item.SetAttribute("parameterMix", MVariant(0.25));
         // A number kept as text, as a text-XML preset gives it, is converted: "6" loads as 6.
         item.SetAttribute("parameterOrder", MVariant("6"));
         item.SetAttribute("parameterBandEnum", MVariant("Low"));
         item.SetAttribute("parameterBand", MVariant(2)); // the name wins
         item.SetAttribute("parameterShape", MVariant(1));
         item.SetAttribute("parameterShapeEnum", MVariant("Saw")); // by index: not read
       },
       [](Fixture& f)
       {
         EXPECT_EQ(f.Mix.GetEditedValue(), 0.25);
         EXPECT_EQ(f.Order.Value.GetValue(), 6);
         EXPECT_EQ(f.Band.Value.GetIndex(), 0);
         EXPECT_EQ(f.Shape.Value.GetIndex(), 1);
       }},
      {"an even marker: the older form",
       [](MXmlItem& item)
       {
         // Only the lowest bit of the marker decides: 2 is present and not zero, yet it selects
         // the older form just like a missing marker.
         item.SetAttribute("#", MVariant(2));
         item.SetAttribute("parameterBand", MVariant(2)); // no name attribute: the index
       },
       [](Fixture& f) { EXPECT_EQ(f.Band.Value.GetIndex(), 2); }},
      {"older form, neither name nor index: the default index", [](MXmlItem&) {},
       [](Fixture& f) { EXPECT_EQ(f.Band.Value.GetIndex(), 1); }},
      {"an index where a name belongs, and an unknown name, give the first entry",
       [&](MXmlItem& item)
       {
         mark(item);
         // Band reads this as the text "2", which matches no name, and the unknown name is
         // corrected to entry 0. The 0 tells this apart from the default index 1 and from the 2
         // the fixture held before.
         item.SetAttribute("#Band", MVariant(2));
         item.SetAttribute("#Shape", MVariant("Saw")); // by index: "Saw" reads as 0
       },
       [](Fixture& f)
       {
         EXPECT_EQ(f.Band.Value.GetIndex(), 0);
         EXPECT_EQ(f.Shape.Value.GetIndex(), 0);
       }},
      {"out of range values are clamped",
       [&](MXmlItem& item)
       {
         mark(item);
         // Mix and Level run from 0 to 1, so 7.0 ends at 1.0 and -3.0 at 0.0. Shape has three
         // entries, so 40 ends at index 2.
         item.SetAttribute("#Mix", MVariant(7.0));
         item.SetAttribute("#Level", MVariant(-3.0));
         item.SetAttribute("#Order", MVariant(-2));
         item.SetAttribute("#Shape", MVariant(40));
       },
       [](Fixture& f)
       {
         EXPECT_EQ(f.Mix.GetEditedValue(), 1.0);
         EXPECT_EQ(f.Level.GetEditedValue(), 0.0f);
         EXPECT_EQ(f.Order.Value.GetValue(), 0);
         EXPECT_EQ(f.Shape.Value.GetIndex(), 2);
       }},
      {"texts of a text-XML preset: nan, inf and overflowing digit runs",
       [&](MXmlItem& item)
       {
         mark(item);
         // NaN gives the minimum, here 0.0, and not the default 0.5. Infinity is clamped like a
         // large number and gives 1.0.
         item.SetAttribute("#Mix", MVariant("nan"));
         item.SetAttribute("#Level", MVariant("inf"));
         // Digit runs saturate to the 32-bit limits before the range applies, so this ends at 10
         // and the negative one at index 0. Wrapping first could give a number inside a range and
         // let it through unnoticed.
         item.SetAttribute("#Order", MVariant("99999999999"));
         item.SetAttribute("#Shape", MVariant("-99999999999"));
       },
       [](Fixture& f)
       {
         EXPECT_EQ(f.Mix.GetEditedValue(), 0.0);
         EXPECT_EQ(f.Mix.GetProcessingValue(), 0.0);
         EXPECT_EQ(f.Level.GetEditedValue(), 1.0f);
         EXPECT_EQ(f.Level.GetProcessingValue(), 1.0f);
         EXPECT_EQ(f.Order.Value.GetValue(), 10);
         EXPECT_EQ(f.Shape.Value.GetIndex(), 0);
       }},
      {"binary NaN and infinity",
       [&](MXmlItem& item)
       {
         mark(item);
         // The same rules for values stored as doubles, where no text conversion comes in between:
         // NaN and minus infinity both end at the minimum.
         item.SetAttribute("#Mix", MVariant(std::numeric_limits<double>::quiet_NaN()));
         item.SetAttribute("#Level", MVariant(-std::numeric_limits<double>::infinity()));
       },
       [](Fixture& f)
       {
         EXPECT_EQ(f.Mix.GetProcessingValue(), 0.0);
         EXPECT_EQ(f.Level.GetProcessingValue(), 0.0f);
       }},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.What);
    Fixture f;
    // Values away from the defaults, so that a load that does nothing shows.
    f.Mix.Value.SetValue(0.8);
    f.Level.Value.SetValue(0.5f);
    f.Order.Value.SetValue(8);
    f.Band.Value.SetIndex(2);
    f.Shape.Value.SetIndex(1);
    f.Bypass.State = 1;
    f.Group.State = 0;
    MXmlItem item("settings");
    c.Tree(item);
    f.Load(item);
    c.Check(f);
  }
}

// A load reports its work through the changed flags alone. Neither the processing nor the edited
// listeners are called, and no deferred refresh may be queued.
TEST(MParameterStore, LoadingFiresNothingAndSetsTheChangedFlags)
{
  Fixture f;
  Listener listener;
  // The casts give the list one element type; without them the range-for could not deduce it from
  // four different parameter classes.
  for (MParameter* p : {static_cast<MParameter*>(&f.Mix), static_cast<MParameter*>(&f.Order),
                        static_cast<MParameter*>(&f.Band), static_cast<MParameter*>(&f.Bypass)})
  {
    p->OnProcessingChange.Add(&listener, &Listener::OnNotify);
    p->OnEditedChange.Add(&listener, &Listener::OnNotify);
  }
  // Empties the global queue of whatever the setup left there, so that the second drain counts
  // only what the load queued.
  DrainGlobal();
  // The flags are cleared first, because building the fixture may have raised them and the checks
  // at the end would then prove nothing.
  f.Mix.Value.SetChanged(false);
  // Mix has a second flag for its processing side, and the load must raise that one as well.
  f.Mix.Processing.Set = false;
  f.Order.Value.SetChanged(false);
  f.Band.Value.SetChanged(false);
  f.Bypass.StateChanged = false;
  MXmlItem item("settings");
  item.SetAttribute("#", char(1));
  // This and the values below differ from the defaults 0.5, 3, "Mid" and off, so each parameter
  // really changes.
  item.SetAttribute("#Mix", MVariant(0.1));
  item.SetAttribute("#Order", MVariant(1));
  item.SetAttribute("#Band", MVariant("Low"));
  item.SetAttribute("#Bypass", MVariant(char(1)));
  f.Load(item);
  EXPECT_EQ(listener.notified, 0);
  // Two separate checks: the listener shows that nothing was called at once, the empty queue that
  // nothing was put off until later.
  EXPECT_EQ(DrainGlobal(), 0) << "no deferred refresh is queued";
  EXPECT_TRUE(f.Mix.Value.GetChanged());
  EXPECT_TRUE(f.Mix.Processing.Set);
  EXPECT_TRUE(f.Order.Value.GetChanged());
  EXPECT_TRUE(f.Band.Value.GetChanged());
  EXPECT_TRUE(f.Bypass.StateChanged);
}

TEST(MParameterStore, GatesAgainstMarkedAndUnmarkedRoots)
{
  // Bypass without StoredInPresets, Mix without Storable; Order has both.
  struct Case
  {
    bool Marked;
    bool Saving;
  };
  // All four combinations are needed. Storable is required for every tree, while StoredInPresets
  // counts only when the root is marked, so Bypass is the one parameter whose result depends on
  // the mark.
  for (Case c : {Case{false, true}, Case{true, true}, Case{false, false}, Case{true, false}})
  {
    SCOPED_TRACE(std::string(c.Marked ? "marked " : "unmarked ") + (c.Saving ? "save" : "load"));
    Fixture f;
    f.Bypass.SetFlag(MParameter::StoredInPresets, false);
    f.Mix.SetFlag(MParameter::Storable, false);
    f.Mix.EnableModulation(NoManager(f.Plugin));
    MXmlItem root("preset");
    root.SetMarkers(c.Marked ? 1 : 0);
    MXmlItem& item = *root.GetSubItem("Plugin"); // the mark is read on the root of the tree
    if (c.Saving)
    {
      f.Bypass.State = 1;
      f.Mix.Value.SetValue(0.9);
      // Gives the processor something to write. Without it the sub-item would be missing anyway
      // and would say nothing about the gate.
      f.Mix.GetModulationProcessor()->SourceCount = 1;
      f.Order.Value.SetValue(5);
      f.Save(item);
      // Stored in the unmarked tree, skipped in the marked one.
      EXPECT_EQ(Has(item, "#Bypass"), !c.Marked);
      EXPECT_FALSE(Has(item, "#Mix"));
      EXPECT_FALSE(item.HasSubItem("MOD#Mix"));
      EXPECT_TRUE(Has(item, "#Order"));
    }
    else
    {
      item.SetAttribute("#", char(1));
      item.SetAttribute("#Bypass", MVariant(char(1)));
      item.SetAttribute("#Mix", MVariant(0.1));
      // GetSubItem adds the sub-item when there is none, so the tree holds modulation data that
      // the gate must keep from being read.
      item.GetSubItem("MOD#Mix")->SetAttribute("Count", 4);
      item.SetAttribute("#Order", MVariant(5));
      f.Load(item);
      // In the marked tree the stored 1 is passed over and the switch stays off; in the unmarked
      // one it is read.
      EXPECT_EQ(f.Bypass.State, c.Marked ? 0 : 1);
      // Mix is not storable, so neither the stored 0.1 nor the stored count of 4 may arrive,
      // whatever the mark says.
      EXPECT_EQ(f.Mix.GetEditedValue(), 0.5);
      EXPECT_EQ(f.Mix.GetModulationProcessor()->SourceCount, 0);
      EXPECT_EQ(f.Order.Value.GetValue(), 5);
    }
  }
}

TEST(MParameterStore, ModulationSubItemUnderTheCurrentFormName)
{
  Fixture f;
  f.Mix.EnableModulation(NoManager(f.Plugin));
  // An older-form tree: the value comes from "parameterMix", the modulation still from "MOD#Mix".
  MXmlItem item("settings");
  // There is no "#" in this tree, so the value is looked up under the older identifier. The name
  // of the modulation sub-item does not follow that choice.
  item.SetAttribute("parameterMix", MVariant(0.3));
  item.GetSubItem("MOD#Mix")->SetAttribute("Circular", char(1));
  f.Load(item);
  EXPECT_EQ(f.Mix.GetEditedValue(), 0.3);
  EXPECT_TRUE(f.Mix.GetModulationProcessor()->Circular);
  // Loading drops an empty sub-item but must keep one that holds something, or reading a preset
  // would alter it.
  EXPECT_TRUE(item.HasSubItem("MOD#Mix"));

  // A tree without the sub-item: the processor loads its defaults and nothing is left behind.
  MXmlItem bare("settings");
  bare.SetAttribute("#", char(1));
  f.Load(bare);
  // Circular was true from the tree before, so false shows that the missing sub-item reset the
  // processor.
  EXPECT_FALSE(f.Mix.GetModulationProcessor()->Circular);
  EXPECT_EQ(bare.GetSubItemCount(), 0) << Dump(bare);

  // Saving into the older tree writes the current form beside it and leaves the older attribute alone.
  f.Mix.GetModulationProcessor()->Circular = true;
  // Has to differ from the default 0.5, or the save would leave "#Mix" out.
  f.Mix.Value.SetValue(0.6);
  f.Save(item);
  // The save also writes the marker, so the next load of this tree takes 0.6 from "#Mix" and no
  // longer reads the 0.3 under the older name.
  EXPECT_EQ(At(item, "#Mix").GetDouble(), 0.6);
  EXPECT_EQ(At(item, "parameterMix").GetDouble(), 0.3);
  // The sub-item already there is reused; a second one of the same name would be counted here.
  EXPECT_EQ(item.GetSubItemCount(), 1);
}

namespace
{
  // One band of an equalizer: a group and its members, registered with the given suffix.
  struct BandParameters
  {
    // Registered first, because the group's members are the parameters registered after it, up to
    // the next group.
    MParameterGroup Group;
    Percent Frequency;
    Percent Gain;
    Percent Q;
    Percent Tilt; // keeps its last character when trimmed

    // The plug-in reaches these parameters later through what is registered here, so a band has to
    // stay in place for as long as the plug-in stores.
    BandParameters(MPlugin& plugin, std::string const& suffix)
    {
      // Appends the suffix to the base name: "Freq" with "12 " gives "Freq12 ".
      auto id = [&](char const* base)
      {
        MStringT<60> text(base);
        text << MStringT<60>(suffix.c_str());
        return text;
      };
      Group.SetG(&plugin, "Band", MStringT<4>(id("Band")), "", 0, 1);
      Frequency.SetD(&plugin, "Freq", MStringT<4>(id("Freq")), "");
      Gain.SetD(&plugin, "Gain", MStringT<4>(id("Gain")), "");
      Q.SetD(&plugin, "Q", MStringT<4>(id("Q")), "");
      Tilt.SetD(&plugin, "Tilt", MStringT<4>(id("Tilt")), "");
      // After trimming, the last character of the full identifier is put back. "Tilt1" is stored
      // as "#Tilt1", while "Tilt12 " gives "#Tilt " with a blank at the end, so the two do not
      // match.
      Tilt.SetFlag(MParameter::TrimKeepLast, true);
    }
  };
} // namespace

TEST(MParameterStore, GroupStoreUsesTrimmedIdentifiersAndWritesDefaults)
{
  MPlugin source{MPluginCreateParams("TestModule", "")};
  BandParameters first(source, "1");
  BandParameters second(source, " 2"); // the next section: not stored with the first
  // Only Frequency and Tilt leave their defaults. Gain and Q stay at 0 to show that a group store
  // writes them all the same.
  first.Frequency.Value.SetValue(0.7);
  first.Tilt.Value.SetValue(0.4);
  second.Gain.Value.SetValue(0.9);

  MXmlItem preset("preset");
  MXmlStore saving(MXmlStore::Saving, preset);
  ASSERT_TRUE(source.StoreGroup(first.Group, saving));
  // Compared as one string, so an extra attribute, a wrong type or a changed order fails as well.
  // The group's own switch is part of it, as #Band.
  EXPECT_EQ(Dump(preset), "#=3:1 #Band=3:1 #Freq=5:0.7 #Gain=5:0 #Q=5:0 #Tilt1=5:0.4 ")
      << "every member at its default too, ids trimmed, the next group's members left out";

  // Loaded into a group whose ids differ only in trailing digits and blanks.
  MPlugin target{MPluginCreateParams("TestModule", "")};
  // "Freq12 " and "Freq1" both trim to "#Freq", which is what lets a preset of one band load into
  // another.
  BandParameters other(target, "12 ");
  // Starts away from 0, so that the stored 0 of the first band is seen to replace it.
  other.Gain.Value.SetValue(0.5);
  other.Tilt.Value.SetValue(0.3);
  MXmlStore loading(0, preset);
  ASSERT_TRUE(target.StoreGroup(other.Group, loading));
  EXPECT_EQ(other.Frequency.GetEditedValue(), 0.7);
  EXPECT_EQ(other.Gain.GetEditedValue(), 0.0);
  EXPECT_EQ(other.Tilt.GetEditedValue(), 0.0) << "#Tilt  is not #Tilt1: the default";

  // Without GroupPresetMode on the group: no force, untrimmed ids, defaults left out.
  first.Group.SetFlag(MParameter::GroupPresetMode, false);
  // This one flag brings in both the trimming and the writing of defaults; with it off, the group
  // is stored as a whole state would be, but still without the members of other groups.
  MXmlItem plain("preset");
  MXmlStore plainSaving(MXmlStore::Saving, plain);
  source.StoreGroup(first.Group, plainSaving);
  // #Band1, #Gain1 and #Q1 are missing because they stand at their defaults.
  EXPECT_EQ(Dump(plain), "#=3:1 #Freq1=5:0.7 #Tilt1=5:0.4 ");

  // A group that is not registered stores nothing.
  MParameterGroup stranger;
  MXmlItem none("preset");
  MXmlStore noneSaving(MXmlStore::Saving, none);
  // The result tells the caller that the group was not found.
  EXPECT_FALSE(source.StoreGroup(stranger, noneSaving));
}

namespace
{
  // Kept at namespace scope because the hook is a plain function that receives nothing but the
  // reason, so it has no other place to leave it.
  std::string Reason;
  void Record(char const* reason)
  {
    Reason = reason;
  }
} // namespace

TEST(MParameterStore, DebugCheckOfStorageIdsThatDifferOnlyInCase)
{
#if VH_DEBUG_CHECKS
  // The hook is shared by the whole process, so the former one is kept and put back at the end.
  // The checks in between use EXPECT, which does not return early and skip that step.
  MDebugCheckHook previous = MSetDebugCheckHook(&Record);
  Reason.clear();
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  Percent a, b, c, hidden;
  a.SetD(&plugin, "Gain", "Gain", "");
  hidden.SetD(&plugin, "Gain", "~", ""); // never stored: no clash
  c.SetD(&plugin, "Gain2", "Gain2", "");
  // "Gain" and "Gain2" differ in more than case, so nothing may have been reported so far.
  EXPECT_EQ(Reason, "");
  // The check runs when a parameter is registered, so the reason must be there as soon as this
  // call returns.
  b.SetD(&plugin, "GAIN", "GAIN", "");
  EXPECT_NE(Reason, "");
  MSetDebugCheckHook(previous);
#else
  GTEST_SKIP() << "release build";
#endif
}

// ---- The whole state through compressed MBX ---------------------------------------------------------------------

namespace
{
  // Moves every parameter of the fixture off its default, so that each one writes an attribute.
  // 0.123456789012345 needs the precision of a double, and 0.1f shows the widening of a float.
  void Change(Fixture& f)
  {
    f.Mix.Value.SetValue(0.123456789012345);
    f.Level.Value.SetValue(0.1f);
    f.Order.Value.SetValue(10);
    f.Band.Value.SetIndex(3);
    f.Shape.Value.SetIndex(2);
    f.Bypass.State = 1;
    f.Group.State = 0;
    f.Mix.EnableModulation(NoManager(f.Plugin));
    // Three sources also add the sub-items R0, R1 and R2 to the saved tree, which appear without
    // attributes in the listing below.
    f.Mix.GetModulationProcessor()->SourceCount = 3;
    f.Mix.GetModulationProcessor()->Circular = true;
  }
} // namespace

TEST(MParameterStore, WholeStateThroughCompressedMBX)
{
  Fixture source;
  Change(source);
  MXmlItem chunk("VHTSsettings");
  source.Save(chunk);
  MMemoryStream stream;
  chunk.SaveMBX(stream, 1);

  // Writing leaves the position at the end of the stream, so it must go back before the load.
  stream.Seek(0, MStream::FromStart);
  MXmlItem loaded;
  loaded.Load(stream);
  Fixture target;
  // The target needs a processor of its own, or the stored modulation settings would have nowhere
  // to go.
  target.Mix.EnableModulation(NoManager(target.Plugin));
  target.Load(loaded);
  // Exact equality is right here, because the binary form keeps all 64 bits of a double.
  EXPECT_EQ(target.Mix.GetEditedValue(), 0.123456789012345);
  EXPECT_EQ(target.Mix.GetProcessingValue(), 0.123456789012345);
  EXPECT_EQ(target.Level.GetEditedValue(), 0.1f);
  EXPECT_EQ(target.Order.Value.GetValue(), 10);
  EXPECT_EQ(target.Band.Value.GetIndex(), 3);
  EXPECT_EQ(target.Shape.Value.GetIndex(), 2);
  EXPECT_EQ(target.Bypass.State, 1);
  EXPECT_EQ(target.Group.State, 0);
  EXPECT_EQ(target.Mix.GetModulationProcessor()->SourceCount, 3);
  EXPECT_TRUE(target.Mix.GetModulationProcessor()->Circular);

  // The independent reader sees every record type and value.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // Order and Shape are 32-bit in the tree but appear with type 1 here, so the writer picks a
  // smaller form for small numbers. The trailing zeros in the bits of Level show a widened float,
  // and 416972 is "Air" in hexadecimal.
  EXPECT_EQ(MbxListing(Bytes(stream)), "item VHTSsettings\n"
                                       "attr VHTSsettings # 1 1\n"
                                       "attr VHTSsettings #Main 1 0\n"
                                       "attr VHTSsettings #Mix d 3fbf9add3746f62e=0.123456789012345\n"
                                       "attr VHTSsettings #Level d 3fb99999a0000000=0.10000000149011612\n"
                                       "attr VHTSsettings #Order 1 10\n"
                                       "attr VHTSsettings #Band s 416972\n"
                                       "attr VHTSsettings #Shape 1 2\n"
                                       "attr VHTSsettings #Bypass 1 1\n"
                                       "item VHTSsettings/MOD#Mix\n"
                                       "attr VHTSsettings/MOD#Mix Circular 1 1\n"
                                       "attr VHTSsettings/MOD#Mix Count 1 3\n"
                                       "item VHTSsettings/MOD#Mix/R0\n"
                                       "item VHTSsettings/MOD#Mix/R1\n"
                                       "item VHTSsettings/MOD#Mix/R2\n"
                                       "end\n");
}

namespace
{
  using Frequency =
      MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMinOffT<MValueScaleLogT<MValueFrequencyLinear>>>>;
  using FrequencyHz = MParameterFrequency_GetSetT<MParameterDoubleT<MValueScaleLogT<MValueFrequencyLinear>>>;
  using Gain = MParameterGainT<MValueGainCO>;
  using Volume = MParameterVolumeSqrT<MValueVolumeSqr>;
  using Power = MParameterIntT<MValueIntPow2>;

  // Every stored class of the parameter layer.
  struct Everything : Fixture
  {
    // The two frequencies differ in what they store: Cutoff writes the base-10 logarithm, so 1000
    // Hz becomes 3, while Centre writes the frequency itself.
    Frequency Cutoff;
    FrequencyHz Centre;
    Gain Output;
    Volume Loudness;
    // Holds an exponent, so its range of 4 to 16 stands for 16 to 65536 and the default 10 for
    // 1024.
    Power Size;

    // The base constructor has run by now, so these parameters are registered, and therefore
    // written, after those of Fixture.
    Everything()
    {
      Cutoff.Value.SetDefaultValue(20.0);
      Cutoff.SetD(&Plugin, "Cutoff", "Cutoff", "");
      Centre.Value.SetDefaultValue(1000.0);
      Centre.Value.SetValue(1000.0);
      Centre.SetD(&Plugin, "Centre", "Centre", "");
      Output.SetD(&Plugin, "Output", "Output", "");
      Loudness.SetD(&Plugin, "Loudness", "Loudness", "");
      Size.Value.SetRange(4, 16);
      Size.SetI(&Plugin, "Size", "Size", "", 10);
    }
  };
} // namespace

TEST(MParameterStore, EveryClassRoundTripsThroughCompressedMBX)
{
  Everything source;
  Change(source);
  source.Cutoff.Value.SetValue(1000.0);
  source.Centre.Value.SetValue(440.0);
  source.Output.SetGain(2.0);
  source.Loudness.Value.SetValue(0.3);
  source.Size.Value.SetValue(12); // the exponent: 4096
  MXmlItem chunk("settings");
  source.Save(chunk);
  // The saved tree is checked before the round trip, because a wrong unit used in both directions
  // would cancel out and go unseen.
  EXPECT_EQ(At(chunk, "#Cutoff").GetDouble(), 3.0) << "log10 of 1000 Hz";
  EXPECT_EQ(At(chunk, "#Centre").GetDouble(), 440.0) << "in Hz";
  EXPECT_EQ(At(chunk, "#Size").GetInt32(), 12) << "the exponent, not the power";

  MMemoryStream stream;
  chunk.SaveMBX(stream, 1);
  stream.Seek(0, MStream::FromStart);
  MXmlItem loaded;
  loaded.Load(stream);
  Everything target;
  target.Mix.EnableModulation(NoManager(target.Plugin));
  target.Load(loaded);

  // A stored 3 is turned back as exp(3 * ln 10), which rounding can leave slightly off 1000. Hence
  // the relative tolerance of 1e-12, about 1e-9 Hz here, while the parameters without a transform
  // are compared exactly.
  double const expected = std::exp(3.0 * std::log(10.0));
  EXPECT_NEAR(target.Cutoff.GetEditedValue(), expected, 1e-12 * expected);
  EXPECT_NEAR(target.Cutoff.GetProcessingValue(), expected, 1e-12 * expected);
  EXPECT_EQ(target.Centre.GetEditedValue(), 440.0);
  EXPECT_EQ(target.Output.GetEditedValue(), source.Output.GetEditedValue());
  EXPECT_EQ(target.Loudness.GetEditedValue(), 0.3);
  EXPECT_EQ(target.Size.Value.GetValue(), 12);
  EXPECT_EQ(target.Mix.GetEditedValue(), source.Mix.GetEditedValue());
  EXPECT_EQ(target.Level.GetEditedValue(), source.Level.GetEditedValue());
  EXPECT_EQ(target.Order.Value.GetValue(), source.Order.Value.GetValue());
  EXPECT_EQ(target.Band.Value.GetIndex(), source.Band.Value.GetIndex());
  EXPECT_EQ(target.Shape.Value.GetIndex(), source.Shape.Value.GetIndex());
  EXPECT_EQ(target.Bypass.State, source.Bypass.State);
  EXPECT_EQ(target.Group.State, source.Group.State);

  // A stored power of ten within 0.0001 Hz of an end loads as exactly that end; a stored NaN as the minimum.
  struct Case
  {
    MVariant Stored;
    double Expected;
  };
  // The log of 20.00005 loads as 20 and that of 19999.99995 as 20000. A power of -1e300 comes to 0
  // and ends at the minimum; one of 1e300 overflows to infinity and ends at the maximum.
  for (Case const& c : {Case{MVariant(std::log10(20.00005)), 20.0}, Case{MVariant(std::log10(19999.99995)), 20000.0},
                        Case{MVariant("nan"), 20.0}, Case{MVariant(-1e300), 20.0}, Case{MVariant(1e300), 20000.0}})
  {
    MXmlItem item("settings");
    item.SetAttribute("#", char(1));
    item.SetAttribute("#Cutoff", c.Stored);
    // The same target serves all rows, since each load replaces the Cutoff left by the one before.
    target.Load(item);
    EXPECT_EQ(target.Cutoff.GetEditedValue(), c.Expected) << Text(c.Stored.GetString());
  }
}

TEST(MParameterStore, TextXmlDumpReadByXmlEtree)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  Everything source;
  Change(source);
  source.Cutoff.Value.SetValue(1000.0);
  source.Band.Value.SetIndex(2); // "High"
  source.Size.Value.SetValue(12);
  MXmlItem chunk("settings");
  source.Save(chunk);
  MMemoryStream stream;
  chunk.SaveXML(stream, 0, 0);
  MPythonOracle oracle("tests/parameters/xml_etree_oracle.py");
  oracle.FileArgument(Bytes(stream));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();

  // Each line's name and value against what the parameters hold: numbers within the text form's 12 digits.
  std::map<std::string, std::string> seen;
  std::istringstream lines(oracle.Output());
  std::string kind, path, name, value;
  while (lines >> kind >> path)
  {
    if (kind == "attr")
    {
      lines >> name;
      // Takes the rest of the line, so a value containing blanks stays whole.
      std::getline(lines, value);
      // The rest of the line begins with the separating blank, which substr(1) removes; on an
      // empty value substr(1) would throw. Keys join path and name, as in "settings/MOD#Mix
      // Count".
      seen[path + " " + name] = value.empty() ? value : value.substr(1);
    }
  }
  auto number = [&](char const* key, double expected)
  {
    // Comes before seen[key], which would insert an empty entry for a missing key, make stod throw
    // and spoil the count at the end. A failure leaves only this lambda, so the other keys are
    // still checked.
    ASSERT_TRUE(seen.count(key)) << key << "\n" << oracle.Output();
    // The tolerance scales with the expected value, so for an expected 0, as for #Main, the number
    // must match exactly.
    EXPECT_NEAR(std::stod(seen[key]), expected, 1e-11 * std::fabs(expected)) << key;
  };
  number("settings #", 1);
  number("settings #Main", 0);
  number("settings #Mix", source.Mix.GetEditedValue());
  number("settings #Level", double(source.Level.GetEditedValue()));
  number("settings #Order", 10);
  number("settings #Shape", 2);
  number("settings #Bypass", 1);
  number("settings #Cutoff", 3);
  number("settings #Size", 12);
  number("settings/MOD#Mix Circular", 1);
  number("settings/MOD#Mix Count", 3);
  EXPECT_EQ(seen["settings #Band"], "High");
  // Ten attributes on the root and two on MOD#Mix. Centre, Output and Loudness stay at their
  // defaults and must not appear.
  EXPECT_EQ(seen.size(), 12u) << oracle.Output() << "only changed parameters are written";
}

TEST(MParameterStore, TextXmlPresetWithHostileNumbers)
{
  // A preset edited by hand: the reader gives texts, which the parameters convert, clamp and saturate.
  char const text[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<preset #=\"1\" #Mix=\"nan\" #Level=\"inf\" #Order=\"99999999999\" #Shape=\"-99999999999\""
                      " #Band=\"2\" #Bypass=\"7\" #Main=\"0\">\n"
                      "\t<MOD#Mix Enabled=\"0\" Count=\"-4\"/>\n"
                      "</preset>\n";
  MMemoryStream stream;
  // One less than the array size, so that the terminating zero does not become part of the
  // document.
  stream.Write(text, static_cast<long long>(sizeof(text) - 1));
  stream.Seek(0, MStream::FromStart);
  MXmlItem preset;
  preset.Load(stream);
  // Confirms that the text was parsed at all; otherwise the defaults of an empty tree would fail
  // the checks below in a misleading way.
  ASSERT_EQ(Text(preset.GetName()), "preset");
  Fixture f;
  // Moved off the minimum, so that the 0.0 expected below can only come from loading "nan".
  f.Mix.Value.SetValue(0.8);
  f.Mix.EnableModulation(NoManager(f.Plugin));
  f.Load(preset);
  EXPECT_EQ(f.Mix.GetEditedValue(), 0.0);
  EXPECT_EQ(f.Mix.GetProcessingValue(), 0.0);
  EXPECT_EQ(f.Level.GetEditedValue(), 1.0f);
  EXPECT_EQ(f.Order.Value.GetValue(), 10);
  EXPECT_EQ(f.Shape.Value.GetIndex(), 0);
  EXPECT_EQ(f.Band.Value.GetIndex(), 0) << "an index where a name belongs";
  // A switch takes a number other than 0 as on and holds it as 1, so the stored 7 does not
  // survive.
  EXPECT_EQ(f.Bypass.State, 1);
  EXPECT_EQ(f.Group.State, 0);
  EXPECT_FALSE(f.Mix.GetModulationProcessor()->Enabled);
  EXPECT_EQ(f.Mix.GetModulationProcessor()->SourceCount, 0) << "a negative count is no source";
}
