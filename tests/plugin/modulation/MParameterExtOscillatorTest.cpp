#include "plugin/modulation/MParameterExtOscillator.h"

#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
} // namespace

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
    oscillator.Assignable = false; // the advanced block stays closed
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

// A set-up copies every oscillator's edited settings into its processing ones, also when the oscillators'
// parameters are listed in turn, and each set-up copies again what changed since the one before; outside a set-up each
// parameter's initialization copies.
TEST(MParameterExtOscillator, SetUpsCopyEveryOscillatorsSettings)
{
  struct Listing : Plugin
  {
    MOscillator a, b;
    MParameterExtOscillator setA, setB;
    Listing()
    {
      setA.Create(*this, a, MStringT<60>("A"), 0);
      setB.Create(*this, b, MStringT<60>("B"), 0);
    }
    void AddParameters() override
    {
      MStringT<60> const section("S");
      // A's parameters apart, B's between them; the list ends as it starts, with A.
      AddParameter(setA.Shape, section);
      AddParameter(setA.CustomMorph, section);
      AddParameter(setB.Shape, section);
      AddParameter(setA.StepSequencer, section);
      AddParameter(setB.Smoothness, section);
      AddParameter(setA.Smoothness, section);
    }
  };
  auto alike = [](MOscillator const& o)
  {
    MOscillator::ParameterSetHarmonics const& e = o.EditedHarmonics;
    MOscillator::ParameterSetHarmonics const& p = o.ProcessingHarmonics;
    return o.ProcessingNormal.Phase == o.EditedNormal.Phase && o.ProcessingNormal.Harmonic[3] == o.EditedNormal.Harmonic[3] &&
           o.ProcessingNormal.value == o.EditedNormal.value && p.Slope == e.Slope &&
           std::equal(p.Magnitudes.begin(), p.Magnitudes.end(), e.Magnitudes.begin()) &&
           std::equal(p.Phases.begin(), p.Phases.end(), e.Phases.begin());
  };
  auto edit = [](MOscillator& o, double x)
  {
    o.EditedNormal.Phase = x;
    o.EditedNormal.Harmonic[3] = -x;
    o.EditedNormal.value = 3 * x;
    o.EditedHarmonics.Slope = x / 2;
    o.EditedHarmonics.Magnitudes[7] = float(x);
    o.EditedHarmonics.Phases[255] = float(x / 4);
  };
  Listing plugin;
  plugin.InitializeParameters(0);
  ASSERT_EQ(plugin.GetAutomationCount(), 6);
  struct Case
  {
    bool a, b; // which oscillator is edited before the set-up
  };
  double x = 0.125;
  for (Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{true, false}, Case{false, false}})
  {
    if (c.a)
      edit(plugin.a, x += 0.125);
    if (c.b)
      edit(plugin.b, x += 0.125);
    EXPECT_EQ(alike(plugin.a), !c.a);
    EXPECT_EQ(alike(plugin.b), !c.b);
    plugin.MAudioPluginBase::Setup_Locked();
    EXPECT_TRUE(alike(plugin.a)) << x;
    EXPECT_TRUE(alike(plugin.b)) << x;
  }
  // Outside a set-up, one parameter after another: each copies what was edited before it.
  edit(plugin.a, 0.3);
  plugin.setA.Shape.InitializeByEdited();
  EXPECT_TRUE(alike(plugin.a));
  edit(plugin.a, 0.4);
  plugin.setA.CustomMorph.InitializeByEdited();
  EXPECT_TRUE(alike(plugin.a));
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

// ---- The advanced block -----------------------------------------------------------------------------------------

namespace
{
  /// A plug-in whose definition switches every oscillator feature on and that answers "attached" for a chosen set
  /// of parameters.
  struct FeaturePlugin : MAudioPlugin
  {
    explicit FeaturePlugin(bool features = true) : MAudioPlugin(MPluginCreateParams("OscillatorFeatures", ""))
    {
      MPluginShared::DefinitionFlags& d = GetRootRecord().Definition;
      d.OscAutomateStepSequencer = d.OscAutomateCustomShape = d.OscAutomateTransform = features ? 1 : 0;
      d.OscAutomateShapeHarmonics = d.OscAutomateHarmonics = features ? 1 : 0;
    }
    bool IsParameterAttached(MParameter& parameter) override { return Attached.count(&parameter) != 0; }
    std::set<MParameter*> Attached;
  };

  std::vector<std::string> HostNames(MAudioPlugin& plugin, int from)
  {
    std::vector<std::string> names;
    for (int i = from; i < plugin.GetAutomationCount(); ++i)
      names.push_back(Text(plugin.GetAutomationName(i)));
    return names;
  }

