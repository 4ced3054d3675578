/*
 * Keeps the target list that one controller owns and turns an amount into a value for each target.
 * Loading a stored list or a preset creates the targets, PrepareParameters wires them to the
 * plug-in, and MapTarget then reads them. The proxies hold no target pointer: they look theirs up
 * by slot in the current list, so the list can be replaced beneath them. Whatever changes the
 * list's length must hold the recursive lock and publish the new count before releasing it.
 */
#include "plugin/control/MParameterAccessSet.h"

#include "data/xml/MXmlStore.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/control/MMultiParameter.h"
#include "plugin/control/MRangeMode.h"
#include "plugin/modulation/MLFO.h"

#include <algorithm>
#include <exception>
#include <cmath>
#include <iterator>

namespace
{
  constexpr char const* ProxyKindNames[3] = {"Value", "MaxValue", "Range"};

  // The NaN test has to come first: std::clamp compares with < only, so a NaN would pass through
  // it unchanged.
  double Limit01(double value) noexcept { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

  constexpr int ProxyNameSlots = 8;

  /// "Parameter <slot + 1> <kind>", made once: every access set's proxies share these texts. Never destroyed, so
  /// a set destroyed by a static destructor still finds them.
  MStringT<4> const& ProxyNameOf(int slot, int kind)
  {
    constexpr int Slots = ProxyNameSlots;
    constexpr int Kinds = int(std::size(ProxyKindNames));
    using Names = MStringT<4>[Slots][Kinds];
    // Allocating an array of one table makes `new` return a pointer to the whole 8 × 3 table, not
    // to its first row. The static initialiser runs once even when threads arrive together.
    static Names const& names = *[] {
      auto* made = new Names[1];
      for (int s = 0; s < Slots; ++s)
        for (int k = 0; k < Kinds; ++k)
        {
          // Slots count from 0 and names from 1: slot 0 with kind 1 gives "Parameter 1 MaxValue".
          MStringT<60> name = MStringT<60>::Format(MStringT<60>("Parameter {0} ")).arg(s + 1);
          name << MStringT<60>(ProxyKindNames[k]);
          (*made)[s][k] = MStringT<4>(name);
        }
      return made;
    }();
    return names[slot][kind];
  }
}

// Looks the parameter up afresh on each call, so the pointer holds only while the caller keeps the
// set's lock; after that a load may delete the target.
template<class T>
MParameter* MPluginParameterAccessSetT<T>::MParameterAccessSetProxy::GetProxy() const
{
  if (!Set)
    return nullptr;
#if VH_DEBUG_CHECKS
  if (Set->GetPublishedTargetCount() != Set->GetTargetCount())
    MDebugCheckFailed("an access set's target list changed without publishing its count");
#endif
  if (Slot >= Set->GetTargetCount())
    return nullptr;
  T& target = Set->GetTarget(Slot);
  switch (Kind)
  {
  case 0:
    return &target.Value;
  case 1:
    return &target.MaxValue;
  case 2:
    return &target.Range;
  default:
    return nullptr;
  }
}

// Reads the published count because the list itself may not be touched without the lock. A false
// answer can be out of date once the lock is taken, which is why GetProxy tests the slot again.
template<class T>
bool MPluginParameterAccessSetT<T>::MParameterAccessSetProxy::HasNoTarget() const noexcept
{
  return !Set || Slot >= Set->GetPublishedTargetCount();
}

template<class T>
MPluginParameterAccessSetT<T>::MPluginParameterAccessSetT(MAudioPlugin& plugin) : Plugin(&plugin)
{
  // The set's own version: a derived set does not exist yet.
  MPluginParameterAccessSetT::UpdateParameterSet();
}

template<class T>
MPluginParameterAccessSetT<T>::~MPluginParameterAccessSetT()
{
  // Proxies go before the targets, as each one points at this set and its lock.
  m_proxies.reset();
  Targets.Clear();
  PublishTargetCount();
}

template<class T>
bool MPluginParameterAccessSetT<T>::ProxiesWanted() const noexcept
{
  return ParameterRangesEnabled || MAudioPluginBase::AutomationCompatibilityMode.load(std::memory_order_relaxed) != 0;
}

template<class T>
bool MPluginParameterAccessSetT<T>::UpdateParameterSet()
{
  bool const wanted = ProxiesWanted();
  if (!wanted)
  {
    if (!m_proxies)
      return false;
    MLockerT<1> hold(Lock, true, 1);
    m_proxies.reset();
    return true;
  }
  if (m_proxies)
    return false;
  // ProxyNameOf indexes its table unchecked, so both pairs of sizes must stay equal.
  static_assert(ProxySlots == ProxyNameSlots && ProxyKinds == int(std::size(ProxyKindNames)));
  // Built aside and moved in complete: if an allocation throws, m_proxies stays null and a later
  // call starts again.
  auto proxies = std::make_unique<MArray2<MParameterAccessSetProxy, ProxySlots, ProxyKinds, 0>>();
  for (int slot = 0; slot < ProxySlots; ++slot)
    for (int kind = 0; kind < ProxyKinds; ++kind)
    {
      MParameterAccessSetProxy& proxy = (*proxies)(slot, kind);
      proxy.Set = this;
      proxy.Slot = slot;
      proxy.Kind = kind;
      proxy.ProxyLock = &Lock;
      proxy.ProxyName = ProxyNameOf(slot, kind);
      // Slots 4 to 7 give twelve proxies that all share one number, so that number cannot tell
      // them apart.
      if (slot >= 4)
      {
        proxy.SetFlag(MParameter::HostAutomatable, false);
        proxy.Number = HiddenProxyNumber;
      }
    }
  m_proxies = std::move(proxies);
  return true;
}

template<class T>
typename MPluginParameterAccessSetT<T>::MParameterAccessSetProxy*
MPluginParameterAccessSetT<T>::GetRangeProxy(int slot, int kind) const noexcept
{
  if (!m_proxies || slot < 0 || slot >= ProxySlots || kind < 0 || kind >= ProxyKinds)
    return nullptr;
  return &(*m_proxies)(slot, kind);
}

template<class T>
void MPluginParameterAccessSetT<T>::DetectAssignable()
{
  if (!ParameterRangesEnabled || !m_proxies)
    return;
  // Cleared first, then set again at the first attached proxy. Only the flag changes here; the
  // proxies themselves stay until UpdateParameterSet runs.
  ParameterRangesEnabled = false;
  MAudioPlugin& root = Plugin->GetRootPlugin();
  // The flat index follows the slot-major layout: 5 is slot 1, kind 2.
  for (int i = 0; i < ProxySlots * ProxyKinds; ++i)
    if (root.IsParameterAttached((*m_proxies)[i]))
    {
      ParameterRangesEnabled = true;
      return;
    }
}

template<class T>
void MPluginParameterAccessSetT<T>::SetUndefined()
{
  // Proxies may be forwarding on another thread: the list goes under the lock they enter.
  MLockerT<1> hold(Lock, true, 1);
  Targets.Clear();
  PublishTargetCount();
}

template<class T>
void MPluginParameterAccessSetT<T>::ClearParameters()
{
  if (Targets.GetCount() == 0)
    return;
  MLockerT<1> hold(Lock, true, 1);
  Targets.Clear();
  PublishTargetCount();
}

template<class T>
void MPluginParameterAccessSetT<T>::PrepareParameters()
{
  // StoreParameterList calls this with the lock already held, which works only because the lock is
  // recursive.
  MLockerT<1> hold(Lock, true, 1);
  for (int i = 0; i < Targets.GetCount(); ++i)
  {
    T& target = *Targets[i];
    target.Plugin = Plugin;
    for (auto* proxy : {&target.Value, &target.MaxValue})
    {
      proxy->ProxyPlugin = Plugin;
      // Points at the target's own field, so a target resolved again later needs no new
      // preparation.
      proxy->ProxyIndex = &target.TargetIndex;
    }
    target.Value.ProxyLock = &Lock;
  }
}

template<class T>
T& MPluginParameterAccessSetT<T>::AddTarget(T* target)
{
  {
    MLockerT<1> hold(Lock, true, 1);
    Targets.Add(target);
    PublishTargetCount();
  }
  PrepareParameters();
  return *target;
}

template<class T>
void MPluginParameterAccessSetT<T>::StoreParameterList(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    for (int i = 0; i < Targets.GetCount(); ++i)
    {
      MXmlStore sub(store, *item.AddSubItem(MStringT<60>("Parameter")));
      Targets[i]->Store(sub, this);
    }
    return;
  }
  // An exception is held back so that the targets already read are still prepared and
  // TargetsLoaded still runs outside the lock. If the third of three items throws, two targets
  // remain and the caller then gets the exception.
  std::exception_ptr failure;
  {
    MLockerT<1> hold(Lock, true, 1);
    Targets.Clear();
    PublishTargetCount();
    try
    {
      MXmlItem::IteratorName it(item, MStringT<60>("Parameter"));
      while (++it)
      {
        auto target = std::make_unique<T>(Plugin);
        MXmlStore sub(store, *it);
        // The unique_ptr still owns the target here, so a Store that throws deletes it and the
        // list never sees it.
        target->Store(sub, this);
        Targets.Add(target.release());
        PublishTargetCount();
      }
    }
    catch (...)
    {
      // What was loaded stays, prepared like a whole list.
      failure = std::current_exception();
    }
    PrepareParameters();
  }
  TargetsLoaded();
  if (failure)
    std::rethrow_exception(failure);
}

