// The settings store: defaults left out and restored, every scalar kind, enumerations by name, the numbered arrays
// with their older sub-item form, the list operations, the parameter-ID flag, and a composite object through MBX.
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/containers/MArray.h"
#include "kernel/containers/MList.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MThread.h"
#include "values/MKeywordResolver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <string>

namespace
{
  using Priority = MThread::Priority;

  // One byte comes out per character: codes below 128 as they are, a '?' for each of the others.
  // Texts that differ only in such characters therefore look equal here, so the tests on exact
  // texts compare with MXmlStore::EqualExactly and use this only for their messages.
  std::string Utf8(MStringT<60> const& text)
  {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i)
      out += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return out;
  }

  // A nested object with one setting.
  struct Band
  {
    Band() = default;
    // Marks the element as made from arguments, which lets the list test tell this constructor
    // from the default one after loading has overwritten Gain and Frequency.
    Band(int gain, double frequency) : Gain(gain), Frequency(frequency), FromArguments(true) {}
    int Gain = 0;
    double Frequency = 1000.0;
    // Not stored either: for a Band, being undefined shows only as its numbered sub-item being
    // absent.
    bool Defined = true;
    bool FromArguments = false; // not stored
    // One method serves both directions, the store's flags deciding which. The defaults passed
    // here must equal the member initializers above; otherwise an untouched Band would write
    // attributes, and the check that its item stays empty would fail.
    void Store(MXmlStore& store)
    {
      store.Store("Gain", Gain, 0);
      store.Store("Frequency", Frequency, 1000.0);
    }
    bool IsDefined() const { return Defined; }
    // Nothing in Band sets the flag back to true, so an element stays undefined until a whole Band
    // is assigned over it.
    void SetUndefined() { Defined = false; }
  };

  // Every kind of setting the store handles, with defaults that differ from zero where that matters.
  struct Settings
  {
    char Flag = 1;
    bool Enabled = false;
    int Count = 7;
    double Gain = 0.5;
    MStringT<60> Name = "Default";
    Priority::Enum Level = Priority::Normal;
    Priority::Enum Always = Priority::Normal;
    Band Main;
    MList<Band> Bands;
    MArray<char, 16, 0> Mute{};
    // Starts empty, unlike the arrays around it, so a test adds as many elements as it wants
    // stored or loaded.
    MStaticList<char, 6> Solo;
    // All four elements start at 1.0, the default given in Store, so an untouched array writes
    // nothing.
    MArray<double, 4, 0> Levels{std::in_place, 1.0};
    MArray<float, 8, 0> Curve{};
    MArray<int, 32, 0> Steps{};

    // The order of these calls is the order of the attributes in the item, and the tests compare
    // that order as one string. Moving a call means changing the expected names there.
    void Store(MXmlStore& store)
    {
      store.Store("Flag", Flag, char(1));
      store.Store("Enabled", Enabled, false);
      store.Store("Count", Count, 7);
      store.Store("Gain", Gain, 0.5);
      store.Store("Name", Name, MStringT<60>("Default"));
      store.StoreEnum<Priority>("Level", Level, Priority::Normal);
      // The last argument makes the store write the value even when it equals the default.
      store.StoreEnum<Priority>("Always", Always, Priority::Normal, true);
      store.StoreObject("Main", Main);
      // The 1 is the clear flag: when loading, the list is emptied before the elements found are
      // added.
      store.StoreList(Bands, "Band", 1);
      store.StoreArrayOfTypes(Mute, "Mute", 0, char(0));
      // Numbering starts at 1 here, so index 0 is "Solo1" and index 1 is "Solo2"; the other arrays
      // start at 0.
      store.StoreArrayOfTypes(Solo, "Solo", 1, char(1));
      // The base is also the name of the enumeration above, but the elements always carry a number
      // ("Level0" to "Level3"), so the two do not meet.
      store.StoreArrayOfTypes(Levels, "Level", 0, 1.0);
      // Without a default there is nothing to compare with, so all eight elements are written on
      // each save.
      store.StoreArrayOfTypes(Curve, "Curve", 0);
      // Only the first 3 of the 32 elements take part; the two zeros after the name are the first
      // number and the default.
      store.StoreArrayOfTypesWithCount(Steps, 3, "Step", 0, 0);
    }
  };

  void Save(Settings& settings, MXmlItem& root)
  {
    MXmlStore store(MXmlStore::Saving, root);
    settings.Store(store);
  }

  void Load(Settings& settings, MXmlItem& root)
  {
    // With no flag set the store loads.
    MXmlStore store(0, root);
    settings.Store(store);
  }

  // Names of the attributes of an item, in order.
  std::string AttributeNames(MXmlItem const& item)
  {
    std::string names;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      names += (names.empty() ? "" : ",") + Utf8(a->GetName().GetString());
    return names;
  }
}

