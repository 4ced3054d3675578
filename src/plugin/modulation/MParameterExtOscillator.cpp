/*
 * Binds one generator's settings to plug-in parameters and keeps the two in step in both
 * directions. Create binds the main parameters and lets UpdateParameterSet decide whether
 * CreateAdvanced builds the advanced block; AddParametersToPlugin then registers whatever exists
 * at that moment, so it has to run after Create. Values travel from a parameter into the
 * generator's setting and on to RequestUpdate, while changes made in the generator come back
 * through its events, as single parameter notifications or as item handlers that carry an index.
 * The visibility flags, Options and InheritedNumber are read while binding, so they must be set
 * before Create. DetectAssignable only clears the generator's flag; the next UpdateParameterSet
 * acts on it.
 */
#include "plugin/modulation/MParameterExtOscillator.h"

#include "parameters/MInitializationPass.h"
#include "plugin/MAudioPluginBase.h"

// The index is shared: CreateAdvanced pairs entry i with its edited pointer, its processing
// pointer and OnGeneratorSettingChange[i], picks the bipolar ranges by index, and
// AddParametersToPlugin splits the sections by index. Moving a name means moving its partners in
// all of these.
char const* const MParameterExtOscillator::GeneratorNames[GeneratorCount] = {
    "Harmonicity", "Slope", "Fullness", "Fundamental minimum", "Sample ratio", "Sharpen",
    "Noise",       "Clean", "Compress", "Harmonize",
};

namespace
{
  // The word brings its own trailing space, and callers pass the zero-based index plus one:
  // Numbered("Value ", 0 + 1) gives "Value 1".
  MStringT<60> Numbered(char const* word, int n)
  {
    MStringT<60> name(word);
    name << n;
    return name;
  }
} // namespace

void MParameterExtOscillator::QueueChanged(MOscillator& oscillator) noexcept
{
  MOnNotifyParams record;
  record.Sender = &oscillator;
  oscillator.OnChanged.ExecuteOnceNoCheck(MEventProcessor::Global, record);
}

// An unbound parameter has no generator and is skipped before the pass is asked, so it does not
// use up the pass's one copy.
void MParameterExtOscillator::InitializeOscillator(MOscillator* oscillator) noexcept
{
  if (oscillator != nullptr && MInitializationPass::Due(oscillator))
    oscillator->InitializeByEdited();
}

// ---- Step shapes ------------------------------------------------------------------------------------------------

bool MParameterExtOscillator::StepShapeParameter::SetParameterEdited(double ratio)
{
  // The index is stored first, so the render that takes the flag set by RequestUpdate finds the
  // new step type. The request is made even when the base reports no change.
  bool const changed = MParameterStringList::SetParameterEdited(ratio);
  if (Oscillator != nullptr)
    RequestUpdate(*Oscillator, false);
  return changed;
}

void MParameterExtOscillator::StepShapeParameter::InitializeByEdited()
{
  // The base's initialization is not run, unlike in MCPT: a step type has no processing copy to
  // fill, so only the generator's shared copy is asked for.
  InitializeOscillator(Oscillator);
}

// ---- Invert -----------------------------------------------------------------------------------------------------

void MParameterExtOscillator::InvertParameter::SetBX(MParameterExtOscillator& set, MStringT<60> const& name,
                                                     bool* setting, char defaultState, MEvent<MOnNotifyParams>* change,
                                                     MEvent<MOnNotifyParams>* notify, bool visible, int version)
{
  // Everything up to SetState prepares the switch itself; the two event links come last, so a
  // notification finds Setting already bound.
  Oscillator = set.Oscillator;
  SetB(nullptr, MStringT<4>(name), MStringT<4>("~"), MStringT<4>(), defaultState, MParameterButtonType::Default, 0);
  Setting = setting;
  // Replaces the default state given to SetB with the generator's current one, so the base's own
  // state agrees with the setting from the start.
  SetState(MRelaxedLoad(*setting) ? 1 : 0);
  // The larger number wins: a version of 150000 in a set that inherits 78 gives 150000, and a set
  // that inherits 160000 gives 160000.
  Number = std::max(version, set.InheritedNumber);
  SetFlag(MParameter::HostAutomatable, visible);
  if (change != nullptr)
    change->Add(static_cast<MParameter*>(this), &MParameter::OnParameterChangeHandler);
  if (notify != nullptr)
    OnEditedDeferred.Add(notify, &MEvent<MOnNotifyParams>::OnEvent);
}

