#pragma once

// MParameterExtOscillator: a signal generator's shape settings exposed as parameters of a plug-in, so that hosts,
// multi-parameters, modulators and MIDI controllers can drive them. The four main parameters (Shape, Custom morph,
// Step sequencer, Smoothness) always exist; the advanced block (step values and shapes, transformations, Invert, the
// custom sample depth, the three shape envelopes, shape harmonics, Scale and Offset, the harmonic generator's ten
// settings and 64 harmonics) exists only while the generator is "Assignable" or the automation compatibility mode
// is on, so a plug-in that uses none of it carries none of its ~230 parameters. A parameter holds no value of its
// own: it edits the generator's edited setting and drives its processing setting, and the generator stores its
// settings itself (every parameter has the id "~").
//
// A processing write only marks the generator for a render (UpdatePending, and RegenerateHarmonics for the harmonic
// generator's settings) and queues its OnChanged event once; the owner renders before its next block.
//
// Threads: Create and AddParametersToPlugin on the main thread; SetParameterProcessing on the audio thread (no
// lock, no allocation; the queued event is lock-free for a declared real-time source).

#include "audio/generators/MOscillator.h"
#include "audio/generators/MValueSignalGeneratorShape.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterExt.h"
#include "plugin/modulation/MParameterExtEnvelope.h"
#include "values/MValuePercentsF.h"

#include <algorithm>
#include <array>
#include <memory>

class MAudioPluginBase;

class MParameterExtOscillator : public MParameterExt
{
public:
  /// Marks `oscillator` for a render (with a new harmonic list when `regenerate`; a pending regeneration is never
  /// withdrawn) and queues its OnChanged event once. [any thread; no allocation]
  /// Inline: every automated write of a block ends here.
  static void RequestUpdate(MOscillator& oscillator, bool regenerate) noexcept
  {
    // Release stores: the render that takes the flag (an exchange or an acquire load) sees the values written
    // before it, and the audio thread does not pay a full fence on every one of a block's automated writes.
    if (regenerate)
      oscillator.RegenerateHarmonics.store(true, std::memory_order_release);
    oscillator.UpdatePending.store(true, std::memory_order_release);
    // A block's later writes find the first one's call in flight, where ExecuteOnceNoCheck on a real-time thread
    // would return without queueing: the same test, without building the record. The flags above are stored every
    // time: a render on another thread may have taken them since.
    if (oscillator.OnChanged.HasRealtimeCallInFlightHere()) [[likely]]
      return;
    QueueChanged(oscillator);
  }

  /// Queues the generator's OnChanged event once (ExecuteOnceNoCheck on the global processor). [any thread]
  [[gnu::noinline]] static void QueueChanged(MOscillator& oscillator) noexcept;
  /// The oscillator's copy of its edited settings into the processing ones (some 2.7 KB), which each of its
  /// parameters' initializations asks for: made once per initialization pass over them.
  static void InitializeOscillator(MOscillator* oscillator) noexcept;

  /// A parameter P bound to one setting of the generator, kept twice (edited and processing). Generator = 1 marks a
  /// setting of the harmonic generator: a processing write asks for a new harmonic list, an edit reruns the
  /// generator over the edited harmonics.
  /// Final, so that a write through the parameter's own type is a direct, inlined call.
  template<class P, int Generator = 0>
  class MCPT final : public P
  {
  public:
    using T = decltype(std::declval<P const&>().GetEditedValue());
    /// The parameter kind without the generator's requests.
    using Base = P;

    /// Binds the parameter to `edited` and `processing` (settings of the set's generator), keeping the parameter's
    /// own range and default. With `change`, a change of the setting made elsewhere reaches the parameter; the
    /// parameter's own deferred change is passed on to `notify`. [main thread; allocates]
    void SetDX(MParameterExtOscillator& set, MStringT<60> const& name, T* edited, T* processing, bool visible,
               int version, MEvent<MOnNotifyParams>* change = nullptr, MEvent<MOnNotifyParams>* notify = nullptr)
    {
      Oscillator = set.Oscillator;
      P::SetD(nullptr, MStringT<4>(name), MStringT<4>("~"), MStringT<4>());
      this->Number = std::max(version, set.InheritedNumber);
      this->SetFlag(MParameter::HostAutomatable, visible);
      this->Value.Bind(edited);
      this->Value.SetChanged(true);
      this->Processing.Pointer = processing;
      MRelaxedStore(this->Processing.Set, true);
      if (change != nullptr)
        change->Add(static_cast<MParameter*>(this), &MParameter::OnParameterChangeHandler);
      if (notify != nullptr)
        this->OnEditedDeferred.Add(notify, &MEvent<MOnNotifyParams>::OnEvent);
    }
    /// As above over the range minimum..maximum (either order), whose default is the current edited setting.
    void SetDX(MParameterExtOscillator& set, MStringT<60> const& name, T minimum, T maximum, T* edited, T* processing,
               bool visible, int version, MEvent<MOnNotifyParams>* change = nullptr,
               MEvent<MOnNotifyParams>* notify = nullptr)
    {
      this->Value.SetRange(std::min(minimum, maximum), std::max(minimum, maximum));
      this->Value.SetDefaultValue(*edited);
      this->Value.SetValue(*edited);
      SetDX(set, name, edited, processing, visible, version, change, notify);
    }

