// The analyzer's stored settings: a fresh save read by Python's xml.etree, loads of empty and legacy items, name
// tables, the kind fallback, the comparison spectrum's sizes, the colour map, round trips, and hostile values that
// are kept as read but used only through the sanitising view.

#include "audio/spectral/MSpectralAnalyzer.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using Advanced = MSpectralAnalyzerAdvancedT<float, 1024>;
using Engine = MSpectralAnalyzerT<float, 1024>;

namespace
{
// Store handles both directions and the MXmlStore mode selects which. Saving is not free of side
// effects on the analyzer: without capabilities it resets Source to 0.
void Save(Advanced& a, MXmlItem& item)
{
  MXmlStore store(MXmlStore::Saving, item);
  a.Store(store);
}

// The item is not const because loading can create sub-items in it and remove them again.
void Load(Advanced& a, MXmlItem& item)
{
  MXmlStore store(0, item);
  a.Store(store);
}

std::string Text(MXmlItem const& item)
{
  MMemoryStream memory;
  item.SaveXML(memory, 0, 0);
  return std::string(reinterpret_cast<char const*>(memory.GetData()), std::size_t(memory.GetSize()));
}

// The caller owns the returned item; the tests wrap it in a unique_ptr.
MXmlItem* Parse(std::string const& xml)
{
  MMemoryStream memory;
  memory.Write(xml.data(), static_cast<long long>(xml.size()));
  // Writing leaves the position at the end, so the stream is rewound before LoadXML reads it.
  memory.Seek(0, MStream::SeekOrigin(0));
  auto* item = new MXmlItem();
  item->LoadXML(memory);
  return item;
}

std::string Attribute(MXmlItem& item, char const* name)
{
  MStringAndHashT<24> const key(name, int(std::strlen(name)));
  return item.HasAttribute(key) ? MStringDetail::EncodeUtf8(item.GetAttribute().GetString()) : "<none>";
}
} // namespace

TEST(MSpectralAnalyzerStore, FreshSaveWritesTheConstructionValues)
{
  Advanced a;
  MXmlItem item("Analyzer");
  Save(a, item);
  // The text checked below still says Source=1: the value is written first and reset afterwards.
  EXPECT_EQ(a.Source, 0) << "without a capability the source is 0 after the save";
  // A separate XML parser reads the text, so an error shared by the project's own writer and
  // reader cannot cancel out. Sorting makes the output independent of attribute order.
  MPythonOracle oracle = MPythonOracle::Inline(
    "import sys, xml.etree.ElementTree as ET\n"
    "root = ET.fromstring(sys.stdin.buffer.read())\n"
    "print(' '.join(f'{k}={v}' for k, v in sorted(root.attrib.items())))\n"
    "for sub in root:\n"
    "    print(sub.tag, ' '.join(f'{k}={v}' for k, v in sorted(sub.attrib.items())))\n");
  oracle.Input(Text(item));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const out = oracle.Output();
  std::string const root = out.substr(0, out.find('\n'));
  // Compares the whole line, so an extra attribute on the root fails as well as a missing one.
  EXPECT_EQ(root, "AxisColor=00000000 GridColor=00000000 RainbowEnabled=1 Smoothness=0.05 Source=1 WindowType=Hann")
    << out;
  // The leading newline ties each name to the start of a line, hence to a sub-item's tag. The AP0
  // entry also ends in a newline and so allows no further attributes.
  for (char const* sub : {"\nSmoothnessEnv", "\nZoom", "\nPrefiltering", "\nAP0 Enabled=1 Peaks=1 ShowColorValues=1\n"})
    EXPECT_NE(out.find(sub), std::string::npos) << sub << "\n" << out;
  for (char const* absent : {"Colors", "Sonogram", "AP1", "Comparison"})
    EXPECT_EQ(out.find(absent), std::string::npos) << absent << "\n" << out;
}