double MParameterExtOscillator::InvertParameter::GetParameterEdited() const
{
  // Before SetBX there is no field to read, and the switch behaves as an ordinary MParameterBool
  // with its own state.
  if (Setting == nullptr)
    return MParameterBool::GetParameterEdited();
  // Read from the generator each time, so a change made there shows at once, even before its event
  // has reached this parameter.
  return MRelaxedLoad(*Setting) ? 1.0 : 0.0;
}

MStringT<60> MParameterExtOscillator::InvertParameter::GetParameterValueText() const
{
  // Goes through the override above, so the text follows the generator's field and not the state
  // held by the base.
  return GetParameterValueTextFrom01(GetParameterEdited());
}

bool MParameterExtOscillator::InvertParameter::SetParameterEdited(double ratio)
{
  if (Setting == nullptr)
    return MParameterBool::SetParameterEdited(ratio);
  bool const on = ratio >= 0.5; // NaN: off
  // A ratio on the same side of 0.5 is no change: 0.7 on a switch that is already on returns here,
  // with no event and no render.
  if (on == MRelaxedLoad(*Setting))
    return false;
  // The field is written before anything that announces it. SetParameterProcessing at the end
  // requests the render, and the release store in RequestUpdate makes this relaxed write visible
  // to the render that takes the flag.
  MRelaxedStore(*Setting, on);
  SetState(on ? 1 : 0);
  QueueEditedDeferred();
  SetParameterProcessing(ratio);
  return true;
}

void MParameterExtOscillator::InvertParameter::SetParameterProcessing(double ratio)
{
  // Calls MParameter's version directly, passing over MParameterBool's, since the switch has no
  // separate processing value to write. The ratio therefore never reaches the generator's field
  // here.
  MParameter::SetParameterProcessing(ratio);
  if (Oscillator != nullptr)
    RequestUpdate(*Oscillator, false);
}

void MParameterExtOscillator::InvertParameter::InitializeByEdited()
{
  InitializeOscillator(Oscillator);
}

// ---- Shape envelopes --------------------------------------------------------------------------------------------

void MParameterExtOscillator::MParameterOscillatorEnvelope::SetParameterProcessing(int index, double ratio)
{
  MParameterExtEnvelope::SetParameterProcessing(index, ratio);
  // Also for a point the envelope does not have: the request is harmless and keeps the path uniform.
  if (Oscillator != nullptr)
    RequestUpdate(*Oscillator, false);
}

// ---- The set ----------------------------------------------------------------------------------------------------

// On a cache-line boundary: the loop's speed otherwise depends on where the linker happens to put it.
[[gnu::aligned(64)]] int MParameterExtOscillator::SetHarmonicLevelsProcessing(int first, double const* ratios,
                                                                             int count)
{
  // A closed set, a null array and a count of zero or less are refused before any pointer
  // arithmetic on ratios.
  if (!Advanced || ratios == nullptr || count <= 0)
    return 0;
  // The run's part inside 0 .. 63, in 64 bits so first + count cannot overflow.
  long long const begin = std::max<long long>(first, 0);
  // Clips both ends. First = -2 with count = 5 gives begin 0 and end 3; first = 60 with count = 10
  // gives begin 60 and end 64. A run wholly outside, such as first = 70, gives begin 70 and end 64
  // and is rejected by the next test.
  long long const end = std::min<long long>(static_cast<long long>(first) + count, ExposedHarmonics);
  if (begin >= end)
    return 0;
  // The loop below writes through Base, the parameter kind without the generator's request, which
  // is what lets the whole run share the single RequestUpdate after it.
  std::array<HarmonicParameter, ExposedHarmonics>& levels = Advanced->HarmonicLevels;
  // Skips the ratios of the levels clipped off at the front: with first = -2, level 0 takes
  // ratios[2], as it would in an unclipped run.
  double const* ratio = ratios + (begin - first);
  // Unrolled: each level's write is a chain of dependent floating-point steps, and more writes in flight hide it.
#pragma GCC unroll 4
  for (long long i = begin; i < end; ++i)
    levels[i].HarmonicParameter::Base::SetParameterProcessing(*ratio++);
  // Every level of the set is bound to the same generator, or (harmonics not automated) none is.
  if (MOscillator* const oscillator = levels[begin].Oscillator)
    RequestUpdate(*oscillator, false);
  // At most 64, so the narrowing loses nothing. It counts the levels visited, including those that
  // kept their old value because a ratio was not finite.
  return int(end - begin);
}

