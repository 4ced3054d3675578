/*
 * Brackets a state change so that chosen automation parameters come out of it with the values they
 * had before. The opening call copies edited values into the targets, the closing call writes them
 * back, and a nesting count leaves both jobs to the outermost pair. Each opening call needs its
 * closing one, which the scope object supplies for up to two plug-ins.
 */
#include "plugin/control/MParamLock.h"

#include "data/xml/MXmlStore.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>

void MPluginParamLock::SetUndefined()
{
  MPluginParameterAccessSetT::SetUndefined();
  Enabled = false;
}

void MPluginParamLock::Store(MXmlStore& store)
{
  store.Store("Enabled", Enabled, false);
  StoreParameterList(store);
}

void MPluginParamLock::ProcessBefore()
{
  PassActive = Enabled;
  if (!Enabled)
    return;
  if (Nesting == 0)
  {
    MLockerT<1> hold(Lock, true, 1);
    int const count = Plugin->GetAutomationCount();
    for (int i = 0; i < Targets.GetCount(); ++i)
    {
      MPluginParamLockParameter& target = *Targets[i];
      double captured = 0.0;
      if (target.TargetIndex >= 0 && target.TargetIndex < count)
        captured = Plugin->GetAutomationParameter(target.TargetIndex)->GetParameterEdited();
      auto& value = target.Value.Value;
      // NaN is tested first because std::clamp would pass it on.
      captured = std::isnan(captured) ? value.GetMinimum() : std::clamp(captured, value.GetMinimum(), value.GetMaximum());
      // Straight into the edited value: capturing notifies nobody.
      value.SetChanged(true);
      value.SetValue(captured);
    }
  }
  ++Nesting;
}

void MPluginParamLock::ProcessAfter()
{
  if (!PassActive)
    return;
  if (Nesting == 1)
  {
    MLockerT<1> hold(Lock, true, 1);
    for (int i = 0; i < Targets.GetCount(); ++i)
    {
      MPluginParamLockParameter& target = *Targets[i];
      int const index = target.TargetIndex;
      if (!target.ParameterEnabled || index < 0 || index >= Plugin->GetAutomationCount())
        continue;
      double const value = target.Value.GetEditedValue();
      MParameter* parameter = Plugin->GetAutomationParameter(index);
      // The count is read again in case the edit changed the automation list.
      if (parameter->SetParameterEdited(value) && index < Plugin->GetAutomationCount())
        parameter->SetParameterProcessing(value);
    }
  }
  if (Nesting > 0)
    --Nesting;
}

MParamLockProcess::~MParamLockProcess()
{
  if (m_plugin && m_plugin->ParamLock)
    m_plugin->ParamLock->ProcessAfter();
  // One plug-in in both roles must be closed only once, or the nesting count would drop too far.
  if (m_topmost && m_topmost != m_plugin && m_topmost->ParamLock)
    m_topmost->ParamLock->ProcessAfter();
}
