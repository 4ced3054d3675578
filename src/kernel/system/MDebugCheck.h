#pragma once

// Checks of calling contracts that are too costly or too noisy for release builds: they run where VH_DEBUG_CHECKS
// is 1 (debug builds, and the development presets, which define it). A failed check goes to the hook when one is
// set (tests) and otherwise prints the reason and aborts.

#ifndef VH_DEBUG_CHECKS
#ifdef NDEBUG
#define VH_DEBUG_CHECKS 0
#else
#define VH_DEBUG_CHECKS 1
#endif
#endif

/// Reports a broken calling contract (see above). [any thread]
void MDebugCheckFailed(char const* reason) noexcept;

/// Test hook: receives every failed check instead of the abort (null restores the abort). Returns the previous hook.
using MDebugCheckHook = void (*)(char const* reason);
MDebugCheckHook MSetDebugCheckHook(MDebugCheckHook hook) noexcept;
