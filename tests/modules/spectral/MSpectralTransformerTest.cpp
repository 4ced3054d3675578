// The spectral transformer: its identity, parameters, curves and envelope sets, the stored values the product's modes
// write, the exclusive pitch options, storage with missing items, and the frame engine: dry/wet 0, the defaults,
// pitch and frequency shift against numpy's FFT, the generator against glibc's jrand48, smearing's freeze,
// feedback's bound, silence (and silence after noise under smearing and feedback: it dies out, and at 192 kHz a
// sparse input's tail does not grow), a bin louder than its peak, the envelope warp's sign, the edges of the index
// arithmetic, no allocation per frame, identity curves within float rounding of the same curves drawn, the tuned
// transforms within rounding of the plain ones, and the spectra in the transform's layout with the packed path's bits.

#include "modules/spectral/MSpectralPlugins.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MEvent.h"
#include "modules/ModuleTestSupport.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using ModuleTest::Text;
  using Transformer = MAudioPluginSpectralT<MS_TransformerPlugin, 1, 11, 25>;

  /// A transformer made by a creator and set up at `rate` with `channels` channels.
  struct Module
  {
    MPluginCreateParams params{"ModularTest", ""};
    std::unique_ptr<MAudioPlugin> owned;
    Transformer& p;
    explicit Module(MAudioPlugin& (*creator)(MPluginCreateParams&) = MTransformerPluginBasicInterface,
                    int channels = 2, double rate = 48000.0)
        : owned(&creator(params)), p(static_cast<Transformer&>(*owned))
    {
      p.InitializePlugin();
      p.ChannelsPerBus = 2;
      p.BaseChannelCount = channels;
      p.SampleRate = rate;
      p.HostMaxBlockSize = 512;
      p.StaggerIndex = 0;
      p.SetupBasicPlugin();
    }
  };

  template<class P>
  void Hold(P& parameter, double value)
  {
    parameter.SetEditedAndProcessing(value);
    parameter.SetPreviousValue(value);
  }

  constexpr int N = 2048;
  constexpr int E = N / 2;

  /// Frame j of stationary partials at exact bins: bin k = A_k · e^{i(φ_k + j·2π·hop·k/N)} (hop 512).
  std::vector<float> Frame(std::vector<std::pair<int, double>> const& partials, int j, double floor = 0.0)
  {
    std::vector<float> x(N, 0.0f);
    for (int k = 1; k < E; ++k)
    {
      double a = floor;
      for (auto const& [bin, amplitude] : partials)
      {
        int const d = std::abs(k - bin);
        if (d <= 3)
          a = std::max(a, amplitude / (1.0 + 4.0 * d * d));
      }
      double const phase = 0.3 * k + j * 2.0 * M_PI * 512.0 * k / N;
      x[std::size_t(2 * k)] = float(a * std::cos(phase));
      x[std::size_t(2 * k + 1)] = float(a * std::sin(phase));
    }
    x[0] = 3.0f;
    x[1] = -2.0f;
    return x;
  }

  float Magnitude(std::vector<float> const& x, int k)
  {
    return std::hypot(x[std::size_t(2 * k)], x[std::size_t(2 * k + 1)]);
  }

  /// One frame through the frame function on every channel, the same spectrum in each.
  std::vector<float> RunFrame(Transformer& p, std::vector<float> const& in)
  {
    std::vector<float> a = in, b = in, y0(N, 9.0f), y1(N, 9.0f);
    float* ins[4] = {a.data(), b.data(), nullptr, nullptr};
    float* outs[2] = {y0.data(), y1.data()};
    p.ProcessSpectral(ins, outs, N);
    return y0;
  }

  /// The block path over a mono signal x on both channels; the first channel of the output.
  std::vector<float> RunAudio(Transformer& p, std::vector<float> const& x, int block = 256)
  {
    std::vector<float> l = x, r = x, yl(x.size()), yr(x.size());
    for (std::size_t at = 0; at < x.size(); at += std::size_t(block))
    {
      int const m = int(std::min<std::size_t>(std::size_t(block), x.size() - at));
      float* in[2] = {l.data() + at, r.data() + at};
      float* out[2] = {yl.data() + at, yr.data() + at};
      p.ProcessBasicPlugin(in, out, m);
    }
    return yl;
  }

  std::vector<float> Sine(double hz, int n, double amplitude = 0.5)
  {
    std::vector<float> x;
    x.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = float(amplitude * std::sin(2.0 * M_PI * hz * i / 48000.0));
    return x;
  }

  /// numpy: the strongest line of the last 32768 samples of each signal (Hann window, parabolic interpolation), its
  /// level in dB, and the output's level at the input's line: [f_in, dB_in, f_out, dB_out, dB_out_at_f_in].
  std::vector<float> Lines(std::vector<float> const& in, std::vector<float> const& out)
  {
    return MNumPyFloats::NumPy(
        "def line(x):\n"
        "    x = x[-32768:] * np.hanning(32768)\n"
        "    m = np.abs(np.fft.rfft(x)); k = int(np.argmax(m[1:-1])) + 1\n"
        "    a, b, c = np.log(m[k - 1] + 1e-30), np.log(m[k] + 1e-30), np.log(m[k + 1] + 1e-30)\n"
        "    d = 0.5 * (a - c) / (a - 2 * b + c)\n"
        "    return (k + d) * 48000.0 / 32768, 20 * np.log10(m[k]), m, k\n"
        "fi, li, mi, ki = line(a[0]); fo, lo, mo, ko = line(a[1])\n"
        "at = 20 * np.log10(mo[ki - 2:ki + 3].max() + 1e-30)\n"
        "r = [fi, li, fo, lo, at]\n",
        {in, out});
  }

  /// The 1000 Hz input line moved to `expected` Hz at its own level, with nothing of it left where it was.
  void ExpectTheLineMovedTo(std::vector<float> const& in, std::vector<float> const& out, double expected)
  {
    auto const lines = Lines(in, out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NEAR(lines[0], 1000.0, 1.0);
    EXPECT_NEAR(lines[2], expected, 3.0);
    EXPECT_NEAR(lines[3], lines[1], 3.0);
    EXPECT_LT(lines[4], lines[1] - 30.0);
  }
} // namespace

