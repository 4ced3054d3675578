// Modulation operation kernels: one modulation slot acting in place on a parameter's per-sample values.
MKERNEL(MModulationOp_Add_Float, void, (float* values, int count, float sourceValue, float amount),
        (values, count, sourceValue, amount))
MKERNEL(MModulationOp_Sub_Float, void, (float* values, int count, float sourceValue, float amount),
        (values, count, sourceValue, amount))
MKERNEL(MModulationOp_Max_Float, void, (float* values, int count, float sourceValue, float amount),
        (values, count, sourceValue, amount))
MKERNEL(MModulationOp_Min_Float, void, (float* values, int count, float sourceValue, float amount),
        (values, count, sourceValue, amount))
MKERNEL(MModulationOp_Var_Mul_Float, void, (float* values, float const* sourceValues, int count, float amount),
        (values, sourceValues, count, amount))
MKERNEL(MModulationOp_Var_Add_Float, void, (float* values, float const* sourceValues, int count, float amount),
        (values, sourceValues, count, amount))
MKERNEL(MModulationOp_Var_Sub_Float, void, (float* values, float const* sourceValues, int count, float amount),
        (values, sourceValues, count, amount))
MKERNEL(MModulationOp_Var_Max_Float, void, (float* values, float const* sourceValues, int count, float amount),
        (values, sourceValues, count, amount))
MKERNEL(MModulationOp_Var_Min_Float, void, (float* values, float const* sourceValues, int count, float amount),
        (values, sourceValues, count, amount))
