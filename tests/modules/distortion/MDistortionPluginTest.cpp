// The distortion module: its parameters and texts, the change notification (gate, filters, styles), set-up, the
// wave shaper against scipy's Hermite spline, each stage of the chain against numpy references (the feedback
// stage with its in-loop filter, crusher, reducer, sample-and-hold, the style filters through scipy's lfilter, the
// gate's detector), the chain's edge cases, hostile samples, the voice path and no allocation per block.

#include "modules/distortion/MDistortionPlugin.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "modules/ModuleTestSupport.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
  using ModuleTest::Text;
  using Fixture = ModuleTest::Fixture<MDistortionPlugin, MDistortionPluginBasicInterface>;

  // Shorthand over the fixture's Hold, a template because the parameters have different types.
  // Tests that want a value to move within a block call SetEditedAndProcessing instead, which
  // leaves the previous value behind.
  template<class P>
  void Hold(P& p, double value)
  {
    Fixture::Hold(p, value);
  }

  /// The module set up at `rate` with `channels` channels, its change notification run.
  struct Module
  {
    // Must be declared before p: members are built in this order, and p is bound to the plugin
    // inside f.
    Fixture f;
    MDistortionPlugin& p;
    // Sample rate and block size have to be set before Setup, which sizes the delay lines and
    // computes the detector's weights from the rate.
    explicit Module(double rate = 48000.0, int channels = 2) : f(channels), p(f.plugin)
    {
      p.SampleRate = rate;
      p.HostMaxBlockSize = 512;
      Setup();
    }
    // Set-up comes first, since it marks the style filters for a rebuild that the notification
    // then carries out. It also builds the shapers and zeroes the block counter, so a test that
    // changes Harshness, Bias, Imperfection or the rate calls it again to have the change act at
    // once.
    void Setup()
    {
      p.SetupBasicPlugin();
      p.AnyChangeNotify();
    }
    /// Gate, amp simulator, destroyer and equalizer off.
    void Bare()
    {
      // -120 dB is the bottom of the threshold's range, where the notification clears GateEnabled.
      // At -119.9 dB the gate would already run.
      Hold(p.GateThreshold, -120.0);
      p.AmpSimulator.SetState(0);
      p.Destroyer.SetState(0);
      p.Equalizer.SetState(0);
      // The gate and the equalizer reach the signal path through the notification, so the settings
      // above need it before the next block.
      p.AnyChangeNotify();
    }
    /// The destroyer panel alone, every stage at 0 (reducer off).
    void DestroyerOnly()
    {
      Bare();
      p.Destroyer.SetState(1);
      for (auto* q : {&p.Devastator, &p.Fatalizer, &p.Annihilator, &p.Demolisher, &p.SampleHold, &p.Crusher})
        Hold(*q, 0.0);
      // The top of the range means off: the samples then pass bit for bit.
      Hold(p.Reducer, 20000.0);
    }
  };

  /// `channels` input and output channels of n samples.
  struct Buffers
  {
    // ch is the input and res the output. in and out point into these vectors, so they must not be
    // resized after construction, and a copy of the struct would still point at the vectors of the
    // original.
    std::vector<float> ch[2];
    std::vector<float> res[2];
    float* in[2] = {};
    float* out[2] = {};
    explicit Buffers(int n, float amplitude = 0.5f)
    {
      for (int c = 0; c < 2; ++c)
      {
        ch[c].resize(std::size_t(n));
        // 7 is a mark no test signal reaches, so an output the module left unwritten shows up.
        // EmptyBlockSideEffects relies on it.
        res[c].assign(std::size_t(n), 7.0f);
        // The channels differ in frequency and phase, so swapped channels are noticed, and the
        // offset of a tenth makes the signal asymmetric. The peak is 1.1 times the amplitude: 1.6
        // gives 1.76 and runs into the output clamp, 0.9 gives 0.99 and stays below it. Sample 0
        // of channel 0 is just the offset.
        for (int i = 0; i < n; ++i)
          ch[c][std::size_t(i)] =
              amplitude * std::sin(float(i) * (0.031f + 0.017f * float(c)) + float(c)) + 0.1f * amplitude;
        in[c] = ch[c].data();
        out[c] = res[c].data();
      }
    }
    std::vector<double> Input(int c) const { return {ch[c].begin(), ch[c].end()}; }
    /// Channels interleaved, in double.
    std::vector<double> Interleaved(std::vector<float> const* v) const
    {
      // Frame after frame: channel 0 then channel 1 of sample 0, then both of sample 1. This is
      // the order of the oracle commands that are told there are two channels.
      std::vector<double> r;
      for (std::size_t i = 0; i < v[0].size(); ++i)
        for (int c = 0; c < 2; ++c)
          r.push_back(v[c][i]);
      return r;
    }
  };

  // Runs one command of the Python script with two files of raw doubles, parameters first, and
  // reads raw doubles back. A failed run is recorded as a test failure and gives an empty vector,
  // so a caller should check the size before it indexes the result.
  std::vector<double> Oracle(char const* command, std::vector<double> const& params, std::vector<double> const& input)
  {
    EXPECT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
    MPythonOracle oracle("tests/modules/distortion/distortion_oracle.py");
    oracle.Argument(command).FileArgument(MOracleFormat::RawBytes(params)).FileArgument(MOracleFormat::RawBytes(input));
    if (!oracle.Run())
    {
      ADD_FAILURE() << oracle.Error();
      return {};
    }
    return MOracleFormat::FromRawBytes<double>(oracle.Output());
  }

  // The expected list may be longer than the actual one, as for the amp command, which appends its
  // final state. The ASSERT macros leave only this helper, so the calling test goes on after a
  // mismatch.
  void ExpectClose(std::vector<float> const& actual, std::vector<double> const& expected, double tolerance,
                   std::string const& what, std::size_t offset = 0)
  {
    ASSERT_GE(expected.size(), offset + actual.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
      ASSERT_NEAR(actual[i], expected[offset + i], tolerance) << what << " sample " << i;
  }

  // Decibels to an amplitude factor: 20 dB is 10, 5 dB about 1.778.
  double Db(double db)
  {
    return std::pow(10.0, db / 20.0);
  }
} // namespace

TEST(MDistortionPlugin, IdentityBusesAndStyles)
{
  Module m;
  MDistortionPlugin& p = m.p;
  EXPECT_EQ(Text(p.GetPluginID()), "MDistortion");
  EXPECT_EQ(Text(p.GetDescription()), "Distortion");
  EXPECT_EQ(p.InputBuses, 1);
  EXPECT_EQ(p.OutputBuses, 1);
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_NE(dynamic_cast<MDistortionPluginBasic*>(&p), nullptr);
  // The filters' ring; the default loop (no delayed path) adds a few samples.
  EXPECT_GE(p.GetTailSamples(), 6144);
  EXPECT_LE(p.GetTailSamples(), 6144 + 200);
  // With the amp simulator off there is no feedback loop to ring, so the tail is exactly the
  // filters' part.
  p.AmpSimulator.SetState(0);
  EXPECT_EQ(p.GetTailSamples(), 6144);
  // Up to 48 kHz the tail stays at 6144 samples; above, it grows with the rate to keep its 128 ms:
  // 12288 at 96 kHz and 24576 at 192 kHz. The rate is changed without a set-up, so the tail has to
  // follow SampleRate directly.
  for (double rate : {44100.0, 96000.0, 192000.0})
  {
    p.SampleRate = rate;
    EXPECT_EQ(p.GetTailSamples(), rate <= 48000.0 ? 6144 : int(6144 * rate / 48000.0)) << rate;
  }
  p.AmpSimulator.SetState(1);
  p.SampleRate = 48000.0;
  ASSERT_EQ(p.Style.GetParameterValueCount(), 15);
  char const* const names[] = {"Default", "Deep 1",         "Deep 2",         "Metal 1", "Metal 2",
                               "Metal 3", "Metal Bright 1", "Metal Bright 2", "Rock 1",  "Rock 2",
                               "Pop",     "Country",        "Alternative",    "Bass 1",  "Bass 2"};
  for (int k = 0; k < 15; ++k)
  {
    p.Style.Value.SetIndex(k);
    EXPECT_EQ(Text(p.Style.GetParameterValueText()), names[k]);
    // Default has no bands and leaves the sound alone. Deep 1, Metal 1 and Alternative have five,
    // the other styles six, so loops over StyleFilters must stop at the style's own count.
    int bands = MDistortionPlugin::DistortionCharacters[k].BandCount;
    EXPECT_EQ(bands, k == 0 ? 0 : (k == 1 || k == 3 || k == 12 ? 5 : 6)) << names[k];
  }
}

