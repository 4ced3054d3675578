// The typed parameters: continuous parameters over value kinds (edited and processing values, per-sample values),
// integer and enumerated parameters, the list and text-proxy values they use, and registration. Every setter is
// also driven with NaN, infinities and ratios outside 0..1.

#include "gui/MControl.h"
#include "kernel/threads/MLock.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterInt.h"
#include "parameters/MParameterTextProxy.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPluginBase.h"
#include "platform/processor/MProcessor.h"
#include "plugin/modulation/MModulationProcessor.h"
#include "support/MPythonOracle.h"
#include "values/MEnumerations.h"
#include "values/MValuePercentsF.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

using namespace MParameterTesting;

namespace
{
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double Inf = std::numeric_limits<double>::infinity();

  using Percent = MParameterDoubleT<MValuePercents>;
  using IntParameter = MParameterIntT<MValueNumber<int, int, 1, 0>>;

  struct GlobalQueueGuard
  {
    GlobalQueueGuard() { DrainGlobal(); }
    ~GlobalQueueGuard() { DrainGlobal(); }
  };

  char const* const FourNames[] = {"Low", "Mid", "High", "Air"};
  char const* const ThreeNames[] = {"Sine", "Triangle", "Saw"};
  char const* const FiveNames[] = {"A", "B", "C", "D", "E"};
  char const* const AccentNames[] = {"Cafe", "Resume"};
}

// ---- Continuous ---------------------------------------------------------------------------------------------------

TEST(MParameterDouble, EditedValueAndDeferredRefresh)
{
  GlobalQueueGuard guard;
  Percent p;
  p.Value.SetValue(0.25);
  EXPECT_EQ(p.GetParameterType(), 1);
  EXPECT_EQ(p.GetValue(), &p.Value);
  EXPECT_EQ(p.GetParameterEdited(), 0.25);
  Listener deferred;
  p.OnEditedDeferred.Add(&deferred, &Listener::OnNotify);
  EXPECT_FALSE(p.SetParameterEdited(0.25));
  EXPECT_EQ(DrainGlobal(), 1) << "an unchanged edit still queues the refresh";
  EXPECT_EQ(deferred.notified, 1);
  EXPECT_TRUE(p.SetParameterEdited(0.75));
  EXPECT_EQ(p.GetEditedValue(), 0.75);
  // Several edits before the GUI drains give one refresh.
  p.SetParameterEdited(0.5);
  p.SetParameterEdited(0.6);
  EXPECT_EQ(DrainGlobal(), 1);
  EXPECT_EQ(deferred.notified, 2);
  // The processing value is not touched by edits.
  EXPECT_EQ(p.GetProcessingValue(), 0.0);
}

TEST(MParameterDouble, EditedSetterClampsAndIgnoresNaN)
{
  GlobalQueueGuard guard;
  struct Case
  {
    double ratio;
    double edited;
    bool changed;
  };
  // From 0.5 each time.
  Case const cases[] = {{NaN, 0.5, false}, {Inf, 1.0, true}, {-Inf, 0.0, true}, {1.5, 1.0, true},
                        {-0.5, 0.0, true}, {0.5, 0.5, false}, {1e300, 1.0, true}};
  for (Case const& c : cases)
  {
    Percent p;
    p.Value.SetValue(0.5);
    EXPECT_EQ(p.SetParameterEdited(c.ratio), c.changed) << c.ratio;
    EXPECT_EQ(p.GetEditedValue(), c.edited) << c.ratio;
    EXPECT_TRUE(p.Value.GetChanged());
  }
  // An empty range reports ratio 0.
  Percent empty;
  empty.Value.SetRange(0.5, 0.5);
  EXPECT_EQ(empty.GetParameterEdited(), 0.0);
  EXPECT_FALSE(empty.SetParameterEdited(NaN));
}

TEST(MParameterDouble, ProcessingIsUnclampedButNeverNonFinite)
{
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  Percent p;
  p.SetD(&plugin, "Mix", "", "");
  Listener processing;
  p.OnProcessingChange.Add(&processing, &Listener::OnNotify);
  p.SetParameterProcessing(1.5);
  EXPECT_EQ(p.GetProcessingValue(), 1.5) << "the processing value follows the ratio outside 0..1";
  EXPECT_EQ(p.GetParameterProcessing(), 1.0) << "its ratio is clamped";
  EXPECT_EQ(processing.notified, 1);
  EXPECT_TRUE(plugin.TakeChanged());
  for (double bad : {NaN, Inf, -Inf, 1e308 * 10})
  {
    p.SetParameterProcessing(bad);
    EXPECT_EQ(p.GetProcessingValue(), 1.5) << bad;
  }
  EXPECT_EQ(processing.notified, 1) << "an ignored ratio raises nothing";
  EXPECT_FALSE(plugin.IsChanged());
  // A result that overflows is ignored too.
  MParameterDoubleT<MValueDouble> wide(std::in_place, MValueDouble::Storage(0.0), -1e308, 1e308);
  wide.SetParameterProcessing(0.25);
  double before = wide.GetProcessingValue();
  wide.SetParameterProcessing(10.0);
  EXPECT_EQ(wide.GetProcessingValue(), before);
}

