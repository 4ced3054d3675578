// The reverb module: identity, its 27 groups and parameters with their flags and texts, stored state, set-up and its
// edge cases, regeneration only through the generator's parameters, the decay against numpy's Schroeder fit, the
// cut filters against scipy's lfilter, the input modulation against a numpy Hermite reader, the pre-delay, shared
// buffers and long blocks, the per-voice path and no allocation after set-up.

#include "modules/reverb/MTassidorPlugin.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "gui/editors/MPresetManagerPluginGroup.h"
#include "modules/MModuleDocumentation.h"
#include "modules/ModuleTestSupport.h"
#include "modules/reverb/MRSFDNSparse.h"
#include "plugin/MInstrumentSettings.h"
#include "plugin/modulation/MModulationManager.h"
#include "runtime/MGlobals.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using ModuleTest::Text;
  using Fixture = ModuleTest::Fixture<MTassidorPlugin, MTassidorPluginBasicInterface>;

  // The registry installs the modules' documentation before the first module exists; so does this program.
  [[maybe_unused]] bool const DocumentationInstalled = (MModuleDocumentation = MModulesDocumentationTable, true);

  template<class P>
  void Hold(P& p, double value)
  {
    Fixture::Hold(p, value);
  }

  /// The module set up at `rate` with `channels` channels.
  struct Module
  {
    Fixture f;
    MTassidorPlugin& p;
    explicit Module(double rate = 48000.0, int channels = 2, bool dry = false) : f(channels), p(f.plugin)
    {
      p.SampleRate = rate;
      p.HostMaxBlockSize = 512;
      if (dry)
        Hold(p.DryWet, 1.0);
      Setup();
    }
    void Setup()
    {
      p.SetupBasicPlugin();
      p.AnyChangeNotify();
      p.TakeChanged();
    }
    /// Damping and modulation off, all wet.
    void Plain()
    {
      p.DampLow.SetState(0);
      p.DampHigh.SetState(0);
      Hold(p.DryWet, 1.0);
      Setup();
    }
    /// `channels` channels of `n` samples rendered from `input` (channel c's input, the same for all when one).
    std::vector<std::vector<float>> Render(std::vector<std::vector<float>> input, int n, int block = 512)
    {
      int const channels = int(input.size());
      std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(n)));
      std::vector<float*> in(static_cast<std::size_t>(channels)), o(static_cast<std::size_t>(channels));
      for (int at = 0; at < n; at += block)
      {
        int const m = std::min(block, n - at);
        for (int c = 0; c < channels; ++c)
        {
          in[std::size_t(c)] = input[std::size_t(c)].data() + at;
          o[std::size_t(c)] = out[std::size_t(c)].data() + at;
        }
        p.ProcessBasicPlugin(in.data(), o.data(), m);
      }
      return out;
    }
  };

  std::vector<float> Impulse(int n, float value = 1.0f, int at = 0)
  {
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    x[std::size_t(at)] = value;
    return x;
  }

  std::vector<float> Noise(int n, unsigned seed)
  {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x)
      v = u(rng);
    return x;
  }

  std::vector<double> Oracle(std::vector<std::string> const& arguments, std::vector<double> const& input)
  {
    EXPECT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
    MPythonOracle oracle("tests/modules/reverb/reverb_module_oracle.py");
    for (auto const& a : arguments)
      oracle.Argument(a);
    oracle.FileArgument(MOracleFormat::RawBytes(input));
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    if (arguments[0] == "t60")
      return {std::stod(oracle.Output())};
    return MOracleFormat::FromRawBytes<double>(oracle.Output());
  }

  std::vector<double> Doubles(std::vector<float> const& v)
  {
    return {v.begin(), v.end()};
  }

  std::string Number(double v)
  {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
  }
} // namespace

TEST(MTassidorPlugin, IdentityCountsAndFeatureBits)
{
  Module m;
  MTassidorPlugin& p = m.p;
  EXPECT_EQ(Text(p.GetPluginID()), "MTassidor");
  EXPECT_EQ(Text(p.GetDescription()), "Reverb");
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_NE(dynamic_cast<MTassidorPluginBasic*>(&p), nullptr);
  EXPECT_EQ(p.InputBuses, 1);
  EXPECT_EQ(p.OutputBuses, 1);
  EXPECT_EQ(p.MultiParameterCount, 4);
  EXPECT_EQ(p.LFOCount, 0);
  EXPECT_EQ(p.MultiParameterIDLimit, INT_MAX);
  EXPECT_EQ(p.MultiParameters.GetCount(), 0) << "a basic module creates no multi-parameters of its own";
  EXPECT_EQ(p.LFOs.GetCount(), 0);
  EXPECT_FALSE(p.HasFeatureSwitch(0x20));
  EXPECT_FALSE(p.HasFeatureSwitch(0x10000));
  EXPECT_TRUE(p.HasFeatureSwitch(0x40000));
}