// Pins the parameter list as hosts and stored settings see it: order, names, IDs, flags, ranges
// and defaults. Changing any of these changes how existing automation or stored states are read.
TEST(MDistortionPlugin, TwentyEightParametersInHostOrder)
{
  Module m;
  MDistortionPlugin& p = m.p;
  struct Expect
  {
    MParameterWithGUI* parameter;
    char const* name;
    char const* id;
    // Whether the parameter carries MarkOwnerChanged. In the table the gate, the equalizer and the
    // amp settings other than Drive have it; Drive, the output gain, the main dry/wet and the
    // destroyer's entries do not.
    bool anyChange;
    bool fine;
    bool help;
  };
  // The row's position is the host index. The ID is the name used in stored states, and several
  // differ from the shown name: Harshness is stored as DistortionDepth and Devastator as
  // Destroyer3. Two rows are named Dry/Wet and are told apart by ID and by the panel prefix in the
  // host name.
  Expect const expects[] = {
      {&p.Depth, "Dry/Wet", "depth", false, false, true},
      {&p.OutputGain, "Output gain", "OutputGain", false, false, true},
      {&p.GateThreshold, "Gate threshold", "GateThreshold", true, true, true},
      {&p.AmpSimulator, "Amp simulator", "Distortion", true, false, true},
      {&p.Style, "Style", "Style", true, false, true},
      {&p.Drive, "Drive", "Drive", false, false, true},
      {&p.DistortionDryWet, "Dry/Wet", "DistortionDryWet", true, false, true},
      {&p.Color, "Color", "DistortionColor", true, true, true},
      {&p.Feedback, "Feedback", "DistortionFeedback", true, true, true},
      {&p.Character, "Character", "DistortionCharacter", true, false, true},
      {&p.Bias, "Bias", "DistortionBias", true, true, true},
      {&p.Harshness, "Harshness", "DistortionDepth", true, true, true},
      {&p.Imperfection, "Imperfection", "DistortionImperfection", true, false, true},
      {&p.Destroyer, "Destroyer", "Destroyer", false, false, true},
      {&p.Devastator, "Devastator", "Destroyer3", false, false, false},
      {&p.Fatalizer, "Fatalizer", "Destroyer4", false, false, false},
      {&p.Annihilator, "Annihilator", "Destroyer1", false, false, false},
      {&p.Demolisher, "Demolisher", "Destroyer2", false, false, false},
      {&p.Reducer, "Reducer", "Reducer", false, false, false},
      {&p.SampleHold, "S&H", "DestroyerSH", false, true, false},
      {&p.SampleHoldCharacter, "S&H character", "PDestroyerSHLength", false, false, false},
      {&p.Crusher, "Crusher", "CrusherDryWet", false, false, true},
      {&p.CrusherBits, "Crusher bits", "CrusherBits", false, false, true},
      {&p.Equalizer, "Equalizer", "EqEnabled", true, false, true},
      {&p.Bass, "Bass", "EqBass", true, true, false},
      {&p.Middle, "Middle", "EqMiddle", true, true, false},
      {&p.Presence, "Presence", "EqPresence", true, true, false},
      {&p.Treble, "Treble", "EqTreble", true, true, false},
  };
  // Fatal on purpose: with a different count the loop below would compare rows with the wrong
  // parameters or ask for one that does not exist.
  ASSERT_EQ(p.GetParameterCount(), 28);
  for (int i = 0; i < 28; ++i)
  {
    Expect const& e = expects[i];
    EXPECT_EQ(p.GetParameter(i), e.parameter) << e.name;
    // The table holds the short name, so BaseName is taken where it has text and Name otherwise.
    EXPECT_EQ(Text(e.parameter->BaseName.GetLength() ? e.parameter->BaseName : e.parameter->Name), e.name);
    EXPECT_EQ(Text(e.parameter->ID), e.id);
    EXPECT_EQ(e.parameter->HasFlag(MParameter::MarkOwnerChanged), e.anyChange) << e.name;
    EXPECT_EQ(e.parameter->HasFlag(0x01), e.fine) << e.name;
    EXPECT_TRUE(e.parameter->HasFlag(MParameter::Storable)) << e.name;
    EXPECT_EQ(Text(e.parameter->Help).find("<name>") != std::string::npos, e.help) << e.name;
  }
  // Host names: the panels open sections.
  p.InitializeParameters(0);
  // The main Dry/Wet has no prefix while the amp's one becomes "Amp simulator - Dry/Wet", which
  // keeps the two distinct in the host's list.
  std::vector<std::string> names;
  for (int i = 0; i < p.GetAutomationCount(); ++i)
    names.push_back(Text(p.GetAutomationName(i)));
  for (char const* name : {"Dry/Wet", "Amp simulator - Drive", "Amp simulator - Dry/Wet", "Destroyer - Crusher bits",
                           "Equalizer - Treble"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
        << name << " in " << ::testing::PrintToString(names);
  EXPECT_FALSE(p.OutputGain.HasFlag(0x80));
  EXPECT_TRUE(p.OutputGain.HasFlag(0x2000));
  EXPECT_FALSE(p.GateThreshold.HasFlag(0x80));
  EXPECT_EQ(p.DistortionDryWet.Options & 0x01, 0x01);

  // Defaults and ranges in the parameters' units.
  struct Range
  {
    char const* name;
    // The expected values come first; the lambda below fills the second row of fields from the
    // parameter itself.
    double value, minimum, maximum;
    double actual, actualMinimum, actualMaximum;
  };
  // A generic lambda, because the parameters are of different types that share only the interface
  // of Value.
  auto range = [](char const* name, double v, double lo, double hi, auto const& q)
  { return Range{name, v, lo, hi, q.Value.GetValue(), q.Value.GetMinimum(), q.Value.GetMaximum()}; };
  Range const ranges[] = {
      range("depth", 1, 0, 1, p.Depth),
      range("OutputGain", 0, -24, 24, p.OutputGain),
      range("GateThreshold", -70, -120, 0, p.GateThreshold),
      range("Drive", 30, -6, 48, p.Drive),
      range("DistortionDryWet", 1, 0, 1, p.DistortionDryWet),
      range("Color", 0.3, 0, 1, p.Color),
      range("Feedback", 0.8, 0, 1, p.Feedback),
      range("Character", 1, 0, 1, p.Character),
      range("Bias", 0, -1, 1, p.Bias),
      range("Harshness", 0.2, 0, 1, p.Harshness),
      range("Imperfection", 0.2, 0, 1, p.Imperfection),
      range("Devastator", 0, 0, 1, p.Devastator),
      range("Reducer", 20000, 20, 20000, p.Reducer),
      range("S&H", 0, 0, 1, p.SampleHold),
      range("S&H character", 0.1, 0, 1, p.SampleHoldCharacter),
      range("Crusher", 0, 0, 1, p.Crusher),
      range("CrusherBits", 2, 1, 5, p.CrusherBits),
      range("Bass", 3, -12, 12, p.Bass),
      range("Middle", -3, -12, 12, p.Middle),
      range("Presence", 3, -12, 12, p.Presence),
      range("Treble", 0, -12, 12, p.Treble),
  };
  for (Range const& r : ranges)
  {
    EXPECT_NEAR(r.actual, r.value, 1e-12) << r.name;
    EXPECT_EQ(r.actualMinimum, r.minimum) << r.name;
    EXPECT_EQ(r.actualMaximum, r.maximum) << r.name;
  }
  EXPECT_EQ(p.AmpSimulator.GetState(), 1);
  EXPECT_EQ(p.Destroyer.GetState(), 0);
  EXPECT_EQ(p.Equalizer.GetState(), 1);
  EXPECT_EQ(p.Style.Value.GetIndex(), 0);
  // The two off positions lie at opposite ends: the reducer is off at its maximum of 20000 Hz, the
  // gate at its minimum of -120 dB.
  EXPECT_EQ(Text(p.Reducer.GetParameterValueText()), "Off");
  EXPECT_EQ(Text(p.GateThreshold.GetParameterValueTextFrom01(0.0)), "Off");
  EXPECT_EQ(Text(p.Destroyer.Help).find("Destroyer panel") != std::string::npos, true);
  EXPECT_EQ(p.Destroyer.PresentationBytes[0], 0x7F);
  EXPECT_EQ(p.Destroyer.PresentationBytes[3], 0xFF);
  EXPECT_EQ(p.Equalizer.PresentationBytes[1], 0x7F);
  EXPECT_EQ(p.Equalizer.PresentationBytes[2], 0x1B);
  // The origin is given as a share of the range. Zero lies in the middle of Bias's -1 to 1. Drive
  // counts from the bottom of its range, not from 0 dB, which would be 6/54 or about 0.11, and the
  // reducer counts from its off end at the top.
  EXPECT_EQ(p.Bias.Value.GetOriginRatio(), 0.5);
  EXPECT_EQ(p.Drive.Value.GetOriginRatio(), 0.0);
  EXPECT_EQ(p.Reducer.Value.GetOriginRatio(), 1.0);
  // The reducer stores log10 of its frequency.
  EXPECT_NEAR(p.Reducer.TransformToStore(2000.0), 3.30103, 1e-5);
  // Exact equality is meant: a reducer stored as off has to come back as the very top of the
  // range, although a trip through log10 and back could round to just below it.
  EXPECT_EQ(p.Reducer.TransformFromStore(std::log10(20000.0)), 20000.0);
}

TEST(MDistortionPlugin, BiasTextsReadBackAsTheirValues)
{
  Module m;
  auto& bias = m.p.Bias;
  struct Case
  {
    double value;
    char const* text;
  };
  Case const cases[] = {{0.3, "30% (tube)"},     {-0.6, "-60% (extreme)"},   {0.2499, "25% (transistor)"},
                        {0.25, "25% (tube)"},    {-0.5, "-50% (extreme)"},   {0.0, "0% (transistor)"},
                        {1.0, "100% (extreme)"}, {-0.004, "0% (transistor)"}};
  for (Case const& c : cases)
  {
    // The same text has to come out of two routes: formatting a ratio as a host asks for it, and
    // the text of the value itself.
    double const ratio = bias.Value.ValueToRatio(c.value);
    EXPECT_EQ(Text(bias.GetParameterValueTextFrom01(ratio)), c.text) << c.value;
    bias.Value.SetValue(c.value);
    EXPECT_EQ(Text(bias.Value.GetText_()), c.text) << c.value;
  }
  // Every shown text reads back as the value it shows.
  for (char const* text : {"30% (tube)", "-60% (extreme)", "25% (tube)", "-50% (extreme)", "0% (transistor)"})
  {
    // Reading also has two routes, a parse to a ratio and a direct set, and both must cope with
    // the word after the number. "25% (transistor)" is absent from this list because it stands for
    // values just under 0.25, while 25% is read as 0.25 and would show as tube.
    double const ratio = bias.ParseParameterValueText(MStringT<60>(text));
    EXPECT_EQ(Text(bias.GetParameterValueTextFrom01(ratio)), text);
    EXPECT_TRUE(bias.Value.SetText_(MStringT<60>(text)));
    EXPECT_EQ(Text(bias.Value.GetText_()), text);
  }
  EXPECT_NEAR(bias.Value.RatioToValue(bias.ParseParameterValueText(MStringT<60>("30% (tube)"))), 0.3, 1e-12);
  EXPECT_NEAR(bias.Value.RatioToValue(bias.ParseParameterValueText(MStringT<60>("-60% (extreme)"))), -0.6, 1e-12);
}

// Checks what AnyChangeNotify derives from the parameters: the gate's curve, the pre-filters, the
// in-loop filter and the equalizer. The parameters alone do not change the filters, so each group
// of changes is followed by a notification.
TEST(MDistortionPlugin, ChangeNotificationSetsTheGateAndTheFilters)
{
  Module m(44100.0);
  MDistortionPlugin& p = m.p;
  Hold(p.GateThreshold, -120.0);
  p.AnyChangeNotify();
  EXPECT_FALSE(p.GateEnabled);
  Hold(p.GateThreshold, -119.9);
  p.AnyChangeNotify();
  ASSERT_TRUE(p.GateEnabled);
  ASSERT_EQ(p.GateProcessor.curve.GetCount(), 4);
  // The gate's foot lies 20 dB under the threshold, so -119.9 gives -139.9 dB, an amplitude near
  // 1e-7. The tolerances are that small because the values themselves are tiny.
  EXPECT_NEAR(p.GateProcessor.curve.GetPoint(1).x, Db(-139.9), 1e-18);
  EXPECT_NEAR(p.GateProcessor.curve.GetPoint(2).x, Db(-119.9), 1e-16);
  // At the threshold the curve's output equals its input, which is unity gain.
  EXPECT_NEAR(p.GateProcessor.curve.GetPoint(2).y, Db(-119.9), 1e-16);
  EXPECT_EQ(p.GateProcessor.curve.GetPoint(1).SmoothX1, 1.0);

  EXPECT_EQ(p.InputLowPass.Type, MFilterType::LowPass);
  EXPECT_DOUBLE_EQ(p.InputLowPass.Frequency, 15000.0);
  EXPECT_DOUBLE_EQ(p.InputLowPass.Q, 0.7);
  // Color sets one corner frequency for two filters, the high-pass before the stage and the one
  // inside the feedback loop. Its ends are 20 Hz and 1020 Hz, and both filters must move together.
  Hold(p.Color, 0.0);
  p.AnyChangeNotify();
  EXPECT_DOUBLE_EQ(p.ColorHighPass.Frequency, 20.0);
  EXPECT_DOUBLE_EQ(p.FeedbackHighPass.Frequency, 20.0);
  EXPECT_EQ(p.FeedbackHighPass.Type, MFilterType::HighPass);
  Hold(p.Color, 1.0);
  p.AnyChangeNotify();
  EXPECT_DOUBLE_EQ(p.ColorHighPass.Frequency, 1020.0);
  EXPECT_DOUBLE_EQ(p.FeedbackHighPass.Frequency, 1020.0);

  // The equalizer from its four knobs.
  Hold(p.Bass, 6.0);
  Hold(p.Middle, 2.0);
  Hold(p.Presence, -4.0);
  Hold(p.Treble, 12.0);
  p.AnyChangeNotify();
  struct Tone
  {
    MFilterType::Enum type;
    double frequency, gain, q;
  };
  // Four knobs steer six filters. The last two, a high-pass and a low-pass, have fixed corners
  // here, and their gain of 0 is a filler, since gains are compared only for the types that have
  // one.
  Tone const tones[6] = {{MFilterType::LowShelf, 200, 6, 0.7}, {MFilterType::Peak, 750, -4, 1},
                         {MFilterType::Peak, 2500, -4, 0.6},   {MFilterType::HighShelf, 4000, -9, 0.9},
                         {MFilterType::HighPass, 50, 0, 0.7},  {MFilterType::LowPass, 10000, 0, 1}};
  for (int k = 0; k < 6; ++k)
  {
    EXPECT_EQ(p.ToneFilters[k].Type, tones[k].type) << k;
    EXPECT_NEAR(p.ToneFilters[k].Frequency, tones[k].frequency, 1e-9) << k;
    EXPECT_DOUBLE_EQ(p.ToneFilters[k].Q, tones[k].q) << k;
    if (MFilterType::HasGain(tones[k].type))
    {
      EXPECT_DOUBLE_EQ(p.ToneFilters[k].Gain, tones[k].gain) << k;
    }
  }

  Module low(22050.0);
  // The 15 kHz corner is limited to 0.499 times the sample rate, just under half of it: 22050 ×
  // 0.499 = 11002.95. At 44.1 kHz the limit is 22005.9, so the full 15 kHz applied above.
  EXPECT_NEAR(low.p.InputLowPass.Frequency, 11002.95, 1e-9);
}

// Designing up to six filters is work the notification should skip while the style is unchanged,
// yet a new sample rate makes the old designs wrong. CurrentStyle remembers what was built, and a
// set-up forces the next build.
TEST(MDistortionPlugin, StylesRebuildOnlyOnAChangeOrAfterASetUp)
{
  Module m;
  MDistortionPlugin& p = m.p;
  EXPECT_EQ(p.CurrentStyle, 0);
  EXPECT_EQ(p.StyleBandCount, 0);
  EXPECT_EQ(p.StyleGain, 1.0f);
  p.Style.Value.SetIndex(1);
  p.AnyChangeNotify();
  EXPECT_EQ(p.StyleBandCount, 5);
  EXPECT_EQ(p.StyleGain, float(Db(5.0)));
  // The table stores each band's frequency as log10, so the filter's frequency is ten to that
  // power, about 6417.68 Hz for the first band.
  auto const& row = MDistortionPlugin::DistortionCharacters[1];
  for (int b = 0; b < 5; ++b)
  {
    EXPECT_EQ(p.StyleFilters[b].Type, row.Bands[b].Type) << b;
    EXPECT_NEAR(p.StyleFilters[b].Frequency, std::pow(10.0, row.Bands[b].Log10Frequency), 1e-9) << b;
    EXPECT_DOUBLE_EQ(p.StyleFilters[b].Gain, row.Bands[b].Gain) << b;
    EXPECT_DOUBLE_EQ(p.StyleFilters[b].Q, row.Bands[b].Q) << b;
  }
  EXPECT_NEAR(p.StyleFilters[0].Frequency, 6417.68, 0.01);
  // The same style again leaves the filters alone (a marked design stays) ...
  p.StyleFilters[0].Frequency = -1.0;
  // The -1 written above is a mark: it would be overwritten if this notification designed the
  // filters again.
  p.AnyChangeNotify();
  EXPECT_EQ(p.StyleFilters[0].Frequency, -1.0);
  // ... a set-up always rebuilds at the next notification, for its new rate.
  p.SampleRate = 96000.0;
  m.Setup();
  EXPECT_NEAR(p.StyleFilters[0].Frequency, 6417.68, 0.01);
  EXPECT_EQ(p.StyleFilters[0].SampleRate, 96000.0);
  p.Style.Value.SetIndex(0);
  p.AnyChangeNotify();
  EXPECT_EQ(p.StyleBandCount, 0);
  EXPECT_EQ(p.StyleGain, 1.0f);
  // An index outside the table never reaches the lookup.
  p.Style.Value.SetIndex(40);
  p.AnyChangeNotify();
  // The test asks only that the chosen row lies in the table's 0 to 14, not which style an index
  // of 40 falls back to.
  EXPECT_GE(p.CurrentStyle, 0);
  EXPECT_LE(p.CurrentStyle, 14);
}

// After the reported tail of silence the output is silent (below 1e-7), the feedback loop's ring included: slow
// loops through the 10 ms delay, with the signed square root lifting what is left, at 44.1 and 192 kHz, up to the
// loop gain that is still reported finite. A loop that rings for seconds or sustains itself reports an endless tail.
TEST(MDistortionPlugin, TheTailCoversTheFeedbackLoopsRing)
{
  struct Case
  {
    double character, feedback, harshness, bias, imperfection, devastator, rate;
    // When true the tail must be reported as -1, which stands for endless, and nothing is played.
    bool endless;
  } const cases[] = {{0.0, 1.0, 0.2, 0.0, 0.2, 0.0, 44100.0, false},  {0.0, 1.0, 0.2, 0.0, 0.2, 1.0, 44100.0, false},
                     {0.2, 0.9, 0.0, 0.5, 0.5, 0.7, 44100.0, false},  {0.0, 1.0, 0.1, -0.4, 0.5, 1.0, 192000.0, false},
                     {0.0, 1.0, 0.15, 1.0, 0.5, 1.0, 44100.0, false}, {0.0, 1.0, 0.1, -0.6, 0.9, 1.0, 192000.0, true},
                     {1.0, 1.0, 0.0, 1.0, 1.0, 0.0, 48000.0, true}};
  for (Case const& c : cases)
  {
    Module m(c.rate);
    MDistortionPlugin& p = m.p;
    // With the gate running, the silence could come from the gate and hide a loop that still
    // rings.
    Hold(p.GateThreshold, -120.0);
    Hold(p.Character, c.character);
    Hold(p.Feedback, c.feedback);
    Hold(p.Harshness, c.harshness);
    Hold(p.Bias, c.bias);
    Hold(p.Imperfection, c.imperfection);
    // Devastator works only with this panel on. Its signed square root is the hard case for the
    // tail: for an output below 1e-7 at full amount, what reaches it must be below 1e-14.
    p.Destroyer.SetState(1);
    Hold(p.Devastator, c.devastator);
    // Needed after the settings because the shapers are built in set-up. Otherwise the first 256
    // blocks would play with the default Harshness, Bias and Imperfection.
    m.Setup();
    int const tail = p.GetTailSamples();
    std::string const what = std::to_string(c.character) + " " + std::to_string(c.bias) + " at " +
                             std::to_string(c.rate) + " Hz, tail " + std::to_string(tail);
    if (c.endless)
    {
      EXPECT_EQ(tail, -1) << what;
      // A loop can count as endless before its gain reaches 1. At 0.96 per pass through the 10 ms
      // delay, falling to 1e-7 takes about 395 passes, close to 4 seconds.
      EXPECT_GE(p.FeedbackLoopGain(), 0.96) << what;
      continue;
    }
    ASSERT_GT(tail, int(6144 * std::max(1.0, c.rate / 48000.0))) << what << ": the delayed path adds its ring";
    int const n = 512;
    Buffers b(n);
    std::mt19937 random(4);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    // 40 blocks are 20480 samples of noise, enough to go through the 441-sample delay at 44.1 kHz
    // about 46 times and the 1920-sample delay at 192 kHz ten times, so the loop is well filled
    // before the silence.
    for (int k = 0; k < 40; ++k)
    {
      for (int ch = 0; ch < 2; ++ch)
        for (float& v : b.ch[ch])
          v = noise(random);
      p.ProcessBasicPlugin(b.in, b.out, n);
    }
    for (int ch = 0; ch < 2; ++ch)
      std::fill(b.ch[ch].begin(), b.ch[ch].end(), 0.0f);
    // Plays whole blocks until more than the reported tail has passed: a tail of 7000 takes 14
    // blocks or 7168 samples. The loudest sample is taken only from the two blocks after that.
    for (int played = 0; played <= tail; played += n)
      p.ProcessBasicPlugin(b.in, b.out, n);
    float loudest = 0.0f;
    for (int k = 0; k < 2; ++k)
    {
      p.ProcessBasicPlugin(b.in, b.out, n);
      for (int ch = 0; ch < 2; ++ch)
        for (float v : b.res[ch])
          loudest = std::max(loudest, std::fabs(v));
    }
    EXPECT_LT(loudest, 1e-7f) << what;
  }
  // Bias 1, Harshness 0, Imperfection 1, Feedback 1: the loop's gain passes 1 at the drift's extremes.
  Module m;
  MDistortionPlugin& p = m.p;
  Hold(p.Bias, 1.0);
  Hold(p.Harshness, 0.0);
  Hold(p.Imperfection, 1.0);
  Hold(p.Feedback, 1.0);
  // Neither a set-up nor a notification runs after the four changes, so the loop gain and the tail
  // must be worked out from the parameters' current values.
  EXPECT_GE(p.FeedbackLoopGain(), 1.0);
  EXPECT_EQ(p.GetTailSamples(), -1);
}

// Set-up turns the rate into detector weights and sizes the per-channel state of the module's own
// voice, the record the block path plays from.
TEST(MDistortionPlugin, SetUpSizesTheVoiceAndSetsTheGateDetector)
{
  for (double rate : {44100.0, 48000.0, 96000.0})
  {
    Module m(rate);
    MDistortionPlugin& p = m.p;
    // The weights are one-pole factors exp(-1 / (time × rate)): 0.1 ms for the power average, 1 ms
    // for a rising level and 20 ms for a falling one. The input weight is one minus the feedback
    // weight, so a steady input is averaged to its own value.
    EXPECT_DOUBLE_EQ(p.GateProcessor.feedbackWeight, std::exp(-10000.0 / rate));
    EXPECT_DOUBLE_EQ(p.GateProcessor.inputWeight, 1.0 - std::exp(-10000.0 / rate));
    EXPECT_DOUBLE_EQ(p.GateProcessor.rising, std::exp(-1000.0 / rate));
    EXPECT_DOUBLE_EQ(p.GateProcessor.falling, std::exp(-50.0 / rate));
    EXPECT_EQ(p.GateProcessor.holdFactor, 0.0);
    auto& v = p.OwnVoice;
    ASSERT_EQ(v.Shapers.size(), 2u);
    ASSERT_EQ(v.FeedbackDelays.size(), 2u);
    // Ten milliseconds cut to whole samples: 441 at 44.1 kHz, 480 at 48 kHz, 960 at 96 kHz.
    EXPECT_EQ(v.FeedbackDelays[0].GetCount(), int(std::trunc(rate * 0.01)));
    EXPECT_EQ(v.Reducers.size(), 2u);
    EXPECT_EQ(v.ToneStates[5].size(), 2u);
    EXPECT_EQ(v.BlockCounter, 0);
    // Set-up already takes one drift step, so the phases start at one increment and not at zero.
    // Later blocks that move the drift add the same amount.
    EXPECT_DOUBLE_EQ(v.DriftPhase1, 25.6 / rate);
    EXPECT_DOUBLE_EQ(v.DriftPhase2, 19.692307692307693 / rate);
    // Channel c's shaper from the drift sines at phase + c.
    for (int c = 0; c < 2; ++c)
    {
      // The arguments are the default Harshness, Bias and Imperfection and two drift sines. Adding
      // the channel number shifts the sine's phase by one radian per channel, so left and right
      // get slightly different curves.
      MDistortionPlugin::DistortionShaper s;
      s.Initialize(0.2, 0.0, 0.2, std::sin(v.DriftPhase1 + c), std::sin(v.DriftPhase2 + c));
      for (int k = 0; k < 8; ++k)
        EXPECT_EQ(v.Shapers[std::size_t(c)].Segments[k].a1, s.Segments[k].a1) << c << " " << k;
    }
    EXPECT_NE(v.Shapers[0].Segments[4].a1, v.Shapers[1].Segments[4].a1);
  }
  // One channel: lists of one; a second set-up shrinks them.
  Module m;
  // The lists have to follow the channel count down as well as up, since each entry belongs to one
  // channel.
  m.p.BaseChannelCount = 1;
  m.Setup();
  EXPECT_EQ(m.p.OwnVoice.FeedbackDelays.size(), 1u);
  EXPECT_EQ(m.p.OwnVoice.HeldValues.size(), 1u);
}

// The shaper is a piecewise cubic through points that depend on Harshness, Bias, Imperfection and
// two drift values. Comparing it with an independent spline checks the coefficients and the choice
// of segment together.
TEST(MDistortionPlugin, ShaperMatchesScipysHermiteSpline)
{
  std::mt19937 random(89);
  std::uniform_real_distribution<double> unit(0.0, 1.0), bipolar(-1.0, 1.0);
  std::vector<double> xs;
  // 601 points from -3 to 3 in steps of 0.01, so the end segments beyond ±1 are covered as well as
  // the inner ones.
  for (int k = 0; k <= 600; ++k)
    xs.push_back(-3.0 + 6.0 * k / 600.0);
  for (int trial = 0; trial < 6; ++trial)
  {
    // The trials build up: the first has every setting at 0 and must be the identity, the second
    // has only a random Harshness, and the rest vary all three settings. The drift values are
    // random from the start, which shows that they have no effect at Imperfection 0.
    double const h = trial == 0 ? 0.0 : unit(random);
    double const b = trial == 0 ? 0.0 : (trial == 1 ? 0.0 : bipolar(random));
    double const i = trial < 2 ? 0.0 : unit(random);
    double const d1 = bipolar(random), d2 = bipolar(random);
    MDistortionPlugin::DistortionShaper s;
    s.Initialize(h, b, i, d1, d2);
    std::vector<double> const expected = Oracle("shaper", {h, b, i, d1, d2}, xs);
    ASSERT_EQ(expected.size(), xs.size());
    // The tolerance grows with the expected value, because outside ±1 the curve can reach large
    // values where a fixed 1e-12 would be below rounding.
    for (std::size_t k = 0; k < xs.size(); ++k)
      ASSERT_NEAR(s.Get(xs[k]), expected[k], 1e-12 * (1 + std::fabs(expected[k])))
          << "h " << h << " b " << b << " i " << i << " x " << xs[k];
    if (trial == 0)
    {
      for (double x : xs)
        ASSERT_NEAR(s.Get(x), x, 1e-12) << "identity at harshness 0 and bias 0";
    }
  }
  // Segments: below -1, the six thirds, from 1; NaN takes the first.
  int const segments[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 7};
  // The borders count: -1 itself still belongs to segment 0, while 1 already belongs to segment 7.
  // Between them each segment is a third wide, so -0.5, between -2/3 and -1/3, falls in segment 2.
  double const inputs[] = {-5.0, -1.0, -0.9, -0.5, -0.1, 0.1, 0.5, 0.9, 1.0, 5.0};
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(MDistortionPlugin::DistortionShaper::SegmentOf(inputs[k]), segments[k]) << inputs[k];
  // Every comparison with NaN is false, so the lookup has to end in a valid index by its form;
  // converting NaN to an integer would be undefined.
  EXPECT_EQ(MDistortionPlugin::DistortionShaper::SegmentOf(std::nan("")), 0);
}

// All panels off and the gate off: clamp, output gain with the style's gain, then dry/wet.
TEST(MDistortionPlugin, AllPanelsOffClampsAndMixes)
{
  int const n = 256;
  Module m;
  m.Bare();
  MDistortionPlugin& p = m.p;
  Hold(p.OutputGain, -6.0);
  Hold(p.Depth, 0.25);
  // Amplitude 1.6 peaks at 1.76, so the clamp takes part.
  Buffers b(n, 1.6f);
  p.ProcessBasicPlugin(b.in, b.out, n);
  // 0.11512925464970228 is ln(10)/20, so this is -6 dB, about 0.501.
  double const g = std::exp(-6.0 * 0.11512925464970228);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
    {
      double const x = b.ch[c][std::size_t(i)];
      double const wet = std::clamp(x, -1.0, 1.0) * g;
      // Only the wet part is clamped. An input of 1.76 gives 1 × 0.501 × 0.25 + 1.76 × 0.75, about
      // 1.445, so the output may exceed 1.
      ASSERT_NEAR(b.res[c][std::size_t(i)], wet * 0.25 + x * 0.75, 1e-6) << c << " " << i;
    }
  // The same buffers in and out keep the dry signal.
  Buffers shared(n, 1.6f);
  // With output and input in one buffer the wet result overwrites the input, so the module has to
  // keep a copy of the dry signal before the mix.
  shared.out[0] = shared.in[0];
  shared.out[1] = shared.in[1];
  p.ProcessBasicPlugin(shared.in, shared.out, n);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(shared.ch[c][std::size_t(i)], b.res[c][std::size_t(i)], 1e-7) << c << " " << i;
  // A style's gain applies even with the amp simulator off.
  p.Style.Value.SetIndex(1);
  p.AnyChangeNotify();
  // Full depth removes the dry part, so the gains can be read directly: -6 dB and the style's +5
  // dB make -1 dB, about 0.891. The amplitude of 0.5 stays below the clamp.
  Hold(p.Depth, 1.0);
  Buffers styled(n, 0.5f);
  p.ProcessBasicPlugin(styled.in, styled.out, n);
  EXPECT_NEAR(styled.res[0][10], styled.ch[0][10] * g * Db(5.0), 1e-6);
}

// The feedback stage against numpy: open loop (Feedback 0) through scipy's lfilter with the exported in-loop
// coefficients, and the closed loop with fed-back and delayed values.
TEST(MDistortionPlugin, FeedbackStageMatchesNumPy)
{
  int const n = 1024;
  for (double feedback : {0.0, 0.8})
  {
    Module m;
    MDistortionPlugin& p = m.p;
    m.Bare();
    p.AmpSimulator.SetState(1);
    Hold(p.Drive, -6.0);
    Hold(p.Feedback, feedback);
    Hold(p.Character, 0.4);
    Hold(p.Harshness, 0.7);
    Hold(p.Bias, -0.3);
    Hold(p.Imperfection, 0.5);
    Hold(p.Color, 0.6);
    Hold(p.DistortionDryWet, 0.9);
    // Rebuilds the shapers from the settings above. It has to run before the filters are
    // overwritten, because its notification designs them again.
    m.Setup();
    // The two pre-filters made transparent, so the stage's input is the driven input.
    for (MFilter* f : {&p.ColorHighPass, &p.InputLowPass})
    {
      // B0 = 1 with the other coefficients at 0 passes the signal unchanged.
      f->B0 = 1.0;
      f->B1 = f->B2 = f->A1 = f->A2 = 0.0;
      f->Changed = true;
    }
    Buffers b(n, 0.2f);
    p.ProcessBasicPlugin(b.in, b.out, n);
    // The amp stage has a fixed factor of 14 on top of Drive, so -6 dB still drives the signal by
    // about 7.02.
    double const drive = std::exp(-6.0 * 0.11512925464970228) * 14.0;
    // The loop's gain falls with Character and Harshness and rises with the square root of
    // Feedback. For Feedback 0.8 it is 0.88 × 0.59 × 0.894, about 0.464; for 0 it is 0, the open
    // loop.
    double const g = (1 - 0.4 * 0.3) * (0.8 - 0.3 * 0.7) * std::sqrt(feedback);
    MFilter const& f = p.FeedbackHighPass;
    // The voice is read after the block, yet its drift phases are still those of set-up, because
    // they first move in block 257.
    auto const& v = p.OwnVoice;
    int const length = v.FeedbackDelays[0].GetCount();
    for (int c = 0; c < 2; ++c)
    {
      std::vector<double> x;
      // The conversion to float and back copies the precision in which the driven signal reaches
      // the stage.
      for (float s : b.ch[c])
        x.push_back(double(float(double(s) * drive)));
      // Character splits the loop gain: 0.4 of it feeds back directly and the remaining 0.6
      // through the delay line. With Character 1 nothing goes through the delay.
      std::vector<double> const r = Oracle("amp",
                                           {0.7, -0.3, 0.5, std::sin(v.DriftPhase1 + c), std::sin(v.DriftPhase2 + c),
                                            0.4 * g, g - 0.4 * g, f.B0, f.B1, f.B2, f.A1, f.A2, double(length), 0.9},
                                           x);
      // The result holds n output samples, then the final fed-back value, then the delay line:
      // 1024 + 1 + 480 = 1505 numbers.
      ASSERT_EQ(r.size(), std::size_t(n + 1 + length));
      std::vector<double> expected(r.begin(), r.begin() + n);
      // With the amp simulator on, the clamped output is halved.
      for (double& e : expected)
        e = std::clamp(e, -1.0, 1.0) * 0.5;
      ExpectClose(b.res[c], expected, 2e-5, "feedback " + std::to_string(feedback));
      EXPECT_NEAR(v.FeedbackValues[std::size_t(c)], r[std::size_t(n)], 1e-6);
      // A copy, because the voice is read-only here and EnsureBeginning rearranges the line so
      // that index 0 matches the start of the oracle's delay.
      MDistortionPlugin::MFeedbackDelay delay = v.FeedbackDelays[std::size_t(c)];
      delay.EnsureBeginning();
      for (int k = 0; k < length; ++k)
        ASSERT_NEAR(delay.GetBuffer()[k], r[std::size_t(n + 1 + k)], 1e-6) << k;
      if (feedback == 0.0)
      {
        // Open loop: the fed-back value is the in-loop filter over the shaper's output, as lfilter gives it.
        std::vector<double> shaped(r.begin(), r.begin() + n);
        // Undoes the stage's own mix: the output is 0.9 × shaped + 0.1 × input, so the shaped
        // signal follows from the two.
        for (std::size_t k = 0; k < shaped.size(); ++k)
          shaped[k] = (shaped[k] - x[k] * 0.1) / 0.9;
        std::vector<double> const y = Oracle("lfilter", {f.B0, f.B1, f.B2, f.A1, f.A2}, shaped);
        EXPECT_NEAR(v.FeedbackValues[std::size_t(c)], std::clamp(y.back(), -1000.0, 1000.0), 1e-7);
      }
    }
  }
}

// The amp's own dry/wet held at 0 leaves the stage out, its state included; the output is then halved.
TEST(MDistortionPlugin, AmpDryWetZeroFreezesTheFeedbackState)
{
  int const n = 512;
  Module m;
  MDistortionPlugin& p = m.p;
  m.Bare();
  p.AmpSimulator.SetState(1);
  Hold(p.DistortionDryWet, 0.0);
  Hold(p.Drive, -6.0);
  m.Setup();
  // 0.05 × 1.1 × 7.02 is about 0.39, so the clamp stays out of the comparison.
  Buffers b(n, 0.05f);
  p.ProcessBasicPlugin(b.in, b.out, n);
  // Any run of the stage on this signal would leave a fed-back value other than 0, so exact zeros
  // here and in the delay line show that it was skipped.
  EXPECT_EQ(p.OwnVoice.FeedbackValues[0], 0.0);
  for (int k = 0; k < p.OwnVoice.FeedbackDelays[0].GetCount(); ++k)
    ASSERT_EQ(p.OwnVoice.FeedbackDelays[0].GetBuffer()[k], 0.0f);
  // Out = 0.5 × the two pre-filters over the driven input (scipy's lfilter with their coefficients).
  double const drive = std::exp(-6.0 * 0.11512925464970228) * 14.0;
  std::vector<double> x;
  for (float s : b.ch[0])
    x.push_back(double(s) * drive);
  // Unlike the stage itself, both pre-filters run even when the amp's mix is 0, so the expected
  // signal passes through them as two sections in this order.
  MFilter const& hp = p.ColorHighPass;
  MFilter const& lp = p.InputLowPass;
  std::vector<double> expected =
      Oracle("lfilter", {hp.B0, hp.B1, hp.B2, hp.A1, hp.A2, lp.B0, lp.B1, lp.B2, lp.A1, lp.A2}, x);
  for (double& e : expected)
    e = std::clamp(e, -1.0, 1.0) * 0.5;
  ExpectClose(b.res[0], expected, 1e-5, "amp dry/wet 0");
}

// The curves work sample by sample and hold no state, so a constant input of eight samples must
// give the same value everywhere, whichever index is read.
TEST(MDistortionPlugin, DestroyerCurvesAtFullAmount)
{
  struct Case
  {
    char const* name;
    // A pointer to member lets a table row name the one amount to raise; the other stages stay at
    // 0 from DestroyerOnly.
    MDistortionPlugin::MPercentRough MDistortionPlugin::*amount;
    float in, out;
  };
  // The expected values follow from the curves. Annihilator is x - 4x³/27: 1.5 gives 1.5 - 0.5 = 1
  // and 3 gives 3 - 4 = -1, so it folds back. Devastator is the square root with the sign kept,
  // Fatalizer the square with the sign lost, Demolisher sin(πx/2).
  Case const cases[] = {
      {"annihilator 1.5", &MDistortionPlugin::Annihilator, 1.5f, 1.0f},
      {"annihilator 3", &MDistortionPlugin::Annihilator, 3.0f, -1.0f},
      {"annihilator 0.6", &MDistortionPlugin::Annihilator, 0.6f, 0.6f - 4.0f * 0.216f / 27.0f},
      {"devastator 0.25", &MDistortionPlugin::Devastator, 0.25f, 0.5f},
      {"devastator -0.25", &MDistortionPlugin::Devastator, -0.25f, -0.5f},
      {"fatalizer -0.5", &MDistortionPlugin::Fatalizer, -0.5f, 0.25f},
      {"demolisher 0.5", &MDistortionPlugin::Demolisher, 0.5f, float(std::sin(0.5 * 1.5707963267948966))},
      {"demolisher -1", &MDistortionPlugin::Demolisher, -1.0f, -1.0f},
  };
  for (Case const& c : cases)
  {
    Module m;
    m.DestroyerOnly();
    Hold(m.p.*c.amount, 1.0);
    std::vector<float> l(8, c.in), r(8, c.in), ol(8), orr(8);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    m.p.ProcessBasicPlugin(in, out, 8);
    EXPECT_NEAR(ol[3], c.out, 1e-6) << c.name;
    EXPECT_NEAR(orr[7], c.out, 1e-6) << c.name;
  }
}

// The crusher against numpy's round (halves to even), whole and fractional bits, at full and partial amounts.
TEST(MDistortionPlugin, CrusherMatchesNumPysRounding)
{
  {
    Module m;
    m.DestroyerOnly();
    Hold(m.p.Crusher, 1.0);
    Hold(m.p.CrusherBits, 1.0);
    // One bit gives steps of 1/2, from rounding x × 2. 0.25 becomes 0.5 and rounds to 0, 0.75
    // becomes 1.5 and rounds to 2, which is 1.0, and 0.3 becomes 0.6 and ends at 0.5. Rounding
    // halves away from zero would turn 0.25 into 0.5.
    std::vector<float> l = {0.25f, 0.75f, -0.25f, -0.75f, 1.0f, 0.2f, 0.3f, -1.0f}, r = l, ol(8), orr(8);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    m.p.ProcessBasicPlugin(in, out, 8);
    float const expected[] = {0.0f, 1.0f, -0.0f, -1.0f, 1.0f, 0.0f, 0.5f, -1.0f};
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(ol[std::size_t(i)], expected[i]) << i;
  }
  int const n = 512;
  // Fractional bits give a scale that is no whole number: 2.37 bits are about 5.17 steps per unit,
  // so full scale does not fall on a step.
  for (double bits : {1.0, 2.37, 3.5, 5.0})
    for (double amount : {1.0, 0.6})
    {
      Module m;
      m.DestroyerOnly();
      Hold(m.p.Crusher, amount);
      Hold(m.p.CrusherBits, bits);
      Buffers b(n, 0.9f);
      m.p.ProcessBasicPlugin(b.in, b.out, n);
      // Sample by sample without state: both channels in one call.
      std::vector<double> const r = Oracle("crusher", {bits, amount}, b.Interleaved(b.ch));
      std::vector<double> const actual = b.Interleaved(b.res);
      ASSERT_EQ(r.size(), actual.size());
      for (std::size_t k = 0; k < r.size(); ++k)
        ASSERT_NEAR(actual[k], r[k], 1e-6) << "bits " << bits << " amount " << amount << " " << k;
    }
}

// The reducer takes a new sample whenever its phase has advanced by 1 and draws straight lines
// between the samples taken. Its step is the reducer frequency over the sample rate.
TEST(MDistortionPlugin, ReducerMatchesNumPy)
{
  int const n = 600;
  double const rate = 48000.0;
  for (double reducer : {20000.0, 12000.0, 3000.0, 777.0})
  {
    Module m(rate);
    m.DestroyerOnly();
    Hold(m.p.Reducer, reducer);
    Buffers b(n, 0.8f);
    m.p.ProcessBasicPlugin(b.in, b.out, n);
    if (reducer >= 19999.9999999999)
    {
      // Off must mean untouched, hence exact equality, and a step of 0 is how the state records
      // it.
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(b.res[0][std::size_t(i)], b.ch[0][std::size_t(i)]) << "off " << i;
      EXPECT_EQ(m.p.OwnVoice.Reducers[0].Step, 0.0f);
      continue;
    }
    for (int c = 0; c < 2; ++c)
      ExpectClose(b.res[c], Oracle("reducer", {double(float(reducer / rate))}, b.Input(c)), 1e-7,
                  "reducer " + std::to_string(reducer));
    if (reducer == 12000.0)
    {
      // sr/4: a new sample every fourth sample, linear steps between.
      EXPECT_EQ(m.p.OwnVoice.Reducers[0].Step, 0.25f);
      // The output runs four samples behind. Sample 8 shows the input of sample 4, sample 12 that
      // of sample 8, and sample 9 lies a quarter of the way between the two. The first line starts
      // from 0, which is what sample 4 still shows.
      EXPECT_EQ(b.res[0][4], 0.0f);
      EXPECT_EQ(b.res[0][8], b.ch[0][4]);
      EXPECT_EQ(b.res[0][12], b.ch[0][8]);
      EXPECT_EQ(b.res[0][9], b.ch[0][4] + (b.ch[0][8] - b.ch[0][4]) * 0.25f);
    }
  }
  // At or above the sample rate nothing is reduced.
  Module m(16000.0);
  m.DestroyerOnly();
  // 18000 / 16000 is 1.125 steps per sample, so there is a new value for every output sample and
  // nothing to interpolate.
  Hold(m.p.Reducer, 18000.0);
  Buffers b(64, 0.8f);
  m.p.ProcessBasicPlugin(b.in, b.out, 64);
  EXPECT_EQ(b.res[1][33], b.ch[1][33]);
}

// Sample-and-hold takes one sample, repeats it for a number of samples set by its character, then
// takes the next. The hold is counted once for both channels, so they capture together.
TEST(MDistortionPlugin, SampleAndHoldMatchesNumPy)
{
  int const n = 700;
  for (double character : {0.0, 1.0, 0.37})
    for (double amount : {1.0, 0.55})
    {
      Module m(48000.0);
      m.DestroyerOnly();
      Hold(m.p.SampleHold, amount);
      Hold(m.p.SampleHoldCharacter, character);
      Buffers b(n, 0.8f);
      m.p.ProcessBasicPlugin(b.in, b.out, n);
      // Character 1 is one millisecond: 48 samples at 48 kHz. 0.37 gives 17.76 and rounds to 18,
      // and 0 gives no hold at all.
      int const length = int(std::nearbyint(character * 0.001 * 48000.0));
      std::vector<double> const r = Oracle("hold", {double(length), amount, 2.0}, b.Interleaved(b.ch));
      std::vector<double> const actual = b.Interleaved(b.res);
      ASSERT_EQ(r.size(), actual.size());
      for (std::size_t k = 0; k < r.size(); ++k)
        ASSERT_NEAR(actual[k], r[k], 1e-7) << character << " " << amount << " " << k;
      if (character == 0.0)
      {
        // With nothing held, the captured sample is the current one, so the output equals the
        // input bit for bit at either amount.
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(b.res[0][std::size_t(i)], b.ch[0][std::size_t(i)]);
      }
      if (character == 1.0 && amount == 1.0)
      {
        // Each capture then 48 held samples.
        for (int i = 1; i <= 48; ++i)
          ASSERT_NEAR(b.res[0][std::size_t(i)], b.ch[0][0], 1e-7) << i;
        // Sample 0 is captured and repeated in 1 to 48, so the next capture falls on 49: the
        // period is the hold length plus one.
        EXPECT_EQ(b.res[0][49], b.ch[0][49]);
      }
    }
}

// The style filters against scipy's lfilter: "Deep 2" runs all six bands on what "Default" gives, times its gain.
TEST(MDistortionPlugin, StyleFiltersMatchScipy)
{
  int const n = 1024;
  // Both modules get the same signal and the same settings apart from the style, so the output of
  // the plain one serves as the input of the other one's style filters.
  Buffers plain(n, 0.3f), styled(n, 0.3f);
  Module a, b;
  for (Module* m : {&a, &b})
  {
    m->p.Equalizer.SetState(0);
    Hold(m->p.GateThreshold, -120.0);
  }
  b.p.Style.Value.SetIndex(2);
  b.p.AnyChangeNotify();
  EXPECT_EQ(b.p.StyleBandCount, 6);
  a.p.ProcessBasicPlugin(plain.in, plain.out, n);
  b.p.ProcessBasicPlugin(styled.in, styled.out, n);
  std::vector<double> sections;
  for (int k = 0; k < 6; ++k)
  {
    MFilter const& f = b.p.StyleFilters[k];
    // Five coefficients per filter in processing order, so the oracle runs them as a chain of six
    // sections.
    sections.insert(sections.end(), {f.B0, f.B1, f.B2, f.A1, f.A2});
  }
  for (int c = 0; c < 2; ++c)
  {
    std::vector<double> x(plain.res[c].begin(), plain.res[c].end());
    std::vector<double> expected = Oracle("lfilter", sections, x);
    for (double& e : expected)
      e *= Db(2.0);
    ExpectClose(styled.res[c], expected, 2e-5, "Deep 2");
  }
}

// The gate's linked detector against numpy; the output is the input times the curve's gain at the level.
TEST(MDistortionPlugin, GateDetectorMatchesNumPy)
{
  int const n = 6000;
  Module m;
  MDistortionPlugin& p = m.p;
  m.Bare();
  Hold(p.GateThreshold, -30.0);
  p.AnyChangeNotify();
  Buffers b(n, 0.05f);
  // The burst peaks at 0.055, about -25 dB and above the -30 dB threshold. The rest peaks near -65
  // dB, below the curve's foot at -50 dB, so the gate must close.
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c)
      b.ch[c][std::size_t(i)] *= float(i < 1000 ? 1.0 : 0.01); // a burst, then 40 dB lower
  p.ProcessBasicPlugin(b.in, b.out, n);
  auto const& g = p.GateProcessor;
  std::vector<double> const level =
      Oracle("gate", {g.inputWeight, g.feedbackWeight, g.rising, g.falling, 2.0}, b.Interleaved(b.ch));
  ASSERT_EQ(level.size(), std::size_t(n));
  EXPECT_NEAR(p.OwnVoice.GateState.smoothedLevel, level.back(), 1e-9);
  for (int i = 0; i < n; ++i)
  {
    // One level drives the gain of both channels, which keeps the stereo image steady while the
    // gate moves.
    double const gain = p.GateProcessor.Gain(level[std::size_t(i)]);
    for (int c = 0; c < 2; ++c)
      ASSERT_NEAR(b.res[c][std::size_t(i)], std::clamp(b.ch[c][std::size_t(i)] * gain, -1.0, 1.0), 1e-6) << i;
  }
  // Silence 20 dB under the threshold, the signal through above it.
  EXPECT_EQ(b.res[0][n - 1], 0.0f);
  // Sample 900 is inside the burst. The last sample comes 5000 samples later, more than five of
  // the 960-sample time constants with which the level falls, and is exactly 0.
  EXPECT_GT(std::fabs(b.res[0][900]), 0.0f);
}

// A block of no samples still sets the delay lengths, counts for the drift, sets the reducer steps and takes moved
// amounts as their previous values; no sample, filter, feedback or hold state moves.
TEST(MDistortionPlugin, EmptyBlockSideEffects)
{
  Module m;
  MDistortionPlugin& p = m.p;
  p.Destroyer.SetState(1);
  Hold(p.Reducer, 6000.0);
  // SetEditedAndProcessing leaves the previous value at 0, so these two amounts are still moving
  // when the block comes.
  p.Crusher.SetEditedAndProcessing(0.7);
  p.Fatalizer.SetEditedAndProcessing(0.3);
  Hold(p.SampleHold, 1.0);
  // A wrong length on purpose: the block has to bring the line back to 480 samples, 10 ms at 48
  // kHz.
  p.OwnVoice.FeedbackDelays[0].SetCount(7);
  Buffers b(4);
  p.ProcessBasicPlugin(b.in, b.out, 0);
  // Still the mark from Buffers, so nothing was written to the output.
  EXPECT_EQ(b.res[0][0], 7.0f);
  auto const& v = p.OwnVoice;
  EXPECT_EQ(v.FeedbackDelays[0].GetCount(), 480);
  EXPECT_EQ(v.BlockCounter, 1);
  EXPECT_EQ(v.Reducers[1].Step, float(6000.0 / 48000.0));
  // The step is set but the phase has not moved, because the phase advances per sample.
  EXPECT_EQ(v.Reducers[1].Phase, 0.0f);
  EXPECT_EQ(p.Crusher.GetPreviousValue(), 0.7);
  EXPECT_EQ(p.Fatalizer.GetPreviousValue(), 0.3);
  EXPECT_EQ(v.HoldCountdown, 0);
  EXPECT_EQ(v.FeedbackValues[0], 0.0);
  EXPECT_EQ(v.ColorHighPassStates[0].X1, 0.0);
}

// The drift counter is never reset between set-ups: from the 257th block the shapers are rebuilt every block, so a
// changed Harshness acts from then on.
TEST(MDistortionPlugin, ShapersRebuiltEveryBlockFromBlock257)
{
  Module m;
  MDistortionPlugin& p = m.p;
  Buffers b(8, 0.01f);
  // Changed without a set-up, so for 256 blocks the shapers keep the curve of the default
  // Harshness.
  Hold(p.Harshness, 0.9);
  double const before = p.OwnVoice.Shapers[0].Scale;
  for (int k = 0; k < 256; ++k)
    p.ProcessBasicPlugin(b.in, b.out, 8);
  EXPECT_EQ(p.OwnVoice.Shapers[0].Scale, before);
  EXPECT_EQ(p.OwnVoice.BlockCounter, 256);
  double const phase = p.OwnVoice.DriftPhase1;
  p.ProcessBasicPlugin(b.in, b.out, 8);
  // The scale is 4 dB times the square of Harshness: 0.9 gives 3.24 dB, a factor of about 1.45.
  EXPECT_DOUBLE_EQ(p.OwnVoice.Shapers[0].Scale, std::pow(10.0, 4 * 0.81 / 20));
  // The drift moves one fixed step per block whatever the block's length, here for only 8 samples,
  // so its speed in time depends on the host's block size.
  EXPECT_DOUBLE_EQ(p.OwnVoice.DriftPhase1, phase + 25.6 / 48000.0);
  double const a1 = p.OwnVoice.Shapers[0].Segments[2].a1;
  p.ProcessBasicPlugin(b.in, b.out, 8);
  // Harshness no longer changes, so the difference comes from the drift alone.
  EXPECT_NE(p.OwnVoice.Shapers[0].Segments[2].a1, a1);
  EXPECT_EQ(p.OwnVoice.BlockCounter, 258);
  m.Setup();
  EXPECT_EQ(p.OwnVoice.BlockCounter, 0);
}

// One NaN sample leaves the feedback values, delay lines and detector finite, and later blocks sound again.
TEST(MDistortionPlugin, NaNInputDoesNotPoisonTheState)
{
  int const n = 256;
  Module m;
  MDistortionPlugin& p = m.p;
  p.Destroyer.SetState(1);
  Hold(p.Crusher, 0.5);
  Hold(p.Devastator, 0.5);
  Buffers b(n, 0.5f);
  // NaN and infinity go to different channels, so each channel's loop meets one of them, and the
  // linked detector sees both.
  b.ch[0][10] = std::nanf("");
  b.ch[1][20] = std::numeric_limits<float>::infinity();
  p.ProcessBasicPlugin(b.in, b.out, n);
  auto const& v = p.OwnVoice;
  for (int c = 0; c < 2; ++c)
  {
    ASSERT_TRUE(std::isfinite(v.FeedbackValues[std::size_t(c)]));
    for (int k = 0; k < v.FeedbackDelays[std::size_t(c)].GetCount(); ++k)
      ASSERT_TRUE(std::isfinite(v.FeedbackDelays[std::size_t(c)].GetBuffer()[k])) << k;
  }
  EXPECT_TRUE(std::isfinite(v.GateState.smoothedPower));
  // The output must be finite from the first good block, but signal energy is asked for only in
  // the third, which leaves 512 samples for gate and filters to recover.
  for (int block = 0; block < 3; ++block)
  {
    Buffers clean(n, 0.5f);
    p.ProcessBasicPlugin(clean.in, clean.out, n);
    double energy = 0.0;
    for (int c = 0; c < 2; ++c)
      for (float s : clean.res[c])
      {
        ASSERT_TRUE(std::isfinite(s));
        energy += double(s) * s;
      }
    if (block == 2)
    {
      EXPECT_GT(energy, 1e-3);
    }
  }
}

// Drive +48 dB with full harshness into the crusher: samples far beyond the integer range keep their sign.
TEST(MDistortionPlugin, LoudDriveIntoTheCrusherKeepsItsSign)
{
  int const n = 512;
  Module m;
  MDistortionPlugin& p = m.p;
  m.Bare();
  p.AmpSimulator.SetState(1);
  p.Destroyer.SetState(1);
  // +48 dB and the stage's factor of 14 multiply the input by about 3500 before the shaper.
  Hold(p.Drive, 48.0);
  Hold(p.Harshness, 1.0);
  Hold(p.Bias, 1.0);
  Hold(p.Crusher, 1.0);
  Hold(p.CrusherBits, 5.0);
  Hold(p.Feedback, 0.0);
  // Harshness and Bias reach the shapers here; 512 samples in one block would never get to the
  // rebuild at block 257.
  m.Setup();
  // The same chain without the crusher: wherever that output is clearly signed, the crushed one has its sign.
  Module plain;
  plain.Bare();
  plain.p.AmpSimulator.SetState(1);
  Hold(plain.p.Drive, 48.0);
  Hold(plain.p.Harshness, 1.0);
  Hold(plain.p.Bias, 1.0);
  Hold(plain.p.Feedback, 0.0);
  plain.Setup();
  Buffers b(n, 0.9f), reference(n, 0.9f);
  p.ProcessBasicPlugin(b.in, b.out, n);
  plain.p.ProcessBasicPlugin(reference.in, reference.out, n);
  int signed_ = 0;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
    {
      float const crushed = b.res[c][std::size_t(i)], clean = reference.res[c][std::size_t(i)];
      ASSERT_TRUE(std::isfinite(crushed));
      // The clamp limits to 1 and the amp's halving brings that to 0.5.
      ASSERT_LE(std::fabs(crushed), 0.5f);
      // Five bits are 32 steps per unit. Small values may be rounded to 0 and lose their sign, so
      // only outputs above 1/32 count, which before the halving is two whole steps.
      if (std::fabs(clean) > 1.0f / 32.0f)
      {
        ++signed_;
        ASSERT_EQ(crushed > 0, clean > 0) << c << " " << i;
      }
    }
  // Keeps the comparison from passing on no samples: more than 256 of the 1024 must have been
  // checked.
  EXPECT_GT(signed_, n / 2);
  // The crusher's processor on its own: 2^5 × 1e9 is far beyond 2^31.
  Module c;
  c.DestroyerOnly();
  Hold(c.p.Crusher, 1.0);
  Hold(c.p.CrusherBits, 5.0);
  Hold(c.p.OutputGain, 0.0);
  // 1e9 × 32 is 3.2e10, beyond the 2147483647 of a 32-bit integer, and 3e38 × 32 exceeds even
  // float. A rounding that goes through an int would return a wrong sign here; the expected result
  // is full scale with the input's sign.
  std::vector<float> l = {1e9f, -1e9f, 3e38f, -3e38f}, r = l, ol(4), orr(4);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  c.p.ProcessBasicPlugin(in, out, 4);
  EXPECT_EQ(ol[0], 1.0f);
  EXPECT_EQ(ol[1], -1.0f);
  EXPECT_EQ(ol[2], 1.0f);
  EXPECT_EQ(ol[3], -1.0f);
}

// Voices: AllocateVoice builds a record in the memory given and reports its size; a created voice plays the block
// path's sound from its own state.
TEST(MDistortionPlugin, VoicesBuildInPlaceAndPlayTheChain)
{
  int const n = 256;
  Module m;
  MDistortionPlugin& p = m.p;
  p.Destroyer.SetState(1);
  Hold(p.Fatalizer, 0.4);
  Hold(p.SampleHold, 0.5);
  // With a null pointer the call only reports the size; the second call builds the record in the
  // memory given.
  int const size = p.AllocateVoice(nullptr);
  ASSERT_GE(size, int(sizeof(MVoiceData)));
  // Elements of max_align_t give the storage the alignment the record needs, and the extra one
  // rounds up: 1000 bytes in units of 16 are 62 and a rest, so 63 elements.
  std::vector<std::max_align_t> memory(std::size_t(size) / sizeof(std::max_align_t) + 1);
  auto* data = reinterpret_cast<MVoiceData*>(memory.data());
  EXPECT_EQ(p.AllocateVoice(data), size);
  MVoiceInfo info;
  EXPECT_TRUE(p.CreateVoice(info, data));
  auto* voice = static_cast<MDistortionPlugin::MVoice*>(data);
  EXPECT_EQ(voice->Owner, &p);
  EXPECT_EQ(voice->Shapers.size(), 2u);
  Buffers block(n), voiced(n);
  p.ProcessBasicPlugin(block.in, block.out, n);
  // The amounts are previous values now: the voice sees held amounts too.
  p.ProcessVoicesBefore(n);
  // ProcessVoicesBefore has to come first in each block. The created voice has its own fresh
  // state, so it starts where the module's own voice started one call earlier and gives the same
  // sound.
  EXPECT_EQ(p.ProcessVoice(info, data, voiced.in, voiced.out, n, 0), 0);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(voiced.res[c][std::size_t(i)], block.res[c][std::size_t(i)], 1e-5) << c << " " << i;
  // The voice counts its own blocks; the earlier call on the module did not touch it.
  EXPECT_EQ(voice->BlockCounter, 1);
  // The record was built in plain storage, so its destructor must be called by hand, or the lists
  // it owns would leak.
  voice->~MVoice();
  // A voice call without input clears the outputs.
  Buffers none(8);
  EXPECT_EQ(p.ProcessVoice(info, nullptr, nullptr, none.out, 8, 0), 0);
  // The mark of 7 is gone: with a null input the call writes zeros and does not leave the buffer
  // as it was.
  EXPECT_EQ(none.res[0][3], 0.0f);
}

// The audio path must not allocate, since an allocation can block. The test therefore counts
// across the paths that change state: notification, block, shared buffers and voice.
TEST(MDistortionPlugin, NoAllocationPerBlock)
{
  // Without a working counter every count would be 0 and the test would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Module m;
  MDistortionPlugin& p = m.p;
  p.Destroyer.SetState(1);
  p.Style.Value.SetIndex(2);
  for (auto* q : {&p.Devastator, &p.Fatalizer, &p.Annihilator, &p.Demolisher, &p.SampleHold, &p.Crusher})
    Hold(*q, 0.3);
  Hold(p.Reducer, 5000.0);
  Hold(p.Depth, 0.7);
  m.Setup();
  int const n = 512;
  Buffers b(n), shared(n);
  shared.out[0] = shared.in[0];
  shared.out[1] = shared.in[1];
  MVoiceInfo info;
  // Two blocks per pass bring the module past block 257 at k = 128 at the latest, so the shapers'
  // rebuild in each block is counted too.
  for (int k = 0; k < 300; ++k)
  {
    // Moving amounts, a moved threshold and style through the change notification, shared buffers.
    Hold(p.Crusher, k % 2 ? 0.2 : 0.6);
    p.GateThreshold.SetEditedAndProcessing(-60.0 + k % 7);
    p.Style.Value.SetIndex(k % 15);
    // Created after the parameters are set, so it counts only the notification and the processing.
    // The new style makes the notification design filters, which must fit in storage that already
    // exists.
    MAllocationCounter counter;
    p.AnyChangeNotify();
    p.ProcessBasicPlugin(b.in, b.out, n);
    p.ProcessBasicPlugin(shared.in, shared.out, 64);
    p.ProcessVoicesBefore(n);
    p.ProcessVoice(info, nullptr, b.in, b.out, n, 0);
    ASSERT_EQ(counter.GetCount(), 0) << k;
  }
}

// The settings the product's default graph stores for its "Redux" module load into the parameters: the reducer's
// log10 frequency, the panel switches and the shares; a save writes only what differs from the defaults.
TEST(MDistortionPlugin, StoredSettingsLoadAndSave)
{
  Module m;
  MDistortionPlugin& p = m.p;
  MXmlItem stored(MStringT<60>("PluginSettings"));
  stored.SetAttribute("#", MVariant(MStringT<60>("1")));
  // Attribute names are a # followed by the parameter's ID, not its shown name, and values are
  // stored as text.
  stored.SetAttribute("#Destroyer", MVariant(MStringT<60>("1")));
  stored.SetAttribute("#DestroyerSH", MVariant(MStringT<60>("1")));
  stored.SetAttribute("#Distortion", MVariant(MStringT<60>("0")));
  stored.SetAttribute("#EqEnabled", MVariant(MStringT<60>("0")));
  stored.SetAttribute("#PDestroyerSHLength", MVariant(MStringT<60>("0")));
  stored.SetAttribute("#Reducer", MVariant(MStringT<60>("3.30109249566")));
  // Lower case on purpose: the style is found by name without regard to case, index 7, and is
  // saved again in the table's spelling.
  stored.SetAttribute("#Style", MVariant(MStringT<60>("metal bright 2")));
  stored.SetAttribute("#DistortionBias", MVariant(MStringT<60>("-0.4")));
  MXmlStore load(0, stored);
  p.Store(load);
  EXPECT_EQ(p.Destroyer.GetState(), 1);
  EXPECT_EQ(p.AmpSimulator.GetState(), 0);
  EXPECT_EQ(p.Equalizer.GetState(), 0);
  EXPECT_DOUBLE_EQ(p.SampleHold.Value.GetValue(), 1.0);
  EXPECT_DOUBLE_EQ(p.SampleHoldCharacter.Value.GetValue(), 0.0);
  // The text holds the log10 of the frequency, here about 2000.3 Hz.
  EXPECT_NEAR(p.Reducer.Value.GetValue(), std::pow(10.0, 3.30109249566), 1e-6);
  EXPECT_EQ(p.Style.Value.GetIndex(), 7);
  EXPECT_EQ(Text(p.Bias.GetParameterValueText()), "-40% (tube)");

  MXmlItem saved(MStringT<60>("PluginSettings"));
  MXmlStore save(1, saved);
  p.Store(save);
  EXPECT_EQ(Text(saved.GetAttribute("#Style", MStringT<60>())), "Metal Bright 2");
  EXPECT_NEAR(std::stod(Text(saved.GetAttribute("#Reducer", MStringT<60>()))), 3.30109249566, 1e-9);
  // Drive and Crusher bits were not in the loaded item and kept their defaults, so the save leaves
  // them out. A changed default would therefore alter the sound of stored settings.
  EXPECT_FALSE(saved.HasAttribute("#Drive"));
  EXPECT_FALSE(saved.HasAttribute("#CrusherBits"));
}

// With modulation processors, the per-block voiced update runs for Drive, Output gain and Dry/Wet: the block's start
// is the previous value, its end the processing value, which becomes the previous value.
TEST(MDistortionPlugin, VoicedUpdateForTheModulatedParameters)
{
  Module m;
  MDistortionPlugin& p = m.p;
  auto& manager = *reinterpret_cast<MModulationManager*>(&p); // only its address is kept
  p.Drive.EnableModulation(manager);
  p.OutputGain.EnableModulation(manager);
  p.Depth.EnableModulation(manager);
  ASSERT_NE(p.Drive.GetModulation(), nullptr);
  // The new values are set but not yet taken by a block, so the previous values are still the
  // defaults: 30, 0 and 1.
  p.Drive.SetEditedAndProcessing(12.0);
  p.OutputGain.SetEditedAndProcessing(-3.0);
  p.Depth.SetEditedAndProcessing(0.5);
  p.Harshness.SetEditedAndProcessing(0.5);
  p.ProcessVoicesBefore(64);
  // A voice glides from start to end across the block, here from 30 dB to 12 dB. Once the previous
  // value has moved up, the next block starts at 12 and there is no jump.
  EXPECT_EQ(p.Drive.BlockStart, 30.0);
  EXPECT_EQ(p.Drive.BlockEnd, 12.0);
  EXPECT_EQ(p.Drive.GetPreviousValue(), 12.0);
  EXPECT_EQ(p.OutputGain.BlockStart, 0.0);
  EXPECT_EQ(p.OutputGain.BlockEnd, -3.0);
  EXPECT_EQ(p.Depth.BlockStart, 1.0);
  EXPECT_EQ(p.Depth.BlockEnd, 0.5);
  EXPECT_EQ(p.Harshness.GetPreviousValue(), 0.2); // no processor: not updated
  // The voice path then runs with the voiced values and stays finite.
  Buffers b(64);
  MVoiceInfo info;
  EXPECT_EQ(p.ProcessVoice(info, nullptr, b.in, b.out, 64, 0), 0);
  for (float s : b.res[0])
    ASSERT_TRUE(std::isfinite(s));
}

// With held parameters and the amp simulator off (no drift), the chain is sample by sample: blocks of any length
// give the same sound.
TEST(MDistortionPlugin, BlockLengthDoesNotChangeTheSoundWithoutTheAmp)
{
  int const n = 4096;
  std::vector<float> outputs[3][2];
  // One large block, an uneven length and single samples: 333 goes into 4096 twelve times and
  // leaves a last block of 100.
  int const blocks[3] = {4096, 333, 1};
  for (int k = 0; k < 3; ++k)
  {
    Module m(44100.0);
    MDistortionPlugin& p = m.p;
    // The drift steps once per block, so with the amp on the sound would depend on the block
    // length.
    p.AmpSimulator.SetState(0);
    p.Destroyer.SetState(1);
    p.Equalizer.SetState(0);
    Hold(p.SampleHold, 1.0);
    Hold(p.SampleHoldCharacter, 0.0);
    Hold(p.Reducer, std::pow(10.0, 3.30109249566));
    Buffers b(n, 0.5f);
    for (int start = 0; start < n; start += blocks[k])
    {
      int const length = std::min(blocks[k], n - start);
      // Moves the pointers along the same buffers, so the runs differ only in where the signal is
      // cut; all state must carry over between calls.
      float* in[2] = {b.in[0] + start, b.in[1] + start};
      float* out[2] = {b.out[0] + start, b.out[1] + start};
      p.ProcessBasicPlugin(in, out, length);
    }
    outputs[k][0] = b.res[0];
    outputs[k][1] = b.res[1];
  }
  for (int k = 1; k < 3; ++k)
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(outputs[k][c][std::size_t(i)], outputs[0][c][std::size_t(i)], 1e-6) << blocks[k] << " " << i;
}

// The reducer's time grid starts with the signal: leading silence (a host asleep on silence skips it) only shifts
// the output, sample for sample.
TEST(MDistortionPlugin, ReducerGridStartsWithTheSignal)
{
  int const n = 300, lead = 7;
  Buffers plain(n, 0.6f), delayed(n + lead, 0.6f);
  for (int c = 0; c < 2; ++c)
  {
    std::fill(delayed.ch[c].begin(), delayed.ch[c].begin() + lead, 0.0f);
    std::copy(plain.ch[c].begin(), plain.ch[c].end(), delayed.ch[c].begin() + lead);
  }
  Module a, b;
  for (Module* m : {&a, &b})
  {
    m->DestroyerOnly();
    // 2500 / 48000 takes a new sample about every 19.2 samples. A grid tied to the first block
    // would take different samples after a shift of 7, so equal outputs show that the grid starts
    // with the signal.
    Hold(m->p.Reducer, 2500.0);
  }
  a.p.ProcessBasicPlugin(plain.in, plain.out, n);
  // The silence is cut in two: 3 samples in their own block and 4 at the start of the next, so the
  // start of the signal has to be found both across blocks and in the middle of one.
  b.p.ProcessBasicPlugin(delayed.in, delayed.out, 3);
  float* in[2] = {delayed.in[0] + 3, delayed.in[1] + 3};
  float* out[2] = {delayed.out[0] + 3, delayed.out[1] + 3};
  b.p.ProcessBasicPlugin(in, out, n + lead - 3);
  for (int c = 0; c < 2; ++c)
  {
    for (int i = 0; i < lead; ++i)
      ASSERT_EQ(delayed.res[c][std::size_t(i)], 0.0f);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(delayed.res[c][std::size_t(i + lead)], plain.res[c][std::size_t(i)]) << c << " " << i;
  }
}