TEST(MParameterDouble, FloatInstanceHoldsFloats)
{
  MParameterDoubleT<MValuePercentsF, float> p;
  p.SetParameterProcessing(1.0 / 3.0);
  EXPECT_EQ(p.GetProcessingValue(), 1.0f / 3.0f);
  EXPECT_TRUE(p.SetParameterEdited(1.0 / 3.0));
  EXPECT_EQ(p.GetEditedValue(), 1.0f / 3.0f);
  EXPECT_EQ(Text(p.GetParameterValueText()), "33.3%");
  EXPECT_NEAR(p.ParseParameterValueText(MStringT<60>("25")), 0.25, 1e-7);
}

namespace
{
  template<class T>
  auto Bits(T value)
  {
    if constexpr (std::is_same_v<T, float>)
      return std::bit_cast<std::uint32_t>(value);
    else
      return std::bit_cast<std::uint64_t>(value);
  }

  /// The SSE control words a write may run under: the four rounding modes, each with denormals-are-zero and
  /// flush-to-zero off, on, and one of them on (the audio thread runs with both on, the main thread often with none).
  std::vector<unsigned> ControlWords(unsigned original)
  {
    unsigned const denormals = MPlatform::DenormalsAreZeroBit | MPlatform::FlushToZeroBit;
    unsigned const rest = original & ~(denormals | 0x6000u);
    std::vector<unsigned> words;
    for (unsigned rounding : {0x0000u, 0x2000u, 0x4000u, 0x6000u})
      for (unsigned d : {0u, denormals, MPlatform::DenormalsAreZeroBit, MPlatform::FlushToZeroBit})
        words.push_back(rest | rounding | d);
    return words;
  }

  /// Writes every ratio over every range and compares with the value mapping the write stands for: the stored value
  /// is RatioToValue's, bit for bit, unless the ratio or that result is not finite, which leaves the value as it was.
  /// Under every control word, for a parameter made under the thread's own, one made under that word, and one
  /// whose range was set after it was made.
  template<class V, class T>
  void ExpectProcessingWritesFollowRatioToValue()
  {
    constexpr double FloatMax = std::numeric_limits<float>::max();
    constexpr double DoubleMax = std::numeric_limits<double>::max();
    double const ratios[] = {0.0,  0.25,   1.0,   -0.5,   1.5, 1e-310, -1e-310, 1.0 + 0x1p-30, 1.0 - 0x1p-30,
                             2.0,  1e300, -1e300, 1e-30,  NaN, Inf,    -Inf,    0.9};
    struct Range
    {
      double minimum, maximum;
    };
    // Empty, denormal and overflowing ranges; for floats the largest float, whose product with a ratio just above 1
    // lies between the largest float and the point where conversion would round to infinity, also from a minimum
    // large enough to bring that product's result back below 2^127; results of 2^127 and more; a difference of the
    // bounds that rounds (so differs between rounding modes) or is denormal.
    Range const ranges[] = {{0.0, 1.0},
                            {-1.0, 1.0},
                            {0.25, 0.25},
                            {0.0, FloatMax},
                            {-FloatMax, 0.0},
                            {-FloatMax, FloatMax},
                            {1e-45, 3e-45},
                            {-DoubleMax, DoubleMax},
                            {0.0, DoubleMax},
                            {-Inf, Inf},
                            {NaN, 1.0},
                            {-0x1p127, FloatMax - 0x1p127},
                            {0.0, 0x1.8p127},
                            {-1e-30, 1e30},
                            {1.0 / 3.0, 1e20},
                            {1e-310, 2e-310},
                            {0x1p-1022, 0x1p-1022 + 0x1p-1074},
                            {0x1p100, 0x1p101}};
    T const untouched = T(123.0);
    unsigned const original = MPlatform::GetFloatingPointControl();
    for (Range const& r : ranges)
    {
      using P = MParameterDoubleT<V, T>;
      P made(std::in_place, typename V::Storage(0.0), T(r.minimum), T(r.maximum));
      P moved(std::in_place, typename V::Storage(0.0), T(0.0), T(1.0));
      moved.Value.SetRange(T(r.minimum), T(r.maximum));
      for (unsigned control : ControlWords(original))
        for (double ratio : ratios)
        {
          MPlatform::SetFloatingPointControl(control);
          // Its bounds are converted under the control word: its own mapping is its reference.
          P under(std::in_place, typename V::Storage(0.0), T(r.minimum), T(r.maximum));
          T stored[3];
          // Volatile: the compiler takes the floating-point mode as fixed and would otherwise compute the mappings
          // after the mode is restored.
          volatile T mappedUnderControl[3];
          int k = 0;
          for (P* p : {&made, &under, &moved})
          {
            p->SetProcessingValue(untouched);
            p->SetParameterProcessing(ratio);
            stored[k] = p->GetProcessingValue();
            mappedUnderControl[k++] = p->Value.RatioToValue(ratio);
          }
          MPlatform::SetFloatingPointControl(original);
          for (int i = 0; i < 3; ++i)
          {
            T const mapped = mappedUnderControl[i];
            T const expected = std::isfinite(ratio) && std::isfinite(double(mapped)) ? mapped : untouched;
            EXPECT_EQ(Bits(stored[i]), Bits(expected))
                << "range " << r.minimum << ".." << r.maximum << ", ratio " << ratio << ", control 0x" << std::hex
                << control << std::dec << ", parameter " << i << ": " << stored[i] << " against " << expected;
          }
        }
    }
  }
} // namespace

