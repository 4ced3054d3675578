#pragma once

// Processor instructions the framework uses directly: the spin-wait hint and the floating-point control word of the
// SSE unit (MXCSR), whose denormals-are-zero and flush-to-zero switches keep denormal numbers out of audio code.
// Every switch here acts on the calling thread only. [any thread, audio thread included] No allocation, no locks.

#include <immintrin.h>

namespace MPlatform
{
  /// Tells the processor that the caller is in a spin-wait loop (PAUSE): saves power and frees the core's other
  /// hardware thread.
  inline void Pause() noexcept
  {
    _mm_pause();
  }

  /// MXCSR bit 6: denormal inputs read as zero.
  inline constexpr unsigned DenormalsAreZeroBit = 0x0040;
  /// MXCSR bit 15: denormal results are flushed to zero.
  inline constexpr unsigned FlushToZeroBit = 0x8000;

  /// The calling thread's MXCSR.
  unsigned GetFloatingPointControl() noexcept;
  /// Replaces the calling thread's MXCSR (callers restore a value they read with GetFloatingPointControl).
  void SetFloatingPointControl(unsigned control) noexcept;

  /// Switches denormals-are-zero on or off for the calling thread.
  void SetDenormalsAreZero(bool on) noexcept;
  /// Switches flush-to-zero on or off for the calling thread.
  void SetFlushToZero(bool on) noexcept;
  /// Whether denormals-are-zero is on for the calling thread.
  bool IsDenormalsAreZero() noexcept;
  /// Whether flush-to-zero is on for the calling thread.
  bool IsFlushToZero() noexcept;
} // namespace MPlatform
