// The multiband base's stored settings: what a fresh save writes and in which order (read back by xml.etree), the
// three-band attribute order, the former name "Disabled" and the older switches with their precedence, names in any
// letter case, band counts out of range, settings from before the bands had items, missing switches, clamped
// values, and a round trip into a new plug-in.

#include "modules/multiband/MultibandTestSupport.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
  using MultibandTest::Plugin;
  using Kind = MAudioPluginMB::MCrossoverType;

  // Gives the product's string as UTF-8 bytes, so that names and values compare with plain
  // literals and print in failure messages.
  std::string Text(MStringT<60> const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  // A plug-in that is initialised but not set up: its crossover has not been built for the default
  // three bands, and BuiltBandCount still reads 1 after a load. Each case makes its own, so no
  // setting carries over from the one before.
  std::unique_ptr<Plugin> Made()
  {
    auto p = std::make_unique<Plugin>();
    p->InitializePlugin();
    return p;
  }

  // A store constructed with 1 writes the plug-in into the item, and one constructed with 0, as in
  // Load, reads it back. The returned reference is the caller's own item.
  MXmlItem& Save(Plugin& p, MXmlItem& item)
  {
    MXmlStore store(1, item);
    p.Store(store);
    return item;
  }

  // Takes the item as non-const because a load may change it: a former kind name is replaced in
  // the item itself.
  void Load(Plugin& p, MXmlItem& item)
  {
    MXmlStore store(0, item);
    p.Store(store);
  }

  // Walks the linked list from its first attribute, so the result keeps the item's own order. The
  // order tests rest on this.
  std::vector<std::string> AttributeNames(MXmlItem const& item)
  {
    std::vector<std::string> names;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      names.push_back(Text(a->GetName().GetString()));
    return names;
  }

  std::string Attribute(MXmlItem& item, char const* name)
  {
    return item.HasAttribute(MStringAndHashT<24>(name)) ? Text(item.GetAttribute().GetString()) : "<none>";
  }

  /// An item with the given text attributes.
  void Set(MXmlItem& item, char const* name, char const* value)
  {
    item.SetAttribute(MStringAndHashT<24>(name), MVariant(MStringT<60>(value)));
  }

  // Band limits are held as log10 of the frequency: a stored 3.0 comes back as 1000 Hz.
  double Hz(Plugin& p, int limit)
  {
    return std::pow(10.0, p.BandLimits.GetItem(limit).GetProcessingValue());
  }
} // namespace

TEST(MAudioPluginMBStore, AFreshSaveWritesItsKeysInOrderAndNoParameterValue)
{
  auto owned = Made();
  MXmlItem item(MStringT<60>("MTestMBsettings"));
  Save(*owned, item);
  std::vector<std::string> names = AttributeNames(item);
  std::vector<std::string> const first = {"CrossoverMode", "CrossoverType", "DryWetAffectsInputGain",
                                          "MBDryWetAffectsOutputGain", "Link", "BandCount"};
  ASSERT_GE(names.size(), first.size());
  // Compares the first six names only; keys written after BandCount are free to change without
  // failing here.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + std::ptrdiff_t(first.size())), first);
  // Parameters still at their defaults must leave no attribute, and neither may the switches
  // listed here.
  for (std::string const& name : names)
    for (char const* absent : {"Gain0", "Pan0", "Limit0", "Mute0", "DryWet", "InputGain", "OutputGain", "CSSlope",
                               "CrossoverLevelSlope", "DryWetAffectsInputPan", "FilterSideChain", "MasterEnabled"})
      EXPECT_NE(name, absent);
  for (char const* sub : {"CrossoverAnalyzer2", "band0", "band1", "band2"})
    EXPECT_TRUE(item.HasSubItem(MStringT<60>(sub))) << sub;
  // The default layout has three bands, so the last band item is band2.
  EXPECT_FALSE(item.HasSubItem(MStringT<60>("band3")));

  // The skip comes after the checks on the item tree, which therefore run even where no Python is
  // configured.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  MMemoryStream stream;
  item.SaveXML(stream, 0, 0);
  // The core's marker attribute "#" is no XML name: the oracle reads the tree without it.
  auto oracle = MPythonOracle::Inline("import re, sys, xml.etree.ElementTree as ET\n"
                                      "text = re.sub(rb' #=\"[^\"]*\"', b'', sys.stdin.buffer.read())\n"
                                      "root = ET.fromstring(text)\n"
                                      "print(' '.join(f'{k}={v}' for k, v in list(root.attrib.items())[:6]))\n"
                                      "print(' '.join(child.tag for child in root))\n");
  // The length is passed explicitly, so the bytes need no terminating zero.
  oracle.Input(std::string(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize())));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // The script's first output line holds the first six attributes as key=value, the second the
  // child tags. The mode and the kind are saved as their names, the switches as 1 or 0.
  EXPECT_EQ(oracle.Output().substr(0, oracle.Output().find('\n')),
            "CrossoverMode=24dB/oct CrossoverType=Analog DryWetAffectsInputGain=1 MBDryWetAffectsOutputGain=1 "
            "Link=0 BandCount=3");
  // Searched rather than compared whole: other items may stand before or after, but these four
  // must be adjacent and in this order.
  std::string const tags = oracle.Output().substr(oracle.Output().find('\n') + 1);
  EXPECT_NE(tags.find("CrossoverAnalyzer2 band0 band1 band2"), std::string::npos) << tags;
}

