#pragma once

// Whether a test may load a plug-in library with RTLD_DEEPBIND: the sanitizer runtimes refuse it, so the sanitizer
// builds load without it; the host check builds without them and binds deeply, as hosts do.
inline bool MTestDeepBind()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}