    void SetParameterProcessing(double ratio) override
    {
      P::SetParameterProcessing(ratio);
      if (Oscillator != nullptr)
        RequestUpdate(*Oscillator, Generator != 0);
    }
    bool SetParameterEdited(double ratio) override
    {
      bool const changed = P::SetParameterEdited(ratio);
      if constexpr (Generator != 0)
        if (Oscillator != nullptr)
          Oscillator->HarmonicGenerator(Oscillator->EditedHarmonics);
      return changed;
    }
    void InitializeByEdited() override
    {
      P::InitializeByEdited();
      InitializeOscillator(Oscillator);
    }

    MOscillator* Oscillator = nullptr;
  };

  /// A step's shape: an index into MOscillator::StepSequencerTypeNames bound to the generator's step type, which
  /// it keeps once (no processing copy). Every edit asks for a render.
  class StepShapeParameter : public MParameterStringList
  {
  public:
    bool SetParameterEdited(double ratio) override;
    void InitializeByEdited() override;
    MOscillator* Oscillator = nullptr;
  };

  /// The generator's Invert switch, kept once: the parameter reads and writes the generator's field.
  class InvertParameter : public MParameterBool
  {
  public:
    /// Binds the switch to `setting`; a change of it made elsewhere reaches the parameter through `change`.
    void SetBX(MParameterExtOscillator& set, MStringT<60> const& name, bool* setting, char defaultState,
               MEvent<MOnNotifyParams>* change, MEvent<MOnNotifyParams>* notify, bool visible, int version);
    double GetParameterProcessing() const override { return GetParameterEdited(); }
    double GetParameterEdited() const override;
    MStringT<60> GetParameterValueText() const override;
    /// Setting := ratio ≥ 0.5; when it changed, the deferred change and the processing side (a render request).
    bool SetParameterEdited(double ratio) override;
    /// Nothing is written (the setting is the edited one): the owner mark and the processing change, then a render
    /// request. [any thread; no allocation]
    void SetParameterProcessing(double ratio) override;
    void InitializeByEdited() override;
    MOscillator* Oscillator = nullptr;
    bool* Setting = nullptr;
  };

  /// One of the generator's three shape envelopes: a processing write also asks for a render.
  class MParameterOscillatorEnvelope : public MParameterExtEnvelope
  {
  public:
    void SetParameterProcessing(int index, double ratio) override;
    MOscillator* Oscillator = nullptr;
  };

  using ShapeParameter = MCPT<MParameterDoubleT<MValueSignalGeneratorShape, double>>;
  using PercentParameter = MCPT<MParameterDoubleT<MValuePercents, double>>;
  using GeneratorParameter = MCPT<MParameterDoubleT<MValuePercents, double>, 1>;
  using HarmonicParameter = MCPT<MParameterDoubleT<MValuePercentsF, float>>;

  static constexpr int StepCount = MOscillator::MaxSteps;
  static constexpr int ShapeHarmonicCount = 7;
  static constexpr int GeneratorCount = 10;
  static constexpr int ExposedHarmonics = 64;

  /// Bits of Options.
  static constexpr unsigned char WithGenerator = 0x01;         ///< the Generator, Post-processor and Harmonics groups
  static constexpr unsigned char RegisterEnvelopes = 0x02;     ///< the three shape envelopes are listed
  static constexpr unsigned char EnvelopesVisible = 0x04;      ///< their leading points may be host-visible
  static constexpr unsigned char ShapeHarmonicsVisible = 0x08; ///< shape harmonics, Scale and Offset may be

  /// The parameters that exist only while the set is open; made and dropped as a whole.
  struct MAdvanced
  {
    std::array<PercentParameter, StepCount> StepValues;
    std::array<StepShapeParameter, StepCount> StepShapes;
    PercentParameter Phase, Skew, FullSkew, Halve, CustomSample;
    InvertParameter Invert;
    MParameterOscillatorEnvelope CustomShape, Transform, AmplitudeTransform;
    std::array<PercentParameter, ShapeHarmonicCount> ShapeHarmonicLevels;
    std::array<PercentParameter, ShapeHarmonicCount> ShapeHarmonicPhases;
    PercentParameter Scale, Offset;
    /// Harmonicity, Slope, Fullness, Fundamental minimum, Sample ratio, Sharpen, Noise, Clean, Compress, Harmonize.
    std::array<GeneratorParameter, GeneratorCount> Generator;
    // On cache-line boundaries: a block of automated writes reads the first and the last line of each parameter.
    alignas(64) std::array<HarmonicParameter, ExposedHarmonics> HarmonicLevels;
    alignas(64) std::array<HarmonicParameter, ExposedHarmonics> HarmonicPhases;
  };