MParameterExtOscillator::~MParameterExtOscillator()
{
  // The advanced parameters go first, while the generator and the set's other members still exist.
  // The generator must outlive the set, because it is read just below.
  Advanced.reset();
  // Another set may have registered itself with the same generator since; only this set's own
  // entry is cleared.
  if (Oscillator != nullptr && Oscillator->BoundParameters == this)
    Oscillator->BoundParameters = nullptr;
}

void MParameterExtOscillator::Create(MAudioPluginBase& plugin, MOscillator& oscillator, MStringT<60> name,
                                     char addToPlugin)
{
  // Plugin and Oscillator have to be in place before the first SetDX, which copies the generator
  // pointer out of the set, and before CreateAdvanced, which uses both.
  Plugin = &plugin;
  Oscillator = &oscillator;
  Section = name;
  if (addToPlugin)
    plugin.ParameterExtensions.Add(this);
  MPluginShared::DefinitionFlags const& definition = plugin.GetRootRecord().Definition;
  // The switches are copied before UpdateParameterSet at the end, because CreateAdvanced chooses
  // by them what to bind.
  StepSequencerSwitch = definition.OscAutomateStepSequencer != 0;
  CustomShapeSwitch = definition.OscAutomateCustomShape != 0;
  TransformSwitch = definition.OscAutomateTransform != 0;
  ShapeHarmonicsSwitch = definition.OscAutomateShapeHarmonics != 0;
  HarmonicsSwitch = definition.OscAutomateHarmonics != 0;
  MOscillator::ParameterSetNormal& edited = oscillator.EditedNormal;
  MOscillator::ParameterSetNormal& processing = oscillator.ProcessingNormal;
  MEvent<MOnNotifyParams>* const main = &oscillator.OnGroupChange[MOscillator::MainGroup];
  auto* const events = oscillator.OnSettingChange;
  // These four use the SetDX form without a range, so each keeps the range and default of its
  // value type. Version 0 leaves InheritedNumber to decide the number.
  Shape.SetDX(*this, MStringT<60>("Shape"), &edited.value, &processing.value, MainVisible, 0,
              &events[MOscillator::ShapeChange], main);
  CustomMorph.SetDX(*this, MStringT<60>("Custom morph"), &edited.EnvelopeDepth, &processing.EnvelopeDepth, MainVisible,
                    0, &events[MOscillator::EnvelopeDepthChange], main);
  StepSequencer.SetDX(*this, MStringT<60>("Step sequencer"), &edited.StepDepth, &processing.StepDepth, MainVisible, 0,
                      &events[MOscillator::StepDepthChange], main);
  Smoothness.SetDX(*this, MStringT<60>("Smoothness"), &edited.Smoothness, &processing.Smoothness, MainVisible, 0,
                   &events[MOscillator::SmoothnessChange], main);
  UpdateParameterSet();
}

bool MParameterExtOscillator::AdvancedWanted() const noexcept
{
  // Compatibility mode is one switch for all sets and can be on while this set has no generator
  // yet. The answer can then be true with a null Oscillator, which is why UpdateParameterSet tests
  // the pointer again before building.
  return (Oscillator != nullptr && Oscillator->Assignable) ||
         MAudioPluginBase::AutomationCompatibilityMode.load(std::memory_order_relaxed);
}

