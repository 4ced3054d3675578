#pragma once

// MParameterExtADSR: the host parameters of an ADSR envelope's 14 settings. Each parameter edits the setting's
// edited value and drives its processing value; a processing write marks the envelope for a rebuild, which its
// owner performs before the next evaluation. For voices it answers the envelope's MADSRHostParameters questions:
// ranges, value curves and the per-voice modulation of each setting through its MModulationProcessor.
//
// Threads: Create and AddParametersToPlugin on the main thread; the MADSRHostParameters calls and processing writes
// on the audio thread (no allocation).

#include "audio/generators/MADSR.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterExt.h"

#include <memory>

class MParameterExtADSR : public MParameterExt, public MADSRHostParameters
{
public:
  /// One setting's parameter: a processing write also sets the envelope's NeedsInitialize and queues its
  /// ParameterChanged event once (the write may come from the audio thread, so it is never run at once).
  class Setting : public MParameterDoubleT<MValueDouble2, double>
  {
  public:
    void SetParameterProcessing(double ratio) override;
    MADSR* Envelope = nullptr;
  };

  MParameterExtADSR();
  ~MParameterExtADSR() override;

  /// Makes the 14 parameters of `owner` (named and identified by the settings' stored keys), binds them to `adsr`'s
  /// edited and processing values, subscribes each to its setting's SettingChanged event (an edit of the model
  /// reaches the processing value, the host and the editors as an editor's change does) and sets
  /// `adsr.HostParameters`. [main thread; allocates]
  void Create(MADSR& adsr, MStringT<60> const& section, MParameterOwner* owner);
  /// The section the parameters are listed under (the owner's tab). [main thread]
  void SetSection(MStringT<60> const& section) { m_section = section; }
  /// Lists the 14 parameters under the section. [main thread; allocates]
  void AddParametersToPlugin(MParameterRegistry& plugin) override;

  Setting& GetSetting(int index) noexcept { return m_settings[index]; }

  double GetProcessingValue(int index) const noexcept override;
  double GetMinimum(int index) const noexcept override;
  double GetMaximum(int index) const noexcept override;
  double ConvertRatio(int index, double ratio) const noexcept override;
  double ConvertRatioBack(int index, double ratio) const noexcept override;
  bool IsModulationActive(int index) const noexcept override;
  double GetModulationValue(int index, double ratio, MVoiceInfo const& voice) const noexcept override;

  /// The settings' names, which are also their stored keys and host ids.
  static char const* const Names[MADSR::ParameterSet::Count];

private:
  MADSR* m_adsr = nullptr;
  MStringT<60> m_section;
  Setting m_settings[MADSR::ParameterSet::Count];
};
