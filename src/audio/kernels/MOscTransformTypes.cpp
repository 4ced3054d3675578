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
      &MOscTransform_PWMPtr,            // 1
      &MOscTransform_PWMSmoothPtr,      // 2
      &MOscTransform_PWMPaddedPtr,      // 3
      &MOscTransform_SyncPtr,           // 4
      &MOscTransform_SyncWindowPtr,     // 5
      &MOscTransform_SyncWindowFullPtr, // 6
      &MOscTransform_SyncAMPtr,         // 7
      &MOscTransform_ASyncPtr,          // 8
      &MOscTransform_ASyncWindowPtr,    // 9
      &MOscTransform_ASyncWindowFullPtr, // 10
      &MOscTransform_BendPtr,           // 11
      &MOscTransform_PhasePtr,          // 12
      &MOscTransform_MirrorDoublePtr,   // 13
      &MOscTransform_MirrorPWMPtr,      // 14
      &MOscTransform_MirrorSmoothPtr,   // 15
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
