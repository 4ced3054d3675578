/*
 * Creates modules on demand, keeps them in a registry under their id and removes them when their
 * references run out. MCreateModule returns the registered module or has the installed factory
 * build one, which it registers and then initialises, all under the module lock. The hooks are
 * plain function pointers, so a factory must be set before the first module is created.
 * Constructing a module fills the globals and runs the font start step; MModuleDecRef destroys the
 * globals once the registry is empty.
 */
#include "kernel/MModule.h"

#include "data/MFile.h"
#include "data/MResourceLibrary.h"
#include "kernel/MException.h"
#include "kernel/MGlobals.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringUtf8.h"
#include "kernel/MSynchronizer.h"
#include "platform/bundle/MPlatformBundle.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "platform/threads/MPlatformThreads.h"

#include <cstdlib>

constinit std::atomic<int> MGlobalCounter{0};

namespace
{
  // Constant initialisation lets load-time constructors elsewhere set these hooks without being
  // overwritten later.
  constinit std::atomic<MModuleHooks::Factory> Factory{nullptr};
  constinit std::atomic<MModuleHooks::Step> FontStart{nullptr};
  constinit std::atomic<MModuleHooks::Step> FontStop{nullptr};
  constinit std::atomic<MModuleHooks::Step> ScratchClose{nullptr};

  // Under the module lock.
  bool ExitHookRegistered = false;

  void RunStep(std::atomic<MModuleHooks::Step> const& hook)
  {
    // Loaded once into a local, so the pointer tested is the pointer called.
    if (MModuleHooks::Step step = hook.load(std::memory_order_acquire))
      step();
  }

  // Drops the entries still registered, whatever their reference counts.
  void EmptyRegistryAtExit()
  {
    MLockerT<1> lock(MGlobalsInstance.ModuleLock);
    ModuleInstances.Clear();
  }
}

namespace MModuleHooks
{
  // Returns the previous factory, so a caller can put it back.
  Factory SetFactory(Factory factory) noexcept
  {
    return ::Factory.exchange(factory, std::memory_order_acq_rel);
  }

  // The start step runs inside the module constructor, so setting it later does nothing for
  // modules already built.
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

MModule::MModule() : m_softwareName("Voz")
{
  MPerformancePrimitives::Init();
  MGlobalsInstance.Initialize();
  m_creatingThread = MPlatform::CurrentThreadNumber();
  MPerformancePrimitives::SetDenormAreZeros(1);
  MPerformancePrimitives::SetFlushToZero(1, nullptr);
  // A failing font start does not stop construction: an MException is dropped, anything else is
  // reported.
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
  // An exception leaving a destructor would end the process, so none gets out.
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
    if (m_moduleName.IsEmpty())
      m_moduleName = MPathFormat<0>::ExtractFileNameNoExt(m_bundlePath);

    // The built-in blob takes the place of a library file.
    MResourceLibrary& library = MGlobalsInstance.ResourceLibrary;
    if (library.GetSubItemCount() > 0 || library.GetAttributeCount() > 0)
      return;
    // For a bundle "/A/Voz.app" this tries "/A/Voz" plus FileExt beside it, then the same file
    // name in "/A/Voz.app/Contents/Resources".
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

MModule* MCreateModule(MStringT<60> id)
{
  MLockerT<1> lock(MGlobalsInstance.ModuleLock);
  if (MModule* module = ModuleInstances.Get(id))
    return module;
  MModuleHooks::Factory factory = Factory.load(std::memory_order_acquire);
  if (!factory)
    throw MException("", "No module factory is registered.", 258);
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
    ModuleInstances.Add(id, module);
  }
  catch (...)
  {
    // The registry did not take the module, so it is deleted here.
    delete module;
    throw;
  }
  // Still under the lock, so MGetModuleByID on another thread cannot return the module half
  // initialised.
  module->Initialize();
  return module;
}

// Adds no reference; a caller that keeps the pointer needs MModuleAddRef.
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
  // fetch_sub returns the old count: 2 leaves 1 and returns, 1 leaves 0 and goes on.
  if (module.m_references.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0)
    return;
  try
  {
    MLockerT<1> lock(MGlobalsInstance.ModuleLock);
    // A lookup may have handed the module to a new instance between the decrement and the lock.
    if (module.m_references.load(std::memory_order_acquire) > 0)
      return;
    // A copy, since the module holding the id may go with its entry.
    MStringT<60> id = module.GetModuleID();
    // An entry that belongs to another module under this id stays.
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
