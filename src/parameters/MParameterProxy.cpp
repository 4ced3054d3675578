/*
 * Passes parameter calls on to whichever target GetProxy returns at that moment. Forward takes a
 * guard word, enters the current proxy lock, looks up the target and runs the call, or answers
 * with a fallback its caller chose. Values and texts have separate guards, so a value call in
 * progress does not turn a text call away as busy. The two ratio setters also call the proxy's own
 * base, once guard and lock are free.
 */
#include "parameters/MParameterProxy.h"

namespace
{
  /// Holds a guard word from 0 to 1 for a scope; gives it back on every way out.
  class GuardHold
  {
  public:
    explicit GuardHold(std::atomic<int>& guard) noexcept : m_guard(guard)
    {
      int expected = 0;
      // A single attempt without waiting: a word already at 1 leaves m_held false, so a call that
      // leads back here returns instead of deadlocking.
      m_held = m_guard.compare_exchange_strong(expected, 1, std::memory_order_seq_cst);
    }
    ~GuardHold()
    {
      // A failed attempt must not reset the word, or it would open the guard under the call still
      // holding it.
      if (m_held)
      {
        int expected = 1;
        m_guard.compare_exchange_strong(expected, 0, std::memory_order_seq_cst);
      }
    }
    GuardHold(GuardHold const&) = delete;
    GuardHold& operator=(GuardHold const&) = delete;
    bool IsHeld() const noexcept { return m_held; }

  private:
    std::atomic<int>& m_guard;
    bool m_held;
  };

  /// Exits an entered lock for a scope.
  class LockHold
  {
  public:
    LockHold(MSynchronizer* lock, bool tryOnly) : m_lock(lock)
    {
      m_entered = !m_lock || m_lock->Enter(!tryOnly, 1, false);
    }
    ~LockHold()
    {
      if (m_lock && m_entered)
        m_lock->Exit(1);
    }
    LockHold(LockHold const&) = delete;
    LockHold& operator=(LockHold const&) = delete;
    bool IsEntered() const noexcept { return m_entered; }

  private:
    MSynchronizer* m_lock;
    bool m_entered;
  };
}

template<class R, class Call>
R MParameterProxy::Forward(std::atomic<int>& guard, R busy, R none, Call const& call) const
{
  // Most proxies of a set stand for slots without a target: they answer before the guard's two locked
  // compare-and-swaps and the lock. A guard already held (a forward on this thread that led back here, or one on
  // another thread) takes the full path, which answers busy as before.
  if (HasNoTarget() && guard.load(std::memory_order_relaxed) == 0)
    return none;
  // Guard before lock: a nested call is turned away before it touches the lock, and destruction in
  // reverse order exits the lock before freeing the guard.
  GuardHold hold(guard);
  if (!hold.IsHeld())
    return busy;
  LockHold lock(GetCurrentProxyLock(), AllowLockFail());
  if (!lock.IsEntered())
    return none;
  // Looked up only once the lock is entered, which stays held until the call has returned.
  MParameter* target = GetProxy();
  if (!target)
    return none;
  return call(*target);
}

void MParameterProxy::SetParameterProcessing(double ratio)
{
  // Only a held guard gives false here; a missing target or an unentered lock gives true, so the
  // base call below still runs.
  bool const entered = Forward(m_valueGuard, false, true, [&](MParameter& target) {
    target.SetParameterProcessing(ratio);
    return true;
  });
  // Runs after Forward has freed the guard; inside it, a listener reading the value back through
  // the proxy would get the busy answer 0.
  if (entered)
    MParameter::SetParameterProcessing(ratio);
}

bool MParameterProxy::SetParameterEdited(double ratio)
{
  bool const changed =
      Forward(m_valueGuard, false, false, [&](MParameter& target) { return target.SetParameterEdited(ratio); });
  if (changed)
    MParameter::SetParameterEdited(ratio);
  return changed;
}

double MParameterProxy::GetParameterProcessing() const
{
  return Forward(m_valueGuard, 0.0, 0.0, [](MParameter& target) { return target.GetParameterProcessing(); });
}

double MParameterProxy::GetParameterEdited() const
{
  return Forward(m_valueGuard, 0.0, 0.0, [](MParameter& target) { return target.GetParameterEdited(); });
}

double MParameterProxy::GetParameterDefaultValue() const
{
  // Without a target the default is the middle, 0.5; a busy guard answers 0.
  return Forward(m_valueGuard, 0.0, 0.5, [](MParameter& target) { return target.GetParameterDefaultValue(); });
}

void MParameterProxy::InitializeByEdited()
{
  // The bool is there only because Forward must return a value; nobody reads it.
  Forward(m_valueGuard, false, false, [](MParameter& target) {
    target.InitializeByEdited();
    return true;
  });
}

void MParameterProxy::CopyValueToPrevious()
{
  Forward(m_valueGuard, false, false, [](MParameter& target) {
    target.CopyValueToPrevious();
    return true;
  });
}

void MParameterProxy::EnsureRange()
{
  Forward(m_valueGuard, false, false, [](MParameter& target) {
    target.EnsureRange();
    return true;
  });
}

void MParameterProxy::GenerateRandomSettingsSmart()
{
  Forward(m_valueGuard, false, false, [](MParameter& target) {
    target.GenerateRandomSettingsSmart();
    return true;
  });
}

bool MParameterProxy::SetGain(double factor)
{
  return Forward(m_valueGuard, false, false, [&](MParameter& target) { return target.SetGain(factor); });
}

MStringT<60> MParameterProxy::GetParameterValueText() const
{
  return Forward(m_textGuard, MStringT<60>(), MStringT<60>(),
                 [](MParameter& target) { return target.GetParameterValueText(); });
}

MStringT<60> MParameterProxy::GetParameterValueTextFrom01(double ratio) const
{
  return Forward(m_textGuard, MStringT<60>(), MStringT<60>(),
                 [&](MParameter& target) { return target.GetParameterValueTextFrom01(ratio); });
}

MStringT<60> MParameterProxy::GetParameterUnitsName() const
{
  return Forward(m_textGuard, MStringT<60>(), MStringT<60>(),
                 [](MParameter& target) { return target.GetParameterUnitsName(); });
}

double MParameterProxy::ParseParameterValueText(MStringT<60> const& text) const
{
  return Forward(m_textGuard, 0.0, 0.0, [&](MParameter& target) { return target.ParseParameterValueText(text); });
}

MStringT<60> MParameterProxy::GetParameterName(char) const
{
  // Needs no target, so it takes neither guard nor lock.
  return MStringT<60>(ProxyName);
}