// Kinds without a knob curve write their processing value through a folded form of the value mapping over the span
// their value keeps; it must store what the mapping gives and refuse what it refuses, for floats and doubles, over
// hostile ratios and ranges, in every floating-point mode.
TEST(MParameterDouble, LinearKindsWriteWhatTheValueMappingGives)
{
  static_assert(MParameterDoubleDetail::LinearKind<MValuePercentsF, float>());
  static_assert(MParameterDoubleDetail::LinearKind<MValuePercents, double>());
  static_assert(!MParameterDoubleDetail::LinearKind<MValueScalePowerT<MValuePercents, 4>, double>());
  ExpectProcessingWritesFollowRatioToValue<MValuePercentsF, float>();
  ExpectProcessingWritesFollowRatioToValue<MValuePercents, double>();
}

TEST(MParameterDouble, RegistrationAndPreviousValue)
{
  IdentifierCase const cases[] = {{"Mix", "~", "Mix", "", false},
                                  {"Mix", "", "Mix", "Mix", true},
                                  {"", "X", "Before", "BeforeID", true},
                                  {"Mix", "DryWet", "Mix", "DryWet", true}};
  for (IdentifierCase const& c : cases)
  {
    MPlugin plugin{MPluginCreateParams("TestModule", "")};
    Percent p;
    if (!std::string(c.expectedName).empty() && std::string(c.name).empty())
    {
      p.Name = "Before";
      p.ID = "BeforeID";
    }
    p.Value.SetDefaultValue(0.3);
    p.Value.SetValue(0.8);
    p.SetFlag(MParameter::Stepped, true);
    p.Options = 7;
    p.SetD(&plugin, c.name, c.id, "Help");
    ExpectIdentifiers(p, c);
    EXPECT_FALSE(p.HasFlag(MParameter::Stepped));
    EXPECT_EQ(p.Options, 0);
    EXPECT_EQ(p.Previous, 0.3);
    EXPECT_EQ(p.GetProcessingValue(), 0.3);
    EXPECT_TRUE(p.Processing.Set);
    EXPECT_EQ(p.GetEditedValue(), 0.8) << "registration leaves the edited value alone";
    EXPECT_EQ(Text(p.GetHelpMessage()), "Help");
    EXPECT_EQ(p.Owner, &plugin);
    EXPECT_NEAR(p.GetParameterDefaultValue(), 0.3, 1e-15);
    p.InitializeByEdited();
    EXPECT_EQ(p.GetProcessingValue(), 0.8);
    EXPECT_EQ(p.Previous, 0.8);
    p.SetParameterProcessing(0.1);
    p.CopyValueToPrevious();
    EXPECT_EQ(p.Previous, 0.8);
    EXPECT_EQ(p.TransformToStore(0.123), 0.123);
    EXPECT_EQ(p.TransformFromStore(-7.5), -7.5);
  }
}

TEST(MParameterDouble, AutomatedEditsStartARampInsteadOfCopying)
{
  GlobalQueueGuard guard;
  MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
  Percent p;
  p.SetD(&plugin, "Mix", "", "");
  plugin.InitializeParameters(0); // lists the own parameter
  plugin.EditorEventPosition = 960; // as after set-up at 48 kHz: the edit ramps over the next 20 ms
  Listener start;
  p.OnStartAutomation.Add(&start, &Listener::OnNotify);
  p.SetParameterEdited(0.75);
  p.NotifyChanged(1, 0, 1);
  EXPECT_EQ(start.notified, 1);
  EXPECT_EQ(p.GetProcessingValue(), 0.0);
  ASSERT_NE(plugin.FindInterpolationState(0), nullptr) << "the plug-in's entry scheduled the ramp";
  EXPECT_EQ(plugin.FindInterpolationState(0)->slots[1].value, 0.75);
  p.NotifyChanged(0, 1, 0);
  EXPECT_EQ(p.GetProcessingValue(), 0.75);
  // Through an editor control: the edit reaches the automaton.
  MControl control;
  p.RegisterEditor(control);
  control.ExecuteOnChangeImmediately();
  EXPECT_EQ(start.notified, 2);
}