template<class T>
bool MPluginParameterAccessSetT<T>::SavePreset(MXmlItem& item, int index, MControl& control, char flag,
                                              MStringT<60> const& name)
{
  if (!MPresetBase::SavePreset(item, index, control, flag, name))
    return false;
  MXmlStore store(MXmlStore::Saving, item);
  StoreParameterList(store);
  return true;
}

template<class T>
bool MPluginParameterAccessSetT<T>::LoadPreset(MXmlItem& item, MControl* control)
{
  (void)control;
  bool loaded = false;
  try
  {
    // Busy first, then processing: the audio thread only tries the busy lock and passes the input dry meanwhile.
    MLockerT<1> busy(Plugin->GetBusyLock(), true, 1);
    MLockerT<1> processing(Plugin->GetProcessingLock(), true, 1);
    // Emptied before any target resolves its ID, so that the log shown at the end covers this load
    // alone.
    Plugin->GetRootRecord().ParameterReplacementLog = MStringT<60>();
    MXmlStore store(0, item);
    // Read aside: a target that fails to load leaves the list as it was.
    MList<T, 0> loadedTargets;
    MXmlItem::IteratorName it(item, MStringT<60>("Parameter"));
    while (++it)
    {
      auto target = std::make_unique<T>(Plugin);
      MXmlStore sub(store, *it);
      target->Store(sub, this);
      loadedTargets.Add(target.release());
    }
    // Declared outside the inner block so the old targets are deleted after the set's lock is
    // released, though still under the busy and processing locks.
    MList<T, 0> previous;
    {
      MLockerT<1> hold(Lock, true, 1);
      previous = std::move(Targets);
      Targets = std::move(loadedTargets);
      PublishTargetCount();
    }
    PrepareParameters();
    loaded = true;
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("LoadPreset");
  }
  // Runs after both plug-in locks are released, and after a failed load as well.
  Plugin->DisplayMappingChanges(true, nullptr);
  // The preset manager counts a preset that did not load as not loaded.
  return loaded;
}