TEST(MAudioPluginMBStore, ThreeBandsWriteTheirAttributesInBandOrder)
{
  auto owned = Made();
  Plugin& p = *owned;
  p.BandLimits.GetItem(0).SetEditedAndProcessing(std::log10(150.0));
  p.BandLimits.GetItem(1).SetEditedAndProcessing(std::log10(3000.0));
  p.BandLimits.GetItem(2).SetEditedAndProcessing(std::log10(9000.0)); // beyond the layout: not written
  // Runs to a fourth band, one past the layout, with every value off its default. If the save
  // ignored the band count, Gain3 and Mute3 would show up below.
  for (int i = 0; i < 4; ++i)
  {
    p.BandGains.GetItem(i).SetEditedAndProcessing(1.0 + i);
    p.BandPanoramas.GetItem(i).SetEditedAndProcessing(-0.25);
    p.BandMutes.GetItem(i).SetState(1);
    p.BandBypasses.GetItem(i).SetState(1);
  }
  p.BandPanoramas.GetItem(1).SetEditedAndProcessing(0.0); // default: skipped
  MXmlItem item(MStringT<60>("settings"));
  Save(p, item);
  std::vector<std::string> names = AttributeNames(item);
  // The names before BandCount are checked by the fresh-save test, so the comparison starts here.
  auto at = std::find(names.begin(), names.end(), "BandCount");
  ASSERT_NE(at, names.end());
  // All limits come first, one fewer than the bands, then gain, panorama, mute and bypass band by
  // band. Pan1 is missing because that panorama was set back to 0.
  std::vector<std::string> const expected = {"BandCount", "Limit0", "Limit1", "Gain0",  "Pan0",
                                             "Mute0",     "Bypass0", "Gain1", "Mute1",  "Bypass1",
                                             "Gain2",     "Pan2",   "Mute2",  "Bypass2"};
  // Guards the range built next: with fewer names left, at + expected.size() would run past the
  // end of the vector.
  ASSERT_GE(names.end() - at, std::ptrdiff_t(expected.size()));
  EXPECT_EQ(std::vector<std::string>(at, at + std::ptrdiff_t(expected.size())), expected);
  for (char const* absent : {"Limit2", "Gain3", "Mute3"})
    EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
}

TEST(MAudioPluginMBStore, FormerNamesAndOlderSwitchesLoadAsTheirKinds)
{
  {
    auto p = Made();
    MXmlItem item(MStringT<60>("settings"));
    Set(item, "CrossoverType", "Disabled");
    Load(*p, item);
    EXPECT_EQ(p->CrossoverTypeParameter.Value.GetIndex(), Kind::Parallel);
    // The load rewrites the attribute in the item it was given, so the item now carries the
    // present name.
    EXPECT_EQ(Attribute(item, "CrossoverType"), "Parallel");
  }
  struct Case
  {
    // The older switches present in the item, each stored as 1; with none of them the kind must be
    // Analog.
    std::vector<char const*> on;
    int kind;
  };
  // CrossoverDisabled wins over the others, and CrossoverLevel wins over LinearPhaseCrossover.
  // LinearPhaseCrossoverFixedQ turns linear phase into Hybrid.
  for (Case const& c : {Case{{}, Kind::Analog}, Case{{"LinearPhaseCrossover"}, Kind::LinearPhase},
                        Case{{"LinearPhaseCrossover", "LinearPhaseCrossoverFixedQ"}, Kind::Hybrid},
                        Case{{"LinearPhaseCrossover", "LinearPhaseCrossoverFixedQ", "CrossoverDisabled"},
                             Kind::Parallel},
                        Case{{"LinearPhaseCrossover", "CrossoverLevel"}, Kind::Level},
                        Case{{"CrossoverLevel", "CrossoverDisabled"}, Kind::Parallel}})
  {
    auto p = Made();
    // No case expects Spectrum, so a load that left the kind alone would fail, even in the case
    // without switches.
    p->CrossoverTypeParameter.Value.SetIndex(Kind::Spectrum);
    MXmlItem item(MStringT<60>("settings"));
    for (char const* key : c.on)
      item.SetAttribute(MStringAndHashT<24>(key), MVariant(char(1)));
    Load(*p, item);
    EXPECT_EQ(p->CrossoverTypeParameter.Value.GetIndex(), c.kind) << c.on.size();
    // The older keys are never written.
    MXmlItem saved(MStringT<60>("settings"));
    Save(*p, saved);
    EXPECT_EQ(Attribute(saved, "LinearPhaseCrossover"), "<none>");
  }
}

