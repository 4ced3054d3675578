/*
 * Texts for a knob position come from the parameter the knob controls, while saving and loading
 * deal with the knob's own number. The text methods take the proxy lock before asking for the
 * proxy and keep it through the forwarded call. With no proxy they fall back to Value, whose ratio
 * methods reach through Owner for that same lock, so one thread enters it twice and it must be
 * re-entrant.
 */
#include "parameters/MParameterTextProxy.h"

#include "data/xml/MXmlStore.h"
#include "parameters/MParameterOwner.h"
#include "parameters/MParameterStorage.h"

MParameter* MValueParameterTextProxy::GetProxy() const
{
  return Owner ? Owner->GetProxy() : nullptr;
}

MSynchronizer* MValueParameterTextProxy::GetCurrentProxyLock() const
{
  return Owner ? Owner->GetCurrentProxyLock() : nullptr;
}

MParameter* MParameterTextProxy_FromAudioPlugin::GetProxy() const
{
  if (!ProxyPlugin || !ProxyIndex)
    return nullptr;
  // Read once, so the range check and the lookup use the same number; with 8 automation
  // parameters, 0 to 7 pass and -1 or 8 give null.
  int index = *ProxyIndex;
  if (index < 0 || index >= ProxyPlugin->GetAutomationCount())
    return nullptr;
  return ProxyPlugin->GetAutomationParameter(index);
}

MStringT<60> MParameterTextProxy::GetParameterValueText() const
{
  MLockerT<1> lock(GetCurrentProxyLock());
  MParameter* proxy = GetProxy();
  if (proxy && proxy != this)
    return proxy->GetParameterValueTextFrom01(GetParameterEdited());
  return Value.GetText_();
}

MStringT<60> MParameterTextProxy::GetParameterValueTextFrom01(double ratio) const
{
  MLockerT<1> lock(GetCurrentProxyLock());
  MParameter* proxy = GetProxy();
  // Without the test against this, a parameter chosen as its own proxy would call this method
  // again without end.
  if (proxy && proxy != this)
    return proxy->GetParameterValueTextFrom01(ratio);
  return Value.GetRatioText(ratio);
}

double MParameterTextProxy::ParseParameterValueText(MStringT<60> const& text) const
{
  MLockerT<1> lock(GetCurrentProxyLock());
  MParameter* proxy = GetProxy();
  if (proxy && proxy != this)
    return proxy->ParseParameterValueText(text);
  return Value.ParseRatioText(text);
}

void MParameterTextProxy::StoreValue(MXmlStore& store, MStringT<60> const& name, double defaultValue)
{
  if (store.IsSaving())
  {
    double const edited = Value.GetValue();
    // A value skipped here comes back as defaultValue on loading, so saving and loading must pass
    // the same default.
    if (MParameterStorage::DiffersFromDefault(edited, defaultValue))
      store.GetItem().SetAttribute(name, MVariant(edited));
    return;
  }
  double const loaded = MParameterStorage::LoadContinuous(store, name, Value.GetMinimum(), Value.GetMaximum(),
                                                          defaultValue, [](double stored) { return stored; });
  SetEditedAndProcessing(loaded);
}
