// The product's state: what a host saves for one instance (bypass, oversampling, the A/B compare, the editor size,
// the preset names) and how damaged or older states load. The saved chunk is read by an independent reader
// (tests/support/mbx_oracle.py with Python's zlib and struct). Settings with a modulator go from one instance into a second
// one bit for bit.
#include "modular/MCustomPlugin.h"

#include "ModularTestModules.h"
#include "support/MPythonOracle.h"
#include "support/MTestRequirements.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"
#include "plugin/MAudioPluginAvoidInitializeParameters.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MCustomPluginData.h"
#include "data/buffers/MBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
  using ModularTesting::Text;

  struct Product
  {
    std::unique_ptr<MCustomPlugin> plugin;
    Product()
    {
      MPluginCreateParams params("Vornhelm", "");
      plugin.reset(dynamic_cast<MCustomPlugin*>(MAudioPlugin::CreatePlugin(params)));
      plugin->InitializePlugin();
    }
    ~Product()
    {
      if (plugin)
        plugin->DestroyPlugin();
    }
    MCustomPlugin* operator->() const { return plugin.get(); }
    MAudioPlugin::MCustomPluginData& Data() const { return *plugin->CustomData; }
    MMultiParameter& Multi(int i) const { return plugin->MultiParameters.GetItem(i); }

    /// Multi-parameter i moved to `fraction` of its range.
    double Move(int i, double fraction) const
    {
      auto& value = Multi(i).Value;
      double const v = double(value.Value.GetMinimum()) +
                       fraction * (double(value.Value.GetMaximum()) - double(value.Value.GetMinimum()));
      value.SetEditedAndProcessing(v);
      return double(value.GetEditedValue());
    }
    double Current(int i) const { return double(Multi(i).Value.GetEditedValue()); }

    /// The state tree as the host chunk holds it, saved into `root` (named as the host interface names it).
    void Save(MXmlItem& root) const
    {
      root.SetName(MStringT<60>("Vornhelmsettings"));
      MXmlStore store(1, root);
      plugin->PerformStoreAndUpdate(store, true, true);
    }
    void Save() const
    {
      MXmlItem root;
      Save(root);
    }
    void Load(MXmlItem& root) const
    {
      MXmlStore store(0, root);
      plugin->PerformStoreAndUpdate(store, true, true);
    }
  };

  std::string Chunk(MXmlItem const& root)
  {
    MMemoryStream stream;
    root.SaveMBX(stream, 1);
    return std::string(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
  }

  void FromChunk(std::string const& bytes, MXmlItem& root)
  {
    MMemoryStream stream;
    stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
    stream.Seek(0, MStream::FromStart);
    root.Load(stream);
  }

  std::string Attribute(MXmlItem const& item, char const* name)
  {
    MStringT<60> const key(name);
    return item.HasAttribute(key) ? Text(item.GetExistingAttribute(key).GetString()) : std::string("<absent>");
  }

  /// A state tree whose "a" holds these doubles (none: no "a" at all).
  void SetArray(MXmlItem& root, char const* name, std::vector<double> const& values, int bytes = -1)
  {
    MXmlItem& item = *root.GetSubItem(MStringT<60>(name));
    item.SetValue(values.data(), bytes < 0 ? (long long)values.size() * 8 : bytes, 1);
  }
} // namespace