TEST(MTassidorPlugin, TwentySevenRowsInOrderWithRangesDefaultsAndFlags)
{
  Module m;
  MTassidorPlugin& p = m.p;
  struct Row
  {
    MParameterWithGUI* parameter;
    char const* name;
    char const* id;
    double minimum, maximum, value; // for continuous and integer rows
    bool anyChange;
    bool stepped;
  };
  double const nan = std::nan("");
  Row const rows[] = {
      {&p.Globals, "Globals", "Globals", nan, nan, nan, true, true},
      {&p.DryWet, "Dry/Wet", "DryWet", 0, 1, 0.25, false, false},
      {&p.Length, "Length", "Length", 0.1, 60, 2, true, true},
      {&p.Size, "Size", "Size", 0, 1, 0.5, true, true},
      {&p.LowCut, "Low-cut", "HPF", std::log10(20.0), std::log10(2000.0), std::log10(20.0), false, false},
      {&p.HighCut, "High-cut", "LPF", std::log10(1000.0), std::log10(20000.0), std::log10(20000.0), false, false},
      {&p.Predelay, "Predelay", "Predelay", 0, 1, 0, false, false},
      {&p.Gain, "Gain", "Gain", -24, 24, 0, false, false},
      {&p.Widening, "Widening", "Widening", -1, 2, 0, false, false},
      {&p.DampLow, "Damp Low", "DampLow", nan, nan, nan, true, true},
      {&p.DampLowFrequency, "Frequency", "DampLowF", 20, 20000, 200, true, false},
      {&p.DampLowGain, "Gain", "DampLowG", -20, 0, -3, true, false},
      {&p.DampLowQ, "Q", "DampLowQ", 0.05, 0.7071067811865476, 0.4, true, false},
      {&p.DampHigh, "Damp High", "DampHigh", nan, nan, nan, true, true},
      {&p.DampHighFrequency, "Frequency", "DampHighF", 20, 20000, 8000, true, false},
      {&p.DampHighGain, "Gain", "DampHighG", -20, 0, -3, true, false},
      {&p.DampHighQ, "Q", "DampHighQ", 0.05, 0.7071067811865476, 0.4, true, false},
      {&p.Designer, "Designer", "Designer", nan, nan, nan, true, true},
      {&p.Complexity, "Complexity", "Complexity", 1, 64, 8, true, true},
      {&p.Modulation, "Modulation", "Modulation", 0, 1, 0, false, false},
      {&p.Seed, "Seed", "Seed", 0, INT_MAX, 12345678, true, true},
      {&p.DelayMin, "Delay min", "DelayMin", 0, 1, 0.05, true, true},
      {&p.DelayMax, "Delay max", "DelayMax", 0, 1, 0.5, true, true},
      {&p.DelayFocus, "Delay focus", "FocusDelay", -4, 4, -1, true, true},
      {&p.DelayWidth, "Delay width", "WidthDelay", 0, 1, 0.2, true, true},
      {&p.DelayOrder, "Delay order", "OrderDelay", nan, nan, nan, true, true},
      {&p.ModulationRate, "Modulation rate", "ModulationRate", 0.01, 10, 0.2, false, false},
  };
  auto& list = p.GetParameterList();
  int first = -1;
  for (int i = 0; i < list.GetCount(); ++i)
    if (list[i] == &p.Globals)
      first = i;
  ASSERT_GE(first, 0);
  ASSERT_EQ(list.GetCount() - first, 27) << "the module's rows close the list";
  for (int k = 0; k < 27; ++k)
  {
    Row const& r = rows[k];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(list[first + k], r.parameter) << k;
    EXPECT_EQ(Text(r.parameter->Name), r.name);
    EXPECT_EQ(Text(r.parameter->ID), r.id);
    EXPECT_EQ(r.parameter->HasFlag(MParameter::MarkOwnerChanged), r.anyChange);
    EXPECT_EQ(r.parameter->HasFlag(MParameter::Stepped), r.stepped);
    EXPECT_FALSE(Text(r.parameter->Help).empty() && k != 1 && k != 6) << "every row but the two keyed ones has help";
    if (!std::isnan(r.minimum))
    {
      MValue* v = r.parameter->GetValue();
      ASSERT_NE(v, nullptr);
    }
  }
  // Ranges and defaults, read through the typed values.
  EXPECT_DOUBLE_EQ(p.DryWet.Value.GetDefaultValue(), 0.25);
  EXPECT_DOUBLE_EQ(p.Length.Value.GetMinimum(), 0.1);
  EXPECT_DOUBLE_EQ(p.Length.Value.GetMaximum(), 60.0);
  EXPECT_DOUBLE_EQ(p.LowCut.Value.GetMaximum(), std::log10(2000.0));
  EXPECT_DOUBLE_EQ(p.DampLowQ.Value.GetMaximum(), 0.7071067811865476);
  EXPECT_DOUBLE_EQ(p.ModulationRate.Value.GetMinimum(), 0.01);
  EXPECT_DOUBLE_EQ(p.ModulationRate.Value.GetDefaultValue(), 0.2);
  EXPECT_EQ(p.Seed.Value.GetMaximum(), INT_MAX);
  EXPECT_EQ(p.Seed.Value.GetDefaultValue(), 12345678);
  EXPECT_EQ(p.Complexity.Value.GetDefaultValue(), 8);
  EXPECT_EQ(p.DelayOrder.GetParameterValueCount(), 9);
  EXPECT_EQ(Text(p.DelayOrder.GetParameterValueText()), "Random");
  EXPECT_EQ(Text(p.LowCut.GetParameterValueText()), "Off");
  EXPECT_EQ(Text(p.HighCut.GetParameterValueText()), "Off");
  EXPECT_EQ(Text(p.Modulation.GetParameterValueText()), "Off");

  // Flags and presentation.
  EXPECT_EQ(p.Globals.GroupOptions & 0x40, 0);
  EXPECT_NE(p.DryWet.GUIFlags & 0x20, 0);
  EXPECT_NE(p.Length.GUIFlags & 0x20, 0);
  EXPECT_TRUE(p.Length.HasFlag(0x4000));
  EXPECT_TRUE(p.Predelay.HasFlag(0x4000));
  EXPECT_EQ(p.Predelay.Options & 1, 1);
  EXPECT_FALSE(p.Gain.HasFlag(0x80));
  EXPECT_EQ(p.Gain.Options & 1, 1);
  EXPECT_EQ(p.Widening.Options & 1, 1);
  EXPECT_TRUE(p.Modulation.HasFlag(0x01));
  EXPECT_DOUBLE_EQ(p.HighCut.Value.GetOriginRatio(), 1.0);
  EXPECT_DOUBLE_EQ(p.Widening.Value.GetOriginRatio(), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(p.DampLowGain.Value.GetOriginRatio(), 1.0);
  EXPECT_EQ(p.LowCut.PresentationBytes[1], 0x7F);
  EXPECT_EQ(p.Widening.PresentationBytes[2], 0x7D);
  for (MParameterGroup* g : {&p.DampLow, &p.DampHigh})
  {
    EXPECT_NE(g->GroupOptions & MParameterGroup::HasValue, 0);
    EXPECT_EQ(g->GetState(), 1);
    EXPECT_EQ(g->GUIFlags & 0x08, 0);
  }
  EXPECT_EQ(p.DampLow.GroupOptions & MParameterGroup::OptionBit, 0);
  EXPECT_NE(p.DampHigh.GroupOptions & MParameterGroup::OptionBit, 0);
  EXPECT_EQ(p.Designer.GroupOptions & MParameterGroup::HasValue, 0);
  EXPECT_NE(p.Designer.GroupOptions & MParameterGroup::Collapsible, 0);
  EXPECT_EQ(p.Designer.Collapsed, 1);
  EXPECT_EQ(p.Designer.GUIFlags & 0x08, 0);
  auto* presets = dynamic_cast<MPresetManagerPluginGroup*>(p.Designer.PresetManager.get());
  ASSERT_NE(presets, nullptr);
  EXPECT_EQ(Text(presets->StoreName), "MTassidorDesigner");
  EXPECT_EQ(presets->GetPresetable().UserValue, 3);
  EXPECT_EQ(p.Complexity.Options & 0x07, 0);
  EXPECT_EQ(p.Seed.Options & 0x17, 0x10);
  EXPECT_DOUBLE_EQ(p.Predelay.Value.GetMaximum(), 1.0);
}

void HelpTextsChecks();

// Help texts verbatim, the misspellings included; the keyed texts are the documentation table's, and Widening's is
// its key's text followed by the module's note.
TEST(MTassidorPlugin, HelpTexts)
{
  bool const wasInitialized = MGlobals::IsInitialized();
  if (!wasInitialized)
    MGlobalsInstance.Initialize();
  HelpTextsChecks();
  if (!wasInitialized)
    MGlobalsInstance.Destroy();
}

void HelpTextsChecks()
{
  Module m;
  MTassidorPlugin& p = m.p;
  EXPECT_EQ(Text(p.Globals.Help), "<name>Globals panel</name> contains basic audio processing features.");
  EXPECT_EQ(Text(p.Size.Help), "<name>Size</name> controls the virtual room size. Principially this controls lengths "
                               "of the various delays used by the algorithm.");
  EXPECT_NE(Text(p.Seed.Help).find("internal reveration algorithm"), std::string::npos);
  EXPECT_NE(Text(p.DelayOrder.Help).find("tigher results"), std::string::npos);
  EXPECT_NE(Text(p.Modulation.Help).find("realisticity"), std::string::npos);
  EXPECT_EQ(Text(p.DryWet.Help), Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("Reverb_DryWet"))));
  EXPECT_EQ(Text(p.Predelay.Help), Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("Reverb_Predelay"))));
  EXPECT_FALSE(Text(p.DryWet.Help).empty());
  EXPECT_FALSE(Text(p.Predelay.Help).empty());
  std::string const widening = Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("P_Widening")));
  EXPECT_EQ(Text(p.Widening.Help),
            widening + "<p>Please note that this algorithm is applied to the reverberation signal only. This is one "
                       "of the ways to push the audio further away (lower values) or closer (higher values). The "
                       "advantage is that the original signal's width is kept intact, yet the brain is often able to "
                       "understand the distance clues.");
  EXPECT_TRUE(Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("Reverb_NoSuchKey"))).empty());
}

