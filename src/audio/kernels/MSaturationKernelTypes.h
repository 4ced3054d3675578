#pragma once

// Types in the signatures of the saturation kernels. The settings and state themselves are declared by the
// saturation (audio/saturation/MSaturation.h); the kernel sources read that header's fields and call nothing of it.

class MSaturation;
struct MSaturationState;

/// A saturation block function: writes output[0 .. count - 1] from input[0 .. count - 1] with the saturation's
/// settings; `output` may equal `input`. A count of 0 or less writes nothing.
using MSaturationProcessSamplesFunction = void (*)(MSaturation const& saturation, MSaturationState& state,
                                                   float const* input, float* output, int count);
