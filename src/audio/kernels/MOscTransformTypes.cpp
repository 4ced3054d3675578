// One constant table from type number to kernel pointer, compiled for the baseline processor beside the selectors.
#include "audio/kernels/MOscTransformTypes.h"

#include "audio/kernels/MKernels.h"

#include <cstdint>

namespace
{
  using Pointer = MKernelPointer<MOscTransformFunction> const*;

  // Type numbers 0 to 29 in the order the stored settings use; null where no kernel exists yet.
  constexpr Pointer byType[30] = {
      nullptr,                          // 0: the plain read
      nullptr,                          // 1: PWM
      nullptr,                          // 2: PWMSmooth
      nullptr,                          // 3: PWMPadded
      nullptr,                          // 4: Sync
      nullptr,                          // 5: SyncWindow
      nullptr,                          // 6: SyncWindowFull
      nullptr,                          // 7: SyncAM
      nullptr,                          // 8: ASync
      nullptr,                          // 9: ASyncWindow
      nullptr,                          // 10: ASyncWindowFull
      nullptr,                          // 11: Bend
      nullptr,                          // 12: Phase
      nullptr,                          // 13: MirrorDouble
      nullptr,                          // 14: MirrorPWM
      nullptr,                          // 15: MirrorSmooth
      &MOscTransform_ReversePtr,        // 16
      &MOscTransform_ReverseBlendPtr,   // 17
      &MOscTransform_InvertPtr,         // 18
      &MOscTransform_InvertVerticalPtr, // 19
      &MOscTransform_MaximizePtr,       // 20
      &MOscTransform_ZeroUnderPtr,      // 21
      &MOscTransform_PowerPtr,          // 22
      &MOscTransform_QuantizePtr,       // 23
      &MOscTransform_SelfAMPtr,         // 24
      &MOscTransform_ReversedAMPtr,     // 25
      &MOscTransform_Recurse1Ptr,       // 26
      &MOscTransform_Recurse2Ptr,       // 27
      &MOscTransform_RecurseSynced1Ptr, // 28
      &MOscTransform_RecurseSynced2Ptr, // 29
  };
} // namespace

MKernelPointer<MOscTransformFunction> const* MOscTransformForType(int type)
{
  auto const index = static_cast<std::uint32_t>(type);
  return index < 30 ? byType[index] : nullptr;
}