// The product's stored items load into the parameters; a save writes only what differs from the defaults (the
// Designer's collapsed state always), read back by Python's xml.etree.
TEST(MTassidorPlugin, StoredStateLoadsTheProductsItemAndSavesOnlyChanges)
{
  Module m;
  MTassidorPlugin& p = m.p;
  MXmlItem stored(MStringT<60>("PluginSettings"));
  stored.SetAttribute("#", MVariant(MStringT<60>("1")));
  stored.SetAttribute("#DampHigh", MVariant(MStringT<60>("0")));
  stored.SetAttribute("#DampLow", MVariant(MStringT<60>("0")));
  stored.SetAttribute("#DesignerCollapsed", MVariant(MStringT<60>("1")));
  stored.SetAttribute("#DryWet", MVariant(MStringT<60>("0.5")));
  MXmlStore load(0, stored);
  p.Store(load);
  EXPECT_DOUBLE_EQ(p.DryWet.GetEditedValue(), 0.5);
  EXPECT_EQ(p.DampLow.GetState(), 0);
  EXPECT_EQ(p.DampHigh.GetState(), 0);
  EXPECT_EQ(p.Designer.Collapsed, 1);
  EXPECT_DOUBLE_EQ(p.Length.GetEditedValue(), 2.0);
  EXPECT_EQ(p.Complexity.Value.GetValue(), 8);
  EXPECT_EQ(p.Seed.Value.GetValue(), 12345678);

  // Without the collapsed key the Designer loads collapsed as well.
  Module other;
  MXmlItem bare(MStringT<60>("PluginSettings"));
  bare.SetAttribute("#", MVariant(MStringT<60>("1")));
  MXmlStore loadBare(0, bare);
  other.p.Store(loadBare);
  EXPECT_EQ(other.p.Designer.Collapsed, 1);

  MXmlItem saved(MStringT<60>("PluginSettings"));
  MXmlStore save(1, saved);
  p.Store(save);
  MMemoryStream stream;
  saved.SaveXML(stream, 0, 0);
  MPythonOracle oracle("tests/parameters/xml_etree_oracle.py");
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  std::string bytes(std::size_t(stream.GetSize()), '\0');
  stream.Seek(0, MStream::FromStart);
  stream.Read(bytes.data(), stream.GetSize());
  oracle.FileArgument(bytes);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::map<std::string, std::string> seen;
  std::istringstream lines(oracle.Output());
  std::string kind, path, name, value;
  while (lines >> kind >> path)
    if (kind == "attr")
    {
      lines >> name;
      std::getline(lines, value);
      seen[name] = value.empty() ? value : value.substr(1);
    }
  EXPECT_EQ(seen.size(), 5u) << oracle.Output();
  EXPECT_EQ(seen["#"], "1");
  EXPECT_EQ(seen["#DampHigh"], "0");
  EXPECT_EQ(seen["#DampLow"], "0");
  EXPECT_EQ(seen["#DesignerCollapsed"], "1");
  EXPECT_DOUBLE_EQ(std::stod(seen["#DryWet"]), 0.5);
}

