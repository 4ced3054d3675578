#pragma once

// VH_SANITIZED_BUILD is 1 when AddressSanitizer or ThreadSanitizer instruments this build: their runtimes own the heap
// functions and refuse RTLD_DEEPBIND, which the test helpers must know.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VH_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VH_SANITIZED_BUILD 1
#endif
#endif
#ifndef VH_SANITIZED_BUILD
#define VH_SANITIZED_BUILD 0
#endif