  /// The host list the set must produce, built from the rules independently of the set's code.
  std::vector<std::string> ExpectedOrder(std::string const& s, bool steps, bool envelopes, bool transform,
                                         bool shapeHarmonics, bool generator, bool harmonics)
  {
    std::vector<std::string> out;
    for (char const* n : {"Shape", "Custom morph", "Step sequencer", "Smoothness", "Custom sample"})
      out.push_back(s + " - " + n);
    auto numbered = [&](std::string const& section, char const* word, int count)
    {
      for (int n = 1; n <= count; ++n)
        out.push_back(s + " - " + section + " - " + word + std::to_string(n));
    };
    if (steps)
    {
      numbered("Step sequencer", "Value ", 32);
      numbered("Step sequencer", "Shape ", 32);
    }
    for (char const* n : {"Phase", "Skew", "Full skew", "Halve", "Invert"})
      out.push_back(s + " - Transformations - " + n);
    auto envelope = [&](std::string const& section)
    {
      char const* kinds[4] = {" X", " Y", " curvature", " smoothness"};
      for (int p = 1; p <= 32; ++p)
        for (char const* k : kinds)
          out.push_back(s + " - " + section + " - Point " + std::to_string(p) + k);
    };
    if (envelopes)
    {
      envelope("Custom shape");
      if (transform)
      {
        envelope("Shape transformation");
        envelope("Shape amplitude transformation");
      }
    }
    if (shapeHarmonics)
      for (int n = 1; n <= 7; ++n)
      {
        out.push_back(s + " - Shape harmonics - Level " + std::to_string(n));
        out.push_back(s + " - Shape harmonics - Phase " + std::to_string(n));
      }
    out.push_back(s + " - Shape post-processing - Scale");
    out.push_back(s + " - Shape post-processing - Offset");
    if (generator)
    {
      for (char const* n : {"Harmonicity", "Slope", "Fullness", "Fundamental minimum", "Sample ratio"})
        out.push_back(s + " - Generator - " + n);
      for (char const* n : {"Sharpen", "Noise", "Clean", "Compress", "Harmonize"})
        out.push_back(s + " - Post-processor - " + n);
      if (harmonics)
        for (int n = 1; n <= 64; ++n)
        {
          out.push_back(s + " - Harmonics - Level " + std::to_string(n));
          out.push_back(s + " - Harmonics - Phase " + std::to_string(n));
        }
    }
    return out;
  }

  struct OpenSet
  {
    explicit OpenSet(unsigned char options = 0x0F, bool features = true) : plugin(features)
    {
      MOscillator::InitializeEssentialShapes();
      oscillator.Assignable = true;
      set.Options = options;
      set.Create(plugin, oscillator, MStringT<60>("Osc"), 0);
      MEventProcessor::Global.ExecuteEvents();
    }
    ~OpenSet() { MEventProcessor::Global.ExecuteEvents(); }
    FeaturePlugin plugin;
    MOscillator oscillator;
    MParameterExtOscillator set;
  };
} // namespace

// The advanced block exists only while the generator is "Assignable" or the compatibility mode is on; dropping and
// making it are reported once, an existing block is kept (its parameters are the same objects).
TEST(MParameterExtOscillatorAdvanced, OpensAndClosesWithAssignableAndTheCompatibilityMode)
{
  FeaturePlugin plugin;
  MOscillator oscillator;
  oscillator.Assignable = false;
  MParameterExtOscillator set;
  set.Create(plugin, oscillator, MStringT<60>("Osc"), 0);
  EXPECT_EQ(set.Advanced, nullptr);
  EXPECT_EQ(set.UpdateParameterSet(), 0);
  int const before = plugin.GetAutomationCount();
  set.AddParametersToPlugin(plugin);
  EXPECT_EQ(plugin.GetAutomationCount(), before + 4) << "closed: exactly the four main parameters";

  oscillator.Assignable = true;
  EXPECT_EQ(set.UpdateParameterSet(), 1);
  MParameterExtOscillator::MAdvanced* const block = set.Advanced.get();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(set.UpdateParameterSet(), 1);
  EXPECT_EQ(set.Advanced.get(), block) << "an open set is not rebuilt";

  oscillator.Assignable = false;
  EXPECT_EQ(set.UpdateParameterSet(), 1);
  EXPECT_EQ(set.Advanced, nullptr);
  EXPECT_EQ(set.UpdateParameterSet(), 0);

  MAudioPluginBase::AutomationCompatibilityMode.store(true);
  EXPECT_EQ(set.UpdateParameterSet(), 1);
  EXPECT_NE(set.Advanced, nullptr) << "the compatibility mode opens it whatever the generator says";
  MAudioPluginBase::AutomationCompatibilityMode.store(false);
  EXPECT_EQ(set.UpdateParameterSet(), 1);
  EXPECT_EQ(set.Advanced, nullptr);
  MEventProcessor::Global.ExecuteEvents();
}

