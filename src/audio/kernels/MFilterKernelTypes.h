#pragma once

// Types in the signatures of the filter kernels. They are declared by the filter (audio/filters/MFilter.h); the kernel
// sources read and write their fields and call nothing of the filter's own code.

class MFilter;
struct MFilterState;
struct MFilterOrder4;
struct MFilterOrder4State;