TEST(MS_TransformerPlugin, IdentityParametersVersionsColoursAndShortNames)
{
  Module m;
  Transformer& p = m.p;
  EXPECT_EQ(Text(p.GetPluginID()), "MTransformer");
  EXPECT_EQ(Text(p.GetDescription()), "Pitch Shift");
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_NE(dynamic_cast<MTransformerPluginBasic*>(&p), nullptr);
  EXPECT_EQ(p.InputBuses, 1);
  EXPECT_EQ(p.LFOCount, 4);
  EXPECT_EQ(p.GetLatency(), 2048);

  struct Row
  {
    MParameterWithGUI* parameter;
    char const* name;
    char const* id;
    double minimum, maximum, value;
    int version;
  };
  std::vector<Row> const rows = {
      {&p.DryWet, "Dry/Wet", "DryWet", 0, 1, 1, 0},
      {&p.Gain, "Gain", "Gain", -24, 24, 0, 0},
      {&p.Globals, "Globals", "Globals", 0, 0, 0, 0},
      {&p.Transform, "Transform", "Transform", 0, 1, 1, 0},
      {&p.TransformLevel, "Transform level", "TransformLevel", 0, 1, 1, 130000},
      {&p.Variate, "Variate", "Variate", 0, 1, 0, 0},
      {&p.Smearing, "Smearing", "Smearing", 0, 1, 0, 91200},
      {&p.Feedback, "Feedback", "Feedback", 0, 1, 0, 91200},
      {&p.PitchShift, "Pitch shift", "PitchShift", -24, 24, 0, 0},
      {&p.FrequencyShift, "Frequency shift", "FreqShift", -1, 1, 0, 0},
      {&p.KeepFormants, "Keep formants", "KeepFormants", 0, 1, 0, 0},
      {&p.FormantShift, "Formant shift", "FormantShift", -12, 12, 0, 0},
      {&p.SpectralEnvelope, "Spectral envelope", "SpectralEnvelopeDepth", -1, 1, 0.5, 110600},
      {&p.KeepBelowPitch, "Keep below pitch", "KeepBelowPitch", 0, 0, 0, 0},
      {&p.KillBelowPitch, "Kill below pitch", "KillBelowPitch", 0, 0, 0, 0},
      {&p.KeepAbove20k, "Keep above 20kHz", "KeepAbove20k", 0, 0, 0, 0},
      {&p.SmearingSettings, "Smearing settings", "Smearing", 0, 0, 0, 0},
      {&p.Length, "Length", "Length", 0.001, 1, 0.1, 100200},
      {&p.Blur, "Blur", "Blur", 0, 1, 1, 100200},
      {&p.KeepPhase, "Keep phase", "KeepPhase", 0, 0, 1, 100200},
  };
  // After the core's own, before the spectral base's four.
  int index = -1;
  for (int i = 0; i < p.GetParameterCount(); ++i)
    if (p.GetParameter(i) == &p.DryWet)
      index = i;
  ASSERT_GE(index, 0);
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(p.GetParameter(index++), row.parameter);
    EXPECT_EQ(Text(row.parameter->Name), row.name);
    EXPECT_EQ(Text(row.parameter->ID), row.id);
    EXPECT_EQ(row.parameter->Number, row.version);
    EXPECT_FALSE(row.parameter->HasFlag(MParameter::MarkOwnerChanged) && row.parameter->GetParameterType() != 7);
    if (row.parameter->GetParameterType() == 1)
    {
      EXPECT_NEAR(row.parameter->GetParameterEdited(), row.parameter->GetParameterDefaultValue(), 1e-12);
    }
    if (row.parameter->GetParameterType() == 4)
    {
      EXPECT_EQ(static_cast<MParameterBool*>(row.parameter)->GetState(), char(row.value));
    }
  }
  EXPECT_EQ(p.GetParameter(index), &p.SpectralSettingsGroup);
  EXPECT_DOUBLE_EQ(p.PitchShift.Value.GetMinimum(), -24.0);
  EXPECT_DOUBLE_EQ(p.PitchShift.Value.GetMaximum(), 24.0);
  EXPECT_DOUBLE_EQ(p.DryWet.GetEditedValue(), 1.0);
  EXPECT_DOUBLE_EQ(p.SpectralEnvelope.GetEditedValue(), 0.5);
  EXPECT_DOUBLE_EQ(p.Length.GetEditedValue(), 0.1);
  EXPECT_DOUBLE_EQ(p.Blur.GetEditedValue(), 1.0);
  EXPECT_DOUBLE_EQ(p.FormantShift.Value.GetMaximum(), 12.0);
  EXPECT_DOUBLE_EQ(p.Length.Value.GetMinimum(), 0.001);
  EXPECT_EQ(Text(p.Gain.ShortName), "Output");
  EXPECT_EQ(Text(p.SpectralEnvelope.ShortName), "Envelope");
  EXPECT_TRUE(p.Gain.HasFlag(0x2000));
  EXPECT_FALSE(p.Gain.HasFlag(0x80));
  EXPECT_TRUE(p.FrequencyShift.HasFlag(0x01));
  EXPECT_FALSE(p.KeepPhase.HasFlag(0x08));
  for (MParameterWithGUI* q : std::initializer_list<MParameterWithGUI*>{&p.Transform, &p.TransformLevel, &p.Variate,
                                                                         &p.Smearing, &p.Feedback})
    EXPECT_EQ(q->PresentationBytes[0] * 1000000 + q->PresentationBytes[1] * 1000 + q->PresentationBytes[2],
              127000000);
  for (MParameterWithGUI* q :
       std::initializer_list<MParameterWithGUI*>{&p.KeepFormants, &p.FormantShift, &p.SpectralEnvelope})
    EXPECT_EQ(q->PresentationBytes[1] * 1000 + q->PresentationBytes[2], 127027);
  EXPECT_EQ(p.SmearingSettings.Collapsed, 1);

  // The three default curves: identities over log10 20 .. log10 20000 and 0..1, and the flat zero line.
  EXPECT_NEAR(p.TransformCurve.Get(std::log10(440.0)), std::log10(440.0), 1e-9);
  EXPECT_NEAR(p.LevelCurve.Get(0.3), 0.3, 1e-9);
  EXPECT_NEAR(p.SpectralEnvelopeCurve.Get(3.0), 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(p.SpectralEnvelopeCurve.MinY, -1.0);
  EXPECT_EQ(Text(MStringT<60>(p.TransformPoints.Section)), "Transform");
  EXPECT_EQ(Text(MStringT<60>(p.LevelPoints.Section)), "Level");
  EXPECT_EQ(Text(MStringT<60>(p.SpectralEnvelopePoints.Section)), "Spectral envelope");
  EXPECT_EQ(p.SpectralEnvelopePoints.Version, 110700);
  EXPECT_EQ(p.TransformPoints.ExposedPoints, 32);
  EXPECT_EQ(p.TransformPoints.CompatibilityPoints, 5);
}

TEST(MS_TransformerPlugin, TheProductsStoredValuesLandOnRegisteredParameters)
{
  // What the modes "Diffuser", "Blur", "Pitch" and "Shift" store for their transformers.
  Module m;
  Transformer& p = m.p;
  MXmlItem stored(MStringT<60>("PluginSettings"));
  stored.SetAttribute("#", MVariant(MStringT<60>("1")));
  stored.SetAttribute("#PitchShift", MVariant(MStringT<60>("-12")));
  stored.SetAttribute("#FreqShift", MVariant(MStringT<60>("0.5")));
  stored.SetAttribute("#Smearing", MVariant(MStringT<60>("0.5")));
  stored.SetAttribute("#Variate", MVariant(MStringT<60>("0.24996875")));
  stored.SetAttribute("#Blur", MVariant(MStringT<60>("0")));
  stored.SetAttribute("#KeepPhase", MVariant(MStringT<60>("0")));
  MXmlStore load(0, stored);
  p.Store(load);
  EXPECT_DOUBLE_EQ(p.PitchShift.GetEditedValue(), -12.0);
  EXPECT_DOUBLE_EQ(p.PitchShift.GetProcessingValue(), -12.0);
  EXPECT_DOUBLE_EQ(p.FrequencyShift.GetEditedValue(), 0.5);
  EXPECT_DOUBLE_EQ(p.Smearing.GetEditedValue(), 0.5);
  EXPECT_DOUBLE_EQ(p.Variate.GetEditedValue(), 0.24996875);
  EXPECT_DOUBLE_EQ(p.Blur.GetEditedValue(), 0.0);
  EXPECT_EQ(p.KeepPhase.GetState(), 0);

  // A non-default "Smearing" and the settings group's collapsed state share a stem and both come back.
  p.SmearingSettings.Collapsed = 0;
  MXmlItem saved(MStringT<60>("PluginSettings"));
  MXmlStore save(1, saved);
  p.Store(save);
  EXPECT_NEAR(std::stod(Text(saved.GetAttribute("#Smearing", MStringT<60>()))), 0.5, 1e-12);
  ASSERT_TRUE(saved.HasAttribute("#SmearingCollapsed"));
  Module other;
  MXmlStore reload(0, saved);
  other.p.Store(reload);
  EXPECT_DOUBLE_EQ(other.p.Smearing.GetEditedValue(), 0.5);
  EXPECT_EQ(other.p.SmearingSettings.Collapsed, 0);
  EXPECT_DOUBLE_EQ(other.p.PitchShift.GetEditedValue(), -12.0);
}

