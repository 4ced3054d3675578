// The storage algorithms apart from the parameter classes: identifiers and their trimming, the two gates, clamping
// of loaded values (texts of a text-XML preset included), the enumeration's precedence of name and index, and the
// modulation sub-item that exists only while it holds something.
#include "parameters/MParameterStorage.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "parameters/ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace
{
  namespace S = MParameterStorage;

  using MParameterTesting::Bytes;
  using MParameterTesting::MbxListing;
  using MParameterTesting::Text;

  constexpr unsigned Trim = S::GUITrimmable;
  constexpr unsigned Last = MParameter::TrimKeepLast;
  constexpr unsigned SecondLast = MParameter::TrimKeepSecondLast;

  TEST(MParameterStorage, IdentifierForms)
  {
    struct Case
    {
      char const* Id;
      bool NewFormat;
      bool TrimIt;
      unsigned Flags;
      unsigned GUIFlags;
      char const* Expected;
    };
    Case const cases[] = {
        {"GainOut", true, false, 0, Trim, "#GainOut"},
        {"GainOut", false, false, 0, Trim, "parameterGainOut"},
        // Without trimming the flags change nothing.
        {"Freq12", true, false, Last | SecondLast, Trim, "#Freq12"},
        // The trimming table.
        {"Freq12", true, true, 0, Trim, "#Freq"},
        {"Freq12", true, true, Last, Trim, "#Freq2"},
        {"Freq12", true, true, Last | SecondLast, Trim, "#Freq12"},
        {"Freq12", true, true, SecondLast, Trim, "#Freq1"},
        {"GainA", true, true, Last, Trim, "#GainAA"},
        {"GainA", true, true, Last | SecondLast, Trim, "#GainAnA"},
        {"Freq12", false, true, 0, Trim, "parameterFreq"},
        // Blanks and digits mixed at the end; a digit inside stays; the prefix keeps leading digits.
        {"Band 3 ", true, true, 0, Trim, "#Band"},
        {"Band\t10", true, true, 0, Trim, "#Band"},
        {"Q2a1", true, true, 0, Trim, "#Q2a"},
        {"3Band", true, true, 0, Trim, "#3Band"},
        // The editor option off: no trimming.
        {"Freq12", true, true, Last, 0, "#Freq12"},
        // Texts too short for the remembered characters: nothing is read before the text.
        {"", true, true, SecondLast, Trim, "#"},
        {"", true, true, Last | SecondLast, Trim, "##"},
        {"", true, true, 0, Trim, "#"},
        {"12", true, true, 0, Trim, "#"},
        {"12", true, true, Last, Trim, "#2"},
    };
    for (Case const& c : cases)
      EXPECT_EQ(Text(S::Identifier(c.Id, c.NewFormat, c.TrimIt, c.Flags, c.GUIFlags)), c.Expected)
          << c.Id << " new " << c.NewFormat << " trim " << c.TrimIt << " flags " << std::hex << c.Flags;
  }

  TEST(MParameterStorage, GatesAgainstTheRootsPresetMark)
  {
    struct Case
    {
      unsigned Flags;
      unsigned char RootMarkers;
      bool Passes;
    };
    constexpr unsigned Both = MParameter::Storable | MParameter::StoredInPresets;
    Case const cases[] = {
        {Both, 0, true},
        {Both, S::PresetMark, true},
        {MParameter::Storable, 0, true},              // a host chunk is unaffected by 0x10000
        {MParameter::Storable, S::PresetMark, false}, // a preset or undo snapshot skips it
        {MParameter::Storable, 0x02, true},           // only mark bit 0 counts
        {MParameter::StoredInPresets, 0, false},      // not storable: never
        {MParameter::StoredInPresets, S::PresetMark, false},
        {0, 0, false},
    };
    for (Case const& c : cases)
      for (unsigned char mode : {MXmlStore::Saving, static_cast<unsigned char>(0)})
      {
        // The store points at an item two levels below the root: the mark is read on the root only.
        MXmlItem root("settings");
        root.SetMarkers(c.RootMarkers);
        MXmlItem* inner = root.GetSubItem("Module")->GetSubItem("Plugin");
        inner->SetMarkers(S::PresetMark); // a mark below the root means nothing
        MXmlStore store(mode, *inner);
        EXPECT_EQ(S::Passes(c.Flags, store), c.Passes)
            << std::hex << c.Flags << " markers " << int(c.RootMarkers) << " mode " << int(mode);
      }
  }

  TEST(MParameterStorage, LoadedContinuousValuesAreClampedAndNeverNaN)
  {
    double const inf = std::numeric_limits<double>::infinity();
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
      char const* What;
      MVariant Stored; // an empty-named case leaves the attribute out
      bool Present;
      double Expected;
    };
    // Range [-2, 8], default 12 (outside: a missing attribute gives the clamped default).
    Case const cases[] = {
        {"double in range", MVariant(3.25), true, 3.25},
        {"text in range", MVariant("3.25"), true, 3.25},
        {"text with a comma", MVariant("3,5"), true, 3.5},
        {"above the maximum", MVariant(9.0), true, 8.0},
        {"below the minimum", MVariant(-9.0), true, -2.0},
        {"text nan", MVariant("nan"), true, -2.0},
        {"text NaN", MVariant("NaN"), true, -2.0},
        {"double NaN", MVariant(nan), true, -2.0},
        {"float NaN", MVariant(std::numeric_limits<float>::quiet_NaN()), true, -2.0},
        {"text inf", MVariant("inf"), true, 8.0},
        {"text -inf", MVariant("-inf"), true, -2.0},
        {"double inf", MVariant(inf), true, 8.0},
        {"text 1e400", MVariant("1e400"), true, 8.0},
        {"32-bit integer", MVariant(5), true, 5.0},
        {"text without a number", MVariant("loud"), true, 0.0},
        {"missing", MVariant(), false, 8.0},
    };
    for (Case const& c : cases)
    {
      MXmlItem item("settings");
      if (c.Present)
        item.SetAttribute("#Gain", c.Stored);
      MXmlStore store(0, item);
      double value = S::LoadContinuous(store, "#Gain", -2.0, 8.0, 12.0, [](double x) { return x; });
      EXPECT_EQ(value, c.Expected) << c.What;
    }

    // A transform that gives NaN (log of a negative frequency turned back) is caught after it.
    MXmlItem item("settings");
    item.SetAttribute("#Freq", MVariant(1.0));
    MXmlStore store(0, item);
    EXPECT_EQ(S::LoadContinuous(store, "#Freq", 20.0, 20000.0, 1000.0, [](double) { return std::log(-1.0); }), 20.0);
  }

  TEST(MParameterStorage, LoadedIntegersSaturateBeforeTheClamp)
  {
    struct Case
    {
      MVariant Stored;
      int Minimum, Maximum;
      int Expected;
    };
    Case const cases[] = {
        {MVariant("99999999999"), 0, 100, 100}, // wrapping would give 1215752191, then 100 by luck
        {MVariant("4294967297"), -10, 10, 10},  // wrapping would give 1, inside the range
        {MVariant("-99999999999"), -5, 100, -5},
        {MVariant("-4294967295"), -10, 10, -10}, // wrapping would give 1
        {MVariant(3e9), -10, 10, 10},            // low bits would give -1294967296
        {MVariant("7"), 0, 100, 7},
        {MVariant("7.9"), 0, 100, 7}, // the digits up to the first other character
        {MVariant(7.5), 0, 100, 8},   // a double rounds, ties to even
        {MVariant("nan"), -3, 3, 0},  // no digits: 0
        {MVariant(std::numeric_limits<double>::quiet_NaN()), 2, 3, 2},
        {MVariant(INT_MIN), INT_MIN, INT_MAX, INT_MIN},
    };
    for (Case const& c : cases)
    {
      MXmlItem item("settings");
      item.SetAttribute("#Count", c.Stored);
      MXmlStore store(0, item);
      EXPECT_EQ(S::LoadInteger(store, "#Count", c.Minimum, c.Maximum, 1), c.Expected) << Text(c.Stored.GetString());
    }
    MXmlItem empty("settings");
    MXmlStore store(0, empty);
    EXPECT_EQ(S::LoadInteger(store, "#Count", 5, 9, 1), 5) << "the default is clamped too";
  }

  TEST(MParameterStorage, EnumerationNameAgainstIndex)
  {
    // Entries A, B, C; the default index is 1. parse gives a name's position or -1.
    auto parse = [](MStringT<60> const& text)
    {
      char const* names[] = {"A", "B", "C"};
      for (int i = 0; i < 3; ++i)
        if (text == names[i])
          return i;
      return -1;
    };
    struct Case
    {
      char const* What;
      bool OlderForm;
      bool ByName;
      char const* IndexAttribute; // value of the attribute "<id>", null: absent
      char const* NameAttribute;  // value of "<id>Enum", null: absent
      int Expected;               // before EnsureRange
    };
    Case const cases[] = {
        {"current, by name", false, true, "C", nullptr, 2},
        {"current, by name, unknown name", false, true, "Z", nullptr, -1},
        {"current, by name, an index where a name belongs", false, true, "2", nullptr, -1},
        {"current, by name, missing", false, true, nullptr, nullptr, 1},
        {"current, by index", false, false, "2", nullptr, 2},
        {"current, by index, above the range", false, false, "7", nullptr, 2},
        {"current, by index, below the range", false, false, "-4", nullptr, 0},
        {"current, by index, huge digit run", false, false, "99999999999", nullptr, 2},
        {"current, by index, missing", false, false, nullptr, nullptr, 1},
        {"older, by name: the name wins", true, true, "0", "C", 2},
        {"older, by name: only the index", true, true, "2", nullptr, 2},
        {"older, by name: neither", true, true, nullptr, nullptr, 1},
        {"older, by name: unknown name still wins", true, true, "2", "Z", -1},
        {"older, by index: the name is not read", true, false, "0", "C", 0},
    };
    for (Case const& c : cases)
    {
      MXmlItem item("settings");
      MStringT<60> id(c.OlderForm ? "parameterMode" : "#Mode");
      if (c.IndexAttribute)
        item.SetAttribute(id, MVariant(MStringT<60>(c.IndexAttribute)));
      if (c.NameAttribute)
      {
        MStringT<60> enumName = id;
        enumName << "Enum";
        item.SetAttribute(enumName, MVariant(MStringT<60>(c.NameAttribute)));
      }
      MXmlStore store(0, item);
      int index = S::LoadEnumIndex(store, id, c.OlderForm, c.ByName, 3, 1, parse);
      EXPECT_EQ(index, c.Expected) << c.What;
      EXPECT_EQ(S::CorrectedIndex(index, 3), index < 0 ? 0 : index) << c.What << ": an unknown name gives entry 0";
    }
  }

  TEST(MParameterStorage, IndexCorrection)
  {
    struct Case
    {
      int Index, Count, Expected;
    };
    for (Case c : {Case{0, 3, 0}, Case{2, 3, 2}, Case{3, 3, 2}, Case{-1, 3, 0}, Case{INT_MAX, 3, 2},
                   Case{INT_MIN, 3, 0}, Case{0, 0, 0}, Case{5, 0, 0}, Case{-5, -1, 0}})
      EXPECT_EQ(S::CorrectedIndex(c.Index, c.Count), c.Expected) << c.Index << " of " << c.Count;
  }

  TEST(MParameterStorage, DefaultTolerance)
  {
    struct Case
    {
      double Value, Default;
      bool Differs;
    };
    for (Case c : {Case{0.5, 0.5, false}, Case{0.5 + 0.9e-10, 0.5, false}, Case{0.5 + 1.1e-10, 0.5, true},
                   Case{0.5 - 1.1e-10, 0.5, true}, Case{1e20, 1e20, false},
                   Case{std::numeric_limits<double>::quiet_NaN(), 0.5, false}})
      EXPECT_EQ(S::DiffersFromDefault(c.Value, c.Default), c.Differs) << c.Value;
  }

  // A stand-in for a modulation processor: writes "Count" only when above 0, as the real one writes nothing at its
  // defaults.
  struct Processor
  {
    int Count = 0;
    int Calls = 0;
    bool SawSaving = false;
    void Store(MXmlStore& store)
    {
      ++Calls;
      SawSaving = store.IsSaving();
      store.Store("Count", Count, 0);
    }
  };

  TEST(MParameterStorage, ModulationSubItemExistsOnlyWhileItHoldsSomething)
  {
    // Saving at the defaults leaves no sub-item; with a setting it is "MOD" + the identifier.
    MXmlItem item("settings");
    MXmlStore saving(MXmlStore::Saving, item);
    Processor quiet;
    S::StoreModulation(saving, "#Gain", quiet);
    EXPECT_EQ(quiet.Calls, 1);
    EXPECT_TRUE(quiet.SawSaving);
    EXPECT_EQ(item.GetSubItemCount(), 0);

    Processor busy;
    busy.Count = 3;
    S::StoreModulation(saving, "#Gain", busy);
    ASSERT_TRUE(item.HasSubItem("MOD#Gain"));
    EXPECT_EQ(item.GetSubItem()->GetExistingAttribute("Count").GetInt32(), 3);

    // Loading from a tree without the sub-item leaves nothing behind, and the processor loads its defaults.
    MXmlItem bare("settings");
    MXmlStore loading(0, bare);
    Processor loaded;
    loaded.Count = 9;
    S::StoreModulation(loading, "#Gain", loaded);
    EXPECT_EQ(loaded.Count, 0);
    EXPECT_EQ(bare.GetSubItemCount(), 0);

    // Loading the saved tree reads the sub-item and keeps it (it holds something).
    MXmlStore loadingSaved(0, item);
    S::StoreModulation(loadingSaved, "#Gain", loaded);
    EXPECT_EQ(loaded.Count, 3);
    EXPECT_TRUE(item.HasSubItem("MOD#Gain"));
  }

  TEST(MParameterStorage, ModulationSubItemIsRemovedWhenItsStoreThrows)
  {
    struct Throwing
    {
      void Store(MXmlStore&) { throw 7; }
    } processor;
    MXmlItem item("settings");
    MXmlStore loading(0, item);
    EXPECT_THROW(S::StoreModulation(loading, "#Gain", processor), int);
    EXPECT_EQ(item.GetSubItemCount(), 0);
  }
} // namespace