TEST(MSpectralAnalyzerStore, EmptyLoadGivesTheStoredDefaults)
{
  Advanced a;
  a.Features = Engine::InputCapability | Engine::SideChainCapability;
  // A changed stop before the load shows that a missing Colors item resets the map instead of
  // leaving it as it was.
  a.Colors.Colors[3] = MColor(1, 2, 3);
  MXmlItem item("Analyzer");
  Load(a, item);
  EXPECT_EQ(a.Source, 3);
  // Defaults for absent attributes differ from the constructed values: a new analyzer has
  // Smoothness 0.05 and the rainbow on, an empty item gives 0.01 and off. Hence a fresh save has
  // to write both.
  EXPECT_DOUBLE_EQ(a.Smoothness, 0.01);
  EXPECT_FALSE(a.RainbowEnabled);
  EXPECT_TRUE(a.KindEnabled[0]) << "the fallback enables the average";
  EXPECT_FALSE(a.Appearances[0].Peaks);
  EXPECT_EQ(a.WindowType, MSignalWindowType::Hann);
  EXPECT_EQ(a.AnalyzerChannelMode, MSpectralAnalyzerChannelMode::Mix);
  EXPECT_TRUE(a.Colors.IsDefault());
  EXPECT_EQ(a.Prefiltering.GetCount(), 2);
  EXPECT_EQ(a.GetSmoother().WidthEnvelope.GetCount(), 2);
  EXPECT_FALSE(item.HasSubItem("AP0")) << "empty kind sub-items made by the load go again";
  EXPECT_FALSE(item.HasSubItem("Sonogram"));
}

TEST(MSpectralAnalyzerStore, LegacyKeysAndNameTables)
{
  struct Case
  {
    char const* xml;
    // FFTSize and Overlap hold plain counts that become powers of two: 8192 gives 13 and wins over
    // FFTSizePow 10, Overlap 16 gives 4, and sizes of 1 or less give 0. Names match regardless of
    // case, and an unknown channel mode such as Centre falls back to Mix (2). With no size given
    // the results are 12 and 2.
    int fftSizePow, overlapPow, channelMode, window;
  } const cases[] = {
    {"<A FFTSizePow=\"10\" FFTSize=\"8192\"/>", 13, 2, 2, 2},
    {"<A FFTSize=\"1\" Overlap=\"16\"/>", 0, 4, 2, 2},
    {"<A FFTSize=\"0\"/>", 0, 2, 2, 2},
    {"<A FFTSize=\"-5\"/>", 0, 2, 2, 2},
    {"<A AnalyzerChannelMode=\"LEFT AND RIGHT\" WindowType=\"kaiser\"/>", 12, 2, 3, 8},
    {"<A AnalyzerChannelMode=\"Centre\" WindowType=\"\"/>", 12, 2, 2, 2},
    {"<A AnalyzerChannelMode=\"right\" WindowType=\"Blackman\"/>", 12, 2, 1, 3},
  };
  for (Case const& c : cases)
  {
    std::unique_ptr<MXmlItem> item(Parse(c.xml));
    Advanced a;
    Load(a, *item);
    EXPECT_EQ(a.FFTSizePow, c.fftSizePow) << c.xml;
    EXPECT_EQ(a.OverlapPow, c.overlapPow) << c.xml;
    EXPECT_EQ(a.AnalyzerChannelMode, c.channelMode) << c.xml;
    EXPECT_EQ(a.WindowType, c.window) << c.xml;
  }
}

TEST(MSpectralAnalyzerStore, KindsComparisonAndColours)
{
  std::vector<float> spectrum(1024);
  for (int i = 0; i < 1024; ++i)
    spectrum[std::size_t(i)] = float(i) * 0.5f;
  std::unique_ptr<MXmlItem> item(Parse(
    "<A ShowComparison=\"1\"><AP0 Enabled=\"0\"/><AP1 Enabled=\"0\" Color0=\"11223344\"/><AP2 Enabled=\"0\"/>"
    "<AP3 Enabled=\"0\" LineWidth=\"3\"/><Comparison Fill=\"0.5\"/><Colors Color2=\"FF0000FF\"/></A>"));
  // The spectrum is binary data, so it is attached after parsing: 1024 floats of 4 bytes are 4096
  // bytes.
  item->GetExistingSubItem("Comparison")->SetValue(spectrum.data(), 4096, 0);
  Advanced a;
  Load(a, *item);
  // The item disables all four kinds, its own AP0 included, and the fallback still turns the first
  // one on.
  EXPECT_TRUE(a.KindEnabled[0]);
  EXPECT_FALSE(a.KindEnabled[1]);
  // The hex text lists the components in constructor order, two digits each.
  EXPECT_EQ(a.Appearances[1].Color0.GetWord(), MColor(0x11, 0x22, 0x33, 0x44).GetWord());
  EXPECT_EQ(a.Appearances[3].LineWidth, 3);
  EXPECT_TRUE(a.ComparisonEnable);
  EXPECT_FLOAT_EQ(a.ComparisonAppearance.Fill, 0.5f);
  EXPECT_EQ(a.Comparison[1023], 511.5f);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(a.Colors.Colors[i].GetWord(),
              (i == 2 ? MColor(0xFF, 0, 0) : Advanced::MValueToColor5::Defaults[i]).GetWord())
      << "a Colors item with only Color2 changes only the third stop";

  MXmlItem saved("A");
  Save(a, saved);
  EXPECT_TRUE(saved.HasSubItem("Colors"));
  EXPECT_TRUE(saved.HasSubItem("Comparison"));
  Advanced b;
  Load(b, saved);
  EXPECT_EQ(std::memcmp(b.Comparison.Values, a.Comparison.Values, 4096), 0);
  EXPECT_EQ(b.Colors.Colors[2].GetWord(), a.Colors.Colors[2].GetWord());
}

