#pragma once

// The catch convention of every entry a VST3 host calls: the adapters' shared one.

#include "hosts/product/MHostGuard.h"

template<class R, class F>
R MVST3Guarded(char const* context, R fallback, F&& body) noexcept
{
  return MHostGuarded(context, fallback, static_cast<F&&>(body));
}