char MParameterExtOscillator::UpdateParameterSet()
{
  bool const open = AdvancedWanted();
  if (!open)
  {
    // Closed before and closed now: 0 tells the caller that nothing changed. Dropping an existing
    // block returns 1 instead.
    if (!Advanced)
      return 0;
    Advanced.reset();
    return 1;
  }
  // A block that exists is not rebuilt, so changes to Options, the switches or AdvancedVisible
  // take effect only after it has been dropped and made again.
  if (!Advanced && Oscillator != nullptr)
    CreateAdvanced();
  return Advanced ? 1 : 0;
}

void MParameterExtOscillator::CreateAdvanced()
{
  // Made whole before it is published: a failed allocation leaves the set without a block.
  auto block = std::make_unique<MAdvanced>();
  MAdvanced& a = *block;
  MOscillator& o = *Oscillator;
  MOscillator::ParameterSetNormal& e = o.EditedNormal;
  MOscillator::ParameterSetNormal& p = o.ProcessingNormal;
  auto* const events = o.OnSettingChange;
  MEvent<MOnNotifyParams>* const transformations = &o.OnGroupChange[MOscillator::TransformationsGroup];
  MEvent<MOnNotifyParams>* const steps = &o.OnGroupChange[MOscillator::StepSequencerGroup];
  MEvent<MOnNotifyParams>* const generator = &o.OnGroupChange[MOscillator::GeneratorGroup];
  MEvent<MOnNotifyParams>* const harmonics = &o.OnGroupChange[MOscillator::HarmonicsGroup];
  int const version = InheritedNumber;

  // The block always contains the step arrays, but without the switch they stay unbound.
  // Registration, attachment checks and item handlers therefore repeat this test before touching
  // them, and the other switches work the same way.
  if (StepSequencerSwitch)
  {
    // The change event is null because single steps have none of their own: the generator reports
    // them through OnItemChange with an index, and the handler added below finds the parameter.
    for (int n = 0; n < StepCount; ++n)
      a.StepValues[n].SetDX(*this, Numbered("Value ", n + 1), -1.0, 1.0, &e.StepItems[n], &p.StepItems[n],
                            AdvancedVisible, 78, nullptr, steps);
    for (PercentParameter& v : a.StepValues)
    {
      // A step value's default is 0, not the step's value when bound.
      v.Value.SetDefaultValue(0.0);
    }
    // Nothing here removes this handler when the block is dropped, so making the block again would
    // add it a second time; AddAvoidDuplicates prevents that. It also means the handler can run
    // while no block exists.
    o.OnItemChange[MOscillator::StepValueItems].AddAvoidDuplicates(this,
                                                                   &MParameterExtOscillator::OnStepSequencerChange);
    for (int n = 0; n < StepCount; ++n)
    {
      StepShapeParameter& s = a.StepShapes[n];
      s.Oscillator = &o;
      s.Value.SetNames(MOscillator::StepSequencerTypeNames, MOscillator::StepShapeCount);
      // Read before the value is named, given default 0 and bound, then put back with SetIndex, so
      // that none of those steps decides the step's type. EnsureRange comes after it and so
      // applies to the restored index.
      int const current = o.Normal.StepTypes[n];
      s.SetE(nullptr, MStringT<4>(Numbered("Shape ", n + 1)), MStringT<4>("~"), MStringT<4>(), 0);
      s.Number = std::max(version, 78);
      s.SetFlag(MParameter::HostAutomatable, AdvancedVisible);
      s.Value.Bind(&o.Normal.StepTypes[n]);
      s.Value.SetIndex(current);
      s.Value.EnsureRange();
      s.OnEditedDeferred.Add(steps, &MEvent<MOnNotifyParams>::OnEvent);
    }
    o.OnItemChange[MOscillator::StepTypeItems].AddAvoidDuplicates(this,
                                                                  &MParameterExtOscillator::OnStepSequencerTypeChange);
  }

  // The ranged SetDX takes its default from the setting at this moment: a phase of 0.25 gives a
  // default of 0.25. A block dropped and made again later can therefore have different defaults.
  a.Phase.SetDX(*this, MStringT<60>("Phase"), -1.0, 1.0, &e.Phase, &p.Phase, AdvancedVisible, 78,
                &events[MOscillator::PhaseChange], transformations);
  a.Skew.SetDX(*this, MStringT<60>("Skew"), -1.0, 1.0, &e.Skew, &p.Skew, AdvancedVisible, 78,
               &events[MOscillator::SkewChange], transformations);
  a.FullSkew.SetDX(*this, MStringT<60>("Full skew"), -1.0, 1.0, &e.FullSkew, &p.FullSkew, AdvancedVisible, 78,
                   &events[MOscillator::FullSkewChange], transformations);
  a.Halve.SetDX(*this, MStringT<60>("Halve"), -1.0, 1.0, &e.Halve, &p.Halve, AdvancedVisible, 78,
                &events[MOscillator::HalveChange], transformations);
  a.Invert.SetBX(*this, MStringT<60>("Invert"), &o.Invert, 0, &events[MOscillator::InvertChange], transformations,
                 AdvancedVisible, 150000);
  // Passes false where its neighbours pass AdvancedVisible, so it is registered but never flagged
  // as host-visible.
  a.CustomSample.SetDX(*this, MStringT<60>("Custom sample"), 0.0, 1.0, &e.CustomSampleDepth, &p.CustomSampleDepth,
                       false, 130300, &events[MOscillator::CustomSampleDepthChange], transformations);

  // The fields are set before Create because Create already opens the sub-parameters, which take
  // their number and visibility from them. The section stays empty until AddParametersToPlugin
  // fills it in, and the final 0 keeps the envelope set off the plug-in's extension list: this set
  // registers it.
  auto prepare = [&](MParameterOscillatorEnvelope& set, MEnvelope& envelope)
  {
    set.Oscillator = &o;
    set.Version = 90000;
    set.CompatibilitySwitch = (Options & EnvelopesVisible) != 0 && AdvancedVisible;
    set.Create(*Plugin, envelope, MStringT<60>(), 0);
  };
  if (CustomShapeSwitch)
    prepare(a.CustomShape, o.Normal.CustomShape);
  if (TransformSwitch)
  {
    prepare(a.Transform, o.Normal.Transform);
    prepare(a.AmplitudeTransform, o.Normal.AmplitudeTransform);
  }

  // Needs both the option and the general flag. It also governs Scale and Offset below, which are
  // bound even when ShapeHarmonicsSwitch is off.
  bool const harmonicsVisible = (Options & ShapeHarmonicsVisible) != 0 && AdvancedVisible;
  if (ShapeHarmonicsSwitch)
  {
    for (int n = 0; n < ShapeHarmonicCount; ++n)
    {
      // Levels are bipolar and start from the current setting; the phases below use the other
      // SetDX form and keep their type's own range and default.
      a.ShapeHarmonicLevels[n].SetDX(*this, Numbered("Level ", n + 1), -1.0, 1.0, &e.Harmonic[n], &p.Harmonic[n],
                                     harmonicsVisible, 78, nullptr, transformations);
      a.ShapeHarmonicPhases[n].SetDX(*this, Numbered("Phase ", n + 1), &e.HarmonicPhase[n], &p.HarmonicPhase[n],
                                     harmonicsVisible, 78, nullptr, transformations);
    }
    o.OnItemChange[MOscillator::ShapeHarmonicItems].AddAvoidDuplicates(
        this, &MParameterExtOscillator::OnShapeHarmonicsChange);
    o.OnItemChange[MOscillator::ShapeHarmonicPhaseItems].AddAvoidDuplicates(
        this, &MParameterExtOscillator::OnShapeHarmonicPhasesChange);
  }
  a.Scale.SetDX(*this, MStringT<60>("Scale"), 0.0, 10.0, &e.PostScale, &p.PostScale, harmonicsVisible, 110500,
                &events[MOscillator::PostScaleChange], transformations);
  a.Offset.SetDX(*this, MStringT<60>("Offset"), -1.0, 1.0, &e.PostAdd, &p.PostAdd, harmonicsVisible, 110500,
                 &events[MOscillator::PostAddChange], transformations);

  if (Options & WithGenerator)
  {
    // One version number for all generator settings and harmonics. SetDX still raises it to
    // InheritedNumber when that is larger.
    int const g = o.InterpolateShapeChanges ? 78 : 90000;
    MOscillator::ParameterSetHarmonics& he = o.EditedHarmonics;
    MOscillator::ParameterSetHarmonics& hp = o.ProcessingHarmonics;
    // Both pointer arrays follow the order of GeneratorNames; a pair out of step would bind a
    // parameter to another setting than its name says.
    double* const edited[GeneratorCount] = {&he.Harmonicity, &he.Slope,    &he.Fullness, &he.FundamentalMinimum,
                                            &he.SampleRatio, &he.Sharpen,  &he.Noise,    &he.Clean,
                                            &he.Compress,    &he.Harmonize};
    double* const processing[GeneratorCount] = {&hp.Harmonicity, &hp.Slope,    &hp.Fullness, &hp.FundamentalMinimum,
                                                &hp.SampleRatio, &hp.Sharpen,  &hp.Noise,    &hp.Clean,
                                                &hp.Compress,    &hp.Harmonize};
    for (int i = 0; i < GeneratorCount; ++i)
    {
      MEvent<MOnNotifyParams>* const change = &o.OnGeneratorSettingChange[i];
      MStringT<60> const name(GeneratorNames[i]);
      // Harmonicity, Slope and Sharpen are bipolar and start from the setting; the others span 0..1 from 0.
      if (i == 0 || i == 1 || i == 5)
        a.Generator[i].SetDX(*this, name, -1.0, 1.0, edited[i], processing[i], AdvancedVisible, g, change, generator);
      else
        a.Generator[i].SetDX(*this, name, edited[i], processing[i], AdvancedVisible, g, change, generator);
    }
    if (HarmonicsSwitch)
    {
      // HarmonicParameter is an MCPT with Generator 0, so moving a level or phase asks for a
      // render but not for a new harmonic list, as the ten settings above do.
      for (int n = 0; n < ExposedHarmonics; ++n)
      {
        a.HarmonicLevels[n].SetDX(*this, Numbered("Level ", n + 1), &he.Magnitudes[n], &hp.Magnitudes[n],
                                  AdvancedVisible, g, nullptr, harmonics);
        a.HarmonicPhases[n].SetDX(*this, Numbered("Phase ", n + 1), &he.Phases[n], &hp.Phases[n], AdvancedVisible, g,
                                  nullptr, harmonics);
      }
      // Like the step handlers, these stay after the block is dropped; OnHarmonicItem then copies
      // the entry into the processing harmonics itself.
      o.OnHarmonicsItemChange[MOscillator::HarmonicMagnitudeItems].AddAvoidDuplicates(
          this, &MParameterExtOscillator::OnHarmonicsChange);
      o.OnHarmonicsItemChange[MOscillator::HarmonicPhaseItems].AddAvoidDuplicates(
          this, &MParameterExtOscillator::OnHarmonicPhasesChange);
    }
  }
  Advanced = std::move(block);
}

