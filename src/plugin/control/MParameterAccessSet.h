#pragma once

// MPluginParameterAccessSetT<T> (MAudioPlugin::MParameterAccessSetT<T>): the owned list of targets that one
// controlling object drives (a multi-parameter, a modulator, the parameter lock), stored as "Parameter" sub-items,
// saved and loaded as a preset of its own, and, when wanted, presenting its first eight targets' Value, MaxValue and
// Range as 24 proxy parameters through which other controllers drive a target's range.
//
// The template's members are defined in MParameterAccessSet.cpp and instantiated there for each target kind.
//
// Threads: the set's recursive lock guards the target list, the loading of its targets and the values captured by
// the lock; the owners take it while they walk the list in processing, the proxies while they forward. Saving walks
// the list without it (the caller holds the plug-in's locks). Every change of the list's length is published (a
// release store, under the lock) before the lock is left, so a proxy of a slot at or past the published count
// answers without the lock (an acquire load): it sees every change made before its call.

#include "kernel/containers/MArray2.h"
#include "kernel/containers/MList.h"
#include "kernel/events/MEvent.h"
#include "kernel/threads/MLock.h"
#include "parameters/MParameterProxy.h"
#include "plugin/control/MParameterAccess.h"
#include "plugin/control/MRangeMode.h"
#include "plugin/presets/MPresetBase.h"

#include <atomic>
#include <memory>

class MAudioPlugin;
class MControl;
class MLearnMenu;
class MXmlItem;
class MXmlStore;

/// A parameter-lock entry: a parameter access with nothing added.
class MPluginParamLockParameter : public MPluginParameterAccess
{
public:
  using MPluginParameterAccess::MPluginParameterAccess;
};

template<class T>
class MPluginParameterAccessSetT : public MPresetBase, public MExpressionSources
{
public:
  static constexpr int ProxySlots = 8;
  static constexpr int ProxyKinds = 3;
  /// The parameter number of the proxies of slots 5 to 8, which hosts do not automate.
  static constexpr int HiddenProxyNumber = 120000;

  /// A range proxy: slot `Slot`'s Value (Kind 0), MaxValue (1) or Range (2), forwarded under the set's lock.
  class MParameterAccessSetProxy : public MParameterProxy
  {
  public:
    /// That target's parameter of the kind when the set has more than Slot targets; else null. [under the lock]
    MParameter* GetProxy() const override;
    /// Whether the set's published target count is Slot or less (or there is no set). [any thread; no lock]
    bool HasNoTarget() const noexcept override;
    MPluginParameterAccessSetT* Set = nullptr;
    int Slot = 0;
    int Kind = 0;
  };

  /// Empty list, no proxies; then UpdateParameterSet, so proxies exist from the start only in automation
  /// compatibility mode. [main thread; allocates]
  explicit MPluginParameterAccessSetT(MAudioPlugin& plugin);
  /// Deletes the proxies, the handlers of the change event and every target.
  ~MPluginParameterAccessSetT() override;

  /// Creates the 24 proxies when wanted (ParameterRangesEnabled or compatibility mode) and deletes them when not;
  /// true when it did either. [main thread]
  virtual bool UpdateParameterSet();
  /// Whether UpdateParameterSet would create or delete parameters (the proxies) now. [main thread]
  virtual bool ParameterSetWouldChange() const noexcept { return ProxiesWanted() != (m_proxies != nullptr); }
  /// Switches ParameterRangesEnabled off unless the topmost plug-in has one of the proxies attached. [main thread]
  virtual void DetectAssignable();
  /// Deletes every target (no lock). [main thread]
  virtual void SetUndefined();
  /// Under the lock: every target's plug-in, and the set's lock as its Value's proxy lock. [main thread]
  virtual void PrepareParameters();
  /// After a load of the list has released the lock (a failed load too): for work that must not run under it.
  /// Nothing here. [main thread]
  virtual void TargetsLoaded() {}
  /// Hooks for the parameter-learn menu; nothing here.
  virtual void AddCustomMenuItems(MLearnMenu& menu, char flag)
  {
    (void)menu;
    (void)flag;
  }
  virtual void ProcessCustomMenuItems(long long id) { (void)id; }

