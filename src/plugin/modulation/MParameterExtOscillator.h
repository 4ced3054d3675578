#pragma once

// MParameterExtOscillator: a signal generator's main shape settings (Shape, Custom morph, Step sequencer,
// Smoothness) exposed as parameters of a plug-in, so that hosts, multi-parameters, modulators and MIDI controllers
// can drive them. A parameter holds no value of its own: it edits the generator's edited setting and drives its
// processing setting, and the generator stores its settings itself (every parameter has the id "~").
//
// A processing write only marks the generator for a render (UpdatePending, and RegenerateHarmonics for the harmonic
// generator's settings) and queues its OnChanged event once; the owner renders before its next block.
//
// Threads: Create and AddParametersToPlugin on the main thread; SetParameterProcessing on the audio thread (no
// lock, no allocation; the queued event is lock-free for a declared real-time source).

#include "audio/generators/MOscillator.h"
#include "audio/generators/MValueSignalGeneratorShape.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterExt.h"

#include <algorithm>

class MAudioPluginBase;

class MParameterExtOscillator : public MParameterExt
{
public:
  /// Marks `oscillator` for a render (with a new harmonic list when `regenerate`; a pending regeneration is never
  /// withdrawn) and queues its OnChanged event once. [any thread; no allocation]
  static void RequestUpdate(MOscillator& oscillator, bool regenerate) noexcept;

  /// A parameter P bound to one setting of the generator, kept twice (edited and processing). Generator = 1 marks a
  /// setting of the harmonic generator: a processing write asks for a new harmonic list, an edit reruns the
  /// generator over the edited harmonics.
  template<class P, int Generator = 0>
  class MCPT : public P
  {
  public:
    using T = decltype(std::declval<P const&>().GetEditedValue());

    /// Binds the parameter to `edited` and `processing` (settings of the set's generator), keeping the parameter's
    /// own range and default. [main thread; allocates]
    void SetDX(MParameterExtOscillator& set, MStringT<60> const& name, T* edited, T* processing, bool visible,
               int version)
    {
      Oscillator = set.Oscillator;
      P::SetD(nullptr, MStringT<4>(name), MStringT<4>("~"), MStringT<4>());
      this->Number = std::max(version, set.InheritedNumber);
      this->SetFlag(MParameter::HostAutomatable, visible);
      this->Value.Bind(edited);
      this->Value.SetChanged(true);
      this->Processing.Pointer = processing;
      MRelaxedStore(this->Processing.Set, true);
    }
    /// As above over the range minimum..maximum (either order), whose default is the current edited setting.
    void SetDX(MParameterExtOscillator& set, MStringT<60> const& name, T minimum, T maximum, T* edited,
               T* processing, bool visible, int version)
    {
      this->Value.SetRange(std::min(minimum, maximum), std::max(minimum, maximum));
      this->Value.SetDefaultValue(*edited);
      this->Value.SetValue(*edited);
      SetDX(set, name, edited, processing, visible, version);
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
      if (Oscillator != nullptr)
        Oscillator->InitializeByEdited();
    }

    MOscillator* Oscillator = nullptr;
  };

  using ShapeParameter = MCPT<MParameterDoubleT<MValueSignalGeneratorShape, double>>;
  using PercentParameter = MCPT<MParameterDoubleT<MValuePercents, double>>;

  MParameterExtOscillator() = default;
  ~MParameterExtOscillator() override;

  /// Keeps plug-in, generator and section, joins the plug-in's extension list with `addToPlugin` and binds the four
  /// main parameters (host-visible with MainVisible). [main thread; allocates]
  void Create(MAudioPluginBase& plugin, MOscillator& oscillator, MStringT<60> name, char addToPlugin);
  /// Records the set as the generator's and lists the four main parameters under the section. [main thread;
  /// allocates]
  void AddParametersToPlugin(MParameterRegistry& plugin) override;

  MAudioPluginBase* Plugin = nullptr;
  MOscillator* Oscillator = nullptr;
  /// Becomes the host-visible flag of the main parameters at Create.
  bool MainVisible = false;
  MStringT<60> Section;

  ShapeParameter Shape;
  PercentParameter CustomMorph;
  PercentParameter StepSequencer;
  PercentParameter Smoothness;
};