TEST(MXmlStore, NumberedNamesAreTheBaseFollowedByTheDecimalNumber)
{
  // Literal bases short and long (held as bytes), an empty one, and bases held wide.
  MStringT<60> const bases[] = {MStringT<60>("Item"), MStringT<60>(), MStringT<60>(u"\u00c9t\u00e9"),
                                MStringT<60>(std::string(58, 'x').c_str()),
                                MStringT<60>("A literal base of forty-eight characters, in all"),
                                MStringT<60>("A literal base of forty-nine characters, all told"),
                                MStringT<60>("A literal base far longer than the sixty characters a name holds inline")};
  // The last entry is the smallest int, written as a subtraction because 2147483648 does not fit
  // an int literal.
  int const numbers[] = {0, 7, 31, 100, 2147483647, -1, -40, -2147483647 - 1};
  for (MStringT<60> const& base : bases)
    for (int number : numbers)
    {
      // The text's own number output is the reference: "Item" with -40 must give "Item-40", and
      // the empty base with 7 just "7".
      MStringT<60> expected = base;
      expected << number;
      MStringT<60> const name = MXmlStore::NumberedName(base, number);
      ASSERT_EQ(name.GetLength(), expected.GetLength()) << number;
      for (int i = 0; i < name.GetLength(); ++i)
        EXPECT_EQ(name[i].Code, expected[i].Code) << number << " at " << i;
    }
}

TEST(MXmlStore, DefaultsAreLeftOutAndLoadingRestoresThem)
{
  Settings settings;
  // Both elements equal the default of 1 given for Solo, so neither may appear among the names
  // below.
  settings.Solo.Add(1);
  settings.Solo.Add(1);
  MXmlItem root("settings");
  Save(settings, root);
  EXPECT_EQ(AttributeNames(root), "Always,Curve0,Curve1,Curve2,Curve3,Curve4,Curve5,Curve6,Curve7")
      << "only the always-written enumeration and the array without a default";
  EXPECT_EQ(root.GetSubItemCount(), 1) << "the nested object's item, which stays empty";
  EXPECT_EQ(root.GetFirstSubItem()->GetAttributeCount(), 0);

  // Each member checked below is first moved off its default, so a load that merely left it alone
  // would be noticed.
  Settings changed;
  changed.Flag = 0;
  changed.Enabled = true;
  changed.Count = -3;
  changed.Gain = 2.0;
  changed.Name = "Other";
  changed.Level = Priority::Idle;
  changed.Main.Gain = 9;
  changed.Bands.Add(new Band(1, 2.0));
  changed.Mute[4] = 1;
  // The element is 0 and the item holds no "Solo1", so it must come back as the default 1, not as
  // zero.
  changed.Solo.Add(0);
  changed.Levels[2] = 3.0;
  changed.Steps[1] = 5;
  MXmlItem empty("settings");
  Load(changed, empty);
  EXPECT_EQ(changed.Flag, 1);
  EXPECT_FALSE(changed.Enabled);
  EXPECT_EQ(changed.Count, 7);
  EXPECT_EQ(changed.Gain, 0.5);
  EXPECT_EQ(Utf8(changed.Name), "Default");
  EXPECT_EQ(changed.Level, Priority::Normal);
  EXPECT_EQ(changed.Main.Gain, 0) << "a missing sub-item loads the nested object's defaults";
  EXPECT_EQ(changed.Bands.GetCount(), 0) << "the clear flag empties the list without any sub-item";
  EXPECT_EQ(changed.Mute[4], 0);
  EXPECT_EQ(changed.Solo[0], 1);
  EXPECT_EQ(changed.Levels[2], 1.0);
  EXPECT_EQ(changed.Steps[1], 0);
}