void MParameterExtOscillator::AddParametersToPlugin(MParameterRegistry& plugin)
{
  // Recorded at registration and not in Create, so a set that is never registered does not claim
  // the generator. With several sets on one generator, the last one registered is kept.
  if (Oscillator != nullptr)
    Oscillator->BoundParameters = this;
  MStringT<60> const& s = Section;
  for (MParameter* p : {static_cast<MParameter*>(&Shape), static_cast<MParameter*>(&CustomMorph),
                        static_cast<MParameter*>(&StepSequencer), static_cast<MParameter*>(&Smoothness)})
    plugin.AddParameter(*p, s);
  if (!Advanced)
    return;
  MAdvanced& a = *Advanced;
  auto at = [&](char const* name) { return MParameter::AppendSectionName(s, MStringT<60>(name)); };
  // Listed directly under the set's section beside the main parameters, although its edits are
  // passed to the transformations group.
  plugin.AddParameter(a.CustomSample, s);
  if (StepSequencerSwitch)
  {
    MStringT<60> const section = at("Step sequencer");
    for (PercentParameter& v : a.StepValues)
      plugin.AddParameter(v, section);
    for (StepShapeParameter& shape : a.StepShapes)
      plugin.AddParameter(shape, section);
  }
  {
    MStringT<60> const section = at("Transformations");
    for (MParameter* p :
         {static_cast<MParameter*>(&a.Phase), static_cast<MParameter*>(&a.Skew), static_cast<MParameter*>(&a.FullSkew),
          static_cast<MParameter*>(&a.Halve), static_cast<MParameter*>(&a.Invert)})
      plugin.AddParameter(*p, section);
  }
  // Without this option the envelope sets still exist and DetectAssignable still asks them; they
  // are only left out of the registration.
  if (Options & RegisterEnvelopes)
  {
    if (CustomShapeSwitch)
    {
      // The set was created with an empty section, so its name has to be assigned before its
      // sub-parameters are registered under it.
      a.CustomShape.Section = at("Custom shape");
      a.CustomShape.AddParametersToPlugin(plugin);
    }
    if (TransformSwitch)
    {
      a.Transform.Section = at("Shape transformation");
      a.Transform.AddParametersToPlugin(plugin);
      a.AmplitudeTransform.Section = at("Shape amplitude transformation");
      a.AmplitudeTransform.AddParametersToPlugin(plugin);
    }
  }
  if (ShapeHarmonicsSwitch)
  {
    MStringT<60> const section = at("Shape harmonics");
    for (int n = 0; n < ShapeHarmonicCount; ++n)
    {
      plugin.AddParameter(a.ShapeHarmonicLevels[n], section);
      plugin.AddParameter(a.ShapeHarmonicPhases[n], section);
    }
  }
  {
    MStringT<60> const section = at("Shape post-processing");
    plugin.AddParameter(a.Scale, section);
    plugin.AddParameter(a.Offset, section);
  }
  if (Options & WithGenerator)
  {
    MStringT<60> const generator = at("Generator");
    MStringT<60> const post = at("Post-processor");
    // Entries 0 to 4, Harmonicity to Sample ratio, go under Generator; entries 5 to 9, Sharpen to
    // Harmonize, go under Post-processor.
    for (int i = 0; i < GeneratorCount; ++i)
      plugin.AddParameter(a.Generator[i], i < 5 ? generator : post);
    if (HarmonicsSwitch)
    {
      // "Level 1" to "Level 7" and the matching phases also occur among the shape harmonics, and
      // every id is "~", so the section is what tells them apart.
      MStringT<60> const section = at("Harmonics");
      for (int n = 0; n < ExposedHarmonics; ++n)
      {
        plugin.AddParameter(a.HarmonicLevels[n], section);
        plugin.AddParameter(a.HarmonicPhases[n], section);
      }
    }
  }
}

