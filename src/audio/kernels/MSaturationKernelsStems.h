// Saturation kernel selection: the block function for a configuration (anti-aliased, threshold, fold, type).
#include "audio/kernels/MSaturationKernelTypes.h"
MKERNEL(MGetSaturationProcessSamplesFn, MSaturationProcessSamplesFunction,
        (char antialiased, char withThreshold, char withFold, int type), (antialiased, withThreshold, withFold, type))