// A transformer nobody set up carries no analyzer: a save writes what a fresh analyzer would (so the state is the
// same as with one made), a load keeps the analyzer's settings (a save writes them back as loaded) and the analyzer
// made later has them; a set-up makes it.
TEST(MS_TransformerPlugin, TheAnalyzerIsMadeBySetUpAndALoadOfItsSettingsIsKeptUntilThen)
{
  MPluginCreateParams params{"ModularTest", ""};
  auto fresh = [&params]
  {
    std::unique_ptr<MAudioPlugin> made(&MTransformerPluginBasicInterface(params));
    static_cast<Transformer&>(*made).InitializePlugin();
    return made;
  };
  auto save = [](MAudioPlugin& plugin, MXmlItem& item)
  {
    MXmlStore store(1, item);
    plugin.Store(store);
  };
  auto aOwned = fresh(), bOwned = fresh();
  Transformer& a = static_cast<Transformer&>(*aOwned);
  Transformer& b = static_cast<Transformer&>(*bOwned);
  EXPECT_EQ(a.Analyzer.Get(), nullptr);
  MXmlItem withNone(MStringT<60>("PluginSettings")), withMade(MStringT<60>("PluginSettings"));
  save(a, withNone);
  EXPECT_EQ(a.Analyzer.Get(), nullptr) << "a save makes none";
  EXPECT_EQ(a.GetFedAnalyzer(), nullptr);
  b.Analyzer.Make();
  save(b, withMade);
  ASSERT_TRUE(withNone.HasSubItem(MStringT<60>("Analyzer")));
  EXPECT_EQ(withNone.CompareTheEntireXML(withMade), 0) << "a made analyzer's settings are a fresh one's";
  EXPECT_EQ(b.Analyzer.Get()->Source, 2) << "configured as made";

  MXmlItem bare(MStringT<60>("PluginSettings"));
  MXmlStore loadBare(0, bare);
  a.Store(loadBare);
  EXPECT_EQ(a.Analyzer.Get(), nullptr) << "settings without the analyzer's make none";

  b.Analyzer.Get()->Slope = 4.5;
  MXmlItem changed(MStringT<60>("PluginSettings")), again(MStringT<60>("PluginSettings"));
  save(b, changed);
  MXmlStore load(0, changed);
  a.Store(load);
  EXPECT_EQ(a.Analyzer.Get(), nullptr) << "a load keeps the settings";
  save(a, again);
  EXPECT_EQ(again.CompareTheEntireXML(changed), 0);
  EXPECT_EQ(a.Analyzer.Get(), nullptr) << "a save makes none";
  EXPECT_DOUBLE_EQ(a.Analyzer.Make().Slope, 4.5);
  EXPECT_EQ(a.Analyzer.Get()->Source, 2) << "configured before the load, as made at the load";

  auto cOwned = fresh();
  Transformer& c = static_cast<Transformer&>(*cOwned);
  c.ChannelsPerBus = 2;
  c.BaseChannelCount = 2;
  c.SampleRate = 44100.0;
  c.HostMaxBlockSize = 512;
  c.SetupBasicPlugin();
  ASSERT_NE(c.Analyzer.Get(), nullptr);
  EXPECT_EQ(c.Analyzer.Get()->OwnerLock, &c.GetProcessingLock());
  EXPECT_DOUBLE_EQ(c.Analyzer.Get()->GetInputRate(), 44100.0);
}

TEST(MS_TransformerPlugin, StorageOfCurvesSwitchAndTabWithMissingItems)
{
  Module m;
  Transformer& p = m.p;
  // A bent spectral-envelope curve, the switch and a tab.
  p.SpectralEnvelopeCurve.Points.Clear();
  p.SpectralEnvelopeCurve.AddEnvelopePoints(0.5, -0.5);
  p.SpectralEnvelopeCurve.Bump();
  p.SpectralEnvelopeEnabled = 1;
  p.SelectedTab = 2;
  p.Analyzer.Make().Slope = 4.5;
  MXmlItem saved(MStringT<60>("PluginSettings"));
  MXmlStore save(1, saved);
  p.Store(save);
  EXPECT_TRUE(saved.HasSubItem(MStringT<60>("Transform")));
  EXPECT_TRUE(saved.HasSubItem(MStringT<60>("LevelTransform")));
  EXPECT_TRUE(saved.HasSubItem(MStringT<60>("SpectralEnvelope")));
  EXPECT_TRUE(saved.HasSubItem(MStringT<60>("Analyzer")));

  Module back;
  MXmlStore load(0, saved);
  back.p.Store(load);
  EXPECT_EQ(back.p.SpectralEnvelopeEnabled, 1);
  EXPECT_EQ(back.p.SelectedTab, 2);
  EXPECT_NEAR(back.p.SpectralEnvelopeCurve.Get(back.p.SpectralEnvelopeCurve.MinX), 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(back.p.Analyzer.Make().Slope, 4.5);
  // Settings without "Analyzer" leave the analyzer as it is.
  back.p.Analyzer.Get()->Slope = 6.0;

  // Without the sub-item the curve is the flat zero line again, its ranges kept; missing attributes read as 0.
  MXmlItem bare(MStringT<60>("PluginSettings"));
  MXmlStore loadBare(0, bare);
  back.p.Store(loadBare);
  EXPECT_NEAR(back.p.SpectralEnvelopeCurve.Get(3.0), 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(back.p.SpectralEnvelopeCurve.MinY, -1.0);
  EXPECT_DOUBLE_EQ(back.p.SpectralEnvelopeCurve.MaxX, std::log10(20000.0));
  EXPECT_EQ(back.p.SpectralEnvelopeEnabled, 0);
  EXPECT_EQ(back.p.SelectedTab, 0);
  EXPECT_DOUBLE_EQ(back.p.Analyzer.Get()->Slope, 6.0);
  // The other two curves too: settings without them (as the product's graphs store their transformers) keep the
  // identities, so a 1 kHz line stays where it is at its level.
  EXPECT_NEAR(back.p.TransformCurve.Get(std::log10(1000.0)), 3.0, 1e-9);
  EXPECT_NEAR(back.p.LevelCurve.Get(0.5), 0.5, 1e-9);
  auto const x = Frame({{43, 100.0}}, 0);
  std::vector<float> y;
  for (int j = 0; j < 3; ++j)
    y = RunFrame(back.p, Frame({{43, 100.0}}, j));
  EXPECT_NEAR(Magnitude(y, 43), 100.0f, 0.1f);
}

TEST(MS_TransformerPlugin, KeepAndKillBelowPitchAreExclusiveWithoutPingPong)
{
  Module m;
  Transformer& p = m.p;
  EXPECT_TRUE(p.KeepBelowPitch.SetParameterEdited(1.0));
  EXPECT_EQ(p.KeepBelowPitch.GetState(), 1);
  EXPECT_TRUE(p.KillBelowPitch.SetParameterEdited(1.0));
  EXPECT_EQ(p.KillBelowPitch.GetState(), 1);
  EXPECT_EQ(p.KeepBelowPitch.GetState(), 0);
  EXPECT_TRUE(p.KeepBelowPitch.SetParameterEdited(1.0));
  EXPECT_EQ(p.KeepBelowPitch.GetState(), 1);
  EXPECT_EQ(p.KillBelowPitch.GetState(), 0);
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(p.KeepBelowPitch.GetState(), 1);
  EXPECT_EQ(p.KillBelowPitch.GetState(), 0);
  EXPECT_EQ(p.OptionGuard.load(), 0);
  // Switching one off leaves the other alone.
  EXPECT_TRUE(p.KeepBelowPitch.SetParameterEdited(0.0));
  EXPECT_EQ(p.KillBelowPitch.GetState(), 0);
}

TEST(MS_TransformerPlugin, TheFullBuildReadsOnlyTheFirstChannelsInputSpectra)
{
  Module m(MTransformerPluginInterface);
  Transformer& p = m.p;
  EXPECT_FALSE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_NE(dynamic_cast<MTransformerPlugin*>(&p), nullptr);
  EXPECT_EQ(p.InputBuses, 2);
  Module reference;
  auto const x = Frame({{40, 200.0}, {130, 90.0}}, 0);
  std::vector<float> loud(N, 1e4f);
  std::vector<float> a = x, b = x, y0(N), y1(N), r0(N), r1(N);
  float* ins[4] = {a.data(), b.data(), loud.data(), loud.data()};
  float* outs[2] = {y0.data(), y1.data()};
  p.ProcessSpectral(ins, outs, N);
  float* rins[4] = {a.data(), b.data(), nullptr, nullptr};
  float* routs[2] = {r0.data(), r1.data()};
  reference.p.ProcessSpectral(rins, routs, N);
  EXPECT_EQ(y0, r0);
  EXPECT_EQ(y1, r1);
}

TEST(MS_TransformerPlugin, MissingBusChannelsInTheBlockPathAreSilenceAndDiscardedOutput)
{
  // A host or grid may leave the second input bus and an output channel unconnected (null): the block path reads
  // silence and writes nowhere, with M/S on and off, and the connected channel is what a silent bus and a real
  // output buffer give.
  for (int midSide = 0; midSide < 2; ++midSide)
  {
    Module a(MTransformerPluginInterface), b(MTransformerPluginInterface);
    for (Module* m : {&a, &b})
    {
      m->p.MidSide.SetState(midSide);
      m->p.HostMaxBlockSize = 1024;
      m->p.SetupBasicPlugin();
    }
    constexpr int Length = 8192;
    std::vector<float> l(Length), r(Length), silent(Length, 0.0f), ya(Length, 9.0f), yb(Length), yr(Length);
    for (int i = 0; i < Length; ++i)
    {
      l[std::size_t(i)] = 0.5f * std::sin(0.031f * float(i));
      r[std::size_t(i)] = 0.3f * std::sin(0.017f * float(i));
    }
    for (int at = 0; at < Length; at += 1024)
    {
      float* ins[4] = {l.data() + at, r.data() + at, nullptr, nullptr};
      float* outs[2] = {ya.data() + at, nullptr};
      a.p.ProcessBasicPlugin(ins, outs, 1024);
      float* silentIns[4] = {l.data() + at, r.data() + at, silent.data() + at, silent.data() + at};
      float* allOuts[2] = {yb.data() + at, yr.data() + at};
      b.p.ProcessBasicPlugin(silentIns, allOuts, 1024);
    }
    EXPECT_EQ(ya, yb) << midSide;
    EXPECT_GT(*std::max_element(yb.begin() + 4096, yb.end()), 0.1f) << midSide;
  }
}

TEST(MS_TransformerPlugin, DryWetZeroGivesTheInputSpectrumExactly)
{
  Module m;
  Hold(m.p.DryWet, 0.0);
  Hold(m.p.PitchShift, 7.0);
  for (int j = 0; j < 4; ++j)
  {
    auto const x = Frame({{40, 200.0}, {300, 120.0}, {700, 50.0}}, j, 0.5);
    EXPECT_EQ(RunFrame(m.p, x), x) << j;
  }
}

TEST(MS_TransformerPlugin, DefaultsKeepEveryKeptRegionsMagnitudesWithNewPhases)
{
  Module m;
  std::vector<std::pair<int, double>> const partials = {{40, 200.0}, {130, 90.0}, {400, 60.0}, {900, 80.0}};
  std::vector<float> y;
  for (int j = 0; j < 3; ++j)
    y = RunFrame(m.p, Frame(partials, j));
  auto const x = Frame(partials, 2);
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], 0.0f);
  // Bin 900 lies above 20 kHz (23.4 Hz per bin): its region is dropped.
  int const bound = 650;
  for (int k = 1; k < bound; ++k)
    ASSERT_NEAR(Magnitude(y, k), Magnitude(x, k), 1e-3 * Magnitude(x, k) + 1e-4) << k;
  for (int k = 880; k < 920; ++k)
    ASSERT_EQ(Magnitude(y, k), 0.0f) << k;

  // Above 20 kHz is kept on request.
  Module keep;
  keep.p.KeepAbove20k.SetState(1);
  for (int j = 0; j < 3; ++j)
    y = RunFrame(keep.p, Frame(partials, j));
  EXPECT_NEAR(Magnitude(y, 900), 80.0, 0.1);
}