// The host list in the exact order, for each feature switch and option bit that changes it.
TEST(MParameterExtOscillatorAdvanced, RegistrationOrderFollowsSwitchesAndOptions)
{
  struct Case
  {
    bool features;
    unsigned char options;
    std::size_t count;
  };
  // 4 main + Custom sample + 64 steps + 5 transformations + 384 envelope points + 14 shape harmonics + Scale/Offset
  // + 10 generator + 128 harmonics.
  Case const cases[] = {
      {true, 0x0F, 4 + 1 + 64 + 5 + 384 + 14 + 2 + 10 + 128},
      {true, 0x0D, 4 + 1 + 64 + 5 + 14 + 2 + 10 + 128}, // no option bit 1: envelopes not listed
      {true, 0x02, 4 + 1 + 64 + 5 + 384 + 14 + 2},      // no option bit 0: no generator groups
      {false, 0x0F, 4 + 1 + 5 + 2 + 10},                // no feature switches
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "features " << c.features << " options " << int(c.options));
    OpenSet o(c.options, c.features);
    int const before = o.plugin.GetAutomationCount();
    o.set.AddParametersToPlugin(o.plugin);
    std::vector<std::string> const names = HostNames(o.plugin, before);
    bool const f = c.features;
    std::vector<std::string> const expected = ExpectedOrder("Osc", f, f && (c.options & 2), f, f, c.options & 1, f);
    EXPECT_EQ(names.size(), c.count);
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(names[i], expected[i]) << "entry " << i;
    for (int i = before; i < o.plugin.GetAutomationCount(); ++i)
    {
      MParameter* p = o.plugin.GetAutomationParameter(i);
      EXPECT_FALSE(p->HasFlag(MParameter::HostAutomatable)) << i << " both visibility switches are off";
      // The envelope points are the envelope set's own sub-parameters; every wrapper is stored by the generator.
      if (Text(o.plugin.GetAutomationName(i)).find(" - Point ") == std::string::npos)
      {
        EXPECT_FALSE(p->HasFlag(MParameter::Storable)) << Text(o.plugin.GetAutomationName(i));
      }
    }
    o.plugin.ParameterExtensions.Clear();
  }
}

// Version numbers and host-visible flags by group: G is 78 with shape-change interpolation, else 90000.
TEST(MParameterExtOscillatorAdvanced, VersionsAndVisibility)
{
  for (bool interpolate : {true, false})
  {
    FeaturePlugin plugin;
    MOscillator oscillator;
    oscillator.Assignable = true;
    oscillator.InterpolateShapeChanges = interpolate;
    MParameterExtOscillator set;
    set.InheritedNumber = 5;
    set.AdvancedVisible = true;
    set.Options = MParameterExtOscillator::WithGenerator | MParameterExtOscillator::RegisterEnvelopes |
                  MParameterExtOscillator::EnvelopesVisible; // not ShapeHarmonicsVisible
    set.Create(plugin, oscillator, MStringT<60>(), 0);
    MParameterExtOscillator::MAdvanced& a = *set.Advanced;
    int const g = interpolate ? 78 : 90000;
    struct Row
    {
      MParameter* parameter;
      int number;
      bool visible;
    };
    Row const rows[] = {
        {&set.Shape, 5, false},
        {&a.StepValues[0], 78, true},
        {&a.StepShapes[31], 78, true},
        {&a.Phase, 78, true},
        {&a.Invert, 150000, true},
        {&a.CustomSample, 130300, false},
        {&a.ShapeHarmonicLevels[0], 78, false},
        {&a.Scale, 110500, false},
        {&a.Offset, 110500, false},
        {&a.Generator[0], g, true},
        {&a.Generator[9], g, true},
        {&a.HarmonicPhases[63], g, true},
    };
    for (Row const& r : rows)
    {
      SCOPED_TRACE(Text(r.parameter->GetParameterName(1)));
      EXPECT_EQ(r.parameter->Number, r.number);
      EXPECT_EQ(r.parameter->HasFlag(MParameter::HostAutomatable), r.visible);
    }
    ASSERT_EQ(a.CustomShape.SubParameters.GetCount(), 128);
    EXPECT_EQ(a.CustomShape.SubParameters[0]->Number, 90000);
    EXPECT_TRUE(a.CustomShape.SubParameters[19]->HasFlag(MParameter::HostAutomatable));
    EXPECT_FALSE(a.CustomShape.SubParameters[20]->HasFlag(MParameter::HostAutomatable));
    MEventProcessor::Global.ExecuteEvents();
  }
}

