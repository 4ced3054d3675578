/*
 * Creates and frees the product plug-in for the host adapters. A creation call takes the module
 * lock, enters the module, then builds its parameters; each product is created from a copy of
 * them.
 */
#include "hosts/product/MHostProduct.h"

#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

MAudioPlugin& MCreateHostProduct(MPluginCreateParams const& params)
{
  MPluginCreateParams own(params);
  return *MAudioPlugin::CreatePlugin(own);
}

void MHostProductDeleter::operator()(MAudioPlugin* plugin) const noexcept
{
  plugin->DestroyPlugin();
  delete plugin;
}

MHostEntryScope::MHostEntryScope(char const* pluginName, char const* moduleName)
    : m_moduleLock(MGlobalsInstance.ModuleLock, true, 1)
{
  MStringT<60> name(pluginName ? pluginName : "");
  MDLLEXPORTENTER(name);
  m_params.emplace(name, MStringT<60>(moduleName ? moduleName : ""));
}
