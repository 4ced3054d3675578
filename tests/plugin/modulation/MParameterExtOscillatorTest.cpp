#include "plugin/modulation/MParameterExtOscillator.h"

#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
  using MParameterTesting::Text;

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("OscillatorSetPlugin", "")) {}
  };

  class Recorder : public MEventTarget
  {
  public:
    int Calls = 0;
    void* Sender = nullptr;
    void On(MOnNotifyParams& params)
    {
      ++Calls;
      Sender = params.Sender;
    }
  };

  void ClearRequests(MOscillator& o)
  {
    o.UpdatePending.store(false);
    o.RegenerateHarmonics.store(false);
  }
}

// Each main parameter edits its edited setting and drives its processing setting; a processing write asks for a
// render (never a new harmonic list) and raises OnChanged once per drain, with the generator as sender.
TEST(MParameterExtOscillator, MainParametersDriveBothCopiesAndRequestARender)
{
  Plugin plugin;
  MOscillator oscillator;
  MParameterExtOscillator set;
  set.Create(plugin, oscillator, MStringT<60>("Shape"), 0);
  MEventProcessor::Global.ExecuteEvents();
  Recorder changed;
  oscillator.OnChanged.Add(&changed, &Recorder::On);

  struct Case
  {
    char const* name;
    MParameterDoubleT<MValuePercents, double>* percent; // null for Shape
    double* edited;
    double* processing;
    double maximum;
  };
  MOscillator::ParameterSetNormal& e = oscillator.EditedNormal;
  MOscillator::ParameterSetNormal& p = oscillator.ProcessingNormal;
  Case const cases[] = {
      {"Shape", nullptr, &e.value, &p.value, 15.0},
      {"Custom morph", &set.CustomMorph, &e.EnvelopeDepth, &p.EnvelopeDepth, 1.0},
      {"Step sequencer", &set.StepSequencer, &e.StepDepth, &p.StepDepth, 1.0},
      {"Smoothness", &set.Smoothness, &e.Smoothness, &p.Smoothness, 1.0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    MParameterDoubleBase& parameter = c.percent ? static_cast<MParameterDoubleBase&>(*c.percent) : set.Shape;
    EXPECT_EQ(Text(MStringT<60>(parameter.Name)), c.name);
    EXPECT_FALSE(parameter.HasFlag(MParameter::Storable)) << "the generator stores its settings itself";
    EXPECT_FALSE(parameter.HasFlag(MParameter::HostAutomatable));

    double const before = *c.processing;
    EXPECT_TRUE(parameter.SetParameterEdited(0.5));
    EXPECT_DOUBLE_EQ(*c.edited, 0.5 * c.maximum);
    EXPECT_DOUBLE_EQ(*c.processing, before) << "an edit alone leaves the rendered copy";
    EXPECT_FALSE(oscillator.UpdatePending.load());

    parameter.SetParameterProcessing(0.25);
    EXPECT_DOUBLE_EQ(*c.processing, 0.25 * c.maximum);
    EXPECT_DOUBLE_EQ(*c.edited, 0.5 * c.maximum);
    EXPECT_TRUE(oscillator.UpdatePending.load());
    EXPECT_FALSE(oscillator.RegenerateHarmonics.load());

    // A ratio that is not a number leaves the processing copy; the request is harmless.
    parameter.SetParameterProcessing(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(*c.processing, 0.25 * c.maximum);

    // The parameter reads the generator: a change made elsewhere shows in its ratio.
    *c.edited = 0.75 * c.maximum;
    EXPECT_DOUBLE_EQ(parameter.GetParameterEdited(), 0.75);
    parameter.InitializeByEdited();
    EXPECT_DOUBLE_EQ(*c.processing, 0.75 * c.maximum);
    ClearRequests(oscillator);
  }

  for (int i = 0; i < 50; ++i)
    set.Smoothness.SetParameterProcessing(0.01 * i);
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(changed.Calls, 1);
  EXPECT_EQ(changed.Sender, static_cast<void*>(static_cast<MEventTarget*>(&oscillator)));
}

// Shape spans 0..15 in steps of 0.01, default 5, and shows the generator's own shape texts.
TEST(MParameterExtOscillator, ShapeValueKind)
{
  MValueSignalGeneratorShape value;
  EXPECT_DOUBLE_EQ(value.GetMinimum(), 0.0);
  EXPECT_DOUBLE_EQ(value.GetMaximum(), 15.0);
  EXPECT_DOUBLE_EQ(value.GetDefaultValue(), 5.0);
  EXPECT_DOUBLE_EQ(value.GetStep(), 0.01);
  for (double v : {0.0, 1.0, 2.5, 7.25, 15.0})
  {
    value.SetValue(v);
    EXPECT_EQ(Text(value.GetText_()), Text(MOscillator::GetText(v))) << v;
    EXPECT_EQ(Text(value.GetRatioText(v / 15.0)), Text(MOscillator::GetText(v))) << v;
  }
  value.SetValue(3.14159);
  value.EnsureRange();
  EXPECT_NEAR(value.GetValue(), 3.14, 1e-12);

  Plugin plugin;
  MOscillator oscillator;
  MParameterExtOscillator set;
  set.Create(plugin, oscillator, MStringT<60>(), 0);
  oscillator.EditedNormal.value = 2.0;
  EXPECT_EQ(Text(set.Shape.GetParameterValueText()), Text(MOscillator::GetText(2.0)));
}

// The generator's harmonic-generator settings ask for a new harmonic list: a processing write sets the regenerate
// flag, an edit reruns the generator over the edited harmonics even when the value stays. A render request of a
// plain setting never withdraws a pending regeneration.
TEST(MParameterExtOscillator, GeneratorSettingsRegenerateTheHarmonics)
{
  Plugin plugin;
  MOscillator oscillator;
  MParameterExtOscillator set;
  set.Create(plugin, oscillator, MStringT<60>(), 0);
  MParameterExtOscillator::MCPT<MParameterDoubleT<MValuePercents, double>, 1> harmonicity;
  MOscillator::ParameterSetHarmonics& e = oscillator.EditedHarmonics;
  harmonicity.SetDX(set, MStringT<60>("Harmonicity"), 1.0, -1.0, &e.Harmonicity,
                    &oscillator.ProcessingHarmonics.Harmonicity, false, 78);
  EXPECT_DOUBLE_EQ(harmonicity.Value.GetMinimum(), -1.0);
  EXPECT_DOUBLE_EQ(harmonicity.Value.GetDefaultValue(), 0.5) << "the setting's value when bound";
  EXPECT_EQ(harmonicity.Number, 78);

  harmonicity.SetParameterProcessing(0.0);
  EXPECT_DOUBLE_EQ(oscillator.ProcessingHarmonics.Harmonicity, -1.0);
  EXPECT_TRUE(oscillator.UpdatePending.load());
  EXPECT_TRUE(oscillator.RegenerateHarmonics.load());
  set.Shape.SetParameterProcessing(0.5);
  EXPECT_TRUE(oscillator.RegenerateHarmonics.load());

  oscillator.HarmonicGenerator(e);
  MArray<float, MOscillator::MaxHarmonics> const generated = e.Magnitudes;
  for (int k = 0; k < MOscillator::MaxHarmonics; ++k)
    e.Magnitudes[k] = 0.123f;
  EXPECT_FALSE(harmonicity.SetParameterEdited(harmonicity.GetParameterEdited()));
  for (int k = 0; k < MOscillator::MaxHarmonics; ++k)
    ASSERT_EQ(e.Magnitudes[k], generated[k]) << k;
}

// Registration lists the four main parameters under the section, numbered at least as the set, host-visible as the
// set says, and records the set as the generator's until the set goes.
TEST(MParameterExtOscillator, AddParametersToPluginListsTheFourAndBindsTheGenerator)
{
  for (bool visible : {false, true})
  {
    SCOPED_TRACE(visible);
    Plugin plugin;
    MOscillator oscillator;
    {
      MParameterExtOscillator set;
      set.InheritedNumber = 5;
      set.MainVisible = visible;
      set.Create(plugin, oscillator, MStringT<60>("Mod 1 - Shape"), 1);
      ASSERT_EQ(plugin.ParameterExtensions.GetCount(), 1);
      int const before = plugin.GetAutomationCount();
      set.AddParametersToPlugin(plugin);
      EXPECT_EQ(oscillator.BoundParameters, &set);
      ASSERT_EQ(plugin.GetAutomationCount(), before + 4);
      MParameter* const expected[] = {&set.Shape, &set.CustomMorph, &set.StepSequencer, &set.Smoothness};
      char const* const names[] = {"Shape", "Custom morph", "Step sequencer", "Smoothness"};
      for (int i = 0; i < 4; ++i)
      {
        MParameter* p = plugin.GetAutomationParameter(before + i);
        EXPECT_EQ(p, expected[i]) << i;
        EXPECT_EQ(Text(plugin.GetAutomationName(before + i)), std::string("Mod 1 - Shape - ") + names[i]);
        EXPECT_EQ(p->Number, 5);
        EXPECT_EQ(p->HasFlag(MParameter::HostAutomatable), visible);
      }
      // Host automation of the listed parameter reaches the rendered copy.
      plugin.GetAutomationParameter(before + 1)->SetParameterProcessing(0.4);
      EXPECT_DOUBLE_EQ(oscillator.ProcessingNormal.EnvelopeDepth, 0.4);
      plugin.ParameterExtensions.Clear();
    }
    EXPECT_EQ(oscillator.BoundParameters, nullptr);
  }
}

// Automation writes on a real-time path allocate nothing.
TEST(MParameterExtOscillator, ProcessingWritesAllocateNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation counter";
  Plugin plugin;
  MOscillator oscillator;
  MParameterExtOscillator set;
  set.Create(plugin, oscillator, MStringT<60>(), 0);
  set.Shape.SetParameterProcessing(0.1); // the first queued event may set up the queue
  MAllocationCounter counter;
  for (int i = 0; i < 1000; ++i)
  {
    set.Shape.SetParameterProcessing(0.001 * i);
    set.StepSequencer.SetParameterProcessing(0.001 * i);
  }
  EXPECT_EQ(counter.GetCount(), 0);
  MEventProcessor::Global.ExecuteEvents();
}
