#pragma once

// MParameterExtADSR: the host parameters of an ADSR envelope's 14 settings. Each parameter edits the setting's
// edited value and drives its processing value; a processing write marks the envelope for a rebuild
// (NeedsInitialize), which its owner performs before the next evaluation. The parameters carry display names and
// the settings' store keys as ids, each in its own kind (times on a fourth-power knob shown in ms, levels in dB,
// percents, the tremolo rate as log10 Hz); with a modulation manager they can be modulated. Seven placeholders
// keep the host positions the same with and without the tremolo settings. For voices the set answers the
// envelope's MADSRHostParameters questions: ranges, value curves and each setting's per-voice modulation.
//
// Threads: Create and AddParametersToPlugin on the main thread; the MADSRHostParameters calls and processing writes
// on the audio thread (no allocation, no lock; the values are relaxed atomics, the rebuild mark an atomic).

#include "audio/generators/MADSR.h"
#include "parameters/MInitializationPass.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterExt.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "values/MValueScales.h"

#include <algorithm>
#include <array>
#include <memory>

class MAudioPluginBase;
class MModulationManager;

class MParameterExtADSR : public MParameterExt, public MADSRHostParameters
{
public:
  /// A parameter P bound to one setting of the envelope (edited and processing copies).
  template<class P>
  class MCPT : public P
  {
  public:
    /// Binds to `edited` and `processing` over minimum..maximum (either order), default the current edited value.
    void SetDX(MParameterExtADSR& set, MStringT<60> const& name, MStringT<60> const& id, double minimum, double maximum,
               double* edited, double* processing, MEvent<MOnNotifyParams>* change)
    {
      this->Value.SetRange(std::min(minimum, maximum), std::max(minimum, maximum));
      this->Value.SetDefaultValue(*edited);
      this->Value.SetValue(*edited);
      SetDX(set, name, id, edited, processing, change);
    }
    /// Binds keeping the parameter's own range and default.
    void SetDX(MParameterExtADSR& set, MStringT<60> const& name, MStringT<60> const& id, double* edited,
               double* processing, MEvent<MOnNotifyParams>* change)
    {
      SetDX(set, name, id);
      this->Value.Bind(edited);
      this->Value.SetChanged(true);
      this->Processing.Pointer = processing;
      MRelaxedStore(this->Processing.Set, true);
      if (change != nullptr)
        change->Add(static_cast<MParameter*>(this), &MParameter::OnParameterChangeHandler);
    }
    /// A placeholder: registered, bound to nothing.
    void SetDX(MParameterExtADSR& set, MStringT<60> const& name, MStringT<60> const& id)
    {
      ADSR = set.ADSR;
      P::SetD(nullptr, MStringT<4>(name), MStringT<4>(id), MStringT<4>());
      this->Number = set.InheritedNumber;
    }

    /// The processing value, then the envelope's rebuild mark and its ParameterChanged event (queued once; the
    /// write may come from the audio thread). [any thread; no allocation]
    void SetParameterProcessing(double ratio) override
    {
      P::SetParameterProcessing(ratio);
      if (ADSR != nullptr && !this->Processing.IsOwn())
        MarkRebuild(*ADSR);
    }
    /// The processing value := the edited one, then every setting of the envelope likewise (once per envelope in
    /// an initialization pass: within one no edited value changes, so a second copy and rebuild would make the
    /// same envelope).
    void InitializeByEdited() override
    {
      P::InitializeByEdited();
      if (ADSR != nullptr && !this->Processing.IsOwn() && MInitializationPass::Due(ADSR))
        CopyEditedToProcessing(*ADSR);
    }

    MADSR* ADSR = nullptr;
  };

  using TimeParameter = MCPT<MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double>>;
  using VolumeParameter = MCPT<MParameterVolumeT<MValueVolume>>;
  using PercentParameter = MCPT<MParameterDoubleT<MValuePercents, double>>;
  using FrequencyParameter = MCPT<MParameterFrequency_GetSetLogT<MParameterDoubleT<MValueFrequencyLog, double>>>;