TEST(MCustomPluginState, FreshSaveHoldsTheProductStateAlone)
{
  Product p;
  std::vector<double> current;
  for (int i = 0; i < 7; ++i)
    current.push_back(p.Current(i));
  MXmlItem root;
  p.Save(root);

  for (char const* absent : {"Bypass", "Oversampling", "AB", "PresetFolderA", "PresetFolderB"})
    EXPECT_EQ(Attribute(root, absent), "<absent>") << absent;
  EXPECT_EQ(Attribute(root, "EditorSize2"), "0,0");
  EXPECT_EQ(Attribute(root, "PresetNameA"), "INIT");
  EXPECT_EQ(Attribute(root, "PresetNameB"), "INIT");
  // The graph and the multi-parameters' own settings are rebuilt at creation, never stored here.
  EXPECT_FALSE(root.HasSubItem(MStringT<60>("Plugins")));
  EXPECT_FALSE(root.HasSubItem(MStringT<60>("MultiParameters")));
  EXPECT_EQ(p.Data().ABBothSet, 1);

  if (!MPythonOracle::IsConfigured())
    VH_SKIP_OR_FAIL("no oracle interpreter");
  // Both arrays, filled by the first save, are 7 little-endian doubles stored zlib-compressed.
  static char const* const code = R"(
import os, struct, subprocess, sys, zlib
src = os.environ['VH_SOURCE_DIR']
out = subprocess.run([sys.executable, src + '/tests/support/mbx_oracle.py', sys.argv[1]], check=True,
                     capture_output=True).stdout.decode()
for line in out.splitlines():
    part = line.split(' ')
    if part[0] == 'value' and part[1] in ('Vornhelmsettings/a', 'Vornhelmsettings/b'):
        raw = bytes.fromhex(part[3])
        plain = zlib.decompress(raw)
        bits = struct.unpack('<7Q', plain)
        print(part[1][-1], part[2], len(plain), ' '.join('%x' % b for b in bits))
)";
  MPythonOracle oracle = MPythonOracle::Inline(code);
  oracle.FileArgument(Chunk(root));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string values;
  for (double v : current)
    values += (values.empty() ? "" : " ") + MOracleFormat::BitsHex(v);
  EXPECT_EQ(oracle.Output(), "a z 56 " + values + "\nb z 56 " + values + "\n");
}

TEST(MCustomPluginState, StateRoundTripsThroughTheChunk)
{
  Product p;
  p->SetBypass(1);
  p.Data().OversamplingValue.SetValue(1);
  p->EditorSize = MVector2DT<int>(912, 655);
  p.Data().PresetNames[0].GetItem(0) = MStringT<60>("Bright");
  p.Data().PresetNames[1].GetItem(0) = MStringT<60>("");
  double const gainA = p.Move(4, 0.25);
  p.Save(); // side A now holds gain 0.25 of the range, and so does B (first save)
  p.Data().ABIndex = 1;
  double const gainB = p.Move(4, 0.75);
  double const dryWet = p.Move(2, 0.4);
  MXmlItem saved;
  p.Save(saved);
  std::string const chunk = Chunk(saved);

  Product q;
  MXmlItem root;
  FromChunk(chunk, root);
  q.Load(root);
  EXPECT_EQ(q->Bypass.GetState(), 1);
  EXPECT_EQ(q.Data().OversamplingValue.GetValue(), 1);
  EXPECT_EQ(q->UpdateOversamplingFactor(), 2);
  EXPECT_EQ(q.Data().ABIndex, 1);
  EXPECT_EQ(q.Data().AValue.GetValue(), 0);
  EXPECT_EQ(q.Data().BValue.GetValue(), 1);
  EXPECT_EQ(q->EditorSize.x, 912);
  EXPECT_EQ(q->EditorSize.y, 655);
  EXPECT_EQ(Text(q.Data().PresetNames[0].GetItem(0)), "Bright");
  EXPECT_EQ(Text(q.Data().PresetNames[1].GetItem(0)), "") << "an empty name is not written and loads empty";
  // The selected side reaches the multi-parameters; the other side keeps its own values.
  EXPECT_DOUBLE_EQ(q.Current(4), gainB);
  EXPECT_DOUBLE_EQ(q.Current(2), dryWet);
  EXPECT_DOUBLE_EQ(q.Data().ABValues[0][4], gainA);
  EXPECT_DOUBLE_EQ(q.Data().ABValues[1][4], gainB);
}