// Step values span −1..1: Value 1 at 0.75 writes 0.5 into the processing steps and asks for a render without a new
// harmonic list; a generator setting asks with one.
TEST(MParameterExtOscillatorAdvanced, ProcessingWritesAndTheirRequests)
{
  OpenSet o;
  MParameterExtOscillator::MAdvanced& a = *o.set.Advanced;
  double const edited = o.oscillator.EditedNormal.StepItems[0];
  ClearRequests(o.oscillator);
  a.StepValues[0].SetParameterProcessing(0.75);
  EXPECT_DOUBLE_EQ(o.oscillator.ProcessingNormal.StepItems[0], 0.5);
  EXPECT_DOUBLE_EQ(o.oscillator.EditedNormal.StepItems[0], edited);
  EXPECT_TRUE(o.oscillator.UpdatePending.load());
  EXPECT_FALSE(o.oscillator.RegenerateHarmonics.load());
  EXPECT_DOUBLE_EQ(a.StepValues[0].Value.GetDefaultValue(), 0.0);

  struct Case
  {
    MParameterDoubleBase* parameter;
    double* processing;
    double expected; // at ratio 0.25
    bool regenerate;
  };
  MOscillator::ParameterSetNormal& p = o.oscillator.ProcessingNormal;
  MOscillator::ParameterSetHarmonics& h = o.oscillator.ProcessingHarmonics;
  Case const cases[] = {
      {&a.Phase, &p.Phase, -0.5, false},
      {&a.Halve, &p.Halve, -0.5, false},
      {&a.CustomSample, &p.CustomSampleDepth, 0.25, false},
      {&a.ShapeHarmonicLevels[6], &p.Harmonic[6], -0.5, false},
      {&a.ShapeHarmonicPhases[2], &p.HarmonicPhase[2], 0.25, false},
      {&a.Scale, &p.PostScale, 2.5, false},
      {&a.Offset, &p.PostAdd, -0.5, false},
      {&a.Generator[0], &h.Harmonicity, -0.5, true},
      {&a.Generator[4], &h.SampleRatio, 0.25, true},
      {&a.Generator[5], &h.Sharpen, -0.5, true},
      {&a.Generator[9], &h.Harmonize, 0.25, true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(Text(c.parameter->GetParameterName(1)));
    ClearRequests(o.oscillator);
    c.parameter->SetParameterProcessing(0.25);
    EXPECT_DOUBLE_EQ(*c.processing, c.expected);
    EXPECT_TRUE(o.oscillator.UpdatePending.load());
    EXPECT_EQ(o.oscillator.RegenerateHarmonics.load(), c.regenerate);
  }
  ClearRequests(o.oscillator);
  a.HarmonicLevels[4].SetParameterProcessing(0.5);
  EXPECT_FLOAT_EQ(h.Magnitudes[4], 0.5f);
  EXPECT_TRUE(o.oscillator.UpdatePending.load());
  EXPECT_FALSE(o.oscillator.RegenerateHarmonics.load());
}

// A run of harmonic levels written at once leaves every level as its own write would (hostile ratios included),
// asks for one render (never a new harmonic list), queues OnChanged once and allocates nothing.
TEST(MParameterExtOscillatorAdvanced, HarmonicLevelRunsWriteAsSingleWritesDo)
{
  constexpr int N = MParameterExtOscillator::ExposedHarmonics;
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double Inf = std::numeric_limits<double>::infinity();
  OpenSet run, single;
  double ratios[N];
  for (int k = 0; k < N; ++k)
    ratios[k] = k / 48.0 - 0.125; // outside 0..1 at both ends
  ratios[3] = NaN;
  ratios[9] = Inf;
  ratios[10] = -Inf;
  ratios[20] = 1e300;
  Recorder recorder;
  run.oscillator.OnChanged.Add(&recorder, &Recorder::On);
  ClearRequests(run.oscillator);
  MAllocationCounter counter;
  EXPECT_EQ(run.set.SetHarmonicLevelsProcessing(0, ratios, N), N);
  if (MAllocationCounter::IsAvailable())
  {
    EXPECT_EQ(counter.GetCount(), 0);
  }
  for (int k = 0; k < N; ++k)
    single.set.Advanced->HarmonicLevels[k].SetParameterProcessing(ratios[k]);
  for (int k = 0; k < N; ++k)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(run.oscillator.ProcessingHarmonics.Magnitudes[k]),
              std::bit_cast<std::uint32_t>(single.oscillator.ProcessingHarmonics.Magnitudes[k]))
        << "level " << k + 1;
  EXPECT_FLOAT_EQ(run.oscillator.ProcessingHarmonics.Magnitudes[40], float(40 / 48.0 - 0.125));
  EXPECT_TRUE(run.oscillator.UpdatePending.load());
  EXPECT_FALSE(run.oscillator.RegenerateHarmonics.load());
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(recorder.Calls, 1);
  EXPECT_EQ(recorder.Sender, &run.oscillator);
}

