// Float combination, mid/side and power kernels.
MKERNEL(MArray_Combine_Float, void,
        (float* dst, float const* srcA, float const* srcB, int count, float gainA, float gainB),
        (dst, srcA, srcB, count, gainA, gainB))
MKERNEL(MArray_CombineI_Float, void, (float* dst, float const* src, int count, float gainDst, float gainSrc),
        (dst, src, count, gainDst, gainSrc))
MKERNEL(MArray_CombineByArrays_Float, void,
        (float* dst, float const* srcA, float const* srcB, int count, float const* gainsA, float const* gainsB),
        (dst, srcA, srcB, count, gainsA, gainsB))
MKERNEL(MArray_CombineByArraysI_Float, void,
        (float* dst, float const* src, int count, float const* gainsDst, float const* gainsSrc),
        (dst, src, count, gainsDst, gainsSrc))
MKERNEL(MArray_CombineIncreasing_Float, void,
        (float* dst, float const* srcA, float const* srcB, int count, double gainA, double gainAStep, double gainB,
         double gainBStep),
        (dst, srcA, srcB, count, gainA, gainAStep, gainB, gainBStep))
MKERNEL(MArray_Combine2_Float, void,
        (float* dstA, float* dstB, float const* srcA, float const* srcB, int count, double gainDirect,
         double gainCross),
        (dstA, dstB, srcA, srcB, count, gainDirect, gainCross))
MKERNEL(MArray_DryWet_Float, void, (float* dst, float const* dry, float const* wet, int count, float const* mix),
        (dst, dry, wet, count, mix))
MKERNEL(MArray_MultiplyArraysComplexConjugate_Float, void,
        (float* dst, float const* srcA, float const* srcB, int count), (dst, srcA, srcB, count))
// dst = a·conj(b)·gain: the conjugate product's parts, each then times gain (rounded once more), as the product
// followed by a scaling pass gives them.
MKERNEL(MArray_MultiplyArraysComplexConjugateScaled_Float, void,
        (float* dst, float const* srcA, float const* srcB, int count, float gain), (dst, srcA, srcB, count, gain))
MKERNEL(MArray_Sqr4_Float, void, (float* dst, float const* src, int count), (dst, src, count))
MKERNEL(MArray_SumSquares_Float, void, (float* dst, float const* const* channels, int channelCount, int count),
        (dst, channels, channelCount, count))
MKERNEL(MArray_SumSquaresAndMultiply_Float, void,
        (float* dst, float const* const* channels, int channelCount, int count, float gain),
        (dst, channels, channelCount, count, gain))
MKERNEL(MArray_AddAndConvertFloat_Float, void, (float* dst, float const* src, int count), (dst, src, count))
MKERNEL(MArray_LRtoMS_Float, void, (float* mid, float* side, float const* left, float const* right, int count),
        (mid, side, left, right, count))
MKERNEL(MArray_MStoLR_Float, void, (float* left, float* right, float const* mid, float const* side, int count),
        (left, right, mid, side, count))
// A stereo pair onto two stereo buses in one pass: left on both channels of bus A, right on both of bus B (exact
// copies), or mid (r + l) × 0.5 on both of A and side (l − r) × 0.5 on both of B.
MKERNEL(MArray_SplitLR_Float, void,
        (float* leftA, float* leftB, float* rightA, float* rightB, float const* left, float const* right, int count),
        (leftA, leftB, rightA, rightB, left, right, count))
MKERNEL(MArray_SplitMS_Float, void,
        (float* midA, float* midB, float* sideA, float* sideB, float const* left, float const* right, int count),
        (midA, midB, sideA, sideB, left, right, count))
