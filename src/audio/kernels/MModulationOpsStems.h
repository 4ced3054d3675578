// Modulation operation kernels: one modulation slot acting in place on a parameter's per-sample values, x being
// values[i] before the call and s = sourceValues[i]. The Default build rounds every product and sum; the 8-wide
// builds fuse where noted, so they may differ from it in the last bit. [any thread, audio thread included]

/// x + amount·sourceValue, the product formed once per call.
MKERNEL(MModulationOp_Add_Float, void, (float* values, int count, float sourceValue, float amount),
        (values, count, sourceValue, amount))
/// x − amount·sourceValue, the product formed once per call.
MKERNEL(MModulationOp_Sub_Float, void, (float* values, int count, float sourceValue, float amount),
        (values, count, sourceValue, amount))
/// (max(sourceValue, x) − x)·amount + x: the fraction `amount` of the way up to the source where it lies above x.
/// Fused multiply-add in the 8-wide builds.
MKERNEL(MModulationOp_Max_Float, void, (float* values, int count, float sourceValue, float amount),
        (values, count, sourceValue, amount))
/// (min(sourceValue, x) − x)·amount + x. Fused multiply-add in the 8-wide builds.
MKERNEL(MModulationOp_Min_Float, void, (float* values, int count, float sourceValue, float amount),
        (values, count, sourceValue, amount))
/// x·(1 + amount·(s − 1)): Default (s·x − x)·amount + x; 8-wide t = x − s·x and x − amount·t, each fused.
/// Like every per-sample form, overlapping arrays give the plain loop's result.
MKERNEL(MModulationOp_Var_Mul_Float, void, (float* values, float const* sourceValues, int count, float amount),
        (values, sourceValues, count, amount))
/// s·amount + x, fused in the 8-wide builds.
MKERNEL(MModulationOp_Var_Add_Float, void, (float* values, float const* sourceValues, int count, float amount),
        (values, sourceValues, count, amount))
/// x − s·amount, fused in the 8-wide builds.
MKERNEL(MModulationOp_Var_Sub_Float, void, (float* values, float const* sourceValues, int count, float amount),
        (values, sourceValues, count, amount))
/// (max(s, x) − x)·amount + x, fused in the 8-wide builds.
MKERNEL(MModulationOp_Var_Max_Float, void, (float* values, float const* sourceValues, int count, float amount),
        (values, sourceValues, count, amount))
/// (min(s, x) − x)·amount + x, fused in the 8-wide builds.
MKERNEL(MModulationOp_Var_Min_Float, void, (float* values, float const* sourceValues, int count, float amount),
        (values, sourceValues, count, amount))
/// The geometric blend of a level with a second signal or a constant, in the logarithmic domain:
/// level[i] = e^(keep·ln max(level[i], floor) + (take·ln max(other[i], floor) + add)), the bracket being `add` alone
/// when other is null. Default: the library's logf and expf per element, every product and sum rounded; 8-wide:
/// the lane logarithm and exponential (a few units in the last place from the library's; the last count mod 8
/// elements as Default). Levels below floor, NaN excepted, count as floor.
MKERNEL(MModulationOp_LogBlend_Float, void,
        (float* level, float const* other, int count, float keep, float take, float add, float floor),
        (level, other, count, keep, take, add, floor))
/// level[i] = b·(a/b)^keep with a = level[i] and b = other[i], each below floor (NaN excepted) counted as floor: the
/// geometric blend a^keep·b^(1 − keep) with one logarithm instead of two. Where a or b is not finite, the two
/// logarithms' form e^(keep·ln a + (1 − keep)·ln b), so infinities and NaN give what LogBlend gives; so does a or b
/// outside 2^±63, where the ratio could leave the normal floats. Default: the library's logf and expf per element, a
/// few units in the last place from the exact blend, times 1 + |ln(a/b)|. 8-wide, for keep in [0, 1]: (a/b)^keep as
/// one base-2 power (its own polynomials, within 2.5e-7 of the exact blend), keep 0 giving b; a keep outside [0, 1]
/// and the last count mod 8 elements as Default.
MKERNEL(MModulationOp_RatioBlend_Float, void, (float* level, float const* other, int count, float keep, float floor),
        (level, other, count, keep, floor))