namespace
{
  /// Frame j of a dense spectrum with about 180 peaks below bin 800: a fixed random level per bin over a few
  /// partials, each bin turning at its own centre frequency (hop 512), so every peak's measured frequency is its bin's.
  std::vector<float> DenseFrame(int j)
  {
    std::mt19937 random(87);
    std::uniform_real_distribution<double> level(0.05, 1.0), start(-M_PI, M_PI);
    std::vector<float> x(N, 0.0f);
    for (int k = 1; k < 800; ++k)
    {
      double a = level(random);
      for (int bin : {37, 211, 530})
        a += 40.0 / (1.0 + std::abs(k - bin));
      double const phase = start(random) + j * 2.0 * M_PI * 512.0 * k / N;
      x[std::size_t(2 * k)] = float(a * std::cos(phase));
      x[std::size_t(2 * k + 1)] = float(a * std::sin(phase));
    }
    return x;
  }

  /// Draws the curve as the identity through one more point on its diagonal: two line items, so the module evaluates
  /// it as it does any drawn curve.
  void DrawIdentityWithAMiddlePoint(MEnvelope& curve)
  {
    double const middle = 0.5 * (curve.MinX + curve.MaxX);
    curve.Points.Clear();
    curve.AddEnvelopePoints(curve.MinY, curve.MaxY);
    curve.Points.Add(new MEnvelopeItem(middle, middle, 0.0));
    curve.Sort();
    curve.RefreshShadow();
    curve.Bump();
  }
} // namespace

// The default (identity) transform and level curves leave each peak's frequency and the wet gain as they are, without
// the lookups, logarithms and powers: within float rounding of the same curves drawn with a middle point (the general
// form), over settings that move, draw and rescale, and at the defaults each kept bin at numpy's |X|.
TEST(MS_TransformerPlugin, IdentityCurvesKeepFrequenciesAndTheWetGainAsTheDrawnFormDoes)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  struct Case
  {
    char const* name;
    double pitch, shift, variate, transform, level, gain;
  };
  Case const cases[] = {{"defaults", 0.0, 0.0, 0.0, 1.0, 1.0, 0.0},  {"pitch up", 7.0, 0.0, 0.0, 1.0, 1.0, 0.0},
                        {"pitch down", -5.0, 0.0, 0.0, 0.6, 0.3, -6.0}, {"shift", 0.0, 0.35, 0.0, 1.0, 1.0, 0.0},
                        {"variate", 3.0, 0.0, 0.5, 1.0, 0.8, 9.0},      {"shift down", 0.0, -0.3, 0.2, 0.4, 1.0, 0.0}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    Module fast, drawn;
    DrawIdentityWithAMiddlePoint(drawn.p.TransformCurve);
    DrawIdentityWithAMiddlePoint(drawn.p.LevelCurve);
    for (Module* m : {&fast, &drawn})
    {
      Hold(m->p.PitchShift, c.pitch);
      Hold(m->p.FrequencyShift, c.shift);
      Hold(m->p.Variate, c.variate);
      Hold(m->p.Transform, c.transform);
      Hold(m->p.TransformLevel, c.level);
      Hold(m->p.Gain, c.gain);
    }
    std::vector<float> a, b;
    double worst = 0.0, largest = 0.0;
    for (int j = 0; j < 24; ++j)
    {
      auto const x = DenseFrame(j);
      a = RunFrame(fast.p, x);
      b = RunFrame(drawn.p, x);
      for (int k = 0; k < N; ++k)
      {
        worst = std::max(worst, double(std::fabs(a[std::size_t(k)] - b[std::size_t(k)])));
        largest = std::max(largest, double(std::fabs(b[std::size_t(k)])));
      }
    }
    ASSERT_EQ(drawn.p.LevelComputer.GetItemCount(), 4); // two lines between the constants outside the range
    ASSERT_GT(largest, 10.0);
    EXPECT_LE(worst, 1e-6 * largest);

    if (c.pitch == 0.0 && c.shift == 0.0)
    {
      // Nothing moves: every bin of a kept region (below 20 kHz, bin 853) leaves at numpy's magnitude of the input
      // times the wet gain, each within the float polar form's few units of rounding.
      auto const x = DenseFrame(23);
      double const wet = std::pow(10.0, c.gain / 20.0);
      auto const expected = MNumPyFloats::NumPy("r = np.hypot(a[0][0::2], a[0][1::2]) * " + std::to_string(wet), {x});
      ASSERT_EQ(expected.size(), std::size_t(E));
      for (int k = 1; k < 800; ++k)
        ASSERT_NEAR(Magnitude(a, k), expected[std::size_t(k)], 1e-6 * expected[std::size_t(k)]) << k;
    }
  }
}

TEST(MS_TransformerPlugin, PitchShiftAndFrequencyShiftMoveASineAsNumPySees)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  auto const x = Sine(1000.0, 48000 + 32768 + 4096);
  struct Case
  {
    double pitch, shift, expected;
  };
  for (Case c : {Case{12.0, 0.0, 2000.0}, Case{0.0, 0.5, 1125.0}, Case{-12.0, 0.0, 500.0}, Case{0.0, -0.5, 875.0}})
  {
    SCOPED_TRACE(c.expected);
    Module m;
    Hold(m.p.PitchShift, c.pitch);
    Hold(m.p.FrequencyShift, c.shift);
    ExpectTheLineMovedTo(x, RunAudio(m.p, x), c.expected);
  }
}

TEST(MS_TransformerPlugin, GeneratorIsGlibcsJrand48AndRestartsAtSetUp)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  MPythonOracle oracle = MPythonOracle::Inline(
      "import ctypes\n"
      "libc = ctypes.CDLL('libc.so.6')\n"
      "libc.jrand48.restype = ctypes.c_long\n"
      "x = (ctypes.c_ushort * 3)(0, 0, 0)\n"
      "print(' '.join(str(libc.jrand48(x) & 0xffffffff) for _ in range(2000)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream words(oracle.Output());
  std::vector<unsigned long long> expected;
  for (unsigned long long u; words >> u;)
    expected.push_back(u);
  ASSERT_EQ(expected.size(), 2000u);
  Module m;
  for (int round = 0; round < 2; ++round)
  {
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
      double const u = expected[i] == 0xFFFFFFFFull ? 0.0 : double(expected[i]);
      ASSERT_EQ(m.p.NextUniform(), u / 4294967295.0) << i;
    }
    m.p.SetupBasicPlugin();
  }
}

