/*
 * Turns each phase into a table value, spreads it over that modulator's row of targets, and stores
 * the phase wrapped for the next call.
 */
#include "MModulatorPlain.h"

#include "parameters/MParameter.h"

#include <cmath>

void ModulatorPlain::Process(float const* table, double* phases, double increment, int n, Target const* targets,
                             int modulators, int perModulator)
{
  for (int m = 0; m < modulators; ++m)
  {
    double const p = phases[m] - std::floor(phases[m]);
    double const x = 8192.0 * p;
    // A tiny negative phase can round to p = 1.0 and x = 8192; the mask wraps that to entry 0.
    int const i = int(x) & 8191;
    float const f = float(x - std::floor(x));
    double const v = double(table[i] + (table[i + 1] - table[i]) * f);
    double const u = 0.5 * v + 0.5;
    for (int k = 0; k < perModulator; ++k)
    {
      // Targets lie in one flat array: with perModulator 3, modulator 2 starts at entry 6.
      Target const& t = targets[m * perModulator + k];
      double const ratio = t.from + (t.to - t.from) * u;
      if (t.parameter->SetParameterEdited(ratio))
        t.parameter->SetParameterProcessing(ratio);
    }
    double const next = phases[m] + increment * n;
    phases[m] = next - std::floor(next);
  }
}