TEST(MCustomPluginState, OnlyTheSelectedSideIsRefreshedAtSave)
{
  Product p;
  double const before = p.Move(6, 0.2);
  p.Save();
  p.Data().ABIndex = 1;
  double const after = p.Move(6, 0.9);
  MXmlItem root;
  p.Save(root);
  EXPECT_DOUBLE_EQ(p.Data().ABValues[0][6], before);
  EXPECT_DOUBLE_EQ(p.Data().ABValues[1][6], after);
  EXPECT_EQ(Attribute(root, "AB"), "1");
}

TEST(MCustomPluginState, EditorSizeAndOversamplingAsStored)
{
  struct Case
  {
    char const* size;
    int width, height;
  } const sizes[] = {{"800,600", 800, 600}, {"800;600", 800, 600}, {"wide", 0, 0}, {"", 0, 0}, {"-5,7", -5, 7}};
  for (Case const& c : sizes)
  {
    Product p;
    p->EditorSize = MVector2DT<int>(1, 1);
    MXmlItem root(MStringT<60>("Vornhelmsettings"));
    root.SetAttribute(MStringT<60>("EditorSize2"), MVariant(MStringT<60>(c.size)));
    p.Load(root);
    EXPECT_EQ(p->EditorSize.x, c.width) << c.size;
    EXPECT_EQ(p->EditorSize.y, c.height) << c.size;
  }
  {
    Product p;
    p->EditorSize = MVector2DT<int>(3, 4);
    MXmlItem root(MStringT<60>("Vornhelmsettings"));
    p.Load(root);
    EXPECT_EQ(p->EditorSize.x, 3) << "no stored size leaves the size alone";
  }

  // The definition's highest (1 here) does not limit a stored choice; what the oversampler cannot do is clamped.
  struct Exponent
  {
    int stored, exponent, factor;
  } const exponents[] = {{0, 0, 1}, {1, 1, 2}, {3, 3, 8}, {4, 4, 16}, {5, 4, 16}, {40, 4, 16}, {-3, 0, 1}};
  for (Exponent const& e : exponents)
  {
    Product p;
    MXmlItem root(MStringT<60>("Vornhelmsettings"));
    root.SetAttribute(MStringT<60>("Oversampling"), MVariant(e.stored));
    p.Load(root);
    EXPECT_EQ(p.Data().OversamplingValue.GetValue(), e.exponent) << e.stored;
    EXPECT_EQ(p->UpdateOversamplingFactor(), e.factor) << e.stored;
  }
}