// A set-up clears only the history frames wrote since the last one, and a module set up again after filling its
// history smears exactly as a new one: no frame of the earlier sound is drawn.
TEST(MS_TransformerPlugin, ASecondSetUpSmearsAsANewModule)
{
  for (int channels : {2, 1})
  {
    SCOPED_TRACE(channels);
    Module used, fresh(MTransformerPluginBasicInterface, channels);
    for (Module* m : {&used, &fresh})
      Hold(m->p.Length, 0.1); // about nine frames of history
    for (int j = 0; j < 20; ++j)
      RunFrame(used.p, Frame({{60, 150.0}, {200, 80.0}}, j));
    EXPECT_GT(used.p.HistoryWritten, 0u);
    used.p.BaseChannelCount = channels;
    used.p.SetupBasicPlugin();
    EXPECT_EQ(used.p.HistoryWritten, 0u);
    for (std::size_t i = 0; i < std::size_t(used.p.History.GetCount()); ++i)
      ASSERT_EQ(used.p.History.GetData()[i], 0.0f) << i;
    for (Module* m : {&used, &fresh})
      Hold(m->p.Smearing, 0.5);
    for (int j = 0; j < 6; ++j)
      ASSERT_EQ(RunFrame(used.p, Frame({{300, 150.0}}, j)), RunFrame(fresh.p, Frame({{300, 150.0}}, j))) << j;
  }
}

// Through the block path the unsmeared frames' inputs are transformed straight into their history slots: against a
// module that copies them there, the same output bits block after block and the same history (the first N floats of
// every slot) while smearing, feedback and "Length" come and go, through a second set-up (which clears the floats
// the transforms wrote past N as well), mono and stereo, in blocks of odd sizes. Smearing, the second bus and the
// switch turned off get no destination.
TEST(MS_TransformerPlugin, TransformsIntoTheHistoryGiveTheCopysBits)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (int channels : {2, 1})
  {
    SCOPED_TRACE(channels);
    Module direct(MTransformerPluginBasicInterface, channels), copied(MTransformerPluginBasicInterface, channels);
    copied.p.ForwardIntoHistory = false;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> x[2];
    for (int c = 0; c < 2; ++c)
    {
      x[c] = Sine(440.0 + 300.0 * c, 48000, 0.3);
      for (float& v : x[c])
        v += noise(random);
    }
    std::vector<float> y[2][2];
    for (auto& module : y)
      for (auto& channel : module)
        channel.assign(x[0].size(), 0.0f);
    struct Step
    {
      int at;
      std::function<void(Transformer&)> change;
    };
    std::vector<Step> const steps = {
        {6000, [](Transformer& p) { Hold(p.Smearing, 0.6); }},
        {12000, [](Transformer& p) { Hold(p.Smearing, 0.0); Hold(p.Feedback, 0.5); }},
        {18000, [](Transformer& p) { Hold(p.Length, 0.5); Hold(p.PitchShift, 4.0); }},
        {24000, [](Transformer& p) { Hold(p.Smearing, 0.3); Hold(p.Length, 0.02); }},
        {30000, [channels](Transformer& p) { Hold(p.Smearing, 0.0); Hold(p.Length, 1.0); p.BaseChannelCount = channels; p.SetupBasicPlugin(); }},
        {40000, [](Transformer& p) { Hold(p.Smearing, 0.8); }}};
    int const blocks[] = {97, 512, 3, 256, 411, 64};
    std::size_t step = 0;
    int b = 0;
    long long allocations = 0;
    for (int at = 0; at < int(x[0].size()); ++b)
    {
      if (step < steps.size() && at >= steps[step].at)
      {
        for (Module* m : {&direct, &copied})
          steps[step].change(m->p);
        if (steps[step].at == 30000)
        {
          for (std::size_t i = 0; i < std::size_t(direct.p.History.GetCount()); ++i)
            ASSERT_EQ(direct.p.History.GetData()[i], 0.0f) << i;
        }
        ++step;
      }
      int const count = std::min(blocks[b % 6], int(x[0].size()) - at);
      MAllocationCounter counter;
      for (int m = 0; m < 2; ++m)
      {
        float* in[2] = {x[0].data() + at, x[1].data() + at};
        float* out[2] = {y[m][0].data() + at, y[m][1].data() + at};
        (m == 0 ? direct : copied).p.ProcessBasicPlugin(in, out, count);
      }
      allocations += counter.GetCount();
      for (int c = 0; c < channels; ++c)
        ASSERT_EQ(std::memcmp(y[0][c].data() + at, y[1][c].data() + at, sizeof(float) * std::size_t(count)), 0)
            << "block at " << at << ", channel " << c;
      at += count;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(*std::max_element(y[0][0].begin(), y[0][0].end()), 0.01f);
    for (int k = 0; k < direct.p.HistoryCapacity; ++k)
      for (int c = 0; c < channels; ++c)
        ASSERT_EQ(std::memcmp(direct.p.HistorySlot(k, c), copied.p.HistorySlot(k, c), sizeof(float) * N), 0)
            << "frame " << k << ", channel " << c;
    // Where the destinations come from: the write index's slot while the frame does not smear.
    Hold(direct.p.Smearing, 0.0);
    EXPECT_EQ(direct.p.GetForwardDestination(0, 0, N), direct.p.HistorySlot(direct.p.WriteIndex, 0));
    EXPECT_EQ(direct.p.GetForwardDestination(0, channels, N), nullptr);
    EXPECT_EQ(direct.p.GetForwardDestination(1, 0, N), nullptr);
    EXPECT_EQ(direct.p.GetForwardDestination(0, 0, N / 2), nullptr);
    EXPECT_EQ(copied.p.GetForwardDestination(0, 0, N), nullptr);
    Hold(direct.p.Smearing, 0.2);
    EXPECT_EQ(direct.p.GetForwardDestination(0, 0, N), nullptr);
  }
}

TEST(MS_TransformerPlugin, FullSmearingFreezesTheLastFrameWhenLengthIsUnderTwoHops)
{
  Module m;
  Hold(m.p.Length, 0.001);
  std::vector<std::pair<int, double>> const a = {{60, 150.0}, {200, 80.0}};
  for (int j = 0; j < 3; ++j)
    RunFrame(m.p, Frame(a, j));
  Hold(m.p.Smearing, 1.0);
  std::vector<float> y;
  for (int j = 3; j < 7; ++j)
    y = RunFrame(m.p, Frame({{300, 150.0}}, j));
  // The frozen spectrum at the wet gain of full smearing (+6 dB); the new input is gone.
  double const wet = std::pow(10.0, 6.0 / 20.0);
  auto const frozen = Frame(a, 2);
  EXPECT_NEAR(Magnitude(y, 60), wet * Magnitude(frozen, 60), 0.01 * wet * 150.0);
  EXPECT_NEAR(Magnitude(y, 200), wet * Magnitude(frozen, 200), 0.01 * wet * 80.0);
  EXPECT_LT(Magnitude(y, 300), 1e-3);
}

TEST(MS_TransformerPlugin, FeedbackNeverRaisesTheFramesLargestComponent)
{
  Module m;
  Hold(m.p.Feedback, 1.0);
  for (int j = 0; j < 12; ++j)
  {
    auto const x = Frame({{50 + 7 * j, 100.0}, {300, 40.0 + j}}, j, 0.2);
    RunFrame(m.p, x);
    float inMax = 0, workMax = 0;
    for (int k = 0; k < N; ++k)
    {
      inMax = std::max(inMax, std::fabs(x[std::size_t(k)]));
      workMax = std::max(workMax, std::fabs(m.p.WorkSpectra[k]));
    }
    EXPECT_LE(workMax, inMax * (1.0f + 1e-6f)) << j;
  }
}

TEST(MS_TransformerPlugin, TheFirstLoudFrameAfterSilenceRestartsThePhases)
{
  Module m;
  auto const loud = [](int j) { return Frame({{80, 100.0}}, j); };
  for (int j = 0; j < 3; ++j)
    RunFrame(m.p, loud(j));
  EXPECT_NE(m.p.Voices[0].Phases[80], 0.0);
  std::vector<float> quiet = Frame({{80, 0.2}}, 3);
  quiet[0] = quiet[1] = 0.0f;
  RunFrame(m.p, quiet);
  EXPECT_TRUE(m.p.Voices[0].Silent);
  RunFrame(m.p, loud(4));
  EXPECT_FALSE(m.p.Voices[0].Silent);
  // The peak's phase restarts from zero: φ = 0 + the advance of one hop at the peak's frequency.
  double const advance = 2.0 * M_PI * 512.0 * 80.0 / N;
  double const expected = std::remainder(advance, 2.0 * M_PI);
  EXPECT_NEAR(std::remainder(m.p.Voices[0].Phases[80] - expected, 2.0 * M_PI), 0.0, 1e-3);
}

