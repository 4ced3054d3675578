#pragma once

// The equalizer's band parameters: seven per band (Enable, Frequency, Gain, Q, Type, Harmonics, Harmonics
// semitones), bound to the band's own fields. Once bound a band parameter keeps no value of its own: its edited
// value is the field the band editor drags and the stored form saves, its processing value the band's processing
// copy that design reads. Every change made through a band parameter marks the equalizer for redesign and queues
// its change event.
//
// Threads: Create, AddParametersToPlugin and UpdateParameterAssociations run on the main thread (they allocate).
// The setters run wherever the parameter system calls them, the audio thread included: they write single numbers
// of the band (relaxed), the equalizer's update mark (atomic) and queue the change event lock-free on a real-time
// thread (the equalizer declares it as a real-time source).

#include "audio/equalizer/MPullPoint.h"
#include "audio/filters/MFilter.h"
#include "kernel/threads/MRelaxed.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterExt.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "values/MValueNumber.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <memory>
#include <vector>

class MEqualizerBase;

/// A band's width as the ratio 0 (Q 20) … 1 (Q 0.05), shown and typed as the Q itself ("0.71").
class MValueQ : public MValueNumber<double, double, 0, 0>
{
public:
  /// Range 0..1, value and default the ratio of Q = 1/√2, increments 0.00025 and 0.0025.
  MValueQ() noexcept;

  MStringT<60> GetRatioText(double ratio) const override;
  /// The ratio of the Q the text holds (clamped into 0.05 … 20 first).
  double ParseRatioText(MStringT<60> const& text) const override;
  MStringT<60> GetText_() const override;
  /// Stores the ratio of the typed Q; true when it moved by 1e-10 or more.
  bool SetText_(MStringT<60> const& text) override;

  /// The band this Q belongs to (set by binding); not owned.
  MPullPoint const* Band = nullptr;
};

class MParameterExtEQ : public MParameterExt
{
public:
  /// A parameter class P whose changes also reach the equalizer: the update mark is set and its change event
  /// queued after P's own setter; InitializeByEdited refreshes the processing copy of every band.
  template<class P>
  class MCPTBase : public P
  {
  public:
    void SetParameterProcessing(double ratio) override
    {
      P::SetParameterProcessing(ratio);
      Notify(Equalizer, this);
    }
    bool SetParameterEdited(double ratio) override
    {
      bool const changed = P::SetParameterEdited(ratio);
      Notify(Equalizer, this);
      return changed;
    }
    void InitializeByEdited() override
    {
      P::InitializeByEdited();
      RefreshBands(Equalizer);
    }

    /// Not owned; null until Create.
    MEqualizerBase* Equalizer = nullptr;
  };

  struct MBandParameters;

  MParameterExtEQ();
  ~MParameterExtEQ() override;

  /// Links the set to `equalizer` and appends one band set per band, named "Enable 1" … "Harmonics semitones N"
  /// with the storage id "~" (never stored under their own ids: the equalizer stores its bands). A non-empty
  /// `sectionPrefix` replaces the stored one. [main thread; allocates]
  void Create(MEqualizerBase& equalizer, MStringT<60> const& sectionPrefix);
  /// Lists the seven parameters of every band on `plugin`, band n in the section "EQ n" after the prefix.
  /// [main thread; allocates]
  void AddParametersToPlugin(MParameterRegistry& plugin) override;
  /// Points every band set at its band of the equalizer's list; the Type parameter clamps its band's type into
  /// Peak … Notch. [main thread, owner's lock held]
  void UpdateParameterAssociations();

  int GetBandSetCount() const noexcept { return int(BandSets.size()); }
  MBandParameters& GetBandSet(int i) { return *BandSets[std::size_t(i)]; }

  /// Sets the equalizer's update mark and queues its change event once, `sender` named. [any thread]
  static void Notify(MEqualizerBase* equalizer, void* sender) noexcept;
  /// Refreshes the processing copy of every band of the equalizer. [main thread]
  static void RefreshBands(MEqualizerBase* equalizer) noexcept;

  MEqualizerBase* Equalizer = nullptr;
  MStringT<60> SectionPrefix;

private:
  std::vector<std::unique_ptr<MBandParameters>> BandSets;
};

/// The switch keeps its state in the band's Enabled once bound (a bool, where a plain switch keeps a char).
template<>
class MParameterExtEQ::MCPTBase<MParameterBool> : public MParameterBool
{
public:
  /// The state: the bound band's switch, else the parameter's own. [any thread; lock-free]
  bool IsOn() const noexcept { return Bound ? MRelaxedLoad(*Bound) : GetState() != 0; }
  /// Points the switch at `enabled` (null: back at its own state); true when the pointer moved.
  bool Bind(bool* enabled) noexcept;

  double GetParameterProcessing() const override { return IsOn() ? 1.0 : 0.0; }
  double GetParameterEdited() const override { return IsOn() ? 1.0 : 0.0; }
  MStringT<60> GetParameterValueText() const override { return GetParameterValueTextFrom01(IsOn() ? 1.0 : 0.0); }
  void SetParameterProcessing(double ratio) override;
  /// On := ratio ≥ 0.5 (NaN: off). A change is stored and reaches processing at once (true); the equalizer is
  /// notified in every case.
  bool SetParameterEdited(double ratio) override;
  void InitializeByEdited() override { RefreshBands(Equalizer); }

  MEqualizerBase* Equalizer = nullptr;
  bool* Bound = nullptr;
};

/// One band's parameters. The first seven are the band's; the ten after them are built with their kinds'
/// defaults for the dynamic band settings and stay unconfigured: nothing names, registers, binds or calls them.
struct MParameterExtEQ::MBandParameters
{
  using FrequencyParameter = MParameterFrequency_GetSetLogT<MParameterDoubleT<MValueFrequencyLog, double>>;
  using GainParameter = MParameterGainT<MValueGainCO>;
  using TimeParameter = MParameterDoubleT<MValueMinAutoT<MValueScalePowerT<MValueTimeMS, 4>>, double>;
  using TimeScaledParameter = MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double>;

  MCPTBase<MParameterBool> Enable;
  MCPTBase<FrequencyParameter> Frequency;
  MCPTBase<GainParameter> Gain;
  MCPTBase<MParameterDoubleT<MValueQ, double>> Q;
  MCPTBase<MParameterEnumT<MFilterType>> Type;
  MCPTBase<MParameterDoubleT<MValuePercentsCO, double>> Harmonics;
  MCPTBase<MParameterDoubleT<MValueDouble2, double>> HarmonicsSemitones;

  MCPTBase<GainParameter> DynamicGain;
  MCPTBase<TimeParameter> DynamicAttack, DynamicRelease;
  MCPTBase<TimeScaledParameter> DynamicHold, DynamicLookAhead;
  MCPTBase<MParameterVolumeSqrT<MValueVolumeSqr>> DynamicThreshold;
  MCPTBase<GainParameter> DynamicRange;
  MCPTBase<MParameterDoubleT<MValuePercents, double>> DynamicRatio;
  MCPTBase<MParameterDoubleT<MValueTimeMS, double>> DynamicTime;
  MCPTBase<MParameterDoubleT<MValuePercents, double>> DynamicAmount;

  /// The seven band parameters in member order.
  MParameterWithGUI* Listed(int i) noexcept;
  static constexpr int ListedCount = 7;
};
