#pragma once

// MParameterProxy: a parameter without a value of its own that forwards every value and text operation to a target
// parameter, looked up afresh on every call (GetProxy), under a lock its owner provides. The access sets present
// their first targets' range settings through such proxies.
//
// Threads: two guards (atomic words changed only by compare-and-swap), one for value and one for text operations,
// make a proxy usable by one thread at a time per kind of operation and stop a chain that leads back to the proxy
// from recursing: a call that finds its guard busy returns the neutral result at once instead of waiting. The lock
// (when there is one) is held while the target is asked, so its owner cannot replace the target meanwhile. A proxy
// whose owner says it surely has no target (HasNoTarget) answers as without one before the guard and the lock,
// unless its guard is held (a call on this thread that is forwarding keeps its busy answer).

#include "kernel/threads/MSynchronizer.h"
#include "parameters/MParameter.h"

#include <atomic>

class MParameterProxy : public MParameter
{
public:
  /// No target, no lock, the given name. [main thread]
  explicit MParameterProxy(MStringT<60> const& name = MStringT<60>()) : ProxyName(name) {}

  /// The target parameter, or null; none here. [any thread, under GetCurrentProxyLock]
  virtual MParameter* GetProxy() const { return nullptr; }
  /// The lock entered around every forwarded operation, or null. [any thread]
  virtual MSynchronizer* GetCurrentProxyLock() const { return ProxyLock; }
  /// Whether the lock is only tried once; never here. [any thread]
  virtual bool AllowLockFail() const { return false; }
  /// True only when GetProxy, asked under the lock now, would give null: an owner that publishes its target count
  /// answers without the lock, so a call that runs while a target is being added may answer as before the add.
  /// False here (always asked). [any thread; no lock, no allocation]
  virtual bool HasNoTarget() const noexcept { return false; }

  // Value operations (value guard). The neutral results: nothing done, false, 0; the default reads 0.5 without a
  // target or when the lock fails, and 0 while the guard is busy.
  /// The target's SetParameterProcessing, then this proxy's own notifications (also without a target).
  void SetParameterProcessing(double ratio) override;
  /// The target's SetParameterEdited; when it changed, this proxy's own notifications and true.
  bool SetParameterEdited(double ratio) override;
  double GetParameterProcessing() const override;
  double GetParameterEdited() const override;
  double GetParameterDefaultValue() const override;
  void InitializeByEdited() override;
  void CopyValueToPrevious() override;
  void EnsureRange() override;
  void GenerateRandomSettingsSmart() override;
  bool SetGain(double factor) override;

  // Text operations (text guard); empty text or 0 as neutral results.
  MStringT<60> GetParameterValueText() const override;
  MStringT<60> GetParameterValueTextFrom01(double ratio) const override;
  MStringT<60> GetParameterUnitsName() const override;
  double ParseParameterValueText(MStringT<60> const& text) const override;

  /// The proxy's own name, never forwarded.
  MStringT<60> GetParameterName(char withoutSection) const override;

  /// The proxy's own name (a short record: proxies made alike share one heap text).
  MStringT<4> ProxyName;
  /// The lock GetCurrentProxyLock returns; not owned.
  MSynchronizer* ProxyLock = nullptr;

private:
  /// Runs `call` on the target with `guard` held and the lock entered; `busy` when the guard is held elsewhere,
  /// `none` without a target or when the lock fails.
  template<class R, class Call>
  R Forward(std::atomic<int>& guard, R busy, R none, Call const& call) const;

  mutable std::atomic<int> m_valueGuard{0};
  mutable std::atomic<int> m_textGuard{0};
  static_assert(std::atomic<int>::is_always_lock_free);
};
