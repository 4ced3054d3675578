#pragma once

// Whether a test may load a plug-in library with RTLD_DEEPBIND: the sanitizer runtimes refuse it, so the sanitizer
// builds load without it; the host check builds without them and binds deeply, as hosts do.

#include "support/MSanitizerBuild.h"

inline bool MTestDeepBind()
{
  return !VH_SANITIZED_BUILD;
}
