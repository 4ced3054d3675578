// The kernel families, each an X-macro list of MKERNEL(stem, result, (parameters), (argument names)).
// No include guard: expanded once for the declarations and once for the selectors.
#include "audio/kernels/MArrayArithmeticStems.h"
#include "audio/kernels/MArrayDoubleStems.h"
#include "audio/kernels/MArrayStretchStems.h"
#include "audio/kernels/MArrayCypherStems.h"
#include "audio/kernels/MArraySplitStems.h"
#include "audio/kernels/MModulationOpsStems.h"
#include "audio/kernels/MArrayMatrixStems.h"
#include "audio/kernels/MSaturationKernelsStems.h"
#include "audio/kernels/MArrayMixStems.h"
#include "audio/kernels/MArrayPanoramaStems.h"
#include "audio/kernels/MFilterKernelsStems.h"
#include "audio/kernels/MConvolutionDirectStems.h"