void MParameterExtOscillator::DetectAssignable(MAudioPluginBase& plugin)
{
  // "Assignable" switched on since the last update has no block to ask: nothing changes until the next one.
  if (Oscillator == nullptr || !Oscillator->Assignable || !Advanced)
    return;
  MAdvanced& a = *Advanced;
  // The first attached parameter ends the search and leaves the flag on. Only a search that finds
  // none reaches the last line.
  auto attached = [&](MParameter& p) { return plugin.IsParameterAttached(p); };
  if (StepSequencerSwitch)
  {
    for (PercentParameter& v : a.StepValues)
      if (attached(v))
        return;
    for (StepShapeParameter& shape : a.StepShapes)
      if (attached(shape))
        return;
  }
  for (MParameter* p : {static_cast<MParameter*>(&a.Phase), static_cast<MParameter*>(&a.Skew),
                        static_cast<MParameter*>(&a.FullSkew), static_cast<MParameter*>(&a.Halve),
                        static_cast<MParameter*>(&a.Invert), static_cast<MParameter*>(&a.CustomSample)})
    if (attached(*p))
      return;
  if (a.CustomShape.IsAttached(plugin))
    return;
  if (TransformSwitch && (a.Transform.IsAttached(plugin) || a.AmplitudeTransform.IsAttached(plugin)))
    return;
  if (ShapeHarmonicsSwitch)
    for (PercentParameter& level : a.ShapeHarmonicLevels)
      if (attached(level))
        return;
  if (attached(a.Scale) || attached(a.Offset))
    return;
  if (Options & WithGenerator)
  {
    for (GeneratorParameter& g : a.Generator)
      if (attached(g))
        return;
    if (HarmonicsSwitch)
      for (HarmonicParameter& level : a.HarmonicLevels)
        if (attached(level))
          return;
  }
  // Only the flag changes here. The parameters stay alive and registered until UpdateParameterSet
  // runs, and even then the block remains while compatibility mode is on.
  Oscillator->Assignable = false;
}