TEST(MS_TransformerPlugin, ATransformCurveMovesASineAsNumPySees)
{
  // The curve through its two ends and (log10 1000 Hz, log10 target): the sine goes to target at a transform of 1,
  // and a transform t moves it by t² of the way.
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  auto const x = Sine(1000.0, 48000 + 32768 + 4096);
  struct Case
  {
    double target, transform, expected;
  };
  for (Case c : {Case{1500.0, 1.0, 1500.0}, Case{700.0, 1.0, 700.0}, Case{1500.0, 0.5, 1125.0}})
  {
    SCOPED_TRACE(c.expected);
    Module m;
    MEnvelope& curve = m.p.TransformCurve;
    curve.Points.Clear();
    curve.AddEnvelopePoints(curve.MinY, curve.MaxY);
    curve.Points.Add(new MEnvelopeItem(3.0, std::log10(c.target), 0.0));
    curve.Sort();
    curve.RefreshShadow();
    curve.Bump();
    Hold(m.p.Transform, c.transform);
    ExpectTheLineMovedTo(x, RunAudio(m.p, x), c.expected);
  }
}

TEST(MS_TransformerPlugin, ANegativeSpectralEnvelopeInvertsTheWarp)
{
  // A louder envelope above the peak than below it: a warp reading above raises the level, below lowers it.
  auto level = [](double depth)
  {
    Module m;
    m.p.SpectralEnvelopeEnabled = 1;
    m.p.SpectralEnvelopeCurve.Points.Clear();
    m.p.SpectralEnvelopeCurve.AddEnvelopePoints(1.0, 1.0);
    m.p.SpectralEnvelopeCurve.Bump();
    Hold(m.p.SpectralEnvelope, depth);
    std::vector<std::pair<int, double>> const partials = {{100, 50.0}, {200, 400.0}, {50, 100.0}};
    std::vector<float> y;
    for (int j = 0; j < 3; ++j)
      y = RunFrame(m.p, Frame(partials, j, 0.5));
    return Magnitude(y, 100);
  };
  // depth 1: b = F·2^−1, the envelope at bin 50; depth −1: at bin 200, louder still. Both raise the level, the
  // inverted warp more; a depth of 0 leaves it alone.
  float const neutral = level(1e-9);
  float const down = level(1.0);
  float const up = level(-1.0);
  EXPECT_NEAR(neutral, 50.0f, 0.5f);
  EXPECT_GT(down, neutral);
  EXPECT_GT(up, neutral);
  EXPECT_GT(up, down);
}

TEST(MS_TransformerPlugin, AFormantShiftReadsTheSpectralEnvelope)
{
  // The formant read of bin q takes the envelope at q/2 (a shift of +12) over the envelope at q: with a louder
  // partial below, the quieter one above comes out louder than without the shift, and the level follows the shift
  // from frame to frame.
  Module m;
  std::vector<std::pair<int, double>> const partials = {{100, 400.0}, {200, 50.0}};
  auto run = [&](double shift)
  {
    Hold(m.p.FormantShift, shift);
    std::vector<float> y;
    for (int j = 0; j < 3; ++j)
      y = RunFrame(m.p, Frame(partials, j, 0.5));
    return Magnitude(y, 200);
  };
  float const plain = run(0.0);
  float const shifted = run(12.0);
  float const back = run(0.0);
  EXPECT_NEAR(plain, 50.0f, 0.5f);
  EXPECT_GT(shifted, 1.5f * plain);
  EXPECT_NEAR(back, plain, 0.5f);
}

TEST(MS_TransformerPlugin, EdgesOfTheRegionArithmeticStayInsideTheArrays)
{
  struct Case
  {
    double pitch, shift, variate;
    bool keepAbove;
  };
  // A peak in the last region (bin 1020), at pitch 0 and −12, kept above 20 kHz with a shift, shifts of ±1 and full
  // variation: nothing is written outside the spectrum and pair 0 keeps the dry part only.
  for (Case c : {Case{0, 0, 0, true}, Case{-12, 0, 0, true}, Case{0, 0.3, 0, true}, Case{0, 1, 0, false},
                 Case{0, -1, 0, false}, Case{0, 0, 1, false}, Case{24, 0, 0, true}, Case{-24, -1, 1, true}})
  {
    Module m;
    Hold(m.p.PitchShift, c.pitch);
    Hold(m.p.FrequencyShift, c.shift);
    Hold(m.p.Variate, c.variate);
    m.p.KeepAbove20k.SetState(c.keepAbove ? 1 : 0);
    std::vector<float> y;
    for (int j = 0; j < 4; ++j)
      y = RunFrame(m.p, Frame({{3, 90.0}, {500, 100.0}, {1020, 120.0}}, j, 1.0));
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_EQ(y[1], 0.0f);
    for (float v : y)
      ASSERT_TRUE(std::isfinite(v));
    if (c.pitch == 0 && c.shift == 0 && c.variate == 0)
    {
      EXPECT_NEAR(Magnitude(y, 1020), 120.0, 0.5);
    }
  }

  // Keep and kill below a fundamental above a peak.
  for (bool kill : {false, true})
  {
    Module m;
    Hold(m.p.PitchShift, 12.0);
    (kill ? m.p.KillBelowPitch : m.p.KeepBelowPitch).SetState(1);
    std::vector<float> y;
    std::vector<std::pair<int, double>> harmonics;
    for (int h = 1; h <= 8; ++h)
      harmonics.push_back({20 * h, 200.0 / h});
    harmonics.push_back({7, 60.0});
    for (int j = 0; j < 30; ++j)
      y = RunFrame(m.p, Frame(harmonics, j));
    auto const& ft = *m.p.Transformers[0];
    ASSERT_GT(ft.Pitch, 0.0);
    ASSERT_GT(ft.FundamentalBin, 7);
    // The rumble at bin 7 stays in place (keep) or goes (kill); the harmonics move up an octave.
    if (kill)
      EXPECT_LT(Magnitude(y, 7), 1.0f);
    else
      EXPECT_NEAR(Magnitude(y, 7), 60.0f, 1.0f);
    EXPECT_GT(Magnitude(y, 2 * ft.FundamentalBin), 50.0f);
  }
}

TEST(MS_TransformerPlugin, LengthShrinkingAndGrowingAndFramesAllocateNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Module m;
  Hold(m.p.Smearing, 0.5);
  Hold(m.p.Feedback, 0.3);
  Hold(m.p.Variate, 0.4);
  m.p.KeepBelowPitch.SetState(1);
  auto const x = Frame({{60, 150.0}, {200, 80.0}}, 0);
  RunFrame(m.p, x);
  std::vector<float> a = x, b = x, y0(N), y1(N);
  float* ins[4] = {a.data(), b.data(), nullptr, nullptr};
  float* outs[2] = {y0.data(), y1.data()};
  MAllocationCounter counter;
  for (double length : {0.1, 1.0, 0.02, 0.5, 0.001, 1.0})
  {
    Hold(m.p.Length, length);
    for (int j = 0; j < 3; ++j)
      m.p.ProcessSpectral(ins, outs, N);
    int const expected = std::max(1, int(std::floor(length * 48000.0)) / 512);
    EXPECT_EQ(m.p.HistoryLength, expected < 2 ? 1 : expected) << length;
    EXPECT_LT(m.p.WriteIndex, m.p.HistoryLength + 1);
  }
  EXPECT_EQ(counter.GetCount(), 0);
  for (float v : y0)
    ASSERT_TRUE(std::isfinite(v));
}

namespace
{
  /// Random drawn transformation and level curves (two ends and four inner points each), as a host's automation of
  /// their points leaves them.
  void DrawCurves(Transformer& p, std::mt19937& random)
  {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (MEnvelope* curve : {&p.TransformCurve, &p.LevelCurve})
    {
      auto y = [&] { return curve->MinY + (curve->MaxY - curve->MinY) * unit(random); };
      curve->AddEnvelopePoints(y(), y());
      for (int k = 0; k < 4; ++k)
        curve->Points.Add(new MEnvelopeItem(curve->MinX + (curve->MaxX - curve->MinX) * unit(random), y(), 0.0));
      curve->Sort();
      curve->RefreshShadow();
      curve->Bump();
    }
  }

  /// The loudest output sample from `from` on.
  float LoudestFrom(std::vector<float> const& y, std::size_t from)
  {
    float loudest = 0.0f;
    for (std::size_t i = from; i < y.size(); ++i)
      loudest = std::max(loudest, std::fabs(y[i]));
    return loudest;
  }
} // namespace

