/*
 * Converts ratios to text and back through the proxy parameter, or as percentages when there is
 * none. Both directions claim one busy flag, then take the proxy lock, then look up the proxy. If
 * a chain of proxies leads back to this value, the second entry finds the flag set and returns an
 * empty text or 0.0, which ends the recursion.
 */
#include "parameters/MValueTextByParameter.h"

#include "kernel/text/MValueTexts.h"
#include "parameters/MParameter.h"

namespace
{
  /// Holds the busy guard for one text or reading; releases it on every way out, exceptions included.
  class BusyGuard
  {
  public:
    explicit BusyGuard(std::atomic<int>& busy) noexcept : m_busy(busy)
    {
      int expected = 0;
      m_held = m_busy.compare_exchange_strong(expected, 1, std::memory_order_seq_cst);
    }
    ~BusyGuard()
    {
      // Only the guard that set the flag clears it; a refused inner guard must leave it set for
      // the outer call still running.
      if (m_held)
      {
        int expected = 1;
        m_busy.compare_exchange_strong(expected, 0, std::memory_order_seq_cst);
      }
    }
    BusyGuard(BusyGuard const&) = delete;
    BusyGuard& operator=(BusyGuard const&) = delete;
    bool IsHeld() const noexcept { return m_held; }

  private:
    std::atomic<int>& m_busy;
    bool m_held;
  };
}

bool MValueTextByParameter::SetText_(MStringT<60> const& text)
{
  return StoreTyped(RatioToValue(ParseRatioText(text)));
}

MStringT<60> MValueTextByParameter::GetRatioText(double ratio) const
{
  BusyGuard guard(m_busy);
  if (!guard.IsHeld())
    return MStringT<60>();
  // The locker is released before the guard (declared after it).
  MLockerT<1> lock(GetCurrentProxyLock());
  if (MParameter* proxy = GetProxy())
    return proxy->GetParameterValueTextFrom01(ratio);
  return MLocale().PercentsToString(RatioToValue(ratio));
}

double MValueTextByParameter::ParseRatioText(MStringT<60> const& text) const
{
  BusyGuard guard(m_busy);
  if (!guard.IsHeld())
    return 0.0;
  MLockerT<1> lock(GetCurrentProxyLock());
  if (MParameter* proxy = GetProxy())
    return proxy->ParseParameterValueText(text);
  // Typed percent becomes a value first: "50" gives 0.5, which is ratio 0.5 in a 0..1 range.
  return ValueToRatio(text.GetDouble() * 0.01);
}
