#pragma once

// Plain scalar loops the parameter benchmarks compare against: what a straightforward implementation writes, in a
// unit of its own compiled at -O3 so the compiler cannot see through the benchmark.

namespace ParameterPlain
{
  /// out[i] = minimum + (start + i × step) × (maximum − minimum), clamped start and end ratios given.
  void LinearRamp(float* out, int count, double start, double step, double minimum, double maximum);
  /// Multiplies both channels by the gain ramp from fromDb to toDb over count samples.
  void GainRamp(float* left, float* right, int count, double fromDb, double toDb);
}

namespace ParameterPlain
{
  /// The least a processing-value setter can be: one virtual call that stores a double. Defined in the plain unit,
  /// so the call is not devirtualised.
  struct VirtualStore
  {
    virtual ~VirtualStore() = default;
    virtual void Set(double value) noexcept = 0;
    double Value = 0.0;
  };
  /// The plain unit's implementation of VirtualStore.
  VirtualStore& MakeVirtualStore();
}
