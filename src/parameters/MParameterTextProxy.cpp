#include "parameters/MParameterTextProxy.h"

#include "parameters/MParameterOwner.h"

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
  int index = *ProxyIndex;
  if (index < 0 || index >= ProxyPlugin->GetAutomationCount())
    return nullptr;
  return ProxyPlugin->GetAutomationParameter(index);
}
