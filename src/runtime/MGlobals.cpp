#include "runtime/MGlobals.h"

#include "data/resources/MBuiltInResources.h"

#include "kernel/events/MEvent.h"
#include "kernel/events/MEventSynchronizer.h"
#include "kernel/system/MException.h"
#include "runtime/MModule.h"
#include "kernel/threads/MSynchronizer.h"

#include <atomic>
#include <climits>

namespace
{
  // Constant-initialised, so it reads false before any constructor of the load-time initialisers has run.
  constinit std::atomic<bool> MGlobalsInitialized{false};
  constinit std::atomic<bool> MGlobalsAlive{false};
  constinit std::atomic<int> MGlobalsInitializations{0};
}

constinit unsigned char const* MModuleTranslationBuffer = nullptr;
constinit int MModuleTranslationBufferSize = 0;
constinit MDocumentationEntry const* MModuleDocumentation = nullptr;


// MGlobalsInstance, ModuleInstances and MEventProcessor::Global are defined with the other load-time objects, in
// order, in MLoadTimeObjects.cpp.

MGlobals::MGlobals() noexcept : EventLock(MEventSynchronizer::GetLock())
{
  MGlobalsAlive.store(true, std::memory_order_release);
}

MGlobals::~MGlobals()
{
  Destroy();
  MGlobalsAlive.store(false, std::memory_order_release);
}

void MGlobals::Initialize()
{
  if (MGlobalsInitialized.load(std::memory_order_acquire))
    return;
  if (MModuleResourceBuffer && MModuleResourceBufferSize > 0)
  {
    // In place: the blob is constant data of the program, so it outlives the library. Nothing writes through the
    // stream or the library.
    MMemoryStream blob;
    blob.Attach(const_cast<unsigned char*>(MModuleResourceBuffer), MModuleResourceBufferSize);
    ResourceLibrary.Load(blob);
  }
  if (MModuleTranslationBuffer && MModuleTranslationBufferSize > 0)
    TranslationStream.Attach(const_cast<unsigned char*>(MModuleTranslationBuffer), MModuleTranslationBufferSize);
  if (MModuleDocumentation)
  {
    // Constant program data: the strings refer to it without a copy.
    for (long long i = 0; i < INT_MAX && MModuleDocumentation[i].Key; ++i)
      Documentation.Add(MStringT<60>(MModuleDocumentation[i].Key),
                        MStringT<60>(MModuleDocumentation[i].Text ? MModuleDocumentation[i].Text : ""));
  }
  // The second pool's threads would be started here; this library never gives it any.
  MGlobalsInitializations.fetch_add(1, std::memory_order_relaxed);
  MGlobalsInitialized.store(true, std::memory_order_release);
  MEventSynchronizer::SetActive(true);
}

void MGlobals::Destroy()
{
  MGlobalsInitialized.store(false, std::memory_order_release);
  MEventSynchronizer::SetActive(false);
  for (MThreadPool* pool : {&ThreadPool, &ThreadPool2, &MDataGlobals::DeadlinePool()})
  {
    pool->DestroyThreads();
    pool->UnlinkAllTasks();
  }
  DestroyMWindows();
  DestroyMWindowsAfterModules();
  ControlXmlLoader.Reset();
  {
    MLockerT<1> lock(FontProcessorLock);
    FontProcessors.DeleteAll();
  }
  TexturesToDelete.Clear();
  LiveTextures.Clear();
  // Before the memory pools go (at exit they are destroyed after this): the index tree's items and attributes
  // return to them.
  ResourceLibrary.Clear();
  TranslationStream.Clear();
  Codecs.Clear();
  Documentation.Clear();
}

MStringT<60> MGlobals::LoadDocumentation(MStringT<60> key) const
{
  MStringList expanding;
  return ExpandDocumentation(key, expanding);
}

MStringT<60> MGlobals::ExpandDocumentation(MStringT<60> const& key, MStringList& expanding) const
{
  MStringT<60> const* found = Documentation.Get(key);
  if (!found)
    return {};
  for (MStringT<60> const& name : expanding)
    if (name == key)
      return {};
  expanding.Add(key);
  MStringT<60> text = *found;
  int position = 0;
  for (;;)
  {
    int open = text.SearchCST("{{{", position);
    if (open < 0)
      break;
    int close = text.SearchCST("}}}", open + 3);
    if (close < 0)
      break;
    MStringT<60> expansion = ExpandDocumentation(text.GetSubString(open + 3, close - open - 3), expanding);
    text.Replace(open, close + 3 - open, expansion);
    // Searched again from the reference's start: an unclosed "{{{" of the expansion may close in the rest.
    position = open;
  }
  expanding.Delete(expanding.GetCount() - 1);
  return text;
}

bool MGlobals::IsInitialized() noexcept
{
  return MGlobalsInitialized.load(std::memory_order_acquire);
}

bool MGlobals::IsAlive() noexcept
{
  return MGlobalsAlive.load(std::memory_order_acquire);
}

int MGlobals::GetInitializationCount() noexcept
{
  return MGlobalsInitializations.load(std::memory_order_relaxed);
}

void MRunGlobalEvents() noexcept
{
  try
  {
    MLockerT<1> timerLock(MGlobalsInstance.GUITimerLock);
    MEventProcessor::Global.ExecuteEvents();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MRunGlobalEvents");
  }
}