  static char const* const GeneratorNames[GeneratorCount];

  MParameterExtOscillator() = default;
  ~MParameterExtOscillator() override;

  /// Keeps plug-in, generator and section, joins the plug-in's extension list with `addToPlugin`, copies the five
  /// feature switches from the plug-in's definition, binds the four main parameters (host-visible with MainVisible)
  /// and runs UpdateParameterSet. [main thread; allocates]
  void Create(MAudioPluginBase& plugin, MOscillator& oscillator, MStringT<60> name, char addToPlugin);
  /// Makes the advanced block while the generator is "Assignable" or the automation compatibility mode is on, and
  /// drops it otherwise; an existing block is kept as it is. 1 when a block exists after the call or was dropped by
  /// it, else 0. [main thread, under the plug-in's parameter lock; allocates]
  char UpdateParameterSet();
  /// Whether UpdateParameterSet would make or drop the advanced block now (its 1 for a kept block is no change).
  bool ParameterSetWouldChange() const noexcept
  {
    return AdvancedWanted() ? (!Advanced && Oscillator != nullptr) : Advanced != nullptr;
  }
  /// The generator is "Assignable" or the automation compatibility mode is on.
  bool AdvancedWanted() const noexcept;
  /// Processing writes of the harmonic levels `first` .. `first` + `count` − 1 from `ratios`, in order: each level
  /// ends as its own SetParameterProcessing leaves it (a ratio or result that is not finite leaves the level as it
  /// was), and the run asks for one render instead of one per level. Indexes outside the 64 levels are skipped;
  /// without an advanced block nothing is written. The number of levels written. Automation that moves many levels
  /// in one block (a drawn spectrum, a morph) comes here. [audio thread; no allocation, no lock]
  int SetHarmonicLevelsProcessing(int first, double const* ratios, int count);
  /// Records the set as the generator's and lists the four main parameters, then the advanced block, under the
  /// section. [main thread; allocates]
  void AddParametersToPlugin(MParameterRegistry& plugin) override;
  /// Switches the generator's "Assignable" off when none of the advanced parameters that matter (step values and
  /// shapes, transformations, envelopes, shape harmonic levels, Scale, Offset, generator settings, harmonic
  /// levels) is attached, so the next UpdateParameterSet drops the block. Does nothing while no block exists.
  /// [main thread]
  void DetectAssignable(MAudioPluginBase& plugin);

  /// The generator's item events: bring the parameter of the changed entry up to date. Indexes that name no entry
  /// are ignored; a harmonic past the exposed 64 (or any while no block exists) is copied into the processing
  /// harmonics directly.
  void OnStepSequencerChange(MOnItemParams<int>& params);
  void OnStepSequencerTypeChange(MOnItemParams<int>& params);
  void OnShapeHarmonicsChange(MOnItemParams<int>& params);
  void OnShapeHarmonicPhasesChange(MOnItemParams<int>& params);
  void OnHarmonicsChange(MOnItemParams<int>& params);
  void OnHarmonicPhasesChange(MOnItemParams<int>& params);

  MAudioPluginBase* Plugin = nullptr;
  MOscillator* Oscillator = nullptr;
  /// Feature switches from the plug-in's definition ("OscAutomateStepSequencer", …), copied by Create.
  bool StepSequencerSwitch = false;
  bool CustomShapeSwitch = false;
  bool TransformSwitch = false;
  bool ShapeHarmonicsSwitch = false;
  bool HarmonicsSwitch = false;
  /// Becomes the host-visible flag of the main parameters at Create.
  bool MainVisible = false;
  /// Becomes the host-visible flag of the advanced parameters when the block is made (some only with an option).
  bool AdvancedVisible = false;
  MStringT<60> Section;
  unsigned char Options = WithGenerator | RegisterEnvelopes | EnvelopesVisible | ShapeHarmonicsVisible;

  ShapeParameter Shape;
  PercentParameter CustomMorph;
  PercentParameter StepSequencer;
  PercentParameter Smoothness;
  std::unique_ptr<MAdvanced> Advanced;

private:
  void CreateAdvanced();
  void NotifyEntry(MParameter& parameter);
  void OnHarmonicItem(MOnItemParams<int>& params, bool phases);
};