TEST(MParameterDouble, ModulationIsEnabledOnceAndListedAfterTheParameter)
{
  MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
  Percent p;
  p.SetD(&plugin, "Mix", "", "");
  MModulationManager* manager = reinterpret_cast<MModulationManager*>(&plugin); // only its address is kept
  EXPECT_EQ(p.GetModulationProcessor(), nullptr);
  p.EnableModulation(*manager);
  // The plug-in core makes the processor; the parameter sees it through its modulation interface.
  auto* processor = dynamic_cast<MModulationProcessor*>(p.GetModulationProcessor());
  ASSERT_NE(processor, nullptr);
  EXPECT_TRUE(p.HasFlag(MParameter::ModulationEnabled));
  EXPECT_EQ(processor->GetPlugin(), &plugin);
  EXPECT_EQ(&processor->GetParameter(), &p);
  p.EnableModulation(*manager);
  EXPECT_EQ(p.GetModulationProcessor(), static_cast<MParameterModulation*>(processor));
  p.AddParametersToPlugin(plugin, MStringT<60>("FX"));
  ASSERT_EQ(plugin.GetAutomationCount(), 19);
  EXPECT_EQ(plugin.GetAutomationParameter(0), &p);
  EXPECT_EQ(Text(plugin.GetAutomationName(0)), "FX - Mix");
  // Depth, Analog drift and the sixteen amounts follow, named after the parameter, in the plug-in's list but
  // neither stored on their own nor counted as host parameters.
  MParameterDoubleBase& depth = processor->GetDepth();
  EXPECT_EQ(plugin.GetAutomationParameter(1), &depth);
  EXPECT_EQ(Text(plugin.GetAutomationName(1)), "FX - Mix mod  - Depth");
  EXPECT_EQ(Text(plugin.GetAutomationName(2)), "FX - Mix mod  - Analog drift");
  EXPECT_EQ(Text(plugin.GetAutomationName(18)), "FX - Mix mod  - D4");
  EXPECT_EQ(depth.Owner, &plugin);
  EXPECT_FALSE(depth.HasFlag(MParameter::Storable));
  EXPECT_FALSE(depth.HasFlag(MParameter::HostAutomatable));
  EXPECT_EQ(depth.GetParameterEdited(), 0.5);
  EXPECT_EQ(plugin.GetParameterCount(), 19);
}

// The per-block voiced update: start at the previous value, end at the processing value (which becomes the
// previous), and the marks from the processor: no sources and no drift is unmodulated and constant; a source makes
// the block modulated and, with the processor constant no more, not constant.
TEST(MParameterDouble, VoicedBlockUpdateWritesTheBlockValuesAndMarks)
{
  MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
  Percent p;
  p.SetD(&plugin, "Ratio", "", "");
  // Without a processor: unmodulated, constant; the block values follow the previous and processing values.
  p.SetPreviousValue(0.25);
  p.SetProcessingValue(0.75);
  auto marks = p.UpdateVoicedBlock();
  EXPECT_EQ(p.BlockStart, 0.25);
  EXPECT_EQ(p.BlockEnd, 0.75);
  EXPECT_EQ(p.GetPreviousValue(), 0.75);
  EXPECT_TRUE(marks.Changed);
  EXPECT_FALSE(marks.ConstantAndUnchanged);
  EXPECT_EQ(p.Modulated, 0);
  EXPECT_EQ(p.ModulationBlockConstant, 1);
  // The next block starts where the last ended: unchanged and constant.
  marks = p.UpdateVoicedBlock();
  EXPECT_EQ(p.BlockStart, 0.75);
  EXPECT_FALSE(marks.Changed);
  EXPECT_TRUE(marks.ConstantAndUnchanged);
  // A change below 1e-10 is no change.
  p.SetProcessingValue(0.75 + 5e-11);
  EXPECT_FALSE(p.UpdateVoicedBlock().Changed);

  p.EnableModulation(*reinterpret_cast<MModulationManager*>(&plugin)); // only its address is kept
  auto* processor = dynamic_cast<MModulationProcessor*>(p.GetModulationProcessor());
  ASSERT_NE(processor, nullptr);
  EXPECT_FALSE(processor->IsAnalogDriftEnabled());
  EXPECT_TRUE(processor->IsConstantAlways());
  marks = p.UpdateVoicedBlock();
  EXPECT_EQ(p.Modulated, 0);
  EXPECT_EQ(p.ModulationBlockConstant, 1);
  EXPECT_TRUE(marks.ConstantAndUnchanged);
  processor->SourceCount = 1;
  EXPECT_TRUE(processor->IsConstantAlways()) << "a row of item count 0 is not looked at";
  processor->RowItemCounts[0] = 1; // its first item has no source: not constant
  EXPECT_FALSE(processor->IsConstantAlways());
  marks = p.UpdateVoicedBlock();
  EXPECT_EQ(p.Modulated, 1);
  EXPECT_EQ(p.ModulationBlockConstant, 0);
  EXPECT_FALSE(marks.Changed);
  EXPECT_FALSE(marks.ConstantAndUnchanged);
}

// ---- Per-sample values --------------------------------------------------------------------------------------------

namespace
{
  template<class P>
  std::vector<double> ScalarReference(P const& p, int count, bool ramp)
  {
    double start = p.Value.ValueToRatio(p.BlockStart);
    double end = p.Value.ValueToRatio(p.BlockEnd);
    double step = (end - start) / count;
    std::vector<double> out(count);
    for (int i = 0; i < count; ++i)
    {
      double r = ramp && std::fabs(step) >= 1e-10 ? start + i * step : start;
      out[i] = double(p.Value.GetMinimum()) + p.Value.ConvertRatioBack(r) * (p.Value.GetMaximum() - p.Value.GetMinimum());
    }
    return out;
  }
}