TEST(MXmlStore, ScalarsAreWrittenInTheirKindAndReadBack)
{
  struct Case
  {
    char const* Attribute;
    MVariant::Type Kind;
  };
  Settings settings;
  settings.Flag = 0;
  settings.Enabled = true;
  // Too large in size for 16 bits, so a count cut down to a short would not come back equal.
  settings.Count = -40000;
  // Exactly representable in binary, so the comparison after loading can be exact.
  settings.Gain = -0.125;
  settings.Name = "Zweiter";
  MXmlItem root("settings");
  Save(settings, root);
  for (Case c : {Case{"Flag", MVariant::Int8}, Case{"Enabled", MVariant::Int8}, Case{"Count", MVariant::Int32},
                 Case{"Gain", MVariant::Double}, Case{"Name", MVariant::String}})
  {
    // GetAttribute() takes no name: it gives the attribute that the HasAttribute call just before
    // it found. The two calls must stay together, with no other lookup on the item between them.
    ASSERT_TRUE(root.HasAttribute(MStringAndHashT<24>(MStringT<60>(c.Attribute)))) << c.Attribute;
    EXPECT_EQ(root.GetAttribute().GetType(), c.Kind) << c.Attribute;
  }
  Settings loaded;
  Load(loaded, root);
  EXPECT_EQ(loaded.Flag, 0);
  EXPECT_TRUE(loaded.Enabled);
  EXPECT_EQ(loaded.Count, -40000);
  EXPECT_EQ(loaded.Gain, -0.125);
  EXPECT_EQ(Utf8(loaded.Name), "Zweiter");

  // Loading converts what it finds as the variant converts it: a wide number is a true flag, a text a number.
  MXmlItem foreign("settings");
  // The flag must load as 1. Cutting 300 to its low byte would give 44 instead.
  foreign.SetAttribute("Flag", 300);
  foreign.SetAttribute("Count", MStringT<60>("12abc"));
  // A decimal comma is read like a point, giving 0.25.
  foreign.SetAttribute("Gain", MStringT<60>("0,25"));
  Load(loaded, foreign);
  EXPECT_EQ(loaded.Flag, 1);
  EXPECT_EQ(loaded.Count, 12);
  EXPECT_EQ(loaded.Gain, 0.25);
}

TEST(MXmlStore, TextsDifferingFromTheDefaultInAnyCodeUnitAreKept)
{
  struct Case
  {
    MStringT<60> Value;
    // Whether the attribute is expected in the item after saving.
    bool Written;
  };
  // "Default" with 0xE9 in place of its first 'e': the length is still 7, so only that one code
  // tells the two apart.
  MChar const accented[] = {'D', 0xE9, 'f', 'a', 'u', 'l', 't'};
  // The empty text must be written as well. Left out, it would come back as "Default".
  Case cases[] = {{"Default", false}, {"DEFAULT", true}, {"default", true}, {MStringT<60>(), true},
                  {"Default ", true}};
  MStringT<60> const withAccent(accented, 7);
  for (Case const& c : cases)
  {
    Settings settings;
    settings.Name = c.Value;
    MXmlItem root("settings");
    Save(settings, root);
    EXPECT_EQ(root.HasAttribute("Name"), c.Written) << Utf8(c.Value);
    Settings loaded;
    // Must be gone after loading even where no attribute was written, since the load then puts the
    // default in.
    loaded.Name = "junk";
    Load(loaded, root);
    EXPECT_TRUE(MXmlStore::EqualExactly(loaded.Name, c.Value)) << Utf8(c.Value) << " came back as "
                                                                 << Utf8(loaded.Name);
  }
  Settings settings;
  settings.Name = withAccent;
  MXmlItem root("settings");
  Save(settings, root);
  Settings loaded;
  Load(loaded, root);
  EXPECT_TRUE(MXmlStore::EqualExactly(loaded.Name, withAccent)) << "a diacritic alone is kept as well";
}

