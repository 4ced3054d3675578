#pragma once

// MAudioPluginBase: the plug-in core's parameter registry. So far the least of it: the host automation list in the
// order of AddParameter calls, its ordering and numbering (InitializeParameters) and the gain ramp applied to a
// block (ProcessGain). Host automation requests and re-sending automation come with the host interface.

#include "kernel/MStringList.h"
#include "plugin/MPlugin.h"

class MParameter;
class MParameterDoubleBase;

class MAudioPluginBase : public MPlugin, public MParameterRegistry
{
public:
  MAudioPluginBase() = default;
  ~MAudioPluginBase() override;

  /// Appends `parameter` to the host automation list under the host name AppendSectionName(section,
  /// GetParameterName(1)); a parameter without an owner becomes this plug-in's. [main thread; allocates]
  void AddParameter(MParameter& parameter, MStringT<60> section) override;

  /// Moves the HostAutomatable parameters to the front of the list (keeping their order) and counts them as host
  /// parameters, writes each entry's index into the parameters this plug-in owns and sets SeparateChange on every
  /// entry, then binds the automaton of each entry. [main thread]
  void InitializeParameters(char);

  /// Multiplies sample i of each of `channelCount` channels of `count` samples by start + i × step of `gain`'s ramp
  /// (ProcessGainParameter with `scale`): by start alone when |step| < 1e-10, not at all when start is also within
  /// 1e-10 of 1. [audio thread; no allocation]
  void ProcessGain(MParameterDoubleBase& gain, float** channels, int channelCount, int count, double scale);

  /// Entries of the host list. [main thread]
  int GetAutomationCount() const noexcept override { return m_automation.GetCount(); }
  /// The parameter of entry i. [any thread once the list is built]
  MParameter* GetAutomationParameter(int i) const noexcept override { return m_automation[i]; }
  /// The host name of entry i. [main thread]
  MStringT<60> const& GetAutomationName(int i) const noexcept { return m_names[i]; }
  /// The number of host parameters counted by InitializeParameters.
  int GetHostVisibleCount() const noexcept { return m_hostVisibleCount; }

protected:
  /// Binds the automaton of entry `index` to its parameter's events; the host interface fills it in.
  virtual void BindAutomaton(int index) { (void)index; }

private:
  MPointerList<MParameter, 0> m_automation;
  MStringList m_names;
  int m_hostVisibleCount = 0;
};
