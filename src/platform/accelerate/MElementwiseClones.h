#pragma once

// Element loops built twice, for AVX2 and the baseline, one chosen at load through an IFUNC resolver. Each does one
// rounding per operation and no fused multiply-add, so both give the same bits. Under ThreadSanitizer the resolver
// runs before the sanitizer's runtime is ready and crashes the loader, so there only the baseline is built.

#if defined(__SANITIZE_THREAD__)
#define VH_ELEMENTWISE_NO_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VH_ELEMENTWISE_NO_CLONES 1
#endif
#endif

#if defined(VH_ELEMENTWISE_NO_CLONES)
#define VH_ELEMENTWISE_CLONES
#else
#define VH_ELEMENTWISE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