TEST(MAudioPluginMBStore, NamesMatchInAnyLetterCaseAndUnknownOnesLoadTheDefaults)
{
  struct Case
  {
    char const* mode;
    char const* type;
    int modeIndex;
    int typeIndex;
  };
  // An empty or unknown name falls back to mode 3 and kind 0, each on its own.
  for (Case const& c : {Case{"12dB/oct", "Serial", 2, 10}, Case{"120DB/OCT", "tonal/transient", 7, 9},
                        Case{"6db/oct b", "MID/SIDE", 1, 6}, Case{"", "", 3, 0}, Case{"7dB/oct", "Cubic", 3, 0},
                        Case{"\xc3\xa0nalog", "\xc3\x85nalog LP", 3, 1}})
  {
    auto p = Made();
    // No case expects mode 0 or kind 5, so every expected index proves that the load set it.
    p->CrossoverAnalogMode.Value.SetIndex(0);
    p->CrossoverTypeParameter.Value.SetIndex(5);
    MXmlItem item(MStringT<60>("settings"));
    item.SetAttribute(MStringAndHashT<24>("CrossoverMode"), MVariant(MStringDetail::DecodeUtf8Lenient(c.mode, std::strlen(c.mode))));
    item.SetAttribute(MStringAndHashT<24>("CrossoverType"), MVariant(MStringDetail::DecodeUtf8Lenient(c.type, std::strlen(c.type))));
    Load(*p, item);
    EXPECT_EQ(p->CrossoverAnalogMode.Value.GetIndex(), c.modeIndex) << c.mode;
    EXPECT_EQ(p->CrossoverTypeParameter.Value.GetIndex(), c.typeIndex) << c.type;
  }
  // A missing "CrossoverMode" is 24dB/oct.
  auto p = Made();
  p->CrossoverAnalogMode.Value.SetIndex(0);
  MXmlItem item(MStringT<60>("settings"));
  Load(*p, item);
  EXPECT_EQ(p->CrossoverAnalogMode.Value.GetIndex(), 3);
}

TEST(MAudioPluginMBStore, BandCountsOutOfRangeAndMissingSwitchesLoadSafely)
{
  struct Case
  {
    int stored;
    int bands;
  };
  // The stored count is clamped to 1 to 6: 9 gives 6 and -4 gives 1.
  for (Case c : {Case{9, 6}, Case{0, 1}, Case{-4, 1}, Case{1, 1}, Case{4, 4}, Case{2147483647, 6}})
  {
    auto p = Made();
    double const before = p->BandLimits.GetItem(0).GetProcessingValue();
    MXmlItem item(MStringT<60>("settings"));
    item.SetAttribute(MStringAndHashT<24>("BandCount"), MVariant(int(c.stored)));
    item.SetAttribute(MStringAndHashT<24>("Limit0"), MVariant(3.0));
    // Without a band item the settings would load as a single band whatever the count says, and
    // the clamping would not be tested.
    item.AddSubItem(MStringT<60>("band0"));
    Load(*p, item);
    EXPECT_EQ(p->BandCount, c.bands) << c.stored;
    // One band has no split, so Limit0 is ignored and the limit keeps its earlier value.
    if (c.bands == 1)
    {
      EXPECT_DOUBLE_EQ(p->BandLimits.GetItem(0).GetProcessingValue(), before) << "no limit read";
    }
    else
      EXPECT_DOUBLE_EQ(Hz(*p, 0), 1000.0);
    // The layout waits for the next rebuild, which the load asks for.
    EXPECT_EQ(p->BuiltBandCount, 1);
    EXPECT_TRUE(p->CrossoverReinitRequest.load());
  }

  auto p = Made();
  // Each switch starts opposite to what a missing attribute must load. DryWetAffectsInputGain
  // loads as off when missing, although a fresh plug-in has it on and saves it as 1.
  p->DryWetAffectsInputPan = false;
  p->DryWetAffectsInputGain = true;
  p->FilterSideChain = false;
  MXmlItem item(MStringT<60>("settings"));
  item.AddSubItem(MStringT<60>("band0"));
  item.SetAttribute(MStringAndHashT<24>("BandCount"), MVariant(int(2)));
  item.SetAttribute(MStringAndHashT<24>("Gain0"), MVariant(30.0));
  item.SetAttribute(MStringAndHashT<24>("Limit0"), MVariant(0.5));
  item.SetAttribute(MStringAndHashT<24>("Pan1"), MVariant(-3.0));
  Load(*p, item);
  EXPECT_TRUE(p->DryWetAffectsInputPan);
  EXPECT_FALSE(p->DryWetAffectsInputGain);
  EXPECT_TRUE(p->FilterSideChain);
  // Out-of-range values stop at the nearest bound: 30 dB becomes 24, a limit of 0.5 (about 3 Hz)
  // becomes 20 Hz, and a panorama of -3 becomes -1.
  EXPECT_DOUBLE_EQ(p->BandGains.GetItem(0).GetProcessingValue(), 24.0);
  EXPECT_DOUBLE_EQ(p->BandLimits.GetItem(0).GetProcessingValue(), std::log10(20.0));
  EXPECT_DOUBLE_EQ(p->BandPanoramas.GetItem(1).GetProcessingValue(), -1.0);
}