TEST(MXmlStore, DoublesCountAsDifferentFromOneTenBillionth)
{
  // The offsets lie on both sides of 1e-10 and of zero: 0.5 + 5e-11 and 0.5 - 9e-11 count as the
  // default and are dropped, while 0.5 + 2e-10 and 0.5 - 1e-9 are written.
  for (auto [offset, written] : {std::pair{5e-11, false}, std::pair{-9e-11, false}, std::pair{2e-10, true},
                                 std::pair{-1e-9, true}})
  {
    Settings settings;
    settings.Gain = 0.5 + offset;
    MXmlItem root("settings");
    Save(settings, root);
    EXPECT_EQ(root.HasAttribute("Gain"), written) << offset;
  }
}

TEST(MXmlStore, EnumerationsAreStoredByName)
{
  Settings settings;
  settings.Level = Priority::High;
  MXmlItem root("settings");
  Save(settings, root);
  ASSERT_TRUE(root.HasAttribute("Level"));
  EXPECT_EQ(Utf8(root.GetAttribute().GetString()), "High");
  ASSERT_TRUE(root.HasAttribute("Always"));
  EXPECT_EQ(Utf8(root.GetAttribute().GetString()), "Normal") << "the always-written form writes the default too";

  struct Case
  {
    char const* Text;
    Priority::Enum Expected;
  };
  // Letter case is ignored ("hIGHEST"), but spaces are not trimmed: "Low " matches no name and
  // gives the default, as do the unknown and the empty text.
  for (Case c : {Case{"Critical", Priority::Critical}, Case{"hIGHEST", Priority::Highest},
                 Case{"Turbo", Priority::Normal}, Case{"", Priority::Normal}, Case{"Low ", Priority::Normal}})
  {
    MXmlItem item("settings");
    item.SetAttribute("Level", MStringT<60>(c.Text));
    Settings loaded;
    // Idle is none of the expected results, so a value the load did not touch cannot pass.
    loaded.Level = Priority::Idle;
    Load(loaded, item);
    EXPECT_EQ(loaded.Level, c.Expected) << '"' << c.Text << '"';
  }
  // A store whose default is not the enumeration's own fallback: an unknown name gives the store's default.
  MXmlItem item("x");
  item.SetAttribute("P", MStringT<60>("Turbo"));
  // Starts at Normal so that the expected Low can only come from the default passed to StoreEnum.
  Priority::Enum value = Priority::Normal;
  MXmlStore store(0, item);
  store.StoreEnum<Priority>("P", value, Priority::Low);
  EXPECT_EQ(value, Priority::Low);
}

TEST(MXmlStore, FlagArraysLoadFromAttributesAndFromTheOlderSubItems)
{
  struct Case
  {
    char const* Attribute;
    char const* Text;
    int Index;
    char Expected;
  };
  // Elements load as truth values, so "7" and "-1" both give 1. "0.9" gives 0 but "yes" gives 1,
  // so the rule is neither a plain conversion to a number nor a test for a text that is not empty.
  Case const cases[] = {{"Mute1", "1", 1, 1},  {"Mute2", "0", 2, 0},   {"Mute5", "00", 5, 0},
                        {"Mute6", "7", 6, 1},  {"Mute7", "", 7, 0},    {"Mute8", "-1", 8, 1},
                        {"Mute9", "0.9", 9, 0}, {"Mute10", "yes", 10, 1}};
  MXmlItem item("settings");
  for (Case const& c : cases)
    item.SetAttribute(MStringAndHashT<24>(MStringT<60>(c.Attribute)), MStringT<60>(c.Text));
  // The older form keeps an element in a sub-item named like the attribute, with the element
  // itself under "value".
  item.AddSubItem("Mute3")->SetAttribute("value", MStringT<60>("1"));
  // The sub-item wins over an attribute of the same name.
  item.AddSubItem("Mute11")->SetAttribute("value", MStringT<60>("0"));
  // Contradicts the sub-item's "0" on purpose: Mute[11] must load as 0.
  item.SetAttribute("Mute11", MStringT<60>("1"));
  Settings settings;
  // Set beforehand because the item holds no "Mute0"; the load has to reset it.
  settings.Mute[0] = 1;
  Load(settings, item);
  for (Case const& c : cases)
    EXPECT_EQ(settings.Mute[c.Index], c.Expected) << c.Attribute << "=\"" << c.Text << '"';
  EXPECT_EQ(settings.Mute[3], 1);
  EXPECT_EQ(settings.Mute[11], 0);
  EXPECT_EQ(settings.Mute[0], 0) << "a missing element becomes the default";
  EXPECT_EQ(settings.Mute[4], 0);

  MXmlItem broken("settings");
  broken.AddSubItem("Mute0");
  try
  {
    // The missing "value" must raise an exception and not fall back to the default. If the call
    // returns, FAIL ends the test; if another MException arrives, the message check below catches
    // it.
    Load(settings, broken);
    FAIL() << "an older-form element without \"value\" is an error";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Utf8(e.GetMessage()), "Could not find required attribute (value).");
  }
}

