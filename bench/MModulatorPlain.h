#pragma once

// The plain competitor of the modulators' per-piece work, in a unit of its own compiled at -O3: per modulator one
// interpolated read of its shape table at the phase, then every target's range mapping written to its parameter
// (edited, then processing when the edited value changed), then the phase advanced.

class MParameter;

namespace ModulatorPlain
{
  struct Target
  {
    MParameter* parameter;
    double from, to;
  };

  /// `modulators` × `targets` entries of `table` (8192 floats and a guard) read at phases[m], written, advanced by
  /// increment × n.
  void Process(float const* table, double* phases, double increment, int n, Target const* targets, int modulators,
               int perModulator);
} // namespace ModulatorPlain