// Set-up: 5 ms of modulation, the modulation line's size, the starting phase, the reserve, and the silent wet part
// of zero channels or zero samples.
TEST(MTassidorPlugin, SetUpAtEachRate)
{
  struct Case
  {
    double rate;
    int modulationSamples;
    int lineSize;
  };
  for (Case const c : {Case{44100.0, 220, 512}, Case{48000.0, 240, 512}, Case{96000.0, 480, 1024}})
  {
    SCOPED_TRACE(c.rate);
    Module m(c.rate);
    MTassidorPlugin& p = m.p;
    EXPECT_EQ(p.ModulationSamples, c.modulationSamples);
    auto& v = p.OwnVoice;
    ASSERT_EQ(v.GetChannels(), 2);
    ASSERT_NE(v.Network, nullptr);
    EXPECT_EQ(v.ModulationPhase, 0.41715546637241624);
    for (int ch = 0; ch < 2; ++ch)
    {
      EXPECT_EQ(v.ModulationDelays[std::size_t(ch)]->GetCount(), c.lineSize);
      EXPECT_EQ(v.PreDelays[std::size_t(ch)]->GetCount(), 0);
      EXPECT_GE(v.PreDelays[std::size_t(ch)]->GetBufferCapacity(), int(c.rate)) << "1 s kept while unset";
      EXPECT_EQ(v.ChannelSettings[std::size_t(ch)]->seed, 12345678);
    }
    auto* reverb = dynamic_cast<MRS::Reverb*>(v.Network.get());
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->GetBlockCount(), 8);
    // Reserved storage: channel 0's lengths are drawn afresh, channel 1's derived and allowed up to twice as long.
    for (int ch = 0; ch < 2; ++ch)
    {
      auto const& line = reverb->GetBlock(0).Channels[std::size_t(ch)].Lines[0];
      EXPECT_TRUE(line.HasFixedStorage());
      EXPECT_EQ(line.GetCapacity(), MTassidorPlugin::LongestLine(c.rate, ch == 1)) << ch;
    }
  }
  EXPECT_EQ(MTassidorPlugin::LongestLine(48000.0, false), 25496);
  EXPECT_EQ(MTassidorPlugin::LongestLine(48000.0, true), 50992);

  // No channels: a network and empty lists; nothing processed.
  Module none(48000.0, 0);
  EXPECT_NE(none.p.OwnVoice.Network, nullptr);
  EXPECT_EQ(none.p.OwnVoice.ChannelSettings.size(), 0u);
  float sample = 1.0f;
  float* io[1] = {&sample};
  none.p.ProcessBasicPlugin(io, io, 1);
  EXPECT_EQ(sample, 1.0f);

  // Zero samples leave the state, but a moving cut-off takes its value over.
  Module m;
  MTassidorPlugin& p = m.p;
  p.LowCut.SetProcessingValue(2.5);
  std::vector<float> l(4), r(4);
  float* out[2] = {l.data(), r.data()};
  double const phase = p.OwnVoice.ModulationPhase;
  p.ProcessBasicPlugin(out, out, 0);
  EXPECT_EQ(p.LowCut.GetPreviousValue(), 2.5);
  EXPECT_EQ(p.OwnVoice.ModulationPhase, phase);
}

// A second set-up at the same channels and rate keeps the network (no new mapping of its lines) and then sounds
// exactly as a newly made module: nothing of the earlier sound, of a higher Complexity or of the modulation lines
// leaks into the next use. A new rate or channel count builds a new network, which sounds as a new module too.
TEST(MTassidorPlugin, ASecondSetUpReusesTheNetworkAndSoundsAsANewOne)
{
  struct Case
  {
    char const* name;
    double rate;
    int channels;
    bool reused;
  };
  int const n = 6000;
  auto const x = Noise(n, 31);
  auto const y = Noise(n, 32);
  for (Case const c : {Case{"same", 48000.0, 2, true}, Case{"new rate", 44100.0, 2, false},
                       Case{"new channels", 48000.0, 1, false}})
  {
    SCOPED_TRACE(c.name);
    Module used(48000.0, 2);
    MTassidorPlugin& p = used.p;
    // The earlier use: a denser network, modulation and both shelves, a pre-delay, all filled with noise.
    Hold(p.Modulation, 0.6);
    Hold(p.Predelay, 0.01);
    p.Complexity.Value.SetValue(64);
    p.AnyChangeNotify();
    used.Render({x, y}, n);
    MRS::Processor const* before = p.OwnVoice.Network.get();

    // Back to the settings of the new module, then set up again.
    Hold(p.Modulation, 0.0);
    Hold(p.Predelay, 0.0);
    p.Complexity.Value.SetValue(8);
    p.SampleRate = c.rate;
    p.BaseChannelCount = c.channels;
    used.Setup();
    // A new network may come back at the old one's address: only reuse is told by the address.
    if (c.reused)
    {
      EXPECT_EQ(p.OwnVoice.Network.get(), before);
    }
    EXPECT_EQ(p.OwnVoice.NetworkRate, c.rate);
    EXPECT_EQ(p.OwnVoice.NetworkChannels, c.channels);

    Module fresh(c.rate, c.channels);
    std::vector<std::vector<float>> input{Impulse(n), y};
    input.resize(std::size_t(c.channels));
    auto const expected = fresh.Render(input, n);
    auto const actual = used.Render(input, n);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t ch = 0; ch < expected.size(); ++ch)
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(actual[ch][std::size_t(i)], expected[ch][std::size_t(i)]) << "channel " << ch << ", sample " << i;
  }
}