// The MBX oracle used by the state-chunk tests, checked on the format table's own example and on a compressed tree
// that our writer made (each side then vouches for the other).
#include "data/streams/MMemoryStream.h"
#include "support/MPythonOracle.h"

namespace
{
  TEST(MbxOracle, ReadsTheFormatExampleAndACompressedTree)
  {
    if (!MPythonOracle::IsConfigured())
      GTEST_SKIP() << "no oracle interpreter";
    std::string const example("\0MBXXr\0Ax\0\x31\x05Vshi\0~", 19);
    EXPECT_EQ(MbxListing(example), "item r\nattr r x 1 5\nvalue r s 6869\nend\n");

    MXmlItem root("settings");
    root.SetAttribute("#", char(1));
    root.SetAttribute("#Gain", 0.25);
    root.SetAttribute("#Count", 40000);
    root.SetAttribute("#Mode", MVariant("Fast"));
    root.GetSubItem("MOD#Gain")->SetAttribute("Count", 2);
    MMemoryStream stream;
    root.SaveMBX(stream, 1);
    EXPECT_EQ(MbxListing(Bytes(stream)), "item settings\n"
                                         "attr settings # 1 1\n"
                                         "attr settings #Gain d 3fd0000000000000=0.25\n"
                                         "attr settings #Count 4 40000\n"
                                         "attr settings #Mode s 46617374\n"
                                         "item settings/MOD#Gain\n"
                                         "attr settings/MOD#Gain Count 1 2\n"
                                         "end\n");
  }
} // namespace