// Indexes outside the 64 levels are skipped (the ratios stay aligned with their levels), without overflow at the
// ends of int; an empty run or one without ratios writes nothing and asks for nothing, nor does a set without its
// advanced block.
TEST(MParameterExtOscillatorAdvanced, HarmonicLevelRunsSkipIndexesOutsideTheLevels)
{
  constexpr int N = MParameterExtOscillator::ExposedHarmonics;
  constexpr int Max = std::numeric_limits<int>::max();
  constexpr int Min = std::numeric_limits<int>::min();
  struct Case
  {
    int first, count, written;
  };
  Case const cases[] = {{-2, 5, 3}, {62, 5, 2}, {0, N, N},  {10, 1, 1},   {64, 1, 0},   {-10, 3, 0},
                        {0, 0, 0},  {5, -3, 0}, {Max, 2, 0}, {Min, Max, 0}, {Min, 1, 0}, {-1, Max, N}};
  double ratios[N + 2];
  for (int k = 0; k < N + 2; ++k)
    ratios[k] = 0.5 + k / 256.0;
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "first " << c.first << ", count " << c.count);
    OpenSet o;
    auto& magnitudes = o.oscillator.ProcessingHarmonics.Magnitudes;
    std::vector<float> before(N);
    for (int k = 0; k < N; ++k)
      before[k] = magnitudes[k];
    ClearRequests(o.oscillator);
    // Only the part that falls on levels is read: a long run reaches past the array, and ratio i belongs to level
    // first + i.
    EXPECT_EQ(o.set.SetHarmonicLevelsProcessing(c.first, ratios, c.count), c.written);
    long long const begin = std::max(c.first, 0);
    for (int k = 0; k < N; ++k)
    {
      bool const inRun = c.written > 0 && k >= begin && k < begin + c.written;
      float const expected = inRun ? float(ratios[k - c.first]) : before[k];
      EXPECT_EQ(magnitudes[k], expected) << "level " << k + 1;
    }
    EXPECT_EQ(o.oscillator.UpdatePending.load(), c.written > 0);
  }
  OpenSet o;
  ClearRequests(o.oscillator);
  EXPECT_EQ(o.set.SetHarmonicLevelsProcessing(0, nullptr, N), 0);
  o.oscillator.Assignable = false;
  o.set.UpdateParameterSet();
  ASSERT_FALSE(o.set.Advanced);
  EXPECT_EQ(o.set.SetHarmonicLevelsProcessing(0, ratios, N), 0);
  EXPECT_FALSE(o.oscillator.UpdatePending.load());
}