// Set-up beyond the delay lines' address-space budget (64 channels at 384 kHz, what a surround host may legally ask)
// fails before anything is kept: the voice has no network, its wet part is silent while the dry part passes by the
// equal-power law (shared buffers too), regeneration does nothing, the per-voice path reserves no state and creates
// no voice, and a set-up that fits builds the network again.
TEST(MTassidorPlugin, SetUpBeyondTheReserveBudgetLeavesTheWetPartSilent)
{
  long long const budget = MTassidorPlugin::ReserveBudgetBytes;
  EXPECT_EQ(MTassidorPlugin::ReservedLineBytes(48000.0, 2), 16LL * 64 * (25496 + 50992));
  EXPECT_EQ(MTassidorPlugin::ReservedLineBytes(48000.0, 1), 16LL * 64 * 25496);
  EXPECT_EQ(MTassidorPlugin::ReservedLineBytes(48000.0, 0), 16LL * 64 * 25496) << "as the network reserves one";
  struct Case
  {
    double rate;
    int channels;
    bool fits;
  };
  for (Case const c : {Case{768000.0, 2, true}, Case{768000.0, 16, true}, Case{192000.0, 64, true},
                       Case{384000.0, 64, false}, Case{768000.0, 32, false}})
  {
    EXPECT_EQ(MTassidorPlugin::ReservedLineBytes(c.rate, c.channels) <= budget, c.fits) << c.rate << " " << c.channels;
  }

  int const channels = 64;
  Fixture f(channels);
  MTassidorPlugin& p = f.plugin;
  p.ChannelsPerBus = channels;
  p.SampleRate = 384000.0;
  p.HostMaxBlockSize = 512;
  Hold(p.DryWet, 0.5);
  p.SetupBasicPlugin();
  p.AnyChangeNotify();
  auto& v = p.OwnVoice;
  EXPECT_EQ(v.Network, nullptr);
  ASSERT_EQ(v.GetChannels(), channels) << "the dry path serves every channel";

  int const n = 1500;
  float const dryGain = float(std::cos(0.5 * 1.5707963267948966));
  std::vector<std::vector<float>> x(static_cast<std::size_t>(channels));
  std::vector<std::vector<float>> y(static_cast<std::size_t>(channels),
                                    std::vector<float>(static_cast<std::size_t>(n)));
  std::vector<float*> in(static_cast<std::size_t>(channels)), out(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c)
  {
    x[std::size_t(c)] = Noise(n, 100u + unsigned(c));
    in[std::size_t(c)] = x[std::size_t(c)].data();
    out[std::size_t(c)] = y[std::size_t(c)].data();
  }
  auto expectDry = [&](float gain)
  {
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < n; ++i)
        ASSERT_FLOAT_EQ(y[std::size_t(c)][std::size_t(i)], x[std::size_t(c)][std::size_t(i)] * gain) << c << " " << i;
  };
  for (int at = 0; at < n; at += 512)
  {
    std::vector<float*> i2(in), o2(out);
    for (int c = 0; c < channels; ++c)
    {
      i2[std::size_t(c)] += at;
      o2[std::size_t(c)] += at;
    }
    p.ProcessBasicPlugin(i2.data(), o2.data(), std::min(512, n - at));
  }
  expectDry(dryGain);

  // Shared buffers: the dry copy still comes first.
  for (int c = 0; c < channels; ++c)
    y[std::size_t(c)] = x[std::size_t(c)];
  p.ProcessBasicPlugin(out.data(), out.data(), n);
  expectDry(dryGain);

  // All wet: silence; a regeneration changes nothing.
  Hold(p.DryWet, 1.0);
  p.Seed.Value.SetValue(7);
  p.AnyChangeNotify();
  EXPECT_EQ(v.Network, nullptr);
  p.ProcessBasicPlugin(in.data(), out.data(), n);
  expectDry(0.0f);

  // The per-voice path reserves no state it could not build, so no voice plays half a reverb.
  MInstrumentSettings settings;
  settings.Voices = 2;
  p.InstrumentSettings = &settings;
  p.StructureFlags |= MAudioPlugin::Instrument;
  p.SetupBasicPlugin();
  EXPECT_EQ(p.ReservedVoiceCount, 0);
  std::vector<std::max_align_t> memory(std::size_t(p.AllocateVoice(nullptr)) / sizeof(std::max_align_t) + 1);
  auto* data = reinterpret_cast<MVoiceData*>(memory.data());
  p.AllocateVoice(data);
  MVoiceInfo info;
  EXPECT_FALSE(p.CreateVoice(info, data));
  static_cast<MTassidorPlugin::MVoice*>(data)->~MVoice();
  p.StructureFlags &= ~MAudioPlugin::Instrument;
  p.InstrumentSettings = &MAudioPlugin::DefaultInstrumentSettings;

  // A set-up that fits builds the network again, and it rings.
  p.BaseChannelCount = 2;
  p.ChannelsPerBus = 2;
  p.SampleRate = 48000.0;
  p.Seed.Value.SetValue(12345678);
  p.SetupBasicPlugin();
  p.AnyChangeNotify();
  ASSERT_NE(v.Network, nullptr);
  EXPECT_EQ(v.GetChannels(), 2);
  auto impulse = Impulse(4800);
  std::vector<float> l(4800), r(4800);
  float* io[2] = {impulse.data(), impulse.data()};
  float* lr[2] = {l.data(), r.data()};
  p.ProcessBasicPlugin(io, lr, 4800);
  double tail = 0.0;
  for (int i = 1000; i < 4800; ++i)
    tail += double(l[std::size_t(i)]) * l[std::size_t(i)];
  EXPECT_GT(tail, 0.0);
}

// Only the generator's parameters raise the change mark; Dry/Wet, Gain, Widening, the cuts, Predelay and the
// modulation are read per block.
TEST(MTassidorPlugin, OnlyGeneratorRowsAskForRegeneration)
{
  Module m;
  MTassidorPlugin& p = m.p;
  struct Row
  {
    MParameterWithGUI* parameter;
    bool regenerates;
  };
  Row const rows[] = {{&p.DryWet, false},           {&p.Gain, false},          {&p.Widening, false},
                      {&p.LowCut, false},           {&p.HighCut, false},       {&p.Predelay, false},
                      {&p.Modulation, false},       {&p.ModulationRate, false}, {&p.Length, true},
                      {&p.Size, true},              {&p.Complexity, true},     {&p.Seed, true},
                      {&p.DelayMin, true},          {&p.DelayMax, true},       {&p.DelayFocus, true},
                      {&p.DelayWidth, true},        {&p.DelayOrder, true},     {&p.DampLow, true},
                      {&p.DampHigh, true},          {&p.DampLowFrequency, true}, {&p.DampLowGain, true},
                      {&p.DampLowQ, true},          {&p.DampHighFrequency, true}, {&p.DampHighGain, true},
                      {&p.DampHighQ, true}};
  for (Row const& r : rows)
  {
    p.TakeChanged();
    r.parameter->SetParameterProcessing(0.3);
    EXPECT_EQ(p.TakeChanged(), r.regenerates) << Text(r.parameter->Name);
  }
}