// ---- Item handlers ----------------------------------------------------------------------------------------------

void MParameterExtOscillator::NotifyEntry(MParameter& parameter)
{
  parameter.NotifyChanged(1, 0, 1);
}

void MParameterExtOscillator::OnStepSequencerChange(MOnItemParams<int>& params)
{
  int const i = params.Value;
  // Advanced is tested because the event can arrive after the block was dropped, and the switch
  // because the array is bound only when it is set.
  if (Advanced && StepSequencerSwitch && i >= 0 && i < StepCount)
    NotifyEntry(Advanced->StepValues[i]);
}

void MParameterExtOscillator::OnStepSequencerTypeChange(MOnItemParams<int>& params)
{
  int const i = params.Value;
  if (Advanced && StepSequencerSwitch && i >= 0 && i < StepCount)
    NotifyEntry(Advanced->StepShapes[i]);
}

void MParameterExtOscillator::OnShapeHarmonicsChange(MOnItemParams<int>& params)
{
  int const i = params.Value;
  if (Advanced && ShapeHarmonicsSwitch && i >= 0 && i < ShapeHarmonicCount)
    NotifyEntry(Advanced->ShapeHarmonicLevels[i]);
}

void MParameterExtOscillator::OnShapeHarmonicPhasesChange(MOnItemParams<int>& params)
{
  int const i = params.Value;
  if (Advanced && ShapeHarmonicsSwitch && i >= 0 && i < ShapeHarmonicCount)
    NotifyEntry(Advanced->ShapeHarmonicPhases[i]);
}