// Missing, short and damaged arrays: what the state does not hold starts from the multi-parameters' current values,
// so switching sides afterwards changes nothing audible.
TEST(MCustomPluginState, ShortAndDamagedArraysFillFromTheCurrentValues)
{
  double const nan = std::numeric_limits<double>::quiet_NaN();
  double const inf = std::numeric_limits<double>::infinity();
  struct Case
  {
    char const* name;
    std::vector<double> a;
    int bytes;                 // of "a"; -1: all of them, -2: no "a" item
    std::vector<bool> fromState; // per entry of side A
  } const cases[] = {
      {"none", {}, -2, {false, false, false, false, false, false, false}},
      {"empty", {}, 0, {false, false, false, false, false, false, false}},
      {"three", {0.25, 0.5, 0.125}, -1, {true, true, true, false, false, false, false}},
      {"half a double", {0.25, 0.5, 0.125}, 20, {true, true, false, false, false, false, false}},
      {"non-finite", {0.25, nan, 0.125, inf, -inf, 0.5, 0.75}, -1, {true, false, true, false, false, true, true}},
      {"long", {0.25, 0.5, 0.125, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, -1, {true, true, true, true, true, true, true}},
  };
  for (Case const& c : cases)
  {
    Product p;
    std::vector<double> current;
    for (int i = 0; i < 7; ++i)
      current.push_back(p.Move(i, 0.0625 * (i + 1)));
    MXmlItem root(MStringT<60>("Vornhelmsettings"));
    if (c.bytes != -2)
      SetArray(root, "a", c.a, c.bytes);
    p.Load(root);
    for (int i = 0; i < 7; ++i)
    {
      double const want = c.fromState[std::size_t(i)] ? c.a[std::size_t(i)] : current[std::size_t(i)];
      EXPECT_DOUBLE_EQ(p.Data().ABValues[0][i], want) << c.name << " a" << i;
      EXPECT_DOUBLE_EQ(p.Data().ABValues[1][i], current[std::size_t(i)]) << c.name << " b" << i;
      EXPECT_TRUE(std::isfinite(p.Current(i))) << c.name << i;
    }
    EXPECT_EQ(p.Data().ABBothSet, 1) << c.name;
  }
}

TEST(MCustomPluginState, ALoadEndsQuietlyAtAValueItCannotRead)
{
  Product p;
  MXmlItem root(MStringT<60>("Vornhelmsettings"));
  root.SetAttribute(MStringT<60>("AB"), MVariant(char(1)));
  root.GetSubItem(MStringT<60>("a"))->SetValue(MVariant(12)); // a number where a buffer belongs
  EXPECT_NO_THROW(p.Load(root));
  EXPECT_EQ(p.Data().ABIndex, 1) << "the keys before the failing one are applied";
  EXPECT_EQ(p.Data().ABBothSet, 0) << "the end is not reached";
}

// The definition's ignore list holds over every later load of the full settings, whose multi-parameters carry
// their own storage flags (or none, which reads as storable).
TEST(MCustomPluginState, IgnoredMultiParametersStayIgnoredAfterASettingsLoad)
{
  Product plain;
  MXmlItem settings(MStringT<60>("Tessarinsettings"));
  {
    MXmlStore save(1, settings);
    plain->StoreCustomPluginBaseSettings(save);
  }

  MPluginCreateParams params("Vornhelm", "");
  std::unique_ptr<MCustomPlugin> plugin(dynamic_cast<MCustomPlugin*>(MAudioPlugin::CreatePlugin(params)));
  MXmlItem definition(MStringT<60>("plugin"));
  for (auto [name, value] : {std::pair{"publicmulti", 7}, {"multi", 9}, {"sidechain", 1}, {"ModularExMPs", 4}})
    definition.SetAttribute(MStringT<60>(name), MVariant(value));
  definition.AddSubItem(MStringT<60>("ignoremultiparameters"))->SetValue(MVariant(MStringT<60>("2,3")));
  plugin->LoadDefinition(definition);
  plugin->InitializePlugin();
  MXmlStore load(0, settings);
  plugin->StoreCustomPluginBaseSettings(load);
  for (int i = 0; i < 9; ++i)
  {
    bool const ignored = i == 1 || i == 2;
    EXPECT_EQ(plugin->MultiParameters.GetItem(i).Storable, !ignored) << i;
    EXPECT_EQ(plugin->MultiParameters.GetItem(i).StorableInPresets, !ignored) << i;
  }
  plugin->DestroyPlugin();
  plugin.reset();
}

namespace
{
  using Interface = MAudioPluginNullInterface;
} // namespace

// A chunk written by an independent writer (Python's struct and zlib, the seed of the state fuzzer) goes through the
// host interface: side B selected, bypassed, 2x oversampling, the ";" size and side B's values on the
// multi-parameters; then the product's own chunk round-trips through SaveSettings and LoadSettings.
TEST(MCustomPluginState, HostChunkFromAnIndependentWriterLoads)
{
  char const* source = std::getenv("VH_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream file(std::string(source) + "/fuzz/corpus/product_state/side_b_bypass_2x", std::ios::binary);
  std::string const bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());

  Interface host;
  MPluginCreateParams params("Vornhelm", "");
  auto* plugin = dynamic_cast<MCustomPlugin*>(MAudioPlugin::CreatePlugin(params));
  host.SetPlugin(*plugin, "VST");
  MBuffer buffer;
  buffer.Allocate((long long)bytes.size());
  std::memcpy(buffer.GetData(), bytes.data(), bytes.size());
  ASSERT_TRUE(host.LoadSettings(buffer));
  MAudioPlugin::MCustomPluginData& data = *plugin->CustomData;
  EXPECT_EQ(data.ABIndex, 1);
  EXPECT_EQ(plugin->Bypass.GetState(), 1);
  EXPECT_EQ(plugin->UpdateOversamplingFactor(), 2);
  EXPECT_EQ(plugin->EditorSize.x, 800);
  EXPECT_EQ(plugin->EditorSize.y, 600);
  EXPECT_EQ(Text(data.PresetNames[0].GetItem(0)), "Warm");
  EXPECT_EQ(Text(data.PresetNames[1].GetItem(0)), "");
  double const b[] = {1.0, 3.0, 0.25, 1.0, 0.75, 0.25, 0.9};
  for (int i = 0; i < 7; ++i)
  {
    auto const& value = plugin->MultiParameters.GetItem(i).Value;
    double const want = std::clamp(b[i], double(value.Value.GetMinimum()), double(value.Value.GetMaximum()));
    EXPECT_DOUBLE_EQ(double(value.GetEditedValue()), want) << i;
    EXPECT_DOUBLE_EQ(data.ABValues[1][i], b[i]) << i;
  }

  MMemoryStream chunk;
  ASSERT_TRUE(host.SaveSettings(chunk));
  Interface again;
  auto* copy = dynamic_cast<MCustomPlugin*>(MAudioPlugin::CreatePlugin(params));
  again.SetPlugin(*copy, "VST");
  MBuffer saved;
  saved.Allocate(chunk.GetSize());
  std::memcpy(saved.GetData(), chunk.GetData(), std::size_t(chunk.GetSize()));
  ASSERT_TRUE(again.LoadSettings(saved));
  EXPECT_EQ(copy->CustomData->ABIndex, 1);
  EXPECT_EQ(copy->Bypass.GetState(), 1);
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(copy->CustomData->ABValues[side][i], data.ABValues[side][i]) << side << " " << i;
}

namespace
{
  /// The product's default settings with a volume module after the "Filter" mode's blend and a modulator in that
  /// mode's nested host driving its Gain at 2 Hz (the render check's settings): text edits of the stored form.
  std::string ModulatorSettings(bool enabled)
  {
    char const* source = std::getenv("VH_SOURCE_DIR");
    if (source == nullptr)
      return {};
    std::ifstream file(std::string(source) + "/tools/product/default_settings.xml", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t const start = text.find("FullName=\"Filter\"");
    if (start == std::string::npos)
      return {};
    std::size_t const end = text.find("</Plugins>", start);
    if (end == std::string::npos)
      return {};
    std::string const volpan = "<Plugin X=\"0\" Y=\"7\" Name=\"VolPan\" FullName=\"Volume &amp; Panorama 1\" "
                               "BankCount=\"1\"><Bank0/><PluginSettings #=\"1\"/></Plugin>";
    std::string const lfos = std::string("<LFOs><LFO0 Enabled=\"") + (enabled ? "1" : "0") +
                             "\" Frequency=\"2\" Mode=\"Normal\"><Parameter ParameterName=\"Volume &amp; Panorama 1 - "
                             "Gain\" FullRange=\"4\" Value=\"0.375\" MaxValue=\"0.625\"/></LFO0></LFOs>";
    text.replace(end, std::strlen("</Plugins>"), volpan + "</Plugins>" + lfos);
    return text;
  }

  /// One product instance behind the null host, as a host runs it offline.
  struct Hosted
  {
    MAudioPluginNullInterface host;
    MCustomPlugin* plugin = nullptr;
    Hosted()
    {
      MPluginCreateParams params("Vornhelm", "");
      plugin = dynamic_cast<MCustomPlugin*>(MAudioPlugin::CreatePlugin(params));
      if (plugin != nullptr)
        host.SetPlugin(*plugin, "VST");
    }
    ~Hosted()
    {
      if (plugin != nullptr)
        plugin->DestroyPlugin();
    }
    /// Loads a settings text into the product under its locks, as the offline host loads a settings file.
    void LoadSettingsText(std::string const& text)
    {
      MXmlItem settings;
      FromChunk(text, settings);
      MAudioPluginAvoidInitializeParameters hold(*plugin);
      MLockerT<1> busy(&plugin->GetBusyLock(), true, 1);
      MLockerT<1> processing(&plugin->GetProcessingLock(), true, 1);
      MXmlStore store(0, settings);
      plugin->StoreCustomPluginBaseSettings(store);
    }
    /// The full settings (graph, nested hosts and the core's own) saved as the embedded default's form: MBX bytes.
    std::string SaveSettingsBytes()
    {
      MXmlItem settings(MStringT<60>("Settings"));
      {
        MLockerT<1> busy(&plugin->GetBusyLock(), true, 1);
        MXmlStore store(MXmlStore::Saving, settings);
        plugin->StoreCustomPluginBaseSettings(store);
      }
      MMemoryStream stream;
      settings.SaveMBX(stream, 0);
      return std::string(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
    }
    /// Two seconds of a 600 Hz sine at 48 kHz in 480-sample blocks: the left output.
    std::vector<float> Render()
    {
      int const total = 96000, block = 480;
      host.SetOffline(1);
      host.SetSampleRate(48000.0);
      host.SetChannels(2, 2);
      plugin->HostMaxBlockSize = block;
      host.Setup(false);
      std::vector<float> input(total), silence(block, 0.0f), left(total), right(total);
      for (int i = 0; i < total; ++i)
        input[std::size_t(i)] = float(0.25 * std::sin(2.0 * 3.141592653589793 * 600.0 * i / 48000.0));
      for (int start = 0; start < total; start += block)
      {
        float* in[4] = {input.data() + start, input.data() + start, silence.data(), silence.data()};
        float* out[2] = {left.data() + start, right.data() + start};
        host.ProcessAudio(in, out, block);
      }
      return left;
    }
  };
}

// Settings with a modulator in a nested host, loaded into the product as its default settings load, saved in the
// same form and loaded into a second instance: saved again they are the same bytes, and both instances render the
// same samples, which differ from a render with the modulator switched off.
TEST(MCustomPluginState, ModulatorSettingsRoundTripBitForBit)
{
  std::string const settings = ModulatorSettings(true);
  ASSERT_FALSE(settings.empty()) << "the product's default settings (VH_SOURCE_DIR) are needed";
  Hosted first;
  ASSERT_NE(first.plugin, nullptr);
  first.LoadSettingsText(settings);
  std::string const saved = first.SaveSettingsBytes();
  ASSERT_FALSE(saved.empty());
  MXmlItem tree;
  FromChunk(saved, tree);
  MMemoryStream text;
  tree.SaveXML(text, 0, 0);
  std::string const xml(reinterpret_cast<char const*>(text.GetData()), std::size_t(text.GetSize()));
  EXPECT_NE(xml.find("Volume &amp; Panorama 1 - Gain"), std::string::npos) << "the modulator's target is saved";

  Hosted second;
  ASSERT_NE(second.plugin, nullptr);
  second.LoadSettingsText(saved);
  EXPECT_TRUE(second.SaveSettingsBytes() == saved) << "saved, loaded and saved again: the same bytes";

  Hosted off;
  ASSERT_NE(off.plugin, nullptr);
  off.LoadSettingsText(ModulatorSettings(false));
  std::vector<float> const a = first.Render();
  std::vector<float> const b = second.Render();
  std::vector<float> const reference = off.Render();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0) << "bit for bit";
  double difference = 0.0, energy = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    difference += double(a[i] - reference[i]) * double(a[i] - reference[i]);
    energy += double(reference[i]) * double(reference[i]);
  }
  EXPECT_GT(energy, 1.0) << "the Filter mode passes the input";
  EXPECT_GT(difference, 0.01 * energy) << "the modulator is heard";
}
