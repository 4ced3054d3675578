// Kernels that only other kernels call, each family's X-macro list of MKERNEL(stem, result, (parameters),
// (argument names)). Selected like the public ones (MKernelDispatch.cpp) but declared only in MKernelsInternal.h.
// No include guard: expanded once for the declarations and once for the selectors.
#include "audio/kernels/MFilterKernelsInternalStems.h"