TEST(MAudioPluginMBStore, SettingsWithoutBandItemsLoadAsOneBandThatReadsTheWholeItem)
{
  auto source = Made();
  source->band(0).Ratio.SetEditedAndProcessing(0.8);
  MXmlItem bandItem(MStringT<60>("settings"));
  {
    MXmlStore store(1, bandItem);
    // The band plug-in stores straight into the top item, so its attributes stand there with no
    // band0 item around them.
    source->band(0).Store(store);
  }
  auto p = Made();
  p->band(1).Ratio.SetEditedAndProcessing(0.3);
  // A count of 3 that must be overruled, since the item holds no band items.
  bandItem.SetAttribute(MStringAndHashT<24>("BandCount"), MVariant(int(3)));
  Load(*p, bandItem);
  EXPECT_EQ(p->BandCount, 1);
  EXPECT_NEAR(p->band(0).Ratio.GetProcessingValue(), 0.8, 1e-12);
  // Band 1 keeps the ratio set before the load: only band 0 reads the item.
  EXPECT_NEAR(p->band(1).Ratio.GetProcessingValue(), 0.3, 1e-12);
}

TEST(MAudioPluginMBStore, ARoundTripKeepsEverySetting)
{
  auto a = Made();
  a->CrossoverTypeParameter.Value.SetIndex(Kind::Panorama);
  a->CrossoverAnalogMode.Value.SetIndex(6);
  a->CreateDefaultBands(5, false);
  a->BandGains.GetItem(3).SetEditedAndProcessing(-7.5);
  // The last of the five bands, so a save or load that stops at the default three would lose it.
  a->BandMutes.GetItem(4).SetState(1);
  a->DryWet.SetEditedAndProcessing(0.4);
  a->InputGain.SetEditedAndProcessing(2.5);
  a->CrossoverTone.SetEditedAndProcessing(-3.0);
  a->FilterSideChain = false;
  a->Link = true;
  a->DryWet100 = true;
  a->band(4).Ratio.SetEditedAndProcessing(0.9);
  a->CrossoverAnalyzer.Make().Slope = 4.5;
  // Make returns the analyzer made on the line before, so both settings land on one object.
  a->CrossoverAnalyzer.Make().EnableWhenHidden = true;
  MXmlItem item(MStringT<60>("settings"));
  Save(*a, item);

  auto b = Made();
  Load(*b, item);
  EXPECT_EQ(b->CrossoverTypeParameter.Value.GetIndex(), Kind::Panorama);
  EXPECT_EQ(b->CrossoverAnalogMode.Value.GetIndex(), 6);
  EXPECT_EQ(b->BandCount, 5);
  // The last of the four splits of the default five-band layout, which the test never sets itself.
  EXPECT_NEAR(Hz(*b, 3), 8000.0, 1e-6);
  EXPECT_DOUBLE_EQ(b->BandGains.GetItem(3).GetProcessingValue(), -7.5);
  EXPECT_EQ(b->BandMutes.GetItem(4).GetState(), 1);
  EXPECT_DOUBLE_EQ(b->DryWet.GetProcessingValue(), 0.4);
  EXPECT_DOUBLE_EQ(b->InputGain.GetProcessingValue(), 2.5);
  EXPECT_DOUBLE_EQ(b->CrossoverTone.GetProcessingValue(), -3.0);
  EXPECT_FALSE(b->FilterSideChain);
  EXPECT_TRUE(b->Link);
  EXPECT_TRUE(b->DryWet100);
  EXPECT_NEAR(b->band(4).Ratio.GetProcessingValue(), 0.9, 1e-12);
  // Must come before the Make below, which creates the analyzer and applies the kept settings to
  // it.
  EXPECT_EQ(b->CrossoverAnalyzer.Get(), nullptr) << "a load keeps the analyzer's settings until it is made";
  EXPECT_DOUBLE_EQ(b->CrossoverAnalyzer.Make().Slope, 4.5);
  EXPECT_TRUE(b->CrossoverAnalyzer.Get()->EnableWhenHidden);
}