TEST(MSpectralAnalyzerStore, ComparisonSpectrumSizes)
{
  struct Case
  {
    int floats;
    // A full-size spectrum is copied point for point, a single float fills every point, and two
    // floats 0 and 1 are spread from the first point to the last. A value too short for one float,
    // or one of 65537 floats, is refused.
    float first, last;
  } const cases[] = {{1024, 0, 1023}, {1, 7, 7}, {2, 0, 1}, {0, -1, -1}, {(1 << 16) + 1, -1, -1}};
  for (Case const& c : cases)
  {
    // One float more than the case stores: the one-float case hands over two bytes past its float.
    std::vector<float> values(std::size_t(std::max(c.floats, 1) + 1));
    for (int i = 0; i < c.floats; ++i)
      values[std::size_t(i)] = c.floats == 1 ? 7.0f : float(i);
    MXmlItem item("Comparison");
    // For one float this stores 6 bytes; the 2 left over must be ignored.
    if (c.floats > 0)
      item.SetValue(values.data(), c.floats * 4LL + (c.floats == 1 ? 2 : 0), 0);
    else
      item.SetValue("ab", 2, 0);
    // Prefilled with -1, so a refused spectrum can be recognised by the result staying untouched.
    Engine::Result r;
    for (float& v : r.Values)
      v = -1;
    MXmlStore store(0, item);
    r.Store(store);
    EXPECT_FLOAT_EQ(r[0], c.first) << c.floats;
    EXPECT_FLOAT_EQ(r[1023], c.last) << c.floats;
  }
}