TEST(MParameterDouble, PerSampleValuesRampThroughTheKnobCurve)
{
  struct Case
  {
    double blockStart;
    double blockEnd;
    unsigned char modulated;
    unsigned char interpolate;
    bool ramp;
  };
  Case const cases[] = {
    {0.2, 0.8, 0, 0, true},           // ramp
    {0.5, 0.5 + 1e-12, 0, 0, false},  // below 1e-10 per sample: one value
    {0.2, 0.8, 1, 0, false},          // modulated without interpolation: the start value
    {0.2, 0.8, 1, 1, true},           // modulated with interpolation: the ramp
    {-3.0, 5.0, 0, 0, true},          // block values outside the range are clamped in the ratio domain
  };
  for (Case const& c : cases)
  {
    MParameterDoubleT<MValueScaleSqrT<MValuePercents>> curved;
    Percent linear;
    for (MParameterDoubleBase* p : {static_cast<MParameterDoubleBase*>(&curved), static_cast<MParameterDoubleBase*>(&linear)})
    {
      p->BlockStart = c.blockStart;
      p->BlockEnd = c.blockEnd;
      p->Modulated = c.modulated;
      p->InterpolateModulated = c.interpolate;
    }
    MModulationManager* manager = reinterpret_cast<MModulationManager*>(&curved);
    curved.EnableModulation(*manager); // no sources: the block stays as it is
    for (int count : {1, 7, 64})
    {
      std::vector<float> a(count), b(count);
      curved.GetDVoicedModulated(MVoiceInfo(), count, a.data());
      linear.GetDVoicedModulated(MVoiceInfo(), count, b.data());
      std::vector<double> ra = ScalarReference(curved, count, c.ramp);
      std::vector<double> rb = ScalarReference(linear, count, c.ramp);
      for (int i = 0; i < count; ++i)
      {
        EXPECT_NEAR(a[i], ra[i], 2e-6) << c.blockStart << " " << count << " " << i;
        EXPECT_NEAR(b[i], rb[i], 2e-6) << c.blockStart << " " << count << " " << i;
      }
      if (!c.ramp)
      {
        for (int i = 1; i < count; ++i)
          EXPECT_EQ(b[i], b[0]);
      }
    }
  }
}

TEST(MParameterDouble, PerSampleValuesOfTheBipolarKinds)
{
  MParameterDoubleT<MValuePanorama> pan;
  pan.BlockStart = -1.0;
  pan.BlockEnd = 1.0;
  float out[4];
  pan.GetDVoicedModulated(MVoiceInfo(), 4, out);
  float const expected[] = {-1.0f, -0.5f, 0.0f, 0.5f};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(out[i], expected[i], 1e-6);
  MParameterDoubleT<MValueWidening> widening;
  EXPECT_EQ(widening.Value.GetMinimum(), -1.0);
  EXPECT_EQ(widening.Value.GetMaximum(), 2.0);
  EXPECT_EQ(widening.GetEditedValue(), 0.0);
  widening.BlockStart = 2.0;
  widening.BlockEnd = 2.0;
  widening.GetDVoicedModulated(MVoiceInfo(), 4, out);
  for (float v : out)
    EXPECT_NEAR(v, 2.0f, 1e-6);
  float untouched[2] = {9.0f, 9.0f};
  widening.GetDVoicedModulated(MVoiceInfo(), 0, untouched);
  EXPECT_EQ(untouched[0], 9.0f);
}

// ---- Integer ------------------------------------------------------------------------------------------------------

TEST(MParameterInt, RoundsToEvenAndQueuesOnlyChanges)
{
  GlobalQueueGuard guard;
  IntParameter p;
  p.Value.SetRange(0, 4);
  p.SetI(nullptr, "Order", "", "", 0);
  EXPECT_EQ(p.GetParameterType(), 2);
  EXPECT_EQ(p.GetParameterValueCount(), 5);
  EXPECT_TRUE(p.HasFlag(MParameter::Stepped));
  EXPECT_EQ(p.Options, 0x20);
  Listener deferred;
  p.OnEditedDeferred.Add(&deferred, &Listener::OnNotify);
  EXPECT_TRUE(p.SetParameterEdited(3.0 / 8.0));
  EXPECT_EQ(p.Value.GetValue(), 2);
  EXPECT_EQ(DrainGlobal(), 1);
  EXPECT_FALSE(p.SetParameterEdited(3.0 / 8.0));
  EXPECT_EQ(DrainGlobal(), 0) << "an unchanged integer queues nothing";
  EXPECT_EQ(p.GetParameterEdited(), 0.5);
  EXPECT_EQ(p.GetParameterProcessing(), 0.5);
  EXPECT_EQ(p.GetParameterDefaultValue(), 0.0);
}

TEST(MParameterInt, RoundingAgreesWithPython)
{
  std::vector<double> ratios;
  for (int i = 0; i <= 64; ++i)
    ratios.push_back(i / 64.0);
  for (double r : {0.125, 0.375, 0.625, 0.875, 1.0 / 3.0, 2.0 / 3.0})
    ratios.push_back(r);
  std::ostringstream script;
  script << "rs = [";
  for (double r : ratios)
    script << "float.fromhex('" << MOracleFormat::HexFloat(r) << "'),";
  script << "]\nprint(' '.join(str(round(-3 + r * 4)) for r in rs))\n";
  MPythonOracle oracle = MPythonOracle::Inline(script.str());
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  for (double r : ratios)
  {
    int expected = 0;
    answers >> expected;
    IntParameter p;
    p.Value.SetRange(-3, 1);
    p.Value.SetValue(100); // out of the range: every ratio changes it
    p.SetParameterEdited(r);
    EXPECT_EQ(p.Value.GetValue(), expected) << r;
  }
}