  /// Bits of Options.
  static constexpr unsigned char WithTremolo = 0x01;      ///< fade-in, hold level, tremolo and rate are exposed
  static constexpr unsigned char WithPlaceholders = 0x02; ///< the reserved placeholders are listed

  /// The settings' store keys (also the parameters' ids) and display names, in MADSR::ParameterSet order.
  static char const* const Names[MADSR::ParameterSet::Count];
  static char const* const DisplayNames[MADSR::ParameterSet::Count];
  /// The placeholders' names: each is the position it takes in the full host list, counted from 0.
  static char const* const PlaceholderNames[7];

  MParameterExtADSR();
  ~MParameterExtADSR() override;

  /// Binds the parameters to `adsr` (Options and HostVisible read now; HostVisible off clears WithPlaceholders),
  /// joins the plug-in's extension list with `addToPlugin`, and with `manager` enables modulation on the 14
  /// settings, with a default analog drift of 0.1 on the eight that shape the curve. [main thread; allocates]
  void Create(MAudioPluginBase& plugin, MADSR& adsr, MStringT<60> name, char addToPlugin, MModulationManager* manager);
  /// The section the parameters are listed under (the owner's tab). [main thread]
  void SetSection(MStringT<60> const& section) { Section = section; }
  /// Lists the parameters (with their modulation parameters) under the section, in the host order with the
  /// placeholders the options select. [main thread; allocates]
  void AddParametersToPlugin(MParameterRegistry& plugin) override;
  /// Copies every edited setting of the envelope into its processing setting and marks a rebuild. [main thread]
  void OnInitializeByEdited(MOnNotifyParams& params);

  /// Setting `index`'s parameter (MADSR::ParameterSet order).
  MParameterDoubleBase& GetSetting(int index) noexcept { return *m_bound[index]; }

  double GetProcessingValue(int index) const noexcept override;
  double GetMinimum(int index) const noexcept override;
  double GetMaximum(int index) const noexcept override;
  double ConvertRatio(int index, double ratio) const noexcept override;
  double ConvertRatioBack(int index, double ratio) const noexcept override;
  bool IsModulationActive(int index) const noexcept override;
  double GetModulationValue(int index, double ratio, MVoiceInfo const& voice) const noexcept override;

  /// Marks `adsr` for a rebuild and queues its ParameterChanged event once; off the audio thread, by a caller that
  /// holds the envelope's lock already (an editor's write), it rebuilds at once instead. [any thread; allocates only
  /// in that rebuild, never on the audio thread]
  static void MarkRebuild(MADSR& adsr) noexcept;
  /// Every edited setting into the processing ones (relaxed stores), then MarkRebuild.
  static void CopyEditedToProcessing(MADSR& adsr) noexcept;

  /// Becomes every parameter's host-visible flag; off clears WithPlaceholders at Create.
  bool HostVisible = false;
  MADSR* ADSR = nullptr;
  MModulationManager* Manager = nullptr;
  MStringT<60> Section;
  unsigned char Options = WithTremolo;

  TimeParameter Delay, Attack, Hold, Decay, Release, TremoloFadeIn;
  VolumeParameter Sustain, HoldLevel;
  PercentParameter Smoothing, Tremolo, AttackShape, DecayShape, ReleaseShape;
  FrequencyParameter TremoloRate;
  /// The placeholders; made by Create when Options has WithPlaceholders (null otherwise, and nothing is listed).
  std::unique_ptr<std::array<PercentParameter, 7>> Reserved;

private:
  MParameterDoubleBase* m_bound[MADSR::ParameterSet::Count];
  double m_minimum[MADSR::ParameterSet::Count] = {};
  double m_maximum[MADSR::ParameterSet::Count] = {};
};