// Stored values are kept as read (a round trip gives them back), and every use reads the sanitised form: a file's
// FFTSizePow 40 and OverlapPow 60 then run a block without a hang and with finite results.
TEST(MSpectralAnalyzerStore, HostileValuesAreKeptButUsedSafely)
{
  std::unique_ptr<MXmlItem> item(Parse(
    "<A FFTSizePow=\"40\" OverlapPow=\"60\" AverageLength=\"1e300\" Source=\"77\" ResolutiondB=\"5\" Slope=\"nan\""
    " Gain=\"1e9\" Smoothness=\"-3\" EnableWhenHidden=\"1\"><AP1 Enabled=\"1\" LineWidth=\"-4\" Fill=\"7\"/></A>"));
  Advanced a;
  a.Features = Engine::InputCapability | Engine::SideChainCapability;
  Load(a, *item);
  EXPECT_EQ(a.FFTSizePow, 40);
  EXPECT_EQ(a.OverlapPow, 60);
  EXPECT_EQ(a.Source, 77);
  // Sizes and amounts are clamped to the nearest bound (40 to 16, 60 to 8, 1e9 to 96, -3 to 0),
  // while an unknown Source becomes -1 and a NaN slope becomes 3. The view is a separate copy of
  // values; the members keep what was read.
  MSpectralAnalyzerSettingsView const v = a.GetSanitized();
  EXPECT_EQ(v.FFTSizePow, 16);
  EXPECT_EQ(v.OverlapPow, 8);
  EXPECT_EQ(v.AverageLength, 60);
  EXPECT_EQ(v.Source, -1);
  EXPECT_EQ(v.ResolutiondB, -1);
  EXPECT_EQ(v.Slope, 3.0);
  EXPECT_EQ(v.Gain, 96);
  EXPECT_EQ(v.Smoothness, 0);
  // Appearances follow the same pattern with getters: the member keeps -4, and GetLineWidth
  // returns 1.
  EXPECT_EQ(a.Appearances[1].LineWidth, -4);
  EXPECT_EQ(a.Appearances[1].GetLineWidth(), 1);
  EXPECT_EQ(a.Appearances[1].GetFill(), 1.0f);
  MXmlItem saved("A");
  Save(a, saved);
  EXPECT_EQ(Attribute(saved, "FFTSizePow"), "40");
  EXPECT_EQ(Attribute(saved, "OverlapPow"), "60");

  // The stored 77 names no source, so a valid one is chosen to send the input to state 0. No
  // editor is attached here; the block is analysed because the item sets EnableWhenHidden.
  a.Source = 0;
  a.Initialize(48000, 1);
  EXPECT_EQ(a.GetFFTSize(), 65536);
  // Longer than the 65536-point FFT (2 to the power 16), so at least one frame completes.
  std::vector<float> x(70000, 0.5f);
  float* channels[1] = {x.data()};
  a.Process(channels, channels, channels, int(x.size()), 1);
  EXPECT_GE(a.States[0].FrameCounts[0], 1);
  Engine::Result r;
  a.GetResults(a.States[0], r, MSpectralAnalyzerBlockProcessorType::BlockProcessorAverageInfinite, 0);
  for (float value : r.Values)
    ASSERT_TRUE(std::isfinite(value));
}

TEST(MSpectralAnalyzerStore, CapabilityLessOwnerKeepsSourceZero)
{
  std::unique_ptr<MXmlItem> item(Parse("<A Source=\"4\"/>"));
  Advanced a;
  // No Features are set, so the stored 4 is dropped during the load.
  Load(a, *item);
  EXPECT_EQ(a.Source, 0);
  a.Source = 5;
  MXmlItem saved("A");
  Save(a, saved);
  EXPECT_EQ(Attribute(saved, "Source"), "5") << "the save writes the value, then holds 0";
  EXPECT_EQ(a.Source, 0);
}

TEST(MSpectralAnalyzerStore, ChangedSettingsRoundTrip)
{
  Advanced a;
  a.Features = Engine::InputCapability;
  // Stays 2 in storage although the owner has no side-chain; only the processing treats it
  // differently.
  a.Source = 2;
  a.Slope = -4.5;
  a.AnalyzerChannelMode = MSpectralAnalyzerChannelMode::LeftAndRight;
  a.Alpha = 0.25f;
  a.FFTSizePow = 14;
  a.WindowType = MSignalWindowType::Blackman;
  a.AxisColor = MColor(1, 2, 3, 4);
  a.Depth = 0.5;
  a.KindEnabled[2] = true;
  a.SonogramEnabled = true;
  a.SonogramAlpha = 0.5f;
  a.Zoom.MaxX = 0.75;
  MXmlItem saved("A");
  Save(a, saved);
  Advanced b;
  // Must precede the load: without a capability the source would come back as 0.
  b.Features = Engine::InputCapability;
  Load(b, saved);
  EXPECT_EQ(b.Source, 2);
  // Exact comparison is fair because the fractions used here, such as -4.5, 0.25 and 0.75, are
  // exact in binary and in short decimal text.
  EXPECT_EQ(b.Slope, -4.5);
  EXPECT_EQ(b.AnalyzerChannelMode, MSpectralAnalyzerChannelMode::LeftAndRight);
  EXPECT_EQ(b.Alpha, 0.25f);
  EXPECT_EQ(b.FFTSizePow, 14);
  EXPECT_EQ(b.WindowType, MSignalWindowType::Blackman);
  EXPECT_EQ(b.AxisColor.GetWord(), MColor(1, 2, 3, 4).GetWord());
  EXPECT_EQ(b.Depth, 0.5);
  EXPECT_TRUE(b.KindEnabled[2]);
  EXPECT_TRUE(b.SonogramEnabled);
  EXPECT_EQ(b.SonogramAlpha, 0.5f);
  EXPECT_EQ(b.Zoom.MaxX, 0.75);
}