TEST(MXmlStore, ArraysWriteWhatDiffersFromTheirDefault)
{
  Settings settings;
  // Saved as 5 but loaded as 1, because 8-bit elements are written with their own value and read
  // as truth.
  settings.Mute[2] = 5;
  settings.Solo.Add(1);
  settings.Solo.Add(0);
  // 3 and the default 1 are both true, so this element counts as unchanged and no "Solo3" is
  // written. Only the 0 at index 1 differs, and it appears as "Solo2".
  settings.Solo.Add(3);
  // Within the tolerance for doubles, so "Level1" is missing from the names below.
  settings.Levels[1] = 1.0 + 5e-11;
  settings.Levels[3] = -2.5;
  settings.Curve[6] = 0.25f;
  settings.Steps[0] = 4;
  settings.Steps[3] = 9; // beyond the count of 3
  MXmlItem root("settings");
  Save(settings, root);
  EXPECT_EQ(AttributeNames(root),
            "Always,Mute2,Solo2,Level3,Curve0,Curve1,Curve2,Curve3,Curve4,Curve5,Curve6,Curve7,Step0");
  ASSERT_TRUE(root.HasAttribute("Mute2"));
  EXPECT_EQ(root.GetAttribute().GetType(), MVariant::Int8);
  EXPECT_EQ(root.GetAttribute().GetInt32(), 5) << "the element's own value is written";
  ASSERT_TRUE(root.HasAttribute("Curve6"));
  EXPECT_EQ(root.GetAttribute().GetType(), MVariant::Float);
  ASSERT_TRUE(root.HasAttribute("Step0"));
  EXPECT_EQ(root.GetAttribute().GetType(), MVariant::Int32);

  Settings loaded;
  // The elements start at 0 so that the load shows in them: "Solo1" and "Solo3" are absent from
  // the item, so the first and third become 1 from the default, while the second gets its 0 from
  // "Solo2".
  loaded.Solo.Add(0);
  loaded.Solo.Add(0);
  loaded.Solo.Add(0);
  loaded.Steps[3] = 77;
  Load(loaded, root);
  EXPECT_EQ(loaded.Mute[2], 1) << "8-bit elements load as truth";
  EXPECT_EQ(loaded.Solo[0], 1);
  EXPECT_EQ(loaded.Solo[1], 0);
  EXPECT_EQ(loaded.Solo[2], 1);
  EXPECT_EQ(loaded.Levels[3], -2.5);
  EXPECT_EQ(loaded.Curve[6], 0.25f);
  EXPECT_EQ(loaded.Steps[0], 4);
  EXPECT_EQ(loaded.Steps[3], 77) << "elements beyond the count are not touched";

  // Integer texts: an optional '-' and the digits up to the first other character.
  MXmlItem texts("settings");
  texts.SetAttribute("Step0", MStringT<60>("-12x"));
  // A '+' is not accepted as a sign: reading stops before any digit and gives 0. "4.9" in the next
  // line stops at the point and gives 4, without rounding.
  texts.SetAttribute("Step1", MStringT<60>("+3"));
  texts.SetAttribute("Step2", MStringT<60>("4.9"));
  Load(loaded, texts);
  EXPECT_EQ(loaded.Steps[0], -12);
  EXPECT_EQ(loaded.Steps[1], 0);
  EXPECT_EQ(loaded.Steps[2], 4);
}