TEST(MParameterInt, HostileRatiosAndRanges)
{
  struct Case
  {
    double ratio;
    int expected;
  };
  Case const cases[] = {{NaN, -2}, {Inf, 2}, {-Inf, -2}, {7.0, 2}, {-7.0, -2}, {1e300, 2}};
  for (Case const& c : cases)
  {
    IntParameter p;
    p.Value.SetRange(-2, 2);
    p.Value.SetValue(0);
    p.SetParameterEdited(c.ratio);
    EXPECT_EQ(p.Value.GetValue(), c.expected) << c.ratio;
  }
  IntParameter full;
  full.Value.SetRange(INT_MIN, INT_MAX);
  full.SetParameterEdited(1.0);
  EXPECT_EQ(full.Value.GetValue(), INT_MAX);
  full.SetParameterEdited(0.0);
  EXPECT_EQ(full.Value.GetValue(), INT_MIN);
  EXPECT_EQ(full.GetParameterValueCount(), INT_MAX);
  IntParameter flat;
  flat.Value.SetRange(3, 3);
  EXPECT_EQ(flat.GetParameterEdited(), 0.0);
}

TEST(MParameterInt, RandomSettingsOnlyWhenAllowedAndNeverDivideByZero)
{
  IntParameter p;
  p.Value.SetRange(10, 13);
  p.SetI(nullptr, "N", "", "", 11);
  for (int i = 0; i < 20; ++i)
  {
    p.GenerateRandomSettings();
    EXPECT_EQ(p.Value.GetValue(), 11) << "random settings are off after registration";
  }
  p.Options |= IntParameter::RandomAllowed;
  bool seen[4] = {};
  for (int i = 0; i < 400; ++i)
  {
    p.GenerateRandomSettings();
    int v = p.Value.GetValue();
    ASSERT_GE(v, 10);
    ASSERT_LE(v, 13);
    seen[v - 10] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
  IntParameter full;
  full.Options = IntParameter::RandomAllowed;
  full.Value.SetRange(INT_MIN, INT_MAX); // 2^32 values: the count needs 64 bits
  full.GenerateRandomSettings();
  IntParameter inverted;
  inverted.Options = IntParameter::RandomAllowed;
  inverted.Value.SetRange(5, 2);
  int before = inverted.Value.GetValue();
  inverted.GenerateRandomSettings();
  EXPECT_EQ(inverted.Value.GetValue(), before);
}

// ---- Enumerations and lists ---------------------------------------------------------------------------------------

namespace
{
  struct Mode
  {
  };
  using ModeParameter = MParameterEnumT<Mode>;

  void Fill(MValueStaticStringList& list, char const* const* names, int count) { list.SetNames(names, count); }
}

TEST(MParameterEnum, RatiosOfFourNames)
{
  GlobalQueueGuard guard;
  ModeParameter p;
  Fill(p.Value, FourNames, 4);
  EXPECT_EQ(p.GetParameterType(), 3);
  EXPECT_EQ(p.GetParameterValueCount(), 4);
  struct Case
  {
    double ratio;
    int index;
  };
  Case const cases[] = {{1.0, 3}, {0.25, 0}, {0.5, 2}, {0.75, 2}, {0.0, 0}, {0.2, 0}, {0.3, 1},
                        {NaN, 0}, {Inf, 3},  {-Inf, 0}, {2.0, 3}, {-1.0, 0}};
  for (Case const& c : cases)
  {
    p.Value.SetIndex(1);
    p.SetParameterEdited(c.ratio);
    EXPECT_EQ(p.Value.GetIndex(), c.index) << c.ratio;
    EXPECT_EQ(Text(p.GetParameterValueTextFrom01(c.ratio)), FourNames[c.index]) << c.ratio;
  }
  p.Value.SetIndex(3);
  EXPECT_EQ(p.GetParameterEdited(), 1.0);
  p.Value.SetIndex(1);
  EXPECT_DOUBLE_EQ(p.GetParameterEdited(), 1.0 / 3.0);
  EXPECT_EQ(p.GetParameterProcessing(), p.GetParameterEdited());
  EXPECT_FALSE(p.SetParameterEdited(0.3)) << "index 1 again";
  EXPECT_EQ(Text(p.GetParameterValueText()), "Mid");
  EXPECT_DOUBLE_EQ(p.ParseParameterValueText(MStringT<60>("high")), 2.0 / 3.0);
  EXPECT_EQ(p.ParseParameterValueText(MStringT<60>("Treble")), 0.0);
  EXPECT_EQ(p.ParseEName(MStringT<60>("AIR")), 3);
  EXPECT_EQ(p.ParseEName(MStringT<60>("Ai")), -1);
  EXPECT_EQ(p.ParseEName(MStringT<60>("Unknown")), -1);
}

TEST(MParameterEnum, TablesOfNoneOrOneNameReadNothingOutside)
{
  MParameterStringList none, one;
  Fill(one.Value, ThreeNames, 1);
  for (double r : {0.0, 0.5, 1.0, NaN, Inf})
  {
    EXPECT_EQ(Text(none.GetParameterValueTextFrom01(r)), "");
    EXPECT_EQ(Text(one.GetParameterValueTextFrom01(r)), "Sine");
    none.SetParameterEdited(r);
    one.SetParameterEdited(r);
    EXPECT_EQ(none.Value.GetIndex(), 0);
    EXPECT_EQ(one.Value.GetIndex(), 0);
  }
  EXPECT_EQ(none.GetParameterEdited(), 0.0);
  EXPECT_EQ(one.GetParameterEdited(), 0.0);
  EXPECT_EQ(one.GetParameterDefaultValue(), 0.0);
  EXPECT_EQ(one.ParseParameterValueText(MStringT<60>("Sine")), 0.0);
  EXPECT_EQ(Text(none.GetParameterValueText()), "");
  // An index left out of range reads the empty text, not past the table.
  one.Value.SetIndex(5);
  EXPECT_EQ(Text(one.GetParameterValueText()), "");
  one.Value.SetIndex(-1);
  EXPECT_EQ(Text(one.GetParameterValueText()), "");
  EXPECT_EQ(Text(one.Value.GetAvailableValueContent(9).GetText()), "");
}

TEST(MParameterEnum, RegistrationClampsTheIndexButKeepsTheDefault)
{
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  ModeParameter p;
  Fill(p.Value, FiveNames, 5);
  p.SetE(&plugin, "Mode", "", "", 7);
  EXPECT_EQ(p.Value.GetIndex(), 4);
  EXPECT_EQ(p.Value.GetDefaultIndex(), 7);
  EXPECT_EQ(p.GetParameterDefaultValue(), 1.0);
  EXPECT_EQ(p.Options, 0x15);
  EXPECT_EQ(p.Extra, 0);
  EXPECT_TRUE(p.HasFlag(MParameter::Stepped));
  EXPECT_EQ(plugin.GetParameterCount(), 1);
}

TEST(MValueList, IndexArithmetic)
{
  MValueStaticStringList list;
  EXPECT_TRUE(list.GetListFlag());
  EXPECT_EQ(Text(MStringT<60>(list.GetStorageKey())), "value");
  EXPECT_EQ(Text(list.GetText_()), "") << "an empty list reads the empty text";
  list.SetIndex(3);
  list.EnsureRange();
  EXPECT_EQ(list.GetIndex(), 0);

  list.SetNames(ThreeNames, 3);
  EXPECT_TRUE(list.SetRatio(0.5));
  EXPECT_EQ(list.GetIndex(), 1);
  list.SetRatio(5.0 / 6.0);
  EXPECT_EQ(list.GetIndex(), 2);
  EXPECT_EQ(list.GetRatio(), 1.0);
  list.SetIndex(0);
  list.SetRatio(1.0);
  EXPECT_EQ(list.GetIndex(), 2);
  list.SetIndex(0);
  EXPECT_TRUE(list.Increase(2));
  EXPECT_EQ(list.GetIndex(), 1);
  list.SetIndex(0);
  list.Increase(8);
  EXPECT_EQ(list.GetIndex(), 2);
  list.Increase(-13);
  EXPECT_EQ(list.GetIndex(), 0);
  EXPECT_FALSE(list.Increase(-1)) << "clamped at the first entry";
  EXPECT_FALSE(list.Increase(0));
  list.UpDown(INT_MAX, 0);
  EXPECT_EQ(list.GetIndex(), 2);
  EXPECT_TRUE(list.SetAvailableValue(7));
  EXPECT_EQ(list.GetIndex(), 7) << "not clamped";
  list.ParseString(MStringT<60>("nothing"));
  EXPECT_EQ(list.GetIndex(), 2);
  EXPECT_EQ(list.GetAvailableValueCount(), 3);
  EXPECT_EQ(Text(list.GetAvailableValueContent(1).GetText()), "Triangle");
  list.SetDefaultIndex(1);
  EXPECT_TRUE(list.SetDefault());
  EXPECT_TRUE(list.IsDefault());
  EXPECT_EQ(Text(list.GetString()), "Triangle");
  for (int i = 0; i < 3; ++i)
  {
    list.SetIndex(i);
    EXPECT_EQ(list.IndexOfRatio(list.GetRatio()), i) << "every index comes back from its own ratio";
  }
}

TEST(MValueList, TextsIgnoreCaseAndDiacritics)
{
  MValueStaticStringList list;
  list.SetNames(AccentNames, 2);
  EXPECT_TRUE(list.SetText_(MStringT<60>(u"R\u00e9sum\u00e9")));
  EXPECT_EQ(list.GetIndex(), 1);
  EXPECT_TRUE(list.SetText_(MStringT<60>("CAFE")));
  EXPECT_EQ(list.GetIndex(), 0);
  EXPECT_FALSE(list.SetText_(MStringT<60>("Caf")));
  EXPECT_FALSE(list.SetText_(MStringT<60>("Cafes")));
  EXPECT_EQ(list.GetIndex(), 0);
  EXPECT_EQ(list.ParseRatioText(MStringT<60>("resume")), 1.0);
  EXPECT_EQ(list.ParseRatioText(MStringT<60>("x")), 0.0);
}

// ---- Text proxies -------------------------------------------------------------------------------------------------

namespace
{
  /// A proxy parameter whose texts are fixed words, and which can ask for the proxy value's own text.
  struct WordParameter : MParameterWithGUI
  {
    MValueTextByParameter* reenter = nullptr;
    MStringT<60> GetParameterValueTextFrom01(double ratio) const override
    {
      if (reenter)
        return reenter->GetRatioText(ratio);
      return ratio < 0.5 ? MStringT<60>("Low") : MStringT<60>("High");
    }
    double ParseParameterValueText(MStringT<60> const& text) const override
    {
      return text == "High" ? 1.0 : 0.0;
    }
  };

  struct ProxyValue : MValueTextByParameter
  {
    MParameter* proxy = nullptr;
    MParameter* GetProxy() const override { return proxy; }
  };

  /// A lock that can refuse, counting entries and exits.
  struct RefusingLock : MSynchronizer
  {
    bool refuse = false;
    int entered = 0, exited = 0;
    bool Enter(bool, int, bool) override
    {
      if (refuse)
        return false;
      ++entered;
      return true;
    }
    void Exit(int) override { ++exited; }
  };
}

TEST(MValueTextByParameter, PercentTextsWithoutAProxy)
{
  MValueTextByParameter value;
  EXPECT_EQ(Text(value.GetRatioText(0.5)), "50.0%");
  EXPECT_DOUBLE_EQ(value.ParseRatioText(MStringT<60>("25")), 0.25);
  EXPECT_TRUE(value.SetText_(MStringT<60>("75")));
  EXPECT_DOUBLE_EQ(value.GetValue(), 0.75);
  EXPECT_EQ(Text(value.GetText_()), "75.0%");
}

TEST(MValueTextByParameter, ProxyTextsUnderTheLockAndNoRecursion)
{
  WordParameter words;
  ProxyValue value;
  RefusingLock lock;
  value.SetProxyLock(&lock);
  value.proxy = &words;
  EXPECT_EQ(Text(value.GetRatioText(0.7)), "High");
  EXPECT_EQ(value.ParseRatioText(MStringT<60>("High")), 1.0);
  EXPECT_EQ(lock.entered, 2);
  EXPECT_EQ(lock.exited, 2);
  // A proxy that asks this value's text again gets the empty text instead of recursing.
  words.reenter = &value;
  EXPECT_EQ(Text(value.GetRatioText(0.7)), "");
  words.reenter = nullptr;
  // A lock that cannot be taken raises, and the busy guard is released on the way out.
  lock.refuse = true;
  try
  {
    value.GetRatioText(0.2);
    FAIL() << "no exception";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "Could not acquire lock.");
  }
  lock.refuse = false;
  EXPECT_EQ(Text(value.GetRatioText(0.2)), "Low");
}