// A new Seed gives every channel new settings and initialises it again; a new Length changes the decay without a
// reset, so the tail of the sound before rings on.
TEST(MTassidorPlugin, RegenerationKeepsTheTailAndSeedReinitialisesAllChannels)
{
  Module m(48000.0, 2, true);
  MTassidorPlugin& p = m.p;
  auto& v = p.OwnVoice;
  std::vector<int> before[2];
  for (int c = 0; c < 2; ++c)
    before[c] = std::vector<int>(v.ChannelSettings[std::size_t(c)]->delays.GetData(),
                                 v.ChannelSettings[std::size_t(c)]->delays.GetData() +
                                     v.ChannelSettings[std::size_t(c)]->delays.GetCount());
  p.Seed.Value.SetValue(777);
  p.AnyChangeNotify();
  for (int c = 0; c < 2; ++c)
  {
    std::vector<int> after(v.ChannelSettings[std::size_t(c)]->delays.GetData(),
                           v.ChannelSettings[std::size_t(c)]->delays.GetData() +
                               v.ChannelSettings[std::size_t(c)]->delays.GetCount());
    EXPECT_NE(after, before[c]) << c;
  }

  // An impulse, then silence: the tail goes on through a change of Length with the new gains.
  Module a(48000.0, 2, true), b(48000.0, 2, true);
  int const n = 4096;
  auto ya = a.Render({Impulse(n), Impulse(n)}, n);
  auto yb = b.Render({Impulse(n), Impulse(n)}, n);
  ASSERT_EQ(ya, yb);
  Hold(b.p.Length, 4.0);
  b.p.AnyChangeNotify();
  auto silence = std::vector<float>(std::size_t(n), 0.0f);
  auto ta = a.Render({silence, silence}, n);
  auto tb = b.Render({silence, silence}, n);
  double ea = 0, eb = 0;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
    {
      ea += double(ta[std::size_t(c)][std::size_t(i)]) * ta[std::size_t(c)][std::size_t(i)];
      eb += double(tb[std::size_t(c)][std::size_t(i)]) * tb[std::size_t(c)][std::size_t(i)];
    }
  EXPECT_GT(ea, 0.0);
  EXPECT_GT(eb, 0.1 * ea) << "the tail rings on: no reset (a fresh start would be silent)";
  EXPECT_NE(ta, tb) << "the new decay took effect";
}

// All wet, damping and modulation off, 48 kHz: Schroeder's fit of the impulse response within 5 % of Length.
TEST(MTassidorPlugin, DecayMatchesLengthBySchroedersFit)
{
  for (double length : {0.5, 2.0, 8.0})
  {
    SCOPED_TRACE(length);
    Module m(48000.0, 2);
    m.Plain();
    Hold(m.p.Length, length);
    m.p.AnyChangeNotify();
    int const n = int(48000 * std::max(1.5, 0.75 * length));
    auto y = m.Render({Impulse(n), Impulse(n)}, n, 4096);
    for (int c = 0; c < 2; ++c)
    {
      double const t60 = Oracle({"t60", "48000"}, Doubles(y[std::size_t(c)]))[0];
      EXPECT_NEAR(t60, length, 0.05 * length) << "channel " << c;
    }
  }
}

// The cuts: a held cut-off is scipy's lfilter of the cookbook filter (Q 0.6) over the uncut output; a cut-off moving
// over a block of 70 samples steps at 0, 32 and 64 samples.
TEST(MTassidorPlugin, CutFiltersMatchScipy)
{
  struct Case
  {
    bool low;
    double hz;
  };
  int const n = 2048;
  auto x = Noise(n, 3);
  for (Case const c : {Case{true, 150.0}, Case{false, 4000.0}})
  {
    SCOPED_TRACE(c.hz);
    Module plain(48000.0, 2, true), cut(48000.0, 2, true);
    if (c.low)
      Hold(cut.p.LowCut, std::log10(c.hz));
    else
      Hold(cut.p.HighCut, std::log10(c.hz));
    auto y0 = plain.Render({x, x}, n);
    auto y1 = cut.Render({x, x}, n);
    auto expected = Oracle({"lfilter", c.low ? "highpass" : "lowpass", Number(c.hz), "48000", "0.6"},
                           Doubles(y0[0]));
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(y1[0][std::size_t(i)], expected[std::size_t(i)], 1e-5) << i;
  }

  // The moving cut-off over one block of 70 samples, then held.
  Module plain(48000.0, 1, true), cut(48000.0, 1, true);
  double const x0 = std::log10(300.0), x1 = std::log10(1500.0);
  Hold(cut.p.LowCut, x0);
  auto moving = Noise(70, 9);
  cut.p.LowCut.SetEditedAndProcessing(x1);
  auto y0 = plain.Render({moving}, 70);
  auto y1 = cut.Render({moving}, 70, 70);
  auto expected = Oracle({"ramp", "highpass", Number(x0), Number(x1), "48000", "0.6"}, Doubles(y0[0]));
  for (int i = 0; i < 70; ++i)
    ASSERT_NEAR(y1[0][std::size_t(i)], expected[std::size_t(i)], 1e-5) << i;
  EXPECT_EQ(cut.p.LowCut.GetPreviousValue(), x1);

  // A cut-off above 0.499 of the rate is held there: at 2 kHz a low-cut of 2 kHz filters at 998 Hz.
  Module slow(2000.0, 1, true), slowPlain(2000.0, 1, true);
  Hold(slow.p.LowCut, std::log10(2000.0));
  auto a = slowPlain.Render({Noise(512, 4)}, 512);
  auto b = slow.Render({Noise(512, 4)}, 512);
  auto held = Oracle({"lfilter", "highpass", "998", "2000", "0.6"}, Doubles(a[0]));
  for (int i = 0; i < 512; ++i)
    ASSERT_NEAR(b[0][std::size_t(i)], held[std::size_t(i)], 1e-5) << i;
}