TEST(MXmlStore, NumberArraysKeepEveryBitOfTheirNumbers)
{
  // The number's text form has six decimals (float) or twelve digits (double); the numbers themselves travel.
  Settings settings;
  // Six decimals would leave only 0.000012 of this number. The next one is the largest finite
  // float, and the double further down has more digits than its text form keeps.
  settings.Curve[0] = 1.2345678e-5f;
  settings.Curve[1] = 3.4028235e38f;
  settings.Levels[0] = 0.1234567890123456789;
  MXmlItem root("settings");
  Save(settings, root);
  MMemoryStream memory;
  root.SaveMBX(memory, 0);
  // The stream has just been written, so it must go back to its start before it can be read.
  memory.Seek(0, MStream::SeekOrigin(0));
  MXmlItem reread;
  // Load is not told the format; it has to take the MBX bytes as they are.
  reread.Load(memory);
  Settings loaded;
  Load(loaded, reread);
  EXPECT_EQ(loaded.Curve[0], 1.2345678e-5f);
  EXPECT_EQ(loaded.Curve[1], 3.4028235e38f);
  EXPECT_EQ(loaded.Levels[0], 0.1234567890123456789);
}

TEST(MXmlStore, ListsAppendWhenSavingAndClearOrAppendWhenLoading)
{
  MXmlItem root("settings");
  root.AddSubItem("Band")->SetAttribute("Gain", 99); // already there: saving leaves it
  MList<Band> bands;
  bands.Add(new Band(1, 100.0));
  bands.Add(new Band(2, 1000.0));
  {
    MXmlStore store(MXmlStore::Saving, root);
    store.StoreList(bands, "Band", 1);
  }
  // The item that was there plus the two saved bands.
  ASSERT_EQ(root.GetSubItemCount(), 3);
  EXPECT_EQ(root.GetLastSubItem()->GetAttributeCount(), 1) << "the default frequency is not written";

  MList<Band> loaded;
  loaded.Add(new Band(5, 5.0));
  {
    MXmlStore store(0, root);
    store.StoreList(loaded, "Band", 0);
  }
  ASSERT_EQ(loaded.GetCount(), 4) << "without the clear flag the loaded elements are appended";
  // Index 0 still holds the Band(5, 5.0) from before, so the three from the item follow at 1 to 3.
  EXPECT_EQ(loaded.GetItem(1).Gain, 99);
  EXPECT_EQ(loaded.GetItem(2).Gain, 1);
  EXPECT_EQ(loaded.GetItem(2).Frequency, 100.0);
  EXPECT_EQ(loaded.GetItem(3).Frequency, 1000.0);
  {
    MXmlStore store(0, root);
    store.StoreList(loaded, "Band", 1);
  }
  EXPECT_EQ(loaded.GetCount(), 3);

  MList<Band> made;
  {
    MXmlStore store(0, root);
    // After the clear flag, 0 and 440.0 go to Band's constructor for each element. The first
    // sub-item holds only a Gain, so its 440.0 is then replaced by Store's default of 1000.0.
    store.StoreListWithParamForConstructor(made, "Band", 1, 0, 440.0);
  }
  ASSERT_EQ(made.GetCount(), 3);
  EXPECT_TRUE(made.GetItem(0).FromArguments) << "elements are made with the constructor's arguments";
  EXPECT_EQ(made.GetItem(0).Frequency, 1000.0) << "then loaded: a missing setting takes its default";
  EXPECT_EQ(made.GetItem(1).Frequency, 100.0);
  // StoreList makes its elements with the default constructor.
  EXPECT_FALSE(loaded.GetItem(0).FromArguments);
}