void MParameterExtOscillator::OnHarmonicItem(MOnItemParams<int>& params, bool phases)
{
  int const i = params.Value;
  // The bound is the generator's full harmonic count and not the 64 exposed ones, because the
  // direct copy below indexes the generator's arrays.
  if (Oscillator == nullptr || i < 0 || i >= MOscillator::MaxHarmonics)
    return;
  // With all conditions met, index 63 still has a parameter, "Level 64", while index 64 takes the
  // direct copy.
  bool const exposed = Advanced && (Options & WithGenerator) && HarmonicsSwitch && i < ExposedHarmonics;
  if (exposed)
  {
    NotifyEntry(phases ? Advanced->HarmonicPhases[i] : Advanced->HarmonicLevels[i]);
    return;
  }
  // No parameter for the entry: the edited value still reaches rendering.
  MOscillator& o = *Oscillator;
  // A relaxed store is enough here, since RequestUpdate follows with a release store that the
  // render acquires.
  if (phases)
    MRelaxedStore(o.ProcessingHarmonics.Phases[i], o.EditedHarmonics.Phases[i]);
  else
    MRelaxedStore(o.ProcessingHarmonics.Magnitudes[i], o.EditedHarmonics.Magnitudes[i]);
  // Passing false leaves the harmonic list alone: the entry just copied is the new data, so only a
  // render is needed.
  RequestUpdate(o, false);
}

void MParameterExtOscillator::OnHarmonicsChange(MOnItemParams<int>& params)
{
  OnHarmonicItem(params, false);
}

void MParameterExtOscillator::OnHarmonicPhasesChange(MOnItemParams<int>& params)
{
  OnHarmonicItem(params, true);
}