// A step shape's ratio selects round(37 × r − 0.5) (ties to even), as Python's round() says; every edit asks for a
// render, and the step type is the generator's own (kept once).
TEST(MParameterExtOscillatorAdvanced, StepShapesSelectTheNearestEntry)
{
  OpenSet o;
  MParameterExtOscillator::StepShapeParameter& shape = o.set.Advanced->StepShapes[2];
  // 1/37 and 2/37 put 37 × r − 0.5 on a tie (0.5, 1.5): nearest even.
  std::vector<double> const ratios = {0.0, 0.5, 1.0, 0.25, 1.0 / 37, 2.0 / 37, 1.0 / 74, 3.0 / 74, 0.999, 0.123456};
  std::vector<int> expected(ratios.size(), -1);
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::ostringstream text;
  for (double r : ratios)
    text << MOracleFormat::BitsHex(r) << "\n";
  MPythonOracle oracle = MPythonOracle::Inline("import sys, struct\n"
                                               "for line in sys.stdin.read().split():\n"
                                               "    r = struct.unpack('<d', int(line, 16).to_bytes(8, 'little'))[0]\n"
                                               "    print(min(max(round(37 * r - 0.5), 0), 36))\n");
  oracle.Input(text.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  for (int& e : expected)
    answers >> e;
  EXPECT_EQ(expected[1], 18);
  for (std::size_t i = 0; i < ratios.size(); ++i)
  {
    SCOPED_TRACE(ratios[i]);
    ClearRequests(o.oscillator);
    int const before = o.oscillator.Normal.StepTypes[2];
    bool const changed = shape.SetParameterEdited(ratios[i]);
    EXPECT_EQ(o.oscillator.Normal.StepTypes[2], expected[i]);
    EXPECT_EQ(changed, before != expected[i]);
    EXPECT_TRUE(o.oscillator.UpdatePending.load()) << "a render is asked for even without a change";
    EXPECT_FALSE(o.oscillator.RegenerateHarmonics.load());
  }
  EXPECT_EQ(Text(shape.GetParameterValueText()), MOscillator::StepSequencerTypeNames[o.oscillator.Normal.StepTypes[2]]);
}

// Invert follows ratio ≥ 0.5 and writes the generator's field; a processing write writes nothing but asks for a
// render.
TEST(MParameterExtOscillatorAdvanced, InvertSwitchesAtOneHalf)
{
  OpenSet o;
  MParameterExtOscillator::InvertParameter& invert = o.set.Advanced->Invert;
  struct Case
  {
    double ratio;
    bool on;
    bool changed;
  };
  Case const cases[] = {{0.5, true, true},   {0.75, true, false},
                        {0.49, false, true}, {0.0, false, false},
                        {1.0, true, true},   {std::numeric_limits<double>::quiet_NaN(), false, true}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.ratio);
    ClearRequests(o.oscillator);
    EXPECT_EQ(invert.SetParameterEdited(c.ratio), c.changed);
    EXPECT_EQ(o.oscillator.Invert, c.on);
    EXPECT_DOUBLE_EQ(invert.GetParameterEdited(), c.on ? 1.0 : 0.0);
    EXPECT_EQ(o.oscillator.UpdatePending.load(), c.changed);
  }
  ClearRequests(o.oscillator);
  invert.SetParameterProcessing(1.0);
  EXPECT_FALSE(o.oscillator.Invert) << "a processing write changes nothing";
  EXPECT_TRUE(o.oscillator.UpdatePending.load());
  o.oscillator.Invert = true;
  EXPECT_EQ(Text(invert.GetParameterValueText()), "On") << "the parameter reads the generator's field";
}