template<class T>
void MPluginParameterAccessSetT<T>::UpdateParameterAssociation()
{
  MLockerT<1> hold(Lock, true, 1);
  for (int i = 0; i < Targets.GetCount(); ++i)
    Targets[i]->UpdateParameterAssociation();
}

template<class T>
double MPluginParameterAccessSetT<T>::GetTargetValue(int number) const noexcept
{
  // References are zero-based: "p1" arrives as 0, and a bare "p" as −1, which reads 0.
  if (number < 0 || number >= Targets.GetCount())
    return 0.0;
  MParameter* parameter = Targets[number]->GetTargetParameter();
  return parameter ? parameter->GetParameterEdited() : 0.0;
}

template<class T>
double MPluginParameterAccessSetT<T>::GetMultiParameterValue(int number) const noexcept
{
  return number < 0 ? 0.0 : Plugin->GetMultiParameterValue(number);
}

template<class T>
double MPluginParameterAccessSetT<T>::MapTarget(int index, double u, bool expressions) noexcept
{
  if (index < 0 || index >= Targets.GetCount())
    return 0.0;
  T& target = *Targets[index];
  u = Limit01(u);
  // Limited again because the range step expects 0..1, whatever the curve returns.
  if (target.ShapeEnabled)
    u = Limit01(target.ApplyShape(u));
  if (expressions && !target.ParameterExpressionPostProcess)
    u = target.ApplyExpression(u, *this);
  // Only the range numbers and mode are borrowed from the first target; inversion, shape and
  // expression remain this target's own. With u = 0.25 the bipolar amount is −0.5, or 0.5 when
  // inverted.
  double v = MapThroughRange(target.UseFirstRange && index > 0 ? *Targets[0] : target, target.Invert, u);
  // Here "x" is the mapped value rather than the incoming amount, and the result is limited to
  // 0..1 once more.
  if (expressions && target.ParameterExpressionPostProcess)
    v = target.ApplyExpression(v, *this);
  return v;
}

template<class T>
bool MPluginParameterAccessSetT<T>::IsTarget(MParameter const& parameter) const noexcept
{
  // Compares addresses; an unresolved target gives null and so matches nothing.
  for (int i = 0; i < Targets.GetCount(); ++i)
    if (Targets[i]->GetTargetParameter() == &parameter)
      return true;
  return false;
}

template<class T>
bool MPluginParameterAccessSetT<T>::HasEnabledTarget() const noexcept
{
  for (int i = 0; i < Targets.GetCount(); ++i)
    if (Targets[i]->ParameterEnabled)
      return true;
  return false;
}

// The member definitions are visible only in this source, so a new target kind needs its own line
// here or its users will not link.
template class MPluginParameterAccessSetT<MPluginParamLockParameter>;
template class MPluginParameterAccessSetT<MPluginMultiParameterItem>;
template class MPluginParameterAccessSetT<MPluginLFOParameter>;
