#pragma once

// The transformation kernels by type number, as the oscillator transformation selects them.

#include "audio/kernels/MKernelPointer.h"
#include "audio/kernels/MOscKernelTypes.h"

/// The pointer of the transformation kernel of `type` (1 to 29), or null: for type 0 (the caller reads the table
/// with the plain reader its cubic flag chooses), for anything outside 0 to 29 (negative numbers too, taken as
/// unsigned: the caller then leaves its output untouched).
/// [any thread] A constant table; no allocation.
MKernelPointer<MOscTransformFunction> const* MOscTransformForType(int type);