TEST(MS_TransformerPlugin, SilenceAfterNoiseDiesOutUnderSmearingFeedbackAndDrawnCurves)
{
  // Loud wet gain, feedback and a one-frame smearing history: in silence the history shrinks by the smearing factor
  // every frame and feedback may not raise it, so the output dies out. Each seed draws the curves, formant, shift
  // and variation settings anew; some of them boost weak peaks a thousandfold.
  for (unsigned seed = 0; seed < 8; ++seed)
  {
    Module m;
    std::mt19937 random{seed};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Hold(m.p.Gain, 24.0);
    Hold(m.p.Feedback, 0.37);
    Hold(m.p.Smearing, 0.2);
    Hold(m.p.Length, 0.0016);
    Hold(m.p.DryWet, 0.24);
    Hold(m.p.KeepFormants, unit(random));
    Hold(m.p.FormantShift, -12.0 + 24.0 * unit(random));
    Hold(m.p.Variate, unit(random));
    Hold(m.p.PitchShift, -24.0 + 48.0 * unit(random));
    Hold(m.p.FrequencyShift, -1.0 + 2.0 * unit(random));
    DrawCurves(m.p, random);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::size_t const loud = 48000, quarter = 12000;
    std::vector<float> x(loud + 8 * quarter, 0.0f);
    for (std::size_t i = 0; i < loud; ++i)
      x[i] = noise(random);
    std::vector<float> const y = RunAudio(m.p, x, 512);
    EXPECT_GT(LoudestFrom(y, loud - quarter), 1e-2f) << seed;
    // Half a second after the input ends (latency included) it is below 1e-6; after a second it is nothing.
    EXPECT_LT(LoudestFrom(y, loud + 2 * quarter), 1e-6f) << seed;
    EXPECT_EQ(LoudestFrom(y, loud + 4 * quarter), 0.0f) << seed;
    EXPECT_EQ(m.p.GetTailSamples(), -1);
  }
}

TEST(MS_TransformerPlugin, FeedbackIntoSilenceStaysSilent)
{
  // Without smearing a silent input leaves nothing for feedback to add to: full feedback at +24 dB must not build
  // up on its own.
  Module m;
  Hold(m.p.Gain, 24.0);
  Hold(m.p.Feedback, 1.0);
  std::mt19937 random{7u};
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::size_t const loud = 24000;
  std::vector<float> x(loud + 24000, 0.0f);
  for (std::size_t i = 0; i < loud; ++i)
    x[i] = noise(random);
  std::vector<float> const y = RunAudio(m.p, x, 256);
  EXPECT_GT(LoudestFrom(y, loud - 4096), 1e-2f);
  // The last frame holding input ends a frame and the latency after it.
  EXPECT_EQ(LoudestFrom(y, loud + 2 * N + 512), 0.0f);
}

TEST(MS_TransformerPlugin, ABinLouderThanItsWeakPeakIsNotLiftedPastIt)
{
  // Two equal bins make no peak, so the weak peak at bin 40 owns them. A flat level curve at 1 lifts that peak to
  // the frame's largest magnitude (100 times); the louder bins of its region keep their level.
  Module m;
  Hold(m.p.Transform, 0.0);
  m.p.LevelCurve.AddEnvelopePoints(1.0, 1.0);
  m.p.LevelCurve.Bump();
  auto frame = [](int j)
  {
    std::vector<float> x(N, 0.0f);
    for (int k = 1; k < E; ++k)
    {
      double const a = k == 20 || k == 21 ? 100.0 : k == 40 ? 1.0 : std::abs(k - 40) == 1 ? 0.5 : 1e-3;
      double const phase = 0.3 * k + j * 2.0 * M_PI * 512.0 * k / N;
      x[std::size_t(2 * k)] = float(a * std::cos(phase));
      x[std::size_t(2 * k + 1)] = float(a * std::sin(phase));
    }
    return x;
  };
  std::vector<float> y;
  for (int j = 0; j < 4; ++j)
    y = RunFrame(m.p, frame(j));
  float loudest = 0.0f;
  for (int k = 1; k < E; ++k)
    loudest = std::max(loudest, Magnitude(y, k));
  EXPECT_NEAR(Magnitude(y, 40), 100.0f, 1.0f);
  EXPECT_NEAR(Magnitude(y, 20), 100.0f, 1.0f);
  EXPECT_LE(loudest, 100.0f * (1.0f + 1e-4f));
}

TEST(MS_TransformerPlugin, TheAnalyzerComparesTheInputWithTheOutputWhenFed)
{
  using Engine = MSpectralAnalyzerT<float, 1024>;
  Module m;
  ASSERT_NE(m.p.Analyzer.Get(), nullptr) << "the set-up makes the analyzer";
  MSpectralAnalyzerAdvancedT<float, 1024>& a = *m.p.Analyzer.Get();
  EXPECT_EQ(a.Features & (Engine::InputCapability | Engine::LevelAxisSecond),
            Engine::InputCapability | Engine::LevelAxisSecond);
  EXPECT_EQ(a.Features & (Engine::SideChainCapability | Engine::LevelAxisFirst), 0);
  EXPECT_EQ(a.Source, 2);
  EXPECT_EQ(a.GetRealSource(), 3);
  // The analyzer's strongest point of a state, or -1 when it has seen nothing.
  auto peak = [&](int state)
  {
    Engine::Result r;
    a.GetResults(a.States[state], r, MSpectralAnalyzerBlockProcessorType::BlockProcessorAverage, 0);
    int best = 0;
    for (int i = 0; i < 1024; ++i)
      if (r[i] > r[best])
        best = i;
    return r[best] > 1e-6f ? best : -1;
  };
  auto point = [](double hz) { return int(std::lround(1023.0 * std::log(hz / 20.0) / std::log(1000.0))); };
  Hold(m.p.PitchShift, 12.0);
  m.p.MidSide.SetState(1);
  // No editor and not enabled when hidden: nothing is fed.
  EXPECT_EQ(m.p.GetFedAnalyzer(), nullptr);
  RunAudio(m.p, Sine(1000.0, 24000));
  EXPECT_EQ(peak(0), -1);
  EXPECT_EQ(peak(1), -1);
  // Enabled when hidden: the input (state 0) at 1 kHz, the output an octave up (state 1).
  a.EnableWhenHidden = true;
  m.p.SetupBasicPlugin();
  ASSERT_EQ(m.p.GetFedAnalyzer(), &a);
  std::vector<float> l = Sine(1000.0, 48128), r = l, yl(l.size()), yr(l.size());
  MAllocationCounter counter;
  for (std::size_t at = 0; at < l.size(); at += 256)
  {
    float* in[2] = {l.data() + at, r.data() + at};
    float* out[2] = {yl.data() + at, yr.data() + at};
    m.p.ProcessBasicPlugin(in, out, 256);
  }
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_NEAR(peak(0), point(1000.0), 3);
  EXPECT_NEAR(peak(1), point(2000.0), 3);
}

