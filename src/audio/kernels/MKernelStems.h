// The kernel families, each an X-macro list of MKERNEL(stem, result, (parameters), (argument names)).
// No include guard: expanded once for the declarations and once for the selectors.
#include "audio/kernels/MArrayArithmeticStems.h"
#include "audio/kernels/MArrayMixStems.h"
#include "audio/kernels/MArrayPanoramaStems.h"
