/*
 * Reads and writes the calling thread's MXCSR through intrinsics; the two switch setters read it,
 * change one bit and write it back, so rounding mode, exception masks and the other switch
 * survive.
 */
#include "platform/processor/MProcessor.h"

namespace MPlatform
{
  unsigned GetFloatingPointControl() noexcept
  {
    return _mm_getcsr();
  }

  void SetFloatingPointControl(unsigned control) noexcept
  {
    _mm_setcsr(control);
  }

  void SetDenormalsAreZero(bool on) noexcept
  {
    unsigned control = _mm_getcsr();
    // For example, 0x1F80 becomes 0x1FC0 when switched on.
    _mm_setcsr(on ? control | DenormalsAreZeroBit : control & ~DenormalsAreZeroBit);
  }

  void SetFlushToZero(bool on) noexcept
  {
    unsigned control = _mm_getcsr();
    _mm_setcsr(on ? control | FlushToZeroBit : control & ~FlushToZeroBit);
  }

  bool IsDenormalsAreZero() noexcept
  {
    return (_mm_getcsr() & DenormalsAreZeroBit) != 0;
  }

  bool IsFlushToZero() noexcept
  {
    return (_mm_getcsr() & FlushToZeroBit) != 0;
  }
} // namespace MPlatform