TEST(MParameterTextProxy, ShowsThePluginParameterAtTheChosenIndex)
{
  MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
  WordParameter words;
  plugin.AddParameter(words, MStringT<60>());
  MLock lock;
  int index = 0;
  MParameterTextProxy_FromAudioPlugin proxy;
  EXPECT_EQ(proxy.GetProxy(), nullptr);
  EXPECT_EQ(Text(proxy.GetParameterValueTextFrom01(0.5)), "50.0%");
  proxy.ProxyPlugin = &plugin;
  EXPECT_EQ(proxy.GetProxy(), nullptr) << "no index";
  proxy.ProxyIndex = &index;
  proxy.ProxyLock = &lock;
  EXPECT_EQ(proxy.GetProxy(), &words);
  EXPECT_EQ(proxy.Value.GetCurrentProxyLock(), &lock);
  EXPECT_EQ(Text(proxy.GetParameterValueTextFrom01(0.9)), "High");
  EXPECT_EQ(proxy.ParseParameterValueText(MStringT<60>("High")), 1.0);
  for (int bad : {1, -1, 1000})
  {
    index = bad;
    EXPECT_EQ(proxy.GetProxy(), nullptr) << bad;
    EXPECT_EQ(Text(proxy.GetParameterValueTextFrom01(0.25)), "25.0%");
  }
}