// The input modulation at a frozen phase is a fixed fractional delay: the network fed through numpy's cubic Hermite
// reader sounds as the module with the modulation on. Depth 1e-5 counts as off.
TEST(MTassidorPlugin, FrozenModulationIsNumpysHermiteDelay)
{
  int const n = 3000;
  auto x = Noise(n, 5);
  Module modulated(48000.0, 2, true), reference(48000.0, 2, true), threshold(48000.0, 2, true);
  Hold(modulated.p.Modulation, 0.37);
  Hold(modulated.p.ModulationRate, 0.0); // below the range: |ω| < 1e-10 holds the phase
  double const amp = 0.37 * 240.0;
  double const offset = amp * (std::sin(0.41715546637241624) - 1.0);
  std::vector<double> xd = Doubles(x);
  auto shifted = Oracle({"hermite", "512", Number(offset)}, xd);
  std::vector<float> xs(shifted.begin(), shifted.end());
  auto ym = modulated.Render({x, x}, n);
  auto yr = reference.Render({xs, xs}, n);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(ym[std::size_t(c)][std::size_t(i)], yr[std::size_t(c)][std::size_t(i)], 2e-5) << c << " " << i;
  EXPECT_EQ(modulated.p.OwnVoice.ModulationPhase, 0.41715546637241624);

  Hold(threshold.p.Modulation, 1e-5);
  Module plain(48000.0, 2, true);
  EXPECT_EQ(threshold.Render({x, x}, n), plain.Render({x, x}, n));

  // A moving phase advances by count × ω and stays in [0, 2π).
  Module moving(48000.0, 2, true);
  Hold(moving.p.Modulation, 0.5);
  Hold(moving.p.ModulationRate, 10.0);
  moving.Render({x, x}, n, 1000);
  double const expected = std::fmod(0.41715546637241624 + 3 * (1000 * 10.0 * 6.283185307179586 / 48000.0),
                                    6.283185307179586);
  EXPECT_NEAR(moving.p.OwnVoice.ModulationPhase, expected, 1e-9);
}

// Predelay 0.5 s at 48 kHz delays the wet part by 24000 samples; Predelay 0 leaves the lines untouched.
TEST(MTassidorPlugin, PredelayShiftsTheWetPart)
{
  int const n = 30000;
  Module plain(48000.0, 2, true), delayed(48000.0, 2, true);
  Hold(delayed.p.Predelay, 0.5);
  auto y0 = plain.Render({Impulse(n), Impulse(n)}, n);
  auto y1 = delayed.Render({Impulse(n), Impulse(n)}, n);
  EXPECT_EQ(delayed.p.OwnVoice.PreDelays[0]->GetCount(), 24000);
  for (int i = 0; i < 24000; ++i)
    ASSERT_EQ(y1[0][std::size_t(i)], 0.0f) << i;
  for (int i = 24000; i < n; ++i)
    ASSERT_NEAR(y1[0][std::size_t(i)], y0[0][std::size_t(i - 24000)], 1e-6) << i;
  EXPECT_EQ(plain.p.OwnVoice.PreDelays[0]->GetCount(), 0);
}

// The mends: an input sharing its output buffer gives the same sound as separate buffers, a block longer than the
// set-up's piece runs in pieces, and a mono module reads its input.
TEST(MTassidorPlugin, SharedBuffersAndLongBlocks)
{
  int const n = 20000;
  auto x = Noise(n, 11);
  Module separate, shared, longBlocks;
  auto ys = separate.Render({x, x}, n, 512);
  std::vector<std::vector<float>> io = {x, x};
  for (int at = 0; at < n; at += 512)
  {
    int const m = std::min(512, n - at);
    float* p[2] = {io[0].data() + at, io[1].data() + at};
    shared.p.ProcessBasicPlugin(p, p, m);
  }
  EXPECT_EQ(io, ys);
  auto yl = longBlocks.Render({x, x}, n, n);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(yl[std::size_t(c)][std::size_t(i)], ys[std::size_t(c)][std::size_t(i)], 1e-6) << c << " " << i;

  Module mono(48000.0, 1, true);
  auto y = mono.Render({Impulse(4000)}, 4000);
  double energy = 0;
  for (float s : y[0])
    energy += double(s) * s;
  EXPECT_GT(energy, 0.0);
}

// Channel pairs mix 2/3 : 1/3 before the network and an odd last channel passes alone: by the network's linearity
// the same signal on channel 0 and on channel 1 gives outputs exactly twice and half each other; channel 2 reaches
// only itself. Mono reads its input, or the modulated copy with the modulation on.
TEST(MTassidorPlugin, PairMixAndOddChannels)
{
  int const n = 2000;
  auto x = Noise(n, 8);
  std::vector<float> zero(std::size_t(n), 0.0f);
  Module first(48000.0, 3, true), second(48000.0, 3, true), third(48000.0, 3, true);
  for (Module* m : {&first, &second, &third})
  {
    m->p.ChannelsPerBus = 4; // three of a bus's four channels
    m->Setup();
  }
  auto y1 = first.Render({x, zero, zero}, n);
  auto y2 = second.Render({zero, x, zero}, n);
  auto y3 = third.Render({zero, zero, x}, n);
  double energy = 0;
  for (int i = 0; i < n; ++i)
  {
    ASSERT_EQ(y1[0][std::size_t(i)], 2.0f * y2[0][std::size_t(i)]) << i;
    ASSERT_EQ(2.0f * y1[1][std::size_t(i)], y2[1][std::size_t(i)]) << i;
    ASSERT_EQ(y1[2][std::size_t(i)], 0.0f) << i;
    ASSERT_EQ(y3[0][std::size_t(i)], 0.0f) << i;
    ASSERT_EQ(y3[1][std::size_t(i)], 0.0f) << i;
    energy += double(y3[2][std::size_t(i)]) * y3[2][std::size_t(i)];
  }
  EXPECT_GT(energy, 0.0);

  Module mono(48000.0, 1, true), monoModulated(48000.0, 1, true);
  Hold(monoModulated.p.Modulation, 0.5);
  auto plain = mono.Render({x}, n);
  auto modulated = monoModulated.Render({x}, n);
  EXPECT_NE(plain, modulated);
  for (float v : modulated[0])
    ASSERT_TRUE(std::isfinite(v));
}

