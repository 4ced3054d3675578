#pragma once

// The catch convention of every entry a VST3 host calls: an MException ends the call quietly with its fallback,
// anything else is reported as "SYSTEM EXCEPTION! <context>" and ends it the same way.

#include "kernel/MException.h"

template<class R, class F>
R MVST3Guarded(char const* context, R fallback, F&& body) noexcept
{
  try
  {
    return body();
  }
  catch (MException const&)
  {
    return fallback;
  }
  catch (...)
  {
    MReportSystemException(context);
    return fallback;
  }
}