TEST(MParameterEnum, AnEnumerationBindsItsOwnNames)
{
  MParameterEnumT<MCaptionType> caption;
  EXPECT_EQ(caption.GetParameterValueCount(), MCaptionType::Count);
  caption.SetE(nullptr, "Caption", "", "", MCaptionType::Large);
  EXPECT_EQ(caption.GetParameterEdited(), 1.0);
  EXPECT_EQ(Text(caption.GetParameterValueText()), MCaptionType::Names[MCaptionType::Large]);
  EXPECT_EQ(caption.ParseEName(MStringT<60>(MCaptionType::Names[1])), 1);
}

TEST(MParameterDouble, DefaultRangesOfTheInstances)
{
  struct Range
  {
    double minimum, maximum, value;
  };
  auto check = [](auto& p, Range r, char const* name) {
    EXPECT_EQ(double(p.Value.GetMinimum()), r.minimum) << name;
    EXPECT_EQ(double(p.Value.GetMaximum()), r.maximum) << name;
    EXPECT_EQ(double(p.GetEditedValue()), r.value) << name;
  };
  MParameterDoubleT<MValuePitch> pitch;
  check(pitch, {-12, 12, 0}, "pitch");
  EXPECT_EQ(pitch.GetParameterEdited(), 0.5);
  MParameterDoubleT<MValueWidening> widening;
  check(widening, {-1, 2, 0}, "widening");
  MParameterDoubleT<MValueDryWet> dryWet;
  check(dryWet, {0, 1, 0}, "dry/wet");
  MParameterDoubleT<MValueDouble2> double2;
  check(double2, {0, 1, 0}, "double2");
  MParameterDoubleT<MValueScalePowerT<MValueDouble2, 4>> power;
  check(power, {0, 1, 0}, "power 4");
}
