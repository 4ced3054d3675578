// Panorama and stereo-width kernels.
MKERNEL(MArray_Panorama_Float, void,
        (float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count, float gain,
         float pan, char accumulate, float const* sampleGains),
        (dstLeft, dstRight, srcLeft, srcRight, count, gain, pan, accumulate, sampleGains))
MKERNEL(MArray_PanoramaIncreasing_Float, void,
        (float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count, float gain,
         float gainStep, float pan, float panStep, char accumulate, float const* sampleGains),
        (dstLeft, dstRight, srcLeft, srcRight, count, gain, gainStep, pan, panStep, accumulate, sampleGains))
MKERNEL(MArray_PanoramaLaw_Float, void,
        (float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count, float gain,
         float pan, float law, char accumulate, float const* sampleGains),
        (dstLeft, dstRight, srcLeft, srcRight, count, gain, pan, law, accumulate, sampleGains))
MKERNEL(MArray_PanoramaLawIncreasing_Float, void,
        (float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count, float gain,
         float gainStep, float pan, float panStep, float law, float lawStep, char accumulate,
         float const* sampleGains),
        (dstLeft, dstRight, srcLeft, srcRight, count, gain, gainStep, pan, panStep, law, lawStep, accumulate,
         sampleGains))
MKERNEL(MArray_PanoramaWidening_Float, void,
        (float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count, float gain,
         float pan, float width, char accumulate, float const* sampleGains),
        (dstLeft, dstRight, srcLeft, srcRight, count, gain, pan, width, accumulate, sampleGains))
MKERNEL(MArray_StereoControl_Float, void,
        (float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count, float width,
         char normalize),
        (dstLeft, dstRight, srcLeft, srcRight, count, width, normalize))
MKERNEL(MArray_StereoControlInterpolated_Float, void,
        (float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count, double width,
         double widthStep, char normalize),
        (dstLeft, dstRight, srcLeft, srcRight, count, width, widthStep, normalize))