  /// Deletes every target under the lock (nothing for an empty list). [main thread]
  void ClearParameters();
  /// Saving: one "Parameter" sub-item per target, no lock. Loading: under the lock, the targets replaced by those
  /// of the "Parameter" sub-items (one without "ParameterName" is kept, disabled), then PrepareParameters; then,
  /// outside the lock, TargetsLoaded. [main thread; allocates]
  void StoreParameterList(MXmlStore& store);
  /// The base's SavePreset, then the target list into `item`; false when the base declined. [main thread]
  bool SavePreset(MXmlItem& item, int index, MControl& control, char flag, MStringT<60> const& name) override;
  /// Replaces the targets by those of a preset of this set under the plug-in's busy and processing locks (the
  /// audio passes dry meanwhile), then shows the IDs translated while loading. The preset's list is read aside and
  /// swapped in under the set's lock only when whole: a failed load keeps the targets as they were. False when the
  /// load failed (its exception swallowed, an unexpected one reported as fatal). [main thread]
  bool LoadPreset(MXmlItem& item, MControl* control) override;
  /// Resolves every target under the lock. [main thread]
  void UpdateParameterAssociation();

  /// Controller mapping of target `index` for a 0..1 amount `u`: the shape, the expression before (or, with
  /// ParameterExpressionPostProcess, after) the range mapping when `expressions` is set, and the range of the target
  /// or, with UseFirstRange, of the first target. [audio thread, under the lock; no allocation]
  double MapTarget(int index, double u, bool expressions) noexcept;
  /// MapTarget's range step alone: an amount `u` in 0..1 through `range`'s value, maximum, range and mode, turned
  /// round with `invert`. Inline, for the per-target loops of targets with neither shape nor expression.
  static double MapThroughRange(T const& range, bool invert, double u) noexcept
  {
    return MRangeMode::GetValue(2.0 * u - 1.0, range.GetValueNumber(), range.GetMaxValueNumber(),
                                range.GetRangeNumber(), range.FullRange, invert ? 1 : 0);
  }
  /// MapThroughRange's first steps for one amount `u`, made once for a loop over targets: the bipolar amount
  /// straight ([0]) and turned round ([1]), each with its half-way point.
  struct RangeAmount
  {
    explicit RangeAmount(double u) noexcept
    {
      Amount[0] = 2.0 * u - 1.0;
      Amount[1] = -Amount[0];
      for (int k = 0; k < 2; ++k)
        Half[k] = 0.5 * Amount[k] + 0.5;
    }
    double Amount[2];
    double Half[2];
  };
  /// MapThroughRange with its first steps made: the same value for the `u` that `amount` was made from.
  static double MapThroughRange(T const& range, bool invert, RangeAmount const& amount) noexcept
  {
    int const k = invert ? 1 : 0;
    return MRangeMode::GetValueAt(amount.Amount[k], amount.Half[k], range.GetValueNumber(),
                                  range.GetMaxValueNumber(), range.GetRangeNumber(), range.FullRange);
  }

  /// The edited ratio of target `number`'s parameter; 0 outside the list or unresolved. [under the lock]
  double GetTargetValue(int number) const noexcept override;
  /// The plug-in's multi-parameter value. [audio thread]
  double GetMultiParameterValue(int number) const noexcept override;

  int GetTargetCount() const noexcept { return Targets.GetCount(); }
  /// The target count as last published: GetTargetCount under the lock, the last count the list had otherwise.
  /// [any thread; no lock]
  int GetPublishedTargetCount() const noexcept { return m_publishedCount.load(std::memory_order_acquire); }
  /// Whether `parameter` is the resolved parameter of a target. [main thread]
  bool IsTarget(MParameter const& parameter) const noexcept;
  /// Whether a target has ParameterEnabled. [main thread]
  bool HasEnabledTarget() const noexcept;
  T& GetTarget(int i) const noexcept { return *Targets[i]; }
  /// Appends a target (taken over) under the lock and prepares it. [main thread]
  T& AddTarget(T* target);
  MAudioPlugin& GetPlugin() const noexcept { return *Plugin; }
  MLock& GetLock() noexcept { return Lock; }
  bool HasProxies() const noexcept { return m_proxies != nullptr; }
  /// ParameterRangesEnabled or the automation compatibility mode.
  bool ProxiesWanted() const noexcept;
  /// The proxy of a slot and kind, or null without proxies or outside 8 × 3.
  MParameterAccessSetProxy* GetRangeProxy(int slot, int kind) const noexcept;

  MAudioPlugin* Plugin;
  MList<T, 0> Targets;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnChange;
  /// Whether the range proxies are wanted; stored by the owner.
  bool ParameterRangesEnabled = false;
  MLock Lock;

private:
  /// Publishes Targets' count; every change of the list calls it before it leaves the lock. [under the lock]
  void PublishTargetCount() noexcept { m_publishedCount.store(Targets.GetCount(), std::memory_order_release); }

  /// Slot-major: the three kinds of slot 0 first.
  std::unique_ptr<MArray2<MParameterAccessSetProxy, ProxySlots, ProxyKinds, 0>> m_proxies;
  std::atomic<int> m_publishedCount{0};
  static_assert(std::atomic<int>::is_always_lock_free);
};