// DetectAssignable keeps "Assignable" while anything that matters is attached (a harmonic's level does, its phase
// does not) and clears it otherwise; the next update drops the block.
TEST(MParameterExtOscillatorAdvanced, DetectAssignable)
{
  struct Case
  {
    char const* what;
    MParameter* (*pick)(MParameterExtOscillator::MAdvanced&);
    bool keeps;
  };
  Case const cases[] = {
      {"nothing", [](MParameterExtOscillator::MAdvanced&) -> MParameter* { return nullptr; }, false},
      {"Level 5", [](MParameterExtOscillator::MAdvanced& a) -> MParameter* { return &a.HarmonicLevels[4]; }, true},
      {"Phase 5", [](MParameterExtOscillator::MAdvanced& a) -> MParameter* { return &a.HarmonicPhases[4]; }, false},
      {"Shape 32", [](MParameterExtOscillator::MAdvanced& a) -> MParameter* { return &a.StepShapes[31]; }, true},
      {"Invert", [](MParameterExtOscillator::MAdvanced& a) -> MParameter* { return &a.Invert; }, true},
      {"Custom sample", [](MParameterExtOscillator::MAdvanced& a) -> MParameter* { return &a.CustomSample; }, true},
      {"shape harmonic phase",
       [](MParameterExtOscillator::MAdvanced& a) -> MParameter* { return &a.ShapeHarmonicPhases[0]; }, false},
      {"Offset", [](MParameterExtOscillator::MAdvanced& a) -> MParameter* { return &a.Offset; }, true},
      {"Harmonize", [](MParameterExtOscillator::MAdvanced& a) -> MParameter* { return &a.Generator[9]; }, true},
      {"amplitude transformation point",
       [](MParameterExtOscillator::MAdvanced& a) -> MParameter* { return a.AmplitudeTransform.SubParameters[7]; },
       true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    OpenSet o;
    o.oscillator.Normal.CustomShape.Assignable = true;
    o.oscillator.Normal.AmplitudeTransform.Assignable = true;
    // The envelopes opened with the block when they were assignable; make sure they have their points.
    o.set.Advanced->AmplitudeTransform.UpdateParameterSet();
    if (MParameter* p = c.pick(*o.set.Advanced))
      o.plugin.Attached.insert(p);
    o.set.DetectAssignable(o.plugin);
    EXPECT_EQ(o.oscillator.Assignable, c.keeps);
    EXPECT_EQ(o.set.UpdateParameterSet(), 1);
    EXPECT_EQ(o.set.Advanced != nullptr, c.keeps);
  }
  // Without a block nothing is asked and nothing changes.
  FeaturePlugin plugin;
  MOscillator oscillator;
  oscillator.Assignable = false;
  MParameterExtOscillator set;
  set.Create(plugin, oscillator, MStringT<60>(), 0);
  oscillator.Assignable = true;
  set.DetectAssignable(plugin);
  EXPECT_TRUE(oscillator.Assignable);
}

// The generator's item events bring the entry's parameter up to date (processing := edited); a harmonic past the
// exposed 64 is copied directly; indexes that name no entry are ignored.
TEST(MParameterExtOscillatorAdvanced, ItemEventsReachTheirParameters)
{
  OpenSet o;
  MOscillator& osc = o.oscillator;
  auto raise = [](MEvent<MOnItemParams<int>>& event, int index)
  {
    MOnItemParams<int> record;
    record.Value = index;
    event.ExecuteImmediately(record);
  };
  osc.EditedNormal.StepItems[3] = -0.25;
  raise(osc.OnItemChange[MOscillator::StepValueItems], 3);
  EXPECT_DOUBLE_EQ(osc.ProcessingNormal.StepItems[3], -0.25);

  osc.EditedNormal.HarmonicPhase[6] = 0.625;
  raise(osc.OnItemChange[MOscillator::ShapeHarmonicPhaseItems], 6);
  EXPECT_DOUBLE_EQ(osc.ProcessingNormal.HarmonicPhase[6], 0.625);

  osc.EditedHarmonics.Magnitudes[10] = 0.375f;
  raise(osc.OnHarmonicsItemChange[MOscillator::HarmonicMagnitudeItems], 10);
  EXPECT_FLOAT_EQ(osc.ProcessingHarmonics.Magnitudes[10], 0.375f);

  ClearRequests(osc);
  osc.EditedHarmonics.Magnitudes[100] = 0.875f;
  raise(osc.OnHarmonicsItemChange[MOscillator::HarmonicMagnitudeItems], 100);
  EXPECT_FLOAT_EQ(osc.ProcessingHarmonics.Magnitudes[100], 0.875f) << "no parameter, copied all the same";
  EXPECT_TRUE(osc.UpdatePending.load());
  EXPECT_FALSE(osc.RegenerateHarmonics.load());
  osc.EditedHarmonics.Phases[200] = 0.5f;
  raise(osc.OnHarmonicsItemChange[MOscillator::HarmonicPhaseItems], 200);
  EXPECT_FLOAT_EQ(osc.ProcessingHarmonics.Phases[200], 0.5f);

  // Out-of-range indexes touch nothing.
  for (int index : {-1, 32, 1000000})
    raise(osc.OnItemChange[MOscillator::StepValueItems], index);
  for (int index : {-5, 7})
    raise(osc.OnItemChange[MOscillator::ShapeHarmonicItems], index);
  for (int index : {-1, 256, 1 << 30})
    raise(osc.OnHarmonicsItemChange[MOscillator::HarmonicMagnitudeItems], index);

  // A setting changed elsewhere reaches its parameter through the setting's own event.
  osc.EditedNormal.Skew = 0.5;
  osc.OnSettingChange[MOscillator::SkewChange].ExecuteImmediately(MOnNotifyParams());
  EXPECT_DOUBLE_EQ(osc.ProcessingNormal.Skew, 0.5);
  osc.EditedHarmonics.Noise = 0.75;
  osc.OnGeneratorSettingChange[6].ExecuteImmediately(MOnNotifyParams());
  EXPECT_DOUBLE_EQ(osc.ProcessingHarmonics.Noise, 0.75);

  // After the block is gone the harmonic handler still copies; the others do nothing.
  osc.Assignable = false;
  o.set.UpdateParameterSet();
  osc.EditedHarmonics.Magnitudes[1] = 0.25f;
  raise(osc.OnHarmonicsItemChange[MOscillator::HarmonicMagnitudeItems], 1);
  EXPECT_FLOAT_EQ(osc.ProcessingHarmonics.Magnitudes[1], 0.25f);
  osc.EditedNormal.StepItems[4] = 0.125;
  double const kept = osc.ProcessingNormal.StepItems[4];
  raise(osc.OnItemChange[MOscillator::StepValueItems], 4);
  EXPECT_DOUBLE_EQ(osc.ProcessingNormal.StepItems[4], kept);
}

// The shape envelopes: a processing write asks for a render, also for a point the envelope does not have.
TEST(MParameterExtOscillatorAdvanced, EnvelopeWritesAskForARender)
{
  FeaturePlugin plugin;
  MOscillator oscillator;
  oscillator.Assignable = true;
  oscillator.Normal.CustomShape.Assignable = true;
  MParameterExtOscillator set;
  set.Create(plugin, oscillator, MStringT<60>(), 0);
  MParameterExtOscillator::MParameterOscillatorEnvelope& e = set.Advanced->CustomShape;
  ASSERT_EQ(e.SubParameters.GetCount(), 128);
  EXPECT_EQ(e.Version, 90000);
  MEnvelope& envelope = oscillator.Normal.CustomShape;
  ASSERT_GE(envelope.GetCount(), 2);
  for (int k : {5, 4 * 31 + 1})
  {
    SCOPED_TRACE(k);
    ClearRequests(oscillator);
    e.SetParameterProcessing(k, 0.5);
    EXPECT_TRUE(oscillator.UpdatePending.load());
    EXPECT_FALSE(oscillator.RegenerateHarmonics.load());
  }
  EXPECT_NEAR(e.GetParameterProcessing(5), 0.5, 1e-12);
  EXPECT_TRUE(e.IsAttached(plugin) == false);
  plugin.Attached.insert(e.SubParameters[9]);
  EXPECT_TRUE(e.IsAttached(plugin));
  envelope.Assignable = false;
  EXPECT_FALSE(e.IsAttached(plugin)) << "an envelope that is not assignable is never attached";
  MEventProcessor::Global.ExecuteEvents();
}

// A modulator's set: number 5, no generator groups, its block follows the generator's "Assignable" through the
// modulator's parameter-set update and assignability pass, and it lists its envelopes only when the definition
// says "ModulatorAutomateShape".
TEST(MParameterExtOscillatorAdvanced, ModulatorsUpdateAndDetectTheirShapeSet)
{
  struct LFOPlugin : MAudioPlugin
  {
    LFOPlugin() : MAudioPlugin(MPluginCreateParams("OscillatorLFOs", ""))
    {
      GetRootRecord().Definition.OscAutomateCustomShape = 1;
      GetRootRecord().Definition.ModulatorAutomateShape = 1;
      LFOCount = 1;
      InitializePlugin();
    }
  };
  LFOPlugin plugin;
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  MParameterExtOscillator& set = lfo.ShapeParameters;
  EXPECT_EQ(set.Options & (MParameterExtOscillator::WithGenerator | MParameterExtOscillator::EnvelopesVisible |
                           MParameterExtOscillator::ShapeHarmonicsVisible),
            0);
  EXPECT_EQ(set.Advanced, nullptr) << "a fresh modulator's generator is not assignable";

  lfo.Signal.Assignable = true;
  lfo.Signal.Normal.CustomShape.Assignable = true;
  EXPECT_TRUE(lfo.UpdateParameterSet());
  ASSERT_NE(set.Advanced, nullptr);
  EXPECT_EQ(set.Advanced->Phase.Number, 78);
  EXPECT_EQ(set.Advanced->CustomSample.Number, 130300);
  int const before = plugin.GetAutomationCount();
  lfo.AddAutomation();
  std::vector<std::string> const names = HostNames(plugin, before);
  auto has = [&](std::string const& name)
  {
    for (std::string const& n : names)
      if (n == name)
        return true;
    return false;
  };
  EXPECT_TRUE(has("Modulators - Mod 1 - Shape - Transformations - Invert"));
  EXPECT_TRUE(has("Modulators - Mod 1 - Shape - Custom shape - Point 32 smoothness"));
  EXPECT_FALSE(has("Modulators - Mod 1 - Shape - Generator - Harmonicity"));

  lfo.DetectAssignable();
  EXPECT_FALSE(lfo.Signal.Assignable) << "nothing is attached";
  lfo.UpdateParameterSet();
  EXPECT_EQ(set.Advanced, nullptr);
  MEventProcessor::Global.ExecuteEvents();
}