// The per-voice path with the flag set in a test host: the built-in voice stays unbuilt; set-up reserves as many
// voice states as the capacity, voices take them without allocating (none left: creation fails), a destroyed voice
// gives its state back, and a voice sounds as the block path does. Dry/Wet and Gain get their per-block marks (the
// grid's registry test shows the processors made at registration under a per-voice host).
TEST(MTassidorPlugin, PerVoicePath)
{
  struct Capacity
  {
    int voices, capacity;
  };
  for (Capacity const c : {Capacity{0, 1}, Capacity{1, 1}, Capacity{16, 16}, Capacity{256, 256}, Capacity{300, 256}})
  {
    MInstrumentSettings settings;
    settings.Voices = c.voices;
    Fixture f(2);
    f.plugin.InstrumentSettings = &settings;
    EXPECT_EQ(f.plugin.GetVoiceCapacity(), c.capacity) << c.voices;
  }

  MModulationManager manager; // no sources: the processors keep their values constant; outlives the module
  MInstrumentSettings settings;
  settings.Voices = 2;
  Fixture f(2);
  MTassidorPlugin& p = f.plugin;
  p.InstrumentSettings = &settings;
  p.StructureFlags |= MAudioPlugin::Instrument;
  p.SampleRate = 48000.0;
  p.HostMaxBlockSize = 512;
  Hold(p.DryWet, 0.6);
  p.SetupBasicPlugin();
  EXPECT_EQ(p.OwnVoice.Network, nullptr);
  EXPECT_EQ(p.ReservedVoiceCount, 2);
  p.Seed.SetParameterProcessing(0.5);
  p.AnyChangeNotify();
  EXPECT_EQ(p.OwnVoice.ChannelSettings.size(), 0u) << "the change notification does nothing per voice";
  p.Seed.Value.SetValue(12345678);

  int const size = p.AllocateVoice(nullptr);
  EXPECT_EQ(size, int(sizeof(MTassidorPlugin::MVoice)));
  std::vector<std::max_align_t> memory[3];
  MVoiceData* data[3];
  for (int v = 0; v < 3; ++v)
  {
    memory[v].resize(std::size_t(size) / sizeof(std::max_align_t) + 1);
    data[v] = reinterpret_cast<MVoiceData*>(memory[v].data());
    EXPECT_EQ(p.AllocateVoice(data[v]), size);
  }
  MVoiceInfo info;
  {
    MAllocationCounter counter;
    EXPECT_TRUE(p.CreateVoice(info, data[0]));
    EXPECT_TRUE(p.CreateVoice(info, data[1]));
    EXPECT_FALSE(p.CreateVoice(info, data[2])) << "every reserved state is taken";
    EXPECT_EQ(counter.GetCount(), 0);
  }
  auto* first = static_cast<MTassidorPlugin::MVoice*>(data[0]);
  ASSERT_NE(first->State, nullptr);
  EXPECT_NE(first->State->Network, nullptr);
  static_cast<MTassidorPlugin::MVoice*>(data[1])->~MVoice();
  EXPECT_TRUE(p.CreateVoice(info, data[2])) << "a destroyed voice gave its state back";

  // The voice sounds as a block-path module at the same settings.
  Module block(48000.0, 2);
  Hold(block.p.DryWet, 0.6);
  int const n = 2048;
  auto x = Noise(n, 21);
  auto expected = block.Render({x, x}, n);
  std::vector<float> ol(n), orr(n);
  std::vector<float> l = x, r = x;
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  p.ProcessVoicesBefore(n);
  EXPECT_EQ(p.ProcessVoice(info, data[2], in, out, n, 0), 0);
  for (int i = 0; i < n; ++i)
    ASSERT_NEAR(ol[std::size_t(i)], expected[0][std::size_t(i)], 1e-6) << i;

  p.Gain.EnableModulation(manager);
  p.DryWet.EnableModulation(manager);
  p.DryWet.SetEditedAndProcessing(0.75);
  p.ProcessVoicesBefore(256);
  EXPECT_EQ(p.DryWet.BlockStart, 0.6);
  EXPECT_EQ(p.DryWet.BlockEnd, 0.75);
  EXPECT_EQ(p.DryWet.GetPreviousValue(), 0.75);
  EXPECT_EQ(p.Gain.BlockStart, 0.0);
  EXPECT_EQ(p.Gain.BlockEnd, 0.0);
  first->~MVoice();
  static_cast<MTassidorPlugin::MVoice*>(data[2])->~MVoice();
}

// After set-up nothing allocates: blocks with Dry/Wet, Gain, Predelay and both cuts moving, and regenerations of
// Length, Size, Seed and Complexity 1 → 64 → 8.
TEST(MTassidorPlugin, NoAllocationAfterSetUp)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Module m;
  MTassidorPlugin& p = m.p;
  Hold(p.Modulation, 0.4);
  int const n = 512;
  std::vector<float> l = Noise(n, 1), r = Noise(n, 2), ol(n), orr(n);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  long long allocations = 0;
  for (int k = 0; k < 40; ++k)
  {
    p.DryWet.SetEditedAndProcessing(0.1 + 0.02 * k);
    p.Gain.SetEditedAndProcessing(-6.0 + 0.3 * k);
    p.Predelay.SetEditedAndProcessing(0.001 * (k % 5));
    p.LowCut.SetEditedAndProcessing(std::log10(40.0 + 10 * k));
    p.HighCut.SetEditedAndProcessing(std::log10(9000.0 - 100 * k));
    if (k % 4 == 1)
      p.Length.SetEditedAndProcessing(1.0 + 0.5 * k);
    if (k % 4 == 2)
      p.Size.SetEditedAndProcessing(k % 8 == 2 ? 1.0 : 0.1);
    if (k % 4 == 3)
      p.Seed.Value.SetValue(1000 + k);
    if (k % 3 == 0)
      p.Complexity.Value.SetValue(k % 9 == 0 ? 1 : (k % 9 == 3 ? 64 : 8));
    MAllocationCounter counter;
    p.AnyChangeNotify();
    p.ProcessBasicPlugin(in, out, n);
    p.ProcessBasicPlugin(in, in, 64);
    allocations += counter.GetCount();
  }
  EXPECT_EQ(allocations, 0);
}