TEST(MS_TransformerPlugin, ASilentInputsTailUnderSmearingAndFeedbackDecaysAt192kHz)
{
  // Settings a conformance run found (192 kHz, frames of 8192, a history of 45 frames): strong smearing with slow
  // blur, feedback at +18 dB of wet gain, a frequency shift feeding each frame's peaks upwards. Feedback only bounds
  // a frame's largest component, so a frame may gain energy below it; kept in the smearing history, that gain makes
  // a sparse input's tail grow for seconds after the input stops (3 to 5 times over 7 s for two sines).
  struct Case
  {
    char const* name;
    int length;
    std::function<float(int, int, std::mt19937&)> input;
  };
  std::normal_distribution<float> noise(0.0f, 0.3f);
  Case const cases[] = {
      {"two sines", 96000,
       [](int c, int i, std::mt19937&)
       {
         double const x = 0.5 * std::sin(2.0 * M_PI * 440.0 * i / 192000.0) +
                          0.2 * std::sin(2.0 * M_PI * 3000.0 * i / 192000.0);
         return float(c == 0 ? x : -x);
       }},
      {"a noise burst", 2048, [&](int, int, std::mt19937& random) { return noise(random); }},
  };
  for (Case const& test : cases)
    for (int stagger = 0; stagger < 2; ++stagger)
    {
      Module m(MTransformerPluginInterface, 2, 192000.0);
      Hold(m.p.DryWet, 0.586222);
      Hold(m.p.Gain, 12.4569);
      Hold(m.p.Transform, 0.304158);
      Hold(m.p.TransformLevel, 0.5207);
      Hold(m.p.Variate, 0.705916);
      Hold(m.p.Smearing, 0.970602);
      Hold(m.p.Feedback, 0.302598);
      Hold(m.p.PitchShift, -2.51247);
      Hold(m.p.FrequencyShift, 0.844098);
      Hold(m.p.KeepFormants, 0.115156);
      Hold(m.p.FormantShift, 11.7103);
      Hold(m.p.SpectralEnvelope, 0.536552);
      Hold(m.p.Length, 0.480012);
      Hold(m.p.Blur, 0.148405);
      Hold(m.p.Resolution, 0.0200637);
      m.p.MidSide.SetState(1);
      m.p.HostMaxBlockSize = 4096;
      m.p.StaggerIndex = stagger;
      m.p.SetupBasicPlugin();
      ASSERT_EQ(m.p.SpectralFrameSize, 8192);
      ASSERT_EQ(m.p.SpectralHop, 2048);

      constexpr int Rate = 192000, Seconds = 8;
      std::mt19937 random{unsigned(stagger)};
      std::vector<float> x[2], y[2];
      for (int c = 0; c < 2; ++c)
      {
        x[c].assign(std::size_t(Seconds * Rate), 0.0f);
        y[c].assign(x[c].size(), 0.0f);
      }
      for (int i = 0; i < test.length; ++i)
        for (int c = 0; c < 2; ++c)
          x[c][std::size_t(i)] = test.input(c, i, random);
      // The second input bus, which the frame function does not read, gets silence.
      std::vector<float> unused(x[0].size(), 0.0f);
      for (std::size_t at = 0; at < x[0].size(); at += 4096)
      {
        float* in[4] = {x[0].data() + at, x[1].data() + at, unused.data() + at, unused.data() + at};
        float* out[2] = {y[0].data() + at, y[1].data() + at};
        m.p.ProcessBasicPlugin(in, out, int(std::min<std::size_t>(4096, x[0].size() - at)));
      }
      // From the second second on the input has been silent for longer than a frame and the latency: per second
      // the loudest sample and the energy of both channels.
      std::vector<float> loudest;
      std::vector<double> energy;
      for (int second = 1; second < Seconds; ++second)
      {
        float l = 0.0f;
        double e = 0.0;
        for (int c = 0; c < 2; ++c)
          for (std::size_t i = std::size_t(second) * Rate; i < std::size_t(second + 1) * Rate; ++i)
          {
            l = std::max(l, std::fabs(y[c][i]));
            e += double(y[c][i]) * y[c][i];
          }
        loudest.push_back(l);
        energy.push_back(e);
      }
      std::string const what = std::string(test.name) + ", stagger " + std::to_string(stagger);
      EXPECT_GT(loudest.front(), 1e-4f) << what;
      for (std::size_t k = 1; k < loudest.size(); ++k)
      {
        // Room for the random draws of the smearing, as the conformance check gives.
        EXPECT_LE(loudest[k], 1.25f * loudest[k - 1]) << what << ", second " << k + 1;
        EXPECT_LE(energy[k], 1.05 * energy[k - 1]) << what << ", second " << k + 1;
      }
      EXPECT_LT(energy.back(), 0.9 * energy.front()) << what;
    }
}

// The transformer's frames run the FFT layer's tuned plans (their transforms are checked against numpy with the
// FFT's tests): the output differs from the plain plans' only by the transforms' rounding and what the engine carries
// of it from frame to frame (the peaks' measured frequencies advance the voice phases, and a peak at the noise floor
// may come or go), not in what it does.
TEST(MS_TransformerPlugin, TunedPlansChangeTheOutputOnlyByRounding)
{
  struct Case
  {
    char const* name;
    double pitch, shift;
  };
  std::vector<float> x(24000, 0.0f);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (double hz : {220.0, 1000.0, 3150.0})
      x[i] += float(0.2 * std::sin(2.0 * M_PI * hz * double(i) / 48000.0 + hz * 1e-3));
  for (Case c : {Case{"defaults", 0.0, 0.0}, Case{"pitch +7", 7.0, 0.0}, Case{"shift", 0.0, 0.35}})
  {
    SCOPED_TRACE(c.name);
    Module tuned, plain;
    EXPECT_TRUE(tuned.p.FFTProcessor.GetFFT().GetTunedPlans());
    plain.p.FFTProcessor.TunedPlans = false;
    plain.p.SetupBasicPlugin();
    EXPECT_FALSE(plain.p.FFTProcessor.GetFFT().UsesTunedPlans());
    for (Module* m : {&tuned, &plain})
    {
      Hold(m->p.PitchShift, c.pitch);
      Hold(m->p.FrequencyShift, c.shift);
    }
    std::vector<float> const a = RunAudio(tuned.p, x), b = RunAudio(plain.p, x);
    float peak = 0, difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
      peak = std::max(peak, std::fabs(b[i]));
      difference = std::max(difference, std::fabs(a[i] - b[i]));
    }
    EXPECT_GT(peak, 0.1f);
    // Measured 3e-7 of the peak at the defaults, 1.8e-5 with pitch +7, 1.4e-6 with the shift (a one-ulp nudge of every
    // seventh input sample moves the plain plans' output by 3e-7, 2.2e-6 and 1.4e-6).
    EXPECT_LE(difference, 5e-5f * peak) << difference / peak;
    if (tuned.p.FFTProcessor.GetFFT().UsesTunedPlans())
    {
      EXPECT_GT(difference, 0.0f) << "other plans, other bits";
    }
  }
}

// The frames keep their spectra in the transform's own layout, the synthesis gain applied by the frame function's
// final polar pass: bit for bit the packed path's output, on both channels, at a staggered start, with mid/side and
// with the engine's feedback (which must stay unscaled) and dry signal.
TEST(MS_TransformerPlugin, TransformLayoutGivesThePackedPathsBits)
{
  struct Case
  {
    char const* name;
    double pitch, dryWet, feedback;
    bool midSide;
    int stagger;
  };
  std::vector<float> x[2];
  for (int c = 0; c < 2; ++c)
  {
    x[c].resize(20000);
    for (std::size_t i = 0; i < x[c].size(); ++i)
      x[c][i] = float(0.3 * std::sin(2.0 * M_PI * (330.0 + 210.0 * c) * double(i) / 48000.0) +
                      0.05 * std::sin(double(i * i % 997)));
  }
  for (Case k : {Case{"defaults", 0.0, 1.0, 0.0, false, 0},
                 Case{"pitch, dry signal, feedback", 5.0, 0.6, 0.5, false, 3},
                 Case{"mid/side", -7.0, 1.0, 0.0, true, 1}})
  {
    SCOPED_TRACE(k.name);
    Module layout, packed;
    packed.p.FFTProcessor.SpectraInTransformLayout = false;
    for (Module* m : {&layout, &packed})
    {
      m->p.StaggerIndex = k.stagger;
      m->p.MidSide.SetState(k.midSide ? 1 : 0);
      Hold(m->p.PitchShift, k.pitch);
      Hold(m->p.DryWet, k.dryWet);
      Hold(m->p.Feedback, k.feedback);
      m->p.SetupBasicPlugin();
    }
    EXPECT_TRUE(layout.p.FFTProcessor.SpectraInTransformLayout);
    std::vector<float> y[2][2];
    for (int side = 0; side < 2; ++side)
    {
      Transformer& p = side == 0 ? layout.p : packed.p;
      std::vector<float> l = x[0], r = x[1];
      y[side][0].assign(l.size(), 0.0f);
      y[side][1].assign(l.size(), 0.0f);
      for (std::size_t at = 0; at < l.size(); at += 300)
      {
        int const m = int(std::min<std::size_t>(300, l.size() - at));
        float* in[2] = {l.data() + at, r.data() + at};
        float* out[2] = {y[side][0].data() + at, y[side][1].data() + at};
        p.ProcessBasicPlugin(in, out, m);
      }
    }
    // The layout's frames carry the inverse's gain themselves; the packed path's repacking applies it.
    EXPECT_NE(layout.p.FFTProcessor.HookOutputGain(), 1.0f);
    EXPECT_EQ(packed.p.FFTProcessor.HookOutputGain(), 1.0f);
    for (int c = 0; c < 2; ++c)
    {
      float peak = 0;
      for (float v : y[1][c])
        peak = std::max(peak, std::fabs(v));
      EXPECT_GT(peak, 0.05f) << c;
      EXPECT_EQ(std::memcmp(y[0][c].data(), y[1][c].data(), sizeof(float) * y[0][c].size()), 0) << c;
    }
  }
}
