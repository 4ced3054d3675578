#pragma once

// Types in the signatures of the oscillator kernels. The record is declared by the signal generator's side
// (audio/generators/MOscillatorInterpolator.h); the kernel sources read its table pointer and call nothing of it.

struct MOscillatorInterpolator;

/// The signature every oscillator transformation kernel shares: (table, out, positions, amounts, amount shift,
/// count, cubic). The amount of sample i is amounts[i >> shift] (shift 0 to 31); out receives count floats and may
/// serve as scratch space during the call; positions, amounts and out are separate arrays.
using MOscTransformFunction = void(MOscillatorInterpolator const& table, float* out, float const* positions,
                                   float const* amounts, int shift, int count, char cubic);
