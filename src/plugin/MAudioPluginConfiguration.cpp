// The plug-in configuration files: the library-wide switches of "MPluginConfiguration.xml" and the module's
// "GlobalConfiguration.xml" item.

#include "data/streams/MFileStream.h"
#include "kernel/system/MException.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MModule.h"

#include <mutex>

constinit std::atomic<bool> MAudioPluginBase::AutomationCompatibilityMode{false};
constinit std::atomic<bool> MAudioPlugin::SurroundActivated{false};
constinit std::atomic<bool> MAudioPlugin::ConfirmationEnabled{true};
constinit std::atomic<bool> MAudioPlugin::DefaultColorsByType{true};
constinit std::atomic<bool> MAudioPlugin::AllowStyleChangeToFit{true};

namespace
{
  /// Loads the file at `path` into `item`; any MException (a missing file, damaged content) leaves the item as it
  /// was (the readers hand a tree over only when it is whole), named "Configuration".
  void LoadConfigurationFile(MXmlItem& item, MStringT<60> const& path)
  {
    try
    {
      MFileStream stream(path, MSet<unsigned char>{MFileStream::ModeRead});
      item.Load(stream);
    }
    catch (MException const&)
    {
      item.SetName("Configuration");
    }
  }

  void LoadSwitch(MXmlItem const& item, char const* name, std::atomic<bool>& value, bool fallback)
  {
    // Any non-zero integer is on: a byte cast would turn 256 into off.
    value.store(item.HasAttribute(MStringAndHashT<24>(MStringT<60>(name))) ? item.GetAttribute().GetInt32() != 0 : fallback, std::memory_order_relaxed);
  }

  std::once_flag ConfigurationLoaded;
} // namespace

void MAudioPlugin::LoadGlobalConfigurationForAll(MXmlItem& item)
{
  MStringT<60> path;
  try
  {
    path = MModule::GetDataPath_File_User_RootLevel("MPluginConfiguration.xml", 0);
  }
  catch (MException const&)
  {
    item.SetName("Configuration");
    return;
  }
  LoadConfigurationFile(item, path);
}

void MAudioPlugin::LoadGlobalConfigurationForAll()
{
  MXmlItem item;
  LoadGlobalConfigurationForAll(item);
  LoadSwitch(item, "ACM", AutomationCompatibilityMode, false);
  LoadSwitch(item, "Surround", SurroundActivated, false);
  LoadSwitch(item, "Ambisonics", AmbisonicsActivated, false);
  LoadSwitch(item, "ConfirmationEnabled", ConfirmationEnabled, true);
  LoadSwitch(item, "DefaultColorsByType", DefaultColorsByType, true);
  LoadSwitch(item, "AllowStyleChangeToFit", AllowStyleChangeToFit, true);
}

void MAudioPlugin::LoadGlobalConfigurationOnce()
{
  // Plug-ins may be constructed on several host threads at once: one loads, the others wait for its switches.
  std::call_once(ConfigurationLoaded, [] { LoadGlobalConfigurationForAll(); });
}

MStringT<60> MAudioPlugin::GetGlobalConfigurationPath(bool copyGlobal) const
{
  MModule const* module = GetCreateParams().Module;
  if (!module)
    throw MException("MAudioPlugin::GetGlobalConfigurationPath", "The plug-in has no module.", 0);
  return module->GetDataPath_File_User("GlobalConfiguration.xml", copyGlobal ? 1 : 0);
}

void MAudioPlugin::LoadGlobalConfiguration(MXmlItem& item, bool copyGlobal) const
{
  MStringT<60> path;
  try
  {
    path = GetGlobalConfigurationPath(copyGlobal);
  }
  catch (MException const&)
  {
    item.SetName("Configuration");
    return;
  }
  LoadConfigurationFile(item, path);
}

void MAudioPlugin::SaveGlobalConfiguration(MXmlItem& item)
{
  item.SetName("Configuration");
  item.DeleteSubItems("BandPluginDefaultSettings");
  item.SaveMBX(GetGlobalConfigurationPath(false), 1);
}
