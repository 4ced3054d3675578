#pragma once

// MValueTextByParameter: a number over 0..1 whose texts come from a proxy parameter when there is one (the
// controlled parameter's text for the same knob position), and are percent texts otherwise. A proxy is asked for
// afresh on every text or reading, under the proxy lock its owner provides; the value holds no reference to it.
//
// Threads: GetRatioText and ParseRatioText may run on any thread. A busy guard (an atomic word changed only by
// sequentially consistent compare-and-swap) makes them mutually exclusive per value object and stops a proxy that
// leads back to this value from recursing: a text asked while another is in progress is empty (a reading gives 0)
// instead of waiting. The proxy lock is held while the proxy is asked and released before the guard.

#include "kernel/threads/MSynchronizer.h"
#include "values/MValueNumber.h"

#include <atomic>

class MParameter;

class MValueTextByParameter : public MValueNumber<double, double, 0, 0>
{
public:
  /// Range 0..1, value and default 0, no proxy lock.
  MValueTextByParameter() noexcept = default;
  MValueTextByParameter(MValueTextByParameter const&) = delete;

  /// The parameter whose texts this value shows, or null (the base has none). [any thread]
  virtual MParameter* GetProxy() const { return nullptr; }
  /// The lock guarding the proxy choice, or null. [any thread]
  virtual MSynchronizer* GetCurrentProxyLock() const { return m_proxyLock; }

  /// GetRatioText(GetRatio()).
  MStringT<60> GetText_() const override { return GetRatioText(GetRatio()); }
  /// Reads the text through ParseRatioText; value := RatioToValue of it, clamped; true when it changed.
  bool SetText_(MStringT<60> const& text) override;
  /// The proxy's text for the ratio, else the percent text; empty while another text of this value is made.
  /// Throws MException "Could not acquire lock." when the proxy lock cannot be taken. [any thread but the audio
  /// thread; waits for the proxy lock; allocates]
  MStringT<60> GetRatioText(double ratio) const override;
  /// The proxy's ratio for the text, else the number read × 0.01 as a ratio; 0 while another text of this value
  /// is made. [any thread but the audio thread; waits for the proxy lock]
  double ParseRatioText(MStringT<60> const& text) const override;

  /// Sets the lock GetCurrentProxyLock returns (not owned).
  void SetProxyLock(MSynchronizer* lock) noexcept { m_proxyLock = lock; }

private:
  mutable std::atomic<int> m_busy{0};
  static_assert(std::atomic<int>::is_always_lock_free);
  MSynchronizer* m_proxyLock = nullptr;
};
