/*
 * Creates, finds and tears down modules, and works out where their data files lie. MCreateModule
 * runs the factory hook, puts the result into ModuleInstances and then has it fill in its paths
 * and resources; MModuleDecRef undoes this when the references run out, and an exit handler does
 * so for modules still registered. The module lock is held across each of these sequences. The
 * hooks are atomics outside the lock, set before the first creation. The data path functions touch
 * neither registry nor lock: they build a path, create folders and swallow failures.
 */
#include "runtime/MModule.h"

#include "data/files/MFile.h"
#include "data/resources/MResourceLibrary.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "kernel/system/MPathFormat.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/threads/MSynchronizer.h"
#include "platform/bundle/MPlatformBundle.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "platform/threads/MPlatformThreads.h"

#include <cstdlib>

constinit std::atomic<int> MGlobalCounter{0};

namespace
{
  // Constant initialisation matters here: another unit's load-time initializer may set a hook
  // before this unit's own initializers run, and no later initialisation may overwrite it.
  constinit std::atomic<MModuleHooks::Factory> Factory{nullptr};
  constinit std::atomic<MModuleHooks::Step> FontStart{nullptr};
  constinit std::atomic<MModuleHooks::Step> FontStop{nullptr};
  constinit std::atomic<MModuleHooks::Step> ScratchClose{nullptr};

  // Under the module lock.
  bool ExitHookRegistered = false;

  // Loads the pointer once, so the null test and the call use the same value. Exceptions of the
  // step pass through to the caller's try block.
  void RunStep(std::atomic<MModuleHooks::Step> const& hook)
  {
    if (MModuleHooks::Step step = hook.load(std::memory_order_acquire))
      step();
  }

  // Clearing the map deletes the modules, because it owns its pointers. Unlike the last release in
  // MModuleDecRef, this does not call MGlobals::Destroy.
  void EmptyRegistryAtExit()
  {
    MLockerT<1> lock(MGlobalsInstance.ModuleLock);
    ModuleInstances.Clear();
  }
}

namespace MModuleHooks
{
  // Inside this namespace the plain name Factory is the function pointer type; the leading ::
  // reaches the atomic variable.
  Factory SetFactory(Factory factory) noexcept
  {
    return ::Factory.exchange(factory, std::memory_order_acq_rel);
  }

  void SetFontSteps(Step start, Step stop) noexcept
  {
    FontStart.store(start, std::memory_order_release);
    FontStop.store(stop, std::memory_order_release);
  }

  void SetScratchClose(Step close) noexcept
  {
    ScratchClose.store(close, std::memory_order_release);
  }
}

// The globals are initialised outside the try block, so a failure there abandons the construction,
// while one in the font start does not. The two floating-point switches act on the calling thread
// alone.
MModule::MModule() : m_softwareName("Voz")
{
  MPerformancePrimitives::Init();
  MGlobalsInstance.Initialize();
  m_creatingThread = MPlatform::CurrentThreadNumber();
  MPerformancePrimitives::SetDenormAreZeros(1);
  MPerformancePrimitives::SetFlushToZero(1, nullptr);
  try
  {
    RunStep(FontStart);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("InitQuorbinSubSystems");
  }
}

MModule::~MModule()
{
  try
  {
    RunStep(FontStop);
    RunStep(ScratchClose);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MModule::~MModule");
  }
  // The codec tables live inside MGlobalsInstance, so they are touched only while that object is
  // alive.
  if (MGlobals::IsAlive())
    MGlobalsInstance.Codecs.Clear();
}

void MModule::SetModuleID(MStringT<60> const& id)
{
  m_moduleID = id;
}

void MModule::Initialize()
{
  try
  {
    if (m_bundlePath.IsEmpty())
    {
      std::string path = MPlatform::GetMainBundlePath();
      m_bundlePath = MStringDetail::DecodeUtf8Lenient(path.data(), path.size());
    }
    // Must follow the bundle path step, since the name is cut from that path; a name set earlier
    // is kept.
    if (m_moduleName.IsEmpty())
      m_moduleName = MPathFormat<0>::ExtractFileNameNoExt(m_bundlePath);

    // The built-in blob takes the place of a library file.
    MResourceLibrary& library = MGlobalsInstance.ResourceLibrary;
    // One sub-item or attribute is enough to count as loaded, so a later module does not load a
    // file over resources already present.
    if (library.GetSubItemCount() > 0 || library.GetAttributeCount() > 0)
      return;
    // For a bundle "/x/Voz.bundle" the first try is "/x/Voz.mrf", the second
    // "/x/Voz.bundle/Contents/Resources/Voz.mrf".
    MStringT<60> path = MPathFormat<0>::ChangeExtension(m_bundlePath, MResourceLibrary::FileExt);
    if (!MFile::IsFile(path))
      path = MPathFormat<0>::AppendPath(MPathFormat<0>::AppendPath(m_bundlePath, "Contents/Resources"),
                                        MPathFormat<0>::ExtractFileName(path));
    if (MFile::IsFile(path))
      library.Load(path);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MModule::Initialize");
  }
}

int MModule::Main()
{
  return 0;
}