TEST(MXmlStore, ConstantCountListsLoadWhatIsThereAndLeaveTheRest)
{
  MStaticListC<Band, 0> five;
  // Gains 10 to 14 let the checks below tell an element that kept its value from one that was
  // loaded.
  for (int i = 0; i < 5; ++i)
    five.Add(Band(10 + i, 0.0));
  MXmlItem root("settings");
  root.AddSubItem("Other");
  int saved;
  {
    MXmlStore store(MXmlStore::Saving, root);
    // The result is the number of elements handled: all five when saving, and when loading only
    // those for which a sub-item was found.
    saved = store.StoreListConstantCount(five, "Point");
  }
  EXPECT_EQ(saved, 5);
  EXPECT_EQ(root.GetSubItemCount(), 5) << "saving deletes every sub-item first";

  MXmlItem three("settings");
  for (int i = 0; i < 3; ++i)
    three.AddSubItem("Point")->SetAttribute("Gain", 100 + i);
  // Has a Gain too, but the wrong name, so it must neither be counted nor reach element 3.
  three.AddSubItem("Other")->SetAttribute("Gain", 7);
  int loaded;
  {
    MXmlStore store(0, three);
    loaded = store.StoreListConstantCount(five, "Point");
  }
  EXPECT_EQ(loaded, 3);
  EXPECT_EQ(five.GetItem(0).Gain, 100);
  EXPECT_EQ(five.GetItem(2).Gain, 102);
  // Unlike the elements of a numbered array, list elements without a sub-item keep what they had;
  // they are not reset to defaults.
  EXPECT_EQ(five.GetItem(3).Gain, 13);
  EXPECT_EQ(five.GetItem(4).Gain, 14);

  // The opposite case: three "Point" items but only two elements to load into.
  MStaticListC<Band, 0> two;
  two.Add(Band());
  two.Add(Band());
  MXmlStore store(0, three);
  EXPECT_EQ(store.StoreListConstantCount(two, "Point"), 2) << "stops at the end of the list too";
}

TEST(MXmlStore, ArraysIfDefinedSkipUndefinedElements)
{
  MStaticListC<Band, 0> controllers;
  for (int i = 0; i < 3; ++i)
    controllers.Add(Band(i + 1, 0.0));
  // Numbers follow the index from 4 on, so leaving out the middle element leaves a gap at
  // "Controller5" and does not move the last one down.
  controllers.GetItem(1).SetUndefined();
  MXmlItem root("settings");
  {
    MXmlStore store(MXmlStore::Saving, root);
    store.StoreArrayIfDefined(controllers, "Controller", 4);
  }
  EXPECT_TRUE(root.HasSubItem("Controller4"));
  EXPECT_FALSE(root.HasSubItem("Controller5"));
  EXPECT_TRUE(root.HasSubItem("Controller6"));

  // These elements start out defined, so it is the load that must undefine the middle one.
  MStaticListC<Band, 0> loaded;
  for (int i = 0; i < 3; ++i)
    loaded.Add(Band());
  MXmlStore store(0, root);
  store.StoreArrayIfDefined(loaded, "Controller", 4);
  EXPECT_TRUE(loaded.GetItem(0).IsDefined());
  EXPECT_EQ(loaded.GetItem(0).Gain, 1);
  EXPECT_FALSE(loaded.GetItem(1).IsDefined());
  EXPECT_EQ(loaded.GetItem(2).Gain, 3);

  // An item with attributes but no sub-items defines no element: the ones defined before are undefined after.
  MXmlItem bare("settings");
  // Named like an element but an attribute; only a sub-item may define a controller.
  bare.SetAttribute("Controller4", 9);
  MXmlStore none(0, bare);
  none.StoreArrayIfDefined(loaded, "Controller", 4);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(loaded.GetItem(i).IsDefined()) << i;
}

