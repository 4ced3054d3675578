#include "runtime/MLoadTimeObjects.h"

#include "data/files/MFile.h"
#include "data/files/MFileFilter.h"
#include "kernel/events/MEvent.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

#include <atomic>

namespace
{
  constexpr int MaxSteps = 16;
  constinit char const* BuiltNames[MaxSteps] = {};
  constinit std::atomic<int> BuiltCount{0};
  constinit std::atomic<MLoadTimeObjects::DestroyHook> Hook{nullptr};

  // Placed right after the object it names: built just after it, destroyed just before it.
  class Step
  {
  public:
    explicit Step(char const* name) noexcept : m_name(name)
    {
      int at = BuiltCount.load(std::memory_order_relaxed);
      if (at < MaxSteps)
      {
        BuiltNames[at] = name;
        BuiltCount.store(at + 1, std::memory_order_release);
      }
    }
    ~Step()
    {
      if (MLoadTimeObjects::DestroyHook hook = Hook.load(std::memory_order_acquire))
        hook(m_name);
    }
    Step(Step const&) = delete;
    Step& operator=(Step const&) = delete;

  private:
    char const* m_name;
  };
} // namespace

// The order below is the load order; exit runs it backwards. The globals come first: the registry's modules, the
// event processor and everything else use their locks and pools. The exit hook that the first module creation
// registers runs before any of these destructors and empties the registry.
MGlobals MGlobalsInstance;
static Step const globalsStep("MGlobalsInstance");
MHashMapStringT<MModule, MItemType::OwnedPointer> ModuleInstances;
static Step const modulesStep("ModuleInstances");
MEventProcessor MEventProcessor::Global;
static Step const eventsStep("MEventProcessor::Global");

// The predefined file filters are the data layer's; they have their types from here on at the latest.
namespace
{
  struct PredefinedFilters
  {
    PredefinedFilters() { MFileFilter::InitializePredefined(); }
  } const predefinedFilters;
} // namespace
static Step const filtersStep("MFileFilter");

int MLoadTimeObjects::GetBuiltCount() noexcept { return BuiltCount.load(std::memory_order_acquire); }

char const* MLoadTimeObjects::GetBuiltName(int index) noexcept
{
  return index >= 0 && index < GetBuiltCount() ? BuiltNames[index] : nullptr;
}

MLoadTimeObjects::DestroyHook MLoadTimeObjects::SetDestroyHook(DestroyHook hook) noexcept
{
  return Hook.exchange(hook, std::memory_order_acq_rel);
}