// Holding the lock from lookup to Initialize means two threads asking for the same ID get one
// module. It starts with a count of 0 and stays registered until a release finds it unreferenced
// or the process exits.
MModule* MCreateModule(MStringT<60> id)
{
  MLockerT<1> lock(MGlobalsInstance.ModuleLock);
  if (MModule* module = ModuleInstances.Get(id))
    return module;
  MModuleHooks::Factory factory = Factory.load(std::memory_order_acquire);
  if (!factory)
    throw MException("", "No module factory is registered.", 258);
  // The flag is set only when atexit accepts the handler, so after a refusal the next creation
  // tries again.
  if (!ExitHookRegistered)
  {
    // After every load-time object: runs before their destructors.
    ExitHookRegistered = std::atexit(EmptyRegistryAtExit) == 0;
  }
  if (ModuleInstances.GetCount() <= 0)
    MPerformancePrimitives::Init();
  MModule* module = factory(id);
  try
  {
    // Until Add succeeds the map does not own the module, hence the delete on failure.
    ModuleInstances.Add(id, module);
  }
  catch (...)
  {
    delete module;
    throw;
  }
  // Runs after registration, so a lookup of this ID from within Initialize already finds the
  // module; the recursive lock permits it.
  module->Initialize();
  return module;
}

MModule* MGetModuleByID(MStringT<60> const& id)
{
  MLockerT<1> lock(MGlobalsInstance.ModuleLock);
  return ModuleInstances.Get(id);
}

void MModuleAddRef(MModule& module)
{
  module.m_references.fetch_add(1, std::memory_order_acq_rel);
}

void MModuleDecRef(MModule& module)
{
  // fetch_sub returns the old value: from 2 it leaves 1 and returns here, from 1 it leaves 0 and
  // goes on to the lock.
  if (module.m_references.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0)
    return;
  try
  {
    MLockerT<1> lock(MGlobalsInstance.ModuleLock);
    // A lookup may have handed the module to a new instance between the decrement and the lock.
    if (module.m_references.load(std::memory_order_acquire) > 0)
      return;
    // A copy, because the module's own ID string dies with the module in Delete.
    MStringT<60> id = module.GetModuleID();
    // Another object, or none, may be registered under this ID; only the registered module itself
    // is removed.
    if (ModuleInstances.Get(id) != &module)
      return;
    ModuleInstances.Delete(id);
    if (ModuleInstances.GetCount() <= 0)
      MGlobalsInstance.Destroy();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MModuleDecRef");
  }
}

void MDLLEXPORTENTER(MStringT<60> id)
{
  MCreateModule(id);
}

int MGetModuleCount()
{
  MLockerT<1> lock(MGlobalsInstance.ModuleLock);
  return ModuleInstances.GetCount();
}

void MGlobalRemovalProtection() noexcept
{
  MGlobalCounter.fetch_add(1, std::memory_order_relaxed);
}

namespace
{
  // The creation of a data folder: failures are the caller's to find when it opens a file there.
  void CreateDataFolder(MStringT<60> const& folder, MStringT<60> const& context)
  {
    try
    {
      MFile::CreatePath(folder);
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException(context);
    }
  }

  // Seeds a missing per-user file (or folder) from its all-users copy; a missing copy is the normal case.
  void SeedFromGlobal(MStringT<60> const& path, MStringT<60> const& global, MStringT<60> const& context)
  {
    // A file the user already has is never overwritten by the all-users copy.
    if (MFile::Exists(path))
      return;
    try
    {
      MFile::Copy(global, path);
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException(context);
    }
  }
} // namespace

// subPath is copied into the first path and moved only in the fallback, which needs it again.
MStringT<60> MModule::GetDataPath_User(MStringT<60> subPath, char useGlobal)
{
  MStringT<60> root = MFile::SystemPath::Get(MFile::SystemPath::UserData);
  MStringT<60> path =
      MPathFormat<0>::GetCorrectPath(MPathFormat<0>::AppendPath(static_cast<MStringT<60>&&>(root), subPath));
  if (MFile::Exists(path))
    return path;
  if (useGlobal)
    return GetDataPath_Global(static_cast<MStringT<60>&&>(subPath));
  CreateDataFolder(path, "MModule::GetDataPath_User");
  return path;
}

MStringT<60> MModule::GetDataPath_Global(MStringT<60> subPath)
{
  MStringT<60> root = MFile::SystemPath::Get(MFile::SystemPath::GlobalData);
  MStringT<60> path = MPathFormat<0>::GetCorrectPath(
      MPathFormat<0>::AppendPath(static_cast<MStringT<60>&&>(root), static_cast<MStringT<60>&&>(subPath)));
  CreateDataFolder(path, "MModule::GetDataPath_Global");
  return path;
}

// Passes 0 for useGlobal so that the per-user folder is created and the copy has a place to go;
// with 1 the path could point into the all-users folder. With copyGlobal set, the all-users folder
// is created even when the user's file exists, as its path is built before the check.
MStringT<60> MModule::GetDataPath_File_User(MStringT<60> fileName, char copyGlobal) const
{
  MStringT<60> path = MPathFormat<0>::AppendPath(GetDataPath_User(m_moduleName, 0), fileName);
  if (copyGlobal)
    SeedFromGlobal(path, GetDataPath_File_Global(fileName), "MModule::GetDataPath_File_User");
  return path;
}

MStringT<60> MModule::GetDataPath_File_Global(MStringT<60> fileName) const
{
  return MPathFormat<0>::AppendPath(GetDataPath_Global(m_moduleName), static_cast<MStringT<60>&&>(fileName));
}

// The empty sub-path stands for the root itself, with no module folder in between.
MStringT<60> MModule::GetDataPath_File_User_RootLevel(MStringT<60> fileName, char copyGlobal)
{
  MStringT<60> path = MPathFormat<0>::AppendPath(GetDataPath_User(MStringT<60>(), 0), fileName);
  if (copyGlobal)
    SeedFromGlobal(path, GetDataPath_File_Global_RootLevel(fileName), "MModule::GetDataPath_File_User");
  return path;
}

MStringT<60> MModule::GetDataPath_File_Global_RootLevel(MStringT<60> fileName)
{
  return MPathFormat<0>::AppendPath(GetDataPath_Global(MStringT<60>()), static_cast<MStringT<60>&&>(fileName));
}