TEST(MXmlStore, NewParameterIDsSetOrClearBitOne)
{
  MXmlItem saved("settings");
  MXmlStore saving(MXmlStore::Saving, saved);
  saving.StoreNewParameterIDs();
  ASSERT_TRUE(saved.HasAttribute("#"));
  EXPECT_EQ(saved.GetAttribute().GetType(), MVariant::Int8);
  EXPECT_EQ(saved.GetAttribute().GetInt32(), 1);

  struct Case
  {
    bool Present;
    int Value;
    bool Set;
  };
  // Only the lowest bit of the stored number counts: 1 and 3 set the flag, 2 does not, and a
  // missing attribute clears it.
  for (Case c : {Case{true, 1, true}, Case{true, 3, true}, Case{true, 2, false}, Case{false, 0, false}})
  {
    MXmlItem item("settings");
    if (c.Present)
      item.SetAttribute("#", c.Value);
    MXmlStore store(MXmlStore::NewParameterIDs, item); // set before: a missing "#" must clear it
    store.StoreNewParameterIDs();
    EXPECT_EQ(store.UsesNewParameterIDs(), c.Set) << c.Present << ' ' << c.Value;
    // No "Child" was added before, so this relies on GetSubItem giving an item all the same.
    MXmlStore sub(store, *item.GetSubItem("Child"));
    EXPECT_EQ(sub.UsesNewParameterIDs(), c.Set) << "sub-stores inherit bit 1";
    EXPECT_TRUE(sub.IsLoading());
  }
  // Of 0xFF, the saving bit (1) and the parameter-ID bit (2) remain, which makes 3.
  MXmlStore root(0xFF, saved);
  EXPECT_EQ(root.GetFlags(), 3) << "only bits 0 and 1 are kept";
}

TEST(MXmlStore, CompositeObjectSurvivesTheBinaryForm)
{
  Settings settings;
  settings.Flag = 0;
  settings.Enabled = true;
  settings.Count = 123456;
  settings.Gain = -7.75;
  settings.Name = "DEFAULT"; // differs from "Default" only in letter case
  settings.Level = Priority::Lowest;
  settings.Main = Band(-6, 2500.0);
  settings.Bands.Add(new Band(3, 80.0));
  settings.Bands.Add(new Band(-2, 12000.0));
  settings.Mute[15] = 1;
  settings.Solo.Add(0);
  settings.Solo.Add(1);
  // Zero is not the default of this array, so it has to be written; if it were lost, 1.0 would
  // come back.
  settings.Levels[0] = 0.0;
  settings.Curve[3] = -0.5f;
  settings.Steps[2] = -8;

  MXmlItem root("settings");
  Save(settings, root);
  // The same tree goes through the plain and the compressed form, and both must load to equal
  // settings.
  for (char compress : {char(0), char(1)})
  {
    MMemoryStream memory;
    root.SaveMBX(memory, compress);
    memory.Seek(0, MStream::SeekOrigin(0));
    MXmlItem reread;
    reread.Load(memory);

    Settings loaded;
    // The reverse of what was saved, so both elements have to change: the first from "Solo1", the
    // second back to the default, since a 1 is not written.
    loaded.Solo.Add(1);
    loaded.Solo.Add(0);
    Load(loaded, reread);
    EXPECT_EQ(loaded.Flag, 0);
    EXPECT_TRUE(loaded.Enabled);
    EXPECT_EQ(loaded.Count, 123456);
    EXPECT_EQ(loaded.Gain, -7.75);
    EXPECT_EQ(Utf8(loaded.Name), "DEFAULT");
    EXPECT_EQ(loaded.Level, Priority::Lowest);
    EXPECT_EQ(loaded.Main.Gain, -6);
    EXPECT_EQ(loaded.Main.Frequency, 2500.0);
    // A fatal check, because the next line reads the second element.
    ASSERT_EQ(loaded.Bands.GetCount(), 2);
    EXPECT_EQ(loaded.Bands.GetItem(1).Frequency, 12000.0);
    EXPECT_EQ(loaded.Mute[15], 1);
    EXPECT_EQ(loaded.Solo[0], 0);
    EXPECT_EQ(loaded.Solo[1], 1);
    EXPECT_EQ(loaded.Levels[0], 0.0);
    EXPECT_EQ(loaded.Curve[3], -0.5f);
    EXPECT_EQ(loaded.Steps[2], -8);
  }
}
